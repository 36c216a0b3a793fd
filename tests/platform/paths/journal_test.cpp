#include "platform/paths/whole_file.h"
#include "tests/platform/paths/journal_support.h"
#include "tests/platform/paths/other_writer.h"
#include "tests/support/ext4_disk.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_root.h"
#include "tests/support/tiny_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace wholefile = kwa::wholefile;

// A namespace of its own: the test units are compiled together.
namespace journal_tests {
namespace {

using journal_support::NamesIn;
using journal_support::RootAt;
using journal_support::TextOf;

// The step at which a child writer kills itself.
const char *killAt = nullptr;

void KillAtStep(const char *step)
{
    if (killAt && std::strcmp(step, killAt) == 0)
        ::raise(SIGKILL);
}

// Writes `bytes` to `file` in a child process killed at the step `step`;
// false when the child was not killed there.
bool KilledWriting(const QString &file, const QByteArray &bytes, const char *step)
{
    const pid_t child = ::fork();
    if (child == 0) {
        killAt = step;
        wholefile::setStepHook(KillAtStep);
        const QString why = wholefile::write(file, bytes);
        ::_exit(why.isEmpty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

const QByteArray Old = QByteArray(2, '\0') + TextOf('o', 300 * 1024);
const QByteArray Fresh = TextOf('n', 200 * 1024);
const QByteArray Saved = TextOf('s', 50 * 1024);

QByteArray ReadWhole(const QString &file)
{
    QByteArray bytes;
    const QString why = wholefile::read(file, bytes);
    EXPECT_EQ(why, QString()) << file.toStdString();
    return bytes;
}

// A folder on a tmpfs or an ext4 of its own, or in the temporary folder;
// the root (and its folder of journals) lies in it too.
struct Place
{
    const char *name;
    std::unique_ptr<TinyDisk> tmpfs;
    std::unique_ptr<Ext4Disk> ext4;
    QString top;
};

std::unique_ptr<Place> MakePlace(int which, const QTemporaryDir &dir)
{
    auto place = std::make_unique<Place>();
    place->name = which == 0 ? "temporary folder" : which == 1 ? "tmpfs" : "ext4";
    if (which == 1) {
        place->tmpfs = std::make_unique<TinyDisk>("64m");
        if (!place->tmpfs->mounted())
            return nullptr;
        place->top = place->tmpfs->path();
    } else if (which == 2) {
        place->ext4 = std::make_unique<Ext4Disk>(dir.filePath(QStringLiteral("ext4")));
        if (!place->ext4->mounted())
            return nullptr;
        place->top = place->ext4->path();
    } else {
        place->top = dir.filePath(QStringLiteral("top"));
        QDir().mkpath(place->top);
    }
    return place;
}

// Runs `test` once on each kind of place that can be had here (the others
// are told skipped), given the place's top folder, with the root at
// "<top>/root" and the folders `folders` made under the top.
void OnEachPlace(const QStringList &folders, const std::function<void(const QString &top)> &test)
{
    for (int which = 0; which < 3; ++which) {
        QTemporaryDir dir;
        const auto place = MakePlace(which, dir);
        if (!place) {
            std::cout << "[ SKIPPED  ] place " << which << ": it cannot be mounted here" << std::endl;
            continue;
        }
        SCOPED_TRACE(place->name);
        const RootAt root(place->top + QStringLiteral("/root"));
        for (const QString &folder : folders)
            QDir().mkpath(place->top + u'/' + folder);
        test(place->top);
    }
}

struct NewerWrite
{
    const char *name;
    // Writes `bytes` over the cut file `file`, whose second name is `second`.
    std::function<void(const QString &file, const QString &second, const QByteArray &bytes)> write;
};

// A writer killed half way through its new content leaves the file cut and
// its journal. Whoever writes the file next (a copy over it, the file
// removed and made again on the inode ext4 gives back, the program by the
// file's other name, another program's rename) keeps that content: the next
// read gives it, and nothing is left beside the file or in the root. A
// file no one touched reads as its old content.
TEST(Journal, ANewerWriteAfterAKillKeepsItsContent)
{
    const NewerWrite writes[] = {
        {"copied over", [](const QString &file, const QString &, const QByteArray &bytes) {
             other_writer::writeInPlace(file, bytes);
         }},
        {"removed and made again",
            [](const QString &file, const QString &second, const QByteArray &bytes) {
                ASSERT_TRUE(QFile::remove(second));
                ASSERT_TRUE(QFile::remove(file));
                other_writer::writeInPlace(file, bytes);
            }},
        {"the program by the other name",
            [](const QString &, const QString &second, const QByteArray &bytes) {
                ASSERT_EQ(wholefile::write(second, bytes), QString());
            }},
        {"another program's rename",
            [](const QString &file, const QString &, const QByteArray &bytes) {
                other_writer::writeByRename(file, bytes);
            }},
        {"no one", nullptr},
    };
    OnEachPlace({QStringLiteral("data")}, [&](const QString &top) {
        const QString folder = top + QStringLiteral("/data");
        const QString file = folder + QStringLiteral("/Items.txt");
        const QString second = folder + QStringLiteral("/Items.txt.2");
        for (const NewerWrite &newer : writes) {
            SCOPED_TRACE(newer.name);
            ASSERT_EQ(wholefile::write(file, Old), QString());
            ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(second).constData()), 0);
            ASSERT_TRUE(KilledWriting(file, Fresh, "content half written"));
            const QByteArray cut = readFile(file);
            ASSERT_NE(cut, Old);
            ASSERT_NE(cut, Fresh);
            if (newer.write)
                newer.write(file, second, Saved);
            EXPECT_EQ(ReadWhole(file), newer.write ? Saved : Old);
            EXPECT_EQ(readFile(file), newer.write ? Saved : Old);
            // A second read finds nothing more to do.
            EXPECT_EQ(ReadWhole(file), newer.write ? Saved : Old);
            QFile::remove(second);
            EXPECT_EQ(NamesIn(folder), QStringList {QStringLiteral("Items.txt")});
            EXPECT_EQ(NamesIn(top + QStringLiteral("/root")), QStringList());
        }
    });
}

// A file cut by a killed writer reads as its old content from wherever it
// is read: through its other name in another folder, after its folder is
// renamed, from a copy of the folder (cp -a; the original too), and on a
// file system mounted read-only since (the journal kept there too).
TEST(Journal, ACutFileIsNeverReadAsWhole)
{
    struct Case
    {
        const char *name;
        // Answers the name to read the cut file `file` (of `folder`) by.
        std::function<QString(const QString &top, const QString &folder, const QString &file)> after;
        bool readOnly = false;
    };
    const Case cases[] = {
        {"through its other name",
            [](const QString &top, const QString &, const QString &) { return top + QStringLiteral("/other/Copy.txt"); }},
        {"after a rename of its folder",
            [](const QString &top, const QString &folder, const QString &) {
                EXPECT_TRUE(QDir().rename(folder, top + QStringLiteral("/renamed")));
                return top + QStringLiteral("/renamed/Items.txt");
            }},
        {"from a copy of its folder",
            [](const QString &top, const QString &folder, const QString &file) {
                EXPECT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), folder, top + QStringLiteral("/copy")}), 0);
                EXPECT_EQ(ReadWhole(top + QStringLiteral("/copy/Items.txt")), Old);
                return file;
            }},
        {"on a file system mounted read-only", nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        std::unique_ptr<TinyDisk> disk;
        QString top = dir.path();
        if (c.readOnly) {
            disk = std::make_unique<TinyDisk>("16m");
            if (!disk->mounted()) {
                std::cout << "[ SKIPPED  ] " << c.name << ": " << disk->reason().toStdString() << std::endl;
                continue;
            }
            top = disk->path();
        }
        const RootAt root(top + QStringLiteral("/root"));
        const QString folder = top + QStringLiteral("/data");
        QDir().mkpath(folder);
        QDir().mkpath(top + QStringLiteral("/other"));
        const QString file = folder + QStringLiteral("/Items.txt");
        ASSERT_EQ(wholefile::write(file, Old), QString());
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(top + "/other/Copy.txt").constData()), 0);
        ASSERT_TRUE(KilledWriting(file, Fresh, "content half written"));
        QString name = file;
        if (c.after)
            name = c.after(top, folder, file);
        if (c.readOnly) {
            ASSERT_EQ(::mount(nullptr, QFile::encodeName(top).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
        }
        EXPECT_EQ(ReadWhole(name), Old);
        EXPECT_EQ(ReadWhole(name), Old);
    }
}

