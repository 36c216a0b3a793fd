/*
 * Drives the function key windows with simulated typing and clicks over a database table, then
 * checks what was stored and what the register simulator received. The fixture opens the table,
 * creates the editor for a pattern, hands it the key number as a tag and shows it; the tests then
 * find controls by object name. Open window and open table are shared fixture state. Before rows
 * are read back or sent, the window is destroyed first, then the table is closed and its pointer
 * set to null. Stored rows are compared as field values, sent ones as 27-byte records cut out of
 * the simulator's block file.
 */
#include "platform/db/table.h"
#include "programming/kwa3000_fnct_kys.h"
#include "programming_ui/frm_ecr_prg_kwa3000_func_keys.h"
#include "programming_ui/program_windows.h"
#include "tests/programming/program_link_test_support.h"
#include "tests/support/modal_script.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTest>

#include <memory>

// The function key pick list and the fourteen parameter editors over a real
// function key table: each editor changes its bits, BCD numbers and choices,
// OK stores the row, and the table sent to the register simulator carries
// the exact bytes worked out by hand; Cancel stores nothing; a missing row is
// made; the Table Look Up editor in both modes.

namespace {

using kwa::dataui::DBBcdEdit;
using kwa::dataui::DBBitCheckBox;
using kwa::dataui::DBRadioGroup;

const QString V0403 = QStringLiteral("tEcrKwa3000V0403");
const QString FnctKys = QStringLiteral("tEcrPrgKwa3000FnctKys");

class FuncKeysWindowsTest : public ProgramLinkTest
{
public:
    // Hides the base's static function of the same name, and GoogleTest calls only this one, so
    // the base setup has to be called by hand. The window classes are registered once, before any
    // test creates a window by class name.
    static void SetUpTestSuite()
    {
        ProgramLinkTest::SetUpTestSuite();
        RegisterProgramWindows();
    }

    // Cleans up after a test that stopped at a failed ASSERT or left its window open. The editor
    // goes first because it works on the table; the null check skips a table the test has already
    // closed itself.
    void TearDown() override
    {
        editor.reset();
        if (table)
            table->close();
        ProgramLinkTest::TearDown();
    }

    // Returns a reference into the window that editor owns, so it dangles after editor.reset();
    // results have to be read before that. If the class made for the pattern is not a pattern
    // editor, the reference cast throws and the test fails.
    TfrmEcrPrgKwa3000FuncKeysPattern &Open(tEcrPrg &prg, int pattern, int key)
    {
        prg.OpenTable(table);
        // Only pattern 11 is given the program object; the other patterns work from the table
        // alone.
        editor = CreatePrgWindow(FunctionKeyEditorClass(pattern), nullptr, pattern == 11 ? &prg : nullptr, table, nullptr);
        // The tag is the only way the key number gets into the editor, so it is set before the
        // window is shown.
        TFrmEcrPrgMnt::SetTag(editor.get(), key);
        editor->show();
        // Typing moves the focus from edit to edit only in the active window;
        // an edit writes its text when the focus leaves it.
        QApplication::setActiveWindow(editor.get());
        // EXPECT instead of ASSERT, since a fatal assertion returns without a value and cannot
        // stand in a function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor.get()));
        return dynamic_cast<TfrmEcrPrgKwa3000FuncKeysPattern &>(*editor);
    }

