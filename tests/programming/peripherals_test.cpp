/*
 * Checks byte for byte how the peripheral programs are packed into blocks and unpacked again. A
 * typical test stores rows, inspects what Send produces, wraps data in Frame and compares Rows
 * after Receive; the table is often emptied in between, so that the values can only come from the
 * frame. The RS-232 and printer tables travel together, so sending or receiving the RS-232 program
 * also reads or fills the printer program of the same driver. Other tests cover the words shown
 * for coded fields and the data modules that hold the table components.
 */
#include "core/object_record.h"
#include "programming/kwa3000_rs232_config.h"
#include "programming/prg_table_layout.h"
#include "tests/programming/programming_test_support.h"
#include "tests/support/raised_message.h"

// The peripheral tables: the RS-232 configuration and the printer tables
// sharing the block of program 29 (every record size), the card reader, the
// condiment tables and the keyboard layout data. Records worked out by hand.

namespace {

// The names become map keys, which are case-sensitive; a repeated name keeps its last value.
QVariantMap Row(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QVariantMap row;
    for (const auto &[name, value] : values)
        row.insert(QLatin1String(name), value);
    return row;
}

// `size` bytes of zeros with the pieces put in at their offsets.
QByteArray Bytes(int size, std::initializer_list<std::pair<int, QByteArray>> pieces)
{
    QByteArray bytes(size, '\0');
    // A piece replaces as many bytes as it has itself, so the size holds as long as the piece ends
    // within it. Where pieces overlap, the later one wins.
    for (const auto &[at, piece] : pieces)
        bytes.replace(at, piece.size(), piece);
    return bytes;
}

// Fills a text up to the width of its field in the record. leftJustified does not cut here, so a
// longer text would keep its length and shift what follows.
QString Padded(const char *text, int width)
{
    return QString::fromLatin1(text).leftJustified(width, QLatin1Char(' '));
}

class PeripheralsTest : public ProgrammingTest
{
protected:
    // Checks the expected fields alone; others in the row go unnoticed. Comparing as strings lets
    // an int match a number stored as another type. A field missing from the row reads as an empty
    // string, because operator[] on a const map returns a default value.
    static void ExpectRow(const QVariantMap &row, const QVariantMap &expected)
    {
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            EXPECT_EQ(row[it.key()].toString(), it.value().toString()) << it.key().toStdString();
    }
};

// The settings of one register, and the record each RS-232 class makes of
// them: the 124-byte class of 3.03 leaves the card ports out, the 3.04 one
// carries everything.
TEST_F(PeripheralsTest, RS232RecordsByFirmware)
{
    const QVariantMap settings = Row({{"Printer Type1", 3}, {"printer Type2", 1}, {"Print First Retry", 5},
        {"KVS Method", 2}, {"KVS Data Port", 1203}, {"KVS Back-Up Port", 45}, {"Port", 2},
        {"Message1Secs", 10}, {"Message2Secs", 5}, {"Message1-1", Padded("WELCOME", 20)},
        {"Message2-2", Padded("<SALE>", 20)}, {"Scale Port", 1}, {"ScaleEnable", true}, {"ManualEntry", true},
        {"BaseWeight", 1}, {"Rounding", 2}, {"Decimal Point for Weight", 3}, {"Dec Pos on Reports", 2},
        {"EnableCredit", true}, {"PrntDtlAtBatch", true}, {"CrdtCrdPort", 1234}, {"LogPort", 3},
        {"RspTimOut", 30}, {"StlmntCps", 2}});
    // Numbers are packed two decimal digits to a byte: data port 1203 is 12 03, back-up port 45 is
    // 00 45. Four 20-byte messages start at offset 15; the two never set are '0' characters, and
    // "<" and ">" become 0E and 0F. At 100 comes the scale port, then 05 for its two flags, then a
    // byte for each of the four weight and decimal settings.
    const QByteArray common = Bytes(106,
        {{0, Hex("03 01 00 05 00 02 1203 0045 02 0000 10 05")},
            {15, QByteArray("WELCOME") + QByteArray(13, ' ')}, {35, QByteArray(40, '0')},
            {75, Hex("0E") + "SALE" + Hex("0F") + QByteArray(14, ' ')}, {100, Hex("01 05 01 02 03 02")}});
    struct Case
    {
        const char *firmware;
        const char *cls;
        int payload;
        int count;
        QByteArray record;
        QVariantMap readBack; // besides the settings sent
    };
    // At offset 116, 11 hex carries EnableCredit and PrntDtlAtBatch, and 51 adds PrntExpDate. The
    // 3.03 record has zeros after that byte, so a CrdtCrdPort stored as 1234 comes back as 0;
    // readBack lists such differences.
    const Case cases[] = {
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000RS232Config", 361, 9,
            Bytes(122, {{0, common}, {116, Hex("11 1234 03 30 02")}}), {}},
        {"tEcrKwa3000V0303", "tEcrPrgKwa3000RS232Config303", 363, 11,
            Bytes(124, {{0, common}, {116, Hex("11")}}),
            Row({{"CrdtCrdPort", 0}, {"LogPort", 0}, {"RspTimOut", 0}, {"StlmntCps", 0}})},
        {"tEcrKwa3000V0305", "tEcrPrgKwa3000RS232Config305", 363, 11,
            Bytes(124, {{0, common}, {116, Hex("51 1234 03 30 02 04 05")}}),
            Row({{"PrntExpDate", true}, {"DbtCrdPort", 4}, {"DbtLogPort", 5}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cls);
        tEcr &ecr = Driver(QLatin1String(c.firmware));
        tEcrPrg &rs232 = Program(ecr, QLatin1String(c.cls));
        QVariantMap row = settings;
        // Only non-zero values are stored before sending. The zeros stand for settings this record
        // loses, and storing them would hide the loss.
        for (auto it = c.readBack.constBegin(); it != c.readBack.constEnd(); ++it)
            if (it.value().toInt() != 0)
                row.insert(it.key(), it.value()); // the 3.04 fields
        EditRow(rs232, 0, row);
        const QList<QByteArray> blocks = Send(rs232);
        ASSERT_EQ(blocks.size(), 1);
        // Two leading bytes, three printer tables of 79 bytes and the record make the payload: 2 +
        // 237 + 122 = 361 for the first case. The record therefore starts at 239.
        EXPECT_EQ(blocks[0].size(), c.payload);
        EXPECT_EQ(uint8_t(blocks[0][0]), 1);
        EXPECT_EQ(uint8_t(blocks[0][1]), c.count);
        EXPECT_EQ(blocks[0].mid(239).toHex(' ').toStdString(), c.record.toHex(' ').toStdString());

        SetRows(rs232, {});
        Receive(rs232, {Frame(QByteArray(237, '\0') + c.record, c.count)});
        const QList<QVariantMap> rows = Rows(rs232);
        ASSERT_EQ(rows.size(), 1);
        // Later inserts win: the settings sent come first, and the values this record changes are
        // laid over them.
        QVariantMap expected = settings;
        for (auto it = c.readBack.constBegin(); it != c.readBack.constEnd(); ++it)
            expected.insert(it.key(), it.value());
        // A message never set holds the digits a new table reads from zeros.
        expected.insert(QStringLiteral("Message1-2"), QString(20, QLatin1Char('0')));
        ExpectRow(rows[0], expected);
    }
}

// The 116-byte record ends before the credit-card flags: they are not sent,
// and a receive (whose frame goes on with DLE ETX) keeps the stored values.
TEST_F(PeripheralsTest, RS232ShortRecordKeepsItsFlags)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    tEcrPrg &rs232 = Program(ecr, QStringLiteral("tEcrPrgKwa3000RS232Config221"));
    EditRow(rs232, 0,
        {{QStringLiteral("EnableCredit"), true}, {QStringLiteral("Restaurant"), true},
            {QStringLiteral("Scale Port"), 4}, {QStringLiteral("CrdtCrdPort"), 99}});
    const QList<QByteArray> blocks = Send(rs232);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].size(), 355);
    EXPECT_EQ(uint8_t(blocks[0][1]), 9);
    EXPECT_EQ(uint8_t(blocks[0][239 + 100]), 0x04);

    // The two leading bytes are dropped because Frame takes the count separately. It puts 8 bytes
    // around the 353 of data, four of them in front, so the byte right after the record is the
    // DLE. Read as the flags byte that longer records have at 116, its 10 hex would set bit 4 and
    // clear all the others.
    const QByteArray frame = Frame(blocks[0].mid(2), 9);
    ASSERT_EQ(frame.size(), 361);
    ASSERT_EQ(uint8_t(frame[4 + 237 + 116]), 0x10); // DLE of the closing DLE ETX
    Receive(rs232, {frame});
    QVariantMap row = Rows(rs232)[0];
    EXPECT_TRUE(row[QStringLiteral("EnableCredit")].toBool());
    EXPECT_TRUE(row[QStringLiteral("Restaurant")].toBool());
    EXPECT_FALSE(row[QStringLiteral("PrntCustCpy")].toBool());
    EXPECT_EQ(row[QStringLiteral("Scale Port")].toInt(), 4);
    // The port is not kept as the flags are: the stored 99 becomes 0.
    EXPECT_EQ(row[QStringLiteral("CrdtCrdPort")].toInt(), 0);

    // With the flag stored as false, the same frame leaves it false, so the value kept is the
    // stored one and not something the receive sets.
    EditRow(rs232, 0, {{QStringLiteral("EnableCredit"), false}});
    Receive(rs232, {frame});
    EXPECT_FALSE(Rows(rs232)[0][QStringLiteral("EnableCredit")].toBool());
    // The printer tables read the same frame.
    EXPECT_EQ(Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PrntrTbl221"))).size(), 3);
}