// Bytes appended to a cut file go after its old content; a file of the
// user's at the name a journal takes stays, whatever it holds (empty here),
// while writes go on; and once the writes are settled no journal and no
// folder of journals is left.
TEST(Journal, AppendsAndTheUsersFilesStay)
{
    QTemporaryDir dir;
    const RootAt root(dir.filePath(QStringLiteral("root")));
    const QString folder = dir.filePath(QStringLiteral("data"));
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/History.txt");
    ASSERT_EQ(wholefile::write(file, Old), QString());
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()), 0);

    ASSERT_TRUE(KilledWriting(file, Fresh, "content half written"));
    ASSERT_EQ(wholefile::append(file, "an appended line\r\n"), QString());
    EXPECT_EQ(ReadWhole(file), Old + "an appended line\r\n");

    // Where the journal went: a writer killed once it is kept.
    ASSERT_TRUE(KilledWriting(file, Fresh, "journal synced"));
    QStringList journals;
    for (const QString &in : {folder, dir.filePath(QStringLiteral("root/.~journals"))}) {
        for (const QString &name : NamesIn(in)) {
            if (!name.startsWith(QStringLiteral("History.txt")))
                journals << in + u'/' + name;
        }
    }
    ASSERT_EQ(journals.size(), 1) << journals.join(u' ').toStdString();
    EXPECT_EQ(ReadWhole(file), Old + "an appended line\r\n");
    ASSERT_FALSE(QFile::exists(journals.first()));
    for (const QByteArray &users : {QByteArray(), QByteArray("KwaParlan")}) {
        QDir().mkpath(QFileInfo(journals.first()).path());
        other_writer::writeInPlace(journals.first(), users);
        ASSERT_EQ(wholefile::write(file, Fresh), QString());
        EXPECT_EQ(ReadWhole(file), Fresh);
        ASSERT_TRUE(KilledWriting(file, Old, "content half written"));
        EXPECT_EQ(ReadWhole(file), Fresh);
        EXPECT_EQ(readFile(journals.first()), users);
        EXPECT_TRUE(QFile::exists(journals.first()));
    }
    ASSERT_TRUE(QFile::remove(journals.first()));
    ASSERT_TRUE(KilledWriting(file, Old, "content half written"));
    EXPECT_EQ(ReadWhole(file), Fresh);
    EXPECT_EQ(NamesIn(folder), QStringList({QStringLiteral("History.txt"), QStringLiteral("History.txt.2")}));
    EXPECT_EQ(NamesIn(dir.filePath(QStringLiteral("root"))), QStringList());
}

