// The Kwa 3000 report base: the poll header, the cutting of record blocks,
// amount/count pairs, and report chains reading one transfer file.
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "core/object_record.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr.h"
#include "registers/ecr_rpt_kwa3000.h"
#include "registers/work_file.h"
#include "tests/registers/register_test_support.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raised_message.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <map>
#include <optional>

using kwa::db::FieldKind;
using kwa::db::Table;
using kwa::db::TableDef;

namespace {

// Records of one "Sales" amount/count pair: the total in 4 signed BCD bytes
// (hundredths), then the count in 2.
class tKwaTestRpt : public tEcrRptKwa3000
{
    KWA_OBJECT(tKwaTestRpt, tEcrRptKwa3000)

public:
    tKwaTestRpt() = default;

    // The settings below are plain public members, so a test can give one report odd sizes without
    // a class of its own. The defaults fit together: totalWidth 4 plus countWidth 2 makes recSize
    // 6, and a test that widens the count has to raise recSize with it.
    int16_t PrgRecSize() const override { return int16_t(recSize); }
    int16_t HeaderBytes() const override { return int16_t(header); }
    // The two offsets overlap. HeaderBytes is how far into the data area this report's records
    // begin, while TrailerBytes counts all the bytes that belong to other reports, the skipped
    // ones included. With 2 bytes of another report in front and 2 behind, header is 2 and trailer
    // is 4.
    int16_t TrailerBytes() const override { return int16_t(trailer); }
    int16_t RecsPerBlock() const override { return 3; }
    QString RptName() const override { return QStringLiteral("Test Sales"); }
    const TClassRef *NextRptClass() const override { return next; }
    TableDef DescribeTable() const override
    {
        TableDef def = tEcrRptKwa3000::DescribeTable();
        // Fields and indexes are replaced whole, and the rest of the base description stays.
        // "Sales" beside "Sales Total" is the column a total goes to under ctBareName.
        def.fields = {{QStringLiteral("Poll Id"), FieldKind::Long},
            {QStringLiteral("Memory Number"), FieldKind::Long},
            {QStringLiteral("Sales Total"), FieldKind::Money},
            {QStringLiteral("Sales Count"), FieldKind::Long}, {QStringLiteral("Sales"), FieldKind::Money}};
        // The key is poll id plus memory number, so DecodeRecord must give the records of one poll
        // different numbers.
        def.indexes = {{QString(), {QStringLiteral("Poll Id"), QStringLiteral("Memory Number")},
            kwa::db::ixPrimary | kwa::db::ixUnique}};
        return def;
    }
    void DecodeRecord(Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override
    {
        table.fieldByName(QStringLiteral("Poll Id")).setAsInteger(CurPollId);
        // Block 1 is the poll header, so records start at block 2, and 3 is RecsPerBlock. The
        // first record of block 2 gets (2 - 2) * 3 + 0 + 1 = 1 and the first of block 3 gets 4. A
        // change of RecsPerBlock has to be made here too, or numbers of neighbouring blocks
        // collide.
        table.fieldByName(QStringLiteral("Memory Number")).setAsInteger((BlkNo - 2) * 3 + recordIndex + 1);
        ReadCountTotal(table, buffer, position, itemName, 0, countWidth, totalWidth, 1, 100);
        // ReadCountTotal has moved position past the pair. Pulling it back by shortBy makes a
        // decoder that consumes too little, which the decoded size check has to notice.
        position -= shortBy;
    }

    int recSize = 6;
    int header = 0;
    int trailer = 0;
    int shortBy = 0;
    int countWidth = 2;
    int totalWidth = 4;
    QString itemName = QStringLiteral("Sales");
    const TClassRef *next = nullptr;
};

// The test report under the name of another class.
class tKwaNamedRpt : public tKwaTestRpt
{
public:
    // Keeps a reference, so the class reference passed in must outlive the report. Those from
    // LineClass do, as they sit in a static map.
    explicit tKwaNamedRpt(const TClassRef &cls)
        : m_class(cls)
    { }
    const TClassRef &ClassType() const override { return m_class; }

private:
    const TClassRef &m_class;
};

// A chain: the head takes no records, part A the first six bytes of each
// record block, part B the next six.
class tKwaTestPartB : public tKwaTestRpt
{
    KWA_OBJECT(tKwaTestPartB, tKwaTestRpt)

public:
    tKwaTestPartB()
    {
        // Skips the six bytes of part A. The trailer of 6 counts those same bytes, so of a 12-byte
        // data area 12 - 6 = 6 bytes remain for this part, and nothing follows them.
        header = 6;
        trailer = 6;
    }
};

class tKwaTestPartA : public tKwaTestRpt
{
    KWA_OBJECT(tKwaTestPartA, tKwaTestRpt)

public:
    tKwaTestPartA()
    {
        trailer = 6;
        // The constructor takes the static class of the next part, so the parts are declared from
        // the end of the chain to its head.
        next = &tKwaTestPartB::StaticClass();
    }
};

class tKwaTestHead : public tKwaTestRpt
{
    KWA_OBJECT(tKwaTestHead, tKwaTestRpt)

public:
    tKwaTestHead()
    {
        // With no record size of its own, the head gives away all 12 data bytes as trailer: 12 -
        // 12 = 0 bytes are left, which passes the size check and yields no rows.
        recSize = 0;
        trailer = 12;
        next = &tKwaTestPartA::StaticClass();
    }
};

// Class references standing in for report classes of the line that the poll
// header treats apart, each with a descendant.
const TClassRef &LineClass(const char *name, const char *parent = nullptr)
{
    // The map lives as long as the program, so returned references stay valid and a name gives the
    // same object at each call. The parent counts at the first call for a name and is ignored
    // later.
    static std::map<QString, std::unique_ptr<TClassRef>> refs;
    // This reference is held across the recursive call that may insert the parent into the same
    // map. That works because std::map does not move its elements on insertion; a hash or vector
    // here could leave it dangling.
    auto &ref = refs[QString::fromLatin1(name)];
    if (!ref)
        ref = std::make_unique<TClassRef>(
            name, parent ? &LineClass(parent) : &tEcrRptKwa3000::StaticClass(), nullptr);
    return *ref;
}

// Raw header bytes, set to values that decode plainly. The date is BCD, so 0x03, 0x15, 0x04 read
// as 15 March 2004. The Z counter is signed BCD: 0x04, 0x2C holds the digits 042 and the sign C,
// giving +42.
struct Header
{
    uint8_t type = 'X';
    uint8_t area = 1;
    uint8_t month = 0x03;
    uint8_t day = 0x15;
    uint8_t year = 0x04;
    uint8_t z0 = 0x04;
    uint8_t z1 = 0x2C;
    // The zero byte in third place matters: the poll index keeps the bytes before it, 01 03, and
    // the 04 behind it must not show up.
    QByteArray registers = QByteArray::fromHex("010300040000");

