// The report base: its constants and stored body, the report table's opening
// and backup, the automatic export and print after a read, and Present.
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "core/object_record.h"
#include "core/settings_file.h"
#include "core/table_check.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_rpt.h"
#include "registers/report_backup.h"
#include "registers/transfer_staging.h"
#include "registers/work_file.h"
#include "tests/platform/db/engines.h"
#include "tests/registers/register_test_support.h"
#include "tests/support/other_connection.h"
#include "tests/support/temp_root.h"
#include "tests/support/through_commit_proxy.h"
#include "tests/support/tiny_disk.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <map>

using kwa::db::FieldKind;
using kwa::db::TableDef;

namespace {

const QString TestFormClass = QStringLiteral("TQrEcrRptTest");

// What the report forms were asked to do, and the amounts of "TheTable" they
// saw at that moment.
struct FormCall
{
    QString what;
    QList<int> amounts;
    bool operator==(const FormCall &) const = default;
};
QList<FormCall> g_formCalls;

class StubReportForm : public TReportForm
{
public:
    bool SetTable(const QString &componentName, kwa::db::Table *table) override
    {
        if (componentName != QStringLiteral("TheTable"))
            return false;
        m_table = table;
        return true;
    }
    kwa::db::Table *Table(const QString &componentName) const override
    {
        return componentName == QStringLiteral("TheTable") ? m_table : nullptr;
    }
    void SetTitle(const QString &) override { }
    void Print() override { g_formCalls.append({QStringLiteral("Print"), Amounts()}); }
    void Preview() override { g_formCalls.append({QStringLiteral("Preview"), Amounts()}); }

private:
    QList<int> Amounts() const
    {
        QList<int> amounts;
        for (bool more = m_table->first(); more && !m_table->eof(); more = m_table->next())
            amounts.append(m_table->fieldByName(QStringLiteral("Amount")).asInteger());
        return amounts;
    }
    kwa::db::Table *m_table = nullptr;
};

// What the poll browser's export was asked to do.
struct ExportCall
{
    const TObject *sender = nullptr;
    QString file;
    int pollId = 0;
};
QList<ExportCall> g_exports;

// A report of a simple layout (block 1 the poll row, then 4-byte BCD
// amounts) whose class name is given, as the class-name tests of the
// automatic print and export need.
class TestReport : public tEcrRpt
{
public:
    explicit TestReport(const char *className = "tEcrRptTestAmounts")
        : m_class(ClassRef(className))
    { }

    const TClassRef &ClassType() const override { return m_class; }
    QString RptName() const override { return QStringLiteral("Test Amounts"); }
    TReportFormClass ReportFormClass() const override { return TReportFormClass(TestFormClass); }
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
    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) override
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
    }
    void AfterReadTransfer(TWorkFile &) override { ++afterReadCalls; }

    int afterReadCalls = 0;

private:
    static const TClassRef &ClassRef(const char *name)
    {
        static std::map<QString, std::unique_ptr<TClassRef>> refs;
        auto &ref = refs[QString::fromLatin1(name)];
        if (!ref)
            ref = std::make_unique<TClassRef>(name, &tEcrRpt::StaticClass(), nullptr);
        return *ref;
    }
    const TClassRef &m_class;
};

class ReportBase : public ::testing::Test
{
protected:
    // The engine of the data folders: SQLite unless a test runs on each.
    virtual EngineKind Engine() const { return EngineKind::SQLite; }

    void SetUp() override
    {
        KWA_USE_ENGINE(scope, Engine(), root.path());
        ConfigureDataAlias(root);
        data = kwa::db::Database::open(root.file(QStringLiteral("Data")));

        g_formCalls.clear();
        g_exports.clear();
        RegisterReportForm(TestFormClass, [](tEcrRpt &) { return std::make_unique<StubReportForm>(); });
        SetAllPollsExportHook([](TObject *sender) {
            kwa::db::Table *polls = dmAllPolls()->tblAllPolls();
            g_exports.append(
                {sender, AllPollsExportFile, polls->fieldByName(QStringLiteral("Poll Id")).asInteger()});
        });
    }
    void TearDown() override
    {
        SetAllPollsExportHook({});
        UnregisterReportForm(TestFormClass);
        AllPollsExportFile.clear();
        ReportZeroSkip = true;
        FreeDmAllPolls();
        CloseObjectDatabase();
    }

    TWorkFile &WorkFile(const QList<QByteArray> &blocks)
    {
        file.SetFileName(root.file(QStringLiteral("KwaparlanWORKFILE1.ECR")));
        WriteBlocks(file, blocks);
        return file;
    }

    TempRoot root;
    EngineScope scope;
    kwa::ui::TestAnswers answers;
    std::shared_ptr<kwa::db::Database> data;
    TWorkFile file;
};

// The report's own SQL (the backup's day marks) on each engine.
using ReportOnEachEngine = OnEachEngine<ReportBase>;
INSTANTIATE_TEST_SUITE_P(Engines, ReportOnEachEngine, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL),
    engineLabel);

// ---------------------------------------------------------------------------

