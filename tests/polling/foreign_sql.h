#pragma once

#include <QDir>
#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

// Runs a statement on the data folder's tables from a connection of its own,
// as another program would.
inline void RunSql(const QString &dataFolder, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QDir(dataFolder).filePath(QStringLiteral("tables.kwadb")).toUtf8().constData(), &db),
        SQLITE_OK);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}
