#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "platform/db/field.h"
#include "platform/db/row_locks.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include <libpq-fe.h>

namespace kwa::db::backend {

namespace {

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
[[noreturn]] void raiseServer(const PGconn *conn, const PGresult *result, const QString &context)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray code = state ? QByteArray(state) : QByteArray();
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
    const QString text = serverMessage(conn, result);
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

// "x IS ?" and "x IS NOT ?" (a comparison in which an empty value equals an
// empty value) in the server's words.
QString nullSafe(const QString &before)
{
    static const QRegularExpression isNot(
        QStringLiteral(R"(\bIS\s+NOT\s+$)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression is(QStringLiteral(R"(\bIS\s+$)"), QRegularExpression::CaseInsensitiveOption);
    const qsizetype from = std::max<qsizetype>(0, before.size() - 24);
    const QString tail = before.mid(from);
    QRegularExpressionMatch m = isNot.match(tail);
    if (m.hasMatch())
        return before.left(from + m.capturedStart()) + QLatin1String("IS DISTINCT FROM ");
    m = is.match(tail);
    if (m.hasMatch())
        return before.left(from + m.capturedStart()) + QLatin1String("IS NOT DISTINCT FROM ");
    return before;
}

Translated translate(const QString &common)
{
    Translated out;
    const QString text = common;
    QString sql;
    sql.reserve(text.size() + 16);
    QHash<QString, int> numbered;
    const auto number = [&](const QString &key, const QString &name) {
        auto it = numbered.constFind(key);
        if (it != numbered.constEnd())
            return it.value();
        out.names.append(name);
        const int n = int(out.names.size());
        numbered.insert(key, n);
        return n;
    };
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype start = i++;
            while (i < size && text[i] != c)
                ++i;
            sql += text.mid(start, i - start + 1);
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < size && text[i + 1] == QLatin1Char('-')) {
            const qsizetype start = i;
            while (i < size && text[i] != QLatin1Char('\n'))
                ++i;
            sql += text.mid(start, i - start + 1);
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < size && text[i + 1] == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? size : end + 2;
            sql += text.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == QLatin1Char('?')) {
            qsizetype j = i + 1;
            while (j < size && text[j].isDigit())
                ++j;
            int n = 0;
            if (j > i + 1) {
                // "?N" is parameter N wherever it stands, as on SQLite.
                n = text.mid(i + 1, j - i - 1).toInt();
                while (out.names.size() < n)
                    out.names.append(QStringLiteral("?%1").arg(out.names.size() + 1));
            } else {
                // A bare "?" follows the highest number given so far.
                out.names.append(QString());
                n = int(out.names.size());
            }
            sql = nullSafe(sql) + QLatin1Char('$') + QString::number(n);
            i = j - 1;
            continue;
        }
        if ((c == QLatin1Char(':') || c == QLatin1Char('@') || c == QLatin1Char('$')) && i + 1 < size
            && (text[i + 1].isLetter() || text[i + 1] == QLatin1Char('_'))
            && !(c == QLatin1Char(':') && i > 0 && text[i - 1] == QLatin1Char(':'))) {
            qsizetype j = i + 1;
            while (j < size && (text[j].isLetterOrNumber() || text[j] == QLatin1Char('_')))
                ++j;
            const QString name = text.mid(i, j - i);
            const int n = number(name.mid(1).toLower(), name);
            sql = nullSafe(sql) + QLatin1Char('$') + QString::number(n);
            i = j - 1;
            continue;
        }
        sql += c;
    }
    // The engine's own spelling of a few commands.
    static const QLatin1String reindex("REINDEX ");
    if (sql.trimmed().startsWith(reindex, Qt::CaseInsensitive)
        && !sql.trimmed().mid(reindex.size()).startsWith(QLatin1String("TABLE"), Qt::CaseInsensitive))
        sql = QLatin1String("REINDEX TABLE ") + sql.trimmed().mid(reindex.size());
    static const QRegularExpression star(
        QStringLiteral(R"(^\s*SELECT\s+(DISTINCT\s+)?((\w+|"[^"]+")\.)?\*)"), QRegularExpression::CaseInsensitiveOption);
    out.star = star.match(sql).hasMatch();
    out.sql = sql.toUtf8();
    return out;
}

// The end of the first statement of a script from offset on: the byte after
// its ";" (or the end).
int statementEnd(const QByteArray &utf8, int offset)
{
    const int size = int(utf8.size());
    for (int i = offset; i < size; ++i) {
        const char c = utf8[i];
        if (c == '\'' || c == '"') {
            ++i;
            while (i < size && utf8[i] != c)
                ++i;
        } else if (c == '-' && i + 1 < size && utf8[i + 1] == '-') {
            while (i < size && utf8[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < size && utf8[i + 1] == '*') {
            const int end = int(utf8.indexOf("*/", i + 2));
            i = end < 0 ? size : end + 1;
        } else if (c == ';') {
            return i + 1;
        }
    }
    return size;
}

// True when a statement holds nothing but white space and comments.
bool blank(const QByteArray &sql)
{
    const int size = int(sql.size());
    for (int i = 0; i < size; ++i) {
        const char c = sql[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';')
            continue;
        if (c == '-' && i + 1 < size && sql[i + 1] == '-') {
            while (i < size && sql[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < size && sql[i + 1] == '*') {
            const int end = int(sql.indexOf("*/", i + 2));
            if (end < 0)
                return true;
            i = end + 1;
            continue;
        }
        return false;
    }
    return true;
}

bool changesRows(const QByteArray &sql)
{
    const QByteArray start = sql.trimmed().left(8).toUpper();
    return !start.startsWith("SELECT") && !start.startsWith("WITH") && !start.startsWith("VALUES");
}

// A double as the server reads it back exactly.
QByteArray numberText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    return QByteArray::number(value, 'g', 17);
}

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
        const QVariant value = storedForm(given);
        slot.binary = false;
        slot.null = false;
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
            slot.bytes = value.toString().toUtf8();
            break;
        default:
            slot.null = true;
            break;
        }
    }

    bool step(const QString &context) override;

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
            return QVariant(QString::fromUtf8(text, length));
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

class PgConnection : public Connection
{
public:
    PgConnection(const ServerLogin &login, const QString &schema)
        : m_login(login)
        , m_schema(shortName(schema))
    { }
    ~PgConnection() override
    {
        if (m_conn)
            PQfinish(m_conn);
    }

    PGconn *conn() const { return m_conn; }
    const QString &schema() const { return m_schema; }
    std::map<qint64, LockCount> &lockCounts() { return m_lockCounts; }
    qint64 lockKey(qint64 offset) const
    {
        // The schema's digest spreads the keys of the schemas of one server
        // database apart.
        return qint64(quint64(offset) ^ (m_schemaKey << 62) ^ (m_schemaKey >> 2));
    }
    QString nextStatementName() { return QStringLiteral("kwa_s%1").arg(++m_statementCount); }

    void open()
    {
        const QString where = serverText();
        // Without a database name the client library would take the one
        // named after the user: the alias is refused instead.
        if (m_login.database.trimmed().isEmpty())
            throw EDBEngineError(ErrIo,
                QStringLiteral("The alias %1 names no database on its database server %2: its section of the engine "
                               "configuration needs a DATABASE NAME line")
                    .arg(aliasText(), where));
        const auto [host, port] = hostAndPort(m_login.server);
        const QByteArray database = m_login.database.toUtf8();
        const QByteArray user = m_login.user.toUtf8();
        // The password is libpq's own affair: the user's password file or
        // the environment (PGPASSFILE, PGPASSWORD).
        std::vector<const char *> keys;
        std::vector<const char *> values;
        const auto add = [&](const char *key, const QByteArray &value) {
            if (!value.isEmpty()) {
                keys.push_back(key);
                values.push_back(value.constData());
            }
        };
        add("host", host);
        add("port", port);
        add("dbname", database);
        add("user", user);
        const QByteArray appName("KwaParlan");
        add("application_name", appName);
        const QByteArray timeout("10");
        add("connect_timeout", timeout);
        const QByteArray utf8("UTF8");
        add("client_encoding", utf8);
        const QByteArray sslMode = m_login.sslMode.toUtf8();
        add("sslmode", sslMode);
        keys.push_back(nullptr);
        values.push_back(nullptr);
        m_conn = PQconnectdbParams(keys.data(), values.data(), 0);
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            QString text = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()
                                  : QStringLiteral("out of memory");
            // The server asked for a password and none was found.
            if (m_conn && PQconnectionNeedsPassword(m_conn))
                text += QStringLiteral("; the password of the user belongs in the PostgreSQL password file of the "
                                       "user (~/.pgpass, or the file PGPASSFILE names) or in the environment "
                                       "(PGPASSWORD)");
            while (text.endsWith(QLatin1Char('.')))
                text.chop(1);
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
        prepareSession();
    }

    QString aliasText() const { return m_login.alias.isEmpty() ? QStringLiteral("(none)") : m_login.alias; }

    // The error of a statement that found the connection gone in the middle
    // of a transaction: what the transaction wrote is undone by the server.
    EDBEngineError lostError(const QString &context, const QString &detail = QString()) const
    {
        return EDBEngineError(ErrIo,
            QStringLiteral("%1: the alias %2 lost its connection to the database server %3%4%5")
                .arg(context, aliasText(), serverText(),
                    detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail),
                    m_inTransaction ? QStringLiteral("; the work under way was not stored") : QString()));
    }

    QString serverText() const
    {
        // No SERVER NAME: the client library tries the local socket of this
        // PC, not "localhost".
        if (m_login.server.isEmpty())
            return QStringLiteral("on the local socket of this PC (no SERVER NAME; database \"%1\", user \"%2\")")
                .arg(m_login.database, m_login.user);
        return QStringLiteral("\"%1\" (database \"%2\", user \"%3\")")
            .arg(m_login.server, m_login.database, m_login.user);
    }

    // The schema of the database folder and the catalogue in it, made once
    // by whichever PC comes first.
    void prepareSession()
    {
        const QString context = QStringLiteral("Database %1 on %2").arg(m_schema, serverText());
        command("SET client_min_messages TO warning", context);
        command("SET standard_conforming_strings TO on", context);
        command("BEGIN", context);
        try {
            command(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(lockKey(-1)).toUtf8(), context);
            command(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(quotedName(m_schema)).toUtf8(), context);
            command(QStringLiteral("SET search_path TO %1").arg(quotedName(m_schema)).toUtf8(), context);
            // Text compared without case in the SQL the program writes.
            Result has(exec("SELECT 1 FROM pg_collation WHERE collname = 'nocase' AND collnamespace = "
                            "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())"));
            if (!has.ok())
                raiseServer(m_conn, has.result, context);
            if (PQntuples(has.result) == 0)
                command("CREATE COLLATION nocase (provider = icu, locale = 'und-u-ks-level2', "
                        "deterministic = false)",
                    context);
            command("CREATE TABLE IF NOT EXISTS _kwa_tables("
                    "rowid bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                    "name text COLLATE \"C\" NOT NULL, definition text NOT NULL)",
                context);
            command("CREATE UNIQUE INDEX IF NOT EXISTS \"_kwa_tables$name\" ON _kwa_tables (lower(name))", context);
            prepareCounters(context);
            Result done(exec("COMMIT"));
            if (!done.ok() || QByteArray(PQcmdStatus(done.result)) != "COMMIT")
                raiseServer(m_conn, done.result, context);
        } catch (...) {
            Result(PQexec(m_conn, "ROLLBACK"));
            throw;
        }
    }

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
    void prepareCounters(const QString &context)
    {
        Result kind(exec("SELECT c.relkind FROM pg_class c WHERE c.relname = '_kwa_autoinc' AND c.relnamespace = "
                         "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())"));
        if (!kind.ok())
            raiseServer(m_conn, kind.result, context);
        const QByteArray found = PQntuples(kind.result) == 1 ? QByteArray(PQgetvalue(kind.result, 0, 0)) : QByteArray();
        if (found == "v") {
            // A catalogue made before steps of several values were taken
            // in one go gets their function.
            Result step(exec("SELECT to_regprocedure('_kwa_counter_step(text,bigint)') IS NOT NULL"));
            if (!step.ok() || PQntuples(step.result) != 1)
                raiseServer(m_conn, step.result, context);
            if (PQgetvalue(step.result, 0, 0)[0] != 't')
                createCounterStep(context);
            return;
        }
        if (found == "r")
            command("ALTER TABLE _kwa_autoinc RENAME TO _kwa_autoinc_rows", context);
        command("CREATE TABLE IF NOT EXISTS _kwa_counters("
                "tbl text COLLATE \"C\" NOT NULL, field text COLLATE \"C\" NOT NULL, seq text NOT NULL)",
            context);
        command("CREATE UNIQUE INDEX IF NOT EXISTS \"_kwa_counters$key\" ON _kwa_counters "
                "(lower(tbl), lower(field))",
            context);
        command("CREATE OR REPLACE VIEW _kwa_autoinc AS SELECT tbl, field, "
                "pg_sequence_last_value(seq::regclass) AS last FROM _kwa_counters",
            context);
        command("CREATE OR REPLACE FUNCTION _kwa_counter_remove() RETURNS trigger LANGUAGE plpgsql AS $$\n"
                "DECLARE s text;\n"
                "BEGIN\n"
                "  DELETE FROM _kwa_counters c WHERE lower(c.tbl) = lower(OLD.tbl) AND lower(c.field) = "
                "lower(OLD.field) RETURNING c.seq INTO s;\n"
                "  IF s IS NOT NULL THEN EXECUTE 'DROP SEQUENCE IF EXISTS ' || s; END IF;\n"
                "  RETURN OLD;\n"
                "END $$",
            context);
        createCounterStep(context);
        command("CREATE TRIGGER _kwa_counter_add INSTEAD OF INSERT ON _kwa_autoinc FOR EACH ROW "
                "EXECUTE FUNCTION _kwa_counter_add()",
            context);
        command("CREATE TRIGGER _kwa_counter_remove INSTEAD OF DELETE ON _kwa_autoinc FOR EACH ROW "
                "EXECUTE FUNCTION _kwa_counter_remove()",
            context);
        if (found == "r") {
            command("INSERT INTO _kwa_autoinc(tbl, field, last) SELECT tbl, field, last FROM _kwa_autoinc_rows "
                    "WHERE last IS NOT NULL",
                context);
            command("DROP TABLE _kwa_autoinc_rows", context);
        }
    }

    // A counter's step of n values: one nextval, and for a run of several
    // the sequence set to the run's last value, under the counter's own
    // advisory lock so that no other step comes between the two. The lock
    // is the session's and is let go before the function returns: no step
    // waits for another PC's commit.
    void createCounterStep(const QString &context)
    {
        command("CREATE OR REPLACE FUNCTION _kwa_counter_step(s text, n bigint) RETURNS bigint "
                "LANGUAGE plpgsql AS $$\n"
                "DECLARE v bigint; k integer := hashtext(s);\n"
                "BEGIN\n"
                "  PERFORM pg_advisory_lock(1263421, k);\n"
                "  BEGIN\n"
                "    v := nextval(s::regclass);\n"
                "    IF n > 1 THEN v := setval(s::regclass, v + n - 1, true); END IF;\n"
                "  EXCEPTION WHEN OTHERS THEN\n"
                "    PERFORM pg_advisory_unlock(1263421, k);\n"
                "    RAISE;\n"
                "  END;\n"
                "  PERFORM pg_advisory_unlock(1263421, k);\n"
                "  RETURN v;\n"
                "END $$",
            context);
        // Adding a counter through the catalogue's view: a counter another
        // PC made first answers its next value.
        command("CREATE OR REPLACE FUNCTION _kwa_counter_add() RETURNS trigger LANGUAGE plpgsql AS $$\n"
                "DECLARE s text := quote_ident(current_schema()) || '.' "
                "|| quote_ident('_kwa_seq_' || md5(lower(NEW.tbl) || '/' || lower(NEW.field)));\n"
                "BEGIN\n"
                "  INSERT INTO _kwa_counters(tbl, field, seq) VALUES (NEW.tbl, NEW.field, s) ON CONFLICT DO NOTHING;\n"
                "  IF FOUND THEN\n"
                "    EXECUTE 'CREATE SEQUENCE IF NOT EXISTS ' || s || ' AS bigint MINVALUE ' || (-9223372036854775807 - 1);\n"
                "    PERFORM setval(s::regclass, NEW.last, true);\n"
                "  ELSE\n"
                "    NEW.last := _kwa_counter_step((SELECT c.seq FROM _kwa_counters c WHERE lower(c.tbl) = lower(NEW.tbl) "
                "AND lower(c.field) = lower(NEW.field)), 1);\n"
                "  END IF;\n"
                "  RETURN NEW;\n"
                "END $$",
            context);
    }

    PGresult *exec(const char *sql) { return PQexec(m_conn, sql); }
    void command(const QByteArray &sql, const QString &context)
    {
        Result result(PQexec(m_conn, sql.constData()));
        if (!result.ok())
            raiseServer(m_conn, result.result, context);
    }

    QString engineName() const override { return QStringLiteral("PostgreSQL"); }

    std::unique_ptr<Statement> prepare(const QString &sql, bool persistent, const QString &) override
    {
        return std::make_unique<PgStatement>(*this, withColumns(translate(sql)), persistent);
    }

    // "INSERT INTO t VALUES ..." (or "... SELECT ...") fills the table's
    // columns in order; the server's tables carry their rowid first, so the
    // statement names the table's own columns, or its values would shift by
    // one column.
    Translated withColumns(Translated translated)
    {
        static const QRegularExpression insert(QStringLiteral(R"(^\s*INSERT\s+INTO\s+("(?:[^"]|"")+"|[A-Za-z_]\w*)\s+(?=VALUES\b|SELECT\b|WITH\b))"),
            QRegularExpression::CaseInsensitiveOption);
        const QString text = QString::fromUtf8(translated.sql);
        const QRegularExpressionMatch match = insert.match(text);
        if (!match.hasMatch() || PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) == PQTRANS_INERROR)
            return translated;
        const QByteArray table = match.captured(1).toUtf8();
        const char *values[] = {table.constData()};
        Result columns(PQexecParams(m_conn,
            "SELECT string_agg(quote_ident(attname), ', ' ORDER BY attnum) FROM pg_attribute "
            "WHERE attrelid = to_regclass($1) AND attnum > 0 AND NOT attisdropped AND attname <> 'rowid'",
            1, nullptr, values, nullptr, nullptr, 0));
        if (!columns.ok() || PQntuples(columns.result) != 1 || PQgetisnull(columns.result, 0, 0))
            return translated;
        const QString list = QString::fromUtf8(PQgetvalue(columns.result, 0, 0));
        translated.sql = (text.left(match.capturedEnd(1)) + QLatin1String(" (") + list + QLatin1String(") ")
            + text.mid(match.capturedEnd(0)))
                             .toUtf8();
        return translated;
    }

    std::unique_ptr<Statement> prepareFirst(const QByteArray &utf8, int offset, int *tailOffset) override
    {
        const int end = statementEnd(utf8, offset);
        *tailOffset = end;
        QByteArray piece = utf8.mid(offset, end - offset);
        if (piece.endsWith(';'))
            piece.chop(1);
        return std::make_unique<PgStatement>(*this, withColumns(translate(QString::fromUtf8(piece))), false);
    }

    void exec(const QString &sql, const QString &context) override
    {
        const QByteArray utf8 = sql.toUtf8();
        int offset = 0;
        while (offset < utf8.size()) {
            int tail = 0;
            std::unique_ptr<Statement> statement = prepareFirst(utf8, offset, &tail);
            offset = tail;
            if (statement->isEmpty())
                continue;
            while (statement->step(context)) { }
        }
    }

    // The connection is made again between transactions when it was lost.
    void ensureConnected(bool lostAnyway = false)
    {
        if (PQstatus(m_conn) == CONNECTION_OK && !lostAnyway)
            return;
        PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw EDBEngineError(ErrIo,
                QStringLiteral("The alias %1 cannot reach its database server %2: %3")
                    .arg(aliasText(), serverText(), QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()));
        m_preparedGeneration++;
        prepareSession();
        retakeLocks();
    }

    // The server let go of the old session's locks. The cursors still open
    // hold theirs on the new session; a lock another user took in the
    // meantime is lost, and its cursor's user is told.
    void retakeLocks()
    {
        int lost = 0;
        for (auto it = m_lockCounts.begin(); it != m_lockCounts.end();) {
            const QByteArray sql = QByteArray("SELECT ")
                + (it->second.writer ? "pg_try_advisory_lock(" : "pg_try_advisory_lock_shared(")
                + QByteArray::number(lockKey(it->first)) + ")";
            Result result(PQexec(m_conn, sql.constData()));
            if (!result.ok() || PQntuples(result.result) != 1)
                raiseServer(m_conn, result.result, QStringLiteral("Lock"));
            if (PQgetvalue(result.result, 0, 0)[0] == 't') {
                ++it;
            } else {
                it = m_lockCounts.erase(it);
                ++lost;
            }
        }
        if (lost > 0)
            throw EDBEngineError(ErrRecordLocked,
                QStringLiteral("The alias %1 lost its database server %2 for a while, and another user locked "
                               "%3 of the tables or records it held meanwhile: close and open them again")
                    .arg(m_login.alias, serverText()).arg(lost));
    }
    int preparedGeneration() const { return m_preparedGeneration; }

    void begin() override
    {
        const QString context = QStringLiteral("Start of transaction");
        ensureConnected();
        Result result(PQexec(m_conn, "BEGIN"));
        if (!result.ok() && connectionGone(m_conn, result.result)) {
            // The session ended since the last statement: a new one begins.
            ensureConnected(true);
            result.reset(PQexec(m_conn, "BEGIN"));
        }
        if (!result.ok() && connectionGone(m_conn, result.result))
            throw lostError(context, serverMessage(m_conn, result.result));
        if (!result.ok())
            raiseServer(m_conn, result.result, context);
        m_inTransaction = true;
    }
    // Before a statement: a connection found lost is made again between
    // transactions; inside one, its work is gone and the error says so.
    void reconnectIfLost(const QString &context)
    {
        if (PQstatus(m_conn) == CONNECTION_OK)
            return;
        if (m_inTransaction)
            throw lostError(context);
        ensureConnected();
    }
    void commit() override
    {
        Result result(PQexec(m_conn, "COMMIT"));
        const bool ok = result.ok() && QByteArray(PQcmdStatus(result.result)) == "COMMIT";
        m_inTransaction = false;
        if (!ok && !result.ok() && connectionGone(m_conn, result.result))
            throw lostError(QStringLiteral("Commit"), serverMessage(m_conn, result.result));
        if (!ok)
            throw EDBEngineError(ErrGeneral,
                QStringLiteral("Commit failed: %1")
                    .arg(result.ok() ? QStringLiteral("the transaction was rolled back")
                                     : serverMessage(m_conn, result.result)));
    }
    void rollback() override
    {
        m_inTransaction = false;
        ++m_writeCount;
        if (PQstatus(m_conn) != CONNECTION_OK)
            return;
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            command("ROLLBACK", QStringLiteral("Rollback"));
    }
    void savepoint(const QString &name) override
    {
        command("SAVEPOINT " + name.toUtf8(), QStringLiteral("Start of transaction"));
    }
    void releaseSavepoint(const QString &name) override
    {
        command("RELEASE SAVEPOINT " + name.toUtf8(), QStringLiteral("Commit"));
    }
    void rollbackToSavepoint(const QString &name) override
    {
        ++m_writeCount;
        command("ROLLBACK TO SAVEPOINT " + name.toUtf8(), QStringLiteral("Rollback"));
        command("RELEASE SAVEPOINT " + name.toUtf8(), QStringLiteral("Rollback"));
    }
    bool transactionLost() const override
    {
        if (!m_inTransaction)
            return false;
        return PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) != PQTRANS_INTRANS;
    }
    bool inTransaction() const { return m_inTransaction; }

