// The staging of a decoded work file, as one polling session's decode uses it,
// without the decoding itself:
// - SetUp: a staging with the poll index's and a report's table staged, one
//   poll row posted into the staged poll index, then ended without a commit;
// - SetUpAlongside/N: N stagings of those tables alive at once, then ended;
// - Report/N: the same, with N report rows held in memory, committed into a
//   data folder's poll index and report table (the rows written in bulk with
//   their poll ids mapped, as a report's decode does);
// - Program/N: a program table of N rows staged through its cursor, then the
//   real table emptied and filled from it in the commit, as a program
//   receive does.
// Each iteration is one decode's staging, from its making to its end; the
// counters split its processor time into the staging of the tables
// (stage_us), the commit (commit_us) and the end of the staging (end_us).
#include "platform/db/bulk_insert.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "registers/transfer_staging.h"
#include "tests/platform/db/table_defs.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <time.h>

#include <map>
#include <vector>

using namespace kwa::db;

namespace {

TableDef pollsDef()
{
    TableDef def;
    def.name = QStringLiteral("AllPolls");
    def.fields = {fd("Poll Id", FieldKind::AutoInc), fd("Report Name", FieldKind::Alpha, 40),
        fd("Register", FieldKind::Long), fd("Polled", FieldKind::Timestamp), fd("Z Count", FieldKind::Long),
        fd("Note", FieldKind::Alpha, 60)};
    def.indexes = {{QString(), {"Poll Id"}, ixPrimary},
        {QStringLiteral("ByReport"), {"Report Name", "Polled"}, ixCaseInsensitive}};
    return def;
}

// A report table: poll id, memory number, a name and a dozen figures.
TableDef reportDef(const QString &name)
{
    TableDef def;
    def.name = name;
    def.fields = {fd("Poll Id", FieldKind::Long), fd("Memory Number", FieldKind::Long),
        fd("Name", FieldKind::Alpha, 20)};
    for (int i = 0; i < 12; ++i)
        def.fields.append(fd(QStringLiteral("Value %1").arg(i), i % 2 ? FieldKind::Money : FieldKind::Long));
    def.indexes = {{QString(), {"Poll Id", "Memory Number"}, ixPrimary}};
    return def;
}

struct Folder
{
    Folder()
    {
        db = Database::open(dir.path());
        db->createTable(pollsDef());
        db->createTable(reportDef(QStringLiteral("Items")));
        db->createTable(reportDef(QStringLiteral("Program")));
        polls = std::make_unique<Table>(db, QStringLiteral("AllPolls"));
        polls->open();
    }

    QTemporaryDir dir;
    std::shared_ptr<Database> db;
    std::unique_ptr<Table> polls;
};

// The processor time of this thread, in microseconds.
double threadMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Adds up the processor time of the parts of an iteration.
struct Parts
{
    double stage = 0;
    double commit = 0;
    double end = 0;

    // Runs the staging of tables, timing it.
    template<class Stage> void timeStaging(Stage stage)
    {
        const double start = threadMicroseconds();
        stage();
        this->stage += threadMicroseconds() - start;
    }

    // A report's staging: its poll index and its rows staged, timed.
    struct Report
    {
        std::unique_ptr<TTransferStaging> staging;
        std::unique_ptr<Table> polls;
        std::unique_ptr<Table> rows;
    };
    Report stageReport(const TableDef &items)
    {
        Report report;
        timeStaging([&] {
            report.staging = std::make_unique<TTransferStaging>();
            report.polls = report.staging->StageTable(pollsDef());
            report.rows = report.staging->StageTable(items);
        });
        return report;
    }

    // Commits the staging and ends it, timing each.
    void commitAndEnd(std::unique_ptr<TTransferStaging> &staging)
    {
        const double start = threadMicroseconds();
        staging->Commit();
        const double now = threadMicroseconds();
        commit += now - start;
        staging.reset();
        end += threadMicroseconds() - now;
    }

