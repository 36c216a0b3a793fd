/*
 * Draws a keyboard layout as a grid of cells with key caps on it, and lets the user drag the caps.
 * TPepGrid owns the caps and the cell measures; each TPepBtn holds its cell, look and caption, and
 * asks the grid for its rectangle and font factor whenever it lays itself out. PepFitCaption
 * chooses the type size and line breaking for a caption, which TPepCaption then paints. Mouse
 * events on a cap are passed to the grid in grid coordinates. The grid tracks the drag but moves
 * nothing itself: it reports presses, drops and double clicks through its callbacks.
 */
#include "programming_ui/pep_btn.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int CaptionMargin = TPepCaption::Margin;

// Black or white, whichever stands out more against the colour (the larger
// ratio of relative luminances).
QColor ContrastingColor(const QColor &colour)
{
    const auto channel = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const qreal luminance = 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
    // Each ratio is the lighter luminance plus 0.05 over the darker plus 0.05. Navy (0, 0, 128)
    // has a luminance of about 0.016, so black gets about 1.3 and white about 16: white is chosen.
    const qreal onBlack = (luminance + 0.05) / 0.05;
    const qreal onWhite = 1.05 / (luminance + 0.05);
    return onBlack >= onWhite ? QColor(Qt::black) : QColor(Qt::white);
}

bool Fits(const QFont &font, const QString &text, const QSize &room, int flags)
{
    // The text is wrapped at the room's width; a word that cannot be broken makes the bounds wider
    // than the room, so it fails the width test.
    const QRect bounds = QFontMetrics(font).boundingRect(QRect(QPoint(0, 0), room), flags, text);
    return bounds.width() <= room.width() && bounds.height() <= room.height();
}

} // namespace

// Keeps the given font when the caption fits at word breaks; otherwise it tries smaller sizes from
// large to small and returns the first that fits. If none does, the smallest size comes back and
// the text may still overflow.
TPepCaptionFit PepFitCaption(const QString &text, const QFont &font, const QSize &room)
{
    const int atWords = int(Qt::AlignCenter) | int(Qt::TextWordWrap);
    const int anywhere = int(Qt::AlignCenter) | int(Qt::TextWrapAnywhere);
    TPepCaptionFit fit {font, atWords};
    if (text.isEmpty() || room.isEmpty() || Fits(font, text, room, atWords))
        return fit;
    // A font set in pixels has no point size (Qt gives -1), so the size actually resolved is used.
    const qreal from = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    // Smaller and smaller type, in whole points while it is readable, then
    // in half points.
    QList<qreal> readable;
    // Starts at the next whole size below: 12 points tries 11 first, 10.5 tries 10. The list is
    // empty when the font is already at or below the minimum.
    for (qreal size = std::floor(from - 0.5); size >= TPepCaption::MinPointSize; size -= 1)
        readable.append(size);
    QList<qreal> small;
    for (qreal size = std::min(from, qreal(TPepCaption::MinPointSize)) - 0.5; size >= TPepCaption::LeastPointSize;
         size -= 0.5)
        small.append(size);
    // Broken at the spaces, at whatever size the words fit. A word wider
    // than the cap at the least readable size is broken inside, at a
    // readable size before the type gets smaller still.
    QFont least = font;
    least.setPointSizeF(std::min(from, qreal(TPepCaption::MinPointSize)));
    const QFontMetrics leastMetrics(least);
    bool wordTooWide = false;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        wordTooWide = wordTooWide || leastMetrics.horizontalAdvance(word) > room.width();
    QList<qreal> sizes = readable + small;
    const QList<int> ways = wordTooWide ? QList<int> {anywhere} : QList<int> {atWords, anywhere};
    // The way of breaking is the outer loop, so wrapping at spaces in tiny type is preferred to
    // splitting words in larger type, unless a word is too wide at the least readable size.
    for (int flags : ways) {
        for (qreal size : std::as_const(sizes)) {
            fit.font.setPointSizeF(size);
            fit.flags = flags;
            if (Fits(fit.font, text, room, flags))
                return fit;
        }
    }
    // The smaller of the two sizes, so that a font already below the limit is never enlarged.
    fit.font.setPointSizeF(std::min(from, qreal(TPepCaption::LeastPointSize)));
    fit.flags = anywhere;
    return fit;
}

