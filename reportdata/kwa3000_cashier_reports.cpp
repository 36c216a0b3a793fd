/*
 * Decodes cashier and day/shift polls into table rows and opens their report forms. The layouts
 * list the record's items in byte order and serve both sides: DescribeTable makes the columns from
 * them and DecodeRecord reads the bytes through them, so a changed item alters record size, table
 * and reading together. Two flags set at construction choose the key field and form, and whether
 * the debit card part follows. RegisterCashierDecodings ties four report classes to these flags.
 */
#include "reportdata/kwa3000_cashier_reports.h"

#include "platform/db/table.h"

using kwa::db::FieldKind;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");

// "Name 1" or, with two digits, "Name 01".
QString Numbered(const char *stem, int n, bool twoDigits)
{
    return QString::fromLatin1(stem) + QLatin1Char(' ')
        + (twoDigits ? QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) : QString::number(n));
}

// Follows the 763 bytes of CashierLayout when the record has it: 6 bytes of total, 3 of count and
// 6 skipped make 15, so the record grows to 778.
const TCountTotalLayout &DebitCardLayout()
{
    static const TCountTotalLayout layout {TotalCount(QStringLiteral("Debit Card"), 3), SkipBytes(6)};
    return layout;
}

} // namespace

const TCountTotalLayout &CashierLayout()
{
    // The order is the byte order of the record. A total takes 6 bytes and a count its given
    // width, so tc with 5 takes 11 bytes, tc with 3 takes 9 and t takes 6; a wrong width would
    // shift the items after it.
    static const TCountTotalLayout layout = [] {
        auto tc = [](const char *name, int countWidth) { return TotalCount(QString::fromLatin1(name), countWidth); };
        auto t = [](const char *name) { return TotalOnly(QString::fromLatin1(name)); };
        auto c = [](const char *name, int countWidth) { return CountOnly(QString::fromLatin1(name), countWidth); };
        auto declare = [](const char *name) {
            TCountTotalItem item = TotalOnly(QString::fromLatin1(name));
            item.ExtraFlags = ctBareName;
            return item;
        };
        TCountTotalLayout l {tc("Item Sales", 5), tc("PLU Item", 5), tc("Coupon", 3), tc("Discount", 5),
            t("Net Sales"), t("Tax"), tc("Subtotal Percent", 3), tc("Guest Check Sold", 3), tc("Promotion", 5),
            t("Gross Sales"), c("No Sale", 3), c("Customers", 3), c("Number of Guests", 3), c("Guests", 3),
            tc("Refund", 5), tc("Error Correct", 5), tc("Void", 5), tc("Cancel", 5), tc("Transaction Void", 5),
            tc("Negative Sales", 5), tc("Waste", 5), tc("Received Account", 3), tc("Paid Out", 3),
            tc("Cash Drawer", 3), declare("Cash Drawer Declare"), t("Cash Over Short"), tc("Check Drawer", 3),
            declare("Check Drawer Declare"), t("Check Over Short"), tc("Charge Drawer", 3)};
        for (int n = 1; n <= 5; ++n)
            l.append(TotalOnly(Numbered("Foreign Currency", n, false)));
        l.append(tc("Guest Check Redeem", 3));
        // Twenty groups of 11 bytes, "Major Group 01" to "Major Group 20"; the unnumbered "Major
        // Group" after them is an item of its own.
        for (int n = 1; n <= 20; ++n)
            l.append(TotalCount(Numbered("Major Group", n, true), 5));
        l += {tc("Major Group", 5), c("Number of Guest", 6), c("Begin Check", 3), tc("Service", 3),
            tc("Transfer In", 3), tc("Transfer Out", 3), tc("Paid Check", 3), tc("Open Checks", 3),
            tc("Take Out Sales", 3), t("Estimated Tips"), tc("Gross Charge Tips", 3), t("CC Tips Fee"),
            t("Net Charge Tips"), tc("Cash Tips", 3), t("All Tips"), tc("Charge Tips PO", 3)};
        for (int n = 1; n <= 10; ++n)
            l.append(TotalCount(Numbered("Charge", n, true), 3));
        l += {t("Round Account"), c("Daily Edit", 3), c("Weekly Edit", 3), c("Period Edit", 3),
            tc("Cash Deposit", 3), tc("Deposit Unused", 3)};
        // The count of "GC Change" is read past, never stored.
        TCountTotalItem change = tc("GC Change", 3);
        // The 3 count bytes still belong to the record's 763.
        change.ExtraFlags = ctSkipCount;
        l.append(change);
        return l;
    }();
    return layout;
}

tKwa3000CashierDecoding::tKwa3000CashierDecoding(tEcrRptKwa3000 &report, bool dayShift, bool debitCard)
    : tKwa3000ReportDecoding(report)
    , m_dayShift(dayShift)
    , m_debitCard(debitCard)
{ }

