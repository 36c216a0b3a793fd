#include "foreign_sql.h"
#include "polling_test_support.h"

#include "platform/db/database.h"
#include "platform/db/lock_claims.h"
#include "platform/db/query.h"
#include "platform/db/row_locks.h"
#include "platform/db/table.h"
#include "platform/eventloop/busy_flag.h"
#include "platform/paths/whole_file.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/message_dialogs.h"
#include "polling/event_list_writes.h"
#include "tests/support/other_connection.h"
#include "tests/support/raised_message.h"
#include "tests/support/shown_and_posted.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>

namespace {

using HistoryTest = PollingTest;

// The rows of a table of a data folder, by SQL.
qint64 CountRows(const QString &folder, const QString &table)
{
    kwa::db::Query count(kwa::db::Database::open(folder),
        QStringLiteral("SELECT count(*) FROM %1").arg(kwa::db::Query::quoteIdentifier(table)));
    count.open();
    return count.field(0).asInt64();
}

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

// The machine is told gone without a box that waits: the port may serve an
// unattended run.
TEST_F(HistoryTest, AnEventOfAMissingMachineFailsAndThePortGoesOn)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    std::unique_ptr<tMachine> ghost(CloneObject<tMachine>(machine.get()).release());
    ghost->SetMachineId(QStringLiteral("Ghost"));
    int ghostResult = 0;
    sessions.hold = true;
    Queue(*ghost, QStringLiteral("Financial"), [&](int r) { ghostResult = r; });
    const QString good = Queue(*machine);
    TShownAndPosted messages(answers);
    HistoryQueue().StartPort(machine->CommPort());
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messages.posted, QStringList({"Machine Ghost does not exist"}));
    EXPECT_EQ(ghostResult, 4);
    ASSERT_EQ(sessions.starts.size(), 1u);
    EXPECT_EQ(sessions.starts.front().EventId, good);
    ASSERT_EQ(HistoryRows().size(), 1u);
    EXPECT_EQ(HistoryRows().front().second, HsFailed);
}

// A session that cannot start (its data folder gone, no free slot) ends its
// event: nothing waits on a box, the event fails into the history, its run is
// told, and the port goes on (here to the next event, which fails alike).
TEST_F(HistoryTest, AnEventWhoseSessionCannotStartFailsWithoutABoxAndItsRunIsTold)
{
    struct TRefusingStarter : ISessionStarter
    {
        int tries = 0;
        void StartNewSessionHistory(std::unique_ptr<tMachine>, std::unique_ptr<tHistoryEvent>) override
        {
            ++tries;
            throw Exception(QStringLiteral("The data folder is gone. Put the data folder back to go on."));
        }
        void CancelMachineSession(const QString &) override { }
    } starter;
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    std::vector<int> results(2, 0);
    Queue(*machine, QStringLiteral("Financial"), [&](int r) { results[0] = r; });
    Queue(*machine, QStringLiteral("PLU"), [&](int r) { results[1] = r; });
    TShownAndPosted messages(answers);
    SetSessionStarter(&starter);
    HistoryQueue().StartPort(machine->CommPort());
    SetSessionStarter(&sessions);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(starter.tries, 2);
    EXPECT_EQ(messages.posted.size(), 2);
    EXPECT_EQ(results, std::vector<int>({4, 4}));
    EXPECT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    ASSERT_EQ(HistoryRows().size(), 2u);
    for (const auto &row : HistoryRows())
        EXPECT_EQ(row.second, HsFailed) << row.first.toStdString();
    EXPECT_FALSE(HistoryQueue().IsPortBusy(machine->CommPort()));
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("CommLog")), 2);
}

// Another program holding the data folder's write lock while events end:
// each waits, ended, in the queue and goes into the history as a timer step
// once the folder is free, with its own outcome; meanwhile the port goes on
// with its next event, and a cancel of the machine leaves the ended one
// alone. Nothing is written while the lock is held, and nothing of the
// engine's words reaches the user.
TEST_F(HistoryTest, EventsEndingWhileAnotherProgramHoldsTheFolderGoIntoTheHistoryOnceItIsFree)
{
    tHistory::EndingStepMs = 1;
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    const QString port = machine->CommPort();
    sessions.hold = true;
    int firstResult = 0;
    const QString first = Queue(*machine, QStringLiteral("Financial"), [&](int r) { firstResult = r; });
    const QString second = Queue(*machine, QStringLiteral("PLU"));
    HistoryQueue().StartPort(port);
    ASSERT_EQ(sessions.starts.size(), 1u);
    std::unique_ptr<tHistoryEvent> running = HistoryQueue().FindQueuedEvent(first);
    HistoryRows(); // the history's table made
    TShownAndPosted messages(answers);

    OtherConnection other(*kwa::db::Database::open(dataFolder));
    other.holdWriteLock();
    sessions.End(std::shared_ptr<tHistoryEvent>(running.release()), port);
    EXPECT_EQ(firstResult, 2);
    // The port went on with the next event; the ended one is out of its list.
    ASSERT_EQ(sessions.starts.size(), 2u);
    EXPECT_EQ(sessions.starts.back().EventId, second);
    EXPECT_EQ(HistoryQueue().GetPortIds(port), QStringList({second}));
    // A cancel of the machine takes the one that waits, not the ended one.
    HistoryQueue().CancelMachine(machine->MachineId());
    // No step moves anything while the folder stays busy.
    clock.AdvanceSeconds(5);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("History")), 0);
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 2);
    // The port is free for a new run meanwhile: nothing of these is run again.
    HistoryQueue().SetPortBusy(port, false);
    HistoryQueue().StartPort(port);
    EXPECT_EQ(sessions.starts.size(), 2u);

    other.release();
    ASSERT_TRUE(PumpUntil([&] { return CountRows(dataFolder, QStringLiteral("History")) == 2; }));
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 0);
    EXPECT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    std::vector<std::pair<QString, int>> rows = HistoryRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].second, HsSuccessful);
    EXPECT_EQ(rows[1].second, HsUserCancel);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages.posted.isEmpty()) << messages.posted.join(QLatin1Char('\n')).toStdString();
    tHistory::EndingStepMs = 1000;
}

