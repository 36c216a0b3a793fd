#include "platform/db/bulk_insert.h"
#include "platform/db/query.h"
#include "platform/db/row_locks.h"
#include "platform/db/table.h"
#include "tests/platform/db/engines.h"
#include "tests/support/helper_process.h"
#include "tests/support/temp_root.h"
#include "kwa_test_paths.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

#include <QFile>
#include <QStringList>
#include <QVariant>
#include <QTest>

using namespace kwa::db;

namespace {

// Another copy of the program that holds a lock on the table:
//   {folder, table, "row", n}, {folder, table, "open"} or {folder, table, "exclusive"}.
const QString LockHolder = QStringLiteral(KWA_DB_LOCK_HOLDER);

// The holder is another program on this PC (SQLite: the folder's lock
// file) or on another PC (the server: its own connection and root, one
// server database).
class RowLockTest : public ::testing::TestWithParam<EngineKind>
{
protected:
    void SetUp() override
    {
        KWA_USE_ENGINE(scope, GetParam(), root.path());
        if (GetParam() == EngineKind::PostgreSQL) {
            qputenv("KWA_LOCK_SERVER", scope.login.server.toUtf8());
            qputenv("KWA_LOCK_DATABASE", scope.login.database.toUtf8());
            qputenv("KWA_LOCK_USER", scope.login.user.toUtf8());
        }
        folder = root.makeDir("data");
        db = Database::open(folder);
        TableDef def;
        def.name = "Machines";
        def.fields = {{"Id", FieldKind::Long}, {"Name", FieldKind::Alpha, 20}};
        def.indexes = {{"", {"Id"}, ixPrimary}};
        db->createTable(def);
        Table t(db, "Machines");
        t.open();
        for (int i = 1; i <= 3; ++i) {
            t.append();
            t.fieldByName("Id").setAsInteger(i);
            t.fieldByName("Name").setAsString(QStringLiteral("Machine %1").arg(i));
            t.post();
        }
    }
    void TearDown() override
    {
        for (const char *name : {"KWA_LOCK_SERVER", "KWA_LOCK_DATABASE", "KWA_LOCK_USER"})
            qunsetenv(name);
    }

    // The schema the tables stand in, quoted, as SQL names it.
    QString quotedSchema()
    {
        QString schema = QStringLiteral("main");
        if (GetParam() == EngineKind::PostgreSQL) {
            Query current(db, QStringLiteral("SELECT current_schema()"));
            current.open();
            schema = current.field(0).asString();
        }
        return Query::quoteIdentifier(schema);
    }

    // A write of a case table: what it is, the write, and what it left once
    // it went (checked then; may be empty).
    struct HeldWrite
    {
        const char *what;
        std::function<void()> write;
        std::function<void()> went;
    };

    // Each write, run while another copy of the program has the Machines
    // table open exclusively, is refused with the lock's message and leaves
    // `state` as it was, outside any transaction; once the other copy has
    // let go, each goes (the engine notices its end soon after).
    void expectRefusedWhileHeldThenDone(const std::vector<HeldWrite> &writes, const std::function<QString()> &state)
    {
        const QString before = state();
        {
            HelperProcess holder(LockHolder, {folder, "Machines", "exclusive"});
            ASSERT_TRUE(holder.waitForLine("locked")) << holder.errors();
            for (const HeldWrite &w : writes) {
                SCOPED_TRACE(w.what);
                try {
                    w.write();
                    ADD_FAILURE() << "wrote into a table another process holds exclusively";
                } catch (const EDBEngineError &e) {
                    EXPECT_EQ(e.code(), ErrTableLocked) << e.message().toStdString();
                    EXPECT_EQ(e.message(), QStringLiteral("Table Machines is open exclusively by another user"));
                }
                EXPECT_EQ(state(), before);
                EXPECT_FALSE(db->inTransaction());
            }
        }
        for (const HeldWrite &w : writes) {
            SCOPED_TRACE(w.what);
            bool wrote = false;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    try {
                        w.write();
                        return wrote = true;
                    } catch (const EDBEngineError &e) {
                        if (e.code() != ErrTableLocked)
                            ADD_FAILURE() << e.message().toStdString();
                        return e.code() != ErrTableLocked;
                    }
                },
                10000));
            EXPECT_TRUE(wrote);
            if (wrote && w.went)
                w.went();
        }
    }

    TempRoot root;
    EngineScope scope;
    QString folder;
    std::shared_ptr<Database> db;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Engines, RowLockTest, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL),
    engineLabel);

