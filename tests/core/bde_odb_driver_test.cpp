/*
 * Checks the object database driver against real tables: the table type chosen from a database
 * name, the columns and indexes created, cursor moves, key violations, packing, transactions and
 * row locks. Tests go through the Engine struct, which opens a database and one object file in it,
 * and then work either on the file or on the driver below it with the file's handle. Both act on
 * the same cursor, so a Seek on the file decides which row a driver call locks. The lock tests
 * need a second process, because a lock held by the program itself does not block its own update.
 */
#include "core/bde_odb_driver.h"
#include "core/object_database.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/paths/paths.h"
#include "tests/core/odb_test_objects.h"
#include "tests/support/helper_process.h"
#include "tests/platform/db/engines.h"
#include "tests/support/temp_root.h"
#include "kwa_test_paths.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

using kwa::db::EDBEngineError;

namespace {

// An open object database with one Machine file in it. The file is made from the database and
// declared after it, so it is destroyed first.
struct Engine
{
    explicit Engine(const QString &databaseName)
        : database(std::make_unique<TObjectDatabase>(TBdeOdbDriver::DriverClass(), databaseName))
    {
        database->Open();
        // The descending option shows up in the ByName index, not in the MachineId key; the
        // expected index definitions below depend on it.
        file = std::make_unique<MachineFile>(*database, "Machine", TOdbIndexOptions {oioDescending});
        file->OpenOrCreate();
    }

    // The cast holds because the constructor creates the database with this driver's class.
    TBdeOdbDriver &driver() const { return static_cast<TBdeOdbDriver &>(database->Driver()); }
    // Asks the engine database for the definition, so a test sees the table as it was really
    // created.
    kwa::db::TableDef tableDef() const { return driver().EngineDatabase()->tableDef("Machine"); }

    std::unique_ptr<TObjectDatabase> database;
    std::unique_ptr<MachineFile> file;
};

// --- the table type and the table it creates ------------------------------

TEST(BdeOdbDriverTest, TableTypeFollowsTheDatabaseName)
{
    TempRoot root;
    addAlias(root, "PdxData", "PARADOX");
    addAlias(root, "DbfData", "DBASE");
    addAlias(root, "SqlData", "INTRBASE");
    struct Case
    {
        QString name;
        TBdeTableType type;
    };
    // A folder counts as Paradox in either path form. An alias follows the driver it was declared
    // with and is found whatever its case; INTRBASE ends up as ttDefault.
    const Case cases[] = {
        {root.makeDir("folder"), ttParadox},
        {kwa::paths::toWindows(root.makeDir("windows form")), ttParadox},
        {"PdxData", ttParadox},
        {"pdxdata", ttParadox},
        {"DbfData", ttDBase},
        {"SqlData", ttDefault},
    };
    for (const Case &c : cases) {
        TObjectDatabase database(TBdeOdbDriver::DriverClass(), c.name);
        database.Open();
        const auto &driver = static_cast<TBdeOdbDriver &>(database.Driver());
        EXPECT_EQ(driver.TableType(), c.type) << c.name.toStdString();
        // Only dBASE needs the extra check: its key index is created without the unique flag, so
        // the index cannot refuse a duplicate.
        EXPECT_EQ(driver.NeedsKeyCheckOnInsert(), c.type == ttDBase) << c.name.toStdString();
    }

    TObjectDatabase unknown(TBdeOdbDriver::DriverClass(), "NoSuchAlias");
    try {
        unknown.Open();
        ADD_FAILURE() << "an unknown alias opened";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), kwa::db::ErrNoSuchAlias);
    }
    // A failed Open must leave the database closed, not half open.
    EXPECT_FALSE(unknown.IsOpen());
}

TEST(BdeOdbDriverTest, ObjectTableColumnsAndIndexesPerTableType)
{
    using namespace kwa::db;
    TempRoot root;
    addAlias(root, "PdxData", "PARADOX");
    addAlias(root, "DbfData", "DBASE");
    addAlias(root, "SqlData", "INTRBASE");
    // The columns are the same for the three table types; only the key index differs.
    const QList<FieldDef> columns = {
        {"MachineId", FieldKind::Alpha, 31, false},
        {"Name", FieldKind::Alpha, 20, false},
        {"Object", FieldKind::Blob, 0, false},
    };
    struct Case
    {
        const char *alias;
        IndexDef key;
        IndexDef byName;
    };
    // Paradox gets a nameless primary key, the SQL alias a named unique index, and dBASE a named
    // index with no flags at all.
    const Case cases[] = {
        {"PdxData", {"", {"MachineId"}, ixPrimary | ixUnique}, {"ByName", {"Name"}, ixDescending}},
        {"SqlData", {"MachineId", {"MachineId"}, ixUnique}, {"ByName", {"Name"}, ixDescending}},
        {"DbfData", {"MachineId", {"MachineId"}, 0}, {"ByName", {"Name"}, ixDescending}},
    };
    for (const Case &c : cases) {
        Engine engine(c.alias);
        const TableDef def = engine.tableDef();
        EXPECT_EQ(def.fields, columns) << c.alias;
        EXPECT_EQ(def.indexes, QList<IndexDef>({c.key, c.byName})) << c.alias;
        // Whatever the engine calls it, the primary index answers to its
        // declared name right after the file is opened.
        EXPECT_EQ(engine.file->GetIndexName(), "MachineId") << c.alias;
    }
}

