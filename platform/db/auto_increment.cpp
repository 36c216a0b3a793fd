#include "platform/db/database_internal.h"

namespace kwa::db {

qint64 Database::nextAutoIncrement(const QString &table, const QString &field)
{
    // The common case: a counter kept under exactly these names (the stored
    // ones), stepped without reading the definition. A counter goes with its
    // table (dropTable, emptyTable), so finding one means the field exists.
    const auto step = [this](const QString &tableName, const QString &fieldName, const QString &context,
                          qint64 &value) {
        if (!d->autoIncStmt)
            d->autoIncStmt = d->connection->prepare(d->connection->counterStepSql(), true, context);
        backend::Statement &update = *d->autoIncStmt;
        update.reset();
        update.bind(1, tableName);
        update.bind(2, fieldName);
        const bool found = update.step(context);
        if (found) {
            value = update.columnInt64(0);
            while (update.step(context)) { }
        }
        update.clearBindings();
        return found;
    };
    qint64 value = 0;
    if (step(table, field, QStringLiteral("Table %1: field \"%2\"").arg(table, field), value))
        return value;

    const TableDef def = tableDef(table);
    const FieldDef *column = def.field(field);
    if (!column)
        throw EDBEngineError(
            ErrNoSuchField, QStringLiteral("Table %1: field \"%2\" does not exist").arg(def.name, field));
    const QString context = QStringLiteral("Table %1: field \"%2\"").arg(def.name, column->name);
    if (step(def.name, column->name, context, value))
        return value;
    // No counter yet: start above what the table holds.
    Statement insert(*this,
        QStringLiteral("INSERT INTO _kwa_autoinc(tbl, field, last) "
                       "VALUES(?1, ?2, (SELECT coalesce(max(%1), 0) + 1 FROM %2)) RETURNING last")
            .arg(quoted(column->name), quoted(def.name)),
        context);
    insert.bind(1, def.name);
    insert.bind(2, column->name);
    try {
        insert.step();
    } catch (const EDBEngineError &error) {
        // Another PC of a shared database made the counter meanwhile.
        if (error.code() == ErrKeyViolation && step(def.name, column->name, context, value))
            return value;
        throw;
    }
    value = insert.integer(0);
    while (insert.step()) { }
    return value;
}

} // namespace kwa::db