    // The stored header frame: DLE STX, blocks to come, count, 36 bytes of
    // data, DLE ETX, CRC.
    QByteArray Frame() const
    {
        // 44 bytes are 4 of framing, 36 of data at offsets 4 to 39, and 4 of framing again. The
        // zero fill supplies the bytes not set below, the two CRC bytes among them.
        QByteArray b(44, '\0');
        b[0] = 0x10;
        b[1] = 0x02;
        b[5] = char(type);
        b[6] = char(area);
        b[7] = char(month);
        b[8] = char(day);
        b[9] = char(year);
        b[10] = char(z0);
        b[11] = char(z1);
        b[12] = 0x12; // transaction 1234
        b[13] = 0x34;
        b[14] = 0x01; // pre-polled
        b[15] = 0x07; // register 7
        b.replace(16, registers.size(), registers);
        b[40] = 0x10;
        b[41] = 0x03;
        return b;
    }
};

// A record block around the data area.
QByteArray RecordBlock(const QByteArray &data)
{
    // The lengths are given because both literals contain zero bytes, at which a plain C string
    // would end. Together they add the 8 framing bytes that block lengths in the tests below are
    // built from.
    return QByteArray("\x10\x02\x00\x01", 4) + data + QByteArray("\x10\x03\x00\x00", 4);
}

// What the poll browser's export saw of each part of a chain.
struct Exported
{
    QString className;
    QString file;
    bool append;
    bool print;
    // EXPECT_EQ on whole lists needs the comparison, and PrintTo makes a mismatch readable in the
    // test output.
    bool operator==(const Exported &) const = default;
    friend void PrintTo(const Exported &e, std::ostream *os)
    {
        *os << "{" << qPrintable(e.className) << ", " << qPrintable(e.file) << ", append " << e.append
            << ", print " << e.print << "}";
    }
};

class Kwa3000ReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The alias must point into this test's own temporary folder before anything opens a
        // database, so that polls and rows of one test do not reach the next.
        ConfigureDataAlias(root);
        file.SetFileName(root.file(QStringLiteral("KwaparlanWORKFILE1.ECR")));
        ecr = tEcr::New<tEcr>();
    }
    void TearDown() override
    {
        // The hook and the export file name are global and outlive the test. A hook left in place
        // would hold a reference to a list local to the test that set it. The data module and the
        // database are released here because the temporary folder goes later, with the fixture's
        // members.
        SetAllPollsExportHook({});
        AllPollsExportFile.clear();
        FreeDmAllPolls();
        CloseObjectDatabase();
    }

    // Rewrites the one work file of the fixture and returns it. A second call replaces the blocks
    // of the first, so a test that needs two files at once has to make its own.
    TWorkFile &WorkFile(const QList<QByteArray> &blocks)
    {
        WriteBlocks(file, blocks);
        return file;
    }

