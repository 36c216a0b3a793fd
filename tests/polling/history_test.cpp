#include "foreign_sql.h"
#include "polling_test_support.h"

#include "platform/db/database.h"
#include "platform/eventloop/busy_flag.h"
#include "tests/support/other_connection.h"

#include <QDir>

namespace {

using HistoryTest = PollingTest;

TEST(EventNumbers, StayInKeyOrderPastSixDigits)
{
    const std::vector<qint64> numbers {0, 1, 999999, 1000000, 1000001, 9999999, 10000000, 99999999};
    QString previous;
    for (qint64 n : numbers) {
        const QString id = FormatEventNumber(n);
        EXPECT_LE(id.size(), 9) << id.toStdString();
        EXPECT_EQ(EventNumber(id), n) << id.toStdString();
        if (!previous.isEmpty()) {
            EXPECT_LT(previous, id) << previous.toStdString() << " " << id.toStdString();
        }
        previous = id;
    }
    EXPECT_EQ(FormatEventNumber(1), QStringLiteral("000001"));
    EXPECT_EQ(FormatEventNumber(1000000), QStringLiteral("A1000000"));
    EXPECT_ANY_THROW(FormatEventNumber(100000000));
}

TEST_F(HistoryTest, NumbersPendingAndHistoryEventsSeparatelyAndNeverRepeatPastSixDigits)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    EXPECT_EQ(Queue(*machine), QStringLiteral("000001"));
    std::unique_ptr<tHistoryEvent> event = FindPendingEvent(QStringLiteral("000001"));
    event->Status = HsSuccessful;
    event->Location = QStringLiteral("History");
    HistoryQueue().UpdateEvent(*event);
    EXPECT_EQ(event->HisEvId, QStringLiteral("000000"));

    // The history's last row is 999999: the next are A1000000, A1000001.
    event->HisEvId = QStringLiteral("999999");
    tHistoryFile &file = HistoryQueue().HistoryFile();
    file.SetCurrentObject(event.get());
    file.Insert();
    file.SetCurrentObject(nullptr);
    for (const char *expected : {"A1000000", "A1000001"}) {
        const QString id = Queue(*machine);
        std::unique_ptr<tHistoryEvent> e = FindPendingEvent(id);
        e->Status = HsFailed;
        e->Location = QStringLiteral("History");
        HistoryQueue().UpdateEvent(*e);
        EXPECT_EQ(e->HisEvId, QString::fromLatin1(expected));
    }
    EXPECT_EQ(HistoryRows().size(), 4u);
}

// The next history number follows the key of the history's last row, also
// when that row's record can no longer be read.
TEST_F(HistoryTest, TheNextHistoryNumberFollowsTheLastKeyEvenOfAnUnreadableRow)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    auto fail = [&] {
        std::unique_ptr<tHistoryEvent> event = FindPendingEvent(Queue(*machine));
        event->Status = HsFailed;
        event->Location = QStringLiteral("History");
        HistoryQueue().UpdateEvent(*event);
        return event->HisEvId;
    };
    EXPECT_EQ(fail(), QStringLiteral("000000"));
    EXPECT_EQ(fail(), QStringLiteral("000001"));
    RunSql(dataFolder, "UPDATE History SET Object = x'00' WHERE HisEvId = '000001'");
    EXPECT_EQ(fail(), QStringLiteral("000002"));
    std::vector<QString> ids;
    HistoryQueue().WalkHistory([&](const tHistoryEvent &event, int, int) {
        ids.push_back(event.IsUnreadable() ? QStringLiteral("?") : event.HisEvId);
        return true;
    });
    EXPECT_EQ(ids, (std::vector<QString> {QStringLiteral("000000"), QStringLiteral("?"), QStringLiteral("000002")}));
}

