/*
 * Checks how the list table programs turn table rows into register records and back, and what
 * happens when a value does not fit. Most tests pick a program by firmware and class name, load
 * rows with SetRows, and compare the bytes from Send with hand-made ones. The other direction
 * wraps record bytes with Frame, feeds them to Receive and reads the table through Rows. A sent
 * block is a block number, one more byte, which for most tables is the record count, and then the
 * records. The failure tests expect an exception, compare its text, and check that the table or
 * the work file was left without partial data.
 */
#include "programming/kwa3000_list_tables.h"
#include "programming/prg_table_layout.h"
#include "tests/programming/programming_test_support.h"
#include "tests/support/raised_message.h"

#include <QFile>

// The plain list tables: one record per row, worked out by hand from the
// record layouts, sent and received; the record-count bytes of their blocks;
// the numbering across blocks; values that do not fit their fields.

namespace {

// One row and its record, used in both directions: the row must send as these bytes, and these
// bytes must read back as the row. A row therefore has to hold values in the form the receive
// produces, such as descriptors padded with spaces to their full width.
struct RecordCase
{
    const char *cls;
    // Program takes the firmware first and the class second, the reverse of the order here. The
    // firmware matters to the layout: the Coupon classes for V0302 and V0224 have records of
    // different lengths.
    const char *firmware;
    QVariantMap row; // as stored, and as read back from the record
    // Hex digits; the spaces only group them for reading, mostly by field.
    const char *record; // the record's bytes
};

// A name given twice keeps its last value. Columns left out are absent from the map, so the round
// trip sends them unset and does not compare them on the way back.
QVariantMap Row(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QVariantMap row;
    for (const auto &[name, value] : values)
        row.insert(QLatin1String(name), value);
    return row;
}

// Some columns share or replace bytes. A disabled time is sent as 9999 and reads back as 00:00
// with its disable column true, so those rows store QTime(0, 0). The weekdays of TimeActivate are
// bits of one byte: Monday with Friday gives 22, Sunday with Saturday gives 41. In a Coupon
// descriptor "<" and ">" become 0E and 0F.
const QList<RecordCase> &Cases()
{
    // Most numbers are packed decimal, two digits a byte. Signed fields end in a sign digit, C for
    // plus and D for minus: a price of -12.34 is 1234 hundredths, sent as 00 01 23 4D. Unsigned
    // fields have no sign digit, so CLU 123456 is 12 34 56. Macro steps are plain binary instead:
    // 200 is C8. CondChains entries are decimal, 12 being 00 12, except that 65535 stands as FF
    // FF.
    static const QList<RecordCase> cases = {
        {"tEcrPrgKwa3000Coupon", "tEcrKwa3000V0302",
            Row({{"Number", 1}, {"Descriptor", QStringLiteral("<AB>12      ")}, {"Price/Halo", -12.34},
                {"CLU", 123456}, {"Tax1", true}, {"Net", true}, {"Inactive", true}, {"StartMonth", 3},
                {"StartDay", 15}, {"StartYear", 24}, {"EndMonth", 12}, {"EndDay", 31}, {"EndYear", 24},
                {"AllAny", 1}, {"Repeat", 2}, {"Discount", 15.5}, {"DC1", 4711}, {"ReqQty1", -5},
                {"PluDc1", 1}, {"DC5", 99}, {"ReqQty5", 999}, {"PluDc5", 2}}),
            "0E41420F3132202020202020 0001234D 123456 88 02 031524 123124 01 02 01550C"
            "004711005D01 000000000C00 000000000C00 000000000C00 000099999C02"},
        {"tEcrPrgKwa3000Coupon224", "tEcrKwa3000V0224",
            Row({{"Number", 1}, {"Descriptor", QStringLiteral("COKE        ")}, {"Price/Halo", 12.34},
                {"Tax4", true}, {"Preset", true}, {"Tax1", false}}),
            "434F4B452020202020202020 0001234C 000000 21 00000000000000"},
        {"tEcrPrgKwa3000DiscCat", "tEcrKwa3000V0302",
            Row({{"Number", 1}, {"Description", QStringLiteral("STAFF       ")}}),
            "535441464620202020202020"},
        {"tEcrPrgKwa3000DrwrAssign", "tEcrKwa3000V0403", Row({{"Number", 1}, {"Drawer", 2}}), "02"},
        {"tEcrPrgKwa3000CondChains", "tEcrKwa3000V0403",
            Row({{"Chain", 1}, {"Table 01", 12}, {"Table 02", 65535}, {"Table 16", 7}}),
            "0012FFFF 0000000000000000000000000000000000000000000000000000 0007"},
        {"tEcrPrgKwa3000KpgDesc", "tEcrKwa3000V0403",
            Row({{"Number", 1}, {"Description", QStringLiteral("KITCHEN     ")}}),
            "4B49544348454E2020202020"},
        {"tEcrPrgKwa3000Macro", "tEcrKwa3000V0403",
            Row({{"Macro", 1}, {"Macro01", 5}, {"Macro03", 200}, {"Macro27", 255}}),
            "0500C8 0000000000000000000000000000000000000000000000 FF 0000"},
        {"tEcrPrgKwa3000Polling", "tEcrKwa3000V0403",
            Row({{"Number", 1}, {"Descriptor", QStringLiteral("NIGHT             ")}, {"Time", QTime(23, 30)},
                {"Disabled", false}, {"Print", true}, {"Financial", 1}, {"PLU", 2}, {"Day Shift", 2}}),
            "4E49474854202020202020202020202020 20 2330 01 01000002000000000002 000000000000"},
        {"tEcrPrgKwa3000Polling", "tEcrKwa3000V0403",
            Row({{"Number", 1}, {"Descriptor", QStringLiteral("                  ")}, {"Time", QTime(0, 0)},
                {"Disabled", true}}),
            "202020202020202020202020202020202020 9999 00 00000000000000000000 000000000000"},
        {"tEcrPrgKwa3000ProductMix", "tEcrKwa3000V0403",
            Row({{"Number", 1}, {"Descriptor", QStringLiteral("BURGERS     ")}, {"Piece Count/Unit", -12},
                {"Unit Descriptor", QStringLiteral("EA  ")}}),
            "425552474552532020202020 00012D 45412020"},
        {"tEcrPrgKwa3000Recipes", "tEcrKwa3000V0302",
            Row({{"Number", 1}, {"Descriptor", QStringLiteral("SOUP        ")}, {"Linked 03", true},
                {"InvtNum 03", 1234}, {"Count 03", -5}}),
            "534F55502020202020202020 000000000C 000000000C 011234005D"
            "000000000C000000000C000000000C000000000C000000000C000000000C000000000C"},
        {"tEcrPrgKwa3000SpItmStk", "tEcrKwa3000V0302",
            Row({{"Number", 1}, {"PLU Code", 500}, {"Stock", 12}, {"Out", true}}), "000500 00012C 01"},
        {"tEcrPrgKwa3000TareTable", "tEcrKwa3000V0403",
            Row({{"Number", 1}, {"Descriptor", QStringLiteral("ABC     ")}, {"Weight", 250.0}}),
            "4142432020202020 00250C"},
        {"tEcrPrgKwa3000TimeActivate", "tEcrKwa3000V0403",
            Row({{"Number", 1}, {"Function Code", 12}, {"Monday", true}, {"Friday", true},
                {"Start Time", QTime(11, 0)}, {"Disable Start", false}, {"Stop Time", QTime(0, 0)},
                {"Disable Stop", true}, {"Every", 0}}),
            "0012 22 1100 9999 0000"},
        {"tEcrPrgKwa3000TimeActivate", "tEcrKwa3000V0403",
            Row({{"Number", 1}, {"Start Time", QTime(0, 0)}, {"Disable Start", true},
                {"Stop Time", QTime(14, 30)}, {"Disable Stop", false}, {"Every", 15}, {"Sunday", true},
                {"Saturday", true}}),
            "0000 41 9999 1430 0015"},
        {"tEcrPrgKwa3000XMode", "tEcrKwa3000V0403",
            Row({{"Keyboard Level", 2}, {"Date Order", 3}, {"System Password", 1234}, {"Price Level", 1},
                {"Set Day Shift", 0}}),
            "02 03 1234 01 00"},
        {"tEcrPrgKwa3000Employee", "tEcrKwa3000V0403",
            Row({{"Number", 1}, {"Name", QStringLiteral("SMITH       ")}, {"Key", 4711}, {"Job Code1", 3},
                {"Pay Rate1", 1}, {"Job Code2", 12}, {"Pay Rate2", 50}, {"Tips Entry", true},
                {"Job Entry", false}, {"SS Num", 123456789.0}, {"Cashier Code", 42}, {"Authority Level", 2}}),
            "534D49544820202020202020 0000004711 03011250 00000000 01 0123456789 0042 02"},
    };
    return cases;
}

class ListTablesTest : public ProgrammingTest
{
};

TEST_F(ListTablesTest, RecordsAreSentAndReceivedAsLaidOut)
{
    // An ASSERT that fails returns from the whole test, so the cases after it do not run; a failed
    // EXPECT lets the loop go on.
    for (const RecordCase &c : Cases()) {
        // The class name alone would not tell the two Polling or the two TimeActivate cases apart,
        // so the record is part of the trace.
        SCOPED_TRACE(std::string(c.cls) + " " + c.record);
        tEcrPrg &prg = Program(QLatin1String(c.firmware), QLatin1String(c.cls));
        const QByteArray record = Hex(c.record);
        // Catches a miscounted hex string before it can show up as a confusing byte difference.
        ASSERT_EQ(record.size(), prg.PrgRecSize());

        SetRows(prg, {c.row});
        const QList<QByteArray> blocks = Send(prg);
        ASSERT_EQ(blocks.size(), 1);
        EXPECT_EQ(uint8_t(blocks[0][0]), 1);
        // Skips the block number and the byte after it. That second byte is not compared here
        // because it is not the record count in every table: XMode, with its single record, sends
        // 05 there.
        EXPECT_EQ(blocks[0].mid(2).toHex(' ').toStdString(), record.toHex(' ').toStdString());

        // Empties the table first, so that the rows read below can only come from the received
        // record and not from the row stored for the send.
        SetRows(prg, {});
        Receive(prg, {Frame(record)});
        const QList<QVariantMap> rows = Rows(prg);
        ASSERT_EQ(rows.size(), 1);
        // Compares as text, so that a column may come back as another numeric type than the one
        // written in the case. A column missing from the row reads as an empty text and fails
        // against any expected value that is not empty.
        for (auto it = c.row.constBegin(); it != c.row.constEnd(); ++it)
            EXPECT_EQ(rows[0][it.key()].toString(), it.value().toString()) << it.key().toStdString();
    }
}

// Records without a number of their own are numbered by their place in the
// transfer; the record-count byte of each block is its count of records.
TEST_F(ListTablesTest, NumbersRunAcrossBlocks)
{
    struct Case
    {
        const char *cls;
        const char *firmware;
        // The counts before the last must equal the number of records the program puts into a full
        // block, because the send below has to split the rows in the same way.
        QList<int> counts; // records of each received block
        int firstOfLast; // number of the first record of the last block
    };
    const Case cases[] = {
        {"tEcrPrgKwa3000Coupon", "tEcrKwa3000V0302", {30, 4}, 31},
        {"tEcrPrgKwa3000DiscCat", "tEcrKwa3000V0302", {160, 1}, 161},
        {"tEcrPrgKwa3000Recipes", "tEcrKwa3000V0302", {30, 4}, 31},
        {"tEcrPrgKwa3000SpItmStk", "tEcrKwa3000V0302", {255, 10}, 256},
        {"tEcrPrgKwa3000Employee", "tEcrKwa3000V0403", {50, 50, 20}, 101},
        {"tEcrPrgKwa3000CondChains", "tEcrKwa3000V0403", {60, 2}, 61},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cls);
        tEcrPrg &prg = Program(QLatin1String(c.firmware), QLatin1String(c.cls));
        QList<QByteArray> frames;
        int total = 0;
        for (int n : c.counts) {
            // Records of zero bytes are enough, since the number comes from the place in the
            // transfer and not from the record.
            frames.append(Frame(QByteArray(n * prg.PrgRecSize(), '\0'), n));
            total += n;
        }
        Receive(prg, frames);
        const QList<QVariantMap> rows = Rows(prg);
        ASSERT_EQ(rows.size(), total);
        // CondChains calls its number column "Chain"; the other tables listed here call it
        // "Number".
        const QString key
            = rows[0].contains(QStringLiteral("Number")) ? QStringLiteral("Number") : QStringLiteral("Chain");
        EXPECT_EQ(rows[0][key].toInt(), 1);
        // The index counts from 0 and the numbers from 1. For Employee, 50 + 50 + 20 makes 120
        // rows, the last block starts at index 100, and that row must be number 101.
        EXPECT_EQ(rows[total - c.counts.last()][key].toInt(), c.firstOfLast);
        EXPECT_EQ(rows.last()[key].toInt(), total);

        // Sent back: full blocks, then the rest, each with its count.
        const QList<QByteArray> blocks = Send(prg);
        ASSERT_EQ(blocks.size(), c.counts.size());
        for (int b = 0; b < blocks.size(); ++b) {
            EXPECT_EQ(uint8_t(blocks[b][0]), b + 1);
            // Read as unsigned, because a count such as 160 or 255 would be negative in a signed
            // char.
            EXPECT_EQ(uint8_t(blocks[b][1]), c.counts[b]);
            EXPECT_EQ(blocks[b].size(), 2 + c.counts[b] * prg.PrgRecSize());
        }
    }
}

