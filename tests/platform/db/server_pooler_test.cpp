#include "platform/db/database.h"
#include "platform/db/pg_internal.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "tests/platform/db/copying_proxy.h"
#include "tests/platform/db/pg_pooler.h"
#include "tests/platform/db/pooled_items.h"
#include "tests/platform/db/table_defs.h"
#include "tests/support/commit_proxy.h"
#include "tests/support/pg_server.h"
#include "tests/support/temp_root.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "kwa_test_paths.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <libpq-fe.h>

#include <gtest/gtest.h>

using namespace kwa::db;

// Data folders on a server reached through a connection pooler, and a
// session whose state another client changed between two transactions: every
// change lands in the folder's own schema or nowhere, and a pooler that
// hands the session to other clients is refused at once by name.
namespace {

TableDef pooledItems()
{
    TableDef def;
    def.name = QStringLiteral("Items");
    def.fields = {fd("Id", FieldKind::AutoInc), fd("Name", FieldKind::Alpha, 20)};
    def.indexes = {ix(QString(), {"Id"}, ixPrimary)};
    return def;
}

class PoolerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = PgServer::instance();
        if (!server) {
            if (PgServer::missing())
                GTEST_SKIP() << PgServer::problem().toStdString();
            FAIL() << PgServer::problem().toStdString();
        }
        login.alias = QStringLiteral("SHOPDATA");
        login.server = server->socketFolder();
        login.database = server->freshDatabase();
        login.user = server->user();
        // As the program does, the day's backup counts among the folders a
        // PC uses.
        Database::noteSubfolderUsed(QStringLiteral("Backup"));
        // The folder's schema and the day's backup schema, each with a row,
        // made on the server directly.
        auto data = Database::open(pc(QStringLiteral("direct"), login));
        auto backup = Database::open(pc(QStringLiteral("direct"), login) + QStringLiteral("/Backup"));
        for (const auto &db : {data, backup}) {
            db->createTable(pooledItems());
            Table t(db, QStringLiteral("Items"));
            t.open();
            t.append();
            t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("before"));
            t.post();
        }
    }
    void TearDown() override
    {
        for (const QString &r : mapped)
            Database::unmapServerRoot(r);
    }
    QString pc(const QString &name, const ServerLogin &as)
    {
        const QString folder = root.path() + QLatin1Char('/') + name;
        if (!mapped.contains(folder)) {
            root.makeDir(name);
            Database::mapServerRoot(folder, as);
            mapped.append(folder);
        }
        return folder;
    }
    // The rows of a schema's Items, counted on the server directly.
    QString stored(const QString &schema, const QString &name = QString())
    {
        return server->runSql(QStringLiteral("SELECT count(*) FROM \"%1\".\"Items\"%2")
                                  .arg(schema,
                                      name.isEmpty() ? QString() : QStringLiteral(" WHERE \"Name\" = '%1'").arg(name)),
            login.database);
    }

    // The names in a schema's Items, for the failures that count them.
    QString names(const QString &schema)
    {
        return server->runSql(
            QStringLiteral("SELECT string_agg(\"Name\", ', ' ORDER BY \"Id\") FROM \"%1\".\"Items\"").arg(schema),
            login.database);
    }

    // A PC's folder opened through the pooler with the answer wait given;
    // empty, the failure told, when it does not open.
    std::shared_ptr<Database> openPooled(const PgPooler &pooler, const QString &name, int answerWaitMs);

    TempRoot root;
    PgServer *server = nullptr;
    ServerLogin login;
    QStringList mapped;
};

// The numbers of server processes a message names, each once: a message
// that names one process as two contradicts itself.
bool namesEachProcessOnce(const QString &message)
{
    QStringList seen;
    const QRegularExpression process(QStringLiteral("process (\\d+)"));
    for (auto it = process.globalMatch(message); it.hasNext();) {
        const QString pid = it.next().captured(1);
        if (seen.contains(pid))
            return false;
        seen.append(pid);
    }
    return true;
}

// The sessions the server was seen to have from the pooler, all taken.
QString poolSeen(int sessions)
{
    return QStringLiteral("the server has %1 session(s) for this database and user from the pooler's address")
        .arg(sessions);
}

// What a PC was told (empty when everything went through), and after how
// long.
struct Told
{
    QString message;
    qint64 ms = 0;
};

Told tryOpen(std::shared_ptr<Database> &db, const QString &folder)
{
    QElapsedTimer clock;
    clock.start();
    try {
        db = Database::open(folder);
    } catch (const EDBEngineError &e) {
        return {e.message(), clock.elapsed()};
    }
    return {};
}

std::shared_ptr<Database> PoolerTest::openPooled(const PgPooler &pooler, const QString &name, int answerWaitMs)
{
    ServerLogin pooled = login;
    pooled.server = pooler.server();
    pooled.answerWaitMs = answerWaitMs;
    std::shared_ptr<Database> db;
    const Told opened = tryOpen(db, pc(name, pooled));
    EXPECT_TRUE(db) << opened.message.toStdString();
    return db;
}

// Each way a PC stores: an append alone, one in a transaction, and an edit
// of the first row (under its row lock). The first refusal is kept.
Told tryStores(const std::shared_ptr<Database> &db, const QString &name)
{
    QElapsedTimer clock;
    clock.start();
    Told told;
    const auto attempt = [&](const std::function<void()> &store) {
        try {
            store();
        } catch (const EDBEngineError &e) {
            if (told.message.isEmpty()) {
                told.message = e.message();
                told.ms = clock.elapsed();
            }
        }
    };
    attempt([&] { appendPooled(db, name + QStringLiteral(" a"), false); });
    attempt([&] { appendPooled(db, name + QStringLiteral(" t"), true); });
    attempt([&] {
        Table t(db, QStringLiteral("Items"));
        t.open();
        t.first();
        t.edit();
        t.fieldByName(QStringLiteral("Name")).setAsString(name + QStringLiteral(" e"));
        t.post();
    });
    return told;
}