    // Searches the window's children at any depth by object name and gives null when none has both
    // that name and type W. Only Type checks for this; Click, Choose and PressOK dereference the
    // result directly.
    template<class W> W *Find(const char *name) const { return editor->findChild<W *>(QLatin1String(name)); }
    void Click(const char *name) { Find<QAbstractButton>(name)->click(); }
    // Replaces the text through real key events, so input handling runs as it does for a user. The
    // focus stays in the edit afterwards. The ASSERT leaves only this helper; the calling test
    // goes on.
    void Type(const char *name, const QString &text)
    {
        auto *edit = Find<QLineEdit>(name);
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void Choose(const char *group, int item) { Find<DBRadioGroup>(group)->button(item)->click(); }
    // click() does not move the focus, so the edit typed in last still has it when the button's
    // handler runs. The tests that press OK straight after typing therefore also check that this
    // last text is stored.
    void PressOK() { Find<QPushButton>("btnOK")->click(); }

    // Takes the row by its position in the list, which equals the key number only while no earlier
    // row is missing. A position past the end gives an empty map.
    QVariantMap Row(tEcrPrg &prg, int key)
    {
        return Rows(prg).value(key);
    }

    std::unique_ptr<TFrmEcrPrgMnt> editor;
    // Set by OpenTable through the reference passed to it. A test that closes the table sets this
    // back to null, otherwise TearDown would close it a second time.
    kwa::db::Table *table = nullptr;
};

// One editor run and its expected record: 1 byte key type, 2 flag bytes, 12 descriptor bytes
// padded with blanks, 12 parameter bytes. In pattern 11 the function slots begin right after the
// flags and take the descriptor's place as well.
struct EditorCase
{
    int pattern;
    int key;
    // Runs while the editor is open and before OK is pressed; an empty one checks that OK alone
    // stores the key type.
    std::function<void(FuncKeysWindowsTest &)> change;
    const char *record; // the 27 bytes sent for the key
};

TEST_F(FuncKeysWindowsTest, EveryEditorStoresTheBytesTheRegisterGets)
{
    // A key keeps its number as descriptor unless the case types one.
    using T = FuncKeysWindowsTest;
    const EditorCase cases[] = {
        {1, 30, [](T &t) { t.Type("edtDescriptor", QStringLiteral("CLR")); },
            "01 00 00 434C52202020202020202020 000000000000000000000000"},
        {2, 31,
            [](T &t) {
                t.Type("edtDescriptor", QStringLiteral("VOID"));
                // This box sets 01 in the first flag byte; the tax boxes in the cases below show
                // up in the second.
                t.Click("chkManager");
            },
            "02 01 00 564F49442020202020202020 000000000000000000000000"},
        {3, 123,
            [](T &t) {
                t.Click("chkTax1");
                // The choice shares the second flag byte with the tax box: both together give 18.
                t.Choose("rgpHalo", 1);
                // 150 is stored as 150.00 in five BCD bytes: nine digits 000015000, then the sign
                // nibble C for plus.
                t.Type("edtHalo", QStringLiteral("150"));
            },
            "03 00 18 313233202020202020202020 000015000C00000000000000"},
        {4, 20, [](T &) {}, "04 00 00 000000000000000000000000 000000000000000000000000"},
        {5, 113, [](T &t) { t.Click("chkTax4"); }, "05 00 01 313133202020202020202020 000000000000000000000000"},
        {6, 104,
            [](T &t) {
                t.Click("chkOverridable");
                // A negative amount differs in the sign nibble: -5.00 becomes 000000500 followed
                // by D.
                t.Type("edtFixedPerc", QStringLiteral("-5"));
            },
            "06 00 10 313034202020202020202020 000000500D00000000000000"},
        {7, 138,
            [](T &t) {
                t.Click("chkChangeInForeign");
                // The rate has four decimals where the percent has two, so 1.2345 becomes
                // 000012345C.
                t.Type("edtRate", QStringLiteral("1.2345"));
            },
            "07 00 01 313338202020202020202020 000012345C00000000000000"},
        {8, 130,
            [](T &t) {
                t.Click("chkAccountNumber");
                t.Click("chkDate");
                t.Type("edtHalo", QStringLiteral("25.5"));
                // Unlike the HALO amount before it, which has two decimals (25.5 gives
                // 000002550C), the tip ends up with four: 15 gives 0150000C.
                t.Type("edtChargeTip", QStringLiteral("15"));
                t.Type("edtCardType", QStringLiteral("5"));
                // Card type and media type take one BCD byte each at the end of the record: 05 and
                // 12.
                t.Type("edtMediaType", QStringLiteral("12"));
            },
            "08 00 10 313330202020202020202020 000002550C080150000C0512"},
        {9, 84,
            [](T &t) {
                t.Click("chkSubtotalOnDiscount");
                t.Type("edtFixedPerc", QStringLiteral("10"));
            },
            "09 00 20 383420202020202020202020 000001000C00000000000000"},
        {10, 21, [](T &) {}, "0A 00 00 000000000000000000000000 000000000000000000000000"},
        {11, 160, [](T &t) { t.Type("edtFunction1", QStringLiteral("12")); },
            "0B 00 00 FF0012FF0000FF0000FF0000 FF0000FF0000FF0000000000"},
        {12, 283,
            [](T &t) {
                t.Choose("rgpRoundDigit", 2);
                t.Type("edtRoundDown", QStringLiteral("5"));
                t.Type("edtRangeFrom", QStringLiteral("1"));
                // The chosen digit and the three numbers fill one byte each, in this order: 02 05
                // 01 09.
                t.Type("edtRangeTo", QStringLiteral("9"));
            },
            "0C 00 00 323833202020202020202020 020501090000000000000000"},
        {13, 120,
            [](T &t) {
                t.Click("chkTax2");
                // Both boxes land in the same flag byte, giving 14, so neither click may clear the
                // other's bit.
                t.Click("chkAllowChange");
            },
            "0D 00 14 313230202020202020202020 000000000000000000000000"},
        {14, 45,
            [](T &t) {
                t.Click("chkIrcX1");
                t.Click("chkClockOutAuto");
            },
            "0E 00 28 343520202020202020202020 000000000000000000000000"},
    };
    tEcr &ecr = Driver(V0403);
    tEcrPrg &prg = Program(ecr, FnctKys);
    // All cases edit the same table one after the other, so the single send below checks every
    // editor and also shows that no later case disturbed an earlier key.
    for (const EditorCase &c : cases) {
        auto &w = Open(prg, c.pattern, c.key);
        EXPECT_EQ(table->fieldByName(QStringLiteral("KeyNumber")).asInteger(), c.key);
        EXPECT_EQ(table->fieldByName(QStringLiteral("KeyType")).asInteger(), c.pattern);
        c.change(*this);
        PressOK();
        EXPECT_EQ(w.result(), QDialog::Accepted) << c.pattern;
        // Browse means that OK has posted the row and no edit is left pending on the table.
        EXPECT_EQ(table->state(), kwa::db::Table::Browse) << c.pattern;
        editor.reset();
        table->close();
        table = nullptr;
    }

    start(ecr);
    link->SendProgram(&prg);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    const QList<QByteArray> written = BlocksOf(link->WorkFileName());
    const QList<QByteArray> arrived = BlocksOf(QDir(simState).filePath(QStringLiteral("prg_04.blocks")));
    // Fatal, because the loop below indexes blocks 0 to 4.
    ASSERT_EQ(written.size(), 5);
    ASSERT_EQ(arrived.size(), 5);
    QByteArray records;
    for (int i = 0; i < 5; ++i) {
        // The first byte of a block is left out of the comparison; everything after it has to
        // arrive as written.
        EXPECT_EQ(arrived[i].mid(1).toHex(), written[i].mid(1).toHex()) << "block " << i + 1;
        // Two bytes stand before the records in each block. Joining the rest gives one run of
        // records, so a key is found at key * 27 wherever the blocks are divided.
        records += arrived[i].mid(2);
    }
    for (const EditorCase &c : cases)
        EXPECT_EQ(records.mid(c.key * 27, 27).toHex(), Hex(c.record).toHex()) << "pattern " << c.pattern;
}

TEST_F(FuncKeysWindowsTest, CancelStoresNothingAndAMissingRowIsMade)
{
    tEcrPrg &prg = Program(V0403, FnctKys);
    // Taken before the editor opens, so the comparison after Cancel covers every field of the row,
    // not just the three touched here.
    const QVariantMap before = Row(prg, 104);
    auto &w = Open(prg, 6, 104);
    Click("chkTax1");
    Type("edtFixedPerc", QStringLiteral("12.5"));
    Type("edtDescriptor", QStringLiteral("GONE"));
    Find<QPushButton>("btnCancel")->click();
    EXPECT_EQ(w.result(), QDialog::Rejected);
    editor.reset();
    table->close();
    table = nullptr;
    EXPECT_EQ(Row(prg, 104), before);

    // A table without key 250: the editor makes its row.
    QList<QVariantMap> rows = Rows(prg);
    // Removing by position works because the full table holds its rows in key order starting at 0.
    rows.removeAt(250);
    SetRows(prg, rows);
    Open(prg, 2, 250);
    Type("edtDescriptor", QStringLiteral("MACRO"));
    PressOK();
    editor.reset();
    table->close();
    table = nullptr;
    const QList<QVariantMap> after = Rows(prg);
    // 300 rows again: the editor added the missing one exactly once, and it reads back at its own
    // position.
    ASSERT_EQ(after.size(), 300);
    EXPECT_EQ(after[250].value(QStringLiteral("KeyNumber")).toInt(), 250);
    EXPECT_EQ(after[250].value(QStringLiteral("KeyType")).toInt(), 2);
    EXPECT_EQ(after[250].value(QStringLiteral("Descriptor")).toString().trimmed(), QStringLiteral("MACRO"));
}

TEST_F(FuncKeysWindowsTest, PercentAndRateLimitsOnLeaving)
{
    tEcrPrg &prg = Program(V0403, FnctKys);
    auto &w = Open(prg, 6, 104);
    // The limit is checked when the focus leaves the edit, which needs an active window. Open only
    // reports a failed activation; here the test stops instead.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Type("edtFixedPerc", QStringLiteral("1000"));
    // Moving the focus is what triggers the check; OK has not been pressed yet.
    Find<QWidget>("chkOverridable")->setFocus();
    // value() with index -1 gives an empty string, so a missing message fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(answers.messages().value(answers.messages().size() - 1), QStringLiteral("Max Value is 999.99"));
    EXPECT_EQ(Find<QLineEdit>("edtFixedPerc")->text(), QStringLiteral("0"));
    // The reset value has already reached the field before OK: zero with a plus sign, 000000000C.
    EXPECT_EQ(table->fieldByName(QStringLiteral("Params")).asBytes().left(5).toHex(), Hex("000000000C").toHex());
    editor.reset();
    table->close();
    table = nullptr;

    auto &rate = Open(prg, 7, 138);
    QApplication::setActiveWindow(&rate);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rate));
    Type("edtRate", QStringLiteral("10000"));
    // Here the focus stays in the edit, so OK itself has to run the check. It refuses to close the
    // window, and TearDown cleans up.
    PressOK();
    EXPECT_EQ(answers.messages().value(answers.messages().size() - 1), QStringLiteral("Max Value is 9999.9999"));
    EXPECT_TRUE(rate.isVisible());
}