TEST_F(ListTablesTest, EmptyTableSendsNoBlockAndAZeroRecordBlockAddsNoRow)
{
    // Employee has no rows until some are stored or received, unlike XMode or Macro, whose rows
    // are there from the start.
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000Employee"));
    EXPECT_TRUE(Send(prg).isEmpty());
    Receive(prg, {Frame(QByteArray(), 0)});
    EXPECT_TRUE(Rows(prg).isEmpty());
}

TEST_F(ListTablesTest, XModeAndDateTimeBlocks)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    const QList<QByteArray> xmode = Send(Program(ecr, QStringLiteral("tEcrPrgKwa3000XMode")));
    ASSERT_EQ(xmode.size(), 1);
    // Block number 01, then 05, then the six bytes of the record, all zero because nothing has
    // been set.
    EXPECT_EQ(xmode[0].toHex(), QByteArray("0105000000000000"));

    // Wednesday 5 March 2025, 14:07:09.
    kwa::prg::SetClock([] { return QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9)); });
    const QList<QByteArray> clock = Send(Program(ecr, QStringLiteral("tEcrPrgKwa3000DateTime")));
    // Taken out before the ASSERT, which would return on failure and leave the fixed time in place
    // for later tests.
    kwa::prg::SetClock({});
    ASSERT_EQ(clock.size(), 1);
    // After block number and count come hour, minute, second, weekday, month, day and two-digit
    // year, all in decimal digits. The weekday counts from Sunday as 1, so Wednesday is 04, where
    // Qt's dayOfWeek() gives 3.
    EXPECT_EQ(clock[0].toHex(' '), Hex("01 01 14 07 09 04 03 05 25").toHex(' '));
}

