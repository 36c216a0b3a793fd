/*
 * Packs files with zlib into one archive, unpacks them, copies plain files and splits an archive
 * into volumes. The records in m_headers say where each packed file lies, m_index maps unique ids
 * to positions in that list, and Headers() loads both on demand. Compressing, extracting and
 * spanning run inside runGuarded, which turns an abort into a false result and passes errors on.
 * Extracted and copied files grow in a PendingFile that is renamed over the target at the end. The
 * operations share m_stats, Abort and the event handlers, so one object serves one operation at a
 * time.
 */
#include "installer/bmwl_compress.h"

#include "installer/engine_routines.h"
#include "platform/shell/version_manifest.h"
#include "platform/eventloop/event_loop.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

namespace kwa::installer {

namespace {

constexpr int InflateInput = 65536;
// Also sets how often extraction looks at Abort and reports progress: once for each block of up to
// 4096 unpacked bytes.
constexpr int InflateOutput = 4096;
// Serves both buffers of deflateFile and the chunks in which Compress appends a packed file to the
// archive.
constexpr int DeflateBlock = 65536;
constexpr int CopyChunk = 8192;

// Callers rely on this never returning: after a failed check they go straight on to use the value
// they tested. Numbers are passed as text, even for a %d.
[[noreturn]] void raise(const QString &format, const QStringList &arguments = {})
{
    throw EBmwlCompress(formatText(format, arguments));
}

// A folder and a name joined with the folder's own separator.
QString joinPath(const QString &folder, const QString &name)
{
    // An empty folder yields the bare name, and a folder that already ends in a separator gets no
    // second one.
    if (folder.isEmpty() || folder.endsWith(u'\\') || folder.endsWith(u'/'))
        return folder + name;
    // A leading slash marks a Unix path: "/opt/app" and "x" give "/opt/app/x", while "C:\app" and
    // "x" give "C:\app\x". A relative folder gets the backslash too.
    return folder + (folder.startsWith(u'/') ? u'/' : u'\\') + name;
}

// Maps to zlib's scale, where 0 stores without packing and 9 packs hardest. Z_DEFAULT_COMPRESSION
// is -1 and leaves the choice to zlib, which takes level 6.
int zlibLevel(TCompressionLevel level)
{
    switch (level) {
    case colNone: return 0;
    case colFastest: return 1;
    case colDefault: return Z_DEFAULT_COMPRESSION;
    case colMax: return 9;
    }
    // Reached only by a value outside the four cases, which then packs at the highest level.
    return 9;
}

// True when a stored path climbs out of its folder ("..\x", "a/../b").
bool climbs(const QString &storedPath)
{
    // Both separators count, so the path is first brought to slashes, on a copy because replace()
    // changes the string in place.
    const QStringList parts = QString(storedPath).replace(u'\\', u'/').split(u'/');
    for (const QString &part : parts) {
        // Only a whole component counts, with blanks around it ignored: "a/.. /b" climbs, "a..b"
        // does not.
        if (part.trimmed() == u"..")
            return true;
    }
    return false;
}

// A whole output file in the making: written under a temporary name in the
// target's folder and moved over the target only when complete.
class PendingFile
{
public:
    // Only prepares the name; nothing exists on disk until open(). The temporary file shares the
    // target's folder because rename() works only within one file system.
    explicit PendingFile(const QString &target) : m_target(NativePath(target))
    {
        const QFileInfo info(m_target);
        m_file.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    }
    bool open() { return m_file.open(); }
    QFile &file() { return m_file; }
    // Moves the file into place (replacing a file or link of that name) with
    // the mode given, or else the mode any new file gets (0666 less the
    // umask) instead of the temporary file's 0600, so that what root
    // installs other users can read; false when it cannot.
    bool commit(std::optional<mode_t> mode = std::nullopt)
    {
        // Nothing takes the target's place before all of it is on disk.
        if (!m_file.flush() || ::fsync(m_file.handle()) != 0)
            return false;
        // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
        // umask of 022 the mode becomes 0666 & ~022 = 0644.
        if (!mode) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = mode_t(0666 & ~mask);
        }
        // The mode is set before the rename, so the file never appears under its final name with
        // the temporary 0600.
        if (::fchmod(m_file.handle(), *mode) != 0)
            return false;
        const QByteArray from = QFile::encodeName(m_file.fileName());
        const QByteArray to = QFile::encodeName(m_target);
        // A directory, or a link to one, is refused. Otherwise rename() swaps the file in as a
        // single step, and a reader sees either the old file or the complete new one.
        if (QFileInfo(m_target).isDir() || std::rename(from.constData(), to.constData()) != 0)
            return false;
        // Auto-remove stays on up to this point, so after a failure or an exception the destructor
        // deletes the temporary file and the old target is left as it was.
        m_file.setAutoRemove(false);
        m_file.close();
        return true;
    }

private:
    QString m_target;
    QTemporaryFile m_file;
};

// Ties the inflate state to a scope, so the exceptions thrown in inflateInto cannot leak it. It
// must not be copied or moved, because zlib's internal state points back to the z_stream it was
// set up with.
struct InflateStream
{
    // Zeroed before inflateInit, which reads the allocator and input fields: null allocators
    // select zlib's own, and no input is pending yet.
    z_stream zs = {};
    bool open = false;
    InflateStream()
    {
        if (inflateInit(&zs) != Z_OK)
            throw Exception(QStringLiteral("error"));
        open = true;
    }
    ~InflateStream()
    {
        if (open)
            inflateEnd(&zs);
    }
};

// The packing counterpart of InflateStream, with the same rule against copying. When deflateInit
// fails the constructor throws, so the destructor does not run and there is nothing to end.
struct DeflateStream
{
    z_stream zs = {};
    bool open = false;
    explicit DeflateStream(int level)
    {
        if (deflateInit(&zs, level) != Z_OK)
            throw Exception(QStringLiteral("error"));
        open = true;
    }
    ~DeflateStream()
    {
        if (open)
            deflateEnd(&zs);
    }
};

// Writes the version manifest of an extracted file from its header's version,
// or removes a stale one when the header has none.
void writeManifest(const QString &target, const QString &version)
{
    const QString native = NativePath(target);
    // Without a version the old manifest has to go, or the new file would be taken for the version
    // of the one it replaced.
    if (version.isEmpty()) {
        shell::VersionManifest::remove(native);
        return;
    }
    QStringList parts = version.split(u'.');
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    const auto numbers = shell::VersionManifest::parseVersion(parts.mid(0, 4).join(u'.'));
    // A version that does not parse is treated like a missing one: the stale manifest goes and the
    // extraction still succeeds.
    if (!numbers) {
        shell::VersionManifest::remove(native);
        return;
    }
    shell::VersionManifest manifest;
    manifest.fileVersion = *numbers;
    manifest.productVersion = *numbers;
    if (!manifest.write(native))
        raise(QStringLiteral("Cannot create the file %s"), {shell::VersionManifest::manifestPath(target)});
}

} // namespace

