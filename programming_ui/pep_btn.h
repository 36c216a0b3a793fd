#pragma once

#include "programming_ui/pep_class.h"

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPoint>
#include <QRect>

#include <functional>

// The key caps and the grid of key positions they lie on.
//
// A cap (TPepBtn) covers one to four positions of a grid (TPepGrid) from the
// cell of its top left corner. The grid paints white cells between grid
// lines and keeps its caps as child widgets, placed from their cells and the
// grid's cell size, so that zooming only changes the sizes; which cap covers
// a cell is decided from the cells, never from pixels.
//
// Mouse use is handed to the window that owns the grid through the grid's
// handlers: a press, a double click or a right click on a cap or on an empty
// cell, and a drag of a cap, which the grid follows itself (it never starts a
// platform drag) and ends with a drop on a cell.
//
// A cap's title always shows whole: when the word-wrapped title does not fit
// the cap at its font's size, it is drawn in the largest smaller size that
// fits, and at the smallest size wrapped anywhere.
//
// The grid draws its current cell (the cell the arrow keys move) with a
// frame, so that it shows on an empty cell too; a cap on it shows its
// selection frame instead.
//
// Everything runs on the GUI thread.

class TPepGrid;

// The font and the wrapping at which a title shows whole in a rectangle.
struct TPepCaptionFit
{
    QFont font;
    int flags = 0; // Qt::AlignmentFlag | Qt::TextFlag
};
// The font's own size when the text fits broken at its spaces; else the
// largest smaller size (whole points down to MinPointSize, then half points
// down to LeastPointSize) at which it fits broken at its spaces; only when
// no size does the largest size at which it fits broken anywhere. A word
// wider than the room at MinPointSize is broken inside at once, so that it
// shows at a readable size before the type gets smaller still.
TPepCaptionFit PepFitCaption(const QString &text, const QFont &font, const QSize &room);

// A cap's title: transparent, centred, word-wrapped, in the font at which it
// fits the cap (PepFitCaption).
class TPepCaption : public QLabel
{
    Q_OBJECT

public:
    static constexpr int MinPointSize = 5;
    static constexpr int LeastPointSize = 1;
    // The room a title has inside the cap's bevel and border.
    static constexpr int Margin = 2;
    explicit TPepCaption(QWidget *parent);
    // Fits the text into the label at the font (the size shown at the zoom).
    void Fit(const QFont &font);
    int Flags() const { return m_flags; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_flags = 0;
};

class TPepBtn : public QFrame
{
    Q_OBJECT

public:
    explicit TPepBtn(TPepGrid *grid);

    // The label over the picture: transparent, centred, word-wrapped, fitted.
    TPepCaption *Label;

    QString Caption() const;
    void SetCaption(const QString &caption);

    int BtnType = btSingle;
    int ItemIndex = -1;
    // The title's size at zoom level 1.
    int BaseFontSize = 8;
    bool Visited = false;
    int Color = PepColorBtnFace;
    // The title's font (its size is BaseFontSize).
    TPepFont Font;
    QImage Picture;
    bool HasPicture = false;
    // The cell of the top left corner.
    int Col = 0;
    int Row = 0;

    TPepGrid *Grid() const { return m_grid; }
    // The cap as a list entry (font at the zoom-1 size; no position).
    TButtonProps Props() const;
    // Takes shape, look and function of an entry (title as caption and hint).
    void Assign(const TButtonProps &props);
    // Takes only the look: shape, colour, picture and font.
    void AssignLook(const TButtonProps &props);
    // Shows the font at the grid's zoom and places the cap on its cells.
    void Relayout();
    // Shows the selection frame.
    void SetSelected(bool selected);
    bool Selected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    TPepGrid *m_grid;
    bool m_selected = false;
};

class TPepGrid : public QWidget
{
    Q_OBJECT

public:
    TPepGrid(int columns, int rows, QWidget *parent);

    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }

    // Cell size and grid line width in pixels at the current zoom.
    int CellWidth() const { return m_cellWidth; }
    int CellHeight() const { return m_cellHeight; }
    int LineWidth() const { return m_lineWidth; }
    // The font scale of the current zoom (1, 2 or 4).
    int FontFactor() const { return m_fontFactor; }
    void SetCellSize(int width, int height, int lineWidth, int fontFactor);

    // The pixel rectangle of a cap of the type whose corner is the cell.
    QRect CapRect(int col, int row, int btnType) const;
    QPoint CellOrigin(int col, int row) const;
    // The cell under a point of the grid (may lie outside the grid).
    QPoint CellAt(QPoint point) const;
    bool InGrid(int col, int row) const { return col >= 0 && row >= 0 && col < m_columns && row < m_rows; }

    const QList<TPepBtn *> &Caps() const { return m_caps; }
    // The cap that covers the cell; null when none.
    TPepBtn *CapAt(int col, int row) const;
    // Whether a cap of the type fits on the grid from the cell without
    // covering a cell of any cap but `except`.
    bool HasRoom(int col, int row, int btnType, const TPepBtn *except = nullptr) const;
    // A new cap at the cell (no room test).
    TPepBtn *AddCap(const TButtonProps &props, int col, int row);
    void RemoveCap(TPepBtn *cap);
    void Clear();

    // Handlers of the window that owns the grid. Cap handlers get the cap,
    // cell handlers the cell; the drop handler the dragged cap and the cell
    // under the mouse, once the drop is accepted.
    std::function<void(TPepBtn *cap, Qt::MouseButton button, QPoint globalPos)> OnCapPress;
    std::function<void(TPepBtn *cap)> OnCapDblClick;
    std::function<void(int col, int row, Qt::MouseButton button, QPoint globalPos)> OnCellPress;
    std::function<void(TPepBtn *cap, int col, int row)> OnCapDrop;

    // Cap mouse events the caps hand on (positions in grid coordinates).
    void CapPressed(TPepBtn *cap, Qt::MouseButton button, QPoint gridPos, QPoint globalPos);
    void CapMoved(TPepBtn *cap, QPoint gridPos);
    void CapReleased(TPepBtn *cap, QPoint gridPos);
    // Whether the dragged cap may be dropped with its corner on the cell.
    bool AcceptsDrop(const TPepBtn *cap, int col, int row) const;
    bool Dragging() const { return m_dragCap != nullptr && m_dragging; }

    // The current cell, drawn with a frame; (-1, -1): none.
    QPoint CurrentCell() const { return m_current; }
    void SetCurrentCell(QPoint cell);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_columns;
    int m_rows;
    int m_cellWidth = 50;
    int m_cellHeight = 42;
    int m_lineWidth = 1;
    int m_fontFactor = 1;
    QList<TPepBtn *> m_caps;
    TPepBtn *m_dragCap = nullptr;
    QPoint m_dragStart;
    bool m_dragging = false;
    QPoint m_current {-1, -1};
};
