#include "platform/db/database.h"
#include "platform/db/backend.h"
#include "platform/db/row_locks.h"

#include "platform/dbconfig/engine_config.h"
#include "platform/eventloop/event_loop.h"
#include "platform/paths/paths.h"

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
#include <optional>

namespace kwa::db {

const QString Database::FileName = QStringLiteral("tables.kwadb");

namespace {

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

QString columnSql(const backend::Connection &connection, const FieldDef &field)
{
    QString sql = quoted(field.name) + QLatin1Char(' ') + connection.columnType(sqlType(field.kind));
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

std::map<QString, std::weak_ptr<Database>> &registry()
{
    static std::map<QString, std::weak_ptr<Database>> databases;
    return databases;
}

std::map<QString, ServerLogin> &serverRoots()
{
    static std::map<QString, ServerLogin> roots;
    return roots;
}

QString canonicalFolder(const QString &folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(absolute) : canonical;
}

// The schema of a folder at or below a root: its path below the root.
std::optional<QString> schemaBelow(const QString &root, const QString &folder)
{
    if (root.isEmpty())
        return std::nullopt;
    if (folder == root)
        return QStringLiteral("/");
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!folder.startsWith(prefix))
        return std::nullopt;
    return QLatin1Char('/') + folder.mid(prefix.size());
}

// The server and schema of a data folder: a root mapped in this process, or a
// server alias of the engine configuration whose PATH holds the folder.
std::optional<std::pair<ServerLogin, QString>> serverOf(const QString &folder)
{
    std::optional<std::pair<ServerLogin, QString>> found;
    qsizetype longest = -1;
    for (const auto &[root, login] : serverRoots()) {
        if (const auto schema = schemaBelow(root, folder); schema && root.size() > longest) {
            found = std::make_pair(login, *schema);
            longest = root.size();
        }
    }
    if (found)
        return found;
    try {
        const dbconfig::EngineConfig config = dbconfig::EngineConfig::load();
        for (const QString &name : config.aliases()) {
            const dbconfig::Alias alias = config.alias(name);
            if (alias.type.compare(dbconfig::ServerType, Qt::CaseInsensitive) != 0 || alias.path.trimmed().isEmpty())
                continue;
            const QString root = canonicalFolder(paths::toNative(alias.path.trimmed()));
            if (const auto schema = schemaBelow(root, folder); schema && root.size() > longest) {
                ServerLogin login;
                login.alias = alias.name;
                login.server = alias.param(QStringLiteral("SERVER NAME")).trimmed();
                login.database = alias.param(QStringLiteral("DATABASE NAME")).trimmed();
                login.user = alias.param(QStringLiteral("USER NAME")).trimmed();
                found = std::make_pair(login, *schema);
                longest = root.size();
            }
        }
    } catch (const dbconfig::EDbConfigError &) {
        // No configuration to read: the folders keep their own files.
    }
    return found;
}

// A prepared statement that raises the engine's error on failure, with the
// context of the work it belongs to.
class Statement
{
public:
    Statement(const Database &db, const QString &sql, const QString &context)
        : m_context(context)
        , m_stmt(db.connection().prepare(sql, false, context))
    { }

    backend::Statement &get() const { return *m_stmt; }
    void bind(int i, const QString &value) { m_stmt->bind(i, value); }
    void bind(int i, qint64 value) { m_stmt->bind(i, value); }
    void bind(int i, const QByteArray &value) { m_stmt->bind(i, QString::fromUtf8(value)); }
    // True while there is a row; raises on errors.
    bool step() { return m_stmt->step(m_context); }
    void reset()
    {
        m_stmt->reset();
        m_stmt->clearBindings();
    }
    QString text(int column) const { return m_stmt->column(column).toString(); }
    QByteArray bytes(int column) const { return m_stmt->column(column).toString().toUtf8(); }
    qint64 integer(int column) const { return m_stmt->columnInt64(column); }

private:
    QString m_context;
    std::unique_ptr<backend::Statement> m_stmt;
};

} // namespace

struct Database::Private
{
    QString folder;
    QString filePath;
    // The folder of the row and table locks of a database in memory: its own,
    // made on first use, so that nothing outside this database meets them.
    std::unique_ptr<QTemporaryDir> privateLockFolder;
    std::unique_ptr<backend::Connection> connection;
    int depth = 0;
    // kwa::eventloop::pumpDepth() where the outermost transaction began.
    int ownerDepth = 0;
    // Definitions read from the catalogue, by lower-case name. Another
    // connection's commit changes the data version and empties the cache.
    QHash<QString, TableDef> cache;
    qint64 dataVersion = -1;
    // The counter step run for every posted row, prepared once per connection.
    std::unique_ptr<backend::Statement> autoIncStmt;

