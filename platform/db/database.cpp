#include "platform/db/database_internal.h"
#include "platform/db/busy_wait.h"
#include "platform/db/memory_copy.h"
#include "platform/db/row_locks.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

namespace kwa::db {

const QString Database::FileName = QStringLiteral("tables.kwadb");

namespace {

// The open databases of this process by their folders' canonical paths: what
// every path to one folder shares.
std::map<QString, std::weak_ptr<void>> &registry()
{
    static std::map<QString, std::weak_ptr<void>> databases;
    return databases;
}

// The Database of each path a folder was opened by, made absolute.
std::map<QString, std::weak_ptr<Database>> &givenFolders()
{
    static std::map<QString, std::weak_ptr<Database>> folders;
    return folders;
}

} // namespace

Database::Database()
    : d(std::make_shared<Private>())
{ }

Database::Database(std::shared_ptr<Private> shared, const QString &given)
    : d(std::move(shared))
    , m_given(given)
{ }

Database::~Database()
{
    // The last path to the folder closes what they shared.
    if (d.use_count() == 1)
        d->close();
}

std::shared_ptr<Database> Database::open(const QString &folder)
{
    if (folder.isEmpty())
        throw EDBEngineError(ErrIo, QStringLiteral("No database folder given"));
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    auto &databases = registry();
    auto &given = givenFolders();

    // A path given as before that still leads to the folder of the database
    // opened by it (a link that now leads elsewhere, or a folder made again,
    // is another one) is that database: one look instead of making the
    // folder and resolving each component of its path.
    if (const auto known = given.find(absolute); known != given.end()) {
        if (std::shared_ptr<Database> db = known->second.lock(); db && db->d->heldFolder.isAt(absolute))
            return db;
    }

    // A data folder that is not there is never made by opening it: the
    // user's folder put back would land inside it (only the set-up makes a
    // data folder; whoever fills a folder of its own in one makes it first).
    // A server's tables are not in the folder: the folder of one opened for
    // the first time is made as a place to stand on; one this program has
    // had open is not (it was removed or renamed away while the program
    // runs). Folder names are matched without case while they exist, so a
    // folder named in another case is that one.
    if (!QFileInfo(absolute).isDir()) {
        const bool openedBefore = std::any_of(given.begin(), given.end(),
            [&](const auto &known) { return known.first.compare(absolute, Qt::CaseInsensitive) == 0; });
        if (openedBefore || !serverOf(canonicalFolder(absolute))) {
            // The folder the user is to put back is the outermost one
            // missing: the data folder itself when a folder in it is opened.
            QString missing = absolute;
            for (QFileInfo above(QFileInfo(missing).absolutePath());
                 !above.isRoot() && !above.exists() && above.absoluteFilePath() != missing;
                 above.setFile(above.absolutePath()))
                missing = above.absoluteFilePath();
            throw EDBEngineError(ErrIo,
                QStringLiteral(
                    "The data folder %1 is not there: nothing was written. Put the data folder back to go on.")
                    .arg(QDir::toNativeSeparators(missing)));
        }
        if (!QDir().mkpath(absolute))
            throw EDBEngineError(ErrIo, QStringLiteral("The database folder %1 cannot be created").arg(absolute));
    }
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    HeldFolder held(canonical);
    if (!held.isHeld())
        throw EDBEngineError(ErrIo, QStringLiteral("The database folder %1 cannot be created").arg(absolute));

    for (auto it = databases.begin(); it != databases.end();)
        it = it->second.expired() ? databases.erase(it) : std::next(it);
    for (auto it = given.begin(); it != given.end();)
        it = it->second.expired() ? given.erase(it) : std::next(it);
    // Another path to the same folder: its connection and transaction are
    // shared, the path is this one's own.
    const auto sharing = [&](std::shared_ptr<Private> shared) {
        if (const auto known = given.find(absolute); known != given.end()) {
            if (std::shared_ptr<Database> db = known->second.lock(); db && db->d == shared)
                return db;
        }
        std::shared_ptr<Database> db(new Database(std::move(shared), absolute));
        given[absolute] = db;
        return db;
    };
    if (auto it = databases.find(canonical); it != databases.end()) {
        if (std::shared_ptr<Private> shared = std::static_pointer_cast<Private>(it->second.lock())) {
            if (shared->heldFolder.isAt(canonical))
                return sharing(std::move(shared));
            // The folder was replaced under the database open on its path
            // (removed and made again, or renamed away and another put in
            // its place). A server's tables are not in the folder: that
            // database goes on with the folder there now. A database file
            // stays in the folder it is in, where nothing more is written
            // (confirmFolder); the folder there now is opened afresh.
            if (shared->filePath.isEmpty()) {
                shared->heldFolder = std::move(held);
                return sharing(std::move(shared));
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
    db->m_given = absolute;
    databases[canonical] = db->d;
    given[absolute] = db;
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
    // One look at the path given: a read follows it when it leads elsewhere.
    return !d->heldFolder.isAt(m_given);
}

std::shared_ptr<Database> Database::now()
{
    if (!isDisplaced() || !QFileInfo(m_given).isDir())
        return shared_from_this();
    return open(m_given);
}

void Database::confirmFolder() const
{
    // A write also looks at the folder the path led to when that was another
    // path: the row and table locks are in the folder by that path.
    if (!isDisplaced() && (m_given == d->folder || d->filePath.isEmpty() || d->inMemory
                              || d->heldFolder.isAt(d->folder)))
        return;
    const bool there = QFileInfo(m_given).isDir();
    throw EDBEngineError(ErrIo,
        QStringLiteral("The data folder %1 was removed or replaced while the program was running: nothing was "
                       "written. %2")
            .arg(QDir::toNativeSeparators(m_given),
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

namespace {

// The depth of EngineWaitOff scopes.
int g_engineWaitOff = 0;

// The engine's own wait for a busy database (its pauses, growing, up to the
// connection's `ms` in all), skipped while an EngineWaitOff lives.
int waitWhileBusy(void *ms, int count)
{
    if (g_engineWaitOff > 0)
        return 0;
    static constexpr int pauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    static constexpr int before[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
    constexpr int steps = int(std::size(pauses));
    const int limit = int(reinterpret_cast<intptr_t>(ms));
    int pause = pauses[std::min(count, steps - 1)];
    const int waited = count < steps ? before[count] : before[steps - 1] + pause * (count - steps + 1);
    pause = std::min(pause, limit - waited);
    if (pause <= 0)
        return 0;
    sqlite3_sleep(pause);
    return 1;
}

} // namespace

void installBusyWait(sqlite3 *handle, int ms)
{
    if (ms <= 0)
        sqlite3_busy_handler(handle, nullptr, nullptr);
    else
        sqlite3_busy_handler(handle, &waitWhileBusy, reinterpret_cast<void *>(intptr_t(ms)));
}

void setBusyWait(Database &db, int ms)
{
    if (sqlite3 *handle = db.handle())
        installBusyWait(handle, ms < 0 ? 5000 : ms);
}

EngineWaitOff::EngineWaitOff()
{
    ++g_engineWaitOff;
}

EngineWaitOff::~EngineWaitOff()
{
    --g_engineWaitOff;
}

} // namespace kwa::db