TBmwlCompress::TBmwlCompress(QObject *owner) : QObject(owner)
{
    clearIndex();
}

TBmwlCompress::~TBmwlCompress() = default;

// Loaded headers stay valid when only the extension changes, because the volumes of one set differ
// in nothing else: going from "app.1" to "app.2" compares "app.1" with "app.1" and keeps them.
// Another base name or folder makes the next Headers() call read the file again.
void TBmwlCompress::SetCompressedFile(const QString &path)
{
    if (path.compare(m_compressedFile, Qt::CaseInsensitive) != 0
        && ChangeFileExt(path, QStringLiteral(".1")).compare(ChangeFileExt(m_compressedFile, QStringLiteral(".1")),
               Qt::CaseInsensitive)
            != 0)
        m_headersLoaded = false;
    m_compressedFile = path;
}

// Replaces the list of the previous call and drops blank lines. Compress and Extract empty the
// list when they end, so it has to be set again for each batch.
void TBmwlCompress::SetFilesToProcess(const QStringList &lines)
{
    m_files.clear();
    for (const QString &line : lines) {
        if (!line.trimmed().isEmpty())
            m_files << line;
    }
}

void TBmwlCompress::clearIndex()
{
    // -1 marks an unused id. Zero would not do, since 0 is the position of the first file.
    m_index.fill(-1);
}

// Ids outside 0 to UniqueIdCount - 1 are left out, so such a file can be found by name only. When
// several headers carry the same id, the one indexed last wins.
void TBmwlCompress::indexHeader(int position)
{
    const qint32 id = m_headers.GetFileHeaders(position).UniqueID();
    if (id >= 0 && id < UniqueIdCount)
        m_index[size_t(id)] = position;
}

// Reads the header list of the archive that starts Offset bytes into the file, then rebuilds the
// id index from it. m_headersLoaded becomes true only at the very end, so after a failed load the
// next Headers() call tries again.
void TBmwlCompress::loadHeaders()
{
    QFile file(NativePath(m_compressedFile));
    if (!FileExists(m_compressedFile) || !file.open(QIODevice::ReadOnly))
        raise(QStringLiteral("Cannot open the compressed file %s"), {m_compressedFile});
    clearIndex();
    m_headersLoaded = false;
    if (Offset < 0 || Offset > file.size())
        raise(QStringLiteral(
            "Could not read the file headers for the compressed file. The Archive file could possible be corrupt"));
    try {
        m_headers.LoadFromStream(file, Offset);
    } catch (const EBmwlCompress &e) {
        // A partly read list is dropped. The failure to read the count keeps its own message; the
        // other header errors are reported under one common text.
        m_headers.Clear();
        if (e.message().startsWith(QStringLiteral("Could not read the file header count")))
            throw;
        raise(QStringLiteral(
            "Could not read the file headers for the compressed file. The Archive file could possible be corrupt"));
    }
    for (int i = 0; i < m_headers.Count(); ++i)
        indexHeader(i);
    m_headersLoaded = true;
}

TFileHeaders &TBmwlCompress::Headers()
{
    // While Compress runs, the list in memory is ahead of the file, and loading would overwrite
    // it. A handler that asks for statistics during packing therefore gets the list being worked
    // on.
    if (!m_headersLoaded && m_mode != Mode::Compressing)
        loadHeaders();
    return m_headers;
}

int TBmwlCompress::FileCount()
{
    return Headers().Count();
}

