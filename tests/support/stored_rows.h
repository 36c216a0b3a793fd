#pragma once

#include "platform/db/database.h"
#include "platform/db/table.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

// Every row's stored values of a table, in key order: what a test compares
// before and after an operation that must keep or give back a table exactly.
inline QList<QList<QVariant>> StoredRows(const std::shared_ptr<kwa::db::Database> &db, const QString &table)
{
    QList<QList<QVariant>> rows;
    kwa::db::Table t(db, table);
    t.open();
    for (bool more = t.first(); more; more = t.next()) {
        QList<QVariant> row;
        for (int i = 0; i < t.fieldCount(); ++i)
            row.append(t.field(i).storedValue());
        rows.append(row);
    }
    return rows;
}
