/*
 * Builds small installs, runs them, and checks the desktop entries, internet shortcuts, folder
 * descriptions and registry lists they leave behind. The fixture supplies a container, a file
 * group and one program file; a test that runs an install adds its links first, then calls
 * Compress and Process in that order, and reads the results through Windows-style paths. Two tests
 * go further: execArguments takes the written Exec line apart as a desktop does, and the command
 * is started as a real process whose output file shows what it was given.
 */
#include "installer/shell_links.h"

#include "installer/engine_routines.h"
#include "installer/install_file.h"
#include "installer/program_manager.h"
#include "installer/uninstall_exe.h"
#include "tests/installer/archive_fixture.h"
#include "tests/installer/test_install.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raised_message.h"
#include "tests/support/read_file.h"
#include "platform/paths/paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace kwa::installer;

class ShellLinks : public InstallerTest
{
protected:
    // The owner handed to the components; the fixture and its tests delete none of them by hand.
    QObject form;
    TestInstall *install = nullptr;
    TInstallFileGroup *group = nullptr;
    TCustomInstallFile *program = nullptr;

    void SetUp() override
    {
        install = new TestInstall(&form);
        install->setObjectName("Install");
        install->product = "Polling Package";
        // With no folder type for the archive its path is given in full. The destination is a
        // folder type plus a part relative to it: the program files folder and \My Shop make
        // C:\Program Files\My Shop, which the tests expect below.
        install->SetArchiveFileType(nullptr);
        install->SetArchiveFile("C:\\setup\\files.1");
        install->SetDestDirType(FindStandard<TpsProgramFiles>());
        install->SetDestDir("\\My Shop");
        group = new TInstallFileGroup(&form, install);
        group->setObjectName("Programs");
        program = TCustomInstallFile::CreateInContainer(&form, group, writeFile("src/KwaParlan.exe", "program"));
        program->setObjectName("InstallFile1");
    }

    // Decodes the bytes without touching line ends, so the tests can tell \n from \r\n.
    QString text(const QString &windowsPath) const { return QString::fromUtf8(read(windowsPath)); }
};

// Pins how a name is completed from three sources: the name already there, the location and the
// target.
TEST_F(ShellLinks, LinkNameRules)
{
    TInstallShellLink link(&form);
    link.setObjectName("Link");
    struct Case
    {
        // The name in place before the change matters, because its extension is carried over:
        // Shop.txt becomes Shop.lnk after Old.lnk, but Shop.LNK after a blank name.
        QString previous, given, result;
    };
    const Case cases[] = {
        {"", "Shop.txt", "Shop.LNK"},
        {"Old.lnk", "Shop.txt", "Shop.lnk"},
        {"", "Shop.LNK", "Shop.LNK"},
        {"", "Site.url", "Site.url"},
    };
    for (const Case &c : cases) {
        // One link serves all the rows, so the previous name is set first, blank included, to keep
        // a row from depending on the one before it.
        link.SetLinkName(c.previous);
        link.SetLinkName(c.given);
        EXPECT_EQ(link.LinkName(), c.result) << c.given.toStdString();
    }
    // A nameless link takes the address after "http://", in any case.
    link.SetLinkName("");
    link.SetObjectLocation("hTTp://www.example.com");
    EXPECT_EQ(link.LinkName(), "www.example.com.URL");
    // A name that is nothing but an extension still takes its base from the location:
    // C:\Tools\report.exe gives report, and .LNK stays as written.
    link.SetLinkName(".LNK");
    link.SetObjectLocation("C:\\Tools\\report.exe");
    EXPECT_EQ(link.LinkName(), "report.LNK");
    // A target names the link and becomes its container; ".URL" drops the target.
    TInstallShellLink target(&form);
    target.setObjectName("ToProgram");
    // No name has been set on this link, so it comes from the target: KwaParlan.exe gives
    // KwaParlan.lnk, with the extension in lower case, unlike the .LNK a typed name gets.
    target.SetObjectLink(program);
    EXPECT_EQ(target.LinkName(), "KwaParlan.lnk");
    EXPECT_EQ(target.Container(), program);
    // A link to a component has no location text of its own; the path is worked out from the
    // target.
    EXPECT_EQ(target.ObjectLocation(), QString());
    target.SetLinkName("Web.URL");
    EXPECT_EQ(target.ObjectLink(), nullptr);
}

