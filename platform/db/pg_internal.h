#pragma once

// The PostgreSQL engine's parts (pg_connection.cpp: the connection, its
// transactions, the locks between the PCs and making the connection again;
// pg_statements.cpp: the dialect and the statements; pg_copy_counters.cpp:
// the bulk append through COPY and the auto-increment counters). Private to
// platform/db: backend.h is its face.

#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "platform/db/field.h"
#include "platform/db/row_locks.h"
#include "platform/db/server_text.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <libpq-fe.h>

namespace kwa::db::backend::pg {

// Type numbers of the server's built-in types.
constexpr Oid BoolOid = 16;
constexpr Oid ByteaOid = 17;
constexpr Oid Int8Oid = 20;
constexpr Oid Int2Oid = 21;
constexpr Oid Int4Oid = 23;
constexpr Oid OidOid = 26;
constexpr Oid Float4Oid = 700;
constexpr Oid Float8Oid = 701;
constexpr Oid NumericOid = 1700;

QString quotedName(const QString &identifier);

// A name the server holds whole (at most 63 bytes): a longer one keeps its
// start and takes a digest of the whole.
QString shortName(const QString &name);

QString serverMessage(const PGconn *conn, const PGresult *result);

// The engine's error for a failed command: the SQLSTATE tells the kind. A
// statement the server cancelled is told with the session's timeouts as
// its set-up found them (cancelWords).
[[noreturn]] void raiseServer(const PGconn *conn, const PGresult *result, const QString &context,
    const QByteArray &statementTimeout = QByteArray(), const QByteArray &lockTimeout = QByteArray());

// The program's words (pg_words.cpp) for a connection lost under a command;
// for the server's refusal of a connection for want of a free one (empty
// for any other refusal), with how many this PC holds; and for a statement
// the server cancelled at a timeout or at another's request (empty for any
// other error).
QString lostWords(const PGresult *result);
QString refusedWords(const QString &refusal, const QString &user, const QString &database, int held);
QString cancelWords(const PGresult *result, const QByteArray &statementTimeout, const QByteArray &lockTimeout);

// True when a statement that failed with the connection was never run by the
// server: nothing was sent, the server had ended the session before it came
// (the session was terminated, the server shut down), or it only reads.
bool neverRan(const PGresult *result, bool writes);

// True when a command failed because the connection is gone. The client
// library may still call the connection good right after a send to a server
// that had ended the session failed: an error of its own (no SQLSTATE), or
// the server's word that it ended the session, tells too.
bool connectionGone(const PGconn *conn, const PGresult *result);

// True when a command failed because the server had failed the transaction
// before it (an error of the server's own that the client did not hear of
// yet): the transaction is rolled back by its end.
bool failedBefore(const PGresult *result);

// True when a command named a prepared statement the server does not know:
// the session's statements were let go (DEALLOCATE, DISCARD ALL, a pooler
// between clients). Nothing of the command ran.
bool forgottenStatement(const PGresult *result);

// The session's own check (PgConnection::sessionCheckSql), failed: the
// session a command ran on is not the one the connection set up for its
// schema. The server process it ran on and the session's mark found there
// ("" when none).
bool sessionCheckFailed(const PGresult *result, int *pid = nullptr, QByteArray *found = nullptr);

// The error of a session lent to other clients between transactions: the
// alias, its server, what showed it, and what to set.
QString sessionLentText(const QString &alias, const QString &server, const QString &fact);

// The message of a failed session check, without the facts after it.
QString sessionCheckMessage(const PGresult *result);

// How many connection marks the program keeps as its own (setUpBy): those
// of its open connections and of the closed ones that left a session marked
// lent.
std::size_t ownMarkCount();

// A command's result, cleared when it goes out of scope.
struct Result
{
    PGresult *result = nullptr;
    explicit Result(PGresult *r = nullptr)
        : result(r)
    { }
    ~Result() { PQclear(result); }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    void reset(PGresult *r = nullptr)
    {
        PQclear(result);
        result = r;
    }
    bool ok() const
    {
        const ExecStatusType status = PQresultStatus(result);
        return result && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
    }
};

// The common dialect's parameters ("?", "?N", ":name", "@name", "$name")
// turned into the server's numbered ones. Literals, quoted names and
// comments are copied as they stand.
struct Translated
{
    QByteArray sql;
    QStringList names; // per server parameter: "", "?N" or ":name"
    // "SELECT *": the rowid column the server's tables carry is no column of
    // the result.
    bool star = false;
};

// The common dialect's statement in the server's words.
Translated translate(const QString &common);
// The end of the first statement of a script from offset on: the byte after
// its ";" (or the end).
int statementEnd(const QByteArray &utf8, int offset);

// True when a statement holds nothing but white space and comments.
bool blank(const QByteArray &sql);

// True when a statement changes rows (not SELECT, WITH or VALUES).
bool changesRows(const QByteArray &sql);
// True when a change can run inside a transaction block (a change of rows or
// of the tables; not what the server refuses there).
bool runsInTransaction(const QByteArray &sql);
// An INSERT, UPDATE or DELETE (without RETURNING, or returning the rowid
// alone) as one statement that also sets the connection's mark ($n+1 its
// key, $n+2 its number) with what it changed, when it changed anything;
// *returning tells whether it answers rows. Empty for another statement.
QByteArray markedForm(const QByteArray &sql, int parameters, bool *returning);
// A double as the server reads it back exactly.
QByteArray numberText(double value);

class PgConnection;

class PgStatement : public Statement
{
public:
    PgStatement(PgConnection &connection, Translated translated, bool persistent)
        : m_connection(connection)
        , m_sql(std::move(translated.sql))
        , m_names(std::move(translated.names))
        , m_persistent(persistent)
        , m_empty(blank(m_sql))
        , m_writes(changesRows(m_sql))
        , m_star(translated.star)
        , m_values(m_names.size())
    { }

