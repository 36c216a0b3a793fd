#include "platform/serial/serial_port.h"

#include "platform/registry/registry.h"
#include "platform/serial/data_packet.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kwa::serial {

namespace {

const QString portsKey = QStringLiteral("Software\\KwaParlan\\Ports");

const char *parityLetter(Parity parity)
{
    switch (parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        return "O";
    case Parity::Even:
        return "E";
    case Parity::Mark:
        return "M";
    case Parity::Space:
        return "S";
    }
    return "N";
}

const char *stopBitsText(StopBits stopBits)
{
    switch (stopBits) {
    case StopBits::One:
        break;
    case StopBits::OneAndHalf:
        return "1.5";
    case StopBits::Two:
        return "2";
    }
    return "1";
}

// Unsets the dispatching flag however a pass ends (a handler may throw, or
// delete the port).
struct DispatchGuard
{
    QPointer<SerialPort> port;
    bool *flag;
    ~DispatchGuard()
    {
        if (port)
            *flag = false;
    }
};

// The holder of the device's lock file, as the serial library takes it
// ("LCK.." and the device's name below /dev with "/" as "_", in one of the
// usual lock folders), when a living process holds it; else an empty text.
QString lockHolder(const QString &device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(u'/', u'_');
    name.prepend(QLatin1String("LCK.."));
    for (const char *folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp",
             "/var/lock/lockdev", "/run/lock"}) {
        const QString path = QString::fromLatin1(folder) + u'/' + name;
        if (!QFileInfo::exists(path))
            continue;
        qint64 pid = 0;
        QString host;
        QString program;
        if (!QLockFile(path).getLockInfo(&pid, &host, &program) || pid <= 0)
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
            continue; // stale: its process is gone
        if (pid == ::getpid())
            return QStringLiteral("the port is open already in this program (lock file %1)").arg(path);
        return QStringLiteral("the port is in use by another program (process %1%2, lock file %3)")
            .arg(pid)
            .arg(program.isEmpty() ? QString() : QStringLiteral(" ") + program, path);
    }
    return QString();
}

// Why the device did not open: a living holder of its lock file, else the
// system's reason that the serial library reported while opening (its error
// is reported, and cleared, through errorOccurred before open() returns).
QString openFailure(const QString &reported, int savedErrno, const QString &device)
{
    const QString holder = lockHolder(device);
    if (!holder.isEmpty())
        return holder;
    if (!reported.isEmpty() && reported != QLatin1String("No error") && reported != QLatin1String("Unknown error"))
        return reported;
    if (savedErrno != 0)
        return QString::fromLocal8Bit(::strerror(savedErrno));
    return QStringLiteral("the device refused to open");
}

} // namespace

// One timer for all the ports that hold their reads with the same interval:
// at each tick every one of them looks at its device. One timer instead of
// one per port keeps the event loop's timer list short and spares a timer
// start at every look; the clock stops when no port holds any more. The
// clocks belong to the application object and go with it.
class HeldReadClock : public QObject
{
public:
    static HeldReadClock *forInterval(int milliseconds)
    {
        static QList<QPointer<HeldReadClock>> clocks;
        clocks.removeAll(nullptr);
        for (const QPointer<HeldReadClock> &clock : std::as_const(clocks)) {
            if (clock->m_interval == milliseconds)
                return clock;
        }
        auto *clock = new HeldReadClock(milliseconds);
        clocks.append(clock);
        return clock;
    }

    int interval() const { return m_interval; }

    void join(SerialPort *port)
    {
        m_ports.append(port);
        if (!m_timer.isActive())
            m_timer.start(m_interval, this);
    }

    void leave(SerialPort *port)
    {
        m_ports.removeOne(port);
        if (m_ports.isEmpty())
            m_timer.stop();
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_timer.timerId()) {
            QObject::timerEvent(event);
            return;
        }
        // A look runs handlers: they may make ports join or leave, or free
        // them.
        const QList<QPointer<SerialPort>> ports = m_ports;
        for (const QPointer<SerialPort> &port : ports) {
            if (port && port->m_held && port->m_clock == this)
                port->lookWhileHeld();
        }
    }

