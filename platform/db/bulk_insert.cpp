#include "platform/db/bulk_insert.h"

#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "platform/db/database_internal.h"
#include "platform/db/query.h"

#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <vector>

namespace kwa::db {

namespace {

// The most parameters one statement of a batch takes (the least any engine
// allows), the most rows it holds, and the fewest rows written in batches.
constexpr size_t MaxParameters = 999;
constexpr size_t MaxBatchRows = 64;
constexpr size_t BatchedFromRows = 128;

// How the rows given for a table go into it: which value each column takes,
// the columns' quoted names and storage types. It depends on nothing but the
// table's name and fields, the fields given and the mapped field's name, and
// is made again whenever one of those differs in anything from the call it
// was made for.
struct RowPlan
{
    // The parameters in the order of the table's fields written: each takes
    // a value of the row, or, for an auto-increment field, its counter.
    struct Parameter
    {
        int value = -1; // position in a row; -1 for an auto-increment field
        QString field;
        bool mapped = false;
    };

    QString table;
    QList<FieldDef> tableFields;
    QList<FieldDef> given;
    QString mappedField;

    std::vector<Parameter> parameters;
    QString quotedTable;
    QStringList columns;
    QStringList types;
    // The columns whose values are worked out here (a counter, a mapped id).
    std::vector<size_t> computed;
};

RowPlan makePlan(const TableDef &target, const QList<FieldDef> &fields, const QString &mappedField)
{
    RowPlan plan;
    plan.table = target.name;
    plan.tableFields = target.fields;
    plan.given = fields;
    plan.mappedField = mappedField;
    plan.quotedTable = Query::quoteIdentifier(target.name);
    for (const FieldDef &field : target.fields) {
        RowPlan::Parameter parameter;
        parameter.field = field.name;
        if (field.kind != FieldKind::AutoInc) {
            for (qsizetype i = 0; i < fields.size(); ++i) {
                if (fields[i].name.compare(field.name, Qt::CaseInsensitive) == 0) {
                    parameter.value = int(i);
                    break;
                }
            }
            if (parameter.value < 0)
                continue;
            parameter.mapped = !mappedField.isEmpty() && field.name.compare(mappedField, Qt::CaseInsensitive) == 0;
        }
        if (parameter.value < 0 || parameter.mapped)
            plan.computed.push_back(plan.parameters.size());
        plan.columns.append(Query::quoteIdentifier(field.name));
        plan.types.append(sqlType(field.kind));
        plan.parameters.push_back(parameter);
    }
    return plan;
}

// The plan for a call: one kept from an earlier call when everything it
// depends on is equal (compared whole, so a table made again with other
// fields under the same name, or other fields given, gets a new plan).
// A few are kept, for the few tables a program writes in turn; a caller
// holds its own until it is done (one may be let go of meanwhile).
std::shared_ptr<const RowPlan> planFor(const TableDef &target, const QList<FieldDef> &fields, const QString &mappedField)
{
    constexpr size_t KeptPlans = 8;
    thread_local std::vector<std::shared_ptr<const RowPlan>> kept;
    for (const std::shared_ptr<const RowPlan> &plan : kept) {
        if (plan->table == target.name && plan->mappedField == mappedField && plan->tableFields == target.fields
            && plan->given == fields)
            return plan;
    }
    if (kept.size() >= KeptPlans)
        kept.erase(kept.begin());
    kept.push_back(std::make_shared<const RowPlan>(makePlan(target, fields, mappedField)));
    return kept.back();
}

} // namespace

qint64 appendStoredRows(Database &db, const QString &name, const QList<FieldDef> &fields,
    const std::vector<QVariant> &values, const QString &mappedField, const std::map<qint64, qint64> &mapping)
{
    const TableDef target = db.tableDef(name);
    const QString context = QStringLiteral("Table %1").arg(target.name);
    const std::shared_ptr<const RowPlan> planHeld = planFor(target, fields, mappedField);
    const RowPlan &plan = *planHeld;
    using Parameter = RowPlan::Parameter;
    const std::vector<Parameter> &parameters = plan.parameters;
    const size_t width = size_t(fields.size());
    const size_t rows = width == 0 ? 0 : values.size() / width;
    if (parameters.empty() || rows == 0)
        return 0;

    // Many rows go in batches, several rows to one INSERT, so that the
    // statement's own work (its cursors, its end) runs once a batch rather
    // than once a row; a batch keeps within the parameters every engine takes
    // in one statement. A statement of a batch costs more to prepare than it
    // saves on a few rows: those go one to a statement. The rows after the
    // last whole batch go in one statement of their own (kept by the
    // connection for the next insert of as many rows).
    const size_t batch = std::clamp<size_t>(MaxParameters / parameters.size(), 1, MaxBatchRows);
    const bool batched = rows >= BatchedFromRows;
    const auto prepare = [&](size_t count) {
        QStringList marks;
        for (size_t i = 0; i < parameters.size(); ++i)
            marks.append(QStringLiteral("?"));
        const QString rowMarks = QLatin1Char('(') + marks.join(QLatin1String(", ")) + QLatin1Char(')');
        QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                          .arg(plan.quotedTable, plan.columns.join(QLatin1String(", ")));
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                sql += QLatin1String(", ");
            sql += rowMarks;
        }
        return db.connection().prepare(sql, false, context);
    };

