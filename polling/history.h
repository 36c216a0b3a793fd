#pragma once

#include "core/object.h"
#include "core/object_database.h"
#include "polling/event_files.h"
#include "polling/history_event.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class tEcrFnct;
class tMachine;

namespace kwa::eventloop {
class BusyFlag;
}
namespace kwa::db {
class Database;
}

// The record of one port: the event its session runs, whether a session
// runs or is being started on it, and its history window.
struct tHisMaint
{
    QString Port;
    QString CurrentEvId;
    bool Busy = false;
    QPointer<QObject> Window;
};

// The pending queue and the history: one queue for the program, a busy
// state per communication port, one session per port.
//
// Flag discipline: the pending-file flag guards the "Pending" file and the
// queue list. Its holders run short steps that dispatch no window messages
// (no message box, no progress window, no wait), so on the one thread a
// caller can never meet the flag set by a holder below it on the stack, and a
// wait on it can neither let two writers in nor wait for ever. Everything
// that shows something runs outside the flag.
class tHistory
{
public:
    tHistory();
    ~tHistory();
    tHistory(const tHistory &) = delete;
    tHistory &operator=(const tHistory &) = delete;

    static QString StatusText(int code);

    // Events and files. Every event is known by its whole identity (see
    // SameEvent): a row of the pending file under the event's number that
    // is another event is never changed or removed for it.
    //
    // Stores the event under the next number the pending file gives: the
    // number is taken from the file in the transaction that inserts the row,
    // so that programs sharing the data folder never take the same one.
    void AddPending(tHistoryEvent &event);
    // A live event is written back over its row; one whose row is gone (its
    // data folder replaced by a copy without it) is stored again under a new
    // number. An event that has ended moves into the history.
    void UpdateEvent(tHistoryEvent &event);
    // Removes the event's row and its entry; false when the file holds no
    // row of the event.
    bool RemovePending(const tHistoryEvent &event);
    // Writes the event into the history under the history's next number,
    // then removes its pending row. Where the history cannot be written the
    // pending row stays (it fails into the history at the next start), the
    // event leaves this program's queue, and the user is told.
    void MoveToHistory(tHistoryEvent &event);
    // The event (positioned by the caller on its old history row, or found by
    // its HisEvId) becomes pending again under a new number; its history row
    // is deleted. An event that has no action (a run that never started) has
    // nothing to run again: it is left as it is and the user told.
    void RequeueFromHistory(tHistoryEvent &event, const QString &oldHistoryId);
    void DeleteHistoryEvent(const QString &id);
    // A copy of the pending event (no flag); none when it is missing or
    // unreadable.
    std::unique_ptr<tHistoryEvent> ReloadEvent(const QString &id);
    // A copy of the stored history event, or none.
    std::unique_ptr<tHistoryEvent> FindHistoryEvent(const QString &id);

    // Queue and ports.
    void StartPort(const QString &port);
    bool NextForMachine(std::unique_ptr<tHistoryEvent> &event);
    bool OfferAnother(std::unique_ptr<tHistoryEvent> &event, const tMachine &machine);
    void CancelMachine(const QString &machineId);
    void FailMachine(const QString &machineId);
    void DeferMachine(const QString &machineId);
    void FailPendingEvents();

    // Queue builders: each asks for a machine and the items itself.
    void QueueSendAllPrg();
    void QueueSaveAllPrg();
    void QueueSendSelectedPrgs();
    void QueueSaveSelectedPrgs();
    void QueueSendAPrg();
    void QueueSaveAPrg();
    void QueuePromptedPoll();

    // The identifiers of the queue in order.
    QStringList GetPendingList() const;
    QStringList GetPendingPorts();
    // The identifiers of the port's pending events, in queue order (the
    // queue's own list: nothing is read).
    QStringList GetPortIds(const QString &port) const;
    // A copy of the pending event with what the queue keeps of it in memory
    // (its options and callback, its last deferred attempt); none when it is
    // missing or unreadable.
    std::unique_ptr<tHistoryEvent> FindQueuedEvent(const QString &id);

    int GetInitRetry() const { return m_initRetry; }
    int GetDefRetry() const { return m_defRetry; }
    int GetWaitTime() const { return m_waitTime; }
    void SetInitRetry(int v) { m_initRetry = v; }
    void SetDefRetry(int v) { m_defRetry = v; }
    void SetWaitTime(int v) { m_waitTime = v; }

    // Whole seconds the session still waits before a deferred attempt of the
    // event: "WaitTime" less the seconds since its LastAttempt (by the polling
    // clock); 0 when none are left or the event was never deferred.
    int DeferredWaitLeft(const tHistoryEvent &event) const;

    void ShowPortHistory(const QString &port);
    void PortWindowClosed(const QString &port);
    bool IsPortBusy(const QString &port) const;
    void SetPortBusy(const QString &port, bool busy);
    void SetPortEvent(const QString &port, const QString &id);
    int PortIndex(const QString &port) const;
    const tHisMaint *PortRecord(const QString &port) const;

