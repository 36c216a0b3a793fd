/*
 * Builds the script listing as data: each identifier is looked up, its action titles are
 * collected, and the layout turns them into one band cut to the report height.
 */
#include "polling/script_listing.h"

#include "polling/action.h"
#include "polling/script.h"

const QString MoreEventsNotListed = QStringLiteral("More Events Not Listed.");

TScriptListingBand LayOutScriptBand(const QString &scriptId, const QStringList &titles, int reportHeight)
{
    TScriptListingBand band;
    band.ScriptId = scriptId;
    band.Height = TScriptListing::BandStart;
    band.MemoHeight = TScriptListing::LineHeight;
    for (int i = 0; i < titles.size(); ++i) {
        if (i > 0) {
            band.Height += TScriptListing::LineHeight;
            band.MemoHeight += TScriptListing::LineHeight;
            // With the default height of 1100 the limit is 1050: the 59th title brings the band to
            // 32 + 58 * 17 = 1018, and 1018 + 34 = 1052 exceeds it, so 58 titles are listed and
            // the notice takes the place of the 59th.
            if (band.Height + TScriptListing::BottomRoom > reportHeight - TScriptListing::PageMargin) {
                band.Height += TScriptListing::LineHeight;
                band.MemoHeight += TScriptListing::LineHeight;
                band.Lines.append(MoreEventsNotListed);
                band.Truncated = true;
                break;
            }
        }
        band.Lines.append(titles[i]);
    }
    return band;
}

TScriptListing BuildScriptListing(const QStringList &ids, int reportHeight)
{
    TScriptListing listing;
    for (const QString &id : ids) {
        std::unique_ptr<tScrpt> script = FindScript(id);
        if (!script)
            continue;
        QStringList titles;
        for (int i = 1; i <= script->ActionCount(); ++i)
            titles.append(script->Action(i)->DispTitle());
        listing.Bands.push_back(LayOutScriptBand(script->ScrptID, titles, reportHeight));
    }
    return listing;
}
