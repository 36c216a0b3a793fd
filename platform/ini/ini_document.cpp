/*
 * Holds an INI text as a flat list of lines, each with its raw text, its parsed name and value,
 * and the index of the section header it belongs to. parse splits the bytes and sorts each line
 * into a kind, reads scan the list, and serialize writes the raw texts back, so a changed entry
 * needs its raw text rebuilt along with its value. The section indexes point into the same list,
 * so an edit that inserts or removes lines has to end with reindex, or later lookups would use the
 * wrong header.
 */
#include "platform/ini/ini_document.h"

namespace kwa {

namespace {

// Windows trims blanks and tabs only, not every Unicode space.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

QString unquote(const QString &value)
{
    // A single quote character alone is both first and last, so at least two characters are needed
    // for a pair. One pair goes at most: ""a"" becomes "a".
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// Names are compared as they are read: trimmed and without case, whether they
// come from the file or from a caller.
bool sameName(const QString &a, const QString &b)
{
    return trimBlanks(a).compare(trimBlanks(b), Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

bool isLatin1(const QString &text)
{
    // serialize writes with toLatin1, which cannot hold anything above 0xFF, so such text is
    // refused before it is stored.
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

// A value as the file holds it: in double quotes when reading would change
// it otherwise (blanks at its ends, or quotes of its own around it), since
// reading takes one pair of quotes off.
QString storedValue(const QString &value)
{
    // Example: the value "a", with quotes of its own, is stored as ""a"", and unquote then takes
    // off the outer pair and gives "a" back.
    if (value != trimBlanks(value) || unquote(value) != value)
        return u'"' + value + u'"';
    return value;
}

} // namespace

// The first character decides before "=" is looked for, so ";a=b" is a comment and "[a=b" a
// header. For a header, the section set here is still the one before it; parse corrects that.
IniDocument::Line IniDocument::parseLine(const QString &raw, int currentSection)
{
    Line line;
    line.raw = raw;
    line.section = currentSection;
    const QString text = trimBlanks(raw);
    if (text.isEmpty()) {
        line.kind = Kind::Blank;
    } else if (text.startsWith(u';')) {
        line.kind = Kind::Comment;
    } else if (text.startsWith(u'[')) {
        line.kind = Kind::Section;
        const qsizetype close = text.indexOf(u']');
        // The count leaves out both brackets: in "[ab] x" the "]" is at 3, so two characters are
        // taken from 1, "ab".
        line.name = trimBlanks(close < 0 ? text.mid(1) : text.mid(1, close - 1));
    } else {
        const qsizetype eq = text.indexOf(u'=');
        if (eq < 0 || currentSection < 0) {
            line.kind = Kind::Broken;
        } else {
            // Only the first "=" splits: "a = b=c" gives the name "a" and the value "b=c".
            line.name = trimBlanks(text.left(eq));
            line.value = trimBlanks(text.mid(eq + 1));
            line.kind = line.name.isEmpty() ? Kind::Broken : Kind::Entry;
        }
    }
    return line;
}

IniDocument IniDocument::parse(const QByteArray &bytes)
{
    IniDocument doc;
    // The first line feed alone decides the style of new lines. Without one, the default CR LF
    // stays.
    const qsizetype firstLf = bytes.indexOf('\n');
    if (firstLf >= 0)
        doc.m_eol = (firstLf > 0 && bytes[firstLf - 1] == '\r') ? QByteArray("\r\n") : QByteArray("\n");

    int current = -1;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', pos);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0)
            end = bytes.size();
        // A CR counts as part of the line end only right before the LF or at the end of the bytes;
        // elsewhere it stays in the raw text.
        qsizetype stop = end;
        if (stop > pos && bytes[stop - 1] == '\r')
            --stop;
        Line line = parseLine(QString::fromLatin1(bytes.constData() + pos, stop - pos), current);
        // The line's own end, as read (none for a last line without one).
        line.eol = bytes.mid(stop, next - stop);
        line.eolRead = true;
        if (line.kind == Kind::Section) {
            // The header is appended below, so the present size is the index it will have. A
            // header belongs to itself.
            current = int(doc.m_lines.size());
            line.section = current;
        }
        doc.m_lines.append(line);
        pos = next;
    }
    return doc;
}

QByteArray IniDocument::serialize() const
{
    QByteArray out;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        out += line.raw.toLatin1();
        // Lines keep the end they were read with; new lines take the file's
        // style. A last line read without a whole end (none, or a lone CR)
        // that is no longer last gets one: "\n" completes a CR.
        const bool last = i + 1 == m_lines.size();
        // Example: "[a]", CR LF, "x=1" is read, and then y is added. The line x=1 has no end and
        // is no longer last, so it gets CR LF; the new line was not read, so it gets CR LF too,
        // even as the last one.
        if (!line.eolRead || (line.eol.isEmpty() && !last))
            out += m_eol;
        else if (!last && !line.eol.endsWith('\n'))
            out += line.eol + '\n';
        else
            out += line.eol;
    }
    return out;
}

// Works out each line's header again from the order of the lines. Lines before the first header
// get -1, which inSection answers with false.
void IniDocument::reindex()
{
    int current = -1;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        Line &line = m_lines[i];
        if (line.kind == Kind::Section)
            current = int(i);
        line.section = current;
    }
}

bool IniDocument::inSection(const Line &line, const QString &section) const
{
    // Compares the header's name, not its index, so the entries of a repeated section all match.
    return line.section >= 0 && sameName(m_lines[line.section].name, section);
}

int IniDocument::firstHeader(const QString &section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Section && sameName(m_lines[i].name, section))
            return int(i);
    }
    return -1;
}

