/*
 * Opens programming windows over register tables, works their controls and compares what the
 * windows show with what the records hold. Program picks a table by firmware and program name,
 * EditRow or SetRows prepares its rows where a test needs certain values, and Open builds the
 * window. The tests then read the open window and its table through the shared members window and
 * table, and Stored gives the rows as they are after OK or Cancel. A test that opens several
 * windows in a loop resets window and closes table before the next pass.
 */
#include "platform/base/exception.h"
#include "programming_ui/frm_ecr_prg_kwa3000_card_reader_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_prntr_tbl_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_rs232_config_fm.h"
#include "programming_ui/program_windows.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QApplication>
#include <QKeySequence>
#include <QRadioButton>
#include <QTest>

// The windows of the serial devices on the offscreen platform over real
// tables: the RS-232 configuration (by firmware), the printer tables and the
// card reader.

namespace {

using kwa::db::Table;

class Rs232WindowsTest : public ProgramWindowTest
{
protected:
    // Passes on to TypeInto, so the tests of this fixture read alike for Type and Pick.
    static void Type(QLineEdit *edit, const QString &text) { TypeInto(edit, text); }

    // Picks a list item as the user does.
    static void Pick(QComboBox *list, const QString &item)
    {
        // By default findText compares the whole item and its case, so a test must give the word
        // exactly as listed. It returns -1 when there is none. The ASSERT then leaves Pick alone
        // and the calling test goes on with the list unchanged.
        const int at = list->findText(item);
        ASSERT_GE(at, 0) << item.toStdString();
        list->setCurrentIndex(at);
        // Qt emits activated only for a choice made by the user, and setCurrentIndex does not
        // raise it. It is emitted by hand, after the index is set, so that a slot on it already
        // reads the new item.
        emit list->activated(at);
    }

