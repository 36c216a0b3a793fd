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
#include "platform/db/query.h"
#include "registers/registers_startup.h"
#include "registers/report_backup.h"
#include "registers/work_file.h"
#include "reportdata/reportdata_startup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/pg_server.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <ctime>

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

// A data folder and its alias under a temporary root; with `server`, the
// root's data folders on a throwaway PostgreSQL server (as the tests start
// it), so that the store rates of the two engines compare in one run.
struct BenchRoot
{
    explicit BenchRoot(bool server = false)
        : previous(QDir::currentPath())
    {
        if (server) {
            PgServer *pg = PgServer::instance();
            if (!pg)
                return;
            kwa::db::ServerLogin login;
            login.alias = QStringLiteral("BENCH");
            login.server = pg->socketFolder();
            login.database = pg->freshDatabase();
            login.user = pg->user();
            kwa::db::Database::mapServerRoot(dir.path(), login);
            mapped = true;
        }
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
        if (mapped)
            kwa::db::Database::unmapServerRoot(dir.path());
    }
    QString previous;
    QTemporaryDir dir;
    bool mapped = false;
};

// With `decodedFirst`, each read's blocks are decoded block by block first
// (as the link does while they come in; not timed), and only the store that
// is left at the end of the read is timed.
template<class Report>
void Decode(benchmark::State &state, int recordSize, int perBlock, bool server = false, bool decodedFirst = false)
{
    BenchRoot root(server);
    if (server && !root.mapped) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    TWorkFile file(root.dir.filePath(QStringLiteral("KwaparlanWORKFILE1.ECR")));
    const QList<QByteArray> blocks = Blocks(recordSize, perBlock, true);
    file.Create();
    file.WriteCount(int32_t(blocks.size()));
    for (const QByteArray &block : blocks)
        file.WriteBlock(block);
    file.Close();
    Report report;
    // The tables made and checked once before the measured reads; each read
    // then goes to an empty table.
    report.ReadTransferFile(file);
    auto db = OpenEngineDatabase(report.DataBaseName());
    for (auto _ : state) {
        state.PauseTiming();
        db->emptyTable(report.TableName());
        std::unique_ptr<TReportBlockDecode> decode;
        if (decodedFirst) {
            decode = report.BeginBlockDecode();
            for (const QByteArray &block : blocks)
                decode->AddBlock(block);
        }
        state.ResumeTiming();
        if (decodedFirst)
            report.ReadDecodedTransferFile(file, std::move(decode));
        else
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
// The store left at the end of an inventory read whose blocks were decoded
// as they came.
void BM_StoreDecodedInventory(benchmark::State &state)
{
    Decode<tEcrRptKwa3000Invt>(state, 35, 50, false, true);
}
void BM_DecodePlu(benchmark::State &state)
{
    Decode<tEcrRptKwa3000PLU>(state, 39, 50);
}
void BM_DecodeCouponsServer(benchmark::State &state)
{
    Decode<tEcrRptKwa3000Coupon>(state, 11, 180, true);
}
void BM_DecodePluServer(benchmark::State &state)
{
    Decode<tEcrRptKwa3000PLU>(state, 39, 50, true);
}
BENCHMARK(BM_DecodeCoupons)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeInventory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoreDecodedInventory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodePlu)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeCouponsServer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodePluServer)->Unit(benchmark::kMillisecond)->Iterations(3);

