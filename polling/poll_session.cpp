#include "polling/poll_session.h"

#include "core/object_record.h"
#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/idle.h"
#include "platform/eventloop/no_wait.h"
#include "platform/paths/paths.h"
#include "platform/paths/whole_file.h"
#include "platform/ui/message_dialogs.h"
#include "polling/action.h"
#include "polling/folder_entries.h"
#include "polling/history.h"
#include "polling/machine.h"
#include "polling/poll_clock.h"
#include "polling/polling_loop.h"
#include "registers/comm_base.h"
#include "registers/transfer_staging.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <utility>

ICommWindow::~ICommWindow() = default;
ISessionHost::~ISessionHost() = default;

double TPollSession::PauseScale = 1.0;

namespace {

const QString HistoryLocation = QStringLiteral("History");

// Thrown when the session was freed during a step (a window's open that
// failed and closed it): the step unwinds without touching the session.
struct TSessionGone
{
};

bool IsOfferScript(const QString &scriptId)
{
    return scriptId == QLatin1String("Send a Prog") || scriptId == QLatin1String("Save a Prog")
        || scriptId == QLatin1String("Prompted");
}

} // namespace

QString SessionKindText(int kind)
{
    switch (kind) {
    case SkInitializing: return QStringLiteral("Initializing");
    case SkGetSingleProg: return QStringLiteral("Get Single Prog");
    case SkGetSelectedProgs: return QStringLiteral("Get Selected Progs");
    case SkGetAllProgs: return QStringLiteral("Get All Progs");
    case SkSendSingleProg: return QStringLiteral("Send Single Prog");
    case SkSendSelectedProgs: return QStringLiteral("Send Selected Progs");
    case SkSendAllProgs: return QStringLiteral("Send All Progs");
    case SkGetSingleReport: return QStringLiteral("Get Single Report");
    case SkScript: return QStringLiteral("Script");
    default: return QString();
    }
}

QString MpMessageResultText(tMpMessage message)
{
    switch (message) {
    case MpmInitial: return QStringLiteral("Initial");
    case MpmFailed: return QStringLiteral("Failed");
    case MpmSuccessfull: return QStringLiteral("Successful");
    case MpmDone: return QStringLiteral("Done");
    case MpmCancelled: return QStringLiteral("Cancelled");
    case MpmUserCancel:
    case MpmUserCancelAll: return QStringLiteral("User Cancel");
    case MpmBusyTimeOut: return QStringLiteral("Timeout");
    case MpmTapiBusy: return QStringLiteral("Busy");
    case MpmTapiClosed: return QStringLiteral("TAPI CLOSED");
    case MpmPollStart: break;
    }
    return QString();
}

QString MpMessageName(tMpMessage message)
{
    static const char *const names[] = {"MpmInitial", "MpmFailed", "MpmPollStart", "MpmSuccessfull", "MpmDone",
        "MpmCancelled", "MpmUserCancel", "MpmUserCancelAll", "MpmBusyTimeOut", "MpmTapiBusy", "MpmTapiClosed"};
    if (message < std::size(names))
        return QString::fromLatin1(names[message]);
    return QStringLiteral("?%1").arg(int(message));
}

QString MpStateName(tMpState state)
{
    static const char *const names[] = {
        "MpsInitial", "MpsLogon", "MpsLoggingOn", "MpsLoggedOn", "MpsPolling", "MpsDone", "MpsClosed", "MpsAbort"};
    if (state < std::size(names))
        return QString::fromLatin1(names[state]);
    return QStringLiteral("?%1").arg(int(state));
}

QString TPollSession::ProgressFileName(int slot)
{
    // "C:\CommError<slot>.txt": the mapped drive's folder, then the file in it.
    return FolderEntry(kwa::paths::toNative(QStringLiteral("C:\\")), QStringLiteral("CommError%1.txt").arg(slot));
}

TPollSession::TPollSession(ISessionHost &host, uint8_t slot, std::unique_ptr<tMachine> machine,
    std::unique_ptr<tHistoryEvent> event, TCommWindowMaker windowMaker)
    : Event(std::move(event))
    , Machine(std::move(machine))
    , Slot(slot)
    , m_host(host)
    , m_windowMaker(std::move(windowMaker))
    , m_pauseTimer(new QTimer(this))
{
    m_pauseTimer->setSingleShot(true);
    m_pauseTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pauseTimer, &QTimer::timeout, this, &TPollSession::PauseElapsed);
}