    // Looks up a control by object name for widgets the tests do not reach as members. A wrong
    // name or type is reported but does not stop the test: the result is then null.
    template<class C> C *Child(const char *name)
    {
        C *child = window->findChild<C *>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // isHidden tells whether the control itself was hidden, while isVisible would also be false
    // whenever a parent is not on screen. The check thus depends on the window's choice of
    // controls alone.
    bool Shown(const QWidget *w) const { return !w->isHidden(); }

};

TEST_F(Rs232WindowsTest, EveryTableNamesARegisteredWindow)
{
    // Each pair is a firmware and one of its tables. Only the registration of the form class name
    // is looked up here; no window is built.
    const struct
    {
        const char *firmware;
        const char *program;
    } cases[] = {{"tEcrKwa3000V0302", "tEcrPrgKwa3000RS232Config"},
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000PrntrTbl"}, {"tEcrKwa3000V0403", "tEcrPrgKwa3000RS232Config221"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000PrntrTbl221"},
        {"tEcrKwa3000V0303", "tEcrPrgKwa3000RS232Config303"},
        {"tEcrKwa3000V0305", "tEcrPrgKwa3000RS232Config305"},
        {"tEcrKwa3000V0305", "tEcrPrgKwa3000PrntrTbl303"}, {"tEcrKwa3000V0403", "tEcrPrgKwa3000CrdRdr"},
        {"tEcrKwa3000V0305", "tEcrPrgKwa3000CrdRdrV224"}};
    for (const auto &c : cases) {
        tEcrPrg &prg = Program(QLatin1String(c.firmware), QLatin1String(c.program));
        EXPECT_TRUE(PrgWindowRegistered(prg.MaintFormClass().Name())) << c.program;
    }
}

// The first RS-232 window shows the controls of the register's firmware and
// leaves the table browsing until a control changes.
TEST_F(Rs232WindowsTest, RS232WindowFollowsTheFirmware)
{
    const struct
    {
        const char *firmware;
        const char *program;
        // The expected result of FirmwareRule. The rules add up: what appears at rule 2 is still
        // there at 3, 4 and 5, which is why the checks below compare with >=.
        int rule;
    } cases[] = {{"tEcrKwa3000V0221", "tEcrPrgKwa3000RS232Config221", 1},
        {"tEcrKwa3000V0223", "tEcrPrgKwa3000RS232Config221", 2},
        {"tEcrKwa3000V0224", "tEcrPrgKwa3000RS232Config", 3},
        {"tEcrKwa3000V0226", "tEcrPrgKwa3000RS232Config", 4},
        {"tEcrKwa3000V0303", "tEcrPrgKwa3000RS232Config303", 5},
        {"tEcrKwa3000V0402", "tEcrPrgKwa3000RS232Config221", 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.firmware);
        tEcrPrg &prg = Program(QLatin1String(c.firmware), QLatin1String(c.program));
        auto &w = Open<TFrmEcrPrgKwa3000Rs232Config>(prg);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("RS232 Config"));
        // The rule is worked out from the window's RomName, not from the table's class: 2.21 and
        // 2.23 style drivers share one table class here and still get rules 1 and 2.
        EXPECT_EQ(TFrmEcrPrgKwa3000Rs232Config::FirmwareRule(w.RomName()), c.rule);
        EXPECT_EQ(Shown(w.grpCreditCard), c.rule >= 3);
        if (c.rule >= 3) {
            // At rule 3 the box is 102 high, 35 less than the 137 of rules 4 and 5, the rules that
            // also show the settlement copies.
            EXPECT_EQ(w.grpCreditCard->minimumHeight(), c.rule == 3 ? 102 : 137);
        }
        // Rule 1 hides the weight and rounding controls, and its scale box is 123 high instead of
        // 233.
        EXPECT_EQ(w.grpScale->minimumHeight(), c.rule == 1 ? 123 : 233);
        // The casts give the braced list one element type. Labels, lists and edits are different
        // classes, and the loop could not deduce a common type from them.
        for (const QWidget *weight :
            {static_cast<QWidget *>(w.lblWeight), static_cast<QWidget *>(w.cmbBaseWeight),
                static_cast<QWidget *>(w.lblRounding), static_cast<QWidget *>(w.edtRptDecimalPos)})
            EXPECT_EQ(Shown(weight), c.rule >= 2);
        EXPECT_EQ(Shown(w.lblSettlementCopies), c.rule >= 4);
        EXPECT_EQ(Shown(w.edtSettlementCopies), c.rule >= 4);
        EXPECT_EQ(Shown(w.chkPrntDtlAtBatch), c.rule == 5);
        // Hiding controls and setting heights must not count as a change to the record, so opening
        // the window leaves the table in Browse.
        EXPECT_EQ(table->state(), Table::Browse);
        // The window goes first, with the controls bound to the table, and only then is the table
        // closed for the next case.
        window.reset();
        table->close();
    }
    // Names between the rules' bounds.
    EXPECT_EQ(TFrmEcrPrgKwa3000Rs232Config::FirmwareRule(QStringLiteral("2.22 Not Recommended")), 1);
    // 2.25 already falls under rule 4, although the table above has rule 3 for the V0224 driver:
    // rule 3 does not reach up to the next name tested.
    EXPECT_EQ(TFrmEcrPrgKwa3000Rs232Config::FirmwareRule(QStringLiteral("2.25")), 4);
    EXPECT_EQ(TFrmEcrPrgKwa3000Rs232Config::FirmwareRule(QStringLiteral("3.02")), 5);
    // An empty name falls to the lowest rule, the one that shows the fewest controls.
    EXPECT_EQ(TFrmEcrPrgKwa3000Rs232Config::FirmwareRule(QString()), 1);
}

