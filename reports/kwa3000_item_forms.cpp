/*
 * Lays out and drives the item reports: PLU sales, the same by subgroup, major and sub groups,
 * major groups with commissions, special item stock and inventory. The constructors place columns
 * and labels on the bands and install handlers that run as each band is about to print. Detail
 * handlers read the current row, apply zero skip and, where a form needs them, add to running sums
 * kept in the form; footer and summary handlers then use those sums. ReportBeforePrint has to run
 * before the first row, because it clears the sums and prepares whatever the handlers rely on.
 * Money is added up in whole cents so that binary fractions do not build up.
 */
#include "reports/kwa3000_item_forms.h"

#include "core/settings_file.h"
#include "platform/db/table.h"
#include "platform/ini/ini_file.h"
#include "platform/report/band_rules.h"
#include "platform/report/mask_format.h"
#include "reports/form_columns.h"

#include <cmath>

using namespace kwa::report;

namespace {

const QString Amount = EcrRptMasks::Amount;
// The average of a line, and of the report's sums.
const QString LineAverage = QStringLiteral("IF(TheTable.Count <> 0, TheTable.Total / TheTable.Count, 0)");
// Divides the sums instead of averaging the line averages. One item sold for 10 and nine sold for
// 18 give 28 / 10 = 2.8, where the mean of the line averages 10 and 2 would be 6.
const QString SumsAverage = QStringLiteral("IF(SUM(TheTable.Count) <> 0,SUM(TheTable.Total)/SUM(TheTable.Count) ,0 )");

// Takes the bare field name and adds the table prefix itself. The lists handed to SkipAsZero need
// the prefix written out.
double Value(const Report &report, const QString &field)
{
    return ToNumber(report.fieldValue(QStringLiteral("TheTable.") + field));
}

// A count or quantity of a row, whole.
qint64 Whole(const Report &report, const QString &field)
{
    // Halves go away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    return std::llround(Value(report, field));
}

// Columns of the item lines: the PLU layout, with or without the share on
// the lines.
QList<TFormColumn> PluColumns(bool share)
{
    // Each column starts 1 unit after the end of the one before it (0 + 20, then 21), up to 195.9.
    // The sums and footer labels of the forms repeat these positions by hand, so a moved column
    // has to be moved there as well. Percentage must stay at index 6, since both this function and
    // the PLU form address it by that number.
    QList<TFormColumn> columns {{QStringLiteral("PLU #"), QStringLiteral("QRDBText10"), TFormColumn::Field,
                                    QStringLiteral("PLUCode"), {}, 0, 20, false},
        {QStringLiteral("Seq. #"), QStringLiteral("QRDBText11"), TFormColumn::Field, QStringLiteral("Memory Number"), {},
            21, 12, false},
        {QStringLiteral("Descriptor"), QStringLiteral("QRDBText12"), TFormColumn::Field, QStringLiteral("Name"), {}, 34,
            28, false},
        {QStringLiteral("Count"), QStringLiteral("QRDBText13"), TFormColumn::Field, QStringLiteral("Count"), {}, 63, 15,
            true},
        {QStringLiteral("Amount"), QStringLiteral("QRDBText14"), TFormColumn::Field, QStringLiteral("Total"), Amount, 79,
            25, true},
        {QStringLiteral("Average"), QStringLiteral("QRExpr1"), TFormColumn::Expression, LineAverage, Amount, 105, 22,
            true},
        {QStringLiteral("Percentage"), QStringLiteral("lblPrcnt"), TFormColumn::Text, {}, {}, 128, 18, true},
        {QStringLiteral("Promo"), QStringLiteral("QRDBText15"), TFormColumn::Field, QStringLiteral("Promotion"), {}, 147,
            14, true},
        {QStringLiteral("Waste"), QStringLiteral("QRDBText16"), TFormColumn::Field, QStringLiteral("Waste"), {}, 162, 14,
            true},
        {QStringLiteral("Weight"), QStringLiteral("QRDBText17"), TFormColumn::Field, QStringLiteral("Weight"), {}, 177,
            18.9, true}};
    // Without the share the column keeps its title over an empty place.
    columns[6].titleOnly = !share;
    return columns;
}

// The summary line of the item forms: the sums under their columns.
void AddSums(Band &summary, const QList<TFormColumn> &sums)
{
    AddCaption(summary, QStringLiteral("lblTotals"), QStringLiteral("Totals"), {0, 1, 30, 5});
    // No header band is passed because the sums stand under columns that already have their
    // titles; Sum leaves the title empty to match.
    AddColumns(nullptr, summary, sums, 1);
    AddTotalsRule(summary);
}

// The left edge and width should be those of the detail column being summed, otherwise the sum
// does not line up with it.
TFormColumn Sum(const char *name, const QString &expression, const QString &mask, double left, double width)
{
    return {QString(), QLatin1String(name), TFormColumn::Expression, expression, mask, left, width, true};
}

} // namespace

