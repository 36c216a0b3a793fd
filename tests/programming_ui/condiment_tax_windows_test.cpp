/*
 * Drives the record windows of the condiment and tax tables through their own edits, lists, grids
 * and button handlers, then checks the outcome from outside: rows read back with Stored(), texts
 * collected in answers, bytes returned by Send() and the report caught by Preview(). Test data is
 * written before the window is opened, and the window then shows and edits it through the shared
 * table. Stored rows are compared separately from the table's current field values, so a value
 * that is only being edited is told apart from a saved one. Where bytes are checked, the table is
 * closed before sending.
 */
#include "platform/report/report_preview.h"
#include "programming_ui/frm_ecr_prg_kwa3000_cond_tables_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_tax_table_fm.h"
#include "programming_ui/frm_ecr_prg_mnt_grd.h"
#include "programming_ui/program_windows.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QApplication>
#include <QTest>

// The record windows and print layouts of the condiment tables and the tax
// tables, on the offscreen platform over real tables: opened from the grid
// window as the user opens them.

namespace {

using kwa::db::Table;

const QString V0403 = QStringLiteral("tEcrKwa3000V0403");

// Common base of the condiment and tax fixtures; it adds only the capture of a print preview,
// which both print layout tests use.
class CondimentTaxWindowsTest : public ProgramWindowTest
{
protected:
    // Prints from the grid window and hands back the one report that was previewed. It throws
    // instead of using an ASSERT macro, because those macros return without a value and so cannot
    // stand in a function that returns a report.
    kwa::report::LaidOutReport Preview()
    {
        // The hook has to exist before the print click to catch the preview. It ends with this
        // function, so the report is returned by value.
        kwa::report::PreviewHook preview;
        window->btnPrintClick();
        if (preview.previewed().size() != 1)
            throw Exception(QStringLiteral("no preview"));
        return preview.previewed().first();
    }
};

// --- Condiment tables -----------------------------------------------------------

class CondimentTablesWindowTest : public CondimentTaxWindowsTest
{
protected:
    void SetUp() override
    {
        CondimentTaxWindowsTest::SetUp();
        // Items and condiment tables are taken from the same driver: the window finds a descriptor
        // by looking up the item number among that register's items.
        tEcr &ecr = Driver(V0403);
        SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")),
            {Item(1, 10, QStringLiteral("TEA")), Item(2, 12, QStringLiteral("CAKE")),
                Item(3, 123456, QStringLiteral("SOUP"))});
        condiments = &Program(ecr, QStringLiteral("tEcrPrgKwa3000CondTables"));
        // Table 1 mixes a known item (10), a number no item has (99), a known six-digit number in
        // the last choice, and choices left unset. Table 2 has both switches the other way round,
        // so moving to it must change both lists.
        SetRows(*condiments,
            {{{QStringLiteral("Table"), 1}, {QStringLiteral("Count"), 2}, {QStringLiteral("Done"), true},
                 {QStringLiteral("Mult"), false}, {QStringLiteral("Plu 01"), 10}, {QStringLiteral("Plu 02"), 99},
                 {QStringLiteral("Plu 13"), 123456}},
                {{QStringLiteral("Table"), 2}, {QStringLiteral("Count"), 1}, {QStringLiteral("Done"), false},
                    {QStringLiteral("Mult"), true}, {QStringLiteral("Plu 01"), 12}}});
    }

    // Builds an item row with just the fields these tests need: its place, the number that is
    // looked up and the text that is shown.
    static QVariantMap Item(int memory, int code, const QString &descriptor)
    {
        return {{QStringLiteral("Memory Number"), memory}, {QStringLiteral("PluCode"), code},
            {QStringLiteral("Descriptor"), descriptor}};
    }

    // Points at the program SetUp found; the fixture does not own it.
    tEcrPrg *condiments = nullptr;
};

