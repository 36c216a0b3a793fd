#include "platform/paths/whole_file.h"
#include "tests/platform/paths/journal_support.h"
#include "tests/platform/paths/other_writer.h"
#include "tests/support/read_file.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>
#include <chrono>
#include <cstddef>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace wholefile = kwa::wholefile;

// A namespace of its own: the test units are compiled together.
namespace previous_journal_tests {
namespace {

using journal_support::NamesIn;
using journal_support::RootAt;
using journal_support::TextOf;

const QByteArray Old = TextOf('o', 300 * 1024);
const QByteArray Fresh = TextOf('n', 200 * 1024);
// The file as the earlier writer left it when killed half way through its
// new content: it wrote from the first byte on.
const QByteArray Cut = Fresh.left(Fresh.size() / 2) + Old.mid(Fresh.size() / 2);
const QByteArray Saved = TextOf('s', 50 * 1024);
const QByteArray SavedLonger = TextOf('S', 400 * 1024);

// The warnings the program logs while it lives.
class Log
{
public:
    Log() { m_previous = qInstallMessageHandler(&Log::take); }
    ~Log() { qInstallMessageHandler(m_previous); }
    static QString text() { return lines().join(u'\n'); }
    static QStringList &lines()
    {
        static QStringList taken;
        return taken;
    }

private:
    static void take(QtMsgType, const QMessageLogContext &, const QString &message) { lines() << message; }
    QtMessageHandler m_previous = nullptr;
};

using journal_support::PreviousBesideName;
using journal_support::PreviousJournalOf;
using journal_support::PreviousRootName;

QByteArray ReadWhole(const QString &file)
{
    QByteArray bytes;
    EXPECT_EQ(wholefile::read(file, bytes), QString()) << file.toStdString();
    return bytes;
}

// A data folder of its own under a temporary folder, the root beside it,
// and Items.txt in it holding the old bytes.
struct ItemsFile
{
    QTemporaryDir dir;
    RootAt root {dir.filePath(QStringLiteral("root"))};
    QString folder = dir.filePath(QStringLiteral("data"));
    QString file = folder + QStringLiteral("/Items.txt");