    qint64 dataVersion() override
    {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            if (m_inTransaction)
                throw EDBEngineError(ErrIo,
                    QStringLiteral("The alias %1 lost its database server %2").arg(m_login.alias, serverText()));
            ensureConnected();
        }
        const char *sql = "SELECT count(*), coalesce(max(xmin::text::bigint), 0) FROM _kwa_tables";
        Result result(exec(sql));
        if (!result.ok() && connectionGone(m_conn, result.result)) {
            // The session ended since the last statement: outside a
            // transaction the question goes again on a new connection.
            if (m_inTransaction)
                throw lostError(QStringLiteral("Catalogue"), serverMessage(m_conn, result.result));
            ensureConnected(true);
            result.reset(exec(sql));
        }
        if (!result.ok() || PQntuples(result.result) != 1)
            raiseServer(m_conn, result.result, QStringLiteral("Catalogue"));
        return std::strtoll(PQgetvalue(result.result, 0, 0), nullptr, 10) * 0x100000000LL
            + std::strtoll(PQgetvalue(result.result, 0, 1), nullptr, 10);
    }

    std::unique_ptr<RowLocks> newLocks() override;

    // The rows go out as one COPY: two round trips whatever their number.
    bool copiesRows() const override { return true; }
    bool copyRows(const QString &quotedTable, const QStringList &quotedColumns, const QStringList &commonTypes,
        size_t rows, const std::function<QVariant(size_t, size_t)> &value, const QString &context) override
    {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            if (m_inTransaction)
                throw lostError(context);
            ensureConnected();
        }
        ++m_writeCount;
        const QByteArray sql = "COPY " + quotedTable.toUtf8() + " (" + quotedColumns.join(QLatin1String(", ")).toUtf8()
            + ") FROM STDIN";
        {
            Result start(PQexec(m_conn, sql.constData()));
            if (PQresultStatus(start.result) != PGRES_COPY_IN) {
                if (PQstatus(m_conn) != CONNECTION_OK && m_inTransaction)
                    throw lostError(context, serverMessage(m_conn, start.result));
                raiseServer(m_conn, start.result, context);
            }
        }
        std::vector<bool> blob;
        for (const QString &type : commonTypes)
            blob.push_back(type == QLatin1String("BLOB"));
        const size_t width = size_t(quotedColumns.size());
        QByteArray buffer;
        buffer.reserve(CopyChunk + 4096);
        bool sent = true;
        try {
            for (size_t row = 0; row < rows && sent; ++row) {
                for (size_t column = 0; column < width; ++column) {
                    if (column > 0)
                        buffer += '\t';
                    appendCopyValue(buffer, storedForm(value(row, column)), blob[column]);
                }
                buffer += '\n';
                if (buffer.size() >= CopyChunk) {
                    sent = PQputCopyData(m_conn, buffer.constData(), int(buffer.size())) == 1;
                    buffer.clear();
                }
            }
        } catch (...) {
            PQputCopyEnd(m_conn, "the rows could not be read");
            while (PGresult *r = PQgetResult(m_conn))
                PQclear(r);
            throw;
        }
        if (sent && !buffer.isEmpty())
            sent = PQputCopyData(m_conn, buffer.constData(), int(buffer.size())) == 1;
        if (sent)
            sent = PQputCopyEnd(m_conn, nullptr) == 1;
        Result end(PQgetResult(m_conn));
        while (PGresult *r = PQgetResult(m_conn))
            PQclear(r);
        if (!sent || PQresultStatus(end.result) != PGRES_COMMAND_OK) {
            if (PQstatus(m_conn) != CONNECTION_OK && m_inTransaction)
                throw lostError(context, serverMessage(m_conn, end.result));
            raiseServer(m_conn, end.result, context);
        }
        return true;
    }

    void rowidsWritten(const QString &quotedTable) override
    {
        command(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'rowid'), "
                               "coalesce((SELECT max(rowid) FROM %2), 0) + 1, false)")
                    .arg(QString(quotedName(m_schema) + QLatin1Char('.') + quotedTable).replace(
                             QLatin1Char('\''), QLatin1String("''")),
                        quotedTable)
                    .toUtf8(),
            QStringLiteral("Table %1").arg(quotedTable));
    }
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
    QString sameAsParameter(const QString &expression) const override
    {
        return expression + QLatin1String(" IS NOT DISTINCT FROM ?");
    }
    QString returningRowid() const override { return QStringLiteral(" RETURNING rowid"); }
    QStringList storedTables() override
    {
        QStringList names;
        auto select = prepare(
            QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = current_schema()"), false, {});
        while (select->step(QStringLiteral("Catalogue")))
            names.append(select->column(0).toString());
        return names;
    }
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
    QString counterStepSql() const override
    {
        return QStringLiteral("SELECT _kwa_counter_step(seq, ?3) FROM _kwa_counters "
                              "WHERE lower(tbl) = lower(?1) AND lower(field) = lower(?2)");
    }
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
        const std::vector<int> &lengths, const std::vector<int> &formats, bool guard, const QString &context)
    {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            if (m_inTransaction)
                throw lostError(context);
            ensureConnected();
        }
        if (guard)
            ++m_writeCount;
        guard = guard && m_inTransaction && PQtransactionStatus(m_conn) == PQTRANS_INTRANS;
        const int count = int(values.size());
        if (guard) {
            if (PGresult *result = runGuarded(sql, prepared, values, lengths, formats))
                return result;
            command("SAVEPOINT kwa_statement", context);
        }
        PGresult *result = prepared.isEmpty()
            ? PQexecParams(m_conn, sql.constData(), count, nullptr, values.data(), lengths.data(), formats.data(), 0)
            : PQexecPrepared(m_conn, prepared.constData(), count, values.data(), lengths.data(), formats.data(), 0);
        if (guard && PQstatus(m_conn) == CONNECTION_OK) {
            Result(PQexec(m_conn,
                succeeded(result) ? "RELEASE SAVEPOINT kwa_statement"
                                  : "ROLLBACK TO SAVEPOINT kwa_statement; RELEASE SAVEPOINT kwa_statement"));
        }
        return result;
    }

    // A number that grows with every change sent through this connection
    // (and every rollback), so that rows read ahead know when they are stale.
    quint64 writeCount() const override { return m_writeCount; }
    int readAheadRows() const override { return ReadAheadRows; }