// --- indexes and moves ----------------------------------------------------

class ParadoxTest : public ::testing::TestWithParam<EngineKind>
{
protected:
    // The engine kind is chosen before Engine is built, because its constructor already opens the
    // database and creates the table.
    void SetUp() override
    {
        KWA_USE_ENGINE(scope, GetParam(), root.path());
        addAlias(root, "PdxData", "PARADOX");
        engine = std::make_unique<Engine>("PdxData");
    }

    MachineFile &file() { return *engine->file; }
    TBdeOdbDriver &driver() { return engine->driver(); }
    qint32 handle() { return engine->file->Handle(); }

    // Members are destroyed in reverse order: the open database goes first, then the engine scope,
    // and the folder last.
    TempRoot root;
    EngineScope scope;
    std::unique_ptr<Engine> engine;
};

TEST_P(ParadoxTest, NewTableIsEmpty)
{
    EXPECT_TRUE(driver().IsEmpty(handle()));
    EXPECT_EQ(driver().RecordCount(handle()), 0);
    // On an empty table the moves answer false; they do not throw.
    EXPECT_FALSE(driver().First(handle()));
    EXPECT_FALSE(driver().Last(handle()));
    EXPECT_FALSE(driver().Next(handle()));
}

TEST_P(ParadoxTest, IndexNamesSelectPrimaryAndSecondaryOrders)
{
    file().Put("B", "bravo");
    file().Put("C", "charlie");
    file().Put("A", "alpha");
    EXPECT_EQ(file().Walk(), QStringList({"A", "B", "C"}));

    file().SetIndexName("ByName");
    EXPECT_EQ(driver().GetIndexName(handle()), "ByName");
    EXPECT_EQ(file().Walk(), QStringList({"C", "B", "A"})); // names descending

    driver().SetIndexName(handle(), "MachineId");
    EXPECT_EQ(driver().GetIndexName(handle()), "MachineId");
    EXPECT_EQ(file().Walk(), QStringList({"A", "B", "C"}));
    ASSERT_TRUE(driver().Last(handle()));
    // Last stands on C, so two steps back reach B and A, and the third has nowhere to go.
    EXPECT_TRUE(driver().Prior(handle()));
    EXPECT_TRUE(driver().Prior(handle()));
    EXPECT_FALSE(driver().Prior(handle()));

    // The nearest key at or after a missing one.
    file().FieldByName("MachineId").SetStringValue("AB");
    // The key sought comes from the file's field objects. AB sorts between A and B, so the cursor
    // lands on B.
    driver().FindNearest(handle(), file().Fields(), *OdbItems<TOdbIndex>(file().Indexes()).front());
    TObjectStream stream;
    driver().ReadObject(handle(), stream);
    // ReadObject has just filled the stream, so it must go back to the start before the record can
    // be read.
    stream.Rewind();
    EXPECT_EQ(static_cast<TOdbTestMachine *>(ReadObjectRecord(stream).get())->MachineId, "B");
}

TEST_P(ParadoxTest, DuplicateKeyIsTheEnginesKeyViolationAndTheNewRowIsCancelled)
{
    file().Put("M1", "first");
    const TOdbTestMachine duplicate("M1", "second");
    file().SetCurrentObject(&duplicate);
    try {
        file().Insert();
        ADD_FAILURE() << "a duplicate key was written";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), kwa::db::ErrKeyViolation);
    }
    EXPECT_EQ(file().RecordCount(), 1);
    // The table is back in browse mode: the next insert is an insert of its own.
    file().Put("M2", "third");
    EXPECT_EQ(file().Walk(), QStringList({"M1", "M2"}));
    ASSERT_TRUE(file().Seek("M1"));
    // The stored object still carries the first name, so the refused insert changed nothing in the
    // row it collided with.
    EXPECT_EQ(machineOf(file().GetCurrentObject()).Name, "first");
}

TEST_P(ParadoxTest, ObjectColumnHoldsExactlyTheObjectRecord)
{
    const TOdbTestMachine machine("M1", "Front counter");
    file().SetCurrentObject(&machine);
    file().Insert();
    TObjectStream expected;
    WriteObjectRecord(expected, &machine);

    // A plain table on the same engine database reads the column without going through the object
    // layer.
    kwa::db::Table raw(driver().EngineDatabase(), "Machine");
    raw.open();
    const QByteArray stored = raw.fieldByName("Object").asBytes();
    EXPECT_TRUE(stored.startsWith("TPF0"));
    EXPECT_EQ(stored, expected.Bytes());
    EXPECT_EQ(raw.fieldByName("MachineId").asString(), "M1");
}

