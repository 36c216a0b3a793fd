/*
 * Runs the keyboard layout window from the caller's list of positions to the same list on closing.
 * TPEP::Execute fills the parameters and opens TKeyboard, whose Rebuild makes the grids and whose
 * PlaceCaps turns list entries into caps. Mouse, key and menu handlers then work on two shared
 * things, the selected cap (m_focused) and the current cell (m_curGrid, m_curCol, m_curRow), which
 * SelectCap and SetCurrentCell keep in step. Replaced and deleted caps go to the used-keys list.
 * At the end done calls CollectButtons, which writes the caps back position by position.
 */
#include "programming_ui/pep_designer.h"

#include "platform/ui/message_dialogs.h"
#include "platform/ui/window_front.h"
#include "programming_ui/pep_dialogs.h"
#include "programming_ui/pep_window_parts.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <set>

using namespace kwa::pep_ui;

TKeyboard::TKeyboard(const TPepParams &params, TButtonList &buttons, const TPepItemList &items, QWidget *parent)
    : QDialog(parent)
    , m_params(params)
    , m_buttons(buttons)
    , m_items(items)
{
    setObjectName(QStringLiteral("Keyboard"));
    setWindowTitle(QStringLiteral("Keyboard Layout"));
    // The dialogs for a key, a fill and a multiple selection all run through this function by way
    // of ExecModal, so replacing it replaces how each of them is answered.
    ExecDialog = [](QDialog &dialog) { return dialog.exec(); };

    // Sizes in screen pixels at zoom level 1: inches at 100, centimetres at
    // 39 pixels to the unit, keys at two thirds of that.
    const double scale = params.Metric ? 39 : 100;
    // A key of 0.75 by 0.63 inches becomes 0.75 * 100 * 2 / 3 = 50 by 42 pixels. Gaps and margin
    // below are not reduced by the two thirds.
    m_cellWidth = Round(params.KeyWidth * scale * 2 / 3);
    m_cellHeight = Round(params.KeyHeight * scale * 2 / 3);
    m_hGap = Round(params.HGap * scale);
    m_vGap = Round(params.VGap * scale);
    m_margin = Round(params.Margin * scale);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    layout->setMenuBar(MainMenu);
    // The grids scroll where a zoom makes them larger than the screen.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sbxGrids"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The panel keeps its own size instead of being stretched to the scroll area, which is why
    // FitWindow has to adjust the panel's size itself.
    m_scroll->setWidgetResizable(false);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_scroll);
    // The scroll area would take the arrow keys to scroll: they move the
    // current cell, from whichever of the grids and caps has the focus.
    m_scroll->installEventFilter(this);
    QMenu *edit = MainMenu->addMenu(QStringLiteral("&Edit"));
    mnuMultiSelect = AddAction(edit, "mnuMultiSelect", QStringLiteral("&Multi Select"));
    mnuClearAll = AddAction(edit, "mnuClearAll", QStringLiteral("&Clear All"));
    edit->addSeparator();
    mnuViewUsedKeys = AddAction(edit, "mnuViewUsedKeys", QStringLiteral("&View Used Keys"));
    QMenu *zoom = MainMenu->addMenu(QStringLiteral("&Zoom"));
    mnuZoomIn = AddAction(zoom, "mnuZoomIn", QStringLiteral("Zoom &In"));
    mnuZoomOut = AddAction(zoom, "mnuZoomOut", QStringLiteral("Zoom &Out"));
    // The window starts at zoom level 1, the lowest one; UpdateZoomMenu keeps both zoom entries in
    // step from then on.
    mnuZoomOut->setEnabled(false);
    QMenu *print = MainMenu->addMenu(QStringLiteral("&Print"));
    mnuGrids = AddAction(print, "mnuGrids", QStringLiteral("&Grids"));
    mnuGrids->setCheckable(true);
    mnuPageOrientation = AddAction(print, "mnuPageOrientation", QStringLiteral("Page &Orientation..."));
    mnuPrint = AddAction(print, "mnuPrint", QStringLiteral("&Print"));

    BtnPopup = new QMenu(this);
    BtnPopup->setObjectName(QStringLiteral("BtnPopup"));
    popCopy = AddAction(BtnPopup, "popCopy", QStringLiteral("&Copy"));
    popPaste = AddAction(BtnPopup, "popPaste", QStringLiteral("&Paste"));
    // Nothing has been copied yet. SetPasteBuffer enables this entry, and StringGridMouseDown
    // reads its state to decide whether the grid menu may paste.
    popPaste->setEnabled(false);
    popDelete = AddAction(BtnPopup, "popDelete", QStringLiteral("&Delete"));
    popShowModify = AddAction(BtnPopup, "popShowModify", QStringLiteral("Show/&Modify"));
    popFill = AddAction(BtnPopup, "popFill", QStringLiteral("&Fill with this Key"));
    BtnPopup->addSeparator();
    popSpecialFill = AddAction(BtnPopup, "popSpecialFill", QStringLiteral("&Special Fill"));
    popSpecialPaste = AddAction(BtnPopup, "popSpecialPaste", QStringLiteral("Sp&ecial Paste"));
    GridPopup = new QMenu(this);
    GridPopup->setObjectName(QStringLiteral("GridPopup"));
    gridPaste = AddAction(GridPopup, "gridPaste", QStringLiteral("&Paste"));
    gridSpecialPaste = AddAction(GridPopup, "gridSpecialPaste", QStringLiteral("&Special Paste"));
    gridPaste->setEnabled(false);
    gridSpecialPaste->setEnabled(false);

    connect(mnuMultiSelect, &QAction::triggered, this, &TKeyboard::MultiSelect1Click);
    connect(mnuClearAll, &QAction::triggered, this, &TKeyboard::ClearAll1Click);
    connect(mnuViewUsedKeys, &QAction::triggered, this, &TKeyboard::ViewUsedKeys1Click);
    connect(mnuZoomIn, &QAction::triggered, this, &TKeyboard::ZoomIn1Click);
    connect(mnuZoomOut, &QAction::triggered, this, &TKeyboard::ZoomOut1Click);
    connect(mnuGrids, &QAction::triggered, this, &TKeyboard::Grids1Click);
    connect(mnuPageOrientation, &QAction::triggered, this, &TKeyboard::PageOrientation1Click);
    connect(mnuPrint, &QAction::triggered, this, &TKeyboard::Print1Click);
    connect(popCopy, &QAction::triggered, this, &TKeyboard::Copy1Click);
    connect(popPaste, &QAction::triggered, this, &TKeyboard::Paste1Click);
    connect(popDelete, &QAction::triggered, this, &TKeyboard::Delete1Click);
    connect(popShowModify, &QAction::triggered, this, &TKeyboard::ShowModify1Click);
    connect(popFill, &QAction::triggered, this, &TKeyboard::FillWithThisKey1Click);
    connect(popSpecialFill, &QAction::triggered, this, &TKeyboard::SpecialFill1Click);
    connect(popSpecialPaste, &QAction::triggered, this, &TKeyboard::SpecialPaste1Click);
    connect(gridPaste, &QAction::triggered, this, &TKeyboard::GridPaste1Click);
    connect(gridSpecialPaste, &QAction::triggered, this, &TKeyboard::GridSpecialPaste1Click);

    // FormCreate: the used-keys window.
    m_clipboard = new TClipboardfrm(*this);
    m_landscape = params.Landscape;
    Rebuild();
}

