#pragma once

#include "platform/base/exception.h"
#include "registers/poll_session_events.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QTimer;
class TdmCommBase;
class tHistoryEvent;
class tMachine;

// The polling session: one connection to one machine, during which the events
// of that machine waiting on its port are carried out one after the other.
// The session controller (polling_ui: TfmComCtrl) holds every running session
// in a numbered slot and hands each the poll-session messages of its slot.
//
// Everything runs on the program's one thread. A session is a state machine
// stepped by its messages and its timers; no step waits. A pause the session
// keeps (before a retry, after a cancel, at its end) ends the step, and the
// rest of it runs from a timer (PauseThen); the messages that come meanwhile
// wait and are handled after it, in order. What asks the user (the offer of
// another item, a message box) is shown outside the step, and its answer
// comes back as a step. So sessions side by side never wait inside each
// other. The session is never freed while one of its steps is on the stack
// (see TPollSession::ReleaseWhenIdle).

// Raised by a communication window's Initiate when the modem device is in use
// by another session.
KWA_DECLARE_EXCEPTION(EAlreadyOpen, Exception)

// Kind of a session; its text goes into the communications log.
enum tSessionKind : uint8_t
{
    SkInitializing = 0,
    SkGetSingleProg = 1,
    SkGetSelectedProgs = 2,
    SkGetAllProgs = 3,
    SkSendSingleProg = 4,
    SkSendSelectedProgs = 5,
    SkSendAllProgs = 6,
    SkGetSingleReport = 7,
    SkScript = 8,
    SkPolling = 9,
};

// "Initializing" ... "Script"; any other value (the kind 9 that every polling
// session has among them) gives an empty text.
QString SessionKindText(int kind);
// The result text of a closing message ("Successful", "Failed", "User Cancel",
// "Timeout", "Busy", "TAPI CLOSED", ...); empty for MpmPollStart.
QString MpMessageResultText(tMpMessage message);
// "MpmFailed", "MpsPolling": the names in the unexpected-message texts.
QString MpMessageName(tMpMessage message);
QString MpStateName(tMpState state);

// What a session asks of its communication window. The window owns the line
// and the link module; the session owns the window.
class ICommWindow
{
public:
    virtual ~ICommWindow();

    // Opens the line: a direct port ("Direct to COM" + number) or a modem
    // (any other text, dialled with `dial`). Raises EAlreadyOpen when the modem
    // is used by another session; other errors of the open are raised too.
    virtual void Initiate(const QString &port, const QString &dial) = 0;
    // Ends the window's part of the session with the closing message: the
    // communications log row and the progress file are written, the line is
    // let go.
    virtual void Terminate(tMpMessage message) = 0;
    virtual void AddStatusLine(const QString &text, bool blank = false) = 0;
    virtual QStringList ProgressLines() const = 0;
    // "Cancel" and "Cancel All".
    virtual void SetCancelEnabled(bool enabled) = 0;
    // The busy timer posts MpmBusyTimeOut every interval until stopped.
    virtual void StartBusyTimer(int ms) = 0;
    virtual void StopBusyTimer() = 0;
    // The no-activity watchdog.
    virtual void StartWatchdog() = 0;
    virtual void StopWatchdog() = 0;
    virtual void FocusWindow() = 0;
    // Presses "Cancel" (the history window of a port does it too).
    virtual void Cancel() = 0;
    // The link module once the line stands; none before.
    virtual TdmCommBase *Link() const = 0;
    // True after the watchdog gave up on the line: the link was stopped and
    // nothing more can be carried out on this connection.
    virtual bool LineDead() const = 0;
    // The window as an object (for guards); the session frees it.
    virtual QObject *Object() = 0;
};

class TPollSession;
// Makes and shows the communication window of a session.
using TCommWindowMaker = std::function<ICommWindow *(TPollSession &session)>;

// Where the session reports back to its controller.
class ISessionHost
{
public:
    virtual ~ISessionHost();
    // The object that receives the poll-session events.
    virtual QObject *CtrlWindow() = 0;
    // Frees the slot; the session is freed once none of its handlers runs.
    virtual void ReleaseSession(uint8_t slot) = 0;
};

class TPollSession : public QObject
{
    Q_OBJECT

public:
    // The session takes the machine and the event over as they are (the
    // event's callback, its action's options and its last deferred attempt
    // included).
    TPollSession(ISessionHost &host, uint8_t slot, std::unique_ptr<tMachine> machine,
        std::unique_ptr<tHistoryEvent> event, TCommWindowMaker windowMaker);
    ~TPollSession() override;

