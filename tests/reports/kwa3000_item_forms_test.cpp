// The item and group report forms over polls decoded from register blocks:
// captions, masks, shares of the grand total, Zero Skip on and off, sub group
// headers and footers, page breaks, the summary rule, commissions and the
// inventory's cases and singles, with the totals worked out by hand.
#include "core/settings_file.h"
#include "reports/kwa3000_item_forms.h"
#include "tests/reports/kwa3000_form_test_support.h"

#include <limits>

using kwa::db::FieldKind;
using kwa::report::LaidOutReport;

namespace {

// A PLU record: total (6 bytes, cents), count, promotion, waste (5 bytes
// each), weight, promotion weight, waste weight (6 bytes each).
QByteArray PluRecord(qint64 cents, qint64 count, qint64 promotion = 0, qint64 waste = 0, qint64 weight = 0)
{
    return Bcd(cents, 6) + Bcd(count, 5) + Bcd(promotion, 5) + Bcd(waste, 5) + Bcd(weight, 6) + Bcd(0, 6) + Bcd(0, 6);
}

// A group record: total (6 bytes, cents), count (5), weight (6).
QByteArray GroupRecord(qint64 cents, qint64 count, qint64 weight = 0)
{
    return Bcd(cents, 6) + Bcd(count, 5) + Bcd(weight, 6);
}

class ItemForms : public Kwa3000FormTest
{
protected:
    // Items 1 to 6 in sub groups 3, 3, 7, 7, 9 and 9.
    void pluTable(tEcr &ecr)
    {
        makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000PLU"),
            {{QStringLiteral("Memory Number"), FieldKind::Long, 0}, {QStringLiteral("PluCode"), FieldKind::Long, 0},
                {QStringLiteral("Descriptor"), FieldKind::Alpha, 12}, {QStringLiteral("SubGrp"), FieldKind::Short, 0}},
            {{1, 4711, QStringLiteral("APPLE"), 3}, {2, 4712, QStringLiteral("PEAR"), 3},
                {3, 4713, QStringLiteral("PLUM"), 7}, {4, 4714, QStringLiteral("KIWI"), 7},
                {5, 4715, QStringLiteral("LIME"), 9}, {6, 4716, QStringLiteral("FIG"), 9}});
    }
    // Totals 50, 30, 20 and -10; a line with only waste; a line of zeros.
    QList<QByteArray> pluBlocks()
    {
        return {StoredBlock(PluRecord(5000, 5, 1, 0, 100) + PluRecord(3000, 3) + PluRecord(2000, 2)
                + PluRecord(-1000, 1) + PluRecord(0, 0, 0, 2) + PluRecord(0, 0),
            6)};
    }
};

TEST_F(ItemForms, PluLinesSharesZeroSkipAndSums)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    pluTable(ecr);
    tEcrRpt &plu = report(ecr, QStringLiteral("tEcrRptKwa3000PLU"));
    decode(plu, pluBlocks());

    const LaidOutReport skipped = presentAndWritePdf(plu, true);
    EXPECT_EQ(title(skipped), QStringLiteral("PLU"));
    EXPECT_EQ(bands(skipped, QStringLiteral("ColumnHeaderBand1")),
        QStringList {QStringLiteral(
            "PLU #|Seq. #|Descriptor|Count|Amount|Average|Percentage|Promo|Waste|Weight")});
    // The grand total is 100 (the refund left out); a refund's share is 0%.
    const QStringList lines {QStringLiteral("4711|1|APPLE|5|$50.00|$10.00|50%|1|0|100"),
        QStringLiteral("4712|2|PEAR|3|$30.00|$10.00|30%|0|0|0"),
        QStringLiteral("4713|3|PLUM|2|$20.00|$10.00|20%|0|0|0"),
        QStringLiteral("4714|4|KIWI|1|-$10.00|-$10.00|0%|0|0|0"),
        QStringLiteral("4715|5|LIME|0|$.00|$.00|0%|0|2|0")};
    EXPECT_EQ(bands(skipped, QStringLiteral("DetailBand1")), lines);
    // 11 items for 90.00: 8.18 each.
    EXPECT_EQ(bands(skipped, QStringLiteral("SummaryBand1")), QStringList {QStringLiteral("Totals|11|$90.00|$8.18|1|2|100")});

    const LaidOutReport all = present(plu, false);
    EXPECT_EQ(bands(all, QStringLiteral("DetailBand1")), lines + QStringList {QStringLiteral("4716|6|FIG|0|$.00|$.00|0%|0|0|0")});
    EXPECT_EQ(bands(all, QStringLiteral("SummaryBand1")), bands(skipped, QStringLiteral("SummaryBand1")));

    // A poll whose lines all count nothing prints no summary line, Zero Skip
    // or not.
    decode(plu, {StoredBlock(PluRecord(0, 0, 0, 3) + PluRecord(0, 0), 2)});
    for (const bool zeroSkip : {true, false}) {
        const LaidOutReport empty = present(plu, zeroSkip);
        EXPECT_EQ(bands(empty, QStringLiteral("DetailBand1")).size(), zeroSkip ? 1 : 2);
        EXPECT_TRUE(bands(empty, QStringLiteral("SummaryBand1")).isEmpty());
    }
}

