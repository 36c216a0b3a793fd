#include "platform/ui/message_boxes.h"

#include "platform/ui/message_dialogs.h"
#include "platform/ui/window_front.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaMethod>
#include <QDialog>
#include <QEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <algorithm>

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
        case QEvent::Move:
            keepTitleOnScreen();
            break;
        default:
            break;
        }
        return done;
    }

private:
    // A box moved (by the window system) where its title bar, or the box,
    // leaves the screen is moved back onto it, with room for the title bar
    // above it.
    void keepTitleOnScreen()
    {
        const QScreen *shownOn = screen();
        if (!isVisible() || !shownOn)
            return;
        const QRect area = shownOn->availableGeometry();
        const QRect inner = geometry();
        // The frame a window manager drew around it stays on the screen too.
        const QRect frame = frameGeometry();
        const int left = std::max(0, inner.left() - frame.left());
        const int right = std::max(0, frame.right() - inner.right());
        const int bottom = std::max(0, frame.bottom() - inner.bottom());
        const int bar = std::max({16, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), inner.top() - frame.top()});
        if (inner.top() >= area.top() + bar && inner.left() >= area.left() + left && inner.right() <= area.right() - right
            && inner.bottom() <= area.bottom() - bottom)
            return;
        const int x = std::clamp(inner.left(), area.left() + left,
            std::max(area.left() + left, area.right() + 1 - right - inner.width()));
        const int y = std::clamp(inner.top(), area.top() + bar,
            std::max(area.top() + bar, area.bottom() + 1 - bottom - inner.height()));
        // The frame is moved, as much as the inner window.
        move(pos() + QPoint(x - inner.left(), y - inner.top()));
    }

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

// True when a key Return that reaches the window itself does something
// there: a dialog presses its default button, when that is enabled (a
// dialog takes Return for a disabled one and does nothing).
bool usesReturn(const QWidget *window)
{
    if (!qobject_cast<const QDialog *>(window))
        return false;
    const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    return std::any_of(buttons.cbegin(), buttons.cend(), [window](const QPushButton *button) {
        return button->window() == window && button->isDefault() && button->isVisible() && button->isEnabled();
    });
}

bool isPlainReturn(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// True when something listens to the object's signal. The toolkit asks it
// of an object's own signals only; the member, named through a class of
// our own, is asked of any object.
struct SignalPeek : QObject
{
    static bool listened(const QObject *sender, const QMetaMethod &signal)
    {
        constexpr auto connected = &SignalPeek::isSignalConnected;
        return (sender->*connected)(signal);
    }
};

bool listenedTo(const QObject *sender, const QMetaMethod &signal)
{
    return SignalPeek::listened(sender, signal);
}

// Tells whether the control that had the focus did something with a key
// Return that it passed on to its window: an edit, a list or a grid acts on
// Return by a signal (a line edit's returnPressed, a grid's activated) and
// lets the key go on all the same, as a dialog's default button takes it
// then. The control's signals that something listens to are watched while
// the key is delivered to it.
class ReturnWatch : public QObject
{
public:
    using QObject::QObject;

    // Watches the Return about to be delivered: the control it reaches
    // first is the one asked (acted).
    void begin()
    {
        for (const QMetaObject::Connection &probe : std::as_const(m_probes))
            disconnect(probe);
        m_probes.clear();
        m_armed = true;
        m_acted = false;
    }

    // True when the control that had the focus as the Return watched since
    // begin() came acted on it.
    bool acted() const { return m_acted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_armed || !isPlainReturn(event) || !watched->isWidgetType())
            return false;
        // Delivered first to the control that has the focus (then to its
        // parents, up to the window, while none accepts it).
        auto *control = static_cast<QWidget *>(watched);
        if (control != QApplication::focusWidget() && !control->isWindow())
            return false;
        m_armed = false;
        const auto hit = [this] { m_acted = true; };
        const auto watch = [&](auto *sender, auto signal) {
            if (sender && listenedTo(sender, QMetaMethod::fromSignal(signal)))
                m_probes.append(connect(sender, signal, this, hit));
        };
        if (auto *edit = qobject_cast<QLineEdit *>(control)) {
            watch(edit, &QLineEdit::returnPressed);
            watch(edit, &QLineEdit::editingFinished);
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(control))
            watch(view, &QAbstractItemView::activated);
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(control))
            watch(spin, &QAbstractSpinBox::editingFinished);
        if (auto *combo = qobject_cast<QComboBox *>(control)) {
            watch(combo, &QComboBox::activated);
            watch(combo, &QComboBox::textActivated);
            watch(combo->lineEdit(), &QLineEdit::returnPressed);
            watch(combo->lineEdit(), &QLineEdit::editingFinished);
        }
        return false;
    }

