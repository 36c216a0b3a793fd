#include "polling/history.h"
#include "polling/event_list_writes.h"
#include "polling/history_rows.h"
#include "polling/object_rows.h"

#include "core/containers.h"
#include "core/global_object_database.h"
#include "core/object_record.h"
#include "core/process_helpers.h"
#include "core/settings_file.h"
#include "platform/db/busy_wait.h"
#include "platform/db/database.h"
#include "platform/db/row_locks.h"
#include "platform/eventloop/busy_flag.h"
#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/idle.h"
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
#include "registers/transfer_staging.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

const QString KeyName = EventKeyName();
const QString HistoryLocation = QStringLiteral("History");

std::unique_ptr<tHistory> g_history;

// A table that is not there is made; any other failure to open one (held by
// another user, damaged) is told as it is.
bool IsMissingTable(const Exception &e)
{
    const auto *engine = dynamic_cast<const kwa::db::EDBEngineError *>(&e);
    return engine
        && (engine->code() == kwa::db::ErrNoSuchTable || engine->code() == 0x2704 || engine->code() == 0x2B02);
}

// Why a run's failed event is not in the history, with what it was.
QString FailedEventNotWrittenText(const tHistoryEvent &event, const std::exception &error)
{
    const QString head = QStringLiteral("Machine %1, script %2: one of its run's events failed and could not be "
                                        "written to the history")
                             .arg(event.MachineId, event.ScriptId);
    const auto *engine = dynamic_cast<const kwa::db::EDBEngineError *>(&error);
    if (engine && engine->busy())
        return head + QStringLiteral(": another program on the data folder kept the folder busy. If the folder "
                                     "stays busy, close the other programs that use the data folder.");
    if (engine)
        return head + QStringLiteral(". Put the data folder back if it is not there, and see that it can be "
                                     "written to.");
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        return head + QStringLiteral(": ") + own->message();
    return head + QLatin1Char('.');
}

} // namespace

// --- tHistory ------------------------------------------------------------------------------

tHistory::tHistory()
    : m_flag(std::make_unique<kwa::eventloop::BusyFlag>())
{
    try {
        const std::unique_ptr<kwa::IniSection> settings = OpenSettingsFile(QStringLiteral("History"));
        m_initRetry = settings->readInteger(QStringLiteral("InitRetry"), 1);
        m_defRetry = settings->readInteger(QStringLiteral("DefRetry"), 1);
        m_waitTime = settings->readInteger(QStringLiteral("WaitTime"), 30);
    } catch (const Exception &) {
        // The defaults stand.
    }
}

tHistory::~tHistory()
{
    // The claims go first, while their database (and its connection) lives.
    try {
        m_claims.reset();
        m_keptClaims.clear();
    } catch (...) { }
    m_claimsOn.reset();
    CloseObjectFileQuietly(m_pending.get());
    CloseObjectFileQuietly(m_history.get());
    m_pending.reset();
    m_history.reset();
    UncountObjectDatabaseUser(m_counted);
}

QString tHistory::StatusText(int code)
{
    switch (code) {
    case 1: return QStringLiteral("Logon");
    case 2: return QStringLiteral("Polling");
    case 3: return QStringLiteral("User Cancel");
    case 4: return QStringLiteral("Failed");
    case 5: return QStringLiteral("Pending");
    case 6: return QStringLiteral("Active");
    case 7: return QStringLiteral("Busy");
    case 8: return QStringLiteral("Successful");
    case 10: return QStringLiteral("Retry");
    case 11: return QStringLiteral("Device Busy");
    case 12: return QStringLiteral("Phone Busy");
    case 13: return QStringLiteral("Logon Successful");
    case 14: return QStringLiteral("Success With Retry");
    case HsUnreadable: return QStringLiteral("Unreadable");
    default: return QStringLiteral("Undefined");
    }
}

kwa::eventloop::BusyFlag &tHistory::PendingFlag()
{
    return *m_flag;
}

tPendingFile &tHistory::PendingFile()
{
    return OpenUnitFile(m_pending, m_counted, &IsMissingTable);
}

tHistoryFile &tHistory::HistoryFile()
{
    return OpenUnitFile(m_history, m_counted, &IsMissingTable);
}

void tHistory::LoadPendingIds()
{
    if (m_loaded)
        return;
    std::vector<tEventIdentity> seen;
    {
        kwa::polling::FlagHolder hold(*m_flag);
        TDetachedEventReads off;
        m_queue = ReadClaimedRows(seen);
        m_readFrom = EngineDatabaseOf(PendingFile());
        m_loaded = true;
    }
    std::vector<tEventIdentity> interrupted;
    for (const Entry &entry : m_queue)
        if (entry.Status == HsActive)
            interrupted.push_back(entry.Identity());
    SettleReadRows(seen, interrupted);
}

void tHistory::SettleReadRows(const std::vector<tEventIdentity> &seen, const std::vector<tEventIdentity> &interrupted)
{
    ShowReports();
    EndNotedEvents(seen);
    FailInterrupted(interrupted);
}

