/*
 * Checks the table classes that the register drivers create against a fixed list of expected
 * values. Each test asks a driver of a named firmware for a table class by its stored name, then
 * compares the framework values, the named windows or the rows that `Rows` returns for a new
 * table. The tests also walk the programs of every firmware driver to confirm their class
 * identity, and write a driver to a stream and read it back. Expected values sit in arrays of
 * plain literals, so a changed layout, chain or table name shows up as a mismatch against one
 * named row.
 */
#include "core/object_record.h"
#include "registers/kwa3000_program_classes.h"
#include "tests/programming/programming_test_support.h"

// Every table class of the catalogue, as a driver of a firmware that creates
// it makes it: its framework values, its chain and the rows of a new table.

namespace {

// One expected table class: the driver to create it from, followed by what that class must report.
// The text members are compared exactly, and an empty `linked` means that the class has no linked
// class.
struct CatalogueRow
{
    const char *cls;
    const char *firmware;
    // A class with code 0 is reached through another row's `linked` name. The reverse does not
    // hold: Major Group is linked from Groups and still has code 17.
    int code;
    const char *name;
    // Record size in bytes. System Descriptors shows how it adds up: its fields run to
    // Descriptor60 with 8 characters each, and 60 x 8 gives 480.
    int size;
    int perBlock;
    const char *caps; // S R M
    // This cannot be derived from `cls`: some names drop the leading "t" and some keep it. Classes
    // can also share a table: Groups works on the table of Sub Group, and several 221 and 304
    // classes use the table of their plain counterpart.
    const char *table;
    // First and last block of the table. The message chain divides the block numbers between its
    // members: block 1 for the logo, tax, month and system texts, 2 for reports, 3 to 5 for
    // errors, 6 for approvals and 7 for the agreement. In the 221 chain errors take only 3 and 4,
    // so approvals move to 5.
    int first;
    int last;
    // Where the table's records start inside a block that it shares with other tables, and how
    // many bytes of that block lie outside its own records. Both are 0 for a table that has its
    // blocks to itself.
    int offset;
    int extra;
    // Rows that the class asks for by default. It equals `newRows` except for the two Messages
    // classes, which report 1 here but have no rows in a new table.
    int defaults;
    const char *linked;
    int newRows; // rows of a table created new
};

// Rows that share a block must agree with each other. Block 1 of the messages has 740 bytes: sizes
// 192, 32, 36 and 480 give the offsets 0, 192, 224 and 260, and each `extra` is 740 less the row's
// own size, as in 740 - 192 = 548. The time and attendance block has 861 bytes: 20 x 10 job codes,
// 50 x 3 pay rates and 20 x 25 authority levels start at 0, 200 and 350, and the 11-byte record
// follows at 850. Resizing one table therefore moves the offsets after it and changes the extra
// bytes of the others.
const CatalogueRow Catalogue[] = {
    {"tEcrPrgKwa3000CondChains", "tEcrKwa3000V0061", 28, "Condiment Chains", 32, 60, "SRM",
        "tEcrPrgKwa3000CondChains", 1, 32767, 0, 0, 0, "", 0},
    {"tEcrPrgKwa3000Coupon", "tEcrKwa3000V0302", 19, "Coupon", 62, 30, "SRM", "EcrPrgKwa3000Coupon", 1, 32767,
        0, 0, 0, "", 0},
    {"tEcrPrgKwa3000Coupon224", "tEcrKwa3000V0224", 19, "Coupon", 27, 70, "SRM", "EcrPrgKwa3000Coupon224", 1,
        32767, 0, 0, 0, "", 0},
    {"tEcrPrgKwa3000DateTime", "tEcrKwa3000V0403", 13, "Date And Time", 7, 1, "S", "EcrPrgKwa3000DateTime", 1,
        32767, 0, 0, 1, "", 1},
    {"tEcrPrgKwa3000DiscCat", "tEcrKwa3000V0225", 34, "Discount Category", 12, 160, "SRM",
        "tEcrPrgKwa3000DiscCat", 1, 32767, 0, 0, 0, "", 0},
    {"tEcrPrgKwa3000DrwrAssign", "tEcrKwa3000V0221", 49, "Drawer Assignments", 1, 255, "SRM",
        "tEcrPrgKwa3000DrwrAssign", 1, 32767, 0, 0, 0, "", 0},
    {"tEcrPrgKwa3000Groups", "tEcrKwa3000V0403", 17, "Groups", 15, 99, "SR", "tEcrPrgKwa3000SubGrp", 1, 1, 0,
        0, 99, "tEcrPrgKwa3000MajGrp", 99},
    {"tEcrPrgKwa3000SubGrp", "tEcrKwa3000V0403", 17, "Sub Group", 15, 99, "M", "tEcrPrgKwa3000SubGrp", 1, 1,
        0, 0, 99, "tEcrPrgKwa3000MajGrp", 99},
    {"tEcrPrgKwa3000MajGrp", "tEcrKwa3000V0403", 17, "Major Group", 13, 20, "M", "tEcrPrgKwa3000MajGrp", 2,
        32767, 0, 0, 20, "", 20},
    {"tEcrPrgKwa3000Kbrd", "tEcrKwa3000V0221", 2, "Keyboard", 3, 600, "SRM", "tEcrPrgKwa3000Kbrd", 1, 32767,
        0, 0, 600, "", 600},
    {"tEcrPrgKwa3000KpgDesc", "tEcrKwa3000V0402", 65, "KPG Descriptors", 12, 99, "SRM",
        "tEcrPrgKwa3000KpgDesc", 1, 32767, 0, 0, 0, "", 0},
    {"tEcrPrgKwa3000Logo", "tEcrKwa3000V0302", 64, "Logo", 255, 7, "M", "EcrPrgKwa3000Logo", 1, 32767, 0, 0,
        0, "", 0},
    {"tEcrPrgKwa3000Macro", "tEcrKwa3000V0403", 3, "Macro", 29, 50, "SRM", "EcrPrgKwa3000Macro", 1, 32767, 0,
        0, 50, "", 50},
    {"tEcrPrgKwa3000Messages", "tEcrKwa3000V0403", 8, "Messages", 0, 1, "SR", "tEcrPrgKwa3000Messages", 0, 0,
        0, 740, 1, "tEcrPrgKwa3000LogoMsgs", 0},
    {"tEcrPrgKwa3000Messages221", "tEcrKwa3000V0221", 8, "Messages", 0, 1, "SR", "tEcrPrgKwa3000Messages", 0,
        0, 0, 740, 1, "tEcrPrgKwa3000LogoMsgs221", 0},
    {"tEcrPrgKwa3000LogoMsgs", "tEcrKwa3000V0403", 0, "Logo Messages", 192, 1, "M", "tEcrPrgKwa3000LogoMsgs",
        1, 1, 0, 548, 1, "tEcrPrgKwa3000TaxDesc", 1},
    {"tEcrPrgKwa3000LogoMsgs221", "tEcrKwa3000V0221", 0, "Logo Messages", 192, 1, "M",
        "tEcrPrgKwa3000LogoMsgs", 1, 1, 0, 548, 1, "tEcrPrgKwa3000TaxDesc221", 1},
    {"tEcrPrgKwa3000TaxDesc", "tEcrKwa3000V0403", 0, "Tax Descriptors", 32, 1, "M", "tEcrPrgKwa3000TaxDesc",
        1, 1, 192, 708, 1, "tEcrPrgKwa3000MnthDesc", 1},
    {"tEcrPrgKwa3000TaxDesc221", "tEcrKwa3000V0221", 0, "Tax Descriptors", 32, 1, "M",
        "tEcrPrgKwa3000TaxDesc", 1, 1, 192, 708, 1, "tEcrPrgKwa3000MnthDesc221", 1},
    {"tEcrPrgKwa3000MnthDesc", "tEcrKwa3000V0403", 0, "Month Names", 36, 1, "M", "tEcrPrgKwa3000MnthDesc", 1,
        1, 224, 704, 1, "tEcrPrgKwa3000SysDesc", 1},
    {"tEcrPrgKwa3000MnthDesc221", "tEcrKwa3000V0221", 0, "Month Names", 36, 1, "M", "tEcrPrgKwa3000MnthDesc",
        1, 1, 224, 704, 1, "tEcrPrgKwa3000SysDesc221", 1},
    {"tEcrPrgKwa3000SysDesc", "tEcrKwa3000V0403", 0, "System Descriptors", 480, 1, "M",
        "tEcrPrgKwa3000SysDesc", 1, 1, 260, 260, 1, "tEcrPrgKwa3000RptDesc", 1},
    {"tEcrPrgKwa3000SysDesc221", "tEcrKwa3000V0221", 0, "System Descriptors", 480, 1, "M",
        "tEcrPrgKwa3000SysDesc", 1, 1, 260, 260, 1, "tEcrPrgKwa3000RptDesc221", 1},
    {"tEcrPrgKwa3000RptDesc", "tEcrKwa3000V0403", 0, "Report Descriptors", 12, 99, "M",
        "tEcrPrgKwa3000RptDesc", 2, 2, 0, 0, 99, "tEcrPrgKwa3000ErrMsg", 99},
    {"tEcrPrgKwa3000RptDesc221", "tEcrKwa3000V0221", 0, "Report Descriptors", 12, 99, "M",
        "tEcrPrgKwa3000RptDesc", 2, 2, 0, 0, 99, "tEcrPrgKwa3000ErrMsg221", 99},
    {"tEcrPrgKwa3000ErrMsg", "tEcrKwa3000V0403", 0, "Error Messages", 26, 50, "M", "tEcrPrgKwa3000ErrMsg", 3,
        5, 0, 0, 135, "tEcrPrgKwa3000AprvlMsg", 135},
    {"tEcrPrgKwa3000ErrMsg221", "tEcrKwa3000V0221", 0, "Error Messages", 26, 50, "M",
        "EcrPrgKwa3000ErrMsg221", 3, 4, 0, 0, 99, "tEcrPrgKwa3000AprvlMsg221", 99},
    {"tEcrPrgKwa3000AprvlMsg", "tEcrKwa3000V0403", 0, "Approval Messages", 35, 12, "M",
        "tEcrPrgKwa3000AprvlMsg", 6, 6, 0, 0, 12, "tEcrPrgKwa3000AgrmntMsg", 12},
    {"tEcrPrgKwa3000AprvlMsg221", "tEcrKwa3000V0221", 0, "Approval Messages", 35, 12, "M",
        "tEcrPrgKwa3000AprvlMsg", 5, 5, 0, 0, 12, "", 12},
    {"tEcrPrgKwa3000AgrmntMsg", "tEcrKwa3000V0403", 0, "Agreement Message", 640, 1, "M",
        "EcrPrgKwa3000AgrmntMsg", 7, 7, 0, 0, 1, "", 1},
    {"tEcrPrgKwa3000Polling", "tEcrKwa3000V0403", 25, "Polling", 37, 6, "SRM", "EcrPrgKwa3000Polling", 1,
        32767, 0, 0, 6, "", 6},
    {"tEcrPrgKwa3000PriceSchedule", "tEcrKwa3000V0403", 31, "Price Schedule", 11, 8, "SRM",
        "EcrPrgKwa3000PriceSchedule", 1, 1, 0, 0, 8, "tEcrPrgKwa3000PriceTable", 8},
    {"tEcrPrgKwa3000PriceTable", "tEcrKwa3000V0403", 0, "Price Table", 32, 60, "M", "EcrPrgKwa3000PriceTable",
        2, 32767, 0, 0, 0, "", 0},
    {"tEcrPrgKwa3000ProductMix", "tEcrKwa3000V0061", 18, "Product Mix", 19, 99, "SRM",
        "EcrPrgKwa3000ProductMix", 1, 32767, 0, 0, 0, "", 0},
    {"tEcrPrgKwa3000Recipes", "tEcrKwa3000V0224", 22, "Recipes", 62, 30, "SRM", "EcrPrgKwa3000Recipes", 1,
        32767, 0, 0, 0, "", 0},
    {"tEcrPrgKwa3000SpItmStk", "tEcrKwa3000V0302", 35, "Special Item Stock", 7, 255, "SRM",
        "tEcrPrgKwa3000SpItmStk", 1, 32767, 0, 0, 0, "", 0},
    {"tEcrPrgKwa3000TareTable", "tEcrKwa3000V0221", 32, "Tare Table", 11, 50, "SRM", "EcrPrgKwa3000TareTable",
        1, 32767, 0, 0, 50, "", 50},
    {"tEcrPrgKwa3000TimeActivate", "tEcrKwa3000V0061", 30, "Time Activate", 9, 15, "SRM",
        "EcrPrgKwa3000TimeActivate", 1, 32767, 0, 0, 15, "", 15},
    // Before any session the allocation has no periods: the record is empty,
    // and the new table still has its one row.
    {"tEcrPrgKwa3000TimeRange", "tEcrKwa3000V0061", 6, "Time Range", 0, 1, "SRM", "tEcrPrgKwa3000TimeRange",
        1, 32767, 0, 0, 1, "", 1},
    {"tEcrPrgKwa3000XMode", "tEcrKwa3000V0221", 48, "X Mode", 6, 1, "SRM", "EcrPrgKwa3000XMode", 1, 32767, 0,
        0, 1, "", 1},
    {"tEcrPrgKwa3000TaFls", "tEcrKwa3000V0303", 21, "Time and Attendance Files", 11, 1, "SRM",
        "tEcrPrgKwa3000TaFls", 1, 32767, 850, 850, 1, "tEcrPrgKwa3000JobCodes", 1},
    {"tEcrPrgKwa3000TaFls304", "tEcrKwa3000V0304", 21, "Time and Attendance Files", 11, 1, "SRM",
        "tEcrPrgKwa3000TaFls", 1, 32767, 850, 850, 1, "tEcrPrgKwa3000JobCodes304", 1},
    {"tEcrPrgKwa3000JobCodes", "tEcrKwa3000V0402", 0, "Job Codes", 10, 20, "M", "EcrPrgKwa3000JobCodes", 1,
        32767, 0, 661, 20, "tEcrPrgKwa3000PayRates", 20},
    {"tEcrPrgKwa3000JobCodes304", "tEcrKwa3000V0305", 0, "Job Codes", 10, 20, "M", "EcrPrgKwa3000JobCodes", 1,
        32767, 0, 661, 20, "tEcrPrgKwa3000PayRates304", 20},
    {"tEcrPrgKwa3000PayRates", "tEcrKwa3000V0221", 0, "Pay Rates", 3, 50, "M", "EcrPrgKwa3000PayRates", 1,
        32767, 200, 711, 50, "tEcrPrgKwa3000AuthLvls", 50},
    {"tEcrPrgKwa3000PayRates304", "tEcrKwa3000V0304", 0, "Pay Rates", 3, 50, "M", "EcrPrgKwa3000PayRates", 1,
        32767, 200, 711, 50, "tEcrPrgKwa3000AuthLvls304", 50},
    {"tEcrPrgKwa3000AuthLvls", "tEcrKwa3000V0226", 0, "Authority Levels", 25, 20, "M",
        "EcrPrgKwa3000AuthLvls", 1, 32767, 350, 361, 20, "", 20},
    {"tEcrPrgKwa3000AuthLvls304", "tEcrKwa3000V0305", 0, "Authority Levels", 25, 20, "M",
        "EcrPrgKwa3000AuthLvls", 1, 32767, 350, 361, 20, "", 20},
    {"tEcrPrgKwa3000Employee", "tEcrKwa3000V0061", 20, "Employee", 34, 50, "SRM", "EcrPrgKwa3000Employee", 1,
        32767, 0, 0, 0, "", 0},
};

// Turns a capability set into the letters used in the catalogue. The order is fixed at S, R, M
// whatever the order in which the set was built, so send plus receive gives "SR" and an empty set
// gives an empty text.
QString Caps(tEcrPrgCapSet caps)
{
    QString text;
    if (caps & EcrPrgSend)
        text += QLatin1Char('S');
    if (caps & EcrPrgReceive)
        text += QLatin1Char('R');
    if (caps & EcrPrgMaint)
        text += QLatin1Char('M');
    return text;
}

// Adds nothing to the shared fixture and only gives these tests their suite name. GoogleTest
// builds a new fixture object for every test.
class CatalogueTest : public ProgrammingTest
{
};

// Uses EXPECT checks throughout, so a wrong value in one row does not stop the remaining values
// and rows from being compared.
TEST_F(CatalogueTest, EveryClassHasItsFrameworkValuesAndNewRows)
{
    for (const CatalogueRow &row : Catalogue) {
        SCOPED_TRACE(row.cls);
        tEcrPrg &prg = Program(QLatin1String(row.firmware), QLatin1String(row.cls));
        // The class name is what tells variants apart: Messages and Messages221 have the same
        // code, name, sizes and table, and differ otherwise only in their linked class.
        EXPECT_EQ(prg.ClassName(), QLatin1String(row.cls));
        EXPECT_EQ(prg.PrgCode(), row.code);
        EXPECT_EQ(prg.PrgName(), QLatin1String(row.name));
        EXPECT_EQ(prg.PrgRecSize(), row.size);
        EXPECT_EQ(prg.MaxRecsInBlk(), row.perBlock);
        EXPECT_EQ(Caps(prg.PrgCapSet()), QLatin1String(row.caps));
        EXPECT_EQ(prg.TableName(), QLatin1String(row.table));
        EXPECT_EQ(prg.FirstBlock(), row.first);
        EXPECT_EQ(prg.LastBlock(), row.last);
        EXPECT_EQ(prg.RecordOffset(), row.offset);
        EXPECT_EQ(prg.BlockExtraBytes(), row.extra);
        EXPECT_EQ(prg.DefaultRecCount(), row.defaults);
        // The last class of a chain returns null here, which the next line turns into an empty
        // text to match the empty `linked` of the row.
        const TClassRef *linked = prg.LinkedPrgClass();
        EXPECT_EQ(linked ? linked->Name() : QString(), QLatin1String(row.linked));
        // Counts real rows of the table rather than repeating `DefaultRecCount`. For Error
        // Messages, 135 rows fill blocks 3 to 5 as 50, 50 and 35.
        EXPECT_EQ(Rows(prg).size(), row.newRows);
    }
}

// The windows each table names (built by the window layer).
TEST_F(CatalogueTest, TablesNameTheirWindows)
{
    // Expected window class names, where an empty text means that the table names no window of
    // that kind. The comparison is case-sensitive, so the mixed "TFrm", "Tfrm" and "TFm" spellings
    // matter.
    struct Windows
    {
        const char *cls;
        const char *firmware;
        const char *maint;
        const char *detail;
        const char *print;
    };
    // Several classes are taken from another firmware than in the catalogue, for example the
    // discount categories from V0302 instead of V0225, so these rows also need those drivers to
    // create the class.
    const Windows cases[] = {
        {"tEcrPrgKwa3000Coupon224", "tEcrKwa3000V0224", "TFrmEcrPrgMntGrd", "TFrmEcrPrgKwa3000Coupon224",
            "TFrmEcrPrgKwa3000CouponQr"},
        {"tEcrPrgKwa3000DiscCat", "tEcrKwa3000V0302", "TFrmEcrPrgKwa3000DiscoCatFm", "",
            "TFrmEcrPrgKwa3000DiscCatQr"},
        {"tEcrPrgKwa3000Groups", "tEcrKwa3000V0403", "", "", ""},
        {"tEcrPrgKwa3000SubGrp", "tEcrKwa3000V0403", "TFrmEcrPrgMntGrd", "TFrmEcrPrgKwa3000SubGrpFm",
            "TFrmEcrPrgKwa3000SubGrpQr"},
        {"tEcrPrgKwa3000MajGrp", "tEcrKwa3000V0403", "TFrmEcrPrgMntGrd", "TFrmEcrPrgKwa3000MajorGrpFm",
            "TFrmEcrPrgKwa3000MajGrpQr"},
        {"tEcrPrgKwa3000Kbrd", "tEcrKwa3000V0403", "TfrmEcrPrgKwa3000KbdLayout", "", ""},
        {"tEcrPrgKwa3000Logo", "tEcrKwa3000V0403", "", "", ""},
        {"tEcrPrgKwa3000SysDesc221", "tEcrKwa3000V0221", "TfrmEcrPrgKwa3000SysDesc", "", ""},
        {"tEcrPrgKwa3000RptDesc", "tEcrKwa3000V0403", "TFrmEcrPrgMntGrd", "", "TfrmEcrPrgKwa3000RptDescQr"},
        {"tEcrPrgKwa3000Polling", "tEcrKwa3000V0403", "TFrmEcrPrgMntGrd", "TFrmEcrKwa3000Polling",
            "TFrmEcrPrgKwa3000PollingQr"},
        {"tEcrPrgKwa3000XMode", "tEcrKwa3000V0403", "TFmEcrPrgKwa3000XMode", "", ""},
        {"tEcrPrgKwa3000TaFls304", "tEcrKwa3000V0304", "TFrmEcrPrgKwa3000TaFiles", "", ""},
        {"tEcrPrgKwa3000AuthLvls304", "tEcrKwa3000V0304", "TFrmEcrPrgMntGrd", "TFrmEcrPrgKwa3000AuthLvls304",
            "TFrmEcrPrgKwa3000AuthLvlsQr"},
        {"tEcrPrgKwa3000Employee", "tEcrKwa3000V0403", "TFrmEcrPrgMntGrd", "TfrmEcrPrgKwa3000Employee",
            "TfrmEcrPrgKwa3000EmployeeQr"},
    };
    for (const Windows &c : cases) {
        SCOPED_TRACE(c.cls);
        tEcrPrg &prg = Program(QLatin1String(c.firmware), QLatin1String(c.cls));
        // Unlike the linked class, the form classes do not come back as pointers. A missing window
        // shows as an empty name, so no null test is needed.
        EXPECT_EQ(prg.MaintFormClass().Name(), QLatin1String(c.maint));
        EXPECT_EQ(prg.DetailFormClass().Name(), QLatin1String(c.detail));
        EXPECT_EQ(prg.PrintFormClass().Name(), QLatin1String(c.print));
    }
    // The logo names no window: maintaining it opens (and makes) its table
    // and says so.
    tEcrPrg &logo = Program(QStringLiteral("tEcrKwa3000V0302"), QStringLiteral("tEcrPrgKwa3000Logo"));
    logo.Maintain();
    // Must stop the test when there is no message, because `last()` on an empty list is not
    // allowed.
    ASSERT_FALSE(answers.messages().isEmpty());
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Not Implemented"));
    // The table exists by now but stays empty, as the logo has no default rows.
    EXPECT_TRUE(Rows(logo).isEmpty());
}

// A new table holds the decoding of zero records: numbered rows, zero values
// and texts of "0" characters.
TEST_F(CatalogueTest, DefaultRowsAreTheDecodingOfZeroRecords)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    const QList<QVariantMap> groups = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000Groups")));
    // Stops the test on a wrong count, since the indexing below relies on it. The same guard
    // stands before each of the other tables.
    ASSERT_EQ(groups.size(), 99);
    // Row numbers start at 1 while the list index starts at 0, so index 98 holds number 99.
    EXPECT_EQ(groups[98][QStringLiteral("Number")].toInt(), 99);
    EXPECT_EQ(groups[0][QStringLiteral("Descriptor")].toString(), QStringLiteral("000000000000"));
    EXPECT_EQ(groups[0][QStringLiteral("Major Group 1")].toInt(), 0);

