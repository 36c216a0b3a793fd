/*
 * Exercises the registry store through its public calls and through the bytes of its file. A test
 * builds state with create() or plants file contents under its TempRoot, then checks what fresh
 * handles, free functions or the raw file give back. Handles and file must agree at each step, so
 * tests hold one Key while another handle, a forked process or a direct file write changes the
 * data. Errors are expected as ERegistryError, and where a write is refused the file is compared
 * byte for byte with what it held before.
 */
#include "platform/registry/registry.h"
#include "platform/paths/whole_file.h"
#include "tests/platform/paths/other_writer.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_root.h"
#include "tests/support/tiny_disk.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <atomic>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kwa::registry;

namespace {

// Spelled in the case that the first create() stores; tests reach the same key through other
// casings and compare the result with this spelling.
const QString engineKey = QStringLiteral("Software\\Borland\\Database Engine");

// GoogleTest builds a new fixture for each test, so root is a new folder each time and no registry
// file carries over from one test to the next.
class Registry : public ::testing::Test
{
protected:
    // The path with the folder names in their usual case. TheFileIsWhereTheMappingFindsItNow also
    // plants a file under other casing, which this path does not name.
    QString hklmFile() const { return root.file("Windows/registry/HKLM.reg"); }
    // Passing true makes open create what is missing, and an existing key is opened as it is, so
    // tests call this repeatedly for one path. A refused path raises inside open, before the
    // optional is dereferenced.
    Key create(const QString &path, Root r = Root::LocalMachine) { return *Key::open(r, path, true); }

    TempRoot root;
};

} // namespace

TEST_F(Registry, ValuesOfEachTypeSurviveTheFile)
{
    // Holds the characters the file format gives a meaning to (backslash, quote, line ends, equals
    // sign, brackets), plus a NUL and a lone surrogate. U+D800 stays unpaired because the next
    // unit, the first half of U+1F600, is a high surrogate too; such text has no valid UTF-8 form
    // and still has to come back unchanged.
    const QString text = QStringLiteral("C:\\Program Files\\\"BDE\"\n\r\t=[x]\u00e9\u4e2d") + QChar(0)
        + QChar(0xd800) + QString::fromUcs4(U"\U0001F600");
    // Each byte value from 0 to 255 once, so an encoding that treats NUL, line ends or bytes above
    // 127 specially would show.
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));

    Key key = create(engineKey);
    key.writeString("DLLPath", text);
    // An empty name is a value name of its own, listed by valueNames() like the others.
    key.writeString("", "default value");
    // The name contains the very characters that end a quoted name and separate it from its value,
    // so names need escaping just as texts do.
    key.writeString("name \"with\" = and \\", "x");
    // The lowest value has a magnitude of 2147483648, one more than the highest, so reading the
    // digits first and applying the sign afterwards would overflow 32 bits.
    key.writeInteger("Min", std::numeric_limits<qint32>::min());
    key.writeInteger("Max", std::numeric_limits<qint32>::max());
    key.writeBinary("Bytes", bytes);
    key.writeBinary("Empty", QByteArray());

    // A fresh handle reads everything back from the file.
    const Key again = *Key::open(Root::LocalMachine, engineKey);
    EXPECT_EQ(again.readString("DLLPath"), text);
    EXPECT_EQ(again.readString(""), "default value");
    EXPECT_EQ(again.readString("name \"with\" = and \\"), "x");
    EXPECT_EQ(again.readInteger("Min"), std::numeric_limits<qint32>::min());
    EXPECT_EQ(again.readInteger("Max"), std::numeric_limits<qint32>::max());
    EXPECT_EQ(again.readBinary("Bytes"), bytes);
    // An empty binary value exists: its type is Binary, not None, and the default passed on the
    // next line is not used because the value is there.
    EXPECT_EQ(again.valueType("Empty"), ValueType::Binary);
    EXPECT_EQ(again.readBinary("Empty", "default"), QByteArray());
    // Names come back in the order they were written, not sorted.
    EXPECT_EQ(again.valueNames(),
        QStringList({"DLLPath", "", "name \"with\" = and \\", "Min", "Max", "Bytes", "Empty"}));
    // Looks at the raw bytes, since a round trip alone would also pass if the header line had
    // changed for both reading and writing.
    EXPECT_TRUE(readFile(hklmFile()).startsWith("KwaParlan registry 1\n"));
}

