#include "platform/db/query.h"

#include <sqlite3.h>

namespace kwa::db {

// ---------------------------------------------------------------------------
// SqlStatement

SqlStatement::SqlStatement(Database &db, const QString &sql, bool persistent)
    : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db.handle(), text.constData(), int(text.size()),
        persistent ? SQLITE_PREPARE_PERSISTENT : 0, &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        m_stmt = nullptr;
        db.raiseError(rc, QStringLiteral("SQL \"%1\"").arg(sql));
    }
}

SqlStatement::SqlStatement(Database &db, const QByteArray &utf8, int offset, int *tailOffset)
    : m_db(db)
{
    const char *start = utf8.constData() + offset;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(db.handle(), start, int(utf8.size() - offset), 0, &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        m_stmt = nullptr;
        db.raiseError(rc, QStringLiteral("SQL \"%1\"").arg(QString::fromUtf8(start)));
    }
    *tailOffset = tail ? int(tail - utf8.constData()) : int(utf8.size());
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_stmt);
}

int SqlStatement::parameterCount() const
{
    return sqlite3_bind_parameter_count(m_stmt);
}

QString SqlStatement::parameterName(int index) const
{
    const char *name = sqlite3_bind_parameter_name(m_stmt, index);
    return name ? QString::fromUtf8(name) : QString();
}

void SqlStatement::bind(int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (!value.isValid()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        // The stored forms (qint64, double) are read in place.
        switch (value.typeId()) {
        case QMetaType::LongLong:
            rc = sqlite3_bind_int64(m_stmt, index, *static_cast<const qint64 *>(value.constData()));
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(m_stmt, index, *static_cast<const double *>(value.constData()));
            break;
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_stmt, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::ULong:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(m_stmt, index, qint64(value.toULongLong()));
            break;
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob64(
                m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDate:
            rc = sqlite3_bind_double(m_stmt, index, double(QDate(1899, 12, 30).daysTo(value.toDate())));
            break;
        case QMetaType::QTime:
            rc = sqlite3_bind_int64(m_stmt, index, value.toTime().msecsSinceStartOfDay());
            break;
        case QMetaType::QDateTime:
            rc = sqlite3_bind_double(m_stmt, index, values::toDays(value.toDateTime()));
            break;
        case QMetaType::QString: {
            const QString *text = static_cast<const QString *>(value.constData());
            if (text->isNull()) {
                rc = sqlite3_bind_null(m_stmt, index);
                break;
            }
            const QByteArray utf8 = text->toUtf8();
            rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            if (value.isNull()) {
                rc = sqlite3_bind_null(m_stmt, index);
                break;
            }
            const QString text = value.toString();
            rc = sqlite3_bind_text16(
                m_stmt, index, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        m_db.raiseError(rc, QStringLiteral("Binding parameter %1").arg(index));
}

bool SqlStatement::step(const QString &context)
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        sqlite3_reset(m_stmt);
        return false;
    }
    const int code = sqlite3_extended_errcode(m_db.handle());
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_db.handle()));
    sqlite3_reset(m_stmt);
    // The reset leaves the step's error as the connection's error, so the
    // database reads the same code and text.
    if ((sqlite3_extended_errcode(m_db.handle()) & 0xff) != (code & 0xff))
        throw EDBEngineError(
            ErrGeneral, context.isEmpty() ? message : context + QLatin1String(": ") + message);
    m_db.raiseError(code, context);
}

void SqlStatement::reset()
{
    sqlite3_reset(m_stmt);
}

int SqlStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqlStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

QVariant SqlStatement::column(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_TEXT: {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column)));
    }
    case SQLITE_BLOB: {
        const void *data = sqlite3_column_blob(m_stmt, column);
        return QVariant(QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(m_stmt, column)));
    }
    default:
        return QVariant();
    }
}

qint64 SqlStatement::columnInt64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

// ---------------------------------------------------------------------------
// Query

namespace {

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
    if (!m_db)
        throw EDBEngineError(ErrNotOpen, QStringLiteral("Query without a database"));
}

Query::~Query() = default;

void Query::setSql(const QString &sql)
{
    close();
    m_sql = sql;
    clearBindings();
}

void Query::bindValue(const QString &name, const QVariant &value)
{
    m_named.insert(parameterKey(name), value);
}

void Query::bindValue(int position, const QVariant &value)
{
    if (position < 0)
        throw EDBEngineError(ErrSql, QStringLiteral("Invalid parameter position %1").arg(position));
    while (m_positional.size() <= position)
        m_positional.append(QVariant());
    m_positional[position] = value;
}

void Query::addBindValue(const QVariant &value)
{
    m_positional.append(value);
}

void Query::clearBindings()
{
    m_named.clear();
    m_positional.clear();
}

void Query::bindAll(SqlStatement &statement, int &positional)
{
    const int count = statement.parameterCount();
    for (int i = 1; i <= count; ++i) {
        const QString name = statement.parameterName(i);
        if (name.isEmpty() || name.startsWith(QLatin1Char('?'))) {
            // "?" or "?NNN": numbered among the positional values.
            int position = positional;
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
    while (offset < utf8.size()) {
        int tail = 0;
        SqlStatement statement(*m_db, utf8, offset, &tail);
        offset = tail;
        if (statement.isEmpty())
            continue; // white space or a comment
        bindAll(statement, positional);
        while (statement.step(QStringLiteral("SQL \"%1\"").arg(m_sql))) { }
        changes = sqlite3_changes(m_db->handle());
    }
    return changes;
}

void Query::open()
{
    close();
    m_stmt = std::make_unique<SqlStatement>(*m_db, m_sql, false);
    int positional = 0;
    try {
        bindAll(*m_stmt, positional);
    } catch (...) {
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
    describeColumns();
    m_hooks.assign(m_fields.size(), FieldHooks());
    m_pos = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
}

void Query::describeColumns()
{
    m_fields.clear();
    sqlite3_stmt *stmt = m_stmt->handle();
    const int count = m_stmt->columnCount();
    QHash<QString, TableDef> defs;
    for (int i = 0; i < count; ++i) {
        FieldDef field;
        field.name = m_stmt->columnName(i);
        field.kind = FieldKind::Memo;
        bool known = false;
        // A column taken from a table keeps the kind that table declares.
        const char *table = sqlite3_column_table_name(stmt, i);
        const char *origin = sqlite3_column_origin_name(stmt, i);
        if (table && origin) {
            const QString tableName = QString::fromUtf8(table);
            if (!defs.contains(tableName)) {
                TableDef def;
                try {
                    if (m_db->tableExists(tableName))
                        def = m_db->tableDef(tableName);
                } catch (const EDBEngineError &) { }
                defs.insert(tableName, def);
            }
            if (const FieldDef *declared = defs[tableName].field(QString::fromUtf8(origin))) {
                field.kind = declared->kind;
                field.size = declared->size;
                known = true;
            }
        }
        if (!known && !m_rows.empty())
            field.kind = kindOfStorage(m_rows.front().at(i));
        if (!known && m_rows.empty()) {
            const char *declared = sqlite3_column_decltype(stmt, i);
            const QString type = declared ? QString::fromUtf8(declared).toUpper() : QString();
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

QString Query::quoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

const FieldDef &Query::fieldDef(int index) const
{
    return m_fields.at(index);
}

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
