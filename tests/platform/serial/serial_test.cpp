#include "platform/registry/registry.h"
#include "platform/serial/data_packet.h"
#include "platform/serial/serial_port.h"
#include "tests/support/helper_process.h"
#include "tests/support/lock_holder_main.h"
#include "tests/support/temp_root.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QTest>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kwa::serial;

namespace {

constexpr int Wait = 10000; // generous: only a broken test waits this long

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A real pseudo-terminal pair: the port under test opens the slave, the test
// plays the far end on the master.
class Pty
{
public:
    Pty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_slave = QString::fromLocal8Bit(::ptsname(m_master));
        termios tio {};
        ::tcgetattr(m_master, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_master, TCSANOW, &tio);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool isValid() const { return m_master >= 0 && !m_slave.isEmpty(); }
    QString slave() const { return m_slave; }
    int master() const { return m_master; }
    void closeMaster()
    {
        ::close(m_master);
        m_master = -1;
    }

    void send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else
                QTest::qWait(1);
        }
    }

    // Reads from the master until `count` bytes came (or the wait ran out),
    // running the event loop so the port can write.
    QByteArray receive(qsizetype count)
    {
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                char buffer[512];
                ssize_t n;
                while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
                    got.append(buffer, n);
                return got.size() >= count;
            },
            Wait);
        return got;
    }

    termios settings() const
    {
        termios tio {};
        ::tcgetattr(m_master, &tio); // a master reports its slave's settings
        return tio;
    }

private:
    int m_master = -1;
    QString m_slave;
};

class SerialLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.isValid());
        port.setPortName(pty.slave());
    }

    void openPort()
    {
        ASSERT_NO_THROW(port.open());
        ASSERT_TRUE(port.isOpen());
    }

    // Sends bytes at once, or one at a time, each taken in by the port before
    // the next goes (a byte-by-byte trickle); returns once the port has taken
    // them all in.
    void feed(const QByteArray &bytes, bool trickle)
    {
        qint64 taken = 0;
        QObject context;
        QObject::connect(&port, &SerialPort::dataArrived, &context, [&](qint64 count) { taken += count; });
        qint64 sent = 0;
        for (qsizetype at = 0; at < bytes.size(); at += trickle ? 1 : bytes.size()) {
            const QByteArray part = bytes.mid(at, trickle ? 1 : -1);
            pty.send(part);
            sent += part.size();
            ASSERT_TRUE(QTest::qWaitFor([&] { return taken >= sent; }, Wait)) << "the port took " << taken;
        }
    }

    TempRoot root;
    Pty pty;
    SerialPort port;
};

// Collects what a packet delivers.
struct Collector
{
    explicit Collector(DataPacket &packet)
    {
        QObject::connect(&packet, &DataPacket::packetReceived, &context,
            [this](const QByteArray &data) { packets.append(data); });
    }
    QObject context;
    QList<QByteArray> packets;
};

// Removes the lock files of the device whose holders are gone.
void removeStaleLockFiles(const QString &device)
{
    QString name = device;
    name.remove(0, 5).replace(u'/', u'_').prepend(QLatin1String("LCK.."));
    for (const char *folder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
        const QString path = QString::fromLatin1(folder) + u'/' + name;
        qint64 pid = 0;
        QString host;
        QString program;
        if (QLockFile(path).getLockInfo(&pid, &host, &program) && pid > 0 && ::kill(pid_t(pid), 0) != 0
            && errno == ESRCH)
            QFile::remove(path);
    }
}

} // namespace

TEST_F(SerialLine, OpensWithItsSettingsAndChangesThemWhileOpen)
{
    port.setBaudRate(9600);
    port.setDataBits(7);
    port.setParity(Parity::Odd);
    port.setHardwareFlowControl(true);
    port.setFlowThresholds(256, 200);
    port.setInputBufferSize(6000);
    openPort();

    termios tio = pty.settings();
    EXPECT_EQ(::cfgetospeed(&tio), speed_t(B9600));
    EXPECT_TRUE(tio.c_cflag & CRTSCTS);
    // A pseudo-terminal always reports 8 data bits without parity, so those
    // two are checked on the port only.
    EXPECT_EQ(port.dataBits(), 7);
    EXPECT_EQ(port.parity(), Parity::Odd);
    EXPECT_EQ(port.flowOffThreshold(), 256);
    EXPECT_EQ(port.flowOnThreshold(), 200);

    port.setBaudRate(19200);
    port.setHardwareFlowControl(false);
    tio = pty.settings();
    EXPECT_EQ(::cfgetospeed(&tio), speed_t(B19200));
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_EQ(port.baudRate(), 19200);

    port.setDataBits(9);
    EXPECT_EQ(port.dataBits(), 7) << "an impossible value keeps the old one";

    // The switch strings of a shared line go out at 8 data bits without
    // parity and the port's own format comes back: a pseudo-terminal, which
    // keeps its own format, takes both changes.
    port.setDataBits(8);
    port.setParity(Parity::None);
    port.setDataBits(7);
    port.setParity(Parity::Odd);
    EXPECT_EQ(port.dataBits(), 7);
    EXPECT_EQ(port.parity(), Parity::Odd);

    // A pseudo-terminal has no modem lines: all read as off.
    const LineStates states = port.lineStates();
    EXPECT_FALSE(states.cts || states.dsr || states.dcd || states.ri);
}