class tEcrRptWithLists : public tEcrRpt
{
    KWA_OBJECT(tEcrRptWithLists, tEcrRpt)

public:
    tEcrRptWithLists() = default;
    QStringList order;

protected:
    void SetSQLGroupList() override
    {
        order << QStringLiteral("group");
        m_SQLGroupList = QStringList {QStringLiteral("Memory Number")};
    }
    void SetSQLSumFieldsList() override
    {
        order << QStringLiteral("sum");
        m_SQLSumFieldsList = QStringList {QStringLiteral("Amount")};
    }
    void SetSQLFieldsList() override { order << QStringLiteral("fields"); }
};

TEST(ReportObject, BaseConstantsAndTheSubclassesConsolidationLists)
{
    kwa::ui::TestAnswers answers;
    tEcrRpt base;
    EXPECT_EQ(base.RptCode(), 0);
    EXPECT_EQ(base.RptName(), QStringLiteral("Undefined"));
    EXPECT_EQ(base.OptionsFormClass(), TfmEcrRptOptNone());
    EXPECT_TRUE(base.ReportFormClass().IsNone());
    EXPECT_FALSE(base.SQLGroupList().has_value());
    EXPECT_FALSE(base.SQLFieldsList().has_value());
    EXPECT_FALSE(base.SQLSumFieldsList().has_value());
    EXPECT_EQ(base.DescribeTable().name, QStringLiteral("tEcrRpt.DB"));
    EXPECT_TRUE(base.MntRptOpts());
    EXPECT_TRUE(answers.prompts().isEmpty());
    try {
        base.CheckTables({QStringLiteral("no"), QStringLiteral("x")});
        ADD_FAILURE() << "no error";
    } catch (const Exception &error) {
        EXPECT_EQ(error.message(), QStringLiteral("CheckTables invalid parameter"));
    }

    // The subclass's setters run once, in the constructor's order.
    tEcrRptWithLists report;
    EXPECT_EQ(report.SQLSumFieldsList(), QStringList {QStringLiteral("Amount")});
    EXPECT_EQ(report.SQLGroupList(), QStringList {QStringLiteral("Memory Number")});
    EXPECT_FALSE(report.SQLFieldsList().has_value());
    EXPECT_EQ(report.order,
        QStringList({QStringLiteral("group"), QStringLiteral("sum"), QStringLiteral("fields")}));
}

// ---------------------------------------------------------------------------

class tEcrRptOldForm : public tEcrRpt
{
    KWA_OBJECT(tEcrRptOldForm, tEcrRpt)

public:
    tEcrRptOldForm() = default;
};

// The body as written before the 64-bit options existed.
void WriteOldRptBody(const TObject *object, TObjectWriter &writer)
{
    const auto *report = static_cast<const tEcrRpt *>(object);
    writer.WriteDateTime(report->LastRead);
    for (int32_t value : report->IntOptions)
        writer.WriteInteger(value);
}

TEST(ReportObject, StoredBodyKeepsLastReadAndOptionsAndReadsTheOlderForm)
{
    RegisterEcrRptClasses();
    RegisterEcrRptClasses();
    static bool oldRegistered = false;
    if (!oldRegistered) {
        RegisterStreamable(tEcrRptOldForm::StaticClass(), {ReadRptObject}, {WriteOldRptBody});
        oldRegistered = true;
    }

    tEcrRpt report;
    report.LastRead = QDateTime(QDate(2003, 12, 25), QTime(13, 45));
    report.WideOptions[0] = int64_t(1) << 40;
    report.WideOptions[9] = -3;
    report.IntOptions = {0, 1, 1, 3, 24, 1, 31, 0, 0, -5};
    report.CurPollId = 12;
    report.PrintAfterRead = true;
    const std::unique_ptr<tEcrRpt> copy = CloneObject(&report);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ClassName(), QStringLiteral("tEcrRpt"));
    EXPECT_EQ(copy->LastRead, report.LastRead);
    EXPECT_EQ(copy->WideOptions, report.WideOptions);
    EXPECT_EQ(copy->IntOptions, report.IntOptions);
    // The poll options are the action's, not stored with the report.
    EXPECT_EQ(copy->CurPollId, 0);
    EXPECT_FALSE(copy->PrintAfterRead);

    tEcrRptOldForm old;
    old.WideOptions[2] = 99;
    old.IntOptions[5] = 1;
    const std::unique_ptr<tEcrRpt> read = CloneObject<tEcrRpt>(&old);
    EXPECT_EQ(read->WideOptions, (std::array<int64_t, 10> {}));
    EXPECT_EQ(read->IntOptions[5], 1);
}

// ---------------------------------------------------------------------------

