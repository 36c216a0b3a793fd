// Table cursor hot paths: bulk append, a walk by a secondary index and key
// searches on a large poll index; the appends, the walk, the poll index
// search and appends by four processes at once also on a PostgreSQL server
// (a throwaway one, as the tests start it), against SQLite in the same run.
// A grid's model over the 1,000,000-row poll index: its first rows, its last
// rows after the cursor went to the last row, and the rows around a row in
// the middle, on both.
#include "platform/db/bulk_insert.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/db/table_model.h"
#include "tests/platform/db/table_defs.h"
#include "tests/support/pg_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kwa::db;

namespace {

constexpr int ReportRows = 100000;
constexpr int PollRows = 1000000;

// A report table of 40 columns of mixed kinds, keyed by poll and memory
// number, with a secondary index on the item name.
TableDef reportDef()
{
    TableDef def;
    def.name = QStringLiteral("Report40");
    def.fields = {fd("Poll Id", FieldKind::Long), fd("Memory Number", FieldKind::Long),
        fd("Name", FieldKind::Alpha, 20), fd("Sold", FieldKind::Date), fd("At", FieldKind::Time),
        fd("Flag", FieldKind::Logical)};
    for (int i = 0; i < 34; ++i) {
        const FieldKind kind = i % 3 == 0 ? FieldKind::Money
            : i % 3 == 1                  ? FieldKind::Number
                                          : FieldKind::Long;
        def.fields.append(fd(QStringLiteral("Value %1").arg(i), kind));
    }
    IndexDef primary;
    primary.fields = {"Poll Id", "Memory Number"};
    primary.options = ixPrimary;
    IndexDef byName;
    byName.name = "ByName";
    byName.fields = {"Name"};
    byName.options = ixCaseInsensitive;
    def.indexes = {primary, byName};
    return def;
}

TableDef pollsDef()
{
    TableDef def;
    def.name = QStringLiteral("AllPolls");
    def.fields = {fd("Poll Id", FieldKind::AutoInc), fd("EcrRptClass", FieldKind::Alpha, 32),
        fd("Report Name", FieldKind::Alpha, 24), fd("Machine Id", FieldKind::Alpha, 24),
        fd("Poll Date", FieldKind::Timestamp), fd("Z Counter", FieldKind::Long)};
    IndexDef primary;
    primary.fields = {"Poll Id", "EcrRptClass"};
    primary.options = ixPrimary;
    IndexDef machine;
    machine.name = "Machine Id";
    machine.fields = {"Machine Id", "Poll Date"};
    def.indexes = {primary, machine};
    return def;
}

// The data folders below a root of their own on the throwaway server; null
// (and the server benchmarks skipped) when the server programs are missing.
ServerLogin &serverLogin()
{
    static ServerLogin login;
    return login;
}

const QString *serverRoot()
{
    static QTemporaryDir dir;
    static bool mapped = false;
    static const QString path = dir.path();
    if (!mapped) {
        // The server's durability on (a commit waits for the disk), as a
        // shop runs it.
        PgServer *server = PgServer::instance();
        if (!server || !server->setDurable(true))
            return nullptr;
        ServerLogin &login = serverLogin();
        login.alias = QStringLiteral("BENCH");
        login.server = server->socketFolder();
        login.database = server->freshDatabase();
        login.user = server->user();
        Database::mapServerRoot(path, login);
        mapped = true;
    }
    return &path;
}

struct Folder
{
    explicit Folder(const QString &parent = QString())
        : dir(parent.isEmpty() ? QDir::tempPath() + QStringLiteral("/kwa-bench-XXXXXX")
                               : parent + QStringLiteral("/data-XXXXXX"))
        , db(Database::open(dir.path()))
    {
        // KWA_BENCH_PRAGMA: connection settings to compare ("PRAGMA mmap_size=...").
        if (qEnvironmentVariableIsSet("KWA_BENCH_PRAGMA"))
            db->execute(qEnvironmentVariable("KWA_BENCH_PRAGMA"));
    }
    QTemporaryDir dir;
    std::shared_ptr<Database> db;
};

Folder &reportFolder()
{
    static Folder folder;
    static bool created = false;
    if (!created) {
        folder.db->createTable(reportDef());
        created = true;
    }
    return folder;
}

// Runs a benchmark on the report table of the server, or skips it when no
// server can be started.
void onServerReportFolder(benchmark::State &state, void (*run)(benchmark::State &, Folder &))
{
    static std::unique_ptr<Folder> folder;
    if (!folder) {
        const QString *root = serverRoot();
        if (!root) {
            state.SkipWithError(PgServer::problem().toUtf8().constData());
            return;
        }
        folder = std::make_unique<Folder>(*root);
        folder->db->createTable(reportDef());
    }
    run(state, *folder);
}

void appendReportRows(Table &t, int rows)
{
    const int n = t.fieldCount();
    std::vector<Field> fields;
    for (int i = 0; i < n; ++i)
        fields.push_back(t.field(i));
    const QDate day(2024, 1, 31);
    const QTime time(9, 30);
    const QString names[] = {"Bread", "Milk", "Eggs", "Coffee", "Tea", "Butter", "Apples", "Rice"};
    for (int r = 0; r < rows; ++r) {
        t.append();
        fields[0].setAsInteger(1 + r / 1000);
        fields[1].setAsInteger(r % 1000);
        fields[2].setAsString(names[r % 8]);
        fields[3].setAsDate(day);
        fields[4].setAsTime(time);
        fields[5].setAsBool(r & 1);
        for (int i = 6; i < n; ++i) {
            if (i % 3 == 2)
                fields[size_t(i)].setAsInteger(r + i);
            else
                fields[size_t(i)].setAsFloat(r * 0.25 + i);
        }
        t.post();
    }
}

void appendRows(benchmark::State &state, Folder &folder)
{
    for (auto _ : state) {
        state.PauseTiming();
        folder.db->emptyTable("Report40");
        Table t(folder.db, "Report40");
        t.open();
        state.ResumeTiming();
        Transaction transaction(*folder.db);
        appendReportRows(t, ReportRows);
        transaction.commit();
    }
    state.SetItemsProcessed(state.iterations() * ReportRows);
}

void BM_AppendReportRows(benchmark::State &state)
{
    appendRows(state, reportFolder());
}
BENCHMARK(BM_AppendReportRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AppendReportRowsServer(benchmark::State &state)
{
    onServerReportFolder(state, appendRows);
}
BENCHMARK(BM_AppendReportRowsServer)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor: the same rows through one prepared INSERT, without the cursor.
void BM_AppendReportRowsRawSql(benchmark::State &state)
{
    Folder &folder = reportFolder();
    const TableDef def = reportDef();
    QStringList columns, marks;
    for (const FieldDef &f : def.fields) {
        columns.append(Query::quoteIdentifier(f.name));
        marks.append("?");
    }
    for (auto _ : state) {
        state.PauseTiming();
        folder.db->emptyTable("Report40");
        state.ResumeTiming();
        Transaction transaction(*folder.db);
        SqlStatement insert(*folder.db,
            QStringLiteral("INSERT INTO \"Report40\" (%1) VALUES (%2)")
                .arg(columns.join(','), marks.join(',')));
        const QString names[] = {"Bread", "Milk", "Eggs", "Coffee", "Tea", "Butter", "Apples", "Rice"};
        for (int r = 0; r < ReportRows; ++r) {
            insert.bind(1, 1 + r / 1000);
            insert.bind(2, r % 1000);
            insert.bind(3, names[r % 8]);
            insert.bind(4, 45322.0);
            insert.bind(5, 34200000);
            insert.bind(6, r & 1);
            for (int i = 6; i < int(def.fields.size()); ++i) {
                if (i % 3 == 2)
                    insert.bind(i + 1, r + i);
                else
                    insert.bind(i + 1, r * 0.25 + i);
            }
            insert.step();
        }
        transaction.commit();
    }
    state.SetItemsProcessed(state.iterations() * ReportRows);
}
BENCHMARK(BM_AppendReportRowsRawSql)->Unit(benchmark::kMillisecond)->Iterations(3);

void walkByName(benchmark::State &state, Folder &folder)
{
    Table t(folder.db, "Report40");
    t.open();
    if (t.recordCount() != ReportRows) {
        folder.db->emptyTable("Report40");
        Transaction transaction(*folder.db);
        appendReportRows(t, ReportRows);
        transaction.commit();
    }
    t.setIndexName("ByName");
    Field total = t.fieldByName("Value 0");
    for (auto _ : state) {
        int rows = 0;
        double sum = 0;
        for (bool ok = t.first(); ok; ok = t.next()) {
            sum += total.asFloat();
            ++rows;
        }
        if (rows != ReportRows)
            state.SkipWithError("walk missed rows");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ReportRows);
}

void BM_WalkBySecondaryIndex(benchmark::State &state)
{
    walkByName(state, reportFolder());
}
BENCHMARK(BM_WalkBySecondaryIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WalkBySecondaryIndexServer(benchmark::State &state)
{
    onServerReportFolder(state, walkByName);
}
BENCHMARK(BM_WalkBySecondaryIndexServer)->Unit(benchmark::kMillisecond)->Iterations(3);

void fillPolls(Folder &folder, int rows = PollRows)
{
    {
        folder.db->createTable(pollsDef());
        // Bulk fill in one statement; the cursor is not what is measured here.
        Query fill(folder.db,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :rows) "
            "INSERT INTO \"AllPolls\" (\"Poll Id\", \"EcrRptClass\", \"Report Name\", \"Machine Id\", \"Poll "
            "Date\", "
            "\"Z Counter\") SELECT i, 'tEcrRptKwa3000PLU', 'PLU', 'Store ' || (i % 50), 45000 + i / 100.0, i "
            "% 9999 "
            "FROM n");
        fill.bindValue("rows", rows);
        Transaction transaction(*folder.db);
        fill.exec();
        transaction.commit();
    }
}

Folder &pollFolder()
{
    static Folder folder;
    static bool built = false;
    if (!built) {
        fillPolls(folder);
        built = true;
    }
    return folder;
}

Folder *serverPollFolder()
{
    static std::unique_ptr<Folder> folder;
    if (!folder) {
        const QString *root = serverRoot();
        if (!root)
            return nullptr;
        folder = std::make_unique<Folder>(*root);
        fillPolls(*folder);
        folder->db->execute(QStringLiteral("ANALYZE"));
    }
    return folder.get();
}

void findPolls(benchmark::State &state, const std::shared_ptr<Database> &db)
{
    Table t(db, "AllPolls");
    t.open();
    QRandomGenerator random(42);
    qint64 found = 0;
    for (auto _ : state) {
        const int id = int(random.bounded(PollRows)) + 1;
        found += t.findKey({id});
    }
    if (found != qint64(state.iterations()))
        state.SkipWithError("a poll was not found");
    state.SetItemsProcessed(state.iterations());
}

void BM_FindKeyOnPollIndex(benchmark::State &state)
{
    findPolls(state, pollFolder().db);
}
BENCHMARK(BM_FindKeyOnPollIndex)->Unit(benchmark::kMicrosecond);

// The same finds through a link to the folder (the alias's path is a link):
// each find looks at where the path leads, as on the folder's own path.
void BM_FindKeyOnPollIndexThroughLink(benchmark::State &state)
{
    Folder &folder = pollFolder();
    static const QString link = folder.dir.path() + QStringLiteral("-link");
    if (!QFileInfo(link).isSymLink() && !QFile::link(folder.dir.path(), link)) {
        state.SkipWithError("no link to the folder");
        return;
    }
    findPolls(state, Database::open(link));
}
BENCHMARK(BM_FindKeyOnPollIndexThroughLink)->Unit(benchmark::kMicrosecond);

void BM_FindKeyOnPollIndexServer(benchmark::State &state)
{
    Folder *folder = serverPollFolder();
    if (!folder) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    findPolls(state, folder->db);
}
BENCHMARK(BM_FindKeyOnPollIndexServer)->Unit(benchmark::kMicrosecond);

void storePolls(Database &db, Table &polls, int count);

// Processes (1 or 4) store polls into one poll index at once, each poll in a
// transaction of its own (a poll index row and its report rows), as PCs
// storing their polls do: polls/s is items_per_second, to compare four PCs
// together with one alone.
constexpr int PollsEach = 1000;
constexpr int RowsPerPoll = 53;

void appendPolls(const QString &folderPath)
{
    std::shared_ptr<Database> db = Database::open(folderPath);
    Table polls(db, "AllPolls");
    polls.open();
    storePolls(*db, polls, PollsEach);
}

// The processor time of the children waited for so far, in milliseconds.
double childrenCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void appendAtOnce(benchmark::State &state, const QString &parent,
    const std::function<void(const QString &folderPath)> &append = appendPolls,
    const std::function<void(const QString &folderPath)> &prepare = nullptr)
{
    const int appenders = int(state.range(0));
    const double cpuBefore = childrenCpuMs();
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder(parent);
        folder.db->createTable(pollsDef());
        folder.db->createTable(reportDef());
        const QString path = folder.dir.path();
        if (prepare)
            prepare(path);
        // A child must not share this process's connection: each opens its own.
        folder.db.reset();
        state.ResumeTiming();
        std::vector<pid_t> children;
        for (int i = 0; i < appenders; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                int code = 0;
                try {
                    append(path);
                } catch (...) {
                    code = 1;
                }
                _exit(code);
            }
            children.push_back(child);
        }
        bool ok = true;
        for (pid_t child : children) {
            int status = 0;
            ok = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
        }
        state.PauseTiming();
        folder.db = Database::open(path);
        Query count(folder.db, "SELECT count(*) FROM \"AllPolls\"");
        count.open();
        if (!ok || count.field(0).asInteger() != appenders * PollsEach)
            state.SkipWithError("an appending process failed");
        state.ResumeTiming();
    }
    // The appending processes' own processor time (the server's not
    // counted), per poll.
    const qint64 polls = qint64(state.iterations()) * appenders * PollsEach;
    state.counters["cpu_ms_per_poll"] = (childrenCpuMs() - cpuBefore) / double(polls);
    state.SetItemsProcessed(polls);
}