TPepCaption::TPepCaption(QWidget *parent)
    : QLabel(parent)
    , m_flags(int(Qt::AlignCenter) | int(Qt::TextWordWrap))
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    // Presses must reach the cap beneath the label, or it could be neither selected nor dragged by
    // its caption.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Fits to the label's current size, so the geometry has to be set first and the fit repeated after
// each resize.
void TPepCaption::Fit(const QFont &font)
{
    const TPepCaptionFit fit = PepFitCaption(
        text(), font, rect().adjusted(CaptionMargin, CaptionMargin, -CaptionMargin, -CaptionMargin).size());
    m_flags = fit.flags;
    setFont(fit.font);
    update();
}

void TPepCaption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // Painted with the margin and flags that Fit measured with; other values could break the lines
    // differently and overflow. The flags may also split words, which the label's own word wrap
    // does not show.
    painter.drawText(rect().adjusted(CaptionMargin, CaptionMargin, -CaptionMargin, -CaptionMargin), m_flags, text());
}

// ---------------------------------------------------------------------------

TPepBtn::TPepBtn(TPepGrid *grid)
    : QFrame(grid)
    , m_grid(grid)
{
    setObjectName(QStringLiteral("PepBtn"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setLineWidth(1);
    setFocusPolicy(Qt::ClickFocus);
    Label = new TPepCaption(this);
    Label->setObjectName(QStringLiteral("Label"));
}

QString TPepBtn::Caption() const
{
    return Label->text();
}

void TPepBtn::SetCaption(const QString &caption)
{
    Label->setText(caption);
    setToolTip(caption);
    Label->Fit(Font.toQFont(BaseFontSize * m_grid->FontFactor()));
}

TButtonProps TPepBtn::Props() const
{
    TButtonProps p;
    p.BtnType = BtnType;
    p.ItemIndex = ItemIndex;
    p.Title = Caption();
    p.Color = Color;
    p.Font = Font;
    // The unscaled size is handed out, so that properties read here and assigned again are not
    // scaled twice by the grid's font factor.
    p.Font.Size = BaseFontSize;
    p.Picture = HasPicture ? Picture : QImage();
    p.HasPicture = HasPicture;
    return p;
}

void TPepBtn::Assign(const TButtonProps &props)
{
    // This first fit still uses the old font and geometry; the Relayout at the end of AssignLook
    // does it again with the new ones.
    SetCaption(props.Title);
    ItemIndex = props.ItemIndex;
    AssignLook(props);
}

// Takes over everything but the caption and the item index. A picture flag without an image counts
// as no picture.
void TPepBtn::AssignLook(const TButtonProps &props)
{
    BtnType = props.BtnType;
    Color = props.Color;
    HasPicture = props.HasPicture && !props.Picture.isNull();
    Picture = HasPicture ? props.Picture : QImage();
    Font = props.Font;
    BaseFontSize = props.Font.Size;
    Relayout();
}

void TPepBtn::Relayout()
{
    // The order matters: the cap's size gives the label's size, which in turn decides the
    // caption's fit.
    setGeometry(m_grid->CapRect(Col, Row, BtnType));
    Label->setGeometry(rect());
    Label->Fit(Font.toQFont(BaseFontSize * m_grid->FontFactor()));
    QPalette palette = Label->palette();
    palette.setColor(QPalette::WindowText, PepColorToQColor(Font.Color));
    Label->setPalette(palette);
    update();
}

void TPepBtn::SetSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void TPepBtn::paintEvent(QPaintEvent *event)
{
    {
        // The cap's colour shows through a picture's transparent parts.
        QPainter painter(this);
        painter.fillRect(rect(), PepColorToQColor(Color));
        if (HasPicture && !Picture.isNull())
            painter.drawImage(rect(), Picture);
    }
    QFrame::paintEvent(event);
    if (m_selected) {
        QPainter painter(this);
        // Seen on every cap colour, navy and black ones too.
        QPen pen(ContrastingColor(PepColorToQColor(Color)), 1, Qt::DotLine);
        painter.setPen(pen);
        // A one-pixel outline covers one pixel more than the rectangle's width, so -3 on the right
        // leaves the same two-pixel gap as 2 on the left.
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

void TPepBtn::mousePressEvent(QMouseEvent *event)
{
    m_grid->CapPressed(this, event->button(), mapToParent(event->position().toPoint()),
        event->globalPosition().toPoint());
    // Accepted so that Qt does not pass the press on to the grid, which would treat it as a press
    // on an empty cell.
    event->accept();
}

void TPepBtn::mouseMoveEvent(QMouseEvent *event)
{
    m_grid->CapMoved(this, mapToParent(event->position().toPoint()));
    event->accept();
}

void TPepBtn::mouseReleaseEvent(QMouseEvent *event)
{
    m_grid->CapReleased(this, mapToParent(event->position().toPoint()));
    event->accept();
}

void TPepBtn::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends this event in place of the second press, so a double click starts no drag.
    if (event->button() == Qt::LeftButton && m_grid->OnCapDblClick)
        m_grid->OnCapDblClick(this);
    event->accept();
}

// ---------------------------------------------------------------------------

TPepGrid::TPepGrid(int columns, int rows, QWidget *parent)
    : QWidget(parent)
    , m_columns(columns)
    , m_rows(rows)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    SetCellSize(m_cellWidth, m_cellHeight, m_lineWidth, m_fontFactor);
}

void TPepGrid::SetCellSize(int width, int height, int lineWidth, int fontFactor)
{
    m_cellWidth = width;
    m_cellHeight = height;
    m_lineWidth = lineWidth;
    m_fontFactor = fontFactor;
    // Each cell carries one grid line on its right and lower side: 10 columns of 40 with lines of
    // 2 make 420.
    setFixedSize(m_columns * (width + lineWidth), m_rows * (height + lineWidth));
    for (TPepBtn *cap : std::as_const(m_caps))
        cap->Relayout();
    update();
}

QPoint TPepGrid::CellOrigin(int col, int row) const
{
    return {col * (m_cellWidth + m_lineWidth), row * (m_cellHeight + m_lineWidth)};
}

QRect TPepGrid::CapRect(int col, int row, int btnType) const
{
    const int columns = PepBtnColumns(btnType);
    const int rows = PepBtnRows(btnType);
    // A cap over several cells also covers the lines between them: two columns of 40 with a line
    // of 2 are 82 wide.
    return QRect(CellOrigin(col, row),
        QSize(columns * m_cellWidth + (columns - 1) * m_lineWidth, rows * m_cellHeight + (rows - 1) * m_lineWidth));
}

QPoint TPepGrid::CellAt(QPoint point) const
{
    // Rounds down for negative values too, since a drag can leave the grid. With a pitch of 50, -1
    // gives -1; plain division would give 0 and take the point for the first column.
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    return {floorDiv(point.x(), m_cellWidth + m_lineWidth), floorDiv(point.y(), m_cellHeight + m_lineWidth)};
}

TPepBtn *TPepGrid::CapAt(int col, int row) const
{
    for (TPepBtn *cap : m_caps)
        if (col >= cap->Col && col < cap->Col + PepBtnColumns(cap->BtnType) && row >= cap->Row
            && row < cap->Row + PepBtnRows(cap->BtnType))
            return cap;
    return nullptr;
}

// Both the first and last cell must lie in the grid, and no cap but `except` may cover any cell
// between. Passing the dragged cap lets it move by one cell onto cells it covers itself.
bool TPepGrid::HasRoom(int col, int row, int btnType, const TPepBtn *except) const
{
    const int columns = PepBtnColumns(btnType);
    const int rows = PepBtnRows(btnType);
    if (!InGrid(col, row) || !InGrid(col + columns - 1, row + rows - 1))
        return false;
    for (int r = row; r < row + rows; ++r)
        for (int c = col; c < col + columns; ++c) {
            const TPepBtn *cap = CapAt(c, r);
            if (cap && cap != except)
                return false;
        }
    return true;
}

TPepBtn *TPepGrid::AddCap(const TButtonProps &props, int col, int row)
{
    auto *cap = new TPepBtn(this);
    // The cell is set before Assign, which lays the cap out from it. A child added to a visible
    // parent stays hidden until shown.
    cap->Col = col;
    cap->Row = row;
    m_caps.append(cap);
    cap->Assign(props);
    cap->show();
    return cap;
}

void TPepGrid::RemoveCap(TPepBtn *cap)
{
    // A cap removed in mid-drag must not stay behind as the drag's pointer. Deletion is deferred,
    // so a callback may remove the cap whose mouse event is still running.
    if (m_dragCap == cap) {
        m_dragCap = nullptr;
        m_dragging = false;
    }
    m_caps.removeOne(cap);
    cap->hide();
    cap->deleteLater();
}

void TPepGrid::Clear()
{
    // Goes over a copy, as RemoveCap takes entries out of m_caps.
    for (TPepBtn *cap : QList<TPepBtn *>(m_caps))
        RemoveCap(cap);
}

void TPepGrid::CapPressed(TPepBtn *cap, Qt::MouseButton button, QPoint gridPos, QPoint globalPos)
{
    if (button == Qt::LeftButton) {
        m_dragCap = cap;
        m_dragStart = gridPos;
        m_dragging = false;
    }
    if (OnCapPress)
        OnCapPress(cap, button, globalPos);
}

void TPepGrid::CapMoved(TPepBtn *cap, QPoint gridPos)
{
    if (m_dragCap != cap)
        return;
    // Small movements within Qt's drag distance remain a click; once passed, the drag stays on
    // even if the pointer returns.
    if (!m_dragging && (gridPos - m_dragStart).manhattanLength() >= QApplication::startDragDistance())
        m_dragging = true;
    if (m_dragging) {
        const QPoint cell = CellAt(gridPos);
        // The pointer's cell is tested as the cap's new upper left cell, whatever part of the cap
        // was grabbed.
        setCursor(AcceptsDrop(cap, cell.x(), cell.y()) ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
    }
}

void TPepGrid::CapReleased(TPepBtn *cap, QPoint gridPos)
{
    const bool dropped = m_dragCap == cap && m_dragging;
    // The drag is ended before OnCapDrop runs, so the callback finds no drag in progress.
    m_dragCap = nullptr;
    m_dragging = false;
    unsetCursor();
    if (!dropped)
        return;
    const QPoint cell = CellAt(gridPos);
    if (AcceptsDrop(cap, cell.x(), cell.y()) && OnCapDrop)
        OnCapDrop(cap, cell.x(), cell.y());
}

bool TPepGrid::AcceptsDrop(const TPepBtn *cap, int col, int row) const
{
    return HasRoom(col, row, cap->BtnType, cap);
}

void TPepGrid::SetCurrentCell(QPoint cell)
{
    if (cell == m_current)
        return;
    m_current = cell;
    update();
}

void TPepGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The grey fill shows as the grid lines between the white cells, and covers every pixel, as
    // WA_OpaquePaintEvent requires.
    painter.fillRect(rect(), QColor(192, 192, 192));
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_columns; ++c)
            painter.fillRect(QRect(CellOrigin(c, r), QSize(m_cellWidth, m_cellHeight)), Qt::white);
    // A current cell outside the grid draws no marker.
    if (InGrid(m_current.x(), m_current.y())) {
        const QRect cell(CellOrigin(m_current.x(), m_current.y()), QSize(m_cellWidth, m_cellHeight));
        painter.setPen(QPen(QColor(0, 0, 128), 2));
        painter.drawRect(cell.adjusted(2, 2, -2, -2));
    }
}

void TPepGrid::mousePressEvent(QMouseEvent *event)
{
    const QPoint cell = CellAt(event->position().toPoint());
    if (InGrid(cell.x(), cell.y()) && OnCellPress)
        OnCellPress(cell.x(), cell.y(), event->button(), event->globalPosition().toPoint());
    event->accept();
}