// A change of the line's mode waits until what was written before it has
// left: bytes the far end cannot take yet (a full pseudo-terminal) are all
// handed to the line before the new format, speed or flow control applies,
// so that none of them goes out in the wrong one. Each setting is tried.
TEST_F(SerialLine, AModeChangeWaitsForWhatWasWrittenBeforeIt)
{
    openPort();
    const std::vector<std::function<void()>> changes {[this] { port.setParity(Parity::Odd); },
        [this] { port.setDataBits(7); }, [this] { port.setStopBits(StopBits::Two); },
        [this] { port.setHardwareFlowControl(false); }, [this] { port.setBaudRate(19200); }};
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // Fill the line until the port has to keep bytes back.
        qint64 written = 0;
        const QByteArray chunk(4096, char('a' + i));
        while (port.outputCount() == 0 && written < 1024 * 1024) {
            ASSERT_TRUE(port.write(chunk));
            written += chunk.size();
        }
        ASSERT_GT(port.outputCount(), 0);
        // The far end takes the bytes a little later, on a thread of its own.
        std::atomic<qint64> read {0};
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            char buffer[4096];
            for (int idle = 0; read < written && idle < 5000;) {
                const ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
                if (n > 0)
                    read += n;
                else
                    ++idle, std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        changes[i]();
        const qint64 heldBack = port.outputCount();
        reader.join();
        EXPECT_EQ(heldBack, 0) << "the mode changed with bytes still to go out";
        EXPECT_EQ(read, written);
    }
}

// A line left in a terminal's cooked mode (by a program that ended without
// closing it) opens raw: no echo, no line editing, no flow or line-end
// characters taken out of the data.
TEST_F(SerialLine, OpensRawWhateverModeTheLineWasLeftIn)
{
    termios cooked = pty.settings();
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(::tcsetattr(pty.master(), TCSANOW, &cooked), 0);
    openPort();
    const termios tio = pty.settings();
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_TRUE(port.write(hex("0a 11 13 03")));
    EXPECT_EQ(pty.receive(4), hex("0a 11 13 03"));
}

// A line left raw by a session that was killed while it was open, after its
// link had set 8 data bits without parity over the port's 7 with odd parity:
// the next open sets the whole line from its own settings, as after a clean
// close.
TEST_F(SerialLine, OpensWithItsOwnSettingsOverTheModeAKilledSessionLeft)
{
    termios left = pty.settings();
    ::cfmakeraw(&left);
    left.c_iflag = IGNPAR;
    left.c_cflag = CRTSCTS | CLOCAL | PARODD | CREAD | CS8 | B9600;
    left.c_cc[VMIN] = 0;
    left.c_cc[VTIME] = 0;
    ASSERT_EQ(::tcsetattr(pty.master(), TCSANOW, &left), 0);
    port.setBaudRate(9600);
    port.setDataBits(7);
    port.setParity(Parity::Odd);
    for (const bool hardwareFlow : {true, false}) {
        SCOPED_TRACE(hardwareFlow ? "RTS/CTS" : "no flow control");
        port.setHardwareFlowControl(hardwareFlow);
        openPort();
        const termios tio = pty.settings();
        EXPECT_EQ(bool(tio.c_cflag & CRTSCTS), hardwareFlow);
        EXPECT_EQ(::cfgetospeed(&tio), speed_t(B9600));
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(port.dataBits(), 7);
        EXPECT_EQ(port.parity(), Parity::Odd);
        EXPECT_TRUE(port.write(hex("0a 11")));
        EXPECT_EQ(pty.receive(2), hex("0a 11"));
        // Closed as a killed session leaves it: no restored mode.
        port.close();
        ASSERT_EQ(::tcsetattr(pty.master(), TCSANOW, &left), 0);
    }
}

TEST_F(SerialLine, WrittenBytesArriveAtTheOtherEnd)
{
    openPort();
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_TRUE(port.write(all));
    EXPECT_TRUE(port.write(hex("1002a00030303132012410 03b449")));
    EXPECT_EQ(pty.receive(all.size() + 14), all + hex("1002a00030303132012410 03b449"));
}

TEST_F(SerialLine, RefusesWritesItCannotTake)
{
    EXPECT_FALSE(port.write("x")) << "closed";
    openPort();
    port.setOutputBufferSize(4);
    EXPECT_FALSE(port.write("12345")) << "more than the output buffer holds";
    EXPECT_TRUE(port.write("1234"));
    EXPECT_EQ(pty.receive(4), QByteArray("1234"));
    port.close();
    EXPECT_FALSE(port.write("x"));
    EXPECT_FALSE(port.setDtr(true));
}

// A failed open names the port, the device and the system's reason.
TEST_F(SerialLine, OpenFailureNamesThePortTheDeviceAndTheReason)
{
    root.writeFile("not-a-tty", "x");
    root.makeDir("a-folder");
    const struct
    {
        const char *device;
        int error;
    } cases[] = {{"no-such-tty", ENOENT}, {"not-a-tty", ENOTTY}, {"a-folder", EISDIR}};
    for (const auto &c : cases) {
        port.setPortName(root.file(c.device));
        try {
            port.open();
            ADD_FAILURE() << "opened " << c.device;
        } catch (const ESerialError &e) {
            EXPECT_TRUE(e.message().contains(root.file(c.device))) << e.message().toStdString();
            EXPECT_TRUE(e.message().endsWith(QString::fromLocal8Bit(::strerror(c.error))))
                << e.message().toStdString();
        }
        EXPECT_FALSE(port.isOpen());
    }
}

