/*
 * Runs the exchanges of a register line as a queue of events that drive one step method at a time.
 * Packets, the block timer and outside callers feed QueueEvent; DispatchEvents takes the events in
 * order, and m_dispatching and m_held keep a second event out while a step runs or pauses.
 * TBlockTimer works out each wait from the line speed and the bytes still being sent. CreateFor
 * has to attach port and machine before PerformAction can hand an exchange to a derived link, and
 * StopComm closes the queue. Blocks go to the work file, whose final count WriteBlockCount adds
 * afterwards.
 */
#include "registers/comm_base.h"

#include "platform/eventloop/no_wait.h"
#include "platform/paths/paths.h"
#include "platform/serial/data_packet.h"
#include "platform/serial/serial_port.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"
#include "registers/link_frames.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <utility>

ILinkMachine::~ILinkMachine() = default;

namespace {

// While a frame comes in, the port takes what arrived every 5 ms instead of
// at every few bytes the device hands over: at 57600 baud about 30 bytes a
// read. The link sees a frame's end at most that much later; every pause it
// makes after a frame is far longer.
constexpr int FrameReadIntervalMs = 5;

kwa::serial::DataPacket *makeControlPacket(const QByteArray &start, QObject *parent)
{
    auto *packet = new kwa::serial::DataPacket(nullptr, parent);
    packet->setStartString(start); // no end condition: complete on the start bytes
    packet->setEnabled(false);
    return packet;
}

// The time of day in the system's long time format, without a time zone.
QString timeOfDay()
{
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // A "t" in a Qt time format stands for the zone: "h:mm:ss AP t" becomes "h:mm:ss AP" once the
    // blank left over is trimmed.
    format.remove(QLatin1Char('t'));
    return QLocale::system().toString(QTime::currentTime(), format.trimmed());
}

template<class Object> void copyOptions(const tEcrFnct &from, Object &to)
{
    to.IntOptions = from.IntOptions;
    to.WideOptions = from.WideOptions;
}

} // namespace

// --- Block timer ---------------------------------------------------------------------

TBlockTimer::TBlockTimer(QObject *parent)
    : QObject(parent)
    , m_lineFree(0)
    , m_due(new kwa::eventloop::DeadlineTimer(this))
{
    connect(m_due, &kwa::eventloop::DeadlineTimer::expired, this, &TBlockTimer::expire);
}

void TBlockTimer::expire()
{
    // A wait counts from the end of what was written before it: by its
    // expiry that has left the line.
    m_lineFree.setRemainingTime(0);
    // The next expiry an interval from now, as a window timer's.
    m_running = waitFromNow();
    // Rearmed before timeout is emitted, so that a stop() or start() in a connected handler has
    // the last word. The other way round, the timer would run on after a handler had stopped it.
    m_due->startFromNow(m_running);
    emit timeout();
}

void TBlockTimer::expireNow()
{
    if (isActive())
        expire();
}

int TBlockTimer::WireMs(qint64 bytes, int baud)
{
    constexpr qint64 bitsPerByte = 10;
    if (baud <= 0 || bytes <= 0)
        return 0;
    // Adding baud - 1 rounds up: 30 bytes at 57600 baud are 300000 / 57600 = 5.2 and give 6 ms.
    return int((bytes * bitsPerByte * 1000 + baud - 1) / baud);
}

int TBlockTimer::FrameLineBytes(int dataBytes)
{
    // DLE STX, DLE ETX and the two CRC bytes are never doubled.
    constexpr int framing = 6;
    if (dataBytes <= 0)
        return kwa::link::MaxFrameLength;
    // The 2 are the blocks-to-come and record-count bytes, which can be doubled like the data. 100
    // data bytes give 6 + 2 * 102 = 210, unless MaxFrameLength is less. 64 bits keep the doubling
    // of a large int from overflowing.
    const qint64 payload = qint64(dataBytes) + 2;
    return int(std::min<qint64>(kwa::link::MaxFrameLength, framing + 2 * payload));
}

