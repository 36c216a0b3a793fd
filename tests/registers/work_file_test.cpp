/*
 * Checks TWorkFile against real files in a temporary folder: a 4-byte little-endian count, then
 * blocks that carry a 4-byte length before their bytes. The tests put bytes on disk, drive the
 * object through open, read, write and close, and compare the result byte for byte. Later ones
 * change the file behind an open reader, or wrap writes in stages that reach the real file when
 * the outermost stage commits.
 */
#include "registers/work_file.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class WorkFileTest : public ::testing::Test
{
protected:
    // Reads through a handle of its own, so it shows what has reached the disk. A file that can't
    // be opened gives the same empty array as an empty file.
    QByteArray Bytes() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces the content through a second handle, so an open TWorkFile meets the new bytes at
    // its old position. A failed ASSERT leaves this helper but not the calling test.
    void Write(const QByteArray &bytes) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QStringList Leftovers() const
    {
        return QDir(root.path()).entryList({QStringLiteral("*.part")}, QDir::Files);
    }

    TempRoot root;
    // Must stay declared after root, which it is built from.
    QString path = root.file(QStringLiteral("PollerWORKFILE3.ECR"));
};

TEST_F(WorkFileTest, ReceivedBlocksAreCountedWhenTheCountIsWritten)
{
    TWorkFile file(path);
    file.Create();
    file.WriteCount(0);
    // Each block is filled with its own length, which the read loop relies on. On disk this makes
    // 4 + (4 + 20) + (4 + 30) + (4 + 8) = 74 bytes.
    for (int length : {20, 30, 8})
        file.WriteBlock(QByteArray(length, char(length)));
    file.Close();
    QByteArray bytes = Bytes();
    ASSERT_EQ(bytes.size(), 74);
    EXPECT_EQ(bytes.left(4), QByteArray(4, '\0'));

    file.OpenReadWrite();
    file.WriteCount(3);
    file.Close();
    bytes = Bytes();
    EXPECT_EQ(bytes.size(), 74);
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("0300000014000000"));

    file.OpenRead();
    EXPECT_EQ(file.ReadCount(), 3);
    QList<int> lengths;
    QByteArray block;
    while (!file.AtEnd()) {
        lengths.append(file.ReadBlock(block));
        EXPECT_EQ(block, QByteArray(lengths.last(), char(lengths.last())));
    }
    EXPECT_EQ(lengths, (QList<int> {20, 30, 8}));
}

TEST_F(WorkFileTest, DamagedFilesRaiseInOutErrors)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // fromHex skips the spaces. The last case stores 0x1772 = 6002 and has that many bytes after
    // it, so the error must come from a limit on the length and not from missing data.
    const QList<Case> cases = {
        {"count cut short", QByteArray::fromHex("0100")},
        {"length cut short", QByteArray::fromHex("01000000 0500")},
        {"block cut short", QByteArray::fromHex("01000000 05000000 010203")},
        {"negative length", QByteArray::fromHex("01000000 ffffffff 01")},
        {"length above a block", QByteArray::fromHex("01000000 72170000") + QByteArray(6002, 'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.bytes);
        TWorkFile file(path);
        file.OpenRead();
        QByteArray block;
        EXPECT_THROW(
            {
                file.ReadCount();
                file.ReadBlock(block);
            },
            EInOutError);
    }
    TWorkFile missing(root.file(QStringLiteral("none.ECR")));
    EXPECT_THROW(missing.OpenRead(), EInOutError);
    EXPECT_THROW(missing.OpenReadWrite(), EInOutError);
    EXPECT_FALSE(QFile::exists(missing.FileName()));
    // A folder where the file should be is no work file, however opened.
    TWorkFile folder(root.makeDir(QStringLiteral("folder.ECR")));
    // Each failed open must leave the object closed, as the next turn uses the same one.
    for (void (TWorkFile::*open)() : {&TWorkFile::OpenRead, &TWorkFile::OpenReadWrite, &TWorkFile::Create}) {
        try {
            (folder.*open)();
            ADD_FAILURE() << "a folder opened as a work file";
        } catch (const EInOutError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("cannot open"))) << e.message().toStdString();
        }
        EXPECT_FALSE(folder.IsOpen());
    }
}