    ItemsFile()
    {
        QDir().mkpath(folder);
        other_writer::writeInPlace(file, Old);
    }
};

// The journal settled: gone, its old bytes kept in the copy beside the file.
void ExpectKeptAside(const QString &file, const QString &journal)
{
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_EQ(readFile(file + QStringLiteral(".kept")), Old);
}

// A write of the earlier version killed half way leaves the file cut and its
// journal of the old bytes, which proves no more than that the file was
// that long or longer: a file that holds more than the old bytes is read as
// it is, whoever wrote it (the cut writer, a copy over it since, a file put
// in its place, a shorter file too), and the old bytes are kept in a copy
// beside it, named in the log; only a file that holds the old bytes needs
// no copy. The journal goes, and a second read finds nothing to do.
TEST(PreviousJournal, AWriteBrokenOffKeepsBothContents)
{
    struct Case
    {
        const char *name;
        // What became of the cut file since the kill.
        std::function<void(const QString &file)> since;
        QByteArray wanted;
        bool kept; // the old bytes in a copy beside the file
        bool inRoot = false; // the journal in the root's folder
    };
    const Case cases[] = {
        {"no one wrote it since", nullptr, Cut, true},
        {"no one wrote it since, its journal in the root's folder", nullptr, Cut, true, true},
        {"copied over with fewer bytes", [](const QString &file) { other_writer::writeInPlace(file, Saved); }, Saved,
            true},
        {"copied over with more bytes",
            [](const QString &file) { other_writer::writeInPlace(file, SavedLonger); }, SavedLonger, true},
        {"its new content whole", [](const QString &file) { other_writer::writeInPlace(file, Fresh); }, Fresh, true},
        {"still its old content", [](const QString &file) { other_writer::writeInPlace(file, Old); }, Old, false},
        {"another file put in its place",
            [](const QString &file) { other_writer::writeByRename(file, SavedLonger); }, SavedLonger, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ItemsFile at;
        const QString &folder = at.folder;
        const QString &file = at.file;
        const QString journal
            = c.inRoot ? PreviousRootName(at.dir.filePath(QStringLiteral("root")), file) : PreviousBesideName(file);
        QDir().mkpath(QFileInfo(journal).path());
        other_writer::writeInPlace(journal, PreviousJournalOf(file, Old));
        other_writer::writeInPlace(file, Cut);
        if (c.since)
            c.since(file);
        const Log log;
        Log::lines().clear();
        EXPECT_EQ(ReadWhole(file), c.wanted);
        EXPECT_EQ(ReadWhole(file), c.wanted);
        EXPECT_FALSE(QFile::exists(journal));
        const QString copy = file + QStringLiteral(".kept");
        QStringList wantedNames {QStringLiteral("Items.txt")};
        if (c.kept) {
            wantedNames << QStringLiteral("Items.txt.kept");
            EXPECT_EQ(readFile(copy), Old);
            EXPECT_TRUE(Log::text().contains(copy)) << Log::text().toStdString();
        }
        EXPECT_EQ(NamesIn(folder), wantedNames);
        EXPECT_EQ(readFile(file), c.wanted);
        // The program writes the file on as usual.
        EXPECT_EQ(wholefile::write(file, "a line\n"), QString());
        EXPECT_EQ(ReadWhole(file), "a line\n");
    }
}

// What is at the earlier journal's name is settled only when it is that
// version's and trusted: another user's journal stays and puts nothing
// anywhere, an empty file (anyone's) stays, a journal whose writer was
// killed while making it (the file not yet touched) goes, and a living
// writer's gives its old bytes while it writes.
TEST(PreviousJournal, OnlyADeadWritersTrustedJournalIsSettled)
{
    QTemporaryDir dir;
    const RootAt root(dir.filePath(QStringLiteral("root")));
    const QString file = dir.filePath(QStringLiteral("f.txt"));
    const QString journal = PreviousBesideName(file);
    other_writer::writeInPlace(file, Old);
    const QByteArray whole = PreviousJournalOf(file, Old);
    other_writer::writeInPlace(file, Cut);

    other_writer::writeInPlace(journal, QByteArray());
    EXPECT_EQ(ReadWhole(file), Cut);
    EXPECT_TRUE(QFile::exists(journal));

    other_writer::writeInPlace(journal, whole.left(30));
    EXPECT_EQ(ReadWhole(file), Cut);
    EXPECT_FALSE(QFile::exists(journal));

    other_writer::writeInPlace(journal, whole);
    {
        // That version's writer holds the file's lock and its journal's.
        const int writer = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        const int held = ::open(QFile::encodeName(journal).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(writer, LOCK_EX), 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        EXPECT_EQ(ReadWhole(file), Old);
        EXPECT_TRUE(QFile::exists(journal));
        ::close(held);
        ::close(writer);
    }

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), 65533, 65533), 0);
        EXPECT_EQ(ReadWhole(file), Cut);
        EXPECT_EQ(readFile(journal), whole);
        EXPECT_FALSE(QFile::exists(file + QStringLiteral(".kept")));
        ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), 0, 0), 0);
    }
    EXPECT_EQ(ReadWhole(file), Cut);
    ExpectKeptAside(file, journal);
}

// Who holds an earlier journal's lock without the file's (that version's
// reader, a look or settling of another program) is no writer: a read and
// a write in place wait for it to let go and then find the file as it is
// (the content a user copied over it), never the old bytes it replaced.
TEST(PreviousJournal, AHolderOfTheJournalAloneIsNoWriter)
{
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "a write in place" : "a read");
        QTemporaryDir dir;
        const RootAt root(dir.filePath(QStringLiteral("root")));
        const QString file = dir.filePath(QStringLiteral("Items.txt"));
        other_writer::writeInPlace(file, Old);
        // A second name: the file is written in place.
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()), 0);
        const QString journal = PreviousBesideName(file);
        other_writer::writeInPlace(journal, PreviousJournalOf(file, Old));
        other_writer::writeInPlace(file, SavedLonger);
        const int held = ::open(QFile::encodeName(journal).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        std::thread letGo([held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::close(held);
        });
        if (writing) {
            EXPECT_EQ(wholefile::write(file, "a line\n"), QString());
            EXPECT_EQ(readFile(file), "a line\n");
        } else {
            EXPECT_EQ(ReadWhole(file), SavedLonger);
            EXPECT_EQ(readFile(file), SavedLonger);
        }
        letGo.join();
        ExpectKeptAside(file, journal);
    }
}

