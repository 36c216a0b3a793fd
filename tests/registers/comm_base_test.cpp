#include "platform/paths/paths.h"
#include "registers_ui/link_progress_view.h"
#include "registers/comm_base.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"
#include "registers/work_file.h"
#include "tests/support/link_session.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPointer>
#include <QTest>
#include <QtEndian>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace {

// A module that records which exchange PerformAction started, and with what.
class RecordingModule : public TdmCommBase
{
public:
    using TdmCommBase::PostResult;
    QString started;
    tEcrFnct *object = nullptr;

    void GetProgram(tEcrPrg *prg) override { record(QStringLiteral("GetProgram"), prg); }
    void SendProgram(tEcrPrg *prg) override { record(QStringLiteral("SendProgram"), prg); }
    void ReadReport(tEcrRpt *rpt) override { record(QStringLiteral("ReadReport"), rpt); }

private:
    void record(const QString &name, tEcrFnct *item)
    {
        started = name;
        object = item;
    }
};

class CommBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeCurrent(); // the work folder
        RegisterEcrKwa3000Classes();
        ecr = tEcr::New<tEcrKwa3000V0403>();
        machine = std::make_unique<StandInMachine>(ecr.get());
        module.CreateFor(nullptr, &controller, 3, nullptr, machine.get());
        ShowLinkProgress(module, progress);
    }

    void settle() { QCoreApplication::processEvents(); }

    TempRoot root;
    std::unique_ptr<tEcr> ecr;
    std::unique_ptr<StandInMachine> machine;
    QPlainTextEdit progress;
    SessionController controller;
    RecordingModule module;

private:
};

TEST(CommBaseNames, WorkFileIsNamedAfterTitleAndSlot)
{
    struct Case
    {
        const char *programFile;
        int slot;
        const char *expected;
    } cases[] = {
        {"POLLER.EXE", 3, "PollerWORKFILE3.ECR"},
        {"POLLER.EXE", 12, "PollerWORKFILE12.ECR"},
        {"/opt/x/KwaParlan.exe", 128, "KwaparlanWORKFILE128.ECR"},
        {"kwaparlan", 1, "kwaparlanWORKFILE1.ECR"},
    };
    for (const Case &c : cases) {
        const QString title = TdmCommBase::ApplicationTitle(QString::fromLatin1(c.programFile));
        EXPECT_EQ(TdmCommBase::WorkFileBaseName(title, c.slot), QString::fromLatin1(c.expected))
            << c.programFile;
    }
}

TEST_F(CommBaseTest, WorkFileSitsInTheWorkFolderUnderTheProgramsTitle)
{
    const QString expected = QDir(kwa::paths::workFolder())
                                 .filePath(TdmCommBase::WorkFileBaseName(
                                     TdmCommBase::ApplicationTitle(kwa::paths::programFile()), 3));
    EXPECT_EQ(module.WorkFileName(), expected);
    EXPECT_TRUE(module.WorkFileName().startsWith(root.path()));
}

// Three received blocks of 20, 30 and 8 bytes: 4 + (4 + 20) + (4 + 30) + (4 + 8)
// = 74 bytes, the count 0 until WriteBlockCount writes 3.
TEST_F(CommBaseTest, ReceivedBlocksMakeTheWorkFile)
{
    const QList<QByteArray> blocks {QByteArray(20, 'a'), QByteArray(30, 'b'), QByteArray(8, 'c')};
    auto load = [this](const QByteArray &block) {
        std::copy(block.begin(), block.end(), module.Buf.begin());
        module.Len = int32_t(block.size());
    };
    load(blocks[0]);
    module.CreateWorkFile();
    load(blocks[1]);
    module.AppendWorkBlock();
    load(blocks[2]);
    module.AppendWorkBlock();
    EXPECT_EQ(module.BlockCount, 3);

    auto contents = [this] {
        QFile file(module.WorkFileName());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    module.WorkFile.Close();
    QByteArray before = contents();
    ASSERT_EQ(before.size(), 74);
    EXPECT_EQ(qFromLittleEndian<qint32>(before.constData()), 0);

    module.WriteBlockCount();
    module.WorkFile.Close();
    const QByteArray after = contents();
    ASSERT_EQ(after.size(), 74);
    EXPECT_EQ(qFromLittleEndian<qint32>(after.constData()), 3);
    EXPECT_EQ(after.mid(4), before.mid(4)); // the blocks stay as they are

    TWorkFile reader(module.WorkFileName());
    reader.OpenRead();
    ASSERT_EQ(reader.ReadCount(), 3);
    for (const QByteArray &expected : blocks) {
        QByteArray block;
        reader.ReadBlock(block);
        EXPECT_EQ(block, expected);
    }
}

TEST_F(CommBaseTest, ProgressLinesCarryTheTimeAndTakeAppendedMarks)
{
    module.AddLogLine(QStringLiteral("Sending Program X"), true);
    module.AppendToLastLine(QStringLiteral("AA"));
    module.AddLogLine(QStringLiteral("Status Check"));
    module.AppendToLastLine(QStringLiteral("pp"));
    const QStringList lines = module.ProgressLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" Sending Program X")));
    EXPECT_NE(lines[0].at(0), QLatin1Char(' ')); // the time of day comes first
    EXPECT_EQ(lines[1], QStringLiteral("AA")); // the blank line takes the marks
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" Status Checkpp")));
}

