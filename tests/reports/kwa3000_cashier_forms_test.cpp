// The cashier and day shift report forms over polls decoded from register
// blocks: captions from the report descriptor, function key and major group
// tables (and the design captions where a key is missing), counts, amounts and
// averages worked out by hand, a zero count's average, the lines and records
// left out by Zero Skip, the print control of the major groups, and the day
// shift's differences.
#include "reportdata/kwa3000_cashier_reports.h"
#include "reports/kwa3000_cashier_forms.h"
#include "reports/kwa3000_cashier_lines.h"
#include "tests/reports/kwa3000_form_test_support.h"

using kwa::db::FieldKind;
using kwa::report::LaidOutReport;

namespace {

QString Two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// A cashier (or day shift) record as the register sends it, every item of
// the record layout zero but the fields given (amounts in cents); with the
// debit card of the 3.03 firmware when `debitCents` is given.
QByteArray CashierRecord(const QMap<QString, qint64> &fields, std::optional<qint64> debitCents = std::nullopt)
{
    QByteArray record;
    for (const TCountTotalItem &item : CashierLayout()) {
        if (item.Name.isEmpty()) {
            record += QByteArray(item.SkipBytes, '\0');
            continue;
        }
        const bool bare = item.Name.endsWith(QLatin1String("Declare"));
        if (item.TotalWidth)
            record += Bcd(
                fields.value(bare ? item.Name : item.Name + QStringLiteral(" Total")), item.TotalWidth);
        if (item.CountWidth)
            record += Bcd(fields.value(item.Name + QStringLiteral(" Count")), item.CountWidth);
    }
    if (debitCents)
        record += Bcd(*debitCents, 6) + Bcd(1, 3) + QByteArray(6, '\0');
    return record;
}

// Records two to a block, as the register sends them.
QList<QByteArray> Blocks(const QList<QByteArray> &records)
{
    QList<QByteArray> blocks;
    for (int i = 0; i < records.size(); i += 2) {
        const QList<QByteArray> pair = records.mid(i, 2);
        blocks.append(StoredBlock(pair.join(), int(pair.size())));
    }
    return blocks;
}

// The first cashier: items 4 for 10.00, net sales 9.00 for 2 customers,
// 7 and 3 guests in the two guest fields, a refund, both over/shorts, a
// transfer out of 3 for 7.50, major groups 1, 2 and 5 sold, foreign currency
// 2 and the gift-check change 1.50.
const QMap<QString, qint64> Alice {{QStringLiteral("Item Sales Count"), 4},
    {QStringLiteral("Item Sales Total"), 1000}, {QStringLiteral("PLU Item Count"), 4},
    {QStringLiteral("PLU Item Total"), 1000}, {QStringLiteral("Net Sales Total"), 900},
    {QStringLiteral("Customers Count"), 2}, {QStringLiteral("Number of Guests Count"), 7},
    {QStringLiteral("Number of Guest Count"), 3}, {QStringLiteral("Refund Count"), 1},
    {QStringLiteral("Refund Total"), -250}, {QStringLiteral("Cash Over Short Total"), -75},
    {QStringLiteral("Check Over Short Total"), 20}, {QStringLiteral("Transfer Out Count"), 3},
    {QStringLiteral("Transfer Out Total"), 750}, {QStringLiteral("Major Group 01 Count"), 2},
    {QStringLiteral("Major Group 01 Total"), 600}, {QStringLiteral("Major Group 02 Count"), 1},
    {QStringLiteral("Major Group 02 Total"), 400}, {QStringLiteral("Major Group 05 Count"), 9},
    {QStringLiteral("Major Group 05 Total"), 900}, {QStringLiteral("Foreign Currency 2 Total"), 1234},
    {QStringLiteral("GC Change Total"), 150}};
// The second: 12.50 of items without a count, 5.00 net sales, no customers.
const QMap<QString, qint64> Bob {
    {QStringLiteral("Item Sales Total"), 1250}, {QStringLiteral("Net Sales Total"), 500}};
// The third: guests only in the field that line 13 shows, not in the one it
// is printed by.
const QMap<QString, qint64> Carol {{QStringLiteral("Number of Guests Count"), 7}};

class CashierForms : public Kwa3000FormTest
{
protected:
    // The program tables the forms read: descriptor 19 and 67 named,
    // descriptor 3 empty, descriptor 45 missing; function key 35 named, 139
    // missing; major group 1 named, 2 missing; print control for groups 1, 2
    // and 5 as given.
    void programTables(tEcr &ecr, const QString &printControl = QStringLiteral("tEcrPrgKwa3000PrntCtrl"),
        bool printControlRow = true)
    {
        const QList<kwa::db::FieldDef> number {{QStringLiteral("Number"), FieldKind::Short, 0},
            {QStringLiteral("Descriptor"), FieldKind::Alpha, 12}};
        makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000RptDesc"), number,
            {{1, QStringLiteral("ITEMS")}, {3, QString()}, {6, QStringLiteral("NET")},
                {19, QStringLiteral("OVER/SHORT")}, {23, QStringLiteral("GUESTS")},
                {67, QStringLiteral("COVERS")}, {74, QStringLiteral("XFER OUT")}});
        makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000FnctKys"),
            {{QStringLiteral("KeyNumber"), FieldKind::Short, 0},
                {QStringLiteral("Descriptor"), FieldKind::Alpha, 12}},
            {{35, QStringLiteral("RETURN")}, {138, QStringLiteral("EURO")}});
        makeProgramTable(
            ecr, QStringLiteral("tEcrPrgKwa3000MajGrp"), number, {{1, QStringLiteral("DRINKS")}});
        makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000Employee"),
            {{QStringLiteral("Number"), FieldKind::Short, 0}, {QStringLiteral("Name"), FieldKind::Alpha, 12}},
            {{1, QStringLiteral("ALICE")}, {2, QStringLiteral("BOB")}, {3, QStringLiteral("CAROL")}});
        if (printControl.isEmpty())
            return;
        QList<kwa::db::FieldDef> flags {{QStringLiteral("Number"), FieldKind::Short, 0}};
        QVariantList row {1};
        for (int n = 1; n <= 20; ++n) {
            flags.append({QStringLiteral("Prnt MGrp ") + Two(n), FieldKind::Logical, 0});
            row.append(n == 1 || n == 2 ? QVariant(true) : n == 5 ? QVariant(false) : QVariant());
        }
        makeProgramTable(
            ecr, printControl, flags, printControlRow ? QList<QVariantList> {row} : QList<QVariantList> {});
    }

    // The form the report object creates, for what it declares.
    std::unique_ptr<TQrEcrRptKwa3000CshrLines> form(tEcrRpt &rpt, const char *formClass)
    {
        std::unique_ptr<TReportForm> created
            = CreateReportForm(TReportFormClass(QLatin1String(formClass)), rpt);
        return std::unique_ptr<TQrEcrRptKwa3000CshrLines>(
            static_cast<TQrEcrRptKwa3000CshrLines *>(created.release()));
    }
};