    const QList<QVariantMap> errors = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000ErrMsg")));
    ASSERT_EQ(errors.size(), 135);
    // Numbering runs on across blocks instead of restarting in each one: these rows span three
    // blocks of at most 50, and the last is still 135.
    EXPECT_EQ(errors[134][QStringLiteral("Number")].toInt(), 135);
    EXPECT_EQ(errors[0][QStringLiteral("Descriptor")].toString(), QString()); // no end byte: empty

    const QList<QVariantMap> sys = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000SysDesc")));
    ASSERT_EQ(sys.size(), 1);
    EXPECT_EQ(sys[0][QStringLiteral("Number")].toInt(), 1);
    // The last descriptor of the single 480-byte record: 59 x 8 = 472 bytes come before it, and
    // its 8 characters fill the rest.
    EXPECT_EQ(sys[0][QStringLiteral("Descriptor60")].toString(), QStringLiteral("00000000"));

    const QList<QVariantMap> jobs = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000JobCodes")));
    ASSERT_EQ(jobs.size(), 20);
    // The text is as long as the whole 10-byte job code record.
    EXPECT_EQ(jobs[19][QStringLiteral("Descriptor")].toString(), QStringLiteral("0000000000"));

    const QList<QVariantMap> schedules = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PriceSchedule")));
    ASSERT_EQ(schedules.size(), 8);
    EXPECT_FALSE(schedules[0][QStringLiteral("Disabled")].toBool());
    // `QTime(0, 0)` is a valid midnight and differs from a null `QTime`, so a missing or
    // unreadable time would not pass.
    EXPECT_EQ(schedules[0][QStringLiteral("Start Time")].toTime(), QTime(0, 0));
}