void tHistory::FailInterrupted(const std::vector<tEventIdentity> &interrupted)
{
    // An event stored as Active whose row nobody claims was running when its
    // program ended without finishing its session (killed, or the machine
    // went down): no session holds it. It fails into the history; what its
    // session read was never stored, as a poll is stored whole or not at all.
    for (const tEventIdentity &identity : interrupted) {
        std::unique_ptr<tHistoryEvent> event;
        {
            kwa::polling::FlagHolder hold(*m_flag);
            event = ReloadEvent(identity);
        }
        if (!event || event->Status != HsActive)
            continue;
        event->Status = HsFailed;
        event->Location = HistoryLocation;
        UpdateEvent(*event);
    }
}

namespace {

// Whether the history's row is the same run as the event: the same machine,
// script, port, schedule and queue time, and the same action on the same
// item with the same options (events queued at one moment by one script
// differ in what they do). The event numbers tell nothing: the history
// numbers its rows itself.
bool SameRun(const tHistoryEvent &row, const tHistoryEvent &event)
{
    if (row.MachineId != event.MachineId || row.ScriptId != event.ScriptId || row.ComPort != event.ComPort
        || row.SchedId != event.SchedId || row.ByCalendar != event.ByCalendar
        || std::abs(row.QueueTime - event.QueueTime) >= 1e-9)
        return false;
    const tActn *a = row.Action();
    const tActn *b = event.Action();
    if (!a || !b)
        return !a && !b;
    if (&a->ClassType() != &b->ClassType() || a->EcrModel != b->EcrModel || a->EcrClass != b->EcrClass
        || a->ItemName() != b->ItemName())
        return false;
    const tEcrFnct *x = a->Item();
    const tEcrFnct *y = b->Item();
    if (!x || !y)
        return !x && !y;
    return &x->ClassType() == &y->ClassType() && x->IntOptions == y->IntOptions && x->WideOptions == y->WideOptions;
}

} // namespace

bool tHistory::EndOverFailedRow(tHistoryEvent &event, qint64 before)
{
    // Only rows written during the session: the newest, down to the first
    // one that was there before it.
    tHistoryFile &file = HistoryFile();
    const TEventRows rows(file);
    const int step = 64;
    QString found;
    bool older = false;
    for (int end = rows.Count(); end > 0 && found.isEmpty() && !older; end -= step) {
        const int first = std::max(0, end - step);
        const std::vector<std::unique_ptr<tHistoryEvent>> read = rows.Read(first, end - first);
        for (auto it = read.rbegin(); it != read.rend(); ++it) {
            const tHistoryEvent &row = **it;
            if (EventNumber(row.HisEvId) <= before) {
                older = true;
                break;
            }
            if (row.Status == HsFailed && !m_failedHere.contains(row.HisEvId) && SameRun(row, event)) {
                found = row.HisEvId;
                break;
            }
        }
    }
    if (found.isEmpty())
        return false;
    file.SetIndexName(KeyName);
    bool written = false;
    if (file.Find(*file.KeyOf(found))) {
        const QString own = event.HisEvId;
        event.HisEvId = found;
        try {
            file.UpdateFrom(event);
        } catch (...) {
            event.HisEvId = own;
            file.SetCurrentObject(nullptr);
            throw;
        }
        written = true;
    }
    file.SetCurrentObject(nullptr);
    return written;
}

void tHistory::InsertNeverQueued(tHistoryEvent &event)
{
    const auto insert = [&] {
        // Tried once, the engine not waiting for a busy folder either (nor
        // as it makes the table); the pending file is not needed (a queue
        // whose pending file another user holds still writes it).
        const kwa::db::EngineWaitOff engineWaitOff;
        TEventListTryOnce once;
        try {
            InsertUnderNextNumber(HistoryFile(), event);
        } catch (const kwa::db::EDBEngineError &e) {
            if (!e.busy())
                throw;
            throw EEventListBusy(e.message());
        }
    };
    try {
        insert();
    } catch (const Exception &e) {
        // A history file whose table is gone (a copy of the data folder
        // without it put in place): the table is made again, once.
        if (!IsMissingTable(e))
            throw;
        CloseObjectFileQuietly(m_history.get());
        m_history.reset();
        insert();
    }
}

tHistory::Entry tHistory::EntryOf(const tHistoryEvent &event)
{
    Entry entry;
    entry.Id = event.HisEvId;
    entry.Location = event.Location;
    entry.MachineId = event.MachineId;
    entry.ScriptId = event.ScriptId;
    entry.QueueTime = event.QueueTime;
    entry.DeferCount = event.DeferCount;
    entry.Status = event.Status;
    if (event.IsUnreadable() && !m_reported.contains(event.HisEvId))
        m_reported.append(QStringLiteral("\x01") + event.HisEvId + QStringLiteral("\x01") + event.ScriptId);
    return entry;
}

std::vector<tHistory::Entry> tHistory::ReadClaimedRows(std::vector<tEventIdentity> &seen)
{
    tPendingFile &file = PendingFile();
    // The claims follow the file first, while the queue still holds what
    // it read before: those in a folder left that holds its rows stay.
    ClaimsNow();
    // The numbers are claimed first, then the rows read: a row its program
    // removes meanwhile is not read, and a row inserted meanwhile was
    // claimed by its program before it could be seen.
    QSet<QString> claimed;
    for (const QString &id : ReadObjectKeys(file, KeyName))
        if (Claim(id))
            claimed.insert(id);
    std::vector<Entry> rows;
    file.SetIndexName(KeyName);
    for (bool more = file.First(); more; more = file.Next()) {
        const auto *stored = static_cast<const tHistoryEvent *>(file.GetCurrentObject());
        if (!stored->IsUnreadable())
            seen.push_back(tEventIdentity::Of(*stored));
        if (claimed.remove(stored->HisEvId))
            rows.push_back(EntryOf(*stored));
    }
    file.SetCurrentObject(nullptr);
    for (const QString &id : std::as_const(claimed))
        Unclaim(id);
    return rows;
}