private:
    explicit HeldReadClock(int milliseconds)
        : QObject(QCoreApplication::instance())
        , m_interval(milliseconds)
    { }

    int m_interval;
    QBasicTimer m_timer;
    QList<QPointer<SerialPort>> m_ports;
};

SerialPort::SerialPort(QObject *parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
{
    // The serial library keeps 8 data bits without parity, one stop bit and
    // no flow control: the line opens in them, and the port sets its own
    // settings on the open line itself (open()).
    m_port->setBaudRate(m_baudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    connect(m_port, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this,
        [this](QSerialPort::SerialPortError error) { onErrorOccurred(int(error)); });
}

SerialPort::~SerialPort()
{
    close();
    if (m_clock)
        m_clock->leave(this);
    m_port->disconnect(this);
    delete m_port;
    for (const QPointer<DataPacket> &packet : std::as_const(m_packets)) {
        if (packet)
            packet->m_port = nullptr;
    }
}

QString SerialPort::devicePath(const QString &portName)
{
    static const QRegularExpression comName(
        QStringLiteral("^COM([0-9]+)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comName.match(portName.trimmed());
    if (!match.hasMatch())
        return portName;
    const int number = match.captured(1).toInt();
    const QString name = QStringLiteral("COM%1").arg(number);
    const QString mapped = registry::readString(registry::Root::LocalMachine, portsKey, name).trimmed();
    if (!mapped.isEmpty())
        return mapped;
    return QStringLiteral("/dev/ttyS%1").arg(qMax(0, number - 1));
}

void SerialPort::setPortName(const QString &name)
{
    m_portName = name;
}

void SerialPort::setPortNumber(int number)
{
    setPortName(QStringLiteral("COM%1").arg(number));
}

void SerialPort::setBaudRate(int baud)
{
    if (baud > 0 && isOpen())
        drainOutput();
    if (baud > 0 && m_port->setBaudRate(baud))
        m_baudRate = baud;
    else
        logEvent(QStringLiteral("Baud rate %1 refused").arg(baud));
}

void SerialPort::setDataBits(int bits)
{
    if (bits >= 5 && bits <= 8 && changeLine(bits, m_parity, m_stopBits, m_hardwareFlow))
        m_dataBits = bits;
    else
        logEvent(QStringLiteral("Data bits %1 refused").arg(bits));
}

void SerialPort::setParity(Parity parity)
{
    if (changeLine(m_dataBits, parity, m_stopBits, m_hardwareFlow))
        m_parity = parity;
    else
        logEvent(QStringLiteral("Parity %1 refused").arg(QLatin1String(parityLetter(parity))));
}

void SerialPort::setStopBits(StopBits stopBits)
{
    // The line knows one or two stop bits only.
    if (stopBits != StopBits::OneAndHalf && changeLine(m_dataBits, m_parity, stopBits, m_hardwareFlow))
        m_stopBits = stopBits;
    else
        logEvent(QStringLiteral("Stop bits %1 refused").arg(QLatin1String(stopBitsText(stopBits))));
}

void SerialPort::setHardwareFlowControl(bool on)
{
    if (changeLine(m_dataBits, m_parity, m_stopBits, on))
        m_hardwareFlow = on;
    else
        logEvent(QStringLiteral("Flow control refused"));
}

bool SerialPort::changeLine(int dataBits, Parity parity, StopBits stopBits, bool hardwareFlow)
{
    if (!isOpen())
        return true;
    // What was written in the old mode goes out in it.
    drainOutput();
    QString reason;
    if (applySettings(dataBits, parity, stopBits, hardwareFlow, &reason))
        return true;
    logEvent(QStringLiteral("Line settings refused: %1").arg(reason));
    return false;
}

// Sets the whole mode of the open line from the settings given, whatever
// mode the line was in: raw (no echo, no line editing, no characters taken
// out of the data, no output processing), the receiver on, the modem lines
// ignored for opening, the character format, the stop bits and the flow
// control. The speed (set through the serial library) and the hang-up on
// the last close stay as the device has them. A device that keeps a
// character format of its own takes the rest: a pseudo-terminal always
// carries 8 data bits without parity, and refuses a change of nothing else
// as an invalid argument. False, with the system's reason, when the device
// refuses anything else.
bool SerialPort::applySettings(
    int dataBits, Parity parity, StopBits stopBits, bool hardwareFlow, QString *reason)
{
    const int fd = int(m_port->handle());
    termios current {};
    if (::tcgetattr(fd, &current) != 0) {
        *reason = QString::fromLocal8Bit(::strerror(errno));
        return false;
    }
    termios wanted = current;
    wanted.c_iflag = IGNPAR;
    wanted.c_oflag = 0;
    wanted.c_lflag = 0;
    // No control characters; a read takes what there is (VMIN and VTIME 0).
    std::fill(std::begin(wanted.c_cc), std::end(wanted.c_cc), cc_t(0));
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    wanted.c_cflag
        = (current.c_cflag & (CBAUD | CIBAUD | HUPCL)) | CREAD | CLOCAL | sizes[qBound(5, dataBits, 8) - 5];
    switch (parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        wanted.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        wanted.c_cflag |= PARENB;
        break;
    case Parity::Mark:
        wanted.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        wanted.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (stopBits == StopBits::Two)
        wanted.c_cflag |= CSTOPB;
    if (hardwareFlow)
        wanted.c_cflag |= CRTSCTS;
    if (::tcsetattr(fd, TCSANOW, &wanted) == 0)
        return true;
    const int error = errno;
    constexpr tcflag_t format = CSIZE | PARENB | PARODD | CMSPAR;
    termios taken {};
    if (error == EINVAL && ::tcgetattr(fd, &taken) == 0 && taken.c_iflag == wanted.c_iflag
        && taken.c_oflag == wanted.c_oflag && taken.c_lflag == wanted.c_lflag
        && ((taken.c_cflag ^ wanted.c_cflag) & ~format) == 0 && taken.c_cc[VMIN] == wanted.c_cc[VMIN]
        && taken.c_cc[VTIME] == wanted.c_cc[VTIME])
        return true;
    *reason = QString::fromLocal8Bit(::strerror(error));
    return false;
}

bool SerialPort::drainOutput()
{
    const int fd = int(m_port->handle());
    const auto queued = [&] {
        int device = 0;
        if (::ioctl(fd, TIOCOUTQ, &device) != 0)
            device = 0;
        return m_port->bytesToWrite() + device;
    };
    qint64 left = queued();
    if (left > 0) {
        // Bounded by twice the bytes' time on the line and a second: a line
        // held off by its flow control must not hold the program with it.
        const qint64 boundMs = left * 10 * 1000 * 2 / std::max(m_baudRate, 50) + 1000;
        QElapsedTimer clock;
        clock.start();
        while (left > 0 && clock.elapsed() < boundMs) {
            if (m_port->bytesToWrite() > 0)
                m_port->waitForBytesWritten(int(std::min<qint64>(10, boundMs - clock.elapsed())));
            else
                QThread::msleep(1);
            left = queued();
        }
        if (left > 0) {
            logEvent(QStringLiteral("Line changed with %1 bytes still to go out").arg(left));
            return false;
        }
    }
    // The device's queue is empty: the transmitter sends its last bytes.
    while (::tcdrain(fd) != 0 && errno == EINTR) { }
    return true;
}

void SerialPort::setFlowThresholds(int flowOff, int flowOn)
{
    m_flowOff = qMax(0, flowOff);
    m_flowOn = qMax(0, flowOn);
}

void SerialPort::setInputBufferSize(int bytes)
{
    m_inputBufferSize = qMax(1, bytes);
}

void SerialPort::setOutputBufferSize(int bytes)
{
    m_outputBufferSize = qMax(1, bytes);
}

void SerialPort::open()
{
    if (isOpen())
        return;
    if (m_portName.trimmed().isEmpty())
        throw ESerialError(QStringLiteral("No serial port is named"));
    const QString dev = device();
    m_port->setPortName(dev);
    m_openFailure.clear();
    // The serial library marks the line for its exclusive use as soon as it
    // has opened it, before it sets the line up, and leaves the mark when the
    // set-up fails. The mark stays on the line when this program ends without
    // closing it (killed), and a pseudo-terminal outlives its users: every
    // later open by anyone but the superuser would fail "Device or resource
    // busy". A handle of our own, taken first, clears the mark on every way
    // out of the open; the lock file, which dies with its process, keeps
    // other programs off the port instead.
    //
    // A line that carries the mark when this program comes to it is held by
    // another program for its own use: it is busy, for the superuser too,
    // whom the mark does not stop, and the mark is left alone.
    const QString name = dev == m_portName ? dev : QStringLiteral("%1 (%2)").arg(m_portName, dev);
    auto fail = [&](const QString &reason) {
        const QString message = QStringLiteral("Unable to open %1: %2").arg(name, reason);
        m_port->clearError();
        logEvent(message);
        throw ESerialError(message);
    };
    const int guard = ::open(dev.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int markedBefore = 0;
    if (guard >= 0 && ::ioctl(guard, TIOCGEXCL, &markedBefore) == 0 && markedBefore) {
        ::close(guard);
        fail(openFailure(QString(), EBUSY, dev));
    }
    // The serial library sets the line up from the mode it finds, changing
    // only what its settings name. A mode that a killed session left may
    // already be all of that but the character format, which a device of a
    // format of its own (a pseudo-terminal) does not take: the change would
    // be refused as changing nothing. So the library opens the line at 8
    // data bits without parity, one stop bit and no flow control, which
    // every line takes, and the port then sets the whole mode from its own
    // settings (applySettings). The speed is the library's to set.
    m_opening = true;
    errno = 0;
    bool opened = m_port->open(QIODevice::ReadWrite);
    const int savedErrno = errno;
    m_opening = false;
    QString reason;
    if (opened) {
        // Open: the line is not this program's alone, also when no handle of
        // our own could be taken above.
        ::ioctl(int(m_port->handle()), TIOCNXCL);
        if (!applySettings(m_dataBits, m_parity, m_stopBits, m_hardwareFlow, &reason)) {
            m_port->close();
            opened = false;
        }
    } else {
        reason = openFailure(m_openFailure.isEmpty() && m_port->error() != QSerialPort::NoError
                ? m_port->errorString()
                : m_openFailure,
            savedErrno, dev);
    }
    if (guard >= 0) {
        ::ioctl(guard, TIOCNXCL);
        ::close(guard);
    }
    if (!opened)
        fail(reason);
    m_input.clear();
    m_undispatched = 0;
    m_nonBlocking = (::fcntl(int(m_port->handle()), F_GETFL) & O_NONBLOCK) != 0;
    m_countersSupported = true;
    m_countersPrimed = false;
    m_lineStatesReadable = true;
    checkErrorCounters();
    logEvent(QStringLiteral("Opened %1 at %2 %3%4%5%6")
                 .arg(dev)
                 .arg(m_baudRate)
                 .arg(m_dataBits)
                 .arg(QLatin1String(parityLetter(m_parity)), QLatin1String(stopBitsText(m_stopBits)),
                     m_hardwareFlow ? QStringLiteral(", RTS/CTS") : QString()));
}

void SerialPort::close()
{
    if (!isOpen())
        return;
    resumeReads();
    m_port->close();
    m_readNotifier = nullptr; // the next open makes its own
    m_input.clear();
    m_undispatched = 0;
    resetPackets();
    logEvent(QStringLiteral("Closed"));
    writeFilesOnClose();
}

bool SerialPort::isOpen() const
{
    return m_port->isOpen();
}

bool SerialPort::write(const QByteArray &bytes)
{
    if (!isOpen()) {
        logEvent(QStringLiteral("Write of %1 bytes refused: the port is closed").arg(bytes.size()));
        return false;
    }
    if (bytes.isEmpty())
        return true;
    if (m_port->bytesToWrite() + bytes.size() > m_outputBufferSize) {
        logEvent(QStringLiteral("Write of %1 bytes refused: %2 bytes are still waiting to go out")
                     .arg(bytes.size())
                     .arg(m_port->bytesToWrite()));
        return false;
    }
    if (m_port->write(bytes) != bytes.size()) {
        logEvent(
            QStringLiteral("Write of %1 bytes refused: %2").arg(bytes.size()).arg(m_port->errorString()));
        m_port->clearError();
        return false;
    }
    if (m_tracing)
        m_trace.add(PortTrace::Direction::Out, bytes);
    // Hand what we can to the device now: the caller may wait without
    // running the event loop.
    m_port->flush();
    emit dataWritten(bytes.size());
    return true;
}

qint64 SerialPort::outputCount() const
{
    return isOpen() ? m_port->bytesToWrite() : 0;
}

qint64 SerialPort::inputCount() const
{
    return isOpen() ? m_input.size() + m_port->bytesAvailable() : 0;
}

QByteArray SerialPort::read(qint64 maxBytes)
{
    if (!isOpen())
        return QByteArray();
    drainDevice();
    const qsizetype count = maxBytes < 0 ? m_input.size() : qMin<qsizetype>(maxBytes, m_input.size());
    const QByteArray bytes = m_input.left(count);
    m_input.remove(0, count);
    m_undispatched = qMin(m_undispatched, m_input.size());
    return bytes;
}

void SerialPort::flushInput()
{
    if (!isOpen())
        return;
    m_port->clear(QSerialPort::Input);
    m_port->readAll(); // what Qt had buffered already
    m_input.clear();
    m_undispatched = 0;
    resetPackets();
    logEvent(QStringLiteral("Input flushed"));
}

void SerialPort::flushOutput()
{
    if (!isOpen())
        return;
    m_port->clear(QSerialPort::Output);
    logEvent(QStringLiteral("Output flushed"));
}

LineStates SerialPort::lineStates()
{
    LineStates states;
    if (!isOpen() || !m_lineStatesReadable)
        return states;
    // A device without the lines (a pseudo-terminal) fails every time, and
    // Qt reports each failure as an error of the port: it is asked once.
    m_readingLines = true;
    m_lineStatesFailed = false;
    const QSerialPort::PinoutSignals pins = m_port->pinoutSignals();
    m_readingLines = false;
    if (m_lineStatesFailed) {
        m_lineStatesReadable = false;
        return states;
    }
    states.cts = pins.testFlag(QSerialPort::ClearToSendSignal);
    states.dsr = pins.testFlag(QSerialPort::DataSetReadySignal);
    states.dcd = pins.testFlag(QSerialPort::DataCarrierDetectSignal);
    states.ri = pins.testFlag(QSerialPort::RingIndicatorSignal);
    return states;
}

bool SerialPort::setDtr(bool on)
{
    return isOpen() && m_port->setDataTerminalReady(on);
}

bool SerialPort::setRts(bool on)
{
    if (!isOpen() || m_hardwareFlow)
        return false;
    return m_port->setRequestToSend(on);
}

void SerialPort::setTracing(bool on)
{
    m_tracing = on;
}

void SerialPort::setLogging(bool on)
{
    m_logging = on;
}

bool SerialPort::dumpTrace(bool append)
{
    if (m_traceFileName.isEmpty())
        return false;
    QString error;
    if (!m_trace.writeTo(m_traceFileName, device(), append, &error)) {
        logEvent(QStringLiteral("Trace not written to %1: %2").arg(m_traceFileName, error));
        return false;
    }
    m_trace.clear();
    return true;
}

bool SerialPort::dumpLog(bool append)
{
    if (m_logFileName.isEmpty())
        return false;
    QString error;
    if (!m_log.writeTo(m_logFileName, device(), append, &error))
        return false;
    m_log.clear();
    return true;
}

void SerialPort::addTraceLine(const QString &text)
{
    if (!isOpen())
        return;
    if (m_tracing)
        m_trace.addText(text);
    logEvent(text);
}

void SerialPort::attach(DataPacket *packet)
{
    if (!m_packets.contains(packet))
        m_packets.append(packet);
}

void SerialPort::detach(DataPacket *packet)
{
    m_packets.removeIf([packet](const QPointer<DataPacket> &p) { return !p || p == packet; });
    if (m_owner == packet)
        m_owner = nullptr;
}

void SerialPort::packetReleased(DataPacket *packet)
{
    if (m_owner == packet)
        m_owner = nullptr;
}

void SerialPort::setReadInterval(int milliseconds)
{
    m_readInterval = qMax(0, milliseconds);
    // A hold under the former interval ends; the next read holds anew.
    resumeReads();
}

void SerialPort::onReadyRead()
{
    QPointer<SerialPort> self(this);
    dispatch();
    if (self)
        holdReadsWhileCollecting();
}

// While a packet is in the middle of its data, the device's read
// notifications are off and the clock of the read interval looks at the
// device instead: the bytes that come meanwhile are taken together at its
// next tick, instead of waking the event loop for every few bytes the device
// hands over. The hold lasts until the packet no longer collects, so the
// notifier is turned off and on once a frame, not at every look. Qt's port
// keeps its read notifier as a child.
void SerialPort::holdReadsWhileCollecting()
{
    if (m_held || m_readInterval <= 0 || !m_nonBlocking || !isOpen() || !m_owner || !m_owner->isCollecting())
        return;
    if (!m_readNotifier) {
        // The notifier of a closed device may linger until deleted later,
        // off, on a descriptor number the open one reuses.
        for (QSocketNotifier *notifier : m_port->findChildren<QSocketNotifier *>()) {
            if (notifier->type() == QSocketNotifier::Read && notifier->isEnabled()
                && notifier->socket() == m_port->handle())
                m_readNotifier = notifier;
        }
    }
    if (!m_readNotifier || !m_readNotifier->isEnabled())
        return;
    m_readNotifier->setEnabled(false);
    if (!m_clock || m_clock->interval() != m_readInterval)
        m_clock = HeldReadClock::forInterval(m_readInterval);
    m_held = true;
    m_clock->join(this);
}

void SerialPort::resumeReads()
{
    if (!m_held)
        return;
    m_held = false;
    if (m_clock)
        m_clock->leave(this);
    if (m_readNotifier && isOpen())
        m_readNotifier->setEnabled(true);
}

// A tick of the read clock while the reads are held: takes what the device
// has, offers it to the packets, and ends the hold once no packet collects.
void SerialPort::lookWhileHeld()
{
    QPointer<SerialPort> self(this);
    if (!isOpen() || !m_readNotifier || m_readNotifier->isEnabled()) {
        // Closed, or Qt's port has turned its notifications on itself (a
        // read of its buffer does): they deliver from now on.
        resumeReads();
        return;
    }
    if (!readHeldDevice() && self) {
        // The device reports its end or an error: Qt's port meets it at its
        // own read and reports it as it does.
        resumeReads();
        return;
    }
    if (!self)
        return;
    if (m_undispatched > 0 || m_arrived > 0)
        dispatch();
    if (!self || !m_held)
        return;
    if (!m_owner || !m_owner->isCollecting())
        resumeReads();
}

// Reads the device straight from its descriptor while its notifications are
// off (Qt's port reads only when notified): first what Qt's port still
// buffers, then what the device holds, in that order. False when the device
// reports its end or an error.
bool SerialPort::readHeldDevice()
{
    QPointer<SerialPort> self(this);
    drainDevice();
    if (!self || !isOpen())
        return true; // a handler of a line error let go of the port: nothing to read
    constexpr qsizetype Chunk = 4096;
    const int fd = int(m_port->handle());
    for (;;) {
        const qsizetype before = m_input.size();
        m_input.resize(before + Chunk);
        ssize_t n;
        do {
            n = ::read(fd, m_input.data() + before, size_t(Chunk));
        } while (n < 0 && errno == EINTR);
        const int error = errno;
        m_input.resize(before + qMax<qsizetype>(n, 0));
        if (n <= 0)
            return n < 0 && (error == EAGAIN || error == EWOULDBLOCK);
        takeIn(n);
        if (n < Chunk || !self || !isOpen())
            return true;
    }
}

void SerialPort::onErrorOccurred(int error)
{
    if (error == QSerialPort::NoError)
        return;
    if (m_readingLines)
        m_lineStatesFailed = true;
    const QString text = m_port->errorString();
    if (m_opening && m_openFailure.isEmpty())
        m_openFailure = text;
    m_port->clearError();
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) && isOpen()) {
        // The device went away (unplugged, hung up, or the other end of a
        // pseudo-terminal closed): nothing more can pass, and Qt would go on
        // reporting it at every turn of the event loop.
        logEvent(QStringLiteral("Device lost: %1").arg(text));
        close();
        emit lineError(LineError::Undefined, false);
        return;
    }
    logEvent(QStringLiteral("Device error: %1").arg(text));
}

// Takes what Qt's port has read from the device into the input buffer; true
// when bytes came.
bool SerialPort::drainDevice()
{
    if (!isOpen() || m_port->bytesAvailable() <= 0)
        return false;
    const QByteArray bytes = m_port->readAll();
    if (bytes.isEmpty())
        return false;
    m_input.append(bytes);
    takeIn(bytes.size());
    return true;
}

// The last `count` bytes of the input buffer have just come from the device.
void SerialPort::takeIn(qsizetype count)
{
    if (m_tracing)
        m_trace.add(PortTrace::Direction::In, m_input.right(count));
    m_undispatched += count;
    m_arrived += count;
    checkErrorCounters();
    const qsizetype excess = m_input.size() - m_inputBufferSize;
    if (excess > 0) {
        m_input.remove(0, excess);
        m_undispatched = qMin(m_undispatched, m_input.size());
        logEvent(QStringLiteral("Input buffer full: %1 bytes dropped").arg(excess));
        emit lineError(LineError::BufferOverrun, false);
    }
}

// Offers every byte not yet offered to the packets, in order, and delivers
// the packets that complete. Handlers run inside this pass: they may enable
// and disable packets, write, flush, close, pump events, delete packets, or
// let go of the port with deleteLater(); bytes that come meanwhile are taken
// up by this same pass.
void SerialPort::dispatch()
{
    if (m_dispatching)
        return;
    QPointer<SerialPort> self(this);
    m_dispatching = true;
    DispatchGuard guard {self, &m_dispatching};

    for (;;) {
        drainDevice();
        if (!self)
            return;
        if (m_undispatched == 0) {
            // Bytes read() drained are announced too, though no packet saw them.
            if (const qint64 arrived = std::exchange(m_arrived, 0); arrived > 0)
                emit dataArrived(arrived);
            return;
        }
        while (m_undispatched > 0) {
            DataPacket *done = nullptr;
            if (m_owner) {
                // The packet that owns the line takes what belongs to it in one go.
                DataPacket *owner = m_owner;
                qsizetype used = 0;
                const DataPacket::Feed result = owner->feedCollecting(
                    m_input.constData() + (m_input.size() - m_undispatched), m_undispatched, &used);
                m_undispatched -= used;
                if (result == DataPacket::Feed::Completed) {
                    done = owner;
                } else if (result == DataPacket::Feed::Dropped) {
                    logEvent(QStringLiteral("Packet %1 dropped: longer than %2 bytes")
                                 .arg(owner->objectName())
                                 .arg(owner->maximumLength()));
                    owner->resetMatch();
                    emit owner->tooLong();
                    if (!self)
                        return;
                }
            } else {
                const char byte = m_input.at(m_input.size() - m_undispatched);
                --m_undispatched;
                QPointer<DataPacket> tooLong;
                for (qsizetype i = 0; i < m_packets.size(); ++i) {
                    DataPacket *packet = m_packets.at(i);
                    if (!packet || !packet->m_enabled)
                        continue;
                    const DataPacket::Feed result = packet->feed(byte);
                    if (result == DataPacket::Feed::Started || result == DataPacket::Feed::Completed) {
                        // The first to start owns the line; the others begin afresh after it.
                        for (const QPointer<DataPacket> &other : std::as_const(m_packets)) {
                            if (other && other != packet)
                                other->resetMatch();
                        }
                        if (result == DataPacket::Feed::Completed)
                            done = packet;
                        else
                            m_owner = packet;
                        break;
                    }
                    if (result == DataPacket::Feed::Dropped) {
                        packet->resetMatch();
                        tooLong = packet;
                    }
                }
                if (tooLong) {
                    emit tooLong->tooLong();
                    if (!self)
                        return;
                }
            }
            if (!done)
                continue;

            // A delivered packet takes everything received up to its last byte.
            m_owner = nullptr;
            m_input.remove(0, m_input.size() - m_undispatched);
            const QByteArray data = done->takePacket();
            if (m_logging)
                logEvent(QStringLiteral("Packet %1: %2 bytes")
                             .arg(done->objectName(), QString::number(data.size())));
            emit done->packetReceived(data);
            if (!self)
                return;
        }
        const qint64 arrived = std::exchange(m_arrived, 0);
        if (arrived > 0)
            emit dataArrived(arrived);
        if (!self)
            return;
    }
}

// Reads the device's error counts (real UARTs keep them; a pseudo-terminal
// has none) and signals what grew since the last look. The first look, at
// open, only takes the counts the device starts with.
void SerialPort::checkErrorCounters()
{
    if (!m_countersSupported || !isOpen())
        return;
    serial_icounter_struct counts {};
    if (::ioctl(int(m_port->handle()), TIOCGICOUNT, &counts) != 0) {
        m_countersSupported = false;
        return;
    }
    const Counters now {counts.frame, counts.parity, counts.overrun, counts.brk, counts.buf_overrun};
    const Counters before = m_counters;
    const bool first = !m_countersPrimed;
    m_counters = now;
    m_countersPrimed = true;
    if (first)
        return;
    QPointer<SerialPort> self(this);
    auto report = [this, &self](int grew, LineError code, bool isBreak, const char *what) {
        if (grew <= 0 || !self)
            return;
        logEvent(QStringLiteral("Line error: %1").arg(QLatin1String(what)));
        emit lineError(code, isBreak);
    };
    report(now.brk - before.brk, LineError::Undefined, true, "break");
    report(now.overrun - before.overrun, LineError::UartOverrun, false, "UART overrun");
    report(now.bufOverrun - before.bufOverrun, LineError::BufferOverrun, false, "buffer overrun");
    report(now.parity - before.parity, LineError::Parity, false, "parity");
    report(now.frame - before.frame, LineError::Framing, false, "framing");
}

void SerialPort::resetPackets()
{
    for (const QPointer<DataPacket> &packet : std::as_const(m_packets)) {
        if (packet)
            packet->resetMatch();
    }
    m_owner = nullptr;
}

void SerialPort::logEvent(const QString &text)
{
    if (m_logging)
        m_log.add(text);
}

void SerialPort::writeFilesOnClose()
{
    if (m_tracing && !m_traceFileName.isEmpty())
        dumpTrace();
    if (m_logging && !m_logFileName.isEmpty())
        dumpLog();
}

} // namespace kwa::serial
