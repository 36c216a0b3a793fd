/*
 * Drives the maintenance windows of the system option programs and compares what they show with
 * what reaches the table. A test fills the row, opens a window through the fixture, works its
 * controls, presses OK or Cancel and reads the row again through a second cursor, so that edits
 * not yet posted do not pass as stored. The fixture holds one window and one table at a time, so
 * opening the next window ends the one before. Messages to the user gather in the answers object
 * over a whole test, which is why the tests remember its size and look at what came after.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_sys_optns.h"
#include "programming_ui/program_windows.h"
#include "tests/programming/programming_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QTimer>

// The windows of the five system option tables on the offscreen platform,
// over real tables: which window each firmware variant opens and that its
// controls cover the table, the lists that stand for numbers, the range
// checks with their messages, OK and Cancel.

namespace {

using kwa::db::Table;

const QString V0221 = QStringLiteral("tEcrKwa3000V0221");
const QString V0302 = QStringLiteral("tEcrKwa3000V0302");
const QString V0304 = QStringLiteral("tEcrKwa3000V0304");
const QString V0403 = QStringLiteral("tEcrKwa3000V0403");

// Keeps the open window and its table between the helpers. Control, PressOK and Stored work on
// whatever Open opened last and need it to have been called first.
class SysOptnsWindowsTest : public ProgrammingTest
{
protected:
    // This static function hides the one of the base class and GoogleTest calls just this one, so
    // the base has to be called by hand. The windows are registered here because Open asks for
    // them by class name.
    static void SetUpTestSuite()
    {
        ProgrammingTest::SetUpTestSuite();
        RegisterProgramWindows();
    }

    // The window and the table go before the base class takes down its own part of the set-up,
    // since both still refer to the program's data.
    void TearDown() override
    {
        Close();
        ProgrammingTest::TearDown();
    }

    // Opens the program's maintenance window as Maintain makes it, shown
    // modelessly and active so that the test can move the focus.
    template<class W = TFrmEcrPrgMntCtrl> W &Open(tEcrPrg &prg)
    {
        // The references from an earlier Open and Control dangle from here on; a test that opens
        // twice has to use the new ones. Close also sets the table pointer to null, and OpenTable
        // then fills it for the window.
        Close();
        prg.OpenTable(table);
        window = CreatePrgWindow(prg.MaintFormClass().Name(), nullptr, &prg, table, nullptr);
        if (!window)
            throw Exception(QStringLiteral("no window ") + prg.MaintFormClass().Name());
        window->show();
        window->activateWindow();
        // Qt gives the keyboard focus to widgets of the active window, so Type and the checks made
        // on leaving an edit depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        auto *w = dynamic_cast<W *>(window.get());
        // The window already belongs to the fixture when this throws, so TearDown still closes it
        // and the table.
        if (!w)
            throw Exception(QStringLiteral("window of another class: ") + window->metaObject()->className());
        return *w;
    }

    // The window is destroyed first because its controls are bound to the table. The table is
    // closed but not deleted, as the fixture merely borrows it. Calling this with nothing open
    // does nothing, so Open and TearDown need not check.
    void Close()
    {
        window.reset();
        if (table)
            table->close();
        table = nullptr;
    }

    // The search goes down through nested parents, so controls inside group boxes are found too. A
    // wrong name and a control of another type both end in the exception, which fails the test
    // instead of passing on a null pointer.
    template<class C = QWidget> C *Control(const QString &name)
    {
        C *control = window->findChild<C *>(name);
        if (!control)
            throw Exception(QStringLiteral("no control ") + name);
        return control;
    }

    // The stored row, read through a cursor of its own.
    QVariantMap Stored() const
    {
        // The window's own table may hold changes in its edit buffer; a second cursor on the same
        // database and table name sees the posted row. It still works after OK, since the table
        // pointer stays set until Close. Without a row the map is empty, and its missing values
        // read as 0, false or empty text.
        Table cursor(table->database(), table->tableName());
        cursor.open();
        QVariantMap row;
        if (cursor.first())
            for (int i = 0; i < cursor.fieldCount(); ++i)
                row.insert(cursor.field(i).name(), cursor.field(i).value());
        return row;
    }

    // Types a text into the edit as the user does and leaves it for `next`.
    static void Type(QLineEdit *edit, const QString &text, QWidget *next)
    {
        edit->setFocus();
        // An ASSERT returns from this function alone, which therefore has to be void; the calling
        // test carries on after the failure.
        ASSERT_TRUE(edit->hasFocus());
        edit->selectAll();
        // Backspace removes the selected text on its own, so an empty text really empties the
        // edit; keyClicks with no characters would leave the old value there.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        // Moving the focus away is what sets off the check of an edit. With a null `next` the
        // focus stays, so a test can press OK or a shortcut from inside the edit.
        if (next)
            next->setFocus();
    }

    // QPushButton::click() does not move the focus, so an edit that has it keeps it while OK runs.
    void PressOK() { window->findChild<QPushButton *>(QStringLiteral("btnOK"))->click(); }

    // Owned here. After OK or Cancel the window is hidden but still exists, so tests may go on
    // asking it for isVisible() and result() until the next Open or Close.
    std::unique_ptr<TFrmEcrPrgMnt> window;
    // Not owned; null while nothing is open.
    Table *table = nullptr;
};

// --- Every variant's windows --------------------------------------------------

struct Member
{
    const char *program;
    // Compared with the class name in the meta-object, so a base class or a derived one in its
    // place fails the test.
    const char *window;
    const char *caption; // the program name
    // Compared with regard to case, so the spelling has to be that of the table's field, unlike
    // the names of bound fields, which are lowered first.
    QStringList unbound; // fields the window shows through a list, or not at all
};

struct Variant
{
    const char *firmware;
    QList<Member> members;
};

// This list and the next have to stand above Variants: objects of one source file are initialized
// from top to bottom, and Variants copies both.
const QStringList SysLists = {QStringLiteral("Decimal Point"), QStringLiteral("Tracking Method Lane 1"),
    QStringLiteral("Tracking Method Lane 2")};
const QStringList DestList = {QStringLiteral("Dflt Dest")};

// Dflt Dest is not listed for V0304 because its window binds the number to a plain edit. V0403
// adds fields without any control: the two drawer options after Z1 and Z2 and the GST rate option.
const Variant Variants[] = {
    {"tEcrKwa3000V0302",
        {{"tEcrPrgKwa3000SystemOptions", "TfrmEcrPrgKwa3000SysOptns", "System Options", SysLists},
            {"tEcrPrgKwa3000TrnsCtrl", "TfrmEcrPrgKwa3000TrnsCtrl", "Transaction Control", DestList},
            {"tEcrPrgKwa3000PrntCtrl", "TfrmEcrPrgKwa3000PrntCtrl", "Print Control", {}},
            {"tEcrPrgKwa3000TaxCtrl", "TfrmEcrPrgKwa3000TaxCtrl", "Tax Control", {}},
            {"tEcrPrgKwa3000MiscCtrl", "TfrmEcrPrgKwa3000MiscCtrl", "Misc. Control", {}}}},
    {"tEcrKwa3000V0221",
        {{"tEcrPrgKwa3000SystemOptions221", "TfrmEcrPrgKwa3000SysOptns", "System Options", SysLists},
            {"tEcrPrgKwa3000TrnsCtrl221", "TfrmEcrPrgKwa3000TrnsCtrl", "Transaction Control", DestList},
            {"tEcrPrgKwa3000PrntCtrl221", "TfrmEcrPrgKwa3000PrntCtrl", "Print Control", {}},
            {"tEcrPrgKwa3000TaxCtrl221", "TfrmEcrPrgKwa3000TaxCtrl", "Tax Control", {}}}},
    {"tEcrKwa3000V0304",
        {{"tEcrPrgKwa3000SystemOptions304", "TfrmEcrPrgKwa3000SysOptns", "System Options", SysLists},
            {"tEcrPrgKwa3000TrnsCtrl304", "TfrmEcrPrgKwa3000TrnsCtrl304", "Transaction Control", {}},
            {"tEcrPrgKwa3000PrntCtrl304", "TfrmEcrPrgKwa3000PrntCtrl", "Print Control", {}},
            {"tEcrPrgKwa3000TaxCtrl304", "TfrmEcrPrgKwa3000TaxCtrl", "Tax Control", {}},
            {"tEcrPrgKwa3000MiscCtrl304", "TfrmEcrPrgKwa3000MiscCtrl304", "Misc. Control", {}}}},
    {"tEcrKwa3000V0403",
        {{"tEcrPrgKwa3000SystemOptions402", "TfrmEcrPrgKwa3000SysOptns402", "System Options",
             SysLists + QStringList {QStringLiteral("Open Drwr After Z1"), QStringLiteral("Open Drwr After Z2")}},
            {"tEcrPrgKwa3000TrnsCtrl402", "TfrmEcrPrgKwa3000TrnsCtrl402", "Transaction Control", DestList},
            {"tEcrPrgKwa3000PrntCtrl402", "TfrmEcrPrgKwa3000PrntCtrl402", "Print Control", {}},
            {"tEcrPrgKwa3000TaxCtrl402", "TfrmEcrPrgKwa3000TaxCtrl402", "Tax Control",
                {QStringLiteral("GST Taxed By Rate 1and2")}},
            {"tEcrPrgKwa3000MiscCtrl", "TfrmEcrPrgKwa3000MiscCtrl", "Misc. Control", {}}}},
};

// Test names and messages show the firmware class.
void PrintTo(const Variant &variant, std::ostream *os)
{
    *os << variant.firmware;
}

// Joins the fixture's helpers with GetParam(), so one test body runs once for each entry of
// Variants.
class SysOptnsVariantTest
    : public SysOptnsWindowsTest
    , public ::testing::WithParamInterface<Variant>
{ };

// Each member opens its own window class under the program's name, in edit
// mode, and its controls name fields of the table and cover every field but
// those shown through lists (or not shown at all).
TEST_P(SysOptnsVariantTest, EachMemberOpensItsWindowOverItsFields)
{
    tEcr &ecr = Driver(QLatin1String(GetParam().firmware));
    for (const Member &m : GetParam().members) {
        SCOPED_TRACE(m.program);
        TFrmEcrPrgMntCtrl &w = Open(Program(ecr, QLatin1String(m.program)));
        EXPECT_STREQ(w.metaObject()->className(), m.window);
        EXPECT_EQ(w.windowTitle(), QLatin1String(m.caption));
        // The window opens with the row already in edit state, so a change in a control needs no
        // separate step to begin editing.
        EXPECT_EQ(table->state(), Table::Edit);
        EXPECT_TRUE(w.btnExport->isVisible() && w.btnImport->isVisible());

        QSet<QString> bound;
        // Takes in controls at every depth, group boxes included. The dynamic_cast picks those
        // that are also bound to a field; labels, buttons and the lists without a binding are
        // passed over.
        for (QWidget *child : w.findChildren<QWidget *>()) {
            auto *aware = dynamic_cast<kwa::dataui::DataAware *>(child);
            if (!aware)
                continue;
            EXPECT_TRUE(table->findField(aware->dataField()).isValid()) << aware->dataField().toStdString();
            // Both sides are lowered, so a control may spell its field in another case than the
            // table does.
            bound.insert(aware->dataField().toLower());
        }
        // Collects the names first, so that one failure shows every uncovered field at once.
        QStringList missing;
        for (int i = 0; i < table->fieldCount(); ++i) {
            const QString field = table->field(i).name();
            if (!bound.contains(field.toLower()) && !m.unbound.contains(field))
                missing.append(field);
        }
        EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
        // The opposite direction: a field listed as unbound that has a bound control fails too,
        // which keeps the lists in Variants true to the windows.
        for (const QString &field : m.unbound)
            EXPECT_FALSE(bound.contains(field.toLower())) << field.toStdString();
    }
}

// The firmware name becomes part of the test name, so it has to be unique and made of letters,
// digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Firmware, SysOptnsVariantTest, ::testing::ValuesIn(Variants),
    [](const ::testing::TestParamInfo<Variant> &info) { return std::string(info.param.firmware); });

// --- System Options -----------------------------------------------------------

TEST_F(SysOptnsWindowsTest, SystemOptionsListsShowAndStoreTheirNumbers)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000SystemOptions"));
    SetRows(prg,
        {{{QStringLiteral("Reg Num"), 5}, {QStringLiteral("Decimal Point"), 3},
            {QStringLiteral("Currency Mark"), QStringLiteral("$")}, {QStringLiteral("Tracking Method Lane 1"), 2},
            {QStringLiteral("Tracking Method Lane 2"), 0}}});
    auto &w = Open<TfrmEcrPrgKwa3000SysOptns>(prg);
    EXPECT_EQ(w.edtRegNum->text(), QStringLiteral("5"));
    // Number edits cut nothing typed: they keep QLineEdit's own limit.
    EXPECT_EQ(w.edtRegNum->maxLength(), 32767);
    EXPECT_EQ(Control<QLineEdit>(QStringLiteral("edtScreenSaverNumofSec"))->maxLength(), 32767);
    // Stored 3 appears as "2", so the text alone does not tell which number is in the row.
    EXPECT_EQ(w.cmbDecimalPoint->currentText(), QStringLiteral("2"));
    // A lane's number is its item's index plus one: number 2 is the second item, index 1, and 0
    // has no item, which gives the index -1 for lane 2.
    EXPECT_EQ(w.cmbLane1->currentText(), QStringLiteral("2 = Manual Seven Digit Entry"));
    EXPECT_EQ(w.cmbLane2->currentIndex(), -1);

    // OK keeps what the lists show but did not take from the user: the
    // decimal point 3, which the list shows as "2", stays 3; an unselected
    // lane stays 0; a check box stores at once.
    Control<QCheckBox>(QStringLiteral("chkZ1ifOpnOrds"))->click();
    PressOK();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    QVariantMap row = Stored();
    EXPECT_EQ(row.value(QStringLiteral("Decimal Point")).toInt(), 3);
    EXPECT_EQ(row.value(QStringLiteral("Tracking Method Lane 1")).toInt(), 2);
    EXPECT_EQ(row.value(QStringLiteral("Tracking Method Lane 2")).toInt(), 0);
    EXPECT_TRUE(row.value(QStringLiteral("Z1 if Opn Ords")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("Currency Mark")).toString(), QStringLiteral("$"));

    // What the user does in the lists, and what OK stores.
    struct Case
    {
        const char *decimalText; // typed into the editable list, or an item's text
        int decimal;
        // Index to select in the lane 2 list; -1 takes the selection away.
        int lane2Item;
        int lane2;
    };
    // Each case starts from the row the case before it stored. Decimal Point goes from 3 to 0,
    // then "7" makes it 2, and "abc" leaves 2. Lane 2 goes from 0 to 1, then to 2, and back to 0
    // once nothing is selected.
    const Case cases[] = {{"0", 0, 0, 1}, {"7", 2, 1, 2}, {"abc", 2, -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.decimalText);
        auto &again = Open<TfrmEcrPrgKwa3000SysOptns>(prg);
        again.cmbDecimalPoint->setEditText(QLatin1String(c.decimalText));
        again.cmbLane2->setCurrentIndex(c.lane2Item);
        PressOK();
        row = Stored();
        EXPECT_EQ(row.value(QStringLiteral("Decimal Point")).toInt(), c.decimal);
        EXPECT_EQ(row.value(QStringLiteral("Tracking Method Lane 2")).toInt(), c.lane2);
    }
}

TEST_F(SysOptnsWindowsTest, RegisterNumberIsCheckedWhenTheUserLeavesIt)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000SystemOptions"));
    SetRows(prg, {{{QStringLiteral("Reg Num"), 7}}});
    struct Case
    {
        const char *typed;
        int kept;
        bool refused;
    };
    // A refused entry becomes 1 whichever end it missed, so 25 gives 1 and not 24. The accepted
    // entries are the two ends of the range; when "1" is typed the row holds 24 from the case
    // before, so the 1 is a real change.
    const Case cases[] = {{"0", 1, true}, {"25", 1, true}, {"", 1, true}, {"24", 24, false}, {"1", 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        auto &w = Open<TfrmEcrPrgKwa3000SysOptns>(prg);
        auto *fromReg = Control<QLineEdit>(QStringLiteral("edtFromReg"));
        const qsizetype shown = answers.messages().size();
        Type(w.edtRegNum, QLatin1String(c.typed), fromReg);
        if (c.refused) {
            // ASSERT, because last() on the next line needs a message to be there.
            ASSERT_EQ(answers.messages().size(), shown + 1);
            EXPECT_EQ(answers.messages().last(), QStringLiteral("Valid range is 1-24"));
        } else {
            EXPECT_EQ(answers.messages().size(), shown);
        }
        // The corrected number is in the table's edit buffer and in the edit as soon as the focus
        // has moved, before OK.
        EXPECT_EQ(table->fieldByName(QStringLiteral("Reg Num")).asInteger(), c.kept);
        EXPECT_EQ(w.edtRegNum->text(), QString::number(c.kept));
        PressOK();
        EXPECT_EQ(Stored().value(QStringLiteral("Reg Num")).toInt(), c.kept);
        // OK adds no second message, because the value it finds is already the corrected one.
        EXPECT_EQ(answers.messages().size(), shown + (c.refused ? 1 : 0));
    }

    // The other register numbers are not checked.
    auto &w = Open<TfrmEcrPrgKwa3000SysOptns>(prg);
    const qsizetype shown = answers.messages().size();
    // The focus goes to edtRegNum and leaves it again for the next edit. It holds a valid 1 from
    // the last case, so its own check stays silent and the count speaks for the two other edits.
    Type(Control<QLineEdit>(QStringLiteral("edtFromReg")), QStringLiteral("30"), w.edtRegNum);
    Type(Control<QLineEdit>(QStringLiteral("edtMasterRegNum")), QStringLiteral("99"), w.edtRegNum);
    EXPECT_EQ(answers.messages().size(), shown);

    // OK by its key while still in the edit checks it too: the corrected
    // value waits for the next OK, which posts it.
    Type(w.edtRegNum, QStringLiteral("40"), nullptr);
    // Called directly so that the focus stays in the edit and the 40 has not been checked before
    // OK runs.
    w.btnOKClick(w.btnOK);
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Valid range is 1-24"));
    EXPECT_TRUE(w.isVisible());
    // Nothing was posted: the 1 is still that of the last case, and From Reg is 0 although 30 was
    // typed.
    EXPECT_EQ(Stored().value(QStringLiteral("Reg Num")).toInt(), 1);
    EXPECT_EQ(Stored().value(QStringLiteral("From Reg")).toInt(), 0);
    w.btnOKClick(w.btnOK);
    EXPECT_FALSE(w.isVisible());
    const QVariantMap row = Stored();
    EXPECT_EQ(row.value(QStringLiteral("Reg Num")).toInt(), 1);
    // The second OK posts the whole row, including the two numbers that were waiting since before
    // the refusal.
    EXPECT_EQ(row.value(QStringLiteral("From Reg")).toInt(), 30);
    EXPECT_EQ(row.value(QStringLiteral("Master Reg Num")).toInt(), 99);
}

// A valid stored value the user did not touch blocks nothing: Reg Num 12
// neither blocks OK and Export after another field changed nor changes on its
// way through an export and an import. Keys go to the active window as the
// user presses them.
TEST_F(SysOptnsWindowsTest, UntouchedRegisterNumberBlocksNothing)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000SystemOptions"));
    EditRow(prg, 0, {{QStringLiteral("Reg Num"), 12}});
    // Sends the key to the widget with the focus, or to the window if none has it. The window is
    // looked up at each call, so the same lambda serves after a new Open.
    const auto key = [this](QKeyCombination combination) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), combination.key(), combination.keyboardModifiers());
    };
    // Taken before the window opens, so a message shown on opening would count as well.
    const qsizetype shown = answers.messages().size();
    auto &w = Open<TfrmEcrPrgKwa3000SysOptns>(prg);
    auto *mark = Control<QLineEdit>(QStringLiteral("edtCurrencyMark"));
    Type(mark, QStringLiteral("$"), nullptr);
    key(Qt::Key_Tab);
    key(Qt::CTRL | Qt::Key_O);
    // Compared as a list rather than by size, so that a failure prints the unwanted messages.
    EXPECT_EQ(answers.messages().mid(shown), QStringList());
    EXPECT_FALSE(w.isVisible());
    QVariantMap row = Stored();
    EXPECT_EQ(row.value(QStringLiteral("Currency Mark")).toString().trimmed(), QStringLiteral("$"));
    EXPECT_EQ(row.value(QStringLiteral("Reg Num")).toInt(), 12);

    // Export after a change, then Import: the same row comes back.
    auto &again = Open<TfrmEcrPrgKwa3000SysOptns>(prg);
    Type(Control<QLineEdit>(QStringLiteral("edtCurrencyMark")), QStringLiteral("#"), nullptr);
    // Pressed with the focus still in the edit. The stored row holds "#" below although OK was not
    // pressed, so Export posts the pending change as well as writing the file.
    key(Qt::CTRL | Qt::Key_E);
    ASSERT_EQ(answers.messages().size(), shown + 1);
    EXPECT_TRUE(answers.messages().last().startsWith(QStringLiteral("Data exported to "))) << answers.messages().last().toStdString();
    row = Stored();
    EXPECT_EQ(row.value(QStringLiteral("Reg Num")).toInt(), 12);
    EXPECT_EQ(row.value(QStringLiteral("Currency Mark")).toString().trimmed(), QStringLiteral("#"));
    key(Qt::CTRL | Qt::Key_I);
    // Still the one message from the export: a successful import says nothing.
    EXPECT_EQ(answers.messages().size(), shown + 1) << answers.messages().last().toStdString();
    EXPECT_EQ(Stored(), row);
    EXPECT_EQ(again.edtRegNum->text(), QStringLiteral("12"));
    // The import leaves the window usable, and OK after it must not change the row.
    key(Qt::CTRL | Qt::Key_O);
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(Stored(), row);

    // A Reg Num the user changes is still judged before the post.
    Open<TfrmEcrPrgKwa3000SysOptns>(prg);
    // Here 30 is judged by the shortcut for OK alone, since the focus never leaves the edit first.
    Type(Control<QLineEdit>(QStringLiteral("edtRegNum")), QStringLiteral("30"), nullptr);
    key(Qt::CTRL | Qt::Key_O);
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Valid range is 1-24"));
}

// An import takes what the window takes: a Transaction Control file edited
// to a cash limit the register's field cannot hold (too many decimals, out of
// range) is refused by its line and nothing of it is stored; an edit the
// field holds is imported.
TEST_F(SysOptnsWindowsTest, ImportAppliesTheFieldChecks)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000TrnsCtrl"));
    EditRow(prg, 0, {{QStringLiteral("Csh in Drwr Lmt"), 12.5}});
    const auto key = [this](QKeyCombination combination) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), combination.key(), combination.keyboardModifiers());
    };
    Open<TfrmEcrPrgKwa3000TrnsCtrl>(prg);
    key(Qt::CTRL | Qt::Key_E);
    // value() gives an empty string when there is no message at all, so the ASSERT below fails in
    // order instead of reading past the list.
    const QString said = answers.messages().value(answers.messages().size() - 1);
    ASSERT_TRUE(said.startsWith(QStringLiteral("Data exported to "))) << said.toStdString();
    // The message is the test's source for the file's place; its separators are those of the
    // platform and are turned back into Qt's.
    const QString path = QDir::fromNativeSeparators(said.mid(QStringLiteral("Data exported to ").size()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read and written as Latin-1, one character to a byte, so the parts of the file that are not
    // edited come back unchanged.
    const QString exported = QString::fromLatin1(file.readAll());
    file.close();
    // The field's index serves as the position in the first line, counted in commas; this relies
    // on no earlier value of the row holding a comma.
    const int column = table->fieldByName(QStringLiteral("Csh in Drwr Lmt")).index();

    struct Case
    {
        const char *written;
        const char *reason; // empty: imported
        double stored;
    };
    // The two refused values come first, so the 12.5 set at the start shows that neither stored
    // anything. 10.005 has one decimal too many, 100000 is above 99999.99, and 10.01 meets both
    // limits.
    const Case cases[] = {
        {"10.005", "The field \"Csh in Drwr Lmt\" cannot hold 10.005: it takes at most 2 decimals.", 12.5},
        {"100000", "The field \"Csh in Drwr Lmt\" cannot hold 100000.00: it takes -99999.99 to 99999.99.", 12.5},
        {"10.01", "", 10.01},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        // The file as an editor leaves it: the one value changed.
        QStringList lines = exported.split(QStringLiteral("\r\n"));
        QStringList pieces = lines[0].split(QLatin1Char(','));
        ASSERT_GT(pieces.size(), column);
        pieces[column] = QLatin1String(c.written);
        lines[0] = pieces.join(QLatin1Char(','));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join(QStringLiteral("\r\n")).toLatin1());
        file.close();

        const qsizetype shown = answers.messages().size();
        key(Qt::CTRL | Qt::Key_I);
        const QString messages = answers.messages().mid(shown).join(QLatin1Char('\n'));
        // An empty reason stands for an import that goes through without a message.
        if (*c.reason) {
            EXPECT_TRUE(messages.contains(QStringLiteral("Line 1: the value \"%1\" of column \"Csh in Drwr Lmt\" is "
                                                         "refused: %2")
                                              .arg(QLatin1String(c.written), QLatin1String(c.reason))))
                << messages.toStdString();
        } else {
            EXPECT_EQ(messages, QString());
        }
        EXPECT_DOUBLE_EQ(Stored().value(QStringLiteral("Csh in Drwr Lmt")).toDouble(), c.stored);
    }
}

// The 4.02 windows leave the fields they have no control for as stored.
TEST_F(SysOptnsWindowsTest, FieldsWithoutControlsKeepTheirValues)
{
    tEcr &ecr = Driver(V0403);
    tEcrPrg &options = Program(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions402"));
    SetRows(options, {{{QStringLiteral("Reg Num"), 3}, {QStringLiteral("Open Drwr After Z2"), true}}});
    Open(options);
    // Changes another field, so that OK has a row to post and the option without a control could
    // be lost on the way.
    Control<QCheckBox>(QStringLiteral("chkOpenDrwrAfterX"))->click();
    PressOK();
    EXPECT_TRUE(Stored().value(QStringLiteral("Open Drwr After Z2")).toBool());
    EXPECT_TRUE(Stored().value(QStringLiteral("Open Drwr After X")).toBool());

    tEcrPrg &tax = Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxCtrl402"));
    SetRows(tax, {{{QStringLiteral("GST Taxed By Rate 1and2"), true}}});
    Open(tax);
    // The focus stays in the edit, yet 5 has to be stored: OK itself takes over a text that is
    // still being edited.
    Type(Control<QLineEdit>(QStringLiteral("edtTaxRoundingFactor")), QStringLiteral("5"), nullptr);
    PressOK();
    EXPECT_TRUE(Stored().value(QStringLiteral("GST Taxed By Rate 1and2")).toBool());
    EXPECT_EQ(Stored().value(QStringLiteral("Tax Rounding Factor")).toInt(), 5);
}

// --- Transaction Control --------------------------------------------------------

TEST_F(SysOptnsWindowsTest, DefaultDestinationListKeepsAValueWithoutAnItem)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000TrnsCtrl"));
    struct Case
    {
        int stored;
        const char *shown;
        int choose; // an item to select, -1 none
        const char *typed; // a text typed instead, or null
        int kept;
    };
    // Here the item's index is the number itself: 3 shows the item for 3, and choosing index 4
    // stores 4. 7 has no item, so the list shows nothing, but the 7 survives OK unless an item is
    // chosen. A typed text such as "Eat In" leaves the stored 2.
    const Case cases[] = {
        {3, "3 = Track 1", 1, nullptr, 1},
        {3, "3 = Track 1", -1, nullptr, 3},
        {0, "0 = No Destination", 4, nullptr, 4},
        {7, "", -1, nullptr, 7},
        {7, "", 2, nullptr, 2},
        {2, "2 = Take Out", -1, "Eat In", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        SetRows(prg, {{{QStringLiteral("Dflt Dest"), c.stored}}});
        auto &w = Open<TfrmEcrPrgKwa3000TrnsCtrl>(prg);
        EXPECT_EQ(w.cmbDfltDest->currentText(), QLatin1String(c.shown));
        EXPECT_EQ(w.cmbDfltDest->count(), 5);
        // -1 means the list is left alone; passing it on would clear the selection, which is a
        // different action.
        if (c.choose >= 0)
            w.cmbDfltDest->setCurrentIndex(c.choose);
        if (c.typed)
            w.cmbDfltDest->setEditText(QLatin1String(c.typed));
        PressOK();
        EXPECT_EQ(Stored().value(QStringLiteral("Dflt Dest")).toInt(), c.kept);
    }
}

TEST_F(SysOptnsWindowsTest, TrnsCtrl402RelabelsAndHidesWhatItsRecordLacks)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000TrnsCtrl402"));
    auto &w = Open<TfrmEcrPrgKwa3000TrnsCtrl402>(prg);
    // The label is reached through the form row of its edit, so the test ties the new text to the
    // right field.
    auto *label = qobject_cast<QLabel *>(w.Body()->labelForField(w.edtOpnDrwrTmLmt));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Open Drwr Trng Mode Lmt"));
    // Control throws for a missing name, so this proves the check box exists and is hidden, not
    // that it was left out.
    EXPECT_FALSE(Control(QStringLiteral("chkAlowEdtaftrAuth"))->isVisible());
    auto *deci = Control<QCheckBox>(QStringLiteral("chkDeciPrnt"));
    EXPECT_EQ(deci->text(), QStringLiteral("Deci-Prnt if > 100%"));
    deci->click();
    PressOK();
    EXPECT_TRUE(Stored().value(QStringLiteral("Deci Prnt")).toBool());

    // The 3.04 window: the destination is a plain edit on the number.
    tEcrPrg &v304 = Program(V0304, QStringLiteral("tEcrPrgKwa3000TrnsCtrl304"));
    Open(v304);
    // 9 is beyond the five items of the list in the other window and is stored here as typed.
    Type(Control<QLineEdit>(QStringLiteral("edtDfltDest")), QStringLiteral("9"), nullptr);
    Control<QCheckBox>(QStringLiteral("chkNRGTCalcStation"))->click();
    PressOK();
    EXPECT_EQ(Stored().value(QStringLiteral("Dflt Dest")).toInt(), 9);
    EXPECT_TRUE(Stored().value(QStringLiteral("NRGT Calc Station")).toBool());
}

// --- The amount checks ------------------------------------------------------------

struct AmountWindow
{
    const char *firmware;
    const char *program;
    const char *edit;
    const char *field;
    // Whether leaving the edit compares the amount with 99999.99 and puts that maximum in its
    // place.
    bool checked;
};

TEST_F(SysOptnsWindowsTest, AmountsAreCheckedInTheBaseAnd402WindowsOnly)
{
    const AmountWindow windows[] = {
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000TrnsCtrl", "edtCshinDrwrLmt", "Csh in Drwr Lmt", true},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000TrnsCtrl402", "edtCshinDrwrLmt", "Csh in Drwr Lmt", true},
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000MiscCtrl", "edtTaxSalesHalo", "Tax Sales Halo", true},
        {"tEcrKwa3000V0304", "tEcrPrgKwa3000TrnsCtrl304", "edtCshinDrwrLmt", "Csh in Drwr Lmt", false},
        {"tEcrKwa3000V0304", "tEcrPrgKwa3000MiscCtrl304", "edtTaxSalesHalo", "Tax Sales Halo", false},
    };
    struct Case
    {
        const char *typed;
        double kept; // in a checked window
        bool refused;
        bool fits; // the register's amount holds it
    };
    // 99999.995 is over the maximum by half a cent and is cut to 99999.99. The window's check
    // looks at the upper end alone, so -250000 passes it, but the field cannot hold it and it has
    // to be refused later.
    const Case cases[] = {{"100000", 99999.99, true, false}, {"99999.995", 99999.99, true, false},
        {"99999.99", 99999.99, false, true}, {"-5", -5.0, false, true}, {"-250000", -250000.0, false, false}};
    for (const AmountWindow &a : windows) {
        SCOPED_TRACE(a.program);
        tEcrPrg &prg = Program(QLatin1String(a.firmware), QLatin1String(a.program));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.typed);
            TFrmEcrPrgMntCtrl &w = Open(prg);
            const qsizetype shown = answers.messages().size();
            auto *edit = Control<QLineEdit>(QLatin1String(a.edit));
            Type(edit, QLatin1String(c.typed), w.btnOK);
            // In the 3.04 windows nothing is replaced, so there 100000 counts as a number that
            // does not fit.
            const bool refused = a.checked && c.refused;
            if (refused) {
                ASSERT_EQ(answers.messages().size(), shown + 1);
                EXPECT_EQ(answers.messages().last(), QStringLiteral("Max Value is 99999.99"));
            } else if (c.fits) {
                EXPECT_EQ(answers.messages().size(), shown);
            }
            PressOK();
            const double stored = Stored().value(QLatin1String(a.field)).toDouble();
            if (refused || c.fits) {
                // The maximum if the window replaced the entry, otherwise exactly what was typed.
                EXPECT_DOUBLE_EQ(stored, refused ? 99999.99 : QString::fromLatin1(c.typed).toDouble());
            } else {
                // A number beyond the register's amount is refused, never stored.
                EXPECT_NE(stored, QString::fromLatin1(c.typed).toDouble());
                EXPECT_GT(answers.messages().size(), shown);
                // A refused post can leave the window open with the bad number in it; Cancel drops
                // that before the next case opens.
                if (w.isVisible())
                    w.btnCancelClick();
            }
        }
    }
}

// --- Cancel, print and Maintain ------------------------------------------------------

TEST_F(SysOptnsWindowsTest, CancelDiscardsEverything)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000PrntCtrl"));
    SetRows(prg, {{{QStringLiteral("Num of KP Line Feed"), 3}}});
    auto &w = Open<TfrmEcrPrgKwa3000PrntCtrl>(prg);
    // Read after opening, so the comparison below covers every field of the row, not just the
    // three that are changed.
    const QVariantMap before = Stored();
    auto *group20 = Control<QCheckBox>(QStringLiteral("chkPrntMGrp20"));
    EXPECT_EQ(group20->text(), QStringLiteral("20"));
    EXPECT_EQ(group20->parentWidget(), w.grpPrintMajorGroups);
    group20->click();
    Control<QCheckBox>(QStringLiteral("chkPrntSpltRcpt"))->click();
    // The focus leaves the edit before Cancel, so the 8 has been through the steps of leaving and
    // still must not reach the stored row.
    Type(Control<QLineEdit>(QStringLiteral("edtNumofKPLineFeed")), QStringLiteral("8"), group20);
    w.btnCancelClick();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Stored(), before);

    auto &again = Open<TfrmEcrPrgKwa3000PrntCtrl>(prg);
    // A click toggles the box, so it ends up set only if the click before Cancel was not kept.
    Control<QCheckBox>(QStringLiteral("chkPrntMGrp20"))->click();
    again.btnOKClick(again.btnOK);
    EXPECT_TRUE(Stored().value(QStringLiteral("Prnt MGrp 20")).toBool());
    EXPECT_EQ(Stored().value(QStringLiteral("Num of KP Line Feed")).toInt(), 3);
}

// An import reads the row again and the lists show it.
TEST_F(SysOptnsWindowsTest, ImportShowsTheImportedRowInTheLists)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000SystemOptions"));
    SetRows(prg, {{{QStringLiteral("Reg Num"), 2}, {QStringLiteral("Tracking Method Lane 1"), 1}}});
    auto &w = Open<TfrmEcrPrgKwa3000SysOptns>(prg);
    w.btnExportClick();
    ASSERT_TRUE(answers.messages().last().startsWith(QStringLiteral("Data exported to ")));
    // Index 1 is number 2, while the exported file holds 1. With 2 stored, the import below has a
    // difference to bring back.
    w.cmbLane1->setCurrentIndex(1);
    PressOK();
    ASSERT_EQ(Stored().value(QStringLiteral("Tracking Method Lane 1")).toInt(), 2);

    auto &again = Open<TfrmEcrPrgKwa3000SysOptns>(prg);
    EXPECT_EQ(again.cmbLane1->currentIndex(), 1);
    again.btnImportClick();
    EXPECT_EQ(Stored().value(QStringLiteral("Tracking Method Lane 1")).toInt(), 1);
    EXPECT_EQ(again.cmbLane1->currentIndex(), 0);
    // After reading the row again the table is back in edit state, so the user can go on changing
    // it.
    EXPECT_EQ(table->state(), Table::Edit);
}

TEST_F(SysOptnsWindowsTest, MaintainShowsTheWindowModally)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000MiscCtrl"));
    QString caption;
    QTimer poll;
    // Maintain does not return until its window is closed, so the window is worked from a timer
    // that fires inside the modal loop. The locals captured by reference outlive it, as they
    // belong to the function that waits.
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *misc = dynamic_cast<TfrmEcrPrgKwa3000MiscCtrl *>(top);
            // The window may exist before it is shown, hence the check for visibility.
            if (misc && misc->isVisible()) {
                caption = misc->windowTitle();
                auto *cashier = misc->findChild<QLineEdit *>(QStringLiteral("edtTrainingCashier"));
                cashier->selectAll();
                QTest::keyClicks(cashier, QStringLiteral("12"));
                misc->findChild<QCheckBox *>(QStringLiteral("chkKDSLinebyLine"))->click();
                // Closes the window, which lets Maintain return; the timer is then stopped so that
                // it does not act twice.
                misc->btnOKClick(misc->btnOK);
                poll.stop();
            }
        }
    });
    // Has to run before Maintain, after which no line is reached until the window has closed.
    poll.start(10);
    prg.Maintain();
    EXPECT_EQ(caption, QStringLiteral("Misc. Control"));
    EXPECT_FALSE(answers.messages().contains(QStringLiteral("Not Implemented")));
    // Maintain opens and closes the table by itself; the fixture's window and table are not used
    // in this test.
    EXPECT_FALSE(prg.PrgTable()->isOpen());
    const QList<QVariantMap> rows = Rows(prg);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("Training Cashier")).toInt(), 12);
    EXPECT_TRUE(rows[0].value(QStringLiteral("KDS Line by Line")).toBool());
}

} // namespace
