/*
 * Drives a numeric edit with real key and focus events and checks how its mask, data type and
 * range shape the text. Keys are filtered as they are typed; the range check and the filling with
 * zeros come when the focus leaves, so most tests type, leave and then read the text. The messages
 * the edit raises are collected in a TestAnswers object and compared as text. The accessors and
 * mask corrections are tested without typing.
 */
#include "platform/ui/test_answers.h"
#include "platform/widgets/vantill_edit.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using kwa::ui::TestAnswers;

namespace {

// A window with the numeric edit and a plain edit to move the focus to.
class VantillEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        edit = new TVantillEdit(&window);
        other = new QLineEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // Widgets get the focus only in an active window, so every enter() and leave() depends on
        // this wait. A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The focus starts outside the numeric edit.
        other->setFocus();
        QApplication::processEvents();
    }

    void enter()
    {
        edit->setFocus();
        QApplication::processEvents();
    }
    void leave()
    {
        other->setFocus();
        QApplication::processEvents();
    }
    // Types into the edit from an empty text.
    void type(const QString &keys)
    {
        // Entering comes before clearing because it may rewrite and select the text, as it does
        // under a $ mask. Clearing afterwards also removes the selection, under which the first
        // key would be taken unchecked.
        enter();
        edit->clear();
        QTest::keyClicks(edit, keys);
    }

    // Declared before the window, so it is destroyed after it and still exists while the edit goes
    // away.
    TestAnswers answers;
    QWidget window;
    // Both edits are children of the window, which deletes them.
    TVantillEdit *edit = nullptr;
    QLineEdit *other = nullptr;
};

// One row of the keystroke table: the settings, the keys and the text expected at the two stages.
struct KeyCase
{
    const char *mask;
    TVantillEdit::TDataType type;
    const char *keys;
    const char *typed; // the text after typing
    const char *left; // the text after leaving
};

// The zeros before the period limit the whole digits and those after it the decimals. With
// "00.00", the keys "123.4" lose the 3 and give "12.4", which leaving fills up to "12.40". A
// leading minus takes none of the digit places, so "-12" fits "00".
TEST_F(VantillEditTest, KeystrokesAgainstMasks)
{
    const KeyCase cases[] = {
        {"00", TVantillEdit::DTInteger, "123", "12", "12"},
        {"00", TVantillEdit::DTInteger, "1.5", "15", "15"},
        {"00", TVantillEdit::DTDouble, "1/,$a5", "15", "15"},
        {"00", TVantillEdit::DTInteger, "-12", "-12", "-12"},
        {"00", TVantillEdit::DTInteger, "1-2", "12", "12"},
        {"00.00", TVantillEdit::DTDouble, "1.5", "1.5", "1.50"},
        {"00.00", TVantillEdit::DTDouble, "1.555", "1.55", "1.55"},
        {"00.00", TVantillEdit::DTDouble, "123.4", "12.4", "12.40"},
        {"00.00", TVantillEdit::DTDouble, "1..5", "1.5", "1.50"},
        {"00.00", TVantillEdit::DTDouble, ".5", ".5", "0.50"},
        {"000", TVantillEdit::DTDouble, "5", "5", "5"},
        {"000.00", TVantillEdit::DTDouble, "5", "5", "5.00"},
        {"$0.00", TVantillEdit::DTDouble, "0", "0", "$0.00"},
        {"0", TVantillEdit::DTDouble, "7", "7", "7"},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " / " + c.keys);
        // One edit serves all rows, and the old mask is still set here. An integer row placed
        // after a mask with a period would raise a message at this call and fail the check after
        // the loop.
        edit->SetDataType(c.type);
        edit->SetEditMask(QString::fromLatin1(c.mask));
        type(QString::fromLatin1(c.keys));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed));
        leave();
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.left));
    }
    // Refused keys are dropped without a message.
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(u'|').toStdString();
}