TEST_F(Registry, MissingValuesGiveDefaultsAndWrongTypesRaise)
{
    Key key = create(engineKey);
    key.writeInteger("LEVEL", 7);
    // A missing value gives the caller's default without an error; further down, a missing key
    // does the same through the free function.
    EXPECT_EQ(key.readString("Missing", "dflt"), "dflt");
    EXPECT_EQ(key.readInteger("Missing", -3), -3);
    EXPECT_EQ(key.valueType("Missing"), ValueType::None);
    EXPECT_FALSE(key.hasValue("Missing"));
    EXPECT_EQ(readString(Root::LocalMachine, "Software\\Nowhere", "DLLPath", "dflt"), "dflt");

    // A stored integer is not turned into text or bytes. A value of the wrong type raises instead
    // of giving the default, so a caller can tell it from a missing one.
    EXPECT_THROW(key.readString("LEVEL"), ERegistryError);
    EXPECT_THROW(key.readBinary("LEVEL"), ERegistryError);
    EXPECT_THROW(readString(Root::LocalMachine, engineKey, "level"), ERegistryError);
    // A write may change the type.
    key.writeString("Level", "7");
    // "Level" matched the stored "LEVEL" and replaced the integer, so asking under the old
    // spelling gives the new type.
    EXPECT_EQ(key.valueType("LEVEL"), ValueType::String);
}

TEST_F(Registry, NamesMatchWithoutCaseAndKeepTheirFirstCase)
{
    Key key = create(engineKey);
    key.writeString("DLLPath", "C:\\BDE");
    // Outer backslashes are dropped and the upper-case parents match the existing keys, so only
    // Settings is new. Its "dllpath" belongs to that key and must not touch the parent's
    // "DLLPath".
    create("\\SOFTWARE\\BORLAND\\DATABASE ENGINE\\Settings\\").writeString("dllpath", "unused");

    Key upper = *Key::open(Root::LocalMachine, "\\SOFTWARE\\BORLAND\\DATABASE ENGINE");
    // path() gives the stored spelling without the leading backslash, not the text handed to open.
    EXPECT_EQ(upper.path(), engineKey);
    EXPECT_EQ(upper.readString("DLLPATH"), "C:\\BDE");
    upper.writeString("DLLPATH", "C:\\BDE;D:\\B");
    // The overwrite under "DLLPATH" changed the data but kept the first spelling, and added no
    // second name. The older handle sees it too.
    EXPECT_EQ(key.valueNames(), QStringList {"DLLPath"});
    EXPECT_EQ(key.readString("DLLPath"), "C:\\BDE;D:\\B");
    EXPECT_EQ(Key::open(Root::LocalMachine, "Software\\Borland")->subKeys(), QStringList {"Database Engine"});
    EXPECT_EQ(key.subKeys(), QStringList {"Settings"});
}

