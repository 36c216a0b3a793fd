#include "platform/dataui/db_grid.h"
#include "platform/db/persistent_fields.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_grd.h"
#include "programming/kwa3000_plu.h"
#include "programming_ui/program_windows.h"
#include "tests/programming/programming_test_support.h"

// The item data module over real tables: the tables the item and look-up
// programs take from it, the read-only second view of the item table, the
// look-up field "LkupPlu" (in the module and in the item grid), and the
// display labels of the item fields.

namespace {

using kwa::db::Table;

const QString V0403 = QStringLiteral("tEcrKwa3000V0403");
const QString Plu = QStringLiteral("tEcrPrgKwa3000PLU");
const QString Lkup = QStringLiteral("tEcrPrgKwa3000Lkup");

QVariantMap Item(int memory, int code, const QString &descriptor, int linked)
{
    return {{QStringLiteral("Memory Number"), memory}, {QStringLiteral("PluCode"), code},
        {QStringLiteral("Descriptor"), descriptor}, {QStringLiteral("LinkPlu"), linked}};
}

class PluModuleTest : public ProgrammingTest
{
protected:
    static void SetUpTestSuite()
    {
        ProgrammingTest::SetUpTestSuite();
        RegisterProgramWindows();
    }

    void TearDown() override
    {
        window.reset();
        ProgrammingTest::TearDown();
    }

    static TdmEcrPrgKwa3000Plu *Module(tEcrPrg &prg)
    {
        if (auto *items = dynamic_cast<kwa::prg::tEcrPrgKwa3000PLU *>(&prg))
            return items->DataModule();
        if (auto *lookups = dynamic_cast<kwa::prg::tEcrPrgKwa3000Lkup *>(&prg))
            return lookups->DataModule();
        return nullptr;
    }

    // LkupPlu of every row, in primary order.
    static QStringList Linked(Table &table, const kwa::db::LookupField &field)
    {
        QStringList texts;
        for (bool more = table.first(); more; more = table.next())
            texts.append(field.text());
        return texts;
    }

    std::unique_ptr<TFrmEcrPrgMnt> window;
};

TEST_F(PluModuleTest, ProgramsTakeTheModuleTablesAndTheViewIsReadOnly)
{
    tEcr &ecr = Driver(V0403);
    tEcrPrg &lookups = Program(ecr, Lkup);
    tEcrPrg &items = Program(ecr, Plu);
    // The look-up program opened first: the item table is made for its view.
    Table *lookupTable = nullptr;
    lookups.OpenTable(lookupTable);
    TdmEcrPrgKwa3000Plu *lookupModule = Module(lookups);
    ASSERT_NE(lookupModule, nullptr);
    EXPECT_EQ(lookupTable, lookupModule->tblEcrPrgKwa3000Lkup);
    EXPECT_EQ(lookupModule->PluPrg(), &items);
    EXPECT_EQ(lookupModule->LkupPrg(), &lookups);
    EXPECT_TRUE(lookupTable->database()->tableExists(items.PrgTableName()));
    EXPECT_TRUE(lookupModule->tblEcrPrgKwa3000PluLkup->isOpen());
    lookupTable->close();

    SetRows(items, {Item(1, 10, QStringLiteral("TEA"), 0), Item(2, 25, QStringLiteral("COFFEE"), 10)});
    Table *table = nullptr;
    items.OpenTable(table);
    TdmEcrPrgKwa3000Plu *module = Module(items);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(table, module->tblEcrPrgKwa3000Plu);
    EXPECT_EQ(module->PluPrg(), &items);
    EXPECT_EQ(module->LkupPrg(), &lookups);

    // The second view answers but refuses every change.
    Table &view = *module->tblEcrPrgKwa3000PluLkup;
    ASSERT_TRUE(view.isOpen());
    EXPECT_EQ(view.recordCount(), 2);
    EXPECT_THROW(view.edit(), Exception);
    EXPECT_THROW(view.append(), Exception);
    EXPECT_THROW(view.deleteRecord(), Exception);
    EXPECT_EQ(view.state(), Table::Browse);
    EXPECT_EQ(Rows(items).size(), 2u);

    // New rows of both tables: an all-zero record decoded.
    items.OpenTable(table);
    table->append();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Memory Number")).asInteger(), 1);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Kitchen")).displayText(), QStringLiteral("No"));
    EXPECT_EQ(table->fieldByName(QStringLiteral("CndmntTyp")).displayText(), QStringLiteral("Table"));
    table->cancel();
    table->close();
    EXPECT_EQ(kwa::db::DisplayLabel(module->tblEcrPrgKwa3000Plu, QStringLiteral("LinkPlu")),
        QStringLiteral("Link PLU"));
    EXPECT_EQ(kwa::db::DisplayLabel(module->tblEcrPrgKwa3000Plu, QStringLiteral("Descriptor")),
        QStringLiteral("Descriptor"));
}

