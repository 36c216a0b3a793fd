// The modem dialler against the simulator's modem mode on a pseudo-terminal:
// the call set up, the register link carried through it unchanged, the
// modem's failures as the session must see them, redials, cancel and hang-up.
#include "platform/serial/data_packet.h"
#include "platform/serial/modem_dialler.h"
#include "platform/serial/serial_port.h"
#include "polling/serial_modem_dialler.h"
#include "registers/link_frames.h"
#include "tests/support/simulator_paths.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kwa::link;
using kwa::serial::DataPacket;
using kwa::serial::DialMode;
using kwa::serial::DialResult;
using kwa::serial::EAlreadyOpen;
using kwa::serial::HangUpMethod;
using kwa::serial::ModemDialler;
using kwa::serial::ModemSettings;
using kwa::serial::SerialPort;

namespace {

constexpr int Wait = 10000; // generous: only a broken test waits this long

// Fixture for a dialler and a simulated modem joined by a pseudo-terminal. A test first calls
// start(), then drives the line with dial() and hangUp(), which run the event loop until the
// dialler's signals have reached the lists and counters below. What the modem itself saw is read
// back from the simulator's log through notes() and dials().
class ModemLine : public ::testing::Test
{
protected:
    // Starts the simulator with the fixed options followed by `extra`, then readies the dialler.
    // Call it once per simulator: a second call would connect the signals again, and each result
    // would then be counted twice. A fatal failure in here returns from start() alone, so a caller
    // that must not go on wraps the call in ASSERT_NO_FATAL_FAILURE.
    void start(const QStringList &extra = {})
    {
        logPath = root.file(QStringLiteral("simulator.log"));
        const QStringList args {QStringLiteral("--modem"), QStringLiteral("--modem-guard"), QStringLiteral("100"),
            QStringLiteral("--log"), logPath, QStringLiteral("--stdin"), QStringLiteral("--data"),
            QStringLiteral(KWA_FIXTURES)};
        ASSERT_NO_FATAL_FAILURE(simulator.start(args + extra, port));
        port.close(); // the dialler opens the port, as the telephony device did
        port.setInputBufferSize(1 << 16);

        settings.commandTimeoutMs = Wait;
        settings.connectTimeoutMs = Wait;
        settings.guardTimeMs = 200; // longer than the simulator's
        settings.retryWaitMs = 50;
        dialler.setSettings(settings);
        QObject::connect(&dialler, &ModemDialler::status, &dialler, [this](const QString &t) { statuses << t; });
        QObject::connect(&dialler, &ModemDialler::dialFinished, &dialler,
            [this](DialResult result) { results << result; });
        QObject::connect(&dialler, &ModemDialler::hungUp, &dialler, [this] { ++hangUps; });
        QObject::connect(&dialler, &ModemDialler::carrierLost, &dialler, [this] { ++carrierLosses; });
    }

    // Closes the port before the simulator at its other end is stopped. The running() check covers
    // a test whose start() failed, where there is nothing to stop.
    void TearDown() override
    {
        port.close();
        if (simulator.running()) {
            EXPECT_TRUE(simulator.stop());
        }
    }

    // Dials and waits for the result.
    DialResult dial(const QString &number)
    {
        // The count is taken before the dial, so that a result left from an earlier call does not
        // end the wait, while one that arrives inside dial() itself, as a refused number's may,
        // still counts.
        const qsizetype before = results.size();
        dialler.dial(number);
        // A wait that runs out gives Cancelled, which no test expects from this helper, so a
        // missing result shows as a failed comparison. The cancel test calls dialler.dial()
        // directly instead.
        if (!QTest::qWaitFor([&] { return results.size() > before; }, 3 * Wait))
            return DialResult::Cancelled;
        return results.last();
    }

    // Waits for a new hungUp signal, counted from before the request as in dial(). False when none
    // comes within three times Wait.
    bool hangUp()
    {
        const int before = hangUps;
        dialler.hangUp();
        return QTest::qWaitFor([&] { return hangUps > before; }, 3 * Wait);
    }

