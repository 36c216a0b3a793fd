#pragma once

#include "app/calendar_files.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The calendar scheduler: runs schedules unattended from the calendar files.
//
// Once a calendar day (which begins at the "Start Time" of the settings), the
// tick expands "calendar.txt" and "autosets.txt" into that day's runs; every
// tick starts the runs due within the next ten minutes and offers the overdue
// ones (missed while the program was closed) through the "Schedule Overdue"
// prompt. The main window's timer calls Tick about once a minute with the
// program clock's time, so tests drive a whole day by calling Tick with the
// times they choose.
//
// A run the calendar owes is one event time of a schedule on its calendar
// day. Each is run once or offered once: it counts as dealt with when its
// event starts, when it is offered as overdue, or when the user declines it
// (see CalendarRunDealtWith); a run handed to its window and lost with it
// (the program closed first) is still owed, and so is a run the user
// accepted from an offer until it starts (offered again at the next start).
// A record that cannot be written (a full disk) is kept in hand and written
// by a later tick. The first tick after a start
// builds every calendar day from the one of "Last Time Ran" up to the
// present one, so that the runs missed while the program was closed come
// back, one prompt per schedule for all its missed runs; an offer holds only
// the runs missed, so that declining it leaves the times still ahead owed.
// The present day is built again when a calendar file or the schedules
// change, so that a run added for later today runs today and one taken off
// the calendar (or out of its set) does not.
//
// Each calendar file is judged alone, at each build: one not there at a
// day's build is an empty list for that day; one there that does not read
// whole holds back its own runs of the day (told once), which are built
// when it reads whole, the mark waiting for them; one that goes or cannot be
// read during the day takes none of the day's runs away. The other file's
// runs and the following days are built all the same. Missed days
// further back than MaxCatchUpDays are not offered; their runs are counted
// and told. Nothing a tick tells waits for an answer. What a tick dealt with is
// recorded in the settings file once, at its end; a record that cannot be
// written is told once and kept in hand until a later tick writes it.
//
// Everything runs on the program's one thread. A tick that arrives while one
// is still running (a schedule run pumps messages) returns at once.
class TCalendarScheduler
{
public:
    // One pending run of a day: the schedule, when it runs (-1 overdue) and
    // the event times it owes.
    struct TRunTime
    {
        QString ScheduleId;
        double RunAt = 0;
        std::vector<double> Due;
        // The date of the calendar day that owes the run.
        double Day = 0;
        // The calendar files that list it that day (CalendarSource bits);
        // none for a run the user accepted before a restart.
        unsigned Sources = 0;
    };

    // When the next build of a day's runs is due; 0 until the first build.
    double NextBuild = 0;
    std::vector<TRunTime> RunTimes;

    // One tick at `now` (days since 30 December 1899).
    void Tick(double now);
    // Builds the runs of the calendar day of date `d` from the calendar
    // files that read whole now: the event times of that day not dealt with
    // yet, nor already in hand.
    void Build(double now, double d, double startTime, double lastTimeRan);
    // Starts or offers the runs that are due (step of Tick).
    void Dispatch(double now);
    // The longest stretch of missed days the first tick looks back over; the
    // runs missed before it are counted and told with the offers.
    static constexpr int MaxCatchUpDays = 366;

    // The unreadable calendar lines reported so far (each once).
    const QSet<QString> &Reported() const { return m_reported; }

private:
    // The trouble of a calendar file last told (each told once, until the
    // file reads whole again or a day's build finds it not there).
    enum class TTrouble
    {
        None,
        Gone,
        Unreadable
    };
    // What the scheduler knows of a calendar file.
    struct TFileState
    {
        // The lines the present day's runs were last built from, and whether
        // the file was there then.
        QStringList Built;
        bool BuiltThere = false;
        // The schedules' changes the present day was last built with.
        quint64 BuiltSchedules = 0;
        TTrouble Told = TTrouble::None;
        // The first calendar day whose runs of this file are held back: the
        // file was there at that day's build but did not read whole.
        std::optional<double> HeldFrom;
    };
    // The lines of one calendar file to build the days from `From` on from.
    struct TListing
    {
        int File = 0;
        QStringList Lines;
        double From = 0;
    };
    // The runs of a schedule missed too long ago to be offered.
    struct TLeftOut
    {
        int Count = 0;
        double First = 0;
    };

    // Builds the runs the listings give on their days up to `to`, each file
    // alone: a run still waiting that a file no longer lists (and that no
    // other file lists) is owed no more.
    void BuildDays(double now, double to, double startTime, double lastTimeRan, const std::vector<TListing> &listings);
    // Tells the trouble of a calendar file, once.
    void Tell(int file, TTrouble trouble, const QString &text);
    // Counts, per schedule, the runs owed on the days `from` to `to` (after
    // a build, whose list of schedules it takes).
    void CountLeftOut(double from, double to, double startTime, double lastTimeRan,
        const QStringList &calendarLines, const QStringList &autoSetLines);
    // Tells the runs left out that no offer told.
    void TellLeftOut();
    // Takes the runs accepted before the program last closed in hand again.
    void TakeUpAcceptedRuns(double startTime);
    void Report(const QStringList &problems);
    // Takes the run's owed times out of hand (its schedule is gone).
    void Forget(const TRunTime &run);
    // Moves "Last Time Ran" up to the earliest run in hand not dealt with.
    void AdvanceMark(double now);

    bool m_inTick = false;
    // The runs this tick dealt with, recorded in the settings file at its
    // end (kept while the file cannot be written).
    QStringList m_unrecorded;
    QSet<QString> m_reported;
    // The runs this program has in hand (built, handed out), by key, with
    // their times: a build of the same day again adds none of them twice.
    QHash<QString, double> m_inHand;
    // calendar.txt and autosets.txt.
    TFileState m_files[2];
    QHash<QString, TLeftOut> m_leftOut;
    // The ids of all schedules, as the last build loaded them.
    QStringList m_allIds;
};

// The program's scheduler, which the main window's timer ticks.
TCalendarScheduler &CalendarScheduler();
