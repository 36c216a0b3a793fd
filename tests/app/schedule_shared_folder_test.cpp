// Two copies of the program on one data folder, each running its own
// schedule: the second copy is this test program run again as a process of
// its own, driven line by line through its standard input.
#include "schedule_test_support.h"

#include "app/schedule_windows.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/lock_claims.h"
#include "platform/db/row_locks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

const char *const SecondProgramVariable = "KWA_SECOND_SCHEDULE_PROGRAM";
// The server the data folders are on, when they are: "server|database|user".
const char *const SecondServerVariable = "KWA_SECOND_SCHEDULE_SERVER";

// Prints one line for the program that drives this one.
void Say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The second copy of the program: its machine and schedule are in the data
// folder the first copy made (the root comes through KWA_ROOT). At its start
// it reads the pending queue and fails what it took over into the history, as
// the program does ("ready <events taken over> <events left>"). It answers
// each line it reads:
//   tick <days>  the clock set, the schedule window's timer run, its sessions
//                ended (while held: started): "ticked <started> <pending>"
//   hold         its next session is kept open: "holding"
//   quit         ends.
TEST(SecondScheduleProgram, Run)
{
    if (qEnvironmentVariableIsEmpty(SecondProgramVariable))
        GTEST_SKIP() << "run by ScheduleSharedFolderTest";
    RegisterPollTestClasses();
    RegisterScheduleClasses();
    const QString root = qEnvironmentVariable("KWA_ROOT");
    const QStringList server = qEnvironmentVariable(SecondServerVariable).split(QLatin1Char('|'));
    if (server.size() == 3) {
        kwa::db::ServerLogin login;
        login.alias = QStringLiteral("TESTSERVER");
        login.server = server[0];
        login.database = server[1];
        login.user = server[2];
        kwa::db::Database::mapServerRoot(root, login);
    }
    TTestClock programClock;
    TManualPollClock pollClock;
    TStandInSessions sessions;
    SetProgramClock(&programClock);
    SetPollClock(&pollClock);
    SetSessionStarter(&sessions);
    SetShortDateFormat(QStringLiteral("M/d/yyyy"));
    SetTimeFormat(QStringLiteral("HH:mm:ss"));
    kwa::ui::TestAnswers answers;
    std::unique_ptr<tSchedule> run;
    TScheduleRunOptions options;
    TScheduleUi ui;
    ui.RunWindow = [&](std::unique_ptr<tSchedule> schedule, const TScheduleRunOptions &given) {
        run = std::move(schedule);
        options = given;
    };
    SetScheduleUi(std::move(ui));
    OpenMachineFile();
    programClock.now = qEnvironmentVariable(SecondProgramVariable).toDouble();
    pollClock.Set(programClock.now);
    // The program's start-up: the queue read, and what it holds failed into
    // the history.
    const qsizetype taken = HistoryQueue().GetPendingList().size();
    if (taken > 0)
        HistoryQueue().FailPendingEvents();
    tSchedule::Run(FindSchedule(QStringLiteral("Second")), true);
    ASSERT_TRUE(run);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(run), options);
    Say(QStringLiteral("ready %1 %2").arg(taken).arg(HistoryQueue().GetPendingList().size()));
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        if (words[0] == QLatin1String("tick")) {
            programClock.now = words.value(1).toDouble();
            pollClock.Set(programClock.now);
            window->PollTimerTimer();
            PumpUntil([&] { return sessions.hold ? sessions.running > 0 : sessions.running == 0; });
            Say(QStringLiteral("ticked %1 %2")
                    .arg(window->StartedCount())
                    .arg(HistoryQueue().GetPendingList().size()));
        } else if (words[0] == QLatin1String("hold")) {
            sessions.hold = true;
            Say(QStringLiteral("holding"));
        } else if (words[0] == QLatin1String("quit")) {
            break;
        }
    }
    for (const QString &message : answers.messages())
        std::fprintf(stderr, "message: %s\n", message.toUtf8().constData());
    delete window;
    // The schedule file first: the object database closes with the last of
    // its users, before the program's statics go.
    CloseSchedFile();
    ClosePollingFiles();
    SetSessionStarter(nullptr);
    SetPollClock(nullptr);
    SetProgramClock(nullptr);
}

const char *const EndingProgramVariable = "KWA_ENDING_SCHEDULE_PROGRAM";

