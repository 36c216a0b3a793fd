/*
 * Checks controls that show and store just part of a field: a bit, a run of BCD digits, or the
 * index of a list choice. The fixture holds one record whose integer and byte fields have known
 * contents, so a test can compare the whole field after a change and see that neighbouring bits
 * and bytes stand. A test creates its controls, calls Show to bind them and activate the window,
 * then works them like a user. The BCD edits are judged on losing the focus, which is why another
 * control is there to take it.
 */
#include "platform/dataui/data_controls.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "tests/support/temp_root.h"

#include <QDialog>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Controls bound to a bit, a BCD slice or an item index of their field, and
// the exit signal of the edits and lists.

using namespace kwa::db;
using namespace kwa::dataui;

namespace {

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

class SliceControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = Database::open(root.makeDir(QStringLiteral("data")));
        TableDef def;
        def.name = QStringLiteral("Keys");
        def.fields = {{QStringLiteral("Number"), FieldKind::Short}, {QStringLiteral("Flag1"), FieldKind::Short},
            {QStringLiteral("Params"), FieldKind::Bytes, 8}, {QStringLiteral("Name"), FieldKind::Alpha, 12}};
        def.indexes = {{QString(), {QStringLiteral("Number")}, ixPrimary | ixUnique}};
        db->createTable(def);
        table = std::make_unique<Table>(db, QStringLiteral("Keys"));
        table->open();
        table->append();
        table->fieldByName(QStringLiteral("Number")).setAsInteger(1);
        table->fieldByName(QStringLiteral("Flag1")).setAsInteger(0x81);
        // Bytes 0 to 4 are the signed number +2550, byte 5 holds flag bits, byte 6 a two-digit
        // number, and byte 7 belongs to no control here, so it has to stay AA.
        table->fieldByName(QStringLiteral("Params")).setAsBytes(Hex("00 00 02 55 0C F0 02 AA"));
        table->post();
        table->first();
        source = new DataSource(table.get(), &window);
    }

    QByteArray params() const { return table->fieldByName(QStringLiteral("Params")).asBytes(); }
    int flag1() const { return table->fieldByName(QStringLiteral("Flag1")).asInteger(); }

    // Shows the window as the active one, so that focus moves as the user's.
    void Show()
    {
        BindDataControls(&window, source);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Replaces the text by key presses, as a user would, and stays in the edit; the caller moves
    // the focus away to have the value stored or refused.
    static void Type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    TempRoot root;
    kwa::ui::TestAnswers answers;
    std::shared_ptr<Database> db;
    std::unique_ptr<Table> table;
    QDialog window;
    DataSource *source = nullptr;
};

TEST_F(SliceControlsTest, BitsOfAnIntegerAndOfAByte)
{
    auto *tax1 = new DBBitCheckBox(QStringLiteral("Tax 1"), QStringLiteral("Flag1"), FieldSlice::bitOf(3), &window);
    auto *plu = new DBBitCheckBox(QStringLiteral("PLU Key"), QStringLiteral("Flag1"), FieldSlice::bitOf(7), &window);
    auto *date = new DBBitCheckBox(QStringLiteral("Date"), QStringLiteral("Params"), FieldSlice::bitOf(3, 5), &window);
    auto *tip = new DBBitCheckBox(QStringLiteral("Tip"), QStringLiteral("Params"), FieldSlice::bitOf(0, 5), &window);
    Show();
    EXPECT_FALSE(tax1->isChecked());
    EXPECT_TRUE(plu->isChecked());
    EXPECT_FALSE(date->isChecked());

    // Bit 3 on and bit 7 off turn 0x81 into 0x09; bits 3 and 0 on turn byte 5 from F0 into F9.
    tax1->click();
    plu->click();
    date->click();
    tip->click();
    EXPECT_EQ(table->state(), Table::Edit);
    EXPECT_EQ(flag1(), 0x09);
    EXPECT_EQ(params().toHex(), Hex("00 00 02 55 0C F9 02 AA").toHex());
    table->cancel();
    EXPECT_EQ(flag1(), 0x81);
    EXPECT_TRUE(plu->isChecked());
}