TEST_F(Rs232WindowsTest, RS232WindowListsChecksAndOK)
{
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0302"), QStringLiteral("tEcrPrgKwa3000RS232Config"));
    // 5 is a code the rounding list has no word for. It makes the index of -1 below a result of
    // the stored value and not of an empty field.
    EditRow(prg, 0, {{QStringLiteral("Rounding"), 5}});
    auto &w = Open<TFrmEcrPrgKwa3000Rs232Config>(prg);

    // The default row: code 0 shows as the first word ("Pounds " included),
    // an unknown code as no item; messages as twenty "0".
    EXPECT_EQ(w.cmbBaseWeight->currentIndex(), 0);
    EXPECT_EQ(w.cmbPrinterType2->currentText(), QStringLiteral("IDP3541"));
    EXPECT_EQ(w.cmbScaleEnable->currentText(), QStringLiteral("Disabled"));
    EXPECT_EQ(w.cmbRounding->currentIndex(), -1);
    EXPECT_EQ(w.edtMessage11->text(), QString(20, QLatin1Char('0')));
    EXPECT_EQ(w.edtMessage11->maxLength(), 20);
    // Number edits take more digits than the field can hold. Typing 150 into a field limited to 99
    // is therefore possible, and the limit is applied to the whole number afterwards instead of
    // cutting it to 15.
    EXPECT_EQ(w.edtPolePort->maxLength(), UncutLength);
    EXPECT_EQ(w.edtSettlementCopies->maxLength(), UncutLength);

    // Words become codes; the first change starts editing.
    Pick(w.cmbBaseWeight, QStringLiteral("Kilograms"));
    // One choice is enough to move the table from Browse to Edit; the later picks go into the same
    // open edit.
    EXPECT_EQ(table->state(), Table::Edit);
    Pick(w.cmbPrinterType2, QStringLiteral("TM-T80"));
    Pick(w.cmbKvsMethod, QStringLiteral("Tender"));
    Pick(w.cmbRounding, QStringLiteral("Up"));
    Pick(w.cmbScaleEnable, QStringLiteral("Enabled"));
    Pick(w.cmbScaleAuto, QStringLiteral("Automatic Entry"));
    Pick(w.cmbManualEntry, QStringLiteral("Disallowed"));
    w.chkRestaurant->click();
    Type(w.edtMessage21, QStringLiteral("WELCOME"));

    // Numbers larger than their record field are set to its limit.
    Type(w.edtSettlementCopies, QStringLiteral("150"));
    Type(w.edtKvsDataPort, QStringLiteral("12345"));
    Type(w.edtFirstRetry, QStringLiteral("7"));
    // The handler is called directly, so this covers the limits as OK applies them. The mouse and
    // keyboard ways are driven in the next test.
    w.btnOKClick(w.btnOK);
    // Two of the three numbers are over their limits: 150 becomes 99 and 12345 becomes 9999, each
    // with its own message. The 7 is stored as typed.
    EXPECT_TRUE(answers.messages().contains(QStringLiteral("Max Value is 99")));
    EXPECT_TRUE(answers.messages().contains(QStringLiteral("Max Value is 9999")));

    const QVariantMap row = Stored().value(0);
    EXPECT_EQ(row.value(QStringLiteral("BaseWeight")).toInt(), 1);
    EXPECT_EQ(row.value(QStringLiteral("printer Type2")).toInt(), 3);
    EXPECT_EQ(row.value(QStringLiteral("KVS Method")).toInt(), 2);
    EXPECT_EQ(row.value(QStringLiteral("Rounding")).toInt(), 2);
    // Two-word lists over a switch store a boolean. "Enabled" and "Automatic Entry" give true,
    // "Disallowed" gives false.
    EXPECT_EQ(row.value(QStringLiteral("ScaleEnable")), QVariant(true));
    EXPECT_EQ(row.value(QStringLiteral("ScaleAuto")), QVariant(true));
    EXPECT_EQ(row.value(QStringLiteral("ManualEntry")), QVariant(false));
    EXPECT_EQ(row.value(QStringLiteral("Restaurant")), QVariant(true));
    EXPECT_EQ(row.value(QStringLiteral("Message2-1")).toString(), QStringLiteral("WELCOME"));
    EXPECT_EQ(row.value(QStringLiteral("StlmntCps")).toInt(), 99);
    EXPECT_EQ(row.value(QStringLiteral("KVS Data Port")).toInt(), 9999);
    EXPECT_EQ(row.value(QStringLiteral("Print First Retry")).toInt(), 7);
}

