#include "platform/db/table_model.h"
#include "tests/platform/db/engines.h"
#include "tests/support/temp_root.h"

#include <QTableView>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kwa::db;

namespace {

class TableModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = Database::open(root.makeDir("data"));
        TableDef def;
        def.name = "Machines";
        def.fields = {{"Id", FieldKind::Long}, {"Machine Id", FieldKind::Alpha, 24}};
        def.indexes = {{"", {"Id"}, ixPrimary}};
        db->createTable(def);
        table = std::make_unique<Table>(db, "Machines");
        table->open();
        for (int i = 1; i <= 25; ++i) {
            table->append();
            table->fieldByName("Id").setAsInteger(i);
            table->fieldByName("Machine Id").setAsString(QStringLiteral("M%1").arg(i));
            table->post();
        }
        table->first();
    }

    TempRoot root;
    std::shared_ptr<Database> db;
    std::unique_ptr<Table> table;
};

} // namespace

TEST_F(TableModelTest, UnderAPredicateFetchesPagesInOrderWithoutMovingTheCursor)
{
    // A filter predicate hides how many rows pass: pages come as the view
    // asks for more.
    table->setFilterPredicate([](Table &) { return true; });
    table->setFiltered(true);
    TableModel model(table.get());
    model.setPageSize(10);
    model.reload();
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Machine Id");
    EXPECT_EQ(model.rowCount(), 10);
    EXPECT_TRUE(model.canFetchMore());
    model.fetchMore();
    model.fetchMore();
    EXPECT_EQ(model.rowCount(), 25);
    EXPECT_FALSE(model.canFetchMore());
    EXPECT_EQ(model.data(model.index(24, 1)).toString(), "M25");
    EXPECT_EQ(model.data(model.index(3, 0), Qt::EditRole), QVariant(4));
    EXPECT_EQ(table->fieldByName("Id").asInteger(), 1);

    // A view on the offscreen platform reads through the same model.
    QTableView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    EXPECT_EQ(view.model()->rowCount(), 25);

    // Without it the first page is read again, and the rows can be counted.
    table->setFiltered(false);
    EXPECT_EQ(model.rowCount(), 10);
    EXPECT_TRUE(model.canFetchMore());
    model.countRows();
    EXPECT_EQ(model.rowCount(), 25);
    EXPECT_TRUE(model.isCounted());
    EXPECT_FALSE(model.canFetchMore());
    EXPECT_EQ(model.data(model.index(24, 1)).toString(), "M25");
    EXPECT_EQ(model.data(model.index(9, 1)).toString(), "M10");
}

TEST_F(TableModelTest, FollowsTheCursorsChangesAndHooks)
{
    TableModel model(table.get());
    model.setColumns({"machine id"});
    table->fieldByName("Machine Id").setOnGetText([](const Field &f, bool) {
        return "<" + f.asString() + ">";
    });
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "<M1>");

    table->setRange({5}, {7});
    EXPECT_EQ(model.rowCount(), 3);
    model.setCurrentRow(2);
    EXPECT_EQ(table->fieldByName("Id").asInteger(), 7);
    EXPECT_EQ(model.currentRow(), 2);
    table->deleteRecord();
    EXPECT_EQ(model.rowCount(), 2);

    model.setEditable(true);
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.setData(model.index(0, 0), "Renamed"));
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "<Renamed>");
    table->close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(TableModelTest, CountsRowsOthersDeletedSinceTheyWereRead)
{
    TableModel model(table.get());
    model.setPageSize(10);
    model.reload();
    model.fetchMore();
    ASSERT_EQ(model.rowCount(), 20);
    // Another cursor deletes rows the model read.
    Table other(db, "Machines");
    other.open();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(other.first());
        other.deleteRecord();
    }
    model.countRows();
    EXPECT_EQ(model.rowCount(), 15);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole), QVariant(11));
    EXPECT_EQ(model.data(model.index(14, 1)).toString(), "M25");
}

namespace {

// A log of a few thousand rows, on each engine.
class TableModelByPosition : public ::testing::TestWithParam<EngineKind>
{
protected:
    static constexpr int Rows = 3000;

    void SetUp() override
    {
        KWA_USE_ENGINE(engine, GetParam(), root.path());
        db = Database::open(root.makeDir("data"));
        TableDef def;
        def.name = "Log";
        def.fields = {{"Id", FieldKind::Long}, {"Entry", FieldKind::Alpha, 24}};
        def.indexes = {{"", {"Id"}, ixPrimary}};
        db->createTable(def);
        table = std::make_unique<Table>(db, "Log");
        table->open();
        Transaction transaction(*db);
        for (int i = 1; i <= Rows; ++i) {
            table->append();
            table->field(0).setAsInteger(i);
            table->field(1).setAsString(entry(i));
            table->post();
        }
        transaction.commit();
        table->first();
    }

    static QString entry(int id) { return QStringLiteral("entry %1").arg(id); }

    TempRoot root;
    EngineScope engine;
    std::shared_ptr<Database> db;
    std::unique_ptr<Table> table;
};

} // namespace

