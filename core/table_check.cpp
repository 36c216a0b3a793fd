#include "core/table_check.h"

#include "core/global_databases.h"
#include "platform/registry/registry.h"

namespace {

const QString DefaultSession = QStringLiteral("Default");
const QString TempSession = QStringLiteral("TempSession");
const QString EngineKey = QStringLiteral("Software\\Borland\\Database Engine");
const QString LibraryName = QStringLiteral("TBLSCN.DLL");
constexpr TableScanHandle BuiltInCheck = 1;

QString &currentSession()
{
    static QString session = DefaultSession;
    return session;
}

bool &loaded()
{
    static bool once = false;
    return once;
}

} // namespace

QString CurrentEngineSession()
{
    return currentSession();
}

TempSessionScope::TempSessionScope()
    : m_previous(currentSession())
{
    currentSession() = TempSession;
}

TempSessionScope::~TempSessionScope()
{
    currentSession() = m_previous;
}

void LoadTableScanDll(QString &path, TableScanHandle &handle, QString &session)
{
    if (const auto key = kwa::registry::Key::open(kwa::registry::Root::LocalMachine, EngineKey))
        path = key->readString(QStringLiteral("DLLPath"), path);
    path += u'\\' + LibraryName;
    loaded() = true;
    handle = BuiltInCheck;
    session = currentSession();
}

bool TableScanLoaded()
{
    return loaded();
}

QString CheckTableStructure(const kwa::db::TableDef &description, const QString &databaseName)
{
    QString path;
    TableScanHandle handle = 0;
    QString session;
    LoadTableScanDll(path, handle, session);

    TempSessionScope scope;
    return OpenEngineDatabase(databaseName)->checkTable(description);
}
