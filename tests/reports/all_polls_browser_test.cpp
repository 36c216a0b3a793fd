// The All Polls window on the offscreen platform over a poll index with
// polls of several reports: the financial parts filter, sorting by a title,
// deletion with the report rows (financial chains, refused parts, Cancel, a
// table that cannot be opened), range selection, preview and print.
#include "core/settings_file.h"
#include "platform/commands/shell_hooks.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000.h"
#include "platform/db/query.h"
#include "platform/db/table_model.h"
#include "tests/reports/reports_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

class AllPollsBrowserBase : public ReportsTest
{
protected:
    // A report table of a class that has no description of its own here.
    void MakeTable(const QString &name)
    {
        using kwa::db::FieldKind;
        data->createTable({name, {{QStringLiteral("Poll Id"), FieldKind::Long}, {QStringLiteral("Value"), FieldKind::Long}},
            {}});
    }
    void AddRow(const QString &table, int pollId)
    {
        kwa::db::Table t(data, table);
        t.open();
        t.append();
        t.fieldByName(QStringLiteral("Poll Id")).setAsInteger(pollId);
        t.post();
    }
    // A financial poll: the financial row and its parts, each with a row.
    QList<int> AddFinancial(int parts, const QString &machine = QStringLiteral("M1"))
    {
        static const std::pair<const char *, const char *> chain[] = {{"tEcrRptKwa3000Financial", "Financial"},
            {"tEcrRptKwa3000Sales", "Sales"}, {"tEcrRptKwa3000Receipts", "Receipts"}, {"tEcrRptKwa3000Memo", "Memo"},
            {"tEcrRptKwa3000SysBal", "System Balancing"}, {"tEcrRptKwa3000TblSrvc", "Table Service"}};
        QList<int> ids;
        for (int i = 0; i <= parts; ++i) {
            ids.append(AddPoll(QLatin1String(chain[i].first), QLatin1String(chain[i].second), machine));
            AddRow(TableOf(QLatin1String(chain[i].first)), ids.last());
        }
        return ids;
    }
    QString TableOf(const QString &cls)
    {
        auto object = StreamableClassByName(cls).CreateBlank();
        const QString name = static_cast<tEcrRpt *>(object.get())->TableName();
        if (!data->tableExists(name))
            MakeTable(name);
        return name;
    }