    bool isEmpty() const override { return m_empty; }
    int parameterCount() const override { return int(m_names.size()); }
    QString parameterName(int index) const override { return m_names.value(index - 1); }

    void bind(int index, const QVariant &given) override
    {
        if (index < 1 || index > int(m_values.size()))
            throw EDBEngineError(ErrSql, QStringLiteral("Binding parameter %1: no such parameter").arg(index));
        Value &slot = m_values[size_t(index - 1)];
        slot.binary = false;
        slot.null = false;
        // A whole number goes into the parameter's own bytes, kept from the
        // last row; every other value is brought to its stored form first.
        if (given.typeId() == QMetaType::LongLong) {
            char digits[24];
            const char *end
                = std::to_chars(digits, digits + sizeof digits, *static_cast<const qint64 *>(given.constData())).ptr;
            slot.bytes.resize(qsizetype(end - digits));
            std::memcpy(slot.bytes.data(), digits, size_t(end - digits));
            return;
        }
        const QVariant value = storedForm(given);
        switch (value.typeId()) {
        case QMetaType::LongLong:
            slot.bytes = QByteArray::number(value.toLongLong());
            break;
        case QMetaType::Double:
            slot.bytes = numberText(value.toDouble());
            break;
        case QMetaType::QByteArray:
            slot.bytes = value.toByteArray();
            slot.binary = true;
            break;
        case QMetaType::QString:
            slot.bytes = server::serverText(*static_cast<const QString *>(value.constData()));
            break;
        default:
            slot.null = true;
            break;
        }
    }

    bool step(const QString &context) override;
    // step() once more with `flag` set for its length (a retry that must not
    // retry again).
    bool stepAgain(bool &flag, const QString &context);
    // The statement run once more on a connection made again (it never ran
    // on the one that was lost).
    bool stepOnNewConnection(const QString &context);

    void reset() override
    {
        m_result.reset();
        m_row = -1;
    }
    void clearBindings() override
    {
        for (Value &v : m_values)
            v = Value();
    }

    int columnCount() const override
    {
        if (!m_result.result)
            describe();
        const PGresult *r = m_result.result ? m_result.result : m_described;
        return r ? PQnfields(r) - hidden(r) : 0;
    }
    QString columnName(int column) const override
    {
        const PGresult *r = m_result.result ? m_result.result : describedResult();
        return r ? QString::fromUtf8(PQfname(r, column + hidden(r))) : QString();
    }
    QVariant column(int column) const override
    {
        const PGresult *r = m_result.result;
        if (!r || m_row < 0 || m_row >= PQntuples(r))
            return QVariant();
        column += hidden(r);
        if (PQgetisnull(r, m_row, column))
            return QVariant();
        const char *text = PQgetvalue(r, m_row, column);
        const int length = PQgetlength(r, m_row, column);
        switch (PQftype(r, column)) {
        case Int8Oid:
        case Int4Oid:
        case Int2Oid:
        case OidOid:
            return QVariant(qint64(std::strtoll(text, nullptr, 10)));
        case BoolOid:
            return QVariant(qint64(text[0] == 't' ? 1 : 0));
        case Float4Oid:
        case Float8Oid:
            return QVariant(std::strtod(text, nullptr));
        case NumericOid: {
            const QByteArray digits(text, length);
            bool whole = false;
            const qint64 value = digits.toLongLong(&whole);
            if (whole)
                return QVariant(value);
            return QVariant(std::strtod(text, nullptr));
        }
        case ByteaOid: {
            size_t size = 0;
            unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
            QByteArray bytes(reinterpret_cast<const char *>(raw), qsizetype(size));
            PQfreemem(raw);
            return QVariant(bytes);
        }
        default:
            return QVariant(server::textFromServer(text, length));
        }
    }
    qint64 columnInt64(int column) const override
    {
        const QVariant value = this->column(column);
        return value.typeId() == QMetaType::Double ? qint64(value.toDouble()) : value.toLongLong();
    }
    QString originTable(int column) const override { return origin(column, true); }
    QString originColumn(int column) const override { return origin(column, false); }
    // The table (or its column) a result column comes from.
    QString origin(int column, bool table) const;
    QString declaredType(int column) const override
    {
        const PGresult *r = m_result.result ? m_result.result : describedResult();
        if (!r)
            return QString();
        switch (PQftype(r, column + hidden(r))) {
        case Int8Oid:
        case Int4Oid:
        case Int2Oid:
        case BoolOid:
            return QStringLiteral("INTEGER");
        case Float4Oid:
        case Float8Oid:
        case NumericOid:
            return QStringLiteral("REAL");
        case ByteaOid:
            return QStringLiteral("BLOB");
        default:
            return QStringLiteral("TEXT");
        }
    }
    qint64 insertedRowid() const override { return m_inserted; }
    qint64 changes() const override { return m_changes; }

