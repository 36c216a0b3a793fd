// The pending queue under load: 1,000 events over 50 machines on 8 ports,
// queued and started through a stand-in session controller whose sessions end
// at once; and opening the history window over 100,000 and 1,000,000 history
// events.

#include "tests/polling/polling_test_support.h"

#include "core/bde_odb_driver.h"
#include "core/object_record.h"
#include "platform/db/query.h"
#include "polling_ui/history_model.h"
#include "polling_ui/history_windows.h"
#include "polling_ui/machine_windows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

// Makes the PollingTest fixture usable outside a test runner: the empty TestBody makes the class
// concrete, and Up and Down open the set-up and tear-down to plain functions. Each benchmark here
// calls Up before touching the queue, and Down only after the machines, actions and events it
// holds are released.
class Fixture : public PollingTest
{
public:
    void TestBody() override { }
    void Up() { SetUp(); }
    void Down() { TearDown(); }
    using PollingTest::AddMachine;
    using PollingTest::ReportAction;
    using PollingTest::sessions;
};

// Building the machines and actions is kept off the clock; queueing, starting and running the
// events is on it. Event i belongs to machine i % 50, so each machine gets 20 events. COM1 and
// COM2 serve seven machines (140 events each) and the other six ports six machines (120 each),
// 1,000 in total.
void BM_QueueAndStart1000EventsOver50MachinesOn8Ports(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Fixture f;
        f.Up();
        std::vector<std::unique_ptr<tMachine>> machines;
        std::vector<std::unique_ptr<tActn>> actions;
        for (int m = 0; m < 50; ++m) {
            // Machine 9 becomes "M09" on "Direct to COM2", since 9 % 8 + 1 is 2.
            machines.push_back(f.AddMachine(QStringLiteral("M%1").arg(m, 2, 10, QLatin1Char('0')),
                QStringLiteral("Direct to COM%1").arg(m % 8 + 1)));
            actions.push_back(f.ReportAction(*machines.back()));
        }
        tHistory &queue = HistoryQueue();
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            const tMachine &machine = *machines[size_t(i % 50)];
            std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, TEventCallback(),
                *actions[size_t(i % 50)], machine.CommPort(), machine.MachineId(), QStringLiteral("Prompted"),
                QStringLiteral("User"), false);
            queue.AddPending(*event);
        }
        // The range must cover the ports dealt out by m % 8 + 1 above; a change to one needs the
        // same change to the other.
        for (int port = 1; port <= 8; ++port)
            queue.StartPort(QStringLiteral("Direct to COM%1").arg(port));
        // An empty list is not enough, as the last sessions may still be running after their
        // events have left it.
        const bool done = PumpUntil(
            [&] { return queue.GetPendingList().isEmpty() && f.sessions.running == 0; }, 600000);
        state.PauseTiming();
        // The queue would also end up empty if events were dropped, so the starts are counted too.
        if (!done || f.sessions.starts.size() != 1000)
            state.SkipWithError("not every event ran");
        // Cleared by hand while the clock is paused and before Down, because the vectors
        // themselves live to the end of the loop body.
        machines.clear();
        actions.clear();
        f.Down();
        state.ResumeTiming();
    }
    // kIsRate divides by the elapsed time, so one iteration of 2 s shows 500 events/s.
    state.counters["events/s"] = benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueueAndStart1000EventsOver50MachinesOn8Ports)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Opening the history window over n history events until its first rows are
// painted, with the resident memory the open window added.
qint64 ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS:   51200 kB" gives 51200; if no such line is found the result is 0.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

// Shows the window made since `clock` started and lets it paint; the seconds
// since then.
double ShownAfter(QWidget &window, const QElapsedTimer &clock)
{
    window.show();
    // show() leaves painting to the event loop, so pending events are handled before the clock is
    // read.
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e9;
}

