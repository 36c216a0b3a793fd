/*
 * Drives the record windows through key presses, focus changes and direct calls of their handlers,
 * then reads the table back to see what was stored. The usual path is to seed rows with SetRows or
 * EditRow, open the window, change its controls, leave the record by Next, Prev, OK or Cancel, and
 * compare Row(n) with the expected values. The base fixture holds the shared state: the window
 * under test, the table opened for it, and answers, which records the message boxes. A test that
 * opens a second window first resets the window and then closes the table. The sale list tests add
 * a fixture of their own, which seeds the items a list can be made from.
 */
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "programming/kwa3000_fnct_kys.h"
#include "programming/prg_table_layout.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_sale.h"
#include "programming_ui/frm_ecr_prg_kwa3000_register_tables.h"
#include "programming_ui/program_windows.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

// The windows of the polling schedule, the price tables and schedules,
// product mix, special item stock, the tare table, time activation and X
// mode on the offscreen platform over real tables, opened as the user opens
// them (the record windows from the grid's Detail).

namespace {

using kwa::db::Table;

const QString V0403 = QStringLiteral("tEcrKwa3000V0403");

// Adds lookups that serve both kinds of program. When a record window is opened from a grid, the
// fixture's window stays the grid, so controls of the record have to be found through the grid's
// DetailWindow.
class TableRecordWindowsTest : public ProgramWindowTest
{
protected:
    static void Type(QLineEdit *edit, const QString &text) { TypeInto(edit, text); }

    // Types into an edit and leaves it for another control.
    static void TypeAndLeave(QLineEdit *edit, const QString &text, QWidget *next)
    {
        // The text goes in first, because the checks under test run when the edit loses the focus.
        // The window must be active by then, so a test calls Activate once before it uses this.
        Type(edit, text);
        next->setFocus();
    }

    // Looks in the window itself first and in the detail window after that, so a name used in both
    // gives the child of the outer window. A missing child is a nonfatal failure and comes back as
    // null.
    template<class C> C *Child(const QString &name)
    {
        C *child = window->findChild<C *>(name);
        if (!child)
            child = findDetailChild<C>(name);
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }

    // Gives null in two cases: the window is no grid, as with X mode, or its detail window has not
    // been opened yet.
    template<class C> C *findDetailChild(const QString &name)
    {
        auto *grid = dynamic_cast<TFrmEcrPrgMntGrd *>(window.get());
        return grid && grid->DetailWindow() ? grid->DetailWindow()->findChild<C *>(name) : nullptr;
    }

    // Counts from 0, so Row(0) is the record the windows show as number 1. An index past the end
    // gives an empty map, whose values read as 0, false or empty text.
    QVariantMap Row(int index) const { return Stored().value(index); }

    // Makes the window the active one, so that leaving a field is told.
    static void Activate(QWidget &w)
    {
        // Qt sends focus in and focus out events to widgets of the active window. In an inactive
        // window setFocus just notes the widget, and the corrections made on leaving a field would
        // not run.
        QApplication::setActiveWindow(&w);
        w.activateWindow();
        // A fatal assertion leaves just this function, which therefore has to return void. The
        // calling test goes on with the failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
};

// Opens no window. It asks each program for the names of its window classes and checks that both
// names are registered, so a class that was renamed or left out of the registration shows up here
// by name.
TEST_F(TableRecordWindowsTest, EveryTableOpensItsWindow)
{
    const struct
    {
        const char *firmware;
        const char *program;
        // False for X mode, whose one window edits the record itself. Its detail class is not
        // looked at.
        bool detail;
    } cases[] = {{"tEcrKwa3000V0403", "tEcrPrgKwa3000Polling", true},
        {"tEcrKwa3000V0221", "tEcrPrgKwa3000PriceTable", true},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000PriceSchedule", true},
        {"tEcrKwa3000V0061", "tEcrPrgKwa3000ProductMix", true},
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000SpItmStk", true},
        {"tEcrKwa3000V0221", "tEcrPrgKwa3000TareTable", true},
        {"tEcrKwa3000V0061", "tEcrPrgKwa3000TimeActivate", true},
        {"tEcrKwa3000V0221", "tEcrPrgKwa3000XMode", false},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000XMode", false},
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000Recipes", true},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000PLUSale", true}};
    for (const auto &c : cases) {
        // The cases share the same assertion lines, so the trace is what tells which program
        // failed.
        SCOPED_TRACE(c.program);
        tEcrPrg &prg = Program(QLatin1String(c.firmware), QLatin1String(c.program));
        EXPECT_TRUE(PrgWindowRegistered(prg.MaintFormClass().Name()));
        if (c.detail) {
            EXPECT_TRUE(PrgWindowRegistered(prg.DetailFormClass().Name())) << prg.DetailFormClass().Name().toStdString();
        }
    }
    // The recipes keep the names the table classes give them.
    tEcrPrg &recipes = Program(QStringLiteral("tEcrKwa3000V0302"), QStringLiteral("tEcrPrgKwa3000Recipes"));
    EXPECT_EQ(recipes.MaintFormClass().Name(), QStringLiteral("TFrmEcrPrgMntGrd"));
    EXPECT_EQ(recipes.DetailFormClass().Name(), QStringLiteral("TFrmEcrPrgKwa3000RecipesFm"));
}

// A box a window raises as it shows (here: its record is held by another
// user) stands over the window on the screen, at its own size; the window
// stays, and the box says what it always said.
TEST_F(TableRecordWindowsTest, ABoxRaisedAsAWindowShowsStandsOverItOnTheScreen)
{
    const struct
    {
        const char *firmware;
        const char *program;
    } cases[] = {{"tEcrKwa3000V0302", "tEcrPrgKwa3000SpItmStk"}, {"tEcrKwa3000V0221", "tEcrPrgKwa3000TareTable"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000PriceSchedule"}, {"tEcrKwa3000V0302", "tEcrPrgKwa3000Recipes"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        tEcrPrg &prg = Program(QLatin1String(c.firmware), QLatin1String(c.program));
        // One row is enough: there must be a record for the other user to hold.
        SetRows(prg, {{{QStringLiteral("Number"), 1}}});
        Table *shared = nullptr;
        prg.OpenTable(shared);
        // A second Table on the same database and table name plays the other user. It has a cursor
        // and an edit state of its own, apart from the table the window works on.
        Table otherUser(shared->database(), shared->tableName());
        otherUser.open();
        ASSERT_TRUE(otherUser.first());
        // The edit is left open without a post, so the record stays held while the grid and then
        // its detail window open. Each of them raises its box over the same lock.
        otherUser.edit();

        // Every program window shown as far as Qt knows, when a box shows:
        // on the screen and at least at its least size.
        QStringList halfMade;
        QStringList told;
        // Called at the moment a box is raised, while the window behind it may still be in the
        // middle of showing, so the state of the windows is taken right here and judged later. It
        // refers to told and halfMade, which live for one pass of the loop, and must be cleared
        // before they go.
        answers.setResponder([&](const kwa::ui::Prompt &prompt) -> kwa::ui::Reply {
            told << prompt.text;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                // Other top level widgets do not matter here, and a hidden program window is not
                // expected to have a shown native window.
                if (!qobject_cast<TFrmEcrPrgMnt *>(top) || !top->isVisible())
                    continue;
                const QWindow *handle = top->windowHandle();
                const QSize least = top->minimumSizeHint();
                // A widget already counts as visible inside its show event, before its native
                // window is shown. That is why the QWindow is asked for visibility and size. A
                // window smaller than its minimum size hint counts as half made too.
                if (!handle || !handle->isVisible() || handle->width() < least.width()
                    || handle->height() < least.height())
                    halfMade << top->objectName();
            }
            return kwa::ui::ModalResult::Ok;
        });
        auto &grid = Open<TFrmEcrPrgMntGrd>(prg);
        // Runs the event loop until the box has come, since it need not be there when Open
        // returns. The count must be exactly one: a second box from the grid would let the wait
        // run out.
        ASSERT_TRUE(QTest::qWaitFor([&]() { return told.size() == 1; }));
        Activate(grid);
        QTest::mouseClick(grid.btnDetail, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&]() { return told.size() == 2; }));
        // The start of the message is compared, and the table name after it is left open because
        // the cases use different tables.
        const QString locked = QStringLiteral("Record locked by another user. Table: ");
        EXPECT_TRUE(told[0].startsWith(locked)) << told[0].toStdString();
        EXPECT_TRUE(told[1].startsWith(locked)) << told[1].toStdString();
        EXPECT_EQ(halfMade, QStringList());
        ASSERT_TRUE(grid.DetailWindow());
        EXPECT_TRUE(grid.DetailWindow()->isVisible());

