#include "registers/report_backup.h"

#include "platform/db/database.h"
#include "platform/db/held_folder.h"
#include "platform/db/query.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <memory>

using kwa::db::Database;
using kwa::db::EDBEngineError;
using kwa::db::SqlStatement;

namespace {

// The folder of a data folder's day's backup, in it. On a server it takes a
// connection of its own beside the data folder's, which a pooler's pool
// must hold too.
const QString BackupFolder = QStringLiteral("Backup");
[[maybe_unused]] const bool BackupFolderNoted = (Database::noteSubfolderUsed(BackupFolder), true);

std::function<QDate()> &DaySource()
{
    static std::function<QDate()> source;
    return source;
}

QDate Today()
{
    return DaySource() ? DaySource()() : QDate::currentDate();
}

// The day each table of each backup folder is known to have been copied by
// this program, so that later openings that day need not open the backup
// database to read it. Each day is kept with the backup folder it was seen
// in, held: a folder replaced at the same path since (removed and made
// again, renamed away) has no copies of its own yet.
struct KnownCopy
{
    qint64 day = 0;
    QString path;
    std::shared_ptr<kwa::db::HeldFolder> folder;
};

QHash<QString, KnownCopy> &CopiedDays()
{
    static QHash<QString, KnownCopy> days;
    return days;
}

// The day a table's copy (by its key, CopiedKey) is known to be of in the
// backup folder at its path now; 0 when none is known there.
qint64 CopiedDay(const QString &key)
{
    const auto it = CopiedDays().constFind(key);
    return it != CopiedDays().cend() && it->folder->isAt(it->path) ? it->day : 0;
}

// Keeps the day of a table's copy in the backup folder at `path`; the
// tables of one folder share its hold.
void NoteCopiedDay(const QString &key, const QString &path, qint64 day)
{
    thread_local std::shared_ptr<kwa::db::HeldFolder> last;
    if (!last || !last->isAt(path)) {
        last.reset();
        for (const KnownCopy &known : std::as_const(CopiedDays())) {
            if (known.folder->isAt(path)) {
                last = known.folder;
                break;
            }
        }
        if (!last)
            last = std::make_shared<kwa::db::HeldFolder>(path);
    }
    CopiedDays().insert(key, {day, path, last});
}

// The key of a table of a data folder in CopiedDays: its backup folder's
// path and its stored name in lower case. The last key made on this thread
// is kept with what it was made of.
QString CopiedKey(const QString &folder, const QString &storedName)
{
    thread_local QString lastFolder;
    thread_local QString lastName;
    thread_local QString lastKey;
    if (!lastKey.isEmpty() && folder == lastFolder && storedName == lastName)
        return lastKey;
    QString key = QDir(folder).filePath(BackupFolder) + QLatin1Char('/') + storedName.toLower();
    lastFolder = folder;
    lastName = storedName;
    lastKey = key;
    return key;
}

} // namespace

void SetReportBackupDay(std::function<QDate()> today)
{
    DaySource() = std::move(today);
}

bool ReportTableBackedUpToday(const QString &storedName, const QString &folder)
{
    return CopiedDay(CopiedKey(folder, storedName)) == Today().toJulianDay();
}

bool BackUpReportTable(Database &data, const QString &tableName, const QString &folder)
{
    const QString backupFolder = QDir(folder).filePath(BackupFolder);
    const QString name = data.storedName(tableName);
    const qint64 today = Today().toJulianDay();
    const QString known = CopiedKey(folder, name);
    if (CopiedDay(known) == today)
        return false;
    // The backup folder is made in the data folder; a data folder that is
    // not there is not made (Database::open says so).
    if (QFileInfo(folder).isDir() && !QFileInfo(backupFolder).isDir() && !QDir(folder).mkdir(BackupFolder)
        && !QFileInfo(backupFolder).isDir())
        throw EDBEngineError(kwa::db::ErrIo, QStringLiteral("The folder %1 cannot be made").arg(backupFolder));
    const std::shared_ptr<Database> backup = Database::open(backupFolder);

    // Several PCs of a shared database open the same tables first in the
    // day: one copies, the others wait for it and then find the copy made.
    kwa::db::Transaction transaction(*backup);
    backup->serializeOn(QStringLiteral("_kwa_backup_days"));
    backup->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS _kwa_backup_days("
                                   "tbl TEXT PRIMARY KEY COLLATE NOCASE, day INTEGER NOT NULL)"));
    {
        SqlStatement last(*backup, QStringLiteral("SELECT day FROM _kwa_backup_days WHERE tbl = ?1"), false);
        last.bind(1, name);
        if (last.step() && last.columnInt64(0) == today && backup->tableExists(name)) {
            last.reset();
            transaction.commit();
            NoteCopiedDay(known, backupFolder, today);
            return false;
        }
    }

    data.copyTable(name, *backup);
    SqlStatement mark(*backup,
        QStringLiteral("INSERT INTO _kwa_backup_days(tbl, day) VALUES(?1, ?2) "
                       "ON CONFLICT(tbl) DO UPDATE SET day = excluded.day"),
        false);
    mark.bind(1, name);
    mark.bind(2, today);
    mark.step();
    transaction.commit();
    NoteCopiedDay(known, backupFolder, today);
    return true;
}