TPollSession::~TPollSession()
{
    // A session freed while its end waited for its turn: the window ends as
    // it would have.
    if (m_ending) {
        try {
            TerminateWindow();
        } catch (...) { }
    }
    if (m_windowObject) {
        QObject *window = m_windowObject;
        m_windowObject = nullptr;
        delete window;
    }
    m_window = nullptr;
    try {
        Machine.reset();
    } catch (...) { }
    try {
        Event.reset();
    } catch (...) { }
}

ICommWindow *TPollSession::Window() const
{
    return m_windowObject ? m_window : nullptr;
}

// --- small steps ------------------------------------------------------------------------

namespace {

// Starts the port's next event from the event loop after `ms`; while a holder
// of a busy flag runs the event loop (a box shown while it works on a file),
// the start waits for it to be done.
void StartPortLater(QObject *context, const QString &port, tHistory &queue, int ms)
{
    QTimer::singleShot(ms, context, [context, port, &queue] {
        if (HistoryQueueIfAny() != &queue)
            return;
        if (kwa::polling::FlagHeldBelow())
            StartPortLater(context, port, queue, TPollSession::RetryWhileFlagHeldMs);
        else
            queue.StartPort(port);
    });
}

} // namespace

void TPollSession::PauseThen(int ms, std::function<void()> then)
{
    m_paused = true;
    m_afterPause = std::move(then);
    m_pauseTimer->start(std::max(0, int(ms * PauseScale)));
}

void TPollSession::PauseElapsed()
{
    // Inside an event loop under a holder of a busy flag (a box shown while
    // it works on a file), the step would meet that flag: the pause goes on
    // until the holder is done.
    if (kwa::polling::FlagHeldBelow()) {
        m_pauseTimer->start(RetryWhileFlagHeldMs);
        return;
    }
    std::function<void()> then = std::exchange(m_afterPause, nullptr);
    m_paused = false;
    if (then)
        RunStep(then);
}

void TPollSession::StatusLine(const QString &text, bool blank)
{
    if (ICommWindow *window = Window())
        window->AddStatusLine(text, blank);
}

void TPollSession::SetButtons(bool enabled)
{
    if (ICommWindow *window = Window())
        window->SetCancelEnabled(enabled);
}

void TPollSession::Focus()
{
    if (ICommWindow *window = Window())
        window->FocusWindow();
}

void TPollSession::Mark(int status, int step)
{
    Event->Status = status;
    Event->Step = step;
    HistoryQueue().UpdateEvent(*Event);
}

void TPollSession::Close(int status, int step, bool callback)
{
    Event->Status = status;
    Event->Step = step;
    Event->Location = HistoryLocation;
    HistoryQueue().UpdateEvent(*Event);
    if (callback)
        Event->CallBack(4);
}

void TPollSession::StartAction()
{
    ICommWindow *window = Window();
    TdmCommBase *link = window ? window->Link() : nullptr;
    const tActn *action = Event->Action();
    if (!link || window->LineDead() || !action) {
        // Nothing can be carried out: the action fails as the link would
        // report it.
        PostPollSession(m_host.CtrlWindow(), Slot, MpmFailed);
        return;
    }
    link->PerformAction(action->ToLinkAction());
}

void TPollSession::NextEvent(bool afterSuccess)
{
    ICommWindow *window = Window();
    if (!window || window->LineDead() || !HistoryQueue().NextForMachine(Event)) {
        State = MpsDone;
        return;
    }
    Mark(HsActive, HsPolling);
    if (afterSuccess && Event->Action() && !Event->Action()->IsAttached()) {
        if (std::unique_ptr<tHistoryEvent> reloaded = FindPendingEvent(tEventIdentity::Of(*Event))) {
            tEventOptions::Of(*Event)->PutBack(*reloaded);
            Event = std::move(reloaded);
        }
    }
    Focus();
    StartAction();
}

