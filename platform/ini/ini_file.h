#pragma once

#include "platform/ini/ini_document.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kwa {

// An INI file on disk, used the way Windows' profile functions use one: every
// read looks at the file as it is now, and every write is saved at once. The
// parsed file is kept while the file stays as it was (see filecache::Cache),
// so a read costs one look at the file's stamp; a write made by anyone is seen
// at the next read. A
// write goes to a new file that then replaces the old one, or into the file
// itself where it must (see wholefile::Writer), so a crash leaves either the
// old or the new content whole; the writers take turns by a lock on the file
// itself, so two processes never lose each other's writes. Reading rules are
// those of
// IniDocument.
//
// A missing file reads as empty; the first write (or ensureSection) creates it
// with its folder. A file that exists but cannot be read (no permission, a
// folder) raises EIniError, as does a failed write.
//
// Booleans are written "1" and "0" and read leniently ("1", "true", "yes",
// "on" and any non-zero number are true; "0", "false", "no", "off" false);
// a value that is not a valid integer, Boolean or number reads as the default.
//
// Any thread may use its own IniFile objects.
class IniFile
{
public:
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }
    bool exists() const;

    QString readString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;
    double readFloat(const QString &section, const QString &key, double defaultValue) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);
    void writeFloat(const QString &section, const QString &key, double value);

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;
    QList<IniEntry> readSectionValues(const QString &section) const;

    // Makes the section exist, creating the file when missing.
    void ensureSection(const QString &section);
    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);

    // The whole file as it is now (empty when missing).
    IniDocument load() const;
    // Replaces the whole file atomically with the document.
    void save(const IniDocument &doc);

    // Parsing helpers with the rules above; nothing for a text that does not parse.
    static std::optional<int> parseInteger(const QString &text);
    static std::optional<bool> parseBool(const QString &text);
    static std::optional<double> parseFloat(const QString &text);

private:
    // Loads, lets change() edit and saves when it answers true, under the lock.
    void modify(const std::function<bool(IniDocument &)> &change);
    std::optional<QString> value(const QString &section, const QString &key) const;
    // The file as it is now, parsed; shared with other readers of the same
    // file while it stays unchanged.
    std::shared_ptr<const IniDocument> document() const;

    QString m_path;
};

// An IniFile with a current section, the habit of the program's settings object:
// every read and write goes to a key of the current section.
class IniSection
{
public:
    IniSection(QString path, QString section);

    IniFile &file() { return m_file; }
    const IniFile &file() const { return m_file; }
    const QString &section() const { return m_section; }
    void setSection(const QString &section) { m_section = section; }

    QString readString(const QString &key, const QString &defaultValue = {}) const
    {
        return m_file.readString(m_section, key, defaultValue);
    }
    int readInteger(const QString &key, int defaultValue) const
    {
        return m_file.readInteger(m_section, key, defaultValue);
    }
    bool readBool(const QString &key, bool defaultValue) const
    {
        return m_file.readBool(m_section, key, defaultValue);
    }
    double readFloat(const QString &key, double defaultValue) const
    {
        return m_file.readFloat(m_section, key, defaultValue);
    }
    void writeString(const QString &key, const QString &value) { m_file.writeString(m_section, key, value); }
    void writeInteger(const QString &key, int value) { m_file.writeInteger(m_section, key, value); }
    void writeBool(const QString &key, bool value) { m_file.writeBool(m_section, key, value); }
    void writeFloat(const QString &key, double value) { m_file.writeFloat(m_section, key, value); }
    bool valueExists(const QString &key) const { return m_file.valueExists(m_section, key); }
    QStringList keys() const { return m_file.keys(m_section); }
    void deleteKey(const QString &key) { m_file.deleteKey(m_section, key); }

private:
    IniFile m_file;
    QString m_section;
};

} // namespace kwa
