/*
 * Describes the condiment table record, 41 bytes with a count, two switches and thirteen item
 * numbers, and ties it to a table owned by a data module. Layout() builds the description once and
 * keeps it. CreateTableObject makes the module when first needed and passes its table to the base,
 * which must give it up before the module goes.
 */
#include "programming/kwa3000_condiment_tables.h"

#include "programming/boolean_words.h"
#include "programming/kwa3000_data_modules.h"

#include "platform/db/table.h"

#include <QByteArrayList>

using kwa::db::Field;
using kwa::db::Table;

namespace kwa::prg {

namespace {

constexpr int Choices = 13;

TableLayout CondimentLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000CondTables");
    l.recSize = 41;
    l.perBlock = 40;
    l.numberField = "Table";
    l.allocation = "Condiment Table";
    l.numberFromBlock = 1;
    l.maintForm = QStringLiteral("TFrmEcrPrgMntGrd");
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000CondTablesFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000CondTablesQr");
    const QString table = QStringLiteral("Table");
    // "Table" is the key of the rows but has no entry in the record below: the number is not among
    // the 41 bytes.
    l.fields = {Short(table), Short(QStringLiteral("Count")), Logical(QStringLiteral("Done")),
        Logical(QStringLiteral("Mult"))};
    l.record = {{"Count", 0, 1, Codec::BcdU}, {"Done", 1, 1, Codec::Bit, 0}, {"Mult", 1, 1, Codec::Bit, 1}};
    // The record entries take pointers into these names, so the list is static and const: it
    // outlives the layout's building, and reading it never detaches the strings.
    static const QByteArrayList plus = [] {
        QByteArrayList names;
        for (int n = 1; n <= Choices; ++n)
            names.append("Plu " + QByteArray::number(n).rightJustified(2, '0'));
        return names;
    }();
    for (int n = 1; n <= Choices; ++n) {
        l.fields.append(Number(QLatin1String(plus[n - 1])));
        // Three bytes each, after the count and the switch byte: number 1 lies at 2 to 4, number
        // 13 at 38 to 40, the record's end. A change to Choices must change recSize too.
        l.record.push_back({plus[n - 1].constData(), 3 * n - 1, 3, Codec::BcdU});
    }
    l.indexes = {Primary({table})};
    return l;
}

} // namespace

void InstallCondimentTableTexts(Table &table)
{
    kwa::prg::BooleanWords(
        table.fieldByName(QStringLiteral("Done")), QStringLiteral("Done "), QStringLiteral("Not Done"));
    kwa::prg::BooleanWords(table.fieldByName(QStringLiteral("Mult")), QStringLiteral("Yes"), QStringLiteral("No"));
}

tEcrPrgKwa3000CondTables::~tEcrPrgKwa3000CondTables()
{
    // The base closes its table when it goes: the module's table is let go
    // before the module is freed.
    SetPrgTable(nullptr);
    m_dataModule.reset();
}

void tEcrPrgKwa3000CondTables::CreateTableObject()
{
    // The module is made only once; a later call reuses it and sets the same table again.
    if (!m_dataModule)
        m_dataModule = std::make_unique<TdmEcrPrgKwa3000CondTables>(*this);
    SetPrgTable(m_dataModule->tblEcrPrgKwa3000CondimentTables());
}

const TableLayout &tEcrPrgKwa3000CondTables::Layout() const
{
    static const TableLayout layout = CondimentLayout();
    return layout;
}

void RegisterKwa3000CondimentTables()
{
    SetKwa3000ProgramClass(tEcrPrgKwa3000CondTables::StaticClass());
}

} // namespace kwa::prg