int TBlockTimer::waitFromNow() const
{
    // What the link wrote last is still leaving the line: the wait counts
    // from its end.
    const int sending = m_baud > 0 ? int(std::max<qint64>(0, m_lineFree.remainingTime())) : 0;
    switch (m_kind) {
    case TLinkWait::Pause:
        return m_interval;
    case TLinkWait::Answer:
        return m_interval + sending;
    case TLinkWait::Block:
        break;
    }
    if (m_baud <= 0)
        return m_interval;
    // The block ends after the register's turnaround and its own time on the
    // line; both times on the line are counted a quarter longer (two stop
    // bits, a UART's gaps between bytes).
    const int frame = WireMs(FrameLineBytes(m_blockDataBytes), m_baud);
    // With nothing sending, a frame of 210 bytes at 9600 baud takes 219 ms and needs 1000 + 219 *
    // 5 / 4 = 1273 ms: a set interval of 500 is raised to that, one of 2000 stays.
    const int needed = TurnaroundMs + (sending + frame) * 5 / 4;
    return std::max(m_interval + sending, needed);
}

int TBlockTimer::interval() const
{
    return isActive() ? m_running : waitFromNow();
}

void TBlockTimer::setInterval(int ms)
{
    m_interval = std::max(0, ms);
    if (isActive())
        start();
}

// Takes effect at the next start: a running wait keeps the length already worked out in m_running,
// so the kind has to be set before the timer is started.
void TBlockTimer::setWait(TLinkWait kind, int blockDataBytes)
{
    m_kind = kind;
    m_blockDataBytes = std::max(0, blockDataBytes);
}

void TBlockTimer::setLineSpeed(int baud)
{
    m_baud = std::max(0, baud);
}

void TBlockTimer::noteWritten(qint64 bytes)
{
    if (m_baud <= 0 || bytes <= 0)
        return;
    const qint64 queued = std::max<qint64>(0, m_lineFree.remainingTime());
    // Writes add up: with 4 ms still queued, 6 ms more move the end to 10 ms from now. start()
    // reads this end once, so bytes noted after it do not lengthen the running wait.
    m_lineFree.setRemainingTime(queued + WireMs(bytes, m_baud));
}

void TBlockTimer::start(int ms)
{
    m_interval = std::max(0, ms);
    start();
}

void TBlockTimer::start()
{
    m_running = waitFromNow();
    m_due->startFromNow(m_running);
}

void TBlockTimer::stop()
{
    m_due->stop();
}

TdmCommBase::TdmCommBase(QObject *owner)
    : QObject(owner)
    , TmrBlock(new TBlockTimer(this))
    , adpEot(makeControlPacket(kwa::link::EotSequence(), this))
    , adpAck(makeControlPacket(kwa::link::AckSequence(), this))
    , adpNak(makeControlPacket(kwa::link::NakSequence(), this))
    , Step(&TdmCommBase::DefaultStep)
{
    connect(TmrBlock, &TBlockTimer::timeout, this, &TdmCommBase::TmrBlockTimer);
    m_pauseTimer = new QTimer(this);
    m_pauseTimer->setSingleShot(true);
    m_pauseTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pauseTimer, &QTimer::timeout, this, &TdmCommBase::PauseElapsed);
    ConnectPacket(adpEot, &TdmCommBase::adpEotPacket);
    ConnectPacket(adpAck, &TdmCommBase::adpAckPacket);
    ConnectPacket(adpNak, &TdmCommBase::adpNakPacket);
}

TdmCommBase::~TdmCommBase() = default;

void TdmCommBase::ConnectPacket(
    kwa::serial::DataPacket *packet, void (TdmCommBase::*handler)(const QByteArray &))
{
    // The old connection goes first, so that a packet reaches one handler only; StopComm relies on
    // this to swap in the empty one.
    QObject::disconnect(packet, &kwa::serial::DataPacket::packetReceived, this, nullptr);
    connect(packet, &kwa::serial::DataPacket::packetReceived, this, handler);
}

// --- Actions -------------------------------------------------------------------

