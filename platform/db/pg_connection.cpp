#include "platform/db/pg_internal.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The connection to the server: opening it, the session's set-up, the
// transactions, the locks between the PCs, and making the connection again
// when the server ended the session.

namespace kwa::db::backend {

namespace pg {

QString quotedName(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A name the server holds whole (at most 63 bytes): a longer one keeps its
// start and takes a digest of the whole.
QString shortName(const QString &name)
{
    if (name.toUtf8().size() <= 63)
        return name;
    const QByteArray digest
        = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    QString start = name.left(40);
    while (start.toUtf8().size() > 46)
        start.chop(1);
    return start + QLatin1Char('~') + QString::fromLatin1(digest);
}

QString serverMessage(const PGconn *conn, const PGresult *result)
{
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn)).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return text;
}

// The engine's error for a failed command: the SQLSTATE tells the kind.
[[noreturn]] void raiseServer(const PGconn *conn, const PGresult *result, const QString &context,
    const QByteArray &statementTimeout, const QByteArray &lockTimeout)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray code = state ? QByteArray(state) : QByteArray();
    // The session's check carries its message.
    if (sessionCheckFailed(result))
        throw EDBEngineError(ErrIo, sessionCheckMessage(result));
    int error = ErrGeneral;
    if (code == "23505")
        error = ErrKeyViolation;
    else if (code == "23502")
        error = ErrRequiredField;
    else if (code == "42P07")
        error = ErrTableExists;
    else if (code == "40P01" || code == "55P03" || code == "40001")
        error = ErrTableLocked;
    else if (code.startsWith("08") || PQstatus(conn) == CONNECTION_BAD)
        error = ErrIo;
    const QString cancelled = cancelWords(result, statementTimeout, lockTimeout);
    const QString text = cancelled.isEmpty() ? serverMessage(conn, result) : cancelled;
    throw EDBEngineError(error, context.isEmpty() ? text : context + QLatin1String(": ") + text);
}

// True when a statement that failed with the connection was never run by the
// server: nothing was sent, the server had ended the session before it came
// (the session was terminated, the server shut down), or it only reads.
bool neverRan(const PGresult *result, bool writes)
{
    if (!result || !writes)
        return true;
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const QByteArray code = state ? QByteArray(state) : QByteArray();
    return code == "57P01" || code == "57P02" || code == "57P03";
}

// True when a command failed because the connection is gone. The client
// library may still call the connection good right after a send to a server
// that had ended the session failed: an error of its own (no SQLSTATE), or
// the server's word that it ended the session, tells too.
bool connectionGone(const PGconn *conn, const PGresult *result)
{
    if (PQstatus(conn) != CONNECTION_OK || !result)
        return true;
    if (PQresultStatus(result) != PGRES_FATAL_ERROR)
        return false;
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (!state)
        return true;
    const QByteArray code(state);
    return code.startsWith("08") || code == "57P01" || code == "57P02" || code == "57P03";
}

bool failedBefore(const PGresult *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state && std::strcmp(state, "25P02") == 0;
}

bool forgottenStatement(const PGresult *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state && std::strcmp(state, "26000") == 0;
}

// "host", "host:port", "[IPv6 address]:port", "[IPv6 address]", a bare
// IPv6 address, or a socket folder: the host and the port apart.
std::pair<QByteArray, QByteArray> hostAndPort(const QString &server)
{
    if (server.startsWith(QLatin1Char('['))) {
        const qsizetype close = server.indexOf(QLatin1Char(']'));
        if (close > 0) {
            const QString rest = server.mid(close + 1);
            return {server.mid(1, close - 1).toUtf8(),
                rest.startsWith(QLatin1Char(':')) ? rest.mid(1).toUtf8() : QByteArray()};
        }
    }
    const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && server.indexOf(QLatin1Char(':')) == colon)
        return {server.left(colon).toUtf8(), server.mid(colon + 1).toUtf8()};
    return {server.toUtf8(), QByteArray()};
}

PgConnection::~PgConnection()
{
    forgetLive();
    forgetOwnMark();
    if (m_conn)
        PQfinish(m_conn);
}

void PgConnection::open()
{
    const QString where = serverText();
    // Without a database name the client library would take the one
    // named after the user: the alias is refused instead.
    if (m_login.database.trimmed().isEmpty())
        throw EDBEngineError(ErrIo,
            QStringLiteral("The alias %1 names no database on its database server %2: its section of the engine "
                           "configuration needs a DATABASE NAME line")
                .arg(aliasText(), where));
    bool timedOut = false;
    m_conn = connectNew(&timedOut);
    ++m_connectionsMade;
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        QString text = m_conn ? failureText(m_conn, timedOut) : QStringLiteral("out of memory");
        const QString refused = refusalText(text);
        if (!refused.isEmpty()) {
            PQfinish(m_conn);
            m_conn = nullptr;
            throw EDBEngineError(ErrIo, QStringLiteral("The alias %1 got no connection from its database server %2: %3")
                                            .arg(aliasText(), where, refused));
        }
        while (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        const QString passwordPlaces = QStringLiteral(
            "the PostgreSQL password file of the user (~/.pgpass, or the file PGPASSFILE names) or the "
            "environment (PGPASSWORD)");
        // The server asked for a password and none was found; or it
        // refused the one given; or the database is not there.
        if (m_conn && PQconnectionNeedsPassword(m_conn))
            text += QStringLiteral("; the password of the user belongs in ") + passwordPlaces;
        else if (m_conn && PQconnectionUsedPassword(m_conn)
            && text.contains(QLatin1String("password authentication failed")))
            text += QStringLiteral("; the server refused the password given for user \"%1\": correct it in ")
                        .arg(m_login.user)
                + passwordPlaces;
        else if (text.contains(QStringLiteral("database \"%1\" does not exist").arg(m_login.database)))
            text += QStringLiteral("; make the database on the server as step 1 of \"Data on a database "
                                   "server\" in the README tells (as the postgres account: createdb -O %1 %2), or "
                                   "correct the alias's DATABASE NAME")
                        .arg(m_login.user.isEmpty() ? QStringLiteral("<user>") : m_login.user, m_login.database);
        if (m_conn) {
            PQfinish(m_conn);
            m_conn = nullptr;
        }
        throw EDBEngineError(ErrIo,
            QStringLiteral("The alias %1 cannot reach its database server %2: %3")
                .arg(m_login.alias.isEmpty() ? QStringLiteral("(none)") : m_login.alias, where, text));
    }
    const QByteArray digest = QCryptographicHash::hash(
        (m_login.database + QLatin1Char('/') + m_schema).toUtf8(), QCryptographicHash::Sha1);
    m_schemaKey = 0;
    for (int i = 0; i < 8; ++i)
        m_schemaKey = (m_schemaKey << 8) | quint8(digest[i]);
    PQsetNoticeReceiver(m_conn, &PgConnection::receiveNotice, this);
    m_sessionPid = PQbackendPID(m_conn);
    m_sessionStart.clear();
    m_markId = qint64(QRandomGenerator::system()->generate64() >> 1);
    noteOwnMark();
    setUpSession();
}

EDBEngineError PgConnection::lostError(const QString &context, const QString &detail) const
{
    // After a silence the connection was cut here: libpq's words about a
    // closed connection would blame the server.
    // What the second connection found: the server not at work on it, no
    // answer of its own (the server stalled, or a pooler in between gave it
    // no session), or no way to the server at all.
    const QString why = !m_unanswered ? detail
        : m_checkSilent
        ? QStringLiteral("no answer came for %1 seconds, and a second connection made to ask the server whether it "
                         "was at work on it got no answer within %2 seconds either: the server did not answer, or "
                         "a connection pooler in between gave it no server session; where a pooler is in between, "
                         "check that no other client holds the pool's sessions: %3")
              .arg(m_login.answerWaitMs / 1000.0)
              .arg(checkSeconds())
              .arg(poolNeedText())
        : !m_checkReached && !m_checkRefusal.isEmpty()
        ? QStringLiteral("no answer came for %1 seconds, and a second connection made to ask the server whether it "
                         "was at work on it was refused: %2")
              .arg(m_login.answerWaitMs / 1000.0)
              .arg(refusalText(m_checkRefusal).isEmpty()
                      ? m_checkRefusal
                      : QStringLiteral("the server had none free for it: ") + refusalText(m_checkRefusal))
        : !m_checkReached
        ? QStringLiteral("no answer came for %1 seconds, and a second connection made to ask the server whether it "
                         "was at work on it could not reach it within %2 seconds")
              .arg(m_login.answerWaitMs / 1000.0)
              .arg(checkSeconds())
        : QStringLiteral("no answer came for %1 seconds and the server was not at work on it")
              .arg(m_login.answerWaitMs / 1000.0);
    return EDBEngineError(ErrIo,
        QStringLiteral("%1: the alias %2 lost its connection to the database server %3%4%5")
            .arg(context, aliasText(), serverText(),
                why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why),
                m_inTransaction ? QStringLiteral("; the work under way was not stored") : QString()));
}

QString PgConnection::serverText() const
{
    // No SERVER NAME: the client library tries the local socket of this
    // PC, not "localhost".
    if (m_login.server.isEmpty())
        return QStringLiteral("on the local socket of this PC (no SERVER NAME; database \"%1\", user \"%2\")")
            .arg(m_login.database, m_login.user);
    return QStringLiteral("\"%1\" (database \"%2\", user \"%3\")")
        .arg(m_login.server, m_login.database, m_login.user);
}


PGconn *PgConnection::connectNew(bool *timedOut)
{
    // An attempt whose answer was lost on the way (the connection closed,
    // or silent past the bound, after the server's socket took it) is made
    // again, up to three attempts within about twice the bound; a server
    // that refused the password given, or asks for one, is not asked again.
    QElapsedTimer clock;
    clock.start();
    const bool once = m_connectOnceSeconds > 0;
    for (int attempt = 1;; ++attempt) {
        bool reached = false;
        PGconn *conn = connectServer(m_login, once ? m_connectOnceSeconds : connectSeconds(), &reached, timedOut);
        if (!conn || PQstatus(conn) == CONNECTION_OK || !reached || attempt == 3 || once
            || clock.elapsed() >= 2 * connectSeconds() * 1000 || PQconnectionNeedsPassword(conn)
            || PQconnectionUsedPassword(conn))
            return conn;
        PQfinish(conn);
    }
}

int PgConnection::connectSeconds() const
{
    return std::clamp(m_login.answerWaitMs / 1000, 2, 10);
}

QString PgConnection::failureText(PGconn *conn, bool timedOut) const
{
    QString text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (timedOut && text.isEmpty())
        text = QStringLiteral("no answer came within %1 seconds").arg(connectSeconds());
    return text;
}

void PgConnection::resetConnection()
{
    bool timedOut = false;
    PGconn *conn = connectNew(&timedOut);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        const QString text = conn ? failureText(conn, timedOut) : QStringLiteral("out of memory");
        const QString refused = refusalText(text);
        if (conn)
            PQfinish(conn);
        if (!refused.isEmpty())
            throw EDBEngineError(ErrIo, QStringLiteral("The alias %1 got no connection from its database server %2: %3")
                                            .arg(aliasText(), serverText(), refused));
        throw EDBEngineError(ErrIo,
            QStringLiteral("The alias %1 cannot reach its database server %2: %3").arg(aliasText(), serverText(), text));
    }
    PQfinish(m_conn);
    m_conn = conn;
    ++m_connectionsMade;
    PQsetNoticeReceiver(m_conn, &PgConnection::receiveNotice, this);
    m_preparedGeneration++;
    m_markedNames.clear();
    m_deferred.clear();
    m_sessionPid = PQbackendPID(m_conn);
    m_sessionStart.clear();
    m_sessionFresh = true;
}

void PgConnection::replaceConnection()
{
    const int pid = m_sessionPid;
    const QByteArray start = m_sessionStart;
    m_unanswered = false;
    m_checkReached = false;
    m_checkSilent = false;
    m_checkRefusal.clear();
    resetConnection();
    endOldSession(pid, start);
    m_letGoUnanswered.clear();
}

void PgConnection::endOldSession(int pid, const QByteArray &start)
{
    if (pid == 0 || pid == m_sessionPid)
        return;
    // A session cut off from its client (a silent network) goes on until
    // the server notices, holding its locks and its transaction: ended at
    // once, and waited for where the server can. Not where the server's
    // record shows another client's statement run on it since (a pooler
    // in session mode gave it away once its client had gone: what this
    // connection held there was let go then); where the record cannot be
    // read, it is ended all the same.
    const QByteArray number = QByteArray::number(pid);
    const char *values[] = {number.constData(), start.isEmpty() ? nullptr : start.constData()};
    const QByteArray sql
        = QByteArray(PQserverVersion(m_conn) >= 140000 ? "SELECT pg_terminate_backend(pid, 10000)"
                                                       : "SELECT pg_terminate_backend(pid)")
        + " FROM pg_stat_activity a WHERE pid = $1::int AND (extract(epoch FROM backend_start)::text = "
          "$2::text OR $2::text IS NULL AND usename = current_user AND backend_start < (SELECT backend_start "
          "FROM pg_stat_activity WHERE pid = pg_backend_pid()))";
    Result ended(execParams((sql + " AND NOT " + handedOnSql()).constData(), 2, values, nullptr, nullptr));
    if (!ended.ok() && PQstatus(m_conn) == CONNECTION_OK)
        Result(execParams(sql.constData(), 2, values, nullptr, nullptr));
}

[[noreturn]] void PgConnection::raise(const PGresult *result, const QString &context)
{
    refuseIfLent(result);
    // A pooler's own refusal of a transaction (PgBouncer's statement mode),
    // told before it closed the connection: the connection's words keep it.
    const QString words = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed().section(QLatin1Char('\n'), 0, 0);
    m_poolerRefused = words.contains(QLatin1String("pooling mode"));
    if (m_poolerRefused)
        throw EDBEngineError(ErrIo,
            sessionLentText(aliasText(), serverText(), QStringLiteral("the pooler said \"%1\"").arg(words)));
    if (connectionGone(m_conn, result))
        throw lostError(context, lostWords(result));
    raiseServer(m_conn, result, context, m_statementTimeout, m_lockTimeout);
}

[[noreturn]] void PgConnection::raiseCommand(const PGresult *result, const QString &context)
{
    refuseIfLent(result);
    raiseServer(m_conn, result, context, m_statementTimeout, m_lockTimeout);
}

void PgConnection::command(const QByteArray &sql, const QString &context)
{
    Result result(exec(sql.constData()));
    if (!result.ok())
        raise(result.result, context);
}

void PgConnection::ensureConnected(bool lostAnyway)
{
    if (PQstatus(m_conn) == CONNECTION_OK && !lostAnyway)
        return;
    if (lostAnyway && m_unanswered && !m_checkReached)
        throw lostError(QStringLiteral("Connection"));
    reconnect();
}

PgConnection::PendingBegin::PendingBegin(PgConnection &c)
    : connection(c)
    , open(c.beginPending())
    , deferred(open ? c.m_deferred : QList<QByteArray>())
{
    if (open) {
        connection.m_inTransaction = false;
        connection.m_beginPending = false;
        connection.m_deferred.clear();
    }
}

PgConnection::PendingBegin::~PendingBegin()
{
    if (!open)
        return;
    connection.m_inTransaction = true;
    connection.m_beginPending = true;
    connection.m_deferred = deferred;
}

bool PgConnection::sessionDiscarded(const PGresult *result)
{
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    if (forgottenStatement(result))
        return true;
    // The session's check failed: on this connection's own session with its
    // mark gone, DISCARD ALL (or RESET ALL) took the set-up; anywhere else
    // the session is another's, and the failure stands.
    int pid = 0;
    QByteArray found;
    if (sessionCheckFailed(result, &pid, &found))
        return pid == m_sessionPid && found.isEmpty()
            && (PQtransactionStatus(m_conn) == PQTRANS_IDLE || PQtransactionStatus(m_conn) == PQTRANS_INTRANS);
    // A name not found (a table, a function, the schema) is looked into
    // only when the session may still be asked (outside a failed
    // transaction): DISCARD ALL set its search path back.
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state || (std::strcmp(state, "42P01") != 0 && std::strcmp(state, "42883") != 0
                      && std::strcmp(state, "3F000") != 0))
        return false;
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE && PQtransactionStatus(m_conn) != PQTRANS_INTRANS)
        return false;
    return searchPathReset();
}

bool PgConnection::searchPathReset()
{
    // Sent as it is: a pending BEGIN does not go with it.
    Result path(finish(PQsendQuery(m_conn, "SHOW search_path") == 1));
    return path.ok() && PQntuples(path.result) == 1
        && QString::fromUtf8(PQgetvalue(path.result, 0, 0)) != quotedName(m_schema);
}

void PgConnection::receiveNotice(void *connection, const PGresult *notice)
{
    auto *self = static_cast<PgConnection *>(connection);
    const char *text = PQresultErrorMessage(notice);
    if (!self->m_holdNotices) {
        std::fputs(text, stderr);
        return;
    }
    const char *state = PQresultErrorField(notice, PG_DIAG_SQLSTATE);
    self->m_heldNotices.emplace_back(QByteArray(state ? state : ""), QByteArray(text));
}

void PgConnection::releaseNotices(bool dropWarnings)
{
    m_holdNotices = false;
    for (const auto &[state, text] : std::exchange(m_heldNotices, {})) {
        if (!dropWarnings || state != "01000")
            std::fputs(text.constData(), stderr);
    }
}

bool PgConnection::recoverStatements(const PGresult *result)
{
    if (!sessionDiscarded(result))
        return false;
    // A statement prepared since the session was last set up (or its
    // statements prepared anew), not found at its next use: no command came
    // between on this connection, so the two requests met two server
    // sessions.
    if (forgottenStatement(result) && m_commands - m_recoveredAfter <= 2)
        refuseLent(QStringLiteral("a statement it had just prepared on its server session was gone at its next use: "
                                  "the two requests met different server sessions"));
    const auto recovered = qScopeGuard([this] { m_recoveredAfter = m_commands; });
    if (holdsWork()) {
        // Within a transaction only the statements can have gone (DISCARD
        // ALL does not run in one); a transaction the failure ended is lost.
        if (PQtransactionStatus(m_conn) != PQTRANS_INTRANS || !forgottenStatement(result))
            return false;
        forgetStatements();
        return true;
    }
    // Between transactions DISCARD ALL may have let go of the search path
    // and the locks as well: the session is set up again, and the locks are
    // taken again when the session holds none of them any more.
    const PendingBegin pending(*this);
    bool held = true;
    if (!m_lockCounts.empty()) {
        Result count(exec("SELECT count(*) FROM pg_locks WHERE pid = pg_backend_pid() AND locktype = 'advisory' "
                          "AND objsubid = 1"));
        if (!count.ok() || PQntuples(count.result) != 1)
            raise(count.result, QStringLiteral("Connection"));
        held = std::strtoll(PQgetvalue(count.result, 0, 0), nullptr, 10) > 0;
    }
    forgetStatements();
    setUpSession();
    ++m_setUpsAgain;
    if (!held) {
        retakeLocks();
        checkLocks();
    }
    return true;
}

void PgConnection::forgetStatements()
{
    // Those the server still has go too, so that each is prepared anew under
    // its name.
    command("DEALLOCATE ALL", QStringLiteral("Connection"));
    ++m_preparedGeneration;
    m_markedNames.clear();
}

int PgConnection::sendMarkCheck()
{
    // The mark's statement the commit will use, looked at in front of the
    // BEGIN: when the server has forgotten it, nothing of the transaction
    // runs, and it begins again once the statements are prepared anew
    // (recoverStatements), instead of failing at its COMMIT.
    if (m_markPrepared != m_preparedGeneration)
        return 0;
    return PQsendDescribePrepared(m_conn, "kwa_mark") == 1 ? 1 : -1;
}

QByteArray PgConnection::markCheckText() const
{
    // The same look in a simple query, which cannot carry a description: the
    // statement explained, not run (the server's own error when it does not
    // know it stops the query before the BEGIN).
    if (m_markPrepared != m_preparedGeneration)
        return QByteArray();
    return "EXPLAIN EXECUTE kwa_mark(0, 0); ";
}

void PgConnection::reconnect(bool checkLocks)
{
    // A transaction whose BEGIN has not been answered holds nothing on the
    // server: it begins on the new connection, with the savepoints deferred
    // since, once the session is set up and the locks taken and looked at
    // as for a command outside a transaction.
    // A connection refused as lent makes no other.
    if (!m_lentText.isEmpty())
        throw EDBEngineError(ErrIo, m_lentText);
    const PendingBegin pending(*this);
    replaceConnection();
    setUpSession();
    retakeLocks();
    if (checkLocks)
        this->checkLocks();
    // Nothing of the transaction was lost: it has not begun anywhere yet.
    m_beginLost = false;
}

void PgConnection::remakeAfterLostLetGo()
{
    // Not after a silence whose check found no way to the server (the
    // network is as it was), nor on a connection refused as lent. A check
    // the server refused at once did reach it.
    if (m_remadeAfterLetGo == m_connectionsMade || !m_lentText.isEmpty() || holdsWork()
        || (m_unanswered && !m_checkReached && m_checkRefusal.isEmpty()))
        return;
    m_remadeAfterLetGo = m_connectionsMade;
    // The change was stored: the user is held no longer than a silence's
    // check would hold him. A server not reached within that bound (a
    // network gone silent) is left to the next statement, which makes the
    // connection again with its full bound.
    const int bound = std::exchange(m_connectOnceSeconds, checkSeconds());
    const auto restore = qScopeGuard([this, bound] { m_connectOnceSeconds = bound; });
    try {
        reconnect(false);
    } catch (const EDBEngineError &) {
    }
}

void PgConnection::checkLocks()
{
    if (!m_lockCheck)
        return;
    // The check may run statements of its own (a row read again); a
    // connection lost under them is made again without it.
    const std::function<void()> check = std::exchange(m_lockCheck, {});
    try {
        check();
    } catch (...) {
        m_lockCheck = check;
        throw;
    }
    m_lockCheck = check;
}

void PgConnection::retakeLocks()
{
    m_locksLost.clear();
    for (auto it = m_lockCounts.begin(); it != m_lockCounts.end();) {
        const QByteArray sql = QByteArray("SELECT ")
            + (it->second.writer ? "pg_try_advisory_lock(" : "pg_try_advisory_lock_shared(")
            + QByteArray::number(lockKey(it->first)) + ")";
        Result result(exec(sql.constData()));
        if (!result.ok() || PQntuples(result.result) != 1)
            raise(result.result, QStringLiteral("Lock"));
        // One another user took meanwhile is forgotten here; its cursor
        // finds it lost before it writes under it (the change under way
        // through the lock check, the next one through isLost), and a write
        // past the cursors refused on it says so (lostToAnother).
        if (PQgetvalue(result.result, 0, 0)[0] == 't') {
            ++it;
        } else {
            m_locksLost.insert(it->first);
            it = m_lockCounts.erase(it);
        }
    }
}

void PgConnection::begin()
{
    // The BEGIN goes in front of the transaction's first command, in its
    // round trip (takeDeferred). A session the server ended since the last
    // statement is found by that command, which then goes on a new one.
    ensureConnected();
    m_inTransaction = true;
    m_beginPending = true;
    m_beginSent = false;
    m_beginLost = false;
    m_beginAfter = m_commands;
}

void PgConnection::reconnectIfLost(const QString &context)
{
    if (PQstatus(m_conn) == CONNECTION_OK)
        return;
    if (holdsWork())
        throw lostError(context);
    ensureConnected();
}

void PgConnection::commit()
{
    if (beginPending()) {
        // Nothing of the transaction went to the server: nothing to commit,
        // unless what went was lost with the connection.
        const bool lost = m_beginLost;
        m_deferred.clear();
        m_inTransaction = false;
        m_beginPending = false;
        m_beginLost = false;
        if (lost)
            throw EDBEngineError(ErrIo,
                lostError(QStringLiteral("Commit")).message()
                    + QStringLiteral("; the work was not stored: it can be stored again"));
        return;
    }
    // A transaction the server has already failed commits nothing: its
    // COMMIT answers ROLLBACK. Another sets its mark and commits in one
    // round trip; a COMMIT whose answer is lost is settled by the mark.
    const bool marked = PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_INTRANS;
    // The savepoints' commands not sent yet would only fail in front of the
    // COMMIT of a failed transaction.
    if (!marked)
        m_deferred.clear();
    const Mark mark = nextMark();
    Result result(marked ? commitMarked(mark.number) : exec("COMMIT"));
    const bool ok = result.ok() && QByteArray(PQcmdStatus(result.result)) == "COMMIT";
    m_inTransaction = false;
    if (!ok && !result.ok() && connectionGone(m_conn, result.result)) {
        const QString detail = lostWords(result.result);
        if (!marked)
            throw EDBEngineError(ErrIo,
                lostError(QStringLiteral("Commit"), detail).message()
                    + QStringLiteral("; the work was not stored: it can be stored again"));
        settleLostCommit(mark, detail);
        return;
    }
    if (!ok) {
        // The mark failed: the COMMIT did not run, and the transaction is
        // rolled back.
        if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            Result(exec("ROLLBACK"));
        // The mark's statement forgotten by the server (its look in front of
        // the BEGIN did not go with a command that could carry it): the
        // statements are prepared anew for the next commit.
        if (!result.ok()) {
            try {
                recoverStatements(result.result);
            } catch (const EDBEngineError &) {
                // The next command finds the connection as it is.
            }
        }
        throw EDBEngineError(ErrGeneral,
            QStringLiteral("Commit failed: %1")
                .arg(result.ok() || failedBefore(result.result) ? QStringLiteral("the transaction was rolled back")
                                                                : serverMessage(m_conn, result.result)));
    }
}

