#pragma once

#include "platform/report/report.h"

#include <QFont>
#include <QString>

#include <optional>

// The heading that listings, program layouts and report forms print at the
// top of a page (or once, in a title band): the date and time printed, the
// title and the page number, across the page's usable width. The forms
// differ only in names, fonts, captions and whether the title shares the
// line with the date and the page number or has its own line.
namespace kwa::report {

struct PageHeading
{
    enum Placement
    {
        // Date at the left, the title centred, the page number at the right.
        TitleBetween,
        // Date and page number on the first line, the title centred below.
        TitleBelow,
        // The title centred on the first line, date and page number below.
        TitleAbove
    };
    Placement placement = TitleBetween;

    // Names of the elements.
    QString dateName = QStringLiteral("qrDateTime");
    QString titleName = QStringLiteral("qrTitle");
    QString pageName = QStringLiteral("qrPage");

    // The title: the report's title at print time, or this fixed caption.
    std::optional<QString> fixedTitle;
    // The title's font (the report's font when unset) and its line's height.
    std::optional<QFont> titleFont;
    double titleHeight = 5;

    // Font of the date and page number (the report's when unset), and their
    // line's height.
    std::optional<QFont> lineFont;
    double lineHeight = 5;

    // Printed before the page number in the same text ("Page ").
    QString pagePrefix = QStringLiteral("Page ");
    // Captions printed as labels of their own before the date and before
    // the page number ("Date Printed:", "Page:"); none when the name is empty.
    QString dateCaption;
    QString dateCaptionName;
    QString pageCaption;
    QString pageCaptionName;
    // Width of the date caption, and of the page number after its caption.
    double dateCaptionWidth = 25;
    double pageNumberWidth = 20;
    // Space between the two lines of the placements with two lines.
    double lineGap = 1;
};

// What AddPageHeading placed (captions null when there are none).
struct PageHeadingElements
{
    Label *dateCaption = nullptr;
    SysData *date = nullptr;
    Element *title = nullptr;
    Label *pageCaption = nullptr;
    SysData *page = nullptr;
    // The heading's height; the band grows to it when it is lower.
    double height = 0;
};

// Adds the heading to a band, in the report's units, from the band's left
// edge across the usable width of its report's page.
PageHeadingElements AddPageHeading(Band &band, const PageHeading &heading);

} // namespace kwa::report
