/*
 * Builds the install definition in the window's constructor, runs it from the window's first show,
 * and corrects the machine's database settings once the objects are installed. The constructor
 * works from the outside in: the install first, then groups, files, aliases, links and pages,
 * because later objects are handed pointers to earlier ones. ChangeBDE takes the aliases as it
 * finds them in the engine's configuration, calls DeleteIcon to clear empty leftovers, and then
 * searches for the data folders. Folder and alias names are plain text shared between the
 * constructor, ChangeBDE and DeleteIcon, so a renamed folder or alias has to be changed in each
 * place that spells it.
 */
#include "installer/parlan_install.h"

#include "installer/data_divide.h"
#include "installer/engine_routines.h"
#include "installer/install_alias.h"
#include "installer/install_bde.h"
#include "installer/install_file.h"
#include "installer/kit_pages.h"
#include "installer/path_specifiers.h"
#include "installer/shell_links.h"
#include "installer/uninstall_exe.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/registry/registry.h"
#include "platform/ui/alt_keys.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/message_dialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace kwa::installer {

namespace {

using kwa::ui::DialogButton;
using kwa::ui::DialogType;

// Fixed on C:, whatever folder was picked during the install. ChangeBDE uses it as the last place
// to look for a data folder and as the default home of the brand folder.
const QString VantillFolder = QStringLiteral("C:\\Program Files\\VANTILL SYSTEMS");

// Removes a folder when it is empty (a missing or full folder stays as it is).
void removeWhenEmpty(const QString &folder)
{
    const QString native = NativePath(folder);
    // QDir::isEmpty does not count hidden entries, but rmdir refuses a folder that holds any
    // entry. A folder with just hidden files therefore passes this test and still stays, and the
    // failed rmdir is ignored.
    if (QDir(native).exists() && QDir(native).isEmpty())
        QDir().rmdir(native);
}

// Moves a file into a folder: renamed, else copied and the source deleted.
void moveFileInto(const QString &file, const QString &folder)
{
    const QString from = NativePath(file);
    const QString to = NativePath(folder) + u'/' + QFileInfo(from).fileName();
    // QFile::rename does not overwrite, so a file of the same name in the target folder also leads
    // to the copy below.
    if (QFile::rename(from, to))
        return;
    // Tested before the target is removed, so that a read-only source raises the error while both
    // files are still in place.
    if (!QFileInfo(from).isWritable())
        throw IEInstall(QStringLiteral("Cannot move file %s"), {file});
    // QFile::copy refuses an existing target, so the old one goes first; a missing target just
    // makes remove return false. If the copy works but the source cannot be deleted, the error is
    // raised with the file present in both folders.
    QFile::remove(to);
    if (!QFile::copy(from, to) || !QFile::remove(from))
        throw IEInstall(QStringLiteral("Cannot move file %s"), {file});
}

// The drive letter and the rest of a Windows folder ("D", "\Old\Data");
// a folder without a drive lies on C:.
std::pair<QString, QString> splitDrive(const QString &folder)
{
    // The size test guards at(1) for folders of fewer than two characters. "d:\Old\Data" gives "D"
    // and "\Old\Data", and an empty folder gives "C" and an empty rest.
    if (folder.size() >= 2 && folder.at(1) == u':')
        return {folder.left(1).toUpper(), folder.mid(2)};
    return {QStringLiteral("C"), folder};
}

// Reads the install types from the group at the time of the call, so the group must have its types
// before its files are made. The id is the caller's to keep distinct: the definition uses 1, 2
// (the uninstaller, made without this function), 11, 48, 50, 97 and 98.
TCustomInstallFile *makeFile(QObject *owner, const QString &name, TInstallContainer *group, const QString &from,
    const QString &fileName, const QString &destName, int order, int id)
{
    auto *file = new TInstallFile(owner);
    file->setObjectName(name);
    file->SetContainer(group);
    file->SetIncludeFromDir(from);
    file->SetFileName(fileName);
    file->SetDestName(destName);
    file->SetUniqueID(id);
    file->SetOrder(order);
    file->SetInstallTypes(group->InstallTypes());
    return file;
}

} // namespace

