// A schedule's export file as its run treats it: the run empties (or keeps)
// the file when it starts, and the poll read in the run is exported to the
// name the run handed on. Both meet the same file for every form of name,
// wherever the program was started from.
#include "app/schedule.h"
#include "core/settings_file.h"
#include "platform/paths/paths.h"
#include "tests/reports/reports_test_support.h"
#include "tests/support/read_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

class ScheduledExport : public ReportsTest
{
protected:
    void SetUp() override
    {
        ReportsTest::SetUp();
        RegisterScheduleClasses();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        OpenSettingsFile(QStringLiteral("ExportFormat"))->writeInteger(QStringLiteral("Format"), 0);
    }
    void TearDown() override
    {
        AllPollsExportFile.clear();
        QLocale::setDefault(QLocale::c());
        ReportsTest::TearDown();
    }

    // The files below a folder, with their contents, by path below it.
    static QMap<QString, QByteArray> Files(const QString &folder)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(QDir(folder).relativeFilePath(path), readFile(path));
        }
        return files;
    }
};

TEST_F(ScheduledExport, TheRunEmptiesTheFileItsExportWritesForEveryFormOfName)
{
    const int poll = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    AddItems(poll, {{QStringLiteral("Cola"), 12, 18.5}, {QStringLiteral("Tea"), 2, 3.25}});
    const QString program = kwa::paths::programFolder();
    struct Case
    {
        QString typed;
        QString native; // the file there was, and the file written
        int mode;
    };
    const Case cases[] = {
        {QStringLiteral("polls.txt"), program + QStringLiteral("/polls.txt"), AfOverwrite},
        {QStringLiteral("out\\polls.txt"), program + QStringLiteral("/out/polls.txt"), AfOverwrite},
        {QStringLiteral("OUT\\polls.txt"), program + QStringLiteral("/out/polls.txt"), AfOverwrite},
        {QStringLiteral("\\out\\polls.txt"), root.file(QStringLiteral("out/polls.txt")), AfOverwrite},
        {QStringLiteral("C:\\OUT\\polls.txt"), root.file(QStringLiteral("out/polls.txt")), AfOverwrite},
        {QStringLiteral("polls.txt"), program + QStringLiteral("/polls.txt"), AfAppend},
        {QStringLiteral("out\\POLLS.TXT"), program + QStringLiteral("/out/polls.txt"), AfAppend},
    };
    const QByteArray old("0,old\r\n");
    const QString before = QDir::currentPath();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + (c.mode == AfAppend ? " appended" : " overwritten"));
        // The folder the program was started from holds unrelated files of
        // the same names.
        QTemporaryDir current;
        QDir(current.path()).mkpath(QStringLiteral("out"));
        for (const QString &name : {QStringLiteral("polls.txt"), QStringLiteral("out/polls.txt")}) {
            QFile unrelated(current.filePath(name));
            ASSERT_TRUE(unrelated.open(QIODevice::WriteOnly));
            unrelated.write("unrelated");
        }
        const QMap<QString, QByteArray> currentBefore = Files(current.path());
        QDir().mkpath(QFileInfo(c.native).absolutePath());
        QFile file(c.native);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(old);
        file.close();

        QDir::setCurrent(current.path());
        // The schedule runs as the calendar starts it; its window gets the
        // export's file and mode.
        auto schedule = std::make_unique<tSchedule>(nullptr);
        schedule->FileName = c.typed;
        schedule->AppendFile = c.mode;
        schedule->AutoExport = true;
        std::optional<TScheduleRunOptions> handed;
        TScheduleUi ui = ScheduleUi();
        ui.RunWindow = [&](std::unique_ptr<tSchedule>, const TScheduleRunOptions &options) { handed = options; };
        const TScheduleUi previous = SetScheduleUi(ui);
        tSchedule::Run(std::move(schedule), true);
        SetScheduleUi(previous);
        ASSERT_TRUE(handed.has_value());
        EXPECT_EQ(handed->ExportOption, 1);
        tEcrRptTestItems report;
        report.CurPollId = poll;
        report.AppendExport = handed->AppendFlag;
        AllPollsExportFile = handed->ExportFileName;
        Polls().locate(QStringLiteral("Poll Id"), poll);
        const bool exported = RunAllPollsExport(&report);
        QDir::setCurrent(before);

        ASSERT_TRUE(exported);
        const QByteArray rows = QByteArray::number(poll) + ",1,Cola,12,18.5\r\n" + QByteArray::number(poll)
            + ",2,Tea,2,3.25\r\n";
        EXPECT_EQ(readFile(c.native), c.mode == AfAppend ? old + rows : rows);
        EXPECT_EQ(Files(current.path()), currentBefore);
        for (const QString &folder : {root.path(), current.path()}) {
            QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                EXPECT_FALSE(it.next().contains(u'\\')) << it.filePath().toStdString();
        }
        QFile::remove(c.native);
    }
}

} // namespace
