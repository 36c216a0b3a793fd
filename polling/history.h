#pragma once

#include "core/object.h"
#include "core/object_database.h"
#include "polling/event_files.h"
#include "polling/history_event.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class tEcrFnct;
class tMachine;

namespace kwa::eventloop {
class BusyFlag;
}
namespace kwa::db {
class Database;
class RowLocks;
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
    // then removes its pending row. While another program keeps the data
    // folder busy the event waits, ended, in the queue (see EndWaitingEvents)
    // and is tried again as a timer step until it is written; the user is
    // told once when the folder stays busy. Where the history cannot be
    // written the pending row stays (it fails into the history at the next
    // start), the event leaves this program's queue, and the user is told.
    void MoveToHistory(tHistoryEvent &event);
    // Tries again to move into the history the events that ended while the
    // data folder was busy (MoveToHistory), and to write the live events
    // whose update met it busy (UpdateEvent). Such an event keeps its pending
    // row and claim until then; its entry is out of every port's list and
    // no new run, cancel, failure or deferral of its machine takes it up.
    // `last`: the queue is closing, so none waits on: what is still busy
    // stays in the pending file as last stored, untold.
    void EndWaitingEvents(bool last = false);
    // Milliseconds between the timer steps of EndWaitingEvents (tests
    // shorten it).
    static int EndingStepMs;
    // The event (positioned by the caller on its old history row, or found by
    // its HisEvId) becomes pending again under a new number; its history row
    // is deleted. An event that has no action (a run that never started) has
    // nothing to run again: it is left as it is and the user told.
    void RequeueFromHistory(tHistoryEvent &event, const QString &oldHistoryId);
    void DeleteHistoryEvent(const QString &id);
    // A copy of the pending event of the identity (no flag); none when the
    // file holds no row of it (another event under its number is not it) or
    // the row is unreadable.
    std::unique_ptr<tHistoryEvent> ReloadEvent(const tEventIdentity &identity);
    // A copy of the row stored under the number, whichever event it is (no
    // flag); none when missing or unreadable.
    std::unique_ptr<tHistoryEvent> ReadRow(const QString &id);
    // This program's queued event of the identity, with what the queue keeps
    // of it in memory: its row where the pending file holds it, else (its
    // row gone with a data folder replaced by a copy without it) the event
    // as this program last stored it; none when neither.
    std::unique_ptr<tHistoryEvent> FindOwnEvent(const tEventIdentity &identity);
    // A copy of the stored history event, or none.
    std::unique_ptr<tHistoryEvent> FindHistoryEvent(const QString &id);

    // Queue and ports.
    //
    // Starts the port's next event. When the pending file on a database
    // server cannot be read (the server stopped or out of reach) the port's
    // events stay pending as they are, the user is told once until a read
    // works again, and a timer step tries the port again after StartRetryMs.
    void StartPort(const QString &port);
    // Milliseconds before a port whose events could not be read is tried
    // again (tests shorten it).
    static int StartRetryMs;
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
    // The event of this program's queue under the identifier (FindOwnEvent
    // of its entry); none when the queue holds none under it.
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
    // Stores an event that never was pending (a run's event that failed
    // before it was queued) as a new row of the history, tried once without
    // waiting: EEventListBusy while another program keeps the folder busy.
    // A history whose table is gone (an empty data folder put in place) has
    // it made again, as the event lists' other writes make it.
    void InsertNeverQueued(tHistoryEvent &event);

    // Calls the visitor for every event of the "History" file in "HisEvId"
    // order, with the row's position (from 1) and the file's row count. The
    // events are read without attaching their actions to a machine (enough
    // to show them); unreadable rows come as HsUnreadable events. The visitor
    // answers false to stop.
    void WalkHistory(const std::function<bool(const tHistoryEvent &event, int row, int rows)> &visitor);

