// Fuzz target: a stored schedule record (the object record of a row of the
// schedule file "Sched", either layout), with the schedule classes and the
// containers registered. A record either reads or raises one of the record
// errors; what was read writes a record that reads back and writes the same
// bytes again, its events' times of day included.
#include "app/schedule.h"
#include "fuzz/record_round_trip.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    RegisterScheduleClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return kwa::fuzz::RoundTripRecord(data, size, [](TObject &object) {
        if (auto *schedule = dynamic_cast<tSchedule *>(&object)) {
            for (int i = 1; i <= schedule->EventCount(); ++i) {
                const double time = schedule->Event(i)->Time();
                if (!(time >= 0.0 && time < 1.0))
                    std::abort();
                schedule->Event(i)->ListLine();
            }
        }
    });
}
