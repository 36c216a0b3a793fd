#include "platform/ini/ini_file.h"
#include "platform/paths/whole_file.h"
#include "tests/platform/paths/journal_support.h"
#include "tests/platform/paths/other_writer.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/qt_printers.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_root.h"
#include "tests/support/tiny_disk.h"

#include <QDir>
#include <QFile>

#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using kwa::EIniError;
using kwa::IniDocument;
using kwa::IniFile;
using kwa::IniSection;

namespace {

struct ReadCase
{
    const char *name;
    QByteArray text;
    const char *section;
    const char *key;
    std::optional<QString> expected;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class IniReadQuirks : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(IniReadQuirks, ReadsAsWindowsDoes)
{
    const ReadCase &c = GetParam();
    const IniDocument doc = IniDocument::parse(c.text);
    EXPECT_EQ(doc.value(QString::fromLatin1(c.section), QString::fromLatin1(c.key)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, IniReadQuirks,
    ::testing::Values(ReadCase {"CaseInsensitive", "[History]\nInitRetry=3\n", "HISTORY", "initretry", "3"},
        ReadCase {"BlanksTrimmed", "  [ History ]  \n\t WaitTime  =  a b \t\n", "History", "WaitTime", "a b"},
        ReadCase {"DoubleQuotesDropped", "[S]\nK=\" x \"\n", "S", "K", " x "},
        ReadCase {"SingleQuotesDropped", "[S]\nK='x'\n", "S", "K", "x"},
        ReadCase {"MismatchedQuotesKept", "[S]\nK=\"x'\n", "S", "K", "\"x'"},
        ReadCase {"LoneQuoteKept", "[S]\nK=\"\n", "S", "K", "\""},
        ReadCase {"InlineSemicolonIsText", "[S]\nK=a ;b\n", "S", "K", "a ;b"},
        ReadCase {"SplitAtFirstEquals", "[S]\nK=a=b\n", "S", "K", "a=b"},
        ReadCase {"EmptyValuePresent", "[S]\nK=\n", "S", "K", ""},
        ReadCase {"FirstDuplicateWins", "[S]\nK=1\nK=2\n", "S", "K", "1"},
        ReadCase {"RepeatedSectionMerged", "[S]\nA=1\n[T]\n[s]\nB=2\n", "S", "B", "2"},
        ReadCase {"CommentedKeyMissing", "[S]\n;K=1\n", "S", "K", std::nullopt},
        ReadCase {"KeyBeforeSectionsIgnored", "K=1\n[S]\n", "S", "K", std::nullopt},
        ReadCase {"HeaderWithoutBracket", "[S\nK=1\n", "S", "K", "1"},
        ReadCase {"TextAfterBracketIgnored", "[S] junk\nK=1\n", "S", "K", "1"},
        ReadCase {"CrLfEnds", "[S]\r\nK=v\r\n", "S", "K", "v"},
        ReadCase {"NoFinalLineEnd", "[S]\nK=v", "S", "K", "v"},
        ReadCase {"KeyNotInOtherSection", "[S]\n[T]\nK=1\n", "S", "K", std::nullopt},
        ReadCase {"Latin1", "[S]\nK=caf\xe9\n", "S", "K", QStringLiteral(u"caf\u00e9")}),
    [](const auto &info) { return std::string(info.param.name); });

struct TypedCase
{
    const char *text;
    int asInteger; // default 7
    bool asBool; // default true
    double asFloat; // default 1.5
};

TEST(IniFile, TypedReadsFallBackToDefaults)
{
    TempRoot root;
    const TypedCase cases[] = {
        {"12", 12, true, 12.0},
        {"-3", -3, true, -3.0},
        {"0", 0, false, 0.0},
        {"12abc", 7, true, 1.5},
        {"True", 7, true, 1.5},
        {"no", 7, false, 1.5},
        {"OFF", 7, false, 1.5},
        {"2.5", 7, true, 2.5},
        {"2,5", 7, true, 2.5},
        {"", 7, true, 1.5},
        {"x", 7, true, 1.5},
    };
    const QString path = root.file("s.ini");
    IniFile ini(path);
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(c.text);
        ini.writeString("S", "K", QString::fromLatin1(c.text));
        EXPECT_EQ(ini.readInteger("S", "K", 7), c.asInteger);
        EXPECT_EQ(ini.readBool("S", "K", true), c.asBool);
        EXPECT_DOUBLE_EQ(ini.readFloat("S", "K", 1.5), c.asFloat);
    }
    EXPECT_EQ(ini.readInteger("S", "Missing", 7), 7);
    EXPECT_FALSE(ini.readBool("S", "Missing", false));
    EXPECT_EQ(ini.readString("Nowhere", "K", "dflt"), "dflt");
}

TEST(IniFile, WritesReadBackThroughAnotherObject)
{
    TempRoot root;
    const QString path = root.file("sub/dir/s.ini");
    IniFile a(path);
    EXPECT_FALSE(a.exists());
    a.writeBool("CalendarFiles", "Active", true);
    a.writeInteger("ExportFormat", "Format", -42);
    const double startTime = 45322.378553240741; // a date-time as days
    a.writeFloat("CalendarFiles", "Start Time", startTime);
    a.writeFloat("CalendarFiles", "Sum", 0.1 + 0.2);
    a.writeString("Qd4InvtUpdate", "File Name", QStringLiteral(u"C:\\Caf\u00e9\\items.txt"));

    IniFile b(path);
    EXPECT_TRUE(b.readBool("calendarfiles", "ACTIVE", false));
    EXPECT_EQ(b.readInteger("ExportFormat", "Format", 0), -42);
    EXPECT_EQ(b.readFloat("CalendarFiles", "Start Time", 0), startTime);
    EXPECT_EQ(b.readFloat("CalendarFiles", "Sum", 0), 0.1 + 0.2);
    EXPECT_EQ(b.readString("Qd4InvtUpdate", "File Name"), QStringLiteral(u"C:\\Caf\u00e9\\items.txt"));
    EXPECT_TRUE(readFile(path).contains("Active=1\r\n"));
    EXPECT_TRUE(readFile(path).contains("File Name=C:\\Caf\xe9\\items.txt\r\n"));

    b.writeBool("CalendarFiles", "active", false);
    EXPECT_FALSE(a.readBool("CalendarFiles", "Active", true));
    EXPECT_EQ(a.sections(), (QStringList {"CalendarFiles", "ExportFormat", "Qd4InvtUpdate"}));
    EXPECT_EQ(a.keys("CALENDARFILES"), (QStringList {"Active", "Start Time", "Sum"}));

    // Nothing but the file itself is left in its folder (no temporary or lock file).
    EXPECT_EQ(QDir(root.file("sub/dir")).entryList(QDir::Files | QDir::Hidden), QStringList {"s.ini"});
}

TEST(IniFile, RewriteKeepsCommentsBrokenLinesAndLayout)
{
    TempRoot root;
    const QString path = root.writeFile("s.ini",
        "; program settings\r\n"
        "stray line before sections\r\n"
        "[History]\r\n"
        "InitRetry=1\r\n"
        "this line is broken\r\n"
        "  WaitTime = 30 \r\n"
        "; comment about reports\r\n"
        "\r\n"
        "[Reports]\r\n"
        "Zero Skip=1\r\n");
    IniFile ini(path);
    ini.writeInteger("HISTORY", "waittime", 45);
    ini.writeBool("history", "AppendCommErr", false);
    ini.writeBool("Quorvel", "Value", true);
    EXPECT_EQ(readFile(path),
        QByteArray("; program settings\r\n"
                   "stray line before sections\r\n"
                   "[History]\r\n"
                   "InitRetry=1\r\n"
                   "this line is broken\r\n"
                   "WaitTime=45\r\n"
                   "AppendCommErr=0\r\n"
                   "; comment about reports\r\n"
                   "\r\n"
                   "[Reports]\r\n"
                   "Zero Skip=1\r\n"
                   "\r\n"
                   "[Quorvel]\r\n"
                   "Value=1\r\n"));
}

TEST(IniFile, KeepsLineFeedOnlyFiles)
{
    TempRoot root;
    const QString path = root.writeFile("s.ini", "[S]\nA=1\n");
    IniFile(path).writeString("S", "B", "2");
    EXPECT_EQ(readFile(path), QByteArray("[S]\nA=1\nB=2\n"));
}

TEST(IniDocument, WritesInOneDocumentFindTheSectionsAfterANewEntry)
{
    // A new entry moves the lines below it: a later write into a section
    // further down still finds that section's entry instead of adding a second.
    IniDocument doc = IniDocument::parse("[A]\r\nX=1\r\n[B]\r\nK=old\r\n");
    doc.setValue("A", "New", "1");
    doc.setValue("B", "K", "new");
    EXPECT_EQ(doc.value("B", "K"), QStringLiteral("new"));
    EXPECT_EQ(doc.serialize(), QByteArray("[A]\r\nX=1\r\nNew=1\r\n[B]\r\nK=new\r\n"));
}

TEST(IniFile, NamesWithOuterBlanksMatchAsTheyAreRead)
{
    // A name given with blanks or tabs around it is the trimmed name, on
    // writing as on reading: the entry lands where it is read back, once.
    TempRoot root;
    const QString path = root.writeFile("s.ini", "[Sec]\r\nKey=old\r\n\r\n[Other]\r\nX=1\r\n");
    IniFile ini(path);
    ini.writeString("Sec ", "Key", "new");
    ini.writeString("\tSec", " Key\t", "newer");
    ini.writeString(" Fresh ", " Name ", "1");
    ini.writeString("Fresh", "Name", "2");
    EXPECT_EQ(readFile(path),
        QByteArray("[Sec]\r\nKey=newer\r\n\r\n[Other]\r\nX=1\r\n\r\n[Fresh]\r\nName=2\r\n"));
    EXPECT_EQ(IniFile(path).readString(" Sec\t", "Key ", ""), QStringLiteral("newer"));
    ini.deleteKey(" sec ", " key ");
    EXPECT_FALSE(IniFile(path).valueExists("Sec", "Key"));
}

TEST(IniFile, LineEndsStayAsRead)
{
    // A line-feed file with one carriage-return line, and a last line without
    // an end: a save changes only the line written.
    TempRoot root;
    const QString path = root.writeFile("s.ini", "[S]\nA=1\r\nB=2\n[T]\nC=3");
    IniFile ini(path);
    ini.writeString("S", "B", "5");
    EXPECT_EQ(readFile(path), QByteArray("[S]\nA=1\r\nB=5\n[T]\nC=3"));
    ini.writeString("T", "D", "4");
    EXPECT_EQ(readFile(path), QByteArray("[S]\nA=1\r\nB=5\n[T]\nC=3\nD=4\n"));

    // A lone carriage return at the file's end is kept, and completed when a
    // line follows, so the next line is not read as part of it.
    const QString cr = root.writeFile("cr.ini", "[T]\nC=3\r");
    IniFile(cr).writeString("T", "D", "4");
    EXPECT_EQ(readFile(cr), QByteArray("[T]\nC=3\r\nD=4\n"));
    EXPECT_EQ(IniFile(cr).readString("T", "D", ""), QStringLiteral("4"));
}

TEST(IniFile, DeleteKeyAndEraseSectionRemoveEveryCopy)
{
    TempRoot root;
    const QString path = root.writeFile("s.ini",
        "[A]\n"
        "K=1\n"
        "L=2\n"
        "k=3\n"
        "\n"
        "[B]\n"
        "; about B\n"
        "X=1\n"
        "\n"
        "[C]\n"
        "Y=1\n"
        "\n"
        "[b]\n"
        "Z=1\n");
    IniFile ini(path);
    ini.deleteKey("a", "K");
    EXPECT_FALSE(ini.valueExists("A", "K"));
    ini.eraseSection("B");
    EXPECT_FALSE(ini.sectionExists("b"));
    EXPECT_EQ(readFile(path), QByteArray("[A]\nL=2\n\n[C]\nY=1\n"));
    // Deleting what is not there leaves the file alone.
    ini.deleteKey("A", "Missing");
    ini.eraseSection("Missing");
    EXPECT_EQ(readFile(path), QByteArray("[A]\nL=2\n\n[C]\nY=1\n"));
}

TEST(IniFile, EnsureSectionCreatesMissingFile)
{
    TempRoot root;
    const QString path = root.file("Program Files/KwaParlan/ipkw626.cgr");
    IniSection settings(path, "History");
    settings.file().ensureSection("History");
    EXPECT_EQ(readFile(path), QByteArray("[History]\r\n"));
    EXPECT_EQ(settings.readInteger("WaitTime", 30), 30);

    settings.file().ensureSection("HISTORY"); // already there: unchanged
    settings.writeInteger("WaitTime", 12);
    settings.setSection("Reports");
    EXPECT_TRUE(settings.readBool("Zero Skip", true));
    settings.writeBool("Zero Skip", false);
    EXPECT_FALSE(IniFile(path).readBool("Reports", "Zero Skip", true));
    EXPECT_EQ(IniFile(path).readInteger("History", "WaitTime", 0), 12);
}

TEST(IniFile, RefusesWhatCannotBeStoredAndLeavesFileAlone)
{
    TempRoot root;
    const QString path = root.writeFile("s.ini", "[S]\nK=1\n");
    IniFile ini(path);
    EXPECT_THROW(ini.writeString("S", "K", "a\nB=evil"), EIniError);
    EXPECT_THROW(ini.writeString("S", "A=B", "1"), EIniError);
    EXPECT_THROW(ini.writeString("S", " ", "1"), EIniError);
    EXPECT_THROW(ini.writeString("S]x", "K", "1"), EIniError);
    EXPECT_THROW(ini.writeString("S", "K", QStringLiteral(u"\u20ac")), EIniError);
    EXPECT_THROW(ini.ensureSection(""), EIniError);
    EXPECT_EQ(readFile(path), QByteArray("[S]\nK=1\n"));
}

// Reads keep the parsed file while it stays as it was; every change, made by
// this process or behind its back, is seen at the next read.
TEST(IniFile, EveryReadSeesTheFileAsItIsNow)
{
    TempRoot root;
    const QString path = root.file("cfg/s.ini");
    IniFile ini(path);
    IniFile other(path);
    EXPECT_EQ(ini.readString("S", "K", "none"), "none");
    ini.writeString("S", "K", "one");
    EXPECT_EQ(other.readString("S", "K"), "one");
    other_writer::settle();
    EXPECT_EQ(ini.readString("S", "K"), "one");
    // A write of this process, through another object.
    other.writeString("S", "K", "two");
    EXPECT_EQ(ini.readString("S", "K"), "two");

    // Another program rewrites the file in place with the same size and sets
    // its modification time back.
    other_writer::settle();
    EXPECT_EQ(ini.readString("S", "K"), "two");
    other_writer::writeInPlaceKeepingTime(path, readFile(path).replace("two", "six"));
    EXPECT_EQ(ini.readString("S", "K"), "six");
    EXPECT_EQ(ini.keys("S"), QStringList {"K"});

    // Another program renames a new file over it.
    other_writer::settle();
    EXPECT_TRUE(ini.sectionExists("S"));
    other_writer::writeByRename(path, "[T]\r\nK=ten\r\n");
    EXPECT_FALSE(ini.sectionExists("S"));
    EXPECT_EQ(ini.readString("T", "K"), "ten");

    // Removed, the file reads as empty; a folder in its place is an error.
    other_writer::settle();
    EXPECT_EQ(ini.readString("T", "K"), "ten");
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(ini.readString("T", "K", "none"), "none");
    EXPECT_TRUE(ini.sections().isEmpty());
    root.makeDir("cfg/s.ini");
    EXPECT_THROW(ini.readString("T", "K"), EIniError);
}

TEST(IniFile, FolderInPlaceOfFileIsAClearError)
{
    TempRoot root;
    IniFile folder(root.makeDir("folder.ini"));
    EXPECT_THROW(folder.readString("S", "K"), EIniError);
    EXPECT_THROW(folder.writeString("S", "K", "v"), EIniError);
    EXPECT_THROW(folder.ensureSection("S"), EIniError);
}

TEST(IniFile, UnreadableFileIsAClearError)
{
    TempRoot root;
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    const QString path = root.writeFile("locked.ini", "[S]\nK=1\n");
    QFile::setPermissions(path, QFileDevice::Permissions());
    try {
        IniFile(path).readString("S", "K");
        FAIL() << "no error for an unreadable file";
    } catch (const EIniError &e) {
        EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A write on a full disk names the file and the system's reason (not a lock
// that nobody holds), and the file stays as it was: with no room at all (the
// lock file cannot be made) and with room for the lock file alone.
TEST(IniFile, WriteOnAFullDiskTellsTheReasonAndKeepsTheFile)
{
    TinyDisk disk("64k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString path = disk.makeDir(QStringLiteral("cfg")) + QStringLiteral("/kwa.ini");
    IniFile ini(path);
    ini.writeString("S", "K", "old");
    const QByteArray old = readFile(path);
    for (const qint64 leave : {qint64(0), qint64(4096)}) {
        disk.fill(leave);
        try {
            ini.writeString("S", "K", QString(8000, QLatin1Char('v')));
            ADD_FAILURE() << "no error on a full disk, leaving " << leave;
        } catch (const EIniError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Cannot write the INI file %1: No space left on device").arg(path))
                << "leaving " << leave;
        }
        EXPECT_EQ(readFile(path), old) << "leaving " << leave;
        EXPECT_EQ(IniFile(path).readString("S", "K"), "old");
        disk.makeRoom();
    }
}

// A file's bytes are never taken for a mark of a broken-off write: one that
// starts with a NUL byte (another program's) is read as it stands and
// written over.
TEST(IniFile, AFileThatStartsWithANulByteIsReadAsItStands)
{
    TempRoot root;
    const QByteArray bytes = QByteArray(1, '\0') + "\r\n[S]\r\nK=old\r\n";
    const QString path = root.writeFile("kwa.ini", bytes);
    EXPECT_EQ(IniFile(path).readString("S", "K"), "old");
    EXPECT_NO_THROW(IniFile(path).writeString("S", "K", "new"));
    EXPECT_EQ(IniFile(path).readString("S", "K"), "new");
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

// Runs `work` in a child process, which is killed once `afterUs`
// microseconds have passed (or ends by itself before); a negative time waits
// for its end.
void KillInChild(const std::function<void()> &work, qint64 afterUs)
{
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            work();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    if (afterUs >= 0) {
        ::usleep(useconds_t(afterUs));
        ::kill(child, SIGKILL);
    }
    ::waitpid(child, nullptr, 0);
}

// A settings file of 1 MB written in place (`inPlace` makes it so: a second
// name, or a folder without create rights) by a writer killed at each step
// of its write (40 rounds, the steps in turn): every read after it gives the old value or the
// new one, the next write goes on, and nothing is left beside the file.
void KillTheWriterOfASettingsFile(const QString &path, const std::function<void()> &inPlace)
{
    IniDocument doc;
    const QString filler(500, u'f');
    for (int i = 0; i < 2000; ++i)
        doc.setValue(QStringLiteral("Filler"), QStringLiteral("Key%1").arg(i), filler);
    doc.setValue(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("old"));
    IniFile(path).save(doc);
    inPlace();
    const QStringList beside = QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The steps of one write, then a writer killed at each in turn.
    stepsPassed = 0;
    killAtStep = -1;
    kwa::wholefile::setStepHook(CountStep);
    IniFile(path).writeString("S", "K", "new");
    kwa::wholefile::setStepHook(nullptr);
    const int steps = stepsPassed;
    ASSERT_GE(steps, 8);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        IniFile(path).writeString("S", "K", "old");
        KillInChild(
            [&] {
                stepsPassed = 0;
                killAtStep = round % steps;
                kwa::wholefile::setStepHook(CountStep);
                IniFile(path).writeString("S", "K", "new");
            },
            -1);
        QString value;
        ASSERT_NO_THROW(value = IniFile(path).readString("S", "K"));
        EXPECT_TRUE(value == "old" || value == "new") << value.toStdString();
        EXPECT_EQ(IniFile(path).readString("Filler", "Key1999"), filler);
        ASSERT_NO_THROW(IniFile(path).writeString("S", "Round", QString::number(round)));
        EXPECT_EQ(IniFile(path).readString("S", "Round"), QString::number(round));
    }
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        beside);
}

TEST(IniFile, AWriterKilledInPlaceLeavesTheSettingsUsable)
{
    TempRoot root;
    const QString path = root.writeFile("kwa.ini", "");
    KillTheWriterOfASettingsFile(path, [&] {
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(path + ".2").constData()), 0);
    });
}

// A settings file whose write the version before this one's journal was
// killed in (its journal of the old bytes beside the file, or its mark on a
// file it kept no journal of): the settings are read as the file holds
// them, also after a saved copy was copied over it, and written on; the old
// bytes are kept in "kwa.ini.kept" where a journal held them, and neither
// the journal nor the mark is left.
TEST(IniFile, AWriteTheEarlierVersionBrokeOffLeavesTheSettingsUsable)
{
    const QByteArray old = "[S]\r\nK=old\r\nL=last\r\n";
    // Its writer wrote the new bytes from the first on.
    const QByteArray cut = "[S]\r\nK=new\r\nL=last\r\n";
    const QByteArray saved = "[S]\r\nK=saved, a longer value\r\nL=last\r\n";
    struct Case
    {
        const char *name;
        bool journal;
        QByteArray now;
        const char *value;
    };
    const Case cases[] = {
        {"its journal, no one wrote it since", true, cut, "new"},
        {"its journal, a saved copy copied over", true, saved, "saved, a longer value"},
        {"its mark", false, cut, "new"},
        {"its mark, a saved copy copied over", false, saved, "saved, a longer value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        const QString path = root.writeFile("kwa.ini", old);
        const QByteArray name = QFile::encodeName(path);
        const QString journal = journal_support::PreviousBesideName(path);
        if (c.journal)
            other_writer::writeInPlace(journal, journal_support::PreviousJournalOf(path, old));
        else if (::setxattr(name.constData(), "user.kwaparlan.writing", "1", 1, 0) != 0)
            GTEST_SKIP() << "no extended attributes here";
        other_writer::writeInPlace(path, c.now);
        EXPECT_EQ(IniFile(path).readString("S", "K"), c.value);
        ASSERT_NO_THROW(IniFile(path).writeString("S", "M", "written"));
        EXPECT_EQ(IniFile(path).readString("S", "M"), "written");
        EXPECT_EQ(IniFile(path).readString("S", "K"), c.value);
        EXPECT_FALSE(QFile::exists(journal));
        char value = 0;
        EXPECT_LT(::getxattr(name.constData(), "user.kwaparlan.writing", &value, 1), 0);
        EXPECT_EQ(readFile(path + ".kept"), c.journal ? old : QByteArray());
    }
}

// Another program's lock on the INI file's folder does not hold a write up;
// its lock on the file itself holds a write in place up for 3 seconds, then
// the write is refused saying so, and the file is as it was.
TEST(IniFile, AnotherProgramsLocksAreWaitedForAsTold)
{
    TempRoot root;
    const QString folder = root.makeDir("settings");
    const QString path = root.writeFile("settings/kwa.ini", "[S]\r\nK=old\r\n");
    const auto holdLock = [](const QString &name) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY);
            ::flock(fd, LOCK_EX);
            ::write(ready[1], "x", 1);
            for (;;)
                ::pause();
        }
        char x = 0;
        EXPECT_EQ(::read(ready[0], &x, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        return child;
    };
    pid_t holder = holdLock(folder);
    QElapsedTimer clock;
    clock.start();
    EXPECT_NO_THROW(IniFile(path).writeString("S", "K", "new"));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(IniFile(path).readString("S", "K"), "new");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(path + ".2").constData()), 0);
    holder = holdLock(path);
    clock.restart();
    try {
        IniFile(path).writeString("S", "K", "newer");
        ADD_FAILURE() << "written under another program's lock";
    } catch (const EIniError &e) {
        EXPECT_EQ(e.message(),
            QStringLiteral("Cannot write the INI file %1: another writer of the file kept it locked for 3 seconds")
                .arg(path));
    }
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(IniFile(path).readString("S", "K"), "new");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

class IniFileOfAnOrdinaryUser : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ordinary_user::become(); }
};

