/*
 * Reads and writes length-prefixed blocks through a file descriptor, guards a set of writes with a
 * staged copy, locks a file between processes and words the log lines of a transfer. The transfer
 * calls pread and pwrite with m_pos, so m_pos alone is the position and the descriptor's own
 * offset plays no part. AtEnd fills a read-ahead buffer that ReadBlock then consumes; writes,
 * Truncate and Close drop it. While a stage is active, open goes to the staged copy, and only the
 * outermost commit renames it over the real file.
 */
#include "registers/work_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum OpenMode
{
    ModeCreate,
    ModeRead,
    ModeReadWrite
};

// A 32-bit number as the file stores it: four bytes, the lowest first.
int32_t storedInt(const unsigned char *bytes)
{
    // Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more would
    // not fit a signed int. Bytes 71 17 00 00 give 0x1771, which is 6001; FF FF FF FF gives -1,
    // which ReadBlock refuses as a length.
    return int32_t(uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16)
        | (uint32_t(bytes[3]) << 24));
}

} // namespace

TWorkFile::TWorkFile(QString fileName)
    : m_fileName(std::move(fileName))
{ }

TWorkFile::~TWorkFile()
{
    Close();
    if (m_stageDepth > 0) {
        // However many stages are open, a depth of 1 lets a single discardStage end them all and
        // remove the staged copy.
        m_stageDepth = 1;
        discardStage();
    }
}

void TWorkFile::SetFileName(const QString &fileName)
{
    Close();
    m_fileName = fileName;
}

// The copy stands in the same folder as the file, which keeps both on one file system, as rename
// needs.
QString TWorkFile::stagePath() const
{
    return m_fileName + QStringLiteral(".part");
}

// The open methods all pass through here, so inside a stage even OpenRead reads the staged copy.
// In a stage begun without content there is nothing to open until Create has run.
QString TWorkFile::activePath() const
{
    return m_stageDepth > 0 ? stagePath() : m_fileName;
}

void TWorkFile::fail(const QString &what) const
{
    // The message names the real file also while the staged copy is the one in use. The system's
    // reason, when m_error holds one, follows in parentheses.
    QString text = QStringLiteral("Work file %1: %2").arg(m_fileName, what);
    if (!m_error.isEmpty())
        text += QStringLiteral(" (%1)").arg(m_error);
    throw EInOutError(text);
}

// The members that describe the open file are set only after every check has passed; a failed open
// therefore leaves the object closed, because Close has run first.
void TWorkFile::open(int mode, bool mustExist)
{
    Close();
    if (m_fileName.isEmpty())
        throw EInOutError(QStringLiteral("Work file: no file name"));
    const QString path = activePath();
    // Opening for reading alone makes no file: a file that is not there
    // fails the open, and only then is it looked for. Opening for writing
    // would make it, so it is looked for first.
    if (mustExist && mode != ModeRead && !QFileInfo::exists(path))
        throw EInOutError(QStringLiteral("Work file %1: file not found").arg(m_fileName));
    int flags = O_CLOEXEC;
    switch (mode) {
    case ModeCreate:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    case ModeRead:
        flags |= O_RDONLY;
        break;
    default:
        flags |= O_RDWR | O_CREAT;
        break;
    }
    // The file is read and written through its descriptor at once: every
    // write reaches the system and its failure (a full disk) is raised by
    // the write itself, never lost at a close that cannot raise.
    const QByteArray name = QFile::encodeName(path);
    int fd;
    // A signal can interrupt the call before it opens anything, so EINTR means try again and is no
    // failure.
    while ((fd = ::open(name.constData(), flags, 0666)) < 0 && errno == EINTR) { }
    QString reason;
    if (fd < 0) {
        reason = qt_error_string(errno);
    } else {
        // A folder opens for reading; it is no work file.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            reason = QStringLiteral("file to open is a directory");
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        // A file can vanish between the first look and the open, and ModeRead has not looked at
        // all, so the missing file is told apart from other failures here.
        if (mustExist && !QFileInfo::exists(path))
            throw EInOutError(QStringLiteral("Work file %1: file not found").arg(m_fileName));
        throw EInOutError(QStringLiteral("Work file %1: cannot open (%2)").arg(m_fileName, reason));
    }
    m_fd = fd;
    m_pos = 0;
    m_error.clear();
    m_aheadAt = -1;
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
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_aheadAt = -1;
}

bool TWorkFile::IsOpen() const
{
    return m_fd >= 0;
}