// The folder held for long: an ended event is told once, in plain words,
// after half a minute on the program's clock, and waits on: it goes into the
// history as soon as the folder is free, with its own outcome. A live event's
// update waits alike; queueing is refused in plain words. The queue closed
// while an event waits leaves its row as last stored, and a step due after
// the close does nothing.
TEST_F(HistoryTest, AFolderHeldLongIsToldInPlainWordsAndWaitedOutAndAQueueClosedMeanwhileLeavesTheRow)
{
    tHistory::EndingStepMs = 1;
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    const QString first = Queue(*machine);
    const QString second = Queue(*machine, QStringLiteral("PLU"));
    HistoryRows(); // the history's table made
    TShownAndPosted messages(answers);
    OtherConnection other(*kwa::db::Database::open(dataFolder));
    other.holdWriteLock();
    const auto plain = [](const QString &text) {
        return text.contains(QStringLiteral("another program on the data folder"))
            && !text.contains(QStringLiteral("locked"), Qt::CaseInsensitive);
    };

    std::unique_ptr<tHistoryEvent> live = FindPendingEvent(second);
    live->Status = HsActive;
    EXPECT_NO_THROW(HistoryQueue().UpdateEvent(*live));
    std::unique_ptr<tHistoryEvent> ended = FindPendingEvent(first);
    ended->Status = HsSuccessful;
    ended->Location = QStringLiteral("History");
    HistoryQueue().UpdateEvent(*ended);
    PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(messages.posted.isEmpty());
    clock.AdvanceSeconds(EventListBusySeconds);
    ASSERT_TRUE(PumpUntil([&] { return !messages.posted.isEmpty(); }));
    EXPECT_TRUE(plain(messages.posted.front())) << messages.posted.front().toStdString();
    const QString refused = messageOf<Exception>([&] { Queue(*machine); });
    EXPECT_TRUE(plain(refused)) << refused.toStdString();

    other.release();
    ASSERT_TRUE(PumpUntil([&] { return CountRows(dataFolder, QStringLiteral("History")) == 1; }));
    EXPECT_EQ(HistoryRows().front().second, HsSuccessful);
    ASSERT_TRUE(PumpUntil([&] { return FindPendingEvent(second)->Status == HsActive; }));
    EXPECT_EQ(HistoryQueue().GetPendingList(), QStringList({second}));

    other.holdWriteLock();
    live->Status = HsFailed;
    live->Location = QStringLiteral("History");
    HistoryQueue().UpdateEvent(*live);
    CloseHistoryQueue();
    PumpUntil([] { return false; }, 50);
    other.release();
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("History")), 1);
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 1);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messages.posted.size(), 1) << messages.posted.join(QLatin1Char('\n')).toStdString();
    tHistory::EndingStepMs = 1000;
}

// Two cancels waiting for a folder held for long: each is told once, by its
// own number, though the timer step tries only the first while the folder
// stays busy.
TEST_F(HistoryTest, EveryEventWaitingLongForTheFolderIsToldOnce)
{
    tHistory::EndingStepMs = 1;
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    const QStringList ids {Queue(*machine), Queue(*machine, QStringLiteral("PLU"))};
    HistoryRows(); // the history's table made
    TShownAndPosted messages(answers);
    OtherConnection other(*kwa::db::Database::open(dataFolder));
    other.holdWriteLock();
    HistoryQueue().CancelMachine(machine->MachineId());
    PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(messages.posted.isEmpty());
    clock.AdvanceSeconds(EventListBusySeconds);
    ASSERT_TRUE(PumpUntil([&] { return messages.posted.size() >= 2; }))
        << messages.posted.join(QLatin1Char('\n')).toStdString();
    PumpUntil([] { return false; }, 50);
    ASSERT_EQ(messages.posted.size(), 2) << messages.posted.join(QLatin1Char('\n')).toStdString();
    for (const QString &id : ids)
        EXPECT_EQ(messages.posted.filter(QStringLiteral("Event ") + id + QStringLiteral(" ")).size(), 1)
            << id.toStdString();
    other.release();
    ASSERT_TRUE(PumpUntil([&] { return CountRows(dataFolder, QStringLiteral("History")) == 2; }));
    EXPECT_EQ(messages.posted.size(), 2);
    tHistory::EndingStepMs = 1000;
}

// Ten events cancelled, and ten timer steps, while another program holds
// the folder: every event stays pending, and goes into the history,
// cancelled, once the folder is free, with no message.
TEST_F(HistoryTest, CancelsATimerStepTriesAgainWhileTheFolderIsBusyEndCancelled)
{
    tHistory::EndingStepMs = 1;
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    const int events = 10;
    for (int i = 0; i < events; ++i)
        Queue(*machine);
    HistoryRows(); // the history's table made
    OtherConnection other(*kwa::db::Database::open(dataFolder));
    other.holdWriteLock();

    HistoryQueue().CancelMachine(machine->MachineId());
    for (int step = 0; step < events; ++step)
        HistoryQueue().EndWaitingEvents();
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), events);

    other.release();
    ASSERT_TRUE(PumpUntil([&] { return CountRows(dataFolder, QStringLiteral("History")) == events; }));
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 0);
    for (const auto &[id, status] : HistoryRows())
        EXPECT_EQ(status, HsUserCancel) << id.toStdString();
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
    tHistory::EndingStepMs = 1000;
}