// The child of the test below: opens the port that KWA_SERIAL_HOLDER names
// and holds it until it is killed.
TEST(SerialPortHolder, Run)
{
    if (qEnvironmentVariableIsEmpty("KWA_SERIAL_HOLDER"))
        GTEST_SKIP() << "run by SerialLine.APortHeldByAnotherProgramSaysWhoHoldsIt";
    SerialPort held;
    held.setPortName(qEnvironmentVariable("KWA_SERIAL_HOLDER"));
    held.open();
    holdUntilKilled();
}

TEST_F(SerialLine, APortHeldByAnotherProgramSaysWhoHoldsIt)
{
    qputenv("KWA_SERIAL_HOLDER", pty.slave().toLocal8Bit());
    HelperProcess holder(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SerialPortHolder.Run")});
    qunsetenv("KWA_SERIAL_HOLDER");
    ASSERT_TRUE(holder.waitForLine("locked")) << holder.errors();
    try {
        port.open();
        FAIL() << "opened a port another program holds";
    } catch (const ESerialError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to open ") + pty.slave() + QStringLiteral(": ")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("in use by another program (process %1").arg(holder.pid())))
            << e.message().toStdString();
    }
    EXPECT_FALSE(port.isOpen());

    // Once the holder is gone the port opens, for anyone: the killed holder
    // did not leave the line for its exclusive use.
    holder.kill();
    const int other = ::open(pty.slave().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0) << ::strerror(errno);
    int exclusive = -1;
    EXPECT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(other);
    openPort();

    // A second port of this program on the same line is told so.
    SerialPort second;
    second.setPortName(pty.slave());
    try {
        second.open();
        FAIL() << "opened a port this program holds";
    } catch (const ESerialError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("open already in this program"))) << e.message().toStdString();
    }
}

// The child of the test below: another program that opens the line that
// KWA_EXCLUSIVE_HOLDER names for its exclusive use (TIOCEXCL) and holds it
// until it is killed.
TEST(ExclusiveLineHolder, Run)
{
    const QByteArray device = qgetenv("KWA_EXCLUSIVE_HOLDER");
    if (device.isEmpty())
        GTEST_SKIP() << "run by SerialLine.ALineAnotherProgramHoldsExclusivelyIsBusyAndKeepsItsMark";
    const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << ::strerror(errno);
    ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0) << ::strerror(errno);
    holdUntilKilled();
}

// Another program holds the line for its exclusive use: the line is busy for
// this program, also for the superuser (whom the mark does not stop), and the
// other program's mark stays.
TEST_F(SerialLine, ALineAnotherProgramHoldsExclusivelyIsBusyAndKeepsItsMark)
{
    qputenv("KWA_EXCLUSIVE_HOLDER", pty.slave().toLocal8Bit());
    HelperProcess holder(
        QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ExclusiveLineHolder.Run")});
    qunsetenv("KWA_EXCLUSIVE_HOLDER");
    ASSERT_TRUE(holder.waitForLine("locked")) << holder.errors();
    port.setPortName(QStringLiteral("COM5"));
    auto key = kwa::registry::Key::open(
        kwa::registry::Root::LocalMachine, QStringLiteral("Software\\KwaParlan\\Ports"), true);
    key->writeString(QStringLiteral("COM5"), pty.slave());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            port.open();
            ADD_FAILURE() << "opened a line another program holds exclusively";
        } catch (const ESerialError &e) {
            EXPECT_EQ(e.message(),
                QStringLiteral("Unable to open COM5 (%1): Device or resource busy").arg(pty.slave()));
        }
        EXPECT_FALSE(port.isOpen());
        if (::geteuid() == 0) {
            // The superuser may look at the mark; it is still there.
            const int fd = ::open(pty.slave().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(fd, 0) << ::strerror(errno);
            int marked = 0;
            EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &marked), 0);
            EXPECT_EQ(marked, 1);
            ::close(fd);
        }
    }
}

// The unprivileged account the session tests below run their sessions
// under when the suite runs as the superuser, who passes every exclusive
// mark: the mark only bars the others.
constexpr uid_t OrdinaryUser = 65534;
constexpr gid_t OrdinaryGroup = 65534;

// The child of the test below: a session of an ordinary user on the port
// that KWA_SERIAL_SESSION names, doing what KWA_SERIAL_STEP says:
// "hold" opens it and holds it until killed; "open" opens it, prints
// "opened" or "failed: " and the reason, and ends; "refused" opens it as a
// line that refuses to be set up (the terminal of this session, held in the
// foreground by another process group, refuses a background group's change
// of its settings) and prints "refused" once the open failed.
TEST(SerialLineSession, Run)
{
    const QByteArray device = qgetenv("KWA_SERIAL_SESSION");
    if (device.isEmpty())
        GTEST_SKIP() << "run by SerialLine.AKilledOrRefusedSessionLeavesTheLineOpenToOrdinaryUsers";
    const QByteArray step = qgetenv("KWA_SERIAL_STEP");
    if (::geteuid() == 0) {
        ASSERT_EQ(::setgroups(0, nullptr), 0) << ::strerror(errno);
        ASSERT_EQ(::setgid(OrdinaryGroup), 0) << ::strerror(errno);
        ASSERT_EQ(::setuid(OrdinaryUser), 0) << ::strerror(errno);
    }
    pid_t front = -1;
    if (step == "refused") {
        ASSERT_GE(::setsid(), 0) << ::strerror(errno);
        const int terminal = ::open(device.constData(), O_RDWR); // becomes this session's terminal
        ASSERT_GE(terminal, 0) << ::strerror(errno);
        front = ::fork();
        if (front == 0) {
            ::setpgid(0, 0);
            for (;;)
                ::pause();
        }
        ::setpgid(front, front);
        ASSERT_EQ(::tcsetpgrp(terminal, front), 0) << ::strerror(errno);
        ::close(terminal);
    }
    SerialPort session;
    session.setPortName(QString::fromLocal8Bit(device));
    try {
        session.open();
        if (step == "hold")
            holdUntilKilled();
        printLine("opened");
    } catch (const ESerialError &e) {
        const std::string line = (step == "refused" ? "refused: " : "failed: ") + e.message().toStdString();
        printLine(line.c_str());
    }
    if (front > 0) {
        ::kill(front, SIGKILL);
        ::waitpid(front, nullptr, 0);
    }
}

