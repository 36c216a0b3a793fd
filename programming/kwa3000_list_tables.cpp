/*
 * Holds the table layouts of sixteen register programs and ties each to its class. A layout lists
 * the database columns, the indexes, the forms and, in its record list, the byte position and
 * codec of each column in the register's record, so the shared code can convert rows without code
 * for each program. Repeated columns are built in loops whose offsets must add up to recSize. The
 * date and time program differs: its EncodeBlock builds the one block from the clock and leaves
 * the table unread. RegisterKwa3000ListTables then hands over the classes.
 */
#include "programming/kwa3000_list_tables.h"

using kwa::db::FieldDef;
using kwa::db::IndexDef;

namespace kwa::prg {

namespace {

const QString Grid = QStringLiteral("TFrmEcrPrgMntGrd");
const QString Num = QStringLiteral("Number");

// "Name01" .. "Name<count>": the name and k in two digits.
QString Numbered(const char *name, int k)
{
    // The padding applies to k alone, and a space in the name is kept: "Table " with 3 gives
    // "Table 03", "Macro" with 3 gives "Macro03".
    return QLatin1String(name) + QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0'));
}

// Field names of the layouts are kept alive for the RecordField pointers.
const char *Keep(const QString &name)
{
    // The list may move its QByteArray objects as it grows, but their characters stay where they
    // are, so pointers handed out earlier remain valid. That holds as long as no entry is removed
    // or changed. String literals last for the whole run and go into the record lists without
    // this.
    static QList<QByteArray> names;
    names.append(name.toLatin1());
    return names.last().constData();
}

// Sunday must stay first: TimeActivateLayout uses the index as the bit number of the day.
const char *const Days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

TableLayout CouponLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000Coupon");
    // The fixed part takes 32 bytes and the five repeated groups 6 each: 32 + 30 = 62. A full
    // block is 30 × 62 = 1860 bytes.
    l.recSize = 62;
    l.perBlock = 30;
    l.numberField = "Number";
    l.allocation = "Coupon";
    l.numberFromBlock = 1;
    l.fields = {Long(Num), Long(QStringLiteral("CLU")), Alpha(QStringLiteral("Descriptor"), 12),
        Money(QStringLiteral("Price/Halo")), Short(QStringLiteral("StartMonth")),
        Short(QStringLiteral("StartDay")), Short(QStringLiteral("StartYear")),
        Logical(QStringLiteral("StartDisable")), Short(QStringLiteral("EndMonth")),
        Short(QStringLiteral("EndDay")), Short(QStringLiteral("EndYear")),
        Logical(QStringLiteral("EndDisable"))};
    for (const char *flag : {"Tax1", "Tax2", "Tax3", "Tax4", "Compulsory CLU", "Preset", "Manager", "Net",
             "Inactive", "Exclusive", "Replace Price", "Display Qty"})
        l.fields.append(Logical(QLatin1String(flag)));
    l.fields += {
        Short(QStringLiteral("AllAny")), Short(QStringLiteral("Repeat")), Number(QStringLiteral("Discount"))};
    // These names carry a plain digit ("DC1"), not the two digits Numbered gives. The record loop
    // below has to build the same names, as a record entry finds its column by name.
    for (int k = 1; k <= 5; ++k)
        l.fields += {Long(QStringLiteral("DC%1").arg(k)), Short(QStringLiteral("ReqQty%1").arg(k)),
            Short(QStringLiteral("PluDc%1").arg(k))};
    l.indexes = {Primary({Num}), SecondaryNoCase(QStringLiteral("Descriptor"))};
    // The tax flags run backwards in byte 19: Tax4 is bit 0 and Tax1 bit 3, so 0x08 means Tax1
    // alone. The flags of byte 20 start at bit 1. Prices and the discount are kept in hundredths:
    // 1250 in the record is 12.50 in the table.
    l.record = {{"Descriptor", 0, 12, Codec::Text}, {"Price/Halo", 12, 4, Codec::BcdS, 0, 100.0},
        {"CLU", 16, 3, Codec::BcdU}, {"Tax4", 19, 1, Codec::Bit, 0}, {"Tax3", 19, 1, Codec::Bit, 1},
        {"Tax2", 19, 1, Codec::Bit, 2}, {"Tax1", 19, 1, Codec::Bit, 3},
        {"Compulsory CLU", 19, 1, Codec::Bit, 4}, {"Preset", 19, 1, Codec::Bit, 5},
        {"Manager", 19, 1, Codec::Bit, 6}, {"Net", 19, 1, Codec::Bit, 7}, {"Inactive", 20, 1, Codec::Bit, 1},
        {"Exclusive", 20, 1, Codec::Bit, 2}, {"Replace Price", 20, 1, Codec::Bit, 3},
        {"Display Qty", 20, 1, Codec::Bit, 4}, {"StartMonth", 21, 1, Codec::BcdU},
        {"StartDay", 22, 1, Codec::BcdU}, {"StartYear", 23, 1, Codec::BcdU}, {"EndMonth", 24, 1, Codec::BcdU},
        {"EndDay", 25, 1, Codec::BcdU}, {"EndYear", 26, 1, Codec::BcdU}, {"AllAny", 27, 1, Codec::BcdU},
        {"Repeat", 28, 1, Codec::BcdU}, {"Discount", 29, 3, Codec::BcdS, 0, 100.0}};
    for (int k = 1; k <= 5; ++k) {
        // Group 3 starts at 32 + 12 = 44, with DC3 in bytes 44 to 46, ReqQty3 in 47 and 48 and
        // PluDc3 in 49. Group 5 starts at 56 and ends at 61, the last byte of the record.
        const int at = 32 + 6 * (k - 1);
        l.record.push_back({Keep(QStringLiteral("DC%1").arg(k)), at, 3, Codec::BcdU});
        l.record.push_back({Keep(QStringLiteral("ReqQty%1").arg(k)), at + 3, 2, Codec::BcdS});
        l.record.push_back({Keep(QStringLiteral("PluDc%1").arg(k)), at + 5, 1, Codec::BcdU});
    }
    l.maintForm = Grid;
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000Coupon");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000CouponQr");
    return l;
}