// A writer of `file` (or any `work` with files) in a child process stopped
// for good at the step `step`, what it holds held; killed and waited for on
// destruction.
class StoppedWriter
{
public:
    StoppedWriter(const QString &file, const QByteArray &bytes, const char *step)
        : StoppedWriter([&] { return wholefile::write(file, bytes).isEmpty(); }, step)
    {
    }
    StoppedWriter(const std::function<bool()> &work, const char *step)
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        m_child = ::fork();
        if (m_child == 0) {
            ::close(fds[0]);
            stopPipe = fds[1];
            stopAt = step;
            wholefile::setStepHook(StopAtStep);
            ::_exit(work() ? 0 : 1);
        }
        ::close(fds[1]);
        char byte = 0;
        m_stopped = ::read(fds[0], &byte, 1) == 1;
        ::close(fds[0]);
    }
    ~StoppedWriter()
    {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }
    bool stopped() const { return m_stopped; }

private:
    static inline int stopPipe = -1;
    static inline const char *stopAt = nullptr;
    static void StopAtStep(const char *step)
    {
        if (std::strcmp(step, stopAt) != 0)
            return;
        [[maybe_unused]] const ssize_t n = ::write(stopPipe, "s", 1);
        for (;;)
            ::pause();
    }
    pid_t m_child = -1;
    bool m_stopped = false;
};

// Runs `run` in a child process as the ordinary user nobody; what it
// answers (empty when all held) comes back.
std::string AsNobody(const std::function<QString()> &run)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        QString answer;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            answer = QStringLiteral("cannot become nobody");
        else
            answer = run();
        const QByteArray bytes = answer.toUtf8();
        [[maybe_unused]] const ssize_t n = ::write(fds[1], bytes.constData(), size_t(bytes.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray answer;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return "the child died";
    return answer.toStdString();
}

// What a step of a check run as nobody tells when it does not hold.
QString Differs(const char *what, const QByteArray &got, const QByteArray &wanted)
{
    if (got == wanted)
        return QString();
    return QStringLiteral("%1: got %2 bytes starting %3").arg(QLatin1String(what)).arg(got.size()).arg(QString::fromLatin1(got.left(24).toHex()));
}

QString ReadAs(const QString &file, QByteArray &bytes)
{
    return wholefile::read(file, bytes);
}

void GiveToNobody(const QString &path)
{
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), path});
}

// A writer of one file holds its journal: files of the same name in
// another folder (with other names or not) read and write as they are,
// never waiting for it nor getting its old content.
TEST(Journal, AJournalSpeaksOnlyForItsOwnFile)
{
    OnEachPlace({QStringLiteral("A"), QStringLiteral("B")}, [&](const QString &top) {
        const QString a = top + QStringLiteral("/A/x.ini");
        const QString b = top + QStringLiteral("/B/x.ini");
        ASSERT_EQ(wholefile::write(a, "a=OLD-A\n"), QString());
        ASSERT_EQ(wholefile::write(b, "b=B\n"), QString());
        ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(a + ".link").constData()), 0);
        ASSERT_EQ(::link(QFile::encodeName(b).constData(), QFile::encodeName(b + ".link").constData()), 0);
        {
            const StoppedWriter writer(a, "a=NEW-A\n", "journal synced");
            ASSERT_TRUE(writer.stopped());
            EXPECT_EQ(ReadWhole(b), "b=B\n");
            EXPECT_EQ(wholefile::write(b, "b=C\n"), QString());
            EXPECT_EQ(ReadWhole(b), "b=C\n");
            EXPECT_EQ(ReadWhole(a), "a=OLD-A\n");
        }
        EXPECT_EQ(ReadWhole(a), "a=OLD-A\n");
        EXPECT_EQ(ReadWhole(b), "b=C\n");
    });
}

