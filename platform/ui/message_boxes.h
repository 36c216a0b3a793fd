#pragma once

// The real message boxes: installs the presenter of message_dialogs.h that
// shows each message as a modal dialog over the active window, and the
// poster that shows each posted message in a box of its own, not modal, and
// keeps every modal question in front and every window as wide as its title
// needs (window_front.h). The program and every
// tool with windows call it once at start-up.
namespace kwa::ui {

void installMessageBoxes();

} // namespace kwa::ui
