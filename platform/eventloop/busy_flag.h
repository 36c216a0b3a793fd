#pragma once

// A one-byte busy flag guarding a shared object (a file and its cache) against
// callers that re-enter through event dispatching. Everything runs on the one
// user-interface thread, so the flag is a plain bool.
//
// Waiting while the flag is set dispatches events: the holder must be able to
// finish in the meantime, which it can only do when it holds the flag across
// returns to the event loop. A holder that waits (or shows a dialog) while holding
// the flag cannot finish before a caller waiting inside that dispatch returns, so
// such a caller would wait for ever; give it a time limit.

namespace kwa::eventloop {

class BusyFlag
{
public:
    bool isSet() const { return m_set; }

    // Waits while the flag is set (a random 0 to 9 ms sleep, then the pending
    // events, between tries), then sets it. `timeoutMs` < 0 waits without limit;
    // otherwise gives up after that long and returns false without setting it.
    bool acquire(int timeoutMs = -1);
    void release() { m_set = false; }

private:
    bool m_set = false;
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

} // namespace kwa::eventloop
