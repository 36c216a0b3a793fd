/*
 * Supplies the install engine with helpers for paths, files, date stamps, code page 1252 text, INI
 * values and the registry. File access goes through NativePath, which turns the engine's
 * Windows-form paths into native ones, while the path helpers work on the text alone. Date stamps
 * are counts of days in local clock time, and their conversions share one base date. Failures are
 * reported in different ways: registry writes raise, registry and INI reads fall back to a default
 * or empty text, and several file routines return false.
 */
#include "installer/engine_routines.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimeZone>

#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kwa::installer {

// --- strings and paths ---------------------------------------------------

QString JoinStrings(const QStringList &list, const QString &separator, bool keepLast)
{
    QString result;
    for (const QString &line : list)
        result += line + separator;
    if (!keepLast && !result.isEmpty())
        result.chop(1);
    return result;
}

int CountFields(const QString &text, QChar separator)
{
    int count = int(text.count(separator));
    if (!text.isEmpty() && text.back() != u';')
        ++count;
    return count;
}

// Fields are numbered from 1. In "a;b;c" with n = 2, the loop moves start to 2, the next separator
// is at 3, and the result is "b". A field that does not exist gives empty text, just as an empty
// field does.
QString GetField(const QString &text, int n, QChar separator)
{
    if (n < 1)
        return {};
    qsizetype start = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            return {};
        start = at + 1;
    }
    const qsizetype end = text.indexOf(separator, start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

QStringList SplitFields(const QString &text, QChar separator)
{
    QStringList list;
    const int count = CountFields(text, separator);
    for (int i = 1; i <= count; ++i)
        list << GetField(text, i, separator);
    return list;
}

QString AddTrailingBackslash(const QString &text)
{
    if (text.isEmpty() || text.endsWith(u'\\'))
        return text;
    return text + u'\\';
}

QString RemoveTrailingBackslash(const QString &text)
{
    // One backslash at most is removed, so the root "C:\" becomes "C:", which no longer names the
    // root folder.
    return text.endsWith(u'\\') ? text.left(text.size() - 1) : text;
}

QString TextAfterColon(const QString &text)
{
    // The first colon counts, and text without a colon comes back whole.
    const qsizetype at = text.indexOf(u':');
    return at < 0 ? text : text.mid(at + 1);
}

// A slash becomes a dash, while the other characters listed are dropped: "A/B: 1?" gives "A-B 1".
// The result can be empty.
QString CleanFileName(const QString &text)
{
    QString result;
    for (QChar c : text) {
        if (c == u'/')
            c = u'-';
        switch (c.unicode()) {
        case '"':
        case '*':
        case ':':
        case ';':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            // Inside the switch, continue acts on the loop, so the character is skipped without
            // being added.
            continue;
        default:
            result += c;
        }
    }
    return result;
}

namespace {
qsizetype lastSeparator(const QString &path)
{
    // Without a separator this is -1. Callers add 1 and get 0, which makes the folder part empty
    // and the name the whole text.
    return std::max({path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'), path.lastIndexOf(u':')});
}
} // namespace

QString ExtractFilePath(const QString &path)
{
    return path.left(lastSeparator(path) + 1);
}

QString ExtractFileDir(const QString &path)
{
    QString dir = ExtractFilePath(path);
    // The separator after a drive colon stays, since it marks the root: "C:\Data\x.db" gives
    // "C:\Data", but "C:\x.db" gives "C:\". A lone "/" is kept through the size test.
    if (dir.size() > 1 && (dir.endsWith(u'\\') || dir.endsWith(u'/')) && !dir.endsWith(QStringLiteral(":\\")))
        dir.chop(1);
    return dir;
}

QString ExtractFileName(const QString &path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString ExtractFileExt(const QString &path)
{
    const QString name = ExtractFileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

QString ChangeFileExt(const QString &path, const QString &extension)
{
    const qsizetype sep = lastSeparator(path);
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot before the last separator belongs to a folder name. For "C:\v1.2\files" the extension
    // is therefore appended instead of cutting the path at "v1".
    if (dot > sep)
        return path.left(dot) + extension;
    return path + extension;
}

QString NativePath(const QString &path)
{
    if (path.startsWith(u'/')) {
        // A native folder with a Windows-form rest ("/x/build\files.1").
        QString native = path;
        native.replace(u'\\', u'/');
        // Cleaning also folds doubled separators and "." or ".." parts, and drops a final slash.
        return QDir::cleanPath(native);
    }
    return paths::toNative(path);
}

bool FileExists(const QString &path)
{
    if (path.trimmed().isEmpty())
        return false;
    const QFileInfo info(NativePath(path));
    // A folder of that name does not count as a file.
    return info.exists() && !info.isDir();
}

bool DirectoryExists(const QString &path)
{
    return !path.trimmed().isEmpty() && QFileInfo(NativePath(path)).isDir();
}

bool ForceDirectories(const QString &path)
{
    if (path.trimmed().isEmpty())
        return false;
    return QDir().mkpath(NativePath(path));
}

qint64 FileSize(const QString &path)
{
    // Qt gives 0 for a missing file, so a result of 0 does not prove that the file exists.
    return QFileInfo(NativePath(path)).size();
}

bool IsPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        if (c == u'\\' || c == u'/' || c == u':' || c.unicode() < 32 || c.unicode() == 127)
            return false;
    }
    // Trailing dots and blanks name the same file as without them on the
    // original file system; "..." and " .." would still climb there.
    return !name.trimmed().remove(u'.').isEmpty();
}

bool FileInUse(const QString &path)
{
    // A file that cannot be examined, such as a missing one, counts as not in use.
    const QByteArray native = QFile::encodeName(NativePath(path));
    struct stat target;
    if (::stat(native.constData(), &target) != 0)
        return false;

    // A lock another process holds (fcntl or flock).
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    // If the file cannot be opened for reading, the lock tests are skipped and the search through
    // the processes still runs.
    if (fd >= 0) {
        struct flock lock = {};
        // Asking about a write lock finds read locks as well as write locks, since it conflicts
        // with both. A length of 0 covers the file to its end, however far it grows.
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;
        // F_GETLK places no lock. It puts a conflicting lock into the structure, or sets the type
        // to F_UNLCK when there is none.
        bool locked = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        if (!locked) {
            // flock has no query, so the lock is tried without waiting and released at once when
            // obtained. Only EWOULDBLOCK means that it is held; other errors do not count as a
            // lock.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
                locked = errno == EWOULDBLOCK;
            else
                ::flock(fd, LOCK_UN);
        }
        ::close(fd);
        if (locked)
            return true;
    }

    // The file open in another process.
    const pid_t self = ::getpid();
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (!found) {
        const dirent *entry = ::readdir(proc);
        if (!entry)
            break;
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Names that are not wholly a number, such as "self", are not processes. This process is
        // passed over so that its own open handles do not make the file look busy.
        if (*end != '\0' || pid <= 0 || pid == self)
            continue;
        const QByteArray fdDir = QByteArray("/proc/") + entry->d_name + "/fd";
        DIR *fds = ::opendir(fdDir.constData());
        // The process may have ended since it was listed, or may not let its descriptors be read;
        // the search goes on with the next one.
        if (!fds)
            continue;
        while (const dirent *f = ::readdir(fds)) {
            if (f->d_name[0] == '.')
                continue;
            struct stat st;
            const QByteArray link = fdDir + '/' + f->d_name;
            // stat follows the descriptor's link to the open file. Comparing device and inode
            // instead of paths also finds a file opened through another name or a hard link.
            if (::stat(link.constData(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
                found = true;
                // This leaves the inner loop only; found then ends the outer one, after the folder
                // handle is closed.
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

// --- dates -----------------------------------------------------------------

namespace {
const QDateTime &dateBase()
{
    // The base is in UTC, where each day has 86400 seconds, so no change to or from summer time
    // disturbs the count.
    static const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return base;
}
} // namespace

double DateTimeToFileDate(const QDateTime &time)
{
    // Local wall-clock time, counted as if it were UTC, in whole two-second steps.
    const QDateTime local = time.toLocalTime();
    // The local clock reading is relabelled as UTC, not converted. Noon on 1 January 1900 gives
    // 2.5 in any time zone.
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    const qint64 seconds = dateBase().secsTo(wall);
    // The double remainder is never negative, so odd seconds go down before the base date too: 5
    // becomes 4, and -3 becomes -4.
    const qint64 even = seconds - (((seconds % 2) + 2) % 2);
    return double(even) / 86400.0;
}

QDateTime FileDateToDateTime(double fileDate)
{
    // Most times of day have no exact binary fraction. Rounding restores the whole second where
    // plain truncation could lose one.
    const qint64 seconds = qint64(std::llround(fileDate * 86400.0));
    const QDateTime wall = dateBase().addSecs(seconds);
    // The clock reading is taken as local time again, the reverse of the relabelling in
    // DateTimeToFileDate.
    return QDateTime(wall.date(), wall.time());
}

std::optional<double> FileAge(const QString &path)
{
    const QFileInfo info(NativePath(path));
    if (!info.exists())
        return std::nullopt;
    return DateTimeToFileDate(info.lastModified());
}

bool SetFileAge(const QString &path, double fileDate)
{
    QFile file(NativePath(path));
    // Qt sets file times only on an open file, so a file that may not be written gives false here.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return file.setFileTime(FileDateToDateTime(fileDate), QFileDevice::FileModificationTime);
}

int CompareFileDates(double a, double b)
{
    // A day has 43200 two-second steps. Comparing whole steps hides tiny differences in the
    // fractions: 1.5 becomes 64800, and a stamp two seconds later becomes 64801.
    const qint64 ta = std::llround(a * 43200.0);
    const qint64 tb = std::llround(b * 43200.0);
    return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

// --- single-byte text --------------------------------------------------------

namespace {
// 0x80 to 0x9F of code page 1252; 0 where the code page has no character.
const char16_t high1252[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
} // namespace

// Each UTF-16 unit gives exactly one byte, so the byte count equals the text's size. A character
// outside the code page becomes "?", and one stored as a surrogate pair becomes two of them.
QByteArray ToWindows1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
        // 0x90, 0x9D) read as the control characters of the same number and
        // are written back as those bytes.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF) || (u < 0xA0 && high1252[u - 0x80] == 0)) {
            bytes += char(u);
            continue;
        }
        char out = '?';
        for (int i = 0; i < 32; ++i) {
            // The position in the table gives the byte: the euro sign, 0x20AC, is entry 0 and
            // becomes 0x80. Zero entries mark gaps and must not match.
            if (high1252[i] == u && u != 0) {
                out = char(0x80 + i);
                break;
            }
        }
        bytes += out;
    }
    return bytes;
}

// Every byte gives one character, and ToWindows1252 turns that character back into the same byte,
// so bytes survive the round trip unchanged.
QString FromWindows1252(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b < 0xA0 && high1252[b - 0x80] != 0)
            text += QChar(high1252[b - 0x80]);
        else
            text += QChar(b);
    }
    return text;
}

// --- platform ----------------------------------------------------------------

QString ShortPathName(const QString &path)
{
    // An empty path is the one input that raises.
    if (path.isEmpty())
        throw EAPIRoutines(QStringLiteral("Could not get the short path name of %1").arg(path));
    return path;
}

int WindowsPlatform()
{
    return 2;
}

QString TempFolder()
{
    const QString folder = QStringLiteral("C:\\Windows\\Temp");
    // The result is not looked at; if the folder is unusable, TempFileName raises when it cannot
    // open its file.
    ForceDirectories(folder);
    return folder;
}

QString TempFileName(bool keep)
{
    const QString folder = TempFolder();
    QTemporaryFile file(NativePath(folder) + QStringLiteral("/batXXXXXX.tmp"));
    // Without this the file would be deleted when the object goes out of scope, even when the
    // caller asked to keep it.
    file.setAutoRemove(false);
    if (!file.open())
        throw EAPIRoutines(QStringLiteral("Cannot create a temporary file"));
    // Qt reports a native path, so its name part is joined to the Windows-form folder to give
    // callers the engine's usual form.
    const QString name = AddTrailingBackslash(folder) + ExtractFileName(file.fileName());
    file.close();
    if (!keep)
        QFile::remove(file.fileName());
    return name;
}

QString SystemFolder()
{
    return QStringLiteral("C:\\Windows\\System");
}

QString WindowsFolder()
{
    return QStringLiteral("C:\\Windows");
}

// --- INI and components ----------------------------------------------------

QString ReadIniString(const QString &file, const QString &section, const QString &key)
{
    // A read that raises gives empty text, so the caller cannot tell it from an empty value.
    try {
        return IniFile(NativePath(file)).readString(section, key);
    } catch (const Exception &) {
        return {};
    }
}

void SetUniqueName(QObject *component, const QString &base)
{
    if (!component)
        return;
    // Names are compared without regard to case. The component itself is left out, so it can keep
    // the name it has, and without a parent no name is taken.
    auto taken = [component](const QString &name) {
        const QObject *owner = component->parent();
        if (!owner)
            return false;
        for (const QObject *sibling : owner->children()) {
            if (sibling != component && sibling->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    QString name = base;
    // The number is always added to the base, not to the last try: with "page" and "Page1" taken,
    // "Page" ends as "Page2".
    for (int n = 1; taken(name); ++n)
        name = base + QString::number(n);
    component->setObjectName(name);
}

// --- registry ----------------------------------------------------------------

namespace {
// The kinds come in as plain integers, so an unknown number is possible; it gets no root, like the
// kinds this registry does not hold.
std::optional<registry::Root> rootOf(int kind)
{
    switch (kind) {
    case rkCurrentUser:
        return registry::Root::CurrentUser;
    case rkLocalMachine:
        return registry::Root::LocalMachine;
    default:
        return std::nullopt;
    }
}
} // namespace

int RootKindOf(bool localMachine)
{
    return localMachine ? rkLocalMachine : rkCurrentUser;
}

bool IsLocalMachineKind(int kind, bool defaultLocalMachine)
{
    if (kind == rkLocalMachine)
        return true;
    if (kind == rkCurrentUser)
        return false;
    // Any other kind, known or not, leaves the choice to the caller.
    return defaultLocalMachine;
}

// A root without keys, a key that does not open and an exception from the registry all reach the
// one throw at the end. Success returns before it, so callers handle a single exception type.
void WriteRegString(int root, const QString &key, const QString &name, const QString &value)
{
    const auto r = rootOf(root);
    try {
        if (r) {
            auto k = registry::Key::open(*r, key, true);
            if (k) {
                k->writeString(name, value);
                return;
            }
        }
    } catch (const Exception &) {
    }
    throw EIRCannotWriteValue(
        formatText(QStringLiteral("Cannot install into registry. Key: %s Ident: %s Value %s"), {key, name, value}));
}

void WriteRegInteger(int root, const QString &key, const QString &name, qint32 value)
{
    const auto r = rootOf(root);
    try {
        if (r) {
            auto k = registry::Key::open(*r, key, true);
            if (k) {
                k->writeInteger(name, value);
                return;
            }
        }
    } catch (const Exception &) {
    }
    // Unlike the text version, the exception carries the key alone.
    throw EIRCannotWriteValue(key);
}

QString ReadRegString(int root, const QString &key, const QString &name, const QString &defaultValue)
{
    const auto r = rootOf(root);
    if (!r)
        return defaultValue;
    try {
        const auto k = registry::Key::open(*r, key, false);
        // A missing key or value gives the default, as does a registry exception, so a caller who
        // must notice failure needs a default that cannot be a real value.
        if (!k || !k->hasValue(name))
            return defaultValue;
        return k->readString(name, defaultValue);
    } catch (const Exception &) {
        return defaultValue;
    }
}

// Follows the same fallbacks as ReadRegString.
qint32 ReadRegInteger(int root, const QString &key, const QString &name, qint32 defaultValue)
{
    const auto r = rootOf(root);
    if (!r)
        return defaultValue;
    try {
        const auto k = registry::Key::open(*r, key, false);
        if (!k || !k->hasValue(name))
            return defaultValue;
        return k->readInteger(name, defaultValue);
    } catch (const Exception &) {
        return defaultValue;
    }
}

// The caller is not told of a failure: an unsupported root returns at once, and registry
// exceptions are swallowed.
void DeleteRegKeyTree(int root, const QString &key)
{
    const auto r = rootOf(root);
    if (!r)
        return;
    try {
        registry::Key::remove(*r, key);
    } catch (const Exception &) {
    }
}

bool AddRunOnce(const QString &name, const QString &command, bool unique)
{
    try {
        auto key = registry::Key::open(registry::Root::LocalMachine, RunOnceKey, true);
        if (!key)
            return false;
        QString valueName = name;
        if (unique) {
            // A free name keeps the commands already waiting from being replaced: with "Setup" and
            // "Setup1" present, "Setup" is stored as "Setup2". Without unique, the name is used as
            // given.
            for (int n = 1; key->hasValue(valueName); ++n)
                valueName = name + QString::number(n);
        }
        key->writeString(valueName, command);
        return true;
    } catch (const Exception &) {
        // Failure is reported as false here, where WriteRegString would raise.
        return false;
    }
}

} // namespace kwa::installer
