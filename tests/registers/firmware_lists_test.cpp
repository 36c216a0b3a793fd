/*
 * Checks which programs and reports each Kwa 3000 firmware driver creates, in what order, and how
 * the programs link to one another. Two tables give the class that serves each name in each range
 * of versions, and Expected turns them into the list for one version. The Firmware values index
 * the arrays of class names and counts and also bound the ranges, so all of these depend on the
 * order of the enum. The classes are registered once for the suite, before drivers are created by
 * name. Later tests follow the links, add up a shared block and send each driver through a record.
 */
#include "core/containers.h"
#include "core/object_record.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/kwa3000_program_classes.h"
#include "registers/kwa3000_report_classes.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_root.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>
#include <vector>

namespace {

// The firmware versions in the model's order.
enum Firmware
{
    // The values start at 0 and have no gaps, because they serve as array indexes and as range
    // limits. A new version has to go in at its place in the order, with an entry at the same
    // place in the three arrays below.
    V0061,
    V0077,
    V0101,
    V0218,
    V0219,
    V0220,
    V0221,
    V0222,
    V0223,
    V0224,
    V0225,
    V0226,
    V0302,
    V0303,
    V0304,
    V0305,
    V0402,
    V0403,
    // Not a version but the number of them, used as array size and loop limit. It has to stay
    // last.
    FirmwareCount
};

// Indexed by Firmware. Too many entries would not compile, but a forgotten one would go unnoticed
// and leave a null pointer at the end.
const char *const FirmwareClass[FirmwareCount] = {"tEcrKwa3000V0061", "tEcrKwa3000V0077", "tEcrKwa3000V0101",
    "tEcrKwa3000V0218", "tEcrKwa3000V0219", "tEcrKwa3000V0220", "tEcrKwa3000V0221", "tEcrKwa3000V0222",
    "tEcrKwa3000V0223", "tEcrKwa3000V0224", "tEcrKwa3000V0225", "tEcrKwa3000V0226", "tEcrKwa3000V0302",
    "tEcrKwa3000V0303", "tEcrKwa3000V0304", "tEcrKwa3000V0305", "tEcrKwa3000V0402", "tEcrKwa3000V0403"};

// Written out by hand instead of being counted from the tables, so a wrong range in a table shows
// up as a disagreement. From V0221 to V0222 the count goes from 44 to 45: Agreement Message and
// Card Reader arrive and Coupon drops out.
const int ProgramCount[FirmwareCount]
    = {17, 17, 17, 17, 17, 17, 44, 45, 47, 49, 49, 50, 52, 52, 52, 52, 48, 48};
// The steps follow the report ranges: 23 at first, two more time keeping reports at V0221, the
// journal at V0222, Special Item Stock at V0302, and one fewer when that report ends after V0305.
const int ReportCount[FirmwareCount]
    = {23, 23, 23, 23, 23, 23, 25, 26, 26, 26, 26, 26, 27, 27, 27, 27, 26, 26};

// The firmware tables: per table (program or report), the class each range
// of versions creates.
struct Span
{
    // Both ends are included, and the range runs over enum neighbours, not over version numbers.
    // {V0226, V0305} covers five versions, because V0302 comes directly after V0226.
    Firmware first;
    Firmware last;
};
// One class and the versions that create it. Several ranges are needed because a later firmware
// can return to an earlier class: tEcrPrgKwa3000PrntrTbl221 serves V0221 to V0223 and again V0402
// and V0403.
struct Use
{
    const char *className;
    std::vector<Span> spans;
    // Takes an int because the tests count through the versions with one. A version in a gap
    // between the ranges gives false.
    bool In(int firmware) const
    {
        for (const Span &span : spans)
            if (firmware >= span.first && firmware <= span.last)
                return true;
        return false;
    }
};
// One program or report under its display name, with the classes that stand for it over time. The
// ranges of its uses must not overlap, or Expected would list two classes for one version. A
// version found in none of them does not have this table.
struct Row
{
    const char *name;
    // Not unique: "Groups", "Major Group" and "Sub Group" all have 17. A row is therefore
    // identified by its name.
    int code;
    std::vector<Use> uses;
};

// The order of the rows is part of the expectation, since drivers are compared with it position by
// position. Gaps count too: "Coupon" has no class for V0077 to V0220, V0222 and V0225, so those
// drivers must not create one.
const std::vector<Row> &ProgramTable()
{
    static const std::vector<Row> table = {
        {"Memory Allocation", 14,
            {{"tEcrPrgKwa3000MemAllocV221", {{V0061, V0061}, {V0221, V0226}}},
                {"tEcrPrgKwa3000MemAllocV225", {{V0077, V0220}}},
                {"tEcrPrgKwa3000MemAllocV302", {{V0302, V0305}}},
                {"tEcrPrgKwa3000MemAllocV402", {{V0402, V0403}}}}},
        {"Agreement Message", 0, {{"tEcrPrgKwa3000AgrmntMsg", {{V0222, V0403}}}}},
        {"Approval Messages", 0,
            {{"tEcrPrgKwa3000AprvlMsg221", {{V0221, V0221}}}, {"tEcrPrgKwa3000AprvlMsg", {{V0222, V0403}}}}},
        {"Authority Levels", 0,
            {{"tEcrPrgKwa3000AuthLvls", {{V0221, V0303}, {V0402, V0403}}},
                {"tEcrPrgKwa3000AuthLvls304", {{V0304, V0305}}}}},
        {"Card Reader", 33,
            {{"tEcrPrgKwa3000CrdRdr", {{V0222, V0223}, {V0402, V0403}}},
                {"tEcrPrgKwa3000CrdRdrV224", {{V0224, V0305}}}}},
        {"Condiment Chains", 28, {{"tEcrPrgKwa3000CondChains", {{V0061, V0403}}}}},
        {"Condiment Tables", 26, {{"tEcrPrgKwa3000CondTables", {{V0061, V0403}}}}},
        {"Coupon", 19,
            {{"tEcrPrgKwa3000Coupon", {{V0061, V0061}, {V0226, V0305}}},
                {"tEcrPrgKwa3000Coupon224", {{V0221, V0221}, {V0223, V0224}}}}},
        {"Date And Time", 13, {{"tEcrPrgKwa3000DateTime", {{V0061, V0403}}}}},
        {"Discount Category", 34, {{"tEcrPrgKwa3000DiscCat", {{V0225, V0305}}}}},
        {"Drawer Assignments", 49, {{"tEcrPrgKwa3000DrwrAssign", {{V0221, V0403}}}}},
        {"Employee", 20, {{"tEcrPrgKwa3000Employee", {{V0061, V0403}}}}},
        {"Error Messages", 0,
            {{"tEcrPrgKwa3000ErrMsg221", {{V0221, V0221}}}, {"tEcrPrgKwa3000ErrMsg", {{V0222, V0403}}}}},
        {"Function Keys", 4, {{"tEcrPrgKwa3000FnctKys", {{V0061, V0403}}}}},
        {"Groups", 17, {{"tEcrPrgKwa3000Groups", {{V0061, V0403}}}}},
        {"Inventory Item", 23, {{"tEcrPrgKwa3000InvtItm", {{V0224, V0305}}}}},
        {"Job Codes", 0,
            {{"tEcrPrgKwa3000JobCodes", {{V0221, V0303}, {V0402, V0403}}},
                {"tEcrPrgKwa3000JobCodes304", {{V0304, V0305}}}}},
        {"Keyboard", 2, {{"tEcrPrgKwa3000Kbrd", {{V0221, V0403}}}}},
        {"KPG Descriptors", 65, {{"tEcrPrgKwa3000KpgDesc", {{V0402, V0403}}}}},
        {"Logo", 64, {{"tEcrPrgKwa3000Logo", {{V0302, V0403}}}}},
        {"Logo Messages", 0,
            {{"tEcrPrgKwa3000LogoMsgs221", {{V0221, V0221}}}, {"tEcrPrgKwa3000LogoMsgs", {{V0222, V0403}}}}},
        {"Lookups", 11, {{"tEcrPrgKwa3000Lkup", {{V0221, V0403}}}}},
        {"Macro", 3, {{"tEcrPrgKwa3000Macro", {{V0221, V0403}}}}},
        {"Major Group", 17, {{"tEcrPrgKwa3000MajGrp", {{V0221, V0403}}}}},
        {"Messages", 8,
            {{"tEcrPrgKwa3000Messages", {{V0061, V0220}, {V0222, V0403}}},
                {"tEcrPrgKwa3000Messages221", {{V0221, V0221}}}}},
        {"Misc. Control", 1,
            {{"tEcrPrgKwa3000MiscCtrl", {{V0223, V0303}, {V0402, V0403}}},
                {"tEcrPrgKwa3000MiscCtrl304", {{V0304, V0305}}}}},
        {"Month Names", 0,
            {{"tEcrPrgKwa3000MnthDesc221", {{V0221, V0221}}}, {"tEcrPrgKwa3000MnthDesc", {{V0222, V0403}}}}},
        {"Pay Rates", 0,
            {{"tEcrPrgKwa3000PayRates", {{V0221, V0303}, {V0402, V0403}}},
                {"tEcrPrgKwa3000PayRates304", {{V0304, V0305}}}}},
        {"PLU", 11, {{"tEcrPrgKwa3000PLU", {{V0061, V0403}}}}},
        {"PLU Replace", 10, {{"tEcrPrgKwa3000PLUReplace", {{V0061, V0403}}}}},
        {"PLU Sale", 0, {{"tEcrPrgKwa3000PLUSale", {{V0061, V0403}}}}},
        {"Polling", 25, {{"tEcrPrgKwa3000Polling", {{V0221, V0403}}}}},
        {"Price Schedule", 31, {{"tEcrPrgKwa3000PriceSchedule", {{V0221, V0403}}}}},
        {"Price Table", 0, {{"tEcrPrgKwa3000PriceTable", {{V0221, V0403}}}}},
        {"Print Control", 1,
            {{"tEcrPrgKwa3000PrntCtrl221", {{V0221, V0221}}}, {"tEcrPrgKwa3000PrntCtrl", {{V0222, V0303}}},
                {"tEcrPrgKwa3000PrntCtrl304", {{V0304, V0305}}},
                {"tEcrPrgKwa3000PrntCtrl402", {{V0402, V0403}}}}},
        {"Printer Tables", 29,
            {{"tEcrPrgKwa3000PrntrTbl221", {{V0221, V0223}, {V0402, V0403}}},
                {"tEcrPrgKwa3000PrntrTbl", {{V0224, V0302}}},
                {"tEcrPrgKwa3000PrntrTbl303", {{V0303, V0305}}}}},
        {"Product Mix", 18, {{"tEcrPrgKwa3000ProductMix", {{V0061, V0403}}}}},
        {"Recipes", 22, {{"tEcrPrgKwa3000Recipes", {{V0224, V0305}}}}},
        {"Report Descriptors", 0,
            {{"tEcrPrgKwa3000RptDesc221", {{V0221, V0221}}}, {"tEcrPrgKwa3000RptDesc", {{V0222, V0403}}}}},
        {"RS232 Config", 29,
            {{"tEcrPrgKwa3000RS232Config", {{V0077, V0220}, {V0224, V0302}}},
                {"tEcrPrgKwa3000RS232Config221", {{V0221, V0223}, {V0402, V0403}}},
                {"tEcrPrgKwa3000RS232Config303", {{V0303, V0303}}},
                {"tEcrPrgKwa3000RS232Config305", {{V0304, V0305}}}}},
        {"Special Item Stock", 35, {{"tEcrPrgKwa3000SpItmStk", {{V0302, V0305}}}}},
        {"Sub Group", 17, {{"tEcrPrgKwa3000SubGrp", {{V0221, V0403}}}}},
        {"System Descriptors", 0,
            {{"tEcrPrgKwa3000SysDesc221", {{V0221, V0221}}}, {"tEcrPrgKwa3000SysDesc", {{V0222, V0403}}}}},
        {"System Options", 1,
            {{"tEcrPrgKwa3000SystemOptions", {{V0061, V0220}, {V0223, V0303}}},
                {"tEcrPrgKwa3000SystemOptions221", {{V0221, V0222}}},
                {"tEcrPrgKwa3000SystemOptions304", {{V0304, V0305}}},
                {"tEcrPrgKwa3000SystemOptions402", {{V0402, V0403}}}}},
        {"Time and Attendance Files", 21,
            {{"tEcrPrgKwa3000TaFls", {{V0221, V0303}, {V0402, V0403}}},
                {"tEcrPrgKwa3000TaFls304", {{V0304, V0305}}}}},
        {"Tare Table", 32, {{"tEcrPrgKwa3000TareTable", {{V0221, V0403}}}}},
        {"Tax Control", 1,
            {{"tEcrPrgKwa3000TaxCtrl221", {{V0221, V0221}}}, {"tEcrPrgKwa3000TaxCtrl", {{V0222, V0303}}},
                {"tEcrPrgKwa3000TaxCtrl304", {{V0304, V0305}}},
                {"tEcrPrgKwa3000TaxCtrl402", {{V0402, V0403}}}}},
        {"Tax Descriptors", 0,
            {{"tEcrPrgKwa3000TaxDesc221", {{V0221, V0221}}}, {"tEcrPrgKwa3000TaxDesc", {{V0222, V0403}}}}},
        {"Tax Tables", 15, {{"tEcrPrgKwa3000TaxTable", {{V0061, V0403}}}}},
        {"Time Activate", 30, {{"tEcrPrgKwa3000TimeActivate", {{V0061, V0403}}}}},
        {"Time Range", 6, {{"tEcrPrgKwa3000TimeRange", {{V0061, V0403}}}}},
        {"Transaction Control", 1,
            {{"tEcrPrgKwa3000TrnsCtrl221", {{V0221, V0221}}}, {"tEcrPrgKwa3000TrnsCtrl", {{V0222, V0303}}},
                {"tEcrPrgKwa3000TrnsCtrl304", {{V0304, V0305}}},
                {"tEcrPrgKwa3000TrnsCtrl402", {{V0402, V0403}}}}},
        {"X Mode", 48, {{"tEcrPrgKwa3000XMode", {{V0221, V0403}}}}},
    };
    return table;
}

// Has the same form as the program table, but here the row order holds for all versions, with no
// entry that moves.
const std::vector<Row> &ReportTable()
{
    static const std::vector<Row> table = {
        {"Cashier", 34,
            {{"tEcrRptKwa3000Cashier", {{V0061, V0302}, {V0402, V0403}}},
                {"tEcrRptKwa3000Cshr303", {{V0303, V0305}}}}},
        {"Coupon", 44, {{"tEcrRptKwa3000Coupon", {{V0061, V0403}}}}},
        {"Day Shift", 60,
            {{"tEcrRptKwa3000DayShift", {{V0061, V0302}, {V0402, V0403}}},
                {"tEcrRptKwa3000DayShift303", {{V0303, V0305}}}}},
        {"Electronic Journal", 96, {{"tEcrRptKwa3000Ej", {{V0222, V0403}}}}},
        {"Financial", 33,
            {{"tEcrRptKwa3000Fncl224", {{V0061, V0225}, {V0402, V0403}}},
                {"tEcrRptKwa3000Financial", {{V0226, V0302}}}, {"tEcrRptKwa3000Fncl303", {{V0303, V0305}}}}},
        {"Inventory", 47, {{"tEcrRptKwa3000Invt", {{V0061, V0403}}}}},
        {"Major Group", 42, {{"tEcrRptKwa3000MajorGroup", {{V0061, V0403}}}}},
        {"Open Orders Track 1", 64,
            {{"tEcrRptKwa3000OpnOrdTrk1", {{V0061, V0305}}},
                {"tEcrRptKwa3000OpnOrdTrk1V4", {{V0402, V0403}}}}},
        {"Open Orders Track 2", 65,
            {{"tEcrRptKwa3000OpnOrdTrk2", {{V0061, V0305}}},
                {"tEcrRptKwa3000OpnOrdTrk2V4", {{V0402, V0403}}}}},
        {"Open Orders Track 3", 66, {{"tEcrRptKwa3000OpnOrdTrk3", {{V0061, V0403}}}}},
        {"PLU", 38, {{"tEcrRptKwa3000PLU", {{V0061, V0403}}}}},
        {"PLU By Subgroup", 38, {{"tEcrRptKwa3000PLUBySubGroup", {{V0061, V0403}}}}},
        {"Product Mix", 43, {{"tEcrRptKwa3000ProductMix", {{V0061, V0403}}}}},
        {"Prod. Prjctn Sun", 49, {{"tEcrRptKwa3000PrdPrjSun", {{V0061, V0403}}}}},
        {"Prod. Prjctn Mon", 50, {{"tEcrRptKwa3000PrdPrjMon", {{V0061, V0403}}}}},
        {"Prod. Prjctn Tue", 51, {{"tEcrRptKwa3000PrdPrjTue", {{V0061, V0403}}}}},
        {"Prod. Prjctn Wed", 52, {{"tEcrRptKwa3000PrdPrjWed", {{V0061, V0403}}}}},
        {"Prod. Prjctn Thu", 53, {{"tEcrRptKwa3000PrdPrjThu", {{V0061, V0403}}}}},
        {"Prod. Prjctn Fri", 54, {{"tEcrRptKwa3000PrdPrjFri", {{V0061, V0403}}}}},
        {"Prod. Prjctn Sat", 55, {{"tEcrRptKwa3000PrdPrjSat", {{V0061, V0403}}}}},
        {"Sales And Labor", 45, {{"tEcrRptKwa3000SalesLabor", {{V0061, V0403}}}}},
        {"Special Item Stock", 61, {{"tEcrRptKwa3000SpcItmStk", {{V0302, V0305}}}}},
        {"Sub Group Report", 41, {{"tEcrRptKwa3000SubGroup", {{V0061, V0403}}}}},
        {"Time Keeping", 81, {{"tEcrRptKwa3000TimeKeeping", {{V0061, V0403}}}}},
        {"Time Keeping Z2", 82, {{"tEcrRptKwa3000TimeKeepingZ2", {{V0221, V0403}}}}},
        {"Time Keeping Z3", 83, {{"tEcrRptKwa3000TimeKeepingZ3", {{V0221, V0403}}}}},
        {"Time Period", 35, {{"tEcrRptKwa3000TimePeriod", {{V0061, V0403}}}}},
    };
    return table;
}

// The class each row names for a version, in row order; the memory
// allocation table (row 0) goes first, or right after "Groups" on V0077 to
// V0220.
QStringList Expected(const std::vector<Row> &table, int firmware, bool programs)
{
    // Goes through the rows in order and takes the class whose range includes the version. Rows
    // without a match add nothing, so the result is already in driver order apart from the memory
    // allocation entry.
    QStringList names;
    QString memAlloc;
    for (const Row &row : table)
        for (const Use &use : row.uses)
            if (use.In(firmware)) {
                // Kept aside, because its place depends on the version and can be settled only
                // when the other names are in the list.
                if (programs && QLatin1String(row.name) == QLatin1String("Memory Allocation"))
                    memAlloc = QString::fromLatin1(use.className);
                else
                    names.append(QString::fromLatin1(use.className));
            }
    if (programs) {
        const bool afterGroups = firmware >= V0077 && firmware <= V0220;
        // For V0220 the list begins with Condiment Chains, Condiment Tables, Date And Time,
        // Employee, Function Keys and Groups. Groups has index 5, so the entry goes in at index 6
        // and becomes program 7 when counted from 1. For versions outside that range it goes in at
        // index 0.
        names.insert(afterGroups ? names.indexOf(QStringLiteral("tEcrPrgKwa3000Groups")) + 1 : 0, memAlloc);
    }
    return names;
}

// Finds the class by its registered name, so registration must have run before. The argument has
// to be below FirmwareCount, as it indexes the name array directly.
std::unique_ptr<tEcr> NewDriver(int firmware)
{
    return tEcr::CreateOfClass(StreamableClassByName(QString::fromLatin1(FirmwareClass[firmware])));
}

// Works for programs and reports alike, and keeps the list order so that comparisons check
// positions too.
template<class T> QStringList ClassNames(const QList<T *> &objects)
{
    QStringList names;
    for (const T *object : objects)
        names.append(object->ClassName());
    return names;
}

// Display names stay the same when a later firmware uses another class for a table, so they suit
// questions about whether a version has the table at all.
QStringList PrgNames(const tEcr &ecr)
{
    QStringList names;
    for (const tEcrPrg *prg : ecr.PrgList())
        names.append(prg->PrgName());
    return names;
}

// The class names of a transfer chain from `head`, as far as the driver has
// the tables; stops at a table met before.
QStringList Chain(const tEcr &ecr, const QString &head)
{
    QStringList chain;
    // A head that the driver does not have gives an empty chain, since the loop is then never
    // entered.
    const tEcrPrg *prg = ecr.FindPrgByClassName(head);
    // Without the check for a repeated name, a circular link would keep this loop running for
    // ever.
    while (prg && !chain.contains(prg->ClassName())) {
        chain.append(prg->ClassName());
        const TClassRef *next = prg->LinkedPrgClass();
        // The linked class is looked up by name among this driver's own programs, so a link to a
        // class the driver does not create ends the chain just as a missing link does.
        prg = next ? ecr.FindPrgByClassName(next->Name()) : nullptr;
    }
    return chain;
}

class FirmwareListsTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. Both NewDriver and the direct lookups by class
    // name depend on it.
    static void SetUpTestSuite() { RegisterEcrKwa3000Classes(); }