// A number set to its limit when the user leaves its edit is what the
// record stores, however the record is posted afterwards: OK clicked with
// the mouse, or Tab and then Ctrl+O, keys sent to the active window.
TEST_F(Rs232WindowsTest, RS232WindowStoresTheLimitItShows)
{
    // The message takes the focus while it shows, as a real message box does.
    QWidget box;
    // Showing and activating the box takes the focus from the edit while its value is still being
    // handled, and hiding it gives the activation up again. Without this the answer would come
    // back with the focus never having moved.
    answers.setResponder([&box](const kwa::ui::Prompt &) -> kwa::ui::Reply {
        box.show();
        box.activateWindow();
        (void)QTest::qWaitForWindowActive(&box);
        box.hide();
        return kwa::ui::ModalResult::Ok;
    });
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0302"), QStringLiteral("tEcrPrgKwa3000RS232Config"));
    for (const bool mouse : {false, true}) {
        SCOPED_TRACE(mouse ? "OK clicked" : "Tab, Ctrl+O");
        // Both passes start from 12, so a 9999 left by the first pass cannot make the second one
        // succeed.
        EditRow(prg, 0, {{QStringLiteral("KVS Data Port"), 12}, {QStringLiteral("StlmntCps"), 3}});
        auto &w = Open<TFrmEcrPrgKwa3000Rs232Config>(prg);
        Activate(w);
        // The messages pile up over both passes. Remembering the count lets the check below look
        // only at those of this pass.
        const qsizetype before = answers.messages().size();
        Type(w.edtKvsDataPort, QStringLiteral("12345"));
        if (mouse) {
            QTest::mouseClick(w.btnOK, Qt::LeftButton);
        } else {
            // Tab leaves the edit, which brings up the limit message before anything is posted.
            // The key goes to the focus widget, as a real key press would.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The window is active again once the message is gone.
            Activate(w);
            EXPECT_EQ(w.edtKvsDataPort->text(), QStringLiteral("9999"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
        }
        // Exactly one message is expected: the focus lost to the box and the later post must not
        // report the same number again.
        EXPECT_EQ(answers.messages().mid(before), QStringList {QStringLiteral("Max Value is 9999")});
        EXPECT_EQ(w.edtKvsDataPort->text(), QStringLiteral("9999"));
        EXPECT_EQ(Stored().value(0).value(QStringLiteral("KVS Data Port")).toInt(), 9999);
        // OK has closed the window by itself, but the fixture still holds the object, so it is
        // reset before the next pass.
        EXPECT_FALSE(w.isVisible());
        window.reset();
        table->close();
    }
}

TEST_F(Rs232WindowsTest, RS232WindowRefusesBadInputAndCancels)
{
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0302"), QStringLiteral("tEcrPrgKwa3000RS232Config"));
    // Taken before the window opens, so the comparison after Cancel is with the untouched row.
    const QVariantMap before = Rows(prg).value(0);
    auto &w = Open<TFrmEcrPrgKwa3000Rs232Config>(prg);

    // Not a number: the field refuses it with a message.
    Type(w.edtLogPort, QStringLiteral("x"));
    // updateRecord is called directly so that the refusal can be seen as its return value. The
    // field keeps its 0.
    EXPECT_FALSE(w.edtLogPort->updateRecord());
    EXPECT_FALSE(answers.messages().isEmpty());
    EXPECT_EQ(table->fieldByName(QStringLiteral("LogPort")).asInteger(), 0);
    // A word no list item contains leaves the code as it was.
    table->fieldByName(QStringLiteral("BaseWeight")).setText(QStringLiteral("Stones"));
    EXPECT_EQ(table->fieldByName(QStringLiteral("BaseWeight")).asInteger(), 0);
    // Part of a word is enough and case does not matter: "kilo" finds "Kilograms" and gives code
    // 1.
    table->fieldByName(QStringLiteral("BaseWeight")).setText(QStringLiteral("kilo"));
    EXPECT_EQ(table->fieldByName(QStringLiteral("BaseWeight")).asInteger(), 1);

    Pick(w.cmbPrinterType1, QStringLiteral("DP8340"));
    Type(w.edtScalePort, QStringLiteral("4"));
    w.btnCancelClick();
    // The whole row is compared, so Cancel must drop the code set through the field as well as the
    // choice and the number entered in the controls.
    EXPECT_EQ(Stored().value(0), before);
}

TEST_F(Rs232WindowsTest, RS232WindowOf304ShowsEveryControl)
{
    tEcrPrg &prg
        = Program(QStringLiteral("tEcrKwa3000V0305"), QStringLiteral("tEcrPrgKwa3000RS232Config305"));
    auto &w = Open<TFrmEcrPrgKwa3000Rs232Config305>(prg);
    // This window starts editing as soon as it opens, unlike the first RS-232 window, which stays
    // in Browse until a change.
    EXPECT_EQ(table->state(), Table::Edit);
    for (const QWidget *control :
        {static_cast<QWidget *>(w.grpCreditCard), static_cast<QWidget *>(w.cmbBaseWeight),
            static_cast<QWidget *>(w.edtSettlementCopies), static_cast<QWidget *>(w.chkPrntDtlAtBatch),
            static_cast<QWidget *>(w.grpDebitCard), static_cast<QWidget *>(w.chkPrntExpDate)})
        EXPECT_TRUE(Shown(control)) << control->objectName().toStdString();
    auto *heading = Child<QLabel>("grpDebitCardHeading");
    // The pointer is used right below, so a missing heading has to end the test here.
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("Debit Card Control"));
    EXPECT_TRUE(heading->font().bold());
    EXPECT_EQ(Child<QLabel>("lblScaleEnable")->text(), QStringLiteral("Enable"));

    Type(w.edtDbtCrdPort, QStringLiteral("3"));
    Type(w.edtDbtLogPort, QStringLiteral("120"));
    w.chkPrntXOnAcctNum->click();
    w.btnOKClick(w.btnOK);
    const QVariantMap row = Stored().value(0);
    EXPECT_EQ(row.value(QStringLiteral("DbtCrdPort")).toInt(), 3);
    // 120 is over the two-digit limit and is stored as 99, while the 3 typed into the port above
    // stays as it is.
    EXPECT_EQ(row.value(QStringLiteral("DbtLogPort")).toInt(), 99);
    EXPECT_EQ(row.value(QStringLiteral("PrntXOnAcctNum")), QVariant(true));
    EXPECT_EQ(row.value(QStringLiteral("PrntExpDate")), QVariant(false));
}

TEST_F(Rs232WindowsTest, PrinterTableWindowMovesBetweenTables)
{
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0302"), QStringLiteral("tEcrPrgKwa3000PrntrTbl"));
    auto &w = Open<TFmEcrPrgKwa3000PrntrTbl>(prg);
    // The heading as shown (its Alt key's '&' aside).
    const auto heading = [&w] { return QString(w.lblGroup->text()).remove(u'&'); };
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Printer Tables"));
    EXPECT_EQ(w.ItemIndex(), 0);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Table")).asInteger(), 1);
    // The window edits the first row from the start, and choosing another table must leave it
    // editing again.
    EXPECT_EQ(table->state(), Table::Edit);
    EXPECT_EQ(heading(), QStringLiteral("Group"));
    EXPECT_TRUE(w.lblNote->text().startsWith(QStringLiteral("**Note:  When setting primary")));
    // The arguments are the line, counted from 1, and the column, counted from 0. Column 0 stands
    // on the "Reg" field of the line and column 1 on its "Prnt" field, so (15, 0) is "Reg 15" and
    // (1, 1) is "Prnt 01".
    EXPECT_EQ(w.LineEdit(1, 0)->maxLength(), UncutLength);
    EXPECT_EQ(w.LineEdit(15, 2)->maxLength(), UncutLength);
    EXPECT_EQ(w.edtDfltBkup->maxLength(), UncutLength);

    // What is typed in one table is kept when another is chosen.
    Type(w.LineEdit(1, 1), QStringLiteral("1203"));
    // Choosing a button moves the cursor to the row with that table number. The same edits then
    // show the new row, so the 1203 typed before gives way to that row's own 0.
    Child<QRadioButton>("rbReceipt")->click();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Table")).asInteger(), 2);
    EXPECT_EQ(heading(), QStringLiteral("Register"));
    // The new caption has its Alt key too.
    EXPECT_FALSE(QKeySequence::mnemonic(w.lblGroup->text()).isEmpty()) << w.lblGroup->text().toStdString();
    EXPECT_EQ(w.LineEdit(1, 1)->text(), QStringLiteral("0"));
    Type(w.LineEdit(15, 0), QStringLiteral("12"));
    Type(w.edtDflt, QStringLiteral("301"));
    Child<QRadioButton>("rbJournal")->click();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Table")).asInteger(), 3);

    // Every activation comes back to the Kitchen table.
    w.FormActivate();
    EXPECT_EQ(w.ItemIndex(), 0);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Table")).asInteger(), 1);
    EXPECT_EQ(w.LineEdit(1, 1)->text(), QStringLiteral("1203"));
    EXPECT_EQ(heading(), QStringLiteral("Group"));
    w.btnOKClick(w.btnOK);

    const QList<QVariantMap> rows = Stored();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].value(QStringLiteral("Prnt 01")).toInt(), 1203);
    EXPECT_EQ(rows[1].value(QStringLiteral("Reg 15")).toInt(), 12);
    EXPECT_EQ(rows[1].value(QStringLiteral("Dflt")).toInt(), 301);
    // The third row was shown but nothing was typed in it, so no value from the other two may have
    // reached it.
    EXPECT_EQ(rows[2].value(QStringLiteral("Prnt 01")).toInt(), 0);
}