TEST_F(ReportBase, AutomaticPrintAndExportFollowTheClassNameRules)
{
    OpenSettingsFile(QStringLiteral("Reports"))->writeBool(QStringLiteral("Zero Skip"), false);

    struct Case
    {
        const char *className;
        bool print;
        bool exportIt;
        bool printed;
        bool exported;
        bool exportFileSet;
    };
    const Case cases[] = {
        {"tEcrRptKwa3000Plu", true, true, true, true, true},
        // A part of the financial chain exports but never prints by itself.
        {"tEcrRptKwa3000Sales224", true, false, false, false, false},
        {"tEcrRptKwa3000Sales224", false, true, false, true, true},
        {"tEcrRptKwa3000Rcpts", true, true, false, true, true},
        {"tEcrRptKwa3000TblSrvc", true, false, false, false, false},
        {"tEcrRptKwa3000Memo", true, false, false, false, false},
        // The financial head prints the whole poll and exports nothing.
        {"tEcrRptKwa3000Financial", true, true, true, false, false},
        {"tEcrRptKwa3000Fncl304", false, true, false, false, false},
        // Sales and labour is no financial part.
        {"tEcrRptKwa3000SalesLabor", true, true, true, true, true},
        // Sub-reports of a chain write into the file their head named.
        {"tEcrRptKwa3000TpGrp", false, true, false, true, false},
        {"tEcrRptKwa3000ClkPnchs", false, true, false, true, false},
        {"tEcrRptKwa3000Cshr", false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        g_formCalls.clear();
        g_exports.clear();
        ReportZeroSkip = true;
        AllPollsExportFile = QStringLiteral("head.txt");

        TestReport report(c.className);
        report.PrintAfterRead = c.print;
        report.ExportAfterRead = c.exportIt;
        report.ExportFileName = QStringLiteral("poll.txt");
        report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({5, 6})}));
        ASSERT_GT(report.CurPollId, 0);
        EXPECT_EQ(report.afterReadCalls, 1);

        if (c.printed) {
            EXPECT_EQ(g_formCalls, (QList<FormCall> {{QStringLiteral("Print"), {5, 6}}}));
            EXPECT_FALSE(ReportZeroSkip);
        } else {
            EXPECT_TRUE(g_formCalls.isEmpty());
        }
        if (c.exported) {
            ASSERT_EQ(g_exports.size(), 1);
            EXPECT_EQ(g_exports[0].sender, &report);
            EXPECT_EQ(g_exports[0].pollId, report.CurPollId);
            EXPECT_EQ(
                g_exports[0].file, c.exportFileSet ? QStringLiteral("poll.txt") : QStringLiteral("head.txt"));
        } else {
            EXPECT_TRUE(g_exports.isEmpty());
        }
    }
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(QLatin1Char('|')).toStdString();
}

TEST_F(ReportBase, FailedDecodeIsNeitherExportedNorPrintedButFinishes)
{
    TestReport report("tEcrRptKwa3000Plu");
    report.PrintAfterRead = true;
    report.ExportAfterRead = true;
    report.ExportFileName = QStringLiteral("poll.txt");

    EXPECT_THROW(report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({5}), QByteArray(6, '\0')})),
        ERecMismatch);
    EXPECT_TRUE(g_exports.isEmpty());
    EXPECT_TRUE(g_formCalls.isEmpty());
    EXPECT_EQ(report.afterReadCalls, 1);
    EXPECT_EQ(report.CurPollId, 0);

    // A damaged work file (a block cut short) fails the same way.
    file.SetFileName(root.file(QStringLiteral("cut.ECR")));
    file.Create();
    file.WriteCount(2);
    file.WriteBlock(QByteArray("HEADER"));
    file.Close();
    QFile raw(file.FileName());
    ASSERT_TRUE(raw.open(QIODevice::Append));
    raw.write(QByteArray::fromHex("10000000") + Amounts({1}));
    raw.close();
    EXPECT_THROW(report.ReadTransferFile(file), EInOutError);
    EXPECT_TRUE(g_exports.isEmpty());
    EXPECT_EQ(report.afterReadCalls, 2);

    kwa::db::Table polls(data, QStringLiteral("AllPolls"));
    polls.open();
    EXPECT_TRUE(polls.isEmpty());
}

TEST_F(ReportBase, FailedExportKeepsTheStoredPoll)
{
    SetAllPollsExportHook([](TObject *) { throw Exception(QStringLiteral("disk full")); });
    TestReport report("tEcrRptKwa3000Plu");
    report.ExportAfterRead = true;
    report.ExportFileName = QStringLiteral("poll.txt");

    EXPECT_NO_THROW(report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({5})})));
    EXPECT_NE(report.CurPollId, 0);
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_TRUE(answers.messages().first().endsWith(QStringLiteral("failed: disk full")));

    kwa::db::Table polls(data, QStringLiteral("AllPolls"));
    polls.open();
    EXPECT_EQ(polls.recordCount(), 1);
}

// ---------------------------------------------------------------------------
// Decoding block by block while a report is received