TEST_F(PeripheralsTest, PrinterTablesFillTheBlockBeforeTheRS232Record)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0302"));
    tEcrPrg &printers = Program(ecr, QStringLiteral("tEcrPrgKwa3000PrntrTbl"));
    const QList<QVariantMap> defaults = Rows(printers);
    ASSERT_EQ(defaults.size(), 3);
    EXPECT_EQ(defaults[2][QStringLiteral("Table")].toInt(), 3);
    // The table number, fifteen each of Reg, Prnt and Bkup, and the two defaults make 1 + 45 + 2 =
    // 48 fields.
    EXPECT_EQ(defaults[0].size(), 48);
    EditRow(printers, 0,
        {{QStringLiteral("Reg 01"), 5}, {QStringLiteral("Prnt 03"), 1203}, {QStringLiteral("Bkup 15"), 9999},
            {QStringLiteral("Dflt"), 101}});
    EditRow(printers, 1, {{QStringLiteral("DfltBkup"), 302}});
    tEcrPrg &rs232 = Program(ecr, QStringLiteral("tEcrPrgKwa3000RS232Config"));
    const QByteArray data = Send(rs232)[0].mid(2);
    ASSERT_EQ(data.size(), 359);
    // A printer record starts with Dflt and DfltBkup, two bytes each, followed by fifteen groups
    // of five bytes: one for Reg, two for Prnt, two for Bkup. Prnt 03 is thus at 4 + 2 * 5 + 1 =
    // 15 and Bkup 15 at 4 + 14 * 5 + 3 = 77. The second table begins at 79, with its DfltBkup at
    // 81.
    EXPECT_EQ(data.mid(0, 4).toHex(), QByteArray("01010000"));
    EXPECT_EQ(uint8_t(data[4]), 0x05);
    EXPECT_EQ(data.mid(15, 2).toHex(), QByteArray("1203"));
    EXPECT_EQ(data.mid(77, 2).toHex(), QByteArray("9999"));
    EXPECT_EQ(data.mid(79 + 2, 2).toHex(), QByteArray("0302"));

    SetRows(printers, {});
    Receive(rs232, {Frame(data, 9)});
    const QList<QVariantMap> rows = Rows(printers);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][QStringLiteral("Prnt 03")].toInt(), 1203);
    EXPECT_EQ(rows[0][QStringLiteral("Bkup 15")].toInt(), 9999);
    EXPECT_EQ(rows[1][QStringLiteral("Table")].toInt(), 2);
    EXPECT_EQ(rows[1][QStringLiteral("DfltBkup")].toInt(), 302);

    // A frame whose printer part is not three whole records fails.
    EXPECT_THROW(Receive(rs232, {Frame(data.mid(1), 9)}), ERecMismatch);
}