TEST_F(Registry, KeysOpenCreateAndEnumerate)
{
    // Without the third argument a missing key gives an empty optional and creates nothing.
    EXPECT_FALSE(Key::open(Root::LocalMachine, engineKey).has_value());
    EXPECT_FALSE(Key::exists(Root::LocalMachine, engineKey));
    EXPECT_FALSE(QFile::exists(hklmFile())); // reading writes nothing

    // Created out of order and in mixed case: the listing below is sorted without case. Creation
    // order would put Install1 first, and a sort by character code would put install0 last.
    create("Software\\Brimwell\\Install\\Install1");
    create("Software\\Brimwell\\Install\\install0");
    create("Software\\Brimwell\\Install\\Install10");
    EXPECT_TRUE(Key::exists(Root::LocalMachine, "Software\\Brimwell"));
    EXPECT_EQ(Key::open(Root::LocalMachine, "Software\\Brimwell\\Install")->subKeys(),
        QStringList({"install0", "Install1", "Install10"}));

    // The two roots are separate.
    EXPECT_FALSE(Key::exists(Root::CurrentUser, "Software\\Brimwell"));
    create("Software\\KwaParlan", Root::CurrentUser).writeInteger("x", 1);
    EXPECT_FALSE(Key::exists(Root::LocalMachine, "Software\\KwaParlan"));

    // The root key itself can hold values.
    Key top = *Key::open(Root::LocalMachine, "");
    top.writeString("at root", "yes");
    EXPECT_EQ(Key::open(Root::LocalMachine, "\\")->readString("AT ROOT"), "yes");
    // The root lists only its own direct child: neither deeper keys nor the KwaParlan key made
    // under CurrentUser appear.
    EXPECT_EQ(top.subKeys(), QStringList {"Software"});

    // A key is stored as one bracketed line, so a line break in its name is refused even when
    // creating.
    EXPECT_THROW(Key::open(Root::LocalMachine, "Software\\bad\nname", true), ERegistryError);
}

TEST_F(Registry, DeletingValuesAndKeyTrees)
{
    Key init = create(engineKey + "\\Settings\\System\\Init");
    init.writeString("NET DIR", "C:\\");
    init.writeString("LOCAL SHARE", "TRUE");
    // A subkey with the same name as a value of Init: deleting the value "NET DIR" must leave this
    // key alone.
    create(engineKey + "\\Settings\\System\\Init\\NET DIR").writeString("x", "y");
    create(engineKey + "\\Settings\\Drivers\\Paradox");

    EXPECT_TRUE(init.deleteValue("net dir"));
    // False means there was nothing to delete; the call before had already removed it under
    // another casing.
    EXPECT_FALSE(init.deleteValue("NET DIR"));
    EXPECT_EQ(init.valueNames(), QStringList {"LOCAL SHARE"});
    EXPECT_TRUE(Key::exists(Root::LocalMachine, engineKey + "\\Settings\\System\\Init\\NET DIR"));

    // Removes System with Init and NET DIR below it, matched without case, while the sibling
    // branch Drivers stays.
    EXPECT_TRUE(Key::remove(Root::LocalMachine, engineKey + "\\SETTINGS\\system"));
    EXPECT_FALSE(Key::remove(Root::LocalMachine, engineKey + "\\Settings\\System"));
    EXPECT_FALSE(Key::exists(Root::LocalMachine, engineKey + "\\Settings\\System\\Init\\NET DIR"));
    EXPECT_TRUE(Key::exists(Root::LocalMachine, engineKey + "\\Settings\\Drivers\\Paradox"));
    // A missing key is an ordinary false, but the root key itself cannot be removed and raises.
    EXPECT_FALSE(Key::remove(Root::LocalMachine, "Software\\Nowhere\\Deeper"));
    EXPECT_THROW(Key::remove(Root::LocalMachine, "\\"), ERegistryError);

    // A handle to a deleted key reads nothing and refuses to write.
    EXPECT_FALSE(init.hasValue("LOCAL SHARE"));
    EXPECT_FALSE(init.deleteValue("LOCAL SHARE"));
    // Writing through the stale handle must not bring the deleted key back, which the next check
    // confirms.
    EXPECT_THROW(init.writeString("LOCAL SHARE", "TRUE"), ERegistryError);
    EXPECT_FALSE(Key::exists(Root::LocalMachine, engineKey + "\\Settings\\System"));
}