TEST_F(CommBaseTest, ActionsStartTheExchangeOnTheDriversOwnObjectWithTheActionsOptions)
{
    ASSERT_GT(ecr->PrgCount(), 0);
    ASSERT_GT(ecr->RptCount(), 0);
    tEcrPrg *ownPrg = ecr->Prg(1);
    tEcrRpt *ownRpt = ecr->Rpt(1);

    // The action's items are copies of the driver's objects, with options.
    std::unique_ptr<TObject> prgCopy = ownPrg->ClassType().CreateBlank();
    auto *itemPrg = static_cast<tEcrPrg *>(prgCopy.get());
    std::unique_ptr<TObject> rptCopy = ownRpt->ClassType().CreateBlank();
    auto *itemRpt = static_cast<tEcrRpt *>(rptCopy.get());
    for (int i = 0; i < 10; ++i) {
        itemPrg->IntOptions[i] = 100 + i;
        itemPrg->WideOptions[i] = 1000000000000LL + i;
        itemRpt->IntOptions[i] = 200 + i;
        itemRpt->WideOptions[i] = -i;
    }

    struct Case
    {
        TLinkActionKind kind;
        tEcrFnct *item;
        const char *started;
        tEcrFnct *expected;
    } cases[] = {
        {TLinkActionKind::PrgSnd, itemPrg, "SendProgram", ownPrg},
        {TLinkActionKind::PrgRec, itemPrg, "GetProgram", ownPrg},
        {TLinkActionKind::Rpt, itemRpt, "ReadReport", ownRpt},
    };
    for (const Case &c : cases) {
        module.started.clear();
        module.object = nullptr;
        ownPrg->IntOptions = {};
        ownRpt->IntOptions = {};
        TLinkAction action;
        action.Kind = c.kind;
        action.Item = c.item;
        action.PrintAfterRead = 1;
        action.ExportAfterRead = 0;
        action.AppendExport = 1;
        action.ExportFileName = QStringLiteral("C:\\out.txt");
        module.PerformAction(action);
        EXPECT_EQ(module.started, QString::fromLatin1(c.started));
        EXPECT_EQ(module.object, c.expected);
        EXPECT_EQ(c.expected->IntOptions, c.item->IntOptions);
        EXPECT_EQ(c.expected->WideOptions, c.item->WideOptions);
    }
    EXPECT_TRUE(ownRpt->PrintAfterRead);
    EXPECT_FALSE(ownRpt->ExportAfterRead);
    EXPECT_TRUE(ownRpt->AppendExport);
    EXPECT_EQ(ownRpt->ExportFileName, QStringLiteral("C:\\out.txt"));
    settle();
    EXPECT_TRUE(controller.received.isEmpty()); // the exchange posts, not the action
}

// An action that cannot be carried out ends as failed at once, so that the
// session does not sit waiting for its watchdog.
TEST_F(CommBaseTest, ActionsThatCannotRunEndAsFailed)
{
    tEcrPrg foreignPrg; // a class the driver does not hold
    tEcrRpt foreignRpt; // named like no report of the driver
    struct Case
    {
        const char *name;
        TLinkActionKind kind;
        const tEcrFnct *item;
        const char *line;
    } cases[] = {
        {"other action", TLinkActionKind::Other, nullptr,
            "Action not implemented, [This should be an exceptions]"},
        {"send, no such program", TLinkActionKind::PrgSnd, &foreignPrg, "Program not found: tEcrPrg"},
        {"receive, no such program", TLinkActionKind::PrgRec, &foreignPrg, "Program not found: tEcrPrg"},
        {"read, no such report", TLinkActionKind::Rpt, &foreignRpt, "Report not found: Undefined"},
    };
    for (const Case &c : cases) {
        controller.received.clear();
        progress.clear();
        TLinkAction action;
        action.Kind = c.kind;
        action.Item = c.item;
        module.PerformAction(action);
        settle();
        EXPECT_TRUE(module.started.isEmpty()) << c.name;
        ASSERT_EQ(controller.received.size(), 1) << c.name;
        EXPECT_EQ(controller.received[0], std::make_pair(3, MpmFailed)) << c.name;
        // The memo that shows the module's lines, cleared for each case.
        EXPECT_TRUE(progress.toPlainText().split(QLatin1Char('\n')).first().endsWith(QString::fromLatin1(c.line)))
            << c.name;
    }
}