// A copy of the program that ends with its files open, as one that ends by
// any other way than the main window's close does: the machine file, the
// schedule file and the pending queue in the data folder the first copy made.
// It says "open" and returns; the process ends with them.
TEST(EndingScheduleProgram, Run)
{
    if (qEnvironmentVariableIsEmpty(EndingProgramVariable))
        GTEST_SKIP() << "run by ScheduleSharedFolderTest";
    RegisterPollTestClasses();
    RegisterScheduleClasses();
    const QStringList server = qEnvironmentVariable(SecondServerVariable).split(QLatin1Char('|'));
    if (server.size() == 3) {
        kwa::db::ServerLogin login;
        login.alias = QStringLiteral("TESTSERVER");
        login.server = server[0];
        login.database = server[1];
        login.user = server[2];
        kwa::db::Database::mapServerRoot(qEnvironmentVariable("KWA_ROOT"), login);
    }
    kwa::ui::TestAnswers answers;
    OpenMachineFile();
    ASSERT_TRUE(FindSchedule(QStringLiteral("Second")));
    HistoryQueue();
    Say(QStringLiteral("open"));
}

const char *const MakingProgramVariable = "KWA_TABLE_MAKING_PROGRAM";

// A copy of the program that starts on a new data folder at the same moment
// as the first copy: it makes the pending table in a transaction it holds
// open ("made"), commits it when told ("commit": "committed"), and ends at
// "quit".
TEST(TableMakingProgram, Run)
{
    if (qEnvironmentVariableIsEmpty(MakingProgramVariable))
        GTEST_SKIP() << "run by ScheduleSharedFolderTest";
    RegisterPollTestClasses();
    RegisterScheduleClasses();
    kwa::ui::TestAnswers answers;
    OpenMachineFile();
    const std::shared_ptr<kwa::db::Database> db = EngineDatabaseOf(MachineFile());
    ASSERT_TRUE(db);
    std::string line;
    {
        kwa::db::Transaction transaction(*db);
        HistoryQueue();
        Say(QStringLiteral("made"));
        while (std::getline(std::cin, line) && line != "commit") { }
        transaction.commit();
    }
    Say(QStringLiteral("committed"));
    while (std::getline(std::cin, line) && line != "quit") { }
    for (const QString &message : answers.messages())
        std::fprintf(stderr, "message: %s\n", message.toUtf8().constData());
    ClosePollingFiles();
}

// The second copy of the program, as a process.
class SecondProgram
{
public:
    SecondProgram(double now, const kwa::db::ServerLogin &server, const char *variable = SecondProgramVariable,
        const QString &filter = QStringLiteral("SecondScheduleProgram.Run"))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(variable), QString::number(now, 'f', 10));
        if (!server.server.isEmpty()) {
            environment.insert(QString::fromLatin1(SecondServerVariable),
                server.server + QLatin1Char('|') + server.database + QLatin1Char('|') + server.user);
        }
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments({QStringLiteral("--gtest_filter=") + filter});
        m_process.start();
    }
    ~SecondProgram() { Kill(); }

    // Sends a line and answers the line that starts with `answer`; empty when
    // the program ends or stays silent for long before that.
    QString Ask(const QString &line, const QString &answer)
    {
        if (!line.isEmpty()) {
            m_process.write((line + QLatin1Char('\n')).toUtf8());
            m_process.waitForBytesWritten(10000);
        }
        for (;;) {
            while (m_process.canReadLine()) {
                const QString read = QString::fromUtf8(m_process.readLine()).trimmed();
                if (read.startsWith(answer))
                    return read;
            }
            if (!m_process.waitForReadyRead(60000))
                return QString();
        }
    }

    // SIGKILL: what it holds stays as it was.
    void Kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool Quit()
    {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        return m_process.waitForFinished(60000) && m_process.exitCode() == 0;
    }

    std::string Errors() { return m_process.readAllStandardError().toStdString(); }

    // Waits for the end the program came to by itself: true when it ended
    // normally with code 0.
    bool Ended()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(120000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

// Sessions that stay open while `hold` is set, until EndAll ends them.
class THeldSessions : public TStandInSessions
{
public:
    void StartNewSessionHistory(std::unique_ptr<tMachine> machine, std::unique_ptr<tHistoryEvent> event) override
    {
        if (!hold) {
            TStandInSessions::StartNewSessionHistory(std::move(machine), std::move(event));
            return;
        }
        starts.push_back({machine->MachineId(), event->HisEvId, event->ComPort, event->ScriptId, event->SchedId,
            QString()});
        ++running;
        held.emplace_back(std::shared_ptr<tHistoryEvent>(std::move(event)), machine->CommPort());
    }

    void EndAll()
    {
        hold = false;
        std::vector<std::pair<std::shared_ptr<tHistoryEvent>, QString>> ending;
        std::swap(ending, held);
        for (auto &[event, port] : ending)
            End(event, port);
    }

    std::vector<std::pair<std::shared_ptr<tHistoryEvent>, QString>> held;
};

class ScheduleSharedFolderTest : public ScheduleTest
{
protected:
    void SetUp() override
    {
        ScheduleTest::SetUp();
        SetSessionStarter(&heldSessions);
    }
    void TearDown() override
    {
        SetSessionStarter(&sessions);
        ScheduleTest::TearDown();
    }
    THeldSessions heldSessions;
};

using ScheduleSharedFolderOnEachEngine = OnEachEngine<ScheduleSharedFolderTest>;
INSTANTIATE_TEST_SUITE_P(Engines, ScheduleSharedFolderOnEachEngine,
    ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL), engineLabel);

