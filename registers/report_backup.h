#pragma once

#include <QDate>
#include <QString>

#include <functional>

namespace kwa::db {
class Database;
}

// The backup copies of the report tables.
//
// A report table is copied into the backup database of its data folder (the
// folder "Backup" under it) once a day: at its first opening on a day, before
// that opening stores anything. The copy holds the table's definition, rows
// and auto-increment counters, so a damaged table is restored by copying it
// back (kwa::db::Database::copyTable). A copy takes time in proportion to the
// table; made at every opening, it made every poll cost more the more polls
// the table already held, while once a day it costs one copy a day per table
// and loses at most that day's polls.
//
// The day each table was last copied is kept in the backup database beside
// the copies, in a bookkeeping table of its own that lists no table. The
// program also remembers the days it has seen or made there, so that only a
// table's first opening of the day opens the backup database (a copy removed
// by hand later that day is made again the next day).
//
// Everything here runs on the program's one thread.

// Copies the table of `data` into the backup database of the data folder
// `folder` (made when missing) unless it was copied there on the current day;
// true when it made a copy. Errors pass to the caller, and a failed copy
// leaves the day unmarked, so the next opening tries again.
bool BackUpReportTable(kwa::db::Database &data, const QString &tableName, const QString &folder);
// True when this program copied the table (its name as stored) into the
// backup database of `folder` on the current day.
bool ReportTableBackedUpToday(const QString &storedName, const QString &folder);

// The day the rule counts by: the system's date, unless a test put in a
// function of its own (an empty function puts the system's date back).
void SetReportBackupDay(std::function<QDate()> today);
