#include "platform/paths/whole_file.h"
#include "tests/platform/paths/journal_support.h"
#include "tests/support/read_file.h"
#include "tests/support/ext4_disk.h"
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

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <sys/mman.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <vector>

namespace wholefile = kwa::wholefile;

namespace {

using journal_support::TextOf;

const QString NoSpace = QStringLiteral("No space left on device");

struct FullDiskCase
{
    const char *name;
    // Writes `bytes` to the file, answering the failure's reason.
    std::function<QString(const QString &file, const QByteArray &bytes)> write;
    // The file has a second name (a hard link), so it is written in place.
    bool secondName = false;
};

using FileSystem = TinyDisk::Kind;

void PrintTo(const FullDiskCase &c, std::ostream *os)
{
    *os << c.name;
}

class WholeFileOnAFullDisk : public ::testing::TestWithParam<std::tuple<FullDiskCase, FileSystem>>
{
};

// The old file stays as it was, byte for byte, under each of its names, the
// reason is the system's, and nothing new is left beside it: on a tmpfs and
// on ext4, whose allocation of room can take part of it before it fails.
TEST_P(WholeFileOnAFullDisk, LeavesTheOldFileAndTellsTheReason)
{
    const auto &[writer, fileSystem] = GetParam();
    TinyDisk disk("64k", QString(), fileSystem);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString folder = disk.makeDir(QStringLiteral("data"));
    const QString file = folder + QStringLiteral("/answer.txt");
    const QByteArray old = "line 1\r\nline 2\r\n";
    ASSERT_TRUE(wholefile::write(file, old).isEmpty());
    QStringList names {QStringLiteral("answer.txt")};
    if (writer.secondName) {
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(folder + "/second.txt").constData()), 0);
        names << QStringLiteral("second.txt");
    }
    for (const qint64 leave : {qint64(0), qint64(4096)}) {
        disk.fill(leave);
        const QString why = writer.write(file, QByteArray(40 * 1024, 'n'));
        EXPECT_EQ(why, NoSpace) << "leaving " << leave;
        for (const QString &name : names)
            EXPECT_EQ(readFile(folder + u'/' + name), old) << "leaving " << leave;
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), names);
        disk.makeRoom();
    }
    // With room again the same write goes through.
    EXPECT_TRUE(writer.write(file, "new\r\n").isEmpty());
    for (const QString &name : names)
        EXPECT_EQ(readFile(folder + u'/' + name), writer.name == std::string("appended") ? old + "new\r\n" : "new\r\n");
}