namespace {

// A poll's stored rows: its poll-index row (without "Poll Id" and "Poll
// Date") and its report rows (without "Poll Id"), as text.
QStringList StoredPoll(const std::shared_ptr<kwa::db::Database> &data, int pollId)
{
    QStringList stored;
    kwa::db::Table polls(data, QStringLiteral("AllPolls"));
    polls.open();
    if (!polls.locate(QStringLiteral("Poll Id"), pollId))
        return stored;
    QStringList row;
    for (int i = 0; i < polls.fieldCount(); ++i) {
        const QString name = polls.fieldDef(i).name;
        if (name != QStringLiteral("Poll Id") && name != QStringLiteral("Poll Date"))
            row << name + QLatin1Char('=') + polls.field(i).asString();
    }
    stored << row.join(QLatin1Char(';'));
    kwa::db::Table rows(data, QStringLiteral("tEcrRptTestAmounts"));
    rows.open();
    for (bool more = rows.first(); more && !rows.eof(); more = rows.next()) {
        if (rows.fieldByName(QStringLiteral("Poll Id")).asInteger() == pollId)
            stored << rows.fieldByName(QStringLiteral("Memory Number")).asString() + QLatin1Char('=')
                    + rows.fieldByName(QStringLiteral("Amount")).asString();
    }
    return stored;
}

// Hands the blocks to a new block-by-block decode of the report.
std::unique_ptr<TReportBlockDecode> DecodedBlocks(tEcrRpt &report, const QList<QByteArray> &blocks)
{
    std::unique_ptr<TReportBlockDecode> decode = report.BeginBlockDecode();
    for (const QByteArray &block : blocks)
        decode->AddBlock(block);
    return decode;
}

} // namespace

// A report decoded block by block as it came in stores, when it is stored,
// exactly what decoding its work file stores, with the time of the store,
// and runs the same finishing steps.
TEST_F(ReportBase, ABlockByBlockDecodeStoresWhatDecodingTheFileStores)
{
    const QList<QByteArray> blocks {QByteArray("HEADER"), Amounts({1, 2, 3}), Amounts({4, 5})};
    TestReport whole;
    whole.ReadTransferFile(WorkFile(blocks));
    ASSERT_GT(whole.CurPollId, 0);

    TestReport report;
    report.ExportAfterRead = true;
    std::unique_ptr<TReportBlockDecode> decode = DecodedBlocks(report, blocks);
    EXPECT_EQ(TReportBlockDecode::Live(), 1);
    EXPECT_EQ(decode->Blocks(), 3);
    EXPECT_FALSE(decode->Failed());
    // Nothing is stored before the store, and the report holds no poll.
    EXPECT_EQ(StoredPoll(data, whole.CurPollId + 1), QStringList());
    EXPECT_EQ(report.CurPollId, 0);

    const QDateTime beforeStore = QDateTime::currentDateTime();
    report.ReadDecodedTransferFile(WorkFile(blocks), std::move(decode));
    EXPECT_EQ(TReportBlockDecode::Live(), 0);
    ASSERT_EQ(report.CurPollId, whole.CurPollId + 1);
    EXPECT_EQ(StoredPoll(data, report.CurPollId), StoredPoll(data, whole.CurPollId));
    EXPECT_EQ(report.afterReadCalls, 1);
    ASSERT_EQ(g_exports.size(), 1);
    EXPECT_EQ(g_exports[0].pollId, report.CurPollId);

    kwa::db::Table polls(data, QStringLiteral("AllPolls"));
    polls.open();
    ASSERT_TRUE(polls.locate(QStringLiteral("Poll Id"), report.CurPollId));
    EXPECT_GE(polls.fieldByName(QStringLiteral("Poll Date")).asDateTime(), beforeStore.addMSecs(-1));

    // A report whose blocks make no poll row stores nothing, and does not fail.
    tEcrRpt base;
    EXPECT_NO_THROW(base.ReadDecodedTransferFile(WorkFile(blocks), DecodedBlocks(base, blocks)));
    EXPECT_EQ(base.CurPollId, 0);
    EXPECT_EQ(polls.recordCount(), 2);
}

// A decode that does not cover the work file as it stands is not used: the
// file is decoded as it would be without one.
TEST_F(ReportBase, ADecodeThatDoesNotCoverTheFileLeavesItToTheFile)
{
    const QList<QByteArray> blocks {QByteArray("HEADER"), Amounts({1, 2, 3}), Amounts({4, 5})};
    TestReport other;
    struct Case
    {
        const char *name;
        QList<QByteArray> decoded;
        bool otherReport;
    };
    const Case cases[] {
        {"a block missing", blocks.mid(0, 2), false},
        {"a block more", blocks + QList<QByteArray> {Amounts({6})}, false},
        {"another report's decode", blocks, true},
        {"no decode", {}, false},
    };
    TestReport whole;
    whole.ReadTransferFile(WorkFile(blocks));
    const QStringList expected = StoredPoll(data, whole.CurPollId);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestReport report;
        std::unique_ptr<TReportBlockDecode> decode;
        if (!c.decoded.isEmpty())
            decode = DecodedBlocks(c.otherReport ? other : report, c.decoded);
        report.ReadDecodedTransferFile(WorkFile(blocks), std::move(decode));
        ASSERT_GT(report.CurPollId, 0);
        EXPECT_EQ(StoredPoll(data, report.CurPollId), expected);
    }
    EXPECT_EQ(TReportBlockDecode::Live(), 0);
}

