/*
 * Drives the option, authority-level and employee windows, the record grid and the print preview
 * through focus changes, key strokes and handler calls. Results are read at up to three levels:
 * what a widget shows, what the open table's record holds, and what Stored() returns once the
 * record is posted. The usual path is a firmware name to a program, the program to a window
 * through Open or OpenDetail, then the user's steps and the comparison. The window, table, message
 * answers and drivers are shared state of the base fixture, so a test that goes on to another
 * machine or program first drops the window and closes the table.
 */
#include "platform/dataui/db_grid.h"
#include "platform/report/report_preview.h"
#include "programming_ui/frm_ecr_prg_kwa3000_auth_lvls.h"
#include "programming_ui/frm_ecr_prg_kwa3000_employee.h"
#include "programming_ui/frm_ecr_prg_kwa3000_ta_files.h"
#include "programming_ui/frm_ecr_prg_mnt_grd.h"
#include "programming_ui/program_windows.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <optional>

// The windows and print layouts of the time-and-attendance tables and the
// employees on the offscreen platform, over the tables of real machines.

namespace {

using kwa::db::Table;

// These names pick the machine. They live as long as the program, which lets the authority-level
// cases below hold them by reference.
const QString V0403 = QStringLiteral("tEcrKwa3000V0403");
const QString V0304 = QStringLiteral("tEcrKwa3000V0304");
// A firmware without the time-and-attendance program: its employees stand alone.
const QString V0220 = QStringLiteral("tEcrKwa3000V0220");

// Field checks run when an edit loses the focus, so the helpers here produce real focus changes,
// and they hand out messages in portions, so that each step can be held against exactly the
// messages it caused.
class TaWindowsTest : public ProgramWindowTest
{
protected:
    // Types into an edit and leaves it, as the user does.
    static void TypeAndLeave(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        // The keys must replace the old content. Typing 8 into the tip edit, for example, would
        // otherwise be added to the 99.999 that the case before it left there.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        Leave(edit);
    }
    // Puts the focus into the control (its window made active), then moves it
    // to the window's Help button, which checks nothing.
    static void Leave(QWidget *widget)
    {
        QWidget *window = widget->window();
        // Qt gives a widget the keyboard focus only in the active window; elsewhere the request is
        // just remembered and no focus-out would follow. A failed ASSERT ends this helper only,
        // and the calling test goes on.
        if (!window->isActiveWindow()) {
            QApplication::setActiveWindow(window);
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        }
        widget->setFocus();
        // Makes sure the next line really takes the focus away from the control; without the focus
        // there would be no exit and a missing message would prove nothing.
        ASSERT_TRUE(widget->hasFocus());
        // The window must have a QPushButton named btnHelp, as the pointer found is used directly.
        widget->window()->findChild<QPushButton *>(QStringLiteral("btnHelp"))->setFocus();
    }