// A session killed while it holds the port, or one whose line refused to be
// set up, leaves the line open to the next session of an ordinary user: the
// exclusive mark is gone on every way out of an open.
TEST_F(SerialLine, AKilledOrRefusedSessionLeavesTheLineOpenToOrdinaryUsers)
{
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(pty.slave().toLocal8Bit().constData(), OrdinaryUser, OrdinaryGroup), 0) << ::strerror(errno);
        // A lock file that a killed session of the superuser left on a line
        // of this number earlier: an ordinary user could not take it over.
        removeStaleLockFiles(pty.slave());
    }
    auto session = [&](const char *step) {
        qputenv("KWA_SERIAL_SESSION", pty.slave().toLocal8Bit());
        qputenv("KWA_SERIAL_STEP", step);
        auto process = std::make_unique<HelperProcess>(
            QCoreApplication::applicationFilePath(), QStringList {QStringLiteral("--gtest_filter=SerialLineSession.Run")});
        qunsetenv("KWA_SERIAL_SESSION");
        qunsetenv("KWA_SERIAL_STEP");
        return process;
    };
    auto exclusive = [&] {
        const int fd = ::open(pty.slave().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int marked = -1;
        if (fd >= 0) {
            ::ioctl(fd, TIOCGEXCL, &marked);
            ::close(fd);
        }
        return marked;
    };

    auto held = session("hold");
    ASSERT_TRUE(held->waitForLine("locked")) << held->errors();
    held->kill();
    // Each session has ended (and let the line go) before the next begins.
    auto next = session("open");
    EXPECT_TRUE(next->waitForLine("opened")) << next->errors();
    ASSERT_TRUE(next->waitForEnd());

    auto refused = session("refused");
    ASSERT_TRUE(refused->waitForLine("refused: Unable to open " + pty.slave().toLocal8Bit() + ": Input/output error"))
        << refused->errors();
    ASSERT_TRUE(refused->waitForEnd());
    EXPECT_EQ(exclusive(), 0);
    auto after = session("open");
    EXPECT_TRUE(after->waitForLine("opened")) << after->errors();
    ASSERT_TRUE(after->waitForEnd());
    openPort();
}

TEST_F(SerialLine, ComNamesResolveThroughTheRegistry)
{
    EXPECT_EQ(SerialPort::devicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(SerialPort::devicePath("com12"), "/dev/ttyS11");
    EXPECT_EQ(SerialPort::devicePath("/dev/pts/7"), "/dev/pts/7");
    EXPECT_EQ(SerialPort::devicePath("COMX"), "COMX");

    auto key
        = kwa::registry::Key::open(kwa::registry::Root::LocalMachine, "Software\\KwaParlan\\Ports", true);
    key->writeString("COM3", "/dev/ttyUSB0");
    key->writeString("COM5", pty.slave());
    EXPECT_EQ(SerialPort::devicePath("COM3"), "/dev/ttyUSB0");
    EXPECT_EQ(SerialPort::devicePath("COM4"), "/dev/ttyS3");

    // The mapped device is the one opened.
    port.setPortNumber(5);
    EXPECT_EQ(port.device(), pty.slave());
    openPort();
    EXPECT_TRUE(port.write("ok"));
    EXPECT_EQ(pty.receive(2), QByteArray("ok"));
}

namespace {

struct PacketCase
{
    const char *name;
    QByteArray start;
    QByteArray end;
    int size;
    bool dleFramed;
    int maximumLength;
    QByteArray input;
    QList<QByteArray> expected;
};

} // namespace

TEST_F(SerialLine, PacketsMatchStartAndEndConditions)
{
    // The register's frame: DLE STX, data with DLE doubled, DLE ETX, 2 CRC bytes.
    const QList<PacketCase> cases = {
        {"start and end strings", "<", ">", 0, false, 0, "xx<abc>yy<d>", {"<abc>", "<d>"}},
        {"wildcards", "S?", "?E", 0, false, 0, "zzS1dataXE", {"S1dataXE"}},
        {"end may not overlap the start", "ab", "ba", 0, false, 0, "abaXba", {"abaXba"}},
        {"size counts the start", "\x02", "", 4, false, 0,
            "q\x02"
            "abcd",
            {"\x02"
             "abc"}},
        {"end or size, whichever first", "<", ">", 5, false, 0, "<abcdefg><x>", {"<abcd", "<x>"}},
        {"any data with a size", "", "", 3, false, 0, "abcdefg", {"abc", "def"}},
        {"start only, found after a false start", hex("1006"), "", 0, false, 0, hex("10100610"),
            {hex("1006")}},
        {"too long a packet is dropped", "<", ">", 0, false, 5, "<abcdefgh><ab>", {"<ab>"}},
        {"frame", hex("1002"), "", 0, true, 0, hex("ff1002 0102 1003 aabb"), {hex("1002 0102 1003 aabb")}},
        {"doubled DLE before ETX is data", hex("1002"), "", 0, true, 0, hex("1002 01 101003 02 1003 c1c2"),
            {hex("1002 01 101003 02 1003 c1c2")}},
        {"lone DLE before other data, and CRC bytes that look like DLE ETX", hex("1002"), "", 0, true, 0,
            hex("1002 1041 1003 1003 1002 10101010 1003 1010"),
            {hex("1002 1041 1003 1003"), hex("1002 10101010 1003 1010")}},
        {"garbage and a false start before the frame", hex("1002"), "", 0, true, 0,
            hex("0010ff10 1002 2a 1003 0102"), {hex("1002 2a 1003 0102")}},
        {"too long a frame is dropped", hex("1002"), "", 0, true, 8,
            hex("1002 010203040506 1003 aaaa 1002 07 1003 c1c2"), {hex("1002 07 1003 c1c2")}},
        {"size before the frame's end", hex("1002"), "", 5, true, 0, hex("1002 01 1003 c1c2 1002 1010 02"),
            {hex("1002 01 1003"), hex("1002 1010 02")}},
    };

    openPort();
    for (const bool trickle : {false, true}) {
        for (const PacketCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (trickle ? " (byte by byte)" : " (one write)"));
            DataPacket packet(&port);
            packet.setStartString(c.start);
            packet.setEndString(c.end);
            packet.setPacketSize(c.size);
            packet.setDleFraming(c.dleFramed);
            if (c.maximumLength)
                packet.setMaximumLength(c.maximumLength);
            packet.setAutoEnable(true);
            packet.setEnabled(true);
            Collector got(packet);
            QSignalSpy tooLong(&packet, &DataPacket::tooLong);
            feed(c.input, trickle);
            EXPECT_EQ(got.packets, c.expected);
            // The cases with a maximum length drop one packet each, and say so.
            EXPECT_EQ(tooLong.count(), c.maximumLength ? 1 : 0);
            port.flushInput();
        }
    }
}