    ~PgStatement() override;

private:
    struct Value
    {
        QByteArray bytes;
        bool null = true;
        bool binary = false;
    };

    // The rowid column a "SELECT *" brings along, hidden from the result.
    int hidden(const PGresult *r) const
    {
        return m_star && PQnfields(r) > 0 && std::strcmp(PQfname(r, 0), "rowid") == 0
                && PQftable(r, 0) != InvalidOid
            ? 1
            : 0;
    }

public:
    const PGresult *describedResult() const
    {
        describe();
        return m_described;
    }
    void describe() const;

private:
    PgConnection &m_connection;
    QByteArray m_sql;
    QStringList m_names;
    bool m_persistent;
    bool m_empty;
    bool m_writes;
    bool m_star;
    std::vector<Value> m_values;
    QByteArray m_prepared; // the server's name of the prepared statement
    Result m_result;
    mutable PGresult *m_described = nullptr;
    int m_row = -1;
    int m_generation = -1;
    bool m_retrying = false;
    bool m_prepareAgain = false;
    qint64 m_inserted = 0;
    qint64 m_changes = 0;
};

// Row and table locks between the PCs: the server's advisory locks, one key
// per lock byte of the database's schema. The server holds a lock for the
// connection, so the cursors of this process count theirs here.
class ServerLocks;

struct LockCount
{
    int readers = 0;
    const ServerLocks *writer = nullptr;
};

// "host", "host:port", "[IPv6 address]:port", "[IPv6 address]", a bare
// IPv6 address, or a socket folder: the host and the port apart.
std::pair<QByteArray, QByteArray> hostAndPort(const QString &server);

// A new connection to the server of a login (the caller checks its status
// and finishes it), within connectTimeoutSeconds. Over TCP it carries
// keepalives and a bound on data left unacknowledged, so that a network
// gone silent ends the connection within about 25 seconds instead of when
// TCP gives up. reached: whether the server's socket took the connection
// (the failure came after: an answer lost, refused, or not in time);
// timedOut: whether the attempt ran out of time.
PGconn *connectServer(const ServerLogin &login, int connectTimeoutSeconds, bool *reached = nullptr,
    bool *timedOut = nullptr);

class PgConnection : public Connection
{
public:
    PgConnection(const ServerLogin &login, const QString &schema)
        : m_login(login)
        , m_schema(shortName(schema))
    { }
    ~PgConnection() override;

    PGconn *conn() const { return m_conn; }
    const QString &schema() const { return m_schema; }
    std::map<qint64, LockCount> &lockCounts() { return m_lockCounts; }
    // The locks the last connection made anew could not take again: another
    // user had them (retakeLocks); one taken here since leaves it.
    std::set<qint64> &locksLost() { return m_locksLost; }
    std::optional<qint64> &lockAsked() { return m_lockAsked; }
    std::set<qint64> &letGoUnanswered() { return m_letGoUnanswered; }
    qint64 lockKey(qint64 offset) const
    {
        // The schema's digest spreads the keys of the schemas of one server
        // database apart.
        return qint64(quint64(offset) ^ (m_schemaKey << 62) ^ (m_schemaKey >> 2));
    }
    QString nextStatementName() { return QStringLiteral("kwa_s%1").arg(++m_statementCount); }

    void open();

    QString aliasText() const { return m_login.alias.isEmpty() ? QStringLiteral("(none)") : m_login.alias; }

    // The error of a statement that found the connection gone in the middle
    // of a transaction: what the transaction wrote is undone by the server.
    EDBEngineError lostError(const QString &context, const QString &detail = QString()) const;

    QString serverText() const;