    // Returns the messages added since the position in seen and moves seen to the end, so a
    // message is handed out once. After the 9.99 message has been read, the next call gives only
    // the 99.99 one, and a call with nothing new gives an empty list. Comparing the whole list
    // also catches surplus messages.
    QStringList NewMessages(qsizetype &seen) const
    {
        const QStringList all = answers.messages();
        const QStringList fresh = all.mid(seen);
        seen = all.size();
        return fresh;
    }

};

// The extra fields go in after number and name, so an entry in them under either of those two keys
// would win.
QVariantMap Employee(int number, const QString &name, const QVariantMap &more = {})
{
    QVariantMap row {{QStringLiteral("Number"), number}, {QStringLiteral("Name"), name}};
    for (auto it = more.constBegin(); it != more.constEnd(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

TEST_F(TaWindowsTest, OptionsWindowCorrectsTheFirstAmountTooLarge)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000TaFls"));
    auto &w = Open<TFrmEcrPrgKwa3000TaFiles>(prg);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Time and Attendance Files"));
    // The record is already in edit when the window opens, so a field can be set directly further
    // down.
    EXPECT_EQ(table->state(), Table::Edit);
    EXPECT_EQ(w.chkMgrClkIn->parentWidget(), w.pnlTaFlsOpn2);
    EXPECT_EQ(w.edtDigits->maxLength(), UncutLength);

    // 12 and 150 at once: only the factor is reported on this exit, the
    // start on the next one; each field takes its limit.
    qsizetype seen = answers.messages().size();
    // The start goes straight into the record without passing through its edit, so no exit has
    // checked it by the time the factor is left.
    table->fieldByName(QStringLiteral("Over Time Start")).setAsFloat(150);
    TypeAndLeave(w.edtOvertimeFactor, QStringLiteral("12"));
    EXPECT_EQ(NewMessages(seen), QStringList {QStringLiteral("Max Value is 9.99")});
    EXPECT_DOUBLE_EQ(table->fieldByName(QStringLiteral("Over Time Factor")).asFloat(), 9.99);
    EXPECT_EQ(w.edtOvertimeFactor->text(), QStringLiteral("9.99"));
    // Nothing was typed into the tip edit, yet leaving it reports the start: an exit checks the
    // other limited fields too, not just the one being left.
    Leave(w.edtTipRpting);
    EXPECT_EQ(NewMessages(seen), QStringList {QStringLiteral("Max Value is 99.99")});
    EXPECT_DOUBLE_EQ(table->fieldByName(QStringLiteral("Over Time Start")).asFloat(), 99.99);

    // Values below the limits stand; the tip percentage is checked too.
    struct Case
    {
        QLineEdit *edit;
        const char *typed;
        const char *field;
        double stored;
        // A null message means that the exit must stay silent.
        const char *message;
    };
    // The cases run in order on the same record. The 9.5 and 40 replace the corrected 9.99 and
    // 99.99 and are the values expected in the stored row after OK; the final 8 shows that a
    // corrected field accepts a new value.
    const Case cases[] = {{w.edtOvertimeFactor, "9.5", "Over Time Factor", 9.5, nullptr},
        {w.edtOvertimeStart, "40", "Over Time Start", 40, nullptr},
        {w.edtTipRpting, "100", "Tip Rptng Prcnt Sales", 99.999, "Max Value is 99.999"},
        {w.edtTipRpting, "8", "Tip Rptng Prcnt Sales", 8, nullptr}};
    for (const Case &c : cases) {
        TypeAndLeave(c.edit, QLatin1String(c.typed));
        EXPECT_EQ(NewMessages(seen), c.message ? QStringList {QLatin1String(c.message)} : QStringList()) << c.typed;
        EXPECT_DOUBLE_EQ(table->fieldByName(QLatin1String(c.field)).asFloat(), c.stored) << c.typed;
    }
    // Nothing is posted before OK.
    EXPECT_DOUBLE_EQ(Stored()[0].value(QStringLiteral("Over Time Factor")).toDouble(), 0.0);

    // One box is clicked and MgrClkIn is left alone, so the two checks at the end show that the
    // click changed its own flag only.
    w.chkPaidBrks->click();
    w.btnOKClick(w.btnOK);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    const QVariantMap stored = Stored()[0];
    EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("Over Time Factor")).toDouble(), 9.5);
    EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("Over Time Start")).toDouble(), 40);
    EXPECT_TRUE(stored.value(QStringLiteral("PaidBrks")).toBool());
    EXPECT_FALSE(stored.value(QStringLiteral("MgrClkIn")).toBool());
}

TEST_F(TaWindowsTest, OptionsWindowOkWithoutLeavingTheFieldStillChecks)
{
    // OK from its shortcut leaves no edit: a value the record's two bytes
    // cannot hold is corrected and not posted; the next OK posts the limit.
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000TaFls"));
    auto &w = Open<TFrmEcrPrgKwa3000TaFiles>(prg);
    w.edtOvertimeFactor->setFocus();
    QTest::keyClicks(w.edtOvertimeFactor, QStringLiteral("25"));
    qsizetype seen = answers.messages().size();
    // Calling the handler instead of clicking the button keeps the focus in the edit, so no exit
    // check has run before OK does its own.
    w.btnOKClick(w.btnOK);
    EXPECT_EQ(NewMessages(seen), QStringList {QStringLiteral("Max Value is 9.99")});
    EXPECT_TRUE(w.isVisible());
    EXPECT_DOUBLE_EQ(Stored()[0].value(QStringLiteral("Over Time Factor")).toDouble(), 0.0);
    // The record now holds 9.99, which is within the limit, so this call posts it and closes the
    // window.
    w.btnOKClick(w.btnOK);
    EXPECT_FALSE(w.isVisible());
    EXPECT_DOUBLE_EQ(Stored()[0].value(QStringLiteral("Over Time Factor")).toDouble(), 9.99);
}