// A cancel the folder was too busy to store, with the program quitting (or
// killed) while it waits: the next start knows the event was cancelled. It
// goes into the history as cancelled and is never run; the other event of
// the machine, left pending untouched, is queued as before.
TEST_F(HistoryTest, ACancelStillWaitingForTheFolderWhenTheProgramEndsIsNotRunAtTheNextStart)
{
    tHistory::EndingStepMs = 1;
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    std::unique_ptr<tMachine> other = AddMachine(QStringLiteral("N"));
    const QString port = machine->CommPort();
    sessions.hold = true;
    const QString cancelled = Queue(*machine);
    const QString kept = Queue(*other);
    HistoryRows(); // the history's table made
    OtherConnection holder(*kwa::db::Database::open(dataFolder));
    holder.holdWriteLock();
    HistoryQueue().CancelMachine(machine->MachineId());
    PumpUntil([] { return false; }, 50);
    CloseHistoryQueue();
    holder.release();
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 2);

    // The next start.
    EXPECT_EQ(HistoryQueue().GetPendingList(), QStringList({kept}));
    HistoryQueue().StartPort(port);
    ASSERT_EQ(sessions.starts.size(), 1u);
    EXPECT_EQ(sessions.starts.front().EventId, kept);
    const std::vector<std::pair<QString, int>> rows = HistoryRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().second, HsUserCancel);
    EXPECT_FALSE(FindPendingEvent(cancelled));
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
    // Nothing of it is left for a later start.
    CloseHistoryQueue();
    EXPECT_EQ(QDir(dataFolder).entryList({QStringLiteral("Ended*")}, QDir::Files), QStringList());
    tHistory::EndingStepMs = 1000;
}

// The notes' lock held by another program when a cancel first waits for the
// folder: the note is not written then (nothing waits for the lock), and a
// later timer step writes it, so that the program ending before the folder
// is free still leaves the cancel to the next start.
TEST_F(HistoryTest, AnEndedNoteKeptOutByTheNotesLockIsWrittenByALaterStep)
{
    tHistory::EndingStepMs = 1;
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    std::unique_ptr<tMachine> other = AddMachine(QStringLiteral("N"));
    sessions.hold = true;
    const QString cancelled = Queue(*machine);
    const QString kept = Queue(*other);
    HistoryRows(); // the history's table made
    const QString notes = dataFolder + QStringLiteral("/EndedEvents.txt");
    auto notesLock = std::make_unique<QLockFile>(notes + QStringLiteral(".lock"));
    ASSERT_TRUE(notesLock->tryLock(0));
    OtherConnection holder(*kwa::db::Database::open(dataFolder));
    holder.holdWriteLock();
    HistoryQueue().CancelMachine(machine->MachineId());
    PumpUntil([] { return false; }, 50);
    EXPECT_FALSE(QFile::exists(notes));
    notesLock.reset();
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(notes); }));
    CloseHistoryQueue();
    holder.release();

    // The next start.
    EXPECT_EQ(HistoryQueue().GetPendingList(), QStringList({kept}));
    const std::vector<std::pair<QString, int>> rows = HistoryRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().second, HsUserCancel);
    EXPECT_FALSE(FindPendingEvent(cancelled));
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
    tHistory::EndingStepMs = 1000;
}

// Notes of the ended events changed by hand to statuses that end nothing
// (live ones, unknown ones): at the next start they are left out and told,
// and their events run as stored; none stays in the queue unrun.
TEST_F(HistoryTest, NotesWhoseStatusIsNoEndingAreLeftOutAndTheirEventsRun)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    const QString port = machine->CommPort();
    sessions.hold = true;
    QStringList ids;
    QByteArray notes;
    for (const int status : {int(HsPending), int(HsActive), int(HsRetry), 99}) {
        clock.AdvanceSeconds(1);
        ids.append(Queue(*machine));
        const std::unique_ptr<tHistoryEvent> event = FindPendingEvent(ids.back());
        notes += QStringLiteral("%1\tM\t%2\t%3\t%4\n")
                     .arg(ids.back(), QString::fromLatin1(QUrl::toPercentEncoding(event->ScriptId)),
                         QString::number(event->QueueTime, 'g', 17))
                     .arg(status)
                     .toLatin1();
    }
    HistoryRows(); // the history's table made
    CloseHistoryQueue();
    ASSERT_EQ(kwa::wholefile::write(dataFolder + QStringLiteral("/EndedEvents.txt"), notes), QString());

    TShownAndPosted messages(answers);
    EXPECT_EQ(HistoryQueue().GetPendingList(), ids);
    sessions.hold = false;
    HistoryQueue().StartPort(port);
    ASSERT_TRUE(PumpUntil([&] { return sessions.running == 0 && HistoryQueue().GetPendingList().isEmpty(); }));
    EXPECT_EQ(sessions.starts.size(), 4u);
    for (const auto &[id, status] : HistoryRows())
        EXPECT_EQ(status, HsSuccessful) << id.toStdString();
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(messages.posted.size(), 1) << messages.posted.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages.posted.front().contains(ids.join(QStringLiteral(", ")))) << messages.posted.front().toStdString();
    EXPECT_FALSE(QFile::exists(dataFolder + QStringLiteral("/EndedEvents.txt")));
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

