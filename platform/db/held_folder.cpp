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
}

HeldFolder::~HeldFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HeldFolder::HeldFolder(HeldFolder &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{ }

HeldFolder &HeldFolder::operator=(HeldFolder &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool HeldFolder::isAt(const QString &path) const
{
    if (m_fd < 0 || path.isEmpty())
        return false;
    struct stat held;
    struct stat there;
    if (::fstat(m_fd, &held) != 0 || ::stat(QFile::encodeName(path).constData(), &there) != 0
        || !S_ISDIR(there.st_mode))
        return false;
    return held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

} // namespace kwa::db