QString rowLocksOnServer(PgServer &server, const QString &database)
{
    return server.runSql(
        QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 1"), database);
}

// Every advisory lock held on the server's database: the rows', and any
// other a session kept.
QString advisoryLocksOnServer(PgServer &server, const QString &database)
{
    return server.runSql(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND database = "
                                        "(SELECT oid FROM pg_database WHERE datname = current_database())"),
        database);
}

// What a PC run as a process of its own (kwa_db_pooled_pc) ended with:
// "stored", "told" (with the message and how long the call that failed
// took), or "hung" when it was still at work after the bound, far below the
// pooler's own wait.
struct PcOutcome
{
    QString outcome;
    QString message;
    qint64 ms = 0;
    // The PC's stores that went through before it was told.
    int steps = 0;
};

// Starts the PCs together, each on a root of its own mapped through the
// pooler; once every PC has opened its folders or was told, lets them store
// `rounds` rounds together.
std::vector<PcOutcome> runPcs(const QString &root, const QString &pooler, const ServerLogin &login, int pcs,
    int rounds)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < pcs; ++i) {
        const QString folder = root + QStringLiteral("/pc%1").arg(i);
        QDir().mkpath(folder);
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(KWA_DB_POOLED_PC),
            {folder, pooler, login.database, login.user, QStringLiteral("pc%1").arg(i), QString::number(rounds)});
        processes.push_back(std::move(process));
    }
    std::vector<PcOutcome> outcomes(static_cast<size_t>(pcs));
    // A line of a PC's, or an empty one when it ended or stayed silent.
    const auto nextLine = [](QProcess &process, QDeadlineTimer deadline) {
        while (!process.canReadLine()) {
            if (process.state() == QProcess::NotRunning || deadline.hasExpired())
                return QString();
            process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    };
    const auto take = [](PcOutcome &outcome, const QString &line) {
        outcome.outcome = line.section(QLatin1Char(' '), 0, 0);
        if (outcome.outcome == QLatin1String("told")) {
            outcome.ms = line.section(QLatin1Char(' '), 1, 1).toLongLong();
            outcome.steps = line.section(QLatin1Char(' '), 2, 2).toInt();
            outcome.message = line.section(QLatin1Char(' '), 3);
        }
    };
    QDeadlineTimer deadline(90000);
    for (size_t i = 0; i < processes.size(); ++i)
        take(outcomes[i], nextLine(*processes[i], deadline));
    for (size_t i = 0; i < processes.size(); ++i) {
        if (outcomes[i].outcome == QLatin1String("opened")) {
            processes[i]->write("go\n");
            processes[i]->waitForBytesWritten(10000);
        }
    }
    for (size_t i = 0; i < processes.size(); ++i) {
        if (outcomes[i].outcome == QLatin1String("opened"))
            take(outcomes[i], nextLine(*processes[i], deadline));
        if (outcomes[i].outcome.isEmpty() || outcomes[i].outcome == QLatin1String("opened")) {
            outcomes[i].outcome = processes[i]->state() == QProcess::NotRunning ? QStringLiteral("ended")
                                                                                 : QStringLiteral("hung");
            outcomes[i].message = QString::fromUtf8(processes[i]->readAllStandardError());
        }
        processes[i]->kill();
        processes[i]->waitForFinished(10000);
    }
    return outcomes;
}

} // namespace

// The rows a PC (kwa_db_pooled_pc named `name`) stores in its data folder
// and in its "/Backup" with its first `steps` stores, in their order.
struct PcRows
{
    QStringList data;
    QStringList backup;
};

PcRows rowsOfSteps(const QString &name, int steps)
{
    PcRows rows;
    QString own;
    for (int round = 0, step = 0;; ++round) {
        const QString r = QString::number(round);
        std::vector<std::function<void()>> stores {
            [&] { rows.backup << name + QStringLiteral(" c") + r << name + QStringLiteral(" c%1 after before").arg(r); },
            [&] { rows.data << name + QStringLiteral(" t") + r; },
            [&] { rows.backup << name + QStringLiteral(" b") + r; }};
        if (round == 0)
            stores.emplace_back([&] { rows.data << (own = name + QStringLiteral(" e")); });
        stores.emplace_back([&] {
            const qsizetype at = rows.data.indexOf(own);
            own = name + QStringLiteral(" e") + r;
            rows.data.replace(at, own);
        });
        for (const auto &store : stores) {
            if (step++ == steps)
                return rows;
            store();
        }
    }
}

