#pragma once

#include <QHash>
#include <QString>

#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <sys/types.h>

// A cache of what was read from files or folders (a parsed tree, a parsed
// document, the names in a folder) that follows every change of the file,
// whoever makes it.
//
// Each entry keeps the file's stamp, taken with one stat() before the file was
// read: device, inode, size, and the modification and change times to the
// nanosecond. A read takes the cached value only while the file's stamp is the
// same. Writers that replace the file (a new file renamed over the old one)
// give it a new inode and new times; a writer that rewrites the file in place
// gives it new times, and the change time cannot be set back by anyone. A
// folder gets new times whenever an entry is added, removed or renamed.
//
// The times have the file system's granularity (a clock tick, some
// milliseconds; whole seconds on some file systems), so two writes within one
// tick may leave the same stamp. An entry is therefore trusted only when the
// file's times were already older than that granularity when it was read: any
// later write then gets a later time. Until then every read loads the file
// again. A damaged file is never cached: its loader raises at every read.
namespace kwa::filecache {

struct Stamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};

    friend bool operator==(const Stamp &a, const Stamp &b)
    {
        return a.device == b.device && a.inode == b.inode && a.size == b.size
            && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec
            && a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

// The stamp of a file as it is now; nothing when it cannot be taken (the file
// is missing or cannot be reached).
std::optional<Stamp> stampOf(const QString &file);

// Whether a stamp taken at `now` may be trusted: both its times lie far enough
// in the past that a later write cannot give the file the same times.
bool isSettled(const Stamp &stamp, const timespec &now);

// The wall-clock time, the clock the file system stamps files with.
timespec wallClock();

// The cached values of type T by file path. Any thread may call.
template<typename T> class Cache
{
public:
    // The value of the file: the cached one while the file's stamp is unchanged,
    // else what `load` answers, cached when the file's stamp is settled. `load` reads
    // the file itself and raises as it would without the cache; a raise leaves
    // nothing cached. `load` returns std::shared_ptr<const T>.
    template<typename Load> std::shared_ptr<const T> get(const QString &file, Load &&load)
    {
        const timespec now = wallClock();
        return get(file, now, stampOf(file), std::forward<Load>(load));
    }

    // The same with the file's stamp taken by the caller (nothing when the
    // file could not be stamped), no earlier than `now` was read from
    // wallClock(): a caller whose own look at the file is a stat() hands its
    // answer on instead of the file being stamped twice.
    template<typename Load>
    std::shared_ptr<const T> get(
        const QString &file, const timespec &now, const std::optional<Stamp> &stamp, Load &&load)
    {
        if (stamp) {
            const std::lock_guard<std::mutex> guard(m_mutex);
            const auto it = m_entries.constFind(file);
            if (it != m_entries.cend() && it->stamp == *stamp)
                return it->value;
        }
        std::shared_ptr<const T> value;
        try {
            value = load();
        } catch (...) {
            drop(file);
            throw;
        }
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (stamp && isSettled(*stamp, now))
            m_entries.insert(file, Entry {*stamp, value});
        else
            m_entries.remove(file);
        return value;
    }

    // Forgets the file's value; a writer of this process calls it once the file
    // is written.
    void drop(const QString &file)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_entries.remove(file);
    }

private:
    struct Entry
    {
        Stamp stamp;
        std::shared_ptr<const T> value;
    };

    std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};

} // namespace kwa::filecache