// The percent's and the rate's limits are their editors', for what is
// typed: the bytes the register sent past them, or holding no number (a
// Fixed Percent of 1000.00, FF x 5, 00 00 99 99 A0; a Rate of 100000.0000,
// FF x 5) are taken by the editor's OK after another control was typed in,
// by the import of the table's own export and by the send, and go to the
// register byte for byte.
TEST_F(FuncKeysWindowsTest, PercentAndRateTheRegisterSentGoBackAsTheyCame)
{
    tEcr &ecr = Driver(V0403);
    tEcrPrg &prg = Program(ecr, FnctKys);
    const struct
    {
        const char *percent;
        const char *rate;
    } cases[] = {
        {"0001000000", "1000000000"},
        {"ffffffffff", "ffffffffff"},
        {"00009999a0", "100000000C"},
    };
    start(ecr);
    const QString arrived = QDir(simState).filePath(QStringLiteral("prg_04.blocks"));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.percent) + " " + c.rate);
        // Pads the five bytes under test with zeros to the 24 bytes of the Params field.
        EditRow(prg, 104, {{QStringLiteral("KeyType"), 6}, {QStringLiteral("Params"), Hex(c.percent).leftJustified(24, '\0')}});
        EditRow(prg, 138, {{QStringLiteral("KeyType"), 7}, {QStringLiteral("Params"), Hex(c.rate).leftJustified(24, '\0')}});

        // The editors: OK after a new descriptor says nothing and keeps the
        // bytes.
        for (const auto &[pattern, key] : {std::pair {6, 104}, std::pair {7, 138}}) {
            auto &w = Open(prg, pattern, key);
            Type("edtDescriptor", QStringLiteral("KEPT"));
            // The message list keeps growing over the whole test, so the position is noted just
            // before OK and only later messages count.
            const qsizetype from = answers.messages().size();
            PressOK();
            EXPECT_EQ(answers.messages().mid(from), QStringList());
            EXPECT_FALSE(w.isVisible());
            editor.reset();
            table->close();
            table = nullptr;
        }
        const QList<QVariantMap> stored = Rows(prg);
        // toHex() writes lower case digits while the case texts may hold capitals, hence
        // toLower().
        EXPECT_EQ(stored.value(104).value(QStringLiteral("Params")).toByteArray().left(5).toHex(), QByteArray(c.percent).toLower());
        EXPECT_EQ(stored.value(138).value(QStringLiteral("Params")).toByteArray().left(5).toHex(), QByteArray(c.rate).toLower());

        // The table's own export and import.
        prg.OpenTable(table);
        // The pick list is used here only as the window that offers export and import. It is kept
        // in a local pointer and has to be destroyed before the table is closed.
        std::unique_ptr<TFrmEcrPrgMnt> list
            = CreatePrgWindow(QStringLiteral("TfrmEcrPrgKwa3000FuncKeysPickList"), nullptr, &prg, table, nullptr);
        list->ExportTable();
        ASSERT_TRUE(answers.messages().value(answers.messages().size() - 1).startsWith(QStringLiteral("Data exported to ")));
        const qsizetype from = answers.messages().size();
        // The text passed in must not turn up: any message from the import fails the next check.
        list->ImportTable(QStringLiteral("Import failed"));
        EXPECT_EQ(answers.messages().mid(from), QStringList());
        list.reset();
        table->close();
        table = nullptr;
        // Compares whole rows of the whole table, so the round trip may not alter other keys
        // either.
        EXPECT_EQ(Rows(prg), stored);

        // The send: byte for byte.
        link->SendProgram(&prg);
        ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
        QByteArray records;
        for (const QByteArray &block : BlocksOf(arrived))
            records += block.mid(2);
        // 15 is the offset of the parameters in a record: 1 type, 2 flag and 12 descriptor bytes.
        // Key 104 thus starts at 2808 and its percent at 2823.
        EXPECT_EQ(records.mid(104 * 27 + 15, 5).toHex(), QByteArray(c.percent).toLower());
        EXPECT_EQ(records.mid(138 * 27 + 15, 5).toHex(), QByteArray(c.rate).toLower());
    }
}