TEST_F(CondimentTablesWindowTest, ShowsItemDescriptorsAndStoresTheSwitches)
{
    auto &detail = OpenDetail<TFrmEcrPrgKwa3000CondTablesFm>(*condiments);
    EXPECT_EQ(detail.windowTitle(), QStringLiteral("Condiment Tables"));
    EXPECT_FALSE(detail.btnExport->isVisible());
    EXPECT_EQ(detail.lblTableNumber->text(), QStringLiteral("1"));
    EXPECT_EQ(detail.edtNumChoices->text(), QStringLiteral("2"));
    // The space after "Done" belongs to the list's text, and the comparison is exact.
    EXPECT_EQ(detail.cbxZeroEntry->currentText(), QStringLiteral("Done "));
    EXPECT_EQ(detail.cbxMultiplication->currentText(), QStringLiteral("No"));
    // Known items show their descriptor; an unknown one or none, nothing.
    EXPECT_EQ(detail.lblPluDesc[0]->text(), QStringLiteral("TEA"));
    // Labels count from 0 and choices from 1: index 1 is "Plu 02", which holds the unknown 99, and
    // index 12 is "Plu 13".
    EXPECT_EQ(detail.lblPluDesc[1]->text(), QString());
    EXPECT_EQ(detail.lblPluDesc[12]->text(), QStringLiteral("SOUP"));
    EXPECT_EQ(detail.lblPluDesc[2]->text(), QString());

    // Typing an item number looks it up as the keys are released; the edit's
    // name gives the choice (12 is not 1 or 2).
    QLineEdit *twelve = detail.edtPluNum[11];
    ASSERT_EQ(twelve->objectName(), QStringLiteral("edtPluNum12"));
    // The look-up runs on the text so far: "1" matches no item, then "12" matches CAKE.
    QTest::keyClicks(twelve, QStringLiteral("12"));
    EXPECT_EQ(detail.lblPluDesc[11]->text(), QStringLiteral("CAKE"));
    EXPECT_EQ(detail.lblPluDesc[0]->text(), QStringLiteral("TEA"));
    EXPECT_EQ(detail.lblPluDesc[1]->text(), QString());
    // This leaves "1" in the edit. The number stays there although no item has it, and Next stores
    // it below as "Plu 12".
    QTest::keyClick(twelve, Qt::Key_Backspace);
    EXPECT_EQ(detail.lblPluDesc[11]->text(), QString()); // item 1 is unknown
    // Not a number (yet): no message while it is typed, and no item shown;
    // the field judges it when it is left.
    QLineEdit *first = detail.edtPluNum[0];
    first->selectAll();
    // Messages are counted before typing, so an equal count afterwards proves that none was added.
    const qsizetype said = answers.messages().size();
    QTest::keyClicks(first, QStringLiteral("x"));
    EXPECT_EQ(answers.messages().size(), said);
    EXPECT_EQ(detail.lblPluDesc[0]->text(), QString());
    // A valid number is put back here, so that the field holds 10 again when Next stores the
    // record.
    first->selectAll();
    QTest::keyClicks(first, QStringLiteral("10"));

    // The switches store their choices; Next stores and shows the next table.
    detail.cbxZeroEntry->setCurrentIndex(1);
    // Qt sends activated only when a user picks an entry, not for setCurrentIndex, so the test
    // emits it to make the window store the choice.
    emit detail.cbxZeroEntry->activated(1);
    detail.cbxMultiplication->setCurrentIndex(1);
    emit detail.cbxMultiplication->activated(1);
    detail.NextButtonClick();
    const QList<QVariantMap> rows = Stored();
    // Index 1 was chosen in both lists but means opposite values: "Not Done" stores false in
    // "Done", while the second entry of the other list stores true in "Mult".
    EXPECT_FALSE(rows[0].value(QStringLiteral("Done")).toBool());
    EXPECT_TRUE(rows[0].value(QStringLiteral("Mult")).toBool());
    EXPECT_EQ(rows[0].value(QStringLiteral("Plu 12")).toInt(), 1);
    EXPECT_EQ(detail.lblTableNumber->text(), QStringLiteral("2"));
    EXPECT_EQ(detail.cbxZeroEntry->currentText(), QStringLiteral("Not Done"));
    EXPECT_EQ(detail.lblPluDesc[0]->text(), QStringLiteral("CAKE"));
    // This label showed SOUP for table 1. Table 2 has no thirteenth item, so the text must be
    // cleared and not carried over.
    EXPECT_EQ(detail.lblPluDesc[12]->text(), QString());
}

