#include "platform/paths/whole_file.h"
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
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace wholefile = kwa::wholefile;

// A namespace of its own: the test units are compiled together.
namespace journal_tests {
namespace {

QStringList NamesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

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

// Lines of text of about `size` bytes, each naming `who`.
QByteArray TextOf(char who, qsizetype size)
{
    QByteArray line = QByteArray("a row written by ") + who + ",0123456789\r\n";
    QByteArray text;
    while (text.size() + line.size() <= size)
        text += line;
    return text;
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

// Points the root at a folder while it lives.
class RootAt
{
public:
    explicit RootAt(const QString &folder)
        : m_old(qgetenv("KWA_ROOT"))
    {
        QDir().mkpath(folder);
        qputenv("KWA_ROOT", QFile::encodeName(folder));
    }
    ~RootAt() { qputenv("KWA_ROOT", m_old); }

private:
    QByteArray m_old;
};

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
    for (int which = 0; which < 3; ++which) {
        QTemporaryDir dir;
        const auto place = MakePlace(which, dir);
        if (!place) {
            std::cout << "[ SKIPPED  ] place " << which << ": it cannot be mounted here" << std::endl;
            continue;
        }
        SCOPED_TRACE(place->name);
        const RootAt root(place->top + QStringLiteral("/root"));
        const QString folder = place->top + QStringLiteral("/data");
        QDir().mkpath(folder);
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
            EXPECT_EQ(NamesIn(place->top + QStringLiteral("/root")), QStringList());
        }
    }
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

} // namespace
} // namespace journal_tests
