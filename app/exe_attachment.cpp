/*
 * Finds a named session of zlib-compressed items appended to an executable and unpacks it into
 * files or into a stream. The search starts at the trailer that ends the file and hops from each
 * session's start to the trailer before it until the name matches; the items are then read
 * forwards, header and data in turn. A header or trailer must pass framed() before its fields are
 * used, and the data must lie before the session's trailer. The callbacks are called between these
 * steps and can redirect or skip an item or end the run.
 */
#include "app/exe_attachment.h"

#include "platform/paths/whole_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <zlib.h>

#include <memory>

namespace {

constexpr int Piece = 65536;
// The largest item the stream target takes (an attachment is a small file).
constexpr uint32_t MaxStreamItem = 256u << 20;

// Puts the low byte first whatever the host's byte order. The uchar cast keeps bytes from 0x80 up
// from being sign-extended. Example: the bytes 0D BF F9 8C give 0x8CF9BF0D.
uint32_t u32(const QByteArray &bytes, int offset)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + offset);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads a length byte and then the text. The length is cut to the field, so a wrong one cannot
// reach into the next field: in a 64-byte field a length byte of 200 yields 63 characters.
QString shortString(const QByteArray &bytes, int offset, int fieldSize)
{
    const int length = qMin(int(uchar(bytes.at(offset))), fieldSize - 1);
    return QString::fromLatin1(bytes.constData() + offset + 1, length);
}

// The checksum and the end signature are the last eight bytes: in a 278-byte trailer the checksum
// is at 270, covers bytes 0 to 269, and the signature is at 274. The size is compared first,
// because readAt answers an outside range with an empty array and u32 does not check its offset.
bool framed(const QByteArray &bytes, int size)
{
    return bytes.size() == size && u32(bytes, 0) == JrtSignatureStart && u32(bytes, size - 4) == JrtSignatureEnd
        && u32(bytes, size - 8) == AttachmentChecksum(bytes.constData(), size - 8);
}

QByteArray readAt(QFile &file, qint64 offset, int size)
{
    if (offset < 0 || offset + size > file.size() || !file.seek(offset))
        return QByteArray();
    return file.read(size);
}

// A plain file name: no folder, no drive, not "." or "..".
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(u'/')
        && !name.contains(u'\\') && !name.contains(u':') && !name.contains(QChar(0));
}

// The product is formed in 64 bits, so 32-bit sizes cannot overflow it. The cap holds when more is
// done than the total announced. Example: 150 of 200 gives 75.
int percent(uint64_t done, uint64_t total)
{
    if (total == 0)
        return 100;
    return int(qMin<uint64_t>(100, done * 100 / total));
}

} // namespace

// Example: the bytes 1, 2, 3 give 1, then 3 * 1 + 2 = 5, then 3 * 5 + 3 = 18. Bytes count as
// unsigned, and uint32_t gives the wrap the format needs.
uint32_t AttachmentChecksum(const char *bytes, int size)
{
    uint32_t r = 0;
    for (int i = 0; i < size; ++i)
        r = 3 * r + uchar(bytes[i]);
    return r;
}

TJrtExeAttachment::TJrtExeAttachment(QObject *parent)
    : QObject(parent)
{ }

void TJrtExeAttachment::SetExeFile(const QString &file)
{
    m_exeFile = file;
    m_useCurrentExe = file.isEmpty();
}

void TJrtExeAttachment::SetUseCurrentExeOnExtract(bool value)
{
    m_useCurrentExe = value;
    if (value)
        m_exeFile.clear();
}

void TJrtExeAttachment::SetCreator(const QString &value)
{
    if (value.size() >= 64)
        throw EJrtCreatorNameTooLong(QStringLiteral("Creator name too long"));
    m_creator = value;
}

void TJrtExeAttachment::SetKey(const QString &value)
{
    if (value.size() > 23)
        throw EJrtKeyTooLong(QStringLiteral("Key too long"));
    m_key = value;
}

void TJrtExeAttachment::SetUser(const QString &value)
{
    if (value.size() > 35)
        throw EJrtUserNameTooLong(QStringLiteral("User name too long"));
    m_user = value;
}

