#include "core/global_databases.h"
#include "platform/base/exception.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "polling/comm_log.h"
#include "registers/transfer_staging.h"
#include "tests/polling/foreign_sql.h"
#include "tests/support/other_connection.h"
#include "tests/support/temp_root.h"

#include <QTimer>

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

// Another program holds the data folder's write lock as a session's row is
// started and finished: the row waits for the folder with the event loop
// running between its tries, and the engine holds none of the wait. The
// holder lets go from a timer, which could not run inside the engine's own
// wait, and the busy limit here is shorter than that wait: a row that waited
// inside the engine would give up at its first try.
TEST_F(CommLogTable, ARowWaitingForABusyFolderLeavesTheEventLoopRunningAndLandsOrIsRefusedAsBefore)
{
    LogSession(QStringLiteral("M1"), QStringLiteral("first"));
    const int oldLimit = TTransferStaging::BusyRetryLimitMs;
    const int oldPause = TTransferStaging::BusyRetryPauseMs;
    TTransferStaging::BusyRetryLimitMs = 3000;
    TTransferStaging::BusyRetryPauseMs = 20;

    struct Case
    {
        const char *label;
        int letGoAtTick; // 0: never
    };
    for (const Case c : {Case {"held throughout", 0}, Case {"let go during the wait", 3}}) {
        SCOPED_TRACE(c.label);
        OtherConnection other(*data);
        other.holdWriteLock();
        bool held = true;
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (++ticks == c.letGoAtTick) {
                other.release();
                held = false;
            }
        });
        ticker.start();

        TCommLogStart start;
        start.StartTime = 45000.5;
        start.MachineId = QStringLiteral("M2");
        start.CommType = QStringLiteral("Poll");
        QString refused;
        try {
            const int id = AppendCommLogRow(start);
            FinishCommLogRow(id, start, 45000.5 + 65.0 / 86400.0, QStringLiteral("Good"), QStringLiteral("second"));
        } catch (const kwa::db::EDBEngineError &error) {
            EXPECT_TRUE(error.busy());
            refused = error.message();
        }
        ticker.stop();
        if (held)
            other.release();

        EXPECT_GT(ticks, 0);
        QList<QStringList> expected = {{QStringLiteral("M1"), QStringLiteral("0:01:05"), QStringLiteral("Good"),
            QStringLiteral("first")}};
        if (c.letGoAtTick) {
            EXPECT_EQ(refused, QString());
            expected.append({QStringLiteral("M2"), QStringLiteral("0:01:05"), QStringLiteral("Good"),
                QStringLiteral("second")});
        } else {
            EXPECT_NE(refused, QString());
        }
        EXPECT_EQ(Rows(), expected);
    }
    TTransferStaging::BusyRetryLimitMs = oldLimit;
    TTransferStaging::BusyRetryPauseMs = oldPause;
}

} // namespace