        // The order matters. The responder goes first as it refers to locals of this pass, then
        // the other user lets go of the record, then the window is destroyed while the table its
        // controls are bound to is still open, and the table is closed last.
        answers.setResponder({});
        otherUser.cancel();
        otherUser.close();
        window.reset();
        table->close();
        table = nullptr;
    }
}

// --- Polling ----------------------------------------------------------------------

TEST_F(TableRecordWindowsTest, PollingListsTimeAndNextPrev)
{
    tEcrPrg &polling = Program(V0403, QStringLiteral("tEcrPrgKwa3000Polling"));
    // EditRow counts rows from 0. Day Shift gets 7 on purpose: it matches no item of its list, and
    // the test follows what becomes of such a value.
    EditRow(polling, 0,
        {{QStringLiteral("Descriptor"), QStringLiteral("NIGHT")}, {QStringLiteral("Time"), QTime(23, 30)},
            {QStringLiteral("Disabled"), false}, {QStringLiteral("Print"), true}, {QStringLiteral("Cashier"), 2},
            {QStringLiteral("PLU"), 1}, {QStringLiteral("Day Shift"), 7}});
    EditRow(polling, 1, {{QStringLiteral("Disabled"), true}, {QStringLiteral("Financial"), 1}});
    auto &detail = OpenDetail<TFrmEcrKwa3000Polling>(polling);
    EXPECT_EQ(detail.windowTitle(), QStringLiteral("Polling"));
    EXPECT_EQ(detail.edtNumber->text(), QStringLiteral("1"));
    EXPECT_EQ(detail.edtDescriptor->text(), QStringLiteral("NIGHT"));
    EXPECT_EQ(detail.edtDescriptor->maxLength(), 18);
    EXPECT_TRUE(detail.chkPrint->isChecked());
    EXPECT_EQ(detail.dtpTime->time(), QTime(23, 30));
    EXPECT_TRUE(detail.dtpTime->isEnabled());
    // The position in cbxLevels stands for a field: 0 is Financial, 2 Cashier, 3 PLU, 6 Product
    // Mix and 9 Day Shift. The stored number is the item index as well, so a Cashier of 2 selects
    // item 2, "2=PD to Date", and choosing item 0 stores 0.
    ASSERT_EQ(detail.cbxLevels.size(), 10);
    EXPECT_EQ(detail.cbxLevels[2]->currentText(), QStringLiteral("2=PD to Date")); // Cashier
    EXPECT_EQ(detail.cbxLevels[3]->currentText(), QStringLiteral("1=Daily")); // PLU
    EXPECT_EQ(detail.cbxLevels[0]->currentText(), QStringLiteral("0=No Polling"));
    EXPECT_EQ(detail.cbxLevels[9]->currentIndex(), -1); // 7 is no level
    // "No Pre-Poll" disables the time picker.
    detail.chkNoPrePoll->click();
    EXPECT_FALSE(detail.dtpTime->isEnabled());
    // The second click gives the picker back and leaves Disabled as it was stored, so the time set
    // below belongs to an enabled picker.
    detail.chkNoPrePoll->click();

    detail.cbxLevels[2]->setCurrentIndex(0);
    detail.cbxLevels[6]->setCurrentIndex(2); // Product Mix
    detail.dtpTime->setTime(QTime(6, 15));
    // Next stores the record before it moves on, so Row(0) already holds the changes while the
    // window shows record 2.
    detail.NextButtonClick();
    QVariantMap first = Row(0);
    EXPECT_EQ(first[QStringLiteral("Cashier")].toInt(), 0);
    EXPECT_EQ(first[QStringLiteral("Product Mix")].toInt(), 2);
    EXPECT_EQ(first[QStringLiteral("Time")].toTime(), QTime(6, 15));
    // A list with no item selected must not write its index: -1 or 0 here would mean that paging
    // through the records destroys a value the window cannot show.
    EXPECT_EQ(first[QStringLiteral("Day Shift")].toInt(), 7); // kept
    // The second row: its lists, and a picker disabled by its box.
    EXPECT_EQ(detail.edtNumber->text(), QStringLiteral("2"));
    EXPECT_EQ(detail.cbxLevels[0]->currentText(), QStringLiteral("1=Daily"));
    // This time nobody clicked the box. The state comes from the Disabled field of the record just
    // loaded.
    EXPECT_FALSE(detail.dtpTime->isEnabled());

    // Cancel stores nothing; Prev goes back.
    detail.cbxLevels[0]->setCurrentIndex(2);
    detail.btnCancelClick();
    EXPECT_EQ(Row(1)[QStringLiteral("Financial")].toInt(), 1);
    // The same window object is used again after Cancel, so it is shown and FormActivate is called
    // by hand. The table still stands on the second record, which is why Prev leads to number 1.
    detail.show();
    detail.FormActivate();
    detail.PrevButtonClick();
    EXPECT_EQ(detail.edtNumber->text(), QStringLiteral("1"));
    EXPECT_EQ(detail.cbxLevels[6]->currentText(), QStringLiteral("2=PD to Date"));
}

