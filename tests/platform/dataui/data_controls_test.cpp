/*
 * Drives data-bound edits, a navigator and a grid against a real table in a temporary directory.
 * Each test starts with three records and the cursor on the first; controls are created as
 * children of the window and then bound to one shared data source. Actions go in through the
 * widgets or the table, and their effect is read from the other side, or through a second table
 * object that sees what was posted. The last test watches how many rows the grid knows of and when
 * it counts them.
 */
#include "platform/dataui/data_controls.h"
#include "platform/dataui/db_grid.h"
#include "platform/dataui/db_navigator.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "tests/support/temp_root.h"

#include <QDialog>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace kwa::db;
using namespace kwa::dataui;

namespace {

class DataControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = Database::open(root.makeDir(QStringLiteral("data")));
        TableDef def;
        def.name = QStringLiteral("Items");
        def.fields = {{QStringLiteral("Number"), FieldKind::Long}, {QStringLiteral("Name"), FieldKind::Alpha, 12},
            {QStringLiteral("Flag"), FieldKind::Logical}, {QStringLiteral("Kind"), FieldKind::Short}};
        // The primary index has no name, so the tests return to Number order with a null index
        // name; the Name index is the other order the grid is switched to.
        def.indexes = {{QString(), {QStringLiteral("Number")}, ixPrimary | ixUnique},
            {QStringLiteral("Name"), {QStringLiteral("Name")}, ixCaseInsensitive}};
        db->createTable(def);
        table = std::make_unique<Table>(db, QStringLiteral("Items"));
        table->open();
        for (int i = 1; i <= 3; ++i) {
            table->append();
            table->fieldByName(QStringLiteral("Number")).setAsInteger(i);
            table->fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Item %1").arg(i));
            table->post();
        }
        table->first();
        source = new DataSource(table.get(), &window);
    }

    QString stored(int number, const char *field)
    {
        Table t(db, QStringLiteral("Items"));
        t.open();
        if (!t.findKey({number}))
            return QStringLiteral("<none>");
        return t.fieldByName(QLatin1String(field)).asString();
    }

    TempRoot root;
    kwa::ui::TestAnswers answers;
    std::shared_ptr<Database> db;
    std::unique_ptr<Table> table;
    // Declared after the table, so it is destroyed first and takes the controls with it while the
    // table they are bound to still exists.
    QDialog window;
    DataSource *source = nullptr;
};

TEST_F(DataControlsTest, EditsPostAndCancelThroughTheTable)
{
    auto *edit = new DBEdit(QStringLiteral("Name"), &window);
    auto *check = new DBCheckBox(QStringLiteral("Flag"), QStringLiteral("Flag"), &window);
    auto *radio = new DBRadioGroup(QStringLiteral("Kind"), QStringLiteral("Kind"), &window);
    // The second list holds the values stored for each caption: button 1 writes "1".
    radio->setItems({QStringLiteral("None"), QStringLiteral("One")}, {QStringLiteral("0"), QStringLiteral("1")});
    auto *nav = new DBNavigator(&window);
    BindDataControls(&window, source);
    window.show();
    EXPECT_EQ(edit->text(), QStringLiteral("Item 1"));

    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Changed"));
    EXPECT_EQ(table->state(), Table::Edit);
    // Text, check box and radio button change the same pending record, so the one post below must
    // store all three.
    QTest::mouseClick(check, Qt::LeftButton);
    radio->button(1)->click();
    nav->click(DBNavigator::nbPost);
    EXPECT_EQ(stored(1, "Name"), QStringLiteral("Changed"));
    EXPECT_EQ(stored(1, "Flag"), QStringLiteral("True"));
    EXPECT_EQ(stored(1, "Kind"), QStringLiteral("1"));

    nav->click(DBNavigator::nbNext);
    EXPECT_EQ(edit->text(), QStringLiteral("Item 2"));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Dropped"));
    nav->click(DBNavigator::nbCancel);
    EXPECT_EQ(edit->text(), QStringLiteral("Item 2"));
    EXPECT_EQ(stored(2, "Name"), QStringLiteral("Item 2"));
}

TEST_F(DataControlsTest, NavigatorVetoAndDeleteQuestion)
{
    auto *nav = new DBNavigator(&window);
    BindDataControls(&window, source);
    QList<DBNavigator::Button> asked;
    // Only Last is refused. The callback still hears of it, so both buttons end up in the list
    // while the cursor moves from 1 to 2 by Next alone.
    nav->beforeAction = [&](DBNavigator::Button b, bool &allow) {
        asked.append(b);
        allow = b != DBNavigator::nbLast;
    };
    nav->click(DBNavigator::nbLast);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Number")).asInteger(), 1);
    nav->click(DBNavigator::nbNext);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Number")).asInteger(), 2);
    EXPECT_EQ(asked, (QList<DBNavigator::Button> {DBNavigator::nbLast, DBNavigator::nbNext}));

    // The answer is set before the click because the delete question is put during it. Cancel
    // keeps the three records; Ok removes number 2, where the cursor stands.
    answers.answer(kwa::ui::ModalResult::Cancel);
    nav->click(DBNavigator::nbDelete);
    EXPECT_EQ(table->recordCount(), 3);
    answers.answer(kwa::ui::ModalResult::Ok);
    nav->click(DBNavigator::nbDelete);
    EXPECT_EQ(table->recordCount(), 2);
    EXPECT_EQ(stored(2, "Name"), QStringLiteral("<none>"));
}

