/*
 * Runs SQL text through the database's engine in two layers: a thin statement wrapper that
 * forwards each call to the backend's prepared statement, and a query that adds parameter values
 * and a movable row position. Values bound to the query are kept apart from the statement and
 * handed over when it is executed or opened. Executing runs every statement of the text and
 * discards rows; opening prepares one statement and reads its first row at once. Later rows are
 * fetched as navigation asks for them and stay in memory, so moving back never runs the SQL again.
 * Closing drops the statement and rows but keeps the text and the bound values.
 */
#include "platform/db/query.h"

#include "platform/db/backend.h"

#include <QByteArray>
#include <QChar>

namespace kwa::db {

// ---------------------------------------------------------------------------
// SqlStatement

SqlStatement::SqlStatement(Database &db, const QString &sql, bool persistent)
    : m_stmt(db.connection().prepare(sql, persistent, QStringLiteral("SQL \"%1\"").arg(sql)))
{ }

// Prepares a single statement of a longer text, starting at offset; tailOffset receives where the
// next one begins, which Query::exec uses to walk the whole text.
SqlStatement::SqlStatement(Database &db, const QByteArray &utf8, int offset, int *tailOffset)
    : m_stmt(db.connection().prepareFirst(utf8, offset, tailOffset))
{ }

SqlStatement::~SqlStatement() = default;

bool SqlStatement::isEmpty() const
{
    return m_stmt->isEmpty();
}

// Parameters are numbered from 1, columns from 0, as bindAll and fetch walk them.
int SqlStatement::parameterCount() const
{
    return m_stmt->parameterCount();
}

QString SqlStatement::parameterName(int index) const
{
    return m_stmt->parameterName(index);
}

void SqlStatement::bind(int index, const QVariant &value)
{
    m_stmt->bind(index, value);
}

bool SqlStatement::step(const QString &context)
{
    return m_stmt->step(context);
}

void SqlStatement::reset()
{
    m_stmt->reset();
}

int SqlStatement::columnCount() const
{
    return m_stmt->columnCount();
}

QString SqlStatement::columnName(int column) const
{
    return m_stmt->columnName(column);
}

QVariant SqlStatement::column(int column) const
{
    return m_stmt->column(column);
}

qint64 SqlStatement::columnInt64(int column) const
{
    return m_stmt->columnInt64(column);
}

qint64 SqlStatement::insertedRowid() const
{
    return m_stmt->insertedRowid();
}

qint64 SqlStatement::changes() const
{
    return m_stmt->changes();
}

// ---------------------------------------------------------------------------
// Query

namespace {

// One leading marker is cut and the rest lowered, so a value bound as "Name" is found for ":name",
// "@NAME" or "$name" alike.
QString parameterKey(QString name)
{
    if (!name.isEmpty()
        && (name[0] == QLatin1Char(':') || name[0] == QLatin1Char('@') || name[0] == QLatin1Char('$')))
        name.remove(0, 1);
    return name.toLower();
}

FieldKind kindOfStorage(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
        return FieldKind::Long;
    case QMetaType::Double:
        return FieldKind::Number;
    case QMetaType::QByteArray:
        return FieldKind::Blob;
    default:
        return FieldKind::Memo;
    }
}

} // namespace

Query::Query(std::shared_ptr<Database> db, const QString &sql)
    : m_db(std::move(db))
    , m_sql(sql)
{
    // The member is tested, not the argument, which has been moved from by now.
    if (!m_db)
        throw EDBEngineError(ErrNotOpen, QStringLiteral("Query without a database"));
}

Query::~Query() = default;

void Query::setSql(const QString &sql)
{
    close();
    m_sql = sql;
    // Values belong to the text they were bound for. A close alone keeps them, so the same text
    // can be run again with the same values.
    clearBindings();
}

void Query::bindValue(const QString &name, const QVariant &value)
{
    m_named.insert(parameterKey(name), value);
}

// Positions count from 0. Binding position 2 on an empty list leaves three entries, the first two
// null, and bindAll takes those nulls as given values.
void Query::bindValue(int position, const QVariant &value)
{
    if (position < 0)
        throw EDBEngineError(ErrSql, QStringLiteral("Invalid parameter position %1").arg(position));
    while (m_positional.size() <= position)
        m_positional.append(QVariant());
    m_positional[position] = value;
}

// Goes behind the highest position bound so far: after bindValue(2, ...) on an empty list it lands
// at position 3.
void Query::addBindValue(const QVariant &value)
{
    m_positional.append(value);
}

void Query::clearBindings()
{
    m_named.clear();
    m_positional.clear();
}

