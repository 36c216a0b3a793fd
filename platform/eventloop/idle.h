#pragma once

// Work that waits for the event loop to have nothing ready: work that can come
// a little later (showing a window, laying out text) without holding up the
// events that are ready now.
//
// One piece of work runs per idle moment, in the order the pieces were queued,
// so that a queue of them never holds up events that become ready meanwhile.
// On a quiet loop a piece runs at once, at the loop's next turn.
//
// An idle moment: on the default (glib) event dispatcher, a turn of the loop in
// which no posted event, socket, timer or window-system event is ready (the
// work runs as a glib source of idle priority). On Qt's own dispatcher (chosen
// with QT_NO_GLIB=1), a turn that found no posted event and is about to wait;
// the work then runs after the sockets and timers that turn finds ready.
//
// The main thread only (the thread of the application object).

#include <functional>

class QObject;

namespace kwa::eventloop {

// Queues `work` to run at an idle moment. It is dropped, without running, when
// `context` is destroyed first. Work that runs may queue more; it runs at a
// later idle moment. An exception thrown by the work is caught and reported as
// a warning (it has no caller to go to).
void runWhenIdle(const QObject *context, std::function<void()> work);

// Pieces of work queued and not yet run or dropped (those whose context is gone
// are counted until their turn comes).
int idleWorkQueued();

} // namespace kwa::eventloop