TEST_F(TaWindowsTest, AuthorityLevelWindowsByFirmware)
{
    struct Case
    {
        const QString &firmware;
        const char *program;
        // Also tells which window class to expect: when true, it is the 304 class with one more
        // box and no check of the keyboard level.
        bool messageEdit;
    };
    for (const Case &c : {Case {V0403, "tEcrPrgKwa3000AuthLvls", false}, Case {V0304, "tEcrPrgKwa3000AuthLvls304", true}}) {
        SCOPED_TRACE(c.program);
        tEcrPrg &prg = Program(c.firmware, QLatin1String(c.program));
        // The two classes describe the one table differently: a machine each.
        prg.SetTablePrefix(QLatin1String(c.program));
        auto &detail = OpenDetail<TFrmEcrPrgKwa3000AuthLvls>(prg);
        EXPECT_EQ(detail.windowTitle(), QStringLiteral("Authority Levels"));
        // OpenDetail is asked for the base class in both passes; the cast finds out which class
        // the program really opened.
        EXPECT_EQ(dynamic_cast<TFrmEcrPrgKwa3000AuthLvls304 *>(&detail) != nullptr, c.messageEdit);

        // Every permission has its box, in its group.
        QStringList enable, enforce;
        for (auto *box : detail.grpEnable->findChildren<kwa::dataui::DBCheckBox *>())
            enable.append(box->dataField());
        for (auto *box : detail.grpEnforce->findChildren<kwa::dataui::DBCheckBox *>())
            enforce.append(box->dataField());
        // The lists are compared in the order in which the group returns its children, so moving a
        // box within its group fails here as well as losing one.
        EXPECT_EQ(enable, (QStringList {"DrawrA", "OprIntrupt", "Training"}));
        EXPECT_EQ(enforce, (QStringList {"ClockInManditory", "GuestNoEntry", "SgnOnViaEmpCrd", "ClockViaEmpCrd", "SeatEntry"}));
        const auto allow = detail.grpAllow->findChildren<kwa::dataui::DBCheckBox *>();
        // The one box more is chkMessageEdit, looked up by name on the next line.
        EXPECT_EQ(allow.size(), c.messageEdit ? 46 : 45);
        EXPECT_EQ(detail.grpAllow->findChild<QWidget *>(QStringLiteral("chkMessageEdit")) != nullptr, c.messageEdit);
        // Qt shows a doubled ampersand as a single one, while text() returns it as written; a
        // single one would mark a shortcut key.
        EXPECT_EQ(detail.findChild<QCheckBox *>(QStringLiteral("chkSetDate"))->text(), QStringLiteral("Set Date && Time"));

        // The keyboard level: at most 5 in the base window; the 3.04 window
        // takes the record's two digits without a check.
        qsizetype seen = answers.messages().size();
        TypeAndLeave(detail.edtDfltKbLvl, QStringLiteral("7"));
        EXPECT_EQ(NewMessages(seen),
            c.messageEdit ? QStringList() : QStringList {QStringLiteral("Max Value is 5")});
        EXPECT_EQ(table->fieldByName(QStringLiteral("DfltKbLvl")).asInteger(), c.messageEdit ? 7 : 5);
        EXPECT_EQ(detail.edtDfltKbLvl->maxLength(), UncutLength);

        // A box stores its flag; Next posts level 1 and shows level 2.
        detail.findChild<QCheckBox *>(QStringLiteral("chkX1"))->click();
        // The extra box is a member of the derived class only, so the cast depends on the flag
        // matching the class checked above.
        if (c.messageEdit)
            static_cast<TFrmEcrPrgKwa3000AuthLvls304 &>(detail).chkMessageEdit->click();
        detail.NextButtonClick();
        const QList<QVariantMap> stored = Stored();
        EXPECT_TRUE(stored[0].value(QStringLiteral("X1")).toBool());
        // X2 was not clicked; it shows that the click on X1 reached just that field.
        EXPECT_FALSE(stored[0].value(QStringLiteral("X2")).toBool());
        if (c.messageEdit) {
            EXPECT_TRUE(stored[0].value(QStringLiteral("MessageEdit")).toBool());
        }
        EXPECT_EQ(detail.edtNumber->text(), QStringLiteral("2"));

        // The window goes first, since its controls are bound to the open table. Then the table is
        // closed and the pointer cleared, so the next pass starts with neither.
        window.reset();
        table->close();
        table = nullptr;
    }
}

