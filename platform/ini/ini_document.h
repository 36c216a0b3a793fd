#pragma once

#include "platform/base/exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kwa {

KWA_DECLARE_EXCEPTION(EIniError, Exception)

// One name and its value as stored in a section.
struct IniEntry
{
    QString key;
    QString value;
    friend bool operator==(const IniEntry &, const IniEntry &) = default;
};

// The text of an INI file held in memory, line by line, with the reading rules
// of Windows' profile functions:
// - lines are trimmed of blanks and tabs; a line starting with ";" is a comment;
// - "[name]" starts a section (text after "]" is ignored; a header without "]"
//   takes the rest of the line as its name);
// - "key=value" inside a section is an entry: key and value trimmed, split at the
//   first "="; a value wrapped in matching double or single quotes is read
//   without them;
// - anything else (no "=", an empty key, an entry before the first section) is a
//   broken line: ignored when reading, kept as it is when writing;
// - section and key names are matched without case and trimmed of blanks and
//   tabs, the names a caller gives as well as those read; the case first
//   written is the one kept. Where a section appears twice, its entries are read as one
//   section, the first occurrence of a key winning.
// Editing touches only the lines concerned: comments, blank lines and broken
// lines stay where they were. Text is Latin-1; every line read keeps its own
// line end, new lines take the style of the file's first line (CR LF for a new
// file).
//
// Not thread-safe: one thread per document.
class IniDocument
{
public:
    IniDocument() = default;

    static IniDocument parse(const QByteArray &bytes);
    QByteArray serialize() const;

    bool isEmpty() const { return m_lines.isEmpty(); }

    bool sectionExists(const QString &section) const;
    // Section names in file order, each once, in the case first written.
    QStringList sections() const;
    // Key names of a section in file order, each once.
    QStringList keys(const QString &section) const;
    // The entries of a section in file order, each key once (its first value).
    QList<IniEntry> entries(const QString &section) const;
    // The value with quotes removed, or nothing when the key is missing.
    std::optional<QString> value(const QString &section, const QString &key) const;

    // Sets a value: the key's first line is rewritten in place; a new key goes
    // after the section's last entry; a new section goes at the end. Raises
    // EIniError for a name or value that cannot be stored (line breaks, "=" in
    // a key, "]" in a section name, an empty name, characters outside Latin-1).
    void setValue(const QString &section, const QString &key, const QString &value);
    // Adds an empty section at the end when it is missing; true when added.
    bool ensureSection(const QString &section);
    // Removes every line of the key in the section; true when one was there.
    bool removeKey(const QString &section, const QString &key);
    // Removes every occurrence of the section with its lines; true when one was there.
    bool removeSection(const QString &section);

    // One-based numbers of the broken lines.
    QList<int> brokenLines() const;

    static void checkSectionName(const QString &section);
    static void checkKeyName(const QString &key);
    static void checkValue(const QString &value);

private:
    enum class Kind
    {
        Blank,
        Comment,
        Section,
        Entry,
        Broken
    };
    struct Line
    {
        Kind kind = Kind::Blank;
        QString raw; // the line as read (without its end), written back unchanged
        QString name; // section name or key
        QString value; // entry value, trimmed, quotes kept
        int section = -1; // index of the section header line this line belongs to
        QByteArray eol; // the line's end as read: "\r\n", "\n", or none at the file's end
        bool eolRead = false; // false for lines added since
    };

    static Line parseLine(const QString &raw, int currentSection);
    void reindex();
    // Index of the first header line of the section, or -1.
    int firstHeader(const QString &section) const;
    bool inSection(const Line &line, const QString &section) const;

    QList<Line> m_lines;
    QByteArray m_eol = "\r\n";
};

} // namespace kwa
