#include "polling/history.h"
#include "polling/object_rows.h"

#include "core/containers.h"
#include "core/global_object_database.h"
#include "core/object_record.h"
#include "core/settings_file.h"
#include "platform/eventloop/busy_flag.h"
#include "platform/ui/message_dialogs.h"
#include "polling/action.h"
#include "polling/machine.h"
#include "polling/poll_clock.h"
#include "polling/polling_hooks.h"
#include "polling/polling_loop.h"
#include "polling/session_starter.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"

#include <QBuffer>

#include <algorithm>

namespace {

const QString KeyName = QStringLiteral("HisEvId");
const QString HistoryLocation = QStringLiteral("History");

std::unique_ptr<tHistory> g_history;

// Whether event readers attach their actions to the machine (the walks that
// only show events leave it off: they need no register objects).
bool g_attachOnRead = true;

class AttachOff
{
public:
    AttachOff()
        : m_old(g_attachOnRead)
    {
        g_attachOnRead = false;
    }
    ~AttachOff() { g_attachOnRead = m_old; }

private:
    bool m_old;
};

// The leading tagged strings of a record body ("TPF0", class name, version),
// as far as they can be read.
QStringList PeekLeadingStrings(const QByteArray &bytes, int wanted)
{
    QStringList out;
    int pos = 0;
    auto readString = [&](QString &text) -> bool {
        if (pos >= bytes.size())
            return false;
        const auto tag = uint8_t(bytes[pos++]);
        qint64 length = 0;
        if (tag == 0x06) {
            if (pos >= bytes.size())
                return false;
            length = uint8_t(bytes[pos++]);
        } else if (tag == 0x0C) {
            if (pos + 4 > bytes.size())
                return false;
            length = qint64(uint8_t(bytes[pos])) | (qint64(uint8_t(bytes[pos + 1])) << 8)
                | (qint64(uint8_t(bytes[pos + 2])) << 16) | (qint64(uint8_t(bytes[pos + 3])) << 24);
            pos += 4;
        } else {
            return false;
        }
        if (length < 0 || pos + length > bytes.size())
            return false;
        text = QString::fromLatin1(bytes.mid(pos, int(length)));
        pos += int(length);
        return true;
    };
    if (!bytes.startsWith("TPF0"))
        return out;
    pos = 4;
    QString text;
    if (!readString(text))
        return out;
    pos += 2;
    while (out.size() < wanted && readString(text))
        out.append(text);
    return out;
}

} // namespace

// --- numbers ---------------------------------------------------------------------

QString FormatEventNumber(qint64 number)
{
    if (number < 0)
        number = 0;
    if (number <= 999999)
        return QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
    const QString digits = QString::number(number);
    // Seven digits "A", eight "B"; the key holds nine characters.
    if (digits.size() > 8)
        throw Exception(QStringLiteral("Event numbers are used up"));
    return QChar(char16_t(u'A' + (digits.size() - 7))) + digits;
}

qint64 EventNumber(const QString &id)
{
    if (id.isEmpty())
        return -1;
    QString digits = id;
    if (id[0] >= u'A' && id[0] <= u'Z')
        digits = id.mid(1);
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    return ok ? n : -1;
}

// --- tHistoryEvent -----------------------------------------------------------------

tHistoryEvent::tHistoryEvent() = default;
tHistoryEvent::~tHistoryEvent() = default;

std::unique_ptr<tHistoryEvent> tHistoryEvent::Create(TObject *, TEventCallback callback, const tActn &action,
    const QString &port, const QString &machineId, const QString &scriptId, const QString &schedId,
    bool byCalendar)
{
    tHistory &queue = HistoryQueue();
    std::unique_ptr<tHistoryEvent> event(new tHistoryEvent());
    event->Callback = std::move(callback);
    event->MachineId = machineId;
    event->QueueTime = PollNow();
    event->ScriptId = scriptId;
    event->ByCalendar = byCalendar;
    event->SchedId = schedId;
    event->Status = HsPending;
    event->Step = HsPending;
    event->RetryCount = -1;
    event->DeferCount = -1;
    event->Location = port;
    event->ComPort = port;
    event->LastAttempt = 0.0;
    const QStringList ids = queue.GetPendingList();
    const qint64 last = ids.isEmpty() ? 0 : std::max<qint64>(0, EventNumber(ids.last()));
    event->HisEvId = FormatEventNumber(last + 1);
    event->SetAction(action);
    return event;
}

