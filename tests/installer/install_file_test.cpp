/*
 * Packs files into an archive, installs them and checks what reaches the disk, the registry and
 * the uninstall list. The InstalledFiles fixture owns an install with one group; a test adds
 * source files with addFile, packs them with build, sets up any files that already exist at the
 * destination and then calls Process. Sources need their version and date before build, and
 * existing files must be in place before Process. The copy test skips the archive and calls Copy
 * on the group directly.
 */
#include "installer/install_file.h"

#include "installer/engine_routines.h"
#include "installer/path_specifiers.h"
#include "installer/pending_moves.h"
#include "platform/registry/registry.h"
#include "tests/installer/archive_fixture.h"
#include "tests/installer/test_install.h"
#include "tests/support/helper_process.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raised_message.h"

#include <QDateTime>
#include <QFileInfo>

using namespace kwa::installer;

namespace {
// The record under which waiting moves are kept. The same key is passed to DoPendingMoves and
// PendingMoves, so they look where the run wrote.
const QString recordKey = QStringLiteral("\\SOFTWARE\\Brimwell\\Install\\Install0");
const QString uninstallKey = UninstallKeyBase + QStringLiteral("KwaParlan");
} // namespace

// An install tree with one group of files built into "C:\Build\files.1" and
// installed under "C:\Program Files\KwaParlan".
class InstalledFiles : public InstallerTest
{
protected:
    QObject form;
    TestInstall *install = nullptr;
    TInstallFileGroup *group = nullptr;

    void SetUp() override
    {
        SetInstallRecordKey(recordKey);
        install = new TestInstall(&form);
        install->setObjectName("Install");
        install->SetArchiveFile("C:\\Build\\files.1");
        install->SetDestDirType(FindStandard<TpsProgramFiles>());
        install->SetDestDir("\\KwaParlan");
        group = new TInstallFileGroup(&form, install);
        group->setObjectName("Main");
    }
    // The record key is set through a free function and is not part of the fixture, so it is
    // cleared here to keep it from reaching the next test.
    void TearDown() override { SetInstallRecordKey(QString()); }

    // Writes the source file and creates its component in the group. The component is named after
    // the file with dots turned to underscores, so kwa.dll becomes kwa_dll; events and expected
    // lists use that name.
    TCustomInstallFile *addFile(const QString &relative, const QByteArray &contents)
    {
        const QString path = writeFile(relative, contents);
        auto *file = TCustomInstallFile::CreateInContainer(&form, group, path);
        file->setObjectName(ExtractFileName(path).replace(u'.', u'_'));
        return file;
    }

    void build()
    {
        install->Compress(TFileContainer::coAppendToContainer | TFileContainer::coBit4
            | TFileContainer::coForceNetFilesLocal | TFileContainer::coIncludeExcluded);
    }

    QString installed(const QString &name) const { return "C:\\Program Files\\KwaParlan\\" + name; }
};

TEST_F(InstalledFiles, BuildThenInstallGivesEveryFileBackWithItsFacts)
{
    // The seconds are even, which file dates kept in two-second steps can hold exactly.
    const QDateTime stamp(QDate(2018, 2, 3), QTime(4, 5, 6));
    auto *exe = addFile("src/KwaParlan.exe", noise(90000, 3));
    setVersion("C:\\src\\KwaParlan.exe", "4.0.1.2");
    auto *text = addFile("src/readme.txt", "read me");
    setDate("C:\\src\\readme.txt", stamp);
    EXPECT_NE(exe->UniqueID(), text->UniqueID());
    build();
    EXPECT_EQ(exe->CompressionState(), 2);
    EXPECT_EQ(exe->LastArchive(), "C:\\Build\\files.1");

    // A fresh read of the facts, as the run does before installing.
    install->running = false;
    QStringList replaced;
    // OnReplacing fires for both files although neither existed at the destination, so it reports
    // each file about to be written and not just real replacements.
    group->OnReplacing = [&](TFileContainer *, TCustomInstallFile *f) { replaced << f->Name(); };
    QList<int> percents;
    group->OnStatus = [&](TFileContainer *, TCustomInstallFile *, int, int percent) { percents << percent; };
    install->Process();

    EXPECT_EQ(read(installed("KwaParlan.exe")), read("C:\\src\\KwaParlan.exe"));
    EXPECT_EQ(read(installed("readme.txt")), "read me");
    EXPECT_EQ(QFileInfo(NativePath(installed("readme.txt"))).lastModified(), stamp);
    EXPECT_EQ(TVersionResource::FileVersionOf(installed("KwaParlan.exe")), "4.0.1.2");
    EXPECT_EQ(exe->Version(), "4.0.1.2");
    EXPECT_EQ(exe->UncompressedSize(), 90000);
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.last(), 100);
    EXPECT_EQ(replaced, QStringList({"KwaParlan_exe", "readme_txt"}));

    // The uninstall list holds both files.
    EXPECT_EQ(ReadRegString(rkLocalMachine, uninstallKey + "\\Files", "Entries", ""), "2");
    EXPECT_EQ(ReadRegString(rkLocalMachine, uninstallKey + "\\Files", "File1", ""), installed("KwaParlan.exe"));
}

