// The store of a polled work file on a PostgreSQL server (a throwaway one, as
// the tests start it), as a user's poll does it: tEcrRpt::ReadTransferFile
// decodes the work file (the poll header and two blocks of 53 item records)
// and stores the poll index row and the report's rows, one poll a
// transaction. Beside it in the same run, two floors of bare libpq storing the
// same rows, a poll a transaction, its id from a sequence of the server as the
// program takes it: the poll index row and every report row a prepared INSERT
// (BareLibpq), or the poll index row an INSERT and the report rows one COPY
// (BareCopy). polls/s is items_per_second.
//
// The server runs with its durability on (fsync, synchronous_commit,
// full_page_writes), as a shop runs it: a commit waits for the disk. Run the
// three with repetitions, interleaved, for a median and a range
// (bench_db --benchmark_filter=StorePolledWorkFile --benchmark_repetitions=7
// --benchmark_enable_random_interleaving=true).
//
// Beside the wall time, each reports the process's processor time per poll
// (cpu_ms_per_poll) and the wall time per poll (wall_ms_per_poll): the
// processor time depends little on how loaded the machine is, the wall time
// on the disk and the neighbours as well.
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/dbconfig/engine_config.h"
#include "bench/support/bench_item_report.h"
#include "registers/ecr_rpt.h"
#include "registers/work_file.h"
#include "tests/support/pg_server.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <libpq-fe.h>

namespace {

constexpr int StoredPolls = 200;
constexpr int RecordsPerPoll = 53;
constexpr int RecordsPerBlock = tEcrRptBenchItems::RecordsPerBlock;

// The processor time of this process so far, in milliseconds.
double ProcessCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Measures the polls stored from its making to Report: processor time and
// wall time per poll as counters of the benchmark.
class PollClock
{
public:
    PollClock()
        : m_cpu(ProcessCpuMs())
        , m_wall(std::chrono::steady_clock::now())
    { }
    void Report(benchmark::State &state, qint64 polls) const
    {
        if (polls <= 0)
            return;
        const double wall
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_wall).count();
        state.counters["cpu_ms_per_poll"] = (ProcessCpuMs() - m_cpu) / double(polls);
        state.counters["wall_ms_per_poll"] = wall / double(polls);
    }

private:
    double m_cpu;
    std::chrono::steady_clock::time_point m_wall;
};

// The record values of item i (1-based): memory number, count, total in cents.
qint64 ItemCount(int i)
{
    return i * 7 % 1000;
}
qint64 ItemCents(int i)
{
    return i * 3719 % 1000000;
}

void WriteWorkFile(const QString &path)
{
    TWorkFile file(path);
    file.Create();
    const int blocks = (RecordsPerPoll + RecordsPerBlock - 1) / RecordsPerBlock;
    file.WriteCount(1 + blocks);
    file.WriteBlock(QByteArray(40, '\0'));
    for (int first = 1; first <= RecordsPerPoll; first += RecordsPerBlock) {
        QByteArray bytes;
        for (int i = first; i < first + RecordsPerBlock && i <= RecordsPerPoll; ++i)
            bytes += tEcrRptBenchItems::Bcd(i, false) + tEcrRptBenchItems::Bcd(ItemCount(i), true)
                + tEcrRptBenchItems::Bcd(ItemCents(i), true);
        file.WriteBlock(bytes);
    }
    file.Close();
}

// A root with the data alias, its folders on a fresh database of the
// throwaway server; null when no server can be started.
struct ServerRoot
{
    QTemporaryDir dir;
    kwa::db::ServerLogin login;
    QString workFile;
};

ServerRoot *serverRoot()
{
    static std::unique_ptr<ServerRoot> root;
    if (root)
        return root.get();
    PgServer *server = PgServer::instance();
    if (!server || !server->setDurable(true))
        return nullptr;
    root = std::make_unique<ServerRoot>();
    const QString path = root->dir.path();
    qputenv("KWA_ROOT", path.toLocal8Bit());
    QDir(path).mkpath(QStringLiteral("Program Files/Borland/Common Files/BDE"));
    QDir(path).mkpath(QStringLiteral("Data"));
    QDir(path).mkpath(QStringLiteral("BareData"));
    auto config = kwa::dbconfig::EngineConfig::load(QDir(path).filePath(QStringLiteral("engine/IDAPI32.CFG")));
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Data"));
    config.save();
    root->login.alias = QStringLiteral("BENCH");
    root->login.server = server->socketFolder();
    root->login.database = server->freshDatabase();
    root->login.user = server->user();
    kwa::db::Database::mapServerRoot(path, root->login);
    root->workFile = QDir(path).filePath(QStringLiteral("KwaparlanWORKFILE1.ECR"));
    WriteWorkFile(root->workFile);
    return root.get();
}