// An older copy of the data folder put in place while a machine's events
// wait, the copy holding other events of the same machine under their
// numbers: what the program does to its machine's events (cancelled, failed,
// deferred after a failed logon) reaches its own events by their whole
// identity, wherever their rows went, and never the copy's rows, which run
// once afterwards.
TEST_F(HistoryTest, WorkOnAMachinesEventsReachesItsOwnEventsNotTheRowsOfACopyUnderTheirNumbers)
{
    struct Case
    {
        const char *name;
        std::function<void(tHistory &, const QString &)> act;
        int status;
    };
    const std::vector<Case> cases {
        {"cancelled", [](tHistory &queue, const QString &id) { queue.CancelMachine(id); }, HsUserCancel},
        {"failed", [](tHistory &queue, const QString &id) { queue.FailMachine(id); }, HsFailed},
        // Under the default settings: retried, deferred, retried, then failed.
        {"deferred for the last time",
            [](tHistory &queue, const QString &id) {
                for (int i = 0; i < 4; ++i)
                    queue.DeferMachine(id);
            },
            HsFailed},
    };
    const QString folder = dataFolder;
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const QString copy = folder + QStringLiteral(".copy%1").arg(round);
        const QString old = folder + QStringLiteral(".old%1").arg(round);
        const QString id = QStringLiteral("M%1").arg(round);
        std::unique_ptr<tMachine> machine = AddMachine(id);
        sessions.hold = true;
        // The copy: two polls of the machine pending, queued at 08:00.
        const double copied = 45000 + round + 8.0 / 24;
        clock.Set(copied);
        ASSERT_EQ(Queue(*machine, QStringLiteral("PLU")), QStringLiteral("000001"));
        ASSERT_EQ(Queue(*machine, QStringLiteral("PLU")), QStringLiteral("000002"));
        ASSERT_TRUE(QDir().mkpath(copy));
        for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            if (!file.fileName().endsWith(QLatin1String("-shm"))) {
                ASSERT_TRUE(QFile::copy(file.filePath(), copy + QLatin1Char('/') + file.fileName()));
            }
        }
        HistoryQueue().FailPendingEvents();
        // This program's own two events of the machine, at 10:00, under the
        // same numbers.
        const double own = 45000 + round + 10.0 / 24;
        clock.Set(own);
        ASSERT_EQ(Queue(*machine), QStringLiteral("000001"));
        ASSERT_EQ(Queue(*machine), QStringLiteral("000002"));
        ASSERT_TRUE(QDir().rename(folder, old));
        ASSERT_TRUE(QDir().rename(copy, folder));

        c.act(HistoryQueue(), id);
        // This program's events ended in the folder there now; the copy's
        // rows wait there.
        const auto ended = [&](double queued) {
            std::vector<int> statuses;
            HistoryQueue().WalkHistory([&](const tHistoryEvent &event, int, int) {
                if (event.MachineId == id && event.QueueTime == queued)
                    statuses.push_back(event.Status);
                return true;
            });
            return statuses;
        };
        EXPECT_EQ(ended(own), (std::vector<int> {c.status, c.status}));
        EXPECT_EQ(CountRows(folder, QStringLiteral("Pending")), 2);

        sessions.hold = false;
        sessions.starts.clear();
        HistoryQueue().StartPort(machine->CommPort());
        ASSERT_TRUE(PumpUntil([&] { return sessions.running == 0 && HistoryQueue().GetPendingList().isEmpty(); }));
        QStringList started;
        for (const TStandInSessions::Start &start : sessions.starts)
            started << start.MachineId + QLatin1Char(' ') + start.ItemName;
        EXPECT_EQ(started, (QStringList {id + QStringLiteral(" PLU"), id + QStringLiteral(" PLU")}));
        EXPECT_EQ(ended(copied), (std::vector<int> {HsSuccessful, HsSuccessful}));
        EXPECT_EQ(ended(own), (std::vector<int> {c.status, c.status}));
        EXPECT_EQ(CountRows(folder, QStringLiteral("Pending")), 0);
        // Nothing went into the folder put aside.
        EXPECT_EQ(CountRows(old, QStringLiteral("Pending")), 2);
    }
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
}

// The files of a data folder (its database with its write-ahead log) copied
// into a new folder of the name.
void CopyFolderFiles(const QString &from, const QString &to)
{
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QFileInfo &file : QDir(from).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!file.fileName().endsWith(QLatin1String("-shm"))) {
            ASSERT_TRUE(QFile::copy(file.filePath(), to + QLatin1Char('/') + file.fileName()));
        }
    }
}

