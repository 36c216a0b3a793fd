#include "platform/db/database_internal.h"
#include "platform/db/memory_copy.h"
#include "platform/db/row_locks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <utility>

#include <sys/stat.h>

namespace kwa::db {

const QString Database::FileName = QStringLiteral("tables.kwadb");

namespace {

// The open databases of this process by their folders' canonical paths,
// with the identity of each folder (device and inode) when it was opened.
struct OpenDatabase
{
    std::weak_ptr<Database> database;
    dev_t device = 0;
    ino_t inode = 0;
};

std::map<QString, OpenDatabase> &registry()
{
    static std::map<QString, OpenDatabase> databases;
    return databases;
}

// The canonical path each folder was last given as resolved to.
std::map<QString, QString> &givenFolders()
{
    static std::map<QString, QString> folders;
    return folders;
}

// The folder's identity; false when it is not a folder (or not there).
bool folderIdentity(const QString &path, dev_t *device, ino_t *inode)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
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

    // A folder given as before that is still the same folder (a link that
    // now leads elsewhere, or a folder made again, is another one) is the
    // database open on it: one look instead of making the folder and
    // resolving each component of its path.
    dev_t device = 0;
    ino_t inode = 0;
    if (const auto known = given.find(absolute); known != given.end() && folderIdentity(absolute, &device, &inode)) {
        if (const auto it = databases.find(known->second);
            it != databases.end() && it->second.device == device && it->second.inode == inode) {
            if (std::shared_ptr<Database> db = it->second.database.lock())
                return db;
        }
    }

    if (!QDir().mkpath(absolute))
        throw EDBEngineError(ErrIo, QStringLiteral("The database folder %1 cannot be created").arg(absolute));
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    if (!folderIdentity(canonical, &device, &inode))
        throw EDBEngineError(ErrIo, QStringLiteral("The database folder %1 cannot be created").arg(absolute));

    for (auto it = databases.begin(); it != databases.end();)
        it = it->second.database.expired() ? databases.erase(it) : std::next(it);
    for (auto it = given.begin(); it != given.end();)
        it = databases.count(it->second) == 0 ? given.erase(it) : std::next(it);
    given[absolute] = canonical;
    if (auto it = databases.find(canonical); it != databases.end()) {
        if (std::shared_ptr<Database> db = it->second.database.lock()) {
            it->second.device = device;
            it->second.inode = inode;
            return db;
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
    databases[canonical] = OpenDatabase {db, device, inode};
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
    // One look at each folder: a folder has one canonical path (no hard
    // links), so two paths lead to one folder exactly when they give one
    // device and inode, as resolving the links of `folder` would show.
    if (d->folder.isEmpty() || folder.isEmpty())
        return false;
    dev_t device = 0;
    ino_t inode = 0;
    // The folder given by this database's own path: one look tells that it
    // is there.
    if (folder == d->folder)
        return folderIdentity(folder, &device, &inode);
    dev_t ownDevice = 0;
    ino_t ownInode = 0;
    return folderIdentity(folder, &device, &inode) && folderIdentity(d->folder, &ownDevice, &ownInode)
        && device == ownDevice && inode == ownInode;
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
