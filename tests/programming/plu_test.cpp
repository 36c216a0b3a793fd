/*
 * Checks how item and look-up rows turn into 50-byte records and back, mostly through Send and
 * Receive on the item program, which handles both tables. SetRows fills the tables, and the blocks
 * from Send are compared from byte 2 on, behind the blocks-to-come byte and the record count. On
 * receipt the code in a record decides its table: 999000 plus a number is a look-up. Other tests
 * cover what changes or stops a send: a sale list in force, a value too large, a replace still to
 * be done.
 */
#include "programming/kwa3000_plu.h"
#include "tests/programming/programming_test_support.h"

#include <QFile>

// The item and look-up records worked out by hand from their byte tables,
// a received block of items and look-ups, sale prices in force, the refusal
// of a PLU send while the register's item memory must first be replaced,
// and the look-up type typed as text.

namespace {

using kwa::prg::LookupTypeFromText;

const QString V0403 = QStringLiteral("tEcrKwa3000V0403");
const QString Plu = QStringLiteral("tEcrPrgKwa3000PLU");
const QString Lkup = QStringLiteral("tEcrPrgKwa3000Lkup");

// Item 25: the bytes of its record, offset by offset.
const char *const CoffeeRecord = "000025 03 434F46464545202020202020 0001234C 88 41 80 07 0000 000000 1234 005D 0000"
                                 " 00000000 123456 00 0042 01 02 0015 00";
// Look-up 5, a function look-up with codes 12 and 7.
const char *const DrinksRecord = "999005 00 44524B494E4B202020202020 01 00 FF0012 FF0007 FF0000 FF0000 FF0000 FF0000"
                                 " FF0000 0000000000000000000000";

// The row behind CoffeeRecord. Numbers are packed two digits to a byte, and signed ones end in a C
// (plus) or D (minus) nibble: 12.34 is 0001234C in cents, PieceCnt -5 is 005D. Flags share bytes,
// so Preset and Tax1 together give 88.
QVariantMap CoffeeRow()
{
    return {{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 25}, {QStringLiteral("ShftTyp"), 3},
        {QStringLiteral("Descriptor"), QStringLiteral("COFFEE      ")}, {QStringLiteral("PriceHalo"), 12.34},
        {QStringLiteral("Tax1"), true}, {QStringLiteral("Preset"), true}, {QStringLiteral("Memo"), true},
        {QStringLiteral("Receipt"), true}, {QStringLiteral("CndmntTyp"), true}, {QStringLiteral("Coupon1"), 7},
        {QStringLiteral("CndmntTblChain"), 1234}, {QStringLiteral("PieceCnt"), -5},
        {QStringLiteral("LinkPlu"), 123456}, {QStringLiteral("MenuLkup"), 42}, {QStringLiteral("Deposit"), true},
        {QStringLiteral("Gift"), 2}, {QStringLiteral("DisCat"), 15}};
}

// The row behind DrinksRecord. Code 5 goes out as 999005, and each of the seven function codes as
// FF and four digits: 12 is FF0012, an unset one FF0000.
QVariantMap DrinksRow()
{
    return {{QStringLiteral("PluCode"), 5}, {QStringLiteral("Descriptor"), QStringLiteral("DRKINK      ")},
        {QStringLiteral("Manager Control"), true}, {QStringLiteral("Lookup Type"), 0},
        {QStringLiteral("Function/Menu Code1"), 12}, {QStringLiteral("Function/Menu Code2"), 7}};
}

// Builds an item record with just a code, a text and a price; the other bytes stay zero. Code 107
// packs to 00 01 07. The price fills the last two of its four bytes, so cents must lie in 0 to
// 999: 99 gives 09 9C.
QByteArray ItemRecord(int code, int cents = 0)
{
    QByteArray record(50, '\0');
    record[0] = char(((code / 100000) % 10) << 4 | (code / 10000) % 10);
    record[1] = char(((code / 1000) % 10) << 4 | (code / 100) % 10);
    record[2] = char(((code / 10) % 10) << 4 | code % 10);
    record.replace(4, 12, QByteArray("ITEM        "));
    record[18] = char(((cents / 100) % 10) << 4 | (cents / 10) % 10);
    record[19] = char((cents % 10) << 4 | 0x0C);
    return record;
}

class PluTest : public ProgrammingTest
{
protected:
    // Fields of a row that the test names, as stored.
    static QVariantMap Pick(const QVariantMap &row, const QVariantMap &like)
    {
        // Walks the keys of like, so fields the test does not name drop out of the comparison. A
        // named field absent from row comes out as an invalid value and so still shows up as a
        // difference.
        QVariantMap out;
        for (auto it = like.constBegin(); it != like.constEnd(); ++it)
            out.insert(it.key(), row.value(it.key()));
        return out;
    }
};

TEST_F(PluTest, ItemAndLookupRecordsBothWays)
{
    tEcr &ecr = Driver(V0403);
    SetRows(Program(ecr, Plu), {CoffeeRow()});
    SetRows(Program(ecr, Lkup), {DrinksRow()});
    // One send on the item program gives the items' block first and the look-ups' block after it.
    const QList<QByteArray> blocks = Send(Program(ecr, Plu));
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].mid(2).toHex(), Hex(CoffeeRecord).toHex());
    EXPECT_EQ(uint8_t(blocks[0][1]), 1);
    EXPECT_EQ(blocks[1].mid(2).toHex(), Hex(DrinksRecord).toHex());

    // Emptied so that the rows checked below are the received ones.
    SetRows(Program(ecr, Plu), {});
    SetRows(Program(ecr, Lkup), {});
    Receive(Program(ecr, Plu), {Frame(Hex(CoffeeRecord)), Frame(Hex(DrinksRecord))});
    const QList<QVariantMap> items = Rows(Program(ecr, Plu));
    const QList<QVariantMap> lookups = Rows(Program(ecr, Lkup));
    ASSERT_EQ(items.size(), 1);
    ASSERT_EQ(lookups.size(), 1);
    QVariantMap expected = CoffeeRow();
    EXPECT_EQ(Pick(items[0], expected), expected);
    // CoffeeRow does not name Tax2, yet a receive stores a definite false for its clear bit.
    EXPECT_EQ(items[0].value(QStringLiteral("Tax2")), QVariant(false));
    EXPECT_EQ(Pick(lookups[0], DrinksRow()), DrinksRow());
}