// Writes all of `length` at m_pos or raises. m_pos moves with each piece the system accepts, so
// after a failure it stands behind the last byte that went out.
void TWorkFile::writeAll(const char *data, qint64 length)
{
    // The bytes read ahead may be the very ones overwritten now.
    m_aheadAt = -1;
    m_error.clear();
    while (length > 0) {
        const ssize_t written = ::pwrite(m_fd, data, size_t(length), off_t(m_pos));
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so it raises without a system reason; looping on it might
        // never end.
        if (written <= 0) {
            m_error = written < 0 ? qt_error_string(errno) : QString();
            fail(QStringLiteral("write failed"));
        }
        data += written;
        length -= written;
        m_pos += written;
    }
}

qint64 TWorkFile::readAt(char *into, qint64 length, qint64 at) const
{
    // A file that ends before `length` gives what it holds; only a failure
    // answers below 0.
    qint64 done = 0;
    while (done < length) {
        // pread may return fewer bytes than asked for before the end of the file, so only a result
        // of 0 is taken as the end.
        const ssize_t got = ::pread(m_fd, into + done, size_t(length - done), off_t(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_error = qt_error_string(errno);
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// Returns how many bytes from m_pos are in the buffer, which may be more or fewer than `wanted`,
// or -1 on failure. m_pos itself does not move; the caller advances it by what it uses. Span is 4
// + 6001 = 6005 bytes, the longest block with its length.
qint64 TWorkFile::readAhead(qint64 wanted) const
{
    // One read takes a whole block with its length: more than the file
    // holds from the position ends at its end. A read that finds nothing
    // is at the end; the rest of `wanted` is read only when the read found
    // less.
    constexpr qint64 Span = qint64(sizeof(int32_t)) + MaxBlockLength;
    if (m_ahead.size() < Span)
        m_ahead.resize(Span);
    // A buffer filled at this same position is used again without a system call, which is how
    // ReadBlock profits from a preceding AtEnd.
    if (m_aheadAt != m_pos) {
        m_aheadAt = -1;
        m_error.clear();
        const ssize_t got = [&] {
            ssize_t n;
            while ((n = ::pread(m_fd, m_ahead.data(), size_t(Span), off_t(m_pos))) < 0 && errno == EINTR) { }
            return n;
        }();
        if (got < 0) {
            m_error = qt_error_string(errno);
            return -1;
        }
        m_aheadAt = m_pos;
        m_aheadLength = got;
    }
    // The first read came back short of what is needed. Only the missing part is fetched and
    // appended: with 100 bytes held and 254 wanted, 154 are read from m_pos + 100.
    if (m_aheadLength > 0 && m_aheadLength < wanted && wanted <= Span) {
        const qint64 more = readAt(m_ahead.data() + m_aheadLength, wanted - m_aheadLength, m_pos + m_aheadLength);
        if (more < 0) {
            // The buffer is marked invalid so that the next call starts over and does not take the
            // incomplete bytes for a good read.
            m_aheadAt = -1;
            return -1;
        }
        m_aheadLength += more;
    }
    return m_aheadLength;
}

void TWorkFile::writeInt(int32_t value)
{
    // Shifting the unsigned value keeps the bit pattern of negative numbers, the reverse of
    // storedInt.
    const auto v = uint32_t(value);
    const char bytes[4]
        = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    writeAll(bytes, 4);
}

// Raises unless all four bytes are there; the position still moves over those that were found.
int32_t TWorkFile::readInt()
{
    unsigned char bytes[4];
    m_error.clear();
    const qint64 got = readAt(reinterpret_cast<char *>(bytes), 4, m_pos);
    if (got > 0)
        m_pos += got;
    if (got != 4)
        fail(QStringLiteral("read beyond end of file"));
    return storedInt(bytes);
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
    // A position of 500 is restored after the count is written. From 0 to 4 it is left at 4, just
    // behind the count, so WriteCount(0) on a new file leaves the first WriteBlock at the right
    // place.
    const qint64 back = m_pos;
    Seek(0);
    writeInt(count);
    if (back > 4)
        Seek(back);
}

bool TWorkFile::AtEnd() const
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    // The position is at the end exactly when a read there finds nothing,
    // as the file stands now; that read takes the next block for a ReadBlock
    // that follows at once. A read that fails leaves the failure to ReadBlock.
    m_aheadAt = -1;
    return readAhead(1) == 0;
}

qint64 TWorkFile::Position() const
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    return m_pos;
}

void TWorkFile::Seek(qint64 position)
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    if (position < 0)
        fail(QStringLiteral("seek to %1 failed").arg(position));
    // Nothing is asked of the system here. A position past the end is accepted: reads there find
    // nothing, and a write there leaves a gap that reads as zeros.
    m_pos = position;
}

qint64 TWorkFile::Size() const
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    struct stat info {};
    if (::fstat(m_fd, &info) != 0)
        return 0;
    return qint64(info.st_size);
}

