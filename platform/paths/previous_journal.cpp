#include "platform/paths/previous_journal.h"

#include "platform/paths/paths.h"
#include "platform/paths/whole_file_io.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QtEndian>

#include <cerrno>
#include <climits>
#include <limits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kwa::wholefile::journal::previous {

namespace {

using namespace io;

const QByteArray Mark = QByteArrayLiteral("KwaParlan journal of a file written in place\n");
constexpr qsizetype DigestSize = 20; // SHA-1
constexpr const char *WritingAttribute = "user.kwaparlan.writing";
// Names a kept copy of old bytes tries beside the file.
constexpr int CopyNames = 100;

// The names that version gave a journal of `target`.
QList<QByteArray> journalNames(const QByteArray &target)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayView("kwa journal"));
    hash.addData(baseOf(target));
    const QByteArray mark = hash.result().toHex().left(12);
    QList<QByteArray> names;
    if (baseOf(target).size() + 2 + mark.size() <= NAME_MAX)
        names << target + ".~" + mark;
    else
        names << folderOf(target) + "/.~" + mark;
    const QByteArray whole = QFile::encodeName(QFileInfo(QFile::decodeName(target)).absoluteFilePath());
    names << QFile::encodeName(paths::root()) + "/.~journals/"
            + QCryptographicHash::hash(QByteArray("kwa journal of ") + whole, QCryptographicHash::Sha1)
                  .toHex();
    return names;
}

struct Content
{
    bool ours = false;
    bool whole = false;
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray old;
};

Content parse(const QByteArray &bytes)
{
    Content content;
    // A file that holds the start of the mark is one whose writer died
    // while making it; an empty one may be anyone's.
    if (bytes.isEmpty() || (!bytes.startsWith(Mark) && !Mark.startsWith(bytes)))
        return content;
    content.ours = true;
    const qsizetype HeaderSize = Mark.size() + 3 * 8; // the mark, device, inode, old length
    if (bytes.size() < HeaderSize + DigestSize)
        return content;
    const quint64 length = qFromLittleEndian<quint64>(bytes.constData() + Mark.size() + 16);
    if (length != quint64(bytes.size() - HeaderSize - DigestSize))
        return content;
    const QByteArrayView body(bytes.constData(), bytes.size() - DigestSize);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha1) != bytes.right(DigestSize))
        return content;
    content.whole = true;
    content.device = qFromLittleEndian<quint64>(bytes.constData() + Mark.size());
    content.inode = qFromLittleEndian<quint64>(bytes.constData() + Mark.size() + 8);
    content.old = bytes.mid(HeaderSize, qsizetype(length));
    return content;
}

bool trusted(uid_t uid, const struct stat *file)
{
    return uid == 0 || uid == ::geteuid() || (file && uid == file->st_uid);
}

// Logs `text` once per `key` in this process: what stays is met at every read.
void logOnce(const QByteArray &key, const QString &text)
{
    static QMutex mutex;
    static QSet<QByteArray> told;
    {
        QMutexLocker lock(&mutex);
        if (told.contains(key))
            return;
        told.insert(key);
    }
    qWarning().noquote() << text;
}

QByteArray copyName(const QByteArray &folder, const QByteArray &base, int n)
{
    QByteArray name = base + ".kept";
    if (n > 1)
        name += '-' + QByteArray::number(n);
    if (name.size() > NAME_MAX)
        name = "kept-" + QCryptographicHash::hash(base, QCryptographicHash::Sha1).toHex().left(12) + '-'
            + QByteArray::number(n);
    return folder + '/' + name;
}

// The copy named after `base` in `folder` that holds `bytes` already (one
// kept by an earlier read whose journal stayed, or whose reader was killed
// before it removed the journal); empty when there is none.
QByteArray keptAlready(
    const QByteArray &folder, const QByteArray &base, const QByteArray &bytes, const struct stat *file)
{
    for (int n = 1; n <= CopyNames; ++n) {
        const QByteArray path = copyName(folder, base, n);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held
        {
        };
        QByteArray now;
        const bool same = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && trusted(held.st_uid, file)
            && held.st_size == off_t(bytes.size()) && readToEnd(fd, now) && now == bytes;
        ::close(fd);
        if (same)
            return path;
    }
    return QByteArray();
}

// Whether the file `fd` is still the one at `name`.
bool stillNamed(const QByteArray &name, int fd)
{
    struct stat held
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && named.st_dev == held.st_dev
        && named.st_ino == held.st_ino;
}

