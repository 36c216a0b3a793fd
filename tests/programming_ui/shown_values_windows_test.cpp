#include "platform/dataui/db_grid.h"
#include "programming_ui/frm_ecr_prg_kwa3000_coupon.h"
#include "programming_ui/frm_ecr_prg_kwa3000_employee.h"
#include "programming_ui/frm_ecr_prg_kwa3000_lkup_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_macro_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_recipes_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_register_tables.h"
#include "programming_ui/frm_ecr_prg_kwa3000_sys_optns.h"
#include "registers/ecr_kwa3000.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QTest>
#include <QTimeEdit>
#include <QWheelEvent>

#include <functional>

// What a record window shows is what it stores and sends, driven as the
// user drives it on the offscreen platform: a new record stores every
// control's shown value; a control the user acted on stores what it shows,
// also when that equals what it first showed over a stored value it cannot
// show; every way of leaving the record (First, Last, Save, a row of the grid
// behind the window) posts what the window shows to the record it shows.

namespace {

using kwa::db::Table;

class ShownValuesWindowsTest : public ProgramWindowTest
{
protected:
    // The rows the register holds after the table was sent and received
    // back: what the sent bytes say.
    QList<QVariantMap> SentAndReceived(tEcrPrg &prg)
    {
        const QList<QByteArray> blocks = Send(prg);
        QList<QByteArray> frames;
        for (const QByteArray &block : blocks)
            frames.append(Frame(block.mid(2), uint8_t(block[1])));
        SetRows(prg, {});
        Receive(prg, frames);
        return Rows(prg);
    }

    // Chooses a list's item by the arrow keys, as the user does: each step
    // is a choice of the user's.
    static void ChooseByKeys(QComboBox *list, int index)
    {
        list->setFocus();
        while (list->currentIndex() < index)
            QTest::keyClick(list, Qt::Key_Down);
        while (list->currentIndex() > index)
            QTest::keyClick(list, Qt::Key_Up);
    }

    // A choice the user makes in a list by its keys: `first`, then `then`
    // (-1: the list left alone).
    struct ListChoice
    {
        int first = -1;
        int then = -1;
    };
    static void Choose(QComboBox *list, ListChoice choice)
    {
        if (choice.first < 0)
            return;
        ChooseByKeys(list, choice.first);
        ChooseByKeys(list, choice.then);
    }

    static void Wheel(QWidget *control, int delta)
    {
        QWheelEvent wheel(QPointF(5, 5), control->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(control, &wheel);
    }

    // A key as the user presses it: to the control that has the focus.
    static void Press(const QKeySequence &key)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keySequence(focus, key);
    }

    TFrmEcrPrgMntGrd *Grid() const { return dynamic_cast<TFrmEcrPrgMntGrd *>(window.get()); }

    // Types a value into the cell of a field in the grid's current row, the
    // row the record window behind it shows.
    void TypeIntoGrid(const QString &field, const QVariant &value)
    {
        kwa::dataui::DBGrid *grid = Grid()->DBGrid1;
        const QModelIndex cell = grid->model()->index(grid->gridModel()->cursorRow(), grid->columnOf(field));
        ASSERT_TRUE(grid->model()->setData(cell, value.toString()));
    }

    // After OK: the record holds `changes` and every other field as it was
    // stored before (a null as a null).
    static void ExpectStored(const QVariantMap &row, const QVariantMap &before, const QVariantMap &changes)
    {
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QVariant expected = changes.contains(it.key()) ? changes.value(it.key()) : it.value();
            const QVariant stored = row.value(it.key());
            EXPECT_EQ(stored.isNull(), expected.isNull()) << it.key().toStdString();
            if (!expected.isNull() && !stored.isNull()) {
                EXPECT_EQ(stored.toString(), expected.toString()) << it.key().toStdString();
            }
        }
    }

    void Close()
    {
        window.reset();
        if (table)
            table->close();
        table = nullptr;
    }

    tEcrPrg &Schedules(tEcr &ecr, const QList<QVariantMap> &rows)
    {
        static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.PriceSchedule = 8;
        tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000PriceSchedule"));
        SetRows(prg, rows);
        return prg;
    }
};

const QString ShownOnV0302 = QStringLiteral("tEcrKwa3000V0302");
const QString ShownOnV0403 = QStringLiteral("tEcrKwa3000V0403");

