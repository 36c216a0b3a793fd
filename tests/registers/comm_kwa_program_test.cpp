#include "core/global_databases.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "platform/serial/serial_port.h"
#include "platform/ui/test_answers.h"
#include "registers_ui/link_progress_view.h"
#include "registers/comm_kwa.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg.h"
#include "registers/link_frames.h"
#include "registers/work_file.h"
#include "tests/support/link_session.h"
#include "tests/support/program_rows.h"
#include "tests/registers/register_test_support.h"
#include "tests/support/qt_printers.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using kwa::db::FieldDef;
using kwa::db::FieldKind;
using kwa::db::IndexDef;
using kwa::db::Table;
using kwa::db::TableDef;

// Readable results in failure messages.
static void PrintTo(tMpMessage message, std::ostream *os)
{
    *os << (message == MpmSuccessfull ? "MpmSuccessfull"
            : message == MpmFailed    ? "MpmFailed"
                                      : "tMpMessage ")
        << (message == MpmSuccessfull || message == MpmFailed ? "" : std::to_string(int(message)));
}

namespace {

// Generous: only a broken exchange waits this long. The slowest exchange here
// (a command sent five times into a silent line) ends after about 20 s.
constexpr int Wait = 90000;

QByteArray hex(const QByteArray &bytes)
{
    return bytes.toHex();
}

using Rows = ProgramRows;

Rows Numbered(int count)
{
    Rows rows;
    for (int i = 1; i <= count; ++i)
        rows.append({i, QStringLiteral("ITEM%1").arg(i)});
    return rows;
}

void SetRows(tEcrPrg &prg, const Rows &rows)
{
    SetProgramRows(prg, rows);
}

Rows RowsOf(tEcrPrg &prg)
{
    return ProgramRowsOf(prg);
}

QList<QByteArray> BlocksOf(const QString &path)
{
    return WorkFileBlocks(path);
}

// The real link: a Kwa 3000 driver, the link module it makes, a serial port on
// the pseudo-terminal of a register simulator running as its own process, a
// data folder of real tables, and a controller that receives the results.
class KwaLinkTest : public ::testing::Test
{
protected:
    static constexpr uint8_t Slot = 7;

    void SetUp() override
    {
        root.makeCurrent(); // the work folder
        dataFolder = root.makeDir(QStringLiteral("Data"));
        simData = root.makeDir(QStringLiteral("simdata"));
        simState = root.makeDir(QStringLiteral("simstate"));
        simLog = root.file(QStringLiteral("simulator.log"));
        auto config = kwa::dbconfig::EngineConfig::load();
        config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"),
            QStringLiteral("PATH:") + kwa::paths::toWindows(dataFolder));
        config.save();

        RegisterEcrKwa3000Classes();
        RegisterKwaCommModule();
        ecr = tEcr::New<tEcrKwa3000V0403>();
        // A line fast enough that every wait is the one the program sets.
        machine = std::make_unique<StandInMachine>(ecr.get(), 115200);
        // Code 0x77, no default rows; received blocks are whole frames with
        // the records from byte 4.
        testPrg = std::make_unique<tTestPrg>();
        testPrg->code = 0x77;
        testPrg->name = QStringLiteral("Link Test");
        testPrg->defaultRecs = 0;
        testPrg->receivedRecordsAt = 4;
        testPrg->receivedOverhead = 8;
        testPrg->SetOwner(ecr.get());
    }

    void TearDown() override
    {
        delete link;
        link = nullptr;
        port.close();
        simulator.stop();
        testPrg.reset();
        FreeProgDatabase();
    }

    // Starts the simulator with extra options and makes the link on its line.
    void start(const QStringList &extra = {})
    {
        const QStringList arguments {QStringLiteral("--log"), simLog, QStringLiteral("--state"), simState,
            QStringLiteral("--data"), simData, QStringLiteral("--stdin")};
        ASSERT_NO_FATAL_FAILURE(simulator.start(arguments + extra, port));
        QObject *made = ecr->MakeCommModule(&owner);
        link = qobject_cast<TdmCommKwa *>(made);
        ASSERT_NE(link, nullptr);
        link->CreateFor(&owner, &controller, Slot, &port, machine.get());
        ShowLinkProgress(*link, progress);
    }