void tHistory::FollowPendingFile()
{
    std::vector<std::pair<std::shared_ptr<tHistoryEvent>, std::vector<tEventIdentity>>> toStore;
    std::vector<tEventIdentity> ended;
    std::vector<tEventIdentity> interrupted;
    std::vector<tEventIdentity> seen;
    {
        kwa::polling::FlagHolder hold(*m_flag);
        tPendingFile &file = PendingFile();
        const std::shared_ptr<kwa::db::Database> now = EngineDatabaseOf(file);
        if (!now || now == m_readFrom.lock())
            return;
        TDetachedEventReads off;
        std::vector<Entry> read = ReadClaimedRows(seen);
        std::vector<Entry> queue;
        for (Entry &entry : read) {
            // An event of this queue that ended meanwhile: its row goes.
            if (std::find(m_endedElsewhere.begin(), m_endedElsewhere.end(), entry.Identity())
                != m_endedElsewhere.end()) {
                ended.push_back(entry.Identity());
                continue;
            }
            // What the queue keeps of an event in memory stays with it: the
            // same event (also as it was stored in this folder before it was
            // stored anew elsewhere), not another one under its number.
            if (const int i = EntryOwning(entry.Identity()); i >= 0) {
                Entry &mine = m_queue[size_t(i)];
                // Its event has ended and waits to go into the history.
                if (mine.Ending)
                    continue;
                entry.Options = std::move(mine.Options);
                entry.LastAttempt = mine.LastAttempt;
                entry.Queued = std::move(mine.Queued);
                entry.HistoryBefore = mine.HistoryBefore;
                if (entry.Queued)
                    entry.Queued->HisEvId = entry.Id;
                entry.Former = std::move(mine.Former);
                if (!(mine.Identity() == entry.Identity()))
                    entry.Former.push_back(mine.Identity());
                mine.Id.clear();
            } else if (entry.Status == HsActive) {
                // In process in a program that has ended (its row was
                // claimed): interrupted, as at a start.
                interrupted.push_back(entry.Identity());
            }
            queue.push_back(std::move(entry));
        }
        // The events of this program the file lacks: one a session runs now
        // ends through the queue; the others are stored there anew. One
        // whose row is there, claimed by another program that runs, is that
        // program's to run.
        for (Entry &entry : m_queue) {
            if (entry.Id.isEmpty())
                continue;
            if (entry.Status == HsActive || entry.Ending) {
                // An ending waiting for the folder is noted anew in the
                // folder there now (NoteWaitingEnds).
                entry.Noted = false;
                queue.push_back(std::move(entry));
            } else if (entry.Queued
                && std::none_of(seen.begin(), seen.end(), [&](const tEventIdentity &row) { return entry.Owns(row); })) {
                if (entry.Options)
                    entry.Options->PutBack(*entry.Queued);
                entry.Queued->LastAttempt = entry.LastAttempt;
                entry.Former.push_back(entry.Identity());
                toStore.emplace_back(std::move(entry.Queued), std::move(entry.Former));
            }
        }
        m_queue = std::move(queue);
        m_readFrom = now;
    }
    ShowReports();
    for (const tEventIdentity &identity : ended)
        RemovePendingOf(identity);
    for (auto &[event, former] : toStore) {
        kwa::polling::FlagHolder hold(*m_flag);
        InsertPendingHeld(*event, std::move(former));
    }
    // The rows read are settled as at a start: a row with an ended note
    // goes into the history as noted, never run.
    SettleReadRows(seen, interrupted);
}

int tHistory::EntryOwning(const tEventIdentity &identity) const
{
    for (size_t i = 0; i < m_queue.size(); ++i)
        if (!m_queue[i].Id.isEmpty() && m_queue[i].Owns(identity))
            return int(i);
    return -1;
}

int tHistory::EntryIndexOf(const tEventIdentity &identity) const
{
    for (size_t i = 0; i < m_queue.size(); ++i)
        if (m_queue[i].Identity() == identity)
            return int(i);
    return -1;
}

void tHistory::NoteEntry(const tHistoryEvent &event)
{
    const int i = EntryIndexOf(event);
    if (i < 0)
        return;
    Entry &entry = m_queue[size_t(i)];
    entry.Unwritten.reset();
    if (event.Status == HsActive && !entry.HistoryBefore) {
        try {
            // Tried once: a history table still to be made waits for no
            // busy folder here (a later update tries again).
            TEventListTryOnce once;
            entry.HistoryBefore = EventNumber(LastObjectKey(HistoryFileAsItsWrites(), KeyName));
        } catch (const Exception &) {
            // Unknown: its end is written as a row of its own.
        }
    }
    entry.Location = event.Location;
    entry.MachineId = event.MachineId;
    entry.DeferCount = event.DeferCount;
    entry.Status = event.Status;
    entry.LastAttempt = event.LastAttempt;
    if (entry.Queued)
        entry.Queued = std::shared_ptr<tHistoryEvent>(CloneObject<tHistoryEvent>(&event).release());
}