    // The poll-index row of a poll id; moves the poll index there.
    Table &PollRow(int pollId)
    {
        // All callers share this table and its cursor. The reference returned for one poll shows
        // another row as soon as PollRow is called again, so fields have to be read before the
        // next call.
        Table &polls = *dmAllPolls()->tblAllPolls();
        if (!polls.isOpen())
            polls.open();
        EXPECT_TRUE(polls.locate(QStringLiteral("Poll Id"), pollId)) << pollId;
        return polls;
    }
    int PollCount()
    {
        Table &polls = *dmAllPolls()->tblAllPolls();
        if (!polls.isOpen())
            polls.open();
        return polls.recordCount();
    }

    struct SalesRow
    {
        int pollId;
        int memory;
        double total;
        int count;
        // Totals are compared as exact doubles, so decoding 1234 hundredths must give the very
        // value of the literal 12.34.
        bool operator==(const SalesRow &) const = default;
        friend void PrintTo(const SalesRow &r, std::ostream *os)
        {
            *os << "{" << r.pollId << ", " << r.memory << ", " << r.total << ", " << r.count << "}";
        }
    };
    static QList<SalesRow> SalesRows(tEcrRpt &report)
    {
        // Reads the whole table of the report's class, not just the rows of its current poll. A
        // fresh object of the same class therefore sees what an earlier one stored.
        std::unique_ptr<Table> table = report.OpenRptTable();
        QList<SalesRow> rows;
        for (bool more = table->first(); more; more = table->next())
            rows.append({table->fieldByName(QStringLiteral("Poll Id")).asInteger(),
                table->fieldByName(QStringLiteral("Memory Number")).asInteger(),
                table->fieldByName(QStringLiteral("Sales Total")).asFloat(),
                table->fieldByName(QStringLiteral("Sales Count")).asInteger()});
        return rows;
    }

    TempRoot root;
    kwa::ui::TestAnswers answers;
    TWorkFile file;
    std::unique_ptr<tEcr> ecr;
};

} // namespace

TEST(Kwa3000Report, NewReportsPollRegistersOneTo24AndDecodeRecordText)
{
    // The clone and the lookup by class name further down rely on this registration.
    RegisterEcrRptKwa3000Classes();
    tEcrRptKwa3000 report;
    EXPECT_EQ(report.IntOptions, (std::array<int32_t, 10> {0, 0, 0, 1, 24, 0, 0, 0, 0, 0}));
    EXPECT_EQ(report.OptionsFormClass().Name(), QStringLiteral("TfmEcrRptOptKwa3000"));
    EXPECT_EQ(report.TrailerBytes(), 0);
    EXPECT_EQ(report.HeaderBytes(), 0);
    EXPECT_EQ(report.RecsPerBlock(), 1);
    EXPECT_EQ(report.NextRptClass(), nullptr);

    TRecBuffer buffer {};
    buffer[20] = 0x33;
    buffer[21] = 0x0E;
    buffer[23] = 0x0F;
    buffer[24] = 0x01;
    // Byte 0x0E becomes "<" and 0x0F becomes ">", while the zero byte and 0x01 pass through
    // unchanged. The expected string needs its length of 5 because of that zero.
    EXPECT_EQ(report.DecodeText(buffer, 20, 5), QString::fromLatin1("3<\0>\x01", 5));
    // Block length less 8 framing bytes leaves 12, which is two records of 6 and within the limit
    // of 3.
    EXPECT_EQ(report.CheckBlockSize(8 + 12, 6, 3), 2);

    // Moves one option off its default. Otherwise a clone that merely ran the constructor would
    // compare equal without having stored anything.
    report.SetOption(5, 1);
    const std::unique_ptr<tEcrRptKwa3000> copy = CloneObject(&report);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ClassName(), QStringLiteral("tEcrRptKwa3000"));
    EXPECT_EQ(copy->IntOptions, report.IntOptions);
    EXPECT_EQ(&StreamableClassByName(QStringLiteral("tEcrKwaReport")), &tEcrKwaReport::StaticClass());
}

