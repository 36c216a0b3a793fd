#include "platform/paths/paths.h"

#include "platform/paths/file_cache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <memory>
#include <mutex>

namespace kwa::paths {

namespace {

bool isDriveLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

QString join(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

// The components of a slash-separated path with "." dropped and ".." applied.
// An absolute path never climbs above its start (as "C:\.." is "C:\"); a
// relative one keeps its leading "..".
QStringList normalisedComponents(const QString &path, bool absolute)
{
    QStringList out;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (!out.isEmpty() && out.last() != u"..")
                out.removeLast();
            else if (!absolute)
                out.append(part);
            continue;
        }
        out.append(part);
    }
    return out;
}

// The names in a folder in name order. The list of a folder given by its
// absolute path is kept for as long as the folder stays as it was: adding,
// removing or renaming an entry gives the folder new times.
std::shared_ptr<const QStringList> folderEntries(const QString &folder)
{
    static filecache::Cache<QStringList> cache;
    const auto list = [&] {
        return std::make_shared<const QStringList>(QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name));
    };
    // A relative path names another folder once the current folder changes.
    if (QDir::isRelativePath(folder))
        return list();
    return cache.get(folder, list);
}

// The entry of `folder` named `name` without regard to case: the exact name
// when it exists, else the first match in name order, else an empty string.
QString matchEntry(const QString &folder, const QString &name)
{
    const QString lookIn = folder.isEmpty() ? QStringLiteral(".") : folder;
    const QFileInfo exact(join(lookIn, name));
    if (exact.exists() || exact.isSymLink())
        return name;
    const std::shared_ptr<const QStringList> entries = folderEntries(lookIn);
    for (const QString &entry : *entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return {};
}

// Appends the components to `base`, each in the case of an existing entry
// while entries exist, and as given from the first missing one on.
// `wholeMissing` tells that the caller has just found the whole path missing.
QString resolve(const QString &base, const QStringList &parts, bool *allExist = nullptr, bool wholeMissing = false)
{
    // A path that exists as given matches itself at every component, so one
    // look at the whole path (or at its folder, for a file about to be made)
    // stands for the look at each component. Climbing components are joined
    // without a look and keep to the long way.
    qsizetype start = 0;
    QString path = base;
    if (!parts.isEmpty() && !parts.contains(QStringLiteral(".."))) {
        QString folder = base;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            folder = join(folder, parts.at(i));
        const QString whole = join(folder, parts.last());
        if (!wholeMissing && QFileInfo::exists(whole)) {
            if (allExist)
                *allExist = true;
            return whole;
        }
        if (parts.size() > 1 && QFileInfo::exists(folder)) {
            start = parts.size() - 1;
            path = folder;
        }
    }
    bool existing = true;
    for (qsizetype i = start; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (existing && part != u"..") {
            const QString found = matchEntry(path, part);
            if (found.isEmpty())
                existing = false;
            path = join(path, existing ? found : part);
        } else {
            path = join(path, part);
        }
    }
    if (allExist)
        *allExist = existing;
    return path;
}

// The rest of `path` below `folder` (without leading slash) when `path` is
// `folder` or lies under it.
bool relativeTo(const QString &path, const QString &folder, QString *rest)
{
    if (path == folder) {
        rest->clear();
        return true;
    }
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    if (!path.startsWith(prefix))
        return false;
    *rest = path.mid(prefix.size());
    return true;
}

// The folder of the drive that `nativePath` (clean, absolute) lies on: the
// root for drive C:, root/drives/<letter> for another; with the rest of the
// path below that folder (without leading slash). Empty when the path lies
// outside the root.
QString driveFolder(const QString &nativePath, QString *rest, QChar *letter = nullptr)
{
    const QString top = root();
    QString below;
    if (!relativeTo(nativePath, top, &below))
        return {};
    QString inDrive;
    if (relativeTo(below, QStringLiteral("drives"), &inDrive) && !inDrive.isEmpty() && isDriveLetter(inDrive.at(0))
        && (inDrive.size() == 1 || inDrive.at(1) == u'/')) {
        if (letter)
            *letter = inDrive.at(0).toUpper();
        *rest = inDrive.mid(2);
        return top + QStringLiteral("/drives/") + inDrive.at(0);
    }
    if (letter)
        *letter = u'C';
    *rest = below;
    return top;
}

// The last root built, with the variables it was built of. The variables are
// read at every call: a value changed between two calls gives the new root at
// the second.
struct KeptRoot
{
    std::mutex mutex;
    bool valid = false;
    QByteArray kwaRoot;
    QByteArray dataHome;
    QByteArray home;
    QString root;
};

KeptRoot &keptRoot()
{
    static KeptRoot kept;
    return kept;
}

// The part of a Windows path that decides its native form besides the root
// and the folders that exist: the base folder and the components below it.
struct Mapped
{
    QString top;
    QString base;
    QStringList parts;
    // The path as given, which it is when it exists (see resolve); empty when
    // the components climb or there are none.
    QString whole;
};

// The mappings of the last paths mapped, by path. Each holds only for the
// root it was made under; the folders are looked at again at every call.
struct MappedPaths
{
    std::mutex mutex;
    QHash<QString, std::shared_ptr<const Mapped>> byPath;
};

MappedPaths &mappedPaths()
{
    static MappedPaths mapped;
    return mapped;
}

constexpr qsizetype MappedPathLimit = 64;

} // namespace

