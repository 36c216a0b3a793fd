/*
 * Turns the stored values of a key layout into what the windows and lists need. Shapes become
 * names and cell spans, colour numbers become colours and back, stored fonts become drawing fonts
 * and back, and item names are sorted and found without regard to case. The functions share no
 * state, and an unknown shape gets a default instead of an error.
 */
#include "programming_ui/pep_class.h"

#include <algorithm>

QString PepBtnTypeName(int btnType)
{
    switch (btnType) {
    case btSingle:
        return QStringLiteral("Single");
    case btDualHorizontal:
        return QStringLiteral("Dual Horizontal");
    case btDualVertical:
        return QStringLiteral("Dual Vertical");
    case btQuad:
        return QStringLiteral("Quad");
    case btTripleHorizontal:
        return QStringLiteral("Triple Horizontal");
    default:
        return {};
    }
}

int PepBtnColumns(int btnType)
{
    switch (btnType) {
    case btDualHorizontal:
    case btQuad:
        return 2;
    case btTripleHorizontal:
        return 3;
    default:
        return 1;
    }
}

int PepBtnRows(int btnType)
{
    return btnType == btDualVertical || btnType == btQuad ? 2 : 1;
}

QColor PepColorToQColor(int color)
{
    const auto value = quint32(color);
    // The whole high byte is compared, so a number with 0x02 there goes on to the plain colours
    // below. 0x8000000F has the low byte 15 and gives 240, 240, 240.
    if ((value & 0xFF000000u) == 0x80000000u) {
        // System colours: the classic scheme's values, so that screen and
        // paper show the same whatever the desktop's theme.
        switch (value & 0xFFu) {
        case 5: // window
            return QColor(255, 255, 255);
        case 8: // window text
        case 18: // button text
            return QColor(0, 0, 0);
        case 15: // button face
        default:
            return QColor(240, 240, 240);
        }
    }
    // Red lies in the lowest byte: 0x000000FF is pure red.
    return QColor(int(value & 0xFFu), int((value >> 8) & 0xFFu), int((value >> 16) & 0xFFu));
}

int PepColorFromQColor(const QColor &color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

QFont TPepFont::toQFont(int pointSize) const
{
    QFont font(Name);
    // Qt takes only point sizes above zero, so a stored size of 0 is drawn at 1.
    font.setPointSize(std::max(1, pointSize));
    font.setBold(Bold);
    font.setItalic(Italic);
    font.setUnderline(Underline);
    font.setStrikeOut(StrikeOut);
    return font;
}

void TPepFont::assignFont(const QFont &font)
{
    Name = font.family();
    // A font sized in pixels reports -1 as its point size; the old Size then stands.
    if (font.pointSize() > 0)
        Size = font.pointSize();
    Bold = font.bold();
    Italic = font.italic();
    Underline = font.underline();
    StrikeOut = font.strikeOut();
}

void SortPepItems(TPepItemList &items)
{
    std::stable_sort(items.begin(), items.end(), [](const TPepItem &a, const TPepItem &b) {
        return QString::compare(a.Name, b.Name, Qt::CaseInsensitive) < 0;
    });
}

int IndexOfPepItem(const TPepItemList &items, const QString &name)
{
    for (int i = 0; i < items.size(); ++i)
        if (QString::compare(items[i].Name, name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TPEP::TPEP(QObject *owner)
    : QObject(owner)
{ }
