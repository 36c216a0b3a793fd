#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QWidget;

namespace kwa::report {
class Report;
}

// The schedule listing (TQrSchedule, "Schedule Listing"): one band per
// schedule id of the schedule list, in list order, with the id, "True" or
// "False" for auto export and auto report, and the list line of each event.
// A band starts 31 pixels high with a 17-pixel memo and grows 17 pixels per
// event from the second; when it would no longer fit on the page (its height
// plus 34 above the page height less 50) it grows once more and ends with
// "More Events Not Listed.".
struct TScheduleListingBand
{
    QString ScheduleId;
    QString AutoExport;
    QString AutoReport;
    QStringList Lines;
    bool Truncated = false;
    int Height = 0; // pixels
    int MemoHeight = 0;
};

struct TScheduleListing
{
    static constexpr int BandStart = 31;
    static constexpr int LineHeight = 17;
    static constexpr int BottomRoom = 34;
    static constexpr int PageMargin = 50;
    // The report page's printable height in pixels (Letter at 96 dpi, less
    // the margins).
    static constexpr int PageHeight = 980;

    QString Title = QStringLiteral("Schedule Listing");
    QStringList ColumnHeaders {QStringLiteral("Schedule Id"), QStringLiteral("Auto Export"),
        QStringLiteral("Auto Report"), QStringLiteral("Events")};
    std::vector<TScheduleListingBand> Bands;

    bool PrintsNothing() const { return Bands.empty(); }
};

inline const QString MoreSchedEventsNotListed = QStringLiteral("More Events Not Listed.");

TScheduleListingBand LayOutScheduleBand(const QString &id, bool autoExport, bool autoReport,
    const QStringList &eventLines, int pageHeight = TScheduleListing::PageHeight);
// One band per id whose schedule is found (others are left out).
TScheduleListing BuildScheduleListing(const QStringList &ids, int pageHeight = TScheduleListing::PageHeight);
// The report form of the listing, beside the machine and script listings:
// a title band, the column header and one detail band per schedule.
class TQrSchedule
{
public:
    explicit TQrSchedule(const TScheduleListing &listing);
    ~TQrSchedule();
    kwa::report::Report &report() { return *m_report; }
    // Previews the listing; an empty listing shows nothing.
    void Preview(QWidget *parent = nullptr);

private:
    std::unique_ptr<kwa::report::Report> m_report;
    bool m_empty;
};
