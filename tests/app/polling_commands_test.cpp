#include "app/effector.h"
#include "app/polling_commands.h"
#include "polling/action.h"
#include "platform/commands/command_registry.h"
#include "platform/commands/shell_hooks.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/form_factories.h"
#include "reportdata/reportdata_startup.h"
#include "tests/support/simulator_paths.h"
#include "tests/support/simulator_process.h"
#include "tests/polling/polling_test_support.h"

#include <gtest/gtest.h>

using namespace kwa::hooks;

// The shell reaches the polling model only through the names registered at
// start-up: what it asks of them must come from the machine file and the
// pending queue.
class PollingCommandsTest : public PollingTest
{
protected:
    void SetUp() override
    {
        PollingTest::SetUp();
        // The poll index stays open from first use: earlier tests of this
        // program may have opened it under a root that is gone.
        FreeDmAllPolls();
        RegisterPollingCommands();
    }

    // Leaves the registry as other tests of this program expect it.
    void TearDown() override
    {
        for (const QString &name : kwa::commands::registeredNames())
            kwa::commands::unregister(name);
        FreeDmAllPolls();
        PollingTest::TearDown();
    }
};

TEST_F(PollingCommandsTest, LookUpsAnswerFromTheMachineFileAndTheQueue)
{
    auto shop = AddMachine(QStringLiteral("SHOP2"), QStringLiteral("Direct to COM2"));
    AddMachine(QStringLiteral("SHOP1"));

    const auto ids = kwa::commands::hook<kwa::hooks::ListMachineIds>(names::ListMachineIds);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids(), (QStringList {QStringLiteral("SHOP1"), QStringLiteral("SHOP2")}));

    const auto find = kwa::commands::hook<FindMachineEcr>(names::FindMachineEcr);
    ASSERT_TRUE(find);
    std::shared_ptr<tEcr> ecr = find(QStringLiteral("SHOP2"));
    ASSERT_NE(ecr, nullptr);
    EXPECT_EQ(ecr->ClassName(), tPollTestEcr::StaticClass().Name());
    EXPECT_EQ(find(QStringLiteral("NOSUCH")), nullptr);
    EXPECT_EQ(find(QStringLiteral("'; DROP TABLE Machine; --")), nullptr);
    EXPECT_EQ(ids().size(), 2);

    // An event left pending shows its port; failing the pending events
    // empties the queue.
    sessions.hold = true;
    Queue(*shop);
    const auto count = kwa::commands::hook<PendingEventCount>(names::PendingEventCount);
    const auto ports = kwa::commands::hook<GetPendingPorts>(names::GetPendingPorts);
    const auto fail = kwa::commands::hook<kwa::hooks::FailPendingEvents>(names::FailPendingEvents);
    ASSERT_TRUE(count && ports && fail);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(ports(), QStringList {QStringLiteral("Direct to COM2")});
    fail();
    EXPECT_EQ(count(), 0);
}

TEST_F(PollingCommandsTest, RetrySettingsGoThroughTheQueue)
{
    const auto set = kwa::commands::hook<SetRetries>(names::SetRetries);
    const auto get = kwa::commands::hook<GetRetries>(names::GetRetries);
    ASSERT_TRUE(set && get);
    set(3, 7, 45);
    EXPECT_EQ(get(), (QList<int> {3, 7, 45}));
}

TEST_F(PollingCommandsTest, EveryPollingCommandAndTheBrowserAreRegistered)
{
    for (const QString &name : {names::QueuePromptedPoll, names::QueueSaveAPrg, names::QueueSaveSelectedPrgs,
             names::QueueSaveAllPrg, names::QueueSendAPrg, names::QueueSendSelectedPrgs, names::QueueSendAllPrg,
             names::PollAScript, names::ScriptMaint, names::DoMachineMaint})
        EXPECT_TRUE(kwa::commands::isRegistered(name)) << name.toStdString();
    std::unique_ptr<QWidget> browser(kwa::commands::createWindow(names::TfrmAllPolls, nullptr));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->metaObject()->className(), QByteArray("TfrmAllPolls"));
}

