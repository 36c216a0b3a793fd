#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// A Hayes modem in front of the simulated register: in command mode it
// answers AT commands; a dial gets the result configured for it, and after a
// CONNECT the line is the register's until "+++" (between two guard times of
// silence) brings the modem back to command mode, where ATH hangs up and ATO
// goes back on line.
namespace sim {

struct ModemSettings
{
    bool enabled = false;
    // The result of each dial in turn ("connect", "busy", "no-carrier",
    // "no-answer", "no-dialtone", "error", "silent": no result at all); the
    // last one answers every further dial.
    QStringList results {QStringLiteral("connect")};
    int speed = 9600; // given with CONNECT
    int guardMs = 1000; // silence before and after "+++"
};

// The names results may take; false when a name is none of them.
bool isModemResult(const QString &name);

class Modem
{
public:
    struct Io
    {
        std::function<void(const QByteArray &)> write; // bytes onto the line
        std::function<void(const QByteArray &)> toRegister; // line data while on line
        std::function<void(const QString &)> note; // a line of the log
    };

    Modem(ModemSettings &settings, Io io);

    // Bytes from the line, at a time in milliseconds (any steady clock).
    void feed(const QByteArray &bytes, qint64 nowMs);
    // Lets time pass: an escape whose guard time is over takes effect.
    void tick(qint64 nowMs);
    // Milliseconds until tick() has something to do; -1 for nothing.
    qint64 msToNextTick(qint64 nowMs) const;

    bool online() const { return m_online; }
    bool callUp() const { return m_callUp; }
    int dials() const { return m_dials; }
    // The other side hangs up: NO CARRIER, back to command mode.
    void dropCarrier();

private:
    void commandByte(char byte);
    void command(const QByteArray &line);
    void dial(const QByteArray &number);
    void respond(const QString &text, int code);
    void hangUp();

    ModemSettings &m_settings;
    Io m_io;
    bool m_echo = true;
    bool m_verbose = true;
    bool m_quiet = false;
    bool m_online = false;
    bool m_callUp = false;
    int m_dials = 0;
    QByteArray m_line;
    // Escape detection while on line.
    qint64 m_lastByteMs = -1000000;
    int m_plusCount = 0;
    qint64 m_escapeAtMs = -1; // when the third "+" came; -1 none pending
};

} // namespace sim
