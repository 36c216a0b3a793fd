#pragma once

// Waiting on the program's one thread while its events keep being dispatched.
// Whatever the wait dispatches runs re-entrantly: timers, posted events and user
// input may change the caller's state before the wait returns.

namespace kwa::ui {

// Dispatches the events that are pending now (posted events and timers included)
// and returns without waiting. Objects a handler deleted later (deleteLater) are
// not deleted here, nor in a wait, but when control is back in the loop that ran
// the handler, so no object dies under a caller that is still using it.
void processMessages();

// Dispatches events for `ms` milliseconds, then returns; returns at once, or as
// soon as it happens, when the program is asked to quit (requestQuit, or
// QCoreApplication::quit/exit while the main loop runs). The request stays pending:
// the main loop still ends, and every further wait returns at once, until it has.
//
// Between events the wait blocks in the event dispatcher until the next event or
// the deadline instead of spinning, so it takes no processor time while idle; it
// never sleeps with events pending. `ms` <= 0 dispatches the pending events once.
void waitPumpingMessages(int ms);

// Asks the program to end with the exit code: ends every running wait and, when
// the main loop runs, the main loop too (all nested loops unwind first). Before
// the main loop has started the request is only recorded (Qt ignores it then):
// the caller of exec() checks quitRequested() first.
void requestQuit(int exitCode = 0);

// A quit was requested (or seen by a wait) and the main loop has not ended since.
bool quitRequested();
// The exit code of the last requestQuit.
int requestedExitCode();

// Sleeps a random 0 to 9 ms (uniform), without dispatching anything.
void randomBusySleep();

} // namespace kwa::ui
