/*
 * Checks how listings are built from stored machines and scripts, before a form is involved.
 * BuildMachineListing and BuildScriptListing take identifiers and look up what the fixture has
 * stored, so the machines and scripts must be inserted first. The band arithmetic is tested
 * separately through LayOutScriptBand, which needs only titles and a report height.
 */
#include "polling_test_support.h"

#include "polling/machine_listing.h"
#include "polling/script_listing.h"

namespace {

using ListingTest = PollingTest;

TEST_F(ListingTest, MachineListingHasOneRowPerEntryInListOrder)
{
    EXPECT_TRUE(BuildMachineListing({}).PrintsNothing());
    std::unique_ptr<tMachine> b = AddMachine(QStringLiteral("B"), QStringLiteral("Direct to COM2"));
    std::unique_ptr<tMachine> a = AddMachine(QStringLiteral("A"));
    // The identifiers are passed as B, A, against key order, to show that the rows follow the list
    // given by the caller.
    const TMachineListing listing = BuildMachineListing({QStringLiteral("B"), QStringLiteral("A")});
    EXPECT_EQ(listing.Title, QStringLiteral("Machine Listing"));
    EXPECT_TRUE(listing.Landscape);
    ASSERT_EQ(listing.Rows.size(), 2u);
    // A header without a matching cell, or the reverse, would shift the printed columns, so the
    // two counts have to agree.
    EXPECT_EQ(listing.ColumnHeaders.size(), listing.Rows[0].Cells().size());
    EXPECT_EQ(listing.Rows[0].Cells(),
        QStringList({"B", "12", "3", "9.99", "P1", "Kwa", "3000", "Direct to COM2", "9600", "0", ""}));
    EXPECT_EQ(listing.Rows[1].Id, QStringLiteral("A"));
}

TEST(ScriptListingBand, GrowsPerActionAndStopsWithTheMoreLineWhenThePageIsFull)
{
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten.append(QStringLiteral("REPORT POLL - R%1").arg(i));
    struct Case
    {
        int actions;
        int reportHeight;
        int listed;
        bool truncated;
        int height;
    };
    // Height 32, +17 per action from the second; the band stops when its
    // height plus 34 passes the report's height minus 50.
    const Case cases[] = {
        {0, 1100, 0, false, 32},
        {1, 1100, 1, false, 32},
        {10, 1100, 10, false, 32 + 9 * 17},
        {10, 200, 5, true, 32 + 5 * 17 + 17},
        {10, 184, 5, true, 32 + 5 * 17 + 17},
        {10, 183, 4, true, 32 + 4 * 17 + 17},
    };
    // At 184 the limit is 134: the fifth action gives 100 + 34 = 134, which does not pass it, so
    // five are listed. At 183 the limit is 133 and the same sum passes it, which leaves four.
    for (const Case &c : cases) {
        const TScriptListingBand band = LayOutScriptBand(QStringLiteral("S"), ten.mid(0, c.actions), c.reportHeight);
        // The More line is stored in Lines along with the titles, so it is taken off before
        // counting actions.
        const int listed = int(band.Lines.size()) - (band.Truncated ? 1 : 0);
        EXPECT_EQ(listed, c.listed) << c.actions << " " << c.reportHeight;
        EXPECT_EQ(band.Truncated, c.truncated) << c.actions << " " << c.reportHeight;
        EXPECT_EQ(band.Height, c.height) << c.actions << " " << c.reportHeight;
        EXPECT_EQ(band.MemoHeight, band.Height - 15);
        if (c.truncated) {
            EXPECT_EQ(band.Lines.last(), QStringLiteral("More Events Not Listed."));
        }
    }
}

TEST_F(ListingTest, ScriptListingShowsEachScriptsActionTitles)
{
    EXPECT_TRUE(BuildScriptListing({}).PrintsNothing());
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    auto script = tScrpt::CreateFor(nullptr, machine->GetEcr());
    script->ScrptID = QStringLiteral("Night");
    script->AddAction(*ReportAction(*machine, QStringLiteral("PLU")));
    script->AddAction(*ReportAction(*machine));
    InsertScript(*script);
    // The identifier with no stored script is skipped and leaves no empty band, hence the single
    // band expected below.
    const TScriptListing listing = BuildScriptListing({QStringLiteral("Night"), QStringLiteral("missing")});
    EXPECT_EQ(listing.Title, QStringLiteral("Script Listing"));
    EXPECT_EQ(listing.ColumnHeaders, QStringList({"Script Id", "Actions"}));
    ASSERT_EQ(listing.Bands.size(), 1u);
    EXPECT_EQ(listing.Bands[0].ScriptId, QStringLiteral("Night"));
    EXPECT_EQ(listing.Bands[0].Lines, QStringList({"REPORT POLL - PLU", "REPORT POLL - Financial"}));
    // Two actions give 32 + 17 = 49.
    EXPECT_EQ(listing.Bands[0].Height, 49);
}

} // namespace