    void report(benchmark::State &state) const
    {
        const auto average = [&state](double total) {
            return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
        };
        state.counters["stage_us"] = average(stage);
        state.counters["commit_us"] = average(commit);
        state.counters["end_us"] = average(end);
    }
};

void postPoll(Table &staged)
{
    staged.append();
    staged.fieldByName(QStringLiteral("Report Name")).setAsString(QStringLiteral("Items"));
    staged.fieldByName(QStringLiteral("Register")).setAsInteger(1);
    staged.fieldByName(QStringLiteral("Z Count")).setAsInteger(42);
    staged.post();
}

void BM_StagingSetUp(benchmark::State &state)
{
    Folder folder;
    const TableDef items = folder.db->tableDef(QStringLiteral("Items"));
    Parts parts;
    for (auto _ : state) {
        auto [staging, polls, rows] = parts.stageReport(items);
        {
            Transaction transaction(*staging->Database());
            postPoll(*polls);
            transaction.commit();
        }
        staging->Keep(std::move(polls));
        staging->Keep(std::move(rows));
        const double start = threadMicroseconds();
        staging.reset();
        parts.end += threadMicroseconds() - start;
    }
    parts.report(state);
}
BENCHMARK(BM_StagingSetUp)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// Many decodes alive at once, as many sessions reading side by side: each
// staging of the round beyond the few kept idle is made anew. stage_us is
// one staging's share.
void BM_StagingSetUpAlongside(benchmark::State &state)
{
    const int alive = int(state.range(0));
    Folder folder;
    const TableDef items = folder.db->tableDef(QStringLiteral("Items"));
    Parts parts;
    for (auto _ : state) {
        std::vector<Parts::Report> round;
        round.reserve(size_t(alive));
        for (int i = 0; i < alive; ++i)
            round.push_back(parts.stageReport(items));
        const double start = threadMicroseconds();
        for (Parts::Report &report : round) {
            report.staging->Keep(std::move(report.polls));
            report.staging->Keep(std::move(report.rows));
            report.staging.reset();
        }
        parts.end += threadMicroseconds() - start;
    }
    parts.stage /= alive;
    parts.end /= alive;
    parts.report(state);
}
BENCHMARK(BM_StagingSetUpAlongside)->Arg(32)->Iterations(30)->Unit(benchmark::kMicrosecond);

void BM_StagingReport(benchmark::State &state)
{
    const int count = int(state.range(0));
    Folder folder;
    const TableDef items = folder.db->tableDef(QStringLiteral("Items"));
    int poll = 0;
    Parts parts;
    for (auto _ : state) {
        auto [staging, polls, rows] = parts.stageReport(items);
        std::vector<QVariant> held;
        rows->holdAppends(&held);
        {
            Transaction transaction(*staging->Database());
            postPoll(*polls);
            const qint64 stagedPoll = polls->fieldByName(QStringLiteral("Poll Id")).asInteger();
            for (int i = 0; i < count; ++i) {
                rows->append();
                rows->fieldByName(QStringLiteral("Poll Id")).setAsInteger(stagedPoll);
                rows->fieldByName(QStringLiteral("Memory Number")).setAsInteger(i + 1);
                rows->fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Item %1").arg(i + 1));
                for (int v = 0; v < 12; ++v)
                    rows->fieldByName(QStringLiteral("Value %1").arg(v)).setAsInteger(i * v + poll);
                rows->post();
            }
            transaction.commit();
        }
        Table *stagedPolls = polls.get();
        Table *stagedRows = rows.get();
        staging->AddWrite(folder.db, [&folder, stagedPolls, stagedRows, &held] {
            std::map<qint64, qint64> ids;
            CopyStagedRows(*stagedPolls, *folder.polls, [&ids](Table &from, Table &to) {
                ids[from.fieldByName(QStringLiteral("Poll Id")).asInteger()]
                    = to.fieldByName(QStringLiteral("Poll Id")).asInteger();
            });
            appendStoredRows(
                *folder.db, QStringLiteral("Items"), stagedRows->tableDef().fields, held, QStringLiteral("Poll Id"), ids);
        });
        staging->Keep(std::move(polls));
        staging->Keep(std::move(rows));
        parts.commitAndEnd(staging);
        ++poll;
    }
    parts.report(state);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StagingReport)->Arg(1)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StagingReport)->Arg(100)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StagingReport)->Arg(2000)->Iterations(40)->Unit(benchmark::kMicrosecond);

void BM_StagingProgram(benchmark::State &state)
{
    const int count = int(state.range(0));
    Folder folder;
    const TableDef program = folder.db->tableDef(QStringLiteral("Program"));
    Table real(folder.db, QStringLiteral("Program"));
    Parts parts;
    for (auto _ : state) {
        std::unique_ptr<TTransferStaging> staging;
        std::unique_ptr<Table> rows;
        parts.timeStaging([&] {
            staging = std::make_unique<TTransferStaging>();
            rows = staging->StageTable(program);
        });
        {
            Transaction transaction(*staging->Database());
            for (int i = 0; i < count; ++i) {
                rows->append();
                rows->fieldByName(QStringLiteral("Poll Id")).setAsInteger(0);
                rows->fieldByName(QStringLiteral("Memory Number")).setAsInteger(i + 1);
                rows->fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Item %1").arg(i + 1));
                for (int v = 0; v < 12; ++v)
                    rows->fieldByName(QStringLiteral("Value %1").arg(v)).setAsInteger(i * v);
                rows->post();
            }
            transaction.commit();
        }
        Table *staged = rows.get();
        staging->AddWrite(folder.db, [&folder, &real, staged] {
            real.close();
            folder.db->emptyTable(QStringLiteral("Program"));
            real.open();
            CopyStagedRows(*staged, real);
            real.close();
        });
        staging->Keep(std::move(rows));
        parts.commitAndEnd(staging);
    }
    parts.report(state);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StagingProgram)->Arg(1)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StagingProgram)->Arg(100)->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace
