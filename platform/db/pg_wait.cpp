#include "platform/db/pg_internal.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <poll.h>
#include <sys/socket.h>

// Waiting for the server. libpq's blocking calls wait for an answer without
// end: on a network that went silent (no answer, no reset) a store would hang
// until TCP gave up. Every command of the connection goes out and is awaited
// here instead, within the login's bound.

namespace kwa::db::backend::pg {

namespace {

// The keepalives of a TCP connection: the first probe after 10 idle
// seconds, then every 5 seconds, the connection given up after 3 unanswered
// ones; data sent and not acknowledged for 25 seconds ends it too. The
// client library ignores them on a local socket.
constexpr const char *KeepaliveIdle = "10";
constexpr const char *KeepaliveInterval = "5";
constexpr const char *KeepaliveCount = "3";
constexpr const char *UnacknowledgedMs = "25000";

} // namespace

PGconn *connectServer(const ServerLogin &login, int connectTimeoutSeconds, bool *reached, bool *timedOut)
{
    const auto [host, port] = hostAndPort(login.server);
    const QByteArray database = login.database.toUtf8();
    const QByteArray user = login.user.toUtf8();
    const QByteArray timeout = QByteArray::number(connectTimeoutSeconds);
    const QByteArray sslMode = login.sslMode.toUtf8();
    // The password is libpq's own affair: the user's password file or
    // the environment (PGPASSFILE, PGPASSWORD).
    std::vector<const char *> keys;
    std::vector<const char *> values;
    const auto add = [&](const char *key, const char *value) {
        if (value && *value) {
            keys.push_back(key);
            values.push_back(value);
        }
    };
    add("host", host.constData());
    add("port", port.constData());
    add("dbname", database.constData());
    add("user", user.constData());
    add("application_name", "KwaParlan");
    add("connect_timeout", timeout.constData());
    add("client_encoding", "UTF8");
    add("sslmode", sslMode.constData());
    add("keepalives", "1");
    add("keepalives_idle", KeepaliveIdle);
    add("keepalives_interval", KeepaliveInterval);
    add("keepalives_count", KeepaliveCount);
    add("tcp_user_timeout", UnacknowledgedMs);
    keys.push_back(nullptr);
    values.push_back(nullptr);
    if (reached)
        *reached = false;
    if (timedOut)
        *timedOut = false;
    // Made step by step, so that what became of it is known: whether the
    // server's socket was reached, and whether the attempt ran out of time.
    PGconn *conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn || PQstatus(conn) == CONNECTION_BAD)
        return conn;
    QElapsedTimer clock;
    clock.start();
    const qint64 bound = qint64(connectTimeoutSeconds) * 1000;
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    for (;;) {
        const ConnStatusType status = PQstatus(conn);
        if (reached && status != CONNECTION_STARTED && status != CONNECTION_NEEDED && status != CONNECTION_BAD)
            *reached = true;
        if (state == PGRES_POLLING_OK || state == PGRES_POLLING_FAILED)
            return conn;
        const qint64 left = bound - clock.elapsed();
        if (left <= 0) {
            if (timedOut)
                *timedOut = true;
            return conn;
        }
        pollfd wait {PQsocket(conn), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno != EINTR)
            return conn;
        if (ready > 0)
            state = PQconnectPoll(conn);
    }
}

void PgConnection::awaitAnswer()
{
    while (PQstatus(m_conn) == CONNECTION_OK && PQisBusy(m_conn)) {
        const int socket = PQsocket(m_conn);
        pollfd wait {socket, POLLIN, 0};
        const int ready = ::poll(&wait, 1, std::max(1, m_login.answerWaitMs));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 0) {
            // What came (or the error) is read; a failure leaves the
            // connection bad with libpq's words.
            if (!PQconsumeInput(m_conn))
                return;
            continue;
        }
        bool reached = false;
        bool silent = false;
        QString refusal;
        if (sessionAtWork(&reached, &silent, &refusal))
            continue;
        // Silent, and the server is not at work for this session: the
        // answer is lost on the way. The connection is cut; libpq finds
        // it closed and ends the command with an error.
        m_unanswered = true;
        m_checkReached = reached;
        m_checkSilent = silent;
        m_checkRefusal = refusal;
        ::shutdown(socket, SHUT_RDWR);
        PQconsumeInput(m_conn);
        return;
    }
}

int PgConnection::checkSeconds() const
{
    return std::clamp(m_login.answerWaitMs / 2000, 2, 10);
}

bool PgConnection::sessionAtWork(bool *reached, bool *silent, QString *refusal) const
{
    // A second connection with a short wait of its own, for connecting and
    // for its answer each: on a dead network it fails, and so does the
    // check; through a pooler whose sessions are all taken (this one's
    // among them) it connects to the pooler and is given no session.
    const int bound = checkSeconds();
    bool timedOut = false;
    PGconn *check = connectServer(m_login, bound, nullptr, &timedOut);
    bool working = false;
    *silent = false;
    *reached = check && PQstatus(check) == CONNECTION_OK;
    refusal->clear();
    if (check && !*reached && !timedOut)
        *refusal = QString::fromUtf8(PQerrorMessage(check)).simplified();
    if (*reached) {
        const QByteArray sql = "SELECT state = 'active' AND wait_event IS DISTINCT FROM 'ClientWrite' FROM "
                               "pg_stat_activity WHERE pid = "
            + QByteArray::number(m_sessionPid);
        QElapsedTimer clock;
        clock.start();
        const qint64 boundMs = qint64(bound) * 1000;
        bool sent = PQsendQuery(check, sql.constData()) == 1;
        while (sent && PQstatus(check) == CONNECTION_OK && PQisBusy(check)) {
            const qint64 left = boundMs - clock.elapsed();
            if (left <= 0) {
                *silent = true;
                break;
            }
            pollfd wait {PQsocket(check), POLLIN, 0};
            const int ready = ::poll(&wait, 1, int(left));
            if (ready < 0 && errno != EINTR)
                sent = false;
            else if (ready > 0 && PQconsumeInput(check) != 1)
                sent = false;
        }
        if (sent && !*silent) {
            Result state(PQgetResult(check));
            working = state.ok() && PQntuples(state.result) == 1 && PQgetvalue(state.result, 0, 0)[0] == 't';
            while (PGresult *rest = PQgetResult(check))
                PQclear(rest);
        }
    }
    PQfinish(check);
    return working;
}

PGresult *PgConnection::nextResult()
{
    awaitAnswer();
    return PQgetResult(m_conn);
}

PGresult *PgConnection::finish(bool sent)
{
    ++m_commands;
    PGresult *last = nullptr;
    while (sent) {
        PGresult *result = nextResult();
        if (!result)
            break;
        PQclear(last);
        last = result;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH
            || PQstatus(m_conn) == CONNECTION_BAD)
            break;
    }
    settleBegin(last);
    return last;
}

QList<QByteArray> PgConnection::takeDeferred()
{
    if (!beginPending())
        return std::exchange(m_deferred, {});
    m_beginSent = true;
    return QList<QByteArray> {QByteArray("BEGIN"), sessionCheckSql()} + m_deferred;
}

void PgConnection::settleBegin(const PGresult *result)
{
    if (!std::exchange(m_beginSent, false))
        return;
    if (PQstatus(m_conn) == CONNECTION_OK && !connectionGone(m_conn, result)) {
        // Answered outside a transaction: the request was skipped before its
        // BEGIN (a command in front of it failed), and the BEGIN still waits.
        if (PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
            m_beginLost = false;
            return;
        }
        // The transaction's first command named a statement the server has
        // forgotten, or a table the session no longer finds (DISCARD ALL set
        // its search path back): nothing of the transaction ran but its
        // BEGIN, which is undone, and the transaction begins again with the
        // next command. A check that met a session lent to other clients
        // leaves the transaction to the refusal, whose ROLLBACK goes with
        // the mark for that session (refuseLent).
        const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        if (PQtransactionStatus(m_conn) == PQTRANS_INERROR && state && !checkMetLent(result)
            && (std::strcmp(state, "26000") == 0 || std::strcmp(state, "42P01") == 0
                || std::strcmp(state, "42883") == 0 || std::strcmp(state, "3F000") == 0
                || sessionCheckFailed(result))) {
            Result(finish(PQsendQuery(m_conn, "ROLLBACK") == 1));
            if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE
                && sessionDiscarded(result)) {
                m_beginLost = false;
                return;
            }
        }
        m_beginPending = false;
        m_beginLost = false;
        m_deferred.clear();
    } else {
        m_beginLost = true;
    }
}

PGresult *PgConnection::sendDeferred()
{
    const bool first = beginPending();
    const QList<QByteArray> deferred = takeDeferred();
    if (deferred.isEmpty())
        return nullptr;
    const QByteArray sql = (first ? markCheckText() : QByteArray()) + deferred.join("; ");
    PGresult *result = finish(PQsendQuery(m_conn, sql.constData()) == 1);
    if (succeeded(result)) {
        PQclear(result);
        return nullptr;
    }
    return result ? result : PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
}

PGresult *PgConnection::withDeferred(const std::function<int()> &send)
{
    if (!beginPending() && m_deferred.isEmpty())
        return finish(send() == 1);
    if (PQenterPipelineMode(m_conn) != 1) {
        if (PGresult *failed = sendDeferred())
            return failed;
        return finish(send() == 1);
    }
    ++m_commands;
    const int check = beginPending() ? sendMarkCheck() : 0;
    const QList<QByteArray> deferred = takeDeferred();
    bool sent = check >= 0;
    for (const QByteArray &command : deferred)
        sent = sent && PQsendQueryParams(m_conn, command.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    sent = sent && send() == 1 && PQpipelineSync(m_conn) == 1;
    // The results: one set per command, each ended by a null, then the sync;
    // the command's own is kept (a deferred one's error stands for it).
    const int parts = int(deferred.size()) + std::max(check, 0);
    PGresult *result = collectPipeline(sent, parts + 1, parts);
    return result ? result : PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
}

PGresult *PgConnection::exec(const char *sql)
{
    return execSimple(sql, true);
}

PGresult *PgConnection::execSimple(const char *sql, bool mayRecover)
{
    // A simple query takes several statements: the deferred ones go first.
    // The last result stands for all (a failure stops the rest).
    const bool first = beginPending();
    const QList<QByteArray> deferred = takeDeferred();
    if (deferred.isEmpty())
        return finish(PQsendQuery(m_conn, sql) == 1);
    // Carrying the transaction's BEGIN, it looks at the mark's statement in
    // front of it, as a pipeline does (sendMarkCheck).
    const QByteArray joined = (first ? markCheckText() : QByteArray()) + deferred.join("; ") + "; " + sql;
    PGresult *result = finish(PQsendQuery(m_conn, joined.constData()) == 1);
    // The session was discarded or its statements let go: nothing of the
    // transaction ran, and the query goes once more when the session is set
    // up anew (its statements prepared anew: the look stays out).
    if (!first || !mayRecover || !beginPending() || PQresultStatus(result) != PGRES_FATAL_ERROR)
        return result;
    bool again = false;
    try {
        again = recoverStatements(result);
    } catch (const EDBEngineError &) {
        // The failure stands for the query: its caller raises it.
    }
    if (!again || !beginPending())
        return result;
    PQclear(result);
    return execSimple(sql, false);
}

PGresult *PgConnection::execParams(
    const char *sql, int count, const char *const *values, const int *lengths, const int *formats)
{
    return withDeferred(
        [&] { return PQsendQueryParams(m_conn, sql, count, nullptr, values, lengths, formats, 0); });
}

PGresult *PgConnection::execPrepared(
    const char *name, int count, const char *const *values, const int *lengths, const int *formats)
{
    return withDeferred([&] { return PQsendQueryPrepared(m_conn, name, count, values, lengths, formats, 0); });
}

// A statement's parse and description need no transaction: the commands
// deferred wait for the next command that runs. Outside the server's
// transaction the session's check goes in front of the parse, in its round
// trip: a session not this connection's takes no statement of its, and one
// of another client's under the same name is met on its own session.
PGresult *PgConnection::prepareNamed(const char *name, const char *sql, int count)
{
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE || PQenterPipelineMode(m_conn) != 1)
        return finish(PQsendPrepare(m_conn, name, sql, count, nullptr) == 1);
    ++m_commands;
    const QByteArray sessionCheck = sessionCheckSql();
    const bool sent = PQsendQueryParams(m_conn, sessionCheck.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1
        && PQsendPrepare(m_conn, name, sql, count, nullptr) == 1 && PQpipelineSync(m_conn) == 1;
    PGresult *result = collectPipeline(sent, 2, 1);
    return result ? result : PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
}

PGresult *PgConnection::describeNamed(const char *name)
{
    return finish(PQsendDescribePrepared(m_conn, name) == 1);
}

} // namespace kwa::db::backend::pg
