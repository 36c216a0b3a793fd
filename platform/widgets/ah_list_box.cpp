/*
 * Draws the rows of a list widget through its own item delegate. The box holds the colours, fonts,
 * images and the common row height; the delegate reads them back from the box whenever a row is
 * measured or painted. Setters that change only the look therefore just ask for a repaint, while a
 * change of font, bar font or images goes through UpdateItemHeight(), which also makes the view
 * lay its rows out again. The image of a row is not stored: the OnGetImageIndex handler is asked
 * for it during painting.
 */
#include "platform/widgets/ah_list_box.h"

#include <QEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Keeps a pointer to the box instead of copies of its settings, so a changed setting shows at the
// next paint. The box is also its parent and frees it.
class TAHListBoxDelegate : public QStyledItemDelegate
{
public:
    explicit TAHListBoxDelegate(TAHListBox *box)
        : QStyledItemDelegate(box)
        , m_box(box)
    { }

    // The width still comes from the text, but the height is the box's own, which also has room
    // for the bar font and the images.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(m_box->ItemHeight());
        return size;
    }

    // Paints from back to front: background, frame, image, text, focus rectangle. A row that has
    // the focus without being selected gets the bar's font and colour, but neither its background
    // nor its frame.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        const bool selected = option.state & QStyle::State_Selected;
        const bool focused = option.state & QStyle::State_HasFocus;
        const int imageIndex = m_box->ImageIndexOf(row);
        QRect rect = option.rect;
        // The painter goes on to draw other rows, so the pen and font set here must be undone by
        // the restore() at the end.
        painter->save();
        painter->fillRect(rect, m_box->ItemBackground(row, selected));
        if (selected) {
            const QColor light = option.palette.color(QPalette::Light);
            const QColor dark = option.palette.color(QPalette::Dark);
            // A one pixel pen draws the right and bottom edge one pixel outside the rectangle it
            // is given, so the frame is made one pixel smaller to stay inside the row.
            const QRect r = rect.adjusted(0, 0, -1, -1);
            switch (m_box->BarStyle()) {
            case TAHListBox::tbsLowered:
            case TAHListBox::tbsRaised: {
                const bool lowered = m_box->BarStyle() == TAHListBox::tbsLowered;
                painter->setPen(lowered ? light : dark);
                painter->drawLine(r.topLeft(), r.topRight());
                painter->drawLine(r.topLeft(), r.bottomLeft());
                painter->setPen(lowered ? dark : light);
                painter->drawLine(r.bottomLeft(), r.bottomRight());
                painter->drawLine(r.topRight(), r.bottomRight());
                break;
            }
            case TAHListBox::tbsColor:
                painter->setPen(m_box->BarColor());
                painter->drawRect(r);
                break;
            }
        } else {
            // Only the image and the text are inset; the background has already filled the whole
            // row.
            rect.adjust(1, 1, -1, -1);
        }
        // The index comes from the handler unchecked, so one outside the image list counts as no
        // image.
        const bool hasImage = imageIndex >= 0 && imageIndex < m_box->Images().size();
        if (hasImage) {
            const QPixmap &image = m_box->Images()[imageIndex];
            const int y = rect.top() + (rect.height() - image.height()) / 2;
            // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 to 99 with
            // offset 3, an image 16 wide starts at 99 - 3 - 16 + 1 = 81 and ends at 96, leaving 3
            // pixels free.
            const int x = m_box->ImagePos() == TAHListBox::ipLeft ? rect.left() + m_box->Offset()
                                                                   : rect.right() - m_box->Offset() - image.width() + 1;
            painter->drawPixmap(x, y, image);
        }
        const QRect textRect = m_box->TextRect(rect, hasImage);
        const bool bar = selected || focused;
        painter->setFont(bar ? m_box->BarFont() : m_box->font());
        painter->setPen(bar ? m_box->BarFontColor() : option.palette.color(QPalette::Text));
        // Text wider than its rectangle is clipped, not shortened with dots.
        painter->drawText(textRect, int(m_box->Alignment() | Qt::AlignVCenter) | Qt::TextSingleLine,
            index.data(Qt::DisplayRole).toString());
        if (selected && focused) {
            painter->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
            // Lies one pixel inside the row on all four sides, so that it does not cover the
            // frame.
            painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
        }
        painter->restore();
    }

private:
    TAHListBox *m_box;
};

} // namespace

