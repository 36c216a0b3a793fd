/*
 * Maps object files onto tables of the engine database: declared fields become columns, and the
 * serialized object goes into one BLOB column of the same row. DoOpen turns the database name into
 * a folder and a table type, and that type then steers how indexes are created, named and checked.
 * OpenTable hands out a handle for an opened table; the row, cursor and lock methods turn it back
 * into the table through TableOf and pass the call on. Transactions and the creating, dropping and
 * packing of tables go through Engine(), which needs the driver to be open.
 */
#include "core/bde_odb_driver.h"

#include "platform/db/query.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"

#include <QFileInfo>
#include <QIODevice>

using kwa::db::EDBEngineError;
using kwa::db::FieldDef;
using kwa::db::FieldKind;
using kwa::db::IndexDef;
using kwa::db::TableDef;

// Part of the stored table layout: DoCreateObjectFile makes the column, setColumns fills it and
// DoReadObject reads it, so a new name here would no longer find the records of existing tables.
const QString TBdeOdbDriver::ObjectColumn = QStringLiteral("Object");

namespace {

// The folder a database name stands for when it names an existing directory
// (native, or in Windows form through the drive mapping); empty otherwise.
QString existingDirectory(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QString();
    // A relative name is looked up from the working directory, so a folder there with the name of
    // an alias is taken before the alias.
    const QFileInfo native(name);
    if (native.isDir())
        return native.absoluteFilePath();
    // Only a name with a backslash or a colon can be a Windows path; a plain alias name such as
    // "Main" skips the mapping.
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':'))) {
        const QFileInfo mapped(kwa::paths::toNative(name));
        if (mapped.isDir())
            return mapped.absoluteFilePath();
    }
    return QString();
}

// Gives a field's value in the variant type that matches its column, for use in key searches.
// Auto-increment fields count as integers here, although setColumns never writes them. A type
// outside the four gives an invalid QVariant.
QVariant fieldValue(const TOdbField &field)
{
    switch (field.FieldType()) {
    case oftString:
        return field.GetStringValue();
    case oftFloat:
        return field.GetFloatValue();
    case oftInteger:
    case oftAutoInc:
        return field.GetIntegerValue();
    }
    return QVariant();
}

// Sets the declared fields' columns (the table gives auto-increment values
// itself) and the object record.
void setColumns(TOdbBdeTable &table, TUnorderedList &fields, TObjectStream &stream)
{
    for (TOdbField *field : OdbItems<TOdbField>(fields)) {
        kwa::db::Field column = table.fieldByName(field->Name());
        switch (field->FieldType()) {
        case oftString:
            column.setAsString(field->GetStringValue());
            break;
        case oftFloat:
            column.setAsFloat(field->GetFloatValue());
            break;
        case oftInteger:
            column.setAsInteger(field->GetIntegerValue());
            break;
        case oftAutoInc:
            break;
        }
    }
    // The record is read from the start wherever the stream's position was left; without the seek,
    // a stream just written to would give no bytes.
    QIODevice &device = stream.Device();
    device.seek(0);
    table.fieldByName(TBdeOdbDriver::ObjectColumn).setAsBytes(device.readAll());
}

// The values follow the order of the index's fields, not of the field list: an index over Name,
// then Id gives the list [Name, Id] even when Id is declared first.
QVariantList keyValues(TUnorderedList &fields, const TOdbIndex &index)
{
    QVariantList values;
    for (const QString &name : index.FieldNames())
        values.append(fieldValue(OdbFieldByName(fields, name)));
    return values;
}

} // namespace

// --- TOdbBdeTable ---------------------------------------------------------

TOdbBdeTable::TOdbBdeTable(
    std::shared_ptr<kwa::db::Database> database, const QString &tableName, TBdeTableType tableType)
    : kwa::db::Table(std::move(database), tableName)
    , m_tableType(tableType)
{ }

// --- TBdeOdbDriver --------------------------------------------------------