// Another program's lock on the data folder (flock(1), a backup tool), a
// folder the user may not list, or another holding the journal when its
// settler comes: the cut file is read as it is and the log says so, and a
// shorter save made meanwhile does not cost the old bytes: the next read
// keeps them beside the file before the journal goes.
TEST(PreviousJournal, AJournalNotSettledAtOnceKeepsItsOldBytes)
{
    struct Case
    {
        const char *name;
        // Holds its hold on the folder or the journal; -1 when it cannot.
        std::function<int(const QString &folder, const QString &journal)> hold;
        bool settledAtOnce; // the first read keeps the old bytes itself
    };
    const auto folderLock = [](int how) {
        return [how](const QString &folder, const QString &) {
            const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0 && ::flock(fd, how | LOCK_NB) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        };
    };
    const Case cases[] = {
        {"another program's lock on the folder", folderLock(LOCK_EX), true},
        {"another program's shared lock on the folder", folderLock(LOCK_SH), true},
        {"another holds every byte of the journal",
            [](const QString &, const QString &journal) {
                const int fd = ::open(QFile::encodeName(journal).constData(), O_RDWR | O_CLOEXEC);
                struct flock all
                {
                };
                all.l_type = F_WRLCK;
                all.l_whence = SEEK_SET;
                if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &all) != 0) {
                    ::close(fd);
                    return -1;
                }
                return fd;
            },
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ItemsFile at;
        const QString &folder = at.folder;
        const QString &file = at.file;
        const QString journal = PreviousBesideName(file);
        other_writer::writeInPlace(journal, PreviousJournalOf(file, Old));
        other_writer::writeInPlace(file, Cut);
        const Log log;
        Log::lines().clear();
        const int held = c.hold(folder, journal);
        ASSERT_GE(held, 0);
        EXPECT_EQ(ReadWhole(file), Cut);
        EXPECT_TRUE(Log::text().contains(QStringLiteral("may have been cut"))) << Log::text().toStdString();
        EXPECT_EQ(QFile::exists(journal), !c.settledAtOnce);
        EXPECT_EQ(wholefile::write(file, Saved), QString());
        ::close(held);
        EXPECT_EQ(ReadWhole(file), Saved);
        ExpectKeptAside(file, journal);
        EXPECT_EQ(NamesIn(folder), (QStringList {QStringLiteral("Items.txt"), QStringLiteral("Items.txt.kept")}));
    }
}

// The same where the user may write and enter the data folder but not
// list it (a shared 1733 folder, his own 0311 one): his read settles his
// journal, and his shorter save keeps the old bytes. Needs root to act as
// another user.
TEST(PreviousJournal, AFolderTheUserMayNotListIsSettled)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    constexpr uid_t User = 65533;
    for (const auto &[name, owner, mode] : {std::tuple {"a shared folder, 1733", uid_t(0), mode_t(01733)},
             std::tuple {"his own folder, 0311", User, mode_t(0311)}}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const RootAt root(dir.filePath(QStringLiteral("root")));
        const QString folder = dir.filePath(QStringLiteral("data"));
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/Items.txt");
        other_writer::writeInPlace(file, Old);
        const QString journal = PreviousBesideName(file);
        other_writer::writeInPlace(journal, PreviousJournalOf(file, Old));
        other_writer::writeInPlace(file, Cut);
        for (const QString &path : {file, journal})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), User, User), 0);
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), owner, owner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The user's own read and save; the answer in the exit code.
            if (::setgid(User) != 0 || ::setuid(User) != 0)
                ::_exit(10);
            QByteArray bytes;
            if (!wholefile::read(file, bytes).isEmpty() || bytes != Cut)
                ::_exit(11);
            if (QFile::exists(journal))
                ::_exit(12);
            if (!wholefile::write(file, Saved).isEmpty())
                ::_exit(13);
            if (!wholefile::read(file, bytes).isEmpty() || bytes != Saved)
                ::_exit(14);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        EXPECT_EQ(readFile(file), Saved);
        ExpectKeptAside(file, journal);
    }
}

