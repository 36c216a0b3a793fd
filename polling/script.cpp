#include "polling/script.h"
#include "polling/object_rows.h"

#include "core/containers.h"
#include "core/global_object_database.h"
#include "core/object_record.h"
#include "core/process_helpers.h"
#include "polling/action.h"
#include "polling/event_list_writes.h"
#include "polling/history.h"
#include "polling/machine.h"
#include "polling/polling_hooks.h"
#include "polling/polling_loop.h"
#include "registers/ecr.h"
#include "registers/transfer_staging.h"

#include "platform/db/database.h"
#include "platform/eventloop/busy_flag.h"
#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/no_wait.h"

namespace {

const QString KeyName = QStringLiteral("ScrptId");

struct ScriptUnit
{
    TObjectFileUnit<tScrptFile, tScrpt> rows;
    QString machineId;
};

ScriptUnit &Unit()
{
    static ScriptUnit unit;
    return unit;
}

std::unique_ptr<TArray> NewActionArray()
{
    return std::make_unique<TArray>(tActn::StaticClass(), &CompareActns, 1, 1);
}

// Thrown out of a run's queueing once the run is stopped: it passes the busy
// retry at once.
struct TRunStopped
{ };

// Another program storing on the data folder (a poll of its own, a table it
// sends) keeps the pending list busy for as long as its store takes: far
// longer than the short wait of the event lists' writes. The queueing of a
// run waits for it as the folder's other stores do (RetryWhileBusy), each try
// made at once, and ends as soon as `stopped` answers true; a step that must
// not wait queues as before.
void AddPendingWhileBusy(tHistory &queue, tHistoryEvent &event, const std::function<bool()> &stopped)
{
    if (!kwa::eventloop::waitsAllowed()) {
        queue.AddPending(event);
        return;
    }
    RetryWhileBusy([&] {
        if (stopped())
            throw TRunStopped();
        try {
            TEventListTryOnce once;
            queue.AddPending(event);
        } catch (const EEventListBusy &busy) {
            throw kwa::db::EDBEngineError(kwa::db::ErrTableLocked, busy.message());
        }
    });
}

} // namespace

QString &ScriptMachineId()
{
    return Unit().machineId;
}

// --- tScrpt ------------------------------------------------------------------------

tScrpt::tScrpt()
    : m_actions(NewActionArray())
    , m_alive(std::make_shared<int>(0))
{ }

tScrpt::~tScrpt()
{
    try {
        m_actions.reset();
    } catch (...) { }
}

std::unique_ptr<tScrpt> tScrpt::CreateFor(TObject *, const tEcr *ecr)
{
    std::unique_ptr<tScrpt> script(new tScrpt());
    if (ecr) {
        script->m_ecrClass = &ecr->ClassType();
    } else {
        std::unique_ptr<tEcr> chosen = tEcr::CreateBySelection();
        if (!chosen)
            throw EUserAbort();
        script->m_ecrClass = &chosen->ClassType();
    }
    return script;
}

int tScrpt::ActionCount() const
{
    return m_actions ? m_actions->Count() : 0;
}

tActn *tScrpt::Action(int i) const
{
    return static_cast<tActn *>(m_actions->GetItem(i));
}

void tScrpt::AddAction(const tActn &action)
{
    std::unique_ptr<tActn> copy = CloneObject<tActn>(&action);
    copy->CopyOptions(action);
    m_actions->Add(copy.release());
}

void tScrpt::ClearActions()
{
    m_actions->Clear();
}

void tScrpt::SetEcrClass(const TClassRef *cls)
{
    m_ecrClass = cls;
    m_storedClassName.clear();
}

QString tScrpt::EcrClassName() const
{
    if (!m_storedClassName.isEmpty())
        return m_storedClassName;
    return m_ecrClass ? m_ecrClass->Name() : tEcr::StaticClass().Name();
}

bool tScrpt::IsUsable() const
{
    return m_ecrClass && m_ecrClass != &tEcr::StaticClass() && m_storedClassName.isEmpty();
}

bool tScrpt::Maint(tMachine *machine)
{
    ScriptMachineId() = machine ? machine->MachineId() : QString();
    const TPollingUi &ui = PollingUi();
    return ui.ScriptMaint && ui.ScriptMaint(*this, machine);
}

