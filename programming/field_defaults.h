#pragma once

namespace kwa::db {
class Table;
}

namespace kwa::prg {

// Which fields SetKindDefaults fills.
enum class KindDefaults
{
    // Text empty, Boolean false, every kind of number 0; dates, times,
    // timestamps and bytes stay as they are: what a record of zero bytes
    // decodes to.
    Zeroed,
    // Those, and a date 1 January 1999, a time 01:00, a timestamp the
    // current date and time (Now()), fixed-length bytes all zero: the new
    // record of the program windows.
    Dated,
};

// Sets every field of the table's current record (a new one, being
// inserted) to the default of its kind. Auto-increment, memo and BLOB fields
// stay blank.
void SetKindDefaults(kwa::db::Table &table, KindDefaults defaults);

} // namespace kwa::prg
