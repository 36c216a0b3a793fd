#pragma once

#include "platform/eventloop/deadline_timer.h"
#include "platform/serial/serial_port.h"
#include "registers/ecr_fnct.h"
#include "registers/link_interfaces.h"
#include "registers/poll_session_events.h"
#include "registers/work_file.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>

class QTimer;
class tEcrPrg;
class tEcrRpt;

namespace kwa::serial {
class DataPacket;
} // namespace kwa::serial

// The base of a register line's link module. One module serves one polling
// session: the communication window gets it from the machine's register
// driver (MakeCommModule), initialises it with CreateFor and starts the logon
// through it; the session then hands it one action at a time (PerformAction).
//
// An exchange is a small state machine: `Step` points at its step method,
// which reads `State` and `Msg`, acts and sets the next state. Every event of
// the line - a control sequence recognised by one of the packets, a received
// frame, the block timer, a line error - joins the module's event queue; the
// queue runs `Step` once per event, in the order they came, with `Msg` (and,
// for a frame, `Buf` and `Len`) set to that event just before. The end of an
// exchange is posted to the session controller as a poll-session event
// (PostPollSession).
//
// No step waits. A pause the protocol asks for (before a command, before an
// acknowledgement, before a repeat) ends the step: the rest of it runs from a
// timer once the pause is over (PauseThen), and the events that come
// meanwhile wait in the queue until it has run, as if the step were still
// running. So every step returns to the event loop at once, and the sessions
// of many registers advance side by side without one waiting inside another.
//
// The work file: one per session slot, in the work folder, named after the
// application's title + "WORKFILE" + slot + ".ECR" (WorkFileName). Received
// blocks are written into it as they come; a program to send is written into
// it by the program object.
//
// Everything runs on the program's one thread. A step that shows a message
// box (a store that fails) runs the box's own event loop: the module may be
// freed meanwhile (its window closed). Such a step checks for it and throws
// TModuleGone: the step unwinds without touching the module, and the event
// handler that ran it returns.
struct TModuleGone
{
};

// What a wait of a link's block timer is for. The link chooses the kind where
// it starts the wait; the kind decides how the line's speed bears on it.
enum class TLinkWait : uint8_t
{
    // Nothing is awaited from the line (the status check's "ask again"): the
    // interval set, exactly, at any speed.
    Pause,
    // A short answer - ACK, NAK, EOT, a status or error frame: the interval
    // set, counted from when what the link has just written has left the line.
    Answer,
    // A data block: the interval set, counted as for an answer, and never less
    // than the block needs - what was just written leaving the line, the
    // register's turnaround and the block's frame on the line, with a margin.
    Block,
};

// The block timer of a link: from its start it fires every interval until
// stopped, like a window timer that is not single-shot. A link starts it anew
// at every wait; a restart costs no change to the event loop's timers
// (kwa::eventloop::DeadlineTimer), and the expiry comes an interval after the
// last start, never before.
//
// The interval of a wait is the one the program sets, except where the line's
// speed makes it too short for what is awaited (TLinkWait): the timer knows
// the speed (setLineSpeed) and when the bytes the link wrote will have left
// the line (noteWritten).
class TBlockTimer : public QObject
{
    Q_OBJECT

public:
    explicit TBlockTimer(QObject *parent = nullptr);

    // The register's turnaround allowed for in a block wait: from the end of
    // what the link sent to the first byte of the block.
    static constexpr int TurnaroundMs = 1000;
    // Ten bits a byte on the line (start bit, eight data bits, stop bit):
    // milliseconds `bytes` need at `baud`, rounded up; 0 without a speed.
    static int WireMs(qint64 bytes, int baud);
    // Bytes a frame of `dataBytes` data bytes takes on the line at most: DLE
    // STX, the blocks-to-come and record-count bytes and the data with every
    // byte a doubled DLE, DLE ETX and the CRC; the largest frame the link
    // takes in when the data bytes are not known (0 or less) or more than it.
    static int FrameLineBytes(int dataBytes);

