/*
 * Reads, changes and saves the database engine's configuration, a text file of sections in which
 * an alias has a section of its own. Loading finds the file through the registry, takes the parsed
 * document from a cache of this process and works on a copy; changes stay in that copy until save
 * writes it and drops the cached document. Adding an alias or replacing its parameters checks them
 * in full before the first one is stored. The free functions at the end answer single questions
 * about one alias.
 */
#include "platform/dbconfig/engine_config.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/paths/file_cache.h"
#include "platform/paths/whole_file.h"
#include "platform/registry/registry.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace kwa::dbconfig {

namespace {

const QString DatabasesPrefix = QStringLiteral("DATABASES\\");
const QString DbInfoSuffix = QStringLiteral("\\DB INFO");
const QString TypeKey = QStringLiteral("TYPE");
const QString PathKey = QStringLiteral("PATH");
const QString DefaultDriverKey = QStringLiteral("DEFAULT DRIVER");
const QString EnableBcdKey = QStringLiteral("ENABLE BCD");
const QString StandardType = QStringLiteral("STANDARD");

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The alias named by a section "DATABASES\<alias>\DB INFO", or empty.
QString aliasOfSection(const QString &section)
{
    if (!section.startsWith(DatabasesPrefix, Qt::CaseInsensitive)
        || !section.endsWith(DbInfoSuffix, Qt::CaseInsensitive))
        return {};
    // "DATABASES\Sales\DB INFO" has 23 characters, less 10 and 8 leaves the 5 of "Sales". In
    // "DATABASES\DB INFO" prefix and suffix share the backslash, which gives -1 and so no alias.
    const qsizetype length = section.size() - DatabasesPrefix.size() - DbInfoSuffix.size();
    return length > 0 ? section.mid(DatabasesPrefix.size(), length) : QString();
}

// The comparison is exact, so the driver must come in upper case. An empty driver counts as
// standard.
bool isStandardDriver(const QString &driver)
{
    static const QStringList drivers = {QString(), StandardType, QStringLiteral("PARADOX"),
        QStringLiteral("DBASE"), QStringLiteral("ASCIIDRV"), QStringLiteral("FOXPRO")};
    return drivers.contains(driver);
}

void checkAliasName(const QString &name)
{
    // The name becomes part of a section header: a backslash would split it, a "]" would close it
    // and a line break would end the line.
    if (name.trimmed().isEmpty() || name.contains(u'\\') || name.contains(u']') || name.contains(u'\n')
        || name.contains(u'\r'))
        throw EDbConfigError(QStringLiteral("Invalid database alias name \"%1\"").arg(name));
}

// Raises EDbConfigError for what the file cannot hold.
void checkEntry(const QString &key, const QString &value)
{
    try {
        IniDocument::checkKeyName(key);
        IniDocument::checkValue(value);
    } catch (const EIniError &e) {
        throw EDbConfigError(e.message());
    }
}

// Splits "PATH:C:\Data;USER NAME:x" at the semicolons, then each part at its first colon, so the
// colon of the drive stays in the value. Names come out in upper case and empty parts are skipped;
// a value cannot contain a semicolon.
QList<AliasParam> parseParams(const QString &text)
{
    QList<AliasParam> params;
    for (const QString &part : text.split(u';')) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        const qsizetype colon = entry.indexOf(u':');
        const QString name = colon > 0 ? entry.left(colon).trimmed().toUpper() : QString();
        // An equals sign in the name would move the split between key and value in the file.
        if (name.isEmpty() || name.contains(u'='))
            throw EDbConfigError(
                QStringLiteral("Invalid database alias parameter \"%1\": expected a name, \":\" and a value")
                    .arg(entry));
        params.append({name, entry.mid(colon + 1).trimmed()});
    }
    return params;
}

// Puts PATH first, the rest in the order given.
QList<AliasParam> pathFirst(const QList<AliasParam> &params)
{
    QList<AliasParam> ordered;
    for (const AliasParam &p : params) {
        if (sameName(p.name, PathKey))
            ordered.prepend(p);
        else
            ordered.append(p);
    }
    return ordered;
}

} // namespace

// The first match wins. A missing parameter and an empty one look the same to the caller.
QString Alias::param(const QString &name) const
{
    for (const AliasParam &p : params) {
        if (sameName(p.name, name))
            return p.value;
    }
    return {};
}