TBdeOdbDriver::TBdeOdbDriver(const QString &databaseName)
    : TOdbDriver(databaseName)
{
    // Lets AliasName() answer before the first open. DoOpen decides again, since the folder may
    // have appeared or gone in the meantime.
    if (existingDirectory(databaseName).isEmpty())
        m_aliasName = databaseName;
}

TBdeOdbDriver::~TBdeOdbDriver()
{
    // An exception leaving a destructor would end the program, so a failing close is dropped here;
    // callers who need the error must call Close() themselves first.
    try {
        if (Opened())
            Close();
    } catch (...) { }
    // The tables go before the engine database they were opened on.
    ClearTables();
}

const TOdbDriverClass &TBdeOdbDriver::DriverClass()
{
    // Built once, on the first call, so each caller gets a reference to the same object. The
    // lambda is the factory that makes a driver for a database name.
    static const TOdbDriverClass cls(
        "TBdeOdbDriver", [](const QString &databaseName) -> std::unique_ptr<TOdbDriver> {
            return std::make_unique<TBdeOdbDriver>(databaseName);
        });
    return cls;
}

// The types that fieldValue, setColumns and DoCreateObjectFile have a case for; a further type
// needs one in all three.
TOdbFieldTypes TBdeOdbDriver::SupportedFieldTypes() const
{
    return {oftString, oftFloat, oftInteger, oftAutoInc};
}

// The answer rests on m_tableType, which DoOpen sets, so it holds for the database only once the
// driver is open.
bool TBdeOdbDriver::NeedsKeyCheckOnInsert() const
{
    return m_tableType == ttDBase;
}

bool TBdeOdbDriver::NeedsKeyCheckOnUpdate() const
{
    return m_tableType == ttDBase;
}

// Although const, this can replace m_database. The result refers to the member itself, so a later
// call can change what an earlier reference leads to; copy the pointer to hold on to one database.
const std::shared_ptr<kwa::db::Database> &TBdeOdbDriver::EngineDatabase() const
{
    // Not inside a transaction: that stays on the database it began on.
    if (m_database && !m_database->inTransaction())
        m_database = m_database->now();
    return m_database;
}

// The way to the database for work that must have one: it raises EOdbDatabaseNotOpened where
// EngineDatabase() would give null. The check also refreshes m_database, so the last line returns
// the current one.
kwa::db::Database &TBdeOdbDriver::Engine() const
{
    if (!EngineDatabase())
        RaiseOdbError<EOdbDatabaseNotOpened>();
    return *m_database;
}

// Engine() may still move to another database before the transaction starts. From then on
// inTransaction() holds it in place, so Commit and Rollback reach the database the transaction
// began on.
void TBdeOdbDriver::StartTransaction()
{
    Engine().startTransaction();
}

void TBdeOdbDriver::Commit()
{
    Engine().commit();
}

void TBdeOdbDriver::Rollback()
{
    Engine().rollback();
}

void TBdeOdbDriver::DoOpen(const QString &, const QString &, const QString &)
{
    // Our storage has no server or login: the three values are not used.
    const QString directory = existingDirectory(DatabaseName());
    QString folder;
    // Folder and type are gathered in locals and the type is stored only after the database has
    // opened, so a failed open leaves m_tableType as it was.
    TBdeTableType tableType = m_tableType;
    if (!directory.isEmpty()) {
        m_aliasName.clear();
        folder = directory;
        tableType = ttParadox;
    } else {
        m_aliasName = DatabaseName();
        try {
            folder = kwa::dbconfig::aliasPath(m_aliasName);
            // Only a STANDARD alias has its default driver looked at, ignoring case and outer
            // blanks: " dBase " gives ttDBase. With another driver or alias type the value already
            // in m_tableType stays, which is ttDefault on a first open.
            if (kwa::dbconfig::aliasType(m_aliasName).compare(QLatin1String("STANDARD"), Qt::CaseInsensitive)
                == 0) {
                const QString driver = kwa::dbconfig::aliasDefaultDriver(m_aliasName).trimmed();
                if (driver.compare(QLatin1String("DBASE"), Qt::CaseInsensitive) == 0)
                    tableType = ttDBase;
                else if (driver.compare(QLatin1String("PARADOX"), Qt::CaseInsensitive) == 0)
                    tableType = ttParadox;
            }
        } catch (const kwa::dbconfig::EAliasNotFound &e) {
            // Turned into the engine's error type, so that callers meet an unknown alias as an
            // EDBEngineError like other engine failures.
            throw EDBEngineError(kwa::db::ErrNoSuchAlias, e.message());
        }
    }
    m_database = kwa::db::Database::open(folder);
    m_tableType = tableType;
}

