#include "platform/db/pg_internal.h"

#include <QElapsedTimer>
#include <QMutex>

#include <algorithm>
#include <map>
#include <utility>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>

// The connection's server session: its set-up on the folder's schema, the
// check at the head of every transaction that a statement runs on that very
// session (its server process and its mark), and what the program tells and
// does when a connection pooler gives the statement another session or none.

namespace kwa::db::backend::pg {

namespace {

// What the session's check puts after its message, with the server process
// it ran on and the session's mark found there (sessionCheckSql).
constexpr char CheckFacts[] = " [kwa-session ";

// The mark a connection leaves on a server session it found lent to several
// clients: every client's next check there fails, so each of them is told.
// The connection's own mark follows it after a colon, so that a connection
// of the same program that finds it knows who left it.
constexpr char LentMark[] = "lent";

// The marks this program's connections set on their sessions, each with the
// data folder it was for: a session set up since by one of them was set up
// by this program, not by another client. Never destroyed, as the list of
// live connections.
std::map<qint64, QString> &ownMarks()
{
    static auto *const marks = new std::map<qint64, QString>;
    return *marks;
}

QMutex &ownMarksLock()
{
    static auto *const lock = new QMutex;
    return *lock;
}

// A text as a literal of the server's, whatever standard_conforming_strings
// the session it meets has.
QByteArray literal(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    utf8.replace('\\', "\\\\");
    utf8.replace('\'', "''");
    return "E'" + utf8 + "'";
}

// The connections of this program that hold a server session, so that a
// pool that gives no more can be told with what the program holds of it.
// Each connection leaves the list as it goes, also one that goes at the
// program's end with a static made before the list (the object database):
// the list is never destroyed, so that it outlives every connection.
std::vector<const PgConnection *> &liveConnections()
{
    static auto *const live = new std::vector<const PgConnection *>;
    return *live;
}

// Who set up a session whose mark is `found`: this program's own
// connection for another data folder, or another client; either may have
// found it lent.
QString setUpBy(const QByteArray &found)
{
    const QByteArray lentPrefix = QByteArray(LentMark) + ':';
    const bool lent = found == LentMark || found.startsWith(lentPrefix);
    bool isNumber = false;
    const qint64 id = (found.startsWith(lentPrefix) ? found.mid(lentPrefix.size()) : found).toLongLong(&isNumber);
    QString folder;
    if (isNumber) {
        QMutexLocker hold(&ownMarksLock());
        const auto it = ownMarks().find(id);
        if (it != ownMarks().end())
            folder = it->second;
    }
    if (!folder.isNull())
        return lent ? QStringLiteral("this program's own connection for the data folder %1, which found it lent")
                          .arg(folder)
                    : QStringLiteral("this program's own connection for the data folder %1").arg(folder);
    return lent ? QStringLiteral("another client that found it lent") : QStringLiteral("another client");
}

} // namespace

void PgConnection::noteOwnMark() const
{
    QMutexLocker hold(&ownMarksLock());
    ownMarks()[m_markId] = m_schema;
}

void PgConnection::forgetOwnMark() const
{
    if (m_leftLentMark)
        return;
    QMutexLocker hold(&ownMarksLock());
    ownMarks().erase(m_markId);
}

std::size_t ownMarkCount()
{
    QMutexLocker hold(&ownMarksLock());
    return ownMarks().size();
}

QString sessionLentText(const QString &alias, const QString &server, const QString &fact)
{
    return QStringLiteral("The alias %1 cannot keep its own session on its database server %2: %3. A connection "
                          "pooler in transaction or statement mode lends the session to other clients between "
                          "transactions, while the program keeps the data folder's schema, its locks between the "
                          "PCs and its prepared statements for the session: set pool_mode = session for this "
                          "database in the pooler (PgBouncer's pgbouncer.ini), or give the alias the server itself "
                          "as its SERVER NAME. Nothing was stored")
        .arg(alias, server, fact);
}

bool sessionCheckFailed(const PGresult *result, int *pid, QByteArray *found)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!state || !primary || std::strcmp(state, "22P02") != 0)
        return false;
    const QByteArray text(primary);
    const qsizetype at = text.lastIndexOf(CheckFacts);
    if (at < 0 || !text.endsWith("]\""))
        return false;
    const QList<QByteArray> facts = text.mid(at + qsizetype(sizeof CheckFacts) - 1).chopped(2).split(' ');
    if (pid)
        *pid = facts.value(0).toInt();
    if (found)
        *found = facts.value(1);
    return true;
}

