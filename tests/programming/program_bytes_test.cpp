#include "programming/prg_table_layout.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/work_file.h"
#include "tests/programming/program_link_test_support.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTime>

#include <cmath>
#include <utility>
#include <vector>

// Each program table filled with a few values at the edges of their fields,
// sent to the register simulator over a pseudo-terminal and compared byte for
// byte with blocks worked out by hand from the record layouts, then received
// back and compared with the values typed. The expected blocks are written
// here, not made by the encoder, so a digit, a byte or a character that the
// encoder loses shows up.
//
// A block is given as the simulator stores it: byte 0 the blocks still to
// come (the link puts them there), byte 1 the record count, then the data.
// Texts of the register records are in code page 1252: "€" is 0x80, "Ä" 0xC4,
// "É" 0xC9, "Ö" 0xD6, "Ü" 0xDC, "é" 0xE9; the record text codec sends "<" as
// 0x0E and ">" as 0x0F and fills a field with blanks (0x20).

namespace program_bytes {
namespace {

using Field = std::pair<const char *, QVariant>;

QVariantMap Row(std::initializer_list<Field> fields)
{
    QVariantMap row;
    for (const Field &f : fields)
        row.insert(QString::fromUtf8(f.first), f.second);
    return row;
}

QString T(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A text filled with blanks to the width of its field.
QString P(const char *utf8, int width)
{
    return T(utf8).leftJustified(width);
}

// n blank bytes, and n zero bytes.
QByteArray Blanks(int n)
{
    return QByteArray(n, ' ');
}

QByteArray Zeros(int n)
{
    return QByteArray(n, '\0');
}

struct TableRows
{
    QByteArray table;
    QList<QVariantMap> rows;
    // The rows as received back, where they differ from the rows typed;
    // only the fields named in them are compared.
    QList<QVariantMap> readBack = {};
};

struct Case
{
    const char *name;
    const char *firmware;
    QByteArray head;
    std::vector<TableRows> tables;
    QList<QByteArray> blocks;
    // The programming tables' clock during the case (none: the computer's).
    QDateTime clock = {};
    // A program the register takes but does not give back.
    bool sendOnly = false;
    // The record length of the simulator's memory allocation (0: its own).
    int memAllocLength = 0;
};

QString Spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ')).toUpper();
}

bool SameValue(const QVariant &got, const QVariant &want)
{
    if (want.typeId() == QMetaType::Double)
        return got.canConvert<double>() && std::abs(got.toDouble() - want.toDouble()) < 1e-6;
    if (want.typeId() == QMetaType::QString && want.toString().isEmpty())
        return got.toString().isEmpty();
    return got == want;
}

// ---- The tables of the register, one case each. -----------------------------

Case Coupons()
{
    return {"Coupons", "tEcrKwa3000V0302", "tEcrPrgKwa3000Coupon",
        {{"tEcrPrgKwa3000Coupon",
            {Row({{"Number", 1}, {"Descriptor", T("€<1>ABCDEFGH")}, {"Price/Halo", -99999.99}, {"CLU", 999999},
                 {"Tax1", true}, {"Compulsory CLU", true}, {"Net", true}, {"Exclusive", true},
                 {"Display Qty", true}, {"StartMonth", 12}, {"StartDay", 31}, {"StartYear", 99},
                 {"EndMonth", 1}, {"EndDay", 2}, {"EndYear", 0}, {"AllAny", 1}, {"Repeat", 99},
                 {"Discount", 999.99}, {"DC1", 999999}, {"ReqQty1", -999}, {"PluDc1", 1}, {"DC2", 123},
                 {"ReqQty2", 5}, {"PluDc2", 2}, {"DC3", 0}, {"ReqQty3", 0}, {"PluDc3", 0}, {"DC4", 0},
                 {"ReqQty4", 0}, {"PluDc4", 0}, {"DC5", 1}, {"ReqQty5", 999}, {"PluDc5", 99}}),
                Row({{"Number", 2}, {"Descriptor", P("Café", 12)}, {"Price/Halo", 0.01}, {"CLU", 1},
                    {"Tax4", true}, {"Preset", true}, {"Manager", true}, {"Inactive", true},
                    {"Replace Price", true}, {"Discount", -0.01}})}}},
        {Hex("00"                                  // blocks still to come
             "02"                                  // records
             // coupon 1
             "80 0E 31 0F 41 42 43 44 45 46 47 48" // Descriptor €<1>ABCDEFGH
             "99 99 99 9D"                         // Price/Halo -99999.99
             "99 99 99"                            // CLU 999999
             "98"                                  // Net, Compulsory CLU, Tax1
             "14"                                  // Display Qty, Exclusive
             "12 31 99"                            // StartMonth, StartDay, StartYear
             "01 02 00"                            // EndMonth, EndDay, EndYear
             "01"                                  // AllAny
             "99"                                  // Repeat
             "99 99 9C"                            // Discount 999.99
             "99 99 99  99 9D  01"                 // DC1 999999, ReqQty1 -999, PluDc1
             "00 01 23  00 5C  02"                 // DC2 123, ReqQty2 5, PluDc2
             "00 00 00  00 0C  00"                 // DC3
             "00 00 00  00 0C  00"                 // DC4
             "00 00 01  99 9C  99"                 // DC5 1, ReqQty5 999, PluDc5 99
             // coupon 2
             "43 61 66 E9 20 20 20 20 20 20 20 20" // Descriptor Café
             "00 00 00 1C"                         // Price/Halo 0.01
             "00 00 01"                            // CLU 1
             "61"                                  // Manager, Preset, Tax4
             "0A"                                  // Replace Price, Inactive
             "00 00 00  00 00 00  00  00"          // dates, AllAny, Repeat
             "00 00 1D"                            // Discount -0.01
             "00 00 00  00 0C  00"                 // DC1 .. DC5 empty
             "00 00 00  00 0C  00"
             "00 00 00  00 0C  00"
             "00 00 00  00 0C  00"
             "00 00 00  00 0C  00")}};
}

Case Coupons224()
{
    return {"Coupons224", "tEcrKwa3000V0224", "tEcrPrgKwa3000Coupon224",
        {{"tEcrPrgKwa3000Coupon224",
            {Row({{"Number", 1}, {"Descriptor", T("<Ü>999999999")}, {"Price/Halo", 9999.99}, {"Tax1", true},
                {"Tax2", true}, {"Tax3", true}, {"Tax4", true}, {"Preset", true}, {"Manager", true},
                {"Net", true}})}}},
        {Hex("00 01"
             "0E DC 0F 39 39 39 39 39 39 39 39 39" // Descriptor <Ü>999999999
             "09 99 99 9C"                         // Price/Halo 9999.99 (its window's most)
             "00 00 00"                            // not used
             "EF"                                  // every flag but bit 4
             "00 00 00 00 00 00 00")}};            // not used
}

Case Tare()
{
    return {"TareTable", "tEcrKwa3000V0403", "tEcrPrgKwa3000TareTable",
        {{"tEcrPrgKwa3000TareTable",
            {Row({{"Number", 1}, {"Descriptor", T("€<>9abcd")}, {"Weight", -99999.0}}),
                Row({{"Number", 2}, {"Descriptor", P("AB", 8)}, {"Weight", 250.0}})}}},
        {Hex("00 02"
             "80 0E 0F 39 61 62 63 64" // Descriptor €<>9abcd
             "99 99 9D"                // Weight -99999
             "41 42 20 20 20 20 20 20" // Descriptor AB
             "00 25 0C")}};            // Weight 250
}

Case SpecialItemStock()
{
    return {"SpecialItemStock", "tEcrKwa3000V0302", "tEcrPrgKwa3000SpItmStk",
        {{"tEcrPrgKwa3000SpItmStk",
            {Row({{"Number", 1}, {"PLU Code", 999999}, {"Stock", -99999}, {"Out", true}}),
                Row({{"Number", 2}, {"PLU Code", 500}, {"Stock", 99999}, {"Out", false}})}}},
        {Hex("00 02"
             "99 99 99  99 99 9D  01"  // PLU 999999, stock -99999, out
             "00 05 00  99 99 9C  00")}}; // PLU 500, stock 99999
}

Case TimeActivation()
{
    return {"TimeActivation", "tEcrKwa3000V0403", "tEcrPrgKwa3000TimeActivate",
        {{"tEcrPrgKwa3000TimeActivate",
            {Row({{"Number", 1}, {"Function Code", 9999}, {"Sunday", true}, {"Saturday", true},
                 {"Start Time", QTime(23, 59)}, {"Disable Start", false}, {"Stop Time", QTime(8, 0)},
                 {"Disable Stop", true}, {"Every", 9999}}),
                Row({{"Number", 2}, {"Function Code", 12}, {"Monday", true}, {"Friday", true},
                    {"Start Time", QTime(11, 0)}, {"Disable Start", true}, {"Stop Time", QTime(0, 1)},
                    {"Disable Stop", false}, {"Every", 1}})},
            {Row({{"Number", 1}, {"Function Code", 9999}, {"Sunday", true}, {"Monday", false},
                 {"Saturday", true}, {"Start Time", QTime(23, 59)}, {"Disable Start", false},
                 {"Stop Time", QTime(0, 0)}, {"Disable Stop", true}, {"Every", 9999}}),
                Row({{"Number", 2}, {"Function Code", 12}, {"Monday", true}, {"Friday", true},
                    {"Sunday", false}, {"Start Time", QTime(0, 0)}, {"Disable Start", true},
                    {"Stop Time", QTime(0, 1)}, {"Disable Stop", false}, {"Every", 1}})}}},
        {Hex("00 02"
             "99 99"  // Function Code 9999
             "41"     // Saturday, Sunday
             "23 59"  // Start Time
             "99 99"  // stop disabled
             "99 99"  // Every 9999
             "00 12"  // Function Code 12
             "22"     // Friday, Monday
             "99 99"  // start disabled
             "00 01"  // Stop Time 00:01
             "00 01")}}; // Every 1
}

Case Polling()
{
    return {"PollingSchedule", "tEcrKwa3000V0403", "tEcrPrgKwa3000Polling",
        {{"tEcrPrgKwa3000Polling",
            {Row({{"Number", 1}, {"Descriptor", T("€<POLL>1234567890A")}, {"Time", QTime(23, 59)},
                 {"Disabled", false}, {"Print", true}, {"Financial", 2}, {"Time Period", 1}, {"Cashier", 0},
                 {"PLU", 2}, {"Sub Group", 1}, {"Major Group", 2}, {"Product Mix", 0}, {"Coupon", 1},
                 {"Sales and Labor", 2}, {"Day Shift", 1}}),
                Row({{"Number", 2}, {"Descriptor", P("NIGHT", 18)}, {"Time", QTime(4, 5)},
                    {"Disabled", true}, {"Print", false}, {"Day Shift", 2}})},
            {Row({{"Number", 1}, {"Descriptor", T("€<POLL>1234567890A")}, {"Time", QTime(23, 59)},
                 {"Disabled", false}, {"Print", true}, {"Financial", 2}, {"Time Period", 1}, {"Cashier", 0},
                 {"PLU", 2}, {"Sub Group", 1}, {"Major Group", 2}, {"Product Mix", 0}, {"Coupon", 1},
                 {"Sales and Labor", 2}, {"Day Shift", 1}}),
                Row({{"Number", 2}, {"Descriptor", P("NIGHT", 18)}, {"Time", QTime(0, 0)},
                    {"Disabled", true}, {"Print", false}, {"Financial", 0}, {"Day Shift", 2}})}}},
        {Hex("00 02"
             "80 0E 50 4F 4C 4C 0F 31 32 33 34 35 36 37 38 39 30 41" // Descriptor €<POLL>1234567890A
             "23 59"                        // Time
             "01"                           // Print
             "02 01 00 02 01 02 00 01 02 01" // the ten report levels
             "00 00 00 00 00 00"            // not used
             "4E 49 47 48 54 20 20 20 20 20 20 20 20 20 20 20 20 20" // Descriptor NIGHT
             "99 99"                        // disabled
             "00"                           // no print
             "00 00 00 00 00 00 00 00 00 02" // levels
             "00 00 00 00 00 00")}};
}

Case Macros()
{
    QVariantMap macro = Row({{"Macro", 1}, {"Macro01", 255}, {"Macro02", 0}, {"Macro03", 200}});
    for (int k = 4; k <= 27; ++k)
        macro.insert(QStringLiteral("Macro%1").arg(k, 2, 10, QLatin1Char('0')), k);
    return {"Macros", "tEcrKwa3000V0403", "tEcrPrgKwa3000Macro", {{"tEcrPrgKwa3000Macro", {macro}}},
        {Hex("00 01"
             "FF 00 C8"                            // steps 1 to 3: 255, 0, 200, as raw bytes
             "04 05 06 07 08 09 0A 0B 0C 0D 0E 0F" // steps 4 to 15
             "10 11 12 13 14 15 16 17 18 19 1A 1B" // steps 16 to 27
             "00 00")}};                           // not used
}

Case ProductMix()
{
    return {"ProductMix", "tEcrKwa3000V0403", "tEcrPrgKwa3000ProductMix",
        {{"tEcrPrgKwa3000ProductMix",
            {Row({{"Number", 1}, {"Descriptor", T("€<MIX>ÄÖ1234")}, {"Piece Count/Unit", -32768},
                 {"Unit Descriptor", T("KG<>")}}),
                Row({{"Number", 2}, {"Descriptor", P("PIECES", 12)}, {"Piece Count/Unit", 32767},
                    {"Unit Descriptor", P("É", 4)}})}}},
        {Hex("00 02"
             "80 0E 4D 49 58 0F C4 D6 31 32 33 34" // Descriptor €<MIX>ÄÖ1234
             "32 76 8D"                            // Piece Count/Unit -32768
             "4B 47 0E 0F"                         // Unit Descriptor KG<>
             "50 49 45 43 45 53 20 20 20 20 20 20" // Descriptor PIECES
             "32 76 7C"                            // Piece Count/Unit 32767
             "C9 20 20 20")}};                     // Unit Descriptor É
}

Case Groups()
{
    return {"SubAndMajorGroups", "tEcrKwa3000V0403", "tEcrPrgKwa3000Groups",
        {{"tEcrPrgKwa3000SubGrp",
             {Row({{"Number", 1}, {"Descriptor", T("€<SUB>99ABCD")}, {"Major Group 1", 99}, {"Major Group 2", 20},
                  {"Major Group 3", 0}}),
                 Row({{"Number", 2}, {"Descriptor", P("Drinks é", 12)}, {"Major Group 1", 1},
                     {"Major Group 2", 2}, {"Major Group 3", 3}})}},
            {"tEcrPrgKwa3000MajGrp",
                {Row({{"Number", 1}, {"Descriptor", P("€<MAJOR>", 12)}, {"Time Period Print", true}}),
                    Row({{"Number", 2}, {"Descriptor", P("FOOD 20", 12)}, {"Time Period Print", false}})}}},
        {Hex("01 02"                               // block 1: the sub groups
             "80 0E 53 55 42 0F 39 39 41 42 43 44" // Descriptor €<SUB>99ABCD
             "99 20 00"                            // Major Group 1 to 3
             "44 72 69 6E 6B 73 20 E9 20 20 20 20" // Descriptor Drinks é
             "01 02 03"),
            Hex("00 02"                               // block 2: the major groups
                "80 0E 4D 41 4A 4F 52 0F 20 20 20 20" // Descriptor €<MAJOR>
                "01"                                  // Time Period Print
                "46 4F 4F 44 20 32 30 20 20 20 20 20" // Descriptor FOOD 20
                "00")}};
}

Case DiscountCategories()
{
    return {"DiscountCategories", "tEcrKwa3000V0302", "tEcrPrgKwa3000DiscCat",
        {{"tEcrPrgKwa3000DiscCat",
            {Row({{"Number", 1}, {"Description", T("€<DISC>12345")}}),
                Row({{"Number", 2}, {"Description", P("Café", 12)}})}}},
        {Hex("00 02"
             "80 0E 44 49 53 43 0F 31 32 33 34 35"   // €<DISC>12345
             "43 61 66 E9 20 20 20 20 20 20 20 20")}}; // Café
}

Case PriceSchedules()
{
    return {"PriceSchedules", "tEcrKwa3000V0403", "tEcrPrgKwa3000PriceSchedule",
        {{"tEcrPrgKwa3000PriceSchedule",
             {Row({{"Number", 1}, {"Start", QDate(1990, 1, 1)}, {"Stop", QDate(2089, 12, 31)}, {"Disabled", false},
                  {"Start Time", QTime(0, 0)}, {"Stop Time", QTime(23, 59)}, {"Sunday", true}, {"Monday", true},
                  {"Tuesday", true}, {"Wednesday", true}, {"Thursday", true}, {"Friday", true},
                  {"Saturday", true}}),
                 Row({{"Number", 2}, {"Start", QDate(2024, 3, 15)}, {"Stop", QDate(2024, 12, 31)},
                     {"Disabled", true}, {"Start Time", QTime(9, 5)}, {"Stop Time", QTime(17, 30)},
                     {"Wednesday", true}})},
             {Row({{"Number", 1}, {"Start", QDate(1990, 1, 1)}, {"Stop", QDate(2089, 12, 31)},
                  {"Disabled", false}, {"Start Time", QTime(0, 0)}, {"Stop Time", QTime(23, 59)},
                  {"Sunday", true}, {"Saturday", true}}),
                 // A disabled schedule comes back with the dates of the day
                 // it is received.
                 Row({{"Number", 2}, {"Disabled", true}, {"Start", QDate(2031, 7, 4)},
                     {"Stop", QDate(2031, 7, 4)}, {"Start Time", QTime(9, 5)},
                     {"Stop Time", QTime(17, 30)}, {"Wednesday", true}, {"Tuesday", false}})}},
            {"tEcrPrgKwa3000PriceTable",
                {Row({{"Number", 1}, {"Price Level 1", 99999.99}, {"Price Level 2", -99999.99},
                    {"Price Level 3", 0.01}, {"Price Level 4", -0.5}, {"Price Level 5", 12.34},
                    {"Price Level 6", 0.0}, {"Price Level 7", 1.0}, {"Price Level 8", 54321.5}})}}},
        {Hex("01 02"    // block 1: the schedules
             "90 01 01" // Start 1 January 1990
             "89 12 31" // Stop 31 December 2089
             "7F"       // every day
             "00 00"    // Start Time
             "23 59"    // Stop Time
             "99 99 99" // disabled
             "00 00 00"
             "08"       // Wednesday
             "09 05"    // Start Time
             "17 30"),  // Stop Time
            Hex("00 01"        // block 2: the price tables
                "99 99 99 9C"  // 99999.99
                "99 99 99 9D"  // -99999.99
                "00 00 00 1C"  // 0.01
                "00 00 05 0D"  // -0.50
                "00 01 23 4C"  // 12.34
                "00 00 00 0C"  // 0
                "00 00 10 0C"  // 1.00
                "54 32 15 0C")},  // 54321.50
        QDateTime(QDate(2031, 7, 4), QTime(10, 0))};
}

Case DateAndTime()
{
    return {"DateAndTime", "tEcrKwa3000V0403", "tEcrPrgKwa3000DateTime", {},
        {Hex("00 01"
             "23 59 59" // hour, minute, second
             "05"       // Thursday
             "12 31"    // month, day
             "99")},    // 2099
        QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)), true};
}

