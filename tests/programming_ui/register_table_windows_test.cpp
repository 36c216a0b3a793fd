/*
 * Drives the maintenance and record windows of the register tables through their own controls,
 * then checks the stored rows and the bytes the register would get. A test picks a program by
 * firmware and name, fills its table with SetRows or EditRow, opens the window with Open or
 * OpenDetail, types and clicks, and reads the outcome with Stored. The fixture holds one window
 * and one table at a time, so CloseWindow has to run before the next Open in the same test. Send
 * and roundTrip then take the edited table to the wire format, often through a program that
 * gathers several tables into one message.
 */
#include "core/settings_file.h"
#include "programming_ui/frm_ecr_prg_kwa3000_coupon.h"
#include "programming_ui/frm_ecr_prg_kwa3000_macro_fm.h"
#include "programming_ui/message_windows.h"
#include "programming_ui/register_table_windows.h"
#include "tests/programming/program_link_test_support.h"
#include "tests/programming_ui/program_window_test_support.h"
#include "tests/support/keyboard_typing.h"

#include <QApplication>
#include <QFile>
#include <QTest>

// The windows of the register tables (texts, coupons, groups, macros, date
// and time, discount categories) on the offscreen platform over real tables
// of each firmware that has them: what they show, what OK, Next and Cancel
// store, their range checks, and the bytes the register gets after an edit,
// sent to the register simulator and received back.

namespace {

// Full driver class names, as Program and Driver take them. The tests with short firmware names
// put the "tEcrKwa3000" prefix on themselves.
const QString V0221 = QStringLiteral("tEcrKwa3000V0221");
const QString V0226 = QStringLiteral("tEcrKwa3000V0226");
const QString V0302 = QStringLiteral("tEcrKwa3000V0302");
const QString V0403 = QStringLiteral("tEcrKwa3000V0403");

// Stands on ProgramLinkTest, so that one test can edit a table in its window and then look at the
// bytes sent for it.
class RegisterTableWindowsTest : public ProgramWindowTestOn<ProgramLinkTest>
{
protected:
    // A control of the window or of its record window.
    template<class W> W *Find(const QString &name) const
    {
        // The search goes through all descendants, and both the type and the object name have to
        // match.
        W *found = window->findChild<W *>(name);
        // Callers use the result unchecked, so a wrong name ends the test here with the name in
        // the message instead of dereferencing null.
        if (!found)
            throw Exception(QStringLiteral("no control ") + name);
        return found;
    }

