#include "platform/db/bulk_insert.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "tests/platform/db/engines.h"
#include "tests/platform/db/table_defs.h"
#include "tests/support/commit_proxy.h"
#include "tests/support/helper_process.h"
#include "kwa_test_paths.h"
#include "tests/support/temp_root.h"

#include "kwa_test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <libpq-fe.h>

#include <gtest/gtest.h>

using namespace kwa::db;

// The data folders of a server alias: the login, the schemas, the locks
// between PCs and a connection lost in the middle of a store.
namespace {

// A case of a lost message: what it is, and where the proxy cuts the line.
struct CutCase
{
    const char *what;
    CommitProxy::Cut cut;
};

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

// Opens the cursor on its table and posts two rows.
void openWithTwoRows(Table &t)
{
    t.open();
    for (int i = 0; i < 2; ++i) {
        t.append();
        t.post();
    }
}

// A network between the program and the server on a TCP port of this PC:
// it forwards both ways to the server's socket until it falls silent; then
// it neither forwards, nor answers, nor closes anything (new connections
// wait unaccepted), as a cable pulled somewhere on the way. Back again, it
// drops the connections it held (their packets are long gone) and forwards
// new ones. Silent for longer than `giveUp`, it closes everything.
class SilentNetwork
{
public:
    SilentNetwork(const QString &socketFile, int giveUpMs)
        : m_target(socketFile.toLocal8Bit())
        , m_giveUpMs(giveUpMs)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &size) != 0
            || ::pipe(m_wake) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~SilentNetwork()
    {
        m_stop = true;
        wake();
        if (m_thread.joinable())
            m_thread.join();
        for (const auto &[from, to] : m_peers)
            ::close(from);
        for (int fd : {m_listen, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
    }
    // "127.0.0.1:port"; empty when the network could not be set up.
    QString server() const { return m_port ? QStringLiteral("127.0.0.1:%1").arg(m_port) : QString(); }
    void fallSilent()
    {
        m_silent = true;
        wake();
    }
    void comeBack()
    {
        m_silent = false;
        wake();
    }
    // Nothing listens on the port any more: a new connection is refused at
    // once.
    void refuseNew()
    {
        m_refuse = true;
        wake();
    }

private:
    void wake()
    {
        const char byte = 1;
        if (m_wake[1] >= 0)
            [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    }
    void drop(int fd)
    {
        const auto peer = m_peers.find(fd);
        if (peer == m_peers.end())
            return;
        const int other = peer->second;
        m_peers.erase(fd);
        m_peers.erase(other);
        ::close(fd);
        ::close(other);
    }
    void dropAll()
    {
        while (!m_peers.empty())
            drop(m_peers.begin()->first);
    }
    void run()
    {
        bool wasSilent = false;
        QElapsedTimer silence;
        while (!m_stop) {
            if (m_refuse && m_listen >= 0) {
                ::close(m_listen);
                m_listen = -1;
            }
            const bool silent = m_silent;
            if (wasSilent && !silent)
                dropAll();
            if (silent && !wasSilent)
                silence.start();
            wasSilent = silent;
            std::vector<pollfd> fds {{m_wake[0], POLLIN, 0}};
            if (!silent) {
                if (m_listen >= 0)
                    fds.push_back({m_listen, POLLIN, 0});
                for (const auto &[from, to] : m_peers)
                    fds.push_back({from, POLLIN, 0});
            } else if (silence.elapsed() > m_giveUpMs) {
                dropAll();
            }
            if (::poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            if (fds[0].revents) {
                char bytes[64];
                [[maybe_unused]] const auto read = ::read(m_wake[0], bytes, sizeof bytes);
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                if (fds[i].fd == m_listen) {
                    accept();
                    continue;
                }
                const auto peer = m_peers.find(fds[i].fd);
                if (peer == m_peers.end())
                    continue;
                char bytes[16384];
                const ssize_t got = ::read(fds[i].fd, bytes, sizeof bytes);
                if (got <= 0 || ::send(peer->second, bytes, size_t(got), MSG_NOSIGNAL) != got)
                    drop(fds[i].fd);
            }
        }
    }
    void accept()
    {
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_target.constData(), sizeof address.sun_path - 1);
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            return;
        }
        m_peers[client] = server;
        m_peers[server] = client;
    }

    QByteArray m_target;
    int m_giveUpMs;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::map<int, int> m_peers; // each end to the other
    std::atomic<bool> m_silent {false};
    std::atomic<bool> m_refuse {false};
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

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
    // The login of a PC that reaches the server through a proxy listening in
    // the root's folder `proxy`, waiting answerWaitMs for each answer.
    ServerLogin throughProxy(int answerWaitMs, const QString &proxy = QStringLiteral("proxy")) const
    {
        ServerLogin through = login;
        through.server = root.path() + QLatin1Char('/') + proxy;
        through.answerWaitMs = answerWaitMs;
        return through;
    }
    // A PC's root folder, its data folders on the server.
    QString pc(const QString &name, const ServerLogin &as)
    {
        const QString folder = root.makeDir(name);
        Database::mapServerRoot(folder, as);
        mapped.append(folder);
        return folder;
    }
    // The error of opening a PC's data folder with a login that cannot work
    // (empty, and the test failed, when it opened).
    QString openError(const char *what, const QString &server, const QString &database, const QString &user)
    {
        ServerLogin bad = login;
        bad.server = server;
        bad.database = database;
        bad.user = user;
        const QString folder = pc(QString::fromLatin1(what).replace(' ', '_'), bad);
        try {
            Database::open(folder + QStringLiteral("/data"));
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrIo);
            return e.message();
        }
        ADD_FAILURE() << "opened";
        return QString();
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
        const QString message = openError(c.what, c.server, c.database, c.user);
        EXPECT_TRUE(message.contains(QStringLiteral("SHOPDATA"))) << message.toStdString();
        EXPECT_TRUE(message.contains(c.server)) << message.toStdString();
    }
    // Nothing was made on the server by the refused opens.
    EXPECT_EQ(server->runSql(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname LIKE '/%'"),
                  login.database),
        "0");
}

// The server's address as the alias gives it, and the encryption it asks
// for, reach the client library as they are meant.
TEST_F(ServerTest, AnIpv6AddressWithAPortAndAnSslModeReachTheClientLibrary)
{
    struct Case
    {
        const char *what;
        QString server;
        QString sslMode;
        QString expected;
    };
    const Case cases[] = {
        {"IPv6 in brackets with a port", QStringLiteral("[::1]:1"), QString(), QStringLiteral("\"::1\", port 1")},
        {"host with a port", QStringLiteral("127.0.0.1:1"), QString(), QStringLiteral("\"127.0.0.1\", port 1")},
        {"an unknown ssl mode", login.server, QStringLiteral("sometimes"), QStringLiteral("sslmode")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServerLogin bad = login;
        bad.server = c.server;
        bad.sslMode = c.sslMode;
        const QString folder = pc(QString::fromLatin1(c.what).replace(' ', '_'), bad);
        try {
            Database::open(folder + QStringLiteral("/data"));
            FAIL() << "opened";
        } catch (const EDBEngineError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("SHOPDATA"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.expected)) << e.message().toStdString();
        }
    }
    // The default mode on the server's socket opens.
    ServerLogin plain = login;
    plain.sslMode = QStringLiteral("prefer");
    EXPECT_EQ(Database::open(pc(QStringLiteral("prefer"), plain) + QStringLiteral("/data"))->engineName(),
        "PostgreSQL");
}

// A password typed into the alias's section is refused when the alias is
// opened, with the place a password belongs; nothing reaches the server.
TEST_F(ServerTest, APasswordLineInTheAliasSectionIsRefusedWithWhereItBelongs)
{
    kwa::dbconfig::EngineConfig config = kwa::dbconfig::EngineConfig::load();
    config.addAlias(QStringLiteral("SHOPDATA"), kwa::dbconfig::ServerType,
        QList<kwa::dbconfig::AliasParam> {{QStringLiteral("PATH"), QStringLiteral("C:\\Shop")},
            {QStringLiteral("SERVER NAME"), login.server}, {QStringLiteral("DATABASE NAME"), login.database},
            {QStringLiteral("USER NAME"), login.user}});
    config.save();
    const QString file = config.filePath();
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    QByteArray content = text.readAll();
    text.close();
    content.replace("USER NAME=" + login.user.toUtf8(), "USER NAME=" + login.user.toUtf8() + "\r\nPassword=secret");
    ASSERT_TRUE(content.contains("Password=secret"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
    text.write(content);
    text.close();

    try {
        Database::open(kwa::paths::toNative(QStringLiteral("C:\\Shop\\Program Data")));
        FAIL() << "opened with a password in the configuration";
    } catch (const EDBEngineError &e) {
        for (const char *part : {"SHOPDATA", "PASSWORD", ".pgpass", "PGPASSWORD"})
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(part))) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("secret")));
    }
    EXPECT_EQ(server->runSql(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname LIKE '/%'"),
                  login.database),
        "0");
}

// A session the server ended (terminated by an administrator) is made again
// by the next statement outside a transaction; inside one, the error names
// the alias and the server. Statements prepared on the ended session are not
// the new session's to forget: the server's log stays free of them.
TEST_F(ServerTest, ATerminatedSessionIsMadeAgainOrNamedWithAliasAndServer)
{
    // The server is shared by the tests of the process: only what it logs
    // during this test is this test's.
    const qsizetype logBefore = server->log().size();
    auto db = Database::open(pc(QStringLiteral("pc"), login) + QStringLiteral("/data"));
    db->createTable(items());
    {
        Table t(db, QStringLiteral("Items"));
        openWithTwoRows(t);
        ASSERT_EQ(server->terminateSessions(login.database), 1);
        // Outside a transaction: the reads and the writes go on.
        EXPECT_EQ(rows(db, QStringLiteral("Items")), 2);
        ASSERT_EQ(server->terminateSessions(login.database), 1);
        t.append();
        EXPECT_NO_THROW(t.post());
        EXPECT_EQ(rows(db, QStringLiteral("Items")), 3);
        // A transaction begun after it ended: its BEGIN goes with its first
        // command, which finds the session gone and goes on a new one.
        ASSERT_EQ(server->terminateSessions(login.database), 1);
        {
            Transaction store(*db);
            t.append();
            EXPECT_NO_THROW(t.post());
            EXPECT_NO_THROW(store.commit());
        }
        EXPECT_EQ(rows(db, QStringLiteral("Items")), 4);

        // Inside one: the store fails as a whole, naming alias and server.
        {
            Transaction store(*db);
            t.append();
            t.post();
            ASSERT_EQ(server->terminateSessions(login.database), 1);
            try {
                t.append();
                t.post();
                store.commit();
                FAIL() << "stored across a terminated session";
            } catch (const EDBEngineError &e) {
                EXPECT_EQ(e.code(), ErrIo);
                EXPECT_TRUE(e.message().contains(QStringLiteral("SHOPDATA"))) << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(login.server)) << e.message().toStdString();
                EXPECT_FALSE(e.message().contains(QStringLiteral("no connection to the server")))
                    << e.message().toStdString();
            }
            if (t.state() != Table::Browse)
                t.cancel();
        }
        EXPECT_EQ(rows(db, QStringLiteral("Items")), 4);
        t.close();
    }
    const QString logged = server->log().mid(logBefore);
    EXPECT_FALSE(logged.contains(QStringLiteral("does not exist"))) << logged.toStdString();
}

// A PC that took a number of a counter in a transaction still open holds no
// other PC off: each takes its own number at once, none twice.
TEST_F(ServerTest, ACounterStepHoldsNoOtherPcUntilTheCommit)
{
    auto first = Database::open(pc(QStringLiteral("pc1"), login) + QStringLiteral("/data"));
    auto second = Database::open(pc(QStringLiteral("pc2"), login) + QStringLiteral("/data"));
    first->createTable(items());
    // A wait would end the test with an error instead of hanging it.
    second->execute(QStringLiteral("SET lock_timeout = '5s'"));
    Table one(first, QStringLiteral("Items"));
    one.open();
    Table two(second, QStringLiteral("Items"));
    two.open();
    one.append();
    one.post();
    {
        Transaction open(*first);
        one.append();
        one.post();
        EXPECT_EQ(one.fieldByName(QStringLiteral("Id")).asInteger(), 2);
        two.append();
        ASSERT_NO_THROW(two.post());
        EXPECT_EQ(two.fieldByName(QStringLiteral("Id")).asInteger(), 3);
        // The store of the first PC fails: its number stays unused.
    }
    two.append();
    two.post();
    EXPECT_EQ(two.fieldByName(QStringLiteral("Id")).asInteger(), 4);
    EXPECT_EQ(server->runSql(QStringLiteral("SELECT string_agg(\"Id\"::text, ',' ORDER BY \"Id\") FROM "
                                            "\"/data\".\"Items\""),
                  login.database),
        "1,3,4");
}

