#include "platform/paths/paths.h"
#include "tests/platform/paths/other_writer.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kwa::paths;

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvGuard
{
public:
    EnvGuard(const char *name, const QByteArray &value, bool set = true)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

class CurrentFolderGuard
{
public:
    explicit CurrentFolderGuard(const QString &folder)
        : m_old(QDir::currentPath())
    {
        QDir::setCurrent(folder);
    }
    ~CurrentFolderGuard() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

struct MappingCase
{
    const char *windows;
    const char *native; // relative to the root when it starts with "@/"
};

} // namespace

TEST(Paths, MapsWindowsPathsUnderTheRoot)
{
    TempRoot root;
    root.makeDir("Program Files/Borland/Common Files/BDE");
    root.makeDir("drives/d/Data");
    root.writeFile("Windows/WIN.INI", "");

    const MappingCase cases[] = {
        {"C:\\Program Files\\Borland\\Common Files\\BDE", "@/Program Files/Borland/Common Files/BDE"},
        // existing components take their stored case, the rest keep theirs
        {"c:/PROGRAM FILES/borland/common files/bde", "@/Program Files/Borland/Common Files/BDE"},
        {"C:\\PROGRAM FILES\\borland\\New Folder\\ipkw626.cgr",
            "@/Program Files/Borland/New Folder/ipkw626.cgr"},
        {"\\windows\\win.ini", "@/Windows/WIN.INI"},
        // a folder given in its own case, a file in another
        {"C:\\Windows\\win.ini", "@/Windows/WIN.INI"},
        {"C:\\Windows\\WIN.INI", "@/Windows/WIN.INI"},
        {"C:\\Windows\\new.ini", "@/Windows/new.ini"},
        {"C:\\Program Files/Borland\\\\KwaParlan\\", "@/Program Files/Borland/KwaParlan"},
        {"C:\\", "@"},
        {"c:", "@"},
        {"C:\\a\\.\\b\\..\\c", "@/a/c"},
        {"C:\\..\\..\\Windows", "@/Windows"},
        {"D:\\DATA\\polls", "@/drives/d/Data/polls"},
        {"e:\\", "@/drives/e"},
        {"Z:\\x\\Y", "@/drives/z/x/Y"},
        // relative paths stay relative
        {"work\\Poll.dat", "work/Poll.dat"},
        {".\\a\\..\\..\\b", "../b"},
        {"", ""},
    };
    for (const MappingCase &c : cases) {
        QString expected = QString::fromUtf8(c.native);
        if (expected.startsWith(u'@'))
            expected = root.path() + expected.mid(1);
        EXPECT_EQ(toNative(QString::fromUtf8(c.windows)), expected) << c.windows;
    }
}

TEST(Paths, MappingAMappedPathChangesNothing)
{
    TempRoot root;
    root.makeDir("Program Files/KwaParlan");
    const QString once = toNative("C:\\PROGRAM FILES\\kwaparlan\\ipkw626.cgr");
    EXPECT_EQ(once, root.path() + "/Program Files/KwaParlan/ipkw626.cgr");
    EXPECT_EQ(toNative(once), once);
    EXPECT_EQ(toNative(root.path() + "\\program files\\KWAPARLAN"), root.path() + "/Program Files/KwaParlan");
}

TEST(Paths, RelativePathsFindExistingNamesInTheCurrentFolder)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Work/Sub");
    CurrentFolderGuard cd(dir.path());
    EXPECT_EQ(toNative("WORK\\sub\\new.txt"), "Work/Sub/new.txt");
}

TEST(Paths, NamesFollowTheFolderAsItIsNow)
{
    TempRoot root;
    QDir top(root.path());
    ASSERT_TRUE(top.mkdir("Data"));
    other_writer::settle();
    EXPECT_EQ(toNative("C:\\DATA\\x.db"), root.file("Data/x.db"));
    EXPECT_EQ(toNative("C:\\DATA\\x.db"), root.file("Data/x.db"));

    // Renamed to another case, removed, added: each seen at the next mapping.
    ASSERT_TRUE(top.rename("Data", "dAtA"));
    EXPECT_EQ(toNative("C:\\DATA\\x.db"), root.file("dAtA/x.db"));
    other_writer::settle();
    EXPECT_EQ(toNative("C:\\DATA\\x.db"), root.file("dAtA/x.db"));
    ASSERT_TRUE(top.rmdir("dAtA"));
    EXPECT_EQ(toNative("C:\\DATA\\x.db"), root.file("DATA/x.db"));
    other_writer::settle();
    EXPECT_EQ(toNative("C:\\DATA\\x.db"), root.file("DATA/x.db"));
    ASSERT_TRUE(top.mkdir("Data"));
    EXPECT_EQ(toNative("C:\\DATA\\x.db"), root.file("Data/x.db"));
}

