// The layout of band reports, read back from what was placed where: the
// order of the bands, vetoes and child bands, group breaks with their sums,
// page breaks with headers and footers, bands that grow with a memo, paper
// and units, and a report over a real table with masks.
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/report/report.h"
#include "tests/support/qt_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kwa::report;

namespace {

// The names of the placed bands, in order, with their page (1 up).
QStringList BandOrder(const LaidOutReport &layout)
{
    // The page number goes in front of each name, so one list comparison checks both the order and
    // the page breaks.
    QStringList names;
    for (int p = 0; p < layout.pageCount(); ++p)
        for (const PlacedBand &b : layout.pages[p].bands)
            names.append(QStringLiteral("%1:%2").arg(p + 1).arg(b.name));
    return names;
}

// A report over a list the test fills: rows of (group, name, amount).
struct Row
{
    int group;
    QString name;
    double amount;
};

// The resolver set here reads the row the report is on at the moment of the call, so handlers and
// expressions that run during a layout see the current record.
class ListReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        report.title = QStringLiteral("Test Listing");
        report.setFieldResolver([this](const QString &name) -> QVariant {
            // recordNumber counts from 1. Before the first row the index is -1, and the check
            // below then gives an empty value instead of reading outside the list.
            const int i = report.recordNumber() - 1;
            if (i < 0 || i >= rows.size())
                return {};
            if (name == QLatin1String("List.Group"))
                return rows[i].group;
            if (name == QLatin1String("List.Name"))
                return rows[i].name;
            if (name == QLatin1String("List.Amount"))
                return rows[i].amount;
            return {};
        });
    }
    void setRows(QList<Row> list)
    {
        // The list and the report's row count have to change together, since the report knows the
        // rows only by their number. The count is taken from rows because list has been moved
        // from.
        rows = std::move(list);
        report.setRowCount(int(rows.size()));
    }

    Report report;
    QList<Row> rows;
};

