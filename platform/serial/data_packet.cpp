#include "platform/serial/data_packet.h"

#include "platform/eventloop/deadline_timer.h"
#include "platform/serial/serial_port.h"

#include <utility>

namespace kwa::serial {

namespace {

constexpr char Dle = 0x10;
constexpr char Etx = 0x03;
constexpr char Wildcard = '?';

// Whether the bytes of `data` from `at` on match `pattern`, '?' matching any byte.
bool matchesAt(const QByteArray &data, qsizetype at, const QByteArray &pattern)
{
    if (at < 0 || at + pattern.size() > data.size())
        return false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) != Wildcard && pattern.at(i) != data.at(at + i))
            return false;
    }
    return true;
}

} // namespace

DataPacket::DataPacket(SerialPort *port, QObject *parent)
    : QObject(parent)
    , m_timer(new kwa::eventloop::DeadlineTimer(this))
{
    connect(m_timer, &kwa::eventloop::DeadlineTimer::expired, this, &DataPacket::onTimeout);
    setPort(port);
}

DataPacket::~DataPacket()
{
    if (m_port)
        m_port->detach(this);
}

void DataPacket::setPort(SerialPort *port)
{
    if (port == m_port)
        return;
    resetMatch();
    if (m_port)
        m_port->detach(this);
    m_port = port;
    if (m_port)
        m_port->attach(this);
}

void DataPacket::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    resetMatch();
    m_enabled = on;
}

void DataPacket::setStartString(const QByteArray &start)
{
    resetMatch();
    m_start = start;
}

void DataPacket::setEndString(const QByteArray &end)
{
    resetMatch();
    m_end = end;
}

void DataPacket::setPacketSize(int bytes)
{
    resetMatch();
    m_packetSize = qMax(0, bytes);
}

void DataPacket::setDleFraming(bool on, int trailerLength)
{
    resetMatch();
    m_dleFramed = on;
    m_trailer = qMax(0, trailerLength);
}

void DataPacket::setMaximumLength(int bytes)
{
    resetMatch();
    m_maximumLength = qMax(1, bytes);
}

void DataPacket::setTimeout(int milliseconds)
{
    m_timeout = qMax(0, milliseconds);
}

DataPacket::Feed DataPacket::feed(char byte)
{
    if (m_collecting) {
        m_data.append(byte);
        return afterByte();
    }
    if (!m_start.isEmpty()) {
        // Slide a window as long as the start string over the stream.
        m_data.append(byte);
        if (m_data.size() > m_start.size())
            m_data.remove(0, m_data.size() - m_start.size());
        if (!matchesAt(m_data, 0, m_start) || m_data.size() != m_start.size())
            return Feed::Nothing;
    } else {
        m_data = QByteArray(1, byte);
    }
    m_collecting = true;
    m_dlePending = false;
    m_trailerLeft = -1;
    // Room for a packet as long as the last one delivered, taken at once.
    m_data.reserve(qMin<qsizetype>(m_lastLength, m_maximumLength));
    if (m_timeout > 0)
        m_timer->startFromNow(m_timeout);
    const Feed result = afterByte();
    return result == Feed::Nothing ? Feed::Started : result;
}

// Looks at the byte just collected (the last of m_data) for the end.
DataPacket::Feed DataPacket::afterByte()
{
    return endAfter(m_data.back(), m_data.size());
}

// Whether the packet ends with `byte`, which makes it `size` bytes long. An
// end string is matched in m_data, which must then hold those bytes already.
// Moves the DLE pairing on.
DataPacket::Feed DataPacket::endAfter(char byte, qsizetype size)
{
    const bool hasEnd = m_dleFramed || !m_end.isEmpty() || m_packetSize > 0;
    if (!hasEnd)
        return Feed::Completed;
    if (m_packetSize > 0 && size >= m_packetSize)
        return Feed::Completed;

    if (m_dleFramed) {
        // The start string itself is not part of the DLE pairing.
        if (size > m_start.size()) {
            if (m_trailerLeft > 0) {
                --m_trailerLeft;
            } else if (m_dlePending) {
                m_dlePending = false;
                if (byte == Etx)
                    m_trailerLeft = m_trailer;
                // DLE DLE is one data byte; a DLE before any other byte is data too.
            } else if (byte == Dle) {
                m_dlePending = true;
            }
            if (m_trailerLeft == 0)
                return Feed::Completed;
        }
    } else if (!m_end.isEmpty() && size >= m_start.size() + m_end.size()
        && matchesAt(m_data, size - m_end.size(), m_end)) {
        return Feed::Completed;
    }

    if (size >= m_maximumLength)
        return Feed::Dropped;
    return Feed::Nothing;
}

// Feeds a packet that is collecting the bytes that belong to it: up to the
// one that completes it or makes it too long, else all; `used` tells how
// many. Without an end string to match the bytes are looked at first and
// then added in one piece.
DataPacket::Feed DataPacket::feedCollecting(const char *bytes, qsizetype count, qsizetype *used)
{
    if (!m_collecting || count <= 0 || (!m_dleFramed && !m_end.isEmpty())) {
        *used = count > 0 ? 1 : 0;
        return count > 0 ? feed(bytes[0]) : Feed::Nothing;
    }
    qsizetype size = m_data.size();
    Feed result = Feed::Nothing;
    qsizetype taken = 0;
    while (taken < count && result == Feed::Nothing)
        result = endAfter(bytes[taken++], ++size);
    m_data.append(bytes, taken);
    *used = taken;
    return result;
}

void DataPacket::resetMatch()
{
    const bool wasCollecting = m_collecting;
    m_collecting = false;
    m_timer->stop();
    m_data.clear();
    m_dlePending = false;
    m_trailerLeft = -1;
    if (wasCollecting)
        release();
}

QByteArray DataPacket::takePacket()
{
    QByteArray data = std::exchange(m_data, QByteArray());
    m_lastLength = data.size();
    m_collecting = false;
    m_timer->stop();
    m_dlePending = false;
    m_trailerLeft = -1;
    if (!m_autoEnable)
        m_enabled = false;
    return data;
}

void DataPacket::onTimeout()
{
    const qsizetype held = m_data.size();
    resetMatch();
    logEvent(QStringLiteral("Packet %1 timed out after %2 bytes").arg(objectName()).arg(held));
    emit timedOut();
}

void DataPacket::release()
{
    if (m_port)
        m_port->packetReleased(this);
}

void DataPacket::logEvent(const QString &text)
{
    if (m_port)
        m_port->logEvent(text);
}

} // namespace kwa::serial