    // Sends the keys straight to the edit and, unlike TypeInto, leaves the focus where it is. A
    // test of what happens on leaving a field has to set the focus itself. An empty text just
    // clears the edit.
    static void Type(QLineEdit *edit, const QString &text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    // Makes the window the active one, so that leaving a field is seen.
    static void Activate(QWidget *w)
    {
        QApplication::setActiveWindow(w);
        // ASSERT_TRUE leaves only this function: a window that never becomes active is recorded as
        // a failure, but the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }

    // Ends one window so that the same test can open another. The window goes before the table is
    // closed, because its controls are bound to that table.
    void CloseWindow()
    {
        window.reset();
        if (table)
            table->close();
        // With the pointer null, TearDown does not close the table a second time. Stored
        // dereferences this pointer, so it must be called before CloseWindow.
        table = nullptr;
    }

    // The data bytes of block `block` (from 1) that the program sends.
    QByteArray SentData(tEcrPrg &prg, int block)
    {
        const QList<QByteArray> blocks = Send(prg);
        // The first two bytes of a block are not data; the second is what the discount category
        // test hands to Frame. A block that was not sent gives an empty array, so the comparison
        // fails instead of the access.
        return blocks.value(block - 1).mid(2);
    }

    // One row of the item table for SetRows. The coupon window looks up a link's code in "PluCode"
    // and shows the "Descriptor".
    static QVariantMap Item(int memory, int code, const QString &descriptor)
    {
        return {{QStringLiteral("Memory Number"), memory}, {QStringLiteral("PluCode"), code},
            {QStringLiteral("Descriptor"), descriptor}};
    }
};

// --- Every table of the windows has them, on every firmware -----------------

TEST_F(RegisterTableWindowsTest, NoTableAnswersNotImplemented)
{
    // Class names without the three-digit ending that some firmwares' variants carry; the loop
    // below strips it.
    const QStringList tables {QStringLiteral("tEcrPrgKwa3000Coupon"), QStringLiteral("tEcrPrgKwa3000Coupon224"),
        QStringLiteral("tEcrPrgKwa3000DateTime"), QStringLiteral("tEcrPrgKwa3000DiscCat"),
        QStringLiteral("tEcrPrgKwa3000SubGrp"), QStringLiteral("tEcrPrgKwa3000MajGrp"),
        QStringLiteral("tEcrPrgKwa3000LogoMsgs"), QStringLiteral("tEcrPrgKwa3000Macro"),
        QStringLiteral("tEcrPrgKwa3000AgrmntMsg"), QStringLiteral("tEcrPrgKwa3000TaxDesc"),
        QStringLiteral("tEcrPrgKwa3000MnthDesc"), QStringLiteral("tEcrPrgKwa3000SysDesc")};
    int seen = 0;
    for (const char *firmware : {"V0061", "V0077", "V0101", "V0218", "V0219", "V0220", "V0221", "V0222", "V0223",
             "V0224", "V0225", "V0226", "V0302", "V0303", "V0304", "V0305", "V0402", "V0403"}) {
        tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000") + QLatin1String(firmware));
        for (tEcrPrg *prg : ecr.PrgList()) {
            const QString cls = prg->ClassName();
            // Dropping the last three characters also finds the variants:
            // "tEcrPrgKwa3000SysDesc221" becomes "tEcrPrgKwa3000SysDesc", which is in the list.
            if (!tables.contains(cls) && !tables.contains(cls.chopped(3)))
                continue;
            ++seen;
            EXPECT_TRUE(PrgWindowRegistered(prg->MaintFormClass().Name())) << firmware << " " << cls.toStdString();
            // An empty name means that the program has no record window, so there is nothing to
            // look up.
            if (!prg->DetailFormClass().Name().isEmpty()) {
                EXPECT_TRUE(PrgWindowRegistered(prg->DetailFormClass().Name()))
                    << firmware << " " << cls.toStdString();
            }
        }
    }
    // Without this count the test would pass with nothing checked if the class names ever stopped
    // matching.
    EXPECT_GT(seen, 0);
    // The major groups have a second record window for the back office's percentages.
    EXPECT_TRUE(PrgWindowRegistered(QStringLiteral("TFrmEcrPrgKwa3000MajorGrp2Fm")));
}

// --- Texts --------------------------------------------------------------------

struct TextCase
{
    // Short form such as "V0221"; the test adds the driver prefix.
    const char *firmware;
    const char *program;
    // Object name of the edit in the window, as Find looks it up.
    const char *edit;
    // Table field the edit must be bound to, also the key into the stored row.
    const char *field;
    int maxLength;
    // Has to fit into maxLength and differ from "OLD", or the checks of Cancel and OK would prove
    // nothing. "DEZ" fills its month field exactly.
    const char *typed;
};

// WithParamInterface adds the parameter to a fixture that already descends from testing::Test;
// TestWithParam would bring in that base a second time.
class TextWindowTest : public RegisterTableWindowsTest, public ::testing::WithParamInterface<TextCase>
{ };

// Types the same text twice, in two windows over the same row: the first is cancelled and must
// leave "OLD", the second is confirmed and must store the text.
TEST_P(TextWindowTest, ShowsEditsOkStoresCancelStoresNothing)
{
    const TextCase c = GetParam();
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000") + QLatin1String(c.firmware), QLatin1String(c.program));
    const QString field = QLatin1String(c.field);
    // The known text goes in before the window opens, so that both the display and the row after
    // Cancel can be compared with it.
    EditRow(prg, 0, {{field, QStringLiteral("OLD")}});

    auto &w = Open<TFrmEcrPrgMntCtrl>(prg);
    EXPECT_EQ(w.windowTitle(), prg.PrgName());
    EXPECT_TRUE(w.btnExport->isVisible());
    auto *edit = Find<kwa::dataui::DBEdit>(QLatin1String(c.edit));
    EXPECT_EQ(edit->dataField(), field);
    EXPECT_EQ(edit->maxLength(), c.maxLength);
    // Trimmed, because a text may be shown with padding; after OK the stored text is compared
    // untrimmed.
    EXPECT_EQ(edit->text().trimmed(), QStringLiteral("OLD"));
    Type(edit, QLatin1String(c.typed));
    w.btnCancel->click();
    EXPECT_EQ(Stored()[0].value(field).toString().trimmed(), QStringLiteral("OLD"));
    CloseWindow();

    auto &again = Open<TFrmEcrPrgMntCtrl>(prg);
    Type(Find<kwa::dataui::DBEdit>(QLatin1String(c.edit)), QLatin1String(c.typed));
    again.btnOK->click();
    EXPECT_EQ(Stored()[0].value(field).toString(), QLatin1String(c.typed));
}

INSTANTIATE_TEST_SUITE_P(Texts, TextWindowTest,
    ::testing::Values(TextCase {"V0221", "tEcrPrgKwa3000LogoMsgs221", "edtPostambleLogo4", "Postamble Logo 4", 24,
                          "THANK YOU"},
        TextCase {"V0403", "tEcrPrgKwa3000LogoMsgs", "edtPreambleLogo1", "Preamble Logo 1", 24, "WELCOME"},
        TextCase {"V0403", "tEcrPrgKwa3000AgrmntMsg", "edtAcceptLine1", "Accept Line 1", 40, "I AGREE"},
        TextCase {"V0302", "tEcrPrgKwa3000AgrmntMsg", "edtCreditLine10", "Credit Line 10", 40, "PAY LATER"},
        TextCase {"V0221", "tEcrPrgKwa3000TaxDesc221", "edtTax4", "Tax 4", 8, "VAT"},
        TextCase {"V0403", "tEcrPrgKwa3000TaxDesc", "edtTax1", "Tax 1", 8, "GST"},
        TextCase {"V0221", "tEcrPrgKwa3000MnthDesc221", "edtMonth12", "Month 12", 3, "DEZ"},
        TextCase {"V0403", "tEcrPrgKwa3000MnthDesc", "edtMonth01", "Month 01", 3, "JAN"}),
    // Named by firmware and field, so that the test names stay the same from
    // one build to the next.
    [](const ::testing::TestParamInfo<TextCase> &info) {
        // The parts are letters, digits and underscores, as a test name needs, and together they
        // are unique, for example "V0221_tEcrPrgKwa3000TaxDesc221_edtTax4".
        std::string name = std::string(info.param.firmware) + "_" + info.param.program + "_" + info.param.edit;
        return name;
    });

// One edit serves all 60 descriptors: choosing a list row binds it to another field. The test
// types into two of them before a single OK, so a text lost on changing the row would show.
TEST_F(RegisterTableWindowsTest, SystemDescriptorEditFollowsTheList)
{
    for (const QString &firmware : {V0221, V0403}) {
        tEcrPrg &prg = Program(firmware,
            firmware == V0221 ? QStringLiteral("tEcrPrgKwa3000SysDesc221") : QStringLiteral("tEcrPrgKwa3000SysDesc"));
        EditRow(prg, 0, {{QStringLiteral("Descriptor01"), QStringLiteral("CASH")}});
        auto &w = Open<TfrmEcrPrgKwa3000SysDesc>(prg);
        // Asserted rather than expected, because the checks below take items 0 and 59 without
        // looking.
        ASSERT_EQ(w.lstDescriptors->count(), 60);
        // The number is right-aligned to two places, hence the two spaces before a single digit.
        EXPECT_EQ(w.lstDescriptors->item(0)->text(), QStringLiteral("System Descriptor  1"));
        EXPECT_EQ(w.lstDescriptors->item(59)->text(), QStringLiteral("System Descriptor 60"));
        EXPECT_EQ(w.lstDescriptors->currentRow(), 0);
        EXPECT_EQ(w.edtDescriptor->maxLength(), 8);
        EXPECT_EQ(w.edtDescriptor->text().trimmed(), QStringLiteral("CASH"));

        // Typed text goes to the chosen descriptor, also when the user then
        // chooses another one before OK.
        w.lstDescriptors->setCurrentRow(4);
        // List rows count from 0 and fields from 1 with two digits, so row 4 is "Descriptor05" and
        // row 59 is "Descriptor60".
        EXPECT_EQ(w.edtDescriptor->dataField(), QStringLiteral("Descriptor05"));
        Type(w.edtDescriptor, QStringLiteral("CHECK"));
        w.lstDescriptors->setCurrentRow(59);
        Type(w.edtDescriptor, QStringLiteral("LAST"));
        // Going back to the first descriptor shows that typing into the others did not spill over
        // into it.
        w.lstDescriptors->setCurrentRow(0);
        EXPECT_EQ(w.edtDescriptor->text().trimmed(), QStringLiteral("CASH"));
        w.btnOK->click();
        const QVariantMap row = Stored()[0];
        EXPECT_EQ(row.value(QStringLiteral("Descriptor05")).toString(), QStringLiteral("CHECK"));
        EXPECT_EQ(row.value(QStringLiteral("Descriptor60")).toString(), QStringLiteral("LAST"));
        CloseWindow();
    }
}

// The block shared by the texts, as the register gets it after edits in the
// windows: logo lines at 0 (24 each), tax names at 192 (8 each), month names
// at 224 (3 each), system descriptors at 260 (8 each).
TEST_F(RegisterTableWindowsTest, TextsReachTheRegister)
{
    tEcr &ecr = Driver(V0403);
    // Makes one edit in one window from opening to closing. The cast to the common window class is
    // enough, as only its OK button is needed beyond the named control.
    const auto edit = [&](const char *program, const char *control, const QString &text) {
        Open<TFrmEcrPrgMntCtrl>(Program(ecr, QLatin1String(program)));
        Type(Find<kwa::dataui::DBEdit>(QLatin1String(control)), text);
        static_cast<TFrmEcrPrgMntCtrl *>(window.get())->btnOK->click();
        CloseWindow();
    };
    edit("tEcrPrgKwa3000LogoMsgs", "edtPreambleLogo2", QStringLiteral("HELLO"));
    edit("tEcrPrgKwa3000TaxDesc", "edtTax2", QStringLiteral("GST"));
    edit("tEcrPrgKwa3000MnthDesc", "edtMonth03", QStringLiteral("MAR"));
    edit("tEcrPrgKwa3000AgrmntMsg", "edtBottomLine", QStringLiteral("SIGN HERE"));
    {
        auto &w = Open<TfrmEcrPrgKwa3000SysDesc>(Program(ecr, QStringLiteral("tEcrPrgKwa3000SysDesc")));
        w.lstDescriptors->setCurrentRow(1);
        Type(w.edtDescriptor, QStringLiteral("VOID"));
        w.btnOK->click();
        CloseWindow();
    }

    // The five texts were edited in tables of their own, but this one program sends them together.
    tEcrPrg &messages = Program(ecr, QStringLiteral("tEcrPrgKwa3000Messages"));
    const QList<QByteArray> blocks = Send(messages);
    ASSERT_EQ(blocks.size(), 7);
    const QByteArray block1 = blocks[0].mid(2);
    // The parts add up to the block: 8 logo lines of 24 are 192, 4 tax names of 8 are 32, 12 month
    // names of 3 are 36 and 60 descriptors of 8 are 480, together 740.
    ASSERT_EQ(block1.size(), 740);
    EXPECT_EQ(block1.mid(24, 24), QByteArray("HELLO").leftJustified(24, ' '));
    EXPECT_EQ(block1.mid(200, 8), QByteArray("GST     "));
    EXPECT_EQ(block1.mid(230, 3), QByteArray("MAR"));
    EXPECT_EQ(block1.mid(268, 8), QByteArray("VOID    "));
    // The agreement message: 16 lines of 40, the bottom line last.
    const QByteArray block7 = blocks[6].mid(2);
    // Fifteen lines of 40 come before the bottom line, so it starts at 600.
    EXPECT_EQ(block7.mid(600, 40), QByteArray("SIGN HERE").leftJustified(40, ' '));

    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000Messages"),
        {QStringLiteral("tEcrPrgKwa3000LogoMsgs"), QStringLiteral("tEcrPrgKwa3000TaxDesc"),
            QStringLiteral("tEcrPrgKwa3000MnthDesc"), QStringLiteral("tEcrPrgKwa3000SysDesc"),
            QStringLiteral("tEcrPrgKwa3000AgrmntMsg")},
        7);
}

// --- Coupons ------------------------------------------------------------------

class CouponWindowTest : public RegisterTableWindowsTest
{
protected:
    // Sets up two items and two coupons that cover the cases of the record window. Returns the
    // coupon program with its table filled but no window open.
    tEcrPrg &Coupons(tEcr &ecr)
    {
        SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")),
            {Item(1, 10, QStringLiteral("TEA")), Item(2, 12, QStringLiteral("CAKE"))});
        tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000Coupon"));
        // The first coupon has no start date (0, 0, 0) and links to item 10 (TEA), to category 5
        // and to code 99, which no item has; the third link has no type stored. The second coupon
        // has a start date but no end date and no links.
        SetRows(prg,
            {{{QStringLiteral("Number"), 1}, {QStringLiteral("CLU"), 7}, {QStringLiteral("Descriptor"), QStringLiteral("HALF OFF")},
                 {QStringLiteral("StartMonth"), 0}, {QStringLiteral("StartDay"), 0}, {QStringLiteral("StartYear"), 0},
                 {QStringLiteral("EndMonth"), 3}, {QStringLiteral("EndDay"), 5}, {QStringLiteral("EndYear"), 99},
                 {QStringLiteral("AllAny"), 2}, {QStringLiteral("DC1"), 10}, {QStringLiteral("PluDc1"), 1},
                 {QStringLiteral("DC2"), 5}, {QStringLiteral("PluDc2"), 2}, {QStringLiteral("DC3"), 99}},
                {{QStringLiteral("Number"), 2}, {QStringLiteral("CLU"), 8}, {QStringLiteral("Descriptor"), QStringLiteral("FREE TEA")},
                    {QStringLiteral("StartMonth"), 1}, {QStringLiteral("StartDay"), 2},
                    {QStringLiteral("StartYear"), 89}}});
        return prg;
    }
};

// The coupon's dates typed on a real keyboard are kept as typed.
TEST_F(CouponWindowTest, DatesKeepWhatIsTyped)
{
    tEcr &ecr = Driver(V0302);
    tEcrPrg &coupons = Coupons(ecr);
    auto &w = OpenDetail<TFrmEcrPrgKwa3000Coupon>(coupons);
    // The first coupon has no start date, which leaves that picker disabled. Clearing the box lets
    // the start date take part in the typing check too.
    w.chkStartDisable->setChecked(false);
    // The helper returns the fields whose text came out different from what was typed, so an empty
    // list is the pass.
    EXPECT_EQ(kwa::test::FieldsThatChangeWhatIsTyped(w), QStringList());
}

TEST_F(CouponWindowTest, DatesChoicesAndDescriptions)
{
    tEcr &ecr = Driver(V0302);
    tEcrPrg &coupons = Coupons(ecr);
    // The item table as an item window holds it, on its first row.
    kwa::db::Table *items = nullptr;
    // A second table object over the items, apart from the coupon window's. If the window moved
    // this one to look up a code, its row would no longer be TEA.
    Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")).OpenTable(items);
    items->first();
    auto &w = OpenDetail<TFrmEcrPrgKwa3000Coupon>(coupons);
    EXPECT_FALSE(w.btnExport->isVisible());
    EXPECT_EQ(Find<kwa::dataui::DBEdit>(QStringLiteral("edtCLU"))->text(), QStringLiteral("7"));
    // No start date: the box is checked and the picker off; 99 is 1999.
    EXPECT_TRUE(w.chkStartDisable->isChecked());
    EXPECT_FALSE(w.dtpStartDate->isEnabled());
    EXPECT_EQ(w.dtpEndDate->date(), QDate(1999, 3, 5));
    EXPECT_TRUE(w.dtpEndDate->isEnabled());
    // The choice fields count from 1 and the boxes from 0: AllAny 2 is index 1, "Any"; PluDc1 1 is
    // index 0, "PLU"; PluDc2 2 is index 1, "DC".
    EXPECT_EQ(w.cbxAllAny->currentText(), QStringLiteral("Any"));
    EXPECT_EQ(w.cbxLink[0]->currentText(), QStringLiteral("PLU"));
    EXPECT_EQ(w.cbxLink[1]->currentText(), QStringLiteral("DC"));
    // An item shows its descriptor; a category or an unknown item nothing.
    EXPECT_EQ(w.lblDesc[0]->text(), QStringLiteral("TEA"));
    EXPECT_EQ(w.lblDesc[1]->text(), QString());
    EXPECT_EQ(w.lblDesc[2]->text(), QString());
    // This link has no type stored, and its code is still looked up as an item: 12 finds CAKE
    // while the user types.
    Type(w.edtDC[2], QStringLiteral("12"));
    EXPECT_EQ(w.lblDesc[2]->text(), QStringLiteral("CAKE"));
    // The descriptors come from a cursor of the window's own.
    EXPECT_EQ(items->fieldByName(QStringLiteral("Descriptor")).asString(), QStringLiteral("TEA"));
    // The fixture closes only its own table, so this one is closed here.
    items->close();
    w.cbxLink[2]->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the test emits it. The link is now a category, and the description must go away
    // although item 12 exists.
    emit w.cbxLink[2]->activated(1);
    EXPECT_EQ(w.lblDesc[2]->text(), QString());
    // Not a number (yet): no message while it is typed; the row stays in
    // edit mode.
    const qsizetype said = answers.messages().size();
    Type(w.edtDC[3], QStringLiteral("x"));
    EXPECT_EQ(answers.messages().size(), said);
    // Puts a number back before Next posts the row.
    Type(w.edtDC[3], QStringLiteral("0"));

    // 5 March 2001 is stored as 3, 5, 1; the choices as 1 and 2.
    w.chkStartDisable->click();
    EXPECT_TRUE(w.dtpStartDate->isEnabled());
    w.dtpStartDate->setDate(QDate(2001, 3, 5));
    w.cbxAllAny->setCurrentIndex(0);
    // Next posts the first coupon and moves on, so the stored row is read through Stored while the
    // window already shows the second.
    w.NextButtonClick();
    QVariantMap first = Stored()[0];
    EXPECT_EQ(first.value(QStringLiteral("StartMonth")).toInt(), 3);
    EXPECT_EQ(first.value(QStringLiteral("StartDay")).toInt(), 5);
    EXPECT_EQ(first.value(QStringLiteral("StartYear")).toInt(), 1);
    EXPECT_FALSE(first.value(QStringLiteral("StartDisable")).toBool());
    EXPECT_EQ(first.value(QStringLiteral("EndYear")).toInt(), 99);
    // Index 0 of the box is stored as 1.
    EXPECT_EQ(first.value(QStringLiteral("AllAny")).toInt(), 1);
    EXPECT_EQ(first.value(QStringLiteral("PluDc2")).toInt(), 2);
    // The type chosen by hand above: index 1 is stored as 2, in a field that had no value before.
    EXPECT_EQ(first.value(QStringLiteral("PluDc3")).toInt(), 2);
    EXPECT_EQ(first.value(QStringLiteral("DC3")).toInt(), 12);

    // The second coupon: 89 is 2089; its end date is none. Disabling the
    // start date and OK store 0, 0, 0.
    EXPECT_EQ(Find<kwa::dataui::DBEdit>(QStringLiteral("edtDescriptor"))->text(), QStringLiteral("FREE TEA"));
    // Two-digit years are split between the centuries: 99 came up as 1999 on the first coupon, 89
    // comes up as 2089 here.
    EXPECT_EQ(w.dtpStartDate->date(), QDate(2089, 1, 2));
    EXPECT_TRUE(w.chkEndDisable->isChecked());
    w.chkStartDisable->click();
    EXPECT_FALSE(w.dtpStartDate->isEnabled());
    w.btnOK->click();
    const QVariantMap second = Stored()[1];
    EXPECT_EQ(second.value(QStringLiteral("StartMonth")).toInt(), 0);
    EXPECT_EQ(second.value(QStringLiteral("StartDay")).toInt(), 0);
    EXPECT_EQ(second.value(QStringLiteral("StartYear")).toInt(), 0);
    EXPECT_TRUE(second.value(QStringLiteral("StartDisable")).toBool());
}

// Stored month, day and year fields may form no real date. They have to be shown and posted back
// as they are, while the same kind of date typed anew is refused.
TEST_F(CouponWindowTest, FieldsThatFormNoDateAreKeptAndTypedOnesRefused)
{
    tEcr &ecr = Driver(V0302);
    tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000Coupon"));
    // Both lists hold month, day and year in that order, as the fields are stored.
    const auto coupon = [](int number, QList<int> start, QList<int> end) {
        return QVariantMap {{QStringLiteral("Number"), number}, {QStringLiteral("StartMonth"), start[0]},
            {QStringLiteral("StartDay"), start[1]}, {QStringLiteral("StartYear"), start[2]},
            {QStringLiteral("EndMonth"), end[0]}, {QStringLiteral("EndDay"), end[1]}, {QStringLiteral("EndYear"), end[2]}};
    };
    // The first coupon has valid dates, so that a picker which kept its old text on moving to the
    // second would be noticed. The second has 30 February and a date that is zero except for the
    // year.
    SetRows(prg, {coupon(1, {3, 5, 1}, {12, 31, 26}), coupon(2, {2, 30, 26}, {0, 0, 26})});
    const QList<QVariantMap> before = Rows(prg);
    auto &w = OpenDetail<TFrmEcrPrgKwa3000Coupon>(prg);
    EXPECT_EQ(w.dtpStartDate->text(), QStringLiteral("03/05/2001"));
    w.NextButtonClick();
    // Shown as stored, not as the coupon before showed its dates.
    EXPECT_EQ(w.dtpStartDate->text(), QStringLiteral("02/30/2026"));
    EXPECT_EQ(w.dtpEndDate->text(), QStringLiteral("00/00/2026"));
    // Only 0, 0, 0 stands for no date. With year 26 the fields hold something, so the box stays
    // clear and the picker enabled.
    EXPECT_FALSE(w.chkEndDisable->isChecked());
    EXPECT_TRUE(w.dtpEndDate->isEnabled());

    // A typed text that is no date the register can hold is refused, the
    // window stays and the row keeps its fields.
    for (const char *typed : {"02/30/2027", "13/01/2026", "00/00/2027", "01/01/2095", "12/31/1989", "12/30/1899", "12/31/1899",
             "  /  /    "}) {
        // 1989 is refused because the stored year 89 is read as 2089, so it could not come back as
        // typed.
        w.dtpEndDate->setText(QLatin1String(typed));
        // Counted before each OK, so that the check sees just the messages of this click and
        // expects exactly one.
        const qsizetype shown = answers.messages().size();
        w.btnOK->click();
        EXPECT_EQ(answers.messages().mid(shown), QStringList {QStringLiteral("'%1' is not a valid date").arg(w.dtpEndDate->text())})
            << typed;
        EXPECT_TRUE(w.isVisible()) << typed;
        EXPECT_EQ(Stored()[1], before[1]) << typed;
    }
    // Left as shown, both dates are posted unchanged.
    w.dtpEndDate->setText(QStringLiteral("00/00/2026"));
    // 00/00/2026 is accepted because it is what the row holds; 00/00/2027 was refused above, since
    // it differs from the stored fields.
    w.btnOK->click();
    EXPECT_FALSE(w.isVisible());
    const QVariantMap second = Stored()[1];
    for (const char *field : {"StartMonth", "StartDay", "StartYear", "EndMonth", "EndDay", "EndYear"})
        EXPECT_EQ(second.value(QLatin1String(field)), before[1].value(QLatin1String(field))) << field;
}

TEST_F(CouponWindowTest, CancelStoresNothing)
{
    tEcr &ecr = Driver(V0302);
    tEcrPrg &prg = Coupons(ecr);
    // The second coupon loses two choices, so that Cancel can be checked on fields with no value.
    // The boxes show something even then, and that must not be written.
    EditRow(prg, 1, {{QStringLiteral("AllAny"), QVariant()}, {QStringLiteral("PluDc1"), QVariant()}});
    // Taken after the edit above, so that the null fields are part of the comparison.
    const QList<QVariantMap> before = Rows(prg);
    auto &w = OpenDetail<TFrmEcrPrgKwa3000Coupon>(prg);
    // Moves to the second coupon, the row with the null choices.
    w.NextButtonClick();
    Type(Find<kwa::dataui::DBEdit>(QStringLiteral("edtDescriptor")), QStringLiteral("CHANGED"));
    w.cbxAllAny->setCurrentIndex(0);
    w.cbxLink[0]->setCurrentIndex(1);
    w.btnCancel->click();
    // Neither the typed text nor the choices, and the choices the row had
    // no value for stay without one.
    const QList<QVariantMap> after = Stored();
    EXPECT_EQ(after[1], before[1]);
    EXPECT_TRUE(after[1].value(QStringLiteral("AllAny")).isNull());
}

TEST_F(CouponWindowTest, NewCouponHasTheDefaults)
{
    tEcr &ecr = Driver(V0302);
    tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000Coupon"));
    // With no row in the table, the record window starts on a new coupon, and the defaults can be
    // seen.
    SetRows(prg, {});
    auto &w = OpenDetail<TFrmEcrPrgKwa3000Coupon>(prg);
    EXPECT_EQ(Find<kwa::dataui::DBEdit>(QStringLiteral("edtDescriptor"))->text(), QStringLiteral("coupon"));
    EXPECT_EQ(Find<kwa::dataui::DBEdit>(QStringLiteral("edtCLU"))->text(), QStringLiteral("0"));
    EXPECT_TRUE(w.chkStartDisable->isChecked());
    EXPECT_TRUE(w.chkEndDisable->isChecked());
}

// The coupon record as the register gets it after an edit in the window.
TEST_F(CouponWindowTest, EditReachesTheRegister)
{
    tEcr &ecr = Driver(V0302);
    tEcrPrg &prg = Coupons(ecr);
    auto &w = OpenDetail<TFrmEcrPrgKwa3000Coupon>(prg);
    Type(Find<kwa::dataui::DBEdit>(QStringLiteral("edtPriceHalo")), QStringLiteral("12.34"));
    Find<kwa::dataui::DBCheckBox>(QStringLiteral("chkTax2"))->click();
    w.chkStartDisable->click();
    w.dtpStartDate->setDate(QDate(2001, 3, 5));
    w.btnOK->click();
    // 62 bytes make one coupon: 12 for the descriptor, 4 price, 3 CLU, 2 flags, 6 dates, 5 for the
    // choice, repeat and discount, and 5 links of 6 bytes.
    const QByteArray record = SentData(prg, 1).left(62);
    // Numbers travel as two decimal digits a byte: 12.34 is the digits 0001234 and a closing sign
    // half-byte C, so 00 01 23 4C. A link ends with its type: 1 for PLU, 2 for DC, 0 where none is
    // stored.
    QByteArray expected = QByteArray("HALF OFF    ") // descriptor
        + Hex("00 01 23 4C") // price 12.34, signed
        + Hex("00 00 07") // CLU
        + Hex("04 00") // Tax2 (bit 2); the second flag byte
        + Hex("03 05 01 03 05 99") // start and end dates
        + Hex("02 00 00 00 0C") // Any, repeat, discount
        // The links whose type the user left alone keep what is stored (none: 0).
        + Hex("00 00 10 00 0C 01") + Hex("00 00 05 00 0C 02") + Hex("00 00 99 00 0C 00")
        + Hex("00 00 00 00 0C 00") + Hex("00 00 00 00 0C 00");
    // Compared as spaced hex, so that a failure shows which byte differs.
    EXPECT_EQ(record.toHex(' '), expected.toHex(' '));
    // The window and its table are closed before the round trip works on the same table.
    CloseWindow();
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000Coupon"), {QStringLiteral("tEcrPrgKwa3000Coupon")}, 1);
}

// The older coupon window limits the price when the field is left, not while it is typed, and
// fills in defaults when it reaches an empty row.
TEST_F(CouponWindowTest, OlderCouponsPriceLimitAndCancel)
{
    tEcr &ecr = Driver(V0221);
    tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000Coupon224"));
    SetRows(prg,
        {{{QStringLiteral("Number"), 1}, {QStringLiteral("Descriptor"), QStringLiteral("OLD")},
             {QStringLiteral("Price/Halo"), 1.5}},
            {{QStringLiteral("Number"), 2}}});
    auto &w = OpenDetail<TFrmEcrPrgKwa3000Coupon224>(prg);
    // Focus changes reach the edits only in an active window, and the price check depends on one.
    Activate(&w);
    auto *descriptor = Find<kwa::dataui::DBEdit>(QStringLiteral("edtDescriptor"));
    EXPECT_EQ(descriptor->text(), QStringLiteral("OLD"));
    w.edtPriceHalo->setFocus();
    // One step over the limit of 9999.99. The check runs when the focus moves to the descriptor on
    // the next step.
    Type(w.edtPriceHalo, QStringLiteral("10000"));
    descriptor->setFocus();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Max Value is 9999.99"));
    // The value is cut to the limit in the pending row; Next then stores it like a typed one.
    EXPECT_DOUBLE_EQ(table->fieldByName(QStringLiteral("Price/Halo")).asFloat(), 9999.99);
    Find<kwa::dataui::DBCheckBox>(QStringLiteral("chkNet"))->click();
    w.NextButtonClick();
    EXPECT_DOUBLE_EQ(Stored()[0].value(QStringLiteral("Price/Halo")).toDouble(), 9999.99);
    EXPECT_TRUE(Stored()[0].value(QStringLiteral("Net")).toBool());
    // The empty second row gets the defaults; Cancel keeps them out.
    EXPECT_EQ(descriptor->text(), QStringLiteral("coupon"));
    w.btnCancel->click();
    EXPECT_TRUE(Stored()[1].value(QStringLiteral("Descriptor")).isNull());

    // The register's record: descriptor, price, the flag byte.
    const QByteArray record = SentData(prg, 1).left(27);
    // Compares 12 bytes of descriptor, 4 of price and 4 that end with the flags. 9999.99 is the
    // digits 0999999 and the sign half-byte C; the checked Net box is 80 in the last byte.
    EXPECT_EQ(record.left(20).toHex(' '),
        (QByteArray("OLD         ") + Hex("09 99 99 9C") + Hex("00 00 00 80")).toHex(' '));
    CloseWindow();
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000Coupon224"), {QStringLiteral("tEcrPrgKwa3000Coupon224")}, 1);
}

// --- Groups -------------------------------------------------------------------

TEST_F(RegisterTableWindowsTest, SubGroupsReachTheRegister)
{
    tEcr &ecr = Driver(V0403);
    tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000SubGrp"));
    SetRows(prg, {{{QStringLiteral("Number"), 1}}, {{QStringLiteral("Number"), 2}}});
    auto &w = OpenDetail<TFrmEcrPrgKwa3000SubGrpFm>(prg);
    EXPECT_EQ(Find<kwa::dataui::DBEdit>(QStringLiteral("edtNumber"))->text(), QStringLiteral("1"));
    EXPECT_EQ(Find<kwa::dataui::DBEdit>(QStringLiteral("edtMajorGroup3"))->maxLength(), UncutLength);
    w.NextButtonClick();
    Type(Find<kwa::dataui::DBEdit>(QStringLiteral("edtDescriptor")), QStringLiteral("DRINKS"));
    Type(Find<kwa::dataui::DBEdit>(QStringLiteral("edtMajorGroup2")), QStringLiteral("12"));
    // Going back posts the second group, just as Next posts the one before it.
    w.PrevButtonClick();
    EXPECT_EQ(Find<kwa::dataui::DBEdit>(QStringLiteral("edtNumber"))->text(), QStringLiteral("1"));
    const QVariantMap second = Stored()[1];
    EXPECT_EQ(second.value(QStringLiteral("Descriptor")).toString(), QStringLiteral("DRINKS"));
    EXPECT_EQ(second.value(QStringLiteral("Major Group 2")).toInt(), 12);
    CloseWindow();

    // Block 1, record 2 (15 bytes each): descriptor, then the groups in BCD.
    const QByteArray record = SentData(Program(ecr, QStringLiteral("tEcrPrgKwa3000Groups")), 1).mid(15, 15);
    // Two decimal digits a byte: group 12 is the byte 12 hex, not 0C. Groups 1 and 3 were left
    // empty and go out as 00.
    EXPECT_EQ(record.toHex(' '), (QByteArray("DRINKS      ") + Hex("00 12 00")).toHex(' '));
}

TEST_F(RegisterTableWindowsTest, MajorGroupWindow)
{
    tEcrPrg &prg = Program(V0221, QStringLiteral("tEcrPrgKwa3000MajGrp"));
    auto &w = OpenDetail<TFrmEcrPrgKwa3000MajorGrpFm>(prg);
    // OpenDetail's cast would also accept a derived class, so the exact class name is compared.
    EXPECT_STREQ(w.metaObject()->className(), "TFrmEcrPrgKwa3000MajorGrpFm");
    Find<kwa::dataui::DBCheckBox>(QStringLiteral("chkTimePeriodPrint"))->click();
    w.btnOK->click();
    EXPECT_TRUE(Stored()[0].value(QStringLiteral("Time Period Print")).toBool());
}

// With the back office's percentages: "Percent" and the tax rate of the
// settings, which a rate that is no number cannot replace.
TEST_F(RegisterTableWindowsTest, MajorGroupWindowWithPercentages)
{
    // Both settings have to be written before the window opens, as it shows the tax rate from the
    // start.
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeBool(QStringLiteral("Value"), true);
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeFloat(QStringLiteral("Tax"), 6.5);
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000MajGrp"));
    auto &w = OpenDetail<TFrmEcrPrgKwa3000MajorGrp2Fm>(prg);
    EXPECT_EQ(w.edtTax->text(), QStringLiteral("6.5"));
    EXPECT_FALSE(w.pnlTax->isVisible());
    w.btnUpdateTax->click();
    EXPECT_TRUE(w.pnlTax->isVisible());
    Type(Find<kwa::dataui::DBEdit>(QStringLiteral("edtPercent")), QStringLiteral("12.5"));
    Type(w.edtTax, QStringLiteral("abc"));
    // Next checks the tax rate before it moves on. "abc" gives a message, and the window stays on
    // group 1.
    w.NextButtonClick();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("'abc' is not a valid floating point value"));
    EXPECT_EQ(Find<kwa::dataui::DBEdit>(QStringLiteral("edtNumber"))->text(), QStringLiteral("1"));
    Type(w.edtTax, QStringLiteral("7.25"));
    w.NextButtonClick();
    EXPECT_EQ(Find<kwa::dataui::DBEdit>(QStringLiteral("edtNumber"))->text(), QStringLiteral("2"));
    // Read through a newly opened settings object, to see that Next wrote the rate to the settings
    // and not just into the edit.
    EXPECT_DOUBLE_EQ(OpenSettingsFile(QStringLiteral("Quorvel"))->readFloat(QStringLiteral("Tax"), 0), 7.25);
    EXPECT_DOUBLE_EQ(Stored()[0].value(QStringLiteral("Percent")).toDouble(), 12.5);
    // A successful Next hides the tax panel again.
    EXPECT_FALSE(w.pnlTax->isVisible());
}

