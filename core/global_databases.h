#pragma once

#include "platform/db/database.h"

#include <QString>
#include <QStringList>

#include <memory>

// The program's engine databases and how a database name finds its folder.
//
// Tables are opened by a database name, which is one of:
//  - a named database object registered in this process (the programming
//    database "ProgDatabase"; see OpenProgDatabase), whose PATH parameter gives
//    its folder;
//  - an alias of the engine configuration (the data alias "Qd4_KWA_DATA");
//  - a folder (a native path, or a Windows path through the drive mapping).
// They are tried in that order; names are matched without case.
//
// Every failure here is the engine's error, kwa::db::EDBEngineError: an unknown
// alias or name is ErrNoSuchAlias, a damaged engine configuration ErrGeneral.
//
// Everything here runs on the program's one thread.

// The alias of the program's data folder: "Qd4_KWA_DATA".
QString GetDataAliasName();

// The native folder of an alias of the engine configuration, without a trailing
// separator. Raises EDBEngineError: ErrNoSuchAlias when the configuration has no
// such alias; ErrGeneral when the alias has no path, the configuration is
// damaged, or the folder's Windows form is longer than 260 characters (the
// engine's limit; such a path is refused rather than cut short).
QString AliasPath(const QString &aliasName);

// A named engine database object: a name under which tables are opened, the
// driver name and its parameters as given ("PATH=C:\...", "DEFAULT DRIVER=...").
struct NamedDatabase
{
    QString databaseName;
    QString driverName;
    QStringList params;

    // The value of a parameter ("PATH"), its name matched without case; empty
    // when not given.
    QString param(const QString &name) const;
};

// Registers a named database object, replacing one of the same name.
void RegisterNamedDatabase(const NamedDatabase &database);
// Forgets a named database object; false when none had that name.
bool UnregisterNamedDatabase(const QString &databaseName);
// The registered object of that name, or nullptr.
const NamedDatabase *FindNamedDatabase(const QString &databaseName);

// The native folder of a database name (see the order above). Raises
// EDBEngineError (ErrNoSuchAlias) when the name is neither a registered object,
// an alias nor an existing folder, and (ErrGeneral) when a named object has no
// PATH.
QString DatabaseFolder(const QString &databaseName);

// The open engine database of a database name: its folder's database, shared
// with every other open of that folder in the process (its file made when
// missing; a local folder that is not there is not made). Raises as
// DatabaseFolder and kwa::db::Database::open.
std::shared_ptr<kwa::db::Database> OpenEngineDatabase(const QString &databaseName);

// The name under which program tables are opened: "ProgDatabase".
QString ProgDatabaseName();

// Opens the programming database when it is not open: registers the named
// database object "ProgDatabase" with the driver "STANDARD" and the parameters,
// in order, "PATH=" + the data alias's folder (Windows form) + "\Program Data",
// "DEFAULT DRIVER=PARADOX" and "ENABLE BCD=FALSE", makes that folder in the
// data folder when missing (never the data folder itself) and opens its
// database, which stays open until FreeProgDatabase. Once open, a call makes
// the folder again in a data folder put in place without it.
// Engine errors pass to the caller and leave nothing registered.
void OpenProgDatabase();
// The programming database is open.
bool ProgDatabaseIsOpen();
// Closes the programming database and forgets its named object; called when the
// program ends.
void FreeProgDatabase();
