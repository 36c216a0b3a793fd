#pragma once

#include "core/containers.h"
#include "core/object.h"
#include "core/object_record.h"
#include "platform/base/exception.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// The object database: streamed objects kept in database tables.
//
// An object file (TObjectFile) is one table holding objects of one class. Each
// row carries a few declared key fields copied out of the object, so that the
// table can be indexed and searched, and the object itself as an object record
// in the column "Object". An object database (TObjectDatabase) is one storage
// driver (TOdbDriver) plus the object files opened on it.
//
// Everything here runs on the program's one thread.

// --- errors ---------------------------------------------------------------

// Declares an exception class of the object database. Its static ClassName()
// is the class name as text, which RaiseOdbError puts into the message.
#define KWA_DECLARE_ODB_EXCEPTION(name)                                                                      \
    class name : public Exception                                                                            \
    {                                                                                                        \
    public:                                                                                                  \
        using Exception::Exception;                                                                          \
        static QString ClassName() { return QStringLiteral(#name); }                                         \
    };

// The message RaiseOdbError builds: the class name, or, when a detail is given
// (not null; an empty detail counts as given), the class name, ".", a carriage
// return and the detail.
QString OdbErrorMessage(const QString &className, const QString &detail = QString());

// Raises a new exception of class E whose message is built as above.
template<class E> [[noreturn]] void RaiseOdbError(const QString &detail = QString())
{
    throw E(OdbErrorMessage(E::ClassName(), detail));
}

KWA_DECLARE_ODB_EXCEPTION(EOdbTransactionNotSupported)
KWA_DECLARE_ODB_EXCEPTION(EOdbFileLockingNotSupported)
KWA_DECLARE_ODB_EXCEPTION(EOdbObjectLockingNotSupported)
KWA_DECLARE_ODB_EXCEPTION(EOdbFieldTypeNotSupported)
KWA_DECLARE_ODB_EXCEPTION(EOdbInvalidFieldType)
KWA_DECLARE_ODB_EXCEPTION(EOdbInvalidObjectFileHandle)
KWA_DECLARE_ODB_EXCEPTION(EOdbDatabaseNotOpened)
KWA_DECLARE_ODB_EXCEPTION(EOdbObjectFileNotPositioned)
KWA_DECLARE_ODB_EXCEPTION(EOdbFieldsNotComparable)
KWA_DECLARE_ODB_EXCEPTION(EOdbFieldDoesNotExist)
KWA_DECLARE_ODB_EXCEPTION(EOdbIndexDoesNotExist)
KWA_DECLARE_ODB_EXCEPTION(EOdbKeyViolation)
KWA_DECLARE_ODB_EXCEPTION(EOdbDriverAlreadyRegistered)

// --- small sets -----------------------------------------------------------

// A set of the values of a small enumeration (values 0 to 31).
template<class E> class TOdbSet
{
public:
    constexpr TOdbSet() = default;
    constexpr TOdbSet(std::initializer_list<E> values)
    {
        for (E value : values)
            Include(value);
    }

    constexpr bool Contains(E value) const { return m_bits & Bit(value); }
    constexpr void Include(E value) { m_bits |= Bit(value); }
    constexpr void Exclude(E value) { m_bits &= ~Bit(value); }
    constexpr bool IsEmpty() const { return m_bits == 0; }
    constexpr uint32_t Bits() const { return m_bits; }
    constexpr bool operator==(const TOdbSet &) const = default;

private:
    static constexpr uint32_t Bit(E value) { return uint32_t(1) << uint32_t(value); }
    uint32_t m_bits = 0;
};

// --- key fields -----------------------------------------------------------

enum TOdbFieldType : uint8_t
{
    oftString = 0,
    oftFloat = 1,
    oftInteger = 2,
    oftAutoInc = 3,
};
using TOdbFieldTypes = TOdbSet<TOdbFieldType>;

// Registers TOdbField and TOdbIndex as streamable and their compare functions
// "CompareOdbField" and "CompareOdbIndex". Runs once; the constructors of
// this unit call it, so a program never needs to.
void RegisterObjectDatabaseClasses();

// Compare the names of two fields, or of two indexes, without case.
uint8_t CompareOdbField(const TObject *a, const TObject *b);
uint8_t CompareOdbIndex(const TObject *a, const TObject *b);

// A declared key field of an object file, with its value buffer:
//   oftString   size bytes: a length byte and at most size - 1 characters
//               (single-byte, Latin-1);
//   oftFloat    10 bytes: an 80-bit extended float;
//   oftInteger, oftAutoInc   4 bytes: a 32-bit signed integer (LE).
// Each accessor pair works on its own types only; any other use raises
// EOdbInvalidFieldType.
class TOdbField : public TObject
{
    KWA_OBJECT(TOdbField, TObject)
public:
    // The size counts only for oftString; the other types take their own.
    TOdbField(const QString &name, TOdbFieldType fieldType, uint8_t size);

    const QString &Name() const { return m_name; }
    TOdbFieldType FieldType() const { return m_fieldType; }
    uint8_t Size() const { return m_size; }
    // The raw value buffer (Size bytes).
    const QByteArray &Buffer() const { return m_value; }

    virtual QString GetStringValue() const;
    // Keeps the first size - 1 characters of the text.
    virtual void SetStringValue(const QString &value);
    virtual double GetFloatValue() const;
    virtual void SetFloatValue(double value);
    virtual qint32 GetIntegerValue() const;
    virtual void SetIntegerValue(qint32 value);

    // EOdbFieldsNotComparable unless both types are equal or both are of the
    // integer family (oftInteger, oftAutoInc); strings compare exactly (case
    // counts), floats and integers by value.
    bool SameValue(const TOdbField &other) const;

protected:
    TOdbField() { RegisterObjectDatabaseClasses(); }

private:
    void CheckType(TOdbFieldType a, TOdbFieldType b = TOdbFieldType(0xFF)) const;

    QString m_name;
    TOdbFieldType m_fieldType = oftString;
    uint8_t m_size = 0;
    QByteArray m_value;

    friend struct OdbStreaming;
    friend class TObjectFile;
};

// --- indexes --------------------------------------------------------------

enum TOdbIndexOption : uint8_t
{
    oioPrimary = 0,
    oioUnique = 1,
    oioCaseInsensitive = 2,
    oioDescending = 3,
};
using TOdbIndexOptions = TOdbSet<TOdbIndexOption>;

// A declared index of an object file: its name, options and key fields. The
// key fields are a list of TStringCombo items (compared without case) whose
// texts are the field names in key order.
class TOdbIndex : public TObject
{
    KWA_OBJECT(TOdbIndex, TObject)
public:
    TOdbIndex(const QString &name, TOdbIndexOptions options, const QStringList &fieldNames);

    const QString &Name() const { return m_name; }
    TOdbIndexOptions Options() const { return m_options; }
    TUnorderedList &Fields() const { return *m_fields; }
    // The key-field names in key order.
    QStringList FieldNames() const;

protected:
    TOdbIndex();

private:
    QString m_name;
    TOdbIndexOptions m_options;
    std::unique_ptr<TUnorderedList> m_fields;

    friend struct OdbStreaming;
};

// The items of a container, first to last, as T (the container's item class).
template<class T> std::vector<T *> OdbItems(TContainer &container)
{
    std::vector<T *> items;
    container.ForEach(
        [](TObject *item, void *data) {
            static_cast<std::vector<T *> *>(data)->push_back(static_cast<T *>(item));
        },
        &items);
    return items;
}

// The field of that name in a field list, matched without case; raises
// EOdbFieldDoesNotExist with the name as detail.
TOdbField &OdbFieldByName(TContainer &fields, const QString &name);

// --- drivers --------------------------------------------------------------

class TObjectDatabase;
class TObjectFile;
class TOdbDriver;

// A driver's saved position of a row; what it holds is the driver's own.
using TOdbDriverBookmark = std::any;

// An entry of a driver's file table: a handle and the driver's table object
// for it, which the entry owns.
class TObjectFileData : public TObject
{
    KWA_OBJECT(TObjectFileData, TObject)
public:
    TObjectFileData(qint32 handle, std::unique_ptr<QObject> table);
    ~TObjectFileData() override;

    qint32 Handle() const { return m_handle; }
    QObject *Table() const { return m_table.get(); }

protected:
    TObjectFileData() = default;

private:
    qint32 m_handle = 0;
    std::unique_ptr<QObject> m_table;
};

// A driver class: its name and its virtual constructor.
class TOdbDriverClass
{
public:
    using Factory = std::unique_ptr<TOdbDriver> (*)(const QString &databaseName);

    TOdbDriverClass(const char *name, Factory factory);
    TOdbDriverClass(const TOdbDriverClass &) = delete;
    TOdbDriverClass &operator=(const TOdbDriverClass &) = delete;

    const QString &Name() const { return m_name; }
    // A new driver on that database, its supported field types read.
    std::unique_ptr<TOdbDriver> Create(const QString &databaseName) const;

private:
    QString m_name;
    Factory m_factory;
};

// The abstract storage driver. It keeps a table of the tables it has open,
// each known by a handle (1 upwards, the smallest free one first).
//
// The public table calls raise EOdbDatabaseNotOpened while the driver is not
// opened and then run the protected Do... operation that a driver supplies;
// "fields" is always the object file's field list (of TOdbField).
class TOdbDriver
{
public:
    explicit TOdbDriver(const QString &databaseName);
    // Closes the driver when it is opened; a driver whose DoClose does work
    // calls Close in its own destructor, where that override still runs.
    virtual ~TOdbDriver();
    TOdbDriver(const TOdbDriver &) = delete;
    TOdbDriver &operator=(const TOdbDriver &) = delete;

    const QString &DatabaseName() const { return m_databaseName; }
    bool Opened() const { return m_opened; }
    // The supported field types as read when the driver was created.
    TOdbFieldTypes FieldTypes() const { return m_supportedFieldTypes; }

    // DoOpen, then the driver is opened; DoClose, then it is not.
    void Open(const QString &serverName, const QString &userName, const QString &password);
    void Close();

    virtual TOdbFieldTypes SupportedFieldTypes() const = 0;
    // The object file must check unique keys itself before an insert, or an
    // update.
    virtual bool NeedsKeyCheckOnInsert() const;
    virtual bool NeedsKeyCheckOnUpdate() const;
    // EOdbTransactionNotSupported unless the driver has transactions.
    virtual void StartTransaction();
    virtual void Commit();
    virtual void Rollback();

    // Table calls.
    qint32 OpenObjectFile(const QString &tableName, TObjectFile &file);
    qint32 OpenObjectFileExclusive(const QString &tableName, TObjectFile &file);
    void CloseObjectFile(qint32 handle);
    void DropObjectFile(const QString &tableName);
    void CreateObjectFile(const QString &tableName, TObjectFile &file);
    // Adds a row; afterwards the auto-increment fields hold the values the
    // row received.
    void InsertRow(qint32 handle, TUnorderedList &fields, TObjectStream &stream);
    // Rewrites the current row.
    void UpdateRow(qint32 handle, TUnorderedList &fields, TObjectStream &stream);
    void DeleteRow(qint32 handle);
    QString GetIndexName(qint32 handle);
    void SetIndexName(qint32 handle, const QString &name);
    // Writes the current row's record bytes into the stream.
    void ReadObject(qint32 handle, TObjectStream &stream);
    // True when the current row is now locked by this program.
    bool LockRow(qint32 handle);
    void UnlockRow(qint32 handle);
    // True when a row is current after the move.
    bool Next(qint32 handle);
    bool Prior(qint32 handle);
    bool First(qint32 handle);
    bool Last(qint32 handle);
    // True when the row whose key equals the fields' values is now current.
    bool FindKey(qint32 handle, TUnorderedList &fields, const TOdbIndex &index);
    void FindNearest(qint32 handle, TUnorderedList &fields, const TOdbIndex &index);
    int RecordCount(qint32 handle);
    TOdbDriverBookmark GetBookmark(qint32 handle);
    void GotoBookmark(qint32 handle, const TOdbDriverBookmark &bookmark);
    void FreeBookmark(qint32 handle, TOdbDriverBookmark &bookmark);
    bool IsEmpty(qint32 handle);
    void Pack(qint32 handle);

protected:
    virtual void DoOpen(const QString &serverName, const QString &userName, const QString &password);
    virtual void DoClose();
    virtual qint32 DoOpenObjectFile(const QString &tableName, TObjectFile &file) = 0;
    virtual qint32 DoOpenObjectFileExclusive(const QString &tableName, TObjectFile &file);
    virtual void DoCloseObjectFile(qint32 handle) = 0;
    virtual void DoDropObjectFile(const QString &tableName) = 0;
    virtual void DoCreateObjectFile(const QString &tableName, TObjectFile &file) = 0;
    virtual void DoInsertRow(qint32 handle, TUnorderedList &fields, TObjectStream &stream) = 0;
    virtual void DoUpdateRow(qint32 handle, TUnorderedList &fields, TObjectStream &stream) = 0;
    virtual void DoDeleteRow(qint32 handle) = 0;
    virtual QString DoGetIndexName(qint32 handle) = 0;
    virtual void DoSetIndexName(qint32 handle, const QString &name) = 0;
    virtual void DoReadObject(qint32 handle, TObjectStream &stream) = 0;
    virtual bool DoLockRow(qint32 handle);
    virtual void DoUnlockRow(qint32 handle);
    virtual bool DoNext(qint32 handle) = 0;
    virtual bool DoPrior(qint32 handle) = 0;
    virtual bool DoFirst(qint32 handle) = 0;
    virtual bool DoLast(qint32 handle) = 0;
    virtual bool DoFindKey(qint32 handle, TUnorderedList &fields, const TOdbIndex &index) = 0;
    virtual void DoFindNearest(qint32 handle, TUnorderedList &fields, const TOdbIndex &index) = 0;
    virtual int DoRecordCount(qint32 handle) = 0;
    virtual TOdbDriverBookmark DoGetBookmark(qint32 handle) = 0;
    virtual void DoGotoBookmark(qint32 handle, const TOdbDriverBookmark &bookmark) = 0;
    virtual void DoFreeBookmark(qint32 handle, TOdbDriverBookmark &bookmark) = 0;
    // RecordCount is 0.
    virtual bool DoIsEmpty(qint32 handle);
    // Nothing.
    virtual void DoPack(qint32 handle);

    // The file table. AddTable enters a table object under the smallest
    // handle from 1 upwards that is not in use; TableOfHandle and RemoveTable
    // (which frees the table object) raise EOdbInvalidObjectFileHandle for a
    // handle that is not in the table.
    qint32 AddTable(std::unique_ptr<QObject> table);
    QObject *TableOfHandle(qint32 handle) const;
    void RemoveTable(qint32 handle);
    // Frees every table object.
    void ClearTables() { m_files.Clear(); }

private:
    friend class TOdbDriverClass;
    void CheckOpened() const;
    // The position of the handle's entry in the file table; raises
    // EOdbInvalidObjectFileHandle when it has none.
    int PositionOfHandle(qint32 handle) const;

    TArray m_files;
    QString m_databaseName;
    bool m_opened = false;
    TOdbFieldTypes m_supportedFieldTypes;
};

// Adds a driver class under a name; EOdbDriverAlreadyRegistered with the name
// as detail when the name, in any case, is taken. The registry starts with
// the engine driver under "BDE".
void RegisterOdbDriver(const TOdbDriverClass &driverClass, const QString &name);
// The driver class registered under the name (matched without case), or null.
const TOdbDriverClass *FindOdbDriver(const QString &name);

// --- the object database --------------------------------------------------

// A driver, which it owns, and the object files opened on it (which it does
// not own).
class TObjectDatabase
{
public:
    TObjectDatabase(const TOdbDriverClass &driverClass, const QString &databaseName);
    // Closes the database when it is open. Object files that outlive it are
    // left closed and detached.
    ~TObjectDatabase();
    TObjectDatabase(const TObjectDatabase &) = delete;
    TObjectDatabase &operator=(const TObjectDatabase &) = delete;

    void Open(const QString &serverName = QString(), const QString &userName = QString(),
        const QString &password = QString());
    // Closes every open object file, then the driver.
    void Close();
    bool IsOpen() const;

    TOdbDriver &Driver() const { return *m_driver; }
    // The object files created on this database, in creation order.
    std::vector<TObjectFile *> Files() const;

private:
    friend class TObjectFile;

    std::unique_ptr<TOdbDriver> m_driver;
    std::unique_ptr<TUnorderedList> m_files;
};

// --- object files ---------------------------------------------------------

// A saved position of an object file: its current index and the driver's
// bookmark of the current row. Destroying it releases the driver's bookmark.
class TOdbBookmark
{
public:
    TOdbBookmark(TObjectFile &file, const QString &indexName, TOdbDriverBookmark bookmark);
    ~TOdbBookmark();
    TOdbBookmark(const TOdbBookmark &) = delete;
    TOdbBookmark &operator=(const TOdbBookmark &) = delete;

    TObjectFile &ObjectFile() const { return m_file; }
    const QString &IndexName() const { return m_indexName; }
    const TOdbDriverBookmark &DriverBookmark() const { return m_bookmark; }

private:
    TObjectFile &m_file;
    QString m_indexName;
    TOdbDriverBookmark m_bookmark;
};

// The objects of one class kept in one table. A concrete object file declares
// its key fields (DefineFields, with AddField) and indexes (DefineIndexes,
// with AddIndex) and copies the key values between object and fields
// (ObjectToFields, FieldsToObject). The declarations are made on first use of
// the file, since a constructor cannot reach the overrides of its subclass.
//
// The usual order: create the file on the opened database; Open it (on
// failure CreateTable, then Open again); then SetCurrentObject with an object
// or a key-only prototype followed by Find, Insert, Update or Delete, or walk
// the rows with First and Next while reading GetCurrentObject.
class TObjectFile : public TObject
{
    KWA_ABSTRACT_OBJECT(TObjectFile, TObject)
public:
    using TObjectFileEvent = std::function<void(TObjectFile &)>;

    // Closed, no current object; appends itself to the database's files.
    TObjectFile(TObjectDatabase &database, const TClassRef &objectClass, const QString &tableName);
    // Closes the file when open and leaves the database's files.
    ~TObjectFile() override;

    qint32 Handle() const { return m_handle; }
    // Null once the database is gone.
    TObjectDatabase *Database() const { return m_database; }
    const QString &TableName() const { return m_tableName; }
    const TClassRef &ObjectClass() const { return m_objectClass; }
    TUnorderedList &Fields();
    TUnorderedList &Indexes();

    // EOdbFieldTypeNotSupported when the driver lacks the type.
    TOdbField *AddField(const QString &name, TOdbFieldType fieldType, uint8_t size);
    TOdbIndex *AddIndex(const QString &name, TOdbIndexOptions options, const QStringList &fieldNames);
    // Matched without case; EOdbFieldDoesNotExist with the name as detail.
    TOdbField &FieldByName(const QString &name);

    void CreateTable();
    bool IsOpen() const { return m_handle != 0; }
    // Selects the first declared index and loads the first object.
    void Open();
    // Keeps the current object.
    void Close();
    int RecordCount();
    bool IsEmpty();

    // EOdbObjectFileNotPositioned when there is none.
    TObject *GetCurrentObject() const;
    // The new current object is a deep copy of the given one (or none); an
    // object of another class raises EInvalidObjectType and keeps the old one.
    void SetCurrentObject(const TObject *object);
    bool HasCurrentObject() const { return m_current != nullptr || m_lent != nullptr; }
    // Hands the current object over to the caller (none when there is none);
    // the file keeps none.
    std::unique_ptr<TObject> TakeCurrentObject();

    QString GetIndexName();
    // Passes the name to the driver only when it differs from the current one.
    void SetIndexName(const QString &name);
    // Load the object of the row that is current after the move.
    bool First();
    bool Next();
    bool Last();
    // Looks the current object's key up on the current index.
    bool Find();
    // Looks the key of `key` up on the current index (the key object is not
    // copied); when found, the row's object is loaded and current, else the
    // file holds no current object.
    bool Find(const TObject &key);
    // Looks the key of `key` up on the current index like Find, without
    // reading the object of the row found: the file then holds no current
    // object. For a caller that rewrites or deletes the row it finds.
    bool Locate(const TObject &key);
    void Insert();
    void Update();
    // Delete loads the object of the row that is current afterwards;
    // DeleteRow does not, and leaves the file without a current object. Both
    // delete the row the file stands on (DeleteRow also after Locate).
    void Delete();
    void DeleteRow();
    // Insert and Update with the object given in place of the current one,
    // which is not copied; afterwards the file holds no current object. An
    // object of another class raises EInvalidObjectType.
    void InsertFrom(const TObject &object);
    void UpdateFrom(const TObject &object);
    std::unique_ptr<TOdbBookmark> GetBookmark();
    // Selects the bookmark's index again and returns to its row.
    void GotoBookmark(const TOdbBookmark &bookmark);

    // Copy the object's key values into the declared fields, and back.
    virtual void ObjectToFields(const TObject &object) = 0;
    virtual void FieldsToObject(TObject &object);

    TObjectFileEvent OnBeforeInsert;
    TObjectFileEvent OnAfterInsert;
    TObjectFileEvent OnBeforeUpdate;
    TObjectFileEvent OnAfterUpdate;
    TObjectFileEvent OnBeforeDelete;
    TObjectFileEvent OnAfterDelete;
    TObjectFileEvent OnWriteStream;
    TObjectFileEvent OnReadStream;
    TObjectFileEvent OnBeforeOpen;
    TObjectFileEvent OnAfterOpen;
    TObjectFileEvent OnBeforeClose;
    TObjectFileEvent OnAfterClose;

protected:
    virtual void DefineFields() = 0;
    virtual void DefineIndexes() = 0;
    virtual void DoBeforeInsert();
    virtual void DoAfterInsert();
    virtual void DoBeforeUpdate();
    virtual void DoAfterUpdate();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoWriteStream(TObjectStream &stream);
    virtual void DoReadStream(TObjectStream &stream);
    // The object of the row just read into the stream (the record bytes, at
    // its start): DoReadStream, then the object read from the stream. A file
    // whose records need a look of their own overrides it, so that a record
    // is decoded once.
    virtual std::unique_ptr<TObject> DoReadObject(TObjectStream &stream);
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();

private:
    friend class TObjectDatabase;

    void EnsureDefined();
    TOdbDriver &Driver() const;
    TObject &CurrentOrRaise() const;
    void LoadCurrentObject();
    void WriteCurrentObject(TObjectStream &stream);
    // Runs `step` with `object` standing in as the current object (copied
    // first where the step would change it), then leaves none.
    template<class Step> void WithObject(const TObject &object, Step step);
    bool HasAutoIncField();
    // The declared index that is current; EOdbIndexDoesNotExist when none is.
    TOdbIndex &CurrentIndex();
    void KeyCheck(const std::vector<TOdbIndex *> &indexes);
    void RestoreFields(TUnorderedList &kept);
    std::vector<TOdbIndex *> UniqueIndexes();

    TObjectDatabase *m_database;
    const TClassRef &m_objectClass;
    QString m_tableName;
    qint32 m_handle = 0;
    std::unique_ptr<TObject> m_current;
    // An object of the caller's that stands in as the current object during
    // InsertFrom or UpdateFrom (m_current is then none).
    const TObject *m_lent = nullptr;
    std::unique_ptr<TUnorderedList> m_fields;
    std::unique_ptr<TUnorderedList> m_indexes;
    bool m_defined = false;
};