QString sessionCheckMessage(const PGresult *result)
{
    // The text between the quotes of the server's words, without the facts
    // after it.
    const QString text = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
    const qsizetype from = text.indexOf(QLatin1Char('"'));
    const qsizetype to = text.lastIndexOf(QLatin1String(CheckFacts));
    return text.mid(from + 1, to - from - 1);
}

QByteArray PgConnection::sessionCheckSql() const
{
    // The message's text goes into the server's own error (an integer it
    // cannot read), so that every path that raises a failed command tells
    // it; the facts after it tell the session the command met. The server
    // process is the server's own answer: a pooler or a proxy can copy a
    // session's settings to another session, never its process.
    const QString message = sessionLentText(aliasText(), serverText(),
        QStringLiteral("a statement met a server session other than the one it set up for the data folder (another "
                       "server process, another client's set-up, or a search path set to another schema)"));
    return "SELECT CASE WHEN pg_backend_pid() = " + QByteArray::number(m_sessionPid)
        + " AND current_setting('kwa.session', true) = '" + QByteArray::number(m_markId)
        + "' AND current_schema() = " + literal(m_schema) + " THEN 1 ELSE (" + literal(message) + " || '"
        + CheckFacts + "' || pg_backend_pid() || ' ' || coalesce(current_setting('kwa.session', true), '') || ']')"
        + "::integer END";
}

bool PgConnection::checkMetLent(const PGresult *result) const
{
    int pid = 0;
    QByteArray found;
    return sessionCheckFailed(result, &pid, &found)
        && !(pid == m_sessionPid && (found.isEmpty() || found == QByteArray::number(m_markId)));
}

void PgConnection::refuseIfLent(const PGresult *result)
{
    // A statement of this connection's own prepared on the session already:
    // another client prepared it there. Every parse goes behind the
    // session's check, in its round trip or in its transaction: the session
    // met is this connection's own (in a transaction, the one its ROLLBACK
    // ends).
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state && std::strcmp(state, "42P05") == 0)
        refuseLent(QStringLiteral("the server session held a prepared statement of another client's under a name "
                                  "this program gives one of its own"),
            PQtransactionStatus(m_conn) == PQTRANS_IDLE ? m_sessionPid : 0);
    int pid = 0;
    QByteArray found;
    if (!sessionCheckFailed(result, &pid, &found))
        return;
    const QByteArray mine = QByteArray::number(m_markId);
    // The connection's own session with its own mark: only the search path
    // moved (the check's own message says so).
    if (pid == m_sessionPid && (found == mine || found.isEmpty()))
        throw EDBEngineError(ErrIo, sessionCheckMessage(result));
    const QString fact = pid != m_sessionPid
        ? QStringLiteral("a transaction's first statement ran on server process %1, while the session it set up "
                         "for the data folder is server process %2%3")
              .arg(pid)
              .arg(m_sessionPid)
              .arg(found == mine ? QStringLiteral(" (with its settings copied there)") : QString())
        : QStringLiteral("the server session it set up for the data folder (process %1) was set up since by %2")
              .arg(pid)
              .arg(setUpBy(found));
    refuseLent(fact, pid);
}

