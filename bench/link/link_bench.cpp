// A report read over a pseudo-terminal from the register simulator pacing its
// bytes at the line rate (--baud): how long the link takes against the time
// the bytes need on the wire (bytes on the line x 10 / baud).
//
// Options (before the benchmark library's own):
//   --blocks N        blocks of the report, the header included (default 200)
//   --bytes-9600 N    data bytes of a record block at 9600 baud (default 100)
//   --bytes-57600 N   data bytes of a record block at 57600 baud (default 1000)
//   --bytes-1200 N    data bytes of a record block at 1200 baud (default 1750,
//                     an inventory block of 50 records)
//   --blocks-1200 N   blocks of the report at 1200 baud (default 4: the header
//                     and three record blocks, each about 15 s on the wire)
// At 9600 baud a 1000-byte block alone needs about 1 s on the wire, so the
// default there is a smaller block; the run takes about three minutes.
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/serial/serial_port.h"
#include "platform/eventloop/event_loop.h"
#include "registers/comm_kwa.h"
#include "registers/ecr_rpt_kwa3000.h"
#include "registers/form_factories.h"
#include "registers/work_file.h"
#include "tests/support/link_session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

int g_blocks = 200;

// Dispatches events until the condition holds; false after `ms`.
template<class Condition> bool waitFor(Condition condition, qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        kwa::eventloop::waitPumpingMessages(5);
    }
    return true;
}
int g_bytes9600 = 100;
int g_bytes57600 = 1000;
int g_bytes1200 = 1750;
int g_blocks1200 = 4;

// One record per block; each record's bytes are summed into a row.
class BenchReport : public tEcrRptKwa3000
{
public:
    explicit BenchReport(int16_t recordSize)
        : m_recordSize(recordSize)
    { }
    uint8_t RptCode() const override { return 0x2F; } // read without consolidation or clearing
    QString RptName() const override { return QStringLiteral("Bench"); }
    int16_t PrgRecSize() const override { return m_recordSize; }
    QString TableName() const override { return QStringLiteral("BenchRpt"); }
    kwa::db::TableDef DescribeTable() const override
    {
        kwa::db::TableDef def = tEcrRpt::DescribeTable();
        def.fields = {{QStringLiteral("Poll Id"), kwa::db::FieldKind::Long},
            {QStringLiteral("Memory Number"), kwa::db::FieldKind::Long},
            {QStringLiteral("Sum"), kwa::db::FieldKind::Long}};
        return def;
    }
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int, int &position) override
    {
        int sum = 0;
        for (int i = 0; i < m_recordSize; ++i)
            sum += buffer[size_t(position + i)];
        table.fieldByName(QStringLiteral("Poll Id")).setAsInteger(CurPollId);
        table.fieldByName(QStringLiteral("Memory Number")).setAsInteger(BlkNo - 1);
        table.fieldByName(QStringLiteral("Sum")).setAsInteger(sum);
        position += m_recordSize;
    }

private:
    int16_t m_recordSize;
};


// The report's blocks as the simulator serves them: the header, then record
// blocks of `bytes` bytes, some of them DLEs (sent doubled).
void writeReport(const QString &path, int blocks, int bytes)
{
    TWorkFile file(path);
    file.Create();
    file.WriteCount(blocks);
    QByteArray header(2 + 36, '\0');
    header[1] = 1;
    header[3] = 'X';
    header[4] = 1;
    header[5] = 0x01; // 1 Jan 2025
    header[6] = 0x01;
    header[7] = 0x25;
    file.WriteBlock(header);
    for (int n = 2; n <= blocks; ++n) {
        QByteArray block(2 + bytes, '\0');
        block[0] = char(n);
        block[1] = 1;
        for (int i = 0; i < bytes; ++i)
            block[2 + i] = char((i * 7 + n) % 100);
        file.WriteBlock(block);
    }
    file.Close();
}

// Bytes the simulator logged in both directions (as on the line).
qint64 lineBytes(const QString &logPath)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 total = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("IN ") || line.startsWith("OUT "))
            total += QByteArray::fromHex(line.mid(line.indexOf(' ') + 1)).size();
    }
    return total;
}

