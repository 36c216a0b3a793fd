#include "platform/dde/dde_channel.h"
#include "tests/platform/dde/dde_client_run.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>

#include <gtest/gtest.h>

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