// The register layer's classes carry their layouts in every firmware: no
// driver makes a table class without one, and a 2.20 driver has the groups
// without major groups.
TEST_F(CatalogueTest, FirmwareClassesMakeTheLaidOutClasses)
{
    // Covers each firmware class in the list, so a newly listed firmware is checked here without a
    // new test row.
    for (const TClassRef *cls : Kwa3000FirmwareClasses()) {
        tEcr &ecr = Driver(cls->Name());
        // `GetItem` counts from 1, hence the loop includes `Count()` itself.
        for (int i = 1; i <= ecr.Prgs()->Count(); ++i) {
            const TClassRef &made = ecr.Prgs()->GetItem(i)->ClassType();
            // Compares addresses, not names. `Kwa3000ProgramClass` must give back the very class
            // object that the driver used; another class object with the same name would fail.
            EXPECT_EQ(&Kwa3000ProgramClass(made), &made) << made.Name().toStdString();
        }
    }
    tEcr &v220 = Driver(QStringLiteral("tEcrKwa3000V0220"));
    EXPECT_NE(v220.FindPrgByClassName(QStringLiteral("tEcrPrgKwa3000Groups")), nullptr);
    EXPECT_EQ(v220.FindPrgByClassName(QStringLiteral("tEcrPrgKwa3000MajGrp")), nullptr);
    // The stored name finds the laid-out class.
    EXPECT_EQ(StreamableClassByName(QStringLiteral("tEcrPrgKwa3000Employee")).CreateBlank()->ClassName(),
        QStringLiteral("tEcrPrgKwa3000Employee"));
    // Held in a variable because the record size belongs to `tEcrPrg`, not `TObject`, and the cast
    // pointer is usable only while this owner lives.
    std::unique_ptr<TObject> blank
        = StreamableClassByName(QStringLiteral("tEcrPrgKwa3000Employee")).CreateBlank();
    // The unchecked cast relies on the stored name yielding a table class, which the name check
    // above covers. The 34 bytes match the Employee row of the catalogue.
    EXPECT_EQ(static_cast<tEcrPrg *>(blank.get())->PrgRecSize(), 34);
}

} // namespace