void BM_ProcessesAppendPolls(benchmark::State &state)
{
    appendAtOnce(state, QString());
}
BENCHMARK(BM_ProcessesAppendPolls)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ProcessesAppendPollsServer(benchmark::State &state)
{
    const QString *root = serverRoot();
    if (!root) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    appendAtOnce(state, *root);
}
BENCHMARK(BM_ProcessesAppendPollsServer)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

PGconn *bareConnection(const QString &folderPath);

// The floor of the processes above: each process stores its polls through
// bare libpq, a poll a transaction (its poll index row an INSERT taking its
// id from a sequence of the server, its report rows one COPY), the same rows
// into the same tables. What four of them make of one alone is what the
// program's four processes are held against.
void bareCopyPolls(const QString &folderPath)
{
    PGconn *conn = bareConnection(folderPath);
    const auto ok = [conn](PGresult *result, ExecStatusType expected) {
        const bool good = PQresultStatus(result) == expected;
        if (!good)
            std::fprintf(stderr, "%s\n", PQerrorMessage(conn));
        PQclear(result);
        return good;
    };
    QStringList columns;
    for (const FieldDef &f : reportDef().fields)
        columns.append(Query::quoteIdentifier(f.name));
    const QByteArray copy = QStringLiteral("COPY \"Report40\" (%1) FROM STDIN").arg(columns.join(',')).toUtf8();
    const size_t width = size_t(reportDef().fields.size());
    bool good = ok(PQprepare(conn, "poll",
                       "INSERT INTO \"AllPolls\" (\"Poll Id\", \"EcrRptClass\", \"Machine Id\") "
                       "VALUES (nextval('bare_poll_ids'), $1, $2) RETURNING \"Poll Id\"",
                       2, nullptr),
        PGRES_COMMAND_OK);
    for (int p = 0; p < PollsEach && good; ++p) {
        good = ok(PQexec(conn, "BEGIN"), PGRES_COMMAND_OK);
        const QByteArray machine = QStringLiteral("Store %1").arg(p % 50).toUtf8();
        const char *pollValues[] = {"tEcrRptKwa3000PLU", machine.constData()};
        PGresult *poll = PQexecPrepared(conn, "poll", 2, pollValues, nullptr, nullptr, 0);
        const qint64 id = PQresultStatus(poll) == PGRES_TUPLES_OK ? std::strtoll(PQgetvalue(poll, 0, 0), nullptr, 10) : 0;
        good = good && ok(poll, PGRES_TUPLES_OK) && ok(PQexec(conn, copy.constData()), PGRES_COPY_IN);
        if (good) {
            // The rows of pollRows, written straight as COPY's text.
            QByteArray text;
            char digits[32];
            const auto number = [&](auto value) {
                text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
            };
            static const char *const names[] = {"Bread", "Milk", "Eggs", "Coffee", "Tea", "Butter", "Apples", "Rice"};
            for (int r = 0; r < RowsPerPoll; ++r) {
                number(id);
                text += '\t';
                number(r);
                text += '\t';
                text += names[r % 8];
                text += "\t45322\t34200000\t";
                number(r & 1);
                for (int i = 6; i < int(width); ++i) {
                    text += '\t';
                    if (i % 3 == 2)
                        number(r + i);
                    else
                        number(r * 0.25 + i);
                }
                text += '\n';
            }
            good = PQputCopyData(conn, text.constData(), int(text.size())) == 1 && PQputCopyEnd(conn, nullptr) == 1
                && ok(PQgetResult(conn), PGRES_COMMAND_OK);
            while (PGresult *rest = PQgetResult(conn))
                PQclear(rest);
        }
        good = good && ok(PQexec(conn, "COMMIT"), PGRES_COMMAND_OK);
    }
    PQfinish(conn);
    if (!good)
        throw std::runtime_error("a bare store failed");
}

