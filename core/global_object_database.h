#pragma once

class TObjectDatabase;

// The program's one object database: the engine driver (TBdeOdbDriver) on the data alias
// (GetDataAliasName). It holds the machine list, scripts, pending queue, history
// and schedules. Opened by its first user, closed once the last owner of an
// object file has shut down. Everything here runs on the program's one thread.

// The object database, or nullptr while there is none.
TObjectDatabase *ObjectDatabase();

// Opens the object database when there is none, with empty server name, user
// name and password, and returns it. When that fails, shows "Got Error: ", the
// error's text and ".   Can not find DB.  Program will terminate.", asks the
// program to quit (exit code 1), keeps no database and returns nullptr: callers
// must stop their work then. While that message is up, further calls return
// nullptr without a second message.
TObjectDatabase *OpenObjectDatabase();

// Closes, frees and forgets the object database, unless an owner of an object
// file is still counted; nothing when there is none. Errors of the close pass to
// the caller; the database is forgotten in any case.
void CloseObjectDatabase();

// The owners of object files: each adds itself once its file is open and
// removes itself when it shuts down (then calls CloseObjectDatabase).
void AddObjectDatabaseUser();
void RemoveObjectDatabaseUser();
int ObjectDatabaseUsers();
