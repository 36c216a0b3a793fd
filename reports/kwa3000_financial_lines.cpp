/*
 * Turns the report's financial lines into data and a line's field values into printed text. Small
 * factories fill one TFinancialLine at a time, Range expands a numbered pattern into a run of
 * them, and one function per part lists its lines in order. FinancialSections gathers the five
 * lists into a constant table that is built once and shared by its callers. The remaining
 * functions are stateless: they read a field from a part's current row, test it for zero skip, and
 * format counts, amounts, averages and times. A field that cannot be read travels between them as
 * an invalid QVariant, so callers need no check of their own.
 */
#include "reports/kwa3000_financial_lines.h"

#include "platform/db/table.h"
#include "platform/report/band_rules.h"
#include "platform/report/expression.h"
#include "platform/report/mask_format.h"
#include "reports/ecr_rpt_form.h"

#include <cmath>

namespace {

using S = TCaptionSource;

// Short names keep each table entry below to a line or two. Entries with the source Fixed carry
// the number 0, because there is no record or key to look up for them.
constexpr S RD = S::Descriptor;
constexpr S FK = S::FunctionKey;
constexpr S Fixed = S::Fixed;

// The other factories and Range go through here. Suffix, kind, divisor, dividend, test and roll
// keep the defaults of the struct, so a line that needs something else has it set on the returned
// copy.
TFinancialLine Line(const QString &caption, S source, int number, const QString &count, const QString &amount)
{
    TFinancialLine line;
    line.caption = caption;
    line.source = source;
    line.number = number;
    line.count = count;
    line.amount = amount;
    return line;
}

// "<stem> Count" and "<stem> Total".
TFinancialLine Both(const QString &caption, S source, int number, const QString &stem)
{
    // The stem has to match the table's field names letter for letter: "Ven Coupon" reads "Ven
    // Coupon Count" and "Ven Coupon Total". Since both names are filled, hasAverage() becomes true
    // for such a line.
    return Line(caption, source, number, stem + QStringLiteral(" Count"), stem + QStringLiteral(" Total"));
}
// Takes the complete field name, not a stem as Both does. The empty count name means there is no
// count to read and no average.
TFinancialLine TotalOnly(const QString &caption, S source, int number, const QString &amount)
{
    return Line(caption, source, number, QString(), amount);
}
// The mirror image of TotalOnly: a complete field name for the count and nothing for the amount.
TFinancialLine CountOnly(const QString &caption, S source, int number, const QString &count)
{
    return Line(caption, source, number, count, QString());
}

// Sets both settings at once. Leaving out `roll` puts it back to AsFields, so wrapping a line that
// already went through Roll would lose its extra heading.
TFinancialLine With(TFinancialLine line, TSkipTest test, TRollHeadings roll = TRollHeadings::AsFields)
{
    line.test = test;
    line.roll = roll;
    return line;
}
// Changes the headings alone and leaves the skip test of the line as it was.
TFinancialLine Roll(TFinancialLine line, TRollHeadings roll)
{
    line.roll = roll;
    return line;
}

// `n` lines whose captions, numbers and fields advance together: `%1` in
// the caption is the line's place in the range (1 up) in `captionDigits`
// digits, in the field names in `fieldDigits` digits.
struct TRange
{
    const char *caption;
    int captionDigits;
    // An empty pattern for the count or the amount gives lines without that column.
    const char *count;
    const char *amount;
    int fieldDigits;
};
// Appends to the list, so the place of the call among the other entries decides where the lines
// print. The lookup numbers advance with the lines: for "Subtotal Discount %1" from key 98, the
// third line gets the caption "Subtotal Discount 03", the field "St Disc3 Count" and key 100.
void Range(QList<TFinancialLine> &lines, int n, const TRange &range, S source, int firstNumber,
    const char *suffix = "")
{
    for (int i = 1; i <= n; ++i) {
        // An empty pattern is returned as it is, because QString::arg needs a marker to replace.
        // The digits are a minimum width: 1 becomes "01" with two digits, while 10 would still be
        // written in full with one.
        auto text = [i](const char *pattern, int digits) {
            return *pattern ? QString::fromLatin1(pattern).arg(i, digits, 10, QLatin1Char('0')) : QString();
        };
        TFinancialLine line = Line(text(range.caption, range.captionDigits), source, firstNumber + i - 1,
            text(range.count, range.fieldDigits), text(range.amount, range.fieldDigits));
        line.suffix = QLatin1String(suffix);
        lines.append(line);
    }
}

QList<TFinancialLine> SalesLines()
{
    QList<TFinancialLine> l {Both(QStringLiteral("Item Sales"), RD, 1, QStringLiteral("Item Sales")),
        Both(QStringLiteral("Net Coupon"), RD, 2, QStringLiteral("Net Coupon"))};
    // Ten lines take the function keys 84 to 93. Caption and field names both use two digits here,
    // whereas several ranges below use two in the caption but one in the field.
    Range(l, 10, {"A Item Discount %1", 2, "AItmDisc%1 Count", "AItmDisc%1 Total", 2}, FK, 84);
    l += {Both(QStringLiteral("Negative PLU Item"), RD, 3, QStringLiteral("PLU Item")),
        TotalOnly(QStringLiteral("Adjusted PLU"), RD, 4, QStringLiteral("Adjust PLU Total")),
        Both(QStringLiteral("Vendor Coupon"), RD, 5, QStringLiteral("Ven Coupon"))};
    // The B discounts look up the same keys 84 to 93 as the A discounts, so the looked-up captions
    // would be identical. The suffix "(2)" tells the two sets apart.
    Range(l, 10, {"B Item Discount %1", 2, "BItmDisc%1 Count", "BItmDisc%1 Total", 2}, FK, 84, "(2)");
    Range(l, 5, {"Subtotal Discount %1", 2, "St Disc%1 Count", "St Disc%1 Total", 1}, FK, 98);
    l.append(TotalOnly(QStringLiteral("Net Sales"), RD, 6, QStringLiteral("Net Sales Total")));
    // Four amount-only lines on descriptor records 7 to 10, which is why the promotional lines go
    // on with record 11.
    Range(l, 4, {"Tax %1", 2, "", "Tax %1 Total", 1}, RD, 7);
    Range(l, 5, {"Subtotal Add-On %1", 2, "St Add On %1 Count", "St Add On %1 Total", 1}, FK, 104);
    Range(l, 3, {"Guest Check Sold %1", 1, "GC Sold %1 Count", "GC Sold %1 Total", 1}, RD, 92);
    l += {Both(QStringLiteral("Promotional Item"), RD, 11, QStringLiteral("Promo Item")),
        Both(QStringLiteral("Promo Sale Item"), RD, 12, QStringLiteral("PrmoItmSale")),
        TotalOnly(QStringLiteral("Gross Sales"), RD, 13, QStringLiteral("Gross Sales Total")),
        TotalOnly(QStringLiteral("Yesterday Grand Total"), RD, 14, QStringLiteral("Ystrday Gr Total")),
        TotalOnly(QStringLiteral("Gross Sales Grand Total"), RD, 15, QStringLiteral("GS Grand Total"))};
    return l;
}

// Some lines here name the field to test for zero skip explicitly, which matters to the
// single-part forms. The composite forms go by the fields a line shows.
QList<TFinancialLine> ReceiptsLines()
{
    using T = TSkipTest;
    using H = TRollHeadings;
    QList<TFinancialLine> l;
    Range(l, 5, {"Cash %1", 1, "Cash %1 Count", "Cash %1 Total", 1}, FK, 113);
    // Keys 123 to 127, directly followed by the charges on 128 to 137. A longer range here would
    // run into the captions of the charges.
    Range(l, 5, {"Check %1", 1, "Check %1 Count", "Check %1 Total", 1}, FK, 123);
    Range(l, 10, {"Charge %1", 2, "Charge %1 Count", "Charge %1 Total", 2}, FK, 128);
    l.append(With(TotalOnly(QStringLiteral("Gross Sales"), RD, 13, QStringLiteral("Gross Sales Total")), T::Amount));
    Range(l, 5, {"Received Account %1", 1, "Recd Acct %1 Count", "Recd Acct %1 Total", 1}, FK, 152);
    Range(l, 8, {"Paid Out %1", 1, "Paid Out %1 Count", "Paid Out %1 Total", 1}, FK, 144);
    // Cash Declare and Cash Over or Short have no count field, yet AlsoCount gives their
    // roll-paper block a count heading. Check In Drawer shows a count and an amount, but its
    // single-part zero test looks at the count alone.
    l += {Both(QStringLiteral("Cash In Drawer"), RD, 17, QStringLiteral("CA In Dwr")),
        With(TotalOnly(QStringLiteral("Cash Declare"), RD, 18, QStringLiteral("CA Dec Total")), T::Amount,
            H::AlsoCount),
        With(TotalOnly(QStringLiteral("Cash Over or Short"), RD, 19, QStringLiteral("CA Ovr Shrt Total")), T::Amount,
            H::AlsoCount),
        With(Both(QStringLiteral("Check In Drawer"), RD, 20, QStringLiteral("Chk In Dwr")), T::Count),
        With(TotalOnly(QStringLiteral("Check Declare"), RD, 21, QStringLiteral("Chk Dec Total")), T::Amount),
        With(TotalOnly(QStringLiteral("Check Over Or Short"), RD, 19, QStringLiteral("Chk Ovr Shrt Total")), T::Amount),
        Both(QStringLiteral("Charge in Drawer"), RD, 22, QStringLiteral("Chg In Dwr")),
        With(Both(QStringLiteral("A Guest Check Redeem"), RD, 16, QStringLiteral("A GC Redeem")), T::Amount)};
    Range(l, 5, {"Foreign Currency %1", 1, "", "Frgn Curr %1 Total", 1}, FK, 138);
    l.append(With(Both(QStringLiteral("B Guest Check Redeem"), RD, 16, QStringLiteral("B GC Redeem")), T::Amount));
    return l;
}

// The total time travels in the count field and `orders` names the field to divide it by. The kind
// is what tells a form to print a quotient instead of the raw count, so it must be set together
// with the divisor.
TFinancialLine AverageTime(const QString &caption, const QString &time, const QString &orders)
{
    TFinancialLine line = CountOnly(caption, Fixed, 0, time);
    line.kind = TLineKind::AverageTime;
    line.divisor = orders;
    return line;
}

QList<TFinancialLine> MemoLines()
{
    using H = TRollHeadings;
    QList<TFinancialLine> l {CountOnly(QStringLiteral("Number of Customers Count"), RD, 23, QStringLiteral("Customers Count")),
        Both(QStringLiteral("Number"), FK, 56, QStringLiteral("Number")),
        Both(QStringLiteral("Number of Guests"), FK, 57, QStringLiteral("Guests")),
        CountOnly(QStringLiteral("No Sale"), FK, 143, QStringLiteral("No Sale Count")),
        Both(QStringLiteral("No Sales Tax"), RD, 24, QStringLiteral("No Tax Sls")),
        TotalOnly(QStringLiteral("Non Taxable Sales"), RD, 25, QStringLiteral("NonTax Sls Total"))};
    Range(l, 4, {"Sales Tax %1", 2, "", "Sales Tax %1 Total", 1}, RD, 26);
    // Each track's average time divides by the RE count of the same track. Those divisor names are
    // written out in full and must stay equal to what Both builds from the stems "Track 1 RE" and
    // "Track 2 RE".
    l += {Both(QStringLiteral("Eat In Sales"), RD, 30, QStringLiteral("Eat In Sls")),
        Both(QStringLiteral("Take Out Sales"), RD, 31, QStringLiteral("TakeOut Sls")),
        Both(QStringLiteral("Track 01 Sales"), RD, 32, QStringLiteral("Track1 Sls")),
        Both(QStringLiteral("Track 02 Sales"), RD, 33, QStringLiteral("Track2 Sls")),
        Both(QStringLiteral("Track 01 ST "), FK, 270, QStringLiteral("Track 1 ST")),
        Both(QStringLiteral("Track 01 RE"), FK, 271, QStringLiteral("Track 1 RE")),
        AverageTime(QStringLiteral("Track 01 Total Time Count"), QStringLiteral("Tr1 AvgTime Count"),
            QStringLiteral("Track 1 RE Count")),
        Both(QStringLiteral("Track 02 ST"), FK, 272, QStringLiteral("Track 2 ST")),
        Both(QStringLiteral("Track 02 RE"), FK, 273, QStringLiteral("Track 2 RE")),
        Roll(AverageTime(QStringLiteral("Track 02 Total Time Count"), QStringLiteral("Tr2 AvgTime Count"),
                 QStringLiteral("Track 2 RE Count")),
            H::AlsoAmount),
        Both(QStringLiteral("Waste"), RD, 36, QStringLiteral("Waste")),
        Roll(CountOnly(QStringLiteral("Price Change"), RD, 37, QStringLiteral("Pr Change Count")), H::AlsoAmount),
        Both(QStringLiteral("Coupon Transaction"), RD, 42, QStringLiteral("Cpn Trans"))};
    // Count and amount stay empty, so hasAverage() is false and the ordinary average does not
    // apply. The value comes from the two fields named below; the divisor is the field that the
    // first line of this part shows as its count.
    TFinancialLine perCustomer = Line(QStringLiteral("Avg $/Cust"), Fixed, 0, QString(), QString());
    perCustomer.kind = TLineKind::PerCustomer;
    perCustomer.divisor = QStringLiteral("Customers Count");
    perCustomer.dividend = QStringLiteral("NonTax Sls Total");
    l.append(perCustomer);
    return l;
}

// Descriptor records 13 and 14 serve the Sales part too, but field names belong to the part's own
// table: yesterday's total is "Ystrday Gr Total" there and "YesterdayGr Total" here.
QList<TFinancialLine> SysBalLines()
{
    return {TotalOnly(QStringLiteral("Gross Sales Total"), RD, 13, QStringLiteral("Gross Sales Total")),
        Both(QStringLiteral("Coupon"), RD, 45, QStringLiteral("Coupon")),
        Both(QStringLiteral("Discount"), RD, 46, QStringLiteral("Discount")),
        Both(QStringLiteral("Refund"), FK, 35, QStringLiteral("Refund")),
        Both(QStringLiteral("Error Correct"), RD, 47, QStringLiteral("Error Cor")),
        Both(QStringLiteral("Void"), FK, 31, QStringLiteral("Void")),
        Both(QStringLiteral("Cancel"), FK, 34, QStringLiteral("Cancel")),
        Both(QStringLiteral("Transaction Void"), FK, 36, QStringLiteral("Trans Void")),
        Both(QStringLiteral("Negative PLU Item"), RD, 48, QStringLiteral("PLU")),
        Both(QStringLiteral("Negative Tax"), RD, 49, QStringLiteral("Negative Tax")),
        Both(QStringLiteral("Negative Sales"), RD, 50, QStringLiteral("Neg Sales")),
        TotalOnly(QStringLiteral("Daily Gross Total"), RD, 51, QStringLiteral("Daily Gross Total")),
        TotalOnly(QStringLiteral("Yesterday Gross Total"), RD, 14, QStringLiteral("YesterdayGr Total")),
        TotalOnly(QStringLiteral("Non Reset Gross Total"), RD, 52, QStringLiteral("NonReset Gr Total")),
        Both(QStringLiteral("Training Gross"), RD, 53, QStringLiteral("Training Gr"))};
}

// Average Time Total keeps the Plain kind, so its field counts as an ordinary count and is not
// divided or shown as h:mm:ss like the track times in Memo.
QList<TFinancialLine> TblSrvcLines()
{
    using H = TRollHeadings;
    return {CountOnly(QStringLiteral("Number of Guests"), RD, 67, QStringLiteral("Guest Count")),
        CountOnly(QStringLiteral("Begin Check"), RD, 71, QStringLiteral("Begin Check Count")),
        Both(QStringLiteral("Service"), RD, 72, QStringLiteral("Service")),
        Both(QStringLiteral("Transfer In"), RD, 73, QStringLiteral("Transfer In")),
        Both(QStringLiteral("Transfer Out"), RD, 74, QStringLiteral("Transfer Out")),
        Both(QStringLiteral("Paid Check"), RD, 75, QStringLiteral("Paid Check")),
        TotalOnly(QStringLiteral("Estimated Tips Total"), RD, 76, QStringLiteral("Est Tips Total")),
        Both(QStringLiteral("Gross Charge Tips Total"), RD, 78, QStringLiteral("Gr Chg Tips")),
        TotalOnly(QStringLiteral("Credit Card Tips Fee Total"), RD, 79, QStringLiteral("CC Tips Fee Total")),
        TotalOnly(QStringLiteral("Net Charge Tips Total"), RD, 80, QStringLiteral("NetChg Tips Total")),
        Both(QStringLiteral("Cash Tips"), RD, 77, QStringLiteral("Cash Tips")),
        TotalOnly(QStringLiteral("Tips Total"), RD, 82, QStringLiteral("All Tips Total")),
        Both(QStringLiteral("Charge Tips P/O"), RD, 81, QStringLiteral("ChgTips PO")),
        Roll(CountOnly(QStringLiteral("Average Time Total"), Fixed, 0, QStringLiteral("Avg Time Count")), H::AlsoAmount),
        TotalOnly(QStringLiteral("Round Account Total"), RD, 84, QStringLiteral("Round Acc Total")),
        CountOnly(QStringLiteral("Daily Edit Count"), RD, 85, QStringLiteral("Daily Edit Count")),
        CountOnly(QStringLiteral("Weekly Edit Count"), RD, 86, QStringLiteral("Weekly Edit Count")),
        Roll(CountOnly(QStringLiteral("Period Edit Count"), RD, 87, QStringLiteral("Period Edit Count")), H::AlsoAmount),
        Both(QStringLiteral("Cash Deposit"), RD, 88, QStringLiteral("Cash Dep")),
        Both(QStringLiteral("Deposit Unused"), RD, 91, QStringLiteral("Dep Unused")),
        TotalOnly(QStringLiteral("G.C. Change Total"), Fixed, 0, QStringLiteral("GC Change Total")),
        Both(QStringLiteral("Debit Card"), Fixed, 0, QStringLiteral("Debit Card"))};
}

} // namespace