void tHistory::PutOptionsBack(tHistoryEvent &event) const
{
    const int i = EntryIndexOf(event);
    if (i < 0)
        return;
    if (m_queue[size_t(i)].Options)
        m_queue[size_t(i)].Options->PutBack(event);
    if (event.LastAttempt == 0.0)
        event.LastAttempt = m_queue[size_t(i)].LastAttempt;
}

std::unique_ptr<tHistoryEvent> tHistory::FindPendingLocked(const QString &id, bool report)
{
    // The key search finds nothing in an empty file: no separate look first.
    tPendingFile &file = PendingFile();
    file.SetIndexName(KeyName);
    std::unique_ptr<tHistoryEvent> result;
    if (file.Find(*file.KeyOf(id))) {
        // The row's event as the file read it: the file keeps no copy.
        std::unique_ptr<TObject> taken = file.TakeCurrentObject();
        auto *stored = static_cast<tHistoryEvent *>(taken.get());
        if (stored && stored->IsUnreadable()) {
            if (report && !m_reported.contains(stored->HisEvId))
                m_reported.append(QStringLiteral("\x01") + stored->HisEvId + QStringLiteral("\x01") + stored->ScriptId);
        } else if (stored) {
            taken.release();
            result.reset(stored);
        }
    }
    file.SetCurrentObject(nullptr);
    return result;
}

void tHistory::ShowReports()
{
    // Reports of unreadable pending rows gathered under the flag, shown once
    // for each row.
    for (int i = 0; i < m_reported.size(); ++i) {
        QString &line = m_reported[i];
        if (!line.startsWith(u'\x01'))
            continue;
        const QStringList parts = line.split(u'\x01');
        const QString id = parts.value(1);
        line = id;
        kwa::ui::messageDlg(QStringLiteral("Pending event ") + id
                + QStringLiteral(" could not be read and is kept in the pending file: ") + parts.value(2),
            kwa::ui::DialogType::Error, kwa::ui::DialogButton::Ok);
    }
}

namespace {

// A pending row read with the pending flag held, its reports shown after.
template <typename Read>
std::unique_ptr<tHistoryEvent> ReadPendingRow(Read read)
{
    tHistory &queue = HistoryQueue();
    std::unique_ptr<tHistoryEvent> event;
    {
        kwa::polling::FlagHolder hold(queue.PendingFlag());
        event = read(queue);
    }
    queue.ShowReports();
    return event;
}

}

std::unique_ptr<tHistoryEvent> FindPendingEvent(const tEventIdentity &identity)
{
    return ReadPendingRow([&](tHistory &queue) { return queue.ReloadEvent(identity); });
}

std::unique_ptr<tHistoryEvent> FindPendingEvent(const QString &id)
{
    return ReadPendingRow([&](tHistory &queue) { return queue.ReadRow(id); });
}

std::unique_ptr<tHistoryEvent> tHistory::ReloadEvent(const tEventIdentity &identity)
{
    std::unique_ptr<tHistoryEvent> event = FindPendingLocked(identity.Id, true);
    if (event && !identity.Is(*event))
        event.reset();
    return event;
}

std::unique_ptr<tHistoryEvent> tHistory::ReadRow(const QString &id)
{
    return FindPendingLocked(id, true);
}

std::unique_ptr<tHistoryEvent> tHistory::FindOwnEvent(const tEventIdentity &identity)
{
    std::unique_ptr<tHistoryEvent> event = FindPendingEvent(identity);
    if (!event) {
        const int i = EntryIndexOf(identity);
        if (i >= 0 && m_queue[size_t(i)].Queued)
            event = CloneObject<tHistoryEvent>(m_queue[size_t(i)].Queued.get());
    }
    if (event)
        PutOptionsBack(*event);
    return event;
}

std::unique_ptr<tHistoryEvent> tHistory::FindHistoryEvent(const QString &id)
{
    tHistoryFile &file = HistoryFile();
    file.SetIndexName(KeyName);
    std::unique_ptr<tHistoryEvent> result;
    if (file.Find(*file.KeyOf(id)))
        result.reset(static_cast<tHistoryEvent *>(file.TakeCurrentObject().release()));
    file.SetCurrentObject(nullptr);
    return result;
}

void tHistory::AddPending(tHistoryEvent &event)
{
    FollowPendingFile();
    kwa::polling::FlagHolder hold(*m_flag);
    InsertPendingHeld(event);
}

void tHistory::InsertPendingHeld(tHistoryEvent &event, std::vector<tEventIdentity> former)
{
    // Never a number an entry of this program still holds (an event whose
    // session runs on while its row went with a replaced folder).
    qint64 atLeast = 1;
    for (const Entry &entry : m_queue)
        atLeast = std::max(atLeast, EventNumber(entry.Id) + 1);
    // The number is claimed before the row is committed: no other program
    // ever meets the row unclaimed. A number claimed by another (its row
    // gone some other way) is passed over.
    QString claimed;
    try {
        InsertUnderNextNumber(PendingFile(), event, atLeast, [&](const QString &id) {
            if (!Claim(id))
                return false;
            claimed = id;
            return true;
        });
    } catch (...) {
        if (!claimed.isEmpty())
            Unclaim(claimed);
        throw;
    }
    Entry entry = EntryOf(event);
    entry.Options = tEventOptions::Of(event);
    entry.LastAttempt = event.LastAttempt;
    entry.Queued = std::shared_ptr<tHistoryEvent>(CloneObject<tHistoryEvent>(&event).release());
    entry.Former = std::move(former);
    m_queue.push_back(std::move(entry));
}

