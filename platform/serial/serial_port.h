#pragma once

#include "platform/base/exception.h"
#include "platform/serial/port_trace.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QSerialPort;
class QSocketNotifier;

// The serial line: a port over QSerialPort with the settings, line states,
// trace and log the communication window and the register link use, and the
// data packets (data_packet.h) that pick frames out of what arrives.
//
// Threading: a port, its packets and everything they signal live on the
// thread that made them (the GUI thread). Data is taken from the device when
// QSerialPort reports it through the event loop, or, while a packet collects
// under a read interval, at the ticks of the read clock (a timer of the same
// thread); packets are matched and delivered right there, never on another
// thread.
namespace kwa::serial {

KWA_DECLARE_EXCEPTION(ESerialError, Exception)

class DataPacket;
class HeldReadClock;

enum class Parity
{
    None,
    Odd,
    Even,
    Mark,
    Space
};
enum class StopBits
{
    One,
    OneAndHalf,
    Two
};

// Line errors as the program numbers them. A break arrives as its own flag.
enum class LineError
{
    Undefined = 0,
    BufferOverrun = 1, // our input buffer was full; the oldest bytes were dropped
    UartOverrun = 2,
    Parity = 3,
    Framing = 4,
};

// The state of a port's input lines (all false when they cannot be read).
struct LineStates
{
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
    bool ri = false;
};

class SerialPort : public QObject
{
    Q_OBJECT

public:
    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    // The device a port name stands for: "COMn" (any case) is the value
    // "COMn" of HKLM "Software\KwaParlan\Ports" when it is set, else
    // "/dev/ttyS<n-1>"; any other name is a device path used as given.
    static QString devicePath(const QString &portName);

    QString portName() const { return m_portName; }
    void setPortName(const QString &name);
    // Shorthand for the name "COMn".
    void setPortNumber(int number);
    // The device opened (or to be opened).
    QString device() const { return devicePath(m_portName); }

    // Settings. They may be changed while the port is open; a change of the
    // line's mode (speed, character format, stop bits, flow control) waits
    // until what was written before it has left the line (drainOutput), then
    // takes effect (a refused change is logged and keeps the stored value).
    int baudRate() const { return m_baudRate; }
    void setBaudRate(int baud);
    int dataBits() const { return m_dataBits; } // 5 to 8
    void setDataBits(int bits);
    Parity parity() const { return m_parity; }
    void setParity(Parity parity);
    StopBits stopBits() const { return m_stopBits; }
    void setStopBits(StopBits stopBits);
    // RTS/CTS hardware flow control.
    bool hardwareFlowControl() const { return m_hardwareFlow; }
    void setHardwareFlowControl(bool on);
    // The buffered-byte counts at which the sender is to be held off and let
    // go again. They are kept as settings only: the kernel's serial driver
    // does the RTS/CTS flow control with its own buffer levels.
    int flowOffThreshold() const { return m_flowOff; }
    int flowOnThreshold() const { return m_flowOn; }
    void setFlowThresholds(int flowOff, int flowOn);
    // Bytes the input buffer holds at most; when more arrive the oldest give
    // way and a BufferOverrun line error is signalled.
    int inputBufferSize() const { return m_inputBufferSize; }
    void setInputBufferSize(int bytes);
    // Milliseconds between looks at the device while a packet is in the
    // middle of its data: what arrives meanwhile is taken in one read, not at
    // a wake-up for every few bytes the device hands over. A packet's end is
    // seen up to that much later. The ports that hold with the same interval
    // look together, at the ticks of one timer: a port that begins to hold
    // while others do has its first look at their next tick, which may come
    // sooner. 0 (the default): every arrival is taken at once.
    int readInterval() const { return m_readInterval; }
    void setReadInterval(int milliseconds);
    // Bytes waiting to go out at most; a write that would pass it is refused.
    int outputBufferSize() const { return m_outputBufferSize; }
    void setOutputBufferSize(int bytes);

    // Opens the device with the settings above, whatever settings the line
    // was left with, and leaves it open to no one else only through its lock
    // file; raises ESerialError with the port name, the device and the reason
    // when it cannot (a lock file held by a living process is named, with
    // that process; a line another program holds for its exclusive use is
    // busy; otherwise the system's reason). Opening an open port does
    // nothing.
    void open();
    // Closes the device; the input buffer is emptied, packets in progress
    // are dropped, and the trace and the log are written to their files when
    // they are on and named.
    void close();
    bool isOpen() const;

    // Queues bytes for sending. False, and nothing queued, when the port is
    // closed, when the output buffer cannot take them all, or when the device
    // refuses them.
    bool write(const QByteArray &bytes);
    // Bytes queued and not yet handed to the device.
    qint64 outputCount() const;
    // Bytes received and not yet taken: by a delivered packet (which takes
    // everything up to its last byte), by read() or by a flush. Bytes that a
    // packet in progress is collecting count too.
    qint64 inputCount() const;
    // Takes up to maxBytes from the front of the input buffer (all when
    // negative). Bytes read are no longer offered to packets.
    QByteArray read(qint64 maxBytes = -1);
    // Discards the input buffer, what the device still holds, and the data of
    // packets in progress.
    void flushInput();
    // Discards what is waiting to go out.
    void flushOutput();

