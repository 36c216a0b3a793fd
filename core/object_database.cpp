#include "core/object_database.h"

#include "core/bde_odb_driver.h"
#include "core/code_page.h"
#include "core/value_formats.h"

#include <QtEndian>

#include <cstring>

// --- errors ---------------------------------------------------------------

QString OdbErrorMessage(const QString &className, const QString &detail)
{
    if (detail.isNull())
        return className;
    return className + QLatin1Char('.') + QChar(13) + detail;
}

// --- registration ---------------------------------------------------------

uint8_t CompareOdbField(const TObject *a, const TObject *b)
{
    return CompareStringsNoCase(
        static_cast<const TOdbField *>(a)->Name(), static_cast<const TOdbField *>(b)->Name());
}

uint8_t CompareOdbIndex(const TObject *a, const TObject *b)
{
    return CompareStringsNoCase(
        static_cast<const TOdbIndex *>(a)->Name(), static_cast<const TOdbIndex *>(b)->Name());
}

struct OdbStreaming
{
    // Body: tagged string name; tagged integer type; tagged integer size;
    // then size raw bytes of the value buffer.
    static void WriteField(const TObject *object, TObjectWriter &w)
    {
        const auto *field = static_cast<const TOdbField *>(object);
        w.WriteString(field->m_name);
        w.WriteInteger(field->m_fieldType);
        w.WriteInteger(field->m_size);
        w.Write(field->m_value);
    }

    static void ReadField(TObject *object, TObjectReader &r)
    {
        auto *field = static_cast<TOdbField *>(object);
        field->m_name = r.ReadString();
        const qint32 type = r.ReadInteger();
        if (type < oftString || type > oftAutoInc)
            TObjectReader::InvalidValue();
        const qint32 size = r.ReadInteger();
        if (size < 0 || size > 255)
            TObjectReader::InvalidValue();
        field->m_fieldType = TOdbFieldType(type);
        field->m_size = uint8_t(size);
        field->m_value = r.ReadBytes(size);
    }

    // Body: the key-field list as a nested record; tagged string name; tagged
    // integer count of options; each option of the set in ascending order.
    static void WriteIndex(const TObject *object, TObjectWriter &w)
    {
        const auto *index = static_cast<const TOdbIndex *>(object);
        w.WriteObject(index->m_fields.get());
        w.WriteString(index->m_name);
        std::vector<qint32> options;
        for (qint32 option = oioPrimary; option <= oioDescending; ++option) {
            if (index->m_options.Contains(TOdbIndexOption(option)))
                options.push_back(option);
        }
        w.WriteInteger(qint32(options.size()));
        for (qint32 option : options)
            w.WriteInteger(option);
    }

    static void ReadIndex(TObject *object, TObjectReader &r)
    {
        auto *index = static_cast<TOdbIndex *>(object);
        std::unique_ptr<TUnorderedList> fields = r.ReadObjectOf<TUnorderedList>();
        if (!fields)
            TObjectReader::InvalidValue();
        index->m_fields = std::move(fields);
        index->m_name = r.ReadString();
        const qint32 count = r.ReadInteger();
        if (count < 0 || count > 4)
            TObjectReader::InvalidValue();
        index->m_options = TOdbIndexOptions();
        for (qint32 i = 0; i < count; ++i) {
            const qint32 option = r.ReadInteger();
            if (option < oioPrimary || option > oioDescending)
                TObjectReader::InvalidValue();
            index->m_options.Include(TOdbIndexOption(option));
        }
    }
};

void RegisterObjectDatabaseClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterCompareFunc(QStringLiteral("CompareOdbField"), CompareOdbField);
    RegisterCompareFunc(QStringLiteral("CompareOdbIndex"), CompareOdbIndex);
    RegisterStreamable(TOdbField::StaticClass(), {OdbStreaming::ReadField}, {OdbStreaming::WriteField});
    RegisterStreamable(TOdbIndex::StaticClass(), {OdbStreaming::ReadIndex}, {OdbStreaming::WriteIndex});
}

