// The poll browser's export: the writer of each format, the selection, the
// file name and its folder, the consolidated framing, a financial report
// with its parts, and the automatic export after a stored poll (its preset
// file used once, replaced or appended to).
#include "core/kdb_backup.h"
#include "core/settings_file.h"
#include "platform/paths/paths.h"
#include "platform/db/table_model.h"
#include "reportdata/poll_export.h"
#include "tests/reports/reports_test_support.h"
#include "tests/support/read_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTableView>

namespace {

// Stores polls through the ReportsTest tables, exports them either with the poll browser's button
// or with RunAllPollsExport, and compares the text read back from the file. ItemsPoll builds the
// sample poll, SetFormat chooses the layout through the settings file, and Position moves the
// shared Polls() cursor to the poll to export. All three have to happen before the export starts,
// as must queuing the file name in answers when a dialog will open. AllPollsExportFile and the
// default locale are process-wide, so the fixture resets both after each test.
class PollExport : public ReportsTest
{
protected:
    // The expected lines carry dates such as 5/1/26, which depend on the default locale, so it is
    // fixed to US English whatever the host uses. The base set-up runs first because root is used
    // right after it.
    void SetUp() override
    {
        ReportsTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        out = root.file(QStringLiteral("exports/new folder/polls.txt"));
    }
    // A file name left in AllPollsExportFile by a test that stopped early would still be set when
    // the next test starts, so it is cleared here along with the locale, before the base fixture
    // goes.
    void TearDown() override
    {
        AllPollsExportFile.clear();
        QLocale::setDefault(QLocale::c());
        ReportsTest::TearDown();
    }

    // The export has to read this setting at each run and not once per window: the format test
    // changes it between clicks on one open browser.
    void SetFormat(int format)
    {
        OpenSettingsFile(QStringLiteral("ExportFormat"))->writeInteger(QStringLiteral("Format"), format);
    }
    // A test items poll of store 12, machine 3, Z counter 41, polled on
    // 1 May 2026, with two rows.
    int ItemsPoll(const QString &type = QStringLiteral("Z"), const QString &area = QStringLiteral("AREA 1"))
    {
        const int id = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
        // The edit below changes whichever row the cursor is on, so the cursor is first put on the
        // poll just added.
        Polls().locate(QStringLiteral("Poll Id"), id);
        Polls().edit();
        Polls().fieldByName(QStringLiteral("Z Counter")).setAsInteger(41);
        Polls().fieldByName(QStringLiteral("Poll Type")).setAsString(type);
        Polls().fieldByName(QStringLiteral("Polled Area")).setAsString(area);
        Polls().post();
        // The comma inside the second name is deliberate: it forces the writer to quote that
        // field, while Cola stays bare.
        AddItems(id, {{QStringLiteral("Cola"), 12, 18.5}, {QStringLiteral("Tea, green"), 2, 3.25}});
        return id;
    }
    // With no row selected in the grid, the export starts from the current record of this shared
    // table, so tests call this just before they export.
    void Position(int pollId) { Polls().locate(QStringLiteral("Poll Id"), pollId); }
    // Latin-1 gives one character per byte, so comparisons also cover the exact line ends.
    QString Out() const { return QString::fromLatin1(readFile(out)); }