    tMpState State = MpsLogon;
    std::unique_ptr<tHistoryEvent> Event;
    std::unique_ptr<tMachine> Machine;
    int32_t BusyCount = 0;
    uint8_t SessionKind = SkPolling;
    tMpMessage Msg = MpmInitial;
    uint8_t Slot = 0;

    // The communication window; none until the first Connect, and none again
    // when it was closed from outside.
    ICommWindow *Window() const;

    // One step of the state machine with Msg.
    void HandleMessage();
    // Msg := message; HandleMessage.
    void Receive(tMpMessage message);
    void Connect();

    // Steps of this session are on the stack.
    bool Running() const { return m_depth > 0; }
    // A pause of the session runs (or the user is being offered another
    // item): its messages wait for it.
    bool Paused() const { return m_paused; }
    // Freed by the controller once no handler runs (deleteLater after the
    // outermost one returns).
    void ReleaseWhenIdle() { m_releaseWhenIdle = true; }

    // Pauses of the session, in milliseconds, are multiplied by this (tests
    // make it 0).
    static double PauseScale;
    // How often a step that waits for a busy flag's holder looks again.
    static constexpr int RetryWhileFlagHeldMs = 10;
    // The name of the progress text file of a slot: "C:\CommError" + slot + ".txt".
    static QString ProgressFileName(int slot);

private:
    // The bookkeeping of the event.
    void Mark(int status, int step);
    void Close(int status, int step, bool callback = true);
    void NextEvent(bool afterSuccess);
    void StartAction();
    void HandleLogon();
    void HandleLoggingOn();
    void HandlePolling();
    void HandleDone();
    void PollFailure();
    // The poll's start once the machine's row is written.
    void BeginPolling();
    // The end of a poll that succeeded once the machine's row is written.
    void EndPollSuccess();
    // Writes the machine's row (what the logon or the action read into the
    // machine), then runs `then` as this step's rest. While another program
    // keeps the data folder busy, or another user holds the machine's record
    // or table, the session pauses in steps of the folder's busy retry (its
    // messages wait; the event loop runs on) and tries again, up to the
    // retry's limit, while its line lives and the program is not to quit;
    // given up, `givenUp` runs instead with the reason in plain words and
    // when to run again ("once ...").
    void StoreMachineThen(
        std::function<void()> then, std::function<void(const QString &why, const QString &whenFree)> givenUp);
    // Ends the session: the window's end at the loop's next idle moment,
    // then about a second before the port is let go.
    void EndSession();
    void TerminateWindow();
    void TerminateThenRelease();
    void Unexpected(bool stateUnexpected);
    void StatusLine(const QString &text, bool blank = false);
    void SetButtons(bool enabled);
    void Focus();
    // Ends the running step with a pause of `ms` milliseconds (times
    // PauseScale); `then` runs afterwards as a step of its own.
    void PauseThen(int ms, std::function<void()> then);
    void PauseElapsed();
    // Runs one step: the end of the session once it is done, the messages
    // that waited meanwhile, the release once idle.
    void RunStep(const std::function<void()> &step);
    // The step with its bookkeeping; false when the session was freed.
    bool RunOne(const std::function<void()> &step);
    void Dispatch();
    // Offers the user another item of the same kind, outside the step; the
    // answer comes back as a step (OfferAnswered).
    void OfferLater();
    void OfferNow();
    void OfferAnswered(std::unique_ptr<tHistoryEvent> chosen);
    void WindowGone();

    ISessionHost &m_host;
    TCommWindowMaker m_windowMaker;
    ICommWindow *m_window = nullptr;
    QPointer<QObject> m_windowObject;
    int m_depth = 0;
    bool m_ending = false;
    bool m_windowTerminated = false;
    tMpMessage m_endMessage = MpmInitial;
    bool m_paused = false;
    QTimer *m_pauseTimer = nullptr;
    std::function<void()> m_afterPause;
    // Messages that came while a step ran or paused.
    std::deque<tMpMessage> m_held;
    bool m_releaseWhenIdle = false;
    // The busy timer runs for the deferred retry's wait, not for a busy line.
    bool m_deferredWait = false;
    // Since when the machine's row has waited for a busy data folder or for
    // another user's hold, and the line that told what it waits for.
    QElapsedTimer m_rowHeldSince;
    QString m_rowHeldLine;
};

// Writes the progress lines into the slot's progress text file
// (TPollSession::ProgressFileName): appended when `append` is set and the file
// exists, else anew. Each slot has its own file, so sessions running side by
// side never write into one another's. Answers the file and the system's
// reason when it cannot be written (the file then holds what it held), else
// an empty text.
[[nodiscard]] QString WriteProgressFile(int slot, const QStringList &lines, bool append);