// --- TOdbField ------------------------------------------------------------

TOdbField::TOdbField(const QString &name, TOdbFieldType fieldType, uint8_t size)
    : m_name(name)
    , m_fieldType(fieldType)
{
    RegisterObjectDatabaseClasses();
    switch (fieldType) {
    case oftString:
        m_size = size;
        break;
    case oftFloat:
        m_size = 10;
        break;
    case oftInteger:
    case oftAutoInc:
        m_size = 4;
        break;
    }
    m_value = QByteArray(m_size, '\0');
}

void TOdbField::CheckType(TOdbFieldType a, TOdbFieldType b) const
{
    if (m_fieldType != a && m_fieldType != b)
        RaiseOdbError<EOdbInvalidFieldType>();
}

QString TOdbField::GetStringValue() const
{
    CheckType(oftString);
    if (m_value.isEmpty())
        return QString();
    const int length = qMin(int(uint8_t(m_value[0])), int(m_value.size()) - 1);
    return FromCp1252(m_value.constData() + 1, length);
}

void TOdbField::SetStringValue(const QString &value)
{
    CheckType(oftString);
    if (m_value.isEmpty())
        return;
    const QByteArray bytes = ToCp1252(value).left(m_value.size() - 1);
    m_value.fill('\0');
    m_value[0] = char(uint8_t(bytes.size()));
    std::memcpy(m_value.data() + 1, bytes.constData(), size_t(bytes.size()));
}

double TOdbField::GetFloatValue() const
{
    CheckType(oftFloat);
    TExtended value;
    std::memcpy(value.Bytes.data(), m_value.constData(), value.Bytes.size());
    return ExtendedToDouble(value);
}

void TOdbField::SetFloatValue(double value)
{
    CheckType(oftFloat);
    const TExtended extended = DoubleToExtended(value);
    std::memcpy(m_value.data(), extended.Bytes.data(), extended.Bytes.size());
}

qint32 TOdbField::GetIntegerValue() const
{
    CheckType(oftInteger, oftAutoInc);
    return qFromLittleEndian<qint32>(m_value.constData());
}

void TOdbField::SetIntegerValue(qint32 value)
{
    CheckType(oftInteger, oftAutoInc);
    qToLittleEndian<qint32>(value, m_value.data());
}

bool TOdbField::SameValue(const TOdbField &other) const
{
    const auto integral = [](TOdbFieldType t) { return t == oftInteger || t == oftAutoInc; };
    if (m_fieldType != other.m_fieldType && !(integral(m_fieldType) && integral(other.m_fieldType)))
        RaiseOdbError<EOdbFieldsNotComparable>();
    switch (m_fieldType) {
    case oftString:
        return GetStringValue() == other.GetStringValue();
    case oftFloat: {
        TExtended a, b;
        std::memcpy(a.Bytes.data(), m_value.constData(), a.Bytes.size());
        std::memcpy(b.Bytes.data(), other.m_value.constData(), b.Bytes.size());
        return CompareExtended(a, b) == CompareResult::Equal;
    }
    case oftInteger:
    case oftAutoInc:
        return GetIntegerValue() == other.GetIntegerValue();
    }
    RaiseOdbError<EOdbFieldTypeNotSupported>();
}

// --- TOdbIndex ------------------------------------------------------------

TOdbIndex::TOdbIndex()
{
    RegisterObjectDatabaseClasses();
}

TOdbIndex::TOdbIndex(const QString &name, TOdbIndexOptions options, const QStringList &fieldNames)
    : m_name(name)
    , m_options(options)
    , m_fields(std::make_unique<TUnorderedList>(TStringCombo::StaticClass(), CompareStringComboNoCase))
{
    RegisterObjectDatabaseClasses();
    for (const QString &fieldName : fieldNames)
        m_fields->Append(new TStringCombo(fieldName));
}