void TBdeOdbDriver::DoClose()
{
    // Drops only the driver's own reference. Tables were given a shared pointer too, so a table
    // still around can keep the database alive.
    m_database.reset();
}

// The cast is unchecked. It holds because OpenTable, which adds the tables here, makes them all
// TOdbBdeTable; adding another kind of table would break every method that takes a handle.
TOdbBdeTable &TBdeOdbDriver::TableOf(qint32 handle) const
{
    return *static_cast<TOdbBdeTable *>(TableOfHandle(handle));
}

qint32 TBdeOdbDriver::OpenTable(const QString &tableName, TObjectFile &file, bool exclusive)
{
    auto table = std::make_unique<TOdbBdeTable>(EngineDatabase(), tableName, m_tableType);
    if (m_tableType == ttParadox) {
        // The declared name of the first primary index is kept with the table, since the engine's
        // own primary index is unnamed; DoGetIndexName and DoSetIndexName translate with it.
        for (TOdbIndex *index : OdbItems<TOdbIndex>(file.Indexes())) {
            if (index->Options().Contains(oioPrimary)) {
                table->SetPrimaryIndexName(index->Name());
                break;
            }
        }
    }
    // Opened before it is added: if this throws, the unique_ptr frees the table and no handle is
    // given out.
    table->open(exclusive);
    return AddTable(std::move(table));
}

qint32 TBdeOdbDriver::DoOpenObjectFile(const QString &tableName, TObjectFile &file)
{
    return OpenTable(tableName, file, false);
}

qint32 TBdeOdbDriver::DoOpenObjectFileExclusive(const QString &tableName, TObjectFile &file)
{
    return OpenTable(tableName, file, true);
}

void TBdeOdbDriver::DoCloseObjectFile(qint32 handle)
{
    // The table is closed first, while the handle still leads to it; RemoveTable then ends the
    // handle.
    TableOf(handle).close();
    RemoveTable(handle);
}

void TBdeOdbDriver::DoDropObjectFile(const QString &tableName)
{
    Engine().dropTable(tableName);
}