TEST_F(HistoryTest, DeferralSequenceUnderTheDefaultSettings)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    tHistory &queue = HistoryQueue();
    ASSERT_EQ(queue.GetInitRetry(), 1);
    ASSERT_EQ(queue.GetDefRetry(), 1);
    ASSERT_EQ(queue.GetWaitTime(), 30);
    int failures = 0;
    const QString id = Queue(*machine, QStringLiteral("Financial"), [&](int r) { failures += r == 4; });

    queue.DeferMachine(QStringLiteral("M"));
    auto e = FindPendingEvent(id);
    EXPECT_EQ(e->Status, HsRetry);
    EXPECT_EQ(e->RetryCount, 0);
    EXPECT_EQ(e->DeferCount, -1);

    clock.Set(45100.25);
    queue.DeferMachine(QStringLiteral("M"));
    e = FindPendingEvent(id);
    EXPECT_EQ(e->Status, HsRetry);
    EXPECT_EQ(e->RetryCount, -1);
    EXPECT_EQ(e->DeferCount, 0);
    // LastAttempt is never stored: the session holds it (see the class).
    EXPECT_EQ(e->LastAttempt, 0.0);

    // The session waits out "WaitTime" from the deferral, by the clock.
    tHistoryEvent &held = *e;
    held.LastAttempt = clock.Now();
    EXPECT_EQ(queue.DeferredWaitLeft(held), 30);
    clock.AdvanceSeconds(12);
    EXPECT_EQ(queue.DeferredWaitLeft(held), 18);
    clock.AdvanceSeconds(30);
    EXPECT_EQ(queue.DeferredWaitLeft(held), 0);

    queue.DeferMachine(QStringLiteral("M"));
    e = FindPendingEvent(id);
    EXPECT_EQ(e->RetryCount, 0);
    EXPECT_EQ(failures, 0);

    queue.DeferMachine(QStringLiteral("M"));
    EXPECT_FALSE(FindPendingEvent(id));
    EXPECT_EQ(failures, 1);
    ASSERT_EQ(HistoryRows().size(), 1u);
    EXPECT_EQ(HistoryRows().front().second, HsFailed);
}

TEST_F(HistoryTest, StartPortTakesTheLeastDeferredEventAndNeverOneDeferredTooOften)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    tHistory &queue = HistoryQueue();
    sessions.hold = true;
    const QString deferred = Queue(*machine);
    const QString fresh = Queue(*machine);
    auto e = FindPendingEvent(deferred);
    e->DeferCount = 0;
    e->Status = HsRetry;
    queue.UpdateEvent(*e);

    queue.StartPort(machine->CommPort());
    ASSERT_EQ(sessions.starts.size(), 1u);
    EXPECT_EQ(sessions.starts.back().EventId, fresh);
    EXPECT_TRUE(queue.IsPortBusy(machine->CommPort()));
    // A busy port starts nothing.
    queue.StartPort(machine->CommPort());
    EXPECT_EQ(sessions.starts.size(), 1u);

    // Deferred more often than "DefRetry": never started.
    auto done = FindPendingEvent(fresh);
    done->Status = HsSuccessful;
    done->Location = QStringLiteral("History");
    queue.UpdateEvent(*done);
    e = FindPendingEvent(deferred);
    e->DeferCount = 2;
    queue.UpdateEvent(*e);
    queue.SetPortBusy(machine->CommPort(), false);
    queue.StartPort(machine->CommPort());
    EXPECT_EQ(sessions.starts.size(), 1u);
    EXPECT_FALSE(queue.IsPortBusy(machine->CommPort()));
    EXPECT_EQ(queue.GetPendingList(), QStringList({deferred}));
}

