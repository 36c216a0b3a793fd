#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

// What a report placed where: pages of placed bands and items, in
// millimetres from the paper's top left corner. Painting, printing, the
// exports and the tests read this; nothing here depends on a paint device.
namespace kwa::report {

enum class ItemKind
{
    Text,
    Rectangle,
    Line,
    Image
};

struct PlacedItem
{
    ItemKind kind = ItemKind::Text;
    QString band; // name of the band it belongs to
    QString name; // the element's name
    QString text;
    QRectF rect; // mm
    QFont font;
    int alignment = 0; // Qt::Alignment
    bool wordWrap = false;
    double penWidth = 0; // points, for shapes and frames
    QColor color; // text or outline; invalid: black
    QColor fillColor; // rectangles; invalid: no fill
    QImage image; // pictures, stretched into rect
};

struct PlacedBand
{
    QString name;
    int type = 0; // BandType
    QRectF rect; // mm
    int record = 0; // the detail row it printed for (0 outside the rows)
    int firstItem = 0; // its items in the page's item list
    int itemCount = 0;
};

struct LaidOutPage
{
    QList<PlacedBand> bands;
    QList<PlacedItem> items;
    // The page's own paper (mm, as oriented) when it differs from the
    // report's; empty otherwise.
    QSizeF paper;
};

struct LaidOutReport
{
    QString title;
    QSizeF paper; // mm, as oriented
    bool landscape = false;
    QList<LaidOutPage> pages;

    int pageCount() const { return int(pages.size()); }
    // The paper of a page: its own or the report's.
    QSizeF paperOf(int page) const;
    // The texts of one placed band, left to right (then top to bottom).
    QStringList bandTexts(int page, int band) const;
    // Every placed band's texts, in order, as lines with cells joined by tabs.
    QStringList lines() const;
    // The bands of that name as placed: page index and band index in turn.
    QList<QPair<int, int>> bandsNamed(const QString &name) const;
    // The first text item of that element name on a page (null when none).
    const PlacedItem *item(int page, const QString &name) const;
    // All text items of that element name, in page order.
    QList<const PlacedItem *> items(const QString &name) const;
};

// The width in millimetres that a text takes in a font, as the layout
// measures it (its widest line).
double TextWidth(const QFont &font, const QString &text);

// The layout with every page higher than `longest` mm cut into pages of the
// same width, each at most `longest` high: a cut falls at the limit or, when
// a band crosses it, at that band's top, so that no band is split. The blank
// rest of a long page below its last band is left out.
LaidOutReport CutLongPages(const LaidOutReport &report, double longest);

} // namespace kwa::report