Case XMode()
{
    return {"XMode", "tEcrKwa3000V0403", "tEcrPrgKwa3000XMode",
        {{"tEcrPrgKwa3000XMode",
            {Row({{"Keyboard Level", 5}, {"Date Order", 3}, {"System Password", 9999}, {"Price Level", 8},
                {"Set Day Shift", 1}})}}},
        {Hex("00"
             "05"    // the record-count byte X mode sets
             "05"    // Keyboard Level (its window takes 0 to 5)
             "03"    // Date Order
             "99 99" // System Password
             "08"    // Price Level
             "01")}}; // Set Day Shift
}

Case Items()
{
    return {"ItemsAndLookups", "tEcrKwa3000V0403", "tEcrPrgKwa3000PLU",
        {{"tEcrPrgKwa3000PLU",
             {Row({{"Memory Number", 1}, {"PluCode", 998999}, {"ShftTyp", 99}, {"Descriptor", T("€<ITEM>Ü1234")},
                 {"PriceHalo", -99999.99}, {"Tax1", true}, {"Preset", true}, {"Memo", true}, {"NonAdd", true},
                 {"Scale", true}, {"ShftTyp1", true}, {"CndmntTyp", true}, {"Coupon1", 99}, {"Coupon2", 1},
                 {"Coupon3", 0}, {"KpGroup", 12}, {"KvGroup", 99}, {"KvColor", 7}, {"CndmntTblChain", 9999},
                 {"PieceCnt", -999}, {"RecipeNum", 9999}, {"PrdMxGrp1", 99}, {"PrdMxGrp2", 0}, {"SubGrp", 99},
                 {"KggNum", 5}, {"LinkPlu", 999999}, {"TareWgtTbl", 50}, {"MenuLkup", 9999}, {"NegInvt", true},
                 {"Gift", 3}, {"DisCat", 9999}})}},
            {"tEcrPrgKwa3000Lkup",
                {Row({{"PluCode", 999}, {"Descriptor", P("€<LOOKUP>", 12)}, {"Manager Control", true},
                    {"Lookup Type", 0}, {"Function/Menu Code1", 9999}, {"Function/Menu Code2", 7}})}}},
        {Hex("01 01"                               // block 1: the items
             "99 89 99"                            // PluCode 998999
             "99"                                  // ShftTyp
             "80 0E 49 54 45 4D 0F DC 31 32 33 34" // Descriptor €<ITEM>Ü1234
             "99 99 99 9D"                         // PriceHalo -99999.99
             "88"                                  // Preset, Tax1
             "81"                                  // NonAdd, Memo
             "A2"                                  // CndmntTyp, ShftTyp1, Scale
             "99 01 00"                            // Coupon1 to 3
             "12 99 07"                            // KpGroup, KvGroup, KvColor
             "99 99"                               // CndmntTblChain
             "99 9D"                               // PieceCnt -999
             "99 99"                               // RecipeNum
             "99 00"                               // PrdMxGrp1, PrdMxGrp2
             "99 05"                               // SubGrp, KggNum
             "99 99 99"                            // LinkPlu
             "50"                                  // TareWgtTbl
             "99 99"                               // MenuLkup
             "02"                                  // NegInvt
             "03"                                  // Gift
             "99 99"                               // DisCat
             "00"),                                // not used
            Hex("00 01"                               // block 2: the look-ups
                "99 99 99"                            // 999000 + 999
                "00"                                  // not used
                "80 0E 4C 4F 4F 4B 55 50 0F 20 20 20" // Descriptor €<LOOKUP>
                "01"                                  // Manager Control
                "00"                                  // function look-up
                "FF 99 99  FF 00 07"                  // codes 9999 and 7
                "FF 00 00  FF 00 00  FF 00 00  FF 00 00  FF 00 00"
                "00 00 00 00 00 00 00 00 00 00 00")}}; // not used
}