void SetUpKwaInstall()
{
    kwa::ui::installMessageBoxes();
    kwa::ui::keepAltKeys();
    QCoreApplication::setApplicationName(QStringLiteral("KwaInstall"));
}

// cleanPath drops a trailing slash, so "/opt/kit/" gives "/opt/kit" and "/opt/kit/install-files".
// The two program names keep the defaults of the struct, and nothing here checks that the folders
// exist.
TParlanSources TParlanSources::beside(const QString &programFolder)
{
    TParlanSources sources;
    sources.Programs = QDir::cleanPath(programFolder);
    sources.Files = sources.Programs + QStringLiteral("/install-files");
    return sources;
}

TfrmParlanInstall::TfrmParlanInstall(const TParlanSources &sources, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmParlanInstall"));
    setWindowTitle(MakerName);
    resize(692, 481);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // The selector names this one window by its object name, so the gradient is not inherited by
    // the labels and dialogs parented to it. It stops matching if the object name set above
    // changes.
    setStyleSheet(QStringLiteral("QWidget#frmParlanInstall { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                 "stop:0 #8080ff, stop:1 #000040); }"));
    auto *layout = new QVBoxLayout(this);
    lblTitle = new QLabel(QStringLiteral("Polling Package: KWA Full Install"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont title(QStringLiteral("Arial"));
    title.setBold(true);
    title.setPixelSize(27);
    lblTitle->setFont(title);
    lblTitle->setStyleSheet(QStringLiteral("color: white"));
    layout->addWidget(lblTitle, 0, Qt::AlignTop | Qt::AlignHCenter);
    layout->addStretch(1);

    RegisterParlanPages();

    // The install.
    Install1 = new TInstall(this);
    Install1->setObjectName(QStringLiteral("Install1"));
    Install1->SetMainForm(this);
    Install1->SetUseLoadingProgram(false);
    Install1->SetDestDirType(FindStandard<TpsProgramFiles>());
    // VantillFolder, ChangeBDE and DeleteIcon spell out this same folder name under Program Files.
    Install1->SetDestDir(QStringLiteral("\\VANTILL SYSTEMS"));
    Install1->GroupName = QStringLiteral("Main");
    Install1->SetInstallTypes(InstallTypeBit(itFull));
    Install1->Information.CompanyName = MakerName;
    Install1->Information.ProductName = QStringLiteral("Polling Package");
    Install1->Information.Version = QStringLiteral("6.0");
    Install1->SetHideMainForm(false);
    Install1->Reboot = false;
    Install1->OnAfterInstallObjects = [this](TFileContainer *sender, bool aborted) { ChangeBDE(sender, aborted); };
    // Cancel, Escape and the window's close on any page, and Cancel while
    // copying or asking for a disk, stop the installation only when the user
    // says so; No (the default, and closing the question) goes on.
    Install1->OnUserAbort = [](TCustomInstall *install, bool &flag) {
        flag = kwa::ui::messageDlg(UserAbortQuestion.arg(install->Information.ProductName),
                   DialogType::Confirmation, DialogButton::Yes | DialogButton::No, DialogButton::No)
            == kwa::ui::ModalResult::Yes;
    };

    // The database engine set: its carried configuration.
    InstallBDE = new TInstallBDE(this, Install1);
    InstallBDE->setObjectName(QStringLiteral("InstallBDE"));
    InstallBDE->SetInstallTypes(InstallTypeBit(itFull));
    BDEConfigFile = makeFile(this, QStringLiteral("BDEConfigFile"), InstallBDE, sources.Files,
        QStringLiteral("IDAPI32.CNF"), QStringLiteral("IDAPI32.CNF"), 15, 11);
    BDEConfigFile->OverwriteMode = owAlways;

    auto group = [this](const QString &name, const QString &groupName, const QString &description, int order,
                     TInstallTypes types) {
        auto *g = new TInstallFileGroup(this, Install1);
        g->setObjectName(name);
        g->GroupName = groupName;
        // The groups without a description leave the list untouched instead of storing one empty
        // line in it.
        if (!description.isEmpty())
            g->Description = QStringList {description};
        g->SetInstallTypes(types);
        g->SetOrder(order);
        g->setProperty("Tag", 1);
        return g;
    };
    FileGroup = group(QStringLiteral("FileGroup"), QStringLiteral("Parlan"),
        QStringLiteral("This will install the parlan polling package."), 1, InstallTypeBit(itFull));
    FileGroup->SetDestDir(QStringLiteral("\\Parlan"));
    FileGroup1 = group(QStringLiteral("FileGroup1"), QStringLiteral("Help Files"),
        QStringLiteral("This will install the help files."), 2, InstallTypeBit(itFull));
    FileGroup1->SetDestDir(QStringLiteral("\\Parlan"));
    FileGroup2 = group(QStringLiteral("FileGroup2"), QStringLiteral("KWA Alias"), QString(), 3, InstallTypeBit(itFull));
    // ChangeBDE builds this name again from "\Qd4_", the brand "KWA" and "_DATA", and looks for
    // the folder of FileGroup4 as "\Qd4_QB_DATA".
    FileGroup2->SetDestDir(QStringLiteral("\\Qd4_KWA_DATA"));
    FileGroup3 = group(QStringLiteral("FileGroup3"), QStringLiteral("BDE System"), QString(), 4, InstallTypeBit(itAlways));
    FileGroup3->SetDestDirType(FindStandard<TpsSystem>());
    FileGroup4 = group(QStringLiteral("FileGroup4"), QStringLiteral("QB Alias"), QString(), 5, InstallTypeBit(itAlways));
    FileGroup4->SetDestDir(QStringLiteral("\\Qd4_QB_DATA"));

    // The source has the plain name from TParlanSources; the .exe ending comes from the
    // destination name.
    InstallFile1 = makeFile(this, QStringLiteral("InstallFile1"), FileGroup, sources.Programs, sources.MainProgram,
        QStringLiteral("KwaParlan.exe"), 0, 1);
    InstallFile9 = makeFile(this, QStringLiteral("InstallFile9"), FileGroup1, sources.Files,
        QStringLiteral("qd4help.CNT"), QStringLiteral("qd4help.CNT"), 0, 98);
    InstallFile9->RegisterAsHelp = true;
    InstallFile3 = makeFile(this, QStringLiteral("InstallFile3"), FileGroup1, sources.Files,
        QStringLiteral("Qd4help.hlp"), QStringLiteral("Qd4help.hlp"), 1, 97);
    InstallFile3->RegisterAsHelp = true;
    // ChangeBDE moves this readme, and the one of FileGroup4, by file name when the data folders
    // turn out to be elsewhere.
    InstallFile = makeFile(this, QStringLiteral("InstallFile"), FileGroup2, sources.Files,
        QStringLiteral("Qd4_readme.txt"), QStringLiteral("Qd4_readme.txt"), 0, 48);
    InstallFile6 = makeFile(this, QStringLiteral("InstallFile6"), FileGroup4, sources.Files,
        QStringLiteral("Qd4_QB_readme.txt"), QStringLiteral("Qd4_QB_readme.txt"), 0, 50);

    UninstallEXE = new TUninstallEXE(this);
    UninstallEXE->setObjectName(QStringLiteral("UninstallEXE"));
    UninstallEXE->SetContainer(Install1);
    UninstallEXE->SetIncludeFromDir(sources.Programs);
    UninstallEXE->SetFileName(sources.Uninstaller);
    UninstallEXE->SetDestName(QStringLiteral("uninstall.exe"));
    UninstallEXE->SetUniqueID(2);
    UninstallEXE->SetOrder(0);

    // The aliases.
    auto alias = [this](const QString &name, const QString &aliasName, TInstallContainer *container) {
        auto *a = new TInstallAlias(this);
        a->setObjectName(name);
        a->SetContainer(container);
        a->AliasName = aliasName;
        a->Driver = QStringLiteral("PARADOX");
        a->SetParams({QStringLiteral("Path:%c")});
        // An alias from an older installation can thus keep its own path, so the folders of the
        // groups above are not a reliable guide to where an alias points. ChangeBDE reads the path
        // from the configuration for that reason.
        a->ReplaceExisting = false;
        return a;
    };
    KwaAlias = alias(QStringLiteral("InstallAlias"), QStringLiteral("Qd4_KWA_DATA"), FileGroup2);
    // ChangeBDE finds this alias by searching the names for "PARLAN DATA" without regard to case.
    // Without a match it reports a failed install and leaves both aliases as they are.
    QBAlias = alias(QStringLiteral("InstallAlias1"), QStringLiteral("Parlan Data"), FileGroup4);

    // The links.
    MainFolder = new TMainLinkGroup(this);
    MainFolder->setObjectName(QStringLiteral("MainFolder"));
    MainFolder->SetContainer(Install1);
    MainFolder->SetDestDirType(FindStandard<TpsProgramMenu>());
    MainFolder->SetDestDir(QStringLiteral("\\VANTILL SYSTEMS"));
    // The target is passed as a pointer, so the files and the uninstaller must be made before
    // their links.
    auto mainLink = [this](const QString &name, const QString &linkName, TInstallContainer *target) {
        auto *link = new TInstallMainLink(this);
        link->setObjectName(name);
        link->SetObjectLink(target);
        link->SetLinkName(linkName);
        link->HotKey = 0;
        return link;
    };
    InstallMainLink = mainLink(QStringLiteral("InstallMainLink"), QStringLiteral("Parlan KWA.LNK"), InstallFile1);
    InstallMainLink2 = mainLink(QStringLiteral("InstallMainLink2"), QStringLiteral("Qd4 Help Files.LNK"), InstallFile3);
    InstallMainLink1 = mainLink(QStringLiteral("InstallMainLink1"), QStringLiteral("Uninstall Parlan.LNK"), UninstallEXE);
    InstallShellLink = new TInstallShellLink(this);
    InstallShellLink->setObjectName(QStringLiteral("InstallShellLink"));
    InstallShellLink->SetContainer(Install1);
    InstallShellLink->SetDestDirType(FindStandard<TpsDesktopMenu>());
    InstallShellLink->SetObjectLink(InstallFile1);
    InstallShellLink->SetLinkName(QStringLiteral("Parlan KWA.LNK"));

    // The pages and their managers.
    auto manager = [this](const QString &name, TManagerType type) {
        auto *m = new TDialogManager(this);
        m->setObjectName(name);
        m->SetContainer(Install1);
        m->ManagerType = type;
        DialogManagers << m;
        return m;
    };
    TDialogManager *before = manager(QStringLiteral("DialogManager"), dmBeforeInstall);
    TDialogManager *good = manager(QStringLiteral("DialogManager1"), dmAfterGoodInstall);
    TDialogManager *bad = manager(QStringLiteral("DialogManager2"), dmAfterBadInstall);
    TDialogManager *copy = manager(QStringLiteral("DialogManager3"), dmDuringCopyFiles);
    TDialogManager *disk = manager(QStringLiteral("DialogManager4"), dmChangeDisk);
    TDialogManager *reboot = manager(QStringLiteral("DialogManager5"), dmReboot);
    // Order counts within one manager: the pages before the install run from 10 to 60, and the
    // other managers start at 10 again. The steps of ten leave room to put a page between two
    // others.
    auto page = [this](TCustomBaseInstallDlg *p, const QString &name, TDialogManager *m, int order) {
        p->setObjectName(name);
        p->SetContainer(Install1);
        p->Order = order;
        p->SetDialogManager(m);
        return p;
    };
    page(new TWelcomeDlg(this), QStringLiteral("WelcomeDlg"), before, 10);
    // The cast holds because page returns the same pointer it was given, here a fresh TLicenseDlg;
    // the readme page below relies on the same.
    auto *licence = static_cast<TLicenseDlg *>(page(new TLicenseDlg(this), QStringLiteral("LicenseDlg"), before, 20));
    licence->Lines = {QStringLiteral("The polling package is licensed to the owner of the Kwa cash registers it "
                                     "serves, for use on the computers of that business."),
        QStringLiteral("It is provided as it is, without a warranty of any kind; ") + MakerName
            + QStringLiteral(" is not liable for damages arising from its use."),
        QStringLiteral("Copies may be made only to back up the installation.")};
    auto *readme = static_cast<TReadmeDlg *>(page(new TReadmeDlg(this), QStringLiteral("ReadmeDlg"), before, 30));
    readme->Lines = {QStringLiteral("     For clarification on using of the polling package "),
        QStringLiteral("please consult the owner's manual.  There is also a "),
        QStringLiteral("download available on our web site:"), QString(), QStringLiteral("          ") + WebAddress};
    page(new TInstallTypeDlg(this), QStringLiteral("InstallTypeDlg"), before, 40);
    page(new TInstallFileGroupsDlg(this), QStringLiteral("InstallFileGroupsDlg"), before, 50);
    page(new TSelectFolderDlg(this), QStringLiteral("SelectFolderDlg"), before, 60);
    page(new TGoodInstallationDlg(this), QStringLiteral("GoodInstallationDlg"), good, 10);
    page(new TBadInstallationDlg(this), QStringLiteral("BadInstallationDlg"), bad, 10);
    page(new TRebootDlg(this), QStringLiteral("RebootDlg"), reboot, 10);
    // The copy, disk and status dialogs do not go through page and get no Order. The first two
    // name their manager directly, and the status dialog has none.
    auto *copyDlg = new TCopyFileDlg(this);
    copyDlg->setObjectName(QStringLiteral("CopyFileDlg"));
    copyDlg->SetContainer(Install1);
    copyDlg->DialogManager = copy;
    auto *diskDlg = new TChangeDiskDlg(this);
    diskDlg->setObjectName(QStringLiteral("ChangeDiskDlg"));
    diskDlg->SetContainer(Install1);
    diskDlg->DialogManager = disk;
    auto *status = new TInstallStatusDlg(this);
    status->setObjectName(QStringLiteral("InstallStatusDlg"));
    status->SetContainer(Install1);
}

// Children left to Qt are deleted in QWidget's destructor, when the members of this class are
// already gone. Deleting the install here lets it end while the window and its list of managers
// are still whole.
TfrmParlanInstall::~TfrmParlanInstall()
{
    // The install goes before the objects that name it.
    delete Install1;
    // showEvent and closeEvent test this pointer before they use the install.
    Install1 = nullptr;
}

void TfrmParlanInstall::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_activationPosted || !Install1)
        return;
    // Set before the call is queued, so hiding and showing the window again does not start the
    // install a second time.
    m_activationPosted = true;
    // The zero timer lets the show event finish and starts the install from the event loop. With
    // the window as context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (Install1)
            Install1->FirstActivation();
    });
}