TKeyboard::~TKeyboard() = default;

void TKeyboard::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show event comes each time the window is shown, but the first cell must be selected and
    // the message about unplaced keys queued only once.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TKeyboard::FormShow()
{
    m_landscape = m_params.Landscape;
    // Each zoom level doubles the sizes, so one factor leads straight back to level 1: from level
    // 3 it is 0.5 to the power of 2, a quarter.
    if (m_zoomLevel != 1)
        FactorScale(std::pow(0.5, m_zoomLevel - 1));
    m_zoomLevel = 1;
    UpdateZoomMenu();
    m_clipboard->StringGrid->SetCellSize(m_cellWidth, m_cellHeight, 1, 1);
    FitWindow();
    // The first cell is current, marked (its cap selected) and has the keys.
    if (TPepGrid *first = Grid(0)) {
        // The grid takes the focus first, for the case that its first cell is empty. When a cap
        // lies there, SetCurrentCell passes the focus on to the cap through SelectCap.
        first->setFocus();
        SetCurrentCell(0, 0, 0);
    }
    // The call is queued, so the message box opens from the event loop after this show event has
    // been handled; opened here, it would hold up the showing of the window.
    if (!m_unplacedMessage.isEmpty()) {
        // Once the designer stands on the screen.
        QMetaObject::invokeMethod(
            this,
            [this] {
                kwa::ui::messageDlg(
                    m_unplacedMessage, kwa::ui::DialogType::Warning, kwa::ui::DialogButton::Ok);
            },
            Qt::QueuedConnection);
    }
}

void TKeyboard::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            FormActivate();
        else
            FormDeactivate();
    }
}

void TKeyboard::FormActivate()
{
    // The used-keys window works on the designer's own lists, so there is
    // nothing to take back.
}

void TKeyboard::FormDeactivate()
{
    // Going over to the used-keys window deactivates the designer, so this is the moment to bring
    // a visible list up to date.
    if (m_clipboard->isVisible())
        m_clipboard->Refresh();
}

// Replaces the panel with its grids by new ones built from the parameters and the button list. The
// order matters: PlaceCaps needs the finished grids, and FitWindow needs the panel already set in
// the scroll area. Caps the user has changed since are not carried over, because the list is
// written only in CollectButtons.
void TKeyboard::Rebuild()
{
    for (TPepGrid *grid : std::as_const(m_grids))
        delete grid;
    m_grids.clear();
    // takeWidget gives up the scroll area's ownership of the old panel, so it must be deleted
    // here. On the first run there is none, and deleting null does nothing.
    delete m_scroll->takeWidget();
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("pnlGrids"));
    auto *row = new QHBoxLayout(m_panel);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(2);
    auto addGrid = [&](int columns, int rows) {
        auto *grid = new TPepGrid(columns, rows, m_panel);
        grid->setObjectName(m_grids.isEmpty() ? QStringLiteral("StringGrid1") : QStringLiteral("StringGrid2"));
        grid->SetCellSize(m_cellWidth, m_cellHeight, 1, 1);
        // Taken before the grid is appended, so it is the grid's own place in m_grids: 0 for the
        // first, 1 for the second. The press handler captures it by value, since the variable is
        // gone when the handler runs.
        const int index = int(m_grids.size());
        grid->OnCellPress = [this, index](int col, int r, Qt::MouseButton button, QPoint globalPos) {
            StringGridMouseDown(index, col, r, button, globalPos);
        };
        grid->OnCapPress = [this](TPepBtn *cap, Qt::MouseButton button, QPoint globalPos) {
            BtnMouseDown(cap, button, globalPos);
        };
        grid->OnCapDblClick = [this](TPepBtn *cap) { BtnDblClick(cap); };
        grid->OnCapDrop = [this](TPepBtn *cap, int col, int r) { BtnDragDrop(cap, col, r); };
        row->addWidget(grid, 0, Qt::AlignTop | Qt::AlignLeft);
        m_grids.append(grid);
    };
    addGrid(m_params.Columns, m_params.Rows);
    // A second grid without columns or rows is not created, so the position arithmetic never has
    // to divide by zero on its account.
    if (m_params.SecondGrid && m_params.SecondColumns > 0 && m_params.SecondRows > 0)
        addGrid(m_params.SecondColumns, m_params.SecondRows);
    row->addStretch();
    m_scroll->setWidget(m_panel);
    m_zoomLevel = 1;
    UpdateZoomMenu();
    PlaceCaps();
    // The caps that m_focused could point to went with the old grids, so the pointer is dropped
    // before ShowCurrentCell and any later selection.
    m_focused = nullptr;
    m_curGrid = m_curCol = m_curRow = 0;
    FitWindow();
    ShowCurrentCell();
}

