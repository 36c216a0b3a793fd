// The calendar scheduler over a year of calendar files with 1,000 schedules:
// expanding a day's runs from the lines (the daily build's text work), the
// whole daily build against the schedule file, and a tick that builds nothing
// but walks 1,000 pending runs. Then a shop's ten schedules of four events
// each: the start after 400 days closed (the first ticks, which offer every
// run missed), and a simulated year of daily starts, whose start and tick
// times must stay flat while the record of dealt runs stays small.

#include "app/calendar_scheduler.h"
#include "tests/app/schedule_test_support.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

class Fixture : public ScheduleTest
{
public:
    void TestBody() override { }
    void Up() { SetUp(); }
    void Down() { TearDown(); }
    using ScheduleTest::Event;
    using ScheduleTest::MachineWithScript;
    using ScheduleTest::overdue;
    using ScheduleTest::runs;
    using ScheduleTest::Schedule;
    using ScheduleTest::StoreSchedule;
    using ScheduleTest::WriteCalendarSettings;

    // Ten schedules of four events (01:0i, 07:0i, 13:0i, 19:0i), every day
    // from a set.
    void ShopSchedules()
    {
        MachineWithScript(QStringLiteral("M1"), QStringLiteral("S1"));
        QStringList ids;
        for (int i = 0; i < 10; ++i) {
            ids << QStringLiteral("Shop %1").arg(i);
            std::vector<std::unique_ptr<tSchEvent>> events;
            for (const int hour : {1, 7, 13, 19})
                events.push_back(Event(QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(hour, i)));
            InsertSchedule(*Schedule(ids.last(), std::move(events)));
        }
        WriteCalendarFile(
            AutoSetsFileName, {ids.join(QLatin1Char('\t')) + QStringLiteral("=1/1/2020,12/31/2030,1,1")});
    }
};

QStringList Ids()
{
    QStringList ids;
    for (int i = 0; i < 1000; ++i)
        ids << QStringLiteral("Schedule %1").arg(i, 4, 10, QLatin1Char('0'));
    return ids;
}

// A year of days, each naming ten schedules, and 100 sets of every kind.
void YearOfLines(const QStringList &ids, QStringList &calendar, QStringList &sets)
{
    calendar << QStringLiteral("1/1/2024");
    for (int day = 0; day < 366; ++day) {
        QStringList names;
        for (int k = 0; k < 10; ++k)
            names << ids[(day * 10 + k) % ids.size()];
        calendar << QStringLiteral("%1=").arg(day) + names.join(QLatin1Char('\t'));
    }
    const QStringList kinds {"1,1", "1,0,0111110", "1,3", "2,2,0100010", "3,15"};
    for (int s = 0; s < 100; ++s) {
        QStringList names;
        for (int k = 0; k < 5; ++k)
            names << ids[(s * 7 + k * 13) % ids.size()];
        sets << names.join(QLatin1Char('\t')) + QStringLiteral("=1/1/2024,12/31/2024,") + kinds[s % kinds.size()];
    }
}

void BM_ExpandADayFromAYearOfLines(benchmark::State &state)
{
    SetShortDateFormat(QStringLiteral("M/d/yyyy"));
    const QStringList ids = Ids();
    QStringList calendar;
    QStringList sets;
    YearOfLines(ids, calendar, sets);
    const double day = At(2024, 12, 30);
    for (auto _ : state) {
        QStringList runs;
        ExpandCalendarDay(calendar, ids, runs, day);
        ExpandAutoSets(sets, ids, runs, day);
        benchmark::DoNotOptimize(runs);
    }
}
BENCHMARK(BM_ExpandADayFromAYearOfLines)->Unit(benchmark::kMillisecond);

void BM_DailyBuildWith1000Schedules(benchmark::State &state)
{
    Fixture f;
    f.Up();
    const QStringList ids = Ids();
    f.MachineWithScript(QStringLiteral("M1"), QStringLiteral("S1"));
    for (int i = 0; i < ids.size(); ++i)
        f.StoreSchedule(ids[i], QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(6 + i % 12, i % 60));
    QStringList calendar;
    QStringList sets;
    YearOfLines(ids, calendar, sets);
    WriteCalendarFile(CalendarFileName, calendar);
    WriteCalendarFile(AutoSetsFileName, sets);
    f.WriteCalendarSettings(true, 0, 0);
    const double now = At(2024, 12, 30, 0, 30);
    for (auto _ : state) {
        TCalendarScheduler scheduler;
        scheduler.NextBuild = now - 1.0;
        scheduler.Build(now, At(2024, 12, 30), 0, 0);
        if (scheduler.RunTimes.empty())
            state.SkipWithError("no runs built");
    }
    f.Down();
}
BENCHMARK(BM_DailyBuildWith1000Schedules)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TickWithoutBuildOver1000PendingRuns(benchmark::State &state)
{
    Fixture f;
    f.Up();
    f.WriteCalendarSettings(true, 0, 0);
    const double now = At(2024, 12, 30, 0, 30);
    TCalendarScheduler scheduler;
    scheduler.NextBuild = now;
    for (int i = 0; i < 1000; ++i)
        scheduler.RunTimes.push_back({QStringLiteral("S%1").arg(i), now + 0.5, {}, std::floor(now)});
    for (auto _ : state)
        scheduler.Tick(now);
    f.Down();
}
BENCHMARK(BM_TickWithoutBuildOver1000PendingRuns)->Unit(benchmark::kMicrosecond);