void BM_ProcessesAppendPollsBareCopy(benchmark::State &state)
{
    const QString *root = serverRoot();
    if (!root) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    appendAtOnce(state, *root, bareCopyPolls, [](const QString &folderPath) {
        PGconn *conn = bareConnection(folderPath);
        PQclear(PQexec(conn, "CREATE SEQUENCE bare_poll_ids"));
        PQfinish(conn);
    });
}
BENCHMARK(BM_ProcessesAppendPollsBareCopy)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Polls stored on the server as the program stores them, each in a
// transaction of its own: the poll index row through a cursor (its id from
// the counter), then the poll's report rows in one bulk append. Beside them
// in the same run, the floor: bare libpq, a poll a transaction, every row a
// prepared INSERT. polls/s is items_per_second.
constexpr int StoredPolls = 1000;

// A poll's report rows, with the poll id given.
std::vector<QVariant> pollRows(qint64 pollId)
{
    std::vector<QVariant> values;
    const TableDef def = reportDef();
    values.reserve(size_t(RowsPerPoll * def.fields.size()));
    const QString names[] = {"Bread", "Milk", "Eggs", "Coffee", "Tea", "Butter", "Apples", "Rice"};
    for (int r = 0; r < RowsPerPoll; ++r) {
        values.push_back(QVariant(pollId));
        values.push_back(QVariant(qint64(r)));
        values.push_back(QVariant(names[r % 8]));
        values.push_back(QVariant(45322.0));
        values.push_back(QVariant(qint64(34200000)));
        values.push_back(QVariant(qint64(r & 1)));
        for (int i = 6; i < int(def.fields.size()); ++i)
            values.push_back(i % 3 == 2 ? QVariant(qint64(r + i)) : QVariant(r * 0.25 + i));
    }
    return values;
}