// The old bytes of an earlier journal are kept in one copy however often
// the journal is met again (its reader killed before it removed it, a
// journal that cannot be removed): a copy that holds them is named again,
// and a copy of other bytes at the first name (one cut short before) is
// left and the next name taken. No other file is left beside.
TEST(PreviousJournal, TheOldBytesAreKeptOnce)
{
    for (const bool cutCopyBefore : {false, true}) {
        SCOPED_TRACE(cutCopyBefore ? "a cut copy at the first name" : "no copy before");
        const ItemsFile at;
        const QString &folder = at.folder;
        const QString &file = at.file;
        const QByteArray whole = PreviousJournalOf(file, Old);
        const QString journal = PreviousBesideName(file);
        other_writer::writeInPlace(file, Cut);
        QString copy = file + QStringLiteral(".kept");
        if (cutCopyBefore) {
            other_writer::writeInPlace(copy, Old.left(100));
            copy = file + QStringLiteral(".kept-2");
        }
        const Log log;
        for (int time = 0; time < 3; ++time) {
            Log::lines().clear();
            other_writer::writeInPlace(journal, whole);
            EXPECT_EQ(ReadWhole(file), Cut);
            EXPECT_FALSE(QFile::exists(journal));
            EXPECT_TRUE(Log::text().contains(copy)) << Log::text().toStdString();
        }
        EXPECT_EQ(readFile(copy), Old);
        QStringList wanted {QStringLiteral("Items.txt"), QStringLiteral("Items.txt.kept")};
        if (cutCopyBefore)
            wanted << QStringLiteral("Items.txt.kept-2");
        EXPECT_EQ(NamesIn(folder), wanted);
    }
}

// The mark the earlier version put on a file it wrote in place with no
// journal: a dead writer's is settled at the next read (the file read as it
// is, the log telling it may be cut, the mark gone), also after a copy over
// the file; a living writer's (it holds the file's lock) stays.
TEST(PreviousJournal, AMarkWithoutAJournalIsSettled)
{
    QTemporaryDir dir;
    const RootAt root(dir.filePath(QStringLiteral("root")));
    const QString file = dir.filePath(QStringLiteral("shop.ini"));
    const QByteArray name = QFile::encodeName(file);
    other_writer::writeInPlace(file, "[Main]\nKey=cut");
    if (::setxattr(name.constData(), "user.kwaparlan.writing", "1", 1, 0) != 0)
        GTEST_SKIP() << "no extended attributes here";
    char value = 0;
    {
        const int held = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        EXPECT_EQ(ReadWhole(file), "[Main]\nKey=cut");
        EXPECT_EQ(::getxattr(name.constData(), "user.kwaparlan.writing", &value, 1), 1);
        ::close(held);
    }
    for (const QByteArray &content : {QByteArray("[Main]\nKey=cut"), QByteArray("[Main]\nKey=saved\n")}) {
        SCOPED_TRACE(content.constData());
        other_writer::writeInPlace(file, content);
        ASSERT_EQ(::setxattr(name.constData(), "user.kwaparlan.writing", "1", 1, 0), 0);
        const Log log;
        Log::lines().clear();
        EXPECT_EQ(ReadWhole(file), content);
        EXPECT_TRUE(Log::text().contains(QStringLiteral("may be cut"))) << Log::text().toStdString();
        EXPECT_LT(::getxattr(name.constData(), "user.kwaparlan.writing", &value, 1), 0);
        EXPECT_EQ(wholefile::write(file, "[Main]\nKey=new\n"), QString());
        EXPECT_EQ(ReadWhole(file), "[Main]\nKey=new\n");
    }
}

// A process that holds an earlier journal's lock and keeps it (that
// version's writer stopped while it writes the file a user has since
// replaced at the name, with one of his own) is waited for once by this
// process, and told once; the reads and writes after it answer at once
// while it holds the journal. Once it lets go, the next read settles the
// journal, keeping its old bytes in a copy.
TEST(PreviousJournal, AHolderThatKeepsTheJournalIsWaitedForOnce)
{
    const ItemsFile at;
    const QString &file = at.file;
    const QString second = file + QStringLiteral(".2");
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(second).constData()), 0);
    const QString journal = PreviousBesideName(file);
    other_writer::writeInPlace(journal, PreviousJournalOf(file, Old));
    const int writer = ::open(QFile::encodeName(second).constData(), O_RDONLY | O_CLOEXEC);
    const int held = ::open(QFile::encodeName(journal).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The user's file in its place.
    ASSERT_EQ(::unlink(QFile::encodeName(file).constData()), 0);
    other_writer::writeInPlace(file, Saved);

    const Log log;
    Log::lines().clear();
    EXPECT_EQ(ReadWhole(file), Saved);
    EXPECT_EQ(wholefile::write(file, "a line\n"), QString());
    EXPECT_EQ(ReadWhole(file), "a line\n");
    EXPECT_EQ(wholefile::write(file, "another line\n"), QString());
    EXPECT_EQ(ReadWhole(file), "another line\n");
    const QStringList told = Log::lines().filter(QStringLiteral("not let go within"));
    ASSERT_EQ(told.size(), 1) << Log::text().toStdString();
    EXPECT_TRUE(told.first().contains(journal)) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("a writer of an earlier version")));
    EXPECT_TRUE(told.first().contains(QStringLiteral("process %1").arg(::getpid()))) << told.first().toStdString();
    EXPECT_TRUE(QFile::exists(journal));

    ::close(held);
    ::close(writer);
    EXPECT_EQ(ReadWhole(file), "another line\n");
    ExpectKeptAside(file, journal);
}

