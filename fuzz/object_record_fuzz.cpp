// Fuzz target: an object record as stored in an object table, with every
// class of the register layer registered (drivers, programs, reports and the
// containers). A record either reads or raises one of the record errors; what
// was read writes a record that reads back and writes the same bytes again.
#include "fuzz/record_round_trip.h"
#include "registers/registers_startup.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    RegisterRegisterClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return kwa::fuzz::RoundTripRecord(data, size);
}
