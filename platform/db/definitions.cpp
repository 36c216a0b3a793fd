/*
 * Maps field kinds to type codes and names through one table, and finds fields and indexes within
 * a table definition. Both directions of a mapping scan the same table, so a code or name read
 * back gives the kind it came from. Field lookups cut names at ";" before comparing; index lookups
 * take names as they stand.
 */
#include "platform/db/definitions.h"

namespace kwa::db {

namespace {

struct KindInfo
{
    FieldKind kind;
    int code;
    const char *name;
};

// Codes and names must stay unique, since the reverse lookups stop at the first match. The codes
// jump from 263 to 267, so they cannot be computed from the enum's position.
constexpr KindInfo Kinds[] = {
    {FieldKind::Alpha, 257, "Alpha"},
    {FieldKind::Number, 258, "Number"},
    {FieldKind::Money, 259, "Money"},
    {FieldKind::Date, 260, "Date"},
    {FieldKind::Short, 261, "Short"},
    {FieldKind::Memo, 262, "Memo"},
    {FieldKind::Blob, 263, "Blob"},
    {FieldKind::Long, 267, "Long"},
    {FieldKind::Time, 268, "Time"},
    {FieldKind::Timestamp, 269, "Timestamp"},
    {FieldKind::Logical, 270, "Logical"},
    {FieldKind::AutoInc, 271, "AutoInc"},
    {FieldKind::Bytes, 272, "Bytes"},
};

const KindInfo &info(FieldKind kind)
{
    for (const KindInfo &k : Kinds) {
        if (k.kind == kind)
            return k;
    }
    // A kind missing from the table is answered as Alpha rather than as an error.
    return Kinds[0];
}

} // namespace

int fieldTypeCode(FieldKind kind)
{
    return info(kind).code;
}

bool fieldKindFromTypeCode(int code, FieldKind &kind)
{
    for (const KindInfo &k : Kinds) {
        if (k.code == code) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

QString fieldKindName(FieldKind kind)
{
    return QString::fromLatin1(info(kind).name);
}

bool fieldKindFromName(const QString &name, FieldKind &kind)
{
    for (const KindInfo &k : Kinds) {
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

bool fieldKindHasSize(FieldKind kind)
{
    return kind == FieldKind::Alpha || kind == FieldKind::Bytes;
}

QString fieldColumnName(const QString &name)
{
    const qsizetype semicolon = name.indexOf(QLatin1Char(';'));
    return semicolon < 0 ? name : name.left(semicolon);
}

// The pointer leads into the fields list, so changing that list can leave it dangling.
const FieldDef *TableDef::field(const QString &name) const
{
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : &fields[i];
}

int TableDef::fieldIndex(const QString &name) const
{
    const QString column = fieldColumnName(name);
    for (int i = 0; i < fields.size(); ++i) {
        // With both sides cut, "commtype" finds a field declared as "CommType;Comm Type".
        if (fieldColumnName(fields[i].name).compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const IndexDef *TableDef::index(const QString &name) const
{
    if (name.isEmpty())
        return primaryIndex();
    for (const IndexDef &ix : indexes) {
        if (ix.name.compare(name, Qt::CaseInsensitive) == 0)
            return &ix;
    }
    return nullptr;
}

const IndexDef *TableDef::primaryIndex() const
{
    for (const IndexDef &ix : indexes) {
        if (ix.isPrimary())
            return &ix;
    }
    return nullptr;
}

} // namespace kwa::db
