#include "platform/db/database.h"

#include "platform/eventloop/event_loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <sqlite3.h>

namespace kwa::db {

const QString Database::FileName = QStringLiteral("tables.kwadb");

namespace {

// Steps the auto-increment counter of a table's field.
const char AutoIncUpdate[]
    = "UPDATE _kwa_autoinc SET last = last + 1 WHERE tbl = ?1 AND field = ?2 RETURNING last";

const char CatalogueSchema[] = "CREATE TABLE IF NOT EXISTS _kwa_tables("
                               "name TEXT PRIMARY KEY COLLATE NOCASE, definition TEXT NOT NULL);"
                               "CREATE TABLE IF NOT EXISTS _kwa_autoinc("
                               "tbl TEXT COLLATE NOCASE, field TEXT COLLATE NOCASE, last INTEGER, "
                               "PRIMARY KEY(tbl, field));";

QString quoted(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// "AllPolls.DB" -> "AllPolls". Only the engine's table extension goes: names
// such as "Default.TEcrItem" carry a point of their own.
QString canonicalTableName(const QString &name)
{
    if (name.size() > 3 && name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
        return name.left(name.size() - 3);
    return name;
}

QString sqlType(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Alpha:
    case FieldKind::Memo:
        return QStringLiteral("TEXT");
    case FieldKind::Number:
    case FieldKind::Money:
    case FieldKind::Date:
    case FieldKind::Timestamp:
        return QStringLiteral("REAL");
    case FieldKind::Short:
    case FieldKind::Long:
    case FieldKind::AutoInc:
    case FieldKind::Logical:
    case FieldKind::Time:
        return QStringLiteral("INTEGER");
    case FieldKind::Blob:
    case FieldKind::Bytes:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

QString columnSql(const FieldDef &field)
{
    QString sql = quoted(field.name) + QLatin1Char(' ') + sqlType(field.kind);
    if (field.required)
        sql += QLatin1String(" NOT NULL");
    return sql;
}

QString typeText(const FieldDef &field)
{
    if (fieldKindHasSize(field.kind))
        return QStringLiteral("%1(%2)").arg(fieldKindName(field.kind)).arg(field.size);
    return fieldKindName(field.kind);
}

QString indexSqlName(const QString &table, const IndexDef &index)
{
    return table + QLatin1Char('$') + (index.isPrimary() ? QStringLiteral("PRIMARY") : index.name);
}

QString indexLabel(const IndexDef &index)
{
    return index.isPrimary() ? QStringLiteral("primary index")
                             : QStringLiteral("index \"%1\"").arg(index.name);
}

bool sameIndex(const IndexDef &a, const IndexDef &b)
{
    if (a.options != b.options || a.name.compare(b.name, Qt::CaseInsensitive) != 0
        || a.fields.size() != b.fields.size())
        return false;
    for (int i = 0; i < a.fields.size(); ++i) {
        if (a.fields[i].compare(b.fields[i], Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// The definition as stored: the canonical table name, column names without a
// second name, index fields spelled as their fields are.
TableDef normalised(const TableDef &def)
{
    TableDef result = def;
    result.name = canonicalTableName(def.name);
    for (FieldDef &field : result.fields)
        field.name = fieldColumnName(field.name);
    for (IndexDef &index : result.indexes) {
        for (QString &name : index.fields) {
            const FieldDef *field = result.field(name);
            name = field ? field->name : fieldColumnName(name);
        }
    }
    return result;
}

[[noreturn]] void invalid(const QString &table, const QString &problem)
{
    throw EDBEngineError(ErrInvalidDefinition, QStringLiteral("Table %1: %2").arg(table, problem));
}

void validate(const TableDef &def)
{
    if (def.name.isEmpty())
        throw EDBEngineError(ErrInvalidDefinition, QStringLiteral("The table has no name"));
    if (def.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)
        || def.name.startsWith(QLatin1String("_kwa_"), Qt::CaseInsensitive))
        invalid(def.name, QStringLiteral("the table name is reserved"));
    if (def.fields.isEmpty())
        invalid(def.name, QStringLiteral("the table has no fields"));

    for (int i = 0; i < def.fields.size(); ++i) {
        const FieldDef &field = def.fields[i];
        if (field.name.isEmpty())
            invalid(def.name, QStringLiteral("field %1 has no name").arg(i + 1));
        for (const char *reserved : {"rowid", "oid", "_rowid_"}) {
            if (field.name.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
                invalid(def.name, QStringLiteral("the field name \"%1\" is reserved").arg(field.name));
        }
        if (def.fieldIndex(field.name) != i)
            invalid(def.name, QStringLiteral("field \"%1\" is defined twice").arg(field.name));
        if (field.kind == FieldKind::Alpha && (field.size < 1 || field.size > 255))
            invalid(def.name,
                QStringLiteral("field \"%1\": Alpha size %2 is not within 1..255")
                    .arg(field.name)
                    .arg(field.size));
        if (field.kind == FieldKind::Bytes && field.size < 1)
            invalid(def.name, QStringLiteral("field \"%1\": Bytes needs a size").arg(field.name));
    }

    int primaries = 0;
    for (int i = 0; i < def.indexes.size(); ++i) {
        const IndexDef &index = def.indexes[i];
        if (index.isPrimary()) {
            if (++primaries > 1)
                invalid(def.name, QStringLiteral("more than one primary index"));
        } else {
            if (index.name.isEmpty())
                invalid(def.name, QStringLiteral("a secondary index has no name"));
            if (index.name.compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) == 0)
                invalid(def.name, QStringLiteral("the index name \"%1\" is reserved").arg(index.name));
        }
        if (!index.name.isEmpty()) {
            for (int j = 0; j < i; ++j) {
                if (def.indexes[j].name.compare(index.name, Qt::CaseInsensitive) == 0)
                    invalid(def.name, QStringLiteral("index \"%1\" is defined twice").arg(index.name));
            }
        }
        if (index.fields.isEmpty())
            invalid(def.name, QStringLiteral("%1 has no fields").arg(indexLabel(index)));
        for (const QString &name : index.fields) {
            if (!def.field(name))
                invalid(def.name,
                    QStringLiteral("%1 names the missing field \"%2\"").arg(indexLabel(index), name));
        }
    }
}

QByteArray encodeDefinition(const TableDef &def)
{
    QJsonArray fields;
    for (const FieldDef &field : def.fields) {
        fields.append(QJsonObject {{"name", field.name}, {"kind", fieldKindName(field.kind)},
            {"size", field.size}, {"required", field.required}});
    }
    QJsonArray indexes;
    for (const IndexDef &index : def.indexes) {
        indexes.append(QJsonObject {{"name", index.name},
            {"fields", QJsonArray::fromStringList(index.fields)}, {"options", index.options}});
    }
    return QJsonDocument(QJsonObject {{"fields", fields}, {"indexes", indexes}})
        .toJson(QJsonDocument::Compact);
}

bool decodeDefinition(const QByteArray &text, TableDef &def)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    if (!root.value("fields").isArray() || !root.value("indexes").isArray())
        return false;
    for (const QJsonValue &value : root.value("fields").toArray()) {
        const QJsonObject object = value.toObject();
        FieldDef field;
        field.name = object.value("name").toString();
        if (field.name.isEmpty() || !fieldKindFromName(object.value("kind").toString(), field.kind))
            return false;
        field.size = object.value("size").toInt();
        field.required = object.value("required").toBool();
        def.fields.append(field);
    }
    for (const QJsonValue &value : root.value("indexes").toArray()) {
        const QJsonObject object = value.toObject();
        IndexDef index;
        index.name = object.value("name").toString();
        for (const QJsonValue &name : object.value("fields").toArray())
            index.fields.append(name.toString());
        index.options = object.value("options").toInt();
        def.indexes.append(index);
    }
    return true;
}

[[noreturn]] void corrupt(const QString &path, const QString &reason)
{
    throw EDBEngineError(
        ErrCorrupt, QStringLiteral("The database file %1 is damaged or foreign: %2").arg(path, reason));
}

quint32 bigEndian(const QByteArray &bytes, int offset, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

// Looks at the header of an existing file without opening it through SQLite,
// so that nothing is written into a file that is not ours.
void checkFileHeader(const QString &path)
{
    QFile file(path);
    if (!file.exists() || file.size() == 0)
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw EDBEngineError(ErrIo, QStringLiteral("The database file %1 cannot be read").arg(path));
    const qint64 size = file.size();
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        corrupt(path, QStringLiteral("not a database file"));
    qint64 pageSize = bigEndian(header, 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        corrupt(path, QStringLiteral("invalid page size"));
    if (size % pageSize != 0)
        corrupt(path, QStringLiteral("the file is truncated"));
    const quint32 pageCount = bigEndian(header, 28, 4);
    const bool countValid = bigEndian(header, 24, 4) == bigEndian(header, 92, 4);
    if (countValid && qint64(pageCount) * pageSize > size)
        corrupt(path, QStringLiteral("the file is truncated"));
}

std::map<QString, std::weak_ptr<Database>> &registry()
{
    static std::map<QString, std::weak_ptr<Database>> databases;
    return databases;
}

// A prepared statement that raises the engine's error on failure and is
// finalized when it goes out of scope.
class Statement
{
public:
    Statement(const Database &db, const QString &sql, const QString &context)
        : m_db(db)
        , m_context(context)
    {
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(db.handle(), text.constData(), int(text.size()), &m_stmt, nullptr);
        if (rc != SQLITE_OK)
            db.raiseError(rc, context);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_stmt; }
    void bind(int i, const QString &value)
    {
        const QByteArray text = value.toUtf8();
        sqlite3_bind_text(m_stmt, i, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 value) { sqlite3_bind_int64(m_stmt, i, value); }
    void bind(int i, const QByteArray &value)
    {
        sqlite3_bind_text(m_stmt, i, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    // True while there is a row; raises on errors.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        m_db.raiseError(rc, m_context);
    }
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column)),
            sqlite3_column_bytes(m_stmt, column));
    }
    QByteArray bytes(int column) const
    {
        return QByteArray(reinterpret_cast<const char *>(sqlite3_column_blob(m_stmt, column)),
            sqlite3_column_bytes(m_stmt, column));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    const Database &m_db;
    QString m_context;
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace

struct Database::Private
{
    QString folder;
    QString filePath;
    // The folder of the row and table locks of a database in memory: its own,
    // made on first use, so that nothing outside this database meets them.
    std::unique_ptr<QTemporaryDir> privateLockFolder;
    sqlite3 *db = nullptr;
    int depth = 0;
    // kwa::eventloop::pumpDepth() where the outermost transaction began.
    int ownerDepth = 0;
    // Definitions read from the catalogue, by lower-case name. Another
    // connection's commit changes PRAGMA data_version and empties the cache.
    QHash<QString, TableDef> cache;
    qint64 dataVersion = -1;
    // Statements run for every posted row, prepared once per connection.
    sqlite3_stmt *dataVersionStmt = nullptr;
    sqlite3_stmt *autoIncStmt = nullptr;

    // A cached statement, prepared on first use and reset before reuse.
    sqlite3_stmt *cached(const Database &owner, sqlite3_stmt *&slot, const char *sql, const QString &context)
    {
        if (!slot) {
            const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
            if (rc != SQLITE_OK) {
                slot = nullptr;
                owner.raiseError(rc, context);
            }
        } else {
            sqlite3_reset(slot);
            sqlite3_clear_bindings(slot);
        }
        return slot;
    }

    void finalizeCached()
    {
        sqlite3_finalize(dataVersionStmt);
        sqlite3_finalize(autoIncStmt);
        dataVersionStmt = nullptr;
        autoIncStmt = nullptr;
    }

    static QString tableContext(const QString &name) { return QStringLiteral("Table %1").arg(name); }

    void exec(const Database &owner, const char *sql, const QString &context)
    {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            owner.raiseError(rc, context);
    }

    void openFile(const Database &owner)
    {
        if (filePath != QLatin1String(":memory:"))
            checkFileHeader(filePath);
        const QByteArray path = QFile::encodeName(filePath);
        int rc = sqlite3_open_v2(
            path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString text
                = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
            close();
            if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB)
                corrupt(filePath, text);
            throw EDBEngineError(
                ErrIo, QStringLiteral("The database file %1 cannot be opened: %2").arg(filePath, text));
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, 5000);

        // Read the schema before anything writes to the file.
        bool hasCatalogue = false;
        bool hasCounters = false;
        QStringList foreign;
        {
            sqlite3_stmt *stmt = nullptr;
            rc = sqlite3_prepare_v2(
                db, "SELECT name FROM sqlite_schema WHERE type = 'table'", -1, &stmt, nullptr);
            while (rc == SQLITE_OK || rc == SQLITE_ROW) {
                rc = sqlite3_step(stmt);
                if (rc != SQLITE_ROW)
                    break;
                const QString name
                    = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
                if (name == QLatin1String("_kwa_tables"))
                    hasCatalogue = true;
                else if (name == QLatin1String("_kwa_autoinc"))
                    hasCounters = true;
                else if (!name.startsWith(QLatin1String("sqlite_"))
                    && !name.startsWith(QLatin1String("_kwa_")))
                    foreign.append(name);
            }
            sqlite3_finalize(stmt);
        }
        if (rc != SQLITE_DONE) {
            const int code = sqlite3_extended_errcode(db);
            const QString text = QString::fromUtf8(sqlite3_errmsg(db));
            close();
            if ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB)
                corrupt(filePath, text);
            if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
                throw EDBEngineError(
                    ErrTableLocked, QStringLiteral("The database file %1 is locked: %2").arg(filePath, text));
            throw EDBEngineError(
                ErrIo, QStringLiteral("The database file %1 cannot be read: %2").arg(filePath, text));
        }
        if (!hasCatalogue && !foreign.isEmpty()) {
            close();
            corrupt(filePath, QStringLiteral("it holds tables of another program"));
        }

        try {
            const QString context = QStringLiteral("Database %1").arg(filePath);
            exec(owner, "PRAGMA journal_mode=WAL", context);
            exec(owner, "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF", context);
            if (!hasCatalogue || !hasCounters) {
                exec(owner, "BEGIN IMMEDIATE", context);
                exec(owner, CatalogueSchema, context);
                exec(owner, "COMMIT", context);
            }
        } catch (...) {
            close();
            throw;
        }
    }

    void close()
    {
        finalizeCached();
        if (db) {
            if (depth > 0 && !sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(db);
            db = nullptr;
        }
        depth = 0;
    }

    // Empties the cache when another connection has committed since.
    void refreshCache(const Database &owner)
    {
        sqlite3_stmt *version
            = cached(owner, dataVersionStmt, "PRAGMA data_version", QStringLiteral("Catalogue"));
        const int rc = sqlite3_step(version);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            owner.raiseError(rc, QStringLiteral("Catalogue"));
        const qint64 current = rc == SQLITE_ROW ? sqlite3_column_int64(version, 0) : 0;
        sqlite3_reset(version);
        if (current != dataVersion) {
            cache.clear();
            dataVersion = current;
        }
    }

    std::optional<TableDef> lookup(const Database &owner, const QString &name)
    {
        const QString canonical = canonicalTableName(name);
        if (canonical.isEmpty())
            return std::nullopt;
        refreshCache(owner);
        const QString key = canonical.toLower();
        if (auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
        Statement select(owner, QStringLiteral("SELECT name, definition FROM _kwa_tables WHERE name = ?1"),
            QStringLiteral("Catalogue"));
        select.bind(1, canonical);
        if (!select.step())
            return std::nullopt;
        TableDef def;
        def.name = select.text(0);
        if (!decodeDefinition(select.bytes(1), def))
            throw EDBEngineError(
                ErrCorrupt, QStringLiteral("Table %1: the stored definition is damaged").arg(def.name));
        cache.insert(key, def);
        return def;
    }

    TableDef require(const Database &owner, const QString &name)
    {
        std::optional<TableDef> def = lookup(owner, name);
        if (!def)
            throw EDBEngineError(
                ErrNoSuchTable, QStringLiteral("Table %1 does not exist").arg(canonicalTableName(name)));
        return *def;
    }

    void forget(const QString &name) { cache.remove(canonicalTableName(name).toLower()); }

    void writeDefinition(const Database &owner, const TableDef &def, bool insert)
    {
        Statement stmt(owner,
            insert ? QStringLiteral("INSERT INTO _kwa_tables(name, definition) VALUES(?1, ?2)")
                   : QStringLiteral("UPDATE _kwa_tables SET definition = ?2 WHERE name = ?1"),
            tableContext(def.name));
        stmt.bind(1, def.name);
        stmt.bind(2, encodeDefinition(def));
        stmt.step();
        forget(def.name);
    }

    void run(const Database &owner, const QString &sql, const QString &context)
    {
        Statement stmt(owner, sql, context);
        stmt.step();
    }

    // Runs a statement whose one parameter (?1) is the table's name.
    void runForTable(const Database &owner, const QString &sql, const QString &table)
    {
        Statement stmt(owner, sql, tableContext(table));
        stmt.bind(1, table);
        stmt.step();
    }

    void createSqlTable(const Database &owner, const TableDef &def)
    {
        QStringList columns;
        for (const FieldDef &field : def.fields)
            columns.append(columnSql(field));
        run(owner,
            QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(def.name), columns.join(QLatin1String(", "))),
            tableContext(def.name));
        for (const IndexDef &index : def.indexes)
            createSqlIndex(owner, def, index);
    }

    void createSqlIndex(const Database &owner, const TableDef &def, const IndexDef &index)
    {
        QStringList columns;
        for (const QString &name : index.fields) {
            QString column = quoted(def.field(name)->name);
            if (index.options & ixCaseInsensitive)
                column += QLatin1String(" COLLATE NOCASE");
            if (index.options & ixDescending)
                column += QLatin1String(" DESC");
            columns.append(column);
        }
        const bool unique = index.options & (ixPrimary | ixUnique);
        run(owner,
            QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                .arg(unique ? QStringLiteral("UNIQUE ") : QString(), quoted(indexSqlName(def.name, index)),
                    quoted(def.name), columns.join(QLatin1String(", "))),
            QStringLiteral("Table %1: %2").arg(def.name, indexLabel(index)));
    }

    bool hasRows(const Database &owner, const QString &table)
    {
        Statement stmt(
            owner, QStringLiteral("SELECT EXISTS(SELECT 1 FROM %1)").arg(quoted(table)), tableContext(table));
        return stmt.step() && stmt.integer(0) != 0;
    }
};

Database::Database()
    : d(std::make_unique<Private>())
{ }

Database::~Database()
{
    d->close();
}

std::shared_ptr<Database> Database::open(const QString &folder)
{
    if (folder.isEmpty())
        throw EDBEngineError(ErrIo, QStringLiteral("No database folder given"));
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    if (!QDir().mkpath(absolute))
        throw EDBEngineError(ErrIo, QStringLiteral("The database folder %1 cannot be created").arg(absolute));
    const QString canonical = QFileInfo(absolute).canonicalFilePath();

    auto &databases = registry();
    for (auto it = databases.begin(); it != databases.end();)
        it = it->second.expired() ? databases.erase(it) : std::next(it);
    if (auto it = databases.find(canonical); it != databases.end()) {
        if (std::shared_ptr<Database> db = it->second.lock())
            return db;
    }

    std::shared_ptr<Database> db(new Database());
    db->d->folder = canonical;
    db->d->filePath = canonical + QLatin1Char('/') + FileName;
    db->d->openFile(*db);
    databases[canonical] = db;
    return db;
}

std::shared_ptr<Database> Database::openInMemory()
{
    std::shared_ptr<Database> db(new Database());
    db->d->filePath = QStringLiteral(":memory:");
    db->d->openFile(*db);
    return db;
}

QString Database::folder() const
{
    return d->folder;
}

QString Database::lockFolder() const
{
    if (!d->folder.isEmpty())
        return d->folder;
    if (!d->privateLockFolder) {
        d->privateLockFolder = std::make_unique<QTemporaryDir>();
        if (!d->privateLockFolder->isValid())
            throw EDBEngineError(ErrIo,
                QStringLiteral("Cannot make a folder for the locks of a database in memory: %1")
                    .arg(d->privateLockFolder->errorString()));
    }
    return d->privateLockFolder->path();
}

QString Database::filePath() const
{
    return d->filePath;
}

sqlite3 *Database::handle() const
{
    return d->db;
}

bool Database::tableExists(const QString &name) const
{
    return d->lookup(*this, name).has_value();
}

QStringList Database::tableNames() const
{
    Statement select(
        *this, QStringLiteral("SELECT name FROM _kwa_tables ORDER BY name"), QStringLiteral("Catalogue"));
    QStringList names;
    while (select.step())
        names.append(select.text(0));
    return names;
}

TableDef Database::tableDef(const QString &name) const
{
    return d->require(*this, name);
}

QString Database::storedName(const QString &name) const
{
    return d->require(*this, name).name;
}

void Database::createTable(const TableDef &definition)
{
    const TableDef def = normalised(definition);
    validate(def);
    if (tableExists(def.name))
        throw EDBEngineError(ErrTableExists, QStringLiteral("Table %1 already exists").arg(def.name));
    Transaction transaction(*this);
    d->createSqlTable(*this, def);
    d->writeDefinition(*this, def, true);
    transaction.commit();
}

void Database::dropTable(const QString &name)
{
    const TableDef def = tableDef(name);
    Transaction transaction(*this);
    d->run(*this, QStringLiteral("DROP TABLE %1").arg(quoted(def.name)), Private::tableContext(def.name));
    d->runForTable(*this, QStringLiteral("DELETE FROM _kwa_tables WHERE name = ?1"), def.name);
    d->runForTable(*this, QStringLiteral("DELETE FROM _kwa_autoinc WHERE tbl = ?1"), def.name);
    d->forget(def.name);
    transaction.commit();
}

void Database::emptyTable(const QString &name)
{
    const TableDef def = tableDef(name);
    Transaction transaction(*this);
    d->run(*this, QStringLiteral("DELETE FROM %1").arg(quoted(def.name)), Private::tableContext(def.name));
    d->runForTable(*this, QStringLiteral("DELETE FROM _kwa_autoinc WHERE tbl = ?1"), def.name);
    transaction.commit();
}

void Database::copyTable(const QString &name, Database &destination, const QString &newName)
{
    const TableDef source = tableDef(name);
    TableDef copy = source;
    copy.name = newName.isEmpty() ? source.name : canonicalTableName(newName);
    const QString context = QStringLiteral("Copy of table %1").arg(source.name);
    if (&destination == this && copy.name.compare(source.name, Qt::CaseInsensitive) == 0)
        throw EDBEngineError(ErrGeneral, context + QLatin1String(": a table cannot be copied onto itself"));

    Transaction transaction(destination);
    if (destination.tableExists(copy.name))
        destination.dropTable(copy.name);
    destination.createTable(copy);

    QStringList columns {QStringLiteral("rowid")};
    QStringList parameters {QStringLiteral("?")};
    for (const FieldDef &field : source.fields) {
        columns.append(quoted(field.name));
        parameters.append(QStringLiteral("?"));
    }
    const QString columnList = columns.join(QLatin1String(", "));
    Statement select(
        *this, QStringLiteral("SELECT %1 FROM %2").arg(columnList, quoted(source.name)), context);
    Statement insert(destination,
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(quoted(copy.name), columnList, parameters.join(QLatin1String(", "))),
        context);
    while (select.step()) {
        for (int i = 0; i < columns.size(); ++i)
            sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(select.get(), i));
        insert.step();
        insert.reset();
    }

    Statement counters(*this, QStringLiteral("SELECT field, last FROM _kwa_autoinc WHERE tbl = ?1"), context);
    counters.bind(1, source.name);
    Statement store(destination,
        QStringLiteral("INSERT INTO _kwa_autoinc(tbl, field, last) VALUES(?1, ?2, ?3)"), context);
    while (counters.step()) {
        store.bind(1, copy.name);
        store.bind(2, counters.text(0));
        store.bind(3, counters.integer(1));
        store.step();
        store.reset();
    }
    transaction.commit();
}

qint64 Database::appendRows(const QString &name, Database &source, const QString &sourceName,
    const QString &mappedField, const std::map<qint64, qint64> &mapping)
{
    const TableDef target = tableDef(name);
    const TableDef from = source.tableDef(sourceName);
    const QString context = QStringLiteral("Table %1").arg(target.name);

    // The target's fields written, in order: each from a column of the
    // source, or, for an auto-increment field, counted here.
    struct Column
    {
        int source = -1; // column of the select; -1 for an auto-increment field
        QString field;
        bool mapped = false;
    };
    std::vector<Column> written;
    QStringList selected;
    QStringList columns;
    for (const FieldDef &field : target.fields) {
        Column column;
        column.field = field.name;
        if (field.kind != FieldKind::AutoInc) {
            const auto found = std::find_if(from.fields.cbegin(), from.fields.cend(),
                [&](const FieldDef &f) { return f.name.compare(field.name, Qt::CaseInsensitive) == 0; });
            if (found == from.fields.cend())
                continue;
            column.source = int(selected.size());
            column.mapped = !mappedField.isEmpty() && field.name.compare(mappedField, Qt::CaseInsensitive) == 0;
            selected.append(quoted(found->name));
        }
        columns.append(quoted(field.name));
        written.push_back(column);
    }
    if (written.empty())
        return 0;
    QStringList parameters;
    for (qsizetype i = 0; i < columns.size(); ++i)
        parameters.append(QStringLiteral("?"));

    Transaction transaction(*this);
    Statement select(source,
        QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
            .arg(selected.isEmpty() ? QStringLiteral("NULL") : selected.join(QLatin1String(", ")), quoted(from.name)),
        context);
    Statement insert(*this,
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(quoted(target.name), columns.join(QLatin1String(", ")), parameters.join(QLatin1String(", "))),
        context);
    qint64 rows = 0;
    while (select.step()) {
        for (size_t i = 0; i < written.size(); ++i) {
            const Column &column = written[i];
            const int parameter = int(i) + 1;
            if (column.source < 0) {
                insert.bind(parameter, nextAutoIncrement(target.name, column.field));
                continue;
            }
            sqlite3_value *value = sqlite3_column_value(select.get(), column.source);
            if (column.mapped && sqlite3_value_type(value) == SQLITE_INTEGER) {
                const auto to = mapping.find(sqlite3_value_int64(value));
                if (to != mapping.end()) {
                    insert.bind(parameter, qint64(to->second));
                    continue;
                }
            }
            sqlite3_bind_value(insert.get(), parameter, value);
        }
        insert.step();
        insert.reset();
        ++rows;
    }
    transaction.commit();
    return rows;
}

void Database::addField(const QString &table, const FieldDef &field)
{
    TableDef def = tableDef(table);
    FieldDef added = field;
    added.name = fieldColumnName(field.name);
    def.fields.append(added);
    validate(def);

    Transaction transaction(*this);
    if (added.required) {
        // SQLite adds a NOT NULL column only with a default; a table without
        // rows is built again instead, a table with rows cannot take it.
        if (d->hasRows(*this, def.name))
            throw EDBEngineError(ErrRequiredField,
                QStringLiteral("Table %1: the required field \"%2\" cannot be added to a table "
                               "that holds rows")
                    .arg(def.name, added.name));
        d->run(*this, QStringLiteral("DROP TABLE %1").arg(quoted(def.name)), Private::tableContext(def.name));
        d->createSqlTable(*this, def);
    } else {
        d->run(*this, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoted(def.name), columnSql(added)),
            Private::tableContext(def.name));
    }
    d->writeDefinition(*this, def, false);
    transaction.commit();
}

void Database::addIndex(const QString &table, const IndexDef &index)
{
    TableDef def = tableDef(table);
    IndexDef added = index;
    for (QString &name : added.fields) {
        const FieldDef *field = def.field(name);
        name = field ? field->name : fieldColumnName(name);
    }
    def.indexes.append(added);
    validate(def);

    Transaction transaction(*this);
    d->createSqlIndex(*this, def, added);
    d->writeDefinition(*this, def, false);
    transaction.commit();
}

void Database::dropIndex(const QString &table, const QString &indexName)
{
    TableDef def = tableDef(table);
    const IndexDef *index = def.index(indexName);
    if (!index)
        throw EDBEngineError(
            ErrNoSuchIndex, QStringLiteral("Table %1: index \"%2\" does not exist").arg(def.name, indexName));
    const QString sqlName = indexSqlName(def.name, *index);
    def.indexes.removeAt(int(index - def.indexes.constData()));

    Transaction transaction(*this);
    d->run(*this, QStringLiteral("DROP INDEX %1").arg(quoted(sqlName)), Private::tableContext(def.name));
    d->writeDefinition(*this, def, false);
    transaction.commit();
}

QString Database::checkTable(const TableDef &description)
{
    const TableDef wanted = normalised(description);
    validate(wanted);

    Transaction transaction(*this);
    if (!tableExists(wanted.name)) {
        createTable(wanted);
        transaction.commit();
        return QString();
    }

    const TableDef stored = tableDef(wanted.name);
    QStringList differences;
    QList<FieldDef> missing;
    for (const FieldDef &field : wanted.fields) {
        const FieldDef *have = stored.field(field.name);
        if (!have)
            missing.append(field);
        else if (have->kind != field.kind || (fieldKindHasSize(field.kind) && have->size != field.size))
            differences.append(QStringLiteral("field \"%1\" is %2, expected %3")
                                   .arg(have->name, typeText(*have), typeText(field)));
    }
    if (!differences.isEmpty())
        return QStringLiteral("Table %1: %2").arg(stored.name, differences.join(QLatin1String("; ")));

    const IndexDef *current = nullptr;
    try {
        for (const FieldDef &field : missing)
            addField(stored.name, field);
        for (const IndexDef &index : wanted.indexes) {
            current = &index;
            const TableDef now = tableDef(stored.name);
            const IndexDef *have = index.isPrimary() ? now.primaryIndex() : now.index(index.name);
            if (have && sameIndex(*have, index))
                continue;
            if (have)
                dropIndex(stored.name, have->isPrimary() ? QString() : have->name);
            addIndex(stored.name, index);
        }
    } catch (const EDBEngineError &error) {
        if (error.code() == ErrKeyViolation && current)
            return QStringLiteral("Table %1: %2 cannot be made unique, the stored rows hold duplicate keys")
                .arg(stored.name, indexLabel(*current));
        if (error.code() == ErrRequiredField)
            return error.message();
        throw;
    }
    transaction.commit();
    return QString();
}

void Database::startTransaction()
{
    if (d->depth == 0) {
        d->exec(*this, "BEGIN IMMEDIATE", QStringLiteral("Start of transaction"));
        d->ownerDepth = kwa::eventloop::pumpDepth();
    } else {
        // A transaction begun by code that runs inside a wait of the one that
        // holds the open transaction belongs to another owner: nesting it would
        // make its commit a savepoint of ours, undone by our rollback.
        if (kwa::eventloop::pumpDepth() != d->ownerDepth)
            throw EDBEngineError(ErrTableLocked,
                QStringLiteral("The database %1 is in use by a transaction that is still open; "
                               "try again later")
                    .arg(folder()));
        d->exec(*this, QStringLiteral("SAVEPOINT kwa_sp%1").arg(d->depth).toUtf8().constData(),
            QStringLiteral("Start of transaction"));
    }
    ++d->depth;
}

void Database::commit()
{
    if (d->depth == 0)
        throw EDBEngineError(ErrGeneral, QStringLiteral("Commit without a transaction"));
    if (sqlite3_get_autocommit(d->db)) {
        // The engine has already rolled the whole transaction back (a full
        // disk, an I/O error): this level ends without its changes.
        --d->depth;
        d->cache.clear();
        throw EDBEngineError(ErrGeneral, QStringLiteral("The transaction was rolled back by the engine"));
    }
    const QByteArray sql = d->depth == 1 ? QByteArray("COMMIT")
                                         : QStringLiteral("RELEASE kwa_sp%1").arg(d->depth - 1).toUtf8();
    const int rc = sqlite3_exec(d->db, sql.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(d->db);
        const QString text = QString::fromUtf8(sqlite3_errmsg(d->db));
        rollback();
        throw EDBEngineError(ErrGeneral, QStringLiteral("Commit failed (%1): %2").arg(code).arg(text));
    }
    --d->depth;
}

void Database::rollback()
{
    if (d->depth == 0)
        return;
    d->cache.clear();
    if (sqlite3_get_autocommit(d->db)) {
        --d->depth;
        return;
    }
    if (d->depth == 1) {
        d->depth = 0;
        d->exec(*this, "ROLLBACK", QStringLiteral("Rollback"));
        return;
    }
    --d->depth;
    const QByteArray savepoint = QStringLiteral("kwa_sp%1").arg(d->depth).toUtf8();
    d->exec(*this, ("ROLLBACK TO " + savepoint + "; RELEASE " + savepoint).constData(),
        QStringLiteral("Rollback"));
}

bool Database::inTransaction() const
{
    return d->depth > 0;
}

void Database::execute(const QString &sql)
{
    d->exec(*this, sql.toUtf8().constData(), QStringLiteral("SQL"));
}

qint64 Database::nextAutoIncrement(const QString &table, const QString &field)
{
    // The common case: a counter kept under exactly these names (the stored
    // ones), stepped without reading the definition. A counter goes with its
    // table (dropTable, emptyTable), so finding one means the field exists.
    {
        if (!d->autoIncStmt)
            d->cached(*this, d->autoIncStmt, AutoIncUpdate, QStringLiteral("Table %1").arg(table));
        sqlite3_stmt *update = d->autoIncStmt;
        sqlite3_reset(update);
        const QByteArray tableName = table.toUtf8();
        const QByteArray fieldName = field.toUtf8();
        sqlite3_bind_text(update, 1, tableName.constData(), int(tableName.size()), SQLITE_STATIC);
        sqlite3_bind_text(update, 2, fieldName.constData(), int(fieldName.size()), SQLITE_STATIC);
        int rc = sqlite3_step(update);
        if (rc == SQLITE_ROW) {
            const qint64 value = sqlite3_column_int64(update, 0);
            while ((rc = sqlite3_step(update)) == SQLITE_ROW) { }
            sqlite3_reset(update);
            sqlite3_clear_bindings(update);
            if (rc != SQLITE_DONE)
                raiseError(rc, QStringLiteral("Table %1: field \"%2\"").arg(table, field));
            return value;
        }
        sqlite3_reset(update);
        sqlite3_clear_bindings(update);
        if (rc != SQLITE_DONE)
            raiseError(rc, QStringLiteral("Table %1: field \"%2\"").arg(table, field));
    }

    const TableDef def = tableDef(table);
    const FieldDef *column = def.field(field);
    if (!column)
        throw EDBEngineError(
            ErrNoSuchField, QStringLiteral("Table %1: field \"%2\" does not exist").arg(def.name, field));
    const QString context = QStringLiteral("Table %1: field \"%2\"").arg(def.name, column->name);

    sqlite3_stmt *update = d->cached(*this, d->autoIncStmt, AutoIncUpdate, context);
    const QByteArray tableName = def.name.toUtf8();
    const QByteArray fieldName = column->name.toUtf8();
    sqlite3_bind_text(update, 1, tableName.constData(), int(tableName.size()), SQLITE_STATIC);
    sqlite3_bind_text(update, 2, fieldName.constData(), int(fieldName.size()), SQLITE_STATIC);
    int rc = sqlite3_step(update);
    if (rc == SQLITE_ROW) {
        const qint64 value = sqlite3_column_int64(update, 0);
        while ((rc = sqlite3_step(update)) == SQLITE_ROW) { }
        sqlite3_reset(update);
        if (rc != SQLITE_DONE)
            raiseError(rc, context);
        return value;
    }
    sqlite3_reset(update);
    if (rc != SQLITE_DONE)
        raiseError(rc, context);
    // No counter yet: start above what the table holds.
    Statement insert(*this,
        QStringLiteral("INSERT INTO _kwa_autoinc(tbl, field, last) "
                       "VALUES(?1, ?2, (SELECT coalesce(max(%1), 0) + 1 FROM %2)) RETURNING last")
            .arg(quoted(column->name), quoted(def.name)),
        context);
    insert.bind(1, def.name);
    insert.bind(2, column->name);
    insert.step();
    const qint64 value = insert.integer(0);
    while (insert.step()) { }
    return value;
}

void Database::raiseError(int sqliteResult, const QString &context) const
{
    int code = sqliteResult;
    QString text;
    if (d->db && (sqlite3_extended_errcode(d->db) & 0xff) == (sqliteResult & 0xff)) {
        code = sqlite3_extended_errcode(d->db);
        text = QString::fromUtf8(sqlite3_errmsg(d->db));
    } else {
        text = QString::fromUtf8(sqlite3_errstr(sqliteResult));
    }
    int error = ErrGeneral;
    switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        error = ErrKeyViolation;
        break;
    case SQLITE_CONSTRAINT_NOTNULL:
        error = ErrRequiredField;
        break;
    default:
        switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            error = ErrCorrupt;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            error = ErrTableLocked;
            break;
        default:
            break;
        }
    }
    throw EDBEngineError(error, context.isEmpty() ? text : context + QLatin1String(": ") + text);
}

Transaction::Transaction(Database &db)
    : m_db(db)
{
    m_db.startTransaction();
}

Transaction::~Transaction()
{
    if (!m_done) {
        try {
            m_db.rollback();
        } catch (...) { }
    }
}

void Transaction::commit()
{
    m_done = true;
    m_db.commit();
}

} // namespace kwa::db
