#include "platform/db/pg_internal.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>

// The statements: the common dialect in the server's words, running a
// statement (prepared or not, guarded by a savepoint inside a transaction),
// stepping through its rows and reading its columns.

namespace kwa::db::backend::pg {

namespace {

// Appends parameter n to the statement made so far, "x IS ?" and
// "x IS NOT ?" (a comparison in which an empty value equals an empty value)
// in the server's words. In place: a statement of many parameters (a row
// of many fields) is not copied at each of them.
void appendParameter(QString &sql, int n)
{
    const auto isWordChar = [&](qsizetype at) { return sql[at].isLetterOrNumber() || sql[at] == QLatin1Char('_'); };
    // The word that ends at `end` (its start in `start`), after the blanks
    // before `end`; empty when no blank stands there.
    const auto wordBefore = [&](qsizetype end, qsizetype &start) {
        qsizetype stop = end;
        while (stop > 0 && sql[stop - 1].isSpace())
            --stop;
        start = stop;
        if (stop == end)
            return QStringView();
        while (start > 0 && isWordChar(start - 1))
            --start;
        return QStringView(sql).mid(start, stop - start);
    };
    qsizetype start = 0;
    const QStringView last = wordBefore(sql.size(), start);
    if (last.compare(QLatin1String("IS"), Qt::CaseInsensitive) == 0) {
        sql.truncate(start);
        sql += QLatin1String("IS NOT DISTINCT FROM ");
    } else if (last.compare(QLatin1String("NOT"), Qt::CaseInsensitive) == 0) {
        qsizetype before = 0;
        if (wordBefore(start, before).compare(QLatin1String("IS"), Qt::CaseInsensitive) == 0) {
            sql.truncate(before);
            sql += QLatin1String("IS DISTINCT FROM ");
        }
    }
    sql += QLatin1Char('$');
    sql += QString::number(n);
}

} // namespace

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
            appendParameter(sql, n);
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
            appendParameter(sql, n);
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

bool runsInTransaction(const QByteArray &sql)
{
    const QByteArray start = sql.trimmed().left(9).toUpper();
    for (const char *word : {"INSERT", "UPDATE", "DELETE", "MERGE", "TRUNCATE", "CREATE", "DROP", "ALTER"}) {
        const qsizetype length = qsizetype(std::strlen(word));
        if (start.startsWith(word) && (start.size() == length || !std::isalnum(uchar(start[length]))))
            return !sql.toUpper().contains("CONCURRENTLY") && !sql.trimmed().toUpper().startsWith("CREATE DATABASE");
    }
    return false;
}

QByteArray markedForm(const QByteArray &sql, int parameters, bool *returning)
{
    const QByteArray trimmed = sql.trimmed();
    const QByteArray start = trimmed.left(7).toUpper();
    bool change = false;
    for (const char *word : {"INSERT", "UPDATE", "DELETE"})
        change = change || (start.startsWith(word) && (start.size() == 6 || !std::isalnum(uchar(start[6]))));
    if (!change)
        return QByteArray();
    const QByteArray upper = trimmed.toUpper();
    *returning = upper.endsWith(" RETURNING ROWID");
    if (!*returning && upper.contains("RETURNING"))
        return QByteArray();
    // The statement's own text on lines of its own: a comment at its end
    // ends with its line.
    // The mark's row is written whether or not it is there (markSql).
    const QByteArray mark = "m AS (INSERT INTO _kwa_marks(id, n, changes, last) SELECT $"
        + QByteArray::number(parameters + 1) + "::bigint, $" + QByteArray::number(parameters + 2)
        + "::bigint, c.n, c.r FROM c WHERE c.n > 0 ON CONFLICT (id) DO UPDATE SET n = excluded.n, changes = "
          "excluded.changes, last = excluded.last, at = now())";
    if (*returning)
        return "WITH s AS (\n" + trimmed + "\n), c AS (SELECT count(*) AS n, max(rowid) AS r FROM s), " + mark
            + " SELECT * FROM s";
    return "WITH s AS (\n" + trimmed + "\nRETURNING 1), c AS (SELECT count(*) AS n, NULL::bigint AS r FROM s), "
        + mark + " SELECT n FROM c";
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

std::unique_ptr<Statement> PgConnection::prepare(const QString &sql, bool persistent, const QString &)
{
    return std::make_unique<PgStatement>(*this, withColumns(translate(sql)), persistent);
}

Translated PgConnection::withColumns(Translated translated)
{
    static const QRegularExpression insert(QStringLiteral(R"(^\s*INSERT\s+INTO\s+("(?:[^"]|"")+"|[A-Za-z_]\w*)\s+(?=VALUES\b|SELECT\b|WITH\b))"),
        QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromUtf8(translated.sql);
    const QRegularExpressionMatch match = insert.match(text);
    if (!match.hasMatch() || PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) == PQTRANS_INERROR)
        return translated;
    const QByteArray table = match.captured(1).toUtf8();
    const char *values[] = {table.constData()};
    Result columns(execParams(
        "SELECT string_agg(quote_ident(attname), ', ' ORDER BY attnum) FROM pg_attribute "
        "WHERE attrelid = to_regclass($1) AND attnum > 0 AND NOT attisdropped AND attname <> 'rowid'",
        1, values, nullptr, nullptr));
    if (!columns.ok() || PQntuples(columns.result) != 1 || PQgetisnull(columns.result, 0, 0))
        return translated;
    const QString list = QString::fromUtf8(PQgetvalue(columns.result, 0, 0));
    translated.sql = (text.left(match.capturedEnd(1)) + QLatin1String(" (") + list + QLatin1String(") ")
        + text.mid(match.capturedEnd(0)))
                         .toUtf8();
    return translated;
}

std::unique_ptr<Statement> PgConnection::prepareFirst(const QByteArray &utf8, int offset, int *tailOffset)
{
    const int end = statementEnd(utf8, offset);
    *tailOffset = end;
    QByteArray piece = utf8.mid(offset, end - offset);
    if (piece.endsWith(';'))
        piece.chop(1);
    return std::make_unique<PgStatement>(*this, withColumns(translate(QString::fromUtf8(piece))), false);
}

void PgConnection::exec(const QString &sql, const QString &context)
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

QStringList PgConnection::storedTables()
{
    QStringList names;
    auto select = prepare(
        QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = current_schema()"), false, {});
    while (select->step(QStringLiteral("Catalogue")))
        names.append(select->column(0).toString());
    return names;
}

PGresult *PgConnection::run(const QByteArray &sql, const QByteArray &prepared, const std::vector<const char *> &values,
    const std::vector<int> &lengths, const std::vector<int> &formats, bool guard, const QString &context)
{
    if (PQstatus(m_conn) != CONNECTION_OK) {
        if (holdsWork())
            throw lostError(context);
        ensureConnected();
    }
    m_counted.reset();
    if (guard)
        ++m_writeCount;
    if (guard && !m_inTransaction && runsInTransaction(sql)) {
        if (PGresult *result = runAlone(sql, prepared, values, lengths, formats, context))
            return result;
    }
    guard = guard && m_inTransaction && (m_beginPending || PQtransactionStatus(m_conn) == PQTRANS_INTRANS);
    const int count = int(values.size());
    if (guard) {
        if (PGresult *result = runGuarded(sql, prepared, values, lengths, formats))
            return result;
        command("SAVEPOINT kwa_statement", context);
    }
    PGresult *result = prepared.isEmpty()
        ? execParams(sql.constData(), count, values.data(), lengths.data(), formats.data())
        : execPrepared(prepared.constData(), count, values.data(), lengths.data(), formats.data());
    if (guard && PQstatus(m_conn) == CONNECTION_OK) {
        Result(exec(
            succeeded(result) ? "RELEASE SAVEPOINT kwa_statement"
                              : "ROLLBACK TO SAVEPOINT kwa_statement; RELEASE SAVEPOINT kwa_statement"));
    }
    return result;
}

PGresult *PgConnection::endPipeline(bool sent, PGresult *statement, PGresult *firstError)
{
    while (sent && PQstatus(m_conn) == CONNECTION_OK) {
        PGresult *r = nextResult();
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
    settleBegin(statement);
    return statement;
}

PGresult *PgConnection::collectPipeline(bool sent, int parts, int statementPart, bool *parsed, int parsePart)
{
    PGresult *statement = nullptr;
    PGresult *firstError = nullptr;
    for (int part = 0; sent && part < parts && PQstatus(m_conn) == CONNECTION_OK; ++part) {
        while (PGresult *r = nextResult()) {
            const ExecStatusType status = PQresultStatus(r);
            if (part == statementPart && !statement) {
                statement = r;
                continue;
            }
            if (parsed && part == parsePart && status == PGRES_COMMAND_OK)
                *parsed = true;
            if (status == PGRES_FATAL_ERROR && !firstError)
                firstError = r;
            else
                PQclear(r);
        }
    }
    return endPipeline(sent, statement, firstError);
}

PGresult *PgConnection::runGuarded(const QByteArray &sql, const QByteArray &prepared, const std::vector<const char *> &values,
    const std::vector<int> &lengths, const std::vector<int> &formats)
{
    if (PQenterPipelineMode(m_conn) != 1)
        return nullptr;
    ++m_commands;
    const int count = int(values.size());
    const auto plain = [this](const char *text) {
        return PQsendQueryParams(m_conn, text, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    };
    // The commands deferred go first in the same round trip. The first
    // statement of a transaction (its BEGIN goes with it) needs no savepoint:
    // nothing of the transaction is on the server before it, so a failure
    // rolls the transaction back and it begins again, with the commands
    // deferred before the statement, at the next command: the state the
    // savepoint would give back.
    const bool first = beginPending();
    const int check = first ? sendMarkCheck() : 0;
    const QList<QByteArray> deferred = takeDeferred();
    bool ready = check >= 0;
    for (const QByteArray &command : deferred)
        ready = ready && plain(command.constData());
    const bool sent = ready && (first || plain("SAVEPOINT kwa_statement"))
        && (prepared.isEmpty() ? PQsendQueryParams(m_conn, sql.constData(), count, nullptr, values.data(),
                                     lengths.data(), formats.data(), 0)
                               : PQsendQueryPrepared(m_conn, prepared.constData(), count, values.data(),
                                     lengths.data(), formats.data(), 0))
            == 1
        && (first || plain("RELEASE SAVEPOINT kwa_statement")) && PQpipelineSync(m_conn) == 1;
    // The results: one set per command, each ended by a null, then the
    // sync. The statement's own result is kept; when it was skipped
    // because the savepoint (or a deferred command) failed, that error
    // stands for it.
    const int before = int(deferred.size()) + (first ? std::max(check, 0) : 1);
    PGresult *statement = collectPipeline(sent, before + (first ? 1 : 2), before);
    // The first statement's failure may have been rolled back already (the
    // session found discarded: settleBegin). One on a session lent to other
    // clients is left to the refusal, whose ROLLBACK carries the session's
    // mark (refuseLent).
    const bool rolledBack = first && !m_beginPending && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    if (!succeeded(statement) && PQstatus(m_conn) == CONNECTION_OK
        && (PQtransactionStatus(m_conn) == PQTRANS_INERROR || rolledBack) && !(first && checkMetLent(statement))) {
        if (first) {
            // A ROLLBACK lost with the connection rolled back as well: the
            // session is gone, and the transaction begins on the next one.
            if (!rolledBack)
                Result(exec("ROLLBACK"));
            if (PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
                m_beginPending = true;
                m_beginSent = false;
                m_beginLost = false;
                m_deferred = deferred.mid(BeginStatements);
            }
        } else {
            Result(exec("ROLLBACK TO SAVEPOINT kwa_statement; RELEASE SAVEPOINT kwa_statement"));
        }
    }
    return statement ? statement : PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
}

PGresult *PgConnection::runAlone(const QByteArray &sql, const QByteArray &prepared,
    const std::vector<const char *> &values, const std::vector<int> &lengths, const std::vector<int> &formats,
    const QString &context)
{
    bool returning = false;
    const QByteArray marked
        = m_unmarkable.count(sql) ? QByteArray() : markedForm(sql, int(values.size()), &returning);
    if (marked.isEmpty())
        return runAloneInTwo(sql, prepared, values, lengths, formats);
    for (int attempt = 1;; ++attempt) {
        const Mark mark = nextMark();
        bool refused = false;
        PGresult *result = sendMarked(sql, marked, !prepared.isEmpty(), values, lengths, formats, mark, &refused);
        if (!result)
            return nullptr;
        if (refused) {
            PQclear(result);
            m_unmarkable.insert(sql);
            return runAloneInTwo(sql, prepared, values, lengths, formats);
        }
        if (PQstatus(m_conn) == CONNECTION_OK && !connectionGone(m_conn, result)) {
            if (returning || !succeeded(result))
                return result;
            m_counted = PQntuples(result) == 1 ? std::strtoll(PQgetvalue(result, 0, 0), nullptr, 10) : 0;
            PQclear(result);
            return PQmakeEmptyPGresult(m_conn, PGRES_COMMAND_OK);
        }
        // The answer is lost: the mark tells on a new connection whether
        // the change was stored.
        const QString lost = lostError(context, lostWords(result)).message();
        PQclear(result);
        const Marked outcome = markOutcomeAfterLoss(mark, lost, QStringLiteral("change"));
        if (outcome.stored)
            return answerFromMark(outcome, returning);
        if (attempt == 2)
            throw EDBEngineError(ErrIo, lost + QStringLiteral("; the change was not stored: it can be stored again"));
        // Not stored: it goes once more on the new connection, once the
        // locks it relies on are looked at.
        checkLocks();
    }
}

PGresult *PgConnection::sendMarked(const QByteArray &sql, const QByteArray &marked, bool keep,
    const std::vector<const char *> &values, const std::vector<int> &lengths, const std::vector<int> &formats,
    const Mark &mark, bool *refused)
{
    if (PQenterPipelineMode(m_conn) != 1)
        return nullptr;
    ++m_commands;
    const QByteArray key = QByteArray::number(m_markId);
    const QByteArray number = QByteArray::number(mark.number);
    std::vector<const char *> all = values;
    std::vector<int> allLengths = lengths;
    std::vector<int> allFormats = formats;
    all.push_back(key.constData());
    all.push_back(number.constData());
    allLengths.insert(allLengths.end(), {0, 0});
    allFormats.insert(allFormats.end(), {0, 0});
    const int count = int(all.size());
    QByteArray name;
    bool parse = false;
    if (keep) {
        if (const auto known = m_markedNames.find(sql); known != m_markedNames.end()) {
            name = known->second;
        } else {
            name = nextStatementName().toUtf8();
            parse = true;
        }
    }
    // The session's check goes first in the round trip's own transaction: a
    // session not this connection's runs nothing of the change, nor takes
    // its statement (one of another client's under its name there is met
    // on this connection's own session).
    const QByteArray sessionCheck = sessionCheckSql();
    const bool sent = PQsendQueryParams(m_conn, sessionCheck.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1
        && (!parse || PQsendPrepare(m_conn, name.constData(), marked.constData(), count, nullptr) == 1)
        && (keep ? PQsendQueryPrepared(m_conn, name.constData(), count, all.data(), allLengths.data(),
                       allFormats.data(), 0)
                 : PQsendQueryParams(m_conn, marked.constData(), count, nullptr, all.data(), allLengths.data(),
                       allFormats.data(), 0))
            == 1
        && PQpipelineSync(m_conn) == 1;
    // The results: the check's, the parse's when it went, then the
    // statement's, each ended by a null, then the sync.
    bool parsed = false;
    const int parts = parse ? 3 : 2;
    PGresult *statement = collectPipeline(sent, parts, parts - 1, parse ? &parsed : nullptr, 1);
    if (!statement)
        statement = PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
    if (parsed)
        m_markedNames[sql] = name;
    // The server would not take the marked form (its words, or what it does
    // not take in it): nothing of it ran. The statement as it is says the
    // same when the fault is its own.
    if (PQstatus(m_conn) == CONNECTION_OK && PQresultStatus(statement) == PGRES_FATAL_ERROR) {
        const char *state = PQresultErrorField(statement, PG_DIAG_SQLSTATE);
        // A statement of another client's under the parse's name is no
        // fault of the marked form: the session is lent (refuseIfLent).
        *refused = state && (std::strncmp(state, "42", 2) == 0 || std::strncmp(state, "0A", 2) == 0)
            && std::strcmp(state, "42P05") != 0;
    }
    return statement;
}

PGresult *PgConnection::answerFromMark(const Marked &marked, bool returning)
{
    m_counted = marked.changes;
    if (!returning)
        return PQmakeEmptyPGresult(m_conn, PGRES_COMMAND_OK);
    PGresult *result = PQmakeEmptyPGresult(m_conn, PGRES_TUPLES_OK);
    PGresAttDesc column {};
    char name[] = "rowid";
    column.name = name;
    column.typid = Int8Oid;
    column.typlen = 8;
    column.atttypmod = -1;
    PQsetResultAttrs(result, 1, &column);
    // The rowid of the one row it stored.
    if (marked.changes == 1 && !marked.last.isEmpty())
        PQsetvalue(result, 0, 0, const_cast<char *>(marked.last.constData()), int(marked.last.size()));
    return result;
}

PGresult *PgConnection::runAloneInTwo(const QByteArray &sql, const QByteArray &prepared,
    const std::vector<const char *> &values, const std::vector<int> &lengths, const std::vector<int> &formats)
{
    if (PQenterPipelineMode(m_conn) != 1)
        return nullptr;
    ++m_commands;
    const int count = int(values.size());
    const int check = sendMarkCheck();
    const QByteArray sessionCheck = sessionCheckSql();
    const bool sent = check >= 0 && PQsendQueryParams(m_conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1
        && PQsendQueryParams(m_conn, sessionCheck.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1
        && (prepared.isEmpty() ? PQsendQueryParams(m_conn, sql.constData(), count, nullptr, values.data(),
                                     lengths.data(), formats.data(), 0)
                               : PQsendQueryPrepared(m_conn, prepared.constData(), count, values.data(),
                                     lengths.data(), formats.data(), 0))
            == 1
        && PQpipelineSync(m_conn) == 1;
    // The results: one set per command, each ended by a null, then the sync.
    PGresult *statement = collectPipeline(sent, 3 + check, 2 + check);
    if (!statement)
        statement = PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
    if (PQstatus(m_conn) != CONNECTION_OK || connectionGone(m_conn, statement)) {
        // No COMMIT went out: nothing of the change is stored, and it can go
        // again on a new connection as one the server never ran.
        m_lostUncommitted = true;
        return statement;
    }
    if (!succeeded(statement)) {
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            Result(exec("ROLLBACK"));
        return statement;
    }
    const Mark mark = nextMark();
    Result done(commitMarked(mark.number));
    if (done.ok() && QByteArray(PQcmdStatus(done.result)) == "COMMIT")
        return statement;
    Result failed(statement);
    if (!done.ok() && connectionGone(m_conn, done.result)) {
        // Returns when the server has the change.
        settleLostCommit(mark, lostWords(done.result));
        return std::exchange(failed.result, nullptr);
    }
    if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        Result(exec("ROLLBACK"));
    if (done.ok() || failedBefore(done.result))
        throw EDBEngineError(ErrGeneral, QStringLiteral("Commit failed: the transaction was rolled back"));
    raiseServer(m_conn, done.result, QStringLiteral("Commit"), m_statementTimeout, m_lockTimeout);
}

PgStatement::~PgStatement()
{
    PQclear(m_described);
    // A statement prepared on a session that has ended since is not the
    // server's to forget.
    if (!m_prepared.isEmpty() && m_generation == m_connection.preparedGeneration()
        && PQstatus(m_connection.conn()) == CONNECTION_OK
        && PQtransactionStatus(m_connection.conn()) != PQTRANS_INERROR)
        Result(m_connection.exec(("DEALLOCATE " + m_prepared).constData()));
}

bool PgStatement::stepAgain(bool &flag, const QString &context)
{
    flag = true;
    try {
        const bool row = step(context);
        flag = false;
        return row;
    } catch (...) {
        flag = false;
        throw;
    }
}

bool PgStatement::stepOnNewConnection(const QString &context)
{
    m_connection.ensureConnected(true);
    return stepAgain(m_retrying, context);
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
    values.reserve(m_values.size());
    lengths.reserve(m_values.size());
    formats.reserve(m_values.size());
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
        Result prepared(m_connection.prepareNamed(name.constData(), m_sql.constData(), int(m_values.size())));
        if (!prepared.ok() && connectionGone(conn, prepared.result)) {
            // Nothing ran: outside a transaction it goes again on a new
            // connection.
            m_prepared.clear();
            const QString detail = lostWords(prepared.result);
            if (m_connection.holdsWork() || m_retrying)
                throw m_connection.lostError(context, detail);
            return stepOnNewConnection(context);
        }
        if (!prepared.ok() && !m_prepareAgain && m_connection.recoverStatements(prepared.result)) {
            // The session was discarded (its search path set back): set up
            // again, the statement is prepared once more.
            m_prepared.clear();
            return stepAgain(m_prepareAgain, context);
        }
        if (!prepared.ok())
            m_connection.raiseCommand(prepared.result, context);
        m_prepared = name;
    }
    m_result.reset(m_connection.run(m_sql, m_persistent ? m_prepared : QByteArray(), values, lengths, formats,
        m_writes, context));
    if (!m_result.ok() && !m_prepareAgain && m_connection.recoverStatements(m_result.result)) {
        // The server forgot a prepared statement (nothing of this one ran):
        // once more, with the statements prepared anew.
        m_result.reset();
        return stepAgain(m_prepareAgain, context);
    }
    if (!m_result.ok() && connectionGone(conn, m_result.result)) {
        Result failed(m_result.result);
        m_result.result = nullptr;
        const QString detail = lostWords(failed.result);
        if (m_connection.holdsWork())
            throw m_connection.lostError(context, detail);
        // The server ended the session since its last statement (it was
        // restarted, or the session was terminated): outside a transaction a
        // statement the server never ran goes again on a new connection, and
        // a server that cannot be reached says so. So does the first
        // command of a transaction, which carried its BEGIN: nothing of the
        // transaction was on the server.
        const bool uncommitted = m_connection.takeLostUncommitted() || m_connection.beginPending();
        if (m_retrying || !(uncommitted || neverRan(failed.result, m_writes))) {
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
        return stepOnNewConnection(context);
    }
    if (!m_result.ok()) {
        Result failed(m_result.result);
        m_result.result = nullptr;
        m_connection.raiseCommand(failed.result, context);
    }
    const char *tuples = PQcmdTuples(m_result.result);
    const std::optional<qint64> counted = m_connection.takeCounted();
    m_changes = counted ? *counted : tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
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
    const QByteArray name = m_connection.nextStatementName().toUtf8();
    Result prepared(m_connection.prepareNamed(name.constData(), m_sql.constData(), int(m_values.size())));
    if (!prepared.ok())
        return;
    m_described = m_connection.describeNamed(name.constData());
    Result(m_connection.exec(("DEALLOCATE " + name).constData()));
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
    Result name(m_connection.exec(sql.toUtf8().constData()));
    if (!name.ok() || PQntuples(name.result) != 1)
        return QString();
    return QString::fromUtf8(PQgetvalue(name.result, 0, 0));
}

} // namespace kwa::db::backend::pg
