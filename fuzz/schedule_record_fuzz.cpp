// Fuzz target: a stored schedule record (the object record of a row of the
// schedule file "Sched", either layout), with the schedule classes and the
// containers registered. A record either reads or raises one of the record
// errors; what was read writes a record that reads back and writes the same
// bytes again, its events' times of day included.
#include "app/schedule.h"
#include "core/object_record.h"
#include "fuzz/fuzz_support.h"

#include <cstdlib>

namespace {

QByteArray recordOf(const TObject *object)
{
    TObjectStream stream;
    WriteObjectRecord(stream, object);
    return stream.Bytes();
}

std::unique_ptr<TObject> objectOf(const QByteArray &bytes)
{
    TObjectStream stream(bytes);
    return ReadObjectRecord(stream);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    RegisterScheduleClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::unique_ptr<TObject> object;
    try {
        object = objectOf(kwa::fuzz::Bytes(data, size));
    } catch (const Exception &) {
        return 0;
    }
    if (auto *schedule = dynamic_cast<tSchedule *>(object.get())) {
        for (int i = 1; i <= schedule->EventCount(); ++i) {
            const double time = schedule->Event(i)->Time();
            if (!(time >= 0.0 && time < 1.0))
                std::abort();
            schedule->Event(i)->ListLine();
        }
    }
    const QByteArray once = recordOf(object.get());
    const QByteArray twice = recordOf(objectOf(once).get());
    if (once != twice)
        std::abort();
    return 0;
}
