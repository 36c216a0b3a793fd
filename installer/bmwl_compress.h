#pragma once

#include "installer/archive_headers.h"
#include "installer/version_resource.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

// The installer's archive: every file compressed on its own into one zlib
// stream behind its 172-byte header (archive_headers.h). An archive stands
// alone, begins at an offset inside another file, or runs over numbered volumes
// ("files.1", "files.2", ...): volume 1 holds the head and all headers, the
// data runs on across the volumes.
//
// Nothing read from an archive is trusted: counts, offsets, sizes and volume
// numbers are checked against the files, inflation never passes a file's
// declared size, and a name from a header only ever names a file directly in
// the extraction folder. An extracted file is written under a temporary name
// and put in place only when it is whole, so a failed or aborted extraction
// leaves no partial file.
//
// One thread; the operations let window messages run after every block, so a
// Cancel can set Abort. One operation at a time per instance.
namespace kwa::installer {

enum TlzhCommand { lzcOverwrite, lzcOnlyAdd };
enum TCompressionLevel { colNone, colFastest, colDefault, colMax };

class TBmwlCompress : public QObject
{
public:
    using StatsEvent = std::function<void(TBmwlCompress &, TlzhFileStats &)>;
    using NotifyEvent = std::function<void(TBmwlCompress &)>;
    using NewDiskEvent = std::function<void(TBmwlCompress &, int diskNumber, QString &path)>;

    explicit TBmwlCompress(QObject *owner = nullptr);
    ~TBmwlCompress() override;

    // --- properties ---
    bool Abort = false;
    TCompressionLevel CompressionLevel = colMax;
    QString ExtractDirectory;
    qint64 Offset = 0;
    TOverwriteType Overwrite = owAlways;
    // The most bytes one volume of a spanned set takes; 0: no limit. A volume
    // is full when it reaches this size (or when a write to it falls short).
    qint64 VolumeSize = 0;

    NotifyEvent OnAborted;
    StatsEvent OnBeforeAdding, OnAfterAdding, OnBeforeExtracting, OnReplace, OnStatus;
    NotifyEvent OnFullDisk;
    NewDiskEvent OnNewDisk;

    const QString &CompressedFile() const { return m_compressedFile; }
    void SetCompressedFile(const QString &path);
    const QStringList &FilesToProcess() const { return m_files; }
    void SetFilesToProcess(const QStringList &lines);
    // The name the next extracted file gets (empty: the archived name's file part).
    const QString &TargetName() const { return m_targetName; }
    void SetTargetName(const QString &name) { m_targetName = name; }

    // --- operations ---
    // Adds the files of FilesToProcess under the unique id. True when done;
    // false when aborted (OnAborted has run).
    bool Compress(TlzhCommand command, int uniqueId);
    // Extracts the files named in FilesToProcess into ExtractDirectory. True when
    // done; false when aborted (OnAborted has run; the file in progress is not written).
    bool Extract();
    // Extracts the file with that unique id, under TargetName when set.
    bool ExtractUniqueId(int uniqueId);
    // Copies a plain file under the Overwrite rule; false when aborted.
    bool CopyUncompressed(const QString &source, const QString &destination);
    // Copies the archive onto volumes named after the volume file name in the
    // folder; false when aborted.
    bool SpanArchive(const QString &folder, const QString &volumeFileName);

    int FileCount();
    void GetFileStats(int position, TlzhFileStats &stats);
    // The list position of the file with that id; -1 when no header carries it
    // (or it lies outside 0 to 1999).
    int IndexOfUniqueId(int uniqueId);

    // A write fell short: OnFullDisk when assigned (which may make room), else EbcDiskFull.
    virtual void DiskFull();

    // True when the last operation ended by an abort.
    bool Aborted() const { return m_aborted; }
    // The headers of CompressedFile, loading them when needed.
    TFileHeaders &Headers();

private:
    enum class Mode { Idle, Compressing, Extracting };

    void loadHeaders();
    void clearIndex();
    void indexHeader(int position);
    bool runGuarded(const std::function<void()> &work, bool abortOnEAbort);
    void extractPosition(int position, const QString &line);
    void inflateInto(const TFileHeader &header, QFile &target);
    void deflateFile(QFile &source, QFile &dest);
    void addStatus(qint64 readPosition);
    void openVolume(std::unique_ptr<QFile> &stream, int volume, QIODevice::OpenMode mode, QString &name);
    void writeAll(QIODevice &device, const char *data, qint64 size);
    void pump();

    static constexpr qint64 PumpInterval = 5; // ms
    QElapsedTimer m_pumpClock;
    QString m_compressedFile;
    QStringList m_files;
    QString m_targetName;
    Mode m_mode = Mode::Idle;
    int m_currentVolume = 0;
    QFile *m_destFile = nullptr;
    TlzhFileStats m_stats;
    bool m_headersLoaded = false;
    bool m_aborted = false;
    std::array<int, UniqueIdCount> m_index;
    TFileHeaders m_headers;
};

} // namespace kwa::installer