// A block that fails to decode fails the store with the error decoding the
// file gives, and nothing is stored; a decode dropped before its store
// leaves nothing either.
TEST_F(ReportBase, AFailedBlockFailsTheStoreAsDecodingTheFileDoes)
{
    const QList<QByteArray> blocks {QByteArray("HEADER"), Amounts({5}), QByteArray(6, '\0'), Amounts({6})};
    QString fileError;
    TestReport whole;
    try {
        whole.ReadTransferFile(WorkFile(blocks));
    } catch (const ERecMismatch &error) {
        fileError = error.message();
    }
    ASSERT_FALSE(fileError.isEmpty());

    TestReport report("tEcrRptKwa3000Plu");
    report.PrintAfterRead = true;
    report.ExportAfterRead = true;
    std::unique_ptr<TReportBlockDecode> decode = DecodedBlocks(report, blocks);
    EXPECT_TRUE(decode->Failed());
    EXPECT_EQ(decode->Blocks(), 4);
    try {
        report.ReadDecodedTransferFile(WorkFile(blocks), std::move(decode));
        ADD_FAILURE() << "no error";
    } catch (const ERecMismatch &error) {
        EXPECT_EQ(error.message(), fileError);
    }
    EXPECT_EQ(report.CurPollId, 0);
    EXPECT_EQ(report.afterReadCalls, 1);
    EXPECT_TRUE(g_exports.isEmpty());
    EXPECT_TRUE(g_formCalls.isEmpty());

    TestReport dropped;
    DecodedBlocks(dropped, blocks.mid(0, 2)).reset();
    EXPECT_EQ(TReportBlockDecode::Live(), 0);
    EXPECT_EQ(dropped.CurPollId, 0);

    kwa::db::Table polls(data, QStringLiteral("AllPolls"));
    polls.open();
    EXPECT_TRUE(polls.isEmpty());
    kwa::db::Table rows(data, QStringLiteral("tEcrRptTestAmounts"));
    rows.open();
    EXPECT_TRUE(rows.isEmpty());
}

TEST_F(ReportBase, PresentShowsOrPrintsOnlyTheRowsOfTheGivenPoll)
{
    tEcrRpt base;
    base.Present(false, 1);
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("ReportFormClass is NIL.")});

    TestReport report;
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({11, 12})}));
    const int first = report.CurPollId;
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({21})}));
    const int second = report.CurPollId;
    report.ReadTransferFile(WorkFile({QByteArray("HEADER")}));
    const int empty = report.CurPollId;

    report.Present(false, first);
    report.Present(true, second);
    EXPECT_EQ(g_formCalls,
        (QList<FormCall> {{QStringLiteral("Preview"), {11, 12}}, {QStringLiteral("Print"), {21}}}));

    g_formCalls.clear();
    report.Present(true, empty);
    report.Present(true, 999);
    EXPECT_TRUE(g_formCalls.isEmpty());
    // A poll the index lacks is said to be missing, with its id.
    EXPECT_EQ(answers.messages(),
        QStringList({QStringLiteral("ReportFormClass is NIL."), QStringLiteral("No Data Available"),
            QStringLiteral("No Data Available\nPoll Id 999 is not in the poll index.")}));
}

TEST_P(ReportOnEachEngine, OpeningTheReportTableBacksItUpOnceADayAndReportsWhatIsWrong)
{
    QDate today(2026, 3, 9);
    SetReportBackupDay([&] { return today; });
    struct DayBack
    {
        ~DayBack() { SetReportBackupDay({}); }
    } dayBack;
    auto amountsIn = [](const std::shared_ptr<kwa::db::Database> &db) {
        kwa::db::Table copy(db, QStringLiteral("tEcrRptTestAmounts"));
        copy.open();
        QList<int> amounts;
        for (bool more = copy.first(); more && !copy.eof(); more = copy.next())
            amounts.append(copy.fieldByName(QStringLiteral("Amount")).asInteger());
        return amounts;
    };
    auto backupRows = [&] { return amountsIn(kwa::db::Database::open(root.file(QStringLiteral("Data/Backup")))); };

    // The first opening of the day copies the table as it stands before the
    // poll is stored; later openings that day leave the copy alone.
    TestReport report;
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({1, 2, 3})}));
    EXPECT_TRUE(backupRows().isEmpty());
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({4})}));
    std::unique_ptr<kwa::db::Table> table = report.OpenRptTable();
    EXPECT_TRUE(table->isOpen());
    EXPECT_EQ(table->recordCount(), 4);
    EXPECT_TRUE(backupRows().isEmpty());
    table.reset();

    // The next day's first opening replaces the copy.
    today = today.addDays(1);
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({5})}));
    EXPECT_EQ(backupRows(), QList<int>({1, 2, 3, 4}));
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({6})}));
    EXPECT_EQ(backupRows(), QList<int>({1, 2, 3, 4}));
    EXPECT_TRUE(answers.messages().isEmpty());

    // Copied back, the copy restores the table as it was.
    {
        auto backup = kwa::db::Database::open(root.file(QStringLiteral("Data/Backup")));
        data->dropTable(QStringLiteral("tEcrRptTestAmounts"));
        backup->copyTable(QStringLiteral("tEcrRptTestAmounts"), *data);
        EXPECT_EQ(amountsIn(data), QList<int>({1, 2, 3, 4}));
        EXPECT_EQ(data->tableDef(QStringLiteral("tEcrRptTestAmounts")),
            backup->tableDef(QStringLiteral("tEcrRptTestAmounts")));
    }

    // A table whose stored form the check cannot mend: its text is shown, and
    // the table still opens.
    TableDef other;
    other.name = QStringLiteral("tEcrRptTestMismatch");
    other.fields
        = {{QStringLiteral("Poll Id"), FieldKind::Long}, {QStringLiteral("Amount"), FieldKind::Alpha, 10}};
    data->createTable(other);
    TestReport mismatch("tEcrRptTestMismatch");
    EXPECT_TRUE(mismatch.OpenRptTable()->isOpen());
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_FALSE(answers.messages().first().isEmpty());

    // A table another user has open exclusively is no damage: the user is
    // told who holds it, and the table stays closed.
    {
        kwa::db::Table held(data, QStringLiteral("tEcrRptTestAmounts"));
        held.open(true);
        TestReport locked;
        EXPECT_FALSE(locked.OpenRptTable()->isOpen());
        EXPECT_EQ(answers.messages().last(), QStringLiteral("Table tEcrRptTestAmounts is open exclusively by another user"));
    }

    // A table that cannot be opened at all.
    tEcrRpt none;
    EXPECT_FALSE(none.OpenRptTable()->isOpen());
    EXPECT_EQ(answers.messages().last(),
        QStringLiteral("The table tEcrRpt has been corrupted.  Please report this error to ")
            + ReportSupportContact());
}

} // namespace