// A value the record can hold but its field cannot fails the receive with
// ERecMismatch naming the field; the table keeps its rows.
TEST_F(ListTablesTest, ValueOutsideItsFieldFailsTheReceive)
{
    struct Case
    {
        const char *cls;
        const char *record;
        // Null marks a record that must be accepted.
        const char *field;
    };
    const Case cases[] = {
        {"tEcrPrgKwa3000ProductMix", "425552474552532020202020 99999C 45412020", "Piece Count/Unit"},
        {"tEcrPrgKwa3000Employee",
            "534D49544820202020202020 9999999999 0000000000000000 00 0000000000 0000 00", "Key"},
        {"tEcrPrgKwa3000Recipes",
            "534F55502020202020202020 0099990000 "
            "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
            nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cls);
        tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0302"), QLatin1String(c.cls));
        // A received record would be numbered 1 by its place, so finding 7 afterwards proves that
        // the old row stayed, not merely that there is one row.
        QVariantMap keep = Row({{"Number", 7}});
        SetRows(prg, {keep});
        if (!c.field) {
            // A four-digit inventory number fits its field.
            Receive(prg, {Frame(Hex(c.record))});
            EXPECT_EQ(Rows(prg)[0][QStringLiteral("InvtNum 01")].toInt(), 9999);
            continue;
        }
        const QString message = messageOf<ERecMismatch>([&] { Receive(prg, {Frame(Hex(c.record))}); });
        EXPECT_TRUE(message.contains(QLatin1String(c.field))) << message.toStdString();
        const QList<QVariantMap> rows = Rows(prg);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][QStringLiteral("Number")].toInt(), 7);
    }
}

