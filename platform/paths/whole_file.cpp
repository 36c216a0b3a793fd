#include "platform/paths/whole_file.h"

#include "platform/paths/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <atomic>

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kwa::wholefile {

namespace {

constexpr qsizetype BufferSize = 256 * 1024;
// Links followed before a name counts as a loop, as the system counts them.
constexpr int MaxLinks = 40;

// Failures of our own, told alongside the system's errno values.
// A FIFO that no program opened for reading, or whose reader took nothing,
// within WaitMs; a lock on the file that another writer kept that long.
constexpr int NoReader = -1;
constexpr int NothingRead = -2;
constexpr int StillLocked = -3;
// A file written in place where no journal could be kept, whose writer was
// killed on the way (see the mark below).
constexpr int BrokenOff = -4;
// Every name a writer's new file may have is taken by something that is no
// living writer's new file (folders, another user's files).
constexpr int NoFreeName = -5;

// How long a write waits for a FIFO's reader, for room in a FIFO or a device,
// and for another writer of the same file: the program goes on after that.
constexpr int WaitMs = 3000;

QString reason(int error)
{
    switch (error) {
    case NoReader:
        return QStringLiteral("no program opened it for reading within %1 seconds").arg(WaitMs / 1000);
    case NothingRead:
        return QStringLiteral("no program read from it within %1 seconds").arg(WaitMs / 1000);
    case StillLocked:
        return QStringLiteral("another writer of the file kept it locked for %1 seconds").arg(WaitMs / 1000);
    case NoFreeName:
        return QStringLiteral("every name for a new file beside it is taken");
    case BrokenOff:
        return QStringLiteral("its writing was broken off");
    default:
        return qt_error_string(error);
    }
}

// The hook a test sets to stop a writer between two of its steps.
std::atomic<void (*)(const char *)> stepHook {nullptr};

void step(const char *name)
{
    if (const auto hook = stepHook.load(std::memory_order_relaxed))
        hook(name);
}

void pause()
{
    const timespec step {0, 10 * 1000 * 1000};
    ::nanosleep(&step, nullptr);
}

qint64 nowMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until `fd` (opened without blocking) takes bytes again; the error
// when it does not within WaitMs.
int waitForRoom(int fd)
{
    pollfd wanted {fd, POLLOUT, 0};
    const qint64 end = nowMs() + WaitMs;
    for (;;) {
        const qint64 left = end - nowMs();
        if (left <= 0)
            return NothingRead;
        const int n = ::poll(&wanted, 1, int(left));
        if (n > 0)
            return 0; // ready, or an error the next write tells
        if (n < 0 && errno != EINTR)
            return errno;
    }
}

// Writes all of `size` bytes at the file's offset, or at `at` when it is not
// negative; the error of the failure, 0 when written.
int writeAllUnguarded(int fd, const char *data, qsizetype size, off_t at = -1)
{
    while (size > 0) {
        const ssize_t n = at < 0 ? ::write(fd, data, size_t(size)) : ::pwrite(fd, data, size_t(size), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (const int error = waitForRoom(fd))
                    return error;
                continue;
            }
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= n;
        if (at >= 0)
            at += n;
    }
    return 0;
}

// writeAllUnguarded with SIGPIPE held back on this thread: a FIFO whose
// reader has gone fails the write with EPIPE ("Broken pipe"), told like any
// other failure, instead of the signal ending the program. The signal the
// write raised is taken off again; one that was pending before stays.
int writeAll(int fd, const char *data, qsizetype size)
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t before;
    if (pthread_sigmask(SIG_BLOCK, &pipe, &before) != 0)
        return writeAllUnguarded(fd, data, size);
    sigset_t pending;
    sigemptyset(&pending);
    const bool pendingBefore = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    const int error = writeAllUnguarded(fd, data, size);
    if (error == EPIPE && !pendingBefore) {
        const timespec none {0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) { }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return error;
}

// Opens `name` for writing without ever blocking: a FIFO is waited for
// until a program opens it for reading, at most WaitMs. The descriptor stays
// non-blocking (writeAll waits, bounded, for room). The error, 0 when open.
int openForWriting(const QByteArray &name, int flags, mode_t mode, int &fd)
{
    const qint64 end = nowMs() + WaitMs;
    for (;;) {
        fd = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC, mode);
        if (fd >= 0)
            return 0;
        if (errno == EINTR)
            continue;
        struct stat st {};
        if (errno != ENXIO || ::stat(name.constData(), &st) != 0 || !S_ISFIFO(st.st_mode))
            return errno;
        if (nowMs() >= end)
            return NoReader;
        pause();
    }
}

// Takes the writers' lock on the file (another writer of the same file, by
// any of its names, waits for it), at most WaitMs. A file system without
// locks writes unlocked.
int lockFile(int fd)
{
    const qint64 end = nowMs() + WaitMs;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return 0;
        if (nowMs() >= end)
            return StillLocked;
        pause();
    }
    return 0;
}

