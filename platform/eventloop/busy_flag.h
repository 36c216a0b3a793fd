#pragma once

// A one-byte busy flag guarding a shared object (a file and its cache) against
// callers that re-enter through event dispatching. Everything runs on the one
// user-interface thread, so the flag is a plain bool.
//
// Waiting while the flag is set dispatches events: the holder must be able to
// finish in the meantime, which it can only do when it holds the flag across
// returns to the event loop (acquire, then release from a later event).
//
// A holder that keeps the flag for a scope (BusyFlagLocker) is a caller further
// down the one stack: it can only release once everything dispatched above it
// has returned. Whoever meets such a flag set runs inside a message dispatch
// under its holder (a box's own loop, say), and a wait there would last for
// ever, the holder's box never returning. So:
// - event sources that take flags (timer ticks, requests of other programs,
//   session messages) look at flagsHeldInScope() first and, while it is not
//   zero, leave their work waiting for a later turn instead of starting it;
// - acquire() does not wait for a flag a scope holds: without a time limit it
//   raises EBusyFlagHeld, with one it gives up at once.

#include "platform/base/exception.h"

namespace kwa::eventloop {

// The flag is held by a caller that cannot go on before this call returns.
KWA_DECLARE_EXCEPTION(EBusyFlagHeld, Exception)

class BusyFlag
{
public:
    bool isSet() const { return m_set; }
    // Whether a BusyFlagLocker holds it.
    bool isHeldInScope() const { return m_set && m_scoped; }

    // Waits while the flag is set (a random 0 to 9 ms sleep, then the pending
    // events, between tries), then sets it. `timeoutMs` < 0 waits without limit;
    // otherwise gives up after that long and returns false without setting it.
    // A flag a BusyFlagLocker holds is not waited for (see above).
    bool acquire(int timeoutMs = -1);
    void release()
    {
        m_set = false;
        m_scoped = false;
    }

private:
    friend class BusyFlagLocker;
    bool m_set = false;
    bool m_scoped = false;
};

// Holds a busy flag for its lifetime: acquires it (without limit) on construction
// and releases it on destruction, exceptions included.
class BusyFlagLocker
{
public:
    explicit BusyFlagLocker(BusyFlag &flag);
    ~BusyFlagLocker();

    BusyFlagLocker(const BusyFlagLocker &) = delete;
    BusyFlagLocker &operator=(const BusyFlagLocker &) = delete;

private:
    BusyFlag &m_flag;
};

// How many flags BusyFlagLockers hold now. Not zero while code runs that one of
// them called, or that an event loop under one of them dispatched.
int flagsHeldInScope();

} // namespace kwa::eventloop