TEST_F(SerialLine, ControlSequencesInsideAFrameBelongToTheFrame)
{
    // The link's packets: EOT, ACK and NAK sequences and the data frame, each
    // one-shot and enabled again by the handler that expects the next.
    openPort();
    DataPacket eot(&port), ack(&port), nak(&port), block(&port);
    eot.setStartString(hex("1004"));
    ack.setStartString(hex("1006"));
    nak.setStartString(hex("1015"));
    block.setStartString(hex("1002"));
    block.setDleFraming(true);
    QStringList events;
    QObject::connect(&eot, &DataPacket::packetReceived, [&] { events << "EOT"; });
    QObject::connect(&ack, &DataPacket::packetReceived, [&] { events << "ACK"; });
    QObject::connect(&nak, &DataPacket::packetReceived, [&] { events << "NAK"; });
    QObject::connect(&block, &DataPacket::packetReceived, [&](const QByteArray &frame) {
        events << "BLOCK " + frame.toHex();
        block.setEnabled(true);
    });
    for (DataPacket *p : {&eot, &ack, &nak, &block})
        p->setEnabled(true);

    // ACK, then two frames carrying 10 04, 10 06 and 10 15 as data, then EOT,
    // all in one write: the second frame is seen by the block packet that
    // its handler enabled again, and only the final EOT is an EOT.
    feed(hex("1006") + hex("1002 101004 101006 1003 0000") + hex("1002 101015 1003 1004") + hex("1004"),
        false);
    EXPECT_EQ(events,
        QStringList({"ACK",
            "BLOCK 10021010041010061003"
            "0000",
            "BLOCK 1002101015100310"
            "04",
            "EOT"}));
    EXPECT_FALSE(ack.isEnabled()) << "one-shot";
    EXPECT_TRUE(nak.isEnabled()) << "never fired";
    EXPECT_EQ(port.inputCount(), 0);

    events.clear();
    feed(hex("1006"), false);
    EXPECT_TRUE(events.isEmpty()) << "a disabled packet ignores data";
    EXPECT_EQ(port.inputCount(), 2) << "bytes no packet took wait in the input buffer";
    ack.setEnabled(true);
    feed(hex("1015 1006"), false);
    EXPECT_EQ(events, QStringList({"NAK", "ACK"})) << "an enabled packet sees only what comes after";
    EXPECT_EQ(port.inputCount(), 0) << "a delivered packet takes everything up to its end";
}

