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
// default there is a smaller block.
//
// Beside the report read, at 1200 and 9600 baud:
//   ConsolidatedRead  a Major Group read of a clean register: consolidation,
//                     status check (busy once, then done), the header and
//                     three record blocks of 1,000 bytes, the store, the flag
//                     clearing and its status check (busy once, then done);
//                     measured against the wire time plus the program's own
//                     pauses (those the exchanges make before a command, an
//                     ACK or a status check, and the 0.5 s before a status is
//                     asked again)
//   SilentLogon       the logon of a register that never answers: the time
//                     until it fails, against five sends at the logon's
//                     interval (4 s) plus the wire time of what was sent
// The whole run takes about five minutes.
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/eventloop/event_loop.h"
#include "platform/serial/serial_port.h"
#include "registers/comm_kwa.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_kwa3000_firmware.h"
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
#include <memory>
#include <string>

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
    // 0x2F is read without consolidation or clearing; 0x2A (Major Group) is
    // consolidated first and its flag cleared after the store.
    explicit BenchReport(int16_t recordSize, uint8_t code = 0x2F)
        : m_recordSize(recordSize)
        , m_code(code)
    { }
    uint8_t RptCode() const override { return m_code; }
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
    uint8_t m_code;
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

// A temporary root with a data folder and the simulator's report.
struct BenchRoot
{
    QTemporaryDir root;
    QString logPath;

    BenchRoot(uint8_t code, int blocks, int bytes)
    {
        qputenv("KWA_ROOT", root.path().toLocal8Bit());
        QDir(root.path()).mkpath(QStringLiteral("Program Files/Borland/Common Files/BDE"));
        QDir(root.path()).mkpath(QStringLiteral("Data"));
        QDir(root.path()).mkpath(QStringLiteral("sim"));
        auto config = kwa::dbconfig::EngineConfig::load(root.filePath(QStringLiteral("engine/IDAPI32.CFG")));
        config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Data"));
        config.save();
        if (blocks > 0)
            writeReport(root.filePath(QStringLiteral("sim/rpt_%1.blocks")
                                          .arg(QString::number(code, 16).toUpper().rightJustified(
                                              2, QLatin1Char('0')))),
                blocks, bytes);
        logPath = root.filePath(QStringLiteral("sim.log"));
    }
    ~BenchRoot()
    {
        FreeDmAllPolls();
        CloseObjectDatabase();
    }
};

// The simulator on a pseudo-terminal at `baud`, and the port on its line.
struct BenchLine
{
    QProcess simulator;
    kwa::serial::SerialPort port;
    SessionController controller;

    bool start(const BenchRoot &root, int baud, const QStringList &extra = {})
    {
        QFile::remove(root.logPath);
        simulator.start(QStringLiteral(KWA_SIMULATOR),
            QStringList {QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--data"),
                root.root.filePath(QStringLiteral("sim")), QStringLiteral("--log"), root.logPath,
                QStringLiteral("--stdin")}
                + extra);
        if (!simulator.waitForStarted() || !waitFor([&] { return simulator.canReadLine(); }, 10000))
            return false;
        const QByteArray first = simulator.readLine().trimmed();
        port.setPortName(QString::fromLocal8Bit(first.mid(4)));
        port.open();
        return true;
    }
    void stop()
    {
        port.close();
        simulator.closeWriteChannel();
        simulator.waitForFinished();
    }
};

void ReportRead(benchmark::State &state, int baud, int bytes, int blocks)
{
    BenchRoot root(0x2F, blocks, bytes);
    for (auto _ : state) {
        BenchLine line;
        if (!line.start(root, baud)) {
            state.SkipWithError("the simulator did not start");
            return;
        }
        StandInMachine machine(nullptr, baud);
        BenchReport report {int16_t(bytes)};
        TdmCommKwa comm;
        comm.CreateFor(nullptr, &line.controller, 1, &line.port, &machine);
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
        waitFor([&] { return !line.controller.received.isEmpty(); }, 3600 * 1000);
        comm.StopComm();
        line.stop();
        if (line.controller.messages() != QList<tMpMessage> {MpmSuccessfull} || transferNs < 0) {
            state.SkipWithError("the read failed");
            return;
        }

        const double measured = double(transferNs) / 1e9;
        const qint64 onLine = lineBytes(root.logPath);
        const double wire = double(onLine) * 10.0 / baud;
        state.SetIterationTime(measured);
        state.counters["blocks"] = blocks;
        state.counters["line_bytes"] = double(onLine);
        state.counters["wire_s"] = wire;
        state.counters["measured_s"] = measured;
        state.counters["ratio"] = measured / wire;
        state.counters["overhead_ms_per_block"] = (measured - wire) * 1000.0 / blocks;
    }
}

// What the program sent, frame by frame, as the simulator logged it ("IN").
QList<QByteArray> framesIn(const QString &logPath)
{
    QFile file(logPath);
    QList<QByteArray> frames;
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("IN "))
            frames.append(QByteArray::fromHex(line.mid(3)));
    }
    return frames;
}

