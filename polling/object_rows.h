#pragma once

// The plumbing shared by the units that keep an object file of their own open
// (schedules, scripts, machines, the pending and history events): opening the
// file on first use, counting the unit among the users of the object
// database, and finding, rewriting and deleting a row by its key.

#include "core/object_record.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Exception;

class TObject;
class TObjectDatabase;
class TObjectFile;

// The object database, opened; raises where it cannot be opened.
TObjectDatabase &RequireObjectDatabase();

// Opens the file; where that raises an error that `isMissing` takes for a
// missing table (every error when `isMissing` is empty), creates the table and
// opens the file again. Other errors are raised.
void OpenOrCreateObjectFile(TObjectFile &file, const std::function<bool(const Exception &)> &isMissing = {});

// Counts the unit once among the users of the object database, and uncounts it.
void CountObjectDatabaseUser(bool &counted);
void UncountObjectDatabaseUser(bool &counted);

// Closes the file, if any, ignoring the errors of closing.
void CloseObjectFileQuietly(TObjectFile *file);

// A unit's object file: opened on first use (see OpenOrCreateObjectFile), the
// unit then counted among the users of the object database.
template<class File>
File &OpenUnitFile(std::unique_ptr<File> &slot, bool &counted,
    const std::function<bool(const Exception &)> &isMissing = {})
{
    if (!slot) {
        auto file = std::make_unique<File>(RequireObjectDatabase());
        OpenOrCreateObjectFile(*file, isMissing);
        slot = std::move(file);
    }
    CountObjectDatabaseUser(counted);
    return *slot;
}

// Closes and frees a unit's object file and uncounts the unit.
template<class File>
void CloseUnitFile(std::unique_ptr<File> &slot, bool &counted)
{
    CloseObjectFileQuietly(slot.get());
    slot.reset();
    UncountObjectDatabaseUser(counted);
}

namespace kwa::db {
class Database;
}

// Where the engine keeps a file's rows, for reads that need no object: the
// database, the stored table and the key column with the collation and the
// direction of the file's one-field index on it (quoted, ready for a
// statement). Raises where the file's driver keeps no engine table.
struct TEngineKey
{
    std::shared_ptr<kwa::db::Database> db;
    QString table;
    QString column;
    QString direction;

    static TEngineKey Of(TObjectFile &file, const QString &key);
};

// The key of every row of the open file in its index's order, read from the
// key column without reading a single object.
QStringList ReadObjectKeys(TObjectFile &file, const QString &key);

// Stores the object as a new row of the file. The file keeps no current
// object afterwards, whether the insert succeeded or raised; nor do the calls
// below.
void InsertObjectRow(TObjectFile &file, const TObject &object);

// Positions the file on the row whose key in the index is that of `key`;
// true when found, the row's object then current.
bool SeekObjectRow(TObjectFile &file, const QString &index, const TObject &key);

// The object of the row of `key`; none where no row has the key or the row
// cannot be read.
std::unique_ptr<TObject> FindObjectRow(TObjectFile &file, const QString &index, const TObject &key);
template<class T>
std::unique_ptr<T> FindObjectRow(TObjectFile &file, const QString &index, const TObject &key)
{
    return std::unique_ptr<T>(static_cast<T *>(FindObjectRow(file, index, key).release()));
}

// Replaces the row of `key` by `object`, or deletes it; false (and nothing
// changed) where no row has the key.
bool RewriteObjectRow(TObjectFile &file, const QString &index, const TObject &key, const TObject &object);
bool DeleteObjectRow(TObjectFile &file, const QString &index, const TObject &key);