    // The modem's own notes, oldest first, with the nine characters of "# modem: " cut off: "#
    // modem: hung up" gives "hung up". The log is read afresh on each call, so a wait may poll it;
    // a log that cannot be opened yet gives an empty list.
    QStringList notes() const
    {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("# modem: "))
                lines << QString::fromLatin1(line.mid(9));
        }
        return lines;
    }
    // Counts the dial commands the modem has noted since the simulator started, not since the last
    // call, so the numbers expected in a test add up from one call to the next.
    qsizetype dials() const { return notes().filter(QRegularExpression(QStringLiteral("^dial "))).size(); }

    TempRoot root;
    QString logPath;
    SimulatorProcess simulator;
    // Must stand before the dialler, which is built with its address: members are destroyed in
    // reverse order, so the port outlives the dialler.
    SerialPort port;
    // The test's own copy. A change here reaches the dialler with the next setSettings().
    ModemSettings settings;
    ModemDialler dialler {&port};
    QList<DialResult> results;
    QStringList statuses;
    int hangUps = 0;
    int carrierLosses = 0;
};

// The register link's side of the line: frames and control sequences.
class LinkEnd
{
public:
    // Puts two receivers on one port: one for frames, which begin with 10 02 (DLE STX), and one
    // for the sequence 10 04 (DLE EOT). Both append to the same list, so a test reads frames and
    // the end of transmission in the order they were delivered. The handlers hold `this`, so the
    // object must stay where it was built.
    explicit LinkEnd(SerialPort &port)
        : m_port(port)
    {
        frames.setStartString(QByteArray::fromHex("1002"));
        frames.setDleFraming(true, 2);
        eot.setStartString(QByteArray::fromHex("1004"));
        for (DataPacket *packet : {&frames, &eot}) {
            packet->setPort(&port);
            packet->setAutoEnable(true);
            packet->setEnabled(true);
            QObject::connect(packet, &DataPacket::packetReceived, packet,
                [this](const QByteArray &data) { got.append(data); });
        }
    }

    // Hands out the oldest item not yet read, without waiting if one is already queued. An empty
    // array means that nothing came within Wait.
    QByteArray next()
    {
        if (got.isEmpty() && !QTest::qWaitFor([this] { return !got.isEmpty(); }, Wait))
            return {};
        return got.takeFirst();
    }

    // Sends a command frame in which just the command and its code vary; the store field 12 and
    // the registers 1 and 24 are the same for each call.
    void command(uint8_t command, const QByteArray &code)
    {
        EXPECT_TRUE(m_port.write(CommandFrame(command, code, StoreField(12), PackedRegister(1), PackedRegister(24))));
    }

    // Declared before the packets, so it is still there when they are destroyed.
    QList<QByteArray> got;
    DataPacket frames, eot;

private:
    SerialPort &m_port;
};

// The block count of a block file.
int blockCount(const QString &path)
{
    // The count is the file's first four bytes as a little-endian signed number: 05 00 00 00 gives
    // 5. A file that cannot be opened or is shorter gives -1, which the caller's check for more
    // than one block turns into a failure.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.read(4);
    return head.size() == 4 ? qFromLittleEndian<qint32>(head.constData()) : -1;
}