void TPollSession::Unexpected(bool stateUnexpected)
{
    if (stateUnexpected)
        kwa::ui::showMessage(
            QStringLiteral("Unexpected State:") + MpStateName(State) + QStringLiteral(" Message: ") + MpMessageName(Msg));
    else
        kwa::ui::showMessage(QStringLiteral("Unexpected Message: ") + MpMessageName(Msg)
            + QStringLiteral(" State: ") + MpStateName(State));
}

// --- connecting ---------------------------------------------------------------------------

void TPollSession::Connect()
{
    if (!Window()) {
        m_window = m_windowMaker ? m_windowMaker(*this) : nullptr;
        if (!m_window) {
            PostPollSession(m_host.CtrlWindow(), Slot, MpmFailed);
            return;
        }
        m_windowObject = m_window->Object();
        connect(m_windowObject, &QObject::destroyed, this, &TPollSession::WindowGone);
    }
    ICommWindow *window = Window();
    const int left = HistoryQueue().DeferredWaitLeft(*Event);
    if (left > 0) {
        window->AddStatusLine(QStringLiteral("Waiting for Deferred Retry in %1 seconds").arg(left));
        window->StartBusyTimer(left * 1000);
        window->StopWatchdog();
        m_deferredWait = true;
        return;
    }
    m_deferredWait = false;
    QPointer<TPollSession> self(this);
    try {
        window->Initiate(Machine->CommPort(), Machine->DialStr());
        if (!self)
            throw TSessionGone();
        Focus();
    } catch (const EAlreadyOpen &) {
        if (!self)
            throw TSessionGone();
        if (ICommWindow *w = Window()) {
            w->AddStatusLine(QStringLiteral("Device Busy"));
            w->StartBusyTimer(20000);
            w->StopWatchdog();
        }
    } catch (const TSessionGone &) {
        throw;
    } catch (const TModuleGone &) {
        throw;
    } catch (const std::exception &error) {
        if (!self)
            throw TSessionGone();
        StatusLine(QString::fromUtf8(error.what()));
        PostPollSession(m_host.CtrlWindow(), Slot, MpmFailed);
    }
}

void TPollSession::WindowGone()
{
    m_window = nullptr;
    m_windowObject = nullptr;
    // A window closed from outside while the session goes on: the
    // connection is gone, and the session fails through its own handling.
    if (State == MpsLogon || State == MpsLoggingOn || State == MpsPolling)
        PostPollSession(m_host.CtrlWindow(), Slot, MpmFailed);
}

// --- the state machine --------------------------------------------------------------------

void TPollSession::Receive(tMpMessage message)
{
    if (m_paused || m_depth > 0 || State == MpsClosed) {
        // A step runs or pauses: the message waits for its end.
        if (State != MpsClosed)
            m_held.push_back(message);
        return;
    }
    if (kwa::polling::FlagHeldBelow()) {
        // Inside an event loop under a holder of a busy flag: the message
        // waits, as during a pause, and goes first once the holder is done.
        m_held.push_back(message);
        m_paused = true;
        m_afterPause = [] {};
        m_pauseTimer->start(RetryWhileFlagHeldMs);
        return;
    }
    Msg = message;
    HandleMessage();
}

void TPollSession::HandleMessage()
{
    RunStep([this] { Dispatch(); });
}

void TPollSession::Dispatch()
{
    switch (State) {
    case MpsLogon:
        HandleLogon();
        break;
    case MpsLoggingOn:
        HandleLoggingOn();
        break;
    case MpsPolling:
        HandlePolling();
        break;
    case MpsDone:
        HandleDone();
        break;
    default:
        Unexpected(true);
        break;
    }
}

bool TPollSession::RunOne(const std::function<void()> &step)
{
    QPointer<TPollSession> self(this);
    // Nothing the step calls waits (a message box is posted instead).
    kwa::eventloop::NoWaitScope noWait;
    ++m_depth;
    try {
        step();
        if (self && State == MpsDone && !m_ending && !m_paused)
            EndSession();
    } catch (const TSessionGone &) {
        return false;
    } catch (const TModuleGone &) {
        // The window and its link were freed during a step of the link.
    } catch (const std::exception &error) {
        if (self)
            kwa::ui::showMessage(QString::fromUtf8(error.what()));
    }
    if (!self)
        return false;
    --m_depth;
    return true;
}

