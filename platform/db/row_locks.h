#pragma once

#include <QString>

#include <map>
#include <memory>
#include <set>

// Row and table locks that other cursors and other processes see.
//
// Every database folder has a lock file "tables.lck" beside its SQLite file.
// A lock is an OFD byte-range lock (fcntl F_OFD_SETLK) on that file: OFD locks
// belong to one open file description, so each cursor opens the file itself
// and two cursors of one process conflict just as two processes do, and the
// kernel drops every lock of a process when it dies.
//
// Each table owns a range of 2^40 bytes from tableId << 40 (tableId is the
// table's rowid in the catalogue). The byte of a row is the range's start plus
// the row's rowid; the last byte of the range is the table's own: a shared
// open holds a read lock on it and an exclusive open a write lock.
namespace kwa::db {

// The locks one cursor holds: a byte of a table's range per row or table, as
// told above, whichever engine keeps them.
class RowLocks
{
public:
    virtual ~RowLocks() = default;
    // Takes a read (shared) or write (exclusive) lock on one byte without
    // waiting; false when another holder has a conflicting lock. Taking a
    // lock this object already holds succeeds.
    virtual bool tryLock(qint64 offset, bool write) = 0;
    virtual void unlock(qint64 offset) = 0;
    // True when another holder has a lock on the byte that conflicts with a
    // write lock.
    virtual bool isLockedElsewhere(qint64 offset) const = 0;

    // Before a change under a lock this object holds: Kept when the lock has
    // been held without a break since it was taken (or last settled). Where
    // locks live with a connection that can be lost (a server's), a lock
    // lost with it is taken again first: TakenAgain when that worked (what
    // the lock guards may have changed meanwhile; the holder looks, and
    // settles the lock when nothing did), Lost while another holder has it.
    enum class Hold
    {
        Kept,
        TakenAgain,
        Lost,
    };
    virtual Hold confirm(qint64 offset)
    {
        (void)offset;
        return Hold::Kept;
    }
    virtual void settle(qint64 offset) { (void)offset; }
    // True when a lock this object holds was lost with its connection and
    // another holder took it before it could be taken again: a change under
    // it is refused (a table's lock: its cursor is closed and opened again).
    virtual bool isLost(qint64 offset) const
    {
        (void)offset;
        return false;
    }
    // True when a lock on the byte that a holder of this process had was
    // lost with the last connection made anew, to another holder, and has
    // not been taken here since.
    virtual bool lostToAnother(qint64 offset) const
    {
        (void)offset;
        return false;
    }
    // The file the locks are held in, as "device:inode", while it is one a
    // holder of this process can open again by another path (a lock file);
    // empty where locks live with a connection. Two objects of one place
    // conflict with each other as two programs do.
    virtual QString place() const { return {}; }
};

class LockFile : public RowLocks
{
public:
    static const QString FileName; // "tables.lck"

    // Opens (creates) the lock file of a database folder; raises
    // EDBEngineError (ErrIo) when it cannot.
    explicit LockFile(const QString &folder);
    ~LockFile() override;
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    // Another holder is another open file description.
    bool tryLock(qint64 offset, bool write) override;
    void unlock(qint64 offset) override;
    bool isLockedElsewhere(qint64 offset) const override;
    QString place() const override;

    static qint64 tableByte(qint64 tableId);
    static qint64 rowByte(qint64 tableId, qint64 rowid);

private:
    int m_fd = -1;
    QString m_path;
};

// The locks of a database in memory, which no other process can open: held
// in this process only, in a table the cursors of that database share. They
// behave as the lock file's: each holder is another cursor, a holder's lock
// replaces its own earlier lock on the byte, and a holder's locks go with it.
class MemoryLocks : public RowLocks
{
public:
    // Who holds which byte: per byte, each holder's lock (true: write).
    using Table = std::map<qint64, std::map<const MemoryLocks *, bool>>;

    explicit MemoryLocks(std::shared_ptr<Table> table);
    ~MemoryLocks() override;
    MemoryLocks(const MemoryLocks &) = delete;
    MemoryLocks &operator=(const MemoryLocks &) = delete;

    bool tryLock(qint64 offset, bool write) override;
    void unlock(qint64 offset) override;
    bool isLockedElsewhere(qint64 offset) const override;

private:
    std::shared_ptr<Table> m_table;
    std::set<qint64> m_held;
};

} // namespace kwa::db