TEST_F(ModemLine, ConnectCarriesTheRegisterLinkThenHangsUp)
{
    // Both hang-up methods run against one simulator, so the second pass also shows that the line
    // can be dialled again after the first.
    for (const HangUpMethod method : {HangUpMethod::Escape, HangUpMethod::DropDtr}) {
        SCOPED_TRACE(method == HangUpMethod::Escape ? "escape" : "DTR (a pseudo-terminal falls back to the escape)");
        if (!simulator.running()) {
            ASSERT_NO_FATAL_FAILURE(start({QStringLiteral("--modem-speed"), QStringLiteral("57600")}));
        }
        // Starts from the dialler's present settings, so that the timeouts set by start() stay and
        // the method alone changes.
        ModemSettings s = dialler.settings();
        s.hangUpMethod = method;
        dialler.setSettings(s);

        ASSERT_EQ(dial(QStringLiteral("1 (555) 123-4567")), DialResult::Connected);
        EXPECT_TRUE(dialler.isConnected());
        EXPECT_TRUE(port.isOpen());
        EXPECT_EQ(dialler.connectSpeed(), 57600);
        // Brackets, spaces and the hyphen are dropped before dialling: "1 (555) 123-4567" becomes
        // 15551234567. The T in the modem's note below stands before the number in tone dialling;
        // the pulse test finds a P there.
        EXPECT_EQ(dialler.address(), QStringLiteral("15551234567"));
        EXPECT_TRUE(statuses.contains(QStringLiteral("Dialing 15551234567")));
        EXPECT_EQ(statuses.last(), QStringLiteral("Connected at 57600"));
        EXPECT_EQ(notes().last(), QStringLiteral("dial T15551234567: CONNECT 57600"));

        {
            // The register link through the call: a status poll, then a whole
            // report read acknowledged block by block.
            LinkEnd link(port);
            link.command(CmdStatus, QByteArray::fromHex("00"));
            EXPECT_EQ(CheckFrame(link.next()), FrameCheck::Block);
            link.command(CmdReadReport, QByteArray::fromHex("2F"));
            const int blocks = blockCount(QDir(simulatorFixtures()).filePath(QStringLiteral("rpt_2F.blocks")));
            ASSERT_GT(blocks, 1);
            for (int i = 0; i < blocks; ++i) {
                const QByteArray frame = link.next();
                ASSERT_EQ(CheckFrame(frame), FrameCheck::Block) << "block " << i + 1;
                // The byte after the two start bytes tells how many blocks are still to come: a
                // report of three blocks carries 2, 1 and 0. Doubled DLE bytes are reduced to one
                // first, so that the frame is read as it was before it was sent.
                EXPECT_EQ(uint8_t(RemoveDoubledDle(frame)[2]), blocks - 1 - i);
                // Each block is acknowledged before the next is awaited; the acknowledgement of
                // the last one is followed by the end of transmission checked below.
                ASSERT_TRUE(port.write(AckSequence()));
            }
            EXPECT_EQ(link.next(), EotSequence());
            EXPECT_EQ(carrierLosses, 0);

            ASSERT_TRUE(hangUp());
        }
        EXPECT_FALSE(port.isOpen()) << "the dialler closes the port it opened";
        EXPECT_EQ(dialler.state(), ModemDialler::State::Idle);
        EXPECT_EQ(statuses.last(), QStringLiteral("Call ended"));
        const QStringList n = notes();
        // Keeps the start index of mid() below from going negative. The log grows over both
        // passes, so just its last three notes belong to this hang-up.
        ASSERT_GE(n.size(), 3);
        EXPECT_EQ(n.mid(n.size() - 3),
            QStringList({QStringLiteral("escape to command mode"), QStringLiteral("ATH"), QStringLiteral("hung up")}));
    }
}

TEST_F(ModemLine, FailedDialsReportTheModemsResultAndFreeTheLine)
{
    start();
    const struct
    {
        const char *simulated;
        DialResult expected;
        const char *status;
    } table[] = {
        {"busy", DialResult::Busy, "Busy"},
        {"no-carrier", DialResult::NoCarrier, "No Carrier"},
        {"no-answer", DialResult::NoAnswer, "No Answer"},
        {"no-dialtone", DialResult::NoDialTone, "No Dial Tone"},
        {"error", DialResult::Error, "Modem Error"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.simulated);
        // Sets the modem's answer for the dials that follow, without restarting the simulator, so
        // each row also begins on the line the row before it left.
        simulator.control(QByteArray("modem-result ") + row.simulated);
        EXPECT_EQ(dial(QStringLiteral("5551234")), row.expected);
        EXPECT_EQ(dialler.state(), ModemDialler::State::Idle);
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(statuses.last(), QLatin1String(row.status));
    }
    // The line is free again: the next call connects.
    simulator.control("modem-result connect");
    EXPECT_EQ(dial(QStringLiteral("5551234")), DialResult::Connected);
    EXPECT_TRUE(hangUp());
}

