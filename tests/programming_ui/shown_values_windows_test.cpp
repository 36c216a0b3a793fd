#include "platform/dataui/db_grid.h"
#include "programming_ui/frm_ecr_prg_kwa3000_coupon.h"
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
