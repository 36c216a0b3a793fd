/*
 * Creates the installer's shortcuts as desktop entries, Internet shortcut files or program group
 * items, and the menu folders that hold them. A link finds its target through a path specifier
 * plus a relative rest; setting ObjectLink switches it to psObjectLink, which asks the linked
 * object for its path. Install checks the name and the target, picks the form from the name's
 * extension and Method, and then runs the base Install. Links and the single main group register
 * themselves in shared static storage, and a TInstallMainLink can be built only after the
 * TMainLinkGroup.
 */
#include "installer/shell_links.h"

#include "installer/engine_routines.h"
#include "installer/install_file.h"
#include "installer/program_manager.h"
#include "installer/uninstall_exe.h"
#include "platform/paths/paths.h"
#include "platform/paths/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kwa::installer {

namespace {

QList<TCustomInstallShellLink *> &links()
{
    static QList<TCustomInstallShellLink *> list;
    return list;
}

QList<TCustomInstallShellLink *> &mainLinks()
{
    static QList<TCustomInstallShellLink *> list;
    return list;
}

// Returns a reference to the pointer, so the group's constructor and destructor can set it through
// this call.
TMainLinkGroup *&mainGroupSlot()
{
    static TMainLinkGroup *group = nullptr;
    return group;
}

// Turns the error text of the write into an exception; component only names the link in the
// message.
void writeText(const QString &path, const QString &text, const QString &component)
{
    const QString why = kwa::wholefile::write(NativePath(path), text.toUtf8());
    if (!why.isEmpty())
        throw IEInstallShellLink(QStringLiteral("The TCustomInstallShellLink %s name could not be installed. The "
                                                "following error was reported %s"),
            {component, why});
}

// One psObjectLink specifier serves all links, whoever owns it. The given owner matters only when
// none exists yet and a new one is created.
TpsObjectLink *objectLinkSpecifier(QObject *owner)
{
    for (TStandardPathSpecifier *s : StandardPathSpecifiers()) {
        if (auto *t = dynamic_cast<TpsObjectLink *>(s))
            return t;
    }
    auto *specifier = new TpsObjectLink(owner);
    specifier->setObjectName(QStringLiteral("psObjectLink"));
    return specifier;
}

// An entry holds one value per line, so a raw line break would cut the value short, and a
// backslash begins an escape.
QString escapeDesktopValue(const QString &value)
{
    QString out;
    for (QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

} // namespace

const QList<TCustomInstallShellLink *> &ShellLinkList()
{
    return links();
}

const QList<TCustomInstallShellLink *> &MainLinkList()
{
    return mainLinks();
}

TMainLinkGroup *MainLinkGroup()
{
    return mainGroupSlot();
}

// Quotes one argument by the Exec rules: the four special characters get a backslash, and "%" is
// doubled because a single one starts a field code. So a$b becomes "a\$b" here, and
// DesktopEntryText then passes it through escapeDesktopValue, which makes it "a\\$b".
QString QuoteDesktopArgument(const QString &argument)
{
    QString out = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        if (c == u'%')
            out += u'%';
        out += c;
    }
    out += u'"';
    // The Exec value is itself a string value: its backslashes are escaped once more.
    return out;
}

bool StartsAsProgram(const QString &target)
{
    const QFileInfo info(target);
    // An existing target is judged by what it is, not by its name: a folder or a file without
    // execute permission counts as a document.
    if (info.exists())
        return info.isFile() && info.isExecutable();
    // Not there (yet): a program is known by its name.
    return info.suffix().compare(QStringLiteral("exe"), Qt::CaseInsensitive) == 0;
}

QString DesktopEntryText(const QString &name, const QString &program, const QString &arguments,
    const QString &workingFolder)
{
    QString exec;
    if (StartsAsProgram(program)) {
        // The program starts on the root it was installed into, whatever
        // root the desktop's session would give it.
        exec = QStringLiteral("env ") + QuoteDesktopArgument(QStringLiteral("KWA_ROOT=") + kwa::paths::root())
            + u' ' + QuoteDesktopArgument(program);
        if (!arguments.trimmed().isEmpty())
            exec += u' ' + QuoteDesktopArgument(arguments.trimmed());
    } else {
        // A document (a help file, a folder) opens in what the desktop opens
        // it with; the opener takes the document alone.
        exec = QStringLiteral("xdg-open ") + QuoteDesktopArgument(program);
    }
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + escapeDesktopValue(name) + u'\n';
    // The escape comes last, over the complete command, because it belongs to the entry file and
    // not to the single arguments.
    text += QStringLiteral("Exec=") + escapeDesktopValue(exec) + u'\n';
    if (!workingFolder.isEmpty())
        text += QStringLiteral("Path=") + escapeDesktopValue(workingFolder) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    return text;
}

// --- link groups -----------------------------------------------------------------------

TCustomShellLinkGroup::TCustomShellLinkGroup(QObject *owner) : TInstallObject(owner)
{
    m_processedByContainer = true;
}

// May be called repeatedly: an existing folder and an existing ".directory" entry are kept. Links
// that point to a group call it too, before the group itself may have been installed. The
// displayed name is the last part of the path, so "C:\Menu\Tools" shows as "Tools".
void TCustomShellLinkGroup::CreateFolder()
{
    const QString folder = DestinationPath();
    if (!ForceDirectories(folder))
        throw IEShellLinkGroup(QStringLiteral("Cannot create the folder %s"), {folder});
    const QString entry = folder + QStringLiteral("\\.directory");
    if (!FileExists(entry)) {
        const QString text = QStringLiteral("[Desktop Entry]\nType=Directory\nName=")
            + escapeDesktopValue(ExtractFileName(folder)) + u'\n';
        if (!kwa::wholefile::write(NativePath(entry), text.toUtf8()).isEmpty())
            throw IEShellLinkGroup(QStringLiteral("Cannot create the folder %s"), {folder});
    }
}

void TCustomShellLinkGroup::Install()
{
    SendInformationEvent(this, ieLinkGroupBegins, nullptr);
    // The folder is made before the base Install runs, so it exists for whatever that step does.
    CreateFolder();
    TInstallObject::Install();
}

void TCustomShellLinkGroup::WriteUninstallInfo(const QString &key)
{
    AddUninstallFileEntry(key, DestinationPath() + QStringLiteral("\\.directory"));
}

void TCustomShellLinkGroup::ForgetObject(TInstallContainer *obj)
{
    // Compared before the base call, which may clear m_container. deleteLater() puts the deletion
    // off to the event loop, so the caller can finish with this object.
    const bool wasContainer = obj == m_container;
    TInstallObject::ForgetObject(obj);
    if (wasContainer)
        deleteLater();
}

TMainLinkGroup::TMainLinkGroup(QObject *owner) : TCustomShellLinkGroup(owner)
{
    // Throwing here leaves the slot with the first group, since the destructor of a half-built
    // object does not run.
    if (mainGroupSlot())
        throw IEShellLinkGroup(QStringLiteral("You can only have one TMainLinkGroup component in your project"));
    mainGroupSlot() = this;
    try {
        m_destDirType = FindStandard<TpsProgramMenu>();
    } catch (const IEPathSpecifierList &) {
    }
    TInstallHost *host = InstallHost();
    // The folder part starts with a backslash because specifier folders come back without a
    // trailing one.
    m_destDir = host ? u'\\' + host->ProductName() : QStringLiteral("\\MainFolderName");
}

TMainLinkGroup::~TMainLinkGroup()
{
    if (mainGroupSlot() == this)
        mainGroupSlot() = nullptr;
}

void TMainLinkGroup::SetContainer(TInstallContainer *value)
{
    // The folder is saved and put back around the base call, so a change of container cannot alter
    // it.
    const QString dir = m_destDir;
    TCustomShellLinkGroup::SetContainer(value);
    try {
        m_destDirType = FindStandard<TpsProgramMenu>();
    } catch (const IEPathSpecifierList &) {
    }
    m_destDir = dir;
}

// The main group belongs under the Programs menu, so a specifier other than null is replaced by
// psProgramMenu. Null is stored as given, because a specifier being destroyed uses it to detach
// itself.
void TMainLinkGroup::SetDestDirType(TCustomPathSpecifier *value)
{
    if (!value) {
        m_destDirType = nullptr;
        return;
    }
    try {
        m_destDirType = FindStandard<TpsProgramMenu>();
    } catch (const IEPathSpecifierList &) {
    }
}

// --- links ---------------------------------------------------------------------------------

TCustomInstallShellLink::TCustomInstallShellLink(QObject *owner) : TInstallObject(owner)
{
    m_processedByContainer = true;
    links().append(this);
    if (owner && !dynamic_cast<TInstallContainer *>(owner))
        objectLinkSpecifier(owner);
}

TCustomInstallShellLink::~TCustomInstallShellLink()
{
    links().removeAll(this);
    // Does nothing for ordinary links; for main links it saves them a destructor of their own.
    mainLinks().removeAll(this);
}

void TCustomInstallShellLink::ForgetObject(TInstallContainer *obj)
{
    // A link is of no use without its container or its target, so losing either one removes it.
    // The test comes first because the lines below clear the pointers it compares.
    const bool gone = obj == m_container || obj == m_objectLink;
    if (obj == m_objectLink)
        m_objectLink = nullptr;
    TInstallObject::ForgetObject(obj);
    if (gone)
        deleteLater();
}

// Keeps a usable extension on the name. "Readme" becomes "Readme.LNK" on a link without a name,
// but "Readme.url" if the former name ended in ".url". An Internet shortcut has no linked object,
// so ".URL" drops it. Blank names, and names set while loading, are stored unchanged.
void TCustomInstallShellLink::SetLinkName(const QString &value)
{
    QString name = value;
    if (!m_loading && !name.trimmed().isEmpty()) {
        const QString ext = ExtractFileExt(name).toUpper();
        if (ext == QStringLiteral(".URL")) {
            m_objectLink = nullptr;
        } else if (ext != QStringLiteral(".LNK")) {
            const QString previous = ExtractFileExt(m_linkName);
            name = ChangeFileExt(name, previous.isEmpty() ? QStringLiteral(".LNK") : previous);
        }
    }
    m_linkName = name;
}

void TCustomInstallShellLink::SetObjectLocation(const QString &value)
{
    // With psObjectLink the linked object gives the full path, so a location of its own would be
    // appended to it and is discarded.
    if (dynamic_cast<TpsObjectLink *>(m_objectLocationType)) {
        m_objectLocation.clear();
        return;
    }
    m_objectLocation = value;
    if (m_loading)
        return;
    // A name is derived only if none was given, and a bare ".LNK" counts as none. For
    // "C:\App\Run.exe" the text "Run" goes to SetLinkName, which makes it "Run.LNK". For a web
    // address the part after the scheme gets ".URL".
    if (m_linkName.trimmed().isEmpty() || m_linkName.toUpper() == QStringLiteral(".LNK")) {
        for (const QString &scheme : {QStringLiteral("HTTP://"), QStringLiteral("FTP://")}) {
            const qsizetype at = value.indexOf(scheme, 0, Qt::CaseInsensitive);
            if (at >= 0) {
                SetLinkName(value.mid(at + scheme.size()) + QStringLiteral(".URL"));
                return;
            }
        }
        SetLinkName(ChangeFileExt(ExtractFileName(value), QString()));
    }
}

void TCustomInstallShellLink::SetObjectLocationType(TCustomPathSpecifier *value)
{
    // The check throws before the assignment, so a refused specifier leaves the former one in
    // place. It is skipped while loading, when ObjectLink may not be set yet.
    if (value && !m_loading)
        value->Validate(this);
    m_objectLocationType = value;
    if (dynamic_cast<TpsObjectLink *>(value))
        m_objectLocation.clear();
}

// Sets target, specifier and location together so that they agree. Outside loading it also
// replaces the link name, so "app.exe" gives "app.lnk", and a link without a container takes the
// target as its container.
void TCustomInstallShellLink::SetObjectLink(TInstallContainer *value)
{
    if (!value) {
        m_objectLink = nullptr;
        m_objectLocationType = nullptr;
        return;
    }
    m_objectLink = value;
    m_objectLocationType = objectLinkSpecifier(parent());
    m_objectLocation.clear();
    if (m_loading)
        return;
    if (auto *file = dynamic_cast<TCustomInstallFile *>(value))
        m_linkName = ChangeFileExt(file->DestName(), QStringLiteral(".lnk"));
    else if (auto *group = dynamic_cast<TFileContainer *>(value))
        m_linkName = group->GroupName + QStringLiteral(".lnk");
    else
        m_linkName = value->Name() + QStringLiteral(".lnk");
    if (!m_container)
        SetContainer(value);
}

QString TCustomInstallShellLink::ObjectPath()
{
    if (!m_objectLocationType)
        return RemoveTrailingBackslash(m_objectLocation);
    // The two parts are joined without a separator, so the location must bring its own backslash:
    // "C:\App" and "\Run.exe" give "C:\App\Run.exe".
    return m_objectLocationType->Path(this) + m_objectLocation;
}

// The ".LNK" of the link name never reaches the disk: "Run.LNK" is stored as "Run.desktop", while
// ".URL" names are kept. The path is in Windows form and needs NativePath before file calls.
QString TCustomInstallShellLink::LinkFile()
{
    const QString folder = RemoveTrailingBackslash(DestinationPath());
    if (ExtractFileExt(m_linkName).compare(QStringLiteral(".URL"), Qt::CaseInsensitive) == 0)
        return folder + u'\\' + m_linkName;
    return folder + u'\\' + ChangeFileExt(m_linkName, QStringLiteral(".desktop"));
}

void TCustomInstallShellLink::Install()
{
    if (m_linkName.trimmed().isEmpty())
        throw IEInstallShellLink(QStringLiteral("The LinkName is blank for %s and therefore could not be installed"),
            {Name()});
    if (m_objectLink) {
        // A link whose target was not installed is skipped silently, without the base Install.
        if (!m_objectLink->Installed())
            return;
        if (dynamic_cast<TUninstallEXE *>(m_objectLink)) {
            TInstallHost *host = InstallHost();
            if (!host)
                throw IEInstallShellLink(QStringLiteral("%s cannot perform operation because there is no TInstall "
                                                        "component"),
                    {Name()});
            // The uninstaller is started with the product name, so parameters set earlier are
            // replaced.
            Parameters = host->ProductName();
        } else if (auto *group = dynamic_cast<TCustomShellLinkGroup *>(m_objectLink)) {
            // The group may not have been installed yet, and the link should not point to a
            // missing folder.
            group->CreateFolder();
        }
    }
    if (ExtractFileExt(m_linkName).compare(QStringLiteral(".URL"), Qt::CaseInsensitive) == 0) {
        CreateInternetShortcut();
    } else {
        switch (Method) {
        case mtShellLinkInterface:
            CreateShellLink();
            break;
        case mtProgramManager:
            CreateProgramManagerItem();
            break;
        default:
            // With no fixed method the platform decides: 1 and 2 get a link file, other values a
            // program group item.
            if (WindowsPlatform() == 1 || WindowsPlatform() == 2)
                CreateShellLink();
            else
                CreateProgramManagerItem();
            break;
        }
    }
    TInstallObject::Install();
}

void TCustomInstallShellLink::CreateShellLink()
{
    const QString folder = RemoveTrailingBackslash(DestinationPath());
    if (!ForceDirectories(folder))
        throw IEInstallShellLink(QStringLiteral("The TCustomInstallShellLink %s name could not be installed. The "
                                                "following error was reported %s"),
            {Name(), QStringLiteral("Cannot create the folder ") + folder});
    const QString arguments = ExpandMacros(Parameters, this);
    const QString target = ObjectPath();
    // The entry shows the link name without its extension and starts in the folder of its target.
    const QString text = DesktopEntryText(ChangeFileExt(m_linkName, QString()), NativePath(target), arguments,
        NativePath(RemoveTrailingBackslash(ExtractFileDir(target))));
    const QString file = LinkFile();
    writeText(file, text, Name());
    // Execute permission for the owner is added to the existing ones; many desktops ask for it
    // before they start an entry.
    QFile::setPermissions(NativePath(file), QFile::permissions(NativePath(file)) | QFileDevice::ExeOwner);
}

void TCustomInstallShellLink::CreateInternetShortcut()
{
    const QString folder = RemoveTrailingBackslash(DestinationPath());
    ForceDirectories(folder);
    // The location is written as it stands, without a specifier. If the folder could not be made,
    // writeText reports the failure.
    writeText(LinkFile(), QStringLiteral("[InternetShortcut]\r\nURL=") + m_objectLocation + QStringLiteral("\r\n"),
        Name());
}

void TCustomInstallShellLink::CreateProgramManagerItem()
{
    // Items exist only for links placed directly by psProgramMenu, or inside the main link group
    // by psContainerDestDir; other links are passed over without an error.
    if (!dynamic_cast<TpsProgramMenu *>(m_destDirType)
        && !(dynamic_cast<TpsContainerDestDir *>(m_destDirType) && dynamic_cast<TMainLinkGroup *>(m_container)))
        return;
    const QString group = ExtractFileName(RemoveTrailingBackslash(DestinationPath()));
    if (group.trimmed().isEmpty())
        throw IEInstallShellLink(QStringLiteral("The LinkName is blank for %s and therefore could not be installed"),
            {Name()});
    TProgramManager &manager = ProgramManager();
    // CreateGroup also selects the group, which FindItem and AddItem depend on. An item of the
    // same name is removed before the new one is added.
    manager.CreateGroup(group);
    const QString item = ChangeFileExt(m_linkName, QString());
    if (manager.FindItem(item) >= 0)
        manager.ReplaceItem(item);
    const QString target = ObjectPath();
    // The target is quoted so that AddItem can tell a path with spaces from the arguments after
    // it.
    manager.AddItem(u'"' + target + QStringLiteral("\" ") + ExpandMacros(Parameters, this), item, QString(), 0,
        u'"' + RemoveTrailingBackslash(ExtractFileDir(target)) + u'"', QString());
}

void TCustomInstallShellLink::WriteUninstallInfo(const QString &key)
{
    AddUninstallFileEntry(key, LinkFile());
}

// --- main links -------------------------------------------------------------------------------

TInstallMainLink::TInstallMainLink(QObject *owner) : TCustomInstallShellLink(owner)
{
    // When this throws, the base part is already built, so its destructor takes the link out of
    // the shared list again.
    if (!mainGroupSlot())
        throw IEInstallShellLink(QStringLiteral("To create a TInstallMainLink you must first have a TMainLinkGroup "
                                                "component in your project"));
    mainLinks().append(this);
    TInstallObject::SetContainer(mainGroupSlot());
}

// Any other container is refused, including null while the main group exists.
void TInstallMainLink::SetContainer(TInstallContainer *value)
{
    if (value != mainGroupSlot())
        throw IEInstallShellLink(QStringLiteral("The TMainLinkGroup component must be the Container for "
                                                "TInstallMainLink and TSubLinkGroup components"));
    TInstallObject::SetContainer(value);
}

// Main links lie in their group's folder, so a specifier other than null is replaced by
// psContainerDestDir.
void TInstallMainLink::SetDestDirType(TCustomPathSpecifier *value)
{
    if (!value) {
        m_destDirType = nullptr;
        return;
    }
    try {
        m_destDirType = FindStandard<TpsContainerDestDir>();
    } catch (const IEPathSpecifierList &) {
    }
}

// --- psObjectLink ----------------------------------------------------------------------------------

TpsObjectLink::TpsObjectLink(QObject *owner)
    : TStandardPathSpecifier(owner, QStringLiteral("psObjectLink"),
        QStringLiteral("Path of the file or file group in the ObjectLink property"))
{
}

void TpsObjectLink::Validate(QObject *obj)
{
    auto *link = dynamic_cast<TCustomInstallShellLink *>(obj);
    if (!link)
        throw IEPathSpecifier(QStringLiteral("%s must be a %s to use the %s path specifier"),
            {obj ? obj->objectName() : QString(), QStringLiteral("TCustomInstallShellLink"), QStringLiteral("psObjectLink")});
    if (!link->ObjectLink())
        throw IEPathSpecifier(QStringLiteral("Cannot use ddObjectLink for %s unless you assign a value to ObjectLink"),
            {link->Name()});
}

QString TpsObjectLink::Folder(QObject *obj)
{
    // The unchecked cast relies on Validate, which Path runs first. For a file the result is the
    // file itself, not its folder, so ObjectPath needs nothing after it.
    auto *link = static_cast<TCustomInstallShellLink *>(obj);
    TInstallContainer *target = link->ObjectLink();
    if (auto *file = dynamic_cast<TCustomInstallFile *>(target))
        return RemoveTrailingBackslash(file->FinalDestinationFile());
    return RemoveTrailingBackslash(target->DestinationPath());
}

} // namespace kwa::installer
