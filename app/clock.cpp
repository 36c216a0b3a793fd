/*
 * Answers each request for the time through one replaceable pointer: while it is null,
 * ProgramClock falls back to a system clock built on its first call.
 */
#include "app/clock.h"

#include "core/value_formats.h"

#include <QDateTime>

namespace {

class SystemClock : public IClock
{
public:
    double Now() const override { return DateTimeToDays(QDateTime::currentDateTime()); }
};

IClock *&current()
{
    static IClock *clock = nullptr;
    return clock;
}

} // namespace

IClock::~IClock() = default;

IClock &ProgramClock()
{
    static SystemClock system;
    return current() ? *current() : system;
}

void SetProgramClock(IClock *clock)
{
    current() = clock;
}
