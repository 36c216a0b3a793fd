/*
 * Runs the install, copy and compress passes over a tree of files and file groups, and finds or
 * downloads the archive an install reads. TFileRelated holds what files and groups share: where
 * the archive lies, which net location applies and which local copy the registry records. A
 * TFileContainer starts a pass by setting m_state, reading its children's details, computing
 * m_totalBytes and zeroing m_runningBytes. Reports from below then enter
 * DoInformationEventControl, which turns byte counts into percentages and hands the report to the
 * next container up.
 */
#include "installer/install_container.h"

#include "installer/engine_routines.h"
#include "installer/install_container_parts.h"
#include "installer/install_file.h"
#include "installer/net_install_location.h"
#include "installer/path_specifiers.h"

namespace kwa::installer {

namespace {

TInstallContainer *objectOf(TEventParam *param)
{
    if (auto *o = dynamic_cast<TObjectParam *>(param))
        return o->Object;
    return nullptr;
}

} // namespace

// --- TFileRelated ------------------------------------------------------------------

TFileRelated::TFileRelated(QObject *owner) : TInstallObject(owner)
{
    m_processedByContainer = true;
}

// Joining a container that is itself a TFileRelated switches the object to that container's
// archive and clears its own file name. With a null or other container, or while m_loading is set,
// the archive settings stay as they are.
void TFileRelated::SetContainer(TInstallContainer *value)
{
    TInstallObject::SetContainer(value);
    if (m_loading || !dynamic_cast<TFileRelated *>(value))
        return;
    try {
        m_archiveFileType = FindStandard<TpsContainerArchiveFile>();
    } catch (const IEPathSpecifierList &) {
        m_archiveFileType = nullptr;
    }
    m_archiveFile.clear();
}

// A name given while the type points to the container's or the main archive is dropped, because
// that type alone decides the path. To set a plain path, clear the type first, as Compress does.
void TFileRelated::SetArchiveFile(const QString &value)
{
    if (dynamic_cast<TpsContainerArchiveFile *>(m_archiveFileType) || dynamic_cast<TpsMainArchiveFile *>(m_archiveFileType))
        m_archiveFile.clear();
    else
        m_archiveFile = value;
}

void TFileRelated::SetArchiveFileType(TCustomPathSpecifier *value)
{
    m_archiveFileType = value;
    if (dynamic_cast<TpsContainerArchiveFile *>(value) || dynamic_cast<TpsMainArchiveFile *>(value))
        m_archiveFile.clear();
    if (value && !m_loading)
        value->Validate(this);
}

QString TFileRelated::ArchivePath()
{
    return joinSpecifier(m_archiveFileType, this, m_archiveFile);
}

// A recorded path counts only while the file is still on disk. Once it has been deleted the result
// is empty, and Download fetches the archive again.
QString TFileRelated::RecordedLocalFile() const
{
    const QString key = InstallRecordKey();
    if (key.isEmpty() || Name().isEmpty())
        return {};
    const QString file = ReadRegString(rkLocalMachine, key + u'\\' + Name(), QStringLiteral("LocalFile"), QString());
    return !file.trimmed().isEmpty() && FileExists(file) ? file : QString();
}

bool TFileRelated::IsArchiveLocal() const
{
    return !m_localArchivePath.trimmed().isEmpty() || !RecordedLocalFile().isEmpty();
}

void TFileRelated::StoreLocalFile(const QString &path)
{
    const QString key = InstallRecordKey();
    if (key.isEmpty() || Name().trimmed().isEmpty() || path.trimmed().isEmpty())
        return;
    try {
        WriteRegString(rkLocalMachine, key + u'\\' + Name(), QStringLiteral("LocalFile"), path);
    } catch (const EIRCannotWriteValue &) {
    }
}

// Resolves in order: the object's own location, for a file the nearest enclosing group that has
// one, then the default of the install host. A file in group B inside group A, where only A has a
// location, gets A's. A group does not look at the groups around it.
TCustomNetInstallLocation *TFileRelated::EffectiveNetLocation() const
{
    if (m_netLocation)
        return m_netLocation;
    if (dynamic_cast<const TCustomInstallFile *>(this)) {
        for (TInstallContainer *c = m_container; c; c = c->ContainerObject()) {
            auto *group = dynamic_cast<TFileContainer *>(c);
            if (!group)
                break;
            if (group->NetLocation())
                return group->NetLocation();
        }
    }
    return InstallHost() ? InstallHost()->DefaultNetLocation() : nullptr;
}

// Names the folder that Compress creates below the archive folder for net archives: the host, then
// the directory. A blank directory is replaced by a fixed name that depends on the protocol, so
// the path has two parts either way.
QString TFileRelated::RemoteFolder() const
{
    const TCustomNetInstallLocation *location = EffectiveNetLocation();
    if (!location)
        return {};
    const TLoginInformation &login = location->LoginInformation();
    QString folder = CleanFileName(login.Hostname) + u'\\';
    if (login.Directory.trimmed().isEmpty())
        folder += login.Protocol == ipFTP ? QStringLiteral("FTP Root directory") : QStringLiteral("HTTP Root directory");
    else
        folder += CleanFileName(login.Directory);
    return folder;
}

void TFileRelated::DownloadProgress(const QString &remoteFile, qint64 total, qint64 received, int value)
{
    TDownloadStatusParameter status;
    status.Value = value;
    status.RemoteFile = remoteFile;
    status.Total = total;
    status.Received = received;
    // A total of zero or less gives 0 percent instead of a division by zero; 300 of 1200 bytes
    // gives 25.
    status.Percent = total > 0 ? int(received * 100 / total) : 0;
    if (OnDataReceived)
        OnDataReceived(this, status);
    SendInformationEvent(this, ieDownloadStatus, &status);
    if (m_container)
        m_container->DoInformationEventControl(this, ncDownload, &status);
}

// Sets m_localArchivePath to a usable archive. A recorded copy that still exists ends the method
// before net settings are looked at; otherwise a location, a filled-in login and a checksum must
// be there before the transfer starts, and a missing one throws.
void TFileRelated::Download()
{
    const QString recorded = RecordedLocalFile();
    if (!recorded.isEmpty()) {
        m_localArchivePath = recorded;
        return;
    }
    TCustomNetInstallLocation *location = EffectiveNetLocation();
    if (!location)
        throw IEFileRel_NoNetLocation(QStringLiteral("Could not find a net install location for %s"), {Name()});
    if (!IsLoginFilledIn(location->LoginInformation())) {
        if (m_netLocation)
            throw IEFileRelated(QStringLiteral("%s could not install itself because the TNetLocation component's "
                                               "properties, in the NetLocation property, have not been filled in"),
                {Name()});
        throw IEFileRelated(QStringLiteral("%s could not install itself because the LoginInformation property of the "
                                           "TInstall component has not been properly filled in"),
            {Name()});
    }
    // An archive taken from the net is installed only when it is the one the
    // install definition describes.
    if (ArchiveSHA256.trimmed().isEmpty())
        throw IEFileRelated(QStringLiteral("%s cannot install a downloaded archive without the checksum of that "
                                           "archive in the install definition"),
            {Name()});
    const QString local = ChangeFileExt(TempFileName(false), QStringLiteral(".1"));
    const QString remote = ChangeFileExt(Name(), QStringLiteral(".1"));
    TDownloadCheck check;
    check.Size = ArchiveSize;
    check.SHA256 = ArchiveSHA256.trimmed();
    const bool done = location->Download(remote, local, &check,
        [this](const QString &remoteFile, qint64 total, qint64 received, int value) {
            DownloadProgress(remoteFile, total, received, value);
        });
    // A false result is treated as a cancel by the user. Throwing here keeps the file out of
    // m_localArchivePath and out of the registry record, where a later run would take it for the
    // archive.
    if (!done)
        throw EAIUserAbort();
    m_localArchivePath = local;
    StoreLocalFile(local);
}

// --- TFileContainer -----------------------------------------------------------------

TFileContainer::TFileContainer(QObject *owner) : TFileRelated(owner) {}

TFileContainer::~TFileContainer()
{
    const QList<TCustomInstallFile *> files = fileChildren();
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        if (m_children.contains(files[i]))
            delete files[i];
    }
}