private:
    // Rows a cursor move reads ahead: a seek costs a round trip to the server.
    static constexpr int ReadAheadRows = 100;
    // The bytes of rows a COPY sends at a time.
    static constexpr qsizetype CopyChunk = 256 * 1024;

    // A value in COPY's text form: the text the column takes as input, with
    // its backslashes, tabs and line ends escaped; \N for an empty value.
    // Bytes go to a BLOB column in its hex form, to any other as they are.
    static void appendCopyValue(QByteArray &out, const QVariant &given, bool blobColumn)
    {
        // Text goes in runs between the characters COPY takes as marks.
        const auto escaped = [&out](const char *data, qsizetype size) {
            qsizetype from = 0;
            for (qsizetype i = 0; i < size; ++i) {
                const char c = data[i];
                if (c != '\\' && c != '\t' && c != '\n' && c != '\r')
                    continue;
                out.append(data + from, i - from);
                out += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
                from = i + 1;
            }
            out.append(data + from, size - from);
        };
        const int type = given.typeId();
        const bool stored = type == QMetaType::LongLong || type == QMetaType::Double || type == QMetaType::QString
            || type == QMetaType::QByteArray || type == QMetaType::UnknownType;
        const QVariant converted = stored ? QVariant() : storedForm(given);
        const QVariant &value = stored ? given : converted;
        char digits[32];
        switch (value.typeId()) {
        case QMetaType::LongLong: {
            const auto end = std::to_chars(digits, digits + sizeof digits, *static_cast<const qint64 *>(value.constData()));
            out.append(digits, end.ptr - digits);
            break;
        }
        case QMetaType::Double: {
            // The shortest text that reads back as the same double.
            const double number = *static_cast<const double *>(value.constData());
            if (!std::isfinite(number)) {
                out += numberText(number);
                break;
            }
            const auto end = std::to_chars(digits, digits + sizeof digits, number);
            out.append(digits, end.ptr - digits);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            if (blobColumn) {
                out += "\\\\x";
                out += bytes.toHex();
            } else {
                escaped(bytes.constData(), bytes.size());
            }
            break;
        }
        case QMetaType::QString: {
            const QByteArray utf8 = static_cast<const QString *>(value.constData())->toUtf8();
            escaped(utf8.constData(), utf8.size());
            break;
        }
        default:
            out += "\\N";
            break;
        }
    }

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
    PGresult *runGuarded(const QByteArray &sql, const QByteArray &prepared, const std::vector<const char *> &values,
        const std::vector<int> &lengths, const std::vector<int> &formats)
    {
        if (PQenterPipelineMode(m_conn) != 1)
            return nullptr;
        const int count = int(values.size());
        const auto plain = [this](const char *text) {
            return PQsendQueryParams(m_conn, text, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
        };
        const bool sent = plain("SAVEPOINT kwa_statement")
            && (prepared.isEmpty() ? PQsendQueryParams(m_conn, sql.constData(), count, nullptr, values.data(),
                                         lengths.data(), formats.data(), 0)
                                   : PQsendQueryPrepared(m_conn, prepared.constData(), count, values.data(),
                                         lengths.data(), formats.data(), 0))
                == 1
            && plain("RELEASE SAVEPOINT kwa_statement") && PQpipelineSync(m_conn) == 1;
        // The results: one set per command, each ended by a null, then the
        // sync. The statement's own result is kept; when it was skipped
        // because the savepoint failed, the savepoint's error stands for it.
        PGresult *statement = nullptr;
        PGresult *firstError = nullptr;
        for (int part = 0; sent && part < 3 && PQstatus(m_conn) == CONNECTION_OK; ++part) {
            while (PGresult *r = PQgetResult(m_conn)) {
                const ExecStatusType status = PQresultStatus(r);
                if (part == 1 && !statement) {
                    statement = r;
                    continue;
                }
                if (status == PGRES_FATAL_ERROR && !firstError)
                    firstError = r;
                else
                    PQclear(r);
            }
        }
        while (sent && PQstatus(m_conn) == CONNECTION_OK) {
            PGresult *r = PQgetResult(m_conn);
            if (!r)
                break;
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync)
                break;
        }
        PQexitPipelineMode(m_conn);
        if (statement && PQresultStatus(statement) == PGRES_PIPELINE_ABORTED && firstError) {
            PQclear(statement);
            statement = std::exchange(firstError, nullptr);
        }
        PQclear(firstError);
        if (!succeeded(statement) && PQstatus(m_conn) == CONNECTION_OK
            && PQtransactionStatus(m_conn) == PQTRANS_INERROR)
            Result(PQexec(m_conn, "ROLLBACK TO SAVEPOINT kwa_statement; RELEASE SAVEPOINT kwa_statement"));
        return statement ? statement : PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
    }

