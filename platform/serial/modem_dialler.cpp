/*
 * Dials a number through a modem with AT commands and later hangs the call up, without blocking
 * the caller. The work is a state machine: m_state says which phase the call is in, m_step where a
 * hang-up stands, and both move on when a line arrives from m_lines or the one timer runs out. A
 * call goes from dial() through startAttempt() and sendDial() to a result, which connects, waits
 * to redial or ends in dialEnded(). Once connected, m_lines is silent and m_carrier watches for
 * the loss of the call. A set shared by the diallers keeps two of them from using one device at a
 * time.
 */
#include "platform/serial/modem_dialler.h"

#include "platform/registry/registry.h"
#include "platform/serial/data_packet.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimer>

namespace kwa::serial {

namespace {

const QString modemsKey = QStringLiteral("Software\\KwaParlan\\Modems");
constexpr int MaxAddress = 40;

// The devices on which a dialler of this program has a call.
QSet<QString> &devicesInUse()
{
    // Built on first use and shared by the diallers of the process. There is no lock, so it relies
    // on the diallers staying on the one thread that the ports and packets are bound to.
    static QSet<QString> devices;
    return devices;
}

// The results that another try may change. The others, such as no dial tone or a modem error, end
// the call at once, however many attempts are left.
bool redialable(DialResult result)
{
    return result == DialResult::Busy || result == DialResult::NoAnswer || result == DialResult::NoCarrier;
}

// The result a line of the modem stands for; false for lines that are none
// (echo, RING, informational texts).
bool resultOf(const QString &line, DialResult &result, int &speed)
{
    const QString text = line.toUpper();
    if (text.startsWith(QLatin1String("CONNECT"))) {
        static const QRegularExpression number(QStringLiteral("(\\d+)"));
        // The search starts at 7, the length of "CONNECT". "CONNECT 9600/ARQ" gives 9600; a bare
        // "CONNECT" has no digits and gives 0, which onLine() reports without a speed.
        const QRegularExpressionMatch match = number.match(text, 7);
        speed = match.hasMatch() ? match.captured(1).toInt() : 0;
        result = DialResult::Connected;
        return true;
    }
    // Apart from CONNECT, which is matched by its beginning, the whole line must be equal. DELAYED
    // and BLACKLISTED count as Busy and so can lead to a redial. On a false return, result is left
    // unset, so the caller must not read it.
    if (text == QLatin1String("BUSY") || text == QLatin1String("DELAYED") || text == QLatin1String("BLACKLISTED"))
        result = DialResult::Busy;
    else if (text == QLatin1String("NO CARRIER"))
        result = DialResult::NoCarrier;
    else if (text == QLatin1String("NO ANSWER"))
        result = DialResult::NoAnswer;
    else if (text == QLatin1String("NO DIALTONE") || text == QLatin1String("NO DIAL TONE"))
        result = DialResult::NoDialTone;
    else if (text == QLatin1String("ERROR") || text == QLatin1String("OK"))
        result = DialResult::Error; // OK to a dial: the modem took it for a voice call
    else
        return false;
    return true;
}

} // namespace

QString dialResultText(DialResult result)
{
    switch (result) {
    case DialResult::Connected:
        return QStringLiteral("Connected");
    case DialResult::Busy:
        return QStringLiteral("Busy");
    case DialResult::NoCarrier:
        return QStringLiteral("No Carrier");
    case DialResult::NoAnswer:
        return QStringLiteral("No Answer");
    case DialResult::NoDialTone:
        return QStringLiteral("No Dial Tone");
    case DialResult::Error:
        return QStringLiteral("Modem Error");
    case DialResult::NoResponse:
        return QStringLiteral("No Response");
    case DialResult::Cancelled:
        return QStringLiteral("Cancelled");
    case DialResult::BadNumber:
        return QStringLiteral("Bad Number");
    }
    return QString();
}

ModemDialler::ModemDialler(SerialPort *port, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_lines(new DataPacket(port, this))
    , m_carrier(new DataPacket(port, this))
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("ModemDialler"));
    // The modem's lines, one packet each: what follows a CONNECT stays in the
    // port's buffer for the link.
    m_lines->setObjectName(QStringLiteral("ModemLines"));
    // With no start string the packet begins on whatever byte comes first and ends at the line
    // feed. Auto-enable keeps it reading line after line until it is disabled.
    m_lines->setEndString("\n");
    m_lines->setAutoEnable(true);
    m_lines->setMaximumLength(256);
    connect(m_lines, &DataPacket::packetReceived, this, &ModemDialler::onPacket);
    // While the call is up: the modem telling that the other side hung up.
    // Between the link's frames only: inside one the frame owns the line.
    m_carrier->setObjectName(QStringLiteral("ModemCarrier"));
    // There is no end condition, so the packet is complete on the last letter of the text, without
    // waiting for a line end. It is one-shot, and is enabled anew for each connection.
    m_carrier->setStartString("NO CARRIER");
    m_carrier->setAutoEnable(false);
    connect(m_carrier, &DataPacket::packetReceived, this, &ModemDialler::onCarrierLost);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ModemDialler::onTimer);
}

