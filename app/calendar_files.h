#pragma once

#include "platform/base/exception.h"

#include <QString>
#include <QStringList>

#include <array>
#include <bitset>
#include <optional>
#include <vector>

// The calendar files of the data folder and what they say:
//
// "calendar.txt": line 1 a date (the day the calendar window last saved it);
// every further line "n=id<TAB>id...": the schedules of the day n days after
// that date.
//
// "autosets.txt": one recurring set per line: "id<TAB>id...=start,end,kind,
// parameters" with the dates in the short date format (four-digit year):
//   1,1           every day
//   1,0,fffffff   the days whose weekday flag (Sunday to Saturday) is on
//   1,n           every n days from the start (n 2 to 99)
//   2,n,fffffff   every n weeks on the flagged days
//   3,d           on day d of the month
// A flag "0" is off, anything else on.
//
// "colors.txt": "id<TAB>id...=colour" (decimal), the calendar window's own.
//
// Dates are whole days since 30 December 1899. Nothing here opens a window.

// A line that cannot be read (a date that does not parse in the present date
// format, a number that is not a number, a kind that does not exist).
class ECalendarLine : public Exception
{
public:
    using Exception::Exception;
};

// A set of positions in the list of all schedule ids (0 to 255).
using TSchedSet = std::bitset<256>;
// A set of day offsets 0 to 60 from a date.
using TDaySet = std::bitset<61>;

inline const QString CalendarFileName = QStringLiteral("calendar.txt");
inline const QString AutoSetsFileName = QStringLiteral("autosets.txt");
inline const QString ColorsFileName = QStringLiteral("colors.txt");

// Section "CalendarFiles" of the settings file.
struct TCalendarSettings
{
    bool Active = false;
    // The time of day at which a calendar day begins (a day fraction).
    double StartTime = 0;
    double LastTimeRan = 0;
};
TCalendarSettings ReadCalendarSettings();
void WriteLastTimeRan(double value);

// The runs the calendar owes, each an event time of a schedule on its
// calendar day, and which of them have been dealt with: started, offered as
// overdue, or declined by the user. "Last Time Ran" is the mark before which
// every run owed has been dealt with; the runs at or after it that have been
// dealt with are kept by name in "Runs Dealt With" (TAB between runs), so
// that a restart, or a clock set back, runs none of them twice while a run
// merely handed to its window, and lost with it, is still owed.
//
// A run's name is its time in whole seconds since 30 December 1899 and its
// schedule id: "<seconds> <id>" for an id the settings file holds as it
// stands (Latin-1 without TAB or line breaks: every name written before
// reads as it did), "<seconds>*<id>" with the id's UTF-8 bytes
// percent-encoded for any other id ("Kasse €"), so that every id a schedule
// can have is recorded.
QString CalendarRunKey(const QString &scheduleId, double due);
// The time of a run key (days since 30 December 1899).
double CalendarRunDue(const QString &key);
// The schedule id of a run key.
QString CalendarRunId(const QString &key);
// The runs dealt with: those the settings file holds and those this program
// has not been able to write there yet.
QStringList ReadRunsDealtWith();
// Counts the run as dealt with (unless it lies before the mark). Raises
// kwa::EIniError when the settings file cannot be written; the run then stays
// counted by this program and is written with the next record that succeeds.
void CalendarRunDealtWith(const QString &scheduleId, double due);
// Counts the runs as dealt with, as CalendarRunDealtWith.
void CalendarRunsDealtWith(const QStringList &keys);
// Runs the user accepted from an overdue offer: they stay owed until they have
// started or the user declined them (counted as dealt with then), so that a
// program closed while they wait offers them again at its next start. Kept by
// name in "Runs Accepted". Raises kwa::EIniError as CalendarRunDealtWith,
// keeping them in hand likewise.
void CalendarRunsAccepted(const QStringList &keys);
QStringList ReadRunsAccepted();
// Moves the mark up to `mark` (never back) and forgets the runs before it.
void AdvanceCalendarMark(double mark);
// Both at once, with one read of the settings file and a write of each key
// only when it changes: counts the runs of `keys` as dealt with, moves the
// mark up to `mark` (never back; 0 leaves it) and forgets the runs before the
// mark; a run counted as dealt with leaves "Runs Accepted". What an earlier
// record could not write goes with it. Raises kwa::EIniError when the file
// cannot be written: what it was to write stays in hand for the next record.
void UpdateCalendarRecord(const QStringList &keys, double mark);
// The runs an overdue offer stands for as its prompt lists them, a date and
// time a line (the short date and the time format). More than ten are told by
// their count, the first and the last, so that the prompt stays readable
// after a long absence.
QString MissedRunsText(const std::vector<double> &missed);
// The line an offer adds for the runs missed too long ago to be offered:
// how many, and the first of them.
QString LeftOutRunsText(int count, double first, int days);
// "Start Time" as the calendar window keeps it (time of day only).
void WriteCalendarStartTime(double value);

