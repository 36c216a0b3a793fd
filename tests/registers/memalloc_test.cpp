/*
 * Follows the memory allocation record of the KWA 3000 registers from a received block into its
 * table row, and from there back to the work file or into the driver's copy. Builders put together
 * the bytes of the four record layouts, and Expected gives the row each should produce. The
 * fixture stages a block in the work file, lets a program object read it and reads the first row
 * back. Sending and copying work from the stored row, so a test receives first. Received and sent
 * blocks use the same work file, each replacing what was there.
 */
#include "core/global_databases.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg_kwa3000_memalloc.h"
#include "registers/work_file.h"
#include "tests/registers/register_test_support.h"
#include "tests/support/qt_printers.h"
#include "tests/support/simulator_paths.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <initializer_list>

using kwa::db::Table;

namespace {

// A register record assembled field by field.
class Record
{
public:
    Record &text(const char *text)
    {
        // Adds no padding or terminator, so the text must have the exact width of its field.
        m_bytes.append(text);
        return *this;
    }
    // Unsigned packed BCD of `width` bytes.
    Record &bcd(int value, int width)
    {
        QByteArray field(width, '\0');
        // Fills from the last byte back, two digits a byte: 1000 in two bytes gives 00, then 10,
        // so the field is 10 00. Digits that do not fit are dropped without notice, so test values
        // must stay within the width.
        for (int i = width - 1; i >= 0; --i) {
            const int pair = value % 100;
            value /= 100;
            field[i] = char((pair / 10) << 4 | pair % 10);
        }
        m_bytes.append(field);
        return *this;
    }
    Record &raw(std::initializer_list<int> bytes)
    {
        for (const int b : bytes)
            m_bytes.append(char(b));
        return *this;
    }
    // Lets a chain of calls be returned directly as the record's bytes.
    operator QByteArray() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Fields 7 to 17, the same in every layout but for the coupon shift.
Record &Middle(Record &r)
{
    // Adds 17 bytes to the caller's record and returns that same record, so the caller can go on
    // with the fields of its layout.
    return r.bcd(300, 2)
        .bcd(20, 2)
        .bcd(4, 1)
        .bcd(24, 1)
        .bcd(10, 1)
        .raw({1})
        .bcd(50, 1)
        .bcd(3, 2)
        .bcd(2000, 2)
        .bcd(150, 2)
        .bcd(200, 2);
}

Record Head(const char *rom)
{
    // The 13 bytes before the coupon: five of version text and four two-byte numbers.
    Record r;
    r.text(rom).bcd(1000, 2).bcd(10, 2).bcd(50, 2).bcd(20, 2);
    return r;
}

// 36 bytes, one-byte coupon 25; the last byte unused.
QByteArray OneByteCouponRecord()
{
    // 13 + 1 + 17 + 5 bytes. The spare byte makes it as long as the two-byte coupon record, so
    // length alone cannot tell these two apart.
    Record r = Head("V0221");
    r.bcd(25, 1);
    return Middle(r).bcd(30, 2).bcd(5, 2).raw({0});
}

// 36 bytes, two-byte coupon 125.
QByteArray TwoByteCouponRecord()
{
    // The wider coupon moves each later field by one byte and takes up the room of the spare one.
    Record r = Head("V0220");
    r.bcd(125, 2);
    return Middle(r).bcd(30, 2).bcd(5, 2);
}

// 40 bytes: two-byte coupon 125 and the tail.
QByteArray TailRecord()
{
    // The tail is two flags and a two-byte stock number after the 36 bytes of the shorter layout.
    Record r = Head("V0302");
    r.bcd(125, 2);
    return Middle(r).bcd(30, 2).bcd(5, 2).raw({1, 1}).bcd(40, 2);
}

// 37 bytes: one-byte coupon 25 and the 4.x fields.
QByteArray FourXRecord()
{
    // After the middle fields come a flag, KPG Desc, Two Byte Codes and the two language codes.
    // There is no credit tracking or discount field in this layout.
    Record r = Head("V0402");
    r.bcd(25, 1);
    return Middle(r).raw({1}).bcd(8, 1).bcd(7, 2).raw({0, 2});
}

using Row = QMap<QString, QVariant>;

// What a record of the given layout holds, every one of the 26 fields.
Row Expected(TMemAllocLayout layout)
{
    // Starts from the one-byte coupon layout. Fields that a record does not carry are listed as 0
    // or false, not left out, because ExpectRow compares the field names too.
    Row row {
        {QStringLiteral("Rom Version"), QStringLiteral("V0221")},
        {QStringLiteral("PLU"), 1000},
        {QStringLiteral("Price Schedule"), 10},
        {QStringLiteral("Condiment Table"), 50},
        {QStringLiteral("Condiment Chain"), 20},
        {QStringLiteral("Coupon"), 25},
        {QStringLiteral("Employee"), 300},
        {QStringLiteral("Cashier"), 20},
        {QStringLiteral("Shift in Day"), 4},
        {QStringLiteral("Time Period"), 24},
        {QStringLiteral("Prod Mix Group"), 10},
        {QStringLiteral("Product Projections"), true},
        {QStringLiteral("Item Trans"), 50},
        {QStringLiteral("Order Track"), 3},
        {QStringLiteral("Electronic Journal"), 2000},
        {QStringLiteral("Inventory Recipe"), 150},
        {QStringLiteral("Inventory Items"), 200},
        {QStringLiteral("Credit Tracking"), 30},
        {QStringLiteral("Discount Catagory"), 5},
        {QStringLiteral("Protected Pre-Poll"), false},
        {QStringLiteral("Logo"), false},
        {QStringLiteral("Spec Itm Stock"), 0},
        {QStringLiteral("KPG Desc"), 0},
        {QStringLiteral("Two Byte Codes"), 0},
        {QStringLiteral("KP Language"), 0},
        {QStringLiteral("RCPT Language"), 0},
    };
    switch (layout) {
    case TMemAllocLayout::OneByteCoupon:
        break;
    case TMemAllocLayout::TwoByteCoupon:
        row[QStringLiteral("Rom Version")] = QStringLiteral("V0220");
        row[QStringLiteral("Coupon")] = 125;
        break;
    case TMemAllocLayout::TwoByteCouponTail:
        row[QStringLiteral("Rom Version")] = QStringLiteral("V0302");
        row[QStringLiteral("Coupon")] = 125;
        row[QStringLiteral("Protected Pre-Poll")] = true;
        row[QStringLiteral("Logo")] = true;
        row[QStringLiteral("Spec Itm Stock")] = 40;
        break;
    case TMemAllocLayout::FourX:
        row[QStringLiteral("Rom Version")] = QStringLiteral("V0402");
        // The 4.x record has no bytes for these two, so the values of the base row must not
        // remain.
        row[QStringLiteral("Credit Tracking")] = 0;
        row[QStringLiteral("Discount Catagory")] = 0;
        row[QStringLiteral("Logo")] = true;
        row[QStringLiteral("KPG Desc")] = 8;
        row[QStringLiteral("Two Byte Codes")] = 7;
        row[QStringLiteral("RCPT Language")] = 2;
        break;
    }
    return row;
}

// The payload of a received block: the frame after DLE-destuffing.
QByteArray ReceivedBlock(const QByteArray &record)
{
    // The lengths are given because the zero bytes would otherwise end the strings early. The
    // header says no blocks to come and one record; the CRC is left zero, so reading must not
    // depend on it.
    return QByteArray("\x10\x02\x00\x01", 4) + record + QByteArray("\x10\x03\x00\x00", 4);
}

QString FixturePath(const QString &name)
{
    return QDir(simulatorFixtures()).filePath(name);
}

class MemAllocTest : public ::testing::Test
{
protected:
    // Done once, before the tests make drivers and program objects through their class references.
    static void SetUpTestSuite() { RegisterEcrKwa3000Classes(); }

