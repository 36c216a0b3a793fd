#include "platform/paths/whole_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kwa::wholefile {

namespace {

constexpr qsizetype BufferSize = 256 * 1024;
// Links followed before a name counts as a loop, as the system counts them.
constexpr int MaxLinks = 40;

QString reason(int error)
{
    return qt_error_string(error);
}

// Writes all of `size` bytes; the errno of the failure, 0 when written.
int writeAllUnguarded(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= n;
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
        while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return error;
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

// The names of the new files beside `target`: "<name>.~xxxx", or, when that
// would be longer than the file system allows, ".~<hash of name>.xxxx".
QByteArray longPrefix(const QByteArray &target)
{
    return target + ".~";
}

QByteArray shortPrefix(const QByteArray &target)
{
    const QByteArray hash = QCryptographicHash::hash(baseOf(target), QCryptographicHash::Sha1).toHex().left(8);
    return folderOf(target) + "/.~" + hash + '.';
}

QByteArray randomPart()
{
    return QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

bool isRandomPart(QByteArrayView part)
{
    if (part.isEmpty() || part.size() > 7)
        return false;
    for (const char c : part) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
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

// Removes the new files of writers of `target` that died before their
// rename. A living writer holds a lock on its new file from the moment it is
// made to its rename, so a file whose lock can be taken is a dead one's.
void removeDeadFiles(const QByteArray &target)
{
    const QByteArray folder = folderOf(target);
    const QByteArray longStart = baseOf(longPrefix(target));
    const QByteArray shortStart = baseOf(shortPrefix(target));
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        QByteArrayView rest;
        if (name.startsWith(longStart))
            rest = name.sliced(longStart.size());
        else if (name.startsWith(shortStart))
            rest = name.sliced(shortStart.size());
        if (!isRandomPart(rest))
            continue;
        int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            fd = ::openat(dirFd, entry->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev
            && named.st_ino == held.st_ino)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Makes a new file named `prefix` + a random part, locked against
// removeDeadFiles() until it is closed; the errno of the failure, 0 when made.
int makeNewFile(const QByteArray &prefix, QByteArray &name, int &fd)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + randomPart();
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        // Another writer's clean-up may have taken the file for a dead one's
        // between its making and the lock: then it is made again.
        // A file system without locks keeps the file unlocked.
        if (::flock(fd, LOCK_EX) != 0)
            return 0;
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0 || ::stat(name.constData(), &named) != 0 || held.st_dev != named.st_dev
            || held.st_ino != named.st_ino) {
            ::close(fd);
            fd = -1;
            continue;
        }
        return 0;
    }
    return EEXIST;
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
    int error = makeNewFile(longPrefix(m_target), m_tempName, m_fd);
    if (error == ENAMETOOLONG)
        error = makeNewFile(shortPrefix(m_target), m_tempName, m_fd);
    if (error) {
        m_tempName.clear();
        // A folder where no new file may be made: the file itself is written.
        if (exists && (error == EACCES || error == EPERM))
            openInPlace(true);
        else
            fail(error);
        return;
    }
    if (!exists)
        return;
    // The new file gets the old one's owner, group and mode; an owner or
    // group the process may not give keeps the old file, written in place.
    struct stat made {};
    if (::fstat(m_fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)
        && ::fchown(m_fd, old.st_uid, old.st_gid) != 0) {
        discard();
        openInPlace(true);
        return;
    }
    ::fchmod(m_fd, old.st_mode & 07777);
}

Writer::~Writer()
{
    discard();
}

void Writer::openInPlace(bool regular)
{
    m_inPlace = true;
    m_holdAll = regular;
    // As a writer into the file always did: a FIFO waits here for its reader.
    do
        m_fd = ::open(m_target.constData(), O_WRONLY | O_CLOEXEC);
    while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        fail(errno);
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
    if (m_holdAll) {
        // The room first: where the file system can take it, a full disk is
        // told before the old content is touched.
        const off_t size = off_t(m_buffer.size());
        int taken = 0;
        if (size > 0) {
            do
                taken = ::fallocate(m_fd, 0, 0, size);
            while (taken != 0 && errno == EINTR);
        }
        if (taken != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
            fail(errno);
            return false;
        }
        if (::lseek(m_fd, 0, SEEK_SET) != 0) {
            fail(errno);
            return false;
        }
        if (!flushBuffer())
            return false;
        if (::ftruncate(m_fd, size) != 0) {
            failCut(errno);
            return false;
        }
    } else if (!flushBuffer()) {
        return false;
    }
    if (const int error = syncFile(m_fd)) {
        failCut(error);
        return false;
    }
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return reason(errno);
    struct stat before {};
    int error = ::fstat(fd, &before) == 0 ? 0 : errno;
    if (!error)
        error = writeAll(fd, bytes.data(), bytes.size());
    if (error) {
        // Cut back to the old length; should that fail too, the first
        // reason is the one told.
        const int cut = ::ftruncate(fd, before.st_size);
        Q_UNUSED(cut);
    }
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    return error ? reason(error) : QString();
}

QString writeProblem(const QString &folder)
{
    const QByteArray name
        = QFile::encodeName(folder) + "/.~probe" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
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
