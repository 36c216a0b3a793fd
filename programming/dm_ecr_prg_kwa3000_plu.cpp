/*
 * Sets up the item table, the look-up table and a second, read-only view of the item table, and
 * gives their fields the texts they show and accept. The constructor creates the tables and hooks
 * their events, then tries to open the view. Each time the item or look-up table opens, its text
 * handlers are installed, and the item table's opening also moves the view along if the item
 * program's table name has changed. New rows of both tables are filled through ZeroRecord.
 */
#include "programming/dm_ecr_prg_kwa3000_plu.h"

#include "core/global_databases.h"
#include "programming/boolean_words.h"
#include "programming/field_defaults.h"
#include "programming/kwa3000_plu.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

using kwa::db::Field;
using kwa::db::FieldKind;
using kwa::db::Table;

namespace {

const QString ItemClass = QStringLiteral("tEcrPrgKwa3000PLU");
const QString MemoryNumber = QStringLiteral("Memory Number");

// New rows: what an all-zero record decodes to.
void ZeroRecord(Table &table)
{
    kwa::prg::SetKindDefaults(table, kwa::prg::KindDefaults::Zeroed);
    // Must follow the kind defaults, which set every number to 0 and would overwrite the 1. The
    // field is looked up by name and skipped in a table that does not have it.
    Field number = table.findField(MemoryNumber);
    if (number.isValid())
        number.setAsInteger(1);
}

void ReadOnly(Table &table)
{
    // Throwing from the events that come before a change stops the change itself. One handler
    // serves all three, and the table passed in supplies the name for the message.
    const auto refuse = [](Table &t) {
        throw kwa::db::EDBEngineError(
            kwa::db::ErrGeneral, QStringLiteral("Cannot modify a read-only dataset (%1)").arg(t.tableName()));
    };
    table.events().beforeInsert = refuse;
    table.events().beforeEdit = refuse;
    table.events().beforeDelete = refuse;
}

} // namespace