TEST_F(ModemLine, BusyAndUnansweredDialsAreRepeatedAsOftenAsAllowed)
{
    // The modem takes the listed results one per dial: busy, no answer, then a connection on the
    // third and last attempt allowed. Between three dials there are two waits, and the two
    // failures on the way are not reported as results.
    start({QStringLiteral("--modem-result"), QStringLiteral("busy,no-answer,connect")});
    settings.attempts = 3;
    dialler.setSettings(settings);
    EXPECT_EQ(dial(QStringLiteral("5551234")), DialResult::Connected);
    EXPECT_EQ(dials(), 3);
    EXPECT_EQ(statuses.count(QStringLiteral("Waiting to redial")), 2);
    EXPECT_EQ(results.size(), 1) << "one result per call";
    ASSERT_TRUE(hangUp());

    // Attempts used up: the last failure is the result.
    simulator.control("modem-result busy");
    settings.attempts = 2;
    dialler.setSettings(settings);
    EXPECT_EQ(dial(QStringLiteral("5551234")), DialResult::Busy);
    // Three dials from the first call and two from this one.
    EXPECT_EQ(dials(), 5);
    // An error is not dialled again.
    simulator.control("modem-result error");
    EXPECT_EQ(dial(QStringLiteral("5551234")), DialResult::Error);
    // One more dial and no second, although two attempts are still allowed.
    EXPECT_EQ(dials(), 6);
}

TEST_F(ModemLine, SilentModemTimesOutAndADialCanBeCancelled)
{
    start({QStringLiteral("--modem-result"), QStringLiteral("silent")});
    // Short, because here the timeout is the expected outcome and the test has to sit through it.
    settings.connectTimeoutMs = 300;
    dialler.setSettings(settings);
    EXPECT_EQ(dial(QStringLiteral("5551234")), DialResult::NoResponse);
    EXPECT_FALSE(port.isOpen());

    // Far longer than the wait below, so the call cannot end by its timeout before it is
    // cancelled.
    settings.connectTimeoutMs = 10 * Wait;
    dialler.setSettings(settings);
    dialler.dial(QStringLiteral("5551234"));
    // The timed-out call made the first dial. Waiting for the second in the modem's log makes sure
    // that the cancel meets a call already dialled, not one still being set up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dials() == 2; }, Wait));
    EXPECT_EQ(dialler.state(), ModemDialler::State::Dialling);
    dialler.cancel();
    // No event loop runs between cancel() and this check: the result must have been delivered by
    // the time cancel() returns.
    ASSERT_FALSE(results.isEmpty());
    EXPECT_EQ(results.last(), DialResult::Cancelled);
    EXPECT_EQ(dialler.state(), ModemDialler::State::Idle);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(results.size(), 2);
}

TEST_F(ModemLine, OneCallAtATimeOnADevice)
{
    start();
    ASSERT_EQ(dial(QStringLiteral("5551234")), DialResult::Connected);
    SerialPort second;
    // A second port object on the same device: the first dialler's call holds the device, so
    // opening it here has to fail and leave this port closed.
    second.setPortName(port.portName());
    ModemDialler other(&second);
    EXPECT_THROW(other.dial(QStringLiteral("5551234")), EAlreadyOpen);
    EXPECT_FALSE(second.isOpen());
    EXPECT_THROW(dialler.dial(QStringLiteral("5551234")), kwa::serial::ESerialError) << "a call is up";
    ASSERT_TRUE(hangUp());

    // Free after the hang-up.
    QList<DialResult> got;
    QObject::connect(&other, &ModemDialler::dialFinished, &other, [&](DialResult r) { got << r; });
    other.dial(QStringLiteral("5551234"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.isEmpty(); }, Wait));
    EXPECT_EQ(got.last(), DialResult::Connected);
    other.hangUp();
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.state() == ModemDialler::State::Idle; }, 3 * Wait));
}

