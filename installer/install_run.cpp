/*
 * Drives an installer program from its command line to its end. Loaded reads the switches, chooses
 * the source folder and looks up the registry record of this program, then builds, transfers to
 * floppies, resumes after a restart or leaves the install to Run, which FirstActivation can start.
 * Run and RunAfterReboot usually execute in two different processes, so what the second must know
 * (unfinished work, pending moves, language) goes through the install record. Both reach finishRun
 * once no file is left waiting, and both send exceptions through runGuarded to HandleException.
 * The building methods write the setup parts that the self-extracting trailer and the floppy
 * transfer address by byte position.
 */
#include "installer/install_run.h"

#include "installer/engine_routines.h"
#include "installer/install_file.h"
#include "installer/net_install_location.h"
#include "installer/path_specifiers.h"
#include "installer/pending_moves.h"
#include "platform/paths/whole_file.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_dialogs.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QtEndian>

namespace kwa::installer {

namespace {

// Holds the one live install. The reference lets the constructor and destructor assign the slot,
// and the local static makes it null before first use.
TCustomInstall *&currentSlot()
{
    static TCustomInstall *install = nullptr;
    return install;
}

// Fixes the byte order to little-endian, so a date stored as a binary registry value reads the
// same whatever the host's own order is.
QByteArray doubleBytes(double value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}


QString nativeFolderOf(const QString &path)
{
    return QFileInfo(NativePath(path)).absolutePath();
}

} // namespace

// Null until an install has been constructed and again after it is destroyed, so callers must
// check.
TCustomInstall *CurrentInstall()
{
    return currentSlot();
}

// --- TCustomInstall -------------------------------------------------------------------

TCustomInstall::TCustomInstall(QObject *owner) : TFileContainer(owner)
{
    // Tested before the slot is touched. If this throws, the destructor does not run for the
    // half-built object, and the first install stays registered.
    if (currentSlot())
        throw IEInstall(QStringLiteral("The TInstall component does not currently support the use of 2 TInstall "
                                       "components in the same project"));
    currentSlot() = this;
    SetInstallHost(this);
    m_processedByContainer = false;
    SetDestDir(QStringLiteral("\\MyApplication"));
    // A standard specifier that cannot be found is not fatal: construction goes on with whatever
    // was set before the throw.
    try {
        SetDestDirType(FindStandard<TpsProgramFiles>());
        SetArchiveFileType(FindStandard<TpsMainArchiveFile>());
    } catch (const IEPathSpecifierList &) {
    }
    GroupName = QStringLiteral("Main");
    AllowChangeDir = true;
    AllowChoice = false;
    // Defaults for the outside effects of a run. The methods below start programs, end the
    // application and report errors through these members, so replacing one changes its effect
    // everywhere it is used here.
    StartProgram = [](const QString &path) { QProcess::startDetached(path, {}); };
    EndApplication = [](int code) { QCoreApplication::exit(code); };
    ShowError = [](const QString &text) { kwa::ui::messageDlg(text, kwa::ui::DialogType::Error, kwa::ui::DialogButton::Ok); };
}

TCustomInstall::~TCustomInstall()
{
    if (!m_cleanupBatch.isEmpty()) {
        // The files this installer placed in its own folder, and the folder
        // only when nothing else is left in it.
        const QStringList files = m_cleanupBatch.split(u'\n', Qt::SkipEmptyParts);
        for (const QString &file : files)
            QFile::remove(file);
        QDir().rmdir(nativeFolderOf(ProgramPath()));
    }
    // Both registrations are cleared only where they still point here, so another object's
    // registration survives this destruction.
    if (InstallHost() == this)
        SetInstallHost(nullptr);
    if (currentSlot() == this)
        currentSlot() = nullptr;
}

// A path set explicitly wins over the running executable. The install record, the default source
// folder, the run-once command and the cleanup all start from this result.
QString TCustomInstall::ProgramPath() const
{
    return m_programPath.isEmpty() ? QCoreApplication::applicationFilePath() : m_programPath;
}

// For "-eSetup.exe" the result is "Setup.exe". A bare "-e" is refused, because the archive could
// not be located without the name.
QString TCustomInstall::SelfExtractName() const
{
    const QString name = SwitchValue(u'e');
    if (HasSwitch(u'e') && name.trimmed().isEmpty())
        throw IEInstall(QStringLiteral("You forgot to pass in the name of the self-extracting executable. Usage example: "
                                       "\"-eSetup.exe\""));
    return name;
}

// Keeps the rule that a type other than dtTraditional has a net location. SetNetLocationComponent
// keeps the other half by falling back to dtTraditional when the location is taken away.
void TCustomInstall::SetDistributeType(TDistributionType type)
{
    if (type != dtTraditional && !m_netLocation)
        throw IEInstallNetLocNil(QStringLiteral("Must assign a net location via the NetLocation property before you "
                                                "can set the distribute type"));
    m_distributeType = type;
}

void TCustomInstall::SetNetLocationComponent(TCustomNetInstallLocation *location)
{
    m_netLocation = location;
    if (!location)
        m_distributeType = dtTraditional;
}

// Turning the flag on also points the archive at the standard main archive file and clears any
// explicit archive name. While m_loading is set only the flag is stored, so other properties are
// not overwritten.
void TCustomInstall::SetUseLoadingProgram(bool value)
{
    m_useLoadingProgram = value;
    if (value && !m_loading) {
        try {
            SetArchiveFileType(FindStandard<TpsMainArchiveFile>());
        } catch (const IEPathSpecifierList &) {
        }
        SetArchiveFile(QString());
    }
}

// Hiding and maximizing the main form exclude each other: outside loading, switching one on
// switches the other off. Switching one off leaves the other as it is.
void TCustomInstall::SetHideMainForm(bool value)
{
    m_hideMainForm = value;
    if (value && !m_loading)
        m_autoMaximize = false;
}

void TCustomInstall::SetAutoMaximizeWindow(bool value)
{
    m_autoMaximize = value;
    if (value && !m_loading)
        m_hideMainForm = false;
}

void TCustomInstall::SetPresetupFiles(const QStringList &files)
{
    m_presetupFiles.clear();
    for (const QString &f : files) {
        if (!f.trimmed().isEmpty())
            m_presetupFiles << f;
    }
}

void TCustomInstall::AddPresetupFile(const QString &path, bool checkDuplicates)
{
    if (checkDuplicates) {
        for (const QString &f : m_presetupFiles) {
            if (ExtractFileName(f).compare(ExtractFileName(path), Qt::CaseInsensitive) == 0)
                return;
        }
    }
    m_presetupFiles << path;
}

// --- command line -------------------------------------------------------------------

void TCustomInstall::ParseCommandLine(const QStringList &arguments)
{
    m_switches.clear();
    // One slot for each letter a to z, indexed by the letter's distance from 'a'. "-sC:\My Build"
    // stores "C:\My Build" in slot 18, while "-r" stores an empty value.
    m_switchValues = QStringList(26, QString());
    for (const QString &argument : arguments) {
        const QChar letter = argument.size() >= 2 ? argument.at(1).toLower() : QChar();
        // The length test comes first, so an empty or one-character argument is rejected before
        // its first character is read.
        if (argument.size() < 2 || argument.at(0) != u'-' || !QStringLiteral("bfdercs").contains(letter))
            throw IEInstall(QStringLiteral("Invalid parameter <%s>. Valid command line parameters are: -b (Build), -d "
                                           "(Debug), -f (Transfer to floppies), -e (Called by self-extractor), -r "
                                           "(After reboot)"),
                {argument});
        // A repeated switch is listed once, but its value is overwritten, so the last one given
        // wins.
        if (!m_switches.contains(letter))
            m_switches += letter;
        m_switchValues[letter.unicode() - 'a'] = argument.mid(2);
    }
}

// Must run before the form is first activated, since Run depends on the switches and source folder
// set here. The return value tells the caller which mode was chosen; for the build, floppy and
// restart modes the work is already over by then.
TRunMode TCustomInstall::Loaded(const QStringList &arguments)
{
    ParseCommandLine(arguments);
    if (HasSwitch(u'd') && SwitchValue(u's').trimmed().isEmpty())
        throw IEInstall(QStringLiteral("You forgot to pass in the build directory. In Run | Parameters, follow this "
                                       "format: -d \"-sC:\\My Build\""));
    m_sourceFolder = HasSwitch(u's') ? RemoveTrailingBackslash(SwitchValue(u's')) : nativeFolderOf(ProgramPath());
    // A trailing slash is dropped so that file names can be appended uniformly; a lone "/" is
    // kept, as it is the root itself.
    if (m_sourceFolder.endsWith(u'/') && m_sourceFolder.size() > 1)
        m_sourceFolder.chop(1);
    // Looked up without creating, so a program started for the first time gets its record only
    // when Run asks for one.
    SetInstallRecordKey(FindInstallRecord(false));
    if (!RecordedLocalFile().isEmpty())
        m_localArchivePath = RecordedLocalFile();
    if (!m_mainForm)
        m_mainForm = qobject_cast<QWidget *>(parent());
    // Only a plain automatic install needs a form, because its activation starts the run. The -b,
    // -f and -r modes do their work right here and can do without one.
    if (!m_mainForm && RunAutomatic && !HasSwitch(u'b') && !HasSwitch(u'f') && !HasSwitch(u'r'))
        throw IEInstall(QStringLiteral("Application.MainForm is undefined and the TInstall is not on a form. Therefore, "
                                       "therefore the TInstall can't run the installation automatically"));
    // itAlways stands unless an offered type is found; the first match in this order wins. If only
    // compact and custom are offered, compact becomes the current type.
    SetCurrentInstallType(itAlways);
    for (TInstallType t : {itDefault, itCompact, itFull, itCustom}) {
        if (m_installTypes & InstallTypeBit(t)) {
            SetCurrentInstallType(t);
            break;
        }
    }
    // The order decides when several switches are given: building wins over the floppy transfer,
    // and that wins over the run after a restart.
    if (HasSwitch(u'b')) {
        BuildFromInfFile();
        return TRunMode::Build;
    }
    if (HasSwitch(u'f')) {
        TransferToFloppies(QStringLiteral("a:"));
        return TRunMode::Floppies;
    }
    if (HasSwitch(u'r')) {
        RunAfterReboot();
        return TRunMode::AfterReboot;
    }
    // The form is moved off the screen rather than hidden: one of 800 by 600 goes to -1600, -1200.
    if (m_hideMainForm && m_mainForm)
        m_mainForm->move(-2 * m_mainForm->width(), -2 * m_mainForm->height());
    return TRunMode::Install;
}

// A form can be activated many times, but the run must start once. The flag is set before Run, so
// an activation that arrives while a dialog of the run is open returns at once.
void TCustomInstall::FirstActivation()
{
    if (m_activated)
        return;
    m_activated = true;
    if (m_autoMaximize && m_mainForm) {
        m_mainForm->showMaximized();
        // Draws immediately instead of waiting for the event loop, which the run below may keep
        // busy for a long time.
        m_mainForm->repaint();
    }
    if (RunAutomatic)
        Run();
}

// --- the run ------------------------------------------------------------------------

void TCustomInstall::runGuarded(const std::function<void()> &body)
{
    // Common frame of Run and RunAfterReboot. What HandleException does with the error depends on
    // m_running, so the body sets that flag early.
    try {
        body();
    } catch (const std::exception &error) {
        HandleException(error);
    }
}

void TCustomInstall::Run()
{
    runGuarded([this] {
        // Set before the record lookup below, which writes this time into the record as
        // LastRunDate.
        m_runStart = DateTimeToFileDate(QDateTime::currentDateTime());
        ActiveXRetryList().clear();
        m_unfinishedCount = 0;
        m_cleanupBatch.clear();
        m_running = true;
        m_archiveInfoRead = false;
        // The aborts of an earlier run's Cancel do not stop this one.
        SetNetAbort(false);
        SharedCompressor().Abort = false;
        if (m_useLoadingProgram && !HasSwitch(u's'))
            throw IEInstall(QStringLiteral("The path of the loading program was not passed correctly. If you are running "
                                           "your install project in the IDE, then you need to add two command line "
                                           "parameters. In Run | Parameters | \"Run Parameters\", type in: -d "
                                           "\"-sBUILDPATH\" where BUILDPATH is the path into which you built the "
                                           "distributables. Example: -d \"-sC:\\My Build\"."));
        // An empty result means the registry could not be opened or written. ClearUnfinished then
        // throws, so the run stops before a file is installed whose unfinished work could not be
        // recorded.
        SetInstallRecordKey(FindInstallRecord(true));
        ClearUnfinished();
        // Without a self-extracting file the archive begins at byte 0. Inside one, the files part
        // begins where the trailer says, so the offset has to be set before ReadArchiveInfo.
        SharedCompressor().Offset = 0;
        if (SelfExtracting())
            SharedCompressor().Offset = TSelfExtractTrailer::read(ArchivePath()).FilesStart;
        ReadArchiveInfo();
        if (OnAfterInitialized)
            OnAfterInitialized(this);
        for (int code : {-986, -976, -975, -982, -981, -977, -980})
            SendInformationEvent(this, code, nullptr);
        TInstallContainer::Process();
        // Walks a copy, as a registration may change the retry list. A pointer no longer among the
        // live files is skipped instead of being called.
        for (TCustomInstallFile *file : QList<TCustomInstallFile *>(ActiveXRetryList())) {
            if (AllInstallFiles().contains(file))
                file->RegisterActiveX();
        }
        // Registered before the restart is offered, so the work left over is picked up even if the
        // user restarts by hand later.
        if (m_unfinishedCount > 0 || Reboot)
            RegisterRunOnce();
        // Remembers the wish for a restart, because the event receivers may clear Reboot. If they
        // do, no restart is attempted, but the application still ends and the run-once command
        // stays for the next start.
        const bool rebootWanted = Reboot;
        if (Reboot) {
            SendInformationEvent(this, -987, nullptr);
            if (Reboot && OnBeforeReboot)
                OnBeforeReboot(this, Reboot);
        }
        if (Reboot) {
            // RunAfterReboot reads this value back, so the second process continues in the
            // language of the first.
            WriteRegInteger(rkLocalMachine, InstallRecordKey(), QStringLiteral("Language"), Language);
            RebootWindows();
            m_running = false;
            EndApplication(0);
            return;
        }
        if (rebootWanted) {
            m_running = false;
            EndApplication(0);
            return;
        }
        // A busy file recorded for the run after a restart keeps the record
        // and that run; the install is not done before it has moved in.
        if (!PendingMoves(InstallRecordKey()).isEmpty()) {
            // The registration further up is made only for counted unfinished work or a wanted
            // restart; a pending move alone gets its run-once command here.
            RegisterRunOnce();
            m_running = false;
            EndApplication(0);
            return;
        }
        finishRun();
    });
}

// The order matters. Cleanup and the record's removal come after the good-install events, and the
// programs are started last. The default EndApplication only asks the event loop to exit, so
// RunFilesAfterInstall still executes after Shutdown.
void TCustomInstall::finishRun()
{
    NotifyGoodInstall();
    Cleanup();
    DeleteInstallRecord();
    if (RunAutomatic)
        Shutdown();
    RunFilesAfterInstall();
    m_running = false;
}

void TCustomInstall::RunAfterReboot()
{
    runGuarded([this] {
        // Set before the lookup, so that a missing record is handled as a failed install and not
        // merely shown as a message.
        m_running = true;
        // Never creates a record here: a new one would be empty, and there would be nothing to
        // resume.
        SetInstallRecordKey(FindInstallRecord(false));
        if (InstallRecordKey().isEmpty())
            throw IEInstall(QStringLiteral("The TInstall could not either write or read unfinished business from the "
                                           "registry"));
        Language = ReadRegInteger(rkLocalMachine, InstallRecordKey(), QStringLiteral("Language"), Language);
        // Read into memory before the stored list is cleared, because the same lines are written
        // back below if some files are still busy.
        const QStringList lines = ReadUnfinished();
        ClearUnfinished();
        for (const QString &line : lines) {
            // A line is "name;kind", as ReadUnfinished builds it: "Main;0" names a container whose
            // work is to be finished, and kind 1 names a file to delete. Other numbers are passed
            // over without an error.
            const QString name = GetField(line, 1, u';');
            bool ok = false;
            const int kind = GetField(line, 2, u';').trimmed().toInt(&ok);
            if (!ok)
                throw IEInstall(QStringLiteral("There is an invalid entry for the unfinished install list %s"), {line});
            if (kind == 0) {
                // Iterates over a copy in case finishing one container changes the global list.
                // This install itself is excluded.
                for (TInstallContainer *c : QList<TInstallContainer *>(AllInstallContainers())) {
                    if (c != this && c->Name().compare(name, Qt::CaseInsensitive) == 0)
                        c->FinishAfterReboot();
                }
            } else if (kind == 1) {
                QFile::remove(NativePath(name));
            }
        }
        // Every move the install recorded, whatever folder its file is in.
        const QStringList busy = DoPendingMoves(InstallRecordKey());
        if (!busy.isEmpty()) {
            // Still in use: the moves, the unfinished work and the run after
            // the next restart stay; the install is not reported done.
            for (const QString &line : lines)
                AddUnfinished(GetField(line, 1, u';'), GetField(line, 2, u';').trimmed().toInt());
            RegisterRunOnce();
            kwa::ui::showMessage(
                translateText(QStringLiteral("These files are still in use and could not be replaced:"))
                + QStringLiteral("\n") + busy.join(QStringLiteral("\n")) + QStringLiteral("\n")
                + translateText(QStringLiteral("Close the programs that use them and run the installer again.")));
            m_running = false;
            EndApplication(0);
            return;
        }
        finishRun();
    });
}

void TCustomInstall::Compress(int options)
{
    TFileContainer::Compress(options);
}

void TCustomInstall::ReadArchiveInfo()
{
    // Reads once per run; Run resets the flag. It is set only after everything below has
    // succeeded, so a failed read can be repeated.
    if (m_archiveInfoRead)
        return;
    if (OnBeforeReadArchiveInfo)
        OnBeforeReadArchiveInfo(this);
    SendInformationEvent(this, -984, nullptr);
    PushStatusMessage(QStringLiteral("Reading file information..."));
    try {
        TFileContainer::ReadInfo();
        if (m_distributeType != dtTraditional) {
            if (!m_netLocation)
                throw IEInstallNetLocNil(QStringLiteral("Must assign a net location via the NetLocation property "
                                                        "before you can set the distribute type"));
            // The remote list supplies sizes, dates and versions for the files, so it is not
            // fetched unless the install definition holds a checksum to hand to the download.
            if (FileListSHA256.trimmed().isEmpty())
                throw IEInstall(QStringLiteral("Cannot read the remote list of files %s without its checksum in the "
                                               "install definition"),
                    {QStringLiteral("filelist.lst")});
            TDownloadCheck check;
            check.Size = FileListSize;
            check.SHA256 = FileListSHA256.trimmed();
            const QString local = TempFileName(false);
            // A false result counts as the user's cancel, which HandleException ends without an
            // error message.
            if (!m_netLocation->Download(QStringLiteral("filelist.lst"), local, &check))
                throw EAIUserAbort();
            QFile file(NativePath(local));
            QByteArray bytes;
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
            file.close();
            file.remove();
            // Records and files are matched by component name, ignoring case. A record with no
            // matching file is ignored, and a file with no record keeps the facts it already has.
            for (const TRemoteFileRecord &r : DecodeRemoteFileList(bytes, QStringLiteral("filelist.lst"))) {
                for (TCustomInstallFile *f : AllInstallFiles()) {
                    if (f->Name().compare(r.Name, Qt::CaseInsensitive) == 0)
                        f->SetRemoteFacts(r.Size, r.Date, r.Version);
                }
            }
        }
    } catch (...) {
        // Takes the message off again before the error travels on, so that pushes and pops stay
        // balanced.
        PopStatusMessage();
        throw;
    }
    PopStatusMessage();
    m_archiveInfoRead = true;
    if (OnAfterReadArchiveInfo)
        OnAfterReadArchiveInfo(this);
    SendInformationEvent(this, -983, nullptr);
}

// --- the install record ----------------------------------------------------------------

QString TCustomInstall::programIdentity() const
{
    // Hashes the program's bytes, so a renamed or moved copy gives the same result. An unreadable
    // program gives an empty string, which FindInstallRecord does not match with a record.
    QFile file(ProgramPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Returns the key path of this program's record, or an empty string if there is none or the
// registry refuses. With create set, a missing record is made under the first free name.
QString TCustomInstall::FindInstallRecord(bool create)
{
    using registry::Key;
    using registry::Root;
    const QString program = ProgramPath();
    const QFileInfo info(program);
    const double fileTime = info.exists() ? DateTimeToFileDate(info.lastModified()) : 0;
    const qint32 size = qint32(info.size());
    // The record belongs to this installer program: the same program bytes,
    // wherever the program was copied.
    const QString identity = programIdentity();
    std::optional<Key> records;
    try {
        records = Key::open(Root::LocalMachine, InstallRecordsKey, true);
    } catch (const Exception &) {
    }
    if (!records)
        return {};
    const QStringList subKeys = records->subKeys();
    for (const QString &sub : subKeys) {
        const QString path = InstallRecordsKey + u'\\' + sub;
        // Guarded for each key separately: a record that cannot be read or updated is skipped and
        // the search goes on.
        try {
            auto key = Key::open(Root::LocalMachine, path);
            if (!key || !key->hasValue(QStringLiteral("Path")) || identity.isEmpty()
                || key->readString(QStringLiteral("Identity")) != identity)
                continue;
            // A found record is refreshed, so its Path follows the program when the same bytes are
            // run from another folder.
            key->writeBinary(QStringLiteral("LastRunDate"), doubleBytes(m_runStart));
            key->writeString(QStringLiteral("Path"), program);
            return path;
        } catch (const Exception &) {
            continue;
        }
    }
    if (!create)
        return {};
    QString name;
    // Takes the lowest free number: with Install0 and Install2 present, the new record is
    // Install1. The comparison ignores case because registry key names do.
    for (int n = 0;; ++n) {
        name = QStringLiteral("Install") + QString::number(n);
        bool taken = false;
        for (const QString &sub : subKeys)
            taken = taken || sub.compare(name, Qt::CaseInsensitive) == 0;
        if (!taken)
            break;
    }
    const QString path = InstallRecordsKey + u'\\' + name;
    try {
        auto key = Key::open(Root::LocalMachine, path, true);
        key->writeString(QStringLiteral("Path"), program);
        key->writeBinary(QStringLiteral("LastRunDate"), doubleBytes(m_runStart));
        key->writeBinary(QStringLiteral("CreationDate"), doubleBytes(fileTime));
        key->writeInteger(QStringLiteral("Size"), size);
        key->writeString(QStringLiteral("Identity"), identity);
        // Joins the -s folder and the -e name: "C:\Temp" and "Setup.exe" are stored as
        // "C:\Temp\Setup.exe".
        if (SelfExtracting())
            key->writeString(QStringLiteral("SelfExtract"), SwitchValue(u's') + u'\\' + SwitchValue(u'e'));
    } catch (const Exception &) {
        return {};
    }
    return path;
}

void TCustomInstall::DeleteInstallRecord()
{
    using registry::Key;
    using registry::Root;
    const QString record = InstallRecordKey();
    if (record.isEmpty())
        return;
    try {
        if (auto key = Key::open(Root::LocalMachine, record)) {
            // The files named by the subkeys are deleted first, as their paths are lost once the
            // record is gone.
            for (const QString &sub : key->subKeys()) {
                const QString local = ReadRegString(rkLocalMachine, record + u'\\' + sub, QStringLiteral("LocalFile"), {});
                if (!local.isEmpty())
                    QFile::remove(NativePath(local));
            }
        }
        Key::remove(Root::LocalMachine, record);
        auto records = Key::open(Root::LocalMachine, InstallRecordsKey);
        // The parent keys are shared with other installers, so each goes only when empty; the
        // maker's key must have no values left either.
        if (records && records->subKeys().isEmpty()) {
            Key::remove(Root::LocalMachine, InstallRecordsKey);
            auto maker = Key::open(Root::LocalMachine, QStringLiteral("\\Software\\Brimwell"));
            if (maker && maker->subKeys().isEmpty() && maker->valueNames().isEmpty())
                Key::remove(Root::LocalMachine, QStringLiteral("\\Software\\Brimwell"));
        }
    } catch (const Exception &) {
    }
    // Cleared even when the registry calls failed. From here on the three methods for unfinished
    // work throw until a record is set again.
    SetInstallRecordKey(QString());
}

namespace {
[[noreturn]] void noRecord()
{
    throw IEInstall(QStringLiteral("The TInstall could not either write or read unfinished business from the registry"));
}
} // namespace

void TCustomInstall::ClearUnfinished()
{
    if (InstallRecordKey().isEmpty())
        noRecord();
    DeleteRegKeyTree(rkLocalMachine, InstallRecordKey() + QStringLiteral("\\Unfinished"));
}

// The name becomes the registry value's name, so recording it twice leaves one entry with the
// later kind, although the counter rises twice. Run only tests whether the counter is above zero.
void TCustomInstall::AddUnfinished(const QString &name, int kind)
{
    if (InstallRecordKey().isEmpty())
        noRecord();
    ++m_unfinishedCount;
    WriteRegString(rkLocalMachine, InstallRecordKey() + QStringLiteral("\\Unfinished"), name, QString::number(kind));
}

// Gives one "name;kind" line for each stored value. No key gives an empty list, and a read error
// ends the list at what was collected so far.
QStringList TCustomInstall::ReadUnfinished()
{
    if (InstallRecordKey().isEmpty())
        noRecord();
    QStringList lines;
    try {
        if (auto key = registry::Key::open(registry::Root::LocalMachine, InstallRecordKey() + QStringLiteral("\\Unfinished"))) {
            for (const QString &name : key->valueNames())
                lines << name + u';' + key->readString(name);
        }
    } catch (const Exception &) {
    }
    return lines;
}

// Builds the command that ParseCommandLine will read after the restart, for example
// "C:\T\inst.exe" -r "-esetup.exe" "-sC:\My Files". The quotes enclose the whole switch, so blanks
// in a folder do not split it, and the trailing backslash is removed because it would escape the
// closing quote.
QString TCustomInstall::RunOnceCommand()
{
    QString command = u'"' + ProgramPath() + QStringLiteral("\" -r ");
    if (SelfExtracting()) {
        const QString setup = ArchivePath();
        command += QStringLiteral("\"-e") + ExtractFileName(setup) + QStringLiteral("\" \"-s")
            + RemoveTrailingBackslash(ExtractFileDir(setup)) + u'"';
    } else {
        command += QStringLiteral("\"-s") + RemoveTrailingBackslash(m_sourceFolder) + u'"';
    }
    // Cleanup does nothing without -c, so the switch has to survive the restart.
    if (HasSwitch(u'c'))
        command += QStringLiteral(" -c");
    return command;
}

// Windows deletes a RunOnce entry when it starts the command, so RunAfterReboot must register
// again whenever files are still busy. A failure throws, since the unfinished work would otherwise
// never be resumed.
void TCustomInstall::RegisterRunOnce()
{
    if (!AddRunOnce(QStringLiteral("BrimwellUnfinished"), RunOnceCommand(), true))
        throw IEInstall(QStringLiteral("Cannot register the install to be run on reboot in the RunOnce key in the registry"));
}

// --- the end of the run ---------------------------------------------------------------

void TCustomInstall::NotifyGoodInstall()
{
    if (OnBeforeNotifyGoodInstall)
        OnBeforeNotifyGoodInstall(this);
    SendInformationEvent(this, -995, nullptr);
    SendInformationEvent(this, -979, nullptr);
    if (OnAfterNotifyGoodInstall)
        OnAfterNotifyGoodInstall(this);
}

void TCustomInstall::NotifyBadInstall()
{
    if (OnBeforeNotifyBadInstall)
        OnBeforeNotifyBadInstall(this);
    SendInformationEvent(this, -994, nullptr);
    SendInformationEvent(this, -978, nullptr);
    if (OnAfterNotifyBadInstall)
        OnAfterNotifyBadInstall(this);
}

// The handler may clear the flag to keep the application open. m_shutdownRequested is set only
// when the exit is really asked for.
void TCustomInstall::Shutdown()
{
    bool flag = true;
    if (OnBeforeShutdown)
        OnBeforeShutdown(this, flag);
    if (flag) {
        m_shutdownRequested = true;
        EndApplication(0);
    }
}

// Starts the files that are both marked to run and actually installed, so a file that was skipped
// is not launched. The handler can refuse each one.
void TCustomInstall::RunFilesAfterInstall()
{
    for (TCustomInstallFile *file : AllInstallFiles()) {
        if (!file->RunAfterInstall || !file->Installed())
            continue;
        bool run = true;
        if (OnBeforeRunFile)
            OnBeforeRunFile(this, file, run);
        if (run)
            StartProgram(NativePath(file->DestinationFile()));
    }
}

void TCustomInstall::Cleanup()
{
    // Only a setup unpacked by the loading program and started with -c tidies up after itself.
    // With -d the folder is the developer's build folder and must stay.
    if (!m_useLoadingProgram || HasSwitch(u'd') || !HasSwitch(u'c'))
        return;
    bool flag = true;
    if (OnBeforeCleanup)
        OnBeforeCleanup(this, flag);
    if (!flag)
        return;
    const QString folder = nativeFolderOf(ProgramPath());
    QStringList placed;
    for (const QString &presetup : m_presetupFiles) {
        const QString name = ExtractFileName(presetup);
        // Keeps the deletion inside the program folder: an entry whose name is not a plain file
        // name is left alone.
        if (!IsPlainFileName(name))
            continue;
        QFile::remove(folder + u'/' + name);
    }
    // The program file itself goes when the install is destroyed (it is still
    // running now); the folder goes only when that leaves it empty.
    placed << QFileInfo(ProgramPath()).absoluteFilePath();
    m_cleanupBatch = placed.join(u'\n');
}

// Without a handler the answer is true, so a cancel takes effect; a handler can clear the flag to
// go on.
bool TCustomInstall::QueryUserAbort()
{
    bool flag = true;
    if (OnUserAbort)
        OnUserAbort(this, flag);
    return flag;
}

// Outside a run the error is only shown. Within one, a user's cancel ends quietly with cleanup and
// removal of the record, while other errors are shown, keep the record and request the shutdown
// even when RunAutomatic is off.
void TCustomInstall::HandleException(const std::exception &error)
{
    if (!m_running) {
        const auto *e = dynamic_cast<const Exception *>(&error);
        ShowError(e ? e->message() : QString::fromLocal8Bit(error.what()));
        return;
    }
    // Cleared first, so an error raised by the handlers below is not taken for a failure of a run
    // still in progress.
    m_running = false;
    try {
        if (dynamic_cast<const EAIUserAbort *>(&error)) {
            NotifyBadInstall();
            Cleanup();
            DeleteInstallRecord();
            if (RunAutomatic)
                Shutdown();
        } else {
            NotifyBadInstall();
            const auto *e = dynamic_cast<const Exception *>(&error);
            ShowError(e ? e->message() : QString::fromLocal8Bit(error.what()));
            Shutdown();
        }
    } catch (const std::exception &inner) {
        // The notifications or the cleanup failed themselves. Nothing more is attempted than
        // showing this error and, in automatic mode, ending with exit code 1.
        const auto *e = dynamic_cast<const Exception *>(&inner);
        ShowError(e ? e->message() : QString::fromLocal8Bit(inner.what()));
        if (RunAutomatic)
            EndApplication(1);
    }
}

void TCustomInstall::RebootWindows()
{
    // A running program cannot restart this machine: the files still busy are
    // moved by the run after the restart (the run-once command).
    if (OnFailedReboot)
        OnFailedReboot(this);
    else
        kwa::ui::showMessage(translateText(QStringLiteral("Could not reboot windows. Please manually reboot windows.")));
}

// --- building -----------------------------------------------------------------------

void TCustomInstall::BuildFromInfFile()
{
    const QString inf = nativeFolderOf(ProgramPath()) + QStringLiteral("/BUILD.INF");
    // Errors are shown here because Loaded calls this outside runGuarded.
    try {
        QFile file(inf);
        if (!file.exists())
            throw IEInstall(QStringLiteral("Need to have a BUILD.INF file in this directory with the first line "
                                           "specifying the build directory"));
        QString line;
        // A file that cannot be opened leaves the line empty and so gives the same message as a
        // blank first line. Further lines are not read.
        if (file.open(QIODevice::ReadOnly))
            line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (line.isEmpty())
            throw IEInstall(QStringLiteral("Must be 1 line in BUILD.INF. This line should specify the build directory"));
        BuildDistributables(ProgramPath(), line, false);
    } catch (const Exception &e) {
        ShowError(e.message());
    }
}

void TCustomInstall::BuildDistributables(const QString &program, const QString &folder, bool selfExtracting)
{
    // The self-extracting layout needs setup.1, which is made only when the loading program is
    // used.
    if (selfExtracting && !m_useLoadingProgram)
        throw IEInstall(QStringLiteral("Cannot build a stand alone executable if the UseLoadingProgram property of the "
                                       "TInstall is set to False"));
    const QString base = RemoveTrailingBackslash(folder);
    const QString setupExe = base + QStringLiteral("\\setup.exe");
    const QString setup1 = base + QStringLiteral("\\setup.1");
    const QString files1 = base + QStringLiteral("\\files.1");
    ForceDirectories(base);
    // With the loading program, the installer and its presetup files go into setup.1 and the
    // loader becomes setup.exe. Without it, the installer itself is copied beside the archive.
    if (m_useLoadingProgram) {
        try {
            BuildSetupArchive(base, program);
        } catch (const EbcDiskFull &) {
            throw IEInstall(QStringLiteral("The disk that you have specified has been determined to be either too full "
                                           "or is corrupt while trying to copy the SETUP.1 archive file. You should "
                                           "probably clear all files off of the drive. Minimally, you should leave "
                                           "enough space on the drive for the SETUP.1 archive file."));
        }
        const QString loader = nativeFolderOf(program) + QStringLiteral("/BrimwellLoadProgram.exe");
        if (!QFile::exists(loader))
            throw IEInstall(QStringLiteral("The loader program %s was not found"), {loader});
        // QFile::copy refuses to overwrite, so an earlier setup.exe has to go first.
        QFile::remove(NativePath(setupExe));
        if (!QFile::copy(loader, NativePath(setupExe)))
            throw IEInstall(QStringLiteral("Cannot copy the loading program from %s to %s"), {loader, setupExe});
    } else {
        const QString target = NativePath(base) + u'/' + QFileInfo(program).fileName();
        // When the build folder is the program's own folder, source and target are one file;
        // removing the target would delete the program.
        if (QFileInfo(target) != QFileInfo(program)) {
            QFile::remove(target);
            if (!QFile::copy(program, target))
                throw IEInstall(QStringLiteral("Cannot copy the installation application from %s to %s"), {program, target});
            QFile::setPermissions(target, QFile::permissions(program));
        }
    }
    int options = coAppendToContainer | coBit4 | coIncludeExcluded;
    // A traditional build packs net files locally too, and dtWeb sends the files to the net.
    // Another type adds neither flag.
    if (m_distributeType == dtTraditional)
        options |= coForceNetFilesLocal;
    else if (m_distributeType == dtWeb)
        options |= coForceFilesNet;
    // The archive settings are redirected to files.1 for the build and restored on success and on
    // error alike. The type is cleared first and put back last, around the change of file name.
    const QString savedFile = ArchiveFile();
    TCustomPathSpecifier *savedType = ArchiveFileType();
    SetArchiveFileType(nullptr);
    SetArchiveFile(files1);
    try {
        Compress(options);
        if (m_distributeType != dtTraditional) {
            QList<TRemoteFileRecord> records;
            for (TCustomInstallFile *f : AllInstallFiles()) {
                // Files with compression state 0 are left out of the remote list.
                if (f->CompressionState() == 0)
                    continue;
                records << TRemoteFileRecord {qint32(f->UncompressedSize()), f->FileDate(), f->Name(), f->Version()};
            }
            const QString listFolder = base + u'\\' + RemoteFolder();
            ForceDirectories(listFolder);
            const QString list = NativePath(listFolder + QStringLiteral("\\filelist.lst"));
            // The write returns an error text, so an empty result means success.
            if (!kwa::wholefile::write(list, EncodeRemoteFileList(records)).isEmpty())
                throw IEInstall(QStringLiteral("Cannot read the remote list of files: %s"), {list});
        }
    } catch (...) {
        SetArchiveFileType(nullptr);
        SetArchiveFile(savedFile);
        SetArchiveFileType(savedType);
        throw;
    }
    SetArchiveFileType(nullptr);
    SetArchiveFile(savedFile);
    SetArchiveFileType(savedType);

    if (selfExtracting) {
        // The exe with its parts and trailer is written whole beside the
        // old one and takes its place only when all of it is on disk.
        QFile program(NativePath(setupExe));
        kwa::wholefile::Writer exe(NativePath(setupExe));
        if (!program.open(QIODevice::ReadOnly) || !exe.write(program.readAll()))
            throw IEInstall(QStringLiteral("Cannot create the self-extracting exe because %s could not be loaded onto %s"),
                {setup1, setupExe});
        qint64 size = program.size();
        // Closed before the commit replaces setup.exe, as Windows does not let an open file be
        // replaced.
        program.close();
        TSelfExtractTrailer trailer;
        // Appends one part and notes its first and last byte, the end being inclusive. With a
        // loader of 1000 bytes and a setup.1 of 500, the part spans 1000 to 1499, and files.1 then
        // starts at 1500.
        auto append = [&](const QString &part, qint32 &start, qint32 &end) {
            QFile in(NativePath(part));
            if (!in.open(QIODevice::ReadOnly))
                throw IEInstall(QStringLiteral("Cannot create the self-extracting exe because %s could not be loaded "
                                               "onto %s"),
                    {part, setupExe});
            const QByteArray bytes = in.readAll();
            start = qint32(size);
            if (!exe.write(bytes))
                throw IEInstall(QStringLiteral("Cannot create the self-extracting exe because %s could not be loaded "
                                               "onto %s"),
                    {part, setupExe});
            size += bytes.size();
            end = qint32(size - 1);
        };
        append(setup1, trailer.SetupStart, trailer.SetupEnd);
        // A build without files.1 leaves the trailer's file positions at their initial values.
        if (FileExists(files1))
            append(files1, trailer.FilesStart, trailer.FilesEnd);
        if (!exe.write(trailer.encode()) || !exe.commit())
            throw IEInstall(QStringLiteral("Cannot create the self-extracting exe because %s could not be loaded onto %s"),
                {setup1, setupExe});
    }
}

void TCustomInstall::BuildSetupArchive(const QString &folder, const QString &program)
{
    if (program.trimmed().isEmpty())
        throw IEInstall(QStringLiteral("Cannot create setup file. Executable is blank"));
    if (!QFile::exists(NativePath(program)))
        throw IEInstall(QStringLiteral("TInstall: Cannot find the executable file %s"), {program});
    TBmwlCompress compressor;
    compressor.SetCompressedFile(RemoveTrailingBackslash(folder) + QStringLiteral("\\setup.1"));
    compressor.SetFilesToProcess(QStringList {program});
    // The first pass starts the archive afresh with the installer program; the passes for the
    // presetup files only add to it. Overwriting there would lose what was packed before.
    if (!compressor.Compress(lzcOverwrite, 0))
        throw EAIUserAbort();
    for (const QString &presetup : m_presetupFiles) {
        compressor.SetFilesToProcess(QStringList {presetup});
        if (!compressor.Compress(lzcOnlyAdd, 0))
            throw EAIUserAbort();
    }
}

// Takes a self-extracting setup apart again: the loader and setup.1 are copied whole to the first
// disk, and the files part is spread over as many disks as it needs.
void TCustomInstall::TransferToFloppies(const QString &drive)
{
    try {
        if (!HasSwitch(u'e'))
            throw IEInstall(QStringLiteral("Sorry... You can only transfer this installation to floppies through the "
                                           "self-extracting file. Usage example: setup.exe *TODISK"));
        const QString setup = ArchivePath();
        const TSelfExtractTrailer trailer = TSelfExtractTrailer::read(setup);
        PushStatusMessage(QStringLiteral("Transferring this installation to floppies. Please wait..."));
        QFile in(NativePath(setup));
        if (!in.open(QIODevice::ReadOnly))
            throw IEInstall(QStringLiteral("Cannot create setup.exe on the A drive. Probably not enough room"));
        // Copies a byte range in pieces of at most 8192: 20000 bytes go as 8192, 8192 and 3616.
        // The target is committed only after the full length has been written.
        auto copyPart = [&](const QString &target, qint64 start, qint64 length, const QString &message) {
            kwa::wholefile::Writer out(NativePath(drive + u'\\' + target));
            if (out.failed() || !in.seek(start))
                throw IEInstall(message);
            while (length > 0) {
                const QByteArray piece = in.read(std::min<qint64>(8192, length));
                // An empty piece means the source ends before the trailer's range does; without
                // this test the loop would never finish.
                if (piece.isEmpty() || !out.write(piece))
                    throw IEInstall(message);
                length -= piece.size();
            }
            if (!out.commit())
                throw IEInstall(message);
        };
        ForceDirectories(drive + u'\\');
        // The loader occupies all bytes before SetupStart, so that position is also its length.
        copyPart(QStringLiteral("setup.exe"), 0, trailer.SetupStart,
            QStringLiteral("Cannot create setup.exe on the A drive. Probably not enough room"));
        // The end is inclusive, hence the added 1: 1000 to 1499 gives 500 bytes. The cast makes
        // the calculation in 64 bits.
        copyPart(QStringLiteral("setup.1"), trailer.SetupStart, qint64(trailer.SetupEnd) - trailer.SetupStart + 1,
            QStringLiteral("Cannot create setup.1 on the A drive. Probably not enough room"));
        TBmwlCompress compressor;
        compressor.SetCompressedFile(setup);
        compressor.Offset = trailer.FilesStart;
        int disk = 1;
        // Cancelling throws out of the spanning call into the catch below, which shows the
        // message.
        compressor.OnNewDisk = [&](TBmwlCompress &, int number, QString &) {
            disk = number;
            if (kwa::ui::messageBox(QStringLiteral("Please insert disk %1").arg(disk), kwa::ui::applicationTitle(),
                    kwa::ui::BoxButtons::OkCancel)
                != kwa::ui::ModalResult::Ok)
                throw IEInstall(QStringLiteral("Aborted by user"));
            // Lets the closed message box be painted over before the long copy to the next disk
            // begins.
            QCoreApplication::processEvents();
        };
        const bool done = compressor.SpanArchive(drive + u'\\', QStringLiteral("files.1"));
        PopStatusMessage();
        if (!done)
            throw IEInstall(QStringLiteral("Aborted by user"));
    } catch (const Exception &e) {
        ShowError(e.message());
    }
}

} // namespace kwa::installer