// The statuses of the history rows of each machine, counted.
std::map<QString, std::map<int, int>> HistoryByMachine()
{
    std::map<QString, std::map<int, int>> counts;
    HistoryQueue().WalkHistory([&](const tHistoryEvent &event, int, int) {
        ++counts[event.MachineId][event.Status];
        return true;
    });
    return counts;
}

// Two programs, each with its own schedule of a run every 5 minutes, on one
// data folder (its tables in a file, or on a server), their polls pending side by side (this program's sessions
// still run while the other's events are queued): every run of either runs
// once and succeeds. Then the other program is killed with its session open
// and its events pending: the rows it leaves fail none of this program's
// later runs.
TEST_P(ScheduleSharedFolderOnEachEngine, TwoProgramsOnOneDataFolderRunEveryRunOnce)
{
    const int runs = 288; // a day, every 5 minutes
    MachineWithScript(QStringLiteral("FIRST"), QStringLiteral("S1"), 2);
    MachineWithScript(QStringLiteral("SECOND"), QStringLiteral("S2"), 2, QStringLiteral("Direct to COM2"));
    std::vector<std::unique_ptr<tSchEvent>> first;
    std::vector<std::unique_ptr<tSchEvent>> second;
    for (int i = 0; i < runs; ++i) {
        first.push_back(Event(QStringLiteral("FIRST"), QStringLiteral("S1"), TimeFraction(i / 12, i % 12 * 5, 1)));
        second.push_back(Event(QStringLiteral("SECOND"), QStringLiteral("S2"), TimeFraction(i / 12, i % 12 * 5, 2)));
    }
    // One more run of each program at the day's end: the other's is left
    // open when it is killed, this one's comes after.
    second.push_back(Event(QStringLiteral("SECOND"), QStringLiteral("S2"), TimeFraction(23, 56, 30)));
    first.push_back(Event(QStringLiteral("FIRST"), QStringLiteral("S1"), TimeFraction(23, 58)));
    InsertSchedule(*Schedule(QStringLiteral("Second"), std::move(second)));
    const double day = At(2024, 6, 3);
    programClock.now = day - TimeFraction(0, 1);
    clock.Set(programClock.now);
    tSchedule::Run(Schedule(QStringLiteral("First"), std::move(first)), true);
    ASSERT_EQ(this->runs.size(), 1u);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(this->runs[0]), runOptions[0]);

    THeldSessions &sessions = heldSessions;
    SecondProgram other(programClock.now, scope.login);
    ASSERT_FALSE(other.Ask(QString(), QStringLiteral("ready")).isEmpty()) << other.Errors();
    for (int i = 0; i < runs; ++i) {
        const double at = day + TimeFraction(i / 12, i % 12 * 5, 3);
        programClock.now = at;
        clock.Set(at);
        // This program's run starts and its first poll stays open while the
        // other program queues its own run.
        sessions.hold = true;
        window->PollTimerTimer();
        ASSERT_EQ(window->StartedCount(), i + 1);
        const QString ticked = other.Ask(QStringLiteral("tick %1").arg(at, 0, 'f', 10), QStringLiteral("ticked"));
        ASSERT_EQ(ticked, QStringLiteral("ticked %1 0").arg(i + 1)) << other.Errors();
        sessions.EndAll();
        ASSERT_TRUE(PumpUntil([&] { return sessions.running == 0 && HistoryQueue().GetPendingList().isEmpty(); }))
            << i;
    }
    // The other program is killed while its run's events are pending.
    ASSERT_EQ(other.Ask(QStringLiteral("hold"), QStringLiteral("holding")), QStringLiteral("holding"));
    const double late = day + TimeFraction(23, 57);
    other.Ask(QStringLiteral("tick %1").arg(late, 0, 'f', 10), QStringLiteral("ticked"));
    other.Kill();
    programClock.now = day + TimeFraction(23, 58, 1);
    clock.Set(programClock.now);
    window->PollTimerTimer();
    ASSERT_TRUE(PumpUntil([&] { return sessions.running == 0 && HistoryQueue().GetPendingList().isEmpty(); }));
    window->PollTimerTimer();
    EXPECT_FALSE(window->Schedule());

    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
    for (const QString &line : window->Lines())
        EXPECT_TRUE(line.contains(QStringLiteral("Successfull"))) << line.toStdString();
    std::map<QString, std::map<int, int>> history = HistoryByMachine();
    EXPECT_EQ(history[QStringLiteral("FIRST")], (std::map<int, int> {{HsSuccessful, 2 * (runs + 1)}}));
    EXPECT_EQ(history[QStringLiteral("SECOND")], (std::map<int, int> {{HsSuccessful, 2 * runs}}));
    // The killed program's run: its open poll and the poll after it wait in
    // the pending file, for that program's next start.
    kwa::db::Query pending(kwa::db::Database::open(dataFolder), QStringLiteral("SELECT count(*) FROM \"Pending\""));
    pending.open();
    EXPECT_EQ(pending.field(0).asInt64(), 2);
    delete window;
}