Case Keyboard()
{
    return {"Keyboard", "tEcrKwa3000V0403", "tEcrPrgKwa3000Kbrd",
        {{"tEcrPrgKwa3000Kbrd",
            {Row({{"Level", 1}, {"Key Number", 1}, {"Function", true}, {"Value", 9999}}),
                Row({{"Level", 1}, {"Key Number", 2}, {"Function", false}, {"Value", 999999}})}}},
        {Hex("00"
             "05"       // the number of levels, in place of the record count
             "FF 99 99" // function key 9999
             "99 99 99")}}; // item key 999999
}

// The memory allocation of the 4.02 layout (37 bytes) has 24 time periods.
Case TimeRanges()
{
    return {"TimeRanges", "tEcrKwa3000V0403", "tEcrPrgKwa3000TimeRange",
        {{"tEcrPrgKwa3000TimeRange",
            {Row({{"Start Time 01", QTime(0, 0)}, {"End Time 01", QTime(23, 59)}, {"Start Time 24", QTime(12, 34)},
                {"End Time 24", QTime(0, 1)}})}}},
        {Hex("00"
             "18"             // the number of periods, 24
             "00 00  23 59")  // period 1
            + Zeros(22 * 4)   // periods 2 to 23 empty
            + Hex("12 34  00 01")}, // period 24
        {}, false, 37};
}

