#include "platform/db/backend.h"
#include "platform/db/query.h"
#include "platform/db/row_locks.h"
#include "platform/db/table.h"
#include "platform/db/table_internal.h"

#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace kwa::db {

using namespace detail;

namespace {

// The locks a change relies on, looked at again by the engine whenever it
// makes its connection anew before the change has gone out: whichever
// statement of the change meets the new connection first, a lock another
// user took meanwhile refuses it there.
class RelyingOnLocks
{
public:
    RelyingOnLocks(backend::Connection &connection, std::function<void()> check)
        : m_connection(connection)
    {
        m_connection.setLockCheck(std::move(check));
    }
    ~RelyingOnLocks() { m_connection.setLockCheck({}); }
    RelyingOnLocks(const RelyingOnLocks &) = delete;
    RelyingOnLocks &operator=(const RelyingOnLocks &) = delete;

private:
    backend::Connection &m_connection;
};

// Empties a value of a record. A value that lies in the variant itself and
// has nothing to release (a number: what most fields hold) is written over
// where it lies, without the variant's own clear and its look-up of the
// type's destructor; anything else is cleared by the variant.
void emptyValue(QVariant &value)
{
    if (isNull(value))
        return;
    const QVariant::Private &d = std::as_const(value).data_ptr();
    if (!d.is_shared && !(d.type().flags() & QMetaType::NeedsDestruction))
        new (&value) QVariant(); // nothing to release: the old value needs no destructor call
    else
        value.clear();
}

} // namespace

// ---------------------------------------------------------------------------
// Editing

void Table::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void Table::append()
{
    insert();
}

void Table::insert()
{
    checkOpen();
    checkBrowseMode();
    followFolder();
    if (m_events.beforeInsert)
        m_events.beforeInsert(*this);
    m_edit.rowid = 0;
    const qsizetype n = m_def.fields.size();
    if (m_edit.values.size() == n && m_edit.values.isDetached()) {
        // Reuse the buffer (after a post it holds the row posted before).
        for (QVariant &v : m_edit.values)
            emptyValue(v);
    } else {
        m_edit.values = QList<QVariant>(n);
    }
    m_modified = false;
    m_state = Insert;
    try {
        // A new detail record belongs to the master's current row.
        if (m_master && !m_masterEmpty) {
            for (int i = 0; i < m_detailFields.size() && i < m_masterParamCount; ++i)
                m_edit.values[m_detailFields[i]] = m_baseParams.at(i);
        }
        if (m_events.newRecord)
            m_events.newRecord(*this);
    } catch (...) {
        m_edit = Record();
        m_modified = false;
        m_state = Browse;
        throw;
    }
    if (m_emitStateChanged)
        emit stateChanged();
    if (m_emitFieldChanged || m_events.dataChange)
        notifyDataChange(-1);
}

bool Table::holdsRowLock() const
{
    return m_hasRow && std::find(m_heldLocks.begin(), m_heldLocks.end(), m_row.rowid) != m_heldLocks.end();
}

bool Table::lockRow()
{
    checkOpen();
    if (!m_hasRow)
        raise(ErrNoCurrentRecord, QStringLiteral("Table %1 has no current record to lock").arg(m_stored));
    if (holdsRowLock())
        return true;
    // Rows read ahead before the lock may be older than what it guards.
    m_readAhead = ReadAhead();
    if (!m_locks->tryLock(LockFile::rowByte(m_tableId, m_row.rowid), true))
        return false;
    m_heldLocks.push_back(m_row.rowid);
    return true;
}

void Table::unlockRow()
{
    checkOpen();
    if (!holdsRowLock())
        return;
    m_locks->unlock(LockFile::rowByte(m_tableId, m_row.rowid));
    m_heldLocks.erase(std::find(m_heldLocks.begin(), m_heldLocks.end(), m_row.rowid));
    m_editLock = false;
}

bool Table::lockForChange()
{
    if (holdsRowLock())
        return false;
    if (!lockRow())
        raise(ErrRecordLocked, QStringLiteral("Record locked by another user. Table: %1").arg(m_stored));
    return true;
}

void Table::releaseEditLock()
{
    if (m_editLock)
        unlockRow();
    m_editLock = false;
}