// The line bands placed, in print order, as "band=texts".
QStringList Lines(const LaidOutReport &layout, const QList<TFormLine> &table)
{
    QSet<QString> names;
    for (const TFormLine &line : table)
        names.insert(line.band);
    QStringList out;
    for (int page = 0; page < layout.pageCount(); ++page)
        for (int band = 0; band < layout.pages[page].bands.size(); ++band)
            if (const QString &name = layout.pages[page].bands[band].name; names.contains(name))
                out.append(name + QLatin1Char('=') + layout.bandTexts(page, band).join(QLatin1Char('|')));
    return out;
}

TEST_F(CashierForms, CashierLinesCaptionsAveragesAndZeroSkip)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    programTables(ecr);
    tEcrRpt &cashier = report(ecr, QStringLiteral("tEcrRptKwa3000Cashier"));
    decode(cashier, Blocks({CashierRecord(Alice), CashierRecord(Bob), CashierRecord(Carol)}));

    const LaidOutReport layout = presentAndWritePdf(cashier, true);
    EXPECT_EQ(title(layout), QStringLiteral("Cashier Report"));
    // Carol's record fails the whole-record test: neither header nor lines.
    EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")),
        QStringList({QStringLiteral("Cashier Num|Cashier Name|Count|Amount|Average|1|ALICE"),
            QStringLiteral("Cashier Num|Cashier Name|Count|Amount|Average|2|BOB")}));
    const QStringList expected {
        // Alice.
        QStringLiteral("qrbItemSales=ITEMS|4|$10.00|$2.50"),
        QStringLiteral("qrbPLUItem=|4|$10.00|$2.50"), // an empty descriptor
        QStringLiteral("qrbNetSales=NET|$9.00"),
        QStringLiteral("qrbCustomer=GUESTS|2"),
        QStringLiteral("qrbNumGuests=COVERS|7"),
        QStringLiteral("qrbRefund=RETURN|1|-$2.50|-$2.50"),
        QStringLiteral("qrbOverShort=OVER/SHORT|-$.75"),
        QStringLiteral("qrbCheckOverShort=OVER/SHORT|$.20"),
        QStringLiteral("qrbForeignCurr02=Foreign Currency 2|$12.34"), // key 139 missing
        QStringLiteral("qrbMajorGrp01=DRINKS|2|$6.00|$3.00"),
        QStringLiteral("qrbMajorGrp02=Major Group 02|1|$4.00|$4.00"), // group 2 missing; group 5 not printed
        QStringLiteral("qrbNumGuest=COVERS|3"),
        QStringLiteral("qrbTransferOut=XFER OUT|3|$7.50|$2.50"),
        QStringLiteral("QRChildBand1=G.C. Change Total|$1.50"),
        QStringLiteral("ChildBand1=Avg $/Item|$2.50"),
        QStringLiteral("ChildBand2=Avg #Item/Cust|$2.00"),
        QStringLiteral("ChildBand3=Avg $/Cust|$4.50"),
        // Bob: an amount without a count averages 0; no customers, no
        // customer lines.
        QStringLiteral("qrbItemSales=ITEMS|0|$12.50|$.00"),
        QStringLiteral("qrbNetSales=NET|$5.00"),
        QStringLiteral("ChildBand1=Avg $/Item|$.00"),
    };
    EXPECT_EQ(Lines(layout, CashierLines()), expected);

    // Zero Skip off: every record and every line but the major groups whose
    // print control is not on (5 off, 3 and the rest never set).
    const LaidOutReport all = present(cashier, false);
    EXPECT_EQ(bands(all, QStringLiteral("DetailBand1")).size(), 3);
    EXPECT_EQ(Lines(all, CashierLines()).size(), 3 * (91 - 18));
    EXPECT_EQ(bands(all, QStringLiteral("qrbMajorGrp02")).size(), 3);
    for (const char *never : {"qrbMajorGrp03", "qrbMajorGrp05", "qrbMajorGrp20"})
        EXPECT_TRUE(bands(all, QLatin1String(never)).isEmpty()) << never;
    EXPECT_EQ(bands(all, QStringLiteral("qrbCoupon")).value(2), QStringLiteral("Coupon|0|$.00|$.00"));
    EXPECT_EQ(bands(all, QStringLiteral("qrbNumGuests")).value(2), QStringLiteral("COVERS|7"));
    EXPECT_EQ(bands(all, QStringLiteral("ChildBand2")).value(2), QStringLiteral("Avg #Item/Cust|$.00"));
}