// An abort from a callback returns normally, without an exception. Items finished before an abort
// or an error stay where they were written.
void TJrtExeAttachment::Extract(const QString &sessionName)
{
    if (sessionName.size() > 63)
        throw EJrtSessionNameTooLong(QStringLiteral("Session name too long"));
    const QString fileName = m_useCurrentExe ? QCoreApplication::applicationFilePath() : m_exeFile;
    const QString notFound = QStringLiteral("Session not found on extract from ") + fileName;
    const QString prefixError = QStringLiteral("File prefix format error on extract from ") + fileName;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EJrtSessionNotFound(notFound);

    // Walk the trailers backwards from the end.
    qint64 trailerAt = file.size() - JrtTrailerSize;
    QByteArray trailer;
    for (;;) {
        trailer = readAt(file, trailerAt, JrtTrailerSize);
        if (!framed(trailer, JrtTrailerSize))
            throw EJrtSessionNotFound(notFound);
        // Where the session's first item header lies. It may not be after the trailer, so each hop
        // goes back by at least one trailer size and the search must end. Example: a trailer at
        // 10000 whose first item is at 4000 leads to the next trailer at 3722. A position before
        // the file's start makes readAt return nothing, which ends the search as not found.
        const qint64 first = u32(trailer, 62);
        if (first > trailerAt)
            throw EJrtSessionNotFound(notFound);
        if (shortString(trailer, 146, 64).compare(sessionName, Qt::CaseInsensitive) == 0)
            break;
        trailerAt = first - JrtTrailerSize;
    }
    const qint64 sessionEnd = trailerAt;
    qint64 at = u32(trailer, 62);
    const uint32_t count = u32(trailer, 70);
    const uint64_t total = u32(trailer, 78);
    uint64_t done = 0;
    bool abort = false;
    if (OnProgress) {
        // The opening report carries an empty item name. For a total of 0 percent() would answer
        // 100, so 1 is passed to begin at 0.
        OnProgress(QString(), percent(0, total == 0 ? 1 : total), abort);
        if (abort)
            return;
    }

    for (uint32_t item = 0; item < count; ++item) {
        const QByteArray header = readAt(file, at, JrtItemHeaderSize);
        if (at + JrtItemHeaderSize > sessionEnd || !framed(header, JrtItemHeaderSize))
            throw EJrtItemPrefixFormat(prefixError);
        const QString name = shortString(header, 4, 256);
        TJrtItemInfo info;
        info.UncompressedSize = u32(header, 516);
        info.CompressedSize = u32(header, 520);
        info.FileTime = uint64_t(u32(header, 524)) | uint64_t(u32(header, 528)) << 32;
        const uint32_t level = u32(header, 532);
        // The level is only checked and handed to the callbacks; inflate does not need it.
        if (level > 3)
            throw EJrtUnsupportedCompression(QStringLiteral("Unsupported compression error on extract from ") + fileName);
        info.CompressionLevel = TJrtCompressionLevel(level);
        const qint64 dataAt = at + JrtItemHeaderSize;
        // Added in 64 bits, so a huge compressed size cannot wrap round and pass the test.
        if (dataAt + qint64(info.CompressedSize) > sessionEnd)
            throw EJrtItemPrefixFormat(prefixError);

        // The folder recorded in the file is not trusted: only the caller's.
        QString directory = ExtractPath;
        bool ignore = false;
        // The folder is a fresh copy of ExtractPath for each item, so a change made by the
        // callback does not carry over to the next one.
        if (BeforeExtractItem)
            BeforeExtractItem(name, info, directory, ignore);
        // An empty folder stays empty, so that the check below refuses it; with a slash added it
        // would name the root.
        if (!directory.isEmpty() && !directory.endsWith(u':') && !directory.endsWith(u'\\')
            && !directory.endsWith(u'/'))
            directory += u'/';
        const QString itemLabel = directory + name;

        if (!ignore) {
            // A file item is written under a temporary name beside its file
            // and takes the file's place only when it is whole; until then
            // a file already there stays as it was.
            std::unique_ptr<kwa::wholefile::Writer> out;
            QIODevice *target = m_target;
            // A file that cannot be written names the system's reason.
            const auto notWritten = [&] {
                // The reason is taken before the discard, which then cannot change it.
                const QString why = out->errorString();
                out->discard();
                throw EJrtExtractError(QStringLiteral("Extract error on %1: %2").arg(itemLabel, why));
            };
            if (!target) {
                if (!isPlainName(name) || directory.isEmpty())
                    throw EJrtExtractError(QStringLiteral("Extract error on ") + itemLabel);
                out = std::make_unique<kwa::wholefile::Writer>(QDir::cleanPath(directory + name));
                if (out->failed())
                    notWritten();
            } else if (info.UncompressedSize > MaxStreamItem) {
                // Tested on the declared size before anything is inflated. The loop below holds
                // the data to that size, so the stream never gets more than 256 MiB for one item.
                throw EJrtExtractError(QStringLiteral("Extract error on ") + itemLabel);
            }
            const auto dropPartial = [&] {
                if (out)
                    out->discard();
            };
            const auto damaged = [&] {
                dropPartial();
                throw EJrtExtractError(QStringLiteral("Extract error on ") + itemLabel);
            };
            if (OnProgressItem) {
                OnProgressItem(name, percent(0, info.UncompressedSize), abort);
                if (abort) {
                    dropPartial();
                    return;
                }
            }
            z_stream zs {};
            if (inflateInit(&zs) != Z_OK)
                damaged();
            // Set only after inflateInit has succeeded. From here on every return and throw frees
            // zlib's state.
            const auto endStream = qScopeGuard([&] { inflateEnd(&zs); });
            if (!file.seek(dataAt))
                damaged();
            uint32_t compressedLeft = info.CompressedSize;
            QByteArray input;
            QByteArray output(Piece, Qt::Uninitialized);
            uint64_t itemDone = 0;
            // Inflates until the stream's end (whose check value inflate
            // verifies); more data than the declared size, less, or a stream
            // that stops short or fails its check is a damaged item.
            bool streamEnd = false;
            while (!streamEnd) {
                if (zs.avail_in == 0 && compressedLeft > 0) {
                    // Reads no further than the item's own data: 150000 compressed bytes come as
                    // 65536, 65536 and 18928. The buffer is refilled only when zlib has used it
                    // up, because next_in points into it.
                    input = file.read(qMin<qint64>(Piece, compressedLeft));
                    if (input.isEmpty())
                        damaged();
                    compressedLeft -= uint32_t(input.size());
                    zs.next_in = reinterpret_cast<Bytef *>(input.data());
                    zs.avail_in = uInt(input.size());
                }
                zs.next_out = reinterpret_cast<Bytef *>(output.data());
                zs.avail_out = uInt(output.size());
                const int rc = inflate(&zs, Z_NO_FLUSH);
                if (rc == Z_STREAM_END)
                    streamEnd = true;
                else if (rc != Z_OK)
                    damaged();
                const int got = int(output.size()) - int(zs.avail_out);
                // Tested before the write, so surplus data never reaches the file or the stream.
                // itemDone never exceeds the declared size, so the subtraction cannot wrap.
                // Example: of 100000 declared bytes 34464 remain after a full first piece, and a
                // longer second piece is damage.
                if (uint64_t(got) > info.UncompressedSize - itemDone)
                    damaged();
                if (got > 0) {
                    if (out && !out->write(QByteArrayView(output.constData(), got)))
                        notWritten();
                    if (!out && target->write(output.constData(), got) != got)
                        damaged();
                }
                itemDone += uint64_t(got);
                // No output, no input and nothing left to read: without this test a stream that
                // stops short could keep the loop turning.
                if (!streamEnd && got == 0 && zs.avail_in == 0 && compressedLeft == 0)
                    damaged();
                if (OnProgressItem && got > 0) {
                    OnProgressItem(name, percent(itemDone, info.UncompressedSize), abort);
                    if (abort) {
                        dropPartial();
                        return;
                    }
                }
            }
            // Catches a stream that ends properly but holds less than the header declared.
            if (itemDone != info.UncompressedSize)
                damaged();
            if (m_target) {
                // Done before AfterExtractItem, so the callback can read the item from the start.
                // The next item is written from there too, so the callback is the place to take
                // the content.
                m_target->seek(0);
            } else {
                if (!out->commit())
                    notWritten();
                if (info.FileTime != 0) {
                    // File time counts 100 ns steps, so 10000 make a millisecond; the constant is
                    // the milliseconds from 1601 to 1970. Example: 116444736000000000 gives 0, the
                    // start of 1970.
                    const qint64 msecs = qint64(info.FileTime / 10000) - 11644473600000LL;
                    QFile done(out->fileName());
                    // The time is set after the commit, on the finished file. If the file cannot
                    // be opened the item still counts as extracted and keeps the time of its
                    // writing.
                    if (done.open(QIODevice::ReadWrite)) {
                        done.setFileTime(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC), QFileDevice::FileModificationTime);
                        done.close();
                    }
                }
            }
            if (AfterExtractItem)
                AfterExtractItem(name, info, directory);
        }
        // Also reached for an ignored item, so that the next header is found and the item counts
        // in the overall progress.
        at = dataAt + info.CompressedSize;
        done += info.UncompressedSize;
        if (OnProgress) {
            OnProgress(name, total == 0 ? 100 : percent(done, total), abort);
            if (abort)
                return;
        }
    }
}