// Deleting the dialler in the middle of a call emits no signals. The claim has to be given back
// here because the set of devices outlives the object; otherwise the device would stay in use
// until the program ends.
ModemDialler::~ModemDialler()
{
    m_timer->stop();
    if (m_state != State::Idle && m_openedPort && m_port && m_port->isOpen())
        m_port->close(); // closing drops DTR, which hangs the modem up (&D2)
    release();
}

// Keeps the characters a dial command can carry, in upper case, and drops the rest: "0123 45-67w8"
// becomes "01234567W8". Letters from the allowed set survive inside words too, so "Tel. 555"
// becomes "T555". The result ends at 40 characters and is empty if nothing was dialable.
QString ModemDialler::dialableAddress(const QString &dialText)
{
    static const QString allowed = QStringLiteral("0123456789*#ABCD,W@!TP");
    QString address;
    for (const QChar c : dialText) {
        const QChar upper = c.toUpper();
        if (upper.unicode() < 128 && allowed.contains(upper))
            address += upper;
        if (address.size() == MaxAddress)
            break;
    }
    return address;
}

QStringList ModemDialler::deviceNames()
{
    const std::optional<registry::Key> key = registry::Key::open(registry::Root::LocalMachine, modemsKey);
    return key ? key->valueNames() : QStringList();
}

// The port listed in the registry for the device wins. Failing that, a name that is itself a port,
// such as "com3" or one under /dev/, is returned trimmed but otherwise unchanged. An empty result
// means that no port is known.
QString ModemDialler::devicePortName(const QString &deviceName)
{
    const QString listed = registry::readString(registry::Root::LocalMachine, modemsKey, deviceName).trimmed();
    if (!listed.isEmpty())
        return listed;
    static const QRegularExpression comName(QStringLiteral("^COM[0-9]+$"), QRegularExpression::CaseInsensitiveOption);
    const QString name = deviceName.trimmed();
    if (comName.match(name).hasMatch() || name.startsWith(QLatin1String("/dev/")))
        return name;
    return QString();
}

// Starts a call and returns before its outcome is known; that comes through dialFinished(). The
// checks that throw come before any member is changed, so a refused dial leaves the previous
// result and a call in progress untouched.
void ModemDialler::dial(const QString &dialText)
{
    if (!m_port)
        throw ESerialError(QStringLiteral("The modem has no port."));
    if (m_state != State::Idle)
        throw ESerialError(QStringLiteral("A call is in progress on %1.").arg(m_port->portName()));
    const QString device = m_port->device();
    if (devicesInUse().contains(device))
        throw EAlreadyOpen(QStringLiteral("The modem on %1 is in use by another call.").arg(m_port->portName()));

    m_address = dialableAddress(dialText);
    m_attempt = 0;
    m_speed = 0;
    if (m_address.isEmpty()) {
        m_result = DialResult::BadNumber;
        // Put off to the event loop so that dialFinished() arrives after dial() has returned, as
        // it does for a real call. The state stays Idle and neither port nor device is taken.
        QTimer::singleShot(0, this, [this] {
            emit status(QStringLiteral("No number to dial"));
            emit dialFinished(DialResult::BadNumber);
        });
        return;
    }
    // m_openedPort records that the port is ours to close; a port the caller had already opened is
    // left open when the call ends. The device is claimed only after a successful open, so an
    // exception from open() leaves no claim behind.
    if (!m_port->isOpen()) {
        m_port->open(); // its error reaches the caller
        m_openedPort = true;
    }
    m_claimed = device;
    devicesInUse().insert(device);
    startAttempt();
}

// One try, run for the first dial and again after each redial wait. It sends the init string every
// time, and the number follows only when the modem has answered OK.
void ModemDialler::startAttempt()
{
    ++m_attempt;
    m_state = State::Initialising;
    m_step = Step::None;
    m_port->flushInput();
    m_lines->setEnabled(true);
    emit status(QStringLiteral("Initializing modem"));
    send(m_settings.initString + '\r');
    startTimer(m_settings.commandTimeoutMs);
}

