#pragma once

#include "platform/serial/serial_port.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTimer;

// The modem line: a dialler that speaks the Hayes AT commands to a modem on a
// serial port, in place of a telephony device. It initialises the modem,
// dials, reads the modem's result (CONNECT with its speed, BUSY, NO CARRIER,
// NO ANSWER, NO DIALTONE, ERROR), redials as many times as it is told, and
// hangs up (the escape "+++" between two guard times, or a DTR drop, then
// ATH). Once connected it lets go of the port: what follows on the line is the
// register link, unchanged.
//
// Every wait (the modem's answer, the call's set-up, the guard times, the wait
// before a redial) is a setting in milliseconds, so that a caller or a test
// chooses how long it lasts.
//
// Threading: as its port (serial_port.h): the GUI thread only. Results arrive
// through the event loop as signals.
namespace kwa::serial {

// The device is in use by another call of this program.
KWA_DECLARE_EXCEPTION(EAlreadyOpen, ESerialError)

// How a dial ended.
enum class DialResult
{
    Connected, // CONNECT: the line carries the register link now
    Busy, // BUSY
    NoCarrier, // NO CARRIER: no modem answered, or the carrier was lost
    NoAnswer, // NO ANSWER
    NoDialTone, // NO DIALTONE
    Error, // ERROR (or a dial the modem took for a voice call)
    NoResponse, // the modem said nothing in time
    Cancelled, // cancel() or hangUp() before the result
    BadNumber, // the dial text holds nothing dialable
};

// "Connected", "Busy", "No Carrier", "No Answer", "No Dial Tone", "Modem
// Error", "No Response", "Cancelled", "Bad Number".
QString dialResultText(DialResult result);

enum class DialMode
{
    Tone, // ATDT
    Pulse, // ATDP
};

enum class HangUpMethod
{
    // Silence for the guard time, "+++", silence again until the modem's OK,
    // then ATH.
    Escape,
    // DTR off for dtrDropMs, on again, then ATH; a port that cannot drop DTR
    // (a pseudo-terminal) hangs up by the escape instead.
    DropDtr,
};

struct ModemSettings
{
    // Sent before each dial: echo off, verbose results, results on, busy and
    // dial-tone detection, hang-up on a DTR drop.
    QByteArray initString = "ATE0V1Q0X4&D2";
    DialMode dialMode = DialMode::Tone;
    // Dials of one call; a busy line, no answer or no carrier is dialled again
    // after retryWaitMs until they are used up.
    int attempts = 1;
    int retryWaitMs = 20000;
    // The modem's answer to a command.
    int commandTimeoutMs = 5000;
    // The result of a dial, from the dial command on.
    int connectTimeoutMs = 60000;
    // The silence before and after "+++".
    int guardTimeMs = 1000;
    HangUpMethod hangUpMethod = HangUpMethod::Escape;
    int dtrDropMs = 500;
};

class DataPacket;

class ModemDialler : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Idle,
        Initialising, // the init string sent, waiting for OK
        Dialling, // the dial command sent, waiting for the result
        WaitingToRedial,
        Connected,
        HangingUp,
    };

    // The dialler works on the port given; the port is not owned. Port
    // settings (speed, data bits, parity) are the caller's.
    explicit ModemDialler(SerialPort *port, QObject *parent = nullptr);
    // A call still up is dropped by closing the port (which drops DTR) when
    // the dialler opened it.
    ~ModemDialler() override;

    SerialPort *port() const { return m_port; }
    const ModemSettings &settings() const { return m_settings; }
    void setSettings(const ModemSettings &settings) { m_settings = settings; }

    State state() const { return m_state; }
    bool isConnected() const { return m_state == State::Connected; }
    // The result of the last dial that ended, and the speed its CONNECT gave
    // (0 when it gave none).
    DialResult result() const { return m_result; }
    int connectSpeed() const { return m_speed; }
    // The address the last dial sent.
    QString address() const { return m_address; }

    // The characters of a dial text that a modem dials: digits, "*", "#",
    // "A" to "D", "," (pause), "W" (wait for a dial tone), "@", "!", and "T"
    // or "P" (tone or pulse from there on); everything else ("(555) 123-4567",
    // blanks, and any ";" or line end that would end the dial command) is
    // left out. At most 40 characters are kept.
    static QString dialableAddress(const QString &dialText);

    // Modem devices by name: the values of HKLM "Software\KwaParlan\Modems",
    // each a device name holding the port it is on ("COM3" or a device
    // path). A name that is not listed but is a port name itself ("COM3",
    // "/dev/ttyACM0") stands for a modem on that port; anything else has no
    // port (empty).
    static QStringList deviceNames();
    static QString devicePortName(const QString &deviceName);

    // Starts a call: opens the port when it is closed (ESerialError when it
    // cannot), initialises the modem and dials. EAlreadyOpen when another
    // dialler of this program has a call on the same device; ESerialError
    // when a call of this dialler is in progress. The end of the dial comes
    // as dialFinished().
    void dial(const QString &dialText);
    // Ends a dial in progress (or the wait before a redial) with Cancelled;
    // a call that is up is hung up (hangUp()).
    void cancel();
    // Hangs up: a call that is up by the escape or DTR, then ATH; a dial in
    // progress is cancelled first. The port is closed when the dialler opened
    // it, and hungUp() follows (at once when there was no call).
    void hangUp();

signals:
    // A line of the call's progress ("Dialing 5551234", "Connected at 9600").
    void status(const QString &text);
    // Once per dial(): Connected, or why there is no call.
    void dialFinished(kwa::serial::DialResult result);
    // The modem reported NO CARRIER while the call was up: the other side hung
    // up. The port stays open for its owner to close.
    void carrierLost();
    // The hang-up is done.
    void hungUp();

private:
    enum class Step
    {
        None,
        EscapeGuardBefore,
        EscapeWaitOk,
        DtrDown,
        HangUpWaitOk,
    };

    void startAttempt();
    void sendDial();
    void onPacket(const QByteArray &data);
    void onLine(const QString &line);
    void onTimer();
    void onCarrierLost();
    void dialEnded(DialResult result);
    void startHangUp();
    void sendHangUp();
    void hangUpDone();
    void send(const QByteArray &command);
    void startTimer(int milliseconds);
    void claim();
    void release();
    void closeOwnPort();

    QPointer<SerialPort> m_port;
    ModemSettings m_settings;
    DataPacket *m_lines;
    DataPacket *m_carrier;
    QTimer *m_timer;
    State m_state = State::Idle;
    Step m_step = Step::None;
    DialResult m_result = DialResult::Cancelled;
    int m_speed = 0;
    int m_attempt = 0;
    QString m_address;
    QString m_claimed;
    bool m_openedPort = false;
};

} // namespace kwa::serial
