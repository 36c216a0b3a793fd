/*
 * Keeps each header of an installer archive as its raw 172-byte record and converts single fields
 * on access. A header is filled from a source file by FillFromFile or from an archive by
 * ReadFromStream, and joins the list through Add, which refuses a blank name. LoadFromStream
 * follows the chain from header to header and checks each record before it accepts it.
 * SaveToStream rewrites the head and, for a spanned set, the headers too; in a directly built
 * archive these lie between the files' data.
 */
#include "installer/archive_headers.h"

#include "installer/engine_routines.h"
#include "installer/version_resource.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace kwa::installer {

namespace {
const QString corruptText =
    QStringLiteral("Could not read the file headers for the compressed file. The Archive file could possible be corrupt");

enum Field {
    fFileNumber = 0,
    fFileDate = 4,
    fLastVolume = 12,
    fEndOffset = 16,
    fFileName = 20,
    fNextHeader = 124,
    fFileSize = 128,
    fDataOffset = 132,
    fCompressedSize = 136,
    fFirstVolume = 140,
    fUniqueID = 144,
    fVersion = 148,
};
} // namespace

quint8 PercentOf(qint64 part, qint64 whole)
{
    if (whole == 0)
        return 0;
    // In the default rounding mode 1 of 8 (12.5) gives 12 and 3 of 8 (37.5) gives 38.
    const double value = std::nearbyint(double(part) * 100.0 / double(whole));
    if (!(value >= 0))
        return 0;
    // Data that grows when packed goes above 100: 10 bytes stored as 18 give 180. The limit comes
    // before the cast because a double outside the byte's range has no defined conversion.
    return value > 255 ? 255 : quint8(value);
}

// --- TFileHeader -------------------------------------------------------------

TFileHeader::TFileHeader() : m_record(HeaderSize, '\0') {}

TFileHeader::TFileHeader(const QByteArray &record) : m_record(record.left(HeaderSize))
{
    // The record must have its full length, since the field accessors add their offsets without a
    // check.
    if (m_record.size() < HeaderSize)
        m_record.append(QByteArray(HeaderSize - m_record.size(), '\0'));
}

qint32 TFileHeader::int32At(int offset) const
{
    return qFromLittleEndian<qint32>(m_record.constData() + offset);
}

void TFileHeader::setInt32At(int offset, qint32 value)
{
    qToLittleEndian<qint32>(value, m_record.data() + offset);
}

QString TFileHeader::shortStringAt(int offset, int maxLength) const
{
    // A damaged length byte can claim up to 255 characters; the limit keeps the read inside the
    // field.
    const int length = std::min<int>(quint8(m_record.at(offset)), maxLength);
    return FromWindows1252(m_record.mid(offset + 1, length));
}

void TFileHeader::setShortStringAt(int offset, int maxLength, const QString &value)
{
    const QByteArray bytes = ToWindows1252(value).left(maxLength);
    // data() detaches the implicitly shared array, so a copy handed out earlier, such as the one
    // from FillStats, keeps its old bytes.
    char *p = m_record.data() + offset;
    // Clears the length byte and the whole text, so a shorter value leaves no tail of the previous
    // one in the record.
    std::memset(p, 0, maxLength + 1);
    p[0] = char(bytes.size());
    std::memcpy(p + 1, bytes.constData(), bytes.size());
}

qint32 TFileHeader::FileNumber() const { return int32At(fFileNumber); }
void TFileHeader::SetFileNumber(qint32 value) { setInt32At(fFileNumber, value); }

