/*
 * Builds three report forms in their constructors: columns go onto the detail band, and lambdas on
 * the bands' beforePrint decide what prints and fill in computed captions. Coupon and Clock
 * Punches carry state from the detail lines to a later band, a flag for the total line in one and
 * a running sum of time in the other. ReportBeforePrint clears that state, so it has to run before
 * the bands of each run. The journal form has no such state and only lays out its columns.
 */
#include "reports/kwa3000_journal_forms.h"

#include "platform/report/band_rules.h"
#include "reports/form_columns.h"

#include <cmath>

using namespace kwa::report;

// ---------------------------------------------------------------------------
// Coupon

TQrEcrRptKwa3000Cpn::TQrEcrRptKwa3000Cpn(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000Cpn"));
    SetTitle(QStringLiteral("Coupon"));
    const QString amount = EcrRptMasks::Amount;
    // The average tests Count first, so a coupon with a count of 0 shows 0 instead of dividing by
    // zero. With a count of 4 and a total of 10.00 it gives 2.50.
    AddColumns(ColumnHeaderBand1, *DetailBand1,
        {{QStringLiteral("Memory Number"), QStringLiteral("QRDBText10"), TFormColumn::Field,
             QStringLiteral("Memory Number"), {}, 0, 30, false},
            {QStringLiteral("Descriptor"), QStringLiteral("QRDBText11"), TFormColumn::Field, QStringLiteral("Name"), {},
                32, 45, false},
            {QStringLiteral("Count"), QStringLiteral("QRDBText12"), TFormColumn::Field, QStringLiteral("Count"), {}, 79,
                25, true},
            {QStringLiteral("Amount"), QStringLiteral("QRDBText13"), TFormColumn::Field, QStringLiteral("Total"), amount,
                106, 42, true},
            {QStringLiteral("Average"), QStringLiteral("QRExpr1"), TFormColumn::Expression,
                QStringLiteral("IF(TheTable.Count <> 0, TheTable.Total / TheTable.Count, 0)"), amount, 150, 42, true}});
    SummaryBand1 = &Report().AddBand(BandType::Summary, QStringLiteral("SummaryBand1"), 7);
    AddCaption(*SummaryBand1, QStringLiteral("QRLabel13"), QStringLiteral("Total:"), {32, 1, 45, 5});
    // The sums pass no header band, so they get no titles of their own. Their positions and widths
    // (79 and 25, 106 and 42) repeat those of the Count and Amount columns above and must change
    // together with them.
    AddColumns(nullptr, *SummaryBand1,
        {{{}, QStringLiteral("QRExpr2"), TFormColumn::Expression, QStringLiteral("SUM(TheTable.Count)"), {}, 79, 25, true},
            {{}, QStringLiteral("QRExpr3"), TFormColumn::Expression, QStringLiteral("SUM(TheTable.Total)"), amount, 106,
                42, true}},
        1);

    // A line dropped by the zero skip leaves m_printed alone, so a report whose coupons are all
    // skipped ends without its total line.
    DetailBand1->beforePrint = [this](Band &band, bool &print) {
        if (SkipAsZero(ZeroSkip, band.report(), {QStringLiteral("TheTable.Count"), QStringLiteral("TheTable.Total")}))
            print = false;
        else
            m_printed = true;
    };
    SummaryBand1->beforePrint = [this](Band &, bool &print) { print = m_printed; };
}

bool TQrEcrRptKwa3000Cpn::ReportBeforePrint()
{
    // Without this, the flag of an earlier run would let the total line print in a run that has no
    // coupon lines.
    m_printed = false;
    return true;
}

// ---------------------------------------------------------------------------
// Clock Punches

namespace {

// A double, so that dividing the whole milliseconds of a QTime by it keeps the fraction: 06:00 is
// 21600000 / 86400000 = 0.25.
constexpr double MsPerDay = 86400000.0;

// The time of day of a field as a fraction of a day; none when empty.
std::optional<double> DayFraction(const QVariant &value)
{
    const std::optional<QTime> time = TimeOfDay(value);
    return time ? std::optional<double>(time->msecsSinceStartOfDay() / MsPerDay) : std::nullopt;
}

} // namespace

