#include "platform/paths/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kwa::wholefile {

namespace {

constexpr qsizetype BufferSize = 256 * 1024;

QString reason(int error)
{
    return qt_error_string(error);
}

// Writes all of `size` bytes; the errno of the failure, 0 when written.
int writeAll(int fd, const char *data, qsizetype size)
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

// Makes a rename inside `folder` durable; a folder that cannot be synced
// (some file systems) keeps the rename all the same.
void syncFolder(const QString &folder)
{
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

Writer::Writer(QString path)
    : m_path(std::move(path))
    , m_target(m_path)
{
    const QFileInfo info(m_path);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        m_target = info.canonicalFilePath();
    const QByteArray target = QFile::encodeName(m_target);
    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        fail(EISDIR);
        return;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_tempName = target + ".~" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        m_fd = ::open(m_tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0 || errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        fail(errno);
        m_tempName.clear();
        return;
    }
    // The new file keeps the old one's permissions.
    if (exists)
        ::fchmod(m_fd, old.st_mode & 07777);
}

Writer::~Writer()
{
    discard();
}

void Writer::fail(int error)
{
    if (m_error.isEmpty())
        m_error = reason(error);
}

bool Writer::flushBuffer()
{
    if (failed())
        return false;
    if (const int error = writeAll(m_fd, m_buffer.constData(), m_buffer.size())) {
        fail(error);
        return false;
    }
    m_buffer.resize(0);
    return true;
}

bool Writer::write(QByteArrayView bytes)
{
    if (failed())
        return false;
    if (m_buffer.size() + bytes.size() <= BufferSize) {
        m_buffer.append(bytes);
        return true;
    }
    if (!flushBuffer())
        return false;
    if (bytes.size() >= BufferSize) {
        if (const int error = writeAll(m_fd, bytes.data(), bytes.size())) {
            fail(error);
            return false;
        }
        return true;
    }
    m_buffer.append(bytes);
    return true;
}

bool Writer::commit()
{
    if (!flushBuffer()) {
        discard();
        return false;
    }
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        fail(errno);
        discard();
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        fail(errno);
        discard();
        return false;
    }
    if (::rename(m_tempName.constData(), QFile::encodeName(m_target).constData()) != 0) {
        fail(errno);
        discard();
        return false;
    }
    m_tempName.clear();
    syncFolder(QFileInfo(m_target).absolutePath());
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
    const QFileInfo info(path);
    QDir folder = info.absoluteDir();
    const QStringList names = folder.entryList(
        {info.fileName() + QStringLiteral(".~*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        folder.remove(name);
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
