/*
 * Drives the memory allocation windows of the register programs as an operator would and compares
 * what they show and store with the program's table. Receive passes a register record through a
 * work file into a program, and Open opens that program's table and makes the data source a window
 * needs. The window then comes from CreateMaintForm, its own constructor or Maintain, and its
 * controls are found by object name. The tables of a test lie under a temporary root, and TearDown
 * frees the database while that root still exists.
 */
#include "core/global_databases.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_prg_kwa3000_memalloc.h"
#include "registers_ui/dialog_windows.h"
#include "registers_ui/memalloc_forms.h"
#include "registers/work_file.h"
#include "tests/registers/register_test_support.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_root.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using kwa::db::Table;

namespace {

// A 4.x record: "V0402", PLU 1000, ..., Coupon 25 (one byte), ..., Logo on,
// KPG Desc 8, Two Byte Codes 7, KP Language 0, RCPT Language 2.
QByteArray FourXRecord()
{
    // Numbers are packed two decimal digits to a byte, so the hex text reads like the value: the
    // bytes 10 00 are PLU 1000, and the single byte 25 is Coupon 25, not 37. Nothing separates the
    // fields, so their order and widths must stay as the 4.x program reads them.
    return QByteArray("V0402", 5)
        + QByteArray::fromHex("1000"
                              "0010"
                              "0050"
                              "0020"
                              "25"
                              "0300"
                              "0020"
                              "04"
                              "24"
                              "10"
                              "01"
                              "50"
                              "0003"
                              "2000"
                              "0150"
                              "0200"
                              "01"
                              "08"
                              "0007"
                              "00"
                              "02");
}

class MemAllocFormsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterEcrKwa3000Classes();
        RegisterMemAllocForms();
    }

    void SetUp() override
    {
        const QString dataFolder = ConfigureDataAlias(root);
        workFile.SetFileName(root.file(QStringLiteral("TestWORKFILE1.ECR")));
    }
    void TearDown() override
    {
        // GoogleTest destroys the fixture's members only after TearDown, so the temporary root
        // outlasts both of these steps.
        workFile.Close();
        FreeProgDatabase();
    }

    void Receive(tEcrPrg &prg, const QByteArray &record)
    {
        workFile.Create();
        workFile.WriteCount(1);
        // The explicit lengths are needed because both frames contain zero bytes: without them
        // each literal would end at its first zero, leaving two bytes instead of four. The count
        // of 1 above matches this single block, and the file is closed before the program reads it
        // back.
        workFile.WriteBlock(QByteArray("\x10\x02\x00\x01", 4) + record + QByteArray("\x10\x03\x00\x00", 4));
        workFile.Close();
        prg.ReadTransferFile(workFile);
    }

    // The open table of a program and a data source for its window.
    Table &Open(tEcrPrg &prg)
    {
        Table *table = nullptr;
        prg.OpenTable(table);
        source = std::make_unique<tEcrPrgMaint>(prg, table);
        return *table;
    }

    static QString LabelOf(QWidget &window, QWidget *control)
    {
        auto *form = window.findChild<QFormLayout *>();
        auto *label = form ? qobject_cast<QLabel *>(form->labelForField(control)) : nullptr;
        return label ? label->text() : QString();
    }

    // Types through key events, so the input limits of the edit apply; setText would bypass a
    // validator. A missing edit fails the test, but ASSERT_NE leaves only this function and the
    // caller carries on.
    static void Retype(QWidget &window, const char *name, const QString &text)
    {
        auto *edit = window.findChild<QLineEdit *>(QString::fromLatin1(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    TempRoot root;
    TWorkFile workFile;
    std::unique_ptr<tEcrPrgMaint> source;
    kwa::ui::TestAnswers answers;
};

TEST_F(MemAllocFormsTest, TheFourXWindowShowsTheReceivedRowWithLanguagesByName)
{
    tEcrPrgKwa3000MemAllocV402 prg;
    Receive(prg, FourXRecord());
    Table &table = Open(prg);

    std::unique_ptr<TModalWindow> handle = CreateMaintForm(prg.MaintFormClass(), prg, table, *source);
    QDialog *window = DialogOf(handle.get());
    ASSERT_NE(window, nullptr);
    ASSERT_NE(qobject_cast<TFmEcrPrgKwa3000MemAllocV402 *>(window), nullptr);
    window->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Memory Allocation (402)"));

    const auto text = [&window](const char *name) {
        auto *edit = window->findChild<QLineEdit *>(QString::fromLatin1(name));
        return edit ? edit->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
    };
    EXPECT_EQ(text("edtRomVersion"), QStringLiteral("V0402"));
    EXPECT_EQ(text("edtPLU"), QStringLiteral("1000"));
    EXPECT_EQ(text("edtCoupon"), QStringLiteral("25"));
    EXPECT_EQ(text("edtInventoryItems"), QStringLiteral("200"));
    EXPECT_EQ(text("edtCreditTracking"), QStringLiteral("0"));
    EXPECT_EQ(text("edtKPGDesc"), QStringLiteral("8"));
    EXPECT_EQ(text("edtTwoByteCodes"), QStringLiteral("7"));
    EXPECT_EQ(LabelOf(*window, window->findChild<QLineEdit *>(QStringLiteral("edtKPGDesc"))),
        QStringLiteral("KPG Descriptors"));

    auto *timePeriod = window->findChild<QComboBox *>(QStringLiteral("cbxTimePeriod"));
    ASSERT_NE(timePeriod, nullptr);
    EXPECT_EQ(timePeriod->currentText(), QStringLiteral("24"));
    QStringList offered;
    for (int i = 0; i < timePeriod->count(); ++i)
        offered.append(timePeriod->itemText(i));
    EXPECT_EQ(offered,
        (QStringList {
            QStringLiteral("12"), QStringLiteral("24"), QStringLiteral("36"), QStringLiteral("48")}));

    EXPECT_TRUE(window->findChild<QCheckBox *>(QStringLiteral("chkLogo"))->isChecked());
    EXPECT_TRUE(window->findChild<QCheckBox *>(QStringLiteral("chkProductProjections"))->isChecked());
    EXPECT_FALSE(window->findChild<QCheckBox *>(QStringLiteral("chkProtectedPrePoll"))->isChecked());

    auto *kp = window->findChild<QComboBox *>(QStringLiteral("cbxKPLanguage"));
    auto *rcpt = window->findChild<QComboBox *>(QStringLiteral("cbxRCPTLanguage"));
    ASSERT_NE(kp, nullptr);
    ASSERT_NE(rcpt, nullptr);
    // The last two bytes of the record are 00 and 02 and appear as English and Korean; the OK test
    // stores Chinese as 1, which completes the numbering 0, 1, 2.
    EXPECT_EQ(kp->currentText(), QStringLiteral("English"));
    EXPECT_EQ(rcpt->currentText(), QStringLiteral("Korean"));
    table.close();
}

TEST_F(MemAllocFormsTest, TheCommonWindowHasNoFourXFields)
{
    tEcrPrgKwa3000MemAllocV221 prg;
    Table &table = Open(prg);
    std::unique_ptr<TModalWindow> handle = CreateMaintForm(prg.MaintFormClass(), prg, table, *source);
    QDialog *window = DialogOf(handle.get());
    // This cast also accepts derived windows, so the title and the absent 4.x controls below are
    // what tell the common window apart.
    ASSERT_NE(qobject_cast<TFmEcrPrgKwa3000MemAlloc *>(window), nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Memory Allocation"));
    EXPECT_NE(window->findChild<QLineEdit *>(QStringLiteral("edtSpecItmStock")), nullptr);
    EXPECT_EQ(window->findChild<QLineEdit *>(QStringLiteral("edtKPGDesc")), nullptr);
    EXPECT_EQ(window->findChild<QComboBox *>(QStringLiteral("cbxKPLanguage")), nullptr);
    table.close();
}

TEST_F(MemAllocFormsTest, OkStoresWhatWasTypedCancelStoresNothing)
{
    tEcrPrgKwa3000MemAllocV402 prg;
    Receive(prg, FourXRecord());
    Table &table = Open(prg);

    {
        TFmEcrPrgKwa3000MemAllocV402 window(prg, table, *source);
        window.show();
        Retype(window, "edtPLU", QStringLiteral("2500"));
        window.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        EXPECT_EQ(window.result(), QDialog::Rejected);
    }
    // Rejected is also the result a QDialog starts with, so the received 1000 still being in the
    // open table is the real evidence that the typed 2500 was dropped.
    EXPECT_EQ(table.fieldByName(QStringLiteral("PLU")).asInteger(), 1000);

    {
        TFmEcrPrgKwa3000MemAllocV402 window(prg, table, *source);
        window.show();
        Retype(window, "edtPLU", QStringLiteral("2500"));
        Retype(window, "edtRomVersion", QStringLiteral("V0403"));
        window.findChild<QComboBox *>(QStringLiteral("cbxTimePeriod"))->setCurrentText(QStringLiteral("48"));
        window.findChild<QCheckBox *>(QStringLiteral("chkLogo"))->click();
        window.findChild<QComboBox *>(QStringLiteral("cbxKPLanguage"))
            ->setCurrentText(QStringLiteral("Chinese"));
        window.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        EXPECT_EQ(window.result(), QDialog::Accepted);
    }
    table.close();

    // After closing and reopening, the values come from the stored table and not from the editing
    // session. One record shows that OK changed the received row instead of adding another; RCPT
    // Language 2 and Coupon 25 were not touched in the window and must survive.
    Table *stored = nullptr;
    prg.OpenTable(stored);
    EXPECT_EQ(stored->recordCount(), 1);
    EXPECT_EQ(stored->fieldByName(QStringLiteral("PLU")).asInteger(), 2500);
    EXPECT_EQ(stored->fieldByName(QStringLiteral("Rom Version")).asString(), QStringLiteral("V0403"));
    EXPECT_EQ(stored->fieldByName(QStringLiteral("Time Period")).asInteger(), 48);
    EXPECT_FALSE(stored->fieldByName(QStringLiteral("Logo")).asBool());
    EXPECT_EQ(stored->fieldByName(QStringLiteral("KP Language")).asInteger(), 1);
    EXPECT_EQ(stored->fieldByName(QStringLiteral("RCPT Language")).asInteger(), 2);
    EXPECT_EQ(stored->fieldByName(QStringLiteral("Coupon")).asInteger(), 25);
    stored->close();
    EXPECT_TRUE(answers.messages().isEmpty());
}

// Types each text and reads back what the edit kept. In Coupon, 150 leaves 15 for V221, where two
// digits fit, but stays 150 for V225; 123456 in the PLU of V302 stops at 1234; and -5 becomes 5
// because the minus sign is refused.
TEST_F(MemAllocFormsTest, CountsTakeOnlyTheDigitsTheirRegisterFieldHolds)
{
    struct Case
    {
        const TClassRef &prgClass;
        const char *edit;
        const char *typed;
        const char *kept;
    } cases[] = {
        {tEcrPrgKwa3000MemAllocV221::StaticClass(), "edtCoupon", "150", "15"},
        {tEcrPrgKwa3000MemAllocV225::StaticClass(), "edtCoupon", "150", "150"},
        {tEcrPrgKwa3000MemAllocV302::StaticClass(), "edtShiftinDay", "123", "12"},
        {tEcrPrgKwa3000MemAllocV302::StaticClass(), "edtPLU", "123456", "1234"},
        {tEcrPrgKwa3000MemAllocV221::StaticClass(), "edtPLU", "-5", "5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.prgClass.Name().toStdString()) + " " + c.edit);
        std::unique_ptr<TObject> object = c.prgClass.CreateBlank();
        // The cast is unchecked, so every class listed in cases must derive from tEcrPrg.
        auto *prg = static_cast<tEcrPrg *>(object.get());
        Table &table = Open(*prg);
        std::unique_ptr<TModalWindow> handle = CreateMaintForm(prg->MaintFormClass(), *prg, table, *source);
        QDialog *window = DialogOf(handle.get());
        ASSERT_NE(window, nullptr);
        window->show();
        Retype(*window, c.edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(
            window->findChild<QLineEdit *>(QString::fromLatin1(c.edit))->text(), QString::fromLatin1(c.kept));
        // The program object dies at the end of each pass but source belongs to the fixture, so
        // the window goes first, then the source built on this program and table, and the table is
        // closed last.
        handle.reset();
        source.reset();
        table.close();
    }
}

TEST_F(MemAllocFormsTest, MaintainShowsTheWindowOfTheProgramsClassModally)
{
    tEcrPrgKwa3000MemAllocV402 prg;
    Receive(prg, FourXRecord());

    QString caption;
    bool fourX = false;
    // Maintain does not return until its window closes, so these steps are queued beforehand and
    // run from the window's own event loop. The click on OK ends that loop, and the captured
    // locals are still alive because Maintain returns before they go out of scope.
    QTimer::singleShot(0, [&]() {
        QWidget *modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        caption = modal->windowTitle();
        fourX = qobject_cast<TFmEcrPrgKwa3000MemAllocV402 *>(modal) != nullptr;
        auto *rcpt = modal->findChild<QComboBox *>(QStringLiteral("cbxRCPTLanguage"));
        ASSERT_NE(rcpt, nullptr);
        rcpt->setCurrentText(QStringLiteral("English"));
        modal->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    });
    prg.Maintain();

    // The title lacks the "(402)" that the same window class shows when it is built through
    // CreateMaintForm directly.
    EXPECT_EQ(caption, QStringLiteral("Memory Allocation"));
    EXPECT_TRUE(fourX);
    ASSERT_NE(prg.PrgTable(), nullptr);
    // Maintain leaves the program's table object in place but closed, so it is opened again to
    // read the stored value: 2 as received, 0 after choosing English.
    EXPECT_FALSE(prg.PrgTable()->isOpen());
    Table *table = nullptr;
    prg.OpenTable(table);
    EXPECT_EQ(table->fieldByName(QStringLiteral("RCPT Language")).asInteger(), 0);
    table->close();
}

} // namespace