    kwa::eventloop::BusyFlag &PendingFlag();
    tPendingFile &PendingFile();
    tHistoryFile &HistoryFile();

    // Calls the visitor for every event of the "History" file in "HisEvId"
    // order, with the row's position (from 1) and the file's row count. The
    // events are read without attaching their actions to a machine (enough
    // to show them); unreadable rows come as HsUnreadable events. The visitor
    // answers false to stop.
    void WalkHistory(const std::function<bool(const tHistoryEvent &event, int row, int rows)> &visitor);

    // When the "Pending" file works in another database than the one the
    // queue was read from (its data folder replaced while the program runs),
    // the queue is read again from the file there now: every event there is
    // queued. The events this program queued that the file there lacks go on:
    // one a session runs now ends through the queue, the others are stored
    // there under new numbers. Before an event is added or chosen.
    void FollowPendingFile();
    // Reads the identifiers of the "Pending" file into the queue (once: when
    // the queue is made, or at the next use after the file could not be
    // read).
    void LoadPendingIds();
    // Shows the reports of unreadable pending rows met so far, once each.
    void ShowReports();

private:
    struct Entry
    {
        QString Id;
        QString Location;
        QString MachineId;
        QString ScriptId;
        double QueueTime = 0.0;
        tEventIdentity Identity() const { return {Id, MachineId, ScriptId, QueueTime}; }
        int DeferCount = -1;
        int Status = HsPending;
        // When the event was last deferred (kept in memory only, as the
        // event's own field is not stored): the deferred wait counts from it.
        double LastAttempt = 0.0;
        std::unique_ptr<tEventOptions> Options;
        // The event as this program queued or last stored it: what is stored
        // again when the file is replaced by one without it. None for an
        // event read from the file.
        std::shared_ptr<tHistoryEvent> Queued;
    };

    // The queue's entry read from a row of the "Pending" file.
    Entry EntryOf(const tHistoryEvent &event);
    // The entry of the event (its whole identity), or -1.
    int EntryIndexOf(const tEventIdentity &identity) const;
    int EntryIndexOf(const tHistoryEvent &event) const { return EntryIndexOf(tEventIdentity::Of(event)); }
    // Removes the entry and the row of the event; false when the file holds
    // no row of it.
    bool RemovePendingOf(const tEventIdentity &identity);
    // Stores the event as a new pending row under the file's next number;
    // the caller holds the flag.
    void InsertPendingHeld(tHistoryEvent &event);
    void NoteEntry(const tHistoryEvent &event);
    void PutOptionsBack(tHistoryEvent &event) const;
    std::unique_ptr<tHistoryEvent> FindPendingLocked(const QString &id, bool report);
    void QueueItems(const tMachine &machine, const TClassRef &actionClass, const std::vector<const tEcrFnct *> &items,
        const QString &scriptId, bool meter);
    void QueuePrgs(int mode, bool all, bool selected);
    tHisMaint &PortRecordFor(const QString &port);
    void DropPortRecord(const QString &port);

    std::vector<Entry> m_queue;
    std::vector<std::unique_ptr<tHisMaint>> m_ports;
    std::unique_ptr<tPendingFile> m_pending;
    std::unique_ptr<tHistoryFile> m_history;
    std::unique_ptr<kwa::eventloop::BusyFlag> m_flag;
    // The database the queue was read from (FollowPendingFile).
    std::weak_ptr<kwa::db::Database> m_readFrom;
    bool m_loaded = false;
    QStringList m_reported;
    int m_initRetry = 1;
    int m_defRetry = 1;
    int m_waitTime = 30;
    bool m_counted = false;
};

// The pending queue, made (and loaded) on first use.
tHistory &HistoryQueue();
// The pending queue or none.
tHistory *HistoryQueueIfAny();
// A copy of the pending event under the pending-file flag, or none.
std::unique_ptr<tHistoryEvent> FindPendingEvent(const QString &id);
// Frees the queue and closes its files (end of the run).
void CloseHistoryQueue();
// A run of the machine whose event could not be queued (`event`, when it
// was made) or not even made: it fails here, so that nothing waits for it.
// The event goes into the history as failed, and the communications log
// gets a row of the machine with the result "Failed" and the reason; what
// of these cannot be written is left out. The reason is shown without
// waiting for the user (nobody may be there), a box of the same text once.
void FailUnqueuedRun(tHistoryEvent *event, const QString &machineId, const QString &why);
// A scheduled run of the machine's script that fails before any of its
// events is queued (the machine or the script is missing, the run could not
// start): an event of the run without action goes into the history as
// failed, and the rest is as FailUnqueuedRun.
void FailScheduledRun(const QString &machineId, const QString &scriptId, const QString &schedId, bool byCalendar,
    const QString &why);
// Stores the event as a new row of the event file under the file's next
// number (its last key's number plus one, and at least `atLeast`), taken in
// the transaction that inserts the row: a number another program takes
// meanwhile is passed over.
void InsertUnderNextNumber(tEventFile &file, tHistoryEvent &event, qint64 atLeast = 0);
