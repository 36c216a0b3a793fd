/*
 * Turns rows of the schedule, price, time range and keyboard tables into transfer blocks and back,
 * without a register. The tests take a driver, edit rows and compare what Send returns with bytes
 * worked out by hand; Receive then feeds framed bytes to the same program, and Rows shows what was
 * stored. For the tables sized by allocation, the driver's copy of it has to be set first, since
 * the block lengths follow from it. A sent block opens with its number and record count, which
 * mid(2) skips, while Frame adds the header and trailer of a received one.
 */
#include "programming/kwa3000_keyboard.h"
#include "programming/prg_table_layout.h"
#include "tests/programming/programming_test_support.h"
#include "tests/support/raised_message.h"

// The tables with a block handling of their own: the price schedules and
// price tables and the time ranges, sized by the register's memory
// allocation, and the keyboard.

namespace {

class SizedTablesTest : public ProgrammingTest
{
protected:
    // The cast is unchecked, so the driver must be of a Kwa 3000 class. The reference lets a test
    // write the sizes that a session would otherwise bring.
    TMemAllocCopy &Alloc(tEcr &ecr) { return static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy; }
};

// The price tables travel in the same transfer as the schedules, so sending or receiving through
// the schedules program covers both tables.
TEST_F(SizedTablesTest, PriceSchedulesAndTables)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    tEcrPrg &schedules = Program(ecr, QStringLiteral("tEcrPrgKwa3000PriceSchedule"));
    tEcrPrg &prices = Program(ecr, QStringLiteral("tEcrPrgKwa3000PriceTable"));
    // The disabled row keeps a real start date to show that the date is not what gets sent: its
    // record begins 999999 000000.
    EditRow(schedules, 0, {{QStringLiteral("Disabled"), true}, {QStringLiteral("Start"), QDate(2024, 1, 2)}});
    EditRow(schedules, 1,
        {{QStringLiteral("Start"), QDate(2024, 3, 15)}, {QStringLiteral("Stop"), QDate(2024, 12, 31)},
            {QStringLiteral("Start Time"), QTime(11, 30)}, {QStringLiteral("Stop Time"), QTime(14, 0)},
            {QStringLiteral("Monday"), true}, {QStringLiteral("Saturday"), true}});
    QList<QVariantMap> rows;
    // 65 rows overrun one block: 60 go into the first price block and 5 into the next.
    for (int n = 1; n <= 65; ++n)
        rows.append({{QStringLiteral("Number"), n}, {QStringLiteral("Price Level 1"), 12.34},
            {QStringLiteral("Price Level 2"), -0.5}});
    SetRows(prices, rows);

    // No room for schedules in the allocation (as before any session): nothing is sent.
    EXPECT_TRUE(Send(schedules).isEmpty());

    Alloc(ecr).PriceSchedule = 8;
    const QList<QByteArray> blocks = Send(schedules);
    ASSERT_EQ(blocks.size(), 3);
    // Eight schedules of 11 bytes each.
    EXPECT_EQ(blocks[0].size(), 2 + 88);
    EXPECT_EQ(blocks[0].mid(2, 6).toHex(), QByteArray("999999000000"));
    // The second record starts at byte 11: start and stop date, a byte of weekday switches, start
    // and stop time. Monday and Saturday together make 42.
    EXPECT_EQ(blocks[0].mid(2 + 11, 11).toHex(' '), Hex("240315 241231 42 1130 1400").toHex(' '));
    // Block numbers run on through the chain, so the price tables begin at 2.
    EXPECT_EQ(uint8_t(blocks[1][0]), 2);
    EXPECT_EQ(uint8_t(blocks[1][1]), 60);
    // 60 records of 32 bytes. A price is four bytes of packed decimal in hundredths, with the sign
    // in the last half byte: 12.34 gives 0001234c and -0.5 gives 0000050d.
    EXPECT_EQ(blocks[1].size(), 2 + 1920);
    EXPECT_EQ(blocks[1].mid(2, 8).toHex(), QByteArray("0001234c0000050d"));
    EXPECT_EQ(uint8_t(blocks[2][0]), 3);
    EXPECT_EQ(uint8_t(blocks[2][1]), 5);