// Values reserved in a store's transaction are taken by the INSERT of its
// first row, and the rows after it take the rest, one after the other,
// whatever another PC takes meanwhile: on a table whose counter is not made
// yet, on one whose counter stands, after another PC emptied the table (its
// counter gone with its rows), and when the values are asked for otherwise
// before the first row.
TEST_F(ServerTest, ValuesReservedForAStoreFollowEachOtherFromItsFirstRow)
{
    auto first = Database::open(pc(QStringLiteral("pc1"), login) + QStringLiteral("/data"));
    auto second = Database::open(pc(QStringLiteral("pc2"), login) + QStringLiteral("/data"));
    first->createTable(items());
    Table one(first, QStringLiteral("Items"));
    one.open();
    Table two(second, QStringLiteral("Items"));
    two.open();
    const auto stored = [this] {
        return server->runSql(
            QStringLiteral("SELECT string_agg(\"Id\"::text, ',' ORDER BY \"Id\") FROM \"/data\".\"Items\""),
            login.database);
    };
    // Three rows of a store, another PC's row posted between its first and
    // second where the counter stands (a counter being made holds the
    // other PC until the commit); `asked` takes the store's first value
    // before its first row.
    const auto store = [&](bool asked, bool other) {
        QList<qint64> ids;
        Transaction transaction(*first);
        first->reserveAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id"), 3);
        if (asked)
            ids.append(first->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id")));
        while (ids.size() < 3) {
            one.append();
            one.post();
            ids.append(one.fieldByName(QStringLiteral("Id")).asInteger());
            if (other && ids.size() == (asked ? 2 : 1)) {
                two.append();
                two.post();
            }
        }
        transaction.commit();
        return ids;
    };
    // A run taken as its counter is made goes on from the counter's first
    // value, which stays unused.
    EXPECT_EQ(store(false, false), QList<qint64>({2, 3, 4}));
    EXPECT_EQ(stored(), "2,3,4");
    EXPECT_EQ(store(false, true), QList<qint64>({5, 6, 7}));
    EXPECT_EQ(stored(), "2,3,4,5,6,7,8");
    two.close();
    second->emptyTable(QStringLiteral("Items"));
    two.open();
    EXPECT_EQ(store(false, false), QList<qint64>({2, 3, 4}));
    EXPECT_EQ(stored(), "2,3,4");
    EXPECT_EQ(store(true, true), QList<qint64>({5, 6, 7}));
    EXPECT_EQ(stored(), "2,3,4,6,7,8");
}

// The counters of a database made by an earlier version, kept as rows of a
// table, count on from where they stood.
TEST_F(ServerTest, CountersKeptAsRowsByAnEarlierVersionCountOn)
{
    {
        auto db = Database::open(pc(QStringLiteral("pc1"), login) + QStringLiteral("/data"));
        db->createTable(items());
    }
    ASSERT_EQ(server->runSql(QStringLiteral("SET search_path TO \"/data\"; DROP VIEW _kwa_autoinc CASCADE; "
                                            "DROP TABLE _kwa_counters; CREATE TABLE _kwa_autoinc(tbl text COLLATE "
                                            "\"C\" NOT NULL, field text COLLATE \"C\" NOT NULL, last bigint); "
                                            "INSERT INTO _kwa_autoinc VALUES ('Items', 'Id', 7); SELECT 'ok'"),
                  login.database),
        "ok");
    auto later = Database::open(pc(QStringLiteral("pc2"), login) + QStringLiteral("/data"));
    Table t(later, QStringLiteral("Items"));
    t.open();
    t.append();
    t.post();
    EXPECT_EQ(t.fieldByName(QStringLiteral("Id")).asInteger(), 8);
}

// A catalogue of sequences made before steps of several values existed gets
// their function when a PC opens it, and its counters count on.
TEST_F(ServerTest, CountersOfACatalogueWithoutTheStepOfSeveralValuesCountOn)
{
    {
        auto db = Database::open(pc(QStringLiteral("pc1"), login) + QStringLiteral("/data"));
        db->createTable(items());
        Table t(db, QStringLiteral("Items"));
        openWithTwoRows(t);
    }
    ASSERT_EQ(server->runSql(QStringLiteral("SET search_path TO \"/data\"; "
                                            "DROP FUNCTION _kwa_counter_step(text, bigint); SELECT 'ok'"),
                  login.database),
        "ok");
    auto later = Database::open(pc(QStringLiteral("pc2"), login) + QStringLiteral("/data"));
    Table t(later, QStringLiteral("Items"));
    t.open();
    t.append();
    t.post();
    EXPECT_EQ(t.fieldByName(QStringLiteral("Id")).asInteger(), 3);
}

// Texts an earlier version stored, the character 1 as itself, read back as
// they were stored once a PC of this version opened the folder, however
// many PCs open it after; zero characters stored beside them read back too.
TEST_F(ServerTest, TextsStoredByAnEarlierVersionReadBackAsStored)
{
    {
        auto db = Database::open(pc(QStringLiteral("pc1"), login) + QStringLiteral("/data"));
        db->createTable(items());
    }
    ASSERT_EQ(server->runSql(QStringLiteral("SET search_path TO \"/data\"; DROP TABLE _kwa_text_form; "
                                            "INSERT INTO \"Items\" (\"Id\", \"Name\") VALUES "
                                            "(101, chr(1) || chr(1) || 'a' || chr(1) || chr(2) || chr(1)), "
                                            "(102, 'plain'); SELECT 'ok'"),
                  login.database),
        "ok");
    const QString old = QString::fromUtf8("\1\1a\1\2\1", 6);
    const QString zeros = QString::fromUtf8("\0\1\0", 3);
    for (const char *name : {"pc2", "pc3"}) {
        SCOPED_TRACE(name);
        auto later = Database::open(pc(QString::fromLatin1(name), login) + QStringLiteral("/data"));
        Table t(later, QStringLiteral("Items"));
        t.open();
        ASSERT_TRUE(t.findKey({101}));
        EXPECT_EQ(t.fieldByName(QStringLiteral("Name")).asString(), old);
        ASSERT_TRUE(t.findKey({102}));
        EXPECT_EQ(t.fieldByName(QStringLiteral("Name")).asString(), QStringLiteral("plain"));
        if (std::strcmp(name, "pc2") == 0) {
            t.append();
            t.fieldByName(QStringLiteral("Name")).setAsString(zeros);
            t.post();
        }
        ASSERT_TRUE(t.locate(QStringLiteral("Name"), zeros));
        EXPECT_EQ(t.fieldByName(QStringLiteral("Name")).asString(), zeros);
        ASSERT_TRUE(t.locate(QStringLiteral("Name"), old));
        EXPECT_EQ(t.fieldByName(QStringLiteral("Id")).asInteger(), 101);
    }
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
    // A local data folder is the set-up's to make; a server's is made as a
    // place to stand on.
    EXPECT_THROW(Database::open(kwa::paths::toNative(QStringLiteral("C:\\Local"))), EDBEngineError);
    ASSERT_TRUE(QDir().mkpath(kwa::paths::toNative(QStringLiteral("C:\\Local"))));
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

// Cursors close after their connection was lost, whatever locks they hold
// (the server let go of them with the session), and the next open finds the
// server again and takes the locks anew.
TEST_F(ServerTest, CursorsHoldingLocksCloseAfterTheConnectionWasLost)
{
    auto db = Database::open(pc(QStringLiteral("pc"), login) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);
    for (const bool rowLock : {true, false}) {
        SCOPED_TRACE(rowLock ? "table and row lock" : "table lock only");
        if (!t.isOpen())
            t.open();
        if (rowLock) {
            ASSERT_TRUE(t.last());
            ASSERT_TRUE(t.lockRow());
        }
        ASSERT_TRUE(server->restart());
        t.close();
        EXPECT_FALSE(t.isOpen());
    }

    t.open();
    ASSERT_TRUE(t.last());
    EXPECT_TRUE(t.lockRow());
    EXPECT_EQ(rows(db, QStringLiteral("Items")), 2);
}

// A lock held when the connection to the server is lost is taken again when
// the connection is made again; when another PC took it meanwhile, the edit
// that held it is refused when it posts (the PC does not go on as if it held
// it), and nothing else the PC does fails for it: its reads, and its stores
// in other tables.
TEST_F(ServerTest, LocksHeldAcrossALostConnectionAreTakenAgainOrReported)
{
    auto db = Database::open(pc(QStringLiteral("pc1"), login) + QStringLiteral("/data"));
    auto otherPc = Database::open(pc(QStringLiteral("pc2"), login) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);
    // The first statement after the server went away fails; the next one
    // makes the connection again. Gives the error texts seen on the way.
    const auto comeBack = [](const std::shared_ptr<Database> &pcDb) {
        QStringList errors;
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                EXPECT_EQ(rows(pcDb, QStringLiteral("Items")), 2);
                break;
            } catch (const EDBEngineError &e) {
                errors.append(e.message());
            }
        }
        return errors;
    };

    ASSERT_TRUE(t.last());
    ASSERT_TRUE(t.lockRow());
    ASSERT_TRUE(server->restart());
    for (const QString &error : comeBack(db))
        EXPECT_FALSE(error.contains(QStringLiteral("another user"))) << error.toStdString();
    comeBack(otherPc);
    Table other(otherPc, QStringLiteral("Items"));
    other.open();
    ASSERT_TRUE(other.last());
    EXPECT_FALSE(other.lockRow()) << "the row lock did not survive the new connection";
    t.unlockRow();

    TableDef stock = items();
    stock.name = QStringLiteral("Stock");
    db->createTable(stock);
    Table inventory(db, QStringLiteral("Stock"));
    inventory.open();
    ASSERT_TRUE(t.last());
    t.edit();
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("pc1"));
    ASSERT_TRUE(server->restart());
    comeBack(otherPc);
    ASSERT_TRUE(other.last());
    EXPECT_TRUE(other.lockRow()) << "the first PC has not come back yet: the row is free on the server";
    for (const QString &error : comeBack(db))
        EXPECT_FALSE(error.contains(QStringLiteral("another user"))) << error.toStdString();
    // An inventory store in another table goes.
    ASSERT_NO_THROW({
        Transaction store(*db);
        inventory.append();
        inventory.post();
        store.commit();
    });
    EXPECT_EQ(rows(db, QStringLiteral("Stock")), 1);
    // The edit under the lost lock is refused at each Post while the other
    // PC holds the row, and posts once it let go.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            t.post();
            ADD_FAILURE() << "posted over the other PC's lock";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrRecordLocked);
            EXPECT_TRUE(e.message().contains(QStringLiteral("Record locked by another user"))) << e.message().toStdString();
        }
        EXPECT_EQ(t.state(), Table::Edit);
    }
    other.unlockRow();
    EXPECT_NO_THROW(t.post());
    EXPECT_EQ(t.state(), Table::Browse);
    inventory.close();
    t.close();
    other.close();
}

// A table open exclusively when the connection is lost, which another PC
// opens before this PC is back: this PC's reads go on, and its changes to
// that table are refused until it closes and opens it again.
TEST_F(ServerTest, ATableLockLostWithTheConnectionRefusesOnlyChangesToItsTable)
{
    auto db = Database::open(pc(QStringLiteral("pc1"), login) + QStringLiteral("/data"));
    auto otherPc = Database::open(pc(QStringLiteral("pc2"), login) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);
    t.close();
    t.open(true);
    ASSERT_TRUE(server->restart());
    Table other(otherPc, QStringLiteral("Items"));
    for (int attempt = 0; attempt < 3 && !other.isOpen(); ++attempt) {
        try {
            other.open(true);
        } catch (const EDBEngineError &) { }
    }
    ASSERT_TRUE(other.isOpen());
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            EXPECT_EQ(rows(db, QStringLiteral("Items")), 2);
            break;
        } catch (const EDBEngineError &e) {
            EXPECT_FALSE(e.message().contains(QStringLiteral("another user"))) << e.message().toStdString();
        }
    }
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "delete" : "append");
        try {
            if (deleting) {
                ASSERT_TRUE(t.first());
                t.deleteRecord();
            } else {
                t.append();
                t.post();
            }
            ADD_FAILURE() << "changed a table another PC holds exclusively";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrTableLocked);
            EXPECT_TRUE(e.message().contains(QStringLiteral("close it and open it again"))) << e.message().toStdString();
        }
        if (t.state() != Table::Browse)
            t.cancel();
    }
    EXPECT_EQ(rows(db, QStringLiteral("Items")), 2);
    other.close();
    t.close();
    t.open(true);
    t.append();
    EXPECT_NO_THROW(t.post());
    EXPECT_EQ(rows(db, QStringLiteral("Items")), 3);
    t.close();
}