TEST_F(FuncKeysWindowsTest, TableLookUpInItemMode)
{
    tEcr &ecr = Driver(V0403);
    // The item file holds just this one code, so any other number typed below is unknown.
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")),
        {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 123456},
            {QStringLiteral("Descriptor"), QStringLiteral("BURGER")}}});
    tEcrPrg &prg = Program(ecr, FnctKys);
    auto &w = Open(prg, 11, 161);
    auto &pattern11 = dynamic_cast<TfrmEcrPrgKwa3000FuncKeysPattern11 &>(w);
    // isVisibleTo() asks for the panel's own state relative to the window, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(pattern11.pnlPLU->isVisibleTo(&w));
    EXPECT_EQ(pattern11.grdFunctions->rowCount(), 252);
    EXPECT_EQ(pattern11.grdFunctions->item(0, 0)->text(), QStringLiteral("#"));
    Click("cbxPLU");
    EXPECT_TRUE(pattern11.pnlPLU->isVisibleTo(&w));
    Type("edtPLU1", QStringLiteral("123456"));
    // The name is there while the focus is still in the edit, so it follows the typing and not the
    // leaving.
    EXPECT_EQ(pattern11.lblPLU[0]->text().trimmed(), QStringLiteral("BURGER"));
    Type("edtPLU2", QStringLiteral("77"));
    PressOK();
    // 77 is no item: reported once, set to 0, the window stays.
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Not in PLU File")});
    EXPECT_EQ(pattern11.edtPLU[1]->text(), QStringLiteral("0"));
    // The second OK goes through because 0 counts as an empty slot and is not looked up as an
    // item.
    PressOK();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    editor.reset();
    table->close();
    table = nullptr;
    const QVariantMap row = Row(prg, 161);
    // 80 in Flag1 marks item mode. The codes are then stored as three BCD bytes per slot without
    // the FF mark, 123456 in the first.
    EXPECT_EQ(row.value(QStringLiteral("Flag1")).toInt(), 0x80);
    EXPECT_EQ(row.value(QStringLiteral("Params")).toByteArray().toHex(),
        Hex("123456 000000 000000 000000 000000 000000 000000 000000").toHex());
}

