#include "programming/kwa3000_fnct_kys.h"
#include "tests/programming/programming_test_support.h"


// Function key records worked out by hand, one or more per pattern, received
// at their key's place in a whole table of 300 keys and sent back; the new
// table; the 252 key definitions.

namespace {

using namespace kwa::prg;

const QString V0403 = QStringLiteral("tEcrKwa3000V0403");
const QString FnctKys = QStringLiteral("tEcrPrgKwa3000FnctKys");

struct RecordCase
{
    int key;
    const char *record; // the 27 bytes received
    int type;
    bool mgr;
    int flag1;
    const char *descriptor;
    const char *params; // the 24 bytes of the Params column
    const char *sent = nullptr; // the record sent back, when not `record`
};

// Descriptor texts in the program text codec: received digits may be the
// bytes 0 to 9; sent digits are "0" to "9".
const RecordCase Cases[] = {
    // Pattern 1, "Clear".
    {30, "01 00 00 434C45415220202020202020 000000000000000000000000", 1, false, 0, "CLEAR       ",
        "000000000000000000000000 000000000000000000000000"},
    // Pattern 2, "Void", a manager key.
    {31, "02 01 00 564F49442020202020202020 000000000000000000000000", 2, true, 0, "VOID        ",
        "000000000000000000000000 000000000000000000000000"},
    // Pattern 2 with bits 1-7 of the flag byte set: dropped, sent as 0.
    {32, "02 FF 00 434F52524543542020202020 000000000000000000000000", 2, true, 0, "CORRECT     ",
        "000000000000000000000000 000000000000000000000000",
        "02 01 00 434F52524543542020202020 000000000000000000000000"},
    // Pattern 3, "Check 1": Tax 1 and Total HALO, HALO 150.00. The digit
    // comes as the byte 1 and goes back as "1" (0x31), which reads the same.
    {123, "03 00 18 434845434B20012020202020 00001500 0C 00000000000000", 3, false, 0x18, "CHECK 1     ",
        "000015000C00000000000000 000000000000000000000000",
        "03 00 18 434845434B20312020202020 00001500 0C 00000000000000"},
    // Type 4: no descriptor, 24 parameter bytes kept byte for byte.
    {5, "04 00 07 0102030405060708090A0B0C0D0E0F101112131415161718", 4, false, 7, "5",
        "0102030405060708090A0B0C 0D0E0F101112131415161718"},
    // Pattern 5, "Cash 1" with Tax 1.
    {113, "05 00 08 434153482020202020202020 000000000000000000000000", 5, false, 8, "CASH        ",
        "000000000000000000000000 000000000000000000000000"},
    // Pattern 6, "Subtotal +% 1": overridable, fixed percent -5.00.
    {104, "06 00 10 535552434841524745202020 000000500D00000000000000", 6, false, 0x10, "SURCHARGE   ",
        "000000500D00000000000000 000000000000000000000000"},
    // Pattern 7, foreign currency at the rate 1.2345, change in it.
    {138, "07 00 01 4555524F2020202020202020 000012345C00000000000000", 7, false, 1, "EURO        ",
        "000012345C00000000000000 000000000000000000000000"},
    // Pattern 8, a charge: HALO 25.50, four flags in byte 5, tip 15%, card
    // type 5, media type 12.
    {130, "08 00 30 434841524745202020202020 000002550C 0F 0150000C 05 12", 8, false, 0x30, "CHARGE      ",
        "000002550C0F0150000C0512 000000000000000000000000"},
    // Pattern 9, "Item -%  1": 10.00 fixed.
    {84, "09 00 30 4954454D2044495343202020 000001000C00000000000000", 9, false, 0x30, "ITEM DISC   ",
        "000001000C00000000000000 000000000000000000000000"},
    // Type 10 on a key without definition.
    {21, "0A 00 00 AAAAAAAAAAAAAAAAAAAAAAAA AAAAAAAAAAAAAAAAAAAAAAAA", 10, false, 0, "21",
        "AAAAAAAAAAAAAAAAAAAAAAAA AAAAAAAAAAAAAAAAAAAAAAAA"},
    // Pattern 11, "Table Look Up  4": PLU key, functions 12 and 0.
    {160, "0B 00 80 FF0012 FF0000 000000 000000 000000 000000 000000 010203", 11, false, 0x80, "Table LU 4",
        "FF0012FF0000000000000000 000000000000000000010203"},
    // Pattern 12, "Round Total": digit 2, down point 5, range 1 to 9.
    {283, "0C 00 00 524F554E4420202020202020 020501090000000000000000", 12, false, 0, "ROUND       ",
        "020501090000000000000000 000000000000000000000000"},
    // Pattern 13, "G.C. Redeem": Tax 1 and allow change.
    {120, "0D 00 18 474946542043415244202020 000000000000000000000000", 13, false, 0x18, "GIFT CARD   ",
        "000000000000000000000000 000000000000000000000000"},
    // Pattern 14, "Srvr Close": six option bits.
    {45, "0E 00 3F 5352565220434C4F53452020 000000000000000000000000", 14, false, 0x3F, "SRVR CLOSE  ",
        "000000000000000000000000 000000000000000000000000"},
    // Type 200: no descriptor either way, so its bytes come back unchanged.
    {70, "C8 01 FF 0A0B0C0D0E0F414243444546 47484950515253545556FFFF", 200, true, 0xFF, "70",
        "0A0B0C0D0E0F414243444546 47484950515253545556FFFF"},
    // Type 0, a key not in use.
    {299, "00 00 00 000000000000000000000000 000000000000000000000000", 0, false, 0, "299",
        "000000000000000000000000 000000000000000000000000"},
};

class FnctKysTest : public ProgrammingTest
{ };

TEST_F(FnctKysTest, RecordsOfEveryPatternBothWays)
{
    // The whole table, 300 zero records with the cases at their keys' places.
    QByteArray data(300 * 27, '\0');
    for (const RecordCase &c : Cases) {
        const QByteArray record = Hex(c.record);
        ASSERT_EQ(record.size(), 27) << c.key;
        data.replace(c.key * 27, 27, record);
    }
    QList<QByteArray> frames;
    for (int block = 0; block < 5; ++block) {
        const int records = block < 4 ? 70 : 20;
        frames.append(Frame(data.mid(block * 70 * 27, records * 27), records));
    }
    tEcrPrg &prg = Program(V0403, FnctKys);
    Receive(prg, frames);

    const QList<QVariantMap> rows = Rows(prg);
    ASSERT_EQ(rows.size(), 300);
    for (int key = 0; key < 300; ++key)
        EXPECT_EQ(rows[key].value(QStringLiteral("KeyNumber")).toInt(), key);
    for (const RecordCase &c : Cases) {
        const QVariantMap &row = rows[c.key];
        EXPECT_EQ(row.value(QStringLiteral("KeyType")).toInt(), c.type) << c.key;
        EXPECT_EQ(row.value(QStringLiteral("Mgr")).toBool(), c.mgr) << c.key;
        EXPECT_EQ(row.value(QStringLiteral("Flag1")).toInt(), c.flag1) << c.key;
        EXPECT_EQ(row.value(QStringLiteral("Descriptor")).toString(), QLatin1String(c.descriptor)) << c.key;
        EXPECT_EQ(row.value(QStringLiteral("Params")).toByteArray().toHex(), Hex(c.params).toHex()) << c.key;
    }

    const QList<QByteArray> blocks = Send(prg);
    ASSERT_EQ(blocks.size(), 5);
    QByteArray sent;
    for (int block = 0; block < 5; ++block) {
        EXPECT_EQ(uint8_t(blocks[block][0]), block + 1);
        EXPECT_EQ(uint8_t(blocks[block][1]), block < 4 ? 70 : 20);
        sent += blocks[block].mid(2);
    }
    ASSERT_EQ(sent.size(), 300 * 27);
    for (const RecordCase &c : Cases)
        EXPECT_EQ(sent.mid(c.key * 27, 27).toHex(), Hex(c.sent ? c.sent : c.record).toHex()) << c.key;
}

TEST_F(FnctKysTest, DescriptorKeySendsTwelveParameterBytesOnly)
{
    // A descriptor key whose Params column holds 24 bytes: the last 12 never
    // reach the register and the next record stands as it was.
    tEcrPrg &prg = Program(V0403, FnctKys);
    EditRow(prg, 10, {{QStringLiteral("KeyType"), 2}, {QStringLiteral("Descriptor"), QStringLiteral("00 <X>")},
                         {QStringLiteral("Params"), QByteArray(24, '\x77')}});
    EditRow(prg, 11, {{QStringLiteral("KeyType"), 4}, {QStringLiteral("Params"), QByteArray(24, '\x11')}});
    const QList<QByteArray> blocks = Send(prg);
    ASSERT_FALSE(blocks.isEmpty());
    const QByteArray records = blocks[0].mid(2);
    EXPECT_EQ(records.mid(10 * 27, 27).toHex(),
        Hex("02 00 00 3030200E580F202020202020 777777777777777777777777").toHex());
    EXPECT_EQ(records.mid(11 * 27, 27).toHex(), (Hex("04 00 00") + QByteArray(24, '\x11')).toHex());
}

TEST_F(FnctKysTest, NewTableHoldsThreeHundredNumberedKeys)
{
    const QList<QVariantMap> rows = Rows(Program(V0403, FnctKys));
    ASSERT_EQ(rows.size(), 300);
    for (int key : {0, 157, 299}) {
        EXPECT_EQ(rows[key].value(QStringLiteral("KeyNumber")).toInt(), key);
        EXPECT_EQ(rows[key].value(QStringLiteral("KeyType")).toInt(), 0);
        EXPECT_EQ(rows[key].value(QStringLiteral("Descriptor")).toString(), QString::number(key));
        EXPECT_EQ(rows[key].value(QStringLiteral("Params")).toByteArray(), QByteArray(24, '\0'));
    }
}

TEST(FunctionKeyDefinitions, TwoHundredFiftyTwoNamedKeys)
{
    const QList<FunctionKeyDef> &all = FunctionKeyDefinitions();
    ASSERT_EQ(all.size(), 252);
    QMap<int, int> perPattern;
    QSet<int> keys;
    for (const FunctionKeyDef &d : all) {
        ++perPattern[d.pattern];
        keys.insert(d.keyNumber);
    }
    EXPECT_EQ(keys.size(), 252);
    const QMap<int, int> expected {{1, 38}, {2, 131}, {3, 5}, {5, 14}, {6, 5}, {7, 5}, {8, 10}, {9, 15}, {11, 25},
        {12, 1}, {13, 1}, {14, 2}};
    EXPECT_EQ(perPattern, expected);
    const QList<int> undefined {20, 21, 22, 23, 29, 43, 44, 47, 48, 49, 50, 51, 52, 53, 54, 55, 63, 68, 71, 77, 78,
        79, 81, 94, 96, 103, 109, 110, 118, 119, 121, 122, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198,
        274, 295, 296, 297};
    for (int key = 0; key < 300; ++key)
        EXPECT_EQ(FunctionKeyDefinition(key) == nullptr, undefined.contains(key)) << key;

    const std::pair<int, const char *> titles[] = {{0, "0"}, {10, "00"}, {128, "Charge "}, {129, "Charge  2"},
        {137, "Charge 10"}, {201, "Macro  1"}, {250, "Macro 50"}, {251, "Macro Pause  1"}, {260, "Macro Pause 10"},
        {84, "Item -%  1"}, {93, "Item -% 10"}, {157, "Table Look Up  1"}, {181, "Table Look Up 25"},
        {24, "Keyboard Level 1"}, {152, "Received Account 1"}, {299, "Seat #"}, {45, "Srvr Close"}};
    for (const auto &[key, title] : titles)
        EXPECT_EQ(FunctionKeyTitle(key), QLatin1String(title)) << key;
    EXPECT_EQ(FunctionKeyTitle(20), QString());
}

TEST(FunctionKeyDefinitions, ModuleMaintainsThroughTheEditorOfItsPattern)
{
    kwa::ui::TestAnswers answers;
    QList<std::pair<int, int>> opened;
    SetFunctionKeyEditorOpener(
        [&](TdmEcrPrgKwa3000FnctKys &, TFunctionKey &key) { opened.append({key.KeyNumber, key.Pattern}); });
    TdmEcrPrgKwa3000FnctKys module;
    ASSERT_EQ(module.Keys().size(), 252);
    TFunctionKey *check = nullptr;
    for (TFunctionKey *key : module.Keys())
        if (key->KeyNumber == 125)
            check = key;
    ASSERT_NE(check, nullptr);
    check->Maintain();
    TFunctionKey odd(&module);
    odd.Pattern = 15;
    odd.OnMaintain = [&](TFunctionKey &sender) { module.Key000Maintain(sender); };
    odd.Maintain();
    SetFunctionKeyEditorOpener({});
    EXPECT_EQ(opened, (QList<std::pair<int, int>> {{125, 3}}));
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Unsupported Pattern")});
}

} // namespace