// Entered on the OK to the init string. Tone dialling of 5551234 sends "ATDT5551234" and a
// carriage return. The new timer start replaces the command time-out with the longer phase of
// waiting for a connection.
void ModemDialler::sendDial()
{
    m_state = State::Dialling;
    emit status(QStringLiteral("Dialing %1").arg(m_address));
    const char mode = m_settings.dialMode == DialMode::Pulse ? 'P' : 'T';
    send(QByteArray("ATD") + mode + m_address.toLatin1() + '\r');
    startTimer(m_settings.connectTimeoutMs);
}

void ModemDialler::onPacket(const QByteArray &data)
{
    QPointer<ModemDialler> self(this);
    // A packet ends at a line feed but may hold several lines parted by carriage returns, such as
    // a command's echo followed by its answer. Turning these into line feeds lets one split find
    // them all; the empty pieces are skipped.
    const QList<QByteArray> parts = QByteArray(data).replace('\r', '\n').split('\n');
    for (const QByteArray &part : parts) {
        const QString line = QString::fromLatin1(part).trimmed();
        if (line.isEmpty())
            continue;
        onLine(line);
        // Handling a line emits signals, and a slot may delete the dialler. The loop must then
        // stop without touching a member.
        if (!self)
            return;
    }
}

// What a line means depends on the state: OK starts the dialling while initialising, but is an
// error as the answer to a dial. Lines that do not fit the state are ignored, which disposes of
// the echo.
void ModemDialler::onLine(const QString &line)
{
    const QString upper = line.toUpper();
    switch (m_state) {
    case State::Initialising:
        if (upper == QLatin1String("OK")) {
            sendDial();
        } else if (upper == QLatin1String("ERROR")) {
            dialEnded(DialResult::Error);
        }
        return;
    case State::Dialling: {
        DialResult result;
        int speed = 0;
        if (!resultOf(line, result, speed))
            return; // the echo of the command, RING, ...
        if (result == DialResult::Connected) {
            m_timer->stop();
            // m_lines begins on any byte, so left enabled it would swallow the link's data. It has
            // to be off before the signals tell others that the line is theirs.
            m_lines->setEnabled(false);
            m_carrier->setEnabled(true);
            m_speed = speed;
            m_result = result;
            m_state = State::Connected;
            QPointer<ModemDialler> self(this);
            emit status(speed > 0 ? QStringLiteral("Connected at %1").arg(speed) : QStringLiteral("Connected"));
            if (self)
                emit dialFinished(DialResult::Connected);
            return;
        }
        // m_attempt already counts the try that has just failed. With attempts at 3, the failures
        // of tries 1 and 2 lead to a wait and that of try 3 falls through to dialEnded().
        if (redialable(result) && m_attempt < m_settings.attempts) {
            m_lines->setEnabled(false);
            m_state = State::WaitingToRedial;
            startTimer(m_settings.retryWaitMs);
            QPointer<ModemDialler> self(this);
            emit status(dialResultText(result));
            if (self)
                emit status(QStringLiteral("Waiting to redial"));
            return;
        }
        dialEnded(result);
        return;
    }
    case State::HangingUp:
        if (m_step == Step::EscapeWaitOk && upper == QLatin1String("OK")) {
            // OK to the escape means the modem is back in command mode and can take the ATH. After
            // the ATH, any of the three answers finishes the hang-up.
            sendHangUp();
        } else if (m_step == Step::HangUpWaitOk
            && (upper == QLatin1String("OK") || upper == QLatin1String("NO CARRIER")
                || upper == QLatin1String("ERROR"))) {
            hangUpDone();
        }
        return;
    default:
        return;
    }
}

// The timer is shared by all waits, so state and step tell which one ran out. During a hang-up,
// silence never stops the sequence: each time-out goes on to the next step, and hungUp() still
// comes from a modem that does not answer.
void ModemDialler::onTimer()
{
    switch (m_state) {
    case State::Initialising:
        dialEnded(DialResult::NoResponse);
        return;
    case State::Dialling:
        send("\r"); // any character ends a dial in progress
        dialEnded(DialResult::NoResponse);
        return;
    case State::WaitingToRedial:
        startAttempt();
        return;
    case State::HangingUp:
        switch (m_step) {
        case Step::EscapeGuardBefore:
            m_lines->setEnabled(true);
            send("+++");
            m_step = Step::EscapeWaitOk;
            // The modem answers "+++" only after a further guard time of silence, so that time is
            // added to the usual wait for a reply.
            startTimer(m_settings.guardTimeMs + m_settings.commandTimeoutMs);
            return;
        case Step::EscapeWaitOk:
            sendHangUp(); // no OK: the ATH may still be heard
            return;
        case Step::DtrDown:
            if (m_port)
                m_port->setDtr(true);
            // ATH is sent even after the DTR drop, so a modem set to ignore DTR is told to hang up
            // as well.
            m_lines->setEnabled(true);
            sendHangUp();
            return;
        case Step::HangUpWaitOk:
            hangUpDone();
            return;
        case Step::None:
            return;
        }
        return;
    default:
        return;
    }
}