// --- Price table ------------------------------------------------------------------

TEST_F(TableRecordWindowsTest, PriceLevelCorrections)
{
    tEcrPrg &prices = Program(V0403, QStringLiteral("tEcrPrgKwa3000PriceTable"));
    QList<QVariantMap> rows;
    for (int n = 1; n <= 2; ++n) {
        QVariantMap row {{QStringLiteral("Number"), n}};
        // Gives each cell a value of its own, n * 10 + k: level 8 of row 1 is 18 and level 1 of
        // row 2 is 21. A level bound to the wrong field or row would show.
        for (int k = 1; k <= 8; ++k)
            row.insert(QStringLiteral("Price Level %1").arg(k), n * 10 + k);
        rows.append(row);
    }
    SetRows(prices, rows);
    auto &detail = OpenDetail<TFrmEcrPrgKwa3000PriceTableFm>(prices);
    // The corrections hang on focus changes, so the window has to be active before the first
    // setFocus.
    Activate(detail);
    ASSERT_EQ(detail.edtLevels.size(), 8);
    EXPECT_EQ(detail.edtNumber->maxLength(), UncutLength);
    EXPECT_EQ(detail.edtLevels[7]->maxLength(), UncutLength);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Price Level 8")).asFloat(), 18.0);

    // Levels 1 and 2 both too large: one message, level 1 corrected;
    // leaving a level again corrects level 2.
    const auto setLevels = [this](int first, double a, double b) {
        // Writes to the fields directly, past the edits. Typing could not bring two levels over
        // the limit together, because the first would be corrected on leaving its edit. The
        // argument first names a pair: 1 sets levels 1 and 2, 3 sets levels 3 and 4.
        table->fieldByName(QStringLiteral("Price Level %1").arg(first)).setAsFloat(a);
        table->fieldByName(QStringLiteral("Price Level %1").arg(first + 1)).setAsFloat(b);
    };
    // Reads the field of the open record, not the stored row, so a correction is seen before
    // anything is posted.
    const auto level = [this](int k) { return table->fieldByName(QStringLiteral("Price Level %1").arg(k)).asFloat(); };
    setLevels(1, 100000, 200000);
    detail.edtLevels[0]->setFocus();
    detail.edtLevels[5]->setFocus();
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Max value is 99,999.99")});
    EXPECT_DOUBLE_EQ(level(1), 99999.99);
    EXPECT_DOUBLE_EQ(level(2), 200000.0);
    // Going back to edit 0 means leaving edit 5, which is level 6 with a good value of 16. Level 2
    // is corrected all the same, so the check looks at other levels than the one being left.
    detail.edtLevels[0]->setFocus();
    EXPECT_DOUBLE_EQ(level(2), 99999.99);

    // Levels 3 and 4 both too large: two messages, both corrected.
    qsizetype before = answers.messages().size();
    // 99999.991 is over the limit by a thousandth and must be caught, so the value may not be
    // rounded to cents before it is compared.
    setLevels(3, 123456.5, 99999.991);
    detail.edtLevels[5]->setFocus();
    // mid(before) cuts off the messages of the earlier steps, and QStringList(2, text) is a list
    // holding that text twice.
    EXPECT_EQ(answers.messages().mid(before), QStringList(2, QStringLiteral("Max value is 99,999.99")));
    EXPECT_DOUBLE_EQ(level(3), 99999.99);
    EXPECT_DOUBLE_EQ(level(4), 99999.99);
    // A typed level: the limit itself stands.
    before = answers.messages().size();
    // edtLevels counts from 0, so edit 4 is level 5. A value equal to the limit raises no message;
    // 100000 in edit 6, level 7, raises one and is set back to 99999.99.
    TypeAndLeave(detail.edtLevels[4], QStringLiteral("99999.99"), detail.edtLevels[6]);
    EXPECT_EQ(answers.messages().size(), before);
    TypeAndLeave(detail.edtLevels[6], QStringLiteral("100000"), detail.edtLevels[7]);
    EXPECT_EQ(answers.messages().size(), before + 1);
    EXPECT_DOUBLE_EQ(level(7), 99999.99);

    detail.NextButtonClick();
    EXPECT_DOUBLE_EQ(Row(0)[QStringLiteral("Price Level 3")].toDouble(), 99999.99);
    EXPECT_EQ(detail.edtNumber->text(), QStringLiteral("2"));
    Type(detail.edtLevels[0], QStringLiteral("5"));
    detail.btnCancelClick();
    // Level 1 of row 2 was seeded as 2 * 10 + 1, and the 5 typed before Cancel must not have
    // reached the table.
    EXPECT_DOUBLE_EQ(Row(1)[QStringLiteral("Price Level 1")].toDouble(), 21.0);
}

// --- Price schedule ---------------------------------------------------------------