// An INI file the user may not write is refused naming it and the system's
// reason, and keeps its text and its rights.
TEST_F(IniFileOfAnOrdinaryUser, AReadOnlyFileIsRefusedAndKept)
{
    if (ordinary_user::runElsewhere())
        GTEST_SKIP() << "run by IniFile.AsAnOrdinaryUser";
    TempRoot root;
    const QByteArray old = "[S]\r\nK=old\r\n";
    const QString path = root.writeFile("kwa.ini", old);
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, readOnly));
    try {
        IniFile(path).writeString("S", "K", "new");
        ADD_FAILURE() << "a read-only INI file was written";
    } catch (const EIniError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot write the INI file %1: Permission denied").arg(path));
    }
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(QFile::permissions(path), readOnly);
}

// An INI file the user may write, in a folder where he may not make files,
// is written in place: no lock file or new file is needed beside it.
TEST_F(IniFileOfAnOrdinaryUser, AFileInAFolderWithoutCreateRightsIsWritten)
{
    if (ordinary_user::runElsewhere())
        GTEST_SKIP() << "run by IniFile.AsAnOrdinaryUser";
    TempRoot root;
    const QString folder = root.makeDir("settings");
    const QString path = root.writeFile("settings/kwa.ini", "[S]\r\nK=old\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    EXPECT_NO_THROW(IniFile(path).writeString("S", "K", "new"));
    EXPECT_NO_THROW(IniFile(path).writeString("T", "L", "added"));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_TRUE(readFile(path).startsWith("[S]\r\nK=new\r\n")) << readFile(path).toStdString();
    EXPECT_EQ(IniFile(path).readString("T", "L"), "added");
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {"kwa.ini"});
}