TEST_F(ListReport, BandsComeInTheirOrderAndVetoesLeaveOnlyTheirBand)
{
    report.AddBand(BandType::PageHeader, QStringLiteral("PageHeader"), 8)
        .AddSysData(QStringLiteral("PageNo"), SysData::PageNumber, {150, 0, 30, 5}, QStringLiteral("Page: "));
    report.AddBand(BandType::Title, QStringLiteral("Title"), 10)
        .AddSysData(QStringLiteral("TitleText"), SysData::ReportTitle, {0, 0, 100, 8});
    report.AddBand(BandType::ColumnHeader, QStringLiteral("Columns"), 6)
        .AddLabel(QStringLiteral("lblName"), QStringLiteral("Name"), {0, 0, 40, 5});
    // This reference is used again after more bands are added, so AddBand must leave the earlier
    // bands where they are.
    Band &detail = report.AddBand(BandType::Detail, QStringLiteral("Detail"), 5);
    detail.AddDataText(QStringLiteral("dbName"), QStringLiteral("List"), QStringLiteral("Name"), {0, 0, 40, 5});
    detail.AddDataText(QStringLiteral("dbAmount"), QStringLiteral("List"), QStringLiteral("Amount"),
        {50, 0, 30, 5}, QStringLiteral("$###,###,###.00"));
    Band &child = detail.AddChild(QStringLiteral("Child1"), 4);
    child.AddLabel(QStringLiteral("lblChild"), QStringLiteral("child"), {0, 0, 20, 4});
    // Despite the variable's name, this band is added to detail itself and is a second child
    // beside Child1. It has no items, so it shows up in the band order but not in the lines.
    Band &grandChild = detail.AddChild(QStringLiteral("Child2"), 4);
    // The sum is 0.5 + 0 + 3.25 = 3.75.
    report.AddBand(BandType::Summary, QStringLiteral("Summary"), 6)
        .AddExprText(QStringLiteral("sumAmount"), QStringLiteral("SUM(List.Amount)"), {50, 0, 30, 5},
            QStringLiteral("$###,###,###.00"));
    report.AddBand(BandType::PageFooter, QStringLiteral("PageFooter"), 6);

    // The detail of the zero row and the first child of the second row are
    // vetoed; the children still print after a vetoed parent.
    QStringList after;
    // The handler runs for each row and sets print both ways, so the veto of one row does not
    // carry over to the next.
    detail.beforePrint = [this](Band &, bool &print) { print = rows[report.recordNumber() - 1].amount != 0; };
    child.beforePrint = [this](Band &, bool &print) { print = report.recordNumber() != 2; };
    // This runs for a vetoed band too, with printed false, which is why "Detail 0" is in the list
    // checked below.
    detail.afterPrint = [&](Band &band, bool printed) {
        after.append(QStringLiteral("%1 %2").arg(band.name()).arg(printed));
    };
    grandChild.afterPrint = detail.afterPrint;
    int runs = 0;
    // The first two layouts go ahead and the third is cancelled.
    report.beforePrint = [&](Report &) { return ++runs < 3; };

    setRows({{1, QStringLiteral("Cola"), 0.5}, {1, QStringLiteral("Tea"), 0}, {2, QStringLiteral("Beer"), 3.25}});
    const LaidOutReport layout = report.Layout();
    ASSERT_EQ(layout.pageCount(), 1);
    // Child2 comes twice in a row: once for the first record, and once for the second, whose
    // detail and first child are both vetoed.
    EXPECT_EQ(BandOrder(layout),
        QStringList({"1:PageHeader", "1:Title", "1:Columns", "1:Detail", "1:Child1", "1:Child2", "1:Child2",
            "1:Detail", "1:Child1", "1:Child2", "1:Summary", "1:PageFooter"}));
    // This has to be checked before the next Layout, which appends to the same list.
    EXPECT_EQ(after, QStringList({"Detail 1", "Child2 1", "Detail 0", "Child2 1", "Detail 1", "Child2 1"}));
    // Items side by side in one band make one line, joined by tabs.
    EXPECT_EQ(layout.lines(), QStringList({"Page: 1", "Test Listing", "Name", "Cola\t$.50", "child", "Beer\t$3.25",
                                  "child", "$3.75"}));

    // Bands follow one another down the page; the footer sits at the bottom.
    const QList<PlacedBand> &bands = layout.pages[0].bands;
    // The first band starts at the top margin of 10 mm.
    EXPECT_DOUBLE_EQ(bands[0].rect.top(), 10.0);
    // The bound leaves out the last band, the footer, which does not follow the summary directly.
    for (int i = 1; i + 1 < bands.size(); ++i)
        EXPECT_DOUBLE_EQ(bands[i].rect.top(), bands[i - 1].rect.bottom()) << i;
    // 279.4 mm is the height of Letter paper, less the bottom margin of 10.
    EXPECT_DOUBLE_EQ(bands.last().rect.bottom(), 279.4 - 10.0);
    // Items are placed relative to their band, inside the left margin.
    const PlacedItem *amount = layout.item(0, QStringLiteral("dbAmount"));
    ASSERT_NE(amount, nullptr);
    // The left margin of 10 plus the item's own 50.
    EXPECT_DOUBLE_EQ(amount->rect.left(), 60.0);
    // bands[3] is the first Detail, after the page header, title and column header.
    EXPECT_DOUBLE_EQ(amount->rect.top(), bands[3].rect.top());

    // The report's before-print runs on every layout and may cancel it; the
    // sums start afresh.
    EXPECT_EQ(report.Layout().lines().last(), QStringLiteral("$3.75"));
    EXPECT_EQ(report.Layout().pageCount(), 0);
    EXPECT_EQ(runs, 3);
}