private:
    QList<QMetaObject::Connection> m_probes;
    bool m_armed = false;
    bool m_acted = false;
};

ReturnWatch *returnWatch()
{
    static QPointer<ReturnWatch> watch;
    if (!watch && qApp) {
        watch = new ReturnWatch(qApp);
        qApp->installEventFilter(watch);
    }
    return watch;
}

// The order of the boxes the program posts.
qint64 nextPostedOrder()
{
    static qint64 posted = 0;
    return ++posted;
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
//
// The user reaches the box from the window it stands on by Return where
// that window does nothing with it (no window manager offers another way
// there). A box posted while the program was minimized, standing on none,
// stands on the window the user restores (`restored`) once it is shown
// again, over it. A window the program shows by itself that stands on no
// window is reached so from the main window (reachByReturnFrom), after the
// boxes posted over it.
class PostedBoxHolder : public QObject
{
public:
    PostedBoxHolder(QWidget *box, QWidget *over, QWidget *restored)
        : QObject(box)
        , m_box(box)
        , m_restored(restored)
    {
        watch(over);
        if (restored)
            restored->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_restored && watched != m_over)
            return restoring(event);
        if (m_over && watched == m_over->windowHandle())
            return keyToWindow(watched, event);
        if (watched != m_over)
            return false;
        if (event->type() == QEvent::Hide && !event->spontaneous())
            moveOn();
        // No control of the window accepted the Return: it reaches the
        // window itself.
        if (m_delivering && event == m_key)
            m_reached = true;
        return false;
    }

private:
    // A key Return that the window system gives the window the box stands
    // on: delivered as it would be (to the focused control, on to its
    // parents while none accepts it); when nothing accepted it and the
    // focused control did nothing with it, the box comes forward. Only the
    // newest posted box standing on the window acts on it.
    bool keyToWindow(QObject *handle, QEvent *event)
    {
        if (!isPlainReturn(event) || m_delivering || !m_box->isVisible() || !newest())
            return false;
        QPointer<PostedBoxHolder> guard(this);
        QPointer<QObject> target(handle);
        auto *key = static_cast<QKeyEvent *>(event);
        const bool windowUses = usesReturn(m_over);
        m_delivering = true;
        m_key = key;
        m_reached = false;
        const QPointer<ReturnWatch> watch = returnWatch();
        if (watch)
            watch->begin();
        (void)handle->event(event);
        if (!guard)
            return true;
        m_delivering = false;
        m_key = nullptr;
        // A control accepted it (it never reached the window), acted on it
        // by a signal, or the window took it (a dialog's default button):
        // the box stays where it is.
        const bool used = !m_reached || windowUses || (watch && watch->acted());
        if (!used && target && m_box->isVisible())
            bringToFront(m_box);
        return true;
    }

    // True when no box posted after this one stands shown on the same
    // window: Return reaches the newest first, the next Return after it is
    // answered the one before.
    bool newest() const
    {
        const qint64 mine = m_box->property(PostedOrderProperty).toLongLong();
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window != m_box && window->isVisible() && ownerWindow(window) == m_over
                && window->property(PostedOrderProperty).toLongLong() > mine)
                return false;
        }
        return true;
    }

    void watch(QWidget *over)
    {
        if (m_over) {
            m_over->removeEventFilter(this);
            if (m_handle)
                m_handle->removeEventFilter(this);
        }
        m_over = over;
        m_handle = over ? over->windowHandle() : nullptr;
        if (over)
            over->installEventFilter(this);
        if (m_handle)
            m_handle->installEventFilter(this);
    }

    void moveOn()
    {
        QWidget *next = ownerWindow(m_over);
        while (next && !onScreen(next))
            next = ownerWindow(next);
        standOn(m_box, next);
        watch(next);
    }

    // The window the program is restored by is shown again: the box, still
    // standing on none, now stands on it, over it (a window manager maps the
    // restored window over the windows that stand on none, and activates
    // it then). A window the X server shows counts as shown, whatever the
    // toolkit last heard (without a window manager a window the program
    // minimized stays on the screen, and the user activates it there).
    bool restoring(const QEvent *event)
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::WindowStateChange && type != QEvent::WindowActivate)
            return false;
        QWidget *restored = m_restored;
        if (!restored || !restored->isVisible() || (restored->isMinimized() && !onScreen(restored)) || !m_box->isVisible())
            return false;
        if (!m_over && !ownerWindow(m_box)) {
            standOn(m_box, restored);
            watch(restored);
        }
        if (type == QEvent::WindowActivate) {
            restored->removeEventFilter(this);
            m_restored = nullptr;
        }
        m_box->raise();
        return false;
    }

    QWidget *m_box;
    QPointer<QWidget> m_over;
    QPointer<QWindow> m_handle;
    bool m_delivering = false;
    const QEvent *m_key = nullptr;
    bool m_reached = false;
    QPointer<QWidget> m_restored;
};