void TKeyboard::PlaceCaps()
{
    // The caps of the list, in position order. An entry that cannot lie on
    // the grid (an unknown shape, a cap leaving the grid or covering a cell
    // of an earlier one) gets no cap: it is kept as it stands, with the
    // filler entries of the cells it would cover, and all of them are
    // reported in one message when the window shows.
    m_kept.clear();
    QList<int> unknownShape, leaving, overlapping, unplaced;
    // The list may be shorter or longer than the grids have cells; only positions that exist in
    // both are looked at.
    const int count = std::min(PositionCount(), int(m_buttons.size()));
    for (int p = 0; p < count; ++p) {
        const TButtonProps &entry = m_buttons[p];
        if (entry.BtnType == btNone)
            continue;
        int grid = 0, col = 0, r = 0;
        PositionCell(p, grid, col, r);
        TPepGrid *g = m_grids[grid];
        QList<int> *refused = nullptr;
        // The tests run from the coarsest to the finest, so that each refused key is reported
        // under one reason. The second looks at the far corner: a triple cap in column 8 of a
        // ten-column grid would end in column 8 + 3 - 1 = 10, which is outside. HasRoom refuses
        // that case too, so it has to come last to mean an overlap.
        if (entry.BtnType < 0 || entry.BtnType >= PepBtnTypeCount)
            refused = &unknownShape;
        else if (!g->InGrid(col + PepBtnColumns(entry.BtnType) - 1, r + PepBtnRows(entry.BtnType) - 1))
            refused = &leaving;
        else if (!g->HasRoom(col, r, entry.BtnType))
            refused = &overlapping;
        if (refused) {
            // Positions count from 0 in the code but from 1 in the message to the user.
            refused->append(p + 1);
            unplaced.append(p);
            continue;
        }
        m_current = entry;
        g->AddCap(entry, col, r);
    }
    // Keeps a copy of the entry and the cap that lies on its cell now. CollectButtons compares
    // that cap with the one it finds later to see whether the user has put something else there.
    // Two refused caps may claim the same cell, so a position already kept is passed over.
    auto keep = [this](int p) {
        for (const TKeptRow &kept : std::as_const(m_kept))
            if (kept.position == p)
                return;
        int grid = 0, col = 0, r = 0;
        PositionCell(p, grid, col, r);
        m_kept.append({p, m_buttons[p], m_grids[grid]->CapAt(col, r)});
    };
    // This runs only after all caps are placed, because a later entry's cap may lie on a cell that
    // a refused cap would have covered, and keep must record that cap.
    for (int p : std::as_const(unplaced)) {
        keep(p);
        const int type = m_buttons[p].BtnType;
        // An unknown shape has no known extent, so only its own position is kept and no neighbours
        // are looked for.
        if (type < 0 || type >= PepBtnTypeCount)
            continue;
        int grid = 0, col = 0, r = 0;
        PositionCell(p, grid, col, r);
        const TPepGrid *g = m_grids[grid];
        for (int rr = r; rr < r + PepBtnRows(type); ++rr)
            for (int c = col; c < col + PepBtnColumns(type); ++c) {
                // Cells outside the grid give -1 and positions past the end of the list have no
                // entry. Of the others, only those without a cap of their own and not covered by a
                // placed one are fillers of the refused cap.
                const int q = PositionOf(grid, c, rr);
                if (q >= 0 && q < count && m_buttons[q].BtnType == btNone && !g->CapAt(c, rr))
                    keep(q);
            }
    }
    std::sort(m_kept.begin(), m_kept.end(),
        [](const TKeptRow &a, const TKeptRow &b) { return a.position < b.position; });

    m_unplacedMessage.clear();
    if (unplaced.isEmpty())
        return;
    auto keys = [](const QList<int> &positions) {
        QStringList numbers;
        for (int p : positions)
            numbers.append(QString::number(p));
        return numbers.join(QStringLiteral(", "));
    };
    QStringList lines {QStringLiteral("These keys cannot be placed on the grid. They are kept as they are and are not "
                                      "shown; a key placed on one of their positions replaces it.")};
    lines.append(QString());
    if (!unknownShape.isEmpty())
        lines.append(QStringLiteral("Unknown shape: keys ") + keys(unknownShape));
    if (!leaving.isEmpty())
        lines.append(QStringLiteral("Leaving the grid: keys ") + keys(leaving));
    if (!overlapping.isEmpty())
        lines.append(QStringLiteral("Covering another key: keys ") + keys(overlapping));
    m_unplacedMessage = lines.join(QLatin1Char('\n'));
}

// Gives the zero-based position of a cell, or -1 when the grid or the cell does not exist. The
// cells of the grids before it are counted first. In a first grid of 10 columns and 5 rows, column
// 3 of row 2 is 2 * 10 + 3 = 23 in row order and 3 * 5 + 2 = 17 in column order. PositionCell is
// the inverse, and both must keep the same numbering.
int TKeyboard::PositionOf(int grid, int col, int row) const
{
    int first = 0;
    for (int g = 0; g < grid && g < m_grids.size(); ++g)
        first += m_grids[g]->Columns() * m_grids[g]->Rows();
    const TPepGrid *g = Grid(grid);
    if (!g || !g->InGrid(col, row))
        return -1;
    return first + (m_params.ColumnOrder ? col * g->Rows() + row : row * g->Columns() + col);
}