// A table lock lost while the session was gone (the server ended PC1's
// session; PC2 opened the table exclusively before PC1 came back) refuses
// each change PC1 makes to that table, whichever statement meets the new
// connection first: the Post of an edit begun before, an append (through
// the counter's transaction, or a table without a counter through the
// INSERT itself), a Delete pressed twice, a read. Each attempt is refused
// with one message naming the table and saying another user opened it;
// nothing is written; PC1 closes and opens the table and its change goes.
TEST_F(ServerTest, ALostTableLockRefusesTheChangeWhicheverStatementMeetsTheNewConnection)
{
    auto db = Database::open(pc(QStringLiteral("pc1"), login) + QStringLiteral("/data"));
    auto otherPc = Database::open(pc(QStringLiteral("pc2"), login) + QStringLiteral("/data"));
    TableDef notes;
    notes.name = QStringLiteral("Notes");
    notes.fields = {fd("Name", FieldKind::Alpha, 20)};
    for (const TableDef &def : {items(), notes}) {
        db->createTable(def);
        Table t(db, def.name);
        t.open();
        for (const char *name : {"one", "two"}) {
            t.append();
            t.fieldByName(QStringLiteral("Name")).setAsString(QString::fromLatin1(name));
            t.post();
        }
    }
    const auto stored = [this](const QString &table) {
        return server->runSql(
            QStringLiteral("SELECT string_agg(\"Name\", ',' ORDER BY rowid) FROM \"/data\".\"%1\"").arg(table),
            login.database);
    };
    enum class Change
    {
        Post,
        Append,
        Delete,
    };
    struct Case
    {
        const char *what;
        const char *table;
        bool exclusive; // PC1's own open
        Change change;
        bool readFirst;
    };
    const Case cases[] = {
        {"post first", "Items", true, Change::Post, false},
        {"append first", "Items", true, Change::Append, false},
        {"append without a counter first", "Notes", true, Change::Append, false},
        {"delete first", "Items", true, Change::Delete, false},
        {"read first, then post", "Items", true, Change::Post, true},
        {"shared open, post first", "Notes", false, Change::Post, false},
        {"shared open, delete first", "Notes", false, Change::Delete, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString table = QString::fromLatin1(c.table);
        const QString before = stored(table);
        Table t(db, table);
        t.open(c.exclusive);
        ASSERT_TRUE(t.last());
        if (c.change == Change::Post) {
            t.edit();
            t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("pc1"));
        }
        ASSERT_TRUE(EndServerSession(*server, db));
        Table other(otherPc, table);
        ASSERT_NO_THROW(other.open(true));
        if (c.readFirst) {
            EXPECT_NO_THROW(EXPECT_EQ(rows(db, table), 2));
        }
        // The change, and for a Delete the user's second press.
        for (int attempt = 1; attempt <= (c.change == Change::Delete ? 2 : 1); ++attempt) {
            SCOPED_TRACE(attempt);
            try {
                if (c.change == Change::Append) {
                    t.append();
                    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("pc1"));
                    t.post();
                } else if (c.change == Change::Delete) {
                    t.deleteRecord();
                } else {
                    t.post();
                }
                ADD_FAILURE() << "changed a table another PC holds exclusively";
            } catch (const EDBEngineError &e) {
                EXPECT_EQ(e.code(), ErrTableLocked) << e.message().toStdString();
                EXPECT_EQ(e.message(),
                    QStringLiteral("Another user opened table %1 while the connection to the database server was "
                                   "lost: close it and open it again")
                        .arg(table));
            }
        }
        EXPECT_EQ(stored(table), before);
        if (t.state() != Table::Browse)
            t.cancel();
        other.close();
        t.close();
        // Closed and opened again, the same change goes.
        ASSERT_NO_THROW(t.open(c.exclusive));
        ASSERT_TRUE(t.last());
        if (c.change == Change::Delete) {
            EXPECT_NO_THROW(t.deleteRecord());
            t.append();
            t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("two"));
            t.post();
        } else {
            if (c.change == Change::Post)
                t.edit();
            else
                t.append();
            t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("two"));
            EXPECT_NO_THROW(t.post());
            if (c.change == Change::Append) {
                ASSERT_TRUE(t.last());
                t.deleteRecord();
            }
        }
        EXPECT_EQ(stored(table), QStringLiteral("one,two"));
        t.close();
    }
}

// PC1 has a table open shared when the server ends its session; PC2 opens
// the table exclusively before PC1 is back. A write of PC1's that goes past
// the cursor (rows appended in bulk or one so, a change by SQL outside a
// transaction and inside one, one naming the table's schema, one behind
// WITH, the table emptied) is refused, whichever of
// its statements meets the new connection first, with one message naming
// the table: nothing is written. Once PC2 has closed the table, the same
// write goes, and so does a Post through PC1's cursor, open all along.
TEST_F(ServerTest, AWritePastTheCursorsIntoATableAnotherPcOpenedMeanwhileIsRefused)
{
    auto db = Database::open(pc(QStringLiteral("pc1"), login) + QStringLiteral("/data"));
    auto otherPc = Database::open(pc(QStringLiteral("pc2"), login) + QStringLiteral("/data"));
    TableDef notes;
    notes.name = QStringLiteral("Notes");
    notes.fields = {fd("Name", FieldKind::Alpha, 20)};
    db->createTable(notes);
    const QList<FieldDef> fields = notes.fields;
    const auto stored = [this] {
        return server->runSql(
            QStringLiteral("SELECT coalesce(string_agg(\"Name\", ',' ORDER BY \"Name\"), '') FROM \"/data\".\"Notes\""),
            login.database);
    };
    struct Case
    {
        const char *what;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"bulk append",
            [&] {
                appendStoredRows(*db, QStringLiteral("Notes"), fields,
                    {QVariant(QStringLiteral("b1")), QVariant(QStringLiteral("b2"))});
            }},
        {"one row appended",
            [&] { appendStoredRows(*db, QStringLiteral("Notes"), fields, {QVariant(QStringLiteral("c1"))}); }},
        {"SQL change",
            [&] { Query(db, QStringLiteral("UPDATE \"Notes\" SET \"Name\" = \"Name\" || '!'")).exec(); }},
        {"SQL change in a transaction",
            [&] {
                Transaction transaction(*db);
                Query(db, QStringLiteral("DELETE FROM \"Notes\" WHERE \"Name\" LIKE 'b%'")).exec();
                transaction.commit();
            }},
        {"SQL change naming the schema",
            [&] { Query(db, QStringLiteral("UPDATE \"/data\".\"Notes\" SET \"Name\" = \"Name\" || '.'")).exec(); }},
        {"SQL change behind WITH",
            [&] {
                Query(db, QStringLiteral("WITH mark AS (SELECT '?' AS m) UPDATE \"Notes\" SET \"Name\" = \"Name\" || "
                                         "(SELECT m FROM mark)"))
                    .exec();
            }},
        {"emptied", [&] { db->emptyTable(QStringLiteral("Notes")); }},
    };
    Table t(db, QStringLiteral("Notes"));
    t.open();
    t.append();
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("a"));
    t.post();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString before = stored();
        ASSERT_TRUE(EndServerSession(*server, db));
        Table other(otherPc, QStringLiteral("Notes"));
        ASSERT_NO_THROW(other.open(true));
        try {
            c.write();
            ADD_FAILURE() << "wrote into a table another PC holds exclusively";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrTableLocked) << e.message().toStdString();
            EXPECT_EQ(e.message(),
                QStringLiteral("Another user opened table Notes while the connection to the database server was lost"));
        }
        EXPECT_EQ(stored(), before);
        EXPECT_FALSE(db->inTransaction());
        other.close();
        EXPECT_NO_THROW(c.write());
        EXPECT_NE(stored(), before);
        t.append();
        t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("a"));
        EXPECT_NO_THROW(t.post());
    }
    EXPECT_EQ(stored(), QStringLiteral("a"));
}

// A write past the cursors of a table PC1 has open, whose request or answer
// is lost with the connection (nobody took the table meanwhile): the hold on
// the table is taken again on the new connection, and the write is stored
// once, an INSERT by SQL as rows appended in bulk.
TEST_F(ServerTest, AWritePastTheCursorsWhoseAnswerIsLostIsStoredOnce)
{
    CommitProxy proxy(root.makeDir(QStringLiteral("proxy")), server->socketFolder());
    ASSERT_TRUE(proxy.listening());
    const ServerLogin through = throughProxy(1000);
    auto db = Database::open(pc(QStringLiteral("pc"), through) + QStringLiteral("/data"));
    TableDef notes;
    notes.name = QStringLiteral("Notes");
    notes.fields = {fd("Name", FieldKind::Alpha, 20)};
    db->createTable(notes);
    Table t(db, QStringLiteral("Notes"));
    t.open();
    const auto count = [this](const QString &name) {
        return server->runSql(
            QStringLiteral("SELECT count(*) FROM \"/data\".\"Notes\" WHERE \"Name\" LIKE '%1%'").arg(name),
            login.database);
    };
    const CutCase cases[] = {
        {"sql request lost", CommitProxy::Cut::RequestLost},
        {"sql answer lost", CommitProxy::Cut::AnswerLost},
        {"bulk commit lost", CommitProxy::Cut::AnswerLost},
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromLatin1(c.what);
        const int cutsBefore = proxy.cuts();
        if (name.startsWith(QLatin1String("bulk"))) {
            proxy.arm(c.cut, name.toUtf8());
            EXPECT_NO_THROW(appendStoredRows(*db, QStringLiteral("Notes"), notes.fields,
                {QVariant(name + QStringLiteral(" 1")), QVariant(name + QStringLiteral(" 2"))}));
            EXPECT_EQ(count(name), "2");
        } else {
            proxy.arm(c.cut, name.toUtf8(), CommitProxy::ReadyForQuery());
            Query insert(db, QStringLiteral("INSERT INTO \"Notes\" (\"Name\") VALUES (?)"));
            insert.addBindValue(name);
            EXPECT_NO_THROW(insert.exec());
            EXPECT_EQ(count(name), "1");
        }
        EXPECT_EQ(proxy.cuts(), cutsBefore + 1);
    }
    // The cursor open all along writes as before.
    t.append();
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("cursor"));
    EXPECT_NO_THROW(t.post());
    EXPECT_EQ(count(QStringLiteral("cursor")), "1");
}

// The answer to a session's set-up lost on its way (the connection closed
// or gone silent; within the set-up, or its COMMIT's): the set-up is asked
// again on a new connection, both when the data folder is opened and when
// a connection is made again after the server ended the session, and the
// store that follows is stored once. Only a server that does not answer at
// all ends the opening (ADownOrRefusingServerIsAClearErrorNamingAliasAndServer).
TEST_F(ServerTest, ALostAnswerToTheSessionSetUpIsAskedAgainOnANewConnection)
{
    CommitProxy proxy(root.makeDir(QStringLiteral("proxy")), server->socketFolder());
    ASSERT_TRUE(proxy.listening());
    const ServerLogin through = throughProxy(1000);
    const QString folder = pc(QStringLiteral("pc"), through) + QStringLiteral("/data");
    Database::open(folder)->createTable(items());
    struct Case
    {
        const char *what;
        CommitProxy::Cut cut;
        const char *answer; // empty: the set-up's COMMIT
        const char *request = "pg_advisory_xact_lock";
    };
    // The first answer of a connection (the server's answer to its start,
    // which names the program) holds the server's version.
    const Case cases[] = {
        {"answer within the set-up lost", CommitProxy::Cut::AnswerLost, "CREATE INDEX"},
        {"answer within the set-up silent", CommitProxy::Cut::AnswerSilent, "CREATE INDEX"},
        {"set-up commit answer lost", CommitProxy::Cut::AnswerLost, ""},
        {"set-up commit answer silent", CommitProxy::Cut::AnswerSilent, ""},
        {"first answer of the connection lost", CommitProxy::Cut::AnswerLost, "server_version", "KwaParlan"},
        {"first answer of the connection silent", CommitProxy::Cut::AnswerSilent, "server_version", "KwaParlan"},
    };
    int stored = 0;
    for (const bool reconnecting : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(reconnecting ? "connection made again" : "data folder opened");
            SCOPED_TRACE(c.what);
            std::shared_ptr<Database> db;
            if (reconnecting) {
                db = Database::open(folder);
                ASSERT_EQ(rows(db, QStringLiteral("Items")), stored);
                ASSERT_EQ(server->terminateSessions(login.database), 1);
            }
            const int cutsBefore = proxy.cuts();
            proxy.arm(c.cut, c.request, QByteArray(c.answer));
            bool done = false;
            try {
                if (!reconnecting)
                    db = Database::open(folder);
                Table t(db, QStringLiteral("Items"));
                t.open();
                t.append();
                t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("store %1").arg(stored));
                t.post();
                ++stored;
                done = true;
            } catch (const EDBEngineError &e) {
                ADD_FAILURE() << e.message().toStdString();
            }
            EXPECT_EQ(proxy.cuts(), cutsBefore + 1);
            proxy.arm(CommitProxy::Cut::None);
            EXPECT_EQ(server->runSql(
                          QStringLiteral("SELECT count(*) FROM \"/data\".\"Items\" WHERE \"Name\" = 'store %1'")
                              .arg(done ? stored - 1 : stored),
                          login.database),
                done ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
}

// A PC whose connection was cut after a silence makes it again on a new
// session while the old one still runs on the server (holding the PC's
// locks): the old session is ended, so that the PC takes its locks again at
// once instead of being locked out of its own rows until the server notices.
TEST_F(ServerTest, AConnectionMadeAgainEndsThePcsOldSessionAndTakesItsLocksAgain)
{
    CommitProxy proxy(root.makeDir(QStringLiteral("proxy")), server->socketFolder());
    ASSERT_TRUE(proxy.listening());
    const ServerLogin through = throughProxy(1000);
    auto db = Database::open(pc(QStringLiteral("pc"), through) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);
    ASSERT_TRUE(t.first());
    t.edit();
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("after the silence"));
    Query before(db, QStringLiteral("SELECT pg_backend_pid()"));
    before.open();
    const qint64 oldSession = before.field(0).asInteger();
    before.close();

    // A read whose answer is lost in silence: cut after the bound, and read
    // again on a new connection.
    proxy.arm(CommitProxy::Cut::AnswerSilent, QByteArray(), "silence-here");
    Query q(db, QStringLiteral("SELECT 'silence-here'"));
    ASSERT_NO_THROW(q.open());
    EXPECT_EQ(q.field(0).asString(), QStringLiteral("silence-here"));
    q.close();
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_EQ(server->runSql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(oldSession),
                  QStringLiteral("postgres")),
        "0");
    EXPECT_NO_THROW(t.post());
    EXPECT_EQ(server->runSql(QStringLiteral("SELECT \"Name\" FROM \"/data\".\"Items\" WHERE \"Id\" = 1"),
                  login.database),
        QStringLiteral("after the silence"));
    t.close();
}