    // A new one for each test, because gtest builds a separate fixture object every time.
    TempRoot root;
};

} // namespace

// Compares each driver with the hand-written counts and with the lists built from the tables. The
// two sources are independent, so a slip in one of them does not pass unnoticed.
TEST_F(FirmwareListsTest, EachFirmwareCreatesTheTablesAndReportsOfItsVersion)
{
    for (int fw = 0; fw < FirmwareCount; ++fw) {
        SCOPED_TRACE(FirmwareClass[fw]);
        const std::unique_ptr<tEcr> ecr = NewDriver(fw);
        EXPECT_EQ(ecr->ClassName(), QString::fromLatin1(FirmwareClass[fw]));

        EXPECT_EQ(ecr->PrgCount(), ProgramCount[fw]);
        EXPECT_EQ(ecr->RptCount(), ReportCount[fw]);
        // Compares whole lists, so a class in the wrong position fails just like a missing one.
        EXPECT_EQ(ClassNames(ecr->PrgList()), Expected(ProgramTable(), fw, true));
        EXPECT_EQ(ClassNames(ecr->RptList()), Expected(ReportTable(), fw, false));

        // The owner matters beyond destruction: a program can consult it, as Tax Control does when
        // it chooses its linked class.
        for (const tEcrPrg *prg : ecr->PrgList())
            EXPECT_EQ(prg->Owner(), ecr.get()) << prg->ClassName().toStdString();
        for (const tEcrRpt *rpt : ecr->RptList())
            EXPECT_EQ(rpt->Owner(), ecr.get()) << rpt->ClassName().toStdString();
    }
}