// The list is built on the first call and lives until the program ends, so references to it and to
// its sections stay valid. The language makes this first initialisation safe between threads.
const QList<TFinancialSection> &FinancialSections()
{
    // The order must follow TFinancialPart, because FinancialSection uses the enum value as the
    // index. Sales alone has its captions looked up on the composite forms, and Memo alone has no
    // mask and so falls back to the system's currency format.
    static const QList<TFinancialSection> sections {
        {QStringLiteral("Sales"), QStringLiteral("Sales"), QStringLiteral("tblSales"), EcrRptMasks::Amount, true,
            SalesLines()},
        {QStringLiteral("Receipts"), QStringLiteral("Receipts"), QStringLiteral("tblReceipts"), EcrRptMasks::Amount,
            false, ReceiptsLines()},
        {QStringLiteral("Memo"), QStringLiteral("Memo"), QStringLiteral("tblMemo"), QString(), false, MemoLines()},
        {QStringLiteral("Sys Bal"), QStringLiteral("System Balancing"), QStringLiteral("tblSysBal"),
            EcrRptMasks::Amount, false, SysBalLines()},
        {QStringLiteral("Table Service"), QStringLiteral("Table Service"), QStringLiteral("tblTblSrvc"),
            EcrRptMasks::Amount, false, TblSrvcLines()},
    };
    return sections;
}

