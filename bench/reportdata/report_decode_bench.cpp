// Decoding and storing the records of a 10,000-record report through
// tEcrRpt::ReadTransferFile, as the link's store step does, in records per
// second of processor time: the pause of 0 to 9 ms after each block, which
// lets other sessions run, is sleep and costs no processor time. Coupon
// records (11 bytes, 180 a block), inventory records (35 bytes, 50 a block)
// and PLU records (39 bytes, 50 a block), the report's own decoding with its
// table, names looked up for a register without the program tables
// ("Undefined"). Each read stores into an empty report table.
//
// Then the coupon report read by the link from the register simulator at
// 57600 baud, against the time the bytes need on the wire plus the pauses the
// exchange requires (200 ms before each acknowledgement, and the mean 4.5 ms
// decoding pause of each block).
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/db/database.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/serial/serial_port.h"
#include "platform/eventloop/event_loop.h"
#include "registers/comm_kwa.h"
#include "registers/kwa3000_report_classes.h"
#include "registers/registers_startup.h"
#include "registers/work_file.h"
#include "reportdata/reportdata_startup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int Records = 10000;

QByteArray Bcd(qint64 value, int width)
{
    return QByteArray::fromHex(QStringLiteral("%1C").arg(value, 2 * width - 1, 10, QLatin1Char('0')).toLatin1());
}

// The report's blocks as the simulator serves them (byte 0 block number,
// byte 1 record count, data), or as the link stores them (framed).
QList<QByteArray> Blocks(int recordSize, int perBlock, bool framed)
{
    auto block = [framed](int number, int count, const QByteArray &data) {
        if (framed)
            return QByteArray("\x10\x02\x00", 3) + char(count) + data + QByteArray("\x10\x03\x00\x00", 4);
        return QByteArray(1, char(number)) + char(count) + data;
    };
    QByteArray header = QByteArray::fromHex("00580101012500010000000101");
    header += QByteArray(36 - header.size(), '\0');
    QList<QByteArray> blocks {block(1, 1, header)};
    QByteArray data;
    int inBlock = 0;
    for (int n = 1; n <= Records; ++n) {
        QByteArray record = Bcd(n * 37 % 100000, 6) + Bcd(n, 5);
        record += QByteArray(recordSize - record.size(), '\0');
        data += record;
        if (++inBlock == perBlock || n == Records) {
            blocks.append(block(int(blocks.size()) + 1, inBlock, data));
            data.clear();
            inBlock = 0;
        }
    }
    return blocks;
}

// A data folder and its alias under a temporary root.
struct BenchRoot
{
    BenchRoot()
        : previous(QDir::currentPath())
    {
        // The link's work file goes to the current folder.
        QDir::setCurrent(dir.path());
        qputenv("KWA_ROOT", dir.path().toLocal8Bit());
        QDir(dir.path()).mkpath(QStringLiteral("Program Files/Borland/Common Files/BDE"));
        QDir(dir.path()).mkpath(QStringLiteral("Data"));
        QDir(dir.path()).mkpath(QStringLiteral("sim"));
        auto config = kwa::dbconfig::EngineConfig::load(dir.filePath(QStringLiteral("engine/IDAPI32.CFG")));
        config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Data"));
        config.save();
    }
    ~BenchRoot()
    {
        FreeDmAllPolls();
        CloseObjectDatabase();
        QDir::setCurrent(previous);
    }
    QString previous;
    QTemporaryDir dir;
};

template<class Report> void Decode(benchmark::State &state, int recordSize, int perBlock)
{
    BenchRoot root;
    TWorkFile file(root.dir.filePath(QStringLiteral("KwaparlanWORKFILE1.ECR")));
    const QList<QByteArray> blocks = Blocks(recordSize, perBlock, true);
    file.Create();
    file.WriteCount(int32_t(blocks.size()));
    for (const QByteArray &block : blocks)
        file.WriteBlock(block);
    file.Close();
    Report report;
    // The tables made and checked once before the measured reads; each read
    // then goes to an empty table, so that the backup copy the opening makes
    // of earlier polls stays out of the figure.
    report.ReadTransferFile(file);
    auto db = OpenEngineDatabase(report.DataBaseName());
    for (auto _ : state) {
        state.PauseTiming();
        db->emptyTable(report.TableName());
        state.ResumeTiming();
        report.ReadTransferFile(file);
    }
    state.SetItemsProcessed(state.iterations() * Records);
}