// --- Macros -------------------------------------------------------------------

TEST_F(RegisterTableWindowsTest, MacroKeystrokes)
{
    tEcr &ecr = Driver(V0403);
    tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000Macro"));
    // A 0 in the fourth place with a key after it: the window must stop at the 0, and Cancel must
    // leave the 11 behind it alone.
    EditRow(prg, 0,
        {{QStringLiteral("Macro01"), 5}, {QStringLiteral("Macro02"), 7}, {QStringLiteral("Macro03"), 9},
            {QStringLiteral("Macro04"), 0}, {QStringLiteral("Macro05"), 11}});
    auto &w = OpenDetail<TfrmEcrPrgKwa3000MacroFm>(prg);
    // The first 0 ends the macro.
    ASSERT_EQ(w.lstKeystrokes->count(), 3);
    EXPECT_EQ(w.lstKeystrokes->item(2)->text(), QStringLiteral("9"));
    // Adds a fourth keystroke, where the stored 0 is; Cancel has to bring back both fields.
    w.btnKey[0]->click();
    w.btnCancel->click();
    EXPECT_EQ(Stored()[0].value(QStringLiteral("Macro04")).toInt(), 0);
    EXPECT_EQ(Stored()[0].value(QStringLiteral("Macro05")).toInt(), 11);

    // The same window object is used again after Cancel; FormActivate is called directly to load
    // the row anew.
    w.FormActivate();
    for (int k = 0; k < 24; ++k)
        w.btnKey[k]->click();
    // Three stored keystrokes and 24 added ones fill the macro's 27 places.
    EXPECT_EQ(w.lstKeystrokes->count(), 27);
    const qsizetype seen = answers.messages().size();
    // The 28th keystroke is refused with one message, and the list stays as it was.
    w.btnKey[119]->click();
    EXPECT_EQ(answers.messages().size(), seen + 1);
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Max is 27 keystrokes"));
    EXPECT_EQ(w.lstKeystrokes->count(), 27);
    w.btnRemoveLastClick();
    EXPECT_EQ(w.lstKeystrokes->count(), 26);
    // Removing the last keystroke also clears its field, because a 0 marks the end of the macro.
    EXPECT_EQ(table->fieldByName(QStringLiteral("Macro27")).asInteger(), 0);
    w.btnClearListClick();
    EXPECT_EQ(w.lstKeystrokes->count(), 0);
    // Removing from an empty list must do nothing.
    w.btnRemoveLastClick();
    // Button k stands for key k + 1, so index 119 enters key 120.
    for (int key : {1, 120, 64})
        w.btnKey[key - 1]->click();
    w.btnOK->click();
    const QVariantMap row = Stored()[0];
    EXPECT_EQ(row.value(QStringLiteral("Macro01")).toInt(), 1);
    EXPECT_EQ(row.value(QStringLiteral("Macro02")).toInt(), 120);
    EXPECT_EQ(row.value(QStringLiteral("Macro03")).toInt(), 64);
    // Held 11 at the start; clearing the list must empty the fields beyond the new, shorter macro
    // as well.
    EXPECT_EQ(row.value(QStringLiteral("Macro05")).toInt(), 0);
    CloseWindow();

    // The macro's record: one byte per keystroke.
    const QByteArray record = SentData(prg, 1).left(29);
    // Keys 1, 120 and 64 are 01, 78 and 40 in hex; the other 26 of the 29 bytes are 0.
    EXPECT_EQ(record.toHex(' '), (Hex("01 78 40") + QByteArray(26, '\0')).toHex(' '));
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000Macro"), {QStringLiteral("tEcrPrgKwa3000Macro")}, 1);
}