// The shared block needs exactly three printer tables.
TEST_F(PeripheralsTest, PrinterTableOfAnotherCountIsRefused)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0304"));
    tEcrPrg &printers = Program(ecr, QStringLiteral("tEcrPrgKwa3000PrntrTbl303"));
    const QList<QVariantMap> three = Rows(printers);
    for (int count : {2, 4}) {
        SCOPED_TRACE(count);
        // For a count of 2 the defaults are cut short; for 4 all three are kept and a row numbered
        // 4 is added.
        QList<QVariantMap> rows = three.mid(0, std::min(count, 3));
        if (count == 4)
            rows.append(Row({{"Table", 4}}));
        SetRows(printers, rows);
        // The work file is removed first, so blocks found after the refusal could only come from
        // this Send. The file itself may exist afterwards, but it must hold no blocks.
        QFile::remove(WorkFile());
        const QString message = messageOf<kwa::prg::ETableRowCount>(
            [&] { Send(Program(ecr, QStringLiteral("tEcrPrgKwa3000RS232Config305"))); });
        // Too few: the free place is named.
        EXPECT_TRUE(message.contains(count == 2
                ? QStringLiteral("\"Printer Tables\" holds no record 3; the register takes records 1 to 3")
                : QStringLiteral("\"Printer Tables\" holds %1 rows; the register takes exactly 3").arg(count)))
            << message.toStdString();
        EXPECT_FALSE(QFile::exists(WorkFile()) && !BlocksOf(WorkFile()).isEmpty());
    }
}

