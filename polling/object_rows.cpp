/*
 * Opens object files, counts their users and works on single rows by key. Two paths lead to the
 * rows: the object path seeks through the file's index and goes through its current object, while
 * the key path asks the driver for its engine table and reads the key column with SQL.
 * TIdObjectFile supplies the field, the index and the key objects that the object path seeks by.
 * The key path needs the file's driver to be a TBdeOdbDriver and raises otherwise.
 */
#include "polling/object_rows.h"

#include "core/bde_odb_driver.h"
#include "core/global_object_database.h"
#include "core/object_database.h"
#include "core/process_helpers.h"
#include "platform/db/database.h"
#include "platform/db/query.h"

#include <QStringList>

namespace {

// Runs `step` on the file and leaves it without a current object, whether the
// step succeeded or raised.
template<class Step>
auto Cleared(TObjectFile &file, Step step)
{
    try {
        // The result is held before the current object is dropped, so a step can still take that
        // object out of the file.
        auto result = step();
        file.SetCurrentObject(nullptr);
        return result;
    } catch (...) {
        file.SetCurrentObject(nullptr);
        throw;
    }
}

} // namespace

TObjectDatabase &RequireObjectDatabase()
{
    TObjectDatabase *database = OpenObjectDatabase();
    // The failure was shown to the user already, with its cause.
    if (!database)
        throw EAbort(QStringLiteral("The object database could not be opened"));
    return *database;
}

void OpenOrCreateObjectFile(TObjectFile &file, const std::function<bool(const Exception &)> &isMissing)
{
    try {
        file.Open();
    } catch (const Exception &e) {
        if (isMissing && !isMissing(e))
            throw;
        try {
            file.CreateTable();
        } catch (const kwa::db::EDBEngineError &made) {
            // Another program on the data folder made the table since it
            // was found missing: it is opened as it is.
            if (made.code() != kwa::db::ErrTableExists)
                throw;
        }
        // Runs outside the handler above, so an error of this second open goes straight to the
        // caller.
        file.Open();
    }
}

void CountObjectDatabaseUser(bool &counted)
{
    if (counted)
        return;
    AddObjectDatabaseUser();
    // Set only after the count went up: if that raises, the unit stays uncounted and the next call
    // tries again.
    counted = true;
}

void UncountObjectDatabaseUser(bool &counted)
{
    if (!counted)
        return;
    // Cleared before the removal, so an error there cannot lead to the same unit being uncounted
    // twice.
    counted = false;
    RemoveObjectDatabaseUser();
}

void CloseObjectFileQuietly(TObjectFile *file)
{
    if (!file)
        return;
    try {
        // Swallowing everything lets CloseUnitFile go on to free the file and uncount the unit.
        file->Close();
    } catch (...) { }
}

std::shared_ptr<kwa::db::Database> EngineDatabaseOf(TObjectFile &file)
{
    TObjectDatabase *database = file.Database();
    auto *driver = database ? dynamic_cast<TBdeOdbDriver *>(&database->Driver()) : nullptr;
    // Another kind of driver gives an empty pointer here, where TEngineKey::Of raises.
    return driver ? driver->EngineDatabase() : nullptr;
}

TEngineKey TEngineKey::Of(TObjectFile &file, const QString &key)
{
    using kwa::db::Query;
    TObjectDatabase *database = file.Database();
    auto *driver = database ? dynamic_cast<TBdeOdbDriver *>(&database->Driver()) : nullptr;
    if (!driver || !driver->EngineDatabase())
        throw Exception(QStringLiteral("The rows of %1 cannot be listed").arg(file.TableName()));
    TEngineKey found;
    found.db = driver->EngineDatabase();
    found.table = Query::quoteIdentifier(found.db->storedName(file.TableName()));
    found.column = Query::quoteIdentifier(kwa::db::fieldColumnName(key));
    found.compared = found.column;
    for (const kwa::db::IndexDef &index : found.db->tableDef(file.TableName()).indexes) {
        // Only an index on this one field counts, and the first match decides. Without one, the
        // plain column in ascending order stands. A descending, case-insensitive index gives the
        // noCase form in `compared` and " DESC" in `direction`.
        if (index.fields.size() == 1 && index.fields.front().compare(key, Qt::CaseInsensitive) == 0) {
            if (index.options & kwa::db::ixCaseInsensitive)
                found.compared = Query::noCase(*found.db, found.column);
            if (index.options & kwa::db::ixDescending)
                found.direction = QStringLiteral(" DESC");
            break;
        }
    }
    return found;
}