void TPollSession::RunStep(const std::function<void()> &step)
{
    if (!RunOne(step) || m_depth > 0)
        return;
    // The outermost step has returned: the messages that came meanwhile, in
    // the order they came, unless the session paused again or is over.
    while (!m_held.empty() && !m_paused && !m_releaseWhenIdle && State != MpsClosed) {
        Msg = m_held.front();
        m_held.pop_front();
        if (!RunOne([this] { Dispatch(); }))
            return;
    }
    if (State == MpsClosed)
        m_held.clear();
    if (m_releaseWhenIdle)
        deleteLater();
}

void TPollSession::HandleLogon()
{
    switch (Msg) {
    case MpmInitial:
        Mark(HsActive, HsLogon);
        // The state changes first: a message of the logon that the open's
        // waits deliver finds the session logging on.
        State = MpsLoggingOn;
        Connect();
        break;
    case MpmBusyTimeOut:
        if (ICommWindow *window = Window()) {
            window->StartWatchdog();
            Mark(HsActive, HsDeviceBusy);
            window->StopBusyTimer();
            State = MpsLoggingOn;
            Connect();
        }
        break;
    case MpmUserCancel:
    case MpmUserCancelAll:
        HandleLoggingOn();
        break;
    default:
        break;
    }
}

void TPollSession::HandleLoggingOn()
{
    tHistory &queue = HistoryQueue();
    switch (Msg) {
    case MpmUserCancel:
        StatusLine(QStringLiteral("Cancelling Initializing Communications"));
        Msg = MpmUserCancelAll;
        HandleMessage();
        break;
    case MpmUserCancelAll:
        StatusLine(QStringLiteral("Cancelling All Events for Machine:"));
        StatusLine(QStringLiteral("    ") + Machine->MachineId());
        queue.CancelMachine(Machine->MachineId());
        Close(HsUserCancel, HsLogon);
        State = MpsDone;
        break;
    case MpmSuccessfull: {
        SetButtons(false);
        Mark(HsActive, HsLogonSuccessful);
        State = MpsPolling;
        Msg = MpmPollStart;
        ICommWindow *window = Window();
        if (TdmCommBase *link = window ? window->Link() : nullptr)
            link->LoggedOn();
        HandleMessage();
        break;
    }
    case MpmFailed:
        StatusLine(QStringLiteral("Logon Failed"));
        if (Event->RetryCount < queue.GetInitRetry() - 1) {
            Event->Status = HsActive;
            Event->Step = HsLogon;
            Event->RetryCount += 1;
            queue.UpdateEvent(*Event);
            queue.DeferMachine(Machine->MachineId());
            // The event stays pending: the port's restart at the end of the
            // session carries it out again on a new connection.
            PauseThen(1000, [this] {
                StatusLine(QStringLiteral("Retry Number %1").arg(Event->RetryCount + 1));
                Focus();
                State = MpsDone;
            });
            break;
        } else if (Event->DeferCount < queue.GetDefRetry() - 1) {
            queue.DeferMachine(Machine->MachineId());
            Event->LastAttempt = PollNow();
            Event->Status = HsRetry;
            Event->Step = HsLogon;
            Event->RetryCount = -1;
            Event->DeferCount += 1;
            queue.UpdateEvent(*Event);
        } else {
            queue.FailMachine(Machine->MachineId());
            Close(HsFailed, HsLogon);
        }
        State = MpsDone;
        break;
    case MpmTapiBusy:
        Event->Step = HsDeviceBusy;
        if (Event->DeferCount < queue.GetDefRetry() - 1) {
            Event->LastAttempt = PollNow();
            Event->Status = HsRetry;
            Event->RetryCount = -1;
            Event->DeferCount += 1;
            queue.UpdateEvent(*Event);
            queue.DeferMachine(Machine->MachineId());
        } else {
            Close(HsFailed, HsDeviceBusy);
            queue.FailMachine(Machine->MachineId());
        }
        State = MpsDone;
        break;
    case MpmBusyTimeOut:
        if (m_deferredWait) {
            // The deferred retry's wait is over: this is no busy line.
            m_deferredWait = false;
            if (ICommWindow *window = Window()) {
                window->StopBusyTimer();
                window->StartWatchdog();
            }
            Mark(HsActive, HsLogon);
            Connect();
        } else if (BusyCount < 5) {
            BusyCount += 1;
            if (ICommWindow *window = Window()) {
                window->StartWatchdog();
                window->StopBusyTimer();
            }
            Mark(HsActive, HsPhoneBusy);
            Connect();
        } else {
            if (ICommWindow *window = Window())
                window->StopBusyTimer();
            Close(HsFailed, HsPhoneBusy);
            State = MpsDone;
        }
        break;
    default:
        Unexpected(false);
        break;
    }
}