// Amounts in cents. Shares a hair below a cut stay below it, however close,
// and shares on a cut are not cut to the one below.
TEST(PluShare, CutExactlyAfterTheSecondDecimalWithoutTrailingZeros)
{
    const struct
    {
        qint64 total;
        qint64 grand;
        const char *text;
    } cases[] = {{51, 100000, "0.05%"}, {49, 1000000, "0%"}, {333333, 1000000, "33.33%"}, {700, 700, "100%"},
        {1250, 10000, "12.5%"}, {2900, 10000, "29%"}, {29, 100, "29%"}, {51, 10000, "0.51%"}, {0, 10000, "0%"},
        {-500, 10000, "0%"}, {300, 0, "0%"}, {1, 10000, "0.01%"}, {1, 10001, "0%"},
        // 4.9999999999975% and 28.999999999999...%: below the cut.
        {1999999999999, 40000000000000, "4.99%"}, {2899999999999, 10000000000000, "28.99%"},
        // Exactly on a cut, with a grand total that is no round number.
        {1, 3, "33.33%"}, {7, 700, "1%"}, {2001, 3000, "66.7%"},
        // The largest amounts the cents hold.
        {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), "100%"},
        {std::numeric_limits<qint64>::max() / 2, std::numeric_limits<qint64>::max(), "49.99%"}};
    for (const auto &c : cases)
        EXPECT_EQ(TQrEcrRptKwa3000Plu::Percentage(c.total, c.grand), QLatin1String(c.text))
            << c.total << " of " << c.grand;
}

TEST_F(ItemForms, PluBySubgroupHeadsGroupsByTheirDescriptorAndSumsThePrintedLines)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    pluTable(ecr);
    // Sub group 7 is not in the group table: headed by its number.
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000Groups"),
        {{QStringLiteral("Number"), FieldKind::Short, 0}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12}},
        {{3, QStringLiteral("FRUIT")}, {9, QStringLiteral("CITRUS")}});
    tEcrRpt &bySubGroup = report(ecr, QStringLiteral("tEcrRptKwa3000PLUBySubGroup"));
    decode(bySubGroup, pluBlocks());

    const LaidOutReport layout = presentAndWritePdf(bySubGroup, true);
    EXPECT_EQ(title(layout), QStringLiteral("PLU By Subgroup"));
    // The column titles are the PLU form's; only the lines leave the share
    // out.
    EXPECT_EQ(bands(layout, QStringLiteral("ColumnHeaderBand1")),
        QStringList {QStringLiteral("PLU #|Seq. #|Descriptor|Count|Amount|Average|Percentage|Promo|Waste|Weight")});
    EXPECT_EQ(bands(layout, QStringLiteral("QRGroup1")),
        QStringList({"Subgroup:|FRUIT", "Subgroup:|7", "Subgroup:|CITRUS"}));
    EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")),
        QStringList({"4711|1|APPLE|5|$50.00|$10.00|1|0|100", "4712|2|PEAR|3|$30.00|$10.00|0|0|0",
            "4713|3|PLUM|2|$20.00|$10.00|0|0|0", "4714|4|KIWI|1|-$10.00|-$10.00|0|0|0", "4715|5|LIME|0|$.00|$.00|0|2|0"}));
    // The group of the waste-only line counts nothing: its average is 0.
    EXPECT_EQ(bands(layout, QStringLiteral("qrGroupFooter")),
        QStringList({"Group Total:|8|80.00|10.00|1|0|100", "Group Total:|3|10.00|3.33|0|0|0",
            "Group Total:|0|0.00|0.00|0|2|0"}));
    EXPECT_EQ(bands(layout, QStringLiteral("SummaryBand1")), QStringList {QStringLiteral("Totals|11|$90.00|$8.18|1|2")});

    // Zero Skip off: the line of zeros prints, and the footers start afresh
    // in the new run.
    const LaidOutReport all = present(bySubGroup, false);
    EXPECT_EQ(bands(all, QStringLiteral("DetailBand1")).size(), 6);
    EXPECT_EQ(bands(all, QStringLiteral("qrGroupFooter")).first(), QStringLiteral("Group Total:|8|80.00|10.00|1|0|100"));
}