TEST(Paths, ToWindowsInvertsTheMapping)
{
    TempRoot root;
    const struct
    {
        const char *native;
        const char *windows;
    } cases[] = {
        {"@", "C:\\"},
        {"@/Program Files/Borland/Common Files/BDE", "C:\\Program Files\\Borland\\Common Files\\BDE"},
        {"@/drives/d", "D:\\"},
        {"@/drives/d/Data/x.db", "D:\\Data\\x.db"},
        {"@/drives/data", "C:\\drives\\data"},
        {"@/a/../b/", "C:\\b"},
        {"/elsewhere/file", "\\elsewhere\\file"},
        {"work/Poll.dat", "work\\Poll.dat"},
    };
    for (const auto &c : cases) {
        QString native = QString::fromUtf8(c.native);
        if (native.startsWith(u'@'))
            native = root.path() + native.mid(1);
        EXPECT_EQ(toWindows(native), QString::fromUtf8(c.windows)) << c.native;
    }

    for (const char *windows : {"C:\\Program Files\\KwaParlan\\KwaParlan.exe", "D:\\Polls\\a b.txt", "C:\\"})
        EXPECT_EQ(toWindows(toNative(windows)), QString::fromUtf8(windows));
}

TEST(Paths, FindExistingMatchesWithoutCase)
{
    TempRoot root;
    root.writeFile("Program Files/Borland/IDAPI32.CFG", "x");
    EXPECT_EQ(findExisting(root.path() + "/program files/BORLAND/idapi32.cfg"),
        root.path() + "/Program Files/Borland/IDAPI32.CFG");
    EXPECT_EQ(findExisting(root.path() + "/Program Files/Borland/missing.cfg"), QString());
    EXPECT_EQ(findExisting(root.path() + "/Program Files/missing/IDAPI32.CFG"), QString());
}

TEST(Paths, RootComesFromTheEnvironment)
{
    QTemporaryDir dir;
    {
        EnvGuard root("KWA_ROOT", dir.path().toLocal8Bit() + "/sub/../r/");
        EXPECT_EQ(kwa::paths::root(), dir.path() + "/r");
    }
    EnvGuard noRoot("KWA_ROOT", {}, false);
    {
        EnvGuard data("XDG_DATA_HOME", dir.path().toLocal8Bit());
        EXPECT_EQ(kwa::paths::root(), dir.path() + "/KwaParlan");
    }
    EnvGuard noData("XDG_DATA_HOME", {}, false);
    EnvGuard home("HOME", dir.path().toLocal8Bit());
    EXPECT_EQ(kwa::paths::root(), dir.path() + "/.local/share/KwaParlan");
}

// The root is the environment's answer at every call: a variable changed,
// set or cleared between two calls, or the current folder changed under a
// relative root, gives the new root and the new mapping at the next call.
TEST(Paths, TheRootFollowsEachChangeOfTheEnvironmentAtTheNextCall)
{
    QTemporaryDir dir;
    const QByteArray top = dir.path().toLocal8Bit();
    ASSERT_TRUE(QDir(dir.path()).mkpath("a/b"));
    EnvGuard home("HOME", top + "/h1");
    EnvGuard noData("XDG_DATA_HOME", {}, false);
    EnvGuard noRoot("KWA_ROOT", {}, false);
    struct Step
    {
        const char *variable;
        const char *value; // nullptr: cleared; "@" stands for the folder
        const char *root;  // relative to the folder
    };
    const Step steps[] = {
        {"HOME", "@/h1", "/h1/.local/share/KwaParlan"},
        {"HOME", "@/h2", "/h2/.local/share/KwaParlan"},
        {"XDG_DATA_HOME", "relative", "/h2/.local/share/KwaParlan"},
        {"XDG_DATA_HOME", "@/x", "/x/KwaParlan"},
        {"HOME", "@/h3", "/x/KwaParlan"},
        {"XDG_DATA_HOME", nullptr, "/h3/.local/share/KwaParlan"},
        {"KWA_ROOT", "@/r1", "/r1"},
        {"KWA_ROOT", "@/r2/", "/r2"},
        {"KWA_ROOT", nullptr, "/h3/.local/share/KwaParlan"},
    };
    for (const Step &step : steps) {
        if (step.value)
            qputenv(step.variable, QByteArray(step.value).replace("@", top));
        else
            qunsetenv(step.variable);
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(kwa::paths::root(), dir.path() + step.root) << step.variable << " " << (step.value ? step.value : "");
            EXPECT_EQ(toNative("C:\\Data"), dir.path() + step.root + "/Data") << step.variable;
        }
    }
    // A relative root lies in the current folder of the moment.
    EnvGuard relative("KWA_ROOT", "r");
    for (const char *current : {"a", "a/b", "a"}) {
        CurrentFolderGuard in(dir.path() + "/" + current);
        EXPECT_EQ(kwa::paths::root(), dir.path() + "/" + current + "/r");
        EXPECT_EQ(toNative("C:\\Data"), dir.path() + "/" + current + "/r/Data");
    }
}

