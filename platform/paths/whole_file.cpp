#include "platform/paths/whole_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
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
        return QStringLiteral("another writer of the file kept it for %1 seconds").arg(WaitMs / 1000);
    default:
        return qt_error_string(error);
    }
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

// Makes the new file of a writer of `target` in a free slot, locked against
// removeDeadFiles() until it is closed; the error of the failure, 0 when
// made. When every slot is a living writer's, it waits for one, bounded.
int makeNewFile(const QByteArray &target, QByteArray &name, int &fd)
{
    bool shortForm = false;
    const qint64 end = nowMs() + WaitMs;
    for (;;) {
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
                continue; // a living writer's, or a dead one's that removeDeadFiles() left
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
        if (nowMs() >= end)
            return StillLocked;
        pause();
        removeDeadFiles(target);
    }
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
    const QList<QByteArray> oldNames = attributeNames(list);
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
        // A folder where no new file may be made: the file itself is written.
        if (exists && (error == EACCES || error == EPERM))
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

namespace {

// Puts `bytes` in place of the content of the regular file `fd` so that at
// every moment the file holds its old content, the new one, or starts with
// a NUL byte (see isCutOff()): the first byte goes in last, after the rest
// is written, cut to length and synced. The error, 0 when done.
int overwrite(int fd, QByteArrayView bytes)
{
    if (bytes.isEmpty()) {
        if (::ftruncate(fd, 0) != 0)
            return errno;
        return syncFile(fd);
    }
    if (const int error = writeAllUnguarded(fd, "", 1, 0))
        return error;
    if (const int error = writeAllUnguarded(fd, bytes.data() + 1, bytes.size() - 1, 1))
        return error;
    if (::ftruncate(fd, off_t(bytes.size())) != 0)
        return errno;
    if (const int error = syncFile(fd))
        return error;
    if (const int error = writeAllUnguarded(fd, bytes.data(), 1, 0))
        return error;
    return syncFile(fd);
}

// The whole content of the regular file `fd` of `size` bytes; false when it
// cannot be read (a file the process may only write).
bool readContent(int fd, off_t size, QByteArray &out)
{
    out.resize(qsizetype(size));
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, size_t(out.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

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
    QByteArray old;
    const bool oldKept = readContent(m_fd, before.st_size, old);
    if (const int error = overwrite(m_fd, m_buffer)) {
        // The old bytes go back where they can (their room is the file's
        // own); else the file keeps the NUL byte at its start.
        if (oldKept && overwrite(m_fd, old) == 0)
            fail(error);
        else
            failCut(error);
        return false;
    }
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
    if (const int error = syncFile(m_fd)) {
        fail(error);
        discard();
        return false;
    }
    // The rename comes before the close: the lock on the new file keeps other
    // writers from taking it for a dead one's until it has its name.
    if (::rename(m_tempName.constData(), m_target.constData()) != 0) {
        fail(errno);
        discard();
        return false;
    }
    m_tempName.clear();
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
    removeDeadFiles(followLinks(QFile::encodeName(path)));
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

bool isCutOff(QByteArrayView bytes)
{
    return !bytes.isEmpty() && bytes.front() == '\0';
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