TEST_F(FuncKeysWindowsTest, TableLookUpSwitchedToItemModeReportsEveryMissingItemOnce)
{
    tEcr &ecr = Driver(V0403);
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")),
        {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 12},
            {QStringLiteral("Descriptor"), QStringLiteral("BURGER")}}});
    tEcrPrg &prg = Program(ecr, FnctKys);
    // A key in function mode: the functions 12 and 0, then empty slots, each
    // slot marked by FF.
    EditRow(prg, 157,
        {{QStringLiteral("KeyType"), 11}, {QStringLiteral("Flag1"), 0},
            {QStringLiteral("Params"), Hex("FF0012 FF0000 FF0000 FF0000 FF0000 FF0000 FF0000 000000")}});
    auto &w = Open(prg, 11, 157);
    auto &pattern11 = dynamic_cast<TfrmEcrPrgKwa3000FuncKeysPattern11 &>(w);
    Click("cbxPLU");
    // None of the seven codes is an item: one message, every code 0.
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_TRUE(answers.messages()[0].startsWith(QStringLiteral("Not in PLU File"))) << answers.messages()[0].toStdString();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(pattern11.edtPLU[i]->text(), QStringLiteral("0")) << i + 1;
    // With the code typed anew the slot is stored as 000012, free of the old mark, and the six
    // zeros bring no further message.
    Type("edtPLU1", QStringLiteral("12"));
    PressOK();
    EXPECT_EQ(answers.messages().size(), 1);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    editor.reset();
    table->close();
    table = nullptr;
    const QVariantMap row = Row(prg, 157);
    EXPECT_EQ(row.value(QStringLiteral("Flag1")).toInt(), 0x80);
    EXPECT_EQ(row.value(QStringLiteral("Params")).toByteArray().toHex(),
        Hex("000012 000000 000000 000000 000000 000000 000000 000000").toHex());
}

