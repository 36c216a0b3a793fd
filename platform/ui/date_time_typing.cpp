#include "platform/ui/date_time_typing.h"

#include "platform/ui/message_dialogs.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QValidator>

namespace kwa::ui {
namespace {

// The field's own judgement of a text (protected in the field's class): what
// it would keep when left.
struct TValidateAccess : QDateTimeEdit
{
    using QDateTimeEdit::validate;
};
using TValidate = QValidator::State (QDateTimeEdit::*)(QString &, int &) const;
TValidate validateOf()
{
    return &TValidateAccess::validate;
}

class TDateTimeTyping : public QObject
{
public:
    TDateTimeTyping(QDateTimeEdit *edit, QLineEdit *text)
        : QObject(edit)
        , m_edit(edit)
        , m_text(text)
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusOut:
            // Leaving with a text the field cannot hold: the field would go
            // back to its value without a word. Not while the field goes
            // (its own class is gone by then) or hides, nor for a popup.
            if (watched == m_edit && qobject_cast<QDateTimeEdit *>(watched) && m_edit->isVisible()
                && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
                tellUnheldText();
            m_digitSection = -1;
            m_typed.clear();
            m_told = false;
            break;
        case QEvent::FocusIn:
        case QEvent::MouseButtonPress:
            m_digitSection = -1;
            m_typed.clear();
            m_told = false;
            break;
        case QEvent::MouseButtonRelease:
            // The click has put the cursor, and with it the current part.
            if (watched == m_text && !m_text->hasSelectedText())
                m_edit->setSelectedSection(m_edit->currentSection());
            break;
        case QEvent::KeyPress:
            if (watched == m_edit && !m_dispatching)
                return keyPress(static_cast<QKeyEvent *>(event));
            break;
        default:
            break;
        }
        return false;
    }

private:
    // True when the key is taken here.
    bool keyPress(QKeyEvent *key)
    {
        // A modifier pressed on its own (Shift for the ":" of a time, AltGr
        // for a separator of another layout) types nothing: the memory of
        // the last digit waits for the key it modifies.
        if (isModifierKey(key->key()))
            return false;
        const QString typed = key->text();
        const int digitSection = m_digitSection;
        m_digitSection = -1;
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Return
            || key->key() == Qt::Key_Enter) {
            tellUnheldText();
            return false;
        }
        if (typed.size() != 1 || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Arrows, Page Up/Down, Backspace and the like: a new typing.
            m_typed.clear();
            m_told = false;
            return false;
        }
        const QChar ch = typed.at(0);
        if (ch.isDigit()) {
            m_typed += ch;
            m_digitSection = m_edit->currentSectionIndex();
            return typeDigit(key);
        }
        // The last digit filled its part and the field moved on: this
        // separator is the one the field has already passed.
        const bool separator = ch.isPrint() && !ch.isLetterOrNumber() && !ch.isSpace();
        if (separator)
            m_typed += ch;
        return separator && digitSection >= 0 && digitSection != m_edit->currentSectionIndex();
    }

    // Lets the field take the digit; a digit it drops (its text and cursor
    // stay as they were: the part is full, or no value of the part starts
    // so) is told, once for a run of such digits.
    bool typeDigit(QKeyEvent *key)
    {
        const QString before = m_text ? m_text->text() : QString();
        const int at = m_text ? m_text->cursorPosition() : -1;
        const QPointer<QDateTimeEdit> edit(m_edit);
        m_dispatching = true;
        QCoreApplication::sendEvent(m_edit, key);
        if (!edit)
            return true;
        m_dispatching = false;
        const bool dropped = m_text && m_text->text() == before && m_text->cursorPosition() == at;
        if (dropped && !m_told) {
            m_told = true;
            tell();
        } else if (!dropped) {
            m_told = false;
        }
        return true;
    }

    // A text typed that the field does not take as a value it holds.
    void tellUnheldText()
    {
        if (m_typed.isEmpty() || m_told || !m_text || m_telling)
            return;
        QString text = m_text->text();
        int pos = m_text->cursorPosition();
        if ((m_edit->*validateOf())(text, pos) == QValidator::Acceptable)
            return;
        m_told = true;
        tell();
    }

    void tell()
    {
        // The field's name when the window gave it one.
        const QString field = m_edit->property("dataField").toString();
        const QString format = m_edit->displayFormat();
        const QString low = m_edit->minimumDateTime().toString(format);
        const QString high = m_edit->maximumDateTime().toString(format);
        const QString what = field.isEmpty() ? QStringLiteral("The field")
                                             : QStringLiteral("The field \"%1\"").arg(field);
        m_telling = true;
        showMessage(QStringLiteral("%1 cannot hold \"%2\" as typed: it takes %3 to %4.")
                        .arg(what, m_typed, low, high));
        m_telling = false;
    }

    static bool isModifierKey(int key)
    {
        switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
        case Qt::Key_Mode_switch:
            return true;
        default:
            return false;
        }
    }

    QDateTimeEdit *m_edit;
    QPointer<QLineEdit> m_text;
    // The part a digit was typed into, when the last key was a digit.
    int m_digitSection = -1;
    // The digits and separators typed since the field took the focus (or
    // since another key); the message names them.
    QString m_typed;
    // The user was told about this typing already.
    bool m_told = false;
    bool m_telling = false;
    // A key this handler hands on to the field.
    bool m_dispatching = false;
};

} // namespace

void typeDateTimeAsWritten(QDateTimeEdit *edit)
{
    QLineEdit *text = edit->findChild<QLineEdit *>();
    auto *typing = new TDateTimeTyping(edit, text);
    edit->installEventFilter(typing);
    if (text)
        text->installEventFilter(typing);
}

} // namespace kwa::ui