// Moves read rows ahead on the server; what the cursor's own connection
// changes, a refresh and a row lock show at once, and a walk both ways over
// several pages of rows sees each row once in key order.
TEST_F(ServerTest, MovesReadAheadYetSeeChangesAfterAWriteARefreshOrALock)
{
    const QString first = pc(QStringLiteral("pc1"), login);
    const QString second = pc(QStringLiteral("pc2"), login);
    auto db = Database::open(first + QStringLiteral("/data"));
    auto otherPc = Database::open(second + QStringLiteral("/data"));
    TableDef def = items();
    def.indexes.append(ix(QStringLiteral("By Name"), {"Name"}, ixCaseInsensitive | ixDescending));
    db->createTable(def);
    {
        Transaction fill(*db);
        Table t(db, QStringLiteral("Items"));
        t.open();
        for (int i = 1; i <= 250; ++i) {
            t.append();
            t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("N%1").arg(i % 7));
            t.post();
        }
        fill.commit();
    }
    const auto ids = [](Table &t, bool forward) {
        QList<int> seen;
        for (bool more = forward ? t.first() : t.last(); more; more = forward ? t.next() : t.prior())
            seen.append(t.fieldByName(QStringLiteral("Id")).asInteger());
        return seen;
    };
    Table t(db, QStringLiteral("Items"));
    t.open();
    QList<int> all;
    for (int i = 1; i <= 250; ++i)
        all.append(i);
    EXPECT_EQ(ids(t, true), all);
    QList<int> back = all;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(ids(t, false), back);
    // On an index with equal keys (case-insensitive, descending): each row
    // once, in the same order as rows read in one statement.
    t.setIndexName(QStringLiteral("By Name"));
    const QList<int> byName = ids(t, true);
    QList<int> expected;
    for (const Record &r : t.readRows(nullptr, 1000))
        expected.append(r.values.at(0).toInt());
    EXPECT_EQ(byName, expected);
    t.setIndexName(QString());

    // A change through this connection: the rows ahead are read again.
    ASSERT_TRUE(t.first());
    ASSERT_TRUE(t.next());
    Table writer(db, QStringLiteral("Items"));
    writer.open();
    ASSERT_TRUE(writer.findKey({3}));
    writer.deleteRecord();
    ASSERT_TRUE(writer.findKey({4}));
    writer.edit();
    writer.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("changed"));
    writer.post();
    ASSERT_TRUE(t.next());
    EXPECT_EQ(t.fieldByName(QStringLiteral("Id")).asInteger(), 4);
    EXPECT_EQ(t.fieldByName(QStringLiteral("Name")).asString(), "changed");

    // Another PC's change: seen after a refresh, and after a row lock.
    Table other(otherPc, QStringLiteral("Items"));
    other.open();
    ASSERT_TRUE(other.findKey({5}));
    other.deleteRecord();
    t.refresh();
    ASSERT_TRUE(t.next());
    EXPECT_EQ(t.fieldByName(QStringLiteral("Id")).asInteger(), 6);
    ASSERT_TRUE(other.findKey({7}));
    other.edit();
    other.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("other pc"));
    other.post();
    ASSERT_TRUE(t.lockRow());
    ASSERT_TRUE(t.next());
    EXPECT_EQ(t.fieldByName(QStringLiteral("Id")).asInteger(), 7);
    EXPECT_EQ(t.fieldByName(QStringLiteral("Name")).asString(), "other pc");
}

// A failed change inside a transaction undoes itself only: the rows before
// it and after it commit together.
TEST_F(ServerTest, AFailedChangeInATransactionUndoesOnlyItself)
{
    auto db = Database::open(pc(QStringLiteral("pc"), login) + QStringLiteral("/data"));
    TableDef def = items();
    def.indexes.append(ix(QStringLiteral("Name"), {"Name"}, ixUnique));
    db->createTable(def);
    Table t(db, QStringLiteral("Items"));
    t.open();
    Transaction store(*db);
    for (const char *name : {"a", "b", "a", "c"}) {
        t.append();
        t.fieldByName(QStringLiteral("Name")).setAsString(QString::fromLatin1(name));
        try {
            t.post();
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrKeyViolation);
            t.cancel();
        }
    }
    store.commit();
    EXPECT_EQ(rows(db, QStringLiteral("Items")), 3);
}

// A change that fails as the first of its transaction (its BEGIN went with
// it) undoes itself only as well: the transaction goes on, the changes after
// it commit or roll back together, and a transaction begun within it before
// the change keeps its own commit and rollback.
TEST_F(ServerTest, AFailedFirstChangeOfATransactionUndoesOnlyItself)
{
    auto db = Database::open(pc(QStringLiteral("pc"), login) + QStringLiteral("/data"));
    // No counter: the row's INSERT is the first statement of its transaction.
    TableDef def;
    def.name = QStringLiteral("Items");
    def.fields = {fd("Name", FieldKind::Alpha, 20)};
    def.indexes = {ix(QString(), {"Name"}, ixPrimary)};
    db->createTable(def);
    Table t(db, QStringLiteral("Items"));
    t.open();
    const auto post = [&t](const char *name) {
        t.append();
        t.fieldByName(QStringLiteral("Name")).setAsString(QString::fromLatin1(name));
        try {
            t.post();
            return true;
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrKeyViolation) << e.message().toStdString();
            t.cancel();
            return false;
        }
    };
    ASSERT_TRUE(post("a"));
    const auto names = [&db] {
        QStringList found;
        Query q(db, QStringLiteral("SELECT \"Name\" FROM \"Items\" ORDER BY \"Name\""));
        for (q.open(); !q.eof(); q.next())
            found.append(q.field(0).asString());
        return found.join(QLatin1Char(','));
    };
    {
        Transaction store(*db);
        EXPECT_FALSE(post("a"));
        EXPECT_TRUE(post("b"));
        store.commit();
    }
    EXPECT_EQ(names(), "a,b");
    {
        // Still one transaction after the failure: its rollback undoes what
        // came after it.
        Transaction store(*db);
        EXPECT_FALSE(post("b"));
        EXPECT_TRUE(post("c"));
    }
    EXPECT_EQ(names(), "a,b");
    {
        Transaction outer(*db);
        {
            Transaction inner(*db);
            EXPECT_FALSE(post("a"));
            EXPECT_TRUE(post("d"));
            inner.commit();
        }
        {
            Transaction inner(*db);
            EXPECT_TRUE(post("e"));
        }
        EXPECT_TRUE(post("f"));
        outer.commit();
    }
    EXPECT_EQ(names(), "a,b,d,f");
    {
        Transaction outer(*db);
        {
            Transaction inner(*db);
            EXPECT_FALSE(post("f"));
            EXPECT_TRUE(post("g"));
        }
        EXPECT_TRUE(post("h"));
        outer.commit();
    }
    EXPECT_EQ(names(), "a,b,d,f,h");
}

// The server restarted at once between two stores (its sessions cut without
// a word): the next store begins on a new connection, or fails with the
// alias and the server named; the one after it stores.
TEST_F(ServerTest, AStoreAfterAnImmediateRestartBeginsAgainOrNamesAliasAndServer)
{
    auto db = Database::open(pc(QStringLiteral("pc"), login) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);
    int stored = 2;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The test server does not wait for its log at a commit: written
        // out first, the stores so far outlive the immediate stop.
        ASSERT_EQ(server->runSql(QStringLiteral("CHECKPOINT; SELECT 'ok'"), login.database), "ok");
        ASSERT_TRUE(server->stop());
        ASSERT_TRUE(server->startAgain());
        try {
            Transaction store(*db);
            t.append();
            t.post();
            store.commit();
            ++stored;
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrIo);
            EXPECT_TRUE(e.message().contains(QStringLiteral("SHOPDATA"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(login.server)) << e.message().toStdString();
            if (t.state() != Table::Browse)
                t.cancel();
        }
        Transaction store(*db);
        t.append();
        ASSERT_NO_THROW(t.post());
        ASSERT_NO_THROW(store.commit());
        ++stored;
        EXPECT_EQ(rows(db, QStringLiteral("Items")), stored);
    }
}

// An edit under way when the connection is cut (the session terminated, the
// server restarted): its Post is stored on a new connection or refused with
// the alias and the server named, and the next edit posts.
TEST_F(ServerTest, AnEditCutFromTheServerPostsOnANewConnectionOrIsRefusedByNameAndTheNextPostWorks)
{
    auto db = Database::open(pc(QStringLiteral("pc"), login) + QStringLiteral("/data"));
    db->createTable(items());
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restarted" : "terminated");
        Table t(db, QStringLiteral("Items"));
        openWithTwoRows(t);
        ASSERT_TRUE(t.first());
        const qint64 id = t.fieldByName(QStringLiteral("Id")).asInteger();
        t.edit();
        t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("first"));
        if (restart) {
            ASSERT_EQ(server->runSql(QStringLiteral("CHECKPOINT; SELECT 'ok'"), login.database), "ok");
            ASSERT_TRUE(server->stop());
            ASSERT_TRUE(server->startAgain());
        } else {
            ASSERT_EQ(server->terminateSessions(login.database), 1);
        }
        QString expected = QStringLiteral("first");
        try {
            t.post();
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrIo);
            EXPECT_TRUE(e.message().contains(QStringLiteral("SHOPDATA"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(login.server)) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QStringLiteral("no connection to the server")))
                << e.message().toStdString();
            t.cancel();
            expected = QString();
        }
        Query q(db, QStringLiteral("SELECT \"Name\" FROM \"Items\" WHERE \"Id\" = %1").arg(id));
        q.open();
        EXPECT_EQ(q.field(0).asString(), expected);
        q.close();
        ASSERT_TRUE(t.first());
        ASSERT_NO_THROW(t.edit());
        t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("second"));
        ASSERT_NO_THROW(t.post());
        q.open();
        EXPECT_EQ(q.field(0).asString(), QStringLiteral("second"));
        q.close();
        t.close();
        db->execute(QStringLiteral("DELETE FROM \"Items\""));
    }
}

