// Consolidation: three polls of two machines summed field by field (with and
// without the report's lists), the ranges dialog, the refusals, the poll
// type and area, the export of the result, and the temporary poll removed.
#include "core/settings_file.h"
#include "platform/db/table_model.h"
#include "reports/consolidation.h"
#include "tests/reports/reports_test_support.h"
#include "tests/support/keyboard_typing.h"
#include "tests/support/next_modal.h"
#include "tests/support/read_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace {

// A report with consolidation lists, as the item reports have them: the
// memory number, item code and name grouped, the count and total summed.
class tEcrRptTestPlu : public tEcrRptTestItems
{
    KWA_OBJECT(tEcrRptTestPlu, tEcrRptTestItems)

public:
    explicit tEcrRptTestPlu(TObject *owner = nullptr)
        : tEcrRptTestItems(owner)
    { }
    // Poll writes the same name into the index row, so the row and the report object agree on it.
    QString RptName() const override { return QStringLiteral("Test PLU"); }
    QString TableName() const override { return QStringLiteral("TestPlu"); }
    // Starts from the parent's definition and replaces its fields and indexes, so whatever else
    // the parent sets there stays as it was.
    kwa::db::TableDef DescribeTable() const override
    {
        using kwa::db::FieldKind;
        kwa::db::TableDef def = tEcrRptTestItems::DescribeTable();
        // Number is not filled by the Poll helper. A value found in it on a consolidated row was
        // therefore put there by the consolidation.
        def.fields = {{QStringLiteral("Poll Id"), FieldKind::Long}, {QStringLiteral("Number"), FieldKind::Long},
            {QStringLiteral("Memory Number"), FieldKind::Long}, {QStringLiteral("PluCode"), FieldKind::Long},
            {QStringLiteral("Name"), FieldKind::Alpha, 12}, {QStringLiteral("Total"), FieldKind::Money},
            {QStringLiteral("Count"), FieldKind::Long}};
        // The unique key allows one row per memory number within a poll. Two groups with the same
        // memory number cannot both be stored, and the renamed item test relies on that.
        def.indexes = {{QString(), {QStringLiteral("Poll Id"), QStringLiteral("Memory Number")},
            kwa::db::ixPrimary | kwa::db::ixUnique}};
        return def;
    }

protected:
    // Name is part of the group, so the same memory number under two names gives two groups
    // instead of one sum.
    void SetSQLGroupList() override
    {
        m_SQLGroupList = QStringList {QStringLiteral("Memory Number"), QStringLiteral("PluCode"), QStringLiteral("Name")};
    }
    void SetSQLFieldsList() override
    {
        // The table described above has no Waste field, though this list and the sum list name it.
        // The list test expects a consolidation without problems, so a listed field that the table
        // lacks must not count as one.
        m_SQLFieldsList = QStringList {QStringLiteral("Memory Number"), QStringLiteral("PluCode"), QStringLiteral("Name"),
            QStringLiteral("Total"), QStringLiteral("Count"), QStringLiteral("Waste")};
    }
    void SetSQLSumFieldsList() override
    {
        m_SQLSumFieldsList = QStringList {QStringLiteral("Total"), QStringLiteral("Count"), QStringLiteral("Waste")};
    }
};

// One item row as the tests write it: Poll stores a list of these under a new poll id, and RowsOf
// reads them back as tuples in the same field order.
struct TItem
{
    int memory;
    QString name;
    int count;
    double total;
};

// Fixture for both the engine tests and the proxy tests. Poll builds the input, Ranges or the
// dialog picks the polls, and RowsOf and ConsolidatedPollsLeft read the tables again to check what
// was stored and what was removed.
class ConsolidationBase : public ReportsTest
{
protected:
    void SetUp() override
    {
        ReportsTest::SetUp();
        // A skip or a fatal failure in the base SetUp ends only that function, so it has to be
        // checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The class registration outlasts a single test, so the second test in the same process
        // meets a class that is already registered. That exception is expected and ignored.
        try {
            RegisterRptStreamable(tEcrRptTestPlu::StaticClass());
        } catch (const EDuplicateRegisteredClass &) { }
        // The export test expects dates in the short US form, such as 5/1/26. The default locale
        // belongs to the whole process, which is why TearDown sets it back to the C locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        ReportsTest::TearDown();
    }

