#include "core/global_databases.h"
#include "core/object_record.h"
#include "core/value_formats.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_prg.h"
#include "registers_ui/wait_windows.h"
#include "registers/work_file.h"
#include "core/table_check.h"
#include "tests/registers/register_test_support.h"
#include "tests/support/other_connection.h"
#include "tests/support/temp_root.h"

#include "kwa_test_paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using kwa::db::FieldDef;
using kwa::db::FieldKind;
using kwa::db::IndexDef;
using kwa::db::Table;
using kwa::db::TableDef;

namespace {

using Rows = QList<std::pair<int, QString>>;

class EcrPrgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dataFolder = ConfigureDataAlias(root);
        workFile.SetFileName(root.file(QStringLiteral("TestWORKFILE1.ECR")));
    }
    void TearDown() override
    {
        workFile.Close();
        FreeProgDatabase();
    }

    QString progFolder() const { return dataFolder + QStringLiteral("/Program Data"); }

    std::shared_ptr<kwa::db::Database> db() { return OpenEngineDatabase(ProgDatabaseName()); }

    // Replaces the rows of a program's table.
    static void SetRows(tTestPrg &prg, const Rows &rows)
    {
        Table *table = nullptr;
        prg.OpenTable(table);
        while (!table->isEmpty()) {
            table->first();
            table->deleteRecord();
        }
        for (const auto &[number, name] : rows)
            tTestPrg::AddRow(*table, number, name);
        table->close();
    }

    static Rows RowsOf(tTestPrg &prg)
    {
        Table *table = nullptr;
        prg.OpenTable(table);
        Rows rows;
        for (bool more = table->first(); more; more = table->next())
            rows.append({table->fieldByName(QStringLiteral("Number")).asInteger(),
                table->fieldByName(QStringLiteral("Name")).asString()});
        table->close();
        return rows;
    }

    static Rows Numbered(int count, const QString &stem)
    {
        Rows rows;
        for (int i = 1; i <= count; ++i)
            rows.append({i, stem + QString::number(i)});
        return rows;
    }

    QByteArray FileBytes() const
    {
        QFile f(workFile.FileName());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

    // The block lengths of the work file, and its count.
    std::pair<int32_t, QList<int>> Layout()
    {
        TWorkFile file(workFile.FileName());
        file.OpenRead();
        const int32_t count = file.ReadCount();
        QList<int> lengths;
        QByteArray block;
        while (!file.AtEnd())
            lengths.append(file.ReadBlock(block));
        return {count, lengths};
    }

    TempRoot root;
    QString dataFolder;
    TWorkFile workFile;
    kwa::ui::TestAnswers answers;
};

TEST_F(EcrPrgTest, FirstOpenCreatesTheTableWithItsDefaultRowsLaterOpensDoNot)
{
    tTestPrg prg;
    EXPECT_EQ(prg.DataBaseName(), QStringLiteral("ProgDatabase"));
    EXPECT_EQ(prg.PrgTableName(), QStringLiteral("Default.tTestPrg"));

    Table *table = nullptr;
    prg.OpenTable(table);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(QFileInfo(progFolder()).isDir());
    EXPECT_TRUE(db()->tableExists(QStringLiteral("Default.tTestPrg")));
    EXPECT_EQ(table->recordCount(), 2);
    EXPECT_EQ(prg.fills, 1);

    // The second open only reopens and moves to the first row.
    table->last();
    table->deleteRecord();
    table->close();
    Table *again = nullptr;
    prg.OpenTable(again);
    EXPECT_EQ(again, table);
    EXPECT_TRUE(again->isOpen());
    EXPECT_EQ(again->recordCount(), 1);
    EXPECT_EQ(again->fieldByName(QStringLiteral("Number")).asInteger(), 1);
    again->close();

    // Another program object finds the table and fills nothing.
    tTestPrg other;
    EXPECT_EQ(RowsOf(other), (Rows {{1, QStringLiteral("DEF")}}));
    EXPECT_EQ(other.fills, 0);
    EXPECT_TRUE(answers.messages().isEmpty());
}