TEST_F(ListReport, GroupsBreakOnTheirExpressionAndFootersSumTheirRows)
{
    // The detail is added before its group, yet the group header prints first: a band's type
    // decides its place, not the order of the calls.
    report.AddBand(BandType::Detail, QStringLiteral("Detail"), 5)
        .AddDataText(QStringLiteral("dbName"), QStringLiteral("List"), QStringLiteral("Name"), {0, 0, 40, 5});
    Band &group = report.AddGroup(QStringLiteral("QRGroup1"), QStringLiteral("List.Group"), 5);
    // STR makes the number a text, so that + joins it to the literal.
    group.AddExprText(QStringLiteral("grpTitle"), QStringLiteral("'Group ' + STR(List.Group)"), {0, 0, 40, 5});
    Band &footer = report.AddGroupFooter(group, QStringLiteral("GroupFooter"), 5);
    ExprText &groupSum = footer.AddExprText(
        QStringLiteral("grpSum"), QStringLiteral("SUM(List.Amount)"), {0, 0, 30, 5}, QStringLiteral("0.00"));
    // The sum starts again after each footer, which gives 3, 4 and 24. Without this the footers
    // would run on as 3, 7 and 31.
    groupSum.resetAfterPrint = true;
    // The footer reads the last row of its group.
    footer.AddDataText(QStringLiteral("grpLast"), QStringLiteral("List"), QStringLiteral("Name"), {40, 0, 30, 5});
    // COUNT is not reset by the groups, so the summary counts all five rows.
    report.AddBand(BandType::Summary, QStringLiteral("Summary"), 5)
        .AddExprText(QStringLiteral("total"), QStringLiteral("COUNT"), {0, 0, 30, 5});

    setRows({{1, QStringLiteral("a"), 1}, {1, QStringLiteral("b"), 2}, {2, QStringLiteral("c"), 4},
        {3, QStringLiteral("d"), 8}, {3, QStringLiteral("e"), 16}});
    const LaidOutReport layout = report.Layout();
    EXPECT_EQ(layout.lines(), QStringList({"Group 1", "a", "b", "3.00\tb", "Group 2", "c", "4.00\tc", "Group 3",
                                  "d", "e", "24.00\te", "5"}));
}

TEST_F(ListReport, PagesBreakBeforeABandThatDoesNotFit)
{
    report.page = PageSetup::Letter();
    report.AddBand(BandType::PageHeader, QStringLiteral("PageHeader"), 10)
        .AddSysData(QStringLiteral("PageNo"), SysData::PageNumber, {0, 0, 30, 5});
    report.AddBand(BandType::Title, QStringLiteral("Title"), 20);
    report.AddBand(BandType::ColumnHeader, QStringLiteral("Columns"), 10);
    report.AddBand(BandType::Detail, QStringLiteral("Detail"), 10)
        .AddSysData(QStringLiteral("RowNo"), SysData::DetailNo, {0, 0, 30, 5});
    // The odd height makes the room for details come out at exactly 230 mm, so a row that just
    // fits is tested as well.
    report.AddBand(BandType::PageFooter, QStringLiteral("PageFooter"), 9.4);
    report.AddBand(BandType::Summary, QStringLiteral("Summary"), 10);
    // Room for details: 279.4 - 20 margins - 9.4 footer - 10 header - 10
    // columns = 230 mm: 21 rows after the 20 mm title on page 1, 23 after.
    setRows(QList<Row>(50, Row {1, QStringLiteral("x"), 1}));
    // The 50 rows split into 21, 23 and 6. The last page has room left for the summary after its
    // 60 mm of details.
    const LaidOutReport layout = report.Layout();
    ASSERT_EQ(layout.pageCount(), 3);
    EXPECT_EQ(layout.bandsNamed(QStringLiteral("Title")).size(), 1);
    for (int p = 0; p < 3; ++p) {
        const QList<PlacedBand> &bands = layout.pages[p].bands;
        EXPECT_EQ(bands.first().name, QStringLiteral("PageHeader"));
        EXPECT_EQ(layout.item(p, QStringLiteral("PageNo"))->text, QString::number(p + 1));
        EXPECT_EQ(bands.last().name, QStringLiteral("PageFooter"));
        for (const PlacedBand &b : bands) {
            // The footer lies below the limit that the other bands must respect.
            if (b.name != QLatin1String("PageFooter")) {
                // The small allowance covers rounding in the added heights, as the last row may
                // end exactly on the limit.
                EXPECT_LE(b.rect.bottom(), 279.4 - 10 - 9.4 + 1e-9) << p << " " << b.name.toStdString();
            }
        }
    }
    int details[3] = {};
    // bandsNamed gives each band with its page counted from 0, which serves as the index here.
    for (const auto &[p, b] : layout.bandsNamed(QStringLiteral("Detail")))
        ++details[p];
    EXPECT_EQ(details[0], 21);
    EXPECT_EQ(details[1], 23);
    EXPECT_EQ(details[2], 6);
    // The column header comes back on the second page right after the page header, while the title
    // stays on the first.
    EXPECT_EQ(layout.pages[1].bands[1].name, QStringLiteral("Columns"));
    // DetailNo runs on across pages: 21 rows on the first page make this the 22nd.
    EXPECT_EQ(layout.item(1, QStringLiteral("RowNo"))->text, QStringLiteral("22"));
    // The summary prints ahead of the page footer, although it was added after it.
    EXPECT_EQ(layout.pages[2].bands[layout.pages[2].bands.size() - 2].name, QStringLiteral("Summary"));
}