// A blank registry value counts as none. The result is still a path as registered, which load()
// maps to a native one.
QString EngineConfig::registeredFile()
{
    const QString file
        = registry::readString(registry::Root::LocalMachine, EngineKey, ConfigFileValue).trimmed();
    return file.isEmpty() ? DefaultConfigFile : file;
}

namespace {

// The parsed configuration files of this process, kept while the files stay
// as they were.
filecache::Cache<IniDocument> &documentCache()
{
    static filecache::Cache<IniDocument> cache;
    return cache;
}

// Reads and checks a configuration file; an empty document for a missing one.
std::shared_ptr<const IniDocument> readDocument(const QString &nativePath)
{
    // Read as its last whole write left it: a write in place that a kill
    // broke off is put back first.
    const QString what = QStringLiteral("The database engine configuration file %1").arg(nativePath);
    QByteArray bytes;
    bool missing = false;
    const QString why = kwa::wholefile::read(nativePath, bytes, &missing);
    if (missing)
        return std::make_shared<const IniDocument>();
    // Tested before the read error, so that a folder gets a message of its own.
    if (QFileInfo(nativePath).isDir())
        throw EDbConfigError(what + QStringLiteral(" is a folder"));
    if (!why.isEmpty())
        throw EDbConfigError(what + QStringLiteral(" cannot be read: ") + why);
    if (bytes.contains('\0'))
        throw EDbConfigError(what + QStringLiteral(" is not in text form"));
    auto doc = std::make_shared<IniDocument>(IniDocument::parse(bytes));
    // One damaged line refuses the whole file, and the message names the first.
    const QList<int> broken = doc->brokenLines();
    if (!broken.isEmpty())
        throw EDbConfigError(what + QStringLiteral(" is damaged at line %1").arg(broken.front()));
    return doc;
}

} // namespace

// m_source holds the cached document that m_doc was copied from. The methods that change m_doc let
// go of it first.
EngineConfig EngineConfig::load(const QString &nativePath)
{
    EngineConfig config(nativePath);
    // The document's lines are shared with the cached copy until this
    // configuration changes them.
    config.m_source = documentCache().get(nativePath, [&] { return readDocument(nativePath); });
    config.m_doc = *config.m_source;
    return config;
}

EngineConfig EngineConfig::load()
{
    const QString registered = registeredFile();
    // A file found by one stat() where its name as given maps is the one the
    // drive mapping names (it exists as given), and that stat() is its stamp;
    // only when it is not there is the name looked up without case.
    const timespec now = filecache::wallClock();
    const QString given = paths::toNativeAsGiven(registered);
    if (!given.isEmpty()) {
        if (const std::optional<filecache::Stamp> stamp = filecache::stampOf(given)) {
            EngineConfig config(given);
            config.m_source = documentCache().get(given, now, stamp, [&] { return readDocument(given); });
            config.m_doc = *config.m_source;
            return config;
        }
    }
    // A file that is not there under this name either loads as an empty configuration, not as an
    // error.
    return load(paths::toNative(registered));
}