// ---------------------------------------------------------------------------
// PLU

TQrEcrRptKwa3000Plu::TQrEcrRptKwa3000Plu(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000Plu"));
    SetTitle(QStringLiteral("PLU"));
    const QList<Element *> texts = AddColumns(ColumnHeaderBand1, *DetailBand1, PluColumns(true));
    // Percentage is the one column of kind Text, whose caption is set from code for each row. The
    // cast to Label relies on index 6 being that column.
    lblPrcnt = static_cast<Label *>(texts[6]);
    SummaryBand1 = &Report().AddBand(BandType::Summary, QStringLiteral("SummaryBand1"), 7);
    // There is no entry between 105 and 147: the shares get no sum. The sums are expressions over
    // the table and do not depend on the members kept by the handlers below.
    AddSums(*SummaryBand1,
        {Sum("QRExpr2", QStringLiteral("SUM(TheTable.Count)"), {}, 63, 15),
            Sum("QRExpr3", QStringLiteral("SUM(TheTable.Total)"), Amount, 79, 25),
            Sum("QRExpr4", SumsAverage, Amount, 105, 22),
            Sum("QRExpr5", QStringLiteral("SUM(TheTable.Promotion)"), {}, 147, 14),
            Sum("QRExpr6", QStringLiteral("SUM(TheTable.Waste)"), {}, 162, 14),
            Sum("QRExpr7", QStringLiteral("SUM(TheTable.Weight)"), {}, 177, 18.9)});

    // Runs for each detail row before it prints. The row joins the running sums before the skip
    // test, so leaving a row off the paper does not take it out of them.
    DetailBand1->beforePrint = [this](Band &band, bool &print) {
        const kwa::report::Report &r = band.report();
        const qint64 total = Cents(Value(r, QStringLiteral("Total")));
        m_count += Whole(r, QStringLiteral("Count"));
        m_total += total;
        if (SkipAsZero(ZeroSkip, r,
                {QStringLiteral("TheTable.Count"), QStringLiteral("TheTable.Waste"), QStringLiteral("TheTable.Total")}))
            print = false;
        // Needs the grand total that ReportBeforePrint worked out ahead of the rows; with a grand
        // total of 0, every share would read "0%".
        lblPrcnt->caption = Percentage(total, m_grandTotal);
    };
    // The band prints only if both the count and the amount differ from zero. Amounts of 5.00 and
    // -5.00 cancel out to 0 cents, and then there is no totals line.
    SummaryBand1->beforePrint = [this](Band &, bool &print) { print = m_count != 0 && m_total != 0; };
}

// Works in hundredths of a percent: 1 of 8 cents gives 10000 / 8 = 1250, so 12 and 50, printed as
// "12.5%". Likewise 1 of 3 gives 3333 and "33.33%". The product is formed in 128 bits, so
// multiplying by 10000 cannot overflow.
QString TQrEcrRptKwa3000Plu::Percentage(qint64 totalCents, qint64 grandTotalCents)
{
    // A zero or negative line has no share, in keeping with a grand total that is built from
    // positive amounts. This test also rules out the division by zero.
    if (totalCents <= 0 || grandTotalCents <= 0)
        return QStringLiteral("0%");
    // Cut after the second decimal, in whole numbers: a binary fraction would
    // either cut 29% to 28.99% or, with an allowance, round 4.99999...% up.
    const __int128 hundredths = __int128(totalCents) * 10000 / grandTotalCents;
    if (hundredths < 1)
        return QStringLiteral("0%");
    const qint64 whole = qint64(hundredths / 100);
    const int fraction = int(hundredths % 100);
    QString text = QString::number(whole);
    // Padding keeps the zero in front, so a fraction of 5 becomes ".05" and not ".5". At most one
    // trailing zero needs to go, because a fraction other than 0 cannot consist of two zeros.
    if (fraction != 0) {
        text += QLatin1Char('.') + QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
        if (text.endsWith(QLatin1Char('0')))
            text.chop(1);
    }
    return text + QLatin1Char('%');
}