// The numbers of the pending rows of the data folder that are not among
// `mine`.
QStringList OtherPendingNumbers(const QString &folder, const QStringList &mine)
{
    kwa::db::Query rows(kwa::db::Database::open(folder), QStringLiteral("SELECT \"HisEvId\" FROM \"Pending\""));
    rows.open();
    QStringList numbers;
    for (bool more = rows.first(); more; more = rows.next())
        if (!mine.contains(rows.field(0).asString()))
            numbers << rows.field(0).asString();
    return numbers;
}

// A program that starts while another runs on the same data folder (or
// server) leaves that one's events alone, its event in process as much as
// its pending one: the running program holds them. The events of a program
// killed with -9 are taken over by the next program that starts, and fail
// into the history as at any start, while the running program's go on.
TEST_P(ScheduleSharedFolderOnEachEngine, AStartLeavesTheEventsOfARunningProgramAndTakesOverAKilledOnes)
{
    MachineWithScript(QStringLiteral("FIRST"), QStringLiteral("S1"), 2);
    MachineWithScript(QStringLiteral("SECOND"), QStringLiteral("S2"), 2, QStringLiteral("Direct to COM2"));
    std::vector<std::unique_ptr<tSchEvent>> first;
    std::vector<std::unique_ptr<tSchEvent>> second;
    first.push_back(Event(QStringLiteral("FIRST"), QStringLiteral("S1"), TimeFraction(10, 0, 1)));
    second.push_back(Event(QStringLiteral("SECOND"), QStringLiteral("S2"), TimeFraction(10, 0, 2)));
    InsertSchedule(*Schedule(QStringLiteral("Second"), std::move(second)));
    const double day = At(2024, 6, 3);
    programClock.now = day + TimeFraction(9, 59);
    clock.Set(programClock.now);
    tSchedule::Run(Schedule(QStringLiteral("First"), std::move(first)), true);
    ASSERT_EQ(this->runs.size(), 1u);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(this->runs[0]), runOptions[0]);

    // This program's run: its first poll in process, its second pending.
    const double at = day + TimeFraction(10, 0, 3);
    programClock.now = at;
    clock.Set(at);
    heldSessions.hold = true;
    window->PollTimerTimer();
    ASSERT_EQ(window->StartedCount(), 1);
    ASSERT_TRUE(PumpUntil([&] { return heldSessions.held.size() == 1; }));
    const QStringList mine = HistoryQueue().GetPendingList();
    ASSERT_EQ(mine.size(), 2);

    {
        // Another program starts, runs its own run with its first poll in
        // process, and is killed.
        SecondProgram other(day + TimeFraction(9, 59), scope.login);
        const QString ready = other.Ask(QString(), QStringLiteral("ready"));
        EXPECT_EQ(ready, QStringLiteral("ready 0 0")) << other.Errors();
        ASSERT_EQ(other.Ask(QStringLiteral("hold"), QStringLiteral("holding")), QStringLiteral("holding"));
        const QString ticked = other.Ask(QStringLiteral("tick %1").arg(at, 0, 'f', 10), QStringLiteral("ticked"));
        ASSERT_EQ(ticked, QStringLiteral("ticked 1 2")) << other.Errors();
        other.Kill();
    }
    const QStringList left = OtherPendingNumbers(dataFolder, mine);
    ASSERT_EQ(left.size(), 2);
    // What the killed program held goes with it (on a server, once its
    // session has ended).
    std::unique_ptr<kwa::db::RowLocks> locks = kwa::db::Database::open(dataFolder)->newLocks();
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (const QString &number : left)
                if (locks->isLockedElsewhere(kwa::db::claimByte(QStringLiteral("Pending"),
                        EventNumber(number))))
                    return false;
            return true;
        },
        60000, 50));
    {
        // The next program to start takes over the killed one's events.
        SecondProgram third(day + TimeFraction(9, 59), scope.login);
        EXPECT_EQ(third.Ask(QString(), QStringLiteral("ready")), QStringLiteral("ready 2 0")) << third.Errors();
        EXPECT_TRUE(third.Quit()) << third.Errors();
    }
    EXPECT_TRUE(OtherPendingNumbers(dataFolder, mine).isEmpty());

    // This program's run goes on: both its polls run, once each.
    heldSessions.EndAll();
    ASSERT_TRUE(PumpUntil([&] { return heldSessions.running == 0 && HistoryQueue().GetPendingList().isEmpty(); }));
    window->PollTimerTimer();
    EXPECT_FALSE(window->Schedule());
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
    std::map<QString, std::map<int, int>> history = HistoryByMachine();
    EXPECT_EQ(history[QStringLiteral("FIRST")], (std::map<int, int> {{HsSuccessful, 2}}));
    EXPECT_EQ(history[QStringLiteral("SECOND")], (std::map<int, int> {{HsFailed, 2}}));
    EXPECT_EQ(heldSessions.starts.size(), 2u);
    delete window;
}