// Leaving with a value out of range raises the message, keeps the text and brings the focus back.
// The limits first follow from the mask, "00" giving -99 to 99; the low one is then set to 0, so
// -5 can be typed but not left.
TEST_F(VantillEditTest, RangeIsCheckedOnLeavingAndTheFocusStays)
{
    edit->SetDataType(TVantillEdit::DTInteger);
    edit->SetEditMask(QStringLiteral("00"));
    EXPECT_EQ(edit->RangeHigh(), QStringLiteral("99"));
    EXPECT_EQ(edit->RangeLow(), QStringLiteral("-99"));
    edit->SetRangeLow(QStringLiteral("0"));
    QSignalSpy exits(edit, &TVantillEdit::Exit);

    type(QStringLiteral("-5"));
    leave();
    // Fatal, because last() on an empty list is not allowed.
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_EQ(answers.messages().last(), QStringLiteral("The number must be between 0 and 99."));
    EXPECT_EQ(edit->text(), QStringLiteral("-5"));
    QApplication::processEvents();
    EXPECT_TRUE(edit->hasFocus());
    // A refused leave does not count as an exit.
    EXPECT_EQ(exits.count(), 0);

    // An empty text becomes 0 unless it may stay blank.
    type(QString());
    leave();
    EXPECT_EQ(edit->text(), QStringLiteral("0"));
    EXPECT_EQ(exits.count(), 1);
    edit->SetLeaveBlank(true);
    type(QString());
    leave();
    EXPECT_EQ(edit->text(), QString());
    // The count stays at 1: leaving a text that may stay blank emits no Exit.
    EXPECT_EQ(exits.count(), 1);
}

TEST_F(VantillEditTest, ALoneMinusIsNoValue)
{
    edit->SetDataType(TVantillEdit::DTInteger);
    edit->SetEditMask(QStringLiteral("000"));
    type(QStringLiteral("-"));
    leave();
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_EQ(answers.messages().last(), QStringLiteral("'-' is not a valid number."));
    EXPECT_EQ(edit->text(), QStringLiteral("-"));
    EXPECT_EQ(edit->GetAsInteger(), 0);
    EXPECT_EQ(edit->GetAsFloat(), 0.0);
    // Reading a lone minus gives 0 without a further message; the one counted came from leaving.
    EXPECT_EQ(answers.messages().size(), 1);
}

// Without its period "12.34" would become "1234", four whole digits where the mask allows two, so
// the key is refused. "1.5" becomes "15", which fits.
TEST_F(VantillEditTest, DeletingThePeriodMayNotOverfillTheWholePart)
{
    edit->SetEditMask(QStringLiteral("00.00"));
    edit->setText(QStringLiteral("12.34"));
    edit->setCursorPosition(3);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("12.34"));

    edit->setText(QStringLiteral("1.5"));
    edit->setCursorPosition(2);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("15"));
}

TEST_F(VantillEditTest, MinusOnlyAtTheStartAndSelectionReplacedUnchecked)
{
    edit->SetEditMask(QStringLiteral("00"));
    edit->SetDataType(TVantillEdit::DTInteger);
    QSignalSpy keys(edit, &TVantillEdit::keyPress);
    type(QStringLiteral("12"));
    // Two digits, two signals; the three keys that follow add only one more.
    EXPECT_EQ(keys.count(), 2);
    edit->setCursorPosition(0);
    QTest::keyClick(edit, '-');
    EXPECT_EQ(edit->text(), QStringLiteral("-12"));
    // Between the 1 and the 2, where a minus is refused.
    edit->setCursorPosition(2);
    QTest::keyClick(edit, '-');
    EXPECT_EQ(edit->text(), QStringLiteral("-12"));
    edit->selectAll();
    QTest::keyClick(edit, '9');
    EXPECT_EQ(edit->text(), QStringLiteral("9"));
    EXPECT_EQ(keys.count(), 3); // the replacing key raises no key-press event
}

