#pragma once

// The fixture of the tests that send program tables to the register
// simulator over a pseudo-terminal and receive them back.
#include "registers/comm_kwa.h"
#include "registers_ui/link_progress_view.h"
#include "tests/programming/programming_test_support.h"
#include "tests/support/link_session.h"
#include "tests/support/simulator_process.h"

#include <QPlainTextEdit>
#include <QTest>

// Generous: only a broken exchange waits this long.
constexpr int Wait = 90000;

class ProgramLinkTest : public ProgrammingTest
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
        stopLink();
        ProgrammingTest::TearDown();
    }

    // Ends the link and the simulator (start may follow again).
    void stopLink()
    {
        delete link;
        link = nullptr;
        port.close();
        simulator.stop();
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