void TfrmParlanInstall::closeEvent(QCloseEvent *event)
{
    if (Install1 && Install1->Running()) {
        // The close is refused first, so this window stays open while the run deals with the
        // cancel.
        event->ignore();
        CancelShownWindow();
        return;
    }
    QWidget::closeEvent(event);
}

// Works in three parts, each with its own catch, so a failure in one shows its message and the
// next part still runs. Registry values are written at once, while changes to the configuration
// gather in config and reach the disk with the one save at the end. Loading and saving lie outside
// the catches, so their errors leave this method.
void TfrmParlanInstall::ChangeBDE(TInstallContainer *, bool)
{
    using registry::Key;
    using registry::Root;
    const QString settings = QStringLiteral("\\SOFTWARE\\Borland\\Database Engine\\Settings");
    kwa::dbconfig::EngineConfig config = kwa::dbconfig::EngineConfig::load();
    // 1. Shared tables.
    try {
        auto init = Key::open(Root::LocalMachine, settings + QStringLiteral("\\System\\INIT"));
        if (!init)
            throw EIRCannotWriteValue(settings + QStringLiteral("\\System\\INIT"));
        if (init->readString(QStringLiteral("LOCAL SHARE")).compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) != 0)
            init->writeString(QStringLiteral("LOCAL SHARE"), QStringLiteral("TRUE"));
        // Set even when the registry already said TRUE, so that both places agree. A failure to
        // open or write the key skips this line.
        config.setSetting(QStringLiteral("SYSTEM\\INIT"), QStringLiteral("LOCAL SHARE"), QStringLiteral("TRUE"));
    } catch (const Exception &) {
        kwa::ui::messageDlg(QStringLiteral("Unable to verify or upgrade registry."), DialogType::Error, DialogButton::Ok);
    }
    // 2. Table level and block size of new tables.
    try {
        const QString section = QStringLiteral("DRIVERS\\PARADOX\\TABLE CREATE");
        auto create = Key::open(Root::LocalMachine, settings + QStringLiteral("\\DRIVERS\\PARADOX\\TABLE CREATE"));
        if (!create)
            throw EIRCannotWriteValue(section);
        const QString level = create->readString(QStringLiteral("LEVEL"));
        // A level of "4" is raised to "7" in the registry and the configuration, while "7 " or "8"
        // stays as it is. Text that is not a number, an empty one included, raises the error, and
        // then the block size is not looked at either.
        if (level != QStringLiteral("7")) {
            bool ok = false;
            const int n = level.trimmed().toInt(&ok);
            if (!ok)
                throw EIRCannotWriteValue(section);
            if (n < 7) {
                create->writeString(QStringLiteral("LEVEL"), QStringLiteral("7"));
                config.setSetting(section, QStringLiteral("LEVEL"), QStringLiteral("7"));
            }
        }
        const QString block = create->readString(QStringLiteral("BLOCK SIZE"));
        // Sizes up to 2048 become 32768; a size of 4096 is above the limit and stays. An error
        // here does not undo a level raised just before.
        if (block != QStringLiteral("32768")) {
            bool ok = false;
            const int n = block.trimmed().toInt(&ok);
            if (!ok)
                throw EIRCannotWriteValue(section);
            if (n <= 2048) {
                create->writeString(QStringLiteral("BLOCK SIZE"), QStringLiteral("32768"));
                config.setSetting(section, QStringLiteral("BLOCK SIZE"), QStringLiteral("32768"));
            }
        }
    } catch (const Exception &) {
        kwa::ui::messageDlg(QStringLiteral("Unable to verify or upgrade registry Paradox Level or Block Size."),
            DialogType::Error, DialogButton::Ok);
    }
    // 3. to 13. The old alias and the brand alias.
    try {
        const QString brand = QStringLiteral("KWA");
        const QString brandPart = QStringLiteral("\\Qd4_") + brand + QStringLiteral("_DATA");
        // The word "None" marks that no spare folder was found; the candidate list of step 10
        // tests for it.
        QString spare = QStringLiteral("None");
        QString oldAlias, brandAlias;
        for (const QString &name : config.aliases()) {
            // The first name that contains the text wins, so an alias with words before or after
            // it matches too. The brand alias is found in the same way.
            if (oldAlias.isEmpty() && name.contains(QStringLiteral("PARLAN DATA"), Qt::CaseInsensitive))
                oldAlias = name;
            if (brandAlias.isEmpty() && name.contains(QStringLiteral("Qd4_") + brand + QStringLiteral("_DATA"),
                                            Qt::CaseInsensitive))
                brandAlias = name;
        }
        if (oldAlias.isEmpty()) {
            kwa::ui::messageDlg(QStringLiteral("Alias does not exist.  The software did not install properly.  Please "
                                               "contact ")
                    + SupportAddress + QStringLiteral("."),
                DialogType::Error, DialogButton::Ok);
        } else {
            // 5. The old alias's folder, read by its drive's colon.
            const auto [drive, path] = splitDrive(RemoveTrailingBackslash(config.alias(oldAlias).path.trimmed()));
            // Runs before the searches below, so that empty folders left by older installations
            // are gone and do not count as a place where data lies. It can remove the old alias's
            // own folder too, when that is empty.
            DeleteIcon(drive, path);
            // 6.
            const QString oldFolder = drive + u':' + path;
            // Works on a copy of the parameters and hands it back, so the other parameters of the
            // alias survive. The name is compared without case because the definition writes
            // "Path" and this code "PATH"; an alias without a path gets one at the front.
            auto setPath = [&config](const QString &alias, const QString &folder) {
                QList<kwa::dbconfig::AliasParam> params = config.alias(alias).params;
                bool found = false;
                for (auto &p : params) {
                    if (p.name.compare(QStringLiteral("PATH"), Qt::CaseInsensitive) == 0) {
                        p.value = folder;
                        found = true;
                    }
                }
                if (!found)
                    params.prepend({QStringLiteral("PATH"), folder});
                config.setAliasParams(alias, params);
            };
            // An alias that already points into an existing Qd4_QB_DATA folder is left alone.
            // Otherwise the search goes from near to far: for "D:\Shop" it tries
            // "D:\Shop\Qd4_QB_DATA", then the program folder on D:, then the one on C:.
            if (!path.contains(QStringLiteral("Qd4_QB_DATA"), Qt::CaseInsensitive) || !DirectoryExists(oldFolder)) {
                const QString inOld = oldFolder + QStringLiteral("\\Qd4_QB_DATA");
                const QString onDrive = drive + QStringLiteral(":\\Program Files\\VANTILL SYSTEMS\\Qd4_QB_DATA");
                const QString onC = VantillFolder + QStringLiteral("\\Qd4_QB_DATA");
                if (DirectoryExists(inOld)) {
                    setPath(oldAlias, inOld);
                    const QString readme = onC + QStringLiteral("\\Qd4_QB_readme.txt");
                    // The comparison matters: moving a file into its own folder fails to rename,
                    // and moveFileInto would then delete the target, which is the file itself.
                    if (FileExists(readme) && NativePath(onC) != NativePath(inOld))
                        moveFileInto(readme, inOld);
                } else if (DirectoryExists(onDrive)) {
                    setPath(oldAlias, onDrive);
                } else if (DirectoryExists(onC)) {
                    setPath(oldAlias, onC);
                } else {
                    // No data folder exists, so the alias keeps its old place. The folder is made
                    // again because it may have been missing or just removed as empty by
                    // DeleteIcon.
                    setPath(oldAlias, oldFolder);
                    ForceDirectories(oldFolder);
                }
            }
            // 7.
            removeWhenEmpty(VantillFolder + QStringLiteral("\\Qd4_QB_DATA"));
            removeWhenEmpty(drive + u':' + path + QStringLiteral("\\Qd4_QB_DATA"));
            // 8.
            QString brandFolder;
            if (!brandAlias.isEmpty()) {
                brandFolder = RemoveTrailingBackslash(config.alias(brandAlias).path.trimmed());
                if (path.contains(QStringLiteral("Qd4_QB_DATA"), Qt::CaseInsensitive)) {
                    spare = path;
                    // Cuts the data folder off to get its parent: "\Shop\Qd4_QB_DATA" gives
                    // "\Shop". The drive is already split off and is put back in step 10. If the
                    // name does not directly follow a backslash, nothing is cut.
                    const qsizetype at = spare.lastIndexOf(QStringLiteral("\\Qd4_QB_DATA"), -1, Qt::CaseInsensitive);
                    if (at >= 0)
                        spare = spare.left(at);
                }
            }
            const bool brandFound = !brandFolder.isEmpty() && DirectoryExists(brandFolder);
            // 9.
            const QString defaultBrand = VantillFolder + brandPart;
            // A brand folder that exists somewhere other than the default place is kept. One that
            // is missing, or is the default itself, is searched for again, since the data may lie
            // beside the old alias's folder.
            if (!(brandFound && brandFolder.compare(defaultBrand, Qt::CaseInsensitive) != 0) && !brandAlias.isEmpty()) {
                // 10.
                const QString d = drive + u':';
                QString newFolder;
                // The first existing folder wins. For drive D and path "\Shop\Qd4_QB_DATA" the
                // first candidate lies inside that folder, the second in the program folder on D:,
                // and the third is "D:\Shop\Qd4_KWA_DATA". The default on C: comes last because
                // the install itself may just have made it, and it would otherwise hide older
                // data.
                for (const QString &candidate : {d + path + brandPart, d + QStringLiteral("\\Program Files\\VANTILL SYSTEMS") + brandPart,
                         spare == QStringLiteral("None") ? QString() : d + spare + brandPart, defaultBrand}) {
                    if (!candidate.isEmpty() && DirectoryExists(candidate)) {
                        newFolder = candidate;
                        break;
                    }
                }
                if (newFolder.isEmpty()) {
                    // With no candidate present, the alias keeps the folder it named, or takes the
                    // default if it named none.
                    newFolder = brandFolder.isEmpty() ? defaultBrand : brandFolder;
                    ForceDirectories(newFolder);
                }
                setPath(brandAlias, newFolder);
                // 11. The readme files follow the brand folder.
                auto moveReadme = [&](const QString &folder) {
                    const QString readme = folder + QStringLiteral("\\Qd4_readme.txt");
                    if (!FileExists(readme) || NativePath(folder) == NativePath(newFolder))
                        return;
                    // The readme has to leave first, since it may be the one file that keeps the
                    // folder from being empty. A folder still there after removeWhenEmpty holds
                    // something else, and the user is told.
                    moveFileInto(readme, newFolder);
                    removeWhenEmpty(folder);
                    if (DirectoryExists(folder))
                        kwa::ui::messageDlg(folder + QStringLiteral(" contains data and cannot be removed.  Press OK to "
                                                                    "finish the install."),
                            DialogType::Warning, DialogButton::Ok);
                };
                moveReadme(defaultBrand);
                moveReadme(d + path + brandPart);
            }
        }
    } catch (const Exception &) {
        // Alias paths changed before the error stay in config and are saved below.
        kwa::ui::messageDlg(QStringLiteral("An error occurred during the modify BDE procedure.  Please contact ")
                + SupportAddress + QStringLiteral("."),
            DialogType::Error, DialogButton::Ok);
    }
    // 14. A failure to save fails the install.
    config.save();
}