    // Poll ids of the grid's rows, in its order.
    QList<int> GridIds(TfrmAllPolls &browser)
    {
        kwa::db::TableModel *model = browser.GridModel();
        while (model->canFetchMore())
            model->fetchMore();
        QList<int> ids;
        for (int r = 0; r < model->rowCount(); ++r)
            ids.append(model->data(model->index(r, 0), Qt::EditRole).toInt());
        return ids;
    }
    int RowOf(TfrmAllPolls &browser, int pollId) { return GridIds(browser).indexOf(pollId); }
    void Click(TfrmAllPolls &browser, int pollId, Qt::KeyboardModifiers modifiers = {})
    {
        const QModelIndex index = browser.GridModel()->index(RowOf(browser, pollId), 1);
        browser.DBGrid1->scrollTo(index);
        QTest::mouseClick(browser.DBGrid1->viewport(), Qt::LeftButton, modifiers,
            browser.DBGrid1->visualRect(index).center());
    }
    void Select(TfrmAllPolls &browser, const QList<int> &pollIds)
    {
        for (int id : pollIds)
            browser.DBGrid1->selectionModel()->select(browser.GridModel()->index(RowOf(browser, id), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void PressDelete(TfrmAllPolls &browser)
    {
        QTest::mouseClick(browser.DBNavigator->findChild<QToolButton *>(QStringLiteral("nbDelete")), Qt::LeftButton);
    }
    int PollRows() { return Rows(QStringLiteral("AllPolls")); }
};

// The SQL these windows run is written once for both engines.
using AllPollsBrowser = OnEachEngine<AllPollsBrowserBase>;
INSTANTIATE_TEST_SUITE_P(Engines, AllPollsBrowser, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL), engineLabel);

TEST_P(AllPollsBrowser, ListsEveryPollAndHidesFinancialPartsWhenAsked)
{
    const QList<int> financial = AddFinancial(5);
    const int labour = AddPoll(QStringLiteral("tEcrRptKwa3000SalesLabor"), QStringLiteral("Sales And Labor"));
    const int items = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    {
        TfrmAllPolls browser;
        EXPECT_EQ(browser.windowTitle(), QStringLiteral("All Polls"));
        EXPECT_EQ(GridIds(browser), financial + QList<int>({labour, items}));
        EXPECT_TRUE(browser.cbxZeroSkip->isChecked());
        EXPECT_EQ(browser.GridModel()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Report Name"));
    }
    OpenSettingsFile(QStringLiteral("Reporting"))->writeBool(QStringLiteral("Kwa3000Fncl"), true);
    TfrmAllPolls browser;
    EXPECT_EQ(GridIds(browser), QList<int>({financial[0], labour, items}));
    // The check box writes its setting at once.
    QTest::mouseClick(browser.cbxZeroSkip, Qt::LeftButton);
    EXPECT_FALSE(OpenSettingsFile(QStringLiteral("Reports"))->readBool(QStringLiteral("Zero Skip"), true));
}

TEST_P(AllPollsBrowser, TitlesWithAnIndexSortBothCursors)
{
    const int b = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Bravo"), QStringLiteral("Z9"));
    const int c = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Charlie"), QStringLiteral("A1"));
    const int a = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("alpha"), QStringLiteral("M5"));
    TfrmAllPolls browser;
    browser.show();
    QHeaderView *header = browser.DBGrid1->horizontalHeader();
    auto clickTitle = [&](const char *title) {
        const int column = GridIds(browser).isEmpty() ? -1 : [&] {
            for (int i = 0; i < browser.GridModel()->columnCount(); ++i)
                if (browser.GridModel()->headerData(i, Qt::Horizontal).toString() == QLatin1String(title))
                    return i;
            return -1;
        }();
        ASSERT_GE(column, 0) << title;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
    };
    clickTitle("Report Name");
    EXPECT_EQ(GridIds(browser), QList<int>({a, b, c}));
    EXPECT_EQ(Polls().indexName(), QStringLiteral("Report Name"));
    clickTitle("Poll Type"); // no index: unchanged
    EXPECT_EQ(GridIds(browser), QList<int>({a, b, c}));
    clickTitle("Machine Id"); // the primary index: poll id order
    EXPECT_EQ(GridIds(browser), QList<int>({b, c, a}));
    browser.close();
    EXPECT_TRUE(Polls().indexName().isEmpty());
}

TEST_P(AllPollsBrowser, DeletingAFinancialPollDeletesItsOwnPartsAndAllTheirRows)
{
    const QList<int> first = AddFinancial(2);
    // Another machine's poll right behind a short chain is not one of its parts.
    const int stranger = AddPoll(QStringLiteral("tEcrRptKwa3000Memo"), QStringLiteral("Memo"), QStringLiteral("M2"));
    AddRow(TableOf(QStringLiteral("tEcrRptKwa3000Memo")), stranger);
    const QList<int> second = AddFinancial(5);
    const int items = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    AddItems(items, {{QStringLiteral("Cola"), 1, 1}});

    TfrmAllPolls browser;
    browser.show();
    Select(browser, {first[0], second[0], items});
    answers.answer(kwa::ui::ModalResult::Ok);
    PressDelete(browser);
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Confirm Delete")});
    EXPECT_EQ(GridIds(browser), QList<int>({stranger}));
    EXPECT_EQ(Rows(QStringLiteral("tEcrRptKwa3000Memo")), 1);
    EXPECT_EQ(Rows(QStringLiteral("tEcrRptKwa3000Financial")), 0);
    EXPECT_EQ(Rows(QStringLiteral("tEcrRptKwa3000Sales")), 0);
    EXPECT_EQ(Rows(QStringLiteral("tEcrRptKwa3000TblSrvc")), 0);
    EXPECT_EQ(Rows(QStringLiteral("TestItems")), 0);
    // The selection is cleared; the poll the cursor went to is highlighted.
    EXPECT_EQ(browser.SelectedPollIds(), QList<int>({stranger}));
}

// Deleting a multi-selection (two item polls and a financial chain) from a
// poll index of 1,000,000 polls whose item report table holds 1,000,000
// rows, 800,000 of them the two polls': every row of the polls goes, the
// others stay, and nothing but the confirmation is said.
TEST_F(AllPollsBrowserBase, DeletingPollsFromAMillionPollIndexAndReportRows)
{
    const QList<int> financial = AddFinancial(5);
    const int first = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    const int second = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    AddItems(first, {{QStringLiteral("Cola"), 1, 1}});
    data->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999992) "
                                 "INSERT INTO \"AllPolls\" (\"Poll Id\", \"EcrRptClass\", \"Report Name\", "
                                 "\"Machine Id\", \"Poll Date\", \"Store Number\", \"Machine Number\") "
                                 "SELECT 1000 + i, p.\"EcrRptClass\", p.\"Report Name\", p.\"Machine Id\", "
                                 "p.\"Poll Date\", p.\"Store Number\", p.\"Machine Number\" "
                                 "FROM n, \"AllPolls\" p WHERE p.\"Poll Id\" = %1")
                      .arg(second));
    data->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                                 "INSERT INTO \"TestItems\" (\"Poll Id\", \"Memory Number\", \"Name\", \"Count\", \"Total\") "
                                 "SELECT CASE WHEN i <= 400000 THEN %1 WHEN i <= 800000 THEN %2 ELSE 1000 + i % 1000 END, "
                                 "i, printf('item %07d', i), 1, 2.5 FROM n")
                      .arg(first)
                      .arg(second));
    const auto count = [this](const QString &table) {
        kwa::db::Query q(data, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
        q.open();
        return q.field(0).asInt64();
    };
    ASSERT_EQ(count(QStringLiteral("AllPolls")), 1000000);
    ASSERT_EQ(count(QStringLiteral("TestItems")), 1000000);

    TfrmAllPolls browser;
    browser.show();
    // The polls stand first in the grid, in poll id order.
    browser.DBGrid1->selectionModel()->clearSelection();
    for (int row : {0, 6, 7})
        browser.DBGrid1->selectionModel()->select(
            browser.GridModel()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(browser.SelectedPollIds().size(), 3);
    answers.answer(kwa::ui::ModalResult::Ok);
    PressDelete(browser);
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Confirm Delete")});
    EXPECT_EQ(count(QStringLiteral("AllPolls")), 1000000 - 8);
    EXPECT_EQ(count(QStringLiteral("TestItems")), 200000);
    EXPECT_EQ(count(QStringLiteral("tEcrRptKwa3000Financial")) + count(QStringLiteral("tEcrRptKwa3000TblSrvc")), 0);
    EXPECT_EQ(financial.size(), 6);
}

// The answer of the COMMIT of a chain's delete lost, with the connection
// closed or gone silent (cut by the wait's bound): the server is asked on a
// new connection, has the delete, and the chain is deleted once with nothing
// said but the confirmation.
using AllPollsBrowserThroughProxy = ThroughCommitProxy<AllPollsBrowserBase>;
TEST_F(AllPollsBrowserThroughProxy, AChainDeleteWhoseCommitAnswerIsLostIsDoneWithoutAnError)
{
    const QList<int> closed = AddFinancial(5);
    const QList<int> silent = AddFinancial(5);
    const int items = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    TfrmAllPolls browser;
    browser.show();
    int cuts = 0;
    for (const auto &[chain, cut] :
        {std::pair {closed, CommitProxy::Cut::AnswerLost}, std::pair {silent, CommitProxy::Cut::AnswerSilent}}) {
        SCOPED_TRACE(cut == CommitProxy::Cut::AnswerLost ? "closed" : "silent");
        const int before = PollRows();
        Click(browser, chain[0]);
        answers.answer(kwa::ui::ModalResult::Ok);
        proxy->arm(cut, "DELETE");
        PressDelete(browser);
        EXPECT_EQ(proxy->cuts(), ++cuts);
        EXPECT_EQ(answers.messages().filter(QStringLiteral("Confirm Delete")).size(), answers.messages().size())
            << answers.messages().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(PollRows(), before - 6);
        for (int id : chain)
            EXPECT_FALSE(GridIds(browser).contains(id)) << id;
    }
    EXPECT_EQ(GridIds(browser), QList<int> {items});
    EXPECT_EQ(Rows(QStringLiteral("tEcrRptKwa3000Financial")), 0);
    EXPECT_EQ(Rows(QStringLiteral("tEcrRptKwa3000TblSrvc")), 0);
}

TEST_P(AllPollsBrowser, PartsCancelAndUnopenableTablesDeleteNothing)
{
    const QList<int> financial = AddFinancial(2);
    const int items = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    AddItems(items, {{QStringLiteral("Cola"), 1, 1}});
    const int foreign = AddPoll(QStringLiteral("tEcrRptOtherLine"), QStringLiteral("Other"));

    TfrmAllPolls browser;
    browser.show();
    Select(browser, {financial[0], financial[1]});
    PressDelete(browser);
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_TRUE(answers.messages()[0].startsWith(QStringLiteral("You can not delete the individual parts of the \r\n")));
    EXPECT_EQ(PollRows(), 5);

    browser.DBGrid1->selectionModel()->clearSelection();
    Click(browser, items);
    answers.answer(kwa::ui::ModalResult::Cancel);
    PressDelete(browser);
    EXPECT_EQ(PollRows(), 5);
    EXPECT_EQ(Rows(QStringLiteral("TestItems")), 1);

    // The report table of a foreign class cannot be opened: the row stays.
    Click(browser, foreign);
    answers.answer(kwa::ui::ModalResult::Ok);
    PressDelete(browser);
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Error. Table could not be opened."));
    EXPECT_EQ(PollRows(), 5);
    // Another report still deletes with its rows.
    Click(browser, items);
    answers.answer(kwa::ui::ModalResult::Ok);
    PressDelete(browser);
    EXPECT_EQ(PollRows(), 4);
    EXPECT_EQ(Rows(QStringLiteral("TestItems")), 0);
}

TEST_P(AllPollsBrowser, ShiftClickSelectsTheRangeOfPollIds)
{
    QList<int> ids;
    for (int i = 0; i < 12; ++i)
        ids.append(AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items")));
    TfrmAllPolls browser;
    browser.show();
    Click(browser, ids[9]);
    Click(browser, ids[3], Qt::ShiftModifier);
    QList<int> selected = browser.SelectedPollIds();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, ids.mid(3, 7));
}

TEST_P(AllPollsBrowser, PreviewAndPrintPresentThePollsThroughTheirForms)
{
    QList<int> ids;
    for (const char *name : {"Cola", "Tea", "Beer", "Wine"}) {
        ids.append(AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items")));
        AddItems(ids.last(), {{QLatin1String(name), 1, 2.5}});
    }
    const int foreign = AddPoll(QStringLiteral("tEcrRptOtherLine"), QStringLiteral("Other"));
    TfrmAllPolls browser;
    browser.show();

    int previews = 0;
    kwa::report::PreviewHook hook([&](kwa::report::ReportPreview &) {
        ++previews;
        // A second click while the preview runs does nothing.
        browser.BtnPreviewClick();
    });
    Click(browser, ids[1]);
    QTest::mouseClick(browser.BtnPreview, Qt::LeftButton);
    ASSERT_EQ(hook.previewed().size(), 1);
    EXPECT_TRUE(hook.previewed()[0].lines().contains(QStringLiteral("1\tTea\t1\t$2.50")));
    const QModelIndex cell = browser.GridModel()->index(RowOf(browser, ids[2]), 1);
    const QPoint at = browser.DBGrid1->visualRect(cell).center();
    QTest::mouseClick(browser.DBGrid1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(browser.DBGrid1->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(hook.previewed().size(), 2);
    EXPECT_TRUE(hook.previewed()[1].lines().contains(QStringLiteral("1\tBeer\t1\t$2.50")));
    EXPECT_EQ(previews, 2);

    kwa::report::PrintHook printer;
    browser.DBGrid1->selectionModel()->clearSelection();
    Select(browser, {ids[3], ids[0], ids[2]});
    QTest::mouseClick(browser.btnPrint, Qt::LeftButton);
    ASSERT_EQ(printer.printed().size(), 3);
    EXPECT_TRUE(printer.printed()[0].lines().contains(QStringLiteral("1\tWine\t1\t$2.50")));
    EXPECT_TRUE(printer.printed()[1].lines().contains(QStringLiteral("1\tCola\t1\t$2.50")));
    EXPECT_TRUE(printer.printed()[2].lines().contains(QStringLiteral("1\tBeer\t1\t$2.50")));

    Click(browser, foreign);
    QTest::mouseClick(browser.BtnPreview, Qt::LeftButton);
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Not a valid report."));
}

} // namespace

namespace {

// The row highlighted is the poll that Preview, Print, Export and Delete act
// on, however the highlight got there: the window opening on the last poll,
// the arrow and page keys, the navigator's buttons. Keys go to the widget
// that has the focus, as the window system sends them.
TEST_P(AllPollsBrowser, EveryButtonActsOnThePollTheHighlightStandsOn)
{
    const QStringList names {QStringLiteral("Cola"), QStringLiteral("Tea"), QStringLiteral("Beer"),
        QStringLiteral("Wine"), QStringLiteral("Milk")};
    QList<int> ids;
    for (const QString &name : names) {
        ids.append(AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items")));
        AddItems(ids.last(), {{name, 1, 2.5}});
    }
    QTemporaryDir dir;
    TfrmAllPolls browser;
    browser.show();
    browser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    auto press = [&](int key, Qt::KeyboardModifiers modifiers = {}) {
        // A preview that closed gives the browser the activation back, as
        // the window system does.
        if (QApplication::activeWindow() != &browser) {
            browser.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
        }
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        ASSERT_EQ(focus->window(), &browser) << focus->objectName().toStdString();
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    };
    auto navigate = [&](const char *button) {
        QTest::mouseClick(browser.DBNavigator->findChild<QToolButton *>(QLatin1String(button)), Qt::LeftButton);
    };
    auto highlighted = [&] { return browser.SelectedPollIds(); };
    kwa::report::PreviewHook previews;
    auto previewed = [&] {
        const qsizetype before = previews.previewed().size();
        press(Qt::Key_V, Qt::AltModifier); // Pre&view: the button's click comes once its press is shown
        (void)QTest::qWaitFor([&] { return previews.previewed().size() > before; }, 5000);
        return previews.previewed().size() == before + 1 ? previews.previewed().last().lines().join(u'|')
                                                          : QStringLiteral("none");
    };
    auto shows = [](const QString &name) { return QStringLiteral("1\t%1\t1\t$2.50").arg(name); };
    kwa::report::PrintHook printer;
    auto printed = [&] {
        const qsizetype before = printer.printed().size();
        press(Qt::Key_P, Qt::AltModifier); // &Print
        (void)QTest::qWaitFor([&] { return printer.printed().size() > before; }, 5000);
        return printer.printed().size() == before + 1 ? printer.printed().last().lines().join(u'|')
                                                       : QStringLiteral("none");
    };
    int exports = 0;
    auto exported = [&] {
        const QString file = dir.filePath(QStringLiteral("export%1.txt").arg(++exports));
        answers.answerFile(file);
        const qsizetype before = answers.messages().size();
        press(Qt::Key_E, Qt::AltModifier); // &Export
        (void)QTest::qWaitFor([&] { return answers.messages().size() > before; }, 5000);
        QFile read(file);
        return read.open(QIODevice::ReadOnly) ? QString::fromUtf8(read.readAll()) : QStringLiteral("none");
    };

    // It opens on the last poll, and the grid takes the keys.
    EXPECT_EQ(QApplication::focusWidget(), browser.DBGrid1);
    EXPECT_EQ(highlighted(), QList<int>({ids[4]}));
    EXPECT_TRUE(previewed().contains(shows(QStringLiteral("Milk"))));

    // Up, Up: Beer for every button.
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    ASSERT_EQ(highlighted(), QList<int>({ids[2]}));
    EXPECT_TRUE(previewed().contains(shows(QStringLiteral("Beer"))));
    EXPECT_TRUE(printed().contains(shows(QStringLiteral("Beer"))));
    const QString beer = exported();
    EXPECT_TRUE(beer.contains(QStringLiteral("Beer"))) << beer.toStdString();
    EXPECT_FALSE(beer.contains(QStringLiteral("Milk"))) << beer.toStdString();
    // Back to the grid with Tab (a button's mnemonic gave it the focus).
    for (int i = 0; i < 12 && QApplication::focusWidget() != browser.DBGrid1; ++i)
        press(Qt::Key_Tab);
    press(Qt::Key_PageUp);
    ASSERT_EQ(highlighted(), QList<int>({ids[0]}));
    EXPECT_TRUE(previewed().contains(shows(QStringLiteral("Cola"))));
    // Ctrl with the arrow and page keys moves the highlight with the poll too.
    for (int i = 0; i < 12 && QApplication::focusWidget() != browser.DBGrid1; ++i)
        press(Qt::Key_Tab);
    press(Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(highlighted(), QList<int>({ids[1]}));
    EXPECT_TRUE(previewed().contains(shows(QStringLiteral("Tea"))));
    for (int i = 0; i < 12 && QApplication::focusWidget() != browser.DBGrid1; ++i)
        press(Qt::Key_Tab);
    press(Qt::Key_End, Qt::ControlModifier);
    ASSERT_EQ(highlighted(), QList<int>({ids[4]}));
    EXPECT_TRUE(previewed().contains(shows(QStringLiteral("Milk"))));

    // The navigator: Last, then Prior, Prior, First, Next.
    navigate("nbLast");
    navigate("nbPrior");
    navigate("nbPrior");
    ASSERT_EQ(highlighted(), QList<int>({ids[2]}));
    EXPECT_TRUE(previewed().contains(shows(QStringLiteral("Beer"))));
    navigate("nbFirst");
    navigate("nbNext");
    ASSERT_EQ(highlighted(), QList<int>({ids[1]}));
    EXPECT_TRUE(previewed().contains(shows(QStringLiteral("Tea"))));
    EXPECT_TRUE(printed().contains(shows(QStringLiteral("Tea"))));
    const QString tea = exported();
    EXPECT_TRUE(tea.contains(QStringLiteral("Tea"))) << tea.toStdString();
    EXPECT_FALSE(tea.contains(QStringLiteral("Cola"))) << tea.toStdString();
    answers.answer(kwa::ui::ModalResult::Ok);
    PressDelete(browser);
    EXPECT_EQ(GridIds(browser), QList<int>({ids[0], ids[2], ids[3], ids[4]}));
    EXPECT_EQ(Rows(QStringLiteral("TestItems"), ids[1]), 0);

    // After the deletion the highlight and the poll move together again.
    const QList<int> now = highlighted();
    ASSERT_EQ(now.size(), 1);
    press(Qt::Key_Down);
    const int next = GridIds(browser).value(GridIds(browser).indexOf(now[0]) + 1, now[0]);
    ASSERT_EQ(highlighted(), QList<int>({next}));
    EXPECT_TRUE(previewed().contains(shows(names[ids.indexOf(next)])));
    answers.answer(kwa::ui::ModalResult::Ok);
    PressDelete(browser);
    EXPECT_FALSE(GridIds(browser).contains(next));
    EXPECT_EQ(Rows(QStringLiteral("TestItems"), next), 0);
    EXPECT_EQ(PollRows(), 3);
}

TEST_P(AllPollsBrowser, AnErrorWhilePresentingIsShown)
{
    const int pollId = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"));
    AddItems(pollId, {{QStringLiteral("Cola"), 1, 1}});
    RegisterReportForm(QStringLiteral("TQrEcrRptTestItems"),
        [](tEcrRpt &) -> std::unique_ptr<TReportForm> { throw Exception(QStringLiteral("The form is broken.")); });
    TfrmAllPolls browser;
    browser.show();
    Click(browser, pollId);
    QTest::mouseClick(browser.BtnPreview, Qt::LeftButton);
    UnregisterReportForm(QStringLiteral("TQrEcrRptTestItems"));
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("The report could not be shown: The form is broken.")});
}

} // namespace

namespace {

TEST_P(AllPollsBrowser, APollOfAKnownMachineUsesItsDriversOwnReportObject)
{
    // The machine file stands behind the look-up of machines by id.
    RegisterEcrKwa3000Classes();
    std::shared_ptr<tEcr> driver = tEcr::CreateOfClass(StreamableClassByName(QStringLiteral("tEcrKwa3000V0403")));
    ASSERT_GT(driver->RptCount(), 0);
    tEcrRpt *own = driver->Rpt(1);
    kwa::commands::registerHook<kwa::hooks::FindMachineEcr>(kwa::hooks::names::FindMachineEcr,
        [driver](const QString &id) { return id == QLatin1String("M1") ? driver : nullptr; });

    const int known = AddPoll(own->ClassName(), QStringLiteral("Known"), QStringLiteral("M1"));
    const int unknown = AddPoll(own->ClassName(), QStringLiteral("Unknown"), QStringLiteral("GONE"));
    const int other = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items"), QStringLiteral("M1"));
    kwa::db::Table &index = Polls();
    const auto objectOf = [&](int pollId) {
        EXPECT_TRUE(index.locate(QStringLiteral("Poll Id"), pollId));
        return MakePollReportObject(index);
    };
    {
        TPollReportObject object = objectOf(known);
        EXPECT_EQ(object.report, own);
        EXPECT_EQ(object.made, nullptr);
    }
    {
        // No such machine: a new object of the row's class.
        TPollReportObject object = objectOf(unknown);
        ASSERT_NE(object.report, nullptr);
        EXPECT_NE(object.report, own);
        EXPECT_EQ(object.report->ClassName(), own->ClassName());
        EXPECT_EQ(object.machine, nullptr);
    }
    {
        // The machine has no such report: one is made, owned by its driver.
        TPollReportObject object = objectOf(other);
        ASSERT_NE(object.made, nullptr);
        EXPECT_EQ(object.report->Owner(), driver.get());
    }
    kwa::commands::unregister(kwa::hooks::names::FindMachineEcr);
}

} // namespace

namespace {

// Every control of the window is reached by the keyboard: Tab goes along
// the grid's cells and on from its last column through the navigator, the
// buttons and the check box back to the grid; Shift+Tab at the first column
// and Ctrl+Tab from any cell leave the grid. Delete in the grid deletes the
// highlighted poll after the navigator's question.
TEST_P(AllPollsBrowser, TabReachesEveryControlAndDeleteAsksFirst)
{
    QList<int> ids;
    for (const char *name : {"Cola", "Tea", "Beer"}) {
        ids.append(AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("Test Items")));
        AddItems(ids.last(), {{QLatin1String(name), 1, 2.5}});
    }
    TfrmAllPolls browser;
    browser.show();
    browser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    auto press = [&](int key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    };
    auto focused = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
    ASSERT_EQ(focused(), QStringLiteral("DBGrid1"));

    QStringList reached;
    for (int i = 0; i < 60; ++i) {
        press(Qt::Key_Tab);
        if (!reached.contains(focused()))
            reached << focused();
        if (focused() == QLatin1String("DBGrid1") && reached.size() > 1)
            break;
    }
    for (const char *name : {"nbFirst", "nbPrior", "nbNext", "nbLast", "nbDelete", "btnPrint", "btnExport",
             "cbxZeroSkip", "btnCons", "BtnPreview"})
        EXPECT_TRUE(reached.contains(QLatin1String(name))) << name << ": " << reached.join(u'|').toStdString();
    ASSERT_EQ(focused(), QStringLiteral("DBGrid1")) << reached.join(u'|').toStdString();
    // Back in the grid, on its first column: Shift+Tab goes back to Preview.
    press(Qt::Key_Home);
    ASSERT_EQ(browser.DBGrid1->currentIndex().column(), 0);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), QStringLiteral("BtnPreview"));
    // Ctrl+Tab from a cell in the middle of the row.
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), QStringLiteral("DBGrid1"));
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focused(), QStringLiteral("nbFirst"));

    // Delete in the grid: the question, Cancel keeps the poll, OK deletes it.
    browser.DBGrid1->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < ids.size(); ++i)
        press(Qt::Key_Down);
    ASSERT_EQ(browser.SelectedPollIds(), QList<int>({ids[2]}));
    answers.answer(kwa::ui::ModalResult::Cancel);
    press(Qt::Key_Delete);
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Confirm Delete")});
    EXPECT_EQ(GridIds(browser), ids);
    answers.answer(kwa::ui::ModalResult::Ok);
    press(Qt::Key_Delete);
    EXPECT_EQ(answers.messages().size(), 2);
    EXPECT_EQ(GridIds(browser), ids.mid(0, 2));
    EXPECT_EQ(Rows(QStringLiteral("TestItems"), ids[2]), 0);
}

} // namespace
