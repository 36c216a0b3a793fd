// The report exchanges of the Kwa link against the register simulator on a
// pseudo-terminal: the blocks staged in the work file and stored, the repeat
// and loss of blocks, the consolidation, the status poll, the flag clearing
// after the store, and the failures that must end a read with nothing stored.
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "core/object_record.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/serial/serial_port.h"
#include "platform/ui/test_answers.h"
#include "registers_ui/link_progress_view.h"
#include "registers/comm_kwa.h"
#include "registers/ecr_rpt_kwa3000.h"
#include "registers/form_factories.h"
#include "registers/link_frames.h"
#include "registers/work_file.h"
#include "tests/support/link_session.h"
#include "tests/support/program_rows.h"
#include "tests/support/simulator_paths.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

using kwa::db::FieldKind;
using kwa::db::TableDef;
using namespace kwa::link;

namespace {

constexpr int ReadWait = 60000; // a whole read, retries and status polls included

// A block file (count, then length and bytes of each block).
QList<QByteArray> readBlocks(const QString &path)
{
    return WorkFileBlocks(path);
}

// A block of a block file as the link stages it: the frame the register sends
// (blocks still to come in byte 0) with its doubling removed.
QByteArray stagedBlock(QByteArray block, int stillToCome)
{
    block[0] = char(stillToCome);
    return RemoveDoubledDle(FramePayload(block));
}

// A report of the Kwa 3000 layout with a fixed decoder: each record gives its
// memory number and the sum of its bytes.
class TestReport : public tEcrRptKwa3000
{
public:
    TestReport(uint8_t code, int16_t recordSize, int16_t perBlock)
        : m_code(code)
        , m_recordSize(recordSize)
        , m_perBlock(perBlock)
    { }