// --- Date and time, discount categories -----------------------------------------

TEST_F(RegisterTableWindowsTest, DateAndTime)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000DateTime"));
    auto &w = Open<TFrmEcrPrgKwa3000DateTime>(prg);
    EXPECT_EQ(w.edtTime->maxLength(), 15);
    EXPECT_EQ(w.edtDate->dataField(), QStringLiteral("Date"));
    Find<kwa::dataui::DBCheckBox>(QStringLiteral("chkSunday"))->click();
    w.btnCancel->click();
    // The value(0) copes with a table that has no row after Cancel: an empty map gives an invalid
    // value, which counts as false.
    EXPECT_FALSE(Stored().value(0).value(QStringLiteral("Sunday")).toBool());
    CloseWindow();
    auto &again = Open<TFrmEcrPrgKwa3000DateTime>(prg);
    Find<kwa::dataui::DBCheckBox>(QStringLiteral("chkSunday"))->click();
    Find<kwa::dataui::DBCheckBox>(QStringLiteral("chkDMY"))->click();
    again.btnOK->click();
    EXPECT_TRUE(Stored()[0].value(QStringLiteral("Sunday")).toBool());
    EXPECT_TRUE(Stored()[0].value(QStringLiteral("DMY")).toBool());
}

TEST_F(RegisterTableWindowsTest, DiscountCategories)
{
    tEcrPrg &prg = Program(V0226, QStringLiteral("tEcrPrgKwa3000DiscCat"));
    SetRows(prg, {{{QStringLiteral("Number"), 1}, {QStringLiteral("Description"), QStringLiteral("STAFF")}}});
    auto &w = Open<TFrmEcrPrgKwa3000DiscoCatFm>(prg);
    EXPECT_EQ(w.DBGrid1->model()->columnCount(), 2);
    EXPECT_EQ(w.DBGrid1->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Description"));
    EXPECT_EQ(w.DBGrid1->model()->index(0, 1).data().toString(), QStringLiteral("STAFF"));
    // Sets the field through the window's table object, without a post; OK has to store the
    // pending change.
    table->fieldByName(QStringLiteral("Description")).setAsString(QStringLiteral("SENIOR"));
    w.btnOK->click();
    EXPECT_EQ(Stored()[0].value(QStringLiteral("Description")).toString(), QStringLiteral("SENIOR"));
}

// The register numbers the categories by their place, and the coupons name
// them by number: a category added in the window takes the number after the
// last, so a send and a receive leave every number as it was.
TEST_F(RegisterTableWindowsTest, NewDiscountCategoryTakesTheNextNumber)
{
    tEcrPrg &prg = Program(V0226, QStringLiteral("tEcrPrgKwa3000DiscCat"));
    SetRows(prg,
        {{{QStringLiteral("Number"), 1}, {QStringLiteral("Description"), QStringLiteral("STAFF")}},
            {{QStringLiteral("Number"), 2}, {QStringLiteral("Description"), QStringLiteral("SENIOR")}}});
    auto &w = Open<TFrmEcrPrgKwa3000DiscoCatFm>(prg);
    // Appending through the window's table object while the window is open makes it number the new
    // row: the last is 2, so this one gets 3.
    table->append();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Number")).asInteger(), 3);
    table->fieldByName(QStringLiteral("Description")).setAsString(QStringLiteral("MILITARY"));
    w.btnOK->click();
    CloseWindow();

    // Read with Rows, because Stored needs the table that CloseWindow has let go.
    const QList<QVariantMap> stored = Rows(prg);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[2].value(QStringLiteral("Number")).toInt(), 3);
    EXPECT_EQ(stored[2].value(QStringLiteral("Description")).toString(), QStringLiteral("MILITARY"));
    QList<QByteArray> frames;
    // Turns each sent block into a received one: its data without the first two bytes, framed with
    // the block's own second byte.
    for (const QByteArray &block : Send(prg))
        frames.append(Frame(block.mid(2), uint8_t(block[1])));
    Receive(prg, frames);
    QList<int> numbers;
    for (const QVariantMap &row : Rows(prg))
        numbers.append(row.value(QStringLiteral("Number")).toInt());
    EXPECT_EQ(numbers, (QList<int> {1, 2, 3}));

    // The first category of an empty table is number 1.
    SetRows(prg, {});
    Open<TFrmEcrPrgKwa3000DiscoCatFm>(prg);
    // Opened over an empty table, the window may already have started a new row; another append is
    // made only if it has not.
    if (table->state() != kwa::db::Table::Insert)
        table->append();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Number")).asInteger(), 1);
}

} // namespace


