/*
 * Finds rows by key or by field values, and limits the rows the cursor shows by range, master row
 * or filter. The searches settle a pending edit, look for a record without touching the cursor and
 * move it on a hit; a miss leaves it in place, except in findNearest. The limits are stored first,
 * then the conditions or master values they affect are refreshed, viewChanged is emitted and the
 * cursor goes to the first row. TableModel reloads on that signal, so it must come after the
 * refresh.
 */
#include "platform/db/backend.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/db/table_internal.h"

namespace kwa::db {

using namespace detail;

// ---------------------------------------------------------------------------
// Searches

bool Table::findKey(const QVariantList &values)
{
    checkOpen();
    checkBrowseMode();
    followFolder();
    const QList<QVariant> key = storedKey(values);
    const int k = int(key.size());
    Record r;
    // The second k holds the result to the whole key given; findNearest passes 0 there and so
    // accepts a later row.
    bool found = seek(true, key, k, nullptr, true, k, r);
    while (found && !passes(r)) {
        // The search writes its result into r, so the row it starts from is kept in a copy.
        const Record from = r;
        found = seekFiltered(true, from, k, r);
    }
    if (!found)
        return false;
    moveTo(r);
    return true;
}

bool Table::findNearest(const QVariantList &values)
{
    checkOpen();
    checkBrowseMode();
    followFolder();
    const QList<QVariant> key = storedKey(values);
    Record r;
    bool found = seek(true, key, int(key.size()), nullptr, true, 0, r);
    if (found && !passes(r)) {
        const Record from = r;
        found = seekFiltered(true, from, 0, r);
    }
    // No row at or after the key: the last row is the nearest. With keys 10, 20 and 30, looking
    // for 25 stops on 30 by the seek, and looking for 35 stops on 30 here. The result is false
    // only when no row is visible.
    if (!found)
        return last();
    moveTo(r);
    return true;
}

bool Table::locate(const QString &fields, const QVariant &value, int options)
{
    const QStringList names = splitFieldList(fields);
    QVariantList values;
    // A single field takes the value whole, even if it is a list; several fields need a list with
    // one value each.
    if (names.size() == 1)
        values.append(value);
    else
        values = value.toList();
    return locate(names, values, options);
}

bool Table::locate(const QStringList &fields, const QVariantList &values, int options)
{
    checkOpen();
    checkBrowseMode();
    followFolder();
    if (fields.size() != values.size() || fields.isEmpty())
        raise(ErrGeneral, QStringLiteral("Table %1: locate needs one value per field").arg(m_stored));
    if (m_masterEmpty)
        return false;
    // Conditions and parameters grow together: each question mark needs its value in the same
    // order, and IS NULL takes none. For two text fields A and B with the values Sm and empty
    // text, an exact search gives A = ? and B IS NULL with one parameter; a partial one gives only
    // the substr test on A, with two.
    QStringList extra;
    QList<QVariant> params;
    for (int i = 0; i < fields.size(); ++i) {
        const int f = fieldIndexOrRaise(fields[i]);
        const FieldDef &def = m_def.fields[f];
        const QString col = m_quoted.at(f);
        if (isTextKind(def.kind)) {
            const QString text = values[i].toString();
            if (text.isEmpty() && !(options & loPartialKey)) {
                extra.append(col + QLatin1String(" IS NULL"));
                continue;
            }
            // Case is folded on both sides, the column in SQL and the value by foldCase; folding
            // just one would miss matches.
            const bool noCase = options & loCaseInsensitive;
            const auto compared = [&](const QString &expression) {
                return noCase ? m_db->connection().noCase(expression) : expression;
            };
            if (options & loPartialKey) {
                if (text.isEmpty())
                    continue;
                extra.append(compared(QStringLiteral("substr(%1, 1, ?)").arg(col)) + QLatin1String(" = ?"));
                params.append(m_db->connection().storedLength(text));
                params.append(noCase ? foldCase(text) : text);
            } else {
                extra.append(compared(col) + QLatin1String(" = ?"));
                params.append(noCase ? foldCase(text) : text);
            }
            continue;
        }
        const QVariant stored = values::toStored(def, values[i]);
        // In SQL an equality test with NULL is never true, so a null value needs its own
        // condition.
        if (isNull(stored))
            extra.append(col + QLatin1String(" IS NULL"));
        else {
            extra.append(col + QLatin1String(" = ?"));
            params.append(stored);
        }
    }
    SqlStatement s(*m_db,
        QStringLiteral("SELECT %1 FROM %2%3%4")
            .arg(m_selectList, Query::quoteIdentifier(m_stored), whereClause(extra), orderBy(true)),
        false);
    // The table's own conditions hold the first placeholders; bindBase advances index past them,
    // and the search values follow.
    int index = 1;
    bindBase(s, index);
    for (const QVariant &v : std::as_const(params))
        s.bind(index++, v);
    Record r;
    bool found = false;
    // Rows come in the cursor's order from the start of the view, wherever the cursor stands, so
    // the first that passes is the first match.
    while (!found && readRowKeep(s, r))
        found = passes(r);
    s.reset();
    if (!found)
        return false;
    moveTo(r);
    return true;
}

// ---------------------------------------------------------------------------
// Ranges, master-detail, filters

void Table::setRange(const QVariantList &start, const QVariantList &end)
{
    checkOpen();
    // A pending edit is settled while the old range is still in force.
    checkBrowseMode();
    if (m_order.empty())
        raise(ErrNoSuchIndex, QStringLiteral("Table %1: a range needs an active index").arg(m_stored));
    m_rangeStart = storedKey(start);
    m_rangeEnd = storedKey(end);
    m_rangeActive = true;
    restartView();
}

void Table::cancelRange()
{
    checkOpen();
    // With no range to cancel, a pending edit is left open and the cursor does not move.
    if (!m_rangeActive)
        return;
    checkBrowseMode();
    m_rangeActive = false;
    restartView();
}

void Table::setMasterSource(Table *master, const QString &masterFields, const QString &detailFields)
{
    setMasterSource(master, splitFieldList(masterFields), splitFieldList(detailFields));
}

void Table::setMasterSource(Table *master, const QStringList &masterFields, const QStringList &detailFields)
{
    if (master == this)
        raise(ErrGeneral, QStringLiteral("Table %1 cannot be its own master").arg(m_name));
    if (master && (masterFields.isEmpty() || masterFields.size() != detailFields.size()))
        raise(ErrGeneral, QStringLiteral("Table %1: master and detail fields must pair up").arg(m_name));
    // The old links go first: a former master would otherwise keep restarting this table, and
    // setting the same master twice would restart it twice per signal.
    for (const auto &c : std::as_const(m_masterConnections))
        disconnect(c);
    m_masterConnections.clear();
    m_master = master;
    m_masterFields = master ? masterFields : QStringList();
    m_detailFieldNames = master ? detailFields : QStringList();
    if (master) {
        for (auto signal :
            {&Table::scrolled, &Table::posted, &Table::deleted, &Table::opened, &Table::closed})
            m_masterConnections.append(connect(master, signal, this, &Table::masterChanged));
    }
    if (isOpen()) {
        checkBrowseMode();
        restartView();
    }
}

void Table::restartView()
{
    rebuildConditions();
    updateMasterValues();
    emit viewChanged();
    first();
}

void Table::masterChanged()
{
    if (!isOpen())
        return;
    checkBrowseMode();
    // Only the master's values are refreshed, not the conditions. The first() below can emit
    // scrolled in turn, which passes the change on to this table's own details.
    updateMasterValues();
    emit viewChanged();
    first();
}

void Table::setFilter(const QString &expression)
{
    const QString old = m_filterText;
    m_filterText = expression;
    if (isOpen() && m_filtered)
        refilter([&] { m_filterText = old; });
}

void Table::setFilterPredicate(std::function<bool(Table &)> predicate)
{
    m_predicate = std::move(predicate);
    // The predicate is tested on rows already read and is no part of the SQL conditions, so they
    // are not rebuilt.
    if (isOpen() && m_filtered) {
        checkBrowseMode();
        emit viewChanged();
        first();
    }
}

void Table::setFiltered(bool on)
{
    if (m_filtered == on)
        return;
    m_filtered = on;
    if (isOpen())
        refilter([&] { m_filtered = !on; });
}

// The caller has already changed its setting and passes undo to put it back. If the new conditions
// cannot be built, the old ones are restored and the exception goes on to the caller, with no
// viewChanged and no move to the first row.
void Table::refilter(const std::function<void()> &undo)
{
    checkBrowseMode();
    try {
        rebuildConditions();
    } catch (...) {
        // A filter that cannot be used leaves the old one in force.
        undo();
        rebuildConditions();
        updateMasterValues();
        throw;
    }
    updateMasterValues();
    emit viewChanged();
    first();
}

} // namespace kwa::db
