#include "app/calendar_scheduler.h"
#include "app/schedule_windows.h"
#include "platform/ui/window_front.h"
#include "polling/action.h"
#include "polling/polling_loop.h"
#include "schedule_test_support.h"
#include "tests/support/read_file.h"
#include "tests/support/shown_and_posted.h"
#include "tests/support/tiny_disk.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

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

    // The first tick builds yesterday's calendar day and today's: Dawn's
    // 07:30 and Daily's 12:00 yesterday are later than the last run, so they
    // are overdue; today's three wait for their time.
    Tick(today + TimeFraction(8, 0));
    EXPECT_TRUE(runs.empty());
    ASSERT_EQ(overdue.size(), 2u);
    EXPECT_EQ(overdue[0]->ScheduleId, QStringLiteral("Dawn"));
    EXPECT_EQ(overdue[1]->ScheduleId, QStringLiteral("Daily"));
    // A missed run moves to four minutes from now: Daily's of yesterday too,
    // which would otherwise run at 12:00 together with today's.
    EXPECT_NEAR(overdue[0]->Event(1)->Time(), TimeFraction(8, 4), 1e-9);
    EXPECT_NEAR(overdue[1]->Event(1)->Time(), TimeFraction(8, 4), 1e-9);
    EXPECT_NEAR(scheduler.NextBuild, today + TimeFraction(6, 0), 1e-9);
    ASSERT_EQ(scheduler.RunTimes.size(), 3u);

    // The next tick builds nothing more.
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

// The calendar's timer fires inside a box shown while the current machine's
// busy flag is held (a script's actions being read). Reading the schedules'
// scripts would meet that flag, freed only once the tick has returned: the tick
// does nothing, and the next one builds the day and starts what is due, once.
TEST_F(CalendarSchedulerTest, ATickInsideABoxUnderABusyFlagLeavesItsWorkToTheNextTick)
{
    const double today = At(2024, 2, 28);
    WriteCalendarSettings(true, TimeFraction(6, 0), today - 1 + TimeFraction(7, 0));
    StoreSchedule(QStringLiteral("Morning"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(9, 0));
    WriteCalendarFile(CalendarFileName, {"2/27/2024", "1=Morning"});

    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        std::fprintf(
            stderr, "The calendar's tick waited for the busy flag inside the box: the program hangs\n");
        std::fflush(stderr);
        std::_Exit(1);
    });
    watchdog.start(15000);
    {
        kwa::polling::FlagHolder reading(CurrentMachineFlag());
        // The box's own event loop runs the main window's timer.
        bool ticked = false;
        QTimer::singleShot(0, [&] {
            Tick(today + TimeFraction(8, 50));
            ticked = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 5000));
    }
    watchdog.stop();
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(scheduler.RunTimes.empty());

    Tick(today + TimeFraction(8, 51));
    EXPECT_EQ(RunIds(), QStringList({"Morning"}));
    Tick(today + TimeFraction(8, 52));
    EXPECT_EQ(RunIds(), QStringList({"Morning"}));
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
    // Every run before now has been dealt with: "Last Time Ran" moves up to
    // now (today's Late, at 23:00, is still owed).
    EXPECT_NEAR(ReadCalendarSettings().LastTimeRan, today + TimeFraction(8, 0), 1e-6);

    // A restart a minute later builds the same days again: nothing twice;
    // today's Late waits for its time.
    TCalendarScheduler restarted;
    restarted.Tick(today + TimeFraction(8, 1));
    EXPECT_EQ(overdue.size(), 1u);
    ASSERT_EQ(restarted.RunTimes.size(), 1u);
    EXPECT_EQ(restarted.RunTimes[0].ScheduleId, QStringLiteral("Late"));
    EXPECT_NEAR(restarted.RunTimes[0].RunAt, today + TimeFraction(23, 0), 1e-9);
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


// A shop's days with the program's own windows: the program is started at a
// time, its timer ticks the scheduler once a minute and the running-schedule
// windows start their events when the clock reaches them; closing the program
// closes its windows. The overdue prompts are caught (each one an offer).
class ShopDayTest : public CalendarSchedulerTest
{
protected:
    // A small disk mounted over the settings file's folder, holding what the
    // folder held (unmounted when it could not be made).
    static std::unique_ptr<TinyDisk> SettingsOnASmallDisk()
    {
        const QDir folder = QFileInfo(SettingsFilePath()).dir();
        QList<std::pair<QString, QByteArray>> files;
        for (const QString &name : folder.entryList(QDir::Files))
            files.append({name, readFile(folder.filePath(name))});
        auto disk = std::make_unique<TinyDisk>("256k", folder.path());
        if (disk->mounted()) {
            for (const auto &[name, bytes] : files) {
                QFile file(folder.filePath(name));
                EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << name.toStdString();
            }
        }
        return disk;
    }

    void SetUp() override
    {
        CalendarSchedulerTest::SetUp();
        TScheduleUi ui = ScheduleUi();
        ui.RunWindow = [this](std::unique_ptr<tSchedule> schedule, const TScheduleRunOptions &options) {
            handed << schedule->ScheduleId;
            auto *window = new TfmSchedule;
            window->SetSchedule(std::move(schedule), options);
            window->show();
        };
        SetScheduleUi(ui);
    }

    void TearDown() override
    {
        Close();
        CalendarSchedulerTest::TearDown();
    }

