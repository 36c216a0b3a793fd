#pragma once

#include <QString>
#include <QtGlobal>

namespace kwa::db {

// A holder's claim on the thing numbered `number` of a kind named `kind` (say,
// the rows of a table known by a number of their own, not by their rowid), as
// a byte of the lock space of row_locks.h: past every table's range (from
// 2^62 on), so that no row or table lock meets it, and the same on every PC.
// Numbers are taken modulo 2^32. Taken and let go of through a RowLocks of the
// database (Database::newLocks), so that it dies with its holder's process or
// server session.
qint64 claimByte(const QString &kind, qint64 number);

} // namespace kwa::db
