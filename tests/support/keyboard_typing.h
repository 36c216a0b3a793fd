#pragma once

// Types text as a PC keyboard with the US layout sends it: every character is
// a key press and a key release, a character on a shifted key (":" is
// Shift+";", "/" is not) comes with its own press and release of Shift around
// it, and on the numeric keypad the digits, "." and "/" carry the keypad
// modifier. Sending characters alone would miss what the modifier keys do to
// a field.

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

namespace kwa::test {

enum class TKeys
{
    MainKeys, // the digits of the main block
    Keypad,   // the digits, "." and "/" of the numeric keypad
};

inline Qt::Key KeyOf(QChar ch)
{
    switch (ch.unicode()) {
    case ':':
        return Qt::Key_Colon;
    case '/':
        return Qt::Key_Slash;
    case '.':
        return Qt::Key_Period;
    case '-':
        return Qt::Key_Minus;
    case ' ':
        return Qt::Key_Space;
    default:
        break;
    }
    if (ch.isDigit())
        return Qt::Key(Qt::Key_0 + ch.digitValue());
    if (ch.isLetter())
        return Qt::Key(Qt::Key_A + (ch.toUpper().unicode() - 'A'));
    return Qt::Key_unknown;
}

inline bool ShiftedKey(QChar ch)
{
    return ch == QLatin1Char(':') || ch.isUpper();
}

inline bool OnKeypad(QChar ch)
{
    return ch.isDigit() || ch == QLatin1Char('.') || ch == QLatin1Char('/');
}

// Types into the widget that has the focus when each key arrives.
inline void TypeAsKeyboard(const QString &text, TKeys keys = TKeys::MainKeys)
{
    for (const QChar ch : text) {
        QWidget *target = QApplication::focusWidget();
        if (!target)
            return;
        Qt::KeyboardModifiers modifiers;
        if (ShiftedKey(ch))
            modifiers |= Qt::ShiftModifier;
        if (keys == TKeys::Keypad && OnKeypad(ch))
            modifiers |= Qt::KeypadModifier;
        // With the Shift modifier QTest sends the bare Shift press before the
        // key press and the Shift release after the key release, as the
        // window system does.
        QTest::sendKeyEvent(QTest::Press, target, KeyOf(ch), QString(ch), modifiers);
        QTest::sendKeyEvent(QTest::Release, target, KeyOf(ch), QString(ch), modifiers);
    }
}

} // namespace kwa::test