// The settings file in a folder where the user may not make files keeps
// its old content in the program's own folder of journals while it is
// written: a writer killed at any step leaves it usable.
TEST_F(IniFileOfAnOrdinaryUser, AWriterKilledInAFolderWithoutCreateRightsLeavesTheSettingsUsable)
{
    if (ordinary_user::runElsewhere())
        GTEST_SKIP() << "run by IniFile.AsAnOrdinaryUser";
    TempRoot root;
    const QString folder = root.makeDir("settings");
    const QString path = root.writeFile("settings/kwa.ini", "");
    KillTheWriterOfASettingsFile(path, [&] { ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0); });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

// A writer of `path` killed at the step `step`, in a child process.
void KillTheWriterAt(const QString &path, const char *step, const QString &value)
{
    static const char *at = nullptr;
    at = step;
    KillInChild(
        [&] {
            kwa::wholefile::setStepHook([](const char *reached) {
                if (std::strcmp(reached, at) == 0)
                    ::raise(SIGKILL);
            });
            IniFile(path).writeString("S", "K", value);
        },
        -1);
}

// Neither the settings' folder nor the root takes a journal: the user's own
// folder of journals does. A writer killed at any step leaves the settings
// readable and writable, a saved copy copied over a cut file is read as it
// stands, and no folder of journals is left.
TEST_F(IniFileOfAnOrdinaryUser, AWriterKilledWhereNeitherFolderTakesAJournalLeavesTheSettingsUsable)
{
    if (ordinary_user::runElsewhere())
        GTEST_SKIP() << "run by IniFile.AsAnOrdinaryUser";
    TempRoot root;
    const QString folder = root.makeDir("settings");
    const QString path = root.writeFile("settings/kwa.ini", "");
    const auto shut = [&](mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), mode), 0);
    };
    KillTheWriterOfASettingsFile(path, [&] { shut(0555); });
    const QByteArray saved = readFile(path);
    KillTheWriterAt(path, "content half written", "cut");
    other_writer::writeInPlace(path, saved);
    EXPECT_EQ(IniFile(path).readString("S", "K"), IniDocument::parse(saved).value("S", "K"));
    EXPECT_NO_THROW(IniFile(path).writeString("S", "K", "after"));
    EXPECT_EQ(IniFile(path).readString("S", "K"), "after");
    shut(0755);
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("settings")});
    EXPECT_FALSE(QFileInfo::exists(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/kwaparlan-journals")));
}

// The journal of a killed writer that cannot be removed (its folder made
// read-only since): reads answer at once with the settings' content, the
// file is put back once and not written again, and the user's later
// settings stay, also once the journal can be removed.
TEST_F(IniFileOfAnOrdinaryUser, AJournalThatCannotBeRemovedHoldsNothingUp)
{
    if (ordinary_user::runElsewhere())
        GTEST_SKIP() << "run by IniFile.AsAnOrdinaryUser";
    TempRoot root;
    const QString folder = root.makeDir("settings");
    const QString path = root.writeFile("settings/kwa.ini", "[S]\r\nK=old\r\n" + QByteArray(20000, ';') + "\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // A value long enough that half the new content runs past the old end.
    KillTheWriterAt(path, "content half written", QString(60000, u'n'));
    ASSERT_FALSE(readFile(path).startsWith("[S]\r\nK=old\r\n"));
    const QString journals = root.file(".~journals");
    ASSERT_TRUE(QFileInfo(journals).isDir());
    ASSERT_EQ(::chmod(QFile::encodeName(journals).constData(), 0555), 0);
    EXPECT_EQ(IniFile(path).readString("S", "K"), "old");
    struct stat first {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &first), 0);
    for (int read = 0; read < 3; ++read) {
        QByteArray bytes;
        EXPECT_EQ(kwa::wholefile::read(path, bytes), QString());
        EXPECT_TRUE(bytes.startsWith("[S]\r\nK=old\r\n"));
    }
    struct stat later {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &later), 0);
    EXPECT_EQ(later.st_ctim.tv_sec, first.st_ctim.tv_sec);
    EXPECT_EQ(later.st_ctim.tv_nsec, first.st_ctim.tv_nsec);
    EXPECT_NO_THROW(IniFile(path).writeString("S", "K", "newer"));
    EXPECT_EQ(IniFile(path).readString("S", "K"), "newer");
    ASSERT_EQ(::chmod(QFile::encodeName(journals).constData(), 0755), 0);
    EXPECT_EQ(IniFile(path).readString("S", "K"), "newer");
    EXPECT_NO_THROW(IniFile(path).writeString("T", "L", "later"));
    EXPECT_EQ(IniFile(path).readString("S", "K"), "newer");
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_FALSE(QFileInfo::exists(journals));
}

TEST(IniFile, AsAnOrdinaryUser)
{
    ordinary_user::runAs("IniFileOfAnOrdinaryUser.*");
}

} // namespace