// The part must be one of the five real ones, for example fpMemo, which is 2 and picks the third
// section. FinancialPartCount is one past the end, and QList::at does not accept that.
const TFinancialSection &FinancialSection(TFinancialPart part)
{
    return FinancialSections().at(int(part));
}

QVariant LineField(kwa::db::Table *table, const QString &field)
{
    // The pointer is tested first because the later conditions call through it. An empty name is
    // normal here, as lines with a single column leave the other name empty.
    if (!table || field.isEmpty() || !table->isOpen() || !table->hasCurrentRow())
        return {};
    const kwa::db::Field f = table->findField(field);
    if (!f.isValid() || f.isNull())
        return {};
    return f.value();
}

// The amount is read only when the count does not settle the matter: a count of 0 with a total of
// 5 still prints. An unreadable field reaches IsZeroValue as an invalid value.
bool PrintIt(bool zeroSkip, kwa::db::Table *table, const QString &countField, const QString &totalField)
{
    if (!zeroSkip)
        return true;
    if (!kwa::report::IsZeroValue(LineField(table, countField)))
        return true;
    return !kwa::report::IsZeroValue(LineField(table, totalField));
}

// The count is cut, not rounded: an amount of 10 over a count of 2.9 gives 10 / 2 = 5, and a count
// of 0.5 gives 0. The zero test has to follow the cut, or that 0.5 would lead to a division by
// zero.
double LineAverage(const QVariant &amount, const QVariant &count)
{
    const auto whole = qint64(std::trunc(kwa::report::ToNumber(count)));
    if (whole == 0 || !amount.isValid() || amount.isNull())
        return 0;
    return kwa::report::ToNumber(amount) / double(whole);
}