// Gives the whole, synced file `fd` the first free name of a copy; the
// name, empty when none is free or the file system refuses (errno tells).
// The file is named through its open file: by the descriptor itself, where
// the system lets this user, else through /proc; without either (a chroot,
// a sandbox), by `temporary`, the name it was written under, where it has
// one and it is still this file there. A copy's name that then is not the
// file `fd` (another file was put at either name meanwhile) is no copy: it
// goes again where it is but another name of that file, else it stays.
QByteArray nameCopy(int fd, const QByteArray &temporary, const QByteArray &folder, const QByteArray &base)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int n = 1; n <= CopyNames; ++n) {
        const QByteArray path = copyName(folder, base, n);
        int named = ::linkat(fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH);
        if (named != 0 && errno != EEXIST)
            named = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW);
        if (named != 0 && errno == ENOENT && !temporary.isEmpty() && stillNamed(temporary, fd))
            named = ::linkat(AT_FDCWD, temporary.constData(), AT_FDCWD, path.constData(), 0);
        if (named == 0) {
            if (!stillNamed(path, fd)) {
                struct stat other
                {
                };
                if (::lstat(path.constData(), &other) == 0 && !S_ISDIR(other.st_mode) && other.st_nlink > 1)
                    ::unlink(path.constData());
                errno = ReplacedMeanwhile;
                return QByteArray();
            }
            syncFolder(folder);
            return path;
        }
        if (errno != EEXIST)
            return QByteArray();
    }
    errno = EEXIST;
    return QByteArray();
}

// The name under which a copy of `bytes`, the old bytes of the journal
// `journal`, is written in `folder` before it gets its own, where the file
// system makes no unnamed files: the same for every settler of that journal
// (also after the folder's rename), so that the next finds what a killed one
// left there.
QByteArray temporaryCopyName(const QByteArray &folder, const QByteArray &journal, const QByteArray &bytes)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayView("kwa kept copy\n"));
    hash.addData(baseOf(journal));
    hash.addData(QByteArrayView("\n"));
    hash.addData(bytes);
    return folder + "/.~kept-" + hash.result().toHex().left(24);
}

// Removes what a settler killed while it wrote or named a copy of `bytes`
// left at that temporary name: a file there is such a one when it holds the
// start of those bytes or all of them (what such a settler wrote) and a
// trusted user made it; its bytes are in the journal, whose copy is kept
// before the journal goes. Anything else at the name stays.
void removeLeftover(const QByteArray &temporary, const QByteArray &bytes, const struct stat *file)
{
    const int fd = ::open(temporary.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat held
    {
    };
    QByteArray now;
    const bool left = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && trusted(held.st_uid, file)
        && held.st_size <= off_t(bytes.size()) && readToEnd(fd, now) && bytes.startsWith(now);
    if (left && stillNamed(temporary, fd) && ::unlink(temporary.constData()) == 0)
        syncFolder(folderOf(temporary));
    ::close(fd);
}

// Keeps `bytes`, the old bytes of the journal `journal`, in a file of its own
// in `folder`, named after `base`, synced: written whole under no name (or
// its temporary name) before it gets the copy's name, so that a kill leaves
// no empty or cut copy. The copy there that holds them already, where there
// is one. Its name, empty when none could be made.
QByteArray keepCopy(const QByteArray &folder, const QByteArray &base, const QByteArray &journal,
    const QByteArray &bytes, mode_t mode, const struct stat *file, bool unnamed = true)
{
    const QByteArray kept = keptAlready(folder, base, bytes, file);
    if (!kept.isEmpty())
        return kept;
    QByteArray temporary;
    int fd = unnamed ? ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode) : -1;
    if (fd < 0) {
        if (unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return QByteArray();
        temporary = temporaryCopyName(folder, journal, bytes);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) {
            // What holds the name is no leftover of a settler (another
            // user's file, a link, other bytes) and stays: this copy takes a
            // name of its own, which a kill on its way may leave behind.
            temporary += '-' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
            fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        }
        if (fd < 0)
            return QByteArray();
    }
    QByteArray path;
    // Named through this process's own open file: a temporary another
    // settler removed meanwhile (and made again) gives no name.
    if (writeAllUnguarded(fd, bytes.constData(), bytes.size(), 0) == 0 && syncFile(fd) == 0)
        path = nameCopy(fd, temporary, folder, base);
    const int error = errno;
    if (!temporary.isEmpty() && stillNamed(temporary, fd))
        ::unlink(temporary.constData());
    ::close(fd);
    // An unnamed file this user may not name (no /proc, and a system that
    // names an open file for privileged users only) is written again under
    // its temporary name.
    if (path.isEmpty() && error == ENOENT && temporary.isEmpty())
        return keepCopy(folder, base, journal, bytes, mode, file, false);
    errno = error;
    return path;
}