// One run covers the three kinds of file a link can produce, a desktop entry, a .directory file
// and an internet shortcut, and then the registry entries the uninstaller works from.
TEST_F(ShellLinks, DesktopEntriesInternetShortcutsAndTheUninstallList)
{
    auto *uninstaller = new TUninstallEXE(&form);
    uninstaller->setObjectName("UninstallEXE");
    uninstaller->SetContainer(install);
    // The section call drops the last part of the native path, so .../src/un/kwa-uninstall leaves
    // the folder .../src/un.
    uninstaller->SetIncludeFromDir(NativePath(writeFile("src/un/kwa-uninstall", "un")).section('/', 0, -2));
    uninstaller->SetFileName("kwa-uninstall");
    // The file is called kwa-uninstall at its source but uninstall.exe once installed; both the
    // menu entry and the registry command must use the installed name.
    uninstaller->SetDestName("uninstall.exe");
    auto *menu = new TMainLinkGroup(&form);
    menu->setObjectName("MainFolder");
    menu->SetContainer(install);
    menu->SetDestDir("\\VANTILL SYSTEMS");
    // The group made above must exist for this check. The second constructor raises, so that
    // object never comes into being and the first group stays the one in use.
    EXPECT_EQ(messageOf<IEShellLinkGroup>([&] { TMainLinkGroup second(&form); }),
        "You can only have one TMainLinkGroup component in your project");
    // The main links are given no container here, yet their entries land in the folder of the main
    // link group.
    auto *toProgram = new TInstallMainLink(&form);
    toProgram->setObjectName("InstallMainLink");
    toProgram->SetObjectLink(program);
    toProgram->SetLinkName("Parlan KWA.LNK");
    // In parameters %i stands for the install folder and %% for one percent sign, so this means
    // C:\Program Files\My Shop\data 100%. Writing the Exec line doubles the percent sign again.
    toProgram->Parameters = "%i\\data 100%%";
    auto *toUninstall = new TInstallMainLink(&form);
    toUninstall->setObjectName("InstallMainLink1");
    toUninstall->SetObjectLink(uninstaller);
    toUninstall->SetLinkName("Uninstall Parlan.LNK");
    auto *web = new TInstallShellLink(&form);
    web->setObjectName("Web");
    web->SetContainer(install);
    web->SetDestDirType(FindStandard<TpsDesktopMenu>());
    web->SetObjectLocation("https://www.example.com/kwa?x=1");
    web->SetLinkName("Kwa web.URL");
    // Main links accept just the main link group as container, so the install itself is refused,
    // with a message that names the rule.
    EXPECT_EQ(messageOf<IEInstallShellLink>([&] { toProgram->SetContainer(install); }),
        "The TMainLinkGroup component must be the Container for TInstallMainLink and TSubLinkGroup components");

    // Process installs from the archive that Compress writes, so this order cannot be turned
    // round, and the links and files must be set up before it.
    install->Compress(TFileContainer::coAppendToContainer);
    install->Process();

    const QString folder = ProgramMenuFolder() + "\\VANTILL SYSTEMS";
    const QString programPath = NativePath("C:\\Program Files\\My Shop\\KwaParlan.exe");
    // The link was named Parlan KWA.LNK; on disk the .LNK gives way to .desktop.
    const QString entry = text(folder + "\\Parlan KWA.desktop");
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("Name=Parlan KWA\n"));
    // Quoted program, one quoted argument, "%" doubled, backslashes escaped.
    EXPECT_TRUE(entry.contains("Exec=env \"KWA_ROOT=" + kwa::paths::root() + "\" \"" + programPath + "\" \"C:\\\\\\\\Program Files\\\\\\\\My Shop\\\\\\\\data 100%%\"\n"))
        << entry.toStdString();
    // Right text is not enough: the entry file must carry the execute permission too.
    EXPECT_TRUE(QFileInfo(NativePath(folder + "\\Parlan KWA.desktop")).isExecutable());
    // This link was given no parameters. The link to the uninstaller adds the product name itself,
    // as one quoted argument, so that the uninstaller knows which product to remove.
    EXPECT_TRUE(text(folder + "\\Uninstall Parlan.desktop").contains("uninstall.exe\" \"Polling Package\"\n"));
    // The whole file is compared. The name shown for the folder is the last part of the group's
    // destination.
    EXPECT_EQ(text(folder + "\\.directory"), "[Desktop Entry]\nType=Directory\nName=VANTILL SYSTEMS\n");
    // An internet shortcut keeps its .URL name and has \r\n line ends, where the desktop entries
    // use \n.
    EXPECT_EQ(text(DesktopFolder() + "\\Kwa web.URL"), "[InternetShortcut]\r\nURL=https://www.example.com/kwa?x=1\r\n");

    // Every link file is listed for the uninstaller, the program group too.
    QStringList listed;
    const QString files = UninstallKeyBase + "Polling Package\\Files";
    // The values are numbered from 1: Entries holds the count and File1, File2 and so on hold the
    // paths. A missing key reads as "0", so the loop is skipped and the checks below fail.
    for (int i = 1; i <= ReadRegString(rkLocalMachine, files, "Entries", "0").toInt(); ++i)
        listed << ReadRegString(rkLocalMachine, files, "File" + QString::number(i), "");
    EXPECT_TRUE(listed.contains(folder + "\\Parlan KWA.desktop"));
    EXPECT_TRUE(listed.contains(folder + "\\.directory"));
    EXPECT_TRUE(listed.contains(DesktopFolder() + "\\Kwa web.URL"));
    // The entry's command is quoted.
    EXPECT_EQ(ReadRegString(rkLocalMachine, UninstallKeyBase + "Polling Package", "UninstallString", ""),
        "\"" + NativePath("C:\\Program Files\\My Shop\\uninstall.exe") + "\" \"Polling Package\"");
}