TEST_F(ItemForms, ManyLinesBreakPagesUnderTheColumnTitles)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &plu = report(ecr, QStringLiteral("tEcrRptKwa3000PLU"));
    QByteArray first;
    for (int i = 1; i <= 50; ++i)
        first += PluRecord(100 * i, 1);
    decode(plu, {StoredBlock(first, 50), StoredBlock(PluRecord(100, 1) + PluRecord(0, 0), 2)});

    const LaidOutReport layout = present(plu, false);
    ASSERT_EQ(layout.pageCount(), 2);
    EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")).size(), 52);
    // The title once, the column titles on every page, the summary at the end.
    EXPECT_EQ(layout.bandsNamed(QStringLiteral("TitleBand1")), (QList<QPair<int, int>> {{0, 0}}));
    const auto columns = layout.bandsNamed(QStringLiteral("ColumnHeaderBand1"));
    ASSERT_EQ(columns.size(), 2);
    EXPECT_EQ(columns[1], (QPair<int, int>(1, 0)));
    EXPECT_EQ(layout.bandsNamed(QStringLiteral("SummaryBand1")).value(0).first, 1);
    // 1 + .. + 50 and one more: 1276.00 for 51 items.
    EXPECT_EQ(bands(layout, QStringLiteral("SummaryBand1")).value(0), QStringLiteral("Totals|51|$1,276.00|$25.02|0|0|0"));
    for (const auto &[page, band] : layout.bandsNamed(QStringLiteral("DetailBand1")))
        EXPECT_LE(layout.pages[page].bands[band].rect.bottom(), 279.4 - 10 + 1e-6);
}

// Amounts that cancel to the cent leave a running total of nothing: no
// summary line, on every form whose summary asks for a non-zero total.
TEST_F(ItemForms, AmountsThatCancelPrintNoSummary)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    // 0.10 + 0.20 - 0.30 for three items.
    const QList<QByteArray> plus {StoredBlock(PluRecord(10, 1) + PluRecord(20, 1) + PluRecord(-30, 1), 3)};
    const QList<QByteArray> groups {StoredBlock(GroupRecord(10, 1) + GroupRecord(20, 1) + GroupRecord(-30, 1), 3)};
    const struct
    {
        const char *report;
        const QList<QByteArray> &blocks;
    } cases[] {{"tEcrRptKwa3000PLU", plus}, {"tEcrRptKwa3000PLUBySubGroup", plus},
        {"tEcrRptKwa3000MajorGroup", groups}, {"tEcrRptKwa3000SubGroup", groups}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.report);
        tEcrRpt &rpt = report(ecr, QLatin1String(c.report));
        decode(rpt, c.blocks);
        const LaidOutReport layout = present(rpt, false);
        EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")).size(), 3);
        EXPECT_TRUE(bands(layout, QStringLiteral("SummaryBand1")).isEmpty())
            << bands(layout, QStringLiteral("SummaryBand1")).join(u'/').toStdString();
    }
}