// A program that ends with its files open (the schedule file, the machine
// file, the pending queue), whatever the engine, ends cleanly: what it holds
// on the data folder goes as the process ends.
TEST_P(ScheduleSharedFolderOnEachEngine, AProgramEndingWithItsFilesOpenEndsCleanly)
{
    MachineWithScript(QStringLiteral("SECOND"), QStringLiteral("S2"), 1);
    StoreSchedule(QStringLiteral("Second"), QStringLiteral("SECOND"), QStringLiteral("S2"), TimeFraction(10, 0));
    SecondProgram ending(0, scope.login, EndingProgramVariable, QStringLiteral("EndingScheduleProgram.Run"));
    ASSERT_EQ(ending.Ask(QString(), QStringLiteral("open")), QStringLiteral("open")) << ending.Errors();
    EXPECT_TRUE(ending.Ended()) << ending.Errors();
}

// The engine's wait for the data folder's file, while another program holds
// its write lock: the first time, that program is told to commit what it
// made; the wait then ends as the lock comes free.
struct TMakerCommit
{
    SecondProgram *maker = nullptr;
    bool told = false;
    bool committed = false;

    static int Busy(void *self, int count)
    {
        auto *commit = static_cast<TMakerCommit *>(self);
        if (!commit->told) {
            commit->told = true;
            commit->committed
                = commit->maker->Ask(QStringLiteral("commit"), QStringLiteral("committed")) == QLatin1String("committed");
        }
        if (count > 0)
            sqlite3_sleep(1);
        return commit->committed && count < 60000 ? 1 : 0;
    }
};