    // A poll of a report on a day by a store and machine, with its items.
    int Poll(const QString &cls, int store, int machine, int day, const QList<TItem> &items,
        const QString &type = QStringLiteral("Z"), const QString &area = QStringLiteral("AREA 1"))
    {
        // Any class other than tEcrRptTestPlu gets the Test Items name here and the TestItems
        // table below. The time 21:15 makes a poll on the last day of a range fall after that
        // day's midnight, so the tests also show that the end date counts as a whole day.
        const int id = AddPoll(cls, cls == QLatin1String("tEcrRptTestPlu") ? QStringLiteral("Test PLU")
                                                                           : QStringLiteral("Test Items"),
            QStringLiteral("M%1").arg(machine), QDateTime(QDate(2026, 5, day), QTime(21, 15)));
        // The edit changes the row the cursor stands on, so the new poll has to be located first.
        // The shared index stays on this row afterwards, and a test that needs another current
        // poll must move it.
        Polls().locate(QStringLiteral("Poll Id"), id);
        Polls().edit();
        Polls().fieldByName(QStringLiteral("EcrClass")).setAsString(QStringLiteral("tEcrKwa3000V0403"));
        Polls().fieldByName(QStringLiteral("Store Number")).setAsInteger(store);
        Polls().fieldByName(QStringLiteral("Machine Number")).setAsInteger(machine);
        Polls().fieldByName(QStringLiteral("Poll Type")).setAsString(type);
        Polls().fieldByName(QStringLiteral("Polled Area")).setAsString(area);
        Polls().post();
        // The report object is needed just to open the table that belongs to its class.
        std::unique_ptr<tEcrRpt> report;
        if (cls == QLatin1String("tEcrRptTestPlu"))
            report = std::make_unique<tEcrRptTestPlu>();
        else
            report = std::make_unique<tEcrRptTestItems>();
        std::unique_ptr<kwa::db::Table> table = report->OpenRptTable();
        for (const TItem &item : items) {
            table->append();
            table->fieldByName(QStringLiteral("Poll Id")).setAsInteger(id);
            table->fieldByName(QStringLiteral("Memory Number")).setAsInteger(item.memory);
            // A table without this field is passed over. The code depends on the memory number
            // alone, 2 giving 102, so equal memory numbers in different polls never split into
            // groups because of it.
            if (table->findField(QStringLiteral("PluCode")).isValid())
                table->fieldByName(QStringLiteral("PluCode")).setAsInteger(100 + item.memory);
            table->fieldByName(QStringLiteral("Name")).setAsString(item.name);
            table->fieldByName(QStringLiteral("Count")).setAsInteger(item.count);
            table->fieldByName(QStringLiteral("Total")).setAsFloat(item.total);
            table->post();
        }
        return id;
    }

    // Days are in May 2026 and the store is 12 at both ends. Poll type and area keep their
    // defaults, which the narrowing test shows to accept every type and area.
    TConsolidationRanges Ranges(int firstDay, int lastDay, int firstMachine, int lastMachine)
    {
        TConsolidationRanges ranges;
        ranges.StartDate = QDate(2026, 5, firstDay);
        ranges.EndDate = QDate(2026, 5, lastDay);
        ranges.FirstStore = 12;
        ranges.LastStore = 12;
        ranges.FirstMachine = firstMachine;
        ranges.LastMachine = lastMachine;
        return ranges;
    }

    // The rows of a poll: (memory, name, count, total) each, in memory order.
    QList<std::tuple<int, QString, int, double>> RowsOf(const QString &table, int pollId)
    {
        QList<std::tuple<int, QString, int, double>> rows;
        kwa::db::Table t(data, table);
        t.open();
        // Reads the whole table and keeps the rows of one poll. Nothing is sorted here: the order
        // is that of the table's primary index, for TestPlu the poll id and then the memory
        // number. On an empty table first() gives false and the list stays empty.
        for (bool more = t.first(); more; more = t.next()) {
            if (t.fieldByName(QStringLiteral("Poll Id")).asInteger() != pollId)
                continue;
            rows.append({t.fieldByName(QStringLiteral("Memory Number")).asInteger(),
                t.fieldByName(QStringLiteral("Name")).asString(), t.fieldByName(QStringLiteral("Count")).asInteger(),
                t.fieldByName(QStringLiteral("Total")).asFloat()});
        }
        return rows;
    }