// The shorter coupon record, kept in a table of its own but under the same allocation name and
// print form as the 62-byte one. A full block is 70 × 27 = 1890 bytes.
TableLayout Coupon224Layout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000Coupon224");
    l.recSize = 27;
    l.perBlock = 70;
    l.numberField = "Number";
    l.allocation = "Coupon";
    l.numberFromBlock = 1;
    l.fields = {Long(Num), Alpha(QStringLiteral("Descriptor"), 12), Money(QStringLiteral("Price/Halo"))};
    for (const char *flag : {"Tax1", "Tax2", "Tax3", "Tax4", "Preset", "Manager", "Net"})
        l.fields.append(Logical(QLatin1String(flag)));
    l.indexes = {Primary({Num}), SecondaryNoCase(QStringLiteral("Descriptor"))};
    // The flags sit on the same bits of byte 19 as in CouponLayout. Bit 4, the compulsory CLU
    // there, has no column here, and neither do bytes 16 to 18 and 20 to 26.
    l.record = {{"Descriptor", 0, 12, Codec::Text}, {"Price/Halo", 12, 4, Codec::BcdS, 0, 100.0},
        {"Tax4", 19, 1, Codec::Bit, 0}, {"Tax3", 19, 1, Codec::Bit, 1}, {"Tax2", 19, 1, Codec::Bit, 2},
        {"Tax1", 19, 1, Codec::Bit, 3}, {"Preset", 19, 1, Codec::Bit, 5}, {"Manager", 19, 1, Codec::Bit, 6},
        {"Net", 19, 1, Codec::Bit, 7}};
    l.maintForm = Grid;
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000Coupon224");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000CouponQr");
    return l;
}

// A list of one text per record, numbered across the transfer.
TableLayout TextListLayout(const char *table, int perBlock, const char *field, const char *print)
{
    // The record list keeps the pointer passed as field, not a copy of the text, so callers must
    // pass a literal or a name held by Keep. The block size is narrowed to 16 bits; the callers
    // here pass 160 and 99.
    TableLayout l;
    l.tableName = QLatin1String(table);
    l.recSize = 12;
    l.perBlock = int16_t(perBlock);
    l.numberField = "Number";
    l.numberFromBlock = 1;
    l.fields = {Short(Num), Alpha(QLatin1String(field), 12)};
    l.indexes = {Primary({Num})};
    l.record = {{field, 0, 12, Codec::Text}};
    l.maintForm = Grid;
    l.printForm = QLatin1String(print);
    return l;
}

