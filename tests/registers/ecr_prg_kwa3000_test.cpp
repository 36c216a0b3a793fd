// The Kwa 3000 program block layout: text codecs, block checks, the block
// stream of a table and of a chain of tables, default rows, and what an
// encoding failure leaves of the work file.
#include "core/global_databases.h"
#include "core/object_record.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr.h"
#include "registers/ecr_prg_kwa3000.h"
#include "registers/work_file.h"
#include "tests/registers/register_test_support.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raised_message.h"
#include "tests/support/temp_root.h"
#include "tests/support/program_rows.h"

#include <QFile>

#include <gtest/gtest.h>

using kwa::db::FieldDef;
using kwa::db::FieldKind;
using kwa::db::IndexDef;
using kwa::db::Table;
using kwa::db::TableDef;

namespace {

// The block share of a test table (see tEcrPrg's slots).
struct Shape
{
    // In bytes: 2 for the BCD number and the rest for the name, so the default 6 leaves a
    // 4-character name.
    int recSize = 6;
    // Records of this table that fit one block; 41 rows at 40 a block make two blocks.
    int most = 4;
    // With last, the block numbers that belong to this table, both ends included: 3 and 5 accept
    // blocks 3, 4 and 5.
    int first = 1;
    int last = 32767;
    // Where this table's records start within the data area. In the shared-block test the tail has
    // 17, just past the head's 17-byte record.
    int offset = 0;
    // Data bytes that other tables hold in the same block. It is taken off the block length before
    // records are counted, so it must match what the other tables of the block write.
    int extra = 0;
    // How many rows a newly made table starts with; it also sets how long the filler blocks are
    // when the table is empty.
    int defaults = 0;
};

// A table of records "number (2 BCD bytes), name (recSize - 2 text bytes)".
class tKwaTestPrg : public tEcrPrgKwa3000
{
    KWA_OBJECT(tKwaTestPrg, tEcrPrgKwa3000)

public:
    tKwaTestPrg() = default;

    // These overrides read the shape at call time, so a test may change it between two writes.
    // Sizes are narrowed to int16_t and must stay within its range.
    int16_t PrgRecSize() const override { return int16_t(shape.recSize); }
    int16_t MaxRecsInBlk() const override { return int16_t(shape.most); }
    int FirstBlock() const override { return shape.first; }
    int LastBlock() const override { return shape.last; }
    int RecordOffset() const override { return shape.offset; }
    int BlockExtraBytes() const override { return shape.extra; }
    int DefaultRecCount() const override { return shape.defaults; }
    // Null ends the chain. The link names a class, not an object, and is resolved among the
    // programs of the driver.
    const TClassRef *LinkedPrgClass() const override { return linked; }

