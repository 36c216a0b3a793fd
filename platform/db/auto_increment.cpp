#include "platform/db/database_internal.h"

namespace kwa::db {

namespace {

// The stored field a counter counts, or the error of a field the table lacks.
const FieldDef &counterField(const TableDef &def, const QString &field)
{
    const FieldDef *column = def.field(field);
    if (!column)
        throw EDBEngineError(
            ErrNoSuchField, QStringLiteral("Table %1: field \"%2\" does not exist").arg(def.name, field));
    return *column;
}

// The step of a counter kept in the process: a statement only at the
// counter's first step, to start above what the table and the catalogue's
// counter hold.
qint64 stepInProcess(
    Database &db, ProcessCounters &counters, const QString &table, const QString &field, qint64 count)
{
    ProcessCounters::Counter *counter = counters.find(table, field);
    if (!counter) {
        const TableDef def = db.tableDef(table);
        const FieldDef *column = &counterField(def, field);
        const QString context = QStringLiteral("Table %1: field \"%2\"").arg(def.name, column->name);
        Statement start(db,
            QStringLiteral(
                "SELECT max(coalesce((SELECT last FROM _kwa_autoinc WHERE tbl = ?1 AND field = ?2), 0), "
                "coalesce((SELECT max(%1) FROM %2), 0))")
                .arg(quoted(column->name), quoted(def.name)),
            context);
        start.bind(1, def.name);
        start.bind(2, column->name);
        if (!start.step())
            throw EDBEngineError(ErrGeneral, context + QLatin1String(": the counter could not be read"));
        const qint64 taken = start.integer(0);
        while (start.step()) { }
        counters.counters.push_back({def.name, column->name, taken});
        counter = &counters.counters.back();
    }
    counter->last += count;
    return counter->last;
}

// The counter's step: `count` values in one go, the last of them answered.
// The common case first: a counter kept under exactly these names (the
// stored ones), stepped without reading the definition. A counter goes with
// its table (dropTable, emptyTable), so finding one means the field exists.
qint64 stepCounter(Database &db, CounterStatements &prepared, ProcessCounters &inProcess,
    const QString &table, const QString &field, qint64 count)
{
    if (inProcess.on)
        return stepInProcess(db, inProcess, table, field, count);
    // Inside a transaction of an SQLite database the transaction holds the
    // database's one writer lock from its first change to its end: no other
    // connection changes the counter between its change and the read of it.
    // Not so once the engine has rolled the transaction back itself (a full
    // disk): each statement then commits alone.
    const bool apart = db.inTransaction() && db.handle() && !db.connection().transactionLost();
    const auto stepApart = [&](const QString &tableName, const QString &fieldName, const QString &context,
                               qint64 &value) {
        if (!prepared.add)
            prepared.add = db.connection().prepare(
                QStringLiteral("UPDATE _kwa_autoinc SET last = last + ?3 WHERE tbl = ?1 AND field = ?2"), true,
                context);
        if (!prepared.read)
            prepared.read = db.connection().prepare(
                QStringLiteral("SELECT last FROM _kwa_autoinc WHERE tbl = ?1 AND field = ?2"), true, context);
        backend::Statement &update = *prepared.add;
        update.reset();
        update.bind(1, tableName);
        update.bind(2, fieldName);
        update.bind(3, count);
        while (update.step(context)) { }
        const bool found = update.changes() > 0;
        update.clearBindings();
        if (!found)
            return false;
        backend::Statement &read = *prepared.read;
        read.reset();
        read.bind(1, tableName);
        read.bind(2, fieldName);
        if (!read.step(context)) {
            read.clearBindings();
            throw EDBEngineError(ErrGeneral, context + QLatin1String(": the counter went while it was stepped"));
        }
        value = read.columnInt64(0);
        read.reset();
        read.clearBindings();
        return true;
    };
    const auto step = [&](const QString &tableName, const QString &fieldName, const QString &context,
                          qint64 &value) {
        if (apart)
            return stepApart(tableName, fieldName, context, value);
        if (!prepared.step)
            prepared.step = db.connection().prepare(db.connection().counterStepSql(), true, context);
        backend::Statement &update = *prepared.step;
        update.reset();
        update.bind(1, tableName);
        update.bind(2, fieldName);
        update.bind(3, count);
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

    const TableDef def = db.tableDef(table);
    const FieldDef *column = &counterField(def, field);
    const QString context = QStringLiteral("Table %1: field \"%2\"").arg(def.name, column->name);
    // Under the stored names, unless those were the names asked already.
    const bool storedNamesAsked = def.name == table && column->name == field;
    if (!storedNamesAsked && step(def.name, column->name, context, value))
        return value;
    // No counter yet: start above what the table holds.
    Statement insert(db,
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
    // A run of several goes on from the counter made: its first value stays
    // unused, a gap.
    if (count > 1)
        step(def.name, column->name, context, value);
    return value;
}

QString reservedKey(const QString &table, const QString &field)
{
    return lowerName(canonicalTableName(table)) + QLatin1Char('/') + lowerName(field);
}

} // namespace

void Database::settleDeferredIds(const QString &key)
{
    const auto it = d->deferredIds.find(key);
    if (it == d->deferredIds.end())
        return;
    const Private::Deferred deferred = *it;
    d->deferredIds.erase(it);
    const qint64 last
        = stepCounter(*this, d->counters, d->processCounters, deferred.table, deferred.field, deferred.count);
    d->reservedIds[key].push_back({last - deferred.count + 1, deferred.count});
}

qint64 Database::takeDeferredIds(const QString &table, const QString &field)
{
    if (d->depth == 0 || d->deferredIds.isEmpty())
        return 0;
    const QString key = reservedKey(table, field);
    const auto it = d->deferredIds.find(key);
    if (it == d->deferredIds.end())
        return 0;
    // Values reserved before come first.
    if (const auto runs = d->reservedIds.constFind(key); runs != d->reservedIds.constEnd() && !runs->empty())
        return 0;
    const qint64 count = it->count;
    d->deferredIds.erase(it);
    return count;
}

void Database::keepReservedRun(const QString &table, const QString &field, qint64 first, qint64 count)
{
    if (count > 0)
        d->reservedIds[reservedKey(table, field)].push_back({first, count});
}

qint64 Database::nextAutoIncrement(const QString &table, const QString &field)
{
    if (d->depth > 0 && !d->deferredIds.isEmpty())
        settleDeferredIds(reservedKey(table, field));
    if (d->depth > 0 && !d->reservedIds.isEmpty()) {
        const auto it = d->reservedIds.find(reservedKey(table, field));
        if (it != d->reservedIds.end() && !it->empty()) {
            Private::Reserved &run = it->front();
            const qint64 value = run.next++;
            if (--run.left == 0)
                it->erase(it->begin());
            return value;
        }
    }
    return stepCounter(*this, d->counters, d->processCounters, table, field, 1);
}

void Database::keepCountersInProcess()
{
    d->processCounters.on = true;
}

void Database::reserveAutoIncrement(const QString &table, const QString &field, int count)
{
    if (count <= 0)
        return;
    if (d->depth == 0)
        throw EDBEngineError(ErrGeneral, QStringLiteral("Table %1: values reserved outside a transaction").arg(table));
    const QString key = reservedKey(table, field);
    // Where the engine steps the counter inside the INSERT of the row that
    // takes the first value, the step goes out with that INSERT; a later
    // reservation of the field goes with it, after the values before.
    if (!d->processCounters.on && !d->connection->counterStepValue().isEmpty()) {
        Private::Deferred &deferred = d->deferredIds[key];
        if (deferred.count == 0) {
            deferred.table = table;
            deferred.field = field;
        }
        deferred.count += count;
        return;
    }
    const qint64 last = stepCounter(*this, d->counters, d->processCounters, table, field, count);
    d->reservedIds[key].push_back({last - count + 1, count});
}

} // namespace kwa::db
