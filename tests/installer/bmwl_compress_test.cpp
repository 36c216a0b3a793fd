/*
 * Tests the archive compressor end to end: archives are built from files under the temporary root,
 * read back through their headers, split into volumes and extracted. Archive supplies build() and
 * extract(), each with a compressor of its own, so nothing loaded while writing is reused while
 * reading. DamagedArchive adds hand-made archives, put together from head(), headerBytes() and
 * zlibOf(), and checks that extracting them raises EBmwlCompress and leaves the files under the
 * root as they were. Later steps in a test often rely on files or compressor state left by earlier
 * ones, so their order matters.
 */
#include "installer/bmwl_compress.h"

#include "installer/engine_routines.h"
#include "platform/shell/version_manifest.h"
#include "tests/installer/archive_fixture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raised_message.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <zlib.h>

#include <sys/stat.h>

using namespace kwa::installer;

namespace {

// Every file below a native folder, relative, sorted.
QStringList filesBelow(const QString &folder)
{
    // Directory iteration has no fixed order, so the list is sorted to compare equal with a
    // literal or an earlier listing. Folders are left out: an empty folder that stays behind goes
    // unnoticed.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QByteArray zlibOf(const QByteArray &bytes)
{
    // compressBound gives the worst-case size for the buffer; compress2 then overwrites size with
    // the length really used, and the buffer is cut to that.
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(bytes.constData()),
        uLong(bytes.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

// One header of a hand-made, built-directly archive.
QByteArray headerBytes(const QString &name, qint32 fileSize, qint32 dataOffset, qint32 compressedSize, qint32 id)
{
    // The end offset is inclusive and the next header follows directly: data at 177 with 100 bytes
    // gives end 276 and next header 277. Both are derived from the arguments, so a false offset or
    // size passed by a test spreads to these fields too.
    TFileHeader h;
    h.SetFileNumber(1);
    h.SetFileName(name);
    h.SetFileSize(fileSize);
    h.SetDataOffset(dataOffset);
    h.SetCompressedSize(compressedSize);
    h.SetEndOffset(dataOffset + compressedSize - 1);
    h.SetNextHeader(dataOffset + compressedSize);
    h.SetUniqueID(id);
    return h.Record();
}

// The five bytes before the first header: the file count as a little-endian 32-bit number, then
// the layout byte, which is 0 for an archive built directly and 1 for one split into volumes.
QByteArray head(qint32 count, quint8 layout = 0)
{
    QByteArray bytes(5, '\0');
    qToLittleEndian<qint32>(count, bytes.data());
    bytes[4] = char(layout);
    return bytes;
}

} // namespace

// Fixture for whole archives. Its helpers take the full Windows paths of the sources, because
// those paths are also the names stored in the archive and looked up when extracting.
class Archive : public InstallerTest
{
protected:
    // Builds an archive of the files, one Compress call each (the first
    // replacing, the others adding), with ids 10, 11, ...
    void build(const QString &archive, const QStringList &files)
    {
        TBmwlCompress c;
        c.SetCompressedFile(archive);
        for (int i = 0; i < files.size(); ++i) {
            c.SetFilesToProcess({files[i]});
            // A failed ASSERT leaves only this helper, not the test that called it, so the test
            // goes on with an incomplete archive and may report further failures.
            ASSERT_TRUE(c.Compress(i == 0 ? lzcOverwrite : lzcOnlyAdd, 10 + i));
        }
    }

    // Extracts every named file into the folder; true when all came out.
    bool extract(const QString &archive, const QStringList &names, const QString &folder,
        TBmwlCompress::NewDiskEvent newDisk = {})
    {
        TBmwlCompress c;
        c.SetCompressedFile(archive);
        c.ExtractDirectory = folder;
        // With the default empty handler, a volume that is not found raises an error instead of
        // asking for another folder.
        c.OnNewDisk = std::move(newDisk);
        c.SetFilesToProcess(names);
        return c.Extract();
    }
};

TEST_F(Archive, RoundTripKeepsBytesDatesAndVersions)
{
    const QDateTime stamp(QDate(2019, 7, 14), QTime(9, 30, 12));
    const QString text = writeFile("src/readme.txt", QByteArray("Kwa text line\r\n").repeated(5000));
    const QString empty = writeFile("src/empty.dat", QByteArray());
    // The odd 17 bytes keep the size from being a multiple of a power-of-two block, so the last
    // read is a short one.
    const QString large = writeFile("src/large.bin", noise(3 * 1024 * 1024 + 17));
    const QString lib = writeFile("src/kwa.dll", noise(70000, 7));
    setVersion(lib, "4.0.1.2");
    for (const QString &f : {text, empty, large, lib})
        setDate(f, stamp);

    const QString archive = "C:\\out\\files.1";
    build(archive, {text, empty, large, lib});

    TBmwlCompress reader;
    reader.SetCompressedFile(archive);
    ASSERT_EQ(reader.FileCount(), 4);
    // build() numbered the files 10 to 13, so id 12 belongs to the third file, index 2. The id 5
    // was not given out and yields -1.
    EXPECT_EQ(reader.IndexOfUniqueId(12), 2);
    EXPECT_EQ(reader.IndexOfUniqueId(5), -1);
    TlzhFileStats stats;
    reader.GetFileStats(3, stats);
    EXPECT_EQ(stats.FileName, lib);
    EXPECT_EQ(stats.FileSize, 70000);
    // The offsets in the tests below use 172 as a literal, so a change in the record size should
    // be noticed here first.
    EXPECT_EQ(TFileHeader().Record().size(), 172);
    const TFileHeader h(stats.Header);
    EXPECT_EQ(h.Version(), "4.0.1.2");
    EXPECT_EQ(h.FileNumber(), 1);
    reader.GetFileStats(1, stats);
    EXPECT_EQ(stats.FileSize, 0);
    EXPECT_EQ(stats.Ratio, 0);

    ASSERT_TRUE(extract(archive, {text, empty, large, lib}, "C:\\dest"));
    for (const QString &f : {text, empty, large, lib}) {
        // The stored name is the full source path, but only its last part is used below the target
        // folder: C:\src\kwa.dll comes out as C:\dest\kwa.dll.
        const QString out = "C:\\dest\\" + ExtractFileName(f);
        EXPECT_EQ(read(out), read(f)) << f.toStdString();
        EXPECT_EQ(QFileInfo(NativePath(out)).lastModified(), QFileInfo(NativePath(f)).lastModified());
    }
    // The version lives in a manifest beside the file, kwa.dll.version, which is why the listing
    // below shows five names for four archived files.
    EXPECT_EQ(TVersionResource::FileVersionOf("C:\\dest\\kwa.dll"), "4.0.1.2");
    EXPECT_EQ(TVersionResource::FileVersionOf("C:\\dest\\large.bin"), "");
    // Nothing else was left in the folder.
    EXPECT_EQ(filesBelow(root.file("dest")),
        QStringList({"empty.dat", "kwa.dll", "kwa.dll.version", "large.bin", "readme.txt"}));
}

// Installed by root, help files and readmes are read by every user: an
// extracted file gets the mode of any new file (0644 under the umask 022),
// not the 0600 of the temporary file it is written through.
TEST_F(Archive, ExtractedFilesHaveTheModeOfANewFile)
{
    const QString text = writeFile("src/help.txt", QByteArray("help"));
    build("C:\\out\\help.1", {text});
    // The umask belongs to the whole process. It is put back before the first assertion, because a
    // failed ASSERT returns at once and would leave 022 set for later tests. The expected mode is
    // 0666 without the bits of 022, which is 0644.
    const mode_t before = ::umask(022);
    const bool extracted = extract("C:\\out\\help.1", {text}, "C:\\dest");
    ::umask(before);
    ASSERT_TRUE(extracted);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(NativePath("C:\\dest\\help.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0644));
}

TEST_F(Archive, HeadersChainAndOffsetsOfADirectBuild)
{
    const QString a = writeFile("src/a", noise(1000, 1));
    const QString b = writeFile("src/b", noise(2000, 2));
    const QString c = writeFile("src/c", noise(10, 3));
    const QString archive = "C:\\out\\files.1";
    build(archive, {a, b, c});

    const QByteArray bytes = read(archive);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData()), 3);
    EXPECT_EQ(bytes.at(4), 0);
    TBmwlCompress reader;
    reader.SetCompressedFile(archive);
    TFileHeaders &headers = reader.Headers();
    // Walks the chain by position: the first header starts after the 5-byte head, its data 172
    // bytes later at 177, and the next header right behind that data. After the last file the
    // position must equal the archive's size, so there are no gaps and nothing trails.
    qint64 expected = 5;
    for (int i = 0; i < 3; ++i) {
        const TFileHeader &h = headers.GetFileHeaders(i);
        EXPECT_EQ(h.DataOffset(), expected + 172);
        EXPECT_EQ(h.FileNumber(), 1);
        EXPECT_EQ(h.FirstVolume(), 0);
        EXPECT_EQ(h.NextHeader(), h.EndOffset() + 1);
        expected = h.NextHeader();
    }
    EXPECT_EQ(expected, bytes.size());

    // The same archive behind a 1000-byte prefix reads the same at Offset 1000.
    const QString behind = writeFile("out/setup.exe", QByteArray(1000, 'P') + bytes);
    TBmwlCompress prefixed;
    prefixed.SetCompressedFile(behind);
    // The header records are compared byte for byte with those of the bare archive, so the offsets
    // stored in them count from the start of the archive and not from the start of the file around
    // it.
    prefixed.Offset = 1000;
    ASSERT_EQ(prefixed.FileCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(prefixed.Headers().GetFileHeaders(i).Record(), headers.GetFileHeaders(i).Record());
    prefixed.ExtractDirectory = "C:\\dest2";
    prefixed.SetFilesToProcess({b});
    ASSERT_TRUE(prefixed.Extract());
    EXPECT_EQ(read("C:\\dest2\\b"), read(b));
}

TEST_F(Archive, EmptyArchiveAndMissingNames)
{
    const QString archive = "C:\\out\\none.1";
    TBmwlCompress c;
    c.SetCompressedFile(archive);
    // No files were set, so this writes just the five-byte head with a count of 0. That is a valid
    // archive, and looking up a name or id in it fails with "not found" rather than with a format
    // error.
    ASSERT_TRUE(c.Compress(lzcOverwrite, 1));
    EXPECT_EQ(read(archive), head(0));
    EXPECT_EQ(c.FileCount(), 0);
    c.ExtractDirectory = "C:\\dest";
    c.SetFilesToProcess({"C:\\src\\x.txt"});
    EXPECT_EQ(messageOf<EBmwlCompress>([&] { c.Extract(); }),
        "The file <C:\\src\\x.txt> was not found in the archive <C:\\out\\none.1>");
    EXPECT_EQ(messageOf<EBmwlCompress>([&] { c.ExtractUniqueId(0); }),
        "The file with the identifier 0 was not found in the archive <C:\\out\\none.1>");
}

TEST_F(Archive, UniqueIdsOutsideTheIndexAndLongNames)
{
    // The full path has 7 + 120 + 4 = 131 characters, more than the 100 a header keeps.
    const QString longName = writeFile("src/" + QString(120, u'n') + ".txt", "long");
    const QString other = writeFile("src/o.txt", "other");
    const QString archive = "C:\\out\\ids.1";
    TBmwlCompress c;
    c.SetCompressedFile(archive);
    c.SetFilesToProcess({longName});
    ASSERT_TRUE(c.Compress(lzcOverwrite, 2000));
    c.SetFilesToProcess({other});
    ASSERT_TRUE(c.Compress(lzcOnlyAdd, -1));
    // Files can be stored with ids such as 2000 or -1, but the lookup by id does not find them.
    // For -1 the result could not be told from "not found" anyway.
    EXPECT_EQ(c.IndexOfUniqueId(2000), -1);
    EXPECT_EQ(c.IndexOfUniqueId(-1), -1);
    EXPECT_EQ(c.IndexOfUniqueId(0), -1);

    const QString cut = longName.left(100);
    EXPECT_EQ(c.Headers().GetFileHeaders(0).FileName(), cut);
    c.ExtractDirectory = "C:\\dest";
    c.SetFilesToProcess({longName});
    // The name is compared in full with the stored one, so the uncut path matches nothing. The
    // file can be reached only by its first 100 characters, and as those have lost the ".txt", a
    // target name is set for the output.
    EXPECT_THROW(c.Extract(), EBmwlCompress);
    c.SetFilesToProcess({cut});
    c.SetTargetName("long.txt");
    ASSERT_TRUE(c.Extract());
    EXPECT_EQ(read("C:\\dest\\long.txt"), "long");
}

TEST_F(Archive, SpannedVolumesExtractWholeAlsoFromAnotherFolder)
{
    const QString a = writeFile("src/a.bin", noise(50000, 1));
    const QString b = writeFile("src/b.bin", noise(120000, 2));
    const QString c = writeFile("src/c.txt", "small");
    const QString archive = "C:\\build\\all.1";
    build(archive, {a, b, c});

    TBmwlCompress spanner;
    spanner.SetCompressedFile(archive);
    spanner.VolumeSize = 40000;
    QList<int> asked;
    // The handler leaves the path alone, so all volumes go to the same folder. About 170000 bytes
    // that hardly compress need five volumes of 40000; the first is opened without asking, hence
    // the calls for 2 to 5.
    spanner.OnNewDisk = [&](TBmwlCompress &, int disk, QString &) { asked << disk; };
    ASSERT_TRUE(spanner.SpanArchive("C:\\disks", "files.1"));
    EXPECT_EQ(asked, QList<int>({2, 3, 4, 5}));
    for (int v = 1; v <= 5; ++v)
        EXPECT_LE(FileSize("C:\\disks\\files." + QString::number(v)), 40000) << v;

    TBmwlCompress reader;
    reader.SetCompressedFile("C:\\disks\\files.1");
    ASSERT_EQ(reader.FileCount(), 3);
    const TFileHeader &hb = reader.Headers().GetFileHeaders(1);
    // With 50000 bytes before it and 120000 of its own, b.bin cannot fit in one volume, so its
    // extraction has to cross from one volume to the next.
    EXPECT_LT(hb.FirstVolume(), hb.LastVolume());
    EXPECT_EQ(read("C:\\disks\\files.1").at(4), 1);
    // In a split archive the headers stand together at the front: the second one follows the first
    // at 5 + 172 = 177, where a direct build would have the first file's data.
    EXPECT_EQ(reader.Headers().GetFileHeaders(0).NextHeader(), 5 + 172);

    // Volume 2 of the same set keeps the loaded headers.
    reader.SetCompressedFile("C:\\disks\\files.2");
    EXPECT_EQ(reader.FileCount(), 3);

    // The later volumes lie in another folder: found through OnNewDisk.
    root.makeDir("floppy");
    for (int v = 3; v <= 5; ++v) {
        const QString name = "files." + QString::number(v);
        ASSERT_TRUE(QFile::rename(root.file("disks/" + name), root.file("floppy/" + name)));
    }
    // Volumes 1 and 2 stay where they were, so the handler is first needed for volume 3. The
    // folder it writes into path is where the reader goes on looking.
    QList<int> prompted;
    ASSERT_TRUE(extract("C:\\disks\\files.1", {a, b, c}, "C:\\dest", [&](TBmwlCompress &, int disk, QString &path) {
        prompted << disk;
        path = "C:\\floppy";
    }));
    EXPECT_FALSE(prompted.isEmpty());
    for (const QString &f : {a, b, c})
        EXPECT_EQ(read("C:\\dest\\" + ExtractFileName(f)), read(f)) << f.toStdString();

    // Without a handler a missing volume is a clear error.
    EXPECT_EQ(messageOf<EBmwlCompress>([&] { extract("C:\\disks\\files.1", {b}, "C:\\dest3"); }),
        "Could not open the correct disk file 3");
    // The data of b.bin begins in volume 2, so the extraction fails in the middle of the file, and
    // even then no partial output may remain.
    EXPECT_FALSE(QFileInfo::exists(root.file("dest3/b.bin")));
}

TEST_F(Archive, OverwriteNeverKeepsTheFileWithOneFinishedStatus)
{
    const QString a = writeFile("src/a.txt", "new");
    build("C:\\out\\f.1", {a});
    writeFile("dest/a.txt", "old");
    TBmwlCompress c;
    c.SetCompressedFile("C:\\out\\f.1");
    c.ExtractDirectory = "C:\\dest";
    // A file skipped because the target exists counts as done: Extract returns true, and the
    // single status report has Finished set, so a progress display still reaches its end.
    c.Overwrite = owNever;
    int statuses = 0;
    bool finished = false;
    c.OnStatus = [&](TBmwlCompress &, TlzhFileStats &s) {
        ++statuses;
        finished = s.Finished;
    };
    c.SetFilesToProcess({a});
    ASSERT_TRUE(c.Extract());
    EXPECT_EQ(read("C:\\dest\\a.txt"), "old");
    EXPECT_EQ(statuses, 1);
    EXPECT_TRUE(finished);
}

TEST_F(Archive, AbortFromStatusIsReportedAndLeavesNoPartialFile)
{
    const QString big = writeFile("src/big.bin", noise(400000));
    build("C:\\out\\f.1", {big});
    writeFile("dest/keep.txt", "k");
    TBmwlCompress c;
    c.SetCompressedFile("C:\\out\\f.1");
    c.ExtractDirectory = "C:\\dest";
    int aborted = 0;
    // The stop is asked for only after 100000 of the 400000 bytes, when output has already been
    // written. The partial file must then be removed, while keep.txt, which was in the folder
    // before, must stay.
    c.OnStatus = [](TBmwlCompress &self, TlzhFileStats &s) {
        if (s.BytesDone > 100000)
            self.Abort = true;
    };
    c.OnAborted = [&](TBmwlCompress &) { ++aborted; };
    c.SetFilesToProcess({big});
    EXPECT_FALSE(c.Extract());
    EXPECT_TRUE(c.Aborted());
    EXPECT_EQ(aborted, 1);
    EXPECT_EQ(filesBelow(root.file("dest")), QStringList({"keep.txt"}));

    // An aborted compression keeps the files added before it whole.
    const QString second = writeFile("src/second.bin", noise(400000, 9));
    TBmwlCompress add;
    add.SetCompressedFile("C:\\out\\f.1");
    // Stops at the first status report, while the new file is being added to an existing archive.
    // The count must still be 1 afterwards and big.bin must extract unchanged, so an interrupted
    // add may not damage what the archive already held.
    add.OnStatus = [](TBmwlCompress &self, TlzhFileStats &) { self.Abort = true; };
    add.SetFilesToProcess({second});
    EXPECT_FALSE(add.Compress(lzcOnlyAdd, 2));
    TBmwlCompress reader;
    reader.SetCompressedFile("C:\\out\\f.1");
    EXPECT_EQ(reader.FileCount(), 1);
    reader.ExtractDirectory = "C:\\again";
    reader.SetFilesToProcess({big});
    ASSERT_TRUE(reader.Extract());
    EXPECT_EQ(read("C:\\again\\big.bin"), read(big));
}

// --- damaged archives ------------------------------------------------------------

class DamagedArchive : public Archive
{
protected:
    // Extracting from the archive fails with a clear archive error, and nothing
    // appears anywhere but what was there before.
    void expectCleanFailure(const QByteArray &archiveBytes, const QString &name, const char *why)
    {
        SCOPED_TRACE(why);
        writeFile("bad/files.1", archiveBytes);
        // Taken after the bad archive is written, so that file is in both lists. The listing
        // covers the whole root and not just C:\dest, which also catches files written outside the
        // target folder and temporary files left behind.
        const QStringList before = filesBelow(root.path());
        TBmwlCompress c;
        c.SetCompressedFile("C:\\bad\\files.1");
        c.ExtractDirectory = "C:\\dest";
        c.SetFilesToProcess({name});
        EXPECT_THROW(c.Extract(), EBmwlCompress);
        QStringList after = filesBelow(root.path());
        EXPECT_EQ(after, before);
    }
};

TEST_F(DamagedArchive, TruncatedAtEveryPart)
{
    const QString a = writeFile("src/a.bin", noise(30000));
    build("C:\\out\\good.1", {a});
    const QByteArray good = read("C:\\out\\good.1");
    // The cuts move through the layout: 3 bytes end inside the 5-byte head, and 100 bytes inside
    // the first header, which runs to 177. The last cut takes one byte of the check value that
    // closes the zlib stream, so the content itself is complete and only the check can show the
    // loss.
    expectCleanFailure(good.left(3), a, "head cut");
    expectCleanFailure(good.left(100), a, "header cut");
    expectCleanFailure(good.left(good.size() - 1000), a, "data cut");
    expectCleanFailure(good.left(good.size() - 1), a, "check value cut");
}

TEST_F(DamagedArchive, LyingHeaders)
{
    const QByteArray data = zlibOf(noise(5000));
    const qint32 size = qint32(data.size());
    const QString name = "C:\\src\\x.bin";
    // One header at 5 and its data at 177. The cases below change one part at a time; good.mid(5)
    // drops the sound head so that another can be put in front.
    const QByteArray good = head(1) + headerBytes(name, 5000, 5 + 172, size, 1) + data;
    {
        // The sound archive extracts, so each lie below is what fails.
        writeFile("ok/files.1", good);
        EXPECT_TRUE(extract("C:\\ok\\files.1", {name}, "C:\\okdest"));
    }
    expectCleanFailure(head(1000) + good.mid(5), name, "count beyond the file");
    expectCleanFailure(head(-1) + good.mid(5), name, "negative count");
    expectCleanFailure(head(1, 7) + good.mid(5), name, "unknown layout");
    // The stream really yields 5000 bytes. A declared size of 4000 is passed while decoding and
    // 6000 is not reached, and both must be refused although the stream itself is sound.
    expectCleanFailure(head(1) + headerBytes(name, 4000, 5 + 172, size, 1) + data, name, "size too small");
    expectCleanFailure(head(1) + headerBytes(name, 6000, 5 + 172, size, 1) + data, name, "size too large");
    expectCleanFailure(head(1) + headerBytes(name, 5000, 5 + 172, size + 5000, 1) + data, name, "data beyond the file");
    expectCleanFailure(head(1) + headerBytes(name, 5000, -400, size, 1) + data, name, "negative data offset");
    QByteArray loop = headerBytes(name, 5000, 5 + 172, size, 1);
    // Writes 5, the position of this very header, as the place of the next one. With a count of 2
    // the reader comes back to where it started instead of reaching a second file.
    qToLittleEndian<qint32>(5, loop.data() + 124);
    expectCleanFailure(head(2) + loop + data, name, "header chain loops");
    QByteArray spanned = headerBytes(name, 5000, 5 + 172, size, 1);
    spanned[140] = char(1);
    spanned[12] = char(200);
    qToLittleEndian<qint32>(5 + 172, spanned.data() + 124);
    // The layout byte is 1 and only half of the data is present, so the rest would have to come
    // from a following volume. There is none, and no handler is set to ask for it.
    expectCleanFailure(head(1, 1) + spanned + data.left(data.size() / 2), name, "volume that is not there");
    QByteArray garbage = data;
    // XOR with a value other than zero is sure to change the byte, whatever the compressed data
    // holds there.
    garbage[garbage.size() / 2] = char(garbage.at(garbage.size() / 2) ^ 0x55);
    expectCleanFailure(head(1) + headerBytes(name, 5000, 5 + 172, size, 1) + garbage, name, "damaged stream");
}

TEST_F(DamagedArchive, NamesThatArePathsWriteNothingOutside)
{
    const QByteArray data = zlibOf("payload");
    const qint32 size = qint32(data.size());
    // The size 7 is the length of "payload" and the other fields are sound, so the name alone
    // causes the failure. Such names are refused outright, not shortened to evil.txt, although a
    // full path like C:\src\x.bin extracts under its last part. "C:\.." and "dir\.." have ".."
    // itself as the last part.
    for (const char *name : {"..\\..\\evil.txt", "../evil.txt", "C:\\..", "dir\\..", "a/../../evil.txt"}) {
        const QString n = QString::fromLatin1(name);
        expectCleanFailure(head(1) + headerBytes(n, 7, 5 + 172, size, 1) + data, n, name);
    }
    EXPECT_FALSE(QFileInfo::exists(root.file("evil.txt")));
    EXPECT_FALSE(QFileInfo::exists(root.file("bad/evil.txt")));
}

TEST_F(DamagedArchive, InflateBombStopsAtTheDeclaredSize)
{
    // Twenty megabytes of zeros shrink to some 20 KB, while the header declares 4096 bytes.
    // Decoding far more than declared has to end in an archive error with no file left behind.
    const QByteArray data = zlibOf(QByteArray(20 * 1024 * 1024, '\0'));
    const QString name = "C:\\src\\bomb.bin";
    expectCleanFailure(head(1) + headerBytes(name, 4096, 5 + 172, qint32(data.size()), 1) + data, name, "bomb");
}

TEST_F(Archive, SpanningNeedsAHandlerForEachNewVolume)
{
    const QString a = writeFile("src/a.bin", noise(30000, 4));
    build("C:\\build\\one.1", {a});
    TBmwlCompress spanner;
    spanner.SetCompressedFile("C:\\build\\one.1");
    spanner.VolumeSize = 10000;
    // 30000 bytes that hardly compress do not fit in 10000, so a second volume is needed and there
    // is no handler to ask for it. The failure also leaves Abort set on the object.
    EXPECT_EQ(messageOf<EBmwlCompress>([&] { spanner.SpanArchive("C:\\disks", "files.1"); }),
        "There was no event handler for the OnNewDisk event, therefore no new disk could be inserted");
    EXPECT_TRUE(spanner.Abort);

    // A volume too small for the headers.
    spanner.VolumeSize = 100;
    // A handler is present now, so the error can only come from the size: 100 bytes do not hold
    // even one 172-byte header.
    spanner.OnNewDisk = [](TBmwlCompress &, int, QString &) {};
    EXPECT_EQ(messageOf<EBmwlCompress>([&] { spanner.SpanArchive("C:\\disks", "files.1"); }),
        "There is too little space on this disk to operate");

    // Aborting from a status report ends the spanning as aborted.
    spanner.VolumeSize = 0;
    spanner.OnStatus = [](TBmwlCompress &self, TlzhFileStats &) { self.Abort = true; };
    int aborted = 0;
    spanner.OnAborted = [&](TBmwlCompress &) { ++aborted; };
    // A stop asked for by the user is not an error: the call returns false and OnAborted runs
    // once, where the two cases above raise an exception.
    EXPECT_FALSE(spanner.SpanArchive("C:\\disks", "files.1"));
    EXPECT_EQ(aborted, 1);
}