void TBdeOdbDriver::DoCreateObjectFile(const QString &tableName, TObjectFile &file)
{
    TableDef def;
    def.name = tableName;
    for (TOdbField *field : OdbItems<TOdbField>(file.Fields())) {
        FieldDef column;
        column.name = field->Name();
        switch (field->FieldType()) {
        case oftString:
            column.kind = FieldKind::Alpha;
            // The column is one character shorter than the declared size, but never below 1: a
            // size of 21 gives 20, and sizes 1 and 0 both give 1.
            column.size = qMax(1, int(field->Size()) - 1);
            break;
        case oftFloat:
            column.kind = FieldKind::Number;
            break;
        case oftInteger:
            column.kind = FieldKind::Long;
            break;
        case oftAutoInc:
            column.kind = FieldKind::AutoInc;
            break;
        }
        def.fields.append(column);
    }
    // A dBASE table keeps the record in a BLOB too: our storage has no memo
    // translation to switch off.
    def.fields.append(FieldDef {ObjectColumn, FieldKind::Blob, 0, false});

    QList<IndexDef> indexes;
    for (TOdbIndex *index : OdbItems<TOdbIndex>(file.Indexes())) {
        IndexDef ix;
        ix.name = index->Name();
        for (const QString &name : index->FieldNames())
            ix.fields.append(OdbFieldByName(file.Fields(), name).Name());
        const TOdbIndexOptions options = index->Options();
        // The same primary index "ById" comes out in three ways: unnamed with ixPrimary for
        // Paradox, named "ById" with ixUnique for the default type, and named "ById" with neither
        // flag for dBASE. Case-insensitivity is also dropped for dBASE, while descending order is
        // set for all three below.
        switch (m_tableType) {
        case ttParadox:
            if (options.Contains(oioPrimary)) {
                ix.name.clear();
                ix.options |= kwa::db::ixPrimary;
            }
            if (options.Contains(oioUnique))
                ix.options |= kwa::db::ixUnique;
            if (options.Contains(oioCaseInsensitive))
                ix.options |= kwa::db::ixCaseInsensitive;
            break;
        case ttDefault:
            if (options.Contains(oioPrimary) || options.Contains(oioUnique))
                ix.options |= kwa::db::ixUnique;
            if (options.Contains(oioCaseInsensitive))
                ix.options |= kwa::db::ixCaseInsensitive;
            break;
        case ttDBase:
            // Uniqueness is the object file's key check; the engine's
            // expression keys are plain field keys here.
            break;
        }
        if (options.Contains(oioDescending))
            ix.options |= kwa::db::ixDescending;
        indexes.append(ix);
    }

    kwa::db::Database &engine = Engine();
    if (m_tableType == ttDBase) {
        // The table and its indexes together: another program never finds
        // the table without them.
        kwa::db::Transaction transaction(engine);
        engine.createTable(def);
        for (const IndexDef &ix : std::as_const(indexes))
            engine.addIndex(def.name, ix);
        // Reached only when the table and all its indexes were made; an exception from addIndex
        // leaves the block without a commit.
        transaction.commit();
    } else {
        // The other types hand the indexes over inside the definition, so one createTable call
        // makes everything and no transaction is opened here.
        def.indexes = indexes;
        engine.createTable(def);
    }
}

void TBdeOdbDriver::DoInsertRow(qint32 handle, TUnorderedList &fields, TObjectStream &stream)
{
    TOdbBdeTable &table = TableOf(handle);
    table.append();
    try {
        setColumns(table, fields, stream);
        table.post();
        // setColumns skipped these fields, so the numbers the table gave are copied back into the
        // caller's fields after the post.
        for (TOdbField *field : OdbItems<TOdbField>(fields)) {
            if (field->FieldType() == oftAutoInc)
                field->SetIntegerValue(table.fieldByName(field->Name()).asInteger());
        }
    } catch (...) {
        // Cancel ends the half-made row so the table does not stay in insert state. Its own error
        // is swallowed, so that the throw below passes on the first one, which tells why the
        // insert failed.
        try {
            table.cancel();
        } catch (...) { }
        throw;
    }
}

void TBdeOdbDriver::DoUpdateRow(qint32 handle, TUnorderedList &fields, TObjectStream &stream)
{
    TOdbBdeTable &table = TableOf(handle);
    // If the engine refuses the edit, the row lock of this handle is released and the edit tried
    // once more. A second refusal goes to the caller, and by then the lock from DoLockRow has been
    // given up.
    try {
        table.edit();
    } catch (const EDBEngineError &) {
        DoUnlockRow(handle);
        table.edit();
    }
    try {
        setColumns(table, fields, stream);
        table.post();
    } catch (...) {
        try {
            table.cancel();
        } catch (...) { }
        throw;
    }
}

void TBdeOdbDriver::DoDeleteRow(qint32 handle)
{
    TableOf(handle).deleteRecord();
}

// An empty engine name on a Paradox table means the primary index, so the declared name is
// returned instead. For other types the empty name is passed on as it is.
QString TBdeOdbDriver::DoGetIndexName(qint32 handle)
{
    TOdbBdeTable &table = TableOf(handle);
    const QString name = table.indexName();
    if (name.isEmpty() && table.TableType() == ttParadox)
        return table.PrimaryIndexName();
    return name;
}

// The reverse of DoGetIndexName: with "ById" as the declared primary name, "ById" selects the
// engine's unnamed index and other names go through unchanged. The comparison is case-sensitive.
void TBdeOdbDriver::DoSetIndexName(qint32 handle, const QString &name)
{
    TOdbBdeTable &table = TableOf(handle);
    if (table.TableType() == ttParadox && !table.PrimaryIndexName().isEmpty()
        && name == table.PrimaryIndexName())
        table.setIndexName(QString());
    else
        table.setIndexName(name);
}

