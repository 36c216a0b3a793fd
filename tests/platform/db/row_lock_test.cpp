#include "platform/db/table.h"
#include "tests/support/helper_process.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>
#include <memory>

using namespace kwa::db;

namespace {

// Another copy of the program that holds a lock on the table:
//   {folder, table, "row", n}, {folder, table, "open"} or {folder, table, "exclusive"}.
const QString LockHolder = QStringLiteral(KWA_DB_LOCK_HOLDER);

class RowLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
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

    TempRoot root;
    QString folder;
    std::shared_ptr<Database> db;
};

} // namespace

TEST_F(RowLockTest, AnotherProcessHoldsARowUntilItDies)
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
    EXPECT_TRUE(t.lockRow());
    t.edit();
    t.fieldByName("Name").setAsString("Mine");
    t.post();
}

TEST_F(RowLockTest, ExclusiveOpenRefusedWhileAnotherProcessHasTheTable)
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
        t.open(true);
    }
}
