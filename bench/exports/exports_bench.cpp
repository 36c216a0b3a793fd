// Text backup and restore of a 100,000-row table (rows a second each way),
// and the consolidation of 1,000 polls of 50 items each into one poll.
#include "core/global_databases.h"
#include "core/kdb_backup.h"
#include "core/object_record.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_rpt.h"
#include "reports/consolidation.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int BackupRows = 100000;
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

// An item-like program table: key, texts, numbers, a flag and a date.
kwa::db::TableDef ItemTable()
{
    using kwa::db::FieldKind;
    kwa::db::TableDef def;
    def.name = QStringLiteral("Items");
    def.fields = {{QStringLiteral("Number"), FieldKind::Long}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12},
        {QStringLiteral("Price"), FieldKind::Money}, {QStringLiteral("Group"), FieldKind::Short},
        {QStringLiteral("Taxable"), FieldKind::Logical}, {QStringLiteral("DtModified"), FieldKind::Timestamp},
        {QStringLiteral("Stock"), FieldKind::Number}, {QStringLiteral("Note"), FieldKind::Alpha, 20}};
    def.indexes = {{QString(), {QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    return def;
}

void BM_BackupAndRestore(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString data = PrepareRoot(dir);
    auto db = kwa::db::Database::open(data);
    db->createTable(ItemTable());
    {
        kwa::db::Table table(db, QStringLiteral("Items"));
        table.open();
        kwa::db::Transaction transaction(*db);
        for (int i = 0; i < BackupRows; ++i) {
            table.append();
            table.field(0).setAsInteger(i + 1);
            table.field(1).setAsString(QStringLiteral("Item %1").arg(i));
            table.field(2).setAsFloat(i * 0.25);
            table.field(3).setAsInteger(i % 40);
            table.field(4).setAsBool(i % 2);
            table.field(5).setAsFloat(45000.0 + i / 1000.0);
            table.field(6).setAsFloat(i / 3.0);
            table.field(7).setAsString(i % 10 ? QStringLiteral("plain") : QStringLiteral("with, comma"));
            table.post();
        }
        transaction.commit();
    }
    TKDBBackup backup;
    backup.SetDatabaseName(data);
    kwa::ui::TestAnswers answers;
    double backupSeconds = 0;
    double restoreSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        backup.BackupTable(QStringLiteral("Items"), QStringLiteral("Items"));
        backupSeconds += timer.nsecsElapsed() / 1e9;
        timer.restart();
        if (!backup.RestoreTable(QStringLiteral("Items"), QStringLiteral("Items")))
            state.SkipWithError(answers.messages().join(QLatin1Char('|')).toStdString().c_str());
        restoreSeconds += timer.nsecsElapsed() / 1e9;
    }
    state.counters["backup rows/s"] = BackupRows * double(state.iterations()) / backupSeconds;
    state.counters["restore rows/s"] = BackupRows * double(state.iterations()) / restoreSeconds;
}
BENCHMARK(BM_BackupAndRestore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class tEcrRptBenchItems : public tEcrRpt
{
    KWA_OBJECT(tEcrRptBenchItems, tEcrRpt)

public:
    explicit tEcrRptBenchItems(TObject *owner = nullptr)
        : tEcrRpt(owner)
    { }
    QString TableName() const override { return QStringLiteral("BenchItems"); }
};

void BM_Consolidate1000Polls(benchmark::State &state)
{
    QTemporaryDir dir;
    PrepareRoot(dir);
    try {
        RegisterRptStreamable(tEcrRptBenchItems::StaticClass());
    } catch (const EDuplicateRegisteredClass &) { }
    auto db = OpenEngineDatabase(GetDataAliasName());
    db->createTable(tEcrRpt::AllPollsDefinition());
    {
        using kwa::db::FieldKind;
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
            polls.fieldByName(QStringLiteral("Poll Date")).setAsDateTime(QDateTime(QDate(2026, 1, 1).addDays(p % 300), QTime(22, 0)));
            polls.fieldByName(QStringLiteral("Store Number")).setAsInteger(1);
            polls.fieldByName(QStringLiteral("Machine Number")).setAsInteger(1 + p % 4);
            polls.post();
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
        if (consolidation.QualifyingPolls().size() != Polls)
            state.SkipWithError("not every poll qualified");
        consolidation.Build();
        consolidation.Remove();
    }
    state.counters["polls"] = Polls;
}
BENCHMARK(BM_Consolidate1000Polls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