    uint8_t RptCode() const override { return m_code; }
    QString RptName() const override { return QStringLiteral("Test %1").arg(m_code, 2, 16); }
    int16_t PrgRecSize() const override { return m_recordSize; }
    int16_t RecsPerBlock() const override { return m_perBlock; }
    QString TableName() const override { return QStringLiteral("TestRpt%1").arg(m_code, 2, 16); }
    TableDef DescribeTable() const override
    {
        TableDef def = tEcrRpt::DescribeTable();
        def.fields = {{QStringLiteral("Poll Id"), FieldKind::Long},
            {QStringLiteral("Memory Number"), FieldKind::Long}, {QStringLiteral("Sum"), FieldKind::Long}};
        def.indexes = {{QString(), {QStringLiteral("Poll Id"), QStringLiteral("Memory Number")},
            kwa::db::ixPrimary | kwa::db::ixUnique}};
        return def;
    }
    void DecodeRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override
    {
        int sum = 0;
        for (int i = 0; i < m_recordSize; ++i)
            sum += buffer[size_t(position + i)];
        table.fieldByName(QStringLiteral("Poll Id")).setAsInteger(CurPollId);
        table.fieldByName(QStringLiteral("Memory Number"))
            .setAsInteger((BlkNo - 2) * m_perBlock + recordIndex + 1);
        table.fieldByName(QStringLiteral("Sum")).setAsInteger(sum);
        position += m_recordSize;
    }

private:
    uint8_t m_code;
    int16_t m_recordSize;
    int16_t m_perBlock;
};

// The inventory fixture: 107 records of 35 bytes, 50 a block.
TestReport *inventory()
{
    return new TestReport(0x2F, 35, 50);
}
// The financial fixture: one composite record of 1296 bytes.
TestReport *financial()
{
    return new TestReport(0x21, 1296, 1);
}

// Stand-ins for two parts of the time-period chain, under names of their own
// (the real classes may be registered by other tests of this program); they
// read the inventory layout. The link below makes them in place of the real
// parts.
class tTestRptTpGrp : public TestReport
{
    KWA_OBJECT(tTestRptTpGrp, tEcrRptKwa3000)

public:
    tTestRptTpGrp()
        : TestReport(0x24, 35, 50)
    { }
};
class tTestRptTpTakeOut : public TestReport
{
    KWA_OBJECT(tTestRptTpTakeOut, tEcrRptKwa3000)

public:
    tTestRptTpTakeOut()
        : TestReport(0x39, 35, 50)
    { }
};

void registerChainParts()
{
    for (const TClassRef *cls : {&tTestRptTpGrp::StaticClass(), &tTestRptTpTakeOut::StaticClass()}) {
        try {
            RegisterRptStreamable(*cls);
        } catch (const EDuplicateRegisteredClass &) { }
    }
}

// The Kwa link with the stand-ins as chain parts.
class TestLink : public TdmCommKwa
{
protected:
    QString ChainedReportClass(uint8_t bit) const override
    {
        switch (bit) {
        case 1:
            return QStringLiteral("tTestRptTpGrp");
        case 4:
            return QStringLiteral("tTestRptTpTakeOut");
        default:
            return TdmCommKwa::ChainedReportClass(bit);
        }
    }
};

class ReportLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeCurrent(); // the work folder
        root.makeDir(QStringLiteral("Program Files/Borland/Common Files/BDE"));
        auto config = kwa::dbconfig::EngineConfig::load(root.file(QStringLiteral("engine/IDAPI32.CFG")));
        config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Data"));
        config.save();
        root.makeDir(QStringLiteral("Data"));
        data = kwa::db::Database::open(root.file(QStringLiteral("Data")));
        dataDir = simulatorFixtures();
    }

    void TearDown() override
    {
        if (comm)
            comm->StopComm();
        delete comm;
        port.close();
        EXPECT_TRUE(simulator.stop());
        FreeDmAllPolls();
        CloseObjectDatabase();
    }

    void start(const QStringList &extra = {})
    {
        logPath = root.file(QStringLiteral("simulator.log"));
        const QStringList args {QStringLiteral("--log"), logPath, QStringLiteral("--state"),
            root.makeDir(QStringLiteral("state")), QStringLiteral("--stdin"), QStringLiteral("--data"),
            dataDir};
        ASSERT_NO_FATAL_FAILURE(simulator.start(args + extra, port));

        comm = new TestLink();
        comm->CreateFor(nullptr, &controller, 1, &port, &machine);
        ShowLinkProgress(*comm, progress);
        comm->Store = StoreField(machine.StoreNumber());
    }

    // A fresh start for the next case of a table: link and simulator ended,
    // results, progress and the simulator's log cleared.
    void restart(const QStringList &extra)
    {
        TearDown();
        controller.received.clear();
        progress.clear();
        comm = nullptr;
        QFile::remove(root.file(QStringLiteral("simulator.log")));
        start(extra);
    }

    // Reads a report and waits for the result the link posts.
    tMpMessage read(tEcrRpt &report)
    {
        comm->ReadReport(&report);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.received.isEmpty(); }, ReadWait))
            << progressText().toStdString();
        return controller.messages().value(0, MpmInitial);
    }

    QString progressText() const { return progress.toPlainText(); }
    // The line of progress letters of the report's blocks: the one after
    // "Reading Report ...".
    QString blockLetters() const
    {
        const QStringList lines = progressText().split(QLatin1Char('\n'));
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].contains(QStringLiteral("Reading Report ")))
                return lines[i + 1];
        }
        return QString();
    }

    // The command bytes the simulator received, in order (ACK, NAK and EOT
    // sequences left out).
    QList<uint8_t> commandsReceived() const
    {
        QList<uint8_t> commands;
        for (const QByteArray &frame : framesReceived()) {
            if (frame.size() > 2)
                commands.append(uint8_t(frame[2]));
        }
        return commands;
    }
    QList<QByteArray> framesReceived() const
    {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> frames;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("IN ")) {
                const QByteArray bytes = QByteArray::fromHex(line.mid(3));
                if (bytes.startsWith(QByteArray("\x10\x02", 2)))
                    frames.append(bytes);
            }
        }
        return frames;
    }

    // The ACKs the simulator received (-1 without its log).
    int acksReceived() const
    {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        int acks = 0;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("IN ") && QByteArray::fromHex(line.mid(3)) == QByteArray("\x10\x06", 2))
                ++acks;
        }
        return acks;
    }

    // Rows of a table of the data folder (0 when it does not exist yet).
    int rows(const QString &table)
    {
        if (!data->tableExists(table))
            return 0;
        kwa::db::Query query(data,
            QStringLiteral("SELECT COUNT(*) FROM %1")
                .arg(kwa::db::Query::quoteIdentifier(data->storedName(table))));
        query.open();
        return query.first() ? query.field(0).asInteger() : -1;
    }
    int pollRows() { return rows(QStringLiteral("AllPolls")); }
    int reportRows(const tEcrRpt &report) { return rows(report.TableName()); }

    TempRoot root;
    kwa::ui::TestAnswers answers;
    std::shared_ptr<kwa::db::Database> data;
    QString dataDir;
    QString logPath;
    SimulatorProcess simulator;
    kwa::serial::SerialPort port;
    QPlainTextEdit progress;
    SessionController controller;
    StandInMachine machine {nullptr, 115200};
    TdmCommKwa *comm = nullptr;
};

TEST_F(ReportLink, InventoryReadStagesTheFramesAndStoresThemWithoutConsolidationOrClearing)
{
    start();
    std::unique_ptr<TestReport> report(inventory());
    ASSERT_EQ(read(*report), MpmSuccessfull) << progressText().toStdString();

    // The work file holds each block as it came, its doubling removed.
    const QList<QByteArray> sent = readBlocks(QDir(dataDir).filePath(QStringLiteral("rpt_2F.blocks")));
    const QList<QByteArray> staged = readBlocks(comm->WorkFile.FileName());
    ASSERT_EQ(staged.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i)
        EXPECT_EQ(staged[i], stagedBlock(sent[i], int(sent.size()) - 1 - i)) << "block " << i + 1;

    EXPECT_EQ(pollRows(), 1);
    EXPECT_EQ(reportRows(*report), 107);
    EXPECT_NE(report->CurPollId, 0);
    // Read mode: only the read command went out; no consolidation, no B0.
    EXPECT_EQ(commandsReceived(), QList<uint8_t> {CmdReadReport});
    EXPECT_TRUE(progressText().contains(QStringLiteral("IP[2] P[1] P[0] E"))) << progressText().toStdString();

    // Everything the link posted with its result has been dispatched.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.received.size(), 1);
}

