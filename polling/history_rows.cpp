#include "polling/history_rows.h"

#include "core/bde_odb_driver.h"
#include "platform/db/query.h"
#include "polling/history.h"

using kwa::db::Query;
using kwa::db::SqlStatement;

TEventRows::TEventRows(tEventFile &file)
{
    TObjectDatabase *database = file.Database();
    auto *driver = database ? dynamic_cast<TBdeOdbDriver *>(&database->Driver()) : nullptr;
    if (!driver || !driver->EngineDatabase())
        throw Exception(QStringLiteral("The events of %1 cannot be listed").arg(file.TableName()));
    m_db = driver->EngineDatabase();

    // The order of the file's index on "HisEvId", ties by row as the table
    // cursor breaks them.
    const kwa::db::TableDef def = m_db->tableDef(file.TableName());
    const QString key = QStringLiteral("HisEvId");
    QString order = Query::quoteIdentifier(kwa::db::fieldColumnName(key));
    for (const kwa::db::IndexDef &index : def.indexes) {
        if (index.fields.size() == 1 && index.fields.front().compare(key, Qt::CaseInsensitive) == 0) {
            if (index.options & kwa::db::ixCaseInsensitive)
                order += QLatin1String(" COLLATE NOCASE");
            if (index.options & kwa::db::ixDescending)
                order += QLatin1String(" DESC");
            break;
        }
    }
    const QString table = Query::quoteIdentifier(m_db->storedName(file.TableName()));
    m_countSql = QStringLiteral("SELECT count(*) FROM %1").arg(table);
    m_readSql = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3, rowid LIMIT ?1 OFFSET ?2")
                    .arg(Query::quoteIdentifier(kwa::db::fieldColumnName(TBdeOdbDriver::ObjectColumn)), table,
                        order);
}

TEventRows::~TEventRows() = default;

int TEventRows::Count() const
{
    SqlStatement count(*m_db, m_countSql, false);
    return count.step() ? int(count.columnInt64(0)) : 0;
}

std::vector<std::unique_ptr<tHistoryEvent>> TEventRows::Read(int first, int count) const
{
    std::vector<std::unique_ptr<tHistoryEvent>> events;
    SqlStatement read(*m_db, m_readSql);
    read.bind(1, qint64(count));
    read.bind(2, qint64(first));
    while (read.step())
        events.push_back(ReadUnattachedEvent(read.column(0).toByteArray()));
    read.reset();
    return events;
}
