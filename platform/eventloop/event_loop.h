#pragma once

// Waiting on the program's one thread while its events keep being dispatched.
// Whatever the wait dispatches runs re-entrantly: timers, posted events and user
// input may change the caller's state before the wait returns.
//
// A wait may also free its caller: an object that a handler run by the wait
// schedules with deleteLater can be deleted before the wait returns (Qt runs
// deferred deletes in the loop that was running when they were scheduled, and
// a wait runs a loop of its own), and closing a window deletes its children.
// So a caller that can be freed that way passes itself as `guard`, and stops
// at once - without touching its members - when the wait answers false.

class QObject;

namespace kwa::eventloop {

// Dispatches the events that are pending now (posted events and timers included)
// and returns without waiting. False when `guard` was given and is gone.
bool processMessages(const QObject *guard = nullptr);

// Dispatches events for `ms` milliseconds, then returns; returns at once, or as
// soon as it happens, when the program is asked to quit (requestQuit, or
// QCoreApplication::quit/exit while the main loop runs). The request stays pending:
// the main loop still ends, and every further wait returns at once, until it has.
//
// Between events the wait blocks in the event dispatcher until the next event or
// the deadline instead of spinning, so it takes no processor time while idle; it
// never sleeps with events pending. `ms` <= 0 dispatches the pending events once.
// False when `guard` was given and was deleted during the wait (the wait then
// returns as soon as it sees it).
bool waitPumpingMessages(int ms, const QObject *guard = nullptr);

// How deep the running waits and event loops are nested (0 outside any): the
// waits of this file and the loops that Qt runs (exec of the main loop or of a
// modal dialog). Code that runs inside a wait sees a larger depth than the code
// that started the wait.
int pumpDepth();

// Asks the program to end with the exit code: ends every running wait and, when
// the main loop runs, the main loop too (all nested loops unwind first). Before
// the main loop has started the request is recorded, and Qt then makes every
// event loop started afterwards (a modal box's too) return at once: the caller
// of exec() checks quitRequested() first.
void requestQuit(int exitCode = 0);

// A quit was requested (or seen by a wait) and the main loop has not ended since.
bool quitRequested();
// The exit code of the last requestQuit.
int requestedExitCode();

// Sleeps a random 0 to 9 ms (uniform), without dispatching anything.
void randomBusySleep();

} // namespace kwa::eventloop