QString AverageText(double average)
{
    // A local copy is changed, so the two decimals apply to this text alone.
    kwa::report::CurrencyFormat format = kwa::report::SystemCurrencyFormat();
    format.decimals = 2;
    return kwa::report::FormatCurrency(average, format, 10);
}

QString CountText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    // Rounds to the nearest whole number with halves away from zero, so 2.5 prints as 3.
    // LineAverage cuts instead, so the divisor can be one less than the count shown.
    return QString::number(qint64(std::llround(kwa::report::ToNumber(value))));
}

// Takes the mask of the section; a null amount gives an empty text, which keeps it distinct from a
// real zero.
QString AmountText(const QVariant &value, const QString &mask)
{
    if (!value.isValid() || value.isNull())
        return {};
    const double amount = kwa::report::ToNumber(value);
    return mask.isEmpty() ? kwa::report::FormatCurrency(amount) : kwa::report::FormatFloat(mask, amount);
}

// Works in seconds. A total of 7325 over 2 orders is 3662.5, cut to 3662, which gives 1 hour, 1
// minute and 2 seconds: "1:01:02".
QString AverageTimeText(const QVariant &totalTime, const QVariant &orders)
{
    const double time = kwa::report::ToNumber(totalTime);
    const auto count = qint64(std::trunc(kwa::report::ToNumber(orders)));
    // No orders to share the time: shown as no time rather than a division
    // without a result.
    if (kwa::report::IsZeroValue(totalTime) || count == 0)
        return QStringLiteral("0:00:00");
    const auto seconds = qint64(std::trunc(time / double(count)));
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds - hours * 3600) / 60;
    const qint64 rest = seconds - hours * 3600 - minutes * 60;
    // Each arg call fills the lowest marker left, so the order hours, minutes, seconds matters.
    // Only minutes and seconds are padded to two digits.
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'));
}