TEST_F(Kwa3000ReportTest, HeaderBlockFillsThePollIndexRow)
{
    struct Case
    {
        Header header;
        QDate ecrDate;
        QString area;
        int zCounter;
    };
    // Builds a case from the default header with a few bytes changed, so each case shows just what
    // it is about.
    auto with = [](auto change) {
        Header h;
        change(h);
        return h;
    };
    // The cases cover the edges of the header decoding. Years 0x89 and 0x90 become 2089 and 1990.
    // A month or day that is zero or too large becomes 1, so month 0x13 and day 0x32 give 1
    // January. 0x12, 0x3D is -123 by its sign D, while 0xFF, 0xFF is no BCD number and is taken as
    // the binary word 65535. Areas 0 and 4 are "UNDEF".
    const QList<Case> cases {
        {Header(), QDate(2004, 3, 15), QStringLiteral("AREA 1"), 42},
        {with([](Header &h) { h.month = h.day = h.year = 0; }), QDate(2000, 1, 1), QStringLiteral("AREA 1"),
            42},
        {with([](Header &h) { h.year = 0x89, h.month = 0x12, h.day = 0x31; }), QDate(2089, 12, 31),
            QStringLiteral("AREA 1"), 42},
        {with([](Header &h) { h.year = 0x90, h.month = 0x13, h.day = 0x32; }), QDate(1990, 1, 1),
            QStringLiteral("AREA 1"), 42},
        {with([](Header &h) { h.area = 0, h.z0 = 0x12, h.z1 = 0x3D; }), QDate(2004, 3, 15),
            QStringLiteral("UNDEF"), -123},
        {with([](Header &h) { h.area = 4, h.z0 = 0xFF, h.z1 = 0xFF; }), QDate(2004, 3, 15),
            QStringLiteral("UNDEF"), 65535},
        {with([](Header &h) { h.area = 3, h.type = 'Z'; }), QDate(2004, 3, 15), QStringLiteral("AREA 3"), 42},
    };
    for (const Case &c : cases) {
        tKwaTestRpt report;
        report.SetOwner(ecr.get());
        // The second of slack lets a poll date that is cut to whole seconds still count as not
        // before the read.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        report.ReadTransferFile(WorkFile({c.header.Frame()}));
        Table &row = PollRow(report.CurPollId);
        SCOPED_TRACE(c.ecrDate.toString().toStdString());
        EXPECT_EQ(row.fieldByName(QStringLiteral("EcrRptClass")).asString(), QStringLiteral("tKwaTestRpt"));
        EXPECT_EQ(row.fieldByName(QStringLiteral("EcrClass")).asString(), QStringLiteral("tEcr"));
        EXPECT_EQ(
            row.fieldByName(QStringLiteral("Ecr Date")).asDateTime(), QDateTime(c.ecrDate, QTime(0, 0)));
        EXPECT_GE(row.fieldByName(QStringLiteral("Poll Date")).asDateTime(), before);
        EXPECT_EQ(row.fieldByName(QStringLiteral("Polled Area")).asString(), c.area);
        EXPECT_EQ(row.fieldByName(QStringLiteral("Z Counter")).asInteger(), c.zCounter);
        EXPECT_EQ(row.fieldByName(QStringLiteral("Poll Type")).asString(), QString(QChar(c.header.type)));
        EXPECT_EQ(row.fieldByName(QStringLiteral("Misc Info 1")).asInteger(), 1234);
        EXPECT_EQ(row.fieldByName(QStringLiteral("Misc Info 2")).asInteger(), 1);
        EXPECT_EQ(row.fieldByName(QStringLiteral("Misc Info 3")).asInteger(), 7);
        // The register bytes are kept up to the first zero byte.
        EXPECT_EQ(row.fieldByName(QStringLiteral("Misc Data 1")).asString(), QString::fromLatin1("\x01\x03"));
    }
}