    // The wait: while the timer runs, the interval it was started with
    // (what the line's speed added included); otherwise the one a start would
    // run now.
    int interval() const;
    // The interval the program sets for the waits that follow. A running
    // timer starts anew with it.
    void setInterval(int ms);
    // The kind of the waits that follow, and for a block the most data bytes
    // its frame carries (0: not known, the largest frame).
    void setWait(TLinkWait kind, int blockDataBytes = 0);
    TLinkWait waitKind() const { return m_kind; }
    // The line's speed in baud (0 or less: none is known, every interval holds
    // as set). A running timer keeps its expiry until it starts anew.
    void setLineSpeed(int baud);
    int lineSpeed() const { return m_baud; }
    // `bytes` have just been handed to the line: they leave it after those
    // written before them. A wait started meanwhile counts from then.
    void noteWritten(qint64 bytes);
    bool isActive() const { return m_due->isActive(); }
    // Starts (anew): the first expiry comes an interval from now.
    void start();
    void start(int ms);
    void stop();
    // The running wait's time has passed: it expires now, as it would at its
    // deadline (a test stands in for the clock with it). Nothing when the
    // timer is stopped.
    void expireNow();

signals:
    void timeout();

private:
    // The deadline has passed: what was written before has left the line,
    // the next expiry is an interval away, and timeout is emitted.
    void expire();
    // The wait a start would run now.
    int waitFromNow() const;

    int m_interval = 0;
    int m_baud = 0;
    TLinkWait m_kind = TLinkWait::Answer;
    int m_blockDataBytes = 0;
    // The interval of the running wait.
    int m_running = 0;
    // When what the link wrote will have left the line.
    QDeadlineTimer m_lineFree;
    kwa::eventloop::DeadlineTimer *m_due;
};

class TdmCommBase : public QObject
{
    Q_OBJECT

public:
    // The step of an exchange: a member function of this class or of a
    // derived class (cast with static_cast), compared by identity.
    using TStepProc = void (TdmCommBase::*)();

    explicit TdmCommBase(QObject *owner = nullptr);
    ~TdmCommBase() override;

    // --- Fields -----------------------------------------------------------

    // Block timer; its expiry is the event TimeOut. It fires every interval
    // until stopped, like a window timer.
    TBlockTimer *TmrBlock;
    // Recognise EOT (10 04), ACK (10 06) and NAK (10 15). Disabled until an
    // exchange enables them; they do not re-arm themselves after firing.
    kwa::serial::DataPacket *adpEot;
    kwa::serial::DataPacket *adpAck;
    kwa::serial::DataPacket *adpNak;
    PollMsg Msg = InitMsg;
    PollState State = PollInit;
    // Not owned.
    ILinkMachine *Machine = nullptr;
    QPointer<kwa::serial::SerialPort> ComPort;
    tEcrPrg *Prg = nullptr;
    tEcrRpt *Rpt = nullptr;
    // The running exchange's step; DefaultStep when none runs.
    TStepProc Step;
    // The session controller that receives the poll-session events.
    QPointer<QObject> CtrlWindow;
    uint8_t Slot = 0;
    // The received frame, or the block being framed for sending.
    TRecBuffer Buf {};
    int32_t Len = 0;
    // Blocks written to the work file since it was created.
    int32_t BlockCount = 0;
    TWorkFile WorkFile;

    // --- Virtual operations -----------------------------------------------

    // Carries out one poll action: finds the driver's program (by class name)
    // or report (by RptName), copies the action's options into it and starts
    // SendProgram, GetProgram or ReadReport. An action whose program or report
    // the driver does not hold, and an action of any other kind, add a
    // progress line and end as failed (MpmFailed).
    virtual void PerformAction(const TLinkAction &action);
    virtual void GetProgram(tEcrPrg *prg);
    virtual void SendProgram(tEcrPrg *prg);
    virtual void ReadReport(tEcrRpt *rpt);
    virtual void Logon();
    virtual void LoggedOn();
    // Keeps controller, slot, port and machine, attaches the packets to the
    // port and sets the port to the machine's baud rate, 8 data bits, no
    // parity and RTS/CTS flow control. `owner` becomes the parent when the
    // module has none yet. The progress lines go out through the signals
    // below; whoever shows them connects to them.
    virtual void CreateFor(QObject *owner, QObject *ctrlWindow, uint8_t slot, kwa::serial::SerialPort *port,
        ILinkMachine *machine);
    // Detaches the module from the line: no packet or timer event reaches a
    // step any more, the packets are disabled and the block timer stopped.
    virtual void StopComm();

    // --- Other operations -------------------------------------------------

    // A progress line: the time of day, a blank and the text; followed by an
    // empty line when `blank` is set. Emits ProgressLineAdded for each.
    void AddLogLine(const QString &text, bool blank = false);
    // Appends text to the last progress line (ProgressAppended).
    void AppendToLastLine(const QString &text);
    // Writes the text into the port's trace and log while the port is open,
    // and tells it (TraceLineWritten).
    void TraceLine(const QString &text);
    // The common event path for events from outside (a line error: CommErr).
    void SetMsgAndStep(PollMsg event);
    // Step := the empty step.
    void ClearStep();
    // The empty packet handler.
    void DefaultPacket(const QByteArray &data);
    // The empty step.
    void DefaultStep();