    // The first statement after every BEGIN, and in front of a change
    // outside a transaction in its own round trip: it fails (the rest of the
    // transaction, or of the round trip, is not run) unless the session it
    // runs on is the one this connection set up, on the folder's schema. The
    // server session the program sets up is its own: a connection pooler in
    // transaction or statement mode lends it to other clients between
    // transactions, and another client's set-up there points its search path
    // at another schema. DISCARD ALL on the session itself takes the check's
    // mark too: the session is set up again (sessionDiscarded).
    QByteArray sessionCheckSql() const;
    // The statements takeDeferred puts in front of the deferred ones with
    // the BEGIN: the BEGIN and the check.
    static constexpr int BeginStatements = 2;
    // A command whose session check failed (sessionCheckFailed): on the
    // connection's own session with its own mark only the search path moved,
    // and the check's message is raised; on another server process, or on
    // its own process set up since by another client, the session is lent
    // between clients (refuseLent). So is a session that held a statement
    // of this connection's own name prepared already (another client
    // prepared it there). Returns when neither showed.
    void refuseIfLent(const PGresult *result);
    // Keeps the connection's mark among the program's own (setUpBy), and
    // lets it go as the connection goes, unless it left a session marked
    // lent with its mark, which another connection may find there.
    void noteOwnMark() const;
    void forgetOwnMark() const;
    // Whether a failed session check met a session lent between clients
    // (the refusal of refuseIfLent follows).
    bool checkMetLent(const PGresult *result) const;
    // The alias refused for good on this connection, told with `fact`: the
    // session met (its server process `metPid`, 0 when not known) is marked
    // lent and its locks let go, and so are the locks of the connection's
    // own session; the connection is closed, and every later command raises
    // the same refusal.
    [[noreturn]] void refuseLent(const QString &fact, int metPid = 0);
    // Whether, by the server's record of a process `a` (a row of
    // pg_stat_activity), the process has served another client since this
    // connection's last statement there: another connection's session check
    // or set-up, the reset a pooler runs before it gives a session to
    // another client, or, between transactions, a lock this connection
    // never took. SQL, true only where the record shows it.
    QByteArray handedOnSql() const;
    // The keys of the locks the connection's session may hold, comma
    // separated: those it holds, those it asked or let go of without an
    // answer, and those another user had when it was made again.
    QByteArray ownLockKeys() const;
    void closeRefused();
    // The set-up's first statement, awaited within a bound of its own; no
    // answer by then: the pool of a pooler in session mode is taken, told
    // with what this program holds of it (poolTakenText).
    void awaitFirstAnswer(const QString &context);
    QString poolTakenText(int waitedMs) const;
    // What a PC needs of a pooler's pool, told in the messages of a pool
    // found taken: a server session for each folder it holds or opens on
    // the server, and one for the check of a silence (sessionAtWork).
    QString poolNeedText() const;
    // Whether another connection of the program holds a session of the same
    // pool (the same server, database and user).
    bool sharesPool(const PgConnection &other) const;
    // The program's connections to the same server as the same user,
    // this one not counted: what it holds of a connection limit there.
    int heldOnServer() const;
    // A connection the server refused for want of a free one, in the
    // program's words (refusedWords); empty for any other failure.
    QString refusalText(const QString &refusal) const;
    // Out of the program's connections that hold a session.
    void forgetLive();
    // The refusal that stands for this connection (refuseLent).
    QString m_lentText;
    // The refusal marked a session lent with this connection's mark.
    bool m_leftLentMark = false;
    // The command after which the session was last set up, or its
    // statements prepared anew (recoverStatements).
    quint64 m_recoveredAfter = 0;
    // The connection is new: its session not set up by it yet.
    bool m_sessionFresh = true;

    // The schema of the database folder and the catalogue in it, made once
    // by whichever PC comes first.
    void prepareSession();
    // prepareSession, asked again on a new connection when its answer is
    // lost on the way (the connection closed, or cut after a silence) as any
    // other question; raises when no server answers.
    void setUpSession();

    // The auto-increment counters. Each is a sequence of the server, so that
    // a step takes no lock that lasts to the end of its transaction (a
    // poll's id must not hold the other PCs' polls off until it commits; a
    // number lost with a failed poll is a gap, never a duplicate). The
    // catalogue's view _kwa_autoinc (tbl, field, last) shows them as the
    // other engines keep them; adding a counter through it makes its
    // sequence, removing it drops the sequence. A counter that another PC
    // made first answers its next value instead of a key violation. Catalogues
    // of earlier versions, whose counters were rows of a table, are turned
    // into sequences once.
    void prepareCounters(const QString &context);

    // A counter's step of n values: one nextval, and for a run of several
    // the sequence set to the run's last value, under the counter's own
    // advisory lock so that no other step comes between the two. The lock
    // is the session's and is let go before the function returns: no step
    // waits for another PC's commit.
    void createCounterStep(const QString &context);

    // libpq's blocking commands, their answers awaited within the login's
    // bound (awaitAnswer): PQexec, PQexecParams (text results, types the
    // server's), PQexecPrepared, PQprepare, PQdescribePrepared. A simple
    // query (exec) that carries the pending BEGIN and finds the session
    // discarded (nothing of it ran) goes once more on the session set up
    // again.
    PGresult *exec(const char *sql);
    PGresult *execParams(const char *sql, int count, const char *const *values, const int *lengths,
        const int *formats);
    PGresult *execPrepared(const char *name, int count, const char *const *values, const int *lengths,
        const int *formats);
    PGresult *prepareNamed(const char *name, const char *sql, int count);
    PGresult *describeNamed(const char *name);
    // The next result of the command under way (PQgetResult), awaited
    // within the bound.
    PGresult *nextResult();
    // Waits until the answer under way can be read without blocking. When
    // nothing came for the login's bound and the server is not working on
    // this session's command (asked over a second connection), the answer
    // is taken as lost: the connection is cut, and the errors that follow
    // name it as lost (lostError).
    void awaitAnswer();

    // The engine's error for a failed command: a lost connection named with
    // the alias and the server, any other as the server gave it.
    [[noreturn]] void raise(const PGresult *result, const QString &context);
    // A failed command's error as the server gave it (raiseServer), a
    // session found lent told as such (refuseIfLent).
    [[noreturn]] void raiseCommand(const PGresult *result, const QString &context);
    void command(const QByteArray &sql, const QString &context);

    QString engineName() const override { return QStringLiteral("PostgreSQL"); }

    std::unique_ptr<Statement> prepare(const QString &sql, bool persistent, const QString &) override;

    // "INSERT INTO t VALUES ..." (or "... SELECT ...") fills the table's
    // columns in order; the server's tables carry their rowid first, so the
    // statement names the table's own columns, or its values would shift by
    // one column.
    Translated withColumns(Translated translated);