    // The key is Seq and not Number, so rows may share a number, as default rows do when they all
    // carry 0.
    void DefineTable(TableDef &def) override
    {
        def.fields = {FieldDef {QStringLiteral("Seq"), FieldKind::AutoInc, 0, false},
            FieldDef {QStringLiteral("Number"), FieldKind::Long, 0, false},
            FieldDef {QStringLiteral("Name"), FieldKind::Alpha, 30, false}};
        def.indexes = {IndexDef {QString(), {QStringLiteral("Seq")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    }
    // The base description is taken first and its field and index lists are then replaced, since
    // DefineTable assigns both lists instead of appending to them.
    TableDef DescribeTable() override
    {
        TableDef def = tEcrPrgKwa3000::DescribeTable();
        DefineTable(def);
        return def;
    }

    // Writes the current row at position and moves position on by one record, which is how the
    // next record lands right behind it. A forced failure throws before a byte is written or
    // position moves.
    void EncodeRecord(TRecBuffer &buffer, Table &table, int, int &position) override
    {
        const int number = table.fieldByName(QStringLiteral("Number")).asInteger();
        // Compares the row's Number, not its index. Rows from Numbered start at 1, so there the
        // two agree.
        if (number == failEncodeAt)
            throw Exception(QStringLiteral("cannot encode %1").arg(number));
        EncodeBcd(buffer, position, 2, false, number);
        EncodeText(
            buffer, position + 2, shape.recSize - 2, table.fieldByName(QStringLiteral("Name")).asString());
        position += shape.recSize;
    }
    // Must mirror EncodeRecord byte for byte, including the step of position. An all-zero record
    // gives number 0 and the name "0000", because zero bytes decode as the digit 0.
    void DecodeRecord(Table &table, const TRecBuffer &buffer, int, int &position) override
    {
        table.fieldByName(QStringLiteral("Number")).setAsInt64(DecodeBcd(buffer, position, 2, false));
        table.fieldByName(QStringLiteral("Name"))
            .setAsString(DecodeText(buffer, position + 2, shape.recSize - 2));
        position += shape.recSize;
    }

    Shape shape;
    const TClassRef *linked = nullptr;
    // The Number whose encoding throws; -1 matches none of the rows used here.
    int failEncodeAt = -1;
};

// Further tables of a chain (each class has a table of its own).
class tKwaTestTail : public tKwaTestPrg
{
    // The link of a chain is a class reference, so a second table needs its own class to be told
    // apart from the head.
    KWA_OBJECT(tKwaTestTail, tKwaTestPrg)

public:
    tKwaTestTail() = default;
};

using Rows = ProgramRows;

// One block as stored in the work file: block number, record count, then the data area from byte 2
// on.
struct Block
{
    QByteArray bytes;
    // The cast keeps numbers above 127 positive where char is signed.
    int number() const { return uint8_t(bytes.at(0)); }
    // Holds 0 when the count does not fit a byte: 300 records give 0, not 300 - 256 = 44.
    int countByte() const { return uint8_t(bytes.at(1)); }
};

// A received frame around an outgoing block's data area: DLE STX, blocks to
// come, record count, the data, DLE ETX and two CRC bytes.
QByteArray Incoming(const QByteArray &data, int toCome = 0, int count = 0)
{
    // The lengths are passed explicitly because a literal with zero bytes in it would otherwise be
    // cut at the first one. Header and trailer add 4 bytes each, 8 in all around the data.
    QByteArray frame("\x10\x02", 2);
    frame += char(toCome);
    frame += char(count);
    frame += data;
    // The CRC bytes are plain zeros; the tests that read such frames back expect their rows all
    // the same.
    frame += QByteArray("\x10\x03\x00\x00", 4);
    return frame;
}

// Takes int, since a value such as 0xFF in braces would be a narrowing error for a signed char.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes += char(v);
    return bytes;
}

// Each test gets a fresh folder, work file and driver. Programs are added through Add, written
// from the head of the chain, and checked through the file or through their rows.
class Kwa3000ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString dataFolder = ConfigureDataAlias(root);
        workFile.SetFileName(root.file(QStringLiteral("KwaparlanWORKFILE1.ECR")));
        ecr = tEcr::New<tEcr>();
    }
    void TearDown() override
    {
        // The driver goes first, and with it the programs it owns, so none of them is left when
        // the database is freed.
        ecr.reset();
        workFile.Close();
        FreeProgDatabase();
    }

    // The driver takes ownership, and the returned reference stays good until ecr is reset. The
    // shape is set before the rows, because a newly made table fills itself with default rows laid
    // out by that shape.
    template<class T> T &Add(const Shape &shape, const Rows &rows)
    {
        auto prg = std::make_unique<T>();
        T &ref = *prg;
        ref.shape = shape;
        ecr->AddPrg(std::move(prg));
        SetRows(ref, rows);
        return ref;
    }

    static void SetRows(tKwaTestPrg &prg, const Rows &rows) { SetProgramRows(prg, rows); }
    static Rows RowsOf(tKwaTestPrg &prg) { return ProgramRowsOf(prg); }

    // The name is N plus the number, zero-padded to width characters: 41 gives "N041". The default
    // width of 4 fills the name of a 6-byte record exactly, so no blanks are added.
    static Rows Numbered(int count, int width = 4)
    {
        Rows rows;
        for (int i = 1; i <= count; ++i)
            rows.append({i, QStringLiteral("N%1").arg(i, width - 1, 10, QLatin1Char('0'))});
        return rows;
    }

