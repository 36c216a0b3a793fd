// The dialogs of the reports as the keyboard meets them: each has a default
// button for Return and takes Escape for Cancel, and every button and
// labelled field has an Alt key of its own. Keys are pressed and released
// on the window that has the focus.
#include "registers/kwa3000_report_classes.h"
#include "reports/consolidation.h"
#include "reports/ecr_rpt_opt_kwa3000.h"
#include "reports/inventory_windows.h"
#include "tests/reports/reports_test_support.h"
#include "tests/support/window_keys.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

QPushButton *DefaultButtonOf(QWidget &window)
{
    for (QPushButton *button : window.findChildren<QPushButton *>())
        if (button->isDefault() && button->isVisible() && button->isEnabled())
            return button;
    return nullptr;
}

// A key pressed and released on the window that has the focus.
void Press(Qt::Key key)
{
    QWindow *focused = QGuiApplication::focusWindow();
    ASSERT_TRUE(focused) << "no window has the focus";
    QTest::keyClick(focused, key);
}

// What is wrong with the shown dialog's keys, one line each.
QStringList KeyFaults(QDialog &dialog)
{
    QStringList faults = kwa::test::WithoutAltKey(dialog) + kwa::test::KeyClashes(dialog);
    if (!DefaultButtonOf(dialog))
        faults << dialog.windowTitle() + QStringLiteral(": no default button");
    if (!dialog.testAttribute(Qt::WA_KeyboardFocusChange))
        faults << dialog.windowTitle() + QStringLiteral(": the focus is not drawn");
    return faults;
}

class ReportDialogKeys : public ReportsTest
{ };

// "Change File Name": Return is OK (the name typed is kept), Escape Cancel.
TEST_F(ReportDialogKeys, ChangeFileNameTakesReturnAndEscape)
{
    const QString file = root.file(QStringLiteral("INVT.DTA"));
    {
        TfrmChangeFile change;
        change.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&change));
        EXPECT_TRUE(KeyFaults(change).isEmpty()) << KeyFaults(change).join(u'\n').toStdString();
        change.edtFileName->setFocus();
        change.edtFileName->setText(file);
        Press(Qt::Key_Return);
        EXPECT_EQ(change.result(), QDialog::Accepted);
        EXPECT_EQ(GetInventoryFileName(), file);
    }
    TfrmChangeFile change;
    change.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&change));
    change.edtFileName->setText(file + QStringLiteral("X"));
    Press(Qt::Key_Escape);
    EXPECT_FALSE(change.isVisible());
    EXPECT_EQ(change.result(), QDialog::Rejected);
    EXPECT_EQ(GetInventoryFileName(), file);
}

// "Consolidation Ranges" and the report option windows of each kind.
TEST_F(ReportDialogKeys, ConsolidationAndReportOptionsHaveTheirKeys)
{
    {
        TfrmConsolidate ranges;
        ranges.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&ranges));
        EXPECT_TRUE(KeyFaults(ranges).isEmpty()) << KeyFaults(ranges).join(u'\n').toStdString();
        EXPECT_EQ(DefaultButtonOf(ranges), ranges.btnOK);
        Press(Qt::Key_Escape);
        EXPECT_EQ(ranges.result(), QDialog::Rejected);
    }
    std::unique_ptr<tEcrRpt> reports[] = {std::make_unique<tEcrRptKwa3000Ej>(),
        std::make_unique<tEcrRptKwa3000TimePeriod>(), std::make_unique<tEcrRptKwa3000TimeKeeping>(),
        std::make_unique<tEcrRptKwa3000Invt>()};
    for (const std::unique_ptr<tEcrRpt> &report : reports) {
        QStringList faults;
        bool escaped = false;
        QTimer::singleShot(0, [&] {
            auto *form = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!form) {
                faults << QStringLiteral("no option window");
                return;
            }
            (void)QTest::qWaitForWindowActive(form);
            faults = KeyFaults(*form);
            Press(Qt::Key_Escape);
            escaped = !form->isVisible();
            if (!escaped)
                form->reject();
        });
        EXPECT_FALSE(report->MntRptOpts());
        EXPECT_TRUE(escaped);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
}

} // namespace
