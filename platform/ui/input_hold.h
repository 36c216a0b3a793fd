#pragma once

class QObject;
class QWidget;

// Windows the program shows by itself (a posted box, a run of the calendar):
// on X they are mapped so that no window manager may give them the keyboard,
// and take input once the user turns to them. Used by window_front.cpp.
namespace kwa::ui {

// Writes on the window's X window, as it is about to be mapped, that it
// takes no input (ICCCM: its WM_HINTS input field off, no WM_TAKE_FOCUS
// among its WM_PROTOCOLS): a window manager then gives it no focus, on
// mapping it or later. Nothing on another window system.
void withholdInput(QWidget &window);

// True while the window's input is withheld.
bool inputWithheld(const QWidget *window);

// The window takes input again (its hints as the toolkit wrote them): the
// user turned to it.
void restoreInput(QWidget &window);

// Watches the requests to activate a window that reach the X server's root
// window (from the program, a pager, wmctrl, the toolkit's own on a click):
// none that the toolkit hears counts as the focus itself (the window is
// active once the X server gives it the focus), and one for a window whose
// input is withheld is the user turning to it: the window takes input again
// and the request is made again, now that a window manager may answer it
// (heard on a connection of the watch's own, as a window manager hears
// them). Installed once for the application, under `parent`.
void watchActivationRequests(QObject *parent);

} // namespace kwa::ui
