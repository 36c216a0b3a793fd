#pragma once

class QWidget;

namespace kwa::ui {

// Brings a shown window to the front and gives it the focus: for a window
// that asks the user something without blocking (a prompt that counts down).
void bringToFront(QWidget *window);

// Keeps the question the program waits on in front: a modal dialog (a
// message box, a chooser, an option dialog) comes to the front and takes the
// focus when it shows, and takes them back when another window of the
// program that it blocks shows or activates itself meanwhile (a session's
// window that shows or focuses itself while its step waits on the answer),
// or when a question asked on top of it has been answered.
// Installed once for the application; installMessageBoxes() installs it.
void keepQuestionsInFront();

// Places a window that is about to show apart from the other open windows of
// its class (shown, or made and not shown yet): where one of them stands on
// the place the window has (the middle of the screen when it has none), it
// moves down and right by a title bar's height, as often as needed and while
// its title bar stays on the screen, then to the first free place of that
// grid from the top left corner, so that windows opened together are all
// seen.
void placeApart(QWidget *window);

// Makes `home` (the program's main window) the window that has the keyboard
// focus when no other window of the program does: it takes the focus when
// it first shows, and gets it back when the last other window of the program
// goes while it had the focus (without a window manager nothing else gives
// the focus to a window, and the focus would stay with no window). A later
// call names another home. Installed once for the application.
void keepFocusHome(QWidget *home);

// The width a window needs to show its title whole on its title bar: the
// title in bold type, with the room of the bar's icon and its three buttons.
int titleWidth(const QWidget *window);

// Keeps every window of the program (top-level windows and dialogs) at least
// as wide as its title needs, when it shows and when its title changes.
// Installed once for the application; installMessageBoxes() installs it.
void keepTitlesWhole();

} // namespace kwa::ui