void tScrpt::Run(const tMachine &machine, uint8_t printAfterRead, uint8_t exportAfterRead, uint8_t appendExport,
    const QString &exportFileName, const QString &schedId, bool byCalendar, TCallback callback)
{
    m_callback = std::move(callback);
    m_stoppedForQuit = false;
    m_leftByQuit = {};
    m_stopReason.clear();
    m_stopForQuit = false;
    // The waits below dispatch messages: the run's window may close, or the
    // program be asked to quit, meanwhile.
    const std::function<bool()> stopped = [this] {
        return m_stopForQuit || !m_stopReason.isEmpty() || kwa::eventloop::quitRequested();
    };
    tHistory &queue = HistoryQueue();
    std::unique_ptr<IPollProgress> progress = ShowPollProgress(QStringLiteral("Getting Script List"));
    const int n = ActionCount();
    for (int i = 1; i <= n; ++i) {
        kwa::polling::PumpMessages();
        if (stopped()) {
            EndStoppedRun(i, machine, schedId, byCalendar);
            break;
        }
        tActn *action = Action(i);
        action->PrintAfterRead = printAfterRead;
        action->ExportAfterRead = exportAfterRead;
        action->AppendExport = appendExport;
        action->ExportFileName = exportFileName;
        const TEventCallback eventCallback = EventCallback();
        std::unique_ptr<tHistoryEvent> event;
        try {
            event = tHistoryEvent::Create(nullptr, eventCallback, *action, machine.CommPort(), machine.MachineId(),
                ScrptID, schedId, byCalendar);
            if (tActn *own = event->Action()) {
                own->PrintAfterRead = printAfterRead;
                own->ExportAfterRead = exportAfterRead;
                own->AppendExport = appendExport;
                own->ExportFileName = exportFileName;
            }
            AddPendingWhileBusy(queue, *event, stopped);
        } catch (const TRunStopped &) {
            EndStoppedRun(i, machine, schedId, byCalendar);
            break;
        } catch (const EAbort &) {
            throw;
        } catch (const Exception &error) {
            // A wait broken off by the stop is no failure of the folder.
            if (stopped()) {
                EndStoppedRun(i, machine, schedId, byCalendar);
                break;
            }
            // The event that cannot be queued fails, told with its reason;
            // the script's other events go on, and whoever waits for the
            // script's events hears of this one as failed.
            FailUnqueuedRun(event.get(), machine.MachineId(),
                QStringLiteral("Machine %1, script %2: an event could not be queued and has failed: %3")
                    .arg(machine.MachineId(), ScrptID, error.message()));
            if (eventCallback)
                eventCallback(HsFailed);
        }
        if (progress)
            progress->SetPercent(i * 100 / n);
        kwa::polling::RandomPause();
    }
    progress.reset();
    // At a quit no session starts: the events queued stay pending for the
    // next start.
    if (!m_stoppedForQuit)
        queue.StartPort(machine.CommPort());
}

TEventCallback tScrpt::EventCallback()
{
    if (!m_callback)
        return TEventCallback();
    std::weak_ptr<int> alive = m_alive;
    return [this, alive](int result) {
        if (!alive.expired())
            ScrptCallBack(result);
    };
}

void tScrpt::Stop(const QString &why, bool programEnding)
{
    if (programEnding)
        m_stopForQuit = true;
    else if (m_stopReason.isEmpty())
        m_stopReason = why.isEmpty() ? QStringLiteral("the run was stopped") : why;
}

void tScrpt::EndStoppedRun(int first, const tMachine &machine, const QString &schedId, bool byCalendar)
{
    // The program ends: nothing waits for the folder any more, and the run's
    // owner keeps the run owed where it can (its calendar run); where it
    // cannot, it fails the events not queued (FailEventsLeftByQuit).
    if (m_stopForQuit || kwa::eventloop::quitRequested()) {
        m_stoppedForQuit = true;
        m_leftByQuit = {first, machine.MachineId(), machine.CommPort(), schedId, byCalendar};
        return;
    }
    FailNotQueued({first, machine.MachineId(), machine.CommPort(), schedId, byCalendar}, m_stopReason, true);
}

void tScrpt::FailEventsLeftByQuit()
{
    if (!m_stoppedForQuit || m_leftByQuit.first <= 0)
        return;
    const NotQueued left = m_leftByQuit;
    m_leftByQuit = {};
    // Nothing of the run waits for them any more: no callback.
    FailNotQueued(left, QStringLiteral("the program was asked to end"), false);
}