TableLayout DiscCatLayout()
{
    // Takes the plain text list and changes two settings: the allocation name and the maintenance
    // form, which replaces the shared grid. Anything changed in TextListLayout reaches this table
    // too.
    TableLayout l = TextListLayout("tEcrPrgKwa3000DiscCat", 160, "Description", "TFrmEcrPrgKwa3000DiscCatQr");
    l.allocation = "Discount Catagory";
    l.maintForm = QStringLiteral("TFrmEcrPrgKwa3000DiscoCatFm");
    return l;
}

TableLayout DrwrAssignLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000DrwrAssign");
    l.recSize = 1;
    // With one byte to a record a block carries 255 drawers. Numbering runs on across blocks, so
    // the first record of block 2 is number 256.
    l.perBlock = 255;
    l.numberField = "Number";
    l.numberFromBlock = 1;
    l.fields = {Short(Num), Short(QStringLiteral("Drawer"))};
    l.indexes = {Primary({Num})};
    // One BCD byte holds two digits, so a drawer number ranges from 0 to 99.
    l.record = {{"Drawer", 0, 1, Codec::BcdU}};
    l.maintForm = Grid;
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000DrwAsnQr");
    return l;
}

TableLayout CondChainsLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000CondChains");
    l.recSize = 32;
    l.perBlock = 60;
    // The key column is called "Chain" here, so numberField, the column list and the primary index
    // must all use that name.
    l.numberField = "Chain";
    l.allocation = "Condiment Chain";
    l.numberFromBlock = 1;
    l.fields = {Short(QStringLiteral("Chain"))};
    for (int k = 1; k <= 16; ++k) {
        // Long, not Short: the register's "none" value 65535 must fit.
        l.fields.append(Long(Numbered("Table ", k)));
        // Sixteen entries of 2 bytes fill the 32-byte record: entry 1 is at 0, entry 2 at 2 and
        // entry 16 at 30.
        l.record.push_back({Keep(Numbered("Table ", k)), 2 * (k - 1), 2, Codec::BcdU});
    }
    l.indexes = {Primary({QStringLiteral("Chain")})};
    l.maintForm = Grid;
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000CondChainsFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000CondChainsQr");
    return l;
}

TableLayout LogoLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000Logo");
    l.recSize = 255;
    l.perBlock = 7;
    // This layout and DateTimeLayout set caps; the others keep its default. The logo is one blob
    // column, with no number, index or record list to map single bytes.
    l.caps = EcrPrgMaint;
    l.fields = {Blob(QStringLiteral("Logo"))};
    return l;
}

TableLayout MacroLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000Macro");
    l.recSize = 29;
    l.perBlock = 50;
    // The default rows equal the block size, so a new table of 50 macros fills exactly one block.
    l.defaultRows = 50;
    l.numberField = "Macro";
    l.fields = {Long(QStringLiteral("Macro"))};
    // Step k is byte k - 1, taken as a plain byte and not as BCD, so values up to 255 fit. The 27
    // steps use bytes 0 to 26 of the 29; the last two have no column. "Macro01" to "Macro27" are
    // the steps, "Macro" without digits is the row's number.
    for (int k = 1; k <= 27; ++k) {
        l.fields.append(Short(Numbered("Macro", k)));
        l.record.push_back({Keep(Numbered("Macro", k)), k - 1, 1, Codec::Byte});
    }
    l.indexes = {Primary({QStringLiteral("Macro")})};
    l.maintForm = Grid;
    l.detailForm = QStringLiteral("TfrmEcrPrgKwa3000MacroFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000MacroQr");
    return l;
}

