// The poll index and the rows one poll leaves: creation of "AllPolls", a poll
// decoded into the index and its report table together, a failed decode that
// leaves nothing, and the undo of one poll.
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_rpt.h"
#include "registers/work_file.h"
#include "tests/registers/register_test_support.h"
#include "tests/support/temp_root.h"

#include <QByteArray>
#include <QCoreApplication>

#include <gtest/gtest.h>
#include <sqlite3.h>

using kwa::db::FieldKind;
using kwa::db::Table;
using kwa::db::TableDef;

namespace {

// A register driver of a machine.
class tEcrTestDriver : public TObject, public IPollDriver
{
    KWA_OBJECT(tEcrTestDriver, TObject)

public:
    tEcrTestDriver() = default;
    bool PollMachineIdentity(TPollMachineIdentity &identity) const override
    {
        identity = {QStringLiteral("Store 7 Reg 2"), 7, 2};
        return true;
    }
};

// A report with a simple layout: block 1 makes the poll row, every later
// block holds up to ten 4-byte BCD amounts.
class tEcrRptTestAmounts : public tEcrRpt
{
    KWA_OBJECT(tEcrRptTestAmounts, tEcrRpt)

public:
    explicit tEcrRptTestAmounts(TObject *owner = nullptr)
        : tEcrRpt(owner)
    { }

    QString RptName() const override { return QStringLiteral("Amounts"); }
    int16_t PrgRecSize() const override { return 4; }
    TableDef DescribeTable() const override
    {
        TableDef def = tEcrRpt::DescribeTable();
        def.fields = {{QStringLiteral("Poll Id"), FieldKind::Long},
            {QStringLiteral("Memory Number"), FieldKind::Long}, {QStringLiteral("Amount"), FieldKind::Long}};
        def.indexes = {{QString(), {QStringLiteral("Poll Id"), QStringLiteral("Memory Number")},
            kwa::db::ixPrimary | kwa::db::ixUnique}};
        return def;
    }
    void DecodeBlock(Table &table, const TRecBuffer &buffer) override
    {
        if (BlkNo == 1) {
            AddPollRow();
            return;
        }
        const int count = CheckBlockSize(BlkLen, PrgRecSize(), 10);
        for (int i = 0; i < count; ++i) {
            table.append();
            table.fieldByName(QStringLiteral("Poll Id")).setAsInteger(CurPollId);
            table.fieldByName(QStringLiteral("Memory Number")).setAsInteger((BlkNo - 2) * 10 + i + 1);
            table.fieldByName(QStringLiteral("Amount")).setAsInt64(DecodeBcd(buffer, i * 4, 4, false));
            table.post();
        }
        if (afterBlock)
            afterBlock(BlkNo);
    }

    std::function<void(int blockNo)> afterBlock;
};

class AllPolls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConfigureDataAlias(root);
        data = kwa::db::Database::open(root.file(QStringLiteral("Data")));
    }
    void TearDown() override
    {
        FreeDmAllPolls();
        CloseObjectDatabase();
    }

    // Reads a work file of these blocks into a new report of the driver.
    std::unique_ptr<tEcrRptTestAmounts> Read(
        const QList<QByteArray> &blocks, std::function<void(int blockNo)> afterBlock = {})
    {
        const QString path = root.file(QStringLiteral("KwaparlanWORKFILE1.ECR"));
        TWorkFile file(path);
        WriteBlocks(file, blocks);
        auto report = std::make_unique<tEcrRptTestAmounts>(&driver);
        report->afterBlock = std::move(afterBlock);
        report->ReadTransferFile(file);
        return report;
    }

    // "Poll Id" and one more field of every row of a table, in rowid order.
    QList<QPair<int, QVariant>> Rows(const QString &tableName, const QString &field)
    {
        QList<QPair<int, QVariant>> rows;
        Table table(data, tableName);
        table.open();
        for (bool more = table.first(); more; more = table.next()) {
            rows.append(
                {table.fieldByName(QStringLiteral("Poll Id")).asInteger(), table.fieldByName(field).value()});
            if (table.eof())
                break;
        }
        return rows;
    }

    TempRoot root;
    kwa::ui::TestAnswers answers;
    std::shared_ptr<kwa::db::Database> data;
    tEcrTestDriver driver;
};