// The positional counter is the caller's, so in a text of several statements the plain "?" of the
// second goes on where the first stopped. Every parameter must have a value, or this throws before
// the statement is stepped; surplus values are ignored.
void Query::bindAll(SqlStatement &statement, int &positional)
{
    const int count = statement.parameterCount();
    for (int i = 1; i <= count; ++i) {
        const QString name = statement.parameterName(i);
        if (name.isEmpty() || name.startsWith(QLatin1Char('?'))) {
            // "?" or "?NNN": numbered among the positional values.
            int position = positional;
            // "?3" reads position 2 directly and leaves the counter alone. A number that doesn't
            // parse gives 0, thus position -1, and is refused below.
            if (name.size() > 1)
                position = name.mid(1).toInt() - 1;
            else
                ++positional;
            if (position < 0 || position >= m_positional.size())
                throw EDBEngineError(ErrSql,
                    QStringLiteral("No value for parameter %1 of \"%2\"").arg(position + 1).arg(m_sql));
            statement.bind(i, m_positional.at(position));
        } else {
            const auto it = m_named.constFind(parameterKey(name));
            if (it == m_named.constEnd())
                throw EDBEngineError(
                    ErrSql, QStringLiteral("No value for parameter %1 of \"%2\"").arg(name, m_sql));
            statement.bind(i, it.value());
        }
    }
}

int Query::exec()
{
    close();
    const QByteArray utf8 = m_sql.toUtf8();
    int offset = 0;
    int positional = 0;
    int changes = 0;
    // A change of a table the catalogue knows is held as a write past the
    // table's cursors, before any of the text goes to the engine.
    const Database::SqlWriteHolds holds = m_db->holdForSql(utf8);
    while (offset < utf8.size()) {
        int tail = 0;
        SqlStatement statement(*m_db, utf8, offset, &tail);
        // Advanced before the emptiness check: with the old offset, the continue would prepare the
        // same comment or white space again.
        offset = tail;
        if (statement.isEmpty())
            continue; // white space or a comment
        bindAll(statement, positional);
        while (statement.step(QStringLiteral("SQL \"%1\"").arg(m_sql))) { }
        // Overwritten by each statement, so the caller gets the count of the last non-empty one,
        // not a sum; a text with none gives 0.
        changes = int(statement.changes());
    }
    return changes;
}

void Query::open()
{
    close();
    // A statement that returns rows may change a table too (DELETE ...
    // RETURNING, WITH gone AS (DELETE ...) SELECT ...): held as any change,
    // before the engine sees it; the engine makes its changes at the first
    // step.
    const Database::SqlWriteHolds holds = m_db->holdForSql(m_sql.toUtf8());
    m_stmt = std::make_unique<SqlStatement>(*m_db, m_sql, false);
    int positional = 0;
    try {
        bindAll(*m_stmt, positional);
    } catch (...) {
        // The query isn't marked open yet, so dropping the statement is enough here; a failing
        // first fetch needs the full close.
        m_stmt.reset();
        throw;
    }
    m_opened = true;
    m_done = false;
    m_rows.clear();
    m_pos = -1;
    try {
        fetch();
    } catch (...) {
        close();
        throw;
    }
    // Must follow the first fetch: a column without a table behind it takes its kind from the
    // value in the first row.
    describeColumns();
    // One entry per field, at the same index. Reopening replaces them all, so hooks set earlier
    // are gone.
    m_hooks.assign(m_fields.size(), FieldHooks());
    m_pos = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
}

void Query::describeColumns()
{
    m_fields.clear();
    backend::Statement &stmt = m_stmt->handle();
    const int count = m_stmt->columnCount();
    // Each table is looked up once per description. A table that is unknown or fails to load is
    // stored as an empty definition, so its other columns don't try again and fall back to the
    // value or the declared type.
    QHash<QString, TableDef> defs;
    for (int i = 0; i < count; ++i) {
        FieldDef field;
        field.name = m_stmt->columnName(i);
        field.kind = FieldKind::Memo;
        bool known = false;
        // A column taken from a table keeps the kind that table declares.
        const QString tableName = stmt.originTable(i);
        const QString origin = stmt.originColumn(i);
        if (!tableName.isEmpty() && !origin.isEmpty()) {
            if (!defs.contains(tableName)) {
                TableDef def;
                try {
                    if (m_db->tableExists(tableName))
                        def = m_db->tableDef(tableName);
                } catch (const EDBEngineError &) { }
                defs.insert(tableName, def);
            }
            if (const FieldDef *declared = defs[tableName].field(origin)) {
                field.kind = declared->kind;
                field.size = declared->size;
                known = true;
            }
        }
        if (!known && !m_rows.empty())
            field.kind = kindOfStorage(m_rows.front().at(i));
        if (!known && m_rows.empty()) {
            // With no row to judge by, the type's upper-case spelling decides: "BIGINT" gives
            // Long, "DOUBLE PRECISION" Number, and one that matches nothing stays Memo.
            const QString type = stmt.declaredType(i);
            if (type.contains(QLatin1String("INT")))
                field.kind = FieldKind::Long;
            else if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
                || type.contains(QLatin1String("DOUB")))
                field.kind = FieldKind::Number;
            else if (type.contains(QLatin1String("BLOB")))
                field.kind = FieldKind::Blob;
        }
        m_fields.append(field);
    }
}