// The arguments of a desktop entry's Exec line as a desktop reads them: the
// value's escapes undone, then quoted arguments and "%%" read.
static QStringList execArguments(const QString &entry)
{
    // Without an Exec line this stays empty and so does the returned list; callers must check
    // before taking the first argument. With several such lines the last one counts.
    QString value;
    for (const QString &line : entry.split(u'\n')) {
        if (line.startsWith("Exec="))
            value = line.mid(5);
    }
    // The first of two unescaping passes, which must stay in this order. Four backslashes in the
    // file become two here and one in the quoted argument below, so "C:\\\\Tools" ends as
    // C:\Tools.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar c = value[++i];
            unescaped += c == u's' ? QChar(u' ') : c == u'n' ? QChar(u'\n') : c == u't' ? QChar(u'\t') : c;
        } else
            unescaped += value[i];
    }
    QStringList arguments;
    QString current;
    // The flag any records that the current argument had quotes, so that "" yields an empty
    // argument instead of disappearing.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        // A backslash escapes the next character inside quotes; outside them it is an ordinary
        // character.
        if (quoted && c == u'\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%') {
            // Two percent signs give one, in or out of quotes, so 100%% is read as 100%. The
            // second is skipped so that it is not looked at again.
            current += c;
            ++i;
        } else if (c == u' ' && !quoted) {
            // Several blanks in a row end one argument and add no empty ones.
            if (any || !current.isEmpty())
                arguments << current;
            current.clear();
            any = false;
        } else
            current += c;
    }
    // The last argument has no blank after it to end it.
    if (any || !current.isEmpty())
        arguments << current;
    return arguments;
}