void Table::confirmRowLock()
{
    if (!holdsRowLock())
        return;
    const qint64 offset = LockFile::rowByte(m_tableId, m_row.rowid);
    switch (m_locks->confirm(offset)) {
    case RowLocks::Hold::Kept:
        return;
    case RowLocks::Hold::Lost:
        raise(ErrRecordLocked, QStringLiteral("Record locked by another user. Table: %1").arg(m_stored));
    case RowLocks::Hold::TakenAgain:
        break;
    }
    Record stored;
    if (!fetchByRowid(m_row.rowid, stored))
        raise(ErrNoCurrentRecord, QStringLiteral("Record/key deleted. Table: %1").arg(m_stored));
    if (stored.values != m_row.values)
        raise(ErrRecordLocked,
            QStringLiteral("Couldn't perform the edit because another user changed the record. Table: %1")
                .arg(m_stored));
    m_locks->settle(offset);
}

void Table::confirmTableLock()
{
    const qint64 offset = LockFile::tableByte(m_tableId);
    if (!m_locks->isLost(offset))
        return;
    // A shared open promises nothing about what others wrote meanwhile: its
    // hold is taken again once the other user has let go of the table (the
    // cursor of a long-lived window, the poll index, goes on working). An
    // exclusive one stays lost: others may have written under it.
    if (!m_exclusive && m_locks->confirm(offset) != RowLocks::Hold::Lost) {
        m_locks->settle(offset);
        return;
    }
    raise(ErrTableLocked,
        QStringLiteral("Another user opened table %1 while the connection to the database server was lost: "
                       "close it and open it again")
            .arg(m_stored));
}

void Table::edit()
{
    checkOpen();
    if (m_state == Edit || m_state == Insert)
        return;
    if (followFolder())
        refuseChangeAfterMove();
    if (!m_hasRow)
        raise(ErrNoCurrentRecord, QStringLiteral("Table %1 has no current record to edit").arg(m_stored));
    if (m_events.beforeEdit)
        m_events.beforeEdit(*this);
    const bool took = lockForChange();
    Record fresh;
    if (!fetchByRowid(m_row.rowid, fresh)) {
        if (took)
            unlockRow();
        raise(ErrNoCurrentRecord, QStringLiteral("Record/key deleted. Table: %1").arg(m_stored));
    }
    m_editLock = took;
    m_row = fresh;
    m_edit = fresh;
    m_modified = false;
    setState(Edit);
    notifyDataChange(-1);
}

