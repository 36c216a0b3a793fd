/*
 * Creates the table objects for the authority levels and the employees, and gives their fields
 * words to show and accept in place of True and False. Each constructor connects the opened signal
 * of its tables to InstallFieldTexts, which picks the words and passes them to SetBooleanWords;
 * that function sets the handlers turning values into text and typed text into values. The module
 * made last of each kind is kept in a static pointer, which the two free functions return.
 */
#include "programming/kwa3000_ta_data_modules.h"

#include "core/global_databases.h"
#include "platform/db/table.h"
#include "programming/secret_fields.h"
#include "registers/ecr_prg.h"

namespace kwa::prg {

using kwa::db::Field;
using kwa::db::Table;

namespace {

QPointer<TdmEcrPrgKwa3000TaFls> &LastTaFls()
{
    // A QPointer becomes null by itself when the module is destroyed, so the destructor need not
    // reset it. It does not fall back to an older module that is still alive.
    static QPointer<TdmEcrPrgKwa3000TaFls> module;
    return module;
}

QPointer<TdmEcrPrgKwa3000Employee> &LastEmployee()
{
    static QPointer<TdmEcrPrgKwa3000Employee> module;
    return module;
}

// The names in these three lists are matched against the table's field names, so they must keep
// the spelling used there. A name that no longer matches falls through to "Allowed"/"Disallowed".
const char *const Enabled[] = {"ClockInManditory", "DrawrA", "OprIntrupt", "Training"};
const char *const Enforced[] = {"GuestNoEntry", "SgnOnViaEmpCrd", "ClockViaEmpCrd", "SeatEntry"};
const char *const PlainFlags[] = {"PModeAll", "MessageEdit"};

bool Listed(const char *const *names, int count, const QString &field)
{
    for (int i = 0; i < count; ++i)
        if (field.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

void SetBooleanWords(Table &table, const QString &name, const QString &whenTrue, const QString &whenFalse)
{
    Field field = table.findField(name);
    // A table without the field is left as it is, so a caller may name a field that only some
    // tables have.
    if (!field.isValid())
        return;
    // The words are captured by value because the handlers run after this call has returned. A
    // null value gives an empty text, not the word for False.
    field.setOnGetText([whenTrue, whenFalse](const Field &f, bool) {
        if (f.isNull())
            return QString();
        return f.asBool() ? whenTrue : whenFalse;
    });
    // With "Allowed" as the word for True, a typed " allowed " is trimmed and sets True. Text
    // matching neither word goes to the field's own conversion, which is how True and False are
    // still accepted.
    field.setOnSetText([whenTrue, whenFalse](Field &f, const QString &text) {
        const QString word = text.trimmed();
        if (word.compare(whenTrue, Qt::CaseInsensitive) == 0)
            f.setAsBool(true);
        else if (word.compare(whenFalse, Qt::CaseInsensitive) == 0)
            f.setAsBool(false);
        else
            f.setAsString(word);
    });
}

// --- TdmEcrPrgKwa3000TaFls ----------------------------------------------------

TdmEcrPrgKwa3000TaFls::TdmEcrPrgKwa3000TaFls(tEcrPrg &program, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_levels(new Table(OpenEngineDatabase(program.DataBaseName()), program.PrgTableName(), this))
    , m_levels304(new Table(OpenEngineDatabase(program.DataBaseName()), program.PrgTableName(), this))
{
    setObjectName(QStringLiteral("dmEcrPrgKwa3000TaFls"));
    m_levels->setObjectName(QStringLiteral("tblEcrPrgKwa3000AuthLvls"));
    m_levels304->setObjectName(QStringLiteral("tblEcrPrgKwa3000AuthLvls304"));
    // The table pointer is captured by value, so each table's handler works on its own table and
    // not on the loop variable.
    for (Table *table : {m_levels, m_levels304})
        connect(table, &Table::opened, this, [table]() { InstallFieldTexts(*table); });
    LastTaFls() = this;
}

TdmEcrPrgKwa3000TaFls::~TdmEcrPrgKwa3000TaFls() = default;

QPair<QString, QString> TdmEcrPrgKwa3000TaFls::DisplayValues(const QString &field)
{
    if (Listed(PlainFlags, int(std::size(PlainFlags)), field))
        return {};
    if (Listed(Enabled, int(std::size(Enabled)), field))
        return {QStringLiteral("Enabled"), QStringLiteral("Disabled")};
    if (Listed(Enforced, int(std::size(Enforced)), field))
        return {QStringLiteral("Enforced"), QStringLiteral("Not Enforced")};
    // The fallback for a field in none of the lists: a newly added permission shows these words
    // until it is listed.
    return {QStringLiteral("Allowed"), QStringLiteral("Disallowed")};
}

void TdmEcrPrgKwa3000TaFls::InstallFieldTexts(Table &table)
{
    for (int i = 0; i < table.fieldCount(); ++i) {
        const Field field = table.field(i);
        if (field.kind() != kwa::db::FieldKind::Logical)
            continue;
        const QPair<QString, QString> words = DisplayValues(field.name());
        if (!words.first.isEmpty())
            SetBooleanWords(table, field.name(), words.first, words.second);
    }
}

TdmEcrPrgKwa3000TaFls *dmEcrPrgKwa3000TaFls()
{
    return LastTaFls().data();
}

// --- TdmEcrPrgKwa3000Employee -------------------------------------------------

TdmEcrPrgKwa3000Employee::TdmEcrPrgKwa3000Employee(tEcrPrg &program, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_table(new Table(OpenEngineDatabase(program.DataBaseName()), program.PrgTableName(), this))
{
    setObjectName(QStringLiteral("dmEcrPrgKwa3000Employee"));
    m_table->setObjectName(QStringLiteral("tblEcrPrgKwa3000Employee"));
    connect(m_table, &Table::opened, this, [this]() { InstallFieldTexts(*m_table); });
    LastEmployee() = this;
}

TdmEcrPrgKwa3000Employee::~TdmEcrPrgKwa3000Employee() = default;

void TdmEcrPrgKwa3000Employee::InstallFieldTexts(Table &table)
{
    for (const QString &name : {QStringLiteral("Job Entry"), QStringLiteral("Tips Entry")})
        SetBooleanWords(table, name, QStringLiteral("Compulsory"), QStringLiteral("Optional"));
    MaskSecretFields(table, table.tableName());
}

TdmEcrPrgKwa3000Employee *dmEcrPrgKwa3000Employee()
{
    return LastEmployee().data();
}

} // namespace kwa::prg