    // When the "Pending" file works in another database than the one the
    // queue was read from (its data folder replaced while the program runs),
    // the queue is read again from the file there now: every event there
    // that no running program has claimed is claimed and queued. The events
    // this program queued that the file there lacks go on: one a session
    // runs now ends through the queue, the others are stored there under new
    // numbers (unless another running program claimed their rows there).
    // Before an event is added or chosen.
    void FollowPendingFile();
    // Reads the "Pending" file into the queue (once: when the queue is made,
    // or at the next use after the file could not be read): the rows no
    // running program has claimed, each claimed now. Rows another program
    // that still runs queued are its own and left alone; those of a program
    // that ended (or was killed) are taken over.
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
        // The identities the event had in data folders it was stored in
        // before it was stored anew under another number (its row missing in
        // a folder put in place): its row there is still its own when that
        // folder comes back.
        std::vector<tEventIdentity> Former;
        bool Owns(const tEventIdentity &identity) const
        {
            return Identity() == identity || std::find(Former.begin(), Former.end(), identity) != Former.end();
        }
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
        // The number of the history's last row when the event first went
        // into process: a Failed row of its run numbered above it was written
        // during its session (EndOverFailedRow).
        std::optional<qint64> HistoryBefore;
        // The event as it ended, while the data folder was too busy to move
        // it into the history (EndWaitingEvents), and since when.
        std::shared_ptr<tHistoryEvent> Ending;
        double EndingSince = 0.0;
        bool BusyTold = false;
        // Whether the ending is noted for the next start in the folder the
        // pending file is in now (NoteWaitingEnds).
        bool Noted = false;
        // The live event as last updated, while the data folder was too busy
        // to write it over its row: written by the same timer step.
        std::shared_ptr<tHistoryEvent> Unwritten;
    };

    // Fails into the history each event of the identities that is still
    // stored as Active: its session ended with its program.
    void FailInterrupted(const std::vector<tEventIdentity> &interrupted);
    // Writes the ended event over the history's Failed row of its own run
    // (SameRun) that another program wrote during its session (numbered
    // above `before`, not one of m_failedHere), keeping that row's number;
    // false when there is none.
    bool EndOverFailedRow(tHistoryEvent &event, qint64 before);
    // The history rows this program wrote as Failed while one of its events
    // was in process: never taken for another program's failure of a run.
    QSet<QString> m_failedHere;
    // The queue's entry read from a row of the "Pending" file.
    Entry EntryOf(const tHistoryEvent &event);
    // The entry of the event (its whole identity), or -1.
    int EntryIndexOf(const tEventIdentity &identity) const;
    // The entry whose event the row of the identity is, now or before it
    // was stored anew (Entry::Former), or -1.
    int EntryOwning(const tEventIdentity &identity) const;
    int EntryIndexOf(const tHistoryEvent &event) const { return EntryIndexOf(tEventIdentity::Of(event)); }
    // Removes the entry and the row of the event; false when the file holds
    // no row of it. The claim on the row's number is let go of unless
    // `keepClaim` (the caller lets go of it once the removal is committed).
    bool RemovePendingOf(const tEventIdentity &identity, bool keepClaim = false);
    // Claims: for as long as an event of this program's queue has its row
    // in the pending file, this program holds a lock on the row's number in
    // the lock space of the file's database (the data folder's lock file, or
    // the server's advisory locks of this program's session), which the
    // system lets go of when the program ends or is killed. A program that
    // meets a row whose number another holds leaves it to that one.
    //
    // Takes (or holds already) the claim on the number in the pending
    // file's database now; false while another program holds it.
    bool Claim(const QString &id);
    void Unclaim(const QString &id);
    // Before the queue starts, fails, defers or removes the event's row:
    // true while this program still holds its claim on it. A claim that
    // lived with a server session that has ended is taken again here, and
    // holds only when the row is still the one this queue knows; one another
    // program holds, or took and let go of meanwhile (its row gone or changed
    // under it), is this program's no more: the entry leaves the queue, its
    // row is left as the other program wrote it, and the user is told once.
    // The caller holds the flag.
    bool HoldsClaim(const tEventIdentity &identity);
    // Whether the event was left to another program (HoldsClaim): nothing of
    // this program writes its row or its history any more.
    bool LeftToAnother(const tEventIdentity &identity) const;
    // Tells the user of the events HoldsClaim left to another program, once
    // each; outside the flag.
    void TellLeftToOthers();
    // HoldsClaim under the flag, then the telling.
    bool StillHolds(const tEventIdentity &identity);
    // StillHolds for an event of the queue about to be chosen to run; the
    // run of one left to another program hears of it as failed.
    bool StillHoldsToRun(const tEventIdentity &identity);
    // The body of StartPort.
    void StartPortEvents(const QString &port);
    // Arms the timer step that tries the port again (StartPort).
    void RetryPortLater(const QString &port);
    // The claims of the pending file's database now (made anew when the file
    // works in another database; the old are let go of, or kept while the
    // folder left holds rows of the queue); none where its engine keeps no
    // locks.
    kwa::db::RowLocks *ClaimsNow();
    // The claimed rows of the pending file in key order (LoadPendingIds and
    // FollowPendingFile); the caller holds the flag. `seen` gets the
    // identity of every readable row, claimed or not.
    std::vector<Entry> ReadClaimedRows(std::vector<tEventIdentity> &seen);
    // Stores the event as a new pending row under the file's next number;
    // the caller holds the flag. `former`: the identities it had before.
    void InsertPendingHeld(tHistoryEvent &event, std::vector<tEventIdentity> former = {});
    void NoteEntry(const tHistoryEvent &event);
    // HistoryFile, its table made where it is missing the way the event
    // lists' writes are made (RetryEventListWhileBusy: once inside a
    // TEventListTryOnce): EEventListBusy while another program keeps the
    // folder busy.
    tHistoryFile &HistoryFileAsItsWrites();
    // Keeps the ended event waiting for the folder (MoveToHistory) and arms
    // the timer step; tells the user once it has waited EventListBusySeconds.
    void KeepEnding(const tHistoryEvent &event, const tEventIdentity &identity);
    void ArmEndingStep();
    // Tells the user once of each ended event that has waited for the
    // folder EventListBusySeconds.
    void TellLongWaits();
    // Notes the ended events that wait for the folder and are not noted yet
    // (Entry::Noted), kept in the folder until each is in the history; what
    // cannot be noted now (the notes' lock taken, the file not writable) is
    // tried again by the next timer step, the events waiting on as before.
    void NoteWaitingEnds();
    void ForgetEnd(const tEventIdentity &identity);
    // At the load, and when the file is read anew in another database: the
    // queued events a program that ended had noted as ended go into the
    // history as they ended. `seen`: the identities of the readable rows of
    // the file (a note of no row there is done with).
    void EndNotedEvents(const std::vector<tEventIdentity> &seen);
    // What follows every read of the file into the queue (LoadPendingIds,
    // FollowPendingFile), outside the flag: the reports of unreadable rows
    // shown, the noted events ended, then the rows in process of a program
    // that ended (`interrupted`) failed.
    void SettleReadRows(const std::vector<tEventIdentity> &seen, const std::vector<tEventIdentity> &interrupted);
    // Keeps the live event whose update met the folder busy (UpdateEvent) to
    // be written by the timer step; the queue notes it as it is now.
    void KeepUnwritten(const tHistoryEvent &event);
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
    // The events of this queue that ended while the pending file there held
    // no row of theirs (their data folder replaced): a row of one of them met
    // later (the folder put back) is removed, not run again.
    std::vector<tEventIdentity> m_endedElsewhere;
    // The claims (Claim) and the database they are made in, kept while they
    // live (a server's locks are held by its connection).
    std::unique_ptr<kwa::db::RowLocks> m_claims;
    std::shared_ptr<kwa::db::Database> m_claimsOn;
    // The claims in lock files of folders the pending file no longer leads
    // to that held rows of the queue when it left them: their rows there
    // stay this program's until it comes back (or ends).
    std::vector<std::unique_ptr<kwa::db::RowLocks>> m_keptClaims;
    // The numbers claimed through m_claims (those HoldsClaim confirms).
    QSet<QString> m_claimed;
    // The events left to another program (HoldsClaim), and those of them
    // not yet told.
    std::vector<tEventIdentity> m_leftToOthers;
    std::vector<tEventIdentity> m_leftUntold;
    // Whether the user was told that the pending file could not be read
    // (StartPort), since it last could; the ports whose retry is due.
    bool m_unreadableTold = false;
    QStringList m_retryPorts;
    bool m_loaded = false;
    // Whether a timer step of EndWaitingEvents is due; `m_alive` is gone
    // with the queue, so that a step due after it does nothing.
    bool m_endingArmed = false;
    bool m_closing = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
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
// A copy of the pending event of the identity under the pending-file flag, or
// none (tHistory::ReloadEvent).
std::unique_ptr<tHistoryEvent> FindPendingEvent(const tEventIdentity &identity);
// A copy of the row stored under the number, whichever event it is, under the
// pending-file flag, or none: a look at what the file holds. A run's own row
// is found by its identity.
std::unique_ptr<tHistoryEvent> FindPendingEvent(const QString &id);
// Frees the queue and closes its files (end of the run).
void CloseHistoryQueue();
// Empties the history and pending tables of the data folder's database `db`,
// apart from the pending rows that another program running on the data
// folder holds (tHistory::Claim): those are that program's to run. The queue
// of this program is closed first, so that its own rows go too, as do those
// of programs that have ended. Answers the count of the pending rows left.
int ClearHistoryAndPending(const std::shared_ptr<kwa::db::Database> &db);
// A run of the machine whose event could not be queued (`event`, when it
// was made) or not even made: it fails here, so that nothing waits for it.
// The event goes into the history as failed (WriteFailedEvent), and the
// communications log gets a row of the machine with the result "Failed" and
// the reason (LogFailedRun). The reason is shown without waiting for the
// user (nobody may be there), a box of the same text once.
void FailUnqueuedRun(tHistoryEvent *event, const QString &machineId, const QString &why);
// The event of a run, never queued, into the history as failed: tried at
// once, without waiting for a busy data folder; while another program keeps
// the folder busy it is written once the folder is free. What cannot be
// written is told, with the event's machine and script.
void WriteFailedEvent(tHistoryEvent &event);
// The communications log row of a run of the machine that failed for `why`
// (the result "Failed"): tried at once, without waiting for a busy data
// folder; while another program keeps the folder busy it is written once the
// folder is free, or told when it cannot be. Nothing when the log cannot be
// written for another reason.
void LogFailedRun(const QString &machineId, const QString &why);
// A scheduled run of the machine's script that fails before any of its
// events is queued (the machine or the script is missing, the run could not
// start): an event of the run without action goes into the history as
// failed, and the rest is as FailUnqueuedRun.
void FailScheduledRun(const QString &machineId, const QString &scriptId, const QString &schedId, bool byCalendar,
    const QString &why);
// Stores the event as a new row of the event file under the file's next
// number (its last key's number plus one, and at least `atLeast`), taken in
// the transaction that inserts the row: a number another program takes
// meanwhile is passed over, and so is one `claim` (called with the new row's
// identifier before the insert is committed) answers false for.
void InsertUnderNextNumber(tEventFile &file, tHistoryEvent &event, qint64 atLeast = 0,
    const std::function<bool(const QString &id)> &claim = {});
