/*
 * Writes a product's uninstall entry and later works through it to remove the product. Uninstall
 * first gathers the file names from the key's lists, then deletes files or lowers their shared
 * counts, clears emptied folders and drops the aliases. Both halves depend on the quoting in
 * UninstallCommand, because the path of the uninstall program is read back from between the first
 * pair of quotes.
 */
#include "installer/uninstall_exe.h"

#include "installer/engine_routines.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/registry/registry.h"
#include "platform/shell/version_manifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kwa::installer {

namespace {

QString quoted(const QString &text)
{
    QString out = text;
    out.replace(u'"', QStringLiteral("\\\""));
    return u'"' + out + u'"';
}

// The listed values File1..FileN of a list key.
QStringList listed(const QString &key)
{
    QStringList files;
    auto k = registry::Key::open(registry::Root::LocalMachine, key);
    if (!k)
        return files;
    bool ok = false;
    const int n = k->readString(QStringLiteral("Entries"), QStringLiteral("0")).toInt(&ok);
    // A count that is not a number leaves ok false, so nothing is listed. A blank or missing FileN
    // is passed over without ending the list.
    for (int i = 1; ok && i <= n; ++i) {
        const QString file = k->readString(QStringLiteral("File") + QString::number(i));
        if (!file.trimmed().isEmpty())
            files << file;
    }
    return files;
}

} // namespace

QString UninstallCommand(const QString &program, const QString &productName)
{
    return quoted(program) + u' ' + quoted(productName);
}

TUninstallEXE::TUninstallEXE(QObject *owner) : TCustomInstallFile(owner)
{
    SetNet(true);
}

void TUninstallEXE::WriteUninstallInfo(const QString &key)
{
    // The host supplies the product name, so without one this raises before anything is written.
    TInstallHost *host = InstallHost();
    if (!host)
        throw IEUninstallEXE(QStringLiteral("%s could not write information about the uninstall to the registry because "
                                            "there was no TInstall component"),
            {Name()});
    WriteRegString(rkLocalMachine, key, QStringLiteral("DisplayName"), host->ProductName());
    // Quoted, so that a folder with blanks cannot start another program.
    WriteRegString(rkLocalMachine, key, QStringLiteral("UninstallString"),
        UninstallCommand(NativePath(DestinationPath() + u'\\' + DestName()), host->ProductName()));
}

TUninstallResult Uninstall(const QString &productName)
{
    using registry::Key;
    using registry::Root;
    const QString key = UninstallKeyBase + productName;
    // The blank test matters: an empty name would make key equal to UninstallKeyBase itself, which
    // the last step would then remove.
    if (productName.trimmed().isEmpty() || !Key::exists(Root::LocalMachine, key))
        throw IEUninstallEXE(QStringLiteral("There is no uninstall information for %s"), {productName});
    TUninstallResult result;
    QStringList files;
    auto root = Key::open(Root::LocalMachine, key);
    for (const QString &sub : root->subKeys()) {
        // Accepts "Files" and numbered lists such as "Files2", where the text after the fifth
        // character is a positive number. "FilesOld" converts to 0 and is ignored.
        if (sub.compare(QStringLiteral("Files"), Qt::CaseInsensitive) == 0
            || (sub.startsWith(QStringLiteral("Files"), Qt::CaseInsensitive) && sub.mid(5).toInt() > 0))
            files += listed(key + u'\\' + sub);
    }
    for (const QString &line : listed(key + QStringLiteral("\\ActiveX")))
        files << GetField(line, 1, u';');
    // The uninstall program itself goes last (it may be the one running).
    const QString command = root->readString(QStringLiteral("UninstallString"));
    // For "/a/u.exe" "Demo" the closing quote is at index 9, so the eight characters from index 1
    // give /a/u.exe. The test end > 1 rules out an empty pair and a missing closing quote.
    if (command.startsWith(u'"')) {
        const qsizetype end = command.indexOf(u'"', 1);
        if (end > 1)
            files << command.mid(1, end - 1);
    }

    QStringList folders;
    for (const QString &file : files) {
        const QString native = NativePath(file);
        // A shared library goes only when its last user goes.
        const QString shared = ReadRegString(rkLocalMachine, SharedDLLsKey, file, QString());
        if (!shared.isEmpty()) {
            auto counters = Key::open(Root::LocalMachine, SharedDLLsKey, true);
            // The counter may be stored as an integer or as text; text that is not a number counts
            // as 0.
            const int count = counters->valueType(file) == registry::ValueType::Integer
                ? counters->readInteger(file)
                : shared.toInt();
            // A count of 3 becomes 2 and the file stays, reported in Kept. At 1 or less the
            // counter is dropped and the file goes on to be deleted.
            if (count > 1) {
                counters->writeInteger(file, count - 1);
                result.Kept << file;
                continue;
            }
            counters->deleteValue(file);
        }
        // A file that is already gone appears in neither result list, but its folder may still
        // need clearing.
        if (!QFileInfo::exists(native)) {
            folders << QFileInfo(native).absolutePath();
            continue;
        }
        if (QFile::remove(native)) {
            shell::VersionManifest::remove(native);
            result.Removed << file;
            folders << QFileInfo(native).absolutePath();
        } else {
            result.Kept << file;
        }
    }
    // Folders that the removed files leave empty, deepest first; never a
    // folder that still holds anything.
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // Keeps the first of equal entries, so the order by length survives. A parent's path is
    // shorter than its child's and therefore comes later.
    folders.removeDuplicates();
    const QString top = QDir::cleanPath(NativePath(QStringLiteral("C:\\")));
    for (QString folder : folders) {
        // Climbs towards the root for as long as each folder can be removed: App/Bin, then App.
        // The added slash keeps top itself, and siblings whose names merely begin like it, out of
        // reach.
        while (folder.startsWith(top + u'/') && QDir(folder).isEmpty() && QDir().rmdir(folder))
            folder = QFileInfo(folder).absolutePath();
    }

    // The aliases the install made.
    if (auto aliases = Key::open(Root::LocalMachine, key + QStringLiteral("\\Aliases"))) {
        // An Exception from the engine configuration ends only the alias step; the product's key
        // is still removed below.
        try {
            kwa::dbconfig::EngineConfig config = kwa::dbconfig::EngineConfig::load();
            bool changed = false;
            for (const QString &sub : aliases->subKeys()) {
                const QString name = ReadRegString(rkLocalMachine, key + QStringLiteral("\\Aliases\\") + sub,
                    QStringLiteral("Name"), sub);
                if (config.deleteAlias(name)) {
                    result.Aliases << name;
                    changed = true;
                }
            }
            if (changed)
                config.save();
        } catch (const Exception &) {
        }
    }
    // Last, because the lists, the command and the aliases are all read from this key. A second
    // run for the product then raises IEUninstallEXE.
    Key::remove(Root::LocalMachine, key);
    return result;
}

} // namespace kwa::installer
