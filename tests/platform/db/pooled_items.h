#pragma once

// The rows the tests through a connection pooler store: one named row
// appended to a folder's Items, alone or in a transaction of its own.

#include "platform/db/database.h"
#include "platform/db/table.h"

#include <memory>

inline void appendPooled(const std::shared_ptr<kwa::db::Database> &db, const QString &name, bool inTransaction)
{
    kwa::db::Table t(db, QStringLiteral("Items"));
    t.open();
    if (inTransaction)
        db->startTransaction();
    try {
        t.append();
        t.fieldByName(QStringLiteral("Name")).setAsString(name);
        t.post();
        if (inTransaction)
            db->commit();
    } catch (...) {
        if (inTransaction && db->inTransaction())
            db->rollback();
        throw;
    }
}