// A copy of the data folder put in place during a session, and the user's
// own folder put back during the next: every event runs once. The rows the
// folder put back holds of events that ended meanwhile go; the row of one
// that was stored anew in the copy is that event's own again, not a second
// event.
TEST_F(HistoryTest, AFolderPutBackAfterACopyRunsEachEventOnce)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    const QString port = machine->CommPort();
    const QString folder = dataFolder;
    sessions.hold = true;
    HistoryQueue();
    CopyFolderFiles(folder, folder + QStringLiteral(".copy"));
    for (int i = 0; i < 3; ++i) {
        clock.AdvanceSeconds(1);
        Queue(*machine);
    }
    // The session of the first event, in process, by its own mark.
    const auto startHeld = [&] {
        HistoryQueue().StartPort(port);
        std::shared_ptr<tHistoryEvent> event(FindPendingEvent(sessions.starts.back().EventId).release());
        event->Status = HsActive;
        HistoryQueue().UpdateEvent(*event);
        return event;
    };
    std::shared_ptr<tHistoryEvent> first = startHeld();
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".own")));
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".copy"), folder));
    // It ends with the copy in place; the next session is on the copy.
    sessions.End(first, port);
    std::shared_ptr<tHistoryEvent> second(FindPendingEvent(sessions.starts.back().EventId).release());
    ASSERT_TRUE(second);
    ASSERT_EQ(sessions.starts.size(), 2u);
    // The rows of the folder left are still this program's: another program
    // that starts on it meanwhile (put back) cannot claim them.
    {
        kwa::db::LockFile another(folder + QStringLiteral(".own"));
        for (qint64 number = 1; number <= 3; ++number)
            EXPECT_FALSE(another.tryLock(kwa::db::claimByte(QStringLiteral("Pending"), number), true)) << number;
    }
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".copy")));
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".own"), folder));
    sessions.hold = false;
    sessions.End(second, port);
    ASSERT_TRUE(PumpUntil([&] { return sessions.running == 0 && HistoryQueue().GetPendingList().isEmpty(); }));
    EXPECT_EQ(sessions.starts.size(), 3u);
    EXPECT_EQ(CountRows(folder, QStringLiteral("Pending")), 0);
    // Each event's end is in the folder it ended in.
    EXPECT_EQ(CountRows(folder, QStringLiteral("History")), 2);
    EXPECT_EQ(CountRows(folder + QStringLiteral(".copy"), QStringLiteral("History")), 1);
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
    // Back in its folder with its queue empty, the program holds no claim
    // there.
    kwa::db::LockFile another(folder);
    for (qint64 number = 1; number <= 6; ++number)
        EXPECT_TRUE(another.tryLock(kwa::db::claimByte(QStringLiteral("Pending"), number), true)) << number;
}

// A copy of the data folder taken while a cancel waited for the folder, put
// in place while the program runs (the cancel long in the history of the
// folder left): the copy's row of the cancelled event goes into the history
// as cancelled, as at a start, and is never run; the copy's other row runs.
TEST_F(HistoryTest, ACopyPutInPlaceEndsItsNotedRowAsNotedAndNeverRunsIt)
{
    tHistory::EndingStepMs = 1;
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    std::unique_ptr<tMachine> other = AddMachine(QStringLiteral("N"));
    const QString port = machine->CommPort();
    const QString folder = dataFolder;
    const QString notes = folder + QStringLiteral("/EndedEvents.txt");
    sessions.hold = true;
    const QString cancelled = Queue(*machine);
    const QString kept = Queue(*other);
    HistoryRows(); // the history's table made
    {
        OtherConnection holder(*kwa::db::Database::open(folder));
        holder.holdWriteLock();
        HistoryQueue().CancelMachine(machine->MachineId());
        ASSERT_TRUE(PumpUntil([&] { return QFile::exists(notes); }));
        CopyFolderFiles(folder, folder + QStringLiteral(".copy"));
        holder.release();
    }
    ASSERT_TRUE(PumpUntil([&] { return CountRows(folder, QStringLiteral("History")) == 1; }));
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".own")));
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".copy"), folder));

    sessions.hold = false;
    HistoryQueue().StartPort(port);
    ASSERT_TRUE(PumpUntil([&] { return sessions.running == 0 && HistoryQueue().GetPendingList().isEmpty(); }));
    ASSERT_EQ(sessions.starts.size(), 1u);
    EXPECT_EQ(sessions.starts.front().EventId, kept);
    EXPECT_EQ(CountRows(folder, QStringLiteral("Pending")), 0);
    std::vector<int> statuses;
    for (const auto &[id, status] : HistoryRows())
        statuses.push_back(status);
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int> {HsUserCancel, HsSuccessful}));
    EXPECT_FALSE(QFile::exists(notes));
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
    tHistory::EndingStepMs = 1000;
}

// --- the queue on a database server ----------------------------------------------------

// The data folder on a database server, and another program's PC beside it:
// a server session of its own on the same folder.
class HistoryOnServerTest : public PollingTest
{
protected:
    EngineKind Engine() const override { return EngineKind::PostgreSQL; }

    void TearDown() override
    {
        otherPc.reset();
        if (otherRoot)
            kwa::db::Database::unmapServerRoot(otherRoot->path());
        otherRoot.reset();
        if (!anotherPcRoot.isEmpty()) {
            ClosePollingFiles();
            kwa::db::Database::unmapServerRoot(anotherPcRoot);
        }
        tHistory::StartRetryMs = 30000;
        PollingTest::TearDown();
    }

    std::shared_ptr<kwa::db::Database> OtherPc()
    {
        if (!otherPc) {
            otherRoot.reset(new QTemporaryDir());
            kwa::db::Database::mapServerRoot(otherRoot->path(), scope.login);
            otherPc = kwa::db::Database::open(otherRoot->path() + QStringLiteral("/Data"));
        }
        return otherPc;
    }

    // Ends this program's server session, as a restart of the server or an
    // administrator does; the program finds out at its next statement.
    bool CutSession()
    {
        return EndServerSession(*PgServer::instance(), EngineDatabaseOf(HistoryQueue().PendingFile()));
    }

    // The claim the queue holds on an event's row, as another program takes
    // it.
    static qint64 ClaimOf(const QString &id) { return kwa::db::claimByte(QStringLiteral("Pending"), EventNumber(id)); }