void BM_DecodeCoupons(benchmark::State &state)
{
    Decode<tEcrRptKwa3000Coupon>(state, 11, 180);
}
void BM_DecodeInventory(benchmark::State &state)
{
    Decode<tEcrRptKwa3000Invt>(state, 35, 50);
}
void BM_DecodePlu(benchmark::State &state)
{
    Decode<tEcrRptKwa3000PLU>(state, 39, 50);
}
BENCHMARK(BM_DecodeCoupons)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeInventory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodePlu)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef KWA_SIMULATOR
class StandInMachine : public ILinkMachine
{
public:
    QString MachineId() const override { return QStringLiteral("BENCH"); }
    int32_t StoreNumber() const override { return 1; }
    int32_t BaudRate() const override { return 57600; }
    tEcr *Ecr() const override { return nullptr; }
};

class Controller : public QObject
{
public:
    bool done = false;
    bool success = false;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != WM_POLLSESSION)
            return QObject::event(e);
        done = true;
        success = static_cast<TPollSessionEvent *>(e)->Message() == MpmSuccessfull;
        return true;
    }
};

qint64 LineBytes(const QString &logPath)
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

void BM_CouponReadThroughLink(benchmark::State &state)
{
    constexpr int Baud = 57600;
    BenchRoot root;
    const QList<QByteArray> blocks = Blocks(11, 180, false);
    {
        TWorkFile file(root.dir.filePath(QStringLiteral("sim/rpt_2C.blocks")));
        file.Create();
        file.WriteCount(int32_t(blocks.size()));
        for (const QByteArray &block : blocks)
            file.WriteBlock(block);
        file.Close();
    }
    const QString logPath = root.dir.filePath(QStringLiteral("sim.log"));
    for (auto _ : state) {
        QFile::remove(logPath);
        QProcess simulator;
        simulator.start(QStringLiteral(KWA_SIMULATOR),
            {QStringLiteral("--baud"), QString::number(Baud), QStringLiteral("--data"),
                root.dir.filePath(QStringLiteral("sim")), QStringLiteral("--log"), logPath,
                QStringLiteral("--stdin")});
        QElapsedTimer wait;
        wait.start();
        while (simulator.waitForStarted() && !simulator.canReadLine() && wait.elapsed() < 10000)
            kwa::eventloop::waitPumpingMessages(5);
        if (!simulator.canReadLine()) {
            state.SkipWithError("the simulator did not start");
            return;
        }
        const QByteArray first = simulator.readLine().trimmed();
        kwa::serial::SerialPort port;
        port.setPortName(QString::fromLocal8Bit(first.mid(4)));
        port.open();

        Controller controller;
        StandInMachine machine;
        tEcrRptKwa3000Coupon report;
        report.SetOption(5, 0);
        TdmCommKwa comm;
        comm.CreateFor(nullptr, &controller, 1, &port, &machine);
        comm.Store = "0001";

        QElapsedTimer clock;
        clock.start();
        comm.ReadReport(&report);
        while (!controller.done && clock.elapsed() < 3600 * 1000)
            kwa::eventloop::waitPumpingMessages(5);
        const double measured = double(clock.nsecsElapsed()) / 1e9;
        comm.StopComm();
        port.close();
        simulator.closeWriteChannel();
        simulator.waitForFinished();
        if (!controller.success) {
            state.SkipWithError("the read failed");
            return;
        }
        const double wire = double(LineBytes(logPath)) * 10.0 / Baud;
        const double pauses = double(blocks.size()) * (0.200 + 0.0045);
        state.SetIterationTime(measured);
        state.counters["blocks"] = double(blocks.size());
        state.counters["wire_s"] = wire;
        state.counters["pauses_s"] = pauses;
        state.counters["measured_s"] = measured;
        state.counters["ratio"] = measured / (wire + pauses);
    }
}
BENCHMARK(BM_CouponReadThroughLink)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
#endif

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterRegisterClasses();
    RegisterReportDataClasses();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