    std::unique_ptr<Statement> prepareFirst(const QByteArray &utf8, int offset, int *tailOffset) override;

    void exec(const QString &sql, const QString &context) override;

    // The connection is made again between transactions when it was lost.
    // lostAnyway: a command just found it lost, and it is made again at
    // once; not after a silence that cut it when the second connection of
    // the silence's check did not reach the server either (the network is
    // as it was).
    void ensureConnected(bool lostAnyway = false);
    // A letting-go of a lock lost with the connection outside a
    // transaction, after the change it guarded was stored: the connection is
    // made again at once, once for each connection lost, which ends the old
    // server session where it outlives its client (a middlebox, or a pooler
    // that keeps it) and its locks with it. A failure waits for the next
    // statement, which makes the connection again or tells why not.
    void remakeAfterLostLetGo();

    // The server let go of the old session's locks. The cursors still open
    // hold theirs on the new session; a lock another user took in the
    // meantime is lost, and only its cursor finds out, when it writes under
    // it (ServerLocks::confirm, isLost): no other statement fails for it.
    void retakeLocks();
    int preparedGeneration() const { return m_preparedGeneration; }
    // After a command that named a prepared statement the server does not
    // know (forgottenStatement): every statement is prepared anew on its
    // next use, and between transactions the session is set up again and
    // the locks it let go of are taken again. True when the command can go
    // once more (nothing of it ran, nor was anything of the transaction
    // lost with it).
    bool recoverStatements(const PGresult *result);
    // True when a command failed because the session lost what its set-up
    // gave it: a prepared statement forgotten, or a name not found with the
    // search path set back (DISCARD ALL).
    bool sessionDiscarded(const PGresult *result);
    // Every prepared statement of the session let go on the server and
    // prepared anew on its next use.
    void forgetStatements();
    // True when the session's search path is no longer the schema's: DISCARD
    // ALL set it back, and let go of the session's statements and locks.
    bool searchPathReset();
    // How often the session was found discarded between transactions and set
    // up again (recoverStatements).
    quint64 setUpsAgain() const { return m_setUpsAgain; }
    // The server's notices go to the standard error as the client library
    // prints them. Held (holdNotices), they wait for releaseNotices, which
    // prints them, the server's plain warnings left out when dropWarnings.
    void holdNotices() { m_holdNotices = true; }
    void releaseNotices(bool dropWarnings);
    // In a pipeline that carries a BEGIN: a look at the mark's
    // prepared statement sent first. The commands it added (0 or 1), or -1
    // when the sending failed.
    int sendMarkCheck();
    // The same look as the start of a simple query's text that carries a
    // BEGIN (empty when there is nothing to look at).
    QByteArray markCheckText() const;
    // True once after a change outside a transaction lost its connection
    // before its COMMIT went out (runAlone): nothing of it is stored.
    bool takeLostUncommitted() { return std::exchange(m_lostUncommitted, false); }
    // The rows the last change outside a transaction changed, when its
    // answer told them instead of the server's count (runAlone).
    std::optional<qint64> takeCounted() { return std::exchange(m_counted, std::nullopt); }

    void begin() override;
    // Before a statement: a connection found lost is made again between
    // transactions; inside one, its work is gone and the error says so.
    void reconnectIfLost(const QString &context);
    void commit() override;
    // The connection's mark: a row of the catalogue's _kwa_marks of its own
    // that a transaction of this connection which has written anything sets
    // to its number just before its COMMIT, in the same round trip (a change
    // outside a transaction: in the change's own statement, with what it
    // changed). A transaction that wrote nothing leaves it, and stays one
    // the server need not write to its disk. Its number and the session
    // that sent it.
    struct Mark
    {
        qint64 number = 0;
        int pid = 0;
        QByteArray start;
    };
    // What the mark's row tells of a lost answer's change: whether it was
    // stored, and for a change outside a transaction what it changed (the
    // rows, and the last rowid it returned).
    struct Marked
    {
        bool stored = false;
        qint64 changes = 0;
        QByteArray last;
    };
    Mark nextMark() { return {++m_markCount, m_sessionPid, m_sessionStart}; }
    // The statement that sets the mark to `number` on this connection's row
    // (`id`) when the transaction has written: literals, or parameters.
    QByteArray markSql(const QByteArray &number, const QByteArray &id) const;
    // Sets the mark to `number` and commits, in one round trip with the
    // commands deferred; the COMMIT's result, or the error that stopped it.
    PGresult *commitMarked(qint64 number);
    // The COMMIT's answer was lost with the connection (reset, cut after a
    // silence, the server restarted): on a connection made again the mark
    // tells, once the session that sent it has ended, whether the
    // transaction committed. Returns what it tells when it did: the work is
    // stored, as if the answer had come. Raises an error that says the work
    // was not stored (it can be done again), or, when no server answers,
    // that it is not known.
    Marked settleLostCommit(const Mark &mark, const QString &detail);
    // Outside a transaction: a round trip that finds a session the server
    // ended, and makes the connection again (its locks taken again where
    // they are free; those another user took meanwhile stay lost, and the
    // cursors that held them find out before they write).
    void checkSession();
    void rollback() override;
    // The start and the end of a transaction within a transaction go with
    // the next command of the connection (deferredCommands): no round trip
    // of their own. A failure of theirs is that command's.
    void savepoint(const QString &name) override { m_deferred.append("SAVEPOINT " + name.toUtf8()); }
    void releaseSavepoint(const QString &name) override { m_deferred.append("RELEASE SAVEPOINT " + name.toUtf8()); }
    void rollbackToSavepoint(const QString &name) override;
    bool transactionLost() const override;
    bool inTransaction() const { return m_inTransaction; }
    // The open transaction's BEGIN goes with its first command, in the same
    // round trip (takeDeferred): until that command is answered, nothing of
    // the transaction is on the server, and a connection found lost is made
    // again and the command sent once more on it, as outside a transaction.
    bool beginPending() const { return m_inTransaction && m_beginPending; }
    // True when the open transaction has begun on the server: its work is
    // lost with the connection.
    bool holdsWork() const { return m_inTransaction && !m_beginPending; }

