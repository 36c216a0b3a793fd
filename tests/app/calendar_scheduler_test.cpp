#include "schedule_test_support.h"

#include "app/calendar_scheduler.h"
#include "tests/support/tiny_disk.h"

namespace {

class CalendarSchedulerTest : public ScheduleTest
{
protected:
    void SetUp() override
    {
        ScheduleTest::SetUp();
        MachineWithScript(QStringLiteral("M1"), QStringLiteral("S1"));
    }

    void Tick(double now)
    {
        programClock.now = now;
        scheduler.Tick(now);
    }

    QStringList RunIds() const
    {
        QStringList ids;
        for (const auto &run : runs)
            ids << run->ScheduleId;
        return ids;
    }

    TCalendarScheduler scheduler;
};

// A day of schedules: start time 06:00; the program starts at 08:00 after
// having run yesterday at 07:00.
TEST_F(CalendarSchedulerTest, ADayOfSchedulesRunsEachWhenItFallsDue)
{
    const double today = At(2024, 2, 28);
    WriteCalendarSettings(true, TimeFraction(6, 0), today - 1 + TimeFraction(7, 0));
    StoreSchedule(QStringLiteral("Morning"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(9, 0));
    StoreSchedule(QStringLiteral("Night"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(2, 0));
    StoreSchedule(QStringLiteral("Daily"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(12, 0));
    StoreSchedule(QStringLiteral("Dawn"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(7, 30));
    // Yesterday had Dawn. Today is day 1 after the date line: Morning and
    // Night (02:00 falls on the next date, still today's calendar day); Daily
    // comes from a set.
    WriteCalendarFile(CalendarFileName, {"2/27/2024", "0=Dawn", "1=Morning\tNight"});
    WriteCalendarFile(AutoSetsFileName, {"Daily=2/1/2024,3/31/2024,1,1"});

    // The first tick builds yesterday's calendar day: Dawn's 07:30 and
    // Daily's 12:00 yesterday are later than the last run, so they are
    // overdue.
    Tick(today + TimeFraction(8, 0));
    EXPECT_TRUE(runs.empty());
    ASSERT_EQ(overdue.size(), 2u);
    EXPECT_EQ(overdue[0]->ScheduleId, QStringLiteral("Dawn"));
    EXPECT_EQ(overdue[1]->ScheduleId, QStringLiteral("Daily"));
    // An event whose time of day has passed moves to four minutes from now.
    EXPECT_NEAR(overdue[0]->Event(1)->Time(), TimeFraction(8, 4), 1e-9);
    EXPECT_NEAR(overdue[1]->Event(1)->Time(), TimeFraction(12, 0), 1e-9);
    EXPECT_NEAR(scheduler.NextBuild, today - 1 + TimeFraction(6, 0), 1e-9);

    // The next tick builds today's day.
    Tick(today + TimeFraction(8, 1));
    ASSERT_EQ(scheduler.RunTimes.size(), 3u);
    EXPECT_TRUE(runs.empty());
    EXPECT_NEAR(scheduler.NextBuild, today + TimeFraction(6, 0), 1e-9);

    // Due within ten minutes: 09:00 starts at 08:50, not at 08:49.
    Tick(today + TimeFraction(8, 49));
    EXPECT_TRUE(runs.empty());
    Tick(today + TimeFraction(8, 50));
    EXPECT_EQ(RunIds(), QStringList({"Morning"}));
    EXPECT_TRUE(runs[0]->StartedByCalendar);
    EXPECT_EQ(runs[0]->RunMode, RmAsScheduled);
    EXPECT_NEAR(runs[0]->Event(1)->NextRun, today + TimeFraction(9, 0), 1e-9);

    Tick(today + TimeFraction(11, 55));
    EXPECT_EQ(RunIds(), QStringList({"Morning", "Daily"}));
    // Past midnight: Night, at 02:00 of the next date.
    Tick(today + 1 + TimeFraction(1, 50));
    EXPECT_EQ(RunIds(), QStringList({"Morning", "Daily", "Night"}));
    EXPECT_TRUE(scheduler.RunTimes.empty());
    // No new build before the next start time.
    Tick(today + 1 + TimeFraction(5, 59));
    EXPECT_NEAR(scheduler.NextBuild, today + TimeFraction(6, 0), 1e-9);
    Tick(today + 1 + TimeFraction(6, 0));
    EXPECT_NEAR(scheduler.NextBuild, today + 1 + TimeFraction(6, 0), 1e-9);
    EXPECT_EQ(scheduler.RunTimes.size(), 1u); // Daily again
    EXPECT_EQ(overdue.size(), 2u);
    EXPECT_TRUE(answers->prompts().isEmpty());
}

TEST_F(CalendarSchedulerTest, ARunMissedWhileTheProgramWasClosedIsOfferedAsOverdue)
{
    // Month end: yesterday was 31 January.
    const double today = At(2024, 2, 1);
    WriteCalendarSettings(true, TimeFraction(6, 0), today - 1 + TimeFraction(7, 0));
    StoreSchedule(QStringLiteral("Late"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(23, 0));
    StoreSchedule(QStringLiteral("Early"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(6, 30));
    WriteCalendarFile(CalendarFileName, {"1/30/2024", "1=Late\tEarly", "2=Late"});
    Tick(today + TimeFraction(8, 0));
    // Yesterday's Late (23:00) was missed; Early (06:30 yesterday) was before
    // the last run and is not run again.
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0]->ScheduleId, QStringLiteral("Late"));
    EXPECT_TRUE(runs.empty());
    // "Last Time Ran" marks the end of the day built: today's runs before
    // now are still to be offered by today's build.
    EXPECT_NEAR(ReadCalendarSettings().LastTimeRan, today + TimeFraction(6, 0), 1e-6);

    // A restart a minute later builds the same day again: nothing twice.
    TCalendarScheduler restarted;
    restarted.Tick(today + TimeFraction(8, 1));
    EXPECT_EQ(overdue.size(), 1u);
    EXPECT_TRUE(restarted.RunTimes.empty());
}

// The program was closed from 19:40 (runs dealt with up to then) and starts
// again at 19:46:20; "Evening" was due at 19:46 every day. Whatever the day
// start, the missed run is offered once, and a restart does not offer it
// again.
TEST_F(CalendarSchedulerTest, ARunMissedTodayBeforeTheStartIsOfferedWhateverTheDayStart)
{
    const double today = At(2024, 3, 12);
    for (const double start : {TimeFraction(0, 0), TimeFraction(6, 0), TimeFraction(20, 0)}) {
        SCOPED_TRACE(start * 24);
        overdue.clear();
        runs.clear();
        WriteCalendarSettings(true, start, today + TimeFraction(19, 40));
        StoreSchedule(QStringLiteral("Evening"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(19, 46));
        WriteCalendarFile(AutoSetsFileName, {"Evening=3/1/2024,3/31/2024,1,1"});

        TCalendarScheduler started;
        for (const double t : {TimeFraction(19, 46, 20), TimeFraction(19, 47, 20), TimeFraction(19, 48, 20)}) {
            programClock.now = today + t;
            started.Tick(programClock.now);
        }
        ASSERT_EQ(overdue.size(), 1u);
        EXPECT_EQ(overdue[0]->ScheduleId, QStringLiteral("Evening"));
        EXPECT_TRUE(runs.empty());

        TCalendarScheduler restarted;
        for (const double t : {TimeFraction(19, 50), TimeFraction(19, 51)}) {
            programClock.now = today + t;
            restarted.Tick(programClock.now);
        }
        EXPECT_EQ(overdue.size(), 1u);
        EXPECT_TRUE(runs.empty());
        DeleteSchedule(QStringLiteral("Evening"));
    }
}

// Start time 06:00. The program runs from 08:00 and starts "Morning" (09:00)
// at 08:50; it is closed at 10:00 and "Mid" (10:30) is missed. Started again
// at 11:00, it offers "Mid" alone; started again between handing "Morning" to
// its window and 09:00, it does not start "Morning" a second time.
TEST_F(CalendarSchedulerTest, ARestartOffersWhatWasMissedAndNothingTwice)
{
    const double today = At(2024, 3, 12);
    WriteCalendarSettings(true, TimeFraction(6, 0), today - 1 + TimeFraction(22, 0));
    StoreSchedule(QStringLiteral("Morning"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(9, 0));
    StoreSchedule(QStringLiteral("Mid"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(10, 30));
    WriteCalendarFile(AutoSetsFileName, {"Morning\tMid=3/1/2024,3/31/2024,1,1"});
    const auto session = [&](std::initializer_list<double> times) {
        TCalendarScheduler program;
        for (const double t : times) {
            programClock.now = today + t;
            program.Tick(programClock.now);
        }
    };

    session({TimeFraction(8, 0), TimeFraction(8, 1), TimeFraction(8, 50)});
    EXPECT_EQ(RunIds(), QStringList({"Morning"}));
    session({TimeFraction(8, 55), TimeFraction(8, 56), TimeFraction(9, 30)});
    EXPECT_EQ(RunIds(), QStringList({"Morning"}));
    EXPECT_TRUE(overdue.empty());
    session({TimeFraction(11, 0), TimeFraction(11, 1), TimeFraction(11, 2)});
    EXPECT_EQ(RunIds(), QStringList({"Morning"}));
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0]->ScheduleId, QStringLiteral("Mid"));
}

TEST_F(CalendarSchedulerTest, AnInactiveCalendarReadsNothing)
{
    WriteCalendarSettings(false, 0, 0);
    StoreSchedule(QStringLiteral("Any"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(9, 0));
    WriteCalendarFile(CalendarFileName, {"garbage", "x=y"});
    Tick(At(2024, 3, 1, 8, 0));
    EXPECT_EQ(scheduler.NextBuild, 0);
    EXPECT_TRUE(answers->prompts().isEmpty());
    EXPECT_EQ(ReadCalendarSettings().LastTimeRan, 0);
}

TEST_F(CalendarSchedulerTest, UnreadableLinesAreReportedOnceAndSkipped)
{
    const double today = At(2024, 12, 31);
    WriteCalendarSettings(true, 0, today - 1);
    StoreSchedule(QStringLiteral("Year End"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(20, 0));
    // Midnight start time: the calendar day is the date itself.
    WriteCalendarFile(CalendarFileName, {"12/30/2024", "one=Year End", "1=Year End"});
    WriteCalendarFile(AutoSetsFileName, {"Year End=31.12.2024,31.12.2024,1,1"});
    Tick(today + TimeFraction(0, 30));
    Tick(today + TimeFraction(0, 31));
    ASSERT_EQ(answers->prompts().size(), 1);
    EXPECT_TRUE(answers->prompts()[0].text.contains(QStringLiteral("one=Year End")));
    EXPECT_TRUE(answers->prompts()[0].text.contains(QStringLiteral("31.12.2024")));
    ASSERT_EQ(scheduler.RunTimes.size(), 1u);
    Tick(today + TimeFraction(19, 55));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->ScheduleId, QStringLiteral("Year End"));

    // A date format change: the date line no longer reads. Reported, the
    // tick goes on.
    SetShortDateFormat(QStringLiteral("d.M.yyyy"));
    Tick(today + 1 + TimeFraction(0, 5));
    EXPECT_EQ(answers->prompts().size(), 2);
    EXPECT_TRUE(answers->prompts()[1].text.contains(QStringLiteral("12/30/2024")));
    EXPECT_NEAR(scheduler.NextBuild, today + 1, 1e-9);
    // The set's dates now read: it ended yesterday.
    EXPECT_TRUE(scheduler.RunTimes.empty());
}

// The calendar's files on a full disk: the message names the file and the
// system's reason, and the file keeps the days it held.
TEST_F(CalendarSchedulerTest, ACalendarFileOnAFullDiskKeepsItsDays)
{
    TinyDisk disk("64k", dataFolder);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    WriteCalendarFile(CalendarFileName, {"2/27/2024", "0=Dawn"});
    disk.fill();
    QStringList days {"2/27/2024"};
    for (int i = 0; i < 400; ++i)
        days << QStringLiteral("%1=Schedule %1").arg(i);
    try {
        WriteCalendarFile(CalendarFileName, days);
        ADD_FAILURE() << "no error on a full disk";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("The file %1/%2 cannot be written: No space left on device")
                                   .arg(dataFolder, CalendarFileName));
    }
    EXPECT_EQ(ReadCalendarFile(CalendarFileName), QStringList({"2/27/2024", "0=Dawn"}));
}

} // namespace
