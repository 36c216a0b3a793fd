#pragma once

#include "platform/db/definitions.h"

#include <QString>
#include <QStringList>
#include <QVariant>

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

// Stored values are never valid-but-null: an empty field is an invalid QVariant.
inline bool isNull(const QVariant &v)
{
    return !v.isValid();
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
