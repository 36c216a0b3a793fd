/*
 * Stores objects in driver tables in two forms: key values copied into declared fields for
 * searching, and the whole object as a record stream. An object file works on one current object,
 * either its own copy (m_current) or a borrowed one (m_lent). Writing goes from that object
 * through ObjectToFields and a stream to the driver, and LoadCurrentObject goes the other way.
 * Table calls need the handle that Open obtains, so the database is opened first, then the file.
 * Database and files refer to each other, and whichever is destroyed first detaches itself from
 * the other.
 */
#include "core/object_database.h"

// --- errors ---------------------------------------------------------------

QString OdbErrorMessage(const QString &className, const QString &detail)
{
    if (detail.isNull())
        return className;
    // For class name "EOdbKeyViolation" and detail "ByName" the text is "EOdbKeyViolation.", a
    // carriage return and "ByName".
    return className + QLatin1Char('.') + QChar(13) + detail;
}

namespace {

// Object files are matched by identity.
uint8_t compareIdentity(const TObject *a, const TObject *b)
{
    if (a == b)
        return CompareResult::Equal;
    // std::less orders pointers to unrelated objects consistently, which the built-in comparison
    // does not promise.
    return std::less<const TObject *>()(a, b) ? CompareResult::Less : CompareResult::Greater;
}

} // namespace

// --- TObjectDatabase ------------------------------------------------------

TObjectDatabase::TObjectDatabase(const TOdbDriverClass &driverClass, const QString &databaseName)
    : m_driver(driverClass.Create(databaseName))
    , m_files(std::make_unique<TUnorderedList>(TObjectFile::StaticClass(), compareIdentity))
{
    // The files belong to their creators, so clearing the list must not free them.
    m_files->SetOwnsItems(false);
}

TObjectDatabase::~TObjectDatabase()
{
    // No exception may leave a destructor, and the files must be detached even when closing fails.
    try {
        if (IsOpen())
            Close();
    } catch (...) { }
    for (TObjectFile *file : Files()) {
        // With no database and a zero handle, a surviving file's destructor neither closes its
        // table nor touches the list that is gone.
        file->m_database = nullptr;
        file->m_handle = 0;
    }
    m_files->Clear();
}

void TObjectDatabase::Open(const QString &serverName, const QString &userName, const QString &password)
{
    m_driver->Open(serverName, userName, password);
}

void TObjectDatabase::Close()
{
    // Files go first: closing one calls the driver, which raises once it is no longer open.
    for (TObjectFile *file : Files()) {
        if (file->IsOpen())
            file->Close();
    }
    m_driver->Close();
}

bool TObjectDatabase::IsOpen() const
{
    return m_driver->Opened();
}

std::vector<TObjectFile *> TObjectDatabase::Files() const
{
    return OdbItems<TObjectFile>(*m_files);
}

// --- TOdbBookmark ---------------------------------------------------------

TOdbBookmark::TOdbBookmark(TObjectFile &file, const QString &indexName, TOdbDriverBookmark bookmark)
    : m_file(file)
    , m_indexName(indexName)
    , m_bookmark(std::move(bookmark))
{ }

TOdbBookmark::~TOdbBookmark()
{
    // The file is held by reference and must outlive the bookmark, but it may already be closed or
    // detached; the release is then skipped, as it needs the open table.
    TObjectDatabase *database = m_file.Database();
    if (!database || !m_file.IsOpen() || !database->IsOpen())
        return;
    try {
        database->Driver().FreeBookmark(m_file.Handle(), m_bookmark);
    } catch (...) { }
}

// --- TObjectFile ----------------------------------------------------------

TObjectFile::TObjectFile(TObjectDatabase &database, const TClassRef &objectClass, const QString &tableName)
    : m_database(&database)
    , m_objectClass(objectClass)
    , m_tableName(tableName)
    , m_fields(std::make_unique<TUnorderedList>(TOdbField::StaticClass(), CompareOdbField))
    , m_indexes(std::make_unique<TUnorderedList>(TOdbIndex::StaticClass(), CompareOdbIndex))
{
    RegisterObjectDatabaseClasses();
    database.m_files->Append(this);
}

TObjectFile::~TObjectFile()
{
    // Close reaches only this class's own hooks here, because the subclass part is already
    // destroyed. A subclass whose close overrides must run has to close the file earlier.
    try {
        if (IsOpen())
            Close();
    } catch (...) { }
    if (m_database)
        m_database->m_files->Remove(this);
}