// Faults on the line during an inventory read, and what is stored afterwards.
TEST_F(ReportLink, LineFaultsEitherRecoverOrFailWithNothingStored)
{
    struct Case
    {
        const char *name;
        QStringList options;
        tMpMessage result;
        const char *letters; // the block letters, as a pattern
    };
    const QList<Case> cases {
        {"bad CRC recovered by a NAK", {QStringLiteral("--bad-crc"), QStringLiteral("2")}, MpmSuccessfull,
            "^ICP\\[2\\] P\\[1\\] P\\[0\\] E$"},
        {"command NAKed once", {QStringLiteral("--nak-command"), QStringLiteral("D0")}, MpmSuccessfull,
            "^NIP\\[2\\] P\\[1\\] P\\[0\\] E$"},
        // The block does not come in time: the timer fires, a NAK asks for it
        // and the read goes on.
        {"late block", {QStringLiteral("--late-block"), QStringLiteral("3:11000")}, MpmSuccessfull,
            "^IP\\[2\\] TP\\[1\\] P\\[0\\] E$"},
        // A register that missed the link's ACK sends the block again with
        // the same blocks-to-come byte: acknowledged, marked, not stored twice.
        {"first block repeated", {QStringLiteral("--repeat-block"), QStringLiteral("1")}, MpmSuccessfull,
            "^IP\\[3\\] DP\\[2\\] P\\[1\\] P\\[0\\] E$"},
        {"middle block repeated twice", {QStringLiteral("--repeat-block"), QStringLiteral("2,2")},
            MpmSuccessfull, "^IP\\[2\\] P\\[2\\] DP\\[2\\] DP\\[1\\] P\\[0\\] E$"},
        {"last block repeated", {QStringLiteral("--repeat-block"), QStringLiteral("4")}, MpmSuccessfull,
            "^IP\\[2\\] P\\[1\\] P\\[0\\] P\\[0\\] DE$"},
        {"block lost in the middle", {QStringLiteral("--lose-block"), QStringLiteral("3")}, MpmFailed,
            "^IP\\[2\\] P\\[0\\] MF$"},
        {"last block lost", {QStringLiteral("--lose-block"), QStringLiteral("4")}, MpmFailed,
            "^IP\\[2\\] P\\[1\\] MF$"},
        {"error reply", {QStringLiteral("--error-reply"), QStringLiteral("D0:05")}, MpmFailed, "^\\[5\\] F$"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart(c.options);
        std::unique_ptr<TestReport> report(inventory());
        const int pollsBefore = pollRows();
        const int rowsBefore = reportRows(*report);

        EXPECT_EQ(read(*report), c.result) << progressText().toStdString();
        EXPECT_TRUE(QRegularExpression(QLatin1String(c.letters)).match(blockLetters()).hasMatch())
            << progressText().toStdString();
        if (c.result == MpmSuccessfull) {
            // Each block staged once, in order; a repeated block is not stored twice.
            const QList<QByteArray> sent
                = readBlocks(QDir(dataDir).filePath(QStringLiteral("rpt_2F.blocks")));
            const QList<QByteArray> staged = readBlocks(comm->WorkFile.FileName());
            EXPECT_EQ(staged.size(), sent.size());
            for (int i = 0; i < qMin(sent.size(), staged.size()); ++i)
                EXPECT_EQ(staged[i], stagedBlock(sent[i], int(sent.size()) - 1 - i)) << "block " << i + 1;
            EXPECT_EQ(pollRows(), pollsBefore + 1);
            EXPECT_EQ(reportRows(*report), rowsBefore + 107);
        } else {
            EXPECT_EQ(pollRows(), pollsBefore);
            EXPECT_EQ(reportRows(*report), rowsBefore);
        }
        // Whatever was decoded of the blocks is stored or dropped.
        EXPECT_EQ(TReportBlockDecode::Live(), 0);
    }
}

// A consolidated report: C1 (read) or C0 (reset) with the report's field,
// the status poll until the consolidation is done, D0, the store, and only
// then B0 with its status poll.
TEST_F(ReportLink, FinancialReadConsolidatesStoresThenClearsTheFlag)
{
    struct Case
    {
        int reset, area, print;
        uint8_t command;
    };
    const Case cases[] {{0, 0, 0, CmdConsolidateRead}, {1, 1, 1, CmdConsolidateReset}};
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reset);
        controller.received.clear();
        progress.clear();
        QFile(logPath).resize(0);
        std::unique_ptr<TestReport> report(financial());
        report->SetOption(1, c.area);
        report->SetOption(2, c.print);
        report->SetOption(3, 2);
        report->SetOption(4, 11);
        report->SetOption(5, c.reset);
        const int pollsBefore = pollRows();

        ASSERT_EQ(read(*report), MpmSuccessfull) << progressText().toStdString();
        EXPECT_EQ(pollRows(), pollsBefore + 1);

        const QList<QByteArray> frames = framesReceived();
        ASSERT_FALSE(frames.isEmpty());
        EXPECT_EQ(frames.first(),
            CommandFrame(c.command, ConsolidationField(0x21, c.area, c.print), "0012", 0x02, 0x11));
        QList<uint8_t> commands = commandsReceived();
        commands.removeAll(CmdStatus);
        EXPECT_EQ(commands, (QList<uint8_t> {c.command, CmdReadReport, CmdClearFlag}));

        const QString text = progressText();
        EXPECT_TRUE(text.contains(QStringLiteral("ps"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("cs"))) << text.toStdString();
        const qsizetype saved = text.indexOf(QStringLiteral("Save Completed"));
        const qsizetype cleared = text.indexOf(QStringLiteral("Clear Flag"));
        EXPECT_TRUE(saved >= 0 && cleared > saved) << text.toStdString();
    }
}