TdmEcrPrgKwa3000Plu::TdmEcrPrgKwa3000Plu(tEcrPrg &user, QObject *parent)
    : QObject(parent)
    , m_user(user)
{
    setObjectName(QStringLiteral("dmEcrPrgKwa3000Plu"));
    tEcrPrg &item = itemProgram();
    const auto database = OpenEngineDatabase(item.DataBaseName());
    // The three tables share one database and are children of this module, which deletes them.
    tblEcrPrgKwa3000Plu = new Table(database, item.PrgTableName(), this);
    tblEcrPrgKwa3000Plu->setObjectName(QStringLiteral("tblEcrPrgKwa3000Plu"));
    tblEcrPrgKwa3000Lkup = new Table(database, item.TablePrefix() + QStringLiteral(".EcrPrgKwa3000Lkup"), this);
    tblEcrPrgKwa3000Lkup->setObjectName(QStringLiteral("tblEcrPrgKwa3000Lkup"));
    // A cursor of its own, so that finding a linked item does not move the current row of the item
    // table the user is working in.
    tblEcrPrgKwa3000PluLkup = new Table(database, item.PrgTableName(), this);
    tblEcrPrgKwa3000PluLkup->setObjectName(QStringLiteral("tblEcrPrgKwa3000PluLkup"));
    ReadOnly(*tblEcrPrgKwa3000PluLkup);

    // For each item, LinkPlu is searched for in the PluCode of the view and the Descriptor found
    // there is shown: an item with LinkPlu 12 shows the descriptor of item 12.
    tblEcrPrgKwa3000PluLkupPlu = new kwa::db::LookupField(tblEcrPrgKwa3000Plu, QStringLiteral("LkupPlu"));
    tblEcrPrgKwa3000PluLkupPlu->keyField = QStringLiteral("LinkPlu");
    tblEcrPrgKwa3000PluLkupPlu->lookupDataSet = tblEcrPrgKwa3000PluLkup;
    tblEcrPrgKwa3000PluLkupPlu->lookupKeyField = QStringLiteral("PluCode");
    tblEcrPrgKwa3000PluLkupPlu->lookupResultField = QStringLiteral("Descriptor");
    tblEcrPrgKwa3000PluLkupPlu->size = 32;
    tblEcrPrgKwa3000PluLkupPlu->displayWidth = 8;

    const char *const labels[][2] = {{"PluCode", "Plu Code"}, {"PrintRed", "Print Red"}, {"SpItmStk", "Sp Itm Stk"},
        {"KpGroup", "Kp Group"}, {"KvGroup", "Kv Group"}, {"KvColor", "Kv Color"}, {"PieceCnt", "Piece Count"},
        {"RecipeNum", "Recipe Num"}, {"SubGrp", "Sub Group"}, {"KggNum", "Kgg Num"}, {"LinkPlu", "Link PLU"},
        {"TareWgtTbl", "Tare Wgt Tbl"}, {"MenuLkup", "Menu Lkup"}, {"PluType", "PLU Type"}};
    for (const auto &label : labels)
        kwa::db::SetDisplayLabel(tblEcrPrgKwa3000Plu, QLatin1String(label[0]), QLatin1String(label[1]));

    tblEcrPrgKwa3000Plu->events().newRecord = [this](Table &t) { tblEcrPrgKwa3000PluNewRecord(t); };
    tblEcrPrgKwa3000Lkup->events().newRecord = [this](Table &t) { tblEcrPrgKwa3000LkupNewRecord(t); };
    // Runs at every opening, not just the first. Comparing the names without regard to case avoids
    // rebinding the view when the table is still the same.
    connect(tblEcrPrgKwa3000Plu, &Table::opened, this, [this]() {
        installItemTexts();
        // The item program's ID may have changed since the view was opened.
        if (tblEcrPrgKwa3000PluLkup->tableName().compare(itemProgram().PrgTableName(), Qt::CaseInsensitive) != 0)
            OpenItemView();
    });
    connect(tblEcrPrgKwa3000Lkup, &Table::opened, this, [this]() { installLookupTexts(); });
    // Comes last, since it needs the view table created above.
    dmEcrPrgKwa3000PluCreate();
}

TdmEcrPrgKwa3000Plu::~TdmEcrPrgKwa3000Plu()
{
    // Each table has its own try block, so a failure to close one does not keep the others open.
    // No exception may leave a destructor, as that would end the program.
    for (Table *table : {tblEcrPrgKwa3000PluLkup, tblEcrPrgKwa3000Lkup, tblEcrPrgKwa3000Plu}) {
        try {
            table->close();
        } catch (...) { }
    }
}

tEcrPrg &TdmEcrPrgKwa3000Plu::itemProgram() const
{
    // Searched for at each call and not kept, so a caller gets the item program the register has
    // at that moment.
    tEcrPrg *item = tEcr::FindPrgByClassName(m_user.Owner(), ItemClass);
    return item ? *item : m_user;
}

void TdmEcrPrgKwa3000Plu::dmEcrPrgKwa3000PluCreate()
{
    // The result is not needed here: the module can be made before the item table exists.
    OpenItemView();
}

bool TdmEcrPrgKwa3000Plu::OpenItemView()
{
    Table &view = *tblEcrPrgKwa3000PluLkup;
    try {
        tEcrPrg &item = itemProgram();
        // The prefix is checked before the table name of the program is used to find or open
        // anything.
        if (!tEcrPrg::IsSafeProgramId(item.Prefix()))
            return false;
        const QString name = item.PrgTableName();
        if (view.isOpen()) {
            // Already open on the right table: the view keeps its position and nothing is
            // reopened.
            if (view.tableName().compare(name, Qt::CaseInsensitive) == 0)
                return true;
            // The view has to let go of the old table before it is bound to another name.
            view.close();
        }
        // A table not created yet is an ordinary case, answered with false and not with an
        // exception.
        if (!view.database()->tableExists(name))
            return false;
        view.setTableName(name);
        view.open();
        // The index puts the view in the order of the code the look-up searches by. A table
        // without it is still opened, and the result is still true.
        if (view.tableDef().index(QStringLiteral("PluCode")))
            view.setIndexName(QStringLiteral("PluCode"));
        return true;
    } catch (const Exception &) {
        // Closes a view that may have been left half set up. Closing can fail too, and that must
        // not hide the false result.
        try {
            view.close();
        } catch (...) { }
        return false;
    }
}