// A pooler in transaction or statement mode gives the program's session to
// other clients between its transactions: of two or three PCs, each a
// process of its own (or one alone, whose two folders share the pool),
// that open their folders through it together and then store together,
// each is refused with the cause and what to set, at once
// (never after the pooler's own wait), and no lock is left on the server.
// The one exception (a race of the pooler's, left as it is): what a PC may
// have stored before it was told is only what ran on the
// sessions it set up itself while no other client had set one of them up
// since: until a transaction lands elsewhere, a transaction pooler answers
// exactly as those sessions would. That takes a session of its own for each
// of its two folders, so it is possible only in transaction mode with a
// pool of two or more, for one PC at most (the one whose two set-ups were
// the last on both server processes), and only as its first stores, whole
// and in their order, each of which it was told went through; nothing of
// the store it was refused at, and nothing of any other PC. A lock it took
// on such a session goes with it: the refusal ends that session.
TEST_F(PoolerTest, ATransactionOrStatementPoolerRefusesEachPcAtOnceAndKeepsNothing)
{
    struct Case
    {
        const char *mode;
        int poolSize;
        int pcs;
    };
    // The names in a schema's Items, in order.
    const auto names = [&](const QString &schema) {
        QStringList list = server
                               ->runSql(QStringLiteral("SELECT string_agg(\"Name\", '|') FROM \"%1\".\"Items\"")
                                            .arg(schema),
                                   login.database)
                               .split(QLatin1Char('|'), Qt::SkipEmptyParts);
        list.sort();
        return list;
    };
    for (const Case c : {Case {"transaction", 1, 1}, Case {"transaction", 1, 2}, Case {"transaction", 1, 3},
             Case {"transaction", 2, 1}, Case {"transaction", 2, 2},
             Case {"transaction", 2, 3}, Case {"statement", 2, 2}, Case {"statement", 1, 3}}) {
        const QString tag
            = QStringLiteral("%1 pool of %2, %3 PCs").arg(QString::fromLatin1(c.mode)).arg(c.poolSize).arg(c.pcs);
        SCOPED_TRACE(tag.toStdString());
        // Each case begins with the folders as made: one row in each.
        ASSERT_EQ(server->runSql(QStringLiteral("DELETE FROM \"/\".\"Items\" WHERE \"Name\" <> 'before'; DELETE FROM "
                                                "\"/Backup\".\"Items\" WHERE \"Name\" <> 'before'; SELECT 'emptied'"),
                      login.database),
            "emptied");
        PgPooler pooler(*server, QString::fromLatin1(c.mode), c.poolSize);
        if (pooler.missing())
            GTEST_SKIP() << pooler.problem().toStdString();
        ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
        const std::vector<PcOutcome> outcomes = runPcs(root.path() + QLatin1Char('/') + tag, pooler.server(), login,
            c.pcs, 3);
        QStringList data {QStringLiteral("before")};
        QStringList backup {QStringLiteral("before")};
        int pcsThatStored = 0;
        for (size_t i = 0; i < outcomes.size(); ++i) {
            const QString &message = outcomes[i].message;
            SCOPED_TRACE("PC " + std::to_string(i) + " " + outcomes[i].outcome.toStdString() + " after "
                + std::to_string(outcomes[i].steps) + " stores: " + message.toStdString());
            EXPECT_EQ(outcomes[i].outcome, "told");
            EXPECT_TRUE(message.contains(QStringLiteral("pool_mode = session")));
            EXPECT_TRUE(message.contains(QStringLiteral("SHOPDATA")));
            EXPECT_FALSE(message.contains(QStringLiteral("corrupted")));
            EXPECT_TRUE(namesEachProcessOnce(message));
            EXPECT_LT(outcomes[i].ms, 20000);
            if (outcomes[i].steps > 0) {
                ++pcsThatStored;
                EXPECT_TRUE(QLatin1String(c.mode) == QLatin1String("transaction") && c.poolSize >= 2);
            }
            const PcRows rows = rowsOfSteps(QStringLiteral("pc%1").arg(i), outcomes[i].steps);
            data << rows.data;
            backup << rows.backup;
        }
        EXPECT_LE(pcsThatStored, 1);
        data.sort();
        backup.sort();
        EXPECT_EQ(names(QStringLiteral("/")), data);
        EXPECT_EQ(names(QStringLiteral("/Backup")), backup);
        // A lock a PC took on a session of its own set-up, whose refusal
        // landed on another, went with that session, which the refusal
        // ended (the server ends it on its own time: waited for).
        QDeadlineTimer ended(20000);
        while (advisoryLocksOnServer(*server, login.database) != QLatin1String("0") && !ended.hasExpired())
            QThread::msleep(20);
        EXPECT_EQ(rowLocksOnServer(*server, login.database), "0");
        EXPECT_EQ(advisoryLocksOnServer(*server, login.database), "0");
    }
}

// In session mode each PC, a process of its own, needs a server session for
// each data folder it uses (its folder and the day's backup): with pools of
// one to four and one to three PCs opening and storing together, each PC
// stores every round once, or is told at once with the pool's size or that
// other clients hold all of it, and all it needs, even where its first
// folder found the pool taken; never kept waiting for the pooler. Where the
// pool holds enough for all, every PC stores.
TEST_F(PoolerTest, PcsOfTheirOwnOnASessionPoolStoreOnceOrAreToldAtOnce)
{
    struct Case
    {
        int poolSize;
        int pcs;
    };
    constexpr int Rounds = 3;
    for (const Case c : {Case {1, 1}, Case {1, 2}, Case {2, 2}, Case {3, 3}, Case {4, 2}}) {
        const QString tag = QStringLiteral("session pool of %1, %2 PCs").arg(c.poolSize).arg(c.pcs);
        SCOPED_TRACE(tag.toStdString());
        PgPooler pooler(*server, QStringLiteral("session"), c.poolSize);
        if (pooler.missing())
            GTEST_SKIP() << pooler.problem().toStdString();
        ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
        const std::vector<PcOutcome> outcomes = runPcs(root.path() + QLatin1Char('/') + tag, pooler.server(), login,
            c.pcs, Rounds);
        int storing = 0;
        for (size_t i = 0; i < outcomes.size(); ++i) {
            const QString &message = outcomes[i].message;
            SCOPED_TRACE("PC " + std::to_string(i) + " " + outcomes[i].outcome.toStdString() + ": "
                + message.toStdString());
            if (outcomes[i].outcome == QLatin1String("stored")) {
                ++storing;
                const QString pc = QStringLiteral("pc%1").arg(i);
                EXPECT_EQ(stored(QStringLiteral("/"), pc + QStringLiteral(" e%1").arg(Rounds - 1)), "1");
                for (int r = 0; r < Rounds; ++r) {
                    EXPECT_EQ(stored(QStringLiteral("/"), pc + QStringLiteral(" t%1").arg(r)), "1");
                    EXPECT_EQ(stored(QStringLiteral("/Backup"), pc + QStringLiteral(" b%1").arg(r)), "1");
                    EXPECT_EQ(stored(QStringLiteral("/Backup"), pc + QStringLiteral(" c%1").arg(r)), "1");
                }
                continue;
            }
            EXPECT_EQ(outcomes[i].outcome, "told");
            EXPECT_TRUE(message.contains(poolSeen(c.poolSize))
                || message.contains(QStringLiteral("every server session of the pool is taken")));
            // Its data folder, the day's backup, and one to check a silence,
            // whichever of its folders found the pool taken.
            EXPECT_TRUE(message.contains(QStringLiteral("this PC needs 3, one for the folder")));
            EXPECT_FALSE(message.contains(QStringLiteral("pool_mode")));
            EXPECT_LT(outcomes[i].ms, 20000);
        }
        if (c.poolSize >= 2 * c.pcs) {
            EXPECT_EQ(storing, c.pcs);
        }
        EXPECT_EQ(stored(QStringLiteral("/")), QString::number(1 + storing * (Rounds + 1)));
        // Each round's copy writes two rows of Backup's.
        EXPECT_EQ(stored(QStringLiteral("/Backup")), QString::number(1 + storing * Rounds * 3));
        server->runSql(QStringLiteral("DELETE FROM \"/\".\"Items\" WHERE \"Name\" <> 'before'; "
                                      "DELETE FROM \"/Backup\".\"Items\" WHERE \"Name\" <> 'before'"),
            login.database);
    }
}

