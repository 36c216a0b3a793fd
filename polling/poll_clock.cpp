/*
 * Gives the polling code its current time through a replaceable clock, and measures waits in
 * seconds.
 */
#include "polling/poll_clock.h"

#include <cmath>

IPollClock::~IPollClock() = default;

namespace {

class TSystemClock : public IPollClock
{
public:
    double Now() const override { return DateTimeToDays(QDateTime::currentDateTime()); }
};

const IPollClock *g_clock = nullptr;

} // namespace

const IPollClock &PollClock()
{
    static const TSystemClock system;
    return g_clock ? *g_clock : system;
}

void SetPollClock(const IPollClock *clock)
{
    // Only the pointer is kept, so the clock has to outlive its use here.
    g_clock = clock;
}

double PollNow()
{
    return PollClock().Now();
}

qint64 SecondsBetween(double earlier, double later)
{
    // Near day 45000 a double resolves about 0.6 microseconds, so 60 seconds may compute as
    // 59.9999996; the added 1e-6 keeps floor from giving 59.
    return qint64(std::floor((later - earlier) * 86400.0 + 1e-6));
}
