#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The contents of the script listing (TQrScript), apart from its drawing:
// portrait Letter, the title "Script Listing" (date, time and page number in
// the page header), the column headers "Script Id" and "Actions", and one
// detail band per identifier of the script list window in list order. An
// empty listing prints nothing.
//
// Band growth, in the report layer's units: a band starts BandStart high with
// a memo of LineHeight; it grows by LineHeight for each action from the
// second on. When the band's height plus BottomRoom exceeds the report's
// height minus PageMargin, it grows once more, the line "More Events Not
// Listed." ends the memo and the remaining actions are not listed.
struct TScriptListingBand
{
    QString ScriptId;
    QStringList Lines;
    int Height = 0;
    int MemoHeight = 0;
    bool Truncated = false;
};

struct TScriptListing
{
    static constexpr int BandStart = 32;
    static constexpr int LineHeight = 17;
    static constexpr int BottomRoom = 34;
    static constexpr int PageMargin = 50;
    // The height of a portrait Letter report in the same units.
    static constexpr int LetterHeight = 1100;

    QString Title = QStringLiteral("Script Listing");
    bool Landscape = false;
    QStringList ColumnHeaders {QStringLiteral("Script Id"), QStringLiteral("Actions")};
    std::vector<TScriptListingBand> Bands;

    bool PrintsNothing() const { return Bands.empty(); }
};

extern const QString MoreEventsNotListed;

// Lays one band out from the action titles (DispTitle of each action).
TScriptListingBand LayOutScriptBand(const QString &scriptId, const QStringList &titles, int reportHeight);
// One band per identifier, each script from FindScript (an identifier no
// script has gives no band).
TScriptListing BuildScriptListing(const QStringList &ids, int reportHeight = TScriptListing::LetterHeight);