// With a read interval, what comes while a frame is in the middle of its data
// waits in the device and is taken together when the interval is over; a
// packet that is not collecting is taken at once, and a port closed during
// the wait reads again when it is opened anew.
TEST_F(SerialLine, AReadIntervalTakesAFramesBytesTogether)
{
    constexpr int Interval = 1500;
    port.setReadInterval(Interval);
    openPort();
    DataPacket ack(&port), block(&port);
    ack.setStartString(hex("1006"));
    block.setStartString(hex("1002"));
    block.setDleFraming(true);
    Collector acks(ack), blocks(block);
    ack.setEnabled(true);
    block.setEnabled(true);
    QList<qint64> arrivals;
    QObject context;
    QObject::connect(&port, &SerialPort::dataArrived, &context, [&](qint64 count) { arrivals << count; });

    feed(hex("1002 01"), false);
    ASSERT_TRUE(block.isCollecting());
    QElapsedTimer clock;
    clock.start();
    for (const char *piece : {"0203", "0410", "1005", "1003", "abcd"}) {
        pty.send(hex(piece));
        QTest::qWait(20);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !blocks.packets.isEmpty(); }, Wait));
    EXPECT_EQ(blocks.packets, QList<QByteArray>({hex("1002 01 0203 0410 1005 1003 abcd")}));
    if (clock.elapsed() < Interval - 100) {
        EXPECT_EQ(arrivals, QList<qint64>({3, 10})) << "the pieces sent during the interval are read together";
    }

    // No packet collecting: an ACK is taken as it comes.
    clock.restart();
    feed(hex("1006"), false);
    EXPECT_EQ(acks.packets.size(), 1);
    EXPECT_LT(clock.elapsed(), Interval) << "taken without waiting for the interval";

    // Closed while a frame is held, opened again: the port reads.
    block.setEnabled(true);
    feed(hex("1002 01"), false);
    ASSERT_TRUE(block.isCollecting());
    port.close();
    openPort();
    ack.setEnabled(true);
    feed(hex("1006"), false);
    EXPECT_EQ(acks.packets.size(), 2);

    // Read interval 0: every arrival is taken at once again.
    port.setReadInterval(0);
    block.setEnabled(true);
    feed(hex("1002 01"), false);
    arrivals.clear();
    feed(hex("02"), false);
    feed(hex("1003 abcd"), false);
    EXPECT_EQ(arrivals, QList<qint64>({1, 4}));
    EXPECT_EQ(blocks.packets.size(), 2);
}

// Ports holding their reads with the same interval look at their devices
// together. Each gets its frames whole and in order; bytes waiting in a held
// device wake nothing until the look; a port closed or freed while it holds
// leaves the others reading; once its frame is complete a port takes what
// comes at once again.
TEST(HeldReads, PortsHoldingTogetherEachGetTheirFramesWholeAndInOrder)
{
    constexpr int Interval = 1000;
    constexpr int Count = 3;
    TempRoot root;
    struct Line
    {
        Pty pty;
        std::unique_ptr<SerialPort> port = std::make_unique<SerialPort>();
        std::unique_ptr<DataPacket> block, ack;
        QList<QByteArray> blocks, acks;
        qint64 arrived = 0;
    };
    std::vector<std::unique_ptr<Line>> lines;
    for (int i = 0; i < Count; ++i) {
        auto line = std::make_unique<Line>();
        ASSERT_TRUE(line->pty.isValid());
        Line *l = line.get();
        l->port->setPortName(l->pty.slave());
        l->port->setReadInterval(Interval);
        ASSERT_NO_THROW(l->port->open());
        l->block = std::make_unique<DataPacket>(l->port.get());
        l->block->setStartString(hex("1002"));
        l->block->setDleFraming(true);
        l->block->setAutoEnable(true);
        l->ack = std::make_unique<DataPacket>(l->port.get());
        l->ack->setStartString(hex("1006"));
        l->ack->setAutoEnable(true);
        QObject::connect(l->block.get(), &DataPacket::packetReceived, l->port.get(),
            [l](const QByteArray &data) { l->blocks << data; });
        QObject::connect(l->ack.get(), &DataPacket::packetReceived, l->port.get(),
            [l](const QByteArray &data) { l->acks << data; });
        QObject::connect(l->port.get(), &SerialPort::dataArrived, l->port.get(),
            [l](qint64 count) { l->arrived += count; });
        l->block->setEnabled(true);
        l->ack->setEnabled(true);
        lines.push_back(std::move(line));
    }

    QElapsedTimer held;
    held.start();
    for (auto &line : lines)
        line->pty.send(hex("1002 01"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(lines.begin(), lines.end(), [](auto &l) { return l->block->isCollecting(); }); },
        Wait));

    // The rest of a frame waits in each device; the loop does not spin on it.
    for (auto &line : lines)
        line->pty.send(hex("0203"));
    qint64 before = 0;
    for (auto &line : lines)
        before += line->arrived;
    int wakeUps = 0;
    QObject context;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &context,
        [&] { ++wakeUps; });
    QTest::qWait(300);
    QObject::disconnect(QAbstractEventDispatcher::instance(), nullptr, &context, nullptr);
    EXPECT_LT(wakeUps, 200) << "readable held devices must not keep the event loop awake";
    if (held.elapsed() < Interval - 100) {
        qint64 after = 0;
        for (auto &line : lines)
            after += line->arrived;
        EXPECT_EQ(after, before) << "what came during the interval waits for the look";
    }

    // One port goes away while it holds, another is closed: the third reads on.
    lines[0].reset();
    lines[1]->port->close();
    Line &last = *lines[2];
    last.pty.send(hex("1010 04 1003 c1c2 1006"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !last.acks.isEmpty(); }, Wait));
    EXPECT_EQ(last.blocks, QList<QByteArray>({hex("1002 01 0203 1010 04 1003 c1c2")}));
    EXPECT_FALSE(last.block->isCollecting());

    // Nothing collects: an ACK is taken as it comes, without waiting for a look.
    QElapsedTimer clock;
    clock.start();
    last.pty.send(hex("1006"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return last.acks.size() == 2; }, Wait));
    EXPECT_LT(clock.elapsed(), Interval) << "taken without waiting for the interval";

    // The closed port reads again when opened anew, and holds again.
    Line &reopened = *lines[1];
    ASSERT_NO_THROW(reopened.port->open());
    reopened.block->setEnabled(true);
    reopened.pty.send(hex("1002 05"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened.block->isCollecting(); }, Wait));
    reopened.pty.send(hex("06 1003 d1d2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reopened.blocks.isEmpty(); }, Wait));
    EXPECT_EQ(reopened.blocks, QList<QByteArray>({hex("1002 05 06 1003 d1d2")}));
}

// A pseudo-terminal has no modem lines: the failed look is logged once, not
// at every look (the line lights look ten times a second).
TEST_F(SerialLine, LineStatesOfADeviceWithoutLinesAreAskedOnce)
{
    port.setLogging(true);
    openPort();
    for (int i = 0; i < 5; ++i) {
        const LineStates states = port.lineStates();
        EXPECT_FALSE(states.cts || states.dsr || states.dcd || states.ri);
    }
    EXPECT_LE(port.log().format().count(QStringLiteral("Device error")), 1) << port.log().format().toStdString();
}

TEST_F(SerialLine, APacketTimesOutWhenItsEndNeverComes)
{
    openPort();
    DataPacket packet(&port);
    packet.setStartString("<");
    packet.setEndString(">");
    packet.setTimeout(100);
    packet.setEnabled(true);
    Collector got(packet);
    QSignalSpy timedOut(&packet, &DataPacket::timedOut);

    feed("<abc", false);
    EXPECT_TRUE(packet.isCollecting());
    ASSERT_TRUE(timedOut.wait(Wait));
    EXPECT_FALSE(packet.isCollecting());
    EXPECT_TRUE(packet.isEnabled()) << "the packet looks for its next start";
    EXPECT_EQ(port.inputCount(), 4) << "the dropped bytes still wait in the input buffer";

    feed("def><x>", false);
    EXPECT_EQ(got.packets, QList<QByteArray>({"<x>"}));
    EXPECT_EQ(timedOut.count(), 1);
}

TEST_F(SerialLine, FlushAndReadTakeFromTheInputBuffer)
{
    openPort();
    DataPacket packet(&port);
    packet.setStartString("<");
    packet.setEndString(">");
    packet.setEnabled(true);
    Collector got(packet);

    feed("<abc", false);
    port.flushInput();
    EXPECT_EQ(port.inputCount(), 0);
    EXPECT_FALSE(packet.isCollecting()) << "a flush drops the packet in progress";
    feed("def><x>", false);
    EXPECT_EQ(got.packets, QList<QByteArray>({"<x>"}));

    packet.setEnabled(false);
    feed("hello", false);
    EXPECT_EQ(port.read(2), QByteArray("he"));
    EXPECT_EQ(port.read(), QByteArray("llo"));
    EXPECT_EQ(port.inputCount(), 0);
}

TEST_F(SerialLine, AFullInputBufferKeepsTheNewestBytesAndSaysSo)
{
    port.setInputBufferSize(10);
    openPort();
    QSignalSpy errors(&port, &SerialPort::lineError);
    feed("0123456789abcdefghijklmno", false);
    ASSERT_GE(errors.count(), 1);
    EXPECT_EQ(errors.first().at(0).value<LineError>(), LineError::BufferOverrun);
    EXPECT_FALSE(errors.first().at(1).toBool());
    EXPECT_EQ(port.read(), QByteArray("fghijklmno"));
}

TEST_F(SerialLine, LosingTheDeviceClosesThePortAndSignalsAnError)
{
    openPort();
    QSignalSpy errors(&port, &SerialPort::lineError);
    pty.closeMaster();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.isOpen(); }, Wait));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.first().at(0).value<LineError>(), LineError::Undefined);
    EXPECT_FALSE(port.write("x"));
}