// Marks go to the end of the memo's last line whatever was put in it since:
// a line the window adds itself, a cleared memo, text typed in its middle.
TEST_F(CommBaseTest, MarksGoToTheEndOfTheMemosLastLine)
{
    const auto lastLine = [&] { return progress.toPlainText().split(QLatin1Char('\n')).last(); };
    module.AddLogLine(QStringLiteral("Reading"));
    module.AppendToLastLine(QStringLiteral("I"));
    module.AppendToLastLine(QStringLiteral("P[48] "));
    EXPECT_TRUE(lastLine().endsWith(QStringLiteral(" ReadingIP[48] ")));

    progress.appendPlainText(QStringLiteral("from the window"));
    module.AppendToLastLine(QStringLiteral("P"));
    EXPECT_EQ(lastLine(), QStringLiteral("from the windowP"));

    progress.clear();
    module.AppendToLastLine(QStringLiteral("E"));
    EXPECT_EQ(progress.toPlainText(), QStringLiteral("E"));

    QTextCursor middle(progress.document());
    middle.insertText(QStringLiteral("x"));
    module.AppendToLastLine(QStringLiteral("K"));
    EXPECT_EQ(progress.toPlainText(), QStringLiteral("xEK"));

    progress.setPlainText(QStringLiteral("one\ntwo"));
    module.AppendToLastLine(QStringLiteral("!"));
    EXPECT_EQ(progress.toPlainText(), QStringLiteral("one\ntwo!"));
}

} // namespace

namespace {

// A module whose step records the events it handles. The first event's step
// pauses (as the link's steps do before an answer): the rest of it, which
// records its end, runs once the pause is over.
class EventLog : public TdmCommBase
{
public:
    // Shared, so that it can be read after the module is gone.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    bool pauseFirst = true;

    EventLog() { Step = static_cast<TStepProc>(&EventLog::Record); }

    void Record()
    {
        const std::shared_ptr<QStringList> out = log;
        const QString event = PollMsgName(Msg);
        out->append(QStringLiteral("begin ") + event);
        if (std::exchange(pauseFirst, false)) {
            PauseThen(20, [out, event] { out->append(QStringLiteral("end ") + event); });
            return;
        }
        out->append(QStringLiteral("end ") + event);
    }
};

} // namespace

// A step that pauses returns at once; the events that come during its pause
// are each handled once, after the rest of that step, in the order they came.
TEST(CommBaseEvents, EventsDuringAPauseRunAfterTheRestOfTheStepInOrder)
{
    EventLog module;
    module.SetMsgAndStep(GotNak);
    EXPECT_EQ(*module.log, QStringList {QStringLiteral("begin GotNak")});
    module.SetMsgAndStep(TimeOut);
    module.SetMsgAndStep(GotAck);
    EXPECT_EQ(module.log->size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return module.log->size() == 6; }, 5000));
    EXPECT_EQ(*module.log,
        (QStringList {QStringLiteral("begin GotNak"), QStringLiteral("end GotNak"), QStringLiteral("begin TimeOut"),
            QStringLiteral("end TimeOut"), QStringLiteral("begin GotAck"), QStringLiteral("end GotAck")}));
}

