#include "platform/paths/whole_file.h"

#include "platform/paths/journal.h"
#include "platform/paths/whole_file_io.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kwa::wholefile {

namespace {

using namespace io;

constexpr qsizetype BufferSize = 256 * 1024;
// Links followed before a name counts as a loop, as the system counts them.
constexpr int MaxLinks = 40;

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
    // The mark that writers in place of earlier versions left while they
    // wrote is no attribute of the content.
    oldNames.removeAll(QByteArrayLiteral("user.kwaparlan.writing"));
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
    const journal::Look look = journal::settle(m_target);
    if (look.state == journal::State::Refused) {
        m_error = look.reason;
        return;
    }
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
    const journal::Look look = journal::settle(m_target, m_fd);
    if (look.state == journal::State::Living) {
        fail(StillLocked);
        return false;
    }
    if (look.state == journal::State::Refused) {
        m_error = look.reason;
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
    // The old content goes into the journal before the file is touched; a
    // write that no place takes a journal of is refused, the file as it
    // was. A file the process may only write keeps no journal: no reader of
    // this process takes a cut one for whole.
    QByteArray old;
    const bool oldKept = readToEnd(m_fd, old);
    journal::Journal kept;
    if (oldKept) {
        if (const int error = kept.make(m_target, before, old, m_buffer)) {
            fail(error);
            return false;
        }
    }
    if (const int error = putContent(m_fd, m_buffer, journal::BlockSize)) {
        // The old bytes go back where they can (their room is the file's
        // own); else the journal stays for the next reader.
        if (oldKept && putContent(m_fd, old, journal::BlockSize) == 0) {
            kept.remove();
            fail(error);
        } else {
            failCut(error);
        }
        return false;
    }
    step("content synced");
    kept.remove();
    step("journal removed");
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
    journal::settle(target);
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
    const QByteArray target = followLinks(QFile::encodeName(path));
    // Whatever a write broken off left is settled first: the bytes go after
    // the content that stays.
    const journal::Look look = journal::settle(target);
    if (look.state == journal::State::Refused)
        return look.reason;
    int fd = -1;
    if (const int error = openForWriting(target, O_WRONLY | O_CREAT | O_APPEND, 0666, fd))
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
        journal::Look before = journal::settle(target);
        if (before.state == journal::State::Refused)
            return before.reason;
        // A journal kept whole holds the content the file had before the
        // write under way (or broken off, where it cannot be put back).
        if (before.state == journal::State::Kept || (before.state == journal::State::Living && before.whole)) {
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
        ::close(fd);
        if (!read)
            return reason(readError);
        // Whether a writer began while the file was read: the file changed,
        // or a living writer's journal came (or became whole) meanwhile.
        const journal::Look after = journal::living(target);
        const bool untouched = sameStamp(first, last)
            && (after.state == journal::State::None
                || (before.state == journal::State::Living && after.state == journal::State::Living && !after.whole
                    && after.device == before.device && after.inode == before.inode));
        if (untouched)
            return QString();
        if (nowMs() >= end)
            return reason(StillLocked);
        pause();
    }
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
        journal::settle(target);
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