// Goes through the tables by class instead of by driver, so that each variant in a row is checked
// for the same name and code.
TEST_F(FirmwareListsTest, EveryClassAnswersTheNameAndCodeOfItsTable)
{
    for (const Row &row : ProgramTable())
        for (const Use &use : row.uses) {
            SCOPED_TRACE(use.className);
            // A blank object without an owner is enough here, which also shows that name and code
            // do not depend on a driver.
            const auto prg = StreamableClassByName(QString::fromLatin1(use.className)).CreateBlank();
            // Has to be an ASSERT, since the static casts below rely on the type.
            ASSERT_TRUE(prg->Is<tEcrPrgKwa3000>());
            EXPECT_EQ(static_cast<tEcrPrg &>(*prg).PrgName(), QString::fromLatin1(row.name));
            EXPECT_EQ(static_cast<tEcrPrg &>(*prg).PrgCode(), row.code);
        }
    for (const Row &row : ReportTable())
        for (const Use &use : row.uses) {
            SCOPED_TRACE(use.className);
            const auto rpt = StreamableClassByName(QString::fromLatin1(use.className)).CreateBlank();
            ASSERT_TRUE(rpt->Is<tEcrRptKwa3000>());
            EXPECT_EQ(static_cast<tEcrRpt &>(*rpt).RptName(), QString::fromLatin1(row.name));
            EXPECT_EQ(static_cast<tEcrRpt &>(*rpt).RptCode(), row.code);
        }
}