// The major group lines follow the print control of the register's firmware
// first: a table without its row prints none of them, Zero Skip or not.
struct PrintControlCase
{
    const TClassRef *firmware;
    const char *reportClass;
    const char *printControl;
    bool row;
    int groupLines;
};

void PrintTo(const PrintControlCase &c, std::ostream *out)
{
    *out << c.reportClass << " with " << c.printControl;
}

class CashierPrintControl : public CashierForms, public ::testing::WithParamInterface<PrintControlCase>
{
};

TEST_P(CashierPrintControl, MajorGroupsNeedTheirFlag)
{
    const PrintControlCase &c = GetParam();
    tEcr &ecr = driver(*c.firmware);
    programTables(ecr, QLatin1String(c.printControl), c.row);
    tEcrRpt &cashier = report(ecr, QLatin1String(c.reportClass));
    const bool debit = QLatin1String(c.reportClass).endsWith(QLatin1String("303"));
    decode(cashier, Blocks({CashierRecord(Alice, debit ? std::optional<qint64>(9999) : std::nullopt)}));
    for (bool zeroSkip : {true, false}) {
        const LaidOutReport layout = present(cashier, zeroSkip);
        int groups = 0;
        for (int n = 1; n <= 20; ++n)
            groups += int(bands(layout, QStringLiteral("qrbMajorGrp") + Two(n)).size());
        EXPECT_EQ(groups, c.groupLines) << zeroSkip;
        // The debit card of the 3.03 table is printed nowhere.
        EXPECT_FALSE(layout.lines().join(QLatin1Char('\n')).contains(QLatin1String("99.99")));
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, CashierPrintControl,
    ::testing::Values(PrintControlCase {&tEcrKwa3000V0402::StaticClass(), "tEcrRptKwa3000Cashier",
                          "tEcrPrgKwa3000PrntCtrl402", true, 2},
        PrintControlCase {&tEcrKwa3000V0305::StaticClass(), "tEcrRptKwa3000Cshr303",
            "tEcrPrgKwa3000PrntCtrl304", false, 0}),
    [](const ::testing::TestParamInfo<PrintControlCase> &info) {
        return std::string(info.param.printControl);
    });

TEST_F(CashierForms, DayShiftDiffersFromTheCashierForm)
{
    // The 3.03 firmware's table, with its debit card.
    tEcr &ecr = driver(tEcrKwa3000V0303::StaticClass());
    programTables(ecr, QString());
    tEcrRpt &shifts = report(ecr, QStringLiteral("tEcrRptKwa3000DayShift303"));
    decode(shifts, Blocks({CashierRecord(Alice, 9999), CashierRecord(Carol, 0), CashierRecord({}, 0)}));

    const LaidOutReport layout = presentAndWritePdf(shifts, true);
    EXPECT_EQ(title(layout), QStringLiteral("Day Shift"));
    // Carol's 7 guests are in the field the day shift prints nowhere.
    EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")),
        QStringList {QStringLiteral("Day Shift Num|Count|Amount|Average|1")});
    // Line 13 shows the field it is printed by, as line 57 does; every group
    // sold prints; the change through the amount mask; no averages per item
    // or customer.
    EXPECT_EQ(Lines(layout, DayShiftLines()),
        QStringList({QStringLiteral("qrbItemSales=ITEMS|4|$10.00|$2.50"),
            QStringLiteral("qrbPLUItem=|4|$10.00|$2.50"), QStringLiteral("qrbNetSales=NET|$9.00"),
            QStringLiteral("qrbCustomer=GUESTS|2"), QStringLiteral("qrbNumGuests=COVERS|3"),
            QStringLiteral("qrbRefund=RETURN|1|-$2.50|-$2.50"),
            QStringLiteral("qrbOverShort=OVER/SHORT|-$.75"),
            QStringLiteral("qrbCheckOverShort=OVER/SHORT|$.20"),
            QStringLiteral("qrbForeignCurr02=Foreign Currency 02|$12.34"),
            QStringLiteral("qrbMajorGrp01=DRINKS|2|$6.00|$3.00"),
            QStringLiteral("qrbMajorGrp02=Major Group 02|1|$4.00|$4.00"),
            QStringLiteral("qrbMajorGrp05=Major Group 05|9|$9.00|$1.00"),
            QStringLiteral("qrbNumGuest=COVERS|3"), QStringLiteral("qrbTransferOut=XFER OUT|3|$7.50|$2.50"),
            QStringLiteral("qrbGC=G.C. Change|$1.50")}));
    for (const char *absent : {"ChildBand1", "ChildBand2", "ChildBand3", "QRChildBand1"})
        EXPECT_TRUE(bands(layout, QLatin1String(absent)).isEmpty()) << absent;
    EXPECT_FALSE(layout.lines().join(QLatin1Char('\n')).contains(QLatin1String("99.99")));

    // Zero Skip off: all three shifts with lines 1 to 88, every major group.
    const LaidOutReport all = present(shifts, false);
    EXPECT_EQ(bands(all, QStringLiteral("DetailBand1")).size(), 3);
    EXPECT_EQ(Lines(all, DayShiftLines()).size(), 3 * 88);
    EXPECT_EQ(bands(all, QStringLiteral("qrbForeignCurr01")).value(0), QStringLiteral("EURO|$.00"));
    EXPECT_EQ(bands(all, QStringLiteral("qrbNumGuests")).value(1), QStringLiteral("COVERS|0"));
}

