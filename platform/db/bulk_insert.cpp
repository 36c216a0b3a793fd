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

} // namespace

qint64 appendStoredRows(Database &db, const QString &name, const QList<FieldDef> &fields,
    const std::vector<QVariant> &values, const QString &mappedField, const std::map<qint64, qint64> &mapping)
{
    const TableDef target = db.tableDef(name);
    const QString context = QStringLiteral("Table %1").arg(target.name);

    // The parameters in the order of the table's fields written: each takes
    // a value of the row, or, for an auto-increment field, its counter.
    struct Parameter
    {
        int value = -1; // position in a row; -1 for an auto-increment field
        QString field;
        bool mapped = false;
    };
    std::vector<Parameter> parameters;
    QStringList columns;
    QStringList marks;
    for (const FieldDef &field : target.fields) {
        Parameter parameter;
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
        columns.append(Query::quoteIdentifier(field.name));
        marks.append(QStringLiteral("?"));
        parameters.push_back(parameter);
    }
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
    const QString rowMarks = QLatin1Char('(') + marks.join(QLatin1String(", ")) + QLatin1Char(')');
    const QString head = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                             .arg(Query::quoteIdentifier(target.name), columns.join(QLatin1String(", ")));
    const auto prepare = [&](size_t count) {
        QString sql = head;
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
        QStringList types;
        for (const Parameter &parameter : parameters)
            types.append(sqlType(target.field(parameter.field)->kind));
        // The counters' values are taken before the rows go, a row's after
        // another's: the engine answers nothing else while it takes them.
        // Those and the mapped values are kept here for the time of the
        // copy; every other value goes from the caller's rows as it is.
        const size_t columnCount = parameters.size();
        std::vector<size_t> computed; // the columns whose values are kept here
        for (size_t p = 0; p < columnCount; ++p) {
            if (parameters[p].value < 0 || parameters[p].mapped)
                computed.push_back(p);
        }
        std::vector<QVariant> own(rows * computed.size());
        std::vector<const QVariant *> cells(rows * columnCount);
        for (size_t row = 0; row < rows; ++row) {
            size_t next = 0;
            for (size_t p = 0; p < columnCount; ++p) {
                const Parameter &parameter = parameters[p];
                const QVariant *&cell = cells[row * columnCount + p];
                if (next < computed.size() && computed[next] == p) {
                    QVariant &kept = own[row * computed.size() + next++];
                    kept = valueOf(row, parameter);
                    cell = &kept;
                } else {
                    cell = &values[row * width + size_t(parameter.value)];
                }
            }
        }
        const auto copied = [&](size_t row, size_t column) -> const QVariant & {
            return *cells[row * columnCount + column];
        };
        if (db.connection().copyRows(Query::quoteIdentifier(target.name), columns, types, rows, copied, context)) {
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
