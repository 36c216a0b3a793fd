#pragma once

// The program's clock: everything of the shell that reads the time (the
// scheduler's timer, stamps) reads it here, so that tests can put in a clock
// of their own and run a day of schedules in milliseconds.
class IClock
{
public:
    virtual ~IClock();
    // The local date and time as days since 30 December 1899 (the time of
    // day as the fraction).
    virtual double Now() const = 0;
};

// The clock in use: the system's, unless a test set another.
IClock &ProgramClock();
// Puts a clock in (not owned; it must outlive its use); null puts the
// system's clock back.
void SetProgramClock(IClock *clock);