// A sync that the file or its file system cannot do (a FIFO, a device, some
// file systems) is no failure.
int syncFile(int fd)
{
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        return errno;
    return 0;
}

QByteArray folderOf(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : name.left(slash);
}

QByteArray baseOf(const QByteArray &name)
{
    return name.mid(name.lastIndexOf('/') + 1);
}

// The file a name stands for: symbolic links are followed to the name they
// end at, which need not exist yet (a dangling link's target is made).
QByteArray followLinks(QByteArray name)
{
    for (int hop = 0; hop < MaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return name;
        QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size())
            return name; // the system then tells what is wrong with the name
        target.truncate(n);
        name = target.startsWith('/') ? target : folderOf(name) + '/' + target;
    }
    return name;
}

// The new files of the writers of `target` have names of its own: a slot
// number's mark, the first hex digits of a hash of the file's name and the
// slot, after "<name>.~" or, when that would be longer than the file system
// allows, after ".~" alone. No file of the user's carries the mark of the
// name beside it, and the few names a file can have are looked up, never
// searched for in the folder.
constexpr int Slots = 16;

QByteArray slotMark(const QByteArray &target, int slot)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayView("kwa new file"));
    hash.addData(baseOf(target));
    hash.addData(QByteArray::number(slot));
    return hash.result().toHex().left(12);
}

QByteArray slotName(const QByteArray &target, int slot, bool shortForm)
{
    const QByteArray mark = slotMark(target, slot);
    return shortForm ? folderOf(target) + "/.~" + mark : target + ".~" + mark;
}

// Makes a rename inside `folder` durable; a folder that cannot be synced
// (some file systems) keeps the rename all the same.
void syncFolder(const QByteArray &folder)
{
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Removes `name` when it is the new file of a writer that died before its
// rename: a living writer holds a lock on its new file from the moment it is
// made to its rename, so a file whose lock can be taken is a dead one's.
// The error of the open (ENOENT when there is no such file), 0 otherwise.
int removeWhenDead(const QByteArray &name)
{
    int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::lstat(name.constData(), &named) == 0 && named.st_dev == held.st_dev
        && named.st_ino == held.st_ino)
        ::unlink(name.constData());
    ::close(fd);
    return 0;
}

// Removes the new files of writers of `target` that died before their rename.
void removeDeadFiles(const QByteArray &target)
{
    for (int slot = 0; slot < Slots; ++slot) {
        if (removeWhenDead(slotName(target, slot, false)) == ENAMETOOLONG)
            removeWhenDead(slotName(target, slot, true));
    }
}

// Whether `name` is the new file of a living writer: a regular file whose
// lock is held.
bool heldByALivingWriter(const QByteArray &name)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false; // another user's that may not be read: taken for left over
    struct stat held {};
    bool living = false;
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode)) {
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
            living = errno == EWOULDBLOCK;
    }
    ::close(fd);
    return living;
}