QVariantMap ScheduleRow(int number, const QVariant &start, bool disabled)
{
    return {{QStringLiteral("Number"), number}, {QStringLiteral("Start"), start},
        {QStringLiteral("Stop"), start}, {QStringLiteral("Disabled"), disabled},
        {QStringLiteral("Start Time"), QTime(number, 15)}, {QStringLiteral("Stop Time"), QTime(20, 0)}};
}

// --- A new record -----------------------------------------------------------------

// A new coupon, OK with nothing touched: its lists and Disable boxes store
// what they show, and the register gets that.
TEST_F(ShownValuesWindowsTest, NewCouponIsStoredAndSentAsShown)
{
    for (const char *firmware : {"V0061", "V0226", "V0302", "V0303", "V0304", "V0305"}) {
        SCOPED_TRACE(firmware);
        tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000") + QLatin1String(firmware));
        static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.Coupon = 3;
        tEcrPrg &coupons = Program(ecr, QStringLiteral("tEcrPrgKwa3000Coupon"));
        SetRows(coupons, {});
        auto &w = dynamic_cast<TFrmEcrPrgKwa3000Coupon &>(OpenWindow(coupons, true));
        EXPECT_EQ(w.cbxAllAny->currentText(), QStringLiteral("Any"));
        EXPECT_TRUE(w.chkStartDisable->isChecked());
        EXPECT_TRUE(w.chkEndDisable->isChecked());
        w.btnOK->click();
        Close();
        const QList<QVariantMap> stored = Rows(coupons);
        ASSERT_EQ(stored.size(), 1);
        // The boxes are the table's alone: the register gets no date.
        EXPECT_TRUE(stored[0].value(QStringLiteral("StartDisable")).toBool());
        EXPECT_TRUE(stored[0].value(QStringLiteral("EndDisable")).toBool());
        for (const QVariantMap &row : {stored[0], SentAndReceived(coupons).value(0)}) {
            EXPECT_EQ(row.value(QStringLiteral("AllAny")).toInt(), 2);
            for (int k = 1; k <= TFrmEcrPrgKwa3000Coupon::Links; ++k)
                EXPECT_EQ(row.value(QStringLiteral("PluDc%1").arg(k)).toInt(), 1) << k;
            for (const char *field : {"StartMonth", "StartDay", "StartYear", "EndMonth", "EndDay", "EndYear"})
                EXPECT_EQ(row.value(QLatin1String(field)).toInt(), 0) << field;
        }
    }
}

// --- A control the user acted on ------------------------------------------------