TEST_F(CondimentTablesWindowTest, PrintLayout)
{
    // Opening the record window also opens the grid window behind it, and that is the one
    // Preview() prints from; the returned record window is not needed.
    OpenDetail<TFrmEcrPrgKwa3000CondTablesFm>(*condiments);
    const kwa::report::LaidOutReport report = Preview();
    EXPECT_EQ(report.title, QStringLiteral("Condiment Tables"));
    EXPECT_TRUE(report.landscape);
    const QStringList lines = report.lines();
    // Title, column headings and two table rows make at least four lines. The check stops the test
    // before the indexed reads below could run past the end.
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Condiment Tables")));
    QStringList headings {QStringLiteral("Table"), QStringLiteral("Count"), QStringLiteral("Done"), QStringLiteral("Mult")};
    // Numbers are padded to two digits to match the field names: 1 gives "Plu 01" and 13 gives
    // "Plu 13".
    for (int n = 1; n <= 13; ++n)
        headings.append(QStringLiteral("Plu %1").arg(n, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(lines[1], headings.join(QLatin1Char('\t')));
    // Cells of a line are joined by tabs, so this pins table 1 with count 2 and leaves the text of
    // the switches open; the next check pins the last column.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("1\t2\t"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("\t123456"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("2\t1\t"))) << lines[3].toStdString();
    // The column header is framed.
    const auto header = report.bandsNamed(QStringLiteral("ColumnHeader"));
    ASSERT_FALSE(header.isEmpty());
    // A band is found as a pair of indexes: first is the page in the report, second is the band on
    // that page.
    const kwa::report::LaidOutPage &page = report.pages[header[0].first];
    const kwa::report::PlacedBand &band = page.bands[header[0].second];
    int sides = 0;
    // A band's items are one run in the page's list, from firstItem up to but not including
    // firstItem + itemCount. Only line items are counted, so the heading texts do not disturb the
    // expected four sides.
    for (int i = band.firstItem; i < band.firstItem + band.itemCount; ++i)
        sides += page.items[i].kind == kwa::report::ItemKind::Line ? 1 : 0;
    EXPECT_EQ(sides, 4);
}

// --- Tax tables -------------------------------------------------------------------

class TaxTableWindowTest : public CondimentTaxWindowsTest
{
protected:
    void SetUp() override
    {
        CondimentTaxWindowsTest::SetUp();
        // No rows are written here: the tests change the table's existing rows with EditRow, where
        // index 0 is tax table 1 and index 3 is tax table 4.
        taxes = &Program(V0403, QStringLiteral("tEcrPrgKwa3000TaxTable"));
    }

    // Sets the first cells of a grid, the others to "0".
    static void Fill(QTableWidget *grid, const QStringList &cells)
    {
        // Each row is written, so nothing from an earlier fill or from the stored record stays
        // behind. Texts beyond the grid's last row would be ignored.
        for (int row = 0; row < grid->rowCount(); ++row)
            grid->item(row, 0)->setText(row < cells.size() ? cells[row] : QStringLiteral("0"));
    }

    // Turns numbers into the texts that grid cells hold, for filling a grid as well as for
    // comparing with Cells().
    static QStringList Numbers(std::initializer_list<int> values)
    {
        QStringList texts;
        for (int v : values)
            texts.append(QString::number(v));
        return texts;
    }

    // The break positions 1 to 8 of record `index` of the sent block.
    QByteArray SentBreaks(int index)
    {
        // The program must send one block holding the tax tables one after another; with more
        // blocks the offset below would point into the wrong data.
        const QList<QByteArray> blocks = Send(*taxes);
        if (blocks.size() != 1)
            throw Exception(QStringLiteral("not one block"));
        // Two bytes come before the first record, a record takes 166 bytes and its breaks start at
        // byte 18. Index 1 therefore starts at 2 + 166 + 18 = 186, and 16 bytes cover eight
        // positions of two bytes.
        return blocks[0].mid(2 + 166 * index + 18, 16);
    }

    // Picks a list entry by its text as a user would, including the activated signal that
    // setCurrentIndex does not send.
    static void Choose(QComboBox *list, const QString &text)
    {
        const int index = list->findText(text);
        // findText gives -1 for a missing text. The assertion then leaves this helper only; the
        // calling test goes on with the failure recorded.
        ASSERT_GE(index, 0) << text.toStdString();
        list->setCurrentIndex(index);
        emit list->activated(index);
    }

    // Set in SetUp and not owned by the fixture.
    tEcrPrg *taxes = nullptr;
};

TEST_F(TaxTableWindowTest, TypeListAndPanelsFollowTheTable)
{
    // "Flag" is the number of leading breaks that do not repeat. With 3, the breaks 10, 15 and 20
    // go to the first grid and 25 and 30 to the repeat grid.
    EditRow(*taxes, 0,
        {{QStringLiteral("Type"), 2}, {QStringLiteral("Flag"), 3}, {QStringLiteral("Break 01"), 10},
            {QStringLiteral("Break 02"), 15}, {QStringLiteral("Break 03"), 20}, {QStringLiteral("Break 04"), 25},
            {QStringLiteral("Break 05"), 30}});
    // The same stored type means different things by table number: 2 is "Tax By Table" for table
    // 1, a GST percentage for table 3 and "%-VAT" for table 4. Row index 1 is left alone to show a
    // table without a type.
    EditRow(*taxes, 2, {{QStringLiteral("Type"), 2}});
    EditRow(*taxes, 3, {{QStringLiteral("Type"), 7}});
    auto &detail = OpenDetail<TFrmEcrPrgKwa3000TaxTableFm>(*taxes);
    EXPECT_EQ(detail.windowTitle(), QStringLiteral("Tax Tables"));

    // Table 1 by table: the break-point panels and the two lists.
    EXPECT_EQ(detail.cbxTaxType->currentText(), QStringLiteral("Tax By Table"));
    EXPECT_FALSE(detail.pnlTax1->isVisible());
    EXPECT_TRUE(detail.pnltax->isVisible() && detail.pnlBreaks->isVisible());
    EXPECT_EQ(TFrmEcrPrgKwa3000TaxTableFm::Cells(detail.strgrdNonRepeat).mid(0, 4), Numbers({10, 15, 20, 0}));
    EXPECT_EQ(TFrmEcrPrgKwa3000TaxTableFm::Cells(detail.strgrdRepeat).mid(0, 3), Numbers({25, 30, 0}));
    // The grid has as many rows as the total of breaks that may be stored, so one list alone can
    // use up the limit.
    EXPECT_EQ(detail.strgrdNonRepeat->rowCount(), 70);
    EXPECT_EQ(detail.strgrdRepeat->horizontalHeaderItem(0)->text(), QStringLiteral("Repeat Breaks"));

    // Table 2 without a type: no type shown, no amounts.
    detail.NextButtonClick();
    EXPECT_EQ(detail.edtNumber->text(), QStringLiteral("2"));
    EXPECT_EQ(detail.cbxTaxType->currentText(), QString());
    EXPECT_FALSE(detail.pnlTax1->isVisible() || detail.pnlBreaks->isVisible());

    // Table 3 type 2 is a percentage type of its own.
    detail.NextButtonClick();
    EXPECT_EQ(detail.cbxTaxType->currentText(), QStringLiteral("Tax By %-GST Tax is Add On"));
    EXPECT_TRUE(detail.pnlTax1->isVisible());
    EXPECT_FALSE(detail.pnlBreaks->isVisible());

    // Table 4 offers two types; a stored type outside 1 to 4 shows none and
    // stays as stored until a type is chosen.
    detail.NextButtonClick();
    QStringList choices;
    for (int i = 0; i < detail.cbxTaxType->count(); ++i)
        choices.append(detail.cbxTaxType->itemText(i));
    EXPECT_EQ(choices, (QStringList {QStringLiteral("%-Add On"), QStringLiteral("%-VAT")}));
    EXPECT_EQ(detail.cbxTaxType->currentText(), QString());
    // Showing the record must not write anything to its type. Only the choice that follows changes
    // the field, from 7 to 2.
    EXPECT_EQ(table->fieldByName(QStringLiteral("Type")).asInteger(), 7);
    Choose(detail.cbxTaxType, QStringLiteral("%-VAT"));
    EXPECT_EQ(table->fieldByName(QStringLiteral("Type")).asInteger(), 2);
    EXPECT_TRUE(detail.pnlTax1->isVisible());

    // A table number outside 1 to 4 is refused as typed.
    detail.edtNumber->selectAll();
    QTest::keyClicks(detail.edtNumber, QStringLiteral("5"));
    // The message comes while typing, without leaving the edit. The type list is emptied as well,
    // because no types belong to table 5.
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Table Number must be between 1 and 4"));
    EXPECT_EQ(detail.cbxTaxType->count(), 0);

    // Cancel leaves the stored row as it was.
    const QList<QVariantMap> before = Stored();
    // The chosen type and the refused table number are still in the window at this point, and
    // neither may reach the stored rows.
    detail.btnCancelClick();
    EXPECT_EQ(detail.Mark(), QStringLiteral("Cancel"));
    EXPECT_FALSE(detail.isVisible());
    EXPECT_EQ(Stored(), before);
}

TEST_F(TaxTableWindowTest, AmountsAndBreakCellsAreCorrected)
{
    EditRow(*taxes, 0, {{QStringLiteral("Type"), 2}});
    auto &detail = OpenDetail<TFrmEcrPrgKwa3000TaxTableFm>(*taxes);
    // An amount above its limit, the field it belongs to, the value it is replaced with and the
    // message that goes with it.
    struct Case
    {
        QLineEdit *edit;
        const char *typed;
        const char *field;
        double becomes;
        const char *message;
    };
    const Case cases[] = {
        {detail.edtTaxPercent, "150", "Tax Percent", 99.999, "Max Value is 99.999"},
        {detail.edtNonTaxableAmount, "100", "Max Non-Tax Amt", 99.99, "Max Value is 99.99"},
        {detail.edtNonTax, "150", "Max Non Tax", 99.99, "Max Value is 99.99"},
        {detail.edtFirstData, "200", "First Tax", 99.99, "Max Value is 99.99"},
    };
    for (const Case &c : cases) {
        c.edit->selectAll();
        QTest::keyClicks(c.edit, QLatin1String(c.typed));
        // Validate() corrects the value and still returns false, so the caller stops once and the
        // user sees the change. The value is then valid: the call after the loop returns true.
        EXPECT_FALSE(detail.Validate()) << c.field;
        EXPECT_EQ(answers.messages().last(), QLatin1String(c.message)) << c.field;
        // The correction must reach both the record's field and the text of the edit, or a later
        // store would bring one of them back.
        EXPECT_DOUBLE_EQ(table->fieldByName(QLatin1String(c.field)).asFloat(), c.becomes) << c.field;
        EXPECT_EQ(c.edit->text().toDouble(), c.becomes) << c.field;
    }
    EXPECT_TRUE(detail.Validate());

    // Leaving a grid corrects each bad cell with a message of its own.
    Fill(detail.strgrdNonRepeat, {QStringLiteral("120"), QStringLiteral("abc"), QStringLiteral("5")});
    // Row 3 becomes empty after the fill, which gives three bad cells: 120, "abc" and the empty
    // one. The first is cut to 99, the other two become 1, while 5 and the zeros stay.
    detail.strgrdNonRepeat->item(3, 0)->setText(QString());
    const qsizetype shown = answers.messages().size();
    // The exit check returns false if it had to correct a cell. Called again on the corrected
    // cells, it returns true.
    EXPECT_FALSE(detail.strgrdNonRepeatExit());
    EXPECT_EQ(answers.messages().mid(shown),
        (QStringList {QStringLiteral("Max Value is 99"), QStringLiteral("Not a valid integer value"),
            QStringLiteral("Not a valid integer value")}));
    EXPECT_EQ(TFrmEcrPrgKwa3000TaxTableFm::Cells(detail.strgrdNonRepeat).mid(0, 5), Numbers({99, 1, 5, 1, 0}));
    EXPECT_TRUE(detail.strgrdNonRepeatExit());

    // An OK that did not leave a cell still checks it before storing.
    detail.strgrdRepeat->item(0, 0)->setText(QStringLiteral("150"));
    // The first OK finds 150, sets it to 99 and keeps the window open; the second finds nothing to
    // correct, stores and closes.
    detail.btnOKClick(detail.btnOK);
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Max Value is 99"));
    EXPECT_TRUE(detail.isVisible());
    detail.btnOKClick(detail.btnOK);
    EXPECT_FALSE(detail.isVisible());
    const QVariantMap row = Stored()[0];
    // The four filled cells 99, 1, 5 and 1 make "Flag" 4, so the first repeat break, 99, follows
    // directly in "Break 05".
    EXPECT_EQ(row.value(QStringLiteral("Flag")).toInt(), 4);
    EXPECT_EQ(row.value(QStringLiteral("Break 05")).toInt(), 99);
    // "Tax By Table" keeps no percentage amounts.
    EXPECT_EQ(row.value(QStringLiteral("Tax Percent")).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(row.value(QStringLiteral("First Tax")).toDouble(), 99.99);
}

TEST_F(TaxTableWindowTest, LeavingAFieldOrAGridChecksIt)
{
    EditRow(*taxes, 0, {{QStringLiteral("Type"), 1}});
    EditRow(*taxes, 1, {{QStringLiteral("Type"), 2}});
    auto &detail = OpenDetail<TFrmEcrPrgKwa3000TaxTableFm>(*taxes);
    // Focus events reach a widget only in the active window. Without this, setFocus would not run
    // the checks this test is about.
    QApplication::setActiveWindow(&detail);
    detail.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&detail));

    detail.edtTaxPercent->setFocus();
    detail.edtTaxPercent->selectAll();
    QTest::keyClicks(detail.edtTaxPercent, QStringLiteral("120"));
    // Moving the focus away is the only trigger here; no handler is called directly.
    detail.edtNonTaxableAmount->setFocus();
    EXPECT_EQ(answers.messages().value(answers.messages().size() - 1), QStringLiteral("Max Value is 99.999"));
    EXPECT_DOUBLE_EQ(table->fieldByName(QStringLiteral("Tax Percent")).asFloat(), 99.999);

    // Table 2 is taxed by table, so its grids are visible and can take the focus.
    detail.NextButtonClick();
    ASSERT_TRUE(detail.strgrdRepeat->isVisible());
    detail.strgrdRepeat->setFocus();
    EXPECT_EQ(detail.strgrdRepeat->currentRow(), 0);
    detail.strgrdRepeat->item(2, 0)->setText(QStringLiteral("300"));
    detail.edtTaxCalc1stNo->setFocus();
    // value() gives an empty text when there are no messages, so a missing message fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(answers.messages().value(answers.messages().size() - 1), QStringLiteral("Max Value is 99"));
    EXPECT_EQ(detail.strgrdRepeat->item(2, 0)->text(), QStringLiteral("99"));
}

TEST_F(TaxTableWindowTest, NextBeforeOkStoresTheListsAndTheyAreSent)
{
    EditRow(*taxes, 0, {{QStringLiteral("Type"), 2}});
    EditRow(*taxes, 1, {{QStringLiteral("Type"), 2}});
    // Table 3 starts with break-point data although its type is a percentage one, which gives the
    // later clearing something to remove.
    EditRow(*taxes, 2, {{QStringLiteral("Type"), 2}, {QStringLiteral("Flag"), 1}, {QStringLiteral("Break 01"), 7},
                           {QStringLiteral("Tax Calc First Num"), 12}});
    auto &detail = OpenDetail<TFrmEcrPrgKwa3000TaxTableFm>(*taxes);
    ASSERT_TRUE(detail.Mark().isEmpty());

    // Table 1: non-repeating 10, 15, 20 and repeating 25, 30, then Next.
    Fill(detail.strgrdNonRepeat, Numbers({10, 15, 20}));
    Fill(detail.strgrdRepeat, Numbers({25, 30}));
    // Next must store both grids into table 1 before the window loads table 2, or the typed lists
    // would be lost.
    detail.NextButtonClick();
    EXPECT_EQ(detail.edtNumber->text(), QStringLiteral("2"));
    // Table 2: non-repeating breaks only, then Prev.
    Fill(detail.strgrdNonRepeat, Numbers({5, 6}));
    detail.PrevButtonClick();
    EXPECT_EQ(detail.edtNumber->text(), QStringLiteral("1"));
    // The repeat list is rebuilt from the stored record, which has one run of breaks split by
    // "Flag".
    EXPECT_EQ(TFrmEcrPrgKwa3000TaxTableFm::Cells(detail.strgrdRepeat).mid(0, 3), Numbers({25, 30, 0}));

    const QList<QVariantMap> rows = Stored();
    EXPECT_EQ(rows[0].value(QStringLiteral("Flag")).toInt(), 3);
    QList<int> breaks;
    // The lists are stored without a gap: "Break 04" is already the first repeat break, 25, and
    // "Break 06" is 0.
    for (int k = 1; k <= 6; ++k)
        breaks.append(rows[0].value(QStringLiteral("Break %1").arg(k, 2, 10, QLatin1Char('0'))).toInt());
    EXPECT_EQ(breaks, (QList<int> {10, 15, 20, 25, 30, 0}));
    EXPECT_EQ(rows[1].value(QStringLiteral("Flag")).toInt(), 2);

    // Table 3 becomes a percentage table: its break-point fields are cleared
    // when the window is closed after an OK.
    detail.NextButtonClick();
    detail.NextButtonClick();
    EXPECT_EQ(detail.edtNumber->text(), QStringLiteral("3"));
    Choose(detail.cbxTaxType, QStringLiteral("Tax By %"));
    EXPECT_TRUE(detail.pnlTax1->isVisible());
    detail.close();
    EXPECT_FALSE(detail.isVisible());
    // The row began with "Flag" 1, "Break 01" 7 and "Tax Calc First Num" 12; with the type now 1,
    // all three must read 0.
    const QVariantMap third = Stored()[2];
    EXPECT_EQ(third.value(QStringLiteral("Type")).toInt(), 1);
    EXPECT_EQ(third.value(QStringLiteral("Flag")).toInt(), 0);
    EXPECT_EQ(third.value(QStringLiteral("Break 01")).toInt(), 0);
    EXPECT_EQ(third.value(QStringLiteral("Tax Calc First Num")).toInt(), 0);

    table->close();
    // A break is sent as three digits and a closing C, so 10 is 010C. FFFF ends the list of 10, 15
    // and 20, a second FFFF ends 25 and 30, and zeros fill the rest.
    EXPECT_EQ(SentBreaks(0), Hex("010C 015C 020C FFFF 025C 030C FFFF 0000"));
    // An empty repeat list still sends its end mark, hence two FFFF in a row after 5 and 6; a
    // table with no breaks starts with both marks.
    EXPECT_EQ(SentBreaks(1), Hex("005C 006C FFFF FFFF 0000 0000 0000 0000"));
    EXPECT_EQ(SentBreaks(2), Hex("FFFF FFFF 0000 0000 0000 0000 0000 0000"));
}

TEST_F(TaxTableWindowTest, MoreThanSeventyBreaksAreRefused)
{
    EditRow(*taxes, 0, {{QStringLiteral("Type"), 2}});
    auto &detail = OpenDetail<TFrmEcrPrgKwa3000TaxTableFm>(*taxes);
    QStringList forty, thirty;
    // Gives 1 to 40: no zeros, which would count as empty cells, and nothing above the cell limit
    // of 99.
    for (int i = 0; i < 40; ++i)
        forty.append(QString::number(i % 90 + 1));
    // Gives 50 to 79, so the last break, 79, can be recognised in the record and in the sent
    // bytes.
    for (int i = 0; i < 30; ++i)
        thirty.append(QString::number(i + 50));
    const QList<QVariantMap> before = Stored();

    // 71: refused at OK and at Next; nothing is stored, nothing moves.
    Fill(detail.strgrdNonRepeat, forty);
    // 40 and 31 make 71, one more than a record takes, although each list fits its own grid.
    Fill(detail.strgrdRepeat, thirty + QStringList {QStringLiteral("9")});
    detail.btnOKClick(detail.btnOK);
    EXPECT_EQ(answers.messages().last(),
        QStringLiteral("The total number of repeat and non repeat breaks must not exceed 70."));
    EXPECT_TRUE(detail.isVisible());
    detail.NextButtonClick();
    EXPECT_EQ(detail.edtNumber->text(), QStringLiteral("1"));
    EXPECT_EQ(Stored(), before);

    // 70 fit: the last one lands in "Break 70" and is sent before the terminator.
    Fill(detail.strgrdRepeat, thirty);
    detail.btnOKClick(detail.btnOK);
    EXPECT_FALSE(detail.isVisible());
    const QVariantMap row = Stored()[0];
    EXPECT_EQ(row.value(QStringLiteral("Flag")).toInt(), 40);
    EXPECT_EQ(row.value(QStringLiteral("Break 70")).toInt(), 79);
    table->close();
    const QList<QByteArray> blocks = Send(*taxes);
    ASSERT_EQ(blocks.size(), 1);
    // The 40 first breaks take positions 0 to 39, their end mark 40 and the 30 repeat breaks 41 to
    // 70. The last one, 79, thus lies 2 * 70 bytes into the breaks, followed by the closing mark.
    EXPECT_EQ(blocks[0].mid(2 + 18 + 2 * 70, 4), Hex("079C FFFF"));
}

TEST_F(TaxTableWindowTest, PrintLayout)
{
    // "Break 72" is filled directly in the table, beyond the 70 breaks the window accepts, to
    // check that the layout prints that column too.
    EditRow(*taxes, 0, {{QStringLiteral("Type"), 2}, {QStringLiteral("Flag"), 1}, {QStringLiteral("Break 01"), 10},
                           {QStringLiteral("Break 72"), 3}, {QStringLiteral("Max Non Tax"), 1.5}});
    OpenDetail<TFrmEcrPrgKwa3000TaxTableFm>(*taxes);
    const kwa::report::LaidOutReport report = Preview();
    EXPECT_EQ(report.title, QStringLiteral("Tax Tables"));
    EXPECT_TRUE(report.landscape);
    const kwa::report::PlacedItem *title = report.item(0, QStringLiteral("qrTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, QStringLiteral("Tax Tables"));
    EXPECT_EQ(title->font.pointSize(), 20);
    EXPECT_EQ(report.items(QStringLiteral("lblBreakNumber")).value(0)->text, QStringLiteral("Break Number"));
    // One detail band per tax table, each with its values and 72 breaks.
    const auto numbers = report.items(QStringLiteral("fldNumber"));
    // The count is asserted because the next line reads the fourth entry.
    ASSERT_EQ(numbers.size(), 4);
    EXPECT_EQ(numbers[3]->text, QStringLiteral("4"));
    // The item's name is built from the field name, while its text is a caption of its own with a
    // trailing space.
    EXPECT_EQ(report.items(QStringLiteral("lblMax Non Tax")).value(0)->text, QStringLiteral("Max Non-Tax "));
    EXPECT_EQ(report.items(QStringLiteral("fldMax Non Tax")).value(0)->text.toDouble(), 1.5);
    EXPECT_EQ(report.items(QStringLiteral("lblBreak72")).value(0)->text, QStringLiteral("72"));
    // Print items number the breaks without padding, so "fldBreak1" shows the field "Break 01".
    EXPECT_EQ(report.items(QStringLiteral("fldBreak1")).value(0)->text, QStringLiteral("10"));
    EXPECT_EQ(report.items(QStringLiteral("fldBreak72")).value(0)->text, QStringLiteral("3"));
    EXPECT_EQ(report.items(QStringLiteral("fldBreak72")).size(), 4);
}

} // namespace