QString TEngineKey::comparedValue(const QString &value) const
{
    // The two differ only when Of found a case-insensitive index; the value then needs the same
    // wrapping as the column, or the two sides would compare differently.
    return compared == column ? value : kwa::db::Query::noCase(*db, value);
}

QStringList ReadObjectKeys(TObjectFile &file, const QString &key)
{
    const TEngineKey at = TEngineKey::Of(file, key);
    // The rowid settles ties, so rows whose keys compare equal come in a repeatable order.
    kwa::db::SqlStatement read(*at.db,
        QStringLiteral("SELECT %1 FROM %2 ORDER BY %3%4, rowid").arg(at.column, at.table, at.compared, at.direction),
        false);
    QStringList keys;
    while (read.step())
        keys.append(read.column(0).toString());
    return keys;
}

QString LastObjectKey(TObjectFile &file, const QString &key)
{
    const TEngineKey at = TEngineKey::Of(file, key);
    // The index's order turned round: its last row first.
    const QString back = at.direction.isEmpty() ? QStringLiteral(" DESC") : QString();
    // With an ascending index over A, B, C, `back` is " DESC" and C comes first; with a descending
    // one the list runs C, B, A, `back` is empty and A comes first.
    kwa::db::SqlStatement read(*at.db,
        QStringLiteral("SELECT %1 FROM %2 ORDER BY %3%4, rowid%4 LIMIT 1").arg(at.column, at.table, at.compared, back),
        false);
    return read.step() ? read.column(0).toString() : QString();
}

void InsertObjectRow(TObjectFile &file, const TObject &object)
{
    Cleared(file, [&] {
        file.InsertFrom(object);
        // Cleared stores the step's result in a variable, so the step has to return something.
        return true;
    });
}

// Not wrapped in Cleared, because the callers below take, update or delete the row that this
// search leaves current.
bool SeekObjectRow(TObjectFile &file, const QString &index, const TObject &key)
{
    // The key search finds nothing in an empty file: no separate look first.
    file.SetIndexName(index);
    return file.Find(key);
}

std::unique_ptr<TObject> FindObjectRow(TObjectFile &file, const QString &index, const TObject &key)
{
    return Cleared(file, [&] {
        // The file's own copy of the row's object is handed over: the file
        // is left without one anyway.
        std::unique_ptr<TObject> result;
        if (SeekObjectRow(file, index, key))
            result = file.TakeCurrentObject();
        return result;
    });
}

bool RewriteObjectRow(TObjectFile &file, const QString &index, const TObject &key, const TObject &object)
{
    return Cleared(file, [&] {
        // `key` picks the row and `object` supplies its new contents, so the two may carry
        // different ids.
        if (!SeekObjectRow(file, index, key))
            return false;
        file.UpdateFrom(object);
        return true;
    });
}

bool DeleteObjectRow(TObjectFile &file, const QString &index, const TObject &key)
{
    return Cleared(file, [&] {
        if (!SeekObjectRow(file, index, key))
            return false;
        file.Delete();
        return true;
    });
}

// --- files keyed by the object's id ----------------------------------------------------------

TIdObjectFile::TIdObjectFile(TObjectDatabase &database, const TClassRef &objectClass,
    const QString &tableName, const QString &keyName, int keySize)
    : TObjectFile(database, objectClass, tableName)
    , m_keyName(keyName)
    , m_keySize(keySize)
{ }

// Only the id is filled in, which is enough for a search because the index covers that field
// alone.
std::unique_ptr<TObject> TIdObjectFile::KeyOf(const QString &id) const
{
    std::unique_ptr<TObject> key = ObjectClass().CreateBlank();
    SetObjectId(*key, id);
    return key;
}

void TIdObjectFile::ObjectToFields(const TObject &object)
{
    FieldByName(m_keyName).SetStringValue(ObjectId(object));
}

void TIdObjectFile::FieldsToObject(TObject &object)
{
    SetObjectId(object, FieldByName(m_keyName).GetStringValue());
}

void TIdObjectFile::DefineFields()
{
    // The key size has to fit 0 to 255, as the cast keeps only the low eight bits: 300 would
    // become 44.
    AddField(m_keyName, oftString, uint8_t(m_keySize));
}

void TIdObjectFile::DefineIndexes()
{
    // The index bears the field's name, which is why TObjectFileUnit passes KeyFieldName() as the
    // index to search.
    AddIndex(m_keyName, {oioPrimary, oioUnique}, {m_keyName});
}
