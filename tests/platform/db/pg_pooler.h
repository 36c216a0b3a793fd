#pragma once

// A throwaway PgBouncer in front of the test server (tests/support/pg_server.h):
// its own configuration in a temporary folder, reached through a socket in
// that folder only (no TCP port), in the pool mode and with the pool size a
// test asks for. Under root it runs as the server's account, as the server
// does. Stopped and removed when it goes out of scope.

#include "tests/support/pg_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

class PgPooler
{
public:
    // `extra`: more lines of its [pgbouncer] section.
    PgPooler(const PgServer &server, const QString &poolMode, int poolSize, const QString &extra = QString())
    {
        const QString program = QStringLiteral("/usr/sbin/pgbouncer");
        if (!QFile::exists(program)) {
            m_problem = QStringLiteral("PgBouncer is not installed (the Debian package pgbouncer; scripts/setup)");
            m_missing = true;
            return;
        }
        char pattern[] = "/tmp/kwa-pooler-XXXXXX";
        if (!mkdtemp(pattern)) {
            m_problem = QStringLiteral("no temporary folder for PgBouncer");
            return;
        }
        m_base = QString::fromLocal8Bit(pattern);
        const passwd *account = geteuid() == 0 ? getpwnam("postgres") : nullptr;
        if (geteuid() == 0 && !account) {
            m_problem = QStringLiteral("running as root and there is no \"postgres\" account to run PgBouncer");
            return;
        }
        QFile users(m_base + QStringLiteral("/users.txt"));
        QFile ini(m_base + QStringLiteral("/pgbouncer.ini"));
        if (!users.open(QIODevice::WriteOnly) || !ini.open(QIODevice::WriteOnly)) {
            m_problem = QStringLiteral("cannot write PgBouncer's configuration");
            return;
        }
        users.write("\"" + server.user().toUtf8() + "\" \"\"\n");
        users.close();
        ini.write(QStringLiteral("[databases]\n* = host=%1 port=5432\n[pgbouncer]\nlisten_port = %2\n"
                                 "unix_socket_dir = %3\nauth_type = trust\nauth_file = %3/users.txt\n"
                                 "pool_mode = %4\ndefault_pool_size = %5\nmin_pool_size = 0\nreserve_pool_size = 0\n"
                                 "max_client_conn = 100\nlogfile = %3/log\nquery_wait_timeout = 120\n%6")
                      .arg(server.socketFolder())
                      .arg(Port)
                      .arg(m_base, poolMode)
                      .arg(poolSize)
                      .arg(extra)
                      .toUtf8());
        ini.close();
        if (account) {
            for (const QString &file : {m_base, m_base + QStringLiteral("/users.txt"),
                     m_base + QStringLiteral("/pgbouncer.ini")}) {
                if (chown(QFile::encodeName(file).constData(), account->pw_uid, account->pw_gid) != 0) {
                    m_problem = QStringLiteral("cannot give PgBouncer's folder to the postgres account");
                    return;
                }
            }
            const uid_t uid = account->pw_uid;
            const gid_t gid = account->pw_gid;
            m_process.setChildProcessModifier([uid, gid] {
                if (setgid(gid) != 0 || setuid(uid) != 0)
                    _exit(127);
            });
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {m_base + QStringLiteral("/pgbouncer.ini")});
        const QString socket = m_base + QStringLiteral("/.s.PGSQL.%1").arg(Port);
        QDeadlineTimer deadline(30000);
        while (!QFile::exists(socket) && m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QThread::msleep(20);
        if (!QFile::exists(socket)) {
            m_problem = QStringLiteral("PgBouncer did not start: %1")
                            .arg(QString::fromUtf8(m_process.readAll()).trimmed());
            return;
        }
        m_running = true;
    }
    ~PgPooler()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
        if (!m_base.isEmpty())
            QDir(m_base).removeRecursively();
    }
    PgPooler(const PgPooler &) = delete;
    PgPooler &operator=(const PgPooler &) = delete;

    bool running() const { return m_running; }
    // Not installed: the tests through it are skipped.
    bool missing() const { return m_missing; }
    QString problem() const { return m_problem; }
    // Its process, to stop and go on with.
    qint64 processId() const { return m_process.processId(); }
    // The "host:port" of a login that goes through the pooler.
    QString server() const { return m_base + QStringLiteral(":%1").arg(Port); }

private:
    // Only the name of its socket in its own folder: never taken by another.
    static constexpr int Port = 6432;
    QString m_base;
    QString m_problem;
    QProcess m_process;
    bool m_running = false;
    bool m_missing = false;
};
