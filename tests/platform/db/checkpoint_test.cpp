/*
 * Checks when a SQLite write-ahead log is copied back into the database file: once commits pause,
 * inside a commit that takes the log past its cap, after an open transaction or a close, and from
 * the event loop. The first three tests install a factory of hand-driven timers before they open a
 * database, so that time moves only through advance(). The copying is observed from outside, by
 * the size of the main file and its "-wal" neighbour, while a separate read-only connection counts
 * the rows against the running total of committed ones.
 */
#include "platform/db/checkpoints.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/eventloop/event_loop.h"
#include "tests/platform/db/table_defs.h"
#include "tests/support/temp_root.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <vector>

using namespace kwa::db;

namespace {

// Checkpoint timers that run when the test moves the time on.
class ManualTimers
{
public:
    // Registers itself with its owner by raw pointer for as long as it lives, so the ManualTimers
    // object has to outlive the timers it made.
    class Timer : public CheckpointTimer
    {
    public:
        Timer(ManualTimers &owner, std::function<void()> due)
            : m_owner(owner)
            , m_due(std::move(due))
        {
            m_owner.m_timers.push_back(this);
        }
        ~Timer() override { std::erase(m_owner.m_timers, this); }
        void start(int ms) override
        {
            // Starting a waiting timer again replaces its expiry: start(1000) at time 400 gives
            // 1400, whatever was set before.
            m_at = m_owner.m_now + ms;
        }
        bool isActive() const override { return m_at >= 0; }

    private:
        friend class ManualTimers;
        ManualTimers &m_owner;
        std::function<void()> m_due;
        // The expiry on the owner's clock, or -1 while idle.
        qint64 m_at = -1;
    };

    CheckpointTimerFactory factory()
    {
        return [this](std::function<void()> due) { return std::make_unique<Timer>(*this, std::move(due)); };
    }

    // Runs every timer that expires within `ms`, in the order they expire.
    void advance(qint64 ms)
    {
        const qint64 until = m_now + ms;
        // The search starts afresh after each callback, because a callback may start, create or
        // destroy timers and so change the list.
        for (;;) {
            Timer *next = nullptr;
            for (Timer *timer : m_timers) {
                if (timer->m_at >= 0 && timer->m_at <= until && (!next || timer->m_at < next->m_at))
                    next = timer;
            }
            if (!next)
                break;
            // The clock stands at the expiry during the callback, so a restart inside it counts
            // from there and can expire again within the same advance().
            m_now = next->m_at;
            // Made idle before the call; clearing it afterwards would wipe out a restart made by
            // the callback.
            next->m_at = -1;
            next->m_due();
        }
        m_now = until;
    }

    bool anyActive() const
    {
        return std::any_of(m_timers.begin(), m_timers.end(), [](const Timer *t) { return t->isActive(); });
    }

private:
    qint64 m_now = 0;
    std::vector<Timer *> m_timers;
};

TableDef notes()
{
    TableDef def;
    def.name = QStringLiteral("Notes");
    def.fields = {fd("Id", FieldKind::AutoInc), fd("Body", FieldKind::Blob)};
    def.indexes = {IndexDef {"", {"Id"}, ixPrimary}};
    return def;
}

class CheckpointTest : public ::testing::Test
{
protected:
    void SetUp() override { setCheckpointTimerFactory(timers.factory()); }
    void TearDown() override
    {
        // The installed factory points at this fixture's timers, so it is taken out before they
        // are destroyed.
        setCheckpointTimerFactory({});
        setCheckpointSettings({});
    }

    std::shared_ptr<Database> openNotes()
    {
        auto db = Database::open(data);
        // A test that opens the database a second time finds the table and its rows already there.
        if (!db->tableExists(QStringLiteral("Notes")))
            db->createTable(notes());
        return db;
    }

    // One transaction of `rows` rows of 1 KiB each.
    void commitRows(Database &db, int rows)
    {
        Table table(db.shared_from_this(), QStringLiteral("Notes"));
        table.open();
        Transaction transaction(db);
        for (int i = 0; i < rows; ++i) {
            table.append();
            table.fieldByName(QStringLiteral("Body")).setAsBytes(QByteArray(1024, char('a' + i % 26)));
            table.post();
        }
        transaction.commit();
        committed += rows;
    }

    qint64 fileSize(const Database &db, const char *suffix = "") const
    {
        return QFileInfo(db.filePath() + QLatin1String(suffix)).size();
    }