TEST_F(ListReport, ABandGrowsWithItsMemoAndTheNextBandFollows)
{
    Band &detail = report.AddBand(BandType::Detail, QStringLiteral("Detail"), 10);
    // The memo starts at 2 mm and is 5 mm high in a band of 10, which leaves 3 mm below it.
    Memo &memo = detail.AddMemo(QStringLiteral("memo"), {}, {20, 2, 60, 5});
    detail.AddLabel(QStringLiteral("lblAfter"), QStringLiteral("x"), {0, 0, 10, 5});
    // The lines are filled in just before each print, and the band's height must be worked out
    // after that for it to grow. The same memo serves every row, so the lines of the row before
    // have to be cleared first.
    detail.beforePrint = [&](Band &, bool &) {
        memo.lines.clear();
        // The first row gets one line, the others eight.
        for (int i = 0; i < (report.recordNumber() == 1 ? 1 : 8); ++i)
            memo.lines.append(QStringLiteral("line %1").arg(i + 1));
    };
    setRows({{1, {}, 0}, {1, {}, 0}, {1, {}, 0}});
    const LaidOutReport layout = report.Layout();
    const QList<PlacedBand> &bands = layout.pages[0].bands;
    ASSERT_EQ(bands.size(), 3);
    EXPECT_DOUBLE_EQ(bands[0].rect.height(), 10.0); // one line fits
    // A lower bound is enough, since the exact line height depends on the font; 10 points are
    // about 3.5 mm.
    EXPECT_GT(bands[1].rect.height(), 8 * 3.0); // eight lines of 10 point text
    const PlacedItem *second = layout.items(QStringLiteral("memo"))[1];
    // The memo keeps the 3 mm below it that the band had.
    EXPECT_NEAR(bands[1].rect.bottom() - second->rect.bottom(), 3.0, 1e-9);
    // The third band must start where the grown one ends, not 10 mm below its top.
    EXPECT_DOUBLE_EQ(bands[2].rect.top(), bands[1].rect.bottom());
    EXPECT_TRUE(second->text.endsWith(QStringLiteral("line 8")));
}

