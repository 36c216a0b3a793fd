#pragma once

#include "core/value_formats.h"

#include <QtGlobal>

// The clock of the polling layer. Queue times, deferrals and the deferred-retry
// wait read the time through one small interface, which tests replace so that
// a wait of minutes passes at once.
//
// Times are date-times as stored: days since 30 December 1899 (a double; the
// fraction is the time of day), in local wall-clock time as the program shows it.
//
// Everything here runs on the program's one thread.

class IPollClock
{
public:
    virtual ~IPollClock();
    virtual double Now() const = 0;
};

// The clock in use: the system clock unless a test set another.
const IPollClock &PollClock();
// Sets the clock (not owned); null restores the system clock.
void SetPollClock(const IPollClock *clock);
// PollClock().Now().
double PollNow();

// Whole seconds from `earlier` to `later` (both in days), rounded down.
qint64 SecondsBetween(double earlier, double later);

// A clock that a test moves by hand.
class TManualPollClock : public IPollClock
{
public:
    explicit TManualPollClock(double now = 45000.5)
        : m_now(now)
    { }
    double Now() const override { return m_now; }
    void Set(double now) { m_now = now; }
    void AdvanceSeconds(double seconds) { m_now += seconds / 86400.0; }

private:
    double m_now;
};
