#pragma once

#include "installer/install_run.h"

#include <QWidget>

class QLabel;

// The install definition of KwaParlan: the main window of KwaInstall carries
// the install and its objects (file groups, files, the database engine set,
// aliases, links, pages). After every object is installed, ChangeBDE adjusts
// the engine's settings and points the old and the brand aliases at their
// folders; DeleteIcon removes what older installations left behind.
namespace kwa::installer {

class TInstallBDE;
class TInstallAlias;
class TCustomInstallFile;
class TUninstallEXE;
class TMainLinkGroup;
class TInstallShellLink;
class TInstallMainLink;
class TDialogManager;

// Where the build collects the files it packs.
struct TParlanSources
{
    QString Programs; // native folder of the main program and the uninstaller
    QString Files; // native folder of the readme, help and configuration files
    QString MainProgram = QStringLiteral("KwaParlan");
    QString Uninstaller = QStringLiteral("kwa-uninstall");

    // The installer program's folder and its "install-files" folder.
    static TParlanSources beside(const QString &programFolder);
};

class TfrmParlanInstall : public QWidget
{
public:
    explicit TfrmParlanInstall(const TParlanSources &sources, QWidget *parent = nullptr);
    ~TfrmParlanInstall() override;

    // The definition's after-install handler.
    void ChangeBDE(TInstallContainer *sender, bool aborted);
    // Removes the desktop links and empty folders of older installations.
    void DeleteIcon(const QString &drive, const QString &path);

    TInstall *Install1 = nullptr;
    TInstallBDE *InstallBDE = nullptr;
    TInstallFileGroup *FileGroup = nullptr, *FileGroup1 = nullptr, *FileGroup2 = nullptr, *FileGroup3 = nullptr,
                      *FileGroup4 = nullptr;
    TCustomInstallFile *InstallFile1 = nullptr, *InstallFile9 = nullptr, *InstallFile3 = nullptr,
                       *InstallFile = nullptr, *InstallFile6 = nullptr, *BDEConfigFile = nullptr;
    TUninstallEXE *UninstallEXE = nullptr;
    TInstallAlias *KwaAlias = nullptr, *QBAlias = nullptr;
    TMainLinkGroup *MainFolder = nullptr;
    TInstallMainLink *InstallMainLink = nullptr, *InstallMainLink1 = nullptr, *InstallMainLink2 = nullptr;
    TInstallShellLink *InstallShellLink = nullptr;
    QList<TDialogManager *> DialogManagers;
    QLabel *lblTitle = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    // While the installation runs, the window's close is the Cancel of the
    // window the run shows (see CancelShownWindow).
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_activationPosted = false;
};

// What KwaInstall's start sets up for the application before the definition
// is made: the message boxes, the Alt keys and the drawn focus of every
// window, box and dialog, the application's name.
void SetUpKwaInstall();

// The question before the installation stops at the user's Cancel (%1 the
// product).
inline const QString UserAbortQuestion
    = QStringLiteral("%1 is not installed completely yet. Do you want to stop the installation?");

// The messages of ChangeBDE.
inline const QString SupportAddress = QStringLiteral("support@vantill-systems.example");
inline const QString WebAddress = QStringLiteral("https://www.vantill-systems.example");

} // namespace kwa::installer
