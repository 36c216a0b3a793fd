#pragma once

class QDialog;
class QWidget;

namespace kwa::ui {

// The Alt keys of a window, one owner per key: every button, check box,
// radio button and labelled field (a label with a buddy) of the window that
// has no Alt key gets one, the first letter or digit of its caption (a
// word's first letter before the others) that nothing of the window holds
// yet: no other control's Alt key (group boxes' too) and no shortcut of its
// actions; push buttons choose first. Keys already given stay as they are;
// a control whose caption has no free letter stays without one. Run it once
// the window has its controls (it may run again: nothing is given twice).
void giveAltKeys(QWidget *window);

// The keys of a dialog as the user expects them: its Alt keys
// (giveAltKeys), and the focus drawn from the start, as after a Tab. Run
// from the dialog's showEvent.
void settleDialogKeys(QDialog *dialog);

} // namespace kwa::ui
