#include "platform/db/database_internal.h"
#include "platform/db/memory_copy.h"
#include "platform/db/row_locks.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <utility>

namespace kwa::db {

const QString Database::FileName = QStringLiteral("tables.kwadb");

namespace {

// The open databases of this process by their folders' canonical paths.
std::map<QString, std::weak_ptr<Database>> &registry()
{
    static std::map<QString, std::weak_ptr<Database>> databases;
    return databases;
}

// The canonical path each folder was last given as resolved to.
std::map<QString, QString> &givenFolders()
{
    static std::map<QString, QString> folders;
    return folders;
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
    auto &databases = registry();
    auto &given = givenFolders();

    // A folder given as before that is still the folder of the database
    // open on it (a link that now leads elsewhere, or a folder made again, is
    // another one) is that database: two looks instead of making the folder
    // and resolving each component of its path.
    if (const auto known = given.find(absolute); known != given.end()) {
        if (const auto it = databases.find(known->second); it != databases.end()) {
            if (std::shared_ptr<Database> db = it->second.lock(); db && db->d->heldFolder.isAt(absolute))
                return db;
        }
    }

    // A folder this program has had open and that is gone now (removed or
    // renamed away while the program runs) is not made again empty: the
    // user's folder put back would land inside it.
    if (given.count(absolute) && !QFileInfo(absolute).isDir())
        throw EDBEngineError(ErrIo,
            QStringLiteral("The data folder %1 is not there: nothing was written. Put the data folder back to go on.")
                .arg(QDir::toNativeSeparators(absolute)));
    if (!QDir().mkpath(absolute))
        throw EDBEngineError(ErrIo, QStringLiteral("The database folder %1 cannot be created").arg(absolute));
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    HeldFolder held(canonical);
    if (!held.isHeld())
        throw EDBEngineError(ErrIo, QStringLiteral("The database folder %1 cannot be created").arg(absolute));

    for (auto it = databases.begin(); it != databases.end();)
        it = it->second.expired() ? databases.erase(it) : std::next(it);
    for (auto it = given.begin(); it != given.end();)
        it = databases.count(it->second) == 0 ? given.erase(it) : std::next(it);
    given[absolute] = canonical;
    if (auto it = databases.find(canonical); it != databases.end()) {
        if (std::shared_ptr<Database> db = it->second.lock()) {
            if (db->d->heldFolder.isAt(canonical))
                return db;
            // The folder was replaced under the database open on its path
            // (removed and made again, or renamed away and another put in
            // its place). A server's tables are not in the folder: that
            // database goes on with the folder there now. A database file
            // stays in the folder it is in, where nothing more is written
            // (confirmFolder); the folder there now is opened afresh.
            if (db->d->filePath.isEmpty()) {
                db->d->heldFolder = std::move(held);
                return db;
            }
        }
    }

    std::shared_ptr<Database> db(new Database());
    db->d->folder = canonical;
    if (const auto server = serverOf(canonical)) {
        db->d->connection = backend::openPostgres(server->first, server->second);
    } else {
        db->d->filePath = canonical + QLatin1Char('/') + FileName;
        db->d->connection = backend::openSqlite(db->d->filePath);
    }
    db->d->heldFolder = std::move(held);
    db->d->given = absolute;
    databases[canonical] = db;
    return db;
}

namespace {

// The database the next openInMemory copies instead of starting empty (set
// by copyInMemory for the length of its call): the copy brings its own
// catalogue, which a new database would otherwise make first.
const Database *copySource = nullptr;

} // namespace

std::shared_ptr<Database> Database::openInMemory()
{
    std::shared_ptr<Database> db(new Database());
    db->d->filePath = QStringLiteral(":memory:");
    db->d->inMemory = true;
    if (const Database *source = std::exchange(copySource, nullptr)) {
        db->d->connection = backend::copySqliteInMemory(source->connection());
        // The copy's catalogue is the source's: so are the definitions read
        // from it.
        source->d->refreshCache();
        db->d->cache = source->d->cache;
        db->d->dataVersion = db->d->connection->dataVersion();
    } else
        db->d->connection = backend::openSqlite(db->d->filePath);
    return db;
}

std::shared_ptr<Database> copyInMemory(const Database &source)
{
    struct Source
    {
        const Database *outer;
        ~Source() { copySource = outer; }
    } restore {std::exchange(copySource, &source)};
    return Database::openInMemory();
}

QString Database::engineName() const
{
    return d->connection->engineName();
}

QString Database::folder() const
{
    return d->folder;
}

bool Database::isOnFolder(const QString &folder) const
{
    // The folder held since the database was opened on it: a folder has one
    // canonical path (no hard links), so a path leads to it exactly when it
    // gives the held folder's device and inode, and while it is held no
    // other folder can have them.
    if (d->folder.isEmpty() || folder.isEmpty())
        return false;
    return d->heldFolder.isAt(folder);
}

bool Database::isDisplaced() const
{
    if (d->filePath.isEmpty() || d->inMemory)
        return false;
    // The path given, and the folder it led to then when that was another
    // path (the row and table locks are in the folder by that path).
    return !d->heldFolder.isAt(d->given) || (d->given != d->folder && !d->heldFolder.isAt(d->folder));
}

std::shared_ptr<Database> Database::now()
{
    if (!isDisplaced() || !QFileInfo(d->given).isDir())
        return shared_from_this();
    return open(d->given);
}

void Database::confirmFolder() const
{
    if (!isDisplaced())
        return;
    const bool there = QFileInfo(d->given).isDir();
    throw EDBEngineError(ErrIo,
        QStringLiteral("The data folder %1 was removed or replaced while the program was running: nothing was "
                       "written. %2")
            .arg(QDir::toNativeSeparators(d->given),
                there ? QStringLiteral("The tables go on in the folder there now: make the change again.")
                      : QStringLiteral("Put the data folder back to go on.")));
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
    const SqlWriteHolds holds = holdForSql(sql.toUtf8());
    d->connection->exec(sql, QStringLiteral("SQL"));
}

} // namespace kwa::db
