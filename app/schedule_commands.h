#pragma once

// Registers the schedule classes and windows, the commands "PollASchedule",
// "DoSchedMaint" and "EditCalendar", and the calendar tick of the main
// window's timer.
void RegisterScheduleCommands();