// The line tables: the captions looked up (47 report descriptors, 19 function
// keys, 20 major groups), the labels of the two shared descriptors, and the
// handlers the bands are bound to.
TEST_F(CashierForms, LineTablesAndHandlerNames)
{
    QMap<TCaptionFrom, int> lookups;
    for (const TFormLine &line : CashierLines())
        ++lookups[line.from];
    EXPECT_EQ(lookups.value(TCaptionFrom::Descriptor), 47);
    EXPECT_EQ(lookups.value(TCaptionFrom::FunctionKey), 19);
    EXPECT_EQ(lookups.value(TCaptionFrom::MajorGroup), 20);
    EXPECT_EQ(CashierLines().size(), 91);
    EXPECT_EQ(DayShiftLines().size(), 88);

    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    auto cashier = form(report(ecr, QStringLiteral("tEcrRptKwa3000Cashier")), "TQrEcrRptKwa3000Cshr");
    auto dayShift = form(report(ecr, QStringLiteral("tEcrRptKwa3000DayShift")), "TQrEcrRptKwa3000DayShift");
    ASSERT_TRUE(cashier && dayShift);
    EXPECT_TRUE(cashier->TitleBand1->forceNewPage);
    EXPECT_FALSE(dayShift->TitleBand1->forceNewPage);
    EXPECT_TRUE(cashier->SetTable(QStringLiteral("tblOpts"), nullptr));
    EXPECT_FALSE(dayShift->SetTable(QStringLiteral("tblOpts"), nullptr));

    const struct
    {
        TQrEcrRptKwa3000CshrLines *form;
        const char *band;
        const char *label;
        const char *handler;
    } bound[] {{cashier.get(), "qrbOverShort", "Desc19", "qrbOverShortBeforePrint"},
        {cashier.get(), "qrbCheckOverShort", "Desc19_2", "qrbCheckOverShortBeforePrint"},
        {cashier.get(), "qrbNumGuest", "Desc67_2", "qrbNumGuestBeforePrint"},
        {cashier.get(), "qrbMajorGrp07", "Grp7", "qrbMajorGrp07BeforePrint"},
        {cashier.get(), "qrbCharge10", "Func137", "qrbCharge10BeforePrint"},
        {cashier.get(), "QRChildBand1", "lblGCChange", "QRChildBand2BeforePrint"},
        {cashier.get(), "ChildBand1", "lblAvgItem", "qrbItemSalesBeforePrint"},
        {cashier.get(), "ChildBand3", "lblAvgCust", "qrbCustomerBeforePrint"},
        {dayShift.get(), "qrbGC", "lblGCChange", "qrbGCBeforePrint"}};
    for (const auto &b : bound) {
        SCOPED_TRACE(b.band);
        const TPlacedLine *line = b.form->Lines().find(QLatin1String(b.band));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->caption->name, QLatin1String(b.label));
        EXPECT_EQ(b.form->Lines().handlerOf(QLatin1String(b.band)), QLatin1String(b.handler));
        EXPECT_TRUE(bool(b.form->Lines().handler(QLatin1String(b.handler))));
    }
}

} // namespace