INSTANTIATE_TEST_SUITE_P(Writers, WholeFileOnAFullDisk,
    ::testing::Combine(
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
                }},
            FullDiskCase {"in place",
                [](const QString &file, const QByteArray &bytes) { return wholefile::write(file, bytes); }, true}),
        ::testing::Values(FileSystem::Tmpfs, FileSystem::Ext4)),
    [](const auto &info) {
        QString name = QString::fromLatin1(std::get<0>(info.param).name);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        name += std::get<1>(info.param) == FileSystem::Ext4 ? QStringLiteral("_on_ext4") : QStringLiteral("_on_tmpfs");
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
// is still filling, which then puts its content in place. The user's files
// beside it stay, whatever their names: another file's, and names like the
// writer's that it did not make.
TEST(WholeFile, ANextWriteRemovesTheNewFilesOfKilledWritersOnly)
{
    QTemporaryDir dir;
    for (const int length : {12, 255}) {
        SCOPED_TRACE(length);
        const QString file = dir.filePath(QString(length - 4, u'f') + QStringLiteral(".txt"));
        wholefile::Writer living(file);
        ASSERT_TRUE(living.write("the living writer's"));
        ASSERT_EQ(NamesIn(dir.path()).size(), 1);
        const QString livingName = dir.filePath(NamesIn(dir.path()).first());
        // A writer killed before its rename leaves its new file.
        const pid_t killed = ::fork();
        if (killed == 0) {
            wholefile::Writer writer(file);
            writer.write("killed");
            ::_exit(writer.failed() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(killed, &status, 0), killed);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QStringList made = NamesIn(dir.path());
        made.removeOne(QFileInfo(livingName).fileName());
        ASSERT_EQ(made.size(), 1);
        const QString dead = dir.filePath(made.first());
        QStringList users {QStringLiteral("other.txt.~1abc")};
        if (length < 250)
            users << QFileInfo(file).fileName() + QStringLiteral(".~old") << QFileInfo(file).fileName() + QStringLiteral(".~1abc")
                  << QFileInfo(dead).fileName() + QStringLiteral("x");
        for (const QString &name : users) {
            QFile other(dir.filePath(name));
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.close();
        }

        ASSERT_EQ(wholefile::write(file, "a write beside it"), QString());
        EXPECT_FALSE(QFile::exists(dead));
        EXPECT_TRUE(QFile::exists(livingName));
        EXPECT_EQ(NamesIn(dir.path()).size(), 2 + users.size()) << NamesIn(dir.path()).join(u' ').toStdString();
        ASSERT_TRUE(living.commit()) << living.errorString().toStdString();
        EXPECT_EQ(readFile(file), "the living writer's");
        QStringList expected = users;
        expected << QFileInfo(file).fileName();
        expected.sort();
        EXPECT_EQ(NamesIn(dir.path()), expected);
        for (const QString &name : expected)
            QFile::remove(dir.filePath(name));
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

// A FIFO that no program opens for reading, or whose reader takes nothing,
// fails the write within a few seconds with a reason that says so; the
// program goes on, and the FIFO stays a FIFO.
TEST(WholeFile, AFifoNobodyReadsFailsWithinABound)
{
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe.txt")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Runs `write`; should it hang, a reader set up here lets it go, and
    // the test fails instead of waiting forever.
    const auto bounded = [&fifo](const std::function<QString()> &write) {
        auto done = std::async(std::launch::async, write);
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
            return done.get();
        const int release = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        for (char piece[65536]; done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready;)
            while (::read(release, piece, sizeof piece) > 0) { }
        ::close(release);
        done.get();
        return QStringLiteral("it hung");
    };
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append);
        EXPECT_EQ(bounded([&] {
            return append ? wholefile::append(QFile::decodeName(fifo), "x") : wholefile::write(QFile::decodeName(fifo), "x");
        }),
            QStringLiteral("no program opened it for reading within 3 seconds"));
    }
    // A reader that holds its end open and reads nothing: more than the
    // pipe holds finds no room.
    const int idle = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(idle, 0);
    EXPECT_EQ(bounded([&] { return wholefile::write(QFile::decodeName(fifo), QByteArray(1024 * 1024, 'x')); }),
        QStringLiteral("no program read from it within 3 seconds; the file may be cut"));
    ::close(idle);
    struct stat st {};
    ASSERT_EQ(::stat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Writers a test keeps open for a while.
std::vector<std::unique_ptr<wholefile::Writer>> &writers()
{
    static std::vector<std::unique_ptr<wholefile::Writer>> kept;
    return kept;
}

// Runs `work` in a child process; the child's exit status.
int InChild(const std::function<bool()> &work, pid_t *child = nullptr)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(work() ? 0 : 1);
    if (child) {
        *child = pid;
        return 0;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where a file lies: the test's temporary folder, a tmpfs and an ext4 of
// their own (these need root: skipped with the reason where they cannot be
// mounted).
struct Place
{
    std::unique_ptr<TinyDisk> tmpfs;
    std::unique_ptr<Ext4Disk> ext4;
    QString reason() const { return tmpfs ? tmpfs->reason() : ext4 ? ext4->reason() : QString(); }
    bool mounted() const { return tmpfs ? tmpfs->mounted() : ext4 ? ext4->mounted() : true; }
    QString folder(const QTemporaryDir &dir) const
    {
        const QString top = tmpfs ? tmpfs->path() : ext4 ? ext4->path() : dir.path();
        QDir().mkpath(top + QStringLiteral("/data"));
        return top + QStringLiteral("/data");
    }
};

const char *const PlaceNames[] = {"temporary folder", "tmpfs", "ext4"};

std::unique_ptr<Place> MountPlace(int which, const QTemporaryDir &dir)
{
    auto place = std::make_unique<Place>();
    if (which == 1)
        place->tmpfs = std::make_unique<TinyDisk>("64m");
    if (which == 2)
        place->ext4 = std::make_unique<Ext4Disk>(dir.filePath(QStringLiteral("ext4")));
    return place;
}

// The steps a write passes, and the step at which a child writer kills
// itself.
std::atomic<int> stepsPassed {0};
int killAtStep = -1;

void CountStep(const char *)
{
    if (stepsPassed++ == killAtStep)
        ::raise(SIGKILL);
}

// A writer killed at each step of its write (40 rounds, the steps in turn)
// leaves the old content or the new one, whatever bytes they hold (both start
// with NUL bytes here, and the old one ends in a mark of UTF-16): the next
// read gives one of them and leaves nothing beside the file, and the next
// write goes on. In place (the file has a second name) and by rename.
TEST(WholeFile, AWriterKilledAtAnyStepLeavesTheOldOrTheNewContent)
{
    for (int which = 0; which < 3; ++which) {
        const char *placeName = PlaceNames[which];
        SCOPED_TRACE(placeName);
        QTemporaryDir dir;
        const auto place = MountPlace(which, dir);
        if (!place->mounted()) {
            std::cout << "[ SKIPPED  ] " << placeName << ": " << place->reason().toStdString() << std::endl;
            continue;
        }
        const QString folder = place->folder(dir);
        const QString file = folder + QStringLiteral("/Items.txt");
        const QByteArray old = QByteArray(3, '\0') + TextOf('o', 1024 * 1024) + "\xFE\xFF";
        const QByteArray fresh = QByteArray("\0\x01\x02", 3) + TextOf('n', 768 * 1024);
        for (const bool secondName : {true, false}) {
            SCOPED_TRACE(secondName ? "in place" : "by rename");
            ASSERT_TRUE(wholefile::write(file, old).isEmpty());
            if (secondName) {
                ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()), 0);
            }
            stepsPassed = 0;
            killAtStep = -1;
            wholefile::setStepHook(CountStep);
            ASSERT_TRUE(wholefile::write(file, fresh).isEmpty());
            wholefile::setStepHook(nullptr);
            const int steps = stepsPassed;
            ASSERT_GE(steps, secondName ? 8 : 3);
            int leftSomething = 0;
            for (int round = 0; round < 40; ++round) {
                ASSERT_TRUE(wholefile::write(file, old).isEmpty());
                ASSERT_EQ(InChild([&] {
                    stepsPassed = 0;
                    killAtStep = round % steps;
                    wholefile::setStepHook(CountStep);
                    return wholefile::write(file, fresh).isEmpty();
                }),
                    -1)
                    << "round " << round << " was not killed";
                // A kill on the way leaves a new file or a journal, or the
                // file cut.
                const QByteArray left = readFile(file);
                if (NamesIn(folder).size() > (secondName ? 2 : 1) || (left != old && left != fresh))
                    ++leftSomething;
                QByteArray now;
                ASSERT_EQ(wholefile::read(file, now), QString()) << "round " << round;
                EXPECT_TRUE(now == old || now == fresh) << "round " << round << ": " << now.size() << " bytes";
                EXPECT_EQ(readFile(file), now) << "round " << round;
                if (secondName) {
                    EXPECT_EQ(readFile(file + ".2"), now) << "round " << round;
                }
            }
            EXPECT_GT(leftSomething, 0);
            ASSERT_TRUE(wholefile::write(file, fresh).isEmpty());
            QStringList names {QStringLiteral("Items.txt")};
            if (secondName)
                names << QStringLiteral("Items.txt.2");
            EXPECT_EQ(NamesIn(folder), names);
            EXPECT_EQ(readFile(file + ".2"), secondName ? fresh : QByteArray());
            QFile::remove(file + ".2");
        }
    }
}

// A file written in place holds what it is given, whatever its first bytes;
// a living writer's content is read whole (the old content while it writes).
TEST(WholeFile, AFileWrittenInPlaceHoldsAnyBytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Names.txt"));
    ASSERT_TRUE(wholefile::write(file, "old").isEmpty());
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()), 0);
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    for (const QByteArray &bytes : {QByteArray(1, '\0'), QByteArray("\0\0\xFE\xFF", 4), QByteArray("\xFF\xFE"),
             QByteArray("\xFE\xFF\0A", 4), every, QByteArray(every).append(QByteArray(3, '\0'))}) {
        ASSERT_EQ(wholefile::write(file, bytes), QString());
        QByteArray read;
        ASSERT_EQ(wholefile::read(file, read), QString());
        EXPECT_EQ(read, bytes);
        EXPECT_EQ(readFile(file + ".2"), bytes);
    }
    EXPECT_EQ(NamesIn(dir.path()), QStringList({QStringLiteral("Names.txt"), QStringLiteral("Names.txt.2")}));
}

// Every name a new file beside the file may have is taken by a folder (or
// what no writer of ours left): the file, which may be written, is written in
// place at once, and the folders stay.
TEST(WholeFile, WhenNoNewFileCanBeMadeBesideItTheFileIsWrittenInPlace)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Items.txt"));
    ASSERT_TRUE(wholefile::write(file, "old").isEmpty());
    // The names a new file takes: one writer per slot, left behind as a
    // living one would, then each made a folder.
    QStringList taken;
    for (int i = 0; i < 16; ++i) {
        const QStringList before = NamesIn(dir.path());
        auto *writer = new wholefile::Writer(file);
        QStringList after = NamesIn(dir.path());
        for (const QString &name : before)
            after.removeOne(name);
        ASSERT_EQ(after.size(), 1);
        taken << after.first();
        writers().emplace_back(writer);
    }
    writers().clear();
    for (const QString &name : taken) {
        QFile::remove(dir.filePath(name));
        ASSERT_TRUE(QDir(dir.path()).mkdir(name));
    }
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(wholefile::write(file, "new"), QString());
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(readFile(file), "new");
    for (const QString &name : taken)
        EXPECT_TRUE(QFileInfo(dir.filePath(name)).isDir()) << name.toStdString();
}

