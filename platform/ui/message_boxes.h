#pragma once

// The real message boxes: installs the presenter of message_dialogs.h that
// shows each message as a modal dialog over the active window, and the
// poster that shows each posted message in a box of its own, not modal, and
// keeps every modal question in front and every window as wide as its title
// needs (window_front.h). The program and every
// tool with windows call it once at start-up.
class QWidget;

namespace kwa::ui {

void installMessageBoxes();

// A window the program shows by itself that stands on no window (a run of
// the calendar) is reached from `over` (the main window) as a posted box is
// from the window it stands on: Return there, where that window does
// nothing with it, brings it forward (a box posted over `over` first).
void reachByReturnFrom(QWidget *window, QWidget *over);

} // namespace kwa::ui
