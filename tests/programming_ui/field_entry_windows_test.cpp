/*
 * Types, pastes and clicks into the program windows and checks three things after each step: the
 * messages shown, the rows stored, and where the focus and the window ended up. Most tests loop
 * over a table of cases, and each pass writes fresh rows, opens the window, acts on one field and
 * ends with Close(), so that no edit leaks into the next pass. Refused input must give exactly one
 * message, leave the stored row alone and keep the user in the field. Two kinds of refusal appear:
 * a number the register field cannot hold, and a window's own check that replaces the value in the
 * open record.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_coupon.h"
#include "programming_ui/frm_ecr_prg_kwa3000_func_keys.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_register_tables.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <functional>

// Data entry in the program windows, on the offscreen platform over real
// tables: an edit shows and takes the numbers its register field holds;
// every way of posting a record runs the window's field checks; Escape and
// the close button drop what was typed.

namespace {

using kwa::dataui::DBEdit;
using kwa::dataui::DBNavigator;
using kwa::db::Table;

const QString EntryV0403 = QStringLiteral("tEcrKwa3000V0403");

// Adds what the looping tests share: ending a pass, reaching the grid window, and two ways to run
// a shortcut.
class FieldEntryWindowsTest : public ProgramWindowTest
{
protected:
    // Ends one pass of a loop. The window goes first because it still works on the table; the
    // table is closed after it so that the next pass can write new rows and open again.
    void Close()
    {
        window.reset();
        if (table)
            table->close();
    }

    // Null when the window under test is not a grid window, as with the programs edited directly
    // in a window of their own.
    TFrmEcrPrgMntGrd *Grid() const { return dynamic_cast<TFrmEcrPrgMntGrd *>(window.get()); }

    // Sends the keys to the widget that has the focus, as a keyboard would, and to the window
    // itself if none has it.
    static void Shortcut(QWidget &w, const QKeySequence &key)
    {
        QTest::keySequence(w.focusWidget() ? w.focusWidget() : &w, key);
    }

    // Runs a menu shortcut by its text without sending keys, for cases where the key combination
    // would also match a button's mnemonic. If no action has the text, nothing happens, and the
    // checks that follow in the test fail.
    static void TriggerShortcut(TFrmEcrPrgMnt &w, const char *text)
    {
        for (QAction *action : w.mnuShortCuts->actions())
            if (action->text() == QLatin1String(text))
                action->trigger();
    }
};

// --- Numbers: exactly what the register field holds ------------------------------

// The item window's edits on the item's price (4 signed BCD bytes, 2
// decimals: 7 digits), condiment table (2 unsigned bytes: 4 digits) and piece
// count (2 signed bytes: 3 digits), whose windows ask for 7, 3 and 3
// characters.
TEST_F(FieldEntryWindowsTest, ItemEditsShowAndTakeWholeRecordValues)
{
    tEcrPrg &items = Program(EntryV0403, QStringLiteral("tEcrPrgKwa3000PLU"));
    // The three values use all digits of their fields, with a sign where one is allowed. An edit
    // that stopped at the length its window asks for would show them cut.
    SetRows(items, {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 25},
                       {QStringLiteral("PriceHalo"), 12345.67}, {QStringLiteral("CndmntTblChain"), 1234},
                       {QStringLiteral("PieceCnt"), -123}}});
    // The cast to a reference throws if another kind of window opens, so the test cannot go on
    // with the wrong one.
    auto &w = dynamic_cast<TFrmEcrPrgKwa3000PLU &>(OpenWindow(items, true));
    // The edits are named "edt" followed by the field name, so one name serves for finding the
    // edit and for reading the stored field.
    const auto edit = [&w](const char *field) {
        return w.findChild<DBEdit *>(QStringLiteral("edt") + QLatin1String(field));
    };
    EXPECT_EQ(edit("PriceHalo")->text(), QStringLiteral("12345.67"));
    EXPECT_EQ(edit("CndmntTblChain")->text(), QStringLiteral("1234"));
    EXPECT_EQ(edit("PieceCnt")->text(), QStringLiteral("-123"));

    // The cases run in order on one open record, so "stored" after a refusal is the value the last
    // accepted case left there.
    struct Case
    {
        const char *field;
        const char *typed;
        double stored; // after the post
        const char *message; // empty when taken
    };
    // For the price, -12345.67 is taken; 123456.78 is then above 99999.99 and 1.234 has a third
    // decimal, so both leave -12345.67 stored. The other two fields follow the same pattern, with
    // an accepted value first and a refused one after it.
    const Case cases[] = {
        {"PriceHalo", "-12345.67", -12345.67, ""},
        {"PriceHalo", "123456.78", -12345.67, "The number must be between -99999.99 and 99999.99."},
        {"PriceHalo", "1.234", -12345.67, "The number may have at most 2 decimals."},
        {"CndmntTblChain", "9999", 9999, ""},
        {"CndmntTblChain", "-1", 9999, "The number must be between 0 and 9999."},
        {"PieceCnt", "-999", -999, ""},
        {"PieceCnt", "1000", -999, "The number must be between -999 and 999."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        // Counted before typing, so a message shown too early, during typing, would also break the
        // comparison below.
        const qsizetype before = answers.messages().size();
        TypeInto(edit(c.field), QLatin1String(c.typed));
        // Typing is never cut short.
        EXPECT_EQ(edit(c.field)->text(), QLatin1String(c.typed));
        w.SaveClick();
        const QStringList said = answers.messages().mid(before);
        // An empty text in the case stands for no message at all; otherwise exactly one is
        // expected.
        EXPECT_EQ(said, *c.message ? QStringList {QLatin1String(c.message)} : QStringList());
        EXPECT_DOUBLE_EQ(Stored()[0].value(QLatin1String(c.field)).toDouble(), c.stored);
        if (*c.message) {
            // After a refusal the user must be able to correct the number at once.
            EXPECT_EQ(w.focusWidget(), edit(c.field));
        }
    }
}

// Edits whose windows give them a text length: a number typed or pasted past
// it is shown whole and refused with the register field's range, never cut to
// a number that fits.
TEST_F(FieldEntryWindowsTest, NumberEditsRefuseWhatDoesNotFitAndCutNothing)
{
    // One edit in one program. "detail" tells whether the edit is in the record window opened from
    // the grid or in the program's own window, and "kept" is the value stored before and after.
    struct Case
    {
        const char *firmware;
        const char *program;
        bool detail;
        const char *edit;
        const char *field;
        int kept;
        const char *typed;
        const char *message;
        const char *numberField = nullptr; // the table's key; none: its default row
    };
    // Each typed number has at least one digit more than the field holds: 12345 for a limit of
    // 9999, 123 for 99, 1234567 for 999999. Cutting it would leave a number that fits, and the
    // wrong value would be stored without a word.
    const Case cases[] = {
        {"V0061", "tEcrPrgKwa3000TimeActivate", true, "edtFunctionCode", "Function Code", 12, "12345",
            "The number must be between 0 and 9999."},
        {"V0403", "tEcrPrgKwa3000Employee", true, "DBEdit12", "Cashier Code", 7, "12345",
            "The number must be between 0 and 9999.", "Number"},
        {"V0403", "tEcrPrgKwa3000Employee", true, "DBEdit13", "Authority Level", 3, "123",
            "The number must be between 0 and 99.", "Number"},
        {"V0302", "tEcrPrgKwa3000SystemOptions", false, "edtScreenSaverNumofSec", "Screen Saver Num of Sec", 30,
            "12345", "The number must be between 0 and 9999."},
        {"V0302", "tEcrPrgKwa3000TrnsCtrl", false, "edtOpnDrwrTmLmt", "Opn Drwr Tm Lmt", 5, "123",
            "The number must be between 0 and 99."},
        {"V0403", "tEcrPrgKwa3000CondTables", true, "edtNumChoices", "Count", 2, "123",
            "The number must be between 0 and 99.", "Table"},
        {"V0403", "tEcrPrgKwa3000CondTables", true, "edtPluNum1", "Plu 01", 10, "1234567",
            "The number must be between 0 and 999999.", "Table"},
    };
    for (const Case &c : cases) {
        tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000") + QLatin1String(c.firmware), QLatin1String(c.program));
        // Typing adds one character at a time and pasting inserts the whole text at once, so an
        // edit could cut one and not the other.
        for (const bool paste : {false, true}) {
            SCOPED_TRACE(std::string(c.edit) + (paste ? " pasted" : " typed"));
            // Tables with a key get a row written for the case; the others already have their
            // default row, which is only changed.
            if (c.numberField)
                SetRows(prg, {{{QLatin1String(c.numberField), 1}, {QLatin1String(c.field), c.kept}}});
            else
                EditRow(prg, 0, {{QLatin1String(c.field), c.kept}});
            TFrmEcrPrgMnt &w = OpenWindow(prg, c.detail);
            auto *edit = w.findChild<DBEdit *>(QLatin1String(c.edit));
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            // The old number is selected and deleted first, so that the edit holds nothing but the
            // new text.
            edit->selectAll();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
            if (paste) {
                // The text goes through the real clipboard and the platform's paste keys, so the
                // edit's own paste handling is used.
                QApplication::clipboard()->setText(QLatin1String(c.typed));
                QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
            } else {
                QTest::keyClicks(QApplication::focusWidget(), QLatin1String(c.typed));
            }
            EXPECT_EQ(edit->text(), QLatin1String(c.typed));
            const qsizetype before = answers.messages().size();
            // A record window gets the action itself, because its OK key is also the OK button's
            // mnemonic; the other windows get Ctrl+O as keys.
            if (c.detail)
                TriggerShortcut(w, "OK");
            else
                Shortcut(w, QKeySequence(Qt::CTRL | Qt::Key_O));
            EXPECT_EQ(answers.messages().mid(before), QStringList {QLatin1String(c.message)});
            // The refusal must come before the post: the row keeps its old value and the window
            // stays open with the focus in the edit.
            EXPECT_EQ(Stored()[0].value(QLatin1String(c.field)).toInt(), c.kept);
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(QApplication::focusWidget(), edit);
            Close();
        }
    }
}

// The look-up window's number edits: the look-up number (0 to 999) and the
// menu number (two BCD bytes: 0 to 9999), which the window asks for in 6
// characters, refuse what they cannot hold, typed or pasted, and cut nothing.
TEST_F(FieldEntryWindowsTest, LookupNumbersRefuseWhatDoesNotFit)
{
    struct Case
    {
        const char *edit;
        const char *field;
        const char *typed;
        const char *message;
    };
    // Each edit is tried with a number just past its range, 1000 or 12345, and with one of seven
    // digits, which is also longer than the window's text length.
    const Case cases[] = {
        {"edtCode", "PluCode", "1234567", "The number must be between 0 and 999."},
        {"edtCode", "PluCode", "1000", "The number must be between 0 and 999."},
        {"edtMlu", "Function/Menu Code1", "1234567", "The number must be between 0 and 9999."},
        {"edtMlu", "Function/Menu Code1", "12345", "The number must be between 0 and 9999."},
    };
    tEcrPrg &prg = Program(EntryV0403, QStringLiteral("tEcrPrgKwa3000Lkup"));
    for (const Case &c : cases) {
        for (const bool paste : {false, true}) {
            SCOPED_TRACE(std::string(c.edit) + " " + c.typed + (paste ? " pasted" : " typed"));
            SetRows(prg,
                {{{QStringLiteral("PluCode"), 12}, {QStringLiteral("Lookup Type"), 2},
                    {QStringLiteral("Function/Menu Code1"), 34}}});
            // The whole row is kept for comparison, not just the edited field, so a partly stored
            // record would show up too.
            const QVariantMap before = Rows(prg).value(0);
            TFrmEcrPrgMnt &w = OpenWindow(prg, true);
            auto *edit = w.findChild<DBEdit *>(QLatin1String(c.edit));
            ASSERT_NE(edit, nullptr);
            // Checked before focusing, because a hidden edit cannot take the focus and the keys
            // would go elsewhere.
            ASSERT_TRUE(edit->isVisible());
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
            if (paste) {
                QApplication::clipboard()->setText(QLatin1String(c.typed));
                QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
            } else {
                QTest::keyClicks(QApplication::focusWidget(), QLatin1String(c.typed));
            }
            EXPECT_EQ(edit->text(), QLatin1String(c.typed));
            const qsizetype said = answers.messages().size();
            // Saving does not close the window, so the refusal and the kept focus can be checked
            // on the same edit.
            Shortcut(w, QKeySequence(Qt::CTRL | Qt::Key_S));
            EXPECT_EQ(answers.messages().mid(said), QStringList {QLatin1String(c.message)});
            // value(0) gives an empty row if none is stored, which then differs from the saved
            // copy instead of reading past the list.
            EXPECT_EQ(Stored().value(0), before);
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(QApplication::focusWidget(), edit);
            Close();
        }
    }
}

// A grid cell takes what the register field holds, as the record windows'
// edits do: a number beyond it is refused when the cell is left and before
// any post, and nothing of it is stored.
TEST_F(FieldEntryWindowsTest, GridCellsRefuseWhatTheRegisterFieldDoesNotHold)
{
    // The four ways out of a cell that are tried: to the next cell, by saving, by the navigator's
    // button and by a click on another row.
    enum class Leave
    {
        Tab,
        SaveKey,
        Navigator,
        OtherRow,
    };
    struct Case
    {
        const char *firmware;
        const char *program;
        const char *field;
        const char *typed;
        double stored; // after the way out
        const char *message; // empty when taken
    };
    // Each field has refused values on either side of an accepted one's rules: for "Drawer", 100
    // and -1 lie outside 0 to 99 while 99 is just inside; for "Rate", 7.255 has a decimal too many
    // while 7.25 fits.
    const Case cases[] = {
        {"V0221", "tEcrPrgKwa3000DrwrAssign", "Drawer", "100", 4, "The number must be between 0 and 99."},
        {"V0221", "tEcrPrgKwa3000DrwrAssign", "Drawer", "-1", 4, "The number must be between 0 and 99."},
        {"V0221", "tEcrPrgKwa3000DrwrAssign", "Drawer", "99", 99, ""},
        {"V0403", "tEcrPrgKwa3000PayRates", "Rate", "1000", 4, "The number must be between -999.99 and 999.99."},
        {"V0403", "tEcrPrgKwa3000PayRates", "Rate", "7.255", 4, "The number may have at most 2 decimals."},
        {"V0403", "tEcrPrgKwa3000PayRates", "Rate", "7.25", 7.25, ""},
    };
    for (const Case &c : cases) {
        tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000") + QLatin1String(c.firmware), QLatin1String(c.program));
        for (Leave leave : {Leave::Tab, Leave::SaveKey, Leave::Navigator, Leave::OtherRow}) {
            SCOPED_TRACE(std::string(c.program) + " " + c.typed + " way " + std::to_string(int(leave)));
            // The second row gives the navigator and the mouse click somewhere to go; all checks
            // are on the first.
            SetRows(prg,
                {{{QStringLiteral("Number"), 1}, {QLatin1String(c.field), 4}},
                    {{QStringLiteral("Number"), 2}, {QLatin1String(c.field), 5}}});
            auto &grid = Open<TFrmEcrPrgMntGrd>(prg);
            Activate(grid);
            kwa::dataui::DBGrid *cells = grid.DBGrid1;
            const int column = cells->columnOf(QLatin1String(c.field));
            // The column is found by field name; the assertion stops the test if the grid does not
            // show that field.
            ASSERT_GE(column, 0);
            // A cell editor open: the focus is in an edit on the grid.
            const auto editing = [cells]() {
                QWidget *focus = QApplication::focusWidget();
                return qobject_cast<QLineEdit *>(focus) && cells->isAncestorOf(focus);
            };
            cells->setFocus();
            cells->setCurrentIndex(cells->model()->index(0, column));
            // Each key goes where the focus is: the first opens the cell's editor.
            for (const char *key = c.typed; *key; ++key)
                QTest::keyClick(QApplication::focusWidget(), *key);
            ASSERT_TRUE(editing());
            // Counted only after the number is typed, so the comparison covers the way out of the
            // cell.
            const qsizetype before = answers.messages().size();
            switch (leave) {
            case Leave::Tab:
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                break;
            case Leave::SaveKey:
                Shortcut(grid, QKeySequence(Qt::CTRL | Qt::Key_S));
                break;
            case Leave::Navigator:
                QTest::mouseClick(grid.DBNavigator->button(DBNavigator::nbNext), Qt::LeftButton);
                break;
            case Leave::OtherRow:
                // Clicks in an item view go to its viewport, in whose coordinates visualRect gives
                // the cell's place; the target is the same column one row down.
                QTest::mouseClick(cells->viewport(), Qt::LeftButton, {},
                    cells->visualRect(cells->model()->index(1, column)).center());
                break;
            }
            const QStringList said = answers.messages().mid(before);
            EXPECT_EQ(said, *c.message ? QStringList {QLatin1String(c.message)} : QStringList());
            // Only Tab is checked for the editor staying open, since it asks for nothing but
            // leaving the cell.
            if (*c.message && leave == Leave::Tab) {
                // The cell is not left: its editor stays open on the text.
                EXPECT_TRUE(editing());
                EXPECT_EQ(cells->currentIndex().column(), column);
            }
            // Tab moves to another cell without leaving the row, so an accepted value still has to
            // be posted here. After a refusal the post shows that nothing of the bad number had
            // reached the record. For accepted values the other three ways must have posted by
            // themselves.
            if (table->state() != Table::Browse && (leave == Leave::Tab || *c.message))
                table->post();
            EXPECT_DOUBLE_EQ(Stored()[0].value(QLatin1String(c.field)).toDouble(), c.stored);
            Close();
        }
    }
}

// --- Judged when left, once -------------------------------------------------------

// A value is judged when its field is left or the record posted, never while
// it is typed: "-" on its way to "-5", "1." on its way to "1.5" show no box,
// and the post refuses each once.
TEST_F(FieldEntryWindowsTest, TypedValuesAreJudgedOnceWhenLeft)
{
    // The typed texts pass through states that are not valid numbers yet, and the finished values
    // are refused too: -5 for its sign, 1.5 for its decimals.
    struct Case
    {
        const char *firmware;
        const char *program;
        const char *edit;
        const char *numberField;
        const char *typed;
        const char *message;
    };
    const Case cases[] = {
        {"V0302", "tEcrPrgKwa3000SpItmStk", "edtPluCode", "Number", "-5", "The number must be between 0 and 999999."},
        {"V0403", "tEcrPrgKwa3000CondTables", "edtPluNum1", "Table", "1.5", "The number must be a whole number."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000") + QLatin1String(c.firmware), QLatin1String(c.program));
        SetRows(prg, {{{QLatin1String(c.numberField), 1}}});
        TFrmEcrPrgMnt &w = OpenWindow(prg, true);
        auto *edit = w.findChild<DBEdit *>(QLatin1String(c.edit));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        const qsizetype before = answers.messages().size();
        // The messages are compared after each key, so a failure names the character that set off
        // the check too early.
        for (const char *key = c.typed; *key; ++key) {
            QTest::keyClick(QApplication::focusWidget(), *key);
            EXPECT_EQ(answers.messages().mid(before), QStringList()) << "after " << *key;
        }
        Shortcut(w, QKeySequence(Qt::CTRL | Qt::Key_S));
        // Saving may check the field both as it is committed and as the record is posted; the user
        // must still see one message.
        EXPECT_EQ(answers.messages().mid(before), QStringList {QLatin1String(c.message)});
        EXPECT_EQ(QApplication::focusWidget(), edit);
        Close();
    }
}

// A grid cell's refusal is said once when the message takes the focus from
// the cell's editor, as a real message box does.
TEST_F(FieldEntryWindowsTest, GridCellRefusalIsSaidOnce)
{
    // Stands in for a message box. It is a real window, so showing it takes the focus from the
    // cell's editor.
    QWidget box;
    box.setWindowTitle(QStringLiteral("message"));
    // Runs each time the window shows a message. Activating the box makes the editor lose its
    // focus while the first refusal is still being handled, which could start a second check of
    // the same text. The wait makes sure that the focus change has happened before the answer is
    // given.
    answers.setResponder([&box](const kwa::ui::Prompt &) -> kwa::ui::Reply {
        box.show();
        box.activateWindow();
        (void)QTest::qWaitForWindowActive(&box);
        box.hide();
        return kwa::ui::ModalResult::Ok;
    });
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0221"), QStringLiteral("tEcrPrgKwa3000DrwrAssign"));
    // Enter and Tab leave the editor by different routes, and each must give a single message.
    for (const Qt::Key leave : {Qt::Key_Return, Qt::Key_Tab}) {
        SCOPED_TRACE(leave == Qt::Key_Tab ? "Tab" : "Enter");
        SetRows(prg, {{{QStringLiteral("Number"), 1}, {QStringLiteral("Drawer"), 4}}});
        auto &grid = Open<TFrmEcrPrgMntGrd>(prg);
        Activate(grid);
        kwa::dataui::DBGrid *cells = grid.DBGrid1;
        const int column = cells->columnOf(QStringLiteral("Drawer"));
        cells->setFocus();
        cells->setCurrentIndex(cells->model()->index(0, column));
        for (const char *key = "100"; *key; ++key)
            QTest::keyClick(QApplication::focusWidget(), *key);
        // The editor is taken now, while it has the focus, and checked to be a line edit inside
        // the grid before the leaving key is sent to it.
        QWidget *editor = QApplication::focusWidget();
        ASSERT_TRUE(qobject_cast<QLineEdit *>(editor) && cells->isAncestorOf(editor));
        const qsizetype before = answers.messages().size();
        QTest::keyClick(editor, leave);
        // Enter commits through a queued call.
        QCoreApplication::processEvents();
        // The box had made itself the active window, so the grid is activated again. This is a
        // further focus change that must not bring a second message.
        Activate(grid);
        EXPECT_EQ(answers.messages().mid(before), QStringList {QStringLiteral("The number must be between 0 and 99.")});
        EXPECT_DOUBLE_EQ(Stored()[0].value(QStringLiteral("Drawer")).toDouble(), 4);
        Close();
    }
}

// --- Checks on every way of posting ------------------------------------------------

TEST_F(FieldEntryWindowsTest, EveryPostRunsTheFieldChecks)
{
    // The five ways to post a record that are tried: OK, the Next button, the key for Next, the
    // key for Save, and moving in the grid behind the record window.
    enum class Path
    {
        OkKey,
        NextButton,
        NextKey,
        SaveKey,
        Navigator,
    };
    // "kept" and "shown" differ because these checks correct the open record without posting it:
    // for 123456.78 the record then holds 99999.99, while 11 is still stored.
    struct Case
    {
        const char *firmware;
        const char *program;
        bool detail;
        const char *edit;
        const char *field;
        const char *typed;
        QVariant kept; // the stored value that must survive
        QVariant shown; // the record's value after the check
        const char *message;
    };
    // The discount category 3 falls back to 0 because no categories are set up, and keyboard level
    // 7 is cut to its maximum of 5.
    const Case cases[] = {
        {"V0403", "tEcrPrgKwa3000PriceTable", true, "edtLevel1", "Price Level 1", "123456.78", 11.0, 99999.99,
            "Max value is 99,999.99"},
        {"V0221", "tEcrPrgKwa3000Coupon224", true, "edtPriceHalo", "Price/Halo", "12345", 5.0, 9999.99,
            "Max Value is 9999.99"},
        {"V0221", "tEcrPrgKwa3000PLU", true, "edtDisCat", "DisCat", "3", 0, 0,
            "You don't have any Discount Categories set up"},
        {"V0221", "tEcrPrgKwa3000XMode", false, "edtKeyboardLevel", "Keyboard Level", "7", 2, 5, "Max Value is 5"},
    };
    // Goes by index with the cases above, so both lists must keep the same order. Two rows leave a
    // next record to move to; the empty entry means that the program's existing row is changed
    // instead.
    const QList<QVariantMap> rows[] = {
        {{{QStringLiteral("Number"), 1}, {QStringLiteral("Price Level 1"), 11}},
            {{QStringLiteral("Number"), 2}, {QStringLiteral("Price Level 1"), 21}}},
        {{{QStringLiteral("Number"), 1}, {QStringLiteral("Price/Halo"), 5}},
            {{QStringLiteral("Number"), 2}, {QStringLiteral("Price/Halo"), 6}}},
        {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 25}, {QStringLiteral("DisCat"), 0}},
            {{QStringLiteral("Memory Number"), 2}, {QStringLiteral("PluCode"), 26}, {QStringLiteral("DisCat"), 0}}},
        {},
    };
    // This is a static member and outlives a single window, so it is set here and not left to
    // whatever ran before.
    TFrmEcrPrgKwa3000PLU::DiscountCategories = 0;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000") + QLatin1String(c.firmware), QLatin1String(c.program));
        for (Path path : {Path::OkKey, Path::NextButton, Path::NextKey, Path::SaveKey, Path::Navigator}) {
            // A window without a record view has no next record and no grid, so only its OK is
            // tried.
            if (!c.detail && path != Path::OkKey)
                continue;
            SCOPED_TRACE(std::string(c.program) + " path " + std::to_string(int(path)));
            if (rows[i].isEmpty())
                EditRow(prg, 0, {{QLatin1String(c.field), c.kept}});
            else
                SetRows(prg, rows[i]);
            TFrmEcrPrgMnt &w = OpenWindow(prg, c.detail);
            auto *edit = w.findChild<DBEdit *>(QLatin1String(c.edit));
            ASSERT_NE(edit, nullptr);
            const qsizetype before = answers.messages().size();
            TypeInto(edit, QLatin1String(c.typed));
            switch (path) {
            case Path::OkKey:
                // A record window's Alt+O is also its OK button's mnemonic.
                if (c.detail)
                    TriggerShortcut(w, "OK");
                else
                    Shortcut(w, QKeySequence(Qt::CTRL | Qt::Key_O));
                break;
            case Path::NextButton:
                // The button is found by name, because this loop handles windows of several
                // classes through their common base.
                QTest::mouseClick(w.findChild<QWidget *>(QStringLiteral("imgNext")), Qt::LeftButton);
                break;
            case Path::NextKey:
                Shortcut(w, QKeySequence(Qt::CTRL | Qt::Key_N));
                break;
            case Path::SaveKey:
                Shortcut(w, QKeySequence(Qt::CTRL | Qt::Key_S));
                break;
            case Path::Navigator:
                // Grid() cannot be null here: this path is reached only for record windows, which
                // are opened from a grid window.
                QTest::mouseClick(Grid()->DBNavigator->button(DBNavigator::nbNext), Qt::LeftButton);
                break;
            }
            EXPECT_EQ(answers.messages().mid(before), QStringList {QLatin1String(c.message)});
            // Nothing posted, the cursor kept, the window open on the field.
            EXPECT_EQ(Stored()[0].value(QLatin1String(c.field)), c.kept);
            // The record must still be open for editing. A post followed by a new edit would have
            // changed the stored row, and a cancel would have lost the correction.
            EXPECT_EQ(table->state(), Table::Edit);
            EXPECT_EQ(table->fieldByName(QLatin1String(c.field)).value(), c.shown);
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(w.focusWidget(), edit);
            Close();
        }
    }
}

// --- Escape and the close button are Cancel ----------------------------------------

TEST_F(FieldEntryWindowsTest, EscapeAndCloseDropWhatWasTyped)
{
    // One field per window: a price, a text and a number in a window that has no grid.
    struct Case
    {
        const char *program;
        bool detail;
        const char *edit;
        const char *field;
        QVariant kept;
        QList<QVariantMap> rows; // none: the table's one default row
    };
    const Case cases[] = {
        {"tEcrPrgKwa3000PriceTable", true, "edtLevel1", "Price Level 1", 11.0,
            {{{QStringLiteral("Number"), 1}, {QStringLiteral("Price Level 1"), 11}},
                {{QStringLiteral("Number"), 2}}}},
        {"tEcrPrgKwa3000PLU", true, "edtDescriptor", "Descriptor", QStringLiteral("SOUP"),
            {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 25},
                 {QStringLiteral("Descriptor"), QStringLiteral("SOUP")}},
                {{QStringLiteral("Memory Number"), 2}, {QStringLiteral("PluCode"), 26}}}},
        {"tEcrPrgKwa3000XMode", false, "edtDayShift", "Set Day Shift", 12, {}},
    };
    for (const Case &c : cases) {
        tEcrPrg &prg = Program(EntryV0403, QLatin1String(c.program));
        // Both ways out are tried on fresh rows, so the second does not profit from what the first
        // left behind.
        for (const bool escape : {true, false}) {
            SCOPED_TRACE(std::string(c.program) + (escape ? " Escape" : " close"));
            if (c.rows.isEmpty())
                EditRow(prg, 0, {{QLatin1String(c.field), c.kept}});
            else
                SetRows(prg, c.rows);
            TFrmEcrPrgMnt &w = OpenWindow(prg, c.detail);
            auto *edit = w.findChild<DBEdit *>(QLatin1String(c.edit));
            ASSERT_NE(edit, nullptr);
            // The text is left in the edit without leaving it, so the window has to drop an entry
            // that is not finished as well as a changed record.
            TypeInto(edit, QStringLiteral("77"));
            if (escape)
                QTest::keyClick(edit, Qt::Key_Escape);
            else
                w.close();
            EXPECT_FALSE(w.isVisible());
            // Browse state shows that the edit was given up, not just hidden with the window; a
            // record left in edit would be posted by the next move.
            EXPECT_EQ(table->state(), Table::Browse);
            // The grid's next move stores nothing of it.
            if (TFrmEcrPrgMntGrd *grid = Grid())
                grid->DBNavigator->click(DBNavigator::nbNext);
            EXPECT_EQ(Stored()[0].value(QLatin1String(c.field)), c.kept);
            Close();
        }
    }
}

// A function key editor changes the key's type as soon as it opens, before the user does anything,
// so Escape has to undo more than the typed text.
TEST_F(FieldEntryWindowsTest, EscapeInAFunctionKeyEditorUndoesTheKeyType)
{
    tEcrPrg &keys = Program(EntryV0403, QStringLiteral("tEcrPrgKwa3000FnctKys"));
    SetRows(keys, {{{QStringLiteral("KeyNumber"), 40}, {QStringLiteral("KeyType"), 2},
                      {QStringLiteral("Descriptor"), QStringLiteral("SUBTTL")}}});
    keys.OpenTable(table);
    // The editor is created directly and not through a grid. The number 6 selects the editor
    // class, and it is also the type the record gets, although the key is stored with type 2.
    window = CreatePrgWindow(FunctionKeyEditorClass(6), nullptr, nullptr, table, nullptr);
    // The tag matches the "KeyNumber" of the row written above, and it is set before the window is
    // shown.
    TFrmEcrPrgMnt::SetTag(window.get(), 40);
    window->show();
    Activate(*window);
    // This proves that the change is really pending in the record; otherwise the check for type 2
    // at the end would pass without testing anything.
    EXPECT_EQ(table->fieldByName(QStringLiteral("KeyType")).asInteger(), 6);
    TypeInto(window->findChild<QLineEdit *>(QStringLiteral("edtDescriptor")), QStringLiteral("OTHER"));
    QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(table->state(), Table::Browse);
    // Moving the cursor would post an edit that was still open, so the rows are read only after
    // it.
    table->first();
    const QVariantMap row = Stored()[0];
    EXPECT_EQ(row.value(QStringLiteral("KeyType")).toInt(), 2);
    // Trimmed, so that spaces padding the descriptor do not matter to the comparison.
    EXPECT_EQ(row.value(QStringLiteral("Descriptor")).toString().trimmed(), QStringLiteral("SUBTTL"));
}

} // namespace