TEST_F(ModemLine, PulseDiallingAndANumberWithNothingToDial)
{
    start();
    settings.dialMode = DialMode::Pulse;
    dialler.setSettings(settings);
    // Of this text just the digits reach the modem. The semicolon, the carriage return and the
    // plus signs would otherwise mean something to it.
    ASSERT_EQ(dial(QStringLiteral("555-1234;\r+++")), DialResult::Connected);
    EXPECT_EQ(notes().last(), QStringLiteral("dial P5551234: CONNECT 9600"))
        << "the dial text cannot end the dial command or add one";
    ASSERT_TRUE(hangUp());

    EXPECT_EQ(dial(QStringLiteral("( ) -")), DialResult::BadNumber);
    EXPECT_FALSE(port.isOpen());
    // Still the one dial of the first call: a number without digits is refused before anything is
    // dialled.
    EXPECT_EQ(dials(), 1);
}

TEST_F(ModemLine, CarrierLostWhileTheCallIsUp)
{
    start();
    ASSERT_EQ(dial(QStringLiteral("5551234")), DialResult::Connected);
    simulator.control("modem-drop");
    ASSERT_TRUE(QTest::qWaitFor([&] { return carrierLosses == 1; }, Wait));
    EXPECT_EQ(dialler.state(), ModemDialler::State::Idle);
    EXPECT_TRUE(port.isOpen()) << "the port stays for its owner";
    // The dialler is already idle, but the port is still open after the lost carrier; hangUp()
    // closes it and reports hungUp all the same.
    ASSERT_TRUE(hangUp());
    EXPECT_FALSE(port.isOpen());
    // A new call on the same line.
    EXPECT_EQ(dial(QStringLiteral("5551234")), DialResult::Connected);
    EXPECT_TRUE(hangUp());
}