TEST_F(PeripheralsTest, CodedRS232FieldsAsWords)
{
    using namespace kwa::prg;
    EXPECT_EQ(RS232CodeText(QStringLiteral("printer type3"), 3), QStringLiteral("TM-T80"));
    // A code without a word and a null value both give an empty text.
    EXPECT_EQ(RS232CodeText(QStringLiteral("Rounding"), 5), QString());
    EXPECT_EQ(RS232CodeText(QStringLiteral("Rounding"), QVariant()), QString());
    // The last argument is returned when the word is not one of the field's own, as with "Ounces"
    // for KVS Method. In the first three calls it differs from the expected code, so a failed
    // match cannot pass unnoticed. Blanks around the word are ignored.
    EXPECT_EQ(RS232CodeFromText(QStringLiteral("BaseWeight"), QStringLiteral("Kilograms"), 0).toInt(), 1);
    EXPECT_EQ(RS232CodeFromText(QStringLiteral("BaseWeight"), QStringLiteral(" pounds "), 1).toInt(), 0);
    EXPECT_EQ(RS232CodeFromText(QStringLiteral("KVS Method"), QStringLiteral("Tend"), 0).toInt(), 2);
    EXPECT_EQ(RS232CodeFromText(QStringLiteral("KVS Method"), QStringLiteral("Ounces"), 1).toInt(), 1);
    // For Rounding, "Up" is not turned back into a code, so the null fallback is returned.
    EXPECT_TRUE(RS232CodeFromText(QStringLiteral("Rounding"), QStringLiteral("Up"), QVariant()).isNull());
}