void ReportRead(benchmark::State &state, int baud, int bytes, int blocks)
{
    QTemporaryDir root;
    qputenv("KWA_ROOT", root.path().toLocal8Bit());
    QDir(root.path()).mkpath(QStringLiteral("Program Files/Borland/Common Files/BDE"));
    QDir(root.path()).mkpath(QStringLiteral("Data"));
    QDir(root.path()).mkpath(QStringLiteral("sim"));
    auto config = kwa::dbconfig::EngineConfig::load(root.filePath(QStringLiteral("engine/IDAPI32.CFG")));
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Data"));
    config.save();
    writeReport(root.filePath(QStringLiteral("sim/rpt_2F.blocks")), blocks, bytes);
    const QString logPath = root.filePath(QStringLiteral("sim.log"));

    for (auto _ : state) {
        QFile::remove(logPath);
        QProcess simulator;
        simulator.start(QStringLiteral(KWA_SIMULATOR),
            {QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--data"),
                root.filePath(QStringLiteral("sim")), QStringLiteral("--log"), logPath,
                QStringLiteral("--stdin")});
        if (!simulator.waitForStarted() || !waitFor([&] { return simulator.canReadLine(); }, 10000)) {
            state.SkipWithError("the simulator did not start");
            return;
        }
        const QByteArray first = simulator.readLine().trimmed();
        kwa::serial::SerialPort port;
        port.setPortName(QString::fromLocal8Bit(first.mid(4)));
        port.open();

        SessionController controller;
        StandInMachine machine(nullptr, baud);
        BenchReport report {int16_t(bytes)};
        TdmCommKwa comm;
        comm.CreateFor(nullptr, &controller, 1, &port, &machine);
        comm.Store = "0001";

        // The transfer ends when the last block is in (the "E" of the block
        // letters); storing the report is not part of it.
        QElapsedTimer clock;
        qint64 transferNs = -1;
        QObject::connect(&comm, &TdmCommBase::ProgressAppended, &comm, [&](const QString &text) {
            if (transferNs < 0 && text.endsWith(QLatin1Char('E')))
                transferNs = clock.nsecsElapsed();
        });
        clock.start();
        comm.ReadReport(&report);
        waitFor([&] { return !controller.received.isEmpty(); }, 3600 * 1000);
        comm.StopComm();
        port.close();
        simulator.closeWriteChannel();
        simulator.waitForFinished();
        if (controller.messages() != QList<tMpMessage> {MpmSuccessfull} || transferNs < 0) {
            state.SkipWithError("the read failed");
            return;
        }

        const double measured = double(transferNs) / 1e9;
        const qint64 onLine = lineBytes(logPath);
        const double wire = double(onLine) * 10.0 / baud;
        state.SetIterationTime(measured);
        state.counters["blocks"] = blocks;
        state.counters["line_bytes"] = double(onLine);
        state.counters["wire_s"] = wire;
        state.counters["measured_s"] = measured;
        state.counters["ratio"] = measured / wire;
        state.counters["overhead_ms_per_block"] = (measured - wire) * 1000.0 / blocks;
    }
    FreeDmAllPolls();
    CloseObjectDatabase();
}

// Takes our options out of argv.
void parseOptions(int &argc, char **argv)
{
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        auto take = [&](const char *name, int &value) {
            if (std::strcmp(argv[i], name) != 0 || i + 1 >= argc)
                return false;
            value = std::max(2, std::atoi(argv[++i]));
            return true;
        };
        if (take("--blocks", g_blocks) || take("--bytes-9600", g_bytes9600)
            || take("--bytes-57600", g_bytes57600) || take("--bytes-1200", g_bytes1200)
            || take("--blocks-1200", g_blocks1200))
            continue;
        argv[out++] = argv[i];
    }
    argc = out;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    parseOptions(argc, argv);
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("ReportRead/1200", ReportRead, 1200, g_bytes1200, g_blocks1200)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("ReportRead/9600", ReportRead, 9600, g_bytes9600, g_blocks)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("ReportRead/57600", ReportRead, 57600, g_bytes57600, g_blocks)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