// Two programs that start on a new data folder at once, both making its
// pending table: the one that comes second finds the table the first made
// (here while it waited for the first's transaction to end), and its run goes
// on without a message.
TEST_F(ScheduleSharedFolderTest, TwoProgramsMakingTheTablesOfANewDataFolderAtOnceFailNothing)
{
    MachineWithScript(QStringLiteral("FIRST"), QStringLiteral("S1"), 2);
    std::vector<std::unique_ptr<tSchEvent>> first;
    first.push_back(Event(QStringLiteral("FIRST"), QStringLiteral("S1"), TimeFraction(10, 0)));
    const double day = At(2024, 6, 3);
    programClock.now = day + TimeFraction(9, 59);
    clock.Set(programClock.now);
    tSchedule::Run(Schedule(QStringLiteral("First"), std::move(first)), true);
    ASSERT_EQ(runs.size(), 1u);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(runs[0]), runOptions[0]);
    const std::shared_ptr<kwa::db::Database> db = kwa::db::Database::open(dataFolder);
    ASSERT_FALSE(db->tableExists(QStringLiteral("Pending")));

    SecondProgram maker(programClock.now, scope.login, MakingProgramVariable, QStringLiteral("TableMakingProgram.Run"));
    ASSERT_EQ(maker.Ask(QString(), QStringLiteral("made")), QStringLiteral("made")) << maker.Errors();
    TMakerCommit commit;
    commit.maker = &maker;
    sqlite3_busy_handler(db->handle(), &TMakerCommit::Busy, &commit);
    programClock.now = day + TimeFraction(10, 0, 3);
    clock.Set(programClock.now);
    window->PollTimerTimer();
    sqlite3_busy_timeout(db->handle(), 5000);
    EXPECT_TRUE(commit.committed) << maker.Errors();
    ASSERT_TRUE(PumpUntil([&] { return heldSessions.running == 0 && HistoryQueue().GetPendingList().isEmpty(); }));
    EXPECT_TRUE(maker.Quit()) << maker.Errors();

    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window->StartedCount(), 1);
    EXPECT_EQ(HistoryByMachine()[QStringLiteral("FIRST")], (std::map<int, int> {{HsSuccessful, 2}}));
    delete window;
}

// The files and folders of a data folder copied whole into a new folder of
// the name, as a user copies it (the engine's shared-memory index left out,
// as a copy taken while nobody has the folder open has none).
void CopyFolder(const QString &from, const QString &to)
{
    ASSERT_TRUE(QDir().mkpath(to));
    const QDir::Filters all = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden;
    for (const QFileInfo &entry : QDir(from).entryInfoList(all)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            CopyFolder(entry.filePath(), target);
        } else if (!entry.fileName().endsWith(QLatin1String("-shm"))) {
            ASSERT_TRUE(QFile::copy(entry.filePath(), target)) << target.toStdString();
        }
    }
}

// A copy of the data folder put in place while this program's poll is in
// process, and another program on the folder that follows the copy first:
// nothing in the copy tells it that this program runs (its claims stay with
// the folder left), so it takes the poll for one of a program that ended and
// fails it. This program's end of the poll then stands in the history in
// place of that failure: the run is there once, with its own result.
TEST_F(ScheduleSharedFolderTest, APollInProcessWhenACopyIsPutInPlaceIsInTheHistoryOnceWithItsOwnResult)
{
    MachineWithScript(QStringLiteral("FIRST"), QStringLiteral("S1"), 1);
    MachineWithScript(QStringLiteral("SECOND"), QStringLiteral("S2"), 1, QStringLiteral("Direct to COM2"));
    StoreSchedule(QStringLiteral("Second"), QStringLiteral("SECOND"), QStringLiteral("S2"), TimeFraction(10, 0, 2));
    std::vector<std::unique_ptr<tSchEvent>> first;
    first.push_back(Event(QStringLiteral("FIRST"), QStringLiteral("S1"), TimeFraction(10, 0, 1)));
    const double day = At(2024, 6, 3);
    programClock.now = day + TimeFraction(9, 59);
    clock.Set(programClock.now);
    tSchedule::Run(Schedule(QStringLiteral("First"), std::move(first)), true);
    ASSERT_EQ(runs.size(), 1u);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(runs[0]), runOptions[0]);
    HistoryQueue().HistoryFile(); // the history's table made
    SecondProgram other(programClock.now, scope.login);
    ASSERT_EQ(other.Ask(QString(), QStringLiteral("ready")), QStringLiteral("ready 0 0")) << other.Errors();

    // This program's poll in process.
    const double at = day + TimeFraction(10, 0, 3);
    programClock.now = at;
    clock.Set(at);
    heldSessions.hold = true;
    window->PollTimerTimer();
    ASSERT_EQ(heldSessions.held.size(), 1u);
    const std::shared_ptr<tHistoryEvent> polling = heldSessions.held.front().first;
    polling->Status = HsActive;
    HistoryQueue().UpdateEvent(*polling);

    // The copy put in place; the other program's run follows it first.
    const QString left = dataFolder + QStringLiteral(".old");
    ASSERT_TRUE(QDir().rename(dataFolder, left));
    CopyFolder(left, dataFolder);
    ASSERT_EQ(other.Ask(QStringLiteral("tick %1").arg(at, 0, 'f', 10), QStringLiteral("ticked")),
        QStringLiteral("ticked 1 0"))
        << other.Errors();

    heldSessions.EndAll();
    ASSERT_TRUE(PumpUntil([&] { return heldSessions.running == 0 && HistoryQueue().GetPendingList().isEmpty(); }));
    EXPECT_TRUE(other.Quit()) << other.Errors();
    std::map<QString, std::map<int, int>> history = HistoryByMachine();
    EXPECT_EQ(history[QStringLiteral("FIRST")], (std::map<int, int> {{HsSuccessful, 1}}));
    EXPECT_EQ(history[QStringLiteral("SECOND")], (std::map<int, int> {{HsSuccessful, 1}}));
    EXPECT_TRUE(OtherPendingNumbers(dataFolder, {}).isEmpty());
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
    delete window;
}