// The pauses the exchanges make of their own in a consolidated read, from
// what the program sent: 200 ms before the read and clear-flag commands and
// before each ACK of a block; a status check starts 200 ms after the command
// it follows, and sends its command 50 ms later; a status asked again waits
// 500 ms more each time.
double programPausesSeconds(const QList<QByteArray> &sent)
{
    double ms = 0;
    int statusInCheck = 0;
    for (const QByteArray &frame : sent) {
        if (frame == QByteArray("\x10\x06", 2)) {
            ms += 200;
            continue;
        }
        if (frame.size() < 3 || frame[0] != 0x10 || frame[1] != 0x02)
            continue;
        const uint8_t command = uint8_t(frame[2]);
        if (command == 0xA0) {
            ms += statusInCheck == 0 ? 200 + 50 : statusInCheck * 500 + 50;
            ++statusInCheck;
            continue;
        }
        statusInCheck = 0;
        if (command == 0xD0 || command == 0xB0)
            ms += 200;
    }
    return ms / 1000.0;
}

void ConsolidatedRead(benchmark::State &state, int baud)
{
    constexpr int blocks = 4;
    constexpr int bytes = 1000;
    BenchRoot root(0x2A, blocks, bytes);
    for (auto _ : state) {
        BenchLine line;
        // The register is busy at the first status poll of each check
        // ("PRE_POLL_PROCESSING", then "CLEAR_PROCESSING") and done at the
        // second, so each check asks again once, after its 0.5 s.
        if (!line.start(root, baud, {QStringLiteral("--status"), QStringLiteral("10")})) {
            state.SkipWithError("the simulator did not start");
            return;
        }
        StandInMachine machine(nullptr, baud);
        BenchReport report {int16_t(bytes), 0x2A};
        TdmCommKwa comm;
        comm.CreateFor(nullptr, &line.controller, 1, &line.port, &machine);
        comm.Store = "0001";

        QObject::connect(&comm, &TdmCommBase::ProgressAppended, &comm, [&](const QString &text) {
            const char *next = text == QLatin1String("pb") ? "status 20\n"
                : text == QLatin1String("ps")              ? "status 50\n"
                : text == QLatin1String("cb")              ? "status 60\n"
                                                           : nullptr;
            if (next)
                line.simulator.write(next);
        });
        QElapsedTimer clock;
        clock.start();
        comm.ReadReport(&report);
        waitFor([&] { return !line.controller.received.isEmpty(); }, 3600 * 1000);
        const double measured = double(clock.nsecsElapsed()) / 1e9;
        comm.StopComm();
        line.stop();
        if (line.controller.messages() != QList<tMpMessage> {MpmSuccessfull}) {
            state.SkipWithError("the read failed");
            return;
        }
        const qint64 onLine = lineBytes(root.logPath);
        const double wire = double(onLine) * 10.0 / baud;
        const double pauses = programPausesSeconds(framesIn(root.logPath));
        state.SetIterationTime(measured);
        state.counters["line_bytes"] = double(onLine);
        state.counters["wire_s"] = wire;
        state.counters["pauses_s"] = pauses;
        state.counters["measured_s"] = measured;
        state.counters["ratio"] = measured / (wire + pauses);
    }
}

void SilentLogon(benchmark::State &state, int baud)
{
    BenchRoot root(0, 0, 0);
    RegisterEcrKwa3000Classes();
    RegisterKwaCommModule();
    for (auto _ : state) {
        BenchLine line;
        if (!line.start(root, baud, {QStringLiteral("--silent-after"), QStringLiteral("0")})) {
            state.SkipWithError("the simulator did not start");
            return;
        }
        std::unique_ptr<tEcr> ecr = tEcr::New<tEcrKwa3000V0403>();
        StandInMachine machine(ecr.get(), baud);
        QObject owner;
        auto *comm = qobject_cast<TdmCommKwa *>(ecr->MakeCommModule(&owner));
        if (!comm) {
            state.SkipWithError("no link module");
            return;
        }
        comm->CreateFor(&owner, &line.controller, 1, &line.port, &machine);

        QElapsedTimer clock;
        clock.start();
        comm->Logon();
        waitFor([&] { return !line.controller.received.isEmpty(); }, 3600 * 1000);
        const double measured = double(clock.nsecsElapsed()) / 1e9;
        comm->StopComm();
        line.stop();
        if (line.controller.messages() != QList<tMpMessage> {MpmFailed}) {
            state.SkipWithError("the logon did not fail");
            return;
        }
        const QList<QByteArray> sent = framesIn(root.logPath);
        qint64 sentBytes = 0;
        for (const QByteArray &frame : sent)
            sentBytes += frame.size();
        const double wire = double(sentBytes) * 10.0 / baud;
        const double expected = sent.size() * (TdmCommKwa::GetPrgCommandInterval / 1000.0) + wire;
        state.SetIterationTime(measured);
        state.counters["sends"] = double(sent.size());
        state.counters["wire_s"] = wire;
        state.counters["measured_s"] = measured;
        state.counters["ratio"] = measured / expected;
    }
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
    for (int baud : {1200, 9600}) {
        benchmark::RegisterBenchmark(
            ("ConsolidatedRead/" + std::to_string(baud)).c_str(), ConsolidatedRead, baud)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("SilentLogon/" + std::to_string(baud)).c_str(), SilentLogon, baud)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