// Makes the new file of a writer of `target` in a free slot, locked against
// removeDeadFiles() until it is closed; the error of the failure, 0 when
// made. When every slot is a living writer's, it waits for one, bounded;
// when no slot is free and none is a living writer's (folders or files of
// other kinds stand there), NoFreeName at once.
int makeNewFile(const QByteArray &target, QByteArray &name, int &fd)
{
    bool shortForm = false;
    const qint64 end = nowMs() + WaitMs;
    for (;;) {
        bool living = false;
        for (int slot = 0; slot < Slots; ++slot) {
            name = slotName(target, slot, shortForm);
            fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == ENAMETOOLONG && !shortForm) {
                    shortForm = true;
                    --slot;
                    continue;
                }
                if (errno != EEXIST)
                    return errno;
                // A living writer's, or one that removeDeadFiles() left.
                living = living || heldByALivingWriter(name);
                continue;
            }
            // Another writer's clean-up may have taken the file for a dead
            // one's between its making and the lock: then it is made again.
            // A file system without locks keeps the file unlocked.
            if (::flock(fd, LOCK_EX) != 0)
                return 0;
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0
                && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                return 0;
            ::close(fd);
            fd = -1;
            --slot;
        }
        if (!living)
            return NoFreeName;
        if (nowMs() >= end)
            return StillLocked;
        pause();
        removeDeadFiles(target);
    }
}

// The old content of a regular file written in place is kept in a journal
// until the new content is whole and synced: a file of its own, beside the
// file ("<name>.~<mark>" or ".~<mark>", the mark a hash of the file's name,
// apart from those of the new files) or, where no file may be made beside it,
// in the program's own folder of journals under a hash of the file's whole
// path. The journal holds its mark, the identity of the file it is for
// (device, inode), the old length, the old bytes and a digest of all before
// it: one whose digest fails was not whole, and the file is touched only
// once its journal is whole and synced. Its writer holds a lock on it until it
// has removed it; a journal whose lock can be taken is a dead writer's, and
// whoever finds it first (a reader, the next writer) puts the old bytes back
// and removes it. The file's bytes are never a mark: they may be anything.
const QByteArray JournalMark = QByteArrayLiteral("KwaParlan journal of a file written in place\n");
constexpr qsizetype DigestSize = 20; // SHA-1

qsizetype journalHeaderSize()
{
    return JournalMark.size() + 3 * 8;
}

// Where no journal can be kept (no folder takes one), the file written in
// place carries this extended attribute while it is written: a file that has
// it and no living writer was provably cut by a killed writer.
constexpr const char *WritingAttribute = "user.kwaparlan.writing";

QByteArray journalFolder()
{
    return QFile::encodeName(paths::root()) + "/.~journals";
}

// The names a journal of `target` may have, in the order a writer tries them.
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
    const QByteArray whole
        = QFile::encodeName(QFileInfo(QFile::decodeName(target)).absoluteFilePath());
    names << journalFolder() + '/'
            + QCryptographicHash::hash(QByteArray("kwa journal of ") + whole, QCryptographicHash::Sha1).toHex();
    return names;
}

void appendNumber(QByteArray &out, quint64 number)
{
    char bytes[8];
    qToLittleEndian(number, bytes);
    out.append(bytes, 8);
}

quint64 numberAt(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint64>(bytes.constData() + at);
}

// The whole content of the regular file `fd`, read to its end; false on a
// failure (a file the process may only write).
bool readToEnd(int fd, QByteArray &out)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    out.resize(qsizetype(st.st_size) + 1);
    qsizetype done = 0;
    for (;;) {
        if (done == out.size())
            out.resize(out.size() * 2 + 4096);
        const ssize_t n = ::pread(fd, out.data() + done, size_t(out.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }
    out.truncate(done);
    return true;
}

// A journal as read: whether it is ours and whole, and what it holds.
struct JournalContent
{
    bool ours = false;
    bool whole = false;
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray old;
};

JournalContent parseJournal(const QByteArray &bytes)
{
    JournalContent content;
    // A file at a journal's name that holds the start of the mark (or
    // nothing) is one whose writer died while making it.
    if (!bytes.startsWith(JournalMark) && !JournalMark.startsWith(bytes))
        return content;
    content.ours = true;
    const qsizetype header = journalHeaderSize();
    if (bytes.size() < header + DigestSize)
        return content;
    const quint64 length = numberAt(bytes, JournalMark.size() + 16);
    if (length != quint64(bytes.size() - header - DigestSize))
        return content;
    const QByteArrayView body(bytes.constData(), bytes.size() - DigestSize);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha1) != bytes.right(DigestSize))
        return content;
    content.whole = true;
    content.device = numberAt(bytes, JournalMark.size());
    content.inode = numberAt(bytes, JournalMark.size() + 8);
    content.old = bytes.mid(header, qsizetype(length));
    return content;
}

