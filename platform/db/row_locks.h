#pragma once

#include <QString>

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

class LockFile
{
public:
    static const QString FileName; // "tables.lck"

    // Opens (creates) the lock file of a database folder; raises
    // EDBEngineError (ErrIo) when it cannot.
    explicit LockFile(const QString &folder);
    ~LockFile();
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    // Takes a read (shared) or write (exclusive) lock on one byte without
    // waiting; false when another open file description holds a conflicting
    // lock. Taking a lock this object already holds succeeds.
    bool tryLock(qint64 offset, bool write);
    void unlock(qint64 offset);
    // True when another open file description holds a lock on the byte that
    // conflicts with a write lock.
    bool isLockedElsewhere(qint64 offset) const;

    static qint64 tableByte(qint64 tableId);
    static qint64 rowByte(qint64 tableId, qint64 rowid);

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace kwa::db