TQrEcrRptKwa3000ClrkPnchs::TQrEcrRptKwa3000ClrkPnchs(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000ClrkPnchs"));
    SetTitle(QStringLiteral("Clock Punches"));
    Band &h = *ColumnHeaderBand1;
    AddCaption(h, QStringLiteral("QRLabel13"), QStringLiteral("Employee"), {0, 0.5, 40, 5});
    // The returned elements follow the order of this list. The indexes 2 (Break) and 5 (lblTime)
    // below depend on it, so a column inserted before them shifts both.
    const QList<Element *> texts = AddColumns(&h, *DetailBand1,
        {{QStringLiteral("Job Code"), QStringLiteral("QRDBText10"), TFormColumn::Field, QStringLiteral("Job Code"),
             QStringLiteral("##"), 42, 18, false},
            {{}, QStringLiteral("QRDBText11"), TFormColumn::Field, QStringLiteral("Job Name"), {}, 61, 32, false},
            {QStringLiteral("Break"), QStringLiteral("QRDBText12"), TFormColumn::Field, QStringLiteral("Break"), {}, 95,
                16, false},
            {QStringLiteral("Start"), QStringLiteral("QRDBText13"), TFormColumn::Field, QStringLiteral("Start Time"), {},
                113, 25, true},
            {QStringLiteral("Stop"), QStringLiteral("QRDBText14"), TFormColumn::Field, QStringLiteral("Stop Time"), {},
                140, 25, true},
            {QStringLiteral("Total Time"), QStringLiteral("lblTime"), TFormColumn::Text, {}, {}, 167, 25, true}});
    // The heading is found by its column's element name plus "Title", and the result is used
    // unchecked, so renaming the column means changing this string too.
    h.find(QStringLiteral("QRDBText12Title"))->alignment = Qt::AlignHCenter | Qt::AlignTop;
    texts[2]->alignment = Qt::AlignHCenter | Qt::AlignTop;
    // The cast is not checked at run time; this column must stay a Text column that yields a
    // Label.
    lblTime = static_cast<Label *>(texts[5]);
    QFont underlined(QStringLiteral("Arial"), 10);
    underlined.setUnderline(true);
    lblTime->font = underlined;

    QRGroup1 = &Report().AddGroup(QStringLiteral("QRGroup1"), QStringLiteral("TheTable.Employee No"), 6);
    for (DataText *text : {&QRGroup1->AddDataText(QStringLiteral("QRDBText15"), QStringLiteral("TheTable"),
                               QStringLiteral("Employee No"), {0, 0.5, 12, 5}),
             &QRGroup1->AddDataText(
                 QStringLiteral("QRDBText16"), QStringLiteral("TheTable"), QStringLiteral("Name"), {13, 0.5, 40, 5})})
        text->font = underlined;
    QRBand1 = &Report().AddGroupFooter(*QRGroup1, QStringLiteral("QRBand1"), 7);
    lblTotalTime = &QRBand1->AddLabel(QStringLiteral("lblTotalTime"), QString(), {167, 1, 25, 5});
    lblTotalTime->alignment = Qt::AlignRight | Qt::AlignTop;

    // The group header clears the sum before the employee's first punch, the detail lines add to
    // it and the footer prints it.
    QRGroup1->beforePrint = [this](Band &, bool &) { m_accumulated = 0; };
    DetailBand1->beforePrint = [this](Band &band, bool &print) {
        const kwa::report::Report &r = band.report();
        const std::optional<double> start = DayFraction(r.fieldValue(QStringLiteral("TheTable.Start Time")));
        const std::optional<double> stop = DayFraction(r.fieldValue(QStringLiteral("TheTable.Stop Time")));
        // Midnight counts as no time.
        if (ZeroSkip && !(stop && *stop != 0) && !(start && *start != 0)) {
            // Both times are empty or 00:00 here, so the span left out of the employee's total is
            // zero.
            print = false;
            return;
        }
        const double elapsed = Elapsed(start.value_or(0), stop.value_or(0));
        lblTime->caption = Hours(elapsed);
        // Adds the exact span, not the printed hours. Two punches of 30 minutes 30 seconds print
        // 0.50 each, but their total of 61 minutes prints 1.02.
        m_accumulated += elapsed;
    };
    QRBand1->beforePrint = [this](Band &, bool &) { lblTotalTime->caption = Hours(m_accumulated); };
}

double TQrEcrRptKwa3000ClrkPnchs::Elapsed(double startDays, double stopDays)
{
    // From 22:00 to 06:00 this is 1 - 0.9167 + 0.25 = 0.3333 days, or 8 hours. Equal times give 0,
    // not a full day.
    return startDays > stopDays ? 1 - startDays + stopDays : stopDays - startDays;
}

QString TQrEcrRptKwa3000ClrkPnchs::Hours(double days)
{
    // Whole hours and minutes of the span; a total of a day or more keeps
    // its days as hours.
    const auto ms = qint64(std::llround(days * MsPerDay));
    // The span was rounded to whole milliseconds first, because a fraction of a day that falls a
    // hair short of a full minute would otherwise lose that minute in these integer divisions. For
    // 7.5 hours, 27000000 ms gives 7 hours and a remainder of 1800000 ms, which is 30 minutes.
    const qint64 hours = ms / 3600000;
    const qint64 minutes = ms % 3600000 / 60000;
    return QString::number(double(hours) + double(minutes) / 60.0, 'f', 2);
}

bool TQrEcrRptKwa3000ClrkPnchs::ReportBeforePrint()
{
    // The report's bands print afresh in every run.
    QRGroup1->enabled = true;
    DetailBand1->enabled = true;
    QRBand1->enabled = true;
    m_accumulated = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Electronic Journal

TQrEcrRptKwa3000Ej::TQrEcrRptKwa3000Ej(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000Ej"));
    SetTitle(QStringLiteral("Electronic Journal"));
    const QList<Element *> texts = AddColumns(ColumnHeaderBand1, *DetailBand1,
        {{QStringLiteral("Line Number"), QStringLiteral("QRDBText10"), TFormColumn::Field, QStringLiteral("Memory Number"),
             {}, 0, 28, false},
            {QStringLiteral("Journal Entry"), QStringLiteral("QRDBText11"), TFormColumn::Field, QStringLiteral("Entry"),
                {}, 30, 110, false}});
    // Where Courier New is not installed, the style hint and the fixed pitch steer Qt to another
    // monospaced font.
    QFont fixed(QStringLiteral("Courier New"), 10);
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    texts[1]->font = fixed;
}