// Another program's lock on the file delays no read: a cut file reads as
// its old content, a file written over since as what it holds; once the
// lock is gone the journal goes.
TEST(Journal, AnotherProgramsLockOnTheFileDelaysNoRead)
{
    const struct
    {
        const char *name;
        bool copiedOver;
    } cases[] = {{"cut", false}, {"copied over", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const RootAt root(dir.filePath(QStringLiteral("root")));
        const QString file = dir.filePath(QStringLiteral("f.dat"));
        ASSERT_EQ(wholefile::write(file, Old), QString());
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()), 0);
        ASSERT_TRUE(KilledWriting(file, Fresh, "content half written"));
        if (c.copiedOver)
            other_writer::writeInPlace(file, Saved);
        const QByteArray wanted = c.copiedOver ? Saved : Old;
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        EXPECT_EQ(ReadWhole(file), wanted);
        EXPECT_EQ(ReadWhole(file), wanted);
        ::close(fd);
        EXPECT_EQ(ReadWhole(file), wanted);
        EXPECT_EQ(readFile(file), wanted);
        EXPECT_EQ(NamesIn(dir.filePath(QStringLiteral("root"))), QStringList());
    }
}

// An ordinary user's journal whose folder was made read-only after the
// kill puts the old content back once: the user's later write (here one
// whose blocks are partly the cut write's) stays.
TEST(Journal, AJournalThatCannotBeRemovedIsPutBackOnce)
{
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const RootAt root(dir.filePath(QStringLiteral("root")));
    QDir().mkpath(dir.filePath(QStringLiteral("data")));
    GiveToNobody(dir.path());
    const QString file = dir.filePath(QStringLiteral("data/f.dat"));
    const QString journals = dir.filePath(QStringLiteral("root/.~journals"));
    const QByteArray later = Fresh.left(4096) + Old.mid(4096);
    EXPECT_EQ(AsNobody([&]() -> QString {
        QString why = wholefile::write(file, Old);
        if (why.isEmpty() && ::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()) != 0)
            why = QStringLiteral("no link");
        if (!why.isEmpty())
            return why;
        if (!KilledWriting(file, Fresh, "content half written"))
            return QStringLiteral("not killed");
        if (::chmod(QFile::encodeName(journals).constData(), 0555) != 0)
            return QStringLiteral("no folder of journals");
        QByteArray bytes;
        why = ReadAs(file, bytes);
        if (why.isEmpty())
            why = Differs("first read", bytes, Old);
        if (why.isEmpty())
            why = wholefile::write(file, later);
        for (int round = 0; round < 2 && why.isEmpty(); ++round) {
            why = ReadAs(file, bytes);
            if (why.isEmpty())
                why = Differs("read after the later write", bytes, later);
        }
        if (why.isEmpty())
            why = Differs("the file", readFile(file), later);
        ::chmod(QFile::encodeName(journals).constData(), 0755);
        return why;
    }),
        "");
}

// A folder of journals the user may write but not list (1733, another
// user's) takes no journal of his: a cut file is found cut and appends go
// after its old content.
TEST(Journal, AFolderOfJournalsThatCannotBeListedTakesNone)
{
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const RootAt root(dir.filePath(QStringLiteral("root")));
    QDir().mkpath(dir.filePath(QStringLiteral("data")));
    QDir().mkpath(dir.filePath(QStringLiteral("state")));
    GiveToNobody(dir.path());
    const QString journals = dir.filePath(QStringLiteral("root/.~journals"));
    QDir().mkpath(journals);
    ASSERT_EQ(::chmod(QFile::encodeName(journals).constData(), 01733), 0);
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    const QString file = dir.filePath(QStringLiteral("data/f.dat"));
    EXPECT_EQ(AsNobody([&]() -> QString {
        QString why = wholefile::write(file, Old);
        if (why.isEmpty() && ::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()) != 0)
            why = QStringLiteral("no link");
        if (!why.isEmpty())
            return why;
        if (!KilledWriting(file, Fresh, "content half written"))
            return QStringLiteral("not killed");
        QByteArray bytes;
        why = ReadAs(file, bytes);
        if (why.isEmpty())
            why = Differs("read", bytes, Old);
        if (why.isEmpty())
            why = wholefile::append(file, "appended\\n");
        if (why.isEmpty())
            why = ReadAs(file, bytes);
        if (why.isEmpty())
            why = Differs("read after the append", bytes, Old + "appended\\n");
        return why;
    }),
        "");
    qputenv("XDG_STATE_HOME", oldState);
}

