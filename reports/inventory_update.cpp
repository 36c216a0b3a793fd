/*
 * Keeps the list of polls that still have to go to the inventory file and hands them over one at a
 * time. OpenInventoryTables makes missing tables and calls RebuildUpdatable, which fills Updatable
 * with the polls of AllPolls that match the criteria row and are not yet recorded in Updated.
 * ExportPollToInventory reads a poll's item rows, writes them through TInventoryFile and only
 * after the save records the poll in Updated and takes it out of Updatable. Updated knows a poll
 * by five of its values, not by its Poll Id.
 */
#include "reports/inventory_update.h"

#include "core/global_databases.h"
#include "core/value_formats.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "registers/ecr_rpt.h"
#include "reports/inventory_file.h"

#include <QList>

#include <cmath>
#include <limits>

using kwa::db::FieldKind;
using kwa::db::Query;
using kwa::db::Table;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");
const QString CriteriaTable = QStringLiteral("Qd4InventoryUpdate");
const QString UpdatedTable = QStringLiteral("Updated");
const QString UpdatableTable = QStringLiteral("Updatable");
const QString InventoryIndex = QStringLiteral("InventoryUpdate");
// The order is also the key order of Updated. ExportPollToInventory gathers a poll's values by
// this list and passes them to findKey, so list, key and values have to agree.
const QStringList FiveFields {QStringLiteral("Poll Date"), QStringLiteral("Ecr Date"), QStringLiteral("Machine Id"),
    QStringLiteral("Store Number"), QStringLiteral("Machine Number")};

QList<kwa::db::FieldDef> FiveFieldDefs()
{
    return {{QStringLiteral("Poll Date"), FieldKind::Timestamp}, {QStringLiteral("Ecr Date"), FieldKind::Timestamp},
        {QStringLiteral("Machine Id"), FieldKind::Alpha, 24}, {QStringLiteral("Store Number"), FieldKind::Long},
        {QStringLiteral("Machine Number"), FieldKind::Long}};
}

