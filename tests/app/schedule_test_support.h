#pragma once

// Shared set-up of the schedule tests: the polling fixture (temporary root,
// data alias, stand-in sessions, a small register driver), the schedule
// classes, a program clock the test sets, fixed date and time formats, and
// hooks that catch the windows a run or the calendar opens.

#include "app/calendar_files.h"
#include "app/clock.h"
#include "app/schedule.h"
#include "core/settings_file.h"
#include "core/value_formats.h"
#include "tests/polling/polling_test_support.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QWidget>

#include <memory>
#include <vector>

class TTestClock : public IClock
{
public:
    double now = 0;
    double Now() const override { return now; }
};

// Days since 30 December 1899 of a date and time.
inline double At(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0)
{
    return DateTimeToDays(QDateTime(QDate(y, m, d), QTime(hh, mm, ss)));
}

inline double TimeFraction(int hh, int mm, int ss = 0)
{
    return (hh * 3600 + mm * 60 + ss) / 86400.0;
}

class ScheduleTest : public PollingTest
{
protected:
    void SetUp() override
    {
        PollingTest::SetUp();
        RegisterScheduleClasses();
        SetProgramClock(&programClock);
        SetShortDateFormat(QStringLiteral("M/d/yyyy"));
        SetTimeFormat(QStringLiteral("HH:mm:ss"));
        TScheduleUi ui;
        ui.RunWindow = [this](std::unique_ptr<tSchedule> schedule, const TScheduleRunOptions &options) {
            runs.push_back(std::move(schedule));
            runOptions.push_back(options);
        };
        ui.OverduePrompt = [this](std::unique_ptr<tSchedule> schedule) { overdue.push_back(std::move(schedule)); };
        SetScheduleUi(std::move(ui));
    }

    void TearDown() override
    {
        // A run window the test left behind would go on ticking in the next
        // event loop, on the real clock, against a root that is gone.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("TfmSchedule"))
                delete widget;
        }
        runs.clear();
        overdue.clear();
        CloseSchedFile();
        SetScheduleUi(TScheduleUi());
        SetProgramClock(nullptr);
        PollingTest::TearDown();
    }

    // A machine with a script of `actions` report actions, both stored.
    std::unique_ptr<tMachine> MachineWithScript(
        const QString &machineId, const QString &scriptId, int actions = 1,
        const QString &port = QStringLiteral("Direct to COM1"))
    {
        std::unique_ptr<tMachine> machine = AddMachine(machineId, port);
        auto script = tScrpt::CreateFor(nullptr, machine->GetEcr());
        script->ScrptID = scriptId;
        for (int i = 0; i < actions; ++i)
            script->AddAction(*ReportAction(*machine, i % 2 ? QStringLiteral("PLU") : QStringLiteral("Financial")));
        InsertScript(*script);
        return machine;
    }

    static std::unique_ptr<tSchEvent> Event(const QString &machine, const QString &script, double time)
    {
        auto event = std::make_unique<tSchEvent>(nullptr);
        event->MachineId = machine;
        event->ScriptId = script;
        event->SetTime(time);
        return event;
    }

    static std::unique_ptr<tSchedule> Schedule(const QString &id, std::vector<std::unique_ptr<tSchEvent>> events = {})
    {
        auto schedule = std::make_unique<tSchedule>(nullptr);
        schedule->ScheduleId = id;
        for (auto &event : events)
            schedule->AddEvent(std::move(event));
        return schedule;
    }

    // Stores a schedule of one event at the time for the machine and script.
    void StoreSchedule(const QString &id, const QString &machine, const QString &script, double time)
    {
        std::vector<std::unique_ptr<tSchEvent>> events;
        events.push_back(Event(machine, script, time));
        InsertSchedule(*Schedule(id, std::move(events)));
    }

    void WriteCalendarSettings(bool active, double startTime, double lastTimeRan)
    {
        std::unique_ptr<kwa::IniSection> ini = OpenSettingsFile(QStringLiteral("CalendarFiles"));
        ini->writeBool(QStringLiteral("Active"), active);
        ini->writeFloat(QStringLiteral("Start Time"), startTime);
        ini->writeFloat(QStringLiteral("Last Time Ran"), lastTimeRan);
        ini->writeString(QStringLiteral("Runs Dealt With"), QString());
    }

    TTestClock programClock;
    std::vector<std::unique_ptr<tSchedule>> runs;
    std::vector<TScheduleRunOptions> runOptions;
    std::vector<std::unique_ptr<tSchedule>> overdue;
};