// Two programs open one new program table at once, each a process of its
// own, held at the folder's write lock until both are on their way to it:
// both open the table, and it gets its default rows once.
TEST_F(EcrPrgTest, TwoProgramsOpeningANewTableAtOnceGiveItItsDefaultRowsOnce)
{
    OpenProgDatabase();
    OtherConnection other(*db());
    other.holdWriteLock();
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < 2; ++i) {
        auto program = std::make_unique<QProcess>();
        program->start(QStringLiteral(KWA_PRG_TABLE_OPENER), {});
        ASSERT_TRUE(program->waitForStarted(30000));
        while (!program->canReadLine())
            ASSERT_TRUE(program->waitForReadyRead(60000)) << program->readAllStandardError().toStdString();
        ASSERT_EQ(program->readLine().trimmed(), QByteArray("ready"));
        programs.push_back(std::move(program));
    }
    for (auto &program : programs) {
        program->write("open\n");
        program->waitForBytesWritten(10000);
    }
    // Both find the table missing meanwhile (a program that comes later
    // finds it made: the test is then only weaker, never wrong).
    QThread::msleep(1000);
    other.release();
    for (auto &program : programs) {
        ASSERT_TRUE(program->waitForFinished(60000));
        const QByteArray out = program->readAllStandardOutput().trimmed();
        EXPECT_EQ(out, QByteArray("opened 2")) << out.toStdString() << program->readAllStandardError().toStdString();
    }
    tTestPrg prg;
    EXPECT_EQ(RowsOf(prg), (Rows {{1, QStringLiteral("DEF")}, {2, QStringLiteral("DEF")}}));
}

// A class that gives no description for the check: its table is made from
// its definition when it cannot be opened.
class tTestPrgUndescribed : public tTestPrg
{
    KWA_OBJECT(tTestPrgUndescribed, tTestPrg)

public:
    TableDef DescribeTable() override { return tEcrPrg::DescribeTable(); }
};

TEST_F(EcrPrgTest, TableThatFailsToOpenIsCreatedFromItsDefinition)
{
    tTestPrgUndescribed prg;
    Table *table = nullptr;
    prg.OpenTable(table);
    EXPECT_EQ(table->recordCount(), 2);
    EXPECT_EQ(prg.fills, 1);
    EXPECT_EQ(db()->tableDef(prg.PrgTableName()).fields.size(), 2);
    table->close();
}

TEST_F(EcrPrgTest, ProgramIdsChooseTheTableAndSharedIdsShareIt)
{
    tTestPrg store5a, store5b, own;
    store5a.SetTablePrefix(QStringLiteral("Store5"));
    store5b.SetTablePrefix(QStringLiteral("Store5"));
    EXPECT_EQ(store5a.PrgTableName(), QStringLiteral("Store5.tTestPrg"));

    SetRows(store5a, {{7, QStringLiteral("SHARED")}});
    EXPECT_EQ(RowsOf(store5b), (Rows {{7, QStringLiteral("SHARED")}}));

    // Giving one program its own ID after its table was opened gives it its
    // own table at the next open.
    store5b.SetTablePrefix(QStringLiteral("Store5B"));
    EXPECT_EQ(RowsOf(store5b).size(), 2); // the new table's default rows
    EXPECT_TRUE(db()->tableExists(QStringLiteral("Store5B.tTestPrg")));
    EXPECT_EQ(RowsOf(store5a), (Rows {{7, QStringLiteral("SHARED")}}));

    // An empty ID and "Default" name the same table.
    own.SetTablePrefix(QStringLiteral("Default"));
    EXPECT_EQ(own.PrgTableName(), QStringLiteral("Default.tTestPrg"));
    own.SetTablePrefix(QString());
    EXPECT_EQ(own.TablePrefix(), QStringLiteral("Default"));
}

TEST_F(EcrPrgTest, UnsafeProgramIdsAreRefusedAndTheOldIdKept)
{
    const QStringList refused = {QStringLiteral("../x"), QStringLiteral("a.b"), QStringLiteral("a/b"),
        QStringLiteral("a\\b"), QStringLiteral("x\"y"), QStringLiteral("a;b"), QStringLiteral("tab\there"),
        QStringLiteral("Caf\u00e9"), QStringLiteral("a'b")};
    for (const QString &id : refused) {
        tTestPrg prg;
        prg.SetTablePrefix(QStringLiteral("Store1"));
        try {
            prg.SetTablePrefix(id);
            ADD_FAILURE() << "accepted " << id.toStdString();
        } catch (const EInvalidProgramId &e) {
            EXPECT_TRUE(e.message().contains(id)) << e.message().toStdString();
        }
        EXPECT_EQ(prg.TablePrefix(), QStringLiteral("Store1")) << id.toStdString();
    }
    for (const QString &id : {QStringLiteral("Store 5-B_2"), QStringLiteral("abcXYZ09"), QString()}) {
        tTestPrg prg;
        EXPECT_NO_THROW(prg.SetTablePrefix(id)) << id.toStdString();
    }
}