bool IniDocument::sectionExists(const QString &section) const
{
    return firstHeader(section) >= 0;
}

QStringList IniDocument::sections() const
{
    QStringList names;
    for (const Line &line : m_lines) {
        // Stored names are already trimmed, so this plain search without case agrees with
        // sameName.
        if (line.kind == Kind::Section && !names.contains(line.name, Qt::CaseInsensitive))
            names.append(line.name);
    }
    return names;
}

QStringList IniDocument::keys(const QString &section) const
{
    QStringList names;
    for (const IniEntry &entry : entries(section))
        names.append(entry.key);
    return names;
}

QList<IniEntry> IniDocument::entries(const QString &section) const
{
    QList<IniEntry> result;
    QStringList seen;
    for (const Line &line : m_lines) {
        if (line.kind == Kind::Entry && inSection(line, section)
            && !seen.contains(line.name, Qt::CaseInsensitive)) {
            seen.append(line.name);
            result.append({line.name, unquote(line.value)});
        }
    }
    return result;
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const
{
    for (const Line &line : m_lines) {
        if (line.kind == Kind::Entry && inSection(line, section) && sameName(line.name, key))
            return unquote(line.value);
    }
    return std::nullopt;
}

void IniDocument::checkSectionName(const QString &section)
{
    // These names would not read back the same: a section "a]b" would return as "a".
    if (trimBlanks(section).isEmpty() || hasLineBreak(section) || section.contains(u']')
        || !isLatin1(section))
        throw EIniError(QStringLiteral("Invalid INI section name \"%1\"").arg(section));
}

void IniDocument::checkKeyName(const QString &key)
{
    const QString name = trimBlanks(key);
    // Each of these would be read back as something else: the key "a=b" with the value 1 as "a"
    // with the value "b=1", a leading ";" as a comment, a leading "[" as a header.
    if (name.isEmpty() || hasLineBreak(key) || key.contains(u'=') || name.startsWith(u';')
        || name.startsWith(u'[') || !isLatin1(key))
        throw EIniError(QStringLiteral("Invalid INI key name \"%1\"").arg(key));
}

void IniDocument::checkValue(const QString &value)
{
    if (hasLineBreak(value))
        throw EIniError(QStringLiteral("An INI value cannot hold a line break"));
    if (!isLatin1(value))
        throw EIniError(QStringLiteral("The INI value \"%1\" holds characters outside Latin-1").arg(value));
}

void IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    // All three checks come before the first change, so a refused name or value leaves the
    // document as it was.
    checkSectionName(section);
    checkKeyName(key);
    checkValue(value);

    for (Line &line : m_lines) {
        if (line.kind == Kind::Entry && inSection(line, section) && sameName(line.name, key)) {
            line.value = storedValue(value);
            // The line is rebuilt from the stored name, which keeps the case first written but
            // drops blanks around the "=". Its line end is left alone.
            line.raw = line.name + u'=' + line.value;
            return;
        }
    }

    // This may append lines, so the header is looked up only afterwards, when it is sure to exist.
    ensureSection(section);
    const int header = firstHeader(section);
    // After the last entry (or broken line) of the section's first occurrence,
    // so that comments and blank lines before the next section stay there.
    qsizetype at = header + 1;
    // Example: with "[a]", "x=1", a blank line and "[b]", the header is 0 and the new entry goes
    // in at 2, before the blank line. In a section without entries it goes right below the header.
    for (qsizetype i = header + 1; i < m_lines.size() && m_lines[i].kind != Kind::Section; ++i) {
        if (m_lines[i].kind == Kind::Entry || m_lines[i].kind == Kind::Broken)
            at = i + 1;
    }
    Line line;
    line.kind = Kind::Entry;
    line.name = trimBlanks(key);
    line.value = storedValue(value);
    line.raw = line.name + u'=' + line.value;
    line.section = header;
    m_lines.insert(at, line);
    // The lines after it moved: their sections' line numbers with them.
    reindex();
}