// Each form laid out with the widest values the register sends (amounts of
// 11 digits, counts of 9, weights of 11, stocks of 5) side by side: every
// column holds its value without running into the next.
TEST_F(ItemForms, TheWidestValuesStayInTheirColumns)
{
    constexpr qint64 Amount = -99999999999;
    constexpr qint64 Count = -999999999;
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    pluTable(ecr);
    // The widest amounts and counts (weights as wide as their long integer
    // field holds); an average of the whole amount; a share.
    const QList<QByteArray> plus {StoredBlock(PluRecord(Amount, Count, Count, Count, Count)
            + PluRecord(Amount, 1, Count, Count, Count) + PluRecord(-Amount, 3, 0, 0, 0),
        3)};
    const QList<QByteArray> groups {StoredBlock(GroupRecord(Amount, Count, Count) + GroupRecord(Amount, 1, Count)
            + GroupRecord(-Amount, 3, -Count),
        3)};
    auto quantities = [](qint64 q) {
        QByteArray record;
        for (int i = 0; i < 7; ++i)
            record += Bcd(q, 5);
        return record;
    };
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000InvtItm"),
        {{QStringLiteral("Number"), FieldKind::Short, 0}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12},
            {QStringLiteral("FCTR"), FieldKind::Long, 0}, {QStringLiteral("Unit Desc"), FieldKind::Alpha, 4},
            {QStringLiteral("Cost"), FieldKind::Money, 0}, {QStringLiteral("Recipe Unit"), FieldKind::Alpha, 4}},
        {{1, QStringLiteral("WWWWWWWWWWWW"), 1, QStringLiteral("WWWW"), 1.0, QStringLiteral("WWWW")}});
    const struct
    {
        const char *report;
        QList<QByteArray> blocks;
    } cases[] {{"tEcrRptKwa3000PLU", plus}, {"tEcrRptKwa3000PLUBySubGroup", plus},
        {"tEcrRptKwa3000MajorGroup", groups}, {"tEcrRptKwa3000SubGroup", groups},
        {"tEcrRptKwa3000SpcItmStk", {StoredBlock(Bcd(-99999, 3) + Bcd(99999, 3), 2)}},
        {"tEcrRptKwa3000Invt", {StoredBlock(quantities(Count), 1)}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.report);
        tEcrRpt &rpt = report(ecr, QLatin1String(c.report));
        decode(rpt, c.blocks);
        const LaidOutReport layout = present(rpt, false);
        ASSERT_FALSE(bands(layout, QStringLiteral("DetailBand1")).isEmpty());
        expectTextsApart(layout);
    }
    // The widest amount stands whole.
    const LaidOutReport layout = present(report(ecr, QStringLiteral("tEcrRptKwa3000PLU")), false);
    EXPECT_TRUE(bands(layout, QStringLiteral("DetailBand1"))
                    .value(1)
                    .contains(QStringLiteral("|-$999,999,999.99|-$999,999,999.99|")))
        << bands(layout, QStringLiteral("DetailBand1")).value(1).toStdString();

    // The commission layout too.
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeBool(QStringLiteral("Value"), true);
    tEcrRpt &commissions = report(ecr, QStringLiteral("tEcrRptKwa3000MajorGroup"));
    decode(commissions, groups);
    expectTextsApart(present(commissions, false));
}

