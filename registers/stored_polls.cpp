/*
 * Deletes one poll's rows from a report table by SQL, and shows a stored poll through its form
 * once two checks pass: the poll index must hold the id, then the report table must stand on a row
 * with a poll id. The report table is read where it stands, so the caller positions it first.
 */
#include "registers/stored_polls.h"

#include "core/global_databases.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/message_dialogs.h"
#include "registers/form_factories.h"

using kwa::db::Table;
using kwa::db::TableDef;

namespace {
const QString PollIdField = QStringLiteral("Poll Id");
} // namespace

void DeletePollRows(const std::shared_ptr<kwa::db::Database> &db, const QString &tableName, int32_t pollId)
{
    const TableDef def = db->tableDef(tableName);
    const kwa::db::FieldDef *field = def.field(PollIdField);
    if (!field)
        return;
    // SQL parameters cannot stand for table or column names, so these are quoted into the text and
    // only the id is bound.
    kwa::db::Query query(db,
        QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
            .arg(kwa::db::Query::quoteIdentifier(db->storedName(tableName)),
                kwa::db::Query::quoteIdentifier(kwa::db::fieldColumnName(field->name))));
    query.addBindValue(pollId);
    query.exec();
}

void ShowPollForm(TReportForm &form, Table &polls, Table &table, int32_t pollId, bool print)
{
    // A poll whose index row is gone (deleted meanwhile, or another copy of
    // the program removed it) is said to be so rather than shown as nothing.
    if (!polls.locate(PollIdField, pollId)) {
        kwa::ui::showMessage(
            QStringLiteral("No Data Available\nPoll Id %1 is not in the poll index.").arg(pollId));
        return;
    }
    // Each test guards those after it: the field is read only on an open, non-empty table that has
    // it.
    const bool noRows = !table.isOpen() || table.isEmpty() || !table.findField(PollIdField).isValid()
        || table.fieldByName(PollIdField).isNull();
    if (noRows) {
        kwa::ui::showMessage(QStringLiteral("No Data Available"));
        return;
    }
    if (print) {
        form.Print();
    } else {
        form.Preview();
        kwa::eventloop::processMessages();
    }
}