// A folder of its own on the server with an empty poll index and report table.
std::unique_ptr<Folder> serverPollStore()
{
    const QString *root = serverRoot();
    if (!root)
        return nullptr;
    auto folder = std::make_unique<Folder>(*root);
    folder->db->createTable(pollsDef());
    folder->db->createTable(reportDef());
    return folder;
}

void storePolls(Database &db, Table &polls, int count)
{
    const QList<FieldDef> fields = reportDef().fields;
    for (int p = 0; p < count; ++p) {
        Transaction transaction(db);
        polls.append();
        polls.fieldByName("EcrRptClass").setAsString("tEcrRptKwa3000PLU");
        polls.fieldByName("Machine Id").setAsString(QStringLiteral("Store %1").arg(p % 50));
        polls.post();
        appendStoredRows(db, "Report40", fields, pollRows(polls.fieldByName("Poll Id").asInt64()));
        transaction.commit();
    }
}

void BM_StorePollsServer(benchmark::State &state)
{
    std::unique_ptr<Folder> folder = serverPollStore();
    if (!folder) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    Table polls(folder->db, "AllPolls");
    polls.open();
    for (auto _ : state)
        storePolls(*folder->db, polls, StoredPolls);
    state.SetItemsProcessed(state.iterations() * StoredPolls);
}
BENCHMARK(BM_StorePollsServer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// libpq's connection to the schema of a server folder.
PGconn *bareConnection(const Folder &folder)
{
    return bareConnection(folder.dir.path());
}

PGconn *bareConnection(const QString &folderPath)
{
    PgServer *server = PgServer::instance();
    const QByteArray info = QStringLiteral("host='%1' dbname='%2' user='%3'")
                                .arg(server->socketFolder(), serverLogin().database, server->user())
                                .toUtf8();
    PGconn *conn = PQconnectdb(info.constData());
    const QString schema = QLatin1Char('/') + QDir(*serverRoot()).relativeFilePath(folderPath);
    const QByteArray path = "SET search_path TO \"" + schema.toUtf8() + "\"";
    PQclear(PQexec(conn, path.constData()));
    return conn;
}

bool commandOk(PGconn *conn, PGresult *result)
{
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok)
        fprintf(stderr, "%s\n", PQerrorMessage(conn));
    PQclear(result);
    return ok;
}

