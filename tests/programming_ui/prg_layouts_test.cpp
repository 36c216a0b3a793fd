/*
 * Builds print layouts by class name with a pinned print time and checks them at three depths. The
 * table-driven test reads only the settings and bands of each report. The others first put rows
 * into a program table, hand that table to the layout through Print, and look up the placed texts
 * by page index, counted from 0, and item name. The item list goes one step further: its pages are
 * exported to a text file that is compared line by line. Rows have to be stored before Print,
 * since the layout is given a database and a table name, not an open table.
 */
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "programming_ui/frm_ecr_prg_mnt.h"
#include "programming_ui/frm_ecr_prg_mnt_grd_qr.h"
#include "programming_ui/program_windows.h"
#include "tests/programming/programming_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTime>

// The print layouts of the program tables: title, page and heading of each,
// and laid out over real tables the ones that print more than one field a
// column (dates made of three fields, 48 time ranges a row, a title band).

namespace {

using kwa::report::BandType;
using kwa::report::LaidOutReport;

class PrgLayoutsTest : public ProgrammingTest
{
protected:
    // GoogleTest calls this static by name on the fixture class, so it hides the base's version;
    // without the explicit call the base's suite set-up would not run. The registration comes
    // before the first test because every layout here is asked for by its class name as a string.
    static void SetUpTestSuite()
    {
        ProgrammingTest::SetUpTestSuite();
        RegisterProgramWindows();
    }

    // Throws when no layout comes back for the name: GoogleTest's ASSERT macros return without a
    // value and cannot be used in a function that returns one. The EXPECT before the throw records
    // the class name, and the exception then ends the test before a null layout is used.
    static std::unique_ptr<TFrmEcrPrgMntGrdQr> Layout(const char *className)
    {
        std::unique_ptr<TFrmEcrPrgMntGrdQr> layout = CreatePrintLayout(QLatin1String(className), nullptr);
        EXPECT_NE(layout, nullptr) << className;
        if (!layout)
            throw Exception(QStringLiteral("no layout ") + QLatin1String(className));
        // Pins the printing time to 1 March 2026, 9:30, so that a layout does not depend on the
        // clock of the machine running the test.
        layout->QuickRep.fixedPrintTime = true;
        layout->QuickRep.printedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 30));
        return layout;
    }

    // The layout laid out over the program's table.
    static LaidOutReport Print(TFrmEcrPrgMntGrdQr &layout, tEcrPrg &prg)
    {
        // The table is opened only to learn which database it belongs to. It is closed again
        // before the layout gets that database and the table name, and the pointer is still used
        // after the close, so closing must not be taken as releasing the object.
        Table *table = nullptr;
        prg.OpenTable(table);
        table->close();
        layout.SetTable(table->database(), prg.PrgTableName());
        return layout.QuickRep.Layout();
    }

    using Table = kwa::db::Table;
};

// Which band carries the heading and what stands in it. The enum is unscoped so that the case
// table can name its values bare.
enum Heading
{
    Page, // page header: date, title, page number
    Title, // title band, the title alone
    TitleDated, // title band with date and page number
};