void Query::close()
{
    m_stmt.reset();
    m_opened = false;
    m_done = true;
    m_rows.clear();
    m_pos = -1;
    m_eof = m_bof = true;
}

void Query::checkOpen() const
{
    if (!m_opened)
        throw EDBEngineError(ErrNotOpen, QStringLiteral("Query is not open: \"%1\"").arg(m_sql));
}

// Appends the next row to the kept ones without moving the position; callers do that. False means
// that the rows are exhausted or no statement is held.
bool Query::fetch()
{
    if (m_done || !m_stmt)
        return false;
    if (!m_stmt->step(QStringLiteral("SQL \"%1\"").arg(m_sql))) {
        m_done = true;
        // The statement is kept for the column descriptions; its rows are all read.
        return false;
    }
    const int count = m_stmt->columnCount();
    QList<QVariant> row;
    row.reserve(count);
    for (int i = 0; i < count; ++i)
        row.append(m_stmt->column(i));
    m_rows.push_back(std::move(row));
    return true;
}

bool Query::first()
{
    checkOpen();
    m_bof = true;
    if (m_rows.empty() && !fetch()) {
        m_eof = true;
        return false;
    }
    m_pos = 0;
    m_eof = false;
    return true;
}

// Takes a row already kept before fetching another. At the end the position stays on the last row
// and only the end mark is set, so with two rows a failed next() followed by prior() stands on the
// first.
bool Query::next()
{
    checkOpen();
    if (m_pos + 1 < qsizetype(m_rows.size()) || fetch()) {
        ++m_pos;
        m_bof = false;
        m_eof = false;
        return true;
    }
    m_eof = true;
    return false;
}

bool Query::prior()
{
    checkOpen();
    if (m_pos > 0) {
        --m_pos;
        m_bof = false;
        m_eof = false;
        return true;
    }
    m_bof = true;
    return false;
}

// Reads all remaining rows into memory. The end mark is set although the last row is current, as
// first() sets the beginning mark on the first row.
bool Query::last()
{
    checkOpen();
    while (fetch()) { }
    m_eof = true;
    if (m_rows.empty()) {
        m_bof = true;
        return false;
    }
    m_pos = qsizetype(m_rows.size()) - 1;
    m_bof = false;
    return true;
}

bool Query::isEmpty()
{
    checkOpen();
    return m_rows.empty() && !fetch();
}

// Counting fetches every remaining row; the current position doesn't change.
int Query::recordCount()
{
    checkOpen();
    while (fetch()) { }
    return int(m_rows.size());
}

int Query::fieldCount() const
{
    return int(m_fields.size());
}

QStringList Query::fieldNames() const
{
    QStringList names;
    for (const FieldDef &f : m_fields)
        names.append(f.name);
    return names;
}

Field Query::field(int index)
{
    checkOpen();
    if (index < 0 || index >= m_fields.size())
        throw EDBEngineError(ErrNoSuchField, QStringLiteral("Query has no field number %1").arg(index));
    return Field(this, index);
}

// Doesn't require an open query and returns an invalid Field when nothing matches. Of columns with
// the same name, the first wins.
Field Query::findField(const QString &name)
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return Field(this, i);
    }
    return Field();
}

Field Query::fieldByName(const QString &name)
{
    checkOpen();
    Field f = findField(name);
    if (!f.isValid())
        throw EDBEngineError(ErrNoSuchField, QStringLiteral("Field '%1' not found in the query").arg(name));
    return f;
}

QString Query::noCase(const Database &db, const QString &expression)
{
    return db.connection().noCaseOf(expression);
}

QString Query::quoteIdentifier(const QString &name)
{
    // Built in one allocation: tables are opened and their statements
    // written for every poll stored.
    const qsizetype quotes = name.count(QLatin1Char('"'));
    // The characters start out uninitialized, so the loop must fill exactly this size: a"b has 3
    // characters and 1 quote, giving 6 for "a""b".
    QString quoted(name.size() + quotes + 2, Qt::Uninitialized);
    QChar *out = quoted.data();
    *out++ = QLatin1Char('"');
    for (const QChar c : name) {
        *out++ = c;
        if (c == QLatin1Char('"'))
            *out++ = c;
    }
    *out = QLatin1Char('"');
    return quoted;
}

const FieldDef &Query::fieldDef(int index) const
{
    return m_fields.at(index);
}

// Null without a current row. After next() has run past the end, the last row's value is still
// returned.
QVariant Query::storedValue(int index) const
{
    if (m_pos < 0 || m_pos >= qsizetype(m_rows.size()))
        return QVariant();
    return m_rows[size_t(m_pos)].at(index);
}

void Query::setStoredValue(int index, const QVariant &)
{
    throw EDBEngineError(ErrNotEditing,
        QStringLiteral("Field '%1' of a query result cannot be modified").arg(m_fields.value(index).name));
}

FieldHooks &Query::fieldHooks(int index)
{
    return m_hooks.at(size_t(index));
}

QString Query::sourceName() const
{
    return QStringLiteral("query");
}

} // namespace kwa::db