// Takes the drive letter and the rest apart, as splitDrive returns them. Files and folders that
// cannot be removed are passed over without a message.
void TfrmParlanInstall::DeleteIcon(const QString &drive, const QString &path)
{
    // Names are matched whole, so the "Parlan KWA" link that this installation puts on the desktop
    // is not touched by the entry "Parlan".
    static const QStringList names = {QStringLiteral("Qd4 Sharp Samsung"), QStringLiteral("Qd4 Samsung KWA"),
        QStringLiteral("Qd4 KWA Sharp"), QStringLiteral("Parlan"), QStringLiteral("Parlan- Tec Beta"),
        QStringLiteral("Parlan- Tec"), QStringLiteral("Parlan Win2000&NT")};
    // 1. and 2. The old links on the shared and on the user's desktop (the
    // user's desktop folder as the shell names it).
    for (const QString &desktop : {QStringLiteral("C:\\WINDOWS\\Desktop"), DesktopFolder()}) {
        for (const QString &name : names) {
            for (const QString &ext : {QStringLiteral(".LNK"), QStringLiteral(".desktop")}) {
                const QString file = desktop + u'\\' + name + ext;
                if (FileExists(file))
                    QFile::remove(NativePath(file));
            }
        }
    }
    // 3. and 4. Folders older installations left empty.
    const QStringList brandFolders = {QStringLiteral("\\Qd4_KWA_DATA\\Program Exports"),
        QStringLiteral("\\Qd4_SHARP_DATA\\Program Exports"), QStringLiteral("\\Qd4_SAMSUNG_DATA\\Program Exports"),
        QStringLiteral("\\Qd4_TEC_DATA\\Program Exports"), QStringLiteral("\\Qd4_KWA_DATA"),
        QStringLiteral("\\Qd4_SHARP_DATA"), QStringLiteral("\\Qd4_SAMSUNG_DATA"), QStringLiteral("\\Qd4_TEC_DATA"),
        QStringLiteral("\\TextBkup"), QStringLiteral("\\Backup")};
    // The list names the "Program Exports" folders before their parents, so a brand folder that
    // holds just an empty one goes in the same pass. Qd4_QB_DATA is not on the list; ChangeBDE
    // deals with it after its own search.
    const QString base = drive + QStringLiteral(":\\Program Files\\VANTILL SYSTEMS");
    for (const QString &sub : brandFolders)
        removeWhenEmpty(base + sub);
    // Goes from the inside out: this folder can be empty only after its subfolders are gone, and
    // Program Files only after this one.
    removeWhenEmpty(base);
    removeWhenEmpty(drive + QStringLiteral(":\\Program Files"));
    const QString old = drive + u':' + path;
    for (const QString &sub : brandFolders)
        removeWhenEmpty(old + sub);
    // 5. and 6.
    removeWhenEmpty(drive + QStringLiteral(":\\Parlan Data"));
    // Comes after the loop over its subfolders for the same reason. ChangeBDE makes the folder
    // again if the old alias still needs it.
    removeWhenEmpty(old);
    removeWhenEmpty(QStringLiteral("C:\\Vantill Exports"));
}

} // namespace kwa::installer
