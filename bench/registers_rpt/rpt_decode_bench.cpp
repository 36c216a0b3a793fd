// Decoding a received report: a work file of 250 blocks (the poll header and
// 249 blocks of 40 records) read into the poll index and the report's table
// through tEcrRpt::ReadTransferFile, as the link does after a report read.
// Counted in blocks per second. The decode no longer waits after a block
// (other sessions' steps run between the blocks of a read as they arrive),
// so the figure is the decode's own time.
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "bench/support/bench_item_report.h"
#include "registers/ecr_rpt.h"
#include "registers/work_file.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

namespace {

constexpr int BlockCount = 250;
constexpr int RecordsPerBlock = tEcrRptBenchItems::RecordsPerBlock;

void WriteWorkFile(const QString &path)
{
    TWorkFile file(path);
    file.Create();
    file.WriteCount(BlockCount);
    file.WriteBlock(QByteArray(40, '\0'));
    int memory = 0;
    for (int block = 2; block <= BlockCount; ++block) {
        QByteArray bytes;
        for (int i = 0; i < RecordsPerBlock; ++i) {
            ++memory;
            bytes += tEcrRptBenchItems::Bcd(memory, false) + tEcrRptBenchItems::Bcd(memory % 1000, true)
                + tEcrRptBenchItems::Bcd(memory * 37 % 1000000, true);
        }
        file.WriteBlock(bytes);
    }
    file.Close();
}

// A root with the data alias, and the report's work file written in it.
QString SetUpRoot(const QTemporaryDir &root)
{
    qputenv("KWA_ROOT", root.path().toLocal8Bit());
    QDir(root.path()).mkpath(QStringLiteral("Program Files/Borland/Common Files/BDE"));
    QDir(root.path()).mkpath(QStringLiteral("Data"));
    auto config = kwa::dbconfig::EngineConfig::load(root.filePath(QStringLiteral("engine/IDAPI32.CFG")));
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Data"));
    config.save();
    const QString workFile = root.filePath(QStringLiteral("KwaparlanWORKFILE1.ECR"));
    WriteWorkFile(workFile);
    return workFile;
}

void BM_ReadReportWorkFile(benchmark::State &state)
{
    QTemporaryDir root;
    TWorkFile file(SetUpRoot(root));
    tEcrRptBenchItems report;
    for (auto _ : state)
        report.ReadTransferFile(file);
    state.SetItemsProcessed(state.iterations() * BlockCount);
    state.counters["blocks/s"]
        = benchmark::Counter(double(state.iterations() * BlockCount), benchmark::Counter::kIsRate);

    FreeDmAllPolls();
    CloseObjectDatabase();
}
BENCHMARK(BM_ReadReportWorkFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What is left for the end of a session when the blocks were decoded as they
// came in: the store of the decoded rows (tEcrRpt::ReadDecodedTransferFile).
// The decode of the blocks (TReportBlockDecode::AddBlock) is timed apart:
// it runs while the link waits for the next block.
void BM_StoreDecodedReportWorkFile(benchmark::State &state)
{
    QTemporaryDir root;
    TWorkFile file(SetUpRoot(root));
    QList<QByteArray> blocks;
    file.OpenRead();
    file.ReadCount();
    while (!file.AtEnd()) {
        QByteArray block;
        file.ReadBlock(block);
        blocks.append(block);
    }
    file.Close();

    tEcrRptBenchItems report;
    double decodeSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto begun = std::chrono::steady_clock::now();
        std::unique_ptr<TReportBlockDecode> decode = report.BeginBlockDecode();
        for (const QByteArray &block : blocks)
            decode->AddBlock(block);
        decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        state.ResumeTiming();
        report.ReadDecodedTransferFile(file, std::move(decode));
    }
    state.counters["decode ms"] = benchmark::Counter(1000 * decodeSeconds / double(state.iterations()));

    FreeDmAllPolls();
    CloseObjectDatabase();
}
BENCHMARK(BM_StoreDecodedReportWorkFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