TEST_P(RowLockTest, AnotherProcessHoldsARowUntilItDies)
{
    HelperProcess holder(LockHolder, {folder, "machines.db", "row", "2"});
    ASSERT_TRUE(holder.waitForLine("locked")) << holder.errors();

    Table t(db, "Machines");
    t.open();
    EXPECT_TRUE(t.lockRow()); // row 1 is free
    t.unlockRow();
    ASSERT_TRUE(t.findKey({2}));
    EXPECT_FALSE(t.lockRow());
    t.unlockRow(); // harmless without the lock
    try {
        t.edit();
        FAIL() << "edited a locked row";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrRecordLocked);
        EXPECT_TRUE(e.message().contains("Record locked by another user"));
    }
    EXPECT_EQ(t.state(), Table::Browse);

    holder.kill();
    // The server lets a dead client's locks go once it sees its connection
    // end, which may take a moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.lockRow(); }, 10000));
    t.edit();
    t.fieldByName("Name").setAsString("Mine");
    t.post();
}

TEST_P(RowLockTest, ExclusiveOpenRefusedWhileAnotherProcessHasTheTable)
{
    {
        HelperProcess holder(LockHolder, {folder, "Machines", "open"});
        ASSERT_TRUE(holder.waitForLine("locked")) << holder.errors();
        Table t(db, "Machines");
        try {
            t.open(true);
            FAIL() << "opened exclusively";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrTableLocked);
        }
        t.open(); // shared is fine
    }
    {
        HelperProcess holder(LockHolder, {folder, "Machines", "exclusive"});
        ASSERT_TRUE(holder.waitForLine("locked")) << holder.errors();
        Table t(db, "Machines");
        EXPECT_THROW(t.open(), EDBEngineError);
        holder.kill();
        const auto opensExclusively = [&] {
            try {
                t.open(true);
                return true;
            } catch (const EDBEngineError &) {
                return false;
            }
        };
        EXPECT_TRUE(QTest::qWaitFor(opensExclusively, 10000));
    }
}