// Returns a fresh list of the direct file children, without those in nested groups. Because it is
// a copy, callers such as RemoveMissingFiles can delete files while going through it.
QList<TCustomInstallFile *> TFileContainer::fileChildren() const
{
    QList<TCustomInstallFile *> files;
    for (TInstallContainer *c : m_children) {
        if (auto *f = dynamic_cast<TCustomInstallFile *>(c))
            files << f;
    }
    return files;
}

QList<TFileContainer *> TFileContainer::containerChildren() const
{
    QList<TFileContainer *> containers;
    for (TInstallContainer *c : m_children) {
        if (auto *f = dynamic_cast<TFileContainer *>(c))
            containers << f;
    }
    return containers;
}

void TFileContainer::notifyContainer(int code, TEventParam *param)
{
    if (m_container)
        m_container->DoInformationEventControl(this, code, param);
}

// Uses a report from below for this group's own totals and events, then passes the same code and
// param to the next container, with itself as sender. A code without a case is simply forwarded.
// An idle group drops the report, so the containers above do not get it from here either, and a
// param of the wrong type throws before it is forwarded.
void TFileContainer::DoInformationEventControl(TInstallContainer *sender, int code, TEventParam *param)
{
    if (m_state == psIdle)
        return;
    auto fileOfList = [&](TParamList *&list) -> TCustomInstallFile * {
        if (!param)
            throw IEFileContainer(QStringLiteral("%s got a nil PO parameter"), {Name()});
        list = dynamic_cast<TParamList *>(param);
        if (!list)
            throw IEFileContainer(QStringLiteral("DoInformationEventControl--PO is not a TList object"));
        auto *file = dynamic_cast<TCustomInstallFile *>(list->Object);
        if (!file)
            throw IEFileContainer(QStringLiteral("DoInformationEventControl says bad first parameter"));
        return file;
    };
    switch (code) {
    case ncFileReplacing: {
        auto *file = dynamic_cast<TCustomInstallFile *>(objectOf(param));
        if (!file)
            throw IEFileContainer(QStringLiteral("DoInformationEventControl parameter is not TInstallFile"));
        Replacing(file);
        break;
    }
    case ncStatusInstalling:
    case ncStatusCompressing:
    case ncStatusCopying: {
        TParamList *list = nullptr;
        TCustomInstallFile *file = fileOfList(list);
        auto *status = dynamic_cast<TFileStatusParameter *>(list->Param);
        if (!status)
            throw IEFileContainer(QStringLiteral("DoInformationEventControl says bad second parameter"));
        // The status is changed in place, and each file container above overwrites ContainerBytes
        // and Percent from its own totals, so BytesDone must stay untouched. With m_totalBytes
        // 1000, m_runningBytes 400 and 100 bytes done, this gives 500 and 50 percent.
        const qint64 done = status->BytesDone;
        status->ContainerBytes = m_runningBytes + done;
        status->Percent = m_totalBytes > 0 ? int(status->ContainerBytes * 100 / m_totalBytes) : 0;
        FileStatus(file, *status);
        // BytesDone joins the running sum once, when the file is finished; until then it is only
        // added on top for display, so repeated reports do not count the same bytes again. The
        // range test depends on the order of the state values.
        if (status->Stats.Finished && m_state >= psCompressing && m_state <= psCopying)
            m_runningBytes += done;
        break;
    }
    case ncNewDisk: {
        TParamList *list = nullptr;
        TCustomInstallFile *file = fileOfList(list);
        auto *disk = dynamic_cast<TDiskParameter *>(list->Param);
        if (!disk)
            throw IEFileContainer(QStringLiteral("DoInformationEventControl says bad second parameter"));
        NewDisk(file, *disk);
        SendInformationEvent(this, ieNewDisk, param);
        break;
    }
    case ncDownload: {
        auto *status = dynamic_cast<TDownloadStatusParameter *>(param);
        if (!status)
            throw IEFileContainer(
                QStringLiteral("The PO object passed to %s is not a TDownloadStatusParameter object"), {Name()});
        if (OnDataReceived)
            OnDataReceived(this, *status);
        SendInformationEvent(this, ieDownloadStatus, status);
        break;
    }
    case ncSkippedByEvent:
    case ncKeptByRules: {
        auto *file = dynamic_cast<TCustomInstallFile *>(objectOf(param));
        if (!file)
            throw IEFileContainer(QStringLiteral("DoInformationEventControl parameter is not TInstallFile"));
        // A file that is passed over counts as done at its full size, so the percentage moves on.
        // With a total of 1000, 400 done and a file of 200, the report says 60 percent and the
        // running sum becomes 600. Containers above get the original param and work out their own
        // figures in this same case.
        TFileStatusParameter status;
        status.BytesDone = file->UncompressedSize();
        status.Status = 100;
        status.FileName = file->FileName();
        status.ContainerBytes = m_runningBytes + status.BytesDone;
        status.Percent = m_totalBytes > 0 ? int(status.ContainerBytes * 100 / m_totalBytes) : 0;
        FileStatus(file, status);
        m_runningBytes += status.BytesDone;
        break;
    }
    default:
        break;
    }
    notifyContainer(code, param);
    Q_UNUSED(sender);
}