void BM_OpenHistoryWindow(benchmark::State &state)
{
    Fixture f;
    f.Up();
    std::unique_ptr<tMachine> machine = f.AddMachine(QStringLiteral("M"));
    std::unique_ptr<tActn> action = f.ReportAction(*machine);
    std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
        machine->CommPort(), machine->MachineId(), QStringLiteral("Prompted"), QStringLiteral("User"), false);
    // This one event is the pattern for every stored row, so it must be complete before the loop,
    // which changes only its number.
    event->Status = HsSuccessful;
    event->Location = QStringLiteral("History");
    tHistoryFile &file = HistoryQueue().HistoryFile();
    const int count = int(state.range(0));
    {
        // Stored straight into the file's table: a million inserts through
        // the object file would take longer than the figure measured.
        auto db = dynamic_cast<TBdeOdbDriver &>(file.Database()->Driver()).EngineDatabase();
        // One transaction spans all the inserts, sparing a commit per row, and the block ends it
        // before any window is opened.
        kwa::db::Transaction transaction(*db);
        // Prepared once and run for every row. Table and column names cannot be bound as
        // parameters, so they are quoted into the text.
        kwa::db::SqlStatement insert(*db,
            QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?1, ?2)")
                .arg(kwa::db::Query::quoteIdentifier(db->storedName(file.TableName())),
                    kwa::db::Query::quoteIdentifier(kwa::db::fieldColumnName(QStringLiteral("HisEvId"))),
                    kwa::db::Query::quoteIdentifier(kwa::db::fieldColumnName(TBdeOdbDriver::ObjectColumn))));
        for (int i = 0; i < count; ++i) {
            // The number is set before the record is written, so that the key column and the
            // stored object agree.
            event->HisEvId = FormatEventNumber(i);
            TObjectStream record;
            WriteObjectRecord(record, event.get());
            insert.bind(1, event->HisEvId);
            insert.bind(2, record.Bytes());
            insert.step();
            insert.reset();
        }
        transaction.commit();
    }
    for (auto _ : state) {
        // Read before the clock starts, so that going through /proc is not timed.
        const qint64 before = ResidentKiB();
        QElapsedTimer clock;
        clock.start();
        auto *window = new TfmHistoryMaint(QStringLiteral("History"));
        const double seconds = ShownAfter(*window, clock);
        state.SetIterationTime(seconds);
        state.counters["first_rows_ms"] = seconds * 1000.0;
        state.counters["window_MiB"] = double(ResidentKiB() - before) / 1024.0;
        // Checks the last row as well as the count: with 100,000 events, row 99,999 must carry
        // number 99,999. Time and memory are already recorded, so the check adds to neither.
        if (window->Model()->rowCount() != count || window->Model()->IdAt(count - 1) != FormatEventNumber(count - 1))
            state.SkipWithError("rows missing");
        window->close();
        QCoreApplication::processEvents();
    }
    state.counters["events"] = count;
    // Released explicitly, since as locals they would otherwise outlive Down.
    machine.reset();
    action.reset();
    event.reset();
    f.Down();
}
// With manual time the reported figure is what SetIterationTime was given, so filling the table
// does not count.
BENCHMARK(BM_OpenHistoryWindow)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Opening a port's window over n pending events of that port, and the
// machine list over n machines, until their rows are painted.
void BM_OpenPortWindow(benchmark::State &state)
{
    Fixture f;
    f.Up();
    // Set before the first AddPending, because the row check below expects all the events still
    // pending.
    f.sessions.hold = true;
    std::unique_ptr<tMachine> machine = f.AddMachine(QStringLiteral("M"));
    std::unique_ptr<tActn> action = f.ReportAction(*machine);
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
            machine->CommPort(), machine->MachineId(), QStringLiteral("Prompted"), QStringLiteral("User"), false);
        HistoryQueue().AddPending(*event);
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Given a port name instead of "History", the same window class lists that port's events.
        auto *window = new TfmHistoryMaint(machine->CommPort());
        state.SetIterationTime(ShownAfter(*window, clock));
        if (window->Model()->rowCount() != count)
            state.SkipWithError("rows missing");
        window->close();
        QCoreApplication::processEvents();
    }
    state.counters["events"] = count;
    machine.reset();
    action.reset();
    f.Down();
}
BENCHMARK(BM_OpenPortWindow)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_OpenMachineList(benchmark::State &state)
{
    Fixture f;
    f.Up();
    const int count = int(state.range(0));
    // Six digits keep text order equal to numeric order: M000009 sorts before M000010.
    for (int i = 0; i < count; ++i)
        f.AddMachine(QStringLiteral("M%1").arg(i, 6, 10, QLatin1Char('0')));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // A local, so it is destroyed at the end of the pass, after its time has been recorded.
        TfmMachSelct window(0);
        state.SetIterationTime(ShownAfter(window, clock));
    }
    state.counters["machines"] = count;
    f.Down();
}
BENCHMARK(BM_OpenMachineList)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