void BM_StorePolledWorkFileServer(benchmark::State &state)
{
    ServerRoot *root = serverRoot();
    if (!root) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    TWorkFile file(root->workFile);
    tEcrRptBenchItems report;
    // The first poll makes the tables; the polls timed are those after it.
    report.ReadTransferFile(file);
    const PollClock clock;
    for (auto _ : state) {
        for (int p = 0; p < StoredPolls; ++p)
            report.ReadTransferFile(file);
    }
    clock.Report(state, state.iterations() * StoredPolls);
    state.SetItemsProcessed(state.iterations() * StoredPolls);
    FreeDmAllPolls();
    CloseObjectDatabase();
}
BENCHMARK(BM_StorePolledWorkFileServer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

bool resultOk(PGconn *conn, PGresult *result, ExecStatusType expected)
{
    const bool ok = PQresultStatus(result) == expected;
    if (!ok)
        std::fprintf(stderr, "%s\n", PQerrorMessage(conn));
    PQclear(result);
    return ok;
}

bool commandOk(PGconn *conn, PGresult *result)
{
    return resultOk(conn, result, PGRES_COMMAND_OK);
}

// The bare store of the same polls: each a transaction, its id from a
// sequence of the server in its poll index row's INSERT, its report rows
// each a prepared INSERT, or all in one COPY.
void StoreBare(benchmark::State &state, bool copy)
{
    ServerRoot *root = serverRoot();
    if (!root) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    // The same tables in a folder of their own.
    {
        auto db = kwa::db::Database::open(QDir(root->dir.path()).filePath(QStringLiteral("BareData")));
        tEcrRptBenchItems report;
        kwa::db::TableDef items = report.DescribeTable();
        items.name = report.TableName();
        if (!db->tableExists(items.name)) {
            db->createTable(items);
            db->createTable(tEcrRpt::AllPollsDefinition());
        }
    }
    PgServer *server = PgServer::instance();
    const QByteArray info = QStringLiteral("host='%1' dbname='%2' user='%3'")
                                .arg(server->socketFolder(), root->login.database, server->user())
                                .toUtf8();
    PGconn *conn = PQconnectdb(info.constData());
    bool ok = commandOk(conn, PQexec(conn, "SET search_path TO \"/BareData\""))
        && commandOk(conn, PQexec(conn, "CREATE SEQUENCE IF NOT EXISTS bare_poll_ids"))
        && commandOk(conn,
            PQprepare(conn, "poll",
                "INSERT INTO \"AllPolls\" (\"Poll Id\", \"EcrRptClass\", \"Report Name\", \"EcrClass\", "
                "\"Poll Date\", \"Machine Id\", \"Store Number\", \"Machine Number\") "
                "VALUES (nextval('bare_poll_ids'), $1, $2, $3, $4, $5, $6, $7) RETURNING \"Poll Id\"",
                7, nullptr))
        && commandOk(conn,
            PQprepare(conn, "row",
                "INSERT INTO \"BenchItems\" (\"Poll Id\", \"Memory Number\", \"Item Count\", \"Item Total\") "
                "VALUES ($1, $2, $3, $4)",
                4, nullptr));
    const PollClock clock;
    for (auto _ : state) {
        for (int p = 0; p < StoredPolls && ok; ++p) {
            ok = commandOk(conn, PQexec(conn, "BEGIN"));
            const QByteArray date = QByteArray::number(
                double(QDateTime::currentDateTime().toMSecsSinceEpoch()) / 86400000.0 + 25569.0, 'g', 17);
            const char *pollValues[] = {"tEcrRptBenchItems", "Bench Items", "", date.constData(), "", "0", "0"};
            PGresult *poll = PQexecPrepared(conn, "poll", 7, pollValues, nullptr, nullptr, 0);
            const QByteArray id = PQresultStatus(poll) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(poll, 0, 0))
                                                                          : QByteArray();
            ok = ok && resultOk(conn, poll, PGRES_TUPLES_OK);
            if (copy) {
                ok = ok
                    && resultOk(conn,
                        PQexec(conn,
                            "COPY \"BenchItems\" (\"Poll Id\", \"Memory Number\", \"Item Count\", "
                            "\"Item Total\") FROM STDIN"),
                        PGRES_COPY_IN);
                QByteArray lines;
                for (int i = 1; i <= RecordsPerPoll; ++i)
                    lines += id + '\t' + QByteArray::number(i) + '\t' + QByteArray::number(ItemCount(i)) + '\t'
                        + QByteArray::number(double(ItemCents(i)) / 100.0, 'g', 17) + '\n';
                ok = ok && PQputCopyData(conn, lines.constData(), int(lines.size())) == 1
                    && PQputCopyEnd(conn, nullptr) == 1 && commandOk(conn, PQgetResult(conn));
                while (PGresult *rest = PQgetResult(conn))
                    PQclear(rest);
            }
            for (int i = 1; i <= RecordsPerPoll && ok && !copy; ++i) {
                const QByteArray memory = QByteArray::number(i);
                const QByteArray count = QByteArray::number(ItemCount(i));
                const QByteArray total = QByteArray::number(double(ItemCents(i)) / 100.0, 'g', 17);
                const char *values[] = {id.constData(), memory.constData(), count.constData(), total.constData()};
                ok = commandOk(conn, PQexecPrepared(conn, "row", 4, values, nullptr, nullptr, 0));
            }
            ok = ok && commandOk(conn, PQexec(conn, "COMMIT"));
        }
    }
    clock.Report(state, state.iterations() * StoredPolls);
    PQfinish(conn);
    if (!ok)
        state.SkipWithError("a bare store failed");
    state.SetItemsProcessed(state.iterations() * StoredPolls);
}

void BM_StorePolledWorkFileBareLibpq(benchmark::State &state)
{
    StoreBare(state, false);
}
BENCHMARK(BM_StorePolledWorkFileBareLibpq)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_StorePolledWorkFileBareCopy(benchmark::State &state)
{
    StoreBare(state, true);
}
BENCHMARK(BM_StorePolledWorkFileBareCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
