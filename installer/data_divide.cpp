/*
 * Splits one old data folder into a folder per brand, choosing the brand by a token in each file
 * or table name. Run drives the steps in order: it finds the folder through the engine's alias,
 * backs it up, raises the table levels, copies the items out, empties the source, then trims the
 * poll tables and moves the exports. The steps share lists of what was backed up, checked and
 * placed, and rollBack and removeUnusedBrands work from these, so a copy must be recorded to be
 * undone. Open databases are kept in one cache, keyed by native folder path. The page at the end
 * starts a run and moves on whatever its result.
 */
#include "installer/data_divide.h"

#include "installer/engine_routines.h"
#include "installer/table_level.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/db/row_locks.h"
#include "platform/db/table.h"
#include "platform/ui/message_dialogs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QVBoxLayout>

namespace kwa::installer {

namespace {

using kwa::ui::DialogButton;
using kwa::ui::DialogType;
using kwa::ui::ModalResult;

// Brands, Tokens and ClassTokens are read with the same index, so their order must match. Index 2,
// for example, is the folder brand SAMSUNG, the name token SAM and the class token Sam.
const QStringList Brands = {QStringLiteral("KWA"), QStringLiteral("SHARP"), QStringLiteral("SAMSUNG"),
    QStringLiteral("TEC")};
const QStringList Tokens = {QStringLiteral("KWA"), QStringLiteral("SHARP"), QStringLiteral("SAM"), QStringLiteral("TEC")};
const QStringList ClassTokens = {QStringLiteral("Kwa"), QStringLiteral("Sharp"), QStringLiteral("Sam"),
    QStringLiteral("Tec")};
const QString ExportFolder = QStringLiteral("C:\\Vantill Exports");

// The search is case-sensitive, so the caller must pass the name already in upper case.
bool isQBFile(const QString &upper)
{
    return upper.contains(QStringLiteral("QBACCOUNTS")) || upper.contains(QStringLiteral("QBNAMES"))
        || upper.contains(QStringLiteral("QD4_QB_README"));
}

// With base D:\Data and brand TEC this gives D:\Data\Qd4_TEC_DATA. The brand QB, which is not in
// Brands, goes through here too.
QString brandFolder(const QString &base, const QString &brand)
{
    return base + QStringLiteral("\\Qd4_") + brand + QStringLiteral("_DATA");
}

// A file that cannot be opened gives an empty array, which differs from the 32-byte digest of any
// readable file, so a copy that cannot be read back does not match its readable source.
QByteArray fileHash(const QString &native)
{
    QFile file(native);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// Undoes the .DB ending that scan puts on a table's name: AllPolls.DB becomes AllPolls, the name
// the database knows.
QString tableName(const QString &itemName)
{
    return ChangeFileExt(itemName, QString());
}

// Opens the table afresh for the count; the copy steps compare the counts of source and copy as
// their check on a table.
int rowCount(const std::shared_ptr<kwa::db::Database> &db, const QString &table)
{
    kwa::db::Table t(db, table);
    t.open();
    const int n = t.recordCount();
    t.close();
    return n;
}

// An error that stops the divide.
KWA_DECLARE_EXCEPTION(EDivideStop, Exception)

} // namespace

TDataDivider::TDataDivider() = default;

// The progress window is created without a parent, so no other widget deletes it.
TDataDivider::~TDataDivider()
{
    closeProgress();
}

// Records the text as well as showing it, and returns normally: the caller decides whether the
// divide goes on.
void TDataDivider::tell(const QString &text)
{
    Failures << text;
    kwa::ui::messageDlg(text, DialogType::Warning, DialogButton::Ok);
}

// Builds the window on first use, and again after closeProgress. Events are processed at each call
// so that the window repaints during the long copying, which also means that other pending events
// run in the middle of the divide.
void TDataDivider::progress(const QString &caption, int percent)
{
    if (!m_progress) {
        m_progress = new QWidget(nullptr, Qt::Dialog);
        m_progress->setObjectName(QStringLiteral("fmSaveProgress"));
        auto *layout = new QVBoxLayout(m_progress);
        m_meter = new QProgressBar(m_progress);
        m_meter->setObjectName(QStringLiteral("Meter"));
        m_meter->setRange(0, 100);
        layout->addWidget(m_meter);
    }
    // A caption is recorded only when it changes, so the many calls of one loop leave a single
    // entry.
    if (m_progress->windowTitle() != caption) {
        m_progress->setWindowTitle(caption);
        ProgressCaptions << caption;
    }
    m_meter->setValue(std::clamp(percent, 0, 100));
    m_progress->show();
    QCoreApplication::processEvents();
}

// The meter is a child of the window and is deleted with it; both pointers are cleared so that the
// next progress call builds a new pair.
void TDataDivider::closeProgress()
{
    delete m_progress;
    m_progress = nullptr;
    m_meter = nullptr;
}

// Hands out one shared database per native path, opening it on first request. Asking for a folder
// also creates it, so code that merely wants to look, such as existsIn, tests for the database
// file first.
std::shared_ptr<kwa::db::Database> TDataDivider::database(const QString &folder)
{
    const QString key = NativePath(folder);
    auto it = m_databases.find(key);
    if (it != m_databases.end())
        return it.value();
    // The divide makes the brand folders it fills.
    if (!QDir().mkpath(key))
        throw kwa::db::EDBEngineError(
            kwa::db::ErrIo, QStringLiteral("The database folder %1 cannot be created").arg(key));
    auto db = kwa::db::Database::open(key);
    m_databases.insert(key, db);
    return db;
}

// Lists plain files in name order, then the tables of the folder's database as NAME.DB with the
// table flag set. A folder that does not exist gives an empty list. Besides reading, it tries to
// make read-only files writable, because they must be removed later, and warns about each one
// where that fails.
QList<TDataDivider::Item> TDataDivider::scan(const QString &folder, int &qbCount)
{
    QList<Item> items;
    qbCount = 0;
    const QString native = NativePath(folder);
    const QDir dir(native);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString name = info.fileName();
        // The table layer's own files: its tables are divided one by one.
        if (name.startsWith(kwa::db::Database::FileName) || name == kwa::db::LockFile::FileName)
            continue;
        if (!info.isWritable()) {
            if (!QFile::setPermissions(info.filePath(), info.permissions() | QFileDevice::WriteOwner))
                tell(name + QStringLiteral(" is a read-only file and can not be moved.  The divide may not complete; ")
                    + QStringLiteral("please contact ") + SupportContact + QStringLiteral(".  Click OK to continue."));
        }
        items << Item {name, false};
    }
    if (QFile::exists(native + u'/' + kwa::db::Database::FileName)) {
        for (const QString &table : database(folder)->tableNames())
            items << Item {table + QStringLiteral(".DB"), true};
    }
    // Counted after the tables are added, so QB tables and QB files both enter the total. The
    // count is reset at the start and replaces whatever the caller's variable held.
    for (const Item &item : items)
        qbCount += isQBFile(item.name.toUpper()) ? 1 : 0;
    return items;
}

// The third argument picks the folder: -2 for report backups, -1 for exports, and any other value,
// such as the QB count passed by Run, for the data backup. The file count only decides whether
// there is anything to do; the items come from a new scan. A copy that fails its check throws,
// which stops the divide before anything is removed from this source.
void TDataDivider::Backup(const QString &baseFolder, const QString &sourceFolder, int thresholdOrKind, int fileCount)
{
    QString sub = QStringLiteral("\\Qd4_BACKUP\\Qd4_DATA_BACKUP");
    if (thresholdOrKind == -2)
        sub = QStringLiteral("\\Qd4_BACKUP\\Qd4_REPORT_BACKUP");
    else if (thresholdOrKind == -1)
        sub = QStringLiteral("\\Qd4_BACKUP\\Qd4_EXPORTS_BACKUP");
    // The divide removes what it has placed from the source: the backup is
    // made, not offered, whenever the source holds anything.
    if (fileCount <= 0)
        return;
    const QString backup = baseFolder + sub;
    progress(QStringLiteral("Creating Backup"), 0);
    if (!ForceDirectories(backup))
        throw EDivideStop(QStringLiteral("Cannot create the backup folder ") + backup);
    int qb = 0;
    const QList<Item> items = scan(sourceFolder, qb);
    int done = 0;
    for (const Item &item : items) {
        if (item.table) {
            const auto source = database(sourceFolder);
            source->copyTable(tableName(item.name), *database(backup));
            if (rowCount(source, tableName(item.name)) != rowCount(database(backup), tableName(item.name)))
                throw EDivideStop(QStringLiteral("The backup of ") + item.name + QStringLiteral(" is not complete"));
        } else {
            const QString from = NativePath(sourceFolder) + u'/' + item.name;
            const QString to = NativePath(backup) + u'/' + item.name;
            // QFile::copy does not overwrite, so a copy left from an earlier run has to go first.
            QFile::remove(to);
            if (!QFile::copy(from, to) || fileHash(from) != fileHash(to))
                throw EDivideStop(QStringLiteral("Cannot copy ") + item.name + QStringLiteral(" into ") + backup);
        }
        // Whole-number percentage: the third of eight items gives 300 / 8 = 37.
        progress(QStringLiteral("Creating Backup"), int(++done * 100 / std::max<qsizetype>(1, items.size())));
    }
    // Entered only after the last item has been checked, so an entry means a complete backup.
    // Later lookups must form the key with NativePath as well.
    m_backups.insert(NativePath(sourceFolder), backup);
}

// Raises each table of the folder to level 7. A table that fails does not stop the others: the
// names are collected and told in one message, and the divide continues.
void TDataDivider::VersionUpgrade(const QString &folder)
{
    progress(QStringLiteral("Updating Database Files"), 0);
    if (!QFile::exists(NativePath(folder) + u'/' + kwa::db::Database::FileName))
        return;
    const auto db = database(folder);
    const QStringList tables = db->tableNames();
    QStringList failed;
    int done = 0;
    for (const QString &name : tables) {
        // The definition is noted before the table is opened for the change, so rollBack can
        // compare it with the later one and tell whether the table was altered.
        try {
            // What the check may change is put back from the backup by a
            // rollback.
            m_checked.append({folder, name, db->tableDef(name)});
            kwa::db::Table table(db, name);
            table.open(true);
            SetTableLevel(table, 7);
            table.close();
        } catch (const Exception &e) {
            failed << name + QStringLiteral(": ") + e.message();
        }
        progress(QStringLiteral("Updating Database Files"), int(++done * 100 / std::max<qsizetype>(1, tables.size())));
    }
    if (!failed.isEmpty())
        tell(QStringLiteral("Unable to update Paradox table levels.  Please contact ") + SupportContact
            + QStringLiteral(" (") + failed.join(QStringLiteral("; ")) + QStringLiteral(").  ")
            + QStringLiteral("Click OK to continue the data divide and install."));
}

// Looks in the folder and in its Program Data subfolder, because place asks before it has decided
// which of the two an item goes into.
bool TDataDivider::existsIn(const QString &folder, const Item &item)
{
    for (const QString &f : {folder, folder + QStringLiteral("\\Program Data")}) {
        if (item.table) {
            if (QFile::exists(NativePath(f) + u'/' + kwa::db::Database::FileName)
                && database(f)->tableExists(tableName(item.name)))
                return true;
        } else if (FileExists(f + u'\\' + item.name)) {
            return true;
        }
    }
    return false;
}

// Copies one item and notes it in m_placed, with whether something of that name was there before.
// Throws when the copy cannot be made or does not match its source; the source itself is left
// alone.
void TDataDivider::copyItem(const QString &source, const Item &item, const QString &target)
{
    if (!ForceDirectories(target))
        throw EDivideStop(QStringLiteral("Cannot create the folder ") + target);
    Placed placed {target, item.name, item.table, false};
    if (item.table) {
        const auto from = database(source);
        const auto to = database(target);
        placed.existed = to->tableExists(tableName(item.name));
        // Recorded before the copy starts, so that rollBack also drops a table that was only
        // partly copied. A file is recorded after its rename instead, since until then nothing new
        // stands under its final name.
        m_placed << placed;
        from->copyTable(tableName(item.name), *to);
        if (rowCount(from, tableName(item.name)) != rowCount(to, tableName(item.name)))
            throw EDivideStop(QStringLiteral("The copy of ") + item.name + QStringLiteral(" in ") + target
                + QStringLiteral(" is not complete"));
        return;
    }
    const QString from = NativePath(source) + u'/' + item.name;
    const QString to = NativePath(target) + u'/' + item.name;
    placed.existed = QFile::exists(to);
    // The new copy is made beside the old one and replaces it only when whole.
    const QString partial = to + QStringLiteral(".divide");
    QFile::remove(partial);
    if (!QFile::copy(from, partial) || fileHash(from) != fileHash(partial)) {
        QFile::remove(partial);
        throw EDivideStop(formatText(QStringLiteral("Cannot move file %s"), {item.name}));
    }
    // QFile::rename refuses an existing target, so the old file is removed first, at a point where
    // the new copy is already complete and checked.
    if (placed.existed)
        QFile::remove(to);
    if (!QFile::rename(partial, to)) {
        QFile::remove(partial);
        throw EDivideStop(formatText(QStringLiteral("Cannot move file %s"), {item.name}));
    }
    m_placed << placed;
}

// Returns true only when a copy was made. False means that the source is a QB folder, from which
// nothing is divided, or that the user declined to replace an existing item; divideFolder then
// keeps the item in the source.
bool TDataDivider::place(const QString &brand, const Item &item, const QString &source, bool exports)
{
    if (source.contains(QStringLiteral("Qd4_QB_DATA"), Qt::CaseInsensitive))
        return false;
    QString target = brandFolder(BaseFolder, brand);
    if (exports)
        target += QStringLiteral("\\Program Exports");
    if (existsIn(target, item) && !m_yesToAll) {
        const ModalResult answer = kwa::ui::messageDlg(target + QStringLiteral(" already contains a file named: ")
                + item.name + QStringLiteral(".") + QStringLiteral("  Are you sure you want to replace the file?"),
            DialogType::Confirmation, DialogButton::Yes | DialogButton::No | DialogButton::YesToAll);
        // Yes to all falls through to the copy and stays set on this divider, so later items,
        // exports included, replace without a question.
        if (answer == ModalResult::YesToAll)
            m_yesToAll = true;
        else if (answer != ModalResult::Yes)
            return false;
    }
    // The subfolder is added after the question about replacing, which is why existsIn searches
    // both places. A SHARP item with ECRPRG in its name ends in Qd4_SHARP_DATA\Program Data; among
    // exports the name makes no difference.
    if (!exports && item.name.toUpper().contains(QStringLiteral("ECRPRG")))
        target += QStringLiteral("\\Program Data");
    copyItem(source, item, target);
    return true;
}

// Sends each item to one brand when its name holds a token, or to all four when it holds none.
// SamItems.DB goes to the SAMSUNG folder alone, while Items.DB is copied into every brand folder.
void TDataDivider::divideFolder(const QString &source, const QList<Item> &items, bool exports)
{
    // Copy everything first; the old folder is changed only when every copy
    // is made and checked.
    QList<Item> leaving;
    int done = 0;
    for (const Item &item : items) {
        const QString upper = item.name.toUpper();
        // Remembered for CheckAllPolls, which does nothing to poll tables unless such an item was
        // met.
        if (upper.contains(QStringLiteral("ALLPOLLS")))
            m_pollIndexMet = true;
        QString brand;
        // The first token found wins, so a name holding both SHARP and TEC goes to SHARP.
        for (int b = 0; b < Tokens.size() && brand.isEmpty(); ++b) {
            if (upper.contains(Tokens[b]))
                brand = Brands[b];
        }
        // Tested after the brand tokens, so a QB name that also holds a token follows the token.
        // Among exports, a QB name without a token is shared out to all brands.
        if (brand.isEmpty() && !exports && isQBFile(upper))
            brand = QStringLiteral("QB");
        bool all = true;
        if (!brand.isEmpty()) {
            all = place(brand, item, source, exports);
        } else {
            // place stands on the left of the && so that it runs for each brand even after one was
            // refused; the other way round, one refusal would skip the remaining brands.
            for (const QString &b : Brands)
                all = place(b, item, source, exports) && all;
        }
        if (all && !source.contains(QStringLiteral("Qd4_QB_DATA"), Qt::CaseInsensitive))
            leaving << item;
        progress(exports ? QStringLiteral("Moving Export Files") : QStringLiteral("Reading Database Progress"),
            int(++done * 100 / std::max<qsizetype>(1, items.size())));
    }
    // Errors here are told and not thrown: the copies are already in place, so a source that
    // cannot be removed is simply left behind. Copying errors leave the loop above before any
    // source has been removed.
    for (const Item &item : leaving) {
        try {
            if (item.table) {
                database(source)->dropTable(tableName(item.name));
            } else if (!QFile::remove(NativePath(source) + u'/' + item.name)) {
                tell(formatText(QStringLiteral("Cannot move file %s"), {item.name})
                    + QStringLiteral(": its copies are in place, the file stays in ") + source + u'.');
            }
        } catch (const Exception &e) {
            tell(formatText(QStringLiteral("Cannot move file %s"), {item.name}) + QStringLiteral(": ") + e.message());
        }
    }
}

// Undoes a failed divide in two parts: altered source tables are fetched back from the backup,
// then the items newly placed in the brand folders are removed. One failing item does not keep the
// rest from being handled.
void TDataDivider::rollBack()
{
    // The tables the level raise changed come back from their backup.
    for (const Checked &checked : std::as_const(m_checked)) {
        try {
            const auto db = database(checked.folder);
            const auto backup = m_backups.constFind(NativePath(checked.folder));
            // Skips a table that is gone, one whose definition is unchanged, and one whose folder
            // has no complete backup to copy from.
            if (!db->tableExists(checked.table) || db->tableDef(checked.table) == checked.before
                || backup == m_backups.constEnd())
                continue;
            database(*backup)->copyTable(checked.table, *db);
        } catch (const Exception &e) {
            tell(formatText(QStringLiteral("Cannot move file %s"), {checked.table + QStringLiteral(".DB")})
                + QStringLiteral(": ") + e.message());
        }
    }
    m_checked.clear();
    // Goes from the newest copy to the oldest. Items that replaced an existing one are passed
    // over, since the earlier content was not kept and removing the new copy would leave nothing
    // under that name.
    for (qsizetype i = m_placed.size() - 1; i >= 0; --i) {
        const Placed &p = m_placed[i];
        if (p.existed)
            continue;
        try {
            if (p.table)
                database(p.folder)->dropTable(tableName(p.name));
            else
                QFile::remove(NativePath(p.folder) + u'/' + p.name);
        } catch (const Exception &) {
        }
    }
    m_placed.clear();
}

// A poll table without a token in its name was copied whole to every brand, so each copy is cut
// down to its own brand's rows. An error in one brand is told and the next brand is still handled.
// Brands that received nothing of their own are cleared afterwards.
void TDataDivider::CheckAllPolls()
{
    for (int b = 0; b < Brands.size(); ++b) {
        const QString folder = brandFolder(BaseFolder, Brands[b]);
        if (!m_pollIndexMet || !QFile::exists(NativePath(folder) + u'/' + kwa::db::Database::FileName))
            continue;
        try {
            const auto db = database(folder);
            if (!db->tableExists(QStringLiteral("AllPolls")))
                continue;
            kwa::db::Table polls(db, QStringLiteral("AllPolls"));
            polls.open(true);
            kwa::db::Transaction transaction(*db);
            polls.first();
            while (polls.hasCurrentRow() && !polls.eof()) {
                // The class test is case-sensitive and uses the mixed-case tokens: the SHARP copy
                // keeps a row whose EcrClass contains Sharp. There is no next() after a delete, so
                // the loop tests whatever row the delete leaves current; adding one could skip a
                // row.
                if (!polls.fieldByName(QStringLiteral("EcrClass")).asString().contains(ClassTokens[b]))
                    polls.deleteRecord();
                else if (!polls.next())
                    break;
            }
            transaction.commit();
            polls.close();
        } catch (const Exception &e) {
            tell(QStringLiteral("ALLPOLL.DB is corrupt.  Please report this error to ") + SupportContact
                + QStringLiteral(" (") + folder + QStringLiteral(": ") + e.message() + QStringLiteral(")."));
        }
    }
    removeUnusedBrands();
}

// Works only from what this run placed. If all branded names were SHARP ones, the KWA, SAMSUNG and
// TEC folders hold just shared copies, and those are taken out again because SHARP keeps the same
// items. It must run before MoveExportFiles, whose copies would otherwise be in the list too.
void TDataDivider::removeUnusedBrands()
{
    // The backslash in the prefix test stops a folder whose name merely begins with the brand
    // folder's name from counting as inside it.
    const auto inBrand = [](const Placed &p, const QString &folder) {
        return p.folder.compare(folder, Qt::CaseInsensitive) == 0
            || p.folder.startsWith(folder + u'\\', Qt::CaseInsensitive);
    };
    QList<bool> used;
    for (int b = 0; b < Brands.size(); ++b) {
        const QString folder = brandFolder(BaseFolder, Brands[b]);
        bool brandUsed = false;
        // A brand counts as used when an item with its own token was placed in its folder or in
        // Program Data. Shared items do not count, as they reach every brand.
        for (const Placed &p : m_placed) {
            if ((p.folder.compare(folder, Qt::CaseInsensitive) == 0
                    || p.folder.compare(folder + QStringLiteral("\\Program Data"), Qt::CaseInsensitive) == 0)
                && p.name.toUpper().contains(Tokens[b]))
                brandUsed = true;
        }
        used.append(brandUsed);
    }
    // A copy placed in a brand folder that is kept, in the same place in it.
    const auto keptElsewhere = [&](const Placed &copy, const QString &folder) {
        // The part of the path below the brand folder, empty or \Program Data, so that a copy is
        // matched only with one in the same place of a kept brand.
        const QString within = copy.folder.mid(folder.size());
        for (int k = 0; k < Brands.size(); ++k) {
            const QString kept = brandFolder(BaseFolder, Brands[k]);
            if (!used[k])
                continue;
            for (const Placed &p : m_placed) {
                if (p.table == copy.table && p.name.compare(copy.name, Qt::CaseInsensitive) == 0
                    && p.folder.compare(kept + within, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
        return false;
    };
    for (int b = 0; b < Brands.size(); ++b) {
        const QString folder = brandFolder(BaseFolder, Brands[b]);
        if (used[b])
            continue;
        // Only what this divide placed there goes, and only while a copy of
        // it stays in a brand folder that is kept: a folder of nothing but
        // shared files keeps them when no brand has files of its own. The
        // folder goes only when empty.
        for (const Placed &p : m_placed) {
            // Items that replaced an earlier one stay, as do items without a counterpart in a kept
            // brand. When no brand is used, keptElsewhere is false throughout and nothing is
            // removed.
            if (p.existed || !inBrand(p, folder) || !keptElsewhere(p, folder))
                continue;
            try {
                if (p.table)
                    database(p.folder)->dropTable(tableName(p.name));
                else
                    QFile::remove(NativePath(p.folder) + u'/' + p.name);
            } catch (const Exception &e) {
                tell(formatText(QStringLiteral("Cannot move file %s"), {p.name}) + QStringLiteral(": ") + e.message());
            }
        }
        // The subfolder comes first, because the brand folder can only be empty, and so removable,
        // once Program Data is gone.
        for (const QString &f : {folder + QStringLiteral("\\Program Data"), folder}) {
            const QString native = NativePath(f);
            // Gives up the cached database first, so that the cache does not hold it open while
            // its files are deleted.
            m_databases.remove(native);
            if (QFile::exists(native + u'/' + kwa::db::Database::FileName)) {
                try {
                    if (kwa::db::Database::open(native)->tableNames().isEmpty()) {
                        // The -wal and -shm files are SQLite's companions to a database file; any
                        // left behind would keep the folder from being removed.
                        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                            QFile::remove(native + u'/' + kwa::db::Database::FileName + suffix);
                        QFile::remove(native + u'/' + kwa::db::LockFile::FileName);
                    }
                } catch (const Exception &) {
                }
            }
            QDir().rmdir(native);
        }
    }
}

// Divides the plain files of the export folder after backing it up. The clearing at the end runs
// even when there is no export folder.
void TDataDivider::MoveExportFiles()
{
    if (DirectoryExists(ExportFolder)) {
        int qb = 0;
        QList<Item> items = scan(ExportFolder, qb);
        // Only plain files are divided here; tables in the export folder stay where they are.
        items.removeIf([](const Item &i) { return i.table; });
        Backup(BaseFolder, ExportFolder, -1, int(items.size()));
        progress(QStringLiteral("Moving Export Files"), 0);
        for (const QString &b : Brands)
            ForceDirectories(brandFolder(BaseFolder, b) + QStringLiteral("\\Program Exports"));
        divideFolder(ExportFolder, items, true);
    }
    // rmdir removes only empty folders, so a brand that received exports keeps its subfolder. The
    // subfolders go before the brand folders because they would otherwise keep those from being
    // empty.
    for (const QString &b : Brands)
        QDir().rmdir(NativePath(brandFolder(BaseFolder, b) + QStringLiteral("\\Program Exports")));
    for (const QString &b : Brands)
        QDir().rmdir(NativePath(brandFolder(BaseFolder, b)));
}

// Deletes only the files named in the set; if others remain, the rmdir fails and the folder stays
// with them.
void TDataDivider::cleanUp(const QString &folder, const QSet<QString> &copied)
{
    const QString native = NativePath(folder);
    if (!QDir(native).exists())
        return;
    for (const QFileInfo &info : QDir(native).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (copied.contains(info.fileName()))
            QFile::remove(info.filePath());
    }
    QDir().rmdir(native);
}

// Returns true when all steps were gone through, and false without a message when there is no
// engine configuration, old alias or data folder. A standard exception is told with the value of
// Step and also gives false, so Step must be set before the work it stands for.
bool TDataDivider::Run()
{
    Step = 1;
    try {
        // 1. The engine and its aliases.
        const QString configFile = NativePath(kwa::dbconfig::EngineConfig::registeredFile());
        if (!QFile::exists(configFile))
            return false;
        const kwa::dbconfig::EngineConfig config = kwa::dbconfig::EngineConfig::load();
        QString oldAlias;
        // The first alias containing PARLAN DATA is taken, but the loop continues, since a later
        // alias such as Qd4_SHARP_DATA shows that the data was divided before.
        for (const QString &name : config.aliases()) {
            const QString upper = name.toUpper();
            if (upper.contains(QStringLiteral("PARLAN DATA")) && oldAlias.isEmpty())
                oldAlias = name;
            for (const QString &b : Brands) {
                if (upper.contains(QStringLiteral("QD4_") + b + QStringLiteral("_DATA")))
                    DividedLayout = true;
            }
        }
        if (oldAlias.isEmpty())
            return false;
        // 2. Its folder, read by its name and its drive's colon.
        Step = 2;
        DataFolder = RemoveTrailingBackslash(config.alias(oldAlias).path.trimmed());
        if (DataFolder.isEmpty())
            return false;
        // D:\Parlan gives D. A path without a colon in second place, such as a network share, is
        // treated as C.
        Drive = DataFolder.size() >= 2 && DataFolder.at(1) == u':' ? DataFolder.left(1).toUpper() : QStringLiteral("C");
        // 3. The base folder.
        Step = 3;
        const QString driveBase = Drive + QStringLiteral(":\\Program Files\\VANTILL SYSTEMS");
        // With data on D: or an already divided layout, the brand folders are made inside the data
        // folder. Otherwise the program folder on C: is the base if it exists, and the data folder
        // if not.
        if (DividedLayout || Drive != QStringLiteral("C"))
            BaseFolder = DataFolder;
        else if (DirectoryExists(driveBase))
            BaseFolder = driveBase;
        else if (DirectoryExists(QStringLiteral("C:\\Program Files\\VANTILL SYSTEMS")))
            BaseFolder = QStringLiteral("C:\\Program Files\\VANTILL SYSTEMS");
        else
            BaseFolder = DataFolder;
        if (!DirectoryExists(DataFolder))
            return false;
        // 4. to 6.
        Step = 4;
        int qb = 0;
        QList<Item> items = scan(DataFolder, qb);
        Step = 5;
        Backup(BaseFolder, DataFolder, qb, int(items.size()));
        Step = 6;
        // When QB items are all there is, no table levels are raised.
        if (items.size() > qb)
            VersionUpgrade(DataFolder);
        // 7. to 9. The folder of report backups.
        const QString backupFolder = DataFolder + QStringLiteral("\\Backup");
        if (DirectoryExists(backupFolder)) {
            Step = 7;
            int backupQb = 0;
            const QList<Item> backupItems = scan(backupFolder, backupQb);
            // Backed up before its tables are checked, as the data folder is.
            Step = 9;
            Backup(BaseFolder, backupFolder, -2, int(backupItems.size()));
            Step = 8;
            VersionUpgrade(backupFolder);
        }
        // 10. to 12. Copies first, then the old folder.
        Step = 10;
        progress(QStringLiteral("Reading Database Progress"), 0);
        // QB gets a folder as well, though it is not a brand: CheckAllPolls and the clearing of
        // unused brands leave it out.
        for (const QString &b : Brands + QStringList {QStringLiteral("QB")}) {
            if (!ForceDirectories(brandFolder(BaseFolder, b)))
                throw EDivideStop(QStringLiteral("Cannot create the folder ") + brandFolder(BaseFolder, b));
        }
        Step = 12;
        // rollBack belongs to this step alone. Once divideFolder has returned, the sources have
        // left the old folder, and removing the placed copies would take away the data in use.
        try {
            divideFolder(DataFolder, items, false);
        } catch (...) {
            rollBack();
            throw;
        }
        Step = 13;
        CheckAllPolls();
        Step = 14;
        MoveExportFiles();
        Step = 15;
        // place copies nothing from such a source, so a QB folder made inside it in step 10 is
        // still empty and can go.
        if (DataFolder.contains(QStringLiteral("Qd4_QB_DATA"), Qt::CaseInsensitive))
            QDir().rmdir(NativePath(DataFolder + QStringLiteral("\\Qd4_QB_DATA")));
        QDir().rmdir(NativePath(ExportFolder));
        Step = 16;
        // Report backups leave only when their backup copy was made.
        if (m_backups.contains(NativePath(backupFolder))) {
            QSet<QString> copied;
            for (const QFileInfo &info : QDir(NativePath(backupFolder)).entryInfoList(QDir::Files | QDir::Hidden)) {
                const QString copy = NativePath(BaseFolder + QStringLiteral("\\Qd4_BACKUP\\Qd4_REPORT_BACKUP"))
                    + u'/' + info.fileName();
                // A report file may leave only if its content equals that of its backup copy. The
                // database and its lock file are never entered, so a folder holding tables stays.
                if (!info.fileName().startsWith(kwa::db::Database::FileName)
                    && info.fileName() != kwa::db::LockFile::FileName && fileHash(info.filePath()) == fileHash(copy))
                    copied.insert(info.fileName());
            }
            cleanUp(backupFolder, copied);
        }
        Step = 17;
        QDir().rmdir(NativePath(DataFolder + QStringLiteral("\\TextBkup")));
        Step = 18;
        closeProgress();
        m_databases.clear();
        return true;
    } catch (const std::exception &error) {
        closeProgress();
        m_databases.clear();
        // Only the program's own Exception carries message(); any other standard exception is
        // reported with just the step and the drive.
        const auto *e = dynamic_cast<const Exception *>(&error);
        tell(QStringLiteral("The divide routine encountered an error copying the files.  Please contact ")
            + SupportContact + QStringLiteral(".  ") + (e ? e->message() + QStringLiteral(".  ") : QString())
            + QStringLiteral("With ERROR CODE: ") + QString::number(Step) + QStringLiteral(" on drive ") + Drive
            + QStringLiteral(":\\.  Click OK to continue with the install."));
        return false;
    }
}

// --- the page -------------------------------------------------------------------------------

TDataDivide::TDataDivide(QWidget *owner)
    : TKitPageForm(owner, dmBeforeInstall, 0, QStringLiteral("Parlan Data Divide"))
{
    setObjectName(QStringLiteral("DataDivide"));
    auto *layout = new QVBoxLayout(Centre());
    QFont bold = font();
    bold.setBold(true);
    for (const QString &line : {QStringLiteral("Make sure all your Parlan Data files are "),
             QStringLiteral("backed up.  This install will divide your Parlan data"),
             QStringLiteral("files into separte folders according to Manufacturer.  Choose"),
             QStringLiteral("NEXT to execute the divide or CANCEL to exit the install.")}) {
        auto *label = new QLabel(line, Centre());
        label->setFont(bold);
        layout->addWidget(label);
    }
    lstHelp = new QListWidget(Centre());
    lstHelp->setObjectName(QStringLiteral("lstHelp"));
    lstHelp->addItems({QStringLiteral("DATA DIRECTORY DIVIDE HELP"),
        QStringLiteral("First install: there is no older data; nothing is divided."),
        QStringLiteral("Data in the default place: the brand folders are made beside it."),
        QStringLiteral("Data on another drive: the brand folders are made inside the data folder."),
        QStringLiteral("Repeated runs: a divided layout is found and the data folder is the base."),
        QStringLiteral("An error message gives the step of the divide that failed; the old data stays whole.")});
    layout->addWidget(lstHelp, 1);
    // Has no place in the layout and is hidden; the owning widget deletes it.
    lstParams = new QListWidget(Centre());
    lstParams->setObjectName(QStringLiteral("lstParams"));
    lstParams->hide();
}

// The divider lives only for this call. The result is kept, but the next page comes either way, so
// a failed divide does not stop the install.
void TDataDivide::BDE()
{
    TDataDivider divider;
    m_divided = divider.Run();
    NextPage();
}

// Ties each page's class name to a function that builds a new page for the given owner.
void RegisterParlanPages()
{
    RegisterPageClass(QStringLiteral("TfrmBeforeInstallDialog"),
        [](QWidget *owner) -> TBaseInstallForm * { return new TfrmBeforeInstallDialog(owner); });
    RegisterPageClass(QStringLiteral("TDataDivide"),
        [](QWidget *owner) -> TBaseInstallForm * { return new TDataDivide(owner); });
}

} // namespace kwa::installer