Case CondimentChains()
{
    return {"CondimentChains", "tEcrKwa3000V0403", "tEcrPrgKwa3000CondChains",
        {{"tEcrPrgKwa3000CondChains",
            {Row({{"Chain", 1}, {"Table 01", 9999}, {"Table 02", 65535}, {"Table 16", 1}})}}},
        {Hex("00 01"
             "99 99"        // Table 01
             "FF FF")       // Table 02: none
            + Zeros(13 * 2) // Table 03 to 15
            + Hex("00 01")}}; // Table 16
}

Case KpgDescriptors()
{
    return {"KpgDescriptors", "tEcrKwa3000V0403", "tEcrPrgKwa3000KpgDesc",
        {{"tEcrPrgKwa3000KpgDesc", {Row({{"Number", 1}, {"Description", T("€<KPG>ÄÖÜ123")}})}}},
        {Hex("00 01"
             "80 0E 4B 50 47 0F C4 D6 DC 31 32 33")}}; // €<KPG>ÄÖÜ123
}

Case DrawerAssignments()
{
    return {"DrawerAssignments", "tEcrKwa3000V0403", "tEcrPrgKwa3000DrwrAssign",
        {{"tEcrPrgKwa3000DrwrAssign",
            {Row({{"Number", 1}, {"Drawer", 99}}), Row({{"Number", 2}, {"Drawer", 2}})}}},
        {Hex("00 02"
             "99"  // drawer 99
             "02")}}; // drawer 2
}

