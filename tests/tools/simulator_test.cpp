#include "platform/serial/data_packet.h"
#include "platform/serial/serial_port.h"
#include "registers/link_frames.h"
#include "tests/support/simulator_paths.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kwa::link;
using kwa::serial::DataPacket;
using kwa::serial::SerialPort;

namespace {

constexpr int Wait = 10000; // generous: only a broken test waits this long

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QString fixture(const QString &name)
{
    return QDir(simulatorFixtures()).filePath(name);
}

// A block file as the simulator reads and writes it: count, then length and
// bytes of each block, little-endian 32-bit integers.
QList<QByteArray> readBlocks(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    auto int32 = [&all](qsizetype at) { return qFromLittleEndian<qint32>(all.constData() + at); };
    QList<QByteArray> blocks;
    qsizetype at = 4;
    for (int n = 0; n < int32(0); ++n) {
        const qint32 length = int32(at);
        blocks.append(all.mid(at + 4, length));
        at += 4 + length;
    }
    return blocks;
}

// The simulator as a separate process on a pseudo-terminal, and our side of
// the line: the real serial port with the data packets the link uses (data
// frames with DLE framing, and the control sequences).
class Simulator : public ::testing::Test
{
protected:
    void start(const QStringList &extra = {}, bool withData = true)
    {
        logPath = root.file(QStringLiteral("simulator.log"));
        stateDir = root.makeDir(QStringLiteral("state"));
        QStringList args {
            QStringLiteral("--log"), logPath, QStringLiteral("--state"), stateDir, QStringLiteral("--stdin")};
        if (withData)
            args << QStringLiteral("--data") << QStringLiteral(KWA_FIXTURES);
        port.setInputBufferSize(1 << 16); // room for an oversized frame
        ASSERT_NO_FATAL_FAILURE(simulator.start(args + extra, port));

        frames.setStartString(hex("10 02"));
        frames.setDleFraming(true, 2);
        eot.setStartString(hex("10 04"));
        ack.setStartString(hex("10 06"));
        nak.setStartString(hex("10 15"));
        for (DataPacket *packet : {&frames, &eot, &ack, &nak}) {
            packet->setPort(&port);
            packet->setAutoEnable(true);
            packet->setEnabled(true);
            QObject::connect(packet, &DataPacket::packetReceived, packet,
                [this](const QByteArray &data) { got.append(data); });
        }
    }

    void TearDown() override
    {
        port.close();
        if (simulator.running()) {
            EXPECT_TRUE(simulator.stop());
            EXPECT_EQ(simulator.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(simulator.process.exitCode(), 0);
        }
    }

    void send(const QByteArray &bytes) { ASSERT_TRUE(port.write(bytes)); }

    void sendCommand(uint8_t command, const QByteArray &code)
    {
        send(CommandFrame(command, code, StoreField(12), PackedRegister(1), PackedRegister(24)));
    }

    // The next frame or control sequence from the simulator; empty when none
    // came within `wait`.
    QByteArray next(int wait = Wait)
    {
        if (got.isEmpty() && !QTest::qWaitFor([this] { return !got.isEmpty(); }, wait))
            return {};
        return got.takeFirst();
    }

    // The next unit, which must be a data frame with a good CRC; returned undoubled.
    QByteArray nextBlock()
    {
        const QByteArray frame = next();
        EXPECT_EQ(CheckFrame(frame), FrameCheck::Block) << frame.left(32).toHex(' ').constData();
        return RemoveDoubledDle(frame);
    }

    // Receives the blocks of a transfer up to EOT, acknowledging each, and
    // checks them against the block file: blocks-to-come counting down, the
    // record count and data as stored.
    void expectBlocks(const QList<QByteArray> &expected)
    {
        ASSERT_FALSE(expected.isEmpty());
        for (int i = 0; i < expected.size(); ++i) {
            const QByteArray plain = nextBlock();
            ASSERT_EQ(plain.size(), expected[i].size() + 6) << "block " << i + 1;
            EXPECT_EQ(uint8_t(plain[2]), expected.size() - 1 - i) << "block " << i + 1;
            EXPECT_EQ(plain.mid(3, expected[i].size() - 1), expected[i].mid(1)) << "block " << i + 1;
            send(AckSequence());
        }
        EXPECT_EQ(next(), EotSequence());
    }

    uint8_t status()
    {
        sendCommand(CmdStatus, hex("00"));
        const QByteArray reply = nextBlock();
        return reply.size() > 4 ? uint8_t(reply[4]) : 0xEE;
    }

    QStringList logLines(const char *prefix) const
    {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(prefix))
                lines << QString::fromLatin1(line.mid(qstrlen(prefix)));
        }
        return lines;
    }

    static QString logHex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

    TempRoot root;
    QString logPath;
    QString stateDir;
    QList<QByteArray> got; // frames and control sequences as they arrived
    SimulatorProcess simulator;
    SerialPort port;
    DataPacket frames, eot, ack, nak;
};

