#pragma once

#include "platform/db/definitions.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <map>
#include <vector>

namespace kwa::db {

class Database;

// Appends rows held in memory to the table `name` of `db` through prepared
// INSERTs (many rows go several to a statement), in the order given, inside
// the database's open transaction or one of its own. `values` holds the rows
// one after another, each as fields.size() stored values (as a cursor keeps
// them: qint64, double, QString, QByteArray, or invalid for an empty value)
// in the order of `fields`. The fields are matched to the table's by name once: a table
// field no value is given for stays empty, a given field the table lacks is
// left out, and an auto-increment field of the table takes its own next
// value. When `mappedField` names a field, its integer values found in
// `mapping` are written as what they map to. Raises EDBEngineError (the
// table's name in the message) and writes nothing when a row fails. Answers
// the number of rows written.
qint64 appendStoredRows(Database &db, const QString &name, const QList<FieldDef> &fields,
    const std::vector<QVariant> &values, const QString &mappedField = {},
    const std::map<qint64, qint64> &mapping = {});

} // namespace kwa::db