TEST_F(Registry, DamagedFileRaisesAndIsNeverRewritten)
{
    const char *const header = "KwaParlan registry 1\n";
    // Each entry breaks one rule of the format. For example, int:4294967296 is 2 to the power 32
    // and does not fit 32 bits, hex:123 has an odd digit, "a" and "A" are the same name, and a
    // file without its closing end line counts as cut short.
    const struct
    {
        QByteArray contents;
        int line;
    } cases[] = {
        {"", 1},
        {"KwaParlan regis", 1},
        {"KwaParlan registry 2\n[A]\nend\n", 1},
        {QByteArray(header) + "\n[Software]\n\"DLLPath\"=\"C:\\\\Prog", 4},
        {QByteArray(header) + "\n[Software]\n\"DLLPath\"=\"C:\\\\BDE\"\n", 4},
        {QByteArray(header) + "\"a\"=int:1\nend\n", 2},
        {QByteArray(header) + "[A]\n\"a\"=int:4294967296\nend\n", 3},
        {QByteArray(header) + "[A]\n\"a\"=hex:0g\nend\n", 3},
        {QByteArray(header) + "[A]\n\"a\"=hex:123\nend\n", 3},
        {QByteArray(header) + "[A]\n\"a\"=dword:1\nend\n", 3},
        {QByteArray(header) + "[A]\n\"a\"=\"x\\q\"\nend\n", 3},
        {QByteArray(header) + "[A]\n\"a\"=\"x\"\n\"A\"=\"y\"\nend\n", 4},
        {QByteArray(header) + "[A]\n[a]\nend\n", 3},
        {QByteArray(header) + "[A\nend\n", 2},
        {QByteArray(header) + "garbage\nend\n", 2},
        {QByteArray(header) + "[A]\n\"\xff\"=int:1\nend\n", 3},
        {QByteArray(header) + "end\n[A]\n", 3},
    };
    for (const auto &c : cases) {
        root.writeFile("Windows/registry/HKLM.reg", c.contents);
        const QString where = QStringLiteral("%1\" is damaged at line %2:").arg(hklmFile()).arg(c.line);
        try {
            Key::exists(Root::LocalMachine, "A");
            ADD_FAILURE() << "no error for: " << c.contents.constData();
        } catch (const ERegistryError &e) {
            EXPECT_TRUE(e.message().contains(where)) << e.message().toStdString();
        }
        // Creating and removing have to read the file first, so they raise as well. If either went
        // on from an empty tree, it would replace the user's damaged file, which the byte
        // comparison below rules out.
        EXPECT_THROW(Key::open(Root::LocalMachine, "B", true), ERegistryError);
        EXPECT_THROW(Key::remove(Root::LocalMachine, "A"), ERegistryError);
        EXPECT_EQ(readFile(hklmFile()), c.contents);
    }
}

TEST_F(Registry, KeyPathsDeeperThanWindowsAllowsAreRefused)
{
    // 100,000 levels through the calls, 300,000 in one stored key line: a
    // clear error, no tree built, the file left alone.
    QString deep;
    for (int i = 0; i < 100000; ++i)
        deep += QStringLiteral("k\\");
    // The limit holds for plain look-ups too, not only when creating, and a refused create leaves
    // no file behind.
    EXPECT_THROW(Key::open(Root::LocalMachine, deep, true), ERegistryError);
    EXPECT_THROW(Key::exists(Root::LocalMachine, deep), ERegistryError);
    EXPECT_FALSE(QFile::exists(hklmFile()));

    QByteArray line = "[";
    for (int i = 0; i < 300000; ++i)
        line += "k\\";
    const QByteArray contents = "KwaParlan registry 1\n" + line + "k]\nend\n";
    root.writeFile("Windows/registry/HKLM.reg", contents);
    try {
        Key::exists(Root::LocalMachine, "k");
        ADD_FAILURE() << "a key line of 300,000 levels was read";
    } catch (const ERegistryError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("is damaged at line 2:"))) << e.message().toStdString();
    }
    EXPECT_EQ(readFile(hklmFile()), contents);

    // 512 levels, and names of 255 characters, are the most a key may have.
    root.writeFile("Windows/registry/HKLM.reg", "KwaParlan registry 1\nend\n");
    // Ends in a backslash, which adds no level: 512 names here, and appending x below makes 513,
    // one too many.
    QString most;
    for (int i = 0; i < 512; ++i)
        most += QStringLiteral("n\\");
    create(most).writeInteger("v", 1);
    EXPECT_EQ(Key::open(Root::LocalMachine, most)->readInteger("v"), 1);
    EXPECT_THROW(Key::open(Root::LocalMachine, most + u'x', true), ERegistryError);
    create(QString(255, u'n')).writeInteger("w", 2);
    // Found under the upper-case name, so matching without case also works at full length.
    EXPECT_EQ(Key::open(Root::LocalMachine, QString(255, u'N'))->readInteger("w"), 2);
    EXPECT_THROW(create(QString(256, u'n')), ERegistryError);
}