// A table without the chosen row (an import can leave one out) keeps the
// window on the row it shows.
TEST_F(Rs232WindowsTest, PrinterTableWindowWithoutTheChosenRow)
{
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000PrntrTbl221"));
    // Only tables 1 and 2 exist, each with its own default, so the edit's text tells which row the
    // window stands on.
    SetRows(prg,
        {{{QStringLiteral("Table"), 1}, {QStringLiteral("Dflt"), 11}},
            {{QStringLiteral("Table"), 2}, {QStringLiteral("Dflt"), 22}}});
    auto &w = Open<TFmEcrPrgKwa3000PrntrTbl>(prg);
    Child<QRadioButton>("rbReceipt")->click();
    EXPECT_EQ(w.edtDflt->text(), QStringLiteral("22"));
    // There is no row for table 3. The cursor stays on table 2, its default of 22 remains in the
    // edit, and the row can still be edited.
    Child<QRadioButton>("rbJournal")->click();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Table")).asInteger(), 2);
    EXPECT_EQ(w.edtDflt->text(), QStringLiteral("22"));
    EXPECT_EQ(table->state(), Table::Edit);
}

TEST_F(Rs232WindowsTest, CardReaderWindowBindsItsListsAndStores)
{
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0224"), QStringLiteral("tEcrPrgKwa3000CrdRdrV224"));
    // Set to true so that picking "Disabled" later is a real change.
    EditRow(prg, 0, {{QStringLiteral("CCSwipe"), true}});
    auto &w = Open<TFrmEcrPrgKwa3000CardReader>(prg);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Card Reader"));
    EXPECT_EQ(table->state(), Table::Edit);
    EXPECT_EQ(w.lstTableNumber->item(0)->text(), QStringLiteral("Table Number  1"));
    // The item texts are compared with their spaces, including the one after 33. Items count from
    // 0, so item 32 is table number 33.
    EXPECT_EQ(w.lstTableNumber->item(32)->text(), QStringLiteral("Table Number 33 "));
    EXPECT_EQ(w.lstTableNumber->count(), 50);
    EXPECT_EQ(w.lstMediaType->item(0)->text(), QStringLiteral("Media Type  1"));
    EXPECT_EQ(w.lstMediaType->item(24)->text(), QStringLiteral("Media Type 25"));

    // The switches show as words: a true "CCSwipe" reads "Enabled:" and
    // shows as the list's "Enabled".
    EXPECT_EQ(table->fieldByName(QStringLiteral("CCSwipe")).displayText(), QStringLiteral("Enabled:"));
    EXPECT_EQ(Child<QComboBox>("cmbCCSwipe")->currentText(), QStringLiteral("Enabled"));
    EXPECT_EQ(Child<QComboBox>("cmbSignOn")->currentText(), QStringLiteral("Swipe Card"));
    EXPECT_EQ(Child<QLineEdit>("edtEcId")->text(), QString(10, QLatin1Char('0')));

    // The macro and media edits stand on no field until chosen.
    EXPECT_TRUE(w.edtMacro->dataField().isEmpty());
    EXPECT_TRUE(w.edtMediaFrom->dataField().isEmpty());
    // The row chosen decides the field of the edit: row 49 gives number 50, row 2 gives 03 with
    // two digits.
    w.lstTableNumber->setCurrentRow(49);
    EXPECT_EQ(w.edtMacro->dataField(), QStringLiteral("Uc1Macro50"));
    Type(w.edtMacro, QStringLiteral("42"));
    // Moving to another row must first write the 42 to Uc1Macro50 and only then change the edit's
    // field; in the other order it would be lost or land in Uc1Macro03.
    w.lstTableNumber->setCurrentRow(2);
    EXPECT_EQ(w.edtMacro->dataField(), QStringLiteral("Uc1Macro03"));
    EXPECT_EQ(table->fieldByName(QStringLiteral("Uc1Macro50")).asInteger(), 42);
    // One choice here moves four edits to number 12 together and leaves the macro edit on its own
    // field.
    w.lstMediaType->setCurrentRow(11);
    EXPECT_EQ(w.edtMediaType->dataField(), QStringLiteral("MediaType12"));
    EXPECT_EQ(w.edtMediaFrom->dataField(), QStringLiteral("MediaFrom12"));
    EXPECT_EQ(w.edtMediaTo->dataField(), QStringLiteral("MediaTo12"));
    EXPECT_EQ(w.edtMediaLen->dataField(), QStringLiteral("MediaLen12"));
    EXPECT_EQ(w.edtMacro->dataField(), QStringLiteral("Uc1Macro03"));
    Type(w.edtMediaFrom, QStringLiteral("4000"));
    // The length is that of the field the edit now stands on, a text field: the value is compared
    // as the string "4000" below.
    EXPECT_EQ(w.edtMediaFrom->maxLength(), 4);

    Pick(Child<QComboBox>("cmbCCSwipe"), QStringLiteral("Disabled"));
    Pick(Child<QComboBox>("cmbSignOn"), QStringLiteral("Enter Code"));
    Pick(Child<QComboBox>("cmbEcTrack"), QStringLiteral("Track2"));
    // This track list has an empty item, which stores a null. The EcTrack list has none, as the
    // next check but one shows.
    Pick(Child<QComboBox>("cmbUc1Track"), QString());
    Pick(Child<QComboBox>("cmbUc2PassNumber"), QStringLiteral("Yes"));
    EXPECT_EQ(Child<QComboBox>("cmbEcTrack")->findText(QString()), -1);
    Type(Child<QLineEdit>("edtUc2FuncCol"), QStringLiteral("7"));
    w.btnOKClick(w.btnOK);

    const QVariantMap row = Stored().value(0);
    EXPECT_EQ(row.value(QStringLiteral("Uc1Macro50")).toInt(), 42);
    EXPECT_EQ(row.value(QStringLiteral("MediaFrom12")).toString(), QStringLiteral("4000"));
    EXPECT_EQ(row.value(QStringLiteral("CCSwipe")), QVariant(false));
    // The word, not its place in the list, gives the value: "Enter Code" is true and "Swipe Card"
    // false. For the tracks, "Track2" is false.
    EXPECT_EQ(row.value(QStringLiteral("SignOn")), QVariant(true));
    EXPECT_EQ(row.value(QStringLiteral("EcTrack")), QVariant(false));
    EXPECT_TRUE(row.value(QStringLiteral("Uc1Track")).isNull());
    EXPECT_EQ(row.value(QStringLiteral("Uc2PassNumber")), QVariant(true));
    EXPECT_EQ(row.value(QStringLiteral("Uc2FuncCol")).toInt(), 7);
    // This field ends in 50 as well, and the 42 typed for Uc1Macro50 must not have reached it.
    EXPECT_TRUE(row.value(QStringLiteral("Macro Table 50")).isNull());
}

// Sets the texts through the fields instead of the lists, which offer only valid words. A word
// that fits neither state throws and leaves the value as it was, and case does not matter.
TEST_F(Rs232WindowsTest, CardReaderSwitchesRefuseOtherWords)
{
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000CrdRdr"));
    Open<TFrmEcrPrgKwa3000CardReader>(prg);
    kwa::db::Field signOn = table->fieldByName(QStringLiteral("SignOn"));
    EXPECT_THROW(signOn.setText(QStringLiteral("maybe")), Exception);
    EXPECT_EQ(signOn.value(), QVariant(false));
    signOn.setText(QStringLiteral("enter code"));
    EXPECT_EQ(signOn.value(), QVariant(true));
    // The tracks: the text starts the word of its track.
    kwa::db::Field track = table->fieldByName(QStringLiteral("Uc2Track"));
    track.setText(QStringLiteral("Track1"));
    // Track1 is the true state. It is set before track2 so that the false that follows is a change
    // and not the value left from before.
    EXPECT_EQ(track.value(), QVariant(true));
    track.setText(QStringLiteral("track2"));
    EXPECT_EQ(track.value(), QVariant(false));
}

} // namespace
