/*
 * Keeps a touched flag on the control itself, as a dynamic property, so no list of controls has to
 * be held here. trackTouch hooks up signals or an event filter by the kind of control, and these
 * set the flag through markTouched. Filling a control from code can fire the same signals, so a
 * window fills first, then calls showUntouched, and asks isTouched before it writes back.
 */
#include "platform/dataui/user_touch.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace kwa::dataui {

namespace {

const char *const TouchedProperty = "userTouched";
const char *const TrackerName = "kwaUserTouch";

// Keys that change a spin box's value: a step (or its calendar opened), a
// typed character, a deletion, a paste or cut.
bool ChangingKey(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_F4:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    // These shortcuts are asked for by name because the last test turns down keys held with Ctrl
    // or Meta.
    if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo)
        || key->matches(QKeySequence::Redo))
        return true;
    const QString text = key->text();
    // Typing "5" counts; Tab gives a text that is not printable and Left gives none, so moving
    // about does not.
    return !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && !text.isEmpty() && text.at(0).isPrint();
}

// Watches a spin box: a changing key, the wheel, a press on its buttons (the
// box's own area beside the line edit) or its calendar's drop-down.
class SpinWatch : public QObject
{
public:
    SpinWatch(QWidget *control)
        : QObject(control)
        , m_control(control)
    {
        setObjectName(QLatin1String(TrackerName));
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (ChangingKey(static_cast<QKeyEvent *>(event)))
                markTouched(m_control);
            break;
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            markTouched(m_control);
            break;
        default:
            break;
        }
        // The event goes on to the box, which is marked before it reacts, even if its value then
        // stays the same.
        return false;
    }

private:
    QWidget *m_control;
};

} // namespace

void trackTouch(QWidget *control)
{
    // The named child shows that the control is followed already; a second call would connect
    // everything twice.
    if (!control || control->findChild<QObject *>(QLatin1String(TrackerName), Qt::FindDirectChildrenOnly))
        return;
    const auto touch = [control]() { markTouched(control); };
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(control)) {
        auto *watch = new SpinWatch(control);
        spin->installEventFilter(watch);
        if (auto *dates = qobject_cast<QDateTimeEdit *>(control))
            QObject::connect(dates, &QDateTimeEdit::dateTimeChanged, control, touch);
        // The line edit of the box: typing, pasting, deleting.
        if (auto *edit = spin->findChild<QLineEdit *>())
            QObject::connect(edit, &QLineEdit::textEdited, control, touch);
        // The watch carries the tracker name itself, so no separate marker is needed.
        return;
    }
    auto *mark = new QObject(control);
    mark->setObjectName(QLatin1String(TrackerName));
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        // Choosing the item already shown fires only activated; a change of index from code fires
        // only currentIndexChanged.
        QObject::connect(combo, &QComboBox::activated, control, touch);
        QObject::connect(combo, &QComboBox::currentIndexChanged, control, touch);
        if (combo->lineEdit())
            QObject::connect(combo->lineEdit(), &QLineEdit::textChanged, control, touch);
    } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        // Likewise setChecked fires toggled without clicked, and a click on a checked radio button
        // clicked without toggled.
        QObject::connect(button, &QAbstractButton::clicked, control, touch);
        QObject::connect(button, &QAbstractButton::toggled, control, touch);
    } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        QObject::connect(edit, &QLineEdit::textChanged, control, touch);
    }
}

void showUntouched(QWidget *control)
{
    if (control)
        control->setProperty(TouchedProperty, false);
}

void markTouched(QWidget *control)
{
    if (control)
        control->setProperty(TouchedProperty, true);
}

bool isTouched(const QWidget *control)
{
    // A property never set reads as an invalid value, hence false.
    return control && control->property(TouchedProperty).toBool();
}

} // namespace kwa::dataui