void TKeyboard::FitWindow()
{
    // The window takes the grids' size, up to the room the screen has;
    // beyond it the grids scroll.
    m_panel->layout()->activate();
    m_panel->adjustSize();
    // The layout is brought up to date first, so that the difference between window and scroll
    // area taken next is the true space for menu bar and margins.
    layout()->activate();
    const QSize chrome = size() - m_scroll->size();
    QSize want = m_panel->size() + chrome;
    QSize room = want;
    QRect screenArea;
    if (const QScreen *on = screen()) {
        screenArea = on->availableGeometry();
        room = screenArea.size() - (frameGeometry().size() - geometry().size());
    }
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A scroll bar takes room from the other direction. A window wanting 1000 by 600 in a room of
    // 900 by 800, with bars of 17 pixels, gets a horizontal bar and so asks for 617 in height; it
    // ends at 900 by 617. The height is tested after this addition, because the added bar may
    // itself make the window too tall.
    if (want.width() > room.width())
        want.rheight() += bar;
    if (want.height() > room.height())
        want.rwidth() += bar;
    resize(want.boundedTo(room));
    if (screenArea.isValid() && isVisible()) {
        // Keep the window on the screen.
        QRect frame = frameGeometry();
        // Right and bottom are corrected before left and top, so that if both cannot be met the
        // top left corner with the title stays on the screen.
        frame.moveRight(std::min(frame.right(), screenArea.right()));
        frame.moveBottom(std::min(frame.bottom(), screenArea.bottom()));
        frame.moveLeft(std::max(frame.left(), screenArea.left()));
        frame.moveTop(std::max(frame.top(), screenArea.top()));
        move(frame.topLeft());
    }
}

void TKeyboard::ShowCurrentCell()
{
    // The other grid is given (-1, -1), which means no current cell, so that a single frame shows
    // over both grids.
    for (int g = 0; g < m_grids.size(); ++g)
        m_grids[g]->SetCurrentCell(g == m_curGrid ? QPoint(m_curCol, m_curRow) : QPoint(-1, -1));
    TPepGrid *grid = Grid(m_curGrid);
    if (!grid || !grid->InGrid(m_curCol, m_curRow))
        return;
    const TPepBtn *cap = grid->CapAt(m_curCol, m_curRow);
    const QRect area = cap ? cap->geometry() : grid->CapRect(m_curCol, m_curRow, btSingle);
    // After a zoom the grids may not yet have their new places in the panel. Without this step the
    // centre would be computed from the old ones.
    m_panel->layout()->activate();
    const QPoint centre = grid->mapTo(m_panel, area.center());
    // The margins are half the cap plus two pixels, so the whole cap with its frame is scrolled
    // into view and not just its centre.
    m_scroll->ensureVisible(centre.x(), centre.y(), area.width() / 2 + 2, area.height() / 2 + 2);
}

QSize TKeyboard::LargestCapSize() const
{
    // The widest cap (three cells) and the tallest (two cells) at the
    // highest zoom.
    const int factor = 1 << (MaxZoomLevel - 1);
    // A cap also covers the grid lines between its cells, two across a triple and one down a
    // double, each one pixel wide at level 1. With cells of 50 by 42 and a factor of 4 this is 3 *
    // 50 * 4 + 2 * 4 = 608 by 2 * 42 * 4 + 4 = 340.
    return {3 * m_cellWidth * factor + 2 * factor, 2 * m_cellHeight * factor + factor};
}

int TKeyboard::PositionCount() const
{
    int count = 0;
    for (TPepGrid *grid : m_grids)
        count += grid->Columns() * grid->Rows();
    return count;
}

// Finds grid, column and row of a zero-based position by taking off the cells of each grid in
// turn. With a first grid of 50 cells, position 53 becomes 3 in the second. When the position lies
// past the last grid the result is false, grid is left past the end and col and row are untouched;
// callers that ignore the result must pass a position below PositionCount.
bool TKeyboard::PositionCell(int position, int &grid, int &col, int &row) const
{
    for (grid = 0; grid < m_grids.size(); ++grid) {
        const TPepGrid *g = m_grids[grid];
        const int cells = g->Columns() * g->Rows();
        if (position < cells) {
            if (m_params.ColumnOrder) {
                col = position / g->Rows();
                row = position % g->Rows();
            } else {
                row = position / g->Columns();
                col = position % g->Columns();
            }
            return true;
        }
        position -= cells;
    }
    return false;
}

QList<int> TKeyboard::KeptPositions() const
{
    QList<int> positions;
    for (const TKeptRow &kept : m_kept)
        positions.append(kept.position + 1);
    return positions;
}

void TKeyboard::NoRoom()
{
    kwa::ui::messageBox(QLatin1String(NoRoomMessage), QStringLiteral("ERROR!"));
}

// Puts a new cap on the grid and selects it. AddCap makes no room test, so it is made here; when
// it fails the user gets a message and the caller null.
TPepBtn *TKeyboard::BtnCreate(int grid, int col, int row, const TButtonProps &props)
{
    TPepGrid *g = Grid(grid);
    if (!g || !g->HasRoom(col, row, props.BtnType)) {
        NoRoom();
        return nullptr;
    }
    TPepBtn *cap = g->AddCap(props, col, row);
    SelectCap(cap);
    return cap;
}

