/*
 * Exercises the install component as a whole program: its command line, the trailer and file list
 * formats it reads, its record in the registry, the command for the next start and the final
 * cleanup. Each test gets an install tied to a stand-alone program file in a setup folder, because
 * the record and the cleanup both work from that file. Loaded takes the command line and fixes the
 * run mode and source folder, so tests of the restart command and the cleanup call it first.
 * Nothing is packed or extracted here.
 */
#include "installer/install_run.h"

#include "installer/engine_routines.h"
#include "installer/install_file.h"
#include "platform/registry/registry.h"
#include "tests/installer/archive_fixture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raised_message.h"

#include <QDir>
#include <QFile>
#include <QWidget>

using namespace kwa::installer;

namespace {

// %1 is filled with the parameter as it was typed, without trimming or correction.
const QString InvalidParameter = "Invalid parameter <%1>. Valid command line parameters are: -b (Build), -d (Debug), "
                                 "-f (Transfer to floppies), -e (Called by self-extractor), -r (After reboot)";

} // namespace

class InstallRun : public InstallerTest
{
protected:
    QWidget form;
    TInstall *install = nullptr;

    void SetUp() override
    {
        install = new TInstall(&form);
        install->setObjectName("Install1");
        install->SetProgramPath(root.writeFile("setup/KwaInstall", "installer program"));
        // Replaced by an empty function so that a step that ends the program cannot end the test
        // process.
        install->EndApplication = [](int) {};
    }
};

TEST_F(InstallRun, CommandLine)
{
    // Each bad parameter follows a valid "-r", so the message must name the one that failed and
    // not simply the first. The last case is an empty parameter.
    for (const QString &bad : {QString("b"), QString("-"), QString("-x"), QString("/b"), QString()}) {
        EXPECT_EQ(messageOf<IEInstall>([&] { install->ParseCommandLine({"-r", bad}); }), InvalidParameter.arg(bad))
            << bad.toStdString();
    }
    // Switch letters ignore case, and a repeated switch keeps its last value: "-S/first" gives way
    // to "-s/My Build". The value is all the text after the letter, blanks included.
    install->ParseCommandLine({"-S/first", "-c", "-s/My Build", "-Efiles.exe"});
    EXPECT_EQ(install->SwitchValue('s'), "/My Build");
    EXPECT_EQ(install->SwitchValue('e'), "files.exe");
    EXPECT_TRUE(install->HasSwitch('c'));
    EXPECT_FALSE(install->HasSwitch('d'));
    // A blank after -s counts as no folder at all, which is an error in a debug run.
    EXPECT_EQ(messageOf<IEInstall>([&] { install->Loaded({"-d", "-s "}); }),
        "You forgot to pass in the build directory. In Run | Parameters, follow this format: -d \"-sC:\\My Build\"");
    EXPECT_EQ(install->Loaded({"-s" + root.file("setup")}), TRunMode::Install);
    EXPECT_EQ(install->SourceFolder(), root.file("setup"));
    EXPECT_EQ(install->ArchivePath(), root.file("setup") + "\\files.1");
    // Floppies only from the self-extracting program.
    QStringList errors;
    install->ShowError = [&errors](const QString &text) { errors << text; };
    // The mode is still returned as Floppies; the refusal is only reported through ShowError.
    EXPECT_EQ(install->Loaded({"-f"}), TRunMode::Floppies);
    EXPECT_EQ(errors, QStringList({"Sorry... You can only transfer this installation to floppies through the "
                                   "self-extracting file. Usage example: setup.exe *TODISK"}));
}