void TObjectFile::EnsureDefined()
{
    if (m_defined)
        return;
    // Set before the virtual calls, so that a DefineFields or DefineIndexes that uses Fields() or
    // FieldByName does not start the definition again. On failure the flag and the partial
    // declarations are taken back, and the next use tries afresh.
    m_defined = true;
    try {
        DefineFields();
        DefineIndexes();
    } catch (...) {
        m_fields->Clear();
        m_indexes->Clear();
        m_defined = false;
        throw;
    }
}

TOdbDriver &TObjectFile::Driver() const
{
    if (!m_database)
        RaiseOdbError<EOdbDatabaseNotOpened>();
    return m_database->Driver();
}

TUnorderedList &TObjectFile::Fields()
{
    EnsureDefined();
    return *m_fields;
}

TUnorderedList &TObjectFile::Indexes()
{
    EnsureDefined();
    return *m_indexes;
}

TOdbField *TObjectFile::AddField(const QString &name, TOdbFieldType fieldType, uint8_t size)
{
    // Checked before the field is made, so a refused type leaves the list unchanged.
    if (!Driver().FieldTypes().Contains(fieldType))
        RaiseOdbError<EOdbFieldTypeNotSupported>();
    auto *field = new TOdbField(name, fieldType, size);
    m_fields->Append(field);
    return field;
}

TOdbIndex *TObjectFile::AddIndex(const QString &name, TOdbIndexOptions options, const QStringList &fieldNames)
{
    auto *index = new TOdbIndex(name, options, fieldNames);
    m_indexes->Append(index);
    return index;
}

TOdbField &TObjectFile::FieldByName(const QString &name)
{
    return OdbFieldByName(Fields(), name);
}

// Insert calls this only for a file with an auto-increment field, so other files need no override.
void TObjectFile::FieldsToObject(TObject &) { }

void TObjectFile::CreateTable()
{
    EnsureDefined();
    Driver().CreateObjectFile(m_tableName, *this);
}

void TObjectFile::Open()
{
    if (IsOpen())
        return;
    EnsureDefined();
    DoBeforeOpen();
    // From here on the file counts as open, since IsOpen tests for a non-zero handle and handles
    // start at 1.
    m_handle = Driver().OpenObjectFile(m_tableName, *this);
    try {
        DoAfterOpen();
        // Gives Find an index to search on at once. An empty table is no error: First then returns
        // false and loads nothing.
        if (!m_indexes->IsEmpty())
            SetIndexName(OdbItems<TOdbIndex>(*m_indexes).front()->Name());
        First();
    } catch (...) {
        // A file that failed to open holds no table.
        const qint32 handle = m_handle;
        // Cleared before the driver call, so the file counts as closed even if that call fails
        // too. The caller gets the first exception.
        m_handle = 0;
        try {
            Driver().CloseObjectFile(handle);
        } catch (...) { }
        throw;
    }
}

void TObjectFile::Close()
{
    if (!IsOpen())
        return;
    DoBeforeClose();
    // The handle is cleared only after the driver has closed the table, so a close that raises
    // leaves the file open.
    const qint32 handle = m_handle;
    Driver().CloseObjectFile(handle);
    m_handle = 0;
    DoAfterClose();
}

int TObjectFile::RecordCount()
{
    return Driver().RecordCount(m_handle);
}

bool TObjectFile::IsEmpty()
{
    return Driver().IsEmpty(m_handle);
}

TObject *TObjectFile::GetCurrentObject() const
{
    return &CurrentOrRaise();
}

TObject &TObjectFile::CurrentOrRaise() const
{
    // The const_cast lets both kinds of object come out as one type. Insert writes into the object
    // only when there are auto-increment fields, and WithObject lends a copy in that case.
    if (m_lent)
        return const_cast<TObject &>(*m_lent);
    if (!m_current)
        RaiseOdbError<EOdbObjectFileNotPositioned>();
    return *m_current;
}

void TObjectFile::SetCurrentObject(const TObject *object)
{
    if (object && !object->InheritsFrom(m_objectClass))
        throw EInvalidObjectType();
    // Copied before anything is replaced: the argument may be the current object itself, and a
    // failed copy must leave the old one in place.
    std::unique_ptr<TObject> copy = CloneObject(object);
    m_lent = nullptr;
    m_current = std::move(copy);
}