TEST_F(Registry, AcceptsWhatAnEditorMayLeave)
{
    // Windows line ends, no final line end, blank lines after the end.
    root.writeFile("Windows/registry/HKLM.reg",
        "KwaParlan registry 1\r\n[Software\\KwaParlan\\Ports]\r\n\"COM3\"=\"/dev/ttyUSB0\"\r\nend\r\n\n");
    EXPECT_EQ(readString(Root::LocalMachine, "Software\\KwaParlan\\Ports", "com3"), "/dev/ttyUSB0");
    // Parent keys need not be listed.
    EXPECT_TRUE(Key::exists(Root::LocalMachine, "Software"));
    // Here the file stops right after "end" with no line break, which is accepted; the integer
    // also shows that a minus sign is read.
    root.writeFile("Windows/registry/HKLM.reg", "KwaParlan registry 1\n[A]\n\"x\"=int:-5\nend");
    EXPECT_EQ(Key::open(Root::LocalMachine, "a")->readInteger("X"), -5);
}

TEST_F(Registry, LeftoverTemporaryFileIsIgnored)
{
    create("Software\\KwaParlan").writeString("Kept", "yes");
    const QDir folder(root.file("Windows/registry"));
    // Hidden files are listed too, so a temporary file whose name starts with a dot is counted as
    // well.
    const QDir::Filters all = QDir::Files | QDir::Hidden;
    const QStringList before = folder.entryList(all);
    // What a writer killed before its rename leaves behind, and a file of
    // the user's with a name like it.
    const pid_t killed = ::fork();
    // The child starts a new file and leaves through _exit, which runs no destructors, so the
    // Writer can neither finish nor clean up. Its exit status tells the parent whether the writing
    // itself worked.
    if (killed == 0) {
        kwa::wholefile::Writer writer(hklmFile());
        writer.write("KwaParlan registry 1\n[Software\\Kwa");
        ::_exit(writer.failed() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Makes sure the leftover is really there; without it the checks below would prove nothing.
    ASSERT_EQ(folder.entryList(all).size(), before.size() + 1) << folder.entryList(all).join(u' ').toStdString();
    root.writeFile("Windows/registry/HKLM.reg.~k1ll3d", "the user's");
    EXPECT_EQ(readString(Root::LocalMachine, "Software\\KwaParlan", "Kept"), "yes");

    create("Software\\KwaParlan").writeString("Added", "too");
    const Key key = *Key::open(Root::LocalMachine, "Software\\KwaParlan");
    EXPECT_EQ(key.valueNames(), QStringList({"Kept", "Added"}));
    // After the next write the folder holds what it held before plus the user's file: the killed
    // writer's leftover is gone, but a file that merely has a similar name is kept.
    QStringList expected = before;
    expected << "HKLM.reg.~k1ll3d";
    expected.sort();
    EXPECT_EQ(folder.entryList(all), expected);
}

// A write on a full disk names the file and the system's reason and leaves
// the file as it was; with room again the same write goes through.
TEST_F(Registry, AWriteOnAFullDiskKeepsTheFile)
{
    // The small disk is mounted on the registry folder alone, so filling it affects no other
    // folder. Where it cannot be mounted the test is skipped, not failed.
    TinyDisk disk("64k", root.file("Windows/registry"));
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    create("Software\\KwaParlan").writeString("Kept", "yes");
    const QByteArray old = readFile(hklmFile());
    disk.fill();
    try {
        // 8000 characters make the new contents need room that the filled disk does not have.
        create("Software\\KwaParlan").writeString("Added", QString(8000, QLatin1Char('v')));
        ADD_FAILURE() << "no error on a full disk";
    } catch (const ERegistryError &e) {
        EXPECT_EQ(e.message(),
            QStringLiteral("The registry file \"%1\" cannot be written: No space left on device.").arg(hklmFile()));
    }
    EXPECT_EQ(readFile(hklmFile()), old);
    disk.makeRoom();
    create("Software\\KwaParlan").writeString("Added", "too");
    EXPECT_EQ(Key::open(Root::LocalMachine, "Software\\KwaParlan")->valueNames(), QStringList({"Kept", "Added"}));
}

TEST_F(Registry, ConcurrentWritersLoseNothing)
{
    // Each writer re-reads the file under the lock; without it, writers
    // working from the same old file would drop each other's values.
    create("Software\\KwaParlan\\Shared");
    // Four processes with 25 values each must leave 100 names in the key.
    constexpr int writers = 4;
    constexpr int valuesEach = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        // Processes instead of threads, because the lock has to hold between separate programs.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                Key key = *Key::open(Root::LocalMachine, "Software\\KwaParlan\\Shared");
                // Each name and number belongs to one writer and step: writer 2 at step 7 stores
                // 2007 as w2_7, so a lost or mixed-up write can be told by its name.
                for (int i = 0; i < valuesEach; ++i)
                    key.writeInteger(QStringLiteral("w%1_%2").arg(w).arg(i), w * 1000 + i);
            } catch (...) {
                status = 1;
            }
            // An exception is turned into an exit status and _exit ends the child here; otherwise
            // it would go on running the parent's test and destroy the fixture's folder.
            _exit(status);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const Key key = *Key::open(Root::LocalMachine, "Software\\KwaParlan\\Shared");
    EXPECT_EQ(key.valueNames().size(), writers * valuesEach);
    for (int w = 0; w < writers; ++w) {
        // The default -1 marks a missing value, since the numbers written are all 0 or more.
        for (int i = 0; i < valuesEach; ++i)
            EXPECT_EQ(key.readInteger(QStringLiteral("w%1_%2").arg(w).arg(i), -1), w * 1000 + i);
    }
}

TEST_F(Registry, EveryReadSeesTheFileAsItIsNow)
{
    const QString ports = QStringLiteral("Software\\KwaParlan\\Ports");
    create(ports).writeString("COM3", "/dev/ttyS1");
    other_writer::settle();
    // Reads once before the outside change, so a result kept from this read would show up as stale
    // below.
    EXPECT_EQ(readString(Root::LocalMachine, ports, "COM3"), "/dev/ttyS1");

    // Another program rewrites the file in place with the same size and sets
    // its modification time back.
    QByteArray text = readFile(hklmFile());
    // Both texts have ten characters, so with the time put back neither size nor modification time
    // tells that the file changed.
    text.replace("/dev/ttyS1", "/dev/ttyS2");
    other_writer::writeInPlaceKeepingTime(hklmFile(), text);
    EXPECT_EQ(readString(Root::LocalMachine, ports, "COM3"), "/dev/ttyS2");

    // Another process writes through the registry.
    other_writer::settle();
    EXPECT_EQ(readString(Root::LocalMachine, ports, "COM3"), "/dev/ttyS2");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int status = 0;
        try {
            Key::open(Root::LocalMachine, ports)->writeString("COM3", "/dev/ttyS3");
        } catch (...) {
            status = 1;
        }
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readString(Root::LocalMachine, ports, "COM3"), "/dev/ttyS3");

    // A write of this process is seen at once, a new key too.
    other_writer::settle();
    Key key = *Key::open(Root::LocalMachine, ports);
    EXPECT_EQ(key.readString("COM3"), "/dev/ttyS3");
    key.writeString("COM3", "/dev/ttyS4");
    EXPECT_EQ(key.readString("COM3"), "/dev/ttyS4");
    create(ports + "\\Extra");
    // The handle was opened before Extra existed and still lists it: a Key looks at the current
    // registry, not at a copy from when it was opened.
    EXPECT_EQ(key.subKeys(), QStringList {"Extra"});
    EXPECT_TRUE(Key::remove(Root::LocalMachine, ports + "\\Extra"));
    EXPECT_TRUE(key.subKeys().isEmpty());

    // The file removed: every key is gone.
    other_writer::settle();
    EXPECT_TRUE(Key::exists(Root::LocalMachine, ports));
    QFile::remove(hklmFile());
    // A missing file means an empty registry, not an error.
    EXPECT_FALSE(Key::exists(Root::LocalMachine, ports));
}

