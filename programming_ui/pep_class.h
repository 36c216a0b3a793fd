#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace kwa::prg {
class TFunctionKey;
}

// The keyboard layout designer's component and the data it takes and gives.
//
// The caller hands TPEP::Execute one TButtonProps per key position (in
// position order) and the item list of the functions a cap may carry; the
// designer window (TKeyboard, pep_designer.h) lets the user lay out the caps
// and, when it closes, writes the layout back into the same list: one entry
// per position, a cap's own entry where it starts, "second key" entries (type
// -1, the covering cap's item) on the other positions it covers, and "Unused"
// entries (type -1, item -1) where no cap lies. The designer knows nothing
// of tables or registers.
//
// Colours are the stored Windows colour numbers (0x00BBGGRR; a high byte of
// 0x02 names the same colour, 0x80 a system colour such as the button face).
//
// Everything runs on the GUI thread.

// Cap shapes (TButtonProps::BtnType, TPepBtn::BtnType).
enum TPepBtnType
{
    btNone = -1, // no cap starts at this position
    btSingle = 0,
    btDualHorizontal = 1,
    btDualVertical = 2,
    btQuad = 3,
    btTripleHorizontal = 4,
};
constexpr int PepBtnTypeCount = 5;
// "Single", "Dual Horizontal", ... by type; empty for anything else.
QString PepBtnTypeName(int btnType);
// Columns and rows a cap of the type covers (1 x 1 for anything unknown).
int PepBtnColumns(int btnType);
int PepBtnRows(int btnType);

// The longest title the layout keeps (the table's "Title" holds 50
// characters).
constexpr int PepTitleLength = 50;

// Gray: the colour of a position without a cap of its own.
constexpr int PepColorGray = 8421504;
// The button face (a system colour): a new cap's colour.
constexpr int PepColorBtnFace = int(0x8000000F);
// The colour to paint for a stored colour number.
QColor PepColorToQColor(int color);
// The colour number of a colour (its 0x00BBGGRR form).
int PepColorFromQColor(const QColor &color);

// The font of a cap's title as the layout keeps it.
struct TPepFont
{
    QString Name = QStringLiteral("MS Sans Serif");
    int Size = 8;
    int Color = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;

    // The font to draw with, at the given point size.
    QFont toQFont(int pointSize) const;
    QFont toQFont() const { return toQFont(Size); }
    // Name, style and size from a font (the colour is kept).
    void assignFont(const QFont &font);
    bool operator==(const TPepFont &other) const = default;
};

// One key position, or one cap of a list (paste buffer, used keys).
struct TButtonProps
{
    // TPepBtnType; btNone where no cap starts.
    int BtnType = btNone;
    // Index into the item list; -1: none.
    int ItemIndex = -1;
    QString Title;
    int Color = PepColorGray;
    TPepFont Font;
    QImage Picture;
    bool HasPicture = false;
    // Row x columns + column + 1 (numbered column by column when the
    // designer's column order is set).
    int Position = 0;
    // On a "second key" position: the item of the cap that covers it; -2 on a
    // position without a cap.
    int OwnerItem = -2;
};
using TButtonList = QList<TButtonProps>;

// An item-list entry that is not a function key: a PLU or a lookup.
class tPLU
{
public:
    QString Name;
    int Code = 0;
};

// One entry of the item list: its name and either the function key (owned
// by the caller's data module) or the PLU entry.
struct TPepItem
{
    QString Name;
    kwa::prg::TFunctionKey *FunctionKey = nullptr;
    tPLU PLU;

    bool isFunctionKey() const { return FunctionKey != nullptr; }
};
using TPepItemList = QList<TPepItem>;
// Sorts the list by name without regard to case (equal names keep their
// order).
void SortPepItems(TPepItemList &items);
// The first entry with the name (case ignored); -1 when none.
int IndexOfPepItem(const TPepItemList &items, const QString &name);

class TKeyboard;

// The designer component: Execute opens the designer window modally over the
// list and returns when the user closed it, the list then holding the layout
// as the user left it.
class TPEP : public QObject
{
    Q_OBJECT

public:
    explicit TPEP(QObject *owner = nullptr);

    // secondGrid: a second grid beside the first, of secondColumns x
    // secondRows. Key sizes, gaps and the margin are in inches (metric False)
    // or centimetres (True). columnOrder: positions numbered column by column
    // instead of row by row. landscape: the initial page orientation.
    void Execute(bool secondGrid, int columns, int rows, int secondColumns, int secondRows, double keyWidth,
        double keyHeight, double hGap, double vGap, double margin, bool metric, TButtonList &buttons,
        const TPepItemList &items, bool columnOrder, bool landscape);

    // Runs once the designer window shows, inside its modal run (tests drive
    // the designer from here and close it).
    std::function<void(TKeyboard &designer)> OnShown;
};