TEST_F(TableRecordWindowsTest, PriceScheduleDatesFollowTheBox)
{
    tEcrPrg &schedules = Program(V0403, QStringLiteral("tEcrPrgKwa3000PriceSchedule"));
    EditRow(schedules, 0,
        {{QStringLiteral("Start"), QDate(2026, 3, 1)}, {QStringLiteral("Stop"), QDate(2026, 3, 31)},
            {QStringLiteral("Start Time"), QTime(8, 0)}, {QStringLiteral("Stop Time"), QTime(18, 0)},
            {QStringLiteral("Disabled"), false}, {QStringLiteral("Monday"), true}});
    // Leaves the two times unset and gives dates that differ from those of the first row, so
    // pickers still showing the record before would be noticed.
    EditRow(schedules, 1,
        {{QStringLiteral("Start"), QDate(2025, 12, 24)}, {QStringLiteral("Stop"), QDate(2025, 12, 26)},
            {QStringLiteral("Disabled"), true}});
    auto &detail = OpenDetail<TFrmEcrPrgKwa3000PriceScheduleFm>(schedules);
    EXPECT_EQ(detail.edtNumber->text(), QStringLiteral("1"));
    EXPECT_EQ(detail.edtNumber->maxLength(), UncutLength);
    EXPECT_EQ(detail.dtpStart->date(), QDate(2026, 3, 1));
    EXPECT_EQ(detail.dtpStop->date(), QDate(2026, 3, 31));
    EXPECT_EQ(detail.dtpStartTime->time(), QTime(8, 0));
    EXPECT_EQ(detail.dtpStopTime->time(), QTime(18, 0));
    EXPECT_TRUE(detail.dtpStart->isEnabled());
    EXPECT_TRUE(Child<QCheckBox>(QStringLiteral("chkMonday"))->isChecked());
    detail.chkDisabled->click();
    EXPECT_FALSE(detail.dtpStart->isEnabled());
    EXPECT_FALSE(detail.dtpStop->isEnabled());
    // Back to enabled, so that the first record is stored as a schedule in use with its changed
    // stop.
    detail.chkDisabled->click();

    // Date and time are separate fields in this table, and each picker writes its own. A sale list
    // below keeps both in one value.
    detail.dtpStop->setDate(QDate(2026, 4, 30));
    detail.dtpStopTime->setTime(QTime(20, 30));
    detail.NextButtonClick();
    QVariantMap first = Row(0);
    EXPECT_EQ(first[QStringLiteral("Stop")].toDate(), QDate(2026, 4, 30));
    EXPECT_EQ(first[QStringLiteral("Stop Time")].toTime(), QTime(20, 30));
    // A disabled schedule shows its own dates and keeps them.
    EXPECT_EQ(detail.edtNumber->text(), QStringLiteral("2"));
    EXPECT_FALSE(detail.dtpStart->isEnabled());
    EXPECT_EQ(detail.dtpStart->date(), QDate(2025, 12, 24));
    // Nothing was touched on this record. Storing it must put back the dates the disabled pickers
    // show, 24 and 26 December, and no default or current date.
    detail.NextButtonClick();
    EXPECT_EQ(Row(1)[QStringLiteral("Start")].toDate(), QDate(2025, 12, 24));
    EXPECT_EQ(Row(1)[QStringLiteral("Stop")].toDate(), QDate(2025, 12, 26));
}

// --- Plain record windows ---------------------------------------------------------

TEST_F(TableRecordWindowsTest, PlainRecordWindowsStoreTheirFields)
{
    const struct
    {
        const char *firmware;
        const char *program;
        const char *edit;
        const char *field;
        // 0 means that the length is not checked for this edit.
        int maxLength;
        const char *typed;
        // A QVariant lets one table of cases hold text, whole numbers and weights, and Row's
        // values can be compared with it directly.
        QVariant stored;
    } cases[] = {
        {"tEcrKwa3000V0061", "tEcrPrgKwa3000ProductMix", "edtDescriptor", "Descriptor", 12, "BURGERS", QStringLiteral("BURGERS")},
        // A number edit cuts nothing typed.
        {"tEcrKwa3000V0061", "tEcrPrgKwa3000ProductMix", "edtPieceCount", "Piece Count/Unit", UncutLength, "12", 12},
        {"tEcrKwa3000V0061", "tEcrPrgKwa3000ProductMix", "edtUnitDescriptor", "Unit Descriptor", 4, "EA", QStringLiteral("EA")},
        {"tEcrKwa3000V0221", "tEcrPrgKwa3000TareTable", "edtDescriptor", "Descriptor", 8, "BOX", QStringLiteral("BOX")},
        // The register holds a whole weight.
        {"tEcrKwa3000V0221", "tEcrPrgKwa3000TareTable", "edtWeight", "Weight", 0, "25", 25.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.edit);
        tEcrPrg &prg = Program(QLatin1String(c.firmware), QLatin1String(c.program));
        QList<QVariantMap> rows;
        for (int n = 1; n <= 2; ++n)
            rows.append({{QStringLiteral("Number"), n}, {QStringLiteral("Descriptor"), QStringLiteral("D%1").arg(n)}});
        SetRows(prg, rows);
        TFrmEcrPrgMntGrd &grid = Open(prg);
        grid.btnDetailClick();
        // The cases have different detail classes, so the test works through their common base.
        // The class name from the meta object then proves that the grid opened the class the
        // program names.
        auto *detail = dynamic_cast<TFrmEcrPrgMntCtrlDtl *>(grid.DetailWindow());
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(QLatin1String(detail->metaObject()->className()), prg.DetailFormClass().Name());
        auto *edit = Child<kwa::dataui::DBEdit>(QLatin1String(c.edit));
        ASSERT_NE(edit, nullptr);
        if (c.maxLength > 0) {
            EXPECT_EQ(edit->maxLength(), c.maxLength);
        }
        EXPECT_EQ(Child<kwa::dataui::DBEdit>(QStringLiteral("edtNumber"))->text(), QStringLiteral("1"));
        EXPECT_EQ(Child<kwa::dataui::DBEdit>(QStringLiteral("edtDescriptor"))->text(), QStringLiteral("D1"));
        Type(edit, QLatin1String(c.typed));
        detail->NextButtonClick();
        EXPECT_EQ(Row(0)[QLatin1String(c.field)], c.stored);
        // The edits are the same objects after Next; they now show the second record, so D2 proves
        // the move.
        EXPECT_EQ(Child<kwa::dataui::DBEdit>(QStringLiteral("edtDescriptor"))->text(), QStringLiteral("D2"));
        Type(edit, QStringLiteral("9"));
        detail->btnCancelClick();
        EXPECT_EQ(Row(1)[QStringLiteral("Descriptor")].toString(), QStringLiteral("D2"));
        // For the descriptor edits the line above settles that Cancel stored nothing. For the
        // other fields the typed 9 must be absent, and no seeded row contains it.
        EXPECT_NE(Row(1)[QLatin1String(c.field)], QVariant(9));
        window.reset();
        table->close();
        table = nullptr;
    }
}

