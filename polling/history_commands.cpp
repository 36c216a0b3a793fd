/*
 * Changes the events waiting in m_queue by machine, queues new ones, and keeps the per-port
 * records in m_ports. The cancelling, failing and deferring methods first copy identities out of
 * the queue, then load each event through FindOwnEvent, change it and store it with UpdateEvent.
 * The queue builders turn the user's choice into events through AddPending, then call StartPort
 * for the machine's port. The port methods share one record per port, which ties together its busy
 * mark, its current event and its window.
 */
#include "polling/history.h"
#include "polling/event_list_writes.h"
#include "polling/history_rows.h"
#include "polling/object_rows.h"

#include "core/containers.h"
#include "core/global_object_database.h"
#include "core/object_record.h"
#include "core/process_helpers.h"
#include "core/settings_file.h"
#include "platform/db/database.h"
#include "platform/eventloop/busy_flag.h"
#include "platform/ui/message_dialogs.h"
#include "polling/action.h"
#include "polling/comm_log.h"
#include "polling/machine.h"
#include "polling/poll_clock.h"
#include "polling/poll_session.h"
#include "polling/polling_hooks.h"
#include "polling/polling_loop.h"
#include "polling/session_starter.h"
#include "registers/ecr.h"
#include "registers/ecr_fnct.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

// The queue's commands: the events of one machine cancelled, failed or
// deferred, the pending list failed at a start, events queued for items and
// programs, and the lists and port records the windows show.

namespace {

// The location given to events that have ended, in place of a port name. GetPendingPorts leaves it
// out for that reason, and EndNotedEvents writes the same word as its own literal, so the two must
// stay equal.
const QString HistoryLocationName = QStringLiteral("History");

} // namespace

// Cancels the machine's events from the back of the queue to the front. An event being run
// (HsActive) is left alone and still counts in the progress.
void tHistory::CancelMachine(const QString &machineId)
{
    // Identities are copied first so that the loop below doesn't walk m_queue while events are
    // being updated. Entries with Ending set are left out: they have already ended and only wait
    // to be moved into the history, so a second ending would overwrite their outcome.
    std::vector<tEventIdentity> ids;
    for (const Entry &entry : m_queue)
        if (entry.MachineId == machineId && !entry.Ending)
            ids.push_back(entry.Identity());
    if (ids.empty())
        return;
    std::unique_ptr<IPollProgress> progress = ShowPollProgress(QStringLiteral("Cancelling History List"));
    int done = 0;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        std::unique_ptr<tHistoryEvent> event = FindOwnEvent(*it);
        // The entry was only a summary. The loaded event decides, since it may be gone, or its
        // machine or status may differ from what the queue showed.
        if (event && event->MachineId == machineId) {
            if (event->Status != HsActive) {
                event->Status = HsUserCancel;
                event->Location = HistoryLocationName;
                UpdateEvent(*event);
                event->CallBack(4);
            }
        }
        // With 3 identities the steps show 33, 66 and 100. The division is safe because an empty
        // list returned earlier.
        if (progress)
            progress->SetPercent(int(++done * 100 / ids.size()));
    }
    ShowReports();
}

// Works as CancelMachine does, but from the front of the queue to the back and with HsFailed as
// the outcome. Events in HsActive keep their status.
void tHistory::FailMachine(const QString &machineId)
{
    std::vector<tEventIdentity> ids;
    for (const Entry &entry : m_queue)
        if (entry.MachineId == machineId && !entry.Ending)
            ids.push_back(entry.Identity());
    if (ids.empty())
        return;
    std::unique_ptr<IPollProgress> progress = ShowPollProgress(QStringLiteral("Failing History List"));
    int done = 0;
    for (const tEventIdentity &id : ids) {
        std::unique_ptr<tHistoryEvent> event = FindOwnEvent(id);
        if (event && event->MachineId == machineId && event->Status != HsActive) {
            event->Status = HsFailed;
            event->Location = HistoryLocationName;
            UpdateEvent(*event);
            event->CallBack(4);
        }
        if (progress)
            progress->SetPercent(int(++done * 100 / ids.size()));
    }
    ShowReports();
}