QStringList TOdbIndex::FieldNames() const
{
    QStringList names;
    for (TStringCombo *combo : OdbItems<TStringCombo>(*m_fields))
        names.append(combo->Text());
    return names;
}

TOdbField &OdbFieldByName(TContainer &fields, const QString &name)
{
    for (TOdbField *field : OdbItems<TOdbField>(fields)) {
        if (field->Name().compare(name, Qt::CaseInsensitive) == 0)
            return *field;
    }
    RaiseOdbError<EOdbFieldDoesNotExist>(name);
}

// --- TObjectFileData ------------------------------------------------------

TObjectFileData::TObjectFileData(qint32 handle, std::unique_ptr<QObject> table)
    : m_handle(handle)
    , m_table(std::move(table))
{ }

TObjectFileData::~TObjectFileData() = default;

namespace {

uint8_t compareFileData(const TObject *a, const TObject *b)
{
    return CompareIntegers(
        static_cast<const TObjectFileData *>(a)->Handle(), static_cast<const TObjectFileData *>(b)->Handle());
}

// Object files are matched by identity.
uint8_t compareIdentity(const TObject *a, const TObject *b)
{
    if (a == b)
        return CompareResult::Equal;
    return std::less<const TObject *>()(a, b) ? CompareResult::Less : CompareResult::Greater;
}

// An entry of the driver registry: the combo owns this holder, never the
// driver class itself.
class TOdbDriverClassHolder : public TObject
{
    KWA_OBJECT(TOdbDriverClassHolder, TObject)
public:
    explicit TOdbDriverClassHolder(const TOdbDriverClass &cls)
        : Class(&cls)
    { }
    const TOdbDriverClass *Class = nullptr;

private:
    TOdbDriverClassHolder() = default;
};

struct DriverRegistry
{
    DriverRegistry()
        : list(TStringCombo::StaticClass(), CompareStringComboNoCase)
    {
        // The engine driver is registered as the registry comes to be, so no
        // link order can leave it out.
        add(TBdeOdbDriver::DriverClass(), QStringLiteral("BDE"));
    }

    void add(const TOdbDriverClass &cls, const QString &name)
    {
        const TStringCombo key(name);
        if (list.Find(&key))
            RaiseOdbError<EOdbDriverAlreadyRegistered>(name);
        list.Append(new TStringCombo(name, std::make_unique<TOdbDriverClassHolder>(cls)));
    }

    TUnorderedList list;
};

DriverRegistry &driverRegistry()
{
    static DriverRegistry registry;
    return registry;
}

} // namespace

// --- driver classes and registry ------------------------------------------

TOdbDriverClass::TOdbDriverClass(const char *name, Factory factory)
    : m_name(QString::fromLatin1(name))
    , m_factory(factory)
{ }

std::unique_ptr<TOdbDriver> TOdbDriverClass::Create(const QString &databaseName) const
{
    std::unique_ptr<TOdbDriver> driver = m_factory(databaseName);
    driver->m_supportedFieldTypes = driver->SupportedFieldTypes();
    return driver;
}

void RegisterOdbDriver(const TOdbDriverClass &driverClass, const QString &name)
{
    driverRegistry().add(driverClass, name);
}

const TOdbDriverClass *FindOdbDriver(const QString &name)
{
    DriverRegistry &registry = driverRegistry();
    const TStringCombo key(name);
    if (!registry.list.Find(&key))
        return nullptr;
    return static_cast<TOdbDriverClassHolder *>(
        static_cast<TStringCombo *>(registry.list.Current())->Object())
        ->Class;
}

// --- TOdbDriver -----------------------------------------------------------

TOdbDriver::TOdbDriver(const QString &databaseName)
    : m_files(TObjectFileData::StaticClass(), compareFileData, 200, 50)
    , m_databaseName(databaseName)
{ }