[[noreturn]] void PgConnection::refuseLent(const QString &fact, int metPid)
{
    m_lentText = sessionLentText(aliasText(), serverText(), fact);
    // The session the statement met is marked so that every client that
    // shares it is refused at its next transaction there, and the locks
    // taken on it let go; so are the locks of the session this connection
    // set up. A pooler in transaction mode may give each request another
    // server session: each statement names the session it is for and does
    // nothing on another, and the mark goes in the request of the ROLLBACK,
    // which ends the transaction on the session that met the statement.
    // Where neither that request nor the statement names the session met,
    // it is not marked. Then the connection is closed (a pooler's sessions,
    // and a proxy's, let go of what the program held there when its client
    // goes). Nothing further goes to the server.
    if (PQstatus(m_conn) == CONNECTION_OK) {
        const bool inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE;
        if (inTransaction || metPid != 0) {
            const QByteArray met = metPid != 0 ? "pg_backend_pid() = " + QByteArray::number(metPid) : "true";
            m_leftLentMark = true;
            Result(finish(PQsendQuery(m_conn,
                              (inTransaction ? QByteArray("ROLLBACK; ") : QByteArray()) + "SELECT CASE WHEN " + met
                                  + " THEN set_config('kwa.session', '" + LentMark + ':'
                                  + QByteArray::number(m_markId) + "', false) END, CASE WHEN "
                                  + met + " THEN pg_advisory_unlock_all() END")
                          == 1));
        }
        // Where that lands on another session (a pooler in transaction
        // mode), the session this connection set up keeps what it took
        // there until another client meets it: that process (its number
        // and its start) is ended, in the same request, while the server's
        // record shows it idle and holding a lock of this connection's (any
        // lock, where its last statement was one of this connection's). A
        // pooler in session mode gives no other client a session while its
        // client is connected; in transaction mode an idle session is no
        // client's.
        const QByteArray keys = ownLockKeys();
        const QByteArray ended = m_sessionStart.isEmpty()
            ? QByteArray()
            : "; SELECT pg_terminate_backend(a.pid) FROM pg_stat_activity a WHERE a.pid = "
                + QByteArray::number(m_sessionPid)
                + " AND a.pid <> pg_backend_pid() AND extract(epoch FROM a.backend_start)::text = "
                + literal(QString::fromLatin1(m_sessionStart))
                + " AND a.state = 'idle' AND EXISTS (SELECT 1 FROM pg_locks l WHERE l.pid = a.pid AND "
                  "l.locktype = 'advisory' AND (strpos(a.query, '"
                + QByteArray::number(m_markId) + "') > 0"
                + " OR l.objsubid = 1 AND ((l.classid::bigint << 32) | l.objid::bigint) = ANY ('{" + keys
                + "}'::bigint[])))";
        Result(finish(
            PQsendQuery(m_conn,
                "SELECT pg_advisory_unlock_all() WHERE pg_backend_pid() = " + QByteArray::number(m_sessionPid)
                    + " AND current_setting('kwa.session', true) = '" + QByteArray::number(m_markId) + "'"
                    + ended)
            == 1));
    }
    closeRefused();
    throw EDBEngineError(ErrIo, m_lentText);
}

QByteArray PgConnection::handedOnSql() const
{
    // Every statement of this connection's that names a session's mark
    // names its own; another client's names another, or comes after the
    // pooler's reset (DISCARD ALL) gave the session away. Between
    // transactions the session holds only locks taken for its session:
    // one this connection never took (nor let go of without an answer) was
    // taken by another client.
    return "(a.query IS NOT NULL AND strpos(a.query, '" + QByteArray::number(m_markId)
        + "') = 0 AND (a.query LIKE '%kwa.session%' OR upper(ltrim(a.query)) LIKE 'DISCARD ALL%' OR "
          "a.state = 'idle' AND EXISTS (SELECT 1 FROM pg_locks l WHERE l.pid = a.pid AND l.locktype = "
          "'advisory' AND NOT (l.objsubid = 1 AND ((l.classid::bigint << 32) | l.objid::bigint) = ANY ('{"
        + ownLockKeys() + "}'::bigint[])))))";
}