TEST_F(PrgLayoutsTest, TitlesPagesAndHeadings)
{
    struct Case
    {
        const char *layout;
        const char *title;
        bool landscape;
        bool printIfEmpty;
        Heading heading;
    };
    const Case cases[] = {
        {"TfrmEcrPrgKwa3000RptDescQr", "Report Descriptor List", false, false, Page},
        {"TFrmEcrPrgKwa3000AprMsgQr", "Approval Message", false, true, Page},
        {"TFrmEcrPrgKwa3000DrwAsnQr", "Drawer Assignment", false, false, Page},
        {"TFrmEcrPrgKwa3000ErrMsgQr", "Error Messages", false, false, Page},
        {"TFrmEcrPrgKwa3000TareTblQr", "Tare Table", false, false, Page},
        {"TFrmEcrPrgKwa3000SpItmStkQr", "Special Item Stock", false, false, Page},
        {"TFrmEcrPrgKwa3000MajGrpQr", "Major Group", false, false, Page},
        {"TFrmEcrPrgKwa3000SubGrpQr", "Sub Group", false, false, Page},
        {"TFrmEcrPrgKwa3000ProductMixQr", "Product Mix", false, false, Page},
        {"TFrmEcrPrgKwa3000CondChainsQr", "Condimant Chains", true, false, Page},
        {"TFrmEcrPrgKwa3000PriceTableQr", "Price Table", true, false, Page},
        {"TFrmEcrPrgKwa3000TimeActivateQr", "Time Activate", true, false, Page},
        {"TFrmEcrPrgKwa3000PriceScheduleQr", "Price Schedule", false, false, Page},
        {"TFrmEcrPrgKwa3000PollingQr", "Polling", true, false, Page},
        {"TFrmEcrPrgKwa3000MacroQr", "Macro", true, false, Page},
        {"TFrmEcrPrgKwa3000RecipesQr", "Recipes", false, false, Title},
        {"TFrmEcrPrgKwa3000CouponQr", "Coupon", true, true, TitleDated},
        {"TFrmEcrPrgKwa3000TimeRangeQr", "Time Range", false, false, Page},
        {"TFrmEcrPrgKwa3000DiscCatQr", "Discount Category", false, false, Page},
        {"TFrmEcrPrgKwa3000KPGDescQr", "KPG Descriptor", false, false, Page},
    };
    for (const Case &c : cases) {
        const auto layout = Layout(c.layout);
        const kwa::report::Report &report = layout->QuickRep;
        EXPECT_EQ(report.title, QLatin1String(c.title)) << c.layout;
        EXPECT_EQ(report.page.orientation == kwa::report::Orientation::Landscape, c.landscape) << c.layout;
        EXPECT_EQ(report.printIfEmpty, c.printIfEmpty) << c.layout;
        // Page looks for the heading in the page header, both other values in the title band. The
        // opposite band must then be missing altogether, so a layout with both bands fails.
        const kwa::report::Band *heading = report.band(c.heading == Page ? BandType::PageHeader : BandType::Title);
        ASSERT_NE(heading, nullptr) << c.layout;
        EXPECT_EQ(report.band(c.heading == Page ? BandType::Title : BandType::PageHeader), nullptr) << c.layout;
        // Only Title goes without page number and date. For example, the coupon layout is
        // TitleDated: its title band must hold both items, while the title band of the recipes
        // must hold neither.
        EXPECT_EQ(heading->find(QStringLiteral("qrPage")) != nullptr, c.heading != Title) << c.layout;
        EXPECT_EQ(heading->find(QStringLiteral("qrDateTime")) != nullptr, c.heading != Title) << c.layout;
    }
}

TEST_F(PrgLayoutsTest, CouponDatesAndTitleOnTheFirstPageOnly)
{
    tEcrPrg &coupons = Program(QStringLiteral("tEcrKwa3000V0302"), QStringLiteral("tEcrPrgKwa3000Coupon"));
    SetRows(coupons, {});
    // Printed also when empty: the title page.
    EXPECT_EQ(Print(*Layout("TFrmEcrPrgKwa3000CouponQr"), coupons).pageCount(), 1);

    QList<QVariantMap> rows;
    // Only the first coupon has dates; the other eleven store 0 for month, day and year, which has
    // to print as an empty text and not as zeros. Twelve records are also enough to run onto a
    // second page, which the checks at the end need.
    for (int n = 1; n <= 12; ++n)
        rows.append({{QStringLiteral("Number"), n}, {QStringLiteral("Descriptor"), QStringLiteral("C%1").arg(n)},
            {QStringLiteral("StartMonth"), n == 1 ? 3 : 0}, {QStringLiteral("StartDay"), n == 1 ? 7 : 0},
            {QStringLiteral("StartYear"), n == 1 ? 24 : 0}, {QStringLiteral("EndMonth"), n == 1 ? 12 : 0},
            {QStringLiteral("EndDay"), n == 1 ? 31 : 0}, {QStringLiteral("EndYear"), n == 1 ? 5 : 0}});
    SetRows(coupons, rows);
    const auto layout = Layout("TFrmEcrPrgKwa3000CouponQr");
    const LaidOutReport printed = Print(*layout, coupons);
    ASSERT_GT(printed.pageCount(), 1);
    const QList<const kwa::report::PlacedItem *> labels = printed.items(QStringLiteral("lbl4"));
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels[0]->text, QStringLiteral("Start Date:"));
    QStringList starts;
    QStringList ends;
    for (const kwa::report::PlacedItem *item : printed.items(QStringLiteral("fld4")))
        starts.append(item->text);
    for (const kwa::report::PlacedItem *item : printed.items(QStringLiteral("fld5")))
        ends.append(item->text);
    // One start date for each of the twelve records, gathered over all pages. The count is
    // asserted first because the lines below index into the list.
    ASSERT_EQ(starts.size(), 12);
    // Month, day and year come from three separate fields, each padded to two digits: 3, 7 and 24
    // give 03/07/24, and the end year 5 gives 05.
    EXPECT_EQ(starts[0], QStringLiteral("03/07/24"));
    EXPECT_EQ(ends[0], QStringLiteral("12/31/05"));
    EXPECT_EQ(starts[1], QString());
    ASSERT_NE(printed.item(0, QStringLiteral("qrTitle")), nullptr);
    EXPECT_EQ(printed.item(0, QStringLiteral("qrPage"))->text, QStringLiteral("Page 1"));
    // The title band prints once, so its title and page number are found on page index 0 and not
    // on index 1.
    EXPECT_EQ(printed.item(1, QStringLiteral("qrTitle")), nullptr);
    EXPECT_EQ(printed.item(1, QStringLiteral("qrPage")), nullptr);
}