TEST_F(TaWindowsTest, AuthorityLevelsShowTheirWordsAndTakeThemBack)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000AuthLvls"));
    // Rows count from 0, so this is level 1. Its X1 and SeatEntry give the cases below their true
    // flags; the others there are false.
    EditRow(prg, 0, {{QStringLiteral("X1"), true}, {QStringLiteral("SeatEntry"), true}});
    auto &grid = Open<TFrmEcrPrgMntGrd>(prg);
    QAbstractItemModel *model = grid.DBGrid1->model();
    // Finds the column by field name, so the test does not depend on the order of the grid's
    // columns.
    const auto cell = [&](int row, const char *field) {
        return model->index(row, grid.DBGrid1->columnOf(QLatin1String(field)));
    };
    struct Case
    {
        const char *field;
        int row;
        const char *shown;
    };
    // The word belongs to the field, not to its group in the detail window: ClockInManditory sits
    // in the enforce group there but reads "Disabled" here, while GuestNoEntry from the same group
    // reads "Not Enforced". PModeAll shows a plain "False".
    for (const Case &c : {Case {"X1", 0, "Allowed"}, Case {"X2", 0, "Disallowed"}, Case {"SeatEntry", 0, "Enforced"},
             Case {"GuestNoEntry", 0, "Not Enforced"}, Case {"Training", 1, "Disabled"},
             Case {"ClockInManditory", 1, "Disabled"}, Case {"PModeAll", 1, "False"}})
        EXPECT_EQ(cell(c.row, c.field).data().toString(), QLatin1String(c.shown)) << c.field;

    // A typed word or the grid's True/False pick sets the flag.
    ASSERT_TRUE(model->setData(cell(0, "X2"), QStringLiteral("allowed")));
    ASSERT_TRUE(model->setData(cell(0, "X1"), QStringLiteral("False")));
    // The changes sit in the record being edited until it is posted; Stored() is read after that.
    grid.PostIfEditing();
    EXPECT_TRUE(Stored()[0].value(QStringLiteral("X2")).toBool());
    EXPECT_FALSE(Stored()[0].value(QStringLiteral("X1")).toBool());
}

// Employees refer to job codes and pay rates by number, so the rows that Machine fills in the
// three tables have to fit together.
class EmployeeWindowTest : public TaWindowsTest
{
protected:
    // A machine's job codes (3 "COOK", 12 "WAITER") and pay rates (1 7.25,
    // 50 12.5) and two employees.
    tEcrPrg &Machine(const QString &firmware, const QString &suffix = QString())
    {
        tEcr &ecr = Driver(firmware);
        if (firmware != V0220) {
            // The row index is the number less one: index 2 is job code 3, 11 is 12, and rate
            // index 49 is 50. The suffix picks the firmware's own classes, so "304" gives
            // tEcrPrgKwa3000JobCodes304; the employee program below takes none.
            EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000JobCodes") + suffix), 2, {{QStringLiteral("Descriptor"), "COOK"}});
            EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000JobCodes") + suffix), 11, {{QStringLiteral("Descriptor"), "WAITER"}});
            EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000PayRates") + suffix), 0, {{QStringLiteral("Rate"), 7.25}});
            EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000PayRates") + suffix), 49, {{QStringLiteral("Rate"), 12.5}});
        }
        tEcrPrg &employees = Program(ecr, QStringLiteral("tEcrPrgKwa3000Employee"));
        // Anna's four pairs cover the different cases: 3 with 1 and 12 with 50 exist, job code 25
        // lies beyond the list, and 0 with 0 is unassigned.
        SetRows(employees,
            {Employee(1, QStringLiteral("ANNA"),
                 {{"Job Code1", 3}, {"Pay Rate1", 1}, {"Job Code2", 12}, {"Pay Rate2", 50}, {"Job Code3", 25},
                     {"Pay Rate3", 0}, {"Job Code4", 0}, {"Pay Rate4", 0}, {"SS Num", 123456789.0},
                     {"Tips Entry", true}, {"Job Entry", false}, {"Key", 4711}}),
                Employee(2, QStringLiteral("BEN"), {{"Job Code1", 12}, {"Pay Rate1", 50}})});
        return employees;
    }
};

