/*
 * Feeds hand-built listings to the two listing forms and checks what comes out. The cases fill a
 * TMachineListing or TScriptListing and construct the form from it. They then call
 * report().Layout() to inspect pages, bands and text, or Preview() while a PreviewHook records
 * what was shown. Script bands are sized by LayOutScriptBand before the form receives them, so the
 * form has to keep those heights.
 */
#include "polling/machine_listing.h"
#include "polling/script_listing.h"
#include "polling_ui/listing_forms.h"

#include "platform/report/report_preview.h"

#include <gtest/gtest.h>

namespace {

using kwa::report::LaidOutReport;
using kwa::report::PreviewHook;

TMachineListingRow MachineRow(const QString &id, const QString &port)
{
    TMachineListingRow row;
    row.Id = id;
    row.Store = QStringLiteral("12");
    row.Machine = QStringLiteral("3");
    row.Rom = QStringLiteral("9.99");
    row.ProgId = QStringLiteral("P1");
    row.Mfg = QStringLiteral("Kwa");
    row.Model = QStringLiteral("3000");
    row.Port = port;
    row.Baud = QStringLiteral("9600");
    row.Switch = QStringLiteral("0");
    return row;
}

TEST(ListingForms, MachineListingPrintsHeadersAndOneLinePerMachineOnLandscapePages)
{
    TMachineListing listing;
    // B goes in before A, so the order check below would fail if the form sorted by identifier.
    listing.Rows = {MachineRow(QStringLiteral("B"), QStringLiteral("Direct to COM2")),
        MachineRow(QStringLiteral("A"), QStringLiteral("COM1"))};
    TQrMachine form(listing);
    const LaidOutReport laid = form.report().Layout();
    ASSERT_EQ(laid.pageCount(), 1);
    EXPECT_TRUE(laid.landscape);
    EXPECT_EQ(laid.title, QStringLiteral("Machine Listing"));
    const QStringList lines = laid.lines();
    EXPECT_TRUE(lines.contains(listing.ColumnHeaders.join(QLatin1Char('\t')))) << lines.join(QLatin1Char('\n')).toStdString();
    // indexOf gives -1 for a missing line, so b >= 0 together with a > b proves that both rows are
    // printed, B first.
    const int b = int(lines.indexOf(listing.Rows[0].Cells().join(QLatin1Char('\t'))));
    const int a = int(lines.indexOf(listing.Rows[1].Cells().join(QLatin1Char('\t'))));
    EXPECT_GE(b, 0);
    EXPECT_GT(a, b);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("Page: 1")));
}

TEST(ListingForms, ScriptBandsKeepTheirLaidOutHeightAndListTheActions)
{
    QStringList titles;
    for (int i = 1; i <= 40; ++i)
        titles.append(QStringLiteral("REPORT POLL - R%1").arg(i));
    TScriptListing listing;
    listing.Bands.push_back(LayOutScriptBand(QStringLiteral("Night"), titles.mid(0, 2), TScriptListing::LetterHeight));
    // A report height of 400 gives a limit of 350. The eighteenth title would bring the band to 32
    // + 17 * 17 = 321, and 321 + 34 passes the limit, so seventeen titles stay and the More line
    // makes the height 338.
    listing.Bands.push_back(LayOutScriptBand(QStringLiteral("Long"), titles, 400));
    TQrScript form(listing);
    const LaidOutReport laid = form.report().Layout();
    ASSERT_GE(laid.pageCount(), 1);
    EXPECT_FALSE(laid.landscape);
    const auto bands = laid.bandsNamed(QStringLiteral("DetailBand1"));
    ASSERT_EQ(bands.size(), 2);
    const auto height = [&](int i) { return laid.pages[bands[i].first].bands[bands[i].second].rect.height(); };
    // One hundredth of an inch is 0.254 mm, so the first band's 49 becomes 12.446.
    EXPECT_NEAR(height(0), listing.Bands[0].Height * 0.254, 0.01);
    EXPECT_NEAR(height(1), listing.Bands[1].Height * 0.254, 0.01);
    const QString first = laid.bandTexts(bands[0].first, bands[0].second).join(QLatin1Char('|'));
    EXPECT_TRUE(first.startsWith(QStringLiteral("Night|REPORT POLL - R1")));
    EXPECT_TRUE(first.contains(QStringLiteral("REPORT POLL - R2")));
    const QString second = laid.bandTexts(bands[1].first, bands[1].second).join(QLatin1Char('|'));
    EXPECT_TRUE(second.contains(QStringLiteral("More Events Not Listed."))) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("REPORT POLL - R40")));
}

TEST(ListingForms, AnEmptyListingPreviewsNothing)
{
    PreviewHook hook;
    TQrMachine(TMachineListing {}).Preview();
    TQrScript(TScriptListing {}).Preview();
    EXPECT_TRUE(hook.previewed().isEmpty());
    TMachineListing one;
    one.Rows = {MachineRow(QStringLiteral("A"), QStringLiteral("COM1"))};
    TQrMachine(one).Preview();
    // A count of one shows that the hook does record previews and that the empty forms added none.
    EXPECT_EQ(hook.previewed().size(), 1);
}

} // namespace
