#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/exception.h"
#include "platform/db/definitions.h"
#include "platform/db/row_locks.h"

struct sqlite3;

namespace kwa::db::backend {
class Connection;
}

// An engine database: a folder whose tables live together in one SQLite file
// in that folder, so that rows of several tables commit together or not at
// all. Several processes may open the same folder (WAL mode, busy timeout).
// One thread: a Database and everything opened on it belong to the thread that
// opened it (the program's one GUI thread).
namespace kwa::db {

// Engine error codes carried by EDBEngineError.
enum EngineErrorCode {
    ErrGeneral = 0x2000,
    ErrNoSuchTable = 0x2904,
    ErrTableExists = 0x2A03,
    ErrKeyViolation = 0x2601,
    ErrRequiredField = 0x2604,
    ErrRecordLocked = 0x2801,     // another user holds the lock
    ErrAlreadyLocked = 0x2807,    // already locked by this user
    ErrTableLocked = 0x2802,      // exclusive use elsewhere
    ErrCorrupt = 0x2101,          // damaged or foreign file
    ErrNoSuchField = 0x2C02,
    ErrNoSuchIndex = 0x2C0A,
    ErrInvalidDefinition = 0x2C08,
    ErrNotOpen = 0x2C05,
    ErrNotEditing = 0x2C06,
    ErrNoCurrentRecord = 0x2201,
    ErrSql = 0x3000,
    ErrNoSuchAlias = 0x2E06,
    ErrIo = 0x2108,
};

// An error of the engine: a missing table, a key violation, a lock conflict, a
// damaged file, ... The message names the table or field concerned.
class EDBEngineError : public Exception
{
public:
    // `busy`: the local database file was held by another connection (a
    // program storing into the same data folder) for longer than the engine
    // waits, as opposed to a table or record a user holds.
    EDBEngineError(int code, const QString &message, bool busy = false)
        : Exception(message), m_code(code), m_busy(busy)
    {
    }
    int code() const { return m_code; }
    bool busy() const { return m_busy; }

private:
    int m_code;
    bool m_busy;
};

// A database server that keeps the tables of data folders: the alias that
// names it (for messages), the server as "host[:port]" ("[address]:port" for
// an IPv6 address; empty: the local socket), the database, the user and the
// encryption asked of the connection (the client library's sslmode; empty:
// its default). The password is never held here: the client library takes it
// from the user's password file or the environment.
struct ServerLogin
{
    QString alias;
    QString server;
    QString database;
    QString user;
    QString sslMode;
    // How long a command waits in silence for the server's answer before
    // the connection is looked at from a second one: a session the server
    // is still working on is waited for, any other (the answer lost on a
    // silent network) is cut and named as lost. Tests shorten it.
    int answerWaitMs = 20000;
};

class Database : public std::enable_shared_from_this<Database>
{
public:
    // The name of the SQLite file inside the database folder.
    static const QString FileName;

    // Opens the database of a folder, its file made when missing. A folder
    // that is not there is not made: the open raises EDBEngineError (ErrIo)
    // naming the outermost folder missing and telling the user to put the
    // data folder back, except for a folder on a server opened for the
    // first time (its tables are not in the folder, which is made as a
    // place to stand on). Whoever fills a folder of its own in a data folder
    // makes it first. Within one process every open of one folder shares one
    // connection and one transaction for all its tables; each path the
    // folder is opened by (an alias's own, or a link to it) gives a Database
    // of its own, which follows where that path leads (now). Raises
    // EDBEngineError (ErrCorrupt) for a damaged or foreign file, which is
    // left untouched.
    static std::shared_ptr<Database> open(const QString &folder);
    // Opens a database in memory, private to the caller and gone when the last
    // reference goes: for work that must not outlive it (a decode's staging).
    static std::shared_ptr<Database> openInMemory();

    // The data folders at or below a root keep their tables on a database
    // server, each folder in a schema of its own named by its path below the
    // root ("/" for the root, "/Program Data" for a folder in it), so that
    // several PCs with roots of their own share the same tables. The engine
    // configuration's server aliases map their PATH the same way. A folder
    // already open keeps its engine until its last reference goes.
    static void mapServerRoot(const QString &root, const ServerLogin &login);
    static void unmapServerRoot(const QString &root);
    // A folder the program opens in each data folder it uses, by its name
    // there ("Backup"): on a server it takes a connection of its own beside
    // its data folder's, which a connection pooler's pool must hold too.
    static void noteSubfolderUsed(const QString &name);
    static QStringList subfoldersUsed();

