#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Field and index definitions of engine tables. The field kinds are the
// engine's own; each table keeps them in a small catalogue beside its rows, so
// that checks, backups and exports see the declared types.
namespace kwa::db {

enum class FieldKind {
    Alpha,     // text of `size` characters
    Number,    // floating point
    Money,     // floating point shown as currency
    Date,      // days since 30 December 1899, whole days
    Short,     // 16-bit integer
    Memo,      // text of any length
    Blob,      // bytes of any length
    Long,      // 32-bit integer
    Time,      // milliseconds since midnight
    Timestamp, // days since 30 December 1899 with the time as the fraction
    Logical,   // Boolean
    AutoInc,   // 32-bit integer given by the table on post, 1 upwards
    Bytes,     // bytes, at most `size`
};

// The engine's type code of a kind, as the table-check description uses it
// (257 alpha, 258 number, 259 money, 260 date, 261 short, 262 memo, 263 BLOB,
// 267 long, 268 time, 269 timestamp, 270 logical, 271 autoincrement, 272 bytes).
int fieldTypeCode(FieldKind kind);
// The kind of a type code; false when the code is unknown.
bool fieldKindFromTypeCode(int code, FieldKind &kind);
// A short stable name of the kind ("Alpha", "Long", ...), used in the catalogue
// and in messages; fieldKindFromName is its inverse (false when unknown).
QString fieldKindName(FieldKind kind);
bool fieldKindFromName(const QString &name, FieldKind &kind);
// True for kinds whose size is part of the definition (Alpha, Bytes; Memo and
// Blob may carry a size too, which is informative only).
bool fieldKindHasSize(FieldKind kind);
// The column name of a field name: the part before ";" ("CommType;Comm Type"
// is the column "CommType"); the whole name when it has no ";".
QString fieldColumnName(const QString &name);

struct FieldDef
{
    // The field name. A name may carry a second name after ";" in a table
    // description; only the part before ";" is the column name.
    QString name;
    FieldKind kind = FieldKind::Alpha;
    int size = 0;
    bool required = false;

    bool operator==(const FieldDef &) const = default;
};

enum IndexOption {
    ixPrimary = 0x01,
    ixUnique = 0x02,
    ixCaseInsensitive = 0x04,
    ixDescending = 0x08,
};

struct IndexDef
{
    // Empty for a primary index that has no name of its own.
    QString name;
    // Key fields in key order.
    QStringList fields;
    int options = 0;

    bool isPrimary() const { return options & ixPrimary; }
    bool operator==(const IndexDef &) const = default;
};

struct TableDef
{
    QString name;
    QList<FieldDef> fields;
    QList<IndexDef> indexes;

    // The field of that name, matched without case; nullptr when none.
    const FieldDef *field(const QString &name) const;
    int fieldIndex(const QString &name) const;
    // The index of that name, matched without case; the primary index answers
    // to the empty name. nullptr when none.
    const IndexDef *index(const QString &name) const;
    const IndexDef *primaryIndex() const;

    bool operator==(const TableDef &) const = default;
};

} // namespace kwa::db
