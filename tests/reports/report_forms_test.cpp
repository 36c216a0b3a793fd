// The report form frame: the header of every register report (normal and
// consolidated, the register rows), Present through the base form over the
// report table's columns, and the print and preview it leads to.
#include "platform/report/report_layout.h"
#include "reports/ecr_rpt3000_form.h"
#include "tests/reports/reports_test_support.h"

using kwa::report::LaidOutReport;

namespace {

// Checks the text of the report header and body without a printer or a visible preview.
// RegisterRows is tested directly on flag bytes. The form tests store polls with AddPoll and
// AddItems, run Present, and read the laid-out report from a PreviewHook or PrintHook, which has
// to exist before Present is called. TitleTexts then separates the header from the table lines.
TEST(RegisterRows, ColumnNOfEveryRowStartsAtCharacter3NMinus3)
{
    QByteArray flags(24, '\0');
    // Each byte is one register and its lowest three bits choose the rows: 7 puts register 1 in
    // all three, and 2 puts register 24 in the middle row only.
    flags[0] = 7;
    flags[23] = 2;
    const QStringList rows = TQrEcrRpt3000::RegisterRows(flags);
    ASSERT_EQ(rows.size(), 3);
    for (const QString &row : rows) {
        // 24 registers at three characters each make 72, and the width stays the same however many
        // are set.
        EXPECT_EQ(row.size(), 72);
        EXPECT_TRUE(row.startsWith(QStringLiteral("  1"))) << row.toStdString();
    }
    // Register 24 starts at 3 * 24 - 3 = 69, with its number right-aligned in three characters.
    EXPECT_EQ(rows[1].mid(69), QStringLiteral(" 24"));
    EXPECT_EQ(rows[0].mid(3).trimmed(), QString());
    EXPECT_EQ(rows[2].mid(3).trimmed(), QString());
    // No flags at all still gives rows of full width, filled with spaces.
    for (const QString &row : TQrEcrRpt3000::RegisterRows(QByteArray()))
        EXPECT_EQ(row, QString(72, QLatin1Char(' ')));
    // Bits are read per register; a short text leaves the rest empty.
    EXPECT_EQ(TQrEcrRpt3000::RegisterRows(QByteArray("\x01\x00\x05", 3))[0].left(9), QStringLiteral("  1     3"));
}

// Adds nothing to the base fixture; it only gives these tests their own suite name.
class ReportForms : public ReportsTest
{ };

// The texts of the title band as placed.
QStringList TitleTexts(const LaidOutReport &layout)
{
    // A layout without a title band gives an empty list, so a text check fails cleanly instead of
    // indexing into nothing.
    const auto title = layout.bandsNamed(QStringLiteral("TitleBand1"));
    return title.isEmpty() ? QStringList() : layout.bandTexts(title[0].first, title[0].second);
}

TEST_F(ReportForms, PresentPreviewsTheBaseFormWithTheHeaderAndTheTableColumns)
{
    // This poll shares the report table with the one presented, so its row would show up if the
    // rows were not filtered by poll id.
    const int other = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    AddItems(other, {{QStringLiteral("Other"), 1, 1}});
    const int pollId = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    AddItems(pollId, {{QStringLiteral("Cola"), 2, 0.5}, {QStringLiteral("Tea"), 0, 1234.5}});
    // The cursor is still on the poll added last, so no locate is needed before this edit.
    Polls().edit();
    Polls().fieldByName(QStringLiteral("Misc Info 1")).setAsInteger(77);
    Polls().fieldByName(QStringLiteral("Misc Info 2")).setAsInteger(1);
    // The bytes 1, 2 and 4 each set a different bit, so registers 1, 2 and 3 land in three
    // different rows. The checks on lblInIRC2 to lblInIRC4 below rely on that.
    Polls().fieldByName(QStringLiteral("Misc Data 1")).setAsString(QString::fromLatin1("\x01\x02\x04", 3));
    Polls().post();

    kwa::report::PreviewHook previews;
    tEcrRptTestItems report;
    report.Present(false, pollId);
    ASSERT_EQ(previews.previewed().size(), 1);
    const LaidOutReport &layout = previews.previewed()[0];
    ASSERT_EQ(layout.pageCount(), 1);
    EXPECT_EQ(layout.title, QStringLiteral("Test Items"));

    const QStringList header = TitleTexts(layout);
    for (const char *text : {"Test Items", "Machine ID:", "M1", "Store Number:", "12", "Machine Number:", "3",
             "Polled Date:", "ECR Date:", "Z Counter:", "Totalizer:", "Type:", "Area:", "Transaction Num:", "77",
             "Pre-Polled Report", "Polled Reg.", "Date Printed:", "Page:", "1"})
        EXPECT_TRUE(header.contains(QLatin1String(text))) << text << "\n" << header.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(layout.item(0, QStringLiteral("lblInIRC2"))->text.left(6), QStringLiteral("  1   "));
    // Register 2 starts at character 3, so three blanks for register 1 come before its own
    // right-aligned number.
    EXPECT_EQ(layout.item(0, QStringLiteral("lblInIRC3"))->text.left(6), QStringLiteral("     2"));
    EXPECT_EQ(layout.item(0, QStringLiteral("lblInIRC4"))->text.left(9), QStringLiteral("        3"));
    // The title band is framed and printed once.
    EXPECT_EQ(layout.bandsNamed(QStringLiteral("TitleBand1")).size(), 1);

    // Columns of the report table, this poll's rows only, amounts masked.
    const QStringList lines = layout.lines();
    // The poll id is a column of the table but is not printed.
    EXPECT_TRUE(lines.contains(QStringLiteral("Memory Number\tName\tCount\tTotal")));
    EXPECT_TRUE(lines.contains(QStringLiteral("1\tCola\t2\t$.50")));
    // Amounts get a dollar sign, thousands separators and two decimals, but no leading zero: 0.5
    // prints as $.50 and 1234.5 as $1,234.50. A count of zero is still printed.
    EXPECT_TRUE(lines.contains(QStringLiteral("2\tTea\t0\t$1,234.50")));
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Other")));

    // Print goes to the printer without a dialog.
    kwa::report::PrintHook printer;
    report.Present(true, pollId);
    ASSERT_EQ(printer.printed().size(), 1);
    EXPECT_EQ(printer.printed()[0].lines().mid(1), lines.mid(1)); // all but the header with its time
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(QLatin1Char('|')).toStdString();
}

TEST_F(ReportForms, ConsolidatedPollsChangeTheHeaderCaptions)
{
    const int pollId = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    AddItems(pollId, {{QStringLiteral("Cola"), 2, 0.5}});
    const int normal = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    AddItems(normal, {{QStringLiteral("Tea"), 1, 1}});
    // The second poll was added after this one and moved the cursor, so the edit has to go back to
    // the first poll.
    ASSERT_TRUE(Polls().locate(QStringLiteral("Poll Id"), pollId));
    Polls().edit();
    // The value -1 in this field is what turns the header into its consolidated form; the other
    // poll is left without it.
    Polls().fieldByName(QStringLiteral("Misc Info 3")).setAsInteger(-1);
    Polls().post();

    kwa::report::PreviewHook previews;
    tEcrRptTestItems report;
    // One report object presents both polls in turn, the consolidated one first, so captions
    // changed for it would show in the second header if they were not set back.
    report.Present(false, pollId);
    report.Present(false, normal);
    ASSERT_EQ(previews.previewed().size(), 2);
    const QStringList consolidated = TitleTexts(previews.previewed()[0]);
    for (const char *text : {"First Store:", "Last Store:", "First Machine:", "Last Machine:", "First Date:",
             "Last Date:", "CONSOLIDATION", "Only PC/Modem Reg."})
        EXPECT_TRUE(consolidated.contains(QLatin1String(text))) << text;
    EXPECT_FALSE(consolidated.contains(QStringLiteral("Machine ID:")));
    // The next poll prints the normal captions again.
    const QStringList plain = TitleTexts(previews.previewed()[1]);
    for (const char *text : {"Machine ID:", "Store Number:", "Machine Number:", "Z Counter:", "Polled Date:",
             "ECR Date:", "3"})
        EXPECT_TRUE(plain.contains(QLatin1String(text))) << text;
    EXPECT_FALSE(plain.contains(QStringLiteral("CONSOLIDATION")));
}

TEST_F(ReportForms, NoRowsNoPollAndNoPrinterAreToldNotRaised)
{
    const int empty = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    // Gives the table a row of another poll, so the first case is a poll without rows and not an
    // empty table.
    AddItems(AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items")), {{QStringLiteral("x"), 1, 1}});
    kwa::report::PreviewHook previews;
    tEcrRptTestItems report;
    report.Present(false, empty);
    report.Present(false, 999);
    EXPECT_TRUE(previews.previewed().isEmpty());
    // A poll without rows and an unknown poll id both end in a message and no preview; the unknown
    // id is named on a second line.
    EXPECT_EQ(answers.messages(),
        QStringList({QStringLiteral("No Data Available"),
            QStringLiteral("No Data Available\nPoll Id 999 is not in the poll index.")}));
}

TEST_F(ReportForms, ZeroSkipIsTheRegisterLayersSwitch)
{
    // Each name is written once and read through the other, which shows that both refer to one
    // switch and not to two copies.
    ZeroSkip = false;
    EXPECT_FALSE(ReportZeroSkip);
    ReportZeroSkip = true;
    EXPECT_TRUE(ZeroSkip);
}

} // namespace