QByteArray PgConnection::ownLockKeys() const
{
    QByteArray keys;
    const auto add
        = [&](qint64 offset) { keys += (keys.isEmpty() ? "" : ",") + QByteArray::number(lockKey(offset)); };
    for (const auto &[offset, count] : m_lockCounts)
        add(offset);
    for (const std::set<qint64> *offsets : {&m_locksLost, &m_letGoUnanswered})
        for (const qint64 offset : *offsets)
            add(offset);
    if (m_lockAsked)
        add(*m_lockAsked);
    return keys;
}

void PgConnection::closeRefused()
{
    PQfinish(m_conn);
    m_conn = nullptr;
    m_inTransaction = false;
    m_beginPending = false;
    m_beginSent = false;
    m_deferred.clear();
    m_lockCounts.clear();
    forgetLive();
}

void PgConnection::awaitFirstAnswer(const QString &context)
{
    // The session's first statement, awaited within a bound of its own: a
    // connection pooler in session mode whose server sessions are all
    // taken holds it back until one comes free (or its own wait runs out,
    // minutes later). Any server answers it at once.
    const int boundMs = std::clamp(m_login.answerWaitMs / 4, 1000, 5000);
    QElapsedTimer clock;
    clock.start();
    bool sent = PQsendQuery(m_conn, "SET client_min_messages TO warning") == 1;
    while (sent && PQstatus(m_conn) == CONNECTION_OK && PQisBusy(m_conn)) {
        const qint64 left = boundMs - clock.elapsed();
        if (left <= 0) {
            m_poolerRefused = true;
            const QString text = poolTakenText(boundMs);
            closeRefused();
            throw EDBEngineError(ErrIo, text);
        }
        pollfd wait {PQsocket(m_conn), POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && PQconsumeInput(m_conn) != 1)
            break;
    }
    Result result(finish(sent));
    if (!result.ok())
        raise(result.result, context);
}

int PgConnection::heldOnServer() const
{
    int held = 0;
    for (const PgConnection *other : liveConnections())
        held += other != this && other->m_login.server == m_login.server && other->m_login.user == m_login.user
            && PQstatus(other->m_conn) == CONNECTION_OK;
    return held;
}

QString PgConnection::refusalText(const QString &refusal) const
{
    return refusedWords(refusal, m_login.user, m_login.database, heldOnServer());
}

bool PgConnection::sharesPool(const PgConnection &other) const
{
    return other.m_login.server == m_login.server && other.m_login.database == m_login.database
        && other.m_login.user == m_login.user && PQstatus(other.m_conn) == CONNECTION_OK;
}

namespace {

QString quotedList(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
    return quoted.join(QLatin1String(", "));
}

} // namespace

