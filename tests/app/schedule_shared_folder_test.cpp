// Two copies of the program on one data folder, each running its own
// schedule: the second copy is this test program run again as a process of
// its own, driven line by line through its standard input.
#include "schedule_test_support.h"

#include "app/schedule_windows.h"
#include "platform/db/database.h"
#include "platform/db/query.h"

#include <QProcess>
#include <QTextStream>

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
// folder the first copy made (the root comes through KWA_ROOT). It answers
// each line it reads:
//   tick <days>  the clock set, the schedule window's timer run, its sessions
//                ended: "ticked <started> <pending>"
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
    tSchedule::Run(FindSchedule(QStringLiteral("Second")), true);
    ASSERT_TRUE(run);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(run), options);
    // The queue read at the start, as the program reads it.
    HistoryQueue();
    Say(QStringLiteral("ready"));
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        if (words[0] == QLatin1String("tick")) {
            programClock.now = words.value(1).toDouble();
            pollClock.Set(programClock.now);
            window->PollTimerTimer();
            PumpUntil([&] { return sessions.running == 0; });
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
    ClosePollingFiles();
    CloseSchedFile();
    SetSessionStarter(nullptr);
    SetPollClock(nullptr);
    SetProgramClock(nullptr);
}

// The second copy of the program, as a process.
class SecondProgram
{
public:
    SecondProgram(double now, const kwa::db::ServerLogin &server)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SecondProgramVariable), QString::number(now, 'f', 10));
        if (!server.server.isEmpty()) {
            environment.insert(QString::fromLatin1(SecondServerVariable),
                server.server + QLatin1Char('|') + server.database + QLatin1Char('|') + server.user);
        }
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments({QStringLiteral("--gtest_filter=SecondScheduleProgram.Run")});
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

} // namespace