void TFileContainer::NewDisk(TCustomInstallFile *file, TDiskParameter &disk)
{
    if (OnNewDisk) {
        OnNewDisk(this, file, disk.DiskNumber, disk.Folder);
        disk.Handled = true;
    }
}

void TFileContainer::Replacing(TCustomInstallFile *file)
{
    if (OnReplacing)
        OnReplacing(this, file);
    TObjectParam param(file);
    SendInformationEvent(this, ieReplacing, &param);
}

void TFileContainer::FileStatus(TCustomInstallFile *file, TFileStatusParameter &status)
{
    if (OnStatus)
        OnStatus(this, file, status.Status, status.Percent);
    SendInformationEvent(this, ieFileStatus, &status);
}

// Without all, a nested group that will not be installed is left out as a whole, whatever its
// files say.
qint64 TFileContainer::SumOriginalSizes(bool all, bool withChildren) const
{
    qint64 sum = 0;
    for (TCustomInstallFile *f : fileChildren()) {
        if (all || f->WillBeInstalled())
            sum += f->UncompressedSize();
    }
    if (withChildren) {
        for (TFileContainer *c : containerChildren()) {
            if (all || c->WillBeInstalled())
                sum += c->TotalSize(all);
        }
    }
    return sum;
}

qint64 TFileContainer::SumCompressedSizes(bool all) const
{
    qint64 sum = 0;
    for (TCustomInstallFile *f : fileChildren()) {
        if (all || f->WillBeInstalled())
            sum += f->CompressedSize();
    }
    for (TFileContainer *c : containerChildren())
        sum += c->SumCompressedSizes(all);
    return sum;
}

