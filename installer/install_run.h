#pragma once

#include "installer/install_container.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

// The install run: the root of the install object tree and the engine of a run.
// From the command line it chooses a mode (install, run after a restart, build
// the distributables, copy them to floppies); it keeps an install record in the
// registry while a run is unfinished, sends the pages their information events
// in the run's order, processes the tree, leaves work for the run after a
// restart, and ends with the good or bad pages.
//
// One install exists at a time; it registers itself as the tree's install host.
// One thread: long steps let window messages run between blocks of work.
namespace kwa::installer {

struct TBuildInfo
{
    QString AppName, AppURL, BuildDirectory = QStringLiteral("c:\\build"), CredentialsFile, OCXName, PrivateKeyFile,
                                             URLPath;
    bool SignCode = false;
};

struct TInstallInformation
{
    QString CompanyName = QStringLiteral("My Company");
    QString ProductName = QStringLiteral("My product");
    QString Version = QStringLiteral("1.0");
};

// The last 56 bytes of a self-extracting set-up program.
struct TSelfExtractTrailer
{
    qint32 SetupStart = 0, SetupEnd = 0, FilesStart = 0, FilesEnd = 0;

    static constexpr int Size = 56;
    QByteArray encode() const;
    // Nothing when the bytes are no trailer (short, wrong mark, offsets out of order).
    static std::optional<TSelfExtractTrailer> decode(const QByteArray &bytes);
    // Reads the trailer of a file; raises IEInstall with the engine's message
    // when the file cannot be read or holds none.
    static TSelfExtractTrailer read(const QString &path);
};

// One record of the remote file list "filelist.lst".
struct TRemoteFileRecord
{
    qint32 Size = 0;
    double Date = 0;
    QString Name;
    QString Version;
};
QByteArray EncodeRemoteFileList(const QList<TRemoteFileRecord> &records);
// Raises IEInstall "Cannot read the remote list of files: %s" for a short list.
QList<TRemoteFileRecord> DecodeRemoteFileList(const QByteArray &bytes, const QString &fileName);

// What the command line asked for.
enum class TRunMode { Install, Build, Floppies, AfterReboot };

class TCustomInstall : public TFileContainer, public TInstallHost
{
public:
    using RebootEvent = std::function<void(TCustomInstall *sender, bool &reboot)>;
    using RunFileEvent = std::function<void(TCustomInstall *sender, TCustomInstallFile *file, bool &run)>;
    using FlagEvent = std::function<void(TCustomInstall *sender, bool &flag)>;
    using InstallNotify = std::function<void(TCustomInstall *sender)>;

    // A second install raises IEInstall.
    explicit TCustomInstall(QObject *owner);
    ~TCustomInstall() override;
    QString ClassName() const override { return QStringLiteral("TInstall"); }

    // --- TInstallHost
    TFileContainer *InstallRoot() override { return this; }
    QString ProductName() const override { return Information.ProductName; }
    TDistributionType DistributeType() const override { return m_distributeType; }
    bool Running() const override { return m_running; }
    void SetReboot(bool reboot) override { Reboot = reboot; }
    void AddUnfinished(const QString &name, int kind) override;
    QString SourceFolder() const override { return m_sourceFolder; }
    bool SelfExtracting() const override { return m_switches.contains(u'e'); }
    QString SelfExtractName() const override;
    TCustomNetInstallLocation *DefaultNetLocation() const override { return m_netLocation; }

    // The installer program (native path of the running executable unless set).
    void SetProgramPath(const QString &path) { m_programPath = path; }
    QString ProgramPath() const;

    // --- start-up
    // Reads the switches; raises IEInstall with the invalid-parameter message.
    virtual void ParseCommandLine(const QStringList &arguments);
    // Everything done once the definition is complete: command line, source
    // folder, record, install type, mode. Build and floppy modes run here and
    // the answer tells the caller to end the program.
    TRunMode Loaded(const QStringList &arguments);
    // The main form's first activation: starts the run (once).
    void FirstActivation();
    QString SwitchValue(QChar letter) const { return m_switchValues.value(letter.toLower().unicode() - 'a'); }
    bool HasSwitch(QChar letter) const { return m_switches.contains(letter.toLower()); }

    // --- the run
    virtual void Run();
    virtual void RunAfterReboot();
    void Process() override { Run(); }
    void FinishAfterReboot() override { RunAfterReboot(); }
    void ReadInfo() override { ReadArchiveInfo(); }
    void Compress(int options) override;
    void ReadArchiveInfo();