PGresult *PgConnection::commitMarked(qint64 number)
{
    // The mark goes with every commit that wrote: prepared once a session
    // (parsed in the same round trip the first time), so that the server
    // does not parse and plan it at every commit.
    static const char name[] = "kwa_mark";
    const QByteArray numberText = QByteArray::number(number);
    const QByteArray idText = QByteArray::number(m_markId);
    const char *values[] = {numberText.constData(), idText.constData()};
    if (PQenterPipelineMode(m_conn) != 1)
        return exec((markSql(numberText, idText) + "; COMMIT").constData());
    ++m_commands;
    const bool parse = m_markPrepared != m_preparedGeneration;
    const QList<QByteArray> deferred = takeDeferred();
    bool sent = !parse || PQsendPrepare(m_conn, name, markSql("$1", "$2").constData(), 2, nullptr) == 1;
    for (const QByteArray &command : deferred)
        sent = sent && PQsendQueryParams(m_conn, command.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    sent = sent && PQsendQueryPrepared(m_conn, name, 2, values, nullptr, nullptr, 0) == 1
        && PQsendQueryParams(m_conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1
        && PQpipelineSync(m_conn) == 1;
    // The results: the parse's when it went, one set per command, each ended
    // by a null, then the sync. The COMMIT's is kept; when an earlier
    // command failed, its error stands for it.
    const int parts = int(deferred.size()) + (parse ? 3 : 2);
    bool parsed = false;
    PGresult *result = collectPipeline(sent, parts, parts - 1, parse ? &parsed : nullptr);
    if (parsed)
        m_markPrepared = m_preparedGeneration;
    return result ? result : PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
}

QByteArray PgConnection::markSql(const QByteArray &number, const QByteArray &id) const
{
    // The row is written whether or not it is there: one removed meanwhile
    // (a restore, a clean-up) comes back with the commit that sets it.
    return "INSERT INTO _kwa_marks(id, n) SELECT " + id + "::bigint, " + number + "::bigint WHERE "
        + (PQserverVersion(m_conn) >= 130000 ? "pg_current_xact_id_if_assigned()" : "txid_current_if_assigned()")
        + " IS NOT NULL ON CONFLICT (id) DO UPDATE SET n = excluded.n, changes = NULL, last = NULL, at = now()";
}

PgConnection::Marked PgConnection::settleLostCommit(const Mark &mark, const QString &detail)
{
    const QString lost = lostError(QStringLiteral("Commit"), detail).message();
    // The work went out already: the locks it relied on are not asked.
    const Marked outcome = markOutcomeAfterLoss(mark, lost, QStringLiteral("work"));
    if (!outcome.stored)
        throw EDBEngineError(ErrIo, lost + QStringLiteral("; the work was not stored: it can be stored again"));
    return outcome;
}

PgConnection::Marked PgConnection::markOutcomeAfterLoss(const Mark &mark, const QString &lost, const QString &what)
{
    try {
        reconnect(false);
        return markOutcome(mark);
    } catch (const EDBEngineError &e) {
        // The pool's need, told in both, is told once.
        QString why = e.message();
        const QString need = poolNeedText();
        if (lost.contains(need))
            why.replace(need, QStringLiteral("the pool must hold what is told above"));
        throw EDBEngineError(ErrIo,
            lost
                + QStringLiteral("; whether the %1 was stored is not known (%2): look at what is stored before "
                                 "storing it again")
                      .arg(what, why));
    }
}

PgConnection::Marked PgConnection::markOutcome(const Mark &mark)
{
    const QByteArray id = QByteArray::number(m_markId);
    const QByteArray pid = QByteArray::number(mark.pid);
    const char *values[] = {id.constData(), pid.constData(), mark.start.isEmpty() ? nullptr : mark.start.constData()};
    // A bounded wait for the session that sent the mark: about ten seconds.
    for (int round = 0; round < 200; ++round) {
        // A session another client was given since (endOldSession leaves
        // it) sends nothing more of this connection's: as good as ended.
        const QByteArray sql
            = "SELECT m.n, m.changes, m.last, EXISTS (SELECT 1 FROM pg_stat_activity a WHERE pid = "
              "$2::int AND extract(epoch FROM backend_start)::text = $3::text AND NOT "
            + handedOnSql() + ") FROM (SELECT 1) o LEFT JOIN _kwa_marks m ON m.id = $1::bigint";
        Result result(execParams(sql.constData(), 3, values, nullptr, nullptr));
        if (!result.ok())
            raise(result.result, QStringLiteral("Commit"));
        // No row: no commit that set it is stored (a commit writes it back
        // when it was removed); the session that sent it is waited for all
        // the same.
        if (PQntuples(result.result) != 1)
            raise(result.result, QStringLiteral("Commit"));
        const bool found = !PQgetisnull(result.result, 0, 0);
        if (PQgetvalue(result.result, 0, 3)[0] == 't') {
            // The session of a client that is gone ends by itself when the
            // server notices; it is ended at once.
            if (round == 0)
                endOldSession(mark.pid, mark.start);
            else
                Result(exec("SELECT pg_sleep(0.05)"));
            continue;
        }
        Marked marked;
        if (!found)
            return marked;
        marked.stored = std::strtoll(PQgetvalue(result.result, 0, 0), nullptr, 10) >= mark.number;
        marked.changes = std::strtoll(PQgetvalue(result.result, 0, 1), nullptr, 10);
        if (!PQgetisnull(result.result, 0, 2))
            marked.last = QByteArray(PQgetvalue(result.result, 0, 2));
        return marked;
    }
    throw EDBEngineError(ErrIo, QStringLiteral("the session that sent the work did not end"));
}

void PgConnection::checkSession()
{
    if (m_inTransaction)
        return;
    if (PQstatus(m_conn) != CONNECTION_OK) {
        ensureConnected();
        return;
    }
    Result result(exec("SELECT 1"));
    if (!result.ok() && connectionGone(m_conn, result.result))
        ensureConnected(true);
    else if (!result.ok())
        raiseCommand(result.result, QStringLiteral("Lock"));
}

void PgConnection::rollback()
{
    m_deferred.clear();
    m_inTransaction = false;
    m_beginPending = false;
    m_beginSent = false;
    m_beginLost = false;
    ++m_writeCount;
    if (PQstatus(m_conn) != CONNECTION_OK)
        return;
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        command("ROLLBACK", QStringLiteral("Rollback"));
}

void PgConnection::rollbackToSavepoint(const QString &name)
{
    ++m_writeCount;
    command("ROLLBACK TO SAVEPOINT " + name.toUtf8(), QStringLiteral("Rollback"));
    command("RELEASE SAVEPOINT " + name.toUtf8(), QStringLiteral("Rollback"));
}

bool PgConnection::transactionLost() const
{
    if (!m_inTransaction)
        return false;
    if (m_beginPending)
        return m_beginLost;
    return PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) != PQTRANS_INTRANS;
}

qint64 PgConnection::dataVersion()
{
    if (PQstatus(m_conn) != CONNECTION_OK) {
        if (holdsWork())
            throw lostError(QStringLiteral("Catalogue"));
        ensureConnected();
    }
    // Asked just before this transaction began (no command came between:
    // its BEGIN goes with its first one), the answer stands for the
    // transaction's start: the commands of the transaction since change
    // nothing of it.
    if (m_inTransaction && m_versionOutside && m_beginAfter == m_versionAfter)
        return m_version;
    // Asked before most transactions: prepared once a session, so that the
    // server does not parse and plan it at every ask.
    const auto ask = [this]() -> PGresult * {
        static const char name[] = "kwa_version";
        if (m_versionPrepared != m_preparedGeneration) {
            Result prepared(prepareNamed(
                name, "SELECT count(*), coalesce(max(xmin::text::bigint), 0) FROM _kwa_tables", 0));
            if (!prepared.ok())
                return std::exchange(prepared.result, nullptr);
            m_versionPrepared = m_preparedGeneration;
        }
        return execPrepared(name, 0, nullptr, nullptr, nullptr);
    };
    Result result(ask());
    if (!result.ok() && recoverStatements(result.result))
        result.reset(ask());
    if (!result.ok() && connectionGone(m_conn, result.result)) {
        // The session ended since the last statement: outside a
        // transaction (or at its first command, which carried its BEGIN)
        // the question goes again on a new connection.
        if (holdsWork())
            throw lostError(QStringLiteral("Catalogue"), lostWords(result.result));
        ensureConnected(true);
        result.reset(ask());
    }
    if (!result.ok() || PQntuples(result.result) != 1)
        raise(result.result, QStringLiteral("Catalogue"));
    m_version = std::strtoll(PQgetvalue(result.result, 0, 0), nullptr, 10) * 0x100000000LL
        + std::strtoll(PQgetvalue(result.result, 0, 1), nullptr, 10);
    m_versionOutside = !m_inTransaction;
    m_versionAfter = m_commands;
    return m_version;
}

class ServerLocks : public RowLocks
{
public:
    explicit ServerLocks(PgConnection &connection)
        : m_connection(connection)
    { }
    ~ServerLocks() override
    {
        // unlock() forgets the lock before it asks the server to let go: when
        // the asking fails (the connection is lost, and the server let go of
        // the session's locks with it), the lock is forgotten all the same.
        while (!m_held.empty()) {
            const qint64 offset = m_held.begin()->first;
            try {
                unlock(offset);
            } catch (...) {
                m_held.erase(offset);
            }
        }
    }

    bool tryLock(qint64 offset, bool write) override
    {
        if (auto it = m_held.find(offset); it != m_held.end() && (it->second.write || !write))
            return true;
        // A connection found lost is made again first (between transactions;
        // the locks still held are taken again with it).
        m_connection.reconnectIfLost(QStringLiteral("Lock"));
        auto &counts = m_connection.lockCounts();
        const bool mineRead = m_held.count(offset) != 0;
        // What this connection's cursors hold, copied: asking the server may
        // make the connection again, which takes the counts anew. A lock not
        // taken leaves no count behind (the connection would take it again
        // after a reconnect).
        LockCount count;
        if (const auto found = counts.find(offset); found != counts.end())
            count = found->second;
        if (write) {
            if (count.writer || count.readers > (mineRead ? 1 : 0))
                return false;
        } else if (count.writer) {
            return false;
        }
        if (write && mineRead) {
            // From read to write: the server's shared lock becomes exclusive.
            if (!server("pg_try_advisory_lock", offset))
                return false;
            server("pg_advisory_unlock_shared", offset, false);
            LockCount &held = counts[offset];
            held.readers = 0;
            held.writer = this;
            m_held[offset] = {true, m_connection.preparedGeneration()};
            m_connection.locksLost().erase(offset);
            return true;
        }
        const bool serverHeld = count.writer || count.readers > 0;
        if (!serverHeld && !server(write ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared", offset))
            return false;
        LockCount &held = counts[offset];
        if (write)
            held.writer = this;
        else
            ++held.readers;
        m_held[offset] = {write, m_connection.preparedGeneration()};
        m_connection.locksLost().erase(offset);
        return true;
    }

    void unlock(qint64 offset) override
    {
        const auto it = m_held.find(offset);
        if (it == m_held.end())
            return;
        const bool write = it->second.write;
        m_held.erase(it);
        auto &counts = m_connection.lockCounts();
        const auto count = counts.find(offset);
        // Lost when the connection was made again (the server let go), or
        // another cursor of this connection has taken it since.
        if (count == counts.end() || (write && count->second.writer != this))
            return;
        if (write)
            count->second.writer = nullptr;
        else
            --count->second.readers;
        if (!count->second.writer && count->second.readers <= 0) {
            counts.erase(count);
            server(write ? "pg_advisory_unlock" : "pg_advisory_unlock_shared", offset, false, true);
        }
    }

    bool isLockedElsewhere(qint64 offset) const override
    {
        const auto &counts = m_connection.lockCounts();
        if (const auto count = counts.find(offset); count != counts.end()) {
            const auto mine = m_held.find(offset);
            return (count->second.writer && count->second.writer != this)
                || count->second.readers > (mine != m_held.end() && !mine->second.write ? 1 : 0);
        }
        // Nobody here holds it: ask the server without keeping it.
        auto *self = const_cast<ServerLocks *>(this);
        if (!self->server("pg_try_advisory_lock", offset))
            return true;
        self->server("pg_advisory_unlock", offset, false, true);
        return false;
    }

    // The server holds a lock for its session: one taken on a session that
    // has ended since is taken again, and counts as held without a break
    // only once its holder has settled it.
    Hold confirm(qint64 offset) override
    {
        if (m_held.count(offset) == 0)
            return Hold::Lost;
        // Making the connection again runs the change's own lock check,
        // which may have confirmed this lock already.
        m_connection.checkSession();
        const auto it = m_held.find(offset);
        if (it == m_held.end())
            return Hold::Lost;
        const Held held = it->second;
        if (held.generation == m_connection.preparedGeneration())
            return Hold::Kept;
        const auto &counts = m_connection.lockCounts();
        const auto count = counts.find(offset);
        const bool onServer = count != counts.end()
            && (held.write ? count->second.writer == this : count->second.readers > 0);
        if (!onServer) {
            m_held.erase(it);
            bool taken = false;
            try {
                taken = tryLock(offset, held.write);
            } catch (...) {
                m_held[offset] = held;
                throw;
            }
            m_held[offset] = held;
            if (!taken)
                return Hold::Lost;
        }
        return Hold::TakenAgain;
    }

    bool isLost(qint64 offset) const override
    {
        const auto it = m_held.find(offset);
        if (it == m_held.end() || it->second.generation == m_connection.preparedGeneration())
            return false;
        const auto &counts = m_connection.lockCounts();
        const auto count = counts.find(offset);
        return count == counts.end()
            || (it->second.write ? count->second.writer != this : count->second.readers <= 0);
    }

    bool lostToAnother(qint64 offset) const override { return m_connection.locksLost().count(offset) != 0; }

    void settle(qint64 offset) override
    {
        if (const auto it = m_held.find(offset); it != m_held.end())
            it->second.generation = m_connection.preparedGeneration();
    }

private:
    // A lock function of the server on a lock's key; true when it answers
    // true. again: a lock asked for on a session the server ended is asked
    // again on a new connection outside a transaction, as any other question
    // (the change under way looks at the locks it relies on first); not a
    // letting go: the server let go of the old session's locks itself.
    // remake: a letting-go lost with the connection makes it again at once
    // (remakeAfterLostLetGo); not while a lock is changed from read to
    // write, whose counts are taken again with the next statement's.
    bool server(const char *function, qint64 offset, bool again = true, bool remake = false)
    {
        // Outside a transaction the lock's statement goes behind the
        // session's check, in the one implicit transaction of a simple
        // query: a session a pooler lent runs neither, so no lock is taken
        // (or let go) where the connection may never come back to.
        const QByteArray sql = (m_connection.inTransaction() ? QByteArray() : m_connection.sessionCheckSql() + "; ")
            + "SELECT " + function + "(" + QByteArray::number(m_connection.lockKey(offset)) + ")";
        // Letting go of a lock the session does not hold, the server warns:
        // no news when it let go of it with the session's discard.
        const bool letGo = std::strncmp(function, "pg_advisory_unlock", 18) == 0;
        const quint64 setUps = m_connection.setUpsAgain();
        NoticesHeld held(m_connection, letGo);
        // Whatever its answer, the session may hold the lock once the
        // statement went out (refuseLent, handedOnSql).
        m_connection.lockAsked() = offset;
        const auto asked = qScopeGuard([this] { m_connection.lockAsked().reset(); });
        Result result(m_connection.exec(sql.constData()));
        if (!result.ok() && connectionGone(m_connection.conn(), result.result)) {
            if (again && !m_connection.holdsWork()) {
                m_connection.ensureConnected(true);
                return server(function, offset, false);
            }
            // Letting go outside a transaction, after the change the lock
            // guarded was stored: the server lets go of a session's locks
            // as the session ends, and the connection made again at once
            // ends a session that outlives its client. The change is not to
            // be told as failed.
            if (letGo && !m_connection.inTransaction()) {
                m_connection.letGoUnanswered().insert(offset);
                if (remake)
                    m_connection.remakeAfterLostLetGo();
                return true;
            }
            throw m_connection.lostError(QStringLiteral("Lock"), lostWords(result.result));
        }
        if (!result.ok() || PQntuples(result.result) != 1)
            m_connection.raiseCommand(result.result, QStringLiteral("Lock"));
        const char *value = PQgetvalue(result.result, 0, 0);
        const bool yes = value[0] == 't' || value[0] == '\0';
        if (letGo && !yes)
            held.dropWarnings = m_connection.setUpsAgain() != setUps || m_connection.searchPathReset();
        return yes;
    }

    // The connection's notices held for the time of a command, when `hold`.
    struct NoticesHeld
    {
        NoticesHeld(PgConnection &c, bool hold)
            : connection(hold ? &c : nullptr)
        {
            if (connection)
                connection->holdNotices();
        }
        ~NoticesHeld()
        {
            if (connection)
                connection->releaseNotices(dropWarnings);
        }
        NoticesHeld(const NoticesHeld &) = delete;
        NoticesHeld &operator=(const NoticesHeld &) = delete;
        PgConnection *connection;
        bool dropWarnings = false;
    };

    // A lock this cursor holds: write or read, and the session it was taken
    // on (the connection's count of sessions made).
    struct Held
    {
        bool write = false;
        int generation = 0;
    };

    PgConnection &m_connection;
    std::map<qint64, Held> m_held;
};

std::unique_ptr<RowLocks> PgConnection::newLocks()
{
    return std::make_unique<ServerLocks>(*this);
}

} // namespace pg

std::unique_ptr<Connection> openPostgres(const ServerLogin &login, const QString &schema)
{
    auto connection = std::make_unique<pg::PgConnection>(login, schema);
    connection->open();
    return connection;
}

} // namespace kwa::db::backend