void TdmCommBase::PerformAction(const TLinkAction &action)
{
    tEcr *ecr = Machine ? Machine->Ecr() : nullptr;
    switch (action.Kind) {
    case TLinkActionKind::PrgSnd:
    case TLinkActionKind::PrgRec: {
        const QString className = action.Item ? action.Item->ClassName() : QString();
        tEcrPrg *prg = ecr && action.Item ? ecr->FindPrgByClassName(className) : nullptr;
        if (!prg) {
            // Nothing to send or receive: the action ends here, as failed, so
            // that the session goes on instead of waiting for its watchdog.
            AddLogLine(QStringLiteral("Program not found: ") + className, true);
            PostResult(MpmFailed);
            return;
        }
        copyOptions(*action.Item, *prg);
        if (action.Kind == TLinkActionKind::PrgSnd)
            SendProgram(prg);
        else
            GetProgram(prg);
        return;
    }
    case TLinkActionKind::Rpt: {
        // The cast gives null for an item that is no report; the list searched below is then empty
        // and the action ends as not found.
        const auto *item = dynamic_cast<const tEcrRpt *>(action.Item);
        const QString name = item ? item->RptName() : QString();
        tEcrRpt *rpt = nullptr;
        for (tEcrRpt *candidate : ecr && item ? ecr->RptList() : QList<tEcrRpt *>()) {
            if (candidate && candidate->RptName() == name) {
                rpt = candidate;
                break;
            }
        }
        if (!rpt) {
            // As for a missing program: the action fails rather than leaving
            // the session to its watchdog.
            AddLogLine(QStringLiteral("Report not found: ") + name, true);
            PostResult(MpmFailed);
            return;
        }
        copyOptions(*item, *rpt);
        rpt->PrintAfterRead = action.PrintAfterRead != 0;
        rpt->ExportAfterRead = action.ExportAfterRead != 0;
        rpt->AppendExport = action.AppendExport != 0;
        rpt->ExportFileName = action.ExportFileName;
        ReadReport(rpt);
        return;
    }
    case TLinkActionKind::Other:
        break;
    }
    AddLogLine(QStringLiteral("Action not implemented, [This should be an exceptions]"));
    PostResult(MpmFailed);
}

// Empty here: a derived link overrides them with its register's exchanges. These versions post no
// result, so ending the exchange with PostResult is up to the override.
void TdmCommBase::GetProgram(tEcrPrg *) { }
void TdmCommBase::SendProgram(tEcrPrg *) { }
void TdmCommBase::ReadReport(tEcrRpt *) { }
void TdmCommBase::Logon() { }
void TdmCommBase::LoggedOn() { }

void TdmCommBase::CreateFor(
    QObject *owner, QObject *ctrlWindow, uint8_t slot, kwa::serial::SerialPort *port, ILinkMachine *machine)
{
    if (!parent() && owner)
        setParent(owner);
    CtrlWindow = ctrlWindow;
    ComPort = port;
    Slot = slot;
    Machine = machine;
    adpEot->setPort(port);
    adpNak->setPort(port);
    adpAck->setPort(port);
    if (port) {
        if (machine)
            port->setBaudRate(machine->BaudRate());
        // Read back from the port after the machine's rate is set, so that the timer counts with
        // the port's own speed, also when there is no machine.
        TmrBlock->setLineSpeed(port->baudRate());
        port->setDataBits(8);
        port->setParity(kwa::serial::Parity::None);
        port->setHardwareFlowControl(true);
        port->setReadInterval(FrameReadIntervalMs);
    }
    Step = &TdmCommBase::DefaultStep;
}

void TdmCommBase::StopComm()
{
    // Set first, because it closes QueueEvent and ends a DispatchEvents loop that may be running
    // further up the stack. The queue and the pause are then cleared with no new event able to
    // join.
    m_stopped = true;
    m_events.clear();
    CancelPause();
    for (kwa::serial::DataPacket *packet : {adpAck, adpNak, adpEot})
        ConnectPacket(packet, &TdmCommBase::DefaultPacket);
    adpAck->setEnabled(false);
    adpNak->setEnabled(false);
    adpEot->setEnabled(false);
    TmrBlock->stop();
}