    // Prepares the browser for btnConsClick, which needs a highlighted row as well as a current
    // poll in the index.
    void SelectAndPosition(TfrmAllPolls &browser, int pollId)
    {
        kwa::db::TableModel *model = browser.GridModel();
        // The model loads rows in portions and rowCount covers the loaded ones, so everything is
        // fetched before the search. Otherwise a poll further down would not be found.
        while (model->canFetchMore())
            model->fetchMore();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->data(model->index(r, 0), Qt::EditRole).toInt() == pollId)
                browser.DBGrid1->selectionModel()->select(
                    model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Selecting through the selection model does not move the grid's current cell, so the
        // cursor of the shared index is placed separately.
        Polls().locate(QStringLiteral("Poll Id"), pollId);
    }

    // A consolidated poll is marked by -1 in Misc Info 3, as the header check in the first test
    // shows. Each comparison adds 0 or 1, and a result of 0 means that no temporary poll was left
    // behind. The table is opened anew, so the cursor of the shared index does not move.
    int ConsolidatedPollsLeft()
    {
        int n = 0;
        kwa::db::Table t(data, QStringLiteral("AllPolls"));
        t.open();
        for (bool more = t.first(); more; more = t.next())
            n += t.fieldByName(QStringLiteral("Misc Info 3")).asInteger() == -1;
        return n;
    }
};

// The SQL these windows run is written once for both engines.
using Consolidation = OnEachEngine<ConsolidationBase>;
// Runs every TEST_P of this suite once per engine. The proxy test further down is a TEST_F on its
// own fixture and is not multiplied by this.
INSTANTIATE_TEST_SUITE_P(Engines, Consolidation, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL), engineLabel);