void tHistory::UpdateEvent(tHistoryEvent &event)
{
    if (!event.IsLive()) {
        MoveToHistory(event);
        return;
    }
    if (!StillHolds(tEventIdentity::Of(event)))
        return;
    kwa::polling::FlagHolder hold(*m_flag);
    tPendingFile &file = PendingFile();
    // The stored event is replaced whole: its row is found by the key, and
    // written over only when it is the same event.
    file.SetIndexName(KeyName);
    bool stored = false;
    try {
        // Tried once: while the folder is busy the timer step tries again
        // (the queue's last try, as it closes, waits a moment).
        std::optional<TEventListTryOnce> once;
        if (!m_closing)
            once.emplace();
        RetryEventListWhileBusy(EngineDatabaseOf(file), file.TableName(), [&] {
            if (file.Find(*file.KeyOf(event.HisEvId))) {
                const auto *row = static_cast<const tHistoryEvent *>(file.GetCurrentObject());
                if (row && SameEvent(*row, event)) {
                    file.UpdateFrom(event);
                    stored = true;
                }
            }
            file.SetCurrentObject(nullptr);
        });
    } catch (const EEventListBusy &) { // the folder busy: a later step writes it
        file.SetCurrentObject(nullptr);
        KeepUnwritten(event);
        return;
    }
    if (stored) {
        NoteEntry(event);
        return;
    }
    // Its row is gone (the data folder replaced by a copy without it): the
    // event stays queued, stored anew.
    std::unique_ptr<tEventOptions> options;
    std::vector<tEventIdentity> former;
    std::optional<qint64> historyBefore;
    if (const int i = EntryIndexOf(event); i >= 0) {
        options = std::move(m_queue[size_t(i)].Options);
        former = std::move(m_queue[size_t(i)].Former);
        historyBefore = m_queue[size_t(i)].HistoryBefore;
        m_queue.erase(m_queue.begin() + i);
    }
    former.push_back(tEventIdentity::Of(event));
    InsertPendingHeld(event, std::move(former));
    if (options)
        m_queue.back().Options = std::move(options);
    m_queue.back().HistoryBefore = historyBefore;
}

bool tHistory::RemovePending(const tHistoryEvent &event)
{
    return RemovePendingOf(tEventIdentity::Of(event));
}

bool tHistory::RemovePendingOf(const tEventIdentity &identity, bool keepClaim)
{
    // Its claim confirmed first, unless the caller did (keepClaim).
    if (!keepClaim && !StillHolds(identity))
        return false;
    // No holder of the flag dispatches messages (see the class comment), so
    // the flag is free here unless a holder calls in directly, which none
    // does; the wait is then never taken.
    kwa::polling::FlagHolder hold(*m_flag);
    const int i = EntryIndexOf(identity);
    if (i >= 0)
        m_queue.erase(m_queue.begin() + i);
    tPendingFile &file = PendingFile();
    file.SetIndexName(KeyName);
    bool removed = false;
    // Only the event's own row: another event under its number stays.
    if (file.Find(*file.KeyOf(identity.Id))) {
        const auto *row = static_cast<const tHistoryEvent *>(file.GetCurrentObject());
        if (row && identity.Is(*row)) {
            file.DeleteRow();
            removed = true;
        }
    }
    file.SetCurrentObject(nullptr);
    if (removed && !keepClaim)
        Unclaim(identity.Id);
    return removed;
}

