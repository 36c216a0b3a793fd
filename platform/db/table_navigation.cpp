/*
 * Moves a table's cursor, counts its rows and turns the current row into a bookmark and back. The
 * moves first settle a pending edit, then look for a record in a local variable, and only then
 * replace the current row and set the bof and eof flags. Signals and handlers for the move run
 * last, so listeners see it finished. Counting leaves the cursor alone and stays in SQL unless a
 * filter predicate has to test the rows.
 */
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/db/table_internal.h"

namespace kwa::db {

using namespace detail;

// ---------------------------------------------------------------------------
// Moves

void Table::setCurrent(const Record &record)
{
    m_row = record;
    m_hasRow = true;
}

void Table::clearCurrent()
{
    m_row = Record();
    m_hasRow = false;
}

void Table::notifyDataChange(int field)
{
    if (m_emitFieldChanged)
        emit fieldChanged(field);
    if (m_events.dataChange)
        m_events.dataChange(*this, field);
}

void Table::afterMove()
{
    // Detail tables restart on scrolled, so when it is emitted before the handlers, those in the
    // same thread already show their new rows to them.
    if (m_emitScrolled)
        emit scrolled();
    notifyDataChange(-1);
    if (m_events.afterScroll)
        m_events.afterScroll(*this);
}

void Table::checkBrowseMode()
{
    // An untouched edit or insert is dropped, a changed one is posted; if post raises, the caller
    // stops before it has moved.
    if (m_state == Edit || m_state == Insert) {
        if (m_modified)
            post();
        else
            cancel();
    }
}

bool Table::first()
{
    return moveToEnd(true);
}

bool Table::last()
{
    return moveToEnd(false);
}

bool Table::next()
{
    return moveBy(true);
}

bool Table::prior()
{
    return moveBy(false);
}

bool Table::moveToEnd(bool forward)
{
    checkOpen();
    checkBrowseMode();
    followFolder();
    Record r;
    const bool ok = firstVisible(forward, r);
    if (ok)
        setCurrent(r);
    else
        clearCurrent();
    // Bof after First, eof after Last; both when no row is visible.
    (forward ? m_bof : m_eof) = true;
    (forward ? m_eof : m_bof) = !ok;
    afterMove();
    return ok;
}

bool Table::moveBy(bool forward)
{
    checkOpen();
    checkBrowseMode();
    Record r;
    if (!m_hasRow || !seekFiltered(forward, m_row, 0, r)) {
        (forward ? m_eof : m_bof) = true;
        // The cursor keeps its row and no move is announced: after next() on the last of 3 rows,
        // row 3 is still current, with eof set.
        return false;
    }
    moveTo(r);
    return true;
}

void Table::moveTo(const Record &record)
{
    setCurrent(record);
    // Both flags drop even when the record is the first or last row; first(), last() or a move
    // past an end sets them again.
    m_eof = m_bof = false;
    afterMove();
}

int Table::recordCount()
{
    checkOpen();
    if (m_masterEmpty)
        return 0;
    // The predicate is a C++ function that SQL cannot evaluate, so the rows meeting the other
    // conditions are read and tested one by one.
    if (m_filtered && m_predicate) {
        SqlStatement s(*m_db,
            QStringLiteral("SELECT %1 FROM %2%3")
                .arg(m_selectList, Query::quoteIdentifier(m_stored), whereClause({})),
            false);
        int index = 1;
        bindBase(s, index);
        int count = 0;
        Record r;
        while (readRowKeep(s, r)) {
            if (passes(r))
                ++count;
        }
        return count;
    }
    SqlStatement &s = cached(statementKey(TagCount, true, 0, 0, 0), [&]() {
        return QStringLiteral("SELECT count(*) FROM %1%2")
            .arg(Query::quoteIdentifier(m_stored), whereClause({}));
    });
    int index = 1;
    bindBase(s, index);
    s.step(m_context);
    const int count = int(s.columnInt64(0));
    s.reset();
    return count;
}

bool Table::isEmpty()
{
    checkOpen();
    if (m_masterEmpty)
        return true;
    if (m_filtered && m_predicate) {
        Record r;
        return !firstVisible(true, r);
    }
    SqlStatement &s = cached(statementKey(TagExists, true, 0, 0, 0), [&]() {
        return QStringLiteral("SELECT 1 FROM %1%2 LIMIT 1")
            .arg(Query::quoteIdentifier(m_stored), whereClause({}));
    });
    int index = 1;
    bindBase(s, index);
    const bool any = s.step(m_context);
    s.reset();
    return !any;
}

// ---------------------------------------------------------------------------
// Bookmarks

Bookmark Table::bookmark() const
{
    if (!isOpen() || !m_hasRow)
        return Bookmark();
    return Bookmark(m_row.rowid);
}

bool Table::bookmarkValid(const Bookmark &bookmark)
{
    checkOpen();
    Record r;
    return bookmark.isValid() && fetchByRowid(bookmark.m_rowid, r);
}

void Table::gotoBookmark(const Bookmark &bookmark)
{
    checkOpen();
    checkBrowseMode();
    if (!bookmark.isValid())
        raise(ErrNoCurrentRecord, QStringLiteral("Table %1: invalid bookmark").arg(m_stored));
    Record r;
    if (!fetchByRowid(bookmark.m_rowid, r))
        raise(ErrNoCurrentRecord,
            QStringLiteral("Table %1: the bookmarked record no longer exists").arg(m_stored));
    // Reached only with a record in hand, so a failed fetch leaves the cursor where it was.
    moveTo(r);
}

} // namespace kwa::db
