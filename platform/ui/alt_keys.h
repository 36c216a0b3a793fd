#pragma once

class QDialog;
class QWidget;

namespace kwa::ui {

// The Alt keys of a window, one owner per key: every button, check box,
// radio button and labelled field (a label with a buddy that takes the
// focus: not the caption of a value shown) of the window that
// has no Alt key gets one, a letter or digit of its caption (a word's first
// letter before the others) that nothing of the window holds yet: no other
// control's Alt key (group boxes' too) and no shortcut of its actions. A
// control the window hides itself gets none (one on a page not shown does). Push
// buttons choose first; a control whose letters are all held takes one from
// a control that can move to another of its own letters, so that every
// control gets a key wherever the captions' letters allow it. Keys already
// given stay as they are. Run it once the window has its controls (it may
// run again: nothing is given twice).
//
// A window whose pages show one at a time (markAltKeyPage) gets its keys
// page by page: the controls outside every page first, then each page's
// controls among those and its own alone, so that a letter may serve on
// several pages; a control keeps, where it can, the letter that a control
// of the same caption has on an earlier page.
void giveAltKeys(QWidget *window);

// Marks `page` as one of its window's pages: parts that the window shows one
// at a time in the same place (a wizard's pages), whose controls the user
// never sees together. Run from the page's constructor.
void markAltKeyPage(QWidget *page);

// The focus of the window drawn from the start, as after a Tab, each time
// it shows (showing a window forgets it). Run once, from the constructor.
void drawFocusFromTheStart(QWidget *window);

// Gives every window of the program its Alt keys (giveAltKeys) and draws
// its focus from the start each time it shows: top-level windows, tool
// windows and dialogs alike, message boxes included. Installed once for the
// application.
void keepAltKeys();

// The keys of a dialog as the user expects them: its Alt keys
// (giveAltKeys), and the focus drawn from the start (drawFocusFromTheStart).
// Run once the dialog has its controls.
void settleDialogKeys(QDialog *dialog);

} // namespace kwa::ui