// Texts wider than their box print smaller, whole and inside it, so that
// columns side by side never run into each other; texts that fit keep the
// report's font, and texts that wrap keep theirs.
TEST_F(ListReport, ATextWiderThanItsBoxShrinksIntoIt)
{
    // A set font and size give the checks below a known starting point of 10 points.
    report.font = QFont(QStringLiteral("Arial"), 10);
    Band &detail = report.AddBand(BandType::Detail, QStringLiteral("Detail"), 5);
    detail.AddDataText(QStringLiteral("dbName"), QStringLiteral("List"), QStringLiteral("Name"), {0, 0, 20, 5});
    // The columns lie 1 mm apart, so an amount wider than its 22 mm would run into a neighbour.
    detail.AddDataText(QStringLiteral("dbAmount"), QStringLiteral("List"), QStringLiteral("Amount"), {21, 0, 22, 5},
              QStringLiteral("$###,###,###.00"))
        .alignment
        = Qt::AlignRight | Qt::AlignTop;
    // Despite its name this column shows the row's group, whose first value is a long negative
    // number in a box of 15 mm.
    detail.AddDataText(QStringLiteral("dbCount"), QStringLiteral("List"), QStringLiteral("Group"), {44, 0, 15, 5})
        .alignment
        = Qt::AlignRight | Qt::AlignTop;
    detail.AddLabel(QStringLiteral("lblWrapped"), QStringLiteral("a text that wraps in its box"), {60, 0, 20, 5})
        .wordWrap
        = true;
    // The first row has the values that are too wide, and the second has short ones in the same
    // columns, to show that shrinking goes by item and not by column.
    setRows({{-999999999, QStringLiteral("Tea"), -999999999.99}, {7, QStringLiteral("Cola"), 1.5}});
    const LaidOutReport layout = report.Layout();
    const QList<const PlacedItem *> amounts = layout.items(QStringLiteral("dbAmount"));
    ASSERT_EQ(amounts.size(), 2);
    EXPECT_EQ(amounts[0]->text, QStringLiteral("-$999,999,999.99"));
    // If the amount did fit at 10 points, the checks for shrinking would test nothing, so the test
    // stops here.
    ASSERT_GT(TextWidth(report.font, amounts[0]->text), 22) << "the widest amount must not fit at 10 points";
    for (const char *name : {"dbName", "dbAmount", "dbCount"}) {
        for (const PlacedItem *item : layout.items(QLatin1String(name))) {
            SCOPED_TRACE(item->text.toStdString());
            EXPECT_LE(TextWidth(item->font, item->text), item->rect.width() + 1e-6);
            // However narrow the box, the text must stay at 4 points or more.
            EXPECT_GE(item->font.pointSizeF(), 4);
        }
    }
    EXPECT_LT(amounts[0]->font.pointSizeF(), 10);
    EXPECT_GT(amounts[0]->font.pointSizeF(), 5);
    // The short amount keeps the full size although the one above it in its column shrank.
    EXPECT_EQ(amounts[1]->font.pointSizeF(), 10);
    EXPECT_LT(layout.items(QStringLiteral("dbCount"))[0]->font.pointSizeF(), 10);
    EXPECT_EQ(layout.items(QStringLiteral("dbName"))[0]->font.pointSizeF(), 10);
    // This text is wider than its box too, but it wraps instead of shrinking.
    EXPECT_EQ(layout.items(QStringLiteral("lblWrapped"))[0]->font.pointSizeF(), 10);
}

TEST(ReportPage, PaperSizesOrientationAndUnits)
{
    Report report;
    // The report has no rows, so without this Layout would give no page.
    report.printIfEmpty = true;
    report.units = Units::Inches;
    // The paper size, margins and item boxes are given here in inches, while the layout gives its
    // measures in millimetres.
    report.page.paper = {8.5, 11};
    report.page.orientation = Orientation::Landscape;
    report.page.leftMargin = report.page.topMargin = 0.5;
    report.AddBand(BandType::Title, QStringLiteral("Title"), 1)
        .AddLabel(QStringLiteral("lbl"), QStringLiteral("x"), {1, 0.25, 2, 0.5});
    LaidOutReport layout = report.Layout();
    ASSERT_EQ(layout.pageCount(), 1);
    EXPECT_TRUE(layout.landscape);
    // Landscape swaps the sides: 11 inches are 279.4 mm and become the width, and 8.5 inches are
    // 215.9 mm.
    EXPECT_DOUBLE_EQ(layout.paper.width(), 279.4);
    EXPECT_DOUBLE_EQ(layout.paper.height(), 215.9);
    // Margin and offset add up before they are converted: (0.5 + 1) * 25.4 = 38.1 across and (0.5
    // + 0.25) * 25.4 = 19.05 down.
    EXPECT_EQ(layout.item(0, QStringLiteral("lbl"))->rect, QRectF(38.1, 19.05, 50.8, 12.7));

    // A roll of 80 mm, and no page at all for an empty report by default.
    Report roll;
    roll.page.paper = {80, 200};
    roll.page.leftMargin = roll.page.rightMargin = 2;
    roll.AddBand(BandType::Detail, QStringLiteral("Detail"), 5);
    EXPECT_EQ(roll.Layout().pageCount(), 0);
    roll.printIfEmpty = true;
    layout = roll.Layout();
    ASSERT_EQ(layout.pageCount(), 1);
    // Without a change of units the sizes are millimetres and come out as they went in.
    EXPECT_EQ(layout.paper, QSizeF(80, 200));
    // The one page is blank, because a detail band prints only for a row.
    EXPECT_TRUE(layout.pages[0].bands.isEmpty());
}

