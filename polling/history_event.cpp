/*
 * Builds, numbers, compares and streams the events of the pending queue and the history. A new
 * event takes its action through SetAction; the write and read functions carry the stored fields
 * in one fixed order, the action list last. Cloning and reading an action both swap the shared
 * current machine identifier under its flag and put the old one back, also on failure.
 * tEventOptions::Of takes the callback and four action options from an event, and PutBack sets
 * them on another.
 */
#include "polling/history_event.h"

#include "core/containers.h"
#include "core/object_record.h"
#include "platform/ui/message_dialogs.h"
#include "polling/action.h"
#include "polling/history.h"
#include "polling/machine.h"
#include "polling/poll_clock.h"
#include "polling/polling_loop.h"

#include <algorithm>
#include <cmath>

namespace {

// Whether event readers attach their actions to the machine.
bool g_attachOnRead = true;

} // namespace

TDetachedEventReads::TDetachedEventReads()
    : m_old(g_attachOnRead)
{
    // The value before is kept, so these objects can nest: an inner one saves false and puts false
    // back, and only the outermost restores the first value.
    g_attachOnRead = false;
}

TDetachedEventReads::~TDetachedEventReads()
{
    g_attachOnRead = m_old;
}

// --- numbers ---------------------------------------------------------------------

QString FormatEventNumber(qint64 number)
{
    if (number < 0)
        number = 0;
    // Padding keeps text order and number order alike: 42 becomes "000042", which sorts before
    // "000100".
    if (number <= 999999)
        return QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
    const QString digits = QString::number(number);
    // Seven digits "A", eight "B"; the key holds nine characters.
    if (digits.size() > 8)
        throw Exception(QStringLiteral("Event numbers are used up"));
    // 1000000 has seven digits and becomes "A1000000"; 12345678 becomes "B12345678". Capital
    // letters sort after digits, so both follow "999999". 100000000 has already raised above.
    return QChar(char16_t(u'A' + (digits.size() - 7))) + digits;
}

qint64 EventNumber(const QString &id)
{
    if (id.isEmpty())
        return -1;
    // "000042" gives 42 and "A1000000" gives 1000000. A lone letter leaves an empty text, which
    // does not convert and gives -1.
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
    // Comes after MachineId is set, because SetAction clones the action under that identifier.
    event->SetAction(action);
    return event;
}

std::unique_ptr<tHistoryEvent> tHistoryEvent::CreateWithoutAction(
    const QString &machineId, const QString &scriptId, const QString &schedId, bool byCalendar)
{
    // Status, step and both counts keep the class defaults, and with no list set Action() gives
    // null.
    std::unique_ptr<tHistoryEvent> event(new tHistoryEvent());
    event->MachineId = machineId;
    event->ScriptId = scriptId;
    event->SchedId = schedId;
    event->ByCalendar = byCalendar;
    event->QueueTime = PollNow();
    return event;
}

tEventIdentity tEventIdentity::Of(const tHistoryEvent &event)
{
    return {event.HisEvId, event.MachineId, event.ScriptId, event.QueueTime};
}

bool tEventIdentity::operator==(const tEventIdentity &other) const
{
    // The queue time is stored as an extended float: it comes back as it
    // went, but a hair of tolerance costs nothing.
    return Id == other.Id && MachineId == other.MachineId && ScriptId == other.ScriptId
        && std::abs(QueueTime - other.QueueTime) < 1e-9;
}

bool tEventIdentity::Is(const tHistoryEvent &event) const
{
    return *this == Of(event);
}

bool SameEvent(const tHistoryEvent &a, const tHistoryEvent &b)
{
    return tEventIdentity::Of(a) == tEventIdentity::Of(b);
}

tActn *tHistoryEvent::Action() const
{
    if (!m_actions || m_actions->Count() == 0)
        return nullptr;
    // SetAction creates the list with a lower bound of 1, so item 1 is the first.
    return static_cast<tActn *>(m_actions->GetItem(1));
}

void tHistoryEvent::SetAction(const tActn &action)
{
    // The new list is built aside and replaces the old one only at the end, so a clone that throws
    // leaves the event with the actions it had.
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
    // Calling an empty std::function throws, so an event without a callback is passed over.
    if (Callback)
        Callback(result);
}

void WriteHistoryEventObject(const TObject *object, TObjectWriter &writer)
{
    const auto *e = static_cast<const tHistoryEvent *>(object);
    // This order is the record's layout: ReadHistoryEventObject takes the values back in the same
    // order, so a change here needs the same change there.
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
    // Without this mark no list is read, and the event has no actions because the old list was
    // dropped at the start.
    if (reader.NextValue() != uint8_t('T'))
        return;
    kwa::polling::FlagHolder hold(CurrentMachineFlag());
    const QString old = CurrentMachineId();
    // MachineId is known by now, as it stands before the list in the record.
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
    // The callback is replaced even when the kept one is empty; the option values are set only
    // when the event has an action.
    event.Callback = Callback;
    if (tActn *action = event.Action()) {
        action->PrintAfterRead = PrintAfterRead;
        action->ExportAfterRead = ExportAfterRead;
        action->AppendExport = AppendExport;
        action->ExportFileName = ExportFileName;
    }
}
