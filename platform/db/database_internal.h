#pragma once

// What the parts of the engine database (database.cpp, stored_definitions.cpp,
// server_roots.cpp, database_tables.cpp, table_check.cpp, transactions.cpp,
// auto_increment.cpp) share: the definition as stored, where a folder's tables
// live, a checked statement and the database's private state. Private to
// platform/db.

#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "platform/db/held_folder.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <utility>

namespace kwa::db {

namespace catalogue {

inline QString quoted(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The lower-case form of a name as QString::toLower gives it; an ASCII name
// (most are) is lowered in one pass, without the case tables.
inline QString lowerName(const QString &name)
{
    const qsizetype size = name.size();
    const char16_t *text = reinterpret_cast<const char16_t *>(name.constData());
    qsizetype first = 0;
    for (; first < size; ++first) {
        const char16_t c = text[first];
        if (c >= 0x80)
            return name.toLower();
        if (c >= u'A' && c <= u'Z')
            break;
    }
    if (first == size)
        return name;
    QString lower = name;
    char16_t *out = reinterpret_cast<char16_t *>(lower.data());
    for (qsizetype i = first; i < size; ++i) {
        const char16_t c = out[i];
        if (c >= 0x80)
            return name.toLower();
        if (c >= u'A' && c <= u'Z')
            out[i] = char16_t(c + (u'a' - u'A'));
    }
    return lower;
}

// "AllPolls.DB" -> "AllPolls". Only the engine's table extension goes: names
// such as "Default.TEcrItem" carry a point of their own.
QString canonicalTableName(const QString &name);
// The same, as a view of the name given.
inline QStringView canonicalTableView(QStringView name)
{
    if (name.size() > 3 && name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
        name.chop(3);
    return name;
}
QString sqlType(FieldKind kind);
QString columnSql(const backend::Connection &connection, const FieldDef &field);
QString typeText(const FieldDef &field);
QString indexSqlName(const QString &table, const IndexDef &index);
QString indexLabel(const IndexDef &index);
bool sameIndex(const IndexDef &a, const IndexDef &b);
// The definition as stored: the canonical table name, column names without a
// second name, index fields spelled as their fields are.
TableDef normalised(const TableDef &def);
void validate(const TableDef &def);
QByteArray encodeDefinition(const TableDef &def);
bool decodeDefinition(const QByteArray &text, TableDef &def);

QString canonicalFolder(const QString &folder);
// The server and schema of a data folder: a root mapped in this process, or a
// server alias of the engine configuration whose PATH holds the folder.
std::optional<std::pair<ServerLogin, QString>> serverOf(const QString &folder);

// A prepared statement that raises the engine's error on failure, with the
// context of the work it belongs to.
class Statement
{
public:
    Statement(const Database &db, const QString &sql, const QString &context)
        : m_context(context)
        , m_stmt(db.connection().prepare(sql, false, context))
    { }

    backend::Statement &get() const { return *m_stmt; }
    void bind(int i, const QString &value) { m_stmt->bind(i, value); }
    void bind(int i, qint64 value) { m_stmt->bind(i, value); }
    void bind(int i, const QByteArray &value) { m_stmt->bind(i, QString::fromUtf8(value)); }
    // True while there is a row; raises on errors.
    bool step() { return m_stmt->step(m_context); }
    void reset()
    {
        m_stmt->reset();
        m_stmt->clearBindings();
    }
    QString text(int column) const { return m_stmt->column(column).toString(); }
    QByteArray bytes(int column) const { return m_stmt->column(column).toString().toUtf8(); }
    qint64 integer(int column) const { return m_stmt->columnInt64(column); }

private:
    QString m_context;
    std::unique_ptr<backend::Statement> m_stmt;
};

} // namespace catalogue

using namespace catalogue;

// The statements of an auto-increment counter's step, each prepared at its
// first use: the step that answers the counter's new value, and, where the
// engine's answer to a change costs more than a read (SQLite's RETURNING
// costs about twice an UPDATE and a SELECT), the change and the read apart.
struct CounterStatements
{
    std::unique_ptr<backend::Statement> step;
    std::unique_ptr<backend::Statement> add;
    std::unique_ptr<backend::Statement> read;
};

// The auto-increment counters of a database whose counters are kept in the
// process (Database::keepCountersInProcess): the last value taken of each
// field stepped so far (a few: one a staged table with such a field); a
// field missing here starts above what its table and the catalogue's
// counter hold. Names match as the catalogue matches them: case ignored, a
// table's ".db" extension too.
struct ProcessCounters
{
    struct Counter
    {
        QString table;
        QString field;
        qint64 last = 0;
    };
    bool on = false;
    std::vector<Counter> counters;

    static bool sameTable(const QString &a, const QString &b)
    {
        return canonicalTableView(a).compare(canonicalTableView(b), Qt::CaseInsensitive) == 0;
    }
    Counter *find(const QString &table, const QString &field)
    {
        for (Counter &counter : counters) {
            if (counter.field.compare(field, Qt::CaseInsensitive) == 0 && sameTable(counter.table, table))
                return &counter;
        }
        return nullptr;
    }
    // The table's counters set back to nothing taken: it holds no row.
    void restart(const TableDef &def)
    {
        for (Counter &counter : counters) {
            if (sameTable(counter.table, def.name))
                counter.last = 0;
        }
        for (const FieldDef &field : def.fields) {
            if (field.kind == FieldKind::AutoInc && !find(def.name, field.name))
                counters.push_back({def.name, field.name, 0});
        }
    }
    // The table's counters forgotten: they start again above what the
    // table and the catalogue's counter hold.
    void forget(const QString &table)
    {
        counters.erase(std::remove_if(counters.begin(), counters.end(),
                           [&](const Counter &counter) { return sameTable(counter.table, table); }),
            counters.end());
    }
};

struct Database::Private
{
    QString folder;
    // The folder opened, held while the database is open (isOnFolder).
    HeldFolder heldFolder;
    QString filePath;
    // Opened by openInMemory: private to this process, one connection.
    bool inMemory = false;
    // The row and table locks of a database in memory, which only this
    // process can open: kept in the process, made on first use.
    std::shared_ptr<MemoryLocks::Table> memoryLocks;
    std::unique_ptr<backend::Connection> connection;
    int depth = 0;
    // kwa::eventloop::pumpDepth() where the outermost transaction began.
    int ownerDepth = 0;
    // Definitions read from the catalogue, by lower-case name. Another
    // connection's commit changes the data version and empties the cache.
    QHash<QString, TableDef> cache;
    qint64 dataVersion = -1;
    // The counter step run for every posted row, prepared once per connection.
    CounterStatements counters;
    ProcessCounters processCounters;
    // Tables made get only their unique indexes (leaveOutPlainIndexes).
    bool plainIndexesLeftOut = false;
    // Values reserved in one step for the open transaction, by lower-case
    // "table/field": the runs still unused, each its next value and how many
    // are left.
    struct Reserved
    {
        qint64 next = 0;
        qint64 left = 0;
    };
    QHash<QString, std::vector<Reserved>> reservedIds;
    // Values reserved in the open transaction whose step has not gone out
    // yet, where the engine steps a counter inside an INSERT
    // (backend::Connection::counterStepValue): the INSERT of the row that
    // takes the first of them takes them all, with no round trip of its
    // own; any other use of the field takes them first. By the same key.
    struct Deferred
    {
        QString table;
        QString field;
        qint64 count = 0;
    };
    QHash<QString, Deferred> deferredIds;

    static QString tableContext(const QString &name) { return QStringLiteral("Table %1").arg(name); }

    // The catalogue's number of each table in the cache (its locks' range,
    // row_locks.h), by lower-case name: read with its definition.
    QHash<QString, qint64> tableIds;
    // The tables cursors of this database have open exclusively (by their
    // number), and how many cursors: a write past the cursors needs no
    // hold of its own on them (holdForWrite).
    std::map<qint64, int> exclusiveOpens;
    // The holds of writes past the cursors taken in the open transaction
    // (holdForWrite), by lock byte: let go of when the outermost transaction
    // ends.
    std::map<qint64, std::shared_ptr<RowLocks>> writeHolds;
    void releaseWriteHolds() { writeHolds.clear(); }

    // Database files attached to this database's connection for copies of
    // their tables into it (copyTable), by file path: the schema each was
    // attached as. They are let go of when the outermost transaction ends,
    // the first moment the engine allows it.
    QHash<QString, QString> copySources;
    quint64 copySourcesMade = 0;
    // Copies the rows of `table` of `source` into the table `copy` of
    // `destination` (made and empty, in the transaction open there) in one
    // statement of the engine, rowids kept; false, with nothing done, where
    // the engine cannot read the source from the destination's connection:
    // the caller then moves the rows itself. `columnList` names the rowid
    // and the columns.
    bool copyInsideEngine(const Database &source, Database &destination, const QString &table,
        const QString &copy, const QString &columnList, const QString &context);
    void releaseCopySources()
    {
        if (!connection)
            return;
        for (const QString &schema : std::as_const(copySources))
            connection->detachFile(schema);
        copySources.clear();
    }

    // The statements that empty a table of a database only this process
    // uses for its next use (emptyPrivateTable), prepared once per table:
    // a staging empties its tables at the end of every poll. By lower-case
    // stored name; a table's go when its definition is forgotten (forget).
    // Kept over other changes of the schema, the engine prepares them
    // again at their next step.
    struct Emptying
    {
        QString context;
        std::unique_ptr<backend::Statement> hasRows;
        std::unique_ptr<backend::Statement> clear;
    };
    QHash<QString, std::shared_ptr<Emptying>> emptyings;
    // Sets a table's auto-increment counters back to nothing taken.
    std::unique_ptr<backend::Statement> counterReset;

    void close()
    {
        copySources.clear();
        writeHolds.clear();
        counters = CounterStatements();
        emptyings.clear();
        counterReset.reset();
        if (connection && depth > 0) {
            try {
                connection->rollback();
            } catch (...) { }
        }
        connection.reset();
        depth = 0;
    }

    // The outermost transactions begun so far, and the one in which the
    // catalogue's version was last asked.
    quint64 transactions = 0;
    quint64 versionAskedIn = 0;

    // Empties the cache when another connection has committed since. Inside
    // a transaction the engine is asked once: the definitions read then
    // serve the rest of it (a lookup on a server costs a round trip).
    void refreshCache()
    {
        // A database in memory has no other connection: what this one
        // changes in the catalogue it forgets itself (forget, a rollback).
        if (depth > 0 && versionAskedIn == transactions)
            return;
        if (inMemory)
            return;
        const qint64 current = connection->dataVersion();
        if (current != dataVersion) {
            cache.clear();
            dataVersion = current;
        }
        versionAskedIn = depth > 0 ? transactions : 0;
    }

    std::optional<TableDef> lookup(const Database &owner, const QString &name)
    {
        const QString canonical = canonicalTableName(name);
        if (canonical.isEmpty())
            return std::nullopt;
        refreshCache();
        const QString key = lowerName(canonical);
        if (auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
        Statement select(owner,
            QStringLiteral("SELECT name, definition, rowid FROM _kwa_tables WHERE lower(name) = lower(?1)"),
            QStringLiteral("Catalogue"));
        select.bind(1, canonical);
        if (!select.step())
            return std::nullopt;
        TableDef def;
        def.name = select.text(0);
        if (!decodeDefinition(select.bytes(1), def))
            throw EDBEngineError(
                ErrCorrupt, QStringLiteral("Table %1: the stored definition is damaged").arg(def.name));
        cache.insert(key, def);
        tableIds.insert(key, select.integer(2));
        return def;
    }

    TableDef require(const Database &owner, const QString &name)
    {
        std::optional<TableDef> def = lookup(owner, name);
        if (!def)
            throw EDBEngineError(
                ErrNoSuchTable, QStringLiteral("Table %1 does not exist").arg(canonicalTableName(name)));
        return *def;
    }

    void forget(const QString &name)
    {
        const QString key = lowerName(canonicalTableName(name));
        cache.remove(key);
        emptyings.remove(key);
    }

    void writeDefinition(const Database &owner, const TableDef &def, bool insert)
    {
        Statement stmt(owner,
            insert ? QStringLiteral("INSERT INTO _kwa_tables(name, definition) VALUES(?1, ?2)")
                   : QStringLiteral("UPDATE _kwa_tables SET definition = ?2 WHERE name = ?1"),
            tableContext(def.name));
        stmt.bind(1, def.name);
        stmt.bind(2, encodeDefinition(def));
        stmt.step();
        forget(def.name);
    }

    void run(const Database &owner, const QString &sql, const QString &context)
    {
        Statement stmt(owner, sql, context);
        stmt.step();
    }

    // Runs a statement whose one parameter (?1) is the table's name.
    void runForTable(const Database &owner, const QString &sql, const QString &table)
    {
        Statement stmt(owner, sql, tableContext(table));
        stmt.bind(1, table);
        stmt.step();
    }

    void createSqlTable(const Database &owner, const TableDef &def)
    {
        QStringList columns;
        for (const FieldDef &field : def.fields)
            columns.append(columnSql(*connection, field));
        run(owner, connection->createTableSql(quoted(def.name), columns), tableContext(def.name));
        for (const IndexDef &index : def.indexes)
            createSqlIndex(owner, def, index);
    }

    void createSqlIndex(const Database &owner, const TableDef &def, const IndexDef &index)
    {
        QStringList columns;
        for (const QString &name : index.fields) {
            const FieldDef *field = def.field(name);
            const bool text = field->kind == FieldKind::Alpha || field->kind == FieldKind::Memo;
            columns.append(connection->indexColumn(
                quoted(field->name), index.options & ixCaseInsensitive, text, index.options & ixDescending));
        }
        const bool unique = index.options & (ixPrimary | ixUnique);
        if (!unique && plainIndexesLeftOut)
            return;
        // Rows of equal keys follow each other by rowid: an engine that
        // does not keep the rowid in its indexes gets it as the last column.
        if (!unique) {
            if (const QString tail = connection->rowidIndexColumn(); !tail.isEmpty())
                columns.append(tail);
        }
        run(owner,
            QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                .arg(unique ? QStringLiteral("UNIQUE ") : QString(), quoted(connection->indexName(indexSqlName(def.name, index))),
                    quoted(def.name), columns.join(QLatin1String(", "))),
            QStringLiteral("Table %1: %2").arg(def.name, indexLabel(index)));
    }

    bool hasRows(const Database &owner, const QString &table)
    {
        Statement stmt(
            owner, QStringLiteral("SELECT EXISTS(SELECT 1 FROM %1)").arg(quoted(table)), tableContext(table));
        return stmt.step() && stmt.integer(0) != 0;
    }
};

} // namespace kwa::db