// Writers of one file at once, by either of its names or by rename, each
// told it wrote: the file ends as the whole content of one of them. They
// start each round together, and the file is read after each round.
TEST(WholeFile, WritersAtOnceLeaveOneWritersWholeContent)
{
    constexpr int Writers = 6;
    constexpr int Rounds = 30;
    // Contents of lengths far apart, so that one writer's cut to its length
    // between another's bytes would show.
    const auto SizeOf = [](char who) { return qsizetype(who - 'a' + 1) * 64 * 1024; };
    struct Shared
    {
        std::atomic<int> round;
        std::atomic<int> done;
        std::atomic<int> failed;
    };
    void *memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto *shared = new (memory) Shared {};
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Items.txt"));
    for (const bool secondName : {true, false}) {
        SCOPED_TRACE(secondName ? "in place" : "by rename");
        ASSERT_TRUE(wholefile::write(file, "old").isEmpty());
        if (secondName) {
            ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()), 0);
        }
        shared->round = 0;
        shared->done = 0;
        shared->failed = 0;
        QList<pid_t> children;
        for (char who = 'a'; who < 'a' + Writers; ++who) {
            pid_t child = 0;
            InChild(
                [&] {
                    const QByteArray text = TextOf(who, SizeOf(who));
                    for (int round = 1; round <= Rounds; ++round) {
                        while (shared->round.load() < round)
                            std::this_thread::yield();
                        const QString name = secondName && (round + who) % 2 ? file + ".2" : file;
                        if (!wholefile::write(name, text).isEmpty())
                            ++shared->failed;
                        ++shared->done;
                    }
                    return true;
                },
                &child);
            children << child;
        }
        int mixed = 0;
        for (int round = 1; round <= Rounds; ++round) {
            shared->round = round;
            while (shared->done.load() < round * Writers)
                std::this_thread::yield();
            const QByteArray now = readFile(file);
            const qsizetype by = now.indexOf("by ");
            const char who = by < 0 ? '?' : now[by + 3];
            if (now != TextOf(who, SizeOf(who)))
                ++mixed;
            EXPECT_EQ(readFile(file + ".2"), secondName ? now : QByteArray());
        }
        for (const pid_t child : children)
            ::waitpid(child, nullptr, 0);
        EXPECT_EQ(shared->failed.load(), 0);
        EXPECT_EQ(mixed, 0) << "rounds that left bytes no one writer wrote, of " << Rounds;
        QFile::remove(file + ".2");
    }
    ::munmap(memory, sizeof(Shared));
}