// Moves each of the machine's events that isn't active one step along its retries: first the quick
// retries, then a deferral that starts a new round of them, and at last failure. With m_initRetry
// 3 and m_defRetry 2, an event at 0 and 0 goes to RetryCount 1, then 2, then is deferred
// (RetryCount -1, DeferCount 1), then 0, 1, 2, and the seventh call fails it.
void tHistory::DeferMachine(const QString &machineId)
{
    if (m_queue.empty())
        return;
    std::vector<tEventIdentity> ids;
    for (const Entry &entry : m_queue)
        if (entry.MachineId == machineId && !entry.Ending)
            ids.push_back(entry.Identity());
    std::unique_ptr<IPollProgress> progress = ShowPollProgress(QStringLiteral("History List to Retry Later"));
    int done = 0;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        std::unique_ptr<tHistoryEvent> event = FindOwnEvent(*it);
        if (event && event->MachineId == machineId && event->Status != HsActive) {
            if (event->RetryCount < m_initRetry - 1) {
                event->RetryCount += 1;
                event->Status = HsRetry;
                UpdateEvent(*event);
            } else if (event->DeferCount < m_defRetry - 1) {
                // LastAttempt starts the wait that DeferredWaitLeft measures. RetryCount restarts
                // at -1, not 0, so a round after a deferral has one step more than the first.
                event->LastAttempt = PollNow();
                event->RetryCount = -1;
                event->DeferCount += 1;
                event->Status = HsRetry;
                UpdateEvent(*event);
            } else {
                event->Status = HsFailed;
                event->Location = HistoryLocationName;
                UpdateEvent(*event);
                event->CallBack(4);
            }
        }
        if (progress)
            progress->SetPercent(int(++done * 100 / std::max<size_t>(1, ids.size())));
    }
    ShowReports();
}

// Fails every entry that hasn't already ended, whatever its machine and including those stored as
// active. Unlike FailMachine it calls no event's callback and shows no progress.
void tHistory::FailPendingEvents()
{
    std::vector<tEventIdentity> ids;
    for (const Entry &entry : m_queue)
        if (!entry.Ending)
            ids.push_back(entry.Identity());
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        std::unique_ptr<tHistoryEvent> event = FindOwnEvent(*it);
        if (!event)
            continue;
        // The status is set without a test for HsActive, so calling this while a session runs
        // would fail the event that session is working on.
        event->Status = HsFailed;
        event->Location = HistoryLocationName;
        UpdateEvent(*event);
    }
    ShowReports();
}

// --- queue builders ----------------------------------------------------------------------

void tHistory::QueueItems(const tMachine &machine, const TClassRef &actionClass,
    const std::vector<const tEcrFnct *> &items, const QString &scriptId, bool meter)
{
    tEcr &ecr = *machine.GetEcr();
    std::unique_ptr<IPollProgress> progress;
    if (meter)
        progress = ShowPollProgress(QStringLiteral("Getting Program List"));
    int index = 0;
    for (const tEcrFnct *item : items) {
        // Counted before the null test, so skipped items still move the progress on: of 4 items
        // with the third null, the meter shows 25, 50 and 100.
        ++index;
        if (!item)
            continue;
        std::unique_ptr<tActn> action = tActn::CreateFor(actionClass, &machine, ecr);
        action->SetItem(*item);
        std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
            machine.CommPort(), machine.MachineId(), scriptId, QStringLiteral("User"), false);
        AddPending(*event);
        if (progress)
            progress->SetPercent(int(index * 100 / items.size()));
    }
}