// Settles the whole journal `fd` at `name` of a dead writer of `target`
// (see the header), the file open as `targetFd` under its writers' lock.
void settleWhole(const QByteArray &target, const struct stat *file, int targetFd, const QByteArray &name, int fd,
    const Content &content)
{
    const QString target16 = QFile::decodeName(target);
    const QString name16 = QFile::decodeName(name);
    const bool ofFile = content.device == quint64(file->st_dev) && content.inode == quint64(file->st_ino);
    QByteArray now;
    if (!readToEnd(targetFd, now))
        return; // a file that may not be read: nothing can be told of it
    // What an earlier settler of this journal killed on its way left goes
    // first: it would take the temporary name of the copy.
    removeLeftover(temporaryCopyName(folderOf(target), name, content.old), content.old, file);
    if (folderOf(name) != folderOf(target))
        removeLeftover(temporaryCopyName(folderOf(name), name, content.old), content.old, file);
    QString told;
    QByteArray copy;
    // A file shorter than the old bytes proves no more than a longer one:
    // a save since may have been made over the cut content, which no one
    // was told of. Only a file that holds the old bytes needs no copy.
    if (now != content.old) {
        struct stat held
        {
        };
        ::fstat(fd, &held);
        const mode_t mode = held.st_mode & 0666;
        if (folderOf(name) != folderOf(target))
            copy = keptAlready(folderOf(name), baseOf(target), content.old, file);
        if (copy.isEmpty())
            copy = keepCopy(folderOf(target), baseOf(target), name, content.old, mode, file);
        if (copy.isEmpty() && folderOf(name) != folderOf(target))
            copy = keepCopy(folderOf(name), baseOf(target), name, content.old, mode, file);
        if (copy.isEmpty()) {
            logOnce(name + "\nstays",
                QStringLiteral(
                    "The file %1 may have been cut by a writer of an earlier version of this program "
                    "that was killed; it is read as it is, and its journal %2, which holds the content "
                    "it had before, stays, since no copy of that content can be made (%3)")
                    .arg(target16, name16, reason(errno)));
            return;
        }
        told = ofFile
            ? QStringLiteral("The file %1 may have been cut by a writer of an earlier version of this "
                             "program that was killed, or written since; it is read as it is, and the "
                             "content it had before that writer is kept in %2")
                  .arg(target16, QFile::decodeName(copy))
            : QStringLiteral("The file %1 is not the one a journal %3 of an earlier version of this "
                             "program was kept for (it was copied or put in that file's place); it is "
                             "read as it is, and the content that file had before is kept in %2")
                  .arg(target16, QFile::decodeName(copy), name16);
    }
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        // The copy is named: the next reader finds it holding the old bytes
        // and makes no other.
        logOnce(name + "\nstays",
            QStringLiteral("The journal %1 of an earlier version of this program cannot be removed (%2)")
                    .arg(name16, reason(errno))
                + (copy.isEmpty() ? QString()
                                  : QStringLiteral("; the file %1 is read as it is, and the content it had "
                                                   "before that writer is kept in %2")
                                        .arg(target16, QFile::decodeName(copy))));
        return;
    }
    syncFolder(folderOf(name));
    if (!told.isEmpty())
        qWarning().noquote() << told;
}

