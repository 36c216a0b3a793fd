#pragma once

#include "installer/install_container.h"
#include "installer/version_resource.h"

#include <QDateTime>

#include <functional>

// One file that the installer puts on the machine: where it comes from (the
// archive entry with the file's unique identifier, or an archive on the net),
// where it goes, whether an existing copy is replaced (the overwrite decision),
// what happens when that copy is busy (the new file waits beside it and the
// installer's run after the restart moves it into place), and what is recorded
// afterwards (shared-library counter, help entry, the uninstall lists).
//
// Registering ActiveX servers has no counterpart here: the records are kept
// (the uninstall "ActiveX" list, the unfinished entry) but nothing is run.
namespace kwa::installer {

enum TInstallFileType { iftNormal, iftJustADLL, iftApplicationSpecificDLL, iftVendorSharedDLL, iftSystemWideDLL };
enum TInstallFileState { ifsNone, ifsCompress, ifsInstall, ifsCopying };

class TCustomInstallFile : public TFileRelated
{
public:
    using FileEvent = std::function<void(TCustomInstallFile *sender)>;
    using StatusEvent = std::function<void(TCustomInstallFile *sender, int status, int percent)>;
    using NewDiskEvent = std::function<void(TCustomInstallFile *sender, int disk, QString &folder)>;

    explicit TCustomInstallFile(QObject *owner = nullptr);
    ~TCustomInstallFile() override;
    // Source folder and file name from a full path.
    static TCustomInstallFile *CreateFromPath(QObject *owner, const QString &path);
    static TCustomInstallFile *CreateInContainer(QObject *owner, TInstallContainer *container, const QString &path);

    QString ClassName() const override { return QStringLiteral("TCustomInstallFile"); }
    int RegisteredType() const override { return 2000; }

    // The user cancelled: raises EAIUserAbort (hung on the compressor).
    virtual void Abort();
    virtual void RegisterServerDll();
    virtual void RegisterServerExe();
    virtual void ReplaceFile();
    virtual void SetActiveX(bool value);
    virtual void SetDestName(const QString &value);
    virtual void SetFileName(const QString &value);
    virtual void SetFileType(TInstallFileType value);
    virtual void SetIncludeFromDir(const QString &value);
    virtual void SetState(TInstallFileState value);
    virtual void Compress();
    virtual void Copy();
    virtual void ReadInfoFromArchive();
    virtual void ReadSourceInfo();
    virtual bool HasOleSelfRegister();
    virtual bool IncrementSharedCount();

    void Install() override;
    void FinishAfterReboot() override;
    void WriteUninstallInfo(const QString &key) override;
    void SetContainer(TInstallContainer *value) override;
    void SetDestDir(const QString &value) override;
    void SetDestDirType(TCustomPathSpecifier *value) override;
    QString ArchivePath() override;

    QString DestinationFile();
    // Where the file ends up: the destination file, or for a file that waits
    // beside a busy one, the busy file it replaces after the restart.
    QString FinalDestName() const;
    QString FinalDestinationFile();
    QString SourceFile() const;
    void RegisterActiveX();
    bool DownloadsItself() const;

    bool ActiveX() const { return m_activeX; }
    const QString &DestName() const { return m_destName; }
    const QString &FileName() const { return m_fileName; }
    TInstallFileType FileType() const { return m_fileType; }
    const QString &IncludeFromDir() const { return m_includeFromDir; }
    TInstallFileState State() const { return m_state; }
    int UniqueID() const { return m_uniqueId; }
    void SetUniqueID(int id); // as loading a stored definition does
    const QString &Version() const { return m_version; }
    double FileDate() const { return m_fileDate; }
    qint64 UncompressedSize() const { return m_uncompressedSize; }
    qint64 CompressedSize() const { return m_compressedSize; }
    bool DestinationExisted() const { return m_destinationExisted; }
    bool ReplacedAtRestart() const { return m_replacedAtRestart; }
    bool CopyFlag() const { return m_copy; }
    void SetNetFileMark(bool net) { m_netFile = net ? 1 : 0; }
    int CompressionState() const { return m_compressionState; }
    // Size, date and version of the file as the remote file list gives them.
    void SetRemoteFacts(qint64 size, double date, const QString &version)
    {
        m_uncompressedSize = size;
        m_fileDate = date;
        m_version = version;
    }
    const QString &LastArchive() const { return m_lastArchive; }

    TOverwriteType OverwriteMode = owAlways;
    bool RegisterAsHelp = false;
    bool RunAfterInstall = false;
    bool UpdateDLLCounter = false;

    FileEvent OnAfterCompress, OnAfterCopy, OnAfterInstall, OnBeforeCompress, OnBeforeCopy, OnBeforeInstall, OnReplacing;
    StatusEvent OnStatus;
    NewDiskEvent OnNewDisk;

private:
    void applyPropertyRules(bool containerChanged, bool nameChanged, bool destTypeChanged, bool fileTypeChanged,
        bool becameActiveX);
    // Raises IEfcDuplicateFile where `field` (a part of the source name) set to
    // `value` would give this file the source name of another in its container.
    void checkSourceNameFree(QString &field, const QString &value);
    // Sets `field` (a part of the source name) to `value`, checked as above
    // unless the file is loading; true when it changed outside loading.
    bool setSourceNamePart(QString &field, const QString &value);
    void registration();
    void notify(int code, TEventParam *param);
    void attachCompressor(TBmwlCompress &compressor, int passCode);
    void detachCompressor(TBmwlCompress &compressor);
    // Runs a pass over the file (copy, compress) in `state`; back to no state
    // and the pass-over event afterwards, whether the pass raised or not.
    void runPass(TInstallFileState state, const std::function<void()> &pass);
    // Runs `work` with the compressor reporting to this file as `passCode`.
    bool runCompressor(TBmwlCompress &compressor, int passCode, const std::function<bool()> &work);
    void extract(TBmwlCompress &compressor);
    [[noreturn]] void raiseBlankDestination() const;
    [[noreturn]] void raiseBlankArchive() const;

    bool m_destinationExisted = false;
    bool m_replacedAtRestart = false;
    bool m_copy = false;
    bool m_activeX = false;
    qint64 m_compressedSize = 0;
    int m_compressionState = 0;
    int m_netFile = 0;
    QString m_lastArchive;
    double m_fileDate = 0;
    QString m_destName;
    QString m_fileName;
    TInstallFileType m_fileType = iftNormal;
    QString m_includeFromDir;
    qint64 m_uncompressedSize = 0;
    TInstallFileState m_state = ifsNone;
    int m_uniqueId = 0;
    bool m_uniqueIdMarked = false;
    QString m_version;
    int m_tag = 0;
    QString m_busyDestName;
};

class TInstallFile : public TCustomInstallFile
{
public:
    using TCustomInstallFile::TCustomInstallFile;
    QString ClassName() const override { return QStringLiteral("TInstallFile"); }
};

// Every install file alive, and the files whose ActiveX registration is to be retried.
const QList<TCustomInstallFile *> &AllInstallFiles();
QList<TCustomInstallFile *> &ActiveXRetryList();

// Adds a file to the "Files" list of the uninstall key ("Entries" and
// "File<n>"; on a failure the lists "Files1", "Files2", ...).
void AddUninstallFileEntry(const QString &key, const QString &file);

// The shared-library counters' key.
inline const QString SharedDLLsKey = QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs");

} // namespace kwa::installer
