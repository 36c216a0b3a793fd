#pragma once

#include "platform/db/database.h"

#include <QString>

namespace kwa::db {
class Table;
}

// Raises a table to the table level the current program writes. The table
// layer has one storage format; raising the level is its table check on the
// table's stored description (missing fields and indexes are added, rows
// kept), run while nothing else holds the table.
namespace kwa::installer {

// The table must be open exclusively; it is closed for the change and open
// again afterwards, also when the change failed. Raises kwa::db::EDBEngineError.
void SetTableOption(kwa::db::Table &table, const QString &option, const QString &value);
void SetTableLevel(kwa::db::Table &table, int level);

} // namespace kwa::installer