TEST_F(Simulator, StatusFollowsConsolidationAndFlagClearing)
{
    start();
    EXPECT_EQ(status(), 0x00); // idle
    send(CommandFrame(CmdConsolidateRead, ConsolidationField(0x21, 0, 0), StoreField(12), 0x01, 0x24));
    EXPECT_EQ(next(), EotSequence());
    EXPECT_EQ(status(), 0x20); // pre-poll done
    sendCommand(CmdClearFlag, hex("21"));
    EXPECT_EQ(next(), EotSequence());
    EXPECT_EQ(status(), 0x60); // clear done
    simulator.control("status 45");
    EXPECT_EQ(status(), 0x45);
}

TEST_F(Simulator, ReportReadServesTheFixtureBlocks)
{
    struct Case
    {
        uint8_t code;
        int area; // -1: read without consolidation
        const char *file;
    };
    const Case cases[]
        = {{0x21, 0, "rpt_21_0.blocks"}, {0x21, 1, "rpt_21_1.blocks"}, {0x2F, -1, "rpt_2F.blocks"}};
    start({QStringLiteral("--baud"), QStringLiteral("115200")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        if (c.area >= 0) {
            send(CommandFrame(
                CmdConsolidateRead, ConsolidationField(c.code, c.area, 0), StoreField(12), 0x01, 0x24));
            ASSERT_EQ(next(), EotSequence());
        }
        sendCommand(CmdReadReport, QByteArray(1, char(c.code)));
        expectBlocks(readBlocks(fixture(QString::fromLatin1(c.file))));
    }
    // A report without data is answered by EOT at once.
    sendCommand(CmdReadReport, hex("60"));
    EXPECT_EQ(next(), EotSequence());
}

TEST_F(Simulator, LogonGetsTheMemoryAllocationTable)
{
    start({}, false);
    for (int length : {35, 36, 37, 40}) {
        simulator.control("memalloc-length " + QByteArray::number(length));
        sendCommand(CmdGetProgram, hex("0e"));
        const QByteArray plain = nextBlock();
        EXPECT_EQ(plain.size(), length + 8) << length;
        EXPECT_EQ(uint8_t(plain[2]), 0);
        EXPECT_EQ(uint8_t(plain[3]), 1);
        EXPECT_EQ(plain.mid(4, 5),
            length == 37       ? "V0402"
                : length == 40 ? "V0302"
                : length == 36 ? "V0225"
                               : "V0221");
        EXPECT_EQ(plain.mid(9, 2), hex("10 00")) << "1000 items, a doubled DLE on the line";
        send(AckSequence());
        EXPECT_EQ(next(), EotSequence());
    }
    // A memory allocation file in the data folder comes before the built-in one.
    simulator.control("data " KWA_FIXTURES);
    sendCommand(CmdGetProgram, hex("0e"));
    expectBlocks(readBlocks(fixture(QStringLiteral("prg_0E.blocks"))));
}

TEST_F(Simulator, SentProgramIsStoredAndServedBack)
{
    start();
    // Three blocks as a program object writes them, with DLE and DLE ETX in the data.
    const QList<QByteArray> blocks = {hex("01 02 10 03 41 42"), hex("02 01 10 10 00"), hex("03 01 7f")};
    sendCommand(CmdSendProgram, hex("05"));
    ASSERT_EQ(next(), AckSequence());
    QList<QByteArray> frames;
    for (const QByteArray &block : blocks) {
        frames << BlockFrame(block, int(blocks.size()));
        send(frames.last());
        ASSERT_EQ(next(), AckSequence());
    }
    send(EotSequence());
    EXPECT_EQ(status(), 0x00); // what a program send waits for

    // Stored byte for byte as received: blocks to come, record count, data.
    const QList<QByteArray> stored = readBlocks(QDir(stateDir).filePath(QStringLiteral("prg_05.blocks")));
    ASSERT_EQ(stored.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(uint8_t(stored[i][0]), 2 - i);
        EXPECT_EQ(stored[i].mid(1), blocks[i].mid(1));
    }
    // The log shows every frame as it came.
    const QStringList in = logLines("IN ");
    for (const QByteArray &frame : frames)
        EXPECT_TRUE(in.contains(logHex(frame))) << logHex(frame).toStdString();

    sendCommand(CmdGetProgram, hex("05"));
    expectBlocks(blocks);
}

TEST_F(Simulator, DamagedCommandIsAnsweredByNak)
{
    start();
    QByteArray frame = CommandFrame(CmdStatus, hex("00"), StoreField(12), 0x01, 0x24);
    frame[frame.size() - 1] = char(frame.back() ^ 0x01);
    send(frame);
    EXPECT_EQ(next(), NakSequence());
}

TEST_F(Simulator, BadCrcOnABlockIsRepairedByNak)
{
    start({QStringLiteral("--bad-crc"), QStringLiteral("2")});
    const QList<QByteArray> expected = readBlocks(fixture(QStringLiteral("rpt_2F.blocks")));
    sendCommand(CmdReadReport, hex("2f"));
    EXPECT_EQ(uint8_t(nextBlock()[2]), 3);
    send(AckSequence());
    EXPECT_EQ(CheckFrame(next()), FrameCheck::BadCrc);
    send(NakSequence());
    const QByteArray repeat = nextBlock();
    EXPECT_EQ(uint8_t(repeat[2]), 2);
    EXPECT_EQ(repeat.mid(3, expected[1].size() - 1), expected[1].mid(1));
}

TEST_F(Simulator, NakInsteadOfAnswerForACommand)
{
    start({QStringLiteral("--nak-command"), QStringLiteral("d0")});
    sendCommand(CmdReadReport, hex("2f"));
    EXPECT_EQ(next(), NakSequence());
    sendCommand(CmdReadReport, hex("2f")); // the next one is answered
    EXPECT_EQ(uint8_t(nextBlock()[2]), 3);
}

TEST_F(Simulator, ErrorReplyForACommand)
{
    start({QStringLiteral("--error-reply"), QStringLiteral("e0:05")});
    sendCommand(CmdGetProgram, hex("0e"));
    const QByteArray reply = next();
    EXPECT_EQ(CheckFrame(reply), FrameCheck::ErrorReply);
    EXPECT_EQ(ErrorReplyCode(reply), 5);
    EXPECT_EQ(status(), 0x00); // other commands are answered as ever
}

TEST_F(Simulator, LostBlockLeavesAGapInTheCount)
{
    start({QStringLiteral("--lose-block"), QStringLiteral("2")});
    sendCommand(CmdReadReport, hex("2f"));
    EXPECT_EQ(uint8_t(nextBlock()[2]), 3);
    send(AckSequence());
    EXPECT_EQ(uint8_t(nextBlock()[2]), 1); // block 3 of 4 follows block 1
}

// A register that missed the ACK sends the block again, with the same
// blocks-to-come byte, and goes on only after that repeat is acknowledged.
TEST_F(Simulator, RepeatedBlockComesAgainAfterItsAck)
{
    start({QStringLiteral("--repeat-block"), QStringLiteral("2,2")});
    sendCommand(CmdReadReport, hex("2f"));
    QList<int> toCome;
    QByteArray unit;
    while (CheckFrame(unit = next()) == FrameCheck::Block) {
        toCome << uint8_t(RemoveDoubledDle(unit)[2]);
        send(AckSequence());
    }
    EXPECT_EQ(toCome, (QList<int> {3, 2, 2, 2, 1, 0}));
    EXPECT_EQ(unit, EotSequence());
}

// A program block NAKed by the register is not stored; the one sent after the
// NAKs is.
TEST_F(Simulator, ProgramBlockIsNakedThenTaken)
{
    start({QStringLiteral("--nak-block"), QStringLiteral("2,2")});
    const QList<QByteArray> blocks = {hex("01 01 41"), hex("02 01 42"), hex("03 01 43")};
    sendCommand(CmdSendProgram, hex("05"));
    ASSERT_EQ(next(), AckSequence());
    const QList<QByteArray> answers
        = {AckSequence(), NakSequence(), NakSequence(), AckSequence(), AckSequence()};
    const int order[] = {0, 1, 1, 1, 2};
    for (int i = 0; i < 5; ++i) {
        send(BlockFrame(blocks[order[i]], int(blocks.size())));
        EXPECT_EQ(next(), answers[i]) << "sending " << i + 1;
    }
    send(EotSequence());
    EXPECT_EQ(status(), 0x00);
    const QList<QByteArray> stored = readBlocks(QDir(stateDir).filePath(QStringLiteral("prg_05.blocks")));
    ASSERT_EQ(stored.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stored[i].mid(1), blocks[i].mid(1));
}

TEST_F(Simulator, LateBlockStillArrives)
{
    start({QStringLiteral("--late-block"), QStringLiteral("2:300")});
    sendCommand(CmdReadReport, hex("2f"));
    EXPECT_EQ(uint8_t(nextBlock()[2]), 3);
    send(AckSequence());
    EXPECT_EQ(uint8_t(nextBlock()[2]), 2);
    EXPECT_TRUE(logLines("# ").contains(QStringLiteral("fault: block 2 late by 300 ms")));
}

TEST_F(Simulator, SilentLineAnswersNothing)
{
    start({QStringLiteral("--silent-after"), QStringLiteral("1")});
    EXPECT_EQ(status(), 0x00);
    sendCommand(CmdStatus, hex("00"));
    EXPECT_TRUE(next(2000).isEmpty());
    // The command did arrive; only the answer was kept back.
    EXPECT_EQ(logLines("IN ").size(), 2);
    EXPECT_EQ(logLines("OUT ").size(), 1);
}

TEST_F(Simulator, OversizedFrameIsTooLongToTake)
{
    start({QStringLiteral("--oversize-block"), QStringLiteral("1")});
    sendCommand(CmdReadReport, hex("21"));
    const QByteArray frame = next();
    EXPECT_GT(frame.size(), MaxFrameLength);
    EXPECT_EQ(CheckFrame(frame), FrameCheck::TooLong);
}

TEST_F(Simulator, EndsCleanlyOnTerminate)
{
    start();
    EXPECT_EQ(status(), 0x00);
    simulator.process.terminate();
    ASSERT_TRUE(simulator.process.waitForFinished(Wait));
    EXPECT_EQ(simulator.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(simulator.process.exitCode(), 0);
}

} // namespace