// Runs a whole pass rather than just storing a value: when the call returns, the pass is over and
// m_state is psIdle again. Values without a case run nothing and only reset the state.
void TFileContainer::SetState(int state)
{
    switch (state) {
    case psCompressing:
        Compress(0);
        break;
    case psInstalling:
        Process();
        break;
    case psCopying:
        Copy();
        break;
    default:
        break;
    }
    m_state = psIdle;
}

void TFileContainer::ReadInfo()
{
    for (TCustomInstallFile *f : fileChildren())
        f->ReadInfoFromArchive();
    for (TFileContainer *c : containerChildren())
        c->ReadInfo();
    m_infoRead = true;
}

// The counterpart of ReadInfo for the copy and compress passes, which start from the source files
// instead of an archive.
void TFileContainer::ReadSourceInfo()
{
    for (TCustomInstallFile *f : fileChildren())
        f->ReadSourceInfo();
    for (TFileContainer *c : containerChildren())
        c->ReadSourceInfo();
}

// The recorded archive path is set before ReadInfo reads from the archive, and the total is
// computed after it, from the details just read. OnBeforeInstallObjects runs later still, so
// changes it makes to the children do not alter m_totalBytes.
void TFileContainer::Install()
{
    m_state = psInstalling;
    try {
        const QString recorded = RecordedLocalFile();
        if (!recorded.isEmpty())
            m_localArchivePath = recorded;
        ReadInfo();
        SendInformationEvent(this, ieContainerInstallBegins, nullptr);
        notifyContainer(ncContainerBegins, nullptr);
        m_totalBytes = TotalSize(false);
        m_runningBytes = 0;
        if (OnBeforeInstallObjects)
            OnBeforeInstallObjects(this);
        TInstallContainer::Install();
        notifyContainer(ncContainerEnds, nullptr);
    } catch (...) {
        m_state = psIdle;
        throw;
    }
    // The flag belongs to the shared compressor, so it is read before the events below run code
    // that could change it. An abort that did not throw ends here too, and the handler learns of
    // it through its second argument.
    const bool aborted = SharedCompressor().Abort;
    m_state = psIdle;
    SendInformationEvent(this, iePassOver, nullptr);
    if (OnAfterInstallObjects)
        OnAfterInstallObjects(this, aborted);
}