TEST_F(ItemForms, MajorAndSubGroupLinesAndSums)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    const QList<kwa::db::FieldDef> groupFields {{QStringLiteral("Number"), FieldKind::Short, 0},
        {QStringLiteral("Descriptor"), FieldKind::Alpha, 12}};
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000MajGrp"), groupFields, {{1, QStringLiteral("FOOD")}});
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000SubGrp"), groupFields, {{3, QStringLiteral("DESSERT")}});
    // 12.50 for 5, weight 3; nothing; 7.50 for no count, weight 4.
    const QList<QByteArray> blocks {StoredBlock(GroupRecord(1250, 5, 3) + GroupRecord(0, 0) + GroupRecord(750, 0, 4), 3)};

    struct Case
    {
        const char *report;
        const char *title;
        const char *numberTitle;
        const char *firstName;
        const char *thirdName;
        const char *sums;
    };
    const Case cases[] {
        {"tEcrRptKwa3000MajorGroup", "Major Group", "Group Number", "FOOD", "Undefined", "Totals|5|$20.00|$4.00"},
        {"tEcrRptKwa3000SubGroup", "Sub Group", "Number", "Undefined", "DESSERT", "Totals|5|$20.00|$4.00|7"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.report);
        tEcrRpt &rpt = report(ecr, QLatin1String(c.report));
        decode(rpt, blocks);
        const LaidOutReport layout = presentAndWritePdf(rpt, true);
        EXPECT_EQ(title(layout), QLatin1String(c.title));
        EXPECT_EQ(bands(layout, QStringLiteral("ColumnHeaderBand1")).value(0),
            QStringLiteral("%1|Descriptor|Count|Amount|Average|Weight").arg(QLatin1String(c.numberTitle)));
        // A line with no count but an amount prints, its average 0.
        EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")),
            QStringList({QStringLiteral("1|%1|5|$12.50|$2.50|3").arg(QLatin1String(c.firstName)),
                QStringLiteral("3|%1|0|$7.50|$.00|4").arg(QLatin1String(c.thirdName))}));
        EXPECT_EQ(bands(layout, QStringLiteral("SummaryBand1")), QStringList {QLatin1String(c.sums)});
        EXPECT_EQ(bands(present(rpt, false), QStringLiteral("DetailBand1")).size(), 3);
    }
}

TEST_F(ItemForms, MajorGroupWithCommissionsAndTax)
{
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeBool(QStringLiteral("Value"), true);
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeFloat(QStringLiteral("Tax"), 8);
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000MajGrp"),
        {{QStringLiteral("Number"), FieldKind::Short, 0}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12},
            {QStringLiteral("Time Period Print"), FieldKind::Logical, 0}, {QStringLiteral("Percent"), FieldKind::Number, 0}},
        {{1, QStringLiteral("FOOD"), true, 5.0}, {2, QStringLiteral("DRINKS"), true, 0.0}});
    tEcrRpt &groups = report(ecr, QStringLiteral("tEcrRptKwa3000MajorGroup"));
    decode(groups, {StoredBlock(GroupRecord(1000, 2) + GroupRecord(0, 0), 2)});

    const LaidOutReport layout = presentAndWritePdf(groups, true);
    EXPECT_EQ(title(layout), QStringLiteral("Major Group"));
    ASSERT_EQ(bands(layout, QStringLiteral("DetailBand1")),
        QStringList {QStringLiteral("Group |1|Count|2|Percent|5.00%|Descriptor|FOOD|Amount|$10.00|Commission|$0.50")});
    // 10.00 at 5%: 0.50; 8% tax on it: 0.04; 0.54 in all.
    auto text = [&layout](const char *name) { return layout.item(0, QLatin1String(name))->text; };
    EXPECT_EQ(text("lblTotCommission"), QStringLiteral("$0.50"));
    EXPECT_EQ(text("lblTax"), QStringLiteral("8"));
    EXPECT_EQ(text("lblTaxAmount"), QStringLiteral("$0.04"));
    EXPECT_EQ(text("lblTotal"), QStringLiteral("$0.54"));
    EXPECT_EQ(text("QRExpr1"), QStringLiteral("2"));
    EXPECT_EQ(text("QRExpr2"), QStringLiteral("$10.00"));

    // Whole cents, halves to the even cent.
    EXPECT_DOUBLE_EQ(TQrEcrRptKwa3000MjrGrp2::Commission(10.00, 5), 0.50);
    EXPECT_DOUBLE_EQ(TQrEcrRptKwa3000MjrGrp2::Commission(0.50, 8), 0.04);
    EXPECT_DOUBLE_EQ(TQrEcrRptKwa3000MjrGrp2::Commission(0.249, 10), 0.02);
    EXPECT_DOUBLE_EQ(TQrEcrRptKwa3000MjrGrp2::Commission(-10.00, 5), -0.50);
}