tActn *tHistoryEvent::Action() const
{
    if (!m_actions || m_actions->Count() == 0)
        return nullptr;
    return static_cast<tActn *>(m_actions->GetItem(1));
}

void tHistoryEvent::SetAction(const tActn &action)
{
    auto list = std::make_unique<TArray>(action.ClassType(), &CompareActns, 1, 1);
    std::unique_ptr<tActn> copy;
    {
        kwa::polling::FlagHolder hold(CurrentMachineFlag());
        const QString old = CurrentMachineId();
        CurrentMachineId() = MachineId;
        try {
            copy = CloneObject<tActn>(&action);
        } catch (...) {
            CurrentMachineId() = old;
            throw;
        }
        CurrentMachineId() = old;
    }
    copy->CopyOptions(action);
    list->Add(copy.release());
    m_actions = std::move(list);
}

void tHistoryEvent::CallBack(int result) const
{
    if (Callback)
        Callback(result);
}

void WriteHistoryEventObject(const TObject *object, TObjectWriter &writer)
{
    const auto *e = static_cast<const tHistoryEvent *>(object);
    writer.WriteString(e->HisEvId);
    writer.WriteString(e->MachineId);
    writer.WriteString(e->Location);
    writer.WriteBoolean(e->ByCalendar);
    writer.WriteString(e->SchedId);
    writer.WriteString(e->ScriptId);
    writer.WriteInteger(e->Step);
    writer.WriteInteger(e->Status);
    writer.WriteInteger(e->DeferCount);
    writer.WriteInteger(e->RetryCount);
    writer.WriteFloat(e->QueueTime);
    writer.WriteString(e->ComPort);
    try {
        writer.WriteObject(e->Actions());
    } catch (const Exception &) {
        kwa::ui::showMessage(QStringLiteral("could not write action"));
    }
}

void ReadHistoryEventObject(TObject *object, TObjectReader &reader)
{
    auto *e = static_cast<tHistoryEvent *>(object);
    e->m_actions.reset();
    e->HisEvId = reader.ReadString();
    e->MachineId = reader.ReadString();
    e->Location = reader.ReadString();
    e->ByCalendar = reader.ReadBoolean();
    e->SchedId = reader.ReadString();
    e->ScriptId = reader.ReadString();
    e->Step = reader.ReadInteger();
    e->Status = reader.ReadInteger();
    e->DeferCount = reader.ReadInteger();
    e->RetryCount = reader.ReadInteger();
    e->QueueTime = reader.ReadFloat();
    e->ComPort = reader.ReadString();
    if (reader.NextValue() != uint8_t('T'))
        return;
    kwa::polling::FlagHolder hold(CurrentMachineFlag());
    const QString old = CurrentMachineId();
    CurrentMachineId() = g_attachOnRead ? e->MachineId : QString();
    try {
        e->m_actions = reader.ReadObjectOf<TArray>();
    } catch (...) {
        CurrentMachineId() = old;
        throw;
    }
    CurrentMachineId() = old;
}

// --- tEventOptions -------------------------------------------------------------------

std::unique_ptr<tEventOptions> tEventOptions::Of(const tHistoryEvent &event)
{
    auto options = std::make_unique<tEventOptions>();
    options->Callback = event.Callback;
    if (const tActn *action = event.Action()) {
        options->PrintAfterRead = action->PrintAfterRead;
        options->ExportAfterRead = action->ExportAfterRead;
        options->AppendExport = action->AppendExport;
        options->ExportFileName = action->ExportFileName;
    }
    return options;
}

void tEventOptions::PutBack(tHistoryEvent &event) const
{
    event.Callback = Callback;
    if (tActn *action = event.Action()) {
        action->PrintAfterRead = PrintAfterRead;
        action->ExportAfterRead = ExportAfterRead;
        action->AppendExport = AppendExport;
        action->ExportFileName = ExportFileName;
    }
}