// In session mode a PC takes a server session for each data folder it opens
// (its folder and the day's backup here): with pools of one to four server
// sessions and up to three PCs, each PC whose folder gets one stores each
// change once, and one that gets none is told at once with the pool's size
// and what it needs, never kept waiting for the pooler, nor told to set the
// mode the pooler has.
TEST_F(PoolerTest, ASessionPoolStoresEachChangeOnceOrTellsAtOnceWhatItNeeds)
{
    for (int poolSize = 1; poolSize <= 4; ++poolSize) {
        SCOPED_TRACE("pool of " + std::to_string(poolSize));
        PgPooler pooler(*server, QStringLiteral("session"), poolSize);
        if (pooler.missing())
            GTEST_SKIP() << pooler.problem().toStdString();
        ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
        ServerLogin pooled = login;
        pooled.server = pooler.server();
        pooled.answerWaitMs = 8000;
        // The PCs are this one program here: what it holds counts them all.
        std::vector<std::shared_ptr<Database>> held;
        int taken = 0;
        int storing = 0;
        for (int i = 0; i < 3; ++i) {
            const QString folder = pc(QStringLiteral("s%1 pc%2").arg(poolSize).arg(i), pooled);
            for (const char *name : {"", "/Backup"}) {
                SCOPED_TRACE(std::string("PC ") + std::to_string(i) + name);
                const bool first = *name == 0;
                std::shared_ptr<Database> db;
                const Told told = tryOpen(db, folder + QString::fromLatin1(name));
                if (taken < poolSize) {
                    EXPECT_TRUE(told.message.isEmpty()) << told.message.toStdString();
                } else {
                    const QString &message = told.message;
                    SCOPED_TRACE(message.toStdString());
                    EXPECT_TRUE(message.contains(poolSeen(poolSize)));
                    // The sessions it holds, this one, one to check a
                    // silence, and the backup of its data folder where it
                    // holds none yet (the first PC's comes second).
                    EXPECT_TRUE(message.contains(QStringLiteral("this PC needs %1, one for the folder \"%2\"")
                                                     .arg(taken + 2 + (first && taken < 2 ? 1 : 0))
                                                     .arg(first ? QStringLiteral("/") : QStringLiteral("/Backup"))));
                    EXPECT_FALSE(message.contains(QStringLiteral("pool_mode")));
                    EXPECT_LT(told.ms, 20000);
                }
                if (!db)
                    break;
                ++taken;
                if (first) {
                    const Told stores = tryStores(db, QStringLiteral("s%1 pc%2").arg(poolSize).arg(i));
                    EXPECT_TRUE(stores.message.isEmpty()) << stores.message.toStdString();
                    ++storing;
                }
                held.push_back(db);
            }
        }
        EXPECT_EQ(stored(QStringLiteral("/")), QString::number(1 + 2 * storing));
        for (int i = 0; i < storing; ++i) {
            const QString name = QStringLiteral("s%1 pc%2").arg(poolSize).arg(i);
            EXPECT_EQ(stored(QStringLiteral("/"), name + QStringLiteral(" a")), "1");
            EXPECT_EQ(stored(QStringLiteral("/"), name + QStringLiteral(" t")), "1");
        }
        // The first row, edited by each PC that stored, in turn.
        EXPECT_EQ(stored(QStringLiteral("/"),
                      QStringLiteral("s%1 pc%2 e").arg(poolSize).arg(storing - 1)),
            "1");
        held.clear();
        server->runSql(QStringLiteral("DELETE FROM \"/\".\"Items\" WHERE \"Id\" <> (SELECT min(\"Id\") FROM "
                                      "\"/\".\"Items\"); UPDATE \"/\".\"Items\" SET \"Name\" = 'before'"),
            login.database);
    }
}

// A pooler in session mode that hands a server session to the next client
// without resetting it (server_reset_query empty): the session of a PC that
// has gone, with its mark, its prepared statements and a row lock it held,
// is taken over by the next PC, which stores and edits that row as on a
// session of its own.
TEST_F(PoolerTest, ASessionHandedOverWithoutAResetIsTakenOver)
{
    PgPooler pooler(*server, QStringLiteral("session"), 1, QStringLiteral("server_reset_query =\n"));
    if (pooler.missing())
        GTEST_SKIP() << pooler.problem().toStdString();
    ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
    ServerLogin pooled = login;
    pooled.server = pooler.server();
    {
        auto first = Database::open(pc(QStringLiteral("pc1"), pooled));
        const Told told = tryStores(first, QStringLiteral("one"));
        EXPECT_TRUE(told.message.isEmpty()) << told.message.toStdString();
        Table t(first, QStringLiteral("Items"));
        t.open();
        t.first();
        t.edit();
        // The PC goes while it holds the row's lock.
        Database::unmapServerRoot(mapped.takeLast());
    }
    auto second = Database::open(pc(QStringLiteral("pc2"), pooled));
    const Told told = tryStores(second, QStringLiteral("two"));
    EXPECT_TRUE(told.message.isEmpty()) << told.message.toStdString();
    EXPECT_EQ(stored(QStringLiteral("/"), QStringLiteral("two a")), "1");
    EXPECT_EQ(stored(QStringLiteral("/"), QStringLiteral("two e")), "1");
}