    // The work file's stored count and blocks.
    std::pair<int32_t, QList<Block>> ReadFile()
    {
        // A second work file object on the same name, so the state of the fixture's own object is
        // left alone.
        TWorkFile file(workFile.FileName());
        file.OpenRead();
        const int32_t count = file.ReadCount();
        QList<Block> blocks;
        QByteArray block;
        // Reads to the end of the file instead of trusting the stored count, so that a test can
        // hold the count against the blocks really there.
        while (!file.AtEnd()) {
            file.ReadBlock(block);
            blocks.append({block});
        }
        return {count, blocks};
    }

    // The raw file, for comparing before and after a write. A file that cannot be opened gives an
    // empty array.
    QByteArray FileBytes() const
    {
        QFile f(workFile.FileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Rewrites the work file with the given received blocks.
    void WriteIncoming(const QList<QByteArray> &blocks) { WriteBlocks(workFile, blocks); }

    // The written file turned into what the link stores when the register
    // sends the same blocks back.
    void EchoWrittenFileBack()
    {
        // The block number is not part of a received frame; it becomes the number of blocks to
        // come. Of two blocks, block 1 gets 2 - 1 = 1 and block 2 gets 0.
        const auto [count, blocks] = ReadFile();
        QList<QByteArray> incoming;
        for (const Block &b : blocks)
            incoming.append(Incoming(b.bytes.mid(2), count - b.number(), b.countByte()));
        WriteIncoming(incoming);
    }

    // Members are destroyed in reverse order, so the temporary folder outlives the work file and
    // the driver.
    TempRoot root;
    TWorkFile workFile;
    // Collects the prompts that a failing write raises, so the tests can check their text.
    kwa::ui::TestAnswers answers;
    std::unique_ptr<tEcr> ecr;
};

} // namespace

// ---------------------------------------------------------------------------
// Text codecs and block check (no tables)

TEST(Kwa3000ProgramCodec, TextFieldsBothWays)
{
    tEcrPrgKwa3000 prg;
    struct DecodeCase
    {
        QByteArray bytes;
        QString text;
        QString textFF;
    };
    // Bytes 0 to 9 read as digits, 0x0E as "<" and 0x0F as ">". DecodeText takes 0xFF as an
    // ordinary character, while DecodeTextFF stops there and gives an empty text when the field
    // has no 0xFF at all.
    const QList<DecodeCase> decodes {
        {Bytes({0, 0, 0, 0, 0}), QStringLiteral("00000"), QString()},
        {Bytes({0x41, 0x0E, 0x42, 0x0F, 0x20, 0x20}), QStringLiteral("A<B>  "), QString()},
        {Bytes({0x31, 0x09, 0xFF, 0x43}), QStringLiteral("19\u00ffC"), QStringLiteral("19")},
        {Bytes({0x0E, 0x01, 0x0F, 0xFF}), QStringLiteral("<1>\u00ff"), QStringLiteral("<1>")},
        {Bytes({0xFF, 0x41}), QStringLiteral("\u00ffA"), QString()},
    };
    for (const DecodeCase &c : decodes) {
        TRecBuffer buffer {};
        std::copy(c.bytes.cbegin(), c.bytes.cend(), buffer.begin() + 100);
        EXPECT_EQ(prg.DecodeText(buffer, 100, int(c.bytes.size())), c.text) << c.bytes.toHex().constData();
        EXPECT_EQ(prg.DecodeTextFF(buffer, 100, int(c.bytes.size())), c.textFF)
            << c.bytes.toHex().constData();
    }

    struct EncodeCase
    {
        QString text;
        int width;
        bool ff;
        QByteArray bytes;
    };
    // EncodeText keeps digits as ASCII, fills with blanks and cuts what is too long. EncodeTextFF
    // writes digits as raw values, so "1" becomes 0x01, and keeps room for the 0xFF end mark: at
    // width 26 only 25 characters survive.
    const QList<EncodeCase> encodes {
        {QStringLiteral("A<B>"), 6, false, Bytes({0x41, 0x0E, 0x42, 0x0F, 0x20, 0x20})},
        {QStringLiteral("12"), 3, false, Bytes({0x31, 0x32, 0x20})},
        {QStringLiteral("TOOLONG"), 4, false, "TOOL"},
        {QString(), 2, false, "  "},
        {QStringLiteral("A1<"), 6, true, Bytes({0x41, 0x01, 0x0E, 0xFF, 0x20, 0x20})},
        {QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZABCD"), 26, true, "ABCDEFGHIJKLMNOPQRSTUVWXY\xff"},
        {QString(), 3, true, Bytes({0xFF, 0x20, 0x20})},
    };
    for (const EncodeCase &c : encodes) {
        TRecBuffer buffer;
        // A filler that none of the expected fields contains, so a write before byte 10 or past
        // the field shows up in the two neighbouring bytes.
        buffer.fill(0x77);
        if (c.ff)
            prg.EncodeTextFF(buffer, 10, c.width, c.text);
        else
            prg.EncodeText(buffer, 10, c.width, c.text);
        const QByteArray written(reinterpret_cast<const char *>(buffer.data()) + 10, c.width);
        EXPECT_EQ(written.toHex(), c.bytes.toHex()) << qPrintable(c.text);
        EXPECT_EQ(buffer[9], 0x77);
        EXPECT_EQ(buffer[size_t(10 + c.width)], 0x77) << "wrote past the field";
    }

    // A field that does not lie in the buffer is refused before anything is written.
    TRecBuffer buffer {};
    // The field would cover bytes 5998 to 6002. It starts inside the buffer but ends outside it,
    // so checking the start alone would not be enough.
    EXPECT_THROW(prg.EncodeText(buffer, 5998, 5, QStringLiteral("ABC")), ERangeError);
    EXPECT_THROW(prg.EncodeTextFF(buffer, 5998, 5, QStringLiteral("ABC")), ERangeError);
    EXPECT_EQ(buffer[5998], 0);
}

TEST(Kwa3000ProgramCodec, BlockSizeCountsTheFramingBytes)
{
    tEcrPrgKwa3000 prg;
    struct Case
    {
        int length;
        int expected; // -1: mismatch
        QString message;
    };
    // The 8 framing bytes come off first: 32 - 8 = 24 is four records of 6. A remainder of 3 is no
    // whole record, and 30, though five whole records, exceeds the maximum of 4 * 6 = 24.
    const QList<Case> cases {
        {8, 0, {}},
        {14, 1, {}},
        {32, 4, {}},
        {11, -1, QStringLiteral("Block Size Mismatch, got: 3\r  expecting: 24")},
        {38, -1, QStringLiteral("Block Size Mismatch, got: 30\r  expecting: 24")},
    };
    for (const Case &c : cases) {
        if (c.expected >= 0)
            EXPECT_EQ(prg.CheckBlockSize(c.length, 6, 4), c.expected) << c.length;
        else
            EXPECT_EQ(messageOf<ERecMismatch>([&] { prg.CheckBlockSize(c.length, 6, 4); }), c.message);
    }
}

TEST(Kwa3000ProgramCodec, StreamsAsAProgramAndStartsWithoutContinuing)
{
    // Registration comes before the clone and the lookup by name, which both rest on the class
    // being known to the streaming code.
    RegisterEcrPrgKwa3000Classes();
    tEcrPrgKwa3000 prg;
    EXPECT_FALSE(prg.ContinueBlock);
    EXPECT_EQ(prg.EndOffset, 0);
    prg.SetTablePrefix(QStringLiteral("Shop 1"));
    prg.SetOption(2, 7);
    std::unique_ptr<tEcrPrgKwa3000> copy = CloneObject(&prg);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ClassName(), QStringLiteral("tEcrPrgKwa3000"));
    EXPECT_EQ(copy->Prefix(), QStringLiteral("Shop 1"));
    EXPECT_EQ(copy->GetOption(2), 7);
    EXPECT_EQ(&StreamableClassByName(QStringLiteral("tEcrPrgKwa")), &tEcrPrgKwa::StaticClass());
}

// ---------------------------------------------------------------------------
// Writing blocks

TEST_F(Kwa3000ProgramTest, RecordsArePackedIntoNumberedBlocks)
{
    struct Case
    {
        int rows;
        int most;
        QList<int> lengths;
        QList<int> countBytes;
    };
    // Covers an overflow of one record into a second block, a count too big for its byte, an exact
    // fit that must not add an empty third block, and an empty table that writes no blocks.
    const QList<Case> cases {
        {41, 40, {2 + 40 * 6, 2 + 6}, {40, 1}},
        {300, 300, {2 + 300 * 6}, {0}},
        {8, 4, {26, 26}, {4, 4}},
        {0, 4, {}, {}},
    };
    auto &prg = Add<tKwaTestPrg>({}, {});
    for (const Case &c : cases) {
        // The same program is reused, so each write must replace the blocks of the case before it.
        prg.shape.most = c.most;
        SetRows(prg, Numbered(c.rows));
        prg.WriteTransferFile(workFile, true);

        const auto [count, blocks] = ReadFile();
        EXPECT_EQ(count, c.lengths.size()) << c.rows;
        QList<int> lengths, countBytes, numbers, expectedNumbers;
        for (const Block &b : blocks) {
            lengths.append(int(b.bytes.size()));
            countBytes.append(b.countByte());
            numbers.append(b.number());
            // Runs after the append to numbers, so the expected numbering is 1, 2, 3 and so on.
            expectedNumbers.append(int(numbers.size()));
        }
        EXPECT_EQ(lengths, c.lengths) << c.rows;
        EXPECT_EQ(countBytes, c.countBytes) << c.rows;
        EXPECT_EQ(numbers, expectedNumbers) << c.rows;
        if (!blocks.isEmpty()) { // the first record: number 1 in BCD, then its name
            EXPECT_EQ(blocks[0].bytes.mid(2, 6), QByteArray("\x00\x01N001", 6)) << c.rows;
        }
    }
}

TEST_F(Kwa3000ProgramTest, ATableComesBackFromItsOwnBlocks)
{
    // Two records to a block, so three rows take two blocks, the second one only half full.
    auto &prg = Add<tKwaTestPrg>(
        {6, 2}, {{1, QStringLiteral("A<B>")}, {2, QStringLiteral("9 ")}, {3, QStringLiteral("X")}});
    prg.WriteTransferFile(workFile, true);
    ASSERT_EQ(ReadFile().first, 2);
    EchoWrittenFileBack();

    // This row must be gone afterwards: reading replaces the table's rows and does not add to
    // them.
    SetRows(prg, {{99, QStringLiteral("OLD")}});
    prg.ReadTransferFile(workFile);
    // Texts come back blank-filled to the field width.
    EXPECT_EQ(RowsOf(prg),
        (Rows {{1, QStringLiteral("A<B>")}, {2, QStringLiteral("9   ")}, {3, QStringLiteral("X   ")}}));
}

TEST_F(Kwa3000ProgramTest, AChainSharesOneBlockAndReadsItBack)
{
    // The head's 17-byte record and the tail's 16-byte record share one block
    // of 33 data bytes.
    auto &head = Add<tKwaTestPrg>({17, 1, 1, 32767, 0, 16}, {{1, QStringLiteral("HEAD")}});
    auto &tail = Add<tKwaTestTail>({16, 1, 1, 32767, 17, 17}, {{2, QStringLiteral("TAIL")}});
    head.linked = &tKwaTestTail::StaticClass();

    // Only the head is called; it writes the linked tables too.
    head.WriteTransferFile(workFile, true);
    const auto [count, blocks] = ReadFile();
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(count, 1);
    const QByteArray &block = blocks[0].bytes;
    EXPECT_EQ(block.size(), 35);
    EXPECT_EQ(blocks[0].number(), 1);
    EXPECT_EQ(blocks[0].countByte(), 1);
    EXPECT_EQ(block.mid(2, 17), QByteArray("\x00\x01HEAD", 6) + QByteArray(11, ' '));
    // Byte 19 is the 2 leading bytes plus the tail's offset of 17.
    EXPECT_EQ(block.mid(19, 16), QByteArray("\x00\x02TAIL", 6) + QByteArray(10, ' '));
    // Counted from the start of the block, leading bytes included: 2 + 17 + 16.
    EXPECT_EQ(tail.EndOffset, 35);

    EchoWrittenFileBack();
    // Both tables are emptied so that the rows found below can only come from the file.
    SetRows(head, {});
    SetRows(tail, {});
    head.ReadTransferFile(workFile);
    EXPECT_EQ(RowsOf(head), (Rows {{1, QStringLiteral("HEAD") + QString(11, u' ')}}));
    EXPECT_EQ(RowsOf(tail), (Rows {{2, QStringLiteral("TAIL") + QString(10, u' ')}}));
}

TEST_F(Kwa3000ProgramTest, AppendedTablesKeepTheirOwnBlocks)
{
    auto &head = Add<tKwaTestPrg>({6, 4}, Numbered(1));
    auto &tail = Add<tKwaTestTail>({6, 4}, {});
    head.WriteTransferFile(workFile, true);
    const QByteArray headOnly = FileBytes();

    // An empty table appended leaves the file as it was.
    head.linked = &tKwaTestTail::StaticClass();
    head.WriteTransferFile(workFile, true);
    EXPECT_EQ(FileBytes(), headOnly);

    // A table whose first block is 3 is preceded by a filler block that
    // carries its number, 2: the head's block 2, without records (the head
    // has no default rows).
    tail.shape.first = 3;
    SetRows(tail, {{7, QStringLiteral("T007")}});
    head.WriteTransferFile(workFile, true);
    const auto [count, blocks] = ReadFile();
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(count, 3);
    // Skips the 8 bytes ahead of the first block's own content. They include the stored count,
    // which has changed from 1 to 3.
    EXPECT_EQ(blocks[0].bytes, headOnly.mid(8));
    EXPECT_EQ(blocks[1].bytes, QByteArray("\2\0", 2));
    EXPECT_EQ(blocks[2].number(), 3);
    EXPECT_EQ(blocks[2].bytes.mid(2), QByteArray("\x00\x07T007", 6));

    // A linked program the driver does not have ends the chain.
    tail.linked = &tEcrPrgKwa3000::StaticClass();
    // The class is known but no such program was added to this driver, so the count stays at 3.
    EXPECT_NO_THROW(head.WriteTransferFile(workFile, true));
    EXPECT_EQ(ReadFile().first, 3);
}

// The blocks of an empty table that a later table of its chain passes over are
// filler blocks as long as the table's own blocks with its default rows: they
// come back at the length its decoding takes, as its default rows.
TEST_F(Kwa3000ProgramTest, FillerBlocksHaveTheLengthOfTheTableTheyStandFor)
{
    // Blocks 1 and 2 hold the head's 6 default rows, 4 and 2; the tail
    // starts at block 3.
    auto &head = Add<tKwaTestPrg>({6, 4, 1, 2, 0, 0, 6}, {});
    auto &tail = Add<tKwaTestTail>({6, 4, 3}, {{7, QStringLiteral("T007")}});
    head.linked = &tKwaTestTail::StaticClass();
    SetRows(head, {});
    head.WriteTransferFile(workFile, true);
    const auto [count, blocks] = ReadFile();
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(count, 3);
    // Four records of 6 zero bytes, then two in the next block. The count byte follows the default
    // rows as well, 4 and 2.
    EXPECT_EQ(blocks[0].bytes, QByteArray("\1\4", 2) + QByteArray(24, '\0'));
    EXPECT_EQ(blocks[1].bytes, QByteArray("\2\2", 2) + QByteArray(12, '\0'));
    EXPECT_EQ(blocks[2].number(), 3);

    EchoWrittenFileBack();
    head.ReadTransferFile(workFile);
    // The zero bytes pass through DecodeRecord like real data, which yields number 0 and four "0"
    // characters.
    EXPECT_EQ(RowsOf(head), Rows(6, {0, QStringLiteral("0000")}));
    EXPECT_EQ(RowsOf(tail), (Rows {{7, QStringLiteral("T007")}}));
}

TEST_F(Kwa3000ProgramTest, ContinuingTheLastBlockOrStartingOwnBlocks)
{
    auto &head = Add<tKwaTestPrg>({6, 4}, Numbered(2));
    auto &tail = Add<tKwaTestTail>({6, 4}, {{9, QStringLiteral("T009")}});
    head.linked = &tKwaTestTail::StaticClass();

    // Accepted: the tail's record follows the head's two records.
    tail.ContinueBlock = true;
    // A value other than 0 accepts the continuation here; the second half of the test refuses it
    // with 0.
    tail.EndOffset = 6;
    head.WriteTransferFile(workFile, true);
    {
        const auto [count, blocks] = ReadFile();
        ASSERT_EQ(blocks.size(), 1);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(blocks[0].bytes.size(), 20);
        // The tail's record begins at 2 + 2 * 6 = 14, right behind the head's two.
        EXPECT_EQ(blocks[0].bytes.mid(14), QByteArray("\x00\x09T009", 6));
        // The count byte is that of the table written last, the tail's one record, and not the
        // three records in the block.
        EXPECT_EQ(blocks[0].countByte(), 1);
        // The write clears the flag, so it has to be set again before the next write that should
        // continue. EndOffset now holds the block's full length, 2 + 3 * 6 = 20.
        EXPECT_FALSE(tail.ContinueBlock);
        EXPECT_EQ(tail.EndOffset, 20);
    }

    // Refused (EndOffset 0): the head's block stays as it is, the tail starts
    // block 2, and the stored count covers both blocks.
    tail.ContinueBlock = true;
    tail.EndOffset = 0;
    head.WriteTransferFile(workFile, true);
    const auto [count, blocks] = ReadFile();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(blocks[0].bytes.size(), 14);
    EXPECT_EQ(blocks[0].number(), 1);
    EXPECT_EQ(blocks[1].number(), 2);
    EXPECT_EQ(blocks[1].bytes.mid(2), QByteArray("\x00\x09T009", 6));
}

TEST_F(Kwa3000ProgramTest, AnEncodingFailureIsReportedAndSendsNothing)
{
    // One record to a block, so the number of a row is also the number of its block.
    auto &head = Add<tKwaTestPrg>({6, 1}, Numbered(3));
    auto &tail = Add<tKwaTestTail>({6, 1}, Numbered(2));
    head.WriteTransferFile(workFile, true);
    // A complete file from a good write; the failing writes below must leave these bytes exactly
    // as they are.
    const QByteArray before = FileBytes();

    // The second record of the head (block 2) cannot be encoded.
    head.failEncodeAt = 2;
    // The failure is both shown as a prompt and passed on to the caller, who sees the original
    // message without the record number.
    EXPECT_EQ(messageOf<Exception>([&] { head.WriteTransferFile(workFile, true); }),
        QStringLiteral("cannot encode 2"));
    ASSERT_EQ(answers.prompts().size(), 1);
    EXPECT_EQ(answers.prompts().last().text,
        QStringLiteral("Got Exception cannot encode 2 Converting Data for record: 2, Aborting"));
    EXPECT_EQ(FileBytes(), before);

    // A failure in a linked table discards the head's blocks as well.
    head.failEncodeAt = -1;
    // By the time the tail's second row fails, the head's three rows and the tail's first have
    // been encoded.
    tail.failEncodeAt = 2;
    head.linked = &tKwaTestTail::StaticClass();
    EXPECT_THROW(head.WriteTransferFile(workFile, true), Exception);
    EXPECT_EQ(FileBytes(), before);

    // A 256th block cannot be numbered.
    head.linked = nullptr;
    // The block number is a single byte, so 255 is the highest. At one record a block, row 256 is
    // the first to need a higher one.
    SetRows(head, Numbered(256));
    EXPECT_THROW(head.WriteTransferFile(workFile, true), ERangeError);
    EXPECT_EQ(answers.prompts().last().text,
        QStringLiteral("Got Exception Range check error Converting Data for record: 256, Aborting"));
    EXPECT_EQ(FileBytes(), before);
}

// ---------------------------------------------------------------------------
// Reading blocks and default rows

TEST_F(Kwa3000ProgramTest, ReceivedBlocksOutsideTheTablesRangeAreIgnored)
{
    auto &prg = Add<tKwaTestPrg>({6, 4, 3, 5}, {});
    QList<QByteArray> incoming;
    // Six frames with 5 down to 0 blocks to come, which stand for blocks 1 to 6. The data is a
    // full 6-byte record, and n stays below 10 so that it is valid BCD.
    for (int n = 1; n <= 6; ++n)
        incoming.append(Incoming(QByteArray("\x00", 1) + char(n) + "BLK" + char('0' + n), 6 - n, 1));
    WriteIncoming(incoming);
    prg.ReadTransferFile(workFile);
    EXPECT_EQ(RowsOf(prg),
        (Rows {{3, QStringLiteral("BLK3")}, {4, QStringLiteral("BLK4")}, {5, QStringLiteral("BLK5")}}));
}

TEST_F(Kwa3000ProgramTest, ReceivedBlockLengthMustFitTheRecords)
{
    auto &prg = Add<tKwaTestPrg>({6, 4, 1, 32767, 2, 5}, {});
    Table *table = nullptr;
    prg.OpenTable(table);
    TRecBuffer buffer {};
    // DecodeBlock is called directly here, so the block number and length it works from have to be
    // set by hand.
    prg.BlkNo = 1;

    // 8 framing bytes and 5 extra leave 0 for this table, which counts as no records and not as a
    // mismatch.
    prg.BlkLen = 8 + 5; // the other tables' bytes only
    prg.DecodeBlock(*table, buffer);
    EXPECT_EQ(table->recordCount(), 0);

    prg.BlkLen = 8 + 5 + 3;
    EXPECT_EQ(messageOf<ERecMismatch>([&] { prg.DecodeBlock(*table, buffer); }),
        QStringLiteral("Block Size Mismatch, got: 3\r  expecting: 24"));

    // Records start at RecordOffset within the data area.
    buffer[4 + 2 + 1] = 0x42;
    buffer[4 + 2 + 2] = 'Z';
    prg.BlkLen = 8 + 5 + 6;
    prg.DecodeBlock(*table, buffer);
    ASSERT_EQ(table->recordCount(), 1);
    table->first();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Number")).asInteger(), 42);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Name")).asString(), QStringLiteral("Z000"));
    table->close();
}