    void SetUp() override
    {
        // Data folder and work file both belong to this test's own root, so no row or block
        // carries over from another test.
        const QString dataFolder = ConfigureDataAlias(root);
        workFile.SetFileName(root.file(QStringLiteral("TestWORKFILE1.ECR")));
    }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the files are closed while the temporary
        // folder still exists.
        workFile.Close();
        FreeProgDatabase();
    }

    // Stages the blocks in the work file as the link does after a receive.
    void StageReceived(const QList<QByteArray> &blocks) { WriteBlocks(workFile, blocks); }

    void Receive(tEcrPrg &prg, const QByteArray &record)
    {
        // Replaces the whole content of the work file, so the object sees this one record only.
        StageReceived({ReceivedBlock(record)});
        prg.ReadTransferFile(workFile);
    }

    // The blocks of the work file.
    QList<QByteArray> WrittenBlocks()
    {
        // A second object on the same file leaves the position and state of the fixture's own one
        // alone.
        TWorkFile file(workFile.FileName());
        file.OpenRead();
        const int32_t count = file.ReadCount();
        QList<QByteArray> blocks;
        QByteArray block;
        while (!file.AtEnd()) {
            file.ReadBlock(block);
            blocks.append(block);
        }
        // The stored count is compared with the blocks found by reading to the end, so a wrong
        // count shows even where the blocks are right.
        EXPECT_EQ(count, blocks.size());
        return blocks;
    }