// A number its register field cannot hold is never cut to its low digits
// (the register would get another price, item or count): the send is refused
// with one message naming the table, the record and the field, in the
// table's units, and no block is written.
TEST_F(ListTablesTest, ValueBeyondItsRegisterFieldRefusesTheSend)
{
    struct Case
    {
        const char *cls;
        const char *field;
        QVariant value;
        // Part of the expected message; some cases leave out its start or its end. The limits
        // follow from the field's digits: a price has seven digits and a sign, hence 99999.99,
        // while DC2 has no sign, hence a lower limit of 0. For 1e30 only the field name is
        // checked.
        const char *message;
    };
    const Case cases[] = {
        {"tEcrPrgKwa3000Coupon", "Price/Halo", 1234567.0,
            "\"Coupon\" record 2, field \"Price/Halo\": 1234567.00 does not fit the register's field "
            "(-99999.99 to 99999.99). Nothing was sent."},
        {"tEcrPrgKwa3000Coupon", "CLU", 1234567,
            "\"Coupon\" record 2, field \"CLU\": 1234567 does not fit the register's field (0 to 999999)."},
        {"tEcrPrgKwa3000Coupon", "Repeat", 150,
            "field \"Repeat\": 150 does not fit the register's field (0 to 99)"},
        {"tEcrPrgKwa3000Coupon", "Discount", 1234.5,
            "field \"Discount\": 1234.50 does not fit the register's field (-999.99 to 999.99)"},
        {"tEcrPrgKwa3000Coupon", "DC2", -3,
            "field \"DC2\": -3 does not fit the register's field (0 to 999999)"},
        {"tEcrPrgKwa3000TareTable", "Weight", 123456.0,
            "\"Tare Table\" record 2, field \"Weight\": 123456 does not fit the register's field (-99999 to "
            "99999)"},
        {"tEcrPrgKwa3000SpItmStk", "PLU Code", 1234567,
            "\"Special Item Stock\" record 2, field \"PLU Code\": 1234567 does not fit the register's field"},
        {"tEcrPrgKwa3000Coupon", "Price/Halo", 1e30, "field \"Price/Halo\": "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " " + c.field);
        tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0302"), QLatin1String(c.cls));
        // The first record is valid and the second is not, so the message must name record 2 and
        // the good record before it must not be written either.
        SetRows(prg, {Row({{"Number", 1}}), Row({{"Number", 2}, {c.field, c.value}})});
        // Removes blocks left by an earlier send, which the last check of the loop would otherwise
        // count as written by this one.
        QFile::remove(WorkFile());
        const QString message = messageOf<EFieldOverflow>([&] { Send(prg); });
        EXPECT_TRUE(message.contains(QLatin1String(c.message))) << message.toStdString();
        ASSERT_FALSE(answers.messages().isEmpty());
        EXPECT_EQ(answers.messages().last(), message);
        // Passes if the file does not exist or holds no block; the order keeps BlocksOf from being
        // called on a missing file.
        EXPECT_FALSE(QFile::exists(WorkFile()) && !BlocksOf(WorkFile()).isEmpty());
    }
}

