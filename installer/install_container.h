#pragma once

#include "installer/archive_headers.h"
#include "installer/bmwl_compress.h"
#include "installer/install_exceptions.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The install object tree. Every object of the install definition is an
// install container tied to its parent by Container; the root is the install
// (a file container). Processing walks the tree in a fixed order: children are
// kept sorted by registered type, then Order, so the database engine set comes
// first, then file containers, files, aliases, link groups and links; dialogs
// never install. Objects tell the wizard what happens through information
// events (negative codes) sent to their dialog children, and report progress
// to their containers through notifications (codes from 1001).
//
// Objects belong to their owner (QObject parent, the definition's form); the
// tree's child lists do not own them, except that a file container frees its
// file children. One thread.
namespace kwa::installer {

class TCustomPathSpecifier;
class TCustomNetInstallLocation;
class TFileContainer;
class TInstallContainer;

enum TInstallType { itFull, itDefault, itCompact, itAlways, itCustom };
using TInstallTypes = unsigned; // a set: bit (1 << TInstallType)
constexpr TInstallTypes InstallTypeBit(TInstallType t) { return 1u << unsigned(t); }

enum TDistributionType { dtTraditional, dtWeb, dtTraditionalNet };

// --- event parameters --------------------------------------------------------

struct TEventParam
{
    virtual ~TEventParam() = default;
};

struct TMessageParameter : TEventParam
{
    QString Text;
};

struct TFileStatusParameter : TEventParam
{
    qint64 BytesDone = 0; // in the current file
    int Status = 0; // 100: the file was skipped
    QString FileName;
    TlzhFileStats Stats;
    qint64 ContainerBytes = 0;
    int Percent = 0; // of the container
};

struct TDiskParameter : TEventParam
{
    int DiskNumber = 0;
    QString Folder; // where the next volume is expected; a handler may change it
    bool Handled = false;
};

struct TDownloadStatusParameter : TEventParam
{
    int Value = 0;
    QString RemoteFile;
    qint64 Total = 0;
    qint64 Received = 0;
    int Percent = 0;
};

// An install object as a parameter (the file about to be replaced, skipped, ...).
struct TObjectParam : TEventParam
{
    explicit TObjectParam(TInstallContainer *o) : Object(o) {}
    TInstallContainer *Object;
};

// The pair [object, parameter] of status, disk and download notifications.
struct TParamList : TEventParam
{
    TParamList(TInstallContainer *o, TEventParam *p) : Object(o), Param(p) {}
    TInstallContainer *Object;
    TEventParam *Param;
};

// Information event codes.
enum InformationCode {
    ieAboutToInstall = -999,
    ieFileStatus = -998,
    ieReplacing = -997,
    iePassOver = -996,
    ieNewDisk = -993,
    ieContainerInstallBegins = -992,
    ieLinkGroupBegins = -991,
    ieProcessBegins = -990,
    ieProcessEnds = -989,
    ieDownloadStatus = -988,
    iePushStatus = -974,
    iePopStatus = -973,
};

// Container notification codes.
enum NotificationCode {
    ncFileInstalled = 1001,
    ncFileAboutToInstall = 1002,
    ncFileReplacing = 1003,
    ncCompressBegins = 1004,
    ncCompressEnds = 1005,
    ncCopyBegins = 1006,
    ncCopyEnds = 1007,
    ncStatusInstalling = 1008,
    ncStatusCompressing = 1009,
    ncStatusCopying = 1010,
    ncNewDisk = 1011,
    ncContainerBegins = 1012,
    ncContainerEnds = 1013,
    ncDownload = 1014,
    ncSkippedByEvent = 1015,
    ncKeptByRules = 1016,
};

// --- what the tree needs of the install run -------------------------------------

// The run's root object (the TInstall) as the install objects see it. The
// install registers itself with SetInstallHost while it exists.
class TInstallHost
{
public:
    virtual ~TInstallHost() = default;
    virtual TFileContainer *InstallRoot() = 0;
    virtual QString ProductName() const = 0;
    virtual TDistributionType DistributeType() const = 0;
    // A run is active.
    virtual bool Running() const = 0;
    virtual void SetReboot(bool reboot) = 0;
    // Work for the run after a restart: kind 0 an install object by name, 1 a file to delete.
    virtual void AddUnfinished(const QString &name, int kind) = 0;
    // The folder the installation runs from.
    virtual QString SourceFolder() const = 0;
    // The set-up program's name given with the self-extractor switch; empty
    // when not self-extracting.
    virtual bool SelfExtracting() const = 0;
    virtual QString SelfExtractName() const = 0;
    virtual TCustomNetInstallLocation *DefaultNetLocation() const = 0;
};

void SetInstallHost(TInstallHost *host);
TInstallHost *InstallHost();

// The registry key (under HKEY_LOCAL_MACHINE) of this run's install record;
// empty when there is none.
void SetInstallRecordKey(const QString &key);
QString InstallRecordKey();

// The engine's shared compressor for the main archive.
TBmwlCompress &SharedCompressor();

// The uninstall key of the product.
inline const QString UninstallKeyBase = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

// --- TInstallContainer ---------------------------------------------------------

class TInstallContainer : public QObject
{
public:
    using NotifyEvent = std::function<void(TInstallContainer *sender)>;