void TPollSession::PollFailure()
{
    tHistory &queue = HistoryQueue();
    ICommWindow *window = Window();
    const bool lineDead = !window || window->LineDead();
    SetButtons(false);
    StatusLine(QStringLiteral("Failed"));
    if (!lineDead && Event->RetryCount < queue.GetInitRetry() - 1) {
        Event->RetryCount += 1;
        Mark(HsActive, HsPolling);
        PauseThen(3000, [this] {
            StatusLine(QStringLiteral("Retry Number %1").arg(Event->RetryCount + 1));
            Focus();
            StartAction();
            SetButtons(true);
        });
        return;
    } else {
        bool failed = false;
        if (Event->DeferCount < queue.GetDefRetry() - 1) {
            Event->LastAttempt = PollNow();
            Event->Status = HsRetry;
            Event->RetryCount = -1;
            Event->DeferCount += 1;
        } else {
            Event->Status = HsFailed;
            Event->Location = HistoryLocation;
            failed = true;
        }
        Event->Step = HsPolling;
        queue.UpdateEvent(*Event);
        if (failed)
            Event->CallBack(4);
        NextEvent(false);
    }
    SetButtons(true);
}

void TPollSession::HandlePolling()
{
    tHistory &queue = HistoryQueue();
    switch (Msg) {
    case MpmPollStart:
        StoreMachineThen([this] { BeginPolling(); },
            [this](const QString &held, const QString &whenFree) {
                // Nothing of the register is read: the run fails with the
                // reason, and the machine's other events wait for the next
                // session.
                const QString why = held
                    + QStringLiteral(" The run failed before anything was read from the register: run the machine's "
                                     "events again %1.")
                          .arg(whenFree);
                StatusLine(why);
                kwa::ui::postMessage(why);
                Close(HsFailed, HsPolling);
                // The session ends as failed (its log row's result).
                Msg = MpmFailed;
                State = MpsDone;
            });
        break;
    case MpmSuccessfull:
        SetButtons(false);
        StoreMachineThen([this] { EndPollSuccess(); },
            [this](const QString &held, const QString &) {
                // What the action stored stands: only the machine's own row
                // is left as it was, told.
                const QString why = held
                    + QStringLiteral(" What the run stored is kept; the machine's record keeps what it held before "
                                     "this run.");
                StatusLine(why);
                kwa::ui::postMessage(why);
                EndPollSuccess();
            });
        break;
    case MpmFailed:
        PollFailure();
        break;
    case MpmUserCancel: {
        const tActn *action = Event->Action();
        const QString item = action ? action->ItemName() : QString();
        Event->Status = HsUserCancel;
        Event->Step = HsPolling;
        Event->Location = HistoryLocation;
        queue.UpdateEvent(*Event);
        StatusLine(QStringLiteral("Cancelling ") + item);
        Event->CallBack(4);
        PauseThen(2000, [this] { NextEvent(false); });
        break;
    }
    case MpmUserCancelAll:
        StatusLine(QStringLiteral("Cancelling All Events for Machine:"));
        StatusLine(QStringLiteral("    ") + Machine->MachineId());
        Close(HsUserCancel, HsLogon, false);
        queue.CancelMachine(Machine->MachineId());
        Event->CallBack(4);
        State = MpsDone;
        break;
    case MpmTapiClosed:
        Event->Status = HsFailed;
        Event->Step = HsPolling;
        Event->Location = HistoryLocation;
        queue.UpdateEvent(*Event);
        if (ICommWindow *window = Window())
            if (TdmCommBase *link = window->Link())
                link->StopComm();
        Event->CallBack(4);
        NextEvent(false);
        break;
    default:
        Unexpected(false);
        break;
    }
}

