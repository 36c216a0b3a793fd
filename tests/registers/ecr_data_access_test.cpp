/*
 * Pins down how a Kwa 3000 firmware text leads to a financial report class, which field names that
 * report has, and what drivers put into the maps and lists a caller hands them. The text is first
 * reduced to a number, and the number then picks the class; the driver for 4.02 must show the same
 * choice in its field map.
 */
#include "registers/ecr_data_access.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/registers_startup.h"

#include <gtest/gtest.h>

namespace {

TEST(EcrDataAccessTest, FinancialClassByFirmware)
{
    const struct
    {
        const char *rom;
        int number;
        const char *className;
    } table[] = {
        {"2.24", 224, "tEcrRptKwa3000Fncl224"},
        {"2.26", 226, "tEcrRptKwa3000Financial"},
        {"3.02", 302, "tEcrRptKwa3000Financial"},
        {"3.03", 303, "tEcrRptKwa3000Fncl303"},
        {"3.05", 305, "tEcrRptKwa3000Fncl303"},
        {"4.02", 402, "tEcrRptKwa3000Fncl224"},
        {"x.yz", 0, "tEcrRptKwa3000Fncl224"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.rom);
        EXPECT_EQ(FirmwareNumber(QString::fromLatin1(row.rom) + QStringLiteral(" Not Recommended")), row.number);
        // The class does not simply follow the size of the number: 303 and 305 share one, yet 402
        // goes back to the class of 224, and so does 0, the number of an unreadable text.
        EXPECT_EQ(Kwa3000FinancialClass(row.number), QString::fromLatin1(row.className));
    }
}

TEST(EcrDataAccessTest, FinancialFieldMapHasTheNamesOfTheFiveParts)
{
    const QStringList names = Kwa3000FinancialFieldNames();
    // The prefix counts below add up to this size, 48 + 48 + 19 + 15 + 16 = 146, so no name lies
    // outside the five groups.
    ASSERT_EQ(names.size(), 146);
    const auto count = [&](const char *prefix) {
        return std::count_if(names.begin(), names.end(),
            [&](const QString &name) { return name.startsWith(QString::fromLatin1(prefix)); });
    };
    EXPECT_EQ(count("Sales-"), 48);
    EXPECT_EQ(count("Rcpts-"), 48);
    EXPECT_EQ(count("Memo-"), 19);
    EXPECT_EQ(count("SysBal-"), 15);
    EXPECT_EQ(count("TblSvc-"), 16);
    EXPECT_EQ(names.first(), QStringLiteral("Sales-Item Sales Total"));
    EXPECT_TRUE(names.contains(QStringLiteral("Sales-AItmDisc10 Total")));
    EXPECT_TRUE(names.contains(QStringLiteral("Rcpts-Charge 01 Total")));
    EXPECT_TRUE(names.contains(QStringLiteral("Memo-Tr2 AvgTime Count")));
    EXPECT_EQ(names.last(), QStringLiteral("TblSvc-Debit Card Total"));
}

TEST(EcrDataAccessTest, MapsAndListsOfDriversWithoutTables)
{
    RegisterRegisterClasses();
    auto v402 = tEcr::New<tEcrKwa3000V0402>();
    TFnclRptFields fncl;
    v402->GetFnclRptFields(fncl);
    EXPECT_EQ(fncl.RptClass, QStringLiteral("tEcrRptKwa3000Fncl224"));
    EXPECT_EQ(fncl.Count, 146);
    // Fields is longer than Count: four entries about the report and the firmware follow the 146
    // names.
    EXPECT_EQ(fncl.Fields.mid(146), QStringList({"tEcrRptKwa3000Fncl224", "402", v402->RomName(),
                                         v402->RomName().left(4)}));

    // The second item layout and the UPC table are empty maps on every Kwa
    // model; the base sets only the number and the flag type.
    TPLUPrgFields plu2;
    v402->GetPLU2APrgFields(plu2);
    EXPECT_TRUE(plu2.PrgClass.isEmpty());
    EXPECT_EQ(plu2.Number, 13);
    EXPECT_EQ(plu2.FlagType, QStringLiteral("Integer"));
    // The old entry must vanish, which shows that the list is replaced and not appended to.
    QStringList lines {QStringLiteral("stale")};
    v402->GetPLU2AList(lines);
    EXPECT_EQ(lines, QStringList {"0"});
    v402->GetPLU2APoll(lines, QStringLiteral("1"));
    EXPECT_EQ(lines, QStringList {"0"});

    auto kwa2000 = tEcr::New<tEcrKwa2000>();
    kwa2000->GetFnclList(lines);
    EXPECT_EQ(lines, QStringList({"0", "0"}));
    EXPECT_EQ(TimeKeepingEntry(1, 5), QStringLiteral("01:05"));
}

} // namespace