// Puts `bytes` as the whole content of the regular file `fd`, synced; the
// error, 0 when done.
int putContent(int fd, QByteArrayView bytes)
{
    const qsizetype half = bytes.size() / 2;
    if (const int error = writeAllUnguarded(fd, bytes.data(), half, 0))
        return error;
    step("content half written");
    if (const int error = writeAllUnguarded(fd, bytes.data() + half, bytes.size() - half, off_t(half)))
        return error;
    step("content written");
    int cut = 0;
    while ((cut = ::ftruncate(fd, off_t(bytes.size()))) != 0 && errno == EINTR) { }
    if (cut != 0)
        return errno;
    return syncFile(fd);
}

// What a look for the journal of a file found.
enum class JournalState {
    None, // no journal: the file is as its last writer left it
    Living, // a living writer's; `old` holds its old bytes when `whole`
    Settled, // a dead writer's, put back or (not whole, or for another file) removed
    Kept, // a dead writer's whole journal whose file this process may not write: `old`
};

struct JournalLook
{
    JournalState state = JournalState::None;
    bool whole = false;
    QByteArray old;
    // The journal's identity, to tell whether it changed between two looks.
    dev_t device = 0;
    ino_t inode = 0;
};

// Looks for a journal of `target` and settles a dead writer's (see above).
// `lockedFd` is the file opened by a caller that holds its writers' lock.
JournalLook lookForJournal(const QByteArray &target, int lockedFd = -1)
{
    JournalLook look;
    for (const QByteArray &name : journalNames(target)) {
        int fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            continue;
        }
        const bool living = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        QByteArray bytes;
        if (!readToEnd(fd, bytes)) {
            ::close(fd);
            continue;
        }
        JournalContent content = parseJournal(bytes);
        if (!content.ours) {
            ::close(fd);
            continue; // not a journal: a file of someone else's is left alone
        }
        look.device = held.st_dev;
        look.inode = held.st_ino;
        look.whole = content.whole;
        if (living) {
            ::close(fd);
            look.state = JournalState::Living;
            look.old = std::move(content.old);
            return look;
        }
        // Dead, and ours to settle unless another settler took it first.
        struct stat named {};
        if (::lstat(name.constData(), &named) != 0 || named.st_dev != held.st_dev
            || named.st_ino != held.st_ino) {
            ::close(fd);
            look.state = JournalState::Settled;
            return look;
        }
        struct stat file {};
        const bool forTheFile = content.whole && ::stat(target.constData(), &file) == 0
            && quint64(file.st_dev) == content.device && quint64(file.st_ino) == content.inode;
        if (forTheFile) {
            int targetFd = lockedFd;
            if (targetFd < 0) {
                targetFd = ::open(target.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (targetFd >= 0 && lockFile(targetFd) != 0) {
                    // A writer of the file by another of its names.
                    ::close(targetFd);
                    ::close(fd);
                    look.state = JournalState::Living;
                    look.old = std::move(content.old);
                    return look;
                }
            }
            const int put = targetFd < 0 ? errno : putContent(targetFd, content.old);
            if (put == 0 && ::fremovexattr(targetFd, WritingAttribute) != 0) { }
            if (targetFd >= 0 && targetFd != lockedFd)
                ::close(targetFd);
            if (put != 0) {
                ::close(fd);
                look.state = JournalState::Kept;
                look.old = std::move(content.old);
                qWarning().noquote() << QStringLiteral(
                    "The writing of %1 was broken off; its old content is read from its journal %2, "
                    "since it cannot be put back (%3)")
                                            .arg(QFile::decodeName(target), QFile::decodeName(name), reason(put));
                return look;
            }
            qWarning().noquote() << QStringLiteral(
                "The writing of %1 was broken off; its old content was put back from its journal")
                                        .arg(QFile::decodeName(target));
        }
        ::unlink(name.constData());
        syncFolder(folderOf(name));
        ::close(fd);
        look.state = JournalState::Settled;
        return look;
    }
    return look;
}

// Settles the journals of dead writers of `target` until none is left or a
// living writer's is found.
JournalLook settleJournals(const QByteArray &target, int lockedFd = -1)
{
    for (int round = 0;; ++round) {
        JournalLook look = lookForJournal(target, lockedFd);
        if (look.state != JournalState::Settled || round > 8)
            return look;
    }
}

