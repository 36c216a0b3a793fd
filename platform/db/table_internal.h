#pragma once

#include "platform/db/definitions.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <cstring>
#include <vector>

// What the parts of the table cursor (table.cpp, table_statements.cpp,
// table_navigation.cpp, table_search.cpp, table_editing.cpp) share: the keys
// of the cached statements and small helpers. Private to platform/db.
namespace kwa::db::detail {

enum StatementTag : quint64
{
    TagSeek = 1,
    TagEdge = 2,
    TagCount = 3,
    TagExists = 4,
    TagScan = 5,
    TagSeekAhead = 6,
    TagPage = 7,
    TagPosition = 8,
    TagVisibleRow = 9,
};

inline quint64 statementKey(quint64 tag, bool forward, int pivot, int level, quint64 nullMask)
{
    return (tag << 60) | (quint64(forward ? 1 : 0) << 59) | (quint64(pivot & 7) << 56)
        | (quint64(level & 0xff) << 48) | (nullMask & ((quint64(1) << 48) - 1));
}

// Stored values are never valid-but-null: an empty field is an invalid QVariant
// (one of no type; asked without a call into the library).
inline bool isNull(const QVariant &v)
{
    return v.data_ptr().typeInterface() == nullptr;
}

inline bool isTextKind(FieldKind kind)
{
    return kind == FieldKind::Alpha || kind == FieldKind::Memo;
}

// A text as compared without case: its ASCII letters in lower case (the
// engines compare such keys with the same folding).
inline QString foldCase(const QString &text)
{
    QString folded = text;
    for (QChar &c : folded) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return folded;
}

// A key value bound against a column compared without case.
inline QVariant foldedKey(const QVariant &value, bool noCase)
{
    if (!noCase || value.typeId() != QMetaType::QString)
        return value;
    return foldCase(value.toString());
}

// What a cursor knows the fields of a definition by: their column names,
// quoted, the look-up of a name, the auto-increment fields, the select list
// and the column lists of its INSERT and UPDATE. It follows from the fields
// alone, so cursors opened on the same fields share one (table.cpp).
struct FieldNames
{
    QList<FieldDef> fields;
    QStringList columns;
    QStringList quoted;
    // Lower-case column name, and column name as declared -> field.
    QHash<QString, int> byName;
    QList<int> autoFields;
    QString selectList;
    // " (columns) VALUES (?, ...)" of an INSERT of every field, and the
    // "column = ?, ..." of an UPDATE of every field.
    QString insertColumns;
    QString updateSets;

    // The field a name given in ASCII letters stands for, its case ignored,
    // found without a lower-case copy of the name: the look-up of every
    // field a decoder sets. -1 when the quick look-up cannot tell; byName
    // then answers. Only columns that byName finds by themselves and by
    // their lower-case form, and that no other column equals without case,
    // are in it: whatever it answers, byName answers the same.
    int quickIndex(QStringView name) const
    {
        if (quick.empty() || name.isEmpty())
            return -1;
        const quint32 hash = quickHash(name);
        const size_t mask = quick.size() - 1;
        for (size_t slot = hash & mask; quick[slot] >= 0; slot = (slot + 1) & mask) {
            const int field = quick[slot];
            if (quickHashes[size_t(field)] == hash && equalsAsciiFolded(columns[field], name))
                return field;
        }
        return -1;
    }
    // The open-addressed slots of the quick look-up (a field, -1 empty; a
    // power of two of them, at least twice the fields in it), and each
    // field's hash.
    std::vector<int> quick;
    std::vector<quint32> quickHashes;

    // A hash of a name, the same for names that differ only in the case of
    // their ASCII letters: from its length and three of its characters, so
    // that a look-up costs little more than the comparison it ends with.
    static quint32 quickHash(QStringView name)
    {
        const auto folded = [&name](qsizetype i) {
            const char16_t u = name[i].unicode();
            return quint32(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
        };
        const qsizetype n = name.size();
        quint32 h = quint32(n) * 0x9e3779b1u;
        h = (h ^ folded(0)) * 0x85ebca6bu;
        h = (h ^ folded(n - 1)) * 0xc2b2ae35u;
        h = (h ^ folded(n / 2)) * 0x27d4eb2fu;
        return h ^ (h >> 15);
    }
    static bool isAscii(QStringView text)
    {
        for (const QChar c : text) {
            if (c.unicode() >= 0x80)
                return false;
        }
        return true;
    }
    // True when two texts are equal character for character.
    static bool sameText(QStringView a, QStringView b)
    {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size()) * sizeof(QChar)) == 0;
    }
    // True when two texts are equal with the case of their ASCII letters
    // ignored (other characters compare as they are).
    static bool equalsAsciiFolded(QStringView a, QStringView b)
    {
        if (a.size() != b.size())
            return false;
        const QChar *x = a.data();
        const QChar *y = b.data();
        // Four characters at a time while they are equal as they are.
        qsizetype i = 0;
        for (; i + 4 <= a.size(); i += 4) {
            quint64 p = 0;
            quint64 q = 0;
            std::memcpy(&p, x + i, sizeof p);
            std::memcpy(&q, y + i, sizeof q);
            if (p != q)
                break;
        }
        for (; i < a.size(); ++i) {
            char16_t u = x[i].unicode();
            char16_t v = y[i].unicode();
            if (u == v)
                continue;
            if (u >= 'A' && u <= 'Z')
                u = char16_t(u + ('a' - 'A'));
            if (v >= 'A' && v <= 'Z')
                v = char16_t(v + ('a' - 'A'));
            if (u != v)
                return false;
        }
        return true;
    }
};

inline QStringList splitFieldList(const QString &list)
{
    QStringList names;
    for (const QString &part : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// Resets a statement when it goes out of scope: a statement left on a row
// would hold its read snapshot.
template<typename Statement> struct ResetOnExit
{
    Statement &statement;
    ~ResetOnExit() { statement.reset(); }
};

// Restores the record the fields read when it goes out of scope.
class OverlayScope
{
public:
    OverlayScope(const Record *&slot, const Record *record)
        : m_slot(slot)
        , m_old(slot)
    {
        m_slot = record;
    }
    ~OverlayScope() { m_slot = m_old; }

private:
    const Record *&m_slot;
    const Record *m_old;
};

} // namespace kwa::db::detail
