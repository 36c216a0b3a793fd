#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

namespace kwa::eventloop {
class DeadlineTimer;
}

// A data packet picks one kind of message out of what arrives on a serial
// port: it waits for its start condition, collects until its end condition,
// and delivers the bytes, start and end included, through packetReceived().
//
// Start: a start string, or any data (an empty start string). End: an end
// string, a packet size, either of the two whichever comes first, or DLE
// framing (below); with no end condition the packet is complete on its start.
// In start and end strings the byte '?' matches any byte. Matching is exact
// (case-sensitive).
//
// DLE framing is the end of the register's data frames: inside the packet DLE
// bytes are taken in pairs, a DLE followed by a second DLE being one data
// byte; the end is the first DLE that is not the first byte of such a pair and
// is followed by ETX, plus a fixed number of trailer bytes (the CRC) whatever
// their values. So DLE DLE ETX inside the data does not end the frame.
//
// Several packets may share a port. Each byte that arrives is offered once,
// in order, to the packets enabled at that moment, in the order they were
// attached. The first packet whose start condition is met owns the line: the
// bytes that follow go to it alone until it completes, times out or is
// disabled, and the others begin their search afresh after it. A packet that
// is enabled sees only bytes that arrive (or are still to be offered) from
// then on.
//
// Threading: as its port (serial_port.h): the GUI thread only.
namespace kwa::serial {

class SerialPort;

class DataPacket : public QObject
{
    Q_OBJECT

public:
    explicit DataPacket(SerialPort *port = nullptr, QObject *parent = nullptr);
    ~DataPacket() override;

    SerialPort *port() const { return m_port; }
    // Attaches the packet to a port (detaching it from its former one); its
    // collected data is dropped.
    void setPort(SerialPort *port);

    // A new packet is disabled. Enabling an enabled packet changes nothing
    // (a packet in the middle of its data goes on collecting); disabling
    // drops the data collected so far.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on);
    // After a delivery the packet stays enabled and looks for its next start
    // (auto-enable), or is disabled (one-shot, the default).
    bool autoEnable() const { return m_autoEnable; }
    void setAutoEnable(bool on) { m_autoEnable = on; }

    // Changing a condition drops the data collected so far.
    QByteArray startString() const { return m_start; }
    void setStartString(const QByteArray &start);
    bool startsOnAnyData() const { return m_start.isEmpty(); }
    QByteArray endString() const { return m_end; }
    void setEndString(const QByteArray &end);
    // Length of the whole packet, start included; 0 for none.
    int packetSize() const { return m_packetSize; }
    void setPacketSize(int bytes);
    bool isDleFramed() const { return m_dleFramed; }
    int trailerLength() const { return m_trailer; }
    // DLE framing in place of an end string (which it overrides).
    void setDleFraming(bool on, int trailerLength = 2);

    // A packet that grows past this length is dropped unfinished, tooLong()
    // is signalled and the search begins again; it bounds what a line of
    // noise can make us hold.
    int maximumLength() const { return m_maximumLength; }
    void setMaximumLength(int bytes);

    // Milliseconds a packet has from its start to its end; when they pass,
    // the data is dropped, timedOut() is signalled and the packet, still
    // enabled, looks for its next start. 0: no time-out.
    int timeout() const { return m_timeout; }
    void setTimeout(int milliseconds);

    // True between the start and the end of a packet.
    bool isCollecting() const { return m_collecting; }

signals:
    void packetReceived(const QByteArray &data);
    void timedOut();
    // A packet was dropped for growing past the maximum length.
    void tooLong();

private:
    friend class SerialPort;
    enum class Feed
    {
        Nothing,
        Started,
        Completed,
        Dropped
    };

    Feed feed(char byte);
    Feed feedCollecting(const char *bytes, qsizetype count, qsizetype *used);
    Feed afterByte();
    Feed endAfter(char byte, qsizetype size);
    void resetMatch();
    QByteArray takePacket();
    void onTimeout();
    void release();
    void logEvent(const QString &text);

    QPointer<SerialPort> m_port;
    // The time the packet being collected has: set for every packet without
    // restarting the event loop's timer each time.
    kwa::eventloop::DeadlineTimer *m_timer;
    bool m_enabled = false;
    bool m_autoEnable = false;
    QByteArray m_start;
    QByteArray m_end;
    int m_packetSize = 0;
    bool m_dleFramed = false;
    int m_trailer = 2;
    int m_maximumLength = 65536;
    int m_timeout = 0;

    // Matching state.
    bool m_collecting = false;
    QByteArray m_data; // before the start: the last bytes seen, as long as the start string
    bool m_dlePending = false; // the last byte was a DLE not yet paired
    int m_trailerLeft = -1; // trailer bytes still to come after DLE ETX; -1 before it
    qsizetype m_lastLength = 0; // of the last packet delivered
};

} // namespace kwa::serial