// A journal of a write in place, made and locked by its writer.
struct Journal
{
    QByteArray name;
    int fd = -1;
};

// Makes the journal of `target` (the file `file` with the old content
// `old`), whole, synced and locked; the error of the last place tried, 0
// when made. A full disk is told at once: the write then stops, nothing
// touched.
int makeJournal(const QByteArray &target, const struct stat &file, QByteArrayView old, Journal &journal)
{
    QByteArray bytes;
    bytes.reserve(journalHeaderSize() + old.size() + DigestSize);
    bytes += JournalMark;
    appendNumber(bytes, quint64(file.st_dev));
    appendNumber(bytes, quint64(file.st_ino));
    appendNumber(bytes, quint64(old.size()));
    bytes += old;
    bytes += QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    int error = ENOENT;
    const QList<QByteArray> names = journalNames(target);
    for (const QByteArray &name : names) {
        if (name.startsWith(journalFolder() + '/'))
            QDir().mkpath(QFile::decodeName(journalFolder()));
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
            file.st_mode & 0666);
        if (fd < 0) {
            error = errno;
            if (error == ENOSPC || error == EDQUOT)
                return error;
            continue;
        }
        // Locked before anything is in it: a reader takes a journal it can
        // lock for a dead writer's.
        if (::flock(fd, LOCK_EX) == 0) {
            // A reader that took it for a dead writer's between its making
            // and the lock may have removed it: then it is made again.
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) != 0 || ::lstat(name.constData(), &named) != 0 || held.st_dev != named.st_dev
                || held.st_ino != named.st_ino) {
                ::close(fd);
                return makeJournal(target, file, old, journal);
            }
        }
        step("journal made");
        const qsizetype half = bytes.size() / 2;
        error = writeAllUnguarded(fd, bytes.constData(), half, 0);
        step("journal half written");
        if (!error)
            error = writeAllUnguarded(fd, bytes.constData() + half, bytes.size() - half, off_t(half));
        if (!error)
            error = syncFile(fd);
        if (error) {
            ::unlink(name.constData());
            ::close(fd);
            return error;
        }
        syncFolder(folderOf(name));
        step("journal synced");
        journal.name = name;
        journal.fd = fd;
        return 0;
    }
    return error;
}

void removeJournal(Journal &journal)
{
    if (journal.fd < 0)
        return;
    ::unlink(journal.name.constData());
    syncFolder(folderOf(journal.name));
    ::close(journal.fd);
    journal.fd = -1;
}

// Reads a list or a value of extended attributes through `get` (called with
// a buffer and its size, as the system's calls are); false on a failure.
template<typename Get> bool readAttribute(Get get, QByteArray &out)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t n = get(out.data(), size_t(out.size()));
        if (n >= 0) {
            out.truncate(n);
            return true;
        }
        if (errno != ERANGE)
            return false;
        const ssize_t wanted = get(nullptr, 0);
        if (wanted < 0)
            return false;
        out.resize(wanted + 64);
    }
    return false;
}

QList<QByteArray> attributeNames(const QByteArray &list)
{
    QList<QByteArray> names = list.split('\0');
    names.removeAll(QByteArray());
    return names;
}

// Gives the new file `to` the extended attributes of `from` (its ACLs among
// them) and takes off those `from` has not (those of a folder's default ACL);
// false when they cannot all be made the same.
bool copyAttributes(const QByteArray &from, int to)
{
    QByteArray list(1024, Qt::Uninitialized);
    if (!readAttribute(
            [&](char *buffer, size_t size) { return ::listxattr(from.constData(), buffer, size); }, list)) {
        if (errno != ENOTSUP)
            return false;
        list.clear();
    }
    QList<QByteArray> oldNames = attributeNames(list);
    // The mark of a write in place under way is no attribute of the content.
    oldNames.removeAll(QByteArray(WritingAttribute));
    for (const QByteArray &name : oldNames) {
        QByteArray value(256, Qt::Uninitialized);
        if (!readAttribute(
                [&](char *buffer, size_t size) {
                    return ::getxattr(from.constData(), name.constData(), buffer, size);
                },
                value))
            return false;
        QByteArray now(256, Qt::Uninitialized);
        if (readAttribute(
                [&](char *buffer, size_t size) { return ::fgetxattr(to, name.constData(), buffer, size); },
                now)
            && now == value)
            continue;
        if (::fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return false;
    }
    QByteArray newList(1024, Qt::Uninitialized);
    if (!readAttribute([&](char *buffer, size_t size) { return ::flistxattr(to, buffer, size); }, newList))
        return errno == ENOTSUP && oldNames.isEmpty();
    for (const QByteArray &name : attributeNames(newList)) {
        if (!oldNames.contains(name) && ::fremovexattr(to, name.constData()) != 0)
            return false;
    }
    return true;
}

} // namespace

