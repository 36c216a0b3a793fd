#pragma once

// The plumbing shared by the units that keep an object file of their own open
// (schedules, scripts, machines, the pending and history events): opening the
// file on first use, counting the unit among the users of the object
// database, and finding, rewriting and deleting a row by its key.

#include "core/object_database.h"
#include "core/object_record.h"
#include "platform/eventloop/busy_flag.h"
#include "polling/polling_loop.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Exception;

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
    // The column as it is (for a select list), and as the index compares
    // and orders it (for a comparison, both sides, and an order).
    QString column;
    QString compared;
    QString direction;

    // A value (a parameter) as the key compares it.
    QString comparedValue(const QString &value) const;

    static TEngineKey Of(TObjectFile &file, const QString &key);
};

// The engine database the file's driver works in now (following its data
// folder: kwa::db::Database::now); none where the driver keeps no engine
// table.
std::shared_ptr<kwa::db::Database> EngineDatabaseOf(TObjectFile &file);

// The key of every row of the open file in its index's order, read from the
// key column without reading a single object.
QStringList ReadObjectKeys(TObjectFile &file, const QString &key);

// The key of the last row of the open file in its index's order on the key
// column (empty when the file has no rows), read without reading an object.
QString LastObjectKey(TObjectFile &file, const QString &key);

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

// An object file whose rows are found by the object's id: one string key
// field of `keySize` bytes and a primary, unique index on it, both named
// `keyName`. A file class says how an object's id is read and set.
class TIdObjectFile : public TObjectFile
{
public:
    TIdObjectFile(TObjectDatabase &database, const TClassRef &objectClass, const QString &tableName,
        const QString &keyName, int keySize);

    const QString &KeyFieldName() const { return m_keyName; }
    // The id of an object of the file's class, and setting it.
    virtual QString ObjectId(const TObject &object) const = 0;
    virtual void SetObjectId(TObject &object, const QString &id) const = 0;
    // A blank object of the file's class with that id: the key of its row.
    std::unique_ptr<TObject> KeyOf(const QString &id) const;

    void ObjectToFields(const TObject &object) override;
    void FieldsToObject(TObject &object) override;

protected:
    void DefineFields() override;
    void DefineIndexes() override;

private:
    QString m_keyName;
    int m_keySize;
};

// A unit's object file of objects of class T (File a TIdObjectFile) with the
// busy flag that guards it. The file is opened on first use (OpenUnitFile,
// `isMissing` telling a missing table) and the unit counted among the users
// of the object database until Close. The calls that work on a row hold the
// flag while they run; their ...Held forms are for a caller that holds it
// already (across a walk of the file, say).
template<class File, class T> class TObjectFileUnit
{
public:
    explicit TObjectFileUnit(std::function<bool(const Exception &)> isMissing = {})
        : m_isMissing(std::move(isMissing))
    { }

    kwa::polling::BusyFlag &Flag() { return m_flag; }
    // The file, opened; the caller holds the flag.
    File &Opened() { return OpenUnitFile(m_file, m_counted, m_isMissing); }
    // Opens the file under the flag.
    void Open()
    {
        kwa::polling::FlagHolder hold(m_flag);
        Opened();
    }
    // Closes and frees the file and uncounts the unit.
    void Close() { CloseUnitFile(m_file, m_counted); }

    // A copy of the object stored under the id; none where no row has it or
    // the row cannot be read.
    std::unique_ptr<T> Find(const QString &id)
    {
        kwa::polling::FlagHolder hold(m_flag);
        return FindHeld(id);
    }
    // Stores a new row (raises on a taken id).
    void Insert(const T &object)
    {
        kwa::polling::FlagHolder hold(m_flag);
        InsertObjectRow(Opened(), object);
    }
    // Replaces the row of `oldId` by `object`, or deletes the row of `id`;
    // false (and nothing changed) where no row has the id.
    bool Rewrite(const QString &oldId, const T &object)
    {
        kwa::polling::FlagHolder hold(m_flag);
        return RewriteHeld(oldId, object);
    }
    bool Delete(const QString &id)
    {
        kwa::polling::FlagHolder hold(m_flag);
        return DeleteHeld(id);
    }

    std::unique_ptr<T> FindHeld(const QString &id)
    {
        File &file = Opened();
        return FindObjectRow<T>(file, file.KeyFieldName(), *file.KeyOf(id));
    }
    bool RewriteHeld(const QString &oldId, const T &object)
    {
        File &file = Opened();
        return RewriteObjectRow(file, file.KeyFieldName(), *file.KeyOf(oldId), object);
    }
    bool DeleteHeld(const QString &id)
    {
        File &file = Opened();
        return DeleteObjectRow(file, file.KeyFieldName(), *file.KeyOf(id));
    }

private:
    std::unique_ptr<File> m_file;
    kwa::polling::BusyFlag m_flag;
    bool m_counted = false;
    std::function<bool(const Exception &)> m_isMissing;
};