    // Received: a disabled schedule gets the day of the receive; a stop date of
    // 999999 alone disables it too; a start time of 9999 makes both times 00:00.
    kwa::prg::SetClock([] { return QDateTime(QDate(2025, 6, 7), QTime(9, 0)); });
    QByteArray schedule = blocks[0].mid(2);
    // Byte 22 is the start of the third schedule (2 x 11). Its stop time of 1200 is there to be
    // dropped because of the 9999 before it.
    schedule.replace(22, 11, Hex("240101 999999 00 9999 1200"));
    Receive(schedules, {Frame(schedule, 8), Frame(blocks[1].mid(2), 60), Frame(blocks[2].mid(2), 5)});
    kwa::prg::SetClock({});
    const QList<QVariantMap> got = Rows(schedules);
    ASSERT_EQ(got.size(), 8);
    EXPECT_TRUE(got[0][QStringLiteral("Disabled")].toBool());
    EXPECT_EQ(got[0][QStringLiteral("Start")].toDate(), QDate(2025, 6, 7));
    EXPECT_EQ(got[1][QStringLiteral("Stop")].toDate(), QDate(2024, 12, 31));
    EXPECT_EQ(got[1][QStringLiteral("Start Time")].toTime(), QTime(11, 30));
    EXPECT_TRUE(got[1][QStringLiteral("Monday")].toBool());
    EXPECT_TRUE(got[2][QStringLiteral("Disabled")].toBool());
    EXPECT_EQ(got[2][QStringLiteral("Stop Time")].toTime(), QTime(0, 0));
    const QList<QVariantMap> priceRows = Rows(prices);
    ASSERT_EQ(priceRows.size(), 65);
    // Row 65 is the fifth record of the second price block, so the rows of that block were added
    // after the first 60.
    EXPECT_EQ(priceRows[64][QStringLiteral("Number")].toInt(), 65);
    EXPECT_EQ(priceRows[64][QStringLiteral("Price Level 2")].toDouble(), -0.5);
}

// The price tables follow the schedules' block: a value refused in them is
// named by the price table's own record number, in its first block and after.
TEST_F(SizedTablesTest, PriceTableRefusalNamesItsOwnRecord)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    // Without room for schedules nothing would be sent, and so no value would be refused.
    Alloc(ecr).PriceSchedule = 8;
    tEcrPrg &schedules = Program(ecr, QStringLiteral("tEcrPrgKwa3000PriceSchedule"));
    tEcrPrg &prices = Program(ecr, QStringLiteral("tEcrPrgKwa3000PriceTable"));
    // Record 62 is the second of the second price block. A count restarted for each block would
    // name 2, and one that included the eight schedules would name 70.
    for (const int bad : {1, 62}) {
        SCOPED_TRACE(bad);
        QList<QVariantMap> rows;
        for (int n = 1; n <= 65; ++n)
            rows.append({{QStringLiteral("Number"), n}, {QStringLiteral("Price Level 1"), n == bad ? 1234567.0 : 1.0}});
        SetRows(prices, rows);
        QFile::remove(WorkFile());
        const QString message = messageOf<EFieldOverflow>([&] { Send(schedules); });
        EXPECT_EQ(message,
            QStringLiteral("\"Price Table\" record %1, field \"Price Level 1\": 1234567.00 does not fit the "
                           "register's field (-99999.99 to 99999.99). Nothing was sent.")
                .arg(bad));
    }
}

// All ranges share one row as numbered pairs of fields, up to 48. The allocation decides only how
// many pairs are carried.
TEST_F(SizedTablesTest, TimeRangesFollowTheAllocation)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    tEcrPrg &ranges = Program(ecr, QStringLiteral("tEcrPrgKwa3000TimeRange"));
    // Made before any session: the row is there all the same.
    ASSERT_EQ(Rows(ranges).size(), 1);
    EXPECT_EQ(Rows(ranges)[0][QStringLiteral("End Time 48")].toTime(), QTime(0, 0));

    Alloc(ecr).TimePeriod = 4;
    EditRow(ranges, 0,
        {{QStringLiteral("Start Time 01"), QTime(6, 0)}, {QStringLiteral("End Time 01"), QTime(10, 30)},
            {QStringLiteral("Start Time 05"), QTime(8, 0)}});
    const QList<QByteArray> blocks = Send(ranges);
    ASSERT_EQ(blocks.size(), 1);
    // Four ranges of four BCD bytes, start before end: 06:00 to 10:30 gives 06 00 10 30. Start
    // Time 05 was set but lies beyond the four, so it is not sent.
    EXPECT_EQ(blocks[0].toHex(' '), Hex("01 04 06 00 10 30 00 00 00 00 00 00 00 00 00 00 00 00").toHex(' '));

    // Eight times fill four pairs, so 0800 lands in End Time 04. Range 5, not in the block, goes
    // back to 00:00 instead of keeping its 08:00.
    Receive(ranges, {Frame(Hex("0100 0200 0300 0400 0500 0600 0700 0800"), 4)});
    QList<QVariantMap> rows = Rows(ranges);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][QStringLiteral("Start Time 01")].toTime(), QTime(1, 0));
    EXPECT_EQ(rows[0][QStringLiteral("End Time 04")].toTime(), QTime(8, 0));
    EXPECT_EQ(rows[0][QStringLiteral("Start Time 05")].toTime(), QTime(0, 0));

    // 12 bytes hold three ranges where the allocation calls for 16 bytes. The refusal must leave
    // the stored row alone, so End Time 04 still reads 08:00.
    EXPECT_THROW(Receive(ranges, {Frame(QByteArray(12, '\0'), 4)}), ERecMismatch);
    EXPECT_EQ(Rows(ranges)[0][QStringLiteral("End Time 04")].toTime(), QTime(8, 0));

    // A table made new after a session with 6 periods: one row of zero times.
    tEcr &other = Driver(QStringLiteral("tEcrKwa3000V0303"));
    Alloc(other).TimePeriod = 6;
    tEcrPrg &fresh = Program(other, QStringLiteral("tEcrPrgKwa3000TimeRange"));
    // The prefix has to be set before Rows first opens the table, as it decides which table that
    // is.
    fresh.SetTablePrefix(QStringLiteral("Other"));
    ASSERT_EQ(Rows(fresh).size(), 1);
    // Six ranges of four bytes.
    EXPECT_EQ(fresh.PrgRecSize(), 24);
}