TEST_F(PeripheralsTest, CardReaderRecords)
{
    const QVariantMap row = Row({{"Enabled", true}, {"SignOn", true}, {"EcTrack", true},
        {"EcDateChecked", true}, {"EcIdCol", 12}, {"EcId", Padded("ABC", 10)}, {"Uc1Macro50", 99},
        {"Uc2PassNumber", true}, {"Uc2FuncCol", 7}, {"MediaType12", 3},
        {"MediaFrom12", QStringLiteral("4000")}, {"MediaTo12", QStringLiteral("4999")}, {"MediaLen25", 16}});
    // The four flags set fall into the first two bytes, and column 12 is packed as 12 hex.
    // Uc1Macro50 is the single byte at 82. The ten-character texts never set go out as '0'
    // characters, not as zero bytes.
    const QByteArray settings = Bytes(100,
        {{0, Hex("09 05 12 00 00 00 00")}, {7, QByteArray("ABC       ")}, {23, QByteArray(10, '0')},
            {82, Hex("99 08")}, {89, QByteArray(10, '0') + Hex("07")}});
    // A media record is ten bytes: the type, four digits each for from and to, and the length.
    // Record 12 starts at 10 * 11 = 110; the length of record 25 is the very last byte, 249, where
    // 16 is packed as 16 hex.
    QByteArray media = Bytes(250, {});
    for (int n = 0; n < 25; ++n)
        media.replace(10 * n + 1, 8, QByteArray(8, '0'));
    media.replace(110, 10, Hex("03") + "40004999" + Hex("00"));
    media[249] = char(0x16);

    tEcr &v224 = Driver(QStringLiteral("tEcrKwa3000V0224"));
    tEcrPrg &reader = Program(v224, QStringLiteral("tEcrPrgKwa3000CrdRdrV224"));
    QList<QVariantMap> rows = Rows(reader);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].size(), 234);
    EXPECT_EQ(rows[0][QStringLiteral("MediaFrom25")].toString(), QStringLiteral("0000"));
    EditRow(reader, 0, row);
    QList<QByteArray> blocks = Send(reader);
    ASSERT_EQ(blocks.size(), 1);
    ASSERT_EQ(blocks[0].size(), 352);
    EXPECT_EQ(blocks[0].mid(2, 100).toHex(' ').toStdString(), settings.toHex(' ').toStdString());
    EXPECT_EQ(blocks[0].mid(102).toHex(' ').toStdString(), media.toHex(' ').toStdString());
    SetRows(reader, {});
    Receive(reader, {Frame(settings + media)});
    rows = Rows(reader);
    ASSERT_EQ(rows.size(), 1);
    ExpectRow(rows[0], row);
    // This field does not come back from the frame: the row was emptied before the receive, which
    // leaves it null.
    EXPECT_TRUE(rows[0][QStringLiteral("Macro Table 50")].isNull());
    // The 100-byte record does not fit the 2.24 class.
    EXPECT_THROW(Receive(reader, {Frame(settings)}), ERecMismatch);

    // The base class sends the settings alone and leaves the media null.
    tEcr &v402 = Driver(QStringLiteral("tEcrKwa3000V0402"));
    // The two classes accept different lengths, 100 bytes here and 350 above, and each refuses the
    // other's frame.
    tEcrPrg &base = Program(v402, QStringLiteral("tEcrPrgKwa3000CrdRdr"));
    blocks = Send(base);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].size(), 102);
    EXPECT_EQ(blocks[0].mid(2), settings);
    SetRows(base, {});
    Receive(base, {Frame(settings)});
    rows = Rows(base);
    EXPECT_EQ(rows[0][QStringLiteral("Uc1Macro50")].toInt(), 99);
    EXPECT_TRUE(rows[0][QStringLiteral("MediaType12")].isNull());
    EXPECT_THROW(Receive(base, {Frame(settings + media)}), ERecMismatch);
}

