#include "platform/dde/dde_channel.h"
#include "platform/eventloop/busy_flag.h"
#include "tests/platform/dde/dde_client_run.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <sys/stat.h>

using namespace kwa::dde;

namespace {

TEST(DdeChannelTest, ClientProcessExecutesAMacroAndLearnsTheResult)
{
    TempRoot root;
    Server server(QStringLiteral("KwaParlan"), QStringLiteral("ddeQBServer"));
    QStringList macros;
    server.setHandler([&](const QString &macro) {
        macros << macro;
        Result result;
        result.ok = !macro.startsWith(QStringLiteral("Bad"));
        if (!result.ok)
            result.message = QStringLiteral("refused here");
        return result;
    });
    int opened = 0;
    QObject::connect(&server, &Server::opened, [&] { ++opened; });
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();

    // The folder of the sockets is private to the user.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socketFolder()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ClientRun run = RunDdeClient({QStringLiteral("MachineList\t\tC:\\a.txt\t0")});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    run = RunDdeClient({QStringLiteral("Bad\tx")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("refused here"))) << run.errors.toStdString();
    run = RunDdeClient({QStringLiteral("-")}, QByteArray("Poll\tM1\tC:\\p.txt\t5\t0\r\nsecond line"));
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();

    ASSERT_EQ(macros.size(), 3);
    EXPECT_EQ(macros[0], QStringLiteral("MachineList\t\tC:\\a.txt\t0"));
    EXPECT_EQ(macros[2], QStringLiteral("Poll\tM1\tC:\\p.txt\t5\t0\r\nsecond line"));
    EXPECT_EQ(opened, 3);
}

// A failure that escapes the handler fails its macro only: the client hears
// of it, and the next macro is carried out.
TEST(DdeChannelTest, AFailureTheHandlerDidNotCatchFailsOnlyItsMacro)
{
    TempRoot root;
    Server server(QStringLiteral("KwaParlan"), QStringLiteral("ddeQBServer"));
    server.setHandler([](const QString &macro) {
        if (macro == QStringLiteral("Throw"))
            throw std::runtime_error("broken table");
        if (macro == QStringLiteral("Odd"))
            throw 42;
        return Result {true, QString()};
    });
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    ClientRun run = RunDdeClient({QStringLiteral("Throw")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("The macro failed: broken table"))) << run.errors.toStdString();
    run = RunDdeClient({QStringLiteral("Odd")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("The macro failed."))) << run.errors.toStdString();
    run = RunDdeClient({QStringLiteral("Fine")});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

// A macro that arrives while an event loop runs under a holder of a busy flag
// (a box shown while a machine is looked up) would meet that flag, freed only
// once the macro has returned. It waits instead, the client with it, and is
// carried out once the holder is done; the client hears what it would have.
TEST(DdeChannelTest, AMacroWaitsWhileAHolderOfABusyFlagRunsAnEventLoop)
{
    TempRoot root;
    Server server(QStringLiteral("KwaParlan"), QStringLiteral("ddeQBServer"));
    kwa::eventloop::BusyFlag machineFile;
    QStringList macros;
    bool heldWhenRun = false;
    server.setHandler([&](const QString &macro) {
        heldWhenRun = machineFile.isSet();
        // The macro looks the machine up, as the program's macros do.
        kwa::eventloop::BusyFlagLocker lookup(machineFile);
        macros << macro;
        return Result {false, QStringLiteral("Machine not found")};
    });
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();

    // A macro that waited for the flag inside the loop would never return.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        std::fprintf(stderr, "The macro waited for the busy flag inside the holder's event loop\n");
        std::fflush(stderr);
        std::_Exit(1);
    });
    watchdog.start(20000);
    QProcess client;
    {
        kwa::eventloop::BusyFlagLocker holder(machineFile);
        client.start(QStringLiteral(KWA_DDE_CLIENT), {QStringLiteral("MachineList\tM9\tC:\\a.txt\t0")});
        ASSERT_TRUE(client.waitForStarted(30000));
        // The box's own event loop, for a while.
        QElapsedTimer box;
        box.start();
        while (box.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(macros.isEmpty());
        EXPECT_EQ(client.state(), QProcess::Running);
    }
    QElapsedTimer clock;
    clock.start();
    while (client.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        client.waitForFinished(5);
    }
    watchdog.stop();
    ASSERT_EQ(client.state(), QProcess::NotRunning);
    EXPECT_EQ(client.exitCode(), 1);
    EXPECT_TRUE(
        QString::fromUtf8(client.readAllStandardError()).contains(QStringLiteral("Machine not found")));
    EXPECT_EQ(macros, QStringList {QStringLiteral("MachineList\tM9\tC:\\a.txt\t0")});
    EXPECT_FALSE(heldWhenRun);
}

TEST(DdeChannelTest, OneServerPerServiceAndStaleSocketsAreReplaced)
{
    TempRoot root;
    {
        Server first(QStringLiteral("Svc"), QStringLiteral("Topic"));
        ASSERT_TRUE(first.listen());
        EXPECT_TRUE(isServed(QStringLiteral("Svc"), QStringLiteral("Topic")));
        Server second(QStringLiteral("Svc"), QStringLiteral("Topic"));
        EXPECT_FALSE(second.listen());
        EXPECT_TRUE(second.errorString().contains(QStringLiteral("served already")));
    }
    // A socket file nobody serves (a crashed program's) is taken over.
    QLocalServer stale;
    stale.listen(socketPath(QStringLiteral("Svc"), QStringLiteral("Topic")));
    stale.close();
    QFile(socketPath(QStringLiteral("Svc"), QStringLiteral("Topic"))).open(QIODevice::WriteOnly);
    Server third(QStringLiteral("Svc"), QStringLiteral("Topic"));
    EXPECT_TRUE(third.listen()) << third.errorString().toStdString();
}

TEST(DdeChannelTest, NoServerGivesAClearFailure)
{
    TempRoot root;
    const ClientRun run = RunDdeClient({QStringLiteral("--timeout"), QStringLiteral("2000"), QStringLiteral("X")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("No server answers"))) << run.errors.toStdString();
    EXPECT_EQ(RunDdeClient({}).exitCode, 2);
}

TEST(DdeChannelTest, TheSocketFolderIsMadePrivate)
{
    TempRoot root;
    const QString folder = root.makeDir(QStringLiteral("dde"));
    qputenv("KWA_DDE_DIR", QFile::encodeName(folder));
    // The server makes its own folder private; a folder it cannot make
    // private (another owner) is refused. Here: it is made private.
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    Server server(QStringLiteral("S"), QStringLiteral("T"));
    EXPECT_TRUE(server.listen());
    struct stat info {};
    ::stat(QFile::encodeName(folder).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    qunsetenv("KWA_DDE_DIR");
}

} // namespace