// A file another user dropped in a shared folder of journals under a name
// of the file's identity, which the user may not read, is none of his
// file's journals: its reads and writes go on.
TEST(Journal, AnotherUsersFileInASharedFolderIsNoJournal)
{
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const RootAt root(dir.filePath(QStringLiteral("root")));
    QDir().mkpath(dir.filePath(QStringLiteral("data")));
    GiveToNobody(dir.filePath(QStringLiteral("data")));
    const QString journals = dir.filePath(QStringLiteral("root/.~journals"));
    QDir().mkpath(journals);
    ASSERT_EQ(::chmod(QFile::encodeName(journals).constData(), 01777), 0);
    const QString file = dir.filePath(QStringLiteral("data/f.dat"));
    ASSERT_EQ(AsNobody([&] { return wholefile::write(file, "v1\n"); }), "");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    const QString dropped = journals + QStringLiteral("/anything.%1-%2.x").arg(quint64(info.st_dev), 0, 16).arg(quint64(info.st_ino), 0, 16);
    other_writer::writeInPlace(dropped, "x");
    ASSERT_EQ(::chown(QFile::encodeName(dropped).constData(), 65533, 65533), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dropped).constData(), 0), 0);
    EXPECT_EQ(AsNobody([&]() -> QString {
        QByteArray bytes;
        QString why = ReadAs(file, bytes);
        if (why.isEmpty())
            why = Differs("read", bytes, "v1\n");
        if (why.isEmpty())
            why = wholefile::write(file, "v2\n");
        if (why.isEmpty())
            why = ReadAs(file, bytes);
        if (why.isEmpty())
            why = Differs("read after the write", bytes, "v2\n");
        return why;
    }),
        "");
    EXPECT_TRUE(QFile::exists(dropped));
}

// A relative XDG_STATE_HOME is no place for journals: a writer that finds
// no other place keeps none under its working folder.
TEST(Journal, ARelativeStateFolderIsIgnored)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("work/state")));
    QDir().mkpath(dir.filePath(QStringLiteral("home")));
    other_writer::writeInPlace(dir.filePath(QStringLiteral("blocked")), "a file");
    // The root lies under a file: no folder of journals can be made there.
    const RootAt root(dir.path());
    qputenv("KWA_ROOT", QFile::encodeName(dir.filePath(QStringLiteral("blocked/root"))));
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("XDG_STATE_HOME", "state");
    qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.filePath(QStringLiteral("work"))));
    const QString file = dir.filePath(QStringLiteral("f.dat"));
    ASSERT_EQ(wholefile::write(file, Old), QString());
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()), 0);
    EXPECT_TRUE(KilledWriting(file, Fresh, "journal synced"));
    EXPECT_EQ(NamesIn(dir.filePath(QStringLiteral("work/state"))), QStringList());
    EXPECT_EQ(ReadWhole(file), Old);
    QDir::setCurrent(oldCurrent);
    qputenv("XDG_STATE_HOME", oldState);
    qputenv("HOME", oldHome);
}

// A file of the user's at a journal's name that holds its first line
// (alone or with more) is no journal and stays through reads and writes;
// an empty folder of journals a killed writer left goes at the next read.
TEST(Journal, OnlyWholeJournalsAreRemoved)
{
    QTemporaryDir dir;
    const RootAt root(dir.filePath(QStringLiteral("root")));
    const QString file = dir.filePath(QStringLiteral("f.dat"));
    const QString journals = dir.filePath(QStringLiteral("root/.~journals"));
    ASSERT_EQ(wholefile::write(file, Old), QString());
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()), 0);
    ASSERT_TRUE(KilledWriting(file, Fresh, "journal synced"));
    const QStringList names = NamesIn(journals);
    ASSERT_EQ(names.size(), 1);
    const QString journal = journals + u'/' + names.first();
    const QByteArray journalBytes = readFile(journal);
    const QByteArray firstLine = journalBytes.left(journalBytes.indexOf('\n') + 1);
    EXPECT_EQ(ReadWhole(file), Old);
    ASSERT_FALSE(QFile::exists(journal));
    for (const QByteArray &users : {firstLine, firstLine + "and more of the user's text\n"}) {
        QDir().mkpath(journals);
        other_writer::writeInPlace(journal, users);
        EXPECT_EQ(ReadWhole(file), Old);
        EXPECT_EQ(wholefile::write(file, Fresh), QString());
        EXPECT_EQ(wholefile::write(file, Old), QString());
        EXPECT_EQ(ReadWhole(file), Old);
        EXPECT_EQ(readFile(journal), users);
        ASSERT_TRUE(QFile::remove(journal));
    }
    QDir().mkpath(journals);
    EXPECT_EQ(ReadWhole(file), Old);
    EXPECT_EQ(NamesIn(dir.filePath(QStringLiteral("root"))), QStringList());
}


// A program reading a file of the same name in another folder looks at the
// journal a killed writer of this file left in the root's folder (stopped
// here while it does): this file's readers and writers go on as if it did
// not, a file written over since the kill reads as what it holds.
TEST(Journal, AnotherProgramsLookAtAJournalHoldsNoOneUp)
{
    QTemporaryDir dir;
    const RootAt root(dir.filePath(QStringLiteral("root")));
    QDir().mkpath(dir.filePath(QStringLiteral("A")));
    QDir().mkpath(dir.filePath(QStringLiteral("B")));
    const QString file = dir.filePath(QStringLiteral("A/Items.txt"));
    const QString other = dir.filePath(QStringLiteral("B/Items.txt"));
    ASSERT_EQ(wholefile::write(file, Old), QString());
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()), 0);
    ASSERT_EQ(wholefile::write(other, "other\n"), QString());
    ASSERT_TRUE(KilledWriting(file, Fresh, "content half written"));
    other_writer::writeInPlace(file, Saved);
    const StoppedWriter reader(
        [&] {
            QByteArray bytes;
            return wholefile::read(other, bytes).isEmpty();
        },
        "dead journal read");
    ASSERT_TRUE(reader.stopped());
    EXPECT_EQ(ReadWhole(file), Saved);
    EXPECT_EQ(wholefile::write(file, Fresh), QString());
    EXPECT_EQ(ReadWhole(file), Fresh);
    EXPECT_EQ(NamesIn(dir.filePath(QStringLiteral("A"))), QStringList({QStringLiteral("Items.txt"), QStringLiteral("Items.txt.2")}));
}

