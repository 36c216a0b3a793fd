// Fuzz target: an object record as stored in an object table, with every
// class of the register layer registered (drivers, programs, reports and the
// containers). A record either reads or raises one of the record errors; what
// was read writes a record that reads back and writes the same bytes again.
#include "core/object_record.h"
#include "fuzz/fuzz_support.h"
#include "registers/registers_startup.h"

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
    RegisterRegisterClasses();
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
    const QByteArray once = recordOf(object.get());
    const QByteArray twice = recordOf(objectOf(once).get());
    if (once != twice)
        std::abort();
    return 0;
}
