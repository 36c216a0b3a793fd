#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QListWidget>
#include <QPixmap>

#include <functional>

// A list box that draws its own items (TAHListBox): a coloured selection bar
// with a lowered, raised or coloured frame, a font of its own for the selected
// item, optional alternating row colours and an optional image per item.
//
// All items have one height: 5 more than the tallest of the font, the bar
// font and the images, recomputed whenever one of them changes. Colours are
// given as the Windows colour values the forms store (red in the low byte).
class TAHListBox : public QListWidget
{
    Q_OBJECT

public:
    enum TBarStyle
    {
        tbsLowered,
        tbsRaised,
        tbsColor
    };
    Q_ENUM(TBarStyle)
    enum TImagePos
    {
        ipLeft,
        ipRight
    };
    Q_ENUM(TImagePos)

    // Asked for the image of an item (index -1: none).
    using TGetImageIndexEvent = std::function<void(TAHListBox *sender, int index, int &imageIndex)>;

    explicit TAHListBox(QWidget *parent = nullptr);
    ~TAHListBox() override;

    static QColor FromWindowsColor(int value);

    QColor BarColor() const { return m_barColor; }
    void SetBarColor(const QColor &color);
    QFont BarFont() const { return m_barFont; }
    QColor BarFontColor() const { return m_barFontColor; }
    void SetBarFont(const QFont &font, const QColor &color);
    TBarStyle BarStyle() const { return m_barStyle; }
    void SetBarStyle(TBarStyle style);
    int Offset() const { return m_offset; }
    void SetOffset(int offset);
    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment alignment);
    // The image list (none when empty).
    const QList<QPixmap> &Images() const { return m_images; }
    void SetImages(const QList<QPixmap> &images);
    TImagePos ImagePos() const { return m_imagePos; }
    void SetImagePos(TImagePos pos);
    bool OddEvenColors() const { return m_oddEven; }
    void SetOddEvenColors(bool on);
    QColor OddColor() const { return m_oddColor; }
    void SetOddColor(const QColor &color);
    QColor EvenColor() const { return m_evenColor; }
    void SetEvenColor(const QColor &color);
    TGetImageIndexEvent OnGetImageIndex;

    // The height of every item.
    int ItemHeight() const { return m_itemHeight; }
    // The image index of an item (-1 without an image list or handler).
    int ImageIndexOf(int index);
    // The rectangle the text of an item is drawn in, inside `itemRect`.
    QRect TextRect(const QRect &itemRect, bool hasImage) const;
    // The background of an item: the bar colour when selected, else the odd
    // or even colour when alternating, else the control's colour.
    QColor ItemBackground(int index, bool selected) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void UpdateItemHeight();
    void RepaintSelected();

    QColor m_barColor;
    QFont m_barFont;
    QColor m_barFontColor;
    TBarStyle m_barStyle = tbsLowered;
    int m_offset = 3;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QList<QPixmap> m_images;
    TImagePos m_imagePos = ipLeft;
    bool m_oddEven = false;
    QColor m_oddColor;
    QColor m_evenColor;
    int m_itemHeight = 20;
};
