#include "platform/db/table_model.h"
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

TEST_F(TableModelTest, FetchesPagesLazilyWithoutMovingTheCursor)
{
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
