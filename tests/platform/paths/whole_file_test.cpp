#include "platform/paths/whole_file.h"
#include "tests/support/read_file.h"
#include "tests/support/tiny_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <gtest/gtest.h>

namespace wholefile = kwa::wholefile;

namespace {

const QString NoSpace = QStringLiteral("No space left on device");

struct FullDiskCase
{
    const char *name;
    // Writes `bytes` to the file, answering the failure's reason.
    std::function<QString(const QString &file, const QByteArray &bytes)> write;
};

void PrintTo(const FullDiskCase &c, std::ostream *os)
{
    *os << c.name;
}

class WholeFileOnAFullDisk : public ::testing::TestWithParam<FullDiskCase>
{
};

// The old file stays as it was, byte for byte, the reason is the system's,
// and nothing new is left beside it.
TEST_P(WholeFileOnAFullDisk, LeavesTheOldFileAndTellsTheReason)
{
    TinyDisk disk("64k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString file = disk.makeDir(QStringLiteral("data")) + QStringLiteral("/answer.txt");
    const QByteArray old = "line 1\r\nline 2\r\n";
    ASSERT_TRUE(wholefile::write(file, old).isEmpty());
    for (const qint64 leave : {qint64(0), qint64(4096)}) {
        disk.fill(leave);
        const QString why = GetParam().write(file, QByteArray(40 * 1024, 'n'));
        EXPECT_EQ(why, NoSpace) << "leaving " << leave;
        EXPECT_EQ(readFile(file), old) << "leaving " << leave;
        EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden),
            QStringList {QStringLiteral("answer.txt")});
        disk.makeRoom();
    }
    // With room again the same write goes through.
    EXPECT_TRUE(GetParam().write(file, "new\r\n").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Writers, WholeFileOnAFullDisk,
    ::testing::Values(
        FullDiskCase {"whole", [](const QString &file, const QByteArray &bytes) { return wholefile::write(file, bytes); }},
        FullDiskCase {"in pieces",
            [](const QString &file, const QByteArray &bytes) {
                wholefile::Writer writer(file);
                for (qsizetype at = 0; at < bytes.size(); at += 1000)
                    writer.write(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(1000, bytes.size() - at)));
                writer.commit();
                return writer.errorString();
            }},
        FullDiskCase {"appended",
            [](const QString &file, const QByteArray &bytes) {
                // An append on a full disk is cut back to the old file.
                return wholefile::append(file, bytes);
            }}),
    [](const auto &info) {
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.toStdString();
    });

TEST(WholeFile, ReplacesKeepingThePermissionsAndAppends)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    ASSERT_TRUE(wholefile::write(file, "old").isEmpty());
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(wholefile::write(file, "new").isEmpty());
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(QFile::permissions(file) & 0x7077, QFile::ReadOwner | QFile::WriteOwner); // owner, group, others
    ASSERT_TRUE(wholefile::append(file, " and more").isEmpty());
    EXPECT_EQ(readFile(file), "new and more");

    // A writer dropped without commit leaves the old file and no new one.
    {
        wholefile::Writer writer(file);
        writer.write("never");
    }
    EXPECT_EQ(readFile(file), "new and more");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("settings.ini")});

    // A folder in the file's place, a folder that does not exist.
    EXPECT_EQ(wholefile::write(dir.path(), "x"), QStringLiteral("Is a directory"));
    EXPECT_EQ(wholefile::write(dir.filePath(QStringLiteral("none/file.txt")), "x"),
        QStringLiteral("No such file or directory"));
}

QStringList NamesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A write removes the new files that killed writers of the same file left,
// under either form of their name, and keeps the one a living writer of it
// is still filling, which then puts its content in place.
TEST(WholeFile, ANextWriteRemovesTheNewFilesOfKilledWritersOnly)
{
    QTemporaryDir dir;
    for (const int length : {12, 255}) {
        SCOPED_TRACE(length);
        const QString file = dir.filePath(QString(length - 4, u'f') + QStringLiteral(".txt"));
        QString dead;
        {
            // The new file's name, as a writer killed before its rename leaves it.
            wholefile::Writer killed(file);
            ASSERT_FALSE(killed.failed()) << killed.errorString().toStdString();
            const QStringList names = NamesIn(dir.path());
            ASSERT_EQ(names.size(), 1);
            dead = dir.filePath(names.first());
        }
        QFile left(dead);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.close();
        // Another file's, dead too.
        const QString unrelated = dir.filePath(QStringLiteral("other.txt.~1abc"));
        QFile other(unrelated);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.close();

        wholefile::Writer living(file);
        ASSERT_TRUE(living.write("the living writer's"));
        ASSERT_EQ(wholefile::write(file, "a write beside it"), QString());
        EXPECT_FALSE(QFile::exists(dead));
        EXPECT_TRUE(QFile::exists(unrelated));
        EXPECT_EQ(NamesIn(dir.path()).size(), 3) << NamesIn(dir.path()).join(u' ').toStdString();
        ASSERT_TRUE(living.commit()) << living.errorString().toStdString();
        EXPECT_EQ(readFile(file), "the living writer's");
        EXPECT_EQ(NamesIn(dir.path()), (QStringList {QFileInfo(file).fileName(), QFileInfo(unrelated).fileName()}));
        QFile::remove(file);
        QFile::remove(unrelated);
    }
}

// A file written in place that fails after its first bytes went in says that
// it may be cut: a full device (a node of the system's "full" device, which
// answers every write with a full disk) stays the device it is.
TEST(WholeFile, AFailureInPlaceSaysTheFileMayBeCut)
{
    QTemporaryDir dir;
    const QByteArray full = QFile::encodeName(dir.filePath(QStringLiteral("full")));
    if (::mknod(full.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0
        || ::close(::open(full.constData(), O_WRONLY | O_CLOEXEC)) != 0)
        GTEST_SKIP() << "no device node can be made and used here";
    EXPECT_EQ(wholefile::write(QFile::decodeName(full), "bytes"),
        QStringLiteral("No space left on device; the file may be cut"));
    struct stat st {};
    ASSERT_EQ(::stat(full.constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A FIFO whose reader leaves without reading: the write is told as failed,
// and the program goes on (SIGPIPE would have ended it); a SIGPIPE that was
// pending before stays pending.
TEST(WholeFile, AFifoWhoseReaderLeftIsAFailureNotTheEnd)
{
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe.txt")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // More than the pipe holds: the writer waits on the full pipe at the
    // latest until the reader has gone.
    const QByteArray bytes(1024 * 1024, 'x');
    for (const bool pendingBefore : {false, true}) {
        SCOPED_TRACE(pendingBefore);
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t before;
        if (pendingBefore) {
            ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe, &before), 0);
            ASSERT_EQ(::raise(SIGPIPE), 0);
        }
        std::thread reader([&fifo] { ::close(::open(fifo.constData(), O_RDONLY | O_CLOEXEC)); });
        const QString error = wholefile::write(QFile::decodeName(fifo), bytes);
        reader.join();
        EXPECT_EQ(error, QStringLiteral("Broken pipe; the file may be cut"));
        if (pendingBefore) {
            sigset_t pending;
            sigemptyset(&pending);
            ASSERT_EQ(sigpending(&pending), 0);
            EXPECT_EQ(sigismember(&pending, SIGPIPE), 1);
            const timespec none {0, 0};
            EXPECT_EQ(sigtimedwait(&pipe, nullptr, &none), SIGPIPE);
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
    }
    struct stat st {};
    ASSERT_EQ(::stat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
