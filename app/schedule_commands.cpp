/*
 * Ties the schedule code to the program's command and hook registries, registering the classes and
 * windows before the commands and the tick that use them.
 */
#include "app/schedule_commands.h"

#include "app/calendar_scheduler.h"
#include "app/calendar_window.h"
#include "app/schedule.h"
#include "app/schedule_windows.h"
#include "platform/commands/command_registry.h"
#include "platform/commands/shell_hooks.h"

#include <QApplication>

void RegisterScheduleCommands()
{
    using namespace kwa::hooks;
    RegisterScheduleClasses();
    RegisterScheduleWindows();
    kwa::commands::registerCommand(names::PollASchedule, [] {
        std::unique_ptr<tSchedule> schedule = SelectSchedule(0);
        // A cancelled list answers none and nothing runs; otherwise Run takes the schedule over,
        // with false because a user started it.
        if (schedule)
            tSchedule::Run(std::move(schedule), false);
    });
    kwa::commands::registerCommand(names::DoSchedMaint, [] { SelectSchedule(1); });
    kwa::commands::registerCommand(names::EditCalendar, [] { EditCalendarFiles(QApplication::activeWindow()); });
    kwa::commands::registerHook<kwa::hooks::CalendarTick>(
        names::CalendarTick, [](double now) { CalendarScheduler().Tick(now); });
}