void BM_StorePollsBareLibpq(benchmark::State &state)
{
    std::unique_ptr<Folder> folder = serverPollStore();
    if (!folder) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    PGconn *conn = bareConnection(*folder);
    const TableDef def = reportDef();
    QStringList columns, marks;
    for (int i = 0; i < def.fields.size(); ++i) {
        columns.append(Query::quoteIdentifier(def.fields[i].name));
        marks.append(QStringLiteral("$%1").arg(i + 1));
    }
    bool ok = commandOk(conn,
                  PQprepare(conn, "poll",
                      "INSERT INTO \"AllPolls\" (\"Poll Id\", \"EcrRptClass\", \"Machine Id\") VALUES ($1, $2, $3)",
                      3, nullptr))
        && commandOk(conn,
            PQprepare(conn, "row",
                QStringLiteral("INSERT INTO \"Report40\" (%1) VALUES (%2)")
                    .arg(columns.join(','), marks.join(','))
                    .toUtf8()
                    .constData(),
                int(def.fields.size()), nullptr));
    qint64 pollId = 0;
    for (auto _ : state) {
        for (int p = 0; p < StoredPolls && ok; ++p) {
            ok = commandOk(conn, PQexec(conn, "BEGIN"));
            const QByteArray id = QByteArray::number(++pollId);
            const QByteArray machine = QStringLiteral("Store %1").arg(p % 50).toUtf8();
            const char *pollValues[] = {id.constData(), "tEcrRptKwa3000PLU", machine.constData()};
            ok = ok && commandOk(conn, PQexecPrepared(conn, "poll", 3, pollValues, nullptr, nullptr, 0));
            const std::vector<QVariant> rows = pollRows(pollId);
            const size_t width = size_t(def.fields.size());
            std::vector<QByteArray> texts(width);
            std::vector<const char *> values(width);
            for (size_t r = 0; r < size_t(RowsPerPoll) && ok; ++r) {
                for (size_t c = 0; c < width; ++c) {
                    const QVariant &v = rows[r * width + c];
                    texts[c] = v.typeId() == QMetaType::Double ? QByteArray::number(v.toDouble(), 'g', 17)
                                                                : v.toString().toUtf8();
                    values[c] = texts[c].constData();
                }
                ok = commandOk(
                    conn, PQexecPrepared(conn, "row", int(width), values.data(), nullptr, nullptr, 0));
            }
            ok = ok && commandOk(conn, PQexec(conn, "COMMIT"));
        }
    }
    PQfinish(conn);
    if (!ok)
        state.SkipWithError("a bare insert failed");
    state.SetItemsProcessed(state.iterations() * StoredPolls);
}
BENCHMARK(BM_StorePollsBareLibpq)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A user's single change outside a transaction on the server, through the
// table layer as the program makes it: an edit posted, a row appended, a row
// deleted (each through a cursor on the poll index), and the poll index's
// update (an UPDATE of one row by its key through a query). Beside each, the
// bare libpq statement of the same change on its own (autocommit, one round
// trip): the floor the writes are held against, since the way before writes
// outside a transaction took their transaction id first can no longer be
// run. writes/s is items_per_second; the CPU column is this process's
// processor time per write (the server's not counted).
enum class Write { Edit, Append, Delete, PollIndexUpdate };