std::unique_ptr<TObject> TObjectFile::TakeCurrentObject()
{
    // A lent object still belongs to the caller, so only a copy can be handed over.
    if (m_lent) {
        std::unique_ptr<TObject> copy = CloneObject(m_lent);
        m_lent = nullptr;
        return copy;
    }
    return std::move(m_current);
}

QString TObjectFile::GetIndexName()
{
    return Driver().GetIndexName(m_handle);
}

void TObjectFile::SetIndexName(const QString &name)
{
    if (name != GetIndexName())
        Driver().SetIndexName(m_handle, name);
}

void TObjectFile::LoadCurrentObject()
{
    TObjectStream stream;
    Driver().ReadObject(m_handle, stream);
    stream.Rewind();
    // The old object goes only once the row has been read, but before the record is decoded. A
    // record that cannot be decoded thus leaves no current object rather than that of another row.
    m_lent = nullptr;
    m_current.reset();
    m_current = DoReadObject(stream);
    // Keeps the field values in step with the loaded row.
    if (m_current)
        ObjectToFields(*m_current);
}

std::unique_ptr<TObject> TObjectFile::DoReadObject(TObjectStream &stream)
{
    DoReadStream(stream);
    // An override of DoReadStream may have moved the position, and decoding must begin at the
    // start of the record.
    stream.Rewind();
    return ReadObjectRecord(stream);
}

void TObjectFile::WriteCurrentObject(TObjectStream &stream)
{
    WriteObjectRecord(stream, &CurrentOrRaise());
    // Rewound on both sides of the hook, so that the hook and then the driver each find the record
    // at its start.
    stream.Rewind();
    DoWriteStream(stream);
    stream.Rewind();
}

bool TObjectFile::First()
{
    const bool found = Driver().First(m_handle);
    if (found)
        LoadCurrentObject();
    return found;
}

bool TObjectFile::Next()
{
    // When there is no further row the current object stays as it was. A loop must go by the
    // result: after three rows the fourth call returns false while GetCurrentObject still gives
    // the third object.
    const bool found = Driver().Next(m_handle);
    if (found)
        LoadCurrentObject();
    return found;
}

bool TObjectFile::Last()
{
    const bool found = Driver().Last(m_handle);
    if (found)
        LoadCurrentObject();
    return found;
}

TOdbIndex &TObjectFile::CurrentIndex()
{
    const QString indexName = GetIndexName();
    for (TOdbIndex *index : OdbItems<TOdbIndex>(*m_indexes)) {
        if (index->Name().compare(indexName, Qt::CaseInsensitive) == 0)
            return *index;
    }
    // Reached when the driver's current index is not among the declared ones. The raise never
    // returns, so no return statement follows.
    RaiseOdbError<EOdbIndexDoesNotExist>(indexName);
}

bool TObjectFile::Find()
{
    // Only the file's own object serves as the key here, not a lent one. When nothing is found it
    // stays current, ready for an Insert.
    if (!m_current)
        return false;
    EnsureDefined();
    ObjectToFields(*m_current);
    TOdbIndex &index = CurrentIndex();
    const bool found = Driver().FindKey(m_handle, *m_fields, index);
    if (found)
        LoadCurrentObject();
    return found;
}

bool TObjectFile::Find(const TObject &key)
{
    const bool found = Locate(key);
    if (found)
        LoadCurrentObject();
    return found;
}

bool TObjectFile::Locate(const TObject &key)
{
    if (!key.InheritsFrom(m_objectClass))
        throw EInvalidObjectType();
    EnsureDefined();
    // The file is about to leave its row, and a later Update must not write the old object over
    // the row found. The key must therefore be a different object from the file's own current one.
    m_lent = nullptr;
    m_current.reset();
    ObjectToFields(key);
    TOdbIndex &index = CurrentIndex();
    return Driver().FindKey(m_handle, *m_fields, index);
}

std::unique_ptr<TOdbBookmark> TObjectFile::GetBookmark()
{
    TOdbDriver &driver = Driver();
    const QString indexName = driver.GetIndexName(m_handle);
    return std::make_unique<TOdbBookmark>(*this, indexName, driver.GetBookmark(m_handle));
}

void TObjectFile::GotoBookmark(const TOdbBookmark &bookmark)
{
    // The index is selected first because the bookmark was taken under it. Only the driver's
    // position moves; the current object is not reloaded.
    SetIndexName(bookmark.IndexName());
    Driver().GotoBookmark(m_handle, bookmark.DriverBookmark());
}

