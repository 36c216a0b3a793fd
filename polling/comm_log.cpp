/*
 * Writes a session's log row in two steps: AppendCommLogRow creates it and returns its ID, and
 * FinishCommLogRow finds it again and fills in the end. The caller carries the same TCommLogStart
 * through both, because it identifies the row and can rebuild a lost one. Both steps open the
 * checked table afresh inside RetryWhileBusy. FinishCommLogRowLater queues the second step on the
 * event loop and turns its failures into posted messages.
 */
#include "polling/comm_log.h"

#include "core/global_databases.h"
#include "core/table_check.h"
#include "core/value_formats.h"
#include "platform/base/exception.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/eventloop/idle.h"
#include "platform/ui/message_dialogs.h"
#include "registers/transfer_staging.h"

#include <QCoreApplication>

#include <cmath>

using kwa::db::FieldKind;

kwa::db::TableDef CommLogDefinition()
{
    kwa::db::TableDef def;
    def.name = commlog::TableName;
    // Four names carry a display name after the semicolon; the code looks these fields up by the
    // part before it.
    def.fields = {
        {commlog::ID, FieldKind::AutoInc, 0},
        {commlog::StartTime, FieldKind::Timestamp, 0},
        {commlog::EndTime, FieldKind::Timestamp, 0},
        {commlog::Duration, FieldKind::Alpha, 20},
        {QStringLiteral("CommType;Comm Type"), FieldKind::Alpha, 30},
        {commlog::Result, FieldKind::Alpha, 20},
        {QStringLiteral("StoreNumber;Store Number"), FieldKind::Long, 0},
        {QStringLiteral("MachineNumber;Machine Number"), FieldKind::Long, 0},
        {QStringLiteral("MachineID;Machine ID"), FieldKind::Alpha, 30},
        {commlog::LogEntry, FieldKind::Memo, 0},
    };
    def.indexes = {{QString(), {commlog::ID}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    return def;
}

// An end before the start counts as no time and gives "0:00:00".
QString CommLogDuration(double start, double end)
{
    // Whole milliseconds first: a time of x.5 s stored as days comes back a
    // hair below or above it.
    const qint64 ms = std::max<qint64>(0, std::llround((end - start) * 86400000.0));
    // 3661500 ms plus 500 gives 3662 whole seconds, shown as "1:01:02", while 3661499 ms stays at
    // 3661 and shows "1:01:01".
    const qint64 seconds = (ms + 500) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString CheckCommLogTable()
{
    return CheckTableStructure(CommLogDefinition(), GetDataAliasName());
}

namespace {

// The log table, checked (see CheckTableStructure: a table that passed
// before and whose database has not changed since is not checked again) and
// open.
std::unique_ptr<kwa::db::Table> OpenLog()
{
    std::shared_ptr<kwa::db::Database> db = OpenEngineDatabase(GetDataAliasName());
    const QString text = CheckTableStructure(CommLogDefinition(), db);
    if (!text.isEmpty())
        throw Exception(text);
    auto table = std::make_unique<kwa::db::Table>(std::move(db), commlog::TableName);
    table->open();
    return table;
}

void PutStart(kwa::db::Table &table, const TCommLogStart &start)
{
    table.fieldByName(commlog::StartTime).setAsFloat(start.StartTime);
    table.fieldByName(commlog::StoreNumber).setAsInteger(start.StoreNumber);
    table.fieldByName(commlog::MachineNumber).setAsInteger(start.MachineNumber);
    // Cut to the field's width of 30 characters. IsRowOf cuts the machine id the same way;
    // otherwise a longer id would not match its own row.
    table.fieldByName(commlog::MachineID).setAsString(start.MachineId.left(30));
    table.fieldByName(commlog::CommType).setAsString(start.CommType.left(30));
}

// Whether the table's current row is the one the start wrote: the same
// machine and, to the millisecond, the same start time.
bool IsRowOf(kwa::db::Table &table, const TCommLogStart &start)
{
    if (table.fieldByName(commlog::MachineID).asString() != start.MachineId.left(30))
        return false;
    if (table.fieldByName(commlog::StartTime).isNull())
        return false;
    const double stored = DateTimeToDays(table.fieldByName(commlog::StartTime).asDateTime());
    // Days times 86400000 gives milliseconds. The margin absorbs what is lost in turning a day
    // fraction into a stored timestamp: 0.6 ms apart is the same row, 5 ms is not.
    return std::abs(stored - start.StartTime) * 86400000.0 < 2.0;
}

} // namespace

int AppendCommLogRow(const TCommLogStart &start)
{
    int id = 0;
    // A retry runs the whole block again with a newly opened table, so nothing in it relies on an
    // earlier attempt.
    RetryWhileBusy([&] {
        std::unique_ptr<kwa::db::Table> table = OpenLog();
        table->append();
        PutStart(*table, start);
        table->post();
        // Read after the post, since the table hands out the number itself.
        id = table->fieldByName(commlog::ID).asInteger();
    });
    return id;
}

void FinishCommLogRow(
    int id, const TCommLogStart &start, double endTime, const QString &result, const QString &logEntry)
{
    RetryWhileBusy([&] {
        std::unique_ptr<kwa::db::Table> table = OpenLog();
        // The order matters: locate makes the row current before IsRowOf reads it, and an id of 0
        // skips the search. An ID match alone is not enough, because a replaced table can use the
        // same number for another session.
        if (id > 0 && table->locate(commlog::ID, id) && IsRowOf(*table, start)) {
            table->edit();
        } else {
            table->append();
            PutStart(*table, start);
        }
        // Both branches leave a current row, whose own start time counts. If that is null the end
        // time stands in and the duration reads "0:00:00".
        const double began = table->fieldByName(commlog::StartTime).isNull()
            ? endTime
            : DateTimeToDays(table->fieldByName(commlog::StartTime).asDateTime());
        table->fieldByName(commlog::EndTime).setAsFloat(endTime);
        table->fieldByName(commlog::Duration).setAsString(CommLogDuration(began, endTime));
        table->fieldByName(commlog::Result).setAsString(result.left(20));
        table->fieldByName(commlog::LogEntry).setAsString(logEntry);
        table->post();
    });
}

bool IsFolderBusy(const std::exception &error)
{
    const auto *engine = dynamic_cast<const kwa::db::EDBEngineError *>(&error);
    return engine && engine->busy();
}

bool IsCommLogHeld(const std::exception &error)
{
    const auto *engine = dynamic_cast<const kwa::db::EDBEngineError *>(&error);
    return engine && (engine->code() == kwa::db::ErrTableLocked || engine->code() == kwa::db::ErrRecordLocked);
}

// The text in "then" follows a semicolon and precedes another sentence, so it has to be a clause
// with its own full stop.
QString CommLogErrorText(const std::exception &error, const QString &then)
{
    if (IsFolderBusy(error))
        return QStringLiteral("Communications log: another program on the data folder kept the log busy; %1 If it "
                              "stays busy, close the other programs that use the data folder.")
            .arg(then);
    if (IsCommLogHeld(error))
        return QStringLiteral("Communications log: another user has the log open (on another PC or in another "
                              "program); %1 Close the log's window there to let it be written.")
            .arg(then);
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        return QStringLiteral("Communications log: ") + own->message();
    return QStringLiteral("Communications log: ") + QString::fromUtf8(error.what());
}

bool FinishCommLogRowLater(
    int id, const TCommLogStart &start, double endTime, const QString &result, const QString &logEntry)
{
    QObject *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Captures by copy, because the caller's references may be gone when this runs. True from the
    // function means queued, not written.
    kwa::eventloop::runWhenIdle(app, [=] {
        // Errors end here as posted messages, since the caller has already returned.
        try {
            FinishCommLogRow(id, start, endTime, result, logEntry);
        } catch (const std::exception &error) {
            const QString began = DaysToDateTime(start.StartTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            kwa::ui::postMessage(CommLogErrorText(error,
                QStringLiteral("the row of the session of machine %1 that started %2 keeps no result.")
                    .arg(start.MachineId, began)));
        }
    });
    return true;
}