// Writes that go past the table's cursors (rows appended in bulk, one row
// appended so, a change by SQL outside a transaction and inside one, one
// naming the table's schema, one behind WITH, rows deleted by a query that
// returns them, SQL the database runs, the table emptied) are refused while another copy of the program has the
// table open exclusively: the message names the table and nothing is
// written. Once the other copy has let go, each goes; and a table this copy
// has open exclusively itself takes them.
TEST_P(RowLockTest, WritesPastTheCursorsAreRefusedWhileAnotherProcessHasTheTableExclusively)
{
    const QList<FieldDef> fields = db->tableDef("Machines").fields;
    const QString schema = quotedSchema();
    const auto names = [&] {
        Query q(db, QStringLiteral("SELECT \"Name\" FROM \"Machines\" ORDER BY \"Id\""));
        q.open();
        QStringList all;
        for (bool more = q.first(); more; more = q.next())
            all.append(q.field(0).asString());
        return all.join(QLatin1Char(','));
    };
    struct Case
    {
        const char *what;
        std::function<void()> write;
        const char *after; // the names once it went
    };
    const Case cases[] = {
        {"bulk append",
            [&] {
                appendStoredRows(*db, "Machines", fields,
                    {QVariant(qint64(4)), QVariant(QStringLiteral("Four")), QVariant(qint64(5)),
                        QVariant(QStringLiteral("Five"))});
            },
            "Machine 1,Machine 2,Machine 3,Four,Five"},
        {"one row appended",
            [&] {
                appendStoredRows(*db, "Machines", fields, {QVariant(qint64(6)), QVariant(QStringLiteral("Six"))});
            },
            "Machine 1,Machine 2,Machine 3,Four,Five,Six"},
        {"SQL change",
            [&] {
                Query q(db, QStringLiteral("UPDATE \"Machines\" SET \"Name\" = ? WHERE \"Id\" = 1"));
                q.addBindValue(QStringLiteral("First"));
                q.exec();
            },
            "First,Machine 2,Machine 3,Four,Five,Six"},
        {"SQL delete in a transaction",
            [&] {
                Transaction transaction(*db);
                Query q(db, QStringLiteral("/* gone */ DELETE FROM \"Machines\" WHERE \"Id\" > 4"));
                q.exec();
                transaction.commit();
            },
            "First,Machine 2,Machine 3,Four"},
        {"SQL change naming the table's schema",
            [&] {
                Query(db, QStringLiteral("UPDATE %1.\"Machines\" SET \"Name\" = 'Second' WHERE \"Id\" = 2").arg(schema))
                    .exec();
            },
            "First,Second,Machine 3,Four"},
        {"SQL change behind WITH",
            [&] {
                Query(db, QStringLiteral("WITH third AS (SELECT 3 AS id) UPDATE \"Machines\" SET \"Name\" = 'Third' "
                                         "WHERE \"Id\" IN (SELECT id FROM third)"))
                    .exec();
            },
            "First,Second,Third,Four"},
        {"rows deleted by a query that returns them",
            [&] {
                Query q(db, QStringLiteral("DELETE FROM \"Machines\" WHERE \"Id\" = 4 RETURNING \"Id\""));
                q.open();
            },
            "First,Second,Third"},
        {"SQL run by the database",
            [&] { db->execute(QStringLiteral("UPDATE \"Machines\" SET \"Name\" = 'One' WHERE \"Id\" = 1")); },
            "One,Second,Third"},
        {"emptied", [&] { db->emptyTable("Machines"); }, ""},
    };
    std::vector<HeldWrite> writes;
    for (const Case &c : cases)
        writes.push_back({c.what, c.write, [&names, after = c.after] { EXPECT_EQ(names(), QString::fromLatin1(after)); }});
    expectRefusedWhileHeldThenDone(writes, names);

    Table own(db, "Machines");
    own.open(true);
    EXPECT_NO_THROW(appendStoredRows(*db, "Machines", fields, {QVariant(qint64(7)), QVariant(QStringLiteral("Own"))}));
    EXPECT_NO_THROW(Query(db, QStringLiteral("UPDATE \"Machines\" SET \"Name\" = 'Mine'")).exec());
    EXPECT_EQ(names(), QStringLiteral("Mine"));
    own.close();
}

// Changes of a table's structure, through the table layer (a field or an
// index added, an index dropped, the table's check restructuring it, a copy
// over it, the table dropped) or by SQL (an index made, an index dropped
// that is named apart from its table, a column added to the table named by
// its schema), are refused while another copy of the program has the table
// open exclusively, and change nothing; once it has let go, each goes.
TEST_P(RowLockTest, ChangesOfATablesStructureAreRefusedWhileAnotherProcessHasTheTableExclusively)
{
    const QString schema = quotedSchema();
    db->addIndex("Machines", {"ByName", {"Name"}, 0});
    TableDef spare;
    spare.name = "Spare";
    spare.fields = {{"Code", FieldKind::Long}};
    db->createTable(spare);
    TableDef described = db->tableDef("Machines");
    described.fields.append({"Checked", FieldKind::Long});
    // What is stored of the table: its definition and the columns the
    // engine gives.
    const auto shape = [&] {
        const TableDef def = db->tableDef("Machines");
        QStringList parts;
        for (const FieldDef &field : def.fields)
            parts.append(field.name);
        for (const IndexDef &index : def.indexes)
            parts.append(index.name);
        Query q(db, QStringLiteral("SELECT * FROM \"Machines\""));
        q.open();
        parts.append(QString::number(q.fieldCount()));
        return parts.join(QLatin1Char(','));
    };
    struct Case
    {
        const char *what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"field added", [&] { db->addField("Machines", {"Note", FieldKind::Alpha, 10}); }},
        {"index added", [&] { db->addIndex("Machines", {"ByIdName", {"Id", "Name"}, 0}); }},
        {"index dropped", [&] { db->dropIndex("Machines", "ByName"); }},
        {"restructured by its check", [&] { EXPECT_EQ(db->checkTable(described), QString()); }},
        {"index made by SQL",
            [&] { db->execute(QStringLiteral("CREATE INDEX \"Loose\" ON \"Machines\" (\"Name\")")); }},
        {"index dropped by SQL", [&] { Query(db, QStringLiteral("DROP INDEX \"Loose\"")).exec(); }},
        {"column added by SQL naming the schema",
            [&] {
                Query(db, QStringLiteral("ALTER TABLE %1.\"Machines\" ADD COLUMN \"Loose\" INTEGER").arg(schema))
                    .exec();
            }},
        {"copied over", [&] { db->copyTable("Spare", *db, "Machines"); }},
        {"dropped", [&] { db->dropTable("Machines"); }},
    };
    std::vector<HeldWrite> changes;
    for (const Case &c : cases)
        changes.push_back({c.what, c.change, {}});
    expectRefusedWhileHeldThenDone(changes, shape);
    EXPECT_FALSE(db->tableExists("Machines"));
}

