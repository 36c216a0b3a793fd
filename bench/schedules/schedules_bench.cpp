// The calendar scheduler over a year of calendar files with 1,000 schedules:
// expanding a day's runs from the lines (the daily build's text work), the
// whole daily build against the schedule file, and a tick that builds nothing
// but walks 1,000 pending runs.

#include "tests/app/schedule_test_support.h"

#include "app/calendar_scheduler.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

class Fixture : public ScheduleTest
{
public:
    void TestBody() override { }
    void Up() { SetUp(); }
    void Down() { TearDown(); }
    using ScheduleTest::MachineWithScript;
    using ScheduleTest::StoreSchedule;
    using ScheduleTest::WriteCalendarSettings;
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
        scheduler.RunTimes.push_back({QStringLiteral("S%1").arg(i), now + 0.5, {}});
    for (auto _ : state)
        scheduler.Tick(now);
    f.Down();
}
BENCHMARK(BM_TickWithoutBuildOver1000PendingRuns)->Unit(benchmark::kMicrosecond);

} // namespace
