#pragma once

#include "platform/db/database.h"
#include "platform/db/definitions.h"

#include <QString>
#include <QtGlobal>

#include <memory>

// The table check that runs before a program, report, poll-index or log table is
// first opened: the table's description is compared with what is stored, a
// missing table is created, missing fields and indexes are added, and a result
// text tells what could not be mended (empty when the table may be opened).
//
// The check is built into our table layer (kwa::db::Database::checkTable); there
// is no separate library to load. LoadTableScanDll keeps the loader's steps that
// still mean something: where the library would be looked for, and marking it
// loaded for the run. It can never fail, so it never shows a message nor asks the
// user again.
//
// Engine sessions: our engine keeps no state per session (one shared database
// per folder in the process), so a session is only its name, "Default", or
// "TempSession" while a check runs. Everything runs on the program's one thread.

// The handle of the table check once "loaded"; 0 before.
using TableScanHandle = quintptr;

// The name of the current engine session: "Default", or "TempSession" while a
// table check runs.
QString CurrentEngineSession();

// Makes "TempSession" the current engine session while it lives.
class TempSessionScope
{
public:
    TempSessionScope();
    ~TempSessionScope();
    TempSessionScope(const TempSessionScope &) = delete;
    TempSessionScope &operator=(const TempSessionScope &) = delete;

private:
    QString m_previous;
};

// Prepares the table check: `path` becomes the value "DLLPath" of the registry key
// HKLM "Software\Borland\Database Engine" (left as given when the key or value
// is missing) followed by "\TBLSCN.DLL"; the check is marked loaded for the rest
// of the run and `handle` receives its (non-zero) handle; `session` receives the
// current engine session's name.
void LoadTableScanDll(QString &path, TableScanHandle &handle, QString &session);
// LoadTableScanDll has run in this process.
bool TableScanLoaded();

// Checks a table of a database (a database object, alias or folder name; see
// DatabaseFolder) against its description, inside the session "TempSession".
// Returns the result text: empty when the table may be opened. A table that did
// not exist exists afterwards. An unknown database name, a damaged database file
// or an invalid description raises kwa::db::EDBEngineError.
//
// A pass is remembered for the rest of the run (see TableCheckPassed): the same
// description on the same database then answers empty at once, without
// preparing the check (LoadTableScanDll) or comparing anything.
QString CheckTableStructure(const kwa::db::TableDef &description, const QString &databaseName);
// The same on a database already open.
QString CheckTableStructure(
    const kwa::db::TableDef &description, const std::shared_ptr<kwa::db::Database> &database);

// True when this very description passed the check on this database in this
// run and nothing in the database's structure has changed since: no table was
// created, altered or dropped in it, by this program or by another program or
// PC. The structure's stamp is the database file's schema counter, which every
// such change moves; a database without one (on a database server) never
// counts as passed, so its tables are checked at every open.
bool TableCheckPassed(const kwa::db::TableDef &description, const std::shared_ptr<kwa::db::Database> &database);

// The check itself on an open database, inside "TempSession", without
// preparing it (LoadTableScanDll) and without asking TableCheckPassed first.
// A pass is remembered, a failure forgets an earlier pass. Raises as
// CheckTableStructure.
QString RunTableCheck(const kwa::db::TableDef &description, const std::shared_ptr<kwa::db::Database> &database);
