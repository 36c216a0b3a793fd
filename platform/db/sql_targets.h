#pragma once

// Which tables a text of SQL may write into, read from the text itself (no
// engine asked): the tables a change (INSERT, REPLACE, UPDATE, DELETE,
// MERGE) names as its target, wherever it stands (behind WITH, inside a
// trigger's body), a name qualified by its schema ("main"."AllPolls",
// public.AllPolls) taken by its last part. Private to platform/db.

#include <QByteArray>
#include <QStringList>

namespace kwa::db {

struct SqlTargets
{
    // The tables the changes name as their target, each once.
    QStringList written;
    // Any other statement that is no plain read or transaction control (a
    // change of a table's structure: ALTER, DROP, CREATE INDEX, TRUNCATE,
    // REINDEX, ...): whose tables it changes cannot be told from its words,
    // so every table it names may be; `named` lists every name of the text
    // (and the table part of an index name, "Table$Index").
    bool structural = false;
    QStringList named;
    // A statement that only makes something new (CREATE TABLE, VIEW,
    // SEQUENCE, ...): it writes into no table that stands.
    bool makesNew = false;
};

SqlTargets sqlTargets(const QByteArray &sql);

} // namespace kwa::db