// Places a box about to show over the middle of the window it stands on (of
// the screen when none), wholly on the screen with room for a title bar
// above it.
void placeOver(QMessageBox *box, const QWidget *over)
{
    const QScreen *screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    box->ensurePolished();
    box->adjustSize();
    const QSize size(std::max(box->width(), titleWidth(box)), box->height());
    const QRect around = onScreen(over) ? over->frameGeometry() : area;
    const int bar = std::max(16, box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box));
    QPoint at = around.center() - QPoint(size.width() / 2, size.height() / 2);
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), area.top() + bar, std::max(area.top() + bar, area.bottom() + 1 - size.height())));
    box->move(at);
}

// The window the user restores a minimized program by: a minimized shown
// window that stands on none (the main window); null when none.
QWidget *restoredWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isMinimized() && window->windowType() == Qt::Window && !ownerWindow(window))
            return window;
    return nullptr;
}

// A posted message: a box of its own, not modal, freed when it is closed. A
// box that shows the same text already is raised instead. It stands on the
// window the user works in (boxParent; while a modal window is up, on that
// window even when the program is minimized), as a box the user asked for does:
// shown over that window, it raises no other window of the program over it,
// and when it closes the window system gives that window the focus back. It
// leaves the keys with the window the user types in. Posted while the program
// is minimized, it stands on none, to be seen, and on the window the user
// restores the program by once it is shown again.
void postBox(const MessageRequest &request)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *shown = qobject_cast<QMessageBox *>(widget);
        if (shown && shown->property(PostedProperty).toBool() && shown->isVisible() && shown->text() == request.text
            && shown->windowTitle() == request.caption) {
            shown->setProperty(PostedOrderProperty, nextPostedOrder());
            shown->raise();
            return;
        }
    }
    // The window the user works in; while another application is active,
    // the window of the program the user worked in last (the box is seen
    // over it when the user comes back).
    QWidget *over = boxParent();
    if (!over && !QApplication::activeModalWidget())
        over = lastUsedWindow();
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
    box->setProperty(PostedOrderProperty, nextPostedOrder());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // Shown by the program, not asked for by the user: it takes no keys
    // until the user goes to it, with a window manager as without one (a
    // window manager would give a new window the focus when it maps it, a
    // moment later, and keys typed for the user's window would answer the
    // box unread).
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    standOn(box, over);
    new PostedBoxHolder(box, over, over ? nullptr : restoredWindow());
    placeOver(box, over);
    box->show();
}

} // namespace

void reachByReturnFrom(QWidget *window, QWidget *over)
{
    if (window && over)
        new PostedBoxHolder(window, over, nullptr);
}

void installMessageBoxes()
{
    setMessagePresenter(showBox);
    setMessagePoster(postBox);
    keepQuestionsInFront();
    keepTitlesWhole();
    returnWatch();
}

} // namespace kwa::ui