    explicit TInstallContainer(QObject *owner = nullptr);
    ~TInstallContainer() override;

    // The class name, as the definition stores it.
    virtual QString ClassName() const { return QStringLiteral("TInstallContainer"); }
    // The component name.
    QString Name() const { return objectName(); }

    // 1.
    virtual int FileContainerCount() const;
    virtual TFileContainer *FileContainers(int index) const;
    // 2.
    virtual void SetDestDir(const QString &value);
    virtual void SetDestDirType(TCustomPathSpecifier *value);
    // 3. Called on every container when any container is destroyed.
    virtual void ForgetObject(TInstallContainer *obj);
    // 4.
    virtual void PushStatusMessage(const QString &text);
    void PopStatusMessage();
    // 5. A child reports to its container.
    virtual void DoInformationEventControl(TInstallContainer *sender, int code, TEventParam *param);
    // 6. Receives an information event (the dialogs override it).
    virtual void InformationEvent(TInstallContainer *sender, int code, TEventParam *param);
    // 7.
    virtual QString DestinationPath();
    // 8.
    virtual int RegisteredType() const;
    // 9.
    virtual void AddObject(TInstallContainer *obj);
    virtual void Process();
    virtual void Install();
    virtual bool WillBeInstalled() const;
    virtual void FinishAfterReboot() {}
    virtual void RemoveObject(TInstallContainer *obj);
    virtual void WriteUninstallInfo(const QString &) {}

    template<class T> T *Comp(int index) const
    {
        int n = 0;
        for (TInstallContainer *c : m_children) {
            if (auto *t = dynamic_cast<T *>(c)) {
                if (n == index)
                    return t;
                ++n;
            }
        }
        throw IEInstallContainer(QStringLiteral("Bad call to the Comp procedure which returns a TInstallObject for a "
                                                "TInstallContainer component. The parameters are probably reversed. "
                                                "Index: %d, ComponentType: %d"),
            {QString::number(index), QString::number(-1)});
    }
    template<class T> int ChildCount() const
    {
        int n = 0;
        for (TInstallContainer *c : m_children)
            n += dynamic_cast<T *>(c) ? 1 : 0;
        return n;
    }
    template<class T> void FreeChildren()
    {
        for (qsizetype i = m_children.size() - 1; i >= 0; --i) {
            if (i < m_children.size() && dynamic_cast<T *>(m_children[i]))
                delete m_children[i];
        }
    }
    void SetCurrentInstallType(TInstallType type);
    void SendInformationEvent(TInstallContainer *sender, int code, TEventParam *param);

    const QList<TInstallContainer *> &Children() const { return m_children; }
    TInstallContainer *Child(int index) const;

