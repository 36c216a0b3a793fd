/*
 * Keeps locks on single byte offsets in two ways: LockFile leaves them to the kernel as locks on a
 * file it opens for itself, and MemoryLocks records them in a map shared between its holders. The
 * static functions and claimByte turn tables, rows and claims into offsets. Table and row bytes
 * stay below 2^62 and claim bytes start there, so the two groups never meet. Each object's locks
 * end with it: closing the descriptor drops the file's, and the MemoryLocks destructor removes its
 * map entries.
 */
#include "platform/db/row_locks.h"

#include "platform/db/database.h"
#include "platform/db/lock_claims.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kwa::db {

const QString LockFile::FileName = QStringLiteral("tables.lck");

namespace {

constexpr int RangeBits = 40;
constexpr qint64 RangeSize = qint64(1) << RangeBits;
// 22 id bits above the 40 bits of a range keep each table offset below 2^62. Ids that differ by a
// multiple of 2^22 share a range.
constexpr qint64 TableIdMask = (qint64(1) << 22) - 1;

struct flock byteLock(short type, qint64 offset)
{
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offset);
    lock.l_len = 1;
    lock.l_pid = 0; // required by OFD locks
    return lock;
}

} // namespace

LockFile::LockFile(const QString &folder)
    : m_path(QDir(folder).filePath(FileName))
{
    // Close-on-exec matters here: a descriptor inherited by a started program would share this
    // open file description and keep its locks alive after the close.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        throw EDBEngineError(ErrIo,
            QStringLiteral("Cannot open the lock file %1: %2")
                .arg(m_path, QString::fromLocal8Bit(strerror(errno))));
}

LockFile::~LockFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LockFile::tryLock(qint64 offset, bool write)
{
    struct flock lock = byteLock(write ? F_WRLCK : F_RDLCK, offset);
    for (;;) {
        if (::fcntl(m_fd, F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno == EINTR)
            continue;
        // A conflicting lock may be reported by either code; other errors are raised.
        if (errno == EAGAIN || errno == EACCES)
            return false;
        throw EDBEngineError(
            ErrIo, QStringLiteral("Cannot lock %1: %2").arg(m_path, QString::fromLocal8Bit(strerror(errno))));
    }
}

void LockFile::unlock(qint64 offset)
{
    struct flock lock = byteLock(F_UNLCK, offset);
    while (::fcntl(m_fd, F_OFD_SETLK, &lock) != 0 && errno == EINTR) { }
}

bool LockFile::isLockedElsewhere(qint64 offset) const
{
    // Probing with a write lock meets read and write locks alike. The kernel sets the type to
    // F_UNLCK when nothing conflicts, and this description's own locks never do.
    struct flock lock = byteLock(F_WRLCK, offset);
    if (::fcntl(m_fd, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

QString LockFile::place() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

qint64 LockFile::tableByte(qint64 tableId)
{
    return ((tableId & TableIdMask) << RangeBits) + RangeSize - 1;
}

qint64 LockFile::rowByte(qint64 tableId, qint64 rowid)
{
    // The modulo gives 0 to 2^40 - 2, so a row never lands on the table's own byte: rowid 2^40 - 1
    // wraps to 0.
    return ((tableId & TableIdMask) << RangeBits) + (rowid & (RangeSize - 1)) % (RangeSize - 1);
}

qint64 claimByte(const QString &kind, qint64 number)
{
    // The same on every PC and every build: FNV-1a over the name's
    // characters, without case.
    quint64 hash = 14695981039346656037ULL;
    for (const QChar c : kind.toLower()) {
        hash ^= c.unicode();
        hash *= 1099511628211ULL;
    }
    // 22 bits of hash sit above 32 bits of number, so the sum stays below 2^63. Kinds with equal
    // hash bits share their bytes.
    const qint64 kindBits = qint64(hash & quint64(TableIdMask));
    return (qint64(1) << 62) + (kindBits << 32) + (number & 0xffffffffLL);
}

MemoryLocks::MemoryLocks(std::shared_ptr<Table> table)
    : m_table(std::move(table))
{ }

MemoryLocks::~MemoryLocks()
{
    for (const qint64 offset : m_held) {
        const auto byte = m_table->find(offset);
        if (byte == m_table->end())
            continue;
        byte->second.erase(this);
        if (byte->second.empty())
            m_table->erase(byte);
    }
}

bool MemoryLocks::tryLock(qint64 offset, bool write)
{
    if (const auto byte = m_table->find(offset); byte != m_table->end()) {
        for (const auto &[holder, writes] : byte->second) {
            // Only other holders count, so a sole reader can turn its lock into a write lock.
            if (holder != this && (write || writes))
                return false;
        }
    }
    (*m_table)[offset][this] = write;
    m_held.insert(offset);
    return true;
}

void MemoryLocks::unlock(qint64 offset)
{
    if (m_held.erase(offset) == 0)
        return;
    const auto byte = m_table->find(offset);
    if (byte == m_table->end())
        return;
    byte->second.erase(this);
    if (byte->second.empty())
        m_table->erase(byte);
}

bool MemoryLocks::isLockedElsewhere(qint64 offset) const
{
    const auto byte = m_table->find(offset);
    if (byte == m_table->end())
        return false;
    for (const auto &entry : byte->second) {
        if (entry.first != this)
            return true;
    }
    return false;
}

} // namespace kwa::db