// The simulator's modem by hand: echo, results, errors, back on line.
TEST_F(ModemLine, SimulatorAnswersLikeAHayesModem)
{
    start();
    // The dialler takes no part in this test: the port is opened and read directly.
    ASSERT_NO_THROW(port.open());
    QByteArray in;
    QObject::connect(&port, &SerialPort::dataArrived, &port, [&] { in += port.read(); });
    // Sends the text and collects input until it ends with the answer, since the answer may arrive
    // in pieces. It returns the whole input, not just the ending, so the comparisons below also
    // catch an echo or anything else that came before it.
    auto say = [&](const QByteArray &text, const QByteArray &answer) {
        in.clear();
        EXPECT_TRUE(port.write(text));
        EXPECT_TRUE(QTest::qWaitFor([&] { return in.endsWith(answer); }, Wait))
            << text.constData() << " got: " << in.toHex(' ').constData();
        return in;
    };
    EXPECT_EQ(say("AT\r", "\r\nOK\r\n"), "AT\r\r\nOK\r\n"); // echo is on at first
    // The command that turns the echo off is itself still echoed; from the next one on the answer
    // stands alone.
    EXPECT_EQ(say("ATE0 V1\r", "\r\nOK\r\n"), "ATE0 V1\r\r\nOK\r\n");
    EXPECT_EQ(say("ATY\r", "\r\nERROR\r\n"), "\r\nERROR\r\n");
    EXPECT_EQ(say("ATS7?\r", "\r\nOK\r\n"), "\r\n000\r\n\r\nOK\r\n");
    EXPECT_EQ(say("ATO\r", "\r\nNO CARRIER\r\n"), "\r\nNO CARRIER\r\n") << "no call to go back to";
    EXPECT_EQ(say("ATDT5551234\r", "\r\nCONNECT 9600\r\n"), "\r\nCONNECT 9600\r\n");
    // Silence longer than the 100 ms guard time given to the simulator, without which the plus
    // signs would be taken as data.
    QTest::qWait(300);
    EXPECT_EQ(say("+++", "\r\nOK\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(say("ATO\r", "\r\nCONNECT 9600\r\n"), "\r\nCONNECT 9600\r\n");
    // Plus signs inside the data are data.
    in.clear();
    EXPECT_TRUE(port.write("AT+++X"));
    // Time enough for an OK to arrive if the modem had wrongly taken these plus signs as the
    // escape.
    QTest::qWait(500);
    EXPECT_TRUE(in.isEmpty()) << in.constData();
    QTest::qWait(300);
    EXPECT_EQ(say("+++", "\r\nOK\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(say("ATH\r", "\r\nOK\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(notes().last(), QStringLiteral("hung up"));
}

} // namespace

// The polling session's view of the same modem: each result arrives once,
// from the event loop, never from inside the dial itself.
TEST_F(ModemLine, TheSessionsDiallerHearsEachResultOnceFromTheEventLoop)
{
    start();
    std::unique_ptr<IModemDialler> session = MakeSerialModemDialler(QString(), port);
    const QString log = root.file(QStringLiteral("APROTAPI.HIS"));
    session->SetLogFile(log);
    QList<std::pair<TDialResult, QString>> heard;
    // True just while Dial() is running. A result heard during that time sets heardInDial, which
    // then stays set for the check at the end.
    bool inDial = false;
    bool heardInDial = false;
    const auto dialSession = [&] {
        const qsizetype before = heard.size();
        inDial = true;
        session->Dial(QStringLiteral("5551234"), [&](TDialResult result, const QString &text) {
            heardInDial = heardInDial || inDial;
            heard.append({result, text});
        });
        inDial = false;
        return QTest::qWaitFor([&] { return heard.size() > before; }, 3 * Wait);
    };
    simulator.control("modem-result busy");
    ASSERT_TRUE(dialSession());
    EXPECT_EQ(heard.last().first, TDialResult::Busy);
    simulator.control("modem-result connect");
    ASSERT_TRUE(dialSession());
    EXPECT_EQ(heard.last().first, TDialResult::Connected);
    EXPECT_TRUE(heard.last().second.startsWith(QLatin1String("CONNECT"))) << heard.last().second.toStdString();
    // Nothing is reported after the hang-up, until the modem has hung up.
    session->HangUp();
    // The hang-up gives the session no result to wait for, so its end is read from the modem's
    // log.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notes().contains(QStringLiteral("hung up")); }, 3 * Wait));
    EXPECT_EQ(heard.size(), 2);
    EXPECT_FALSE(heardInDial);
    // The call log holds every step of both calls, a dated line each.
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QStringList logged = QString::fromUtf8(logFile.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QStringList steps;
    for (const QString &line : logged) {
        // A line is a stamp of 19 characters, the three of " : ", then the step, which therefore
        // begins at position 22.
        EXPECT_EQ(line.indexOf(QStringLiteral(" : ")), 19) << line.toStdString();
        steps << line.mid(22);
    }
    EXPECT_EQ(steps.count(QStringLiteral("Dialing 5551234")), 2) << steps.join(u'|').toStdString();
    EXPECT_TRUE(steps.contains(QStringLiteral("Busy"))) << steps.join(u'|').toStdString();
    EXPECT_TRUE(steps.contains(QStringLiteral("Hanging up"))) << steps.join(u'|').toStdString();
    // The session has no separate result for a silent modem and hears it as an error, while a
    // missing dial tone keeps a result of its own.
    EXPECT_EQ(SessionDialResult(int(DialResult::NoResponse)), TDialResult::Error);
    EXPECT_EQ(SessionDialResult(int(DialResult::NoDialTone)), TDialResult::NoDialTone);
}