// A report whose blocks do not decode: nothing is stored and the register's
// flag is left as it is.
TEST_F(ReportLink, FailedStoreLeavesTheFlagAndNothingStored)
{
    start();
    std::unique_ptr<TestReport> report(new TestReport(0x2F, 36, 50)); // the records are 35 bytes
    report->SetOption(5, 1); // reset mode: the flag would be cleared after the store
    EXPECT_EQ(read(*report), MpmFailed);
    EXPECT_TRUE(progressText().contains(QStringLiteral("Block Size Mismatch")))
        << progressText().toStdString();
    EXPECT_FALSE(commandsReceived().contains(CmdClearFlag));
    EXPECT_EQ(pollRows(), 0);
    EXPECT_EQ(reportRows(*report), 0);
}

// The flag cannot be cleared: the report is stored, but the read is not a
// success. Reading it again (the event's retry) gets the same report: it is
// not stored again, and the user is told once.
TEST_F(ReportLink, FailedFlagClearingFailsTheRead)
{
    const QString notCleared = QStringLiteral("Report saved, but its flag could not be cleared");
    struct Case
    {
        const char *name;
        QStringList options;
    };
    const Case cases[] {{"error reply to B0", {QStringLiteral("--error-reply"), QStringLiteral("B0:01")}},
        {"CLEAR_ERROR status", {QStringLiteral("--status"), QStringLiteral("70")}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart(c.options);
        std::unique_ptr<TestReport> report(inventory());
        report->SetOption(5, 1);
        EXPECT_EQ(read(*report), MpmFailed) << progressText().toStdString();
        EXPECT_TRUE(commandsReceived().contains(CmdClearFlag));
        EXPECT_TRUE(progressText().contains(QStringLiteral("Save Completed")));
        EXPECT_EQ(progressText().count(notCleared), 1);
        const int32_t poll = report->CurPollId;

        controller.received.clear();
        EXPECT_EQ(read(*report), MpmFailed) << progressText().toStdString();
        EXPECT_EQ(commandsReceived().count(CmdClearFlag), 2);
        EXPECT_EQ(pollRows(), 1);
        EXPECT_EQ(reportRows(*report), 107);
        EXPECT_EQ(report->CurPollId, poll);
        EXPECT_EQ(progressText().count(QStringLiteral("Save Completed")), 1) << progressText().toStdString();
        EXPECT_EQ(progressText().count(notCleared), 1);

        // Once the flag clears, the next read of the report is a new poll.
        simulator.control("clear-faults");
        simulator.control("status 60");
        controller.received.clear();
        EXPECT_EQ(read(*report), MpmSuccessfull) << progressText().toStdString();
        EXPECT_EQ(pollRows(), 1);
        controller.received.clear();
        EXPECT_EQ(read(*report), MpmSuccessfull) << progressText().toStdString();
        EXPECT_EQ(pollRows(), 2);
        EXPECT_EQ(progressText().count(QStringLiteral("Save Completed")), 2);
        data->emptyTable(QStringLiteral("AllPolls"));
        data->emptyTable(report->TableName());
    }
}

// Status replies that do not settle are polled again until one does.
TEST_F(ReportLink, StatusPollWaitsThroughUnsettledReplies)
{
    start({QStringLiteral("--status"), QStringLiteral("45")});
    std::unique_ptr<TestReport> report(inventory());
    report->SetOption(5, 1);
    comm->ReadReport(report.get());
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return progressText().contains(QStringLiteral("W(45)")); }, ReadWait))
        << progressText().toStdString();
    simulator.control("status 82");
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return progressText().contains(QStringLiteral("W(45)W"))
                && !progressText().endsWith(QStringLiteral("W(45)"));
        },
        ReadWait))
        << progressText().toStdString();
    simulator.control("status 60");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.received.isEmpty(); }, ReadWait));
    EXPECT_EQ(controller.messages().first(), MpmSuccessfull);
    EXPECT_TRUE(progressText().contains(QStringLiteral("cs"))) << progressText().toStdString();
    EXPECT_EQ(pollRows(), 1);
}