QString PgConnection::poolNeedText() const
{
    // The program's other connections to the same server, database and
    // user, and the folders it opens in the data folders of those and of
    // this one that it does not hold yet (the day's backup beside the data
    // folder, or the data folder beside its backup).
    QStringList held;
    for (const PgConnection *other : liveConnections()) {
        if (other != this && sharesPool(*other))
            held.append(other->m_schema);
    }
    const QStringList used = Database::subfoldersUsed();
    const auto dataFolder = [&used](const QString &schema) {
        const qsizetype slash = schema.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || schema == QLatin1String("/") || !used.contains(schema.mid(slash + 1)))
            return schema;
        return slash == 0 ? QStringLiteral("/") : schema.left(slash);
    };
    // Each data folder with the folders in it the program uses (an empty
    // name: the data folder itself).
    const QStringList folders = QStringList(held) << m_schema;
    const QStringList within = QStringList(used) << QString();
    QStringList besides;
    for (const QString &schema : folders) {
        const QString folder = dataFolder(schema);
        for (const QString &folderIn : within) {
            const QString path = folderIn.isEmpty() ? folder
                : folder == QLatin1String("/")      ? QLatin1Char('/') + folderIn
                                                    : folder + QLatin1Char('/') + folderIn;
            if (path != m_schema && !held.contains(path) && !besides.contains(path))
                besides.append(path);
        }
    }
    return QStringLiteral("the pooler's pool for this database and user (default_pool_size in PgBouncer's "
                          "pgbouncer.ini) must hold, for each PC, a server session for each data folder the PC "
                          "uses on the server and one more: this PC needs %1, one for the folder \"%2\" of this "
                          "connection%3%4, and one it takes for a moment when a statement gets no answer for %5 "
                          "seconds, to ask the server whether it is at work on it")
        .arg(QString::number(held.size() + besides.size() + 2), m_schema,
            held.isEmpty()
                ? QString()
                : QStringLiteral(", %1 for those it holds open (%2)").arg(held.size()).arg(quotedList(held)),
            besides.isEmpty() ? QString()
                              : QStringLiteral(", %1 for the other folders it uses with them (%2)")
                                    .arg(besides.size())
                                    .arg(quotedList(besides)),
            QString::number(m_login.answerWaitMs / 1000.0));
}

QString PgConnection::poolTakenText(int waitedMs) const
{
    // How many sessions the server gives the user there from where the
    // pooler reaches it (the pool's sessions, all taken), asked on one
    // this program holds between its transactions. A PC that holds none
    // cannot ask.
    int held = 0;
    const PgConnection *asked = nullptr;
    for (const PgConnection *other : liveConnections()) {
        if (other == this || !sharesPool(*other))
            continue;
        ++held;
        if (PQtransactionStatus(other->m_conn) == PQTRANS_IDLE)
            asked = other;
    }
    QString pool;
    if (asked) {
        Result count(PQexec(asked->m_conn,
            "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND usename = current_user "
            "AND backend_type = 'client backend' AND client_addr IS NOT DISTINCT FROM inet_client_addr()"));
        if (count.ok() && PQntuples(count.result) == 1)
            pool = QStringLiteral("the server has %1 session(s) for this database and user from the pooler's "
                                  "address, all taken (the pool's, and those of any other client connected from "
                                  "there)")
                       .arg(QString::fromLatin1(PQgetvalue(count.result, 0, 0)));
    }
    if (pool.isEmpty())
        pool = held > 0 ? QStringLiteral("every server session of the pool is taken, %1 of them by this PC").arg(held)
                        : QStringLiteral("every server session of the pool is taken by other clients: this PC "
                                         "holds none of them, and the pool's size can be asked of the server only "
                                         "on one of them (PgBouncer tells it on its admin console, SHOW POOLS)");
    // The pooler's mode is not known here: what was seen is told, and what
    // to check on the pooler.
    return QStringLiteral("The alias %1 got no session on its database server %2 within %3 seconds: the "
                          "connection pooler in front of it gave none, and %4. Check the pooler: it must give "
                          "each client connection a server session of its own for as long as the client is "
                          "connected (session mode; in transaction or statement mode the program cannot keep its "
                          "session), and %5. Nothing was stored")
        .arg(aliasText(), serverText())
        .arg(waitedMs / 1000.0)
        .arg(pool, poolNeedText());
}

