#include "polling_ui/communicate_form.h"

#include "core/settings_file.h"
#include "platform/eventloop/idle.h"
#include "platform/paths/paths.h"
#include "platform/ui/window_front.h"
#include "polling/action.h"
#include "polling/comm_log.h"
#include "polling/history.h"
#include "polling/history_event.h"
#include "polling/machine.h"
#include "polling/modem_dialler.h"
#include "polling/poll_clock.h"
#include "polling_ui/actn_select_form.h"
#include "polling_ui/line_lights.h"
#include "polling_ui/progress_scroll_bar.h"
#include "registers/comm_base.h"
#include "registers/ecr.h"
#include "registers_ui/ecr_select_forms.h"
#include "registers_ui/link_progress_view.h"
#include "registers_ui/wait_windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDialog>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

int TfrmCommunicate::SwitchPauseMs = 1500;

namespace {

constexpr int WatchdogMs = 60000;
constexpr int WatchdogAfterCancelMs = 5000;
constexpr int SecondStageMs = 30000;

QString InWorkFolder(const QString &name)
{
    return QDir(kwa::paths::workFolder()).filePath(name);
}

QString TimeOfDay()
{
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return QLocale::system().toString(QTime::currentTime(), format.trimmed());
}

QString LineErrorName(int code)
{
    switch (code) {
    case 1: return QStringLiteral("Buffer overrun");
    case 2: return QStringLiteral("UART overrun");
    case 3: return QStringLiteral("parity");
    case 4: return QStringLiteral("framing");
    case 5: return QStringLiteral("CTS");
    case 6: return QStringLiteral("DSR");
    case 7: return QStringLiteral("RLSD");
    case 8: return QStringLiteral("Xmit Queue full");
    default: return QStringLiteral("Undefined");
    }
}

bool ReadSetting(const QString &section, const QString &key)
{
    try {
        return OpenSettingsFile(section)->readBool(key, false);
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

QString SessionCommType(const TPollSession &session)
{
    const tActn *action = session.Event ? session.Event->Action() : nullptr;
    switch (action ? action->ToLinkAction().Kind : TLinkActionKind::Other) {
    case TLinkActionKind::Rpt: return SessionKindText(SkGetSingleReport);
    case TLinkActionKind::PrgRec: return SessionKindText(SkGetSingleProg);
    case TLinkActionKind::PrgSnd: return SessionKindText(SkSendSingleProg);
    case TLinkActionKind::Other: break;
    }
    return SessionKindText(SkInitializing);
}

QStringList &TfrmCommunicate::DevicesInUse()
{
    static QStringList devices;
    return devices;
}

TfrmCommunicate::TfrmCommunicate(TPollSession &session, QObject *ctrlWindow, QWidget *parent)
    : QWidget(parent)
    , Slot(session.Slot)
    , CtrlWindow(ctrlWindow)
    , Machine(session.Machine.get())
    , SessionKind(session.SessionKind)
    , m_session(&session)
    , m_progress(new QPlainTextEdit(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_cancelAll(new QPushButton(QStringLiteral("Cancel All"), this))
    , m_print(new QPushButton(QStringLiteral("Print"), this))
    , m_port(new kwa::serial::SerialPort(this))
    , m_lights(new TLineLights(m_port, this))
    , m_busyTimer(new QTimer(this))
    , m_watchdog(new QTimer(this))
{
    setObjectName(QStringLiteral("frmCommunicate"));
    setWindowTitle(QStringLiteral("Communicating with: ") + (Machine ? Machine->MachineId() : QString()));
    m_progress->setObjectName(QStringLiteral("mmoProgress"));
    m_progress->setReadOnly(true);
    m_progress->setVerticalScrollBar(new TProgressScrollBar(m_progress));
    m_progress->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_cancelAll->setObjectName(QStringLiteral("btnCancelAll"));
    m_print->setObjectName(QStringLiteral("btPrint"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_cancelAll);
    buttons->addWidget(m_print);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_progress);
    layout->addWidget(m_lights);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &TfrmCommunicate::btnCancelClick);
    connect(m_cancelAll, &QPushButton::clicked, this, &TfrmCommunicate::btnCancelAllClick);
    connect(m_print, &QPushButton::clicked, this, &TfrmCommunicate::btPrintClick);

    // The port's design-time settings; the link sets its own when it starts.
    m_port->setObjectName(QStringLiteral("ApdComPort1"));
    m_port->setBaudRate(9600);
    m_port->setParity(kwa::serial::Parity::Odd);
    m_port->setDataBits(7);
    m_port->setInputBufferSize(6000);
    m_port->setHardwareFlowControl(true);
    m_port->setFlowThresholds(256, 200);
    // The port's own files, named without a folder: the program's folder.
    m_port->setTraceFileName(InWorkFolder(QStringLiteral("APRO.TRC")));
    m_port->setLogFileName(InWorkFolder(QStringLiteral("APRO.LOG")));
    m_port->setLogSize(65500);
    m_port->setLogging(true);
    connect(m_port, &kwa::serial::SerialPort::lineError, this, &TfrmCommunicate::ApdComPort1TriggerLineError);

    m_busyTimer->setObjectName(QStringLiteral("BusyTimer"));
    connect(m_busyTimer, &QTimer::timeout, this, &TfrmCommunicate::BusyTimerTimer);
    m_watchdog->setObjectName(QStringLiteral("NoActivityTimer"));
    m_watchdog->setInterval(WatchdogMs);
    connect(m_watchdog, &QTimer::timeout, this, &TfrmCommunicate::NoActivityTimerTimer);
    m_watchdog->start();

    // Placement: the windows of up to three ports stand side by side.
    resize(324, 600);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const int index = Machine && HistoryQueueIfAny() ? HistoryQueueIfAny()->PortIndex(Machine->CommPort()) : -1;
        int left = (area.width() - 324) / 2;
        if (index >= 0 && index % 3 == 0)
            left -= 234;
        else if (index >= 0 && index % 3 == 1)
            left += 234;
        move(area.left() + left, area.top() + (area.height() - 600) / 2);
    }

    WatchLine = QStringLiteral("variable is initialized");
    WatchCount = 0;

    // The session's row of the communications log, started now and written
    // at the loop's first idle moment (or when the window ends, if that comes
    // first): the session's own events never wait for it.
    auto start = std::make_unique<TCommLogStart>();
    start->StartTime = PollNow();
    if (Machine) {
        start->StoreNumber = Machine->StoreNumber();
        start->MachineNumber = Machine->MachineNumber();
        start->MachineId = Machine->MachineId();
    }
    start->CommType = SessionCommType(session);
    m_logRowStart = *start;
    m_logStart = std::move(start);
    kwa::eventloop::runWhenIdle(this, [this] { WriteLogStart(); });
}

void TfrmCommunicate::WriteLogStart()
{
    const std::unique_ptr<TCommLogStart> start = std::move(m_logStart);
    if (!start)
        return;
    // A log that cannot be written never stops the poll: the reason becomes
    // a progress line.
    try {
        m_logId = AppendCommLogRow(*start);
    } catch (const std::exception &error) {
        AddStatusLine(CommLogErrorText(error, QStringLiteral("the session's row is written whole when it ends.")));
    }
}

TfrmCommunicate::~TfrmCommunicate()
{
    // A window freed before its first idle moment still leaves its row.
    WriteLogStart();
    m_terminated = true;
    if (m_link)
        m_link->StopComm();
    ReleaseModem();
    if (!PortName.isEmpty() && HistoryQueueIfAny() && !m_session)
        HistoryQueueIfAny()->SetPortBusy(PortName, false);
}

// --- progress lines -----------------------------------------------------------------------

void TfrmCommunicate::AddStatusLine(const QString &text, bool blank)
{
    // A blank line after it comes in the same edit: the memo lays out and
    // scrolls once.
    QString line = TimeOfDay() + QLatin1Char(' ') + text;
    if (blank)
        line += QLatin1Char('\n');
    QueueLine(line);
}

void TfrmCommunicate::ShowStatusMsg(const QString &text)
{
    QueueText(text);
}

void TfrmCommunicate::QueueLine(const QString &line)
{
    // A new line, as the memo's own append makes it: the first text of an
    // empty memo is its first line.
    if (!m_pending.isEmpty() || !m_progress->document()->isEmpty())
        m_pending += QLatin1Char('\n');
    m_pending += line;
    QueueFlush();
}

void TfrmCommunicate::QueueText(const QString &text)
{
    m_pending += text;
    QueueFlush();
}

void TfrmCommunicate::QueueFlush()
{
    if (m_flushQueued || m_pending.isEmpty())
        return;
    m_flushQueued = true;
    kwa::eventloop::runWhenIdle(this, [this] {
        m_flushQueued = false;
        FlushProgress();
    });
}

void TfrmCommunicate::FlushProgress()
{
    if (m_pending.isEmpty())
        return;
    const QString text = std::exchange(m_pending, QString());
    // What belongs to the last line goes in at its end; the lines after it
    // are appended in one edit, which scrolls the memo along when it shows
    // its end.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (lineEnd != 0)
        InsertAtMemoEnd(*m_progress, m_end, lineEnd < 0 ? text : text.left(lineEnd));
    if (lineEnd >= 0)
        m_progress->appendPlainText(text.mid(lineEnd + 1));
}

QString TfrmCommunicate::ProgressText() const
{
    return m_progress->toPlainText() + m_pending;
}

QStringList TfrmCommunicate::ProgressLines() const
{
    const QString text = ProgressText();
    if (text.isEmpty())
        return QStringList();
    return text.split(QLatin1Char('\n'));
}

void TfrmCommunicate::SetCancelEnabled(bool enabled)
{
    m_cancel->setEnabled(enabled);
    m_cancelAll->setEnabled(enabled);
}

void TfrmCommunicate::StartBusyTimer(int ms)
{
    m_busyTimer->setInterval(std::max(1, ms));
    m_busyTimer->start();
}

void TfrmCommunicate::StopBusyTimer()
{
    m_busyTimer->stop();
}

void TfrmCommunicate::StartWatchdog()
{
    if (!m_lineDead)
        m_watchdog->start();
}

void TfrmCommunicate::StopWatchdog()
{
    m_watchdog->stop();
}

bool TfrmCommunicate::Unattended() const
{
    return m_session && m_session->Event && m_session->Event->ByCalendar;
}

void TfrmCommunicate::FocusWindow()
{
    // A run of the calendar is nobody's act: its window is left where it
    // shows, and the keys stay where the user types.
    if (Unattended())
        return;
    if (isVisible()) {
        raise();
        kwa::ui::activate(this);
    } else if (m_showPending) {
        m_focusWhenShown = true;
    }
}

void TfrmCommunicate::ShowWhenIdle()
{
    m_showPending = true;
    kwa::eventloop::runWhenIdle(this, [this] {
        if (!std::exchange(m_showPending, false))
            return;
        // It shows with what it has been told so far.
        FlushProgress();
        kwa::ui::placeApart(this);
        // A window the program shows for a run of the calendar takes no
        // keyboard as it maps (the user turns to it).
        setAttribute(Qt::WA_ShowWithoutActivating, Unattended());
        show();
        if (std::exchange(m_focusWhenShown, false))
            FocusWindow();
    });
}

void TfrmCommunicate::After(int ms, std::function<void()> then)
{
    QTimer::singleShot(std::max(0, int(ms * TPollSession::PauseScale)), this, [this, then = std::move(then)] {
        if (!m_terminated)
            then();
    });
}

void TfrmCommunicate::Post(tMpMessage message)
{
    PostPollSession(CtrlWindow, Slot, message);
}

// --- opening and closing the line ------------------------------------------------------------

void TfrmCommunicate::Initiate(const QString &port, const QString &dial)
{
    PortName = port;
    AddStatusLine(QStringLiteral("Initiating Communications"));
    if (ReadSetting(QStringLiteral("COMM_MONITOR"), QStringLiteral("PORT")))
        m_port->setLogging(false);
    static const QString direct = QStringLiteral("Direct to COM");
    const int at = port.indexOf(direct, 0, Qt::CaseInsensitive);
    if (at >= 0) {
        bool ok = false;
        const int number = port.mid(at + direct.size()).trimmed().toInt(&ok);
        if (!ok || number <= 0)
            throw Exception(QStringLiteral("Invalid port: ") + port);
        m_port->setPortNumber(number);
        AddStatusLine(QStringLiteral("Using ") + port, true);
        m_port->open();
        const kwa::serial::LineStates states = m_port->lineStates();
        ShowStatusMsg((states.cts ? QStringLiteral("CTS: ON ") : QStringLiteral("CTS: OFF"))
            + (states.dsr ? QStringLiteral("  DSR: ON ") : QStringLiteral("  DSR: OFF"))
            + (states.dcd ? QStringLiteral("  DCD: ON ") : QStringLiteral("  DCD: OFF")));
        Connected();
        return;
    }
    // A modem: one session at a time on a device.
    if (DevicesInUse().contains(port, Qt::CaseInsensitive))
        throw EAlreadyOpen(QStringLiteral("Device Busy"));
    const TModemDiallerMaker &maker = ModemDiallerMaker();
    if (!maker)
        throw Exception(QStringLiteral("No modem dialler is available for ") + port);
    m_dialler = maker(port, *m_port);
    if (!m_dialler)
        throw Exception(QStringLiteral("No modem dialler is available for ") + port);
    // The dialler's call log, when the settings ask for it.
    if (ReadSetting(QStringLiteral("COMM_MONITOR"), QStringLiteral("TAPI")))
        m_dialler->SetLogFile(InWorkFolder(QStringLiteral("APROTAPI.HIS")));
    DevicesInUse().append(port);
    m_modemDevice = port;
    QPointer<TfrmCommunicate> self(this);
    m_dialler->SetLineClosedHandler([self] {
        if (!self || self->m_terminated)
            return;
        self->AddStatusLine(QStringLiteral("Modem Line Closed"));
        self->m_lineDead = true;
        self->ReleaseModem();
        self->Post(MpmTapiClosed);
    });
    // The queue's retry rule: its immediate retries as redials of the call,
    // its deferral wait between them.
    const tHistory &queue = HistoryQueue();
    m_dialler->SetAttempts(queue.GetInitRetry() + 1, queue.GetWaitTime() * 1000);
    AddStatusLine(QStringLiteral("Dialing ") + dial);
    m_dialling = true;
    m_dialler->Dial(dial, [self](TDialResult result, const QString &text) {
        if (self)
            self->DialDone(int(result), text);
    });
}

void TfrmCommunicate::DialDone(int code, const QString &text)
{
    if (m_terminated || !m_dialling)
        return;
    m_dialling = false;
    const auto result = TDialResult(code);
    if (!text.isEmpty())
        AddStatusLine(text);
    if (result == TDialResult::Connected) {
        After(2000, [this] {
            try {
                Connected();
            } catch (const std::exception &error) {
                AddStatusLine(QString::fromUtf8(error.what()));
                Post(MpmFailed);
            }
        });
        return;
    }
    if (result == TDialResult::Busy) {
        AddStatusLine(QStringLiteral("TAPIFAIL"));
        Post(MpmTapiBusy);
    } else {
        AddStatusLine(QStringLiteral("Modem Connection Failed"));
        Post(MpmFailed);
    }
}

void TfrmCommunicate::ReleaseModem()
{
    if (m_dialler) {
        std::unique_ptr<IModemDialler> dialler = std::move(m_dialler);
        m_dialling = false;
        try {
            dialler->HangUp();
        } catch (...) { }
    }
    if (!m_modemDevice.isEmpty()) {
        DevicesInUse().removeAll(m_modemDevice);
        m_modemDevice.clear();
    }
}

QList<QByteArray> TfrmCommunicate::SwitchStrings(const QString &switchType, int switchNumber)
{
    if (switchType == QLatin1String("Distributed") && switchNumber > 0) {
        const QByteArray digits = QByteArray::number(switchNumber & 0xFF, 16).toUpper().rightJustified(2, '0');
        return {QByteArray("\x13\x12\x12\x04", 4), QByteArray("\x13") + digits + QByteArray("\x01")};
    }
    if (switchType == QLatin1String("4 Port") && switchNumber > 0 && switchNumber < 5)
        return {QByteArray("\x1B\x14\x04", 3), QByteArray("\x1B\x14") + char('A' + switchNumber - 1)};
    return {};
}

void TfrmCommunicate::SendSwitchStrings(const QList<QByteArray> &strings, std::function<void()> then)
{
    if (strings.size() != 2) {
        then();
        return;
    }
    // The strings go out at 8 data bits without parity; the port's own
    // settings come back afterwards, once the second string has left the
    // line (the port drains what was written before it changes the mode).
    // The pause between the strings is a pause of the program's own: the
    // line's speed does not lengthen it.
    const int dataBits = m_port->dataBits();
    const kwa::serial::Parity parity = m_port->parity();
    m_port->setDataBits(8);
    m_port->setParity(kwa::serial::Parity::None);
    m_port->write(strings[0]);
    After(SwitchPauseMs, [this, second = strings[1], dataBits, parity, then = std::move(then)] {
        m_port->write(second);
        m_port->setDataBits(dataBits);
        m_port->setParity(parity);
        try {
            then();
        } catch (const std::exception &error) {
            AddStatusLine(QString::fromUtf8(error.what()));
            Post(MpmFailed);
        }
    });
}

void TfrmCommunicate::SelectDistributedSwitch()
{
    SendSwitchStrings(SwitchStrings(QStringLiteral("Distributed"), Machine ? Machine->SwitchNumber() : 0),
        [this] { StartLink(); });
}

void TfrmCommunicate::Select4PortSwitch()
{
    SendSwitchStrings(SwitchStrings(QStringLiteral("4 Port"), Machine ? Machine->SwitchNumber() : 0),
        [this] { StartLink(); });
}

void TfrmCommunicate::Connected()
{
    m_lights->SetMonitoring(true);
    SetCancelEnabled(false);
    if (Machine && Machine->SwitchType() == QLatin1String("Distributed"))
        SelectDistributedSwitch();
    else if (Machine && Machine->SwitchType() == QLatin1String("4 Port"))
        Select4PortSwitch();
    else
        StartLink();
}

void TfrmCommunicate::StartLink()
{
    SetCancelEnabled(true);
    if (!Machine || !Machine->GetEcr())
        throw Exception(QStringLiteral("The machine has no register"));
    QObject *module = Machine->GetEcr()->MakeCommModule(this);
    m_link = qobject_cast<TdmCommBase *>(module);
    if (!m_link) {
        delete module;
        throw Exception(QStringLiteral("The register has no link module"));
    }
    // The link's lines and marks, in the order they come.
    connect(m_link, &TdmCommBase::ProgressLineAdded, this, &TfrmCommunicate::QueueLine);
    connect(m_link, &TdmCommBase::ProgressAppended, this, &TfrmCommunicate::QueueText);
    m_link->CreateFor(this, CtrlWindow, Slot, m_port, Machine);
    m_link->Logon();
}

void TfrmCommunicate::Terminate(tMpMessage message)
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_busyTimer->stop();
    const bool append = ReadSetting(QStringLiteral("History"), QStringLiteral("AppendCommErr"));
    WriteLogStart();
    AddStatusLine(QStringLiteral("Terminating Communications"));
    const QString text = ProgressText();
    if (const QString why = WriteProgressFile(Slot, text.split(QLatin1Char('\n')), append); !why.isEmpty())
        AddStatusLine(QStringLiteral("Progress file: ") + why);
    const double end = PollNow();
    const QString result = MpMessageResultText(message);
    try {
        FinishCommLogRow(m_logId, m_logRowStart, end, result, text);
    } catch (const std::exception &error) {
        // A folder kept busy, or the log another user holds, is waited for
        // outside the session's step.
        const bool later = IsCommLogHeld(error) && FinishCommLogRowLater(m_logId, m_logRowStart, end, result, text);
        AddStatusLine(CommLogErrorText(error,
            !later                ? QStringLiteral("the session's row keeps no result.")
                : IsFolderBusy(error) ? QStringLiteral("the session's row is completed once the folder is free.")
                                      : QStringLiteral("the session's row is completed once the log is free.")));
    }
    if (m_link)
        m_link->StopComm();
    ReleaseModem();
    if (m_port->isOpen())
        m_port->close();
    m_lights->SetMonitoring(false);
    m_watchdog->stop();
}

// --- buttons and timers -------------------------------------------------------------------

void TfrmCommunicate::btnCancelClick()
{
    // Nothing while received data is being stored: the store finishes and
    // its result reaches the session first.
    if (m_terminated || (m_link && m_link->State == PollGood))
        return;
    SetCancelEnabled(false);
    if (m_link)
        m_link->ClearStep();
    m_busyTimer->stop();
    if (const QString why = WriteProgressFile(Slot, ProgressLines(), false); !why.isEmpty())
        AddStatusLine(QStringLiteral("Progress file: ") + why);
    Post(MpmUserCancel);
    m_watchdog->setInterval(WatchdogAfterCancelMs);
}

void TfrmCommunicate::btnCancelAllClick()
{
    if (m_terminated || (m_link && m_link->State == PollGood))
        return;
    SetCancelEnabled(false);
    if (m_link) {
        m_link->StopComm();
        m_link->ClearStep();
    }
    m_busyTimer->stop();
    // About two seconds, then the session learns of it.
    QTimer::singleShot(std::max(0, int(2000 * TPollSession::PauseScale)), this, [this] {
        Post(MpmUserCancelAll);
        m_watchdog->stop();
        m_watchdog->setInterval(WatchdogAfterCancelMs);
    });
}

void TfrmCommunicate::btPrintClick()
{
    QPrinter printer;
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    painter.setFont(m_progress->font());
    const int height = painter.fontMetrics().lineSpacing();
    const QRect page = painter.viewport();
    int y = height;
    for (const QString &line : ProgressLines()) {
        if (y > page.height() - height) {
            printer.newPage();
            y = height;
        }
        painter.drawText(0, y, line);
        y += height;
    }
    painter.end();
}

void TfrmCommunicate::BusyTimerTimer()
{
    Post(MpmBusyTimeOut);
}

void TfrmCommunicate::NoActivityTimerTimer()
{
    if (m_terminated)
        return;
    if (m_secondStage) {
        // The second stage: the session was failed a period ago. When it is
        // still running it is failed again through its own handling; no
        // window is closed, and this one stays with its session.
        m_watchdog->stop();
        if (m_session && (m_session->State == MpsLoggingOn || m_session->State == MpsPolling))
            Post(MpmFailed);
        return;
    }
    const QStringList lines = ProgressLines();
    const QString last = lines.isEmpty() ? QString() : lines.last();
    if (last == WatchLine && lines.size() > 2 && lines.size() == WatchCount) {
        // Only a save in progress counts as activity.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && qobject_cast<TfmSaveProgress *>(widget))
                return;
        // A program, report or action chooser nobody answers (offering the
        // next item), or any window the session waits in inside a handler
        // of its own, is cancelled; the session goes on with the answer.
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            dialog && m_session
            && (m_session->Running() || qobject_cast<TfmEcrPrgSlct *>(dialog) || qobject_cast<TfmEcrRptSlct *>(dialog)
                || qobject_cast<TfmActnSelect *>(dialog))) {
            {
                AddStatusLine(QStringLiteral("No Activity. Closing"), true);
                dialog->reject();
                return;
            }
        }
        AddStatusLine(QStringLiteral("No Activity. Closing"), true);
        m_watchdog->stop();
        // The line is given up: the link reports nothing more, and the
        // session fails through its own state machine.
        m_lineDead = true;
        if (m_link) {
            m_link->StopComm();
            m_link->ClearStep();
        }
        Post(MpmFailed);
        m_secondStage = true;
        m_watchdog->setInterval(SecondStageMs);
        m_watchdog->start();
        return;
    }
    WatchLine = last;
    WatchCount = int(lines.size());
}

void TfrmCommunicate::ApdComPort1TriggerLineError(kwa::serial::LineError code, bool isBreak)
{
    if (isBreak) {
        ShowStatusMsg(QStringLiteral("<B>"));
        m_port->addTraceLine(QStringLiteral("Break"));
    } else if (int(code) == 0) {
        AddStatusLine(QStringLiteral(" <UNDEFINED COMM ERROR> "));
        m_port->addTraceLine(QStringLiteral("Undefined_Comm_Error"));
    } else {
        AddStatusLine(QStringLiteral(" <Comm. Error %1 %2> ").arg(int(code)).arg(LineErrorName(int(code))));
        m_port->addTraceLine(QStringLiteral("Error_%1").arg(int(code)));
    }
    if (m_link)
        m_link->SetMsgAndStep(CommErr);
}

void TfrmCommunicate::closeEvent(QCloseEvent *event)
{
    // While the session runs, closing is a "Cancel All": the session ends
    // and frees the window itself; nothing in use is freed here.
    if (!m_terminated && m_session) {
        event->ignore();
        btnCancelAllClick();
        return;
    }
    // A window closed before its idle moment stays closed.
    m_showPending = false;
    event->accept();
}
