#include "schedule_test_support.h"

#include "app/calendar_scheduler.h"
#include "app/schedule_commands.h"
#include "platform/commands/command_registry.h"
#include "platform/commands/shell_hooks.h"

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
    EXPECT_NEAR(CalendarScheduler().NextBuild, At(2024, 5, 31, 6, 0), 1e-9);
    CalendarScheduler().NextBuild = 0;
}

} // namespace
