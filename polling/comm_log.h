#pragma once

#include "platform/db/definitions.h"

#include <QString>

#include <cstdint>
#include <exception>

// The communications log "CommLog.DB" in the data folder (the data alias):
// one row per polling session, appended when the session's communication
// window opens and completed when the session ends.
//
// Fields, in this order (the part after ";" is a second name for display):
//   1 "ID" auto-increment, the primary index
//   2 "StartTime" timestamp, 3 "EndTime" timestamp (days since 30 December
//     1899 with the time as the fraction, as every stored date-time)
//   4 "Duration" alpha 20: EndTime - StartTime as "h:mm:ss"
//   5 "CommType;Comm Type" alpha 30: the session's kind
//   6 "Result" alpha 20: the result text of the session's closing message
//   7 "StoreNumber;Store Number" long, 8 "MachineNumber;Machine Number" long,
//   9 "MachineID;Machine ID" alpha 30: the machine
//   10 "LogEntry" memo: every progress line of the session
//
// Each write is one short statement of its own; none holds a transaction
// while window messages run. Everything runs on the program's one thread.

namespace commlog {
inline const QString TableName = QStringLiteral("CommLog");
inline const QString ID = QStringLiteral("ID");
inline const QString StartTime = QStringLiteral("StartTime");
inline const QString EndTime = QStringLiteral("EndTime");
inline const QString Duration = QStringLiteral("Duration");
inline const QString CommType = QStringLiteral("CommType");
inline const QString Result = QStringLiteral("Result");
inline const QString StoreNumber = QStringLiteral("StoreNumber");
inline const QString MachineNumber = QStringLiteral("MachineNumber");
inline const QString MachineID = QStringLiteral("MachineID");
inline const QString LogEntry = QStringLiteral("LogEntry");
} // namespace commlog

// The table's description for the table check.
kwa::db::TableDef CommLogDefinition();

// "h:mm:ss" of the time from `start` to `end` (days), rounded to whole
// seconds (half a second and more rounds up). The hours count whole days
// too: 26 hours read "26:00:00".
QString CommLogDuration(double start, double end);

// Checks the table in the data folder against its description, creating it
// when missing; the check's result text (empty when the table may be used).
QString CheckCommLogTable();

// What a session's row holds when it starts.
struct TCommLogStart
{
    double StartTime = 0.0;
    int32_t StoreNumber = 0;
    int32_t MachineNumber = 0;
    QString MachineId;
    QString CommType;
};

// Appends a session's row; answers its "ID". Raises Exception (with the
// check's text when the table cannot be used) on failure.
int AppendCommLogRow(const TCommLogStart &start);
// Completes the row of that ID that `start` appended: "EndTime", "Duration"
// (from the row's own "StartTime"), "Result" and "LogEntry". A row that is
// gone, that is no longer that start's row (its data folder replaced
// meanwhile), or that was never appended (`id` 0: its start could not be
// written), is appended anew with the start and the rest. Raises Exception
// on failure.
void FinishCommLogRow(
    int id, const TCommLogStart &start, double endTime, const QString &result, const QString &logEntry);
// FinishCommLogRow from the event loop, where it may wait for a data folder
// another program keeps busy, or for the table another user holds
// (RetryWhileBusy): for a step that must not wait (a session's end). What
// stays held past the wait, or the program's end, is posted in plain words,
// with the row's machine and start. False when there is no event loop to
// run it.
bool FinishCommLogRowLater(
    int id, const TCommLogStart &start, double endTime, const QString &result, const QString &logEntry);
// Whether the error is the data folder kept busy by another program.
bool IsFolderBusy(const std::exception &error);
// Whether the error is the log held for a while: the data folder kept busy
// by another program, or the table or a row of it another user holds.
bool IsCommLogHeld(const std::exception &error);
// What the user is told of a row of the log that could not be written for
// `error`, with `then` (what becomes of the row): a folder another program
// kept busy, or the log another user holds, in plain words; any other
// error's own text.
QString CommLogErrorText(const std::exception &error, const QString &then);
