/*
 * Turns table definitions into SQL fragments, into compact JSON and back, and decides which
 * definitions are acceptable. The functions keep no state between calls. normalised settles
 * spelling and refuses nothing, while validate changes nothing and throws EDBEngineError at the
 * first problem; neither calls the other. encodeDefinition and decodeDefinition must agree on the
 * JSON keys, and decoding reports bad text by returning false instead of throwing.
 */
#include "platform/db/database_internal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kwa::db::catalogue {

namespace {

[[noreturn]] void invalid(const QString &table, const QString &problem)
{
    throw EDBEngineError(ErrInvalidDefinition, QStringLiteral("Table %1: %2").arg(table, problem));
}

} // namespace

// "AllPolls.DB" -> "AllPolls". Only the engine's table extension goes: names
// such as "Default.TEcrItem" carry a point of their own.
QString canonicalTableName(const QString &name)
{
    const QStringView canonical = canonicalTableView(name);
    // Equal lengths mean no extension was cut, so the string itself is returned and shares its
    // data; only a shortened name is copied.
    return canonical.size() == name.size() ? name : canonical.toString();
}

// Dates and timestamps go into REAL columns like numbers, but a time of day is an INTEGER.
// columnSql passes the result through the connection, which has the last word on the column type.
QString sqlType(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Alpha:
    case FieldKind::Memo:
        return QStringLiteral("TEXT");
    case FieldKind::Number:
    case FieldKind::Money:
    case FieldKind::Date:
    case FieldKind::Timestamp:
        return QStringLiteral("REAL");
    case FieldKind::Short:
    case FieldKind::Long:
    case FieldKind::AutoInc:
    case FieldKind::Logical:
    case FieldKind::Time:
        return QStringLiteral("INTEGER");
    case FieldKind::Blob:
    case FieldKind::Bytes:
        return QStringLiteral("BLOB");
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new kind is not handled above.
    return QStringLiteral("BLOB");
}

QString columnSql(const backend::Connection &connection, const FieldDef &field)
{
    QString sql = quoted(field.name) + QLatin1Char(' ') + connection.columnType(sqlType(field.kind));
    if (field.required)
        sql += QLatin1String(" NOT NULL");
    return sql;
}

QString typeText(const FieldDef &field)
{
    if (fieldKindHasSize(field.kind))
        return QStringLiteral("%1(%2)").arg(fieldKindName(field.kind)).arg(field.size);
    return fieldKindName(field.kind);
}

// The table prefix keeps equally named indexes of two tables apart: ByDate on Polls becomes
// Polls$ByDate. A primary index always becomes Polls$PRIMARY, whatever name it carries, which is
// why validate refuses a secondary index called PRIMARY.
QString indexSqlName(const QString &table, const IndexDef &index)
{
    return table + QLatin1Char('$') + (index.isPrimary() ? QStringLiteral("PRIMARY") : index.name);
}

QString indexLabel(const IndexDef &index)
{
    return index.isPrimary() ? QStringLiteral("primary index")
                             : QStringLiteral("index \"%1\"").arg(index.name);
}