#if defined(__x86_64__)
// Runs `body` in a child process on a file system that makes no unnamed
// files (an open with O_TMPFILE fails, as on NFS, CIFS or vfat), killed at
// its first call of `killAt` (none when -1); the child's exit status. With
// `proc` the child sees a /proc of its own, as in a chroot (root only): an
// empty one, or one whose open files all lead to the file `elsewhere`.
// `system` may let it make unnamed files after all, and may refuse it to
// name an open file by its descriptor, as older kernels refuse users
// without privileges.
enum class Proc { Real, Empty, LeadingElsewhere };
struct System
{
    bool unnamedFiles = false;
    bool namesByDescriptor = true;
};
int RunWithoutUnnamedFiles(long killAt, const std::function<bool()> &body, Proc proc = Proc::Real,
    const QByteArray &elsewhere = {}, System system = {})
{
    const pid_t child = ::fork();
    if (child != 0)
        return child < 0 ? -1 : [child] {
            int status = 0;
            return ::waitpid(child, &status, 0) == child ? status : -1;
        }();
    if (proc != Proc::Real
        && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0))
        ::_exit(22);
    if (proc == Proc::LeadingElsewhere) {
        if (::mkdir("/proc/self", 0755) != 0 || ::mkdir("/proc/self/fd", 0755) != 0)
            ::_exit(23);
        for (int fd = 0; fd < 256; ++fd)
            if (::symlink(elsewhere.constData(), ("/proc/self/fd/" + QByteArray::number(fd)).constData()) != 0)
                ::_exit(24);
    }
    const auto arg = [](unsigned n) { return unsigned(offsetof(seccomp_data, args) + n * sizeof(quint64)); };
    // A refusal of `call` with `error` where its argument `n` has `bit` set:
    // six instructions that go on to the next ones otherwise.
    const auto refuse = [&arg](long call, unsigned n, __u32 bit, int error) {
        return std::vector<sock_filter> {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(call), 0, 4),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg(n)),
            BPF_STMT(BPF_ALU | BPF_AND | BPF_K, bit),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, bit, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | __u32(error)),
        };
    };
    std::vector<sock_filter> filter {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(killAt), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    if (!system.unnamedFiles)
        for (const sock_filter &op : refuse(__NR_openat, 2, __O_TMPFILE, EOPNOTSUPP))
            filter.push_back(op);
    if (!system.namesByDescriptor)
        for (const sock_filter &op : refuse(__NR_linkat, 4, AT_EMPTY_PATH, ENOENT))
            filter.push_back(op);
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program {static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(20);
    ::_exit(body() ? 0 : 21);
}

// Where no unnamed file can be made, the copy of an earlier journal's old
// bytes is written under a temporary name first: a settler killed while it
// writes it, names it or removes that name leaves it behind, and the next
// reader (on such a file system too) removes it, keeps one whole copy and
// removes the journal. A user's file at that kind of name stays.
TEST(PreviousJournal, AKilledSettlersTemporaryCopyIsRemovedByTheNext)
{
    const struct
    {
        const char *name;
        long killAt;
    } cases[] = {
        {"killed while it writes the copy", __NR_pwrite64},
        {"killed as it names the copy", __NR_linkat},
        {"killed as it removes the temporary name", __NR_unlink},
    };
    for (const auto &c : cases) {
        for (const bool nextWithoutUnnamed : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (nextWithoutUnnamed ? ", read again there" : ", read again elsewhere"));
            const ItemsFile at;
            const QString &folder = at.folder;
            const QString &file = at.file;
            const QString journal = PreviousBesideName(file);
            other_writer::writeInPlace(journal, PreviousJournalOf(file, Old));
            other_writer::writeInPlace(file, Saved);
            const QString users = folder + QStringLiteral("/.~kept-mine");
            other_writer::writeInPlace(users, Old.left(10));
            const int killed = RunWithoutUnnamedFiles(c.killAt, [&file] {
                QByteArray bytes;
                return wholefile::read(file, bytes).isEmpty();
            });
            ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
            ASSERT_TRUE(QFile::exists(journal));
            ASSERT_GT(NamesIn(folder).filter(QStringLiteral(".~kept-")).size(), 1) << NamesIn(folder).join(u' ').toStdString();

            const auto readAgain = [&file] {
                QByteArray bytes;
                return wholefile::read(file, bytes).isEmpty() && bytes == Saved;
            };
            if (nextWithoutUnnamed)
                EXPECT_EQ(RunWithoutUnnamedFiles(-1, readAgain), 0);
            else
                EXPECT_TRUE(readAgain());
            ExpectKeptAside(file, journal);
            EXPECT_EQ(NamesIn(folder).join(u' ').toStdString(), ".~kept-mine Items.txt Items.txt.kept");
        }
    }

    // A file at the copy's temporary name that no settler left (bytes of
    // the length, other than the old ones) stays as it is, and the copy is
    // kept all the same.
    const ItemsFile at;
    const QString journal = PreviousBesideName(at.file);
    other_writer::writeInPlace(journal, PreviousJournalOf(at.file, Old));
    other_writer::writeInPlace(at.file, Saved);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayView("kwa kept copy\n"));
    hash.addData(QFile::encodeName(QFileInfo(journal).fileName()));
    hash.addData(QByteArrayView("\n"));
    hash.addData(Old);
    const QString planted = at.folder + QStringLiteral("/.~kept-") + QString::fromLatin1(hash.result().toHex().left(24));
    const QByteArray other(Old.size(), 'x');
    other_writer::writeInPlace(planted, other);
    EXPECT_EQ(RunWithoutUnnamedFiles(-1,
                  [&at] {
                      QByteArray bytes;
                      return wholefile::read(at.file, bytes).isEmpty() && bytes == Saved;
                  }),
        0);
    ExpectKeptAside(at.file, journal);
    EXPECT_EQ(readFile(planted), other);
    EXPECT_EQ(NamesIn(at.folder).size(), 3) << NamesIn(at.folder).join(u' ').toStdString();
}

