#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "tests/platform/db/table_defs.h"
#include "tests/support/temp_root.h"
#include "tests/support/tiny_disk.h"

#include <QFile>
#include <QFileInfo>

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

// The header of a database file: its page size and the pages it says it
// holds.
qint64 headerBytes(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray header = file.read(100);
    const auto number = [&](int at, int size) {
        qint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | quint8(header[at + i]);
        return value;
    };
    return number(16, 2) * number(28, 4);
}

QString openFailure(const QString &folder, int *code = nullptr)
{
    try {
        Database::open(folder);
    } catch (const EDBEngineError &e) {
        if (code)
            *code = e.code();
        return e.message();
    }
    return QString();
}

// A session that ends normally on a full disk: the checkpoint at its close
// runs out of room, the file is left shorter than its header says and the
// rest of its pages stay in the write-ahead log. The next start, with room
// again, opens the file with its log and finds every row; the log is then
// written into the file.
TEST(FullDisk, ASessionEndedOnAFullDiskLeavesItsLogAndTheNextStartOpensWithIt)
{
    TinyDisk disk("4m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString folder = disk.makeDir(QStringLiteral("Data"));
    const QString path = folder + QStringLiteral("/tables.kwadb");
    {
        auto db = Database::open(folder);
        db->createTable(wide());
        fillWide(*db, 10);
    }
    {
        auto db = Database::open(folder);
        fillWide(*db, 40, 11);
        disk.fill();
    }
    ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
    ASSERT_LT(QFileInfo(path).size(), headerBytes(path)) << "the checkpoint at the close found room";

    disk.makeRoom();
    std::shared_ptr<Database> db;
    ASSERT_NO_THROW(db = Database::open(folder));
    EXPECT_EQ(count(*db), 50);
    EXPECT_EQ(count(*db, QStringLiteral("Wide")), 50);
    db.reset();
    EXPECT_GE(QFileInfo(path).size(), headerBytes(path));
}

// A file shorter than its header says whose log does not hold the missing
// pages is damaged, as the engine finds it; the file and its log are left as
// they were.
TEST(FullDisk, AShortFileWhoseLogLacksItsPagesIsDamagedAndLeftAsItWas)
{
    TempRoot root;
    const QString folder = root.makeDir(QStringLiteral("Data"));
    const QString path = folder + QStringLiteral("/tables.kwadb");
    {
        auto db = Database::open(folder);
        db->createTable(wide());
        fillWide(*db, 40);
    }
    // A log of the file's own that holds a change of one row: its first
    // page, with the page count of the whole file, and one page of rows.
    QByteArray ownLog;
    {
        auto db = Database::open(folder);
        db->execute(QStringLiteral("UPDATE \"Wide\" SET \"Name\" = 'changed' WHERE \"Id\" = 3"));
        QFile log(path + QStringLiteral("-wal"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        ownLog = log.readAll();
    }
    ASSERT_FALSE(ownLog.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray whole = file.readAll();
    ASSERT_GT(whole.size(), 16 * 4096);
    const QByteArray cut = whole.left(whole.size() / 2 / 4096 * 4096);
    file.resize(cut.size());
    file.close();

    // That log, and bytes that are no log.
    for (const QByteArray &log : {ownLog, QByteArray(8192, 'x')}) {
        QFile wal(path + QStringLiteral("-wal"));
        ASSERT_TRUE(wal.open(QIODevice::WriteOnly | QIODevice::Truncate));
        wal.write(log);
        wal.close();
        int code = 0;
        const QString message = openFailure(folder, &code);
        EXPECT_EQ(code, ErrCorrupt) << message.toStdString();
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
        QFile after(path);
        after.open(QIODevice::ReadOnly);
        EXPECT_TRUE(after.readAll() == cut);
        QFile logAfter(path + QStringLiteral("-wal"));
        logAfter.open(QIODevice::ReadOnly);
        EXPECT_TRUE(logAfter.readAll() == log);
    }
}

// A start on a full disk: the engine cannot make the shared memory of the
// log, and the message says that the disk is full, with the system's
// reason. The file is left as it was and opens once there is room.
TEST(FullDisk, AStartOnAFullDiskSaysTheDiskIsFull)
{
    TinyDisk disk("4m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString folder = disk.makeDir(QStringLiteral("Data"));
    const QString path = folder + QStringLiteral("/tables.kwadb");
    {
        auto db = Database::open(folder);
        db->createTable(wide());
        fillWide(*db, 10);
    }
    disk.fill();
    int code = 0;
    const QString message = openFailure(folder, &code);
    EXPECT_EQ(code, ErrIo);
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("the disk is full (No space left on device)"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("disk I/O error"))) << message.toStdString();

    disk.makeRoom();
    std::shared_ptr<Database> db;
    ASSERT_NO_THROW(db = Database::open(folder));
    EXPECT_EQ(count(*db), 10);
}

} // namespace
