#include "polling_ui/progress_scroll_bar.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionSlider>

#include <list>

namespace {

// Everything a resting scroll bar is drawn from.
struct TPictureKey
{
    QPointer<QStyle> style;
    QSize size;
    qreal ratio = 1;
    QStyle::State state;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    Qt::Orientation orientation = Qt::Vertical;
    int minimum = 0;
    int maximum = 0;
    int position = 0;
    int value = 0;
    int singleStep = 0;
    int pageStep = 0;
    bool upsideDown = false;
    QPalette palette;
    QFont font;
    // The scroll area around the bar: its colours decide some of the bar's.
    QPalette areaPalette;

    bool operator==(const TPictureKey &other) const
    {
        // The plain values first: most keys differ there.
        return style && style == other.style && size == other.size && ratio == other.ratio && state == other.state
            && direction == other.direction && orientation == other.orientation && minimum == other.minimum
            && maximum == other.maximum && position == other.position && value == other.value
            && singleStep == other.singleStep && pageStep == other.pageStep && upsideDown == other.upsideDown
            && palette == other.palette && areaPalette == other.areaPalette && font == other.font;
    }
};

struct TPicture
{
    TPictureKey key;
    QPixmap pixmap;
    bool opaque = false;
};

// The pictures of all bars, the last used first, within a budget of memory.
class TPictureStore
{
public:
    static TPictureStore &Instance()
    {
        static TPictureStore store;
        return store;
    }

    const TPicture *Find(const TPictureKey &key)
    {
        for (auto it = m_pictures.begin(); it != m_pictures.end();) {
            if (!it->key.style) {
                // Its style is gone; another one may live at the same place.
                m_bytes -= Bytes(*it);
                it = m_pictures.erase(it);
            } else if (it->key == key) {
                m_pictures.splice(m_pictures.begin(), m_pictures, it);
                ++m_hits;
                return &m_pictures.front();
            } else {
                ++it;
            }
        }
        return nullptr;
    }

    const TPicture &Add(TPicture picture)
    {
        m_bytes += Bytes(picture);
        m_pictures.push_front(std::move(picture));
        while (m_bytes > Budget && m_pictures.size() > 1) {
            m_bytes -= Bytes(m_pictures.back());
            m_pictures.pop_back();
        }
        return m_pictures.front();
    }

    int Count() const { return int(m_pictures.size()); }
    int Hits() const { return m_hits; }
    void Clear()
    {
        m_pictures.clear();
        m_bytes = 0;
        m_hits = 0;
    }

private:
    static constexpr qint64 Budget = 4 * 1024 * 1024;
    static qint64 Bytes(const TPicture &picture)
    {
        return qint64(picture.pixmap.width()) * picture.pixmap.height() * 4;
    }