// ---------------------------------------------------------------------------
// Decoding while other sessions run

namespace {

// Poll-index rows of a class as another connection sees them: only what is
// committed to the file.
int CommittedPolls(const QString &dataFolder, const char *className)
{
    sqlite3 *db = nullptr;
    const QByteArray path = QDir(dataFolder).filePath(kwa::db::Database::FileName).toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt *stmt = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"AllPolls\" WHERE \"EcrRptClass\" = ?", -1, &stmt, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, className, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

} // namespace

// A second poll comes while a first decodes: it runs after the first (a
// decode lets nothing run inside it) and reports success. It must be on disk
// by then, on its own, and the first one's failure must not undo it.
// The report table's check, once passed, holds only while nobody changes the
// data folder's tables: a field another PC dropped is back at the next
// opening, a field it made otherwise shows the check's text at every one.
// The day's backup onto a disk with no room for it: the table opens, one
// message names the table and says the disk is full, the copy of the day
// before stays whole, and once there is room the next poll's opening makes
// the day's copy.
// The day's backup copy of a report table on the server, the answer of its
// COMMIT lost (the connection closed, or silent until the wait's bound cuts
// it): the server has the copy, the poll is stored and nothing is said.
using ReportThroughProxy = ThroughCommitProxy<ReportBase>;
// The data folder replaced while the program runs (removed and made again,
// or renamed away and a new one made; the test's file system may give the
// new folder the old one's inode): the next poll goes to the folder the
// alias names, the day's backup is made there, and the folder renamed away
// keeps what it held.
TEST_P(ReportOnEachEngine, APollAfterTheDataFolderIsReplacedGoesWhereTheAliasNames)
{
    const QString folder = root.file(QStringLiteral("Data"));
    const bool server = GetParam() == EngineKind::PostgreSQL;
    TestReport report("tEcrRptTestReplaced");
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({1})}));
    ASSERT_TRUE(QFileInfo(folder + QStringLiteral("/Backup")).isDir());
    int polls = 1;
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed away" : "removed");
        const QString away = root.file(QStringLiteral("Data.old"));
        if (renamed)
            ASSERT_TRUE(QDir().rename(folder, away));
        else
            ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder));

        report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({2, 3})}));
        ++polls;
        EXPECT_NE(report.CurPollId, 0);
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Backup")).isDir());
        if (server) {
            kwa::db::Query count(kwa::db::Database::open(folder),
                QStringLiteral("SELECT count(*) FROM \"AllPolls\" WHERE \"EcrRptClass\" = 'tEcrRptTestReplaced'"));
            count.open();
            EXPECT_EQ(count.field(0).asInteger(), polls);
        } else {
            EXPECT_EQ(CommittedPolls(folder, "tEcrRptTestReplaced"), 1);
            if (renamed) {
                EXPECT_EQ(CommittedPolls(away, "tEcrRptTestReplaced"), 1);
            }
        }
    }
}

TEST_F(ReportThroughProxy, ADayBackupWhoseCommitAnswerIsLostIsMadeWithoutAnError)
{
    QDate today(2026, 3, 9);
    SetReportBackupDay([&] { return today; });
    struct DayBack
    {
        ~DayBack() { SetReportBackupDay({}); }
    } dayBack;
    const auto amounts = [](const std::shared_ptr<kwa::db::Database> &db) {
        kwa::db::Table copy(db, QStringLiteral("tEcrRptTestAmounts"));
        copy.open();
        QList<int> values;
        for (bool more = copy.first(); more && !copy.eof(); more = copy.next())
            values.append(copy.fieldByName(QStringLiteral("Amount")).asInteger());
        return values;
    };
    TestReport report;
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({1})}));
    QList<int> stored {1};
    int cuts = 0;
    for (const CommitProxy::Cut cut : {CommitProxy::Cut::AnswerLost, CommitProxy::Cut::AnswerSilent}) {
        SCOPED_TRACE(cut == CommitProxy::Cut::AnswerLost ? "closed" : "silent");
        today = today.addDays(1);
        // The backup's own connection marks its day: its COMMIT is cut.
        proxy->arm(cut, "_kwa_backup_days");
        report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({cuts + 10})}));
        EXPECT_EQ(proxy->cuts(), ++cuts);
        EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(amounts(kwa::db::Database::open(root.file(QStringLiteral("Data/Backup")))), stored);
        stored.append(cuts + 9);
        EXPECT_EQ(amounts(data), stored);
    }
}