constexpr int WriteRows = 20000;
constexpr int Writes = 2000;

// A folder of its own on the server with a poll index of WriteRows rows
// (ids 1 to WriteRows); null when no server can be started.
std::unique_ptr<Folder> serverWriteFolder()
{
    const QString *root = serverRoot();
    if (!root)
        return nullptr;
    auto folder = std::make_unique<Folder>(*root);
    fillPolls(*folder, WriteRows);
    folder->db->execute(QStringLiteral("ANALYZE"));
    return folder;
}

void BM_SingleWriteServer(benchmark::State &state, Write write)
{
    std::unique_ptr<Folder> folder = serverWriteFolder();
    if (!folder) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    Table polls(folder->db, "AllPolls");
    polls.open();
    Query update(folder->db, "UPDATE \"AllPolls\" SET \"Z Counter\" = :z WHERE \"Poll Id\" = :id");
    qint64 n = 0;
    for (auto _ : state) {
        ++n;
        switch (write) {
        case Write::Edit:
            polls.edit();
            polls.fieldByName("Z Counter").setAsInteger(int(n));
            polls.post();
            state.PauseTiming();
            if (!polls.next())
                polls.first();
            state.ResumeTiming();
            break;
        case Write::Append:
            polls.append();
            polls.fieldByName("EcrRptClass").setAsString("tEcrRptKwa3000PLU");
            polls.fieldByName("Machine Id").setAsString(QStringLiteral("Store %1").arg(n % 50));
            polls.post();
            break;
        case Write::Delete:
            polls.deleteRecord();
            break;
        case Write::PollIndexUpdate:
            update.bindValue("z", n);
            update.bindValue("id", 1 + n % WriteRows);
            update.exec();
            break;
        }
    }
    state.SetItemsProcessed(n);
}
BENCHMARK_CAPTURE(BM_SingleWriteServer, Edit, Write::Edit)->Iterations(Writes)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleWriteServer, Append, Write::Append)->Iterations(Writes)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleWriteServer, Delete, Write::Delete)->Iterations(Writes)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleWriteServer, PollIndexUpdate, Write::PollIndexUpdate)->Iterations(Writes)->UseRealTime();