int32_t TWorkFile::ReadBlock(QByteArray &block)
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    // Kept for the messages and for working out the new position, as m_pos must stay put until
    // both readAhead calls are done.
    const qint64 at = m_pos;
    qint64 got = readAhead(4);
    if (got < 4) {
        // As far as the file goes.
        if (got > 0)
            m_pos += got;
        m_aheadAt = -1;
        fail(QStringLiteral("read beyond end of file"));
    }
    const int32_t length = storedInt(reinterpret_cast<const unsigned char *>(m_ahead.constData()));
    // Checked before the length is used, since the buffer has no room for more than MaxBlockLength
    // bytes. The position is left behind the bad length.
    if (length < 0 || length > MaxBlockLength) {
        m_aheadAt = -1;
        m_pos = at + 4;
        fail(QStringLiteral("damaged block length %1 at offset %2").arg(length).arg(at));
    }
    // Usually the first call has already brought in the whole block, and this one only confirms
    // it.
    got = readAhead(4 + qint64(length));
    m_aheadAt = -1;
    if (got < 4 + qint64(length)) {
        // A cut-off block is handed over as far as it goes before the raise. With length 10 and
        // only 3 data bytes in the file, `got` is 7, `block` receives 3 bytes and the position
        // becomes at + 7. A failed read gives -1, which the max turns into no data bytes.
        m_pos = at + 4 + std::max<qint64>(got - 4, 0);
        block = got > 4 ? QByteArray(m_ahead.constData() + 4, got - 4) : QByteArray();
        fail(QStringLiteral("read beyond end of file in the block at offset %1").arg(at));
    }
    block = QByteArray(m_ahead.constData() + 4, length);
    m_pos = at + 4 + length;
    return length;
}

void TWorkFile::WriteBlock(const char *data, int length)
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    // Refused before anything is written, so no length that ReadBlock would reject reaches the
    // file. A length of 0 is valid and writes just the four length bytes.
    if (length < 0 || length > MaxBlockLength)
        fail(QStringLiteral("block length %1 out of range").arg(length));
    writeInt(length);
    if (length > 0)
        writeAll(data, length);
}

void TWorkFile::Truncate()
{
    if (!IsOpen())
        fail(QStringLiteral("file not open"));
    m_aheadAt = -1;
    m_error.clear();
    int rc;
    // The position does not change, so a WriteBlock that follows appends at the new end.
    while ((rc = ::ftruncate(m_fd, off_t(m_pos))) != 0 && errno == EINTR) { }
    if (rc != 0) {
        m_error = qt_error_string(errno);
        fail(QStringLiteral("truncate failed"));
    }
}

void TWorkFile::beginStage(bool keepContent)
{
    if (m_fileName.isEmpty())
        throw EInOutError(QStringLiteral("Work file: no file name"));
    Close();
    // An inner stage shares the outermost one's copy, and its `keepContent` has no effect.
    if (m_stageDepth++ > 0)
        return;
    const QString stage = stagePath();
    // A copy left behind by an earlier run has to go first, as QFile::copy does not overwrite an
    // existing file.
    QFile::remove(stage);
    if (keepContent && QFileInfo::exists(m_fileName) && !QFile::copy(m_fileName, stage)) {
        // The throw leaves the constructor of TWorkFileStage, whose destructor then never runs, so
        // the level has to be taken back here.
        m_stageDepth = 0;
        throw EInOutError(QStringLiteral("Work file %1: cannot copy to %2").arg(m_fileName, stage));
    }
}

void TWorkFile::commitStage()
{
    Close();
    if (m_stageDepth == 0)
        return;
    // An inner commit just gives up its level; its writes stay in the copy until the outermost
    // stage decides.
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
        // The real file is untouched when the rename fails, and the level is already given up, so
        // the copy is removed here.
        QFile::remove(stage);
        throw EInOutError(QStringLiteral("Work file %1: cannot replace the file").arg(m_fileName));
    }
}