    qint64 PendingRows(const QString &id)
    {
        kwa::db::Query count(OtherPc(),
            QStringLiteral("SELECT count(*) FROM \"Pending\" WHERE \"HisEvId\" = '%1'").arg(id));
        count.open();
        return count.field(0).asInt64();
    }

    void DeletePendingRow(const QString &id)
    {
        kwa::db::Query remove(OtherPc(), QStringLiteral("DELETE FROM \"Pending\" WHERE \"HisEvId\" = '%1'").arg(id));
        remove.exec();
    }

    // The program ends, and starts on another PC: a folder of that PC's own
    // for the same tables on the server.
    void StartOnAnotherPc()
    {
        ClosePollingFiles();
        anotherPcRoot = root->makeDir(QStringLiteral("Another PC"));
        kwa::db::Database::mapServerRoot(anotherPcRoot, scope.login);
        const QString folder = root->makeDir(QStringLiteral("Another PC/Data"));
        auto config = kwa::dbconfig::EngineConfig::load();
        config.deleteAlias(GetDataAliasName());
        config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:") + kwa::paths::toWindows(folder));
        config.save();
        OpenMachineFile();
        ASSERT_EQ(EngineDatabaseOf(HistoryQueue().PendingFile())->folder(), QFileInfo(folder).canonicalFilePath());
    }

    std::unique_ptr<QTemporaryDir> otherRoot;
    std::shared_ptr<kwa::db::Database> otherPc;
    QString anotherPcRoot;
};

// The program's server session ends while its events wait; before it comes
// back, a program starting on the folder takes over two of them: one it
// still holds (running it), one it ended and let go of (its row gone). The
// program leaves both to the other, tells of each once, and runs only its
// event nobody touched, whose claim it takes up again.
TEST_F(HistoryOnServerTest, EventsAnotherProgramTookOverWhileTheSessionWasCutAreLeftToItAndTold)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    const QString held = Queue(*machine, QStringLiteral("Financial"));
    int endedResult = 0;
    const QString ended = Queue(*machine, QStringLiteral("PLU"), [&](int r) { endedResult = r; });
    const QString untouched = Queue(*machine, QStringLiteral("Financial"));
    ASSERT_TRUE(CutSession());

    std::unique_ptr<kwa::db::RowLocks> other = OtherPc()->newLocks();
    ASSERT_TRUE(other->tryLock(ClaimOf(held), true));
    ASSERT_TRUE(other->tryLock(ClaimOf(ended), true));
    DeletePendingRow(ended);
    other->unlock(ClaimOf(ended));

    TShownAndPosted messages(answers);
    HistoryQueue().StartPort(machine->CommPort());
    ASSERT_TRUE(PumpUntil([&] { return sessions.running == 0 && !HistoryQueue().IsPortBusy(machine->CommPort()); }));

    ASSERT_EQ(sessions.starts.size(), 1u);
    EXPECT_EQ(sessions.starts.front().EventId, untouched);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(messages.posted.size(), 2) << messages.posted.join(QLatin1Char('\n')).toStdString();
    for (const QString &text : messages.posted) {
        EXPECT_TRUE(text.contains(QStringLiteral("taken over by another program"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("run the script again"))) << text.toStdString();
    }
    EXPECT_TRUE(messages.posted.join(QString()).contains(held));
    EXPECT_TRUE(messages.posted.join(QString()).contains(ended));
    EXPECT_EQ(endedResult, 4);
    EXPECT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    // The other program's row stays as it is; only the program's own event
    // went into the history, once.
    EXPECT_EQ(PendingRows(held), 1);
    EXPECT_EQ(PendingRows(ended), 0);
    EXPECT_EQ(HistoryRows(), (std::vector<std::pair<QString, int>> {{QStringLiteral("000000"), HsSuccessful}}));
    // The claim of the event it ran was let go of with its row.
    EXPECT_TRUE(other->tryLock(ClaimOf(untouched), true));
}

// A session runs when the server session ends; another program takes its
// row over and ends it meanwhile. When the session ends, its event is left
// as the other wrote it: not written into the history a second time, not
// stored anew to run again.
TEST_F(HistoryOnServerTest, ASessionEndingAfterAnotherProgramTookItsRowOverLeavesTheRowToIt)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    const QString id = Queue(*machine);
    HistoryQueue().StartPort(machine->CommPort());
    ASSERT_EQ(sessions.starts.size(), 1u);
    std::shared_ptr<tHistoryEvent> running(HistoryQueue().FindQueuedEvent(id).release());
    ASSERT_TRUE(running);
    ASSERT_TRUE(CutSession());

    std::unique_ptr<kwa::db::RowLocks> other = OtherPc()->newLocks();
    ASSERT_TRUE(other->tryLock(ClaimOf(id), true));
    DeletePendingRow(id);
    other->unlock(ClaimOf(id));

    TShownAndPosted messages(answers);
    sessions.End(running, machine->CommPort());
    EXPECT_EQ(messages.posted.size(), 1) << messages.posted.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(HistoryRows().empty());
    EXPECT_EQ(PendingRows(id), 0);
    EXPECT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    EXPECT_EQ(sessions.starts.size(), 1u);
}