// The starter gets the event as the queue read it, with what only the queue
// keeps of it (callback, the action's print and export options), and the
// machine as stored at the start, not as it was when the event was queued.
TEST_F(HistoryTest, TheStarterGetsTheEventWithItsOptionsAndTheMachineAsStoredNow)
{
    struct TKeepStarts : ISessionStarter
    {
        std::unique_ptr<tMachine> machine;
        std::unique_ptr<tHistoryEvent> event;
        void StartNewSessionHistory(std::unique_ptr<tMachine> m, std::unique_ptr<tHistoryEvent> e) override
        {
            machine = std::move(m);
            event = std::move(e);
        }
        void CancelMachineSession(const QString &) override { }
    } starter;
    SetSessionStarter(&starter);
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    std::unique_ptr<tActn> action = ReportAction(*machine);
    action->PrintAfterRead = 1;
    action->ExportAfterRead = 1;
    action->AppendExport = 1;
    action->ExportFileName = QStringLiteral("out.txt");
    int result = 0;
    std::unique_ptr<tHistoryEvent> queued = tHistoryEvent::Create(nullptr, [&](int r) { result = r; }, *action,
        machine->CommPort(), machine->MachineId(), QStringLiteral("Prompted"), QStringLiteral("User"), false);
    HistoryQueue().AddPending(*queued);
    machine->SetCity(QStringLiteral("Troy"));
    machine->Update();

    HistoryQueue().StartPort(machine->CommPort());
    SetSessionStarter(&sessions);
    ASSERT_TRUE(starter.event && starter.machine);
    EXPECT_EQ(starter.event->HisEvId, queued->HisEvId);
    EXPECT_EQ(starter.machine->MachineId(), QStringLiteral("M"));
    EXPECT_EQ(starter.machine->City(), QStringLiteral("Troy"));
    const tActn *started = starter.event->Action();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->PrintAfterRead, 1);
    EXPECT_EQ(started->ExportAfterRead, 1);
    EXPECT_EQ(started->AppendExport, 1);
    EXPECT_EQ(started->ExportFileName, QStringLiteral("out.txt"));
    starter.event->CallBack(2);
    EXPECT_EQ(result, 2);
    HistoryQueue().SetPortBusy(machine->CommPort(), false);
}

TEST_F(HistoryTest, AnEventOfAMissingMachineFailsAndThePortGoesOn)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    std::unique_ptr<tMachine> ghost(CloneObject<tMachine>(machine.get()).release());
    ghost->SetMachineId(QStringLiteral("Ghost"));
    int ghostResult = 0;
    sessions.hold = true;
    Queue(*ghost, QStringLiteral("Financial"), [&](int r) { ghostResult = r; });
    const QString good = Queue(*machine);
    HistoryQueue().StartPort(machine->CommPort());
    EXPECT_EQ(answers->messages(), QStringList({"Machine Ghost does not exist"}));
    EXPECT_EQ(ghostResult, 4);
    ASSERT_EQ(sessions.starts.size(), 1u);
    EXPECT_EQ(sessions.starts.front().EventId, good);
    ASSERT_EQ(HistoryRows().size(), 1u);
    EXPECT_EQ(HistoryRows().front().second, HsFailed);
}

TEST_F(HistoryTest, QueuedEventsRunOneSessionAtATimePerPort)
{
    std::unique_ptr<tMachine> a = AddMachine(QStringLiteral("A"));
    std::unique_ptr<tMachine> b = AddMachine(QStringLiteral("B"), QStringLiteral("Direct to COM2"));
    for (int i = 0; i < 3; ++i) {
        Queue(*a);
        Queue(*b);
    }
    int most = 0;
    HistoryQueue().StartPort(a->CommPort());
    HistoryQueue().StartPort(b->CommPort());
    ASSERT_TRUE(PumpUntil([&] {
        most = std::max(most, sessions.running);
        return HistoryQueue().GetPendingList().isEmpty() && sessions.running == 0;
    }));
    EXPECT_EQ(most, 2);
    EXPECT_EQ(sessions.starts.size(), 6u);
    EXPECT_EQ(HistoryRows().size(), 6u);
}

TEST_F(HistoryTest, CancelAndFailLeaveTheActiveEventAlone)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    tHistory &queue = HistoryQueue();
    sessions.hold = true;
    const QString active = Queue(*machine);
    const QString waiting = Queue(*machine);
    auto e = FindPendingEvent(active);
    e->Status = HsActive;
    queue.UpdateEvent(*e);
    queue.CancelMachine(QStringLiteral("M"));
    EXPECT_EQ(queue.GetPendingList(), QStringList({active}));
    ASSERT_EQ(HistoryRows().size(), 1u);
    EXPECT_EQ(HistoryRows().front().second, HsUserCancel);
    queue.FailMachine(QStringLiteral("M"));
    EXPECT_EQ(queue.GetPendingList(), QStringList({active}));
    (void)waiting;
}

