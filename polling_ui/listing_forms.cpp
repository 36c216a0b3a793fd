/*
 * Turns a finished machine or script listing into a banded report and previews it. Each
 * constructor sets title, page and font, adds the shared page header, the column headers and one
 * detail band, and then hooks the band's beforePrint. At layout that hook runs for the band and
 * fills the same few labels from the current record, so the data reaches the page only then. The
 * hooks capture `this`, so a form has to stay where it was built for as long as its report is laid
 * out.
 */
#include "polling_ui/listing_forms.h"

#include "platform/report/page_heading.h"
#include "platform/report/report_preview.h"
#include "polling/machine_listing.h"
#include "polling/script_listing.h"

using namespace kwa::report;

namespace {

// The page header shared by both listings: date and time at the left, the
// title centred, the page number at the right.
void AddListingHeader(Report &report, double lineHeight)
{
    Band &header = report.AddBand(BandType::PageHeader, QStringLiteral("PageHeaderBand1"), lineHeight * 2.2);
    PageHeading heading;
    heading.dateName = QStringLiteral("QRSysData1");
    heading.titleName = QStringLiteral("QRLabel1");
    heading.pageName = QStringLiteral("QRSysData2");
    // Title and font are read from the report here, so the constructors must set both before they
    // call this.
    heading.fixedTitle = report.title;
    QFont big = report.font;
    // A 9 point report font gives a 12.6 point title, a 10 point one 14.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    heading.titleFont = big;
    heading.titleHeight = lineHeight;
    heading.lineHeight = lineHeight;
    heading.pagePrefix = QStringLiteral("Page: ");
    AddPageHeading(header, heading);
}

} // namespace

TQrMachine::TQrMachine(const TMachineListing &listing)
    : m_empty(listing.PrintsNothing())
{
    m_report.title = listing.Title;
    m_report.page = PageSetup::Letter(listing.Landscape ? Orientation::Landscape : Orientation::Portrait);
    m_report.font = QFont(QStringLiteral("Arial"), 9);
    const double width = m_report.page.usableWidth();
    const double line = 5;
    AddListingHeader(m_report, line);

    // Column widths in shares of the page: identifier and names wider.
    static const double shares[] = {1.4, 0.8, 0.9, 1.4, 1.0, 1.2, 1.2, 0.9, 0.8, 0.8, 1.0};
    // The shares add up to 11.4, so the first column gets 1.4 / 11.4, about 12 percent of the
    // usable width. Dividing by the sum lets a share be changed without touching the others.
    double total = 0;
    for (double share : shares)
        total += share;
    Band &columns = m_report.AddBand(BandType::ColumnHeader, QStringLiteral("ColumnHeaderBand1"), line * 1.4);
    columns.frame.bottom = true;
    Band &detail = m_report.AddBand(BandType::Detail, QStringLiteral("DetailBand1"), line);
    QList<Label *> cells;
    double x = 0;
    for (int c = 0; c < listing.ColumnHeaders.size(); ++c) {
        const double w = width * shares[c] / total;
        Label &head = columns.AddLabel(QStringLiteral("lblHead%1").arg(c + 1), listing.ColumnHeaders[c], {x, 0, w, line});
        QFont bold = m_report.font;
        bold.setBold(true);
        head.font = bold;
        cells.append(&detail.AddLabel(QStringLiteral("lblCell%1").arg(c + 1), QString(), {x, 0, w, line}));
        x += w;
    }
    // A copy, which the hook below captures in turn: the listing passed in may be gone by the time
    // the report is laid out.
    const std::vector<TMachineListingRow> rows = listing.Rows;
    m_report.setRowCount(int(rows.size()));
    detail.beforePrint = [this, rows, cells](Band &, bool &print) {
        // Record numbers count from 1: record 1 prints rows[0]. A number outside the rows
        // suppresses the band.
        const int index = m_report.recordNumber() - 1;
        if (index < 0 || index >= int(rows.size())) {
            print = false;
            return;
        }
        const QStringList texts = rows[size_t(index)].Cells();
        // The labels are reused for each machine, so a cell without text is set empty; otherwise
        // it would show the previous row's value.
        for (int c = 0; c < cells.size(); ++c)
            cells[c]->caption = c < texts.size() ? texts[c] : QString();
    };
}

void TQrMachine::Preview(QWidget *parent)
{
    if (m_empty)
        return;
    ShowPreview(m_report.Layout(), parent);
}

TQrScript::TQrScript(const TScriptListing &listing)
    : m_empty(listing.PrintsNothing())
{
    m_report.title = listing.Title;
    m_report.units = Units::Inches;
    PageSetup page = PageSetup::Letter(listing.Landscape ? Orientation::Landscape : Orientation::Portrait);
    // Letter in inches, half-inch margins.
    page.paper = QSizeF(8.5, 11.0);
    page.leftMargin = page.rightMargin = page.topMargin = page.bottomMargin = 0.5;
    // Paper and margins are replaced before the page is handed over, because the usable width read
    // below must already be in inches.
    m_report.page = page;
    m_report.font = QFont(QStringLiteral("Arial"), 10);
    const double width = m_report.page.usableWidth();
    const double unit = 0.01; // the listing's heights are in hundredths of an inch
    const double line = TScriptListing::LineHeight * unit;
    AddListingHeader(m_report, line);

    Band &columns = m_report.AddBand(BandType::ColumnHeader, QStringLiteral("ColumnHeaderBand1"), line * 1.4);
    columns.frame.bottom = true;
    QFont bold = m_report.font;
    bold.setBold(true);
    columns.AddLabel(QStringLiteral("QRLabel2"), listing.ColumnHeaders.value(0), {0, 0, 1.5, line}).font = bold;
    // The script id is 1.5 inches wide and the actions start at 1.6, which leaves a gap of a tenth
    // of an inch. The detail band uses the same positions, so change both together.
    columns.AddLabel(QStringLiteral("QRLabel3"), listing.ColumnHeaders.value(1), {1.6, 0, width - 1.6, line}).font = bold;

    // Only a starting height: the hook sets the real one for each script.
    Band &detail = m_report.AddBand(BandType::Detail, QStringLiteral("DetailBand1"), TScriptListing::BandStart * unit);
    Label *id = &detail.AddLabel(QStringLiteral("lblScriptId"), QString(), {0, 0, 1.5, line});
    Memo *actions = &detail.AddMemo(QStringLiteral("mmoActions"), {}, {1.6, 0, width - 1.6, line});
    // The band keeps the height the listing gave it; the memo does not grow
    // past it.
    actions->stretch = false;
    const std::vector<TScriptListingBand> bands = listing.Bands;
    m_report.setRowCount(int(bands.size()));
    detail.beforePrint = [this, bands, id, actions, unit](Band &band, bool &print) {
        const int index = m_report.recordNumber() - 1;
        if (index < 0 || index >= int(bands.size())) {
            print = false;
            return;
        }
        const TScriptListingBand &b = bands[size_t(index)];
        id->caption = b.ScriptId;
        actions->lines = b.Lines;
        actions->rect.setHeight(b.MemoHeight * unit);
        // Scripts differ in length, so memo and band are resized for each record, from hundredths
        // to inches: a height of 50 becomes 0.5.
        band.height = b.Height * unit;
    };
}

void TQrScript::Preview(QWidget *parent)
{
    if (m_empty)
        return;
    ShowPreview(m_report.Layout(), parent);
}