TEST_F(Kwa3000ProgramTest, NewTablesGetTheirDefaultRowsFromZeroRecords)
{
    struct Case
    {
        Shape shape;
        int rows;
    };
    // Five rows at two a block take blocks of 2, 2 and 1. In the last case nine rows are asked
    // for, but two blocks of two end at 4.
    const QList<Case> cases {
        {{6, 2, 1, 32767, 0, 0, 5}, 5}, {{6, 4, 1, 32767, 0, 0, 0}, 0},
        {{6, 2, 1, 2, 0, 3, 9}, 4}, // blocks past LastBlock make no rows
    };
    for (const Case &c : cases) {
        tKwaTestPrg prg;
        prg.shape = c.shape;
        // The cases share one class, so the prefix gives each a new table of its own; the row
        // counts 5, 0 and 4 keep the names distinct.
        prg.SetTablePrefix(QStringLiteral("Case%1").arg(c.rows));
        // Marker values: making the default rows runs through the block decoding, which uses these
        // two fields, and must put them back afterwards.
        prg.BlkNo = 7;
        prg.BlkLen = 11;
        // The table is first opened here, and that is when its default rows are made.
        EXPECT_EQ(RowsOf(prg), Rows(c.rows, {0, QStringLiteral("0000")})) << c.rows;
        EXPECT_EQ(prg.BlkNo, 7);
        EXPECT_EQ(prg.BlkLen, 11);
    }
}