// The program's link, started as the desktop starts it (without KWA_ROOT in
// its environment), runs the program on the root it was installed into.
TEST_F(ShellLinks, TheProgramsLinkStartsItOnTheInstallsRoot)
{
    const QString ran = root.file("ran.txt");
    // Overwrites the file SetUp registered, which has to happen before Compress packs its
    // contents. The installed program is then a script that writes KWA_ROOT on the first line and
    // its arguments on the lines after.
    writeFile("src/KwaParlan.exe", ("#!/bin/sh\nprintf '%s\\n' \"$KWA_ROOT\" \"$@\" > '" + ran + "'\n").toUtf8());
    auto *menu = new TMainLinkGroup(&form);
    menu->setObjectName("MainFolder");
    menu->SetContainer(install);
    menu->SetDestDir("\\VANTILL SYSTEMS");
    auto *toProgram = new TInstallMainLink(&form);
    toProgram->setObjectName("InstallMainLink");
    toProgram->SetObjectLink(program);
    toProgram->SetLinkName("Parlan KWA.LNK");
    toProgram->Parameters = "%i\\data";
    install->Compress(TFileContainer::coAppendToContainer);
    install->Process();

    const QStringList command = execArguments(text(ProgramMenuFolder() + "\\VANTILL SYSTEMS\\Parlan KWA.desktop"));
    ASSERT_FALSE(command.isEmpty());
    QProcess desktop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value inherited from the test's own environment would hide an entry that fails to set the
    // root.
    environment.remove("KWA_ROOT");
    desktop.setProcessEnvironment(environment);
    // The arguments go to the process as a list with no shell between, so blanks in the paths
    // cannot split them.
    desktop.start(command.first(), command.mid(1));
    // Also false when the process could not be started; the 30 seconds keep a hanging one from
    // blocking the tests.
    ASSERT_TRUE(desktop.waitForFinished(30000));
    EXPECT_EQ(desktop.exitCode(), 0);
    // value() gives an empty string for a missing line, so a program that wrote nothing fails the
    // check instead of reading past the list.
    EXPECT_EQ(QString::fromUtf8(readFile(ran)).split(u'\n').value(0), kwa::paths::root());
    EXPECT_EQ(QString::fromUtf8(readFile(ran)).split(u'\n').value(1), "C:\\Program Files\\My Shop\\data");
}