QString root()
{
    // KWA_ROOT, else $XDG_DATA_HOME/KwaParlan when that is absolute, else
    // $HOME/.local/share/KwaParlan ("/" standing for a HOME not set); each
    // variable read only when those before it leave the root to it.
    const QByteArray kwaRoot = qgetenv("KWA_ROOT");
    const QByteArray dataHome = kwaRoot.isEmpty() ? qgetenv("XDG_DATA_HOME") : QByteArray();
    const bool usesHome
        = kwaRoot.isEmpty() && (dataHome.isEmpty() || QDir::isRelativePath(QFile::decodeName(dataHome)));
    const QByteArray home = usesHome ? qgetenv("HOME") : QByteArray();
    KeptRoot &kept = keptRoot();
    {
        const std::lock_guard<std::mutex> guard(kept.mutex);
        if (kept.valid && kept.kwaRoot == kwaRoot && kept.dataHome == dataHome && kept.home == home)
            return kept.root;
    }
    QString folder;
    if (!kwaRoot.isEmpty()) {
        folder = QFile::decodeName(kwaRoot);
    } else if (!usesHome) {
        folder = QFile::decodeName(dataHome) + QStringLiteral("/KwaParlan");
    } else {
        const QString homeFolder = home.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(QFile::decodeName(home));
        folder = homeFolder + QStringLiteral("/.local/share/KwaParlan");
    }
    // A relative folder names another one once the current folder changes:
    // its root is not kept.
    const bool relative = QDir::isRelativePath(folder);
    const QString made = QDir::cleanPath(QDir(folder).absolutePath());
    const std::lock_guard<std::mutex> guard(kept.mutex);
    kept.valid = !relative;
    kept.kwaRoot = kwaRoot;
    kept.dataHome = dataHome;
    kept.home = home;
    kept.root = made;
    return made;
}

namespace {

// The mapping of an absolute Windows path (with a drive, or rooted on drive
// C:) under the root `top`; `path` is the Windows path with slashes.
std::shared_ptr<const Mapped> mappingOf(const QString &windowsPath, QString path, const QString &top)
{
    const bool drive = path.size() >= 2 && path.at(1) == u':' && isDriveLetter(path.at(0));
    // The base and components depend on the path and the root alone.
    MappedPaths &known = mappedPaths();
    std::shared_ptr<const Mapped> mapped;
    {
        const std::lock_guard<std::mutex> guard(known.mutex);
        mapped = known.byPath.value(windowsPath);
    }
    if (!mapped || mapped->top != top) {
        auto made = std::make_shared<Mapped>();
        made->top = top;
        if (drive) {
            const QChar letter = path.at(0).toLower();
            made->base = letter == u'c' ? top : top + QStringLiteral("/drives/") + letter;
            path = path.mid(2);
        } else {
            // A native path already under the root stays where it is, so that
            // mapping a mapped path changes nothing.
            QString rest;
            if (relativeTo(QDir::cleanPath(path), top, &rest))
                path = rest;
            made->base = top;
        }
        made->parts = normalisedComponents(path, true);
        if (!made->parts.isEmpty() && !made->parts.contains(QStringLiteral(".."))) {
            QString whole = made->base;
            for (const QString &part : std::as_const(made->parts))
                whole = join(whole, part);
            made->whole = whole;
        }
        mapped = made;
        const std::lock_guard<std::mutex> guard(known.mutex);
        if (known.byPath.size() >= MappedPathLimit)
            known.byPath.clear();
        known.byPath.insert(windowsPath, mapped);
    }
    return mapped;
}

// A Windows path with slashes that maps under the root (a drive, or rooted
// on drive C:); any other is relative.
bool mapsUnderRoot(const QString &path)
{
    const bool drive = path.size() >= 2 && path.at(1) == u':' && isDriveLetter(path.at(0));
    return drive || path.startsWith(u'/');
}

} // namespace