void TPollSession::BeginPolling()
{
    Mark(HsActive, HsPolling);
    if (Event->Action() && !Event->Action()->IsAttached()) {
        if (std::unique_ptr<tHistoryEvent> reloaded = FindPendingEvent(tEventIdentity::Of(*Event))) {
            tEventOptions::Of(*Event)->PutBack(*reloaded);
            reloaded->LastAttempt = Event->LastAttempt;
            Event = std::move(reloaded);
        }
    }
    Focus();
    StartAction();
    SetButtons(true);
}

void TPollSession::EndPollSuccess()
{
    tHistory &queue = HistoryQueue();
    Event->Location = HistoryLocation;
    Event->Status = (Event->RetryCount >= 0 || Event->DeferCount >= 0) ? HsSuccessWithRetry : HsSuccessful;
    Event->Step = HsPolling;
    queue.UpdateEvent(*Event);
    Event->CallBack(2);
    NextEvent(true);
    if (State == MpsDone && IsOfferScript(Event->ScriptId) && Window() && !Window()->LineDead()) {
        OfferLater();
        return;
    }
    SetButtons(true);
}

void TPollSession::StoreMachineThen(
    std::function<void()> then, std::function<void(const QString &why, const QString &whenFree)> givenUp)
{
    const tMachine::THold hold = Machine->TryUpdate();
    if (hold == tMachine::THold::None) {
        m_rowHeldSince.invalidate();
        m_rowHeldLine.clear();
        then();
        return;
    }
    // Another program keeps the data folder busy (a store of its own), or
    // another user has the machine's record or table open: no step of this
    // session waits for it on the program's one thread.
    const QString id = Machine->MachineId();
    QString line, why, whenFree;
    switch (hold) {
    case tMachine::THold::RecordHeld:
        line = QStringLiteral("Waiting for machine %1's record: another user has it open").arg(id);
        why = QStringLiteral("Machine %1: its record could not be stored, because another user kept it open (close "
                             "machine %1's window on the other PC, or in the other program).")
                  .arg(id);
        whenFree = QStringLiteral("once that window is closed");
        break;
    case tMachine::THold::TableHeld:
        line = QStringLiteral("Waiting for the machine table: another user has it open for their use alone");
        why = QStringLiteral("Machine %1: its record could not be stored, because another user kept the machine "
                             "table open for their use alone (close the table's window on the other PC, or in the "
                             "other program).")
                  .arg(id);
        whenFree = QStringLiteral("once that window is closed");
        break;
    default:
        line = QStringLiteral("Waiting for the data folder: another program is storing in it");
        why = QStringLiteral("Machine %1: its record could not be stored, because another program on the data "
                             "folder kept the folder busy (if it stays busy, close the other programs that use the "
                             "data folder).")
                  .arg(id);
        whenFree = QStringLiteral("once the other program has finished storing");
        break;
    }
    if (!m_rowHeldSince.isValid())
        m_rowHeldSince.start();
    if (line != m_rowHeldLine) {
        m_rowHeldLine = line;
        StatusLine(line);
    }
    const bool lineDead = !Window() || Window()->LineDead();
    if (lineDead || kwa::eventloop::quitRequested()
        || m_rowHeldSince.elapsed() >= TTransferStaging::BusyRetryLimitMs) {
        m_rowHeldSince.invalidate();
        m_rowHeldLine.clear();
        givenUp(why, whenFree);
        return;
    }
    // The pause of the folder's busy retry, not one of the session's own
    // (those that tests scale away).
    m_paused = true;
    m_afterPause = [this, then = std::move(then), givenUp = std::move(givenUp)]() mutable {
        StoreMachineThen(std::move(then), std::move(givenUp));
    };
    m_pauseTimer->start(TTransferStaging::BusyRetryPauseMs);
}

void TPollSession::HandleDone()
{
    switch (Msg) {
    case MpmFailed:
    case MpmUserCancel:
    case MpmUserCancelAll:
    case MpmTapiBusy:
    case MpmTapiClosed:
    case MpmBusyTimeOut:
        break;
    default:
        if (ICommWindow *window = Window()) {
            // The session ends all the same; the window tells a progress
            // file that could not be written.
            const QString why = WriteProgressFile(Slot, window->ProgressLines(), false);
            if (!why.isEmpty())
                window->AddStatusLine(QStringLiteral("Progress file: ") + why);
        }
        Unexpected(false);
        break;
    }
}