void TdmEcrPrgKwa3000Plu::tblEcrPrgKwa3000PluNewRecord(Table &table)
{
    ZeroRecord(table);
}

void TdmEcrPrgKwa3000Plu::tblEcrPrgKwa3000LkupNewRecord(Table &table)
{
    ZeroRecord(table);
}

QString TdmEcrPrgKwa3000Plu::tblEcrPrgKwa3000LkupLookupTypeGetText(const Field &field, bool)
{
    return kwa::prg::LookupTypeText(field.storedValue());
}

void TdmEcrPrgKwa3000Plu::tblEcrPrgKwa3000LkupLookupTypeSetText(Field &field, const QString &text)
{
    // Only letters (the characters "A" to "z") may be typed.
    for (const QChar c : text) {
        // White space passes, anything else outside the range is refused at once: "12" fails at
        // the "1".
        if (!c.isSpace() && (c < QLatin1Char('A') || c > QLatin1Char('z')))
            throw Exception(QStringLiteral("'%1' is not a valid character for field '%2'").arg(c).arg(field.name()));
    }
    if (field.isNull()) {
        field.setAsInteger(0);
        return;
    }
    // A text that stands for no type yields no value, and the field keeps what it had.
    if (const std::optional<int> value = kwa::prg::LookupTypeFromText(text))
        field.setAsInteger(*value);
}

void TdmEcrPrgKwa3000Plu::installItemTexts()
{
    Table &table = *tblEcrPrgKwa3000Plu;
    for (int i = 0; i < table.fieldCount(); ++i) {
        Field f = table.field(i);
        // Only logical fields get a pair of words; the others keep their usual text.
        if (f.kind() != FieldKind::Logical)
            continue;
        if (f.name() == QLatin1String("CndmntTyp"))
            kwa::prg::BooleanWords(f, QStringLiteral("Chain"), QStringLiteral("Table"));
        else
            kwa::prg::BooleanWords(f, QStringLiteral("Yes"), QStringLiteral("No"));
    }
    Field gift = table.findField(QStringLiteral("Gift"));
    if (gift.isValid()) {
        // Blank text empties the field and surrounding spaces are ignored, so " 2 " stores 2.
        // "2.5" is refused as no integer, and "4" as above the limit of 3.
        gift.setOnSetText([](Field &f, const QString &text) {
            if (text.trimmed().isEmpty()) {
                f.clear();
                return;
            }
            bool ok = false;
            const int value = text.trimmed().toInt(&ok);
            if (!ok)
                throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(text));
            if (value > 3)
                throw Exception(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is 0 to 3")
                                    .arg(value)
                                    .arg(f.name()));
            f.setAsInteger(value);
        });
    }
}

void TdmEcrPrgKwa3000Plu::installLookupTexts()
{
    Field type = tblEcrPrgKwa3000Lkup->findField(QStringLiteral("Lookup Type"));
    if (!type.isValid())
        return;
    // Both handlers are static members, so they can be installed as plain functions and hold no
    // pointer to this module.
    type.setOnGetText(&TdmEcrPrgKwa3000Plu::tblEcrPrgKwa3000LkupLookupTypeGetText);
    type.setOnSetText(&TdmEcrPrgKwa3000Plu::tblEcrPrgKwa3000LkupLookupTypeSetText);
}