// --- Special item stock -----------------------------------------------------------

TEST_F(TableRecordWindowsTest, SpecialItemStockShowsTheItem)
{
    // Both programs come from one driver, so the items seeded here are the ones the stock window
    // looks its codes up in.
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0302"));
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")),
        {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 10}, {QStringLiteral("Descriptor"), QStringLiteral("TEA")}},
            {{QStringLiteral("Memory Number"), 2}, {QStringLiteral("PluCode"), 12}, {QStringLiteral("Descriptor"), QStringLiteral("CAKE")}}});
    tEcrPrg &stock = Program(ecr, QStringLiteral("tEcrPrgKwa3000SpItmStk"));
    // The first row names an item that exists and the second one, 77, does not, to show both
    // outcomes of the lookup.
    SetRows(stock,
        {{{QStringLiteral("Number"), 1}, {QStringLiteral("PLU Code"), 12}, {QStringLiteral("Stock"), 40}},
            {{QStringLiteral("Number"), 2}, {QStringLiteral("PLU Code"), 77}, {QStringLiteral("Out"), true}}});
    auto &detail = OpenDetail<TFrmEcrPrgKwa3000SplItmStkFm>(stock);
    EXPECT_EQ(detail.windowTitle(), QStringLiteral("Special Item Stock"));
    EXPECT_EQ(detail.edtPluCode->text(), QStringLiteral("12"));
    // Code 12 sits at memory number 2, so CAKE shows that the lookup goes by PluCode and not by
    // memory number.
    EXPECT_EQ(detail.lblPluDesc->text(), QStringLiteral("CAKE"));
    EXPECT_EQ(Child<QLineEdit>(QStringLiteral("edtStock"))->maxLength(), UncutLength);
    // Typing looks the code up as the keys are released.
    Type(detail.edtPluCode, QStringLiteral("10"));
    EXPECT_EQ(detail.lblPluDesc->text(), QStringLiteral("TEA"));
    // A text that is no code (yet) shows no item and no message while it
    // is typed: the field judges it when it is left.
    Type(detail.edtPluCode, QStringLiteral("x"));
    EXPECT_TRUE(answers.messages().isEmpty());
    EXPECT_EQ(detail.lblPluDesc->text(), QString());
    // A good code goes back in before Next, because Next leaves the record and the field would
    // then have to accept its text.
    Type(detail.edtPluCode, QStringLiteral("10"));
    detail.NextButtonClick();
    EXPECT_EQ(Row(0)[QStringLiteral("PLU Code")].toInt(), 10);
    // An item the table does not hold shows nothing.
    EXPECT_EQ(detail.edtPluCode->text(), QStringLiteral("77"));
    EXPECT_EQ(detail.lblPluDesc->text(), QString());
    EXPECT_TRUE(Child<QCheckBox>(QStringLiteral("chkOut"))->isChecked());
}

// --- Time activation --------------------------------------------------------------

TEST_F(TableRecordWindowsTest, TimeActivationPickersAndFinder)
{
    tEcrPrg &activate = Program(QStringLiteral("tEcrKwa3000V0061"), QStringLiteral("tEcrPrgKwa3000TimeActivate"));
    EditRow(activate, 0,
        {{QStringLiteral("Function Code"), 12}, {QStringLiteral("Start Time"), QTime(7, 45)},
            {QStringLiteral("Stop Time"), QTime(0, 0)}, {QStringLiteral("Disable Stop"), true},
            {QStringLiteral("Every"), 3}, {QStringLiteral("Friday"), true}});
    auto &detail = OpenDetail<TFrmEcrPrgKwa3000TimeActivateFm>(activate);
    EXPECT_EQ(detail.windowTitle(), QStringLiteral("Time Activate"));
    EXPECT_EQ(detail.edtFunctionCode->text(), QStringLiteral("12"));
    EXPECT_EQ(detail.edtFunctionCode->maxLength(), UncutLength);
    EXPECT_EQ(detail.edtEvery->text(), QStringLiteral("3"));
    EXPECT_EQ(detail.dtpStartTime->time(), QTime(7, 45));
    EXPECT_TRUE(detail.dtpStartTime->isEnabled());
    // Disabled by the Disable Stop of the loaded record; the start picker beside it has no part in
    // that.
    EXPECT_FALSE(detail.dtpStopTime->isEnabled());
    EXPECT_TRUE(Child<QCheckBox>(QStringLiteral("chkFriday"))->isChecked());
    detail.chkDisableStop->click();
    EXPECT_TRUE(detail.dtpStopTime->isEnabled());

    // The finder: every key definition, sorted by title.
    QTableWidget *finder = detail.grdFunctionFinder;
    // Fatal, because the lines below read cells by row and need the table filled.
    ASSERT_EQ(finder->rowCount(), kwa::prg::FunctionKeyDefinitions().size());
    EXPECT_EQ(finder->columnWidth(0), 105);
    EXPECT_EQ(finder->columnWidth(1), 28);
    // Compares each title with the one above it, regardless of case. Equal titles are allowed,
    // hence the "less or equal".
    for (int row = 1; row < finder->rowCount(); ++row)
        ASSERT_LE(finder->item(row - 1, 0)->text().compare(finder->item(row, 0)->text(), Qt::CaseInsensitive), 0);
    // Column 1 holds the key number and column 0 its title. Looking the number up again must give
    // the same title, so sorting may not separate the two cells of a row.
    const int key = finder->item(0, 1)->text().toInt();
    EXPECT_EQ(kwa::prg::FunctionKeyTitle(key), finder->item(0, 0)->text());

    detail.dtpStopTime->setTime(QTime(22, 5));
    detail.btnOKClick(detail.btnOK);
    const QVariantMap row = Row(0);
    EXPECT_EQ(row[QStringLiteral("Stop Time")].toTime(), QTime(22, 5));
    EXPECT_FALSE(row[QStringLiteral("Disable Stop")].toBool());
    // The start time was not touched, and OK must store it as it was loaded.
    EXPECT_EQ(row[QStringLiteral("Start Time")].toTime(), QTime(7, 45));
}