// A choice equal to what the list first showed over a value it cannot show
// is the user's choice: stored as shown.
TEST_F(ShownValuesWindowsTest, ListsStoreTheUsersChoiceEvenWhenItIsWhatTheyFirstShowed)
{
    tEcr &ecr = Driver(ShownOnV0302);
    static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.Coupon = 3;
    tEcrPrg &coupons = Program(ecr, QStringLiteral("tEcrPrgKwa3000Coupon"));
    SetRows(coupons,
        {{{QStringLiteral("Number"), 1}, {QStringLiteral("AllAny"), 99}, {QStringLiteral("PluDc1"), 99},
            {QStringLiteral("PluDc2"), 0}, {QStringLiteral("PluDc3"), 99}}});
    auto &coupon = dynamic_cast<TFrmEcrPrgKwa3000Coupon &>(OpenWindow(coupons, true));
    EXPECT_EQ(coupon.cbxAllAny->currentText(), QStringLiteral("Any"));
    ChooseByKeys(coupon.cbxAllAny, 0);
    ChooseByKeys(coupon.cbxAllAny, 1);
    for (int i : {0, 1}) {
        ChooseByKeys(coupon.cbxLink[i], 1);
        ChooseByKeys(coupon.cbxLink[i], 0);
    }
    coupon.btnOK->click();
    Close();
    for (const QVariantMap &row : {Rows(coupons)[0], SentAndReceived(coupons).value(0)}) {
        EXPECT_EQ(row.value(QStringLiteral("AllAny")).toInt(), 2);
        EXPECT_EQ(row.value(QStringLiteral("PluDc1")).toInt(), 1);
        EXPECT_EQ(row.value(QStringLiteral("PluDc2")).toInt(), 1);
    }
    // The list left alone keeps the value it cannot show.
    EXPECT_EQ(Rows(coupons)[0].value(QStringLiteral("PluDc3")).toInt(), 99);

    tEcrPrg &options = Program(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions"));
    SetRows(options, {{{QStringLiteral("Reg Num"), 5}, {QStringLiteral("Decimal Point"), 99}}});
    auto &w = dynamic_cast<TfrmEcrPrgKwa3000SysOptns &>(OpenWindow(options, false));
    EXPECT_EQ(w.cmbDecimalPoint->currentText(), QStringLiteral("2"));
    ChooseByKeys(w.cmbDecimalPoint, 0);
    ChooseByKeys(w.cmbDecimalPoint, 1);
    w.btnOK->click();
    Close();
    EXPECT_EQ(Rows(options)[0].value(QStringLiteral("Decimal Point")).toInt(), 2);
}

// A picker over a date it cannot show (null, empty) that the user stepped
// up and back down, by keys or wheel, stores the date it shows; so do the
// pickers a user enables by turning the Disable box off.
TEST_F(ShownValuesWindowsTest, PriceScheduleStoresAndSendsTheDatesItShows)
{
    enum class Act
    {
        Keys,
        Wheel,
        EnableSchedule,
    };
    struct Case
    {
        const char *name;
        QVariant start;
        bool disabled;
        Act act;
    };
    const Case cases[] = {
        {"null, day up and down by keys", QVariant(QMetaType(QMetaType::QDate)), false, Act::Keys},
        {"empty, day up and down by keys", QDate(1899, 12, 30), false, Act::Keys},
        {"null, wheel up and down", QVariant(QMetaType(QMetaType::QDate)), false, Act::Wheel},
        {"disabled and empty, enabled", QDate(1899, 12, 30), true, Act::EnableSchedule},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEcr &ecr = Driver(ShownOnV0403);
        tEcrPrg &schedules = Schedules(ecr, {ScheduleRow(1, c.start, c.disabled)});
        auto &w = dynamic_cast<TFrmEcrPrgKwa3000PriceScheduleFm &>(OpenWindow(schedules, true));
        switch (c.act) {
        case Act::Keys:
            w.dtpStart->setFocus();
            w.dtpStart->setCurrentSection(QDateTimeEdit::DaySection);
            QTest::keyClick(w.dtpStart, Qt::Key_Up);
            QTest::keyClick(w.dtpStart, Qt::Key_Down);
            break;
        case Act::Wheel:
            w.dtpStart->setFocus();
            Wheel(w.dtpStart, 120);
            Wheel(w.dtpStart, -120);
            break;
        case Act::EnableSchedule:
            QTest::mouseClick(w.chkDisabled, Qt::LeftButton);
            EXPECT_TRUE(w.dtpStart->isEnabled());
            break;
        }
        const QDate start = w.dtpStart->date();
        const QDate stop = w.dtpStop->date();
        EXPECT_TRUE(kwa::prg::IsRegisterDate(start));
        w.btnOK->click();
        Close();
        const QVariantMap stored = Rows(schedules)[0];
        const QVariantMap sent = SentAndReceived(schedules).value(0);
        for (const QVariantMap &row : {stored, sent}) {
            EXPECT_EQ(row.value(QStringLiteral("Start")).toDate(), start);
            EXPECT_FALSE(row.value(QStringLiteral("Disabled")).toBool());
        }
        if (c.act == Act::EnableSchedule)
            EXPECT_EQ(sent.value(QStringLiteral("Stop")).toDate(), stop);
        else
            EXPECT_EQ(stored.value(QStringLiteral("Stop")).toDate(), c.start.toDate()) << "a picker left alone";
    }
}

// --- Lists and code boxes over values they cannot show ---------------------------

// The polling levels: a level the user chose is stored, also the one the list
// first showed; a list left alone leaves its level as stored, one it has no
// item for or one the user typed into the grid behind the window.
TEST_F(ShownValuesWindowsTest, PollingStoresTheLevelsTheUserChose)
{
    struct Case
    {
        const char *name;
        QVariant stored;
        ListChoice choice;
        QVariant typedInGrid;
        QVariant expected;
    };
    const Case cases[] = {
        {"99, 1 then 0", 99, {1, 0}, {}, 0},
        {"null, 2 then 0", QVariant(), {2, 0}, {}, 0},
        {"99, left alone", 99, {}, {}, 99},
        {"1, 2 typed into the grid", 1, {}, 2, 2},
    };
    const QString field = QStringLiteral("Financial");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEcrPrg &polling = Program(ShownOnV0403, QStringLiteral("tEcrPrgKwa3000Polling"));
        SetRows(polling, {{{QStringLiteral("Number"), 1}, {field, c.stored}}});
        const QVariantMap before = Rows(polling)[0];
        auto &w = dynamic_cast<TFrmEcrKwa3000Polling &>(OpenWindow(polling, true));
        Choose(w.cbxLevels[0], c.choice);
        if (c.typedInGrid.isValid())
            TypeIntoGrid(field, c.typedInGrid);
        w.btnOK->click();
        Close();
        ExpectStored(Rows(polling)[0], before, {{field, c.expected}});
    }
}