void TPollSession::OfferLater()
{
    // The session stays on its connection while the user chooses; its
    // messages wait for the answer.
    State = MpsPolling;
    m_paused = true;
    QTimer::singleShot(0, this, [this] { OfferNow(); });
}

void TPollSession::OfferNow()
{
    // Not inside an event loop under a holder of a busy flag: the offer
    // looks the queue and the machine up.
    if (kwa::polling::FlagHeldBelow()) {
        QTimer::singleShot(RetryWhileFlagHeldMs, this, [this] { OfferNow(); });
        return;
    }
    // The chooser runs an event loop of its own, in which this session
    // may be freed (the program ends): it works on copies.
    QPointer<TPollSession> self(this);
    std::unique_ptr<tHistoryEvent> event = CloneObject<tHistoryEvent>(Event.get());
    tEventOptions::Of(*Event)->PutBack(*event);
    std::unique_ptr<tMachine> machine = CloneObject<tMachine>(Machine.get());
    bool chosen = false;
    try {
        chosen = HistoryQueue().OfferAnother(event, *machine);
    } catch (const std::exception &error) {
        kwa::ui::showMessage(QString::fromUtf8(error.what()));
    }
    if (!self)
        return;
    m_paused = false;
    if (!chosen)
        event.reset();
    RunStep([this, &event] { OfferAnswered(std::move(event)); });
}

void TPollSession::OfferAnswered(std::unique_ptr<tHistoryEvent> chosen)
{
    if (chosen && State == MpsPolling && Window() && !Window()->LineDead()) {
        Event = std::move(chosen);
        Mark(HsActive, HsPolling);
        Focus();
        StartAction();
    } else if (State == MpsPolling) {
        State = MpsDone;
    }
    SetButtons(true);
}

void TPollSession::EndSession()
{
    m_ending = true;
    // The window's end (its log row, its files, the line closed) comes at
    // the event loop's next idle moment: the events of other sessions that
    // are ready meanwhile go first. Messages wait, as during the pause after.
    m_paused = true;
    m_endMessage = Msg;
    kwa::eventloop::runWhenIdle(this, [this] {
        if (kwa::polling::FlagHeldBelow()) {
            // Inside an event loop under a holder of a busy flag: the end
            // waits, as after a pause, until the holder is done.
            m_afterPause = [this] { TerminateThenRelease(); };
            m_pauseTimer->start(RetryWhileFlagHeldMs);
            return;
        }
        m_paused = false;
        RunStep([this] { TerminateThenRelease(); });
    });
}

void TPollSession::TerminateWindow()
{
    if (std::exchange(m_windowTerminated, true))
        return;
    if (ICommWindow *window = Window())
        window->Terminate(m_endMessage);
}

void TPollSession::TerminateThenRelease()
{
    TerminateWindow();
    // About a second (18 ticks of 55 ms) before the port is let go.
    PauseThen(18 * 55, [this] {
        // The slot is let go before the port's next event starts, so that a
        // session started now can take it (the lowest free slot). This
        // session is freed once its steps have returned.
        State = MpsClosed;
        try {
            m_host.ReleaseSession(Slot);
        } catch (...) {
            kwa::ui::showMessage(QStringLiteral("Error releasing session"));
        }
        tHistory &queue = HistoryQueue();
        queue.SetPortBusy(Event->ComPort, false);
        // The port's next event starts from the event loop, outside this
        // step: what it may ask of the user never waits inside a session.
        const QString port = Machine->CommPort();
        QObject *ctrl = m_host.CtrlWindow();
        StartPortLater(ctrl ? ctrl : QCoreApplication::instance(), port, queue, 0);
    });
}

// --- the progress file -------------------------------------------------------------------

QString WriteProgressFile(int slot, const QStringList &lines, bool append)
{
    const QString path = TPollSession::ProgressFileName(slot);
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + '\n';
    const QString why = append ? kwa::wholefile::append(path, text) : kwa::wholefile::write(path, text);
    return why.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(path, why);
}
