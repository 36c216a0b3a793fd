#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TObject;

namespace kwa::db {
class Database;
class Table;
struct TableDef;
} // namespace kwa::db

// Decoding a received work file without holding a transaction of the data
// folder while window messages run.
//
// The data folders are shared: one connection per folder serves every session
// of the program, and other programs write to the same files. Decoding a
// transfer file is slow and lets window messages run after every block, so it
// writes into tables of the same definitions in a staging database of its own
// (in memory, opened by nothing else). When the whole chain has decoded,
// Commit writes the staged rows into the real tables in one short transaction
// per database, all committed together, during which no message runs. A poll is therefore on disk, whole, before the caller learns
// of its success, and no other session's rows can come between the rows of
// one chain (a financial poll's six poll-index rows get consecutive ids).
//
// One object serves one chain: the outermost ReadTransferFile makes it and
// hangs it on the work file (TWorkFile::Staging); the chain's later members
// find it there, stage their rows and add their writes; the outermost commits.
//
// Everything runs on the program's one thread.
class TTransferStaging
{
public:
    TTransferStaging();
    ~TTransferStaging();

    TTransferStaging(const TTransferStaging &) = delete;
    TTransferStaging &operator=(const TTransferStaging &) = delete;

    // The staging database, taken on first use: a database in memory that no
    // other staging uses while this one lasts. When this one ends, its tables
    // are emptied and the database is kept for a later staging, unless a
    // cursor on it outlives the staging or a transaction is left open on it.
    std::shared_ptr<kwa::db::Database> Database();
    // A new, empty table of this definition in the staging database, opened.
    // Its name is the definition's name with a number appended, so that
    // members of a chain with tables of the same name stay apart. A table of
    // the very same fields and indexes an earlier staging left (emptied)
    // serves again, whatever table it was made for (the same table under
    // another program ID); one of the same name (program ID aside) and
    // another definition is replaced.
    std::unique_ptr<kwa::db::Table> StageTable(const kwa::db::TableDef &definition);

    // Adds a write to the commit: `write` runs inside the transaction of
    // `target` (with those of the other writes' databases open too). Writes
    // run in the order they were added; they may run more than once when a
    // busy database makes the commit start over, so each must only write.
    void AddWrite(const std::shared_ptr<kwa::db::Database> &target, std::function<void()> write);
    // Adds ids to take in one step at the start of the commit: `count` more
    // values of the auto-increment `field` of `table` in `target`, taken
    // together with those the other members of a chain asked for, so that
    // the rows the writes post get consecutive values whatever other PCs
    // take meanwhile.
    void ReserveIds(const std::shared_ptr<kwa::db::Database> &target, const QString &table, const QString &field,
        int count);
    // Adds a step run after the commit, in the order added (the members'
    // export and print). `committed` tells whether the commit succeeded.
    void AddFinish(std::function<void(bool committed)> finish);
    // Keeps an object until the staging ends (a member of a chain whose
    // finishing step runs after the commit, a staged table).
    void Keep(std::unique_ptr<TObject> object);
    void Keep(std::unique_ptr<kwa::db::Table> table);

    // Runs every write in one transaction per database, committed together.
    // Nothing waits or dispatches messages while a transaction is open. When
    // another program holds the write lock beyond the busy time-out (or a
    // transaction of another owner is open in this program), everything is
    // rolled back, messages run for a while, and the commit starts over, for
    // up to BusyRetryLimitMs in all; then the last error passes on. In a step
    // that must not wait (no_wait.h: a polling session's store) the first
    // busy error passes on. Any other error rolls back and passes on at once.
    // Once committed, the writes are dropped (a second Commit writes nothing).
    // A commit whose answer was lost with the server's connection, and which
    // the server says it stored, counts as committed.
    void Commit();
    // Runs the finishing steps (once).
    void Finish(bool committed);

    // How long Commit keeps trying a busy database, and the wait between
    // tries (tests make them short).
    static int BusyRetryLimitMs;
    static int BusyRetryPauseMs;

private:
    struct Write
    {
        std::shared_ptr<kwa::db::Database> target;
        std::function<void()> write;
    };

    struct Store;
    // The staging databases no staging uses now, emptied.
    static std::vector<std::unique_ptr<Store>> &IdleStores();
    // The model of new staging databases: one empty table of each
    // definition staged so far (the latest of each name), copied into every
    // staging database made anew rather than made table by table.
    static std::unique_ptr<Store> &Model();
    static void Learn(const QString &base, const kwa::db::TableDef &definition);
    Store &TakeStore();
    void ReleaseStore() noexcept;

    std::unique_ptr<Store> m_store;
    std::vector<Write> m_writes;
    struct Reservation
    {
        std::shared_ptr<kwa::db::Database> target;
        QString table;
        QString field;
        int count = 0;
    };
    std::vector<Reservation> m_reservations;
    std::vector<std::function<void(bool)>> m_finishes;
    std::vector<std::unique_ptr<TObject>> m_kept;
    std::vector<std::unique_ptr<kwa::db::Table>> m_tablesKept;
};

// Runs `work` (opening or checking tables of a data folder) again while it
// meets a busy database, as TTransferStaging::Commit does; other errors pass
// on at once; in a step that must not wait, or once the program is to quit,
// the busy error passes on too. Must not be called while a transaction of the data folder is open:
// messages run between the tries.
void RetryWhileBusy(const std::function<void()> &work);

// The text that tells the user why `what` (the report, a program) was not
// stored: a data folder another program kept busy in plain words, saying
// what to do; any other error's own text.
QString StoreErrorText(const std::exception &error, const QString &what);

// Copies every row of `from` into `to` (fields matched by name; an
// auto-increment field of `to` takes its own next value), appending them in
// `from`'s order through `to`'s cursor, so that its events run. `posted`, when
// given, runs after each row was posted, with `to` on the new row and `from`'s
// fields reading the row copied (`from` itself does not move).
void CopyStagedRows(kwa::db::Table &from, kwa::db::Table &to,
    const std::function<void(kwa::db::Table &from, kwa::db::Table &to)> &posted = {});
