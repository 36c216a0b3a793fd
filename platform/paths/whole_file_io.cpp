#include "platform/paths/whole_file_io.h"

#include "platform/paths/whole_file.h"

#include <atomic>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kwa::wholefile {

namespace {

// The hook a test sets to stop a writer between two of its steps.
std::atomic<void (*)(const char *)> stepHook {nullptr};

} // namespace

void setStepHook(void (*hook)(const char *step))
{
    stepHook.store(hook);
}

namespace io {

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
    case NoJournalPlace:
        return QStringLiteral("no folder takes the copy of its old content kept while it is written");
    case ReplacedMeanwhile:
        return QStringLiteral("another file was put in its place while it was named");
    default:
        return qt_error_string(error);
    }
}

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
static int waitForRoom(int fd)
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

int writeAllUnguarded(int fd, const char *data, qsizetype size, off_t at)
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

void syncFolder(const QByteArray &folder)
{
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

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

int putContent(int fd, QByteArrayView bytes, qsizetype block)
{
    // Pieces that start at a block's first byte: a writer killed within one
    // leaves whole pages of it, so that each block of the file is all old
    // bytes or all new ones.
    const qsizetype half = bytes.size() / 2 / block * block;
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

} // namespace io

} // namespace kwa::wholefile