// The data folder's file of that name (native path).
QString CalendarFilePath(const QString &name);
// A calendar file of the data folder as it was read.
struct TCalendarFileRead
{
    QStringList Lines;
    // The file is there (as a file or anything else of that name).
    bool Exists = false;
    // Why it could not be read whole (it cannot be opened, a read failed, it
    // read shorter than it is); empty when it was read whole or is missing.
    QString Problem;
};
TCalendarFileRead ReadCalendarFileAsIs(const QString &name);
// The lines of a calendar file of the data folder; none when it is missing.
// Raises Exception, naming the file and why, when it is there but cannot be
// read whole.
QStringList ReadCalendarFile(const QString &name);
// Writes the lines (an empty list gives an empty file).
void WriteCalendarFile(const QString &name, const QStringList &lines);

// Dates in the short date format (ShortDateFormat()). A two-digit year reads
// as 19yy when its first digit is 9, else as 20yy. Raises ECalendarLine.
double ParseShortDate(const QString &text);
// The date in the short date format with the year widened to four digits.
QString FormatShortDate(double day);

// Weekday of a day: 0 Sunday to 6 Saturday.
int WeekdayOf(double day);

// Adds to `runList` the ids that calendar.txt lists for day `d`. Raises
// ECalendarLine when the date line cannot be read; a day line whose number
// cannot be read is left out and named in `problems`.
void ExpandCalendarDay(const QStringList &calendarLines, const QStringList &allIds, QStringList &runList, double d,
    QStringList *problems = nullptr);

// One line of autosets.txt.
struct TAutoSet
{
    QString Ids; // the text before "="
    double Start = 0;
    double End = 0;
    int Kind = 1; // 1 daily, 2 weekly, 3 monthly
    int N = 1; // kind 1: 0 weekdays, 1 every day, n every n days; kind 2: every n weeks; kind 3: the day
    std::array<bool, 7> Days {}; // Sunday to Saturday
};
// Raises ECalendarLine for a line it cannot read.
TAutoSet ParseAutoSet(const QString &line);
// The line of a set, as the calendar window writes it.
QString AutoSetLine(const TAutoSet &set);
// The positions in `allIds` of the ids of `idsText` (TAB-separated), matched
// without case; ids not found and positions past 255 are left out.
TSchedSet AutoSetSchedules(const QString &idsText, const QStringList &allIds);
// The day offsets i (0 to 60) for which day d + i is a day of the set.
TDaySet AutoSetDays(const TAutoSet &set, double d);
// Adds to `runList` the schedules of every set that falls on day `d`, each
// once, in the order of `allIds`. A line that cannot be read is left out and
// named in `problems`.
void ExpandAutoSets(const QStringList &autoSetLines, const QStringList &allIds, QStringList &runList, double d,
    QStringList *problems = nullptr);
// The ids of a set of positions, in list order.
QStringList IdsOfSet(const TSchedSet &set, const QStringList &allIds);
