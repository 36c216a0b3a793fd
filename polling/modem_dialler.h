#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace kwa::serial {
class SerialPort;
}

// What a polling session needs of a modem: dial a number on the modem's
// serial port, learn how the call went, hang up, and hear when a connected
// call ends. The program sets the maker once at start-up (the AT-command
// dialler of the serial layer); tests set a stand-in. Without a maker a
// machine reached by modem cannot be polled (the logon fails).
//
// Everything runs on the program's one thread.

enum class TDialResult
{
    Connected, // the carrier stands; the port carries the register's line
    Busy, // the number was busy
    NoCarrier, // the call did not connect
    NoAnswer, // nobody answered
    NoDialTone, // no line on the modem
    Error, // the modem refused or did not answer the commands
};

// "Connected", "Busy", "No Carrier", "No Answer", "No Dial Tone", "Error".
QString DialResultText(TDialResult result);

class IModemDialler
{
public:
    // `result` once per call; `modemText` what the modem last said ("BUSY",
    // "CONNECT 9600"), for the progress lines.
    using TDialDone = std::function<void(TDialResult result, const QString &modemText)>;

    virtual ~IModemDialler();

    // Opens the modem's port when it is closed and dials `number`. `done` is
    // called exactly once, later, from the event loop (never from inside
    // Dial), unless HangUp comes first. Raises on an error of the port's open.
    virtual void Dial(const QString &number, TDialDone done) = 0;
    // Ends the call or the dialling; `done` is not called after it, nor the
    // closed handler. The port is left open to its owner.
    virtual void HangUp() = 0;
    // Called (from the event loop) when a connected call ends from the other
    // side or the modem drops the carrier.
    virtual void SetLineClosedHandler(std::function<void()> handler) = 0;
    // The dials of one call: a busy line, no answer or no carrier is dialled
    // again after `retryWaitMs` until `attempts` dials are used up. Without
    // it a call is dialled once.
    virtual void SetAttempts(int attempts, int retryWaitMs) = 0;
    // Keeps a log of the calls: every step of a call (initialising, dialling,
    // its result, the hang-up) is appended to the file, a line each with its
    // date and time. An empty name keeps none (the default).
    virtual void SetLogFile(const QString &fileName) = 0;
};

// Makes the dialler of a modem device (the machine's port text when it is
// no direct port) over the serial port that the communication window owns;
// the dialler names and opens that port itself.
using TModemDiallerMaker
    = std::function<std::unique_ptr<IModemDialler>(const QString &device, kwa::serial::SerialPort &port)>;

void SetModemDiallerMaker(TModemDiallerMaker maker);
const TModemDiallerMaker &ModemDiallerMaker();