// Lost while a frame is held: the look meets the device's end and leaves it to
// the port's own read, which closes the port as when nothing is held.
TEST_F(SerialLine, LosingTheDeviceWhileAFrameIsHeldClosesThePort)
{
    port.setReadInterval(50);
    openPort();
    DataPacket block(&port);
    block.setStartString(hex("1002"));
    block.setDleFraming(true);
    block.setEnabled(true);
    feed(hex("1002 01"), false);
    ASSERT_TRUE(block.isCollecting());
    QSignalSpy errors(&port, &SerialPort::lineError);
    pty.closeMaster();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.isOpen(); }, Wait));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.first().at(0).value<LineError>(), LineError::Undefined);
}

// A packet's time runs from its own start: the timer of an earlier packet,
// still running, does not cut it short, and it still times out.
TEST_F(SerialLine, APacketsTimeRunsFromItsOwnStart)
{
    constexpr int Timeout = 400;
    openPort();
    DataPacket packet(&port);
    packet.setStartString("<");
    packet.setEndString(">");
    packet.setTimeout(Timeout);
    packet.setAutoEnable(true);
    packet.setEnabled(true);
    Collector got(packet);
    QSignalSpy timedOut(&packet, &DataPacket::timedOut);

    feed("<a>", false);
    ASSERT_EQ(got.packets.size(), 1);
    QTest::qWait(Timeout / 2);
    QElapsedTimer clock;
    clock.start();
    feed("<b", false);
    ASSERT_TRUE(timedOut.wait(Wait));
    EXPECT_GE(clock.elapsed(), Timeout) << "timed out before its time";
    EXPECT_EQ(timedOut.count(), 1);
    feed("<c>", false);
    EXPECT_EQ(got.packets, QList<QByteArray>({"<a>", "<c>"}));
}

