#pragma once

struct sqlite3;

namespace kwa::db {

class Database;

// How long a statement on the database waits for another program's hold on
// the write lock of a database of its own folder before it is refused as
// busy (ErrTableLocked); a negative value puts back the usual 5 seconds.
// Nothing on a server, whose engine waits for its locks itself.
void setBusyWait(Database &db, int ms);

// Gives a connection to a database file of a local folder the engine's wait
// of `ms` milliseconds for another program's hold (as setBusyWait), which
// an EngineWaitOff leaves out.
void installBusyWait(sqlite3 *handle, int ms);

// While one lives, a statement on a database of a local folder that meets
// another program's hold is refused as busy at once (ErrTableLocked), on
// every connection, without the engine's wait: for a try that is followed
// by a wait of its own in which the event loop runs (the engine's wait
// would hold the event loop as well). The program's one thread.
class EngineWaitOff
{
public:
    EngineWaitOff();
    ~EngineWaitOff();
    EngineWaitOff(const EngineWaitOff &) = delete;
    EngineWaitOff &operator=(const EngineWaitOff &) = delete;
};

} // namespace kwa::db