TEST_F(EmployeeWindowTest, ListsComeFromTheMachinesTables)
{
    tEcrPrg &prg = Machine(V0403);
    auto &w = OpenDetail<TfrmEcrPrgKwa3000Employee>(prg);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Employee"));
    // Entry 0 stands before the records, so 20 job codes make 21 items and 50 rates make 51. An
    // item's position therefore equals its number, and 25 has no position.
    ASSERT_EQ(w.cbxJob[0]->count(), 21);
    ASSERT_EQ(w.cbxRate[0]->count(), 51);
    EXPECT_EQ(w.cbxJob[0]->itemText(0), QStringLiteral("0"));
    EXPECT_EQ(w.cbxDesc[0]->itemText(0), QStringLiteral("Not Assigned"));
    EXPECT_EQ(w.cbxRCode[3]->itemText(50), QStringLiteral("50"));

    // The stored positions are chosen in both boxes of each pair; a job code
    // the lists do not hold leaves its boxes without a choice.
    EXPECT_EQ(w.cbxDesc[0]->currentText(), QStringLiteral("COOK"));
    EXPECT_EQ(w.cbxJob[0]->currentText(), QStringLiteral("3"));
    EXPECT_EQ(w.cbxRate[0]->currentText(), QStringLiteral("7.25"));
    EXPECT_EQ(w.cbxDesc[1]->currentText(), QStringLiteral("WAITER"));
    EXPECT_EQ(w.cbxRate[1]->currentText(), QStringLiteral("12.5"));
    EXPECT_EQ(w.cbxJob[2]->currentIndex(), -1);
    EXPECT_EQ(w.cbxDesc[2]->currentIndex(), -1);
    // True reads "Compulsory" and false "Optional"; position 1 chosen further down is the true
    // one.
    EXPECT_EQ(w.cbxTips->currentText(), QStringLiteral("Compulsory"));
    EXPECT_EQ(w.cbxEntry->currentText(), QStringLiteral("Optional"));
    // Without the focus, only the last four digits are shown.
    EXPECT_EQ(w.DBEdit11->text(), QStringLiteral("*****6789"));

    // The pairs follow each other.
    w.cbxDesc[1]->setCurrentIndex(0);
    EXPECT_EQ(w.cbxJob[1]->currentText(), QStringLiteral("0"));
    w.cbxRCode[3]->setCurrentIndex(1);
    EXPECT_EQ(w.cbxRate[3]->currentText(), QStringLiteral("7.25"));
    w.cbxJob[3]->setCurrentIndex(3);
    EXPECT_EQ(w.cbxDesc[3]->currentText(), QStringLiteral("COOK"));
    w.cbxEntry->setCurrentIndex(1);
    // Qt sends activated() only for a choice made by the user, not for setCurrentIndex(), so the
    // test sends it itself.
    emit w.cbxEntry->activated(1);

    // Next stores the choices (the unknown job code stays) and shows Ben.
    w.NextButtonClick();
    const QVariantMap anna = Stored()[0];
    // Position 0 is stored as 0 in place of 12. In the next check, the boxes without a choice must
    // not overwrite 25 with their -1.
    EXPECT_EQ(anna.value(QStringLiteral("Job Code2")).toInt(), 0);
    EXPECT_EQ(anna.value(QStringLiteral("Job Code3")).toInt(), 25);
    EXPECT_EQ(anna.value(QStringLiteral("Job Code4")).toInt(), 3);
    EXPECT_EQ(anna.value(QStringLiteral("Pay Rate4")).toInt(), 1);
    EXPECT_EQ(anna.value(QStringLiteral("Job Code1")).toInt(), 3);
    EXPECT_TRUE(anna.value(QStringLiteral("Job Entry")).toBool());
    // The full number is stored although the edit shows it masked.
    EXPECT_DOUBLE_EQ(anna.value(QStringLiteral("SS Num")).toDouble(), 123456789.0);
    EXPECT_EQ(w.DBEdit1->text(), QStringLiteral("BEN"));
    EXPECT_EQ(w.cbxDesc[0]->currentText(), QStringLiteral("WAITER"));
}

