/*
 * Places date, title and page number in a band, laid out in thirds of the page's usable width.
 * AddPageHeading first derives the title box, the top of the date line and the heading's height
 * from the placement, then adds the elements through the band and collects pointers to them. The
 * band owns the elements, so the returned pointers last no longer than the band.
 */
#include "platform/report/page_heading.h"

#include <algorithm>

namespace kwa::report {

PageHeadingElements AddPageHeading(Band &band, const PageHeading &heading)
{
    const double width = band.report().page.usableWidth();
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignTop;
    PageHeadingElements out;

    // The title's box, and the top of the date and page line.
    QRectF titleRect;
    // TitleAbove alone moves this line down; with the default heights of 5 and a gap of 1 it
    // starts at 6, and the heading is 11 high.
    double lineTop = 0;
    switch (heading.placement) {
    case PageHeading::TitleBetween:
        titleRect = QRectF(width / 3, 0, width / 3, heading.titleHeight);
        out.height = std::max(heading.titleHeight, heading.lineHeight);
        break;
    case PageHeading::TitleBelow:
        titleRect = QRectF(0, heading.lineHeight + heading.lineGap, width, heading.titleHeight);
        out.height = titleRect.bottom();
        break;
    case PageHeading::TitleAbove:
        titleRect = QRectF(0, 0, width, heading.titleHeight);
        lineTop = heading.titleHeight + heading.lineGap;
        out.height = lineTop + heading.lineHeight;
        break;
    }

    if (heading.fixedTitle)
        out.title = &band.AddLabel(heading.titleName, *heading.fixedTitle, titleRect);
    else
        out.title = &band.AddSysData(heading.titleName, SysData::ReportTitle, titleRect);
    out.title->alignment = centred;
    if (heading.titleFont)
        out.title->font = heading.titleFont;

    // The date: its caption first when it has one; a third of the line.
    double dateLeft = 0;
    if (!heading.dateCaptionName.isEmpty()) {
        out.dateCaption = &band.AddLabel(heading.dateCaptionName, heading.dateCaption,
            {0, lineTop, heading.dateCaptionWidth, heading.lineHeight});
        dateLeft = heading.dateCaptionWidth;
    }
    // A caption wider than the third leaves the date a width of 0 rather than a negative one.
    out.date = &band.AddSysData(heading.dateName, SysData::DateTime,
        {dateLeft, lineTop, std::max(0.0, width / 3 - dateLeft), heading.lineHeight});

    // The page number at the right end; its caption right-aligned before it.
    if (!heading.pageCaptionName.isEmpty()) {
        const double numberLeft = width - heading.pageNumberWidth;
        // The caption ends 1 unit short of the number: with 195.9 usable and a number 20 wide, it
        // starts at 130.6 and is 44.3 wide.
        out.pageCaption = &band.AddLabel(heading.pageCaptionName, heading.pageCaption,
            {2 * width / 3, lineTop, numberLeft - 2 * width / 3 - 1, heading.lineHeight});
        out.pageCaption->alignment = right;
        out.page = &band.AddSysData(heading.pageName, SysData::PageNumber,
            {numberLeft, lineTop, heading.pageNumberWidth, heading.lineHeight}, heading.pagePrefix);
    } else {
        out.page = &band.AddSysData(heading.pageName, SysData::PageNumber,
            {2 * width / 3, lineTop, width / 3, heading.lineHeight}, heading.pagePrefix);
        out.page->alignment = right;
    }

    for (Element *e : std::initializer_list<Element *> {out.dateCaption, out.date, out.pageCaption, out.page})
        if (e && heading.lineFont)
            e->font = heading.lineFont;
    // Raises the height when needed; a taller band keeps its own.
    band.height = std::max(band.height, out.height);
    return out;
}

} // namespace kwa::report
