/*
 * Checks the small helper routines that the installer steps share: splitting and cleaning texts,
 * code page and date conversion, registry and ini access, temporary files and the test for a busy
 * file. The pure text and date routines need no setup and run as plain tests. Those that touch the
 * registry or the disk use the EngineRegistry fixture, so that they work on the simulated machine.
 */
#include "installer/engine_routines.h"

#include "platform/registry/registry.h"
#include "tests/installer/archive_fixture.h"
#include "tests/support/helper_process.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raised_message.h"

#include <QDateTime>
#include <QFile>

using namespace kwa::installer;

TEST(EngineRoutines, FieldsOfSeparatedTexts)
{
    struct Case
    {
        QString text;
        int n;
        QString field;
    };
    // Fields are counted from 1, and asking past the last one gives empty text instead of an
    // error.
    const Case cases[] = {
        {"a;b;c", 2, "b"},
        {"a;b;c", 1, "a"},
        {"a;b;c", 3, "c"},
        {"a;b", 4, ""},
        {"a;b", 3, ""},
        {"", 1, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetField(c.text, c.n, u';'), c.field) << c.text.toStdString() << " " << c.n;

    EXPECT_EQ(CountFields("a;b", u';'), 2);
    // A trailing separator closes the last field and does not open an empty third one.
    EXPECT_EQ(CountFields("a;b;", u';'), 2);
    EXPECT_EQ(CountFields("", u';'), 0);
    // The final character is tested against ";" whatever the separator.
    EXPECT_EQ(CountFields("a,b;", u','), 1);
    EXPECT_EQ(SplitFields("x;y;z", u';'), QStringList({"x", "y", "z"}));
    // The last argument decides whether a separator also follows the final item.
    EXPECT_EQ(JoinStrings({"a", "b"}, ";", true), "a;b;");
    EXPECT_EQ(JoinStrings({"a", "b"}, ";", false), "a;b");
}

TEST(EngineRoutines, PathTexts)
{
    // A slash turns into a dash, while a colon simply disappears. The next case shows the other
    // forbidden characters being dropped, backslash and semicolon included.
    EXPECT_EQ(CleanFileName("a/b:c"), "a-bc");
    EXPECT_EQ(CleanFileName("x*?<>|\"\\;y"), "xy");
    // Empty text stays empty; a lone backslash would turn a blank path into the root folder.
    EXPECT_EQ(AddTrailingBackslash(""), "");
    EXPECT_EQ(AddTrailingBackslash("C:\\x"), "C:\\x\\");
    EXPECT_EQ(AddTrailingBackslash("C:\\x\\"), "C:\\x\\");
    EXPECT_EQ(RemoveTrailingBackslash("C:\\x\\"), "C:\\x");
    EXPECT_EQ(TextAfterColon("C:\\dir"), "\\dir");
    EXPECT_EQ(TextAfterColon("nodrive"), "nodrive");
    EXPECT_EQ(ChangeFileExt("C:\\a\\files.1", ".2"), "C:\\a\\files.2");
    // The dot belongs to the folder name, so ".1" is appended to the file name and "C:\a.b" stays
    // whole.
    EXPECT_EQ(ChangeFileExt("C:\\a.b\\files", ".1"), "C:\\a.b\\files.1");
    EXPECT_EQ(ExtractFileName("C:\\a\\b.txt"), "b.txt");
    EXPECT_EQ(ExtractFileName("../b.txt"), "b.txt");
    EXPECT_EQ(ExtractFileDir("C:\\a\\b.txt"), "C:\\a");

    // " .. " is refused although it is not literally "..", so surrounding blanks do not get a
    // parent folder name through. "..a" below is an ordinary name and passes.
    for (const char *bad : {"", ".", "..", "a\\b", "a/b", "C:x", " .. ", "a\nb"})
        EXPECT_FALSE(IsPlainFileName(QString::fromLatin1(bad))) << bad;
    for (const char *good : {"a.txt", "IDAPI32.DLL", "..a"})
        EXPECT_TRUE(IsPlainFileName(QString::fromLatin1(good))) << good;
}

TEST(EngineRoutines, Windows1252RoundTrip)
{
    const QString text = QString::fromUtf8("Caf\u00e9 \u20ac \u201cq\u201d");
    EXPECT_EQ(FromWindows1252(ToWindows1252(text)), text);
    EXPECT_EQ(ToWindows1252(QString(QChar(0x20AC))), QByteArray("\x80"));

    // Every byte reads and writes back as itself, the ones the code page
    // leaves undefined too: names read from an archive or a file list are
    // written again unchanged.
    QByteArray every;
    // The counter is an int so that it can reach 256 and end the loop. Byte 0 is left out of the
    // round trip.
    for (int b = 1; b < 256; ++b)
        every += char(b);
    EXPECT_EQ(ToWindows1252(FromWindows1252(every)), every);
    // A character outside the code page becomes "?", so the way back is lost for it.
    EXPECT_EQ(ToWindows1252(QString(QChar(0x0100))), QByteArray("?"));
}

TEST(EngineRoutines, FileDatesKeepTwoSecondSteps)
{
    // The seconds are even, so the value is held exactly. One second later, 14:07:31, rounds down
    // to 14:07:30 and compares equal; two seconds later is the next step and compares as newer.
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 30));
    const double d = DateTimeToFileDate(t);
    EXPECT_EQ(FileDateToDateTime(DateTimeToFileDate(t.addSecs(1))), t);
    EXPECT_EQ(CompareFileDates(d, DateTimeToFileDate(t.addSecs(1))), 0);
    EXPECT_EQ(CompareFileDates(d, DateTimeToFileDate(t.addSecs(2))), -1);
    // Day 0 is 30 December 1899, so noon on the 31st is one day and a half.
    EXPECT_DOUBLE_EQ(DateTimeToFileDate(QDateTime(QDate(1899, 12, 31), QTime(12, 0))), 1.5);
}