Case Recipes()
{
    return {"Recipes", "tEcrKwa3000V0302", "tEcrPrgKwa3000Recipes",
        {{"tEcrPrgKwa3000Recipes",
            {Row({{"Number", 1}, {"Descriptor", T("€<RECIPE>123")}, {"Linked 01", true}, {"InvtNum 01", 9999},
                {"Count 01", -999}, {"Linked 03", true}, {"InvtNum 03", 1234}, {"Count 03", -5},
                {"Linked 10", false}, {"InvtNum 10", 1}, {"Count 10", 999}})}}},
        {Hex("00 01"
             "80 0E 52 45 43 49 50 45 0F 31 32 33" // Descriptor €<RECIPE>123
             "01  99 99  99 9D"                    // 1: linked, item 9999, count -999
             "00  00 00  00 0C"                    // 2: empty
             "01  12 34  00 5D"                    // 3: linked, item 1234, count -5
             "00  00 00  00 0C"                    // 4 to 9: empty
             "00  00 00  00 0C"
             "00  00 00  00 0C"
             "00  00 00  00 0C"
             "00  00 00  00 0C"
             "00  00 00  00 0C"
             "00  00 01  99 9C")}};                // 10: item 1, count 999
}

Case Employees()
{
    return {"Employees", "tEcrKwa3000V0403", "tEcrPrgKwa3000Employee",
        {{"tEcrPrgKwa3000Employee",
            {Row({{"Number", 1}, {"Name", T("€<EMP>Ö12345")}, {"Key", 2147483647}, {"Job Code1", 20},
                 {"Pay Rate1", 50}, {"Job Code2", 1}, {"Pay Rate2", 2}, {"Job Code3", 0}, {"Pay Rate3", 0},
                 {"Job Code4", 99}, {"Pay Rate4", 99}, {"Tips Entry", true}, {"Job Entry", true},
                 {"SS Num", 9999999999.0}, {"Cashier Code", 9999}, {"Authority Level", 20}}),
                Row({{"Number", 2}, {"Name", P("ANNA", 12)}, {"Key", 1}, {"Job Entry", true},
                    {"Tips Entry", false}, {"SS Num", 123456789.0}, {"Cashier Code", 1}, {"Authority Level", 1}})}}},
        {Hex("00 02"
             "80 0E 45 4D 50 0F D6 31 32 33 34 35" // Name €<EMP>Ö12345
             "21 47 48 36 47"                      // Key 2147483647
             "20 50  01 02  00 00  99 99"          // the four jobs and their pay rates
             "03"                                  // Job Entry, Tips Entry
             "99 99 99 99 99"                      // SS Num 9999999999
             "99 99"                               // Cashier Code
             "20"                                  // Authority Level
             "41 4E 4E 41 20 20 20 20 20 20 20 20" // Name ANNA
             "00 00 00 00 01"                      // Key 1
             "00 00  00 00  00 00  00 00"
             "02"                                  // Job Entry
             "01 23 45 67 89"                      // SS Num
             "00 01"                               // Cashier Code
             "01")}};                              // Authority Level
}

// Program 21: one block shared by the job codes, the pay rates, the
// authority levels and the options record, each table with its full count
// of rows.
Case TimeAndAttendance(const char *name, const char *firmware, const char *suffix, bool messageEdit)
{
    const auto cls = [suffix](const char *base) { return QByteArray(base) + suffix; };
    QList<QVariantMap> jobs, rates, levels;
    for (int n = 1; n <= 20; ++n)
        jobs.append(Row({{"Number", n}}));
    jobs[0] = Row({{"Number", 1}, {"Descriptor", T("€<COOK>123")}});
    jobs[19] = Row({{"Number", 20}, {"Descriptor", P("LAST JOB", 10)}});
    for (int n = 1; n <= 50; ++n)
        rates.append(Row({{"Number", n}}));
    rates[0] = Row({{"Number", 1}, {"Rate", 999.99}});
    rates[1] = Row({{"Number", 2}, {"Rate", 7.25}});
    for (int n = 1; n <= 20; ++n)
        levels.append(Row({{"Number", n}}));
    levels[0] = Row({{"Number", 1}, {"Descriptor", T("€<MANAGER>AB")}, {"ClockInOutOnly", true}, {"SftChkOnly", true},
        {"DfltKbLvl", messageEdit ? 99 : 5}, {"ClockViaEmpCrd", true}, {"AdjClsdChkTndr", true}, {"PluPrcOvrd", true},
        {"SetDate", true}, {"DrawrAsgn", true}, {"PluEdt", true}, {"EmpOptn", true}, {"ForceAuth", true},
        {"Training", true}, {"PrcEdtOnly", true}});
    if (messageEdit)
        levels[0].insert(QStringLiteral("MessageEdit"), true);
    levels[2] = Row({{"Number", 3}, {"X1", true}, {"Z1", true}});

    QByteArray block = Hex("00"
                           "5B"); // 20 + 50 + 20 + 1 records
    block += Hex("80 0E 43 4F 4F 4B 0F 31 32 33"); // job code 1 €<COOK>123
    block += Blanks(18 * 10);                      // job codes 2 to 19 empty
    block += Hex("4C 41 53 54 20 4A 4F 42 20 20"); // job code 20 LAST JOB
    block += Hex("99 99 9C"                        // pay rate 1 999.99
                 "00 72 5C");                      // pay rate 2 7.25
    // Pay rates 3 to 50 hold what the register's blank record reads as (a
    // rate of 0): they go out as that blank.
    for (int n = 3; n <= 50; ++n)
        block += Hex("00 00 00");
    // DfltKbLvl: the base firmware's window takes 0 to 5, the 3.04's any
    // level of its two digits.
    block += Hex("80 0E 4D 41 4E 41 47 45 52 0F 41 42" // level 1 €<MANAGER>AB
                 "09")                                 // SftChkOnly, ClockInOutOnly
        + (messageEdit ? Hex("99") : Hex("05"))        // DfltKbLvl
        + Hex("10 10 10 10 10 10 10 10 10");           // bit 4 of bytes 14 to 22
    block += (messageEdit ? Hex("18") : Hex("08")) // PrcEdtOnly (and MessageEdit)
        + Hex("00");
    block += Blanks(12) + Zeros(13); // level 2
    block += Blanks(12) + Hex("00 00  00 00 00 02 00 01 00 00 00 00  00"); // level 3: X1, Z1
    for (int n = 4; n <= 20; ++n)
        block += Blanks(12) + Zeros(13);
    block += Hex("21"           // MgfTrng, OutForBrk
                 "99 9C"        // Over Time Factor 9.99
                 "09 99 9C"     // Over Time Start 99.99
                 "99"           // Num Last Digs Key Clk
                 "09 99 99 0C"); // Tip Rptng Prcnt Sales 99.999

    return {name, firmware, cls("tEcrPrgKwa3000TaFls"),
        {{cls("tEcrPrgKwa3000TaFls"),
             {Row({{"OutForBrk", true}, {"MgrClkIn", false}, {"MgfTrng", true}, {"Over Time Factor", 9.99},
                 {"Over Time Start", 99.99}, {"Num Last Digs Key Clk", 99}, {"Tip Rptng Prcnt Sales", 99.999}})}},
            {cls("tEcrPrgKwa3000JobCodes"), jobs}, {cls("tEcrPrgKwa3000PayRates"), rates},
            {cls("tEcrPrgKwa3000AuthLvls"), levels}},
        {block}};
}