    qint64 dataVersion() override;

    std::unique_ptr<RowLocks> newLocks() override;

    // The rows go out as one COPY: two round trips whatever their number.
    bool copiesRows() const override { return true; }
    bool copyRows(const QString &quotedTable, const QStringList &quotedColumns, const QStringList &commonTypes,
        size_t rows, const QVariant *const *cells, const QString &context) override;

    void rowidsWritten(const QString &quotedTable) override;
    QString indexName(const QString &name) const override { return shortName(name); }
    QString orderTerm(const QString &expression, bool descending) const override
    {
        return expression + (descending ? QLatin1String(" DESC NULLS LAST") : QLatin1String(" NULLS FIRST"));
    }

    QString noCase(const QString &expression, bool text = true) const override
    {
        if (!text)
            return expression;
        return QLatin1String("lower(") + expression + QLatin1Char(')');
    }
    // lower() folds ASCII letters alone under the collation "C" (the one of
    // the text columns; a parameter or an expression is put under it), and
    // "C" compares bytes: SQLite's NOCASE on the texts in the server's form,
    // which keeps their order and equality.
    QString noCaseOf(const QString &expression) const override
    {
        return QLatin1String("lower((") + expression + QLatin1String(")::text COLLATE \"C\")");
    }
    qint64 storedLength(const QString &text) const override { return server::storedLength(text); }
    QString sameAsParameter(const QString &expression) const override
    {
        return expression + QLatin1String(" IS NOT DISTINCT FROM ?");
    }
    QString returningRowid() const override { return QStringLiteral(" RETURNING rowid"); }
    QStringList storedTables() override;
    QString columnType(const QString &commonType) const override
    {
        if (commonType == QLatin1String("TEXT"))
            return QStringLiteral("text COLLATE \"C\"");
        if (commonType == QLatin1String("REAL"))
            return QStringLiteral("double precision");
        if (commonType == QLatin1String("INTEGER"))
            return QStringLiteral("bigint");
        return QStringLiteral("bytea");
    }
    void createCatalogue() override { }
    QString counterStepSql() const override;
    QString counterStepValue() const override;
    QString indexColumn(const QString &quotedColumn, bool noCaseColumn, bool text, bool descending) const override
    {
        return orderTerm(noCaseColumn ? noCase(quotedColumn, text) : quotedColumn, descending);
    }
    QString rowidIndexColumn() const override { return QStringLiteral("rowid"); }
    QString createTableSql(const QString &quotedName, const QStringList &columns) const override
    {
        return QStringLiteral("CREATE TABLE %1 (rowid bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, %2)")
            .arg(quotedName, columns.join(QLatin1String(", ")));
    }

    // Runs a statement; a change inside a transaction is undone alone when
    // it fails, as the table layer expects (the transaction stays usable).
    PGresult *run(const QByteArray &sql, const QByteArray &prepared, const std::vector<const char *> &values,
        const std::vector<int> &lengths, const std::vector<int> &formats, bool guard, const QString &context);

    // A number that grows with every change sent through this connection
    // (and every rollback), so that rows read ahead know when they are stale.
    quint64 writeCount() const override { return m_writeCount; }
    int readAheadRows() const override { return ReadAheadRows; }

private:
    // Rows a cursor move reads ahead: a seek costs a round trip to the server.
    static constexpr int ReadAheadRows = 100;
    // The bytes of rows a COPY sends at a time.
    static constexpr qsizetype CopyChunk = 256 * 1024;
    // The COPY of the last columns copied into (its table, columns and
    // types): its statement and which columns take bytes in hex. Made again
    // whenever any of the three differs.
    struct CopyTarget
    {
        QString table;
        QStringList columns;
        QStringList types;
        QByteArray sql;
        std::vector<char> blob;
    };
    CopyTarget m_copyTarget;
    // The buffer the rows are written into, kept from one COPY to the next.
    std::string m_copyBuffer;

    static bool succeeded(const PGresult *result)
    {
        const ExecStatusType status = PQresultStatus(result);
        return result && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
    }

