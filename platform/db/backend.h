#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

struct sqlite3;

namespace kwa::db {
class CheckpointTimer;
class RowLocks;
struct ServerLogin;
}

// The database engines under the table layer. A Database talks to its engine
// through one Connection; the SQL it sends is written in one dialect (the
// common subset, "?", "?N" and ":name" parameters, "rowid" for a row's own
// number) and each engine turns it into its own. Private to platform/db: no
// code above this layer sees which engine runs.
namespace kwa::db::backend {

// A bound value in the form the engines store: invalid (empty), qint64,
// double, QByteArray or QString. Dates are days since 30 December 1899,
// times milliseconds since midnight, booleans 0 or 1; any other type is its text.
QVariant storedForm(const QVariant &value);

// A prepared statement. Parameters are numbered from 1, columns from 0.
class Statement
{
public:
    virtual ~Statement() = default;

    virtual bool isEmpty() const = 0;
    virtual int parameterCount() const = 0;
    // "?1", ":name"; empty for a bare "?".
    virtual QString parameterName(int index) const = 0;
    virtual void bind(int index, const QVariant &value) = 0;
    // Binds the value of a column of another statement's current row as it
    // is stored (a copy of rows binds thousands).
    virtual void bindColumn(int index, const Statement &from, int column) { bind(index, from.column(column)); }
    // Runs the statement or moves to its next row: true while there is a
    // row; false at the end, when the statement is ready to run again.
    // Raises EDBEngineError; the message starts with the context.
    virtual bool step(const QString &context) = 0;
    // Leaves the current run (the bindings stay).
    virtual void reset() = 0;
    virtual void clearBindings() = 0;

    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    // Values as stored: qint64, double, QString, QByteArray, or invalid for
    // an empty value.
    virtual QVariant column(int column) const = 0;
    virtual qint64 columnInt64(int column) const = 0;
    // The type of a column's value as column() gives it (QMetaType::UnknownType
    // for an empty value), and the value itself without a QVariant.
    virtual int columnTypeId(int column) const { return this->column(column).typeId(); }
    virtual double columnDouble(int column) const { return this->column(column).toDouble(); }
    virtual QString columnText(int column) const { return this->column(column).toString(); }
    // The table and column a result column comes from; empty when computed.
    virtual QString originTable(int column) const = 0;
    virtual QString originColumn(int column) const = 0;
    // The column's declared type, upper case ("INTEGER", "REAL", "TEXT", "BLOB").
    virtual QString declaredType(int column) const = 0;

    // After an insert: the new row's rowid. After any change: the rows changed.
    virtual qint64 insertedRowid() const = 0;
    virtual qint64 changes() const = 0;
};

class Connection
{
public:
    virtual ~Connection() = default;

    // The engine's name, for messages and tests ("SQLite", "PostgreSQL").
    virtual QString engineName() const = 0;

    // Prepares one statement; raises EDBEngineError naming the context.
    virtual std::unique_ptr<Statement> prepare(const QString &sql, bool persistent, const QString &context) = 0;
    // Prepares the first statement of a script from offset on; *tailOffset is
    // where the next one starts. An empty statement (white space, a comment)
    // is one whose isEmpty() is true.
    virtual std::unique_ptr<Statement> prepareFirst(const QByteArray &utf8, int offset, int *tailOffset) = 0;
    // Runs SQL that returns no rows (one or more statements).
    virtual void exec(const QString &sql, const QString &context) = 0;

    // Transactions: the outermost one and savepoints inside it.
    virtual void begin() = 0;
    // A commit whose answer is lost returns when the engine finds out that
    // it was stored after all, and else raises an EDBEngineError saying
    // whether it was stored.
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual void savepoint(const QString &name) = 0;
    virtual void releaseSavepoint(const QString &name) = 0;
    virtual void rollbackToSavepoint(const QString &name) = 0;
    // True when the engine has ended the open transaction on its own (a full
    // disk, a lost connection) and only a rollback remains.
    virtual bool transactionLost() const = 0;

    // A number that changes whenever another connection has committed.
    virtual qint64 dataVersion() = 0;

    // Read-ahead for the cursors' moves: how many rows one seek in key order
    // reads (1 where a seek costs no round trip), and a number that grows
    // with every change sent through this connection, so that rows read
    // ahead are dropped once it has moved.
    virtual int readAheadRows() const { return 1; }
    virtual quint64 writeCount() const { return 0; }

