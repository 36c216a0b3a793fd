// What the report forms share: the system currency format, captions looked
// up in a program table, the zero-skip rule, averages, times compared as
// times, the page heading across the usable width, and bands that their
// handler cannot print once disabled.
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/report/band_rules.h"
#include "platform/report/mask_format.h"
#include "platform/report/page_heading.h"
#include "platform/report/report.h"
#include "tests/support/qt_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kwa::report;
using kwa::db::FieldKind;

namespace {

// Restores the program's currency format after a test that changes it.
class CurrencyFormatGuard
{
public:
    // Takes the format in force at construction, so the guard has to be made before
    // SetCurrencyFormat is called.
    CurrencyFormatGuard()
        : m_saved(SystemCurrencyFormat())
    { }
    // Runs on every way out of the test, also when an ASSERT returns early, so a changed format
    // does not reach the tests that follow.
    ~CurrencyFormatGuard() { SetCurrencyFormat(m_saved); }

private:
    CurrencyFormat m_saved;
};

CurrencyFormat Euro()
{
    CurrencyFormat f;
    f.symbol = QStringLiteral("EUR");
    f.thousands = QStringLiteral(".");
    f.decimalPoint = QStringLiteral(",");
    f.positive = QStringLiteral("# \u00a4");
    f.negative = QStringLiteral("-# \u00a4");
    return f;
}

TEST(CurrencyFormat, SymbolSeparatorsNegativeFormAndTwoDecimals)
{
    // A default-constructed format is the dollar form; the other formats here change one member of
    // it.
    const CurrencyFormat us;
    CurrencyFormat brackets;
    brackets.negative = QStringLiteral("(\u00a4#)");
    CurrencyFormat whole;
    whole.decimals = 0;
    // The rounding cases: -0.004 rounds to zero and loses its minus sign, 2.675 goes up to 2.68
    // although its binary form lies just below, and 1234.5 without decimals becomes 1,235, where
    // rounding half to even would give 1,234.
    const struct
    {
        double value;
        // A reference is enough: the named formats outlive the table, and the Euro() temporaries
        // bound in its braces live as long as the array.
        const CurrencyFormat &format;
        const char *text;
    } cases[] = {{12.5, us, "$12.50"}, {0, us, "$0.00"}, {-1234.5, us, "-$1,234.50"},
        {1234567.891, us, "$1,234,567.89"}, {-0.004, us, "$0.00"}, {2.675, us, "$2.68"},
        {-5, brackets, "($5.00)"}, {1234.5, Euro(), "1.234,50 EUR"}, {-0.5, Euro(), "-0,50 EUR"},
        {1234.5, whole, "$1,235"}};
    for (const auto &c : cases)
        EXPECT_EQ(FormatCurrency(c.value, c.format), QString::fromUtf8(c.text)) << c.value;

    // The C locale has no currency of its own: the dollar form.
    const CurrencyFormat c = CurrencyFormat::FromLocale(QLocale::c());
    EXPECT_EQ(FormatCurrency(-1234.5, c), QStringLiteral("-$1,234.50"));
    // A real locale gives its symbol, separators and where they go.
    const QString german = FormatCurrency(-1234.5, CurrencyFormat::FromLocale(QLocale(QLocale::German, QLocale::Germany)));
    // Only start and end are compared, which leaves open what kind of space the locale puts
    // between number and symbol.
    EXPECT_TRUE(german.startsWith(QStringLiteral("-1.234,50"))) << german.toStdString();
    EXPECT_TRUE(german.endsWith(QStringLiteral("\u20ac"))) << german.toStdString();
}

// A table of items in a temporary folder.
class ItemsTable : public ::testing::Test
{
protected:
    // Creates the table on disk first and then opens it through a Table. The primary index on
    // Number is unique, so each test has to give its rows different numbers.
    void SetUp() override
    {
        db = kwa::db::Database::open(dir.path());
        db->createTable({QStringLiteral("Items"),
            {{QStringLiteral("Number"), FieldKind::Short}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12},
                {QStringLiteral("Total"), FieldKind::Money}, {QStringLiteral("Count"), FieldKind::Long},
                {QStringLiteral("Start"), FieldKind::Time}, {QStringLiteral("Stop"), FieldKind::Time}},
            {{QString(), {QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique}}});
        table = std::make_unique<kwa::db::Table>(db, QStringLiteral("Items"));
        table->open();
    }
    // An invalid QVariant leaves the field empty, which is not the same as 0; start and stop are
    // empty unless a test gives them.
    void add(int number, const QVariant &descriptor, const QVariant &total, const QVariant &count,
        const QVariant &start = {}, const QVariant &stop = {})
    {
        table->append();
        table->fieldByName(QStringLiteral("Number")).setAsInteger(number);
        table->fieldByName(QStringLiteral("Descriptor")).setValue(descriptor);
        table->fieldByName(QStringLiteral("Total")).setValue(total);
        table->fieldByName(QStringLiteral("Count")).setValue(count);
        table->fieldByName(QStringLiteral("Start")).setValue(start);
        table->fieldByName(QStringLiteral("Stop")).setValue(stop);
        table->post();
    }

