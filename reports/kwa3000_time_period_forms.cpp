/*
 * Lays out the reports that are split by time period: customers and sales, group sales, product
 * counts, weekly projections and labour cost. The constructors build the bands and their print
 * handlers; ReportBeforePrint then moves tblDesc to its first row, and the period captions are
 * read from that row. Forms with one row per period set the caption as each detail line prints, so
 * the cursor has to stay on that row. Forms with one child band per period set all captions once
 * before printing. A child band's tag carries its period or group number to the handler that needs
 * it.
 */
#include "reports/kwa3000_time_period_forms.h"

#include "platform/db/table.h"
#include "reports/form_columns.h"

using namespace kwa::report;

namespace {

const QString Amount = EcrRptMasks::Amount;

// Pads to two digits, because the numbered field names are written that way: 3 gives "03" and 12
// gives "12". A plain number would miss the fields below 10.
QString Two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The time-range table on its first row; null without one (or without a
// row): the period labels then keep their design captions.
kwa::db::Table *FirstRow(kwa::db::Table *table)
{
    // The tests run left to right, so first() is reached only on an open table. It also makes the
    // first row current, and some callers want just that and ignore the result.
    return table && table->isOpen() && table->first() ? table : nullptr;
}

// The caption of period n from the time-range table's current row.
TimeRange PeriodRange(kwa::db::Table *ranges, int n)
{
    // For n = 3 this reads "Start Time 03" and "End Time 03".
    return TimeRangeOf(ranges, QStringLiteral("Start Time ") + Two(n), QStringLiteral("End Time ") + Two(n));
}

// The caption for a row whose memory number is its period. Numbers outside 1 to 48 have no time
// fields and give an empty caption, so 7 reads the fields ending in 07 while 49 reads nothing. It
// relies on ReportBeforePrint having put the table on its first row.
QString PeriodCaption(kwa::db::Table *ranges, const QVariant &memoryNumber)
{
    const int n = int(ToNumber(memoryNumber));
    return n >= 1 && n <= 48 ? PeriodRange(ranges, n).text : QString();
}

// Returns the element it was given, so that an Add call can be wrapped in it directly.
Element &Right(Element &e)
{
    e.alignment = Qt::AlignRight | Qt::AlignTop;
    return e;
}

} // namespace

// ---------------------------------------------------------------------------
// Time Period

TQrEcrRptKwa3000TimePrd::TQrEcrRptKwa3000TimePrd(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000TimePrd"));
    SetTitle(QStringLiteral("Time Period"));
    DeclareTable(QStringLiteral("tblDesc"));
    // The average is guarded against a period without customers: a total of 250 over 20 customers
    // shows 12.50, and over 0 customers it shows 0.
    const QList<Element *> texts = AddColumns(ColumnHeaderBand1, *DetailBand1,
        {{QStringLiteral("Descriptor"), QStringLiteral("lblName"), TFormColumn::Text, {}, {}, 0, 60, false},
            {QStringLiteral("Customer"), QStringLiteral("QRDBText10"), TFormColumn::Field, QStringLiteral("Customer"),
                {}, 62, 30, true},
            {QStringLiteral("Amount"), QStringLiteral("QRDBText11"), TFormColumn::Field, QStringLiteral("Total"), Amount,
                94, 45, true},
            {QStringLiteral("Average"), QStringLiteral("QRExpr1"), TFormColumn::Expression,
                QStringLiteral("IF(TheTable.Customer <> 0, TheTable.Total / TheTable.Customer, 0)"), Amount, 141, 45,
                true}});
    // The elements come back in the order of the columns, and the descriptor is the first. A
    // column put before it would need another index here, or the cast would be applied to the
    // wrong element.
    lblName = static_cast<Label *>(texts[0]);
    SummaryBand1 = &Report().AddBand(BandType::Summary, QStringLiteral("SummaryBand1"), 7);
    AddTotalsRule(*SummaryBand1);
    AddCaption(*SummaryBand1, QStringLiteral("QRLabel13"), QStringLiteral("Totals"), {0, 1, 30, 5});
    // The average at the foot is the sum of totals over the sum of customers, not the mean of the
    // lines. With 100 for 10 customers and 600 for 30 it is 700 / 40 = 17.50, where the mean of
    // the two averages would be 15.
    AddColumns(nullptr, *SummaryBand1,
        {{{}, QStringLiteral("QRExpr2"), TFormColumn::Expression, QStringLiteral("SUM(TheTable.Customer)"), {}, 62, 30,
             true},
            {{}, QStringLiteral("QRExpr3"), TFormColumn::Expression, QStringLiteral("SUM(TheTable.Total)"), Amount, 94,
                45, true},
            {{}, QStringLiteral("QRExpr4"), TFormColumn::Expression,
                QStringLiteral(
                    "IF(SUM(TheTable.Customer) <> 0, SUM(TheTable.Total) / SUM(TheTable.Customer), 0)"),
                Amount, 141, 45, true}},
        1);

    // The descriptor is no field of TheTable, so it is looked up for each line from the line's
    // memory number. A line hidden as zero has neither customers nor total and so takes nothing
    // away from the sums.
    DetailBand1->beforePrint = [this](Band &band, bool &print) {
        const kwa::report::Report &r = band.report();
        lblName->caption
            = PeriodCaption(Table(QStringLiteral("tblDesc")), r.fieldValue(QStringLiteral("TheTable.Memory Number")));
        if (SkipAsZero(ZeroSkip, r, {QStringLiteral("TheTable.Customer"), QStringLiteral("TheTable.Total")}))
            print = false;
    };
}

bool TQrEcrRptKwa3000TimePrd::ReportBeforePrint()
{
    // Called for the move to the first row alone; the detail handler reads its captions from
    // there.
    FirstRow(Table(QStringLiteral("tblDesc")));
    return true;
}

// ---------------------------------------------------------------------------
// Time Period Group

TQrEcrRptKwa3000TimePrdGrp::TQrEcrRptKwa3000TimePrdGrp(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000TimePrdGrp"));
    SetTitle(QStringLiteral("Time Period Group"));
    DeclareTable(QStringLiteral("tblDesc"));
    DeclareTable(QStringLiteral("tblGroup"));
    Band &d = *DetailBand1;
    d.height = 6;
    d.AddDataText(QStringLiteral("QRDBText10"), QStringLiteral("TheTable"), QStringLiteral("Memory Number"),
        {0, 0.5, 20, 5});
    lblName = &d.AddLabel(QStringLiteral("lblName"), QString(), {22, 0.5, 70, 5});
    lblName->font = BoldFont();
    AddCaption(d, QStringLiteral("QRLabel13"), QStringLiteral("Count"), {100, 0.5, 30, 5}, true);
    AddCaption(d, QStringLiteral("QRLabel14"), QStringLiteral("Amount"), {135, 0.5, 45, 5}, true);

    // Builds one child band with its label, count and total, for the numbered groups and for the
    // all-groups band alike. The fields argument is the common start of both field names: "Group
    // 03" leads to "Group 03 Count" and "Group 03 Total". Band and label are returned together
    // because the numbered groups need both later.
    auto childBand = [&d](int number, const QString &label, const QString &caption, const QString &fields) {
        Band &band = d.AddChild(QStringLiteral("ChildBand%1").arg(number), 5);
        // The tag lets one handler serve all the numbered groups, as it finds its fields from the
        // band it is given.
        band.tag = number;
        Label &l = band.AddLabel(label, caption, {22, 0, 70, 5});
        Right(band.AddDataText(QStringLiteral("dbCount%1").arg(number), QStringLiteral("TheTable"),
            fields + QStringLiteral(" Count"), {100, 0, 30, 5}));
        Right(band.AddDataText(QStringLiteral("dbTotal%1").arg(number), QStringLiteral("TheTable"),
            fields + QStringLiteral(" Total"), {135, 0, 45, 5}, Amount));
        return std::pair(&band, &l);
    };
    for (int n = 1; n <= 20; ++n) {
        // Element names take the plain number and field names the padded one: Group3 stands beside
        // the fields of "Group 03".
        auto [band, label] = childBand(n, QStringLiteral("Group%1").arg(n), QStringLiteral("Group %1").arg(n),
            QStringLiteral("Group ") + Two(n));
        // The arrays are indexed by group number, so slot 0 stays null and loops must start at 1.
        ChildBand[size_t(n)] = band;
        Group[size_t(n)] = label;
        // Tests the group's own count and total. This comes on top of the enabled flag that the
        // detail handler sets from tblGroup; a group has to pass both to be printed.
        band->beforePrint = [](Band &b, bool &print) {
            const QString group = QStringLiteral("TheTable.Group ") + Two(b.tag);
            if (SkipAsZero(ZeroSkip, b.report(), {group + QStringLiteral(" Count"), group + QStringLiteral(" Total")}))
                print = false;
        };
    }
    // This caption is fixed, so only the band is kept. The detail handler's loop ends at 20, which
    // leaves this band out of the print flags of the groups.
    ChildBand[21] = childBand(21, QStringLiteral("QRLabel15"), QStringLiteral("All Groups"), QStringLiteral("All Groups"))
                        .first;
    SetZeroSkipRule(
        *ChildBand[21], ZeroSkip, {QStringLiteral("TheTable.All Groups Count"), QStringLiteral("TheTable.All Groups Total")});

    // Both sums use the all-groups fields of TheTable and not the group bands, so switching off a
    // group does not change them.
    SummaryBand1 = &Report().AddBand(BandType::Summary, QStringLiteral("SummaryBand1"), 7);
    Band &s = *SummaryBand1;
    AddTotalsRule(s);
    AddCaption(s, QStringLiteral("QRLabel16"), QStringLiteral("Total Line"), {0, 1, 30, 5});
    AddCaption(s, QStringLiteral("QRLabel17"), QStringLiteral("TotalCount:"), {50, 1, 28, 5});
    Right(s.AddExprText(
        QStringLiteral("QRExpr1"), QStringLiteral("SUM(TheTable.All Groups Count)"), {80, 1, 25, 5}));
    AddCaption(s, QStringLiteral("QRLabel18"), QStringLiteral("Total Amount:"), {110, 1, 30, 5});
    Right(s.AddExprText(
        QStringLiteral("QRExpr2"), QStringLiteral("SUM(TheTable.All Groups Total)"), {140, 1, 45, 5}, Amount));

    // Prepares the child bands of the line as well as the line itself, since their captions and
    // enabled flags must be set before they print. The print argument goes unused: the period line
    // is kept even when its child bands are skipped.
    d.beforePrint = [this](Band &band, bool &) {
        lblName->caption = PeriodCaption(
            Table(QStringLiteral("tblDesc")), band.report().fieldValue(QStringLiteral("TheTable.Memory Number")));
        kwa::db::Table *groups = Table(QStringLiteral("tblGroup"));
        for (int n = 1; n <= 20; ++n) {
            const QString design = QStringLiteral("Group %1").arg(n);
            const QString caption
                = CaptionByKey(groups, QStringLiteral("Number"), n, QStringLiteral("Descriptor"), design);
            // The design caption serves both as the default of the lookup and in place of a blank
            // descriptor, so group 4 without a usable text shows as "Group 4".
            Group[size_t(n)]->caption = caption.trimmed().isEmpty() ? design : caption;
            // Each group's band follows that group's own flag; a group the
            // table lacks prints no band.
            const std::optional<QVariant> print
                = LookUp(groups, QStringLiteral("Number"), n, QStringLiteral("Time Period Print"));
            // Set again on each line in both directions, so a band switched off in one run can
            // come back when its flag changes.
            ChildBand[size_t(n)]->enabled = print && ToBool(*print);
        }
    };
}

bool TQrEcrRptKwa3000TimePrdGrp::ReportBeforePrint()
{
    // Sets the row that PeriodCaption reads; without a table there is nothing to prepare.
    FirstRow(Table(QStringLiteral("tblDesc")));
    return true;
}

// ---------------------------------------------------------------------------
// Product Mix

TQrEcrRptKwa3000PMix::TQrEcrRptKwa3000PMix(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000PMix"));
    SetTitle(QStringLiteral("Product Mix"));
    DeclareTable(QStringLiteral("tblDesc"));
    Band &d = *DetailBand1;
    // Room for the rule, two rows of titles at 1 and 6, and the product's data at 11.5, which ends
    // at 16.5.
    d.height = 17;
    d.AddShape(QStringLiteral("shpProduct"), Shape::HorizontalLine, {0, 0.5, d.report().page.usableWidth(), 0});
    AddCaption(d, QStringLiteral("QRLabel13"), QStringLiteral("Memory"), {0, 1, 20, 5});
    AddCaption(d, QStringLiteral("QRLabel14"), QStringLiteral("Number"), {0, 6, 20, 5});
    AddCaption(d, QStringLiteral("QRLabel15"), QStringLiteral("Descriptor"), {22, 6, 60, 5});
    AddCaption(d, QStringLiteral("QRLabel16"), QStringLiteral("Count"), {90, 6, 25, 5}, true);
    AddCaption(d, QStringLiteral("QRLabel17"), QStringLiteral("Amount"), {117, 6, 40, 5}, true);
    AddCaption(d, QStringLiteral("QRLabel18"), QStringLiteral("Average"), {159, 6, 30, 5}, true);
    d.AddDataText(QStringLiteral("QRDBText10"), QStringLiteral("TheTable"), QStringLiteral("Memory Number"),
        {0, 11.5, 20, 5});
    d.AddDataText(QStringLiteral("QRDBText11"), QStringLiteral("TheTable"), QStringLiteral("Name"), {22, 11.5, 60, 5});

    // The pieces take the first child band, which shifts the periods by one: period n stands in
    // ChildBand n + 1, up to period 48 in ChildBand49. The tag holds the period, not the band
    // number.
    Band &pieces = d.AddChild(QStringLiteral("ChildBand1"), 5);
    ChildBand[1] = &pieces;
    pieces.AddLabel(QStringLiteral("QRLabel19"), QStringLiteral("Pieces"), {22, 0, 60, 5});
    Right(pieces.AddDataText(QStringLiteral("QRDBText12"), QStringLiteral("TheTable"), QStringLiteral("Pieces"),
        {90, 0, 25, 5}));
    SetZeroSkipRule(pieces, ZeroSkip, {QStringLiteral("TheTable.Pieces")});

    for (int n = 1; n <= 48; ++n) {
        Band &band = d.AddChild(QStringLiteral("ChildBand%1").arg(n + 1), 5);
        band.tag = n;
        ChildBand[size_t(n + 1)] = &band;
        const QString period = QStringLiteral("TheTable.Time Period ") + Two(n);
        // The design caption, "Time Period 05" for n = 5, remains when there is no time-range row
        // to replace it.
        Prd[size_t(n)]
            = &band.AddLabel(QStringLiteral("Prd%1").arg(n), QStringLiteral("Time Period ") + Two(n), {22, 0, 66, 5});
        Right(band.AddDataText(QStringLiteral("dbCount%1").arg(n), QStringLiteral("TheTable"),
            QStringLiteral("Time Period %1 Count").arg(Two(n)), {90, 0, 25, 5}));
        Right(band.AddDataText(QStringLiteral("dbTotal%1").arg(n), QStringLiteral("TheTable"),
            QStringLiteral("Time Period %1 Total").arg(Two(n)), {117, 0, 40, 5}, Amount));
        // arg() fills every %1 at once, so for n = 5 all three places name "TheTable.Time Period
        // 05". A period with a count of 0 shows an average of 0 and is not divided.
        Right(band.AddExprText(QStringLiteral("exAverage%1").arg(n),
            QStringLiteral("IF(%1 Count <> 0, %1 Total / %1 Count, 0)").arg(period), {159, 0, 30, 5},
            QStringLiteral("###.00")));
        // The midnight test applies to periods 13 to 48 whether Zero Skip is on or off, while
        // periods 1 to 12 are hidden only as zero. It uses m_ranges, so ReportBeforePrint must
        // have filled that for the current run.
        band.beforePrint = [this](Band &b, bool &print) {
            const int n = b.tag;
            const QString field = QStringLiteral("TheTable.Time Period ") + Two(n);
            // A period that starts and ends at midnight is not in use.
            if (n >= 13 && m_ranges[size_t(n)].midnightToMidnight())
                print = false;
            else if (SkipAsZero(
                         ZeroSkip, b.report(), {field + QStringLiteral(" Count"), field + QStringLiteral(" Total")}))
                print = false;
        };
    }
}

bool TQrEcrRptKwa3000PMix::ReportBeforePrint()
{
    kwa::db::Table *ranges = FirstRow(Table(QStringLiteral("tblDesc")));
    for (int n = 1; n <= 48; ++n) {
        // The ranges are stored on each run, with or without a row, so that the handlers do not
        // work with those of an earlier run. The captions are replaced only when there is a row to
        // read.
        m_ranges[size_t(n)] = PeriodRange(ranges, n);
        if (ranges)
            Prd[size_t(n)]->caption = m_ranges[size_t(n)].text;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Product Projection

TQrEcrRptKwa3000PProj::TQrEcrRptKwa3000PProj(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000PProj"));
    SetTitle(QStringLiteral("Product Projection"));
    DeclareTable(QStringLiteral("tblDesc"));
    Band &d = *DetailBand1;
    d.height = 17;
    // Week w starts at First + (w - 1) * Column, which gives 70, 94, 118 and 142, and the average
    // follows at 166. Each cell is one unit narrower than its column to leave a gap. Titles and
    // period bands share both values and so stay in line.
    constexpr double First = 70;
    constexpr double Column = 24;
    d.AddShape(QStringLiteral("shpProduct"), Shape::HorizontalLine, {0, 0.5, d.report().page.usableWidth(), 0});
    AddCaption(d, QStringLiteral("QRLabel13"), QStringLiteral("Memory"), {0, 1, 20, 5});
    AddCaption(d, QStringLiteral("QRLabel14"), QStringLiteral("Number"), {0, 6, 20, 5});
    for (int w = 1; w <= 4; ++w) {
        const double left = First + (w - 1) * Column;
        AddCaption(d, QStringLiteral("lblWeek%1").arg(w), QStringLiteral("Week %1").arg(w), {left, 1, Column - 1, 5}, true);
        AddCaption(d, QStringLiteral("lblCount%1").arg(w), QStringLiteral("Count"), {left, 6, Column - 1, 5}, true);
    }
    lblAvg = &AddCaption(d, QStringLiteral("lblAvg"), QStringLiteral("Avg"), {First + 4 * Column, 6, Column - 1, 5}, true);
    d.AddDataText(QStringLiteral("QRDBText10"), QStringLiteral("TheTable"), QStringLiteral("Memory Number"),
        {0, 11.5, 20, 5});

    // Here band number and period are the same, unlike in the product mix, where the pieces come
    // first.
    for (int n = 1; n <= 48; ++n) {
        Band &band = d.AddChild(QStringLiteral("ChildBand%1").arg(n), 5);
        band.tag = n;
        ChildBand[size_t(n)] = &band;
        Prd[size_t(n)] = &band.AddLabel(QStringLiteral("Prd%1").arg(n), QStringLiteral("Period ") + Two(n), {0, 0, 68, 5});
        // Collects the full names of the four week fields; the average and the zero rule below are
        // both built from this list.
        QStringList weeks;
        for (int w = 1; w <= 4; ++w) {
            // For period 7 and week 2 this gives "Period 07 Week 2": the period is padded, the
            // week is not.
            const QString field = QStringLiteral("Period %1 Week %2").arg(Two(n)).arg(w);
            weeks.append(QStringLiteral("TheTable.") + field);
            Right(band.AddDataText(QStringLiteral("dbWeek%1_%2").arg(n).arg(w), QStringLiteral("TheTable"), field,
                {First + (w - 1) * Column, 0, Column - 1, 5}));
        }
        // The divisor is fixed at 4, so a week without sales counts as zero: 10, 0, 20 and 10 give
        // 40 / 4 = 10.
        Right(band.AddExprText(QStringLiteral("exAverage%1").arg(n),
            QStringLiteral("((%1)+(%2)+(%3)+(%4)) /4").arg(weeks[0], weeks[1], weeks[2], weeks[3]),
            {First + 4 * Column, 0, Column - 1, 5}));
        // The band is dropped only when all four weeks are zero; one week with a count keeps it.
        SetZeroSkipRule(band, ZeroSkip, weeks);
    }
}

bool TQrEcrRptKwa3000PProj::ReportBeforePrint()
{
    // The captions are the same for every product, so they are set once here and not in a print
    // handler. Without a row the labels keep "Period 01" and so on.
    if (kwa::db::Table *ranges = FirstRow(Table(QStringLiteral("tblDesc"))))
        for (int n = 1; n <= 48; ++n)
            Prd[size_t(n)]->caption = PeriodRange(ranges, n).text;
    return true;
}

// ---------------------------------------------------------------------------
// Sales And Labor

namespace {

// The three lines of a period, and of the sums: {V} stands for a value
// ("TheTable.Total" on a line, "SUM(TheTable.Total)" in the summary).
struct SalesLaborText
{
    // Joined to a prefix to name the element, and also compared to find the labour hours line, so
    // a rename has to be made in both places.
    const char *name;
    const char *expression;
    const char *mask;
    // The left edge is measured in the band, while top is counted from the start of the block,
    // which the caller chooses.
    double left;
    double top;
};
// With 1000 in sales, 50 customers, a labour cost of 200 and 40 labour hours, the lines show 20
// per customer, a labour share of 20, labour per customer of 0.2 * 20 = 4 and sales per hour of
// 25. Each divisor is tested first. Labour per customer is 0 without sales, and without customers
// its second factor is 1, which leaves the bare ratio of cost to sales.
const SalesLaborText SalesLaborLines[] = {
    {"Customers", "{Customers}", "", 47, 0},
    {"Total", "{Total}", "$###,###,###.00", 106, 0},
    {"PerCustomer", "IF({Customers} <> 0,{Total} / {Customers},0)", "$###,###,###.00", 148, 0},
    {"LaborHours", "{Labor Hours}", "#,###,###.000", 47, 5},
    {"LaborCost", "{Labor Cost}", "$###,###,###.00", 106, 5},
    {"LaborShare", "IF({Total} <> 0,({Labor Cost} / {Total}) * 100,0)", "####.0%", 148, 5},
    {"LaborPerCustomer", "IF({Total} <> 0,({Labor Cost} / {Total}) * IF({Customers} <> 0,{Total} / {Customers},1),0)",
        "#,###,###.00", 47, 10},
    {"SalesPerHour", "IF({Labor Hours} <> 0,{Total} / {Labor Hours},0)", "$###,###,###.00", 148, 10},
};

// Writes the same block of lines for a single period or for the sums, so the formulas exist only
// once. With sums set the ratios are taken between sums and are not summed themselves.
void AddSalesLaborLines(Band &band, const QString &prefix, bool sums, double top)
{
    for (const SalesLaborText &t : SalesLaborLines) {
        QString expression = QLatin1String(t.expression);
        for (const char *field : {"Customers", "Total", "Labor Hours", "Labor Cost"}) {
            const QString value = QStringLiteral("TheTable.") + QLatin1String(field);
            // The braces belong to the search text, so only whole placeholders are replaced.
            // {Total} becomes TheTable.Total on a line and SUM(TheTable.Total) in the summary, in
            // each place where it occurs.
            expression.replace(QLatin1Char('{') + QLatin1String(field) + QLatin1Char('}'),
                sums ? QStringLiteral("SUM(%1)").arg(value) : value);
        }
        QString mask = QLatin1String(t.mask);
        // The hours of the sums show two decimals.
        if (sums && QLatin1String(t.name) == QLatin1String("LaborHours"))
            mask = EcrRptMasks::Quantity;
        // The prefix keeps the element names of the two blocks apart, as in exTotal and
        // exSumTotal.
        Right(band.AddExprText(prefix + QLatin1String(t.name), expression, {t.left, top + t.top, 38, 5}, mask));
    }
    AddCaption(band, prefix + QStringLiteral("LaborHoursCaption"), QStringLiteral("Labor Hours"), {0, top + 5, 45, 5});
    AddCaption(band, prefix + QStringLiteral("LaborCustCaption"), QStringLiteral("Labor/CUST"), {0, top + 10, 45, 5});
}

} // namespace

TQrEcrRptKwa3000SlsLbr::TQrEcrRptKwa3000SlsLbr(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000SlsLbr"));
    SetTitle(QStringLiteral("Sales And Labor"));
    DeclareTable(QStringLiteral("tblDesc"));
    Band &h = *ColumnHeaderBand1;
    h.height = 6.5;
    const struct
    {
        const char *caption;
        double left;
        double width;
        bool right;
    } titles[] = {{"Time Period", 0, 45, false}, {"Customers", 47, 38, true}, {"Count", 86, 19, true},
        {"Total", 106, 38, true}, {"Average", 148, 38, true}};
    // The five titles take QRLabel13 to QRLabel17, and the summary caption goes on with QRLabel18.
    // One more title would run into that name.
    int n = 13;
    for (const auto &t : titles)
        AddCaption(h, QStringLiteral("QRLabel%1").arg(n++), QLatin1String(t.caption), {t.left, 0.5, t.width, 5}, t.right);

    Band &d = *DetailBand1;
    // The third line of the block starts at 10 and is 5 high, so it ends at 15. The summary starts
    // its block at 1, below the rule, and is one unit higher to match.
    d.height = 16;
    lblName = &d.AddLabel(QStringLiteral("lblName"), QString(), {0, 0, 45, 5});
    AddSalesLaborLines(d, QStringLiteral("ex"), false, 0);

    SummaryBand1 = &Report().AddBand(BandType::Summary, QStringLiteral("SummaryBand1"), 17);
    AddTotalsRule(*SummaryBand1);
    AddCaption(*SummaryBand1, QStringLiteral("QRLabel18"), QStringLiteral("Totals"), {0, 1, 45, 5});
    AddSalesLaborLines(*SummaryBand1, QStringLiteral("exSum"), true, 1);

    // A period is skipped only when all four values are zero, so labour hours without any sales
    // still show. The early return leaves the old caption in place, which does no harm on a band
    // that is not printed.
    d.beforePrint = [this](Band &band, bool &print) {
        const kwa::report::Report &r = band.report();
        if (SkipAsZero(ZeroSkip, r,
                {QStringLiteral("TheTable.Total"), QStringLiteral("TheTable.Customers"),
                    QStringLiteral("TheTable.Labor Hours"), QStringLiteral("TheTable.Labor Cost")})) {
            print = false;
            return;
        }
        lblName->caption
            = PeriodCaption(Table(QStringLiteral("tblDesc")), r.fieldValue(QStringLiteral("TheTable.Memory Number")));
    };
}

bool TQrEcrRptKwa3000SlsLbr::ReportBeforePrint()
{
    // Puts the time-range table on the row from which the detail handler takes the period
    // captions.
    FirstRow(Table(QStringLiteral("tblDesc")));
    return true;
}
