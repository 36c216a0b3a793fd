#include "registers/work_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

enum OpenMode
{
    ModeCreate,
    ModeRead,
    ModeReadWrite
};

} // namespace

TWorkFile::TWorkFile(QString fileName)
    : m_fileName(std::move(fileName))
{ }

TWorkFile::~TWorkFile()
{
    Close();
    if (m_stageDepth > 0) {
        m_stageDepth = 1;
        discardStage();
    }
}

void TWorkFile::SetFileName(const QString &fileName)
{
    Close();
    m_fileName = fileName;
}

QString TWorkFile::stagePath() const
{
    return m_fileName + QStringLiteral(".part");
}

QString TWorkFile::activePath() const
{
    return m_stageDepth > 0 ? stagePath() : m_fileName;
}

void TWorkFile::fail(const QString &what) const
{
    QString reason = m_file ? m_file->errorString() : QString();
    QString text = QStringLiteral("Work file %1: %2").arg(m_fileName, what);
    if (!reason.isEmpty() && reason != QLatin1String("Unknown error"))
        text += QStringLiteral(" (%1)").arg(reason);
    throw EInOutError(text);
}

void TWorkFile::open(int mode, bool mustExist)
{
    Close();
    if (m_fileName.isEmpty())
        throw EInOutError(QStringLiteral("Work file: no file name"));
    const QString path = activePath();
    if (mustExist && !QFileInfo::exists(path))
        throw EInOutError(QStringLiteral("Work file %1: file not found").arg(m_fileName));
    m_file = std::make_unique<QFile>(path);
    QIODevice::OpenMode flags;
    switch (mode) {
    case ModeCreate:
        flags = QIODevice::ReadWrite | QIODevice::Truncate;
        break;
    case ModeRead:
        flags = QIODevice::ReadOnly;
        break;
    default:
        flags = QIODevice::ReadWrite;
        break;
    }
    // Unbuffered: every write reaches the system at once and its failure (a
    // full disk) is raised by the write itself, never lost at a close that
    // cannot raise.
    if (!m_file->open(flags | QIODevice::Unbuffered)) {
        const QString reason = m_file->errorString();
        m_file.reset();
        throw EInOutError(QStringLiteral("Work file %1: cannot open (%2)").arg(m_fileName, reason));
    }
}

void TWorkFile::Create()
{
    open(ModeCreate, false);
}

void TWorkFile::OpenRead()
{
    open(ModeRead, true);
}

void TWorkFile::OpenReadWrite()
{
    open(ModeReadWrite, true);
}

void TWorkFile::Close()
{
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
}

bool TWorkFile::IsOpen() const
{
    return m_file && m_file->isOpen();
}

void TWorkFile::writeInt(int32_t value)
{
    const auto v = uint32_t(value);
    const char bytes[4]
        = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    if (m_file->write(bytes, 4) != 4)
        fail(QStringLiteral("write failed"));
}

int32_t TWorkFile::readInt()
{
    unsigned char bytes[4];
    if (m_file->read(reinterpret_cast<char *>(bytes), 4) != 4)
        fail(QStringLiteral("read beyond end of file"));
    return int32_t(uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16)
        | (uint32_t(bytes[3]) << 24));
}

int32_t TWorkFile::ReadCount()
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    Seek(0);
    return readInt();
}

void TWorkFile::WriteCount(int32_t count)
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    const qint64 back = m_file->pos();
    Seek(0);
    writeInt(count);
    if (back > 4)
        Seek(back);
}

bool TWorkFile::AtEnd() const
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    return m_file->pos() >= m_file->size();
}

qint64 TWorkFile::Position() const
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    return m_file->pos();
}

void TWorkFile::Seek(qint64 position)
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    if (position < 0 || !m_file->seek(position))
        fail(QStringLiteral("seek to %1 failed").arg(position));
}

qint64 TWorkFile::Size() const
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    return m_file->size();
}

int32_t TWorkFile::ReadBlock(QByteArray &block)
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    const qint64 at = m_file->pos();
    const int32_t length = readInt();
    if (length < 0 || length > MaxBlockLength)
        fail(QStringLiteral("damaged block length %1 at offset %2").arg(length).arg(at));
    block = m_file->read(length);
    if (block.size() != length)
        fail(QStringLiteral("read beyond end of file in the block at offset %1").arg(at));
    return length;
}

void TWorkFile::WriteBlock(const char *data, int length)
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    if (length < 0 || length > MaxBlockLength)
        fail(QStringLiteral("block length %1 out of range").arg(length));
    writeInt(length);
    if (length > 0 && m_file->write(data, length) != length)
        fail(QStringLiteral("write failed"));
}

void TWorkFile::Truncate()
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    if (!m_file->resize(m_file->pos()))
        fail(QStringLiteral("truncate failed"));
}

void TWorkFile::beginStage(bool keepContent)
{
    if (m_fileName.isEmpty())
        throw EInOutError(QStringLiteral("Work file: no file name"));
    Close();
    if (m_stageDepth++ > 0)
        return;
    const QString stage = stagePath();
    QFile::remove(stage);
    if (keepContent && QFileInfo::exists(m_fileName) && !QFile::copy(m_fileName, stage)) {
        m_stageDepth = 0;
        throw EInOutError(QStringLiteral("Work file %1: cannot copy to %2").arg(m_fileName, stage));
    }
}

void TWorkFile::commitStage()
{
    Close();
    if (m_stageDepth == 0)
        return;
    if (--m_stageDepth > 0)
        return;
    const QString stage = stagePath();
    if (m_stageSpoiled) {
        // An inner stage failed: the staged copy holds a half-written part,
        // so nothing of it may replace the file.
        m_stageSpoiled = false;
        QFile::remove(stage);
        throw EInOutError(QStringLiteral("Work file %1: an inner write failed; the file was left as it was")
                              .arg(m_fileName));
    }
    if (!QFileInfo::exists(stage))
        return; // nothing was written: the file stays as it was
    // rename(2) replaces the target in one step.
    if (std::rename(QFile::encodeName(stage).constData(), QFile::encodeName(m_fileName).constData()) != 0) {
        QFile::remove(stage);
        throw EInOutError(QStringLiteral("Work file %1: cannot replace the file").arg(m_fileName));
    }
}

void TWorkFile::discardStage()
{
    Close();
    if (m_stageDepth == 0)
        return;
    QFile::remove(stagePath());
    if (--m_stageDepth > 0)
        m_stageSpoiled = true;
    else
        m_stageSpoiled = false;
}

TWorkFileStage::TWorkFileStage(TWorkFile &file, bool keepContent)
    : m_file(file)
{
    m_file.beginStage(keepContent);
}

TWorkFileStage::~TWorkFileStage()
{
    if (!m_done)
        m_file.discardStage();
}

void TWorkFileStage::Commit()
{
    if (m_done)
        return;
    m_done = true;
    m_file.commitStage();
}

std::unique_ptr<TWorkFileLock> TWorkFileLock::TryLock(const QString &workFileName)
{
    const QString path = workFileName + QStringLiteral(".lck");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw EInOutError(QStringLiteral("Cannot open the lock file %1: %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    int rc = 0;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return nullptr;
        throw EInOutError(
            QStringLiteral("Cannot lock the file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    return std::unique_ptr<TWorkFileLock>(new TWorkFileLock(fd));
}

TWorkFileLock::~TWorkFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