TOdbDriver::~TOdbDriver()
{
    if (m_opened) {
        try {
            Close();
        } catch (...) { }
    }
}

void TOdbDriver::CheckOpened() const
{
    if (!m_opened)
        RaiseOdbError<EOdbDatabaseNotOpened>();
}

void TOdbDriver::Open(const QString &serverName, const QString &userName, const QString &password)
{
    DoOpen(serverName, userName, password);
    m_opened = true;
}

void TOdbDriver::Close()
{
    DoClose();
    m_opened = false;
}

bool TOdbDriver::NeedsKeyCheckOnInsert() const
{
    return false;
}

bool TOdbDriver::NeedsKeyCheckOnUpdate() const
{
    return false;
}

void TOdbDriver::StartTransaction()
{
    RaiseOdbError<EOdbTransactionNotSupported>();
}

void TOdbDriver::Commit()
{
    RaiseOdbError<EOdbTransactionNotSupported>();
}

void TOdbDriver::Rollback()
{
    RaiseOdbError<EOdbTransactionNotSupported>();
}

void TOdbDriver::DoOpen(const QString &, const QString &, const QString &) { }

void TOdbDriver::DoClose() { }

qint32 TOdbDriver::DoOpenObjectFileExclusive(const QString &, TObjectFile &)
{
    RaiseOdbError<EOdbFileLockingNotSupported>();
}

bool TOdbDriver::DoLockRow(qint32)
{
    RaiseOdbError<EOdbObjectLockingNotSupported>();
}

void TOdbDriver::DoUnlockRow(qint32)
{
    RaiseOdbError<EOdbObjectLockingNotSupported>();
}

bool TOdbDriver::DoIsEmpty(qint32 handle)
{
    return DoRecordCount(handle) == 0;
}

void TOdbDriver::DoPack(qint32) { }

qint32 TOdbDriver::OpenObjectFile(const QString &tableName, TObjectFile &file)
{
    CheckOpened();
    return DoOpenObjectFile(tableName, file);
}

qint32 TOdbDriver::OpenObjectFileExclusive(const QString &tableName, TObjectFile &file)
{
    CheckOpened();
    return DoOpenObjectFileExclusive(tableName, file);
}

void TOdbDriver::CloseObjectFile(qint32 handle)
{
    CheckOpened();
    DoCloseObjectFile(handle);
}

void TOdbDriver::DropObjectFile(const QString &tableName)
{
    CheckOpened();
    DoDropObjectFile(tableName);
}

void TOdbDriver::CreateObjectFile(const QString &tableName, TObjectFile &file)
{
    CheckOpened();
    DoCreateObjectFile(tableName, file);
}

void TOdbDriver::InsertRow(qint32 handle, TUnorderedList &fields, TObjectStream &stream)
{
    CheckOpened();
    DoInsertRow(handle, fields, stream);
}

void TOdbDriver::UpdateRow(qint32 handle, TUnorderedList &fields, TObjectStream &stream)
{
    CheckOpened();
    DoUpdateRow(handle, fields, stream);
}

void TOdbDriver::DeleteRow(qint32 handle)
{
    CheckOpened();
    DoDeleteRow(handle);
}

QString TOdbDriver::GetIndexName(qint32 handle)
{
    CheckOpened();
    return DoGetIndexName(handle);
}

void TOdbDriver::SetIndexName(qint32 handle, const QString &name)
{
    CheckOpened();
    DoSetIndexName(handle, name);
}

void TOdbDriver::ReadObject(qint32 handle, TObjectStream &stream)
{
    CheckOpened();
    DoReadObject(handle, stream);
}

bool TOdbDriver::LockRow(qint32 handle)
{
    CheckOpened();
    return DoLockRow(handle);
}

void TOdbDriver::UnlockRow(qint32 handle)
{
    CheckOpened();
    DoUnlockRow(handle);
}

