/*
 * Holds a folder by an open descriptor and compares device and inode numbers to tell whether a
 * path still leads to it. Moves hand the one descriptor on, so it is closed once.
 */
#include "platform/db/held_folder.h"

#include <QFile>

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kwa::db {

HeldFolder::HeldFolder(const QString &path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat held;
    // A descriptor whose identity cannot be read is given up, so a held folder has its numbers
    // set.
    if (m_fd >= 0 && ::fstat(m_fd, &held) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd >= 0) {
        m_dev = held.st_dev;
        m_ino = held.st_ino;
    }
}

HeldFolder::~HeldFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HeldFolder::HeldFolder(HeldFolder &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_dev(other.m_dev)
    , m_ino(other.m_ino)
{ }

HeldFolder &HeldFolder::operator=(HeldFolder &&other) noexcept
{
    // Moving onto itself would otherwise close the descriptor and keep its stale number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_dev = other.m_dev;
        m_ino = other.m_ino;
    }
    return *this;
}

bool HeldFolder::isAt(const QString &path) const
{
    if (m_fd < 0 || path.isEmpty())
        return false;
    struct stat there;
    // stat() follows symbolic links, as the constructor's open() does, so a link to the held
    // folder matches too.
    if (::stat(QFile::encodeName(path).constData(), &there) != 0 || !S_ISDIR(there.st_mode))
        return false;
    return m_dev == there.st_dev && m_ino == there.st_ino;
}

} // namespace kwa::db
