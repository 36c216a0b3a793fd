#include "platform/db/database_internal.h"
#include "platform/db/row_locks.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace kwa::db {

const QString Database::FileName = QStringLiteral("tables.kwadb");

namespace {

std::map<QString, std::weak_ptr<Database>> &registry()
{
    static std::map<QString, std::weak_ptr<Database>> databases;
    return databases;
}

} // namespace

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
    return d->folder;
}

std::unique_ptr<RowLocks> Database::newLocks() const
{
    if (std::unique_ptr<RowLocks> locks = d->connection->newLocks())
        return locks;
    if (d->folder.isEmpty()) {
        if (!d->memoryLocks)
            d->memoryLocks = std::make_shared<MemoryLocks::Table>();
        return std::make_unique<MemoryLocks>(d->memoryLocks);
    }
    return std::make_unique<LockFile>(d->folder);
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

void Database::execute(const QString &sql)
{
    d->connection->exec(sql, QStringLiteral("SQL"));
}

} // namespace kwa::db
