#include "registers/comm_kwa.h"
#include "registers_ui/link_progress_view.h"
#include "tests/programming/programming_test_support.h"
#include "tests/support/link_session.h"
#include "tests/support/simulator_process.h"

#include <QPlainTextEdit>
#include <QTest>

// The system options and the peripheral tables sent to the register
// simulator over a pseudo-terminal and received back block for block: the
// block of program 1 over its five tables (and the 2.21 block of four), the
// block of program 29 over the RS-232 record and the printer tables (the
// 116-byte record and the 3.04 one), the card reader, the condiment tables
// over two blocks and the tax tables.

namespace {

// Generous: only a broken exchange waits this long.
constexpr int Wait = 90000;

class PeripheralLinkTest : public ProgrammingTest
{
protected:
    static constexpr uint8_t Slot = 3;

    void SetUp() override
    {
        ProgrammingTest::SetUp();
        simState = root.makeDir(QStringLiteral("simstate"));
        simData = root.makeDir(QStringLiteral("simdata"));
        RegisterKwaCommModule();
    }

    void TearDown() override
    {
        delete link;
        link = nullptr;
        port.close();
        simulator.stop();
        ProgrammingTest::TearDown();
    }

    void start(tEcr &ecr)
    {
        machine = std::make_unique<StandInMachine>(&ecr);
        ASSERT_NO_FATAL_FAILURE(
            simulator.start({QStringLiteral("--state"), simState, QStringLiteral("--data"), simData,
                                QStringLiteral("--stdin")},
                port));
        link = qobject_cast<TdmCommKwa *>(ecr.MakeCommModule(&owner));
        ASSERT_NE(link, nullptr);
        link->CreateFor(&owner, &controller, Slot, &port, machine.get());
        ShowLinkProgress(*link, progress);
    }

    tMpMessage result()
    {
        (void)QTest::qWaitFor([this] { return !controller.received.isEmpty(); }, Wait);
        const QList<tMpMessage> messages = controller.messages();
        controller.received.clear();
        return messages.size() == 1 ? messages[0] : MpmFailed;
    }

    // Sends the program, checks that the simulator stored the blocks as
    // written, empties the tables of the chain, receives the program back and
    // checks that every table holds its rows again.
    void roundTrip(tEcr &ecr, const QString &head, const QStringList &tables, int blockCount)
    {
        start(ecr);
        tEcrPrg &prg = Program(ecr, head);
        // What the tables hold once they have been through the register's
        // records (empty fields become zeros, texts are filled to their width).
        QList<QByteArray> frames;
        for (const QByteArray &block : Send(prg))
            frames.append(Frame(block.mid(2), uint8_t(block[1])));
        Receive(prg, frames);
        QList<QList<QVariantMap>> before;
        for (const QString &table : tables)
            before.append(Rows(Program(ecr, table)));

        link->SendProgram(&prg);
        ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
        const QList<QByteArray> written = BlocksOf(link->WorkFileName());
        const QString code = QString::number(prg.PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        const QList<QByteArray> arrived
            = BlocksOf(QDir(simState).filePath(QStringLiteral("prg_%1.blocks").arg(code)));
        ASSERT_EQ(written.size(), blockCount);
        ASSERT_EQ(arrived.size(), blockCount);
        for (int i = 0; i < blockCount; ++i)
            EXPECT_EQ(arrived[i].mid(1).toHex(), written[i].mid(1).toHex()) << "block " << i + 1;

        for (const QString &table : tables)
            SetRows(Program(ecr, table), {});
        link->GetProgram(&prg);
        ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
        for (int i = 0; i < tables.size(); ++i)
            EXPECT_EQ(Rows(Program(ecr, tables[i])), before[i]) << tables[i].toStdString();
    }

    QString simState, simData;
    std::unique_ptr<StandInMachine> machine;
    SimulatorProcess simulator;
    kwa::serial::SerialPort port;
    QObject owner;
    QPlainTextEdit progress;
    SessionController controller;
    TdmCommKwa *link = nullptr;
};

TEST_F(PeripheralLinkTest, SystemOptionsBlock)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0303"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions")), 0,
        {{QStringLiteral("Reg Num"), 3}, {QStringLiteral("Currency Mark"), QStringLiteral("$")}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000TrnsCtrl")), 0,
        {{QStringLiteral("Csh in Drwr Lmt"), 850.25}});
    EditRow(
        Program(ecr, QStringLiteral("tEcrPrgKwa3000PrntCtrl")), 0, {{QStringLiteral("Prnt MGrp 13"), true}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxCtrl")), 0,
        {{QStringLiteral("Tax Rounding Factor"), 5}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000MiscCtrl")), 0,
        {{QStringLiteral("Tax Sales Halo"), 99.5}, {QStringLiteral("Accept Debit Pymt"), true}});
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions"),
        {QStringLiteral("tEcrPrgKwa3000SystemOptions"), QStringLiteral("tEcrPrgKwa3000TrnsCtrl"),
            QStringLiteral("tEcrPrgKwa3000PrntCtrl"), QStringLiteral("tEcrPrgKwa3000TaxCtrl"),
            QStringLiteral("tEcrPrgKwa3000MiscCtrl")},
        1);
}

