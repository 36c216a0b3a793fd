#pragma once

#include "platform/report/report_layout.h"
#include "programming_ui/pep_btn.h"
#include "programming_ui/pep_class.h"
#include "programming_ui/pep_used_keys.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QScrollArea;

// The keyboard layout designer window (TKeyboard) and its used-keys window
// (TClipboardfrm, pep_used_keys.h); the designer's printing is in
// pep_designer_print.cpp.
//
// The designer shows one grid of key positions (two with a second grid) with
// the caps of the button list on it. A left click on an empty cell asks for
// a new cap; a cap is selected by a click, dragged to another cell, edited by
// a double click and handled through its pop-up menu (copy, paste, delete,
// show/modify, fill, special fill, special paste); the grid's pop-up menu
// pastes onto empty cells. The arrow keys move the current cell, Enter edits
// the cap there (or asks for a new one on an empty cell), Delete deletes it
// and the menu key opens its pop-up menu. Every cap that is deleted,
// replaced or overwritten goes to the used-keys list, from which the
// used-keys window copies it back into the paste buffer.
//
// A cap never covers a cell of another cap nor leaves the grid: whatever
// would make it do so is refused with "No room for this button here" and
// leaves the layout as it was. An entry of the button list that cannot lie
// on the grid (an unknown shape, a cap that would leave the grid or cover a
// cell of an earlier cap) gets no cap; all such entries are named in one
// message when the window shows, and closing writes each of them (and the
// filler entries of the free cells it would cover) back as it was given,
// unless the user put another cap on its cell.
//
// The window takes the size of the grids at the zoom level, as far as the
// screen has room; beyond it the grids scroll, following the current cell.
//
// A picture chosen for a cap is scaled down to the largest size a cap shows
// on the grid (LargestCapSize).
//
// Closing the window (done) writes the layout into the button list.
//
// Dialogs run through ExecDialog, which tests replace to fill and answer
// them without a modal loop; message boxes through the message layer.
//
// Everything runs on the GUI thread.

struct TPepParams
{
    bool SecondGrid = false;
    int Columns = 10;
    int Rows = 12;
    int SecondColumns = 0;
    int SecondRows = 0;
    double KeyWidth = 0.75;
    double KeyHeight = 0.625;
    double HGap = 0.03;
    double VGap = 0.03;
    double Margin = 0;
    bool Metric = false;
    bool ColumnOrder = false;
    bool Landscape = false;
};

class TKeyboard : public QDialog
{
    Q_OBJECT

public:
    // Shows the caps of `buttons`, which must outlive the window: closing
    // writes the layout back into it.
    TKeyboard(const TPepParams &params, TButtonList &buttons, const TPepItemList &items, QWidget *parent = nullptr);
    ~TKeyboard() override;

    static constexpr const char *NoRoomMessage = "No room for this button here";
    static constexpr const char *NoKeyTitle = "There is No Key";

    // Runs a dialog of the designer modally (tests replace it).
    std::function<int(QDialog &dialog)> ExecDialog;

    // Cell size, gaps and margin in screen pixels at zoom level 1.
    int BaseCellWidth() const { return m_cellWidth; }
    int BaseCellHeight() const { return m_cellHeight; }
    int HGapPixels() const { return m_hGap; }
    int VGapPixels() const { return m_vGap; }
    int MarginPixels() const { return m_margin; }

    int GridCount() const { return int(m_grids.size()); }
    TPepGrid *Grid(int index = 0) const { return m_grids.value(index); }
    int ZoomLevel() const { return m_zoomLevel; }
    static constexpr int MaxZoomLevel = 3;
    // The widest and tallest a cap is on the grid (at the highest zoom).
    QSize LargestCapSize() const;
    QScrollArea *ScrollArea() const { return m_scroll; }
    // The positions (1-based) of the entries kept as given, in order.
    QList<int> KeptPositions() const;
    bool Landscape() const { return m_landscape; }
    // The selected cap (null when none) and the current cell.
    TPepBtn *FocusedCap() const { return m_focused; }
    int CurrentGrid() const { return m_curGrid; }
    QPoint CurrentCell() const { return {m_curCol, m_curRow}; }
    void SetCurrentCell(int grid, int col, int row);
    // Selects the cap (and makes its corner the current cell).
    void SelectCap(TPepBtn *cap);

    const TButtonList &PasteBuffer() const { return m_buffer; }
    int PasteBufferWidth() const { return m_bufferWidth; }
    const TButtonList &UsedKeys() const { return m_used; }
    TClipboardfrm *UsedKeysWindow() const { return m_clipboard; }