std::vector<TOdbIndex *> TObjectFile::UniqueIndexes()
{
    std::vector<TOdbIndex *> result;
    for (TOdbIndex *index : OdbItems<TOdbIndex>(*m_indexes)) {
        if (index->Options().Contains(oioPrimary) || index->Options().Contains(oioUnique))
            result.push_back(index);
    }
    return result;
}

void TObjectFile::KeyCheck(const std::vector<TOdbIndex *> &indexes)
{
    // Expects the new key values in the fields already. Each lookup changes the index and may move
    // the position, so both are saved here.
    std::unique_ptr<TOdbBookmark> bookmark = GetBookmark();
    std::exception_ptr failure;
    try {
        for (TOdbIndex *index : indexes) {
            SetIndexName(index->Name());
            if (Driver().FindKey(m_handle, *m_fields, *index))
                RaiseOdbError<EOdbKeyViolation>(index->Name());
        }
    } catch (...) {
        // Held back so that the position is restored on success and failure alike before the
        // exception goes on.
        failure = std::current_exception();
    }
    // Back to where the file stood, whatever the check found.
    GotoBookmark(*bookmark);
    bookmark.reset();
    if (failure)
        std::rethrow_exception(failure);
}

// The field objects stay the same (a subclass may hold them); only their
// values go back to those of the kept copy.
void TObjectFile::RestoreFields(TUnorderedList &kept)
{
    const std::vector<TOdbField *> live = OdbItems<TOdbField>(*m_fields);
    const std::vector<TOdbField *> saved = OdbItems<TOdbField>(kept);
    // Pairs the fields by position, which works because the kept list is a clone of this one.
    for (size_t i = 0; i < live.size() && i < saved.size(); ++i)
        live[i]->m_value = saved[i]->m_value;
}

void TObjectFile::Insert()
{
    EnsureDefined();
    // Runs before the current object is fetched, so a handler may still set or replace it.
    DoBeforeInsert();
    TOdbDriver &driver = Driver();
    // An empty table cannot hold a duplicate key, so the lookups are skipped.
    if (!driver.NeedsKeyCheckOnInsert() || driver.IsEmpty(m_handle)) {
        ObjectToFields(CurrentOrRaise());
    } else {
        TObject &current = CurrentOrRaise();
        // Taken before the new values go in, so that a key violation can put the old ones back.
        std::unique_ptr<TUnorderedList> kept = CloneObject(m_fields.get());
        ObjectToFields(current);
        const std::vector<TOdbIndex *> unique = UniqueIndexes();
        if (!unique.empty()) {
            try {
                KeyCheck(unique);
            } catch (...) {
                RestoreFields(*kept);
                throw;
            }
        }
    }

    if (HasAutoIncField()) {
        TObjectStream empty;
        // The record must contain the number that the driver assigns only on insertion. The row
        // therefore goes in with an empty record, the object takes the number, and the new row,
        // now current, is rewritten in full. If the driver assigns 7, the object and its stored
        // record both carry 7.
        driver.InsertRow(m_handle, *m_fields, empty);
        FieldsToObject(CurrentOrRaise());
        TObjectStream stream;
        WriteCurrentObject(stream);
        driver.UpdateRow(m_handle, *m_fields, stream);
    } else {
        TObjectStream stream;
        WriteCurrentObject(stream);
        driver.InsertRow(m_handle, *m_fields, stream);
    }
    DoAfterInsert();
}

void TObjectFile::Update()
{
    EnsureDefined();
    TObject &current = CurrentOrRaise();
    DoBeforeUpdate();
    TOdbDriver &driver = Driver();
    if (driver.NeedsKeyCheckOnUpdate()) {
        std::unique_ptr<TUnorderedList> kept = CloneObject(m_fields.get());
        ObjectToFields(current);
        // Only the unique indexes whose key changes can meet another row.
        std::vector<TOdbIndex *> changed;
        for (TOdbIndex *index : UniqueIndexes()) {
            for (const QString &name : index->FieldNames()) {
                // An unchanged key would find the very row being updated and look like a
                // violation. The values from before the copy count as the old key: if only Name
                // changes from "A" to "B", an index on Name is checked and one on Id alone is not.
                if (!OdbFieldByName(*m_fields, name).SameValue(OdbFieldByName(*kept, name))) {
                    changed.push_back(index);
                    break;
                }
            }
        }
        if (!changed.empty()) {
            try {
                KeyCheck(changed);
            } catch (...) {
                RestoreFields(*kept);
                throw;
            }
        }
    } else {
        ObjectToFields(current);
    }
    TObjectStream stream;
    WriteCurrentObject(stream);
    driver.UpdateRow(m_handle, *m_fields, stream);
    DoAfterUpdate();
}