TEST(ReportOverTable, DetailRowsComeFromTheTableInItsOrder)
{
    // Declared first so that it is destroyed last, after the table and database that use its
    // files.
    QTemporaryDir dir;
    auto db = kwa::db::Database::open(dir.path());
    using kwa::db::FieldKind;
    // The primary index on Number sets the order in which the table gives its records.
    db->createTable({QStringLiteral("Items"),
        {{QStringLiteral("Number"), FieldKind::Long}, {QStringLiteral("Name"), FieldKind::Alpha, 12},
            {QStringLiteral("Total"), FieldKind::Money}, {QStringLiteral("Count"), FieldKind::Long}},
        {{QString(), {QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique}}});
    kwa::db::Table table(db, QStringLiteral("Items"));
    table.open();
    // The rows go in as 3, 1, 2, so a report in order of entry would fail the check at the end.
    const QList<std::tuple<int, QString, double, int>> rows {{3, QStringLiteral("Cola"), 1234.5, 10},
        {1, QStringLiteral("Tea"), 0.5, 0}, {2, QStringLiteral("Beer"), 7, 2}};
    for (const auto &[number, name, total, count] : rows) {
        // Each record is opened by append, filled field by field and stored by post.
        table.append();
        table.fieldByName(QStringLiteral("Number")).setAsInteger(number);
        table.fieldByName(QStringLiteral("Name")).setAsString(name);
        table.fieldByName(QStringLiteral("Total")).setAsFloat(total);
        table.fieldByName(QStringLiteral("Count")).setAsInteger(count);
        table.post();
    }

    Report report;
    // The table drives the detail rows here. The next call gives the same table the name by which
    // data texts and expressions find its fields, which need not be its name in the database.
    report.setDetailTable(&table);
    report.setDataSet(QStringLiteral("TheTable"), &table);
    Band &detail = report.AddBand(BandType::Detail, QStringLiteral("DetailBand1"), 5);
    detail.AddDataText(QStringLiteral("dbName"), QStringLiteral("TheTable"), QStringLiteral("Name"), {0, 0, 30, 5});
    detail.AddDataText(QStringLiteral("dbTotal"), QStringLiteral("TheTable"), QStringLiteral("Total"),
        {30, 0, 30, 5}, QStringLiteral("$###,###,###.00"));
    // Tea has a count of 0, so IF gives 0 and the mask prints "$.00".
    detail.AddExprText(QStringLiteral("avg"), QStringLiteral("IF(TheTable.Count <> 0, TheTable.Total / TheTable.Count, 0)"),
        {60, 0, 30, 5}, QStringLiteral("$###,###,###.00"));
    // This divides the sums, 1242 / 12 = 103.50, and does not average the three quotients above
    // it.
    report.AddBand(BandType::Summary, QStringLiteral("Summary"), 5)
        .AddExprText(QStringLiteral("avgAll"),
            QStringLiteral("IF(SUM(TheTable.Count) <> 0,SUM(TheTable.Total)/SUM(TheTable.Count) ,0 )"),
            {60, 0, 30, 5}, QStringLiteral("$###,###,###.00"));
    const LaidOutReport layout = report.Layout();
    // The records come by Number: Tea, Beer, Cola.
    EXPECT_EQ(layout.lines(), QStringList({"Tea\t$.50\t$.00", "Beer\t$7.00\t$3.50", "Cola\t$1,234.50\t$123.45",
                                  "$103.50"}));
}

} // namespace