// The $ is shown only while the edit is not being edited: entering strips it and selects the rest,
// so that the next key replaces it, and leaving puts it back with the decimals.
TEST_F(VantillEditTest, DollarMaskOnEnteringAndInAccessors)
{
    edit->SetEditMask(QStringLiteral("$0.00"));
    EXPECT_EQ(edit->text(), QStringLiteral("$0"));
    enter();
    EXPECT_EQ(edit->text(), QStringLiteral("0"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("0"));
    leave();
    EXPECT_EQ(edit->text(), QStringLiteral("$0.00"));
    edit->setText(QStringLiteral("$"));
    EXPECT_EQ(edit->GetAsFloat(), 0.0);
    edit->SetAsFloat(2.5);
    EXPECT_EQ(edit->text(), QStringLiteral("$2.50"));
    EXPECT_DOUBLE_EQ(edit->GetAsFloat(), 2.5);
    edit->SetAsInteger(7);
    // An integer gets the $ but no decimals, unlike the 2.5 above.
    EXPECT_EQ(edit->text(), QStringLiteral("$7"));
    EXPECT_EQ(edit->GetAsInteger(), 7);
}

TEST_F(VantillEditTest, AccessorsFillZerosOnlyForFloats)
{
    edit->SetEditMask(QStringLiteral("0.00"));
    edit->SetAsInteger(5);
    EXPECT_EQ(edit->text(), QStringLiteral("5"));
    edit->SetAsFloat(5);
    EXPECT_EQ(edit->text(), QStringLiteral("5.00"));

    // Set from code, the text can hold a letter that typing would refuse. Each accessor then
    // returns 0 and raises a message of its own.
    edit->setText(QStringLiteral("x1"));
    EXPECT_EQ(edit->GetAsInteger(), 0);
    EXPECT_EQ(edit->GetAsFloat(), 0.0);
    EXPECT_EQ(answers.messages(),
        QStringList({QStringLiteral("Error Occured trying to convert String: 'x1 to Integer."),
            QStringLiteral("Error Occured trying to convert string: 'x1 to Float.")}));
}

// A mask as given, the mask kept after correction and the messages expected on the way, in order.
struct MaskCase
{
    const char *given;
    const char *stored;
    QStringList messages;
};

TEST_F(VantillEditTest, MasksAreCorrectedWithTheirMessages)
{
    const QString badChars = QStringLiteral("Only values allowed for mask are 0,$, and .");
    const MaskCase cases[] = {
        {"0a0b", "00", {badChars}},
        {"0.0.0", "0.00", {QStringLiteral("Only one period allowed in the mask!!!")}},
        {"0$0", "00", {QStringLiteral("A $ can only be used at the beginning of the mask."), badChars}},
        {"$000.00", "$000.00", {}},
    };
    for (const MaskCase &c : cases) {
        SCOPED_TRACE(c.given);
        // Collects the messages of this row alone, so it has to exist before the mask is set.
        TestAnswers local;
        TVantillEdit fresh;
        fresh.SetEditMask(QString::fromLatin1(c.given));
        EXPECT_EQ(fresh.EditMask(), QString::fromLatin1(c.stored));
        EXPECT_EQ(local.messages(), c.messages);
        // One place more than the mask, which leaves room for a minus: "00" allows three
        // characters, as "-12" needs.
        EXPECT_EQ(fresh.maxLength(), int(fresh.EditMask().size()) + 1);
    }
}

TEST_F(VantillEditTest, NewControlAndTypeSwitch)
{
    TVantillEdit fresh;
    EXPECT_EQ(fresh.EditMask(), QStringLiteral("0"));
    EXPECT_EQ(fresh.RangeHigh(), QStringLiteral("32767"));
    EXPECT_EQ(fresh.RangeLow(), QStringLiteral("-32768"));
    EXPECT_EQ(fresh.DataType(), TVantillEdit::DTDouble);
    EXPECT_TRUE(fresh.PopulateZeros());
    EXPECT_TRUE(fresh.text().isEmpty());

    // Setting the mask it already has is not without effect: the range changes from the initial
    // 16-bit limits to that of a double. A single 0 does not limit the value to 9, while "000"
    // limits it to 999.
    fresh.SetEditMask(QStringLiteral("0"));
    EXPECT_EQ(fresh.RangeHigh(), QStringLiteral("1.7E+0308"));
    fresh.SetEditMask(QStringLiteral("000"));
    EXPECT_EQ(fresh.RangeHigh(), QStringLiteral("999."));
    EXPECT_EQ(fresh.RangeLow(), QStringLiteral("-999."));

    fresh.SetEditMask(QStringLiteral("0.0"));
    // Switching to integer while the mask has a period raises the message and cuts the mask to its
    // whole part.
    fresh.SetDataType(TVantillEdit::DTInteger);
    EXPECT_EQ(fresh.EditMask(), QStringLiteral("0"));
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Floating numbers not allowed for integer!")});
}

} // namespace