    std::list<TPicture> m_pictures;
    qint64 m_bytes = 0;
    int m_hits = 0;
};

// Styles that draw a resting scroll bar from its option, palette and font
// alone: no animation, nothing kept per widget.
bool DrawnFromOptionAlone(const QWidget &bar, QStyle &style)
{
    if (bar.testAttribute(Qt::WA_StyleSheet) || style.inherits("QStyleSheetStyle"))
        return false;
    if (style.styleHint(QStyle::SH_ScrollBar_Transient, nullptr, &bar))
        return false;
    const QString name = style.name();
    return name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

const QAbstractScrollArea *ScrollAreaOf(const QWidget &bar)
{
    for (const QWidget *widget = bar.parentWidget(); widget; widget = widget->parentWidget())
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(widget))
            return area;
    return nullptr;
}

bool EveryPixelOpaque(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

// Rows of one band of a picture drawn in bands, and the rows drawn above and
// below a band and left out of the picture.
constexpr int BandRows = 32;
constexpr int BandMargin = 16;

// Draws the style's resting bar into `picture` (transparent, of the option's
// size), with painters set up as one on the bar itself.
//
// The raster paint engine hands any fill of 96 rows or more (the groove's
// gradient, the slider, the long edge lines of a vertical bar) to worker
// threads and waits for them; where many windows are set up at once that
// handoff costs far more than the fill. So a tall picture is drawn band by
// band: the whole bar is drawn, shifted by whole pixels, into a strip of
// BandRows rows and a margin above and below, and the strip's middle rows are
// copied into the picture. Lines and shapes cut at the strip's edges are
// drawn as in one piece away from the cut, which the margin leaves out. (A
// clip on the painter would not do: the style sets clips of its own.)
// Only the Fusion style is drawn so: the Windows style's bevel lines come out
// differently when cut. At another pixel ratio than 1 a band's edge could
// fall inside a pixel. Those pictures are drawn in one piece.
void DrawPicture(const QStyle &style, const QStyleOptionSlider &option, const QScrollBar &bar, QPixmap &picture)
{
    const auto draw = [&](QPaintDevice &device, int top) {
        QPainter painter(&device);
        painter.setPen(QPen(bar.palette().brush(bar.foregroundRole()), 1));
        painter.setBackground(bar.palette().brush(bar.backgroundRole()));
        painter.setFont(bar.font());
        painter.setLayoutDirection(bar.layoutDirection());
        painter.translate(0, -top);
        style.drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
    };
    const int height = option.rect.height();
    const bool fusion = style.name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
    if (!fusion || picture.devicePixelRatio() != 1 || height <= BandRows) {
        draw(picture, 0);
        return;
    }
    QPixmap band(option.rect.width(), BandRows + 2 * BandMargin);
    QPainter copier(&picture);
    copier.setCompositionMode(QPainter::CompositionMode_Source);
    for (int top = 0; top < height; top += BandRows) {
        band.fill(Qt::transparent);
        draw(band, top - BandMargin);
        copier.drawPixmap(0, top, band, 0, BandMargin, -1, BandRows);
    }
}

} // namespace

TProgressScrollBar::TProgressScrollBar(QWidget *parent)
    : QScrollBar(Qt::Vertical, parent)
{ }

int TProgressScrollBar::StoredPictures()
{
    return TPictureStore::Instance().Count();
}

int TProgressScrollBar::PictureHits()
{
    return TPictureStore::Instance().Hits();
}

void TProgressScrollBar::ForgetPictures()
{
    TPictureStore::Instance().Clear();
}

bool TProgressScrollBar::AtRest() const
{
    return !m_pressed && !isSliderDown() && !underMouse();
}

void TProgressScrollBar::paintEvent(QPaintEvent *event)
{
    QStyle *drawing = style();
    if (!AtRest() || !DrawnFromOptionAlone(*this, *drawing)) {
        // The style's own painting, over whatever lies beneath.
        if (testAttribute(Qt::WA_OpaquePaintEvent)) {
            setAttribute(Qt::WA_OpaquePaintEvent, false);
            update();
        }
        QScrollBar::paintEvent(event);
        return;
    }

    // The option as the scroll bar itself makes it when nothing is hovered
    // or pressed.
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;

    TPictureKey key;
    key.style = drawing;
    key.size = option.rect.size();
    key.ratio = devicePixelRatioF();
    key.state = option.state;
    key.direction = option.direction;
    key.orientation = option.orientation;
    key.minimum = option.minimum;
    key.maximum = option.maximum;
    key.position = option.sliderPosition;
    key.value = option.sliderValue;
    key.singleStep = option.singleStep;
    key.pageStep = option.pageStep;
    key.upsideDown = option.upsideDown;
    key.palette = option.palette;
    key.font = font();
    if (const QAbstractScrollArea *area = ScrollAreaOf(*this))
        key.areaPalette = area->palette();

    TPictureStore &store = TPictureStore::Instance();
    const TPicture *picture = store.Find(key);
    if (!picture) {
        TPicture made;
        made.pixmap = QPixmap(option.rect.size() * key.ratio);
        made.pixmap.setDevicePixelRatio(key.ratio);
        made.pixmap.fill(Qt::transparent);
        DrawPicture(*drawing, option, *this, made.pixmap);
        made.opaque = EveryPixelOpaque(made.pixmap);
        made.key = std::move(key);
        picture = &store.Add(std::move(made));
    }

    // Opaque painting leaves out the parents beneath; a picture with holes
    // needs them, from the next paint on.
    if (picture->opaque != testAttribute(Qt::WA_OpaquePaintEvent)) {
        setAttribute(Qt::WA_OpaquePaintEvent, picture->opaque);
        if (!picture->opaque)
            update();
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture->pixmap);
}

void TProgressScrollBar::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    QScrollBar::mousePressEvent(event);
}

void TProgressScrollBar::mouseReleaseEvent(QMouseEvent *event)
{
    QScrollBar::mouseReleaseEvent(event);
    if (event->buttons() == Qt::NoButton)
        m_pressed = false;
}

void TProgressScrollBar::hideEvent(QHideEvent *event)
{
    QScrollBar::hideEvent(event);
    m_pressed = false;
}