TEST_F(PluTest, PricesAndLookupKinds)
{
    struct Case
    {
        double price;
        const char *bytes;
    };
    // Prices go out in cents, seven digits and a sign: -1.00 is 100 cents, so 0000100D. Zero
    // carries the plus sign.
    for (const Case &c : {Case {12.34, "0001234C"}, Case {-1.00, "0000100D"}, Case {0.0, "0000000C"}}) {
        tEcr &ecr = Driver(V0403);
        QVariantMap row = CoffeeRow();
        row[QStringLiteral("PriceHalo")] = c.price;
        SetRows(Program(ecr, Plu), {row});
        // 2 skips the block's header; 16 is the price's offset, after 3 bytes of code, 1 of
        // ShftTyp and 12 of text.
        EXPECT_EQ(Send(Program(ecr, Plu))[0].mid(2 + 16, 4).toHex(), Hex(c.bytes).toHex()) << c.price;
    }
    tEcr &ecr = Driver(V0403);
    QVariantMap item = DrinksRow();
    item[QStringLiteral("Lookup Type")] = 1;
    item[QStringLiteral("Function/Menu Code2")] = 123456;
    QVariantMap menu = DrinksRow();
    menu[QStringLiteral("PluCode")] = 6;
    menu[QStringLiteral("Lookup Type")] = 2;
    SetRows(Program(ecr, Plu), {});
    SetRows(Program(ecr, Lkup), {item, menu});
    const QList<QByteArray> blocks = Send(Program(ecr, Plu));
    ASSERT_EQ(blocks.size(), 1);
    // An item look-up packs each code into three bytes without the FF: 12 is 000012, and 123456
    // fits whole. The codes start at offset 18, behind the type byte.
    EXPECT_EQ(blocks[0].mid(2 + 18, 21).toHex(), Hex("000012 123456 000000 000000 000000 000000 000000").toHex());
    // The second record starts 50 bytes further on. A menu look-up sends its first code in two
    // bytes; the 7 in its second code is not sent.
    EXPECT_EQ(blocks[0].mid(2 + 50 + 18, 21).toHex(), Hex("0012 00 000000 000000 000000 000000 000000 000000").toHex());

    // A menu look-up reads only its first code; a type above 2 is refused.
    SetRows(Program(ecr, Lkup), {});
    QByteArray bad = Hex(DrinksRecord);
    // Offset 17 is the type byte, right after Manager Control. The refused record must leave no
    // row behind.
    bad[17] = 3;
    EXPECT_THROW(Receive(Program(ecr, Plu), {Frame(bad)}), Exception);
    EXPECT_TRUE(Rows(Program(ecr, Lkup)).isEmpty());
}

