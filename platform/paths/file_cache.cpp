#include "platform/paths/file_cache.h"

#include <QFile>

#include <sys/stat.h>

namespace kwa::filecache {

namespace {

// The longest a file system's clock tick may be for the times to count as fine
// (tick-based stamps are at most 10 ms apart, NTFS and exFAT keep 100 ns and
// 10 ms), and the wait for file systems that keep whole seconds (FAT: two).
constexpr qint64 FineWindowNs = 20'000'000;
constexpr qint64 CoarseWindowNs = 3'000'000'000;

qint64 nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

std::optional<Stamp> stampOf(const QString &file)
{
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return std::nullopt;
    Stamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    return stamp;
}

bool isSettled(const Stamp &stamp, const timespec &now)
{
    // Times without a fraction of a second come from a file system that keeps
    // whole seconds.
    const bool coarse = stamp.modified.tv_nsec == 0 && stamp.changed.tv_nsec == 0;
    const qint64 window = coarse ? CoarseWindowNs : FineWindowNs;
    const qint64 at = nanoseconds(now);
    return at - nanoseconds(stamp.modified) >= window && at - nanoseconds(stamp.changed) >= window;
}

timespec wallClock()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

} // namespace kwa::filecache