    // The row and table locks of one cursor when the engine keeps them;
    // nullptr when they live in the database folder's lock file.
    virtual std::unique_ptr<RowLocks> newLocks() { return nullptr; }
    // Appends `rows` rows to a table in one go where the engine has a way
    // that costs less than one INSERT a row (fewer round trips to a server):
    // `quotedColumns` are the columns written, `commonTypes` their storage
    // ("TEXT", "REAL", "INTEGER", "BLOB"), and cells[row * columns + column]
    // points to each value (brought to its stored form where it is not in
    // it); nothing else may be asked of the connection while the rows go.
    // copiesRows() tells whether the engine has such a
    // way; without it copyRows() writes nothing and answers false, and the
    // caller inserts the rows itself. Raises
    // EDBEngineError naming the context; the rows are then written in part or
    // not at all, so the caller runs it inside a transaction of its own.
    virtual bool copiesRows() const { return false; }
    virtual bool copyRows(const QString &quotedTable, const QStringList &quotedColumns,
        const QStringList &commonTypes, size_t rows, const QVariant *const *cells, const QString &context)
    {
        (void)quotedTable, (void)quotedColumns, (void)commonTypes, (void)rows, (void)cells, (void)context;
        return false;
    }
    // Called after rows were copied with their rowids into a table.
    virtual void rowidsWritten(const QString &quotedTable) { (void)quotedTable; }
    // Makes the database file `filePath` of the same engine readable to
    // this connection's statements as the schema `schema`, so that rows go
    // from its tables into this database inside the engine, in one
    // statement. False where the engine has no such way or the file cannot
    // be attached: the caller then moves the rows itself.
    virtual bool attachFile(const QString &filePath, const QString &schema)
    {
        (void)filePath, (void)schema;
        return false;
    }
    // Lets go of a file attached by attachFile; outside any transaction
    // (the engine refuses it inside one).
    virtual void detachFile(const QString &schema) { (void)schema; }
    // The name of an index as the engine can hold it.
    virtual QString indexName(const QString &name) const { return name; }
    // An ORDER BY term: empty values first in ascending order.
    virtual QString orderTerm(const QString &expression, bool descending) const
    {
        return descending ? expression + QLatin1String(" DESC") : expression;
    }

    // The dialect's differences:
    // An expression compared and sorted without case; `text` tells whether
    // it is text (other values compare as they are).
    virtual QString noCase(const QString &expression, bool text = true) const = 0;
    // The same for any expression of a statement the program writes (a
    // column, a parameter), as SQLite's NOCASE compares: ASCII letters
    // folded, every other character by its number.
    virtual QString noCaseOf(const QString &expression) const { return noCase(expression); }
    // The length of a text as the engine's text functions count it in the
    // stored text (substr), a character a UTF-16 unit.
    virtual qint64 storedLength(const QString &text) const { return text.size(); }
    // "expression equals the parameter", an empty parameter equal to an empty value.
    virtual QString sameAsParameter(const QString &expression) const = 0;
    // What follows an INSERT so that insertedRowid() answers.
    virtual QString returningRowid() const = 0;
    // The names of the tables the engine holds for this database, the
    // catalogue's own included.
    virtual QStringList storedTables() = 0;
    // The column definition of a field kind's storage ("TEXT", "REAL", ...).
    virtual QString columnType(const QString &commonType) const = 0;
    // Creates the catalogue (table definitions and auto-increment counters)
    // when missing.
    virtual void createCatalogue() = 0;
    // The statement that steps a counter of the catalogue: ?1 table, ?2
    // field, ?3 the values taken (at least 1), returning the last of them.
    // The values of one step follow each other whatever other connections
    // take at the same time.
    virtual QString counterStepSql() const = 0;
    // Where the engine can step a counter inside the INSERT of the row that
    // takes its first value: the value expression, with four parameters
    // (the values taken, the same once more, the table, the field), that
    // answers the first of the values taken, or 0 when the catalogue holds
    // no such counter. Empty where the step is a statement of its own.
    virtual QString counterStepValue() const { return QString(); }
    // The index column for a field ("col", "col COLLATE NOCASE", "lower(col)").
    virtual QString indexColumn(const QString &quotedColumn, bool noCase, bool text, bool descending) const = 0;
    // The column that ends an index whose keys may repeat, so that rows of
    // one key come in rowid order from the index itself; empty where every
    // index holds the rowid already.
    virtual QString rowidIndexColumn() const { return QString(); }
    // Creates a table (quoted name, column definitions) with its rowid.
    virtual QString createTableSql(const QString &quotedName, const QStringList &columns) const = 0;

    // The locks a change about to go out relies on (its table's, its row's),
    // looked at again each time the engine makes its connection anew before
    // the change has gone: a lock lost with the old session, and taken by
    // another user meanwhile, refuses the change (the check raises) whichever
    // statement met the new connection first. Set by the change for its
    // duration; an empty function clears it. Engines whose locks cannot be
    // lost so never call it.
    void setLockCheck(std::function<void()> check) { m_lockCheck = std::move(check); }
    const std::function<void()> &lockCheck() const { return m_lockCheck; }

protected:
    std::function<void()> m_lockCheck;
};

// SQLite: the file of a database folder, or a database in memory
// (":memory:"). Raises EDBEngineError (ErrCorrupt) for a damaged or foreign
// file, which is left untouched.
std::unique_ptr<Connection> openSqlite(const QString &filePath);
// A new SQLite database in memory holding a copy of an SQLite database (the
// catalogue included). Raises EDBEngineError (ErrGeneral) for another engine
// or when the copy fails.
std::unique_ptr<Connection> copySqliteInMemory(Connection &source);
// A schema of a PostgreSQL database. Raises EDBEngineError (ErrIo) naming the
// alias and the server when the server cannot be reached or refuses the login.
std::unique_ptr<Connection> openPostgres(const ServerLogin &login, const QString &schema);
// The SQLite handle of a connection; nullptr for another engine.
sqlite3 *sqliteHandle(Connection &connection);
// A timer for a database file's deferred checkpoints (checkpoints.h); nullptr
// where none can run (no event loop on this thread and no test timers).
std::unique_ptr<CheckpointTimer> newCheckpointTimer(std::function<void()> due);

} // namespace kwa::db::backend