bool IniDocument::ensureSection(const QString &section)
{
    checkSectionName(section);
    if (sectionExists(section))
        return false;
    // A default Line is a blank one; it sets the new section apart from the text before it. An
    // empty document, or one that ends in a blank line, needs none.
    if (!m_lines.isEmpty() && m_lines.back().kind != Kind::Blank)
        m_lines.append(Line {});
    Line header;
    header.kind = Kind::Section;
    header.name = trimBlanks(section);
    header.raw = u'[' + header.name + u']';
    m_lines.append(header);
    reindex();
    return true;
}

bool IniDocument::removeKey(const QString &section, const QString &key)
{
    const qsizetype before = m_lines.size();
    m_lines.removeIf([&](const Line &line) {
        return line.kind == Kind::Entry && inSection(line, section) && sameName(line.name, key);
    });
    if (m_lines.size() == before)
        return false;
    reindex();
    return true;
}

bool IniDocument::removeSection(const QString &section)
{
    // Everything from a matching header to the next header goes, so comments written just above
    // the following section go as well.
    QList<Line> kept;
    QList<qsizetype> joins; // where removed lines were, in kept
    bool skipping = false;
    for (const Line &line : std::as_const(m_lines)) {
        if (line.kind == Kind::Section) {
            const bool skip = sameName(line.name, section);
            // Occurrences that follow one another directly leave a single gap, so only the first
            // of them is noted.
            if (skip && !skipping)
                joins.append(kept.size());
            skipping = skip;
        }
        if (!skipping)
            kept.append(line);
    }
    if (joins.isEmpty())
        return false;
    // Leave no doubled blank line (nor a trailing one) where a section was.
    for (auto it = joins.crbegin(); it != joins.crend(); ++it) {
        // Going backwards keeps the smaller positions valid, since a removal moves only the lines
        // after it. Example: without "[b]" and its entry, "[a]", "x=1", a blank line remain; j is
        // 3, the size, so the blank line at 2 goes.
        const qsizetype j = *it;
        if (j > 0 && kept[j - 1].kind == Kind::Blank && (j == kept.size() || kept[j].kind == Kind::Blank))
            kept.removeAt(j - 1);
    }
    m_lines = kept;
    reindex();
    return true;
}

QList<int> IniDocument::brokenLines() const
{
    QList<int> numbers;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        // Counted over the lines as they are now, so after an edit the numbers can differ from
        // those of the text that was read.
        if (m_lines[i].kind == Kind::Broken)
            numbers.append(int(i + 1));
    }
    return numbers;
}

} // namespace kwa