// Names keep the spelling and sequence of the file; sections of other kinds are passed over.
QStringList EngineConfig::aliases() const
{
    QStringList names;
    for (const QString &section : m_doc.sections()) {
        const QString name = aliasOfSection(section);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// Returns the section name as the file spells it, so callers read and write the existing section
// whatever the case of the name they were given.
QString EngineConfig::aliasSection(const QString &name) const
{
    for (const QString &section : m_doc.sections()) {
        if (sameName(aliasOfSection(section), name.trimmed()))
            return section;
    }
    return {};
}

bool EngineConfig::hasAlias(const QString &name) const
{
    return !aliasSection(name).isEmpty();
}

Alias EngineConfig::alias(const QString &name) const
{
    const QString section = aliasSection(name);
    if (section.isEmpty())
        throw EAliasNotFound(QStringLiteral("Unknown database alias \"%1\" (not in %2)").arg(name, m_path));
    Alias alias;
    alias.name = aliasOfSection(section);
    // TYPE gets its own field and is left out of the parameters. PATH and DEFAULT DRIVER stay
    // among them and are also copied to fields below.
    for (const IniEntry &entry : m_doc.entries(section)) {
        if (sameName(entry.key, TypeKey))
            alias.type = entry.value;
        else
            alias.params.append({entry.key, entry.value});
    }
    alias.path = alias.param(PathKey);
    alias.defaultDriver = alias.param(DefaultDriverKey);
    return alias;
}

namespace {

// A server alias keeps its login apart from the password (never stored in
// the clear: the user's PostgreSQL password file or the environment holds it),
// and names its database and the folder of the files that stay on the PC.
// Server parameters come as "PATH", "SERVER NAME", "DATABASE NAME", "USER NAME".
void checkServerParams(const QString &alias, const QList<AliasParam> &params)
{
    // A value of blanks alone counts as missing.
    bool hasDatabase = false;
    bool hasPath = false;
    for (const AliasParam &p : params) {
        const QString key = p.name.trimmed().toUpper();
        if (key == QLatin1String("PASSWORD"))
            throw EDbConfigError(
                QStringLiteral("The database alias \"%1\" cannot keep a password: the server's password is read "
                               "from the user's PostgreSQL password file or the environment")
                    .arg(alias));
        if (key == QLatin1String("DATABASE NAME") && !p.value.trimmed().isEmpty())
            hasDatabase = true;
        if (key == PathKey && !p.value.trimmed().isEmpty())
            hasPath = true;
    }
    if (!hasDatabase || !hasPath)
        throw EDbConfigError(
            QStringLiteral("The server alias \"%1\" needs a DATABASE NAME and a PATH").arg(alias));
}

} // namespace

// Returns true if the alias was already there and false if it was added. An existing alias is left
// as it is, and its parameter text is then not even parsed.
bool EngineConfig::addAlias(const QString &name, const QString &driver, const QString &params)
{
    checkAliasName(name);
    if (hasAlias(name))
        return true;
    return addAlias(name, driver, parseParams(params));
}

// Works in two stages: the list to store is put together and checked, and only then written to
// m_doc, so a refused value leaves no half-made alias.
bool EngineConfig::addAlias(const QString &name, const QString &driver, const QList<AliasParam> &params)
{
    m_source.reset();
    checkAliasName(name);
    if (hasAlias(name))
        return true;

    const QString driverName = driver.trimmed().toUpper();
    QList<AliasParam> given;
    // Names are brought to upper case here because the comparisons below are exact.
    for (const AliasParam &p : params) {
        const QString key = p.name.trimmed().toUpper();
        // The type follows from the driver alone.
        if (key == TypeKey)
            throw EDbConfigError(
                QStringLiteral("The parameter TYPE of the database alias \"%1\" cannot be given: the driver "
                               "sets it")
                    .arg(name));
        given.append({key, p.value});
    }
    QString type = driverName;
    QList<AliasParam> stored = given;
    if (driverName == ServerType)
        checkServerParams(name, given);
    // For a standard driver the type is STANDARD and the driver itself moves to DEFAULT DRIVER.
    // Driver "dbase" with only a PATH is stored as TYPE STANDARD, the path, DEFAULT DRIVER DBASE
    // and ENABLE BCD FALSE.
    if (isStandardDriver(driverName)) {
        type = StandardType;
        auto value = [&](const QString &key, const QString &fallback) {
            for (const AliasParam &p : given) {
                if (p.name == key)
                    return p.value;
            }
            return fallback;
        };
        const QString defaultDriver
            = (driverName.isEmpty() || driverName == StandardType) ? QStringLiteral("PARADOX") : driverName;
        // These three are stored in this sequence even when not given, with an empty PATH if need
        // be; a DEFAULT DRIVER among the parameters wins over the one from the driver name.
        stored = {{PathKey, value(PathKey, QString())},
            {DefaultDriverKey, value(DefaultDriverKey, defaultDriver)},
            {EnableBcdKey, value(EnableBcdKey, QStringLiteral("FALSE"))}};
        // The remaining parameters follow as given, without the three already placed.
        for (const AliasParam &p : given) {
            if (p.name != PathKey && p.name != DefaultDriverKey && p.name != EnableBcdKey)
                stored.append(p);
        }
    }

    const QString section = DatabasesPrefix + name.trimmed() + DbInfoSuffix;
    checkEntry(TypeKey, type);
    for (const AliasParam &p : stored)
        checkEntry(p.name, p.value);
    try {
        IniDocument::checkSectionName(section);
    } catch (const EIniError &e) {
        throw EDbConfigError(e.message());
    }

    m_doc.setValue(section, TypeKey, type);
    for (const AliasParam &p : stored)
        m_doc.setValue(section, p.name, p.value);
    return false;
}

// Replaces the whole list: a parameter that is not in params is removed from the alias. Raises
// EAliasNotFound if the alias does not exist.
void EngineConfig::setAliasParams(const QString &name, const QList<AliasParam> &params)
{
    m_source.reset();
    const Alias current = alias(name);
    const QString section = aliasSection(name);
    QList<AliasParam> stored;
    for (const AliasParam &p : params) {
        const QString key = p.name.trimmed().toUpper();
        // Unlike addAlias, a TYPE is passed over here without an error, and the alias keeps the
        // type it has.
        if (sameName(key, TypeKey))
            continue;
        checkEntry(key, p.value);
        stored.append({key, p.value});
    }
    if (sameName(current.type, StandardType))
        stored = pathFirst(stored);
    // The server check looks at the new list alone, so DATABASE NAME and PATH must be given again
    // even if only another parameter changes.
    if (sameName(current.type, ServerType))
        checkServerParams(current.name, stored);

    // The old entries go only after the new ones have passed the checks. Removing them first also
    // lets the new sequence take effect, since setting an existing key would not reorder it.
    for (const IniEntry &entry : m_doc.entries(section)) {
        if (!sameName(entry.key, TypeKey))
            m_doc.removeKey(section, entry.key);
    }
    for (const AliasParam &p : stored)
        m_doc.setValue(section, p.name, p.value);
}

// Returns false if there is no such alias.
bool EngineConfig::deleteAlias(const QString &name)
{
    m_source.reset();
    const QString section = aliasSection(name);
    if (section.isEmpty())
        return false;
    // The alias's other lists ("DB OPEN") go with it.
    const QString prefix = section.left(section.size() - DbInfoSuffix.size()) + u'\\';
    // The prefix keeps its closing backslash: "DATABASES\Sales\" matches the DB INFO and DB OPEN
    // sections of Sales but nothing of an alias Sales2.
    for (const QString &s : m_doc.sections()) {
        if (s.startsWith(prefix, Qt::CaseInsensitive))
            m_doc.removeSection(s);
    }
    return true;
}

// The default is used only where the document has no value for the key.
QString EngineConfig::setting(const QString &section, const QString &key, const QString &defaultValue) const
{
    return m_doc.value(section, key).value_or(defaultValue);
}

// Changes the copy in memory only; save must follow for the file to change.
void EngineConfig::setSetting(const QString &section, const QString &key, const QString &value)
{
    m_source.reset();
    try {
        m_doc.setValue(section, key, value);
    } catch (const EIniError &e) {
        throw EDbConfigError(e.message());
    }
}

void EngineConfig::save()
{
    try {
        IniFile(m_path).save(m_doc);
    } catch (const EIniError &e) {
        // The cached document is dropped after a failed write too, as the state of the file is
        // then not certain.
        documentCache().drop(m_path);
        throw EDbConfigError(e.message());
    }
    documentCache().drop(m_path);
    try {
        auto key = registry::Key::open(registry::Root::LocalMachine, EngineKey, true);
        // A file name already registered is kept, even if it names another file. The configuration
        // has been written by this point, so an error from the registry does not undo it.
        if (key->readString(ConfigFileValue).trimmed().isEmpty())
            key->writeString(ConfigFileValue, paths::toWindows(m_path));
    } catch (const Exception &e) {
        throw EDbConfigError(QStringLiteral("Cannot register the database engine configuration %1: %2")
                                 .arg(m_path, e.message()));
    }
}

QString aliasPath(const QString &alias)
{
    return aliasPath(EngineConfig::load(), alias);
}

// Gives the path in native form. An unknown alias raises EAliasNotFound from alias(), and one with
// a blank path raises EDbConfigError.
QString aliasPath(const EngineConfig &config, const QString &alias)
{
    const Alias found = config.alias(alias);
    if (found.path.trimmed().isEmpty())
        throw EDbConfigError(QStringLiteral("The database alias \"%1\" has no path").arg(alias));
    return paths::toNative(found.path.trimmed());
}

// Empty if the alias has no DEFAULT DRIVER; an unknown alias raises.
QString aliasDefaultDriver(const QString &alias)
{
    return EngineConfig::load().alias(alias).defaultDriver;
}

// Gives the type as the file spells it, so compare it without regard to case.
QString aliasType(const QString &alias)
{
    return EngineConfig::load().alias(alias).type;
}

} // namespace kwa::dbconfig