void TBdeOdbDriver::DoReadObject(qint32 handle, TObjectStream &stream)
{
    // The record is written at the stream's current position, with no rewind before or after. A
    // short write raises an error, so a cut-off record is not taken for a whole one.
    const QByteArray bytes = TableOf(handle).fieldByName(ObjectColumn).asBytes();
    if (stream.Device().write(bytes) != bytes.size())
        throw EWriteError(QStringLiteral("Stream write error"));
}

bool TBdeOdbDriver::DoLockRow(qint32 handle)
{
    try {
        return TableOf(handle).lockRow();
    } catch (const EDBEngineError &e) {
        // Both codes mean the lock is taken, an expected outcome reported as false; other engine
        // errors still reach the caller.
        if (e.code() == kwa::db::ErrRecordLocked || e.code() == kwa::db::ErrAlreadyLocked)
            return false;
        throw;
    }
}

void TBdeOdbDriver::DoUnlockRow(qint32 handle)
{
    TableOf(handle).unlockRow();
}

bool TBdeOdbDriver::DoNext(qint32 handle)
{
    return TableOf(handle).next();
}

bool TBdeOdbDriver::DoPrior(qint32 handle)
{
    return TableOf(handle).prior();
}

bool TBdeOdbDriver::DoFirst(qint32 handle)
{
    return TableOf(handle).first();
}

bool TBdeOdbDriver::DoLast(qint32 handle)
{
    return TableOf(handle).last();
}

// The index serves only to pick and order the key values; nothing here selects it on the table, so
// that must be done through DoSetIndexName beforehand.
bool TBdeOdbDriver::DoFindKey(qint32 handle, TUnorderedList &fields, const TOdbIndex &index)
{
    TOdbBdeTable &table = TableOf(handle);
    return table.findKey(keyValues(fields, index));
}

void TBdeOdbDriver::DoFindNearest(qint32 handle, TUnorderedList &fields, const TOdbIndex &index)
{
    TOdbBdeTable &table = TableOf(handle);
    table.findNearest(keyValues(fields, index));
}

int TBdeOdbDriver::DoRecordCount(qint32 handle)
{
    return TableOf(handle).recordCount();
}

TOdbDriverBookmark TBdeOdbDriver::DoGetBookmark(qint32 handle)
{
    return TableOf(handle).bookmark();
}

void TBdeOdbDriver::DoGotoBookmark(qint32 handle, const TOdbDriverBookmark &bookmark)
{
    // The pointer form of any_cast gives null instead of throwing, so an empty bookmark, such as
    // one DoFreeBookmark has reset, is ignored as well.
    const auto *mark = std::any_cast<kwa::db::Bookmark>(&bookmark);
    // A bookmark taken while no row was current leaves the table where it is.
    if (!mark || !mark->isValid())
        return;
    TableOf(handle).gotoBookmark(*mark);
}

void TBdeOdbDriver::DoFreeBookmark(qint32, TOdbDriverBookmark &bookmark)
{
    bookmark.reset();
}

bool TBdeOdbDriver::DoIsEmpty(qint32 handle)
{
    return TableOf(handle).isEmpty();
}

void TBdeOdbDriver::DoPack(qint32 handle)
{
    TOdbBdeTable &table = TableOf(handle);
    // The type is tested before the open mode, so a table that fails both tests reports the wrong
    // type.
    if (table.TableType() != ttDBase)
        RaiseOdbError<EBdePackOnlyAppliesToDbaseTables>();
    if (!table.isExclusive())
        RaiseOdbError<EBdeTableNotOpenedExclusively>();
    // An identifier cannot be passed as a value, so the table's name goes into the statement text
    // in quoted form.
    Engine().execute(
        QStringLiteral("REINDEX ") + kwa::db::Query::quoteIdentifier(Engine().storedName(table.tableName())));
}