// --- X mode -----------------------------------------------------------------------

TEST_F(TableRecordWindowsTest, XModeLevelsAndDateOrder)
{
    tEcrPrg &xmode = Program(QStringLiteral("tEcrKwa3000V0221"), QStringLiteral("tEcrPrgKwa3000XMode"));
    EditRow(xmode, 0,
        {{QStringLiteral("Keyboard Level"), 2}, {QStringLiteral("Date Order"), 2},
            {QStringLiteral("System Password"), 1234}, {QStringLiteral("Price Level"), 3},
            {QStringLiteral("Set Day Shift"), 12}});
    {
        // The reference has a block of its own because the window it refers to is destroyed by the
        // reset below, and a second window of the same class follows.
        auto &w = Open<TFmEcrPrgKwa3000XMode>(xmode);
        Activate(w);
        EXPECT_TRUE(w.btnExport->isVisible());
        EXPECT_EQ(w.edtKeyboardLevel->text(), QStringLiteral("2"));
        // The items of this list count from 1 while their indexes count from 0: a stored 2 is the
        // item at index 1.
        EXPECT_EQ(w.cbxDateOrder->currentText(), QStringLiteral("2 = DMY"));
        EXPECT_EQ(w.edtSystemPassword->maxLength(), UncutLength);
        EXPECT_EQ(w.edtSystemPassword->text(), QStringLiteral("1234"));
        EXPECT_EQ(w.edtPriceLevel->text(), QStringLiteral("3"));
        EXPECT_EQ(w.edtDayShift->text(), QStringLiteral("12"));
        // A typed level too large is corrected when it is left.
        TypeAndLeave(w.edtPriceLevel, QStringLiteral("9"), w.edtDayShift);
        EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Max Value is 8")});
        EXPECT_EQ(w.edtPriceLevel->text(), QStringLiteral("8"));
        // Cancel, so neither the typed 9 nor the corrected 8 becomes the stored price level.
        w.btnCancelClick();
    }
    window.reset();
    table->close();

    // Keyboard level 7 and price level 9: only the keyboard level first.
    EditRow(xmode, 0, {{QStringLiteral("Keyboard Level"), 7}, {QStringLiteral("Price Level"), 9}});
    auto &w = Open<TFmEcrPrgKwa3000XMode>(xmode);
    Activate(w);
    // Remembers how many messages there are, so the comparisons below see just those of the second
    // window.
    const qsizetype before = answers.messages().size();
    // The window opens on Keyboard Level: the user goes into it from
    // another field and leaves it.
    w.edtDayShift->setFocus();
    w.edtKeyboardLevel->setFocus();
    w.edtDayShift->setFocus();
    EXPECT_EQ(answers.messages().mid(before), QStringList {QStringLiteral("Max Value is 5")});
    EXPECT_EQ(w.edtKeyboardLevel->text(), QStringLiteral("5"));
    EXPECT_EQ(w.edtPriceLevel->text(), QStringLiteral("9"));
    // Keyboard Level is 5 by now, which is its limit and is accepted, so this round adds the price
    // message and no other.
    w.edtPriceLevel->setFocus();
    w.edtDayShift->setFocus();
    EXPECT_EQ(answers.messages().mid(before),
        (QStringList {QStringLiteral("Max Value is 5"), QStringLiteral("Max Value is 8")}));
    EXPECT_EQ(w.edtPriceLevel->text(), QStringLiteral("8"));

    // Index 2 is the third item and is stored as 3, one more than the index.
    w.cbxDateOrder->setCurrentIndex(2);
    w.btnOKClick(w.btnOK);
    const QVariantMap row = Row(0);
    EXPECT_EQ(row[QStringLiteral("Date Order")].toInt(), 3);
    EXPECT_EQ(row[QStringLiteral("Keyboard Level")].toInt(), 5);
    EXPECT_EQ(row[QStringLiteral("Price Level")].toInt(), 8);
}

TEST_F(TableRecordWindowsTest, XModeCancelStoresNothing)
{
    tEcrPrg &xmode = Program(V0403, QStringLiteral("tEcrPrgKwa3000XMode"));
    // Date Order 9 lies outside the list, and Day Shift 4 is the value that Cancel has to leave
    // alone.
    EditRow(xmode, 0, {{QStringLiteral("Date Order"), 9}, {QStringLiteral("Set Day Shift"), 4}});
    auto &w = Open<TFmEcrPrgKwa3000XMode>(xmode);
    // A stored order that is no item shows none and is kept by OK.
    EXPECT_EQ(w.cbxDateOrder->currentIndex(), -1);
    Type(w.edtDayShift, QStringLiteral("6"));
    w.btnCancelClick();
    EXPECT_EQ(Row(0)[QStringLiteral("Set Day Shift")].toInt(), 4);
    window.reset();
    table->close();
    // A new window on the same record, closed by OK without a change. No item is selected in the
    // date order list, and that must leave the 9 in place and not store a number made from index
    // -1.
    auto &again = Open<TFmEcrPrgKwa3000XMode>(xmode);
    again.btnOKClick(again.btnOK);
    EXPECT_EQ(Row(0)[QStringLiteral("Date Order")].toInt(), 9);
}

// --- Sale price lists -------------------------------------------------------------