TEST_F(Registry, TheFileIsWhereTheMappingFindsItNow)
{
    // Builds a complete registry file with one value, so each location can carry a text that tells
    // which file was read.
    const auto hive = [](const char *value) {
        return QByteArray("KwaParlan registry 1\n\n[Software\\Test]\n\"Name\"=\"") + value + "\"\n\nend\n";
    };
    const auto name = [] { return readString(Root::LocalMachine, "Software\\Test", "Name"); };
    // Only a registry folder in other case: found without case.
    root.writeFile("windows/Registry/HKLM.reg", hive("other case"));
    EXPECT_EQ(name(), "other case");
    // The folder as named, with a file: that file from then on.
    root.writeFile("Windows/registry/HKLM.reg", hive("as named"));
    EXPECT_EQ(name(), "as named");
    // Its file gone while the folder stays: no key (the folder is found as
    // named), and not the other case's file.
    QFile::remove(hklmFile());
    EXPECT_EQ(name(), "");
    EXPECT_FALSE(Key::exists(Root::LocalMachine, "Software\\Test"));
}

TEST_F(Registry, DamagedFileRaisesAtEveryRead)
{
    const QString ports = QStringLiteral("Software\\KwaParlan\\Ports");
    create(ports).writeString("COM3", "/dev/ttyS1");
    other_writer::settle();
    EXPECT_EQ(readString(Root::LocalMachine, ports, "COM3"), "/dev/ttyS1");

    const QByteArray good = readFile(hklmFile());
    QByteArray cut = good;
    // The replacement is as long as the end line it overwrites, so the damaged file keeps its
    // size.
    cut.replace("end\n", "xyz\n");
    other_writer::writeInPlace(hklmFile(), cut);
    // The second round reads the same damaged file again: the first error must not leave behind a
    // state that later reads take for good.
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(readString(Root::LocalMachine, ports, "COM3"), ERegistryError);
        EXPECT_THROW(Key::open(Root::LocalMachine, ports), ERegistryError);
        other_writer::settle();
    }
    other_writer::writeInPlace(hklmFile(), good);
    // Once the file is whole again, reading works at once; an earlier error is not held on to.
    EXPECT_EQ(readString(Root::LocalMachine, ports, "COM3"), "/dev/ttyS1");
}

TEST_F(Registry, ReadersInThreadsWhileTheFileChanges)
{
    const QString ports = QStringLiteral("Software\\KwaParlan\\Ports");
    create(ports).writeInteger("Count", 0);
    std::atomic<bool> done {false};
    std::atomic<int> wrong {0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            int last = 0;
            while (!done) {
                // Values only grow, and the key is always there: a reader sees
                // neither an older value after a newer one nor, while a writer
                // renames its new file over the old one, no file at all.
                const auto key = Key::open(Root::LocalMachine, ports);
                // A missing key and a missing value both become -1, which is below any count seen
                // so far, so the one comparison catches them along with values that go backwards.
                const int now = key ? key->readInteger("Count", -1) : -1;
                if (now < last)
                    ++wrong;
                last = now;
            }
        });
    }
    Key key = *Key::open(Root::LocalMachine, ports);
    for (int i = 1; i <= 50; ++i)
        key.writeInteger("Count", i);
    // Has to be set before joining, because the readers loop until they see it.
    done = true;
    for (auto &r : readers)
        r.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(key.readInteger("Count"), 50);
}
