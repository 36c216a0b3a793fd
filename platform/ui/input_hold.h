#pragma once

#include <cstdint>

class QObject;
class QWidget;
struct xcb_connection_t;

// Windows the program shows by itself (a posted box, a run of the calendar):
// on X they take no input, so that no window manager gives them the
// keyboard (as it maps them, as the focus falls back from a window that
// went, as it starts), until the user turns to them. Used by
// window_front.cpp.
namespace kwa::ui {

// Writes on the window's X window, as it is about to be mapped, that it
// takes no input (ICCCM: its WM_HINTS input field off, no WM_TAKE_FOCUS
// among its WM_PROTOCOLS). It keeps it so until the user turns to it: a
// click on it, another client's request to activate it (a pager's, a task
// bar's), or the program's own request for it (activate(), which Return
// from the window it stands on makes). Nothing on another window system.
void withholdInput(QWidget &window);

// The share of window ids of the window manager's connection on `connection`'s
// X server (the owner of the first screen's window manager selection made
// it); 0 when none runs.
uint32_t windowManagerIds(xcb_connection_t *connection);

// True while the window's input is withheld.
bool inputWithheld(const QWidget *window);

// True once the window's withheld input was given back (restoreInput): the
// user or the program turned to it, and it keeps input from then on, hidden
// and shown again (a window manager minimizing and restoring it with the
// window it stands on) or not.
bool turnedToOnce(const QWidget *window);

// The window takes input again (its hints as the toolkit wrote them): the
// user or the program turned to it.
void restoreInput(QWidget &window);

// Keeps the toolkit from taking the requests to activate a window that it
// hears on the root window (the program's own among them) for the focus
// itself: a window is active once the X server gives it the focus. Gives a
// window whose input is withheld input and the focus when the user turns
// to it. Installed once for the application, under `parent`.
void watchActivationRequests(QObject *parent);

} // namespace kwa::ui