TEST_P(TableModelByPosition, OpensOnItsFirstPageAndGrowsAsTheViewScrolls)
{
    qint64 read = table->rowsRead();
    TableModel model(table.get());
    const int page = model.pageSize();
    EXPECT_EQ(model.rowCount(), page);
    EXPECT_EQ(table->rowsRead() - read, page) << "one page read";
    EXPECT_TRUE(model.canFetchMore());
    EXPECT_FALSE(model.isCounted());
    EXPECT_EQ(model.data(model.index(page - 1, 1)).toString(), entry(page));

    // A view scrolled to the bottom of the rows read asks for the next page.
    QTableView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    read = table->rowsRead();
    view.scrollToBottom();
    EXPECT_EQ(model.rowCount(), 2 * page);
    EXPECT_EQ(table->rowsRead() - read, page);
    EXPECT_EQ(model.data(model.index(2 * page - 1, 1)).toString(), entry(2 * page));

    // The cursor moved on from the last row read: the page after it, no count.
    ASSERT_TRUE(table->findKey({2 * page}));
    ASSERT_TRUE(table->next());
    EXPECT_EQ(model.currentRow(), 2 * page);
    EXPECT_EQ(model.rowCount(), 3 * page);
    EXPECT_EQ(model.countsMade(), 0) << "nothing counted while the view stays near the top";

    // Pages read in order up to the most a model keeps; the next one asked for
    // counts the rows, and they are read by position from then on.
    model.setPageSize(10);
    model.reload();
    int fetches = 0;
    while (model.canFetchMore()) {
        model.fetchMore();
        ++fetches;
    }
    EXPECT_EQ(fetches, TableModel::MaxPages);
    EXPECT_EQ(model.countsMade(), 1);
    EXPECT_EQ(model.rowCount(), Rows);
    for (int row = 0; row < Rows; row += 7)
        ASSERT_EQ(model.data(model.index(row, 0)).toInt(), row + 1);
    EXPECT_LE(model.loadedRowCount(), TableModel::MaxPages * 10);
}

TEST_P(TableModelByPosition, TheLastRowsAreReadWithoutTheRowsBeforeThem)
{
    TableModel model(table.get());
    const int page = model.pageSize();
    ASSERT_EQ(model.rowCount(), page);

    // ">|": the rows are counted once, and the cursor's last row is on the
    // last page, read alone.
    qint64 read = table->rowsRead();
    ASSERT_TRUE(table->last());
    EXPECT_EQ(model.currentRow(), Rows - 1);
    EXPECT_EQ(model.rowCount(), Rows);
    EXPECT_TRUE(model.isCounted());
    EXPECT_FALSE(model.canFetchMore());
    EXPECT_EQ(model.data(model.index(Rows - 1, 1)).toString(), entry(Rows));
    EXPECT_LE(table->rowsRead() - read, 1 + page);
    EXPECT_EQ(model.countsMade(), 1);
    // The first page read at opening is still held.
    read = table->rowsRead();
    EXPECT_EQ(model.data(model.index(page - 1, 1)).toString(), entry(page));
    EXPECT_EQ(table->rowsRead(), read);

    // Scrolling back up reads each page above once.
    read = table->rowsRead();
    for (int row = Rows - 1; row >= Rows - 3 * page; --row)
        ASSERT_EQ(model.data(model.index(row, 1)).toString(), entry(row + 1)) << row;
    EXPECT_LE(table->rowsRead() - read, 2 * page);

    // A row far from every page held: the engine counts its place, and its
    // page is read alone.
    read = table->rowsRead();
    ASSERT_TRUE(table->findKey({Rows / 2 + 7}));
    const int middle = model.currentRow();
    EXPECT_EQ(middle, Rows / 2 + 6);
    EXPECT_EQ(model.data(model.index(middle, 0)).toInt(), Rows / 2 + 7);
    EXPECT_EQ(model.bookmarkAt(middle), table->bookmark());
    EXPECT_LE(table->rowsRead() - read, 1 + 4 * page);

    // Small pages, every one read in turn: the rows stay right and no more
    // pages are held than the model keeps.
    model.setPageSize(10);
    for (int row = 0; row < Rows; row += 7)
        ASSERT_EQ(model.data(model.index(row, 0)).toInt(), row + 1);
    EXPECT_LE(model.loadedRowCount(), TableModel::MaxPages * 10);
    EXPECT_EQ(model.data(model.index(0, 0)).toInt(), 1);

    // A row in the middle of a model opened anew: counted, and found by its
    // place.
    model.reload();
    const int counts = model.countsMade();
    ASSERT_TRUE(table->findKey({Rows / 3}));
    EXPECT_EQ(model.currentRow(), Rows / 3 - 1);
    EXPECT_EQ(model.rowCount(), Rows);
    EXPECT_EQ(model.data(model.index(Rows / 3 - 1, 0)).toInt(), Rows / 3);
    EXPECT_LE(model.countsMade() - counts, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, TableModelByPosition, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL), engineLabel);