TEST_F(ReportBase, ADayBackupTheDiskHasNoRoomForIsToldAndMadeOnceThereIsRoom)
{
    TinyDisk disk("4m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    ASSERT_TRUE(QFile::link(disk.path(), root.file(QStringLiteral("Data/Backup"))));
    QDate today(2026, 3, 9);
    SetReportBackupDay([&] { return today; });
    struct DayBack
    {
        ~DayBack() { SetReportBackupDay({}); }
    } dayBack;
    const auto rows = [](kwa::db::Database &db) {
        kwa::db::Query q(db.shared_from_this(), QStringLiteral("SELECT COUNT(*) FROM \"tEcrRptTestAmounts\""));
        q.open();
        return q.field(0).asInt64();
    };
    const auto backupRows = [&] { return rows(*kwa::db::Database::open(root.file(QStringLiteral("Data/Backup")))); };

    TestReport report;
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({1, 2, 3})}));
    today = today.addDays(1);
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({4})}));
    ASSERT_EQ(backupRows(), 3);
    data->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
                                 "INSERT INTO \"tEcrRptTestAmounts\" (\"Poll Id\", \"Amount\") SELECT 999, i FROM n"));
    disk.fill(64 * 1024);

    today = today.addDays(1);
    EXPECT_TRUE(report.OpenRptTable()->isOpen());
    ASSERT_EQ(answers.messages().size(), 1);
    const QString said = answers.messages().first();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Table tEcrRptTestAmounts: ")) && said.contains(QStringLiteral("the disk is full")))
        << said.toStdString();
    EXPECT_EQ(backupRows(), 3);

    disk.makeRoom();
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({5})}));
    EXPECT_EQ(backupRows(), 50004);
    EXPECT_EQ(rows(*data), 50005);
    EXPECT_EQ(answers.messages().size(), 1);
}

// The data folder on a small disk of its own.
class ReportOnTinyDisk : public ReportBase
{
protected:
    void SetUp() override
    {
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason().toStdString();
        ASSERT_TRUE(QFile::link(disk.path(), root.file(QStringLiteral("Data"))));
        ReportBase::SetUp();
    }

    TinyDisk disk {"4m"};
};

// A poll stored into a data folder whose disk is full: the store fails with
// one message naming the report's table and saying the disk is full, the
// poll index and the table stay as they were, and once there is room the
// same poll is stored.
TEST_F(ReportOnTinyDisk, APollStoredOntoAFullDiskIsToldAndStoredOnceThereIsRoom)
{
    const auto rows = [this](const QString &table) {
        kwa::db::Query q(data, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
        q.open();
        return q.field(0).asInt64();
    };

    TestReport report;
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({1, 2, 3})}));
    ASSERT_EQ(rows(QStringLiteral("tEcrRptTestAmounts")), 3);
    disk.fill();

    QList<QByteArray> blocks {QByteArray("HEADER")};
    for (int b = 0; b < 40; ++b)
        blocks.append(Amounts({b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7}));
    QString failure;
    try {
        report.ReadTransferFile(WorkFile(blocks));
    } catch (const Exception &e) {
        failure = e.message();
    }
    EXPECT_TRUE(failure.contains(QStringLiteral("tEcrRptTestAmounts")) && failure.contains(QStringLiteral("the disk is full")))
        << failure.toStdString();
    EXPECT_EQ(rows(QStringLiteral("tEcrRptTestAmounts")), 3);
    EXPECT_EQ(rows(QStringLiteral("AllPolls")), 1);

    disk.makeRoom();
    report.ReadTransferFile(WorkFile(blocks));
    EXPECT_EQ(rows(QStringLiteral("tEcrRptTestAmounts")), 3 + 40 * 8);
    EXPECT_EQ(rows(QStringLiteral("AllPolls")), 2);
}

TEST_F(ReportBase, ReportTableChangedElsewhereIsCheckedAgainAtTheNextOpening)
{
    TestReport report;
    report.OpenRptTable();
    report.OpenRptTable();
    ASSERT_TRUE(TableCheckPassed(report.DescribeTable(), data));

    OtherConnection(*data).dropField(QStringLiteral("tEcrRptTestAmounts"), QStringLiteral("Amount"));
    EXPECT_TRUE(report.OpenRptTable()->findField(QStringLiteral("Amount")).isValid());
    EXPECT_TRUE(answers.messages().isEmpty());

    OtherConnection(*data).changeField(
        QStringLiteral("tEcrRptTestAmounts"), QStringLiteral("Amount"), QStringLiteral("Alpha"), 10);
    report.OpenRptTable();
    report.OpenRptTable();
    const QString text = QStringLiteral("Table tEcrRptTestAmounts: field \"Amount\" is Alpha(10), expected Long");
    EXPECT_EQ(answers.messages(), QStringList({text, text}));
}