TEST_P(ParadoxTest, PackIsForExclusiveDbaseTablesOnly)
{
    try {
        driver().Pack(handle());
        ADD_FAILURE() << "Pack ran on a Paradox table";
    } catch (const EBdePackOnlyAppliesToDbaseTables &e) {
        EXPECT_EQ(e.message(), "EBdePackOnlyAppliesToDbaseTables");
    }
}

TEST(BdeOdbDriverDbaseTest, PackNeedsExclusiveUse)
{
    TempRoot root;
    addAlias(root, "DbfData", "DBASE");
    Engine engine("DbfData");
    engine.file->Put("M1", "a");
    engine.file->Put("M2", "b");
    ASSERT_TRUE(engine.file->Seek("M1"));
    // Leaves one row of two, which is the count expected after the pack.
    engine.file->Delete();
    try {
        engine.driver().Pack(engine.file->Handle());
        ADD_FAILURE() << "Pack ran on a shared table";
    } catch (const EBdeTableNotOpenedExclusively &e) {
        EXPECT_EQ(e.message(), "EBdeTableNotOpenedExclusively");
    }
    // The shared handle has to be given up before the table can be opened exclusively. The new
    // handle belongs to the test, which closes it itself at the end.
    engine.file->Close();
    const qint32 handle = engine.driver().OpenObjectFileExclusive("Machine", *engine.file);
    engine.driver().Pack(handle);
    EXPECT_EQ(engine.driver().RecordCount(handle), 1);
    engine.driver().CloseObjectFile(handle);
}

TEST_P(ParadoxTest, TransactionsAreTheEngineDatabases)
{
    file().Put("M1", "kept");
    driver().StartTransaction();
    file().Put("M2", "dropped");
    driver().Rollback();
    EXPECT_EQ(file().Walk(), QStringList({"M1"}));
    // A second transaction after the rollback shows that the first one was really ended.
    driver().StartTransaction();
    file().Put("M3", "kept");
    driver().Commit();
    EXPECT_EQ(file().Walk(), QStringList({"M1", "M3"}));
}

INSTANTIATE_TEST_SUITE_P(
    Engines, ParadoxTest, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL), engineLabel);

// --- row locks held by another process ------------------------------------

TEST(BdeOdbDriverLockTest, RowLockedByAnotherProcessIsRefusedUntilItEnds)
{
    TempRoot root;
    const QString folder = root.makeDir("shared");
    Engine engine(folder);
    engine.file->Put("M1", "one");
    engine.file->Put("M2", "two");

    HelperProcess holder(QStringLiteral(KWA_ODB_LOCK_HOLDER), {folder, "Machine", "M1"});
    // Waiting for the helper's line is essential: before it, the lock may not be held yet and
    // LockRow could succeed.
    ASSERT_TRUE(holder.waitForLine("locked")) << holder.errors();

    TBdeOdbDriver &driver = engine.driver();
    const qint32 handle = engine.file->Handle();
    ASSERT_TRUE(engine.file->Seek("M1"));
    EXPECT_FALSE(driver.LockRow(handle));
    // Unlocking after a refusal must neither throw nor lift the other process's lock, which the
    // update below still has to meet.
    driver.UnlockRow(handle);
    // Rewriting the row fails with the engine's lock error, after one retry.
    const TOdbTestMachine renamed("M1", "renamed");
    engine.file->SetCurrentObject(&renamed);
    try {
        engine.file->Update();
        ADD_FAILURE() << "a row locked elsewhere was rewritten";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), kwa::db::ErrRecordLocked);
    }
    // Other rows are free.
    ASSERT_TRUE(engine.file->Seek("M2"));
    EXPECT_TRUE(driver.LockRow(handle));
    driver.UnlockRow(handle);

    // The holder is killed without a chance to unlock, so the lock must vanish along with its
    // process.
    holder.kill();
    ASSERT_TRUE(engine.file->Seek("M1"));
    EXPECT_TRUE(driver.LockRow(handle));
    driver.UnlockRow(handle);
    engine.file->SetCurrentObject(&renamed);
    engine.file->Update();
    ASSERT_TRUE(engine.file->Seek("M1"));
    EXPECT_EQ(machineOf(engine.file->GetCurrentObject()).Name, "renamed");
}

TEST(BdeOdbDriverLockTest, RowThisProgramLockedCanBeRewritten)
{
    TempRoot root;
    Engine engine(root.makeDir("data"));
    engine.file->Put("M1", "one");
    ASSERT_TRUE(engine.file->Seek("M1"));
    // A lock this program holds does not stand in the way of its update.
    ASSERT_TRUE(engine.driver().LockRow(engine.file->Handle()));
    // The new object keeps the key M1 and changes only the name, so Update rewrites the row that
    // was locked.
    const TOdbTestMachine renamed("M1", "renamed");
    engine.file->SetCurrentObject(&renamed);
    engine.file->Update();
    ASSERT_TRUE(engine.file->Seek("M1"));
    EXPECT_EQ(machineOf(engine.file->GetCurrentObject()).Name, "renamed");
}

} // namespace
