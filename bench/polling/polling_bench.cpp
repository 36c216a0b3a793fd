// The pending queue under load: 1,000 events over 50 machines on 8 ports,
// queued and started through a stand-in session controller whose sessions end
// at once; and opening the history window over 100,000 history events.

#include "tests/polling/polling_test_support.h"

#include "polling_ui/history_windows.h"

#include <QApplication>
#include <QTableWidget>

#include <benchmark/benchmark.h>

namespace {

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

void BM_QueueAndStart1000EventsOver50MachinesOn8Ports(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Fixture f;
        f.Up();
        std::vector<std::unique_ptr<tMachine>> machines;
        std::vector<std::unique_ptr<tActn>> actions;
        for (int m = 0; m < 50; ++m) {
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
        for (int port = 1; port <= 8; ++port)
            queue.StartPort(QStringLiteral("Direct to COM%1").arg(port));
        const bool done = PumpUntil(
            [&] { return queue.GetPendingList().isEmpty() && f.sessions.running == 0; }, 600000);
        state.PauseTiming();
        if (!done || f.sessions.starts.size() != 1000)
            state.SkipWithError("not every event ran");
        machines.clear();
        actions.clear();
        f.Down();
        state.ResumeTiming();
    }
    state.counters["events/s"] = benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueueAndStart1000EventsOver50MachinesOn8Ports)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_OpenHistoryWindowOver100000Events(benchmark::State &state)
{
    Fixture f;
    f.Up();
    std::unique_ptr<tMachine> machine = f.AddMachine(QStringLiteral("M"));
    std::unique_ptr<tActn> action = f.ReportAction(*machine);
    std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
        machine->CommPort(), machine->MachineId(), QStringLiteral("Prompted"), QStringLiteral("User"), false);
    event->Status = HsSuccessful;
    event->Location = QStringLiteral("History");
    tHistoryFile &file = HistoryQueue().HistoryFile();
    TObjectDatabase &database = *file.Database();
    const int count = int(state.range(0));
    database.Driver().StartTransaction();
    for (int i = 0; i < count; ++i) {
        event->HisEvId = FormatEventNumber(i);
        file.SetCurrentObject(event.get());
        file.Insert();
    }
    database.Driver().Commit();
    file.SetCurrentObject(nullptr);
    for (auto _ : state) {
        auto *window = new TfmHistoryMaint(QStringLiteral("History"));
        if (window->Grid()->rowCount() != count)
            state.SkipWithError("rows missing");
        window->close();
        QCoreApplication::processEvents();
    }
    state.counters["rows/s"] = benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
    machine.reset();
    action.reset();
    event.reset();
    f.Down();
}
BENCHMARK(BM_OpenHistoryWindowOver100000Events)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
