// The consolidation of 1,000 polls of 50 items each into one poll (text
// backup and restore have their own benchmark, bench/core/backup_bench.cpp).
#include "core/global_databases.h"
#include "core/object_record.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "registers/ecr_rpt.h"
#include "reports/consolidation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Fills a database in a temporary folder with 1,000 polls and 50,000 item rows, then times
// building one consolidated poll from them and removing it again. The folder and the alias must be
// set up first, since the database is opened through that alias. The polls name their report class
// as a string, and that class is registered before any consolidation starts. Filling the tables
// happens ahead of the measured loop and is not timed.
constexpr int Polls = 1000;
constexpr int ItemsPerPoll = 50;

QString PrepareRoot(QTemporaryDir &dir)
{
    qputenv("KWA_ROOT", QFile::encodeName(dir.path()));
    QDir().mkpath(dir.path() + QStringLiteral("/Program Files/Borland/Common Files/BDE"));
    const QString data = dir.path() + QStringLiteral("/Data");
    QDir().mkpath(data);
    auto config = kwa::dbconfig::EngineConfig::load();
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:") + kwa::paths::toWindows(data));
    config.save();
    return data;
}

class tEcrRptBenchItems : public tEcrRpt
{
    KWA_OBJECT(tEcrRptBenchItems, tEcrRpt)

public:
    explicit tEcrRptBenchItems(TObject *owner = nullptr)
        : tEcrRpt(owner)
    { }
    // Must equal the name of the items table that the benchmark creates and fills.
    QString TableName() const override { return QStringLiteral("BenchItems"); }
};

void BM_Consolidate1000Polls(benchmark::State &state)
{
    QTemporaryDir dir;
    PrepareRoot(dir);
    try {
        // The benchmark library can call this function more than once in a process, for example
        // with repetitions; the exception then means the class is already registered.
        RegisterRptStreamable(tEcrRptBenchItems::StaticClass());
    } catch (const EDuplicateRegisteredClass &) { }
    auto db = OpenEngineDatabase(GetDataAliasName());
    db->createTable(tEcrRpt::AllPollsDefinition());
    {
        using kwa::db::FieldKind;
        // The rows are filled by field position further down, so this field order must match.
        // Items are numbered 1 to 50 within each poll, which keeps the key pair unique.
        db->createTable({QStringLiteral("BenchItems"),
            {{QStringLiteral("Poll Id"), FieldKind::Long}, {QStringLiteral("Memory Number"), FieldKind::Long},
                {QStringLiteral("Name"), FieldKind::Alpha, 12}, {QStringLiteral("Count"), FieldKind::Long},
                {QStringLiteral("Total"), FieldKind::Money}},
            {{QString(), {QStringLiteral("Poll Id"), QStringLiteral("Memory Number")},
                kwa::db::ixPrimary | kwa::db::ixUnique}}});
        kwa::db::Table polls(db, QStringLiteral("AllPolls"));
        kwa::db::Table items(db, QStringLiteral("BenchItems"));
        polls.open();
        items.open();
        kwa::db::Transaction transaction(*db);
        for (int p = 0; p < Polls; ++p) {
            polls.append();
            polls.fieldByName(QStringLiteral("EcrRptClass")).setAsString(QStringLiteral("tEcrRptBenchItems"));
            // Dates run from 1 January to 27 October 2026 and repeat after 300 polls, so polls 0,
            // 300, 600 and 900 share both date and machine 1.
            polls.fieldByName(QStringLiteral("Poll Date")).setAsDateTime(QDateTime(QDate(2026, 1, 1).addDays(p % 300), QTime(22, 0)));
            polls.fieldByName(QStringLiteral("Store Number")).setAsInteger(1);
            polls.fieldByName(QStringLiteral("Machine Number")).setAsInteger(1 + p % 4);
            polls.post();
            // The loop never sets the Poll Id, so it is read back after the post to link the items
            // to their poll.
            const int id = polls.fieldByName(QStringLiteral("Poll Id")).asInteger();
            for (int i = 1; i <= ItemsPerPoll; ++i) {
                items.append();
                items.field(0).setAsInteger(id);
                items.field(1).setAsInteger(i);
                items.field(2).setAsString(QStringLiteral("Item %1").arg(i));
                items.field(3).setAsInteger(p + i);
                items.field(4).setAsFloat((p + i) * 0.5);
                items.post();
            }
        }
        transaction.commit();
    }
    tEcrRptBenchItems report;
    TConsolidationRanges ranges;
    ranges.StartDate = QDate(2026, 1, 1);
    ranges.EndDate = QDate(2026, 12, 31);
    ranges.FirstStore = 1;
    ranges.LastStore = 1;
    ranges.FirstMachine = 1;
    ranges.LastMachine = 4;
    for (auto _ : state) {
        TPollConsolidation consolidation(report, {QStringLiteral("tEcrRptBenchItems"), QString(), QString()}, ranges);
        // The ranges cover every date, store and machine written above, so another count would
        // mean timing a smaller job.
        if (consolidation.QualifyingPolls().size() != Polls)
            state.SkipWithError("not every poll qualified");
        consolidation.Build();
        consolidation.Remove();
    }
    state.counters["polls"] = Polls;
}
BENCHMARK(BM_Consolidate1000Polls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