// States a few facts directly instead of going through Expected, so a mistake in that function
// cannot hide them. The versions chosen lie on either side of changes in the lists.
TEST_F(FirmwareListsTest, OldestAndNewestFirmware)
{
    // V0061 puts memory allocation first and has Coupon but no RS232 Config; V0220 below is the
    // other way round on all three points.
    const auto v0061 = NewDriver(V0061);
    EXPECT_EQ(v0061->Prg(1)->ClassName(), QStringLiteral("tEcrPrgKwa3000MemAllocV221"));
    EXPECT_TRUE(PrgNames(*v0061).contains(QStringLiteral("Coupon")));
    EXPECT_FALSE(PrgNames(*v0061).contains(QStringLiteral("RS232 Config")));

    const auto v0220 = NewDriver(V0220);
    // Shows the other placement of memory allocation: right after Groups, as programs 6 and 7.
    EXPECT_EQ(v0220->Prg(6)->PrgName(), QStringLiteral("Groups"));
    EXPECT_EQ(v0220->Prg(7)->ClassName(), QStringLiteral("tEcrPrgKwa3000MemAllocV225"));
    EXPECT_TRUE(PrgNames(*v0220).contains(QStringLiteral("RS232 Config")));
    EXPECT_FALSE(PrgNames(*v0220).contains(QStringLiteral("Coupon")));

    const auto v0403 = NewDriver(V0403);
    const QStringList names = PrgNames(*v0403);
    for (const char *missing :
        {"Coupon", "Discount Category", "Inventory Item", "Recipes", "Special Item Stock"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(missing))) << missing;
    EXPECT_TRUE(names.contains(QStringLiteral("KPG Descriptors")));
    // In this version the V4 classes replace the earlier ones for tracks 1 and 2, so the old class
    // of track 1 must not be found beside its successor.
    EXPECT_NE(v0403->FindRptByClassName(QStringLiteral("tEcrRptKwa3000OpnOrdTrk1V4")), nullptr);
    EXPECT_NE(v0403->FindRptByClassName(QStringLiteral("tEcrRptKwa3000OpnOrdTrk2V4")), nullptr);
    EXPECT_EQ(v0403->FindRptByClassName(QStringLiteral("tEcrRptKwa3000OpnOrdTrk1")), nullptr);
}

