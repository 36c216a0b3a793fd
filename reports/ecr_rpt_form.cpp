/*
 * Builds the form shared by the reports, with its bands, poll header and table bindings, and sends
 * the laid-out result to the printer or the preview. A caller binds tables with SetTable, then
 * Print or Preview goes through Layout, which attaches the poll index just before laying out. The
 * header and unresolved field names both read the current poll-index row, the latter through
 * PollField. Derived forms step in through virtual hooks that the report calls while it runs.
 */
#include "reports/ecr_rpt_form.h"

#include "platform/db/table.h"
#include "platform/report/page_heading.h"
#include "platform/report/report_output.h"
#include "platform/report/report_preview.h"
#include "platform/ui/message_dialogs.h"
#include "registers/ecr_rpt.h"

using namespace kwa::report;

// A reference, not a copy: a write through either name is seen through the other.
bool &ZeroSkip = ReportZeroSkip;

namespace {

// The header grid: caption, poll-index field, per row and column.
struct HeaderCell
{
    const char *caption;
    const char *field;
};
// Position gives the element number, row * 3 + column + 1, so "Polled Area" (row 2, column 2)
// becomes QRLabel9 and QRDBText9. TitleBand1BeforePrint reads the plain captions back by the same
// positions, so a moved cell must be moved there too.
const HeaderCell HeaderGrid[3][3] = {
    {{"Machine ID:", "Machine Id"}, {"Polled Date:", "Poll Date"}, {"Totalizer:", "Data Type"}},
    {{"Store Number:", "Store Number"}, {"ECR Date:", "Ecr Date"}, {"Type:", "Poll Type"}},
    {{"Machine Number:", "Machine Number"}, {"Z Counter:", "Z Counter"}, {"Area:", "Polled Area"}},
};

} // namespace

TQrEcrRpt::TQrEcrRpt(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt(owner, BandType::PageHeader, parent)
{ }

TQrEcrRpt::TQrEcrRpt(tEcrRpt &owner, BandType titleBandType, QObject *parent)
    : QObject(parent)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("QrEcrRpt"));
    m_report.page = PageSetup::Letter();
    m_report.units = Units::Millimetres;
    m_report.font = QFont(QStringLiteral("Arial"), 10);
    m_report.printIfEmpty = false;
    m_report.firstPageHeader = true;
    // The lambda calls the virtual method when the report runs, not during construction, so the
    // override of a derived form is reached.
    m_report.beforePrint = [this](kwa::report::Report &) { return ReportBeforePrint(); };
    // The part after the last dot is looked up, so "tblAllPolls.Z Counter" and "Z Counter" both
    // end as "Z Counter".
    m_report.setFieldResolver([this](const QString &name) -> QVariant {
        // Poll-index fields named without their table.
        return PollField(name.section(QLatin1Char('.'), -1).trimmed());
    });
    // SetTable refuses undeclared names, so this must come before TheTable can be bound.
    DeclareTable(QStringLiteral("TheTable"));

    TitleBand1 = &m_report.AddBand(titleBandType, QStringLiteral("TitleBand1"), 42);
    ColumnHeaderBand1 = &m_report.AddBand(BandType::ColumnHeader, QStringLiteral("ColumnHeaderBand1"), 0);
    DetailBand1 = &m_report.AddBand(BandType::Detail, QStringLiteral("DetailBand1"), 5);

    Band &t = *TitleBand1;
    PageHeading heading;
    heading.placement = PageHeading::TitleBelow;
    heading.dateCaption = QStringLiteral("Date Printed:");
    heading.dateCaptionName = QStringLiteral("QRLabel10");
    heading.dateName = QStringLiteral("QRSysData2");
    heading.pageCaption = QStringLiteral("Page:");
    heading.pageCaptionName = QStringLiteral("QRLabel12");
    heading.pageName = QStringLiteral("QRSysData4");
    heading.pagePrefix.clear();
    heading.titleName = QStringLiteral("QRSysData1");
    heading.titleFont = QFont(QStringLiteral("Arial"), 18);
    heading.titleHeight = 9;
    const PageHeadingElements placed = AddPageHeading(t, heading);
    QRLabel[10] = placed.dateCaption;
    QRSysData2 = placed.date;
    QRLabel[12] = placed.pageCaption;
    QRSysData4 = placed.page;
    QRSysData1 = static_cast<SysData *>(placed.title);
    QRLabel[11] = &t.AddLabel(QStringLiteral("QRLabel11"), QString(), {0, 0, 0, 0});
    QRLabel[11]->enabled = false; // spare in the grid of the date line

    const double columnLeft[3] = {0, 68, 136};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // n runs from 1 to 9; row 1, column 2 gives 6, at left 136 and top 23. Element 0 of
            // both arrays stays null.
            const int n = row * 3 + column + 1;
            const HeaderCell &cell = HeaderGrid[row][column];
            const double top = 17 + row * 6;
            QRLabel[n] = &t.AddLabel(QStringLiteral("QRLabel%1").arg(n), QLatin1String(cell.caption),
                {columnLeft[column], top, 30, 5});
            // The table is given by name only; Layout attaches the table behind that name.
            QRDBText[n] = &t.AddDataText(QStringLiteral("QRDBText%1").arg(n), QStringLiteral("tblAllPolls"),
                QLatin1String(cell.field), {columnLeft[column] + 30, top, 37, 5});
        }
    }
    TitleBand1->beforePrint = [this](Band &band, bool &print) { TitleBand1BeforePrint(band, print); };
}