void tHistory::MoveToHistory(tHistoryEvent &event)
{
    // The history row written and the pending row removed, in one
    // transaction where both files are in one database: an event is never in
    // neither file, nor in both.
    const tEventIdentity stored = tEventIdentity::Of(event);
    // Another program that took the row over has ended it its own way.
    if (!StillHolds(stored))
        return;
    // Its own failures are remembered only while a session of this
    // program runs.
    if (std::none_of(m_queue.begin(), m_queue.end(), [](const Entry &entry) { return bool(entry.HistoryBefore); }))
        m_failedHere.clear();
    std::vector<tEventIdentity> former;
    bool waited = false;
    std::optional<qint64> historyBefore;
    if (const int i = EntryIndexOf(stored); i >= 0) {
        former = m_queue[size_t(i)].Former;
        waited = bool(m_queue[size_t(i)].Ending);
        historyBefore = m_queue[size_t(i)].HistoryBefore;
    }
    // The history row committed on its own (the files in two databases): a
    // try again after a busy removal does not write it twice.
    bool written = false;
    const auto writeOnce = [&] {
        std::optional<kwa::db::Transaction> both;
        const std::shared_ptr<kwa::db::Database> db = EngineDatabaseOf(HistoryFile());
        if (db && db == EngineDatabaseOf(PendingFile()))
            both.emplace(*db);
        if (!written) {
            // During its session another program may have failed the event
            // into the history as one of a program that ended (a copy of the
            // data folder put in place holds none of this program's claims):
            // its end is written over that row, so that the run is there
            // once.
            if (!historyBefore || !EndOverFailedRow(event, *historyBefore)) {
                InsertUnderNextNumber(HistoryFile(), event);
                if (event.Status == HsFailed && std::any_of(m_queue.begin(), m_queue.end(),
                        [](const Entry &entry) { return bool(entry.HistoryBefore); }))
                    m_failedHere.insert(event.HisEvId);
            }
            written = !both;
        }
        const bool removed = RemovePendingOf(stored, true);
        if (both)
            both->commit();
        // The claim goes once the row's removal is committed: no other
        // program meets the row unclaimed while it is there.
        if (removed)
            Unclaim(stored.Id);
        // Its rows in folders it was stored in before, should one come back,
        // are of an event that has ended.
        if (!removed || !former.empty()) {
            if (!removed)
                m_endedElsewhere.push_back(stored);
            m_endedElsewhere.insert(m_endedElsewhere.end(), former.begin(), former.end());
        }
    };
    const auto writeBoth = [&] {
        // Tried once, as UpdateEvent's write.
        std::optional<TEventListTryOnce> once;
        if (!m_closing)
            once.emplace();
        tHistoryFile &history = HistoryFileAsItsWrites();
        RetryEventListWhileBusy(EngineDatabaseOf(history), history.TableName(), writeOnce);
    };
    QString notWritten;
    try {
        try {
            writeBoth();
        } catch (const Exception &e) {
            // A history file whose table is gone (a copy of the data folder
            // without it put in place): the table is made again, once.
            if (!IsMissingTable(e))
                throw;
            CloseObjectFileQuietly(m_history.get());
            m_history.reset();
            writeBoth();
        }
    } catch (const EEventListBusy &) {
        // The folder busy: the event waits, ended, for a later step.
        event.HisEvId = stored.Id;
        KeepEnding(event, stored);
        return;
    } catch (const Exception &e) {
        notWritten = e.message();
    }
    // Its note for the next start is done with: it is in the history, or
    // it fails into it at the next start as told below.
    if (waited)
        ForgetEnd(stored);
    if (notWritten.isEmpty())
        return;
    // The event leaves this program's queue; its row is failed into the
    // history at the next start.
    {
        kwa::polling::FlagHolder hold(*m_flag);
        if (const int i = EntryIndexOf(stored); i >= 0)
            m_queue.erase(m_queue.begin() + i);
    }
    event.HisEvId = stored.Id;
    kwa::ui::postMessage(
        QStringLiteral("Event %1 of machine %2 (script %3) ended as %4, but the history could not be written: "
                       "%5\nThe event stays in the pending list and goes into the history as failed when the "
                       "program next starts; see the communications log for the outcome of the run.")
            .arg(stored.Id, stored.MachineId, stored.ScriptId, StatusText(event.Status), notWritten));
}

void tHistory::RequeueFromHistory(tHistoryEvent &event, const QString &oldHistoryId)
{
    if (!event.Action()) {
        kwa::ui::postMessage(QStringLiteral("Event %1 of machine %2 never started and has nothing to run again: run "
                                            "script %3 again instead.")
                                 .arg(oldHistoryId, event.MachineId, event.ScriptId));
        return;
    }
    AddPending(event);
    DeleteHistoryEvent(oldHistoryId);
}

void tHistory::WalkHistory(const std::function<bool(const tHistoryEvent &, int, int)> &visitor)
{
    TDetachedEventReads off;
    tHistoryFile &file = HistoryFile();
    file.SetIndexName(KeyName);
    const int rows = file.RecordCount();
    int row = 0;
    for (bool more = file.First(); more; more = file.Next()) {
        if (!visitor(*static_cast<const tHistoryEvent *>(file.GetCurrentObject()), ++row, rows))
            break;
    }
    file.SetCurrentObject(nullptr);
}

void tHistory::DeleteHistoryEvent(const QString &id)
{
    tHistoryFile &file = HistoryFile();
    file.SetIndexName(KeyName);
    if (file.Locate(*file.KeyOf(id)))
        file.DeleteRow();
    file.SetCurrentObject(nullptr);
}

int tHistory::StartRetryMs = 30000;

void tHistory::StartPort(const QString &port)
{
    if (IsPortBusy(port))
        return;
    try {
        StartPortEvents(port);
        m_unreadableTold = false;
    } catch (const EAbort &) {
        throw;
    } catch (const kwa::db::EDBEngineError &e) {
        // The pending file on a database server could not be read or
        // written (the server stopped or out of reach): the port's events
        // stay pending as they are, and a timer step tries the port again.
        const std::shared_ptr<kwa::db::Database> db = m_readFrom.lock();
        if (!db || db->engineName() != QLatin1String("PostgreSQL"))
            throw;
        SetPortBusy(port, false);
        RetryPortLater(port);
        if (std::exchange(m_unreadableTold, true))
            return;
        const QString text =
            QStringLiteral("The pending events of port %1 cannot be started now: the pending list could not be "
                           "read (%2).\nThey stay pending and start by themselves once it can be read again: check "
                           "that the database server runs and that this PC reaches it.")
                .arg(port, e.message());
        qWarning().noquote() << text;
        kwa::ui::postMessage(text);
    }
}