    static QList<TfmSchedule *> Windows()
    {
        QList<TfmSchedule *> windows;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<TfmSchedule *>(widget); window && window->isVisible())
                windows << window;
        }
        return windows;
    }

    void Step()
    {
        programClock.now = clock;
        program->Tick(clock);
        for (int i = 0; i < 4; ++i) {
            for (TfmSchedule *window : Windows())
                window->PollTimerTimer();
            QCoreApplication::processEvents();
        }
    }

    void Start(double at)
    {
        program = std::make_unique<TCalendarScheduler>();
        clock = at;
        Step();
    }

    // The program runs on to `until`, minute by minute.
    void RunUntil(double until)
    {
        const double minute = 1.0 / 1440;
        while (clock + minute <= until + 1e-9) {
            clock += minute;
            Step();
        }
    }

    // The clock is set to `at` (forward or back) while the program runs.
    void SetClock(double at)
    {
        clock = at;
        Step();
    }

    void Close()
    {
        CloseScheduleWindowsAtProgramEnd();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        program.reset();
    }

    // How often the schedule's events reached the register.
    int Ran(const QString &id) const
    {
        return int(std::count_if(
            sessions.starts.begin(), sessions.starts.end(), [&](const auto &start) { return start.SchedId == id; }));
    }

    QStringList Offered() const
    {
        QStringList ids;
        for (const auto &schedule : overdue)
            ids << schedule->ScheduleId;
        return ids;
    }

    // A schedule of several events of M1/S1.
    void StoreEvents(const QString &id, std::initializer_list<double> times)
    {
        std::vector<std::unique_ptr<tSchEvent>> events;
        for (const double t : times)
            events.push_back(Event(QStringLiteral("M1"), QStringLiteral("S1"), t));
        InsertSchedule(*Schedule(id, std::move(events)));
    }

    // The lines of `name` listing schedule `id` on every day of March 2024.
    static QStringList ListedEveryDay(const QString &name, const QString &id)
    {
        if (name == AutoSetsFileName)
            return {id + QStringLiteral("=3/1/2024,3/31/2024,1,1")};
        QStringList lines {QStringLiteral("3/1/2024")};
        for (int i = 0; i < 31; ++i)
            lines << QStringLiteral("%1=%2").arg(i).arg(id);
        return lines;
    }

    // The program's own "Schedule Overdue" prompt in place of the catcher.
    static void UseTheProgramsPrompt()
    {
        TScheduleUi ui = ScheduleUi();
        RegisterScheduleWindows();
        ui.OverduePrompt = ScheduleUi().OverduePrompt;
        SetScheduleUi(ui);
    }

    static QList<TfrmOvedueSched *> Prompts()
    {
        QList<TfrmOvedueSched *> prompts;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *prompt = qobject_cast<TfrmOvedueSched *>(widget); prompt && prompt->isVisible())
                prompts << prompt;
        }
        return prompts;
    }

    std::unique_ptr<TCalendarScheduler> program;
    double clock = 0;
    QStringList handed;
};

// A poll due at 19:33 every day. The program started at 19:30 hands it to its
// window; the shop closes the program at 19:32. Started again at 19:34 it
// offers the poll as overdue; started again at 19:32 it runs it at 19:33.
// Either way once, and a further restart adds nothing.
TEST_F(ShopDayTest, ARunHandedToItsWindowAndClosedOverIsStillOwed)
{
    StoreSchedule(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(19, 33));
    WriteCalendarFile(AutoSetsFileName, {"Poll=1/1/2024,12/31/2024,1,1"});
    for (const bool backBefore : {false, true}) {
        SCOPED_TRACE(backBefore ? "started again at 19:32" : "started again at 19:34");
        const double day = backBefore ? At(2024, 3, 20) : At(2024, 3, 12);
        WriteCalendarSettings(true, 0, 0);
        // The day before, the program ran through the poll as every day (its
        // very first start offers what the calendar had the day before).
        Start(day - 1 + TimeFraction(19, 0));
        RunUntil(day - 1 + TimeFraction(19, 40));
        Close();
        overdue.clear();
        const int ran = Ran(QStringLiteral("Poll"));
        ASSERT_GE(ran, 1);

        Start(day + TimeFraction(19, 30));
        RunUntil(day + TimeFraction(19, 32));
        ASSERT_EQ(Windows().size(), 1);
        EXPECT_TRUE(Windows()[0]->Lines().value(0).contains(QStringLiteral("19:33:00")));
        EXPECT_TRUE(Windows()[0]->Lines().value(0).contains(QStringLiteral("Pending")));
        Close();
        EXPECT_EQ(Ran(QStringLiteral("Poll")), ran);

        if (!backBefore) {
            Start(day + TimeFraction(19, 34));
            RunUntil(day + TimeFraction(19, 36));
            EXPECT_EQ(Offered(), QStringList({"Poll"}));
            EXPECT_EQ(Ran(QStringLiteral("Poll")), ran);
        } else {
            Start(day + TimeFraction(19, 32));
            RunUntil(day + TimeFraction(19, 32, 59));
            EXPECT_EQ(Ran(QStringLiteral("Poll")), ran);
            RunUntil(day + TimeFraction(19, 34));
            EXPECT_EQ(Ran(QStringLiteral("Poll")), ran + 1);
            EXPECT_TRUE(overdue.empty());
        }
        Close();
        Start(day + TimeFraction(19, 40));
        RunUntil(day + TimeFraction(19, 45));
        Close();
        EXPECT_EQ(Ran(QStringLiteral("Poll")), backBefore ? ran + 1 : ran);
        EXPECT_EQ(overdue.size(), backBefore ? 0u : 1u);
        overdue.clear();
    }
}