void TKeyboard::SetCurrentCell(int grid, int col, int row)
{
    m_curGrid = grid;
    m_curCol = col;
    m_curRow = row;
    TPepGrid *g = Grid(grid);
    SelectCap(g ? g->CapAt(col, row) : nullptr);
    // SelectCap moves the current cell to the cap's top left corner, so the requested cell is set
    // again. Coming from the right onto a dual cap in columns 4 and 5, the current cell thus stays
    // in column 5.
    m_curGrid = grid;
    m_curCol = col;
    m_curRow = row;
    ShowCurrentCell();
}

// Keeps at most one cap selected and moves the focus and the current cell to it. Null only takes
// the selection away and leaves the current cell alone. The old cap is still called here, so
// whoever removes the selected cap must clear m_focused first.
void TKeyboard::SelectCap(TPepBtn *cap)
{
    if (m_focused && m_focused != cap)
        m_focused->SetSelected(false);
    m_focused = cap;
    if (!cap)
        return;
    cap->SetSelected(true);
    cap->setFocus();
    m_curGrid = int(m_grids.indexOf(cap->Grid()));
    m_curCol = cap->Col;
    m_curRow = cap->Row;
    ShowCurrentCell();
}

int TKeyboard::ExecModal(QDialog &dialog)
{
    return ExecDialog(dialog);
}

TButtonProps TKeyboard::NewKeyProps() const
{
    // A default entry has no shape and the gray of an empty position; a new key needs a real shape
    // and the button face colour.
    TButtonProps p;
    p.BtnType = btSingle;
    p.ItemIndex = -1;
    p.Color = PepColorBtnFace;
    return p;
}

// Multiplies the present sizes, not those of level 1, so the factor is the step from the current
// zoom. It does not touch m_zoomLevel; each caller sets that together with the menu. Line width
// and font factor are held at 1 or more, since rounding could otherwise bring them to 0.
void TKeyboard::FactorScale(double factor)
{
    for (TPepGrid *grid : std::as_const(m_grids))
        grid->SetCellSize(Round(grid->CellWidth() * factor), Round(grid->CellHeight() * factor),
            std::max(1, Round(grid->LineWidth() * factor)), std::max(1, Round(grid->FontFactor() * factor)));
    FitWindow();
    ShowCurrentCell();
}

void TKeyboard::UpdateZoomMenu()
{
    mnuZoomIn->setEnabled(m_zoomLevel < MaxZoomLevel);
    mnuZoomOut->setEnabled(m_zoomLevel > 1);
}

void TKeyboard::ZoomIn1Click()
{
    if (m_zoomLevel >= MaxZoomLevel)
        return;
    FactorScale(2);
    ++m_zoomLevel;
    UpdateZoomMenu();
}

void TKeyboard::ZoomOut1Click()
{
    if (m_zoomLevel <= 1)
        return;
    FactorScale(0.5);
    --m_zoomLevel;
    UpdateZoomMenu();
}

// ---------------------------------------------------------------------------
// Mouse and keys

void TKeyboard::StringGridMouseDown(int grid, int col, int row, Qt::MouseButton button, QPoint globalPos)
{
    m_curGrid = grid;
    m_curCol = col;
    m_curRow = row;
    // An empty cell was chosen, so no cap may stay selected: the cap menu commands act on
    // m_focused and would otherwise hit a cap elsewhere.
    if (m_focused)
        m_focused->SetSelected(false);
    m_focused = nullptr;
    ShowCurrentCell();
    if (button == Qt::RightButton) {
        const bool canPaste = popPaste->isEnabled();
        gridPaste->setEnabled(canPaste);
        gridSpecialPaste->setEnabled(canPaste);
        GridPopup->popup(globalPos);
        return;
    }
    if (button != Qt::LeftButton)
        return;
    // The left button creates a key; keyPressEvent comes here for Enter on an empty cell as well.
    // The room is tested only in BtnCreate, after the dialog, because the shape is not known
    // earlier: a quad chosen in the last column is refused there.
    TButtonType dialog(m_items, this);
    dialog.PictureLimit = LargestCapSize();
    dialog.SetValues(NewKeyProps());
    if (ExecModal(dialog) != QDialog::Accepted)
        return;
    m_current = dialog.Values();
    BtnCreate(grid, col, row, m_current);
}

void TKeyboard::BtnMouseDown(TPepBtn *cap, Qt::MouseButton button, QPoint globalPos)
{
    SelectCap(cap);
    if (button == Qt::RightButton)
        BtnPopup->popup(globalPos);
}

void TKeyboard::BtnDragDrop(TPepBtn *cap, int col, int row)
{
    TPepGrid *grid = cap->Grid();
    if (!grid->AcceptsDrop(cap, col, row))
        return;
    // Which cells a cap covers follows from Col and Row alone, so setting them moves it, and
    // Relayout brings its pixels after. The cap stays in its own grid.
    cap->Col = col;
    cap->Row = row;
    cap->Relayout();
    SelectCap(cap);
}

void TKeyboard::BtnDblClick(TPepBtn *cap)
{
    SelectCap(cap);
    ShowModify1Click();
}

