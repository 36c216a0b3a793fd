/*
 * Adapts the serial layer's signal-driven dialler to the session's callback interface. Dial stores
 * a one-shot callback, status texts are logged with the newest one kept, and the finished signal
 * goes through Finish, which posts result and text to the event loop. A lost carrier is posted the
 * same way to the line-closed handler. HangUp and the destructor drop both callbacks before they
 * touch the line, so a signal raised by hanging up finds nothing to call.
 */
#include "polling/serial_modem_dialler.h"

#include "platform/paths/whole_file.h"
#include "platform/serial/modem_dialler.h"
#include "platform/serial/serial_port.h"
#include "polling/poll_clock.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

using kwa::serial::DialResult;
using kwa::serial::ModemDialler;

namespace {

class TSerialModemDialler : public IModemDialler
{
public:
    explicit TSerialModemDialler(kwa::serial::SerialPort &port)
        : m_dialler(&port)
    {
        QObject::connect(&m_dialler, &ModemDialler::status, &m_dialler, [this](const QString &text) {
            m_lastText = text;
            Log(text);
        });
        QObject::connect(&m_dialler, &ModemDialler::dialFinished, &m_dialler, [this](DialResult result) {
            // The session hears of it from the event loop, never from inside
            // a call of its own (cancel reports from inside).
            Finish(SessionDialResult(int(result)));
        });
        QObject::connect(&m_dialler, &ModemDialler::carrierLost, &m_dialler, [this] {
            if (!m_closed)
                return;
            // The handler is copied into the posted call, so clearing m_closed meanwhile cannot
            // empty it; with the dialler as context, the call is dropped if the dialler is
            // destroyed first.
            QTimer::singleShot(0, &m_dialler, [handler = m_closed] { handler(); });
        });
    }

    ~TSerialModemDialler() override
    {
        m_done = {};
        m_closed = {};
        // Hung up here while the strings still exist: m_dialler is declared first and so destroyed
        // last, after the members its status handler writes to.
        if (m_dialler.state() != ModemDialler::State::Idle)
            m_dialler.hangUp();
    }

    void Dial(const QString &number, TDialDone done) override
    {
        // Stored before dialling, so a result signalled from inside dial() already finds its
        // callback.
        m_done = std::move(done);
        m_lastText.clear();
        m_dialler.dial(number);
    }

    void HangUp() override
    {
        m_done = {};
        m_closed = {};
        m_dialler.hangUp();
    }

    void SetLineClosedHandler(std::function<void()> handler) override { m_closed = std::move(handler); }

    void SetLogFile(const QString &fileName) override { m_logFile = fileName; }

    void SetAttempts(int attempts, int retryWaitMs) override
    {
        kwa::serial::ModemSettings settings = m_dialler.settings();
        // Out-of-range values are clamped, so (0, -5) becomes one attempt and no wait; the other
        // settings keep their current values.
        settings.attempts = qMax(1, attempts);
        settings.retryWaitMs = qMax(0, retryWaitMs);
        m_dialler.setSettings(settings);
    }

private:
    // A line of the call log; a log that cannot be written is left out, the
    // call goes on.
    void Log(const QString &text) const
    {
        if (m_logFile.isEmpty())
            return;
        // Added whole or not at all: the log never ends in a cut line.
        const QDateTime now = TDateTime::FromDays(PollNow()).ToDateTime();
        const QString unwritten = kwa::wholefile::append(m_logFile,
            (now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral(" : ") + text + u'\n').toUtf8());
        Q_UNUSED(unwritten);
    }

    void Finish(TDialResult result)
    {
        if (!m_done)
            return;
        TDialDone done = std::move(m_done);
        // A moved-from std::function is in an unspecified state, so it is emptied explicitly; a
        // second result for the same dial then stops at the test above.
        m_done = {};
        QString text = m_lastText;
        // A known speed replaces the last status text, so 9600 gives "CONNECT 9600"; at speed 0
        // the status text stands.
        if (result == TDialResult::Connected && m_dialler.connectSpeed() > 0)
            text = QStringLiteral("CONNECT %1").arg(m_dialler.connectSpeed());
        QTimer::singleShot(0, &m_dialler, [done, result, text] { done(result, text); });
    }

    ModemDialler m_dialler;
    TDialDone m_done;
    std::function<void()> m_closed;
    QString m_lastText;
    QString m_logFile;
};

} // namespace

TDialResult SessionDialResult(int serialResult)
{
    switch (DialResult(serialResult)) {
    case DialResult::Connected:
        return TDialResult::Connected;
    case DialResult::Busy:
        return TDialResult::Busy;
    case DialResult::NoCarrier:
        return TDialResult::NoCarrier;
    case DialResult::NoAnswer:
        return TDialResult::NoAnswer;
    case DialResult::NoDialTone:
        return TDialResult::NoDialTone;
    case DialResult::Error:
    case DialResult::NoResponse:
    case DialResult::Cancelled:
    case DialResult::BadNumber:
        break;
    }
    return TDialResult::Error;
}

std::unique_ptr<IModemDialler> MakeSerialModemDialler(const QString &device, kwa::serial::SerialPort &port)
{
    const QString portName = ModemDialler::devicePortName(device);
    // A device without a port name in the table leaves the port's present name in place.
    if (!portName.isEmpty())
        port.setPortName(portName);
    return std::make_unique<TSerialModemDialler>(port);
}
