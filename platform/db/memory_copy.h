#pragma once

#include <memory>

namespace kwa::db {

class Database;

// A new database in memory holding a copy of `source` (a database in memory
// or an SQLite file): its tables with their rows, definitions and counters.
// Private to the caller as Database::openInMemory's; the two go their own
// ways from then on. Raises EDBEngineError (ErrGeneral) for a database on a
// server or when the copy fails.
std::shared_ptr<Database> copyInMemory(const Database &source);

} // namespace kwa::db