void PgConnection::forgetLive()
{
    auto &live = liveConnections();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void PgConnection::prepareSession()
{
    const QString context = QStringLiteral("Database %1 on %2").arg(m_schema, serverText());
    awaitFirstAnswer(context);
    command("SET standard_conforming_strings TO on", context);
    command("BEGIN", context);
    try {
        command(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(lockKey(-1)).toUtf8(), context);
        command(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(quotedName(m_schema)).toUtf8(), context);
        command(QStringLiteral("SET search_path TO %1").arg(quotedName(m_schema)).toUtf8(), context);
        // The session's mark (sessionCheckSql), set with its search path.
        // The mark found there tells whether another client set the session
        // up before. On a new connection that is a pooler in session mode
        // that does not reset a session between clients: it hands over the
        // one a client that has gone used, with its prepared statements and
        // its locks, which are let go of here. On the session this
        // connection set up already it is a pooler that lends the session
        // to several clients at once (or one that copies the settings of one
        // session to another): refused.
        Result mark(exec("SELECT current_setting('kwa.session', true), pg_backend_pid(), "
                         "set_config('kwa.session', '"
            + QByteArray::number(m_markId)
            + "', false), (SELECT extract(epoch FROM backend_start)::text FROM pg_stat_activity WHERE pid = "
              "pg_backend_pid()), (SELECT string_agg('DEALLOCATE ' || quote_ident(name), '; ') FROM "
              "pg_prepared_statements WHERE name IN ('kwa_version', 'kwa_mark') OR name ~ '^kwa_s[0-9]+$')"));
        if (!mark.ok() || PQntuples(mark.result) != 1)
            raise(mark.result, context);
        const QByteArray found(PQgetvalue(mark.result, 0, 0));
        const int pid = std::atoi(PQgetvalue(mark.result, 0, 1));
        const QByteArray start(PQgetvalue(mark.result, 0, 3));
        const bool mine = found == QByteArray::number(m_markId);
        // The server session another connection of this program holds (its
        // process and its start, both): a pooler lends the sessions between
        // clients, and the two connections would wait for each other's
        // transactions.
        for (const PgConnection *other : liveConnections()) {
            if (other != this && other->m_login.server == m_login.server
                && other->m_login.database == m_login.database && other->m_sessionPid == pid
                && other->m_sessionStart == start && PQstatus(other->m_conn) == CONNECTION_OK)
                refuseLent(QStringLiteral("the server session it was given (process %1) is the one it holds "
                                          "already for the data folder %2")
                               .arg(pid)
                               .arg(other->m_schema),
                    pid);
        }
        if (!m_sessionFresh && !found.isEmpty() && !mine)
            refuseLent(QStringLiteral("the server session it set up for the data folder (process %1) was set up "
                                      "since by %2")
                           .arg(pid)
                           .arg(setUpBy(found)),
                pid);
        if (!m_sessionFresh && mine && pid != m_sessionPid)
            refuseLent(QStringLiteral("a statement ran on server process %1, while the session it set up for the "
                                      "data folder is server process %2, with its settings copied there")
                           .arg(pid)
                           .arg(m_sessionPid),
                pid);
        if (!found.isEmpty() && !mine) {
            command("DEALLOCATE ALL; SELECT pg_advisory_unlock_all()", context);
            ++m_preparedGeneration;
            m_markedNames.clear();
        } else if (m_sessionFresh && found.isEmpty() && !PQgetisnull(mark.result, 0, 4)) {
            // A new connection's session with no mark that holds statements
            // under the names this program gives its own: a client that has
            // gone left them (a session pooler that does not reset a session
            // between clients), and the next parse under one of those names
            // would fail. This connection has prepared nothing here yet.
            command(QByteArray(PQgetvalue(mark.result, 0, 4)), context);
        }
        // Text compared without case in the SQL the program writes.
        // The same answer names the session (its process and its start).
        // And whether the connections' marks (below) have the columns that
        // name a mark's session.
        Result has(exec("SELECT EXISTS (SELECT 1 FROM pg_collation WHERE collname = 'nocase' AND collnamespace = "
                        "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())), "
                        "pg_backend_pid(), (SELECT extract(epoch FROM backend_start)::text FROM pg_stat_activity "
                        "WHERE pid = pg_backend_pid()), (SELECT count(*) FROM pg_attribute WHERE attrelid = "
                        "to_regclass('_kwa_marks') AND attname IN ('pid', 'started') AND NOT attisdropped), "
                        "current_setting('lock_timeout'), current_setting('statement_timeout')"));
        if (!has.ok() || PQntuples(has.result) != 1)
            raise(has.result, context);
        m_sessionPid = std::atoi(PQgetvalue(has.result, 0, 1));
        m_sessionStart = QByteArray(PQgetvalue(has.result, 0, 2));
        const bool marksNamed = QByteArray(PQgetvalue(has.result, 0, 3)) == "2";
        m_lockTimeout = QByteArray(PQgetvalue(has.result, 0, 4));
        m_statementTimeout = QByteArray(PQgetvalue(has.result, 0, 5));
        if (PQgetvalue(has.result, 0, 0)[0] != 't')
            command("CREATE COLLATION nocase (provider = icu, locale = 'und-u-ks-level2', "
                    "deterministic = false)",
                context);
        command("CREATE TABLE IF NOT EXISTS _kwa_tables("
                "rowid bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                "name text COLLATE \"C\" NOT NULL, definition text NOT NULL)",
            context);
        command("CREATE UNIQUE INDEX IF NOT EXISTS \"_kwa_tables$name\" ON _kwa_tables (lower(name))", context);
        command(server::TextFormSetUpSql, context);
        // The connections' marks (markSql): each commit that wrote writes its
        // connection's row itself, so a row found missing was never written
        // by a commit since. The row names the server session that set it
        // up (its process and that process's start): rows no connection has
        // used for 30 days go, unless that session still runs, or an earlier
        // version's session holds the lock named by the row (the two-number
        // form, apart from the locks of the rows of the tables). A catalogue
        // made before rows named their session gets the two columns once;
        // the set-up's lock above keeps two PCs from adding them together.
        command("CREATE TABLE IF NOT EXISTS _kwa_marks(id bigint PRIMARY KEY, n bigint NOT NULL, changes bigint, "
                "last bigint, at timestamptz NOT NULL DEFAULT now(), pid integer, started timestamptz)",
            context);
        if (!marksNamed)
            addMarkSessionColumns(context, PQgetvalue(has.result, 0, 4));
        command(QStringLiteral("INSERT INTO _kwa_marks(id, n, pid, started) SELECT %1, 0, pid, backend_start FROM "
                               "pg_stat_activity WHERE pid = pg_backend_pid() ON CONFLICT (id) DO UPDATE SET at = "
                               "now(), pid = excluded.pid, started = excluded.started; DELETE FROM _kwa_marks m WHERE "
                               "at < now() - interval '30 days' AND NOT EXISTS (SELECT 1 FROM pg_stat_activity a "
                               "WHERE a.pid = m.pid AND a.backend_start = m.started) AND NOT EXISTS (SELECT 1 FROM "
                               "pg_locks l WHERE l.locktype = 'advisory' AND l.objsubid = 2 AND l.database = (SELECT "
                               "oid FROM pg_database WHERE datname = current_database()) AND ((l.classid::bigint << "
                               "32) | l.objid::bigint) = m.id)")
                    .arg(m_markId)
                    .toUtf8(),
            context);
        prepareCounters(context);
        Result done(exec("COMMIT"));
        if (!done.ok() || QByteArray(PQcmdStatus(done.result)) != "COMMIT")
            raise(done.result, context);
    } catch (...) {
        if (m_conn)
            Result(exec("ROLLBACK"));
        throw;
    }
    m_sessionFresh = false;
    m_recoveredAfter = m_commands;
    auto &live = liveConnections();
    if (std::find(live.begin(), live.end(), this) == live.end())
        live.push_back(this);
}

namespace {

// A time setting as the server shows it ("0", "500ms", "2s", "1min", "1h",
// "1d"; a bare number is milliseconds), in milliseconds; -1 when it is not
// one of those.
qint64 settingMs(const QByteArray &value)
{
    qsizetype digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9')
        ++digits;
    bool ok = false;
    const qint64 number = value.left(digits).toLongLong(&ok);
    if (!ok)
        return -1;
    const QByteArray unit = value.mid(digits);
    static const std::pair<const char *, qint64> units[]
        = {{"", 1}, {"ms", 1}, {"s", 1000}, {"min", 60000}, {"h", 3600000}, {"d", 86400000}};
    for (const auto &[name, ms] : units) {
        if (unit == name)
            return number * ms;
    }
    return -1;
}

} // namespace

void PgConnection::addMarkSessionColumns(const QString &context, const QByteArray &lockTimeout)
{
    // The columns need the table to itself: a transaction of another
    // connection that has read it (a backup under way, a transaction left
    // open) holds them back, and every commit of the other PCs, which
    // writes its mark, would wait behind them. The wait is bounded, and
    // given up within the set-up's transaction, which then stores nothing.
    // A role's own lock_timeout shorter than the bound stands.
    const qint64 ownMs = settingMs(lockTimeout);
    const qint64 boundMs = ownMs > 0 && ownMs < qint64(checkSeconds()) * 1000 ? ownMs : qint64(checkSeconds()) * 1000;
    QByteArray timeout = lockTimeout;
    timeout.replace('\'', "''");
    const QByteArray sql = "SAVEPOINT kwa_columns; SET LOCAL lock_timeout = '" + QByteArray::number(boundMs)
        + "ms'; ALTER TABLE _kwa_marks ADD COLUMN IF NOT EXISTS pid integer, ADD COLUMN IF NOT EXISTS started "
          "timestamptz; SET LOCAL lock_timeout = '"
        + timeout + "'; RELEASE kwa_columns";
    Result added(exec(sql.constData()));
    if (added.ok())
        return;
    const char *state = PQresultErrorField(added.result, PG_DIAG_SQLSTATE);
    if (!state || std::strcmp(state, "55P03") != 0 || PQstatus(m_conn) != CONNECTION_OK)
        raise(added.result, context);
    command("ROLLBACK TO SAVEPOINT kwa_columns", context);
    Result holders(exec("SELECT string_agg(format('process %s (%s, %s since %s)', a.pid, coalesce(nullif("
                        "a.application_name, ''), 'no application name'), a.state, to_char(a.xact_start, "
                        "'YYYY-MM-DD HH24:MI:SS')), '; ' ORDER BY a.pid) FROM pg_stat_activity a WHERE a.pid <> "
                        "pg_backend_pid() AND a.pid IN (SELECT pid FROM pg_locks WHERE granted AND relation = "
                        "to_regclass('_kwa_marks'))"));
    const QString who = holders.ok() && PQntuples(holders.result) == 1 && !PQgetisnull(holders.result, 0, 0)
        ? QString::fromUtf8(PQgetvalue(holders.result, 0, 0))
        : QStringLiteral("none is left now");
    throw EDBEngineError(ErrIo,
        QStringLiteral("%1: the data folder was made by an earlier version, and its table of the connections' marks "
                       "(_kwa_marks) gets two columns once; for %2 seconds other connections to the server kept "
                       "that table in a transaction of theirs: %3. Nothing was changed. Let that transaction end "
                       "(a backup under way ends by itself; a program that left a transaction open ends it as it "
                       "commits or closes), then open the data folder again")
            .arg(context)
            .arg(boundMs / 1000.0)
            .arg(who));
}

void PgConnection::setUpSession()
{
    for (int attempt = 1;; ++attempt) {
        try {
            prepareSession();
            return;
        } catch (const EDBEngineError &) {
            // A refusal of the server stands; so does a silence the second
            // connection of its check could not reach the server through,
            // and a pooler's refusal or its pool found taken.
            if (PQstatus(m_conn) == CONNECTION_OK || (m_unanswered && !m_checkReached) || attempt == 3
                || m_poolerRefused || !m_lentText.isEmpty())
                throw;
        }
        // The set-up's transaction of the session left behind holds the
        // catalogue's lock until that session ends.
        replaceConnection();
    }
}

} // namespace kwa::db::backend::pg