    // --- the install record
    virtual QString FindInstallRecord(bool create);
    virtual void DeleteInstallRecord();
    virtual void ClearUnfinished();
    virtual QStringList ReadUnfinished();
    virtual void RegisterRunOnce();
    // The run-once command line of the run after a restart.
    QString RunOnceCommand();

    virtual void NotifyGoodInstall();
    virtual void NotifyBadInstall();
    virtual void RunFilesAfterInstall();
    virtual void Cleanup();
    virtual bool QueryUserAbort();
    virtual void HandleException(const std::exception &error);
    virtual void Shutdown();
    virtual void RebootWindows();

    void AddPresetupFile(const QString &path, bool checkDuplicates);
    void SetPresetupFiles(const QStringList &files);
    const QStringList &PresetupFiles() const { return m_presetupFiles; }

    // --- building
    void BuildFromInfFile();
    virtual void BuildDistributables(const QString &program, const QString &folder, bool selfExtracting);
    virtual void BuildSetupArchive(const QString &folder, const QString &program);
    void TransferToFloppies(const QString &drive);

    // --- properties
    void SetDistributeType(TDistributionType type);
    void SetNetLocationComponent(TCustomNetInstallLocation *location);
    void SetUseLoadingProgram(bool value);
    bool UseLoadingProgram() const { return m_useLoadingProgram; }
    void SetHideMainForm(bool value);
    bool HideMainForm() const { return m_hideMainForm; }
    void SetAutoMaximizeWindow(bool value);
    bool AutoMaximizeWindow() const { return m_autoMaximize; }
    void SetMainForm(QWidget *form) { m_mainForm = form; }
    QWidget *MainForm() const { return m_mainForm; }
    bool Activated() const { return m_activated; }
    int UnfinishedCount() const { return m_unfinishedCount; }
    bool ShutdownRequested() const { return m_shutdownRequested; }
    QString CleanupList() const { return m_cleanupBatch; }

    TBuildInfo BuildInfo;
    TInstallInformation Information;
    QImage DialogThemeBitmap;
    // What the install definition knows of the remote file list on the net:
    // like a downloaded archive, the list is read only when it has this
    // SHA-256 checksum (hex) and, when FileListSize is not negative, this size.
    qint64 FileListSize = -1;
    QString FileListSHA256;
    bool Reboot = false;
    bool RunAutomatic = true;
    // The translator's language, stored in the record before a restart.
    int Language = 9;

    NotifyEvent OnAfterInitialized, OnAfterNotifyBadInstall, OnAfterNotifyGoodInstall, OnAfterReadArchiveInfo,
        OnBeforeReadArchiveInfo, OnBeforeNotifyBadInstall, OnBeforeNotifyGoodInstall, OnFailedReboot;
    RebootEvent OnBeforeReboot;
    RunFileEvent OnBeforeRunFile;
    FlagEvent OnBeforeShutdown, OnUserAbort, OnBeforeCleanup;
    // Starts a program file after the install (tests replace it).
    std::function<void(const QString &nativePath)> StartProgram;
    // Ends the application (tests replace it).
    std::function<void(int code)> EndApplication;
    // Shows an error (tests read it through the message hook).
    std::function<void(const QString &text)> ShowError;

protected:
    void runGuarded(const std::function<void()> &body);
    void finishRun();
    QString recordRoot() const;
    QString programIdentity() const;

    bool m_activated = false;
    QString m_cleanupBatch;
    int m_unfinishedCount = 0;
    QPointer<QWidget> m_mainForm;
    bool m_running = false;
    QString m_sourceFolder;
    bool m_autoMaximize = true;
    TDistributionType m_distributeType = dtTraditional;
    bool m_hideMainForm = false;
    QStringList m_presetupFiles;
    bool m_useLoadingProgram = true;
    TCustomNetInstallLocation *m_netLocation = nullptr;
    QString m_switches; // lower-case letters given
    QStringList m_switchValues = QStringList(26, QString());
    QString m_programPath;
    bool m_shutdownRequested = false;
    bool m_archiveInfoRead = false;
    double m_runStart = 0;
};

class TInstall : public TCustomInstall
{
public:
    using TCustomInstall::TCustomInstall;
};

// The one install, or none.
TCustomInstall *CurrentInstall();

// The registry key of the install records (under HKEY_LOCAL_MACHINE).
inline const QString InstallRecordsKey = QStringLiteral("\\SOFTWARE\\Brimwell\\Install");

} // namespace kwa::installer
