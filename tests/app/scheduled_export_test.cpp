// A schedule's export file as its run treats it: the run empties (or keeps)
// the file when it starts, and the poll read in the run is exported to the
// name the run handed on. Both meet the same file for every form of name,
// wherever the program was started from.
#include "app/schedule.h"
#include "core/settings_file.h"
#include "platform/paths/paths.h"
#include "tests/reports/reports_test_support.h"
#include "tests/support/own_state.h"
#include "tests/support/read_file.h"
#include "tests/support/tiny_disk.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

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

    // Runs a schedule that exports to the typed name in the mode as the
    // calendar starts it; answers what its window got.
    static std::optional<TScheduleRunOptions> RunAsTheCalendarDoes(const QString &typed, int mode)
    {
        auto schedule = std::make_unique<tSchedule>(nullptr);
        schedule->ScheduleId = QStringLiteral("Nightly");
        schedule->FileName = typed;
        schedule->AppendFile = mode;
        schedule->AutoExport = true;
        std::optional<TScheduleRunOptions> handed;
        TScheduleUi ui = ScheduleUi();
        ui.RunWindow = [&](std::unique_ptr<tSchedule>, const TScheduleRunOptions &options) { handed = options; };
        const TScheduleUi previous = SetScheduleUi(ui);
        tSchedule::Run(std::move(schedule), true);
        SetScheduleUi(previous);
        return handed;
    }

    // The poll read in the run, exported as the run's options say.
    bool ExportThePoll(int poll, const TScheduleRunOptions &options)
    {
        tEcrRptTestItems report;
        report.CurPollId = poll;
        report.AppendExport = options.AppendFlag;
        AllPollsExportFile = options.ExportFileName;
        Polls().locate(QStringLiteral("Poll Id"), poll);
        return RunAllPollsExport(&report);
    }

    static QByteArray ExportedRows(int poll)
    {
        return QByteArray::number(poll) + ",1,Cola,12,18.5\r\n" + QByteArray::number(poll) + ",2,Tea,2,3.25\r\n";
    }
};

TEST_F(ScheduledExport, TheRunEmptiesTheFileItsExportWritesForEveryFormOfName)
{
    const int poll = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    AddItems(poll, {{QStringLiteral("Cola"), 12, 18.5}, {QStringLiteral("Tea"), 2, 3.25}});
    const QString program = kwa::paths::programFolder();
    // A folder outside the root that a relative name climbing from the
    // program's folder to the file system's top would reach.
    QTemporaryDir outside;
    const QString outsideBelowTop = outside.path().mid(1);
    QString outsideWindows = outsideBelowTop;
    outsideWindows.replace(u'/', u'\\');
    for (const char *name : {"victim2.txt", "victim5.txt"}) {
        QFile decoy(outside.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
        decoy.write("decoy");
    }
    const QMap<QString, QByteArray> outsideBefore = Files(outside.path());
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
        // ".." stops at the top of the drive
        {QStringLiteral("..\\").repeated(20) + outsideWindows + QStringLiteral("\\victim2.txt"),
            root.file(outsideBelowTop + QStringLiteral("/victim2.txt")), AfOverwrite},
        {QStringLiteral("out/") + QStringLiteral("../").repeated(20) + outsideBelowTop + QStringLiteral("/victim5.txt"),
            root.file(outsideBelowTop + QStringLiteral("/victim5.txt")), AfAppend},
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
        const std::optional<TScheduleRunOptions> handed = RunAsTheCalendarDoes(c.typed, c.mode);
        const bool exported = handed && ExportThePoll(poll, *handed);
        QDir::setCurrent(before);

        ASSERT_TRUE(handed.has_value());
        EXPECT_EQ(handed->ExportOption, 1);
        ASSERT_TRUE(exported);
        const QByteArray rows = ExportedRows(poll);
        EXPECT_EQ(readFile(c.native), c.mode == AfAppend ? old + rows : rows);
        EXPECT_EQ(Files(current.path()), currentBefore);
        EXPECT_EQ(Files(outside.path()), outsideBefore);
        for (const QString &folder : {root.path(), current.path()}) {
            QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                EXPECT_FALSE(it.next().contains(u'\\')) << it.filePath().toStdString();
        }
        QFile::remove(c.native);
    }
}

// The unprivileged account the test below runs its schedule under when the
// suite runs as the superuser, whom no folder's rights stop.
constexpr uid_t OrdinaryUser = 65534;
constexpr gid_t OrdinaryGroup = 65534;

// A schedule of an ordinary user, run in a process of its own that gives up
// the superuser's rights before anything is made.
class ScheduledExportOfAnOrdinaryUser : public ScheduledExport
{
protected:
    static void SetUpTestSuite()
    {
        if (!qEnvironmentVariableIsSet("KWA_EXPORT_AS_USER") || ::geteuid() != 0)
            return;
        if (::setgroups(0, nullptr) != 0 || ::setgid(OrdinaryGroup) != 0 || ::setuid(OrdinaryUser) != 0)
            std::perror("giving up the superuser's rights");
        else
            own_state::take(); // the superuser's are no longer his
    }
};