bool TOdbDriver::Next(qint32 handle)
{
    CheckOpened();
    return DoNext(handle);
}

bool TOdbDriver::Prior(qint32 handle)
{
    CheckOpened();
    return DoPrior(handle);
}

bool TOdbDriver::First(qint32 handle)
{
    CheckOpened();
    return DoFirst(handle);
}

bool TOdbDriver::Last(qint32 handle)
{
    CheckOpened();
    return DoLast(handle);
}

bool TOdbDriver::FindKey(qint32 handle, TUnorderedList &fields, const TOdbIndex &index)
{
    CheckOpened();
    return DoFindKey(handle, fields, index);
}

void TOdbDriver::FindNearest(qint32 handle, TUnorderedList &fields, const TOdbIndex &index)
{
    CheckOpened();
    DoFindNearest(handle, fields, index);
}

int TOdbDriver::RecordCount(qint32 handle)
{
    CheckOpened();
    return DoRecordCount(handle);
}

TOdbDriverBookmark TOdbDriver::GetBookmark(qint32 handle)
{
    CheckOpened();
    return DoGetBookmark(handle);
}

void TOdbDriver::GotoBookmark(qint32 handle, const TOdbDriverBookmark &bookmark)
{
    CheckOpened();
    DoGotoBookmark(handle, bookmark);
}

void TOdbDriver::FreeBookmark(qint32 handle, TOdbDriverBookmark &bookmark)
{
    CheckOpened();
    DoFreeBookmark(handle, bookmark);
}

bool TOdbDriver::IsEmpty(qint32 handle)
{
    CheckOpened();
    return DoIsEmpty(handle);
}

void TOdbDriver::Pack(qint32 handle)
{
    CheckOpened();
    DoPack(handle);
}

qint32 TOdbDriver::AddTable(std::unique_ptr<QObject> table)
{
    // The entries are sorted by handle: the first position whose handle is
    // not its own number is the first gap.
    qint32 handle = 1;
    while (handle <= m_files.Count()
        && static_cast<TObjectFileData *>(m_files.GetItem(handle))->Handle() == handle)
        ++handle;
    auto entry = std::make_unique<TObjectFileData>(handle, std::move(table));
    m_files.Add(entry.get());
    entry.release();
    m_files.Sort();
    return handle;
}

int TOdbDriver::PositionOfHandle(qint32 handle) const
{
    const TObjectFileData key(handle, nullptr);
    const int position = m_files.Search(&key);
    if (position == 0)
        RaiseOdbError<EOdbInvalidObjectFileHandle>();
    return position;
}

QObject *TOdbDriver::TableOfHandle(qint32 handle) const
{
    return static_cast<TObjectFileData *>(m_files.GetItem(PositionOfHandle(handle)))->Table();
}

void TOdbDriver::RemoveTable(qint32 handle)
{
    m_files.Delete(PositionOfHandle(handle));
    m_files.Sort();
}

// --- TObjectDatabase ------------------------------------------------------

TObjectDatabase::TObjectDatabase(const TOdbDriverClass &driverClass, const QString &databaseName)
    : m_driver(driverClass.Create(databaseName))
    , m_files(std::make_unique<TUnorderedList>(TObjectFile::StaticClass(), compareIdentity))
{
    m_files->SetOwnsItems(false);
}