// Mode 0 sends programs and any other mode saves them. The flag all wins over selected, and with
// neither set a single program is asked for. Leaving a selection without a choice returns before
// anything is queued or the port started.
void tHistory::QueuePrgs(int mode, bool all, bool selected)
{
    std::unique_ptr<tMachine> machine = SelectMachine(0);
    if (!machine || !machine->GetEcr())
        return;
    tEcr &ecr = *machine->GetEcr();
    const TClassRef &cls = mode == 0 ? tActnPrgSnd::StaticClass() : tActnPrgRec::StaticClass();
    // Owns the programs until QueueItems has returned, because items below holds only raw pointers
    // into it.
    std::vector<std::unique_ptr<tEcrPrg>> owned;
    QString scriptId;
    if (all) {
        QStringList names;
        if (mode == 0)
            ecr.PrgsToSendAll(names);
        else
            ecr.PrgsToSave(names);
        for (const QString &name : names)
            owned.push_back(ecr.FindPrgByName(name));
        scriptId = mode == 0 ? QStringLiteral("Send All") : QStringLiteral("Save All");
    } else if (selected) {
        // No value means the choice was abandoned, which differs from an empty list: an empty list
        // goes on, queues nothing and still starts the port.
        std::optional<std::vector<TPrgChoice>> chosen = ecr.SelectPrgs(mode);
        if (!chosen)
            return;
        for (TPrgChoice &choice : *chosen)
            owned.push_back(std::move(choice.Prg));
        scriptId = mode == 0 ? QStringLiteral("Send Programs") : QStringLiteral("Save Programs");
    } else {
        std::unique_ptr<tEcrPrg> prg = ecr.SelectAPrg(mode);
        if (!prg)
            return;
        owned.push_back(std::move(prg));
        scriptId = mode == 0 ? QStringLiteral("Send a Prog") : QStringLiteral("Save a Prog");
    }
    std::vector<const tEcrFnct *> items;
    for (const auto &prg : owned)
        items.push_back(prg.get());
    QueueItems(*machine, cls, items, scriptId, all);
    StartPort(machine->CommPort());
}

void tHistory::QueueSendAllPrg()
{
    QueuePrgs(0, true, false);
}

void tHistory::QueueSaveAllPrg()
{
    QueuePrgs(1, true, false);
}

void tHistory::QueueSendSelectedPrgs()
{
    QueuePrgs(0, false, true);
}

void tHistory::QueueSaveSelectedPrgs()
{
    QueuePrgs(1, false, true);
}

void tHistory::QueueSendAPrg()
{
    QueuePrgs(0, false, false);
}

void tHistory::QueueSaveAPrg()
{
    QueuePrgs(1, false, false);
}

// Queues one action picked by the user. SelectActn hands it back through its second argument, and
// a pointer still null means there is nothing to queue.
void tHistory::QueuePromptedPoll()
{
    std::unique_ptr<tMachine> machine = SelectMachine(0);
    if (!machine || !machine->GetEcr())
        return;
    std::unique_ptr<tActn> action;
    tActn::SelectActn(machine.get(), action, *machine->GetEcr());
    if (!action)
        return;
    std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
        machine->CommPort(), machine->MachineId(), QStringLiteral("Prompted"), QStringLiteral("User"), false);
    AddPending(*event);
    StartPort(machine->CommPort());
}

// --- lists ------------------------------------------------------------------------------------

QStringList tHistory::GetPendingList() const
{
    QStringList ids;
    ids.reserve(qsizetype(m_queue.size()));
    for (const Entry &entry : m_queue)
        ids.append(entry.Id);
    return ids;
}

// Lists each port once, in queue order. Locations of COM1, History, empty, COM2 and COM1 give COM1
// and COM2.
QStringList tHistory::GetPendingPorts()
{
    QStringList ports;
    for (const Entry &entry : m_queue)
        if (entry.Location != HistoryLocationName && !entry.Location.isEmpty() && !ports.contains(entry.Location))
            ports.append(entry.Location);
    return ports;
}

