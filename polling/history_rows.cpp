/*
 * Reads events by position with SQL texts that the constructor builds once and each call runs on
 * the file's current database. Without an id list, Count and Read work on the whole table in key
 * order; with one, the list gives the count and the order, and each id is looked up by itself.
 */
#include "polling/history_rows.h"

#include <algorithm>

#include "core/bde_odb_driver.h"
#include "platform/db/query.h"
#include "polling/history.h"
#include "polling/object_rows.h"

using kwa::db::Query;
using kwa::db::SqlStatement;

TEventRows::TEventRows(tEventFile &file)
{
    // The order of the file's index on "HisEvId", ties by row as the table
    // cursor breaks them.
    const TEngineKey key = TEngineKey::Of(file, QStringLiteral("HisEvId"));
    m_db = key.db;
    const QString object = Query::quoteIdentifier(kwa::db::fieldColumnName(TBdeOdbDriver::ObjectColumn));
    // Should several rows share a key, the one with the lowest rowid is taken.
    m_findSql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4 ORDER BY rowid LIMIT 1")
                    .arg(object, key.table, key.compared, key.comparedValue(QStringLiteral("?1")));
    m_countSql = QStringLiteral("SELECT count(*) FROM %1").arg(key.table);
    m_readSql = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3%4, rowid LIMIT ?1 OFFSET ?2")
                    .arg(object, key.table, key.compared, key.direction);
}

TEventRows::TEventRows(tEventFile &file, QStringList ids)
    : TEventRows(file)
{
    m_byIds = true;
    m_ids = std::move(ids);
}

TEventRows::~TEventRows() = default;

const std::shared_ptr<kwa::db::Database> &TEventRows::Db() const
{
    m_db = m_db->now();
    return m_db;
}

int TEventRows::Count() const
{
    // Ids whose rows are gone still count here, so Read can return fewer events than this number
    // promises.
    if (m_byIds)
        return int(m_ids.size());
    SqlStatement count(*Db(), m_countSql, false);
    return count.step() ? int(count.columnInt64(0)) : 0;
}

std::vector<std::unique_ptr<tHistoryEvent>> TEventRows::Read(int first, int count) const
{
    std::vector<std::unique_ptr<tHistoryEvent>> events;
    if (m_byIds) {
        SqlStatement find(*Db(), m_findSql);
        // With ten ids, first 8 and count 5 read positions 8 and 9. The sum is made in qsizetype
        // so that a large count does not overflow int.
        for (int i = std::max(first, 0); i < std::min<qsizetype>(first + qsizetype(count), m_ids.size()); ++i) {
            find.bind(1, m_ids[i]);
            if (find.step())
                events.push_back(ReadUnattachedEvent(find.column(0).toByteArray()));
            // The statement is reused, so it is reset before the next id is bound.
            find.reset();
        }
        return events;
    }
    SqlStatement read(*Db(), m_readSql);
    read.bind(1, qint64(count));
    read.bind(2, qint64(first));
    while (read.step())
        events.push_back(ReadUnattachedEvent(read.column(0).toByteArray()));
    read.reset();
    return events;
}