// The same pooler, whose last client was not one of the program's PCs: it
// left statements prepared under the names the program gives its own, and
// set no mark. The session is the PC's alone: it stores and edits as on a
// session of its own, and leaves no lock.
TEST_F(PoolerTest, StatementsALeftSessionHoldsUnderTheProgramsNamesAreNoLending)
{
    PgPooler pooler(*server, QStringLiteral("session"), 1, QStringLiteral("server_reset_query =\n"));
    if (pooler.missing())
        GTEST_SKIP() << pooler.problem().toStdString();
    ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
    {
        const QString address = pooler.server();
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        const QByteArray conninfo = QStringLiteral("host='%1' port=%2 dbname=%3 user=%4")
                                        .arg(address.left(colon), address.mid(colon + 1), login.database, login.user)
                                        .toUtf8();
        const std::unique_ptr<PGconn, void (*)(PGconn *)> other(PQconnectdb(conninfo.constData()), PQfinish);
        ASSERT_EQ(PQstatus(other.get()), CONNECTION_OK) << PQerrorMessage(other.get());
        for (const char *name : {"kwa_version", "kwa_mark", "kwa_s1", "kwa_s2", "kwa_s3"})
            PQclear(PQexec(other.get(), QByteArray("PREPARE ") .append(name).append(" AS SELECT 1").constData()));
    }
    ServerLogin pooled = login;
    pooled.server = pooler.server();
    std::shared_ptr<Database> db;
    Told told = tryOpen(db, pc(QStringLiteral("after a client"), pooled));
    if (db)
        told = tryStores(db, QStringLiteral("after"));
    EXPECT_TRUE(told.message.isEmpty()) << told.message.toStdString();
    EXPECT_EQ(stored(QStringLiteral("/"), QStringLiteral("after a")), "1");
    EXPECT_EQ(stored(QStringLiteral("/"), QStringLiteral("after t")), "1");
    EXPECT_EQ(stored(QStringLiteral("/"), QStringLiteral("after e")), "1");
    db.reset();
    EXPECT_EQ(rowLocksOnServer(*server, login.database), "0");
}

// A PC whose connection to a session pooler is cut while idle: the pooler
// resets its server session and gives it to another PC, which sets it up for
// the same folder or another and holds a row's lock on it. The first PC's
// next statement makes its connection again and leaves that session to the
// other PC, which keeps its lock and stores its change.
TEST_F(PoolerTest, AConnectionMadeAgainLeavesItsOldSessionToThePcThePoolerGaveItTo)
{
    for (const QString &otherFolder : {QString(), QStringLiteral("/Backup")}) {
        SCOPED_TRACE(otherFolder.toStdString());
        PgPooler pooler(*server, QStringLiteral("session"), 2);
        if (pooler.missing())
            GTEST_SKIP() << pooler.problem().toStdString();
        ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
        TempRoot proxyFolder;
        CommitProxy proxy(proxyFolder.path(), pooler.server().section(QLatin1Char(':'), 0, 0), 6432);
        ASSERT_TRUE(proxy.listening());
        ServerLogin pooled = login;
        pooled.server = pooler.server();
        ServerLogin proxied = login;
        proxied.server = proxyFolder.path();
        const QString sql = QStringLiteral("SELECT string_agg(pid::text, ',') FROM pg_stat_activity WHERE datname = "
                                           "current_database() AND application_name = 'KwaParlan'");

        auto first = Database::open(pc(QStringLiteral("first") + otherFolder.mid(1), proxied));
        Table t(first, QStringLiteral("Items"));
        t.open();
        ASSERT_TRUE(t.first());
        const QString session = server->runSql(sql, login.database);
        ASSERT_FALSE(session.isEmpty());
        ASSERT_FALSE(session.contains(QLatin1Char(',')));

        // The pooler resets the session once the client has gone; the
        // other PC is given it then.
        proxy.cutAll();
        QDeadlineTimer reset(10000);
        while (server->runSql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1 AND state = "
                                             "'idle' AND query = 'DISCARD ALL'")
                       .arg(session),
                   login.database)
                != QLatin1String("1")
            && !reset.hasExpired())
            QThread::msleep(20);
        auto other = Database::open(pc(QStringLiteral("other") + otherFolder.mid(1), pooled) + otherFolder);
        Table u(other, QStringLiteral("Items"));
        u.open();
        ASSERT_TRUE(u.first());
        u.edit();
        u.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("other"));
        ASSERT_EQ(server->runSql(QStringLiteral("SELECT string_agg(DISTINCT pid::text, ',') FROM pg_locks WHERE "
                                                "locktype = 'advisory' AND objsubid = 1 AND mode = 'ExclusiveLock' "
                                                "AND database = (SELECT oid FROM pg_database WHERE datname = "
                                                "current_database())"),
                      login.database),
            session);

        try {
            appendPooled(first, QStringLiteral("first"), false);
        } catch (const EDBEngineError &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
        EXPECT_TRUE(server->runSql(sql, login.database).split(QLatin1Char(',')).contains(session));
        EXPECT_NO_THROW(u.post());
        EXPECT_EQ(stored(QStringLiteral("/") + otherFolder.mid(1), QStringLiteral("other")), "1");
        first.reset();
        other.reset();
    }
}