    bool ProcessedByContainer() const { return m_processedByContainer; }
    bool Include = true;
    bool Installed() const { return m_installed; }
    TInstallTypes InstallTypes() const { return m_installTypes; }
    virtual void SetInstallTypes(TInstallTypes types);
    TInstallType CurrentInstallType() const { return m_currentInstallType; }
    const QString &DestDir() const { return m_destDir; }
    TCustomPathSpecifier *DestDirType() const { return m_destDirType; }
    int Order() const { return m_order; }
    void SetOrder(int order);

    // While loading, the tree is only stored: no renumbering, no validation.
    bool Loading() const { return m_loading; }
    void SetLoading(bool loading) { m_loading = loading; }

    NotifyEvent OnBeforeProcess, OnAfterProcess;
    // Runs just before the install pass (not published).
    NotifyEvent OnPreInstall;

    // The object's container, when it is an install object.
    virtual TInstallContainer *ContainerObject() const { return nullptr; }

protected:
    void Renumber();
    bool m_processedByContainer = false;
    QList<TInstallContainer *> m_children;
    bool m_installed = false;
    TInstallTypes m_installTypes = InstallTypeBit(itAlways);
    TInstallType m_currentInstallType = itAlways;
    QString m_destDir;
    TCustomPathSpecifier *m_destDirType = nullptr;
    int m_order = -1;
    bool m_loading = false;
};

// Every install container alive.
const QList<TInstallContainer *> &AllInstallContainers();

// --- TInstallObject ----------------------------------------------------------------

class TInstallObject : public TInstallContainer
{
public:
    explicit TInstallObject(QObject *owner = nullptr);
    ~TInstallObject() override;
    QString ClassName() const override { return QStringLiteral("TInstallObject"); }

    TInstallContainer *Container() const { return m_container; }
    TInstallContainer *ContainerObject() const override { return m_container; }
    virtual void SetContainer(TInstallContainer *value);
    void ForgetObject(TInstallContainer *obj) override;
    void SetInstallTypes(TInstallTypes types) override;

protected:
    TInstallContainer *m_container = nullptr;
};

// --- TFileRelated --------------------------------------------------------------------

class TFileRelated : public TInstallObject
{
public:
    using DataReceivedEvent = std::function<void(TFileRelated *sender, const TDownloadStatusParameter &status)>;

    explicit TFileRelated(QObject *owner = nullptr);
    QString ClassName() const override { return QStringLiteral("TFileRelated"); }

    void SetContainer(TInstallContainer *value) override;

    // Called by the net location while downloading.
    virtual void DownloadProgress(const QString &remoteFile, qint64 total, qint64 received, int value);
    // Fetches the object's archive from its net location (or takes the recorded copy).
    virtual void Download();
    virtual bool IsArchiveLocal() const;
    virtual void StoreLocalFile(const QString &path);
    virtual void SetArchiveFile(const QString &value);
    virtual void SetArchiveFileType(TCustomPathSpecifier *value);
    virtual void SetNet(bool value) { m_net = value; }
    virtual void SetNetLocation(TCustomNetInstallLocation *value) { m_netLocation = value; }
    virtual QString ArchivePath();

    const QString &ArchiveFile() const { return m_archiveFile; }
    TCustomPathSpecifier *ArchiveFileType() const { return m_archiveFileType; }
    bool Net() const { return m_net; }
    TCustomNetInstallLocation *NetLocation() const { return m_netLocation; }
    const QString &LocalArchivePath() const { return m_localArchivePath; }
    // The local copy the install record knows of; empty when none (or gone).
    QString RecordedLocalFile() const;
    // The net location this object downloads from: its own, its containers',
    // else the install's default; nothing when there is none.
    TCustomNetInstallLocation *EffectiveNetLocation() const;
    // The remote folder of an object on the net (host and directory, cleaned).
    QString RemoteFolder() const;