// Rows run by level, then by key, with 120 keys on each of 5 levels: level 2 key 60 is row 120 +
// 59. The row indexes and byte offsets below depend on that order.
TEST_F(SizedTablesTest, KeyboardBlockAndReceiveClearingTheDesign)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    tEcrPrg &keyboard = Program(ecr, QStringLiteral("tEcrPrgKwa3000Kbrd"));
    QList<QVariantMap> rows = Rows(keyboard);
    ASSERT_EQ(rows.size(), 600);
    EXPECT_TRUE(rows[89][QStringLiteral("Function")].toBool()); // level 1 key 90
    EXPECT_EQ(rows[89][QStringLiteral("Value")].toInt(), 9);
    EXPECT_FALSE(rows[120 + 59][QStringLiteral("Function")].toBool()); // level 2 key 60
    EXPECT_EQ(rows[120 + 59][QStringLiteral("Value")].toInt(), 0);
    EXPECT_EQ(rows[0][QStringLiteral("Color")].toLongLong(), 0x00808080);

    EditRow(keyboard, 0,
        {{QStringLiteral("Function"), true}, {QStringLiteral("Value"), 113},
            {QStringLiteral("Title"), QStringLiteral("TOTAL")},
            {QStringLiteral("Picture"), QByteArray("PNG")}, {QStringLiteral("Color"), 0x123456},
            {QStringLiteral("BtnType"), 1}});
    EditRow(keyboard, 1,
        {{QStringLiteral("Function"), false}, {QStringLiteral("Value"), 123456}, {QStringLiteral("BtnType"), -1},
            {QStringLiteral("Title"), QStringLiteral("second key")}});
    const QList<QByteArray> blocks = Send(keyboard);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].size(), 2 + 1800);
    // The record count is the number of levels, not of keys; the 600 keys take 3 bytes each.
    EXPECT_EQ(uint8_t(blocks[0][1]), 5);
    // A function key is FF and four digits, an item key is six digits. FF is no pair of decimal
    // digits, so the two kinds cannot be confused: function 113 gives ff0113, item 123456 gives
    // 123456.
    EXPECT_EQ(blocks[0].mid(2, 6).toHex(), QByteArray("ff0113123456"));

    // Received: the table emptied and decoded: colours by kind, single caps,
    // no title and no picture.
    QByteArray data = blocks[0].mid(2);
    // 240 keys of 3 bytes come before level 3, so its first key is at byte 720.
    data.replace(240 * 3, 3, Hex("FF0025")); // level 3 key 1: function 25
    Receive(keyboard, {Frame(data, 5)});
    rows = Rows(keyboard);
    ASSERT_EQ(rows.size(), 600);
    for (int i : {0, 1}) {
        EXPECT_TRUE(rows[i][QStringLiteral("Title")].isNull()) << i;
        EXPECT_TRUE(rows[i][QStringLiteral("Picture")].isNull()) << i;
        EXPECT_EQ(rows[i][QStringLiteral("BtnType")].toInt(), 0) << i;
    }
    EXPECT_EQ(rows[0][QStringLiteral("Value")].toInt(), 113);
    // The colour 0x123456 set before sending is not in the block; the receive works out a new one
    // from the key's kind and number.
    EXPECT_EQ(
        rows[0][QStringLiteral("Color")].toLongLong(), kwa::prg::tEcrPrgKwa3000Kbrd::KeyColor(true, 113));
    EXPECT_EQ(rows[0][QStringLiteral("FontName")].toString(), QStringLiteral("Arial"));
    EXPECT_EQ(rows[0][QStringLiteral("FontColor")].toLongLong(), 0x02FFFFFF);
    EXPECT_EQ(rows[0][QStringLiteral("FontSize")].toInt(), 8);
    EXPECT_EQ(rows[1][QStringLiteral("Color")].toLongLong(), 0x027F0000); // item key: navy
    EXPECT_EQ(rows[1][QStringLiteral("Value")].toInt(), 123456);
    EXPECT_EQ(rows[240][QStringLiteral("Level")].toInt(), 3);
    EXPECT_EQ(rows[240][QStringLiteral("Key Number")].toInt(), 1);
    EXPECT_EQ(rows[240][QStringLiteral("Color")].toLongLong(), 0x02FF00FF); // fuchsia
    EXPECT_TRUE(rows[2][QStringLiteral("Title")].toString().isEmpty());
}

} // namespace