    // Input line states (CTS, DSR, DCD, RI); all false when the port is
    // closed or the device has none (a pseudo-terminal: after the first
    // failed look, it is not asked again until the port is opened anew).
    LineStates lineStates();
    // Output lines. False when the port is closed or the device refuses
    // (RTS cannot be set by hand under hardware flow control).
    bool setDtr(bool on);
    bool setRts(bool on);

    // Trace: the last bytes in and out and the added text lines.
    bool isTracing() const { return m_tracing; }
    void setTracing(bool on);
    int traceSize() const { return m_trace.capacity(); }
    void setTraceSize(int bytes) { m_trace.setCapacity(bytes); }
    QString traceFileName() const { return m_traceFileName; }
    void setTraceFileName(const QString &fileName) { m_traceFileName = fileName; }
    const PortTrace &trace() const { return m_trace; }
    // Writes the trace to its file (anew, or appended to) and empties it;
    // false when no file is named or it cannot be written.
    bool dumpTrace(bool append = false);

    // Log: a line per port event and per added text line.
    bool isLogging() const { return m_logging; }
    void setLogging(bool on);
    int logSize() const { return m_log.capacity(); }
    void setLogSize(int bytes) { m_log.setCapacity(bytes); }
    QString logFileName() const { return m_logFileName; }
    void setLogFileName(const QString &fileName) { m_logFileName = fileName; }
    const PortLog &log() const { return m_log; }
    bool dumpLog(bool append = false);

    // Adds a text line to the trace and the log (each when it is on); does
    // nothing while the port is closed.
    void addTraceLine(const QString &text);

signals:
    // `count` new bytes arrived; they have been offered to the packets
    // already, and what no packet took waits in the input buffer.
    void dataArrived(qint64 count);
    // `count` bytes were queued for sending (a successful write()).
    void dataWritten(qint64 count);
    // A line error (or a break, with isBreak set) on the device.
    void lineError(kwa::serial::LineError code, bool isBreak);

private:
    friend class DataPacket;
    friend class HeldReadClock;
    void attach(DataPacket *packet);
    void detach(DataPacket *packet);
    void packetReleased(DataPacket *packet);

    void onReadyRead();
    void holdReadsWhileCollecting();
    void resumeReads();
    void lookWhileHeld();
    bool readHeldDevice();
    void onErrorOccurred(int error);
    void dispatch();
    bool drainDevice();
    void takeIn(qsizetype count);
    void checkErrorCounters();
    void resetPackets();
    // The line's whole mode from these settings, applied to the open device;
    // a refusal is logged by changeLine, and given with its reason by
    // applySettings.
    bool changeLine(int dataBits, Parity parity, StopBits stopBits, bool hardwareFlow);
    bool applySettings(int dataBits, Parity parity, StopBits stopBits, bool hardwareFlow, QString *reason);
    // Waits until what was written has left the line: the bytes still held
    // are handed to the device, the device's queue empties, and the
    // transmitter sends its last bytes. Bounded by the bytes' time on the
    // line; false (logged) when a line held off by its flow control still
    // keeps some. Blocks the thread: a mode changes after a few bytes only
    // (the switch strings), never after a block.
    bool drainOutput();
    void logEvent(const QString &text);
    void writeFilesOnClose();

    QSerialPort *m_port;
    QString m_portName;
    int m_baudRate = 9600;
    int m_dataBits = 8;
    Parity m_parity = Parity::None;
    StopBits m_stopBits = StopBits::One;
    bool m_hardwareFlow = false;
    int m_flowOff = 256;
    int m_flowOn = 200;
    int m_inputBufferSize = 6000;
    int m_outputBufferSize = 16384;
    int m_readInterval = 0;
    // While a packet collects, the device's read notifications are off
    // (m_held) and the clock of the read interval looks at the device.
    QPointer<QSocketNotifier> m_readNotifier;
    QPointer<HeldReadClock> m_clock;
    bool m_held = false;
    bool m_nonBlocking = false; // the device is open without blocking reads

    // Received bytes not yet taken; the last m_undispatched of them have not
    // yet been offered to the packets.
    QByteArray m_input;
    qsizetype m_undispatched = 0;
    qint64 m_arrived = 0; // bytes taken from the device since the last dataArrived
    bool m_dispatching = false;
    QList<QPointer<DataPacket>> m_packets;
    // The packet that has matched its start and collects until it ends.
    QPointer<DataPacket> m_owner;

    // The reason the serial library gave while open() ran.
    bool m_opening = false;
    QString m_openFailure;

    bool m_lineStatesReadable = true;
    bool m_readingLines = false;
    bool m_lineStatesFailed = false;
    bool m_countersSupported = true;
    bool m_countersPrimed = false;
    struct Counters
    {
        int frame = 0, parity = 0, overrun = 0, brk = 0, bufOverrun = 0;
    } m_counters;

    bool m_tracing = false;
    bool m_logging = false;
    QString m_traceFileName;
    QString m_logFileName;
    PortTrace m_trace;
    PortLog m_log;
};

} // namespace kwa::serial