    // Waits for the exchange's result, then for everything the link posted
    // with it: a second result would have been posted by then.
    QList<tMpMessage> results()
    {
        (void)QTest::qWaitFor([this] { return !controller.received.isEmpty(); }, Wait);
        settle();
        QList<tMpMessage> messages;
        for (const auto &[slot, message] : controller.received) {
            EXPECT_EQ(slot, Slot);
            messages.append(message);
        }
        return messages;
    }

    // What arrived at the simulator ("IN <hex>") and what it wrote ("OUT <hex>").
    // Dispatches what is posted and pending: the link posts its result, and
    // anything after it, while it handles an event.
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    QStringList simLines(const QString &prefix)
    {
        QFile file(simLog);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(prefix.toLatin1()))
                lines.append(QString::fromLatin1(line.mid(prefix.size())).trimmed());
        }
        return lines;
    }
    int commandsReceived(uint8_t command)
    {
        const QString start = QStringLiteral("1002") + QString::number(command, 16);
        int n = 0;
        for (QString line : simLines(QStringLiteral("IN ")))
            n += line.remove(QLatin1Char(' ')).toLower().startsWith(start) ? 1 : 0;
        return n;
    }

    QString progressText() const { return progress.toPlainText(); }

    // A fresh start for the next case of a table: link and simulator ended,
    // results, progress and the simulator's log cleared.
    void restart()
    {
        TearDown();
        controller.received.clear();
        progress.clear();
        QFile::remove(simLog);
        SetUp();
    }

    // Writes the rows as a program's block file for the simulator to serve.
    void serveProgram(const Rows &rows)
    {
        SetRows(*testPrg, rows);
        TWorkFile file(QDir(simData).filePath(QStringLiteral("prg_77.blocks")));
        testPrg->WriteTransferFile(file, true);
        SetRows(*testPrg, {{99, QStringLiteral("OLD")}});
    }

    TempRoot root;
    QString dataFolder, simData, simState, simLog;
    std::unique_ptr<tEcr> ecr;
    std::unique_ptr<StandInMachine> machine;
    std::unique_ptr<tTestPrg> testPrg;
    SimulatorProcess simulator;
    kwa::serial::SerialPort port;
    QObject owner;
    QPlainTextEdit progress;
    SessionController controller;
    TdmCommKwa *link = nullptr;
    kwa::ui::TestAnswers answers;

private:
};

TEST_F(KwaLinkTest, LogonReadsTheMemoryAllocationIntoTheDriver)
{
    start({QStringLiteral("--memalloc-length"), QStringLiteral("37")});
    link->Logon();
    ASSERT_EQ(results(), QList<tMpMessage> {MpmSuccessfull});
    ASSERT_NE(link->MemAllocPrg, nullptr);

    // E0 with code 0E, store "0012", registers 01 to 24.
    const QByteArray command
        = kwa::link::CommandFrame(0xE0, QByteArray(1, 0x0E), QByteArrayLiteral("0012"), 0x01, 0x24);
    EXPECT_EQ(simLines(QStringLiteral("IN ")).value(0).remove(QLatin1Char(' ')).toLower(),
        QString::fromLatin1(hex(command)));
    EXPECT_TRUE(progressText().contains(QStringLiteral("Saving Program Memory Allocation")));
    EXPECT_TRUE(progressText().contains(QStringLiteral("P[1] E")));
    EXPECT_TRUE(progressText().contains(QStringLiteral("Completed.")));

    link->LoggedOn();
    EXPECT_EQ(link->MemAllocPrg, nullptr);
    const TMemAllocCopy &copy = static_cast<tEcrKwa3000 *>(ecr.get())->MemAllocCopy;
    EXPECT_EQ(copy.RomVersion, QStringLiteral("V0402"));
    EXPECT_EQ(copy.PLU, 1000);
    EXPECT_EQ(copy.Cashier, 20);
    EXPECT_EQ(copy.ElectronicJournal, 2000);
    EXPECT_TRUE(copy.Logo);
}