// Start time 06:00. The program runs from 08:00 and starts "Morning" (09:00);
// it is closed at 10:00 and "Mid" (10:30) is missed. Started again at 11:00,
// it offers "Mid" alone, once.
TEST_F(ShopDayTest, ARestartOffersWhatWasMissedAndNothingTwice)
{
    const double today = At(2024, 3, 12);
    WriteCalendarSettings(true, TimeFraction(6, 0), 0);
    StoreSchedule(QStringLiteral("Morning"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(9, 0));
    StoreSchedule(QStringLiteral("Mid"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(10, 30));
    WriteCalendarFile(AutoSetsFileName, {"Morning\tMid=3/12/2024,3/31/2024,1,1"});
    Start(today + TimeFraction(8, 0));
    RunUntil(today + TimeFraction(10, 0));
    Close();
    EXPECT_EQ(Ran(QStringLiteral("Morning")), 1);
    for (const double at : {TimeFraction(11, 0), TimeFraction(11, 10)}) {
        Start(today + at);
        RunUntil(today + at + TimeFraction(0, 3));
        Close();
    }
    EXPECT_EQ(Offered(), QStringList({"Mid"}));
    EXPECT_EQ(Ran(QStringLiteral("Morning")), 1);
    EXPECT_EQ(Ran(QStringLiteral("Mid")), 0);
}

// Closed for three days: the poll missed on each of them is offered in one
// prompt, which runs it once, now; the poll of the day runs at its time.
TEST_F(ShopDayTest, DaysMissedWhileClosedAreOfferedOnce)
{
    const double day = At(2024, 3, 4);
    WriteCalendarSettings(true, 0, 0);
    StoreSchedule(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(19, 33));
    WriteCalendarFile(AutoSetsFileName, {"Poll=3/1/2024,3/31/2024,1,1"});
    Start(day + TimeFraction(19, 0));
    RunUntil(day + TimeFraction(20, 0));
    Close();
    overdue.clear();
    ASSERT_EQ(Ran(QStringLiteral("Poll")), 1);

    Start(day + 4 + TimeFraction(10, 0));
    RunUntil(day + 4 + TimeFraction(10, 5));
    ASSERT_EQ(Offered(), QStringList({"Poll"}));
    ASSERT_EQ(overdue[0]->EventCount(), 1);
    EXPECT_NEAR(overdue[0]->Event(1)->Time(), TimeFraction(10, 4), 1e-9);
    EXPECT_EQ(overdue[0]->MissedRuns,
        std::vector<double>({day + 1 + TimeFraction(19, 33), day + 2 + TimeFraction(19, 33), day + 3 + TimeFraction(19, 33)}));
    RunUntil(day + 4 + TimeFraction(19, 40));
    EXPECT_EQ(Ran(QStringLiteral("Poll")), 2);
    Close();
    Start(day + 4 + TimeFraction(20, 0));
    RunUntil(day + 4 + TimeFraction(20, 5));
    EXPECT_EQ(overdue.size(), 1u);
    EXPECT_EQ(Ran(QStringLiteral("Poll")), 2);

    // The prompt lists the runs it stands for.
    TfrmOvedueSched prompt(std::move(overdue[0]));
    EXPECT_EQ(prompt.lblMissed->text(), QStringLiteral("3/5/2024 19:33:00\n3/6/2024 19:33:00\n3/7/2024 19:33:00"));
}

// A schedule put on today's calendar while the program runs, for later today,
// runs today; one put there for a time already past is not offered.
TEST_F(ShopDayTest, AScheduleAddedTodayForLaterTodayRuns)
{
    const double today = At(2024, 3, 12);
    WriteCalendarSettings(true, TimeFraction(6, 0), 0);
    StoreSchedule(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(9, 0));
    WriteCalendarFile(AutoSetsFileName, {"Poll=3/1/2024,3/31/2024,1,1"});
    Start(today + TimeFraction(8, 0));
    RunUntil(today + TimeFraction(12, 0));
    overdue.clear();
    StoreSchedule(QStringLiteral("Added"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(15, 0));
    StoreSchedule(QStringLiteral("Late"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(11, 0));
    WriteCalendarFile(CalendarFileName, {"3/12/2024", "0=Added\tLate"});
    RunUntil(today + TimeFraction(14, 59));
    EXPECT_EQ(Ran(QStringLiteral("Added")), 0);
    RunUntil(today + TimeFraction(15, 1));
    EXPECT_EQ(Ran(QStringLiteral("Added")), 1);
    // A schedule changed to a later time runs at the new time too.
    std::unique_ptr<tSchedule> changed = FindSchedule(QStringLiteral("Added"));
    changed->Event(1)->SetTime(TimeFraction(17, 0));
    RewriteSchedule(QStringLiteral("Added"), *changed);
    RunUntil(today + TimeFraction(17, 1));
    EXPECT_EQ(Ran(QStringLiteral("Added")), 2);
    EXPECT_TRUE(overdue.empty());
    EXPECT_EQ(Ran(QStringLiteral("Late")), 0);
}

// Every event of a schedule is a run: events at 08:00 and 20:00, the program
// open from 07:00 to 12:00 and started again at 21:00 offers the 20:00 one
// (alone), once.
TEST_F(ShopDayTest, EveryEventOfAScheduleIsOwed)
{
    const double today = At(2024, 3, 12);
    WriteCalendarSettings(true, 0, 0);
    StoreEvents(QStringLiteral("Twice"), {TimeFraction(8, 0), TimeFraction(20, 0)});
    WriteCalendarFile(AutoSetsFileName, {"Twice=3/1/2024,3/31/2024,1,1"});
    Start(today - 1 + TimeFraction(23, 0));
    RunUntil(today - 1 + TimeFraction(23, 5));
    Close();
    overdue.clear();
    const int ran = Ran(QStringLiteral("Twice"));

    Start(today + TimeFraction(7, 0));
    RunUntil(today + TimeFraction(12, 0));
    Close();
    EXPECT_EQ(Ran(QStringLiteral("Twice")), ran + 1);
    Start(today + TimeFraction(21, 0));
    RunUntil(today + TimeFraction(21, 3));
    Close();
    ASSERT_EQ(Offered(), QStringList({"Twice"}));
    // Offered at the first tick, which builds today's day.
    ASSERT_EQ(overdue[0]->EventCount(), 1);
    EXPECT_NEAR(overdue[0]->Event(1)->Time(), TimeFraction(21, 4), 1e-9);
    Start(today + TimeFraction(21, 10));
    RunUntil(today + TimeFraction(21, 15));
    EXPECT_EQ(overdue.size(), 1u);
    EXPECT_EQ(Ran(QStringLiteral("Twice")), ran + 1);
}

// The clock set back an hour, while the program runs and across a restart:
// the poll that ran does not run again.
TEST_F(ShopDayTest, AClockSetBackRunsNothingTwice)
{
    const double today = At(2024, 3, 12);
    WriteCalendarSettings(true, TimeFraction(6, 0), 0);
    StoreSchedule(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(9, 30));
    WriteCalendarFile(AutoSetsFileName, {"Poll=3/1/2024,3/31/2024,1,1"});
    Start(today + TimeFraction(9, 0));
    overdue.clear(); // the day before's poll, offered at the very first start
    RunUntil(today + TimeFraction(9, 45));
    EXPECT_EQ(Ran(QStringLiteral("Poll")), 1);
    SetClock(today + TimeFraction(8, 45));
    RunUntil(today + TimeFraction(9, 45));
    Close();
    Start(today + TimeFraction(9, 0));
    RunUntil(today + TimeFraction(9, 50));
    Close();
    EXPECT_EQ(Ran(QStringLiteral("Poll")), 1);
    EXPECT_TRUE(overdue.empty());
}

// The user cancels a calendar run's window before its time: declined, it is
// not offered at the next start.
TEST_F(ShopDayTest, ARunCancelledByTheUserIsNotOfferedAgain)
{
    const double today = At(2024, 3, 12);
    WriteCalendarSettings(true, TimeFraction(6, 0), 0);
    StoreSchedule(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(9, 30));
    WriteCalendarFile(AutoSetsFileName, {"Poll=3/1/2024,3/31/2024,1,1"});
    Start(today + TimeFraction(9, 15));
    overdue.clear(); // the day before's poll, offered at the very first start
    RunUntil(today + TimeFraction(9, 25));
    ASSERT_EQ(Windows().size(), 1);
    Windows()[0]->btnCancel->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RunUntil(today + TimeFraction(9, 35));
    Close();
    Start(today + TimeFraction(9, 40));
    RunUntil(today + TimeFraction(9, 45));
    EXPECT_EQ(Ran(QStringLiteral("Poll")), 0);
    EXPECT_TRUE(overdue.empty());
}

// Events at 08:00 and 20:00; the program, closed since the evening before,
// starts at 09:00. Its prompt lists the 08:00 run alone, and whatever the
// user answers ("Do Not Run", Escape, "Run"), the 20:00 run runs at 20:00,
// once; a restart offers nothing more.
TEST_F(ShopDayTest, TheOverduePromptDeclinesOnlyTheRunsItLists)
{
    UseTheProgramsPrompt();
    StoreEvents(QStringLiteral("Twice"), {TimeFraction(8, 0), TimeFraction(20, 0)});
    WriteCalendarFile(AutoSetsFileName, {"Twice=3/1/2024,3/31/2024,1,1"});
    enum Answer
    {
        DoNotRun,
        Escape,
        Run
    };
    for (const Answer answer : {DoNotRun, Escape, Run}) {
        SCOPED_TRACE(int(answer));
        const double day = At(2024, 3, 12) + int(answer);
        WriteCalendarSettings(true, 0, day - 1 + TimeFraction(21, 0));
        const int before = Ran(QStringLiteral("Twice"));
        Start(day + TimeFraction(9, 0));
        ASSERT_EQ(Prompts().size(), 1);
        TfrmOvedueSched *prompt = Prompts()[0];
        EXPECT_EQ(prompt->lblMissed->text(), QStringLiteral("3/%1/2024 08:00:00").arg(12 + int(answer)));
        switch (answer) {
        case DoNotRun:
            prompt->btnDoNotRun->click();
            break;
        case Escape:
            QTest::keyClick(prompt, Qt::Key_Escape);
            break;
        case Run:
            prompt->btnRun->click();
            break;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(Prompts().isEmpty());
        RunUntil(day + TimeFraction(9, 10));
        EXPECT_EQ(Ran(QStringLiteral("Twice")), before + (answer == Run ? 1 : 0));
        // The afternoon passes without a run due.
        SetClock(day + TimeFraction(19, 40));
        RunUntil(day + TimeFraction(19, 59));
        EXPECT_EQ(Ran(QStringLiteral("Twice")), before + (answer == Run ? 1 : 0));
        RunUntil(day + TimeFraction(20, 5));
        EXPECT_EQ(Ran(QStringLiteral("Twice")), before + (answer == Run ? 2 : 1));
        Close();
        Start(day + TimeFraction(21, 0));
        RunUntil(day + TimeFraction(21, 3));
        EXPECT_TRUE(Prompts().isEmpty());
        EXPECT_EQ(Ran(QStringLiteral("Twice")), before + (answer == Run ? 2 : 1));
        Close();
    }
}

// Closed from the evening of 3/8 to 3/12 14:00: whatever the day start, the
// runs missed on every day, the present one too, come in one prompt.
TEST_F(ShopDayTest, DaysMissedComeInOnePromptWhateverTheDayStart)
{
    StoreSchedule(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(8, 0));
    WriteCalendarFile(AutoSetsFileName, {"Poll=3/1/2024,3/31/2024,1,1"});
    for (const double start : {TimeFraction(0, 0), TimeFraction(6, 0), TimeFraction(20, 0)}) {
        SCOPED_TRACE(start * 24);
        overdue.clear();
        WriteCalendarSettings(true, start, At(2024, 3, 8, 21, 0));
        Start(At(2024, 3, 12, 14, 0, 1));
        RunUntil(At(2024, 3, 12, 14, 5, 1));
        Close();
        ASSERT_EQ(Offered(), QStringList({"Poll"}));
        EXPECT_EQ(overdue[0]->MissedRuns,
            std::vector<double>(
                {At(2024, 3, 9, 8, 0), At(2024, 3, 10, 8, 0), At(2024, 3, 11, 8, 0), At(2024, 3, 12, 8, 0)}));
    }
}

// "Drop" and "Keep" are on today's calendar, "Set" comes from a set. At 10:00
// the calendar is written again without Drop and the set is removed: neither
// runs, Keep does. Put on the calendar again, Drop runs after all.
TEST_F(ShopDayTest, ARunTakenOffTodaysCalendarDoesNotRun)
{
    const double today = At(2024, 3, 12);
    WriteCalendarSettings(true, TimeFraction(6, 0), today + TimeFraction(7, 0));
    StoreSchedule(QStringLiteral("Drop"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(15, 0));
    StoreSchedule(QStringLiteral("Keep"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(15, 30));
    StoreSchedule(QStringLiteral("Set"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(16, 0));
    WriteCalendarFile(CalendarFileName, {"3/12/2024", "0=Drop\tKeep"});
    WriteCalendarFile(AutoSetsFileName, {"Set=3/1/2024,3/31/2024,1,1"});
    Start(today + TimeFraction(9, 0));
    RunUntil(today + TimeFraction(10, 0));
    WriteCalendarFile(CalendarFileName, {"3/12/2024", "0=Keep"});
    WriteCalendarFile(AutoSetsFileName, {});
    RunUntil(today + TimeFraction(10, 5));
    SetClock(today + TimeFraction(14, 45));
    RunUntil(today + TimeFraction(16, 30));
    EXPECT_EQ(Ran(QStringLiteral("Drop")), 0);
    EXPECT_EQ(Ran(QStringLiteral("Set")), 0);
    EXPECT_EQ(Ran(QStringLiteral("Keep")), 1);
    EXPECT_TRUE(overdue.empty());

    WriteCalendarFile(CalendarFileName, {"3/12/2024", "0=Keep\tDrop"});
    std::unique_ptr<tSchedule> later = FindSchedule(QStringLiteral("Drop"));
    later->Event(1)->SetTime(TimeFraction(18, 0));
    RewriteSchedule(QStringLiteral("Drop"), *later);
    RunUntil(today + TimeFraction(16, 35));
    SetClock(today + TimeFraction(17, 45));
    RunUntil(today + TimeFraction(18, 5));
    EXPECT_EQ(Ran(QStringLiteral("Drop")), 1);
    EXPECT_EQ(Ran(QStringLiteral("Keep")), 1);
}

// Any id the schedule window takes is recorded: the runs missed while the
// program was closed are offered, once, for ids outside Latin-1 as for the
// others, and a record written before ("Café" on the first day) still reads.
TEST_F(ShopDayTest, EveryScheduleIdIsRecordedAndItsMissedRunsOffered)
{
    const double day = At(2024, 3, 12);
    const QStringList ids {QStringLiteral("Kasse €"), QStringLiteral("Früh–Spät"), QStringLiteral("Café"),
        QStringLiteral(" 50% 'Rabatt' ")};
    for (const QString &id : ids)
        StoreSchedule(id, QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(19, 33));
    WriteCalendarFile(
        AutoSetsFileName, {ids.join(QLatin1Char('\t')) + QStringLiteral("=3/1/2024,3/31/2024,1,1")});
    WriteCalendarSettings(true, 0, day - 1 + TimeFraction(20, 0));
    const QString cafe
        = QString::number(std::llround((day + TimeFraction(19, 33)) * 86400)) + QStringLiteral(" Café");
    OpenSettingsFile(QStringLiteral("CalendarFiles"))->writeString(QStringLiteral("Runs Dealt With"), cafe);

    Start(day + 2 + TimeFraction(10, 0));
    RunUntil(day + 2 + TimeFraction(10, 2));
    Close();
    ASSERT_EQ(overdue.size(), size_t(ids.size())) << Offered().join(", ").toStdString();
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        const auto it = std::find_if(
            overdue.begin(), overdue.end(), [&](const auto &s) { return s->ScheduleId == id; });
        ASSERT_NE(it, overdue.end());
        EXPECT_EQ((*it)->MissedRuns.size(), id == QStringLiteral("Café") ? 1u : 2u);
    }
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join("\n").toStdString();
    const size_t offers = overdue.size();

    Start(day + 2 + TimeFraction(10, 5));
    RunUntil(day + 2 + TimeFraction(10, 8));
    Close();
    EXPECT_EQ(overdue.size(), offers);
}

// The settings file on a full disk: the missed run is offered all the same,
// the failure is told once, and once there is room the record is written, so
// that a restart offers nothing twice.
TEST_F(ShopDayTest, ARecordThatCannotBeWrittenIsToldOnceAndDropsNoRun)
{
    const double day = At(2024, 3, 12);
    StoreSchedule(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(19, 33));
    WriteCalendarFile(AutoSetsFileName, {"Poll=3/1/2024,3/31/2024,1,1"});
    WriteCalendarSettings(true, 0, day - 1 + TimeFraction(20, 0));
    // The disk goes under the settings file's folder with what it held.
    const std::unique_ptr<TinyDisk> disk = SettingsOnASmallDisk();
    if (!disk->mounted())
        GTEST_SKIP() << disk->reason().toStdString();
    disk->fill();

    Start(day + 2 + TimeFraction(10, 0));
    RunUntil(day + 2 + TimeFraction(10, 5));
    ASSERT_EQ(Offered(), QStringList({"Poll"}));
    EXPECT_EQ(overdue[0]->MissedRuns.size(), 2u);
    ASSERT_EQ(answers->messages().size(), 1) << answers->messages().join("\n").toStdString();
    EXPECT_TRUE(answers->messages()[0].contains(QStringLiteral("No space left on device")))
        << answers->messages()[0].toStdString();

    disk->makeRoom();
    RunUntil(day + 2 + TimeFraction(10, 7));
    Close();
    Start(day + 2 + TimeFraction(10, 10));
    RunUntil(day + 2 + TimeFraction(10, 12));
    Close();
    EXPECT_EQ(overdue.size(), 1u);
    EXPECT_EQ(answers->messages().size(), 1);
}

// "Keep" (10:11) and "Drop" (10:12) are on today's calendar, or in a set. After
// the first tick the file is renamed away, or a folder stands in its place,
// until 10:12:40: both run at their time, the trouble is told once, and the
// file read again takes up the day as it was.
TEST_F(ShopDayTest, ACalendarFileThatCannotBeReadForAWhileTakesNoRunAway)
{
    StoreSchedule(QStringLiteral("Keep"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(10, 11));
    StoreSchedule(QStringLiteral("Drop"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(10, 12));
    const double day = At(2024, 3, 12);
    int round = 0;
    for (const QString &name : {CalendarFileName, AutoSetsFileName}) {
        for (const QString &away : {QStringLiteral(" renamed away"), QStringLiteral(" a folder in place")}) {
            const bool folderInPlace = away == QStringLiteral(" a folder in place");
            SCOPED_TRACE((name + away).toStdString());
            const double today = day + round++;
            const int before = Ran(QStringLiteral("Keep"));
            const qsizetype told = answers->messages().size();
            WriteCalendarSettings(true, TimeFraction(6, 0), today + TimeFraction(7, 0));
            WriteCalendarFile(CalendarFileName,
                name == CalendarFileName
                    ? QStringList({"3/12/2024", QStringLiteral("%1=Keep\tDrop").arg(round - 1)})
                    : QStringList());
            WriteCalendarFile(AutoSetsFileName,
                name == AutoSetsFileName ? QStringList({"Keep\tDrop=3/1/2024,3/31/2024,1,1"}) : QStringList());
            Start(today + TimeFraction(10, 0));
            const QString path = QDir(dataFolder).filePath(name);
            ASSERT_TRUE(QFile::rename(path, path + ".away"));
            if (folderInPlace) {
                ASSERT_TRUE(QDir().mkdir(path));
            }
            RunUntil(today + TimeFraction(10, 12));
            if (folderInPlace) {
                ASSERT_TRUE(QDir().rmdir(path));
            }
            ASSERT_TRUE(QFile::rename(path + ".away", path));
            SetClock(today + TimeFraction(10, 12, 40));
            RunUntil(today + TimeFraction(10, 20));
            EXPECT_EQ(Ran(QStringLiteral("Keep")), before + 1);
            EXPECT_EQ(Ran(QStringLiteral("Drop")), before + 1);
            EXPECT_TRUE(overdue.empty()) << Offered().join(", ").toStdString();
            ASSERT_EQ(answers->messages().size(), told + 1) << answers->messages().join("\n").toStdString();
            EXPECT_TRUE(answers->messages().last().contains(path)) << answers->messages().last().toStdString();
            Close();
        }
    }
}

// "Gone" (10:11) is listed every day by one calendar file, "Daily" (10:12) by
// the other. At 10:05 the user deletes the first file to stop what it lists:
// today's list keeps Gone; the next day's build has none of its runs while
// Daily runs on both days and the mark moves on. The one message says what
// happens, and a restart offers nothing.
TEST_F(ShopDayTest, ACalendarFileDeletedOnPurposeIsAnEmptyListFromTheNextDayOn)
{
    StoreSchedule(QStringLiteral("Gone"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(10, 11));
    StoreSchedule(QStringLiteral("Daily"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(10, 12));
    const double day = At(2024, 3, 12);
    int round = 0;
    for (const QString &name : {CalendarFileName, AutoSetsFileName}) {
        SCOPED_TRACE(name.toStdString());
        const double today = day + 3 * round++;
        const QString deleted = name;
        const QString kept = name == CalendarFileName ? AutoSetsFileName : CalendarFileName;
        WriteCalendarSettings(true, TimeFraction(6, 0), today + TimeFraction(7, 0));
        WriteCalendarFile(deleted, ListedEveryDay(deleted, QStringLiteral("Gone")));
        WriteCalendarFile(kept, ListedEveryDay(kept, QStringLiteral("Daily")));
        const int gone = Ran(QStringLiteral("Gone"));
        const int daily = Ran(QStringLiteral("Daily"));
        const qsizetype told = answers->messages().size();
        const QString path = QDir(dataFolder).filePath(deleted);

        Start(today + TimeFraction(10, 0));
        RunUntil(today + TimeFraction(10, 5));
        ASSERT_TRUE(QFile::remove(path));
        RunUntil(today + TimeFraction(10, 20));
        EXPECT_EQ(Ran(QStringLiteral("Gone")), gone + 1);
        EXPECT_EQ(Ran(QStringLiteral("Daily")), daily + 1);
        ASSERT_EQ(answers->messages().size(), told + 1) << answers->messages().join("\n").toStdString();
        EXPECT_TRUE(answers->messages().last().contains(path)) << answers->messages().last().toStdString();

        SetClock(today + 1 + TimeFraction(5, 58));
        RunUntil(today + 1 + TimeFraction(10, 20));
        EXPECT_EQ(Ran(QStringLiteral("Gone")), gone + 1);
        EXPECT_EQ(Ran(QStringLiteral("Daily")), daily + 2);
        EXPECT_GE(ReadCalendarSettings().LastTimeRan, today + 1 + TimeFraction(10, 12));
        Close();
        Start(today + 1 + TimeFraction(10, 30));
        RunUntil(today + 1 + TimeFraction(10, 33));
        Close();
        EXPECT_TRUE(overdue.empty()) << Offered().join(", ").toStdString();
        EXPECT_EQ(Ran(QStringLiteral("Gone")), gone + 1);
        EXPECT_EQ(answers->messages().size(), told + 1) << answers->messages().join("\n").toStdString();
    }
}

// "Held" (10:11) is listed every day by one calendar file, "Daily" (10:12) by
// the other. Before the next day's build the first file cannot be read (a
// folder stands in its place, or a pipe): Daily runs at its time, Held waits,
// told once (by each start of the program), and the mark waits for it. Once
// the file reads whole (at 11:00)
// Held's run of the day is offered, once; also when the program was closed
// and started again while the file could not be read.
TEST_F(ShopDayTest, ACalendarFileUnreadableAtTheDaysBuildHoldsBackOnlyItsOwnRuns)
{
    StoreSchedule(QStringLiteral("Held"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(10, 11));
    StoreSchedule(QStringLiteral("Daily"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(10, 12));
    const double day = At(2024, 3, 12);
    int round = 0;
    for (const QString &name : {CalendarFileName, AutoSetsFileName}) {
        for (const bool pipe : {false, true}) {
            for (const bool restart : {false, true}) {
                SCOPED_TRACE((name + (pipe ? " a pipe" : " a folder") + (restart ? " restarted" : "")).toStdString());
                const double today = day + 2 * round++;
                const QString held = name;
                const QString kept = name == CalendarFileName ? AutoSetsFileName : CalendarFileName;
                WriteCalendarSettings(true, TimeFraction(6, 0), today + TimeFraction(19, 0));
                WriteCalendarFile(held, ListedEveryDay(held, QStringLiteral("Held")));
                WriteCalendarFile(kept, ListedEveryDay(kept, QStringLiteral("Daily")));
                const int ranHeld = Ran(QStringLiteral("Held"));
                const int daily = Ran(QStringLiteral("Daily"));
                const qsizetype told = answers->messages().size();
                const QString path = QDir(dataFolder).filePath(held);
                const double next = today + 1;

                Start(today + TimeFraction(20, 0));
                SetClock(next + TimeFraction(5, 0));
                ASSERT_TRUE(QFile::rename(path, path + ".away"));
                if (pipe) {
                    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                } else {
                    ASSERT_TRUE(QDir().mkdir(path));
                }
                SetClock(next + TimeFraction(5, 58));
                RunUntil(next + TimeFraction(10, 20));
                EXPECT_EQ(Ran(QStringLiteral("Daily")), daily + 1);
                EXPECT_EQ(Ran(QStringLiteral("Held")), ranHeld);
                EXPECT_TRUE(overdue.empty()) << Offered().join(", ").toStdString();
                EXPECT_LE(ReadCalendarSettings().LastTimeRan, next + TimeFraction(6, 0) + 1e-6);
                if (restart) {
                    Close();
                    Start(next + TimeFraction(10, 40));
                    RunUntil(next + TimeFraction(10, 45));
                    EXPECT_TRUE(overdue.empty()) << Offered().join(", ").toStdString();
                }
                // Told once by each start of the program.
                const qsizetype tells = told + (restart ? 2 : 1);
                ASSERT_EQ(answers->messages().size(), tells) << answers->messages().join("\n").toStdString();
                EXPECT_TRUE(answers->messages().last().contains(path)) << answers->messages().last().toStdString();

                if (pipe) {
                    ASSERT_TRUE(QFile::remove(path));
                } else {
                    ASSERT_TRUE(QDir().rmdir(path));
                }
                ASSERT_TRUE(QFile::rename(path + ".away", path));
                SetClock(next + TimeFraction(11, 0));
                RunUntil(next + TimeFraction(11, 5));
                ASSERT_EQ(Offered(), QStringList({"Held"}));
                EXPECT_EQ(overdue[0]->MissedRuns, std::vector<double>({next + TimeFraction(10, 11)}));
                EXPECT_GE(ReadCalendarSettings().LastTimeRan, next + TimeFraction(11, 0));
                Close();
                Start(next + TimeFraction(11, 10));
                RunUntil(next + TimeFraction(11, 13));
                Close();
                EXPECT_EQ(overdue.size(), 1u);
                EXPECT_EQ(Ran(QStringLiteral("Daily")), daily + 1);
                EXPECT_EQ(answers->messages().size(), tells) << answers->messages().join("\n").toStdString();
                overdue.clear();
            }
        }
    }
}

// A line that cannot be read is told without waiting for anyone: the tick
// hands the runs due and moves the mark while the message stands.
TEST_F(ShopDayTest, AMessageAboutACalendarLineHoldsUpNothing)
{
    const double today = At(2024, 3, 12);
    StoreSchedule(QStringLiteral("Keep"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(10, 11));
    WriteCalendarSettings(true, 0, today + TimeFraction(7, 0));
    WriteCalendarFile(CalendarFileName, {"3/12/2024", "x=Keep", "0=Keep"});
    // The messages reach the program's own presenters: the modal box, which
    // waits, and the posted one, which does not.
    TShownAndPosted messages(answers);
    Start(today + TimeFraction(10, 0));
    RunUntil(today + TimeFraction(10, 15));
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join("\n").toStdString();
    ASSERT_EQ(messages.posted.size(), 1);
    EXPECT_TRUE(messages.posted[0].contains(QStringLiteral("x=Keep")));
    EXPECT_EQ(Ran(QStringLiteral("Keep")), 1);
    EXPECT_GT(ReadCalendarSettings().LastTimeRan, today + TimeFraction(10, 11));
}

// The program runs on a full disk when the 19:33 poll starts: the record of
// its start fails and is told; once there is room a later tick writes it, so
// that a restart neither offers nor runs it again.
TEST_F(ShopDayTest, AStartWhoseRecordFailedIsWrittenLater)
{
    const double day = At(2024, 3, 12);
    StoreSchedule(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(19, 33));
    WriteCalendarFile(AutoSetsFileName, {"Poll=3/1/2024,3/31/2024,1,1"});
    WriteCalendarSettings(true, 0, day + TimeFraction(19, 0));
    const std::unique_ptr<TinyDisk> disk = SettingsOnASmallDisk();
    if (!disk->mounted())
        GTEST_SKIP() << disk->reason().toStdString();
    Start(day + TimeFraction(19, 20));
    disk->fill();
    RunUntil(day + TimeFraction(19, 35));
    ASSERT_EQ(Ran(QStringLiteral("Poll")), 1);
    ASSERT_FALSE(answers->messages().isEmpty());
    EXPECT_TRUE(answers->messages()[0].contains(QStringLiteral("No space left on device")));
    disk->makeRoom();
    RunUntil(day + TimeFraction(19, 37));
    Close();
    Start(day + TimeFraction(19, 40));
    RunUntil(day + TimeFraction(19, 50));
    Close();
    EXPECT_TRUE(overdue.empty());
    EXPECT_EQ(Ran(QStringLiteral("Poll")), 1);
}

// The 08:00 poll missed while closed is offered at 09:00, in front of the
// main window, and accepted; the program is closed at 09:02, before the run
// window starts it. The next start offers it again; accepted, it runs once,
// and a further start has nothing more.
TEST_F(ShopDayTest, AnAcceptedRunClosedBeforeItStartsIsOfferedAgain)
{
    UseTheProgramsPrompt();
    QMainWindow main;
    main.show();
    const double day = At(2024, 3, 12);
    StoreSchedule(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(8, 0));
    WriteCalendarFile(AutoSetsFileName, {"Poll=3/1/2024,3/31/2024,1,1"});
    WriteCalendarSettings(true, 0, day - 1 + TimeFraction(21, 0));
    Start(day + TimeFraction(9, 0));
    ASSERT_EQ(Prompts().size(), 1);
    EXPECT_EQ(kwa::ui::ownerWindow(Prompts()[0]), &main);
    Prompts()[0]->btnRun->click();
    RunUntil(day + TimeFraction(9, 2));
    Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Ran(QStringLiteral("Poll")), 0);

    Start(day + TimeFraction(9, 10));
    ASSERT_EQ(Prompts().size(), 1);
    EXPECT_EQ(Prompts()[0]->lblMissed->text(), QStringLiteral("3/12/2024 08:00:00"));
    Prompts()[0]->btnRun->click();
    RunUntil(day + TimeFraction(9, 20));
    EXPECT_EQ(Ran(QStringLiteral("Poll")), 1);
    Close();
    Start(day + TimeFraction(9, 30));
    RunUntil(day + TimeFraction(9, 35));
    EXPECT_TRUE(Prompts().isEmpty());
    EXPECT_EQ(Ran(QStringLiteral("Poll")), 1);
    EXPECT_TRUE(ReadRunsAccepted().isEmpty());
}

// Ten schedules of four events, the program closed for 400 days: one prompt
// per schedule, each telling the count of the runs it stands for, the first
// and the last; the record keeps none of the runs before the start.
TEST_F(ShopDayTest, ALongAbsenceMakesOneReadablePromptPerSchedule)
{
    UseTheProgramsPrompt();
    const double today = At(2025, 4, 15);
    QStringList ids;
    for (int i = 0; i < 10; ++i) {
        ids << QStringLiteral("Shop %1").arg(i);
        StoreEvents(
            ids.last(), {TimeFraction(1, i), TimeFraction(7, i), TimeFraction(13, i), TimeFraction(19, i)});
    }
    // "Old" ran only in the first days of the absence.
    StoreEvents(QStringLiteral("Old"), {TimeFraction(9, 0)});
    WriteCalendarFile(AutoSetsFileName,
        {ids.join(QLatin1Char('\t')) + QStringLiteral("=1/1/2024,12/31/2025,1,1"), "Old=3/1/2024,3/20/2024,1,1"});
    WriteCalendarSettings(true, 0, today - 400 + TimeFraction(20, 0));
    Start(today + TimeFraction(10, 0));
    const QList<TfrmOvedueSched *> prompts = Prompts();
    ASSERT_EQ(prompts.size(), 10);
    QStringList prompted;
    for (TfrmOvedueSched *prompt : prompts) {
        prompted << prompt->lblScheduleId->text();
        if (prompt->lblScheduleId->text() == QStringLiteral("Shop 3")) {
            // 366 days of four runs, and today's 01:03 and 07:03; the 33 days
            // before them are told by their count and their first run.
            EXPECT_EQ(prompt->lblMissed->text(),
                QStringLiteral("1466 runs missed\nthe first 4/14/2024 01:03:00\nthe last 4/15/2025 07:03:00\n"
                               "132 earlier runs, the first 3/12/2024 01:03:00, are left out: they were missed "
                               "more than 366 days ago."));
        }
    }
    prompted.sort();
    EXPECT_EQ(prompted, ids);
    // A schedule with no run in the days offered is told in a message.
    EXPECT_EQ(answers->messages(),
        QStringList({"Schedule Old: 9 earlier runs, the first 3/12/2024 09:00:00, are left out: they were missed "
                     "more than 366 days ago."}));
    const QStringList kept = ReadRunsDealtWith();
    EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [&](const QString &key) {
        return CalendarRunDue(key) >= today + TimeFraction(10, 0);
    })) << kept.size();
    EXPECT_NEAR(ReadCalendarSettings().LastTimeRan, today + TimeFraction(10, 0), 1e-6);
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
