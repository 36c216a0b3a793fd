#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "tests/platform/db/copying_proxy.h"
#include "tests/platform/db/pg_pooler.h"
#include "tests/platform/db/table_defs.h"
#include "tests/support/pg_server.h"
#include "tests/support/temp_root.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <functional>
#include <memory>
#include <vector>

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
        // The folder's schema and the day's backup schema, each with a row,
        // made on the server directly.
        auto data = Database::open(pc(QStringLiteral("direct"), login) + QStringLiteral("/data"));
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

    TempRoot root;
    PgServer *server = nullptr;
    ServerLogin login;
    QStringList mapped;
};

void appendPooled(const std::shared_ptr<Database> &db, const QString &name, bool inTransaction)
{
    Table t(db, QStringLiteral("Items"));
    t.open();
    if (inTransaction)
        db->startTransaction();
    try {
        t.append();
        t.fieldByName(QStringLiteral("Name")).setAsString(name);
        t.post();
        if (inTransaction)
            db->commit();
    } catch (...) {
        if (inTransaction && db->inTransaction())
            db->rollback();
        throw;
    }
}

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

} // namespace

// A pooler in transaction or statement mode gives the program's session to
// other clients between its transactions: of two or three PCs that open
// their folders through it, each is refused with the cause and what to set,
// at once (never after the pooler's own wait), and nothing lands in any
// schema, nor is a row lock left on the server.
TEST_F(PoolerTest, ATransactionOrStatementPoolerRefusesEachPcAtOnceAndKeepsNothing)
{
    struct Case
    {
        const char *mode;
        int poolSize;
        int pcs;
    };
    for (const Case c : {Case {"transaction", 1, 2}, Case {"transaction", 1, 3}, Case {"transaction", 2, 2},
             Case {"transaction", 2, 3}, Case {"statement", 2, 2}, Case {"statement", 1, 3}}) {
        const QString tag
            = QStringLiteral("%1 pool of %2, %3 PCs").arg(QString::fromLatin1(c.mode)).arg(c.poolSize).arg(c.pcs);
        SCOPED_TRACE(tag.toStdString());
        PgPooler pooler(*server, QString::fromLatin1(c.mode), c.poolSize);
        if (pooler.missing())
            GTEST_SKIP() << pooler.problem().toStdString();
        ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
        ServerLogin pooled = login;
        pooled.server = pooler.server();
        // Every PC opens its folder first, as PCs started together do, then
        // stores.
        std::vector<std::shared_ptr<Database>> dbs(size_t(c.pcs));
        std::vector<Told> told(size_t(c.pcs));
        for (size_t i = 0; i < dbs.size(); ++i)
            told[i] = tryOpen(dbs[i], pc(QStringLiteral("%1 pc%2").arg(tag).arg(i), pooled) + QStringLiteral("/data"));
        for (size_t i = 0; i < dbs.size(); ++i) {
            if (dbs[i])
                told[i] = tryStores(dbs[i], QStringLiteral("pc%1").arg(i));
        }
        for (size_t i = 0; i < dbs.size(); ++i) {
            const QString &message = told[i].message;
            SCOPED_TRACE("PC " + std::to_string(i) + ": " + message.toStdString());
            EXPECT_TRUE(message.contains(QStringLiteral("pool_mode = session")));
            EXPECT_TRUE(message.contains(QStringLiteral("SHOPDATA")));
            EXPECT_FALSE(message.contains(QStringLiteral("corrupted")));
            EXPECT_TRUE(namesEachProcessOnce(message));
            EXPECT_LT(told[i].ms, 20000);
        }
        EXPECT_EQ(stored(QStringLiteral("/data")), "1");
        EXPECT_EQ(stored(QStringLiteral("/data"), QStringLiteral("before")), "1");
        EXPECT_EQ(stored(QStringLiteral("/Backup")), "1");
        EXPECT_EQ(rowLocksOnServer(*server, login.database), "0");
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
            for (const char *name : {"/data", "/Backup"}) {
                SCOPED_TRACE(std::string("PC ") + std::to_string(i) + name);
                const bool first = name == QLatin1String("/data");
                std::shared_ptr<Database> db;
                const Told told = tryOpen(db, folder + QString::fromLatin1(name));
                if (taken < poolSize) {
                    EXPECT_TRUE(told.message.isEmpty()) << told.message.toStdString();
                } else {
                    const QString &message = told.message;
                    SCOPED_TRACE(message.toStdString());
                    EXPECT_TRUE(message.contains(QStringLiteral("the pool holds %1 server session(s)").arg(poolSize)));
                    EXPECT_TRUE(message.contains(
                        QStringLiteral("data folder it has open on the server: %1 now").arg(taken + 1)));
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
        EXPECT_EQ(stored(QStringLiteral("/data")), QString::number(1 + 2 * storing));
        for (int i = 0; i < storing; ++i) {
            const QString name = QStringLiteral("s%1 pc%2").arg(poolSize).arg(i);
            EXPECT_EQ(stored(QStringLiteral("/data"), name + QStringLiteral(" a")), "1");
            EXPECT_EQ(stored(QStringLiteral("/data"), name + QStringLiteral(" t")), "1");
        }
        // The first row, edited by each PC that stored, in turn.
        EXPECT_EQ(stored(QStringLiteral("/data"),
                      QStringLiteral("s%1 pc%2 e").arg(poolSize).arg(storing - 1)),
            "1");
        held.clear();
        server->runSql(QStringLiteral("DELETE FROM \"/data\".\"Items\" WHERE \"Id\" <> (SELECT min(\"Id\") FROM "
                                      "\"/data\".\"Items\"); UPDATE \"/data\".\"Items\" SET \"Name\" = 'before'"),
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
        auto first = Database::open(pc(QStringLiteral("pc1"), pooled) + QStringLiteral("/data"));
        const Told told = tryStores(first, QStringLiteral("one"));
        EXPECT_TRUE(told.message.isEmpty()) << told.message.toStdString();
        Table t(first, QStringLiteral("Items"));
        t.open();
        t.first();
        t.edit();
        // The PC goes while it holds the row's lock.
        Database::unmapServerRoot(mapped.takeLast());
    }
    auto second = Database::open(pc(QStringLiteral("pc2"), pooled) + QStringLiteral("/data"));
    const Told told = tryStores(second, QStringLiteral("two"));
    EXPECT_TRUE(told.message.isEmpty()) << told.message.toStdString();
    EXPECT_EQ(stored(QStringLiteral("/data"), QStringLiteral("two a")), "1");
    EXPECT_EQ(stored(QStringLiteral("/data"), QStringLiteral("two e")), "1");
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
    Told told = tryOpen(db, pc(QStringLiteral("proxied"), proxied) + QStringLiteral("/data"));
    if (db)
        told = tryStores(db, QStringLiteral("proxied"));
    SCOPED_TRACE(told.message.toStdString());
    EXPECT_TRUE(told.message.contains(QStringLiteral("pool_mode = session")));
    EXPECT_FALSE(told.message.contains(QStringLiteral("does not exist")));
    EXPECT_TRUE(namesEachProcessOnce(told.message));
    EXPECT_EQ(stored(QStringLiteral("/data")), "1");
    EXPECT_EQ(rowLocksOnServer(*server, login.database), "0");
    if (db) {
        EXPECT_EQ(tryStores(db, QStringLiteral("again")).message, told.message);
    }
    auto other = Database::open(pc(QStringLiteral("direct"), login) + QStringLiteral("/data"));
    Table t(other, QStringLiteral("Items"));
    t.open();
    t.first();
    t.edit();
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("edited"));
    EXPECT_NO_THROW(t.post());
    EXPECT_EQ(stored(QStringLiteral("/data"), QStringLiteral("edited")), "1");
}

// The session's search path set to another folder's schema between two
// transactions, as another client's set-up does on a session a pooler lent
// it: the next append, and the next transaction, are refused with the cause,
// and nothing lands in either schema.
TEST_F(PoolerTest, AChangeOnASessionAnotherClientRepointedLandsNowhere)
{
    auto db = Database::open(pc(QStringLiteral("direct"), login) + QStringLiteral("/data"));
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
        EXPECT_EQ(stored(QStringLiteral("/data")), "1");
        EXPECT_EQ(stored(QStringLiteral("/Backup")), "1");
    }
}
