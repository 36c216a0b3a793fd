/*
 * Connects the shell's named hooks, commands and windows to the polling classes, so that callers
 * need only a name and a signature. The handlers capture nothing and ask for the history queue or
 * a machine at the time of the call. Machine look-ups hand out a driver that keeps its machine
 * alive, and script commands first let a machine be chosen.
 */
#include "app/polling_commands.h"

#include "platform/commands/command_registry.h"
#include "platform/commands/shell_hooks.h"
#include "polling/action.h"
#include "polling/history.h"
#include "polling/machine.h"
#include "polling/script.h"
#include "polling_ui/comm_ctrl_form.h"
#include "registers/ecr.h"
#include "reports/all_polls_browser.h"
#include "reports/inventory_windows.h"

#include <QWidget>

#include <memory>

namespace {

using namespace kwa::hooks;

// The driver of a machine, kept alive with its machine for as long as the
// caller holds it.
std::shared_ptr<tEcr> DriverOf(std::unique_ptr<tMachine> machine)
{
    // A cancelled or failed look-up and a machine without a driver both give null, so callers have
    // one case to test.
    if (!machine || !machine->GetEcr())
        return nullptr;
    std::shared_ptr<tMachine> owner(std::move(machine));
    // This shared_ptr points to the driver but counts references to the machine. The machine is
    // freed with the last copy, and the driver is not deleted through this pointer itself.
    return std::shared_ptr<tEcr>(owner, owner->GetEcr());
}

void RunScriptForChosenMachine(int scriptMode)
{
    std::unique_ptr<tMachine> machine = SelectMachine(0);
    if (!machine)
        return;
    // The script is declared after the machine, so it is destroyed first, while the machine and
    // driver it was selected with still exist. With a mode other than 0 the work ends with the
    // selection, and the returned script is dropped.
    std::unique_ptr<tScrpt> script = SelectScript(machine.get(), machine->GetEcr(), scriptMode);
    if (!script || scriptMode != 0)
        return;
    script->Run(*machine, 0, 0, 0, QString(), QStringLiteral("User"), false, nullptr);
}

} // namespace

void RegisterPollingCommands()
{
    using kwa::commands::registerCommand;
    using kwa::commands::registerHook;
    using kwa::commands::registerWindow;

    // The leading colons pick the global function; the hook type of the same name is visible here
    // as well.
    registerHook<kwa::hooks::OpenMachineFile>(names::OpenMachineFile, [] { ::OpenMachineFile(); });
    // The returned queue is dropped; calling the accessor is the whole step.
    registerHook<kwa::hooks::CreatePendingQueue>(names::CreatePendingQueue, [] { HistoryQueue(); });
    registerHook<kwa::hooks::PendingEventCount>(names::PendingEventCount,
        [] { return static_cast<int>(HistoryQueue().GetPendingList().size()); });
    registerHook<kwa::hooks::FailPendingEvents>(names::FailPendingEvents, [] { HistoryQueue().FailPendingEvents(); });
    registerHook<kwa::hooks::GetPendingPorts>(names::GetPendingPorts, [] { return HistoryQueue().GetPendingPorts(); });
    registerHook<kwa::hooks::ShowPortHistory>(names::ShowPortHistory,
        [](const QString &name) { HistoryQueue().ShowPortHistory(name); });
    // The order is part of the contract: initial retries, deferred retries, wait time.
    // CurrentRetries reads them by position and ignores a shorter list.
    registerHook<kwa::hooks::GetRetries>(names::GetRetries, [] {
        const tHistory &queue = HistoryQueue();
        return QList<int> {queue.GetInitRetry(), queue.GetDefRetry(), queue.GetWaitTime()};
    });
    registerHook<kwa::hooks::SetRetries>(names::SetRetries, [](int initRetry, int defRetry, int waitTime) {
        tHistory &queue = HistoryQueue();
        queue.SetInitRetry(initRetry);
        queue.SetDefRetry(defRetry);
        queue.SetWaitTime(waitTime);
    });
    registerHook<kwa::hooks::CloseHistoryTables>(names::CloseHistoryTables, [] { CloseHistoryQueue(); });
    registerHook<kwa::hooks::ListMachineIds>(names::ListMachineIds, [] {
        QStringList ids;
        ::ListMachineIds(ids);
        return ids;
    });
    registerHook<kwa::hooks::FindMachineEcr>(names::FindMachineEcr,
        [](const QString &id) { return DriverOf(FindMachine(id)); });
    // The parent widget offered by the caller is not used.
    registerHook<kwa::hooks::SelectMachineEcr>(names::SelectMachineEcr,
        [](int mode, QWidget *) { return DriverOf(SelectMachine(mode)); });
    // SelectActn delivers through its reference argument, so the result stays null when it sets
    // nothing. Ownership passes to the caller as a TObject.
    registerHook<kwa::hooks::SelectActionFor>(names::SelectActionFor, [](tEcr &ecr) -> std::unique_ptr<TObject> {
        std::unique_ptr<tActn> action;
        tActn::SelectActn(nullptr, action, ecr);
        return action;
    });

    registerCommand(names::QueuePromptedPoll, [] { HistoryQueue().QueuePromptedPoll(); });
    registerCommand(names::QueueSaveAPrg, [] { HistoryQueue().QueueSaveAPrg(); });
    registerCommand(names::QueueSaveSelectedPrgs, [] { HistoryQueue().QueueSaveSelectedPrgs(); });
    registerCommand(names::QueueSaveAllPrg, [] { HistoryQueue().QueueSaveAllPrg(); });
    registerCommand(names::QueueSendAPrg, [] { HistoryQueue().QueueSendAPrg(); });
    registerCommand(names::QueueSendSelectedPrgs, [] { HistoryQueue().QueueSendSelectedPrgs(); });
    registerCommand(names::QueueSendAllPrg, [] { HistoryQueue().QueueSendAllPrg(); });
    registerCommand(names::PollAScript, [] { RunScriptForChosenMachine(0); });
    registerCommand(names::ScriptMaint, [] { RunScriptForChosenMachine(1); });
    // The returned machine is freed at once; only the selection window's own work counts.
    registerCommand(names::DoMachineMaint, [] { SelectMachine(1); });

    // The session controller: the program makes it hidden at start-up; from
    // then on the pending queue starts its sessions through it.
    registerWindow(QStringLiteral("TfmComCtrl"), [](QWidget *parent) -> QWidget * { return new TfmComCtrl(parent); });
    registerWindow(names::TfrmAllPolls, [](QWidget *parent) -> QWidget * { return new TfrmAllPolls(parent); });
    registerWindow(names::TfrmInvtUpdt, [](QWidget *parent) -> QWidget * { return new TfrmInvtUpdt(parent); });
}