void Table::post()
{
    checkOpen();
    if (m_state != Edit && m_state != Insert)
        raise(ErrNotEditing, QStringLiteral("Table %1 is not in edit or insert mode").arg(m_stored));
    if (m_events.beforePost)
        m_events.beforePost(*this);
    const int n = int(m_def.fields.size());
    const QList<FieldDef> &fields = std::as_const(m_def).fields;
    const QList<QVariant> &values = std::as_const(m_edit).values;
    for (int i = 0; i < n; ++i) {
        const FieldDef &f = fields[i];
        if (f.required && f.kind != FieldKind::AutoInc && isNull(values[i]))
            raise(ErrRequiredField,
                QStringLiteral("Field '%1' must have a value. Table: %2").arg(m_columns[i], m_stored));
    }
    // A held append writes nothing through the connection: no statement of
    // it can meet a connection made again, and the table lock is confirmed
    // below as for any other row.
    const bool held = m_state == Insert && m_heldAppends;
    // A transaction looks at the database's folder as it begins and ends.
    if (!held && !m_db->inTransaction())
        m_db->confirmFolder();
    std::optional<RelyingOnLocks> relying;
    if (m_state == Insert && !held)
        relying.emplace(m_db->connection(), [this] { confirmTableLock(); });
    else if (m_state == Edit)
        relying.emplace(m_db->connection(), [this] {
            confirmTableLock();
            confirmRowLock();
        });
    confirmTableLock();
    const QString &context = m_context;
    if (held) {
        std::vector<QVariant> &rows = *m_heldAppends;
        if (rows.capacity() - rows.size() < size_t(n))
            rows.reserve(std::max(2 * rows.capacity(), rows.size() + size_t(n)));
        for (const QVariant &value : values)
            rows.emplace_back(value);
        m_edit.rowid = 0;
    } else if (m_state == Insert) {
        const QList<int> &autoFields = m_autoFields;
        const bool own = !autoFields.isEmpty() && !m_db->inTransaction();
        // Values reserved for a field whose step has not gone out yet are
        // taken by this INSERT itself, the first for this row: one round
        // trip for the step and the row.
        int stepping = -1;
        qint64 steps = 0;
        bool inserted = false;
        try {
            if (own)
                m_db->startTransaction();
            for (int i : std::as_const(autoFields)) {
                if (stepping < 0) {
                    steps = m_db->takeDeferredIds(m_stored, m_columns[i]);
                    if (steps > 0) {
                        stepping = i;
                        continue;
                    }
                }
                m_edit.values[i] = m_db->nextAutoIncrement(m_stored, m_columns[i]);
            }
            if (stepping >= 0) {
                if (!m_insertStepping || m_insertSteppingField != stepping) {
                    QStringList marks;
                    for (int i = 0; i < n; ++i)
                        marks.append(i == stepping ? m_db->connection().counterStepValue() : QStringLiteral("?"));
                    m_insertStepping = std::make_unique<SqlStatement>(*m_db,
                        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)%4, %5")
                            .arg(Query::quoteIdentifier(m_stored), m_quoted.join(QLatin1String(", ")),
                                marks.join(QLatin1String(", ")), m_db->connection().returningRowid(),
                                m_quoted[stepping]));
                    m_insertSteppingField = stepping;
                }
                int position = 1;
                for (int i = 0; i < n; ++i) {
                    if (i == stepping) {
                        m_insertStepping->bind(position++, steps);
                        m_insertStepping->bind(position++, steps);
                        m_insertStepping->bind(position++, m_stored);
                        m_insertStepping->bind(position++, m_columns[i]);
                    } else {
                        m_insertStepping->bind(position++, values[i]);
                    }
                }
                if (!m_insertStepping->step(context))
                    raise(ErrGeneral, QStringLiteral("Table %1: the new row was not answered").arg(m_stored));
                const qint64 rowid = m_insertStepping->columnInt64(0);
                const qint64 first = m_insertStepping->columnInt64(1);
                m_insertStepping->reset();
                const int field = std::exchange(stepping, -1);
                if (first > 0) {
                    m_edit.values[field] = first;
                    m_edit.rowid = rowid;
                    m_db->keepReservedRun(m_stored, m_columns[field], first + 1, steps - 1);
                    inserted = true;
                } else {
                    // No counter for the field yet (the table's first row,
                    // or emptied meanwhile): the row goes again, numbered
                    // once the counter is made.
                    SqlStatement remove(*m_db,
                        QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(Query::quoteIdentifier(m_stored)));
                    remove.bind(1, rowid);
                    remove.step(context);
                    m_db->reserveAutoIncrement(m_stored, m_columns[field], int(steps));
                    m_edit.values[field] = m_db->nextAutoIncrement(m_stored, m_columns[field]);
                }
            }
            if (!inserted && !m_insert) {
                m_insert = std::make_unique<SqlStatement>(*m_db,
                    QLatin1String("INSERT INTO ") + Query::quoteIdentifier(m_stored) + m_names->insertColumns
                        + m_db->connection().returningRowid());
            }
            if (!inserted) {
                for (int i = 0; i < n; ++i)
                    m_insert->bind(i + 1, values[i]);
                if (m_insert->step(context)) {
                    // The engine answers the insert with the new rowid.
                    m_edit.rowid = m_insert->columnInt64(0);
                    m_insert->reset();
                } else {
                    m_edit.rowid = m_insert->insertedRowid();
                }
            }
            if (own)
                m_db->commit();
        } catch (...) {
            if (own) {
                try {
                    m_db->rollback();
                } catch (...) { }
            } else if (stepping >= 0 && m_db->inTransaction()) {
                // The values go to the next row that asks, in their order.
                try {
                    m_db->reserveAutoIncrement(m_stored, m_columns[stepping], int(steps));
                } catch (...) { }
            }
            for (int i : std::as_const(autoFields))
                m_edit.values[i] = QVariant();
            throw;
        }
    } else {
        confirmRowLock();
        if (!m_update) {
            m_update = std::make_unique<SqlStatement>(*m_db,
                QLatin1String("UPDATE ") + Query::quoteIdentifier(m_stored) + QLatin1String(" SET ")
                    + m_names->updateSets + QLatin1String(" WHERE rowid = ?"));
        }
        for (int i = 0; i < n; ++i)
            m_update->bind(i + 1, values[i]);
        m_update->bind(n + 1, m_row.rowid);
        m_update->step(context);
        if (m_update->changes() == 0)
            raise(ErrNoCurrentRecord, QStringLiteral("Record/key deleted. Table: %1").arg(m_stored));
        m_edit.rowid = m_row.rowid;
    }
    relying.reset();
    releaseEditLock();
    std::swap(m_row, m_edit);
    m_hasRow = true;
    m_modified = false;
    m_eof = m_bof = false;
    m_state = Browse;
    if (m_emitStateChanged)
        emit stateChanged();
    if (m_emitPosted)
        emit posted();
    notifyDataChange(-1);
    if (m_events.afterPost)
        m_events.afterPost(*this);
}