TEST_F(InstalledFiles, OverwriteRulesKeepOrReplace)
{
    auto *lib = addFile("src/kwa.dll", "new library");
    setVersion("C:\\src\\kwa.dll", "4.0.1.2");
    lib->OverwriteMode = owVersion;
    auto *never = addFile("src/settings.ini", "new settings");
    never->OverwriteMode = owNever;
    build();

    writeFile("Program Files/KwaParlan/kwa.dll", "old library");
    setVersion(installed("kwa.dll"), "4.0.1.2");
    writeFile("Program Files/KwaParlan/settings.ini", "user settings");
    install->running = false;
    install->Process();
    EXPECT_EQ(read(installed("kwa.dll")), "old library");
    EXPECT_EQ(read(installed("settings.ini")), "user settings");
    EXPECT_TRUE(lib->DestinationExisted());

    setVersion(installed("kwa.dll"), "4.0.0.9");
    install->Process();
    EXPECT_EQ(read(installed("kwa.dll")), "new library");
    EXPECT_EQ(TVersionResource::FileVersionOf(installed("kwa.dll")), "4.0.1.2");
    EXPECT_EQ(read(installed("settings.ini")), "user settings");
}

TEST_F(InstalledFiles, ABusyFileWaitsBesideAndMovesInAfterTheRestart)
{
    auto *lib = addFile("src/IDAPI32.DLL", "new engine");
    build();
    writeFile("Program Files/KwaParlan/IDAPI32.DLL", "old engine");
    // The waiting copy takes a numeric extension. ".1" is already in use, so the new one must
    // become IDAPI32.2 and leave this one alone.
    writeFile("Program Files/KwaParlan/IDAPI32.1", "an older waiting copy");
    install->running = false;
    {
        HelperProcess holder("/bin/sh",
            {"-c", "exec 3<\"$1\"; echo ready; exec sleep 60", "sh", NativePath(installed("IDAPI32.DLL"))});
        // Without this wait the run could start before the helper has opened the file, and the
        // file would be replaced directly.
        ASSERT_TRUE(holder.waitForLine("ready"));
        install->Process();
        EXPECT_TRUE(lib->ReplacedAtRestart());
        EXPECT_EQ(lib->DestName(), "IDAPI32.2");
        EXPECT_EQ(read(installed("IDAPI32.DLL")), "old engine");
        EXPECT_EQ(read(installed("IDAPI32.2")), "new engine");
        EXPECT_TRUE(install->reboot);
        // The unfinished work is noted under the component's name, not its path, followed by a
        // kind of 0.
        EXPECT_EQ(install->unfinished, QStringList({lib->Name() + ";0"}));
        // The uninstall list names the file where it ends up.
        EXPECT_EQ(ReadRegString(rkLocalMachine, uninstallKey + "\\Files", "File1", ""), installed("IDAPI32.DLL"));
        // Still busy: the move waits.
        EXPECT_EQ(DoPendingMoves(recordKey), QStringList({installed("IDAPI32.DLL")}));
    }
    // The run after the restart: the file is freed, the waiting copy moves in.
    lib->SetDestName("IDAPI32.DLL");
    // The first run left the component with the waiting name IDAPI32.2, so the final name is put
    // back above. FinishAfterReboot then performs the recorded move and clears the record.
    lib->FinishAfterReboot();
    EXPECT_EQ(read(installed("IDAPI32.DLL")), "new engine");
    EXPECT_FALSE(FileExists(installed("IDAPI32.2")));
    EXPECT_TRUE(PendingMoves(recordKey).isEmpty());
}

