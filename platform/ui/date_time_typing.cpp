#include "platform/ui/date_time_typing.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace kwa::ui {
namespace {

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
        case QEvent::MouseButtonPress:
        case QEvent::FocusOut:
            m_digitSection = -1;
            break;
        case QEvent::MouseButtonRelease:
            // The click has put the cursor, and with it the current part.
            if (watched == m_text && !m_text->hasSelectedText())
                m_edit->setSelectedSection(m_edit->currentSection());
            break;
        case QEvent::KeyPress:
            if (watched == m_edit)
                return keyPress(static_cast<QKeyEvent *>(event));
            break;
        default:
            break;
        }
        return false;
    }

private:
    // True when the key is taken here.
    bool keyPress(const QKeyEvent *key)
    {
        // A modifier pressed on its own (Shift for the ":" of a time, AltGr
        // for a separator of another layout) types nothing: the memory of
        // the last digit waits for the key it modifies.
        if (isModifierKey(key->key()))
            return false;
        const QString typed = key->text();
        const int digitSection = m_digitSection;
        m_digitSection = -1;
        if (typed.size() != 1 || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        const QChar ch = typed.at(0);
        if (ch.isDigit()) {
            m_digitSection = m_edit->currentSectionIndex();
            return false;
        }
        // The last digit filled its part and the field moved on: this
        // separator is the one the field has already passed.
        const bool separator = ch.isPrint() && !ch.isLetterOrNumber() && !ch.isSpace();
        return separator && digitSection >= 0 && digitSection != m_edit->currentSectionIndex();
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
    QLineEdit *m_text;
    // The part a digit was typed into, when the last key was a digit.
    int m_digitSection = -1;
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