// A link to a document (the help file) opens it with the desktop's opener, as
// a shell link does on the original system; the program's link keeps its
// root. Both are started as the desktop starts them, with an opener that
// tells what it was given.
TEST_F(ShellLinks, ALinkToADocumentOpensItWithTheDesktopsOpener)
{
    const QString opened = root.file("opened.txt");
    const QString bin = root.file("bin");
    QDir().mkpath(bin);
    QFile opener(bin + "/xdg-open");
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // The script writes the number of its arguments first, which shows whether a path with blanks
    // arrived in one piece.
    opener.write(("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + opened + "'\n").toUtf8());
    opener.close();
    // A newly written file is not executable, so the permission is added after the script is
    // complete and closed.
    opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    auto *help = TCustomInstallFile::CreateInContainer(&form, group, writeFile("src/Qd4help.hlp", "help"));
    help->setObjectName("InstallFile3");
    auto *menu = new TMainLinkGroup(&form);
    menu->setObjectName("MainFolder");
    menu->SetContainer(install);
    menu->SetDestDir("\\VANTILL SYSTEMS");
    auto *toHelp = new TInstallMainLink(&form);
    toHelp->setObjectName("InstallMainLink2");
    toHelp->SetObjectLink(help);
    toHelp->SetLinkName("Qd4 Help Files.LNK");
    auto *toProgram = new TInstallMainLink(&form);
    toProgram->setObjectName("InstallMainLink");
    toProgram->SetObjectLink(program);
    toProgram->SetLinkName("Parlan KWA.LNK");
    install->Compress(TFileContainer::coAppendToContainer);
    install->Process();
    // The Program Manager's items are desktop entries too.
    ProgramManager().CreateGroup("Kwa Tools");
    // AddItem puts the item into the selected group, the one CreateGroup has just made. The quoted
    // Windows path must come out as the native path of the document.
    ProgramManager().AddItem(
        "\"C:\\Program Files\\My Shop\\Qd4help.hlp\"", "Help", "", 0, "\"C:\\Program Files\\My Shop\"", "");

    const QString helpPath = NativePath("C:\\Program Files\\My Shop\\Qd4help.hlp");
    const QString menuFolder = ProgramMenuFolder() + "\\VANTILL SYSTEMS";
    EXPECT_TRUE(text(menuFolder + "\\Parlan KWA.desktop").contains("Exec=env \"KWA_ROOT="));
    // The same document is opened twice, through an installer link and through a Program Manager
    // item, and both must behave alike.
    for (const QString &entry : {menuFolder + "\\Qd4 Help Files.desktop", ProgramMenuFolder() + "\\Kwa Tools\\Help.desktop"}) {
        SCOPED_TRACE(entry.toStdString());
        const QStringList command = execArguments(text(entry));
        ASSERT_FALSE(command.isEmpty()) << text(entry).toStdString();
        // Removes the output of the round before, which would otherwise pass for this round's.
        QFile::remove(opened);
        QProcess desktop;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("KWA_ROOT");
        environment.insert("PATH", bin + ":" + environment.value("PATH"));
        desktop.setProcessEnvironment(environment);
        // QProcess looks up a bare program name with the test's own PATH, not the one set for the
        // child, so a direct xdg-open is given its full path.
        desktop.setProgram(command.first() == "xdg-open" ? bin + "/xdg-open" : command.first());
        desktop.setArguments(command.mid(1));
        desktop.start();
        ASSERT_TRUE(desktop.waitForFinished(30000));
        EXPECT_EQ(desktop.exitCode(), 0);
        // One argument and then the native path: the blanks in Program Files and My Shop have not
        // split it. Taking two items leaves out the empty one after the last line end.
        EXPECT_EQ(QString::fromUtf8(readFile(opened)).split(u'\n').mid(0, 2), QStringList({"1", helpPath}));
    }
}

TEST_F(ShellLinks, ALinkToASkippedFileIsNotMadeButListed)
{
    // The program belongs to the compact install while the run is a full one, so the link's target
    // is skipped and the link has nothing to point to.
    program->SetInstallTypes(InstallTypeBit(itCompact));
    install->SetCurrentInstallType(itFull);
    auto *link = new TInstallShellLink(&form);
    link->setObjectName("Link");
    link->SetContainer(install);
    link->SetDestDirType(FindStandard<TpsDesktopMenu>());
    link->SetObjectLink(program);
    link->SetLinkName("Parlan.LNK");
    install->Compress(TFileContainer::coAppendToContainer);
    install->Process();
    EXPECT_FALSE(FileExists(DesktopFolder() + "\\Parlan.desktop"));
    // The link's path is the first one listed although no such file was written.
    EXPECT_EQ(ReadRegString(rkLocalMachine, UninstallKeyBase + "Polling Package\\Files", "File1", ""),
        DesktopFolder() + "\\Parlan.desktop");
    link->SetLinkName("");
    // Install is called directly, outside a run. The message names the component, Link, since the
    // link name is what is missing.
    EXPECT_EQ(messageOf<IEInstallShellLink>([&] { link->Install(); }),
        "The LinkName is blank for Link and therefore could not be installed");
}

TEST_F(ShellLinks, ProgramGroupItems)
{
    // The manager is shared and remembers its selected group, so the calls below that name no
    // group work on the one created last.
    TProgramManager &manager = ProgramManager();
    manager.CreateGroup("Kwa Tools");
    EXPECT_EQ(manager.SelectedGroup(), "Kwa Tools");
    EXPECT_EQ(manager.ItemCount(), 0);
    manager.AddItem("\"C:\\Tools\\poll.exe\" -x", "Poll", "", 0, "\"C:\\Tools\"", "");
    manager.AddItem("\"C:\\Tools\\send.exe\"", "Send", "", 0, "\"C:\\Tools\"", "");
    EXPECT_EQ(manager.ItemCount(), 2);
    // Items are numbered from 1 in the order they were added. FindItem compares case-sensitively
    // and gives -1 when nothing matches.
    EXPECT_EQ(manager.FindItem("Send"), 2);
    EXPECT_EQ(manager.FindItem("send"), -1);
    EXPECT_EQ(manager.ItemField(1, 1), "Poll");
    // Takes the named item out and puts nothing in its place; the replacement would be a separate
    // AddItem. Of the two items Send is left, hence the count of 1 below.
    manager.ReplaceItem("Poll");
    EXPECT_EQ(manager.FindItem("Poll"), -1);
    // Creating the group again keeps its items.
    manager.CreateGroup("Kwa Tools");
    EXPECT_EQ(manager.ItemCount(), 1);
    QStringList groups;
    manager.GetGroups(groups);
    EXPECT_TRUE(groups.contains("Kwa Tools"));
}
