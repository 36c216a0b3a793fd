/*
 * Checks one 29-byte record layout in both directions: hand-written hex records are received into
 * the table and read back as rows, then sent again and compared byte for byte. A second test
 * leaves the transfer out and works on the table's own fields, checking that the two boolean flags
 * are shown as words and can be set from words. Both tests get their program from the fixture and
 * fill its table before reading it.
 */
#include "programming/kwa3000_invt_itm.h"
#include "tests/programming/programming_test_support.h"

// The inventory item records worked out by hand, their numbering across
// blocks, and the texts of the two flags.

namespace {

const QString V0302 = QStringLiteral("tEcrKwa3000V0302");
const QString InvtItm = QStringLiteral("tEcrPrgKwa3000InvtItm");

// Flour: 50 pounds a unit at 1.234, used in ounces, weighed and counted.
const char *const FlourRecord = "464C4F555220202020202020 00050C 4C422020 000001234C 4F5A2020 03";
// Salt: 0.5 a unit, nothing else.
const char *const SaltRecord = "53414C542020202020202020 00000C 20202020 000000500C 20202020 00";

class InvtItmTest : public ProgrammingTest
{ };

TEST_F(InvtItmTest, RecordsBothWaysNumberedAcrossBlocks)
{
    tEcrPrg &prg = Program(V0302, InvtItm);
    EXPECT_TRUE(Rows(prg).isEmpty());

    // 65 records in block 1 (flour first), salt alone in block 2.
    QByteArray first = Hex(FlourRecord);
    // 12 + 3 + 4 + 5 + 4 + 1 bytes; the comparison of the first sent record below cuts out this
    // same width.
    ASSERT_EQ(first.size(), 29);
    for (int i = 1; i < 65; ++i)
        first += Hex(SaltRecord);
    // The second argument is the number of records in the block.
    Receive(prg, {Frame(first, 65), Frame(Hex(SaltRecord), 1)});
    const QList<QVariantMap> rows = Rows(prg);
    ASSERT_EQ(rows.size(), 66);
    EXPECT_EQ(rows[0].value(QStringLiteral("Number")).toInt(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("Descriptor")).toString(), QStringLiteral("FLOUR       "));
    // The packed bytes 00050C hold the digits 00050 and a closing sign nibble C, so 50.
    EXPECT_EQ(rows[0].value(QStringLiteral("FCTR")).toInt(), 50);
    EXPECT_EQ(rows[0].value(QStringLiteral("Unit Desc")).toString(), QStringLiteral("LB  "));
    // Three decimals are implied: 000001234C is 1234, read as 1.234, and salt's 500 becomes 0.5.
    EXPECT_DOUBLE_EQ(rows[0].value(QStringLiteral("Cost")).toDouble(), 1.234);
    EXPECT_EQ(rows[0].value(QStringLiteral("Recipe Unit")).toString(), QStringLiteral("OZ  "));
    // Flour's last byte, 03, sets both flags; salt's 00 clears them.
    EXPECT_TRUE(rows[0].value(QStringLiteral("Scale")).toBool());
    EXPECT_TRUE(rows[0].value(QStringLiteral("Actual Invt")).toBool());
    // Numbering runs on from the previous block: 65 + 1, not 1 again.
    EXPECT_EQ(rows[65].value(QStringLiteral("Number")).toInt(), 66);
    EXPECT_DOUBLE_EQ(rows[65].value(QStringLiteral("Cost")).toDouble(), 0.5);
    EXPECT_FALSE(rows[65].value(QStringLiteral("Scale")).toBool());

    const QList<QByteArray> blocks = Send(prg);
    ASSERT_EQ(blocks.size(), 2);
    // Two bytes precede the records in a block, so the first record starts at offset 2.
    EXPECT_EQ(blocks[0].mid(2, 29).toHex(), Hex(FlourRecord).toHex());
    // Without a length, this also proves that nothing follows the single record.
    EXPECT_EQ(blocks[1].mid(2).toHex(), Hex(SaltRecord).toHex());
}

TEST_F(InvtItmTest, FlagsShowAndTakeTheirWords)
{
    tEcrPrg &prg = Program(V0302, InvtItm);
    SetRows(prg, {{{QStringLiteral("Number"), 1}, {QStringLiteral("Scale"), true}, {QStringLiteral("Actual Invt"), false}}});
    kwa::db::Table *table = nullptr;
    prg.OpenTable(table);
    ASSERT_TRUE(table->first());
    EXPECT_EQ(table->fieldByName(QStringLiteral("Scale")).displayText(), QStringLiteral("Scale"));
    EXPECT_EQ(table->fieldByName(QStringLiteral("Actual Invt")).displayText(), QStringLiteral("Calculated"));
    // The texts are set between edit and post, then read back as booleans from the posted row.
    table->edit();
    table->fieldByName(QStringLiteral("Scale")).setText(QStringLiteral("manual entry"));
    table->fieldByName(QStringLiteral("Actual Invt")).setText(QStringLiteral("Entered"));
    table->post();
    EXPECT_FALSE(table->fieldByName(QStringLiteral("Scale")).asBool());
    EXPECT_TRUE(table->fieldByName(QStringLiteral("Actual Invt")).asBool());
    table->close();
}

} // namespace