// Storing a 10,000-record PLU poll into a report table that already holds
// n rows (0 and 1,000,000), against SQLite's bare prepared insert of the same
// rows into the same table in the same run: one statement prepared once,
// every value bound as stored, in one transaction. The store is the link's
// whole step (ReadTransferFile: opening and checking the table, decoding every
// block, writing the poll); its wall time holds the pause after each block
// that lets other sessions run, its processor time does not. The ratios are
// bare insert over store, of processor and of wall time. The table's backup
// copy is made at its first opening of a day, not by the measured polls; its
// cost at n rows is reported once, as daily_copy_s.
double ProcessSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_StorePluPollBesideRows(benchmark::State &state)
{
    BenchRoot root;
    TWorkFile file(root.dir.filePath(QStringLiteral("KwaparlanWORKFILE1.ECR")));
    const QList<QByteArray> blocks = Blocks(39, 50, true);
    file.Create();
    file.WriteCount(int32_t(blocks.size()));
    for (const QByteArray &block : blocks)
        file.WriteBlock(block);
    file.Close();

    QDate day(2026, 1, 5);
    SetReportBackupDay([&day] { return day; });
    tEcrRptKwa3000PLU report;
    report.ReadTransferFile(file);
    const qint64 firstPoll = report.CurPollId;
    auto db = OpenEngineDatabase(report.DataBaseName());
    const QString table = db->storedName(report.TableName());
    const kwa::db::TableDef def = db->tableDef(table);
    QStringList columns;
    for (const kwa::db::FieldDef &field : def.fields)
        columns << kwa::db::Query::quoteIdentifier(kwa::db::fieldColumnName(field.name));
    const QString pollColumn = columns.first();
    const QString quotedTable = kwa::db::Query::quoteIdentifier(table);

    // The rows the table holds besides: copies of the first poll under poll
    // ids of their own.
    const qint64 held = state.range(0);
    for (qint64 k = 1; k * Records <= held; ++k) {
        QStringList selected = columns;
        selected[0] = QString::number(1000000 + k);
        db->execute(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 WHERE %4 = %5")
                        .arg(quotedTable, columns.join(QLatin1String(", ")), selected.join(QLatin1String(", ")),
                            pollColumn, QString::number(firstPoll)));
    }
    if (held == 0)
        db->execute(QStringLiteral("DELETE FROM %1").arg(quotedTable));
    else
        db->execute(QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(quotedTable, pollColumn, QString::number(firstPoll)));

    // The same rows as stored, for the bare insert.
    std::vector<sqlite3_value *> values;
    {
        report.ReadTransferFile(file);
        const QString select = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4")
                                   .arg(columns.join(QLatin1String(", ")), quotedTable, pollColumn,
                                       QString::number(report.CurPollId));
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db->handle(), select.toUtf8().constData(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            for (int c = 0; c < int(columns.size()); ++c)
                values.push_back(sqlite3_value_dup(sqlite3_column_value(stmt, c)));
        sqlite3_finalize(stmt);
        db->execute(QStringLiteral("DELETE FROM %1 WHERE %2 = %3")
                        .arg(quotedTable, pollColumn, QString::number(report.CurPollId)));
    }
    const size_t rowCount = values.size() / size_t(columns.size());

    // The backup copy at the first opening of the next day.
    day = day.addDays(1);
    QElapsedTimer wall;
    wall.start();
    BackUpReportTable(*db, table, DatabaseFolder(report.DataBaseName()));
    state.counters["daily_copy_s"] = double(wall.nsecsElapsed()) / 1e9;

    QStringList parameters;
    for (int c = 0; c < int(columns.size()); ++c)
        parameters << QStringLiteral("?");
    const QByteArray insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                     .arg(quotedTable, columns.join(QLatin1String(", ")),
                                         parameters.join(QLatin1String(", ")))
                                     .toUtf8();
    double storeCpu = 0, storeWall = 0, bareCpu = 0, bareWall = 0;
    for (auto _ : state) {
        double started = ProcessSeconds();
        wall.restart();
        report.ReadTransferFile(file);
        const double thisWall = double(wall.nsecsElapsed()) / 1e9;
        storeWall += thisWall;
        storeCpu += ProcessSeconds() - started;
        state.SetIterationTime(thisWall);
        if (report.CurPollId == 0)
            state.SkipWithError("the poll was not stored");

        started = ProcessSeconds();
        wall.restart();
        sqlite3_exec(db->handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db->handle(), insertSql.constData(), -1, &insert, nullptr);
        for (size_t r = 0; r < rowCount; ++r) {
            sqlite3_bind_int64(insert, 1, 2000000);
            for (int c = 1; c < int(columns.size()); ++c)
                sqlite3_bind_value(insert, c + 1, values[r * size_t(columns.size()) + size_t(c)]);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db->handle(), "COMMIT", nullptr, nullptr, nullptr);
        bareWall += double(wall.nsecsElapsed()) / 1e9;
        bareCpu += ProcessSeconds() - started;

        state.PauseTiming();
        for (const qint64 poll : {qint64(report.CurPollId), qint64(2000000)})
            db->execute(QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(quotedTable, pollColumn, QString::number(poll)));
        state.ResumeTiming();
    }
    for (sqlite3_value *value : values)
        sqlite3_value_free(value);
    SetReportBackupDay({});
    const double n = double(state.iterations());
    state.counters["rows_held"] = double(held);
    state.counters["store_cpu_s"] = storeCpu / n;
    state.counters["store_wall_s"] = storeWall / n;
    state.counters["bare_insert_s"] = bareWall / n;
    state.counters["ratio_cpu"] = bareCpu / storeCpu;
    state.counters["ratio_wall"] = bareWall / storeWall;
}
BENCHMARK(BM_StorePluPollBesideRows)->Arg(0)->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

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