    // The value of a row for a parameter, as the statements below bind it.
    const auto valueOf = [&](size_t row, const Parameter &parameter) -> QVariant {
        if (parameter.value < 0)
            return QVariant(db.nextAutoIncrement(target.name, parameter.field));
        const QVariant &value = values[row * width + size_t(parameter.value)];
        if (parameter.mapped && value.typeId() == QMetaType::LongLong) {
            const auto to = mapping.find(*static_cast<const qint64 *>(value.constData()));
            if (to != mapping.end())
                return QVariant(qint64(to->second));
        }
        return value;
    };

    Transaction transaction(db);
    const Database::WriteHold hold = db.holdForWrite(target.name);
    // A server takes the rows in one go where it can: a round trip or two
    // for the lot instead of one a row.
    if (rows > 1 && db.connection().copiesRows()) {
        // The counters' values are taken before the rows go, a row's after
        // another's: the engine answers nothing else while it takes them.
        // Those and the mapped values are kept here for the time of the
        // copy; every other value goes from the caller's rows as it is.
        const size_t columnCount = parameters.size();
        const std::vector<size_t> &computed = plan.computed;
        std::vector<QVariant> own(rows * computed.size());
        std::vector<const QVariant *> cells(rows * columnCount);
        for (size_t row = 0; row < rows; ++row) {
            size_t next = 0;
            const QVariant **cell = cells.data() + row * columnCount;
            for (size_t p = 0; p < columnCount; ++p) {
                const Parameter &parameter = parameters[p];
                if (next < computed.size() && computed[next] == p) {
                    QVariant &kept = own[row * computed.size() + next++];
                    kept = valueOf(row, parameter);
                    cell[p] = &kept;
                } else {
                    cell[p] = &values[row * width + size_t(parameter.value)];
                }
            }
        }
        if (db.connection().copyRows(plan.quotedTable, plan.columns, plan.types, rows, cells.data(), context)) {
            transaction.commit();
            return qint64(rows);
        }
    }
    std::unique_ptr<backend::Statement> several;
    std::unique_ptr<backend::Statement> rest;
    std::unique_ptr<backend::Statement> one;
    for (size_t first = 0; first < rows;) {
        const size_t left = rows - first;
        const size_t count = !batched ? 1 : std::min(left, batch);
        std::unique_ptr<backend::Statement> &insert = count == batch ? several : count > 1 ? rest : one;
        if (!insert)
            insert = prepare(count);
        int index = 1;
        for (size_t row = first; row < first + count; ++row) {
            for (const Parameter &parameter : parameters)
                insert->bind(index++, valueOf(row, parameter));
        }
        insert->step(context);
        first += count;
    }
    transaction.commit();
    return qint64(rows);
}

} // namespace kwa::db