class PluSaleWindowTest : public TableRecordWindowsTest
{
protected:
    void SetUp() override
    {
        // The base goes first, since Driver, Program and SetRows below are its services.
        TableRecordWindowsTest::SetUp();
        tEcr &ecr = Driver(V0403);
        // Items and lists come from the same driver, so the sale window and the later Send work on
        // one set of items.
        items = &Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU"));
        // Two descriptors contain TEA, which gives the search a second hit. The order by code (25,
        // 31, 40) also differs from the order by descriptor, so a change of sorting can be seen.
        SetRows(*items,
            {Item(1, 25, QStringLiteral("COFFEE"), 12.34), Item(2, 31, QStringLiteral("TEA"), 2.5),
                Item(3, 40, QStringLiteral("ICED TEA"), 3.0)});
        lists = &Program(ecr, QStringLiteral("tEcrPrgKwa3000PLUSale"));
    }

    static QVariantMap Item(int memory, int code, const QString &descriptor, double price)
    {
        return {{QStringLiteral("Memory Number"), memory}, {QStringLiteral("PluCode"), code},
            {QStringLiteral("Descriptor"), descriptor}, {QStringLiteral("PriceHalo"), price}};
    }

    static QStringList RowTexts(QTableWidget *grid, int row)
    {
        // Needs a cell item in each column, as it reads the text without asking. A blank row of
        // the list therefore has to consist of items with empty text, not of missing ones.
        QStringList texts;
        for (int column = 0; column < grid->columnCount(); ++column)
            texts.append(grid->item(row, column)->text());
        return texts;
    }

    // Moves the window's item cursor to an item code.
    static void GoToItem(TfrmEcrPrgKwa3000PLUSale &w, int code)
    {
        // Walks the window's own item table from the first record and stops with its cursor on the
        // wanted code. Moving the cursor in code is no click, so the click handler is called by
        // hand. Without a match the helper fails, and the fatal failure ends the helper, not the
        // test.
        kwa::db::Table *t = w.tblPLUActual();
        for (bool more = t->first(); more; more = t->next())
            if (t->fieldByName(QStringLiteral("PluCode")).asInteger() == code)
                return w.grdPLUCellClick();
        FAIL() << "no item " << code;
    }

    // Plain pointers to the programs the base hands out by reference. They are valid once SetUp
    // has run, and this class does not delete them.
    tEcrPrg *items = nullptr;
    tEcrPrg *lists = nullptr;
};

TEST_F(PluSaleWindowTest, PutsAListTogether)
{
    // Begin and end are each one date with time. The window splits them over a date and a time
    // picker and joins them again on storing.
    SetRows(*lists,
        {{{QStringLiteral("List Num"), 1}, {QStringLiteral("List Name"), QStringLiteral("MARCH")},
            {QStringLiteral("List Begin Date"), QDateTime(QDate(2026, 3, 1), QTime(8, 0))},
            {QStringLiteral("List End Date"), QDateTime(QDate(2026, 3, 31), QTime(18, 0))}}});
    auto &w = OpenDetail<TfrmEcrPrgKwa3000PLUSale>(*lists);
    EXPECT_EQ(w.edtListNum->text(), QStringLiteral("1"));
    EXPECT_EQ(w.edtListName->maxLength(), 20);
    EXPECT_EQ(w.dtpBegin->date(), QDate(2026, 3, 1));
    EXPECT_EQ(w.dtpEndTime->time(), QTime(18, 0));
    EXPECT_EQ(w.grdPLU->model()->rowCount(), 3);
    // A blank list: one empty row, which the first item fills.
    ASSERT_EQ(w.grdItems->rowCount(), 1);
    // The four columns are item code, descriptor, regular price and sale price.
    EXPECT_EQ(RowTexts(w.grdItems, 0), QStringList(4, QString()));
    GoToItem(w, 25);
    EXPECT_EQ(w.edtRegPrice->text(), QStringLiteral("12.34"));
    w.edtSalePrice->setText(QStringLiteral("1.5"));
    w.btnAddClick();
    ASSERT_EQ(w.grdItems->rowCount(), 1);
    EXPECT_EQ(RowTexts(w.grdItems, 0),
        (QStringList {QStringLiteral("25"), QStringLiteral("COFFEE"), QStringLiteral("12.34"), QStringLiteral("1.50")}));
    // A successful Add empties the price edit. After a refusal the text is still in it, so a test
    // sets the next price itself.
    EXPECT_TRUE(w.edtSalePrice->text().isEmpty());

    // The same item again, and a price that is no number, are refused.
    w.edtSalePrice->setText(QStringLiteral("1"));
    w.btnAddClick();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("This PLU is already in the sale list."));
    GoToItem(w, 31);
    w.edtSalePrice->setText(QStringLiteral("cheap"));
    w.btnAddClick();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("You have not entered a valid sale price."));
    // Neither refused attempt may leave a row behind, not even a partly filled one.
    EXPECT_EQ(w.grdItems->rowCount(), 1);
    w.edtSalePrice->setText(QStringLiteral("2.126"));
    w.btnAddClick();
    ASSERT_EQ(w.grdItems->rowCount(), 2);
    // Prices are rounded to two decimals as they enter the list: 2.126 becomes 2.13, just as 1.5
    // became 1.50.
    EXPECT_EQ(w.grdItems->item(1, 3)->text(), QStringLiteral("2.13"));

    // Price change of the selected row; none selected answers with the message.
    w.grdItems->setCurrentCell(0, 0);
    w.edtSalePrice->setText(QStringLiteral("0.99"));
    w.btnPriceChangeClick();
    EXPECT_EQ(w.grdItems->item(0, 3)->text(), QStringLiteral("0.99"));

    // Changes the day alone, so the stored end has to combine the new 2 April with the 18:00
    // already in the time picker.
    w.dtpEnd->setDate(QDate(2026, 4, 2));
    w.btnOKClick(w.btnOK);
    const QVariantMap row = Row(0);
    // The items are stored as text lines, each ended by CR LF. The first line is the number of
    // items, here 2, then come four lines per item: code, descriptor, regular price, sale price.
    // For the first one that is 25, COFFEE, 12.34 and the changed 0.99.
    EXPECT_EQ(row[QStringLiteral("List Items")].toByteArray(),
        QByteArray("2\r\n25\r\nCOFFEE\r\n12.34\r\n0.99\r\n31\r\nTEA\r\n2.50\r\n2.13\r\n"));
    EXPECT_EQ(row[QStringLiteral("List End Date")].toDateTime(), QDateTime(QDate(2026, 4, 2), QTime(18, 0)));
    EXPECT_EQ(row[QStringLiteral("List Begin Date")].toDateTime(), QDateTime(QDate(2026, 3, 1), QTime(8, 0)));

    // The sale price goes out while the list is in force.
    kwa::prg::SetClock([] { return QDateTime(QDate(2026, 3, 15), QTime(12, 0)); });
    // The clock says 15 March at noon, between the begin of 1 March 8:00 and the end of 2 April
    // 18:00, so the list applies.
    const QList<QByteArray> sent = Send(*items);
    // The clock is shared by the whole program. It is put back before the assertions, as a fatal
    // one would leave the test and keep the fixed time for the tests after it.
    kwa::prg::SetClock({});
    ASSERT_EQ(sent.size(), 1);
    // Four bytes from offset 18 carry the price. The digits 0000099 before the closing c are the
    // sale price of 0.99; the regular 12.34 would show 1234.
    EXPECT_EQ(sent[0].mid(2 + 16, 4).toHex(), QByteArray("0000099c"));
}

