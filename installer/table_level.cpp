/*
 * Puts one table through the database's table check and hands it back open and exclusive, whether
 * the check passes, reports a problem or raises. SetTableLevel is a short way into SetTableOption,
 * where the level is only validated before the check runs on the table's description.
 */
#include "installer/table_level.h"

#include "platform/db/table.h"

namespace kwa::installer {

using kwa::db::EDBEngineError;

void SetTableOption(kwa::db::Table &table, const QString &option, const QString &value)
{
    if (!table.isOpen())
        throw EDBEngineError(kwa::db::ErrNotOpen, QStringLiteral("Table must be open to complete restructure operation"));
    if (!table.isExclusive())
        throw EDBEngineError(kwa::db::ErrTableLocked,
            QStringLiteral("Table must be opened exclusively to complete restructure operation"));
    if (option.compare(QStringLiteral("LEVEL"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        if (value.toInt(&ok) < 1 || !ok)
            throw EDBEngineError(kwa::db::ErrInvalidDefinition, QStringLiteral("Invalid table level %1").arg(value));
    }
    // Both are fetched before the close because the check and its lookup of the description run
    // while the table is closed.
    const std::shared_ptr<kwa::db::Database> db = table.database();
    const QString name = table.tableName();
    table.close();
    QString problem;
    try {
        problem = db->checkTable(db->tableDef(name));
    } catch (...) {
        table.open(true);
        throw;
    }
    table.open(true);
    // A reported problem is raised only after the reopening, so the caller's table is usable in
    // its handler.
    if (!problem.isEmpty())
        throw EDBEngineError(kwa::db::ErrInvalidDefinition, problem);
}

void SetTableLevel(kwa::db::Table &table, int level)
{
    SetTableOption(table, QStringLiteral("LEVEL"), QString::number(level));
}

} // namespace kwa::installer
