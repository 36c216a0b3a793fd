#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "tests/platform/db/pg_pooler.h"
#include "tests/platform/db/table_defs.h"
#include "tests/support/pg_server.h"
#include "tests/support/temp_root.h"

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

} // namespace

// A pooler in transaction or statement mode gives the program's session to
// other clients between its transactions: two PCs opening their folders are
// each refused at the first statement, with the cause and what to set, and
// nothing lands in any schema (a pool of one server connection included:
// nothing waits on another PC).
TEST_F(PoolerTest, ATransactionOrStatementPoolerIsRefusedAtOnceWithWhatToSet)
{
    struct Case
    {
        const char *mode;
        int poolSize;
    };
    for (const Case c : {Case {"transaction", 2}, Case {"transaction", 1}, Case {"statement", 2}}) {
        SCOPED_TRACE(std::string(c.mode) + " pool of " + std::to_string(c.poolSize));
        PgPooler pooler(*server, QString::fromLatin1(c.mode), c.poolSize);
        if (pooler.missing())
            GTEST_SKIP() << pooler.problem().toStdString();
        ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
        ServerLogin pooled = login;
        pooled.server = pooler.server();
        const QString tag = QString::fromLatin1(c.mode) + QString::number(c.poolSize);
        for (const char *name : {"pc1", "pc2"}) {
            const QString folder = pc(tag + QString::fromLatin1(name), pooled);
            QString message;
            try {
                auto db = Database::open(folder + QStringLiteral("/data"));
                // Opened: each store must then be refused or stored once in
                // the folder's own schema.
                for (int i = 0; i < 4; ++i) {
                    try {
                        appendPooled(db, tag + QString::fromLatin1(name) + QString::number(i), i % 2 == 1);
                    } catch (const EDBEngineError &e) {
                        message = e.message();
                    }
                }
            } catch (const EDBEngineError &e) {
                message = e.message();
            }
            EXPECT_TRUE(message.contains(QStringLiteral("pool_mode = session"))) << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("SHOPDATA"))) << message.toStdString();
        }
        EXPECT_EQ(stored(QStringLiteral("/data")), "1");
        EXPECT_EQ(stored(QStringLiteral("/Backup")), "1");
    }
}

// In session mode every append and transaction of two PCs is stored once in
// the folder's schema.
TEST_F(PoolerTest, ASessionPoolerStoresEachChangeOnceInTheFoldersSchema)
{
    PgPooler pooler(*server, QStringLiteral("session"), 4);
    if (pooler.missing())
        GTEST_SKIP() << pooler.problem().toStdString();
    ASSERT_TRUE(pooler.running()) << pooler.problem().toStdString();
    ServerLogin pooled = login;
    pooled.server = pooler.server();
    auto first = Database::open(pc(QStringLiteral("pc1"), pooled) + QStringLiteral("/data"));
    auto second = Database::open(pc(QStringLiteral("pc2"), pooled) + QStringLiteral("/data"));
    for (int i = 0; i < 3; ++i) {
        appendPooled(first, QStringLiteral("one %1").arg(i), i == 1);
        appendPooled(second, QStringLiteral("two %1").arg(i), i == 2);
    }
    EXPECT_EQ(stored(QStringLiteral("/data")), "7");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stored(QStringLiteral("/data"), QStringLiteral("one %1").arg(i)), "1");
        EXPECT_EQ(stored(QStringLiteral("/data"), QStringLiteral("two %1").arg(i)), "1");
    }
    EXPECT_EQ(stored(QStringLiteral("/Backup")), "1");

    // A pool of one server connection, taken by the PC's own session: the
    // look for a lending pooler gets no session, and the folder opens and
    // stores all the same.
    PgPooler single(*server, QStringLiteral("session"), 1);
    ASSERT_TRUE(single.running()) << single.problem().toStdString();
    ServerLogin alone = login;
    alone.server = single.server();
    auto third = Database::open(pc(QStringLiteral("pc3"), alone) + QStringLiteral("/data"));
    appendPooled(third, QStringLiteral("three"), true);
    EXPECT_EQ(stored(QStringLiteral("/data"), QStringLiteral("three")), "1");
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