bool TQrEcrRptKwa3000Plu::ReportBeforePrint()
{
    m_count = 0;
    m_total = 0;
    m_grandTotal = 0;
    // The grand total of the positive amounts, for the shares.
    if (kwa::db::Table *table = TheTable(); table && table->isOpen()) {
        // Walks the whole table once before printing and leaves it at its end, so the report has
        // to go back to the first row for the details. An empty table ends the loop at once and
        // the grand total stays 0.
        for (bool more = table->first(); more; more = table->next()) {
            const qint64 total = Cents(table->fieldByName(QStringLiteral("Total")).asFloat());
            // Negative lines stay out so that the shares add up to about 100%. With 60, 60 and -20
            // the net total of 100 would give 60% twice; the base of 120 gives 50% twice.
            if (total >= 0)
                m_grandTotal += total;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// PLU By Subgroup

TQrEcrRptKwa3000PluBySubGroup::TQrEcrRptKwa3000PluBySubGroup(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000PluBySubGroup"));
    SetTitle(QStringLiteral("PLU By Subgroup"));
    // Holds the subgroup names; the group header's handler looks them up there.
    DeclareTable(QStringLiteral("GroupTbl"));
    // Without the share, the Percentage column keeps its heading but prints nothing on the lines,
    // so the other columns stay where the PLU form has them.
    AddColumns(ColumnHeaderBand1, *DetailBand1, PluColumns(false));

    QRGroup1 = &Report().AddGroup(QStringLiteral("QRGroup1"), QStringLiteral("TheTable.Group Number"), 7);
    AddCaption(*QRGroup1, QStringLiteral("QRLabel13"), QStringLiteral("Subgroup:"), {0, 1, 22, 5});
    lblGroupName = &QRGroup1->AddLabel(QStringLiteral("lblGroupName"), QString(), {23, 1, 60, 5});
    lblGroupName->font = BoldFont();

    qrGroupFooter = &Report().AddGroupFooter(*QRGroup1, QStringLiteral("qrGroupFooter"), 7);
    AddCaption(*qrGroupFooter, QStringLiteral("QRLabel14"), QStringLiteral("Group Total:"), {0, 1, 30, 5});
    // The footer shows values computed in code, so it uses plain labels whose captions are filled
    // in shortly before printing. Positions repeat the detail columns, and the footer band must
    // already exist when this is called.
    auto footerLabel = [this](const char *name, double left, double width) {
        Label &label = qrGroupFooter->AddLabel(QLatin1String(name), QString(), {left, 1, width, 5});
        label.alignment = Qt::AlignRight | Qt::AlignTop;
        return &label;
    };
    qlblSubQty = footerLabel("qlblSubQty", 63, 15);
    qlblSubAmt = footerLabel("qlblSubAmt", 79, 25);
    lblGroupAverage = footerLabel("lblGroupAverage", 105, 22);
    lblGroupPromo = footerLabel("lblGroupPromo", 147, 14);
    lblGroupWaste = footerLabel("lblGroupWaste", 162, 14);
    lblGroupWeight = footerLabel("lblGroupWeight", 177, 18.9);

    SummaryBand1 = &Report().AddBand(BandType::Summary, QStringLiteral("SummaryBand1"), 7);
    // One entry fewer than in the PLU form: the weight is totalled per group in the footer but not
    // for the whole report.
    AddSums(*SummaryBand1,
        {Sum("QRExpr2", QStringLiteral("SUM(TheTable.Count)"), {}, 63, 15),
            Sum("QRExpr3", QStringLiteral("SUM(TheTable.Total)"), Amount, 79, 25),
            Sum("QRExpr4", SumsAverage, Amount, 105, 22),
            Sum("QRExpr5", QStringLiteral("SUM(TheTable.Promotion)"), {}, 147, 14),
            Sum("QRExpr6", QStringLiteral("SUM(TheTable.Waste)"), {}, 162, 14)});

    // The group field is cut to a whole number to serve as the key into GroupTbl. The number is
    // also handed over as text along with the lookup.
    QRGroup1->beforePrint = [this](Band &band, bool &) {
        const auto group = qint64(ToNumber(band.report().fieldValue(QStringLiteral("TheTable.Group Number"))));
        lblGroupName->caption = CaptionByKey(Table(QStringLiteral("GroupTbl")), QStringLiteral("Number"), group,
            QStringLiteral("Descriptor"), QString::number(group));
    };
    DetailBand1->beforePrint = [this](Band &band, bool &print) {
        const kwa::report::Report &r = band.report();
        // Here the skip test comes before the sums, unlike in the PLU form, and the early return
        // keeps a skipped row out of both the group's and the report's totals.
        if (SkipAsZero(ZeroSkip, r,
                {QStringLiteral("TheTable.Count"), QStringLiteral("TheTable.Waste"), QStringLiteral("TheTable.Total")})) {
            print = false;
            return;
        }
        // Count and amount go into two sets of sums: the group's, which start again after each
        // footer, and the report's, which only decide whether the summary prints.
        const qint64 count = Whole(r, QStringLiteral("Count"));
        const qint64 total = Cents(Value(r, QStringLiteral("Total")));
        m_group.count += count;
        m_group.total += total;
        m_group.promo += Whole(r, QStringLiteral("Promotion"));
        m_group.waste += Whole(r, QStringLiteral("Waste"));
        m_group.weight += Whole(r, QStringLiteral("Weight"));
        m_count += count;
        m_total += total;
    };
    // Shows what the detail rows have gathered since the previous footer. It must run exactly once
    // per group, after the group's last row and before the next group's first.
    qrGroupFooter->beforePrint = [this](Band &, bool &) {
        qlblSubQty->caption = QString::number(m_group.count);
        qlblSubAmt->caption = Fixed2(double(m_group.total) / 100);
        lblGroupPromo->caption = QString::number(m_group.promo);
        lblGroupWaste->caption = QString::number(m_group.waste);
        lblGroupWeight->caption = QString::number(m_group.weight);
        // Computed from the group's sums, so lines with larger counts weigh more than they would
        // in a mean of the line averages.
        lblGroupAverage->caption = Fixed2(Average(double(m_group.total) / 100, double(m_group.count)));
        // Clears the sums for the next group. Without this, each footer would also contain all the
        // groups before it.
        m_group = Values();
    };
    SummaryBand1->beforePrint = [this](Band &, bool &print) { print = m_count != 0 && m_total != 0; };
}

bool TQrEcrRptKwa3000PluBySubGroup::ReportBeforePrint()
{
    m_count = 0;
    m_total = 0;
    // Clears the group as well, so a run that stopped before its last footer leaves nothing behind
    // for the next one.
    m_group = Values();
    return true;
}

// ---------------------------------------------------------------------------
// Major Group and Sub Group

TQrEcrRptKwa3000MjrGrp::TQrEcrRptKwa3000MjrGrp(tEcrRpt &owner, QObject *parent)
    : TQrEcrRptKwa3000MjrGrp(owner, QStringLiteral("Group Number"), false, parent)
{
    // The shared constructor below has already built the bands when this body runs; only the name
    // and title remain to be set.
    setObjectName(QStringLiteral("QrEcrRptKwa3000MjrGrp"));
    SetTitle(QStringLiteral("Major Group"));
}

// Builds the layout shared by Major Group and Sub Group, which differ in the heading of the number
// column and in whether the weight is summed. Object name and title are left to the constructors
// that call it.
TQrEcrRptKwa3000MjrGrp::TQrEcrRptKwa3000MjrGrp(
    tEcrRpt &owner, const QString &numberTitle, bool weightSum, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    AddColumns(ColumnHeaderBand1, *DetailBand1,
        {{numberTitle, QStringLiteral("QRDBText10"), TFormColumn::Field, QStringLiteral("Memory Number"), {}, 0, 25,
             false},
            {QStringLiteral("Descriptor"), QStringLiteral("QRDBText11"), TFormColumn::Field, QStringLiteral("Name"), {},
                27, 40, false},
            {QStringLiteral("Count"), QStringLiteral("QRDBText12"), TFormColumn::Field, QStringLiteral("Count"), {}, 68,
                22, true},
            {QStringLiteral("Amount"), QStringLiteral("QRDBText13"), TFormColumn::Field, QStringLiteral("Total"), Amount,
                92, 32, true},
            {QStringLiteral("Average"), QStringLiteral("QRExpr1"), TFormColumn::Expression, LineAverage, Amount, 126, 32,
                true},
            {QStringLiteral("Weight"), QStringLiteral("QRDBText14"), TFormColumn::Field, QStringLiteral("Weight"), {},
                160, 35.9, true}});
    SummaryBand1 = &Report().AddBand(BandType::Summary, QStringLiteral("SummaryBand1"), 7);
    QList<TFormColumn> sums {Sum("QRExpr2", QStringLiteral("SUM(TheTable.Count)"), {}, 68, 22),
        Sum("QRExpr3", QStringLiteral("SUM(TheTable.Total)"), Amount, 92, 32),
        Sum("QRExpr4", SumsAverage, Amount, 126, 32)};
    // Both forms print the weight on their lines; only Sub Group asks for its sum. The position
    // repeats that of the Weight column.
    if (weightSum)
        sums.append(Sum("QRExpr5", QStringLiteral("SUM(TheTable.Weight)"), {}, 160, 35.9));
    AddSums(*SummaryBand1, sums);

    DetailBand1->beforePrint = [this](Band &band, bool &print) {
        const kwa::report::Report &r = band.report();
        m_count += Whole(r, QStringLiteral("Count"));
        m_total += Cents(Value(r, QStringLiteral("Total")));
        // Weight is printed on the line but is not among the fields tested here. As in the PLU
        // form, the row has already been added to the sums when the test is made.
        if (SkipAsZero(ZeroSkip, r, {QStringLiteral("TheTable.Count"), QStringLiteral("TheTable.Total")}))
            print = false;
    };
    SummaryBand1->beforePrint = [this](Band &, bool &print) { print = m_count != 0 && m_total != 0; };
}

bool TQrEcrRptKwa3000MjrGrp::ReportBeforePrint()
{
    // Also serves Sub Group, which keeps its sums in the same members.
    m_count = 0;
    m_total = 0;
    return true;
}

// Differs from Major Group only in the arguments given here and in its name and title; the
// handlers installed by the base constructor do the rest.
TQrEcrRptKwa3000SubGrp::TQrEcrRptKwa3000SubGrp(tEcrRpt &owner, QObject *parent)
    : TQrEcrRptKwa3000MjrGrp(owner, QStringLiteral("Number"), true, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000SubGrp"));
    SetTitle(QStringLiteral("Sub Group"));
}

// ---------------------------------------------------------------------------
// Major Group with commissions

TQrEcrRptKwa3000MjrGrp2::TQrEcrRptKwa3000MjrGrp2(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000MjrGrp2"));
    SetTitle(QStringLiteral("Major Group"));
    Band &d = *DetailBand1;
    // Has to hold two text lines: the second starts at 5.5 and is 5 high, so it ends at 10.5.
    d.height = 12;
    // Two lines: caption and value pairs in three columns.
    auto pair = [&d](const char *captionName, const char *caption, double left, double top) {
        AddCaption(d, QLatin1String(captionName), QLatin1String(caption), {left, top, 25, 5});
    };
    // The columns start at 0, 65 and 130. A caption is 25 wide and its value begins 26 to the
    // right of it, which leaves a gap of 1.
    pair("QRLabel13", "Group ", 0, 0);
    d.AddDataText(QStringLiteral("QRDBText10"), QStringLiteral("TheTable"), QStringLiteral("Memory Number"), {26, 0, 35, 5});
    pair("QRLabel14", "Count", 65, 0);
    d.AddDataText(QStringLiteral("QRDBText11"), QStringLiteral("TheTable"), QStringLiteral("Count"), {91, 0, 35, 5})
        .alignment
        = Qt::AlignRight | Qt::AlignTop;
    pair("QRLabel15", "Percent", 130, 0);
    d.AddDataText(QStringLiteral("QRDBText12"), QStringLiteral("TheTable"), QStringLiteral("Percent"), {156, 0, 39.9, 5},
         QStringLiteral("0.00%"))
        .alignment
        = Qt::AlignRight | Qt::AlignTop;
    pair("QRLabel16", "Descriptor", 0, 5.5);
    d.AddDataText(QStringLiteral("QRDBText13"), QStringLiteral("TheTable"), QStringLiteral("Name"), {26, 5.5, 38, 5});
    pair("QRLabel17", "Amount", 65, 5.5);
    d.AddDataText(QStringLiteral("QRDBText14"), QStringLiteral("TheTable"), QStringLiteral("Total"), {91, 5.5, 35, 5},
         Amount)
        .alignment
        = Qt::AlignRight | Qt::AlignTop;
    pair("QRLabel18", "Commission", 130, 5.5);
    // A label and not a data field, because the commission is not read from the table but worked
    // out for each row in the handler below.
    lblCommission = &d.AddLabel(QStringLiteral("lblCommission"), QString(), {156, 5.5, 39.9, 5});
    lblCommission->alignment = Qt::AlignRight | Qt::AlignTop;

    // Three text lines at 1, 6.5 and 12, the last of which ends at 17, within the height of 18.
    SummaryBand1 = &Report().AddBand(BandType::Summary, QStringLiteral("SummaryBand1"), 18);
    Band &s = *SummaryBand1;
    AddTotalsRule(s);
    AddCaption(s, QStringLiteral("QRLabel19"), QStringLiteral("Totals"), {0, 1, 25, 5});
    // Adds a caption with an empty value label 26 to its right and returns the label, so that the
    // summary handler can fill it in once the sums are known.
    auto value = [&s](const char *captionName, const char *caption, const char *name, double left, double top) {
        AddCaption(s, QLatin1String(captionName), QLatin1String(caption), {left, top, 25, 5});
        Label &label = s.AddLabel(QLatin1String(name), QString(), {left + 26, top, 35, 5});
        label.alignment = Qt::AlignRight | Qt::AlignTop;
        return &label;
    };
    AddCaption(s, QStringLiteral("QRLabel20"), QStringLiteral("Count"), {65, 1, 25, 5});
    s.AddExprText(QStringLiteral("QRExpr1"), QStringLiteral("SUM(TheTable.Count)"), {91, 1, 35, 5}).alignment
        = Qt::AlignRight | Qt::AlignTop;
    AddCaption(s, QStringLiteral("QRLabel21"), QStringLiteral("Amount"), {65, 6.5, 25, 5});
    s.AddExprText(QStringLiteral("QRExpr2"), QStringLiteral("SUM(TheTable.Total)"), {91, 6.5, 35, 5}, Amount).alignment
        = Qt::AlignRight | Qt::AlignTop;
    lblTotCommission = value("QRLabel22", "Commission", "lblTotCommission", 130, 1);
    lblTax = value("QRLabel23", "Tax %", "lblTax", 0, 6.5);
    lblTaxAmount = value("QRLabel24", "Tax Amount", "lblTaxAmount", 130, 6.5);
    lblTotal = value("QRLabel25", "Total", "lblTotal", 130, 12);

    DetailBand1->beforePrint = [this](Band &band, bool &print) {
        const kwa::report::Report &r = band.report();
        const double total = Value(r, QStringLiteral("Total"));
        // Uses the row's own percentage. The result is already rounded to whole cents, so the
        // figure printed on the row is the same one that goes into the sum.
        const double commission = Commission(total, Value(r, QStringLiteral("Percent")));
        lblCommission->caption = FormatCurrency(commission);
        m_count += Whole(r, QStringLiteral("Count"));
        m_total += Cents(total);
        // Adding rounded commissions makes the total match the printed rows: two rows of 1.01 give
        // 2.02, even if the exact products would add up to a cent less.
        m_commission += Cents(commission);
        if (SkipAsZero(ZeroSkip, r, {QStringLiteral("TheTable.Count"), QStringLiteral("TheTable.Total")}))
            print = false;
    };
    // The labels are filled whether or not the band prints, which does no harm since they are set
    // again in the next run.
    SummaryBand1->beforePrint = [this](Band &, bool &print) {
        print = m_count != 0 && m_total != 0;
        const double commissions = double(m_commission) / 100;
        // The tax is taken on the commissions, not on the sales, and reuses the same percentage
        // rounding. Commissions of 200.00 at a rate of 19 give a tax of 38.00 and a total of
        // 238.00.
        const double tax = Commission(commissions, m_taxPercent);
        lblTotCommission->caption = FormatCurrency(commissions);
        // Up to 15 significant digits without trailing zeros, so a rate of 7.5 shows as "7.5" and
        // 19 as "19".
        lblTax->caption = QString::number(m_taxPercent, 'g', 15);
        lblTaxAmount->caption = FormatCurrency(tax);
        // Adds the two amounts as cents before converting back, so the total is exactly the sum of
        // the two figures shown above it.
        lblTotal->caption = FormatCurrency(double(m_commission + Cents(tax)) / 100);
    };
}

double TQrEcrRptKwa3000MjrGrp2::Commission(double amount, double percent)
{
    // The rounding mode of the run is to the nearest, halves to even.
    return std::nearbyint((amount + 0.001) * percent / 100 * 100) / 100;
}

bool TQrEcrRptKwa3000MjrGrp2::ReportBeforePrint()
{
    // Read anew at each run, so a changed rate applies from the next printout without rebuilding
    // the form. The default passed is 0, which makes the tax 0 and the total equal to the
    // commissions.
    m_taxPercent = OpenSettingsFile(QStringLiteral("Quorvel"))->readFloat(QStringLiteral("Tax"), 0);
    m_count = 0;
    m_total = 0;
    m_commission = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Special Item Stock

TQrEcrRptKwa3000SplItmStk::TQrEcrRptKwa3000SplItmStk(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000SplItmStk"));
    SetTitle(QStringLiteral("Special Item Stock"));
    AddColumns(ColumnHeaderBand1, *DetailBand1,
        {{QStringLiteral("Memory #"), QStringLiteral("QRDBText10"), TFormColumn::Field, QStringLiteral("Memory Number"),
             {}, 0, 25, false},
            {QStringLiteral("PLU #"), QStringLiteral("QRDBText11"), TFormColumn::Field, QStringLiteral("PLU Number"), {},
                27, 35, false},
            {QStringLiteral("Descriptor"), QStringLiteral("QRDBText12"), TFormColumn::Field,
                QStringLiteral("Descriptor"), {}, 64, 50, false},
            {QStringLiteral("Stock"), QStringLiteral("QRDBText13"), TFormColumn::Field, QStringLiteral("Stock"), {}, 116,
                30, true}});
    // The form has no sums and no summary, so the shared rule takes the place of a handler of its
    // own. Stock is the only field tested; the numbers and the descriptor do not matter.
    SetZeroSkipRule(*DetailBand1, ZeroSkip, {QStringLiteral("TheTable.Stock")});
}

// ---------------------------------------------------------------------------
// Inventory

namespace {

// These texts serve both as column captions and as field names of the table, so rewording a
// caption here would break the reading of its field.
const char *const Quantities[7] = {"Actual", "Begin", "Receipt", "Total", "Trans In", "Trans Out", "Waste"};
// Parallel to the array above and used only to form label names, such as "lblRecCase" for Receipt
// at index 2. Both arrays must keep the same order.
const char *const QuantityNames[7] = {"Actual", "Begin", "Rec", "Tot", "In", "Out", "Waste"};

} // namespace

TQrEcrRptKwa3000Invt::TQrEcrRptKwa3000Invt(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000Invt"));
    SetTitle(QStringLiteral("Inventory"));
    Band &d = *DetailBand1;
    constexpr double Line = 5;
    // Five text lines of 5 plus 2 for the rule between items, which is drawn at 26.
    d.height = 5 * Line + 2;
    // The captions and fields at the left, the seven quantity columns at the
    // right.
    const struct
    {
        const char *caption;
        const char *field;
    } lines[5] = {{"Number", "Memory Number"}, {"Descriptor", "Descriptor"}, {"FCTR", "FCTR"},
        {"Recipe Unit", "Recipe Unit"}, {"Inv Unit", "Unit Desc"}};
    // The element names count up with the lines: captions QRLabel13 to QRLabel17, fields
    // QRDBText10 to QRDBText14. The quantity captions below continue at QRLabel18.
    for (int i = 0; i < 5; ++i) {
        AddCaption(d, QStringLiteral("QRLabel%1").arg(13 + i), QLatin1String(lines[i].caption), {0, i * Line, 24, Line});
        d.AddDataText(QStringLiteral("QRDBText%1").arg(10 + i), QStringLiteral("TheTable"),
            QLatin1String(lines[i].field), {25, i * Line, 30, Line});
    }
    constexpr double First = 57;
    // Shares the width to the right of the captions equally among the seven quantities. With a
    // usable width of 197 that is (197 - 57) / 7 = 20, so columns start at 57, 77 and so on up to
    // 177, each 1 narrower than its step to leave a gap.
    const double column = (d.report().page.usableWidth() - First) / 7;
    for (int q = 0; q < 7; ++q) {
        const double left = First + q * column;
        AddCaption(d, QStringLiteral("QRLabel%1").arg(18 + q), QLatin1String(Quantities[q]), {left, 0, column - 1, Line},
            true);
        // Under each heading the second line holds the whole cases and the third the remaining
        // single units; both are filled in per row.
        CaseLabels[q] = &d.AddLabel(QStringLiteral("lbl%1Case").arg(QLatin1String(QuantityNames[q])), QString(),
            {left, Line, column - 1, Line});
        SingleLabels[q] = &d.AddLabel(QStringLiteral("lbl%1Sngl").arg(QLatin1String(QuantityNames[q])), QString(),
            {left, 2 * Line, column - 1, Line});
        CaseLabels[q]->alignment = SingleLabels[q]->alignment = Qt::AlignRight | Qt::AlignTop;
    }
    d.AddShape(QStringLiteral("shpItem"), Shape::HorizontalLine, {0, 5 * Line + 1, d.report().page.usableWidth(), 0});

    // The qualified names are built once here and copied into the handler, which runs long after
    // this local list is gone.
    QStringList quantityFields;
    for (const char *q : Quantities)
        quantityFields.append(QStringLiteral("TheTable.") + QLatin1String(q));
    d.beforePrint = [this, quantityFields](Band &band, bool &print) {
        const kwa::report::Report &r = band.report();
        // Returning early leaves the labels with the previous row's values, which is harmless
        // because the band is not printed and the next printed row sets them all.
        if (SkipAsZero(ZeroSkip, r, quantityFields)) {
            print = false;
            return;
        }
        // Units per case, cut to a whole number. Anything below 1 becomes 0, and then both lines
        // show zero, because dividing by it would be undefined.
        const auto factor = qint64(Value(r, QStringLiteral("FCTR")));
        // Splits each quantity into cases and singles. With a factor of 12, a quantity of 30 gives
        // 2 and 6, and -30 gives -2 and -6, so cases times factor plus singles always returns the
        // whole quantity.
        for (int q = 0; q < 7; ++q) {
            const auto quantity = qint64(Value(r, QLatin1String(Quantities[q])));
            // Division truncates toward zero; the remainder keeps the sign.
            CaseLabels[q]->caption = Fixed2(factor != 0 ? double(quantity / factor) : 0.0);
            SingleLabels[q]->caption = Fixed2(factor != 0 ? double(quantity % factor) : 0.0);
        }
    };
}
