/*
 * Brings a stored table in line with a wanted definition: a table that isn't there is created,
 * missing fields are added, and indexes that are missing or differ are built anew. Fields whose
 * kind or size differs are only reported, in the returned text; an empty result means the table
 * fits. Stored fields and indexes the definition doesn't name are left alone.
 */
#include "platform/db/database_internal.h"

namespace kwa::db {

QString Database::checkTable(const TableDef &description)
{
    const TableDef wanted = normalised(description);
    validate(wanted);

    // The common case, a table as described, is read without a transaction
    // (on a server, one costs round trips of its own).
    if (d->depth == 0) {
        if (const std::optional<TableDef> stored = d->lookup(*this, wanted.name)) {
            bool same = true;
            for (const FieldDef &field : wanted.fields) {
                const FieldDef *have = stored->field(field.name);
                same = same && have && have->kind == field.kind
                    && (!fieldKindHasSize(field.kind) || have->size == field.size);
            }
            for (const IndexDef &index : wanted.indexes) {
                // A primary index is matched by its role, any other by its name.
                const IndexDef *have = index.isPrimary() ? stored->primaryIndex() : stored->index(index.name);
                same = same && have && sameIndex(*have, index);
            }
            if (same)
                return QString();
        }
    }

    Transaction transaction(*this);
    if (!tableExists(wanted.name)) {
        try {
            createTable(wanted);
            transaction.commit();
            return QString();
        } catch (const EDBEngineError &error) {
            // Another PC of a shared database made it meanwhile: compare
            // with what it made.
            if (error.code() != ErrTableExists && error.code() != ErrKeyViolation)
                throw;
            // What was cached before the failed create may not show the other PC's table, so the
            // checks below must read anew.
            d->cache.clear();
            if (!tableExists(wanted.name))
                throw;
        }
    }

    const TableDef stored = tableDef(wanted.name);
    // All fields are compared before anything is altered: one stored with size 20 but wanted with
    // 30 ends the check with no field added.
    QStringList differences;
    QList<FieldDef> missing;
    for (const FieldDef &field : wanted.fields) {
        const FieldDef *have = stored.field(field.name);
        if (!have)
            missing.append(field);
        else if (have->kind != field.kind || (fieldKindHasSize(field.kind) && have->size != field.size))
            differences.append(QStringLiteral("field \"%1\" is %2, expected %3")
                                   .arg(have->name, typeText(*have), typeText(field)));
    }
    if (!differences.isEmpty())
        return QStringLiteral("Table %1: %2").arg(stored.name, differences.join(QLatin1String("; ")));

    // Stays null while fields are added, so a key violation there is rethrown, not blamed on an
    // index.
    const IndexDef *current = nullptr;
    try {
        for (const FieldDef &field : missing)
            addField(stored.name, field);
        for (const IndexDef &index : wanted.indexes) {
            current = &index;
            // Read again on each round, as the steps before may have changed the table.
            const TableDef now = tableDef(stored.name);
            const IndexDef *have = index.isPrimary() ? now.primaryIndex() : now.index(index.name);
            if (have && sameIndex(*have, index))
                continue;
            // A differing index has to go first, since its replacement takes the same name or
            // primary role.
            if (have)
                dropIndex(stored.name, have->isPrimary() ? QString() : have->name);
            addIndex(stored.name, index);
        }
    } catch (const EDBEngineError &error) {
        if (error.code() == ErrKeyViolation && current)
            return QStringLiteral("Table %1: %2 cannot be made unique, the stored rows hold duplicate keys")
                .arg(stored.name, indexLabel(*current));
        if (error.code() == ErrRequiredField)
            return error.message();
        throw;
    }
    // Returns that carry a text leave before this commit.
    transaction.commit();
    return QString();
}

} // namespace kwa::db