// --- Progress and trace ------------------------------------------------------------

void TdmCommBase::AddLogLine(const QString &text, bool blank)
{
    const QString line = timeOfDay() + QLatin1Char(' ') + text;
    m_progressLines.append(line);
    emit ProgressLineAdded(line);
    if (blank) {
        m_progressLines.append(QString());
        emit ProgressLineAdded(QString());
    }
}

void TdmCommBase::AppendToLastLine(const QString &text)
{
    if (m_progressLines.isEmpty())
        m_progressLines.append(QString());
    m_progressLines.last().append(text);
    emit ProgressAppended(text);
}

void TdmCommBase::TraceLine(const QString &text)
{
    if (ComPort && ComPort->isOpen())
        ComPort->addTraceLine(text);
    emit TraceLineWritten(text);
}

// --- Events ------------------------------------------------------------------------

void TdmCommBase::RunStep()
{
    (this->*Step)();
}

void TdmCommBase::RunStepGuarded()
{
    RunGuarded([this] { RunStep(); });
}

// Returns false once the module is gone, whether the part threw TModuleGone or simply returned;
// the caller must then leave without touching a member. `self` lives on the stack, so it can still
// be read after the object is freed. TModuleGone has no base class and needs its own handler.
bool TdmCommBase::RunGuarded(const std::function<void()> &part)
{
    const QPointer<TdmCommBase> self(this);
    // Nothing a step calls waits (a failed store's message box is posted
    // instead).
    kwa::eventloop::NoWaitScope noWait;
    try {
        part();
    } catch (const TModuleGone &) {
        return false;
    } catch (const Exception &e) {
        if (!self)
            return false;
        StepRaised(e.message());
    } catch (const std::exception &e) {
        if (!self)
            return false;
        StepRaised(QString::fromLocal8Bit(e.what()));
    }
    return bool(self);
}

void TdmCommBase::StepRaised(const QString &message)
{
    // The timer would otherwise keep firing and run the failed step again at every interval.
    TmrBlock->stop();
    AddLogLine(message, true);
}

void TdmCommBase::CommonEvent(PollMsg event)
{
    QueueEvent({event, {}, false});
}

void TdmCommBase::QueueEvent(TLinkEvent event)
{
    if (m_stopped)
        return;
    m_events.push_back(std::move(event));
    DispatchEvents();
}

void TdmCommBase::DispatchEvents()
{
    if (m_dispatching || m_held)
        return; // the running or paused step's end takes them from the queue
    const QPointer<TdmCommBase> self(this);
    m_dispatching = true;
    while (!m_events.empty() && !m_stopped && !m_held) {
        // Taken out of the queue before it is handled, since the step may clear the queue or add
        // to it.
        const TLinkEvent event = std::move(m_events.front());
        m_events.pop_front();
        try {
            HandleEvent(event);
        } catch (const TModuleGone &) {
            return; // freed: nothing of it may be touched
        }
        if (!self)
            return;
    }
    m_dispatching = false;
}

// Passes on only the event's code; an override that takes frames has to fill Buf and Len before
// the step runs.
void TdmCommBase::HandleEvent(const TLinkEvent &event)
{
    Msg = event.Event;
    RunStepGuarded();
}

void TdmCommBase::ClearEvents()
{
    m_events.clear();
}

void TdmCommBase::RunStepAsEvent()
{
    // Called from within a running step, the new step runs nested in it, and the outer loop takes
    // the queued events later. Msg stays as the caller left it.
    if (m_dispatching) {
        RunStepGuarded();
        return;
    }
    m_dispatching = true;
    if (!RunGuarded([this] { RunStep(); }))
        return;
    m_dispatching = false;
    DispatchEvents();
}

