#include "schedule_test_support.h"

#include "app/calendar_scheduler.h"
#include "app/effector.h"
#include "app/main_menu.h"
#include "app/schedule_commands.h"
#include "app/schedule_windows.h"
#include "platform/commands/command_registry.h"
#include "platform/commands/shell_hooks.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace {

class ScheduleCommandsTest : public ScheduleTest
{
protected:
    void SetUp() override
    {
        ScheduleTest::SetUp();
        // The registration fills the window hooks; the fixture's catch the
        // run again, and the list answers with a schedule of its choosing.
        TScheduleUi ours = ScheduleUi();
        RegisterScheduleCommands();
        ours.ScheduleList = [this](int mode) -> std::unique_ptr<tSchedule> {
            modes << mode;
            if (mode != 0)
                return nullptr;
            auto schedule = std::make_unique<tSchedule>(nullptr);
            schedule->ScheduleId = QStringLiteral("Chosen");
            schedule->RunMode = RmListNow;
            return schedule;
        };
        SetScheduleUi(ours);
    }

    void TearDown() override
    {
        using namespace kwa::hooks::names;
        for (const QString &name : {PollASchedule, DoSchedMaint, EditCalendar, CalendarTick})
            kwa::commands::unregister(name);
        ScheduleTest::TearDown();
    }

    QList<int> modes;
};

TEST_F(ScheduleCommandsTest, TheShellReachesTheScheduleListTheRunAndTheCalendarTick)
{
    using namespace kwa::hooks::names;
    programClock.now = At(2024, 6, 1, 9, 0);
    EXPECT_TRUE(kwa::commands::runCommand(PollASchedule));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->ScheduleId, QStringLiteral("Chosen"));
    EXPECT_FALSE(runs[0]->StartedByCalendar);
    EXPECT_TRUE(kwa::commands::runCommand(DoSchedMaint));
    EXPECT_EQ(modes, QList<int>({0, 1}));
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_TRUE(kwa::commands::isRegistered(EditCalendar));

    // The main window's timer reaches the program's scheduler.
    WriteCalendarSettings(true, TimeFraction(6, 0), 0);
    const auto tick = kwa::commands::hook<kwa::hooks::CalendarTick>(CalendarTick);
    ASSERT_TRUE(tick);
    CalendarScheduler().NextBuild = 0;
    tick(programClock.now);
    EXPECT_NEAR(CalendarScheduler().NextBuild, At(2024, 6, 1, 6, 0), 1e-9);
    CalendarScheduler().NextBuild = 0;
}


// The main window closed as a window manager closes it (Alt+F4) while a
// calendar run's window waits for its time: the program's loop ends, the
// schedule window closes with it, and the next start offers the run as
// overdue, as after any restart.
TEST_F(ScheduleCommandsTest, ClosingTheMainWindowEndsTheProgramAndItsRunsAreOwed)
{
    MachineWithScript(QStringLiteral("M1"), QStringLiteral("S1"));
    const double today = At(2024, 6, 3);
    WriteCalendarSettings(true, 0, today - 1 + TimeFraction(20, 0));
    StoreSchedule(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(19, 33));
    WriteCalendarFile(AutoSetsFileName, {"Poll=6/1/2024,6/30/2024,1,1"});
    // The program's own running-schedule windows.
    TScheduleUi ours = ScheduleUi();
    RegisterScheduleWindows();
    ours.RunWindow = ScheduleUi().RunWindow;
    SetScheduleUi(ours);

    TdmEffector effector;
    auto *main = new TfrmMainMenu(
        effector, nullptr, QStringLiteral("KwaTestClose%1").arg(QCoreApplication::applicationPid()));
    main->FirstActivation = false;
    main->show();
    {
        TCalendarScheduler program;
        for (const double t : {TimeFraction(19, 30), TimeFraction(19, 31)}) {
            programClock.now = today + t;
            program.Tick(programClock.now);
        }
    }
    QPointer<TfmSchedule> window;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<TfmSchedule *>(widget); found && found->isVisible())
            window = found;
    }
    ASSERT_TRUE(window);

    QTimer::singleShot(0, main, [main] { main->close(); });
    // Should the program not end, the test ends the loop itself (a timer of
    // the test's own: one left behind would end a later test's loops).
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    guard.stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    if (window)
        window->CloseAtProgramEnd();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete main;

    TCalendarScheduler next;
    for (const double t : {TimeFraction(19, 34), TimeFraction(19, 35)}) {
        programClock.now = today + t;
        next.Tick(programClock.now);
    }
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0]->ScheduleId, QStringLiteral("Poll"));
}

} // namespace