// A look-up value the register's record cannot hold stops the send with a
// message naming the table, the record and the field.
TEST_F(PluTest, LookupSendRefusalsNameTheField)
{
    struct Case
    {
        const char *field;
        QVariant value;
        int type;
        const char *said; // after "record 1, "
    };
    // The limit on a code follows the look-up type: four digits for functions and menus (0 and 2),
    // six for items (1). PluCode stops at 999 for any type, as it is added to 999000 in a
    // six-digit field.
    const Case cases[] = {
        {"PluCode", 1000, 0, "field \"PluCode\": 1000 does not fit the register's field (0 to 999)"},
        {"PluCode", 123456, 2, "field \"PluCode\": 123456 does not fit the register's field (0 to 999)"},
        {"Function/Menu Code1", 12345, 2,
            "field \"Function/Menu Code1\": 12345 does not fit the register's field (0 to 9999)"},
        {"Function/Menu Code3", 10000, 0,
            "field \"Function/Menu Code3\": 10000 does not fit the register's field (0 to 9999)"},
        {"Function/Menu Code2", 1234567, 1,
            "field \"Function/Menu Code2\": 1234567 does not fit the register's field (0 to 999999)"},
        {"Lookup Type", 3, 3, "field \"Lookup Type\": 3 does not fit the register's field (0 to 2)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        tEcr &ecr = Driver(V0403);
        QVariantMap row = DrinksRow();
        row[QStringLiteral("Lookup Type")] = c.type;
        // Set after the type, so that a case can also name Lookup Type itself as the field at
        // fault.
        row[QLatin1String(c.field)] = c.value;
        SetRows(Program(ecr, Plu), {});
        SetRows(Program(ecr, Lkup), {row});
        EXPECT_THROW(Send(Program(ecr, Plu)), EFieldOverflow);
        ASSERT_FALSE(answers.messages().isEmpty());
        // The message names the look-up table, although the send was started on the item program.
        EXPECT_EQ(answers.messages().last(),
            QStringLiteral("\"%1\" record 1, %2. Nothing was sent.")
                .arg(Program(ecr, Lkup).PrgName(), QLatin1String(c.said)));
    }
}

TEST_F(PluTest, ReceivedBlockSplitsByCode)
{
    tEcr &ecr = Driver(V0403);
    QByteArray data;
    // 17 items and 23 look-ups fill the block's 40 records.
    for (int i = 1; i <= 17; ++i)
        data += ItemRecord(100 + i);
    for (int i = 1; i <= 23; ++i) {
        QByteArray lookup = Hex(DrinksRecord);
        // Only the last code byte changes: look-up 12 gets 12 there, making 999012.
        lookup[2] = char((i / 10) << 4 | i % 10);
        data += lookup;
    }
    // An item, an all-zero record and an item take places 41, 42 and 43. The middle one gives no
    // row but uses up its number.
    QByteArray second = ItemRecord(7) + QByteArray(50, '\0') + ItemRecord(9);
    Receive(Program(ecr, Plu), {Frame(data, 40), Frame(second, 3)});
    const QList<QVariantMap> items = Rows(Program(ecr, Plu));
    // 17 items from the first block and 2 from the second.
    ASSERT_EQ(items.size(), 19);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(items[i].value(QStringLiteral("Memory Number")).toInt(), i + 1);
        EXPECT_EQ(items[i].value(QStringLiteral("PluCode")).toInt(), 101 + i);
    }
    // Block 2: the empty slot still counts.
    EXPECT_EQ(items[17].value(QStringLiteral("Memory Number")).toInt(), 41);
    EXPECT_EQ(items[18].value(QStringLiteral("Memory Number")).toInt(), 43);
    const QList<QVariantMap> lookups = Rows(Program(ecr, Lkup));
    ASSERT_EQ(lookups.size(), 23);
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(lookups[i].value(QStringLiteral("PluCode")).toInt(), i + 1);
}