TEST_F(EmployeeWindowTest, ListsByFirmware)
{
    // 3.04 reads the same tables through its own classes; a firmware
    // without time and attendance says so, offers nothing, and OK keeps
    // the stored jobs.
    {
        tEcrPrg &prg = Machine(V0304, QStringLiteral("304"));
        auto &w = OpenDetail<TfrmEcrPrgKwa3000Employee>(prg);
        EXPECT_EQ(w.cbxDesc[0]->currentText(), QStringLiteral("COOK"));
        EXPECT_EQ(w.cbxRate[1]->currentText(), QStringLiteral("12.5"));
        window.reset();
        table->close();
        table = nullptr;
    }
    tEcrPrg &prg = Machine(V0220);
    // Counted before the window opens, so the message is seen as new whenever it arrives.
    qsizetype seen = answers.messages().size();
    auto &w = OpenDetail<TfrmEcrPrgKwa3000Employee>(prg);
    // Told once the window is on the screen.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return answers.messages().size() > seen; }));
    EXPECT_EQ(NewMessages(seen), QStringList {QStringLiteral("Could not open Job Codes table and/or Pay Rates table")});
    EXPECT_EQ(w.cbxJob[0]->count(), 0);
    // The typed letter changes the record, so Next has something to store; the job and rate
    // numbers must then survive a post made with empty boxes.
    w.DBEdit1->setFocus();
    QTest::keyClicks(w.DBEdit1, QStringLiteral("X"));
    w.NextButtonClick();
    const QVariantMap anna = Stored()[0];
    EXPECT_EQ(anna.value(QStringLiteral("Job Code1")).toInt(), 3);
    EXPECT_EQ(anna.value(QStringLiteral("Pay Rate2")).toInt(), 50);
}

TEST_F(EmployeeWindowTest, WithoutJobAndRateTablesTheWindowIsOnTheScreenWhenItSaysSo)
{
    // The box about the missing tables stands over the record window as
    // the user opened it from the grid: shown, at its own size, and the
    // window has the focus and takes the user's typing once it is closed.
    tEcrPrg &prg = Machine(V0220);
    auto &grid = Open<TFrmEcrPrgMntGrd>(prg);
    Activate(grid);
    // A snapshot taken while the box is up; looking at the window after the box is closed could
    // not tell what stood on the screen behind it.
    struct AtTheBox
    {
        bool onScreen = false;
        QSize size;
        QSize wanted;
    };
    // Stays empty until the expected message arrives, which is what the wait below looks for.
    std::optional<AtTheBox> atTheBox;
    // Every prompt is answered with Ok, but the snapshot is taken only for the message about the
    // missing tables and only if the detail window exists.
    answers.setResponder([&](const kwa::ui::Prompt &prompt) -> kwa::ui::Reply {
        const TFrmEcrPrgMnt *w = grid.DetailWindow();
        if (w && prompt.text == QStringLiteral("Could not open Job Codes table and/or Pay Rates table")) {
            // The native window is asked, since it tells what is really on the screen. Without a
            // handle, onScreen is false and the default QSize has sides of -1, so the size checks
            // would fail too.
            const QWindow *handle = w->windowHandle();
            atTheBox = AtTheBox {handle && handle->isVisible(),
                handle ? handle->geometry().size() : QSize(), w->minimumSizeHint()};
        }
        return kwa::ui::ModalResult::Ok;
    });
    QTest::mouseClick(grid.btnDetail, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return atTheBox.has_value(); }));
    EXPECT_TRUE(atTheBox->onScreen);
    EXPECT_GE(atTheBox->size.width(), atTheBox->wanted.width());
    EXPECT_GE(atTheBox->size.height(), atTheBox->wanted.height());

    auto *w = dynamic_cast<TfrmEcrPrgKwa3000Employee *>(grid.DetailWindow());
    // ASSERT, because the pointer is used from here on.
    ASSERT_TRUE(w);
    // The window must become active again by itself after the box; the test does not activate it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->cbxJob[0]->count(), 0);
    TypeInto(w->DBEdit1, QStringLiteral("CLARA"));
    w->NextButtonClick();
    const QVariantMap anna = Stored()[0];
    EXPECT_EQ(anna.value(QStringLiteral("Name")).toString(), QStringLiteral("CLARA"));
    EXPECT_EQ(anna.value(QStringLiteral("Job Code2")).toInt(), 12);
    EXPECT_EQ(anna.value(QStringLiteral("Pay Rate2")).toInt(), 50);
}