TEST_F(SerialLine, TraceAndLogAreWrittenOnClose)
{
    port.setTracing(true);
    port.setLogging(true);
    port.setTraceFileName(root.file("APRO.TRC"));
    port.setLogFileName(root.file("APRO.LOG"));
    port.setLogSize(65500);
    openPort();
    DataPacket ack(&port);
    ack.setObjectName("adpAck");
    ack.setStartString(hex("1006"));
    ack.setEnabled(true);
    Collector got(ack);

    port.addTraceLine("Status_Check");
    ASSERT_TRUE(port.write(hex("1002 41 1003 c0a1")));
    ASSERT_EQ(pty.receive(7).size(), 7);
    feed(hex("1006"), false);
    ASSERT_EQ(got.packets.size(), 1);
    port.close();

    QFile trace(root.file("APRO.TRC"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(trace.readAll());
    const qsizetype line = text.indexOf("--- Status_Check");
    const qsizetype out = text.indexOf("Out 10 02 41 10 03 C0 A1");
    const qsizetype in = text.indexOf("In  10 06");
    EXPECT_TRUE(text.contains(pty.slave())) << text.toStdString();
    EXPECT_TRUE(line >= 0 && out > line && in > out) << text.toStdString();
    EXPECT_TRUE(text.contains("|..A....|")) << text.toStdString();
    EXPECT_TRUE(port.trace().isEmpty()) << "a written trace starts afresh";

    QFile log(root.file("APRO.LOG"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    for (const char *expected : {"Opened", "Status_Check", "Packet adpAck: 2 bytes", "Closed"})
        EXPECT_TRUE(logText.contains(expected)) << expected << "\n" << logText.toStdString();
}

TEST(PortTrace, KeepsOnlyTheLastBytes)
{
    PortTrace trace(8);
    trace.add(PortTrace::Direction::Out, "ABCDE");
    trace.add(PortTrace::Direction::In, "vwxyz");
    EXPECT_EQ(trace.size(), 8);
    const QString text = trace.format();
    EXPECT_TRUE(text.contains("Out 43 44 45 ")) << text.toStdString();
    EXPECT_TRUE(text.contains("|CDE|")) << text.toStdString();
    EXPECT_TRUE(text.contains("|vwxyz|")) << text.toStdString();

    PortLog log(40);
    for (int i = 0; i < 10; ++i)
        log.add(QStringLiteral("event %1").arg(i));
    EXPECT_LE(log.size(), 40);
    EXPECT_TRUE(log.format().contains("event 9"));
    EXPECT_FALSE(log.format().contains("event 0"));
}

// The log keeps the newest lines whose characters and line ends fit its
// bound, shows them as they are written to its file, and starts afresh
// when emptied.
TEST(PortLog, KeepsTheNewestLinesThatFitAndWritesThemAsShown)
{
    TempRoot root;
    PortLog log(100);
    const QTime before = QTime::currentTime();
    for (int i = 0; i < 50; ++i)
        log.add(QStringLiteral(u"caf\u00e9 %1").arg(i));
    const QTime after = QTime::currentTime();
    const QString shown = log.format();
    ASSERT_TRUE(shown.endsWith(u'\n'));
    const QStringList lines = shown.chopped(1).split(u'\n');
    int chars = 0;
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].mid(12), QStringLiteral(u" caf\u00e9 %1").arg(50 - lines.size() + i));
        // Stamped with the time of the event, "hh:mm:ss.zzz".
        const QTime stamp = QTime::fromString(lines[i].left(12), QStringLiteral("hh:mm:ss.zzz"));
        ASSERT_TRUE(stamp.isValid()) << lines[i].toStdString();
        if (before <= after) {
            EXPECT_TRUE(stamp >= before && stamp <= after) << lines[i].toStdString();
        }
        chars += int(lines[i].size()) + 1;
    }
    EXPECT_EQ(log.size(), chars);
    EXPECT_LE(chars, 100);
    EXPECT_GT(chars + lines[0].size() + 1, 100) << "one line more would not fit";

    const QString file = root.file("APRO.LOG");
    ASSERT_TRUE(log.writeTo(file, QStringLiteral("COM1"), false));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.startsWith("Log of COM1, written ")) << bytes.toStdString();
    EXPECT_EQ(bytes.mid(bytes.indexOf('\n') + 1), shown.toUtf8());

    log.clear();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(log.size(), 0);
    EXPECT_EQ(log.format(), QString());
    log.add(QStringLiteral("again"));
    EXPECT_TRUE(log.format().endsWith(QStringLiteral(" again\n")));
    EXPECT_EQ(log.size(), 19);
}

// The stamps are local time: a change of the time zone shows in the next line
// at once, not only in the next second.
TEST(PortLog, StampsFollowAChangeOfTheTimeZoneAtOnce)
{
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray zone = qgetenv("TZ");
    auto stampOf = [](const PortLog &log, int line) {
        return QTime::fromString(log.format().split(u'\n').value(line).left(12), QStringLiteral("hh:mm:ss.zzz"));
    };
    PortLog log;
    qputenv("TZ", "UTC0");
    ::tzset();
    log.add(QStringLiteral("west"));
    qputenv("TZ", "KWA-3"); // three hours east of UTC
    ::tzset();
    log.add(QStringLiteral("east"));
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    ::tzset();

    const QTime west = stampOf(log, 0);
    const QTime shown = stampOf(log, 1);
    ASSERT_TRUE(west.isValid() && shown.isValid()) << log.format().toStdString();
    constexpr int Day = 24 * 3600 * 1000;
    const int shift = ((shown.msecsSinceStartOfDay() - west.msecsSinceStartOfDay()) % Day + Day) % Day;
    EXPECT_NEAR(shift, 3 * 3600 * 1000, 1000) << log.format().toStdString();
}