void tScrpt::FailNotQueued(const NotQueued &left, const QString &reason, bool callBack)
{
    const int n = ActionCount();
    // The events not queued have not run, each in the history as failed,
    // the reason in the log and told once.
    const QString why = QStringLiteral("Machine %1, script %2: %3 before all the run's events were queued: %4 of "
                                       "its %5 events were not queued and have not run. Run the script again if "
                                       "their polls are needed.")
                            .arg(left.machineId, ScrptID, reason)
                            .arg(n - left.first + 1)
                            .arg(n);
    std::vector<std::unique_ptr<tHistoryEvent>> events;
    std::vector<TEventCallback> callbacks;
    for (int i = left.first; i <= n; ++i) {
        callbacks.push_back(callBack ? EventCallback() : TEventCallback());
        try {
            events.push_back(tHistoryEvent::Create(nullptr, callbacks.back(), *Action(i), left.commPort,
                left.machineId, ScrptID, left.schedId, left.byCalendar));
        } catch (const EAbort &) {
            throw;
        } catch (const Exception &) {
            // Told in the log and the message all the same.
        }
    }
    // Each written at once, or once a busy folder is free: the run ends now.
    FailUnqueuedRun(nullptr, left.machineId, why);
    for (const auto &event : events)
        WriteFailedEvent(*event);
    for (const TEventCallback &callback : callbacks) {
        if (callback)
            callback(HsFailed);
    }
}

void tScrpt::ScrptCallBack(int result)
{
    ++m_finished;
    if (m_callback)
        m_callback(result, m_finished);
}

void WriteScrptObject(const TObject *object, TObjectWriter &writer)
{
    const auto *s = static_cast<const tScrpt *>(object);
    writer.WriteString(s->ScrptID);
    writer.WriteObject(s->m_actions.get());
    writer.WriteString(s->EcrClassName());
}

void ReadScrptObject(TObject *object, TObjectReader &reader)
{
    auto *s = static_cast<tScrpt *>(object);
    s->ScrptID = reader.ReadString();
    {
        kwa::polling::FlagHolder hold(CurrentMachineFlag());
        const QString old = CurrentMachineId();
        CurrentMachineId() = ScriptMachineId();
        try {
            std::unique_ptr<TArray> actions = reader.ReadObjectOf<TArray>();
            s->m_actions = actions ? std::move(actions) : NewActionArray();
        } catch (...) {
            s->m_actions = NewActionArray();
        }
        CurrentMachineId() = old;
    }
    s->m_storedClassName.clear();
    QString name;
    try {
        name = reader.ReadString();
        s->m_ecrClass = &StreamableClassByName(name);
    } catch (...) {
        s->m_ecrClass = &tEcr::StaticClass();
        // Kept as stored, so that writing the script back keeps its class.
        s->m_storedClassName = name;
    }
}

// --- script file -------------------------------------------------------------------------

tScrptFile::tScrptFile(TObjectDatabase &database)
    : TIdObjectFile(database, tScrpt::StaticClass(), QStringLiteral("Scripts"), KeyName, 32)
{ }

QString tScrptFile::ObjectId(const TObject &object) const
{
    return static_cast<const tScrpt &>(object).ScrptID;
}

void tScrptFile::SetObjectId(TObject &object, const QString &id) const
{
    static_cast<tScrpt &>(object).ScrptID = id;
}

// --- module --------------------------------------------------------------------------------

std::unique_ptr<tScrpt> FindScript(const QString &id)
{
    return Unit().rows.Find(id);
}

void ListScripts(QStringList &list, const tEcr *ecr, QStringList *unusable)
{
    std::unique_ptr<IPollProgress> wait = ShowPollWait(QStringLiteral("Loading Scripts..."));
    kwa::polling::PumpMessages();
    auto &rows = Unit().rows;
    kwa::polling::FlagHolder hold(rows.Flag());
    tScrptFile &file = rows.Opened();
    file.SetIndexName(KeyName);
    for (bool more = file.First(); more; more = file.Next()) {
        const auto *script = static_cast<const tScrpt *>(file.GetCurrentObject());
        if (!script->IsUsable()) {
            if (unusable && !unusable->contains(script->ScrptID))
                unusable->append(script->ScrptID);
            if (!ecr && !list.contains(script->ScrptID))
                list.append(script->ScrptID);
            continue;
        }
        const bool wanted = !ecr || &ecr->ClassType() == script->GetEcrClass();
        if (wanted && !list.contains(script->ScrptID))
            list.append(script->ScrptID);
    }
    file.SetCurrentObject(nullptr);
}

std::unique_ptr<tScrpt> SelectScript(tMachine *machine, tEcr *ecr, int mode)
{
    ScriptMachineId() = machine ? machine->MachineId() : QString();
    Unit().rows.Open();
    const TPollingUi &ui = PollingUi();
    if (!ui.ScriptList)
        return nullptr;
    return ui.ScriptList(machine, ecr, mode);
}

void InsertScript(const tScrpt &script)
{
    Unit().rows.Insert(script);
}

void RewriteScript(const QString &oldId, const tScrpt &script)
{
    Unit().rows.Rewrite(oldId, script);
}

void DeleteScript(const QString &id)
{
    Unit().rows.Delete(id);
}

void CloseScriptFile()
{
    Unit().rows.Close();
}