// Set-up mistakes of a server alias are told when it is opened, each in
// words that say what to mend, and none ends with a full stop of its own
// (the start-up box puts one after it).
TEST_F(ServerTest, SetUpMistakesOfAnAliasAreToldWhenItIsOpened)
{
    ASSERT_TRUE(server->addPasswordRole(QStringLiteral("kwa_pw_role")));
    ASSERT_TRUE(server->addPasswordRole(QStringLiteral("kwa_pw_wrong")));
    // No password in the environment; the password file holds a wrong one
    // for the second role only.
    const QByteArray passFile = qgetenv("PGPASSFILE");
    const QByteArray password = qgetenv("PGPASSWORD");
    const QByteArray host = qgetenv("PGHOST");
    const QString pgpass = root.file(QStringLiteral("shop.pgpass"));
    {
        QFile file(pgpass);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("*:*:*:kwa_pw_wrong:not-the-password\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    qputenv("PGPASSFILE", pgpass.toLocal8Bit());
    qunsetenv("PGPASSWORD");
    qunsetenv("PGHOST");
    struct Case
    {
        const char *what;
        QString server;
        QString database;
        QString user;
        QStringList says;
    };
    const Case cases[] = {
        {"no database name", login.server, QString(), login.user, {QStringLiteral("SHOPDATA"), QStringLiteral("DATABASE NAME")}},
        {"no server name", QString(), login.database, login.user,
            {QStringLiteral("SHOPDATA"), QStringLiteral("local socket")}},
        {"no password anywhere", login.server, login.database, QStringLiteral("kwa_pw_role"),
            {QStringLiteral("SHOPDATA"), QStringLiteral("~/.pgpass"), QStringLiteral("PGPASSFILE"),
                QStringLiteral("PGPASSWORD")}},
        {"a wrong password", login.server, login.database, QStringLiteral("kwa_pw_wrong"),
            {QStringLiteral("SHOPDATA"), QStringLiteral("refused the password"), QStringLiteral("~/.pgpass"),
                QStringLiteral("PGPASSFILE"), QStringLiteral("PGPASSWORD")}},
        {"an unknown database", login.server, QStringLiteral("no_such_shop"), login.user,
            {QStringLiteral("SHOPDATA"), QStringLiteral("README"),
                QStringLiteral("createdb -O %1 no_such_shop").arg(login.user), QStringLiteral("DATABASE NAME")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString message = openError(c.what, c.server, c.database, c.user);
        for (const QString &part : c.says)
            EXPECT_TRUE(message.contains(part)) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("localhost"))) << message.toStdString();
        EXPECT_FALSE(message.endsWith(QLatin1Char('.'))) << message.toStdString();
    }
    qputenv("PGPASSFILE", passFile);
    if (passFile.isEmpty())
        qunsetenv("PGPASSFILE");
    if (!password.isEmpty())
        qputenv("PGPASSWORD", password);
    if (!host.isEmpty())
        qputenv("PGHOST", host);
}

// Inside a transaction the catalogue's version is asked of the server once,
// not at every look-up of a table's definition.
TEST_F(ServerTest, TheCatalogueVersionIsAskedOnceATransaction)
{
    ASSERT_EQ(server->runSql(QStringLiteral("ALTER DATABASE %1 SET log_statement = 'all'; SELECT 'ok'")
                                 .arg(login.database),
                  QStringLiteral("postgres")),
        "ok");
    auto db = Database::open(pc(QStringLiteral("pc"), login) + QStringLiteral("/data"));
    db->createTable(items());
    const auto versionQueries = [this](qsizetype from) {
        return server->log().mid(from).count(QStringLiteral("coalesce(max(xmin::text::bigint), 0) FROM _kwa_tables"));
    };
    const qsizetype start = server->log().size();
    {
        Transaction store(*db);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(db->tableExists(QStringLiteral("Items")));
            EXPECT_EQ(db->tableDef(QStringLiteral("Items")).name, QStringLiteral("Items"));
        }
        store.commit();
    }
    EXPECT_EQ(versionQueries(start), 1);
    // Asked by a look-up just before a transaction begins (a poll's store),
    // the answer stands for the transaction: once for both, whatever the
    // transaction wrote before its first look-up (the poll index row).
    Table t(db, QStringLiteral("Items"));
    t.open();
    const qsizetype beforeBegin = server->log().size();
    EXPECT_TRUE(db->tableExists(QStringLiteral("Items")));
    {
        Transaction store(*db);
        t.append();
        t.post();
        EXPECT_TRUE(db->tableExists(QStringLiteral("Items")));
        store.commit();
    }
    EXPECT_EQ(versionQueries(beforeBegin), 1);
    t.close();
    // The next transaction asks again, and sees another PC's new table.
    auto other = Database::open(pc(QStringLiteral("pc2"), login) + QStringLiteral("/data"));
    TableDef more = items();
    more.name = QStringLiteral("More");
    other->createTable(more);
    Transaction next(*db);
    EXPECT_TRUE(db->tableExists(QStringLiteral("More")));
}

// A post whose COMMIT reached the server but whose answer was lost (a proxy
// between the PC and the server drops it and closes, or drops it and stays
// silent until the bound cuts the connection), or whose COMMIT never
// arrived: the program asks the server on a new connection what became of
// it. Stored: the post succeeds and the record shows the stored row. Not
// stored: it says so and stays in Insert, and the user's next Post stores
// it. Either way the row is stored once.
TEST_F(ServerTest, APostWhoseCommitAnswerIsLostIsStoredOnceAndSaysWhetherItWas)
{
    CommitProxy proxy(root.makeDir(QStringLiteral("proxy")), server->socketFolder());
    ASSERT_TRUE(proxy.listening());
    const ServerLogin through = throughProxy(1000);
    auto db = Database::open(pc(QStringLiteral("pc"), through) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    t.open();
    struct Case
    {
        const char *what;
        CommitProxy::Cut cut;
        const char *says; // nullptr: no error
        Table::State after;
    };
    const Case cases[] = {
        {"answer lost", CommitProxy::Cut::AnswerLost, nullptr, Table::Browse},
        {"answer silent", CommitProxy::Cut::AnswerSilent, nullptr, Table::Browse},
        {"commit lost", CommitProxy::Cut::CommitLost, "the work was not stored", Table::Insert},
    };
    int stored = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromLatin1(c.what);
        t.append();
        t.fieldByName(QStringLiteral("Name")).setAsString(name);
        const int cutsBefore = proxy.cuts();
        proxy.arm(c.cut);
        try {
            t.post();
            EXPECT_EQ(c.says, nullptr) << "no word of the lost commit";
        } catch (const EDBEngineError &e) {
            EXPECT_NE(c.says, nullptr) << e.message().toStdString();
            EXPECT_EQ(e.code(), ErrIo);
            for (const QString &part :
                {QStringLiteral("SHOPDATA"), through.server, QString::fromLatin1(c.says ? c.says : "")})
                EXPECT_TRUE(e.message().contains(part)) << e.message().toStdString();
        }
        EXPECT_EQ(proxy.cuts(), cutsBefore + 1);
        EXPECT_EQ(t.state(), c.after);
        // What the user does next: a record still in Insert is posted again.
        if (t.state() == Table::Insert) {
            ASSERT_NO_THROW(t.post());
        }
        ++stored;
        EXPECT_EQ(rows(db, QStringLiteral("Items")), stored);
        EXPECT_EQ(server->runSql(QStringLiteral("SELECT count(*) FROM \"/data\".\"Items\" WHERE \"Name\" = '%1'")
                                     .arg(name),
                      login.database),
            "1");
        // The record shows the stored row.
        EXPECT_EQ(t.fieldByName(QStringLiteral("Name")).asString(), name);
        EXPECT_EQ(server->runSql(QStringLiteral("SELECT \"Id\" FROM \"/data\".\"Items\" WHERE \"Name\" = '%1'")
                                     .arg(name),
                      login.database),
            QString::number(t.fieldByName(QStringLiteral("Id")).asInteger()));
    }
}

// A row's lock let go of after its change was stored, the request lost while
// the server session goes on: with the connection (a middlebox that keeps
// the session), or in a silence whose check connection the server refused
// at once (it had no free connection for that moment); and where the server
// keeps no record of what its sessions run, so nothing tells whether the old
// one is still the PC's. The PC is told nothing, the old session is ended as
// the connection is made again at once, and another PC edits the row at
// once.
TEST_F(ServerTest, ALetGoLostWhereTheSessionOutlivesItsClientLeavesNoLock)
{
    struct Case
    {
        const char *name;
        CommitProxy::Cut cut;
        int refused;
        int answerWaitMs;
        bool untracked;
    };
    const Case cases[] {{"data", CommitProxy::Cut::RequestLostSessionKept, 0, 5000, false},
        {"silent", CommitProxy::Cut::RequestSilentSessionKept, 1, 1500, false},
        {"untracked", CommitProxy::Cut::RequestLostSessionKept, 0, 5000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto tracked = qScopeGuard([&] {
            server->runSql(QStringLiteral("ALTER DATABASE \"%1\" RESET track_activities").arg(login.database),
                login.database);
        });
        if (c.untracked) {
            ASSERT_EQ(server->runSql(QStringLiteral("ALTER DATABASE \"%1\" SET track_activities = off; SELECT 'off'")
                                         .arg(login.database),
                          login.database),
                "off");
        }
        const QString folder = QStringLiteral("/") + QLatin1String(c.name);
        const QString name = QLatin1String(c.name);
        CommitProxy proxy(root.makeDir(QStringLiteral("proxy-") + name), server->socketFolder());
        ASSERT_TRUE(proxy.listening());
        auto db = Database::open(
            pc(QStringLiteral("pc1-") + name, throughProxy(c.answerWaitMs, QStringLiteral("proxy-") + name)) + folder);
        db->createTable(items());
        Table t(db, QStringLiteral("Items"));
        openWithTwoRows(t);
        auto other = Database::open(pc(QStringLiteral("pc2-") + name, login) + folder);
        Table u(other, QStringLiteral("Items"));
        u.open();
        const auto sessions = [&] {
            return server->runSql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                                 "current_database() AND pid <> pg_backend_pid()"),
                login.database);
        };
        const QString before = sessions();

        ASSERT_TRUE(t.first());
        t.edit();
        t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("stored"));
        proxy.refuseNext(c.refused);
        proxy.arm(c.cut, "pg_advisory_unlock(");
        EXPECT_NO_THROW(t.post());
        EXPECT_EQ(proxy.cuts(), 1);
        EXPECT_EQ(proxy.refused(), c.refused);
        // No lock of a writer is held (the two open cursors hold their
        // tables' shared ones).
        EXPECT_EQ(server->runSql(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND mode "
                                                "= 'ExclusiveLock' AND database = (SELECT oid FROM pg_database WHERE "
                                                "datname = current_database())"),
                      login.database),
            "0");
        // The old session ended, the new one in its place.
        if (c.cut == CommitProxy::Cut::RequestLostSessionKept) {
            EXPECT_EQ(sessions(), before);
        }
        ASSERT_TRUE(u.first());
        try {
            u.edit();
            u.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("second"));
            u.post();
        } catch (const EDBEngineError &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
        EXPECT_EQ(server->runSql(QStringLiteral("SELECT string_agg(\"Name\", ',') FROM \"%1\".\"Items\" WHERE "
                                                "\"Name\" <> ''")
                                     .arg(folder),
                      login.database),
            "second");
    }
}

// A row's lock let go of after its change was stored, the request lost as
// the network goes silent: the change is told stored, the connection made
// again at once is tried once within the short bound of a silence's check
// and given up, and the next statement, once the network is back, makes it
// again and stores.
TEST_F(ServerTest, ALetGoLostAsTheNetworkGoesSilentGivesUpTheRemakingAfterOneShortAttempt)
{
    CommitProxy proxy(root.makeDir(QStringLiteral("proxy")), server->socketFolder());
    ASSERT_TRUE(proxy.listening());
    auto db = Database::open(pc(QStringLiteral("pc1"), throughProxy(5000)) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);

    ASSERT_TRUE(t.first());
    t.edit();
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("stored"));
    proxy.arm(CommitProxy::Cut::RequestLostThenSilent, "pg_advisory_unlock(");
    EXPECT_NO_THROW(t.post());
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_EQ(proxy.connectionsUnanswered(), 1);

    proxy.arm(CommitProxy::Cut::None);
    try {
        ASSERT_TRUE(t.first());
        t.edit();
        t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("again"));
        t.post();
    } catch (const EDBEngineError &e) {
        ADD_FAILURE() << e.message().toStdString();
    }
    EXPECT_EQ(proxy.connectionsUnanswered(), 1);
    EXPECT_EQ(server->runSql(QStringLiteral("SELECT string_agg(\"Name\", ',') FROM \"/data\".\"Items\" WHERE "
                                            "\"Name\" IN ('stored', 'again')"),
                  login.database),
        "again");
}