TEST_F(PluModuleTest, LookupFieldShowsTheLinkedItemsDescriptor)
{
    tEcr &ecr = Driver(V0403);
    tEcrPrg &items = Program(ecr, Plu);
    SetRows(items,
        {Item(1, 10, QStringLiteral("TEA"), 25), Item(2, 25, QStringLiteral("COFFEE"), 0),
            Item(3, 30, QStringLiteral("CAKE"), 99)});
    Table *table = nullptr;
    items.OpenTable(table);
    const kwa::db::LookupField *linked = kwa::db::LookupField::find(table, QStringLiteral("lkupplu"));
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->size, 32);
    EXPECT_EQ(linked->displayWidth, 8);
    // A linked item, no link (0 is no item code), a code with no item.
    EXPECT_EQ(Linked(*table, *linked), (QStringList {QStringLiteral("COFFEE"), QString(), QString()}));

    // The record being edited shows its new link before it is posted, and a
    // descriptor changed through the item cursor shows at once.
    table->first();
    table->edit();
    table->fieldByName(QStringLiteral("LinkPlu")).setAsInteger(30);
    EXPECT_EQ(linked->text(), QStringLiteral("CAKE"));
    table->post();
    table->last();
    table->edit();
    table->fieldByName(QStringLiteral("Descriptor")).setAsString(QStringLiteral("TART"));
    table->post();
    EXPECT_EQ(Linked(*table, *linked).value(0), QStringLiteral("TART"));
    table->close();

    // Another program ID: the view follows the item table of the new ID.
    items.SetTablePrefix(QStringLiteral("Shop2"));
    SetRows(items, {Item(1, 10, QStringLiteral("TEA"), 25), Item(2, 25, QStringLiteral("SCONE"), 0)});
    items.OpenTable(table);
    EXPECT_EQ(Linked(*table, *linked), (QStringList {QStringLiteral("SCONE"), QString()}));
    table->close();
}

TEST_F(PluModuleTest, ItemGridShowsTheLookupColumnReadOnly)
{
    tEcrPrg &items = Program(V0403, Plu);
    SetRows(items,
        {Item(1, 10, QStringLiteral("TEA"), 25), Item(2, 25, QStringLiteral("COFFEE"), 0),
            Item(3, 30, QStringLiteral("CAKE"), 10)});
    Table *table = nullptr;
    items.OpenTable(table);
    window = CreatePrgWindow(items.MaintFormClass().Name(), nullptr, &items, table, nullptr);
    ASSERT_NE(window, nullptr);
    window->show();
    auto &grid = dynamic_cast<TfrmEcrPrgKwa3000PluGrd &>(*window);
    kwa::dataui::GridModel &model = *grid.DBGrid1->gridModel();

    // The stored fields in field order, then the look-up field.
    ASSERT_EQ(model.columnCount(), table->fieldCount() + 1);
    const int column = model.columnCount() - 1;
    EXPECT_EQ(grid.DBGrid1->columnField(column), QStringLiteral("LkupPlu"));
    EXPECT_EQ(model.headerData(grid.DBGrid1->columnOf(QStringLiteral("LinkPlu")), Qt::Horizontal).toString(),
        QStringLiteral("Link PLU"));
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown.append(model.index(row, column).data().toString());
    EXPECT_EQ(shown, (QStringList {QStringLiteral("COFFEE"), QString(), QStringLiteral("TEA")}));
    EXPECT_FALSE(model.flags(model.index(0, column)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, column), QStringLiteral("X")));

    // Named columns: the look-up reads its key even when the key is not shown.
    grid.DBGrid1->setColumns({QStringLiteral("Descriptor"), QStringLiteral("LkupPlu")});
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.index(2, 1).data().toString(), QStringLiteral("TEA"));
    EXPECT_EQ(model.index(2, 0).data().toString(), QStringLiteral("CAKE"));

    // Copying a row leaves the look-up alone and copies its key.
    grid.DBGrid1->setColumns();
    table->first();
    grid.btnCopyClick();
    ASSERT_EQ(table->state(), Table::Insert);
    EXPECT_EQ(table->fieldByName(QStringLiteral("LinkPlu")).asInteger(), 25);
    table->cancel();
}

TEST_F(PluModuleTest, ItemGridActivationKeepsTheGridWhereItIs)
{
    tEcrPrg &items = Program(V0403, Plu);
    QList<QVariantMap> rows;
    for (int i = 1; i <= 450; ++i)
        rows.append(Item(i, 1000 - i, QStringLiteral("ITEM%1").arg(i, 3, 10, QLatin1Char('0')), 0));
    SetRows(items, rows);
    Table *table = nullptr;
    items.OpenTable(table);
    window = CreatePrgWindow(items.MaintFormClass().Name(), nullptr, &items, table, nullptr);
    window->show();
    auto &grid = dynamic_cast<TfrmEcrPrgKwa3000PluGrd &>(*window);
    // The next number is found without walking the grid to the last row.
    EXPECT_EQ(TfrmEcrPrgKwa3000PluGrd::NextMemoryNumber, 451);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Memory Number")).asInteger(), 1);
    EXPECT_LT(grid.DBGrid1->gridModel()->rows()->loadedRowCount(), 450);

    // Activation undoes a sort by title and stays on the current item.
    grid.DBGrid1TitleClick(grid.DBGrid1->columnOf(QStringLiteral("PluCode")));
    ASSERT_EQ(table->indexName(), QStringLiteral("PluCode"));
    table->first();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Memory Number")).asInteger(), 450);
    grid.PostIfEditing();
    grid.FormActivate();
    EXPECT_TRUE(table->indexName().isEmpty());
    EXPECT_EQ(table->fieldByName(QStringLiteral("Memory Number")).asInteger(), 450);
    EXPECT_EQ(TfrmEcrPrgKwa3000PluGrd::NextMemoryNumber, 451);
}

} // namespace
