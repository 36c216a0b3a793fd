#pragma once

#include "installer/install_container.h"
#include "installer/path_specifiers.h"

#include <QStringList>

// Shortcuts to what the installer placed: links in the product's program group
// of the application menu, on the desktop or in any folder, and internet
// shortcuts. A link here is a desktop entry (a ".desktop" file with the
// target's full path, its arguments and its working folder); an internet
// shortcut is the URL file, "[InternetShortcut]" with "URL=" and the address.
// The program group is a folder of the menu with its ".directory" entry.
namespace kwa::installer {

enum TMethodType { mtAutoDetect, mtShellLinkInterface, mtProgramManager };

class TCustomShellLinkGroup : public TInstallObject
{
public:
    explicit TCustomShellLinkGroup(QObject *owner = nullptr);
    QString ClassName() const override { return QStringLiteral("TCustomShellLinkGroup"); }
    int RegisteredType() const override { return 7000; }
    void Install() override;
    void WriteUninstallInfo(const QString &key) override;
    void ForgetObject(TInstallContainer *obj) override;
    // The group's menu folder with its directory entry.
    void CreateFolder();
};

class TMainLinkGroup : public TCustomShellLinkGroup
{
public:
    // A second main group raises IEShellLinkGroup.
    explicit TMainLinkGroup(QObject *owner = nullptr);
    ~TMainLinkGroup() override;
    QString ClassName() const override { return QStringLiteral("TMainLinkGroup"); }
    // The type stays the program menu, whatever the container.
    void SetDestDirType(TCustomPathSpecifier *value) override;
    void SetContainer(TInstallContainer *value) override;
};

class TCustomInstallShellLink : public TInstallObject
{
public:
    explicit TCustomInstallShellLink(QObject *owner = nullptr);
    ~TCustomInstallShellLink() override;
    QString ClassName() const override { return QStringLiteral("TCustomInstallShellLink"); }
    int RegisteredType() const override { return 8000; }

    void ForgetObject(TInstallContainer *obj) override;
    void Install() override;
    void WriteUninstallInfo(const QString &key) override;

    virtual void CreateProgramManagerItem();
    virtual void CreateShellLink();
    virtual void CreateInternetShortcut();
    virtual void SetLinkName(const QString &value);
    virtual void SetObjectLocation(const QString &value);
    virtual void SetObjectLocationType(TCustomPathSpecifier *value);
    virtual void SetObjectLink(TInstallContainer *value);
    // The target's full path.
    virtual QString ObjectPath();
    // The file the link is written to (a ".desktop" file for a link).
    QString LinkFile();

    const QString &LinkName() const { return m_linkName; }
    const QString &ObjectLocation() const { return m_objectLocation; }
    TCustomPathSpecifier *ObjectLocationType() const { return m_objectLocationType; }
    TInstallContainer *ObjectLink() const { return m_objectLink; }

    TMethodType Method = mtAutoDetect;
    quint16 HotKey = 0;
    QString Parameters;

protected:
    QString m_linkName;
    QString m_objectLocation;
    TCustomPathSpecifier *m_objectLocationType = nullptr;
    TInstallContainer *m_objectLink = nullptr;
};

class TInstallShellLink : public TCustomInstallShellLink
{
public:
    using TCustomInstallShellLink::TCustomInstallShellLink;
    QString ClassName() const override { return QStringLiteral("TInstallShellLink"); }
};

class TInstallMainLink : public TCustomInstallShellLink
{
public:
    // Needs a TMainLinkGroup (IEInstallShellLink otherwise), which is its container.
    explicit TInstallMainLink(QObject *owner = nullptr);
    QString ClassName() const override { return QStringLiteral("TInstallMainLink"); }
    void SetContainer(TInstallContainer *value) override;
    void SetDestDirType(TCustomPathSpecifier *value) override;
};

class TpsObjectLink : public TStandardPathSpecifier
{
public:
    explicit TpsObjectLink(QObject *owner = nullptr);
    QString ClassName() const override { return QStringLiteral("TpsObjectLink"); }
    void Validate(QObject *obj) override;

protected:
    QString Folder(QObject *obj) override;
};

const QList<TCustomInstallShellLink *> &ShellLinkList();
const QList<TCustomInstallShellLink *> &MainLinkList();
TMainLinkGroup *MainLinkGroup();

// True when a link's target is a program: an executable file, or a ".exe"
// that is not there yet.
bool StartsAsProgram(const QString &target);
// The text of a desktop entry for a target: a program starts with the
// arguments on the root folder (KWA_ROOT) of this install; any other target
// (a document, a folder) is opened with the desktop's opener, xdg-open.
QString DesktopEntryText(const QString &name, const QString &program, const QString &arguments,
    const QString &workingFolder);
// One argument of a desktop entry's Exec line, quoted as that format asks.
QString QuoteDesktopArgument(const QString &argument);

} // namespace kwa::installer
