#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "tests/platform/db/table_defs.h"
#include "tests/support/temp_root.h"
#include "tests/support/tiny_disk.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kwa::db;

namespace {

// A table with an index whose rows are wide (2 KiB of text), so that a
// change of all of them passes 16 MiB of pages with few rows.
TableDef wide(const QString &name = QStringLiteral("Wide"))
{
    TableDef def;
    def.name = name;
    def.fields = {fd("Id", FieldKind::Long), fd("Name", FieldKind::Alpha, 40), fd("Note", FieldKind::Memo)};
    def.indexes = {IndexDef {"", {"Id"}, ixPrimary | ixUnique}, IndexDef {"Name", {"Name"}, ixCaseInsensitive}};
    return def;
}

// Adds `rows` rows numbered from `first` in one statement.
void fillWide(Database &db, int rows, int first = 1, const QString &table = QStringLiteral("Wide"))
{
    db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                              "INSERT INTO \"%3\" (\"Id\", \"Name\", \"Note\") "
                              "SELECT i, printf('item %08d', i), printf('%.2048c', 'x') FROM n")
                   .arg(first)
                   .arg(first + rows - 1)
                   .arg(table));
}

qint64 count(Database &db, const QString &table = QStringLiteral("Wide"))
{
    Query q(db.shared_from_this(), QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
    q.open();
    return q.field(0).asInt64();
}

// 6,000 rows: some 24 MiB of table and index pages (a row a page).
constexpr int WideRows = 6000;

struct LargeChange
{
    const char *name;
    // Runs inside the outer transaction; the rows the table holds after.
    std::function<qint64(Database &db, Database &other)> change;
};

class LargeChanges : public ::testing::TestWithParam<LargeChange>
{
protected:
    void SetUp() override
    {
        db = Database::open(root.makeDir(QStringLiteral("Data")));
        db->createTable(wide());
        fillWide(*db, WideRows);
        other = Database::open(root.makeDir(QStringLiteral("Data/Backup")));
    }

    TempRoot root;
    std::shared_ptr<Database> db;
    std::shared_ptr<Database> other;
};

// Each change of every row of the table in a transaction, as restore,
// import, the poll browser and the report backup make them, past the size
// up to which a savepoint's journal stays in memory.
TEST_P(LargeChanges, ChangeEveryRowOfALargeTableInsideATransaction)
{
    qint64 left = -1;
    ASSERT_NO_THROW({
        Transaction outer(*db);
        left = GetParam().change(*db, *other);
        outer.commit();
    });
    EXPECT_EQ(count(*db), left);
}

INSTANTIATE_TEST_SUITE_P(Changes, LargeChanges,
    ::testing::Values(
        LargeChange {"EmptyTable",
            [](Database &db, Database &) {
                db.emptyTable(QStringLiteral("Wide"));
                return qint64(0);
            }},
        LargeChange {"DeleteInSavepoint",
            [](Database &db, Database &) {
                Transaction inner(db);
                db.execute(QStringLiteral("DELETE FROM \"Wide\" WHERE \"Id\" % 10 <> 0"));
                inner.commit();
                return qint64(WideRows / 10);
            }},
        LargeChange {"UpdateInSavepoint",
            [](Database &db, Database &) {
                Transaction inner(db);
                db.execute(QStringLiteral("UPDATE \"Wide\" SET \"Note\" = upper(\"Note\"), \"Name\" = \"Name\" || 'b'"));
                inner.commit();
                return qint64(WideRows);
            }},
        LargeChange {"CopyOverEarlierCopy",
            [](Database &db, Database &other) {
                // The day's backup copy: the copy of the day before goes.
                db.copyTable(QStringLiteral("Wide"), other);
                Transaction copy(other);
                db.copyTable(QStringLiteral("Wide"), other);
                copy.commit();
                EXPECT_EQ(count(other), WideRows);
                return qint64(WideRows);
            }},
        LargeChange {"DropInSavepoint",
            [](Database &db, Database &) {
                db.createTable(wide(QStringLiteral("Wide2")));
                fillWide(db, WideRows, 1, QStringLiteral("Wide2"));
                Transaction inner(db);
                db.dropTable(QStringLiteral("Wide2"));
                inner.commit();
                return qint64(WideRows);
            }}),
    [](const ::testing::TestParamInfo<LargeChange> &info) { return std::string(info.param.name); });

// A store into a database on a disk that fills up: the message says so and
// names the table, nothing of the store stays, and once there is room again
// the same store goes through.
TEST(FullDisk, StoreThatFillsTheDiskLeavesTheTableAsItWas)
{
    TinyDisk disk("4m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    auto db = Database::open(disk.makeDir(QStringLiteral("Data")));
    db->createTable(wide());
    fillWide(*db, 10);
    disk.fill(256 * 1024);

    const auto store = [&] {
        Transaction transaction(*db);
        Table table(db, QStringLiteral("Wide"));
        table.open();
        for (int i = 0; i < 400; ++i) {
            table.append();
            table.fieldByName(QStringLiteral("Id")).setAsInteger(100 + i);
            table.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("stored %1").arg(i));
            table.fieldByName(QStringLiteral("Note")).setAsString(QString(2048, QLatin1Char('y')));
            table.post();
        }
        table.close();
        transaction.commit();
    };
    QString message;
    try {
        store();
    } catch (const EDBEngineError &e) {
        message = e.message();
    }
    EXPECT_TRUE(message.contains(QStringLiteral("the disk is full"))) << message.toStdString();
    EXPECT_EQ(count(*db), 10);

    disk.makeRoom();
    ASSERT_NO_THROW(store());
    EXPECT_EQ(count(*db), 410);
}

} // namespace
