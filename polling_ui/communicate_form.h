#pragma once

#include "platform/serial/serial_port.h"
#include "polling/comm_log.h"
#include "polling/poll_session.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <QWidget>

#include <functional>
#include <memory>

class IModemDialler;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TLineLights;
class TdmCommBase;
class tMachine;

// The communication window of a polling session: it owns the line (a direct
// serial port or a modem reached through the modem dialler), selects the
// machine's channel on a port switch, makes the register's link module and
// starts its logon, shows the progress lines of the session and the link and
// the line-state lights of its port, offers "Cancel", "Cancel All" and
// "Print", watches for a session that has stopped moving, and records the
// session as one row of the communications log "CommLog.DB" and its progress
// lines in the slot's progress text file.
//
// The session owns the window and frees it; closing the window while its
// session runs cancels the session instead ("Cancel All") and frees nothing.
// The window never waits: its pauses (between the port-switch strings, after
// a modem connects, after "Cancel All") run on timers of the window, which
// die with it.
//
// The window is shown at the event loop's first idle moment after it is made
// (ShowWhenIdle): where many sessions start at once, their windows' first
// paints wait for the moments when no session has anything to do. What the
// session does meanwhile (its progress lines, the line, a wish for the focus)
// goes on as with a window shown, and shows once the window does.
//
// The link's marks (ProgressAppended) reach the memo once its current event
// is over: the marks of one event (a block's letter and its number) are laid
// out together, before the window paints them.
//
// Everything runs on the program's one thread.
class TfrmCommunicate : public QWidget, public ICommWindow
{
    Q_OBJECT

public:
    // CreateFor: the session's kind, machine and slot, and the controller.
    TfrmCommunicate(TPollSession &session, QObject *ctrlWindow, QWidget *parent = nullptr);
    ~TfrmCommunicate() override;

    // --- ICommWindow ---------------------------------------------------------
    void Initiate(const QString &port, const QString &dial) override;
    void Terminate(tMpMessage message) override;
    void AddStatusLine(const QString &text, bool blank = false) override;
    QStringList ProgressLines() const override;
    void SetCancelEnabled(bool enabled) override;
    void StartBusyTimer(int ms) override;
    void StopBusyTimer() override;
    void StartWatchdog() override;
    void StopWatchdog() override;
    void FocusWindow() override;
    void Cancel() override { btnCancelClick(); }
    TdmCommBase *Link() const override { return m_link; }
    bool LineDead() const override { return m_lineDead; }
    QObject *Object() override { return this; }

    // Shows the window at the event loop's next idle moment, unless the
    // window is freed first.
    void ShowWhenIdle();
    // Shown by ShowWhenIdle or not yet.
    bool ShowPending() const { return m_showPending; }
    // The session's event is a run of the calendar: the window is shown
    // without taking the keyboard, and FocusWindow leaves it where it is.
    bool Unattended() const;

    // Appends text to the last progress line.
    void ShowStatusMsg(const QString &text);
    // The line stands: port-switch strings, then (after the switch's pause)
    // the link and its logon. Errors before the pause reach the caller; later
    // ones fail the session (MpmFailed).
    void Connected();

    void btnCancelClick();
    void btnCancelAllClick();
    void btPrintClick();
    void BusyTimerTimer();
    // One tick of the no-activity watchdog (its timer calls it; tests may).
    void NoActivityTimerTimer();
    void ApdComPort1TriggerLineError(kwa::serial::LineError code, bool isBreak);

    // The bytes sent to a port switch before the link starts: none, or two
    // strings with a pause between them.
    static QList<QByteArray> SwitchStrings(const QString &switchType, int switchNumber);
    void SelectDistributedSwitch();
    void Select4PortSwitch();
    // The pause between the two switch strings, in milliseconds.
    static int SwitchPauseMs;

    // The modem devices dialled by a session now, for the whole program.
    static QStringList &DevicesInUse();

    kwa::serial::SerialPort *ApdComPort1() const { return m_port; }
    // The line-state lights, on from Connected to Terminate.
    TLineLights *Lights() const { return m_lights; }
    QTimer *BusyTimer() const { return m_busyTimer; }
    QTimer *NoActivityTimer() const { return m_watchdog; }
    // The "ID" of the session's row of the communications log (0: none).
    int LogRowId() const { return m_logId; }
    bool SecondStage() const { return m_secondStage; }

    uint8_t Slot = 0;
    QPointer<QObject> CtrlWindow;
    tMachine *Machine = nullptr;
    uint8_t SessionKind = SkPolling;
    QString WatchLine;
    int WatchCount = 0;
    QString PortName;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Runs `then` after `ms` milliseconds (times the session's PauseScale),
    // unless the window has ended its part of the session by then.
    void After(int ms, std::function<void()> then);
    void Post(tMpMessage message);
    // Sends the two strings with the switch's pause between them, then runs
    // `then`; without strings runs it at once.
    void SendSwitchStrings(const QList<QByteArray> &strings, std::function<void()> then);
    // The link and its logon.
    void StartLink();
    void DialDone(int result, const QString &text);
    void ReleaseModem();
    // The memo's text to come, lines and the marks for the end of the last
    // line, in the order they came: written into the memo at the event loop's
    // next idle moment, so that laying it out never holds up a session's
    // events. Whoever reads the memo's text reads it with what is to come
    // (ProgressText).
    void QueueLine(const QString &line);
    void QueueText(const QString &text);
    void QueueFlush();
    void FlushProgress();
    QString ProgressText() const;
    // Writes the session's row of the communications log, once.
    void WriteLogStart();

    QPointer<TPollSession> m_session;
    QPlainTextEdit *m_progress;
    QPushButton *m_cancel;
    QPushButton *m_cancelAll;
    QPushButton *m_print;
    kwa::serial::SerialPort *m_port;
    TLineLights *m_lights;
    QTimer *m_busyTimer;
    QTimer *m_watchdog;
    TdmCommBase *m_link = nullptr;
    std::unique_ptr<IModemDialler> m_dialler;
    QString m_modemDevice;
    int m_logId = 0;
    // The row's start until it is written (then the row's ID), and as
    // written: the end completes that row, or writes it whole.
    std::unique_ptr<TCommLogStart> m_logStart;
    TCommLogStart m_logRowStart;
    bool m_lineDead = false;
    bool m_terminated = false;
    bool m_secondStage = false;
    bool m_dialling = false;
    bool m_showPending = false;
    bool m_focusWhenShown = false;
    QTextCursor m_end;
    QString m_pending;
    bool m_flushQueued = false;
};

// The text of a session's communications-log column "CommType": the kind of
// its first event's action ("Get Single Report", "Get Single Prog", "Send
// Single Prog"; "Initializing" for any other).
QString SessionCommType(const TPollSession &session);