Writer::Writer(QString path)
    : m_path(std::move(path))
    , m_target(followLinks(QFile::encodeName(m_path)))
{
    removeDeadFiles(m_target);
    // A write in place broken off before is settled first: the file holds
    // its old content again, whichever way this write goes.
    settleJournals(m_target);
    struct stat old {};
    const bool exists = ::stat(m_target.constData(), &old) == 0;
    if (!exists && errno != ENOENT) {
        fail(errno);
        return;
    }
    if (exists) {
        if (S_ISDIR(old.st_mode)) {
            fail(EISDIR);
            return;
        }
        // A FIFO, a device: it stays what it is, and gets the bytes.
        if (!S_ISREG(old.st_mode)) {
            openInPlace(false);
            return;
        }
        // A file the process may not write is not replaced either.
        if (::faccessat(AT_FDCWD, m_target.constData(), W_OK, AT_EACCESS) != 0) {
            fail(errno);
            return;
        }
        // Its other names must keep seeing the same file.
        if (old.st_nlink > 1) {
            openInPlace(true);
            return;
        }
    }
    if (const int error = makeNewFile(m_target, m_tempName, m_fd)) {
        m_tempName.clear();
        m_fd = -1;
        // A folder where no new file may be made, or whose names for one
        // are all taken by what no writer of ours left: the file itself is
        // written.
        if (exists && (error == EACCES || error == EPERM || error == NoFreeName))
            openInPlace(true);
        else
            fail(error);
        return;
    }
    if (!exists)
        return;
    // The new file gets the old one's owner, group, mode and extended
    // attributes (its ACLs); what the process may not give it keeps the old
    // file, written in place.
    struct stat made {};
    if ((::fstat(m_fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)
            && ::fchown(m_fd, old.st_uid, old.st_gid) != 0)
        || ::fchmod(m_fd, old.st_mode & 07777) != 0 || !copyAttributes(m_target, m_fd)) {
        discard();
        openInPlace(true);
    }
}

Writer::~Writer()
{
    discard();
}

void Writer::openInPlace(bool regular)
{
    m_inPlace = true;
    m_holdAll = regular;
    // Read too where it may, to put the old bytes back after a failure.
    int error = regular ? openForWriting(m_target, O_RDWR, 0, m_fd) : EACCES;
    if (error == EACCES || error == EPERM)
        error = openForWriting(m_target, O_WRONLY, 0, m_fd);
    if (error)
        fail(error);
}

void Writer::fail(int error)
{
    if (m_error.isEmpty())
        m_error = reason(error);
}

// A failure once the file itself has been changed.
void Writer::failCut(int error)
{
    if (m_error.isEmpty())
        m_error = reason(error) + QStringLiteral("; the file may be cut");
}

bool Writer::flushBuffer()
{
    if (failed())
        return false;
    if (const int error = writeAll(m_fd, m_buffer.constData(), m_buffer.size())) {
        m_inPlace ? failCut(error) : fail(error);
        return false;
    }
    m_buffer.resize(0);
    return true;
}

bool Writer::write(QByteArrayView bytes)
{
    if (failed())
        return false;
    if (m_holdAll || m_buffer.size() + bytes.size() <= BufferSize) {
        m_buffer.append(bytes);
        return true;
    }
    if (!flushBuffer())
        return false;
    if (bytes.size() >= BufferSize) {
        if (const int error = writeAll(m_fd, bytes.data(), bytes.size())) {
            m_inPlace ? failCut(error) : fail(error);
            return false;
        }
        return true;
    }
    m_buffer.append(bytes);
    return true;
}