int16_t tKwa3000CashierDecoding::PrgRecSize() const
{
    return int16_t(LayoutBytes(CashierLayout()) + (m_debitCard ? LayoutBytes(DebitCardLayout()) : 0));
}

int16_t tKwa3000CashierDecoding::RecsPerBlock() const
{
    return 2;
}

// Poll and memory number form the key, so one poll can hold a row for each memory. The memory
// field's name must be the one DecodeRecord stores into.
kwa::db::TableDef tKwa3000CashierDecoding::DescribeTable() const
{
    const QString memoryField = m_dayShift ? QStringLiteral("Day Shift Id") : QStringLiteral("Memory Number");
    QList<kwa::db::FieldDef> fields {{PollIdField, FieldKind::Long, 0}, {memoryField, FieldKind::Long, 0},
        {QStringLiteral("Name"), FieldKind::Alpha, 12}};
    fields += LayoutFields(CashierLayout());
    if (m_debitCard)
        fields += LayoutFields(DebitCardLayout());
    return ReportTableDescription(Report().TableName(), fields, {PollIdField, memoryField});
}

// Fills one row. ReadLayout moves position past what it has read, so the debit card part starts
// where the cashier items end and the next record starts after both.
void tKwa3000CashierDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    Names.Find(report, QStringLiteral("tEcrPrgKwa3000Employee"));
    // The number is worked out from the report and the record's index, not from the record's
    // bytes; the employee with that number supplies the name.
    const int number = MemoryNumber(report, recordIndex);
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, m_dayShift ? QStringLiteral("Day Shift Id") : QStringLiteral("Memory Number"), number);
    StoreRecordField(table, QStringLiteral("Name"), Names.Text(QStringLiteral("Number"), number, QStringLiteral("Name")));
    ReadLayout(report, table, buffer, position, CashierLayout());
    if (m_debitCard)
        ReadLayout(report, table, buffer, position, DebitCardLayout());
}

// Hands PresentPoll a callback that binds the program tables the form reads. The flag is copied
// into a local because the callback does not capture this.
void tKwa3000CashierDecoding::Present(bool print, int32_t pollId)
{
    tEcrRptKwa3000 &report = Report();
    const bool dayShift = m_dayShift;
    const TReportFormClass form(
        dayShift ? QStringLiteral("TQrEcrRptKwa3000DayShift") : QStringLiteral("TQrEcrRptKwa3000Cshr"));
    PresentPoll(report, print, pollId, form, [&report, dayShift](TReportForm &form) {
        BindProgramTable(report, form, QStringLiteral("tblDesc"), ReportDescriptorClass(report));
        if (!dayShift) {
            // The print control class depends on the firmware. Names are compared whole, so "2.21
            // Not Recommended" must match to the letter; a version not listed, such as "3.03",
            // gets the plain class.
            const QString rom = DriverRomName(report);
            QString printControl = QStringLiteral("tEcrPrgKwa3000PrntCtrl");
            if (rom == QLatin1String("2.21 Not Recommended"))
                printControl = QStringLiteral("tEcrPrgKwa3000PrntCtrl221");
            else if (rom == QLatin1String("3.04") || rom == QLatin1String("3.05"))
                printControl = QStringLiteral("tEcrPrgKwa3000PrntCtrl304");
            else if (rom == QLatin1String("4.02") || rom == QLatin1String("4.03"))
                printControl = QStringLiteral("tEcrPrgKwa3000PrntCtrl402");
            BindProgramTable(report, form, QStringLiteral("tblOpts"), printControl);
        }
        BindProgramTable(report, form, QStringLiteral("tblFunc"), QStringLiteral("tEcrPrgKwa3000FnctKys"));
        BindProgramTable(report, form, QStringLiteral("tblGrp"), QStringLiteral("tEcrPrgKwa3000MajGrp"));
    });
}

void RegisterCashierDecodings()
{
    struct Class
    {
        const char *name;
        bool dayShift;
        bool debitCard;
    };
    const Class classes[] {{"tEcrRptKwa3000Cashier", false, false}, {"tEcrRptKwa3000Cshr303", false, true},
        {"tEcrRptKwa3000DayShift", true, false}, {"tEcrRptKwa3000DayShift303", true, true}};
    for (const Class &c : classes) {
        const bool dayShift = c.dayShift;
        const bool debitCard = c.debitCard;
        // The factory is called after this function has returned, so it captures copies of the
        // flags and not the entry of the local array.
        RegisterKwa3000RptDecoding(QString::fromLatin1(c.name), [dayShift, debitCard](tEcrRptKwa3000 &report) {
            return std::make_unique<tKwa3000CashierDecoding>(report, dayShift, debitCard);
        });
    }
}
