#include "platform/db/database_internal.h"
#include "platform/db/sql_targets.h"
#include "platform/eventloop/event_loop.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kwa::db {

void Database::createTable(const TableDef &definition)
{
    const TableDef def = normalised(definition);
    validate(def);
    if (tableExists(def.name))
        throw EDBEngineError(ErrTableExists, QStringLiteral("Table %1 already exists").arg(def.name));
    Transaction transaction(*this);
    if (const std::optional<TableDef> made = madeMeanwhile(def.name)) {
        if (encodeDefinition(*made) != encodeDefinition(def))
            throw EDBEngineError(ErrTableExists, QStringLiteral("Table %1 already exists").arg(def.name));
        transaction.commit();
        return;
    }
    d->createSqlTable(*this, def);
    d->writeDefinition(*this, def, true);
    d->processCounters.forget(def.name);
    transaction.commit();
}

bool Database::createTableIfMissing(const TableDef &definition)
{
    const TableDef def = normalised(definition);
    validate(def);
    if (tableExists(def.name))
        return false;
    Transaction transaction(*this);
    if (madeMeanwhile(def.name)) {
        transaction.commit();
        return false;
    }
    d->createSqlTable(*this, def);
    d->writeDefinition(*this, def, true);
    d->processCounters.forget(def.name);
    transaction.commit();
    return true;
}

std::optional<TableDef> Database::madeMeanwhile(const QString &name)
{
    // Two programs making the same table at once (the first use of a new
    // data folder): the second waits here until the first has committed,
    // then finds the table made. On a server the lock ends with the
    // transaction; on a database file the transaction holds the file's
    // write lock from its start, and what the catalogue holds now is read
    // afresh.
    serializeOn(name);
    d->forget(name);
    return d->lookup(*this, name);
}

void Database::dropTable(const QString &name)
{
    const TableDef def = tableDef(name);
    Transaction transaction(*this);
    const WriteHold hold = holdForWrite(def.name);
    d->run(*this, QStringLiteral("DROP TABLE %1").arg(quoted(def.name)), Private::tableContext(def.name));
    d->runForTable(*this, QStringLiteral("DELETE FROM _kwa_tables WHERE name = ?1"), def.name);
    d->runForTable(*this, QStringLiteral("DELETE FROM _kwa_autoinc WHERE tbl = ?1"), def.name);
    d->forget(def.name);
    d->processCounters.forget(def.name);
    transaction.commit();
}