TEST_F(DataControlsTest, GridFollowsTheCursorAndEditsCells)
{
    auto *grid = new DBGrid(&window);
    BindDataControls(&window, source);
    window.resize(500, 300);
    window.show();
    ASSERT_EQ(grid->model()->columnCount(), 4);
    EXPECT_EQ(grid->columnField(1), QStringLiteral("Name"));
    EXPECT_EQ(grid->model()->rowCount(), 3);

    table->last();
    EXPECT_EQ(grid->currentIndex().row(), 2);
    // It works the other way too: choosing row 1 in the grid moves the table to number 2.
    grid->setCurrentIndex(grid->model()->index(1, 1));
    EXPECT_EQ(table->fieldByName(QStringLiteral("Number")).asInteger(), 2);

    // A cell typed into puts the row into edit; leaving the row posts it.
    EXPECT_TRUE(grid->model()->setData(grid->model()->index(1, 1), QStringLiteral("Typed")));
    EXPECT_EQ(table->state(), Table::Edit);
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), QStringLiteral("Typed"));
    grid->setCurrentIndex(grid->model()->index(0, 1));
    EXPECT_EQ(stored(2, "Name"), QStringLiteral("Typed"));
    EXPECT_EQ(table->fieldByName(QStringLiteral("Number")).asInteger(), 1);

    // A record being inserted shows as the last row.
    table->insert();
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(grid->currentIndex().row(), 3);
    table->cancel();
    EXPECT_EQ(grid->model()->rowCount(), 3);

    // Sorting by another index reorders the rows shown.
    table->setIndexName(QStringLiteral("Name"));
    // "Typed" sorts after "Item 1" and "Item 3", so number 2 moves from row 1 to row 2.
    EXPECT_EQ(grid->model()->index(2, 1).data().toString(), QStringLiteral("Typed"));

    grid->setMultiSelect(true);
    grid->selectAll();
    EXPECT_EQ(grid->selectedBookmarks().size(), 3);
}

TEST_F(DataControlsTest, GridCountsItsRowsOnlyWhenTheViewGoesFar)
{
    constexpr int Rows = 1000;
    {
        // Numbers 4 to 1000 get no name, which leaves 997 nameless rows beside the three of the
        // fixture.
        Transaction transaction(*db);
        for (int i = 4; i <= Rows; ++i) {
            table->append();
            table->fieldByName(QStringLiteral("Number")).setAsInteger(i);
            table->post();
        }
        transaction.commit();
    }
    table->first();
    auto *grid = new DBGrid(&window);
    BindDataControls(&window, source);
    window.resize(500, 300);
    window.show();
    const int page = grid->gridModel()->rows()->pageSize();
    EXPECT_EQ(grid->model()->rowCount(), page);
    EXPECT_EQ(grid->gridModel()->rows()->countsMade(), 0);

    // Ctrl+End: the real last row, the cursor on it.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->model()->rowCount(), Rows);
    EXPECT_EQ(grid->currentIndex().row(), Rows - 1);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Number")).asInteger(), Rows);
    EXPECT_EQ(grid->gridModel()->rows()->countsMade(), 1);

    // Another order with the cursor far down: the grid opens on the first
    // page again and finds the cursor's row (the rows without a name first).
    table->setIndexName(QStringLiteral("Name"));
    EXPECT_EQ(grid->model()->rowCount(), Rows);
    // The 997 nameless rows take rows 0 to 996, and number 1000 is the last of them: 1000 - 4 =
    // 996.
    EXPECT_EQ(grid->currentIndex().row(), Rows - 4);
    EXPECT_EQ(grid->model()->index(Rows - 4, 0).data().toInt(), Rows);
    table->setIndexName(QString());
    EXPECT_EQ(grid->currentIndex().row(), Rows - 1);

    // Taking the scroll bar: its extent is every row.
    table->first();
    // A change of index starts the grid on one page again. Number 1 is row 0 in the primary order,
    // so finding the cursor there needs no further rows; the assertion makes sure of that before
    // the scroll bar is touched.
    table->setIndexName(QStringLiteral("Name"));
    table->setIndexName(QString());
    ASSERT_EQ(grid->model()->rowCount(), page);
    // Pressed and released without moving: the press alone must bring the full count.
    grid->verticalScrollBar()->setSliderDown(true);
    grid->verticalScrollBar()->setSliderDown(false);
    EXPECT_EQ(grid->model()->rowCount(), Rows);

    // Its "Bottom": the last rows shown.
    table->setIndexName(QStringLiteral("Name"));
    table->setIndexName(QString());
    ASSERT_EQ(grid->model()->rowCount(), page);
    grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    // Lets queued events run before the visible area is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->model()->rowCount(), Rows);
    EXPECT_TRUE(grid->visualRect(grid->model()->index(Rows - 1, 0)).intersects(grid->viewport()->rect()));
    EXPECT_EQ(grid->model()->index(Rows - 1, 0).data().toInt(), Rows);
}

} // namespace