void TObjectFile::Delete()
{
    // Called only for its check: without a current object nothing is deleted.
    CurrentOrRaise();
    DoBeforeDelete();
    TOdbDriver &driver = Driver();
    driver.DeleteRow(m_handle);
    DoAfterDelete();
    // An empty table has no row to load from.
    if (driver.IsEmpty(m_handle)) {
        m_lent = nullptr;
        m_current.reset();
    } else {
        LoadCurrentObject();
    }
}

void TObjectFile::DeleteRow()
{
    DoBeforeDelete();
    Driver().DeleteRow(m_handle);
    // Dropped before the after-delete hook, which therefore sees no current object; in Delete the
    // hook still sees the deleted one.
    m_lent = nullptr;
    m_current.reset();
    DoAfterDelete();
}

bool TObjectFile::HasAutoIncField()
{
    EnsureDefined();
    for (TOdbField *field : OdbItems<TOdbField>(*m_fields))
        if (field->FieldType() == oftAutoInc)
            return true;
    return false;
}

template<class Step> void TObjectFile::WithObject(const TObject &object, Step step)
{
    if (!object.InheritsFrom(m_objectClass))
        throw EInvalidObjectType();
    m_current.reset();
    m_lent = nullptr;
    // An insert gives the object the values of its auto-increment fields:
    // that needs a copy of the file's own.
    if (HasAutoIncField())
        m_current = CloneObject(&object);
    else
        m_lent = &object;
    // Whatever the step does, the file must not keep a pointer to the caller's object, which may
    // not live beyond this call.
    try {
        step();
    } catch (...) {
        m_lent = nullptr;
        m_current.reset();
        throw;
    }
    m_lent = nullptr;
    m_current.reset();
}

void TObjectFile::InsertFrom(const TObject &object)
{
    WithObject(object, [this] { Insert(); });
}

void TObjectFile::UpdateFrom(const TObject &object)
{
    WithObject(object, [this] { Update(); });
}

// Each hook from here on only fires its event when one is set, as calling an empty std::function
// throws. An override that does not call the base version silences the event.
void TObjectFile::DoBeforeInsert()
{
    if (OnBeforeInsert)
        OnBeforeInsert(*this);
}

// The row is already written, so an exception from here reaches the caller without undoing the
// insert.
void TObjectFile::DoAfterInsert()
{
    if (OnAfterInsert)
        OnAfterInsert(*this);
}

void TObjectFile::DoBeforeUpdate()
{
    if (OnBeforeUpdate)
        OnBeforeUpdate(*this);
}

void TObjectFile::DoAfterUpdate()
{
    if (OnAfterUpdate)
        OnAfterUpdate(*this);
}

void TObjectFile::DoBeforeDelete()
{
    if (OnBeforeDelete)
        OnBeforeDelete(*this);
}

void TObjectFile::DoAfterDelete()
{
    if (OnAfterDelete)
        OnAfterDelete(*this);
}

// The event receives the file but not the stream, so code that has to change the record bytes
// overrides this method.
void TObjectFile::DoWriteStream(TObjectStream &)
{
    if (OnWriteStream)
        OnWriteStream(*this);
}

void TObjectFile::DoReadStream(TObjectStream &)
{
    if (OnReadStream)
        OnReadStream(*this);
}

// An exception here stops Open before the driver is called, and the file stays closed.
void TObjectFile::DoBeforeOpen()
{
    if (OnBeforeOpen)
        OnBeforeOpen(*this);
}

// The handle is valid here but no index has been selected by Open yet. An exception makes Open
// close the table again.
void TObjectFile::DoAfterOpen()
{
    if (OnAfterOpen)
        OnAfterOpen(*this);
}

// An exception here keeps the file open, since the handle is still set.
void TObjectFile::DoBeforeClose()
{
    if (OnBeforeClose)
        OnBeforeClose(*this);
}

// The handle is already 0, so table calls are no longer possible from here.
void TObjectFile::DoAfterClose()
{
    if (OnAfterClose)
        OnAfterClose(*this);
}