TEST_F(PeripheralLinkTest, SystemOptionsBlockOf221)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0221"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxCtrl221")), 0,
        {{QStringLiteral("Sum All Taxes"), true}});
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions221"),
        {QStringLiteral("tEcrPrgKwa3000SystemOptions221"), QStringLiteral("tEcrPrgKwa3000TrnsCtrl221"),
            QStringLiteral("tEcrPrgKwa3000PrntCtrl221"), QStringLiteral("tEcrPrgKwa3000TaxCtrl221")},
        1);
}

TEST_F(PeripheralLinkTest, RS232AndPrinterTables)
{
    for (const auto &[firmware, rs232, printers] :
        {std::tuple {"tEcrKwa3000V0403", "tEcrPrgKwa3000RS232Config221", "tEcrPrgKwa3000PrntrTbl221"},
            std::tuple {"tEcrKwa3000V0305", "tEcrPrgKwa3000RS232Config305", "tEcrPrgKwa3000PrntrTbl303"}}) {
        SCOPED_TRACE(firmware);
        tEcr &ecr = Driver(QLatin1String(firmware));
        // (The 116-byte record does not carry the credit-card flags.)
        EditRow(Program(ecr, QLatin1String(rs232)), 0,
            {{QStringLiteral("Message2-1"), QStringLiteral("OPEN")},
                {QStringLiteral("EnableCredit"), QLatin1String(rs232).endsWith(QLatin1String("305"))},
                {QStringLiteral("Rounding"), 2}});
        EditRow(Program(ecr, QLatin1String(printers)), 2, {{QStringLiteral("Prnt 07"), 1202}});
        roundTrip(ecr, QLatin1String(rs232), {QLatin1String(rs232), QLatin1String(printers)}, 1);
        if (HasFatalFailure())
            return;
        delete link;
        link = nullptr;
        port.close();
        simulator.stop();
    }
}

TEST_F(PeripheralLinkTest, CardReaderCondimentsAndTaxTables)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0302"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000CrdRdrV224")), 0,
        {{QStringLiteral("MediaFrom07"), QStringLiteral("1234")}, {QStringLiteral("Uc1Macro09"), 9}});
    QList<QVariantMap> condiments;
    for (int n = 1; n <= 45; ++n)
        condiments.append({{QStringLiteral("Table"), n}, {QStringLiteral("Count"), n % 10},
            {QStringLiteral("Plu 05"), 1000 + n}, {QStringLiteral("Mult"), n % 2 == 0}});
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000CondTables")), condiments);
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxTable")), 0,
        {{QStringLiteral("Type"), 2}, {QStringLiteral("Break 01"), 10}, {QStringLiteral("Break 02"), 20},
            {QStringLiteral("Break 03"), 30}, {QStringLiteral("Flag"), 2}});
    struct Case
    {
        const char *table;
        int blocks;
    };
    for (const Case &c : {Case {"tEcrPrgKwa3000CrdRdrV224", 1}, Case {"tEcrPrgKwa3000CondTables", 2},
             Case {"tEcrPrgKwa3000TaxTable", 1}}) {
        SCOPED_TRACE(c.table);
        roundTrip(ecr, QLatin1String(c.table), {QLatin1String(c.table)}, c.blocks);
        if (HasFatalFailure())
            return;
        delete link;
        link = nullptr;
        port.close();
        simulator.stop();
    }
}

} // namespace
