/*
 * Stands between the line and the register. feed() collects command lines while off line and
 * passes data on while on line; a dial that connects switches over at once, even for later bytes
 * of the same feed(). The way back takes two steps: feed() spots the escape and a later tick()
 * completes it. No timer runs here, so the caller must call tick() when msToNextTick() says, on
 * the same clock as feed(). m_callUp stays set after an escape, which lets ATO resume the call.
 */
#include "sim_modem.h"

namespace sim {

namespace {

struct ResultText
{
    const char *name;
    const char *text; // empty: no result
    int code; // numeric result (V0)
};

// dial() falls back to the first entry for an unknown name, so "connect" has to stay first.
const ResultText Results[] = {
    {"connect", "CONNECT", 1},
    {"busy", "BUSY", 7},
    {"no-carrier", "NO CARRIER", 3},
    {"no-answer", "NO ANSWER", 8},
    {"no-dialtone", "NO DIALTONE", 6},
    {"error", "ERROR", 4},
    {"silent", "", -1},
};

const ResultText *findResult(const QString &name)
{
    for (const ResultText &result : Results) {
        if (name.trimmed().compare(QLatin1String(result.name), Qt::CaseInsensitive) == 0)
            return &result;
    }
    return nullptr;
}

// The number after position `at` (0 when none); `at` moves past it.
int numberAt(const QByteArray &text, qsizetype &at)
{
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + (text[at++] - '0');
    return value;
}

} // namespace

bool isModemResult(const QString &name)
{
    return findResult(name) != nullptr;
}

// The settings are held by reference: they must outlive the modem, and later changes to them take
// effect here.
Modem::Modem(ModemSettings &settings, Io io)
    : m_settings(settings)
    , m_io(std::move(io))
{ }

void Modem::feed(const QByteArray &bytes, qint64 nowMs)
{
    for (const char byte : bytes) {
        if (!m_online) {
            commandByte(byte);
            continue;
        }
        // "+++" counts only after a guard time of silence; anything after it
        // within the guard time calls the escape off.
        m_escapeAtMs = -1;
        // With guardMs 1000 and the last byte at 5000, a "+" at 6200 starts the count, the next
        // two count whatever their spacing, and a third at 6300 arms the escape. The plus signs
        // still reach the register.
        if (byte == '+' && (m_plusCount > 0 || nowMs - m_lastByteMs >= m_settings.guardMs)) {
            if (++m_plusCount == 3) {
                m_plusCount = 0;
                m_escapeAtMs = nowMs;
            }
        } else {
            m_plusCount = 0;
        }
        m_lastByteMs = nowMs;
        m_io.toRegister(QByteArray(1, byte));
    }
}

void Modem::tick(qint64 nowMs)
{
    if (m_escapeAtMs < 0 || nowMs - m_escapeAtMs < m_settings.guardMs)
        return;
    m_escapeAtMs = -1;
    m_online = false;
    m_io.note(QStringLiteral("modem: escape to command mode"));
    respond(QStringLiteral("OK"), 0);
}

qint64 Modem::msToNextTick(qint64 nowMs) const
{
    if (m_escapeAtMs < 0)
        return -1;
    // Third "+" at 6300, guard time 1000, now 6900: 400 ms are left. An overdue escape gives 0,
    // since -1 means nothing is pending.
    return qMax<qint64>(0, m_escapeAtMs + m_settings.guardMs - nowMs);
}

void Modem::dropCarrier()
{
    if (!m_callUp)
        return;
    m_io.note(QStringLiteral("modem: carrier dropped"));
    m_callUp = false;
    m_online = false;
    // A pending escape has to go too, or tick() would add an OK after the NO CARRIER.
    m_escapeAtMs = -1;
    m_plusCount = 0;
    respond(QStringLiteral("NO CARRIER"), 3);
}

void Modem::commandByte(char byte)
{
    if (byte == '\n')
        return;
    if (byte == '\b') {
        m_line.chop(1);
        return;
    }
    if (byte != '\r') {
        // Characters past 255 are lost, but the shortened line still runs at the carriage return.
        if (m_line.size() < 255)
            m_line += byte;
        return;
    }
    const QByteArray line = m_line;
    m_line.clear();
    // The echo comes in one piece before the command runs, so ATE0 is itself still echoed.
    if (m_echo)
        m_io.write(line + '\r');
    command(line.trimmed());
}

void Modem::command(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    if (!line.toUpper().startsWith("AT")) {
        m_io.note(QStringLiteral("modem: ignored %1").arg(QString::fromLatin1(line)));
        return;
    }
    m_io.note(QStringLiteral("modem: %1").arg(QString::fromLatin1(line)));
    const QByteArray text = line.mid(2).toUpper();
    qsizetype at = 0;
    // A line may hold several commands, run left to right with one OK at the end: ATE0V1 sets
    // both. An error stops the line but keeps the settings made before it. A missing number reads
    // as 0, so ATE turns the echo off.
    while (at < text.size()) {
        const char c = text[at++];
        switch (c) {
        case ' ':
            break;
        case 'D':
            dial(text.mid(at).trimmed());
            return;
        case 'O':
            numberAt(text, at);
            if (!m_callUp) {
                respond(QStringLiteral("NO CARRIER"), 3);
                return;
            }
            m_online = true;
            m_plusCount = 0;
            respond(QStringLiteral("CONNECT %1").arg(m_settings.speed), 1);
            return;
        case 'A':
            respond(QStringLiteral("NO CARRIER"), 3);
            return;
        case 'E':
            m_echo = numberAt(text, at) != 0;
            break;
        case 'V':
            m_verbose = numberAt(text, at) != 0;
            break;
        case 'Q':
            m_quiet = numberAt(text, at) != 0;
            break;
        case 'H':
            if (numberAt(text, at) == 0)
                hangUp();
            break;
        case 'Z':
            numberAt(text, at);
            hangUp();
            m_echo = m_verbose = true;
            m_quiet = false;
            break;
        case 'I':
            numberAt(text, at);
            m_io.write("\r\nKwa simulator modem\r\n");
            break;
        case 'X':
        case 'L':
        case 'M':
            numberAt(text, at);
            break;
        case '&':
            if (at >= text.size() || text[at] < 'A' || text[at] > 'Z') {
                respond(QStringLiteral("ERROR"), 4);
                return;
            }
            ++at;
            numberAt(text, at);
            break;
        case 'S': {
            const qsizetype start = at;
            numberAt(text, at);
            if (at == start || at >= text.size()) {
                respond(QStringLiteral("ERROR"), 4);
                return;
            }
            // Register values are parsed but not stored: S7=60 is accepted, and S7? still answers
            // 000.
            if (text[at] == '?') {
                ++at;
                m_io.write("\r\n000\r\n");
            } else if (text[at] == '=') {
                ++at;
                numberAt(text, at);
            } else {
                respond(QStringLiteral("ERROR"), 4);
                return;
            }
            break;
        }
        default:
            respond(QStringLiteral("ERROR"), 4);
            return;
        }
    }
    respond(QStringLiteral("OK"), 0);
}

void Modem::dial(const QByteArray &number)
{
    ++m_dials;
    const QStringList &list = m_settings.results;
    // m_dials is already raised: with {busy, connect}, dial 1 takes index 0, dial 2 index 1, and
    // dial 3 min(3, 2) - 1, which is 1 again.
    const QString name = list.isEmpty() ? QStringLiteral("connect") : list.at(qMin(m_dials, list.size()) - 1);
    const ResultText *result = findResult(name);
    if (!result)
        result = &Results[0];
    QString text = QString::fromLatin1(result->text);
    if (result->code == 1)
        text += QStringLiteral(" %1").arg(m_settings.speed);
    m_io.note(QStringLiteral("modem: dial %1: %2")
                  .arg(QString::fromLatin1(number), text.isEmpty() ? QStringLiteral("no result") : text));
    if (result->code < 0)
        return;
    if (result->code == 1) {
        m_callUp = true;
        m_online = true;
        m_plusCount = 0;
        m_escapeAtMs = -1;
        // A time far in the past lets "+++" count straight after CONNECT, with no earlier byte to
        // wait out.
        m_lastByteMs = -1000000;
    }
    respond(text, result->code);
}

void Modem::respond(const QString &text, int code)
{
    // Quiet mode hides result codes only; the ATI text and the answer to S7? are written directly.
    if (m_quiet)
        return;
    if (m_verbose)
        m_io.write("\r\n" + text.toLatin1() + "\r\n");
    else
        m_io.write(QByteArray::number(code) + '\r');
}

void Modem::hangUp()
{
    if (!m_callUp)
        return;
    m_io.note(QStringLiteral("modem: hung up"));
    m_callUp = false;
    m_online = false;
}

} // namespace sim