void Table::cancel()
{
    checkOpen();
    if (m_state != Edit && m_state != Insert)
        return;
    if (m_events.beforeCancel)
        m_events.beforeCancel(*this);
    releaseEditLock();
    m_edit = Record();
    m_modified = false;
    setState(Browse);
    emit cancelled();
    notifyDataChange(-1);
    if (m_events.afterCancel)
        m_events.afterCancel(*this);
    // A change the data folder's replacement refused: the cursor shows the
    // folder there now, where the change is made again. One that cannot
    // go over is told at its next step.
    try {
        followFolder();
    } catch (const Exception &) { }
}

void Table::deleteRecord()
{
    checkOpen();
    if (m_state == Insert) {
        cancel();
        return;
    }
    if (m_state == Browse && followFolder())
        refuseChangeAfterMove();
    if (!m_hasRow)
        raise(ErrNoCurrentRecord, QStringLiteral("Table %1 has no current record to delete").arg(m_stored));
    if (!m_db->inTransaction())
        m_db->confirmFolder();
    if (m_events.beforeDelete)
        m_events.beforeDelete(*this);
    std::optional<RelyingOnLocks> relying(std::in_place, m_db->connection(), [this] {
        confirmTableLock();
        confirmRowLock();
    });
    confirmTableLock();
    bool took = false;
    try {
        took = lockForChange();
        if (!took)
            confirmRowLock();
        if (!m_delete)
            m_delete = std::make_unique<SqlStatement>(
                *m_db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(Query::quoteIdentifier(m_stored)));
        m_delete->bind(1, m_row.rowid);
        m_delete->step(m_context);
    } catch (...) {
        relying.reset();
        if (took)
            unlockRow();
        throw;
    }
    relying.reset();
    // The row is gone: its lock goes with it.
    unlockRow();
    m_editLock = false;
    m_edit = Record();
    m_modified = false;
    if (m_state != Browse)
        setState(Browse);
    const Record gone = m_row;
    Record r;
    if (seekFiltered(true, gone, 0, r)) {
        setCurrent(r);
        m_eof = m_bof = false;
    } else if (seekFiltered(false, gone, 0, r)) {
        setCurrent(r);
        m_eof = true;
        m_bof = false;
    } else {
        clearCurrent();
        m_eof = m_bof = true;
    }
    emit deleted();
    if (m_events.afterDelete)
        m_events.afterDelete(*this);
    afterMove();
}

void Table::refresh()
{
    checkOpen();
    checkBrowseMode();
    if (followFolder())
        return;
    m_readAhead = ReadAhead();
    Record r;
    if (m_hasRow && fetchByRowid(m_row.rowid, r)) {
        setCurrent(r);
        emit scrolled();
        notifyDataChange(-1);
        return;
    }
    if (m_hasRow) {
        const Record gone = m_row;
        if (seekFiltered(true, gone, 0, r) || seekFiltered(false, gone, 0, r)) {
            setCurrent(r);
            afterMove();
            return;
        }
    }
    first();
}

} // namespace kwa::db