QString toNative(const QString &windowsPath)
{
    QString path = windowsPath;
    path.replace(u'\\', u'/');
    if (path.isEmpty())
        return {};

    const QString top = root();
    if (!mapsUnderRoot(path))
        return resolve(QString(), normalisedComponents(path, false));
    const std::shared_ptr<const Mapped> mapped = mappingOf(windowsPath, path, top);
    // As resolve's first look: a path that exists as given is itself.
    if (mapped->whole.isEmpty())
        return resolve(mapped->base, mapped->parts);
    if (QFileInfo::exists(mapped->whole))
        return mapped->whole;
    return resolve(mapped->base, mapped->parts, nullptr, true);
}

QString toNativeAsGiven(const QString &windowsPath)
{
    QString path = windowsPath;
    path.replace(u'\\', u'/');
    if (path.isEmpty() || !mapsUnderRoot(path))
        return {};
    return mappingOf(windowsPath, path, root())->whole;
}

QString userFile(const QString &name)
{
    if (name.isEmpty())
        return {};
    // A drive ("C:\out\x.txt") or a name rooted on the drive ("\out\x.txt").
    if ((name.size() >= 2 && name.at(1) == u':' && isDriveLetter(name.at(0))) || name.startsWith(u'\\'))
        return toNative(name);
    QString path = name;
    path.replace(u'\\', u'/');
    // A native absolute path, as a file dialog gives it.
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    // A bare name or a name relative to the program's folder, which the
    // original was started in. ".." climbs no higher than the top of the
    // drive that folder lies on, as ".." at the top of a drive does; a
    // program folder outside the root is a drive of its own.
    const QString folder = workFolder();
    QString below;
    QString top = driveFolder(folder, &below);
    if (top.isEmpty())
        top = folder;
    return resolve(top, normalisedComponents(below + u'/' + path, true));
}

QString toWindows(const QString &nativePath)
{
    if (nativePath.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(nativePath);
    QString rest;
    QChar drive;
    if (QDir::isAbsolutePath(clean) && !driveFolder(clean, &rest, &drive).isEmpty()) {
        rest.replace(u'/', u'\\');
        return drive + QStringLiteral(":\\") + rest;
    }
    QString out = clean;
    out.replace(u'/', u'\\');
    return out;
}

QString findExisting(const QString &nativePath)
{
    if (nativePath.isEmpty())
        return {};
    const bool absolute = QDir::isAbsolutePath(nativePath);
    bool allExist = false;
    const QString found = resolve(
        absolute ? QStringLiteral("/") : QString(), normalisedComponents(nativePath, absolute), &allExist);
    if (!allExist)
        return {};
    return found.isEmpty() ? QStringLiteral(".") : found;
}

QString programFolder()
{
    const QString folder = qEnvironmentVariable("KWA_PROGRAM_DIR");
    if (!folder.isEmpty())
        return QDir::cleanPath(QDir(folder).absolutePath());
    return toNative(QStringLiteral("C:\\Program Files\\KwaParlan"));
}

QString programFile()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QStringLiteral("KwaParlan");
    return programFolder() + u'/' + name + QStringLiteral(".exe");
}

QString workFolder()
{
    const QString folder = programFolder();
    QDir().mkpath(folder);
    return folder;
}

} // namespace kwa::paths