    QString out;
};

TEST_F(PollExport, EachFormatWritesItsLayoutIntoTheChosenFile)
{
    const int id = ItemsPoll();
    // These are the columns after the poll id, which are the same in all formats: memory number,
    // name, count and amount. Only the part in front of them varies.
    const QString rows[] = {QStringLiteral("1,Cola,12,18.5"), QStringLiteral("2,\"Tea, green\",2,3.25")};
    struct Case
    {
        int format;
        QString front; // before the columns after "Poll Id"
    };
    const QString pid = QString::number(id);
    // The fourth field tells the layouts apart: formats 1 to 3 put the Z counter 41 after the
    // date, while 4 and 6 put the poll id there. Format 2 also leads with the report name, and
    // format 3 adds the poll type and area.
    const Case cases[] = {
        {0, pid + QLatin1Char(',')},
        {1, QStringLiteral("12,3,5/1/26,41,")},
        {2, QStringLiteral("Test Items,12,3,5/1/26,41,")},
        {3, QStringLiteral("12,3,5/1/26,41,Z,AREA 1,")},
        {4, QStringLiteral("12,3,5/1/26,%1,").arg(id)},
        {5, pid + QLatin1Char(',')}, // no model code: as format 0
        {6, QStringLiteral("12,3,5/1/26,%1,").arg(id)},
    };
    TfrmAllPolls browser;
    for (const Case &c : cases) {
        SetFormat(c.format);
        // Removing the previous result means that a pass which writes nothing shows up as an empty
        // text instead of passing on old content.
        QFile::remove(out);
        Position(id);
        // The answer is queued before the click because the click runs the whole export, dialog
        // included, before it returns.
        answers.answerFile(out);
        browser.btnExportClick(TfrmAllPolls::TExportSender::ExportButton);
        // The front part is repeated on each row, and the last line ends with a line break too.
        EXPECT_EQ(Out(), c.front + rows[0] + QStringLiteral("\r\n") + c.front + rows[1] + QStringLiteral("\r\n"))
            << "format " << c.format;
        // Messages pile up over the seven passes, so only the last one belongs to this format.
        EXPECT_EQ(answers.messages().last(), QStringLiteral("Data exported to ") + out);
    }
    const kwa::ui::Prompt &dialog = answers.prompts().first();
    EXPECT_EQ(dialog.kind, kwa::ui::PromptKind::SaveFile);
    EXPECT_EQ(dialog.filter, QStringLiteral("Vantill Export File|*.txt|Excel CSV File|*.csv|All Files|*.*"));
}

TEST_F(PollExport, SelectedRowsAreExportedInSelectionOrderAndCancelWritesNothing)
{
    const int first = ItemsPoll();
    const int second = ItemsPoll();
    SetFormat(0);
    TfrmAllPolls browser;
    // Rows of an item model may be loaded on demand, so they are fetched before rowOf searches
    // them by rowCount.
    browser.GridModel()->fetchMore();
    // Finds the grid row by the raw poll id in column 0, so the test does not depend on the sort
    // order of the grid. It gives -1 when the id is not loaded.
    auto rowOf = [&](int id) {
        for (int r = 0; r < browser.GridModel()->rowCount(); ++r)
            if (browser.GridModel()->data(browser.GridModel()->index(r, 0), Qt::EditRole).toInt() == id)
                return r;
        return -1;
    };
    // The later poll is selected first, so neither id order nor a reversed selection can produce
    // the expected file. The Select flag adds to the selection where a replacing flag would leave
    // just one poll.
    for (int id : {second, first})
        browser.DBGrid1->selectionModel()->select(
            browser.GridModel()->index(rowOf(id), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Cancelling comes first, while no file exists yet, and the selection stays in place for the
    // real export below.
    answers.cancelFile();
    browser.btnExportClick(TfrmAllPolls::TExportSender::ExportButton);
    EXPECT_FALSE(QFile::exists(out));

    answers.answerFile(out);
    browser.btnExportClick(TfrmAllPolls::TExportSender::ExportButton);
    const QStringList lines = Out().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Two polls of two rows each give four lines: 0 and 1 belong to the second poll, 2 and 3 to
    // the first.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QString::number(second) + QLatin1Char(',')));
    EXPECT_TRUE(lines[2].startsWith(QString::number(first) + QLatin1Char(',')));
}

TEST_F(PollExport, ANameWithoutAFolderGoesIntoTheProgramsFolder)
{
    Position(ItemsPoll());
    SetFormat(0);
    // The program's folder is shared by all runs of the test binary, so the process id keeps two
    // runs at once from using the same file.
    const QString name = QStringLiteral("kwa_export_test_%1.txt").arg(QCoreApplication::applicationPid());
    const QString expected = kwa::paths::programFolder() + QLatin1Char('/') + name;
    answers.answerFile(name);
    TfrmAllPolls browser;
    browser.btnExportClick(TfrmAllPolls::TExportSender::ExportButton);
    EXPECT_TRUE(QFile::exists(expected));
    // The file lies outside the fixture's root, so the test removes it itself. The check above is
    // an EXPECT so that this line is still reached when it fails.
    QFile::remove(expected);
}

TEST_F(PollExport, AConsolidatedExportIsFramedAndWrittenAsPollIds)
{
    const int id = ItemsPoll();
    Position(id);
    // Format 3 would normally start each line with store, machine, date, counter, type and area. A
    // consolidated export writes the poll id there instead, and the framing line carries the
    // poll's facts.
    SetFormat(3);
    answers.answerFile(out);
    TfrmAllPolls browser;
    browser.btnExportClick(TfrmAllPolls::TExportSender::Consolidate);
    const QString pid = QString::number(id);
    EXPECT_EQ(Out(),
        QStringLiteral("!CONSOLIDATED,Test Items,5/1/26,5/1/26,M1,12,3,41\r\n") + pid
            + QStringLiteral(",1,Cola,12,18.5\r\n") + pid + QStringLiteral(",2,\"Tea, green\",2,3.25\r\n")
            + QStringLiteral("!ENDCONSOLIDATED\r\n"));
}

TEST_F(PollExport, AFinancialReportIsExportedWithItsFivePartsAndOneMessage)
{
    // The order matters: polls are added in this sequence, and the export must write the main
    // report and then its parts in the same one.
    static const std::pair<const char *, const char *> chain[] = {{"tEcrRptKwa3000Financial", "Financial"},
        {"tEcrRptKwa3000Sales", "Sales"}, {"tEcrRptKwa3000Receipts", "Receipts"}, {"tEcrRptKwa3000Memo", "Memo"},
        {"tEcrRptKwa3000SysBal", "System Balancing"}, {"tEcrRptKwa3000TblSrvc", "Table Service"}};
    QList<int> ids;
    for (const auto &[cls, name] : chain) {
        const QString table = ReportTableName(QLatin1String(cls));
        if (!data->tableExists(table))
            data->createTable({table,
                {{QStringLiteral("Poll Id"), kwa::db::FieldKind::Long}, {QStringLiteral("Value"), kwa::db::FieldKind::Long}},
                {}});
        ids.append(AddPoll(QLatin1String(cls), QLatin1String(name)));
        kwa::db::Table t(data, table);
        t.open();
        t.append();
        t.fieldByName(QStringLiteral("Poll Id")).setAsInteger(ids.last());
        // The size is taken after the id was appended, so the values run from 1 to 6 and show
        // which part each exported line came from.
        t.fieldByName(QStringLiteral("Value")).setAsInteger(ids.size());
        t.post();
    }
    ItemsPoll(); // another poll after the chain
    SetFormat(0);
    // Only the first report of the chain is chosen; the other five must be found by the export.
    Position(ids.first());
    answers.answerFile(out);
    TfrmAllPolls browser;
    browser.btnExportClick(TfrmAllPolls::TExportSender::ExportButton);
    QStringList expected;
    for (int i = 0; i < 6; ++i)
        expected.append(QStringLiteral("%1,%2").arg(ids[i]).arg(i + 1));
    EXPECT_EQ(Out(), expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // Comparing the whole list proves that there is a single message and not one for each part.
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Data exported to ") + out});
    // The export has to visit other polls to find the parts, and must bring the shared cursor back
    // to where the user left it.
    EXPECT_EQ(Polls().fieldByName(QStringLiteral("Poll Id")).asInteger(), ids.first());
}

TEST_F(PollExport, TheAutomaticExportAddsEveryPollOfARunToItsFileAndUsesItsNameOnce)
{
    // A run that polls several machines, or two ports at once: the polls'
    // ids do not follow each other, and none of the actions appends (the
    // schedule emptied the file when its run started).
    SetFormat(0);
    const int first = ItemsPoll();
    ItemsPoll();
    const int third = ItemsPoll();
    const int fourth = ItemsPoll();
    tEcrRptTestItems report;
    // The file name is set again for each call because the export clears it after use. An ASSERT
    // in here ends only this lambda, not the test.
    auto autoExport = [&](int pollId, bool append) {
        report.CurPollId = pollId;
        report.AppendExport = append;
        AllPollsExportFile = out;
        Position(pollId);
        ASSERT_TRUE(RunAllPollsExport(&report));
        EXPECT_TRUE(AllPollsExportFile.isEmpty());
    };
    // Format 0 starts each line with the poll id, so the first field shows which polls were
    // written and in what order.
    auto pollsInFile = [&] {
        QList<int> ids;
        for (const QString &line : Out().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            ids.append(line.section(QLatin1Char(','), 0, 0).toInt());
        return ids;
    };
    autoExport(third, false);
    autoExport(first, false);
    autoExport(fourth, false);
    autoExport(first, true);
    // Four exports of two rows give eight lines in call order. The first poll appears twice, so
    // repeated exports are kept, and the file grows whether AppendExport is set or not.
    EXPECT_EQ(pollsInFile(), QList<int>({third, third, first, first, fourth, fourth, first, first}));
    EXPECT_TRUE(answers.prompts().isEmpty()); // no dialog, no message

    // A later export from the window asks for its file.
    TfrmAllPolls browser;
    Position(first);
    answers.cancelFile();
    browser.btnExportClick(TfrmAllPolls::TExportSender::ExportButton);
    // This counts the prompts of the whole test, so the one found is the window's own file dialog.
    ASSERT_EQ(answers.prompts().size(), 1);
    EXPECT_EQ(answers.prompts().first().kind, kwa::ui::PromptKind::SaveFile);
}

// A schedule keeps its export file in the "C:\\" form and empties the file
// it maps to under the root: the export writes that same file (found
// without regard to case), never a file of that literal name in the
// current folder.
TEST_F(PollExport, AnAutomaticExportToADriveNameWritesTheMappedFile)
{
    SetFormat(0);
    const int poll = ItemsPoll();
    // The file exists beforehand with different letter case from the name used below: Out against
    // OUT, and polls against Polls.
    const QString mapped = root.writeFile(QStringLiteral("Out/polls.txt"), QByteArray());
    const QString current = root.makeDir(QStringLiteral("current"));
    const QString before = QDir::currentPath();
    // An empty current folder makes a wrongly created file easy to see.
    QDir::setCurrent(current);
    tEcrRptTestItems report;
    report.CurPollId = poll;
    AllPollsExportFile = QStringLiteral("C:\\OUT\\Polls.txt");
    Position(poll);
    const bool exported = RunAllPollsExport(&report);
    // The folder is restored before any ASSERT can end the test, since the current folder belongs
    // to the whole process and later tests would inherit it.
    QDir::setCurrent(before);
    ASSERT_TRUE(exported);
    EXPECT_EQ(QDir(current).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    const QStringList lines =
        QString::fromLatin1(readFile(mapped)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QString::number(poll) + QLatin1Char(','))) << lines[0].toStdString();
}

TEST_F(PollExport, TheItemReportOfThisLineHasItsModelCode)
{
    TExportPoll poll;
    // The model code depends on both fields: the same class with another report name, as at the
    // end of this test, has none.
    poll.EcrRptClass = QStringLiteral("tEcrRptKwa3000PLU");
    poll.ReportName = QStringLiteral("PLU");
    EXPECT_EQ(poll.ModelCode(), QStringLiteral("3000"));
    // A format that is not framed keeps its own layout in a consolidated export, as efDenView
    // does, while efArea is replaced by efPollId.
    EXPECT_FALSE(FramesConsolidatedExport(efDenView, poll));
    EXPECT_TRUE(FramesConsolidatedExport(efFoodTrak, poll));
    EXPECT_EQ(ConsolidatedExportFormat(efArea), efPollId);
    EXPECT_EQ(ConsolidatedExportFormat(efDenView), efDenView);
    poll.ReportName = QStringLiteral("PLU By Subgroup");
    EXPECT_TRUE(poll.ModelCode().isEmpty());
}

} // namespace