// Passes the designer's keys on to keyPressEvent before the scroll area can use them. True ends
// the event there. With Ctrl, Alt or Meta held the key goes its usual way; Shift or the keypad
// modifier makes no difference.
bool TKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool designerKey = std::set<int> {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down,
            Qt::Key_Return, Qt::Key_Enter, Qt::Key_Delete, Qt::Key_Menu}
                                     .count(key->key())
            > 0;
        if (designerKey && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TKeyboard::keyPressEvent(QKeyEvent *event)
{
    TPepGrid *grid = Grid(m_curGrid);
    if (!grid) {
        QDialog::keyPressEvent(event);
        return;
    }
    int col = m_curCol, row = m_curRow;
    // From a cap, the arrows step off its far edge.
    const TPepBtn *cap = grid->CapAt(col, row);
    switch (event->key()) {
    case Qt::Key_Left:
        --col;
        break;
    case Qt::Key_Right:
        // From a dual cap starting in column 4 this goes to column 4 + 2 = 6, whichever of its two
        // cells is current. Left and Up step one cell from the current cell.
        col = cap ? cap->Col + PepBtnColumns(cap->BtnType) : col + 1;
        break;
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        row = cap ? cap->Row + PepBtnRows(cap->BtnType) : row + 1;
        break;
    // Enter is handled fully here and not passed to QDialog, which would use it to press a default
    // button.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (TPepBtn *at = grid->CapAt(col, row)) {
            SelectCap(at);
            ShowModify1Click();
        } else {
            StringGridMouseDown(m_curGrid, col, row, Qt::LeftButton, {});
        }
        return;
    case Qt::Key_Delete:
        if (TPepBtn *at = grid->CapAt(col, row)) {
            SelectCap(at);
            Delete1Click();
        }
        return;
    case Qt::Key_Menu:
        if (TPepBtn *at = grid->CapAt(col, row)) {
            SelectCap(at);
            BtnPopup->popup(at->mapToGlobal(at->rect().center()));
        } else {
            // There is no mouse position for a key press, so the menu opens at the middle of the
            // cell.
            StringGridMouseDown(m_curGrid, col, row, Qt::RightButton,
                grid->mapToGlobal(grid->CapRect(col, row, btSingle).center()));
        }
        return;
    default:
        // Escape arrives here and closes the dialog through QDialog, and so through done, which
        // still collects the layout.
        QDialog::keyPressEvent(event);
        return;
    }
    // At an edge the arrow does nothing; it does not wrap round or go over to the other grid.
    if (!grid->InGrid(col, row))
        return;
    SetCurrentCell(m_curGrid, col, row);
}

// ---------------------------------------------------------------------------
// Cap menu

void TKeyboard::ShowModify1Click()
{
    TPepBtn *cap = m_focused;
    if (!cap)
        return;
    TButtonType dialog(m_items, this);
    dialog.PictureLimit = LargestCapSize();
    // Taken before the dialog, because this old state is what goes to the used-keys list once the
    // change is accepted.
    const TButtonProps before = cap->Props();
    dialog.SetValues(before);
    if (ExecModal(dialog) != QDialog::Accepted)
        return;
    const TButtonProps values = dialog.Values();
    // The cap itself is left out of the test, or its own cells would count as taken. Turning a
    // single into a dual therefore needs only the cell beside it to be free. On a refusal the cap
    // stays entirely as it was.
    if (!cap->Grid()->HasRoom(cap->Col, cap->Row, values.BtnType, cap)) {
        NoRoom();
        return;
    }
    if (dialog.Changed())
        AddUsed(before);
    cap->Assign(values);
}

void TKeyboard::Delete1Click()
{
    TPepBtn *cap = m_focused;
    if (!cap)
        return;
    // The entry is copied out before the cap is removed, and m_focused is cleared so that the next
    // SelectCap does not call a removed cap.
    AddUsed(cap->Props());
    m_focused = nullptr;
    cap->Grid()->RemoveCap(cap);
}

void TKeyboard::Copy1Click()
{
    if (TPepBtn *cap = m_focused)
        SetPasteBuffer({cap->Props()}, 1);
}

void TKeyboard::SetPasteBuffer(const TButtonList &buffer, int width)
{
    m_buffer = buffer;
    // PasteInto divides by the width, so it is kept at 1 or more.
    m_bufferWidth = std::max(1, width);
    popPaste->setEnabled(true);
    gridPaste->setEnabled(true);
    gridSpecialPaste->setEnabled(true);
}

void TKeyboard::AddUsed(const TButtonProps &props, bool refresh)
{
    TButtonProps used = props;
    // A used key no longer lies anywhere, so its position is reset.
    used.Position = 0;
    m_used.append(used);
    if (refresh && m_clipboard->isVisible())
        m_clipboard->Refresh();
}

void TKeyboard::Paste1Click()
{
    Paste(false, true);
}

void TKeyboard::SpecialPaste1Click()
{
    Paste(true, true);
}

void TKeyboard::GridPaste1Click()
{
    Paste(false, false);
}

void TKeyboard::GridSpecialPaste1Click()
{
    Paste(true, false);
}

void TKeyboard::Paste(bool special, bool fromCap)
{
    // The special paste entry of the cap menu is enabled from the start, so it can be chosen while
    // nothing has been copied.
    if (m_buffer.isEmpty())
        return;
    if (fromCap) {
        TPepBtn *cap = m_focused;
        if (!cap)
            return;
        AddUsed(cap->Props());
        // The paste starts at the cap's top left corner, even if another of its cells was current.
        m_curGrid = int(m_grids.indexOf(cap->Grid()));
        m_curCol = cap->Col;
        m_curRow = cap->Row;
        ShowCurrentCell();
    }
    TPepGrid *grid = Grid(m_curGrid);
    if (!grid)
        return;
    // BtnCreate selects each new cap and so changes the current grid and cell during the paste.
    // The grid index is therefore copied here, and column and row are passed by value.
    const int target = m_curGrid;
    PasteInto(*grid, m_curCol, m_curRow, m_buffer, m_bufferWidth, special,
        [this, target](int col, int row, const TButtonProps &props) { return BtnCreate(target, col, row, props); });
}

