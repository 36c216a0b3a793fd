#pragma once

#include "core/object.h"
#include "core/object_database.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class TArray;
class tActn;
class tEcrFnct;
class tMachine;
class TObjectReader;
class TObjectStream;
class TObjectWriter;

namespace kwa::eventloop {
class BusyFlag;
}

// Event status codes (tHisStatus); the same codes serve an event's status
// and its step.
enum tHisStatus : int
{
    HsLogon = 1,
    HsPolling = 2,
    HsUserCancel = 3,
    HsFailed = 4,
    HsPending = 5,
    HsActive = 6,
    HsBusy = 7,
    HsSuccessful = 8,
    HsRetry = 10,
    HsDeviceBusy = 11,
    HsPhoneBusy = 12,
    HsLogonSuccessful = 13,
    HsSuccessWithRetry = 14,
    // Not stored: the status of a row whose record could not be read (see
    // tEventFile).
    HsUnreadable = -1,
};

// Called with 2 (success) or 4 (failure or cancel) when an event ends.
using TEventCallback = std::function<void(int result)>;

// Event numbers: decimal with at least six digits up to 999999; from one
// million on a letter that tells the count of digits ("A" seven digits, "B"
// eight), so that the text order of the key stays the order of the numbers.
QString FormatEventNumber(qint64 number);
// The number of an identifier; -1 when it is none.
qint64 EventNumber(const QString &id);

// One event of the pending queue or the history: one action for one machine.
class tHistoryEvent : public TObject
{
    KWA_OBJECT(tHistoryEvent, TObject)

public:
    // A new pending event numbered after the queue's last entry (the queue is
    // made when there is none); the event holds its own copy of the action.
    static std::unique_ptr<tHistoryEvent> Create(TObject *owner, TEventCallback callback, const tActn &action,
        const QString &port, const QString &machineId, const QString &scriptId, const QString &schedId,
        bool byCalendar);
    ~tHistoryEvent() override;

    QString HisEvId;
    QString MachineId;
    QString ComPort;
    QString Location;
    double QueueTime = 0.0;
    // Not stored.
    double LastAttempt = 0.0;
    int RetryCount = -1;
    int DeferCount = -1;
    int Status = HsPending;
    int Step = HsPending;
    bool ByCalendar = false;
    QString SchedId;
    QString ScriptId;
    // Held in memory only.
    TEventCallback Callback;

    TArray *Actions() const { return m_actions.get(); }
    // The first action, or none.
    tActn *Action() const;
    // Replaces the list by one holding a copy of the action.
    void SetAction(const tActn &action);
    // Calls the callback, when there is one, with the result.
    void CallBack(int result) const;

    bool IsUnreadable() const { return Status == HsUnreadable; }
    bool IsLive() const { return Status == HsPending || Status == HsActive || Status == HsRetry; }

protected:
    tHistoryEvent();

private:
    friend void ReadHistoryEventObject(TObject *object, TObjectReader &reader);
    std::unique_ptr<TArray> m_actions;
};

void WriteHistoryEventObject(const TObject *object, TObjectWriter &writer);
void ReadHistoryEventObject(TObject *object, TObjectReader &reader);

// The in-memory companion of a queue entry: what a stored event does not
// carry.
struct tEventOptions
{
    TEventCallback Callback;
    uint8_t PrintAfterRead = 0;
    uint8_t ExportAfterRead = 0;
    uint8_t AppendExport = 0;
    QString ExportFileName;

    static std::unique_ptr<tEventOptions> Of(const tHistoryEvent &event);
    // Puts the callback and the four option values back into the event.
    void PutBack(tHistoryEvent &event) const;
};

// An object file of events: key "HisEvId" (string, size 10), index "HisEvId"
// (primary, unique). A row whose record cannot be read loads as an event
// with the status HsUnreadable, its identifier (and machine and location
// where they can still be read) and the error in ScriptId, so that walks and
// look-ups see it, report it and keep it.
class tEventFile : public TObjectFile
{
public:
    tEventFile(TObjectDatabase &database, const QString &tableName);
    void ObjectToFields(const TObject &object) override;
    void FieldsToObject(TObject &object) override;

protected:
    void DefineFields() override;
    void DefineIndexes() override;
    void DoReadStream(TObjectStream &stream) override;
};

// The event a stored record of an event file holds, its actions not attached
// to a machine (enough to show it); a record that cannot be read gives the
// placeholder the event files load for it (see tEventFile).
std::unique_ptr<tHistoryEvent> ReadUnattachedEvent(const QByteArray &record);

class tPendingFile : public tEventFile
{
public:
    explicit tPendingFile(TObjectDatabase &database);
};

class tHistoryFile : public tEventFile
{
public:
    explicit tHistoryFile(TObjectDatabase &database);
};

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

    // Events and files.
    void AddPending(tHistoryEvent &event);
    void UpdateEvent(tHistoryEvent &event);
    void RemovePending(const tHistoryEvent &event);
    void MoveToHistory(tHistoryEvent &event);
    // The event (positioned by the caller on its old history row, or found by
    // its HisEvId) becomes pending again under a new number; its history row
    // is deleted.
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
    // Each pending event of the port with a copy of it, in queue order.
    std::vector<std::unique_ptr<tHistoryEvent>> GetPortEvents(const QString &port);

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

    // Reads the identifiers of the "Pending" file into the queue (once, when
    // the queue is made).
    void LoadPendingIds();
    // Shows the reports of unreadable pending rows met so far, once each.
    void ShowReports();

private:
    struct Entry
    {
        QString Id;
        QString Location;
        QString MachineId;
        int DeferCount = -1;
        int Status = HsPending;
        // When the event was last deferred (kept in memory only, as the
        // event's own field is not stored): the deferred wait counts from it.
        double LastAttempt = 0.0;
        std::unique_ptr<tEventOptions> Options;
    };

    int EntryIndex(const QString &id) const;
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