// Goes the whole way through the browser: dialog, summing, preview, export and removal. This
// report has no lists of its own, unlike tEcrRptTestPlu.
TEST_P(Consolidation, ThreePollsOfTwoMachinesAreSummedPreviewedExportedAndRemoved)
{
    const QString cls = QStringLiteral("tEcrRptTestItems");
    const int p1 = Poll(cls, 12, 3, 1, {{1, QStringLiteral("Cola"), 12, 18.5}, {2, QStringLiteral("Tea"), 2, 3.25}});
    // Names differ from the first poll on purpose. The expected result has Cola, from the third
    // poll, and Tea Large, from this one, so the name comes from the last poll that holds the
    // item.
    Poll(cls, 12, 4, 2,
        {{1, QStringLiteral("Cola XL"), 1, 1.5}, {2, QStringLiteral("Tea Large"), 3, 4.5}, {3, QStringLiteral("Milk"), 5, 5}});
    Poll(cls, 12, 3, 3, {{1, QStringLiteral("Cola"), 10, 15}});
    Poll(cls, 12, 3, 10, {{1, QStringLiteral("Late"), 100, 100}}); // after the dates
    Poll(cls, 12, 9, 2, {{1, QStringLiteral("Other"), 100, 100}}); // another machine
    // Counted after the input is stored, so that equal counts at the end prove the temporary poll
    // and its rows are gone.
    const int itemRows = Rows(QStringLiteral("TestItems"));
    const int polls = Rows(QStringLiteral("AllPolls"));

    QList<std::tuple<int, QString, int, double>> summed;
    QStringList header;
    // The consolidated poll exists only while the preview is up, so its header and rows must be
    // copied inside this hook. It was added last and has the highest poll id, which is why last()
    // finds it.
    kwa::report::PreviewHook previews([&](kwa::report::ReportPreview &) {
        kwa::db::Table t(data, QStringLiteral("AllPolls"));
        t.open();
        t.last();
        for (const char *field : {"EcrRptClass", "Report Name", "Machine Id", "Store Number", "Machine Number",
                 "Z Counter", "Poll Type", "Polled Area", "Misc Info 3"})
            header.append(t.fieldByName(QLatin1String(field)).asString());
        header.append(t.fieldByName(QStringLiteral("Poll Date")).asDateTime().toString(Qt::ISODate));
        header.append(t.fieldByName(QStringLiteral("Ecr Date")).asDateTime().toString(Qt::ISODate));
        summed = RowsOf(QStringLiteral("TestItems"), t.fieldByName(QStringLiteral("Poll Id")).asInteger());
    });

    const QString out = root.file(QStringLiteral("cons/consolidated.txt"));
    // The answer for the file question is laid ready in advance, because the export asks for it
    // inside btnConsClick.
    answers.answerFile(out);
    TfrmAllPolls browser;
    SelectAndPosition(browser, p1);
    // Must be set before btnConsClick, which does not return while the dialog is open. The cast is
    // unchecked, so the next modal window has to be the ranges dialog.
    OnNextModal([](QDialog &dialog) {
        auto &ranges = static_cast<TfrmConsolidate &>(dialog);
        ranges.BeginDate->setDate(QDate(2026, 5, 1));
        ranges.StopDate->setDate(QDate(2026, 5, 3));
        ranges.edtFirstStore->setText(QStringLiteral("12"));
        ranges.edtLastStore->setText(QStringLiteral("12"));
        ranges.edtFirstMachine->setText(QStringLiteral("3"));
        ranges.edtLastMachine->setText(QStringLiteral("4"));
        ranges.cbxExport->setChecked(true);
        ranges.btnOK->click();
    });
    browser.btnConsClick();

    ASSERT_EQ(previews.previewed().size(), 1);
    // The consolidated row uses ordinary poll fields for its ranges: Machine Id and Store Number
    // hold the stores, Machine Number the first machine, 3, and Z Counter the last one, 4. Poll
    // Date and Ecr Date are the start and end dates at midnight. ALL stands where type and area
    // were not narrowed.
    EXPECT_EQ(header,
        (QStringList {QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"), QStringLiteral("12"),
            QStringLiteral("12"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("ALL"), QStringLiteral("ALL"),
            QStringLiteral("-1"), QStringLiteral("2026-05-01T00:00:00"), QStringLiteral("2026-05-03T00:00:00")}));
    using Row = std::tuple<int, QString, int, double>;
    // Cola is 12 + 1 + 10 = 23 and 18.5 + 1.5 + 15 = 35. Tea is 2 + 3 = 5 and 3.25 + 4.5 = 7.75.
    // Milk is in one poll and passes unchanged. The rows of 100 stay out, one for its date and one
    // for its machine.
    EXPECT_EQ(summed,
        (QList<Row> {Row {1, QStringLiteral("Cola"), 23, 35.0}, Row {2, QStringLiteral("Tea Large"), 5, 7.75},
            Row {3, QStringLiteral("Milk"), 5, 5.0}}));

    // Exported as a consolidated block, then removed.
    const QString text = QString::fromLatin1(readFile(out));
    EXPECT_TRUE(text.startsWith(QStringLiteral("!CONSOLIDATED,Test Items,5/1/26,5/3/26,12,12,3,4\r\n"))) << text.toStdString();
    // A whole total is written without decimals, 35 and not 35.00.
    EXPECT_TRUE(text.contains(QStringLiteral(",1,Cola,23,35\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("!ENDCONSOLIDATED\r\n")));
    EXPECT_EQ(Rows(QStringLiteral("TestItems")), itemRows);
    EXPECT_EQ(Rows(QStringLiteral("AllPolls")), polls);
    EXPECT_EQ(ConsolidatedPollsLeft(), 0);
    // Storing and removing the temporary poll must leave the browser's index on the poll it
    // started from.
    EXPECT_EQ(Polls().fieldByName(QStringLiteral("Poll Id")).asInteger(), p1);
}

// The answer of the COMMIT that stores the consolidated poll lost in silence
// (the wait's bound cuts the connection): the server is asked on a new
// connection, has the poll, and the consolidation is shown and then removed
// as always, with nothing said.
using ConsolidationThroughProxy = ThroughCommitProxy<ConsolidationBase>;
TEST_F(ConsolidationThroughProxy, AConsolidationWhoseCommitAnswerIsLostIsShownAndRemoved)
{
    const QString cls = QStringLiteral("tEcrRptTestItems");
    const int p1 = Poll(cls, 12, 3, 1, {{1, QStringLiteral("Cola"), 12, 18.5}});
    Poll(cls, 12, 3, 2, {{1, QStringLiteral("Cola"), 1, 1.5}});
    const int itemRows = Rows(QStringLiteral("TestItems"));
    const int polls = Rows(QStringLiteral("AllPolls"));
    QList<std::tuple<int, QString, int, double>> summed;
    kwa::report::PreviewHook previews([&](kwa::report::ReportPreview &) {
        kwa::db::Table t(data, QStringLiteral("AllPolls"));
        t.open();
        t.last();
        summed = RowsOf(QStringLiteral("TestItems"), t.fieldByName(QStringLiteral("Poll Id")).asInteger());
    });
    TfrmAllPolls browser;
    SelectAndPosition(browser, p1);
    OnNextModal([](QDialog &dialog) {
        auto &ranges = static_cast<TfrmConsolidate &>(dialog);
        ranges.BeginDate->setDate(QDate(2026, 5, 1));
        ranges.StopDate->setDate(QDate(2026, 5, 2));
        ranges.edtFirstStore->setText(QStringLiteral("12"));
        ranges.edtLastStore->setText(QStringLiteral("12"));
        ranges.edtFirstMachine->setText(QStringLiteral("3"));
        ranges.edtLastMachine->setText(QStringLiteral("3"));
        ranges.btnOK->click();
    });
    // The consolidated poll's index row carries the report's name.
    proxy->arm(CommitProxy::Cut::AnswerSilent, "Test Items");
    // The proxy is armed only just before this call. The two input polls were stored under the
    // same report name, so an earlier arming could have been used up by one of them.
    browser.btnConsClick();

    // Without this check the test would also pass if the connection had never been cut.
    EXPECT_EQ(proxy->cuts(), 1);
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(previews.previewed().size(), 1);
    using Row = std::tuple<int, QString, int, double>;
    // Each poll counts once: 12 + 1 = 13 and 18.5 + 1.5 = 20. The unchanged row counts below show
    // that the lost answer did not lead to a second stored copy.
    EXPECT_EQ(summed, (QList<Row> {Row {1, QStringLiteral("Cola"), 13, 20.0}}));
    EXPECT_EQ(Rows(QStringLiteral("TestItems")), itemRows);
    EXPECT_EQ(Rows(QStringLiteral("AllPolls")), polls);
    EXPECT_EQ(ConsolidatedPollsLeft(), 0);
}

// Drives TPollConsolidation directly, without browser, dialog or preview, so the stored rows can
// be read between Build and Remove.
TEST_P(Consolidation, TheReportsListsGroupNumberAndSumAndNoRowIsDroppedSilently)
{
    const QString cls = QStringLiteral("tEcrRptTestPlu");
    const int p1 = Poll(cls, 12, 3, 1, {{1, QStringLiteral("Cola"), 12, 18.5}, {2, QStringLiteral("Tea"), 2, 3.25}});
    Poll(cls, 12, 4, 1, {{1, QStringLiteral("Cola"), 1, 1.5}, {2, QStringLiteral("Tea"), 3, 4.5}});
    Poll(cls, 12, 4, 2, {{2, QStringLiteral("Tea"), 1, 1}});

    tEcrRptTestPlu report;
    TPollConsolidation consolidation(report, {cls, QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("Test PLU")},
        Ranges(1, 2, 3, 4));
    EXPECT_EQ(consolidation.QualifyingPolls().size(), 3);
    // Build returns the id of the new poll, and its rows stay in the tables until Remove is
    // called.
    const int id = consolidation.Build();
    EXPECT_TRUE(consolidation.Problems().isEmpty()) << consolidation.Problems().join(QLatin1Char('|')).toStdString();
    using Row = std::tuple<int, QString, int, double>;
    // Cola is 12 + 1 = 13 and 18.5 + 1.5 = 20. Tea is 2 + 3 + 1 = 6 and 3.25 + 4.5 + 1 = 8.75.
    EXPECT_EQ(RowsOf(QStringLiteral("TestPlu"), id),
        (QList<Row> {Row {1, QStringLiteral("Cola"), 13, 20.0}, Row {2, QStringLiteral("Tea"), 6, 8.75}}));
    {
        kwa::db::Table t(data, QStringLiteral("TestPlu"));
        t.open();
        QList<int> numbers;
        for (bool more = t.first(); more; more = t.next())
            if (t.fieldByName(QStringLiteral("Poll Id")).asInteger() == id)
                numbers.append(t.fieldByName(QStringLiteral("Number")).asInteger());
        // The consolidated rows are numbered from 1 in the order of their memory numbers.
        EXPECT_EQ(numbers, (QList<int> {1, 2}));
    }
    consolidation.Remove();
    EXPECT_TRUE(RowsOf(QStringLiteral("TestPlu"), id).isEmpty());

    // An item renamed between polls gives two groups of one memory number;
    // the table's key takes only one, and the other is reported.
    Poll(cls, 12, 3, 2, {{1, QStringLiteral("Cola Zero"), 4, 4}});
    TPollConsolidation renamed(report, {cls, QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("Test PLU")},
        Ranges(1, 2, 3, 4));
    // The collision does not stop Build. Both Cola groups have memory number 1 and code 101, so
    // they differ by name alone and a single problem is reported. What was stored still has to be
    // removed afterwards.
    renamed.Build();
    ASSERT_EQ(renamed.Problems().size(), 1);
    EXPECT_TRUE(renamed.Problems().first().contains(QStringLiteral("could not be stored")));
    renamed.Remove();
    EXPECT_EQ(ConsolidatedPollsLeft(), 0);
    (void)p1;
}

// The polls have no items, since only the choice of polls is asked for and nothing is built.
TEST_P(Consolidation, PollTypeAndAreaNarrowTheQualifyingPolls)
{
    const QString cls = QStringLiteral("tEcrRptTestItems");
    Poll(cls, 12, 3, 1, {}, QStringLiteral("Z"), QStringLiteral("AREA 1"));
    const int wanted = Poll(cls, 12, 3, 1, {}, QStringLiteral("Z"), QStringLiteral("AREA 2"));
    Poll(cls, 12, 3, 1, {}, QStringLiteral("X"), QStringLiteral("AREA 2"));
    tEcrRptTestItems report;
    TConsolidationRanges ranges = Ranges(1, 1, 3, 3);
    EXPECT_EQ(TPollConsolidation(report, {cls, QString(), QString()}, ranges).QualifyingPolls().size(), 3);
    ranges.PollType = QStringLiteral("Z");
    ranges.PolledArea = QStringLiteral("AREA 2");
    // Both conditions must hold together: the first poll fails on its area and the third on its
    // type.
    EXPECT_EQ(TPollConsolidation(report, {cls, QString(), QString()}, ranges).QualifyingPolls(), QList<int> {wanted});
    // A poll name with a quote is a value, never SQL.
    TPollConsolidation odd(report, {QStringLiteral("x\" or 1=1 --"), QString(), QString()}, Ranges(1, 1, 3, 3));
    EXPECT_TRUE(odd.QualifyingPolls().isEmpty());
}

TEST_P(Consolidation, TheRangesDialogAcceptsOnlySoundRanges)
{
    struct Case
    {
        const char *first;
        const char *last;
        int stopDay;
        bool ok;
    };
    // The start date is May 4 throughout. Each refused case breaks one rule: stores in reverse
    // order, a store that is not a number, and an end date of May 3 before the start.
    const Case cases[] = {{"1", "2", 5, true}, {"2", "1", 5, false}, {"1", "x", 5, false}, {"1", "2", 3, false}};
    for (const Case &c : cases) {
        TfrmConsolidate dialog;
        EXPECT_EQ(dialog.cbxType->currentText(), QStringLiteral("ALL"));
        EXPECT_EQ(dialog.BeginDate->date(), QDate::currentDate());
        dialog.BeginDate->setDate(QDate(2026, 5, 4));
        dialog.StopDate->setDate(QDate(2026, 5, c.stopDay));
        dialog.edtFirstStore->setText(QLatin1String(c.first));
        dialog.edtLastStore->setText(QLatin1String(c.last));
        dialog.edtFirstMachine->setText(QStringLiteral("1"));
        dialog.edtLastMachine->setText(QStringLiteral("1"));
        // Messages pile up over the cases, so each case compares with the count before its own
        // click.
        const qsizetype shown = answers.messages().size();
        dialog.btnOKClick();
        // The dialog is never run, so its result begins as Rejected and changes only if the click
        // accepts the ranges.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.ok) << c.first << " " << c.last << " " << c.stopDay;
        EXPECT_EQ(answers.messages().size(), shown + (c.ok ? 0 : 1));
        if (!c.ok) {
            EXPECT_EQ(answers.messages().last(), QStringLiteral("Options Not OK"));
        }
    }
}

// Covers refusals that come before the ranges dialog, which is why no handler for a modal window
// is set.
TEST_P(Consolidation, FinancialJournalAndUnselectedPollsAreRefused)
{
    const int financial = AddPoll(QStringLiteral("tEcrRptKwa3000Financial"), QStringLiteral("Financial"));
    const int journal = AddPoll(QStringLiteral("tEcrRptKwa3000Ej"), QStringLiteral("Electronic Journal"));
    Polls().locate(QStringLiteral("Poll Id"), journal);
    Polls().edit();
    // CanConsolidate takes the machine class together with the report class, so the journal's row
    // is given one.
    Polls().fieldByName(QStringLiteral("EcrClass")).setAsString(QStringLiteral("tEcrKwa3000V0403"));
    Polls().post();
    const int items = Poll(QStringLiteral("tEcrRptTestItems"), 12, 3, 1, {});
    TfrmAllPolls browser;
    for (int id : {financial, journal}) {
        SelectAndPosition(browser, id);
        browser.btnConsClick();
        EXPECT_EQ(answers.messages().last(), QStringLiteral("This report cannot be consolidated"));
    }
    browser.DBGrid1->selectionModel()->clearSelection();
    // The index stands on a poll that could be consolidated, yet nothing is highlighted. The
    // current poll alone is not enough.
    Polls().locate(QStringLiteral("Poll Id"), items);
    browser.btnConsClick();
    EXPECT_EQ(answers.messages().last(),
        QStringLiteral("No Reports selected.\r\rYou must click on a report\rbefore consolidating."));
    // With the same machine class the two answers differ, so the report class decides here.
    EXPECT_TRUE(TPollConsolidation::CanConsolidate(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrRptKwa3000Sales")));
    EXPECT_FALSE(
        TPollConsolidation::CanConsolidate(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrRptKwa3000OpnOrdTrk1V4")));
}

TEST_P(Consolidation, NoQualifyingPollSaysSo)
{
    const int id = Poll(QStringLiteral("tEcrRptTestItems"), 12, 3, 1, {{1, QStringLiteral("Cola"), 1, 1}});
    TfrmAllPolls browser;
    SelectAndPosition(browser, id);
    // Ranges are passed in directly, without the dialog. The poll is of May 1 and the range covers
    // May 20 to 21, so nothing qualifies and no temporary poll may be left.
    browser.Consolidate(Ranges(20, 21, 3, 3));
    EXPECT_EQ(answers.messages().last(), QStringLiteral("No reports of selected type in these ranges."));
    EXPECT_EQ(ConsolidatedPollsLeft(), 0);
}


// The date range typed on a real keyboard is kept as typed.
TEST_P(Consolidation, TheDatesTypedAreKept)
{
    TfrmConsolidate dialog;
    EXPECT_EQ(kwa::test::FieldsThatChangeWhatIsTyped(dialog), QStringList());
}

} // namespace