TEST_F(KwaLinkTest, ReceivedProgramLandsInItsTable)
{
    serveProgram(Numbered(10)); // three blocks
    start();
    link->GetProgram(testPrg.get());
    ASSERT_EQ(results(), QList<tMpMessage> {MpmSuccessfull});
    EXPECT_EQ(RowsOf(*testPrg), Numbered(10));
    EXPECT_TRUE(progressText().contains(QStringLiteral("P[3] P[2] P[1] E")));
    EXPECT_EQ(BlocksOf(link->WorkFileName()).size(), 3);
}

TEST_F(KwaLinkTest, SentProgramArrivesBlockForBlock)
{
    SetRows(*testPrg, Numbered(10));
    start();
    link->SendProgram(testPrg.get());
    ASSERT_EQ(results(), QList<tMpMessage> {MpmSuccessfull});

    // The simulator keeps each block's payload; the work file holds the blocks
    // as the program wrote them, whose byte 0 the link replaced by the blocks
    // still to come.
    const QList<QByteArray> written = BlocksOf(link->WorkFileName());
    const QList<QByteArray> arrived = BlocksOf(QDir(simState).filePath(QStringLiteral("prg_77.blocks")));
    ASSERT_EQ(written.size(), 3);
    ASSERT_EQ(arrived.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(uint8_t(arrived[i][0]), 2 - i);
        EXPECT_EQ(arrived[i].mid(1), written[i].mid(1));
    }
    const QStringList lines = progress.toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Sending Program Link Test")));
    EXPECT_EQ(lines[1], QStringLiteral("AAAA"));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("Status Check")));
    EXPECT_TRUE(lines.last().endsWith(QLatin1Char('E')));

    // And the same table comes back.
    controller.received.clear();
    SetRows(*testPrg, {});
    link->GetProgram(testPrg.get());
    ASSERT_EQ(results(), QList<tMpMessage> {MpmSuccessfull});
    EXPECT_EQ(RowsOf(*testPrg), Numbered(10));
}

TEST_F(KwaLinkTest, EmptyProgramIsNotSent)
{
    SetRows(*testPrg, {});
    start();
    link->SendProgram(testPrg.get());
    ASSERT_EQ(results(), QList<tMpMessage> {MpmSuccessfull});
    EXPECT_TRUE(progressText().contains(QStringLiteral("No Data for: Link Test")));
    EXPECT_EQ(commandsReceived(0xF0), 0);
}

// A table that cannot be encoded whole is not sent at all, not even its
// command.
TEST_F(KwaLinkTest, ProgramThatCannotBeEncodedIsNotSent)
{
    SetRows(*testPrg, Numbered(10));
    testPrg->failEncodeAt = 6;
    start();
    link->SendProgram(testPrg.get());
    ASSERT_EQ(results(), QList<tMpMessage> {MpmFailed});
    EXPECT_TRUE(progressText().contains(QStringLiteral("cannot encode 6")));
    // The simulator has answered a control line after all that reached it.
    simulator.control("clear-faults");
    EXPECT_TRUE(simLines(QStringLiteral("IN ")).isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(simState).filePath(QStringLiteral("prg_77.blocks"))));
}

