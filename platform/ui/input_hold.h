#pragma once

class QObject;
class QWidget;

// Windows the program shows by itself (a posted box, a run of the calendar):
// on X they are mapped so that no window manager gives them the keyboard as
// it maps them, and take input from then on, as the user turns to them. Used
// by window_front.cpp.
namespace kwa::ui {

// Writes on the window's X window, as it is about to be mapped, that it
// takes no input (ICCCM: its WM_HINTS input field off, no WM_TAKE_FOCUS
// among its WM_PROTOCOLS): a window manager then gives it no focus as it
// maps it. Once the window manager has mapped it (the window is exposed), it
// takes input again, so that the window manager's own ways to it (a click
// on its title bar or task bar button, Alt+Tab, a pager's switch) give it
// the focus. Nothing on another window system.
void withholdInput(QWidget &window);

// True while the window's input is withheld.
bool inputWithheld(const QWidget *window);

// The window takes input again (its hints as the toolkit wrote them): the
// window manager has mapped it, or the user or the program turned to it.
void restoreInput(QWidget &window);

// Keeps the toolkit from taking the requests to activate a window that it
// hears on the root window (the program's own among them) for the focus
// itself: a window is active once the X server gives it the focus.
// Installed once for the application, under `parent`.
void watchActivationRequests(QObject *parent);

} // namespace kwa::ui