TEST_F(ReportLink, SilentLineFailsTheRead)
{
    start({QStringLiteral("--silent-after"), QStringLiteral("0")});
    std::unique_ptr<TestReport> report(financial());
    EXPECT_EQ(read(*report), MpmFailed);
    // The consolidation command went out five times, then the read gave up.
    EXPECT_EQ(commandsReceived(), QList<uint8_t>(5, CmdConsolidateRead));
    EXPECT_EQ(pollRows(), 0);
}

// A block that needs longer on the line than the report's ten-second wait is
// still taken in once, without asking for it again: at 1200 baud a block of
// 50 inventory records (1,750 bytes and its doubled DLEs, about 15 s), at
// 4800 baud a block of the largest frame (6,001 bytes, 12.5 s), which ends
// after the register's turnaround and its own wire time counted from the ACK.
TEST_F(ReportLink, ASlowLineReadsEachBlockOnce)
{
    const QList<QByteArray> fixture
        = readBlocks(QDir(simulatorFixtures()).filePath(QStringLiteral("rpt_2F.blocks")));
    ASSERT_GE(fixture.size(), 2);
    ASSERT_EQ(fixture[1].size(), 2 + 50 * 35);
    QByteArray largest(2 + 5993, '\0');
    largest[1] = 1;
    for (int i = 2; i < largest.size(); ++i)
        largest[i] = char(0x20 + i % 90); // no DLE: the frame is 6,001 bytes on the line
    struct Case
    {
        int baud;
        int16_t recordSize, perBlock;
        QByteArray block;
        int rows;
    };
    const Case cases[] {{1200, 35, 50, fixture[1], 50}, {4800, 5993, 1, largest, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        if (comm)
            TearDown();
        controller.received.clear();
        progress.clear();
        comm = nullptr;
        dataDir = root.makeDir(QStringLiteral("slow%1").arg(c.baud));
        TWorkFile blocks(QDir(dataDir).filePath(QStringLiteral("rpt_2F.blocks")));
        blocks.Create();
        blocks.WriteCount(2);
        blocks.WriteBlock(fixture[0]);
        blocks.WriteBlock(c.block);
        blocks.Close();
        machine = StandInMachine(nullptr, c.baud);
        QFile::remove(root.file(QStringLiteral("simulator.log")));
        // The register takes 0.3 s to begin the record block after the ACK.
        start({QStringLiteral("--baud"), QString::number(c.baud), QStringLiteral("--late-block"),
            QStringLiteral("2:300")});

        std::unique_ptr<TestReport> report(new TestReport(0x2F, c.recordSize, c.perBlock));
        ASSERT_EQ(read(*report), MpmSuccessfull) << progressText().toStdString();
        EXPECT_EQ(reportRows(*report), c.rows);
        EXPECT_EQ(blockLetters(), QStringLiteral("IP[0] E")) << progressText().toStdString();
        // Each frame went out once; the link sent no NAK and one ACK a block.
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        int framesSent = 0;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (line.startsWith("OUT ")
                && QByteArray::fromHex(line.mid(4)).startsWith(QByteArray("\x10\x02", 2)))
                ++framesSent;
        }
        EXPECT_EQ(framesSent, 2);
        EXPECT_EQ(acksReceived(), 2);
        EXPECT_EQ(commandsReceived(), QList<uint8_t> {CmdReadReport});
        data->emptyTable(QStringLiteral("AllPolls"));
        data->emptyTable(report->TableName());
    }
}

// The waits of a consolidated read at every speed, up to the report's first
// block: the consolidation command's one second and the read command's ten
// keep their intervals, counted from when the command has left the line, and
// the status check asks again after 0.5 s, then 1 s, as the program sets
// them - the line's speed does not stretch them. Each wait is run out at once
// (the test stands in for the clock) where the register does not end it.
TEST_F(ReportLink, PausesAndShortAnswersKeepTheirIntervalsAtEverySpeed)
{
    const auto wireMs = [](qint64 bytes, int baud) { return int((bytes * 10 * 1000 + baud - 1) / baud); };
    const auto timerRuns
        = [this] { return QTest::qWaitFor([this] { return comm->TmrBlock->isActive(); }, ReadWait); };
    for (const int baud : {1200, 2400, 4800, 9600, 19200}) {
        SCOPED_TRACE(baud);
        machine = StandInMachine(nullptr, baud);
        restart({QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--status"),
            QStringLiteral("45")});
        std::unique_ptr<TestReport> report(financial());
        comm->ReadReport(report.get());

        // C1, answered by EOT.
        const qint64 c1
            = CommandFrame(CmdConsolidateRead, ConsolidationField(0x21, 0, 0), "0012", 0x01, 0x24).size();
        ASSERT_TRUE(timerRuns());
        EXPECT_GE(comm->TmrBlock->interval(), TdmCommKwa::ConsldtInterval);
        EXPECT_LE(comm->TmrBlock->interval(), TdmCommKwa::ConsldtInterval + wireMs(c1, baud) + 1);

        // The status does not settle: asked again after 0.5 s, then after 1 s.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return progressText().contains(QStringLiteral("W(45)")) && comm->TmrBlock->isActive(); },
            ReadWait))
            << progressText().toStdString();
        EXPECT_EQ(comm->TmrBlock->interval(), 500);
        comm->TmrBlock->expireNow();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return progressText().contains(QStringLiteral("W(45)W(45)")) && comm->TmrBlock->isActive();
            },
            ReadWait))
            << progressText().toStdString();
        EXPECT_EQ(comm->TmrBlock->interval(), 1000);

        // Settled: D0, answered by the poll header, a short block.
        simulator.control("status 20");
        comm->TmrBlock->expireNow();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return commandsReceived().contains(CmdReadReport) && comm->State == PollSntCmnd
                    && comm->TmrBlock->isActive();
            },
            ReadWait))
            << progressText().toStdString();
        const qint64 d0 = CommandFrame(CmdReadReport, QByteArray(1, 0x21), "0012", 0x01, 0x24).size();
        EXPECT_GE(comm->TmrBlock->interval(), TdmCommKwa::ReportInterval);
        EXPECT_LE(comm->TmrBlock->interval(), TdmCommKwa::ReportInterval + wireMs(d0, baud) + 1);
    }
}

