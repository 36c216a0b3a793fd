#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class TReportForm;

namespace kwa::db {
class Database;
class Table;
} // namespace kwa::db

// What the report objects and the poll browser do alike with a stored poll.

// Deletes the rows of one poll from a report table; nothing when the table
// has no poll id field.
void DeletePollRows(const std::shared_ptr<kwa::db::Database> &db, const QString &tableName, int32_t pollId);

// The closing steps of showing a stored poll through its form, once the
// form reads the report table: "No Data Available" with the poll's id when
// the poll index has no such poll, "No Data Available" when the report table
// has no row of it; otherwise the
// form is printed, or previewed with the waiting messages run.
void ShowPollForm(TReportForm &form, kwa::db::Table &polls, kwa::db::Table &table, int32_t pollId, bool print);
