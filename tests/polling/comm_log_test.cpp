#include "core/global_databases.h"
#include "platform/base/exception.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "polling/comm_log.h"
#include "tests/polling/foreign_sql.h"
#include "tests/support/other_connection.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <functional>

// The communications log's rows against a log table that another copy of the
// program or another PC changes between the rows: every row still lands
// whole, or fails with the check's text, never into a table the check would
// have refused.

namespace {

class CommLogTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dataFolder = root.makeDir(QStringLiteral("Data"));
        auto config = kwa::dbconfig::EngineConfig::load();
        config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"),
            QStringLiteral("PATH:") + kwa::paths::toWindows(dataFolder));
        config.save();
        data = OpenEngineDatabase(GetDataAliasName());
    }

    // A session's whole row: appended, then finished.
    int LogSession(const QString &machine, const QString &lines)
    {
        TCommLogStart start;
        start.StartTime = 45000.5;
        start.StoreNumber = 7;
        start.MachineNumber = 3;
        start.MachineId = machine;
        start.CommType = QStringLiteral("Poll");
        const int id = AppendCommLogRow(start);
        FinishCommLogRow(id, start, 45000.5 + 65.0 / 86400.0, QStringLiteral("Good"), lines);
        return id;
    }

    // "MachineID", "Duration", "Result" and "LogEntry" of every row.
    QList<QStringList> Rows()
    {
        kwa::db::Table log(data, commlog::TableName);
        log.open();
        QList<QStringList> rows;
        for (bool more = log.first(); more; more = log.next()) {
            QStringList row;
            for (const QString &field : {commlog::MachineID, commlog::Duration, commlog::Result, commlog::LogEntry})
                row.append(log.fieldByName(field).asString());
            rows.append(row);
        }
        return rows;
    }

    TempRoot root;
    QString dataFolder;
    std::shared_ptr<kwa::db::Database> data;
};

// A session's row finished after the table changed under it (its data folder
// replaced by a copy meanwhile), or whose start could never be written (no
// ID): where the row under its ID is gone, or is another machine's, or there
// is none, the session's own row is written whole with its start, and the
// other row is left as it is.
TEST_F(CommLogTable, ASessionFinishesItsOwnRowWhateverTheTableNowHoldsUnderItsId)
{
    struct Case
    {
        const char *label;
        const char *change;
        QList<QStringList> othersLeft;
    };
    const Case cases[] = {
        {"gone", "DELETE FROM CommLog WHERE ID = %1", {}},
        {"another machine's row under the ID", "UPDATE CommLog SET MachineID = 'OTHER' WHERE ID = %1",
            {{QStringLiteral("OTHER"), QString(), QString(), QString()}}},
        {"its start never written", nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (data->tableExists(commlog::TableName))
            RunSql(dataFolder, "DELETE FROM CommLog");
        TCommLogStart start;
        start.StartTime = 45000.5;
        start.MachineId = QStringLiteral("M3");
        start.CommType = QStringLiteral("Poll");
        int id = 0;
        if (c.change) {
            id = AppendCommLogRow(start);
            RunSql(dataFolder, QString::fromLatin1(c.change).arg(id).toUtf8().constData());
        }
        FinishCommLogRow(id, start, 45000.5 + 65.0 / 86400.0, QStringLiteral("Good"), QStringLiteral("lines"));
        QList<QStringList> expected = c.othersLeft;
        expected.append({QStringLiteral("M3"), QStringLiteral("0:01:05"), QStringLiteral("Good"), QStringLiteral("lines")});
        EXPECT_EQ(Rows(), expected);
    }
}

TEST_F(CommLogTable, RowLandsWholeAfterTheTableWasDroppedOrCutDownElsewhere)
{
    struct Case
    {
        const char *label;
        std::function<void(OtherConnection &)> change;
        int rowsKept;
    };
    const Case cases[] = {
        {"dropped", [](OtherConnection &c) { c.dropTable(commlog::TableName); }, 0},
        {"an older table without the log entry",
            [](OtherConnection &c) { c.dropField(commlog::TableName, commlog::LogEntry); }, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (data->tableExists(commlog::TableName))
            data->dropTable(commlog::TableName);
        // Two sessions: the second finds its check remembered.
        LogSession(QStringLiteral("M1"), QStringLiteral("first"));
        LogSession(QStringLiteral("M2"), QStringLiteral("second"));

        OtherConnection elsewhere(*data);
        c.change(elsewhere);
        LogSession(QStringLiteral("M3"), QStringLiteral("line 1\nline 2"));
        const QList<QStringList> rows = Rows();
        ASSERT_EQ(rows.size(), c.rowsKept + 1);
        EXPECT_EQ(rows.last(),
            QStringList({QStringLiteral("M3"), QStringLiteral("0:01:05"), QStringLiteral("Good"),
                QStringLiteral("line 1\nline 2")}));
    }
}

// A log table another program made with a field of another kind: no row is
// written, and every session's attempt raises the check's text.
TEST_F(CommLogTable, TableTheCheckRefusesStopsEveryRowWithItsText)
{
    LogSession(QStringLiteral("M1"), QStringLiteral("first"));
    LogSession(QStringLiteral("M2"), QStringLiteral("second"));
    OtherConnection(*data).changeField(commlog::TableName, commlog::Result, QStringLiteral("Long"), 0);

    const QString text = QStringLiteral("Table CommLog: field \"Result\" is Long, expected Alpha(20)");
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        TCommLogStart start;
        start.MachineId = QStringLiteral("M3");
        try {
            AppendCommLogRow(start);
            ADD_FAILURE() << "the row was written";
        } catch (const Exception &error) {
            EXPECT_EQ(error.message(), text);
        }
        try {
            FinishCommLogRow(1, start, 45001.0, QStringLiteral("Good"), QStringLiteral("late"));
            ADD_FAILURE() << "the row was finished";
        } catch (const Exception &error) {
            EXPECT_EQ(error.message(), text);
        }
        EXPECT_EQ(CheckCommLogTable(), text);
    }
    EXPECT_EQ(Rows().size(), 2);
}

} // namespace