// Lays the buffer out from the given cell as a rectangle of bufferWidth columns. On a cap it
// changes that cap, on an empty cell it asks create for a new one. A special paste takes only the
// look. An entry that does not fit is passed over and the rest go on; pasted is called only for
// entries that took effect.
void TKeyboard::PasteInto(TPepGrid &grid, int col, int row, const TButtonList &buffer, int bufferWidth, bool special,
    const std::function<TPepBtn *(int col, int row, const TButtonProps &props)> &create,
    const std::function<void(const TButtonProps &entry)> &pasted)
{
    const int width = std::max(1, bufferWidth);
    for (int i = 0; i < buffer.size(); ++i) {
        const TButtonProps &entry = buffer[i];
        // With a width of 3, entry 4 goes one column to the right (4 % 3) and one row down (4 /
        // 3).
        const int c = col + i % width;
        const int r = row + i / width;
        // An entry copied from an empty cell leaves its target as it is, and whatever would start
        // outside the grid is dropped without a message.
        if (entry.Title == QLatin1String(NoKeyTitle) || !grid.InGrid(c, r))
            continue;
        if (TPepBtn *cap = grid.CapAt(c, r)) {
            // The room is tested from the corner of the cap found, not from the cell. This also
            // makes a copied dual cap work, which stands in the buffer once for each cell: the
            // first entry creates it and the second finds it and assigns the same values again.
            if (!grid.HasRoom(cap->Col, cap->Row, entry.BtnType, cap)) {
                NoRoom();
                continue;
            }
            if (special)
                cap->AssignLook(entry);
            else
                cap->Assign(entry);
        } else {
            TButtonProps props = entry;
            // A new cap has no title or function of its own to keep, so a special paste leaves it
            // blank with only the look.
            if (special) {
                props.Title.clear();
                props.ItemIndex = -1;
            }
            if (!create(c, r, props))
                continue;
        }
        if (pasted)
            pasted(entry);
    }
}

void TKeyboard::FillWithThisKey1Click()
{
    Fill(false);
}

void TKeyboard::SpecialFill1Click()
{
    Fill(true);
}

void TKeyboard::Fill(bool special)
{
    TPepBtn *source = m_focused;
    if (!source)
        return;
    TPepGrid *grid = source->Grid();
    const int gridIndex = int(m_grids.indexOf(grid));
    TKeyFillForm dialog(grid->Columns(), grid->Rows(), this);
    // The dialog is given numbers counted from 1, while the range read back below is used as cells
    // counted from 0.
    dialog.SetRange(source->Col + 1, source->Col + 1, source->Row + 1, source->Row + 1);
    if (ExecModal(dialog) != QDialog::Accepted || !source)
        return;
    const TButtonProps look = source->Props();
    const int type = look.BtnType;
    const int c0 = dialog.ColFrom(), c1 = dialog.ColTo(), r0 = dialog.RowFrom(), r1 = dialog.RowTo();
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            // Copies start at steps of their own size from the corner of the range, so that they
            // lie side by side without overlapping. For a dual horizontal cap and columns 2 to 7
            // these are 2, 4 and 6.
            const int dc = c - c0, dr = r - r0;
            bool suits = true;
            switch (type) {
            case btDualHorizontal:
                suits = dc % 2 == 0;
                break;
            case btDualVertical:
                suits = dr % 2 == 0;
                break;
            case btQuad:
                suits = dc % 2 == 0 && dr % 2 == 0;
                break;
            case btTripleHorizontal:
                suits = dc % 3 == 0;
                break;
            default:
                break;
            }
            if (!suits)
                continue;
            TPepBtn *other = grid->CapAt(c, r);
            if (other == source)
                continue;
            // A copy that cannot lie here leaves the cap it would replace.
            if (!grid->HasRoom(c, r, type, other)) {
                NoRoom();
                continue;
            }
            TButtonProps props = look;
            // Only the look is spread: the replaced cap's title and function go over to the copy,
            // and on an empty cell the copy stays without either.
            if (special) {
                props.Title = other ? other->Caption() : QString();
                props.ItemIndex = other ? other->ItemIndex : -1;
            }
            if (other) {
                // The replaced cap must be read for the used-keys list and removed before
                // BtnCreate, whose room test makes no exception for it.
                AddUsed(other->Props());
                grid->RemoveCap(other);
            }
            BtnCreate(gridIndex, c, r, props);
        }
    // Each BtnCreate selected its new copy, so the selection is brought back to the cap the fill
    // started from.
    SelectCap(source);
}

// ---------------------------------------------------------------------------
// Main menu

void TKeyboard::MultiSelect1Click()
{
    TPepGrid *grid = Grid(m_curGrid);
    if (!grid)
        return;
    TMultiSel dialog(grid->Columns(), grid->Rows(), this);
    if (ExecModal(dialog) != QDialog::Accepted)
        return;
    const TMultiSel::Action action = dialog.SelectedAction();
    if (action == TMultiSel::None)
        return;
    const int c0 = dialog.ColFrom(), c1 = dialog.ColTo(), r0 = dialog.RowFrom(), r1 = dialog.RowTo();
    // Cut is a copy followed by a delete, so it passes through both blocks, and the buffer has to
    // be filled while the caps still exist.
    if (action == TMultiSel::Copy || action == TMultiSel::Cut) {
        TButtonList buffer;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                if (const TPepBtn *cap = grid->CapAt(c, r)) {
                    buffer.append(cap->Props());
                } else {
                    TButtonProps none;
                    // Empty cells get a marked entry so that the buffer stays a full rectangle;
                    // left out, all later entries would move to wrong cells when pasted.
                    none.Title = QLatin1String(NoKeyTitle);
                    buffer.append(none);
                }
            }
        SetPasteBuffer(buffer, c1 - c0 + 1);
    }
    if (action == TMultiSel::Delete || action == TMultiSel::Cut) {
        // A cap covering several cells of the range is met once for each, so the caps are gathered
        // first without repeats. Each then enters the used list once and is removed once.
        QList<TPepBtn *> found;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                if (TPepBtn *cap = grid->CapAt(c, r); cap && !found.contains(cap))
                    found.append(cap);
        for (TPepBtn *cap : std::as_const(found)) {
            AddUsed(cap->Props());
            if (m_focused == cap)
                m_focused = nullptr;
            grid->RemoveCap(cap);
        }
    }
}