void tHistory::RetryPortLater(const QString &port)
{
    if (m_retryPorts.contains(port))
        return;
    m_retryPorts.append(port);
    const std::weak_ptr<int> alive = m_alive;
    QTimer::singleShot(StartRetryMs, [this, alive, port] {
        if (alive.expired())
            return;
        m_retryPorts.removeAll(port);
        // Under a holder of the pending flag (a box it shows) the step
        // comes again.
        if (kwa::polling::FlagHeldBelow())
            RetryPortLater(port);
        else
            StartPort(port);
    });
}

void tHistory::StartPortEvents(const QString &port)
{
    FollowPendingFile();
    if (m_queue.empty())
        return;
    SetPortBusy(port, true);
    for (;;) {
        std::unique_ptr<tHistoryEvent> chosen;
        for (int level = -1; level <= m_defRetry && !chosen; ++level) {
            std::vector<tEventIdentity> ids;
            for (const Entry &entry : m_queue)
                if (entry.Location == port && entry.DeferCount <= level && entry.Status != HsUnreadable)
                    ids.push_back(entry.Identity());
            for (const tEventIdentity &id : ids) {
                std::unique_ptr<tHistoryEvent> event = FindPendingEvent(id);
                // One another program took over (its row held by it, or
                // gone or changed under a claim it let go of) is left to it.
                if (!event) {
                    StillHoldsToRun(id);
                } else if (event->Location == port && event->DeferCount <= level) {
                    if (!StillHoldsToRun(id))
                        continue;
                    chosen = std::move(event);
                    break;
                }
            }
        }
        ShowReports();
        if (!chosen) {
            SetPortBusy(port, false);
            return;
        }
        // The session gets the event as read and the machine as stored now.
        std::unique_ptr<tMachine> machine = FindMachine(chosen->MachineId);
        if (machine) {
            PutOptionsBack(*chosen);
            ISessionStarter *starter = SessionStarter();
            if (!starter) {
                SetPortBusy(port, false);
                return;
            }
            // Kept to end the event if its session cannot start.
            std::unique_ptr<tHistoryEvent> starting(CloneObject<tHistoryEvent>(chosen.get()).release());
            starting->Callback = chosen->Callback;
            try {
                starter->StartNewSessionHistory(std::move(machine), std::move(chosen));
                return;
            } catch (const Exception &e) {
                // Told without waiting: the port may serve an unattended run.
                // The event fails into the history with the reason, its run
                // is told, and the port goes on with its next event.
                kwa::ui::postMessage(e.message());
                starting->Status = HsFailed;
                starting->Location = HistoryLocation;
                UpdateEvent(*starting);
                LogFailedRun(starting->MachineId, e.message());
                starting->CallBack(4);
            }
            continue;
        }
        // The machine is gone: its event can never run. It fails into the
        // history and the port goes on with its next event; told without
        // waiting for anybody.
        PutOptionsBack(*chosen);
        kwa::ui::postMessage(QStringLiteral("Machine ") + chosen->MachineId + QStringLiteral(" does not exist"));
        chosen->Status = HsFailed;
        chosen->Location = HistoryLocation;
        UpdateEvent(*chosen);
        chosen->CallBack(4);
    }
}

bool tHistory::NextForMachine(std::unique_ptr<tHistoryEvent> &event)
{
    if (m_queue.empty() || !event)
        return false;
    const int at = EntryIndexOf(*event);
    size_t start = (at < 0 || size_t(at) == m_queue.size() - 1) ? 0 : size_t(at) + 1;
    const tEventIdentity held = tEventIdentity::Of(*event);
    std::vector<tEventIdentity> ids;
    for (size_t i = start; i < m_queue.size(); ++i) {
        const Entry &entry = m_queue[i];
        // Never the event the session holds itself.
        if (!(entry.Identity() == held) && entry.MachineId == event->MachineId && !entry.Ending
            && entry.DeferCount <= event->DeferCount && entry.Status != HsUnreadable)
            ids.push_back(entry.Identity());
    }
    std::unique_ptr<tHistoryEvent> found;
    for (const tEventIdentity &id : ids) {
        std::unique_ptr<tHistoryEvent> candidate = FindPendingEvent(id);
        if (!candidate) {
            StillHoldsToRun(id);
        } else if (candidate->MachineId == event->MachineId && candidate->DeferCount <= event->DeferCount) {
            if (!StillHoldsToRun(id))
                continue;
            found = std::move(candidate);
            break;
        }
    }
    ShowReports();
    if (!found || found->Location != event->ComPort)
        return false;
    SetPortEvent(found->ComPort, found->HisEvId);
    found->Callback = nullptr;
    try {
        PutOptionsBack(*found);
    } catch (...) { }
    event = std::move(found);
    return true;
}

bool tHistory::OfferAnother(std::unique_ptr<tHistoryEvent> &event, const tMachine &machine)
{
    if (!event || !event->Action() || !machine.GetEcr())
        return false;
    tEcr &ecr = *machine.GetEcr();
    const TClassRef &cls = event->Action()->ClassType();
    std::unique_ptr<tEcrFnct> item;
    if (&cls == &tActnPrgSnd::StaticClass()) {
        item = ecr.SelectAPrg(0);
    } else if (&cls == &tActnPrgRec::StaticClass()) {
        item = ecr.SelectAPrg(1);
    } else if (&cls == &tActnRpt::StaticClass()) {
        std::unique_ptr<tEcrRpt> rpt = ecr.SelectARpt();
        if (rpt && rpt->MntRptOpts())
            item = std::move(rpt);
    }
    if (!item)
        return false;
    std::unique_ptr<tActn> action = tActn::CreateFor(cls, &machine, ecr);
    action->SetItem(*item);
    std::unique_ptr<tHistoryEvent> added = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
        machine.CommPort(), machine.MachineId(), event->ScriptId, QStringLiteral("User"), false);
    AddPending(*added);
    std::unique_ptr<tHistoryEvent> reloaded = FindPendingEvent(tEventIdentity::Of(*added));
    if (!reloaded)
        return false;
    event = std::move(reloaded);
    return true;
}