Case CondimentTables()
{
    return {"CondimentTables", "tEcrKwa3000V0403", "tEcrPrgKwa3000CondTables",
        {{"tEcrPrgKwa3000CondTables",
            {Row({{"Table", 1}, {"Count", 99}, {"Done", true}, {"Mult", true}, {"Plu 01", 999999.0},
                 {"Plu 13", 123456.0}}),
                Row({{"Table", 2}, {"Count", 1}, {"Done", false}, {"Mult", true}, {"Plu 01", 1.0}})}}},
        {Hex("00 02"
             "99"                 // Count
             "03"                 // Mult, Done
             "99 99 99")          // Plu 01
            + Zeros(11 * 3)       // Plu 02 to 12
            + Hex("12 34 56"      // Plu 13
                  "01"            // Count
                  "02"            // Mult
                  "00 00 01")     // Plu 01
            + Zeros(12 * 3)}};    // Plu 02 to 13
}

// Program 1: one block of the five option records.
Case SystemOptions()
{
    return {"SystemOptions", "tEcrKwa3000V0303", "tEcrPrgKwa3000SystemOptions",
        {{"tEcrPrgKwa3000SystemOptions",
             {Row({{"Reg Num", 24}, {"From Reg", 1}, {"To Reg", 99}, {"Decimal Point", 2},
                 {"Currency Mark", T("€<>")}, {"Error Tone On", true}, {"Reset Drwr Assign", true},
                 {"Screen Saver Num of Sec", 9999}, {"Open Drwr After Z", true}, {"Tracking Method Lane 2", 2}})}},
            {"tEcrPrgKwa3000TrnsCtrl",
                {Row({{"Csh in Drwr Lmt", 99999.99}, {"Opn Drwr Tm Lmt", 99}, {"Dflt Dest", 4}})}},
            {"tEcrPrgKwa3000PrntCtrl",
                {Row({{"Prnt MGrp 01", true}, {"Prnt MGrp 20", true}, {"Num of KP Line Feed", 99}})}},
            {"tEcrPrgKwa3000TaxCtrl", {Row({{"Tax Rounding Factor", 99}})}},
            {"tEcrPrgKwa3000MiscCtrl",
                {Row({{"Auto Interrupt Open", 9999}, {"Training Cashier", 9999}, {"Tax Sales Halo", -99999.99}})}}},
        {Hex("00"
             "05"             // five records
             // System Options
             "24 01 99"       // Reg Num, From Reg, To Reg
             "00 00 00"       // IRC Retries, Master Reg Num, Back up Reg Num
             "02"             // Decimal Point
             "80 0E 0F"       // Currency Mark €<>
             "81"             // Reset Drwr Assign, Error Tone On
             "99 99"          // Screen Saver Num of Sec
             "02"             // Open Drwr After Z
             "00 00"          // reserved, Tracking Method Lane 1
             "02"             // Tracking Method Lane 2
             // Transaction Control
             "00"
             "99 99 99 9C"    // Csh in Drwr Lmt 99999.99
             "99"             // Opn Drwr Tm Lmt
             "00 00"
             "04"             // Dflt Dest
             "00 00 00 00 00 00 00"
             // Print Control
             "00 00 00"
             "01 00 08"       // Prnt MGrp 01 and 20
             "00 00 00 00 00 00 00 00"
             "99"             // Num of KP Line Feed
             // Tax Control
             "00 00 00 00 00 00 00 00 00 00 00 00 00 00"
             "99"             // Tax Rounding Factor
             // Misc. Control
             "99 99"          // Auto Interrupt Open
             "99 99"          // Training Cashier
             "99 99 99 9D"    // Tax Sales Halo -99999.99
             "00")            // switches
            + Zeros(141)}};   // reserved
}