TEST(Paths, ProgramFolderAndFile)
{
    TempRoot root;
    const QString oldName = QCoreApplication::applicationName();
    {
        EnvGuard noDir("KWA_PROGRAM_DIR", {}, false);
        QCoreApplication::setApplicationName("KwaParlan");
        EXPECT_EQ(programFolder(), root.path() + "/Program Files/KwaParlan");
        EXPECT_EQ(programFile(), root.path() + "/Program Files/KwaParlan/KwaParlan.exe");
    }
    {
        EnvGuard dir("KWA_PROGRAM_DIR", root.path().toLocal8Bit() + "/bin/");
        QCoreApplication::setApplicationName("KwaInstall");
        EXPECT_EQ(programFolder(), root.path() + "/bin");
        EXPECT_EQ(programFile(), root.path() + "/bin/KwaInstall.exe");
    }
    QCoreApplication::setApplicationName(oldName);
}

// Files written under a bare name go to the program's folder, made when
// missing, wherever the process was started.
TEST(Paths, WorkFolderIsTheProgramsFolderNotTheCurrentOne)
{
    TempRoot root;
    QTemporaryDir elsewhere;
    CurrentFolderGuard cd(elsewhere.path());
    EnvGuard noDir("KWA_PROGRAM_DIR", {}, false);
    ASSERT_FALSE(QFileInfo::exists(programFolder()));
    EXPECT_EQ(workFolder(), programFolder());
    EXPECT_TRUE(QFileInfo(programFolder()).isDir());
}

// Every form of a typed file name maps to one native file, whatever the
// current folder: a drive or a rooted name under the root, a bare or a
// relative name in the program's folder, a native path as it stands. A
// backslash never stays in a name, and a mapped name maps to itself.
TEST(Paths, TypedFileNamesMapToOneFileWhateverTheCurrentFolder)
{
    TempRoot root;
    EnvGuard noDir("KWA_PROGRAM_DIR", {}, false);
    QTemporaryDir elsewhere;
    CurrentFolderGuard cd(elsewhere.path());
    root.makeDir("Program Files/KwaParlan/Out");
    root.makeDir("Out");
    const QString program = programFolder();
    struct Case
    {
        QString typed;
        QString native;
    };
    const Case cases[] = {
        {"polls.txt", program + "/polls.txt"},
        {"out\\polls.txt", program + "/Out/polls.txt"},
        {"out/new\\polls.txt", program + "/Out/new/polls.txt"},
        {".\\polls.txt", program + "/polls.txt"},
        {"..\\polls.txt", root.file("Program Files/polls.txt")},
        // ".." climbs no higher than the top of the drive
        {"..\\..\\..\\..\\..\\..\\..\\..\\..\\tmp\\x\\victim2.txt", root.file("tmp/x/victim2.txt")},
        {"out/../../../../../../../../victim5.txt", root.file("victim5.txt")},
        {"..\\..\\..\\out\\polls.txt", root.file("Out/polls.txt")},
        {"\\out\\polls.txt", root.file("Out/polls.txt")},
        {"C:\\OUT\\polls.txt", root.file("Out/polls.txt")},
        {"c:out\\polls.txt", root.file("Out/polls.txt")},
        {"D:\\out\\polls.txt", root.file("drives/d/out/polls.txt")},
        {elsewhere.path() + "/polls.txt", elsewhere.path() + "/polls.txt"},
        {"", ""},
    };
    for (const Case &c : cases) {
        const QString mapped = userFile(c.typed);
        EXPECT_EQ(mapped.toStdString(), c.native.toStdString()) << c.typed.toStdString();
        EXPECT_FALSE(mapped.contains(u'\\')) << c.typed.toStdString();
        EXPECT_EQ(userFile(mapped), mapped) << c.typed.toStdString();
    }
}

// A relative name climbs to the top of the drive the program's folder lies
// on and no higher: the drive's own folder for a program on another drive,
// the program's folder itself when it lies outside the root.
TEST(Paths, RelativeNamesStayOnTheProgramsDrive)
{
    TempRoot root;
    QTemporaryDir outside;
    const struct
    {
        QString programFolder;
        QString typed;
        QString native;
    } cases[] = {
        {root.file("drives/d/Kwa"), "..\\..\\..\\..\\etc\\x.txt", root.file("drives/d/etc/x.txt")},
        {root.file("drives/d/Kwa"), "..\\x.txt", root.file("drives/d/x.txt")},
        {root.file("drives/d/Kwa"), "sub\\..\\x.txt", root.file("drives/d/Kwa/x.txt")},
        {outside.path() + "/bin", "..\\..\\..\\..\\x.txt", outside.path() + "/bin/x.txt"},
        {outside.path() + "/bin", "out/../../y.txt", outside.path() + "/bin/y.txt"},
    };
    for (const auto &c : cases) {
        EnvGuard dir("KWA_PROGRAM_DIR", c.programFolder.toLocal8Bit());
        EXPECT_EQ(userFile(c.typed).toStdString(), c.native.toStdString()) << c.typed.toStdString();
    }
}
