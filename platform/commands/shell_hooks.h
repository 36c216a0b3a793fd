#pragma once

#include "platform/commands/command_registry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;
class TObject;
class tEcr;

// The names and signatures through which the program's shell (main window,
// command dispatcher, DDE server, preferences) reaches the layers above the
// register layer. Each providing layer registers its entries at start-up:
//
//     kwa::commands::registerHook<kwa::hooks::FindMachineEcr>(kwa::hooks::names::FindMachineEcr,
//         [](const QString &id) -> std::shared_ptr<tEcr> { ... });
//     kwa::commands::registerCommand(kwa::hooks::names::QueuePromptedPoll, [] { ... });
//     kwa::commands::registerWindow(kwa::hooks::names::TfrmAllPolls, [](QWidget *parent) { ... });
//
// Until an entry is registered the shell says that the function is not
// available (commands and windows) or skips the step (start-up hooks).
namespace kwa::hooks {

// --- Signatures -----------------------------------------------------------

// The polling data model (polling/).
using OpenMachineFile = void(); // opens the machine file (and the object database)
using CreatePendingQueue = void(); // makes the pending queue when it does not exist
using PendingEventCount = int(); // the number of ids in the queue's pending list
using FailPendingEvents = void(); // moves every pending event into the history as failed
using GetPendingPorts = QStringList(); // the ports that have pending events
using ShowPortHistory = void(const QString &name); // the history window of a name
// The pending queue's retry values in memory: initial retries, deferred
// retries, seconds between attempts; and their setter (memory only).
using GetRetries = QList<int>();
using SetRetries = void(int initRetry, int defRetry, int waitTime);
// Closes the "History" and "Pending" tables before they are emptied.
using CloseHistoryTables = void();
// The ids of the machine file in key order.
using ListMachineIds = QStringList();
// The register driver of a machine, kept alive with its machine for as long
// as the caller holds it; null when the machine file has no such id.
using FindMachineEcr = std::shared_ptr<tEcr>(const QString &machineId);
// The machine list (mode 0 select, 1 maintain): the driver of the chosen
// machine, kept alive with it; null when none was chosen.
using SelectMachineEcr = std::shared_ptr<tEcr>(int mode, QWidget *parent);
// Lets the user build one action (the "Select Action" dialog) for a register
// object; null when the user cancelled. The object is an action (tActn).
using SelectActionFor = std::unique_ptr<TObject>(tEcr &ecr);

// The calendar scheduler (a later part of app/): one tick of the main
// window's timer, with the time read from the program's clock (days since
// 30 December 1899).
using CalendarTick = void(double now);

namespace names {

inline const QString OpenMachineFile = QStringLiteral("OpenMachineFile");
inline const QString CreatePendingQueue = QStringLiteral("CreatePendingQueue");
inline const QString PendingEventCount = QStringLiteral("PendingEventCount");
inline const QString FailPendingEvents = QStringLiteral("FailPendingEvents");
inline const QString GetPendingPorts = QStringLiteral("GetPendingPorts");
inline const QString ShowPortHistory = QStringLiteral("ShowPortHistory");
inline const QString GetRetries = QStringLiteral("GetRetries");
inline const QString SetRetries = QStringLiteral("SetRetries");
inline const QString CloseHistoryTables = QStringLiteral("CloseHistoryTables");
inline const QString ListMachineIds = QStringLiteral("ListMachineIds");
inline const QString FindMachineEcr = QStringLiteral("FindMachineEcr");
inline const QString SelectMachineEcr = QStringLiteral("SelectMachineEcr");
inline const QString SelectActionFor = QStringLiteral("SelectActionFor");
inline const QString CalendarTick = QStringLiteral("CalendarTick");

// Commands (void()) of the polling data model and the schedules.
inline const QString QueuePromptedPoll = QStringLiteral("QueuePromptedPoll");
inline const QString QueueSaveAPrg = QStringLiteral("QueueSaveAPrg");
inline const QString QueueSaveSelectedPrgs = QStringLiteral("QueueSaveSelectedPrgs");
inline const QString QueueSaveAllPrg = QStringLiteral("QueueSaveAllPrg");
inline const QString QueueSendAPrg = QStringLiteral("QueueSendAPrg");
inline const QString QueueSendSelectedPrgs = QStringLiteral("QueueSendSelectedPrgs");
inline const QString QueueSendAllPrg = QStringLiteral("QueueSendAllPrg");
inline const QString PollAScript = QStringLiteral("PollAScript"); // machine, script, run
inline const QString ScriptMaint = QStringLiteral("ScriptMaint"); // machine, script list
inline const QString DoMachineMaint = QStringLiteral("DoMachineMaint"); // machine list, mode 1
inline const QString PollASchedule = QStringLiteral("PollASchedule"); // schedule, run
inline const QString DoSchedMaint = QStringLiteral("DoSchedMaint"); // schedule list, mode 1
inline const QString EditCalendar = QStringLiteral("EditCalendar"); // the calendar window

// Windows made by class name.
inline const QString TfrmAllPolls = QStringLiteral("TfrmAllPolls"); // shown modally
inline const QString TfrmInvtUpdt = QStringLiteral("TfrmInvtUpdt"); // shown without waiting
inline const QString TfrmViewComLog = QStringLiteral("TfrmViewComLog"); // shown without waiting

} // namespace names

} // namespace kwa::hooks
