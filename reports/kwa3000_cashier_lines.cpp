/*
 * Builds the two tables that tell the cashier and day shift forms what to print on each line:
 * band, label, caption and its source, value fields and printing rule. The cashier table is put
 * together line by line through TLineTable and closed with three averages; the day shift table is
 * a copy of it with some lines changed. Those changes, and the rules the averages borrow, find
 * their lines by position, so a line inserted or removed in MakeCashierLines shifts the numbers
 * they use. Each table is built at its first request and then shared.
 */
#include "reports/kwa3000_cashier_lines.h"

#include <QHash>

namespace {

QString Two(int n)
{
    // Pads to two digits and cuts nothing: 3 gives "03" and 10 gives "10". Band and field names
    // are made from it, so the width is part of those names.
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Builds the table line by line; labels of a caption source used a second
// time take "_2".
class TLineTable
{
public:
    // A line counted and summed in "<stem> Count" and "<stem> Total".
    void pair(const QString &band, const QString &caption, TCaptionFrom from, int key, const QString &stem)
    {
        // The stem "Coupon" gives "Coupon Count" and "Coupon Total". A field that doesn't follow
        // this pattern, such as "Cash Drawer Declare", has to be named in full through amount() or
        // count().
        add(band, caption, from, key, stem + QStringLiteral(" Count"), stem + QStringLiteral(" Total"));
    }
    void amount(const QString &band, const QString &caption, TCaptionFrom from, int key, const QString &field)
    {
        // The empty count name marks a line without a count; count() below does the same for the
        // amount.
        add(band, caption, from, key, QString(), field);
    }
    void count(const QString &band, const QString &caption, TCaptionFrom from, int key, const QString &field)
    {
        add(band, caption, from, key, field, QString());
    }
    // Lets the caller adjust the line just added. It needs at least one line, and the reference
    // should not be kept past the next add, which may move the list's storage.
    TFormLine &last() { return m_lines.last(); }
    // Moves the lines out, so the builder is finished after this call.
    QList<TFormLine> take() { return std::move(m_lines); }

private:
    void add(const QString &band, const QString &caption, TCaptionFrom from, int key, const QString &count,
        const QString &amount)
    {
        m_lines.append(CountAmountLine(band, label(from, key), caption, from, key, count, amount));
    }
    QString label(TCaptionFrom from, int key)
    {
        // A fixed caption has no key to make a name from. Its label stays empty here and the
        // caller sets it through last(), as for "lblNoSale" and "lblGCChange".
        if (from == TCaptionFrom::Fixed)
            return {};
        // The stem keeps equal keys of different sources apart: descriptor 36 gives "Desc36" and
        // function key 36 gives "Func36".
        const QString stem = from == TCaptionFrom::FunctionKey ? QStringLiteral("Func")
            : from == TCaptionFrom::MajorGroup                 ? QStringLiteral("Grp")
                                                               : QStringLiteral("Desc");
        const QString name = stem + QString::number(key);
        // A name not seen before starts at 0, so its first use counts as 1 and stays plain.
        // Descriptor 19 serves two lines, which become "Desc19" and "Desc19_2"; the order of the
        // lines decides which one gets the suffix.
        const int uses = ++m_uses[name];
        return uses == 1 ? name : name + QStringLiteral("_%1").arg(uses);
    }

    QList<TFormLine> m_lines;
    QHash<QString, int> m_uses;
};

constexpr auto Desc = TCaptionFrom::Descriptor;
constexpr auto Func = TCaptionFrom::FunctionKey;
constexpr auto Group = TCaptionFrom::MajorGroup;

// A line whose caption is never looked up.
TFormLine FixedLine(const char *band, const char *label, const char *caption)
{
    // Key 0 and the two empty field names leave the line with nothing to look up and no value of
    // its own; AverageLine fills in what it needs.
    return CountAmountLine(QLatin1String(band), QLatin1String(label), QLatin1String(caption),
        TCaptionFrom::Fixed, 0, QString(), QString());
}

// One of the averages per item and per customer: printed by another line's
// handler, and so by that line's rule.
TFormLine AverageLine(const char *band, const char *label, const char *caption, const TFormLine &ruleOf,
    const char *amount, const char *count)
{
    TFormLine line = FixedLine(band, label, caption);
    // Handler and rule are copied together from the borrowed line, so an average appears under the
    // same condition as that line, whatever its own fields hold.
    line.handler = ruleOf.handler;
    line.printedWhen = ruleOf.printedWhen;
    line.averageAmount = QLatin1String(amount);
    line.averageCount = QLatin1String(count);
    return line;
}

QList<TFormLine> MakeCashierLines()
{
    TLineTable t;
    t.pair("qrbItemSales", "Item / Sales", Desc, 1, QStringLiteral("Item Sales"));
    t.pair("qrbPLUItem", "PLU Item Total", Desc, 3, QStringLiteral("PLU Item"));
    t.pair("qrbCoupon", "Coupon", Desc, 45, QStringLiteral("Coupon"));
    t.pair("qrbDiscount", "Discount", Desc, 46, QStringLiteral("Discount"));
    t.amount("qrbNetSales", "Net Sales Total", Desc, 6, QStringLiteral("Net Sales Total"));
    t.amount("qrbTaxTotal", "Tax Total", Desc, 55, QStringLiteral("Tax Total"));
    t.pair("qrbSubtotalPercent", "Subtotal Percent", Desc, 56, QStringLiteral("Subtotal Percent"));
    t.pair("qrbGuestCheck", "Guest Check Sold", Desc, 57, QStringLiteral("Guest Check Sold"));
    t.pair("qrbPromotion", "Promotion", Desc, 58, QStringLiteral("Promotion"));
    t.amount("qrbGrossSales", "Gross Sales", Desc, 13, QStringLiteral("Gross Sales Total"));
    t.count("qrbNoSale", "No Sale", TCaptionFrom::Fixed, 0, QStringLiteral("No Sale Count"));
    t.last().label = QStringLiteral("lblNoSale");
    t.count("qrbCustomer", "Customers", Desc, 23, QStringLiteral("Customers Count"));
    // Shows the guests of one field, printed by the guests of the other.
    t.count("qrbNumGuests", "Number of Guests", Desc, 67, QStringLiteral("Number of Guests Count"));
    t.last().printedWhen = QStringList {QStringLiteral("Number of Guest Count")};
    t.pair("qrbRefund", "Refund", Func, 35, QStringLiteral("Refund"));
    t.pair("qrbErrorCorrect", "Error Correct", Desc, 47, QStringLiteral("Error Correct"));
    t.pair("qrbVoid", "Void", Func, 31, QStringLiteral("Void"));
    t.pair("qrbCancel", "Cancel", Func, 34, QStringLiteral("Cancel"));
    t.pair("qrbTransactionVoid", "Transaction Void", Func, 36, QStringLiteral("Transaction Void"));
    t.pair("qrbNegativeSales", "Negative Sales", Desc, 50, QStringLiteral("Negative Sales"));
    t.pair("qrbWaste", "Waste", Desc, 36, QStringLiteral("Waste"));
    t.pair("qrbReceivedAcct", "Received Account", Desc, 60, QStringLiteral("Received Account"));
    t.pair("qrbPaidOut", "Paid Out", Desc, 61, QStringLiteral("Paid Out"));
    t.pair("qrbCashDrawer", "Cash Drawer", Desc, 62, QStringLiteral("Cash Drawer"));
    t.amount("qrbCashDeclare", "Cash Declare", Desc, 18, QStringLiteral("Cash Drawer Declare"));
    t.amount("qrbOverShort", "Cash Over/Short", Desc, 19, QStringLiteral("Cash Over Short Total"));
    t.pair("qrbCheckDrawer", "Check Drawer", Desc, 63, QStringLiteral("Check Drawer"));
    t.amount("qrbCheckDeclare", "Check Declare", Desc, 21, QStringLiteral("Check Drawer Declare"));
    // Shares descriptor 19 with the cash line above, so both captions come from the same entry
    // while the bands and amount fields differ.
    t.amount("qrbCheckOverShort", "Check Over/Short", Desc, 19, QStringLiteral("Check Over Short Total"));
    t.pair("qrbChargeDrawer", "Charge Drawer", Desc, 64, QStringLiteral("Charge Drawer"));
    for (int n = 1; n <= 5; ++n) {
        t.amount(QStringLiteral("qrbForeignCurr") + Two(n), QStringLiteral("Foreign Currency %1").arg(n),
            Func, 137 + n, QStringLiteral("Foreign Currency %1 Total").arg(n));
    }
    t.pair("qrbGuestChkRedeem", "Guest Check Redeem", Desc, 16, QStringLiteral("Guest Check Redeem"));
    for (int n = 1; n <= 20; ++n) {
        t.pair(QStringLiteral("qrbMajorGrp") + Two(n), QStringLiteral("Major Group ") + Two(n), Group, n,
            QStringLiteral("Major Group ") + Two(n));
        t.last().flag = QStringLiteral("Prnt MGrp ") + Two(n);
    }
    t.pair("qrbMajorGrp", "Major Group", Desc, 65, QStringLiteral("Major Group"));
    t.count("qrbNumGuest", "Number of Guests", Desc, 67, QStringLiteral("Number of Guest Count"));
    t.count("qrbBeginCheck", "Begin Check", Desc, 71, QStringLiteral("Begin Check Count"));
    t.pair("qrbService", "Service", Desc, 72, QStringLiteral("Service"));
    t.pair("qrbTransferIn", "Transfer In", Desc, 73, QStringLiteral("Transfer In"));
    t.pair("qrbTransferOut", "Transfer Out", Desc, 74, QStringLiteral("Transfer Out"));
    t.pair("qrbPaidCheck", "Paid Check", Desc, 75, QStringLiteral("Paid Check"));
    t.pair("qrbOpenChecks", "Open Checks", Desc, 66, QStringLiteral("Open Checks"));
    t.pair("qrbTakeOutSales", "Take Out Sales", Desc, 31, QStringLiteral("Take Out Sales"));
    t.amount("qrbEstimatedTips", "Estimated Tips", Desc, 76, QStringLiteral("Estimated Tips Total"));
    t.pair("qrbGrossChargeTips", "Gross Charge Tips", Desc, 78, QStringLiteral("Gross Charge Tips"));
    t.amount("qrbCCTipsFee", "Credit Card Tips Fee", Desc, 79, QStringLiteral("CC Tips Fee Total"));
    t.amount("qrbNetChargeTips", "Net Charge Tips", Desc, 80, QStringLiteral("Net Charge Tips Total"));
    t.pair("qrbCashTips", "Cash Tips", Desc, 77, QStringLiteral("Cash Tips"));
    t.amount("qrbTotalTips", "Total Tips", Desc, 82, QStringLiteral("All Tips Total"));
    t.pair("qrbChargeTipsPO", "Charge Tips P/O", Desc, 81, QStringLiteral("Charge Tips PO"));
    for (int n = 1; n <= 10; ++n) {
        t.pair(QStringLiteral("qrbCharge") + Two(n), QStringLiteral("Charge ") + Two(n), Func, 127 + n,
            QStringLiteral("Charge ") + Two(n));
    }
    t.amount("qrbRoundAccount", "Round Account", Desc, 84, QStringLiteral("Round Account Total"));
    t.count("qrbDailyEdit", "Daily Edit", Desc, 85, QStringLiteral("Daily Edit Count"));
    t.count("qrbWeeklyEdit", "Weekly Edit", Desc, 86, QStringLiteral("Weekly Edit Count"));
    t.count("qrbPeriodEdit", "Period Edit", Desc, 87, QStringLiteral("Period Edit Count"));
    t.pair("qrbCashDeposit", "Cash Deposit", Desc, 88, QStringLiteral("Cash Deposit"));
    t.pair("qrbDepositUnused", "Deposit Unused", Desc, 91, QStringLiteral("Deposit Unused"));
    // The gift-check change in the field's own currency display.
    t.amount("QRChildBand1", "G.C. Change Total", TCaptionFrom::Fixed, 0, QStringLiteral("GC Change Total"));
    t.last().label = QStringLiteral("lblGCChange");
    // Replaces the handler name that CountAmountLine gave the line; here it doesn't follow the
    // band's name, "QRChildBand1".
    t.last().handler = QStringLiteral("QRChildBand2BeforePrint");
    t.last().amountMask.clear();

    QList<TFormLine> lines = t.take();
    // Copies and not references, because the appends below may move the list's storage and leave a
    // reference dangling.
    const TFormLine itemSales = lines[0];
    const TFormLine customers = lines[11];
    lines.append(AverageLine(
        "ChildBand1", "lblAvgItem", "Avg $/Item", itemSales, "Item Sales Total", "Item Sales Count"));
    // The amount of this average is itself a count, items over customers. Like the next one it
    // follows the rule of the customers line, while the average per item follows the item sales
    // line.
    lines.append(AverageLine(
        "ChildBand2", "lblAvgItemCust", "Avg #Item/Cust", customers, "Item Sales Count", "Customers Count"));
    lines.append(AverageLine(
        "ChildBand3", "lblAvgCust", "Avg $/Cust", customers, "Net Sales Total", "Customers Count"));
    return lines;
}

// The day shift's differences from the cashier lines, by line number (1 up).
QList<TFormLine> MakeDayShiftLines()
{
    // A copy that shares its data only until the first change, so the edits below don't reach the
    // cashier table.
    QList<TFormLine> lines = CashierLines();
    // Takes numbers from 1, as the comments do: line(13) is lines[12]. The references it gives
    // hold only until the list is resized, so shortening the list has to come last.
    auto line = [&lines](int number) -> TFormLine & { return lines[number - 1]; };

    // Line 13 shows the field it is printed by, as line 57 does.
    line(13).count = QStringLiteral("Number of Guest Count");
    // Foreign currencies captioned with two digits.
    for (int n = 1; n <= 5; ++n)
        line(29 + n).caption = QStringLiteral("Foreign Currency ") + Two(n);
    // No print control: the major groups follow their values alone.
    for (int n = 36; n <= 55; ++n)
        line(n).flag.clear();
    // The gift-check change: a band of its own, through the amount mask.
    TFormLine &change = line(88);
    // Label and amount field are kept from the cashier line; only band, handler, caption and mask
    // differ.
    change.band = QStringLiteral("qrbGC");
    change.handler = QStringLiteral("qrbGCBeforePrint");
    change.caption = QStringLiteral("G.C. Change");
    change.amountMask = EcrRptMasks::Amount;
    // No averages per item and per customer.
    lines.resize(88);
    return lines;
}

} // namespace

const QList<TFormLine> &CashierLines()
{
    // Built once, at the first call, and kept until the program ends, so callers may hold on to
    // the reference.
    static const QList<TFormLine> lines = MakeCashierLines();
    return lines;
}

const QList<TFormLine> &DayShiftLines()
{
    // The first call also builds the cashier table if nobody has asked for it yet, since
    // MakeDayShiftLines starts from it.
    static const QList<TFormLine> lines = MakeDayShiftLines();
    return lines;
}