// Faults of the line while a three-block program is received: how the
// exchange ends, the marks it leaves, and how often the command went out.
TEST_F(KwaLinkTest, ReceiveFaults)
{
    struct Case
    {
        const char *name;
        QStringList options;
        tMpMessage result;
        const char *mark; // in the progress lines
        int commands; // E0 commands the simulator received
    } cases[] = {
        // A damaged block is asked for again and the transfer goes on.
        {"bad CRC once", {"--bad-crc", "2"}, MpmSuccessfull, "P[3] CP[2] P[1] E", 1},
        // Four NAKs for one block, then the exchange gives up.
        {"bad CRC always", {"--bad-crc", "2,0"}, MpmFailed, "P[3] CCCCCF", 1},
        {"error reply", {"--error-reply", "E0:05"}, MpmFailed, "[5] F", 1},
        // A register that answers every command with NAK: five sendings.
        {"NAK for every command", {"--nak-command", "E0,0"}, MpmFailed, "NNNNNF", 5},
        {"NAK for the first command", {"--nak-command", "E0,1"}, MpmSuccessfull, "NP[3] P[2] P[1] E", 2},
        // A silent line: five sendings, then failure, without any watchdog.
        {"silent line", {"--silent-after", "0"}, MpmFailed, "TTTTTF", 5},
        // A register that missed the ACK sends the block again: acknowledged
        // (else the next would not come), marked, stored once.
        {"block repeated", {"--repeat-block", "2"}, MpmSuccessfull, "P[3] P[2] P[2] DP[1] E", 1},
        {"last block repeated twice", {"--repeat-block", "3,2"}, MpmSuccessfull,
            "P[3] P[2] P[1] P[1] DP[1] DE", 1},
        // A block that never comes: the table would be stored incomplete.
        {"lost block", {"--lose-block", "2"}, MpmFailed, "P[3] P[1] MF", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        serveProgram(Numbered(10));
        start(c.options);
        link->GetProgram(testPrg.get());
        EXPECT_EQ(results(), QList<tMpMessage> {c.result});
        EXPECT_TRUE(progressText().contains(QString::fromLatin1(c.mark))) << progressText().toStdString();
        EXPECT_EQ(commandsReceived(0xE0), c.commands);
        if (c.result == MpmSuccessfull) {
            EXPECT_EQ(BlocksOf(link->WorkFileName()).size(), 3);
            EXPECT_EQ(RowsOf(*testPrg), Numbered(10));
        } else {
            EXPECT_EQ(RowsOf(*testPrg), (Rows {{99, QStringLiteral("OLD")}}));
        }
    }
}

// A frame longer than any block is never taken in: the receive fails, and
// says by the program's name that the register sent a block too long, first
// block or later; the table keeps its rows.
TEST_F(KwaLinkTest, OverlongBlockFailsTheReceiveByProgram)
{
    const struct
    {
        const char *block;
        const char *marks;
    } cases[] = {
        // Asked for again and again, then given up.
        {"1", "GGGGGF"},
        // Acknowledged unseen: the next block comes, the block is missing.
        {"2", "P[3] TP[1] MF"},
    };
    for (const auto &[block, marks] : cases) {
        SCOPED_TRACE(block);
        restart();
        serveProgram(Numbered(10));
        start({QStringLiteral("--oversize-block"), QLatin1String(block)});
        link->GetProgram(testPrg.get());
        EXPECT_EQ(results(), QList<tMpMessage> {MpmFailed});
        EXPECT_TRUE(progressText().contains(QLatin1String(marks))) << progressText().toStdString();
        EXPECT_TRUE(progressText().contains(
            QStringLiteral("\"Link Test\": the register sent a block too long (more than 6001 bytes). The table "
                           "was left as it was.")))
            << progressText().toStdString();
        EXPECT_EQ(RowsOf(*testPrg), (Rows {{99, QStringLiteral("OLD")}}));
    }
}

// The first block comes so late that the command is sent again (later than
// the command's wait of 4 s, before the second runs out); the register then
// sends that block twice. It is acknowledged both times and stored once.
TEST_F(KwaLinkTest, RepeatedBlockIsStoredOnce)
{
    serveProgram(Numbered(10));
    start({QStringLiteral("--late-block"), QStringLiteral("1:6000")});
    link->GetProgram(testPrg.get());
    ASSERT_EQ(results(), QList<tMpMessage> {MpmSuccessfull});
    EXPECT_TRUE(progressText().contains(QStringLiteral("P[3] P[3] D"))) << progressText().toStdString();
    EXPECT_EQ(BlocksOf(link->WorkFileName()).size(), 3);
    EXPECT_EQ(RowsOf(*testPrg), Numbered(10));
}

TEST_F(KwaLinkTest, SendFaults)
{
    struct Case
    {
        const char *name;
        QStringList options;
        tMpMessage result;
        const char *mark;
        int commands;
    } cases[] = {
        {"error reply", {"--error-reply", "F0:07"}, MpmFailed, "[7] F", 1},
        {"NAK for every command", {"--nak-command", "F0,0"}, MpmFailed, "NNNNNF", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        SetRows(*testPrg, Numbered(10));
        start(c.options);
        link->SendProgram(testPrg.get());
        EXPECT_EQ(results(), QList<tMpMessage> {c.result});
        EXPECT_TRUE(progressText().contains(QString::fromLatin1(c.mark))) << progressText().toStdString();
        EXPECT_EQ(commandsReceived(0xF0), c.commands);
        EXPECT_FALSE(QFile::exists(QDir(simState).filePath(QStringLiteral("prg_77.blocks"))));
    }
}

// The register answers a block of the program by NAK: the link sends that
// block again, up to four times; a fifth NAK ends the exchange.
TEST_F(KwaLinkTest, NakedBlockIsSentAgain)
{
    struct Case
    {
        const char *name;
        const char *option;
        tMpMessage result;
        const char *letters; // the progress line of the blocks
        int sendings; // frames of the NAKed block the register received
    } cases[] = {
        {"first block, one NAK", "1", MpmSuccessfull, "ANAAA", 2},
        {"last block, four NAKs", "3,4", MpmSuccessfull, "AAANNNNA", 5},
        {"five NAKs", "2,5", MpmFailed, "AANNNNNF", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const QString stored = QDir(simState).filePath(QStringLiteral("prg_77.blocks"));
        QFile::remove(stored); // from the case before
        SetRows(*testPrg, Numbered(10));
        start({QStringLiteral("--nak-block"), QString::fromLatin1(c.option)});
        link->SendProgram(testPrg.get());
        EXPECT_EQ(results(), QList<tMpMessage> {c.result});
        EXPECT_EQ(progressText().split(QLatin1Char('\n')).value(1), QString::fromLatin1(c.letters))
            << progressText().toStdString();

        const QList<QByteArray> written = BlocksOf(link->WorkFileName());
        ASSERT_EQ(written.size(), 3);
        const int naked = QString::fromLatin1(c.option).section(QLatin1Char(','), 0, 0).toInt() - 1;
        const QString frame = QString::fromLatin1(hex(kwa::link::BlockFrame(written[naked], 3)).toUpper());
        int sendings = 0;
        for (QString line : simLines(QStringLiteral("IN ")))
            sendings += line.remove(QLatin1Char(' ')) == frame ? 1 : 0;
        EXPECT_EQ(sendings, c.sendings);

        if (c.result != MpmSuccessfull) {
            EXPECT_FALSE(QFile::exists(stored));
            continue;
        }
        // The program arrived whole, each block once.
        const QList<QByteArray> arrived = BlocksOf(stored);
        ASSERT_EQ(arrived.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(uint8_t(arrived[i][0]), 2 - i);
            EXPECT_EQ(arrived[i].mid(1), written[i].mid(1));
        }
    }
}

// An event the state does not expect stops no clock: on a silent line the
// exchange still runs out of retries and fails by itself.
TEST_F(KwaLinkTest, UnexpectedEventKeepsTheWaitBounded)
{
    start({QStringLiteral("--silent-after"), QStringLiteral("0")});
    link->GetProgram(testPrg.get());
    link->SetMsgAndStep(GotAck);
    ASSERT_EQ(results(), QList<tMpMessage> {MpmFailed});
    EXPECT_TRUE(progressText().contains(QStringLiteral("Unexpected Message: GotAck State: PollSntCmnd")));
    EXPECT_EQ(commandsReceived(0xE0), 5);
}

// The waits of the block timer as the link starts them, each run out at
// once: the test stands in for the clock, so that a wait of seconds passes
// without waiting. `done` ends the walk; the intervals are what the waits
// would have taken.
template<class Done> QList<int> RunOutWaits(TdmCommKwa &link, Done done)
{
    QList<int> waits;
    while (!done()) {
        if (!QTest::qWaitFor([&] { return done() || link.TmrBlock->isActive(); }, Wait))
            break;
        if (done())
            break;
        waits.append(link.TmrBlock->interval());
        link.TmrBlock->expireNow();
    }
    return waits;
}

// A register that never answers fails its logon in the time five sends of
// the command take at the logon's interval of 4 s and the time the commands
// need on the line, at every speed: the wait for its short answer does not
// grow with a slow line.
TEST_F(KwaLinkTest, SilentRegisterFailsItsLogonInFiveSendsAtTheLogonsInterval)
{
    for (const int baud : {1200, 2400, 4800, 9600, 19200}) {
        SCOPED_TRACE(baud);
        restart();
        machine = std::make_unique<StandInMachine>(ecr.get(), baud);
        start({QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--silent-after"),
            QStringLiteral("0")});
        link->Logon();
        const QList<int> waits = RunOutWaits(*link, [this] { return !controller.received.isEmpty(); });
        ASSERT_EQ(results(), QList<tMpMessage> {MpmFailed}) << progressText().toStdString();
        // The simulator logs each command as it reads it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return commandsReceived(0xE0) >= 5; }, Wait));
        ASSERT_EQ(commandsReceived(0xE0), 5);
        ASSERT_EQ(waits.size(), 5);

        qint64 sentBytes = 0;
        for (const QString &line : simLines(QStringLiteral("IN ")))
            sentBytes += QByteArray::fromHex(line.toLatin1()).size();
        const qint64 sentMs = (sentBytes * 10 * 1000 + baud - 1) / baud;
        qint64 total = 0;
        for (int wait : waits) {
            EXPECT_GE(wait, TdmCommKwa::GetPrgCommandInterval);
            total += wait;
        }
        EXPECT_LE(total, 5 * TdmCommKwa::GetPrgCommandInterval + sentMs + 5);
        EXPECT_TRUE(progressText().contains(QStringLiteral("TTTTTF"))) << progressText().toStdString();
    }
}

// After StopComm the register's ACK to the program command reaches nothing.
TEST_F(KwaLinkTest, StoppedModuleIgnoresTheLine)
{
    SetRows(*testPrg, Numbered(3));
    start();
    link->SendProgram(testPrg.get());
    ASSERT_EQ(link->State, PollSntCmnd);
    link->StopComm();
    const PollMsg msg = link->Msg;
    qint64 arrived = 0;
    QObject::connect(&port, &kwa::serial::SerialPort::dataArrived, &port, [&](qint64 count) { arrived += count; });
    ASSERT_TRUE(QTest::qWaitFor([this] { return !simLines(QStringLiteral("OUT ")).isEmpty(); }, Wait));
    // Until the register's answer has reached the port and its packets.
    const qint64 sent = QByteArray::fromHex(simLines(QStringLiteral("OUT ")).first().toLatin1()).size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived >= sent; }, Wait));
    settle();
    EXPECT_EQ(link->Msg, msg);
    EXPECT_EQ(link->State, PollSntCmnd);
    EXPECT_TRUE(controller.received.isEmpty());
    EXPECT_FALSE(link->TmrBlock->isActive());
}

// Every exchange posts its result once, however many events still reach it.
TEST_F(KwaLinkTest, ClosedExchangeIgnoresLateEvents)
{
    start({QStringLiteral("--error-reply"), QStringLiteral("E0:01")});
    link->GetProgram(testPrg.get());
    ASSERT_EQ(results(), QList<tMpMessage> {MpmFailed});
    const QString before = progressText();
    link->SetMsgAndStep(TimeOut);
    link->SetMsgAndStep(GotEot);
    settle();
    EXPECT_EQ(controller.received.size(), 1);
    EXPECT_EQ(progressText(), before);
}

} // namespace