// A link names a fixed class whether or not the driver creates it, so the same program can have a
// long chain in one version and stand alone in another.
TEST_F(FirmwareListsTest, ChainsRunAsFarAsTheDriverHasTheTables)
{
    struct Case
    {
        Firmware firmware;
        // Used only in the trace text. The walk starts from the first entry of chain, so the two
        // should agree and chain must not be empty.
        const char *head;
        QStringList chain; // without the "tEcrPrgKwa3000" prefix
    };
    // In V0222 the head is still SystemOptions221, whose link names TrnsCtrl221; that driver
    // creates TrnsCtrl instead, so the chain has one entry. V0303 and V0305 use different RS232
    // classes that both lead to PrntrTbl303. V0403 ends its options chain with the plain MiscCtrl,
    // because V0402 and V0403 return to that class.
    const std::vector<Case> cases = {
        // Before 2.21 the tables the chains name do not exist.
        {V0061, "Messages", {"Messages"}},
        {V0061, "Groups", {"Groups"}},
        {V0061, "PLU", {"PLU"}},
        {V0061, "PLUReplace", {"PLUReplace"}},
        {V0061, "SystemOptions", {"SystemOptions"}},
        {V0077, "RS232Config", {"RS232Config"}},
        {V0220, "SystemOptions", {"SystemOptions"}},
        // 2.21: its own message chain; the options block ends with Tax Control.
        {V0221, "Messages221",
            {"Messages221", "LogoMsgs221", "TaxDesc221", "MnthDesc221", "SysDesc221", "RptDesc221",
                "ErrMsg221", "AprvlMsg221"}},
        {V0221, "SystemOptions221", {"SystemOptions221", "TrnsCtrl221", "PrntCtrl221", "TaxCtrl221"}},
        // 2.22 names the 2.21 Transaction Control, which it does not create.
        {V0222, "SystemOptions221", {"SystemOptions221"}},
        {V0222, "Messages",
            {"Messages", "LogoMsgs", "TaxDesc", "MnthDesc", "SysDesc", "RptDesc", "ErrMsg", "AprvlMsg",
                "AgrmntMsg"}},
        {V0302, "SystemOptions", {"SystemOptions", "TrnsCtrl", "PrntCtrl", "TaxCtrl", "MiscCtrl"}},
        {V0302, "PLU", {"PLU", "Lkup"}},
        {V0302, "PLUReplace", {"PLUReplace", "Lkup"}},
        {V0302, "Groups", {"Groups", "MajGrp"}},
        {V0302, "SubGrp", {"SubGrp", "MajGrp"}},
        {V0302, "PriceSchedule", {"PriceSchedule", "PriceTable"}},
        {V0302, "RS232Config", {"RS232Config", "PrntrTbl"}},
        {V0302, "TaFls", {"TaFls", "JobCodes", "PayRates", "AuthLvls"}},
        {V0303, "RS232Config303", {"RS232Config303", "PrntrTbl303"}},
        {V0305, "SystemOptions304",
            {"SystemOptions304", "TrnsCtrl304", "PrntCtrl304", "TaxCtrl304", "MiscCtrl304"}},
        {V0305, "RS232Config305", {"RS232Config305", "PrntrTbl303"}},
        {V0305, "TaFls304", {"TaFls304", "JobCodes304", "PayRates304", "AuthLvls304"}},
        {V0403, "SystemOptions402",
            {"SystemOptions402", "TrnsCtrl402", "PrntCtrl402", "TaxCtrl402", "MiscCtrl"}},
        {V0403, "RS232Config221", {"RS232Config221", "PrntrTbl221"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(FirmwareClass[c.firmware]) + " " + c.head);
        // The short names in the table are completed here, since the driver knows its programs by
        // full class name.
        QStringList expected;
        for (const QString &name : c.chain)
            expected.append(QStringLiteral("tEcrPrgKwa3000") + name);
        const auto ecr = NewDriver(c.firmware);
        EXPECT_EQ(Chain(*ecr, expected.first()), expected);
    }
}

// Chain stops quietly at a repeated program, so a circle would look like an ordinary end. This
// test therefore looks once more at the link of the last entry.
TEST_F(FirmwareListsTest, NoChainComesBackToATableItPassed)
{
    for (int fw = 0; fw < FirmwareCount; ++fw) {
        const auto ecr = NewDriver(fw);
        for (const tEcrPrg *head : ecr->PrgList()) {
            SCOPED_TRACE(std::string(FirmwareClass[fw]) + " " + head->ClassName().toStdString());
            // Has at least one entry, because head comes from this driver's own list. That makes
            // last() valid and ensures that the lookup below finds a program.
            const QStringList chain = Chain(*ecr, head->ClassName());
            const TClassRef *next = ecr->FindPrgByClassName(chain.last())->LinkedPrgClass();
            // No link is a normal end, and so is a link to a class the driver lacks. Only a link
            // back into the chain is an error: with A to B to A, the chain is A, B and the link of
            // B names A.
            if (next) {
                EXPECT_FALSE(chain.contains(next->Name())) << next->Name().toStdString();
            }
        }
    }
}

// The link of this class depends on its owner: a V0304 driver turns it to MiscCtrl304, while
// V0303, V0402 and no owner at all give the plain MiscCtrl.
TEST_F(FirmwareListsTest, TaxControlNamesTheMiscControlOfItsDriver)
{
    tEcrPrgKwa3000TaxCtrl unowned;
    EXPECT_EQ(unowned.LinkedPrgClass(), &tEcrPrgKwa3000MiscCtrl::StaticClass());
    for (const auto &[fw, expected] :
        std::vector<std::pair<Firmware, const TClassRef *>> {{V0303, &tEcrPrgKwa3000MiscCtrl::StaticClass()},
            {V0304, &tEcrPrgKwa3000MiscCtrl304::StaticClass()},
            {V0402, &tEcrPrgKwa3000MiscCtrl::StaticClass()}}) {
        const auto ecr = NewDriver(fw);
        // Built by hand with the driver as owner, since V0304 and V0402 create other Tax Control
        // classes themselves. It is declared after ecr and so is destroyed before its owner.
        tEcrPrgKwa3000TaxCtrl taxCtrl(ecr.get());
        EXPECT_EQ(taxCtrl.LinkedPrgClass(), expected) << FirmwareClass[fw];
    }
}

// The members of program 1 share one block: each starts where the one before
// it ended, and its record and the others' bytes make up the whole block.
TEST_F(FirmwareListsTest, SystemOptionsMembersShareOneBlock)
{
    // The second number is the size of the whole block in bytes. V0222 needs special treatment
    // below, because its head still has the 63-byte layout while its other members have the one of
    // 213.
    const std::vector<std::pair<Firmware, int>> cases
        = {{V0221, 63}, {V0222, 213}, {V0302, 213}, {V0304, 213}, {V0403, 213}};
    for (const auto &[fw, blockBytes] : cases) {
        SCOPED_TRACE(FirmwareClass[fw]);
        const auto ecr = NewDriver(fw);
        int offset = 0;
        int members = 0;
        for (const tEcrPrg *prg : ecr->PrgList()) {
            // The test also accepts derived classes, which is how the other control programs are
            // picked up beside System Options itself.
            if (!prg->Is<tEcrPrgKwa3000SystemOptions>())
                continue;
            // Recognised by display name, because the class of the head changes with the version.
            const bool head = prg->PrgName() == QStringLiteral("System Options");
            const int memberBlock = head && fw == V0222 ? 63 : blockBytes;
            // Each member accounts for the full block by itself: its own record plus the bytes
            // that belong to the others.
            EXPECT_EQ(prg->PrgRecSize() + prg->BlockExtraBytes(), memberBlock)
                << prg->ClassName().toStdString();
            EXPECT_EQ(prg->PrgCode(), 1) << prg->ClassName().toStdString();
            // Only the head can be sent and received; the other members have nothing but the
            // maintenance capability.
            EXPECT_EQ(prg->PrgCapSet(),
                head ? (EcrPrgSend | EcrPrgReceive | EcrPrgMaint) : tEcrPrgCapSet(EcrPrgMaint))
                << prg->ClassName().toStdString();
            ++members;
        }
        // In chain order, from the head.
        for (const QString &name :
            Chain(*ecr, ecr->FindPrgByName(QStringLiteral("System Options"))->ClassName())) {
            const tEcrPrg *member = ecr->FindPrgByClassName(name);
            EXPECT_EQ(member->RecordOffset(), offset) << name.toStdString();
            // Added only after the check, so that the head is expected at 0 and each later member
            // at the sum of the record sizes before it.
            offset += member->PrgRecSize();
        }
        // The V0222 chain ends at its head, so the sum covers one record and cannot reach the
        // block size.
        if (fw != V0222) {
            EXPECT_EQ(offset, blockBytes);
        }
        // Counted from the program list, so links play no part. V0221 and V0222 have System
        // Options, Transaction, Print and Tax Control, which makes four; Misc. Control joins at
        // V0223 as the fifth.
        EXPECT_EQ(members, blockBytes == 63 || fw == V0222 ? 4 : 5);
    }
}

// Does for the real firmware classes what the driver tests do with fakes: each driver is marked,
// written, read back and compared with the original.
TEST_F(FirmwareListsTest, AStoredDriverComesBackWithItsTablesAndReports)
{
    for (int fw = 0; fw < FirmwareCount; ++fw) {
        SCOPED_TRACE(FirmwareClass[fw]);
        const auto ecr = NewDriver(fw);
        // The counter runs on from the programs into the reports, so no mark appears twice. On
        // V0061 the programs get "Store 1" to "Store 17" and the reports 18 to 40, and a value
        // that lands on the wrong object shows.
        int i = 0;
        for (tEcrPrg *prg : ecr->PrgList())
            prg->SetTablePrefix(QStringLiteral("Store %1").arg(++i));
        for (tEcrRpt *rpt : ecr->RptList())
            rpt->SetOption(5, ++i);

        TObjectStream stream;
        WriteObjectRecord(stream, ecr.get());
        // The same stream is used for both directions, so it has to go back to its start before
        // the record can be read.
        stream.Rewind();
        const std::unique_ptr<TObject> read = ReadObjectRecord(stream);
        // Checks for null before asking for the type, and stops the test here because the cast
        // below needs both to hold.
        ASSERT_TRUE(read && read->Is<tEcrKwa3000>());
        const auto &copy = static_cast<const tEcr &>(*read);

        EXPECT_EQ(copy.ClassName(), ecr->ClassName());
        EXPECT_EQ(ClassNames(copy.PrgList()), ClassNames(ecr->PrgList()));
        EXPECT_EQ(ClassNames(copy.RptList()), ClassNames(ecr->RptList()));
        // The lists were compared above, so equal positions stand for the same class on both sides
        // and the marks can be compared one by one.
        for (int p = 1; p <= copy.PrgCount(); ++p) {
            EXPECT_EQ(copy.Prg(p)->TablePrefix(), ecr->Prg(p)->TablePrefix());
            // The programs must belong to the driver that was read, not to the original, which is
            // still alive here.
            EXPECT_EQ(copy.Prg(p)->Owner(), &copy);
        }
        for (int r = 1; r <= copy.RptCount(); ++r)
            EXPECT_EQ(copy.Rpt(r)->GetOption(5), ecr->Rpt(r)->GetOption(5));
    }
}
