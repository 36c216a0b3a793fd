#include "platform/db/database_internal.h"

#include <algorithm>
#include <map>
#include <vector>

namespace kwa::db {

void Database::createTable(const TableDef &definition)
{
    const TableDef def = normalised(definition);
    validate(def);
    if (tableExists(def.name))
        throw EDBEngineError(ErrTableExists, QStringLiteral("Table %1 already exists").arg(def.name));
    Transaction transaction(*this);
    d->createSqlTable(*this, def);
    d->writeDefinition(*this, def, true);
    transaction.commit();
}

void Database::dropTable(const QString &name)
{
    const TableDef def = tableDef(name);
    Transaction transaction(*this);
    d->run(*this, QStringLiteral("DROP TABLE %1").arg(quoted(def.name)), Private::tableContext(def.name));
    d->runForTable(*this, QStringLiteral("DELETE FROM _kwa_tables WHERE name = ?1"), def.name);
    d->runForTable(*this, QStringLiteral("DELETE FROM _kwa_autoinc WHERE tbl = ?1"), def.name);
    d->forget(def.name);
    transaction.commit();
}

void Database::emptyTable(const QString &name)
{
    const TableDef def = tableDef(name);
    Transaction transaction(*this);
    d->run(*this, QStringLiteral("DELETE FROM %1").arg(quoted(def.name)), Private::tableContext(def.name));
    d->runForTable(*this, QStringLiteral("DELETE FROM _kwa_autoinc WHERE tbl = ?1"), def.name);
    transaction.commit();
}

void Database::copyTable(const QString &name, Database &destination, const QString &newName)
{
    const TableDef source = tableDef(name);
    TableDef copy = source;
    copy.name = newName.isEmpty() ? source.name : canonicalTableName(newName);
    const QString context = QStringLiteral("Copy of table %1").arg(source.name);
    if (&destination == this && copy.name.compare(source.name, Qt::CaseInsensitive) == 0)
        throw EDBEngineError(ErrGeneral, context + QLatin1String(": a table cannot be copied onto itself"));

    Transaction transaction(destination);
    if (destination.tableExists(copy.name))
        destination.dropTable(copy.name);
    destination.createTable(copy);

    QStringList columns {QStringLiteral("rowid")};
    QStringList parameters {QStringLiteral("?")};
    for (const FieldDef &field : source.fields) {
        columns.append(quoted(field.name));
        parameters.append(QStringLiteral("?"));
    }
    const QString columnList = columns.join(QLatin1String(", "));
    Statement select(
        *this, QStringLiteral("SELECT %1 FROM %2").arg(columnList, quoted(source.name)), context);
    Statement insert(destination,
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(quoted(copy.name), columnList, parameters.join(QLatin1String(", "))),
        context);
    while (select.step()) {
        for (int i = 0; i < columns.size(); ++i)
            insert.get().bind(i + 1, select.get().column(i));
        insert.step();
        insert.reset();
    }
    destination.connection().rowidsWritten(quoted(copy.name));

    Statement counters(*this, QStringLiteral("SELECT field, last FROM _kwa_autoinc WHERE tbl = ?1"), context);
    counters.bind(1, source.name);
    Statement store(destination,
        QStringLiteral("INSERT INTO _kwa_autoinc(tbl, field, last) VALUES(?1, ?2, ?3)"), context);
    while (counters.step()) {
        store.bind(1, copy.name);
        store.bind(2, counters.text(0));
        store.bind(3, counters.integer(1));
        store.step();
        store.reset();
    }
    transaction.commit();
}

qint64 Database::appendRows(const QString &name, Database &source, const QString &sourceName,
    const QString &mappedField, const std::map<qint64, qint64> &mapping)
{
    const TableDef target = tableDef(name);
    const TableDef from = source.tableDef(sourceName);
    const QString context = QStringLiteral("Table %1").arg(target.name);

    // The target's fields written, in order: each from a column of the
    // source, or, for an auto-increment field, counted here.
    struct Column
    {
        int source = -1; // column of the select; -1 for an auto-increment field
        QString field;
        bool mapped = false;
    };
    std::vector<Column> written;
    QStringList selected;
    QStringList columns;
    for (const FieldDef &field : target.fields) {
        Column column;
        column.field = field.name;
        if (field.kind != FieldKind::AutoInc) {
            const auto found = std::find_if(from.fields.cbegin(), from.fields.cend(),
                [&](const FieldDef &f) { return f.name.compare(field.name, Qt::CaseInsensitive) == 0; });
            if (found == from.fields.cend())
                continue;
            column.source = int(selected.size());
            column.mapped = !mappedField.isEmpty() && field.name.compare(mappedField, Qt::CaseInsensitive) == 0;
            selected.append(quoted(found->name));
        }
        columns.append(quoted(field.name));
        written.push_back(column);
    }
    if (written.empty())
        return 0;
    QStringList parameters;
    for (qsizetype i = 0; i < columns.size(); ++i)
        parameters.append(QStringLiteral("?"));

    Transaction transaction(*this);
    Statement select(source,
        QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
            .arg(selected.isEmpty() ? QStringLiteral("NULL") : selected.join(QLatin1String(", ")), quoted(from.name)),
        context);
    Statement insert(*this,
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(quoted(target.name), columns.join(QLatin1String(", ")), parameters.join(QLatin1String(", "))),
        context);
    qint64 rows = 0;
    while (select.step()) {
        for (size_t i = 0; i < written.size(); ++i) {
            const Column &column = written[i];
            const int parameter = int(i) + 1;
            if (column.source < 0) {
                insert.bind(parameter, nextAutoIncrement(target.name, column.field));
                continue;
            }
            const QVariant value = select.get().column(column.source);
            if (column.mapped && value.typeId() == QMetaType::LongLong) {
                const auto to = mapping.find(value.toLongLong());
                if (to != mapping.end()) {
                    insert.bind(parameter, qint64(to->second));
                    continue;
                }
            }
            insert.get().bind(parameter, value);
        }
        insert.step();
        insert.reset();
        ++rows;
    }
    transaction.commit();
    return rows;
}

void Database::addField(const QString &table, const FieldDef &field)
{
    TableDef def = tableDef(table);
    FieldDef added = field;
    added.name = fieldColumnName(field.name);
    def.fields.append(added);
    validate(def);

    Transaction transaction(*this);
    if (added.required) {
        // SQLite adds a NOT NULL column only with a default; a table without
        // rows is built again instead, a table with rows cannot take it.
        if (d->hasRows(*this, def.name))
            throw EDBEngineError(ErrRequiredField,
                QStringLiteral("Table %1: the required field \"%2\" cannot be added to a table "
                               "that holds rows")
                    .arg(def.name, added.name));
        d->run(*this, QStringLiteral("DROP TABLE %1").arg(quoted(def.name)), Private::tableContext(def.name));
        d->createSqlTable(*this, def);
    } else {
        d->run(*this, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoted(def.name), columnSql(*d->connection, added)),
            Private::tableContext(def.name));
    }
    d->writeDefinition(*this, def, false);
    transaction.commit();
}

void Database::addIndex(const QString &table, const IndexDef &index)
{
    TableDef def = tableDef(table);
    IndexDef added = index;
    for (QString &name : added.fields) {
        const FieldDef *field = def.field(name);
        name = field ? field->name : fieldColumnName(name);
    }
    def.indexes.append(added);
    validate(def);

    Transaction transaction(*this);
    d->createSqlIndex(*this, def, added);
    d->writeDefinition(*this, def, false);
    transaction.commit();
}

void Database::dropIndex(const QString &table, const QString &indexName)
{
    TableDef def = tableDef(table);
    const IndexDef *index = def.index(indexName);
    if (!index)
        throw EDBEngineError(
            ErrNoSuchIndex, QStringLiteral("Table %1: index \"%2\" does not exist").arg(def.name, indexName));
    const QString sqlName = d->connection->indexName(indexSqlName(def.name, *index));
    def.indexes.removeAt(int(index - def.indexes.constData()));

    Transaction transaction(*this);
    d->run(*this, QStringLiteral("DROP INDEX %1").arg(quoted(sqlName)), Private::tableContext(def.name));
    d->writeDefinition(*this, def, false);
    transaction.commit();
}

} // namespace kwa::db
