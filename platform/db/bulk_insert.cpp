#include "platform/db/bulk_insert.h"

#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "platform/db/query.h"

#include <QStringList>

#include <memory>

namespace kwa::db {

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

    Transaction transaction(db);
    const std::unique_ptr<backend::Statement> insert = db.connection().prepare(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(Query::quoteIdentifier(target.name), columns.join(QLatin1String(", ")),
                marks.join(QLatin1String(", "))),
        false, context);
    for (size_t row = 0; row < rows; ++row) {
        const QVariant *rowValues = values.data() + row * width;
        for (size_t i = 0; i < parameters.size(); ++i) {
            const Parameter &parameter = parameters[i];
            const int index = int(i) + 1;
            if (parameter.value < 0) {
                insert->bind(index, QVariant(db.nextAutoIncrement(target.name, parameter.field)));
                continue;
            }
            const QVariant &value = rowValues[parameter.value];
            if (parameter.mapped && value.typeId() == QMetaType::LongLong) {
                const auto to = mapping.find(*static_cast<const qint64 *>(value.constData()));
                if (to != mapping.end()) {
                    insert->bind(index, QVariant(qint64(to->second)));
                    continue;
                }
            }
            insert->bind(index, value);
        }
        insert->step(context);
    }
    transaction.commit();
    return qint64(rows);
}

} // namespace kwa::db