    static QString tableContext(const QString &name) { return QStringLiteral("Table %1").arg(name); }

    void close()
    {
        autoIncStmt.reset();
        if (connection && depth > 0) {
            try {
                connection->rollback();
            } catch (...) { }
        }
        connection.reset();
        depth = 0;
    }

    // Empties the cache when another connection has committed since.
    void refreshCache()
    {
        const qint64 current = connection->dataVersion();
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
        refreshCache();
        const QString key = canonical.toLower();
        if (auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
        Statement select(owner, QStringLiteral("SELECT name, definition FROM _kwa_tables WHERE lower(name) = lower(?1)"),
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
            columns.append(columnSql(*connection, field));
        run(owner, connection->createTableSql(quoted(def.name), columns), tableContext(def.name));
        for (const IndexDef &index : def.indexes)
            createSqlIndex(owner, def, index);
    }

    void createSqlIndex(const Database &owner, const TableDef &def, const IndexDef &index)
    {
        QStringList columns;
        for (const QString &name : index.fields) {
            const FieldDef *field = def.field(name);
            const bool text = field->kind == FieldKind::Alpha || field->kind == FieldKind::Memo;
            columns.append(connection->indexColumn(
                quoted(field->name), index.options & ixCaseInsensitive, text, index.options & ixDescending));
        }
        const bool unique = index.options & (ixPrimary | ixUnique);
        run(owner,
            QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                .arg(unique ? QStringLiteral("UNIQUE ") : QString(), quoted(connection->indexName(indexSqlName(def.name, index))),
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
    if (const auto server = serverOf(canonical)) {
        db->d->connection = backend::openPostgres(server->first, server->second);
    } else {
        db->d->filePath = canonical + QLatin1Char('/') + FileName;
        db->d->connection = backend::openSqlite(db->d->filePath);
    }
    databases[canonical] = db;
    return db;
}

std::shared_ptr<Database> Database::openInMemory()
{
    std::shared_ptr<Database> db(new Database());
    db->d->filePath = QStringLiteral(":memory:");
    db->d->connection = backend::openSqlite(db->d->filePath);
    return db;
}

void Database::mapServerRoot(const QString &root, const ServerLogin &login)
{
    serverRoots()[canonicalFolder(root)] = login;
}

void Database::unmapServerRoot(const QString &root)
{
    serverRoots().erase(canonicalFolder(root));
}

QString Database::engineName() const
{
    return d->connection->engineName();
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

std::unique_ptr<RowLocks> Database::newLocks() const
{
    if (std::unique_ptr<RowLocks> locks = d->connection->newLocks())
        return locks;
    return std::make_unique<LockFile>(lockFolder());
}

QString Database::filePath() const
{
    return d->filePath;
}

sqlite3 *Database::handle() const
{
    return backend::sqliteHandle(*d->connection);
}

backend::Connection &Database::connection() const
{
    return *d->connection;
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
            insert.get().bind(i + 1, select.get().column(i));
        insert.step();
        insert.reset();
    }
    destination.connection().rowidsWritten(quoted(copy.name));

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
            const QVariant value = select.get().column(column.source);
            if (column.mapped && value.typeId() == QMetaType::LongLong) {
                const auto to = mapping.find(value.toLongLong());
                if (to != mapping.end()) {
                    insert.bind(parameter, qint64(to->second));
                    continue;
                }
            }
            insert.get().bind(parameter, value);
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
        d->run(*this, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoted(def.name), columnSql(*d->connection, added)),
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
    const QString sqlName = d->connection->indexName(indexSqlName(def.name, *index));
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
        try {
            createTable(wanted);
            transaction.commit();
            return QString();
        } catch (const EDBEngineError &error) {
            // Another PC of a shared database made it meanwhile: compare
            // with what it made.
            if (error.code() != ErrTableExists && error.code() != ErrKeyViolation)
                throw;
            d->cache.clear();
            if (!tableExists(wanted.name))
                throw;
        }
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
        d->connection->begin();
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
        d->connection->savepoint(QStringLiteral("kwa_sp%1").arg(d->depth));
    }
    ++d->depth;
}

void Database::commit()
{
    if (d->depth == 0)
        throw EDBEngineError(ErrGeneral, QStringLiteral("Commit without a transaction"));
    if (d->connection->transactionLost()) {
        // The engine has already rolled the whole transaction back (a full
        // disk, an I/O error, a lost connection): this level ends without its
        // changes.
        --d->depth;
        d->cache.clear();
        if (d->depth == 0)
            d->connection->rollback();
        throw EDBEngineError(ErrGeneral, QStringLiteral("The transaction was rolled back by the engine"));
    }
    try {
        if (d->depth == 1)
            d->connection->commit();
        else
            d->connection->releaseSavepoint(QStringLiteral("kwa_sp%1").arg(d->depth - 1));
    } catch (const EDBEngineError &) {
        rollback();
        throw;
    }
    --d->depth;
}

void Database::rollback()
{
    if (d->depth == 0)
        return;
    d->cache.clear();
    if (d->connection->transactionLost()) {
        if (--d->depth == 0)
            d->connection->rollback();
        return;
    }
    if (d->depth == 1) {
        d->depth = 0;
        d->connection->rollback();
        return;
    }
    --d->depth;
    d->connection->rollbackToSavepoint(QStringLiteral("kwa_sp%1").arg(d->depth));
}

bool Database::inTransaction() const
{
    return d->depth > 0;
}

void Database::execute(const QString &sql)
{
    d->connection->exec(sql, QStringLiteral("SQL"));
}

qint64 Database::nextAutoIncrement(const QString &table, const QString &field)
{
    // The common case: a counter kept under exactly these names (the stored
    // ones), stepped without reading the definition. A counter goes with its
    // table (dropTable, emptyTable), so finding one means the field exists.
    const auto step = [this](const QString &tableName, const QString &fieldName, const QString &context,
                          qint64 &value) {
        if (!d->autoIncStmt)
            d->autoIncStmt = d->connection->prepare(d->connection->counterStepSql(), true, context);
        backend::Statement &update = *d->autoIncStmt;
        update.reset();
        update.bind(1, tableName);
        update.bind(2, fieldName);
        const bool found = update.step(context);
        if (found) {
            value = update.columnInt64(0);
            while (update.step(context)) { }
        }
        update.clearBindings();
        return found;
    };
    qint64 value = 0;
    if (step(table, field, QStringLiteral("Table %1: field \"%2\"").arg(table, field), value))
        return value;

    const TableDef def = tableDef(table);
    const FieldDef *column = def.field(field);
    if (!column)
        throw EDBEngineError(
            ErrNoSuchField, QStringLiteral("Table %1: field \"%2\" does not exist").arg(def.name, field));
    const QString context = QStringLiteral("Table %1: field \"%2\"").arg(def.name, column->name);
    if (step(def.name, column->name, context, value))
        return value;
    // No counter yet: start above what the table holds.
    Statement insert(*this,
        QStringLiteral("INSERT INTO _kwa_autoinc(tbl, field, last) "
                       "VALUES(?1, ?2, (SELECT coalesce(max(%1), 0) + 1 FROM %2)) RETURNING last")
            .arg(quoted(column->name), quoted(def.name)),
        context);
    insert.bind(1, def.name);
    insert.bind(2, column->name);
    try {
        insert.step();
    } catch (const EDBEngineError &error) {
        // Another PC of a shared database made the counter meanwhile.
        if (error.code() == ErrKeyViolation && step(def.name, column->name, context, value))
            return value;
        throw;
    }
    value = insert.integer(0);
    while (insert.step()) { }
    return value;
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
