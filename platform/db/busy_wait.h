#pragma once

namespace kwa::db {

class Database;

// How long a statement on the database waits for another program's hold on
// the write lock of a database of its own folder before it is refused as
// busy (ErrTableLocked); a negative value puts back the usual 5 seconds.
// Nothing on a server, whose engine waits for its locks itself.
void setBusyWait(Database &db, int ms);

} // namespace kwa::db