// OnBeforeProcess runs before Include is tested, so a handler can still switch the group on or
// off. OnAfterProcess runs only for an included group whose children were copied without an
// exception. Listeners hear iePassOver in either case, through finish.
void TFileContainer::Copy()
{
    m_state = psCopying;
    auto finish = [this] {
        m_state = psIdle;
        SendInformationEvent(this, iePassOver, nullptr);
    };
    try {
        if (OnBeforeProcess)
            OnBeforeProcess(this);
        if (Include) {
            notifyContainer(ncContainerBegins, nullptr);
            ReadSourceInfo();
            m_totalBytes = TotalSize(false);
            m_runningBytes = 0;
            for (TCustomInstallFile *f : fileChildren())
                f->Copy();
            for (TFileContainer *c : containerChildren())
                c->Copy();
            if (OnAfterProcess)
                OnAfterProcess(this);
            notifyContainer(ncContainerEnds, nullptr);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TFileContainer::ClearFiles()
{
    FreeChildren<TCustomInstallFile>();
}

// Compares the path texts without regard to case, among direct files only. Two spellings of one
// file, such as a relative and a full path, do not match.
TCustomInstallFile *TFileContainer::FindFile(const QString &sourcePath) const
{
    for (TCustomInstallFile *f : fileChildren()) {
        if (f->SourceFile().compare(sourcePath, Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}

QString TFileContainer::DownloadedArchivePath() const
{
    if (m_localArchivePath.trimmed().isEmpty())
        throw IEFileContainer(QStringLiteral("%s has not yet downloaded the archive file and therefore cannot retrieve "
                                             "the path of the archive file"),
            {Name()});
    return m_localArchivePath;
}

// True when some included net file has no location of its own and therefore depends on the group's
// net archive. Files with their own location have separate archives, and nested groups are not
// asked.
bool TFileContainer::NeedsDownload() const
{
    TInstallHost *host = InstallHost();
    if (!host || host->DistributeType() == dtTraditional)
        return false;
    for (TCustomInstallFile *f : fileChildren()) {
        if (f->Include && f->Net() && !f->NetLocation())
            return true;
    }
    return false;
}

// Packs the children in list order and picks an archive for each file: the group's net archive, a
// net archive of its own, the group's local archive, or the one the file already names. Nested
// groups get the same options and run their own pass. The choice is written into the child only
// while it is being packed.
void TFileContainer::Compress(int options)
{
    if ((options & coForceNetFilesLocal) && (options & coForceFilesNet))
        throw IEFileContainer(QStringLiteral("Cannot pass both coForceNetFilesLocal and coForceFilesNet to Compress"));
    m_state = psCompressing;
    auto finish = [this] {
        m_state = psIdle;
        SendInformationEvent(this, iePassOver, nullptr);
    };
    try {
        if (OnBeforeProcess)
            OnBeforeProcess(this);
        if (!Include) {
            finish();
            return;
        }
        notifyContainer(ncContainerBegins, nullptr);
        ReadSourceInfo();
        // With coIncludeExcluded the total must cover excluded files too, because the loop below
        // switches Include on for each child it packs.
        m_totalBytes = TotalSize((options & coIncludeExcluded) != 0);
        m_runningBytes = 0;

        const QString archive = ArchivePath();
        const QString archiveFolder = ExtractFileDir(archive);
        QString netArchive;
        // For an archive folder D:\Out, a remote folder Host\Files and a group named Tools this
        // gives D:\Out\Host\Files\Tools.1. Without a location the path stays empty, which is an
        // error only when the options force files onto the net.
        if (EffectiveNetLocation())
            netArchive = archiveFolder + u'\\' + RemoteFolder() + u'\\' + Name() + QStringLiteral(".1");
        else if (!(options & coForceNetFilesLocal) && (options & coForceFilesNet))
            throw IEFileRel_NoNetLocation(QStringLiteral("Could not find a net install location for %s"), {Name()});

        auto isNetFile = [&](TCustomInstallFile *f) {
            return !(options & coForceNetFilesLocal) && (f->Net() || (options & coForceFilesNet));
        };
        auto removeArchive = [&](const QString &path) {
            if (FileExists(path) && !QFile::remove(NativePath(path)))
                throw IEFileContainer(QStringLiteral("%s cannot delete the archive file %s"), {Name(), path});
        };
        // A group that writes into its container's archive adds to it: the
        // container started that archive.
        const bool sharesArchive = dynamic_cast<TpsContainerArchiveFile *>(m_archiveFileType) != nullptr;
        if (AddToArchive == lzcOverwrite && !archive.isEmpty() && !sharesArchive)
            removeArchive(ChangeFileExt(archive, QStringLiteral(".1")));
        bool anyNet = false;
        for (TCustomInstallFile *f : fileChildren())
            anyNet = anyNet || isNetFile(f);
        // Removed whatever AddToArchive says: files bound for this archive are packed with
        // lzcOnlyAdd, so an old one would keep its former contents.
        if (anyNet && !netArchive.isEmpty())
            removeArchive(netArchive);

        // True until the local archive has been started. Three files under lzcOverwrite get
        // lzcOverwrite, lzcOnlyAdd and lzcOnlyAdd. A group that shares its container's archive
        // starts with false, so what is already in there survives.
        bool firstInContainerArchive = AddToArchive == lzcOverwrite && !sharesArchive;
        const QList<TInstallContainer *> children = m_children;
        for (TInstallContainer *child : children) {
            auto *related = dynamic_cast<TFileRelated *>(child);
            if (!related)
                continue;
            const TlzhCommand savedAdd = related->AddToArchive;
            const QString savedFile = related->ArchiveFile();
            TCustomPathSpecifier *savedType = related->ArchiveFileType();
            const bool savedInclude = related->Include;
            // Puts the child's own settings back, after success and after failure. The type goes
            // in before the file name, because SetArchiveFile judges the name by the type in
            // force.
            auto restore = [&] {
                related->SetArchiveFileType(nullptr);
                related->SetArchiveFileType(savedType);
                related->SetArchiveFile(savedFile);
                related->AddToArchive = savedAdd;
                related->Include = savedInclude;
            };
            try {
                if (options & coIncludeExcluded)
                    related->Include = true;
                if (auto *file = dynamic_cast<TCustomInstallFile *>(related)) {
                    const bool net = isNetFile(file);
                    QString target;
                    if (net && !netArchive.isEmpty() && !file->NetLocation() && !file->DownloadsItself()) {
                        target = netArchive;
                        file->AddToArchive = lzcOnlyAdd;
                    } else if (net && (file->NetLocation() || file->DownloadsItself())) {
                        // A file with its own location or its own download gets an archive to
                        // itself, so that archive is overwritten and not added to.
                        target = archiveFolder + u'\\' + file->RemoteFolder() + u'\\' + file->Name()
                            + QStringLiteral(".1");
                        file->AddToArchive = lzcOverwrite;
                    } else if ((options & coAppendToContainer) || dynamic_cast<TpsContainerArchiveFile *>(savedType)) {
                        target = archive;
                        file->AddToArchive = firstInContainerArchive ? lzcOverwrite : lzcOnlyAdd;
                        firstInContainerArchive = false;
                    }
                    if (!target.isEmpty()) {
                        // With a container or main archive type still set, SetArchiveFile would
                        // drop the target.
                        file->SetArchiveFileType(nullptr);
                        file->SetArchiveFile(target);
                    }
                    file->SetNetFileMark(net);
                    file->Compress();
                } else if (auto *group = dynamic_cast<TFileContainer *>(related)) {
                    group->Compress(options);
                    // The nested group may have written into this same archive, and overwriting it
                    // afterwards would lose those files.
                    firstInContainerArchive = false;
                }
            } catch (...) {
                restore();
                throw;
            }
            restore();
        }
        if (OnAfterProcess)
            OnAfterProcess(this);
        notifyContainer(ncContainerEnds, nullptr);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// --- TInstallFileGroup -------------------------------------------------------------------

TInstallFileGroup::TInstallFileGroup(QObject *owner, TInstallContainer *container) : TFileContainer(owner)
{
    Include = true;
    m_processedByContainer = true;
    if (container) {
        // The count is taken before this group joins: a count of 2 gives the name Group #2.
        GroupName = QStringLiteral("Group #") + QString::number(container->FileContainerCount());
        SetContainer(container);
    } else {
        GroupName = QStringLiteral("Unnamed File Group");
    }
}

void TInstallFileGroup::RemoveMissingFiles()
{
    const QList<TCustomInstallFile *> files = fileChildren();
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        if (!FileExists(files[i]->SourceFile()))
            delete files[i];
    }
}

} // namespace kwa::installer
