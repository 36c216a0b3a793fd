/*
 * Turns a list of schedule ids into a printable listing and previews it. BuildScheduleListing
 * looks the ids up and has LayOutScheduleBand work out the texts and pixel heights of a band for a
 * schedule it finds. TQrSchedule builds the report from those bands: it has a single detail band,
 * which a callback refills and resizes from the stored bands as the rows are laid out, converting
 * pixels to the report's millimetres.
 */
#include "app/schedule_listing.h"

#include "app/schedule.h"
#include "platform/report/report.h"
#include "platform/report/report_preview.h"

namespace {

// Millimetres of a pixel at 96 dots per inch.
constexpr double MmPerPixel = 25.4 / 96.0;

} // namespace

// The room is checked before an event line is added, so a long schedule ends in the note. With the
// default page height of 980 the limit is 930: the 51st event brings the height to 881, and 881 +
// 34 fits; the 52nd makes it 898, and 898 + 34 = 932 does not, so the note takes its place even
// when it is the last event.
TScheduleListingBand LayOutScheduleBand(
    const QString &id, bool autoExport, bool autoReport, const QStringList &eventLines, int pageHeight)
{
    TScheduleListingBand band;
    band.ScheduleId = id;
    band.AutoExport = autoExport ? QStringLiteral("True") : QStringLiteral("False");
    band.AutoReport = autoReport ? QStringLiteral("True") : QStringLiteral("False");
    // Without events the band keeps these starting sizes and Lines stays empty. The first event
    // needs no growth, as the starting memo already has room for one line.
    band.Height = TScheduleListing::BandStart;
    band.MemoHeight = TScheduleListing::LineHeight;
    for (int i = 0; i < eventLines.size(); ++i) {
        if (i > 0) {
            band.Height += TScheduleListing::LineHeight;
            band.MemoHeight += TScheduleListing::LineHeight;
            if (band.Height + TScheduleListing::BottomRoom > pageHeight - TScheduleListing::PageMargin) {
                band.Height += TScheduleListing::LineHeight;
                band.MemoHeight += TScheduleListing::LineHeight;
                band.Lines.append(MoreSchedEventsNotListed);
                band.Truncated = true;
                break;
            }
        }
        band.Lines.append(eventLines[i]);
    }
    return band;
}

TScheduleListing BuildScheduleListing(const QStringList &ids, int pageHeight)
{
    TScheduleListing listing;
    for (const QString &id : ids) {
        std::unique_ptr<tSchedule> schedule = FindSchedule(id);
        // An id that finds no schedule gives no band, so there can be fewer bands than ids, or
        // none.
        if (!schedule)
            continue;
        QStringList lines;
        for (int i = 1; i <= schedule->EventCount(); ++i)
            lines.append(schedule->Event(i)->ListLine());
        listing.Bands.push_back(
            LayOutScheduleBand(schedule->ScheduleId, schedule->AutoExport, schedule->AutoReport, lines, pageHeight));
    }
    return listing;
}

TQrSchedule::TQrSchedule(const TScheduleListing &listing)
    : m_report(std::make_unique<kwa::report::Report>())
    , m_empty(listing.PrintsNothing())
{
    using namespace kwa::report;
    Report *report = m_report.get();
    report->title = listing.Title;
    report->setRowCount(int(listing.Bands.size()));
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(9);

    Band &title = report->AddBand(BandType::Title, QStringLiteral("TitleBand"), 12);
    Label &titleText
        = title.AddLabel(QStringLiteral("lblTitle"), listing.Title, QRectF(0, 0, report->page.usableWidth(), 10));
    QFont big = report->font;
    big.setPointSize(14);
    big.setBold(true);
    titleText.font = big;
    titleText.alignment = Qt::AlignHCenter | Qt::AlignTop;

    Band &header = report->AddBand(BandType::ColumnHeader, QStringLiteral("ColumnHeader"), 6);
    // Left edges and widths in millimetres, shared by header and detail so that the headings stand
    // over their values. A column ends 1 mm before the next begins: 45 + 22 = 67, then 68.
    const double columns[] = {0, 45, 68, 91};
    const double widths[] = {44, 22, 22, 104};
    for (int i = 0; i < listing.ColumnHeaders.size() && i < 4; ++i)
        header.AddLabel(QStringLiteral("lblColumn%1").arg(i + 1), listing.ColumnHeaders[i],
            QRectF(columns[i], 0, widths[i], 5));

    Band &detail = report->AddBand(BandType::Detail, QStringLiteral("DetailBand"), TScheduleListing::BandStart * MmPerPixel);
    Label &id = detail.AddLabel(QStringLiteral("lblScheduleId"), QString(), QRectF(columns[0], 0, widths[0], 5));
    Label &exp = detail.AddLabel(QStringLiteral("lblAutoExport"), QString(), QRectF(columns[1], 0, widths[1], 5));
    Label &rep = detail.AddLabel(QStringLiteral("lblAutoReport"), QString(), QRectF(columns[2], 0, widths[2], 5));
    Memo &memo = detail.AddMemo(QStringLiteral("memEvents"), {}, QRectF(columns[3], 0, widths[3], TScheduleListing::LineHeight * MmPerPixel));
    memo.font = mono;
    memo.stretch = false;
    Report *r = report;
    // The callback keeps its own copy, because it outlives this constructor and the caller's
    // listing may be gone by the time the report is laid out.
    const std::vector<TScheduleListingBand> bands = listing.Bands;
    detail.beforePrint = [r, bands, &id, &exp, &rep, &memo](Band &band, bool &print) {
        // Record numbers count from 1 and the bands from 0, so record 1 takes bands[0].
        const int row = r->recordNumber() - 1;
        if (row < 0 || row >= int(bands.size())) {
            print = false;
            return;
        }
        const TScheduleListingBand &b = bands[size_t(row)];
        id.caption = b.ScheduleId;
        exp.caption = b.AutoExport;
        rep.caption = b.AutoReport;
        memo.lines = b.Lines;
        memo.rect.setHeight(b.MemoHeight * MmPerPixel);
        band.height = b.Height * MmPerPixel;
    };
}

// Defined here, where Report is a complete type, because the unique_ptr needs that to delete it.
TQrSchedule::~TQrSchedule() = default;

void TQrSchedule::Preview(QWidget *parent)
{
    if (m_empty)
        return;
    kwa::report::ShowPreview(m_report->Layout(), parent);
}
