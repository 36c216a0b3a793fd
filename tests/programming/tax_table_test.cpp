/*
 * Checks the tax tables in two ways. The TaxTableTest cases edit rows, send them and compare the
 * block's bytes with hand-written hex, or frame such bytes, receive them and compare the rows. The
 * TaxTableWindow cases call the window's check and list functions directly, without rows or
 * blocks. In the hex, numbers are packed decimal: the last half byte is the sign, C for plus and D
 * for minus, so 10 is 010C and -7 is 007D. FFFF is the mark that separates and ends the two parts
 * of a break list. Cases in a loop work on the same table and work file, so the loops clear what
 * an earlier pass could leave behind.
 */
#include "programming/field_rules.h"
#include "programming/kwa3000_tax_table.h"
#include "tests/programming/programming_test_support.h"
#include "tests/support/raised_message.h"

#include <QFile>

// The tax tables (program 15): the four 166-byte records, their break-point
// lists both ways, and the window's checks and list conversions.

namespace {

using namespace kwa::prg;

// A record: `head` from byte 0, `breaks` from byte 18, zeros after.
QByteArray Record(const char *head, const char *breaks)
{
    // Padding a short head to 18 bytes keeps the breaks at their fixed offset, so "00" alone
    // stands for a head of zeros. The remaining 148 bytes are 74 two-byte positions.
    QByteArray record = Hex(head);
    record.append(QByteArray(18 - record.size(), '\0'));
    record.append(Hex(breaks));
    record.append(QByteArray(166 - record.size(), '\0'));
    return record;
}

class TaxTableTest : public ProgrammingTest
{
protected:
    tEcrPrg &Taxes()
    {
        return Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000TaxTable"));
    }

    // Fills the break fields from 1, so values[0] goes to break 1, and sets "Flag", the number of
    // breaks that stand before the separator. Other fields are left out of the row; a case that
    // needs them inserts them itself.
    static QVariantMap Breaks(const QList<int> &values, int flag)
    {
        QVariantMap row;
        for (int n = 1; n <= values.size(); ++n)
            row.insert(TaxBreakField(n), values[n - 1]);
        row.insert(QStringLiteral("Flag"), flag);
        return row;
    }
};

TEST_F(TaxTableTest, FourDefaultTablesInOneBlock)
{
    tEcrPrg &taxes = Taxes();
    const QList<QVariantMap> rows = Rows(taxes);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].size(), 81);
    EXPECT_EQ(rows[3][QStringLiteral("Number")].toInt(), 4);
    const QList<QByteArray> blocks = Send(taxes);
    // All four records travel in one block: two leading bytes, the second being the record count,
    // then 4 * 166 bytes. Record r (from 0) therefore starts at 2 + r * 166 and its break list 18
    // bytes later.
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].size(), 2 + 4 * 166);
    EXPECT_EQ(uint8_t(blocks[0][1]), 4);
    // A default table sends the empty list.
    EXPECT_EQ(blocks[0].mid(2 + 18, 6).toHex(), QByteArray("ffffffff0000"));
}