kwa::db::TableDef CriteriaDefinition()
{
    kwa::db::TableDef def;
    def.name = CriteriaTable;
    def.fields = {{QStringLiteral("Report Name"), FieldKind::Alpha, 24}, {QStringLiteral("Poll Type"), FieldKind::Alpha, 16},
        {QStringLiteral("Polled Area"), FieldKind::Alpha, 16}};
    def.indexes = {{QString(), {QStringLiteral("Report Name")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    return def;
}

kwa::db::TableDef UpdatedDefinition()
{
    kwa::db::TableDef def;
    def.name = UpdatedTable;
    def.fields = FiveFieldDefs();
    def.indexes = {{QString(), FiveFields, kwa::db::ixPrimary | kwa::db::ixUnique}};
    return def;
}

kwa::db::TableDef UpdatableDefinition()
{
    kwa::db::TableDef def;
    def.name = UpdatableTable;
    def.fields = QList<kwa::db::FieldDef> {{PollIdField, FieldKind::Long}} + FiveFieldDefs();
    // With Poll Id in the key, polls that agree in all five values can stand side by side, which
    // the key of Updated rules out.
    def.indexes = {{QString(), QStringList {PollIdField} + FiveFields, kwa::db::ixPrimary | kwa::db::ixUnique}};
    return def;
}

QString Quoted(const QString &name)
{
    return Query::quoteIdentifier(name);
}

// A thousandths-scaled value as the 32-bit integer the file's writer takes;
// a value outside that range is refused rather than wrapped.
int64_t ToInt32(double value, const QString &what, int row)
{
    // Rounding removes the binary noise of the caller's scaling: 0.29 * 100 comes out just under
    // 29 and becomes 29.
    const double rounded = std::round(value);
    // NaN makes both comparisons false, so isfinite has to catch it. As the values arrive scaled,
    // the upper bound means a quantity of 2147483.647 or an amount of 21474836.47.
    if (!std::isfinite(rounded) || rounded < double(std::numeric_limits<int32_t>::min())
        || rounded > double(std::numeric_limits<int32_t>::max()))
        throw EInventoryFileError(
            QStringLiteral("The %1 of item row %2 is outside the inventory file's range.").arg(what).arg(row));
    return int64_t(rounded);
}

} // namespace

bool FindPluReportTable(const QString &ecrRptClass, TPluReportTable &table)
{
    // One report class is known; for any other the table argument is left untouched, so the caller
    // must test the answer before using it.
    if (ecrRptClass != QLatin1String("tEcrRptKwa3000PLU"))
        return false;
    table = {QStringLiteral("tEcrRptKwa3000Plu"), QStringLiteral("Count"), QStringLiteral("Total"),
        QStringLiteral("Memory Number")};
    return true;
}

TdmInvtUpdate::TdmInvtUpdate(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("dmInvtUpdate"));
}

TdmInvtUpdate::~TdmInvtUpdate()
{
    CloseInventoryTables();
}

void TdmInvtUpdate::OpenInventoryTables()
{
    if (m_open)
        return;
    m_db = OpenEngineDatabase(GetDataAliasName());
    // Missing tables are made; one that exists is never replaced.
    m_db->createTableIfMissing(tEcrRpt::AllPollsDefinition());
    // An AllPolls table that already existed may lack this index, so it is tested separately. It
    // covers the three fields that the criteria are compared by, without case as in
    // RebuildUpdatable.
    if (!m_db->tableDef(QStringLiteral("AllPolls")).index(InventoryIndex))
        m_db->addIndex(QStringLiteral("AllPolls"),
            {InventoryIndex, {QStringLiteral("Report Name"), QStringLiteral("Poll Type"), QStringLiteral("Polled Area")},
                kwa::db::ixCaseInsensitive});
    if (!m_db->tableExists(CriteriaTable)) {
        kwa::db::Transaction transaction(*m_db);
        // Its first row goes in with the table, by the program that made it.
        if (m_db->createTableIfMissing(CriteriaDefinition())) {
            Table criteria(m_db, CriteriaTable);
            criteria.open();
            criteria.append();
            criteria.fieldByName(QStringLiteral("Report Name")).setAsString(QStringLiteral("PLU"));
            criteria.fieldByName(QStringLiteral("Poll Type")).setAsString(QStringLiteral("Z"));
            criteria.fieldByName(QStringLiteral("Polled Area")).setAsString(QStringLiteral("AREA 1"));
            criteria.post();
        }
        transaction.commit();
    }
    m_db->createTableIfMissing(UpdatedDefinition());
    m_db->createTableIfMissing(UpdatableDefinition());
    // Has to follow the creation of the tables: the rebuild reads AllPolls, the criteria and
    // Updated, and fills Updatable.
    RebuildUpdatable();
    m_updatable = std::make_unique<Table>(m_db, UpdatableTable);
    m_updatable->open();
    m_updatable->first();
    // Set last, so that after an exception on the way the next call goes through the steps again.
    m_open = true;
}

void TdmInvtUpdate::CloseInventoryTables()
{
    // The pointer is null before the first opening and after a close, so the destructor may come
    // here after an explicit close.
    if (m_updatable && m_updatable->isOpen())
        m_updatable->close();
    m_updatable.reset();
    m_open = false;
}

void TdmInvtUpdate::RebuildUpdatable()
{
    // Lets the list be rebuilt without OpenInventoryTables, provided the tables exist already.
    if (!m_db)
        m_db = OpenEngineDatabase(GetDataAliasName());
    Table criteria(m_db, CriteriaTable);
    criteria.open();
    // Only the first row counts. Without one the list is emptied below and nothing is put in.
    const bool hasCriteria = criteria.first();
    QStringList target {Quoted(PollIdField)};
    QStringList source {QStringLiteral("p.") + Quoted(PollIdField)};
    // A criterion's text and the poll's, the same without case as SQLite's
    // NOCASE tells on either engine.
    const auto sameNoCase = [this](const QString &field) {
        return Query::noCase(*m_db, QStringLiteral("p.") + Quoted(field)) + QStringLiteral(" = ")
            + Query::noCase(*m_db, QStringLiteral("?"));
    };
    QStringList matches;
    for (const QString &field : FiveFields) {
        target.append(Quoted(field));
        source.append(QStringLiteral("p.") + Quoted(field));
        // Unlike a plain equals sign, this also holds when both sides are null. Otherwise a poll
        // without a Machine Id would not match its own record in Updated and would be offered
        // again.
        matches.append(QStringLiteral("u.%1 IS NOT DISTINCT FROM p.%1").arg(Quoted(field)));
    }
    // One transaction holds the emptying and the refill, so a list that was emptied but not
    // refilled is not committed.
    kwa::db::Transaction transaction(*m_db);
    m_db->emptyTable(UpdatableTable);
    if (hasCriteria) {
        // The first arg call fills %1 to %9 and the second the %10 that is left.
        Query insert(m_db,
            QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 p WHERE %5 AND %6 AND %7 AND NOT EXISTS (SELECT 1 "
                           "FROM %8 u WHERE %9) ORDER BY p.%10")
                .arg(Quoted(UpdatableTable), target.join(QStringLiteral(", ")), source.join(QStringLiteral(", ")),
                    Quoted(m_db->storedName(QStringLiteral("AllPolls"))), sameNoCase(QStringLiteral("Report Name")),
                    sameNoCase(QStringLiteral("Poll Type")), sameNoCase(QStringLiteral("Polled Area")),
                    Quoted(UpdatedTable), matches.join(QStringLiteral(" AND ")))
                .arg(Quoted(PollIdField)));
        // The values are bound in the order of the question marks in %5, %6 and %7.
        insert.addBindValue(criteria.fieldByName(QStringLiteral("Report Name")).asString());
        insert.addBindValue(criteria.fieldByName(QStringLiteral("Poll Type")).asString());
        insert.addBindValue(criteria.fieldByName(QStringLiteral("Polled Area")).asString());
        insert.exec();
    }
    transaction.commit();
    // During the first opening m_updatable does not exist yet. On a later rebuild its rows have
    // been replaced by queries, so the cursor is set anew.
    if (m_updatable && m_updatable->isOpen())
        m_updatable->first();
}

// Answers an empty string on success and otherwise a message for the user. The returns before the
// closing transaction leave the poll unrecorded, so it can be tried again.
QString TdmInvtUpdate::ExportPollToInventory(int pollId, const QString &fileName)
{
    if (!m_open)
        OpenInventoryTables();
    if (m_updatable->isEmpty())
        return QStringLiteral("No more non-updated polls.");

    Table polls(m_db, QStringLiteral("AllPolls"));
    polls.open();
    if (!polls.locate(PollIdField, pollId))
        return QStringLiteral("Not Found");
    TPluReportTable report;
    if (!FindPluReportTable(polls.fieldByName(QStringLiteral("EcrRptClass")).asString(), report)
        || !m_db->tableExists(report.TableName))
        return QStringLiteral("Table Error");

    // The stored form is a number of days, which DaysToDateTime turns into a date and time.
    auto days = [&](const QString &field) { return polls.fieldByName(field).storedValue().toDouble(); };
    TInventoryPollHeader header;
    header.StoreNumber = polls.fieldByName(QStringLiteral("Store Number")).asInteger();
    header.MachineNumber = polls.fieldByName(QStringLiteral("Machine Number")).asInteger();
    header.MachineId = polls.fieldByName(QStringLiteral("Machine Id")).asString();
    header.EcrDate = DaysToDateTime(days(QStringLiteral("Ecr Date")));
    header.PollDate = DaysToDateTime(days(QStringLiteral("Poll Date")));
    header.ZCounter = polls.fieldByName(QStringLiteral("Z Counter")).asInteger();
    QList<QVariant> five;
    for (const QString &field : FiveFields)
        five.append(polls.fieldByName(field).value());

    try {
        // The items, checked before anything is written.
        struct Item
        {
            QString number;
            int64_t quantity;
            int64_t amount;
        };
        QList<Item> items;
        {
            Table rows(m_db, report.TableName);
            rows.open();
            rows.setFilter(QStringLiteral("[%1] = %2").arg(PollIdField).arg(pollId));
            rows.setFiltered(true);
            int row = 0;
            for (bool more = rows.first(); more; more = rows.next()) {
                // Skipped rows count too, so an error names the row's place among the poll's rows
                // and not the item's sequence number.
                ++row;
                const double count = rows.fieldByName(report.QuantityField).asFloat();
                // A row with a zero count is left out even when it has an amount.
                if (count == 0)
                    continue;
                const double memory = rows.fieldByName(report.ItemField).asFloat();
                // A count of 1.5 goes in as 1500 and an amount of 12.34 as 1234, the three and two
                // decimals that WriteItemRecord expects.
                items.append({QString::number(std::llround(memory)), ToInt32(count * 1000, QStringLiteral("quantity"), row),
                    ToInt32(rows.fieldByName(report.AmountField).asFloat() * 100, QStringLiteral("amount"), row)});
            }
        }
        // An exception from the header or an item comes before CloseInventoryFile saves, so the
        // file on disk stays as it was.
        TInventoryFile file;
        try {
            file.OpenInventoryFile(fileName);
        } catch (const EInventoryFileError &) {
            // A name too long, a file that cannot be opened or made, or one
            // that is damaged: nothing is written.
            return QStringLiteral("File Was Not Opened Correctly");
        }
        file.WritePollHeader(header);
        int sequence = 0;
        // The sequence runs over the kept items: of three rows whose second has a zero count, the
        // items get 1 and 2.
        for (const Item &item : items)
            file.WriteItemRecord(++sequence, item.number, item.quantity, item.amount);
        file.CloseInventoryFile();
    } catch (const EInventoryFileError &e) {
        return e.message();
    }

    // Handed over: recorded by its five values.
    kwa::db::Transaction transaction(*m_db);
    Table updated(m_db, UpdatedTable);
    updated.open();
    // The key is unique, and a poll exported before, or another with the same five values, already
    // has its row; appending a second would break the key.
    if (!updated.findKey(five)) {
        updated.append();
        for (int i = 0; i < FiveFields.size(); ++i)
            updated.fieldByName(FiveFields[i]).setValue(five[i]);
        updated.post();
    }
    Query remove(m_db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(Quoted(UpdatableTable), Quoted(PollIdField)));
    remove.addBindValue(pollId);
    remove.exec();
    transaction.commit();
    // The row was deleted by a query and not through this table object, so its cursor is moved to
    // a row that still exists, if there is one.
    m_updatable->first();
    return {};
}