TEST_F(AllPolls, FirstPollCreatesTheIndexAndWritesItsRowAndReportRows)
{
    ASSERT_FALSE(data->tableExists(QStringLiteral("AllPolls")));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    auto report = Read({QByteArray("HEADER"), Amounts({12, 3400}), Amounts({56})});

    // The index as defined: 24 fields in order, 5 indexes.
    const TableDef stored = data->tableDef(QStringLiteral("AllPolls"));
    const TableDef expected = tEcrRpt::AllPollsDefinition();
    ASSERT_EQ(stored.fields.size(), 24);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(stored.fields[i].name, expected.fields[i].name) << i;
        EXPECT_EQ(stored.fields[i].kind, expected.fields[i].kind) << i;
        EXPECT_EQ(stored.fields[i].size, expected.fields[i].size) << i;
    }
    EXPECT_EQ(stored.fields[0].name, QStringLiteral("Poll Id"));
    EXPECT_EQ(stored.fields[0].kind, FieldKind::AutoInc);
    EXPECT_EQ(stored.fields[23].name, QStringLiteral("Misc Data 3"));
    EXPECT_EQ(stored.fields[23].size, 32);
    ASSERT_EQ(stored.indexes.size(), 5);
    const kwa::db::IndexDef *primary = stored.primaryIndex();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->fields, QStringList({QStringLiteral("Poll Id"), QStringLiteral("EcrRptClass")}));
    const kwa::db::IndexDef *machine = stored.index(QStringLiteral("Machine Id"));
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->fields, QStringList({QStringLiteral("Machine Id"), QStringLiteral("Poll Date")}));
    EXPECT_TRUE(machine->options & kwa::db::ixCaseInsensitive);
    EXPECT_TRUE(stored.index(QStringLiteral("Report Name"))->options & kwa::db::ixCaseInsensitive);
    EXPECT_FALSE(stored.index(QStringLiteral("Ecr Date"))->options & kwa::db::ixCaseInsensitive);
    ASSERT_NE(stored.index(QStringLiteral("Poll Date")), nullptr);
    // The description the index is checked against agrees with it.
    EXPECT_EQ(tEcrRpt::CheckAllPolls(GetDataAliasName()), QString());

    // The poll's row.
    EXPECT_EQ(report->CurPollId, 1);
    Table polls(data, QStringLiteral("AllPolls"));
    polls.open();
    ASSERT_EQ(polls.recordCount(), 1);
    EXPECT_EQ(polls.fieldByName(QStringLiteral("Poll Id")).asInteger(), 1);
    EXPECT_EQ(
        polls.fieldByName(QStringLiteral("EcrRptClass")).asString(), QStringLiteral("tEcrRptTestAmounts"));
    EXPECT_EQ(polls.fieldByName(QStringLiteral("Report Name")).asString(), QStringLiteral("Amounts"));
    EXPECT_EQ(polls.fieldByName(QStringLiteral("EcrClass")).asString(), QStringLiteral("tEcrTestDriver"));
    EXPECT_EQ(polls.fieldByName(QStringLiteral("Machine Id")).asString(), QStringLiteral("Store 7 Reg 2"));
    EXPECT_EQ(polls.fieldByName(QStringLiteral("Store Number")).asInteger(), 7);
    EXPECT_EQ(polls.fieldByName(QStringLiteral("Machine Number")).asInteger(), 2);
    EXPECT_GE(polls.fieldByName(QStringLiteral("Poll Date")).asDateTime(), before);
    EXPECT_TRUE(polls.fieldByName(QStringLiteral("Ecr Date")).isNull());

    // Its report rows, all carrying its poll id.
    using Row = QPair<int, QVariant>;
    EXPECT_EQ(Rows(QStringLiteral("tEcrRptTestAmounts"), QStringLiteral("Amount")),
        (QList<Row> {{1, 12}, {1, 3400}, {1, 56}}));
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(QLatin1Char('|')).toStdString();
}

