#pragma once

// Shared by the fuzz targets of stored object records: read the input as a
// record, then write what was read, read that back and write it again.

#include "core/object_record.h"
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <functional>
#include <memory>

namespace kwa::fuzz {

inline QByteArray RecordOf(const TObject *object)
{
    TObjectStream stream;
    WriteObjectRecord(stream, object);
    return stream.Bytes();
}

inline std::unique_ptr<TObject> ObjectOf(const QByteArray &bytes)
{
    TObjectStream stream(bytes);
    return ReadObjectRecord(stream);
}

// An input either reads or raises one of the record errors. What was read is
// handed to `check` (which aborts on a fault), then must write a record that
// reads back and writes the same bytes again.
inline int RoundTripRecord(
    const uint8_t *data, size_t size, const std::function<void(TObject &object)> &check = {})
{
    std::unique_ptr<TObject> object;
    try {
        object = ObjectOf(Bytes(data, size));
    } catch (const Exception &) {
        return 0;
    }
    if (check)
        check(*object);
    const QByteArray once = RecordOf(object.get());
    const QByteArray twice = RecordOf(ObjectOf(once).get());
    if (once != twice)
        std::abort();
    return 0;
}

} // namespace kwa::fuzz