TEST_F(PluTest, SaleListInForceReplacesThePriceSent)
{
    const QDateTime now = QDateTime::currentDateTime();
    struct Case
    {
        QDateTime end;
        const char *items;
        const char *bytes;
    };
    // The text is a count, then four lines an entry: code, name, price, sale price. Both line
    // endings are read. Where code 25 appears twice, 0.75 replaces 1.50.
    const Case cases[] = {
        {now.addDays(1), "1\r\n25\r\nCOFFEE\r\n$12.34\r\n$0.99\r\n", "0000099C"}, // the older currency text
        {now.addDays(1), "2\n25\nCOFFEE\n12.34\n1.50\n25\nCOFFEE\n12.34\n0.75\n", "0000075C"}, // the last entry
        {now.addDays(-1), "1\r\n25\r\nCOFFEE\r\n12.34\r\n0.99\r\n", "0001234C"}, // ended yesterday
        {now.addDays(1), "", "0001234C"}, // no items
    };
    for (const Case &c : cases) {
        tEcr &ecr = Driver(V0403);
        SetRows(Program(ecr, Plu), {CoffeeRow()});
        SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLUSale")),
            {{{QStringLiteral("List Num"), 1}, {QStringLiteral("List Name"), QStringLiteral("Sale")},
                {QStringLiteral("List Begin Date"), now.addDays(-1)}, {QStringLiteral("List End Date"), c.end},
                {QStringLiteral("List Items"), QByteArray(c.items)}}});
        EXPECT_EQ(Send(Program(ecr, Plu))[0].mid(2 + 16, 4).toHex(), Hex(c.bytes).toHex()) << c.items;
        // The sale price goes into the record alone; the item's stored price stays 12.34.
        EXPECT_DOUBLE_EQ(Rows(Program(ecr, Plu))[0].value(QStringLiteral("PriceHalo")).toDouble(), 12.34);
    }
    // The fixed form written for new lists reads back.
    const QByteArray text = kwa::prg::SaleListItemsText({{25, QStringLiteral("COFFEE"), 12.34, 0.99}});
    EXPECT_EQ(text, QByteArray("1\r\n25\r\nCOFFEE\r\n12.34\r\n0.99\r\n"));
    EXPECT_DOUBLE_EQ(kwa::prg::ReadSaleListItems(text).value(0).salePrice, 0.99);
    // The separator before the last two digits is the decimal one, whether point or comma, and
    // parentheses make the amount negative. -99 stands for a text that could not be read, a value
    // none of the cases expects.
    for (const auto &[textForm, value] : {std::pair {"$1,234.50", 1234.5}, std::pair {"0,99", 0.99},
             std::pair {"1.234,50 EUR", 1234.5}, std::pair {"($2.00)", -2.0}})
        EXPECT_DOUBLE_EQ(kwa::prg::ParsePriceText(QLatin1String(textForm)).value_or(-99), value) << textForm;
}

TEST_F(PluTest, ReplaceMustComeBeforeAnItemSendAfterRenumbering)
{
    tEcr &ecr = Driver(V0403);
    SetRows(Program(ecr, Plu), {CoffeeRow()});
    kwa::prg::SetMustSendReplace(true);
    // Removed first, so that a file found afterwards could only come from the refused send.
    QFile::remove(WorkFile());
    EXPECT_THROW(Send(Program(ecr, Plu)), Exception);
    EXPECT_FALSE(QFile::exists(WorkFile()));
    EXPECT_TRUE(answers.messages().contains(QStringLiteral("PLU Replace send must be done before a PLU send.")));

    tEcrPrg &replace = Program(ecr, QStringLiteral("tEcrPrgKwa3000PLUReplace"));
    EXPECT_EQ(replace.PrgCode(), 10);
    // The replace sends the same item record under its own program code, and doing so clears the
    // flag. The plain item send after it then goes through.
    EXPECT_EQ(Send(replace)[0].mid(2).toHex(), Hex(CoffeeRecord).toHex());
    EXPECT_FALSE(kwa::prg::MustSendReplace());
    EXPECT_EQ(Send(Program(ecr, Plu)).size(), 1);
}

TEST_F(PluTest, LookupTypeAsText)
{
    struct Case
    {
        const char *typed;
        int stored; // -1: unchanged
    };
    // Case and surrounding blanks do not matter, and part of a name is enough. U gives 0, although
    // MLU contains it too.
    for (const Case &c : {Case {"mlu", 2}, Case {"F", 0}, Case {"P", 1}, Case {" lu ", 1}, Case {"M", 2},
             Case {"U", 0}, Case {"XYZ", -1}}) {
        const std::optional<int> value = LookupTypeFromText(QLatin1String(c.typed));
        EXPECT_EQ(value.value_or(-1), c.stored) << c.typed;
    }
    tEcr &ecr = Driver(V0403);
    SetRows(Program(ecr, Lkup), {DrinksRow()});
    kwa::db::Table *table = nullptr;
    Program(ecr, Lkup).OpenTable(table);
    kwa::db::Field type = table->fieldByName(QStringLiteral("Lookup Type"));
    EXPECT_EQ(type.displayText(), QStringLiteral("FUNCTION"));
    // The row must be in edit state before setText can change the field.
    table->edit();
    type.setText(QStringLiteral("mlu"));
    EXPECT_EQ(type.asInteger(), 2);
    EXPECT_EQ(type.displayText(), QStringLiteral("MLU"));
    // Unknown letters leave the stored 2 as it is, while a typed digit throws, even though 1 is a
    // valid stored type.
    type.setText(QStringLiteral("zz"));
    EXPECT_EQ(type.asInteger(), 2);
    EXPECT_THROW(type.setText(QStringLiteral("1")), Exception);
    // Drops the edit, so the row keeps its type 0.
    table->cancel();
    table->close();
}

} // namespace