bool Writer::commitInPlace()
{
    if (!m_holdAll) {
        if (!flushBuffer())
            return false;
        if (const int error = syncFile(m_fd)) {
            failCut(error);
            return false;
        }
        return closeInPlace();
    }
    // One writer at a time: the others, by this name or another, wait.
    if (const int error = lockFile(m_fd)) {
        fail(error);
        return false;
    }
    step("locked");
    // A journal left by a writer killed since this one was opened.
    if (settleJournals(m_target, m_fd).state == JournalState::Living) {
        fail(StillLocked);
        return false;
    }
    struct stat before {};
    if (::fstat(m_fd, &before) != 0) {
        fail(errno);
        return false;
    }
    // The room first: where the file system can take it, a full disk (a
    // quota) is told before the old content is touched, and what a partial
    // allocation took past the file's end is given back.
    const off_t size = off_t(m_buffer.size());
    if (size > 0) {
        int taken = 0;
        do
            taken = ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, size);
        while (taken != 0 && errno == EINTR);
        if (taken != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
            const int error = errno;
            struct stat after {};
            if (::fstat(m_fd, &after) == 0 && after.st_blocks > before.st_blocks)
                while (::ftruncate(m_fd, before.st_size) != 0 && errno == EINTR) { }
            fail(error);
            return false;
        }
    }
    // The old content goes into the journal before the file is touched.
    // Where none can be kept (no folder takes it, a file that may not be
    // read), the file carries the mark of a write under way instead, where
    // its file system keeps such marks.
    QByteArray old;
    const bool oldKept = readToEnd(m_fd, old);
    Journal journal;
    if (oldKept) {
        const int error = makeJournal(m_target, before, old, journal);
        if (error == ENOSPC || error == EDQUOT) {
            fail(error);
            return false;
        }
    }
    const bool marked = journal.fd < 0
        && ::fsetxattr(m_fd, WritingAttribute, "1", 1, 0) == 0 && syncFile(m_fd) == 0;
    if (marked)
        step("marked");
    if (const int error = putContent(m_fd, m_buffer)) {
        // The old bytes go back where they can (their room is the file's
        // own); else the journal (or the mark) stays for the next reader.
        if (oldKept && putContent(m_fd, old) == 0) {
            removeJournal(journal);
            if (marked)
                ::fremovexattr(m_fd, WritingAttribute);
            fail(error);
        } else {
            failCut(error);
            if (journal.fd >= 0) {
                ::close(journal.fd); // dead now: the next reader puts the old bytes back
                journal.fd = -1;
            }
        }
        return false;
    }
    step("content synced");
    removeJournal(journal);
    step("journal removed");
    // A mark of this write's, or of a writer killed before, is gone: the
    // file holds the whole new content.
    if (::fremovexattr(m_fd, WritingAttribute) == 0)
        syncFile(m_fd);
    return closeInPlace();
}

bool Writer::closeInPlace()
{
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        failCut(errno);
        return false;
    }
    return true;
}

bool Writer::commit()
{
    if (failed()) {
        discard();
        return false;
    }
    if (m_inPlace) {
        const bool done = commitInPlace();
        discard();
        return done;
    }
    if (!flushBuffer()) {
        discard();
        return false;
    }
    step("new file written");
    if (const int error = syncFile(m_fd)) {
        fail(error);
        discard();
        return false;
    }
    step("new file synced");
    // The rename comes before the close: the lock on the new file keeps other
    // writers from taking it for a dead one's until it has its name.
    if (::rename(m_tempName.constData(), m_target.constData()) != 0) {
        fail(errno);
        discard();
        return false;
    }
    m_tempName.clear();
    step("renamed");
    syncFolder(folderOf(m_target));
    const int fd = m_fd;
    m_fd = -1;
    ::close(fd); // the content is synced: nothing is left to fail
    return true;
}

void Writer::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.isEmpty()) {
        ::unlink(m_tempName.constData());
        m_tempName.clear();
    }
    m_buffer.clear();
}

void removeLeftovers(const QString &path)
{
    const QByteArray target = followLinks(QFile::encodeName(path));
    removeDeadFiles(target);
    settleJournals(target);
}

QString write(const QString &path, QByteArrayView bytes)
{
    Writer writer(path);
    if (writer.write(bytes) && writer.commit())
        return QString();
    return writer.errorString();
}