TEST_F(PeripheralsTest, CondimentTablesNumberedAcrossBlocks)
{
    tEcrPrg &tables = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000CondTables"));
    EXPECT_TRUE(Rows(tables).isEmpty());
    EXPECT_TRUE(Send(tables).isEmpty());

    QList<QVariantMap> rows;
    // The 41 tables take the even numbers 2 to 82, so 82 places go out, in blocks of 40, 40 and 2
    // records.
    for (int n = 1; n <= 41; ++n)
        rows.append(Row({{"Table", n * 2}, {"Count", n % 14}}));
    rows[0] = Row(
        {{"Table", 2}, {"Count", 3}, {"Done", true}, {"Mult", true}, {"Plu 01", 500}, {"PLU 13", 123456}});
    SetRows(tables, rows);
    // Each table goes out at the place its number names; the odd places no
    // table holds go out as the register's blank record.
    const QList<QByteArray> blocks = Send(tables);
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0].size(), 2 + 40 * 41);
    EXPECT_EQ(uint8_t(blocks[0][1]), 40);
    EXPECT_EQ(uint8_t(blocks[1][1]), 40);
    EXPECT_EQ(uint8_t(blocks[2][1]), 2);
    EXPECT_EQ(blocks[0].mid(2, 41).toHex(' '), QByteArray(41, '\0').toHex(' '));
    // The 41 bytes are flags, count and thirteen three-byte numbers. Done and Mult together make
    // 03, 500 is packed as 00 05 00 at offset 2, and number 13 sits at 2 + 12 * 3 = 38.
    EXPECT_EQ(blocks[0].mid(2 + 41, 41).toHex(' '),
        Bytes(41, {{0, Hex("03 03 000500")}, {38, Hex("123456")}}).toHex(' '));

    Receive(tables, {Frame(blocks[0].mid(2), 40), Frame(blocks[1].mid(2), 40), Frame(blocks[2].mid(2), 2)});
    const QList<QVariantMap> back = Rows(tables);
    // The blank records come back as rows too, so 41 stored tables become 82, with table n in row
    // n - 1.
    ASSERT_EQ(back.size(), 82);
    EXPECT_EQ(back[1][QStringLiteral("Table")].toInt(), 2); // the numbers hold
    // The value was stored under "PLU 13": field names ignore case when a row is written, but the
    // keys of the map read back do not.
    EXPECT_EQ(back[1][QStringLiteral("Plu 13")].toDouble(), 123456.0);
    EXPECT_TRUE(back[1][QStringLiteral("Mult")].toBool());
    EXPECT_FALSE(back[0][QStringLiteral("Mult")].toBool());
    EXPECT_EQ(back[81][QStringLiteral("Table")].toInt(), 82);
    EXPECT_EQ(back[81][QStringLiteral("Count")].toInt(), 41 % 14);
    // The length is a whole number of records, but 41 of them are more than the 40 a block takes.
    EXPECT_THROW(Receive(tables, {Frame(QByteArray(41 * 41, '\0'), 41)}), ERecMismatch);
}

// No firmware makes the keyboard layout data; a stored object of its class
// keeps program 2 in its own table.
TEST_F(PeripheralsTest, KeyboardLayoutData)
{
    const QString name = QStringLiteral("tEcrPrgKwa3000KbdLayout");
    // The unique_ptr owns the object and layout merely points into it. The cast gives null if the
    // class is not a tEcrPrg, hence the fatal check before the first use.
    std::unique_ptr<TObject> made = StreamableClassByName(name).CreateBlank();
    auto *layout = dynamic_cast<tEcrPrg *>(made.get());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->PrgName(), QStringLiteral("Keyboard Layout"));
    EXPECT_EQ(layout->PrgCode(), 2);
    EXPECT_EQ(layout->TableName(), name);
    {
        TObjectStream stream;
        WriteObjectRecord(stream, layout);
        // Writing leaves the stream at its end, so it must go back to the start before the record
        // is read.
        stream.Rewind();
        const std::unique_ptr<TObject> read = ReadObjectRecord(stream);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->ClassName(), name);
    }

    QList<QVariantMap> rows = Rows(*layout);
    // Five levels of 120 keys make 600 rows, and three bytes a key make the 1800 sent. The row is
    // (level - 1) * 120 + key - 1: row 599 is key 120 of level 5, and row 120 opens level 2.
    ASSERT_EQ(rows.size(), 600);
    EXPECT_EQ(rows[107][QStringLiteral("Value")].toInt(), 1);
    EXPECT_EQ(rows[107][QStringLiteral("Color")].toLongLong(), 8421504);
    EXPECT_EQ(rows[107][QStringLiteral("FontColor")].toLongLong(), 0);
    EXPECT_EQ(rows[107][QStringLiteral("FontSize")].toInt(), 10);
    const QList<QByteArray> blocks = Send(*layout);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].size(), 2 + 1800);
    EXPECT_EQ(uint8_t(blocks[0][1]), 5);
    EXPECT_EQ(blocks[0].mid(2 + 3 * 107, 3).toHex(), QByteArray("ff0001"));
    EXPECT_EQ(blocks[0].mid(2, 3).toHex(), QByteArray("000000"));

    EditRow(*layout, 599,
        {{QStringLiteral("Title"), QStringLiteral("CASH")}, {QStringLiteral("Picture"), QByteArray("BM")},
            {QStringLiteral("BtnType"), 2}});
    QByteArray keys(1800, '\0');
    // Keys take two forms: FF followed by a packed code, as in the FF 00 01 sent for Value 1
    // above, or a number of six digits filling all three bytes. So 12 34 56 is received as Value
    // 123456.
    keys.replace(3 * 599, 3, Hex("FF 0024"));
    keys.replace(3 * 120, 3, Hex("FF 0020"));
    keys.replace(3 * 5, 3, Hex("123456"));
    Receive(*layout, {Frame(keys, 5)});
    rows = Rows(*layout);
    ASSERT_EQ(rows.size(), 600);
    EXPECT_EQ(rows[599][QStringLiteral("Level")].toInt(), 5);
    EXPECT_EQ(rows[599][QStringLiteral("Key Number")].toInt(), 120);
    EXPECT_EQ(rows[599][QStringLiteral("Color")].toLongLong(), 0x02FF00FF); // fuchsia
    // The designer's title, picture and shape are lost on a receive.
    EXPECT_TRUE(rows[599][QStringLiteral("Title")].isNull());
    EXPECT_TRUE(rows[599][QStringLiteral("Picture")].isNull());
    EXPECT_EQ(rows[599][QStringLiteral("BtnType")].toInt(), 0);
    EXPECT_EQ(rows[120][QStringLiteral("Level")].toInt(), 2);
    EXPECT_EQ(rows[120][QStringLiteral("Color")].toLongLong(), 0x02007F7F); // olive
    EXPECT_EQ(rows[5][QStringLiteral("Value")].toInt(), 123456);
    EXPECT_EQ(rows[5][QStringLiteral("FontColor")].toLongLong(), 0x02FFFFFF);
    EXPECT_EQ(rows[5][QStringLiteral("FontSize")].toInt(), 10);
}

} // namespace

