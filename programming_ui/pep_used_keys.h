#pragma once

#include "programming_ui/pep_btn.h"

#include <QDialog>
#include <QPointer>

class QAction;
class QMenu;
class QPushButton;
class TKeyboard;

// "Clipboard For Recently Used Keys": the used-keys list as caps on a grid
// of 13 by 7, newest first, each at the first cell where it fits. "Copy" on a
// cap puts it into the designer's paste buffer; "Paste" on the grid pastes
// the designer's buffer there, each pasted entry joining the used-keys list.
class TClipboardfrm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int Columns = 13;
    static constexpr int Rows = 7;

    explicit TClipboardfrm(TKeyboard &designer);

    TPepGrid *StringGrid;
    QPushButton *btnClose;
    QMenu *BtnPopup;
    QAction *popCopy;
    QMenu *GridPopup;
    QAction *gridPaste;

    // Shows the designer's used-keys list afresh.
    void Refresh();
    // The cap and the cell the pop-up menus act on.
    void SetCurrent(TPepBtn *cap, int col, int row);
    void CopyClick();
    void PasteClick();

private:
    TKeyboard &m_designer;
    QPointer<TPepBtn> m_cap;
    int m_col = 0;
    int m_row = 0;
};