// The program started after 400 days closed: the first tick builds every day
// it looks back over (366) and offers each schedule's missed runs in one
// prompt; the main window answers again when the tick returns. The time is
// that of the first two ticks (the second builds and offers nothing more).
void BM_StartAfter400DaysClosed(benchmark::State &state)
{
    Fixture f;
    f.Up();
    f.ShopSchedules();
    const double today = At(2025, 4, 15);
    size_t offered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.WriteCalendarSettings(true, 0, today - 400 + TimeFraction(20, 0));
        f.overdue.clear();
        state.ResumeTiming();
        TCalendarScheduler scheduler;
        scheduler.Tick(today + TimeFraction(10, 0));
        scheduler.Tick(today + TimeFraction(10, 1));
        offered = f.overdue.size();
    }
    if (offered != 10)
        state.SkipWithError("not one prompt per schedule");
    state.counters["prompts"] = double(offered);
    state.counters["missed_per_prompt"] = offered ? double(f.overdue[0]->MissedRuns.size()) : 0;
    state.counters["record_bytes"] = double(ReadRunsDealtWith().join(QLatin1Char('\t')).size());
    f.Down();
}
BENCHMARK(BM_StartAfter400DaysClosed)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A year of shop days: each day the program starts at 00:30, ticks every
// hour at five to (every run is handed to its window within its ten minutes
// and counted dealt with as its window would start it) and is closed at
// 23:30. The counters compare the first month with the last: the start (its
// first tick) and the other ticks, in milliseconds, and the runs the record
// holds at the end.
void BM_AYearOfDailyRuns(benchmark::State &state)
{
    Fixture f;
    f.Up();
    f.ShopSchedules();
    TScheduleUi ui = ScheduleUi();
    ui.RunWindow = [](std::unique_ptr<tSchedule> schedule, const TScheduleRunOptions &) {
        for (int i = 1; i <= schedule->EventCount(); ++i)
            CalendarRunDealtWith(schedule->ScheduleId, schedule->Event(i)->CalendarDue);
    };
    SetScheduleUi(ui);
    const double first = At(2025, 1, 1);
    f.WriteCalendarSettings(true, 0, first - 1 + TimeFraction(23, 30));
    QElapsedTimer timer;
    double startFirst = 0, startLast = 0, tickFirst = 0, tickLast = 0;
    int ticksFirst = 0, ticksLast = 0;
    for (auto _ : state) {
        for (int day = 0; day < 365; ++day) {
            const bool firstMonth = day < 30;
            const bool lastMonth = day >= 335;
            TCalendarScheduler program;
            timer.start();
            program.Tick(first + day + TimeFraction(0, 30));
            const double start = timer.nsecsElapsed() / 1e6;
            if (firstMonth)
                startFirst += start;
            else if (lastMonth)
                startLast += start;
            for (int hour = 0; hour < 23; ++hour) {
                timer.start();
                program.Tick(first + day + TimeFraction(hour, 55));
                const double tick = timer.nsecsElapsed() / 1e6;
                if (firstMonth) {
                    tickFirst += tick;
                    ++ticksFirst;
                } else if (lastMonth) {
                    tickLast += tick;
                    ++ticksLast;
                }
            }
        }
    }
    if (!f.overdue.empty())
        state.SkipWithError("a run was missed");
    state.counters["start_ms_first_month"] = startFirst / 30;
    state.counters["start_ms_last_month"] = startLast / 30;
    state.counters["tick_ms_first_month"] = ticksFirst ? tickFirst / ticksFirst : 0;
    state.counters["tick_ms_last_month"] = ticksLast ? tickLast / ticksLast : 0;
    state.counters["record_runs_at_end"] = double(ReadRunsDealtWith().size());
    f.Down();
}
BENCHMARK(BM_AYearOfDailyRuns)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