namespace {

// The tables kept in data modules: each program takes its module's table
// component, which shows its fields' words each time it opens.
TEST_F(PeripheralsTest, DataModulesHoldTheProgramTables)
{
    using namespace kwa::prg;
    // The lambdas capture nothing and so convert to plain function pointers, which are called only
    // after the program has opened its table. A null field means that no displayed word is
    // checked.
    const struct
    {
        const char *firmware;
        const char *program;
        const char *component;
        QObject *(*module)();
        const char *field; // a field shown as a word, or none
        QVariant value;
        const char *text;
    } cases[] = {
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000RptDesc", "tblEcrPrgKwa3000RptDesc",
            [] { return static_cast<QObject *>(dmEcrPrgKwa3000()); }, nullptr, {}, nullptr},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000RS232Config221", "tblEcrPrgKwa3000RS232Config",
            [] { return static_cast<QObject *>(dmEcrPrgKwa3000RS232Config()); }, "ScaleAuto", true,
            "Automatic Entry"},
        {"tEcrKwa3000V0305", "tEcrPrgKwa3000RS232Config305", "tblEcrPrgKwa3000RS232Config305",
            [] { return static_cast<QObject *>(dmEcrPrgKwa3000RS232Config()); }, "Rounding", 2, "Up"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000CrdRdr", "tblEcrPrgKwa3000CardReader",
            [] { return static_cast<QObject *>(dmEcrPrgKwa3000CrdRdr()); }, "SignOn", false, "Swipe Card"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000CondTables", "tblEcrPrgKwa3000CondimentTables",
            [] { return static_cast<QObject *>(dmEcrPrgKwa3000CondTables()); }, "Done", true, "Done "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        tEcrPrg &prg = Program(QLatin1String(c.firmware), QLatin1String(c.program));
        // The displayed word is read from the current record, so the table gets a single row
        // before it is opened.
        if (c.field)
            SetRows(prg, {Row({{c.field, c.value}})});
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->objectName(), QLatin1String(c.component));
        QObject *module = c.module();
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(table->parent(), module);
        // Only the end of the name is compared, which allows for something in front of the
        // program's own table name.
        EXPECT_TRUE(table->tableName().endsWith(prg.TableName())) << table->tableName().toStdString();
        if (c.field) {
            EXPECT_EQ(table->fieldByName(QLatin1String(c.field)).displayText(), QLatin1String(c.text));
        }
        // The table is a child of its module, and a QObject parent deletes its children, so the
        // test closes the table and must not delete it.
        table->close();
    }
}

} // namespace