// A Table Look Up key in function mode: a stored key whose "PLU Key" box and
// function numbers were left alone keeps its bytes as stored (slots without
// the function mark, a null); a function number typed, also back to what it
// showed, stores the seven functions marked; a row the editor made stores
// them marked as well.
TEST_F(FuncKeysWindowsTest, TableLookUpInFunctionModeStoresItsMarksOnceTheUserGaveFunctions)
{
    // Seven slots of three bytes make 21; the last three bytes belong to no slot. The AB there
    // shows that they survive when the slots are rewritten.
    const QVariant unmarked = Hex("000012 000005 000000 000000 000000 000000 000000 0000AB");
    struct Case
    {
        const char *name;
        // Three states are kept apart: an invalid variant means no row, a valid but null one a row
        // whose Params is null, and otherwise the bytes are stored.
        QVariant stored; // Params; invalid: no row for the key
        const char *typed; // into "Function:" 1, or nothing
        QVariant expected;
    };
    const Case cases[] = {
        {"unmarked, left alone", unmarked, nullptr, unmarked},
        {"null, left alone", QVariant(QMetaType(QMetaType::QByteArray)), nullptr, QVariant()},
        {"unmarked, 12 typed again", unmarked, "12", Hex("FF0012 FF0005 FF0000 FF0000 FF0000 FF0000 FF0000 0000AB")},
        {"no row", QVariant(), nullptr, Hex("FF0000 FF0000 FF0000 FF0000 FF0000 FF0000 FF0000 000000")},
    };
    const int key = 157;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEcrPrg &prg = Program(V0403, FnctKys);
        if (c.stored.isValid()) {
            EditRow(prg, key, {{QStringLiteral("KeyType"), 11}, {QStringLiteral("Flag1"), 0},
                {QStringLiteral("Params"), c.stored}});
        } else {
            prg.OpenTable(table);
            // deleteRecord() removes the row the table stands on, so a failed search has to stop
            // the test before another key is deleted.
            ASSERT_TRUE(table->locate(QStringLiteral("KeyNumber"), key));
            table->deleteRecord();
            table->close();
            table = nullptr;
        }
        auto &w = Open(prg, 11, key);
        if (c.typed)
            Type("edtFunction1", QLatin1String(c.typed));
        PressOK();
        EXPECT_EQ(w.result(), QDialog::Accepted);
        editor.reset();
        table->close();
        table = nullptr;
        QVariantMap row;
        // Searched by key number and not by position, since the row may have been deleted and made
        // again.
        for (const QVariantMap &stored : Rows(prg))
            if (stored.value(QStringLiteral("KeyNumber")).toInt() == key)
                row = stored;
        const QVariant params = row.value(QStringLiteral("Params"));
        // Null is compared separately because toByteArray() gives the same empty array for a null
        // and for an empty value.
        EXPECT_EQ(params.isNull(), c.expected.isNull());
        EXPECT_EQ(params.toByteArray().toHex(), c.expected.toByteArray().toHex());
        EXPECT_EQ(row.value(QStringLiteral("Flag1")).toInt(), 0);
    }
}