    // The handlers of the window.
    void FormShow();
    void FormActivate();
    void FormDeactivate();
    void Rebuild();
    // A cap of the properties at the cell; null (after the message) when it
    // does not fit.
    TPepBtn *BtnCreate(int grid, int col, int row, const TButtonProps &props);
    // Scales grids and caps by the factor (2 or 0.5).
    void FactorScale(double factor);
    void StringGridMouseDown(int grid, int col, int row, Qt::MouseButton button, QPoint globalPos);
    void BtnMouseDown(TPepBtn *cap, Qt::MouseButton button, QPoint globalPos);
    void BtnDragDrop(TPepBtn *cap, int col, int row);
    void BtnDblClick(TPepBtn *cap);
    void ClipbBtnDblClick(TPepBtn *) { }

    void MultiSelect1Click();
    void ClearAll1Click();
    void ViewUsedKeys1Click();
    void ZoomIn1Click();
    void ZoomOut1Click();
    void Grids1Click();
    void PageOrientation1Click();
    void Print1Click();
    void Copy1Click();
    void Paste1Click();
    void Delete1Click();
    void ShowModify1Click();
    void FillWithThisKey1Click();
    void SpecialFill1Click();
    void SpecialPaste1Click();
    void GridPaste1Click();
    void GridSpecialPaste1Click();

    // Puts the paste buffer on a grid from the cell (see the class comment
    // of the paste rules); pasted entries are reported to `pasted`.
    static void PasteInto(TPepGrid &grid, int col, int row, const TButtonList &buffer, int bufferWidth, bool special,
        const std::function<TPepBtn *(int col, int row, const TButtonProps &props)> &create,
        const std::function<void(const TButtonProps &entry)> &pasted = {});
    // "No room for this button here".
    static void NoRoom();

    // The print layout at real size: one page per grid.
    kwa::report::LaidOutReport PrintLayout();
    bool PrintGrids() const;

    // Writes the layout into the button list (zoom level 1 first).
    void CollectButtons();

    QMenuBar *MainMenu;
    QAction *mnuMultiSelect;
    QAction *mnuClearAll;
    QAction *mnuViewUsedKeys;
    QAction *mnuZoomIn;
    QAction *mnuZoomOut;
    QAction *mnuGrids;
    QAction *mnuPageOrientation;
    QAction *mnuPrint;
    QMenu *BtnPopup;
    QAction *popCopy;
    QAction *popPaste;
    QAction *popDelete;
    QAction *popShowModify;
    QAction *popFill;
    QAction *popSpecialFill;
    QAction *popSpecialPaste;
    QMenu *GridPopup;
    QAction *gridPaste;
    QAction *gridSpecialPaste;

    // Sets the paste buffer to one cap and enables pasting.
    void SetPasteBuffer(const TButtonList &buffer, int width);
    // Appends to the used-keys list and (unless told not to) refreshes the
    // used-keys window.
    void AddUsed(const TButtonProps &props, bool refresh = true);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Fill(bool special);
    void Paste(bool special, bool fromCap);
    void ApplyDialog(TPepBtn *cap, const TButtonProps &values);
    TButtonProps NewKeyProps() const;
    int ExecModal(QDialog &dialog);
    void UpdateZoomMenu();
    // The position's grid and cell, in position order.
    bool PositionCell(int position, int &grid, int &col, int &row) const;
    // The position (0-based) of a cell; -1 outside the grid.
    int PositionOf(int grid, int col, int row) const;
    void PlaceCaps();
    // Sizes the window to the grids (at most the screen).
    void FitWindow();
    // Marks the current cell on its grid and scrolls it into view.
    void ShowCurrentCell();

    // An entry that got no cap, as it was given, and the cap that covered its
    // cell then (null: none).
    struct TKeptRow
    {
        int position;
        TButtonProps entry;
        QPointer<TPepBtn> cover;
    };
    int PositionCount() const;

    TPepParams m_params;
    TButtonList &m_buttons;
    const TPepItemList &m_items;
    int m_cellWidth = 50;
    int m_cellHeight = 42;
    int m_hGap = 3;
    int m_vGap = 3;
    int m_margin = 0;
    int m_zoomLevel = 1;
    bool m_landscape = false;
    bool m_shown = false;
    bool m_collected = false;
    QList<TPepGrid *> m_grids;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_panel = nullptr;
    QList<TKeptRow> m_kept;
    QString m_unplacedMessage;
    QPointer<TPepBtn> m_focused;
    int m_curGrid = 0;
    int m_curCol = 0;
    int m_curRow = 0;
    TButtonProps m_current;
    TButtonList m_buffer;
    int m_bufferWidth = 1;
    TButtonList m_used;
    TClipboardfrm *m_clipboard = nullptr;
};
