// A date or time field typed from a real keyboard: the ":" of a time comes as
// Shift+";" (a bare Shift press and release around it), digits may come from
// the numeric keypad. What is typed is what the field keeps.
#include "platform/ui/date_time_typing.h"

#include "platform/ui/test_answers.h"
#include "tests/support/keyboard_typing.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

using kwa::test::TKeys;

TEST(DateTimeTypingTest, WhatIsTypedIsKeptWhateverKeysBringIt)
{
    const struct
    {
        const char *format;
        const char *start;
        const char *typed;
        TKeys keys;
        const char *kept;
    } cases[] = {
        {"HH:mm:ss", "07:00:00", "19:33:00", TKeys::MainKeys, "19:33:00"},
        {"HH:mm:ss", "07:00:00", "23:59:59", TKeys::MainKeys, "23:59:59"},
        {"HH:mm:ss", "07:00:00", "19:33:00", TKeys::Keypad, "19:33:00"},
        {"HH:mm:ss", "07:00:00", "19.33.00", TKeys::Keypad, "19:33:00"},
        {"HH:mm:ss", "07:00:00", "7:05:09", TKeys::MainKeys, "07:05:09"},
        {"HH:mm", "07:00", "19:33", TKeys::MainKeys, "19:33"},
        {"M/d/yyyy", "1/1/2024", "12/31/2025", TKeys::MainKeys, "12/31/2025"},
        {"M/d/yyyy", "1/1/2024", "12/31/2025", TKeys::Keypad, "12/31/2025"},
        {"dd.MM.yyyy", "01.01.2024", "31.12.2025", TKeys::Keypad, "31.12.2025"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.typed + (c.keys == TKeys::Keypad ? " on the keypad" : ""));
        QDateTimeEdit edit;
        edit.setDisplayFormat(QLatin1String(c.format));
        edit.setDateTime(QDateTime::fromString(QLatin1String(c.start), QLatin1String(c.format)));
        kwa::ui::typeDateTimeAsWritten(&edit);
        edit.show();
        edit.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
        edit.setFocus();
        edit.setCurrentSectionIndex(0);
        edit.setSelectedSection(edit.currentSection());
        kwa::test::TypeAsKeyboard(QLatin1String(c.typed), c.keys);
        EXPECT_EQ(edit.findChild<QLineEdit *>()->text().toStdString(), std::string(c.kept));
    }
}

// Modifier keys pressed and released on their own between a digit that filled
// its part and the separator do not make the separator move on once more.
TEST(DateTimeTypingTest, ModifierKeysAloneLeaveTheMemoryOfTheLastDigit)
{
    QDateTimeEdit edit;
    edit.setDisplayFormat(QStringLiteral("HH:mm:ss"));
    edit.setTime(QTime(7, 0));
    kwa::ui::typeDateTimeAsWritten(&edit);
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    edit.setFocus();
    edit.setCurrentSectionIndex(0);
    edit.setSelectedSection(edit.currentSection());
    QTest::keyClick(&edit, Qt::Key_1);
    QTest::keyClick(&edit, Qt::Key_9);
    for (const Qt::Key modifier : {Qt::Key_Shift, Qt::Key_AltGr, Qt::Key_CapsLock, Qt::Key_Control}) {
        QTest::sendKeyEvent(QTest::Press, &edit, modifier, QString(), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, &edit, modifier, QString(), Qt::NoModifier);
    }
    QTest::keyClick(&edit, Qt::Key_Colon, Qt::ShiftModifier);
    QTest::keyClick(&edit, Qt::Key_3);
    QTest::keyClick(&edit, Qt::Key_3);
    EXPECT_EQ(edit.time(), QTime(19, 33, 0));

}

// What a field cannot hold is told where it is typed, naming the field and
// the digits typed so far; what it holds is taken without a word. A digit the
// field drops is told once for a run of them; a text it would put back when
// left is told when the user leaves it by Tab.
TEST(DateTimeTypingTest, WhatTheFieldCannotHoldIsTold)
{
    const struct
    {
        const char *format;
        const char *start;
        const char *typed;
        QStringList told; // the typed digits each message names
        const char *kept;
    } cases[] = {
        {"HH:mm", "00:00", "7777777777", {QStringLiteral("777")}, "07:07"},
        {"HH:mm", "00:00", "2359", {}, "23:59"},
        {"HH:mm", "00:00", "12345", {QStringLiteral("12345")}, "12:34"},
        {"MM/dd/yyyy", "03/05/2051", "12312151", {QStringLiteral("123121")}, "12/31/2051"},
        {"MM/dd/yyyy", "03/05/2051", "12311899", {QStringLiteral("123118"), QStringLiteral("12311899")}, "12/31/2051"},
        {"MM/dd/yyyy", "03/05/2051", "01011990", {}, "01/01/1990"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.typed);
        kwa::ui::TestAnswers answers;
        QWidget window;
        auto *edit = new QDateTimeEdit(&window);
        auto *next = new QLineEdit(&window);
        next->move(0, 40);
        edit->setDisplayFormat(QLatin1String(c.format));
        edit->setDateTimeRange(
            QDateTime(QDate(1990, 1, 1), QTime(0, 0)), QDateTime(QDate(2089, 12, 31), QTime(23, 59, 59)));
        edit->setDateTime(QDateTime::fromString(QLatin1String(c.start), QLatin1String(c.format)));
        edit->setProperty("dataField", QStringLiteral("Stop"));
        kwa::ui::typeDateTimeAsWritten(edit);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        edit->setCurrentSectionIndex(0);
        edit->setSelectedSection(edit->currentSection());
        kwa::test::TypeAsKeyboard(QLatin1String(c.typed), TKeys::MainKeys);
        QTest::keyClick(edit, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
        EXPECT_EQ(edit->findChild<QLineEdit *>()->text().toStdString(), std::string(c.kept));
        QStringList expected;
        for (const QString &typed : c.told)
            expected.append(QStringLiteral("The field \"Stop\" cannot hold \"%1\" as typed: it takes %2 to %3.")
                                .arg(typed, edit->minimumDateTime().toString(edit->displayFormat()),
                                    edit->maximumDateTime().toString(edit->displayFormat())));
        EXPECT_EQ(answers.messages(), expected) << answers.messages().join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