TEST_F(ReportBase, APollStoredDuringAnothersDecodeIsCommittedAndKept)
{
    const QString folder = root.file(QStringLiteral("Data"));
    TestReport failing("tEcrRptTestFailing");
    TestReport other("tEcrRptTestOther");
    TWorkFile otherFile(root.file(QStringLiteral("KwaparlanWORKFILE2.ECR")));
    WriteBlocks(otherFile, {QByteArray("HEADER"), Amounts({1, 2, 3})});

    bool otherRan = false;
    int committedOnReturn = -1;
    QObject receiver;
    QMetaObject::invokeMethod(
        &receiver,
        [&] {
            otherRan = true;
            other.ReadTransferFile(otherFile);
            committedOnReturn = CommittedPolls(folder, "tEcrRptTestOther");
        },
        Qt::QueuedConnection);

    // The first poll's third block is not a whole number of records.
    EXPECT_THROW(failing.ReadTransferFile(
                     WorkFile({QByteArray("HEADER"), Amounts({5, 6}), Amounts({7}), QByteArray(6, '\0')})),
        ERecMismatch);
    EXPECT_FALSE(otherRan);
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(otherRan);
    EXPECT_EQ(committedOnReturn, 1);
    EXPECT_NE(other.CurPollId, 0);
    EXPECT_EQ(CommittedPolls(folder, "tEcrRptTestOther"), 1);
    EXPECT_EQ(CommittedPolls(folder, "tEcrRptTestFailing"), 0);
    EXPECT_EQ(failing.CurPollId, 0);

    // The kept poll is whole: its three rows, under its own poll id.
    kwa::db::Table rows(data, QStringLiteral("tEcrRptTestOther"));
    rows.open();
    EXPECT_EQ(rows.recordCount(), 3);
    for (bool more = rows.first(); more && !rows.eof(); more = rows.next())
        EXPECT_EQ(rows.fieldByName(QStringLiteral("Poll Id")).asInteger(), other.CurPollId);
}

// Another program holds the data folder's write lock beyond the busy time-out
// (its own long decode): the poll waits for it and is stored, not lost.
TEST_F(ReportBase, APollWaitsForABusyDataFolderAndIsStored)
{
    const QString folder = root.file(QStringLiteral("Data"));
    TestReport report("tEcrRptTestBusy");
    // The tables exist before the lock is taken, as they do after a first poll.
    report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({1})}));
    ASSERT_EQ(CommittedPolls(folder, "tEcrRptTestBusy"), 1);

    const int oldLimit = TTransferStaging::BusyRetryLimitMs;
    const int oldPause = TTransferStaging::BusyRetryPauseMs;
    TTransferStaging::BusyRetryPauseMs = 20;
    sqlite3_busy_timeout(data->handle(), 50);

    sqlite3 *holder = nullptr;
    const QByteArray path = QDir(folder).filePath(kwa::db::Database::FileName).toUtf8();
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Released while the poll waits; however long the decode takes, the
    // store cannot go through before.
    QTimer::singleShot(500, [holder] { sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr); });

    EXPECT_NO_THROW(report.ReadTransferFile(WorkFile({QByteArray("HEADER"), Amounts({2, 3})})));
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    sqlite3_busy_timeout(data->handle(), 5000);
    TTransferStaging::BusyRetryLimitMs = oldLimit;
    TTransferStaging::BusyRetryPauseMs = oldPause;

    EXPECT_NE(report.CurPollId, 0);
    EXPECT_EQ(CommittedPolls(folder, "tEcrRptTestBusy"), 2);
}

// The round trips of a poll's store on the server, counted at the proxy: the
// catalogue's version (asked as the tables open), the poll id's counter
// step with the transaction's BEGIN, the poll index row, the report rows'
// COPY (its start, then its rows), the mark with the COMMIT. Bare libpq
// storing the same poll takes five (BEGIN, the poll index row, the COPY's
// two, COMMIT).
TEST_F(ReportThroughProxy, APollsStoreTakesFiveRoundTrips)
{
    TestReport report;
    const QList<QByteArray> blocks {QByteArray("HEADER"), Amounts({1, 2, 3}), Amounts({4, 5})};
    // The first poll makes the tables, the second prepares the statements.
    QList<int> ids;
    for (int poll = 0; poll < 4; ++poll) {
        SCOPED_TRACE(poll);
        const int before = proxy->requests();
        report.ReadTransferFile(WorkFile(blocks));
        if (poll >= 2) {
            EXPECT_EQ(proxy->requests() - before, 5);
        }
        ids.append(report.CurPollId);
    }
    // Each poll stored whole and once.
    const QStringList first = StoredPoll(data, ids[0]);
    EXPECT_EQ(first.size(), 6);
    for (int id : ids) {
        EXPECT_EQ(StoredPoll(data, id), first) << id;
    }
    kwa::db::Table polls(data, QStringLiteral("AllPolls"));
    polls.open();
    EXPECT_EQ(polls.recordCount(), 4);
}