// Program 8 with one row in each member table. Every member keeps its own
// first block, so the approval messages pass over blocks 4 and 5, which go
// out with their own place in the count of blocks to come as the error
// messages' own blocks 4 and 5 (50 and 35 records of zero bytes); received
// back they are empty error messages 51 to 135.
Case Messages(const char *name, const QString &acceptLine, const QByteArray &acceptBytes)
{
    QList<QVariantMap> errorsBack {Row({{"Number", 1}, {"Descriptor", T("€<PAPER OUT> 0123456789AB")}})};
    for (int n = 51; n <= 135; ++n)
        errorsBack.append(Row({{"Number", n}, {"Descriptor", QString()}}));
    const QByteArray block1
        = Hex("06 01"                                      // 6 blocks to come, count 1
              "80 0E 57 45 4C 43 4F 4D 45 0F")             // Preamble Logo 1 €<WELCOME>
        + Blanks(14) + Blanks(6 * 24)                      // Preamble Logo 2 to Postamble Logo 3 empty
        + Hex("54 48 41 4E 4B 20 59 4F 55 20 32 30 32 35") // Postamble Logo 4 THANK YOU 2025
        + Blanks(10)
        + Hex("80 0E 54 41 58 0F 31 32") // Tax 1 €<TAX>12
        + Blanks(2 * 8)                  // Tax 2, Tax 3 empty
        + Hex("47 53 54 20 20 20 20 20") // Tax 4 GST
        + Hex("4A 41 4E")                // Month 01 JAN
        + Blanks(10 * 3)                 // Month 02 to 11 empty
        + Hex("44 C9 43")                // Month 12 DÉC
        + Hex("80 0E 43 41 53 48 0F 20") // Descriptor01 €<CASH>
        + Blanks(58 * 8)                 // Descriptor02 to 59 empty
        + Hex("4C 41 53 54 30 30 30 39"); // Descriptor60 LAST0009
    const QByteArray block2 = Hex("05 01"                                 // report descriptors
                                  "80 0E 47 52 4F 53 53 0F 39 39 39 39"); // €<GROSS>9999
    const QByteArray block3 = Hex("04 01" // error messages: €<PAPER OUT> 0123456789AB, digits as 0 to 9
                                  "80 0E 50 41 50 45 52 20 4F 55 54 0F 20"
                                  "00 01 02 03 04 05 06 07 08 09 41 42"
                                  "FF"); // end byte in the 26th place
    const QByteArray block6 = Hex("01 01"                            // approval messages
                                  "41 50 50 52 4F 56 45 44 20 80 0E 31 0F") // APPROVED €<1>
        + Blanks(22);
    const QByteArray block7 = Hex("00 03") // agreement message, count byte 3
        + acceptBytes                      // Accept Line 1
        + Blanks(14 * 40)                  // Accept Line 2 to Credit Line 10 empty
        + Hex("53 49 47 4E 20 3C 31 32 3E") // Bottom Line SIGN <12>, plain characters
        + Blanks(31);
    return {name, "tEcrKwa3000V0403", "tEcrPrgKwa3000Messages",
        {{"tEcrPrgKwa3000LogoMsgs",
             {Row({{"Preamble Logo 1", P("€<WELCOME>", 24)},
                 {"Postamble Logo 4", P("THANK YOU 2025", 24)}})}},
            {"tEcrPrgKwa3000TaxDesc", {Row({{"Tax 1", T("€<TAX>12")}, {"Tax 4", P("GST", 8)}})}},
            {"tEcrPrgKwa3000MnthDesc", {Row({{"Month 01", T("JAN")}, {"Month 12", T("DÉC")}})}},
            {"tEcrPrgKwa3000SysDesc",
                {Row({{"Number", 1}, {"Descriptor01", P("€<CASH>", 8)}, {"Descriptor60", T("LAST0009")}})}},
            {"tEcrPrgKwa3000RptDesc", {Row({{"Number", 1}, {"Descriptor", T("€<GROSS>9999")}})}},
            {"tEcrPrgKwa3000ErrMsg", {Row({{"Number", 1}, {"Descriptor", T("€<PAPER OUT> 0123456789AB")}})},
                errorsBack},
            {"tEcrPrgKwa3000AprvlMsg",
                {Row({{"Number", 1}, {"Descriptor", P("APPROVED €<1>", 35)}})}},
            {"tEcrPrgKwa3000AgrmntMsg",
                {Row({{"Accept Line 1", acceptLine},
                    {"Bottom Line", P("SIGN <12>", 40)}})}}},
        {block1, block2, block3, Hex("03 32") + Zeros(50 * 26), Hex("02 23") + Zeros(35 * 26), block6, block7}};
}

std::vector<Case> Cases()
{
    std::vector<Case> cases {DateAndTime(), Coupons(), Coupons224(), Tare(), SpecialItemStock(), TimeActivation(), Polling(),
        Macros(), ProductMix(), Groups(), DiscountCategories(), PriceSchedules(), XMode(), Items(), Keyboard(), TimeRanges(), CondimentChains(), KpgDescriptors(), DrawerAssignments(),
        Recipes(), Employees(), CondimentTables(), SystemOptions(), TimeAndAttendance("TimeAndAttendance", "tEcrKwa3000V0403", "", false),
        TimeAndAttendance("TimeAndAttendance304", "tEcrKwa3000V0304", "304", true)};
    cases.push_back(Messages("MessagesChain", P("I AGREE <12>", 40),
        Hex("49 20 41 47 52 45 45 20 3C 31 32 3E") + Blanks(28)));
    cases.push_back(Messages("AgreementCodePage", P("€ AGREED", 40),
        Hex("80 20 41 47 52 45 45 44") + Blanks(32)));
    return cases;
}

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// ---- The test. ---------------------------------------------------------------

class ProgramBytesTest : public ProgramLinkTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(ProgramBytesTest, SentAsWorkedOutAndReceivedBack)
{
    const Case &c = GetParam();
    if (c.clock.isValid())
        kwa::prg::SetClock([clock = c.clock] { return clock; });
    const auto restoreClock = qScopeGuard([] { kwa::prg::SetClock({}); });
    tEcr &ecr = Driver(QLatin1String(c.firmware));
    for (const TableRows &t : c.tables)
        SetRows(Program(ecr, QString::fromLatin1(t.table)), t.rows);
    ASSERT_NO_FATAL_FAILURE(start(ecr));
    if (c.memAllocLength)
        simulator.control("memalloc-length " + QByteArray::number(c.memAllocLength));
    // The logon reads the register's memory allocation, which the time ranges
    // and the price schedules are built by.
    link->Logon();
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    link->LoggedOn();
    tEcrPrg &prg = Program(ecr, QString::fromLatin1(c.head));