TEST(RowLocksInMemory, DatabasesInMemoryNeverMeetEachOthersLocks)
{
    // Two decodes staging at once (in two copies of the program started from
    // one folder, or side by side in one): each stages into a database in
    // memory, with tables of the same name and rows of the same rowid.
    TempRoot root;
    root.makeCurrent();
    TableDef def;
    def.name = "AllPolls_1";
    def.fields = {{"Poll Id", FieldKind::Long}};
    std::vector<std::unique_ptr<Table>> tables;
    std::vector<std::shared_ptr<Database>> dbs;
    for (int i = 0; i < 2; ++i) {
        dbs.push_back(Database::openInMemory());
        dbs.back()->createTable(def);
        tables.push_back(std::make_unique<Table>(dbs.back(), "AllPolls_1"));
        Table &t = *tables.back();
        t.open(true);
        t.append();
        t.fieldByName("Poll Id").setAsInteger(i);
        t.post();
        EXPECT_TRUE(t.lockRow()) << i;
        t.edit();
        t.fieldByName("Poll Id").setAsInteger(10 + i);
        t.post();
    }
    // Nothing of theirs lands in the current folder.
    EXPECT_FALSE(QFile::exists(root.path() + "/" + LockFile::FileName));
    // Two cursors on one table in memory still see each other's locks.
    Table other(dbs.front(), "AllPolls_1");
    tables.front()->close();
    tables.front()->open();
    other.open();
    ASSERT_TRUE(tables.front()->first());
    ASSERT_TRUE(other.first());
    EXPECT_TRUE(tables.front()->lockRow());
    EXPECT_FALSE(other.lockRow());
}

TEST(RowLocksInMemory, ACursorsLocksGoWithIt)
{
    std::shared_ptr<Database> db = Database::openInMemory();
    TableDef def;
    def.name = "Staged_1";
    def.fields = {{"Poll Id", FieldKind::Long}};
    db->createTable(def);
    {
        Table seed(db, "Staged_1");
        seed.open();
        seed.append();
        seed.fieldByName("Poll Id").setAsInteger(1);
        seed.post();
    }
    Table reader(db, "Staged_1");
    {
        Table exclusive(db, "Staged_1");
        exclusive.open(true);
        EXPECT_THROW(reader.open(), EDBEngineError);
    }
    // A shared open, then a row lock that a second cursor meets until the
    // first lets go of the row or closes.
    reader.open();
    Table writer(db, "Staged_1");
    writer.open();
    EXPECT_THROW(Table(db, "Staged_1").open(true), EDBEngineError);
    ASSERT_TRUE(reader.first());
    ASSERT_TRUE(writer.first());
    EXPECT_TRUE(reader.lockRow());
    EXPECT_FALSE(writer.lockRow());
    reader.close();
    EXPECT_TRUE(writer.lockRow());
}