    // The guarded statement in one round trip: its savepoint, the statement
    // and the release go out together as a pipeline. When the statement
    // fails, the savepoint is rolled back afterwards (the release was skipped
    // with it). nullptr when the connection cannot enter the pipeline mode:
    // the caller runs the steps one by one.
    // The result of the command just sent, as PQexec gives it: the last
    // one (nullptr when the sending failed).
    PGresult *finish(bool sent);
    // Sends the commands deferred (savepoint, releaseSavepoint) on their
    // own, before a command that cannot carry them: nullptr when they went
    // well, else their failed result, which stands for that command's.
    PGresult *sendDeferred();
    // The commands that go in front of the next request: the pending BEGIN
    // first, then the savepoints deferred. While the BEGIN is pending they
    // stay until a request carrying them is answered (settleBegin).
    QList<QByteArray> takeDeferred();
    // After a request that carried the pending BEGIN: answered, the
    // transaction has begun on the server; the connection lost, it has not.
    void settleBegin(const PGresult *result);
    // A command of the extended protocol (send() sends it) with the deferred
    // commands in front of it in the same round trip; its result.
    PGresult *withDeferred(const std::function<int()> &send);
    // exec(); mayRecover: whether a session found discarded is set up again
    // and the query sent once more.
    PGresult *execSimple(const char *sql, bool mayRecover);
    // True when the server says, over a second connection, that this
    // session is still working on its command.
    // reached: whether the second connection reached the server (or a
    // pooler in front of it); silent: whether it then had no answer within
    // its bound; refusal: the words of a refusal it met at once (the server
    // or a pooler refused it, or nothing listened), empty otherwise.
    bool sessionAtWork(bool *reached, bool *silent, QString *refusal) const;

    PGresult *runGuarded(const QByteArray &sql, const QByteArray &prepared, const std::vector<const char *> &values,
        const std::vector<int> &lengths, const std::vector<int> &formats);

    // A change outside a transaction (INSERT, UPDATE, DELETE) goes as one
    // statement in one round trip, its own transaction, that sets the mark
    // when it changed anything (markedForm). Its answer lost, the mark tells
    // on a new connection whether it was stored and what it changed (the
    // answer is made from that); one not stored goes once more on the new
    // connection, after the locks it relies on are looked at. Another change
    // (or one the marked form does not take) runs as a transaction of its
    // own: BEGIN and the statement together, then the mark and the COMMIT
    // together (runAloneInTwo). nullptr when the connection cannot enter the
    // pipeline mode.
    PGresult *runAlone(const QByteArray &sql, const QByteArray &prepared, const std::vector<const char *> &values,
        const std::vector<int> &lengths, const std::vector<int> &formats, const QString &context);
    PGresult *runAloneInTwo(const QByteArray &sql, const QByteArray &prepared, const std::vector<const char *> &values,
        const std::vector<int> &lengths, const std::vector<int> &formats);
    // The marked statement sent once: parsed on first use in a session (in
    // the same round trip) when it is kept. *refused: the server would not
    // take the marked form (the statement then goes as it is).
    PGresult *sendMarked(const QByteArray &sql, const QByteArray &marked, bool keep,
        const std::vector<const char *> &values, const std::vector<int> &lengths, const std::vector<int> &formats,
        const Mark &mark, bool *refused);
    // The answer a marked statement would have given, made from its mark.
    PGresult *answerFromMark(const Marked &marked, bool returning);

    // Reads a pipeline's results to its sync and leaves the pipeline mode; a
    // statement aborted by an earlier command's error gives way to that
    // error. Takes both results; returns the statement's.
    PGresult *endPipeline(bool sent, PGresult *statement, PGresult *firstError);
    // Reads the results of a pipeline of `parts` commands (each ended by a
    // null) and its sync, as endPipeline: the result of the command at
    // `statementPart` is the one returned. With `parsed`, it tells whether
    // the command at `parsePart` (a parse sent with the rest) succeeded.
    PGresult *collectPipeline(bool sent, int parts, int statementPart, bool *parsed = nullptr, int parsePart = 0);

    // The open transaction's BEGIN not answered yet, set aside while the
    // session is set up (its commands must not carry it) and back after.
    struct PendingBegin
    {
        explicit PendingBegin(PgConnection &c);
        ~PendingBegin();
        PendingBegin(const PendingBegin &) = delete;
        PendingBegin &operator=(const PendingBegin &) = delete;
        PgConnection &connection;
        bool open;
        QList<QByteArray> deferred;
    };

    // The connection made again on a new session (PQreset), whatever cut the
    // old one; the old session is ended when it still runs (its client is
    // this PC, which has let go of it), so that its locks are free to take
    // again. Raises when no server answers. With checkLocks, the locks a
    // change about to go out relies on are looked at once the locks are
    // taken again (Connection::setLockCheck), and a lost one raises; not
    // when the change has gone out already (a COMMIT whose answer is lost).
    void reconnect(bool checkLocks = true);
    // The check of the locks the change under way relies on, when one is set.
    void checkLocks();
    // A new connection in place of the old one; raises when no server
    // answers. The new session's process is known at once, its start once
    // the set-up has answered.
    void resetConnection();
    // resetConnection after a silence or a lost session, its look at the
    // silence forgotten, and the old session ended (endOldSession).
    void replaceConnection();
    // A new connection to the login's server (connectServer), asked again
    // when its answer was lost on the way (once only, within
    // m_connectOnceSeconds, while that is set); the caller checks its status.
    // timedOut: the last attempt ran out of time.
    PGconn *connectNew(bool *timedOut);
    // libpq's words for a connection that failed.
    QString failureText(PGconn *conn, bool timedOut) const;
    // The bound of an attempt to connect: the login's bound on an answer,
    // within 2 to 10 seconds.
    int connectSeconds() const;
    // The bound of the second connection of a silence's check (sessionAtWork):
    // its connecting, then its answer, each.
    int checkSeconds() const;
    // Within the set-up's transaction: the two columns that name a mark's
    // session, added to a table of marks an earlier version made, waiting
    // for the table at most checkSeconds(); raises, naming the connections
    // that hold the table, when that wait runs out. lockTimeout: the
    // session's own, put back for the statements after.
    void addMarkSessionColumns(const QString &context, const QByteArray &lockTimeout);
    // Ends a session of this PC's that lost its client, and waits for it
    // where the server can. Without its start, only a session of this user
    // that began before the current one.
    void endOldSession(int pid, const QByteArray &start);