// Red is the low byte, then green, then blue; higher bits are ignored. 14084567 is 0xD6E9D7, which
// gives red 215, green 233 and blue 214.
QColor TAHListBox::FromWindowsColor(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

TAHListBox::TAHListBox(QWidget *parent)
    : QListWidget(parent)
    , m_barColor(FromWindowsColor(14084567))
    , m_barFontColor(Qt::red)
    , m_oddColor(FromWindowsColor(13750737))
    , m_evenColor(FromWindowsColor(14803425))
{
    // The bar font is a copy taken once: a later change of the control's font leaves it as it is.
    m_barFont = font();
    m_barFont.setPointSize(8);
    QPalette p = palette();
    p.setColor(QPalette::Base, FromWindowsColor(14084567));
    setPalette(p);
    // Lets the view measure one item and use its size for the others, which holds because
    // sizeHint() gives them one height.
    setUniformItemSizes(true);
    setItemDelegate(new TAHListBoxDelegate(this));
    UpdateItemHeight();
}

TAHListBox::~TAHListBox() = default;

void TAHListBox::SetBarColor(const QColor &color)
{
    m_barColor = color;
    RepaintSelected();
}

void TAHListBox::SetBarFont(const QFont &font, const QColor &color)
{
    m_barFont = font;
    m_barFontColor = color;
    UpdateItemHeight();
}

void TAHListBox::SetBarStyle(TBarStyle style)
{
    m_barStyle = style;
    RepaintSelected();
}

void TAHListBox::SetOffset(int offset)
{
    // Values outside the range are brought to its nearest end: -5 becomes 0 and 300 becomes 255.
    m_offset = std::clamp(offset, 0, 255);
    viewport()->update();
}

void TAHListBox::SetAlignment(Qt::Alignment alignment)
{
    // Vertical flags are dropped, since the delegate centres the text vertically itself.
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    viewport()->update();
}

void TAHListBox::SetImages(const QList<QPixmap> &images)
{
    m_images = images;
    UpdateItemHeight();
}

void TAHListBox::SetImagePos(TImagePos pos)
{
    m_imagePos = pos;
    viewport()->update();
}

void TAHListBox::SetOddEvenColors(bool on)
{
    m_oddEven = on;
    viewport()->update();
}

void TAHListBox::SetOddColor(const QColor &color)
{
    m_oddColor = color;
    viewport()->update();
}

void TAHListBox::SetEvenColor(const QColor &color)
{
    m_evenColor = color;
    viewport()->update();
}

// The handler may leave the index alone, which means no image. It runs while rows are painted, so
// it should be quick and must not change the list.
int TAHListBox::ImageIndexOf(int index)
{
    int imageIndex = -1;
    if (!m_images.isEmpty() && OnGetImageIndex)
        OnGetImageIndex(this, index, imageIndex);
    return imageIndex;
}

QRect TAHListBox::TextRect(const QRect &itemRect, bool hasImage) const
{
    QRect r = itemRect;
    const bool right = m_alignment & Qt::AlignRight;
    // Once there is an image list, a row without an image keeps the space free too, so that the
    // texts line up. The space is that of the widest image: with offset 3 and images 16 and 24
    // wide on the left, the text starts 3 + 24 + 3 = 30 pixels in.
    if (hasImage || !m_images.isEmpty()) {
        int imageWidth = 0;
        for (const QPixmap &image : m_images)
            imageWidth = std::max(imageWidth, image.width());
        int left = 3;
        int rightMargin = 3;
        if (m_imagePos == ipLeft) {
            left = m_offset + imageWidth + 3;
            if (right)
                rightMargin = m_offset;
        } else {
            rightMargin = m_offset + imageWidth + 3;
            if (!right && !(m_alignment & Qt::AlignHCenter))
                left = m_offset;
        }
        r.adjust(left, 0, -rightMargin, 0);
    } else if (right) {
        r.adjust(0, 0, -(m_offset + 1), 0);
    } else if (!(m_alignment & Qt::AlignHCenter)) {
        r.adjust(m_offset, 0, 0, 0);
    }
    return r;
}

QColor TAHListBox::ItemBackground(int index, bool selected) const
{
    if (selected)
        return m_barColor;
    // Rows count from 0, so the first row has the even colour.
    if (m_oddEven)
        return index % 2 ? m_oddColor : m_evenColor;
    return palette().color(QPalette::Base);
}

void TAHListBox::changeEvent(QEvent *event)
{
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        UpdateItemHeight();
}

// Must run after each change to the fonts or the images. With font heights of 15 and 13 and an
// image 16 high, rows become 16 + 5 = 21 high.
void TAHListBox::UpdateItemHeight()
{
    int height = std::max(QFontMetrics(font()).height(), QFontMetrics(m_barFont).height());
    for (const QPixmap &image : m_images)
        height = std::max(height, image.height());
    m_itemHeight = height + 5;
    // The delegate's size changed: the view lays its items out again.
    doItemsLayout();
    viewport()->update();
}

// Serves the bar's colour and frame, which show on selected rows only; with nothing selected there
// is nothing to repaint.
void TAHListBox::RepaintSelected()
{
    const QList<QListWidgetItem *> selected = selectedItems();
    if (selected.size() > 1) {
        viewport()->update();
        return;
    }
    for (QListWidgetItem *item : selected)
        viewport()->update(visualItemRect(item));
}