// The other side has ended the call. The claim is dropped before the signals, so a slot may dial
// again at once. Unlike dialEnded(), this leaves the port open; if the dialler opened it, a later
// hangUp() closes it.
void ModemDialler::onCarrierLost()
{
    if (m_state != State::Connected)
        return;
    m_carrier->setEnabled(false);
    m_state = State::Idle;
    m_result = DialResult::NoCarrier;
    release();
    QPointer<ModemDialler> self(this);
    emit status(QStringLiteral("Carrier lost"));
    if (self)
        emit carrierLost();
}

// The common end of a dial that did not connect. State, claim and port are settled before the
// first signal, so a slot finds an idle dialler; the QPointer covers a slot that deletes it.
void ModemDialler::dialEnded(DialResult result)
{
    m_timer->stop();
    m_lines->setEnabled(false);
    m_carrier->setEnabled(false);
    m_result = result;
    m_state = State::Idle;
    m_step = Step::None;
    release();
    closeOwnPort();
    QPointer<ModemDialler> self(this);
    emit status(dialResultText(result));
    if (self)
        emit dialFinished(result);
}

// Gives up a dial with the result Cancelled. On a connected call it hangs up instead, and then
// hungUp() is the answer, not dialFinished().
void ModemDialler::cancel()
{
    switch (m_state) {
    case State::Dialling:
        send("\r");
        dialEnded(DialResult::Cancelled);
        return;
    case State::Initialising:
    case State::WaitingToRedial:
        dialEnded(DialResult::Cancelled);
        return;
    case State::Connected:
        hangUp();
        return;
    case State::Idle:
    case State::HangingUp:
        return;
    }
}

// Ends in hungUp() from whatever state it is called. During a dial, dialFinished(Cancelled) comes
// first; when idle, hungUp() is emitted before the call returns.
void ModemDialler::hangUp()
{
    switch (m_state) {
    case State::Connected:
        startHangUp();
        return;
    case State::HangingUp:
        return; // hungUp() follows
    case State::Initialising:
    case State::Dialling:
    case State::WaitingToRedial: {
        QPointer<ModemDialler> self(this);
        cancel();
        if (self)
            hangUpDone();
        return;
    }
    case State::Idle:
        hangUpDone();
        return;
    }
}

void ModemDialler::startHangUp()
{
    m_state = State::HangingUp;
    m_carrier->setEnabled(false);
    m_lines->setEnabled(false);
    QPointer<ModemDialler> self(this);
    emit status(QStringLiteral("Hanging up"));
    if (!self || m_state != State::HangingUp)
        return;
    // If DTR cannot be lowered, the escape sequence takes over. It begins with a silent guard
    // time, without which the modem would take "+++" for data.
    if (m_settings.hangUpMethod == HangUpMethod::DropDtr && m_port && m_port->setDtr(false)) {
        m_step = Step::DtrDown;
        startTimer(m_settings.dtrDropMs);
        return;
    }
    m_step = Step::EscapeGuardBefore;
    startTimer(m_settings.guardTimeMs);
}

void ModemDialler::sendHangUp()
{
    m_step = Step::HangUpWaitOk;
    send("ATH\r");
    startTimer(m_settings.commandTimeoutMs);
}

void ModemDialler::hangUpDone()
{
    // Read before the state is reset, since "Call ended" is reported only when a connected call
    // was hung up.
    const bool hadCall = m_state == State::HangingUp;
    m_timer->stop();
    m_lines->setEnabled(false);
    m_carrier->setEnabled(false);
    m_state = State::Idle;
    m_step = Step::None;
    release();
    closeOwnPort();
    QPointer<ModemDialler> self(this);
    if (hadCall)
        emit status(QStringLiteral("Call ended"));
    if (self)
        emit hungUp();
}

void ModemDialler::send(const QByteArray &command)
{
    if (m_port)
        m_port->write(command);
}

void ModemDialler::startTimer(int milliseconds)
{
    // Restarting a running timer replaces its deadline, so at most one wait is pending. A negative
    // setting counts as 0 and fires on the next pass of the event loop.
    m_timer->start(qMax(0, milliseconds));
}

void ModemDialler::release()
{
    // m_claimed is empty unless this dialler holds the device, so one that was refused cannot free
    // another's claim. Repeated calls do no harm.
    if (!m_claimed.isEmpty())
        devicesInUse().remove(m_claimed);
    m_claimed.clear();
}

void ModemDialler::closeOwnPort()
{
    if (m_openedPort && m_port && m_port->isOpen())
        m_port->close();
    m_openedPort = false;
}

} // namespace kwa::serial
