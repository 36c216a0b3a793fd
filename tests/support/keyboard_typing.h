#pragma once

// Types text as a PC keyboard with the US layout sends it: every character is
// a key press and a key release, a character on a shifted key (":" is
// Shift+";", "/" is not) comes with its own press and release of Shift around
// it, and on the numeric keypad the digits, "." and "/" carry the keypad
// modifier. Sending characters alone would miss what the modifier keys do to
// a field.

#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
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

// A key pressed and released as the window system delivers them, to a window
// or a widget. A press that closed and destroyed its target gets no release
// (the window system has no window left to send it to).
template <typename Target>
inline void PressAndRelease(Target *target, Qt::Key key, const QString &text = QString(),
                            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointer<Target> alive(target);
    QTest::sendKeyEvent(QTest::Press, target, key, text, modifiers);
    if (alive)
        QTest::sendKeyEvent(QTest::Release, target, key, text, modifiers);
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
        PressAndRelease(target, KeyOf(ch), QString(ch), modifiers);
    }
}

// Types a date (12/31/2025) or a time (19:33:00, 23:59:59) into every date
// and time field of the window that takes input, from its first part, once
// from the main keys and once from the keypad; answers the fields that did
// not keep it, with what they showed. The fields get fixed display formats
// for it, so that the text typed does not depend on the locale.
inline QStringList FieldsThatChangeWhatIsTyped(QWidget &window)
{
    QStringList changed;
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        return {QStringLiteral("the window could not be activated")};
    for (QDateTimeEdit *field : window.findChildren<QDateTimeEdit *>()) {
        if (!field->isVisible() || !field->isEnabled() || field->isReadOnly())
            continue;
        const bool date = field->displayedSections() & QDateTimeEdit::DateSections_Mask;
        const QString format = date ? QStringLiteral("M/d/yyyy") : QStringLiteral("HH:mm:ss");
        const QStringList values = date ? QStringList {QStringLiteral("12/31/2025")}
                                        : QStringList {QStringLiteral("19:33:00"), QStringLiteral("23:59:59")};
        field->setDisplayFormat(format);
        for (const TKeys keys : {TKeys::MainKeys, TKeys::Keypad}) {
            for (const QString &value : values) {
                field->setFocus();
                field->setCurrentSectionIndex(0);
                field->setSelectedSection(field->currentSection());
                TypeAsKeyboard(value, keys);
                const QString shown = field->findChild<QLineEdit *>()->text();
                if (shown != value)
                    changed << field->objectName() + QStringLiteral(": ") + value + QStringLiteral(" shown as ")
                            + shown + (keys == TKeys::Keypad ? QStringLiteral(" (keypad)") : QString());
            }
        }
    }
    return changed;
}

} // namespace kwa::test
