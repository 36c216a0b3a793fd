#include "polling/folder_entries.h"

#include <QFile>
#include <QSet>

#include <cerrno>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// File systems whose every change, by any program, the kernel notifies.
bool IsLocalFileSystem(const QByteArray &path)
{
    struct statfs info {};
    if (::statfs(path.constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL: // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0x794C7630UL: // overlay
    case 0xF2F52010UL: // f2fs
    case 0x2FC12FC1UL: // zfs
        return true;
    default:
        return false;
    }
}

QSet<QString> ReadNames(const QByteArray &path)
{
    QSet<QString> names;
    if (DIR *dir = ::opendir(path.constData())) {
        while (const dirent *entry = ::readdir(dir))
            names.insert(QFile::decodeName(entry->d_name));
        ::closedir(dir);
    }
    return names;
}

// The first name in name order that matches `name` without regard to case.
QString Matching(const QSet<QString> &names, const QString &name)
{
    QString found;
    for (const QString &entry : names)
        if (entry.compare(name, Qt::CaseInsensitive) == 0 && (found.isEmpty() || entry < found))
            found = entry;
    return found;
}

// The names of one folder, followed through inotify.
class WatchedFolder
{
public:
    ~WatchedFolder() { Close(); }

    // The names of `folder` as they are now; none when the folder cannot be
    // watched (the caller reads the folder itself).
    const QSet<QString> *Names(const QString &folder)
    {
        if (folder != m_folder) {
            Unwatch();
            m_folder = folder;
            m_path = QFile::encodeName(folder);
        }
        if (m_watch < 0 && (!IsLocalFileSystem(m_path) || !Watch()))
            return nullptr;
        if (!Catch()) {
            // The notifications were lost (the queue overflowed) or the
            // folder itself went: the names are read again under a new watch.
            Unwatch();
            if (!Watch())
                return nullptr;
        }
        return &m_names;
    }

private:
    // Starts watching, then reads the names: a change made meanwhile is
    // both read and notified, and applying it twice changes nothing.
    bool Watch()
    {
        if (m_fd < 0) {
            m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (m_fd < 0)
                return false;
        }
        m_watch = ::inotify_add_watch(m_fd, m_path.constData(),
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (m_watch < 0)
            return false;
        m_names = ReadNames(m_path);
        if (Catch())
            return true;
        // The folder went while it was read: nothing is kept.
        Unwatch();
        return false;
    }

    void Unwatch()
    {
        if (m_fd >= 0 && m_watch >= 0)
            ::inotify_rm_watch(m_fd, m_watch);
        m_watch = -1;
        m_names.clear();
        // Notifications still queued belong to the old watch.
        Drain();
    }

    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_watch = -1;
        m_names.clear();
    }

    void Drain()
    {
        alignas(inotify_event) char buffer[8192];
        while (m_fd >= 0 && ::read(m_fd, buffer, sizeof buffer) > 0) { }
    }

    // Applies the queued notifications to the names in the order they came;
    // false when the names can no longer be trusted.
    bool Catch()
    {
        bool trusted = true;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                return trusted && (length == 0 || errno == EAGAIN || errno == EWOULDBLOCK);
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    trusted = false;
                    continue;
                }
                if (event->wd != m_watch)
                    continue;
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                    trusted = false;
                    continue;
                }
                if (event->len == 0)
                    continue;
                const QString name = QFile::decodeName(event->name);
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    m_names.insert(name);
                else if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                    m_names.remove(name);
            }
        }
    }

    QString m_folder;
    QByteArray m_path;
    int m_fd = -1;
    int m_watch = -1;
    QSet<QString> m_names;
};

WatchedFolder &Watched()
{
    static WatchedFolder folder;
    return folder;
}

} // namespace

QString FolderEntry(const QString &folder, const QString &name)
{
    const QString exact = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
    struct stat info {};
    if (::lstat(QFile::encodeName(exact).constData(), &info) == 0)
        return exact;
    const QSet<QString> *names = Watched().Names(folder);
    const QString found = names ? Matching(*names, name) : Matching(ReadNames(QFile::encodeName(folder)), name);
    return found.isEmpty() ? exact : exact.left(exact.size() - name.size()) + found;
}