TEST_F(PollingCommandsTest, GetActionNeedsAMachineAndGivesWhatTheUserBuilt)
{
    EXPECT_TRUE(kwa::commands::isRegistered(names::SelectActionFor));
    AddMachine(QStringLiteral("SHOP1"));
    TdmEffector effector;
    std::unique_ptr<TObject> action;
    EXPECT_FALSE(effector.GetAction(action));

    // The user's choice stands in for the "Select Action" dialog.
    bool cancel = false;
    kwa::commands::registerHook<SelectActionFor>(names::SelectActionFor,
        [&cancel](tEcr &ecr) -> std::unique_ptr<TObject> {
            if (cancel)
                return nullptr;
            return tActn::CreateFor<tActn>(nullptr, ecr);
        });
    effector.Machine = kwa::commands::hook<FindMachineEcr>(names::FindMachineEcr)(QStringLiteral("SHOP1"));
    ASSERT_NE(effector.Machine, nullptr);
    EXPECT_TRUE(effector.GetAction(action));
    EXPECT_NE(dynamic_cast<tActn *>(action.get()), nullptr);
    cancel = true;
    EXPECT_FALSE(effector.GetAction(action));
    EXPECT_EQ(action, nullptr);
}

// The program's session controller, made by its registered name as the
// program start makes it, polls a machine on a port that stands for the
// register simulator: the poll lands in the poll index for the browser.
TEST_F(PollingCommandsTest, TheRegisteredSessionControllerPollsTheSimulator)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        RegisterReportDataClasses();
    }
    root->makeCurrent();
    SimulatorProcess simulator;
    simulator.process.start(simulatorProgram(),
        {QStringLiteral("--data"), simulatorFixtures(), QStringLiteral("--stdin"), QStringLiteral("--com"),
            QStringLiteral("5")});
    ASSERT_TRUE(simulator.process.waitForStarted(SimulatorProcess::Wait));
    ASSERT_TRUE(simulator.readLine().startsWith("PTY "));
    ASSERT_TRUE(simulator.readLine().startsWith("COM5 ")); // the registry now maps COM5 to it

    std::unique_ptr<QWidget> ctrl(kwa::commands::createWindow(QStringLiteral("TfmComCtrl"), nullptr));
    ASSERT_NE(ctrl, nullptr);
    ASSERT_EQ(SessionStarter(), dynamic_cast<ISessionStarter *>(ctrl.get()));

    auto machine = AddMachine(QStringLiteral("SHOP1"), QStringLiteral("Direct to COM5"),
        tEcrKwa3000V0302::StaticClass());
    std::unique_ptr<tActn> action = ReportAction(*machine, QStringLiteral("Inventory"));
    std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
        machine->CommPort(), machine->MachineId(), QStringLiteral("Script"), QStringLiteral("User"), false);
    HistoryQueue().AddPending(*event);
    HistoryQueue().StartPort(machine->CommPort());
    ASSERT_TRUE(PumpUntil([] { return HistoryQueue().GetPendingList().isEmpty() && !HistoryQueue().IsPortBusy(QStringLiteral("Direct to COM5")); }, 90000));

    std::vector<int> statuses;
    HistoryQueue().WalkHistory([&](const tHistoryEvent &e, int, int) {
        statuses.push_back(e.Status);
        return true;
    });
    EXPECT_EQ(statuses, std::vector<int> {HsSuccessful});
    tEcrRpt().OpenAllPolls();
    EXPECT_EQ(dmAllPolls()->tblAllPolls()->recordCount(), 1);
    ctrl.reset();
    EXPECT_EQ(SessionStarter(), nullptr);
    EXPECT_TRUE(simulator.stop());
}
