#pragma once

#include "installer/install_container.h"

#include <QStringList>

#include <functional>

// The database engine set: a file group whose members are the engine's files
// and its carried configuration ("IDAPI32.CNF"). After the members are
// installed it registers the engine in the registry (its folder first in
// DLLPATH, the configuration in CONFIGFILE01, the language, the settings the
// table layer reads) and merges the carried configuration with the one
// already on the machine: what is there stays (its aliases above all), what it
// lacks comes from the carried one. The engine itself is this program's table
// layer (platform/db and platform/dbconfig): no engine library is loaded.
namespace kwa::installer {

class TCustomInstallFile;

class TInstallBDE : public TInstallFileGroup
{
public:
    using LanguageDifferentEvent = std::function<void(TInstallBDE *sender, const QString &installed,
        const QString &installing, bool &overwrite)>;
    using NotifyBDE = std::function<void(TInstallBDE *sender)>;

    explicit TInstallBDE(QObject *owner = nullptr, TInstallContainer *container = nullptr);
    ~TInstallBDE() override;
    QString ClassName() const override { return QStringLiteral("TInstallBDE"); }

    void SetContainer(TInstallContainer *value) override;
    void Install() override;
    void WriteUninstallInfo(const QString &key) override;

    // Run before the install (information event -986): finds the configuration
    // on the machine and points the group and its configuration member there.
    void BeforeInstall();
    virtual void MergeConfiguration(const QString &installedConfig, const QString &language);
    virtual QString FindConfiguration();
    virtual void WriteSQLLinks();

    // The one member named IDAPI32.CNF; IEInstallBDE when none or several.
    TCustomInstallFile *ConfigurationMember() const;
    QString FoundConfiguration() const { return m_foundConfig; }
    QString FinalConfiguration() const { return m_finalConfig; }

    // Engine parts and SQL links: kept as the definition stores them (the
    // members are those of the definition).
    bool bdAccess = false, bdAscii = false, bdDBase = false, bdFull = false, bdODBC = false, bdParadox = true,
         bdSQLEngine = true, bdQBEEngine = false;
    bool slMSSQLServer = false, slSybaseDB = false, slIntrBase = false, slOracle = false, slInformix = false,
         slDB2 = false, slSybaseCT = false;
    QString LanguageDLL = QStringLiteral("0009");
    bool SaveFor16Bit = false;
    QStringList SQLLinkEntries;
    LanguageDifferentEvent OnLanguageDifferent;
    NotifyBDE OnMergeFailed, OnFixFailed;

private:
    QString m_foundConfig = QStringLiteral("***");
    QString m_configFolder;
    QString m_configName;
    QString m_finalConfig;
    TInstallObject *m_grabCall = nullptr;
};

// The one engine set, or none.
TInstallBDE *CurrentInstallBDE();

// The engine's registry keys (under HKEY_LOCAL_MACHINE).
inline const QString BDEEngineKey = QStringLiteral("\\Software\\Borland\\Database Engine");
inline const QString BDESettingsKey = QStringLiteral("\\Software\\Borland\\Database Engine\\Settings");
inline const QString BLW32Key = QStringLiteral("\\Software\\Borland\\BLW32");

// The configuration sections the engine also keeps in the registry (under
// Settings), written from the merged configuration.
inline const QStringList BDERegistrySections = {QStringLiteral("SYSTEM\\INIT"),
    QStringLiteral("DRIVERS\\PARADOX\\INIT"), QStringLiteral("DRIVERS\\PARADOX\\TABLE CREATE")};

} // namespace kwa::installer
