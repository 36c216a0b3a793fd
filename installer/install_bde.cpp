/*
 * Installs the database engine's files as a file group and merges the configuration they carry
 * with the one on the machine. BeforeInstall picks the target folders, the base Install places the
 * files, and MergeConfiguration then needs the placed configuration to write the merged file and
 * the registry entries. BeforeInstall is started by a TGrabCall object in the same container, or
 * by Install if no folder has been chosen yet. These steps share m_foundConfig, m_configFolder and
 * m_configName. The object built last is the one CurrentInstallBDE returns.
 */
#include "installer/install_bde.h"

#include "installer/engine_routines.h"
#include "installer/install_file.h"
#include "installer/install_run.h"
#include "installer/path_specifiers.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/ini/ini_document.h"
#include "platform/paths/whole_file.h"
#include "platform/registry/registry.h"

#include <QFile>
#include <QFileInfo>

namespace kwa::installer {

namespace {

TInstallBDE *&currentSlot()
{
    static TInstallBDE *bde = nullptr;
    return bde;
}

// Hands the install's information events to the engine set (which, as a file
// group, does not receive them itself).
class TGrabCall : public TInstallObject
{
public:
    TGrabCall(QObject *owner, TInstallBDE *bde) : TInstallObject(owner), m_bde(bde)
    {
        m_processedByContainer = false;
    }
    QString ClassName() const override { return QStringLiteral("TGrabCall"); }
    int RegisteredType() const override { return 9000; }
    void InformationEvent(TInstallContainer *, int code, TEventParam *) override
    {
        if (code == -986 && m_bde)
            m_bde->BeforeInstall();
    }

private:
    TInstallBDE *m_bde;
};

// Opening the file is the test, so a path that exists but cannot be read counts as not found.
bool readable(const QString &path)
{
    if (path.trimmed().isEmpty())
        return false;
    QFile file(NativePath(path));
    return file.open(QIODevice::ReadOnly);
}

QByteArray readAll(const QString &path)
{
    QFile file(NativePath(path));
    if (!file.open(QIODevice::ReadOnly))
        throw kwa::dbconfig::EDbConfigError(QStringLiteral("Cannot read the configuration %1").arg(path));
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    ForceDirectories(ExtractFileDir(path));
    const QString why = kwa::wholefile::write(NativePath(path), bytes);
    if (!why.isEmpty())
        throw kwa::dbconfig::EDbConfigError(QStringLiteral("Cannot write the configuration %1: %2").arg(path, why));
}

} // namespace

TInstallBDE *CurrentInstallBDE()
{
    return currentSlot();
}

// The base gets no container, because its constructor would run its own SetContainer and not the
// override below, and no TGrabCall would be made. The container is set at the end, when the
// default folder and the current slot are in place.
TInstallBDE::TInstallBDE(QObject *owner, TInstallContainer *container) : TInstallFileGroup(owner, nullptr)
{
    GroupName = QStringLiteral("Borland Database Engine");
    Description = QStringList {QStringLiteral("This will install the Borland Database Engine.")};
    try {
        SetDestDirType(FindStandard<TpsBDEDLL>());
    } catch (const IEPathSpecifierList &) {
    }
    currentSlot() = this;
    const QString resource = ReadRegString(rkLocalMachine, BDEEngineKey, QStringLiteral("RESOURCE"), QString());
    if (!resource.trimmed().isEmpty())
        LanguageDLL = resource.trimmed();
    if (TCustomInstall *install = CurrentInstall())
        SetContainer(install);
    else if (container)
        SetContainer(container);
}

TInstallBDE::~TInstallBDE()
{
    delete m_grabCall;
    // An older object must not clear the slot that a newer one has taken over.
    if (currentSlot() == this)
        currentSlot() = nullptr;
}

void TInstallBDE::SetContainer(TInstallContainer *value)
{
    // The engine set always belongs to the install.
    TInstallContainer *target = CurrentInstall() ? CurrentInstall() : value;
    // The chosen destination is kept across the base call and written straight back into the
    // fields, so that joining a container does not replace it.
    TCustomPathSpecifier *type = m_destDirType;
    const QString dir = m_destDir;
    TInstallFileGroup::SetContainer(target);
    if (type) {
        m_destDirType = type;
        m_destDir = dir;
    }
    if (target && !m_grabCall) {
        m_grabCall = new TGrabCall(parent(), this);
        m_grabCall->setObjectName(Name() + QStringLiteral("GrabCall"));
        m_grabCall->SetContainer(target);
    }
}

// Exactly one file with the destination name IDAPI32.CNF, in upper or lower case, must be in the
// group; none or two throw. The folder choice and the merge both rest on this file.
TCustomInstallFile *TInstallBDE::ConfigurationMember() const
{
    TCustomInstallFile *found = nullptr;
    for (TCustomInstallFile *f : fileChildren()) {
        if (f->DestName().compare(QStringLiteral("IDAPI32.CNF"), Qt::CaseInsensitive) != 0)
            continue;
        if (found)
            throw IEInstallBDE(QStringLiteral("More than one IDAPI.CNF file found for the BDE group"));
        found = f;
    }
    if (!found)
        throw IEInstallBDE(QStringLiteral("Could not find a IDAPI.CNF file in the TInstallBDE"));
    return found;
}

// Tries the registry entry, then for IDAPI and after it for ODAPI the win.ini entry, the Windows
// folder and the system folder; the first readable file wins. The result *** means that none was
// found, and BeforeInstall and MergeConfiguration test for it.
QString TInstallBDE::FindConfiguration()
{
    const QString registered = ReadRegString(rkLocalMachine, BDEEngineKey, QStringLiteral("CONFIGFILE01"), QString());
    if (readable(registered))
        return registered;
    const QString winIni = WindowsFolder() + QStringLiteral("\\win.ini");
    for (const QString &section : {QStringLiteral("IDAPI"), QStringLiteral("ODAPI")}) {
        const QString fromIni = ReadIniString(winIni, section, QStringLiteral("CONFIGFILE01"));
        if (readable(fromIni))
            return fromIni;
        // Searched only in the engine's known folders, never on a search path.
        const QString name = section.toLower() + QStringLiteral(".cfg");
        for (const QString &folder : {WindowsFolder(), SystemFolder()}) {
            if (readable(folder + u'\\' + name))
                return folder + u'\\' + name;
        }
    }
    return QStringLiteral("***");
}

void TInstallBDE::BeforeInstall()
{
    m_foundConfig = QStringLiteral("***");
    m_finalConfig.clear();
    TCustomInstallFile *member = ConfigurationMember();
    const QString registered = ReadRegString(rkLocalMachine, BDEEngineKey, QStringLiteral("CONFIGFILE01"), QString());
    m_foundConfig = FindConfiguration();
    const QString dllPath = ReadRegString(rkLocalMachine, BDEEngineKey, QStringLiteral("DLLPATH"), QString());
    const QString first = RemoveTrailingBackslash(GetField(dllPath, 1, u';').trimmed());
    if (!first.isEmpty()) {
        SetDestDirType(nullptr);
        SetDestDir(first);
    }
    // Only a configuration named by the registry keeps its folder and name. One found elsewhere is
    // still merged from, but the result goes to the carried file's destination as idapi32.cfg.
    if (m_foundConfig != QStringLiteral("***") && m_foundConfig == registered) {
        m_configFolder = ExtractFileDir(m_foundConfig);
        m_configName = ExtractFileName(m_foundConfig);
    } else {
        m_configFolder = member->DestinationPath();
        m_configName = QStringLiteral("idapi32.cfg");
    }
    member->SetDestDirType(nullptr);
    member->SetDestDir(m_configFolder);
}

void TInstallBDE::Install()
{
    // Called for its check alone, so a group without exactly one configuration file fails before
    // files are placed or the registry is written.
    ConfigurationMember();
    const QString installed = ReadRegString(rkLocalMachine, BDEEngineKey, QStringLiteral("RESOURCE"), QString()).trimmed();
    if (!installed.isEmpty() && installed.compare(LanguageDLL.trimmed(), Qt::CaseInsensitive) != 0) {
        // Without a handler this stays true, and a different language is installed over the old
        // one.
        bool overwrite = true;
        if (OnLanguageDifferent)
            OnLanguageDifferent(this, installed, LanguageDLL, overwrite);
        if (!overwrite)
            throw IEBDELanguageDifferent(QStringLiteral("The Borland Database Engine installed on this machine is a "
                                                        "different language from the Borland Database Engine being "
                                                        "installed"));
    }
    // An empty folder shows that BeforeInstall has not run yet, and the folders must be chosen
    // before the files are placed.
    if (m_configFolder.isEmpty())
        BeforeInstall();
    TInstallFileGroup::Install();
    MergeConfiguration(ConfigurationMember()->DestinationFile(), LanguageDLL);
}

void TInstallBDE::MergeConfiguration(const QString &installedConfig, const QString &language)
{
    const QString folder = RemoveTrailingBackslash(DestinationPath()).toUpper();

    // 1. The engine's folder first in DLLPATH, the other entries after it.
    const QString oldPath = ReadRegString(rkLocalMachine, BDEEngineKey, QStringLiteral("DLLPATH"), QString());
    QStringList entries {folder};
    for (const QString &entry : oldPath.split(u';', Qt::SkipEmptyParts)) {
        const QString upper = RemoveTrailingBackslash(entry.trimmed()).toUpper();
        if (!upper.isEmpty() && upper != folder && !entries.contains(upper))
            entries << upper;
    }
    WriteRegString(rkLocalMachine, BDEEngineKey, QStringLiteral("DLLPATH"), entries.join(u';'));
    // 2. to 4.
    WriteRegString(rkLocalMachine, BDEEngineKey, QStringLiteral("CONFIGFILE01"), installedConfig);
    WriteRegString(rkLocalMachine, BLW32Key, QStringLiteral("BLAPIPATH"), folder);
    // Numbered from 1 in child order: two .BLL files give LOCALE_LIB1 and LOCALE_LIB2.
    int locale = 0;
    for (TCustomInstallFile *f : fileChildren()) {
        if (f->DestName().toUpper().contains(QStringLiteral(".BLL")))
            WriteRegString(rkLocalMachine, BLW32Key, QStringLiteral("LOCALE_LIB") + QString::number(++locale),
                f->DestinationFile());
    }
    WriteRegString(rkLocalMachine, BDEEngineKey, QStringLiteral("RESOURCE"), language);

    // 6. The merge: the configuration on the machine keeps what it has; what
    // it lacks comes from the carried configuration.
    m_finalConfig = AddTrailingBackslash(m_configFolder.isEmpty() ? ExtractFileDir(installedConfig) : m_configFolder)
        + (m_configName.isEmpty() ? QStringLiteral("idapi32.cfg") : m_configName);
    bool merged = false;
    try {
        // The loaded object is not used; the call is there to throw if the file cannot be loaded
        // as an engine configuration. The machine's file and, after writing, the merged file get
        // the same check.
        kwa::dbconfig::EngineConfig::load(NativePath(installedConfig));
        IniDocument result = IniDocument::parse(readAll(installedConfig));
        if (m_foundConfig != QStringLiteral("***")) {
            kwa::dbconfig::EngineConfig::load(NativePath(m_foundConfig));
            const IniDocument existing = IniDocument::parse(readAll(m_foundConfig));
            // Starts from the machine's settings and adds only the keys they lack: with A=1 there
            // and A=2, B=3 in the carried file, the result is A=1, B=3.
            IniDocument combined = existing;
            for (const QString &section : result.sections()) {
                for (const IniEntry &entry : result.entries(section)) {
                    if (!combined.value(section, entry.key))
                        combined.setValue(section, entry.key, entry.value);
                }
            }
            result = combined;
        }
        writeAll(m_finalConfig, result.serialize());
        kwa::dbconfig::EngineConfig::load(NativePath(m_finalConfig));
        merged = true;
    } catch (const Exception &) {
        merged = false;
    }
    if (!merged) {
        if (OnMergeFailed)
            OnMergeFailed(this);
        const QString fallback = AddTrailingBackslash(ExtractFileDir(installedConfig)) + QStringLiteral("IDAPINEW.CFG");
        // QFile::copy does not overwrite, so a copy left by an earlier run has to go first. The
        // unmerged carried file then serves as the configuration under this name.
        QFile::remove(NativePath(fallback));
        if (!QFile::copy(NativePath(installedConfig), NativePath(fallback)))
            throw IEInstallBDE(QStringLiteral("Cannot write the configuration %s"), {fallback});
        m_finalConfig = fallback;
    } else {
        // 8. The shared network folder moves to the Paradox driver.
        const QString systemInit = BDESettingsKey + QStringLiteral("\\System\\Init");
        const QString netDir = ReadRegString(rkLocalMachine, systemInit, QStringLiteral("NET DIR"), QString());
        if (!netDir.isEmpty()) {
            const QString paradoxInit = BDESettingsKey + QStringLiteral("\\Drivers\\Paradox\\Init");
            if (!ReadRegString(rkLocalMachine, paradoxInit, QStringLiteral("NET DIR"), QString()).isEmpty())
                WriteRegString(rkLocalMachine, paradoxInit, QStringLiteral("NET DIR"), netDir);
            DeleteRegKeyTree(rkLocalMachine, systemInit + QStringLiteral("\\NET DIR"));
        }
        // The installed file may be the merged file itself, under another spelling or through a
        // link. It is deleted only if both the plain and the canonical paths differ; otherwise the
        // merged result would be lost.
        if (NativePath(installedConfig) != NativePath(m_finalConfig)
            && QFileInfo(NativePath(installedConfig)).canonicalFilePath()
                != QFileInfo(NativePath(m_finalConfig)).canonicalFilePath())
            QFile::remove(NativePath(installedConfig));
    }
    // 9.
    WriteRegString(rkLocalMachine, BDEEngineKey, QStringLiteral("CONFIGFILE01"), m_finalConfig);
    WriteRegString(rkLocalMachine, BDEEngineKey, QStringLiteral("SAVECONFIG"),
        SaveFor16Bit ? QStringLiteral("WIN31") : QStringLiteral("WIN32"));
    // The settings the engine keeps in the registry too.
    try {
        // Fills registry values that are missing or empty and leaves the others alone. A failure
        // caught here does not undo the merge, and the install goes on.
        const IniDocument final = IniDocument::parse(readAll(m_finalConfig));
        for (const QString &section : BDERegistrySections) {
            for (const IniEntry &entry : final.entries(section)) {
                const QString key = BDESettingsKey + u'\\' + section;
                if (ReadRegString(rkLocalMachine, key, entry.key, QString()).isEmpty())
                    WriteRegString(rkLocalMachine, key, entry.key, entry.value);
            }
        }
    } catch (const Exception &) {
    }
    WriteSQLLinks();
}

// Reads the entries like an ini file: a header line selects the registry key, and the name=value
// lines after it are written there. Lines before the first header are skipped, as key is still
// empty.
void TInstallBDE::WriteSQLLinks()
{
    QString key;
    for (const QString &line : SQLLinkEntries) {
        const QString text = line.trimmed();
        if (text.startsWith(QStringLiteral("[DB OPEN-"), Qt::CaseInsensitive) && text.endsWith(u']')) {
            // Cuts off the 9 characters of the prefix and the closing bracket: [DB OPEN-SAMPLE]
            // has 16 characters, so mid(9, 6) gives SAMPLE.
            key = BDESettingsKey + QStringLiteral("\\Drivers\\") + text.mid(9, text.size() - 10)
                + QStringLiteral("\\DB OPEN");
        } else if (text.startsWith(QStringLiteral("[INIT-"), Qt::CaseInsensitive) && text.endsWith(u']')) {
            key = BDESettingsKey + QStringLiteral("\\Drivers\\") + text.mid(6, text.size() - 7) + QStringLiteral("\\INIT");
        } else if (!key.isEmpty() && line.contains(u'=')) {
            const QStringList parts = line.split(u'=');
            WriteRegString(rkLocalMachine, key, parts.value(0), parts.value(1));
        }
    }
}

// Keeps a count instead of a flag: 2 becomes 3, while a missing or unreadable number counts as 0
// and becomes 1.
void TInstallBDE::WriteUninstallInfo(const QString &key)
{
    const QString sub = AddTrailingBackslash(key) + QStringLiteral("BDE");
    bool ok = false;
    const int n = ReadRegString(rkLocalMachine, sub, QStringLiteral("Entries"), QStringLiteral("0")).toInt(&ok);
    WriteRegString(rkLocalMachine, sub, QStringLiteral("Entries"), QString::number((ok ? n : 0) + 1));
}

} // namespace kwa::installer