Database::WriteHold::WriteHold(WriteHold &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_locks(std::move(other.m_locks))
    , m_previousCheck(std::move(other.m_previousCheck))
{ }

Database::WriteHold::~WriteHold()
{
    if (m_db && m_db->d->connection)
        m_db->d->connection->setLockCheck(std::move(m_previousCheck));
}

Database::WriteHold Database::holdForWrite(const QString &name)
{
    WriteHold hold;
    // Nobody else opens a database in memory.
    if (d->folder.isEmpty())
        return hold;
    const std::optional<TableDef> def = d->lookup(*this, name);
    if (!def)
        return hold;
    const qint64 tableId = d->tableIds.value(lowerName(def->name));
    if (tableId == 0 || d->exclusiveOpens.count(tableId) != 0)
        return hold;
    const qint64 byte = LockFile::tableByte(tableId);
    std::shared_ptr<RowLocks> locks;
    if (const auto held = d->writeHolds.find(byte); held != d->writeHolds.end() && inTransaction()) {
        locks = held->second;
    } else {
        locks = newLocks();
        if (!locks->tryLock(byte, false))
            throw EDBEngineError(ErrTableLocked,
                locks->lostToAnother(byte)
                    ? QStringLiteral("Another user opened table %1 while the connection to the database server was "
                                     "lost")
                          .arg(def->name)
                    : QStringLiteral("Table %1 is open exclusively by another user").arg(def->name));
        if (inTransaction())
            d->writeHolds.emplace(byte, locks);
        else
            hold.m_locks = locks;
    }
    // A connection made again while the write is under way (outside a
    // transaction its statement goes once more on the new one) has let go
    // of the hold: it is taken again first, and the write is refused when
    // another user took the table meanwhile.
    hold.m_db = this;
    hold.m_previousCheck = d->connection->lockCheck();
    d->connection->setLockCheck([locks, byte, table = def->name, previous = hold.m_previousCheck] {
        if (previous)
            previous();
        if (locks->confirm(byte) == RowLocks::Hold::Lost)
            throw EDBEngineError(ErrTableLocked,
                QStringLiteral("Another user opened table %1 while the connection to the database server was lost")
                    .arg(table));
        locks->settle(byte);
    });
    return hold;
}

Database::SqlWriteHolds Database::holdForSql(const QByteArray &sql)
{
    SqlWriteHolds holds;
    // Nobody else opens a database in memory.
    if (d->folder.isEmpty())
        return holds;
    const SqlTargets targets = sqlTargets(sql);
    if ((!targets.written.isEmpty() || targets.structural) && !inTransaction())
        confirmFolder();
    // The catalogue's own tables are no table of the catalogue.
    const auto ours = [](const QString &name) { return name.startsWith(QLatin1String("_kwa"), Qt::CaseInsensitive); };
    QStringList held;
    for (const QString &name : targets.written) {
        if (!ours(name)) {
            holds.m_holds.push_back(holdForWrite(name));
            held.append(name);
        }
    }
    if (targets.structural) {
        const QStringList tables = tableNames();
        bool namesOne = false;
        for (const QString &name : targets.named) {
            if (ours(name) || !tables.contains(name, Qt::CaseInsensitive))
                continue;
            namesOne = true;
            if (!held.contains(name, Qt::CaseInsensitive)) {
                holds.m_holds.push_back(holdForWrite(name));
                held.append(name);
            }
        }
        // A change that names no table of the catalogue yet may change one
        // (DROP INDEX of an index named otherwise, VACUUM, a statement
        // these words do not know): every table is held.
        if (!namesOne && !targets.makesNew && held.isEmpty()) {
            for (const QString &name : tables)
                holds.m_holds.push_back(holdForWrite(name));
        }
    }
    return holds;
}

namespace {

// Runs the emptying of a table. Inside the owner's transaction (a restore, an
// import) the rows go without a savepoint of their own: the savepoint would
// first copy every page of the table into its journal (twice the time of the
// delete over 1,000,000 rows), and the delete is one statement the engine
// undoes whole when it fails; the transaction around it undoes the rest.
// Else in a transaction of its own.
void runEmptying(Database &db, int ownerDepth, const std::function<void()> &empty)
{
    if (db.inTransaction() && kwa::eventloop::pumpDepth() == ownerDepth) {
        empty();
        return;
    }
    Transaction transaction(db);
    empty();
    transaction.commit();
}

} // namespace

void Database::emptyTable(const QString &name)
{
    const TableDef def = tableDef(name);
    const auto empty = [&] {
        const WriteHold hold = holdForWrite(def.name);
        // The rows first: should the counter's row fail to go, the counter
        // stays past the rows instead of behind them.
        d->run(*this, QStringLiteral("DELETE FROM %1").arg(quoted(def.name)), Private::tableContext(def.name));
        d->runForTable(*this, QStringLiteral("DELETE FROM _kwa_autoinc WHERE tbl = ?1"), def.name);
        d->processCounters.forget(def.name);
    };
    runEmptying(*this, d->ownerDepth, empty);
}

void Database::emptyPrivateTable(const QString &name)
{
    const TableDef def = d->require(*this, name);
    const QString &stored = def.name;
    // Prepared at the table's first emptying; shared, so that a table
    // forgotten meanwhile (a statement of it dropped) leaves these whole.
    std::shared_ptr<Private::Emptying> &kept = d->emptyings[lowerName(stored)];
    if (!kept) {
        auto made = std::make_shared<Private::Emptying>();
        made->context = Private::tableContext(stored);
        made->hasRows = d->connection->prepare(
            QStringLiteral("SELECT EXISTS(SELECT 1 FROM %1)").arg(quoted(stored)), true, made->context);
        made->clear = d->connection->prepare(QStringLiteral("DELETE FROM %1").arg(quoted(stored)), true, made->context);
        kept = std::move(made);
    }
    // Counters kept in the process start again without a statement.
    const bool countersInProcess = d->processCounters.on;
    if (!countersInProcess && !d->counterReset)
        d->counterReset = d->connection->prepare(
            QStringLiteral("UPDATE _kwa_autoinc SET last = 0 WHERE tbl = ?1 AND last <> 0"), true, kept->context);
    const std::shared_ptr<Private::Emptying> emptying = kept;
    const auto empty = [&] {
        const WriteHold hold = holdForWrite(stored);
        // Clearing a table writes each of its indexes' pages even when it
        // holds no row.
        backend::Statement &hasRows = *emptying->hasRows;
        hasRows.reset();
        const bool rows = hasRows.step(emptying->context) && hasRows.columnInt64(0) != 0;
        hasRows.reset();
        if (rows) {
            emptying->clear->reset();
            emptying->clear->step(emptying->context);
        }
        if (countersInProcess) {
            d->processCounters.restart(def);
            return;
        }
        backend::Statement &reset = *d->counterReset;
        reset.reset();
        reset.bind(1, stored);
        reset.step(emptying->context);
        reset.clearBindings();
    };
    runEmptying(*this, d->ownerDepth, empty);
}

namespace {

// The auto-increment counters of a table copied, for its copy.
void copyCounters(
    const Database &from, const Database &to, const QString &table, const QString &copy, const QString &context)
{
    Statement counters(from, QStringLiteral("SELECT field, last FROM _kwa_autoinc WHERE tbl = ?1"), context);
    counters.bind(1, table);
    Statement store(to, QStringLiteral("INSERT INTO _kwa_autoinc(tbl, field, last) VALUES(?1, ?2, ?3)"), context);
    while (counters.step()) {
        store.bind(1, copy);
        store.bind(2, counters.text(0));
        store.bind(3, counters.integer(1));
        store.step();
        store.reset();
    }
}

// What the engine holds of a table: its statement and those of its
// indexes, in the schema `schema` of the connection.
QStringList storedSchema(const Database &db, const QString &schema, const QString &table, const QString &context)
{
    Statement select(db,
        QStringLiteral("SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM %1.sqlite_schema "
                       "WHERE tbl_name = ?1 ORDER BY type, name")
            .arg(schema),
        context);
    select.bind(1, table);
    QStringList entries;
    while (select.step())
        entries.append(select.text(0));
    return entries;
}

} // namespace

bool Database::Private::copyInsideEngine(const Database &source, Database &destination, const QString &table,
    const QString &copy, const QString &columnList, const QString &context)
{
    // A copy inside one database names its tables as they stand; the
    // names of a copy from an attached file say which file each is in.
    QString schema;
    if (&destination != &source) {
        // The attached file gives the rows as they are committed: a source
        // with a transaction of its own open may hold rows only it sees.
        if (!source.handle() || !destination.handle() || source.inTransaction())
            return false;
        schema = copySources.value(source.filePath());
        if (schema.isEmpty()) {
            schema = QStringLiteral("kwa_copy_source%1").arg(++copySourcesMade);
            if (!connection->attachFile(source.filePath(), schema))
                return false;
            copySources.insert(source.filePath(), schema);
        }
    }
    const QString from = schema.isEmpty() ? quoted(table) : schema + QLatin1Char('.') + quoted(table);
    const QString into = schema.isEmpty() ? quoted(copy) : QStringLiteral("main.") + quoted(copy);
    // A copy of the same name whose table and indexes the engine holds as
    // it holds the source's takes the rows as they are stored, the rowids
    // and the entries of the indexes with them, without reading their
    // values (the engine does so only for a copy that keeps indexes, and
    // else numbers the rows again): the cost of copying a file. Any other
    // copy names the rowid among the columns.
    const bool whole = !schema.isEmpty() && copy == table && !destination.tableDef(copy).indexes.isEmpty()
        && storedSchema(destination, schema, table, context) == storedSchema(destination, QStringLiteral("main"), copy, context);
    const auto insert = [&](bool asStored) {
        run(destination,
            asStored ? QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(into, from)
                     : QStringLiteral("INSERT INTO %1 (%3) SELECT %3 FROM %2").arg(into, from, columnList),
            context);
    };
    insert(whole);
    if (whole) {
        // The rowids kept, as the rule above has it: should the engine have
        // numbered the rows again, they go again with their rowids named.
        Statement ends(destination,
            QStringLiteral("SELECT (SELECT min(rowid) FROM %1) IS (SELECT min(rowid) FROM %2) "
                           "AND (SELECT max(rowid) FROM %1) IS (SELECT max(rowid) FROM %2)")
                .arg(into, from),
            context);
        if (!ends.step() || ends.integer(0) == 0) {
            ends.reset();
            run(destination, QStringLiteral("DELETE FROM %1").arg(into), context);
            insert(false);
        }
    }
    connection->rowidsWritten(quoted(copy));
    return true;
}

void Database::copyTable(const QString &name, Database &destination, const QString &newName)
{
    const TableDef source = tableDef(name);
    TableDef copy = source;
    copy.name = newName.isEmpty() ? source.name : canonicalTableName(newName);
    const QString context = QStringLiteral("Copy of table %1").arg(source.name);
    if (&destination == this && copy.name.compare(source.name, Qt::CaseInsensitive) == 0)
        throw EDBEngineError(ErrGeneral, context + QLatin1String(": a table cannot be copied onto itself"));

    // Inside the owner's transaction on the destination (the day's backup
    // copy) the rows go without a savepoint of their own: the savepoint
    // would first copy every page the rows take over from the table dropped
    // into its journal, and the transaction around it undoes a copy that
    // fails.
    std::optional<Transaction> transaction;
    if (!destination.inTransaction() || kwa::eventloop::pumpDepth() != destination.d->ownerDepth)
        transaction.emplace(destination);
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
    if (destination.d->copyInsideEngine(*this, destination, source.name, copy.name, columnList, context)) {
        copyCounters(*this, destination, source.name, copy.name, context);
        if (transaction)
            transaction->commit();
        return;
    }
    // The rows go over in statements of many rows each: a statement's run
    // (its cursors opened, its transaction checked) costs about as much as
    // the row it stores. The count read with the rows (one reading of the
    // table) tells how many rows fill whole statements; the rest go one a
    // statement.
    const int perRow = int(columns.size());
    const int batchRows = std::max(1, 999 / perRow);
    const QString rowParameters = QLatin1Char('(') + parameters.join(QLatin1String(", ")) + QLatin1Char(')');
    const auto insertSql = [&](int rows) {
        return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
            .arg(quoted(copy.name), columnList, QStringList(rows, rowParameters).join(QLatin1String(", ")));
    };
    Statement select(*this,
        QStringLiteral("SELECT (SELECT COUNT(*) FROM %2), %1 FROM %2").arg(columnList, quoted(source.name)), context);
    Statement batch(destination, insertSql(batchRows), context);
    Statement single(destination, insertSql(1), context);
    qint64 batchedRows = -1;
    qint64 row = 0;
    int filled = 0;
    while (select.step()) {
        if (batchedRows < 0) {
            const qint64 count = select.integer(0);
            batchedRows = count - count % batchRows;
        }
        if (row++ < batchedRows) {
            for (int i = 0; i < perRow; ++i)
                batch.get().bindColumn(filled * perRow + i + 1, select.get(), i + 1);
            if (++filled == batchRows) {
                batch.step();
                batch.reset();
                filled = 0;
            }
            continue;
        }
        for (int i = 0; i < perRow; ++i)
            single.get().bindColumn(i + 1, select.get(), i + 1);
        single.step();
        single.reset();
    }
    if (filled != 0)
        throw EDBEngineError(ErrGeneral, context + QLatin1String(": the table's rows changed while they were copied"));
    destination.connection().rowidsWritten(quoted(copy.name));
    copyCounters(*this, destination, source.name, copy.name, context);
    if (transaction)
        transaction->commit();
}

void Database::addField(const QString &table, const FieldDef &field)
{
    TableDef def = tableDef(table);
    FieldDef added = field;
    added.name = fieldColumnName(field.name);
    def.fields.append(added);
    validate(def);

    Transaction transaction(*this);
    const WriteHold hold = holdForWrite(def.name);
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

void Database::leaveOutPlainIndexes()
{
    d->plainIndexesLeftOut = true;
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
    const WriteHold hold = holdForWrite(def.name);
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
    // A plain index left out was never made.
    const bool made = !d->plainIndexesLeftOut || (index->options & (ixPrimary | ixUnique));
    def.indexes.removeAt(int(index - def.indexes.constData()));

    Transaction transaction(*this);
    const WriteHold hold = holdForWrite(def.name);
    if (made)
        d->run(*this, QStringLiteral("DROP INDEX %1").arg(quoted(sqlName)), Private::tableContext(def.name));
    d->writeDefinition(*this, def, false);
    transaction.commit();
}

} // namespace kwa::db