// A catalogue made before the marks' rows named their server session gets
// the two columns at the first set-up; the rows idle for 30 days go then,
// except one whose lock an earlier version's session still holds, and the
// new row names the session that set it up.
TEST_F(ServerTest, AnOlderCatalogueGetsItsMarksSessionColumnsAndKeepsAnEarlierVersionsLockedRow)
{
    const auto sql = [&](const QString &text) { return server->runSql(text, login.database); };
    const QString marks = QStringLiteral("\"/old\"._kwa_marks");
    ASSERT_EQ(sql(QStringLiteral("CREATE SCHEMA \"/old\"; CREATE TABLE %1(id bigint PRIMARY KEY, n bigint NOT NULL, "
                                 "changes bigint, last bigint, at timestamptz NOT NULL DEFAULT now()); INSERT INTO "
                                 "%1(id, n, at) VALUES (4294967297, 1, now() - interval '31 days'), (77, 1, now() - "
                                 "interval '31 days'); SELECT count(*) FROM %1")
                      .arg(marks)),
        "2");
    // An earlier version's PC holds the lock named by its row (1, 1).
    PGconn *earlier = PQconnectdb(QStringLiteral("host=%1 dbname=%2 user=%3")
                                      .arg(server->socketFolder(), login.database, login.user)
                                      .toUtf8()
                                      .constData());
    ASSERT_EQ(PQstatus(earlier), CONNECTION_OK) << PQerrorMessage(earlier);
    PQclear(PQexec(earlier, "SELECT pg_advisory_lock(1, 1)"));

    auto db = Database::open(pc(QStringLiteral("pc1"), login) + QStringLiteral("/old"));
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_schema = '/old' AND "
                                 "table_name = '_kwa_marks' AND column_name IN ('pid', 'started')")),
        "2");
    EXPECT_EQ(sql(QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY id) FROM %1 WHERE pid IS NULL").arg(marks)),
        "4294967297");
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM %1 m JOIN pg_stat_activity a ON a.pid = m.pid AND "
                                 "a.backend_start = m.started")
                      .arg(marks)),
        "1");
    // Its own row, idle for 31 days as far as the catalogue tells, stays
    // while its session runs; the earlier version's row goes once its lock
    // is let go.
    sql(QStringLiteral("UPDATE %1 SET at = now() - interval '31 days'").arg(marks));
    PQclear(PQexec(earlier, "SELECT pg_advisory_unlock(1, 1)"));
    PQfinish(earlier);
    auto second = Database::open(pc(QStringLiteral("pc2"), login) + QStringLiteral("/old"));
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM %1 WHERE pid IS NULL").arg(marks)), "0");
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM %1 m JOIN pg_stat_activity a ON a.pid = m.pid AND "
                                 "a.backend_start = m.started")
                      .arg(marks)),
        "2");
}

// The two columns added to an older catalogue's marks wait for the table
// only a short while: a transaction of another connection that read the
// table and stays open (a backup under way) makes the opening PC be told,
// naming that connection, with nothing changed; once it ends, the folder
// opens and gets the columns. (The other transaction ends by itself later,
// so that a wait without a bound ends too.)
TEST_F(ServerTest, AnOlderCataloguesMarksColumnsWaitOnlyShortlyForATransactionHoldingTheTable)
{
    const auto sql = [&](const QString &text) { return server->runSql(text, login.database); };
    ASSERT_EQ(sql(QStringLiteral("CREATE SCHEMA \"/old\"; CREATE TABLE \"/old\"._kwa_marks(id bigint PRIMARY KEY, n "
                                 "bigint NOT NULL, changes bigint, last bigint, at timestamptz NOT NULL DEFAULT now()); "
                                 "INSERT INTO \"/old\"._kwa_marks(id, n) VALUES (77, 1); SELECT count(*) FROM "
                                 "\"/old\"._kwa_marks")),
        "1");
    PGconn *reader = PQconnectdb(QStringLiteral("host=%1 dbname=%2 user=%3 application_name=backup")
                                     .arg(server->socketFolder(), login.database, login.user)
                                     .toUtf8()
                                     .constData());
    ASSERT_EQ(PQstatus(reader), CONNECTION_OK) << PQerrorMessage(reader);
    PQclear(PQexec(reader, "SET idle_in_transaction_session_timeout = '20s'; BEGIN; SELECT count(*) FROM "
                           "\"/old\"._kwa_marks"));
    const QString readerPid = QString::number(PQbackendPID(reader));
    const QString columns = QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_schema = "
                                           "'/old' AND table_name = '_kwa_marks' AND column_name IN ('pid', "
                                           "'started')");
    ServerLogin quick = login;
    quick.answerWaitMs = 4000;
    const QString folder = pc(QStringLiteral("pc1"), quick) + QStringLiteral("/old");
    try {
        Database::open(folder);
        ADD_FAILURE() << "opened while the table was held";
    } catch (const EDBEngineError &e) {
        const QString told = e.message();
        EXPECT_TRUE(told.contains(QStringLiteral("process %1 (backup").arg(readerPid))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("Nothing was changed"))) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("lock timeout"))) << told.toStdString();
    }
    EXPECT_EQ(sql(columns), "0");
    EXPECT_EQ(sql(QStringLiteral("SELECT string_agg(id::text, ',') FROM \"/old\"._kwa_marks")), "77");

    PQclear(PQexec(reader, "COMMIT"));
    PQfinish(reader);
    EXPECT_NO_THROW(Database::open(folder));
    EXPECT_EQ(sql(columns), "2");
}

// A lost commit is settled by what the server holds, whatever became of
// the connection's mark row meanwhile (removed by a restore of the catalogue
// or by hand; a commit writes it back): a commit the server has is told
// stored, one it has not is told not stored and goes once when posted again.
// The clean-up of rows idle for 30 days at another PC's set-up passes over
// the row of a connection still open.
TEST_F(ServerTest, ALostCommitIsSettledByTheServerWhateverBecameOfTheMarkRow)
{
    CommitProxy proxy(root.makeDir(QStringLiteral("proxy")), server->socketFolder());
    ASSERT_TRUE(proxy.listening());
    const ServerLogin through = throughProxy(1000);
    auto db = Database::open(pc(QStringLiteral("pc1"), through) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);
    const auto sql = [&](const QString &text) { return server->runSql(text, login.database); };
    const QString marks = QStringLiteral("\"/data\"._kwa_marks");

    // PC1's row and one of a connection long gone, both idle for 31 days as
    // far as the catalogue tells; then PC2 sets up.
    ASSERT_EQ(sql(QStringLiteral("UPDATE %1 SET at = now() - interval '31 days'; INSERT INTO %1(id, n, at) VALUES "
                                 "(12345, 1, now() - interval '31 days'); SELECT count(*) FROM %1")
                      .arg(marks)),
        "2");
    Database::open(pc(QStringLiteral("pc2"), login) + QStringLiteral("/data"));
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM %1 WHERE at < now() - interval '30 days'").arg(marks)), "1");
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM %1 WHERE id = 12345").arg(marks)), "0");

    struct Case
    {
        const char *what;
        CommitProxy::Cut cut;
        bool appending; // else an edit outside a transaction
        bool stored; // the server has it when the answer is lost
    };
    const Case cases[] = {
        {"append answer lost", CommitProxy::Cut::AnswerLost, true, true},
        {"append commit lost", CommitProxy::Cut::CommitLost, true, false},
        {"edit answer lost", CommitProxy::Cut::AnswerLost, false, true},
        {"edit lost", CommitProxy::Cut::RequestLost, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromLatin1(c.what);
        ASSERT_EQ(sql(QStringLiteral("DELETE FROM %1; SELECT count(*) FROM %1").arg(marks)), "0");
        if (c.appending) {
            t.append();
        } else {
            ASSERT_TRUE(t.first());
            t.edit();
        }
        t.fieldByName(QStringLiteral("Name")).setAsString(name);
        const int cutsBefore = proxy.cuts();
        if (c.appending)
            proxy.arm(c.cut);
        else
            proxy.arm(c.cut, name.toUtf8(), CommitProxy::ReadyForQuery());
        bool told = false;
        try {
            t.post();
        } catch (const EDBEngineError &e) {
            told = true;
            EXPECT_TRUE(e.message().contains(QStringLiteral("was not stored"))) << e.message().toStdString();
        }
        EXPECT_EQ(proxy.cuts(), cutsBefore + 1);
        // A change outside a transaction not stored goes once more by itself.
        EXPECT_EQ(told, c.appending && !c.stored);
        if (t.state() != Table::Browse) {
            ASSERT_NO_THROW(t.post());
        }
        EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"/data\".\"Items\" WHERE \"Name\" = '%1'").arg(name)),
            "1");
    }
}

// A change outside a transaction (an edit's Post, an append to a table
// without a counter, a Delete) is its own transaction: its answer dropped
// with the connection closed or gone silent, or the change itself lost on
// its way. The server is asked on a new connection: a change it has is done
// (the record leaves Edit, no error, the appended record shows its row);
// one it has not is made again there. Never "another user changed the
// record" for this PC's own change; each stored once.
TEST_F(ServerTest, AChangeOutsideATransactionWhoseAnswerIsLostIsSettledByTheServer)
{
    CommitProxy proxy(root.makeDir(QStringLiteral("proxy")), server->socketFolder());
    ASSERT_TRUE(proxy.listening());
    const ServerLogin through = throughProxy(1000);
    auto db = Database::open(pc(QStringLiteral("pc"), through) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);
    TableDef notes;
    notes.name = QStringLiteral("Notes");
    notes.fields = {fd("Name", FieldKind::Alpha, 20)};
    db->createTable(notes);
    Table n(db, QStringLiteral("Notes"));
    n.open();
    const CutCase cases[] = {
        {"answer lost", CommitProxy::Cut::AnswerLost},
        {"answer silent", CommitProxy::Cut::AnswerSilent},
        {"change lost", CommitProxy::Cut::RequestLost},
    };
    for (const bool appending : {false, true}) {
        for (const CutCase &c : cases) {
            SCOPED_TRACE(appending ? "append" : "edit");
            SCOPED_TRACE(c.what);
            const QString name = QString::fromLatin1(c.what);
            Table &table = appending ? n : t;
            if (appending) {
                table.append();
            } else {
                ASSERT_TRUE(table.first());
                table.edit();
            }
            table.fieldByName(QStringLiteral("Name")).setAsString(name);
            const int cutsBefore = proxy.cuts();
            proxy.arm(c.cut, name.toUtf8(), CommitProxy::ReadyForQuery());
            EXPECT_NO_THROW(table.post());
            EXPECT_EQ(proxy.cuts(), cutsBefore + 1);
            EXPECT_EQ(table.state(), Table::Browse);
            EXPECT_EQ(server->runSql(QStringLiteral("SELECT count(*) FROM \"/data\".\"%1\" WHERE \"Name\" = '%2'")
                                         .arg(table.tableName(), name),
                          login.database),
                "1");
            EXPECT_EQ(table.fieldByName(QStringLiteral("Name")).asString(), name);
            // The record is the stored row: it is edited again as any other.
            table.edit();
            table.fieldByName(QStringLiteral("Name")).setAsString(name + QStringLiteral("!"));
            EXPECT_NO_THROW(table.post());
            EXPECT_EQ(server->runSql(QStringLiteral("SELECT string_agg(\"Name\", ',') FROM \"/data\".\"%1\" WHERE "
                                         "\"Name\" LIKE '%2%'")
                                         .arg(table.tableName(), name),
                          login.database),
                name + QStringLiteral("!"));
        }
    }

    // A Delete whose answer is lost, closed and silent. On a new session the
    // statement's words go out again (the cut falls on the answer holding
    // the rows it deleted).
    for (const CommitProxy::Cut cut : {CommitProxy::Cut::AnswerLost, CommitProxy::Cut::AnswerSilent}) {
        ASSERT_EQ(server->terminateSessions(login.database), 1);
        const int before = rows(db, QStringLiteral("Items"));
        ASSERT_TRUE(t.last());
        proxy.arm(cut, "DELETE", QByteArray("SELECT 1\0", 9));
        const int cutsBefore = proxy.cuts();
        EXPECT_NO_THROW(t.deleteRecord());
        EXPECT_EQ(proxy.cuts(), cutsBefore + 1);
        EXPECT_EQ(rows(db, QStringLiteral("Items")), before - 1);
        t.append();
        t.post();
    }
}

// An edit stored, whose letting go of the row's lock is lost with the
// connection: the edit is not told as failed, the row is stored once, and
// the row is free for another PC (the server let go with the session).
TEST_F(ServerTest, AnEditWhoseLettingGoOfItsLockIsLostIsNotToldAsFailed)
{
    CommitProxy proxy(root.makeDir(QStringLiteral("proxy")), server->socketFolder());
    ASSERT_TRUE(proxy.listening());
    const ServerLogin through = throughProxy(1000);
    auto db = Database::open(pc(QStringLiteral("pc"), through) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);
    ASSERT_TRUE(t.first());
    t.edit();
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("edited"));
    const int cutsBefore = proxy.cuts();
    proxy.arm(CommitProxy::Cut::RequestLost, "pg_advisory_unlock");
    EXPECT_NO_THROW(t.post());
    EXPECT_EQ(proxy.cuts(), cutsBefore + 1);
    EXPECT_EQ(server->runSql(QStringLiteral("SELECT count(*) FROM \"/data\".\"Items\" WHERE \"Name\" = 'edited'"),
                  login.database),
        "1");
    auto otherDb = Database::open(pc(QStringLiteral("other"), login) + QStringLiteral("/data"));
    Table other(otherDb, QStringLiteral("Items"));
    other.open();
    ASSERT_TRUE(other.locate(QStringLiteral("Name"), QStringLiteral("edited")));
    EXPECT_NO_THROW(other.edit());
    other.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("again"));
    EXPECT_NO_THROW(other.post());
    // The first PC goes on, on a new connection.
    EXPECT_EQ(rows(db, QStringLiteral("Items")), 2);
}