void TBmwlCompress::GetFileStats(int position, TlzhFileStats &stats)
{
    TFileHeaders &headers = Headers();
    if (position < 0 || position >= headers.Count())
        raise(QStringLiteral("Tried to access the %dth file. This file is not defined"), {QString::number(position)});
    // The archive's totals and the one file's figures go into the same structure, so a caller gets
    // both from one call.
    headers.FillTotals(stats);
    headers.GetFileHeaders(position).FillStats(stats);
}

int TBmwlCompress::IndexOfUniqueId(int uniqueId)
{
    // Called for its side effect: loading the headers also fills m_index, which is read below.
    Headers();
    if (uniqueId < 0 || uniqueId >= UniqueIdCount)
        return -1;
    return m_index[size_t(uniqueId)];
}

// Returns only when an OnFullDisk handler is set and itself returns, after which the caller
// carries on. Without a handler it throws.
void TBmwlCompress::DiskFull()
{
    if (OnFullDisk)
        OnFullDisk(*this);
    else
        throw EbcDiskFull();
}

// Writes everything or throws. If 3000 of 8192 bytes were accepted, the handler is asked once and
// the other 5192 are then written from offset 3000.
void TBmwlCompress::writeAll(QIODevice &device, const char *data, qint64 size)
{
    qint64 done = device.write(data, size);
    if (done == size)
        return;
    // The handler may make room; what still does not fit is a full disk.
    DiskFull();
    // A failed write reports -1, which has to count as nothing written, or the retry would start
    // one byte before the buffer.
    done = std::max<qint64>(done, 0);
    if (device.write(data + done, size - done) != size - done)
        throw EbcDiskFull();
}

void TBmwlCompress::pump()
{
    // Window messages run between blocks, though not more often than every few
    // milliseconds: dispatching after each 4 KB block costs time and buys no
    // responsiveness. Abort is still looked at after every block.
    if (!m_pumpClock.isValid() || m_pumpClock.elapsed() >= PumpInterval) {
        eventloop::processMessages();
        m_pumpClock.start();
    }
}

// Runs the work and sorts its endings. EbcAborted calls OnAborted and gives false. EAbort gives
// false without that event or, with abortOnEAbort, sets Abort and goes on to the caller. Any other
// exception also sets Abort and goes on. m_mode is Idle again in each case, before OnAborted is
// called.
bool TBmwlCompress::runGuarded(const std::function<void()> &work, bool abortOnEAbort)
{
    m_aborted = false;
    try {
        work();
        m_mode = Mode::Idle;
        return true;
    } catch (const EbcAborted &) {
        m_mode = Mode::Idle;
        m_aborted = true;
        if (OnAborted)
            OnAborted(*this);
        return false;
    } catch (const EAbort &) {
        m_mode = Mode::Idle;
        if (abortOnEAbort) {
            Abort = true;
            throw;
        }
        m_aborted = true;
        return false;
    } catch (...) {
        m_mode = Mode::Idle;
        Abort = true;
        throw;
    }
}

// --- volumes -----------------------------------------------------------------

void TBmwlCompress::openVolume(std::unique_ptr<QFile> &stream, int volume, QIODevice::OpenMode mode, QString &name)
{
    auto openAt = [&](const QString &path) {
        stream = std::make_unique<QFile>(NativePath(path));
        if (!stream->open(mode))
            raise(QStringLiteral("Cannot open the compressed file %s"), {path});
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The previous volume is closed before OnNewDisk is called, so that its disk can be taken
        // out.
        stream.reset();
        if (m_headers.Spanned)
            name = ChangeFileExt(name, QStringLiteral(".") + QString::number(volume));
        if (FileExists(name)) {
            openAt(name);
            return;
        }
        if (!OnNewDisk)
            raise(QStringLiteral("Could not open the correct disk file %d"), {QString::number(volume)});
        QString folder = ExtractFileDir(name);
        OnNewDisk(*this, volume, folder);
        // Only the folder is taken from the handler; the file name stays that of the volume
        // wanted.
        name = joinPath(folder, ExtractFileName(name));
        if (FileExists(name)) {
            openAt(name);
            return;
        }
    }
    raise(QStringLiteral("Cannot open the compressed file %s"), {name});
}

// --- compress ------------------------------------------------------------------

void TBmwlCompress::addStatus(qint64 readPosition)
{
    if (Abort)
        throw EbcAborted();
    pump();
    if (!m_destFile)
        raise(QStringLiteral("AddStatus has Nil DestFile"));
    m_stats.TotalDone += readPosition - m_stats.BytesDone;
    m_stats.BytesDone = readPosition;
    m_stats.CompressedSize = m_destFile->size();
    m_stats.Percent = PercentOf(m_stats.BytesDone, m_stats.FileSize);
    m_stats.TotalPercent = PercentOf(m_stats.TotalDone, m_stats.TotalSize);
    if (OnStatus)
        OnStatus(*this, m_stats);
}