// --- module ------------------------------------------------------------------------------------

tHistory &HistoryQueue()
{
    if (!g_history) {
        g_history = std::make_unique<tHistory>();
        // Loading after the object is in place: readers may ask for it. A
        // queue whose file could not be read is read at the next use, so
        // that no pending event of the file is left out of it.
    }
    g_history->LoadPendingIds();
    return *g_history;
}

tHistory *HistoryQueueIfAny()
{
    return g_history.get();
}

void CloseHistoryQueue()
{
    if (g_history)
        g_history->EndWaitingEvents(true);
    g_history.reset();
}

void FailUnqueuedRun(tHistoryEvent *event, const QString &machineId, const QString &why)
{
    if (event)
        WriteFailedEvent(*event);
    LogFailedRun(machineId, why);
    kwa::ui::postMessage(why);
}

void WriteFailedEvent(tHistoryEvent &event)
{
    event.Status = HsFailed;
    event.Step = HsFailed;
    event.Location = HistoryLocation;
    // The history alone: a queue whose pending file cannot be read (the
    // reason the run failed, maybe) still writes it.
    const auto write = [](tHistoryEvent &failed) {
        if (!g_history)
            g_history = std::make_unique<tHistory>();
        g_history->InsertNeverQueued(failed);
    };
    try {
        write(event);
        return;
    } catch (const EEventListBusy &) {
        // Written once the folder is free, waiting with the event loop
        // running; the run that failed goes on meanwhile. Told at once when
        // the program ends (nothing runs later).
        if (QObject *app = QCoreApplication::instance(); app && !kwa::eventloop::quitRequested()) {
            const std::shared_ptr<tHistoryEvent> kept(CloneObject<tHistoryEvent>(&event).release());
            kwa::eventloop::runWhenIdle(app, [kept, write] {
                try {
                    RetryWhileBusy([&] {
                        try {
                            write(*kept);
                        } catch (const EEventListBusy &busy) {
                            throw kwa::db::EDBEngineError(kwa::db::ErrTableLocked, busy.message(), true);
                        }
                    });
                } catch (const std::exception &error) {
                    kwa::ui::postMessage(FailedEventNotWrittenText(*kept, error));
                }
            });
            return;
        }
        kwa::ui::postMessage(FailedEventNotWrittenText(
            event, kwa::db::EDBEngineError(kwa::db::ErrTableLocked, QString(), true)));
    } catch (const std::exception &error) {
        kwa::ui::postMessage(FailedEventNotWrittenText(event, error));
    }
}

void FailScheduledRun(const QString &machineId, const QString &scriptId, const QString &schedId, bool byCalendar,
    const QString &why)
{
    std::unique_ptr<tHistoryEvent> event = tHistoryEvent::CreateWithoutAction(machineId, scriptId, schedId, byCalendar);
    FailUnqueuedRun(event.get(), machineId, why);
}

void InsertUnderNextNumber(
    tEventFile &file, tHistoryEvent &event, qint64 atLeast, const std::function<bool(const QString &id)> &claim)
{
    file.SetIndexName(KeyName);
    const std::shared_ptr<kwa::db::Database> db = EngineDatabaseOf(file);
    for (int attempt = 1;; ++attempt) {
        try {
            bool done = false;
            // Tried again while another program keeps the folder busy.
            RetryEventListWhileBusy(db, file.TableName(), [&] {
                // The number is read and taken in one transaction: on one
                // data folder the writers take turns, on a server the
                // programs that number events wait for each other here.
                std::optional<kwa::db::Transaction> transaction;
                if (db) {
                    transaction.emplace(*db);
                    db->serializeOn(QStringLiteral("Event numbers of ") + file.TableName());
                }
                const qint64 last = EventNumber(LastObjectKey(file, KeyName));
                event.HisEvId = FormatEventNumber(std::max(last + 1, atLeast));
                InsertObjectRow(file, event);
                if (!claim || claim(event.HisEvId)) {
                    if (transaction)
                        transaction->commit();
                    done = true;
                }
                // Claimed by another program (its row gone another way): the
                // insert is undone as the transaction rolls back, and the
                // next number tried.
            });
            if (done)
                return;
        } catch (const kwa::db::EDBEngineError &e) {
            // A number taken meanwhile by a program that does not take turns
            // (an older version): the next one.
            if (e.code() != kwa::db::ErrKeyViolation)
                throw;
        }
        if (attempt >= 100)
            throw Exception(QStringLiteral("No free event number was found in the %1 list: other programs on "
                                           "the data folder took each one tried. Try again in a moment.")
                                .arg(file.TableName()));
        atLeast = std::max(atLeast, EventNumber(event.HisEvId) + 1);
    }
}