TEST_F(TaxTableTest, RecordsBothWays)
{
    struct Case
    {
        const char *name;
        QVariantMap row; // as stored and read back
        QByteArray record;
    };
    // Flag 3 puts the separator after the third break: 10 15 20 fill positions 1 to 3, FFFF is
    // position 4, 25 and 30 follow, and a second FFFF ends the list.
    QVariantMap table = Breaks({10, 15, 20, 25, 30}, 3);
    table.insert(QStringLiteral("Type"), 2);
    table.insert(QStringLiteral("Tax Calc First Num"), 1234);
    table.insert(QStringLiteral("Tax Calc Second Num"), -7);
    table.insert(QStringLiteral("Max Non Tax"), 0.12);
    table.insert(QStringLiteral("First Tax"), 0.01);
    // The two amounts scale differently: the percentage has three decimals (6.5 is 06500C), the
    // non-taxed amount two (0.99 is 00099C).
    QVariantMap percent {{QStringLiteral("Type"), 1}, {QStringLiteral("Tax Percent"), 6.5},
        {QStringLiteral("Max Non-Tax Amt"), 0.99}, {QStringLiteral("Flag"), 0}};
    // With as many breaks as "Flag" says, nothing repeats, so the separator and the end mark stand
    // side by side.
    QVariantMap onlyNonRepeating = Breaks({5, 50, 99}, 3);
    const Case cases[] = {
        {"break table: 10 15 20 | 25 30", table,
            Record("02 00000C 00000C 01234C 007D 00012C 00001C", "010C 015C 020C FFFF 025C 030C FFFF")},
        {"percentage", percent, Record("01 00099C 06500C 00000C 000C 00000C 00000C", "FFFF FFFF")},
        {"non-repeating breaks only", onlyNonRepeating,
            Record("00 00000C 00000C 00000C 000C 00000C 00000C", "005C 050C 099C FFFF FFFF")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEcrPrg &taxes = Taxes();
        EditRow(taxes, 0, c.row);
        EXPECT_EQ(Send(taxes)[0].mid(2, 166).toHex(' ').toStdString(), c.record.toHex(' ').toStdString());

        // The same bytes come back as the first record, followed by three zero records to make up
        // the count of 4.
        QByteArray data = c.record + QByteArray(3 * 166, '\0');
        Receive(taxes, {Frame(data, 4)});
        const QList<QVariantMap> rows = Rows(taxes);
        ASSERT_EQ(rows.size(), 4);
        // Values are compared as text because the case holds ints and doubles that may come back
        // as another type. Fields the case does not name are not checked here.
        for (auto it = c.row.constBegin(); it != c.row.constEnd(); ++it)
            EXPECT_EQ(rows[0][it.key()].toString(), it.value().toString()) << it.key().toStdString();
        // The record carries no table number; the row's number follows from the record's place in
        // the block.
        EXPECT_EQ(rows[0][QStringLiteral("Number")].toInt(), 1);
        // Clears this case's values, since the next case names only some fields and expects zeros
        // in the others. Without this, 1234 from the first case could turn up in the second one's
        // record.
        SetRows(taxes, {});
        Receive(taxes, {Frame(QByteArray(4 * 166, '\0'), 4)});
    }
}

TEST_F(TaxTableTest, BreakListEdges)
{
    tEcrPrg &taxes = Taxes();
    // Flag 0 sends the empty list whatever the breaks hold.
    EditRow(taxes, 1, Breaks({10, 20}, 0));
    // The edited row is the second record, hence the extra 166 in the offset.
    EXPECT_EQ(Send(taxes)[0].mid(2 + 166 + 18, 8).toHex(), QByteArray("ffffffff00000000"));

    // A mark in position 2 after a break is the separator (one non-repeating
    // break); after a mark in position 1 it is not: the next one is.
    Receive(taxes, {Frame(Record("00", "010C FFFF 025C FFFF") + QByteArray(3 * 166, '\0'), 4)});
    // The separator is in position 2, so "Flag" is 1, and 25 from position 3 becomes break 2:
    // breaks after the separator are numbered as if it took no place.
    QVariantMap row = Rows(taxes)[0];
    EXPECT_EQ(row[QStringLiteral("Flag")].toInt(), 1);
    EXPECT_EQ(row[TaxBreakField(1)].toInt(), 10);
    EXPECT_EQ(row[TaxBreakField(2)].toInt(), 25);
    EXPECT_EQ(row[TaxBreakField(3)].toInt(), 0);
    // Here the separator is the mark in position 4, so "Flag" is 3. The two leading marks still
    // count as places, which leaves 25 as break 3.
    Receive(taxes, {Frame(Record("00", "FFFF FFFF 025C FFFF") + QByteArray(3 * 166, '\0'), 4)});
    row = Rows(taxes)[0];
    EXPECT_EQ(row[QStringLiteral("Flag")].toInt(), 3);
    EXPECT_EQ(row[TaxBreakField(3)].toInt(), 25);

    // Past the separator the last break is read from bytes 162 and 163.
    QByteArray full = Record("00", "001C 002C FFFF");
    for (int p = 4; p <= 73; ++p)
        full.replace(18 + 2 * (p - 1), 2, Hex("003C"));
    Receive(taxes, {Frame(full + QByteArray(3 * 166, '\0'), 4)});
    row = Rows(taxes)[0];
    EXPECT_EQ(row[QStringLiteral("Flag")].toInt(), 2);
    EXPECT_EQ(row[TaxBreakField(3)].toInt(), 3);
    EXPECT_EQ(row[TaxBreakField(72)].toInt(), 3);

    // Four records at most.
    EXPECT_THROW(Receive(taxes, {Frame(QByteArray(5 * 166, '\0'), 5)}), ERecMismatch);
}

// A receive names, in its log, each value of a tax table that a send would
// write back as other bytes: a sign other than C and D, a break list with
// bytes after its end, a list the send writes as the empty one; a record the
// send writes as it came is not named.
TEST_F(TaxTableTest, AReceiveNamesTheBytesASendWritesOtherwise)
{
    struct Case
    {
        const char *name;
        QByteArray record;
        QStringList told;
    };
    // Builds the expected log line. The record number is fixed at 1 because each case puts its
    // record first in the block.
    const auto line = [](const char *field, const char *got, const char *shown, const char *sent) {
        return QStringLiteral("\"Tax Tables\", field \"%1\": the register sent %2 (record 1), shown as %3; a send "
                              "writes %4.")
            .arg(QLatin1String(field), QLatin1String(got), QLatin1String(shown), QLatin1String(sent));
    };
    // In the third case the list ends with the mark in position 4, so the stray 0001 in position 5
    // is the value that is named.
    const Case cases[] = {
        {"sign F", Record("02 00000C 00000C 10000F", "FFFF FFFF"),
            {line("Tax Calc First Num", "10 00 0F", "10000", "10 00 0C")}},
        {"break with sign F", Record("02 00000C 00000C 01234C 007D 00012C 00001C", "010F FFFF FFFF"),
            {line("Break 01", "01 0F", "10", "01 0C")}},
        {"bytes after the list's end", Record("02", "010C FFFF 025C FFFF 0001"),
            {line("Break 05", "00 01", "0", "00 00")}},
        // The register's zero record goes back as the table's blank, the
        // empty list; a list without marks goes out empty too.
        {"a list of zero bytes", Record("00", ""),
            {line("Break 01", "00 00 00 00", "0", "FF FF FF FF: the list goes out empty, without a break")}},
        {"a list without marks", Record("00", QByteArray("010C").repeated(74).constData()),
            {line("Break 01", "01 0C 01 0C", "10", "FF FF FF FF: the list goes out empty, without a break")}},
        {"as the send writes it",
            Record("02 00000C 00000C 01234C 007D 00012C 00001C", "010C 015C 020C FFFF 025C 030C FFFF"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEcrPrg &taxes = Taxes();
        TWorkFile file(WorkFile(QStringLiteral("received.blocks")));
        file.Create();
        file.WriteCount(1);
        // The three other records hold the empty list in the form a send writes it. Zero records
        // would each add a line of their own, as the zero bytes case shows.
        file.WriteBlock(Frame(c.record + Record("00", "FFFF FFFF").repeated(3), 4));
        file.Close();
        taxes.ReadTransferFile(file);
        EXPECT_EQ(file.NotSentBackLines(), c.told);
    }
}

// The separator needs a place: "Flag" runs from 0 to 71.
TEST_F(TaxTableTest, FlagOutsideTheBreakListIsRefused)
{
    tEcrPrg &taxes = Taxes();
    for (int flag : {-1, 72, 500}) {
        SCOPED_TRACE(flag);
        EditRow(taxes, 1, Breaks({10, 20}, flag));
        // Removes the file of an earlier send, whose blocks would otherwise make the check after
        // the refusal fail.
        QFile::remove(WorkFile());
        const QString message = messageOf<ERecMismatch>([&] { Send(taxes); });
        EXPECT_TRUE(message.contains(
            QStringLiteral("Tax table 2: \"Flag\" (the number of non-repeating breaks) is %1; it must be 0 to 71")
                .arg(flag)))
            << message.toStdString();
        // A refused send may leave no file or a file without blocks; both count as nothing sent.
        EXPECT_FALSE(QFile::exists(WorkFile()) && !BlocksOf(WorkFile()).isEmpty());
    }
    // 71 breaks before the separator in the last position.
    QList<int> breaks;
    for (int n = 1; n <= 71; ++n)
        breaks.append(n);
    EditRow(taxes, 1, Breaks(breaks, 71));
    // Takes 144 bytes, which is 72 positions. Break 71 starts at 2 * 70 = 140, so the last four
    // bytes are 071C and the separator.
    const QByteArray list = Send(taxes)[0].mid(2 + 166 + 18, 144);
    EXPECT_EQ(list.mid(0, 2).toHex(), QByteArray("001c"));
    EXPECT_EQ(list.mid(140, 4).toHex(), QByteArray("071cffff"));
}

// A break the register or the window's cells cannot hold (at most 99),
// before or after the separator, is named by its field; nothing is sent.
TEST_F(TaxTableTest, BreakBeyondItsFieldIsRefusedByName)
{
    tEcrPrg &taxes = Taxes();
    struct Case
    {
        QList<int> breaks;
        int flag;
        const char *message;
    };
    // 1000 needs four digits where two packed bytes hold three; 150 would fit the bytes but
    // exceeds 99. In the last case -5000 stands behind the separator in position 4, yet it is
    // named by its field, "Break 03".
    const Case cases[] = {
        {{10, 1000}, 2,
            "\"Tax Tables\" record 2, field \"Break 02\": 1000 does not fit the register's field (-999 to 99). "
            "Nothing was sent."},
        {{10, 150}, 2,
            "\"Tax Tables\" record 2, field \"Break 02\": 150 does not fit the register's field (-999 to 99). "
            "Nothing was sent."},
        {{10, 20, -5000}, 1,
            "\"Tax Tables\" record 2, field \"Break 03\": -5000 does not fit the register's field (-999 to 99). "
            "Nothing was sent."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EditRow(taxes, 1, Breaks(c.breaks, c.flag));
        QFile::remove(WorkFile());
        EXPECT_EQ(messageOf<EFieldOverflow>([&] { Send(taxes); }), QLatin1String(c.message));
        EXPECT_FALSE(QFile::exists(WorkFile()) && !BlocksOf(WorkFile()).isEmpty());
    }
}

TEST(TaxTableWindow, TypeListsByTableNumber)
{
    EXPECT_EQ(TaxTypeChoices(4), (QStringList {QStringLiteral("%-Add On"), QStringLiteral("%-VAT")}));
    // The first argument is the type, the second the table number. Type 2 means a break table for
    // table 1 but a percentage for table 3, and table 4 offers two types only, so type 3 has no
    // text there.
    EXPECT_EQ(TaxTypeText(2, 1), QStringLiteral("Tax By Table"));
    EXPECT_EQ(TaxTypeText(2, 3), QStringLiteral("Tax By %-GST Tax is Add On"));
    EXPECT_EQ(TaxTypeText(3, 4), QString());
    // The text alone gives the type, whatever its case; a mere part of a text such as "Tax" finds
    // nothing.
    EXPECT_EQ(TaxTypeFromText(QStringLiteral("tax by %-gst tax is vat")).value_or(-1), 3);
    EXPECT_EQ(TaxTypeFromText(QStringLiteral("%-VAT")).value_or(-1), 2);
    EXPECT_FALSE(TaxTypeFromText(QStringLiteral("Tax")).has_value());
    EXPECT_TRUE(UsesBreakTable(2, 2));
    EXPECT_FALSE(UsesBreakTable(2, 3));
}

TEST(TaxTableWindow, AmountAndBreakChecks)
{
    EXPECT_FALSE(CheckTaxAmounts(99.99, 99.999, 99.99, 99.99).has_value());
    // Both 100 and 200 are over their limits, but only the first is reported, together with the
    // limit as its value.
    const auto percent = CheckTaxAmounts(1, 100, 200, 0);
    ASSERT_TRUE(percent.has_value());
    EXPECT_EQ(percent->field, QStringLiteral("Tax Percent")); // the first in order
    EXPECT_EQ(percent->value, 99.999);
    EXPECT_EQ(percent->message, QStringLiteral("Max Value is 99.999"));
    const auto first = CheckTaxAmounts(0, 0, 0, 100);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->message, QStringLiteral("Max Value is 99.99"));

    struct Cell
    {
        const char *text;
        const char *becomes;
        const char *message;
    };
    // A number out of range becomes the nearer limit, while text that is not an integer, the empty
    // one included, becomes 1. An empty message means the text was accepted as it stood.
    for (const Cell &c :
        {Cell {"120", "99", "Max Value is 99"}, Cell {"abc", "1", "Not a valid integer value"},
            Cell {"", "1", "Not a valid integer value"}, Cell {"99", "99", ""}, Cell {"0", "0", ""},
            Cell {"-999", "-999", ""}, Cell {"-1000", "-999", "Min Value is -999"}}) {
        const BreakCellCheck check = CheckBreakCell(QLatin1String(c.text), LeastTaxBreak, MostTaxBreak);
        EXPECT_EQ(check.text, QLatin1String(c.becomes)) << c.text;
        EXPECT_EQ(check.message, QLatin1String(c.message)) << c.text;
    }
}

TEST(TaxTableWindow, ListsToRowAndBack)
{
    const QStringList nonRepeat = {QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("20"),
        QStringLiteral("0"), QStringLiteral("40")};
    const QStringList repeat = {QStringLiteral("25"), QStringLiteral("30"), QString()};
    // Counting stops at the first 0, so the 40 behind it is neither counted nor carried into the
    // row.
    EXPECT_EQ(CountBreaks(nonRepeat), 3);
    TaxBreaks row = BreaksFromLists(nonRepeat, repeat);
    EXPECT_EQ(row.flag, 3);
    EXPECT_EQ(row.breaks.mid(0, 6), (QList<int> {10, 15, 20, 25, 30, 0}));
    // The row is filled up with zeros to its full length, however few breaks the lists hold.
    ASSERT_EQ(row.breaks.size(), MostTaxBreaks);

    // Without repeating breaks "Flag" counts the non-repeating ones, so the
    // list is sent; an empty list has "Flag" 0.
    EXPECT_EQ(BreaksFromLists({QStringLiteral("5"), QStringLiteral("6")}, {}).flag, 2);
    EXPECT_EQ(BreaksFromLists({}, {}).flag, 0);

    QStringList shownNonRepeat, shownRepeat;
    ListsFromBreaks(row, shownNonRepeat, shownRepeat);
    EXPECT_EQ(
        shownNonRepeat, (QStringList {QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("20")}));
    // The repeating list takes what follows the first "Flag" breaks, unused zeros included.
    EXPECT_EQ(shownRepeat.mid(0, 3),
        (QStringList {QStringLiteral("25"), QStringLiteral("30"), QStringLiteral("0")}));
    // This value in the first break empties both lists, although 15 to 30 and "Flag" 3 are still
    // in the row.
    row.breaks[0] = 65535;
    ListsFromBreaks(row, shownNonRepeat, shownRepeat);
    EXPECT_TRUE(shownNonRepeat.isEmpty() && shownRepeat.isEmpty());

    // 70 breaks pass; 71 are refused.
    const QStringList forty(40, QStringLiteral("7"));
    const QStringList thirty(30, QStringLiteral("8"));
    EXPECT_TRUE(CheckBreakTotal(forty, thirty).isEmpty());
    // The limit applies to both lists together: 40 + 31 is refused although neither list is long
    // by itself.
    EXPECT_EQ(CheckBreakTotal(forty, thirty + QStringList {QStringLiteral("9")}),
        QStringLiteral("The total number of repeat and non repeat breaks must not exceed 70."));
}

} // namespace
