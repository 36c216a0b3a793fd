#pragma once

// The polling layer's only uses of the event-loop helpers: waiting on a busy
// flag, dispatching pending window messages and the short random pause. All
// of them go through here, so that the helpers can move to another library
// without touching the rest of the layer.
//
// Everything here runs on the program's one thread.

#include "platform/eventloop/busy_flag.h"

namespace kwa::polling {

// A one-byte busy flag (see platform/eventloop/busy_flag.h).
using BusyFlag = kwa::eventloop::BusyFlag;

// Waits while the flag is set (random 0 to 9 ms sleeps, then the pending
// window messages), then sets it. A flag a FlagHolder holds is not waited
// for: its holder is a caller below, so EBusyFlagHeld is raised.
void AcquireFlag(BusyFlag &flag);
void ReleaseFlag(BusyFlag &flag);
bool FlagIsSet(const BusyFlag &flag);

// Holds a flag for its lifetime (a BusyFlagLocker: see
// kwa::eventloop::flagsHeldInScope for what a timer or a request that finds
// one held does).
class FlagHolder
{
public:
    explicit FlagHolder(BusyFlag &flag);
    FlagHolder(const FlagHolder &) = delete;
    FlagHolder &operator=(const FlagHolder &) = delete;

private:
    kwa::eventloop::BusyFlagLocker m_lock;
};

// Whether a FlagHolder holds a flag now: a timer or a message handled now runs
// inside an event loop under that holder (a box), or is called by it.
bool FlagHeldBelow();

// Dispatches the window messages that are pending now.
void PumpMessages();
// Sleeps a random 0 to 9 ms, then dispatches the pending window messages.
void RandomPause();

} // namespace kwa::polling
