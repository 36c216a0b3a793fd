/*
 * Shows the designer's recently used keys as caps on a small grid and moves keys between that grid
 * and the designer's paste buffer. Presses on the grid record the current cap and cell through
 * SetCurrent, and the menu actions later work on that record. The list and the buffer belong to
 * the designer; this window holds only a reference to it and rebuilds its caps in Refresh.
 */
#include "programming_ui/pep_used_keys.h"

#include "programming_ui/pep_designer.h"
#include "programming_ui/pep_window_parts.h"

#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

using namespace kwa::pep_ui;

TClipboardfrm::TClipboardfrm(TKeyboard &designer)
    : QDialog(&designer, Qt::Tool)
    , m_designer(designer)
{
    setObjectName(QStringLiteral("Clipboardfrm"));
    setWindowTitle(QStringLiteral("Clipboard For Recently Used Keys"));
    auto *layout = new QVBoxLayout(this);
    StringGrid = new TPepGrid(Columns, Rows, this);
    StringGrid->setObjectName(QStringLiteral("StringGrid1"));
    layout->addWidget(StringGrid);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    layout->addWidget(btnClose, 0, Qt::AlignRight);
    BtnPopup = new QMenu(this);
    popCopy = AddAction(BtnPopup, "popCopy", QStringLiteral("Copy"));
    GridPopup = new QMenu(this);
    gridPaste = AddAction(GridPopup, "gridPaste", QStringLiteral("Paste"));
    // Close only hides the window, so its caps and current cell survive until it is shown again.
    connect(btnClose, &QPushButton::clicked, this, &QWidget::hide);
    connect(popCopy, &QAction::triggered, this, &TClipboardfrm::CopyClick);
    connect(gridPaste, &QAction::triggered, this, &TClipboardfrm::PasteClick);
    StringGrid->OnCapPress = [this](TPepBtn *cap, Qt::MouseButton button, QPoint globalPos) {
        SetCurrent(cap, cap->Col, cap->Row);
        if (button == Qt::RightButton)
            BtnPopup->popup(globalPos);
    };
    StringGrid->OnCapDblClick = [this](TPepBtn *cap) { m_designer.ClipbBtnDblClick(cap); };
    StringGrid->OnCellPress = [this](int col, int row, Qt::MouseButton button, QPoint globalPos) {
        // An empty cell has no cap, so a cap recorded earlier is dropped and only the position is
        // kept for Paste.
        SetCurrent(nullptr, col, row);
        if (button == Qt::RightButton)
            GridPopup->popup(globalPos);
    };
}

void TClipboardfrm::SetCurrent(TPepBtn *cap, int col, int row)
{
    m_cap = cap;
    m_col = col;
    m_row = row;
}

// Walks the list from its end, where the newest entries are, and scans the cells row by row for
// each entry. An entry that fits nowhere is skipped while free cells remain, as a smaller one may
// still fit; once no cell is free the loop stops. With 91 entries of one cell each, the 92nd ends
// it.
void TClipboardfrm::Refresh()
{
    StringGrid->Clear();
    m_cap = nullptr;
    const TButtonList &used = m_designer.UsedKeys();
    for (qsizetype i = used.size() - 1; i >= 0; --i) {
        const TButtonProps &entry = used[i];
        bool placed = false, anyFree = false;
        for (int r = 0; r < Rows && !placed; ++r)
            for (int c = 0; c < Columns && !placed; ++c) {
                if (StringGrid->CapAt(c, r))
                    continue;
                anyFree = true;
                if (StringGrid->HasRoom(c, r, entry.BtnType)) {
                    StringGrid->AddCap(entry, c, r);
                    placed = true;
                }
            }
        if (!anyFree)
            break;
    }
}

void TClipboardfrm::CopyClick()
{
    // m_cap is a QPointer and turns null when its cap is deleted, so a stale choice copies
    // nothing.
    if (m_cap)
        m_designer.SetPasteBuffer({m_cap->Props()}, 1);
}

void TClipboardfrm::PasteClick()
{
    if (m_designer.PasteBuffer().isEmpty())
        return;
    TKeyboard::PasteInto(*StringGrid, m_col, m_row, m_designer.PasteBuffer(), m_designer.PasteBufferWidth(), false,
        [this](int col, int row, const TButtonProps &props) -> TPepBtn * {
            // Room is checked for each entry separately; one without room adds no cap and yields
            // nullptr.
            if (!StringGrid->HasRoom(col, row, props.BtnType)) {
                TKeyboard::NoRoom();
                return nullptr;
            }
            return StringGrid->AddCap(props, col, row);
        },
        [this](const TButtonProps &entry) { m_designer.AddUsed(entry, false); });
}