TableLayout PollingLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000Polling");
    l.recSize = 37;
    l.perBlock = 6;
    l.defaultRows = 6;
    l.numberField = "Number";
    l.fields = {Short(Num), Alpha(QStringLiteral("Descriptor"), 18), TimeField(QStringLiteral("Time")),
        Logical(QStringLiteral("Disabled")), Logical(QStringLiteral("Print"))};
    // One entry serves two columns: the time codec also names "Disabled", the flag that goes with
    // a time switched off.
    l.record = {{"Descriptor", 0, 18, Codec::Text}, {"Time", 18, 2, Codec::TimeOrOff, 0, 1.0, "Disabled"},
        {"Print", 20, 1, Codec::Bit, 0}};
    // The ten report levels take one byte each from 21 ("Financial") to 30 ("Day Shift"), in the
    // order of the list below. Moving a name in that list moves its byte. Bytes 31 to 36 of the 37
    // have no column.
    int at = 21;
    for (const char *level : {"Financial", "Time Period", "Cashier", "PLU", "Sub Group", "Major Group",
             "Product Mix", "Coupon", "Sales and Labor", "Day Shift"}) {
        l.fields.append(Short(QLatin1String(level)));
        l.record.push_back({level, at++, 1, Codec::BcdU});
    }
    l.indexes = {Primary({Num})};
    l.maintForm = Grid;
    l.detailForm = QStringLiteral("TFrmEcrKwa3000Polling");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000PollingQr");
    return l;
}

TableLayout ProductMixLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000ProductMix");
    l.recSize = 19;
    l.perBlock = 99;
    l.numberField = "Number";
    l.allocation = "Prod Mix Group";
    l.fields = {Short(Num), Alpha(QStringLiteral("Descriptor"), 12),
        Short(QStringLiteral("Piece Count/Unit")), Alpha(QStringLiteral("Unit Descriptor"), 4)};
    l.indexes = {Primary({Num})};
    // The three entries fill the record: 12 + 3 + 4 = 19 bytes. The piece count is signed, so it
    // can be negative.
    l.record = {{"Descriptor", 0, 12, Codec::Text}, {"Piece Count/Unit", 12, 3, Codec::BcdS},
        {"Unit Descriptor", 15, 4, Codec::Text}};
    l.maintForm = Grid;
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000ProductMixFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000ProductMixQr");
    return l;
}

TableLayout RecipesLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000Recipes");
    l.recSize = 62;
    l.perBlock = 30;
    l.numberField = "Number";
    l.allocation = "Inventory Recipe";
    l.numberFromBlock = 1;
    l.fields = {Short(Num), Alpha(QStringLiteral("Descriptor"), 12)};
    l.record = {{"Descriptor", 0, 12, Codec::Text}};
    for (int k = 1; k <= 10; ++k) {
        // Each of the ten ingredients takes 5 bytes after the 12 of the descriptor: 12 + 50 = 62.
        // Ingredient 10 starts at 57, with its link flag there, its item number in 58 and 59 and
        // its signed count in 60 and 61.
        const int at = 12 + 5 * (k - 1);
        l.fields
            += {Logical(Numbered("Linked ", k)), Long(Numbered("InvtNum ", k)), Short(Numbered("Count ", k))};
        l.record.push_back({Keep(Numbered("Linked ", k)), at, 1, Codec::Bit, 0});
        l.record.push_back({Keep(Numbered("InvtNum ", k)), at + 1, 2, Codec::BcdU});
        l.record.push_back({Keep(Numbered("Count ", k)), at + 3, 2, Codec::BcdS});
    }
    l.indexes = {Primary({Num})};
    l.maintForm = Grid;
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000RecipesFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000RecipesQr");
    return l;
}

TableLayout SpItmStkLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000SpItmStk");
    l.recSize = 7;
    l.perBlock = 255;
    l.numberField = "Number";
    l.allocation = "Spec Itm Stock";
    l.numberFromBlock = 1;
    // Three BCD bytes reach 999999, too much for a 16-bit column, so the PLU code and the stock
    // are Long.
    l.fields = {Short(Num), Long(QStringLiteral("PLU Code")), Long(QStringLiteral("Stock")),
        Logical(QStringLiteral("Out"))};
    // The item index: not unique, case-sensitive.
    l.indexes = {Primary({Num}), IndexDef {QStringLiteral("PLU Code"), {QStringLiteral("PLU Code")}, 0}};
    // The stock is signed and may go below zero; the PLU code is not.
    l.record = {{"PLU Code", 0, 3, Codec::BcdU}, {"Stock", 3, 3, Codec::BcdS}, {"Out", 6, 1, Codec::Bit, 0}};
    l.maintForm = Grid;
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000SplItmStkFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000SpItmStkQr");
    return l;
}