    // "SQLite" or "PostgreSQL".
    QString engineName() const;

    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    QString folder() const;
    // Whether `folder` is this database's folder now: the very folder its
    // canonical path names, whatever path or link leads to it. False when
    // either is missing, and for a database in memory.
    bool isOnFolder(const QString &folder) const;
    // Raises EDBEngineError (ErrIo) when the folder of this database's file
    // is no longer where the path it was opened by leads (removed, replaced
    // by another folder made or put there, renamed, or the path a link led
    // to another folder): what would be written would go into a folder the
    // path no longer names. Every write checks it before it goes. The
    // message names the path and what the user does to go on.
    void confirmFolder() const;
    // Whether this database's file is in a folder the path it was opened by
    // no longer leads to (see confirmFolder); never for a database in
    // memory or on a server. One look at the path.
    bool isDisplaced() const;
    // The database of the folder the path this one was opened by leads to
    // now: this one while it is still there, and for a database in memory
    // or on a server (a server's tables are not in the folder); this one
    // too when no folder is there now (its writes are refused until the
    // folder is back). A folder there now is opened as open() opens it.
    // The cursors (Table) go over to it by themselves at their next step
    // from a row at rest; whoever keeps a database for later use takes it
    // from here.
    std::shared_ptr<Database> now();
    // The folder of the lock file of this database's row and table locks
    // (row_locks.h): its folder; empty for a database in memory.
    QString lockFolder() const;
    // A holder of row and table locks (row_locks.h) for one cursor: locks
    // in the lock file of lockFolder(), on the database server, or for a
    // database in memory in this process.
    std::unique_ptr<RowLocks> newLocks() const;
    QString filePath() const;
    // The SQLite handle of a database kept in an SQLite file or in memory;
    // nullptr on a database server.
    sqlite3 *handle() const;
    // The engine under this database (platform/db only).
    backend::Connection &connection() const;

    // Tables, by name matched without case (a name like "AllPolls.DB" is taken
    // without its extension).
    bool tableExists(const QString &name) const;
    QStringList tableNames() const;
    // The stored definition; ErrNoSuchTable when missing.
    TableDef tableDef(const QString &name) const;
    // Creates the table with its indexes; ErrTableExists when it exists,
    // ErrInvalidDefinition for a bad definition. A table of the same
    // definition that another program makes at the same moment is taken as
    // made.
    void createTable(const TableDef &def);
    // Creates the table with its indexes when there is none of its name:
    // true when this call made it, false when it was there (whatever its
    // definition) or another program made it meanwhile.
    bool createTableIfMissing(const TableDef &def);
    void dropTable(const QString &name);
    // Deletes every row; the auto-increment counter starts again at 1.
    void emptyTable(const QString &name);
    // Empties a table of a database only this process uses (a staging in
    // memory) for its next use, with the outcome of emptyTable at less cost:
    // a table already empty is not cleared again, and its auto-increment
    // counters are set back to nothing taken instead of dropped, so the next
    // value is 1 without the counter being made anew. Only for a table whose
    // rows took every auto-increment value from its counter (a cursor's
    // post, a bulk append); a row written with a value of its own would meet
    // that value again.
    void emptyPrivateTable(const QString &name);
    // For a database in memory only this process uses, whose ids need only
    // be unique (a staging): its auto-increment counters are kept in the
    // process from now on, a step without a statement. A value is never
    // given twice, but a rollback gives none back (a gap), and emptyTable,
    // emptyPrivateTable and dropTable set them back at once, whatever
    // becomes of the transaction they ran in: after a rollback of one of
    // those the database must not be used again. A copy of the database or
    // of its tables does not take them: the copy's counters start above the
    // rows copied.
    void keepCountersInProcess();
    // For a database whose tables are written once and read once in the
    // process (a staging): tables and indexes made from now on keep only the
    // indexes that hold a key unique on the engine. The others only speed
    // reads up and cost every write; a read in their order sorts instead, to
    // the same order (rows of equal keys follow by rowid). The definitions
    // keep every index.
    void leaveOutPlainIndexes();
    // Copies definition and rows into another database (replacing a table of
    // that name there); newName empty keeps the name. Inside a transaction
    // of the caller on the destination a failed copy leaves its part done to
    // that transaction, which the caller then rolls back.
    void copyTable(const QString &name, Database &destination, const QString &newName = QString());
    // Adds a field to an existing table, keeping its rows (the new field is
    // empty in them).
    void addField(const QString &table, const FieldDef &field);
    // Adds or drops an index of an existing table.
    void addIndex(const QString &table, const IndexDef &index);
    void dropIndex(const QString &table, const QString &indexName);

    // The table check: compares the description with what is stored. A
    // missing table is created; missing fields and indexes are added without
    // losing rows. Returns an empty text when the table may be opened, else a
    // text naming the difference that could not be mended (a field of another
    // kind or size, ...), and changes nothing in that case.
    QString checkTable(const TableDef &description);