    // On a connection made again: the mark's row, once the session that
    // sent the mark has ended (ended here when it still runs, its client
    // gone). Raises when it cannot tell.
    Marked markOutcome(const Mark &mark);
    // markOutcome on a connection made again, whatever cut the old one (after
    // a silence too: the question tells whether any server answers). When no
    // server answers, raises `lost` with that it is not known whether the
    // `what` ("change", "work") was stored.
    Marked markOutcomeAfterLoss(const Mark &mark, const QString &lost, const QString &what);
    // A run of a statement alone (markedForm) answered with the number of
    // rows it changed instead of rows: that number, taken once.
    std::optional<qint64> m_counted;

    // The client library's notice receiver of the connection (releaseNotices).
    static void receiveNotice(void *connection, const PGresult *notice);
    bool m_holdNotices = false;
    // The notices held: the SQLSTATE and the text of each.
    std::vector<std::pair<QByteArray, QByteArray>> m_heldNotices;
    quint64 m_setUpsAgain = 0;
    // The last error raised was a pooler's refusal of a transaction: it
    // stands, whatever connection is made again.
    mutable bool m_poolerRefused = false;

    ServerLogin m_login;
    QString m_schema;
    quint64 m_schemaKey = 0;
    PGconn *m_conn = nullptr;
    bool m_inTransaction = false;
    // The BEGIN not answered yet (beginPending); whether it went in the
    // request under way (takeDeferred), and whether the last request that
    // carried it lost the connection (the transaction is then lost until a
    // connection made again carries it).
    bool m_beginPending = false;
    bool m_beginSent = false;
    bool m_beginLost = false;
    // The connection was cut after a silence (awaitAnswer), and whether the
    // silence's check over a second connection reached the server.
    bool m_unanswered = false;
    bool m_checkReached = false;
    bool m_checkSilent = false;
    // The words of the refusal the check's connection met at once (the
    // server or a pooler answered it, or nothing listened); empty when it
    // ran out of time or was not refused.
    QString m_checkRefusal;
    bool m_lostUncommitted = false;
    // The connection's mark: its row's key (drawn when the connection is
    // made), the numbers given so far, and the statements whose marked form
    // the session has parsed (their names) or the server refused.
    qint64 m_markId = 0;
    qint64 m_markCount = 0;
    std::map<QByteArray, QByteArray> m_markedNames;
    // Commands of the transaction not sent yet ("SAVEPOINT a"): they go in
    // front of the next command that runs, in its round trip (in front of a
    // simple query's text, or first in a pipeline with a statement); a
    // statement's parse or description leaves them for the next one.
    QList<QByteArray> m_deferred;
    std::set<QByteArray> m_unmarkable;
    // The session of the connection: its process on the server and when it
    // began (the pair names it alone; a process number is used again).
    int m_sessionPid = 0;
    // Connections made to the server so far, and the one whose loss at a
    // letting-go made it again (remakeAfterLostLetGo).
    quint64 m_connectionsMade = 0;
    quint64 m_remadeAfterLetGo = 0;
    // While set, connectNew makes one attempt within this many seconds
    // instead of its own bound asked again (the at-once remaking after a
    // lost letting-go, which holds the user no longer than a short check).
    int m_connectOnceSeconds = 0;
    QByteArray m_sessionStart;
    // The session's statement_timeout and lock_timeout as its set-up found
    // them, to tell a statement the server cancelled.
    QByteArray m_statementTimeout;
    QByteArray m_lockTimeout;
    // Commands sent so far; the catalogue's version last answered, after
    // which command, and whether outside a transaction.
    quint64 m_commands = 0;
    quint64 m_versionAfter = 0;
    qint64 m_version = 0;
    bool m_versionOutside = false;
    // The command count once the open transaction's BEGIN was answered.
    quint64 m_beginAfter = 0;
    int m_statementCount = 0;
    int m_preparedGeneration = 0;
    // The session (its generation) on which the catalogue's version
    // question was prepared (dataVersion).
    int m_versionPrepared = -1;
    // The same for the mark's statement (commitMarked).
    int m_markPrepared = -1;
    quint64 m_writeCount = 0;
    std::map<qint64, LockCount> m_lockCounts;
    std::set<qint64> m_locksLost;
    // The lock (its offset) whose statement is under way: one being let go
    // has no count any more, one being taken none yet, and the session may
    // hold either.
    std::optional<qint64> m_lockAsked;
    // Locks let go of whose answer was lost with the connection: the old
    // session may hold them still, until it is ended (replaceConnection).
    std::set<qint64> m_letGoUnanswered;
};

} // namespace kwa::db::backend::pg