    static Row FirstRow(tEcrPrg &prg, int *rowCount = nullptr)
    {
        Table *table = nullptr;
        // The table still belongs to the program object; the caller closes it but does not delete
        // it.
        prg.OpenTable(table);
        Row row;
        if (rowCount)
            *rowCount = table->recordCount();
        // Each value is read by the kind of its field, so a flag arrives as a bool and not as a
        // number.
        for (const QString &name : tEcrPrgKwa3000MemAlloc::FieldNames()) {
            const kwa::db::Field field = table->fieldByName(name);
            if (field.kind() == kwa::db::FieldKind::Alpha)
                row[name] = field.asString();
            else if (field.kind() == kwa::db::FieldKind::Logical)
                row[name] = field.asBool();
            else
                row[name] = field.asInteger();
        }
        // Left closed, so the next transfer can open the table itself.
        table->close();
        return row;
    }

    static void ExpectRow(const Row &actual, const Row &expected)
    {
        // The names must match first; otherwise a missing field would be compared as an empty
        // value.
        ASSERT_EQ(actual.keys(), expected.keys());
        // As text, true and 1 differ, so a flag stored as a number would fail here too.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(actual.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    }

    // Declared first and so destroyed last, after the work file that lies in it.
    TempRoot root;
    TWorkFile workFile;
    // Collects the messages shown to the user, so a test can check them.
    kwa::ui::TestAnswers answers;
};

struct DecodeCase
{
    const char *name;
    // The receiving object's class.
    const TClassRef &prgClass;
    // The driver that owns it, or null.
    const TClassRef *driverClass;
    QByteArray record;
    TMemAllocLayout expected;
};

TEST_F(MemAllocTest, EachLayoutIsDecodedByTheLengthOfTheRecordAndTheFirmwareThatSentIt)
{
    // A 36-byte record fits two layouts, and a wrong choice gives believable numbers: the one-byte
    // record goes on 25 03 00 00 20 after its head, which in the two-byte layout would read as
    // coupon 2503 and employee 0. Hence the cases pair each record with a table class, a driver,
    // or neither.
    const DecodeCase cases[] = {
        {"one-byte coupon, 2.21 table", tEcrPrgKwa3000MemAllocV221::StaticClass(), nullptr,
            OneByteCouponRecord(), TMemAllocLayout::OneByteCoupon},
        {"two-byte coupon, 2.25 table", tEcrPrgKwa3000MemAllocV225::StaticClass(), nullptr,
            TwoByteCouponRecord(), TMemAllocLayout::TwoByteCoupon},
        {"tail, 3.02 table", tEcrPrgKwa3000MemAllocV302::StaticClass(), nullptr, TailRecord(),
            TMemAllocLayout::TwoByteCouponTail},
        {"4.x fields, 4.02 table", tEcrPrgKwa3000MemAllocV402::StaticClass(), nullptr, FourXRecord(),
            TMemAllocLayout::FourX},
        // The length decides for 37 and 40 bytes, whatever the table's class.
        {"tail, 2.21 table", tEcrPrgKwa3000MemAllocV221::StaticClass(), nullptr, TailRecord(),
            TMemAllocLayout::TwoByteCouponTail},
        {"4.x fields, 3.02 table", tEcrPrgKwa3000MemAllocV302::StaticClass(), nullptr, FourXRecord(),
            TMemAllocLayout::FourX},
        // The logon's object is of the line's base class: a 36-byte record is
        // read in the layout of the driver's firmware.
        {"one-byte coupon at logon of a 2.21", tEcrPrgKwa3000MemAlloc::StaticClass(),
            &tEcrKwa3000V0221::StaticClass(), OneByteCouponRecord(), TMemAllocLayout::OneByteCoupon},
        {"one-byte coupon at logon of a 0.61", tEcrPrgKwa3000MemAlloc::StaticClass(),
            &tEcrKwa3000V0061::StaticClass(), OneByteCouponRecord(), TMemAllocLayout::OneByteCoupon},
        {"two-byte coupon at logon of a 2.20", tEcrPrgKwa3000MemAlloc::StaticClass(),
            &tEcrKwa3000V0220::StaticClass(), TwoByteCouponRecord(), TMemAllocLayout::TwoByteCoupon},
        {"tail at logon of a 3.05", tEcrPrgKwa3000MemAlloc::StaticClass(), &tEcrKwa3000V0305::StaticClass(),
            TailRecord(), TMemAllocLayout::TwoByteCouponTail},
        {"4.x fields at logon of a 4.03", tEcrPrgKwa3000MemAlloc::StaticClass(),
            &tEcrKwa3000V0403::StaticClass(), FourXRecord(), TMemAllocLayout::FourX},
        {"one-byte coupon at logon without a driver", tEcrPrgKwa3000MemAlloc::StaticClass(), nullptr,
            OneByteCouponRecord(), TMemAllocLayout::OneByteCoupon},
        // A length no layout has: the table's own layout, short record and all.
        {"35 bytes, 2.21 table", tEcrPrgKwa3000MemAllocV221::StaticClass(), nullptr,
            OneByteCouponRecord().left(35), TMemAllocLayout::OneByteCoupon},
    };
    // The 35-byte case has lost only the spare last byte, so its row is still complete.
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the program object, so the driver outlives the object that points to it.
        std::unique_ptr<tEcr> driver;
        if (c.driverClass)
            driver = tEcr::CreateOfClass(*c.driverClass);
        std::unique_ptr<TObject> object = c.prgClass.CreateBlank();
        // The cast holds because each class in the table is the memory allocation class or derived
        // from it.
        auto *prg = static_cast<tEcrPrgKwa3000MemAlloc *>(object.get());
        prg->SetOwner(driver.get());

        Receive(*prg, c.record);

        int rows = 0;
        // The cases share one stored table, so a row count of 1 also shows that a receive replaces
        // the earlier row instead of adding to it.
        ExpectRow(FirstRow(*prg, &rows), Expected(c.expected));
        EXPECT_EQ(rows, 1);
        // LayoutClass names the class whose layout was used, which need not be the object's own:
        // the 2.21 table reads a 40-byte record by the tail layout. It is checked for null before
        // it is followed.
        ASSERT_NE(prg->LayoutClass, nullptr);
        EXPECT_EQ(MemAllocLayoutOf(*prg->LayoutClass), c.expected);
    }
}

TEST_F(MemAllocTest, TheSimulatorsFortyByteRecordReadsTheTwoByteCouponOnAnyTable)
{
    TWorkFile fixture(FixturePath(QStringLiteral("prg_0E.blocks")));
    fixture.OpenRead();
    ASSERT_EQ(fixture.ReadCount(), 1);
    QByteArray payload;
    fixture.ReadBlock(payload);
    // Two bytes stand before the 40 of the record.
    ASSERT_EQ(payload.size(), 42);

    tEcrPrgKwa3000MemAllocV221 prg;
    // Receive adds a header of its own, so the fixture's two leading bytes are cut off first.
    Receive(prg, payload.mid(2));

    const Row row = FirstRow(prg);
    EXPECT_EQ(row.value(QStringLiteral("Rom Version")).toString(), QStringLiteral("V0302"));
    // The two coupon bytes are 00 12. Read in the 2.21 table's own one-byte layout, the coupon
    // would be 0 and the fields after it off by one byte.
    EXPECT_EQ(row.value(QStringLiteral("Coupon")).toInt(), 12);
    EXPECT_EQ(row.value(QStringLiteral("Employee")).toInt(), 100);
    EXPECT_EQ(row.value(QStringLiteral("Inventory Items")).toInt(), 200);
    EXPECT_EQ(row.value(QStringLiteral("Spec Itm Stock")).toInt(), 40);
    EXPECT_TRUE(row.value(QStringLiteral("Protected Pre-Poll")).toBool());
}

TEST_F(MemAllocTest, SendingWritesBackTheBytesThatWereReceived)
{
    struct Case
    {
        const TClassRef &prgClass;
        QByteArray record;
    } cases[] = {
        {tEcrPrgKwa3000MemAllocV221::StaticClass(), OneByteCouponRecord()},
        {tEcrPrgKwa3000MemAllocV225::StaticClass(), TwoByteCouponRecord()},
        {tEcrPrgKwa3000MemAllocV302::StaticClass(), TailRecord()},
        {tEcrPrgKwa3000MemAllocV402::StaticClass(), FourXRecord()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prgClass.Name().toStdString());
        std::unique_ptr<TObject> object = c.prgClass.CreateBlank();
        auto *prg = static_cast<tEcrPrgKwa3000MemAlloc *>(object.get());
        // Each class here is paired with a record of its own layout, so its record size must equal
        // the length received.
        EXPECT_EQ(prg->PrgRecSize(), c.record.size());

        Receive(*prg, c.record);
        prg->WriteTransferFile(workFile, true);

        const QList<QByteArray> blocks = WrittenBlocks();
        ASSERT_EQ(blocks.size(), 1);
        // A sent block opens with its number, 1, and the record count, 1, where the received one
        // had its blocks to come. The record must match to the last byte, the spare zero included.
        EXPECT_EQ(blocks[0], QByteArray("\x01\x01", 2) + c.record);
    }
}

TEST_F(MemAllocTest, AValueTooLargeForItsRegisterFieldStopsTheSendInsteadOfBeingCut)
{
    tEcrPrgKwa3000MemAllocV221 prg;
    Receive(prg, OneByteCouponRecord());
    Table *table = nullptr;
    prg.OpenTable(table);
    // The value is changed in the table, since the bytes of a received one-byte coupon could not
    // carry it. Cut to two digits, 150 would go out as 50, a wrong but believable value.
    table->edit();
    table->fieldByName(QStringLiteral("Coupon")).setAsInteger(150); // one BCD byte holds 99
    table->post();
    table->close();

    // A work file from an earlier transfer stays as it was.
    StageReceived({QByteArray("old")});
    // The raw bytes are kept, so the later comparison covers the count and the block together.
    QFile file(workFile.FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // The conversion must fail before the file is touched; a half-written work file could be taken
    // for a finished one.
    EXPECT_ANY_THROW(prg.WriteTransferFile(workFile, true));
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Got Exception Converting Data, Aborting")});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(MemAllocTest, CopyToEcrFillsTheDriversCopyFromTheStoredRow)
{
    // The driver comes first so that it outlives the object it owns.
    auto driver = tEcr::New<tEcrKwa3000V0302>();
    // As at logon: an object of the line's base class owned by the driver.
    tEcrPrgKwa3000MemAlloc prg(driver.get());
    Receive(prg, TailRecord());

    prg.CopyToEcr();

    // Fields not set here, such as those of the 4.x layout, keep their defaults, and the
    // comparison covers them as well.
    TMemAllocCopy expected;
    expected.RomVersion = QStringLiteral("V0302");
    expected.PLU = 1000;
    expected.PriceSchedule = 10;
    expected.CondimentTable = 50;
    expected.CondimentChain = 20;
    expected.Coupon = 125;
    expected.Employee = 300;
    expected.Cashier = 20;
    expected.ShiftInDay = 4;
    expected.TimePeriod = 24;
    expected.ProdMixGroup = 10;
    expected.ProductProjections = true;
    expected.ItemTrans = 50;
    expected.OrderTrack = 3;
    expected.ElectronicJournal = 2000;
    expected.InventoryRecipe = 150;
    expected.InventoryItems = 200;
    expected.CreditTracking = 30;
    expected.DiscountCatagory = 5;
    expected.ProtectedPrePoll = true;
    expected.Logo = true;
    expected.SpecItmStock = 40;
    // The length of the record the row was read from.
    expected.RecordLength = 40;
    EXPECT_TRUE(driver->MemAllocCopy == expected);
    // The comparison of the whole only says true or false; these two print the values of the
    // fields that most depend on the layout.
    EXPECT_EQ(driver->MemAllocCopy.RomVersion, expected.RomVersion);
    EXPECT_EQ(driver->MemAllocCopy.Coupon, expected.Coupon);

    // The table is closed again.
    ASSERT_NE(prg.PrgTable(), nullptr);
    EXPECT_FALSE(prg.PrgTable()->isOpen());
}

TEST_F(MemAllocTest, CopyToEcrRefusesAnOwnerThatIsNoKwa3000Driver)
{
    // A driver of another line has no copy to fill, and neither has an object without an owner, so
    // both calls throw.
    auto other = tEcr::New<tEcrKwa2000>();
    tEcrPrgKwa3000MemAlloc owned(other.get());
    EXPECT_THROW(owned.CopyToEcr(), Exception);
    tEcrPrgKwa3000MemAlloc orphan;
    EXPECT_THROW(orphan.CopyToEcr(), Exception);
}

TEST_F(MemAllocTest, LanguageFieldsShowAndTakeTheLanguageNames)
{
    tEcrPrgKwa3000MemAllocV402 prg;
    Receive(prg, FourXRecord());
    Table *table = nullptr;
    prg.OpenTable(table);
    // OpenTable must hand out the data module's own table, not a second one on the same data.
    ASSERT_EQ(table, prg.DataModule()->tblEcrPrgKwa3000MemAlloc());
    // The field objects are taken once and follow the table through all the edits below.
    kwa::db::Field kp = table->fieldByName(QStringLiteral("KP Language"));
    kwa::db::Field rcpt = table->fieldByName(QStringLiteral("RCPT Language"));
    EXPECT_EQ(kp.displayText(), QStringLiteral("English"));
    EXPECT_EQ(rcpt.displayText(), QStringLiteral("Korean"));

    // A language name is found anywhere in the typed text, in upper or lower case, so "my korean
    // keyboard" stores 2. Text without a known name, or no text, stores 0, which is English.
    const struct
    {
        const char *typed;
        int stored;
        const char *shown;
    } typings[] = {
        {"  korean ", 2, "Korean"},
        {"Chinese", 1, "Chinese"},
        {"ENGLISH", 0, "English"},
        {"my korean keyboard", 2, "Korean"},
        {"French", 0, "English"},
        {"", 0, "English"},
    };
    for (const auto &t : typings) {
        SCOPED_TRACE(t.typed);
        table->edit();
        // setText goes through the translation from name to code; setAsInteger further down stores
        // a code as it is.
        rcpt.setText(QString::fromLatin1(t.typed));
        table->post();
        EXPECT_EQ(rcpt.asInteger(), t.stored);
        EXPECT_EQ(rcpt.displayText(), QString::fromLatin1(t.shown));
    }

    // A stored code outside the list, or none, shows as English.
    table->edit();
    // 7 has no name in the list, and the cleared field holds no value at all.
    kp.setAsInteger(7);
    rcpt.clear();
    table->post();
    EXPECT_EQ(kp.displayText(), QStringLiteral("English"));
    EXPECT_EQ(rcpt.displayText(), QStringLiteral("English"));
    table->close();
}

TEST_F(MemAllocTest, EveryTableOfTheFamilySharesOneTableNamedAfterTheBase)
{
    tEcrPrgKwa3000MemAllocV302 sender;
    Receive(sender, TailRecord());
    // Another firmware's table of the same program ID reads the same row.
    tEcrPrgKwa3000MemAllocV402 other;
    EXPECT_EQ(other.PrgTableName(), QStringLiteral("Default.tEcrPrgKwa3000MemAlloc"));
    // The 4.x record has no stock field, yet its object reads the 40 that the 3.02 one stored,
    // because the shared table has the columns of every layout.
    EXPECT_EQ(FirstRow(other).value(QStringLiteral("Spec Itm Stock")).toInt(), 40);
    // 14 is 0E in hexadecimal, the number in the name of the simulator's file for this program.
    EXPECT_EQ(other.PrgCode(), 14);
    EXPECT_EQ(other.PrgName(), QStringLiteral("Memory Allocation"));
}

} // namespace