    link->SendProgram(&prg);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    const QString code = QString::number(prg.PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    const QList<QByteArray> arrived
        = BlocksOf(QDir(simState).filePath(QStringLiteral("prg_%1.blocks").arg(code)));
    EXPECT_EQ(arrived.size(), c.blocks.size());
    for (int i = 0; i < std::min(arrived.size(), c.blocks.size()); ++i) {
        const QByteArray &got = arrived[i];
        const QByteArray &want = c.blocks[i];
        qsizetype at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at])
            ++at;
        EXPECT_EQ(Spaced(got), Spaced(want))
            << "block " << i + 1 << " differs first at payload byte " << at << " (data byte " << at - 2 << ")";
    }
    ASSERT_EQ(arrived.size(), c.blocks.size());
    if (c.sendOnly)
        return;

    for (const TableRows &t : c.tables)
        SetRows(Program(ecr, QString::fromLatin1(t.table)), {});
    link->GetProgram(&prg);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    for (const TableRows &t : c.tables) {
        SCOPED_TRACE(t.table.constData());
        const QList<QVariantMap> &want = t.readBack.isEmpty() ? t.rows : t.readBack;
        const QList<QVariantMap> got = Rows(Program(ecr, QString::fromLatin1(t.table)));
        ASSERT_EQ(got.size(), want.size());
        for (int r = 0; r < want.size(); ++r) {
            for (auto it = want[r].constBegin(); it != want[r].constEnd(); ++it) {
                const QVariant value = got[r].value(it.key());
                EXPECT_TRUE(SameValue(value, it.value()))
                    << "row " << r + 1 << " " << it.key().toStdString() << ": got "
                    << value.toString().toStdString() << ", typed " << it.value().toString().toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, ProgramBytesTest, ::testing::ValuesIn(Cases()),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Numbers the register sent as bytes that a send would write otherwise (a
// sign other than C and D, a digit A to F) are named in the receive's log,
// once a field with the first record and how many hold such bytes; numbers
// that go back as they came are not named.
TEST_F(ProgramLinkTest, BytesAReceiveReadsThatASendWritesOtherwiseAreTold)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000ProductMix"));
    const auto record = [](const char *count) {
        return QByteArray("MIX") + Blanks(9) + Hex(count) + Blanks(4);
    };
    const auto serve = [&](const QByteArray &records, int count) {
        const QString code = QString::number(prg.PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        TWorkFile file(QDir(simData).filePath(QStringLiteral("prg_%1.blocks").arg(code)));
        file.Create();
        file.WriteCount(1);
        file.WriteBlock(QByteArray(1, '\0') + char(count) + records);
        file.Close();
    };
    const QString told = QStringLiteral("the register sent");

    serve(record("00 00 0C") + record("00 12 3D") + record("03 27 6C"), 3);
    ASSERT_NO_FATAL_FAILURE(start(ecr));
    link->GetProgram(&prg);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    EXPECT_FALSE(progress.toPlainText().contains(told)) << progress.toPlainText().toStdString();
    stopLink();

    // Record 1 has no sign, record 2 a digit A (read as 10: 00 1A 0C is 200),
    // record 3 is whole; record 5's text holds a digit as the byte 05 (a
    // text field sends the character 5, 35).
    serve(record("00 00 00") + record("00 1A 0C") + record("00 01 2C") + record("00 2B 0C")
            + QByteArray("MIX\x05", 4) + Blanks(8) + Hex("00 01 0C") + Blanks(4),
        5);
    progress.clear();
    ASSERT_NO_FATAL_FAILURE(start(ecr));
    link->GetProgram(&prg);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    const QString log = progress.toPlainText();
    // Record 1 is the register's ordinary blank: not named.
    EXPECT_TRUE(log.contains(QStringLiteral("\"%1\", field \"Piece Count/Unit\": the register sent 00 1A 0C "
                                            "(record 2), shown as 200; a send writes 00 20 0C. 2 records hold such "
                                            "bytes.")
                                 .arg(prg.PrgName())))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\"%1\", field \"Descriptor\": the register sent 4D 49 58 05 20 20 20 20 "
                                            "20 20 20 20 (record 5)")
                                 .arg(prg.PrgName())))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("a send writes 4D 49 58 35 20 20 20 20 20 20 20 20.")))
        << log.toStdString();
    EXPECT_EQ(log.count(told), 2) << log.toStdString();
    const QList<QVariantMap> rows = Rows(prg);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[1].value(QStringLiteral("Piece Count/Unit")).toInt(), 200);
}

// Blank register data (every byte 00) received into every table of every
// firmware: a zero whose sign nibble is 0 is the register's ordinary blank,
// which a send's zero stands for; the receive names none of it. A text's
// zero bytes read as "0" characters, which a send writes as characters,
// a tax table's zero break list goes out as the empty list, and the
// agreement message's unset lines (zero bytes) go out as blanks: those
// alone are named.
TEST_F(ProgramLinkTest, ABlankReceiveNamesNoBytes)
{
    int received = 0;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = Driver(firmware->Name());
        for (int i = 1; i <= ecr.PrgCount(); ++i) {
            tEcrPrg *prg = ecr.Prg(i);
            if (!kwa::prg::LayoutOf(prg) || !(prg->PrgCapSet() & EcrPrgReceive)
                || !(prg->PrgCapSet() & EcrPrgSend))
                continue;
            SCOPED_TRACE((firmware->Name() + QLatin1Char(' ') + prg->ClassName()).toStdString());
            // The blocks of the table as the register holds it, their bytes
            // all 00.
            QList<QByteArray> sent;
            try {
                sent = Send(*prg);
            } catch (const std::exception &) {
                continue;
            }
            if (sent.isEmpty())
                continue;
            TWorkFile file(WorkFile(QStringLiteral("blank.blocks")));
            file.Create();
            file.WriteCount(int32_t(sent.size()));
            for (const QByteArray &block : sent)
                file.WriteBlock(Frame(QByteArray(block.size() - 2, '\0'), uint8_t(block[1])));
            file.Close();
            try {
                prg->ReadTransferFile(file);
            } catch (const std::exception &) {
                continue;
            }
            static const QRegularExpression textOfZeros(QStringLiteral(
                "^\"[^\"]+\", field \"[^\"]+\": the register sent 00( 00)* \\([^)]+\\), shown as 0+; a send "
                "writes (30( 30)*|FF FF FF FF: the list goes out empty, without a break)\\.( \\d+ records hold such "
                "bytes\\.)?$"));
            static const QRegularExpression unsetLines(QStringLiteral(
                "^\"Agreement Message\": the register sent 640 bytes 00 \\(block \\d+, record 1, offsets 0 "
                "to 639\\), "
                "bytes its table does not keep as they came; a send writes 640 bytes 20 there\\.$"));
            for (const QString &line : file.NotSentBackLines())
                EXPECT_TRUE(textOfZeros.match(line).hasMatch() || unsetLines.match(line).hasMatch())
                    << line.toStdString();
            ++received;
        }
    }
    EXPECT_GT(received, 150);
}

} // namespace
} // namespace program_bytes