// The server stops between two steps: starting the port's events throws
// nothing out, they stay pending (neither failed nor lost), the user is told
// once, and a timer step starts them once the server is back.
TEST_F(HistoryOnServerTest, AServerStoppedBetweenStepsLeavesThePortsEventsPendingUntilItIsBack)
{
    PgServer *server = PgServer::instance();
    tHistory::StartRetryMs = 20;
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    const QString port = machine->CommPort();
    const QStringList queued {Queue(*machine, QStringLiteral("Financial")), Queue(*machine, QStringLiteral("PLU"))};
    TShownAndPosted messages(answers);
    // The test server commits without waiting for the disk: what is
    // committed is written before it stops at once.
    ASSERT_EQ(server->runSql(QStringLiteral("CHECKPOINT; SELECT 'ok'"), scope.login.database), QStringLiteral("ok"));
    ASSERT_TRUE(server->stop());
    const auto back = qScopeGuard([server] { server->startAgain(); });
    EXPECT_NO_THROW(HistoryQueue().StartPort(port));
    // Steps while it is down: no more messages.
    PumpUntil([] { return false; }, 300);
    EXPECT_NO_THROW(HistoryQueue().StartPort(port));
    EXPECT_TRUE(sessions.starts.empty());
    EXPECT_FALSE(HistoryQueue().IsPortBusy(port));
    EXPECT_EQ(HistoryQueue().GetPendingList(), queued);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(messages.posted.size(), 1) << messages.posted.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages.posted.front().contains(QStringLiteral("stay pending"))) << messages.posted.front().toStdString();
    EXPECT_TRUE(messages.posted.front().contains(QStringLiteral("database server runs")))
        << messages.posted.front().toStdString();

    ASSERT_TRUE(server->startAgain());
    ASSERT_TRUE(PumpUntil([&] { return sessions.starts.size() == 2 && sessions.running == 0; }, 60000));
    EXPECT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    const auto rows = HistoryRows();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto &row : rows)
        EXPECT_EQ(row.second, HsSuccessful) << row.first.toStdString();
    EXPECT_EQ(messages.posted.size(), 1);
}

// A cancel that waits because another PC holds its pending row (as a
// change of that row does for a moment), with the program ending before the
// row is free: the program started next on any PC of the server knows the
// event was cancelled. It goes into the history as cancelled and is never
// run; the other machine's event runs.
TEST_F(HistoryOnServerTest, ACancelWaitingForARowAnotherPcHoldsIsNotRunWhereverTheProgramStartsNext)
{
    tHistory::EndingStepMs = 1;
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    std::unique_ptr<tMachine> other = AddMachine(QStringLiteral("N"), QStringLiteral("Direct to COM2"));
    const QString cancelled = Queue(*machine);
    const QString kept = Queue(*other);
    HistoryRows(); // the history's table made
    auto held = std::make_unique<kwa::db::Table>(OtherPc(), QStringLiteral("Pending"));
    held->open();
    ASSERT_TRUE(held->locate(QStringLiteral("HisEvId"), cancelled));
    ASSERT_TRUE(held->lockRow());
    HistoryQueue().CancelMachine(machine->MachineId());
    PumpUntil([] { return false; }, 50);
    CloseHistoryQueue();
    held.reset();
    ASSERT_EQ(PendingRows(cancelled), 1);

    StartOnAnotherPc();
    TShownAndPosted messages(answers);
    EXPECT_EQ(HistoryQueue().GetPendingList(), QStringList({kept}));
    HistoryQueue().StartPort(machine->CommPort());
    HistoryQueue().StartPort(other->CommPort());
    ASSERT_TRUE(PumpUntil([&] { return sessions.running == 0 && HistoryQueue().GetPendingList().isEmpty(); }));
    ASSERT_EQ(sessions.starts.size(), 1u);
    EXPECT_EQ(sessions.starts.front().MachineId, QStringLiteral("N"));
    std::vector<int> statuses;
    for (const auto &row : HistoryRows())
        statuses.push_back(row.second);
    EXPECT_EQ(statuses, (std::vector<int> {HsUserCancel, HsSuccessful}));
    EXPECT_EQ(PendingRows(cancelled), 0);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages.posted.isEmpty()) << messages.posted.join(QLatin1Char('\n')).toStdString();
    tHistory::EndingStepMs = 1000;
}

// The same while another PC holds the server's table of notes as the
// program ends: the note is kept beside this PC's folder meanwhile, and the
// program starting again on this PC ends the event as noted.
TEST_F(HistoryOnServerTest, ACancelNotedWhileAnotherPcHoldsTheNotesIsNotRunAtTheNextStart)
{
    tHistory::EndingStepMs = 1;
    std::unique_ptr<tMachine> first = AddMachine(QStringLiteral("Z"), QStringLiteral("Direct to COM3"));
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    std::unique_ptr<tMachine> other = AddMachine(QStringLiteral("N"), QStringLiteral("Direct to COM2"));
    const QString firstId = Queue(*first);
    const QString cancelled = Queue(*machine);
    const QString kept = Queue(*other);
    HistoryRows(); // the history's table made
    // A first cancel waiting for its row makes the table of notes.
    auto heldFirst = std::make_unique<kwa::db::Table>(OtherPc(), QStringLiteral("Pending"));
    heldFirst->open();
    ASSERT_TRUE(heldFirst->locate(QStringLiteral("HisEvId"), firstId));
    ASSERT_TRUE(heldFirst->lockRow());
    HistoryQueue().CancelMachine(first->MachineId());
    PumpUntil([] { return false; }, 100);
    auto notes = std::make_unique<kwa::db::Table>(OtherPc(), QStringLiteral("EndedEvents"));
    notes->open(true);
    auto held = std::make_unique<kwa::db::Table>(OtherPc(), QStringLiteral("Pending"));
    held->open();
    ASSERT_TRUE(held->locate(QStringLiteral("HisEvId"), cancelled));
    ASSERT_TRUE(held->lockRow());
    HistoryQueue().CancelMachine(machine->MachineId());
    PumpUntil([] { return false; }, 300);
    CloseHistoryQueue();
    notes.reset();
    held.reset();
    heldFirst.reset();
    ASSERT_EQ(PendingRows(cancelled), 1);

    ClosePollingFiles();
    OpenMachineFile();
    TShownAndPosted messages(answers);
    EXPECT_EQ(HistoryQueue().GetPendingList(), QStringList({kept}));
    HistoryQueue().StartPort(first->CommPort());
    HistoryQueue().StartPort(machine->CommPort());
    HistoryQueue().StartPort(other->CommPort());
    ASSERT_TRUE(PumpUntil([&] { return sessions.running == 0 && HistoryQueue().GetPendingList().isEmpty(); }));
    ASSERT_EQ(sessions.starts.size(), 1u);
    EXPECT_EQ(sessions.starts.front().MachineId, QStringLiteral("N"));
    std::vector<int> statuses;
    for (const auto &row : HistoryRows())
        statuses.push_back(row.second);
    EXPECT_EQ(statuses, (std::vector<int> {HsUserCancel, HsUserCancel, HsSuccessful}));
    EXPECT_EQ(PendingRows(cancelled), 0);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    tHistory::EndingStepMs = 1000;
}