QString append(const QString &path, QByteArrayView bytes)
{
    int fd = -1;
    if (const int error = openForWriting(QFile::encodeName(path), O_WRONLY | O_CREAT | O_APPEND, 0666, fd))
        return reason(error);
    struct stat before {};
    int error = ::fstat(fd, &before) == 0 ? 0 : errno;
    if (!error)
        error = writeAll(fd, bytes.data(), bytes.size());
    if (error && S_ISREG(before.st_mode)) {
        // Cut back to the old length; should that fail too, the first
        // reason is the one told.
        const int cut = ::ftruncate(fd, before.st_size);
        Q_UNUSED(cut);
    }
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    return error ? reason(error) : QString();
}

namespace {

// Reads what a FIFO or a device gives until its end, waiting for bytes at
// most WaitMs at a time; the error, 0 when read.
int readStream(int fd, QByteArray &out)
{
    out.clear();
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, n);
            continue;
        }
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        pollfd wanted {fd, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, WaitMs);
        if (ready == 0)
            return NothingRead;
        if (ready < 0 && errno != EINTR)
            return errno;
    }
}

bool sameStamp(const struct stat &a, const struct stat &b)
{
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

QString read(const QString &path, QByteArray &bytes, bool *missing)
{
    if (missing)
        *missing = false;
    bytes.clear();
    const QByteArray target = followLinks(QFile::encodeName(path));
    const qint64 end = nowMs() + WaitMs;
    for (;;) {
        JournalLook before = settleJournals(target);
        // A journal kept whole holds the content the file had before the
        // write under way (or broken off, where it cannot be put back).
        if (before.state == JournalState::Kept || (before.state == JournalState::Living && before.whole)) {
            bytes = std::move(before.old);
            return QString();
        }
        const int fd = ::open(target.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (missing)
                *missing = errno == ENOENT;
            return reason(errno);
        }
        struct stat first {};
        if (::fstat(fd, &first) != 0) {
            const int error = errno;
            ::close(fd);
            return reason(error);
        }
        if (S_ISDIR(first.st_mode)) {
            ::close(fd);
            return reason(EISDIR);
        }
        if (!S_ISREG(first.st_mode)) {
            const int error = readStream(fd, bytes);
            ::close(fd);
            return error ? reason(error) : QString();
        }
        const bool read = readToEnd(fd, bytes);
        const int readError = errno;
        struct stat last {};
        ::fstat(fd, &last);
        // The mark of a write in place that kept no journal: a living writer
        // holds the file's lock, a dead one does not.
        char mark = 0;
        bool cut = ::fgetxattr(fd, WritingAttribute, &mark, 1) >= 0;
        if (cut && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            cut = false, first.st_size = -1; // a living writer's: read again
        ::close(fd);
        if (!read)
            return reason(readError);
        if (cut)
            return reason(BrokenOff);
        // Whether a writer began while the file was read: the file changed,
        // or a journal came (or became whole) meanwhile.
        const JournalLook after = lookForJournal(target);
        const bool untouched = sameStamp(first, last)
            && (after.state == JournalState::None
                || (before.state == JournalState::Living && after.state == JournalState::Living && !after.whole
                    && after.device == before.device && after.inode == before.inode));
        if (untouched)
            return QString();
        if (nowMs() >= end)
            return reason(StillLocked);
        pause();
    }
}

void setStepHook(void (*hook)(const char *step))
{
    stepHook.store(hook);
}

QString brokenOffReason()
{
    return reason(BrokenOff);
}

QString empty(const QString &path)
{
    const QByteArray target = followLinks(QFile::encodeName(path));
    int fd = -1;
    if (const int error = openForWriting(target, O_WRONLY | O_CREAT, 0666, fd))
        return reason(error);
    struct stat st {};
    int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (!error && S_ISREG(st.st_mode)) {
        // Whatever a write broken off left is settled before the file is cut.
        settleJournals(target);
        if (::ftruncate(fd, 0) != 0)
            error = errno;
    }
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    return error ? reason(error) : QString();
}

QString writeProblem(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder) + "/.~probe"
        + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return reason(errno);
    const QByteArray bytes(64, ' ');
    int error = writeAll(fd, bytes.constData(), bytes.size());
    if (!error && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    ::close(fd);
    ::unlink(name.constData());
    return error ? reason(error) : QString();
}

} // namespace kwa::wholefile