TEST_F(EcrPrgTest, StoredIdThatCannotNameATableIsKeptAndRefusedAtOpen)
{
    tTestPrg prg;
    prg.LoadTablePrefix(QStringLiteral("Store#5"));
    EXPECT_EQ(prg.TablePrefix(), QStringLiteral("Store#5"));
    kwa::db::Table *table = nullptr;
    try {
        prg.OpenTable(table);
        ADD_FAILURE() << "opened a table for Store#5";
    } catch (const EInvalidProgramId &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Store#5"))) << e.message().toStdString();
    }
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(prg.Prefix(), QStringLiteral("Store#5"));
}

TEST_F(EcrPrgTest, TableRoundTripsThroughTheWorkFile)
{
    tTestPrg source;
    SetRows(source, Numbered(10, QStringLiteral("ITEM")));
    ASSERT_FALSE(source.LastSnt().isValid());

    source.WriteTransferFile(workFile, true);
    EXPECT_FALSE(workFile.IsOpen());
    EXPECT_TRUE(source.LastSnt().isValid());
    // 10 records of 11 bytes, 4 to a block: three blocks.
    const auto [count, lengths] = Layout();
    EXPECT_EQ(count, 3);
    EXPECT_EQ(lengths, (QList<int> {2 + 4 * 11, 2 + 4 * 11, 2 + 2 * 11}));
    const QByteArray bytes = FileBytes();
    EXPECT_EQ(uint8_t(bytes.at(8)), 1); // block number of block 1
    EXPECT_EQ(uint8_t(bytes.at(9)), 4); // its record count

    tTestPrg target;
    target.SetTablePrefix(QStringLiteral("Copy"));
    SetRows(target, {{99, QStringLiteral("OLD")}});
    target.ReadTransferFile(workFile);
    EXPECT_EQ(RowsOf(target), Numbered(10, QStringLiteral("ITEM")));
    EXPECT_EQ(target.decodedBlocks, 3);
    EXPECT_TRUE(target.progressSeen);
    EXPECT_TRUE(target.LastSvd().isValid());
    EXPECT_FALSE(workFile.IsOpen());
}

TEST_F(EcrPrgTest, ReadingOneBlockShowsNoProgressAndAnEmptyFileEmptiesTheTable)
{
    tTestPrg source;
    SetRows(source, Numbered(3, QStringLiteral("A")));
    source.WriteTransferFile(workFile, true);

    tTestPrg target;
    target.SetTablePrefix(QStringLiteral("One"));
    target.ReadTransferFile(workFile);
    EXPECT_EQ(RowsOf(target).size(), 3);
    EXPECT_FALSE(target.progressSeen);

    SetRows(source, {});
    source.WriteTransferFile(workFile, true);
    EXPECT_EQ(FileBytes(), QByteArray(4, '\0'));
    target.ReadTransferFile(workFile);
    EXPECT_TRUE(RowsOf(target).isEmpty());
    EXPECT_EQ(target.decodedBlocks, 1);
}

