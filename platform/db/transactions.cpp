#include "platform/db/database_internal.h"
#include "platform/eventloop/event_loop.h"

#include <QString>

#include <array>

namespace kwa::db {

namespace {

// The name of the savepoint of a nesting level: the first levels' names are
// made once (a poll nests a transaction or two each time it is stored).
QString savepointName(int depth)
{
    constexpr int Kept = 8;
    static const std::array<QString, Kept> names = [] {
        std::array<QString, Kept> made;
        for (int level = 0; level < Kept; ++level)
            made[size_t(level)] = QStringLiteral("kwa_sp%1").arg(level);
        return made;
    }();
    return depth >= 0 && depth < Kept ? names[size_t(depth)] : QStringLiteral("kwa_sp%1").arg(depth);
}

} // namespace

void Database::startTransaction()
{
    if (d->depth == 0) {
        d->reservedIds.clear();
        d->deferredIds.clear();
        confirmFolder();
        d->connection->begin();
        ++d->transactions;
        d->ownerDepth = kwa::eventloop::pumpDepth();
    } else {
        // A transaction begun by code that runs inside a wait of the one that
        // holds the open transaction belongs to another owner: nesting it would
        // make its commit a savepoint of ours, undone by our rollback.
        if (kwa::eventloop::pumpDepth() != d->ownerDepth)
            throw EDBEngineError(ErrTableLocked,
                QStringLiteral("The database %1 is in use by a transaction that is still open; "
                               "try again later")
                    .arg(folder()));
        d->connection->savepoint(savepointName(d->depth));
    }
    ++d->depth;
}

void Database::commit()
{
    if (d->depth == 0)
        throw EDBEngineError(ErrGeneral, QStringLiteral("Commit without a transaction"));
    if (d->connection->transactionLost()) {
        // The engine has already rolled the whole transaction back (a full
        // disk, an I/O error, a lost connection): this level ends without its
        // changes.
        --d->depth;
        d->cache.clear();
        if (d->depth == 0) {
            d->connection->rollback();
            d->releaseCopySources();
            d->releaseWriteHolds();
        }
        throw EDBEngineError(ErrGeneral, QStringLiteral("The transaction was rolled back by the engine"));
    }
    try {
        if (d->depth == 1) {
            // The folder may have gone while the transaction was open.
            confirmFolder();
            d->connection->commit();
        } else {
            d->connection->releaseSavepoint(savepointName(d->depth - 1));
        }
    } catch (const EDBEngineError &) {
        rollback();
        throw;
    }
    if (--d->depth == 0) {
        d->releaseCopySources();
        d->releaseWriteHolds();
    }
}

void Database::rollback()
{
    if (d->depth == 0)
        return;
    d->cache.clear();
    if (d->connection->transactionLost()) {
        if (--d->depth == 0) {
            d->connection->rollback();
            d->releaseCopySources();
            d->releaseWriteHolds();
        }
        return;
    }
    if (d->depth == 1) {
        d->depth = 0;
        d->connection->rollback();
        d->releaseCopySources();
        d->releaseWriteHolds();
        return;
    }
    --d->depth;
    d->connection->rollbackToSavepoint(savepointName(d->depth));
}

bool Database::inTransaction() const
{
    return d->depth > 0;
}

void Database::serializeOn(const QString &name)
{
    if (engineName() != QLatin1String("PostgreSQL"))
        return;
    // The lock is the server's and ends with the transaction.
    Statement lock(*this, QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(lower(?1)))"),
        QStringLiteral("Lock of %1").arg(name));
    lock.bind(1, name);
    lock.step();
}

Transaction::Transaction(Database &db)
    : m_db(db)
{
    m_db.startTransaction();
}

Transaction::~Transaction()
{
    if (!m_done) {
        try {
            m_db.rollback();
        } catch (...) { }
    }
}

void Transaction::commit()
{
    m_done = true;
    m_db.commit();
}

} // namespace kwa::db
