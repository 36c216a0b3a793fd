#include "platform/db/database_internal.h"

#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace kwa::db {

namespace catalogue {

namespace {

std::map<QString, ServerLogin> &serverRoots()
{
    static std::map<QString, ServerLogin> roots;
    return roots;
}

// The schema of a folder at or below a root: its path below the root.
std::optional<QString> schemaBelow(const QString &root, const QString &folder)
{
    if (root.isEmpty())
        return std::nullopt;
    if (folder == root)
        return QStringLiteral("/");
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!folder.startsWith(prefix))
        return std::nullopt;
    return QLatin1Char('/') + folder.mid(prefix.size());
}

} // namespace

QString canonicalFolder(const QString &folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(absolute) : canonical;
}

// The server and schema of a data folder: a root mapped in this process, or a
// server alias of the engine configuration whose PATH holds the folder.
std::optional<std::pair<ServerLogin, QString>> serverOf(const QString &folder)
{
    std::optional<std::pair<ServerLogin, QString>> found;
    qsizetype longest = -1;
    for (const auto &[root, login] : serverRoots()) {
        if (const auto schema = schemaBelow(root, folder); schema && root.size() > longest) {
            found = std::make_pair(login, *schema);
            longest = root.size();
        }
    }
    if (found)
        return found;
    bool keepsPassword = false;
    QString configPath;
    try {
        const dbconfig::EngineConfig config = dbconfig::EngineConfig::load();
        for (const QString &name : config.aliases()) {
            const dbconfig::Alias alias = config.alias(name);
            if (alias.type.compare(dbconfig::ServerType, Qt::CaseInsensitive) != 0 || alias.path.trimmed().isEmpty())
                continue;
            const QString root = canonicalFolder(paths::toNative(alias.path.trimmed()));
            if (const auto schema = schemaBelow(root, folder); schema && root.size() > longest) {
                ServerLogin login;
                login.alias = alias.name;
                login.server = alias.param(QStringLiteral("SERVER NAME")).trimmed();
                login.database = alias.param(QStringLiteral("DATABASE NAME")).trimmed();
                login.user = alias.param(QStringLiteral("USER NAME")).trimmed();
                login.sslMode = alias.param(QStringLiteral("SSL MODE")).trimmed();
                found = std::make_pair(login, *schema);
                longest = root.size();
                keepsPassword = false;
                for (const dbconfig::AliasParam &param : alias.params)
                    keepsPassword = keepsPassword || param.name.trimmed().compare(QLatin1String("PASSWORD"),
                                                         Qt::CaseInsensitive) == 0;
                configPath = config.filePath();
            }
        }
    } catch (const dbconfig::EDbConfigError &) {
        // No configuration to read: the folders keep their own files.
    }
    // A password typed into the alias's section would lie there in the clear
    // and the client library would never see it: the alias is not opened
    // until the line is gone.
    if (found && keepsPassword)
        throw EDBEngineError(ErrIo,
            QStringLiteral("The database alias %1 has a PASSWORD line in its section of the engine configuration "
                           "file %2. A password is never kept there: delete the line, and put the password in "
                           "the PostgreSQL password file of the user (~/.pgpass, or the file PGPASSFILE names) "
                           "or in the environment (PGPASSWORD)")
                .arg(found->first.alias, configPath));
    return found;
}

} // namespace catalogue

void Database::mapServerRoot(const QString &root, const ServerLogin &login)
{
    serverRoots()[canonicalFolder(root)] = login;
}

void Database::unmapServerRoot(const QString &root)
{
    serverRoots().erase(canonicalFolder(root));
}

namespace {

QStringList &usedSubfolders()
{
    static QStringList used;
    return used;
}

} // namespace

void Database::noteSubfolderUsed(const QString &name)
{
    if (!usedSubfolders().contains(name))
        usedSubfolders().append(name);
}

QStringList Database::subfoldersUsed()
{
    return usedSubfolders();
}

} // namespace kwa::db