TEST_F(EcrPrgTest, LinkedProgramAppendsIntoTheLastBlockAndReadsTheSameFile)
{
    tTestPrg head;
    SetRows(head, Numbered(5, QStringLiteral("H"))); // blocks of 4 and 1 records
    tTestPrg tail;
    tail.SetTablePrefix(QStringLiteral("Tail"));
    tail.continueBlock = true;
    SetRows(tail, {{100, QStringLiteral("T100")}, {101, QStringLiteral("T101")}});
    head.linked = &tail;

    head.WriteTransferFile(workFile, true);

    // The tail's records went into the head's last block: still two blocks,
    // the second one rewritten longer; the first one untouched.
    const auto [count, lengths] = Layout();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(lengths, (QList<int> {2 + 4 * 11, 2 + 3 * 11}));
    const QByteArray bytes = FileBytes();
    EXPECT_EQ(bytes.size(), 4 + 4 + 46 + 4 + 35);
    EXPECT_EQ(uint8_t(bytes.at(4 + 4 + 46 + 4)), 2); // block number of the rewritten block
    EXPECT_TRUE(QDir(root.path()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());

    // An empty table appended to the file leaves it as it was.
    tTestPrg empty;
    empty.SetTablePrefix(QStringLiteral("Empty"));
    SetRows(empty, {});
    empty.WriteTransferFile(workFile, false);
    EXPECT_EQ(FileBytes(), bytes);
}

TEST_F(EcrPrgTest, FailedReceiveKeepsTheOldRows)
{
    tTestPrg source;
    SetRows(source, Numbered(10, QStringLiteral("NEW")));
    source.WriteTransferFile(workFile, true);
    const QByteArray good = FileBytes();

    tTestPrg linked;
    linked.SetTablePrefix(QStringLiteral("Linked"));
    SetRows(linked, {{5, QStringLiteral("LINKED")}});
    linked.failDecodeAt = 9;
    Rows linkedOld;

    struct Case
    {
        const char *name;
        std::function<void(tTestPrg &)> spoil;
    };
    const QList<Case> cases = {
        {"record in the second block does not decode", [](tTestPrg &prg) { prg.failDecodeAt = 6; }},
        {"file ends inside the last block",
            [&](tTestPrg &) {
                QFile f(workFile.FileName());
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                f.resize(good.size() - 5);
            }},
        {"damaged block length",
            [&](tTestPrg &) {
                QFile f(workFile.FileName());
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                f.seek(4 + 4 + 46);
                f.write(QByteArray::fromHex("ffffff7f"));
            }},
        {"linked program fails after the head succeeded",
            [&](tTestPrg &prg) {
                linkedOld = RowsOf(linked);
                prg.linked = &linked;
            }},
    };
    const Rows old = {{1, QStringLiteral("OLD1")}, {2, QStringLiteral("OLD2")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(workFile.FileName());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(good);
        }
        tTestPrg target;
        target.SetTablePrefix(QStringLiteral("Target"));
        SetRows(target, old);
        c.spoil(target);
        EXPECT_THROW(target.ReadTransferFile(workFile), Exception);
        EXPECT_FALSE(target.LastSvd().isValid());
        EXPECT_FALSE(db()->inTransaction());
        EXPECT_EQ(RowsOf(target), old);
        if (target.linked) {
            EXPECT_EQ(RowsOf(linked), linkedOld);
        }
        target.linked = nullptr;
    }
}

// A receive into a table that does not exist yet makes it with the received
// rows alone; the default rows a first open gives it are written only when
// the receive fails, also for a member of the chain that decoded well before
// a later member failed.
TEST_F(EcrPrgTest, ReceiveIntoANewTableGivesItTheDefaultRowsOnlyWhenItFails)
{
    tTestPrg source;
    SetRows(source, Numbered(5, QStringLiteral("R")));
    source.WriteTransferFile(workFile, true);
    const QByteArray good = FileBytes();

    {
        tTestPrg fresh;
        fresh.SetTablePrefix(QStringLiteral("Fresh"));
        fresh.ReadTransferFile(workFile);
        EXPECT_EQ(fresh.fills, 0);
        EXPECT_EQ(RowsOf(fresh), Numbered(5, QStringLiteral("R")));
        // The next receive into it by the same object writes the new rows.
        SetRows(source, Numbered(2, QStringLiteral("S")));
        source.WriteTransferFile(workFile, true);
        fresh.ReadTransferFile(workFile);
        EXPECT_EQ(RowsOf(fresh), Numbered(2, QStringLiteral("S")));
        EXPECT_EQ(fresh.fills, 0);
    }
    const auto restore = [&] {
        QFile f(workFile.FileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(good);
    };
    const Rows defaults = {{1, QStringLiteral("DEF")}, {2, QStringLiteral("DEF")}};

    restore();
    tTestPrg failing;
    failing.SetTablePrefix(QStringLiteral("Failing"));
    failing.failDecodeAt = 4;
    EXPECT_THROW(failing.ReadTransferFile(workFile), Exception);
    EXPECT_EQ(failing.fills, 1);
    EXPECT_EQ(RowsOf(failing), defaults);
    EXPECT_FALSE(db()->inTransaction());

    // The head's table exists; the middle one's is made by the receive, which
    // its own decode passes; the tail's decode fails.
    restore();
    tTestPrg head;
    head.SetTablePrefix(QStringLiteral("Head"));
    SetRows(head, {{9, QStringLiteral("OLD")}});
    tTestPrg middle;
    middle.SetTablePrefix(QStringLiteral("Middle"));
    tTestPrg tail;
    tail.SetTablePrefix(QStringLiteral("Tail"));
    tail.failDecodeAt = 2;
    head.linked = &middle;
    middle.linked = &tail;
    EXPECT_THROW(head.ReadTransferFile(workFile), Exception);
    EXPECT_EQ(RowsOf(head), (Rows {{9, QStringLiteral("OLD")}}));
    EXPECT_EQ(middle.fills, 1);
    EXPECT_EQ(RowsOf(middle), defaults);
    EXPECT_EQ(RowsOf(tail), defaults);
}

// A table another program dropped or changed behind the receiving objects'
// backs is seen by the next receive. The object that received before fails
// on a dropped table and makes it anew at the receive after; a new object
// (each session's logon makes one) checks the table again and refuses a
// changed one with the check's text, keeping its rows.
TEST_F(EcrPrgTest, ReceiveSeesATableChangedBehindItsBack)
{
    tTestPrg source;
    SetRows(source, Numbered(3, QStringLiteral("R")));
    source.WriteTransferFile(workFile, true);

    tTestPrg target;
    target.SetTablePrefix(QStringLiteral("Target"));
    target.ReadTransferFile(workFile);
    ASSERT_EQ(RowsOf(target).size(), 3);

    OtherConnection(*db()).dropTable(QStringLiteral("Target.tTestPrg"));
    EXPECT_THROW(target.ReadTransferFile(workFile), Exception);
    EXPECT_FALSE(db()->inTransaction());
    target.ReadTransferFile(workFile);
    EXPECT_EQ(RowsOf(target), Numbered(3, QStringLiteral("R")));

    {
        tTestPrg session;
        session.SetTablePrefix(QStringLiteral("Target"));
        session.ReadTransferFile(workFile);
        ASSERT_TRUE(TableCheckPassed(session.DescribeTable(), db()));
    }
    OtherConnection(*db()).changeField(
        QStringLiteral("Target.tTestPrg"), QStringLiteral("Name"), QStringLiteral("Long"), 0);
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        tTestPrg later;
        later.SetTablePrefix(QStringLiteral("Target"));
        try {
            later.ReadTransferFile(workFile);
            ADD_FAILURE() << "the receive was stored";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Table Target.tTestPrg: field \"Name\" is Long, expected Alpha(8)"));
        }
        EXPECT_EQ(later.fills, 0);
    }
    Table stored(db(), QStringLiteral("Target.tTestPrg"));
    stored.open();
    EXPECT_EQ(stored.recordCount(), 3);
    EXPECT_TRUE(answers.messages().isEmpty());
}