TableLayout TareTableLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000TareTable");
    l.recSize = 11;
    l.perBlock = 50;
    // Fifty default rows make one full block of 50 × 11 = 550 bytes.
    l.defaultRows = 50;
    l.numberField = "Number";
    l.fields = {Short(Num), Alpha(QStringLiteral("Descriptor"), 8), Number(QStringLiteral("Weight"))};
    l.indexes = {Primary({Num})};
    // Unlike the prices of the other tables, the weight names no divisor of its own.
    l.record = {{"Descriptor", 0, 8, Codec::Text}, {"Weight", 8, 3, Codec::BcdS}};
    l.maintForm = Grid;
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000TareTbl");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000TareTblQr");
    return l;
}

TableLayout TimeActivateLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000TimeActivate");
    l.recSize = 9;
    l.perBlock = 15;
    l.defaultRows = 15;
    l.numberField = "Number";
    l.fields = {Short(Num), Short(QStringLiteral("Function Code")), TimeField(QStringLiteral("Start Time")),
        TimeField(QStringLiteral("Stop Time")), Logical(QStringLiteral("Disable Start")),
        Logical(QStringLiteral("Disable Stop")), Short(QStringLiteral("Every"))};
    l.record = {{"Function Code", 0, 2, Codec::BcdU}};
    // The seven days share byte 2, one bit each by their index in Days: 0x41 stands for Sunday
    // (bit 0) and Saturday (bit 6).
    for (int d = 0; d < 7; ++d) {
        l.fields.append(Logical(QLatin1String(Days[d])));
        l.record.push_back({Days[d], 2, 1, Codec::Bit, d});
    }
    // Each time is 2 bytes paired with its own disable flag, so start and stop can be switched off
    // separately. With "Every" in bytes 7 and 8 the record ends at 9 bytes.
    l.record.push_back({"Start Time", 3, 2, Codec::TimeOrOff, 0, 1.0, "Disable Start"});
    l.record.push_back({"Stop Time", 5, 2, Codec::TimeOrOff, 0, 1.0, "Disable Stop"});
    l.record.push_back({"Every", 7, 2, Codec::BcdU});
    l.indexes = {Primary({Num})};
    l.maintForm = Grid;
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000TimeActivateFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000TimeActivateQr");
    return l;
}

TableLayout XModeLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000XMode");
    l.recSize = 6;
    // One row, one record, one block: the table has no number column and no index because there is
    // nothing to tell apart.
    l.perBlock = 1;
    l.defaultRows = 1;
    l.fields = {Short(QStringLiteral("Keyboard Level")), Short(QStringLiteral("Date Order")),
        Long(QStringLiteral("System Password")), Short(QStringLiteral("Price Level")),
        Short(QStringLiteral("Set Day Shift"))};
    l.record = {{"Keyboard Level", 0, 1, Codec::BcdU}, {"Date Order", 1, 1, Codec::BcdU},
        {"System Password", 2, 2, Codec::BcdU}, {"Price Level", 4, 1, Codec::BcdU},
        {"Set Day Shift", 5, 1, Codec::BcdU}};
    l.maintForm = QStringLiteral("TFmEcrPrgKwa3000XMode");
    // As with the keyboard, the count byte is not the number of records: the block holds one
    // record and the byte is 5.
    l.countByte = 5;
    // One record of settings: a second row would go out as a second block.
    l.mostRows = 1;
    return l;
}

