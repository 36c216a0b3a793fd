#include "platform/dataui/db_grid.h"
#include "platform/ui/alt_keys.h"
#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "tests/programming_ui/program_window_test_support.h"
#include "tests/support/window_keys.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// The keys of every program window, on the offscreen platform over real
// tables, sent as the window system sends them (to the control with the
// focus, through the shortcut map): each key does one thing, the window's
// keys run their commands instead of only moving the focus, and a window
// opens with the focus on its first field, shown as focused.

namespace {

// True for a grid or a cell editor of one.
bool InGrid(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (qobject_cast<QAbstractItemView *>(w))
            return true;
    return false;
}

class WindowKeysTest : public ProgramWindowTest
{
protected:
    // A key as the user presses it: to the control that has the focus.
    static void Press(const QKeySequence &key)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keySequence(focus, key);
    }

    void Close()
    {
        window.reset();
        if (table)
            table->close();
        table = nullptr;
    }

    // Why the window did not open on a field with its focus shown; empty
    // when it did. The keyboard layout window has no field: it opens on
    // its first level.
    static QString FocusFault(QWidget &w)
    {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != &w)
            return QStringLiteral("no focus in the window");
        if (!focus->isVisible())
            return QStringLiteral("the focus is on a hidden control ") + kwa::test::WhoIs(focus);
        if (qobject_cast<QAbstractButton *>(focus) && !qobject_cast<QCheckBox *>(focus) && !qobject_cast<QRadioButton *>(focus)
            && focus->objectName() != QLatin1String("btnLevel1"))
            return QStringLiteral("the focus is on the button ") + kwa::test::WhoIs(focus);
        if (!w.testAttribute(Qt::WA_KeyboardFocusChange))
            return QStringLiteral("the focus is not shown");
        return QString();
    }

    // The grid window's record window by Alt+D; when the key fails, by the
    // button, so that the record window's own keys are still tried.
    static TFrmEcrPrgMnt *OpenDetail(TFrmEcrPrgMntGrd &grid)
    {
        Press(QKeySequence(Qt::ALT | Qt::Key_D));
        TFrmEcrPrgMnt *detail = grid.DetailWindow();
        const bool opened = detail && detail->isVisible();
        EXPECT_TRUE(opened) << "Alt+D opens no record window";
        if (!opened) {
            grid.btnDetail->click();
            detail = grid.DetailWindow();
        }
        return detail;
    }

    struct Visit
    {
        QString firmware;
        QString program;
    };
    // Each maintenance window class with each record window class once, by
    // the first firmware whose programs bring them.
    QList<Visit> EveryMaintenanceWindow()
    {
        QList<Visit> visits;
        QStringList classes;
        for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
            tEcr &ecr = Driver(firmware->Name());
            QStringList names;
            ecr.PrgsToMaint(names);
            for (const QString &name : names) {
                const std::unique_ptr<tEcrPrg> prg = ecr.FindPrgByName(name);
                const QString cls = prg ? prg->MaintFormClass().Name() : QString();
                if (cls.isEmpty() || !PrgWindowRegistered(cls))
                    continue;
                // A grid window's record window is a class of its own.
                const QString both = cls + QLatin1Char('/') + prg->DetailFormClass().Name();
                if (classes.contains(both))
                    continue;
                classes << both;
                visits.append({firmware->Name(), prg->ClassName()});
            }
        }
        return visits;
    }
};