TEST_F(FuncKeysWindowsTest, PickListOpensTheEditorOfTheChosenKey)
{
    tEcrPrg &prg = Program(V0403, FnctKys);
    prg.OpenTable(table);
    editor = CreatePrgWindow(prg.MaintFormClass().Name(), nullptr, &prg, table, nullptr);
    auto *list = dynamic_cast<TfrmEcrPrgKwa3000FuncKeysPickList *>(editor.get());
    ASSERT_NE(list, nullptr);
    list->show();
    // The list offers 252 functions while the table has 300 rows, so a position in the list is not
    // a key number.
    ASSERT_EQ(list->lbxKeys->count(), 252);
    QStringList titles;
    for (int i = 0; i < list->lbxKeys->count(); ++i)
        titles.append(list->lbxKeys->item(i)->text());
    // Alphabetical without regard to case, as the function finder grids.
    QStringList sorted = titles;
    // A stable sort leaves titles that differ only in case in their listed order, so the copy
    // differs from the list only if the list is out of order.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(titles, sorted);
    // This pair tells the two orders apart: by character code the capital P would come before the
    // small a and put CPN first.
    EXPECT_LT(titles.indexOf(QStringLiteral("Cash 1")), titles.indexOf(QStringLiteral("CPN Look Up")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Charge ")));

    // OK without a choice opens nothing.
    list->btnOKClick(list->btnOK);
    EXPECT_TRUE(list->isVisible());

    const QList<QListWidgetItem *> check = list->lbxKeys->findItems(QStringLiteral("Check 2"), Qt::MatchExactly);
    // Exactly one match is required, since check[0] is used next.
    ASSERT_EQ(check.size(), 1);
    list->lbxKeys->setCurrentItem(check[0]);
    int tag = -1;
    // Has to exist before the key is pressed: the editor opens as a modal dialog and holds up the
    // test until it closes, so the script works in it meanwhile. The tag is saved for checking
    // afterwards, when the dialog is gone.
    ModalScript script({[&tag](QDialog &dialog) {
        tag = TFrmEcrPrgMnt::Tag(&dialog);
        dialog.findChild<QAbstractButton *>(QStringLiteral("chkTax3"))->click();
        dialog.findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    }});
    // Return on the list opens the key, as a double click does: pressed
    // and released on the window that has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    list->lbxKeys->setFocus();
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.captions, QStringList {QStringLiteral("Check 2")});
    // Shows that the pick list translated the chosen title into its key number, 124, and handed it
    // on as the editor's tag.
    EXPECT_EQ(tag, 124);
    EXPECT_TRUE(list->isVisible());
    editor.reset();
    table->close();
    table = nullptr;
    const QVariantMap row = Row(prg, 124);
    EXPECT_EQ(row.value(QStringLiteral("KeyType")).toInt(), 3);
    // The tax box clicked in the dialog is bit 2 of Flag1, so the change made through the pick
    // list did reach the table.
    EXPECT_EQ(row.value(QStringLiteral("Flag1")).toInt(), 2);
}

} // namespace