TEST_F(ItemForms, SpecialItemStockAndInventoryQuantities)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &stock = report(ecr, QStringLiteral("tEcrRptKwa3000SpcItmStk"));
    decode(stock, {StoredBlock(Bcd(5, 3) + Bcd(0, 3) + Bcd(-2, 3), 3)});
    const LaidOutReport stockLayout = presentAndWritePdf(stock, true);
    EXPECT_EQ(title(stockLayout), QStringLiteral("Special Item Stock"));
    EXPECT_EQ(bands(stockLayout, QStringLiteral("ColumnHeaderBand1")).value(0),
        QStringLiteral("Memory #|PLU #|Descriptor|Stock"));
    QStringList shown;
    for (const auto *item : stockLayout.items(QStringLiteral("QRDBText13")))
        shown.append(item->text);
    EXPECT_EQ(shown, QStringList({"5", "-2"}));
    EXPECT_EQ(present(stock, false).items(QStringLiteral("QRDBText13")).size(), 3);

    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000InvtItm"),
        {{QStringLiteral("Number"), FieldKind::Short, 0}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12},
            {QStringLiteral("FCTR"), FieldKind::Long, 0}, {QStringLiteral("Unit Desc"), FieldKind::Alpha, 4},
            {QStringLiteral("Cost"), FieldKind::Money, 0}, {QStringLiteral("Recipe Unit"), FieldKind::Alpha, 4}},
        {{1, QStringLiteral("COLA"), 12, QStringLiteral("CASE"), 1.0, QStringLiteral("CAN")},
            {2, QStringLiteral("TEA"), 12, QStringLiteral("BOX"), 1.0, QStringLiteral("BAG")},
            {3, QStringLiteral("SALT"), 0, QStringLiteral("BAG"), 1.0, QStringLiteral("G")},
            {4, QStringLiteral("ICE"), 6, QStringLiteral("BAG"), 1.0, QStringLiteral("KG")}});
    // Actual 30, -30 and 30 (no pack factor); the fourth item all zero. The
    // record holds Begin, Actual, Receipt, Trans In, Trans Out, Waste, Total.
    auto quantities = [](qint64 actual, qint64 waste = 0) {
        return Bcd(0, 5) + Bcd(actual, 5) + Bcd(0, 5) + Bcd(0, 5) + Bcd(0, 5) + Bcd(waste, 5) + Bcd(0, 5);
    };
    tEcrRpt &inventory = report(ecr, QStringLiteral("tEcrRptKwa3000Invt"));
    decode(inventory, {StoredBlock(quantities(30, 13) + quantities(-30) + quantities(30) + quantities(0), 4)});
    const LaidOutReport layout = presentAndWritePdf(inventory, true);
    EXPECT_EQ(title(layout), QStringLiteral("Inventory"));
    auto texts = [&layout](const char *name) {
        QStringList out;
        for (const auto *item : layout.items(QLatin1String(name)))
            out.append(item->text);
        return out;
    };
    EXPECT_EQ(texts("lblActualCase"), QStringList({"2.00", "-2.00", "0.00"}));
    EXPECT_EQ(texts("lblActualSngl"), QStringList({"6.00", "-6.00", "0.00"}));
    EXPECT_EQ(texts("lblWasteCase"), QStringList({"1.00", "0.00", "0.00"}));
    EXPECT_EQ(texts("lblWasteSngl"), QStringList({"1.00", "0.00", "0.00"}));
    EXPECT_EQ(texts("QRDBText11"), QStringList({"COLA", "TEA", "SALT"}));
    const QStringList block = bands(layout, QStringLiteral("DetailBand1")).value(0).split(QLatin1Char('|'));
    for (const char *caption : {"Number", "Descriptor", "FCTR", "Recipe Unit", "Inv Unit", "Actual", "Trans Out", "CASE"})
        EXPECT_TRUE(block.contains(QLatin1String(caption))) << caption;
    EXPECT_EQ(bands(present(inventory, false), QStringLiteral("DetailBand1")).size(), 4);
}

} // namespace