// Adds nothing to InstallerTest; it only gives these tests their own group name.
class EngineRegistry : public InstallerTest
{
};

TEST_F(EngineRegistry, RunOnceNamesAreMadeUnique)
{
    // With the last argument true, a name already taken gets a number instead of being
    // overwritten, so the third call ends up under "X2". With false, the value "X" itself is
    // replaced.
    EXPECT_TRUE(AddRunOnce("X", "first", true));
    EXPECT_TRUE(AddRunOnce("X", "second", true));
    EXPECT_TRUE(AddRunOnce("X", "third", true));
    EXPECT_EQ(ReadRegString(rkLocalMachine, RunOnceKey, "X2", ""), "third");
    EXPECT_TRUE(AddRunOnce("X", "replaced", false));
    EXPECT_EQ(ReadRegString(rkLocalMachine, RunOnceKey, "X", ""), "replaced");
}

TEST_F(EngineRegistry, ValuesKeysAndDefaults)
{
    WriteRegString(rkLocalMachine, "\\Software\\Kwa\\A", "Name", "v");
    WriteRegInteger(rkCurrentUser, "\\Software\\Kwa\\B", "N", 7);
    EXPECT_EQ(ReadRegString(rkLocalMachine, "\\Software\\Kwa\\A", "Name", "d"), "v");
    EXPECT_EQ(ReadRegInteger(rkCurrentUser, "\\Software\\Kwa\\B", "N", 0), 7);
    EXPECT_EQ(ReadRegString(rkLocalMachine, "\\Software\\Kwa\\Missing", "Name", "d"), "d");
    // A value of another type reads as the default.
    EXPECT_EQ(ReadRegInteger(rkLocalMachine, "\\Software\\Kwa\\A", "Name", 5), 5);
    // Roots this registry does not hold.
    EXPECT_EQ(ReadRegString(rkClassesRoot, "\\x", "y", "d"), "d");
    // Reading from a root that is not held falls back to the default, but writing to one raises an
    // error, since a lost write would go unnoticed.
    EXPECT_EQ(messageOf<EIRCannotWriteValue>([] { WriteRegString(rkUsers, "\\K", "I", "V"); }),
        "Cannot install into registry. Key: \\K Ident: I Value V");

    // Deleting the tree has to remove the nested keys along with the value written earlier.
    // Deleting a key that does not exist, as at the end, is no error.
    WriteRegString(rkLocalMachine, "\\Software\\Kwa\\A\\Sub\\Deeper", "x", "1");
    DeleteRegKeyTree(rkLocalMachine, "\\Software\\Kwa\\A");
    EXPECT_FALSE(kwa::registry::Key::exists(kwa::registry::Root::LocalMachine, "Software\\Kwa\\A"));
    DeleteRegKeyTree(rkLocalMachine, "\\Software\\Kwa\\NotThere");
}

TEST_F(EngineRegistry, TempFilesAreUniqueAndKeptOnlyWhenAsked)
{
    const QString kept = TempFileName(true);
    // With false only the name is handed out, and no file is left under it.
    const QString gone = TempFileName(false);
    EXPECT_NE(kept, gone);
    EXPECT_TRUE(ExtractFileName(kept).startsWith("bat"));
    EXPECT_TRUE(FileExists(kept));
    EXPECT_FALSE(FileExists(gone));
    EXPECT_TRUE(NativePath(kept).startsWith(root.path()));
}

TEST_F(EngineRegistry, IniStringsAndUniqueNames)
{
    const QString ini = writeFile("Windows/test.ini", "[S]\nKey=Value\n");
    // Section and key are found without regard to case: the file holds "S" and "Key".
    EXPECT_EQ(ReadIniString(ini, "s", "key"), "Value");
    EXPECT_EQ(ReadIniString(ini, "s", "none"), "");
    EXPECT_EQ(ReadIniString("C:\\missing.ini", "s", "key"), "");

    QObject owner;
    auto *a = new QObject(&owner);
    auto *b = new QObject(&owner);
    auto *c = new QObject(&owner);
    // Uniqueness is kept among the children of one owner: the first keeps the plain name, the next
    // ones get 1 and 2.
    SetUniqueName(a, "File");
    SetUniqueName(b, "File");
    SetUniqueName(c, "File");
    EXPECT_EQ(a->objectName(), "File");
    EXPECT_EQ(b->objectName(), "File1");
    EXPECT_EQ(c->objectName(), "File2");
}

TEST_F(EngineRegistry, AFileHeldOpenByAnotherProcessIsInUse)
{
    const QString path = writeFile("busy.dll", "x");
    EXPECT_FALSE(FileInUse(path));
    {
        // The shell opens the file on descriptor 3 and then becomes sleep, which keeps the
        // descriptor open. The path is passed as an argument, so the shell does not parse it.
        HelperProcess holder("/bin/sh",
            {"-c", "exec 3<\"$1\"; echo ready; exec sleep 60", "sh", NativePath(path)});
        // Waiting for "ready" ensures that the file is open before it is tested. Leaving the block
        // ends the helper, which frees the file again.
        ASSERT_TRUE(holder.waitForLine("ready"));
        EXPECT_TRUE(FileInUse(path));
    }
    EXPECT_FALSE(FileInUse(path));
}