// A proxy that gives the program two server sessions and copies every
// setting of one to the other: the copy passes every look at the settings,
// but not the server's own process. The PC is refused as through a pooler
// that lends its session, once and with the same words after, stores
// nothing and leaves no row lock behind; another PC edits the same row
// freely.
TEST_F(PoolerTest, AProxyCopyingTheSessionsSettingsIsRefusedAndLeavesNoLock)
{
    TempRoot proxyFolder;
    CopyingProxy proxy(proxyFolder.path(), server->socketFolder());
    ASSERT_TRUE(proxy.listening());
    ServerLogin proxied = login;
    proxied.server = proxyFolder.path();
    std::shared_ptr<Database> db;
    Told told = tryOpen(db, pc(QStringLiteral("proxied"), proxied));
    if (db)
        told = tryStores(db, QStringLiteral("proxied"));
    SCOPED_TRACE(told.message.toStdString());
    EXPECT_TRUE(told.message.contains(QStringLiteral("pool_mode = session")));
    EXPECT_FALSE(told.message.contains(QStringLiteral("does not exist")));
    EXPECT_TRUE(namesEachProcessOnce(told.message));
    EXPECT_EQ(stored(QStringLiteral("/")), "1");
    EXPECT_EQ(rowLocksOnServer(*server, login.database), "0");
    if (db) {
        EXPECT_EQ(tryStores(db, QStringLiteral("again")).message, told.message);
    }
    auto other = Database::open(pc(QStringLiteral("direct"), login));
    Table t(other, QStringLiteral("Items"));
    t.open();
    t.first();
    t.edit();
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("edited"));
    EXPECT_NO_THROW(t.post());
    EXPECT_EQ(stored(QStringLiteral("/"), QStringLiteral("edited")), "1");
}

// A go-between that gives the program's transactions two server sessions in
// turn, and every other request to the first, as a pooler in transaction
// mode may: the transaction on the second is refused, whether its first
// statement is a read or a change, and the mark that tells the other clients
// of that session it is lent goes to that very session (in the request of
// its ROLLBACK), never to the first, which the program set up; the row lock
// the program took on the first is let go there.
TEST_F(PoolerTest, TheLentMarkLandsOnTheSessionTheRefusedTransactionMet)
{
    struct Case
    {
        const char *name;
        std::function<void(const std::shared_ptr<Database> &)> transaction;
    };
    const Case cases[] = {
        {"an append", [](const std::shared_ptr<Database> &db) { appendPooled(db, QStringLiteral("refused"), true); }},
        {"a statement",
            [](const std::shared_ptr<Database> &db) {
                db->startTransaction();
                try {
                    db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Name\") VALUES ('refused')"));
                    db->commit();
                } catch (...) {
                    if (db->inTransaction())
                        db->rollback();
                    throw;
                }
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot proxyFolder;
        CopyingProxy proxy(proxyFolder.path(), server->socketFolder(), false);
        ASSERT_TRUE(proxy.listening());
        ServerLogin proxied = login;
        proxied.server = proxyFolder.path();
        auto db = Database::open(pc(QStringLiteral("lent ") + QString::fromLatin1(c.name), proxied));
        Table t(db, QStringLiteral("Items"));
        t.open();
        t.first();
        t.edit();
        QString message;
        try {
            c.transaction(db);
        } catch (const EDBEngineError &e) {
            message = e.message();
        }
        SCOPED_TRACE(message.toStdString());
        EXPECT_TRUE(message.contains(QStringLiteral("pool_mode = session")));
        const QRegularExpressionMatch met = QRegularExpression(
            QStringLiteral("ran on server process (\\d+), while the session it set up for the data "
                           "folder is server process (\\d+)"))
                                                .match(message);
        ASSERT_TRUE(met.hasMatch());
        int marks = 0;
        int ownUnlocks = 0;
        for (const auto &[pid, text] : proxy.queries()) {
            if (text.contains("'lent:")) {
                ++marks;
                EXPECT_EQ(QString::number(pid), met.captured(1)) << text.toStdString();
            }
            if (text.contains("pg_advisory_unlock_all") && QString::number(pid) == met.captured(2))
                ++ownUnlocks;
        }
        EXPECT_EQ(marks, 1);
        EXPECT_EQ(ownUnlocks, 1);
        EXPECT_EQ(stored(QStringLiteral("/")), "1");
    }
}

// A go-between that gives the program whichever of its two server sessions
// the test names, as a pooler in transaction mode may, and keeps them when
// the client goes: a row's lock taken on the session the program set up,
// then its letting-go (or a change) given the other session. The refusal
// lands there, and ends the session set up, idle and holding the program's
// locks: no lock is left on the server.
TEST_F(PoolerTest, TheRefusalEndsTheIdleSessionItSetUpWhereItsLocksStayed)
{
    struct Case
    {
        const char *name;
        std::function<void(Table &)> step;
    };
    const Case cases[] = {
        {"a letting-go", [](Table &t) { t.cancel(); }},
        {"a change",
            [](Table &t) {
                t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("refused"));
                t.post();
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot proxyFolder;
        CopyingProxy proxy(proxyFolder.path(), server->socketFolder(), false);
        ASSERT_TRUE(proxy.listening());
        proxy.steer(0);
        ServerLogin proxied = login;
        proxied.server = proxyFolder.path();
        auto db = Database::open(pc(QStringLiteral("steered ") + QString::fromLatin1(c.name), proxied));
        {
            Table t(db, QStringLiteral("Items"));
            t.open();
            ASSERT_TRUE(t.first());
            t.edit();
            ASSERT_EQ(server->runSql(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND "
                                                    "mode = 'ExclusiveLock'"),
                          login.database),
                "1");
            proxy.steer(1);
            QString message;
            try {
                c.step(t);
                appendPooled(db, QStringLiteral("refused"), false);
            } catch (const EDBEngineError &e) {
                message = e.message();
            }
            EXPECT_TRUE(message.contains(QStringLiteral("pool_mode = session"))) << message.toStdString();
        }
        db.reset();
        // The server ends a process it was asked to end on its own time:
        // waited for, far beyond it.
        QDeadlineTimer ended(20000);
        while (advisoryLocksOnServer(*server, login.database) != QLatin1String("0") && !ended.hasExpired())
            QThread::msleep(20);
        EXPECT_EQ(advisoryLocksOnServer(*server, login.database), "0");
        EXPECT_EQ(stored(QStringLiteral("/")), "1");
    }
}

