// Writing and reading back 100,000 small object records (a machine-sized
// body: a few strings and integers) through one object stream.
#include "core/containers.h"
#include "core/object_record.h"

#include <benchmark/benchmark.h>

namespace {

// Measures how fast objects become records in a stream and come back out of it. Both benchmarks
// get their objects from makeMachines, which also registers writeMachine and readMachine, so it
// has to run before the first record is written or read. The write benchmark fills a new stream on
// each pass; the read benchmark encodes once, untimed, and decodes the same bytes on each pass.
class TBenchMachine : public TObject
{
    KWA_OBJECT(TBenchMachine, TObject)
public:
    TBenchMachine() = default;
    QString Name, Phone, Port, ProgramId;
    qint32 Store = 0, Number = 0, Baud = 0, Switch = 0, Retries = 0;
    QDateTime LastPoll;
};

void writeMachine(const TObject *o, TObjectWriter &w)
{
    const auto *m = static_cast<const TBenchMachine *>(o);
    w.WriteString(m->Name);
    w.WriteString(m->Phone);
    w.WriteString(m->Port);
    w.WriteString(m->ProgramId);
    w.WriteInteger(m->Store);
    w.WriteInteger(m->Number);
    w.WriteInteger(m->Baud);
    w.WriteInteger(m->Switch);
    w.WriteInteger(m->Retries);
    w.WriteDateTime(m->LastPoll);
}

// Takes the values in exactly the order writeMachine puts them: four strings, five integers, then
// the date and time. A field added to one must be added at the same place in the other.
void readMachine(TObject *o, TObjectReader &r)
{
    auto *m = static_cast<TBenchMachine *>(o);
    m->Name = r.ReadString();
    m->Phone = r.ReadString();
    m->Port = r.ReadString();
    m->ProgramId = r.ReadString();
    m->Store = r.ReadInteger();
    m->Number = r.ReadInteger();
    m->Baud = r.ReadInteger();
    m->Switch = r.ReadInteger();
    m->Retries = r.ReadInteger();
    m->LastPoll = r.ReadDateTime();
}

constexpr int Records = 100000;

std::vector<std::unique_ptr<TBenchMachine>> makeMachines()
{
    // The initialiser of a static runs once, so a second call of makeMachines doesn't register
    // again.
    static const bool registered = [] {
        RegisterStreamable(TBenchMachine::StaticClass(), {readMachine}, {writeMachine});
        return true;
    }();
    (void)registered;
    std::vector<std::unique_ptr<TBenchMachine>> machines;
    for (int i = 0; i < Records; ++i) {
        auto m = std::make_unique<TBenchMachine>();
        m->Name = QStringLiteral("Register %1 of the front counter").arg(i);
        m->Phone = QStringLiteral("555-01%1").arg(i % 100, 2, 10, QLatin1Char('0'));
        m->Port = QStringLiteral("COM%1").arg(i % 4 + 1);
        m->ProgramId = QStringLiteral("Default");
        // Numbers run from 1 to 24 within a store: i = 50 gives store 2, number 3, so no two
        // objects share the pair.
        m->Store = i / 24;
        m->Number = i % 24 + 1;
        m->Baud = 9600;
        m->Switch = i % 3;
        m->Retries = 3;
        m->LastPoll = QDateTime(QDate(2024, 3, 15), QTime(12, 0)).addSecs(i);
        machines.push_back(std::move(m));
    }
    return machines;
}

void BM_WriteRecords(benchmark::State &state)
{
    const auto machines = makeMachines();
    for (auto _ : state) {
        // Starting from an empty stream keeps records from piling up across passes, and its growth
        // counts in the time.
        TObjectStream stream;
        for (const auto &m : machines)
            WriteObjectRecord(stream, m.get());
        benchmark::DoNotOptimize(stream.Bytes().size());
    }
    // The count is per pass; the flag multiplies it by the passes and divides by the time, so
    // 100,000 records in 50 ms show as 2,000,000 a second.
    state.counters["records/s"]
        = benchmark::Counter(double(Records), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadRecords(benchmark::State &state)
{
    const auto machines = makeMachines();
    TObjectStream source;
    for (const auto &m : machines)
        WriteObjectRecord(source, m.get());
    const QByteArray bytes = source.Bytes();
    state.counters["bytes/record"] = double(bytes.size()) / Records;
    for (auto _ : state) {
        // A new stream over the same bytes puts each pass back at the first record; the loop then
        // reads as many as were written.
        TObjectStream stream(bytes);
        for (int i = 0; i < Records; ++i)
            benchmark::DoNotOptimize(ReadObjectRecord(stream));
    }
    state.counters["records/s"]
        = benchmark::Counter(double(Records), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