// Settles the mark of a write without a journal on `target` (see the header).
void settleMark(const QByteArray &target)
{
    char value = 0;
    if (::getxattr(target.constData(), WritingAttribute, &value, 1) < 0)
        return;
    int fd = ::open(target.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(target.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    // A living writer of that version holds the file's lock, and removes
    // the mark itself.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return;
    }
    const bool removed = ::fremovexattr(fd, WritingAttribute) == 0 || errno == ENODATA;
    const int error = errno;
    ::close(fd);
    const QString text
        = QStringLiteral("The writing of %1 by an earlier version of this program was broken off, "
                         "and it kept no copy of the file's old content: the file is read as it is, "
                         "and may be cut")
              .arg(QFile::decodeName(target));
    if (removed)
        qWarning().noquote() << text;
    else
        logOnce(
            target + "\nmark", text + QStringLiteral(" (its mark cannot be removed: %1)").arg(reason(error)));
}

// Whether a writer holds the file's lock: that version's writer takes it
// before it makes its journal and lets it go only after removing it. Not
// when this process's writer (`lockedFd`) holds it.
bool fileLocked(const QByteArray &target, int lockedFd)
{
    if (lockedFd >= 0)
        return false;
    const int fd = ::open(target.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool sharedLock(int fd)
{
    return ::flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// The settlers' turn at a journal: a lock of a kind of its own (an open
// file description lock, apart from flock() and the locks of processes) on
// one byte past any content a journal holds, taken through the journal's
// own open description. Another program's lock on the journal's folder, or
// its flock() on the journal, is no turn of ours; two settlers, in two
// processes, of two users or in one process, exclude each other.
enum class Turn { Taken, Another, NoLocks };

constexpr off_t TurnByte = std::numeric_limits<off_t>::max() - 1;

Turn takeTurn(int fd)
{
    const bool writable = (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
    struct flock byte
    {
    };
    byte.l_type = writable ? F_WRLCK : F_RDLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = TurnByte;
    byte.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLK, &byte) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EACCES ? Turn::Another : Turn::NoLocks;
    }
    if (writable)
        return Turn::Taken;
    // A settler that may only read the journal (another user's) holds a
    // read lock, which excludes a settler who may write it but not another
    // who may only read it: such a one is shown by the look for a write
    // lock, and of two that see each other neither settles.
    struct flock other
    {
    };
    other.l_type = F_WRLCK;
    other.l_whence = SEEK_SET;
    other.l_start = TurnByte;
    other.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &other) == 0 && other.l_type == F_UNLCK)
        return Turn::Taken;
    return Turn::Another;
}

// Tells that `target` (open as `targetFd`) is read as it is while the
// journal `name` of its earlier writer, which holds other bytes, is left
// to whoever holds its turn (another settler, or another program's lock on
// the journal) and to later reads.
void tellUnsettled(const QByteArray &target, int targetFd, const QByteArray &name, const Content &content)
{
    QByteArray now;
    if (!content.whole || !readToEnd(targetFd, now) || now == content.old)
        return;
    logOnce(name + "\nturn",
        QStringLiteral("The file %1 may have been cut by a writer of an earlier version of this program "
                       "that was killed, or written since; it is read as it is, and its journal %2, which "
                       "holds the content it had before, is held by another process and stays for a later read")
            .arg(QFile::decodeName(target), QFile::decodeName(name)));
}

// Who holds a flock() on the file `info`, as /proc/locks shows it: for
// each, the kind of lock, the process and its start (a process number may
// be given again). Empty where it shows none.
QStringList flockHolders(const struct stat &info)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return {};
    const QByteArray id = QByteArray::number(quint64(major(info.st_dev)), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(quint64(minor(info.st_dev)), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(quint64(info.st_ino));
    QStringList holders;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // "1: FLOCK  ADVISORY  WRITE 24457 fe:00:10953482 0 EOF"; a lock
        // another waits for ("1: -> FLOCK ...") is not held.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK" || fields.at(5) != id)
            continue;
        const QString pid = QString::fromLatin1(fields.at(4));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QByteArray start;
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            const QList<QByteArray> after = text.mid(text.lastIndexOf(')') + 2).split(' ');
            // The start is the 22nd field, the 20th after the name.
            if (after.size() > 19)
                start = after.at(19);
        }
        holders << QString::fromLatin1(fields.at(3)) + u' ' + pid + u'@' + QString::fromLatin1(start);
    }
    holders.sort();
    return holders;
}

// A journal and who holds it: the journal by its device, inode, size and
// change time (a journal written again is another), its holders as
// /proc/locks shows them.
QString heldBy(const struct stat &journal, const QStringList &holders)
{
    return QStringLiteral("%1-%2-%3-%4.%5 %6")
        .arg(quint64(journal.st_dev))
        .arg(quint64(journal.st_ino))
        .arg(qint64(journal.st_size))
        .arg(qint64(journal.st_ctim.tv_sec))
        .arg(qint64(journal.st_ctim.tv_nsec))
        .arg(holders.join(u','));
}

// The journals with their holders this process waited for, and they kept
// them: what keeps a journal past the wait is no reader about to let go,
// and is not waited for again while it holds it.
struct Outwaited
{
    QMutex mutex;
    QSet<QString> keys;
};

Outwaited &outwaitedOnes()
{
    static Outwaited outwaited;
    return outwaited;
}

bool outwaited(const struct stat &journal)
{
    const QString key = heldBy(journal, flockHolders(journal));
    Outwaited &ones = outwaitedOnes();
    QMutexLocker lock(&ones.mutex);
    return ones.keys.contains(key);
}