TEST_F(InstallRun, SelfExtractorTrailerAndRemoteFileList)
{
    TSelfExtractTrailer trailer {1000, 1999, 2000, 4999};
    const QByteArray bytes = trailer.encode();
    ASSERT_EQ(bytes.size(), 56);
    // The mark is stored with its length in front: byte 14, then the 14 letters, which makes the
    // 15 bytes compared here.
    EXPECT_EQ(bytes.left(15), QByteArray("\x0eSELFEXTRACTING"));
    const auto back = TSelfExtractTrailer::decode(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->FilesStart, 2000);
    EXPECT_EQ(back->FilesEnd, 4999);
    // Offsets out of order or a wrong mark are no trailer.
    EXPECT_FALSE(TSelfExtractTrailer::decode(TSelfExtractTrailer {1000, 900, 0, 0}.encode()));
    QByteArray wrong = bytes;
    // Index 3 is the third letter of the mark, since index 0 holds the length.
    wrong[3] = 'x';
    EXPECT_FALSE(TSelfExtractTrailer::decode(wrong));
    // A file too short for its trailer's offsets.
    const QString short_ = writeFile("setup/short.exe", QByteArray(100, 'a') + bytes);
    // The file is 100 + 56 = 156 bytes long, while its trailer speaks of offsets up to 4999. The
    // trailer alone decodes well, so read must compare the offsets with the file.
    EXPECT_EQ(messageOf<IEInstall>([&] { TSelfExtractTrailer::read(short_); }),
        "Could not read the extraction info from the archive file " + short_
            + " when trying to find the correct offset into the self extracting file");

    // The second record has a name of 45 characters and a version of 25, both longer than their
    // fields.
    const QList<TRemoteFileRecord> records = {{120, 36000.5, "InstallFile1", "6.0.0.1"},
        {7, 0, QString(45, 'n'), QString(25, '9')}};
    const QByteArray list = EncodeRemoteFileList(records);
    // Four bytes come before the records, and each record takes 72, so two of them make 148. That
    // is why the first 100 bytes alone are refused at the end of the test.
    EXPECT_EQ(list.size(), 4 + 2 * 72);
    const QList<TRemoteFileRecord> read = DecodeRemoteFileList(list, "filelist.lst");
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].Name, "InstallFile1");
    EXPECT_EQ(read[0].Date, 36000.5);
    // The name field has 40 bytes and the version field 20, but one byte of each is kept back,
    // leaving 39 and 19 characters.
    EXPECT_EQ(read[1].Name, QString(39, 'n'));
    EXPECT_EQ(read[1].Version, QString(19, '9'));
    // A field filled to its last byte reads as it would be written again.
    QByteArray full = list;
    // 4 + 72 skips to the second record. Its name starts at byte 12 and fills 40 bytes, and its
    // version starts at 52 and fills the last 20.
    full.replace(4 + 72 + 12, 40, QByteArray(40, 'm'));
    full.replace(4 + 72 + 52, 20, QByteArray(20, '8'));
    const QList<TRemoteFileRecord> cut = DecodeRemoteFileList(full, "filelist.lst");
    EXPECT_EQ(cut[1].Name, QString(39, 'm'));
    EXPECT_EQ(cut[1].Version, QString(19, '8'));
    EXPECT_EQ(messageOf<IEInstall>([&] { DecodeRemoteFileList(list.left(100), "filelist.lst"); }),
        "Cannot read the remote list of files: filelist.lst");
}

TEST_F(InstallRun, TheRecordBelongsToTheInstallerProgram)
{
    using kwa::registry::Key;
    using kwa::registry::Root;
    // True creates a record when none matches; false only looks and returns empty text if there is
    // none.
    const QString first = install->FindInstallRecord(true);
    EXPECT_EQ(first, InstallRecordsKey + "\\Install0");
    // The same program copied elsewhere finds its record.
    const QString copy = root.file("elsewhere/KwaInstall");
    QDir().mkpath(root.file("elsewhere"));
    ASSERT_TRUE(QFile::copy(install->ProgramPath(), copy));
    const QString original = install->ProgramPath();
    install->SetProgramPath(copy);
    EXPECT_EQ(install->FindInstallRecord(false), first);
    // Finding the record from a new place also updates its stored path to the copy.
    EXPECT_EQ(Key::open(Root::LocalMachine, first)->readString("Path"), copy);
    // Another program of the same size and time is another installer.
    QFile other(copy);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // The text has the same length as the original and gets the same time below, so only the
    // contents differ. The search therefore cannot rest on size and time alone.
    other.write("installer PROGRAM");
    other.close();
    setDate(copy, QFileInfo(original).lastModified());
    EXPECT_EQ(install->FindInstallRecord(false), QString());
    EXPECT_EQ(install->FindInstallRecord(true), InstallRecordsKey + "\\Install1");

    // Unfinished work of the record.
    install->SetProgramPath(original);
    // The unfinished list is kept under the key set here, so it has to be chosen before any work
    // is added.
    SetInstallRecordKey(install->FindInstallRecord(false));
    install->AddUnfinished("InstallFile1", 0);
    install->AddUnfinished("C:\\Windows\\Temp\\bat1.bat", 1);
    EXPECT_EQ(install->UnfinishedCount(), 2);
    EXPECT_EQ(install->ReadUnfinished(), QStringList({"InstallFile1;0", "C:\\Windows\\Temp\\bat1.bat;1"}));
    install->ClearUnfinished();
    EXPECT_TRUE(install->ReadUnfinished().isEmpty());
    install->DeleteInstallRecord();
    EXPECT_FALSE(Key::exists(Root::LocalMachine, first));
    EXPECT_TRUE(Key::exists(Root::LocalMachine, InstallRecordsKey + "\\Install1"));
    // Once its record is deleted, adding work raises an error and does not bring the key back.
    EXPECT_EQ(messageOf<IEInstall>([&] { install->AddUnfinished("x", 0); }),
        "The TInstall could not either write or read unfinished business from the registry");
    // Deleting the first record left the second untouched. When the last one goes, the empty keys
    // above it are removed as well.
    SetInstallRecordKey(InstallRecordsKey + "\\Install1");
    install->DeleteInstallRecord();
    EXPECT_FALSE(Key::exists(Root::LocalMachine, "\\Software\\Brimwell"));
}

