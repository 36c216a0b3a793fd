// The main road: a report polled from the register simulator over a
// pseudo-terminal is stored, then previewed, saved as PDF and printed
// through Present and the base form over its table's columns.
#include "platform/serial/serial_port.h"
#include "registers/comm_kwa.h"
#include "registers/ecr_rpt_kwa3000.h"
#include "registers/link_frames.h"
#include "registers_ui/link_progress_view.h"
#include "tests/support/link_session.h"
#include "tests/reports/reports_test_support.h"
#include "tests/support/simulator_paths.h"
#include "tests/support/simulator_process.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

using namespace kwa::link;

namespace {

// The inventory layout of the simulator's fixture (107 records of 35 bytes,
// 50 a block), stored as memory number and the sum of the record's bytes.
class tEcrRptPolledItems : public tEcrRptKwa3000
{
public:
    uint8_t RptCode() const override { return 0x2F; }
    QString RptName() const override { return QStringLiteral("Polled Items"); }
    int16_t PrgRecSize() const override { return 35; }
    // At 50 records a block the 107 records arrive as 50, 50 and 7, so the test covers full blocks
    // as well as a short last one.
    int16_t RecsPerBlock() const override { return 50; }
    QString TableName() const override { return QStringLiteral("PolledItems"); }
    TReportFormClass ReportFormClass() const override { return TReportFormClass(QStringLiteral("TQrPolledItems")); }
    kwa::db::TableDef DescribeTable() const override
    {
        using kwa::db::FieldKind;
        // Starts from the base class's definition and then replaces its fields and indexes with
        // the three columns used here.
        kwa::db::TableDef def = tEcrRpt::DescribeTable();
        def.fields = {{QStringLiteral("Poll Id"), FieldKind::Long}, {QStringLiteral("Memory Number"), FieldKind::Long},
            {QStringLiteral("Sum"), FieldKind::Money}};
        // The memory number is unique only within a poll, so the key needs both fields for several
        // polls to share the table.
        def.indexes = {{QString(), {QStringLiteral("Poll Id"), QStringLiteral("Memory Number")},
            kwa::db::ixPrimary | kwa::db::ixUnique}};
        return def;
    }
    // Reads one record at position and moves position past it, so that the next call starts at the
    // following record. The caller adds and posts the row.
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override
    {
        int sum = 0;
        for (int i = 0; i < 35; ++i)
            sum += buffer[size_t(position + i)];
        table.fieldByName(QStringLiteral("Poll Id")).setAsInteger(CurPollId);
        // Data blocks count from 2 here: block 2, index 0 gives memory number 1, and block 4,
        // index 6 gives 107, the last record.
        table.fieldByName(QStringLiteral("Memory Number")).setAsInteger((BlkNo - 2) * 50 + recordIndex + 1);
        // Dividing by 100 turns the byte sum into an amount with two decimals: 1234 is stored as
        // 12.34.
        table.fieldByName(QStringLiteral("Sum")).setAsFloat(sum / 100.0);
        position += 35;
    }
};

// Counts the page objects in the raw file. The last part of the pattern keeps the /Pages tree node
// out of the count, and -1 for an unreadable file can never equal a real page count.
int PdfPages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(QString::fromLatin1(file.readAll()).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

class PresentPoll : public ReportsTest
{
protected:
    // Communication is stopped and its object deleted before the port it uses is closed, and the
    // simulator goes last. The pointer is still null if the simulator never started.
    void TearDown() override
    {
        if (comm)
            comm->StopComm();
        delete comm;
        port.close();
        EXPECT_TRUE(simulator.stop());
        ReportsTest::TearDown();
    }

    SimulatorProcess simulator;
    kwa::serial::SerialPort port;
    QPlainTextEdit progress;
    SessionController controller;
    StandInMachine machine {nullptr, 115200};
    TdmCommKwa *comm = nullptr;
};

TEST_F(PresentPoll, APolledReportIsPreviewedSavedAndPrinted)
{
    root.makeCurrent();
    const QStringList args {QStringLiteral("--log"), root.file(QStringLiteral("simulator.log")),
        QStringLiteral("--state"), root.makeDir(QStringLiteral("state")), QStringLiteral("--stdin"),
        QStringLiteral("--data"), simulatorFixtures()};
    // A fatal failure inside start would only leave that function, so this wrapper is what ends
    // the test.
    ASSERT_NO_FATAL_FAILURE(simulator.start(args, port));
    comm = new TdmCommKwa();
    comm->CreateFor(nullptr, &controller, 1, &port, &machine);
    ShowLinkProgress(*comm, progress);
    comm->Store = StoreField(machine.StoreNumber());

    tEcrRptPolledItems report;
    comm->ReadReport(&report);
    // ReadReport only begins the poll. The wait keeps the event loop running, which the link
    // needs, until the controller has received something or a minute has passed.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.received.isEmpty(); }, 60000))
        << progress.toPlainText().toStdString();
    // The wait also ends when the poll reports an error, so the outcome is checked separately.
    ASSERT_EQ(controller.messages().value(0), MpmSuccessfull) << progress.toPlainText().toStdString();
    const int pollId = report.CurPollId;
    ASSERT_NE(pollId, 0);

    const QString pdf = root.file(QStringLiteral("polled.pdf"));
    // Queued before Present, because the hook below presses Save while the preview is still being
    // shown.
    answers.answerFile(pdf);
    kwa::report::PreviewHook previews([](kwa::report::ReportPreview &preview) {
        QTest::mouseClick(preview.findChild<QToolButton *>(QStringLiteral("btnSave")), Qt::LeftButton);
    });
    report.Present(false, pollId);
    ASSERT_EQ(previews.previewed().size(), 1);
    const kwa::report::LaidOutReport &layout = previews.previewed()[0];
    const QStringList lines = layout.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Memory Number\tSum")));
    int details = 0;
    // Detail lines are a memory number, a tab and an amount, such as 17, tab, $12.34. Headers and
    // page texts do not match, so the count equals the stored records.
    for (const QString &line : lines)
        if (line.contains(QRegularExpression(QStringLiteral("^\\d+\\t\\$[\\d,]*\\.\\d\\d$"))))
            ++details;
    EXPECT_EQ(details, 107);
    EXPECT_GE(layout.pageCount(), 3);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("Polled Items"))) << lines.first().toStdString();
    // The saved PDF must hold as many pages as the layout that was previewed.
    EXPECT_EQ(PdfPages(pdf), layout.pageCount());

    kwa::report::PrintHook printer;
    report.Present(true, pollId);
    ASSERT_EQ(printer.printed().size(), 1);
    EXPECT_EQ(printer.printed()[0].pageCount(), layout.pageCount());
    EXPECT_EQ(answers.messages(), QStringList());
}

} // namespace