// The X mode's date order, as the polling levels.
TEST_F(ShownValuesWindowsTest, XModeStoresTheDateOrderTheUserChose)
{
    struct Case
    {
        const char *name;
        QVariant stored;
        ListChoice choice;
        QVariant expected;
    };
    const Case cases[] = {
        {"0, 3 = YMD then 1 = MDY", 0, {2, 0}, 1},
        {"99, left alone", 99, {}, 99},
    };
    const QString field = QStringLiteral("Date Order");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEcrPrg &xMode = Program(ShownOnV0403, QStringLiteral("tEcrPrgKwa3000XMode"));
        SetRows(xMode, {{{field, c.stored}}});
        const QVariantMap before = Rows(xMode)[0];
        auto &w = dynamic_cast<TFmEcrPrgKwa3000XMode &>(OpenWindow(xMode, false));
        Choose(w.cbxDateOrder, c.choice);
        w.btnOK->click();
        Close();
        ExpectStored(Rows(xMode)[0], before, {{field, c.expected}});
    }
}

// An employee's jobs and rates: a pair the user chose in stores its position,
// also the one it first showed (a null shows as "0", "Not Assigned"); a pair
// left alone leaves its field as stored, a null or a number the user typed
// into the grid behind the window.
TEST_F(ShownValuesWindowsTest, EmployeeStoresTheJobsAndRatesTheUserChose)
{
    struct Case
    {
        const char *name;
        const char *field;
        QVariant stored;
        const char *list;
        ListChoice choice;
        QVariant typedInGrid;
        QVariant expected;
    };
    const Case cases[] = {
        {"null job, left alone", "Job Code1", QVariant(), nullptr, {}, {}, QVariant()},
        {"null job, by name 3 then Not Assigned", "Job Code1", QVariant(), "cbxDesc1", {3, 0}, {}, 0},
        {"rate 99, by number 1 then 0", "Pay Rate2", 99, "cbxRCode2", {1, 0}, {}, 0},
        {"job 3, 5 typed into the grid", "Job Code2", 3, nullptr, {}, 5, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEcrPrg &employees = Program(ShownOnV0403, QStringLiteral("tEcrPrgKwa3000Employee"));
        const QString field = QLatin1String(c.field);
        SetRows(employees,
            {{{QStringLiteral("Number"), 1}, {QStringLiteral("Name"), QStringLiteral("ANNA")}, {field, c.stored}}});
        const QVariantMap before = Rows(employees)[0];
        auto &w = dynamic_cast<TfrmEcrPrgKwa3000Employee &>(OpenWindow(employees, true));
        ASSERT_EQ(w.cbxJob[0]->count(), 21);
        if (c.list)
            Choose(w.findChild<QComboBox *>(QLatin1String(c.list)), c.choice);
        if (c.typedInGrid.isValid())
            TypeIntoGrid(field, c.typedInGrid);
        w.btnOK->click();
        Close();
        ExpectStored(Rows(employees)[0], before, {{field, c.expected}});
    }
}

// A look-up's type and codes: a type the user chose is stored, also the one
// first shown over a type it cannot show; a code typed back to what its box
// first showed over a null is stored; a type left alone stays as stored.
TEST_F(ShownValuesWindowsTest, LookUpStoresTheTypeAndCodesTheUserGave)
{
    const QString type = QStringLiteral("Lookup Type");
    const QString code2 = QStringLiteral("Function/Menu Code2");
    struct Case
    {
        const char *name;
        QVariant stored; // the type
        std::function<void(TFrmEcrPrgKwa3000LkupFm &)> act;
        QVariantMap expected;
    };
    const auto chooseType = [](TFrmEcrPrgKwa3000LkupFm &w, int index) {
        w.rbType[index]->setFocus();
        QTest::keyClick(w.rbType[index], Qt::Key_Space);
    };
    const Case cases[] = {
        {"null code, 5 then 0 typed", 0,
            [](TFrmEcrPrgKwa3000LkupFm &w) {
                TypeInto(w.edtFuncMenuCode[1], QStringLiteral("5"));
                TypeInto(w.edtFuncMenuCode[1], QStringLiteral("0"));
            },
            {{code2, 0}}},
        {"null type, left alone", QVariant(), [](TFrmEcrPrgKwa3000LkupFm &) {}, {}},
        {"type 7, PLU then Function", 7,
            [&](TFrmEcrPrgKwa3000LkupFm &w) {
                chooseType(w, 1);
                chooseType(w, 0);
            },
            {{type, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEcrPrg &lookups = Program(ShownOnV0403, QStringLiteral("tEcrPrgKwa3000Lkup"));
        SetRows(lookups,
            {{{QStringLiteral("PluCode"), 1}, {type, c.stored}, {QStringLiteral("Function/Menu Code1"), 20},
                {code2, QVariant()}}});
        const QVariantMap before = Rows(lookups)[0];
        ASSERT_TRUE(before.value(code2).isNull());
        auto &w = dynamic_cast<TFrmEcrPrgKwa3000LkupFm &>(OpenWindow(lookups, true));
        EXPECT_TRUE(w.rbType[0]->isChecked());
        EXPECT_EQ(w.edtFuncMenuCode[1]->text(), QStringLiteral("0"));
        c.act(w);
        w.btnOK->click();
        Close();
        ExpectStored(Rows(lookups)[0], before, c.expected);
    }
}

// --- Lists of steps and lines of a record ----------------------------------------

// A macro's keystrokes: a list left alone keeps every step as stored (the
// steps after its first 0, which it does not show, and nulls); a list the user
// changed by its buttons stores what it shows, zeros after its end, also when
// it is back to what it first showed; a new macro stores what its list shows.
TEST_F(ShownValuesWindowsTest, MacroStoresItsKeystrokesOnceTheUserChangedThem)
{
    const auto step = [](int position) { return TfrmEcrPrgKwa3000MacroFm::KeystrokeField(position); };
    // Every step 0 but those given.
    const auto steps = [&](const QMap<int, int> &keys) {
        QVariantMap row;
        for (int position = 1; position <= TfrmEcrPrgKwa3000MacroFm::Keystrokes; ++position)
            row.insert(step(position), keys.value(position, 0));
        return row;
    };
    struct Case
    {
        const char *name;
        bool stored; // a stored macro 5, 0, 7 (steps 4 on null), else none
        std::function<void(TfrmEcrPrgKwa3000MacroFm &)> act;
        QVariantMap expected; // the changes to the stored row, or the new row
    };
    const Case cases[] = {
        {"stored, left alone", true, [](TfrmEcrPrgKwa3000MacroFm &) {}, {}},
        {"stored, key 9 clicked and removed again", true,
            [](TfrmEcrPrgKwa3000MacroFm &w) {
                QTest::mouseClick(w.btnKey[8], Qt::LeftButton);
                QTest::mouseClick(w.btnRemoveLast, Qt::LeftButton);
            },
            steps({{1, 5}})},
        {"stored, key 9 clicked", true,
            [](TfrmEcrPrgKwa3000MacroFm &w) { QTest::mouseClick(w.btnKey[8], Qt::LeftButton); },
            steps({{1, 5}, {2, 9}})},
        {"stored, cleared", true,
            [](TfrmEcrPrgKwa3000MacroFm &w) { QTest::mouseClick(w.btnClearList, Qt::LeftButton); }, steps({})},
        {"new, left alone", false, [](TfrmEcrPrgKwa3000MacroFm &) {}, steps({})},
        {"new, key 120 clicked", false,
            [](TfrmEcrPrgKwa3000MacroFm &w) { QTest::mouseClick(w.btnKey[119], Qt::LeftButton); },
            steps({{1, 120}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEcrPrg &macros = Program(ShownOnV0403, QStringLiteral("tEcrPrgKwa3000Macro"));
        QList<QVariantMap> rows;
        if (c.stored)
            rows.append({{QStringLiteral("Macro"), 1}, {step(1), 5}, {step(2), 0}, {step(3), 7}});
        SetRows(macros, rows);
        const QVariantMap before = Rows(macros).value(0);
        ASSERT_TRUE(!c.stored || before.value(step(4)).isNull());
        auto &w = dynamic_cast<TfrmEcrPrgKwa3000MacroFm &>(OpenWindow(macros, true));
        if (!c.stored)
            table->fieldByName(QStringLiteral("Macro")).setAsInteger(1);
        EXPECT_EQ(w.lstKeystrokes->count(), c.stored ? 1 : 0);
        c.act(w);
        w.btnOK->click();
        Close();
        const QList<QVariantMap> after = Rows(macros);
        ASSERT_EQ(after.size(), 1);
        ExpectStored(after[0], c.stored ? before : c.expected, c.stored ? c.expected : QVariantMap());
        // The 7 after the first 0 goes back to the register as it came.
        if (c.stored && c.expected.isEmpty()) {
            EXPECT_EQ(SentAndReceived(macros).value(0).value(step(3)).toInt(), 7);
        }
    }
}

// A recipe's lines: a type list or number box left alone keeps its field as
// stored, a null as a null (shown as "Invt. Item" and "0"); one the user acted
// on stores what it shows, also back to what it first showed; a new recipe
// stores every line as shown.
TEST_F(ShownValuesWindowsTest, RecipeStoresTheLinesTheUserGave)
{
    using Recipes = TFrmEcrPrgKwa3000RecipesFm;
    const auto field = [](const char *stem, int line) { return Recipes::LineField(stem, line); };
    struct Case
    {
        const char *name;
        bool stored; // a stored recipe: line 1 null, line 2 recipe 7, else none
        std::function<void(Recipes &)> act;
        QVariantMap expected; // the changes to the stored row, or the new row
    };
    QVariantMap newRecipe;
    for (int line = 1; line <= Recipes::Lines; ++line) {
        newRecipe.insert(field("InvtNum", line), 0);
        newRecipe.insert(field("Linked", line), false);
    }
    QVariantMap newWithLine3 = newRecipe;
    newWithLine3.insert(field("InvtNum", 3), 12);
    newWithLine3.insert(field("Linked", 3), true);
    const Case cases[] = {
        {"stored, left alone", true, [](Recipes &) {}, {}},
        {"stored, number 1 typed 5 then 0", true,
            [](Recipes &w) {
                TypeInto(w.edtNum[0], QStringLiteral("5"));
                TypeInto(w.edtNum[0], QStringLiteral("0"));
            },
            {{field("InvtNum", 1), 0}}},
        {"stored, type 1 another recipe then inventory item", true,
            [](Recipes &w) {
                ChooseByKeys(w.cbxType[0], 1);
                ChooseByKeys(w.cbxType[0], 0);
            },
            {{field("Linked", 1), false}}},
        {"stored, type 2 inventory item", true, [](Recipes &w) { ChooseByKeys(w.cbxType[1], 0); },
            {{field("Linked", 2), false}}},
        {"new, left alone", false, [](Recipes &) {}, newRecipe},
        {"new, line 3 another recipe 12", false,
            [](Recipes &w) {
                ChooseByKeys(w.cbxType[2], 1);
                TypeInto(w.edtNum[2], QStringLiteral("12"));
            },
            newWithLine3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEcr &ecr = Driver(ShownOnV0302);
        SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000InvtItm")),
            {{{QStringLiteral("Number"), 1}, {QStringLiteral("Descriptor"), QStringLiteral("FLOUR")}}});
        tEcrPrg &recipes = Program(ecr, QStringLiteral("tEcrPrgKwa3000Recipes"));
        QList<QVariantMap> rows;
        if (c.stored)
            rows.append({{QStringLiteral("Number"), 1}, {QStringLiteral("Descriptor"), QStringLiteral("BREAD")},
                {field("InvtNum", 2), 7}, {field("Linked", 2), true}});
        SetRows(recipes, rows);
        const QVariantMap before = Rows(recipes).value(0);
        ASSERT_TRUE(
            !c.stored || (before.value(field("InvtNum", 1)).isNull() && before.value(field("Linked", 1)).isNull()));
        auto &w = dynamic_cast<Recipes &>(OpenWindow(recipes, true));
        if (!c.stored)
            table->fieldByName(QStringLiteral("Number")).setAsInteger(1);
        EXPECT_EQ(w.edtNum[0]->text(), QStringLiteral("0"));
        EXPECT_EQ(w.cbxType[0]->currentIndex(), 0);
        c.act(w);
        w.btnOK->click();
        Close();
        const QList<QVariantMap> after = Rows(recipes);
        ASSERT_EQ(after.size(), 1);
        ExpectStored(after[0], c.stored ? before : c.expected, c.stored ? c.expected : QVariantMap());
    }
}

// --- Every way of leaving the record --------------------------------------------

// First, Last and Save by their keys post the picker the user changed, as
// OK, Next and Prev do, then show the record they lead to.
TEST_F(ShownValuesWindowsTest, FirstLastAndSaveStoreWhatTheWindowShows)
{
    struct Case
    {
        QKeySequence key;
        int shownAfter; // the row the window shows afterwards
    };
    const Case cases[] = {{QKeySequence(Qt::CTRL | Qt::Key_F), 0}, {QKeySequence(Qt::CTRL | Qt::Key_L), 2},
        {QKeySequence(Qt::CTRL | Qt::Key_S), 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toString().toStdString());
        tEcr &ecr = Driver(ShownOnV0403);
        tEcrPrg &schedules = Schedules(ecr,
            {ScheduleRow(1, QDate(2026, 1, 1), false), ScheduleRow(2, QDate(2026, 2, 1), false),
                ScheduleRow(3, QDate(2026, 3, 1), false)});
        auto &w = dynamic_cast<TFrmEcrPrgKwa3000PriceScheduleFm &>(OpenWindow(schedules, true));
        w.NextButtonClick();
        ASSERT_EQ(w.edtNumber->text(), QStringLiteral("2"));
        w.dtpStartTime->setFocus();
        w.dtpStartTime->setCurrentSection(QDateTimeEdit::HourSection);
        QTest::keyClick(w.dtpStartTime, Qt::Key_Up);
        EXPECT_EQ(w.dtpStartTime->time(), QTime(3, 15));
        Press(c.key);
        const QList<QVariantMap> stored = Stored();
        EXPECT_EQ(stored[1].value(QStringLiteral("Start Time")).toTime(), QTime(3, 15));
        EXPECT_EQ(stored[0].value(QStringLiteral("Start Time")).toTime(), QTime(1, 15));
        EXPECT_EQ(stored[2].value(QStringLiteral("Start Time")).toTime(), QTime(3, 15));
        EXPECT_EQ(w.edtNumber->text(), QString::number(c.shownAfter + 1));
        EXPECT_EQ(w.dtpStartTime->time(), stored[c.shownAfter].value(QStringLiteral("Start Time")).toTime());
        Close();
    }
}

// A row of the grid clicked behind the record window: the window posts the
// record it shows, then shows the row clicked; its OK stores nothing of the
// first record into the second.
TEST_F(ShownValuesWindowsTest, GridRowClickedBehindTheRecordWindowPostsTheShownRecordFirst)
{
    tEcr &ecr = Driver(ShownOnV0403);
    tEcrPrg &schedules
        = Schedules(ecr, {ScheduleRow(1, QDate(2026, 1, 1), false), ScheduleRow(2, QDate(2026, 2, 1), false)});
    auto &w = dynamic_cast<TFrmEcrPrgKwa3000PriceScheduleFm &>(OpenWindow(schedules, true));
    w.dtpStart->setFocus();
    w.dtpStart->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(w.dtpStart, Qt::Key_Up);
    ASSERT_EQ(w.dtpStart->date(), QDate(2026, 1, 2));

    kwa::dataui::DBGrid *grid = Grid()->DBGrid1;
    const QRect cell = grid->visualRect(grid->model()->index(1, 0));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QList<QVariantMap> stored = Stored();
    EXPECT_EQ(stored[0].value(QStringLiteral("Start")).toDate(), QDate(2026, 1, 2));
    EXPECT_EQ(stored[1].value(QStringLiteral("Start")).toDate(), QDate(2026, 2, 1));
    EXPECT_EQ(w.edtNumber->text(), QStringLiteral("2"));
    EXPECT_EQ(w.dtpStart->date(), QDate(2026, 2, 1));

    w.btnOK->click();
    stored = Stored();
    EXPECT_EQ(stored[0].value(QStringLiteral("Start")).toDate(), QDate(2026, 1, 2));
    EXPECT_EQ(stored[1].value(QStringLiteral("Start")).toDate(), QDate(2026, 2, 1));
}

} // namespace
