#pragma once

// The table layer's tests run on each engine: SQLite files and a PostgreSQL
// server (tests/support/pg_server.h).

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "tests/support/pg_server.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

enum class EngineKind
{
    SQLite,
    PostgreSQL,
};

inline std::string engineLabel(const ::testing::TestParamInfo<EngineKind> &info)
{
    return info.param == EngineKind::SQLite ? "SQLite" : "PostgreSQL";
}

// Ends the server session of a PC's database, as an administrator or the
// server itself may while the PC is away (its connection is lost; the PC
// finds out at its next statement); true once the server ended it.
inline bool EndServerSession(PgServer &server, const std::shared_ptr<kwa::db::Database> &db)
{
    kwa::db::Query session(db, QStringLiteral("SELECT pg_backend_pid()"));
    session.open();
    const qint64 pid = session.field(0).asInteger();
    session.close();
    return server.runSql(QStringLiteral("SELECT pg_terminate_backend(%1, 10000)").arg(pid), QStringLiteral("postgres"))
        == QLatin1String("t");
}

// Puts the data folders at or below a root on the engine of a test while it
// lives: on the server, in a database of their own.
class EngineScope
{
public:
    void use(EngineKind engine, const QString &root, PgServer *server)
    {
        if (engine != EngineKind::PostgreSQL)
            return;
        m_root = root;
        login.alias = QStringLiteral("TESTSERVER");
        login.server = server->socketFolder();
        login.database = server->freshDatabase();
        login.user = server->user();
        kwa::db::Database::mapServerRoot(root, login);
    }
    ~EngineScope()
    {
        if (!m_root.isEmpty())
            kwa::db::Database::unmapServerRoot(m_root);
    }

    kwa::db::ServerLogin login;

private:
    QString m_root;
};

// In SetUp: the server when the engine needs one, else a skip or a failure.
#define KWA_USE_ENGINE(scope, engine, root)                                                                  \
    do {                                                                                                     \
        PgServer *server_ = nullptr;                                                                         \
        if ((engine) == EngineKind::PostgreSQL) {                                                                \
            server_ = PgServer::instance();                                                                  \
            if (!server_) {                                                                                  \
                if (PgServer::missing())                                                                     \
                    GTEST_SKIP() << PgServer::problem().toStdString();                                       \
                FAIL() << PgServer::problem().toStdString();                                                 \
            }                                                                                                \
        }                                                                                                    \
        (scope).use((engine), (root), server_);                                                              \
    } while (false)

// A fixture whose tests run on each engine: Base sets its data folders up on
// the engine its virtual Engine() names.
template<class Base> class OnEachEngine : public Base, public ::testing::WithParamInterface<EngineKind>
{
protected:
    EngineKind Engine() const override { return this->GetParam(); }
};