    // The rows another program's connection sees.
    qint64 rowsSeenByOther(const Database &db) const
    {
        sqlite3 *other = nullptr;
        EXPECT_EQ(sqlite3_open_v2(db.filePath().toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        // Stays -1 if the query cannot run, which no committed total equals.
        qint64 count = -1;
        if (sqlite3_prepare_v2(other, "SELECT count(*) FROM \"Notes\"", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        // Finalized first, since sqlite3_close() refuses a connection that still has statements.
        sqlite3_finalize(stmt);
        sqlite3_close(other);
        return count;
    }

    ManualTimers timers;
    TempRoot root;
    // Initialized from `root`, which therefore has to be declared above it.
    QString data = root.makeDir(QStringLiteral("Data"));
    qint64 committed = 0;
};

TEST_F(CheckpointTest, TheLogIsWrittenBackOnceCommitsPauseAndEveryCommitIsSeenMeanwhile)
{
    auto db = openNotes();
    // Lets a checkpoint due from creating the table run first, so that `start` is not disturbed by
    // it later.
    timers.advance(5000);
    const qint64 start = fileSize(*db);

    // Commits coming faster than the pause leave the file as it was; another
    // program reads each one from the log.
    for (int i = 0; i < 6; ++i) {
        commitRows(*db, 40);
        EXPECT_EQ(rowsSeenByOther(*db), committed);
        timers.advance(400);
        EXPECT_EQ(fileSize(*db), start) << "commit " << i;
    }
    EXPECT_TRUE(timers.anyActive());

    // With the 400 ms of the last round, 2500 ms have now passed since the last commit.
    timers.advance(2100);
    // The 240 bodies of 1 KiB alone take 245760 bytes.
    EXPECT_GT(fileSize(*db), start + 6 * 40 * 1024);
    EXPECT_FALSE(timers.anyActive());
    // All of the log went back: a checkpoint now has nothing left to copy.
    int log = -1;
    int done = -1;
    ASSERT_EQ(sqlite3_wal_checkpoint_v2(db->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done), SQLITE_OK);
    EXPECT_EQ(log, done);
    EXPECT_EQ(rowsSeenByOther(*db), committed);
}

TEST_F(CheckpointTest, ALogPastItsCapIsWrittenBackInsideTheCommitThatGrewIt)
{
    // A pause of 1000 ms and a cap of 98304 bytes. The 40 rounds below take 400 ms in all, so the
    // pause cannot be what writes the log back.
    setCheckpointSettings({1000, 96 * 1024});
    auto db = openNotes();
    timers.advance(5000);
    const qint64 start = fileSize(*db);

    // Commits that never pause: the log is written back as it passes the cap
    // and starts over, so that it stays near the cap.
    for (int i = 0; i < 40; ++i) {
        commitRows(*db, 16);
        timers.advance(10);
        // The bodies come to 640 KiB in total, so a log that never started over would break this
        // limit.
        EXPECT_LT(fileSize(*db, "-wal"), 200 * 1024) << "commit " << i;
    }
    // Asks for 30 of the 40 commits only, as the latest may still be in the log.
    EXPECT_GT(fileSize(*db), start + 30 * 16 * 1024);
    EXPECT_EQ(rowsSeenByOther(*db), committed);
}

TEST_F(CheckpointTest, ALogWaitingForItsPauseIsWholeAfterTheDatabaseCloses)
{
    {
        auto db = openNotes();
        commitRows(*db, 50);
        EXPECT_TRUE(timers.anyActive());
        // A transaction left open when the pause ends: written back after it.
        db->startTransaction();
        timers.advance(3000);
        EXPECT_TRUE(timers.anyActive());
        db->rollback();
    }
    // Closed with the checkpoint still waiting: its timer went with it.
    EXPECT_FALSE(timers.anyActive());
    timers.advance(5000);

    auto db = openNotes();
    EXPECT_EQ(rowsSeenByOther(*db), committed);
    Table table(db, QStringLiteral("Notes"));
    table.open();
    EXPECT_EQ(table.recordCount(), committed);
}

TEST_F(CheckpointTest, TheEventLoopRunsTheCheckpointOfItsOwnTimer)
{
    // Has to come before the database is opened, or its checkpoint would wait on a manual timer
    // that nobody advances.
    setCheckpointTimerFactory({});
    setCheckpointSettings({20, qint64(64) * 1024 * 1024});
    auto db = openNotes();
    kwa::eventloop::waitPumpingMessages(100);
    const qint64 start = fileSize(*db);
    commitRows(*db, 40);
    // Holds because no messages have been pumped since the commit, however long it took.
    EXPECT_EQ(fileSize(*db), start);
    QElapsedTimer waited;
    waited.start();
    while (fileSize(*db) == start && waited.elapsed() < 10000)
        kwa::eventloop::waitPumpingMessages(10);
    EXPECT_GT(fileSize(*db), start);
}

} // namespace