// --- event files ------------------------------------------------------------------------

tEventFile::tEventFile(TObjectDatabase &database, const QString &tableName)
    : TObjectFile(database, tHistoryEvent::StaticClass(), tableName)
{ }

void tEventFile::ObjectToFields(const TObject &object)
{
    FieldByName(KeyName).SetStringValue(static_cast<const tHistoryEvent &>(object).HisEvId);
}

void tEventFile::FieldsToObject(TObject &object)
{
    static_cast<tHistoryEvent &>(object).HisEvId = FieldByName(KeyName).GetStringValue();
}

void tEventFile::DefineFields()
{
    AddField(KeyName, oftString, 10);
}

void tEventFile::DefineIndexes()
{
    AddIndex(KeyName, {oioPrimary, oioUnique}, {KeyName});
}

namespace {

// The event a stored record holds. A record that cannot be read gives a
// placeholder that stands in for its row, so that the row is seen and kept:
// identifier, machine and location as far as they can be read, the status
// HsUnreadable and the error in ScriptId; `readable` is then false.
std::unique_ptr<tHistoryEvent> EventOfRecord(const QByteArray &bytes, bool &readable)
{
    QString error;
    try {
        TObjectStream stream(bytes);
        std::unique_ptr<TObject> object = ReadObjectRecord(stream);
        if (object && object->Is<tHistoryEvent>()) {
            readable = true;
            return std::unique_ptr<tHistoryEvent>(static_cast<tHistoryEvent *>(object.release()));
        }
        error = QStringLiteral("the row holds no event");
    } catch (const Exception &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    readable = false;
    const QStringList lead = PeekLeadingStrings(bytes, 3);
    std::unique_ptr<TObject> blank = tHistoryEvent::StaticClass().CreateBlank();
    std::unique_ptr<tHistoryEvent> placeholder(static_cast<tHistoryEvent *>(blank.release()));
    placeholder->HisEvId = lead.value(0);
    placeholder->MachineId = lead.value(1);
    placeholder->Location = lead.value(2);
    placeholder->Status = HsUnreadable;
    placeholder->Step = HsUnreadable;
    placeholder->ScriptId = error;
    return placeholder;
}

} // namespace

void tEventFile::DoReadStream(TObjectStream &stream)
{
    TObjectFile::DoReadStream(stream);
    auto *buffer = qobject_cast<QBuffer *>(&stream.Device());
    if (!buffer)
        return;
    bool readable = false;
    const std::unique_ptr<tHistoryEvent> event = EventOfRecord(buffer->data(), readable);
    if (readable)
        return;
    TObjectStream out;
    WriteObjectRecord(out, event.get());
    buffer->close();
    buffer->setData(out.Bytes());
    buffer->open(QIODevice::ReadWrite);
}

std::unique_ptr<tHistoryEvent> ReadUnattachedEvent(const QByteArray &record)
{
    AttachOff off;
    bool readable = false;
    return EventOfRecord(record, readable);
}

tPendingFile::tPendingFile(TObjectDatabase &database)
    : tEventFile(database, QStringLiteral("Pending"))
{ }

tHistoryFile::tHistoryFile(TObjectDatabase &database)
    : tEventFile(database, QStringLiteral("History"))
{ }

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
    return OpenUnitFile(m_pending, m_counted);
}

tHistoryFile &tHistory::HistoryFile()
{
    return OpenUnitFile(m_history, m_counted);
}