QStringList tHistory::GetPortIds(const QString &port) const
{
    QStringList ids;
    for (const Entry &entry : m_queue)
        if (entry.Location == port)
            ids.append(entry.Id);
    return ids;
}

// Matches by id alone, while an identity also holds machine, script and queue time. If two entries
// shared an id, the first in the queue would be taken.
std::unique_ptr<tHistoryEvent> tHistory::FindQueuedEvent(const QString &id)
{
    for (const Entry &entry : m_queue)
        if (entry.Id == id)
            return FindOwnEvent(entry.Identity());
    return nullptr;
}

// Gives the seconds still to wait after a deferral, or 0 when LastAttempt was never set or the
// wait is over. With m_waitTime 300 and 120 seconds elapsed it returns 180.
int tHistory::DeferredWaitLeft(const tHistoryEvent &event) const
{
    if (event.LastAttempt == 0.0)
        return 0;
    const qint64 elapsed = SecondsBetween(event.LastAttempt, PollNow());
    // A negative elapsed time, as after the clock was set back, counts as 0, so the wait left
    // never exceeds m_waitTime.
    return elapsed < m_waitTime ? int(m_waitTime - std::max<qint64>(0, elapsed)) : 0;
}

// --- port records ---------------------------------------------------------------------------

tHisMaint &tHistory::PortRecordFor(const QString &port)
{
    for (auto &record : m_ports)
        if (record->Port == port)
            return *record;
    auto record = std::make_unique<tHisMaint>();
    record->Port = port;
    m_ports.push_back(std::move(record));
    return *m_ports.back();
}

void tHistory::DropPortRecord(const QString &port)
{
    m_ports.erase(std::remove_if(m_ports.begin(), m_ports.end(),
                      [&](const std::unique_ptr<tHisMaint> &r) { return r->Port == port; }),
        m_ports.end());
}

const tHisMaint *tHistory::PortRecord(const QString &port) const
{
    for (const auto &record : m_ports)
        if (record->Port == port)
            return record.get();
    return nullptr;
}

// The index holds only until a record is dropped, as the later ones then move down. An unknown
// port gives -1.
int tHistory::PortIndex(const QString &port) const
{
    for (size_t i = 0; i < m_ports.size(); ++i)
        if (m_ports[i]->Port == port)
            return int(i);
    return -1;
}

void tHistory::SetPortBusy(const QString &port, bool busy)
{
    tHisMaint &record = PortRecordFor(port);
    record.Busy = busy;
    // A record is kept while its port is busy or has a window. Freeing a port without a window
    // therefore also discards its CurrentEvId.
    if (!record.Busy && !record.Window)
        DropPortRecord(port);
}

// Makes the record if there is none and never drops it, even when the port is neither busy nor
// shown.
void tHistory::SetPortEvent(const QString &port, const QString &id)
{
    PortRecordFor(port).CurrentEvId = id;
}

bool tHistory::IsPortBusy(const QString &port) const
{
    const tHisMaint *record = PortRecord(port);
    return record && record->Busy;
}

void tHistory::ShowPortHistory(const QString &port)
{
    tHisMaint &record = PortRecordFor(port);
    if (record.Window)
        return;
    const TPollingUi &ui = PollingUi();
    if (ui.HistoryWindow)
        record.Window = ui.HistoryWindow(port);
    // The record may have been dropped while the window was made.
    if (!record.Busy && !record.Window)
        DropPortRecord(port);
}

void tHistory::PortWindowClosed(const QString &port)
{
    const tHisMaint *record = PortRecord(port);
    if (!record)
        return;
    // A busy port still needs its record, so only the window pointer is cleared, and SetPortBusy
    // drops the record once the port is free.
    if (record->Busy)
        PortRecordFor(port).Window = nullptr;
    else
        DropPortRecord(port);
}