TEST_F(EcrPrgTest, FailedEncodingLeavesTheFileAsItWas)
{
    tTestPrg prg;
    SetRows(prg, Numbered(10, QStringLiteral("X")));
    prg.failEncodeAt = 7; // in the second block

    // No file before: none after.
    EXPECT_THROW(prg.WriteTransferFile(workFile, true), Exception);
    EXPECT_FALSE(QFileInfo::exists(workFile.FileName()));

    // A whole file before: the same file after, whether the program itself
    // or a linked program fails, new file or appended.
    prg.failEncodeAt = -1;
    prg.WriteTransferFile(workFile, true);
    const QByteArray before = FileBytes();
    const QDateTime sent = prg.LastSnt();

    prg.failEncodeAt = 3;
    EXPECT_THROW(prg.WriteTransferFile(workFile, true), Exception);
    EXPECT_EQ(FileBytes(), before);
    EXPECT_THROW(prg.WriteTransferFile(workFile, false), Exception);
    EXPECT_EQ(FileBytes(), before);

    prg.failEncodeAt = -1;
    tTestPrg linked;
    linked.SetTablePrefix(QStringLiteral("Linked"));
    SetRows(linked, Numbered(3, QStringLiteral("L")));
    linked.failEncodeAt = 2;
    prg.linked = &linked;
    EXPECT_THROW(prg.WriteTransferFile(workFile, true), Exception);
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(prg.LastSnt(), sent);
    EXPECT_FALSE(workFile.IsStaged());
    EXPECT_TRUE(QDir(root.path()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
}

TEST_F(EcrPrgTest, CheckFailuresStopTheOpen)
{
    tTestPrg prg;
    try {
        prg.CheckTables({QVariant(1), QVariant(QStringLiteral("folder"))});
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("CheckTables invalid parameter"));
    }

    // A stored table whose field has another kind than the description: the
    // check's text is raised and the table is not opened.
    OpenProgDatabase();
    TableDef wrong;
    wrong.name = QStringLiteral("Default.tTestPrg");
    wrong.fields = {FieldDef {QStringLiteral("Number"), FieldKind::Alpha, 5, false},
        FieldDef {QStringLiteral("Name"), FieldKind::Alpha, 8, false}};
    db()->createTable(wrong);
    Table *table = nullptr;
    try {
        prg.OpenTable(table);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(prg.fills, 0);
}

// Each session's program object opens the shared table anew. Once its check
// passed, a table another program dropped or changed since is checked again:
// made anew with its default rows, or refused with the check's text.
TEST_F(EcrPrgTest, TableChangedElsewhereIsCheckedAgainAtTheNextOpen)
{
    {
        tTestPrg first;
        SetRows(first, {{7, QStringLiteral("KEPT")}});
    }
    {
        tTestPrg second;
        EXPECT_EQ(RowsOf(second), (Rows {{7, QStringLiteral("KEPT")}}));
        ASSERT_TRUE(TableCheckPassed(second.DescribeTable(), db()));
    }

    OtherConnection(*db()).dropTable(QStringLiteral("Default.tTestPrg"));
    {
        tTestPrg third;
        EXPECT_EQ(RowsOf(third), (Rows {{1, QStringLiteral("DEF")}, {2, QStringLiteral("DEF")}}));
        EXPECT_EQ(third.fills, 1);
    }

    OtherConnection(*db()).changeField(
        QStringLiteral("Default.tTestPrg"), QStringLiteral("Name"), QStringLiteral("Long"), 0);
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        tTestPrg later;
        Table *table = nullptr;
        try {
            later.OpenTable(table);
            ADD_FAILURE() << "the table was opened";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Table Default.tTestPrg: field \"Name\" is Long, expected Alpha(8)"));
        }
        EXPECT_EQ(table, nullptr);
    }
    EXPECT_TRUE(answers.messages().isEmpty());
}