    // Transactions, nested through savepoints. Only the code that began the
    // open transaction may nest one in it: a transaction begun by code that
    // runs inside a wait of that code (kwa::eventloop::pumpDepth deeper or
    // shallower) raises EDBEngineError (ErrTableLocked) instead, since its
    // commit would only be a savepoint of the other owner's transaction.
    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;
    // Inside a transaction: makes the transactions of other PCs that take
    // the same name wait here until this one has ended, so that work on one
    // shared thing (making a table, a copy of it) runs one PC at a time. On
    // a database of its own folder the writers take turns already: nothing.
    void serializeOn(const QString &name);

    // Runs SQL that returns no rows (outside values go through Query).
    void execute(const QString &sql);

    // For the cursors (Table, Query) of this layer:
    // The name under which a table is stored, from a name matched without
    // case ("allpolls.db" -> "AllPolls"); ErrNoSuchTable when missing.
    QString storedName(const QString &name) const;
    // The next value of an auto-increment field (1 upwards, never reused until
    // the table is emptied); call it inside the transaction that posts the row.
    qint64 nextAutoIncrement(const QString &table, const QString &field);
    // Inside a transaction: takes `count` consecutive values of an
    // auto-increment field in one step, whatever other connections take
    // meanwhile; the next `count` calls of nextAutoIncrement for that field
    // in this transaction answer them in order. A later reservation of the
    // same field adds its values after those still unused. What is left
    // unused at the end of the transaction is a gap.
    void reserveAutoIncrement(const QString &table, const QString &field, int count);

    // Before a write into a table that goes past its cursors (rows appended
    // in bulk, a change by SQL, emptying it): the table held shared, as a
    // shared open holds it, so that nothing is written into a table another
    // user has open exclusively. Inside a transaction the hold lasts to the
    // end of the outermost one; outside, while the returned object lives.
    // Where the connection can be lost and made again while the write is
    // under way, the hold is looked at again before the write goes out on
    // the new connection. A table this database has open exclusively itself,
    // a table the catalogue does not know and a database in memory need no
    // hold. Raises EDBEngineError (ErrTableLocked) naming the table while
    // another user has it open exclusively, and (ErrTableLocked) when the
    // hold was lost with the connection to another user.
    class WriteHold
    {
    public:
        WriteHold() = default;
        WriteHold(WriteHold &&other) noexcept;
        WriteHold &operator=(WriteHold &&) = delete;
        WriteHold(const WriteHold &) = delete;
        WriteHold &operator=(const WriteHold &) = delete;
        ~WriteHold();

    private:
        friend class Database;
        Database *m_db = nullptr;
        std::shared_ptr<RowLocks> m_locks; // outside a transaction
        std::function<void()> m_previousCheck;
    };
    [[nodiscard]] WriteHold holdForWrite(const QString &name);

    // The holds (holdForWrite) of every table a text of SQL may write into:
    // the targets its changes name; for any other statement that is no
    // plain read (a change of structure), every table of the catalogue it
    // names. Let go of in the reverse order of their taking.
    class SqlWriteHolds
    {
    public:
        SqlWriteHolds() = default;
        SqlWriteHolds(SqlWriteHolds &&) noexcept = default;
        SqlWriteHolds &operator=(SqlWriteHolds &&) = delete;
        ~SqlWriteHolds()
        {
            while (!m_holds.empty())
                m_holds.pop_back();
        }

    private:
        friend class Database;
        std::vector<WriteHold> m_holds;
    };
    [[nodiscard]] SqlWriteHolds holdForSql(const QByteArray &sql);

private:
    // For the INSERT of a row (Table::post) inside a transaction: the count
    // of values reserved for the field whose step has not gone out yet and
    // comes before any other reserved value of it (0 when none), now the
    // caller's to take in its INSERT; the values past the first, once the
    // INSERT has answered the first, are kept through keepReservedRun.
    qint64 takeDeferredIds(const QString &table, const QString &field);
    void keepReservedRun(const QString &table, const QString &field, qint64 first, qint64 count);
    // Takes the values of a deferred reservation of the field now, in a
    // step of their own.
    void settleDeferredIds(const QString &key);
    // Inside the transaction that makes a table: the table of that name as
    // the catalogue holds it now, once any other program making it has
    // committed; none when it is still missing.
    std::optional<TableDef> madeMeanwhile(const QString &name);

    Database();
    struct Private;
    explicit Database(std::shared_ptr<Private> shared, const QString &given);
    std::shared_ptr<Private> d;
    // The path this Database was opened by, made absolute: the path of its
    // folder to the caller (an alias's folder), which a link may lead to
    // another folder later (now).
    QString m_given;
    friend class Table;
    friend class Query;
};

// Rolls back unless commit() was called.
class Transaction
{
public:
    explicit Transaction(Database &db);
    ~Transaction();
    void commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace kwa::db