void tHistory::LoadPendingIds()
{
    {
        kwa::polling::FlagHolder hold(*m_flag);
        AttachOff off;
        tPendingFile &file = PendingFile();
        file.SetIndexName(KeyName);
        for (bool more = file.First(); more; more = file.Next()) {
            const auto *event = static_cast<const tHistoryEvent *>(file.GetCurrentObject());
            Entry entry;
            entry.Id = event->HisEvId;
            entry.Location = event->Location;
            entry.MachineId = event->MachineId;
            entry.DeferCount = event->DeferCount;
            entry.Status = event->Status;
            if (event->IsUnreadable() && !m_reported.contains(event->HisEvId))
                m_reported.append(QStringLiteral("\x01") + event->HisEvId + QStringLiteral("\x01") + event->ScriptId);
            m_queue.push_back(std::move(entry));
        }
        file.SetCurrentObject(nullptr);
    }
    ShowReports();
    // An event stored as Active was running when the program last ended
    // without finishing its session (killed, or the machine went down): no
    // session of this run holds it. It fails into the history; what its
    // session read was never stored, as a poll is stored whole or not at all.
    std::vector<QString> interrupted;
    for (const Entry &entry : m_queue)
        if (entry.Status == HsActive)
            interrupted.push_back(entry.Id);
    for (const QString &id : interrupted) {
        std::unique_ptr<tHistoryEvent> event;
        {
            kwa::polling::FlagHolder hold(*m_flag);
            event = ReloadEvent(id);
        }
        if (!event || event->Status != HsActive)
            continue;
        event->Status = HsFailed;
        event->Location = HistoryLocation;
        UpdateEvent(*event);
    }
}

int tHistory::EntryIndex(const QString &id) const
{
    for (size_t i = 0; i < m_queue.size(); ++i)
        if (m_queue[i].Id == id)
            return int(i);
    return -1;
}

void tHistory::NoteEntry(const tHistoryEvent &event)
{
    const int i = EntryIndex(event.HisEvId);
    if (i < 0)
        return;
    Entry &entry = m_queue[size_t(i)];
    entry.Location = event.Location;
    entry.MachineId = event.MachineId;
    entry.DeferCount = event.DeferCount;
    entry.Status = event.Status;
    entry.LastAttempt = event.LastAttempt;
}

void tHistory::PutOptionsBack(tHistoryEvent &event) const
{
    const int i = EntryIndex(event.HisEvId);
    if (i < 0)
        return;
    if (m_queue[size_t(i)].Options)
        m_queue[size_t(i)].Options->PutBack(event);
    if (event.LastAttempt == 0.0)
        event.LastAttempt = m_queue[size_t(i)].LastAttempt;
}