void TKeyboard::ClearAll1Click()
{
    if (kwa::ui::messageDlg(QStringLiteral("Are you sure you want to clear the entire keyboard?"),
            kwa::ui::DialogType::Confirmation, kwa::ui::DialogButton::Yes | kwa::ui::DialogButton::No)
        != kwa::ui::ModalResult::Yes)
        return;
    // Cleared before the grids lose their caps, so that no later selection reaches a removed one.
    m_focused = nullptr;
    for (TPepGrid *grid : std::as_const(m_grids)) {
        // The entries are added directly and the used-keys window is refreshed once at the end
        // instead of after each cap.
        for (TPepBtn *cap : grid->Caps())
            m_used.append(cap->Props());
        grid->Clear();
    }
    if (m_clipboard->isVisible())
        m_clipboard->Refresh();
}

void TKeyboard::ViewUsedKeys1Click()
{
    m_clipboard->Refresh();
    m_clipboard->show();
    kwa::ui::bringToFront(m_clipboard);
}

// ---------------------------------------------------------------------------
// Closing

void TKeyboard::done(int result)
{
    // The layout is collected whatever the result, so a rejected dialog writes it back too. It
    // happens before QDialog::done ends the modal run, because the caller reads the list right
    // after that.
    CollectButtons();
    m_clipboard->hide();
    QDialog::done(result);
}

// Writes one entry for each position in position order. A cap's top left cell has the lowest
// position of all its cells in row order and in column order alike, so it is met first and gets
// the full entry; Visited marks that, and the remaining cells become second keys. Kept entries go
// before both.
void TKeyboard::CollectButtons()
{
    if (m_zoomLevel != 1) {
        FactorScale(std::pow(0.5, m_zoomLevel - 1));
        m_zoomLevel = 1;
        UpdateZoomMenu();
    }
    const int count = PositionCount();
    // The list only grows. Entries past the last position of the grids are left untouched.
    if (m_buttons.size() < count)
        m_buttons.resize(count);
    for (TPepGrid *grid : std::as_const(m_grids))
        for (TPepBtn *cap : grid->Caps())
            cap->Visited = false;
    QHash<int, const TKeptRow *> kept;
    for (const TKeptRow &row : std::as_const(m_kept))
        kept.insert(row.position, &row);
    for (int p = 0; p < count; ++p) {
        int g = 0, col = 0, row = 0;
        PositionCell(p, g, col, row);
        TButtonProps &entry = m_buttons[p];
        TPepBtn *cap = m_grids[g]->CapAt(col, row);
        // A row that could not be placed stands as it was, unless the user
        // put another cap on its cell.
        if (const TKeptRow *stays = kept.value(p);
            stays && (!cap || (cap == stays->cover && !(cap->Col == col && cap->Row == row)))) {
            entry = stays->entry;
        } else if (cap && !cap->Visited) {
            const TButtonProps props = cap->Props();
            entry.Title = props.Title;
            entry.BtnType = props.BtnType;
            entry.ItemIndex = props.ItemIndex;
            entry.Color = props.Color;
            entry.Font = props.Font;
            entry.Picture = props.Picture;
            entry.HasPicture = props.HasPicture;
            cap->Visited = true;
        } else if (cap) {
            // A dual cap with item 7 at positions 4 and 5 has its own entry at 4, while 5 gets no
            // shape but item 7 in both fields, so the function can be found from either position.
            entry.Title = QStringLiteral("second key");
            entry.BtnType = btNone;
            entry.ItemIndex = cap->ItemIndex;
            entry.OwnerItem = cap->ItemIndex;
            entry.Color = PepColorGray;
            entry.Picture = QImage();
            entry.HasPicture = false;
        } else {
            entry.Title = QStringLiteral("Unused");
            entry.BtnType = btNone;
            entry.ItemIndex = -1;
            entry.OwnerItem = -2;
            entry.Color = PepColorGray;
            entry.Picture = QImage();
            entry.HasPicture = false;
        }
        // Set for kept entries too, and counted from 1, so position 0 of the loop is stored as 1.
        entry.Position = p + 1;
    }
    m_collected = true;
}

// ---------------------------------------------------------------------------

void TPEP::Execute(bool secondGrid, int columns, int rows, int secondColumns, int secondRows, double keyWidth,
    double keyHeight, double hGap, double vGap, double margin, bool metric, TButtonList &buttons,
    const TPepItemList &items, bool columnOrder, bool landscape)
{
    TPepParams params;
    params.SecondGrid = secondGrid;
    params.Columns = columns;
    params.Rows = rows;
    params.SecondColumns = secondColumns;
    params.SecondRows = secondRows;
    params.KeyWidth = keyWidth;
    params.KeyHeight = keyHeight;
    params.HGap = hGap;
    params.VGap = vGap;
    params.Margin = margin;
    params.Metric = metric;
    params.ColumnOrder = columnOrder;
    params.Landscape = landscape;
    TKeyboard designer(params, buttons, items, QApplication::activeWindow());
    if (OnShown) {
        // The function is copied into the queued call, so it does not depend on OnShown staying
        // unchanged. Queued before exec, it runs once the modal event loop handles events.
        const auto shown = OnShown;
        QMetaObject::invokeMethod(
            &designer, [&designer, shown] { shown(designer); }, Qt::QueuedConnection);
    }
    // The result is not needed: by the time exec returns, done has written the layout into
    // buttons.
    designer.exec();
}
