/*
 * Each test drives one programming window over real tables and checks what the window makes of
 * them. Rows go in through SetRows before the window opens, since opening it loads the first
 * record or, on an empty table, starts a new one. The tests then set widget text and call the
 * window's handlers directly, in the order a user's actions would. Results are read at three
 * levels: the widgets, the shared table cursor with its edit state, and the rows given by
 * Stored(). Messages raised on the way collect in answers, so a test notes their count first and
 * looks only at those added since.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_lkup_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_grd.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_sale.h"
#include "programming_ui/frm_ecr_prg_kwa3000_recipes_fm.h"
#include "registers/ecr_kwa3000.h"
#include "tests/programming_ui/program_window_test_support.h"
#include "tests/support/keyboard_typing.h"
#include "tests/support/modal_script.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTest>

// The item editors over real tables: the recipe editor, the look-up and item
// record windows, the sale list window, the inventory item grid, and Fill
// Blanks from the item grid.

namespace {

// Driver names handed to Driver and Program. The recipe and inventory tests run on the first, the
// look-up, item and sale tests on the second, and the discount category test names a third in
// place.
const QString V0302 = QStringLiteral("tEcrKwa3000V0302");
const QString V0403 = QStringLiteral("tEcrKwa3000V0403");

class ItemWindowsTest : public ProgramWindowTest
{
protected:
    static void KeyUp(QWidget *widget)
    {
        // The key event carries no text, so it only triggers the release handling and leaves the
        // box as setText made it. sendEvent delivers before it returns and takes no ownership,
        // which is why the event can live on the stack.
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_0, Qt::NoModifier);
        QApplication::sendEvent(widget, &up);
    }
    static void Activate(QWidget &window)
    {
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST_F(ItemWindowsTest, RecipeLinesNameTheirIngredientsAndStoreTypeAndNumber)
{
    tEcr &ecr = Driver(V0302);
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000InvtItm")),
        {{{QStringLiteral("Number"), 1}, {QStringLiteral("Descriptor"), QStringLiteral("FLOUR")}},
            {{QStringLiteral("Number"), 2}, {QStringLiteral("Descriptor"), QStringLiteral("SALT")}}});
    tEcrPrg &recipes = Program(ecr, QStringLiteral("tEcrPrgKwa3000Recipes"));
    SetRows(recipes,
        {{{QStringLiteral("Number"), 1}, {QStringLiteral("Descriptor"), QStringLiteral("BREAD")},
             {QStringLiteral("InvtNum 01"), 1}, {QStringLiteral("InvtNum 02"), 2}, {QStringLiteral("Linked 03"), true},
             {QStringLiteral("InvtNum 03"), 2}, {QStringLiteral("InvtNum 04"), 9}, {QStringLiteral("Linked 05"), true},
             {QStringLiteral("InvtNum 05"), 1}},
            {{QStringLiteral("Number"), 2}, {QStringLiteral("Descriptor"), QStringLiteral("DOUGH")}}});
    auto &w = OpenDetail<TFrmEcrPrgKwa3000RecipesFm>(recipes);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Number")).asInteger(), 1);
    const QStringList names {QStringLiteral("FLOUR"), QStringLiteral("SALT"), QStringLiteral("DOUGH"), QString(),
        QStringLiteral("BREAD")};
    for (int line = 0; line < names.size(); ++line)
        EXPECT_EQ(w.lblDesc[line]->text().trimmed(), names[line]) << line + 1;
    // Looking the other recipe up left the recipe being edited in place.
    EXPECT_EQ(table->fieldByName(QStringLiteral("Number")).asInteger(), 1);
    EXPECT_EQ(table->state(), kwa::db::Table::Edit);
    // Two recipes give three entries, one more than there are records. Index 2 below therefore
    // stands for recipe 2, not for a third recipe.
    EXPECT_EQ(w.cbxNumList->count(), 3);
    w.cbxDescList->setCurrentIndex(2);
    // Picking a description brings the number list along but does not change the record being
    // edited: the OK further down still writes to BREAD, the first row.
    w.cbxDescListChange(2);
    EXPECT_EQ(w.cbxNumList->currentText(), QStringLiteral("2"));

    // Number boxes: letters and an emptied box become 0, 1000 stays.
    w.edtNum[5]->setText(QStringLiteral("abc"));
    w.edtNum[6]->setText(QString());
    w.edtNum[7]->setText(QStringLiteral("1000"));
    // The key release goes to box 5 only, yet box 6 must read 0 as well, so the check does not
    // depend on which box had the key.
    KeyUp(w.edtNum[5]);
    EXPECT_EQ(w.edtNum[5]->text(), QStringLiteral("0"));
    EXPECT_EQ(w.edtNum[6]->text(), QStringLiteral("0"));
    EXPECT_EQ(w.edtNum[7]->text(), QStringLiteral("1000"));

    // Line 2 becomes another recipe: only its name and, after OK, its flag change.
    w.cbxType[1]->setCurrentIndex(1);
    // The argument is the zero-based line, so 1 is the line stored as "Linked 02" and "InvtNum
    // 02". The number stays 2 while its meaning moves from item 2, SALT, to recipe 2, DOUGH.
    w.cbxTypeChange(1);
    EXPECT_EQ(w.lblDesc[1]->text().trimmed(), QStringLiteral("DOUGH"));
    w.btnOKClick(w.btnOK);
    // Widgets count from 0 and fields from 01, so the 1000 typed into edtNum[7] is found in
    // "InvtNum 08".
    const QVariantMap bread = Stored()[0];
    EXPECT_TRUE(bread.value(QStringLiteral("Linked 02")).toBool());
    EXPECT_EQ(bread.value(QStringLiteral("InvtNum 02")).toInt(), 2);
    EXPECT_EQ(bread.value(QStringLiteral("InvtNum 08")).toInt(), 1000);
    EXPECT_FALSE(bread.value(QStringLiteral("Linked 01")).toBool());
}

TEST_F(ItemWindowsTest, FirstRecipeOfAnEmptyTable)
{
    tEcr &ecr = Driver(V0302);
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000InvtItm")),
        {{{QStringLiteral("Number"), 1}, {QStringLiteral("Descriptor"), QStringLiteral("FLOUR")}}});
    tEcrPrg &recipes = Program(ecr, QStringLiteral("tEcrPrgKwa3000Recipes"));
    SetRows(recipes, {});
    auto &w = OpenDetail<TFrmEcrPrgKwa3000RecipesFm>(recipes);
    // The loop and the typing below rely on the window having opened on a new row, so the test
    // ends here if it did not.
    ASSERT_EQ(table->state(), kwa::db::Table::Insert);
    for (int line = 0; line < TFrmEcrPrgKwa3000RecipesFm::Lines; ++line) {
        EXPECT_EQ(w.edtNum[line]->text(), QStringLiteral("0")) << line + 1;
        EXPECT_EQ(w.cbxType[line]->currentIndex(), 0) << line + 1;
    }
    w.edtNum[0]->setText(QStringLiteral("1"));
    KeyUp(w.edtNum[0]);
    EXPECT_EQ(w.lblDesc[0]->text().trimmed(), QStringLiteral("FLOUR"));
    // The number as the grid gives it.
    table->fieldByName(QStringLiteral("Number")).setAsInteger(1);
    // Messages pile up over the whole test. Taking mid(before) later leaves only those raised by
    // OK, and an empty list shows that the recipe was accepted without complaint.
    const qsizetype before = answers.messages().size();
    w.btnOKClick(w.btnOK);
    EXPECT_EQ(answers.messages().mid(before), QStringList());
    const QList<QVariantMap> rows = Stored();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("InvtNum 01")).toInt(), 1);
    EXPECT_FALSE(rows[0].value(QStringLiteral("Linked 01")).toBool());
    // toInt() gives 0 for a null value too, so this holds whether an untouched line is stored as 0
    // or left empty.
    EXPECT_EQ(rows[0].value(QStringLiteral("InvtNum 10")).toInt(), 0);
}

TEST_F(ItemWindowsTest, MenuLookUpKeepsItsMenuNumberOnOk)
{
    tEcr &ecr = Driver(V0403);
    tEcrPrg &lookups = Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup"));
    // "Lookup Type" is the index of the radio button: 2 is the menu look-up and 0 the function
    // look-up. The same "Function/Menu Code" fields hold a menu number in the first row and key
    // numbers in the second.
    SetRows(lookups,
        {{{QStringLiteral("PluCode"), 1}, {QStringLiteral("Lookup Type"), 2},
             {QStringLiteral("Function/Menu Code1"), 42}},
            {{QStringLiteral("PluCode"), 2}, {QStringLiteral("Lookup Type"), 0},
                {QStringLiteral("Function/Menu Code1"), 299}, {QStringLiteral("Function/Menu Code2"), 20}}});
    auto &w = OpenDetail<TFrmEcrPrgKwa3000LkupFm>(lookups);
    EXPECT_TRUE(w.rbType[2]->isChecked());
    // isVisibleTo asks whether the box would show if the window did, so the answer does not depend
    // on the window being on screen.
    EXPECT_TRUE(w.gbMlu->isVisibleTo(&w));
    EXPECT_FALSE(w.grpFunctionMenu->isVisibleTo(&w));
    // Next stores the record in hand and moves to the second one. The menu number 42 must survive
    // that store, and the checks that follow see the controls reloaded for type 0.
    w.NextButtonClick();
    EXPECT_EQ(Stored()[0].value(QStringLiteral("Function/Menu Code1")).toInt(), 42);

    // The function look-up: titles by key number, "Invalid Function" else.
    EXPECT_TRUE(w.rbType[0]->isChecked());
    // Key 299 has a title and key 20 has none. The stored numbers need not be valid for the window
    // to show them, and 299 is still there after OK.
    EXPECT_EQ(w.lblPLU[0]->text(), QStringLiteral("Seat #"));
    EXPECT_EQ(w.lblPLU[1]->text(), QStringLiteral("Invalid Function"));
    EXPECT_EQ(w.grdFunctions->rowCount(), 252);
    w.edtFuncMenuCode[2]->setText(QStringLiteral("31"));
    w.btnOKClick(w.btnOK);
    const QVariantMap second = Stored()[1];
    EXPECT_EQ(second.value(QStringLiteral("Function/Menu Code1")).toInt(), 299);
    EXPECT_EQ(second.value(QStringLiteral("Function/Menu Code3")).toInt(), 31);
}

TEST_F(ItemWindowsTest, ItemLookUpReportsTheFirstMissingItemOnce)
{
    tEcr &ecr = Driver(V0403);
    // Place and code differ on purpose. The look-up below holds 25 and finds COFFEE, so it goes by
    // PluCode and not by "Memory Number", which is 1.
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")),
        {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 25},
            {QStringLiteral("Descriptor"), QStringLiteral("COFFEE")}}});
    tEcrPrg &lookups = Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup"));
    SetRows(lookups, {{{QStringLiteral("PluCode"), 1}, {QStringLiteral("Lookup Type"), 1},
                          {QStringLiteral("Function/Menu Code1"), 25}}});
    auto &w = OpenDetail<TFrmEcrPrgKwa3000LkupFm>(lookups);
    EXPECT_EQ(w.lblPLU[0]->text().trimmed(), QStringLiteral("COFFEE"));
    w.edtFuncMenuCode[1]->setText(QStringLiteral("7"));
    w.edtFuncMenuCode[2]->setText(QStringLiteral("8"));
    const qsizetype before = answers.messages().size();
    // Neither 7 nor 8 is an item. The check goes through the boxes in order and stops at the first
    // miss: 7 is reported and set to 0, while 8 is left as typed and gives no second message.
    w.PLUExit();
    EXPECT_EQ(answers.messages().mid(before), QStringList {QStringLiteral("Not in PLU File")});
    EXPECT_EQ(w.edtFuncMenuCode[1]->text(), QStringLiteral("0"));
    EXPECT_EQ(w.edtFuncMenuCode[2]->text(), QStringLiteral("8"));
}

TEST_F(ItemWindowsTest, ItemCodeBoxMovesOrAppends)
{
    tEcr &ecr = Driver(V0403);
    tEcrPrg &items = Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU"));
    // Places 1 and 4 leave a gap, so the test can tell appending after the last place from filling
    // the first free one.
    SetRows(items, {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 25}},
                       {{QStringLiteral("Memory Number"), 4}, {QStringLiteral("PluCode"), 40}}});
    auto &w = OpenDetail<TFrmEcrPrgKwa3000PLU>(items);
    EXPECT_EQ(w.edtPluCode->text(), QStringLiteral("25"));
    // Leaving the box unchanged does nothing.
    w.edtPluCodeExit();
    EXPECT_EQ(table->fieldByName(QStringLiteral("PluCode")).asInteger(), 25);

    w.edtPluCode->setText(QStringLiteral("40"));
    // QLineEdit emits textEdited only for a user's edits, not for setText, so the test emits it to
    // stand in for typing.
    emit w.edtPluCode->textEdited(QStringLiteral("40"));
    w.edtPluCodeExit();
    // Code 40 exists, so leaving the box moves the cursor to that item at place 4 and does not
    // recode the item at place 1.
    EXPECT_EQ(table->fieldByName(QStringLiteral("Memory Number")).asInteger(), 4);

    w.edtPluCode->setText(QStringLiteral("77"));
    emit w.edtPluCode->textEdited(QStringLiteral("77"));
    w.edtPluCodeExit();
    EXPECT_EQ(table->state(), kwa::db::Table::Insert);
    w.btnOKClick(w.btnOK);
    const QList<QVariantMap> rows = Stored();
    ASSERT_EQ(rows.size(), 3);
    // The new item goes to place 5, one past the highest in use, although 2 and 3 are free. Its
    // default descriptor pads the code to five digits: 77 becomes PLU00077.
    EXPECT_EQ(rows[2].value(QStringLiteral("Memory Number")).toInt(), 5);
    EXPECT_EQ(rows[2].value(QStringLiteral("PluCode")).toInt(), 77);
    EXPECT_EQ(rows[2].value(QStringLiteral("Descriptor")).toString().trimmed(), QStringLiteral("PLU00077"));
    EXPECT_TRUE(rows[2].value(QStringLiteral("Preset")).toBool());
}

// With the register's places taken up to the last one, a new code takes the
// first place left free.
TEST_F(ItemWindowsTest, ItemCodeBoxTakesAFreePlaceWhenTheNextIsNone)
{
    tEcr &ecr = Driver(V0403);
    // The number of places is set before the window opens. The cast is unchecked, so it relies on
    // this driver being a tEcrKwa3000.
    static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.PLU = 3;
    tEcrPrg &items = Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU"));
    // Places 1 and 3 are taken and 3 is the last, so the next one, 4, does not exist and the new
    // item must get 2.
    SetRows(items, {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 25}},
                       {{QStringLiteral("Memory Number"), 3}, {QStringLiteral("PluCode"), 40}}});
    auto &w = OpenDetail<TFrmEcrPrgKwa3000PLU>(items);
    const qsizetype said = answers.messages().size();
    w.edtPluCode->setText(QStringLiteral("77"));
    emit w.edtPluCode->textEdited(QStringLiteral("77"));
    w.edtPluCodeExit();
    w.btnOKClick(w.btnOK);
    EXPECT_EQ(answers.messages().mid(said), QStringList());
    const QList<QVariantMap> rows = Stored();
    ASSERT_EQ(rows.size(), 3);
    // The new item comes back as the second row, between places 1 and 3, because the stored rows
    // are in the order of their places.
    EXPECT_EQ(rows[1].value(QStringLiteral("Memory Number")).toInt(), 2);
    EXPECT_EQ(rows[1].value(QStringLiteral("PluCode")).toInt(), 77);
}

// The item in hand holds a code another item holds (given in the grid, not
// yet posted) when another code is typed into the code box: the box posts
// nothing, says what the grid says of a taken code and leaves the item in
// hand; no engine text shows and nothing is stored.
TEST_F(ItemWindowsTest, ItemCodeBoxTellsATakenCodeAsTheGridDoes)
{
    tEcrPrg &items = Program(V0403, QStringLiteral("tEcrPrgKwa3000PLU"));
    SetRows(items, {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 25}},
                       {{QStringLiteral("Memory Number"), 4}, {QStringLiteral("PluCode"), 40}},
                       {{QStringLiteral("Memory Number"), 5}, {QStringLiteral("PluCode"), 50}}});
    auto &w = OpenDetail<TFrmEcrPrgKwa3000PLU>(items);
    const QList<QVariantMap> before = Stored();
    ASSERT_EQ(table->fieldByName(QStringLiteral("PluCode")).asInteger(), 25);
    // A field can be set only while the row is being edited, and the window may already have
    // started that.
    if (table->state() != kwa::db::Table::Edit)
        table->edit();
    // This makes the clash: the item at place 1 now carries 40, the code of the item at place 4,
    // in a change that is not posted.
    table->fieldByName(QStringLiteral("PluCode")).setAsInteger(40);
    const qsizetype said = answers.messages().size();
    w.edtPluCode->setText(QStringLiteral("50"));
    emit w.edtPluCode->textEdited(QStringLiteral("50"));
    EXPECT_FALSE(w.edtPluCodeExit());
    // The message is about 40, the code that blocks the post, and not about the typed 50. The free
    // code offered is 1, the lowest that no item uses, not the one after 50.
    EXPECT_EQ(answers.messages().mid(said),
        QStringList {QStringLiteral("PluCode 40 is taken by a stored record; the next free PluCode is 1.")});
    EXPECT_EQ(table->state(), kwa::db::Table::Edit);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Memory Number")).asInteger(), 1);
    EXPECT_EQ(Stored(), before);
    w.btnCancelClick();
    EXPECT_EQ(Stored(), before);
}

TEST_F(ItemWindowsTest, ItemCodeBoxOfTheNewRowOfAnEmptyTable)
{
    tEcrPrg &items = Program(V0403, QStringLiteral("tEcrPrgKwa3000PLU"));
    SetRows(items, {});
    auto &w = OpenDetail<TFrmEcrPrgKwa3000PLU>(items);
    // The grid started item 1; the code box shows its code.
    ASSERT_EQ(table->state(), kwa::db::Table::Insert);
    EXPECT_EQ(w.edtPluCode->text(), QStringLiteral("1"));
    // A typed code is the new row's code, not a second item.
    w.edtPluCode->setText(QStringLiteral("77"));
    emit w.edtPluCode->textEdited(QStringLiteral("77"));
    w.edtPluCodeExit();
    // Leaving the box only changes the new row in memory. Nothing is stored until OK, and the row
    // then keeps place 1 with the typed code and a descriptor made from 77, not from the initial
    // 1.
    EXPECT_EQ(Stored(), QList<QVariantMap>());
    w.btnOKClick(w.btnOK);
    const QList<QVariantMap> rows = Stored();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("Memory Number")).toInt(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("PluCode")).toInt(), 77);
    EXPECT_EQ(rows[0].value(QStringLiteral("Descriptor")).toString().trimmed(), QStringLiteral("PLU00077"));
}

// The sale's begin and end dates and times typed on a real keyboard (the
// ":" with Shift, the digits also from the keypad) are kept as typed.
TEST_F(ItemWindowsTest, SaleDatesAndTimesKeepWhatIsTyped)
{
    tEcr &ecr = Driver(V0403);
    tEcrPrg &sales = Program(ecr, QStringLiteral("tEcrPrgKwa3000PLUSale"));
    SetRows(sales, {{{QStringLiteral("List Num"), 1}, {QStringLiteral("List Name"), QStringLiteral("SALE")}}});
    auto &w = OpenDetail<TfrmEcrPrgKwa3000PLUSale>(sales);
    // The helper returns the fields whose text came out different from what was typed, so an empty
    // list is a pass and a failure names the fields.
    EXPECT_EQ(kwa::test::FieldsThatChangeWhatIsTyped(w), QStringList());
}

TEST_F(ItemWindowsTest, SalePriceIsTakenOnlyWhenTheWholeTextIsANumber)
{
    tEcr &ecr = Driver(V0403);
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")),
        {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 25},
            {QStringLiteral("Descriptor"), QStringLiteral("COFFEE")}, {QStringLiteral("PriceHalo"), 2.5}}});
    tEcrPrg &sales = Program(ecr, QStringLiteral("tEcrPrgKwa3000PLUSale"));
    SetRows(sales, {{{QStringLiteral("List Num"), 1}, {QStringLiteral("List Name"), QStringLiteral("SALE")}}});
    auto &w = OpenDetail<TfrmEcrPrgKwa3000PLUSale>(sales);
    const QString refused = QStringLiteral("You have not entered a valid sale price.");
    // Adding with a price that is no number adds nothing.
    w.edtSalePrice->setText(QStringLiteral("x5"));
    w.btnAddClick();
    // value() gives an empty string for an index outside the list, so having no message at all
    // fails this comparison instead of reading past the end.
    EXPECT_EQ(answers.messages().value(answers.messages().size() - 1), refused);
    EXPECT_EQ(w.grdItems->item(0, 0)->text(), QString());
    w.edtSalePrice->setText(QStringLiteral("1"));
    w.btnAddClick();
    ASSERT_EQ(w.grdItems->item(0, 0)->text(), QStringLiteral("25"));
    // The price change works on the current row of the list, so the item just added has to be
    // selected first.
    w.grdItems->setCurrentCell(0, 0);

    struct Case
    {
        const char *typed;
        const char *sale; // null: refused
    };
    // Several entries begin with a good number, such as "5 apples", "1.2.3" and "1O" with a letter
    // O, and would pass if only the leading part were read. Blanks around a number are allowed,
    // and an accepted price is shown with two decimals.
    const Case cases[] = {{"x5", nullptr}, {"1O", nullptr}, {"5 apples", nullptr}, {"$5", nullptr},
        {"1.2.3", nullptr}, {"-", nullptr}, {"", nullptr}, {" 1.5 ", "1.50"}, {"2", "2.00"}, {".25", "0.25"}};
    // Holds the last accepted price from case to case, because a refused entry must leave the cell
    // alone. The first seven cases expect 1.00, then it becomes 1.50, 2.00 and 0.25.
    QString sale = QStringLiteral("1.00");
    for (const Case &c : cases) {
        w.edtSalePrice->setText(QLatin1String(c.typed));
        const qsizetype before = answers.messages().size();
        w.btnPriceChangeClick();
        if (c.sale)
            sale = QLatin1String(c.sale);
        EXPECT_EQ(answers.messages().mid(before), c.sale ? QStringList() : QStringList {refused}) << c.typed;
        EXPECT_EQ(w.grdItems->item(0, 3)->text(), sale) << c.typed;
    }
    w.btnOKClick(w.btnOK);
    // The sale's items are stored together in one byte array and have to be decoded to be checked.
    // The price is 0.25, from the last accepted case.
    EXPECT_DOUBLE_EQ(
        kwa::prg::ReadSaleListItems(Stored()[0].value(QStringLiteral("List Items")).toByteArray()).value(0).salePrice,
        0.25);
}

TEST_F(ItemWindowsTest, DiscountCategoryHeldToTheCount)
{
    // Firmware 2.21 counts no categories: any category above 0 is refused.
    tEcrPrg &items = Program(QStringLiteral("tEcrKwa3000V0221"), QStringLiteral("tEcrPrgKwa3000PLU"));
    SetRows(items, {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 25}}});
    // The count is a static member shared by every window of this class, so it is set on the
    // class, before the window opens.
    TFrmEcrPrgKwa3000PLU::DiscountCategories = 0;
    auto &w = OpenDetail<TFrmEcrPrgKwa3000PLU>(items);
    table->fieldByName(QStringLiteral("DisCat")).setAsInteger(3);
    w.edtDiscountCatagoryExit();
    EXPECT_EQ(answers.messages().value(answers.messages().size() - 1),
        QStringLiteral("You don't have any Discount Categories set up"));
    // Category 3 is above the count of 0, so besides giving the message the window puts the field
    // back to 0.
    EXPECT_EQ(table->fieldByName(QStringLiteral("DisCat")).asInteger(), 0);
}

TEST_F(ItemWindowsTest, FillBlanksFromTheItemGrid)
{
    tEcrPrg &items = Program(V0403, QStringLiteral("tEcrPrgKwa3000PLU"));
    SetRows(items, {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 7}}});
    // A blank here is a null value, not an empty text or false. SetRows is followed by this edit
    // to make the three fields null, so that the fill has something to do.
    EditRow(items, 0, {{QStringLiteral("Descriptor"), QVariant()}, {QStringLiteral("NegInvt"), QVariant()},
                          {QStringLiteral("Negative"), QVariant()}});
    auto &grid = Open<TfrmEcrPrgKwa3000PluGrd>(items);
    EXPECT_TRUE(grid.btnFillBlanks->isVisibleTo(&grid));

    // Cancelling the options changes nothing and says nothing.
    {
        // The click blocks in a modal dialog until it closes, so the script with the answers must
        // exist before it. Each function serves one dialog, in the order they open.
        ModalScript script({[](QDialog &dialog) { dialog.reject(); }});
        grid.btnFillBlanksClick();
        EXPECT_TRUE(script.Done());
    }
    // isNull matters here: toBool() would give false both for an untouched blank and for one
    // filled with false.
    EXPECT_TRUE(Stored()[0].value(QStringLiteral("NegInvt")).isNull());

    // Choosing rbUser in the options leads to a second dialog for the default values, hence two
    // functions. The captions checked below confirm that both came up, in this order.
    ModalScript script({[](QDialog &options) {
                            options.findChild<QRadioButton *>(QStringLiteral("rbUser"))->setChecked(true);
                            options.accept();
                        },
        [](QDialog &defaults) {
            defaults.findChild<QCheckBox *>(QStringLiteral("chkNegInvt"))->setChecked(true);
            defaults.accept();
        }});
    grid.btnFillBlanksClick();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.captions, (QStringList {QStringLiteral("Fill blanks option"), QStringLiteral("User Defined Defaults")}));
    EXPECT_EQ(answers.messages().value(answers.messages().size() - 1), QStringLiteral("Fill Blanks has completed."));
    const QVariantMap row = Stored()[0];
    // The descriptor had no default entered and is made from the code without padding: 7 gives
    // PLU7, unlike the five digits used by the item window's code box.
    EXPECT_EQ(row.value(QStringLiteral("Descriptor")).toString().trimmed(), QStringLiteral("PLU7"));
    EXPECT_TRUE(row.value(QStringLiteral("NegInvt")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("Negative")).toBool());
}

TEST_F(ItemWindowsTest, FillThatStopsPutsBackTheOrderShown)
{
    tEcrPrg &items = Program(V0403, QStringLiteral("tEcrPrgKwa3000PLU"));
    // The two orders disagree on purpose: by place the codes run 30, 7 and by code 7, 30. The
    // first row therefore tells which order is in force.
    SetRows(items, {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 30}},
                       {{QStringLiteral("Memory Number"), 2}, {QStringLiteral("PluCode"), 7}}});
    EditRow(items, 1, {{QStringLiteral("PriceHalo"), QVariant()}});
    auto &grid = Open<TfrmEcrPrgKwa3000PluGrd>(items);
    // The grid shows the items by code (as a click on the column title sorts them).
    grid.CancelIfEditing();
    // Done after any edit has been cancelled, so that the change of order does not meet a row
    // still being edited.
    table->setIndexName(QStringLiteral("PluCode"));
    ModalScript script({[](QDialog &options) {
                            options.findChild<QRadioButton *>(QStringLiteral("rbUser"))->setChecked(true);
                            options.accept();
                        },
        [](QDialog &defaults) {
            // "abc" is no price, so the fill cannot complete the blank PriceHalo of the item with
            // code 7 and stops there.
            defaults.findChild<QLineEdit *>(QStringLiteral("edtPriceHalo"))->setText(QStringLiteral("abc"));
            defaults.accept();
        }});
    grid.btnFillBlanksClick();
    EXPECT_TRUE(script.Done());
    EXPECT_NE(answers.messages().value(answers.messages().size() - 1), QStringLiteral("Fill Blanks has completed."));
    // The order is the grid's again, on the row the fill stopped at.
    EXPECT_EQ(table->indexName(), QStringLiteral("PluCode"));
    // The row the fill stopped at stays open for editing. It has to be cancelled before the cursor
    // moves to the first row, or the move would meet an unfinished edit.
    EXPECT_EQ(table->state(), kwa::db::Table::Edit);
    EXPECT_EQ(table->fieldByName(QStringLiteral("PluCode")).asInteger(), 7);
    grid.CancelIfEditing();
    table->first();
    // Code 7 comes first only in the order by code. In the order by place the first row would be
    // code 30, so this checks the real order and not just the index name.
    EXPECT_EQ(table->fieldByName(QStringLiteral("PluCode")).asInteger(), 7);
}

TEST_F(ItemWindowsTest, InventoryGridPickLists)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000InvtItm"));
    auto &grid = Open<TFrmEcrPrgMntGrd>(prg);
    EXPECT_EQ(grid.windowTitle(), QStringLiteral("Inventory Item"));
    QStringList lists;
    // Goes over all columns and keeps only those with a pick list, so a missing list, an extra one
    // or a changed order fails the comparison.
    for (int column = 0; column < grid.DBGrid1->gridModel()->columnCount(); ++column)
        if (!grid.DBGrid1->pickList(column).isEmpty())
            lists.append(grid.DBGrid1->pickList(column).join(QLatin1Char('/')));
    EXPECT_EQ(lists, (QStringList {QStringLiteral("Manual Entry/Scale"), QStringLiteral("Calculated/Entered")}));
}

} // namespace