TObjectDatabase::~TObjectDatabase()
{
    try {
        if (IsOpen())
            Close();
    } catch (...) { }
    for (TObjectFile *file : Files()) {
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
    m_handle = Driver().OpenObjectFile(m_tableName, *this);
    try {
        DoAfterOpen();
        if (!m_indexes->IsEmpty())
            SetIndexName(OdbItems<TOdbIndex>(*m_indexes).front()->Name());
        First();
    } catch (...) {
        // A file that failed to open holds no table.
        const qint32 handle = m_handle;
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
    if (!m_current)
        RaiseOdbError<EOdbObjectFileNotPositioned>();
    return *m_current;
}

void TObjectFile::SetCurrentObject(const TObject *object)
{
    if (object && !object->InheritsFrom(m_objectClass))
        throw EInvalidObjectType();
    std::unique_ptr<TObject> copy = CloneObject(object);
    m_current = std::move(copy);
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
    DoReadStream(stream);
    stream.Rewind();
    m_current.reset();
    m_current = ReadObjectRecord(stream);
    if (m_current)
        ObjectToFields(*m_current);
}

void TObjectFile::WriteCurrentObject(TObjectStream &stream)
{
    WriteObjectRecord(stream, &CurrentOrRaise());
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

bool TObjectFile::Find()
{
    if (!m_current)
        return false;
    EnsureDefined();
    ObjectToFields(*m_current);
    const QString indexName = GetIndexName();
    TOdbIndex *current = nullptr;
    for (TOdbIndex *index : OdbItems<TOdbIndex>(*m_indexes)) {
        if (index->Name().compare(indexName, Qt::CaseInsensitive) == 0) {
            current = index;
            break;
        }
    }
    if (!current)
        RaiseOdbError<EOdbIndexDoesNotExist>(indexName);
    const bool found = Driver().FindKey(m_handle, *m_fields, *current);
    if (found)
        LoadCurrentObject();
    return found;
}

std::unique_ptr<TOdbBookmark> TObjectFile::GetBookmark()
{
    TOdbDriver &driver = Driver();
    const QString indexName = driver.GetIndexName(m_handle);
    return std::make_unique<TOdbBookmark>(*this, indexName, driver.GetBookmark(m_handle));
}

void TObjectFile::GotoBookmark(const TOdbBookmark &bookmark)
{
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
    std::unique_ptr<TOdbBookmark> bookmark = GetBookmark();
    std::exception_ptr failure;
    try {
        for (TOdbIndex *index : indexes) {
            SetIndexName(index->Name());
            if (Driver().FindKey(m_handle, *m_fields, *index))
                RaiseOdbError<EOdbKeyViolation>(index->Name());
        }
    } catch (...) {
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
    for (size_t i = 0; i < live.size() && i < saved.size(); ++i)
        live[i]->m_value = saved[i]->m_value;
}

void TObjectFile::Insert()
{
    EnsureDefined();
    DoBeforeInsert();
    TOdbDriver &driver = Driver();
    if (!driver.NeedsKeyCheckOnInsert() || driver.IsEmpty(m_handle)) {
        ObjectToFields(CurrentOrRaise());
    } else {
        TObject &current = CurrentOrRaise();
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

    bool autoInc = false;
    for (TOdbField *field : OdbItems<TOdbField>(*m_fields))
        autoInc = autoInc || field->FieldType() == oftAutoInc;
    if (autoInc) {
        TObjectStream empty;
        driver.InsertRow(m_handle, *m_fields, empty);
        FieldsToObject(*m_current);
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
    CurrentOrRaise();
    DoBeforeDelete();
    TOdbDriver &driver = Driver();
    driver.DeleteRow(m_handle);
    DoAfterDelete();
    if (driver.IsEmpty(m_handle))
        m_current.reset();
    else
        LoadCurrentObject();
}

void TObjectFile::DoBeforeInsert()
{
    if (OnBeforeInsert)
        OnBeforeInsert(*this);
}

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

void TObjectFile::DoBeforeOpen()
{
    if (OnBeforeOpen)
        OnBeforeOpen(*this);
}

void TObjectFile::DoAfterOpen()
{
    if (OnAfterOpen)
        OnAfterOpen(*this);
}

void TObjectFile::DoBeforeClose()
{
    if (OnBeforeClose)
        OnBeforeClose(*this);
}

void TObjectFile::DoAfterClose()
{
    if (OnAfterClose)
        OnAfterClose(*this);
}