TEST_F(PrgLayoutsTest, TimeRangesPrintOneRangeALine)
{
    tEcrPrg &ranges = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000TimeRange"));
    EditRow(ranges, 0,
        {{QStringLiteral("Start Time 01"), QTime(6, 0)}, {QStringLiteral("End Time 01"), QTime(10, 30)},
            {QStringLiteral("Start Time 48"), QTime(23, 0)}});
    const auto layout = Layout("TFrmEcrPrgKwa3000TimeRangeQr");
    const LaidOutReport printed = Print(*layout, ranges);
    ASSERT_EQ(printed.pageCount(), 1);
    QStringList header;
    for (const char *name : {"lbl0", "lbl1", "lbl2"})
        header.append(printed.item(0, QLatin1String(name))->text);
    EXPECT_EQ(header, (QStringList {QStringLiteral("Number"), QStringLiteral("Start Time"), QStringLiteral("End Time")}));
    Table *table = nullptr;
    ranges.OpenTable(table);
    // Three different situations: range 1 has both times edited, range 2 is left as the table had
    // it, and range 48, the last, has only its start edited.
    for (int k : {1, 2, 48}) {
        // Item and field names carry a two-digit number, so 1 becomes "01", while the printed slot
        // label shows the plain 1.
        const QString nn = QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0'));
        const kwa::report::PlacedItem *slot = printed.item(0, QStringLiteral("lblSlot") + nn);
        const kwa::report::PlacedItem *start = printed.item(0, QStringLiteral("fldStart") + nn);
        const kwa::report::PlacedItem *end = printed.item(0, QStringLiteral("fldEnd") + nn);
        ASSERT_TRUE(slot && start && end) << k;
        EXPECT_EQ(slot->text, QString::number(k));
        // The expected text is the field's own display text, so the check holds whatever time
        // format the field uses.
        EXPECT_EQ(start->text, table->fieldByName(QStringLiteral("Start Time ") + nn).displayText()) << k;
        EXPECT_EQ(end->text, table->fieldByName(QStringLiteral("End Time ") + nn).displayText()) << k;
        // One line: the three texts side by side.
        EXPECT_DOUBLE_EQ(start->rect.top(), slot->rect.top());
        EXPECT_DOUBLE_EQ(end->rect.top(), slot->rect.top());
    }
    EXPECT_NE(printed.item(0, QStringLiteral("fldStart01"))->text, printed.item(0, QStringLiteral("fldStart02"))->text);
    EXPECT_GT(printed.item(0, QStringLiteral("lblSlot02"))->rect.top(), printed.item(0, QStringLiteral("lblSlot01"))->rect.top());
    table->close();
}

