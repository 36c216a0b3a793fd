#include "core/table_check.h"

#include "core/global_databases.h"
#include "platform/db/query.h"
#include "platform/registry/registry.h"

#include <map>
#include <utility>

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

// A description that passed the check on a database, with the stamp of that
// database's structure when it passed.
struct PassedCheck
{
    std::weak_ptr<kwa::db::Database> database;
    qint64 stamp = -1;
    kwa::db::TableDef description;
};

// By database and table name (lower case). The database's address alone may
// be taken again by a database opened later; the entry's weak reference
// tells them apart.
using PassKey = std::pair<const kwa::db::Database *, QString>;

std::map<PassKey, PassedCheck> &passes()
{
    static std::map<PassKey, PassedCheck> all;
    return all;
}

PassKey passKey(const kwa::db::TableDef &description, const kwa::db::Database &database)
{
    return {&database, description.name.toLower()};
}

// The stamp of a database's structure: the schema counter of its SQLite
// file, which every create, alter or drop of a table or index moves, by
// whichever connection makes it; -1 when there is none (a database server)
// or it cannot be read.
qint64 structureStamp(kwa::db::Database &database)
{
    if (!database.handle())
        return -1;
    try {
        kwa::db::SqlStatement read(database, QStringLiteral("PRAGMA schema_version"), false);
        return read.step() ? read.columnInt64(0) : -1;
    } catch (const kwa::db::EDBEngineError &) {
        return -1;
    }
}

void rememberPass(const kwa::db::TableDef &description, const std::shared_ptr<kwa::db::Database> &database,
    qint64 stamp)
{
    auto &all = passes();
    for (auto it = all.begin(); it != all.end();)
        it = it->second.database.expired() ? all.erase(it) : std::next(it);
    all[passKey(description, *database)] = PassedCheck {database, stamp, description};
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
    return CheckTableStructure(description, OpenEngineDatabase(databaseName));
}

QString CheckTableStructure(
    const kwa::db::TableDef &description, const std::shared_ptr<kwa::db::Database> &database)
{
    if (TableCheckPassed(description, database))
        return QString();
    QString path;
    TableScanHandle handle = 0;
    QString session;
    LoadTableScanDll(path, handle, session);
    return RunTableCheck(description, database);
}

bool TableCheckPassed(const kwa::db::TableDef &description, const std::shared_ptr<kwa::db::Database> &database)
{
    if (!database)
        return false;
    const auto &all = passes();
    const auto it = all.find(passKey(description, *database));
    if (it == all.end())
        return false;
    const PassedCheck &pass = it->second;
    return pass.database.lock() == database && pass.description == description
        && structureStamp(*database) == pass.stamp;
}

QString RunTableCheck(const kwa::db::TableDef &description, const std::shared_ptr<kwa::db::Database> &database)
{
    passes().erase(passKey(description, *database));
    // Inside a transaction of ours the structure seen may still be rolled
    // back: such a pass is not remembered.
    const qint64 before = database->inTransaction() ? -1 : structureStamp(*database);
    QString text;
    {
        TempSessionScope scope;
        text = database->checkTable(description);
    }
    // The pass holds for the stamp the check ran on. A check that created or
    // mended the table moved the stamp itself; so did any change another
    // program made meanwhile. Then nothing is remembered and the next check
    // looks again.
    if (text.isEmpty() && before >= 0 && structureStamp(*database) == before)
        rememberPass(description, database, before);
    return text;
}
