// Object files on engine tables: 10,000 machine-like objects inserted
// through an object file, then read back by walking the primary index and by
// finding each key.
#include "core/bde_odb_driver.h"
#include "core/object_database.h"

#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

namespace {

// Times three uses of an object file over the same set of objects: storing them, stepping through
// them in index order and looking each one up by key. Each benchmark works through a Store, which
// sets up the folder, database and file and, for the two reading benchmarks, fills the file before
// timing starts. The object's registered stream functions carry its whole body, while MachineFile
// copies out the one field that is indexed. SetCurrentObject comes before each Insert or Find.
constexpr int ObjectCount = 10000;

class TBenchMachine : public TObject
{
    KWA_OBJECT(TBenchMachine, TObject)
public:
    TBenchMachine(const QString &id, const QString &name)
        : MachineId(id)
        , Name(name)
    {
        // The flag is shared by all instances, so the stream functions are registered by the first
        // object made through this constructor. insertAll makes its object before calling Insert,
        // so they are in place by then.
        static bool registered = false;
        if (!registered) {
            registered = true;
            RegisterStreamable(StaticClass(), {[](TObject *o, TObjectReader &r) {
                auto *m = static_cast<TBenchMachine *>(o);
                // The values carry no names here, so this order must match the writer's below: id,
                // name, phone, baud.
                m->MachineId = r.ReadString();
                m->Name = r.ReadString();
                m->Phone = r.ReadString();
                m->Baud = r.ReadInteger();
            }},
                {[](const TObject *o, TObjectWriter &w) {
                    const auto *m = static_cast<const TBenchMachine *>(o);
                    w.WriteString(m->MachineId);
                    w.WriteString(m->Name);
                    w.WriteString(m->Phone);
                    w.WriteInteger(m->Baud);
                }});
        }
    }

    QString MachineId;
    QString Name;
    QString Phone = QStringLiteral("555-0100");
    qint32 Baud = 9600;

private:
    TBenchMachine() = default;
};

class MachineFile : public TObjectFile
{
public:
    explicit MachineFile(TObjectDatabase &database)
        : TObjectFile(database, TBenchMachine::StaticClass(), QStringLiteral("Machine"))
    { }
    void ObjectToFields(const TObject &object) override
    {
        // The cast is unchecked: the object passed in must be a TBenchMachine.
        FieldByName("MachineId").SetStringValue(static_cast<const TBenchMachine &>(object).MachineId);
    }

protected:
    void DefineFields() override { AddField("MachineId", oftString, 32); }
    void DefineIndexes() override { AddIndex("MachineId", {oioPrimary, oioUnique}, {"MachineId"}); }
};

QString idOf(int i)
{
    // Padding to five digits makes text order equal number order: 42 gives "Machine 00042", which
    // sorts before "Machine 00100". The 13 characters fit the 32 of the key field.
    return QStringLiteral("Machine %1").arg(i, 5, 10, QLatin1Char('0'));
}

// A database folder with an empty machine file, or one holding every object.
struct Store
{
    explicit Store(bool filled)
    {
        database = std::make_unique<TObjectDatabase>(TBdeOdbDriver::DriverClass(), dir.path());
        database->Open();
        file = std::make_unique<MachineFile>(*database);
        file->CreateTable();
        file->Open();
        if (filled)
            insertAll();
    }

    void insertAll()
    {
        for (int i = 0; i < ObjectCount; ++i) {
            const TBenchMachine machine(idOf(i), QStringLiteral("Register %1").arg(i));
            file->SetCurrentObject(&machine);
            file->Insert();
        }
    }

    // Members are destroyed in reverse order, so the file goes before the database it refers to,
    // and the folder is removed last.
    QTemporaryDir dir;
    std::unique_ptr<TObjectDatabase> database;
    std::unique_ptr<MachineFile> file;
};

void BM_InsertObjects(benchmark::State &state)
{
    const bool oneTransaction = state.range(0) != 0;
    for (auto _ : state) {
        // Making the empty store is kept out of the measured time.
        state.PauseTiming();
        auto store = std::make_unique<Store>(false);
        state.ResumeTiming();
        if (oneTransaction)
            store->database->Driver().StartTransaction();
        store->insertAll();
        if (oneTransaction)
            store->database->Driver().Commit();
        state.PauseTiming();
        // Destroyed here, while the clock is stopped; left to the end of the loop body, the
        // teardown would be timed.
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ObjectCount);
}

void BM_WalkObjects(benchmark::State &state)
{
    Store store(true);
    for (auto _ : state) {
        int seen = 0;
        for (bool more = store.file->First(); more; more = store.file->Next())
            ++seen;
        // Without this count, a walk that ended early would pass for a fast one.
        if (seen != ObjectCount)
            state.SkipWithError("the walk missed objects");
    }
    state.SetItemsProcessed(state.iterations() * ObjectCount);
}

void BM_FindObjects(benchmark::State &state)
{
    Store store(true);
    std::vector<int> order(ObjectCount);
    for (int i = 0; i < ObjectCount; ++i)
        order[size_t(i)] = i;
    // The fixed seed repeats the same shuffled order on each run, so lookups don't follow the
    // index order.
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    for (auto _ : state) {
        for (int i : order) {
            // Only the id is filled in, since it is the sole indexed field. Building the key is
            // part of the measured time.
            const TBenchMachine key(idOf(i), QString());
            store.file->SetCurrentObject(&key);
            if (!store.file->Find()) {
                state.SkipWithError("a key was not found");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * ObjectCount);
}

} // namespace

BENCHMARK(BM_InsertObjects)->Arg(0)->Arg(1)->ArgName("transaction")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindObjects)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