// At every speed a clean read takes each block once, and a block that comes
// after its wait has run out (the test runs it out at once) is taken once:
// the link asks for it again only after the long pause, and not at all when
// it has come meanwhile.
TEST_F(ReportLink, CleanAndLateBlocksAreTakenOnceAtEverySpeed)
{
    const QList<QByteArray> fixture
        = readBlocks(QDir(simulatorFixtures()).filePath(QStringLiteral("rpt_2F.blocks")));
    ASSERT_GE(fixture.size(), 2);
    dataDir = root.makeDir(QStringLiteral("small"));
    // The header, then blocks of two and three records.
    QList<QByteArray> sent {fixture[0], fixture[1].left(2 + 2 * 35), fixture[1].left(2 + 3 * 35)};
    sent[1][1] = 2;
    sent[2][1] = 3;
    TWorkFile blocks(QDir(dataDir).filePath(QStringLiteral("rpt_2F.blocks")));
    blocks.Create();
    blocks.WriteCount(int32_t(sent.size()));
    for (const QByteArray &block : std::as_const(sent))
        blocks.WriteBlock(block);
    blocks.Close();
    const auto stagedOnce = [&] {
        const QList<QByteArray> staged = readBlocks(comm->WorkFile.FileName());
        if (staged.size() != sent.size())
            return false;
        for (int i = 0; i < sent.size(); ++i) {
            if (staged[i] != stagedBlock(sent[i], int(sent.size()) - 1 - i))
                return false;
        }
        return true;
    };
    for (const int baud : {1200, 2400, 4800, 9600, 19200}) {
        SCOPED_TRACE(baud);
        machine = StandInMachine(nullptr, baud);
        restart({QStringLiteral("--baud"), QString::number(baud)});
        std::unique_ptr<TestReport> report(inventory());
        ASSERT_EQ(read(*report), MpmSuccessfull) << progressText().toStdString();
        EXPECT_EQ(blockLetters(), QStringLiteral("IP[1] P[0] E")) << progressText().toStdString();
        EXPECT_TRUE(stagedOnce());
        EXPECT_EQ(acksReceived(), 3);
        EXPECT_EQ(reportRows(*report), 5);

        // The first record block a second late; its wait runs out at once.
        restart({QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--late-block"),
            QStringLiteral("2:1000")});
        comm->ReadReport(report.get());
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return comm->State == PollNextBlk && comm->TmrBlock->isActive(); }, ReadWait))
            << progressText().toStdString();
        comm->TmrBlock->expireNow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.received.isEmpty(); }, ReadWait))
            << progressText().toStdString();
        EXPECT_EQ(controller.messages().first(), MpmSuccessfull) << progressText().toStdString();
        // Taken when it comes; should it come only after the long pause, the
        // register's repeat is acknowledged and not stored again.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^ITP\\[1\\] (P\\[1\\] D)?P\\[0\\] E$"))
                        .match(blockLetters())
                        .hasMatch())
            << progressText().toStdString();
        EXPECT_TRUE(stagedOnce());
        EXPECT_EQ(reportRows(*report), 2 * 5);
        data->emptyTable(QStringLiteral("AllPolls"));
        data->emptyTable(report->TableName());
    }
}