// With the export folder read-only to the user, an "Overwrite File" run
// empties the file it cannot delete, so the export holds the new rows only;
// a file that cannot be emptied either is named, with why, and the run goes
// on without its export rather than add to the old content.
TEST_F(ScheduledExportOfAnOrdinaryUser, Run)
{
    if (!qEnvironmentVariableIsSet("KWA_EXPORT_AS_USER"))
        GTEST_SKIP() << "run by ScheduledExport.OverwriteNeverAddsToTheOldContent";
    ASSERT_NE(::geteuid(), 0u);
    const int poll = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    AddItems(poll, {{QStringLiteral("Cola"), 12, 18.5}, {QStringLiteral("Tea"), 2, 3.25}});
    const QString folder = root.makeDir(QStringLiteral("out"));
    const QString native = folder + QStringLiteral("/polls.txt");
    const QByteArray old("OLD CONTENT\r\n");
    const auto writeOld = [&] {
        QFile file(native);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    };
    writeOld();
    // A FIFO that nobody reads, which the user can neither delete nor empty.
    const QString fifo = folder + QStringLiteral("/fifo.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(folder, readOnly));
    struct Writable
    {
        QString folder;
        ~Writable()
        {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    } writableAgain {folder};
    ASSERT_FALSE(QFile::remove(native)) << "the folder lets the user delete";

    const QString typed = QStringLiteral("C:\\OUT\\polls.txt");
    std::optional<TScheduleRunOptions> handed = RunAsTheCalendarDoes(typed, AfOverwrite);
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->ExportOption, 1);
    ASSERT_TRUE(ExportThePoll(poll, *handed));
    EXPECT_EQ(readFile(native), ExportedRows(poll));
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(u'|').toStdString();

    writeOld();
    ASSERT_TRUE(QFile::setPermissions(native, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    handed = RunAsTheCalendarDoes(typed, AfOverwrite);
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->ExportOption, 0);
    EXPECT_EQ(readFile(native), old);
    ASSERT_EQ(answers.messages().size(), 1);
    const QString message = answers.messages().constFirst();
    EXPECT_TRUE(message.contains(native) && message.contains(QStringLiteral("Permission denied"))
        && message.contains(QStringLiteral("Nightly")))
        << message.toStdString();

    // The FIFO holds the run up for a few seconds at most, and is told.
    QElapsedTimer clock;
    clock.start();
    handed = RunAsTheCalendarDoes(QStringLiteral("C:\\OUT\\fifo.txt"), AfOverwrite);
    EXPECT_LT(clock.elapsed(), 10000);
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->ExportOption, 0);
    ASSERT_EQ(answers.messages().size(), 2);
    EXPECT_TRUE(answers.messages().constLast().contains(QStringLiteral("no program opened it for reading within 3 seconds")))
        << answers.messages().constLast().toStdString();
}

TEST_F(ScheduledExport, OverwriteNeverAddsToTheOldContent)
{
    // The run's process makes its files in a folder every account may use.
    QTemporaryDir scratch;
    ASSERT_EQ(::chmod(scratch.path().toLocal8Bit().constData(), 01777), 0);
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KWA_EXPORT_AS_USER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ScheduledExportOfAnOrdinaryUser.Run")});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QByteArray output = run.readAll();
    EXPECT_EQ(run.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

// A schedule's export that meets a full disk: the message names the file and
// the system's reason, and the file holds what it held when the export
// started (the old lines when it adds, nothing when the run emptied it),
// never a part of the poll's rows.
TEST_F(ScheduledExport, AnExportOntoAFullDiskIsToldAndLeavesNoCutFile)
{
    const int poll = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    QList<std::tuple<QString, int, double>> items;
    for (int i = 0; i < 400; ++i)
        items.append({QStringLiteral("Item number %1").arg(i), i, i * 1.5});
    AddItems(poll, items);
    TinyDisk disk("64k", root.file(QStringLiteral("out")));
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString native = root.file(QStringLiteral("out/polls.txt"));
    const QByteArray old("0,old\r\n");
    for (const int mode : {AfAppend, AfOverwrite}) {
        SCOPED_TRACE(mode == AfAppend ? "appended" : "overwritten");
        QFile file(native);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(old);
        file.close();
        disk.fill();
        const std::optional<TScheduleRunOptions> handed = RunAsTheCalendarDoes(QStringLiteral("C:\\OUT\\polls.txt"), mode);
        ASSERT_TRUE(handed.has_value());
        // The export raises to the poll that asked for it, which tells it.
        QString told;
        try {
            ExportThePoll(poll, *handed);
        } catch (const Exception &e) {
            told = e.message();
        }
        EXPECT_EQ(told, QStringLiteral("Cannot write file %1: No space left on device").arg(native));
        const QByteArray left = readFile(native);
        EXPECT_TRUE(left == (mode == AfAppend ? old : QByteArray())) << left.size() << " bytes left";
        disk.makeRoom();
    }
}

} // namespace
