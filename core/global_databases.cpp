#include "core/global_databases.h"

#include "platform/dbconfig/engine_config.h"
#include "platform/ini/ini_document.h"
#include "platform/paths/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/stat.h>

using kwa::db::EDBEngineError;

namespace {

const QString DataAliasName = QStringLiteral("Qd4_KWA_DATA");
const QString ProgDatabase = QStringLiteral("ProgDatabase");
// The programming database's folder, in the data alias's folder. On a
// server it takes a connection of its own beside the data folder's, which a
// pooler's pool must hold too.
const QString ProgFolder = QStringLiteral("Program Data");
[[maybe_unused]] const bool ProgFolderNoted = (kwa::db::Database::noteSubfolderUsed(ProgFolder), true);
constexpr int MaxPathLength = 260;

std::map<QString, NamedDatabase> &namedDatabases()
{
    static std::map<QString, NamedDatabase> databases;
    return databases;
}

QString nameKey(const QString &name)
{
    return name.toCaseFolded();
}

std::shared_ptr<kwa::db::Database> &progDatabase()
{
    static std::shared_ptr<kwa::db::Database> database;
    return database;
}

[[noreturn]] void raiseConfigError(const kwa::dbconfig::EDbConfigError &error)
{
    if (dynamic_cast<const kwa::dbconfig::EAliasNotFound *>(&error))
        throw EDBEngineError(kwa::db::ErrNoSuchAlias, error.message());
    throw EDBEngineError(kwa::db::ErrGeneral, error.message());
}

kwa::dbconfig::EngineConfig loadConfig()
{
    try {
        return kwa::dbconfig::EngineConfig::load();
    } catch (const kwa::dbconfig::EDbConfigError &error) {
        raiseConfigError(error);
    }
}

// The native folder of an alias of the configuration, checked as AliasPath
// tells.
QString aliasFolder(const kwa::dbconfig::EngineConfig &config, const QString &aliasName)
{
    QString folder;
    try {
        folder = kwa::dbconfig::aliasPath(config, aliasName);
    } catch (const kwa::dbconfig::EDbConfigError &error) {
        raiseConfigError(error);
    }
    folder = QDir::cleanPath(folder);
    if (kwa::paths::toWindows(folder).size() > MaxPathLength)
        throw EDBEngineError(kwa::db::ErrGeneral,
            QStringLiteral("The folder of the database alias \"%1\" is longer than %2 characters: %3")
                .arg(aliasName)
                .arg(MaxPathLength)
                .arg(folder));
    return folder;
}

// Whether the folder is there (through links, as a look at the path finds it).
bool isFolder(const QString &folder)
{
    struct stat info {};
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folders of the aliases found so far, with what they were found
// through: the configuration and the root of the drive mapping. They serve
// while a load of the configuration gives the same parsed file (neither the
// file nor the registry's choice of file has changed, by any process), the
// root is the same and the folder is still there (the mapping of a Windows
// path follows the folders that exist). A poll asks for its data folder each
// time; the alias's lookup and checks then run once a configuration.
struct AliasFolders
{
    std::mutex mutex;
    std::shared_ptr<const kwa::IniDocument> source;
    QString root;
    QHash<QString, QString> folders;
};

AliasFolders &aliasFolders()
{
    static AliasFolders folders;
    return folders;
}

// The folder of an alias of the configuration, as aliasFolder finds it;
// nothing when the configuration has no alias of that name.
std::optional<QString> configAliasFolder(const kwa::dbconfig::EngineConfig &config, const QString &aliasName)
{
    AliasFolders &known = aliasFolders();
    const QString root = config.source() ? kwa::paths::root() : QString();
    if (config.source()) {
        QString folder;
        {
            const std::lock_guard<std::mutex> guard(known.mutex);
            if (known.source == config.source() && known.root == root)
                folder = known.folders.value(aliasName);
        }
        if (!folder.isEmpty() && isFolder(folder))
            return folder;
    }
    if (!config.hasAlias(aliasName))
        return std::nullopt;
    QString folder = aliasFolder(config, aliasName);
    if (config.source() && isFolder(folder)) {
        const std::lock_guard<std::mutex> guard(known.mutex);
        if (known.source != config.source() || known.root != root) {
            known.source = config.source();
            known.root = root;
            known.folders.clear();
        }
        known.folders.insert(aliasName, folder);
    }
    return folder;
}

// The existing folder a name stands for: a native path as it is, a Windows path
// ("C:\Data", "\Data") through the drive mapping. Empty when it is none.
QString existingFolder(const QString &name)
{
    if (name.trimmed().isEmpty())
        return {};
    const QFileInfo native(name);
    if (native.isDir())
        return QDir::cleanPath(native.absoluteFilePath());
    const bool windowsForm = name.contains(u'\\') || (name.size() >= 2 && name.at(1) == u':');
    if (windowsForm) {
        const QFileInfo mapped(kwa::paths::toNative(name));
        if (mapped.isDir())
            return QDir::cleanPath(mapped.absoluteFilePath());
    }
    return {};
}

} // namespace

QString GetDataAliasName()
{
    return DataAliasName;
}

QString AliasPath(const QString &aliasName)
{
    return aliasFolder(loadConfig(), aliasName);
}

QString NamedDatabase::param(const QString &name) const
{
    for (const QString &entry : params) {
        const qsizetype equals = entry.indexOf(u'=');
        if (equals < 0)
            continue;
        if (entry.left(equals).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return entry.mid(equals + 1);
    }
    return {};
}

void RegisterNamedDatabase(const NamedDatabase &database)
{
    namedDatabases()[nameKey(database.databaseName)] = database;
}

bool UnregisterNamedDatabase(const QString &databaseName)
{
    return namedDatabases().erase(nameKey(databaseName)) > 0;
}

const NamedDatabase *FindNamedDatabase(const QString &databaseName)
{
    if (namedDatabases().empty())
        return nullptr;
    const auto it = namedDatabases().find(nameKey(databaseName));
    return it == namedDatabases().end() ? nullptr : &it->second;
}

QString DatabaseFolder(const QString &databaseName)
{
    if (const NamedDatabase *named = FindNamedDatabase(databaseName)) {
        const QString path = named->param(QStringLiteral("PATH")).trimmed();
        if (path.isEmpty())
            throw EDBEngineError(kwa::db::ErrGeneral,
                QStringLiteral("The database \"%1\" has no PATH parameter").arg(named->databaseName));
        return QDir::cleanPath(kwa::paths::toNative(path));
    }
    // One reading of the configuration answers both whether the name is an
    // alias and where its folder is.
    if (std::optional<QString> folder = configAliasFolder(loadConfig(), databaseName))
        return *std::move(folder);
    const QString folder = existingFolder(databaseName);
    if (folder.isEmpty())
        throw EDBEngineError(kwa::db::ErrNoSuchAlias,
            QStringLiteral("Unknown database \"%1\": it is neither a database object, an alias nor a folder")
                .arg(databaseName));
    return folder;
}

std::shared_ptr<kwa::db::Database> OpenEngineDatabase(const QString &databaseName)
{
    return kwa::db::Database::open(DatabaseFolder(databaseName));
}

QString ProgDatabaseName()
{
    return ProgDatabase;
}

namespace {

// The program tables' folder is made in the data folder when missing; a data
// folder that is not there is not made (Database::open says so).
void MakeProgFolder(const QFileInfo &folder)
{
    if (!folder.exists() && QFileInfo(folder.absolutePath()).isDir()
        && !QDir(folder.absolutePath()).mkdir(folder.fileName()) && !QFileInfo::exists(folder.absoluteFilePath()))
        throw EDBEngineError(kwa::db::ErrIo,
            QStringLiteral("The folder %1 for the program tables cannot be made in the data folder: check that "
                           "this user may write into the data folder.")
                .arg(QDir::toNativeSeparators(folder.absoluteFilePath())));
}

} // namespace

void OpenProgDatabase()
{
    if (progDatabase()) {
        // A data folder put in place without it (a copy of another) gets
        // it again, as the first open made it.
        if (const NamedDatabase *named = FindNamedDatabase(ProgDatabase))
            MakeProgFolder(QFileInfo(DatabaseFolder(named->databaseName)));
        return;
    }
    const QString path
        = kwa::paths::toWindows(AliasPath(GetDataAliasName())) + QLatin1Char('\\') + ProgFolder;
    NamedDatabase named;
    named.databaseName = ProgDatabase;
    named.driverName = QStringLiteral("STANDARD");
    named.params = QStringList {QStringLiteral("PATH=") + path, QStringLiteral("DEFAULT DRIVER=PARADOX"),
        QStringLiteral("ENABLE BCD=FALSE")};

    const QFileInfo folder(kwa::paths::toNative(path));
    MakeProgFolder(folder);
    std::shared_ptr<kwa::db::Database> database = kwa::db::Database::open(folder.absoluteFilePath());
    RegisterNamedDatabase(named);
    progDatabase() = std::move(database);
}

bool ProgDatabaseIsOpen()
{
    return bool(progDatabase());
}

void FreeProgDatabase()
{
    progDatabase().reset();
    UnregisterNamedDatabase(ProgDatabase);
}