// Where the register's answer leaves the link waiting (an ACK to the
// consolidation before its EOT, a NAK after the link's ACK), the wait is
// bounded by the block timer.
TEST_F(ReportLink, WaitsAfterAckAndNakAreBounded)
{
    start({QStringLiteral("--silent-after"), QStringLiteral("0")});
    std::unique_ptr<TestReport> report(financial());
    comm->ReadReport(report.get());
    ASSERT_EQ(comm->State, PollSntCmnd);
    comm->SetMsgAndStep(GotAck);
    EXPECT_TRUE(comm->TmrBlock->isActive());
    comm->StopComm();
    delete comm;
    comm = nullptr;
    port.close();
    simulator.stop();

    // Two blocks, then nothing: a NAK from the register after the link's ACK.
    QFile(logPath).resize(0);
    start({QStringLiteral("--silent-after"), QStringLiteral("2")});
    std::unique_ptr<TestReport> inv(inventory());
    comm->ReadReport(inv.get());
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return progressText().contains(QStringLiteral("P[2] ")); }, ReadWait));
    ASSERT_EQ(comm->State, PollNextBlk);
    // The block timer starts once the block's ACK is out.
    ASSERT_TRUE(QTest::qWaitFor([this] { return comm->TmrBlock->isActive(); }, ReadWait));
    comm->SetMsgAndStep(GotNak);
    EXPECT_TRUE(comm->TmrBlock->isActive());
}

// The link stops during the pause before a block's ACK (the session is
// cancelled): the ACK does not go out, and the event that came during the
// pause is dropped rather than run on the stopped link.
TEST_F(ReportLink, ALinkStoppedDuringThePauseBeforeAnAckSendsNothingMore)
{
    start();
    std::unique_ptr<TestReport> report(inventory());
    bool stopped = false;
    QObject::connect(comm, &TdmCommBase::ProgressAppended, comm, [&](const QString &text) {
        if (stopped || text != QLatin1String("I"))
            return;
        stopped = true;
        // Both run inside the pause that follows: an event, then the stop.
        QTimer::singleShot(0, comm, [this] {
            comm->SetMsgAndStep(GotNak);
            comm->StopComm();
        });
    });
    comm->ReadReport(report.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped; }, ReadWait)) << progressText().toStdString();
    QTest::qWait(400); // past the pause

    simulator.control("clear-faults");
    EXPECT_EQ(acksReceived(), 0);
    EXPECT_FALSE(comm->TmrBlock->isActive());
    EXPECT_FALSE(progressText().contains(QStringLiteral("Unexpected")));
}

// The communication window closes during the pause before the first block's
// ACK, and frees the link with it: the read stops there - no ACK goes out,
// nothing is posted - and nothing touches the freed module.
TEST_F(ReportLink, ALinkFreedDuringAPauseStopsThere)
{
    start();
    std::unique_ptr<TestReport> report(inventory());
    const QPointer<TdmCommKwa> watched(comm);
    bool scheduled = false;
    QObject::connect(comm, &TdmCommBase::ProgressAppended, comm, [&](const QString &text) {
        if (scheduled || text != QLatin1String("I"))
            return;
        scheduled = true;
        // Runs inside the pause that follows, as a window's close would.
        QTimer::singleShot(0, comm, [this] { comm->deleteLater(); });
    });
    comm->ReadReport(report.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, ReadWait)) << progressText().toStdString();
    comm = nullptr;

    // The simulator has answered a control line after all that reached it.
    simulator.control("clear-faults");
    EXPECT_EQ(acksReceived(), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(controller.received.isEmpty());
    EXPECT_EQ(pollRows(), 0);
}

// A time-period read with parts 1 and 4 chosen: the head is consolidated,
// read and stored, then each chosen part is read and stored without a
// consolidation or a flag of its own, and at the end the head's flag is
// cleared.
TEST_F(ReportLink, TimePeriodChainReadsTheChosenPartsThenClearsTheHeadsFlag)
{
    registerChainParts();
    dataDir = root.makeDir(QStringLiteral("sim"));
    for (const char *code : {"23", "24", "39"})
        QFile::copy(QDir(simulatorFixtures()).filePath(QStringLiteral("rpt_2F.blocks")),
            QDir(dataDir).filePath(QStringLiteral("rpt_%1.blocks").arg(QLatin1String(code))));
    start();
    std::unique_ptr<TestReport> head(new TestReport(0x23, 35, 50));
    head->SetOption(6, 5);
    head->PrintAfterRead = false;
    ASSERT_EQ(read(*head), MpmSuccessfull) << progressText().toStdString();

    QList<QByteArray> codes;
    for (const QByteArray &frame : framesReceived()) {
        if (uint8_t(frame[2]) != CmdStatus)
            codes.append(frame.mid(2, 2).toHex());
    }
    EXPECT_EQ(codes, (QList<QByteArray> {"c100", "d023", "d024", "d039", "b023"}));
    EXPECT_EQ(pollRows(), 3);
    EXPECT_EQ(rows(QStringLiteral("TestRpt24")), 107);
    EXPECT_EQ(rows(QStringLiteral("TestRpt39")), 107);
    EXPECT_EQ(comm->Rpt, head.get());
    EXPECT_EQ(comm->OrigRpt, nullptr);
}

// --- The blocks decoded as they come in ---------------------------------------------------