// Without /proc as well (a chroot or a sandbox), or with one whose open
// files lead elsewhere, the copy is the settler's own file, named, and the
// journal goes; another file never takes its name. Where the system will not
// name an open file by its descriptor either, the copy is written under its
// temporary name and named by it; through a /proc that leads elsewhere the
// name it got is another file's: no copy is made, the journal stays, and
// the other file keeps its one name.
TEST(PreviousJournal, WithoutProcTheCopyIsNamedByItsOwnFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a /proc of its own needs a mount namespace of the child's own, which only root may make";
    const struct
    {
        const char *name;
        Proc proc;
        System system;
        bool kept;
    } cases[] = {
        {"no /proc", Proc::Empty, {}, true},
        {"a /proc leading elsewhere", Proc::LeadingElsewhere, {}, true},
        {"no /proc, no naming by descriptor", Proc::Empty, {false, false}, true},
        {"no /proc, no naming by descriptor, unnamed files", Proc::Empty, {true, false}, true},
        {"a /proc leading elsewhere, no naming by descriptor", Proc::LeadingElsewhere, {false, false}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ItemsFile at;
        const QString journal = PreviousBesideName(at.file);
        other_writer::writeInPlace(journal, PreviousJournalOf(at.file, Old));
        other_writer::writeInPlace(at.file, Saved);
        const QString foreign = at.folder + QStringLiteral("/foreign");
        other_writer::writeInPlace(foreign, "another program's file\n");
        const auto read = [&at] {
            QByteArray bytes;
            return wholefile::read(at.file, bytes).isEmpty() && bytes == Saved;
        };
        EXPECT_EQ(RunWithoutUnnamedFiles(-1, read, c.proc, QFile::encodeName(foreign), c.system), 0);
        EXPECT_EQ(readFile(foreign), "another program's file\n");
        struct stat other
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(foreign).constData(), &other), 0);
        EXPECT_EQ(other.st_nlink, 1u);
        if (c.kept) {
            ExpectKeptAside(at.file, journal);
            EXPECT_EQ(NamesIn(at.folder).join(u' ').toStdString(), "Items.txt Items.txt.kept foreign");
        } else {
            EXPECT_TRUE(QFile::exists(journal));
            EXPECT_EQ(NamesIn(at.folder).size(), 3) << NamesIn(at.folder).join(u' ').toStdString();
        }
    }
}
#endif

} // namespace
} // namespace previous_journal_tests