double TFileHeader::FileDate() const
{
    // The date goes through a 64-bit integer, which settles the byte order and keeps every bit of
    // the double.
    const quint64 bits = qFromLittleEndian<quint64>(m_record.constData() + fFileDate);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void TFileHeader::SetFileDate(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint64>(bits, m_record.data() + fFileDate);
}

quint8 TFileHeader::LastVolume() const { return quint8(m_record.at(fLastVolume)); }
void TFileHeader::SetLastVolume(quint8 value) { m_record[fLastVolume] = char(value); }
qint32 TFileHeader::EndOffset() const { return int32At(fEndOffset); }
void TFileHeader::SetEndOffset(qint32 value) { setInt32At(fEndOffset, value); }
QString TFileHeader::FileName() const { return shortStringAt(fFileName, MaxFileNameLength); }
void TFileHeader::SetFileName(const QString &value) { setShortStringAt(fFileName, MaxFileNameLength, value); }
qint32 TFileHeader::NextHeader() const { return int32At(fNextHeader); }
void TFileHeader::SetNextHeader(qint32 value) { setInt32At(fNextHeader, value); }
qint32 TFileHeader::FileSize() const { return int32At(fFileSize); }
void TFileHeader::SetFileSize(qint32 value) { setInt32At(fFileSize, value); }
qint32 TFileHeader::DataOffset() const { return int32At(fDataOffset); }
void TFileHeader::SetDataOffset(qint32 value) { setInt32At(fDataOffset, value); }
qint32 TFileHeader::CompressedSize() const { return int32At(fCompressedSize); }
void TFileHeader::SetCompressedSize(qint32 value) { setInt32At(fCompressedSize, value); }
quint8 TFileHeader::FirstVolume() const { return quint8(m_record.at(fFirstVolume)); }
void TFileHeader::SetFirstVolume(quint8 value) { m_record[fFirstVolume] = char(value); }
qint32 TFileHeader::UniqueID() const { return int32At(fUniqueID); }
void TFileHeader::SetUniqueID(qint32 value) { setInt32At(fUniqueID, value); }
QString TFileHeader::Version() const { return shortStringAt(fVersion, MaxVersionLength); }
void TFileHeader::SetVersion(const QString &value) { setShortStringAt(fVersion, MaxVersionLength, value); }

void TFileHeader::FillFromFile(const QString &line)
{
    const QString path = GetField(line, 1, u';');
    SetFileName(path.left(MaxFileNameLength));
    // Keeps the uncut path, because the stored name may be too short to find the file again.
    SourcePath = path;
    QFile file(NativePath(path));
    if (!file.open(QIODevice::ReadOnly))
        throw EBmwlCompress(formatText(QStringLiteral("Cannot open the file %s"), {path}));
    // The size field is a signed 32-bit number, so 2,147,483,647 bytes is the most it can hold.
    if (file.size() > std::numeric_limits<qint32>::max())
        throw EBmwlCompress(formatText(QStringLiteral("The file %s is too large for the archive"), {path}));
    SetFileSize(qint32(file.size()));
    // A file whose date cannot be had is stored with date 0.
    SetFileDate(FileAge(path).value_or(0));
    SetVersion(TVersionResource::FileVersionOf(path).left(MaxVersionLength));
}

bool TFileHeader::ReadFromStream(QIODevice &stream)
{
    const QByteArray bytes = stream.read(HeaderSize);
    if (bytes.size() != HeaderSize)
        return false;
    // Replaced only after a full read, so a short one leaves the old record whole, though the
    // stream has moved on.
    m_record = bytes;
    return true;
}

bool TFileHeader::WriteToStream(QIODevice &stream) const
{
    return stream.write(m_record) == HeaderSize;
}

// Resets the file's own progress but leaves the totals alone; those come from FillTotals.
void TFileHeader::FillStats(TlzhFileStats &stats) const
{
    stats.FileName = FileName();
    stats.FileSize = FileSize();
    stats.CompressedSize = CompressedSize();
    stats.Ratio = PercentOf(CompressedSize(), FileSize());
    stats.Header = m_record;
    stats.BytesDone = 0;
    stats.Percent = 0;
    stats.Finished = false;
}

// --- TFileHeaders ------------------------------------------------------------

TFileHeader &TFileHeaders::GetFileHeaders(int index)
{
    if (index < 0 || index >= Count())
        throw EBmwlCompress(formatText(QStringLiteral("%d is an invalid TFileHeader index in TFileHeaders.GetFileHeaders"),
            {QString::number(index)}));
    return *m_headers[size_t(index)];
}

const TFileHeader &TFileHeaders::GetFileHeaders(int index) const
{
    return const_cast<TFileHeaders *>(this)->GetFileHeaders(index);
}

// Takes ownership, and a refused header is destroyed. The list holds pointers, so references from
// GetFileHeaders outlast later additions, until Clear.
void TFileHeaders::Add(std::unique_ptr<TFileHeader> header)
{
    if (!header || header->FileName().trimmed().isEmpty())
        throw EBmwlCompress(QStringLiteral("Tried to add an invalid file header"));
    m_headers.push_back(std::move(header));
}

void TFileHeaders::AddFiles(const QStringList &lines, bool keep)
{
    if (!keep)
        Clear();
    for (int i = 0; i < lines.size(); ++i) {
        auto header = std::make_unique<TFileHeader>();
        header->FillFromFile(lines[i]);
        // Numbers count within this batch: with keep, two files added to a list of two get 1 and 2
        // again. If a file fails, the headers added before it stay in the list.
        header->SetFileNumber(i + 1);
        Add(std::move(header));
    }
}

int TFileHeaders::IndexOfName(const QString &name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_headers[size_t(i)]->FileName().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TFileHeaders::LoadFromStream(QIODevice &stream, qint64 archiveStart)
{
    Clear();
    // The archive may begin inside a larger file, so sizes and offsets are counted from
    // archiveStart.
    const qint64 archiveSize = stream.size() - archiveStart;
    if (!stream.seek(archiveStart))
        throw EBmwlCompress(QStringLiteral("Could not read the file header count for the compressed file"));
    const QByteArray head = stream.read(HeadSize);
    if (head.size() != HeadSize)
        throw EBmwlCompress(QStringLiteral("Could not read the file header count for the compressed file"));
    // The count is held against the room after the head: an archive of 349 bytes leaves 344,
    // enough for at most 2 headers.
    const qint32 count = qFromLittleEndian<qint32>(head.constData());
    const quint8 layout = quint8(head.at(4));
    // Every header needs its 172 bytes inside the archive.
    if (count < 0 || layout > 1 || qint64(count) > (archiveSize - HeadSize) / HeaderSize)
        throw EBmwlCompress(corruptText);
    // Set before the loop, which picks its checks by it.
    Spanned = layout == 1;

    qint64 position = HeadSize;
    for (qint32 i = 0; i < count; ++i) {
        if (position + HeaderSize > archiveSize || !stream.seek(archiveStart + position))
            throw EBmwlCompress(corruptText);
        auto header = std::make_unique<TFileHeader>();
        if (!header->ReadFromStream(stream))
            throw EBmwlCompress(corruptText);
        header->InArchive = true;
        const TFileHeader &h = *header;
        // Copied out because h must not be used once the header has been moved into the list.
        const qint64 next = h.NextHeader();
        // The raw length bytes are tested, since FileName and Version would quietly shorten them.
        // Each header must lie beyond the one before, so the chain cannot loop.
        bool sound = quint8(h.Record().at(fFileName)) <= MaxFileNameLength
            && quint8(h.Record().at(fVersion)) <= MaxVersionLength && h.FileSize() >= 0 && h.CompressedSize() > 0
            && next >= position + HeaderSize;
        // For example, a first header at 5 ends before 177; 10 bytes of data there end at 186, and
        // the next header must be at 187. The sums are 64-bit, so large fields cannot wrap.
        if (sound && !Spanned) {
            // Built directly: the data lies between this header and the next.
            sound = h.FirstVolume() == 0 && h.LastVolume() == 0 && h.DataOffset() >= position + HeaderSize
                && qint64(h.DataOffset()) + h.CompressedSize() - 1 == h.EndOffset() && h.EndOffset() < archiveSize
                && next == qint64(h.EndOffset()) + 1;
        } else if (sound) {
            // Spanned headers follow each other without gaps, and their offsets count within
            // volumes, so they are not held against the archive size. Only data within one volume
            // fixes its length: 100 to 149 must be 50 bytes.
            sound = next == position + HeaderSize && h.FirstVolume() >= 1 && h.LastVolume() >= h.FirstVolume()
                && h.DataOffset() >= 0 && h.EndOffset() >= 0
                && (h.FirstVolume() != h.LastVolume()
                    || qint64(h.EndOffset()) - h.DataOffset() + 1 == h.CompressedSize());
        }
        if (!sound)
            throw EBmwlCompress(corruptText);
        try {
            Add(std::move(header));
        } catch (const EBmwlCompress &) {
            // Add refuses a blank name; from an archive, that counts as corruption.
            throw EBmwlCompress(corruptText);
        }
        position = next;
    }
}

void TFileHeaders::SaveToStream(QIODevice &stream, qint32 count)
{
    QByteArray head(HeadSize, '\0');
    // A negative count, the default, stands for the length of the list.
    qToLittleEndian<qint32>(count < 0 ? Count() : count, head.data());
    head[4] = Spanned ? 1 : 0;
    if (!stream.seek(0) || stream.write(head) != HeadSize)
        throw EBmwlCompress(QStringLiteral("Could not write the file headers for the compressed file"));
    if (!Spanned)
        return;
    for (int i = 0; i < Count(); ++i) {
        TFileHeader &h = *m_headers[size_t(i)];
        // The position is still this header's own start, so the first, at 5, points to 177 and the
        // second to 349, the spacing LoadFromStream demands.
        h.SetNextHeader(qint32(stream.pos() + HeaderSize));
        if (!h.WriteToStream(stream))
            throw EBmwlCompress(QStringLiteral("Could not write the file headers for the compressed file"));
    }
}

void TFileHeaders::FillTotals(TlzhFileStats &stats) const
{
    stats.TotalSize = 0;
    stats.TotalCompressed = 0;
    for (const auto &h : m_headers) {
        stats.TotalSize += h->FileSize();
        stats.TotalCompressed += h->CompressedSize();
    }
    // Taken from the sums, not averaged over files: 50 of 100 and 30 of 300 make 80 of 400, which
    // is 20, not 30.
    stats.TotalRatio = PercentOf(stats.TotalCompressed, stats.TotalSize);
    stats.TotalDone = 0;
    stats.TotalPercent = 0;
}

} // namespace kwa::installer