TEST_F(SliceControlsTest, BcdSliceShowsAndStoresScaledNumbers)
{
    // Two decimals are taken from a number stored in hundredths: 2550 reads as 25.5, without the
    // trailing zero.
    auto *halo = new DBBcdEdit(QStringLiteral("Params"), FieldSlice::bcd(0, 5, true), 2, &window);
    halo->sliceName = QStringLiteral("HALO:");
    auto *media = new DBBcdEdit(QStringLiteral("Params"), FieldSlice::bcd(6, 1), 0, &window);
    auto *other = new DBEdit(QStringLiteral("Name"), &window);
    Show();
    EXPECT_EQ(halo->text(), QStringLiteral("25.5"));
    EXPECT_EQ(media->text(), QStringLiteral("2"));

    // The rows run in order on one record, so a refused text expects the bytes and display left by
    // the row before it: once 0.005 is stored as 0.01, both "abc" and 10000000 leave 0.01. The
    // latter would be 1000000000 hundredths, ten digits where nine fit.
    const struct
    {
        const char *typed;
        const char *bytes; // the five bytes of the slice after leaving the edit
        const char *shown;
        bool refused;
    } cases[] = {
        {"150", "00 00 15 00 0C", "150", false},
        {"-5", "00 00 00 50 0D", "-5", false},
        {"0.005", "00 00 00 00 1C", "0.01", false}, // rounded to the hundredth
        {"abc", "00 00 00 00 1C", "0.01", true},
        {"10000000", "00 00 00 00 1C", "0.01", true}, // nine digits hold at most 9999999.99
        {"9999999.99", "99 99 99 99 9C", "9999999.99", false},
        // Typing goes on past the longest number: nothing is cut.
        {"000000000000500", "00 00 50 00 0C", "500", false},
    };
    for (const auto &c : cases) {
        const qsizetype before = answers.messages().size();
        Type(halo, QLatin1String(c.typed));
        other->setFocus();
        EXPECT_EQ(params().left(5).toHex(), Hex(c.bytes).toHex()) << c.typed;
        EXPECT_EQ(halo->text(), QLatin1String(c.shown)) << c.typed;
        EXPECT_EQ(answers.messages().size() > before, c.refused) << c.typed;
        // Text that is no number is refused with a message too, but only the range message is
        // compared word for word. The size check keeps last() from reading an older message or an
        // empty list.
        if (c.refused && answers.messages().size() > before && QByteArray(c.typed) != "abc") {
            EXPECT_EQ(answers.messages().last(),
                QStringLiteral("The number must be between -9999999.99 and 9999999.99."))
                << c.typed;
        }
    }
    // The bytes outside the slice stand.
    EXPECT_EQ(params().mid(5).toHex(), Hex("F0 02 AA").toHex());
}

TEST_F(SliceControlsTest, ListsStoreTheIndexOfTheirChoice)
{
    // One index, three kinds of storage: byte 6 holds 2, bit 4 of 0x81 is clear and Number is 1,
    // giving items 2, 0 and 1.
    auto *digit = new DBIndexComboBox(QStringLiteral("Params"),
        {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}, FieldSlice::bcd(6, 1), &window);
    auto *halo = new DBRadioGroup(QStringLiteral("Limit"), QStringLiteral("Flag1"), &window);
    halo->setItems({QStringLiteral("Overtender Limit"), QStringLiteral("Total HALO")});
    halo->setIndexSlice(FieldSlice::bitOf(4));
    auto *kind = new DBIndexComboBox(QStringLiteral("Number"), {QStringLiteral("A"), QStringLiteral("B")},
        FieldSlice::whole(), &window);
    Show();
    EXPECT_EQ(digit->currentIndex(), 2);
    EXPECT_EQ(halo->itemIndex(), 0);
    EXPECT_EQ(kind->currentIndex(), 1);

    // Emits the signal a combo box sends when the user picks an item, since setting the index from
    // code would not send it.
    digit->activated(1);
    // Choosing the second button sets bit 4: 0x81 | 0x10 = 0x91.
    halo->button(1)->click();
    EXPECT_EQ(params().toHex(), Hex("00 00 02 55 0C F0 01 AA").toHex());
    EXPECT_EQ(flag1(), 0x91);
    // 7 has no item in a list of three, so nothing is selected rather than the last choice kept.
    table->fieldByName(QStringLiteral("Params")).setAsBytes(Hex("00 00 02 55 0C F0 07 AA"));
    EXPECT_EQ(digit->currentIndex(), -1);
}

TEST_F(SliceControlsTest, ExitIsLeavingForAnotherControlOfTheWindow)
{
    auto *first = new DBBcdEdit(QStringLiteral("Params"), FieldSlice::bcd(6, 1), 0, &window);
    auto *second = new DBEdit(QStringLiteral("Name"), &window);
    auto *list = new DBIndexComboBox(QStringLiteral("Number"), {QStringLiteral("A"), QStringLiteral("B")},
        FieldSlice::whole(), &window);
    Show();
    // Both spies count from here on; the numbers below are running totals, not reset between
    // steps.
    QSignalSpy firstExits(first, &DBEdit::exited);
    QSignalSpy listExits(list, &DBIndexComboBox::exited);

    first->setFocus();
    second->setFocus();
    EXPECT_EQ(firstExits.size(), 1);

    // A text the field refuses is no exit: the user was told already.
    Type(first, QStringLiteral("x"));
    second->setFocus();
    EXPECT_EQ(firstExits.size(), 1);

    // Another window taking the focus is no exit either; coming back and
    // leaving for the list is.
    first->setFocus();
    QDialog other;
    auto *elsewhere = new QLineEdit(&other);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    elsewhere->setFocus();
    EXPECT_EQ(firstExits.size(), 1);
    other.hide();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The edit must hold the focus again before it is left for the list, which makes the second
    // exit.
    first->setFocus();
    list->setFocus();
    EXPECT_EQ(firstExits.size(), 2);
    second->setFocus();
    EXPECT_EQ(listExits.size(), 1);
}

} // namespace