void BM_SingleWriteBareLibpq(benchmark::State &state, Write write)
{
    std::unique_ptr<Folder> folder = serverWriteFolder();
    if (!folder) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    PGconn *conn = bareConnection(*folder);
    const char *sql = nullptr;
    int params = 0;
    switch (write) {
    case Write::Edit:
    case Write::PollIndexUpdate:
        sql = "UPDATE \"AllPolls\" SET \"Z Counter\" = $1 WHERE \"Poll Id\" = $2";
        params = 2;
        break;
    case Write::Append:
        sql = "INSERT INTO \"AllPolls\" (\"Poll Id\", \"EcrRptClass\", \"Machine Id\") "
              "VALUES (nextval('bare_poll_ids'), $1, $2)";
        params = 2;
        break;
    case Write::Delete:
        sql = "DELETE FROM \"AllPolls\" WHERE \"Poll Id\" = $1";
        params = 1;
        break;
    }
    const QByteArray start = QByteArray::number(WriteRows + 1);
    bool ok = commandOk(conn, PQexec(conn, ("CREATE SEQUENCE bare_poll_ids START " + start).constData()))
        && commandOk(conn, PQprepare(conn, "write", sql, params, nullptr));
    qint64 n = 0;
    for (auto _ : state) {
        ++n;
        const QByteArray id = QByteArray::number(write == Write::Delete ? n : 1 + n % WriteRows);
        const QByteArray z = QByteArray::number(n);
        const QByteArray machine = QStringLiteral("Store %1").arg(n % 50).toUtf8();
        const char *values[2] = {};
        if (write == Write::Append) {
            values[0] = "tEcrRptKwa3000PLU";
            values[1] = machine.constData();
        } else if (write == Write::Delete) {
            values[0] = id.constData();
        } else {
            values[0] = z.constData();
            values[1] = id.constData();
        }
        ok = commandOk(conn, PQexecPrepared(conn, "write", params, values, nullptr, nullptr, 0)) && ok;
    }
    PQfinish(conn);
    if (!ok)
        state.SkipWithError("a bare write failed");
    state.SetItemsProcessed(n);
}
BENCHMARK_CAPTURE(BM_SingleWriteBareLibpq, Edit, Write::Edit)->Iterations(Writes)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleWriteBareLibpq, Append, Write::Append)->Iterations(Writes)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleWriteBareLibpq, Delete, Write::Delete)->Iterations(Writes)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleWriteBareLibpq, PollIndexUpdate, Write::PollIndexUpdate)
    ->Iterations(Writes)
    ->UseRealTime();