// The names the new files of writers of `file` take, each made a folder:
// the file, though it has one name, is written in place.
QStringList BlockNewFiles(const QString &file)
{
    const QString folder = QFileInfo(file).path();
    QStringList taken;
    std::vector<std::unique_ptr<wholefile::Writer>> writers;
    for (int i = 0; i < 16; ++i) {
        const QStringList before = NamesIn(folder);
        writers.push_back(std::make_unique<wholefile::Writer>(file));
        for (const QString &name : NamesIn(folder)) {
            if (!before.contains(name))
                taken << folder + u'/' + name;
        }
    }
    writers.clear();
    for (const QString &name : std::as_const(taken)) {
        QFile::remove(name);
        QDir().mkdir(name);
    }
    return taken;
}

// A file with one name written in place keeps its journal beside it; a name
// it is given after the writer was killed (a link, a rename) reads it as its
// old content too, put back, and nothing is left.
TEST(Journal, ALaterNameOfACutFileFindsItsJournal)
{
    struct Case
    {
        const char *name;
        // Gives the cut file `file` another name in `other`; answers it.
        std::function<QString(const QString &file, const QString &other)> rename;
    };
    const Case cases[] = {
        {"a link in another folder",
            [](const QString &file, const QString &other) {
                const QString name = other + QStringLiteral("/Copy.txt");
                EXPECT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(name).constData()), 0);
                return name;
            }},
        {"a rename into another folder",
            [](const QString &file, const QString &other) {
                const QString name = other + QStringLiteral("/Moved.txt");
                EXPECT_TRUE(QFile::rename(file, name));
                return name;
            }},
        {"a rename in its folder, then of its folder",
            [](const QString &file, const QString &other) {
                const QString folder = QFileInfo(file).path();
                EXPECT_TRUE(QFile::rename(file, folder + QStringLiteral("/Moved.txt")));
                const QString renamed = QFileInfo(other).path() + QStringLiteral("/renamed");
                EXPECT_TRUE(QDir().rename(folder, renamed));
                return renamed + QStringLiteral("/Moved.txt");
            }},
    };
    OnEachPlace({}, [&](const QString &place) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const QString top = place + u'/' + QString::fromLatin1(c.name).replace(u' ', u'-');
            const RootAt root(top + QStringLiteral("/root"));
            QDir().mkpath(top + QStringLiteral("/data"));
            QDir().mkpath(top + QStringLiteral("/other"));
            const QString file = top + QStringLiteral("/data/Items.txt");
            ASSERT_EQ(wholefile::write(file, Old), QString());
            const QStringList blocked = BlockNewFiles(file);
            ASSERT_EQ(blocked.size(), 16);
            ASSERT_TRUE(KilledWriting(file, Fresh, "content half written"));
            ASSERT_NE(readFile(file), Old);
            const QString name = c.rename(file, top + QStringLiteral("/other"));
            EXPECT_EQ(ReadWhole(name), Old);
            EXPECT_EQ(readFile(name), Old);
            for (const QString &folder : blocked)
                QDir().rmdir(folder);
            EXPECT_EQ(NamesIn(top + QStringLiteral("/data")).size(), QFile::exists(file) ? 1 : 0);
            EXPECT_EQ(NamesIn(top + QStringLiteral("/root")), QStringList());
        }
    });
}