public:
private:
    ServerLogin m_login;
    QString m_schema;
    quint64 m_schemaKey = 0;
    PGconn *m_conn = nullptr;
    bool m_inTransaction = false;
    int m_statementCount = 0;
    int m_preparedGeneration = 0;
    quint64 m_writeCount = 0;
    std::map<qint64, LockCount> m_lockCounts;
};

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
        if (auto it = m_held.find(offset); it != m_held.end() && (it->second || !write))
            return true;
        // A connection found lost is made again first (between transactions;
        // the locks still held are taken again with it).
        m_connection.reconnectIfLost(QStringLiteral("Lock"));
        LockCount &count = m_connection.lockCounts()[offset];
        const bool mineRead = m_held.count(offset) != 0;
        if (write) {
            if (count.writer || count.readers > (mineRead ? 1 : 0))
                return false;
        } else if (count.writer) {
            return false;
        }
        const bool serverHeld = count.writer || count.readers > 0;
        if (write && mineRead) {
            // From read to write: the server's shared lock becomes exclusive.
            if (!server("pg_try_advisory_lock", offset))
                return false;
            server("pg_advisory_unlock_shared", offset);
            count.readers = 0;
            count.writer = this;
            m_held[offset] = true;
            return true;
        }
        if (!serverHeld && !server(write ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared", offset))
            return false;
        if (write)
            count.writer = this;
        else
            ++count.readers;
        m_held[offset] = write;
        return true;
    }

    void unlock(qint64 offset) override
    {
        const auto it = m_held.find(offset);
        if (it == m_held.end())
            return;
        const bool write = it->second;
        m_held.erase(it);
        auto &counts = m_connection.lockCounts();
        const auto count = counts.find(offset);
        if (count == counts.end())
            return; // lost when the connection was made again: the server has let go
        if (write)
            count->second.writer = nullptr;
        else
            --count->second.readers;
        if (!count->second.writer && count->second.readers <= 0) {
            counts.erase(count);
            server(write ? "pg_advisory_unlock" : "pg_advisory_unlock_shared", offset);
        }
    }

    bool isLockedElsewhere(qint64 offset) const override
    {
        const auto &counts = m_connection.lockCounts();
        if (const auto count = counts.find(offset); count != counts.end()) {
            const bool mine = m_held.count(offset) != 0;
            return (count->second.writer && count->second.writer != this)
                || count->second.readers > (mine && !m_held.at(offset) ? 1 : 0);
        }
        // Nobody here holds it: ask the server without keeping it.
        auto *self = const_cast<ServerLocks *>(this);
        if (!self->server("pg_try_advisory_lock", offset))
            return true;
        self->server("pg_advisory_unlock", offset);
        return false;
    }

private:
    bool server(const char *function, qint64 offset)
    {
        const QByteArray sql = QByteArray("SELECT ") + function + "("
            + QByteArray::number(m_connection.lockKey(offset)) + ")";
        Result result(PQexec(m_connection.conn(), sql.constData()));
        if (!result.ok() && connectionGone(m_connection.conn(), result.result))
            throw m_connection.lostError(QStringLiteral("Lock"), serverMessage(m_connection.conn(), result.result));
        if (!result.ok() || PQntuples(result.result) != 1)
            raiseServer(m_connection.conn(), result.result, QStringLiteral("Lock"));
        const char *value = PQgetvalue(result.result, 0, 0);
        return value[0] == 't' || value[0] == '\0';
    }

    PgConnection &m_connection;
    std::map<qint64, bool> m_held; // offset -> write
};