// A copy of the data folder put in place that holds an event in process of
// a program that has ended (nobody claims its row): the event was
// interrupted. It fails into the history once, as at a start, and no
// session runs it again.
TEST_F(HistoryTest, AnEventInProcessOfAnEndedProgramMetInACopyFailsOnceAndIsNotRunAgain)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    const QString port = machine->CommPort();
    const QString folder = dataFolder;
    sessions.hold = true;
    HistoryRows(); // the history's table made
    const QString id = Queue(*machine);
    std::unique_ptr<tHistoryEvent> event = FindPendingEvent(id);
    event->Status = HsActive;
    HistoryQueue().UpdateEvent(*event);
    CopyFolderFiles(folder, folder + QStringLiteral(".copy"));
    // The event is no longer this program's: the copy's row stands for one
    // of another program that was killed in its session.
    ASSERT_TRUE(HistoryQueue().RemovePending(*event));
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".own")));
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".copy"), folder));

    HistoryQueue().StartPort(port);
    HistoryQueue().SetPortBusy(port, false);
    HistoryQueue().StartPort(port);
    EXPECT_TRUE(sessions.starts.empty());
    EXPECT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    EXPECT_EQ(CountRows(folder, QStringLiteral("Pending")), 0);
    const std::vector<std::pair<QString, int>> rows = HistoryRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().second, HsFailed);
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
}

// Another program that took this program's event in process for one of a
// program that ended (a copy of the data folder put in place) fails it into
// the history: the event's own end is written over that row. Failures of
// other runs of the machine and script stay, whoever wrote them: an earlier
// run's, one of another report queued at the same moment, and one this
// program wrote during the session.
TEST_F(HistoryTest, AnEventsEndReplacesOnlyTheFailureAnotherProgramWroteOfItsOwnRun)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    const auto end = [&](tHistoryEvent &event, int status) {
        event.Status = status;
        event.Location = QStringLiteral("History");
        HistoryQueue().UpdateEvent(event);
    };
    const QString earlier = Queue(*machine);
    clock.AdvanceSeconds(60);
    const QString running = Queue(*machine);
    const QString plu = Queue(*machine, QStringLiteral("PLU"));
    const QString twin = Queue(*machine);
    std::unique_ptr<tHistoryEvent> event = FindPendingEvent(running);
    event->Status = HsActive;
    HistoryQueue().UpdateEvent(*event);
    // Written by another program meanwhile: the failures of the earlier run
    // and of the other report, and of the run in process.
    const auto failedElsewhere = [&](const QString &id) {
        std::unique_ptr<tHistoryEvent> failed = FindPendingEvent(id);
        failed->Status = HsFailed;
        failed->Location = QStringLiteral("History");
        InsertUnderNextNumber(HistoryQueue().HistoryFile(), *failed);
        return failed->HisEvId;
    };
    failedElsewhere(earlier);
    failedElsewhere(plu);
    const QString mine = failedElsewhere(running);
    // This program's own failure of a twin of the run.
    std::unique_ptr<tHistoryEvent> twinEvent = FindPendingEvent(twin);
    end(*twinEvent, HsFailed);
    RunSql(dataFolder, "DELETE FROM Pending");

    end(*event, HsSuccessful);
    std::vector<std::pair<QString, int>> rows = HistoryRows();
    ASSERT_EQ(rows.size(), 4u);
    std::vector<int> statuses;
    for (const auto &[id, status] : rows) {
        statuses.push_back(status);
        if (id == mine) {
            EXPECT_EQ(status, HsSuccessful);
        }
    }
    EXPECT_EQ(statuses, (std::vector<int> {HsFailed, HsFailed, HsSuccessful, HsFailed}));

    // An event that was never in process ends as a row of its own, even
    // beside a failure of the same run that another program wrote.
    const QString again = Queue(*machine);
    std::unique_ptr<tHistoryEvent> queued = FindPendingEvent(again);
    failedElsewhere(again);
    RunSql(dataFolder, "DELETE FROM Pending");
    end(*queued, HsUserCancel);
    rows = HistoryRows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[4].second, HsFailed);
    EXPECT_EQ(rows[5].second, HsUserCancel);
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
}

} // namespace
