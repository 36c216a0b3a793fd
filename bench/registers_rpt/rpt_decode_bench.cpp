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
constexpr int RecordsPerBlock = 40;
constexpr int RecordSize = 12;

// Records of three 4-byte BCD numbers: memory number, count, total.
class tEcrRptBenchItems : public tEcrRpt
{
    KWA_OBJECT(tEcrRptBenchItems, tEcrRpt)

public:
    tEcrRptBenchItems() = default;

    int16_t PrgRecSize() const override { return RecordSize; }
    kwa::db::TableDef DescribeTable() const override
    {
        using kwa::db::FieldKind;
        kwa::db::TableDef def = tEcrRpt::DescribeTable();
        def.fields = {{QStringLiteral("Poll Id"), FieldKind::Long},
            {QStringLiteral("Memory Number"), FieldKind::Long},
            {QStringLiteral("Item Count"), FieldKind::Long},
            {QStringLiteral("Item Total"), FieldKind::Money}};
        def.indexes = {{QString(), {QStringLiteral("Poll Id"), QStringLiteral("Memory Number")},
            kwa::db::ixPrimary | kwa::db::ixUnique}};
        return def;
    }
    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) override
    {
        if (BlkNo == 1) {
            AddPollRow();
            return;
        }
        const int count = CheckBlockSize(BlkLen, RecordSize, RecordsPerBlock);
        for (int i = 0; i < count; ++i) {
            int position = i * RecordSize;
            table.append();
            table.fieldByName(QStringLiteral("Poll Id")).setAsInteger(CurPollId);
            table.fieldByName(QStringLiteral("Memory Number"))
                .setAsInt64(DecodeBcd(buffer, position, 4, false));
            table.fieldByName(QStringLiteral("Item Count"))
                .setAsInt64(DecodeBcd(buffer, position + 4, 4, true));
            table.fieldByName(QStringLiteral("Item Total"))
                .setAsFloat(double(DecodeBcd(buffer, position + 8, 4, true)) / 100.0);
            table.post();
        }
    }
};

// Packed BCD of 4 bytes: 8 digits, or 7 digits and the plus sign.
QByteArray Bcd(qint64 value, bool isSigned)
{
    const QString digits = QStringLiteral("%1").arg(value, isSigned ? 7 : 8, 10, QLatin1Char('0'));
    return QByteArray::fromHex((isSigned ? digits + QLatin1Char('C') : digits).toLatin1());
}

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
            bytes += Bcd(memory, false) + Bcd(memory % 1000, true) + Bcd(memory * 37 % 1000000, true);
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