// An access ACL of version 2 (the file systems' own form of it) giving
// `user` read and write besides the owner.
QByteArray AclGranting(uint32_t user)
{
    QByteArray acl;
    const auto add = [&acl](uint16_t tag, uint16_t perm, uint32_t id) {
        acl.append(reinterpret_cast<const char *>(&tag), 2);
        acl.append(reinterpret_cast<const char *>(&perm), 2);
        acl.append(reinterpret_cast<const char *>(&id), 4);
    };
    const uint32_t version = 2;
    acl.append(reinterpret_cast<const char *>(&version), 4);
    add(0x01, 6, uint32_t(-1)); // owner
    add(0x02, 6, user);
    add(0x04, 4, uint32_t(-1)); // group
    add(0x10, 6, uint32_t(-1)); // mask
    add(0x20, 4, uint32_t(-1)); // others
    return acl;
}

QByteArray Attribute(const QString &file, const char *name)
{
    QByteArray value(4096, '\0');
    const ssize_t n = ::getxattr(QFile::encodeName(file).constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

// The new file keeps the old one's ACL and extended attributes, and takes
// none that the old one had not (a folder's default ACL).
TEST(WholeFile, KeepsTheOldFilesAclAndAttributes)
{
    TinyDisk disk("1m", QString(), FileSystem::Ext4);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString folder = disk.makeDir(QStringLiteral("data"));
    const QString file = folder + QStringLiteral("/History.txt");
    ASSERT_TRUE(wholefile::write(file, "old").isEmpty());
    const QByteArray name = QFile::encodeName(file);
    const QByteArray acl = AclGranting(65534);
    ASSERT_EQ(::setxattr(name.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0), 0);
    ASSERT_EQ(::setxattr(name.constData(), "user.kept", "yes", 3, 0), 0);
    const QByteArray aclBefore = Attribute(file, "system.posix_acl_access");
    struct stat before {};
    ASSERT_EQ(::stat(name.constData(), &before), 0);
    ASSERT_TRUE(wholefile::write(file, "new").isEmpty());
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(Attribute(file, "system.posix_acl_access"), aclBefore);
    EXPECT_EQ(Attribute(file, "user.kept"), "yes");
    struct stat after {};
    ASSERT_EQ(::stat(name.constData(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);

    // A folder whose default ACL a new file would take.
    const QString plain = folder + QStringLiteral("/plain.txt");
    ASSERT_TRUE(wholefile::write(plain, "old").isEmpty());
    const QByteArray folderName = QFile::encodeName(folder);
    ASSERT_EQ(::setxattr(folderName.constData(), "system.posix_acl_default", acl.constData(), size_t(acl.size()), 0), 0);
    ASSERT_TRUE(wholefile::write(plain, "new").isEmpty());
    EXPECT_EQ(readFile(plain), "new");
    EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), QByteArray());
}

} // namespace