TEST_F(EcrPrgTest, MaintainWithoutWindowSaysNotImplementedAndClosesTheTable)
{
    tTestPrg prg;
    prg.Maintain();
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Not Implemented")});
    ASSERT_NE(prg.PrgTable(), nullptr);
    EXPECT_FALSE(prg.PrgTable()->isOpen());
    EXPECT_TRUE(prg.MntPrgOpts()); // no option window
}

class tTestPrgMaintained : public tTestPrg
{
    KWA_OBJECT(tTestPrgMaintained, tTestPrg)

public:
    TMaintFormClass MaintFormClass() const override
    {
        return TMaintFormClass(QStringLiteral("TFmTestMaint"));
    }
};

// A maintenance window as the register layer sees it: what it does while it
// is up is the test's.
class FakeMaintWindow : public TModalWindow
{
public:
    explicit FakeMaintWindow(std::function<bool(FakeMaintWindow &)> whileUp)
        : m_whileUp(std::move(whileUp))
    { }
    void SetCaption(const QString &text) override { caption = text; }
    bool Exec() override { return m_whileUp(*this); }

    QString caption;

private:
    std::function<bool(FakeMaintWindow &)> m_whileUp;
};

TEST_F(EcrPrgTest, MaintainShowsTheRegisteredWindowOnTheOpenTable)
{
    tTestPrgMaintained prg;
    QString caption;
    bool tableOpen = false;
    bool windowKnown = false;
    tEcrPrgMaint *seenSource = nullptr;
    RegisterMaintForm(QStringLiteral("TFmTestMaint"), [&](tEcrPrg &, Table &table, tEcrPrgMaint &source) {
        seenSource = &source;
        return std::make_unique<FakeMaintWindow>([&](FakeMaintWindow &window) {
            caption = window.caption;
            tableOpen = table.isOpen();
            windowKnown = prg.MaintSource() && prg.MaintSource()->Window() == &window;
            return true;
        });
    });
    prg.Maintain();
    UnregisterMaintForm(QStringLiteral("TFmTestMaint"));

    EXPECT_TRUE(tableOpen);
    EXPECT_TRUE(windowKnown);
    EXPECT_EQ(caption, QStringLiteral("Test Items"));
    ASSERT_NE(prg.MaintSource(), nullptr);
    EXPECT_EQ(seenSource, prg.MaintSource());
    EXPECT_EQ(prg.MaintSource()->Window(), nullptr);
    EXPECT_EQ(prg.MaintSource()->DataSet(), prg.PrgTable());
    EXPECT_TRUE(prg.MaintSource()->AutoEdit());
    EXPECT_FALSE(prg.PrgTable()->isOpen());
    EXPECT_TRUE(answers.messages().isEmpty());
}

