#pragma once

#include "installer/install_exceptions.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The headers of an installer archive. An archive starts with a 5-byte head
// (file count, signed 32-bit little-endian; layout flag: 0 built directly, 1 a
// spanned volume set), followed by one 172-byte header per file:
//
//   0   4  FileNumber        place in the batch that added the file, from 1
//   4   8  FileDate          last-write time, days since 30 Dec 1899 (double)
//   12  1  LastVolume        volume in which the data ends (0: built directly)
//   16  4  EndOffset         offset of the data's last byte in LastVolume
//   20 101 FileName          length byte and up to 100 characters (code page 1252)
//   124 4  NextHeader        archive offset of the next header
//   128 4  FileSize          uncompressed size
//   132 4  DataOffset        offset of the data's first byte in FirstVolume
//   136 4  CompressedSize    bytes of the zlib stream
//   140 1  FirstVolume       volume in which the data begins (0: built directly)
//   144 4  UniqueID          id of the install object owning the file
//   148 21 Version           length byte and up to 20 characters
//
// The bytes in between are reserved: zero in a new header, kept as read in a
// header read from an archive. All integers are little-endian.
namespace kwa::installer {

constexpr int HeaderSize = 172;
constexpr int HeadSize = 5;
constexpr int MaxFileNameLength = 100;
constexpr int MaxVersionLength = 20;
constexpr int UniqueIdCount = 2000;

// The progress record handed to the archive's events.
struct TlzhFileStats
{
    quint8 Percent = 0;
    qint64 BytesDone = 0;
    QString FileName;
    qint64 CompressedSize = 0;
    quint8 Ratio = 0;
    qint64 FileSize = 0;
    QByteArray Header; // a copy of the current file's 172-byte header
    bool Finished = false;
    quint8 TotalPercent = 0;
    qint64 TotalDone = 0;
    qint64 TotalCompressed = 0;
    quint8 TotalRatio = 0;
    qint64 TotalSize = 0;
};

// part / whole x 100, rounded to the nearest (a half to even), in one byte;
// 0 when whole is 0.
quint8 PercentOf(qint64 part, qint64 whole);

class TFileHeader
{
public:
    TFileHeader();
    // A header from its 172 stored bytes (shorter input is padded with zeros).
    explicit TFileHeader(const QByteArray &record);

    bool InArchive = false;
    // The full source path of a header added in this run (FileName keeps at
    // most 100 characters of it).
    QString SourcePath;

    const QByteArray &Record() const { return m_record; }

    qint32 FileNumber() const;
    void SetFileNumber(qint32 value);
    double FileDate() const;
    void SetFileDate(double value);
    quint8 LastVolume() const;
    void SetLastVolume(quint8 value);
    qint32 EndOffset() const;
    void SetEndOffset(qint32 value);
    QString FileName() const;
    void SetFileName(const QString &value); // cut to 100 characters
    qint32 NextHeader() const;
    void SetNextHeader(qint32 value);
    qint32 FileSize() const;
    void SetFileSize(qint32 value);
    qint32 DataOffset() const;
    void SetDataOffset(qint32 value);
    qint32 CompressedSize() const;
    void SetCompressedSize(qint32 value);
    quint8 FirstVolume() const;
    void SetFirstVolume(quint8 value);
    qint32 UniqueID() const;
    void SetUniqueID(qint32 value);
    QString Version() const;
    void SetVersion(const QString &value); // cut to 20 characters

    // Fills the header from a source file: the line's first ";"-separated field
    // is the path; date, size and version are read from the file.
    void FillFromFile(const QString &line);
    // False when fewer than 172 bytes could be read.
    bool ReadFromStream(QIODevice &stream);
    bool WriteToStream(QIODevice &stream) const;
    // The file's part of a progress record.
    void FillStats(TlzhFileStats &stats) const;

private:
    qint32 int32At(int offset) const;
    void setInt32At(int offset, qint32 value);
    QString shortStringAt(int offset, int maxLength) const;
    void setShortStringAt(int offset, int maxLength, const QString &value);

    QByteArray m_record;
};

class TFileHeaders
{
public:
    int Count() const { return int(m_headers.size()); }
    TFileHeader &GetFileHeaders(int index);
    const TFileHeader &GetFileHeaders(int index) const;
    void Add(std::unique_ptr<TFileHeader> header);
    void Clear() { m_headers.clear(); }
    // A header per line (FileNumber = line index + 1); the list is cleared
    // first unless keep.
    void AddFiles(const QStringList &lines, bool keep);
    // The position of the first header of that name (without case); -1 when none.
    int IndexOfName(const QString &name) const;
    // Reads the head and follows the header chain from the archive start. The
    // stream's size bounds everything read: counts, chain offsets, data offsets
    // and sizes are checked against it.
    void LoadFromStream(QIODevice &stream, qint64 archiveStart);
    // Writes the head at position 0 and, for a spanned set, every header.
    void SaveToStream(QIODevice &stream, qint32 count = -1);
    // The archive totals into a progress record.
    void FillTotals(TlzhFileStats &stats) const;

    bool Spanned = false;

private:
    std::vector<std::unique_ptr<TFileHeader>> m_headers;
};

} // namespace kwa::installer
