#pragma once

// A throwaway PostgreSQL server for the tests of the server engine: made with
// initdb in a temporary folder on first use, reached through a socket in that
// folder only (no TCP port), stopped and removed when the test program ends.
// The server refuses to run as root, so under root it runs as the
// unprivileged account the server package creates ("postgres").
//
// A test that needs it starts with KWA_REQUIRE_PG_SERVER(server): skipped
// when the programs are missing, failed when the server would not start.
//
// Each test takes a database of its own (freshDatabase()), so that the
// schemas the data folders make never meet another test's.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <unistd.h>

class PgServer
{
public:
    // The running server, started on first call; nullptr when the server's
    // programs are missing or it would not start (skipReason() says why).
    static PgServer *instance()
    {
        static std::unique_ptr<PgServer> server = start();
        return server && server->m_running ? server.get() : nullptr;
    }
    static QString problem() { return reason(); }
    // True when the server's programs are not installed: the only case in
    // which a test of the server engine is skipped instead of failing.
    static bool missing()
    {
        instance();
        return missingPrograms();
    }

    // The folder of the server's socket: the "host" of a login.
    QString socketFolder() const { return m_base + QStringLiteral("/sock"); }
    QString user() const { return QStringLiteral("kwa"); }
    // Creates an empty database and returns its name.
    QString freshDatabase()
    {
        const QString name = QStringLiteral("kwa_test_%1").arg(++m_databases);
        runSql(QStringLiteral("CREATE DATABASE %1").arg(name), QStringLiteral("postgres"));
        return name;
    }
    // Runs SQL through psql as the test user; returns its output, or a
    // null string when psql failed.
    QString runSql(const QString &sql, const QString &database) const
    {
        QProcess psql;
        psql.start(m_bin + QStringLiteral("/psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), socketFolder(),
                QStringLiteral("-U"), user(), QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
        if (!psql.waitForFinished(60000) || psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0)
            return QString();
        return QString::fromUtf8(psql.readAllStandardOutput()).trimmed();
    }
    // What the server wrote to its log so far.
    QString log() const
    {
        QFile file(m_base + QStringLiteral("/log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Ends the sessions of the program on a database, as an administrator
    // may; answers how many were ended.
    int terminateSessions(const QString &database) const
    {
        return runSql(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                     "WHERE application_name = 'KwaParlan' AND datname = '%1'")
                          .arg(database),
            QStringLiteral("postgres"))
            .toInt();
    }
    // Makes a login role that must give a password over the socket (the
    // other roles keep logging in without one); true when done.
    bool addPasswordRole(const QString &role) const
    {
        if (runSql(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'kwa-secret'; SELECT 'ok'").arg(role),
                QStringLiteral("postgres"))
            != QLatin1String("ok"))
            return false;
        QFile hba(m_base + QStringLiteral("/data/pg_hba.conf"));
        if (!hba.open(QIODevice::ReadOnly))
            return false;
        const QByteArray rules = hba.readAll();
        hba.close();
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        hba.write("local all " + role.toUtf8() + " scram-sha-256\n" + rules);
        hba.close();
        return runSql(QStringLiteral("SELECT pg_reload_conf()"), QStringLiteral("postgres")) == QLatin1String("t");
    }
    // Stops and starts the server: every connection is cut.
    bool restart() const { return control({QStringLiteral("restart"), QStringLiteral("-m"), QStringLiteral("fast")}); }
    bool stop() const { return control({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")}); }
    bool startAgain() const { return control({QStringLiteral("start")}); }
    // The tests run the server without waiting for the disk at a commit
    // (fsync, synchronous_commit and full_page_writes off); a benchmark of
    // stores turns that durability on, as a shop runs its server. The
    // server restarts when it changes; true when it runs so.
    bool setDurable(bool on)
    {
        if (on == m_durable)
            return true;
        m_durable = on;
        return restart();
    }

    ~PgServer()
    {
        if (m_running)
            stop();
        QDir(m_base).removeRecursively();
    }

private:
    static bool &missingPrograms()
    {
        static bool missing = false;
        return missing;
    }
    static QString &reason()
    {
        static QString text;
        return text;
    }

    static std::unique_ptr<PgServer> start()
    {
        auto server = std::unique_ptr<PgServer>(new PgServer());
        server->m_bin = findBin();
        if (server->m_bin.isEmpty()) {
            reason() = QStringLiteral("the PostgreSQL server programs (initdb, pg_ctl, psql) are not installed");
            missingPrograms() = true;
            return nullptr;
        }
        char pattern[] = "/tmp/kwa-pg-XXXXXX";
        if (!mkdtemp(pattern)) {
            reason() = QStringLiteral("no temporary folder for the server");
            return nullptr;
        }
        server->m_base = QString::fromLocal8Bit(pattern);
        QDir().mkpath(server->socketFolder());
        if (geteuid() == 0) {
            const passwd *account = getpwnam("postgres");
            if (!account) {
                reason() = QStringLiteral("running as root and there is no \"postgres\" account to run the server");
                return nullptr;
            }
            server->m_account = QStringLiteral("postgres");
            for (const QString &folder : {server->m_base, server->socketFolder()}) {
                if (chown(QFile::encodeName(folder).constData(), account->pw_uid, account->pw_gid) != 0) {
                    reason() = QStringLiteral("cannot give the server folder to the postgres account");
                    return nullptr;
                }
            }
        }
        const QString data = server->m_base + QStringLiteral("/data");
        if (!server->runAsServer(server->m_bin + QStringLiteral("/initdb"),
                {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
                    server->user(), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                    QStringLiteral("--no-sync")})) {
            reason() = QStringLiteral("initdb failed");
            return nullptr;
        }
        if (!server->startAgain()) {
            reason() = QStringLiteral("the server did not start (see %1/log)").arg(server->m_base);
            return nullptr;
        }
        server->m_running = true;
        return server;
    }

    static QString findBin()
    {
        const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
        for (const QString &version : versions) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
            if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl"))
                && QFile::exists(bin + QStringLiteral("/psql")))
                return bin;
        }
        return QString();
    }

    bool control(const QStringList &action) const
    {
        const QString options = QStringLiteral("-k %1 -c listen_addresses= -c max_connections=60%2")
                                    .arg(socketFolder(),
                                        m_durable ? QString()
                                                  : QStringLiteral(" -c fsync=off -c synchronous_commit=off "
                                                                   "-c full_page_writes=off"));
        return runAsServer(m_bin + QStringLiteral("/pg_ctl"),
            QStringList {QStringLiteral("-D"), m_base + QStringLiteral("/data"), QStringLiteral("-l"),
                m_base + QStringLiteral("/log"), QStringLiteral("-o"), options, QStringLiteral("-w"),
                QStringLiteral("-t"), QStringLiteral("60")}
                + action);
    }

    bool runAsServer(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setWorkingDirectory(m_base);
        if (m_account.isEmpty())
            process.start(program, arguments);
        else
            process.start(QStringLiteral("runuser"),
                QStringList {QStringLiteral("-u"), m_account, QStringLiteral("--"), program} + arguments);
        return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    PgServer() = default;

    QString m_bin;
    QString m_base;
    QString m_account;
    bool m_running = false;
    bool m_durable = false;
    int m_databases = 0;
};

#define KWA_REQUIRE_PG_SERVER(name)                                                                          \
    PgServer *name = PgServer::instance();                                                                   \
    if (!name) {                                                                                             \
        if (PgServer::missing())                                                                             \
            GTEST_SKIP() << PgServer::problem().toStdString();                                               \
        FAIL() << PgServer::problem().toStdString();                                                         \
    }