// Writes the body as records did before the 64-bit options existed.
void WriteOldPrgBody(const TObject *object, TObjectWriter &writer)
{
    const auto *prg = static_cast<const tEcrPrg *>(object);
    writer.WriteString(prg->TablePrefix());
    writer.WriteDateTime(prg->LastMod());
    writer.WriteDateTime(prg->LastSvd());
    writer.WriteDateTime(prg->LastSnt());
    for (int i = 0; i < 10; ++i)
        writer.WriteInteger(prg->GetOption(i));
}

class tTestPrgOldRecord : public tEcrPrg
{
    KWA_OBJECT(tTestPrgOldRecord, tEcrPrg)
};

TEST(EcrPrgStored, BodyKeepsIdStampsAndOptions)
{
    RegisterEcrPrgClasses();
    RegisterEcrPrgClasses(); // only once

    tEcrPrg prg;
    const QDateTime saved(QDate(2024, 3, 4), QTime(14, 5));
    prg.SetLastSvd(saved);
    prg.SetOption(3, 42);
    prg.SetWideOption(9, int64_t(1) << 40);
    auto copy = CloneObject(&prg);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->TablePrefix(), QStringLiteral("Default"));
    EXPECT_EQ(copy->Prefix(), QStringLiteral("Default")); // an empty ID is stored as "Default"
    EXPECT_EQ(copy->LastSvd(), saved);
    EXPECT_FALSE(copy->LastSnt().isValid()); // never sent stays never
    EXPECT_EQ(copy->GetOption(3), 42);
    EXPECT_EQ(copy->GetWideOption(9), int64_t(1) << 40);

    RegisterStreamable(tTestPrgOldRecord::StaticClass(), {ReadPrgObject}, {WriteOldPrgBody});
    tTestPrgOldRecord old;
    old.SetTablePrefix(QStringLiteral("Store5"));
    old.SetOption(9, 7);
    auto oldCopy = CloneObject(&old);
    EXPECT_EQ(oldCopy->TablePrefix(), QStringLiteral("Store5"));
    EXPECT_EQ(oldCopy->GetOption(9), 7);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(oldCopy->GetWideOption(i), 0);
}

TEST(EcrPrgSlots, BaseValues)
{
    tEcrPrg prg;
    EXPECT_EQ(prg.BlockExtraBytes(), 0);
    EXPECT_EQ(prg.LastBlock(), 32767);
    EXPECT_EQ(prg.FirstBlock(), 1);
    EXPECT_EQ(prg.RecordOffset(), 0);
    EXPECT_EQ(prg.DefaultRecCount(), 1);
    EXPECT_EQ(prg.MaxRecsInBlk(), 1);
    EXPECT_EQ(prg.OptionsFormClass(), TfmEcrRptOptNone());
    EXPECT_TRUE(prg.MaintFormClass().IsNone());
    EXPECT_EQ(prg.PrgCapSet(), tEcrPrgCapSet(EcrPrgSend | EcrPrgReceive | EcrPrgMaint));
    EXPECT_EQ(prg.PrgCode(), 0);
    EXPECT_EQ(prg.PrgName(), QStringLiteral("Undefined"));
    EXPECT_EQ(prg.LinkedPrgClass(), nullptr);
}

} // namespace