TEST_F(PrgLayoutsTest, ItemListPrintsFiveCaptionedLinesAnItem)
{
    tEcrPrg &items = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000PLU"));
    SetRows(items,
        {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 25}, {QStringLiteral("Descriptor"), QStringLiteral("COFFEE")},
            {QStringLiteral("PriceHalo"), 1.5}, {QStringLiteral("Tax1"), true}, {QStringLiteral("Coupon2"), 3},
            {QStringLiteral("ShftTyp3"), true}, {QStringLiteral("PluType"), 2}, {QStringLiteral("Scale"), true},
            {QStringLiteral("TareWgtTbl"), 4}}});
    const auto layout = Layout("TfrmEcrPrgKwa3000PluQr");
    EXPECT_EQ(layout->QuickRep.page.orientation, kwa::report::Orientation::Landscape);
    const LaidOutReport printed = Print(*layout, items);
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("items.txt"));
    kwa::report::ExportReport(printed, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The export ends its lines with CR LF; skipping empty parts drops the empty piece after the
    // last one. Seven lines remain: the title, the column header and five for the single item.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("PLU List")));
    EXPECT_EQ(lines[1], QStringLiteral("Tax\tCoupon\tShift Type"));

    // Each line a row of captioned values; the numbered ones stand under
    // the column header.
    const char *const expected[] = {
        "25|COFFEE|1|True|1|0|1|False|Shift Type:|0|Negative:|False|Kgg Num:|0|Receipt:|False|Depostit:|False|Memo:|False",
        "Price:|$1.50|2|False|2|3|2|False|Condiment:|False|Neg Inventory:|False|Kitchen:|False|Preset:|False|"
        "Inactive:|False|KV Color:|0",
        "Linked PLU:|0|3|False|3|0|3|True|Cond Chain:|0|Discount:|False|KP Color:|False|Piece Count:|0|Display:|False|"
        "KV Group:|0",
        "PLU Type:|2|4|False|Prod Mix Group 1:|0|Journal:|False|KP Group:|0|Recipe Num:|0|Cond Type:|False|Sub Group:|0",
        "Menu Lookup:|0|Scale:|True|Prod Mix Group 2:|0|NonAdd:|False|Auto Grill:|False|Special Stock:|False|Promo:|False|"
        "Tare Weight:|4",
    };
    // The item's lines start at index 2, after title and column header. The expected strings write
    // a bar where the file has a tab. Numbered values run down the lines: Tax1 gives "1|True" on
    // the first, Coupon2 gives "2|3" on the second, ShftTyp3 gives "3|True" on the third. Fields
    // not set above print as 0 or False.
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(lines[2 + n], QString::fromLatin1(expected[n]).replace(QLatin1Char('|'), QLatin1Char('\t')))
            << "line " << n + 1;
}

TEST_F(PrgLayoutsTest, RecipesHaveATitleBandAlone)
{
    tEcrPrg &recipes = Program(QStringLiteral("tEcrKwa3000V0302"), QStringLiteral("tEcrPrgKwa3000Recipes"));
    SetRows(recipes, {{{QStringLiteral("Number"), 1}, {QStringLiteral("Descriptor"), QStringLiteral("SOUP")}}});
    const auto layout = Layout("TFrmEcrPrgKwa3000RecipesQr");
    const LaidOutReport printed = Print(*layout, recipes);
    ASSERT_EQ(printed.pageCount(), 1);
    ASSERT_NE(printed.item(0, QStringLiteral("qrTitle")), nullptr);
    EXPECT_EQ(printed.item(0, QStringLiteral("qrTitle"))->text, QStringLiteral("Recipes"));
    // Looks at the placed items of the printed page, where the case table above looks only at the
    // band's definition.
    EXPECT_EQ(printed.item(0, QStringLiteral("qrPage")), nullptr);
    EXPECT_EQ(printed.item(0, QStringLiteral("qrDateTime")), nullptr);
    // Searches all printed lines together, so the record must appear but its position is left
    // open.
    EXPECT_TRUE(printed.lines().join(QLatin1Char('\n')).contains(QStringLiteral("SOUP")));
}

} // namespace
