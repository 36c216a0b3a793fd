// The report option windows: which controls each shows, the options they
// load and store, option 6 of the variants, and Cancel.
#include "registers/kwa3000_report_classes.h"
#include "reports/ecr_rpt_opt_kwa3000.h"
#include "tests/reports/reports_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

// Opens the real option window of a report class, operates its controls and checks which options
// the report holds afterwards. MntRptOpts blocks while its modal window is open, so Run schedules
// the work in advance and the test's function is called from inside the modal loop. The options
// are preset before Run and read after it. Checks on visibility belong inside the function,
// because controls are visible only while the window is shown.
class ReportOptions : public ReportsTest
{
protected:
    // Runs MntRptOpts; `act` works on the modal window, then presses the
    // button named.
    bool Run(tEcrRpt &report, const std::function<void(TfmEcrRptOptKwa3000 &)> &act, const char *button)
    {
        QString caption;
        // A zero timer fires once the modal window's event loop is running. The locals captured by
        // reference stay valid because MntRptOpts does not return before the window closes.
        QTimer::singleShot(0, [&] {
            auto *form = qobject_cast<TfmEcrRptOptKwa3000 *>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            // The title is read while the window is open and kept for the test to check
            // afterwards.
            caption = form->windowTitle();
            act(*form);
            // The click is what closes the window and lets MntRptOpts return: true for btnAccept
            // and false for btnCancel.
            QTest::mouseClick(form->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
        });
        const bool ok = report.MntRptOpts();
        lastCaption = caption;
        return ok;
    }
    QString lastCaption;
};

TEST_F(ReportOptions, TheBaseWindowLoadsAndStoresOptionsOneToFive)
{
    tEcrRptKwa3000Cashier report;
    report.SetOption(5, 1);
    // The base window has no control for option 6, so this value must come through Accept
    // untouched.
    report.SetOption(6, 9);
    EXPECT_TRUE(Run(report,
        [](TfmEcrRptOptKwa3000 &form) {
            EXPECT_EQ(form.rgpArea->ItemIndex(), 0);
            // With no range set beforehand, the window offers all registers, 1 to 24.
            EXPECT_EQ(form.OvcNFromReg->value(), 1);
            EXPECT_EQ(form.OvcNToReg->value(), 24);
            EXPECT_EQ(form.rgbRead->ItemIndex(), 1);
            // The casts give the different control types one common pointer type, which the list
            // needs.
            for (QWidget *w : {static_cast<QWidget *>(form.rgpArea), static_cast<QWidget *>(form.rgpPrintAtReg),
                     static_cast<QWidget *>(form.gbRange), static_cast<QWidget *>(form.rgbRead)})
                EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
            form.rgpArea->SetItemIndex(1);
            form.rgpPrintAtReg->SetItemIndex(1);
            form.OvcNFromReg->setValue(3);
            form.OvcNToReg->setValue(7);
            form.rgbRead->SetItemIndex(0);
        },
        "btnAccept"));
    EXPECT_EQ(lastCaption, report.RptName());
    // Each option was given a value different from the one loaded, so a control that is not stored
    // would be noticed.
    EXPECT_EQ(report.GetOption(1), 1);
    EXPECT_EQ(report.GetOption(2), 1);
    EXPECT_EQ(report.GetOption(3), 3);
    EXPECT_EQ(report.GetOption(4), 7);
    EXPECT_EQ(report.GetOption(5), 0);
    EXPECT_EQ(report.GetOption(6), 9);
}

TEST_F(ReportOptions, CancelLeavesEveryOptionUnchanged)
{
    tEcrRptKwa3000TimePeriod report;
    // A full copy is compared at the end, so a change to any option is caught, not just to the
    // three controls touched below.
    const auto before = report.IntOptions;
    EXPECT_FALSE(Run(report,
        [](TfmEcrRptOptKwa3000 &form) {
            form.rgpArea->SetItemIndex(1);
            form.OvcNFromReg->setValue(9);
            form.findChild<QCheckBox *>(QStringLiteral("cbxEatIn"))->setChecked(true);
        },
        "btnCancel"));
    EXPECT_EQ(report.IntOptions, before);
}

TEST_F(ReportOptions, VariantsShowTheirControlsAndStoreOptionSix)
{
    {
        tEcrRptKwa3000Ej report;
        EXPECT_TRUE(Run(report,
            [](TfmEcrRptOptKwa3000 &form) {
                EXPECT_FALSE(form.rgpArea->isVisible());
                EXPECT_FALSE(form.rgpPrintAtReg->isVisible());
                EXPECT_FALSE(form.OvcNToReg->isVisible());
                EXPECT_TRUE(form.OvcNFromReg->isVisible());
                // Only one number can be entered for this report, so it serves as both ends of the
                // range: 5 is stored in options 3 and 4.
                form.OvcNFromReg->setValue(5);
            },
            "btnAccept"));
        EXPECT_EQ(report.GetOption(3), 5);
        EXPECT_EQ(report.GetOption(4), 5);
    }
    {
        tEcrRptKwa3000TimePeriod report;
        report.SetOption(6, 1); // "Group" ticked before
        EXPECT_TRUE(Run(report,
            [](TfmEcrRptOptKwa3000 &form) {
                EXPECT_TRUE(form.findChild<QCheckBox *>(QStringLiteral("cbxGroup"))->isChecked());
                form.findChild<QCheckBox *>(QStringLiteral("cbxGroup"))->setChecked(false);
                form.findChild<QCheckBox *>(QStringLiteral("cbxEatIn"))->setChecked(true);
                form.findChild<QCheckBox *>(QStringLiteral("cbxTrack2"))->setChecked(true);
            },
            "btnAccept"));
        // Option 6 is a sum of bits, one for each box. Clearing Group removes its 1, and the two
        // boxes ticked add 2 and 16, which makes 18.
        EXPECT_EQ(report.GetOption(6), 18);
    }
    {
        tEcrRptKwa3000TimeKeeping report;
        EXPECT_TRUE(Run(report,
            [](TfmEcrRptOptKwa3000 &form) {
                // This report has no register range but still offers the read mode.
                EXPECT_FALSE(form.gbRange->isVisible());
                EXPECT_TRUE(form.rgbRead->isVisible());
                form.findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(true);
            },
            "btnAccept"));
        EXPECT_EQ(report.GetOption(6), 1);
    }
    {
        // Z2: the "Reports" group is hidden and option 6 goes back as loaded.
        tEcrRptKwa3000TimeKeepingZ2 report;
        report.SetOption(6, 1);
        EXPECT_TRUE(Run(report,
            [](TfmEcrRptOptKwa3000 &form) {
                EXPECT_FALSE(form.findChild<QGroupBox *>(QStringLiteral("gbReports"))->isVisible());
                // The box is changed although its group is hidden, to show that the stored value
                // comes from what was loaded and not from the box.
                form.findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(false);
            },
            "btnAccept"));
        EXPECT_EQ(report.GetOption(6), 1);
    }
    {
        // Reset mode only; the hidden controls store what they loaded.
        tEcrRptKwa3000Invt report;
        // Set to something other than the default, so that the check below can tell a kept value
        // from a reset one.
        report.SetOption(1, 1);
        EXPECT_TRUE(Run(report,
            [](TfmEcrRptOptKwa3000 &form) {
                EXPECT_FALSE(form.rgpArea->isVisible());
                EXPECT_FALSE(form.gbRange->isVisible());
                form.rgbRead->SetItemIndex(1);
            },
            "btnAccept"));
        EXPECT_EQ(report.GetOption(1), 1);
        // The range was never set, so the hidden controls store the defaults they were loaded
        // with, 1 and 24.
        EXPECT_EQ(report.GetOption(3), 1);
        EXPECT_EQ(report.GetOption(4), 24);
        EXPECT_EQ(report.GetOption(5), 1);
    }
    {
        tEcrRptKwa3000DayShift report;
        EXPECT_TRUE(Run(report,
            [](TfmEcrRptOptKwa3000 &form) {
                // The area choice and the choice of printing at the register are hidden
                // independently: this report drops the first and keeps the second.
                EXPECT_FALSE(form.rgpArea->isVisible());
                EXPECT_TRUE(form.rgpPrintAtReg->isVisible());
            },
            "btnAccept"));
    }
}

} // namespace