TEST_F(PluSaleWindowTest, RemovingTheOnlyItemStoresAnEmptyList)
{
    // The first list is seeded through SaleListItemsText, with code, descriptor, regular and sale
    // price in that order. The second has no bytes at all, which is a different stored form of an
    // empty list.
    SetRows(*lists,
        {{{QStringLiteral("List Num"), 1}, {QStringLiteral("List Items"), kwa::prg::SaleListItemsText({{31, QStringLiteral("TEA"), 2.5, 2.0}})}},
            {{QStringLiteral("List Num"), 2}, {QStringLiteral("List Items"), QByteArray()}}});
    auto &w = OpenDetail<TfrmEcrPrgKwa3000PLUSale>(*lists);
    ASSERT_EQ(w.grdItems->rowCount(), 1);
    EXPECT_EQ(w.grdItems->item(0, 1)->text(), QStringLiteral("TEA"));
    w.btnDeleteClick(); // no row selected: nothing
    EXPECT_EQ(w.grdItems->item(0, 1)->text(), QStringLiteral("TEA"));
    w.grdItems->setCurrentCell(0, 0);
    w.btnDeleteClick();
    // The count stays at 1: deleting the last item blanks its row and does not remove it, so the
    // list looks like a new one.
    ASSERT_EQ(w.grdItems->rowCount(), 1);
    EXPECT_EQ(RowTexts(w.grdItems, 0), QStringList(4, QString()));
    w.edtSalePrice->setText(QStringLiteral("3"));
    w.btnPriceChangeClick();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("There are no PLUs in your sale to edit"));
    // The refused price change leaves the typed price standing.
    EXPECT_EQ(w.edtSalePrice->text(), QStringLiteral("3"));
    w.NextButtonClick();
    // An emptied list is stored as its count line alone, "0" with CR LF, and not as an empty
    // value.
    EXPECT_EQ(Row(0)[QStringLiteral("List Items")].toByteArray(), QByteArray("0\r\n"));
    EXPECT_EQ(w.edtListNum->text(), QStringLiteral("2"));
    // The list stored without any bytes also opens as one blank row, so both forms of empty look
    // the same to the user.
    EXPECT_EQ(RowTexts(w.grdItems, 0), QStringList(4, QString()));
}

TEST_F(PluSaleWindowTest, FindFirstAndFindNext)
{
    SetRows(*lists, {{{QStringLiteral("List Num"), 1}}});
    auto &w = OpenDetail<TfrmEcrPrgKwa3000PLUSale>(*lists);
    // The search value is still empty here, and the search answers with a message before it looks
    // at any item.
    w.btnSearchClick();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Searching value is blank"));
    w.rbSearchBy[1]->setChecked(true); // Descriptor
    w.edtSearchValue->setText(QStringLiteral("tea"));
    w.btnSearchClick();
    // Lower case "tea" finds TEA, so case does not count. Item 31 comes before ICED TEA, item 40,
    // in the order by code.
    EXPECT_EQ(w.tblPLUActual()->fieldByName(QStringLiteral("PluCode")).asInteger(), 31);
    EXPECT_EQ(w.edtRegPrice->text(), QStringLiteral("2.50"));
    // Goes on from the item just found. ICED TEA matches as well, so the value may stand anywhere
    // in the descriptor.
    w.btnSearchNextClick();
    EXPECT_EQ(w.tblPLUActual()->fieldByName(QStringLiteral("PluCode")).asInteger(), 40);
    w.btnSearchNextClick();
    // Find Next and the first search have messages that differ in their capitals, "Item not found"
    // and "Item Not Found". Both are compared to the letter.
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Item not found"));
    w.edtSearchValue->setText(QStringLiteral("milk"));
    w.btnSearchClick();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Item Not Found"));
    w.rbSearchBy[2]->setChecked(true); // PluCode
    w.edtSearchValue->setText(QStringLiteral("40"));
    w.btnSearchClick();
    EXPECT_EQ(w.tblPLUActual()->fieldByName(QStringLiteral("Descriptor")).asString().trimmed(), QStringLiteral("ICED TEA"));

    // A column title orders the items by the index of that one field.
    const auto lastDescriptor = [&w] {
        // Shows the order in force by going to its last record: by code that is ICED TEA with 40,
        // by descriptor it is TEA, which sorts after COFFEE and ICED TEA. The call moves the
        // cursor, so nothing after it may count on the item found before.
        w.tblPLUActual()->last();
        return w.tblPLUActual()->fieldByName(QStringLiteral("Descriptor")).asString().trimmed();
    };
    EXPECT_EQ(lastDescriptor(), QStringLiteral("ICED TEA")); // by code
    w.grdPLUTitleClick(QStringLiteral("Descriptor"));
    EXPECT_EQ(lastDescriptor(), QStringLiteral("TEA"));
    w.grdPLUTitleClick(QStringLiteral("PriceHalo")); // no index: the order stays
    EXPECT_EQ(lastDescriptor(), QStringLiteral("TEA"));
}

} // namespace