// Clearing the history and pending files while another program runs on the
// data folder (or server) with its run's events pending: that program's rows
// stay, and the count of them is answered; this program's own rows, and
// those of a program that ended, go with the whole history.
TEST_P(ScheduleSharedFolderOnEachEngine, ClearingLeavesThePendingEventsAnotherRunningProgramHolds)
{
    const std::unique_ptr<tMachine> machine = MachineWithScript(QStringLiteral("FIRST"), QStringLiteral("S1"), 1);
    MachineWithScript(QStringLiteral("SECOND"), QStringLiteral("S2"), 2, QStringLiteral("Direct to COM2"));
    StoreSchedule(QStringLiteral("Second"), QStringLiteral("SECOND"), QStringLiteral("S2"), TimeFraction(10, 0, 2));
    const double day = At(2024, 6, 3);
    SecondProgram other(day + TimeFraction(9, 59), scope.login);
    ASSERT_EQ(other.Ask(QString(), QStringLiteral("ready")), QStringLiteral("ready 0 0")) << other.Errors();
    ASSERT_EQ(other.Ask(QStringLiteral("hold"), QStringLiteral("holding")), QStringLiteral("holding"));
    ASSERT_EQ(other.Ask(QStringLiteral("tick %1").arg(day + TimeFraction(10, 0, 3), 0, 'f', 10),
                  QStringLiteral("ticked")),
        QStringLiteral("ticked 1 2"))
        << other.Errors();
    const auto sorted = [](QStringList numbers) {
        numbers.sort();
        return numbers;
    };
    const QStringList others = sorted(OtherPendingNumbers(dataFolder, {}));

    // This program's own pending event, one of a program that ended (a row
    // nobody claims), and a history row.
    const QString own = Queue(*machine);
    std::unique_ptr<tActn> action = ReportAction(*machine);
    std::unique_ptr<tHistoryEvent> ended = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
        machine->CommPort(), machine->MachineId(), QStringLiteral("Prompted"), QStringLiteral("User"), false);
    InsertUnderNextNumber(HistoryQueue().PendingFile(), *ended);
    const QString orphan = ended->HisEvId;
    InsertUnderNextNumber(HistoryQueue().HistoryFile(), *ended);
    ASSERT_EQ(sorted(OtherPendingNumbers(dataFolder, others)), sorted({own, orphan}));

    EXPECT_EQ(ClearHistoryAndPending(kwa::db::Database::open(dataFolder)), 2);
    EXPECT_EQ(sorted(OtherPendingNumbers(dataFolder, {})), others);
    EXPECT_TRUE(HistoryByMachine().empty());
    EXPECT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    EXPECT_TRUE(other.Quit()) << other.Errors();
}

} // namespace