// A journal in a shared folder found from a copy of the file's folder by
// the file's name alone (the folder copied with cp -a) puts the old content
// back on the copy, and stays for its own file wherever that went: the
// folder renamed, or moved into another folder, where no look finds it by
// its path; that file then gets its old content back, and nothing is left.
// The copy is written and read on as usual, also once the file is gone.
TEST(Journal, AJournalStaysForItsOwnFileWhereverItWent)
{
    enum class Then { Removed, Renamed, MovedAway };
    OnEachPlace({QStringLiteral("data"), QStringLiteral("blocked"), QStringLiteral("state"), QStringLiteral("away")},
        [&](const QString &top) {
        for (const bool inStateFolder : {false, true}) {
            for (const Then then : {Then::Removed, Then::Renamed, Then::MovedAway}) {
                SCOPED_TRACE(inStateFolder ? "in the user's state folder" : "in the root's folder");
                SCOPED_TRACE(then == Then::Removed ? "the folder removed"
                        : then == Then::Renamed    ? "the folder renamed"
                                                   : "the folder moved into another");
                const QString state = top + QStringLiteral("/state");
                const QByteArray oldState = qgetenv("XDG_STATE_HOME");
                const QByteArray oldRoot = qgetenv("KWA_ROOT");
                if (inStateFolder) {
                    // The root lies under a file: no folder of journals there.
                    other_writer::writeInPlace(top + QStringLiteral("/blocked/file"), "a file");
                    qputenv("KWA_ROOT", QFile::encodeName(top + QStringLiteral("/blocked/file/root")));
                    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
                }
                const QString file = top + QStringLiteral("/data/Items.txt");
                ASSERT_EQ(wholefile::write(file, Old), QString());
                ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()), 0);
                ASSERT_TRUE(KilledWriting(file, Fresh, "content half written"));
                ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), top + QStringLiteral("/data"), top + QStringLiteral("/copy")}), 0);
                QString moved;
                if (then == Then::Removed) {
                    ASSERT_TRUE(QDir(top + QStringLiteral("/data")).removeRecursively());
                } else {
                    moved = top + (then == Then::Renamed ? QStringLiteral("/renamed") : QStringLiteral("/away/data"));
                    ASSERT_TRUE(QDir().rename(top + QStringLiteral("/data"), moved));
                }
                const QString copy = top + QStringLiteral("/copy/Items.txt");
                EXPECT_EQ(ReadWhole(copy), Old);
                EXPECT_EQ(ReadWhole(copy), Old);
                if (!moved.isEmpty()) {
                    EXPECT_EQ(ReadWhole(moved + QStringLiteral("/Items.txt")), Old);
                    EXPECT_EQ(readFile(moved + QStringLiteral("/Items.txt")), Old);
                    EXPECT_EQ(NamesIn(top + QStringLiteral("/root")), QStringList());
                    EXPECT_EQ(NamesIn(state + QStringLiteral("/kwaparlan-journals")), QStringList());
                }
                EXPECT_EQ(wholefile::write(copy, Fresh), QString());
                EXPECT_EQ(ReadWhole(copy), Fresh);
                qputenv("XDG_STATE_HOME", oldState);
                qputenv("KWA_ROOT", oldRoot);
                QDir(top + QStringLiteral("/copy")).removeRecursively();
                if (!moved.isEmpty())
                    QDir(moved).removeRecursively();
                // What stays for a file gone is no part of the next case.
                QDir(top + QStringLiteral("/root/.~journals")).removeRecursively();
                QDir(state + QStringLiteral("/kwaparlan-journals")).removeRecursively();
                QDir().mkpath(top + QStringLiteral("/data"));
            }
        }
    });
}