TEST_F(InstalledFiles, SharedCountersHelpEntriesAndActiveXLists)
{
    auto *shared = addFile("src/shared.dll", "s");
    shared->UpdateDLLCounter = true;
    auto *help = addFile("src/kwa.hlp", "h");
    // The extension alone sets this: a .hlp file is registered as help without being asked. In the
    // same way .ocx turns on ActiveX, the system-wide file type and the version and date rule.
    EXPECT_TRUE(help->RegisterAsHelp);
    auto *ocx = addFile("src/grid.ocx", "o");
    EXPECT_TRUE(ocx->ActiveX());
    EXPECT_EQ(ocx->FileType(), iftSystemWideDLL);
    EXPECT_EQ(ocx->OverwriteMode, owVersionDate);
    auto *server = addFile("src/server.exe", "e");
    // An .exe is not taken for an ActiveX server by its extension, so it has to be marked. The
    // marked file is installed to the Windows system folder and not to the group's own.
    server->SetActiveX(true);
    build();

    install->running = false;
    install->Process();
    const QString sharedFile = installed("shared.dll");
    auto key = kwa::registry::Key::open(kwa::registry::Root::LocalMachine, SharedDLLsKey);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->readInteger(sharedFile), 1);
    // The .ocx is counted although the test never sets UpdateDLLCounter on it, unlike shared.dll.
    EXPECT_EQ(key->readInteger("C:\\Windows\\System\\grid.ocx"), 1);
    // The value is named after the file in upper case, and its data is the folder alone.
    EXPECT_EQ(ReadRegString(rkLocalMachine, "\\SOFTWARE\\Microsoft\\Windows\\Help", "KWA.HLP", ""),
        "C:\\Program Files\\KwaParlan");
    EXPECT_EQ(read("C:\\Windows\\System\\grid.ocx"), "o");

    const QString activeX = uninstallKey + "\\ActiveX";
    EXPECT_EQ(ReadRegString(rkLocalMachine, activeX, "Entries", ""), "2");
    // The number after the semicolon tells the two kinds of server apart: 0 for the .ocx and 1 for
    // the .exe.
    EXPECT_EQ(ReadRegString(rkLocalMachine, activeX, "File1", ""), "C:\\Windows\\System\\grid.ocx;0");
    EXPECT_EQ(ReadRegString(rkLocalMachine, activeX, "File2", ""), "C:\\Windows\\System\\server.exe;1");

    // Each run adds one to the shared counter, even when the same file is installed again over
    // itself.
    install->Process();
    EXPECT_EQ(key->readInteger(sharedFile), 2);
}

TEST_F(InstalledFiles, DuplicatesAndBlankPlacesAreRefused)
{
    addFile("src/a.txt", "a");
    // The same path in another case counts as the same file, so the group refuses it.
    EXPECT_THROW(TCustomInstallFile::CreateInContainer(&form, group, "C:\\src\\A.TXT"), IEfcDuplicateFile);
    // This component has no container to take a folder from, so its destination is blank. The file
    // need not exist, since the check fails before it is read.
    auto *loose = TCustomInstallFile::CreateFromPath(&form, "C:\\src\\b.txt");
    loose->setObjectName("Loose");
    EXPECT_EQ(messageOf<IECustomInstallFile>([&] { loose->Install(); }),
        "Cannot compress,copy, or install the following file because it's destination directory is blank. File is "
        ":Loose");
    // A TInstallObject can be part of an install but is not a TFileContainer, and only those may
    // hold files.
    auto *notAGroup = new TInstallObject(&form);
    EXPECT_EQ(messageOf<IECustomInstallFile>([&] { loose->SetContainer(notAGroup); }),
        "The following TInstallFile component Loose requires the Container property to be a component descended from "
        "the TFileContainer component");
}

TEST_F(InstalledFiles, CancelWhileExtractingEndsTheRunAndLeavesNoFile)
{
    // The file has to be large enough for a status report above 10 percent to arrive while
    // extraction is still going on.
    addFile("src/big.bin", noise(600000));
    build();
    install->running = false;
    // The handler only raises the Abort flag on the shared compressor; the extraction notices it
    // and throws EAIUserAbort out of Process.
    group->OnStatus = [](TFileContainer *, TCustomInstallFile *, int, int percent) {
        if (percent > 10)
            SharedCompressor().Abort = true;
    };
    EXPECT_THROW(install->Process(), EAIUserAbort);
    EXPECT_FALSE(FileExists(installed("big.bin")));
    QDir dir(NativePath("C:\\Program Files\\KwaParlan"));
    // Hidden files are listed too, so a partly written temporary file would also fail the test.
    EXPECT_TRUE(dir.entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(InstalledFiles, CopyPassCopiesPlainFilesUnderTheOverwriteRules)
{
    auto *lib = addFile("src/copy.dll", "copied library");
    setVersion("C:\\src\\copy.dll", "2.0.0.0");
    lib->OverwriteMode = owVersion;
    auto *text = addFile("src/note.txt", "note");
    text->OverwriteMode = owNever;
    writeFile("Program Files/KwaParlan/note.txt", "kept note");
    QStringList events;
    group->OnStatus = [&](TFileContainer *, TCustomInstallFile *f, int, int) { events << f->Name(); };

    // Copy reads the source files themselves, so build is not called. The overwrite rules apply as
    // in an install: the missing library is written with its version, and the existing note is
    // kept.
    group->Copy();
    EXPECT_EQ(read(installed("copy.dll")), "copied library");
    EXPECT_EQ(TVersionResource::FileVersionOf(installed("copy.dll")), "2.0.0.0");
    EXPECT_EQ(read(installed("note.txt")), "kept note");
    EXPECT_TRUE(events.contains("copy_dll"));
    EXPECT_EQ(group->State(), TFileContainer::psIdle);

    // A newer installed version stays.
    writeFile("Program Files/KwaParlan/copy.dll", "newer library");
    setVersion(installed("copy.dll"), "3.0.0.0");
    group->Copy();
    EXPECT_EQ(read(installed("copy.dll")), "newer library");
}