// Prepared statements the server forgot between transactions (DEALLOCATE,
// or DISCARD ALL as a connection pooler runs between its clients, which
// lets go of the session's search path and locks too) are prepared anew and
// the command goes once more: every append, edit and transaction after is
// stored once.
TEST_F(ServerTest, StatementsTheServerForgotArePreparedAgainAndEachChangeIsStoredOnce)
{
    auto db = Database::open(pc(QStringLiteral("pc"), login) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);
    const auto stored = [&](const QString &name) {
        return server->runSql(
            QStringLiteral("SELECT count(*) FROM \"/data\".\"Items\" WHERE \"Name\" = '%1'").arg(name), login.database);
    };
    const auto inTransaction = [&](const QString &name) {
        db->startTransaction();
        t.append();
        t.fieldByName(QStringLiteral("Name")).setAsString(name);
        t.post();
        db->commit();
    };
    struct Forget
    {
        const char *command;
        const char *name; // of the rows stored after it
    };
    const Forget forgets[] = {{"DEALLOCATE kwa_mark", "mark"}, {"DEALLOCATE kwa_version", "version"},
        {"DEALLOCATE ALL", "all"}, {"DISCARD ALL", "discard"}};
    int warm = 0;
    for (const Forget &f : forgets) {
        SCOPED_TRACE(f.command);
        const QString name = QString::fromLatin1(f.name);
        // Before each: a transaction and a look at the catalogue, which leave the
        // mark's and the catalogue version's statements prepared.
        const auto forget = [&] {
            db->tableExists(QStringLiteral("Items"));
            inTransaction(QStringLiteral("warm %1").arg(++warm));
            db->tableExists(QStringLiteral("Items"));
            Query prepared(db, QStringLiteral("SELECT count(*) FROM pg_prepared_statements WHERE name IN "
                                              "('kwa_mark', 'kwa_version')"));
            prepared.open();
            ASSERT_EQ(prepared.field(0).asInteger(), 2);
            db->execute(QString::fromLatin1(f.command));
        };
        forget();
        EXPECT_NO_THROW(inTransaction(name + QStringLiteral(" transaction")));
        EXPECT_EQ(stored(name + QStringLiteral(" transaction")), "1");
        forget();
        EXPECT_NO_THROW({
            t.append();
            t.fieldByName(QStringLiteral("Name")).setAsString(name + QStringLiteral(" append"));
            t.post();
        });
        EXPECT_EQ(stored(name + QStringLiteral(" append")), "1");
        forget();
        EXPECT_NO_THROW({
            ASSERT_TRUE(t.first());
            t.edit();
            t.fieldByName(QStringLiteral("Name")).setAsString(name + QStringLiteral(" edit"));
            t.post();
        });
        EXPECT_EQ(stored(name + QStringLiteral(" edit")), "1");
        EXPECT_EQ(t.state(), Table::Browse);
    }
    EXPECT_EQ(rows(db, QStringLiteral("Items")), 2 + warm + 4 * 2);
}

// A transaction whose first command goes as a query of its own (a bulk
// append's COPY, or the lock of the table it writes) after the server let go
// of the session's prepared statements (DISCARD ALL, DEALLOCATE ALL, or the
// commit's own statement let go): it is stored at once, and once.
TEST_F(ServerTest, ABulkAppendFirstInItsTransactionAfterTheStatementsWereForgottenIsStoredOnce)
{
    auto db = Database::open(pc(QStringLiteral("pc"), login) + QStringLiteral("/data"));
    TableDef notes;
    notes.name = QStringLiteral("Notes");
    notes.fields = {fd("Name", FieldKind::Alpha, 20)};
    db->createTable(notes);
    const auto append = [&](const QString &name) {
        appendStoredRows(*db, QStringLiteral("Notes"), notes.fields,
            {QVariant(name + QStringLiteral(" 1")), QVariant(name + QStringLiteral(" 2"))});
    };
    const auto stored = [&](const QString &name) {
        return server->runSql(
            QStringLiteral("SELECT count(*) FROM \"/data\".\"Notes\" WHERE \"Name\" LIKE '%1 _'").arg(name),
            login.database);
    };
    int warm = 0;
    for (const char *forget : {"DISCARD ALL", "DEALLOCATE ALL", "DEALLOCATE kwa_mark"}) {
        // Open, a cursor holds the table: the COPY goes first; closed, the
        // table's lock is taken first.
        for (const bool open : {true, false}) {
            const QString name
                = QStringLiteral("%1 %2").arg(QString::fromLatin1(forget), QString::fromLatin1(open ? "open" : "closed"));
            SCOPED_TRACE(name.toStdString());
            std::optional<Table> cursor;
            if (open) {
                cursor.emplace(db, QStringLiteral("Notes"));
                cursor->open();
            }
            // A store first: the commit's statement is prepared on the session.
            append(QStringLiteral("warm %1").arg(++warm));
            db->execute(QString::fromLatin1(forget));
            EXPECT_NO_THROW(append(name));
            EXPECT_EQ(stored(name), "2");
        }
    }
    EXPECT_EQ(rows(db, QStringLiteral("Notes")), 2 * warm + 2 * 6);
}

// A cursor lets go of its lock on a session the server discarded (DISCARD
// ALL let go of the locks already) without the server's warning that the
// session held no such lock; the warning stays where the lock went another
// way.
TEST_F(ServerTest, ALockTheDiscardedSessionLostIsLetGoWithoutAWarning)
{
    auto db = Database::open(pc(QStringLiteral("pc"), login) + QStringLiteral("/data"));
    db->createTable(items());
    const auto closeWarns = [&](const char *command) {
        Table t(db, QStringLiteral("Items"));
        t.open();
        db->execute(QString::fromLatin1(command));
        ::testing::internal::CaptureStderr();
        t.close();
        return ::testing::internal::GetCapturedStderr();
    };
    const std::string discarded = closeWarns("DISCARD ALL");
    EXPECT_EQ(discarded.find("lock"), std::string::npos) << discarded;
    const std::string unlocked = closeWarns("SELECT pg_advisory_unlock_all()");
    EXPECT_NE(unlocked.find("lock"), std::string::npos) << unlocked;
}

// The round trips of a user's single changes outside a transaction: a
// change is one request, its commit and what settles a lost answer carried
// in it; a transaction's end (its mark and COMMIT) is one too.
TEST_F(ServerTest, ASingleChangeTakesOneRoundTripOfItsOwn)
{
    CommitProxy proxy(root.makeDir(QStringLiteral("proxy")), server->socketFolder());
    ASSERT_TRUE(proxy.listening());
    const ServerLogin through = throughProxy(login.answerWaitMs);
    auto db = Database::open(pc(QStringLiteral("pc"), through) + QStringLiteral("/data"));
    db->createTable(items());
    TableDef notes;
    notes.name = QStringLiteral("Notes");
    notes.fields = {fd("Name", FieldKind::Alpha, 20)};
    db->createTable(notes);
    Table t(db, QStringLiteral("Items"));
    Table n(db, QStringLiteral("Notes"));
    openWithTwoRows(t);
    openWithTwoRows(n);
    const auto requests = [&proxy](const std::function<void()> &change) {
        const int before = proxy.requests();
        change();
        return proxy.requests() - before;
    };
    // Each change once first: its statements are prepared on the session.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(t.first());
        t.edit();
        t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("edit %1").arg(round));
        // The row lock's session asked, the UPDATE, the lock let go.
        const int edit = requests([&] { t.post(); });
        n.append();
        // The INSERT.
        const int append = requests([&] { n.post(); });
        t.append();
        // The counter's step with its transaction's BEGIN, the INSERT, the
        // mark and COMMIT.
        const int appendCounted = requests([&] { t.post(); });
        ASSERT_TRUE(n.last());
        // The row lock, the DELETE, the lock let go, the rows beside read.
        const int remove = requests([&] { n.deleteRecord(); });
        if (round == 1) {
            EXPECT_EQ(edit, 3);
            EXPECT_EQ(append, 1);
            EXPECT_EQ(appendCounted, 3);
            EXPECT_EQ(remove, 5);
        }
    }
    // A transaction within a transaction (a poll's rows stored in bulk
    // inside the poll's store) takes no round trip of its own: its start
    // and end go with the next command.
    const auto store = [&](bool nested) {
        return requests([&] {
            Transaction outer(*db);
            n.append();
            n.post();
            if (nested) {
                Transaction inner(*db);
                n.append();
                n.post();
                inner.commit();
            } else {
                n.append();
                n.post();
            }
            outer.commit();
        });
    };
    const int plain = store(false);
    EXPECT_EQ(store(true), plain);
    EXPECT_EQ(store(false), plain);
}

// PC1 edits a row under its lock, and its session is terminated. While
// another PC (a process of its own) holds the row, PC1's Post is refused
// each time; once that PC let go without a change, the Post goes. When
// another PC changed the row and let go in the meantime, PC1's Post is
// refused each time and that PC's value stays; an edit begun again posts.
TEST_F(ServerTest, AnEditWhoseRowLockWasLostWithItsSessionOverwritesNoOtherPc)
{
    qputenv("KWA_LOCK_SERVER", login.server.toUtf8());
    qputenv("KWA_LOCK_DATABASE", login.database.toUtf8());
    qputenv("KWA_LOCK_USER", login.user.toUtf8());
    auto db = Database::open(pc(QStringLiteral("pc1"), login) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);
    // Ends the session of a PC, or every session but that PC's, and waits
    // until the server has let go of its locks.
    const auto session = [](const std::shared_ptr<Database> &pcDb) {
        Query q(pcDb, QStringLiteral("SELECT pg_backend_pid()"));
        q.open();
        return q.field(0).asInteger();
    };
    const auto terminate = [this](const QString &which) {
        return server->runSql(QStringLiteral("SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
                                             "WHERE application_name = 'KwaParlan' AND datname = '%1' AND %2")
                                  .arg(login.database, which),
            QStringLiteral("postgres"));
    };
    const auto name = [this](int id) {
        return server->runSql(QStringLiteral("SELECT \"Name\" FROM \"/data\".\"Items\" WHERE \"Id\" = %1").arg(id),
            login.database);
    };
    const auto refused = [&t](const char *says) {
        for (int attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE(attempt);
            try {
                t.post();
                ADD_FAILURE() << "posted over the other PC";
            } catch (const EDBEngineError &e) {
                EXPECT_EQ(e.code(), ErrRecordLocked);
                EXPECT_TRUE(e.message().contains(QString::fromLatin1(says))) << e.message().toStdString();
            }
            EXPECT_EQ(t.state(), Table::Edit);
        }
    };

    // Another PC holds the row.
    ASSERT_TRUE(t.first());
    t.edit();
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("pc1"));
    const qint64 pc1 = session(db);
    ASSERT_EQ(terminate(QStringLiteral("pid = %1").arg(pc1)), "1");
    {
        HelperProcess holder(QStringLiteral(KWA_DB_LOCK_HOLDER),
            {root.makeDir(QStringLiteral("pc2")) + QStringLiteral("/data"), QStringLiteral("Items"), QStringLiteral("row"),
                QStringLiteral("1")});
        ASSERT_TRUE(holder.waitForLine("locked")) << holder.errors();
        refused("Record locked by another user");
        EXPECT_EQ(name(1), QString());
        ASSERT_EQ(terminate(QStringLiteral("pid <> %1").arg(session(db))), "1");
    }
    EXPECT_NO_THROW(t.post());
    EXPECT_EQ(name(1), QStringLiteral("pc1"));

    // Another PC changed the row and let go while PC1's session was away.
    ASSERT_TRUE(t.last());
    t.edit();
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("pc1"));
    ASSERT_EQ(terminate(QStringLiteral("pid = %1").arg(session(db))), "1");
    auto otherPc = Database::open(pc(QStringLiteral("pc2"), login) + QStringLiteral("/data"));
    Table other(otherPc, QStringLiteral("Items"));
    other.open();
    ASSERT_TRUE(other.last());
    other.edit();
    other.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("pc2"));
    other.post();
    refused("another user changed the record");
    EXPECT_EQ(name(2), QStringLiteral("pc2"));
    t.cancel();
    t.edit();
    EXPECT_EQ(t.fieldByName(QStringLiteral("Name")).asString(), QStringLiteral("pc2"));
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("pc1 after pc2"));
    EXPECT_NO_THROW(t.post());
    EXPECT_EQ(name(2), QStringLiteral("pc1 after pc2"));
    for (const char *variable : {"KWA_LOCK_SERVER", "KWA_LOCK_DATABASE", "KWA_LOCK_USER"})
        qunsetenv(variable);
}