TEST_F(HistoryTest, FailPendingEventsAtStartMovesEveryLeftoverIntoTheHistory)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    for (int i = 0; i < 3; ++i)
        Queue(*machine);
    // A restart: the queue is made afresh from the "Pending" file.
    CloseHistoryQueue();
    tHistory &queue = HistoryQueue();
    ASSERT_EQ(queue.GetPendingList().size(), 3);
    queue.FailPendingEvents();
    EXPECT_TRUE(queue.GetPendingList().isEmpty());
    CloseHistoryQueue();
    EXPECT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    const auto rows = HistoryRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first, QStringLiteral("000000"));
    EXPECT_EQ(rows[2].first, QStringLiteral("000002"));
    for (const auto &row : rows)
        EXPECT_EQ(row.second, HsFailed);
}

TEST_F(HistoryTest, AnUnreadablePendingRowIsReportedOnceAndKept)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    const QString broken = Queue(*machine);
    const QString good = Queue(*machine);
    CloseHistoryQueue();
    // Keep the identifier, damage what follows it.
    RunSql(dataFolder, "UPDATE Pending SET Object = substr(Object, 1, 30) || x'FFFFFFFF' WHERE HisEvId = '000001'");
    tHistory &queue = HistoryQueue();
    EXPECT_EQ(queue.GetPendingList(), QStringList({broken, good}));
    ASSERT_EQ(answers->messages().filter(QStringLiteral("could not be read")).size(), 1);
    EXPECT_TRUE(answers->messages().last().startsWith(QStringLiteral("Pending event 000001 could not be read")));
    queue.StartPort(machine->CommPort());
    ASSERT_EQ(sessions.starts.size(), 1u);
    EXPECT_EQ(sessions.starts.front().EventId, good);

    queue.FailPendingEvents();
    EXPECT_EQ(queue.GetPendingList(), QStringList({broken}));
    EXPECT_FALSE(FindPendingEvent(broken));
    // Reported once, however often it is met.
    EXPECT_EQ(answers->messages().filter(QStringLiteral("could not be read")).size(), 1);
    EXPECT_EQ(tHistory::StatusText(HsUnreadable), QStringLiteral("Unreadable"));
}

TEST_F(HistoryTest, RemovePendingWaitsForTheFlagHolderWhateverTheRounds)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    const QString id = Queue(*machine);
    std::unique_ptr<tHistoryEvent> event = FindPendingEvent(id);
    tHistory &queue = HistoryQueue();
    kwa::eventloop::BusyFlag &flag = queue.PendingFlag();
    ASSERT_TRUE(flag.acquire(0));
    int rounds = 0;
    bool removedEarly = false;
    QTimer releaser;
    QObject::connect(&releaser, &QTimer::timeout, [&] {
        if (queue.GetPendingList().isEmpty())
            removedEarly = true;
        if (++rounds == 300) {
            releaser.stop();
            flag.release();
        }
    });
    releaser.start(0);
    queue.RemovePending(*event);
    EXPECT_GE(rounds, 300);
    EXPECT_FALSE(removedEarly);
    EXPECT_TRUE(queue.GetPendingList().isEmpty());
    EXPECT_FALSE(flag.isSet());
}

// A copy of the data folder without the History table put in place while an
// event runs: the event's end still lands in the history (the table made
// again), and its pending row goes only once it has.
TEST_F(HistoryTest, AnEventEndingWhereTheHistoryTableIsGoneIsNeverLost)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    const QString id = Queue(*machine);
    std::unique_ptr<tHistoryEvent> event = FindPendingEvent(id);
    ASSERT_TRUE(event);
    event->Status = HsActive;
    HistoryQueue().UpdateEvent(*event);
    ASSERT_EQ(HistoryRows().size(), 0u);
    OtherConnection(*kwa::db::Database::open(dataFolder)).dropTable(QStringLiteral("History"));

    event->Status = HsSuccessful;
    event->Location = QStringLiteral("History");
    HistoryQueue().UpdateEvent(*event);
    EXPECT_EQ(HistoryRows(), (std::vector<std::pair<QString, int>> {{QStringLiteral("000000"), HsSuccessful}}));
    EXPECT_FALSE(FindPendingEvent(id));
    EXPECT_TRUE(HistoryQueue().GetPendingList().isEmpty());
}

} // namespace
