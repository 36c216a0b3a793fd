#pragma once

#include "platform/base/exception.h"
#include "platform/ini/ini_document.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The database engine's configuration: its aliases (a name for a database
// folder and its driver) and its settings. The installer writes it; the main
// program reads it to find its databases.
//
// The file is text in INI form. An alias is the section
// "DATABASES\<alias>\DB INFO" with the entries TYPE ("STANDARD" for the
// file-based drivers), PATH (the folder in Windows form), DEFAULT DRIVER and
// ENABLE BCD; settings live in sections such as "SYSTEM\INIT" or
// "DRIVERS\PARADOX\TABLE CREATE". Where the file is, is told by the registry
// value CONFIGFILE01 of HKLM "Software\Borland\Database Engine" (a Windows
// path, mapped to a native one); without it, the file is IDAPI32.CFG in the
// engine's folder.
//
// One thread per EngineConfig object.
namespace kwa::dbconfig {

KWA_DECLARE_EXCEPTION(EDbConfigError, Exception)
KWA_DECLARE_EXCEPTION(EAliasNotFound, EDbConfigError)

// The engine's registry key (under HKEY_LOCAL_MACHINE) and its values.
inline const QString EngineKey = QStringLiteral("Software\\Borland\\Database Engine");
inline const QString ConfigFileValue = QStringLiteral("CONFIGFILE01");
inline const QString DllPathValue = QStringLiteral("DLLPATH");
// The engine's folder and configuration file when the registry names none.
inline const QString DefaultEngineFolder = QStringLiteral("C:\\Program Files\\Borland\\Common Files\\BDE");
inline const QString DefaultConfigFile = DefaultEngineFolder + QStringLiteral("\\IDAPI32.CFG");

// The TYPE of an alias whose data folders keep their tables on a PostgreSQL
// server: "SERVER NAME" (host[:port]), "DATABASE NAME", "USER NAME", and PATH
// for the folder of the files that stay on this PC. The password is never
// stored here.
inline const QString ServerType = QStringLiteral("POSTGRESQL");

// One parameter of an alias, as the engine names it ("PATH", "DEFAULT DRIVER").
struct AliasParam
{
    QString name;
    QString value;
    friend bool operator==(const AliasParam &, const AliasParam &) = default;
};

struct Alias
{
    QString name; // as stored
    QString type; // "STANDARD" for the file-based drivers
    QString path; // Windows form, as stored ("C:\Program Files\...")
    QString defaultDriver; // "PARADOX", "DBASE", ...; empty when not given
    // Every parameter but TYPE in stored order: PATH first for a standard alias.
    QList<AliasParam> params;

    // A parameter's value, matched without case; empty when missing.
    QString param(const QString &name) const;
};

class EngineConfig
{
public:
    // The configuration file the registry names, or the default; Windows form.
    static QString registeredFile();

    // Loads the configuration that the registry names (or the default file).
    static EngineConfig load();
    // Loads a configuration file (native path). A missing file gives an empty
    // configuration that save() creates. A file that is not a configuration
    // (unreadable, binary, lines that are neither sections, entries nor
    // comments) raises EDbConfigError naming the file and the line. The file
    // is parsed once for as long as it stays unchanged (by any process).
    static EngineConfig load(const QString &nativePath);

    const QString &filePath() const { return m_path; }
    // The parsed file this configuration was loaded from: every load gets the
    // same one for as long as the file stays as it was (changed by no
    // process), and a new one once it changed; null once this configuration
    // was changed in memory. What a caller derived from a configuration may
    // be kept beside it and serves while a load gives the same source.
    const std::shared_ptr<const IniDocument> &source() const { return m_source; }

    // Alias names in file order, as stored.
    QStringList aliases() const;
    // Alias names are matched without case.
    bool hasAlias(const QString &name) const;
    // Raises EAliasNotFound when the alias is unknown.
    Alias alias(const QString &name) const;

    // Adds an alias the way the engine's add-alias call does. The parameters
    // come as the installer passes them: "PATH:C:\X;DEFAULT DRIVER:PARADOX"
    // (entries split at ";", name and value at the first ":"; names taken in
    // upper case). The driver "PARADOX", "DBASE", "ASCIIDRV", "FOXPRO" or
    // "STANDARD" (or none) makes a STANDARD alias with that default driver
    // (PARADOX for "STANDARD" and none) and ENABLE BCD "FALSE" unless given;
    // any other driver becomes the alias's type. An alias of that name that
    // exists already is left as it is, and the answer is true; false when added.
    // Raises EDbConfigError for an invalid name or parameter string, and for
    // a TYPE parameter (the driver alone sets the type).
    bool addAlias(const QString &name, const QString &driver, const QString &params);
    // The same with the parameters apart, so that a value may hold ";" (a
    // folder path such as "C:\Shop;2").
    bool addAlias(const QString &name, const QString &driver, const QList<AliasParam> &params);
    // Replaces every parameter of an alias but its type (PATH first for a
    // standard alias). Raises EAliasNotFound when the alias is unknown.
    void setAliasParams(const QString &name, const QList<AliasParam> &params);
    // False when the alias did not exist.
    bool deleteAlias(const QString &name);

    // A setting of the engine: section path as "SYSTEM\INIT", key as "LOCAL SHARE".
    QString setting(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    void setSetting(const QString &section, const QString &key, const QString &value);

    // Writes the configuration to its file at once (a new file replaces the
    // old one), creating its folder; registers the file as CONFIGFILE01 when
    // the registry names none yet. Raises EDbConfigError on failure.
    void save();

private:
    explicit EngineConfig(QString path)
        : m_path(std::move(path))
    { }
    // The stored section name of an alias, or empty when unknown.
    QString aliasSection(const QString &name) const;

    QString m_path;
    IniDocument m_doc;
    std::shared_ptr<const IniDocument> m_source;
};

// The native folder of an alias of the registered configuration (its PATH
// through the drive mapping). Raises EAliasNotFound for an unknown alias and
// EDbConfigError for an alias without a path or a damaged configuration.
QString aliasPath(const QString &alias);
// The same through a configuration already loaded.
QString aliasPath(const EngineConfig &config, const QString &alias);
// The alias's DEFAULT DRIVER ("PARADOX", "DBASE"); empty when not set.
QString aliasDefaultDriver(const QString &alias);
// The alias's TYPE ("STANDARD").
QString aliasType(const QString &alias);

} // namespace kwa::dbconfig