TEST_F(Kwa3000ReportTest, PollTypeOfTimeKeepingProjectionAndJournalReports)
{
    struct Case
    {
        const TClassRef &cls;
        int resetMode;
        char headerType;
        QString pollType;
        QString area;
    };
    // The header type is set against the reset mode in the first three cases, which shows that for
    // these classes and their descendants the poll type comes from option 5: 1 gives "Z" and 0
    // gives "X". A journal report takes neither and is marked "E.J." in type and area.
    const QList<Case> cases {
        {LineClass("tEcrRptKwa3000TimeKeeping"), 1, 'X', QStringLiteral("Z"), QStringLiteral("AREA 1")},
        {LineClass("tTestTimeKeepingZ9", "tEcrRptKwa3000TimeKeeping"), 0, 'Z', QStringLiteral("X"),
            QStringLiteral("AREA 1")},
        {LineClass("tEcrRptKwa3000PrdPrjSun", "tEcrRptKwa3000ProductProjection"), 1, 'X', QStringLiteral("Z"),
            QStringLiteral("AREA 1")},
        {LineClass("tTestJournalPart", "tEcrRptKwa3000Ej"), 1, 'X', QStringLiteral("E.J."),
            QStringLiteral("E.J.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cls.Name().toStdString());
        tKwaNamedRpt report(c.cls);
        report.SetOption(5, c.resetMode);
        Header header;
        header.type = uint8_t(c.headerType);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        report.ReadTransferFile(WorkFile({header.Frame()}));
        Table &row = PollRow(report.CurPollId);
        EXPECT_EQ(row.fieldByName(QStringLiteral("EcrRptClass")).asString(), c.cls.Name());
        EXPECT_EQ(row.fieldByName(QStringLiteral("Poll Type")).asString(), c.pollType);
        EXPECT_EQ(row.fieldByName(QStringLiteral("Polled Area")).asString(), c.area);
        if (c.pollType == QStringLiteral("E.J.")) {
            // A journal poll takes nothing from the header: its register date is the time of the
            // read, and the counters stay 0 although the frame holds 42 and 1234.
            EXPECT_GE(row.fieldByName(QStringLiteral("Ecr Date")).asDateTime(), before);
            for (const char *name : {"Z Counter", "Misc Info 1", "Misc Info 2", "Misc Info 3"})
                EXPECT_EQ(row.fieldByName(QString::fromLatin1(name)).asInteger(), 0) << name;
            EXPECT_EQ(row.fieldByName(QStringLiteral("Misc Data 1")).asString(), QStringLiteral("0"));
        } else {
            EXPECT_EQ(row.fieldByName(QStringLiteral("Z Counter")).asInteger(), 42);
        }
    }
}

TEST_F(Kwa3000ReportTest, AHeaderDateThatDoesNotExistFailsTheRead)
{
    tKwaTestRpt report;
    Header header;
    // 31 April passes the range check that turns an impossible month or day into 1, since 31 is a
    // possible day. It fails when the date is put together, and the read must then leave neither a
    // poll id nor an index row.
    header.month = 0x04;
    header.day = 0x31;
    EXPECT_EQ(messageOf<EConvertError>([&] { report.ReadTransferFile(WorkFile({header.Frame()})); }),
        QStringLiteral("Invalid argument to date encode"));
    EXPECT_EQ(report.CurPollId, 0);
    EXPECT_EQ(PollCount(), 0);
}

TEST_F(Kwa3000ReportTest, AHeaderBlockOfTheWrongLengthFailsTheRead)
{
    // A stray byte (a DLE that passed the check value) shifts every field
    // after it: the header is refused like a record block of the wrong size.
    for (int extra : {1, -1}) {
        SCOPED_TRACE(extra);
        tKwaTestRpt report;
        // The insertion makes 37 data bytes and shifts the fields from the month on. The removal
        // at offset 30 makes 35 but hits the zero fill behind the register bytes, so the fields
        // still look right and the length alone gives the damage away.
        QByteArray frame = Header().Frame();
        if (extra > 0)
            frame.insert(6, char(0x10));
        else
            frame.remove(30, 1);
        EXPECT_EQ(messageOf<ERecMismatch>([&] { report.ReadTransferFile(WorkFile({frame})); }),
            QStringLiteral("Block Size Mismatch, got: %1\r  expecting: 36").arg(36 + extra));
        EXPECT_EQ(PollCount(), 0);
    }
}

// A work file without its poll header (an empty block 1, or no block at
// all) fails the read: no record is stored under a poll that has no
// poll-index row. The same when the blocks are decoded as they come.
TEST_F(Kwa3000ReportTest, AReportWithoutItsHeaderBlockFailsAndStoresNothing)
{
    // Two valid records of six bytes. The same block is stored at the end of the test behind a
    // header, so the failures before it come from the missing header and not from the records.
    const QByteArray records = RecordBlock(QByteArray::fromHex("0001234C005C0000500D003C"));
    const struct
    {
        const char *name;
        QList<QByteArray> blocks;
        const char *message;
    } cases[] {{"empty block 1, then records", {QByteArray(), records},
                   "No poll header: block 1 of the report is empty"},
        {"empty block 1 alone", {QByteArray()}, "No poll header: block 1 of the report is empty"},
        {"no block", {}, "No poll header: the report has no blocks"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tKwaTestRpt report;
        EXPECT_EQ(messageOf<ERecMismatch>([&] { report.ReadTransferFile(WorkFile(c.blocks)); }),
            QLatin1String(c.message));
        EXPECT_EQ(report.CurPollId, 0);
        EXPECT_EQ(PollCount(), 0);
        EXPECT_EQ(SalesRows(report), QList<SalesRow> {});

        // The second way to read: blocks are handed over one at a time, and the finished decode is
        // then moved into the read. AddBlock takes the empty block without throwing, and the error
        // surfaces in ReadDecodedTransferFile with the same text as above.
        std::unique_ptr<TReportBlockDecode> decode = report.BeginBlockDecode();
        ASSERT_NE(decode, nullptr);
        for (const QByteArray &block : c.blocks)
            decode->AddBlock(block);
        EXPECT_EQ(messageOf<ERecMismatch>(
                      [&] { report.ReadDecodedTransferFile(WorkFile(c.blocks), std::move(decode)); }),
            QLatin1String(c.message));
        EXPECT_EQ(PollCount(), 0);
        EXPECT_EQ(SalesRows(report), QList<SalesRow> {});
    }

    // With its header the same records are stored under the poll's row.
    tKwaTestRpt report;
    report.ReadTransferFile(WorkFile({Header().Frame(), records}));
    EXPECT_EQ(PollCount(), 1);
    EXPECT_EQ(SalesRows(report).size(), 2);
}

TEST_F(Kwa3000ReportTest, ReportTextsAreCodePage1252)
{
    TRecBuffer buffer {};
    // 0x80 and 0x93 are the euro sign and a curly quote in code page 1252 but control codes in
    // Latin-1, so they tell the two apart. The replacement of 0x0E by "<" applies here as well.
    buffer[10] = 0x80;
    buffer[11] = 0x0E;
    buffer[12] = 0x93;
    buffer[13] = 'a';
    tKwaTestRpt report;
    EXPECT_EQ(report.DecodeText(buffer, 10, 4), QStringLiteral("\u20AC<\u201Ca"));
}

TEST_F(Kwa3000ReportTest, RecordBlocksBecomeRowsOfThePoll)
{
    // Each record block: two bytes of another report, this report's records,
    // two more bytes of another report.
    tKwaTestRpt report;
    // The first block has 22 data bytes, 22 - 4 = 18 for three records. The second has 10, which
    // leaves 6 for one, and that record gets memory number 4.
    report.header = 2;
    report.trailer = 4;
    const QByteArray frame1 = RecordBlock(QByteArray::fromHex("AAAA"
                                                              "0001234C005C"
                                                              "0000500D003C"
                                                              "9999999C999C"
                                                              "BBBB"));
    const QByteArray frame2 = RecordBlock(QByteArray::fromHex("AAAA"
                                                              "0000001C001C"
                                                              "BBBB"));
    report.ReadTransferFile(WorkFile({Header().Frame(), frame1, frame2}));
    const int id = report.CurPollId;
    ASSERT_GT(id, 0);
    EXPECT_EQ(SalesRows(report),
        (QList<SalesRow> {{id, 1, 12.34, 5}, {id, 2, -5.0, 3}, {id, 3, 99999.99, 999}, {id, 4, 0.01, 1}}));
    EXPECT_EQ(
        PollRow(id).fieldByName(QStringLiteral("Report Name")).asString(), QStringLiteral("Test Sales"));
}

TEST_F(Kwa3000ReportTest, RecordBlockLengthAndDecodedSizeAreChecked)
{
    tKwaTestRpt report;
    report.trailer = 4;
    std::unique_ptr<Table> table = report.OpenRptTable();
    TRecBuffer buffer {};
    // DecodeBlock is called directly here, so the test sets the block number and length that
    // DecodeRecord and the size check work from. With block 2 the memory numbers start at 1.
    report.BlkNo = 2;

    report.BlkLen = 8 + 4; // only the other reports' bytes
    report.DecodeBlock(*table, buffer);
    EXPECT_EQ(table->recordCount(), 0);

    // Two ways to be wrong: 3 bytes are no whole number of records, and 24 bytes are four whole
    // records where a block holds at most three. Both messages name the bytes left after framing
    // and trailer.
    report.BlkLen = 8 + 4 + 3;
    EXPECT_EQ(messageOf<ERecMismatch>([&] { report.DecodeBlock(*table, buffer); }),
        QStringLiteral("Block Size Mismatch, got: 3\r  expecting: 18"));
    report.BlkLen = 8 + 4 + 24;
    EXPECT_EQ(messageOf<ERecMismatch>([&] { report.DecodeBlock(*table, buffer); }),
        QStringLiteral("Block Size Mismatch, got: 24\r  expecting: 18"));

    // A record decoder that consumes 5 of 6 bytes.
    report.shortBy = 1;
    report.BlkLen = 8 + 4 + 12;
    // The count is 11, six bytes for the first record and five for the second, and not 10: the
    // shortfall of the first record does not carry over. The check comes after the records are
    // stored, so both rows are in the table when it throws.
    EXPECT_EQ(messageOf<ERecMismatch>([&] { report.DecodeBlock(*table, buffer); }),
        QStringLiteral("Decoded Record Size Mismatch, decoded: 11  expecting: 12"));
    EXPECT_EQ(table->recordCount(), 2);
}

TEST_F(Kwa3000ReportTest, CountTotalPairsFollowTheFlags)
{
    struct Case
    {
        uint8_t flags;
        QByteArray bytes; // at offset 10
        int advance;
        std::optional<double> total;
        std::optional<int> count;
        std::optional<double> bare;
    };
    // A pair of total 12.34 and count 5. The skip flags step over bytes that are there, so the
    // advance stays 6. The "no" flags say the bytes are absent: without the count the advance is
    // 4, and without the total the count 007C stands first and takes 2. ctBareName stores the
    // total under the item name itself.
    const QByteArray pair = QByteArray::fromHex("0001234C005C");
    const QList<Case> cases {
        {0, pair, 6, 12.34, 5, {}},
        {ctSkipCount, pair, 6, 12.34, {}, {}},
        {ctSkipTotal, pair, 6, {}, 5, {}},
        {ctNoCount, pair, 4, 12.34, {}, {}},
        {ctNoTotal, QByteArray::fromHex("007C"), 2, {}, 7, {}},
        {ctNoCount | ctNoTotal, pair, 0, {}, {}, {}},
        {ctNoCount | ctBareName, pair, 4, {}, {}, 12.34},
    };
    tKwaTestRpt report;
    std::unique_ptr<Table> table = report.OpenRptTable();
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.flags));
        TRecBuffer buffer {};
        std::copy(c.bytes.cbegin(), c.bytes.cend(), buffer.begin() + 10);
        table->append();
        // Starting at 10 rather than 0 shows that the offset passed in is where reading begins and
        // is advanced from there.
        int offset = 10;
        report.ReadCountTotal(*table, buffer, offset, QStringLiteral("Sales"), c.flags, 2, 4, 1, 100);
        EXPECT_EQ(offset, 10 + c.advance);
        // Keeps an empty field apart from a stored zero, since a flagged part must leave its field
        // null.
        auto value = [&](const char *name) -> std::optional<double> {
            kwa::db::Field f = table->fieldByName(QString::fromLatin1(name));
            return f.isNull() ? std::nullopt : std::optional<double>(f.asFloat());
        };
        EXPECT_EQ(value("Sales Total"), c.total);
        EXPECT_EQ(value("Sales Count"), c.count ? std::optional<double>(*c.count) : std::nullopt);
        EXPECT_EQ(value("Sales"), c.bare);
        // The row is dropped unposted. It has no poll id or memory number, and the next case needs
        // fresh null fields.
        table->cancel();
    }
}

