#pragma once

#include "core/object.h"

#include <QString>

#include <functional>
#include <memory>

class TArray;
class tActn;
class TObjectReader;
class TObjectWriter;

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
    // A new pending event, not yet numbered: it takes its number from the
    // pending file as it is stored (tHistory::AddPending). The event holds its
    // own copy of the action.
    static std::unique_ptr<tHistoryEvent> Create(TObject *owner, TEventCallback callback, const tActn &action,
        const QString &port, const QString &machineId, const QString &scriptId, const QString &schedId,
        bool byCalendar);
    // An event of a run that never got as far as an action (its machine or
    // script missing, its start failed): enough to keep the run in the
    // history.
    static std::unique_ptr<tHistoryEvent> CreateWithoutAction(
        const QString &machineId, const QString &scriptId, const QString &schedId, bool byCalendar);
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

// What tells a stored event from every other: its number, machine, script
// and queue time. A number alone is no proof: another program, or a copy of
// the data folder put in place, may hold another event under it.
struct tEventIdentity
{
    QString Id;
    QString MachineId;
    QString ScriptId;
    double QueueTime = 0.0;

    static tEventIdentity Of(const tHistoryEvent &event);
    bool Is(const tHistoryEvent &event) const;
    bool operator==(const tEventIdentity &other) const;
};

// Whether the two are the same stored event (tEventIdentity).
bool SameEvent(const tHistoryEvent &a, const tHistoryEvent &b);

void WriteHistoryEventObject(const TObject *object, TObjectWriter &writer);
void ReadHistoryEventObject(TObject *object, TObjectReader &reader);

// While one lives, events read from a file leave their actions attached to no
// machine: walks that only show events need no register objects.
class TDetachedEventReads
{
public:
    TDetachedEventReads();
    ~TDetachedEventReads();
    TDetachedEventReads(const TDetachedEventReads &) = delete;
    TDetachedEventReads &operator=(const TDetachedEventReads &) = delete;

private:
    bool m_old;
};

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