    // Creates the work file anew with the count 0 and writes the frame in Buf
    // as its first block.
    void CreateWorkFile();
    // Appends the Len bytes of Buf as a block.
    void AppendWorkBlock();
    // Writes BlockCount at offset 0 of the work file.
    void WriteBlockCount();

    // The application's title as the program file's name gives it: without
    // its extension, all but the first character in lower case
    // ("POLLER.EXE" -> "Poller").
    static QString ApplicationTitle(const QString &programFile);
    // title + "WORKFILE" + slot + ".ECR"
    static QString WorkFileBaseName(const QString &title, int slot);
    // The work file of a slot in the work folder.
    static QString WorkFileNameOf(int slot);
    // The work file of this module's slot.
    QString WorkFileName() const { return WorkFileNameOf(Slot); }

    // The progress lines of this module so far, as ProgressLineAdded and
    // ProgressAppended made them.
    QStringList ProgressLines() const { return m_progressLines; }

signals:
    // A new progress line, whole: the time of day, a blank and the text (an
    // empty line for the blank line after one).
    void ProgressLineAdded(const QString &line);
    // Letters or marks appended to the last progress line.
    void ProgressAppended(const QString &text);
    // A line of the exchange's trace (as written into the port's trace).
    void TraceLineWritten(const QString &text);

protected:
    // One event of the line, as queued.
    struct TLinkEvent
    {
        PollMsg Event = InitMsg;
        // The received frame (IsFrame), as the packet delivered it.
        QByteArray Frame;
        bool IsFrame = false;
    };

    // Queues the event and, unless a step of this module is running or
    // paused, runs the queue.
    void QueueEvent(TLinkEvent event);
    // Runs queued events one after the other until none is left (or a step
    // pauses).
    void DispatchEvents();
    // Runs the step for one event: Msg := the event, the step (guarded).
    virtual void HandleEvent(const TLinkEvent &event);
    // Drops the events still queued (a new exchange starts).
    void ClearEvents();
    // Events wait in the queue (they came during the running step's pause).
    bool EventsQueued() const { return !m_events.empty(); }
    // Runs the step from outside the queue (the start of an exchange) as if
    // it were a queued event: events that come meanwhile wait for it, and run
    // after it.
    void RunStepAsEvent();
    // Ends the running step with a pause of `ms` milliseconds (0: the event
    // loop's next turn) after which `then` runs - the rest of the step, which
    // ends it as the step would have. Events that come meanwhile are held and
    // run after it, in order. Nothing runs when the link stops or the step is
    // replaced meanwhile (a cancel, a new exchange); a module freed meanwhile
    // takes its timer with it.
    void PauseThen(int ms, std::function<void()> then);
    // A step's pause is running.
    bool Paused() const { return m_held; }
    // Drops a running pause and what was to follow it.
    void CancelPause();
    // Runs a part of a step: an exception that escapes it goes to
    // StepRaised; true unless the module was freed during it.
    bool RunGuarded(const std::function<void()> &part);

    // Runs the step (Step).
    void RunStep();
    // Runs the step; an exception that escapes it goes to StepRaised.
    void RunStepGuarded();
    // An exception escaped a step run by an event: the base stops the block
    // timer and adds the message as a progress line.
    virtual void StepRaised(const QString &message);
    // The common event path: the event is queued (QueueEvent).
    void CommonEvent(PollMsg event);
    // Posts the end of an exchange to the controller.
    void PostResult(tMpMessage message);

    // Handlers of the packets and the timer.
    void adpAckPacket(const QByteArray &data);
    void adpNakPacket(const QByteArray &data);
    void adpEotPacket(const QByteArray &data);
    void TmrBlockTimer();

    // Reconnects a packet's delivery to a handler (StopComm connects the
    // empty one).
    void ConnectPacket(kwa::serial::DataPacket *packet, void (TdmCommBase::*handler)(const QByteArray &));

    // True after StopComm: no event reaches a step any more.
    bool m_stopped = false;
    std::deque<TLinkEvent> m_events;
    QStringList m_progressLines;
    // A queued event's step is running.
    bool m_dispatching = false;
    // A step's pause runs: events wait for its end.
    bool m_held = false;
    QTimer *m_pauseTimer = nullptr;
    std::function<void()> m_afterPause;
    // The step that paused; the rest of it runs only while it is still the
    // step.
    TStepProc m_pausedStep = nullptr;
    void PauseElapsed();
};