TEST_F(InstallRun, RunOnceCommandIsQuoted)
{
    // The folder name has a blank, so the whole -s argument must come back in quotes. "-r" is
    // added in front of the switches that were given.
    install->Loaded({"-s" + root.file("my setup"), "-c"});
    EXPECT_EQ(install->RunOnceCommand(),
        "\"" + install->ProgramPath() + "\" -r \"-s" + root.file("my setup") + "\" -c");
    install->RegisterRunOnce();
    // The second registration does not overwrite the first; it goes in under the same name with a
    // 1 added.
    install->RegisterRunOnce();
    auto key = kwa::registry::Key::open(kwa::registry::Root::LocalMachine, RunOnceKey);
    EXPECT_EQ(key->valueNames(), QStringList({"BrimwellUnfinished", "BrimwellUnfinished1"}));
}

TEST_F(InstallRun, CleanupRemovesOnlyWhatTheInstallerPlaced)
{
    const QString folder = root.file("setup");
    // The copy beside the program is the one to be removed. The list below names it by its path in
    // the kit, so cleanup has to match it by file name within the setup folder.
    root.writeFile("setup/IDAPINST.DLL", "presetup");
    root.writeFile("setup/files.1", "archive");
    root.writeFile("setup/notes.txt", "the user's");
    install->SetPresetupFiles({"C:\\Kit\\IDAPINST.DLL", "  "});
    EXPECT_EQ(install->PresetupFiles().size(), 1);
    // Presetup files are compared by name alone, without folder or case, so this one counts as
    // already listed. The blank entry above was dropped for its part.
    install->AddPresetupFile("D:\\Other\\idapinst.dll", true);
    EXPECT_EQ(install->PresetupFiles().size(), 1);
    install->Loaded({"-s" + folder, "-c"});
    install->Cleanup();
    EXPECT_FALSE(QFile::exists(folder + "/IDAPINST.DLL"));
    EXPECT_TRUE(QFile::exists(folder + "/notes.txt"));
    EXPECT_TRUE(QFile::exists(folder + "/files.1"));
    // The program file itself goes only when the component is destroyed, after Cleanup has dealt
    // with the rest. The pointer is cleared because the object is gone.
    delete install;
    install = nullptr;
    // The program goes; the folder stays, since it is not empty.
    EXPECT_FALSE(QFile::exists(folder + "/KwaInstall"));
    EXPECT_TRUE(QFile::exists(folder + "/notes.txt"));
    EXPECT_TRUE(QDir(folder).exists());
}

TEST_F(InstallRun, OneInstallAtATime)
{
    QWidget other;
    // The second component throws from its constructor, and the check below shows that the failed
    // attempt does not displace the current install.
    EXPECT_EQ(messageOf<IEInstall>([&] { TInstall second(&other); }),
        "The TInstall component does not currently support the use of 2 TInstall components in the same project");
    EXPECT_EQ(CurrentInstall(), install);
    // The net location has to be assigned before the distribute type, since a web install without
    // one is refused at once.
    EXPECT_EQ(messageOf<IEInstallNetLocNil>([&] { install->SetDistributeType(dtWeb); }),
        "Must assign a net location via the NetLocation property before you can set the distribute type");
}