// Every maintenance window and every record window its grid's Detail opens:
// no key is held twice, every label that captions a field is its buddy and
// its Alt key puts the focus there, the window opens on its first field with
// the focus shown, Alt+D of a grid window opens its record window and Alt+A
// closes that again.
TEST_F(WindowKeysTest, EveryProgramWindowHoldsEachKeyOnceAndOpensOnItsFirstField)
{
    const QList<Visit> visits = EveryMaintenanceWindow();
    ASSERT_GE(visits.size(), 25);
    QStringList clashes;
    QStringList focusFaults;
    QStringList tabTraps;
    QStringList captions;
    int details = 0;
    for (const Visit &visit : visits) {
        SCOPED_TRACE(visit.program.toStdString());
        tEcrPrg &prg = Program(visit.firmware, visit.program);
        TFrmEcrPrgMnt &w = Open<TFrmEcrPrgMnt>(prg);
        Activate(w);
        clashes << kwa::test::KeyClashes(w);
        captions << kwa::test::CaptionsWithoutBuddy(w);
        if (const QString fault = FocusFault(w); !fault.isEmpty())
            focusFaults << visit.program + QStringLiteral(": ") + fault;
        tabTraps << kwa::test::TabTraps(w);
        // Its Alt keys, as the program gives them when a window shows,
        // pressed as the user presses them.
        kwa::ui::giveAltKeys(&w);
        captions << kwa::test::CaptionKeysMissTheirField(w);
        auto *grid = dynamic_cast<TFrmEcrPrgMntGrd *>(&w);
        if (grid && grid->btnDetail->isVisible()) {
            ++details;
            TFrmEcrPrgMnt *detail = OpenDetail(*grid);
            if (detail && detail->isVisible()) {
                Activate(*detail);
                clashes << kwa::test::KeyClashes(*detail);
                captions << kwa::test::CaptionsWithoutBuddy(*detail);
                if (const QString fault = FocusFault(*detail); !fault.isEmpty())
                    focusFaults << visit.program + QStringLiteral(" (record window): ") + fault;
                tabTraps << kwa::test::TabTraps(*detail);
                kwa::ui::giveAltKeys(detail);
                captions << kwa::test::CaptionKeysMissTheirField(*detail);
                Activate(*detail);
                Press(QKeySequence(Qt::ALT | Qt::Key_A));
                EXPECT_FALSE(detail->isVisible()) << "Alt+A does not close the record window";
            }
        }
        Close();
    }
    EXPECT_GE(details, 3);
    EXPECT_TRUE(clashes.isEmpty()) << clashes.join(u'\n').toStdString();
    EXPECT_TRUE(focusFaults.isEmpty()) << focusFaults.join(u'\n').toStdString();
    EXPECT_TRUE(tabTraps.isEmpty()) << tabTraps.join(u'\n').toStdString();
    EXPECT_TRUE(captions.isEmpty()) << captions.join(u'\n').toStdString();
}

// The Alt keys of a grid window and its record window, by what they do: the
// grid window's Alt+E writes the table's export file; the record window's
// Alt+O posts and closes it.
TEST_F(WindowKeysTest, AltKeysRunTheirCommands)
{
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000TaxTable"));
    auto &grid = Open<TFrmEcrPrgMntGrd>(prg);
    Activate(grid);
    Press(QKeySequence(Qt::ALT | Qt::Key_E));
    const QStringList said = answers.messages();
    EXPECT_FALSE(said.isEmpty()) << "Alt+E exports nothing";
    if (!said.isEmpty()) {
        EXPECT_TRUE(said.last().startsWith(QLatin1String("Data exported to "))) << said.last().toStdString();
        EXPECT_TRUE(QFile::exists(said.last().mid(17))) << said.last().toStdString();
    }

    TFrmEcrPrgMnt *detail = OpenDetail(grid);
    ASSERT_TRUE(detail && detail->isVisible());
    Activate(*detail);
    Press(QKeySequence(Qt::ALT | Qt::Key_O));
    EXPECT_FALSE(detail->isVisible()) << "Alt+O does not close the record window";
    EXPECT_EQ(detail->result(), QDialog::Accepted);
}

// What is typed into a window that has just opened goes into its first
// field: Space in Tax Control sets its first switch instead of pressing OK,
// digits typed into Tax Tables go into the grid's current cell.
TEST_F(WindowKeysTest, KeysTypedAtOnceGoToTheFirstField)
{
    {
        TFrmEcrPrgMnt &w
            = Open<TFrmEcrPrgMnt>(Program(QStringLiteral("tEcrKwa3000V0302"), QStringLiteral("tEcrPrgKwa3000TaxCtrl")));
        Activate(w);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        auto *check = qobject_cast<QCheckBox *>(focus);
        EXPECT_NE(check, nullptr) << kwa::test::WhoIs(focus).toStdString();
        const bool was = check && check->isChecked();
        QTest::keyClick(focus, Qt::Key_Space);
        EXPECT_TRUE(w.isVisible()) << "Space closed the window";
        if (check) {
            EXPECT_NE(check->isChecked(), was);
        }
        Close();
    }
    auto &grid = Open<TFrmEcrPrgMntGrd>(
        Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000TaxTable")));
    Activate(grid);
    EXPECT_TRUE(InGrid(QApplication::focusWidget())) << kwa::test::WhoIs(QApplication::focusWidget()).toStdString();
    // Each key to the control that has the focus then: the first opens the
    // cell's editor.
    for (const char c : {'1', '2'})
        QTest::keyClick(QApplication::focusWidget(), c);
    EXPECT_TRUE(grid.isVisible());
    QWidget *cell = QApplication::focusWidget();
    ASSERT_TRUE(cell && InGrid(cell)) << kwa::test::WhoIs(cell).toStdString();
    EXPECT_TRUE(cell->property("text").toString().contains(QLatin1String("12")))
        << kwa::test::WhoIs(cell).toStdString() << ": " << cell->property("text").toString().toStdString();
}

} // namespace