TEST_F(EmployeeWindowTest, SecretNumberEditsInTheClearOnlyWithFocus)
{
    tEcrPrg &prg = Machine(V0403);
    auto &w = OpenDetail<TfrmEcrPrgKwa3000Employee>(prg);
    // The edit shows the clear number on receiving the focus, which takes an active window.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.DBEdit11->setFocus();
    EXPECT_EQ(w.DBEdit11->text(), QStringLiteral("123456789"));
    w.DBEdit11->selectAll();
    QTest::keyClicks(w.DBEdit11, QStringLiteral("987654321"));
    Leave(w.DBEdit11);
    EXPECT_EQ(w.DBEdit11->text(), QStringLiteral("*****4321"));
    w.btnOKClick(w.btnOK);
    // What was typed is stored in full, not the masked text the edit shows after the exit.
    EXPECT_DOUBLE_EQ(Stored()[0].value(QStringLiteral("SS Num")).toDouble(), 987654321.0);
}

TEST_F(EmployeeWindowTest, PrintLayouts)
{
    struct Case
    {
        const char *program;
        const char *title;
        bool landscape;
        QStringList shown;
        QStringList absent;
    };
    // The shown and absent texts are searched in the whole printout. For the authority levels they
    // fix one of two similar spellings, TblNoTransfrInRMode, and keep out PModeAll, although the
    // grid has that column. For the employees the number may appear masked only.
    const Case cases[] = {
        {"tEcrPrgKwa3000JobCodes", "Job Codes", false, {"Number", "Descriptor", "COOK"}, {}},
        {"tEcrPrgKwa3000PayRates", "Pay Rates", false, {"Number", "Rate", "7.25"}, {}},
        {"tEcrPrgKwa3000AuthLvls", "Authority Levels", true, {"TblNoTransfrInRMode", "PrcEdtOnly", "DfltKbLvl"},
            {"PModeAll", "TblNoTrnsfrInRMode"}},
        {"tEcrPrgKwa3000Employee", "Employee", false,
            {"SS Number", "*****6789", "CSHR/SRVR Num", "Tip Entry", "ANNA", "BEN"}, {"123456789"}},
    };
    tEcrPrg &employees = Machine(V0403);
    // Machine returns only the employee program; its driver is the last one added. The other
    // programs must come from that same machine, or COOK and 7.25 would not be in their tables.
    tEcr &ecr = *drivers.back();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        tEcrPrg &prg = QLatin1String(c.program) == QLatin1String("tEcrPrgKwa3000Employee")
            ? employees
            : Program(ecr, QLatin1String(c.program));
        auto &grid = Open<TFrmEcrPrgMntGrd>(prg);
        // The hook has to exist before the print click to receive the report. A new one for each
        // pass keeps the count at one.
        kwa::report::PreviewHook preview;
        grid.btnPrintClick();
        // ASSERT, because first() on the next line needs a report to be there.
        ASSERT_EQ(preview.previewed().size(), 1);
        const kwa::report::LaidOutReport &report = preview.previewed().first();
        EXPECT_EQ(report.title, QLatin1String(c.title));
        EXPECT_EQ(report.landscape, c.landscape);
        // The lines are joined so that one search covers the report; a text looked for must still
        // stand within a single line.
        const QString text = report.lines().join(QLatin1Char('\n'));
        EXPECT_TRUE(text.contains(QLatin1String(c.title)));
        for (const QString &s : c.shown)
            EXPECT_TRUE(text.contains(s)) << s.toStdString();
        for (const QString &s : c.absent)
            EXPECT_FALSE(text.contains(s)) << s.toStdString();
        window.reset();
        table->close();
        table = nullptr;
    }
}

} // namespace