// Has to be the step's last act: it returns at once, and anything after it would run before the
// pause. Step is remembered here, so replacing it before the expiry drops `then`. A second call
// replaces the first.
void TdmCommBase::PauseThen(int ms, std::function<void()> then)
{
    if (m_stopped)
        return;
    m_afterPause = std::move(then);
    m_pausedStep = Step;
    m_held = true;
    m_pauseTimer->start(std::max(0, ms));
}

void TdmCommBase::CancelPause()
{
    // Held events are not run here: they stay queued until the next dispatch unless the caller
    // clears them, as StopComm does.
    m_pauseTimer->stop();
    m_afterPause = nullptr;
    m_pausedStep = nullptr;
    m_held = false;
}

void TdmCommBase::PauseElapsed()
{
    // Moved out first, because `then` may call PauseThen again, which assigns m_afterPause while
    // the old function is still running. m_held is cleared beforehand for the same reason: a new
    // pause must stay in force.
    std::function<void()> then = std::exchange(m_afterPause, nullptr);
    const bool sameStep = m_pausedStep == Step;
    m_pausedStep = nullptr;
    m_held = false;
    if (m_stopped)
        return;
    if (then && sameStep) {
        // Counts as the step still running, so events that arrive during `then` wait for the
        // dispatch below. If the step was replaced, `then` is dropped, but the held events still
        // run, through the new step.
        m_dispatching = true;
        if (!RunGuarded(then))
            return;
        m_dispatching = false;
    }
    DispatchEvents();
}

void TdmCommBase::SetMsgAndStep(PollMsg event)
{
    CommonEvent(event);
}

void TdmCommBase::ClearStep()
{
    Step = &TdmCommBase::DefaultStep;
}

void TdmCommBase::DefaultPacket(const QByteArray &) { }

void TdmCommBase::DefaultStep() { }

void TdmCommBase::adpAckPacket(const QByteArray &)
{
    if (!m_stopped)
        CommonEvent(GotAck);
}

void TdmCommBase::adpNakPacket(const QByteArray &)
{
    if (!m_stopped)
        CommonEvent(GotNak);
}

void TdmCommBase::adpEotPacket(const QByteArray &)
{
    if (!m_stopped)
        CommonEvent(GotEot);
}

void TdmCommBase::TmrBlockTimer()
{
    if (!m_stopped)
        CommonEvent(TimeOut);
}

void TdmCommBase::PostResult(tMpMessage message)
{
    PostPollSession(CtrlWindow, Slot, message);
}

// --- Work file ---------------------------------------------------------------------

QString TdmCommBase::ApplicationTitle(const QString &programFile)
{
    const QString base = QFileInfo(programFile).completeBaseName();
    if (base.isEmpty())
        return base;
    return base.left(1) + base.mid(1).toLower();
}

QString TdmCommBase::WorkFileBaseName(const QString &title, int slot)
{
    return title + QStringLiteral("WORKFILE") + QString::number(slot) + QStringLiteral(".ECR");
}

QString TdmCommBase::WorkFileNameOf(int slot)
{
    return QDir(kwa::paths::workFolder())
        .filePath(WorkFileBaseName(ApplicationTitle(kwa::paths::programFile()), slot));
}

// Buf and Len must already hold the first frame. The count is written ahead of the block to take
// up its place at the start of the file; it stays 0 there while BlockCount goes to 1.
void TdmCommBase::CreateWorkFile()
{
    WorkFile.SetFileName(WorkFileName());
    WorkFile.Create();
    BlockCount = 0;
    WorkFile.WriteCount(0);
    AppendWorkBlock();
}

void TdmCommBase::AppendWorkBlock()
{
    WorkFile.WriteBlock(reinterpret_cast<const char *>(Buf.data()), Len);
    ++BlockCount;
}

// Call it after the last block: three blocks leave BlockCount at 3 but the file's count at 0 until
// this writes the 3. The file is opened for reading and writing instead of created anew, because
// its blocks have to stay.
void TdmCommBase::WriteBlockCount()
{
    WorkFile.SetFileName(WorkFileName());
    WorkFile.OpenReadWrite();
    WorkFile.WriteCount(BlockCount);
}