    TlzhCommand AddToArchive = lzcOverwrite;
    DataReceivedEvent OnDataReceived;
    // What the install definition knows of the object's archive on the net: a
    // downloaded archive is installed only when it has this SHA-256 checksum
    // (hex) and, when ArchiveSize is not negative, this size.
    qint64 ArchiveSize = -1;
    QString ArchiveSHA256;

protected:
    bool m_infoRead = false;
    QString m_localArchivePath;
    QString m_archiveFile;
    TCustomPathSpecifier *m_archiveFileType = nullptr;
    bool m_net = true;
    TCustomNetInstallLocation *m_netLocation = nullptr;
};

// --- TFileContainer ------------------------------------------------------------------

class TCustomInstallFile;

class TFileContainer : public TFileRelated
{
public:
    using StatusEvent = std::function<void(TFileContainer *sender, TCustomInstallFile *file, int status, int percent)>;
    using NewDiskEvent = std::function<void(TFileContainer *sender, TCustomInstallFile *file, int disk, QString &folder)>;
    using FileEvent = std::function<void(TFileContainer *sender, TCustomInstallFile *file)>;
    using AfterInstallObjectsEvent = std::function<void(TFileContainer *sender, bool aborted)>;

    enum PassState { psIdle = 0, psCompressing = 1, psInstalling = 2, psCopying = 3 };
    enum CompressOption {
        coAppendToContainer = 2,
        coBit4 = 4,
        coForceNetFilesLocal = 8,
        coForceFilesNet = 16,
        coIncludeExcluded = 32,
    };

    explicit TFileContainer(QObject *owner = nullptr);
    ~TFileContainer() override;
    QString ClassName() const override { return QStringLiteral("TFileContainer"); }
    int RegisteredType() const override { return 1000; }

    void DoInformationEventControl(TInstallContainer *sender, int code, TEventParam *param) override;
    void Install() override;

    virtual void NewDisk(TCustomInstallFile *file, TDiskParameter &disk);
    virtual void Replacing(TCustomInstallFile *file);
    virtual void FileStatus(TCustomInstallFile *file, TFileStatusParameter &status);
    virtual qint64 SumOriginalSizes(bool all, bool withChildren) const;
    virtual void SetState(int state);
    virtual void Copy();
    virtual void ClearFiles();
    virtual void Compress(int options);
    virtual TCustomInstallFile *FindFile(const QString &sourcePath) const;
    virtual qint64 SumCompressedSizes(bool all) const;
    virtual QString DownloadedArchivePath() const;
    qint64 OwnSize(bool all) const { return SumOriginalSizes(all, false); }
    qint64 TotalSize(bool all) const { return SumOriginalSizes(all, true); }
    virtual void ReadInfo();
    virtual void ReadSourceInfo();
    virtual bool NeedsDownload() const;

    int State() const { return m_state; }
    qint64 TotalBytes() const { return m_totalBytes; }
    qint64 RunningBytes() const { return m_runningBytes; }

    bool AllowChangeDir = true;
    bool AllowChoice = true;
    QStringList Description;
    QString GroupName;
    StatusEvent OnStatus;
    NewDiskEvent OnNewDisk;
    FileEvent OnReplacing;
    AfterInstallObjectsEvent OnAfterInstallObjects;
    NotifyEvent OnBeforeInstallObjects;

protected:
    QList<TCustomInstallFile *> fileChildren() const;
    QList<TFileContainer *> containerChildren() const;
    void notifyContainer(int code, TEventParam *param);

    qint64 m_totalBytes = 0;
    qint64 m_runningBytes = 0;
    int m_state = psIdle;
};

class TInstallFileGroup : public TFileContainer
{
public:
    explicit TInstallFileGroup(QObject *owner = nullptr, TInstallContainer *container = nullptr);
    QString ClassName() const override { return QStringLiteral("TInstallFileGroup"); }
    // Frees every file child whose source file is missing, last first.
    void RemoveMissingFiles();
};

} // namespace kwa::installer