// Another program's writer removes the root's folder of journals once it is
// empty, which it is while this writer's journal is written in it, unnamed:
// the journal still goes into that folder, where every reader of the root
// looks first.
TEST(Journal, AFolderOfJournalsAnotherProgramRemovesTakesTheJournalStill)
{
    static int ask = -1;
    static int done = -1;
    OnEachPlace({QStringLiteral("A"), QStringLiteral("B")}, [&](const QString &top) {
        const QString file = top + QStringLiteral("/A/f.dat");
        const QString other = top + QStringLiteral("/B/g.dat");
        for (const QString &name : {file, other}) {
            ASSERT_EQ(wholefile::write(name, Old), QString());
            ASSERT_EQ(::link(QFile::encodeName(name).constData(), QFile::encodeName(name + ".2").constData()), 0);
        }
        // The other program: a whole write of its file each time it is asked.
        int asks[2];
        int dones[2];
        ASSERT_EQ(::pipe(asks), 0);
        ASSERT_EQ(::pipe(dones), 0);
        const pid_t otherProgram = ::fork();
        if (otherProgram == 0) {
            ::close(asks[1]);
            ::close(dones[0]);
            for (char byte = 0; ::read(asks[0], &byte, 1) == 1;) {
                const char answer = wholefile::write(other, Fresh).isEmpty() ? 'y' : 'n';
                [[maybe_unused]] const ssize_t n = ::write(dones[1], &answer, 1);
            }
            ::_exit(0);
        }
        ::close(asks[0]);
        ::close(dones[1]);
        ask = asks[1];
        done = dones[0];
        // This writer asks for the other's write while its journal is half
        // written, and is killed once the journal is kept.
        const pid_t writer = ::fork();
        if (writer == 0) {
            wholefile::setStepHook([](const char *step) {
                if (std::strcmp(step, "journal half written") == 0) {
                    char byte = 'w';
                    if (::write(ask, &byte, 1) != 1 || ::read(done, &byte, 1) != 1 || byte != 'y')
                        ::_exit(3);
                }
                if (std::strcmp(step, "journal synced") == 0)
                    ::raise(SIGKILL);
            });
            ::_exit(wholefile::write(file, Fresh).isEmpty() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(writer, &status, 0);
        ::close(ask);
        ::close(done);
        ::waitpid(otherProgram, nullptr, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended with " << WEXITSTATUS(status);
        EXPECT_EQ(NamesIn(top + QStringLiteral("/root/.~journals")).size(), 1);
        EXPECT_EQ(ReadWhole(file), Old);
        EXPECT_EQ(ReadWhole(other), Fresh);
        EXPECT_EQ(NamesIn(top + QStringLiteral("/root")), QStringList());
    });
}


// Another user's file at the name of a journal beside a file, in a folder
// every user may write to, is no journal of the file: a whole journal of
// another file put there does not put its bytes over the file, an
// unreadable file there stops no read or write; both stay.
TEST(Journal, AnotherUsersFileBesideTheFileIsNoJournal)
{
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const RootAt root(dir.filePath(QStringLiteral("root")));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QDir().mkpath(shared);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    QDir().mkpath(dir.filePath(QStringLiteral("theirs")));
    const QString file = shared + QStringLiteral("/f.dat");
    const QString theirs = dir.filePath(QStringLiteral("theirs/f.dat"));
    // A journal of the other user's file of the same name, over which the
    // file's content would read as a write broken off.
    ASSERT_EQ(wholefile::write(theirs, Old), QString());
    ASSERT_EQ(::link(QFile::encodeName(theirs).constData(), QFile::encodeName(theirs + ".2").constData()), 0);
    ASSERT_TRUE(KilledWriting(theirs, Fresh, "content half written"));
    const QByteArray content = readFile(theirs);
    const QStringList made = NamesIn(dir.filePath(QStringLiteral("root/.~journals")));
    ASSERT_EQ(made.size(), 1);
    const QString beside = file + QStringLiteral(".~") + made.first().section(u'.', 0, 0);
    const QString journal = dir.filePath(QStringLiteral("root/.~journals/")) + made.first();
    GiveToNobody(shared);
    EXPECT_EQ(AsNobody([&] { return wholefile::write(file, content); }), "");
    const struct
    {
        const char *name;
        std::function<void()> plant;
    } cases[] = {
        {"a whole journal of another file", [&] { ASSERT_EQ(::rename(QFile::encodeName(journal).constData(), QFile::encodeName(beside).constData()), 0); }},
        {"an unreadable file", [&] {
             QFile::remove(beside);
             other_writer::writeInPlace(beside, "x");
             ASSERT_EQ(::chmod(QFile::encodeName(beside).constData(), 0), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        ASSERT_EQ(::chown(QFile::encodeName(beside).constData(), 65533, 65533), 0);
        const QByteArray planted = readFile(beside);
        EXPECT_EQ(AsNobody([&]() -> QString {
            QByteArray bytes;
            QString why = ReadAs(file, bytes);
            if (why.isEmpty())
                why = Differs("read", bytes, content);
            if (why.isEmpty())
                why = wholefile::write(file, content + "more");
            if (why.isEmpty())
                why = wholefile::write(file, content);
            if (why.isEmpty())
                why = ReadAs(file, bytes);
            if (why.isEmpty())
                why = Differs("read after the writes", bytes, content);
            return why;
        }),
            "");
        EXPECT_EQ(readFile(beside), planted);
    }
}


// Another user took the name of the user's own folder of journals in
// /var/tmp first (a /var/tmp of the test's own here, in a mount namespace
// of its own): where no other place takes a journal, the user's writes in
// place still go on, and a killed one reads as the old content.
TEST(Journal, AnotherUsersFolderAtTheUsersNameInVarTmpStopsNoWrite)
{
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString folder = dir.filePath(QStringLiteral("settings"));
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/k.ini");
    other_writer::writeInPlace(file, Old);
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    // Neither the file's folder nor the root nor a state folder of the user
    // takes a journal.
    const RootAt root(dir.filePath(QStringLiteral("root")));
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(file) + "/state");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        QString answer;
        const QByteArray taken = "/var/tmp/kwaparlan-journals-65534";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", "/var/tmp", "tmpfs", 0, "size=16m,mode=1777") != 0)
            answer = QStringLiteral("skip: no mount namespace here");
        else if (::mkdir(taken.constData(), 0777) != 0 || ::chown(taken.constData(), 65533, 65533) != 0
            || ::chmod(taken.constData(), 0777) != 0)
            answer = QStringLiteral("the folder could not be made");
        else if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            answer = QStringLiteral("cannot become nobody");
        else {
            qputenv("HOME", "/nonexistent");
            answer = wholefile::write(file, Fresh);
            QByteArray bytes;
            if (answer.isEmpty())
                answer = Differs("after the write", readFile(file), Fresh);
            if (answer.isEmpty() && !KilledWriting(file, Old, "content half written"))
                answer = QStringLiteral("not killed");
            if (answer.isEmpty())
                answer = ReadAs(file, bytes);
            if (answer.isEmpty())
                answer = Differs("read after the kill", bytes, Fresh);
            if (answer.isEmpty())
                answer = Differs("the file", readFile(file), Fresh);
        }
        const QByteArray bytes = answer.toUtf8();
        [[maybe_unused]] const ssize_t n = ::write(fds[1], bytes.constData(), size_t(bytes.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray answer;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, n);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    qputenv("XDG_STATE_HOME", oldState);
    if (answer.startsWith("skip: "))
        GTEST_SKIP() << answer.mid(6).toStdString();
    EXPECT_EQ(answer.toStdString(), "");
}

} // namespace
} // namespace journal_tests