// Packs the whole source into one zlib stream. The outer loop feeds input blocks, the inner one
// empties the output buffer.
void TBmwlCompress::deflateFile(QFile &source, QFile &dest)
{
    DeflateStream stream(zlibLevel(CompressionLevel));
    z_stream &zs = stream.zs;
    QByteArray in(DeflateBlock, Qt::Uninitialized);
    QByteArray out(DeflateBlock, Qt::Uninitialized);
    int flush = Z_NO_FLUSH;
    do {
        const qint64 n = source.read(in.data(), in.size());
        if (n < 0)
            raise(QStringLiteral("Cannot open the file %s"), {source.fileName()});
        // The last block is already sent with Z_FINISH. An empty source goes through once with no
        // input and still yields a valid, short stream, so its packed size is not zero.
        flush = source.atEnd() || n == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef *>(in.data());
        zs.avail_in = uInt(n);
        do {
            zs.next_out = reinterpret_cast<Bytef *>(out.data());
            zs.avail_out = uInt(out.size());
            // Only Z_STREAM_ERROR is a failure here. Z_BUF_ERROR merely says that no progress was
            // possible, which happens when the previous round exactly filled the buffer.
            if (deflate(&zs, flush) == Z_STREAM_ERROR)
                throw Exception(QStringLiteral("error"));
            const qint64 have = out.size() - zs.avail_out;
            writeAll(dest, out.constData(), have);
            // A full output buffer means deflate may hold more for the same input, so it is called
            // again before the next read. Status and Abort are handled only at these points; a
            // file that packs into less than one buffer is first reported by Compress.
            if (zs.avail_out == 0)
                addStatus(source.pos());
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    // Counts the input read since the last status call, so the addStatus call in Compress finds a
    // difference of zero and does not count it twice.
    m_stats.TotalDone += source.pos() - m_stats.BytesDone;
    m_stats.BytesDone = source.pos();
}

// Packs the files of m_files one by one, each into a temporary file first and then behind the last
// record of the archive. lzcOnlyAdd keeps an existing archive; otherwise the file is started
// afresh. Every file added in one call gets the same uniqueId, so the index ends up pointing to
// the last of them.
bool TBmwlCompress::Compress(TlzhCommand command, int uniqueId)
{
    Abort = false;
    m_mode = Mode::Compressing;
    QString tempName;
    std::unique_ptr<QFile> archive;
    // Runs on success and failure alike. The header list may name files that were never stored, so
    // it is marked as not loaded and read from disk at the next use. m_destFile pointed to a local
    // file of the work and must not outlive it.
    auto cleanup = [&] {
        m_destFile = nullptr;
        if (!tempName.isEmpty())
            QFile::remove(NativePath(tempName));
        tempName.clear();
        archive.reset();
        m_headersLoaded = false;
        m_files.clear();
    };
    try {
        const bool done = runGuarded(
            [&] {
                m_headers.Spanned = false;
                Offset = 0;
                ForceDirectories(ExtractFileDir(m_compressedFile));
                archive = std::make_unique<QFile>(NativePath(m_compressedFile));
                qint64 appendAt = HeadSize;
                if (command == lzcOnlyAdd && FileExists(m_compressedFile)) {
                    if (!archive->open(QIODevice::ReadWrite))
                        raise(QStringLiteral("Cannot create the file %s"), {m_compressedFile});
                    clearIndex();
                    m_headers.LoadFromStream(*archive, 0);
                    if (m_headers.Spanned)
                        raise(QStringLiteral("Files cannot be added to the spanned archive %s"), {m_compressedFile});
                    for (int i = 0; i < m_headers.Count(); ++i)
                        indexHeader(i);
                    // New records start where the last stored one ends. With no records they start
                    // right behind the head.
                    if (m_headers.Count() > 0)
                        appendAt = m_headers.GetFileHeaders(m_headers.Count() - 1).NextHeader();
                    m_headers.AddFiles(m_files, true);
                } else {
                    if (!archive->open(QIODevice::ReadWrite | QIODevice::Truncate))
                        raise(QStringLiteral("Cannot create the file %s"), {m_compressedFile});
                    clearIndex();
                    m_headers.AddFiles(m_files, false);
                }
                // The head counts only the files that are whole in the archive, so
                // a failed or aborted batch leaves a sound archive of the others.
                int stored = 0;
                for (int i = 0; i < m_headers.Count(); ++i)
                    stored += m_headers.GetFileHeaders(i).InArchive ? 1 : 0;
                m_headers.SaveToStream(*archive, stored);
                // Cuts off whatever lies behind the last counted record, such as the rest of an
                // interrupted batch. The seek is needed because saving the head has moved the
                // position.
                archive->resize(appendAt);
                archive->seek(appendAt);
                m_stats = TlzhFileStats();
                m_headers.FillTotals(m_stats);
                // Built up again file by file, because the packed sizes of the new files are not
                // known yet.
                m_stats.TotalCompressed = 0;

                for (int i = 0; i < m_headers.Count(); ++i) {
                    TFileHeader &header = m_headers.GetFileHeaders(i);
                    // Files that were in the archive before this call keep their records
                    // untouched.
                    if (header.InArchive)
                        continue;
                    // Stored before the file is created, so cleanup can remove it whatever fails
                    // from here on.
                    tempName = TempFileName(true);
                    QFile source(NativePath(header.SourcePath));
                    if (!source.open(QIODevice::ReadOnly))
                        raise(QStringLiteral("Cannot open the file %s"), {header.SourcePath});
                    QFile temp(NativePath(tempName));
                    if (!temp.open(QIODevice::ReadWrite | QIODevice::Truncate))
                        raise(QStringLiteral("Cannot create the file %s"), {tempName});
                    m_destFile = &temp;
                    header.FillStats(m_stats);
                    m_stats.CompressedSize = 0;
                    if (OnBeforeAdding)
                        OnBeforeAdding(*this, m_stats);
                    deflateFile(source, temp);
                    // The packed file whole on disk before its size counts.
                    if (!temp.flush())
                        DiskFull();
                    if (temp.size() > std::numeric_limits<qint32>::max() - archive->pos())
                        raise(QStringLiteral("The file %s is too large for the archive"), {header.FileName()});
                    m_stats.CompressedSize = temp.size();
                    m_stats.Ratio = PercentOf(m_stats.CompressedSize, m_stats.FileSize);
                    m_stats.Finished = true;
                    addStatus(source.pos());
                    m_stats.Finished = false;

                    const qint64 headerPos = archive->pos();
                    // The header is written twice: now, to take up its room in front of the data,
                    // and again once the sizes are known.
                    header.SetDataOffset(qint32(headerPos + HeaderSize));
                    if (!header.WriteToStream(*archive))
                        DiskFull();
                    temp.seek(0);
                    QByteArray chunk(DeflateBlock, Qt::Uninitialized);
                    qint64 copied = 0;
                    for (;;) {
                        const qint64 n = temp.read(chunk.data(), chunk.size());
                        if (n <= 0)
                            break;
                        writeAll(*archive, chunk.constData(), n);
                        copied += n;
                    }
                    if (copied != temp.size())
                        DiskFull();
                    m_stats.TotalCompressed += copied;
                    // EndOffset is the last byte of the data, not the one behind it. With a header
                    // at 1000, data from 1200 and 50 packed bytes, EndOffset is 1249 and
                    // NextHeader 1250.
                    header.SetEndOffset(qint32(archive->pos() - 1));
                    header.SetNextHeader(qint32(archive->pos()));
                    header.SetCompressedSize(qint32(copied));
                    header.SetUniqueID(uniqueId);
                    indexHeader(i);
                    const qint64 end = archive->pos();
                    archive->seek(headerPos);
                    if (!header.WriteToStream(*archive))
                        raise(QStringLiteral("Could not write the file headers for the compressed file"));
                    // The count in the head goes up only after the data and the final header are
                    // written. The seek then returns to the end of the record, where the next file
                    // begins.
                    header.InArchive = true;
                    m_headers.SaveToStream(*archive, ++stored);
                    archive->seek(end);
                    if (OnAfterAdding)
                        OnAfterAdding(*this, m_stats);
                    m_destFile = nullptr;
                    temp.close();
                    QFile::remove(NativePath(tempName));
                    tempName.clear();
                }
                if (!archive->flush())
                    DiskFull();
            },
            false);
        cleanup();
        return done;
    } catch (...) {
        cleanup();
        throw;
    }
}

// --- extract -------------------------------------------------------------------

void TBmwlCompress::inflateInto(const TFileHeader &header, QFile &target)
{
    InflateStream stream;
    z_stream &zs = stream.zs;
    QByteArray in(InflateInput, Qt::Uninitialized);
    QByteArray out(InflateOutput, Qt::Uninitialized);

    std::unique_ptr<QFile> archive;
    // An archive in one piece has 0 as its volume numbers. openVolume is asked for volume 1 then,
    // but m_currentVolume keeps the 0, so that it matches LastVolume below.
    const int firstVolume = header.FirstVolume() == 0 ? 1 : header.FirstVolume();
    openVolume(archive, firstVolume, QIODevice::ReadOnly, m_compressedFile);
    m_currentVolume = header.FirstVolume();
    // Offset counts only in the file that holds the head. Later volumes carry data from their
    // first byte.
    qint64 volumeStart = m_currentVolume <= 1 ? Offset : 0;
    const qint64 dataStart = volumeStart + header.DataOffset();
    if (dataStart > archive->size() || !archive->seek(dataStart))
        raise(QStringLiteral("The compressed data of the file %s is damaged"), {header.FileName()});

    qint64 written = 0;
    bool ended = false;
    for (;;) {
        // Input is refilled only when used up, since one input block can unpack into many output
        // blocks.
        if (zs.avail_in == 0) {
            qint64 limit = InflateInput;
            // In the last volume the data ends at EndOffset inclusive: at position 1200 with
            // EndOffset 1249, 1249 + 1 - 1200 = 50 bytes remain. Earlier volumes are read to the
            // end of the file.
            if (m_currentVolume == header.LastVolume())
                limit = std::clamp<qint64>(volumeStart + header.EndOffset() + 1 - archive->pos(), 0, InflateInput);
            const qint64 n = limit > 0 ? archive->read(in.data(), limit) : 0;
            if (n < 0)
                raise(QStringLiteral("The compressed data of the file %s is damaged"), {header.FileName()});
            // No more data here: go on with the next volume if there is one, otherwise leave the
            // loop and let the checks below decide.
            if (n == 0) {
                if (m_currentVolume < header.LastVolume()) {
                    ++m_currentVolume;
                    openVolume(archive, m_currentVolume, QIODevice::ReadOnly, m_compressedFile);
                    volumeStart = 0;
                    continue;
                }
                break;
            }
            zs.next_in = reinterpret_cast<Bytef *>(in.data());
            zs.avail_in = uInt(n);
        }
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR is left out on purpose of the loop: it only means that inflate needs more
        // input or output room, and the next round provides both.
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
            raise(QStringLiteral("The compressed data of the file %s is damaged"), {header.FileName()});
        const qint64 produced = out.size() - zs.avail_out;
        if (produced > 0) {
            // Never more than the header declares: a lying header or a bomb stops here.
            if (written + produced > header.FileSize())
                raise(QStringLiteral(
                          "The decompressed file's size does not match with the actual size of the file.  The file is %s"),
                    {header.FileName()});
            // Looked at before the block is written. The exception unwinds through
            // extractPosition, whose PendingFile then deletes the partial file.
            if (Abort)
                throw EbcAborted();
            pump();
            writeAll(target, out.constData(), produced);
            written += produced;
            m_stats.BytesDone += produced;
            m_stats.TotalDone += produced;
            m_stats.Percent = PercentOf(m_stats.BytesDone, m_stats.FileSize);
            m_stats.TotalPercent = PercentOf(m_stats.TotalDone, m_stats.TotalSize);
            if (OnStatus)
                OnStatus(*this, m_stats);
        }
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
    }
    if (written != header.FileSize())
        raise(QStringLiteral(
                  "The decompressed file's size does not match with the actual size of the file.  The file is %s"),
            {header.FileName()});
    // The size is right but the stream did not end. zlib reports Z_STREAM_END only after the
    // checksum behind the data has matched, so without it the content is unproven.
    if (!ended)
        raise(QStringLiteral("The compressed data of the file %s is damaged"), {header.FileName()});
}

// Extracts the file at one position of the header list; line serves only for messages. The order
// matters: settle the target, compare versions, unpack into a temporary file, set its date, move
// it into place and write the manifest last.
void TBmwlCompress::extractPosition(int position, const QString &line)
{
    const TFileHeader &header = m_headers.GetFileHeaders(position);
    header.FillStats(m_stats);
    // Without a name chosen beforehand the file keeps the one from its header, without the folder
    // part.
    if (m_targetName.trimmed().isEmpty())
        m_targetName = ExtractFileName(header.FileName());
    if (OnBeforeExtracting)
        OnBeforeExtracting(*this, m_stats);

    // Works out the path from the present values of m_targetName and ExtractDirectory. A stored
    // path with ".." in it raises, even though only the last part of the target name is used, and
    // so does a blank ExtractDirectory.
    auto targetPath = [&] {
        const QString name = ExtractFileName(m_targetName);
        if (climbs(header.FileName()) || !IsPlainFileName(name))
            raise(QStringLiteral("The file <%s> in the archive <%s> has no valid file name"), {line, m_compressedFile});
        if (ExtractDirectory.trimmed().isEmpty())
            raise(QStringLiteral("Cannot create the file %s"), {name});
        return joinPath(ExtractDirectory, name);
    };
    QString target = targetPath();

    // The link test also finds a link whose destination is gone, which an existence test that
    // follows links would miss.
    if (FileExists(target) || QFileInfo(NativePath(target)).isSymLink()) {
        const quint8 decision = TVersionResource::IsNewerThanFile(header.Version(), target, Overwrite, header.FileDate());
        if (decision == 0)
            raise(QStringLiteral("Error comparing file versions in TBmwlCompress"));
        // 1 and 3 keep the existing file, which counts as finished and not as an error. The values
        // other than these and 0 replace it.
        if (decision == 1 || decision == 3) {
            m_stats.Finished = true;
            if (OnStatus)
                OnStatus(*this, m_stats);
            return;
        }
        if (OnReplace)
            OnReplace(*this, m_stats);
        // Worked out again after OnReplace, so that a changed name or folder takes effect and
        // passes the same checks.
        target = targetPath();
    }

    if (!ForceDirectories(ExtractDirectory))
        raise(QStringLiteral("Cannot create the file %s"), {target});
    PendingFile pending(target);
    if (!pending.open())
        raise(QStringLiteral("Cannot create the file %s"), {target});
    inflateInto(header, pending.file());
    m_stats.Finished = true;
    if (OnStatus)
        OnStatus(*this, m_stats);
    // Buffered bytes must reach the file before its date is set, because a later write would move
    // the modification time again.
    if (!pending.file().flush())
        DiskFull();
    if (!pending.file().setFileTime(FileDateToDateTime(header.FileDate()), QFileDevice::FileModificationTime))
        raise(QStringLiteral("Cannot set the date of the file just extracted."));
    if (!pending.commit())
        raise(QStringLiteral("Cannot create the file %s"), {target});
    // Comes after the commit, so an extraction that fails earlier leaves the old file together
    // with its old manifest.
    writeManifest(target, header.Version());
}

// Extracts the files named in m_files in their order. The first name not found raises and ends the
// batch; files extracted before it stay in place.
bool TBmwlCompress::Extract()
{
    Abort = false;
    m_mode = Mode::Extracting;
    // Works on its own copy, so a handler that sets a new file list does not disturb the loop.
    const QStringList lines = m_files;
    auto finish = [this] {
        m_files.clear();
        m_targetName.clear();
    };
    try {
        const bool done = runGuarded(
            [&] {
                Headers();
                m_currentVolume = 0;
                m_stats = TlzhFileStats();
                m_headers.FillTotals(m_stats);
                for (const QString &line : lines) {
                    // The first field of a line, up to a semicolon, is the name looked up in the
                    // archive.
                    const int position = m_headers.IndexOfName(GetField(line, 1, u';'));
                    if (position < 0)
                        raise(QStringLiteral("The file <%s> was not found in the archive <%s>"), {line, m_compressedFile});
                    extractPosition(position, line);
                    // A target name set beforehand applies to the first file only; the following
                    // ones take the names from their headers.
                    m_targetName.clear();
                }
            },
            false);
        finish();
        return done;
    } catch (...) {
        finish();
        throw;
    }
}

// Like Extract for a single file, found through the id index. If several files share the id, the
// last one in the list is extracted.
bool TBmwlCompress::ExtractUniqueId(int uniqueId)
{
    Abort = false;
    m_mode = Mode::Extracting;
    try {
        const bool done = runGuarded(
            [&] {
                Headers();
                m_currentVolume = 0;
                m_stats = TlzhFileStats();
                m_headers.FillTotals(m_stats);
                const int position = IndexOfUniqueId(uniqueId);
                if (position < 0)
                    raise(QStringLiteral("The file with the identifier %d was not found in the archive <%s>"),
                        {QString::number(uniqueId), m_compressedFile});
                extractPosition(position, m_headers.GetFileHeaders(position).FileName());
            },
            false);
        m_targetName.clear();
        m_files.clear();
        return done;
    } catch (...) {
        m_targetName.clear();
        m_files.clear();
        throw;
    }
}

// --- copy ----------------------------------------------------------------------

bool TBmwlCompress::CopyUncompressed(const QString &source, const QString &destination)
{
    Abort = false;
    m_aborted = false;
    Offset = 0;
    ExtractDirectory = ExtractFileDir(destination);
    m_targetName = ExtractFileName(destination);
    QString target = destination;
    if (FileExists(target)) {
        const quint8 decision = TVersionResource::IsFileNewerByName(source, target, Overwrite);
        if (decision == 0)
            raise(QStringLiteral("Error comparing file versions in TBmwlCompress"));
        // Keeping the existing file counts as success, though no status event is sent.
        if (decision == 1 || decision == 3) {
            m_targetName.clear();
            return true;
        }
        if (OnReplace)
            OnReplace(*this, m_stats);
        // m_targetName is read again here, because an OnReplace handler may have had it changed.
        target = joinPath(ExtractDirectory, ExtractFileName(m_targetName));
    }
    m_targetName.clear();
    m_stats = TlzhFileStats();
    m_stats.FileName = source;
    const auto date = FileAge(source);
    QFile in(NativePath(source));
    if (!in.open(QIODevice::ReadOnly))
        raise(QStringLiteral("Cannot open the file %s"), {source});
    m_stats.FileSize = in.size();
    m_stats.TotalSize = in.size();
    ForceDirectories(ExtractFileDir(target));
    PendingFile pending(target);
    if (!pending.open())
        raise(QStringLiteral("Cannot create the file %s"), {target});
    QByteArray chunk(CopyChunk, Qt::Uninitialized);
    for (;;) {
        // Returning destroys pending, which deletes the partial copy; an existing target stays as
        // it was.
        if (Abort) {
            m_aborted = true;
            if (OnAborted)
                OnAborted(*this);
            return false;
        }
        const qint64 n = in.read(chunk.data(), CopyChunk);
        if (n < 0)
            raise(QStringLiteral("Cannot open the file %s"), {source});
        writeAll(pending.file(), chunk.constData(), n);
        m_stats.BytesDone += n;
        m_stats.TotalDone += n;
        m_stats.Percent = PercentOf(m_stats.BytesDone, m_stats.FileSize);
        m_stats.TotalPercent = m_stats.Percent;
        if (OnStatus)
            OnStatus(*this, m_stats);
        pump();
        // A short block is the last one. A file of 16384 bytes takes three reads, 8192, 8192 and
        // 0, and the last one writes nothing.
        if (n < CopyChunk)
            break;
    }
    if (date)
        pending.file().setFileTime(FileDateToDateTime(*date), QFileDevice::FileModificationTime);
    // A copy keeps the mode of the file it copies.
    struct stat sourceStat {};
    // Taken from the open file, so the mode belongs to the file that was read. The mask 07777
    // drops the file type and keeps the permission bits; if the call fails, commit falls back to
    // the usual mode for new files.
    const bool statted = ::fstat(in.handle(), &sourceStat) == 0;
    if (!pending.commit(statted ? std::optional<mode_t>(sourceStat.st_mode & 07777) : std::nullopt))
        raise(QStringLiteral("Cannot create the file %s"), {target});
    // The copy carries its version with it; a version that cannot be written
    // fails the copy, so a later version check never sees an unversioned file.
    if (const auto manifest = shell::VersionManifest::read(NativePath(source))) {
        if (!manifest->write(NativePath(target)))
            raise(QStringLiteral("Cannot create the file %s"), {shell::VersionManifest::manifestPath(target)});
    } else
        shell::VersionManifest::remove(NativePath(target));
    m_stats.Finished = true;
    if (OnStatus)
        OnStatus(*this, m_stats);
    return true;
}

// --- span ----------------------------------------------------------------------

bool TBmwlCompress::SpanArchive(const QString &folder, const QString &volumeFileName)
{
    Abort = false;
    return runGuarded(
        [&] {
            Headers();
            for (int i = 0; i < m_headers.Count(); ++i) {
                const TFileHeader &h = m_headers.GetFileHeaders(i);
                if (h.FirstVolume() != 0 || h.LastVolume() != 0 || m_headers.Spanned)
                    raise(QStringLiteral("The archive %s is already spread over volumes"), {m_compressedFile});
            }
            int volume = 1;
            QFile source(NativePath(m_compressedFile));
            if (!source.open(QIODevice::ReadOnly))
                raise(QStringLiteral("Cannot open the compressed file %s"), {m_compressedFile});
            m_stats = TlzhFileStats();
            m_headers.FillTotals(m_stats);
            m_headers.Spanned = true;
            m_headersLoaded = false; // the list now describes the volume set

            QString currentFolder = folder;
            const QString firstPath = joinPath(currentFolder, ExtractFileName(volumeFileName));
            ForceDirectories(currentFolder);
            auto out = std::make_unique<QFile>(NativePath(firstPath));
            if (!out->open(QIODevice::ReadWrite | QIODevice::Truncate))
                raise(QStringLiteral("Cannot create the file %s"), {firstPath});
            if (VolumeSize > 0 && HeadSize + qint64(HeaderSize) * m_headers.Count() > VolumeSize)
                raise(QStringLiteral("There is too little space on this disk to operate"));
            // Only reserves the room: the offsets and volume numbers are not known yet. The packed
            // data follows from the position this leaves.
            m_headers.SaveToStream(*out);

            auto room = [&]() -> qint64 {
                return VolumeSize > 0 ? VolumeSize - out->pos() : std::numeric_limits<qint64>::max();
            };
            auto nextVolume = [&] {
                if (!out->flush())
                    DiskFull();
                out.reset();
                ++volume;
                // Volume numbers are stored in one byte, so 255 is the highest.
                if (volume > 255)
                    raise(QStringLiteral("There is too little space on this disk to operate"));
                if (!OnNewDisk)
                    raise(QStringLiteral(
                        "There was no event handler for the OnNewDisk event, therefore no new disk could be inserted"));
                // The full volume is closed by now, so its disk can be changed. The handler may
                // alter currentFolder, which then holds for the volumes after it too.
                OnNewDisk(*this, volume, currentFolder);
                const QString path = joinPath(currentFolder,
                    ExtractFileName(ChangeFileExt(volumeFileName, QStringLiteral(".") + QString::number(volume))));
                ForceDirectories(currentFolder);
                out = std::make_unique<QFile>(NativePath(path));
                if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate))
                    raise(QStringLiteral("Cannot create the file %s"), {path});
            };

            QByteArray chunk(CopyChunk, Qt::Uninitialized);
            for (int i = 0; i < m_headers.Count(); ++i) {
                TFileHeader &h = m_headers.GetFileHeaders(i);
                h.FillStats(m_stats);
                // Must come before SetDataOffset below, which replaces the position in the source
                // with the one in the volume.
                if (!source.seek(Offset + h.DataOffset()))
                    raise(QStringLiteral("Cannot open the compressed file %s"), {m_compressedFile});
                qint64 remaining = h.CompressedSize();
                bool started = false;
                while (remaining > 0) {
                    if (Abort)
                        throw EbcAborted();
                    const qint64 n = source.read(chunk.data(), std::min<qint64>(CopyChunk, remaining));
                    if (n <= 0)
                        raise(QStringLiteral(
                            "Could not read the file headers for the compressed file. The Archive file could possible be corrupt"));
                    qint64 at = 0;
                    while (at < n) {
                        // Checked before the start is recorded: if the volume is exactly full, the
                        // file begins in the next one, and its header must say so.
                        if (room() <= 0)
                            nextVolume();
                        if (!started) {
                            h.SetFirstVolume(quint8(volume));
                            h.SetDataOffset(qint32(out->pos()));
                            started = true;
                        }
                        // With 8192 bytes read and 1000 left in the volume, 1000 go here and the
                        // other 7192 into the next one, if it has the room.
                        const qint64 part = std::min(room(), n - at);
                        writeAll(*out, chunk.constData() + at, part);
                        at += part;
                    }
                    remaining -= n;
                    m_stats.BytesDone += n;
                    m_stats.TotalDone += n;
                    m_stats.Percent = PercentOf(m_stats.BytesDone, m_stats.CompressedSize);
                    m_stats.TotalPercent = PercentOf(m_stats.TotalDone, m_stats.TotalCompressed);
                    if (OnStatus)
                        OnStatus(*this, m_stats);
                    pump();
                }
                // Counted from the start of the last volume used, which is how inflateInto reads
                // it for the volumes after the first.
                h.SetEndOffset(qint32(out->pos() - 1));
                h.SetLastVolume(quint8(volume));
            }
            if (!out->flush())
                DiskFull();
            out.reset();
            QString first = firstPath;
            // Volume 1 may be on a disk that was taken out, so openVolume asks for it again if
            // need be. ReadWrite without Truncate keeps the data while the final headers replace
            // the provisional ones.
            openVolume(out, 1, QIODevice::ReadWrite, first);
            m_headers.SaveToStream(*out);
            if (!out->flush())
                DiskFull();
        },
        true);
}

} // namespace kwa::installer