TEST_F(WorkFileTest, TheReaderMeetsTheFileAsItIsAtEachStep)
{
    const QByteArray one = QByteArray::fromHex("01000000 aa");
    const QByteArray two = QByteArray::fromHex("02000000 bbbb");
    // The count takes 4 bytes, the blocks 5 and 6: they start at offsets 4 and 9, and the file
    // ends at 15.
    Write(QByteArray::fromHex("02000000") + one + two);
    TWorkFile file(path);
    file.OpenRead();
    ASSERT_EQ(file.ReadCount(), 2);
    QByteArray block;

    // Cut off after a look for the end found the next block: the next look
    // finds the end.
    ASSERT_FALSE(file.AtEnd());
    ASSERT_EQ(file.ReadBlock(block), 1);
    EXPECT_EQ(block, QByteArray::fromHex("aa"));
    ASSERT_FALSE(file.AtEnd());
    Write(QByteArray::fromHex("02000000") + one);
    EXPECT_TRUE(file.AtEnd());

    // Grown again: the block written is read.
    Write(QByteArray::fromHex("02000000") + one + two);
    ASSERT_FALSE(file.AtEnd());
    ASSERT_EQ(file.ReadBlock(block), 2);
    EXPECT_EQ(block, QByteArray::fromHex("bbbb"));

    // Cut inside a block under the reader: the block read raises.
    file.Seek(9);
    ASSERT_FALSE(file.AtEnd());
    // Keeps the length 2 but one of the two data bytes. Something is left at offset 9, so AtEnd is
    // false and the shortage shows in ReadBlock.
    Write(QByteArray::fromHex("02000000") + one + two.left(5));
    EXPECT_FALSE(file.AtEnd());
    EXPECT_THROW(file.ReadBlock(block), EInOutError);

    // Rewritten in place: the block read is the new one.
    Write(QByteArray::fromHex("02000000") + one + two);
    file.Seek(9);
    ASSERT_FALSE(file.AtEnd());
    Write(QByteArray::fromHex("02000000") + one + QByteArray::fromHex("02000000 cccc"));
    ASSERT_FALSE(file.AtEnd());
    ASSERT_EQ(file.ReadBlock(block), 2);
    EXPECT_EQ(block, QByteArray::fromHex("cccc"));
    file.Close();

    // The object's own write over the block after a look for the end is
    // what the next read finds.
    file.OpenReadWrite();
    file.ReadCount();
    ASSERT_FALSE(file.AtEnd());
    // Covers the first block exactly, 4 + 1 bytes, so the second block at offset 9 stays until
    // Truncate cuts the file there.
    file.WriteBlock(QByteArray::fromHex("dd"));
    file.Seek(4);
    ASSERT_EQ(file.ReadBlock(block), 1);
    EXPECT_EQ(block, QByteArray::fromHex("dd"));
    EXPECT_EQ(file.Position(), 9);
    file.Truncate();
    EXPECT_TRUE(file.AtEnd());
    EXPECT_EQ(file.Size(), 9);
    file.Close();
    EXPECT_EQ(Bytes(), QByteArray::fromHex("02000000 01000000 dd"));
}

TEST_F(WorkFileTest, StagedWritesReplaceTheFileOnlyWhenCommitted)
{
    Write(QByteArray::fromHex("01000000 01000000 aa"));
    const QByteArray before = Bytes();
    TWorkFile file(path);

    // Discarded (no commit): the file is as it was, no staging copy left.
    {
        TWorkFileStage stage(file, false);
        file.Create();
        file.WriteCount(0);
    }
    EXPECT_EQ(Bytes(), before);
    EXPECT_TRUE(Leftovers().isEmpty());

    // A failed inner stage spoils the outer one.
    {
        TWorkFileStage outer(file, true);
        file.OpenReadWrite();
        file.WriteCount(2);
        {
            TWorkFileStage inner(file, true);
            file.OpenReadWrite();
            file.WriteCount(9);
        }
        // The error comes from Commit, not from the end of the inner stage. The outer stage then
        // discards both counts, 2 and 9.
        EXPECT_THROW(outer.Commit(), EInOutError);
    }
    EXPECT_EQ(Bytes(), before);
    EXPECT_FALSE(file.IsStaged());
    EXPECT_TRUE(Leftovers().isEmpty());

    // Nested stages commit together; the inner one sees the outer's writes.
    {
        // With true the stage starts from the file's present content: the old block aa can be read
        // here and is still there after the commit.
        TWorkFileStage outer(file, true);
        file.OpenReadWrite();
        file.ReadCount();
        QByteArray first;
        file.ReadBlock(first); // skip the block
        file.WriteBlock(QByteArray("\xbb", 1));
        // Lands at the start of the file although the position is past the new block, as the
        // expected bytes show.
        file.WriteCount(2);
        file.Close();
        {
            TWorkFileStage inner(file, true);
            file.OpenRead();
            EXPECT_EQ(file.ReadCount(), 2);
            inner.Commit();
        }
        EXPECT_EQ(Bytes(), before); // not yet replaced
        outer.Commit();
    }
    EXPECT_EQ(Bytes(), QByteArray::fromHex("02000000 01000000 aa 01000000 bb"));
    EXPECT_TRUE(Leftovers().isEmpty());
}

} // namespace
