/*
 * Keeps a registry of database drivers by name and supplies the part of a driver that does not
 * depend on the engine. A driver class found with FindOdbDriver creates a driver for one database.
 * After Open, the calls on object files check the open state and pass on to the Do method of the
 * same name; a few Do methods have defaults here that refuse or do nothing. m_files ties small
 * integer handles to table objects and stays sorted by handle, which the search for a free handle
 * depends on.
 */
#include "core/object_database.h"

#include "core/bde_odb_driver.h"

// --- TObjectFileData ------------------------------------------------------

TObjectFileData::TObjectFileData(qint32 handle, std::unique_ptr<QObject> table)
    : m_handle(handle)
    , m_table(std::move(table))
{ }

TObjectFileData::~TObjectFileData() = default;

namespace {

// Looks at the handle alone, so a key entry without a table matches the entry of the same handle.
uint8_t compareFileData(const TObject *a, const TObject *b)
{
    return CompareIntegers(
        static_cast<const TObjectFileData *>(a)->Handle(), static_cast<const TObjectFileData *>(b)->Handle());
}

// An entry of the driver registry: the combo owns this holder, never the
// driver class itself.
class TOdbDriverClassHolder : public TObject
{
    KWA_OBJECT(TOdbDriverClassHolder, TObject)
public:
    // Keeps only the address, so the class object has to outlive the registry.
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

    // Works on the member list because the constructor calls it while the static in
    // driverRegistry() is still being built; going through that function here would re-enter its
    // initialisation.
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
    // Built on the first call, so a driver can be registered from another source file's static
    // initialiser whatever the initialisation order.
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
    // Asked for after the factory has returned a complete object: a virtual call made in the base
    // constructor would not reach the derived driver.
    driver->m_supportedFieldTypes = driver->SupportedFieldTypes();
    return driver;
}

void RegisterOdbDriver(const TOdbDriverClass &driverClass, const QString &name)
{
    driverRegistry().add(driverClass, name);
}

// Find makes the match the list's current item, so Current is read straight after it. That item is
// a name combo, whose object is the holder that points to the class. An unknown name gives null.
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
        // An exception leaving a destructor would end the program, so one raised while closing is
        // dropped.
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
    // Set only after DoOpen returns, so an open that raises does not mark the driver as opened.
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

// This and the two calls below raise whether or not the database is open.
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

// Locking defaults to raising, while DoPack below defaults to doing nothing. On a closed database
// the public calls raise EOdbDatabaseNotOpened before they get this far.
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

// Gives the lowest free handle, counting from 1. With handles 1, 2 and 4, positions 1 and 2 match
// but position 3 holds 4, so the new table gets 3; with 1, 2 and 3 the loop runs off the end and
// gives 4.
qint32 TOdbDriver::AddTable(std::unique_ptr<QObject> table)
{
    // The entries are sorted by handle: the first position whose handle is
    // not its own number is the first gap.
    qint32 handle = 1;
    while (handle <= m_files.Count()
        && static_cast<TObjectFileData *>(m_files.GetItem(handle))->Handle() == handle)
        ++handle;
    auto entry = std::make_unique<TObjectFileData>(handle, std::move(table));
    // The pointer is released only after Add has returned, so the entry is still freed here if Add
    // raises.
    m_files.Add(entry.get());
    entry.release();
    m_files.Sort();
    return handle;
}

// Positions count from 1, which leaves 0 to mean not found. A position holds only until the list
// next changes.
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

// An unknown handle raises before anything is deleted. The freed number is given out again: after
// removing 2 from 1, 2 and 3, the next AddTable returns 2, so a handle must not be used once its
// table is gone.
void TOdbDriver::RemoveTable(qint32 handle)
{
    m_files.Delete(PositionOfHandle(handle));
    m_files.Sort();
}
