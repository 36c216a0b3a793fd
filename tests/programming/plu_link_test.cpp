#include "registers_ui/link_progress_view.h"
#include "registers/comm_kwa.h"
#include "tests/programming/programming_test_support.h"
#include "tests/support/link_session.h"
#include "tests/support/simulator_process.h"

#include <QPlainTextEdit>
#include <QTest>

// The items and look-ups sent to the register simulator over a
// pseudo-terminal under program code 11 and received back.

namespace {

constexpr int Wait = 90000;

class PluLinkTest : public ProgrammingTest
{
protected:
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
        ASSERT_NO_FATAL_FAILURE(simulator.start(
            {QStringLiteral("--state"), simState, QStringLiteral("--data"), simData, QStringLiteral("--stdin")}, port));
        link = qobject_cast<TdmCommKwa *>(ecr.MakeCommModule(&owner));
        ASSERT_NE(link, nullptr);
        link->CreateFor(&owner, &controller, 3, &port, machine.get());
        ShowLinkProgress(*link, progress);
    }

    tMpMessage result()
    {
        (void)QTest::qWaitFor([this] { return !controller.received.isEmpty(); }, Wait);
        const QList<tMpMessage> messages = controller.messages();
        controller.received.clear();
        return messages.size() == 1 ? messages[0] : MpmFailed;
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

TEST_F(PluLinkTest, ItemsAndLookupsRoundTrip)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    QList<QVariantMap> items;
    for (int n = 1; n <= 45; ++n)
        items.append({{QStringLiteral("Memory Number"), n}, {QStringLiteral("PluCode"), 1000 + n},
            {QStringLiteral("Descriptor"), QStringLiteral("ITEM %1").arg(n).leftJustified(12)},
            {QStringLiteral("PriceHalo"), n * 0.25}, {QStringLiteral("Tax1"), n % 2 == 1},
            {QStringLiteral("SubGrp"), n % 7}});
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")), items);
    QList<QVariantMap> lookups;
    for (int n = 1; n <= 3; ++n)
        lookups.append({{QStringLiteral("PluCode"), n}, {QStringLiteral("Descriptor"), QStringLiteral("LOOKUP      ")},
            {QStringLiteral("Lookup Type"), n - 1}, {QStringLiteral("Function/Menu Code1"), 10 + n}});
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup")), lookups);
    const QList<QVariantMap> itemsBefore = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")));
    const QList<QVariantMap> lookupsBefore = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup")));
    start(ecr);
    tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU"));
    link->SendProgram(&prg);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    const QList<QByteArray> written = BlocksOf(link->WorkFileName());
    const QList<QByteArray> arrived = BlocksOf(QDir(simState).filePath(QStringLiteral("prg_0B.blocks")));
    ASSERT_EQ(written.size(), 3);
    ASSERT_EQ(arrived.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(arrived[i].mid(1).toHex(), written[i].mid(1).toHex()) << "block " << i + 1;

    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")), {});
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup")), {});
    link->GetProgram(&prg);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    QList<QVariantMap> itemsAfter = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")));
    ASSERT_EQ(itemsAfter.size(), itemsBefore.size());
    for (int i = 0; i < itemsAfter.size(); ++i) {
        for (const char *field : {"Memory Number", "PluCode", "Descriptor", "PriceHalo", "Tax1", "SubGrp"})
            EXPECT_EQ(itemsAfter[i].value(QLatin1String(field)), itemsBefore[i].value(QLatin1String(field)))
                << field << " row " << i;
    }
    EXPECT_EQ(Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup"))), lookupsBefore);
}

} // namespace