// 100,000 report rows appended in bulk on the server, as a poll's rows are;
// beside them the same rows through psql's \copy from a file.
void BM_BulkAppendRowsServer(benchmark::State &state)
{
    std::unique_ptr<Folder> folder = serverPollStore();
    if (!folder) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    std::vector<QVariant> values;
    for (int p = 0; p * RowsPerPoll < ReportRows; ++p) {
        std::vector<QVariant> rows = pollRows(p + 1);
        values.insert(values.end(), rows.begin(), rows.end());
    }
    values.resize(size_t(ReportRows) * size_t(reportDef().fields.size()));
    const QList<FieldDef> fields = reportDef().fields;
    for (auto _ : state) {
        state.PauseTiming();
        folder->db->emptyTable("Report40");
        state.ResumeTiming();
        appendStoredRows(*folder->db, "Report40", fields, values);
    }
    state.SetItemsProcessed(state.iterations() * ReportRows);
}
BENCHMARK(BM_BulkAppendRowsServer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BulkAppendRowsPsqlCopy(benchmark::State &state)
{
    std::unique_ptr<Folder> folder = serverPollStore();
    if (!folder) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    // The rows as a file of COPY's text form.
    QTemporaryDir dir;
    const QString file = dir.filePath("rows.txt");
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        const size_t width = size_t(reportDef().fields.size());
        QByteArray text;
        for (int p = 0; p * RowsPerPoll < ReportRows; ++p) {
            const std::vector<QVariant> rows = pollRows(p + 1);
            for (int r = 0; r < RowsPerPoll && p * RowsPerPoll + r < ReportRows; ++r) {
                for (size_t c = 0; c < width; ++c) {
                    const QVariant &v = rows[size_t(r) * width + c];
                    if (c > 0)
                        text += '\t';
                    text += v.typeId() == QMetaType::Double ? QByteArray::number(v.toDouble(), 'g', 17)
                                                             : v.toString().toUtf8();
                }
                text += '\n';
            }
        }
        out.write(text);
    }
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(file, QFile::permissions(file) | QFile::ReadOther);
    PgServer *server = PgServer::instance();
    const QString schema = QLatin1Char('/') + QDir(*serverRoot()).relativeFilePath(folder->dir.path());
    QStringList columns;
    for (const FieldDef &f : reportDef().fields)
        columns.append(Query::quoteIdentifier(f.name));
    const QString copy = QStringLiteral("\\copy \"%1\".\"Report40\" (%2) from '%3'")
                             .arg(schema, columns.join(','), file);
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        folder->db->emptyTable("Report40");
        state.ResumeTiming();
        QProcess psql;
        psql.start(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-h"), server->socketFolder(), QStringLiteral("-U"), server->user(),
                QStringLiteral("-d"), serverLogin().database, QStringLiteral("-c"), copy});
        ok = psql.waitForFinished(600000) && psql.exitCode() == 0 && ok;
    }
    if (!ok)
        state.SkipWithError("psql's copy failed");
    state.SetItemsProcessed(state.iterations() * ReportRows);
}
BENCHMARK(BM_BulkAppendRowsPsqlCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The rows a view shows: the model's rows from `row` on, each cell's text.
void showRows(TableModel &model, int row, int rows)
{
    for (int r = row; r < row + rows && r < model.rowCount(); ++r) {
        for (int c = 0; c < model.columnCount(); ++c)
            benchmark::DoNotOptimize(model.data(model.index(r, c)));
    }
}

double millisecondsOf(QElapsedTimer &timer)
{
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

// Opening the model and showing its first 30 rows; three more pages fetched
// as a view scrolls down (the rows not counted yet); ">|" (the cursor's last
// row found in the model) and showing the last 30; a key in the middle and
// the 30 rows from it. rows_read: the rows the cursor read in the last
// iteration, of 1,000,000.
void modelRows(benchmark::State &state, Folder &folder)
{
    Table t(folder.db, "AllPolls");
    t.open();
    double first = 0;
    double next = 0;
    double last = 0;
    double middle = 0;
    qint64 read = 0;
    for (auto _ : state) {
        const qint64 before = t.rowsRead();
        t.first();
        QElapsedTimer timer;
        timer.start();
        TableModel model(&t);
        showRows(model, 0, 30);
        first += millisecondsOf(timer);
        for (int page = 0; page < 3; ++page) {
            model.fetchMore();
            showRows(model, model.rowCount() - 30, 30);
        }
        next += millisecondsOf(timer);
        t.last();
        const int lastRow = model.currentRow();
        showRows(model, lastRow - 29, 30);
        last += millisecondsOf(timer);
        t.findKey({PollRows / 2});
        const int middleRow = model.currentRow();
        showRows(model, middleRow, 30);
        middle += millisecondsOf(timer);
        if (lastRow != PollRows - 1 || middleRow != PollRows / 2 - 1) {
            state.SkipWithError("the model's rows are not the cursor's");
            break;
        }
        read = t.rowsRead() - before;
    }
    const double n = double(state.iterations());
    state.counters["first_rows_ms"] = first / n;
    state.counters["next_3_pages_ms"] = next / n;
    state.counters["last_rows_ms"] = last / n;
    state.counters["middle_rows_ms"] = middle / n;
    state.counters["last/first"] = last / first;
    state.counters["rows_read"] = double(read);
}

void BM_ModelRowsOfAMillion(benchmark::State &state)
{
    modelRows(state, pollFolder());
}
BENCHMARK(BM_ModelRowsOfAMillion)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ModelRowsOfAMillionServer(benchmark::State &state)
{
    Folder *folder = serverPollFolder();
    if (!folder) {
        state.SkipWithError(PgServer::problem().toUtf8().constData());
        return;
    }
    modelRows(state, *folder);
}
BENCHMARK(BM_ModelRowsOfAMillionServer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FindKeyOnSecondaryIndex(benchmark::State &state)
{
    Folder &folder = pollFolder();
    Table t(folder.db, "AllPolls");
    t.open();
    t.setIndexName("Machine Id");
    QRandomGenerator random(7);
    for (auto _ : state) {
        const QString machine = QStringLiteral("Store %1").arg(random.bounded(50));
        benchmark::DoNotOptimize(t.findKey({machine}));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindKeyOnSecondaryIndex)->Unit(benchmark::kMicrosecond);

} // namespace