namespace {

// A machine's stored driver carries its program objects; read back, each is
// the laid-out class of its stored name again, with its program ID.
TEST_F(CatalogueTest, StoredDriverReadsBackItsLaidOutTables)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0304"));
    // Gives one table a prefix of its own before the driver is written, so that finding it again
    // later shows that the value travelled through the stream.
    ecr.FindPrgByClassName(QStringLiteral("tEcrPrgKwa3000AuthLvls304"))
        ->SetTablePrefix(QStringLiteral("SHOP1"));
    TObjectStream stream;
    WriteObjectRecord(stream, &ecr);
    // Writing leaves the position behind the record, so without the rewind the read would start at
    // the end of the data.
    stream.Rewind();
    const std::unique_ptr<TObject> read = ReadObjectRecord(stream);
    ASSERT_NE(read, nullptr);
    // Only a reference to the object that `read` owns. The table pointers found through it below
    // are likewise valid only while `read` lives.
    auto &copy = static_cast<tEcr &>(*read);
    tEcrPrg *levels = copy.FindPrgByClassName(QStringLiteral("tEcrPrgKwa3000AuthLvls304"));
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->TablePrefix(), QStringLiteral("SHOP1"));
    // Record size and row count match the catalogue row for this class, so the object read back
    // has its layout again as well as its stored values.
    EXPECT_EQ(levels->PrgRecSize(), 25);
    EXPECT_EQ(Rows(*levels).size(), 20);
    // Looks for the field's presence in the row, whatever its value.
    EXPECT_TRUE(Rows(*levels)[0].contains(QStringLiteral("MessageEdit")));
    // A second table, which was given no prefix, shows that the other program objects came back
    // with the driver too.
    tEcrPrg *employees = copy.FindPrgByClassName(QStringLiteral("tEcrPrgKwa3000Employee"));
    ASSERT_NE(employees, nullptr);
    EXPECT_EQ(employees->TableName(), QStringLiteral("EcrPrgKwa3000Employee"));
}

} // namespace
