/*
 * Converts two fixed binary layouts to and from bytes, with integers in little-endian order
 * whatever the machine. The trailer at the end of a self-extracting archive holds four offsets;
 * reading it takes the last bytes of the file, decodes them and checks the offsets against the
 * file's length. The remote file list is a count followed by 72-byte records. Writer and reader
 * share the offsets as literals, so a change to one side needs the same change in the other.
 */
#include "installer/install_run.h"

#include "installer/engine_routines.h"

#include <QFile>
#include <QtEndian>

namespace kwa::installer {

namespace {

// The first byte, 14, equals the number of letters after it. The mark fills bytes 0 to 14, byte 15
// stays zero, and the offsets begin at 16.
const QByteArray TrailerMark = QByteArrayLiteral("\x0eSELFEXTRACTING");

} // namespace

// --- self-extractor trailer ---------------------------------------------------------

QByteArray TSelfExtractTrailer::encode() const
{
    QByteArray bytes(Size, '\0');
    std::copy(TrailerMark.begin(), TrailerMark.end(), bytes.begin());
    qToLittleEndian(SetupStart, bytes.data() + 16);
    qToLittleEndian(SetupEnd, bytes.data() + 20);
    qToLittleEndian(FilesStart, bytes.data() + 24);
    qToLittleEndian(FilesEnd, bytes.data() + 28);
    return bytes;
}

std::optional<TSelfExtractTrailer> TSelfExtractTrailer::decode(const QByteArray &bytes)
{
    // The length test must come first, as the reads below go to fixed positions up to byte 31.
    if (bytes.size() != Size || !bytes.startsWith(TrailerMark))
        return std::nullopt;
    TSelfExtractTrailer t;
    t.SetupStart = qFromLittleEndian<qint32>(bytes.constData() + 16);
    t.SetupEnd = qFromLittleEndian<qint32>(bytes.constData() + 20);
    t.FilesStart = qFromLittleEndian<qint32>(bytes.constData() + 24);
    t.FilesEnd = qFromLittleEndian<qint32>(bytes.constData() + 28);
    // Each range must run forwards, and the files must start after the setup ends. A FilesStart of
    // 0 is exempt from that last test.
    if (t.SetupStart < 0 || t.SetupEnd < t.SetupStart || t.FilesStart < 0 || t.FilesEnd < t.FilesStart
        || (t.FilesStart != 0 && t.FilesStart <= t.SetupEnd))
        return std::nullopt;
    return t;
}

TSelfExtractTrailer TSelfExtractTrailer::read(const QString &path)
{
    QFile file(NativePath(path));
    const auto fail = [&] {
        return IEInstall(QStringLiteral("Could not read the extraction info from the archive file %s when trying to "
                                        "find the correct offset into the self extracting file"),
            {path});
    };
    // Testing the size before the seek keeps the position from going negative for a file shorter
    // than the trailer.
    if (!file.open(QIODevice::ReadOnly) || file.size() < Size || !file.seek(file.size() - Size))
        throw fail();
    const auto trailer = decode(file.read(Size));
    // Both ends must lie before the trailer's first byte. A short read fails as well, because
    // decode wants the exact size.
    if (!trailer || trailer->FilesEnd >= file.size() - Size || trailer->SetupEnd >= file.size() - Size)
        throw fail();
    return *trailer;
}

// --- remote file list ---------------------------------------------------------------

QByteArray EncodeRemoteFileList(const QList<TRemoteFileRecord> &records)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(qint32(records.size()), bytes.data());
    for (const TRemoteFileRecord &r : records) {
        QByteArray record(72, '\0');
        qToLittleEndian(r.Size, record.data());
        qToLittleEndian(r.Date, record.data() + 4);
        // Cutting after the conversion counts bytes, and 39 of the field's 40 leave a closing
        // zero.
        const QByteArray name = ToWindows1252(r.Name).left(39);
        std::copy(name.begin(), name.end(), record.begin() + 12);
        const QByteArray version = ToWindows1252(r.Version).left(19);
        std::copy(version.begin(), version.end(), record.begin() + 52);
        bytes += record;
    }
    return bytes;
}

QList<TRemoteFileRecord> DecodeRemoteFileList(const QByteArray &bytes, const QString &fileName)
{
    const auto fail = [&] { return IEInstall(QStringLiteral("Cannot read the remote list of files: %s"), {fileName}); };
    if (bytes.size() < 4)
        throw fail();
    const qint32 count = qFromLittleEndian<qint32>(bytes.constData());
    // The product is taken in 64 bits so that a huge count cannot wrap and pass. Three records
    // need 216 bytes after the count; surplus bytes are ignored.
    if (count < 0 || qint64(count) * 72 > bytes.size() - 4)
        throw fail();
    QList<TRemoteFileRecord> records;
    for (qint32 i = 0; i < count; ++i) {
        const char *r = bytes.constData() + 4 + i * 72;
        TRemoteFileRecord record;
        record.Size = qFromLittleEndian<qint32>(r);
        record.Date = qFromLittleEndian<double>(r + 4);
        // Each text field ends in its terminating zero: a field filled to its
        // last byte holds one character less than its size, as it is written.
        record.Name = FromWindows1252(QByteArray(r + 12, int(qstrnlen(r + 12, 39))));
        record.Version = FromWindows1252(QByteArray(r + 52, int(qstrnlen(r + 52, 19))));
        records << record;
    }
    return records;
}

} // namespace kwa::installer
