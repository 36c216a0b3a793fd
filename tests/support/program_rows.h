#pragma once

#include "platform/db/table.h"
#include "registers/ecr_prg.h"
#include "registers/work_file.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// Helpers shared by the program and link tests and benchmarks.

// Rows of a test program table with the fields "Number" and "Name".
using ProgramRows = QList<std::pair<int, QString>>;

// Replaces every row of the program's table by these.
inline void SetProgramRows(tEcrPrg &prg, const ProgramRows &rows)
{
    kwa::db::Table *table = nullptr;
    prg.OpenTable(table);
    while (!table->isEmpty()) {
        table->first();
        table->deleteRecord();
    }
    for (const auto &[number, name] : rows) {
        table->append();
        table->fieldByName(QStringLiteral("Number")).setAsInteger(number);
        table->fieldByName(QStringLiteral("Name")).setAsString(name);
        table->post();
    }
    table->close();
}

// The rows of the program's table, in its order.
inline ProgramRows ProgramRowsOf(tEcrPrg &prg)
{
    kwa::db::Table *table = nullptr;
    prg.OpenTable(table);
    ProgramRows rows;
    for (bool more = table->first(); more; more = table->next())
        rows.append({table->fieldByName(QStringLiteral("Number")).asInteger(),
            table->fieldByName(QStringLiteral("Name")).asString()});
    table->close();
    return rows;
}

// The blocks of a block file (a work file, or a fixture in its format).
inline QList<QByteArray> WorkFileBlocks(const QString &path)
{
    TWorkFile file(path);
    file.OpenRead();
    const int32_t count = file.ReadCount();
    QList<QByteArray> blocks;
    for (int i = 0; i < count; ++i) {
        QByteArray block;
        file.ReadBlock(block);
        blocks.append(block);
    }
    return blocks;
}