// Rows of a table as another process sees them: committed rows only.
int CommittedRows(const QString &databaseFile, const char *table)
{
    sqlite3 *handle = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(databaseFile.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        const QByteArray sql = QByteArray("SELECT count(*) FROM \"") + table + "\"";
        if (sqlite3_prepare_v2(handle, sql.constData(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return rows;
}

TEST_F(AllPolls, DecodeFailingHalfwayLeavesNeitherPollRowNorReportRows)
{
    auto good = Read({QByteArray("HEADER"), Amounts({1, 2})});
    ASSERT_EQ(good->CurPollId, 1);

    // Another session writes to the same database while the decoding lets
    // window messages run; another process sees nothing of the poll until
    // it is complete.
    TableDef log;
    log.name = QStringLiteral("CommLog");
    log.fields
        = {{QStringLiteral("ID"), FieldKind::AutoInc}, {QStringLiteral("LogEntry"), FieldKind::Alpha, 40}};
    data->createTable(log);
    const QString file = root.file(QStringLiteral("Data/")) + kwa::db::Database::FileName;
    QList<int> seenMidway;
    auto midway = [&](int blockNo) {
        if (blockNo != 2)
            return;
        seenMidway << CommittedRows(file, "AllPolls") << CommittedRows(file, "tEcrRptTestAmounts");
        QMetaObject::invokeMethod(
            qApp,
            [this] {
                Table table(data, QStringLiteral("CommLog"));
                table.open();
                table.append();
                table.fieldByName(QStringLiteral("LogEntry")).setAsString(QStringLiteral("other session"));
                table.post();
            },
            Qt::QueuedConnection);
    };

    // Block 3 is no whole number of records; blocks 1 and 2 were decoded.
    try {
        Read({QByteArray("HEADER"), Amounts({7, 8, 9}), QByteArray(5, '\0'), Amounts({10})}, midway);
        FAIL() << "no error";
    } catch (const ERecMismatch &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Block Size Mismatch, got: 5\r  expecting: 40"));
    }
    EXPECT_EQ(seenMidway, QList<int>({1, 2}));

    using Row = QPair<int, QVariant>;
    EXPECT_EQ(Rows(QStringLiteral("AllPolls"), QStringLiteral("EcrRptClass")),
        (QList<Row> {{1, QStringLiteral("tEcrRptTestAmounts")}}));
    EXPECT_EQ(
        Rows(QStringLiteral("tEcrRptTestAmounts"), QStringLiteral("Amount")), (QList<Row> {{1, 1}, {1, 2}}));
    // What the other session asked to write meanwhile runs after the decode,
    // and is kept.
    EXPECT_EQ(CommittedRows(file, "CommLog"), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(CommittedRows(file, "CommLog"), 1);

    // The poll index is usable afterwards: the next poll is written whole.
    auto next = Read({QByteArray("HEADER"), Amounts({3})});
    EXPECT_GT(next->CurPollId, 1);
    EXPECT_EQ(Rows(QStringLiteral("AllPolls"), QStringLiteral("EcrRptClass")).size(), 2);
    EXPECT_EQ(
        Rows(QStringLiteral("tEcrRptTestAmounts"), QStringLiteral("Amount")).last(), Row(next->CurPollId, 3));
    EXPECT_EQ(CommittedRows(file, "AllPolls"), 2);
}

TEST_F(AllPolls, DeletePollRowRemovesItsOwnPollAndRowsOnly)
{
    auto first = Read({QByteArray("HEADER"), Amounts({11, 12})});
    auto second = Read({QByteArray("HEADER"), Amounts({21})});
    ASSERT_EQ(first->CurPollId, 1);
    ASSERT_EQ(second->CurPollId, 2);

    // Deleting the first poll keeps the later one (the last row of the index).
    first->DeletePollRow();
    EXPECT_EQ(first->CurPollId, 0);
    EXPECT_FALSE(dmAllPolls()->tblAllPolls()->isOpen());
    using Row = QPair<int, QVariant>;
    EXPECT_EQ(Rows(QStringLiteral("AllPolls"), QStringLiteral("Report Name")),
        (QList<Row> {{2, QStringLiteral("Amounts")}}));
    EXPECT_EQ(Rows(QStringLiteral("tEcrRptTestAmounts"), QStringLiteral("Amount")), (QList<Row> {{2, 21}}));

    // After a failed read the report holds no poll: undoing it deletes nothing.
    auto failed = std::make_unique<tEcrRptTestAmounts>(&driver);
    {
        const QString path = root.file(QStringLiteral("bad.ECR"));
        TWorkFile file(path);
        file.Create();
        file.WriteCount(2);
        file.WriteBlock(QByteArray("HEADER"));
        file.WriteBlock(QByteArray(3, '\0'));
        file.Close();
        EXPECT_THROW(failed->ReadTransferFile(file), ERecMismatch);
    }
    EXPECT_EQ(failed->CurPollId, 0);
    failed->DeletePollRow();
    EXPECT_EQ(Rows(QStringLiteral("AllPolls"), QStringLiteral("Report Name")).size(), 1);
    EXPECT_EQ(Rows(QStringLiteral("tEcrRptTestAmounts"), QStringLiteral("Amount")), (QList<Row> {{2, 21}}));

    // A second undo of the same report does nothing either.
    first->DeletePollRow();
    EXPECT_EQ(Rows(QStringLiteral("AllPolls"), QStringLiteral("Report Name")).size(), 1);
}

// The index opened once stays with the data folder: when the data alias is
// pointed at another folder while the program runs, the next poll's row goes
// to the index beside its report rows there, and the first folder keeps only
// its own.
TEST_F(AllPolls, IndexFollowsTheDataAliasToAnotherFolder)
{
    Read({QByteArray("HEADER"), Amounts({11})});
    ASSERT_TRUE(dmAllPolls()->tblAllPolls()->isOpen());

    const QString moved = root.makeDir(QStringLiteral("Moved"));
    auto config = kwa::dbconfig::EngineConfig::load();
    config.setAliasParams(GetDataAliasName(),
        {{QStringLiteral("PATH"), kwa::paths::toWindows(moved)}, {QStringLiteral("DEFAULT DRIVER"), QStringLiteral("PARADOX")}});
    config.save();

    auto second = Read({QByteArray("HEADER"), Amounts({21, 22})});
    EXPECT_EQ(second->CurPollId, 1);
    using Row = QPair<int, QVariant>;
    const auto movedData = kwa::db::Database::open(moved);
    Table polls(movedData, QStringLiteral("AllPolls"));
    polls.open();
    EXPECT_EQ(polls.recordCount(), 1);
    Table rows(movedData, QStringLiteral("tEcrRptTestAmounts"));
    rows.open();
    EXPECT_EQ(rows.recordCount(), 2);
    EXPECT_EQ(Rows(QStringLiteral("AllPolls"), QStringLiteral("Report Name")),
        (QList<Row> {{1, QStringLiteral("Amounts")}}));
    EXPECT_EQ(Rows(QStringLiteral("tEcrRptTestAmounts"), QStringLiteral("Amount")), (QList<Row> {{1, 11}}));
}

} // namespace