// The rows of a poll of the test report, "memory number=sum" in order.
QStringList PollSums(const std::shared_ptr<kwa::db::Database> &data, const tEcrRpt &report, int pollId)
{
    kwa::db::Query query(data,
        QStringLiteral("SELECT \"Memory Number\", \"Sum\" FROM %1 WHERE \"Poll Id\" = :id ORDER BY 1")
            .arg(kwa::db::Query::quoteIdentifier(data->storedName(report.TableName()))));
    query.bindValue(QStringLiteral("id"), pollId);
    query.open();
    QStringList rows;
    for (bool more = query.first(); more && !query.eof(); more = query.next())
        rows << query.field(0).asString() + QLatin1Char('=') + query.field(1).asString();
    return rows;
}

// A report whose record 75 (in the third of four blocks) does not decode.
class DamagedMiddleReport : public TestReport
{
public:
    DamagedMiddleReport()
        : TestReport(0x2F, 35, 50)
    { }
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override
    {
        if ((BlkNo - 2) * 50 + recordIndex + 1 == 75)
            throw ERecMismatch(QStringLiteral("Record 75 does not decode"));
        TestReport::DecodeRecord(table, buffer, recordIndex, position);
    }
};

// The blocks are decoded while they come in, not when the report is stored;
// what is stored is what decoding the work file stores.
TEST_F(ReportLink, BlocksAreDecodedAsTheyComeAndTheStoreWritesWhatTheWorkFileDecodesTo)
{
    start();
    std::unique_ptr<TestReport> report(inventory());
    QList<int> decodesAtBlocks;
    QObject::connect(comm, &TdmCommBase::ProgressAppended, comm, [&](const QString &text) {
        if (text == QLatin1String("P"))
            decodesAtBlocks.append(TReportBlockDecode::Live());
    });
    ASSERT_EQ(read(*report), MpmSuccessfull) << progressText().toStdString();
    EXPECT_EQ(decodesAtBlocks, (QList<int> {1, 1, 1}));
    EXPECT_EQ(TReportBlockDecode::Live(), 0);
    const int pollId = report->CurPollId;
    ASSERT_GT(pollId, 0);

    // The same work file decoded whole by another report object.
    std::unique_ptr<TestReport> again(inventory());
    TWorkFile file(comm->WorkFile.FileName());
    again->ReadTransferFile(file);
    file.Close();
    ASSERT_GT(again->CurPollId, pollId);
    const QStringList stored = PollSums(data, *report, pollId);
    EXPECT_EQ(stored.size(), 107);
    EXPECT_EQ(stored, PollSums(data, *report, again->CurPollId));
}

// A block in the middle that does not decode: the register sees the whole
// read as before (every block acknowledged, no flag cleared), the store
// fails with the text decoding the work file gives, and nothing is stored.
TEST_F(ReportLink, ADamagedMiddleBlockFailsTheStoreAsDecodingTheWorkFileDoes)
{
    start();
    DamagedMiddleReport report;
    report.SetOption(5, 1); // reset mode: the flag would be cleared after the store
    EXPECT_EQ(read(report), MpmFailed);
    EXPECT_EQ(TReportBlockDecode::Live(), 0);
    EXPECT_EQ(acksReceived(), 4);
    EXPECT_EQ(commandsReceived(), QList<uint8_t> {CmdReadReport});
    EXPECT_EQ(pollRows(), 0);
    EXPECT_EQ(reportRows(report), 0);

    DamagedMiddleReport again;
    TWorkFile file(comm->WorkFile.FileName());
    QString fileError;
    try {
        again.ReadTransferFile(file);
    } catch (const ERecMismatch &error) {
        fileError = error.message();
    }
    file.Close();
    EXPECT_EQ(fileError, QStringLiteral("Record 75 does not decode"));
    // The store's progress line is followed by the error's.
    const QStringList lines = progressText().split(QLatin1Char('\n'));
    qsizetype saving = 0;
    while (saving < lines.size() && !lines[saving].endsWith(QStringLiteral("Saving Report to Database ")))
        ++saving;
    EXPECT_TRUE(lines.value(saving + 1).endsWith(QLatin1Char(' ') + fileError)) << progressText().toStdString();
}

// The line goes dead after two blocks, and the register only NAKs what the
// link sends: the read fails, and what its blocks decoded goes with it.
TEST_F(ReportLink, ALineThatDiesAfterSomeBlocksLeavesNoRowsAndNoDecode)
{
    start({QStringLiteral("--silent-after"), QStringLiteral("2")});
    std::unique_ptr<TestReport> report(inventory());
    comm->ReadReport(report.get());
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return progressText().contains(QStringLiteral("P[2] ")); }, ReadWait));
    ASSERT_TRUE(QTest::qWaitFor([this] { return comm->TmrBlock->isActive(); }, ReadWait));
    EXPECT_EQ(TReportBlockDecode::Live(), 1);
    for (int nak = 0; nak <= TdmCommKwa::MaxNaks && controller.received.isEmpty(); ++nak)
        comm->SetMsgAndStep(GotNak);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.received.isEmpty(); }, ReadWait));
    EXPECT_EQ(controller.messages().value(0), MpmFailed);
    EXPECT_EQ(TReportBlockDecode::Live(), 0);
    EXPECT_EQ(pollRows(), 0);
    EXPECT_EQ(reportRows(*report), 0);
}

} // namespace