// The rest of a paused step never runs on a module that is freed (its window
// closed), stopped (Cancel All) or cleared (Cancel) during the pause; after a
// clearing, what came meanwhile goes to the empty step.
TEST(CommBaseEvents, NothingResumesOnAModuleFreedStoppedOrClearedDuringAPause)
{
    for (const char *what : {"freed", "stopped", "cleared"}) {
        SCOPED_TRACE(what);
        auto *module = new EventLog;
        QPointer<EventLog> watched(module);
        const std::shared_ptr<QStringList> log = module->log;
        module->SetMsgAndStep(GotBlock);
        if (qstrcmp(what, "freed") == 0) {
            module->deleteLater();
        } else {
            module->SetMsgAndStep(GotAck);
            if (qstrcmp(what, "stopped") == 0)
                module->StopComm();
            else
                module->ClearStep();
        }
        QTest::qWait(100);
        EXPECT_EQ(watched.isNull(), qstrcmp(what, "freed") == 0);
        EXPECT_EQ(*log, QStringList {QStringLiteral("begin GotBlock")});
        delete watched.data();
    }
}

// The block timer expires an interval after its last start, never sooner,
// however often it was started before; then every interval until stopped. A
// stop followed by a start before the old expiry, and a new interval, count
// from that start.
TEST(BlockTimer, ExpiresAnIntervalAfterItsLastStartAndEveryIntervalUntilStopped)
{
    constexpr int Interval = 300;
    TBlockTimer timer;
    QList<qint64> expiries;
    QElapsedTimer clock;
    QObject::connect(&timer, &TBlockTimer::timeout, &timer, [&] { expiries << clock.elapsed(); });

    clock.start();
    timer.start(Interval);
    QElapsedTimer sinceStart;
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(Interval / 3);
        timer.stop();
        timer.start();
        sinceStart.start();
        ASSERT_TRUE(timer.isActive());
    }
    EXPECT_TRUE(expiries.isEmpty()) << "restarted before each expiry";
    const qint64 lastStart = clock.elapsed() - sinceStart.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return expiries.size() >= 2; }, 10 * Interval));
    EXPECT_GE(expiries[0] - lastStart, Interval) << "expired before its interval from the last start";
    EXPECT_GE(expiries[1] - expiries[0], Interval * 95 / 100) << "repeats every interval";
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    const qsizetype count = expiries.size();
    QTest::qWait(2 * Interval);
    EXPECT_EQ(expiries.size(), count) << "nothing after a stop";

    // A new interval while running counts from its setting.
    expiries.clear();
    timer.start(5000);
    QTest::qWait(50);
    const qint64 set = clock.elapsed();
    timer.setInterval(Interval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !expiries.isEmpty(); }, 10 * Interval));
    EXPECT_GE(expiries[0] - set, Interval);
    EXPECT_LT(expiries[0] - set, 5000) << "the shorter interval holds";
}

// What a wait is for decides how the line's speed bears on it: a pause keeps
// its interval; a short answer's interval counts from when what was just
// written has left the line; a block's wait is never shorter than the block
// needs on the line after the register's turnaround, whatever the interval.
TEST(BlockTimer, TheLineSpeedLengthensOnlyTheWaitsForABlock)
{
    for (const int baud : {0, 1200, 2400, 4800, 9600, 19200}) {
        SCOPED_TRACE(baud);
        TBlockTimer timer;
        timer.setLineSpeed(baud);
        const int largest = TBlockTimer::WireMs(6001, baud);

        timer.setInterval(500);
        timer.setWait(TLinkWait::Pause);
        timer.noteWritten(6001);
        EXPECT_EQ(timer.interval(), 500);

        TBlockTimer answer;
        answer.setLineSpeed(baud);
        answer.setInterval(4000);
        answer.setWait(TLinkWait::Answer);
        EXPECT_EQ(answer.interval(), 4000);
        answer.noteWritten(14);
        const int sending = TBlockTimer::WireMs(14, baud);
        EXPECT_LE(answer.interval(), 4000 + sending);
        EXPECT_GE(answer.interval(), 4000 + sending - 20);
        answer.start();
        EXPECT_LE(answer.interval(), 4000 + sending);
        answer.stop();

        TBlockTimer block;
        block.setLineSpeed(baud);
        block.setInterval(10000);
        block.setWait(TLinkWait::Block); // the largest frame
        EXPECT_GE(block.interval(), 10000);
        EXPECT_GE(block.interval(), largest + TBlockTimer::TurnaroundMs + largest / 10);
        // A block the layout bounds to the poll header's 36 bytes.
        block.setWait(TLinkWait::Block, 36);
        EXPECT_EQ(block.interval(), 10000);
    }
    EXPECT_EQ(TBlockTimer::FrameLineBytes(36), 6 + 2 * 38);
    EXPECT_EQ(TBlockTimer::FrameLineBytes(0), 6001);
    EXPECT_EQ(TBlockTimer::FrameLineBytes(5000), 6001);
}