// A register that sends a table numbered by place in its block in two blocks
// repeats its numbers: the receive fails naming the program and the cause,
// never the table it was staged in, and the table keeps its rows.
TEST_F(ListTablesTest, RepeatedNumbersFailTheReceiveByProgram)
{
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000TareTable"));
    const QList<QVariantMap> before = Rows(prg);
    const QByteArray tare = Hex("4142432020202020 00250C");
    const QString message = messageOf<ERecMismatch>([&] {
        // The first block gives numbers 1 and 2, and the second starts at 1 again, which is the
        // repeat.
        Receive(prg, {Frame(tare + tare, 2), Frame(tare, 1)});
    });
    EXPECT_EQ(message,
        QStringLiteral("\"Tare Table\", block 2: a record has the number of a record received before; the "
                       "register sent more records than the table takes. The table was left as it was."));
    EXPECT_EQ(Rows(prg), before);
}

// A step outside a byte stops the send with a message naming the table, the
// record and the field; nothing is written.
TEST_F(ListTablesTest, MacroStepOutsideAByteStopsTheSend)
{
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000Macro"));
    // The row index counts from 0, so index 2 is the record 3 named in the message. 300 is above
    // 255, the most one byte can hold.
    EditRow(prg, 2, {{QStringLiteral("Macro05"), 300}});
    EXPECT_THROW(Send(prg), EFieldOverflow);
    ASSERT_FALSE(answers.messages().isEmpty());
    EXPECT_EQ(answers.messages().last(),
        QStringLiteral("\"%1\" record 3, field \"Macro05\": 300 does not fit the register's field (0 to 255). "
                       "Nothing was sent.")
            .arg(prg.PrgName()));
}

} // namespace