std::unique_ptr<RowLocks> PgConnection::newLocks()
{
    return std::make_unique<ServerLocks>(*this);
}

PgStatement::~PgStatement()
{
    PQclear(m_described);
    // A statement prepared on a session that has ended since is not the
    // server's to forget.
    if (!m_prepared.isEmpty() && m_generation == m_connection.preparedGeneration()
        && PQstatus(m_connection.conn()) == CONNECTION_OK
        && PQtransactionStatus(m_connection.conn()) != PQTRANS_INERROR)
        Result(PQexec(m_connection.conn(), ("DEALLOCATE " + m_prepared).constData()));
}

bool PgStatement::step(const QString &context)
{
    if (m_result.result) {
        if (++m_row < PQntuples(m_result.result))
            return true;
        reset();
        return false;
    }
    if (m_empty)
        return false;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Value &v : m_values) {
        values.push_back(v.null ? nullptr : v.bytes.constData());
        lengths.push_back(int(v.bytes.size()));
        formats.push_back(v.binary ? 1 : 0);
    }
    // A statement prepared on a session that has ended is prepared anew on
    // the next one: the connection is made again first.
    m_connection.reconnectIfLost(context);
    PGconn *conn = m_connection.conn();
    if (m_persistent && (m_prepared.isEmpty() || m_generation != m_connection.preparedGeneration())) {
        m_generation = m_connection.preparedGeneration();
        const QByteArray name = m_connection.nextStatementName().toUtf8();
        Result prepared(PQprepare(conn, name.constData(), m_sql.constData(), int(m_values.size()), nullptr));
        if (!prepared.ok() && connectionGone(conn, prepared.result)) {
            // Nothing ran: outside a transaction it goes again on a new
            // connection.
            m_prepared.clear();
            const QString detail = serverMessage(conn, prepared.result);
            if (m_connection.inTransaction() || m_retrying)
                throw m_connection.lostError(context, detail);
            m_connection.ensureConnected(true);
            m_retrying = true;
            try {
                const bool row = step(context);
                m_retrying = false;
                return row;
            } catch (...) {
                m_retrying = false;
                throw;
            }
        }
        if (!prepared.ok())
            raiseServer(conn, prepared.result, context);
        m_prepared = name;
    }
    m_result.reset(m_connection.run(m_sql, m_persistent ? m_prepared : QByteArray(), values, lengths, formats,
        m_writes, context));
    if (!m_result.ok() && connectionGone(conn, m_result.result)) {
        Result failed(m_result.result);
        m_result.result = nullptr;
        const QString detail = serverMessage(conn, failed.result);
        if (m_connection.inTransaction())
            throw m_connection.lostError(context, detail);
        // The server ended the session since its last statement (it was
        // restarted, or the session was terminated): outside a transaction a
        // statement the server never ran goes again on a new connection, and
        // a server that cannot be reached says so.
        if (m_retrying || !neverRan(failed.result, m_writes)) {
            // A change that may have run is not sent twice: it is refused,
            // and the next statement finds the connection made again.
            const EDBEngineError lost = m_connection.lostError(context, detail);
            if (!m_retrying) {
                try {
                    m_connection.ensureConnected(true);
                } catch (const EDBEngineError &) { }
            }
            throw lost;
        }
        m_connection.ensureConnected(true);
        m_retrying = true;
        try {
            const bool row = step(context);
            m_retrying = false;
            return row;
        } catch (...) {
            m_retrying = false;
            throw;
        }
    }
    if (!m_result.ok()) {
        Result failed(m_result.result);
        m_result.result = nullptr;
        raiseServer(conn, failed.result, context);
    }
    const char *tuples = PQcmdTuples(m_result.result);
    m_changes = tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
    const int rows = PQntuples(m_result.result);
    if (rows > 0 && PQfnumber(m_result.result, "rowid") == 0 && m_writes)
        m_inserted = std::strtoll(PQgetvalue(m_result.result, 0, 0), nullptr, 10);
    m_row = 0;
    if (rows > 0)
        return true;
    reset();
    return false;
}

