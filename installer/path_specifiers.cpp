/*
 * Gives the base folders of an installation, either through specifier objects or through "%"
 * macros in a text. A specifier enters shared lists when it is constructed and leaves them when it
 * is destroyed; lookups by class walk those lists. For a standard specifier, Path runs Validate,
 * which throws when the asking object does not fit, then Folder, which relies on that check, and
 * last strips the trailing backslash. Most folders come from functions that read the registry and
 * fall back to a default path; ExpandMacros calls the same functions, so a change there reaches
 * both routes.
 */
#include "installer/path_specifiers.h"

#include "installer/engine_routines.h"
#include "installer/install_container.h"

namespace kwa::installer {

namespace {

// The list is built on first use, so a specifier constructed during static initialisation still
// finds it ready. It holds plain pointers and owns nothing.
QList<TCustomPathSpecifier *> &allList()
{
    static QList<TCustomPathSpecifier *> list;
    return list;
}

// A standard specifier is in this list and in allList(), because the base constructor adds it
// there first.
QList<TStandardPathSpecifier *> &standardList()
{
    static QList<TStandardPathSpecifier *> list;
    return list;
}

const QString currentVersionKey = QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
const QString shellFoldersKey = QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
const QString defaultDrive = QStringLiteral("C:");

QString nameOf(QObject *obj)
{
    return obj ? obj->objectName() : QString();
}

// The cast of a null object also gives null, so a missing object ends in the same exception, with
// an empty name in the message.
void requireInstallObject(QObject *obj, const QString &standardName)
{
    if (!dynamic_cast<TInstallObject *>(obj))
        throw IEPathSpecifier(QStringLiteral("%s must be a %s to use the %s path specifier"),
            {nameOf(obj), QStringLiteral("TInstallObject"), standardName});
}

// The object serves only for the message here; null is accepted as long as an install host exists.
void requireInstall(QObject *obj)
{
    if (!InstallHost())
        throw IEPathSpecifier(
            QStringLiteral("There is no TInstall component so the path specifier could not be expanded for %s"),
            {nameOf(obj)});
}

} // namespace

const QList<TCustomPathSpecifier *> &AllPathSpecifiers()
{
    return allList();
}

const QList<TStandardPathSpecifier *> &StandardPathSpecifiers()
{
    return standardList();
}

// --- folders -------------------------------------------------------------------

QString ProgramFilesFolder()
{
    // A missing value and an empty one are treated alike: both give "C:\Program Files".
    const QString value = ReadRegString(rkLocalMachine, currentVersionKey, QStringLiteral("ProgramFilesDir"), QString());
    return RemoveTrailingBackslash(value.isEmpty() ? defaultDrive + QStringLiteral("\\Program Files") : value);
}

QString CommonFilesFolder()
{
    const QString value = ReadRegString(rkLocalMachine, currentVersionKey, QStringLiteral("CommonFilesDir"), QString());
    return RemoveTrailingBackslash(
        value.isEmpty() ? defaultDrive + QStringLiteral("\\Program Files\\Common Files") : value);
}

QString ShellFolder(const QString &name, const QString &defaultPath)
{
    // The lookup is per user, unlike the two machine-wide values above. The caller works out
    // defaultPath beforehand, even when the registry value is then used.
    const QString value = ReadRegString(rkCurrentUser, shellFoldersKey, name, QString());
    return RemoveTrailingBackslash(value.isEmpty() ? defaultPath : value);
}

QString DesktopFolder()
{
    return ShellFolder(QStringLiteral("Desktop"), WindowsFolder() + QStringLiteral("\\Desktop"));
}

QString StartMenuFolder()
{
    return ShellFolder(QStringLiteral("Start Menu"), WindowsFolder() + QStringLiteral("\\Startmen"));
}

QString ProgramMenuFolder()
{
    // The default builds on the Start Menu folder, so if only "Start Menu" is registered, say as
    // "D:\Menu", the result is "D:\Menu\Programs".
    return ShellFolder(QStringLiteral("Programs"), StartMenuFolder() + QStringLiteral("\\Programs"));
}

QString StartupFolder()
{
    return ShellFolder(QStringLiteral("Startup"), WindowsFolder() + QStringLiteral("\\Startup"));
}

QString BDEDLLFolder()
{
    const QString value = ReadRegString(
        rkLocalMachine, QStringLiteral("\\Software\\Borland\\Database Engine"), QStringLiteral("DLLPath"), QString());
    // The value may list several folders parted by semicolons and the first one counts: "D:\BDE;
    // E:\Old" gives "D:\BDE". A blank first field leads to the default, even if later fields are
    // filled.
    const QString first = GetField(value, 1, u';').trimmed();
    if (first.isEmpty())
        return ProgramFilesFolder() + QStringLiteral("\\Borland\\Common Files\\BDE");
    return RemoveTrailingBackslash(first);
}

// --- TCustomPathSpecifier ------------------------------------------------------

TCustomPathSpecifier::TCustomPathSpecifier(QObject *owner) : QObject(owner)
{
    allList().append(this);
}

// Containers hold bare pointers to their specifier, so these are cleared before the memory goes.
// The setters of derived containers must therefore accept null and store it.
TCustomPathSpecifier::~TCustomPathSpecifier()
{
    allList().removeAll(this);
    // Objects that name this specifier forget it.
    for (TInstallContainer *c : AllInstallContainers()) {
        if (c->DestDirType() == this)
            c->SetDestDirType(nullptr);
        if (auto *f = dynamic_cast<TFileRelated *>(c); f && f->ArchiveFileType() == this)
            f->SetArchiveFileType(nullptr);
    }
}

void TCustomPathSpecifier::Validate(QObject *) {}

QString TCustomPathSpecifier::Description() const
{
    return QStringLiteral("Unspecified");
}

QString TCustomPathSpecifier::DescriptionFor(QObject *)
{
    return Description();
}

// The handler receives an empty path by reference and fills it in. Without a handler the result
// stays empty, and neither Validate nor the backslash trimming is applied here.
QString TCustomPathSpecifier::Path(QObject *obj)
{
    QString path;
    if (OnPath)
        OnPath(obj, path);
    return path;
}

TStandardPathSpecifier::TStandardPathSpecifier(QObject *owner, const QString &standardName, const QString &description)
    : TCustomPathSpecifier(owner), m_description(description)
{
    // The name is a member of the base class, so it cannot stand in the initialiser list.
    m_standardName = standardName;
    standardList().append(this);
}

TStandardPathSpecifier::~TStandardPathSpecifier()
{
    standardList().removeAll(this);
}

// Validate must come first: several Folder versions dereference the results of casts that it has
// checked. OnPath is not consulted for standard specifiers.
QString TStandardPathSpecifier::Path(QObject *obj)
{
    Validate(obj);
    return RemoveTrailingBackslash(Folder(obj));
}

// --- the standard specifiers -----------------------------------------------------------

#define KWA_PLAIN_SPECIFIER(Class, Name, Text, FolderExpr)                                                        \
    Class::Class(QObject *owner) : TStandardPathSpecifier(owner, QStringLiteral(Name), QStringLiteral(Text)) {}   \
    void Class::Validate(QObject *) {}                                                                            \
    QString Class::DescriptionFor(QObject *) { return Description(); }                                            \
    QString Class::Folder(QObject *) { return FolderExpr; }

// The specifiers made with this macro accept whatever object asks, null included, because their
// folder does not depend on it. FolderExpr sits inside Folder, so it is evaluated anew at each
// call and follows a registry change made in between.
KWA_PLAIN_SPECIFIER(TpsBDEDLL, "psBDEDLL", "Borland Database Engine DLL Path", BDEDLLFolder())
KWA_PLAIN_SPECIFIER(TpsCommonFiles, "psCommonFiles",
    "Path of the common files directory under the program files directory", CommonFilesFolder())
KWA_PLAIN_SPECIFIER(TpsDesktopMenu, "psDesktopMenu", "Path of the Desktop", DesktopFolder())
KWA_PLAIN_SPECIFIER(TpsProgramFiles, "psProgramFiles", "Path of the program files directory", ProgramFilesFolder())
KWA_PLAIN_SPECIFIER(TpsProgramMenu, "psProgramMenu", "Path of the Programs folder under the Start Menu",
    ProgramMenuFolder())
KWA_PLAIN_SPECIFIER(TpsStartMenu, "psStartMenu", "Path of Start Menu", StartMenuFolder())
KWA_PLAIN_SPECIFIER(TpsStartupMenu, "psStartupMenu",
    "Path of the Startup folder in the Programs folder under the Start Menu", StartupFolder())
KWA_PLAIN_SPECIFIER(TpsSystem, "psSystem", "Path of system directory", SystemFolder())
KWA_PLAIN_SPECIFIER(TpsWindow, "psWindow", "Path of the Windows directory", WindowsFolder())

#undef KWA_PLAIN_SPECIFIER

TpsContainerArchiveFile::TpsContainerArchiveFile(QObject *owner)
    : TStandardPathSpecifier(owner, QStringLiteral("psContainerArchiveFile"),
        QStringLiteral("Path to the archive file of the container"))
{
}

// Three conditions are tested in order: an install object, a container, and a container that is
// file related. Folder dereferences all three without testing them again.
void TpsContainerArchiveFile::Validate(QObject *obj)
{
    requireInstallObject(obj, StandardName());
    auto *o = static_cast<TInstallObject *>(dynamic_cast<TInstallObject *>(obj));
    if (!o->Container())
        throw IEPathSpecifier(
            QStringLiteral("Cannot use ddContainerArchiveFile for %s unless you assign a Container"), {nameOf(obj)});
    if (!dynamic_cast<TFileRelated *>(o->Container()))
        throw IEPathSpecifier(QStringLiteral("Cannot use the ddContainerArchiveFile path specifier for %s because the "
                                             "Container is not a TFileRelated descendant"),
            {nameOf(obj)});
}

QString TpsContainerArchiveFile::DescriptionFor(QObject *)
{
    return Description();
}

// Returns the path of the archive file itself, not of the folder that holds it.
QString TpsContainerArchiveFile::Folder(QObject *obj)
{
    return dynamic_cast<TFileRelated *>(dynamic_cast<TInstallObject *>(obj)->Container())->ArchivePath();
}

TpsContainerDestDir::TpsContainerDestDir(QObject *owner)
    : TStandardPathSpecifier(owner, QStringLiteral("psContainerDestDir"), QStringLiteral("Path of the group (container)"))
{
}

void TpsContainerDestDir::Validate(QObject *obj)
{
    requireInstallObject(obj, StandardName());
    if (!dynamic_cast<TInstallObject *>(obj)->Container())
        throw IEPathSpecifier(
            QStringLiteral("Cannot use ddContainerDestDir for %s unless you assign a Container"), {nameOf(obj)});
}

// A description must be available even while the object is still incomplete, so a failed check
// gives the general text instead of an exception. With a group named "Tools" the result is "Path
// of the <Tools> group"; a container that is no file group shows its own name.
QString TpsContainerDestDir::DescriptionFor(QObject *obj)
{
    try {
        Validate(obj);
    } catch (const IEPathSpecifier &) {
        return Description();
    }
    TInstallContainer *container = dynamic_cast<TInstallObject *>(obj)->Container();
    const auto *group = dynamic_cast<TFileContainer *>(container);
    return QStringLiteral("Path of the <%1> group").arg(group ? group->GroupName : container->Name());
}

QString TpsContainerDestDir::Folder(QObject *obj)
{
    return dynamic_cast<TInstallObject *>(obj)->Container()->DestinationPath();
}

TpsInstallSource::TpsInstallSource(QObject *owner)
    : TStandardPathSpecifier(owner, QStringLiteral("psInstallSource"), QStringLiteral("Path from which the user ran the install"))
{
}

void TpsInstallSource::Validate(QObject *obj)
{
    requireInstall(obj);
}

QString TpsInstallSource::DescriptionFor(QObject *)
{
    return Description();
}

QString TpsInstallSource::Folder(QObject *)
{
    return InstallHost()->SourceFolder();
}

TpsMainInstall::TpsMainInstall(QObject *owner)
    : TStandardPathSpecifier(owner, QStringLiteral("psMainInstall"),
        QStringLiteral("Path of the destination directory of the TInstall"))
{
}

// The folder is the destination of the install root, so the root itself may not use this
// specifier: it would define its folder through itself. A null object passes this test.
void TpsMainInstall::Validate(QObject *obj)
{
    requireInstall(obj);
    if (obj && obj == InstallHost()->InstallRoot())
        throw IEPathSpecifier(QStringLiteral("Cannot use the ddMainInstallDir path specifier for a TInstall component"));
}

QString TpsMainInstall::DescriptionFor(QObject *)
{
    return Description();
}

QString TpsMainInstall::Folder(QObject *)
{
    return InstallHost()->InstallRoot()->DestinationPath();
}

TpsMainArchiveFile::TpsMainArchiveFile(QObject *owner)
    : TStandardPathSpecifier(owner, QStringLiteral("psMainArchiveFile"),
        QStringLiteral("Archive containing most or all non-internet installation files"))
{
}

// In self-extracting mode Folder appends the executable's name, so a blank name would leave just
// the source folder and is refused here.
void TpsMainArchiveFile::Validate(QObject *obj)
{
    requireInstall(obj);
    if (InstallHost()->SelfExtracting() && InstallHost()->SelfExtractName().trimmed().isEmpty())
        throw IEPathSpecifier(QStringLiteral("You forgot to pass in the name of the self-extracting executable. "
                                             "Usage example: \"-eSetup.exe\""));
}

QString TpsMainArchiveFile::DescriptionFor(QObject *)
{
    return Description();
}

QString TpsMainArchiveFile::Folder(QObject *)
{
    TInstallHost *host = InstallHost();
    // From "D:\Setup" this gives "D:\Setup\files.1", or "D:\Setup\Setup.exe" when the install is
    // self-extracting under that name.
    const QString folder = AddTrailingBackslash(host->SourceFolder());
    return folder + (host->SelfExtracting() ? host->SelfExtractName() : QStringLiteral("files.1"));
}

// --- standard set ----------------------------------------------------------------

void EnsureStandardSpecifiers(QObject *owner)
{
    if (!owner)
        return;
    // The pointer argument is null and only carries the class T. The search covers the owner's
    // direct children, so repeated calls add nothing, while a specifier under another owner does
    // not count. Creation waits until the loop is over, because a new child changes the list being
    // walked.
    auto ensure = [owner]<class T>(T *) {
        for (QObject *child : owner->children()) {
            if (dynamic_cast<T *>(child))
                return;
        }
        auto *s = new T(owner);
        // The name is set after construction because StandardName() is filled in by the
        // constructor.
        SetUniqueName(s, s->StandardName());
    };
    ensure(static_cast<TpsBDEDLL *>(nullptr));
    ensure(static_cast<TpsCommonFiles *>(nullptr));
    ensure(static_cast<TpsContainerArchiveFile *>(nullptr));
    ensure(static_cast<TpsContainerDestDir *>(nullptr));
    ensure(static_cast<TpsDesktopMenu *>(nullptr));
    ensure(static_cast<TpsInstallSource *>(nullptr));
    ensure(static_cast<TpsMainInstall *>(nullptr));
    ensure(static_cast<TpsProgramFiles *>(nullptr));
    ensure(static_cast<TpsProgramMenu *>(nullptr));
    ensure(static_cast<TpsStartMenu *>(nullptr));
    ensure(static_cast<TpsStartupMenu *>(nullptr));
    ensure(static_cast<TpsSystem *>(nullptr));
    ensure(static_cast<TpsMainArchiveFile *>(nullptr));
    ensure(static_cast<TpsWindow *>(nullptr));
}

// --- macros ------------------------------------------------------------------------

QString ExpandMacros(const QString &text, QObject *obj)
{
    // Null, or an object that is no container, is accepted here; it becomes an error only if the
    // text holds "%a" or "%c".
    auto *container = dynamic_cast<TInstallContainer *>(obj);
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'%') {
            result += c;
            continue;
        }
        if (i + 1 >= text.size())
            break; // a final "%" is dropped
        // The step forward consumes the macro letter, and lower-casing makes "%P" equal to "%p".
        // With the default folder, "%P\App" becomes "C:\Program Files\App" and "100%%" becomes
        // "100%". Inserted text is not scanned again, so a "%" inside a folder name stays as it
        // is.
        const QChar k = text.at(++i).toLower();
        switch (k.unicode()) {
        case '%':
            result += u'%';
            break;
        case 'a':
            if (!container)
                throw EAICannotExpandContainerDirMV(
                    translateText(QStringLiteral("Cannot expand the %a meta variable because the component is Nil")));
            // The trailing backslash goes so that "%a\Data" does not get two in a row.
            result += RemoveTrailingBackslash(container->DestinationPath());
            break;
        case 'b':
            result += ProgramMenuFolder();
            break;
        case 'c':
            if (!container)
                throw EAICannotExpandContainerDirMV(
                    translateText(QStringLiteral("Cannot expand the %c meta variable because the component is Nil")));
            // The object exists but may stand outside a container, which needs its own message. An
            // exception here discards the text expanded so far.
            if (!container->ContainerObject())
                throw EAICannotExpandContainerDirMV(translateText(
                    QStringLiteral("Cannot expand the %c meta variable because the Container property is Nil")));
            result += RemoveTrailingBackslash(container->ContainerObject()->DestinationPath());
            break;
        case 'd':
            result += DesktopFolder();
            break;
        case 'f':
            result += CommonFilesFolder();
            break;
        case 'i':
            // This macro depends on the install host alone, so it works with a null object.
            if (!InstallHost())
                throw EAICannotExpandInstallDirMV(translateText(
                    QStringLiteral("Cannot expand the %i meta variable because there is no TInstall component")));
            result += RemoveTrailingBackslash(InstallHost()->InstallRoot()->DestinationPath());
            break;
        case 'm':
            result += StartMenuFolder();
            break;
        case 'p':
            result += ProgramFilesFolder();
            break;
        case 's':
            result += SystemFolder();
            break;
        case 'w':
            result += WindowsFolder();
            break;
        default:
            break; // an unknown macro yields nothing
        }
    }
    return result;
}

} // namespace kwa::installer