// One PC alone on a transaction pool of one: its day's backup is given the
// session its folder holds and is refused; the folder's next store is
// refused too, told that the program's own backup connection found the
// session lent, not another client.
TEST_F(PoolerTest, ASessionThePcsOwnConnectionFoundLentIsToldAsItsOwn)
{
    PgPooler pooler(*server, QStringLiteral("transaction"), 1);
    if (pooler.missing())
        GTEST_SKIP() << pooler.problem().toStdString();
    ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
    ServerLogin pooled = login;
    pooled.server = pooler.server();
    const QString folder = pc(QStringLiteral("one pc"), pooled);
    std::shared_ptr<Database> data;
    ASSERT_TRUE(tryOpen(data, folder).message.isEmpty());
    std::shared_ptr<Database> backup;
    const Told backupTold = tryOpen(backup, folder + QStringLiteral("/Backup"));
    ASSERT_TRUE(backupTold.message.contains(QStringLiteral("pool_mode = session")))
        << backupTold.message.toStdString();
    const Told told = tryStores(data, QStringLiteral("after"));
    SCOPED_TRACE(told.message.toStdString());
    EXPECT_TRUE(told.message.contains(QStringLiteral("pool_mode = session")));
    EXPECT_TRUE(told.message.contains(QStringLiteral("this program's own connection for the data folder /Backup")));
    EXPECT_FALSE(told.message.contains(QStringLiteral("another client")));
    EXPECT_EQ(stored(QStringLiteral("/")), "1") << names(QStringLiteral("/")).toStdString();
    EXPECT_EQ(rowLocksOnServer(*server, login.database), "0");
}

// Another client of a transaction pool of one prepares, on the session the
// PC set up, statements under the names the PC's next ones take: the PC's
// store is refused as on a lent session, nothing of it is stored, and the
// session it met is marked as every refusal marks it, so that the next
// client of this program there is told.
TEST_F(PoolerTest, AStatementAnotherClientPreparedOnTheSessionMarksItLent)
{
    PgPooler pooler(*server, QStringLiteral("transaction"), 1);
    if (pooler.missing())
        GTEST_SKIP() << pooler.problem().toStdString();
    ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
    const std::shared_ptr<Database> db = openPooled(pooler, QStringLiteral("pc"), 5000);
    ASSERT_TRUE(db);
    Table t(db, QStringLiteral("Items"));
    t.open();
    const QString address = pooler.server();
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    const QByteArray conninfo = QStringLiteral("host='%1' port=%2 dbname=%3 user=%4")
                                    .arg(address.left(colon), address.mid(colon + 1), login.database, login.user)
                                    .toUtf8();
    const std::unique_ptr<PGconn, void (*)(PGconn *)> other(PQconnectdb(conninfo.constData()), PQfinish);
    ASSERT_EQ(PQstatus(other.get()), CONNECTION_OK) << PQerrorMessage(other.get());
    const auto ask = [&](const QByteArray &sql) {
        PGresult *r = PQexec(other.get(), sql.constData());
        const QByteArray value = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
            ? QByteArray(PQgetvalue(r, 0, 0))
            : QByteArray("(") + PQresultErrorMessage(r) + ")";
        PQclear(r);
        return value;
    };
    const int last = ask("SELECT coalesce(max(substring(name from 6)::int), 0) FROM pg_prepared_statements WHERE "
                         "name ~ '^kwa_s[0-9]+$'")
                         .toInt();
    for (int n = last + 1; n <= last + 50; ++n)
        PQclear(PQexec(other.get(), QByteArray("PREPARE kwa_s" + QByteArray::number(n) + " AS SELECT 1").constData()));
    try {
        t.append();
        t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("lent"));
        t.post();
        ADD_FAILURE() << "stored";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("a prepared statement of another client's")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("pool_mode = session"))) << e.message().toStdString();
    }
    EXPECT_TRUE(ask("SELECT current_setting('kwa.session', true)").startsWith("lent:"));
    EXPECT_EQ(stored(QStringLiteral("/"), QStringLiteral("lent")), "0");
    EXPECT_EQ(advisoryLocksOnServer(*server, login.database), "0");
}

// A transaction pooler that gives a PC's two connections a server session
// each while they set up (the data folder's held in a transaction while the
// day's backup sets up), then the backup's transaction the other: the
// backup is refused with nothing stored, and neither session keeps a lock
// of its set-up.
TEST_F(PoolerTest, AConnectionRefusedOnATransactionPoolLeavesNoLockOfItsSetUp)
{
    PgPooler pooler(*server, QStringLiteral("transaction"), 2);
    if (pooler.missing())
        GTEST_SKIP() << pooler.problem().toStdString();
    ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
    ServerLogin pooled = login;
    pooled.server = pooler.server();
    const QString folder = pc(QStringLiteral("two sessions"), pooled);
    std::shared_ptr<Database> data;
    ASSERT_TRUE(tryOpen(data, folder).message.isEmpty());
    std::shared_ptr<Database> backup;
    {
        data->startTransaction();
        Table t(data, QStringLiteral("Items"));
        t.open();
        ASSERT_TRUE(t.first());
        ASSERT_TRUE(tryOpen(backup, folder + QStringLiteral("/Backup")).message.isEmpty());
        data->commit();
    }
    const Told told = tryStores(backup, QStringLiteral("after"));
    EXPECT_TRUE(told.message.contains(QStringLiteral("pool_mode = session"))) << told.message.toStdString();
    EXPECT_EQ(stored(QStringLiteral("/Backup")), "1") << names(QStringLiteral("/Backup")).toStdString();
    EXPECT_EQ(advisoryLocksOnServer(*server, login.database), "0");
}