namespace {

// A text export of a program window never writes a secret in the clear, and
// importing the file keeps the secret the table holds.
TEST_F(RegisterTableWindowsTest, ExportMasksSecretsAndImportKeepsThem)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000Employee"));
    SetRows(prg,
        {{{QStringLiteral("Number"), 1}, {QStringLiteral("Name"), QStringLiteral("ANNA")},
            {QStringLiteral("SS Num"), 123456789.0}}});
    auto &grid = Open<TFrmEcrPrgMntGrd>(prg);
    grid.btnExportClick();
    // The export derives the file name from the table name, so the test asks it for the same name.
    const QString file = grid.TableExport.TextFileName(table->tableName());
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray written = text.readAll();
    EXPECT_TRUE(written.contains("ANNA,")) << written.toStdString();
    EXPECT_TRUE(written.contains(",****,")) << written.toStdString();
    // Looks for the last digits alone, so that a number masked only in part fails as well.
    EXPECT_FALSE(written.contains("6789")) << written.toStdString();

    table->edit();
    // The table now holds another number than the one exported. After the import this tells a kept
    // secret from one that was overwritten or lost.
    table->fieldByName(QStringLiteral("SS Num")).setAsFloat(987654321.0);
    table->post();
    // The reply is laid ready before the click, because the import asks its question within that
    // call.
    answers.answer(kwa::ui::ModalResult::Yes);
    grid.btnImportClick();
    // If the import left no row, value(0) gives an empty map and the checks fail without an access
    // out of range.
    const QVariantMap row = Stored().value(0);
    EXPECT_EQ(row.value(QStringLiteral("Name")).toString(), QStringLiteral("ANNA"));
    EXPECT_DOUBLE_EQ(row.value(QStringLiteral("SS Num")).toDouble(), 987654321.0);
}

} // namespace