// Notes and tells that the journal `name` (`journal`) of an earlier version,
// found for `target`, was kept by its holders past the wait: a writer of that
// version of another file that was at that name (the file here is not the one
// it writes), or, for the journal of this very file, a process that is no
// writer of it. The file is read as it is, and the journal stays.
void keptPastWait(const QByteArray &target, const QByteArray &name, const struct stat &journal, bool ofFile)
{
    const QStringList holders = flockHolders(journal);
    {
        Outwaited &ones = outwaitedOnes();
        QMutexLocker lock(&ones.mutex);
        ones.keys.insert(heldBy(journal, holders));
    }
    QStringList processes;
    for (const QString &holder : holders)
        processes << holder.section(u' ', 1).section(u'@', 0, 0);
    const QString by = processes.isEmpty() ? QString()
                                           : QStringLiteral(" (process %1)").arg(processes.join(QStringLiteral(", ")));
    qWarning().noquote()
        << (ofFile ? QStringLiteral("The journal %2 of the file %1, left by a writer of an earlier version of this "
                                    "program, is held by another process%3 that is no writer of the file, and was "
                                    "not let go within %4 seconds; the file is read as it is, and the journal stays "
                                    "for a later read")
                   : QStringLiteral("The journal %2 is held by a writer of an earlier version of this program%3 "
                                    "that writes another file which was at the name %1 before, and was not let go "
                                    "within %4 seconds; %1 is read as it is, and the journal stays until that writer "
                                    "ends"))
               .arg(QFile::decodeName(target), QFile::decodeName(name), by, QString::number(WaitMs / 1000));
}

} // namespace

Look settle(const QByteArray &target, const struct stat *file, bool settle, int lockedFd)
{
    Look look;
    for (const QByteArray &name : journalNames(target)) {
        int fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held
        {
        };
        QByteArray bytes;
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || !trusted(held.st_uid, file)
            || !readToEnd(fd, bytes)) {
            ::close(fd);
            continue; // another user's file at the name is his
        }
        const Content content = parse(bytes);
        if (!content.ours) {
            ::close(fd);
            continue;
        }
        const bool ofFile
            = file && content.device == quint64(file->st_dev) && content.inode == quint64(file->st_ino);
        // Those who look at or settle such a journal take its lock shared;
        // a living writer of that version holds it alone, and holds the
        // file's lock as well. A holder of the journal's lock alone (a
        // reader of that version, a look of another program) is waited for,
        // bounded, and the journal looked at again; one that keeps it is no
        // writer, and the file is read as it is.
        bool heldByAnother = !sharedLock(fd);
        if (heldByAnother && !fileLocked(target, lockedFd)) {
            // Waited for once for each holder that keeps it: what keeps it
            // past the wait is no reader about to let go.
            if (!outwaited(held)) {
                const qint64 end = nowMs() + WaitMs;
                while (heldByAnother && nowMs() < end && stillNamed(name, fd)) {
                    pause();
                    heldByAnother = !sharedLock(fd);
                }
                if (heldByAnother && stillNamed(name, fd))
                    keptPastWait(target, name, held, ofFile);
            }
            if (heldByAnother || !stillNamed(name, fd)) {
                ::close(fd);
                continue;
            }
        }
        if (heldByAnother) {
            ::close(fd);
            if (!content.whole || ofFile) {
                look.state = State::Living;
                look.whole = content.whole;
                look.old = content.old;
                look.device = held.st_dev;
                look.inode = held.st_ino;
                return look;
            }
            continue;
        }
        if (!settle || !file) {
            ::close(fd);
            continue;
        }
        // Dead: settled by one looker alone, the one that holds the settlers'
        // turn at the journal, while the journal is still the one at its
        // name. One who finds the turn taken tells and leaves the journal to
        // that settler; the file's writers are not held up meanwhile. Where
        // the file system has no such locks, it is settled all the same.
        const int targetFd = lockedFd >= 0 ? lockedFd : ::open(target.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (targetFd >= 0) {
            const Turn turn = takeTurn(fd);
            if (turn == Turn::Another) {
                tellUnsettled(target, targetFd, name, content);
            } else if (stillNamed(name, fd)) {
                if (!content.whole) {
                    // Its writer died while making it, before the file was touched.
                    if (::unlink(name.constData()) == 0)
                        syncFolder(folderOf(name));
                } else {
                    settleWhole(target, file, targetFd, name, fd, content);
                }
            }
        }
        if (targetFd >= 0 && targetFd != lockedFd)
            ::close(targetFd);
        ::close(fd);
    }
    if (settle && file && S_ISREG(file->st_mode))
        settleMark(target);
    return look;
}

} // namespace kwa::wholefile::journal::previous