std::unique_ptr<tHistoryEvent> tHistory::FindPendingLocked(const QString &id, bool report)
{
    tPendingFile &file = PendingFile();
    if (file.IsEmpty())
        return nullptr;
    file.SetIndexName(KeyName);
    std::unique_ptr<TObject> blank = tHistoryEvent::StaticClass().CreateBlank();
    static_cast<tHistoryEvent *>(blank.get())->HisEvId = id;
    file.SetCurrentObject(blank.get());
    std::unique_ptr<tHistoryEvent> result;
    if (file.Find()) {
        const auto *stored = static_cast<const tHistoryEvent *>(file.GetCurrentObject());
        if (stored->IsUnreadable()) {
            if (report && !m_reported.contains(stored->HisEvId))
                m_reported.append(QStringLiteral("\x01") + stored->HisEvId + QStringLiteral("\x01") + stored->ScriptId);
        } else {
            try {
                result = CloneObject<tHistoryEvent>(stored);
            } catch (const Exception &e) {
                if (report && !m_reported.contains(id))
                    m_reported.append(QStringLiteral("\x01") + id + QStringLiteral("\x01") + e.message());
            }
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

std::unique_ptr<tHistoryEvent> FindPendingEvent(const QString &id)
{
    tHistory &queue = HistoryQueue();
    std::unique_ptr<tHistoryEvent> event;
    {
        kwa::polling::FlagHolder hold(queue.PendingFlag());
        event = queue.ReloadEvent(id);
    }
    queue.ShowReports();
    return event;
}

std::unique_ptr<tHistoryEvent> tHistory::ReloadEvent(const QString &id)
{
    return FindPendingLocked(id, true);
}

std::unique_ptr<tHistoryEvent> tHistory::FindHistoryEvent(const QString &id)
{
    tHistoryFile &file = HistoryFile();
    if (file.IsEmpty())
        return nullptr;
    file.SetIndexName(KeyName);
    std::unique_ptr<TObject> blank = tHistoryEvent::StaticClass().CreateBlank();
    static_cast<tHistoryEvent *>(blank.get())->HisEvId = id;
    file.SetCurrentObject(blank.get());
    std::unique_ptr<tHistoryEvent> result;
    if (file.Find())
        result = CloneObject<tHistoryEvent>(static_cast<const tHistoryEvent *>(file.GetCurrentObject()));
    file.SetCurrentObject(nullptr);
    return result;
}

void tHistory::AddPending(tHistoryEvent &event)
{
    kwa::polling::FlagHolder hold(*m_flag);
    Entry entry;
    entry.Id = event.HisEvId;
    entry.Location = event.Location;
    entry.MachineId = event.MachineId;
    entry.DeferCount = event.DeferCount;
    entry.Status = event.Status;
    entry.Options = tEventOptions::Of(event);
    tPendingFile &file = PendingFile();
    InsertObjectRow(file, event);
    m_queue.push_back(std::move(entry));
}

void tHistory::UpdateEvent(tHistoryEvent &event)
{
    if (!event.IsLive()) {
        MoveToHistory(event);
        return;
    }
    kwa::polling::FlagHolder hold(*m_flag);
    tPendingFile &file = PendingFile();
    if (!file.IsEmpty()) {
        file.SetIndexName(KeyName);
        std::unique_ptr<TObject> blank = tHistoryEvent::StaticClass().CreateBlank();
        static_cast<tHistoryEvent *>(blank.get())->HisEvId = event.HisEvId;
        file.SetCurrentObject(blank.get());
        if (file.Find()) {
            file.SetCurrentObject(&event);
            file.Update();
            NoteEntry(event);
        }
    }
    file.SetCurrentObject(nullptr);
}

void tHistory::RemovePending(const tHistoryEvent &event)
{
    // No holder of the flag dispatches messages (see the class comment), so
    // the flag is free here unless a holder calls in directly, which none
    // does; the wait is then never taken.
    kwa::polling::FlagHolder hold(*m_flag);
    const int i = EntryIndex(event.HisEvId);
    if (i >= 0)
        m_queue.erase(m_queue.begin() + i);
    tPendingFile &file = PendingFile();
    if (!file.IsEmpty()) {
        file.SetIndexName(KeyName);
        std::unique_ptr<TObject> blank = tHistoryEvent::StaticClass().CreateBlank();
        static_cast<tHistoryEvent *>(blank.get())->HisEvId = event.HisEvId;
        file.SetCurrentObject(blank.get());
        if (file.Find())
            file.Delete();
    }
    file.SetCurrentObject(nullptr);
}

void tHistory::MoveToHistory(tHistoryEvent &event)
{
    RemovePending(event);
    tHistoryFile &file = HistoryFile();
    qint64 next = 0;
    file.SetIndexName(KeyName);
    if (!file.IsEmpty() && file.Last())
        next = std::max<qint64>(-1, EventNumber(static_cast<const tHistoryEvent *>(file.GetCurrentObject())->HisEvId)) + 1;
    event.HisEvId = FormatEventNumber(next);
    InsertObjectRow(file, event);
}

void tHistory::RequeueFromHistory(tHistoryEvent &event, const QString &oldHistoryId)
{
    qint64 next = 0;
    {
        kwa::polling::FlagHolder hold(*m_flag);
        tPendingFile &file = PendingFile();
        file.SetIndexName(KeyName);
        if (!file.IsEmpty() && file.Last())
            next = std::max<qint64>(-1, EventNumber(static_cast<const tHistoryEvent *>(file.GetCurrentObject())->HisEvId)) + 1;
        file.SetCurrentObject(nullptr);
    }
    // A number the queue already uses (an entry whose row is gone) is never
    // given again.
    for (const Entry &entry : m_queue)
        next = std::max(next, EventNumber(entry.Id) + 1);
    event.HisEvId = FormatEventNumber(next);
    AddPending(event);
    DeleteHistoryEvent(oldHistoryId);
}

void tHistory::WalkHistory(const std::function<bool(const tHistoryEvent &, int, int)> &visitor)
{
    AttachOff off;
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
    if (file.IsEmpty())
        return;
    file.SetIndexName(KeyName);
    std::unique_ptr<TObject> blank = tHistoryEvent::StaticClass().CreateBlank();
    static_cast<tHistoryEvent *>(blank.get())->HisEvId = id;
    file.SetCurrentObject(blank.get());
    if (file.Find())
        file.Delete();
    file.SetCurrentObject(nullptr);
}

void tHistory::StartPort(const QString &port)
{
    if (IsPortBusy(port) || m_queue.empty())
        return;
    SetPortBusy(port, true);
    for (;;) {
        std::unique_ptr<tHistoryEvent> chosen;
        for (int level = -1; level <= m_defRetry && !chosen; ++level) {
            std::vector<QString> ids;
            for (const Entry &entry : m_queue)
                if (entry.Location == port && entry.DeferCount <= level && entry.Status != HsUnreadable)
                    ids.push_back(entry.Id);
            for (const QString &id : ids) {
                std::unique_ptr<tHistoryEvent> event = FindPendingEvent(id);
                if (event && event->Location == port && event->DeferCount <= level) {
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
        std::unique_ptr<tMachine> machine = FindMachine(chosen->MachineId);
        if (machine) {
            PutOptionsBack(*chosen);
            ISessionStarter *starter = SessionStarter();
            if (!starter) {
                SetPortBusy(port, false);
                return;
            }
            try {
                starter->StartNewSessionHistory(*machine, *chosen);
            } catch (const Exception &e) {
                SetPortBusy(port, false);
                kwa::ui::showMessage(e.message());
            }
            return;
        }
        // The machine is gone: its event can never run. It fails into the
        // history and the port goes on with its next event.
        PutOptionsBack(*chosen);
        kwa::ui::showMessage(QStringLiteral("Machine ") + chosen->MachineId + QStringLiteral(" does not exist"));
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
    const int at = EntryIndex(event->HisEvId);
    size_t start = (at < 0 || size_t(at) == m_queue.size() - 1) ? 0 : size_t(at) + 1;
    std::vector<QString> ids;
    for (size_t i = start; i < m_queue.size(); ++i) {
        const Entry &entry = m_queue[i];
        // Never the event the session holds itself.
        if (entry.Id != event->HisEvId && entry.MachineId == event->MachineId && entry.DeferCount <= event->DeferCount
            && entry.Status != HsUnreadable)
            ids.push_back(entry.Id);
    }
    std::unique_ptr<tHistoryEvent> found;
    for (const QString &id : ids) {
        std::unique_ptr<tHistoryEvent> candidate = FindPendingEvent(id);
        if (candidate && candidate->MachineId == event->MachineId && candidate->DeferCount <= event->DeferCount) {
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
    std::unique_ptr<tHistoryEvent> reloaded = FindPendingEvent(added->HisEvId);
    if (!reloaded)
        return false;
    event = std::move(reloaded);
    return true;
}

void tHistory::CancelMachine(const QString &machineId)
{
    std::vector<QString> ids;
    for (const Entry &entry : m_queue)
        if (entry.MachineId == machineId)
            ids.push_back(entry.Id);
    if (ids.empty())
        return;
    std::unique_ptr<IPollProgress> progress = ShowPollProgress(QStringLiteral("Cancelling History List"));
    int done = 0;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        std::unique_ptr<tHistoryEvent> event = FindPendingEvent(*it);
        if (event && event->MachineId == machineId) {
            PutOptionsBack(*event);
            if (event->Status != HsActive) {
                event->Status = HsUserCancel;
                event->Location = HistoryLocation;
                UpdateEvent(*event);
                event->CallBack(4);
            }
        }
        if (progress)
            progress->SetPercent(int(++done * 100 / ids.size()));
    }
    ShowReports();
}

void tHistory::FailMachine(const QString &machineId)
{
    std::vector<QString> ids;
    for (const Entry &entry : m_queue)
        if (entry.MachineId == machineId)
            ids.push_back(entry.Id);
    if (ids.empty())
        return;
    std::unique_ptr<IPollProgress> progress = ShowPollProgress(QStringLiteral("Failing History List"));
    int done = 0;
    for (const QString &id : ids) {
        std::unique_ptr<tHistoryEvent> event = FindPendingEvent(id);
        if (event && event->MachineId == machineId && event->Status != HsActive) {
            PutOptionsBack(*event);
            event->Status = HsFailed;
            event->Location = HistoryLocation;
            UpdateEvent(*event);
            event->CallBack(4);
        }
        if (progress)
            progress->SetPercent(int(++done * 100 / ids.size()));
    }
    ShowReports();
}

void tHistory::DeferMachine(const QString &machineId)
{
    if (m_queue.empty())
        return;
    std::vector<QString> ids;
    for (const Entry &entry : m_queue)
        if (entry.MachineId == machineId)
            ids.push_back(entry.Id);
    std::unique_ptr<IPollProgress> progress = ShowPollProgress(QStringLiteral("History List to Retry Later"));
    int done = 0;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        std::unique_ptr<tHistoryEvent> event = FindPendingEvent(*it);
        if (event && event->MachineId == machineId && event->Status != HsActive) {
            PutOptionsBack(*event);
            if (event->RetryCount < m_initRetry - 1) {
                event->RetryCount += 1;
                event->Status = HsRetry;
                UpdateEvent(*event);
            } else if (event->DeferCount < m_defRetry - 1) {
                event->LastAttempt = PollNow();
                event->RetryCount = -1;
                event->DeferCount += 1;
                event->Status = HsRetry;
                UpdateEvent(*event);
            } else {
                event->Status = HsFailed;
                event->Location = HistoryLocation;
                UpdateEvent(*event);
                event->CallBack(4);
            }
        }
        if (progress)
            progress->SetPercent(int(++done * 100 / std::max<size_t>(1, ids.size())));
    }
    ShowReports();
}

void tHistory::FailPendingEvents()
{
    std::vector<QString> ids;
    for (const Entry &entry : m_queue)
        ids.push_back(entry.Id);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        std::unique_ptr<tHistoryEvent> event = FindPendingEvent(*it);
        if (!event)
            continue;
        event->Status = HsFailed;
        event->Location = HistoryLocation;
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

void tHistory::QueuePrgs(int mode, bool all, bool selected)
{
    std::unique_ptr<tMachine> machine = SelectMachine(0);
    if (!machine || !machine->GetEcr())
        return;
    tEcr &ecr = *machine->GetEcr();
    const TClassRef &cls = mode == 0 ? tActnPrgSnd::StaticClass() : tActnPrgRec::StaticClass();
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

QStringList tHistory::GetPendingPorts()
{
    QStringList ports;
    for (const Entry &entry : m_queue)
        if (entry.Location != HistoryLocation && !entry.Location.isEmpty() && !ports.contains(entry.Location))
            ports.append(entry.Location);
    return ports;
}

std::vector<std::unique_ptr<tHistoryEvent>> tHistory::GetPortEvents(const QString &port)
{
    std::vector<QString> ids;
    for (const Entry &entry : m_queue)
        if (entry.Location == port)
            ids.push_back(entry.Id);
    std::vector<std::unique_ptr<tHistoryEvent>> events;
    for (const QString &id : ids)
        if (std::unique_ptr<tHistoryEvent> event = FindPendingEvent(id)) {
            PutOptionsBack(*event);
            events.push_back(std::move(event));
        }
    ShowReports();
    return events;
}

int tHistory::DeferredWaitLeft(const tHistoryEvent &event) const
{
    if (event.LastAttempt == 0.0)
        return 0;
    const qint64 elapsed = SecondsBetween(event.LastAttempt, PollNow());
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
    if (!record.Busy && !record.Window)
        DropPortRecord(port);
}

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
    if (record->Busy)
        PortRecordFor(port).Window = nullptr;
    else
        DropPortRecord(port);
}

// --- module ------------------------------------------------------------------------------------

tHistory &HistoryQueue()
{
    if (!g_history) {
        g_history = std::make_unique<tHistory>();
        // Loading after the object is in place: readers may ask for it.
        g_history->LoadPendingIds();
    }
    return *g_history;
}

tHistory *HistoryQueueIfAny()
{
    return g_history.get();
}

void CloseHistoryQueue()
{
    g_history.reset();
}