// Names compare without case, but field order counts: an index on A, B differs from one on B, A.
bool sameIndex(const IndexDef &a, const IndexDef &b)
{
    if (a.options != b.options || a.name.compare(b.name, Qt::CaseInsensitive) != 0
        || a.fields.size() != b.fields.size())
        return false;
    for (int i = 0; i < a.fields.size(); ++i) {
        if (a.fields[i].compare(b.fields[i], Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// The definition as stored: the canonical table name, column names without a
// second name, index fields spelled as their fields are.
TableDef normalised(const TableDef &def)
{
    TableDef result = def;
    result.name = canonicalTableName(def.name);
    // The fields come first, because the index loop below looks names up among these cleaned
    // columns and copies their spelling.
    for (FieldDef &field : result.fields)
        field.name = fieldColumnName(field.name);
    for (IndexDef &index : result.indexes) {
        for (QString &name : index.fields) {
            const FieldDef *field = result.field(name);
            // A name that matches no field is only cleaned and kept; validate is what rejects it.
            name = field ? field->name : fieldColumnName(name);
        }
    }
    return result;
}

void validate(const TableDef &def)
{
    if (def.name.isEmpty())
        throw EDBEngineError(ErrInvalidDefinition, QStringLiteral("The table has no name"));
    // SQLite keeps the sqlite_ prefix for itself, and the catalogue's own tables, such as
    // _kwa_tables, start with _kwa_.
    if (def.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)
        || def.name.startsWith(QLatin1String("_kwa_"), Qt::CaseInsensitive))
        invalid(def.name, QStringLiteral("the table name is reserved"));
    if (def.fields.isEmpty())
        invalid(def.name, QStringLiteral("the table has no fields"));

    for (int i = 0; i < def.fields.size(); ++i) {
        const FieldDef &field = def.fields[i];
        if (field.name.isEmpty())
            invalid(def.name, QStringLiteral("field %1 has no name").arg(i + 1));
        // SQLite answers to these three names for a row's number. A column of that name would hide
        // it, and Table selects and compares rowid to find its rows.
        for (const char *reserved : {"rowid", "oid", "_rowid_"}) {
            if (field.name.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
                invalid(def.name, QStringLiteral("the field name \"%1\" is reserved").arg(field.name));
        }
        // The look-up stops at the first match: if fields 0 and 2 share a name, the check at i = 2
        // gets 0 and throws.
        if (def.fieldIndex(field.name) != i)
            invalid(def.name, QStringLiteral("field \"%1\" is defined twice").arg(field.name));
        if (field.kind == FieldKind::Alpha && (field.size < 1 || field.size > 255))
            invalid(def.name,
                QStringLiteral("field \"%1\": Alpha size %2 is not within 1..255")
                    .arg(field.name)
                    .arg(field.size));
        if (field.kind == FieldKind::Bytes && field.size < 1)
            invalid(def.name, QStringLiteral("field \"%1\": Bytes needs a size").arg(field.name));
    }

    int primaries = 0;
    for (int i = 0; i < def.indexes.size(); ++i) {
        const IndexDef &index = def.indexes[i];
        if (index.isPrimary()) {
            if (++primaries > 1)
                invalid(def.name, QStringLiteral("more than one primary index"));
        } else {
            if (index.name.isEmpty())
                invalid(def.name, QStringLiteral("a secondary index has no name"));
            if (index.name.compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) == 0)
                invalid(def.name, QStringLiteral("the index name \"%1\" is reserved").arg(index.name));
        }
        // A primary index may be unnamed, so an empty name is not compared. A named one must
        // differ from each earlier index, primary or not.
        if (!index.name.isEmpty()) {
            for (int j = 0; j < i; ++j) {
                if (def.indexes[j].name.compare(index.name, Qt::CaseInsensitive) == 0)
                    invalid(def.name, QStringLiteral("index \"%1\" is defined twice").arg(index.name));
            }
        }
        if (index.fields.isEmpty())
            invalid(def.name, QStringLiteral("%1 has no fields").arg(indexLabel(index)));
        for (const QString &name : index.fields) {
            if (!def.field(name))
                invalid(def.name,
                    QStringLiteral("%1 names the missing field \"%2\"").arg(indexLabel(index), name));
        }
    }
}

// The table's name is not part of the text, so it has to be kept beside it. Kinds are written by
// name, which leaves stored text independent of the enumeration's numbering.
QByteArray encodeDefinition(const TableDef &def)
{
    QJsonArray fields;
    for (const FieldDef &field : def.fields) {
        fields.append(QJsonObject {{"name", field.name}, {"kind", fieldKindName(field.kind)},
            {"size", field.size}, {"required", field.required}});
    }
    QJsonArray indexes;
    for (const IndexDef &index : def.indexes) {
        indexes.append(QJsonObject {{"name", index.name},
            {"fields", QJsonArray::fromStringList(index.fields)}, {"options", index.options}});
    }
    return QJsonDocument(QJsonObject {{"fields", fields}, {"indexes", indexes}})
        .toJson(QJsonDocument::Compact);
}

// Appends to def without clearing it, so its lists should be empty on entry. After a false return
// def may hold the entries read so far and should be discarded. The name is left untouched, and
// validate is not called.
bool decodeDefinition(const QByteArray &text, TableDef &def)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    if (!root.value("fields").isArray() || !root.value("indexes").isArray())
        return false;
    for (const QJsonValue &value : root.value("fields").toArray()) {
        const QJsonObject object = value.toObject();
        FieldDef field;
        field.name = object.value("name").toString();
        // One nameless field or unknown kind rejects the whole definition.
        if (field.name.isEmpty() || !fieldKindFromName(object.value("kind").toString(), field.kind))
            return false;
        // A missing or mistyped size reads as 0 and a missing required flag as false; neither
        // makes decoding fail.
        field.size = object.value("size").toInt();
        field.required = object.value("required").toBool();
        def.fields.append(field);
    }
    for (const QJsonValue &value : root.value("indexes").toArray()) {
        const QJsonObject object = value.toObject();
        IndexDef index;
        index.name = object.value("name").toString();
        for (const QJsonValue &name : object.value("fields").toArray())
            index.fields.append(name.toString());
        // Index entries are taken as they come: absent options become 0 and an absent name stays
        // empty.
        index.options = object.value("options").toInt();
        def.indexes.append(index);
    }
    return true;
}

} // namespace kwa::db::catalogue
