#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "tests/platform/db/engines.h"
#include "tests/platform/db/table_defs.h"
#include "tests/support/temp_root.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kwa::db;

// The data folders of a server alias: the login, the schemas, the locks
// between PCs and a connection lost in the middle of a store.
namespace {

TableDef items()
{
    TableDef def;
    def.name = QStringLiteral("Items");
    def.fields = {fd("Id", FieldKind::AutoInc), fd("Name", FieldKind::Alpha, 20), fd("Picture", FieldKind::Blob)};
    def.indexes = {ix(QString(), {"Id"}, ixPrimary)};
    return def;
}

int rows(const std::shared_ptr<Database> &db, const QString &table)
{
    Query q(db, QStringLiteral("SELECT count(*) FROM %1").arg(Query::quoteIdentifier(table)));
    q.open();
    return q.field(0).asInteger();
}

class ServerTest : public ::testing::Test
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
    }
    void TearDown() override
    {
        for (const QString &r : mapped)
            Database::unmapServerRoot(r);
    }
    // A PC's root folder, its data folders on the server.
    QString pc(const QString &name, const ServerLogin &as)
    {
        const QString folder = root.makeDir(name);
        Database::mapServerRoot(folder, as);
        mapped.append(folder);
        return folder;
    }

    TempRoot root;
    PgServer *server = nullptr;
    ServerLogin login;
    QStringList mapped;
};

} // namespace

TEST_F(ServerTest, ADownOrRefusingServerIsAClearErrorNamingAliasAndServer)
{
    struct Case
    {
        const char *what;
        QString server;
        QString database;
        QString user;
    };
    const Case cases[] = {
        {"no server there", root.makeDir("nosocket"), login.database, login.user},
        {"unknown user", login.server, login.database, QStringLiteral("nobody_here")},
        {"unknown database", login.server, QStringLiteral("no_such_db"), login.user},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServerLogin bad = login;
        bad.server = c.server;
        bad.database = c.database;
        bad.user = c.user;
        const QString folder = pc(QString::fromLatin1(c.what).replace(' ', '_'), bad);
        try {
            Database::open(folder + QStringLiteral("/data"));
            FAIL() << "opened";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrIo);
            EXPECT_TRUE(e.message().contains(QStringLiteral("SHOPDATA"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.server)) << e.message().toStdString();
        }
    }
    // Nothing was made on the server by the refused opens.
    EXPECT_EQ(server->runSql(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname LIKE '/%'"),
                  login.database),
        "0");
}

TEST_F(ServerTest, EachDataFolderIsASchemaThatTwoPcsShare)
{
    const QString first = pc(QStringLiteral("pc1"), login);
    const QString second = pc(QStringLiteral("pc2"), login);
    auto data1 = Database::open(first + QStringLiteral("/Program Data"));
    auto other1 = Database::open(first + QStringLiteral("/Other"));
    auto data2 = Database::open(second + QStringLiteral("/Program Data"));
    EXPECT_EQ(data1->engineName(), "PostgreSQL");
    EXPECT_NE(data1.get(), data2.get());

    data1->createTable(items());
    EXPECT_TRUE(data2->tableExists(QStringLiteral("items.db")));
    EXPECT_FALSE(other1->tableExists(QStringLiteral("Items")));
    Table on1(data1, QStringLiteral("Items"));
    on1.open();
    on1.append();
    on1.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Bread"));
    on1.fieldByName(QStringLiteral("Picture")).setValue(QByteArray("\x00\x01\xff\x5c", 4));
    on1.post();

    Table on2(data2, QStringLiteral("Items"));
    on2.open();
    ASSERT_TRUE(on2.findKey({1}));
    EXPECT_EQ(on2.fieldByName(QStringLiteral("Name")).asString(), "Bread");
    EXPECT_EQ(on2.fieldByName(QStringLiteral("Picture")).value().toByteArray(), QByteArray("\x00\x01\xff\x5c", 4));
    // Auto-increment counts on across the PCs.
    on2.append();
    on2.post();
    EXPECT_EQ(on2.fieldByName(QStringLiteral("Id")).asInteger(), 2);

    // The row lock of one PC holds the other off (the two answers of
    // lockRow), and goes with the cursor.
    ASSERT_TRUE(on1.findKey({2}));
    EXPECT_TRUE(on2.lockRow());
    EXPECT_FALSE(on1.lockRow());
    EXPECT_THROW(on1.edit(), EDBEngineError);
    on2.unlockRow();
    EXPECT_TRUE(on1.lockRow());
    EXPECT_FALSE(on2.lockRow());
    on1.close();
    EXPECT_TRUE(on2.lockRow());
    // An exclusive open on one PC keeps the other out.
    on2.close();
    Table exclusive(data2, QStringLiteral("Items"));
    exclusive.open(true);
    EXPECT_THROW(on1.open(), EDBEngineError);
    exclusive.close();
    EXPECT_NO_THROW(on1.open());
}

TEST_F(ServerTest, AServerAliasOfTheEngineConfigurationPutsItsFoldersOnTheServer)
{
    kwa::dbconfig::EngineConfig config = kwa::dbconfig::EngineConfig::load();
    config.addAlias(QStringLiteral("SHOPDATA"), kwa::dbconfig::ServerType,
        QList<kwa::dbconfig::AliasParam> {{QStringLiteral("PATH"), QStringLiteral("C:\\Shop")},
            {QStringLiteral("SERVER NAME"), login.server}, {QStringLiteral("DATABASE NAME"), login.database},
            {QStringLiteral("USER NAME"), login.user}});
    config.addAlias(QStringLiteral("LOCAL"), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Local"));
    config.save();

    auto shop = Database::open(kwa::paths::toNative(QStringLiteral("C:\\Shop\\Program Data")));
    EXPECT_EQ(shop->engineName(), "PostgreSQL");
    shop->createTable(items());
    auto local = Database::open(kwa::paths::toNative(QStringLiteral("C:\\Local")));
    EXPECT_EQ(local->engineName(), "SQLite");
    EXPECT_EQ(server->runSql(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = '/Program Data' "
                                            "AND tablename = 'Items'"),
                  login.database),
        "1");
}

TEST_F(ServerTest, AConnectionLostInTheMiddleOfAStoreStoresNothingOfIt)
{
    auto db = Database::open(pc(QStringLiteral("pc"), login) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    t.open();
    t.append();
    t.post();

    {
        Transaction store(*db);
        for (int i = 0; i < 3; ++i) {
            t.append();
            t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("poll row"));
            t.post();
        }
        ASSERT_TRUE(server->restart());
        // The rest of the store fails, and so does its commit.
        EXPECT_THROW(
            {
                t.append();
                t.post();
                store.commit();
            },
            EDBEngineError);
    }
    EXPECT_FALSE(db->inTransaction());
    // The next work finds the server again; nothing of the store is there.
    EXPECT_EQ(rows(db, QStringLiteral("Items")), 1);
    t.close();
    t.open();
    t.append();
    t.post();
    EXPECT_EQ(rows(db, QStringLiteral("Items")), 2);
}