TQrEcrRpt::~TQrEcrRpt() = default;

void TQrEcrRpt::DeclareTable(const QString &componentName)
{
    // The null entry marks the name as known but unbound. Declaring a name again resets its entry
    // to null.
    m_tables.insert(componentName, nullptr);
}

// Returns false and changes nothing for an undeclared name. A null table is accepted and also
// reaches TheTableBound, so overrides must cope with null.
bool TQrEcrRpt::SetTable(const QString &componentName, kwa::db::Table *table)
{
    if (!m_tables.contains(componentName))
        return false;
    m_tables[componentName] = table;
    m_report.setDataSet(componentName, table);
    // Only TheTable drives the detail band. The hook comes last, when the report already has the
    // table as data set and detail table.
    if (componentName == QLatin1String("TheTable")) {
        m_report.setDetailTable(table);
        TheTableBound(table);
    }
    return true;
}

kwa::db::Table *TQrEcrRpt::Table(const QString &componentName) const
{
    // Null for an undeclared name, an unbound one, or a table destroyed since binding, because
    // QPointer clears itself.
    return m_tables.value(componentName).data();
}

void TQrEcrRpt::SetTitle(const QString &text)
{
    m_report.title = text;
}

kwa::db::Table *TQrEcrRpt::PollIndex() const
{
    TdmAllPolls *module = dmAllPolls();
    return module ? module->tblAllPolls() : nullptr;
}

// Two kinds of "nothing" are kept apart: an invalid variant when there is no open table, current
// row or such field, and 0.0 when the field exists but is null.
QVariant TQrEcrRpt::PollField(const QString &name) const
{
    kwa::db::Table *polls = PollIndex();
    if (!polls || !polls->isOpen() || !polls->hasCurrentRow())
        return {};
    kwa::db::Field field = polls->findField(name);
    if (!field.isValid())
        return {};
    const QVariant v = field.value();
    return v.isNull() ? QVariant(0.0) : v;
}

LaidOutReport TQrEcrRpt::Layout()
{
    // Fetched anew for each layout, since the poll index may appear or change after the form was
    // made.
    m_report.setDataSet(QStringLiteral("tblAllPolls"), PollIndex());
    return m_report.Layout();
}

void TQrEcrRpt::Print()
{
    // Laid out before the try block, so only exceptions from PrintDirect become a message; one
    // from Layout goes on to the caller.
    const LaidOutReport layout = Layout();
    try {
        PrintDirect(layout);
    } catch (const std::exception &e) {
        kwa::ui::showMessage(QStringLiteral("The report \"%1\" could not be printed: %2")
                                 .arg(m_report.title, QString::fromUtf8(e.what())));
    }
}

void TQrEcrRpt::Preview()
{
    ShowPreview(Layout());
}

bool TQrEcrRpt::ReportBeforePrint()
{
    return true;
}

// Both cases set every caption and position they touch, so a form used again for an ordinary poll
// gets its plain header back. Without a poll row, PollField gives an invalid variant, toInt gives
// 0, and the plain captions are used.
void TQrEcrRpt::TitleBand1BeforePrint(Band &, bool &)
{
    // Consolidated poll: the captions of a range of stores, machines and dates.
    const bool consolidated = PollField(QStringLiteral("Misc Info 3")).toInt() == -1;
    auto caption = [](const HeaderCell &cell) { return QLatin1String(cell.caption); };
    QRLabel[1]->caption = consolidated ? QStringLiteral("First Store:") : caption(HeaderGrid[0][0]);
    QRLabel[4]->caption = consolidated ? QStringLiteral("Last Store:") : caption(HeaderGrid[1][0]);
    QRLabel[7]->caption = consolidated ? QStringLiteral("First Machine:") : caption(HeaderGrid[2][0]);
    QRLabel[8]->caption = consolidated ? QStringLiteral("Last Machine:") : caption(HeaderGrid[2][1]);
    QRLabel[2]->caption = consolidated ? QStringLiteral("First Date:") : caption(HeaderGrid[0][1]);
    QRLabel[5]->caption = consolidated ? QStringLiteral("Last Date:") : caption(HeaderGrid[1][1]);
    // The fields of the second column move left under the shorter captions.
    const double left = consolidated ? 68 + 24 : 68 + 30;
    // The left edge is absolute, 92 or 98 mm, not an offset, so repeated calls for further pages
    // do not shift the fields step by step.
    for (int n : {2, 5, 8})
        QRDBText[n]->rect.moveLeft(left);
}

void TQrEcrRpt::TheTableBound(kwa::db::Table *) { }
