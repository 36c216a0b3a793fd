#include "platform/ui/message_boxes.h"

#include "platform/ui/message_dialogs.h"
#include "platform/ui/window_front.h"

#include <QAbstractButton>
#include <QEvent>
#include <QApplication>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace kwa::ui {

namespace {

constexpr char PostedProperty[] = "kwaPostedMessage";

// A message box fixes its own size from its text and buttons alone, when it
// shows and again whenever its layout is redone (a later event of the loop):
// each time it is widened afterwards to show its title whole.
class TitledMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent *event) override
    {
        const bool done = QMessageBox::event(event);
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::LayoutRequest:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::WindowTitleChange:
            widen();
            break;
        default:
            break;
        }
        return done;
    }

private:
    void widen()
    {
        if (!isVisible())
            return;
        const int need = titleWidth(this);
        if (width() < need)
            setFixedSize(need, height());
    }
};

QMessageBox::ButtonRole roleOf(DialogButton button)
{
    switch (button) {
    case DialogButton::Yes:
    case DialogButton::All:
    case DialogButton::YesToAll:
        return QMessageBox::YesRole;
    case DialogButton::No:
    case DialogButton::NoToAll:
        return QMessageBox::NoRole;
    case DialogButton::Cancel:
    case DialogButton::Abort:
        return QMessageBox::RejectRole;
    case DialogButton::Ok:
    case DialogButton::Retry:
    case DialogButton::Ignore:
        return QMessageBox::AcceptRole;
    }
    return QMessageBox::AcceptRole;
}

QMessageBox::Icon iconOf(DialogType type)
{
    switch (type) {
    case DialogType::Warning:
        return QMessageBox::Warning;
    case DialogType::Error:
        return QMessageBox::Critical;
    case DialogType::Information:
        return QMessageBox::Information;
    case DialogType::Confirmation:
        return QMessageBox::Question;
    case DialogType::Custom:
        break;
    }
    return QMessageBox::NoIcon;
}

ModalResult showBox(const MessageRequest &request)
{
    // The box's parent is the window it stands on (boxParent): a window that its own
    // work may free while the box waits (a session window whose session ends).
    // A child is freed with its parent, so the box lives on the heap and is
    // watched; freed that way, it answers as closing it would.
    QPointer<QMessageBox> box = new TitledMessageBox(
        iconOf(request.type), request.caption, request.text, QMessageBox::NoButton, boxParent());
    box->setTextFormat(Qt::PlainText);
    QHash<QAbstractButton *, DialogButton> shown;
    for (DialogButton button : buttonsInOrder(request.buttons)) {
        QPushButton *pushButton = box->addButton(buttonText(button), roleOf(button));
        shown.insert(pushButton, button);
        if (button == request.defaultButton)
            box->setDefaultButton(pushButton);
        if (button == request.escapeButton)
            box->setEscapeButton(pushButton);
    }
    box->exec();
    if (!box)
        return resultOf(request.escapeButton);
    const auto pressed = shown.constFind(box->clickedButton());
    const ModalResult result = resultOf(pressed != shown.constEnd() ? *pressed : request.escapeButton);
    delete box.data();
    return result;
}

// Keeps a posted box over the windows of the program when the window it
// stands on goes (hidden or closed by the program, not minimized): the box
// moves onto the window that one stood on (or onto none when that one is
// hidden or minimized, and so on down), where it stays, so that it is read.
// The box is no child of the window it stands on (standOn): it is not freed
// with it, and it moves on where it is, shown or not, without being hidden
// (a window manager would see it withdrawn and mapped again, and may leave it
// unmapped or without the focus). On its new owner it stands as it stood on
// the old one: over it, taking keys while the owner may, giving it the focus
// back when closed.
class PostedBoxHolder : public QObject
{
public:
    PostedBoxHolder(QMessageBox *box, QWidget *over)
        : QObject(box)
        , m_box(box)
    {
        watch(over);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_over && event->type() == QEvent::Hide && !event->spontaneous())
            moveOn();
        return false;
    }

private:
    void watch(QWidget *over)
    {
        if (m_over)
            m_over->removeEventFilter(this);
        m_over = over;
        if (over)
            over->installEventFilter(this);
    }

    void moveOn()
    {
        QWidget *next = ownerWindow(m_over);
        while (next && (!next->isVisible() || next->isMinimized()))
            next = ownerWindow(next);
        standOn(m_box, next);
        watch(next);
    }

    QMessageBox *m_box;
    QPointer<QWidget> m_over;
};

// A posted message: a box of its own, not modal, freed when it is closed. A
// box that shows the same text already is raised instead. It stands on the
// window the user works in (boxParent; while a modal window is up, on that
// window even when the program is minimized), as a box the user asked for does:
// shown over that window, it raises no other window of the program over it,
// and when it closes the window system gives that window the focus back. It
// leaves the keys with the window the user types in.
void postBox(const MessageRequest &request)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *shown = qobject_cast<QMessageBox *>(widget);
        if (shown && shown->property(PostedProperty).toBool() && shown->isVisible() && shown->text() == request.text
            && shown->windowTitle() == request.caption) {
            shown->raise();
            return;
        }
    }
    QWidget *over = boxParent();
    // While the program is minimized (a DDE conversation minimizes it) and
    // a modal window is up, the box stands on the modal window all the
    // same: a box beside it would be blocked by it, never answered, and
    // the modal window brought forward over it.
    if (QWidget *modal = QApplication::activeModalWidget(); !over && modal && modal->isVisible()) {
        bool minimized = false;
        for (const QWidget *window = modal; window; window = ownerWindow(window))
            minimized = minimized || window->isMinimized();
        if (minimized)
            over = modal;
    }
    auto *box = new TitledMessageBox(iconOf(request.type), request.caption, request.text, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setProperty(PostedProperty, true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // Shown by the program, not asked for by the user: it takes no keys
    // until the user goes to it, with a window manager as without one (a
    // window manager would give a new window the focus when it maps it, a
    // moment later, and keys typed for the user's window would answer the
    // box unread).
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    standOn(box, over);
    new PostedBoxHolder(box, over);
    box->show();
}

} // namespace

void installMessageBoxes()
{
    setMessagePresenter(showBox);
    setMessagePoster(postBox);
    keepQuestionsInFront();
    keepTitlesWhole();
}

} // namespace kwa::ui