void PgStatement::describe() const
{
    if (m_described || m_empty)
        return;
    PGconn *conn = m_connection.conn();
    const QByteArray name = m_connection.nextStatementName().toUtf8();
    Result prepared(PQprepare(conn, name.constData(), m_sql.constData(), int(m_values.size()), nullptr));
    if (!prepared.ok())
        return;
    m_described = PQdescribePrepared(conn, name.constData());
    Result(PQexec(conn, ("DEALLOCATE " + name).constData()));
}

QString PgStatement::origin(int column, bool table) const
{
    const PGresult *r = m_result.result ? m_result.result : describedResult();
    if (r)
        column += hidden(r);
    if (!r || PQftable(r, column) == InvalidOid)
        return QString();
    const QString sql = table
        ? QStringLiteral("SELECT relname FROM pg_class WHERE oid = %1").arg(PQftable(r, column))
        : QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = %1 AND attnum = %2")
              .arg(PQftable(r, column))
              .arg(PQftablecol(r, column));
    Result name(PQexec(m_connection.conn(), sql.toUtf8().constData()));
    if (!name.ok() || PQntuples(name.result) != 1)
        return QString();
    return QString::fromUtf8(PQgetvalue(name.result, 0, 0));
}

} // namespace

std::unique_ptr<Connection> openPostgres(const ServerLogin &login, const QString &schema)
{
    auto connection = std::make_unique<PgConnection>(login, schema);
    connection->open();
    return connection;
}

} // namespace kwa::db::backend