// A figure its field cannot hold is stored as all nines and the read goes on;
// only a field the table lacks fails the record, and with it the read.
TEST_F(Kwa3000ReportTest, AFigureThatCannotBeStoredIsStoredAsAllNines)
{
    tKwaTestRpt report;
    std::unique_ptr<Table> table = report.OpenRptTable();
    // A total of 6 bytes into the money field, then a count of 6 bytes into
    // the long integer "Sales Count".
    const struct
    {
        // The limits of a 32-bit integer and their neighbours. 2147483647 and -2147483648 fit and
        // are stored; one step beyond either gives 999999, positive even for the negative figure.
        const char *count;
        double stored;
    } cases[] {{"02147483647C", 2147483647.0}, {"02147483648C", 999999.0}, {"99999999999C", 999999.0},
        {"02147483649D", 999999.0}, {"02147483648D", -2147483648.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        TRecBuffer buffer {};
        const QByteArray bytes = QByteArray::fromHex("99999999999C") + QByteArray::fromHex(c.count);
        std::copy(bytes.cbegin(), bytes.cend(), buffer.begin());
        table->append();
        int offset = 0;
        report.ReadCountTotal(*table, buffer, offset, QStringLiteral("Sales"), 0, 6, 6, 1, 100);
        EXPECT_EQ(offset, 12);
        EXPECT_EQ(table->fieldByName(QStringLiteral("Sales Total")).asFloat(), 999999999.99);
        EXPECT_EQ(table->fieldByName(QStringLiteral("Sales Count")).asFloat(), c.stored);
        table->cancel();
    }

    // A total the field cannot hold: here a long integer.
    TRecBuffer buffer {};
    // With no count, the bare name and a divisor of 1, the total 99999999999 goes straight into a
    // long integer field. A total is replaced by nine nines, a count by six.
    const QByteArray big = QByteArray::fromHex("99999999999C");
    std::copy(big.cbegin(), big.cend(), buffer.begin());
    table->append();
    int offset = 0;
    report.ReadCountTotal(
        *table, buffer, offset, QStringLiteral("Memory Number"), ctNoCount | ctBareName, 0, 6, 1, 1);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Memory Number")).asInteger(), 999999999);
    EXPECT_EQ(offset, 6);

    // A field the table lacks takes no stand-in either.
    offset = 0;
    const QString missing = messageOf<ERecMismatch>(
        [&] { report.ReadCountTotal(*table, buffer, offset, QStringLiteral("Tips"), 0, 2, 4, 1, 100); });
    EXPECT_TRUE(missing.contains(QStringLiteral("Tips Total"))) << qPrintable(missing);
    table->cancel();

    // Within a read the poll and all its records are stored, the figure as
    // all nines.
    tKwaTestRpt counts;
    // Four bytes of total and six of count make the record 10 bytes, so the 20 data bytes below
    // hold two records.
    counts.recSize = 10;
    counts.countWidth = 6;
    const QByteArray records = QByteArray::fromHex("0000100C99999999999C"
                                                   "0000200C00000000007C");
    counts.ReadTransferFile(WorkFile({Header().Frame(), RecordBlock(records)}));
    const int id = counts.CurPollId;
    ASSERT_GT(id, 0);
    EXPECT_EQ(PollCount(), 1);
    EXPECT_EQ(SalesRows(counts), (QList<SalesRow> {{id, 1, 1.0, 999999}, {id, 2, 2.0, 7}}));

    // A field the table lacks still fails the read, and nothing is kept.
    tKwaTestRpt tips;
    tips.itemName = QStringLiteral("Tips");
    EXPECT_THROW(tips.ReadTransferFile(WorkFile({Header().Frame(), RecordBlock(big.left(6))})), ERecMismatch);
    // The poll index row is withdrawn along with the records: the one poll still counted is that
    // of the read before.
    EXPECT_EQ(tips.CurPollId, 0);
    EXPECT_EQ(PollCount(), 1);
}

TEST_F(Kwa3000ReportTest, AChainSharesOutOneReportAmongItsParts)
{
    QList<Exported> exported;
    // Notes the state at the moment each part is exported, because the file name and the flags are
    // set anew along the chain and could not be told apart afterwards.
    SetAllPollsExportHook([&exported](TObject *sender) {
        const auto *part = dynamic_cast<const tEcrRpt *>(sender);
        ASSERT_NE(part, nullptr);
        exported.append({part->ClassName(), AllPollsExportFile, part->AppendExport, part->PrintAfterRead});
    });

    tKwaTestHead head;
    head.SetOwner(ecr.get());
    head.ExportAfterRead = true;
    const QString exportFile = root.file(QStringLiteral("sales.txt"));
    head.ExportFileName = exportFile;
    head.PrintAfterRead = true;
    head.ReadTransferFile(WorkFile({Header().Frame(),
        RecordBlock(QByteArray::fromHex("0001234C005C"
                                        "0000500D003C"))}));
    const int id = head.CurPollId;
    ASSERT_GT(id, 0);

    // One poll-index row per part, in chain order, with the same header values.
    ASSERT_EQ(PollCount(), 3);
    const QStringList classes {
        QStringLiteral("tKwaTestHead"), QStringLiteral("tKwaTestPartA"), QStringLiteral("tKwaTestPartB")};
    for (int i = 0; i < 3; ++i) {
        // Parts get consecutive poll ids counted from the head's, which CurPollId holds after the
        // read.
        Table &row = PollRow(id + i);
        EXPECT_EQ(row.fieldByName(QStringLiteral("EcrRptClass")).asString(), classes[i]);
        EXPECT_EQ(row.fieldByName(QStringLiteral("EcrClass")).asString(), QStringLiteral("tEcr"));
        EXPECT_EQ(row.fieldByName(QStringLiteral("Z Counter")).asInteger(), 42);
    }

    // Each part took its own slice of the record block.
    tKwaTestPartA partA;
    tKwaTestPartB partB;
    EXPECT_EQ(SalesRows(head), QList<SalesRow> {});
    EXPECT_EQ(SalesRows(partA), (QList<SalesRow> {{id + 1, 1, 12.34, 5}}));
    EXPECT_EQ(SalesRows(partB), (QList<SalesRow> {{id + 2, 1, -5.0, 3}}));

    // The export options go along the chain; printing stays with the head.
    EXPECT_EQ(exported,
        (QList<Exported> {{classes[0], exportFile, false, true}, {classes[1], exportFile, true, false},
            {classes[2], exportFile, true, false}}));
    int printPrompts = 0;
    for (const kwa::ui::Prompt &p : answers.prompts())
        printPrompts += p.text == QStringLiteral("ReportFormClass is NIL.");
    EXPECT_EQ(printPrompts, 1);
}

// Another session's poll comes while a chain decodes: the decode lets
// nothing run inside it, so the other is stored after it, and each chain's
// rows get consecutive poll ids, with nothing in between.
TEST_F(Kwa3000ReportTest, AChainGetsConsecutivePollIdsWhileAnotherPollIsStored)
{
    tKwaTestHead other;
    other.SetOwner(ecr.get());
    // A file of its own, because WorkFile rewrites the fixture's file for the head's read further
    // down.
    TWorkFile otherFile(root.file(QStringLiteral("KwaparlanWORKFILE2.ECR")));
    WriteBlocks(otherFile, {Header().Frame(), RecordBlock(QByteArray::fromHex("0000100C001C0000200C002C"))});
    int othersDuring = 0;
    // Declared after the objects the queued call uses, so it is destroyed before them. Should the
    // test end early, Qt drops the pending call with its receiver instead of running it on dead
    // locals.
    QObject receiver;
    QMetaObject::invokeMethod(
        &receiver,
        [&] {
            // Runs whenever posted events are delivered. Had the head's decode processed events,
            // this chain would have been stored in the middle of it and PollCount would not be 3
            // right after the head's read.
            other.ReadTransferFile(otherFile);
            othersDuring = PollCount();
        },
        Qt::QueuedConnection);

    tKwaTestHead head;
    head.SetOwner(ecr.get());
    head.ReadTransferFile(WorkFile({Header().Frame(),
        RecordBlock(QByteArray::fromHex("0001234C005C"
                                        "0000500D003C"))}));
    EXPECT_EQ(PollCount(), 3);
    // Delivers the queued read now. The count it notes is the head's three rows plus its own
    // three.
    QCoreApplication::sendPostedEvents();
    // The other session's chain was stored whole after this one.
    EXPECT_EQ(othersDuring, 6);
    ASSERT_EQ(PollCount(), 6);
    const int id = head.CurPollId;
    const QStringList classes {
        QStringLiteral("tKwaTestHead"), QStringLiteral("tKwaTestPartA"), QStringLiteral("tKwaTestPartB")};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PollRow(id + i).fieldByName(QStringLiteral("EcrRptClass")).asString(), classes[i]) << i;
    // Each chain spans three ids from its CurPollId, and the two spans must not overlap, whichever
    // comes first.
    EXPECT_TRUE(other.CurPollId + 2 < id || id + 2 < other.CurPollId);
    tKwaTestPartA partA;
    // The table of part A holds one row from each of the two polls.
    EXPECT_EQ(SalesRows(partA).size(), 2);
}
