#include "programming/kwa3000_condiment_tables.h"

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
    l.numberFromBlock = 1;
    l.maintForm = QStringLiteral("TFrmEcrPrgMntGrd");
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000CondTablesFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000CondTablesQr");
    const QString table = QStringLiteral("Table");
    l.fields = {Short(table), Short(QStringLiteral("Count")), Logical(QStringLiteral("Done")),
        Logical(QStringLiteral("Mult"))};
    l.record = {{"Count", 0, 1, Codec::BcdU}, {"Done", 1, 1, Codec::Bit, 0}, {"Mult", 1, 1, Codec::Bit, 1}};
    static const QByteArrayList plus = [] {
        QByteArrayList names;
        for (int n = 1; n <= Choices; ++n)
            names.append("Plu " + QByteArray::number(n).rightJustified(2, '0'));
        return names;
    }();
    for (int n = 1; n <= Choices; ++n) {
        l.fields.append(Number(QLatin1String(plus[n - 1])));
        l.record.push_back({plus[n - 1].constData(), 3 * n - 1, 3, Codec::BcdU});
    }
    l.indexes = {Primary({table})};
    return l;
}

// A Boolean field shown and typed as one of two words.
void SwitchWords(Field field, const QString &yes, const QString &no)
{
    field.setOnGetText([yes, no](const Field &f, bool) {
        return f.isNull() ? QString() : (f.asBool() ? yes : no);
    });
    field.setOnSetText([yes, no](Field &f, const QString &text) {
        const auto is = [&text](const QString &word) {
            return text.compare(word, Qt::CaseInsensitive) == 0
                || text.trimmed().compare(word.trimmed(), Qt::CaseInsensitive) == 0;
        };
        if (text.trimmed().isEmpty())
            f.clear();
        else if (is(yes) || is(QStringLiteral("True")))
            f.setAsBool(true);
        else if (is(no) || is(QStringLiteral("False")))
            f.setAsBool(false);
        else
            throw Exception(QStringLiteral("'%1' is not a valid value for field '%2' (%3 or %4)")
                                .arg(text, f.name(), yes.trimmed(), no));
    });
}

} // namespace

void InstallCondimentTableTexts(Table &table)
{
    SwitchWords(table.fieldByName(QStringLiteral("Done")), QStringLiteral("Done "), QStringLiteral("Not Done"));
    SwitchWords(table.fieldByName(QStringLiteral("Mult")), QStringLiteral("Yes"), QStringLiteral("No"));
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