TableLayout DateTimeLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000DateTime");
    l.recSize = 7;
    l.perBlock = 1;
    l.defaultRows = 1;
    // The columns serve the table and its form; what goes out to the register is built by
    // EncodeBlock below, whose seven values match recSize.
    l.caps = EcrPrgSend;
    l.fields
        = {Long(QStringLiteral("ID")), TimeField(QStringLiteral("Time")), DateField(QStringLiteral("Date")),
            Logical(QStringLiteral("MDY")), Logical(QStringLiteral("DMY")), Logical(QStringLiteral("YMD"))};
    for (const char *day : Days)
        l.fields.append(Logical(QLatin1String(day)));
    l.indexes = {Primary({QStringLiteral("ID")})};
    l.maintForm = QStringLiteral("TFrmEcrPrgKwa3000DateTime");
    return l;
}

} // namespace

// Each line gives a class its layout. The KPG descriptions use TextListLayout directly, with no
// allocation name, while the discount categories go through a function that adjusts it.
KWA_PRG_LAYOUT(tEcrPrgKwa3000Coupon, CouponLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000Coupon224, Coupon224Layout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000DiscCat, DiscCatLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000KpgDesc,
    TextListLayout("tEcrPrgKwa3000KpgDesc", 99, "Description", "TFrmEcrPrgKwa3000KPGDescQr"))
KWA_PRG_LAYOUT(tEcrPrgKwa3000DrwrAssign, DrwrAssignLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000CondChains, CondChainsLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000Logo, LogoLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000Macro, MacroLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000Polling, PollingLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000ProductMix, ProductMixLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000Recipes, RecipesLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000SpItmStk, SpItmStkLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000TareTable, TareTableLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000TimeActivate, TimeActivateLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000XMode, XModeLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000DateTime, DateTimeLayout())

void tEcrPrgKwa3000DateTime::EncodeBlock(
    TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &, int32_t &blkLen)
{
    // There is one block. The first call comes with blkNo 0 and leaves it at 1, so a further call
    // ends here with length 0.
    if (blkNo != 0) {
        blkLen = 0;
        return;
    }
    // Date and time come from a single reading; two readings around midnight could join the old
    // date to the new time.
    const QDateTime now = Now();
    const QDate date = now.date();
    const QTime time = now.time();
    // Qt counts Monday as 1 and Sunday as 7, so the remainder plus 1 makes Sunday 1, Monday 2 and
    // Saturday 7. The year goes out as two digits: 2025 becomes 25, and one BCD byte covers 2000
    // to 2099.
    const int values[7] = {time.hour(), time.minute(), time.second(), date.dayOfWeek() % 7 + 1, date.month(),
        date.day(), date.year() - 2000};
    // The values go into bytes 2 to 8, behind the two leading bytes set below.
    for (int i = 0; i < 7; ++i)
        EncodeBcd(buffer, 2 + i, 1, false, values[i]);
    blkNo = 1;
    // Two leading bytes and seven values make 9.
    blkLen = 9;
    buffer[0] = 1;
    buffer[1] = 1;
}

void RegisterKwa3000ListTables()
{
    // Lists the sixteen classes bound above, once each. A class added there is handed over only if
    // it is entered here as well. The loop keeps addresses, as the class objects are passed by
    // reference and not copied into the list.
    for (const TClassRef *cls :
        {&tEcrPrgKwa3000Coupon::StaticClass(), &tEcrPrgKwa3000Coupon224::StaticClass(),
            &tEcrPrgKwa3000DiscCat::StaticClass(), &tEcrPrgKwa3000DrwrAssign::StaticClass(),
            &tEcrPrgKwa3000CondChains::StaticClass(), &tEcrPrgKwa3000KpgDesc::StaticClass(),
            &tEcrPrgKwa3000Logo::StaticClass(), &tEcrPrgKwa3000Macro::StaticClass(),
            &tEcrPrgKwa3000Polling::StaticClass(), &tEcrPrgKwa3000ProductMix::StaticClass(),
            &tEcrPrgKwa3000Recipes::StaticClass(), &tEcrPrgKwa3000SpItmStk::StaticClass(),
            &tEcrPrgKwa3000TareTable::StaticClass(), &tEcrPrgKwa3000TimeActivate::StaticClass(),
            &tEcrPrgKwa3000XMode::StaticClass(), &tEcrPrgKwa3000DateTime::StaticClass()})
        SetKwa3000ProgramClass(*cls);
}

} // namespace kwa::prg
