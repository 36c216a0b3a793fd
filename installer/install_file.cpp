/*
 * Carries one installable file through its life: naming it, compressing or copying its source,
 * extracting it at the destination and registering the result. Outside loading, the property
 * setters refuse a source name already used in the same group and then let applyPropertyRules
 * derive overwrite mode, file type and destination. Install decides by version and date, clears
 * the old file through ReplaceFile, extracts by unique identifier and then registers. The files
 * share a table of used identifiers, a list of live objects, a retry list and one compressor,
 * whose Abort flag carries a stop from one file to the next. A busy destination splits the work:
 * the file is extracted under a waiting name, and FinishAfterReboot completes it.
 */
#include "installer/install_file.h"

#include "installer/engine_routines.h"
#include "installer/net_install_location.h"
#include "installer/path_specifiers.h"
#include "installer/pending_moves.h"
#include "platform/registry/registry.h"
#include "platform/shell/version_manifest.h"
#include "platform/ui/message_dialogs.h"

#include <array>
#include <functional>

namespace kwa::installer {

namespace {

// Marks the identifiers in use. As a local static it is built on first use, so the order in which
// static objects are constructed does not matter.
std::array<bool, UniqueIdCount> &usedIds()
{
    static std::array<bool, UniqueIdCount> used = {};
    return used;
}

QList<TCustomInstallFile *> &fileList()
{
    static QList<TCustomInstallFile *> list;
    return list;
}

// The entries carry their dot, as ExtractFileExt returns it, and case is ignored: "Help.hlp"
// matches ".HLP".
bool hasExtension(const QString &path, std::initializer_list<const char *> extensions)
{
    const QString ext = ExtractFileExt(path);
    for (const char *e : extensions) {
        if (ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

const QList<TCustomInstallFile *> &AllInstallFiles()
{
    return fileList();
}

// Files whose registration failed during a running installation. The pointers are not owned; a
// file's destructor takes it out, so none outlives its object.
QList<TCustomInstallFile *> &ActiveXRetryList()
{
    static QList<TCustomInstallFile *> list;
    return list;
}

// Takes the lowest free identifier: with 0, 1 and 3 in use the new file gets 2. When none is free,
// m_uniqueIdMarked is not set here, and the destructor then releases nothing.
TCustomInstallFile::TCustomInstallFile(QObject *owner) : TFileRelated(owner)
{
    Include = true;
    m_net = false;
    m_processedByContainer = true;
    auto &used = usedIds();
    for (int id = 0; id < UniqueIdCount; ++id) {
        if (!used[size_t(id)]) {
            used[size_t(id)] = true;
            m_uniqueId = id;
            m_uniqueIdMarked = true;
            break;
        }
    }
    fileList().append(this);
}

TCustomInstallFile::~TCustomInstallFile()
{
    if (m_uniqueIdMarked)
        usedIds()[size_t(m_uniqueId)] = false;
    fileList().removeAll(this);
    ActiveXRetryList().removeAll(this);
}

void TCustomInstallFile::SetUniqueID(int id)
{
    if (id < 0 || id >= UniqueIdCount)
        throw IECustomInstallFile(QStringLiteral("%d is not a valid file identifier"), {QString::number(id)});
    // The old identifier is released before the new one is marked. In the reverse order, setting
    // the identifier the file already has would leave it marked as free.
    if (m_uniqueIdMarked)
        usedIds()[size_t(m_uniqueId)] = false;
    m_uniqueId = id;
    usedIds()[size_t(id)] = true;
    m_uniqueIdMarked = true;
}

TCustomInstallFile *TCustomInstallFile::CreateFromPath(QObject *owner, const QString &path)
{
    auto *file = new TInstallFile(owner);
    // The folder goes in before the name, because SetFileName's rules read the version data of
    // SourceFile(), which needs both parts.
    file->SetIncludeFromDir(ExtractFileDir(path));
    file->SetFileName(ExtractFileName(path));
    return file;
}

TCustomInstallFile *TCustomInstallFile::CreateInContainer(QObject *owner, TInstallContainer *container,
    const QString &path)
{
    auto *file = new TInstallFile(owner);
    try {
        // With the container set first, the two setters below already check for duplicates in that
        // group and may throw. The caller has no pointer yet at that point, so the half-built file
        // is deleted here.
        file->SetContainer(container);
        file->SetIncludeFromDir(ExtractFileDir(path));
        file->SetFileName(ExtractFileName(path));
    } catch (...) {
        delete file;
        throw;
    }
    return file;
}

// --- paths ---------------------------------------------------------------------------

QString TCustomInstallFile::DestinationFile()
{
    return DestinationPath() + u'\\' + m_destName;
}

QString TCustomInstallFile::SourceFile() const
{
    // A folder that starts with "/" is a native path and is joined with a slash: "/src" and
    // "a.dll" give "/src/a.dll". Other folders are joined with a backslash.
    if (m_includeFromDir.startsWith(u'/'))
        return m_includeFromDir.endsWith(u'/') ? m_includeFromDir + m_fileName : m_includeFromDir + u'/' + m_fileName;
    return AddTrailingBackslash(m_includeFromDir) + m_fileName;
}

// True for a file with its own net location, or with an overwrite mode that compares versions or
// dates. Such a file fetches its own archive; Install and ArchivePath otherwise turn to the
// group's.
bool TCustomInstallFile::DownloadsItself() const
{
    return m_netLocation || OverwriteMode == owVersion || OverwriteMode == owDate || OverwriteMode == owVersionDate;
}

// For a net installation this prefers the local copy: the file's own when it downloads itself,
// else the group's, whose recorded file stands in for a blank path. Before a local copy is known,
// and for the traditional type, the base class's path is used.
QString TCustomInstallFile::ArchivePath()
{
    TInstallHost *host = InstallHost();
    const TDistributionType type = host ? host->DistributeType() : dtTraditionalNet;
    if (type != dtTraditional && (m_net || type == dtWeb)) {
        if (DownloadsItself() && !m_localArchivePath.trimmed().isEmpty())
            return m_localArchivePath;
        if (!DownloadsItself()) {
            if (auto *group = dynamic_cast<TFileContainer *>(m_container); group && group->IsArchiveLocal())
                return group->LocalArchivePath().isEmpty() ? group->RecordedLocalFile() : group->LocalArchivePath();
        }
    }
    return TFileRelated::ArchivePath();
}

void TCustomInstallFile::raiseBlankDestination() const
{
    throw IECustomInstallFile(QStringLiteral("Cannot compress,copy, or install the following file because it's "
                                             "destination directory is blank. File is :%s"),
        {Name()});
}

void TCustomInstallFile::raiseBlankArchive() const
{
    throw IECustomInstallFile(QStringLiteral("Cannot either compress or decompress the following file because it's "
                                             "archive file property is blank. File is :%s"),
        {m_fileName});
}

// --- property rules ------------------------------------------------------------------

void TCustomInstallFile::applyPropertyRules(bool containerChanged, bool nameChanged, bool destTypeChanged,
    bool fileTypeChanged, bool becameActiveX)
{
    Q_UNUSED(containerChanged);
    // The order counts: the name decides whether the file is ActiveX, a file that has just become
    // ActiveX turns into a system-wide DLL, and the destination rule comes last.
    if (nameChanged) {
        RegisterAsHelp = hasExtension(m_fileName, {".HLP", ".CNT"});
        bool activeX = false;
        if (hasExtension(m_fileName, {".OCX"})) {
            activeX = true;
        } else {
            // A failed read of the version data counts as "does not register itself", so it cannot
            // make setting a name fail.
            try {
                activeX = HasOleSelfRegister();
            } catch (const Exception &) {
                activeX = false;
            }
        }
        // Only the change from no to yes counts. Renaming one .OCX to another leaves a file type
        // and destination chosen in between untouched.
        becameActiveX = becameActiveX || (activeX && !m_activeX);
        m_activeX = activeX;
    }
    if (becameActiveX)
        SetFileType(iftSystemWideDLL);
    // The destination name decides, with the source name in its place when blank. A Windows or BDE
    // folder changes only the overwrite mode, while the system folder applies the whole
    // system-wide preset, which also clears m_destDir and turns on the DLL counter.
    if (destTypeChanged && hasExtension(m_destName.isEmpty() ? m_fileName : m_destName, {".DLL", ".OCX", ".BLL", ".EXE"})) {
        if (dynamic_cast<TpsWindow *>(m_destDirType) || dynamic_cast<TpsBDEDLL *>(m_destDirType))
            OverwriteMode = owVersionDate;
        else if (dynamic_cast<TpsSystem *>(m_destDirType))
            SetFileType(iftSystemWideDLL);
    }
    Q_UNUSED(fileTypeChanged);
}

void TCustomInstallFile::SetContainer(TInstallContainer *value)
{
    // While loading, the checks are skipped, and setting the same container again needs none.
    if (m_loading || value == m_container) {
        TFileRelated::SetContainer(value);
        return;
    }
    if (value && !dynamic_cast<TFileContainer *>(value))
        throw IECustomInstallFile(QStringLiteral("The following TInstallFile component %s requires the Container "
                                                 "property to be a component descended from the TFileContainer component"),
            {Name()});
    if (auto *group = dynamic_cast<TFileContainer *>(value)) {
        TCustomInstallFile *same = group->FindFile(SourceFile());
        // The group may already list this very file, so only a different object counts as a
        // duplicate.
        if (same && same != this)
            throw IEfcDuplicateFile(QStringLiteral("There is already a file with the name :%s"), {SourceFile()});
    }
    TFileRelated::SetContainer(value);
}

// Tries the value out: SourceFile() is built from the fields, so the new value is put in, the
// group is searched, and the old value is put back before any duplicate is reported. The field
// must therefore be a reference to m_fileName or m_includeFromDir itself. Files outside a file
// container have nothing to clash with.
void TCustomInstallFile::checkSourceNameFree(QString &field, const QString &value)
{
    auto *group = dynamic_cast<TFileContainer *>(m_container);
    if (!group)
        return;
    const QString old = field;
    field = value;
    TCustomInstallFile *same = group->FindFile(SourceFile());
    field = old;
    if (same && same != this)
        throw IEfcDuplicateFile(QStringLiteral("There is already a file with the name :%s"), {value});
}

// Returns true only for a real change outside loading, which tells the setters whether to run the
// rules. The check comes before the assignment, so a refused value leaves the file as it was.
bool TCustomInstallFile::setSourceNamePart(QString &field, const QString &value)
{
    if (m_loading) {
        field = value;
        return false;
    }
    checkSourceNameFree(field, value);
    const bool changed = value != field;
    field = value;
    return changed;
}

void TCustomInstallFile::SetFileName(const QString &value)
{
    if (!setSourceNamePart(m_fileName, value))
        return;
    // A new source name also replaces the destination name, so a differing one has to be set
    // afterwards: SetDestName("b.dll") followed by SetFileName("a.dll") ends with "a.dll".
    if (!value.trimmed().isEmpty())
        m_destName = value;
    applyPropertyRules(false, true, false, false, false);
}

void TCustomInstallFile::SetIncludeFromDir(const QString &value)
{
    // A new folder runs the name rules too, because the same name may now lead to another file
    // with other version data.
    if (setSourceNamePart(m_includeFromDir, value))
        applyPropertyRules(false, true, false, false, false);
}

void TCustomInstallFile::SetDestName(const QString &value)
{
    m_destName = value;
}

void TCustomInstallFile::SetDestDir(const QString &value)
{
    TFileRelated::SetDestDir(value);
}

void TCustomInstallFile::SetDestDirType(TCustomPathSpecifier *value)
{
    // Compared before the base setter runs, since afterwards the field may already hold the new
    // value.
    const bool changed = value != m_destDirType;
    TFileRelated::SetDestDirType(value);
    if (changed && !m_loading)
        applyPropertyRules(false, false, true, false, false);
}

void TCustomInstallFile::SetActiveX(bool value)
{
    // Only switching on brings in the system-wide preset. Switching off leaves file type,
    // destination and counter as they are.
    const bool became = value && !m_activeX;
    m_activeX = value;
    if (became && !m_loading)
        applyPropertyRules(false, false, false, false, true);
}

void TCustomInstallFile::SetFileType(TInstallFileType value)
{
    if (value == m_fileType)
        return;
    m_fileType = value;
    // Loading stores the type alone, so the presets below do not overwrite properties that are
    // loaded separately.
    if (m_loading)
        return;
    // The null pointer passed in only carries the specifier's type and is never read. If no such
    // standard specifier is found, the destination type becomes null and the setter still
    // succeeds. The presets write the fields directly, which keeps SetDestDirType from running the
    // rules again.
    auto standard = [](auto *typeTag) -> TCustomPathSpecifier * {
        try {
            return FindStandard<std::remove_pointer_t<decltype(typeTag)>>();
        } catch (const IEPathSpecifierList &) {
            return nullptr;
        }
    };
    switch (value) {
    case iftJustADLL:
        OverwriteMode = owVersionDate;
        break;
    case iftApplicationSpecificDLL:
        OverwriteMode = owVersionDate;
        m_destDirType = standard(static_cast<TpsMainInstall *>(nullptr));
        m_destDir = QStringLiteral("\\System");
        break;
    case iftVendorSharedDLL:
        OverwriteMode = owVersionDate;
        UpdateDLLCounter = true;
        m_destDirType = standard(static_cast<TpsCommonFiles *>(nullptr));
        m_destDir = QStringLiteral("\\System");
        break;
    case iftSystemWideDLL:
        OverwriteMode = owVersionDate;
        UpdateDLLCounter = true;
        m_destDirType = standard(static_cast<TpsSystem *>(nullptr));
        m_destDir.clear();
        break;
    // Nothing is undone here: a file that was a system-wide DLL keeps its overwrite mode, counter
    // and destination.
    case iftNormal:
        break;
    }
}

// Setting a state is a command: the matching work runs to its end inside this call, and the state
// then returns to ifsNone. An exception from the work passes through to the caller.
void TCustomInstallFile::SetState(TInstallFileState value)
{
    switch (value) {
    case ifsCompress:
        Compress();
        break;
    case ifsInstall:
        Process();
        break;
    case ifsCopying:
        Copy();
        break;
    case ifsNone:
        break;
    }
    m_state = ifsNone;
}

bool TCustomInstallFile::HasOleSelfRegister()
{
    const auto manifest = shell::VersionManifest::read(NativePath(SourceFile()));
    if (!manifest || manifest->translations.isEmpty())
        return false;
    // Only the first translation is asked, and the presence of the string is enough, whatever its
    // text.
    return manifest->string(manifest->translations.first(), QStringLiteral("OLESelfRegister")).has_value();
}

// --- the compressor's callbacks --------------------------------------------------------

void TCustomInstallFile::notify(int code, TEventParam *param)
{
    if (m_container)
        m_container->DoInformationEventControl(this, code, param);
}

void TCustomInstallFile::Abort()
{
    // EAIUserAbort does not derive from EAbort, so the handlers in Install that skip or keep a
    // single file do not swallow a stop by the user.
    throw EAIUserAbort();
}

// The callbacks capture this file, and the shared compressor serves other files as well, so each
// attach needs its detachCompressor. passCode tells the container which pass the progress belongs
// to.
void TCustomInstallFile::attachCompressor(TBmwlCompress &compressor, int passCode)
{
    compressor.OnAborted = [this](TBmwlCompress &) { Abort(); };
    compressor.OnStatus = [this, passCode](TBmwlCompress &, TlzhFileStats &stats) {
        TFileStatusParameter status;
        status.BytesDone = stats.BytesDone;
        status.Status = 0;
        status.FileName = m_fileName;
        status.Stats = stats;
        if (OnStatus)
            OnStatus(this, status.Status, stats.Percent);
        SendInformationEvent(this, ieFileStatus, &status);
        TParamList list(this, &status);
        notify(passCode, &list);
    };
    compressor.OnNewDisk = [this](TBmwlCompress &c, int disk, QString &path) {
        // Cleared before the handlers run; a handler can set it to a nonzero value to hold back
        // the question below.
        m_tag = 0;
        TDiskParameter param;
        param.DiskNumber = disk;
        param.Folder = ExtractFileDir(ArchivePath());
        if (OnNewDisk)
            OnNewDisk(this, disk, param.Folder);
        TParamList list(this, &param);
        SendInformationEvent(this, ieNewDisk, &list);
        notify(ncNewDisk, &list);
        // The user is asked only when no OnNewDisk handler is set, param.Handled is still false
        // and m_tag is still 0. Cancel raises the compressor's Abort flag and throws nothing here.
        if (!OnNewDisk && !param.Handled && m_tag == 0) {
            const ui::ModalResult answer = ui::messageBox(
                formatText(translateText(QStringLiteral("Please insert disk #%d")), {QString::number(disk)}),
                ui::applicationTitle(), ui::BoxButtons::OkCancel, ui::DialogType::Information);
            if (answer == ui::ModalResult::Cancel)
                c.Abort = true;
        }
        path = RemoveTrailingBackslash(param.Folder);
    };
}

void TCustomInstallFile::detachCompressor(TBmwlCompress &compressor)
{
    compressor.OnNewDisk = nullptr;
    compressor.OnStatus = nullptr;
    compressor.OnAborted = nullptr;
}

// --- install -------------------------------------------------------------------------

void TCustomInstallFile::Install()
{
    // Reset first, because FinalDestName reads it and a value from an earlier run would give the
    // wrong name.
    m_replacedAtRestart = false;
    TObjectParam self(this);
    try {
        notify(ncFileAboutToInstall, &self);
        if (OnBeforeInstall)
            OnBeforeInstall(this);
    } catch (const EAbort &) {
        // An EAbort from a handler skips just this file: it is neither extracted nor registered.
        // Other exceptions go on to the caller.
        notify(ncSkippedByEvent, &self);
        return;
    }
    if (DestinationPath().trimmed().isEmpty())
        raiseBlankDestination();
    // Noted now, because ReplaceFile may delete the old file.
    m_destinationExisted = FileExists(DestinationFile());
    const quint8 decision = TVersionResource::IsNewerThanFile(m_version, DestinationFile(), OverwriteMode, m_fileDate);
    // Only 0 and 2 lead to extraction; other results keep the file that is there.
    bool install = decision == 0 || decision == 2;
    if (install) {
        try {
            // Has to run before the compressor gets its target, since it may change m_destName to
            // a waiting name. An EAbort from a replace handler keeps the old file.
            ReplaceFile();
        } catch (const EAbort &) {
            install = false;
        }
    }
    if (!install) {
        notify(ncKeptByRules, &self);
        // A kept file is still registered, so with UpdateDLLCounter set its shared count also
        // rises for this installation.
        registration();
        if (OnAfterInstall)
            OnAfterInstall(this);
        notify(ncFileInstalled, &self);
        TInstallContainer::Install();
        return;
    }

    TInstallHost *host = InstallHost();
    const TDistributionType type = host ? host->DistributeType() : dtTraditionalNet;
    const QString recorded = RecordedLocalFile();
    // Set before ArchivePath() is asked below, which may return this local path.
    if (!recorded.isEmpty())
        m_localArchivePath = recorded;
    std::unique_ptr<TBmwlCompress> own;
    TBmwlCompress *compressor = nullptr;
    // A net installation first makes sure the archive is local and reads it with a compressor of
    // its own. Otherwise the shared compressor is used when the archive is the install root's,
    // compared without case, and a separate one for a different archive.
    if (type != dtTraditional && (m_net || type == dtWeb)) {
        if (DownloadsItself()) {
            if (!IsArchiveLocal())
                Download();
        } else if (auto *group = dynamic_cast<TFileContainer *>(m_container); group && !group->IsArchiveLocal()) {
            group->Download();
        }
        own = std::make_unique<TBmwlCompress>();
        compressor = own.get();
    } else if (host && ArchivePath().compare(host->InstallRoot()->ArchivePath(), Qt::CaseInsensitive) == 0) {
        compressor = &SharedCompressor();
    } else {
        own = std::make_unique<TBmwlCompress>();
        compressor = own.get();
    }

    // Runs after success and failure alike. A private compressor ends with this call, so its stop
    // is copied to the shared flag, where the next file looks for it.
    auto finish = [&] {
        detachCompressor(*compressor);
        if (own && own->Aborted())
            SharedCompressor().Abort = true;
        m_state = ifsNone;
    };
    try {
        m_state = ifsInstall;
        // A stop the user asked for between two files: the archive reader
        // starts each file with its flag cleared.
        if (SharedCompressor().Abort)
            Abort();
        ForceDirectories(DestinationPath());
        if (ArchivePath().trimmed().isEmpty())
            raiseBlankArchive();
        compressor->SetCompressedFile(ArchivePath());
        compressor->ExtractDirectory = DestinationPath();
        compressor->SetTargetName(m_destName);
        compressor->Overwrite = OverwriteMode;
        attachCompressor(*compressor, ncStatusInstalling);
        // A false result is treated like a stop by the user and ends in EAIUserAbort.
        if (!compressor->ExtractUniqueId(m_uniqueId))
            Abort();
        // A program keeps its name ("KwaParlan.exe"); here it must be executable.
        if (ExtractFileExt(m_destName).compare(QStringLiteral(".EXE"), Qt::CaseInsensitive) == 0) {
            const QString native = NativePath(DestinationFile());
            // The execute bits are added to the permissions the file already has.
            QFile::setPermissions(native, QFile::permissions(native) | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                    | QFileDevice::ExeOther);
        }
        // Comes after extraction, because registering a server requires the file to exist.
        registration();
        if (OnAfterInstall)
            OnAfterInstall(this);
        notify(ncFileInstalled, &self);
        TInstallContainer::Install();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    try {
        SendInformationEvent(this, iePassOver, nullptr);
    } catch (...) {
        // The file is complete by now, but an exception from this event also sets the shared flag,
        // so the next file stops as well.
        SharedCompressor().Abort = true;
        throw;
    }
}

void TCustomInstallFile::ReplaceFile()
{
    if (OnReplacing)
        OnReplacing(this);
    TObjectParam self(this);
    SendInformationEvent(this, ieReplacing, &self);
    notify(ncFileReplacing, &self);
    m_copy = true;

    const QString destination = DestinationFile();
    const QString native = NativePath(destination);
    // The link test also finds a link whose target is gone, which an existence test that follows
    // links would miss.
    if (!FileExists(destination) && !QFileInfo(native).isSymLink())
        return;
    // A failed removal takes the same route as a file in use. The version manifest goes with the
    // old file, so it cannot describe the new one.
    if (!FileInUse(destination) && QFile::remove(native)) {
        shell::VersionManifest::remove(native);
        return;
    }
    // Busy: the new file waits beside it under the next free ".n" name, and
    // the run after the restart moves it into place.
    m_replacedAtRestart = true;
    // If "app.dll" is busy and "app.1" already exists, the new file waits as "app.2".
    QString waiting;
    for (int n = 1;; ++n) {
        waiting = ChangeFileExt(m_destName, QStringLiteral(".") + QString::number(n));
        if (!FileExists(DestinationPath() + u'\\' + waiting))
            break;
    }
    // The real name is saved before it is overwritten; FinalDestName returns it from here on.
    m_busyDestName = m_destName;
    m_destName = waiting;
    if (TInstallHost *host = InstallHost())
        host->SetReboot(true);
    // DestinationFile() now gives the waiting path, while destination was taken before the
    // renaming and still holds the real one.
    if (!RecordPendingMove(InstallRecordKey(), DestinationFile(), destination))
        throw IECustomInstallFile(
            QStringLiteral("%s cannot register a routine in the register to move the files after the computer is reboot"),
            {Name()});
}

// The name the file has once all moves are done: "app.dll", even while m_destName is "app.2".
// Registry entries and uninstall records use this name.
QString TCustomInstallFile::FinalDestName() const
{
    return m_replacedAtRestart ? m_busyDestName : m_destName;
}

QString TCustomInstallFile::FinalDestinationFile()
{
    return DestinationPath() + u'\\' + FinalDestName();
}

void TCustomInstallFile::registration()
{
    TInstallHost *host = InstallHost();
    if (RegisterAsHelp)
        WriteRegString(rkLocalMachine, QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\Help"), FinalDestName().toUpper(),
            DestinationPath());
    if (UpdateDLLCounter && !IncrementSharedCount())
        throw IECustomInstallFile(QStringLiteral("Cannot update the DLL count for the following file :%s:"), {m_fileName});
    // A file waiting for the restart is not in place yet, so with a host it is only noted as
    // unfinished; FinishAfterReboot registers it later.
    if (m_replacedAtRestart && host) {
        host->AddUnfinished(Name(), 0);
    } else if (m_activeX) {
        try {
            RegisterActiveX();
        } catch (const Exception &) {
            // During a running installation a failed registration is put off, with the file listed
            // once at most. Otherwise the error goes to the caller.
            if (host && host->Running()) {
                if (!ActiveXRetryList().contains(this))
                    ActiveXRetryList().append(this);
            } else {
                throw;
            }
        }
    }
}

void TCustomInstallFile::FinishAfterReboot()
{
    // The move comes first, since registration looks for the file at its final place.
    DoPendingMoves(InstallRecordKey(), DestinationFile());
    if (m_activeX)
        RegisterActiveX();
}

bool TCustomInstallFile::IncrementSharedCount()
{
    std::optional<registry::Key> key;
    try {
        key = registry::Key::open(registry::Root::LocalMachine, SharedDLLsKey, true);
    } catch (const Exception &) {
    }
    // A key that is missing and one that fails to open end in the same error; the method either
    // returns true or throws.
    if (!key)
        throw IECustomInstallFile(QStringLiteral("Could not open the key SharedDLLs key in the registry. File "
                                                 "component %s. GetLastError return: %d"),
            {Name(), QStringLiteral("0")});
    // Short and long names are the same on this file system: one counter per file.
    const QString name = ShortPathName(FinalDestinationFile());
    // A missing or unreadable value counts as 0, so the first installation writes 1 and the next
    // one 2.
    qint32 count = 0;
    try {
        count = key->readInteger(name, 0);
    } catch (const Exception &) {
        count = 0;
    }
    key->writeInteger(name, count + 1);
    return true;
}

void TCustomInstallFile::RegisterActiveX()
{
    if (ExtractFileExt(FinalDestName()).compare(QStringLiteral(".EXE"), Qt::CaseInsensitive) == 0)
        RegisterServerExe();
    else
        RegisterServerDll();
}

void TCustomInstallFile::RegisterServerDll()
{
    // One error covers a blank folder, a blank name and a file that is not there.
    if (DestinationPath().trimmed().isEmpty() || m_destName.trimmed().isEmpty() || !FileExists(FinalDestinationFile()))
        raiseBlankDestination();
    // Self-registration of servers has no counterpart on this platform; the
    // uninstall lists still record the file as a registered server.
}

void TCustomInstallFile::RegisterServerExe()
{
    RegisterServerDll();
}

void TCustomInstallFile::WriteUninstallInfo(const QString &key)
{
    const QString file = FinalDestinationFile();
    if (m_activeX) {
        const QString sub = key + QStringLiteral("\\ActiveX");
        // With "Entries" at "2" the new value is "File3"; text that is not a number counts as 0
        // and gives "File1".
        const int n = ReadRegString(rkLocalMachine, sub, QStringLiteral("Entries"), QStringLiteral("0")).toInt() + 1;
        const bool exe = ExtractFileExt(file).compare(QStringLiteral(".EXE"), Qt::CaseInsensitive) == 0;
        // The part after the semicolon is 1 for a program and 0 for other servers, as in
        // "C:\App\x.ocx;0". The entry is written before the count, so a failed write never leaves
        // a count without its entry.
        WriteRegString(rkLocalMachine, sub, QStringLiteral("File") + QString::number(n),
            file + u';' + (exe ? u'1' : u'0'));
        WriteRegString(rkLocalMachine, sub, QStringLiteral("Entries"), QString::number(n));
        return;
    }
    AddUninstallFileEntry(key, file);
}

// Tries the subkeys "Files", "Files1" and so on up to "Files99". It moves on when a count is not a
// number or a value cannot be written, and throws only after the last one fails.
void AddUninstallFileEntry(const QString &key, const QString &file)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString sub = key + QStringLiteral("\\Files") + (attempt == 0 ? QString() : QString::number(attempt));
        try {
            bool ok = false;
            const QString entries = ReadRegString(rkLocalMachine, sub, QStringLiteral("Entries"), QStringLiteral("0"));
            const int n = entries.toInt(&ok) + 1;
            if (!ok)
                continue;
            WriteRegString(rkLocalMachine, sub, QStringLiteral("File") + QString::number(n), file);
            WriteRegString(rkLocalMachine, sub, QStringLiteral("Entries"), QString::number(n));
            return;
        } catch (const EIRCannotWriteValue &) {
        }
    }
    throw EIRCannotWriteValue(key + QStringLiteral("\\Files"));
}

// --- copy, compress, facts ---------------------------------------------------------------

void TCustomInstallFile::runPass(TInstallFileState state, const std::function<void()> &pass)
{
    m_state = state;
    // Runs on success and on an exception, so the state is reset and iePassOver is sent either
    // way. A return inside the pass leaves only the lambda and still ends up here.
    auto finish = [this] {
        m_state = ifsNone;
        SendInformationEvent(this, iePassOver, nullptr);
    };
    try {
        pass();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Takes the callbacks off on both paths; left on the shared compressor, they would go on reporting
// to this file during another file's work.
bool TCustomInstallFile::runCompressor(TBmwlCompress &compressor, int passCode, const std::function<bool()> &work)
{
    attachCompressor(compressor, passCode);
    bool done = false;
    try {
        done = work();
    } catch (...) {
        detachCompressor(compressor);
        throw;
    }
    detachCompressor(compressor);
    return done;
}

void TCustomInstallFile::Copy()
{
    runPass(ifsCopying, [this] {
        TObjectParam self(this);
        if (OnBeforeCopy)
            OnBeforeCopy(this);
        notify(ncCopyBegins, &self);
        // An excluded file has had its begin events by now, but gets neither OnAfterCopy nor
        // ncCopyEnds.
        if (!Include)
            return;
        if (DestinationPath().trimmed().isEmpty())
            raiseBlankDestination();
        ForceDirectories(DestinationPath());
        TBmwlCompress &compressor = SharedCompressor();
        compressor.Overwrite = OverwriteMode;
        if (!runCompressor(compressor, ncStatusCopying,
                [&] { return compressor.CopyUncompressed(SourceFile(), DestinationFile()); }))
            Abort();
        if (OnAfterCopy)
            OnAfterCopy(this);
        notify(ncCopyEnds, &self);
    });
}

void TCustomInstallFile::Compress()
{
    runPass(ifsCompress, [this] {
        TObjectParam self(this);
        if (OnBeforeCompress)
            OnBeforeCompress(this);
        notify(ncCompressBegins, &self);
        // Read after the begin events, so a path changed by a handler still takes effect. A blank
        // path is an error even for an excluded file, because that check comes first.
        const QString archive = ArchivePath();
        if (archive.trimmed().isEmpty())
            raiseBlankArchive();
        if (!Include)
            return;
        ForceDirectories(ExtractFileDir(archive));
        TBmwlCompress &compressor = SharedCompressor();
        compressor.SetCompressedFile(archive);
        compressor.SetFilesToProcess({SourceFile()});
        // Stored under m_uniqueId, by which Install later finds it, so the identifier must not
        // change between the two.
        if (!runCompressor(compressor, ncStatusCompressing, [&] { return compressor.Compress(AddToArchive, m_uniqueId); }))
            Abort();
        m_compressionState = 2;
        m_lastArchive = archive;
        if (OnAfterCompress)
            OnAfterCompress(this);
        notify(ncCompressEnds, &self);
    });
}

void TCustomInstallFile::ReadSourceInfo()
{
    const QString source = SourceFile();
    QFile file(NativePath(source));
    if (!file.open(QIODevice::ReadOnly))
        throw IECustomInstallFile(QStringLiteral("Could not open or find the following file when trying to read the "
                                                 "Size, Date, and Version :%s"),
            {source});
    // An unknown date becomes 0, and the version is cut to MaxVersionLength. Install compares both
    // with the file at the destination.
    m_fileDate = FileAge(source).value_or(0);
    m_uncompressedSize = file.size();
    m_version = TVersionResource::FileVersionOf(source).left(MaxVersionLength);
}

void TCustomInstallFile::ReadInfoFromArchive()
{
    TInstallHost *host = InstallHost();
    // During a running installation the archive is read once; at other times each call reads it
    // again.
    if (host && host->Running() && m_infoRead)
        return;
    const TDistributionType type = host ? host->DistributeType() : dtTraditionalNet;
    QString archive;
    // Chooses the archive in order: the base path for the traditional type and for files not on
    // the net, then the file's own local copy, then the group's.
    if (type == dtTraditional || (!m_net && type == dtTraditionalNet)) {
        archive = TFileRelated::ArchivePath();
    } else if (DownloadsItself() && IsArchiveLocal()) {
        archive = m_localArchivePath.isEmpty() ? RecordedLocalFile() : m_localArchivePath;
    } else if (auto *group = dynamic_cast<TFileContainer *>(m_container)) {
        // The group's archive is not here yet. m_infoRead stays unset, so a later call tries
        // again.
        if (!group->IsArchiveLocal())
            return;
        archive = group->LocalArchivePath().isEmpty() ? group->RecordedLocalFile() : group->LocalArchivePath();
    } else {
        throw IECustomInstallFile(QStringLiteral("%s cannot perform ReadInfoFromArchive because either no container "
                                                 "is assigned or the container is not TFileContainer"),
            {Name()});
    }
    if (archive.trimmed().isEmpty())
        raiseBlankArchive();
    std::unique_ptr<TBmwlCompress> own;
    TBmwlCompress *compressor = nullptr;
    if (host && archive.compare(host->InstallRoot()->ArchivePath(), Qt::CaseInsensitive) == 0) {
        compressor = &SharedCompressor();
    } else {
        own = std::make_unique<TBmwlCompress>();
        compressor = own.get();
    }
    compressor->SetCompressedFile(archive);
    const int position = compressor->IndexOfUniqueId(m_uniqueId);
    // If the archive does not hold the identifier, the old facts stay, but the read still counts
    // as done.
    if (position >= 0) {
        TlzhFileStats stats;
        compressor->GetFileStats(position, stats);
        const TFileHeader header(stats.Header);
        m_compressedSize = header.CompressedSize();
        m_fileDate = header.FileDate();
        m_uncompressedSize = header.FileSize();
        m_version = header.Version();
    }
    m_infoRead = true;
}

} // namespace kwa::installer