// Discarding an inner stage removes the whole copy, including what the outer stages wrote. The
// spoiled mark tells the outermost commit of it, which would otherwise take a missing copy to mean
// that nothing was written and return without an error.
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
    // Set before the call because commitStage gives up this stage's level even when it raises. A
    // discard from the destructor afterwards could take a level that belongs to an enclosing
    // stage.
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
    // LOCK_NB makes flock return at once instead of waiting for the holder.
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
    if (rc != 0) {
        // close may change errno, so the reason is saved first.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return nullptr;
        throw EInOutError(
            QStringLiteral("Cannot lock the file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<TWorkFileLock>(new TWorkFileLock(fd));
}

TWorkFileLock::~TWorkFileLock()
{
    // Closing the descriptor releases the lock. The lock file is not deleted: another process
    // might then lock a new file of that name while someone still holds the old one.
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList TWorkFile::SentAsEmptyLines() const
{
    QStringList lines;
    for (const TSentAsEmpty &entry : SentAsEmpty) {
        QString line = QStringLiteral("\"%1\", record %2: field \"%3\" holds %4, which the register reads as its "
                                      "empty text; it goes out so, and the register keeps the record with \"%3\" "
                                      "empty.")
                           .arg(entry.program)
                           .arg(entry.place)
                           .arg(entry.field, entry.shown);
        // The line describes the first record met; the count is added only when there are more.
        if (entry.records > 1)
            line += QStringLiteral(" %1 records hold such a text.").arg(entry.records);
        lines.append(line);
    }
    return lines;
}

QString TWorkFile::RunText(const QByteArray &bytes)
{
    constexpr qsizetype Shown = 16;
    // The size test comes first, so front() is not called on empty bytes. Eight equal bytes are
    // still written out, nine become "9 bytes 00". Twenty mixed bytes show the first 16 and "4
    // bytes more".
    if (bytes.size() > 8 && bytes.count(bytes.front()) == bytes.size())
        return QStringLiteral("%1 bytes %2")
            .arg(bytes.size())
            .arg(QString::fromLatin1(bytes.left(1).toHex().toUpper()));
    if (bytes.size() > Shown)
        return QStringLiteral("%1 and %2 bytes more")
            .arg(QString::fromLatin1(bytes.left(Shown).toHex(' ').toUpper()))
            .arg(bytes.size() - Shown);
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QStringList TWorkFile::NotSentBackLines() const
{
    QStringList lines;
    for (const TNotSentBack &entry : NotSentBack) {
        if (entry.noField) {
            // `unread` is tested before `bits`, so it decides the wording when both are set. It
            // also selects RunText below, which shortens long runs, while the other cases print
            // each byte.
            const QString which = entry.unread ? QStringLiteral("bytes its table does not keep as they came")
                : entry.bits.isEmpty()         ? QStringLiteral("bytes no field holds")
                                               : QStringLiteral("bits %1 no field holds")
                                             .arg(QString::fromLatin1(entry.bits.toHex(' ').toUpper()));
            QString line
                = QStringLiteral("\"%1\": the register sent %2 (%3, %4), %5; a send writes %6 there.")
                      .arg(entry.program,
                          entry.unread ? RunText(entry.got)
                                       : QString::fromLatin1(entry.got.toHex(' ').toUpper()),
                          entry.place, entry.field, which, entry.sent);
            if (entry.records > 1)
                line += QStringLiteral(" %1 records hold such bytes.").arg(entry.records);
            lines.append(line);
            continue;
        }
        QString line = QStringLiteral("\"%1\", field \"%2\": the register sent %3 (%4), shown as %5; a send writes %6.")
                           .arg(entry.program, entry.field, QString::fromLatin1(entry.got.toHex(' ').toUpper()),
                               entry.place, entry.shown.isEmpty() ? QStringLiteral("nothing") : entry.shown,
                               entry.sent);
        if (entry.records > 1)
            line += QStringLiteral(" %1 records hold such bytes.").arg(entry.records);
        lines.append(line);
    }
    for (const TLeftOut &entry : LeftOut) {
        // The places by their runs: "place 4", "places 4 to 6", "places 4,
        // 6 to 8 and 10"; never a run over a place that is not left out.
        QStringList runs;
        // Each pass takes one run. For places 4, 6, 7, 8, 10 the second pass starts at index 1,
        // moves `end` to index 3, appends "6 to 8" and goes on at index 4. This relies on
        // ascending places without repeats, as does the record count taken from the list's size.
        for (qsizetype i = 0; i < entry.places.size();) {
            qsizetype end = i;
            while (end + 1 < entry.places.size() && entry.places[end + 1] == entry.places[end] + 1)
                ++end;
            runs.append(end == i ? QString::number(entry.places[i])
                                 : QStringLiteral("%1 to %2").arg(entry.places[i]).arg(entry.places[end]));
            i = end + 1;
        }
        const qsizetype records = entry.places.size();
        QString places = records == 1 ? QStringLiteral("place ") : QStringLiteral("places ");
        // The last run is joined with "and", the ones before it with commas; value(0) gives an
        // empty text when there is no run.
        if (runs.size() > 1)
            places += QStringList(runs.cbegin(), runs.cend() - 1).join(QStringLiteral(", "))
                + QStringLiteral(" and ") + runs.last();
        else
            places += runs.value(0);
        lines.append(QStringLiteral("\"%1\": %2 blank record%3 the register sent (%4) %5 not kept: %6.")
                         .arg(entry.program)
                         .arg(records)
                         .arg(records == 1 ? QString() : QStringLiteral("s"), places,
                             records == 1 ? QStringLiteral("is") : QStringLiteral("are"), entry.why));
    }
    return lines;
}