    // Declared first and so destroyed last: the table and the database let go of their files
    // before the folder is deleted.
    QTemporaryDir dir;
    std::shared_ptr<kwa::db::Database> db;
    std::unique_ptr<kwa::db::Table> table;
};

TEST_F(ItemsTable, MoneyWithoutAMaskPrintsInTheCurrencyFormat)
{
    CurrencyFormatGuard guard;
    // Sets the dollar form explicitly, so the expected texts do not depend on the locale of the
    // machine.
    SetCurrencyFormat(CurrencyFormat());
    add(1, QStringLiteral("Cola"), 12.5, 2);
    add(2, QStringLiteral("Tea"), -1000, 0);
    add(3, QStringLiteral("Beer"), QVariant(), 1);
    Report report;
    report.setDetailTable(table.get());
    // The name under which data texts and expressions reach the table; it need not be the table's
    // own name.
    report.setDataSet(QStringLiteral("TheTable"), table.get());
    Band &detail = report.AddBand(BandType::Detail, QStringLiteral("Detail"), 5);
    detail.AddDataText(QStringLiteral("total"), QStringLiteral("TheTable"), QStringLiteral("Total"), {0, 0, 30, 5});
    detail.AddDataText(QStringLiteral("count"), QStringLiteral("TheTable"), QStringLiteral("Count"), {30, 0, 20, 5});
    // Cola gives 12.5 / 2 = 6.25 and prints as $6.25: an expression over a money field is money as
    // well. The IF keeps the row with count 0 from dividing by zero.
    detail.AddExprText(QStringLiteral("avg"), QStringLiteral("IF(TheTable.Count <> 0, TheTable.Total / TheTable.Count, 0)"),
        {50, 0, 30, 5});
    // Built from a money field, but the result is a yes or no and must print as False, not as an
    // amount.
    detail.AddExprText(QStringLiteral("big"), QStringLiteral("TheTable.Total > 100"), {80, 0, 20, 5});
    Band &summary = report.AddBand(BandType::Summary, QStringLiteral("Summary"), 5);
    // Adds 12.5 and -1000 to -987.5; the empty total of the third row adds nothing.
    summary.AddExprText(QStringLiteral("sumTotal"), QStringLiteral("SUM(TheTable.Total)"), {0, 0, 30, 5});
    summary.AddExprText(QStringLiteral("sumCount"), QStringLiteral("SUM(TheTable.Count)"), {30, 0, 20, 5});
    // An explicit mask wins over the currency format, so the same sum prints as -987.5 without
    // symbol or separators.
    summary.AddExprText(QStringLiteral("masked"), QStringLiteral("SUM(TheTable.Total)"), {50, 0, 30, 5},
        QStringLiteral("0.0"));
    // The zero-count branch of an average is a plain 0, shown as money too.
    EXPECT_EQ(report.Layout().lines(), QStringList({"$12.50\t2\t$6.25\tFalse", "-$1,000.00\t0\t$0.00\tFalse",
                                           "\t1\t$0.00\tFalse", "-$987.50\t3\t-987.5"}));

    // The report is not rebuilt: the format is looked up during Layout, so a change applies to the
    // next run of the same report.
    SetCurrencyFormat(Euro());
    EXPECT_EQ(report.Layout().lines().first(), QStringLiteral("12,50 EUR\t2\t6,25 EUR\tFalse"));
}

TEST_F(ItemsTable, CaptionsComeFromTheRowOfTheKeyOrStayAsDesigned)
{
    add(1, QStringLiteral("DRINKS"), 0, 0);
    // Row 2 exists with an empty descriptor, which sets it apart from key 3, which has no row.
    add(2, QString(), 0, 0);
    add(7, QStringLiteral("FOOD"), 0, 0);
    const QString number = QStringLiteral("Number");
    const QString descriptor = QStringLiteral("Descriptor");
    // Looks up 7 before 1, so the search cannot depend on moving forward from the current row.
    EXPECT_EQ(CaptionByKey(table.get(), number, 7, descriptor, QStringLiteral("Group 7")), QStringLiteral("FOOD"));
    EXPECT_EQ(CaptionByKey(table.get(), number, 1, descriptor, QStringLiteral("Group 1")), QStringLiteral("DRINKS"));
    // A stored empty caption is empty; a missing key keeps the design caption.
    EXPECT_EQ(CaptionByKey(table.get(), number, 2, descriptor, QStringLiteral("Group 2")), QString());
    EXPECT_EQ(CaptionByKey(table.get(), number, 3, descriptor, QStringLiteral("Group 3")), QStringLiteral("Group 3"));
    // Without a table, or with a field name the table does not have, the design caption comes back
    // instead of an error.
    EXPECT_EQ(CaptionByKey(nullptr, number, 1, descriptor, QStringLiteral("Group 1")), QStringLiteral("Group 1"));
    EXPECT_EQ(CaptionByKey(table.get(), QStringLiteral("No Such"), 1, descriptor, QStringLiteral("x")),
        QStringLiteral("x"));
    // A look-up that fails says so, whatever row the table stood on.
    ASSERT_TRUE(LookUp(table.get(), number, 7, descriptor).has_value());
    EXPECT_FALSE(LookUp(table.get(), number, 4, descriptor).has_value());
    // A second Table on the same data that has not been opened: the look-up fails quietly although
    // row 1 exists.
    kwa::db::Table closed(db, QStringLiteral("Items"));
    EXPECT_FALSE(LookUp(&closed, number, 1, descriptor).has_value());
}

TEST_F(ItemsTable, ZeroSkipLeavesOutLinesWhoseValuesAreAllZeroOrEmpty)
{
    // Rows a and b have only zeros or empty fields; c has a count and d a negative total, and one
    // value other than zero is enough to keep a line.
    add(1, QStringLiteral("a"), 0, 0);
    add(2, QStringLiteral("b"), QVariant(), QVariant());
    add(3, QStringLiteral("c"), 0, 4);
    add(4, QStringLiteral("d"), -0.5, 0);
    bool zeroSkip = true;
    Report report;
    report.setDetailTable(table.get());
    report.setDataSet(QStringLiteral("TheTable"), table.get());
    Band &detail = report.AddBand(BandType::Detail, QStringLiteral("Detail"), 5);
    detail.AddDataText(QStringLiteral("name"), QStringLiteral("TheTable"), QStringLiteral("Descriptor"), {0, 0, 30, 5});
    // The rule watches the variable itself, not its value at this moment: setting zeroSkip to
    // false below brings all four lines back without a new rule. The variable must therefore live
    // as long as the band is laid out.
    SetZeroSkipRule(detail, zeroSkip, {QStringLiteral("TheTable.Count"), QStringLiteral("TheTable.Total")});
    EXPECT_EQ(report.Layout().lines(), QStringList({"c", "d"}));
    zeroSkip = false;
    EXPECT_EQ(report.Layout().lines(), QStringList({"a", "b", "c", "d"}));

    // Blank text and false count as zero like empty fields; in the second list a text such as "3"
    // and a small negative number do not.
    for (const QVariant &zero : {QVariant(), QVariant(0), QVariant(0.0), QVariant(QString()), QVariant(false),
             QVariant(QStringLiteral(" "))})
        EXPECT_TRUE(IsZeroValue(zero)) << zero.toString().toStdString();
    for (const QVariant &value : {QVariant(1), QVariant(-0.01), QVariant(QStringLiteral("3")), QVariant(true)})
        EXPECT_FALSE(IsZeroValue(value)) << value.toString().toStdString();
    EXPECT_EQ(Average(4.5, 3), 1.5);
    // A count of zero gives an average of 0, not an infinite or undefined number.
    EXPECT_EQ(Average(4.5, 0), 0.0);
}

TEST_F(ItemsTable, TimesAreComparedAsTimesNotAsTheirTexts)
{
    add(1, QString(), 0, 0, QTime(0, 0), QTime(0, 0));
    add(2, QString(), 0, 0, QTime(11, 0), QTime(13, 59));
    // Starts at midnight but has no stop time. An empty time must not be taken for 0:00, so this
    // row is not midnight to midnight.
    add(3, QString(), 0, 0, QTime(0, 0), QVariant());
    struct Expected
    {
        int number;
        bool midnight;
    };
    for (const Expected e : {Expected {1, true}, Expected {2, false}, Expected {3, false}}) {
        ASSERT_TRUE(table->locate(QStringLiteral("Number"), e.number));
        const TimeRange range = TimeRangeOf(table.get(), QStringLiteral("Start"), QStringLiteral("Stop"));
        EXPECT_EQ(range.midnightToMidnight(), e.midnight) << e.number;
        // The caption is the two fields as they show themselves.
        EXPECT_EQ(range.text, table->fieldByName(QStringLiteral("Start")).displayText() + QLatin1Char('-')
                + table->fieldByName(QStringLiteral("Stop")).displayText());
    }
    // Without a table the range is empty text, with no dash left standing alone.
    EXPECT_EQ(TimeRangeOf(nullptr, QStringLiteral("Start"), QStringLiteral("Stop")).text, QString());

    // A number is a fraction of a day and its whole part is dropped: 0.75 * 24 gives 18:00, and
    // 1.5 gives 12:00. A date and time keeps only its time, 12:00:00 AM is 0:00, and text that is
    // no time gives nothing.
    const struct
    {
        QVariant value;
        std::optional<QTime> time;
    } cases[] = {{QTime(13, 5), QTime(13, 5)}, {QDateTime(QDate(2024, 1, 2), QTime(1, 2, 3)), QTime(1, 2, 3)},
        {0.75, QTime(18, 0)}, {1.5, QTime(12, 0)}, {QStringLiteral("11:00:00 AM"), QTime(11, 0)},
        {QStringLiteral("12:00:00 AM"), QTime(0, 0)}, {QStringLiteral("23:15"), QTime(23, 15)},
        {QStringLiteral("noon"), std::nullopt}, {QVariant(), std::nullopt}, {QString(), std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(TimeOfDay(c.value), c.time) << c.value.toString().toStdString();
}

TEST(PageHeading, DateTitleAndPageSpanTheUsableWidthOfThePage)
{
    for (const Orientation orientation : {Orientation::Portrait, Orientation::Landscape}) {
        Report report;
        report.title = QStringLiteral("Items");
        report.page = PageSetup::Letter(orientation);
        // The report has no data, so without this there would be no page to lay out.
        report.printIfEmpty = true;
        // Prints printedAt instead of the current time, which keeps the expected date text the
        // same on each run.
        report.fixedPrintTime = true;
        report.printedAt = QDateTime(QDate(2026, 5, 1), QTime(14, 30));
        // Letter paper is 215.9 by 279.4 mm; the 20 taken off is the left and right margins
        // together.
        const double width = orientation == Orientation::Landscape ? 279.4 - 20 : 215.9 - 20;
        EXPECT_DOUBLE_EQ(report.page.usableWidth(), width);

        Band &header = report.AddBand(BandType::PageHeader, QStringLiteral("Header"), 2);
        // Left at its defaults: the title stands between date and page number, is centred on the
        // usable width, and no captions are made, so dateCaption is null.
        PageHeading between;
        const PageHeadingElements placed = AddPageHeading(header, between);
        EXPECT_EQ(placed.dateCaption, nullptr);
        // The band was added with a height of 2 and has been raised to 5 to hold the heading.
        EXPECT_DOUBLE_EQ(header.height, 5);
        EXPECT_DOUBLE_EQ(placed.page->rect.right(), width);
        EXPECT_DOUBLE_EQ(placed.title->rect.center().x(), width / 2);

        Band &title = report.AddBand(BandType::Title, QStringLiteral("Title"), 2);
        PageHeading below;
        below.placement = PageHeading::TitleBelow;
        below.dateName = QStringLiteral("date2");
        below.titleName = QStringLiteral("title2");
        below.pageName = QStringLiteral("page2");
        below.dateCaption = QStringLiteral("Date Printed:");
        below.dateCaptionName = QStringLiteral("lblDate");
        below.pageCaption = QStringLiteral("Page:");
        below.pageCaptionName = QStringLiteral("lblPage");
        // The word now comes from the separate "Page:" caption, so the number must print as 1 and
        // not as Page 1.
        below.pagePrefix.clear();
        below.fixedTitle = QStringLiteral("Fixed");
        below.titleHeight = 9;
        const PageHeadingElements two = AddPageHeading(title, below);
        // The title starts at 6, below the line with date and page, and is 9 high: 6 + 9 = 15.
        EXPECT_DOUBLE_EQ(title.height, 15);
        EXPECT_DOUBLE_EQ(two.title->rect.top(), 6);
        EXPECT_DOUBLE_EQ(two.title->rect.width(), width);
        EXPECT_DOUBLE_EQ(two.page->rect.right(), width);
        EXPECT_LT(two.pageCaption->rect.right(), two.page->rect.left());
        // The date starts where the width reserved for its caption ends, so the two do not
        // overlap.
        EXPECT_DOUBLE_EQ(two.date->rect.left(), below.dateCaptionWidth);

        const LaidOutReport layout = report.Layout();
        EXPECT_EQ(layout.lines(),
            QStringList({"5/1/2026 2:30 PM\tItems\tPage 1", "Date Printed:\t5/1/2026 2:30 PM\tPage:\t1\tFixed"}));
    }
}

TEST(DisabledBand, ItsHandlerRunsButCannotPrintIt)
{
    Report report;
    // Lays out two detail lines without any table behind the report.
    report.setRowCount(2);
    Band &detail = report.AddBand(BandType::Detail, QStringLiteral("Detail"), 5);
    detail.AddSysData(QStringLiteral("no"), SysData::DetailNo, {0, 0, 10, 5});
    Band &child = detail.AddChild(QStringLiteral("Child"), 5);
    child.AddLabel(QStringLiteral("lblChild"), QStringLiteral("child"), {0, 0, 10, 5});
    // Hangs below the band that gets disabled, to show that disabling a band does not take its
    // children with it.
    Band &grandChild = child.AddChild(QStringLiteral("GrandChild"), 5);
    grandChild.AddLabel(QStringLiteral("lblGrand"), QStringLiteral("grand"), {0, 0, 10, 5});
    int handled = 0;
    QList<bool> told;
    child.enabled = false;
    // Asks for printing each time, which has no effect while the band is disabled; the count shows
    // that the handler still runs once per row.
    child.beforePrint = [&](Band &, bool &print) {
        ++handled;
        print = true;
    };
    child.afterPrint = [&](Band &, bool printed) { told.append(printed); };
    EXPECT_EQ(report.Layout().lines(), QStringList({"1", "grand", "2", "grand"}));
    EXPECT_EQ(handled, 2);
    // afterPrint is called for a disabled band as well and is told that nothing was printed.
    EXPECT_EQ(told, QList<bool>({false, false}));

    // A handler (here the detail's) may enable a band before it prints.
    detail.beforePrint = [&](Band &, bool &) { child.enabled = report.recordNumber() == 2; };
    EXPECT_EQ(report.Layout().lines(), QStringList({"1", "grand", "2", "child", "grand"}));
}

} // namespace
