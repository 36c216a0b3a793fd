#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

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
// Everything runs on the program's one thread. A tick that arrives while one
// is still running (a schedule run pumps messages) returns at once.
class TCalendarScheduler
{
public:
    // One pending run of the day: the schedule and when it runs (-1 overdue).
    struct TRunTime
    {
        QString ScheduleId;
        double RunAt = 0;
    };

    // When the next build of a day's runs is due; 0 until the first build.
    double NextBuild = 0;
    std::vector<TRunTime> RunTimes;

    // One tick at `now` (days since 30 December 1899).
    void Tick(double now);
    // Builds the runs of the calendar day of date `d` (step of Tick).
    void Build(double now, double d, double startTime, double lastTimeRan);
    // Starts or offers the runs that are due (step of Tick).
    void Dispatch(double now);

    // The unreadable calendar lines reported so far (each once).
    const QSet<QString> &Reported() const { return m_reported; }

private:
    void Report(const QStringList &problems);

    bool m_inTick = false;
    QSet<QString> m_reported;
};

// The program's scheduler, which the main window's timer ticks.
TCalendarScheduler &CalendarScheduler();