// A connection lost under a transaction within a transaction (its start and
// its end are savepoints of the outer one) is named with the alias and the
// server, as at any other step; nothing of the outer transaction is stored.
TEST_F(ServerTest, ALostConnectionAtANestedTransactionNamesAliasAndServer)
{
    auto db = Database::open(pc(QStringLiteral("pc"), login) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);
    for (const bool atItsEnd : {false, true}) {
        SCOPED_TRACE(atItsEnd ? "lost before the inner commit" : "lost before the inner start");
        try {
            Transaction outer(*db);
            t.append();
            t.post();
            if (atItsEnd) {
                Transaction inner(*db);
                t.append();
                t.post();
                ASSERT_EQ(server->terminateSessions(login.database), 1);
                inner.commit();
            } else {
                ASSERT_EQ(server->terminateSessions(login.database), 1);
                Transaction inner(*db);
                inner.commit();
            }
            outer.commit();
            FAIL() << "stored across a terminated session";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrIo);
            for (const QString &part : {QStringLiteral("SHOPDATA"), login.server, QStringLiteral("lost its connection")})
                EXPECT_TRUE(e.message().contains(part)) << e.message().toStdString();
        }
        if (t.state() != Table::Browse)
            t.cancel();
        EXPECT_EQ(rows(db, QStringLiteral("Items")), 2);
    }
}

// A network that falls silent under a store (no answer, no reset): the
// store fails within the login's bound of waiting (shortened here to 1.5 s
// from the 20 s a shop runs with), naming the alias and the server, and
// once the network is back the next store makes the connection again and
// stores. The network gives up after 20 s: without a bound the store would
// hang that long.
TEST_F(ServerTest, AStoreOnASilentNetworkFailsWithinTheBoundAndTheNextStoreReconnects)
{
    SilentNetwork network(server->socketFolder() + QStringLiteral("/.s.PGSQL.5432"), 20000);
    ASSERT_FALSE(network.server().isEmpty());
    ServerLogin viaNetwork = login;
    viaNetwork.server = network.server();
    viaNetwork.answerWaitMs = 1500;
    auto db = Database::open(pc(QStringLiteral("pc"), viaNetwork) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);

    for (const bool inTheMiddle : {false, true}) {
        SCOPED_TRACE(inTheMiddle ? "silent in the middle of a store" : "silent before a store");
        QElapsedTimer waited;
        try {
            if (!inTheMiddle) {
                network.fallSilent();
                waited.start();
            }
            Transaction store(*db);
            t.append();
            t.post();
            if (inTheMiddle) {
                network.fallSilent();
                waited.start();
            }
            t.append();
            t.post();
            store.commit();
            FAIL() << "stored over a silent network";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrIo);
            for (const QString &part : {QStringLiteral("SHOPDATA"), network.server(), QStringLiteral("no answer")})
                EXPECT_TRUE(e.message().contains(part)) << e.message().toStdString();
        }
        // The bound, the check over a second connection (2 s at least to
        // connect) and some time to spare on a loaded machine.
        EXPECT_LT(waited.elapsed(), 10000);
        if (t.state() != Table::Browse)
            t.cancel();

        network.comeBack();
        Transaction store(*db);
        t.append();
        ASSERT_NO_THROW(t.post());
        ASSERT_NO_THROW(store.commit());
    }
    EXPECT_EQ(rows(db, QStringLiteral("Items")), 4);
}

// A network gone silent under a store, whose server then refuses new
// connections at once: the check made over a second connection is told
// with the refusal's own words, not as a server it could not reach in time.
TEST_F(ServerTest, ASilenceWhoseCheckIsRefusedAtOnceIsToldWithTheRefusal)
{
    SilentNetwork network(server->socketFolder() + QStringLiteral("/.s.PGSQL.5432"), 20000);
    ASSERT_FALSE(network.server().isEmpty());
    ServerLogin viaNetwork = login;
    viaNetwork.server = network.server();
    viaNetwork.answerWaitMs = 1500;
    auto db = Database::open(pc(QStringLiteral("pc"), viaNetwork) + QStringLiteral("/data"));
    db->createTable(items());
    Table t(db, QStringLiteral("Items"));
    openWithTwoRows(t);
    network.fallSilent();
    network.refuseNew();
    try {
        Transaction store(*db);
        t.append();
        t.post();
        store.commit();
        FAIL() << "stored over a silent network";
    } catch (const EDBEngineError &e) {
        SCOPED_TRACE(e.message().toStdString());
        EXPECT_TRUE(e.message().contains(QStringLiteral("was refused:")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("Connection refused")));
        EXPECT_FALSE(e.message().contains(QStringLiteral("could not reach it")));
    }
}

// A command the server works on for longer than the bound is waited for:
// the bound cuts only a connection the server is not at work on.
TEST_F(ServerTest, ACommandTheServerWorksOnPastTheBoundIsWaitedFor)
{
    ServerLogin patient = login;
    patient.answerWaitMs = 500;
    auto db = Database::open(pc(QStringLiteral("pc"), patient) + QStringLiteral("/data"));
    Query slow(db, QStringLiteral("SELECT 7 FROM pg_sleep(2)"));
    ASSERT_NO_THROW(slow.open());
    EXPECT_EQ(slow.field(0).asInteger(), 7);
}

// What a role's own settings on the server do to a PC's work is told in the
// program's words (never the server's), with whether the change was stored
// and what to do: a statement_timeout or a lock_timeout that cancels a store
// waiting for a table another connection holds, and a connection limit the
// PC's second folder goes past. Nothing of the refused store is stored and
// no lock is left.
TEST_F(ServerTest, ARolesTimeoutsAndConnectionLimitAreToldInTheProgramsWords)
{
    const QString limited = login.database + QStringLiteral("_one");
    struct Case
    {
        const char *what;
        const char *roleSql; // run as the test's user, %1 the role, %2 the database
        const char *says;
        const char *engine; // the server's words, never shown
    };
    const Case cases[] = {
        {"statement timeout", "ALTER ROLE \"%1\" IN DATABASE %2 SET statement_timeout = '300ms'",
            "statement_timeout of 300ms", "canceling statement"},
        {"lock timeout", "ALTER ROLE \"%1\" IN DATABASE %2 SET lock_timeout = '300ms'", "lock_timeout of 300ms",
            "canceling statement"},
        {"connection limit", "CREATE ROLE \"%1\" LOGIN CONNECTION LIMIT 1; GRANT ALL ON DATABASE %2 TO \"%1\"",
            "CONNECTION LIMIT", "too many connections"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool limit = QByteArray(c.what) == "connection limit";
        ServerLogin as = login;
        if (limit)
            as.user = limited;
        ASSERT_FALSE(server->runSql(QString::fromLatin1(c.roleSql).arg(as.user, login.database) + "; SELECT 1",
                                 login.database)
                         .isNull());
        const QString name = QString::fromLatin1(c.what).replace(' ', '_');
        const QString folder = pc(name, as);
        QString told;
        try {
            auto db = Database::open(folder + QLatin1Char('/') + name);
            if (limit) {
                Database::open(folder + QLatin1Char('/') + name + QStringLiteral("/Backup"));
            } else {
                db->createTable(items());
                Table t(db, QStringLiteral("Items"));
                t.open();
                PGconn *holder = PQconnectdb(QStringLiteral("host=%1 dbname=%2 user=%3 options='-c lock_timeout=0 "
                                                            "-c statement_timeout=0'")
                                                 .arg(server->socketFolder(), login.database, login.user)
                                                 .toUtf8()
                                                 .constData());
                PQclear(PQexec(holder, QStringLiteral("BEGIN; LOCK TABLE \"/%1\".\"Items\" IN ACCESS EXCLUSIVE MODE")
                                           .arg(name)
                                           .toUtf8()
                                           .constData()));
                try {
                    t.append();
                    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("waited"));
                    t.post();
                } catch (const EDBEngineError &e) {
                    told = e.message();
                }
                PQclear(PQexec(holder, "ROLLBACK"));
                PQfinish(holder);
                EXPECT_EQ(rows(db, QStringLiteral("Items")), 0);
            }
        } catch (const EDBEngineError &e) {
            told = e.message();
        }
        SCOPED_TRACE(told.toStdString());
        EXPECT_TRUE(told.contains(QString::fromLatin1(c.says)));
        EXPECT_FALSE(told.contains(QString::fromLatin1(c.engine)));
        EXPECT_FALSE(told.contains(QStringLiteral("FATAL")));
        EXPECT_FALSE(told.contains(QStringLiteral("ERROR:")));
        if (!limit) {
            EXPECT_TRUE(told.contains(QStringLiteral("nothing of it was stored")));
        }
        EXPECT_EQ(server->runSql(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"),
                      login.database),
            "0");
        if (!limit)
            server->runSql(QString::fromLatin1("ALTER ROLE \"%1\" IN DATABASE %2 RESET ALL")
                               .arg(as.user, login.database),
                login.database);
    }
}

// The table of the connections' marks gets its two columns within the
// shorter of the check's bound and the role's own lock_timeout.
TEST_F(ServerTest, AnOlderCataloguesMarksColumnsWaitNoLongerThanTheRolesLockTimeout)
{
    const auto sql = [&](const QString &text) { return server->runSql(text, login.database); };
    ASSERT_EQ(sql(QStringLiteral("CREATE SCHEMA \"/old\"; CREATE TABLE \"/old\"._kwa_marks(id bigint PRIMARY KEY, n "
                                 "bigint NOT NULL, changes bigint, last bigint, at timestamptz NOT NULL DEFAULT now()); "
                                 "ALTER ROLE \"%1\" IN DATABASE %2 SET lock_timeout = '500ms'; SELECT 1")
                      .arg(login.user, login.database)),
        "1");
    PGconn *reader = PQconnectdb(QStringLiteral("host=%1 dbname=%2 user=%3")
                                     .arg(server->socketFolder(), login.database, login.user)
                                     .toUtf8()
                                     .constData());
    ASSERT_EQ(PQstatus(reader), CONNECTION_OK) << PQerrorMessage(reader);
    PQclear(PQexec(reader, "BEGIN; SELECT count(*) FROM \"/old\"._kwa_marks"));
    // The check's bound is 10 seconds here.
    ServerLogin patient = login;
    patient.answerWaitMs = 20000;
    try {
        Database::open(pc(QStringLiteral("pc1"), patient) + QStringLiteral("/old"));
        ADD_FAILURE() << "opened while the table was held";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("for 0.5 seconds other connections"))) << e.message().toStdString();
    }
    PQclear(PQexec(reader, "COMMIT"));
    PQfinish(reader);
    auto db = Database::open(pc(QStringLiteral("pc2"), patient) + QStringLiteral("/old"));
    Query timeout(db, QStringLiteral("SELECT current_setting('lock_timeout')"));
    timeout.open();
    EXPECT_EQ(timeout.field(0).asString(), QStringLiteral("500ms"));
}

// A commit whose request is lost is told in the program's words, never the
// client library's: the connection closed before the answer came; or, where
// the request met silence and the server refused the connection made to ask
// it, that it had no connection free. Each says whether the work was stored.
TEST_F(ServerTest, ALostCommitIsToldInTheProgramsWords)
{
    struct Case
    {
        const char *what;
        CommitProxy::Cut cut;
        int refused;
        const char *says;
    };
    const Case cases[] = {
        {"closed", CommitProxy::Cut::CommitLost, 0, "the connection closed before the server's answer came"},
        {"refused check", CommitProxy::Cut::RequestSilentSessionKept, 1,
            "every connection the server allows (max_connections in its postgresql.conf) is in use"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromLatin1(c.what).replace(' ', '_');
        CommitProxy proxy(root.makeDir(QStringLiteral("proxy-") + name), server->socketFolder());
        ASSERT_TRUE(proxy.listening());
        auto db = Database::open(pc(QStringLiteral("pc-") + name, throughProxy(1500, QStringLiteral("proxy-") + name))
            + QLatin1Char('/') + name);
        db->createTable(items());
        Table t(db, QStringLiteral("Items"));
        t.open();
        QString told;
        try {
            Transaction store(*db);
            t.append();
            t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("lost"));
            t.post();
            proxy.refuseNext(c.refused);
            proxy.arm(c.cut);
            store.commit();
        } catch (const EDBEngineError &e) {
            told = e.message();
        }
        SCOPED_TRACE(told.toStdString());
        EXPECT_EQ(proxy.refused(), c.refused);
        EXPECT_TRUE(told.contains(QString::fromLatin1(c.says)));
        EXPECT_TRUE(told.contains(QStringLiteral("the work was not stored")));
        for (const char *engine : {"server closed the connection", "FATAL", "too many clients"})
            EXPECT_FALSE(told.contains(QString::fromLatin1(engine))) << engine;
        EXPECT_EQ(server->runSql(QStringLiteral("SELECT count(*) FROM \"/%1\".\"Items\"").arg(name), login.database),
            "0");
    }
}