// A connection's mark stays among the program's own only while the
// connection is open, or after it when it left a session marked lent with
// it, where a connection of the program may find it: opening and closing
// folders again and again keeps no more of them.
TEST_F(PoolerTest, AClosedConnectionsMarkIsKeptOnlyWhereItMarkedASessionLent)
{
    const std::size_t before = kwa::db::backend::pg::ownMarkCount();
    for (int i = 0; i < 4; ++i) {
        auto data = Database::open(pc(QStringLiteral("direct"), login));
        auto backup = Database::open(pc(QStringLiteral("direct"), login) + QStringLiteral("/Backup"));
    }
    EXPECT_EQ(kwa::db::backend::pg::ownMarkCount(), before);

    PgPooler pooler(*server, QStringLiteral("transaction"), 1);
    if (pooler.missing())
        GTEST_SKIP() << pooler.problem().toStdString();
    ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
    ServerLogin pooled = login;
    pooled.server = pooler.server();
    const QString folder = pc(QStringLiteral("one pc"), pooled);
    {
        std::shared_ptr<Database> data;
        ASSERT_TRUE(tryOpen(data, folder).message.isEmpty());
        // The day's backup meets the session of the data folder's
        // connection: refused, the session marked lent with its mark.
        std::shared_ptr<Database> backup;
        ASSERT_TRUE(tryOpen(backup, folder + QStringLiteral("/Backup")).message.contains(
            QStringLiteral("pool_mode = session")));
    }
    EXPECT_EQ(kwa::db::backend::pg::ownMarkCount(), before + 1);
}

// The pooler stopped while a store waits for its answer: the second
// connection, made to ask the server whether it is at work on it, reaches
// nothing either, and the PC is told that, not that the server was found
// idle.
TEST_F(PoolerTest, ASilenceWhoseCheckReachesNoServerIsToldSo)
{
    PgPooler pooler(*server, QStringLiteral("session"), 3);
    if (pooler.missing())
        GTEST_SKIP() << pooler.problem().toStdString();
    ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
    const std::shared_ptr<Database> db = openPooled(pooler, QStringLiteral("stopped"), 2000);
    ASSERT_TRUE(db);
    const pid_t pid = pid_t(pooler.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const Told told = tryStores(db, QStringLiteral("stopped"));
    ::kill(pid, SIGCONT);
    SCOPED_TRACE(told.message.toStdString());
    EXPECT_TRUE(told.message.contains(QStringLiteral("could not reach it")));
    EXPECT_FALSE(told.message.contains(QStringLiteral("was not at work on it")));
}

// The session's search path set to another folder's schema between two
// transactions, as another client's set-up does on a session a pooler lent
// it: the next append, and the next transaction, are refused with the cause,
// and nothing lands in either schema.
TEST_F(PoolerTest, AChangeOnASessionAnotherClientRepointedLandsNowhere)
{
    auto db = Database::open(pc(QStringLiteral("direct"), login));
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "transaction" : "single append");
        db->execute(QStringLiteral("SET search_path TO \"/Backup\""));
        QString message;
        try {
            appendPooled(db, QStringLiteral("moved"), inTransaction);
        } catch (const EDBEngineError &e) {
            message = e.message();
        }
        EXPECT_TRUE(message.contains(QStringLiteral("pool_mode = session"))) << message.toStdString();
        EXPECT_EQ(stored(QStringLiteral("/")), "1");
        EXPECT_EQ(stored(QStringLiteral("/Backup")), "1");
    }
}

// A statement of a PC's through a session pool of one waits for a lock
// another client holds on the server: the check of the silence, made over a
// second connection through the same pooler, is given no session either.
// The PC is told so within the check's own bound (never after the pooler's
// wait), with what to check, and nothing is stored.
TEST_F(PoolerTest, ASilenceWhoseCheckThePoolerHoldsBackIsToldWithinItsBound)
{
    PgPooler pooler(*server, QStringLiteral("session"), 1);
    if (pooler.missing())
        GTEST_SKIP() << pooler.problem().toStdString();
    ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
    const std::shared_ptr<Database> db = openPooled(pooler, QStringLiteral("pooled"), 2000);
    ASSERT_TRUE(db);
    auto holder = Database::open(pc(QStringLiteral("direct"), login));
    holder->startTransaction();
    holder->execute(QStringLiteral("LOCK TABLE \"/\".\"Items\" IN ACCESS EXCLUSIVE MODE"));
    const Told told = tryStores(db, QStringLiteral("pooled"));
    holder->rollback();
    SCOPED_TRACE(told.message.toStdString());
    EXPECT_TRUE(told.message.contains(QStringLiteral("SHOPDATA")));
    EXPECT_TRUE(told.message.contains(QStringLiteral("got no answer within 2 seconds either")));
    EXPECT_TRUE(told.message.contains(QStringLiteral("default_pool_size")));
    // The pooler's own wait is 120 seconds.
    EXPECT_LT(told.ms, 60000);
    EXPECT_EQ(stored(QStringLiteral("/")), "1") << names(QStringLiteral("/")).toStdString();
}

// A pool of one whose session another client holds (in session mode for as
// long as it is connected, in transaction mode for its transaction): a PC
// that opens a folder through it is told within the bound of its first
// statement what it saw and what to check on the pooler, its mode among
// them, without taking the pooler for one of either mode.
TEST_F(PoolerTest, APoolThatGivesNoSessionIsToldWithWhatToCheckWhateverItsMode)
{
    for (const char *mode : {"session", "transaction"}) {
        SCOPED_TRACE(mode);
        PgPooler pooler(*server, QString::fromLatin1(mode), 1);
        if (pooler.missing())
            GTEST_SKIP() << pooler.problem().toStdString();
        ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
        ServerLogin pooled = login;
        pooled.server = pooler.server();
        auto holder = Database::open(pc(QStringLiteral("holder %1").arg(QString::fromLatin1(mode)), pooled)
           );
        holder->startTransaction();
        holder->execute(QStringLiteral("SELECT 1"));
        std::shared_ptr<Database> db;
        const Told told
            = tryOpen(db, pc(QStringLiteral("pc %1").arg(QString::fromLatin1(mode)), pooled) + QStringLiteral("/Backup"));
        holder->rollback();
        const QString &message = told.message;
        SCOPED_TRACE(message.toStdString());
        EXPECT_FALSE(db);
        EXPECT_TRUE(message.contains(QStringLiteral("got no session")));
        EXPECT_TRUE(message.contains(QStringLiteral("Check the pooler")));
        EXPECT_TRUE(message.contains(QStringLiteral("session mode; in transaction or statement mode")));
        EXPECT_TRUE(message.contains(QStringLiteral("default_pool_size")));
        EXPECT_LT(told.ms, 20000);
    }
}
