#include "platform/ui/window_front.h"

#include "platform/ui/input_hold.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace kwa::ui {

namespace {

constexpr char PlacedProperty[] = "kwaPlacedAt";

// The program's requests for the focus (activate), numbered in the order
// made, and the user's clicks in the program's windows, counted.
quint64 focusRequests = 0;
quint64 userClicks = 0;
// Requests waiting for their window to show (FocusWhenShown).
int focusWaiting = 0;

// Raised and activated once the event that called for it has run its
// course (a window that shows or activates itself does so after its event),
// unless the program asked the focus for a window meanwhile: the later
// request holds.
void frontLater(QWidget *window)
{
    QTimer::singleShot(0, window, [guard = QPointer<QWidget>(window), asked = focusRequests] {
        if (guard && guard->isVisible() && focusRequests == asked)
            bringToFront(guard);
    });
}

bool isWindowOfItsOwn(const QWidget *widget)
{
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool);
}

// True when the window is the modal one or stands on it (a window it opened).
bool standsOn(const QWidget *window, const QWidget *modal)
{
    for (const QWidget *w = window; w; w = ownerWindow(w)) {
        if (w == modal)
            return true;
    }
    return false;
}

// The window the user works in among those the modal window blocks not:
// the one of them that had the focus last (a window the modal one opened,
// such as a grid's record window), else the modal window itself.
QWidget *userWindowOn(QWidget *modal);

xcb_connection_t *xConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// True when the X server shows the window on the screen (it is viewable).
bool xViewable(const QWidget &window)
{
    xcb_connection_t *connection = xConnection();
    const auto id = xcb_window_t(window.internalWinId());
    if (!connection || !id)
        return false;
    xcb_get_window_attributes_reply_t *reply
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return viewable;
}

} // namespace

bool onScreen(const QWidget *window)
{
    if (!window || !window->isVisible())
        return false;
    if (xConnection() && window->internalWinId())
        return xViewable(*window);
    return !window->isMinimized();
}

namespace {

// A window on the screen: shown and not minimized, or minimized while the
// window system still shows it. Without a window manager nobody takes a
// minimized window off the screen (a DDE conversation minimizes the main
// window, which stays where it is, and the user goes on working in it).
bool isShown(const QWidget *window)
{
    if (!window || !window->isVisible())
        return false;
    return !window->isMinimized() || xViewable(*window);
}

// The place of the window in the order of the focus, the last to have it
// highest; -1 for one that never had it.
int focusRank(const QWidget *window);

// Raises the window and, over it, the shown windows that stand on it (and
// those that stand on them), as a window manager keeps a window over the
// one it stands on: the one the user worked in last the highest, the boxes
// over them all (child boxes in the order they were made, then those made
// to stand on it).
void raiseWithStanding(QWidget *window, int depth = 0);

// Raises the shown windows that stand on the window (and those that stand
// on them) in the order raiseWithStanding keeps them, the window itself
// staying where it is.
void raiseStanding(QWidget *window, int depth = 0)
{
    if (depth > 8)
        return;
    QList<QWidget *> standing;
    for (QObject *child : window->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && isWindowOfItsOwn(widget))
            standing.append(widget);
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != window && !top->parentWidget() && isWindowOfItsOwn(top) && ownerWindow(top) == window)
            standing.append(top);
    const auto isBox = [](const QWidget *w) { return qobject_cast<const QMessageBox *>(w) != nullptr; };
    // Posted boxes in the order posted, the newest highest, then the boxes
    // the program waits on.
    const auto posted = [](const QWidget *w) {
        const QVariant at = w->property(PostedOrderProperty);
        return at.isValid() ? at.toLongLong() : std::numeric_limits<qint64>::max();
    };
    std::stable_sort(standing.begin(), standing.end(), [&isBox, &posted](const QWidget *a, const QWidget *b) {
        if (isBox(a) != isBox(b))
            return isBox(b);
        if (isBox(a))
            return posted(a) < posted(b);
        return focusRank(a) < focusRank(b);
    });
    for (QWidget *w : std::as_const(standing))
        if (w->isVisible() && !w->isMinimized())
            raiseWithStanding(w, depth + 1);
}

void raiseWithStanding(QWidget *window, int depth)
{
    window->raise();
    raiseStanding(window, depth);
}

class QuestionKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::WindowActivate) || !watched->isWidgetType())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (!isWindowOfItsOwn(window))
            return false;
        if (type == QEvent::Show && window->windowModality() != Qt::NonModal) {
            frontLater(window);
            return false;
        }
        // A window that shows without taking the focus (one the program
        // shows by itself) takes no keys: it is left where it shows, to be
        // seen, and the window the user types in keeps the keys. Told
        // before it is mapped, no window manager gives it the focus as it
        // maps it either. One the user turned to keeps its input when it
        // shows again (restored with the window it stands on).
        if (type == QEvent::Show && window->testAttribute(Qt::WA_ShowWithoutActivating)) {
            if (!turnedToOnce(window))
                withholdInput(*window);
            return false;
        }
        // A window that has the focus takes input, whoever gave it.
        if (type == QEvent::WindowActivate && inputWithheld(window))
            restoreInput(*window);
        // An activation that arrives once the window has hidden again is the
        // focus keeper's: the window it stood on gets the focus back.
        if (!window->isVisible())
            return false;
        // Nor is one the window system activates as it minimizes it (a
        // window manager may, when the program minimizes its main window
        // for a DDE conversation): fronting the modal window then would show
        // the program again, and a window manager the windows under it.
        if (window->isMinimized())
            return false;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->windowModality() == Qt::ApplicationModal && !standsOn(window, modal)) {
            QTimer::singleShot(0, window, [activated = QPointer<QWidget>(window), target = QPointer<QWidget>(userWindowOn(modal)), asked = focusRequests] {
                if (activated && !activated->isMinimized() && isShown(target) && focusRequests == asked)
                    bringToFront(target);
            });
        }
        return false;
    }
};

// The X server's atom of the name; none when it has none yet and
// `onlyIfExists` (a name no client used names nothing to look for).
xcb_atom_t xAtom(xcb_connection_t *connection, const char *name, bool onlyIfExists)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, onlyIfExists, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
}

// The window a property of type WINDOW on the X window names; none when it
// names none.
xcb_window_t xWindowNamed(xcb_connection_t *connection, xcb_window_t window, const char *name)
{
    const xcb_atom_t atom = xAtom(connection, name, true);
    xcb_window_t named = XCB_NONE;
    if (atom != XCB_NONE) {
        xcb_get_property_reply_t *property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (property && xcb_get_property_value_length(property) == int(sizeof(xcb_window_t)))
            named = *static_cast<const xcb_window_t *>(xcb_get_property_value(property));
        free(property);
    }
    return named;
}

// True when the X server has the keyboard focus on a window another
// application made (one the user went to). Every window id carries the
// share of ids the server gave the connection that made it: a window of the
// program's own connection, of the window manager's (its frames, or the
// window it parks the focus on while it gives it to none, unless it names
// another application's window the active one), of the server itself (the
// root window), or none and the pointer's root, is no other application's.
bool xFocusElsewhere()
{
    xcb_connection_t *connection = xConnection();
    if (!connection)
        return false;
    xcb_get_input_focus_reply_t *reply
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    free(reply);
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const uint32_t mask = setup->resource_id_mask;
    const xcb_window_t ours = setup->resource_id_base & ~mask;
    const xcb_window_t made = focus & ~mask;
    if (made == 0 || made == ours)
        return false;
    if (made != windowManagerIds(connection))
        return true;
    // On a window of the window manager's: another application's only
    // when the window manager names one of its windows the active one.
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const xcb_window_t active = xWindowNamed(connection, root, "_NET_ACTIVE_WINDOW");
    return active != XCB_NONE && (active & ~mask) != ours;
}

// Keeps the windows that stand on others over them where a window manager
// restacked one under the window it stands on. The window manager names its
// stacking order on the root window (_NET_CLIENT_LIST_STACKING, the lowest
// first) each time it changes it; a shown window of the program that stands
// there under the shown window it stands on, and that the window manager
// knows as a transient of it, gets the windows standing on that one raised
// again, in their order (a window of its own that is no transient, it
// stacks as the user has it). (Openbox, raising a modal window as
// the toolkit hands it the focus from a window it blocks, leaves the boxes
// posted over the modal window under it.) A raise the window manager
// answered by one change that left the order as it was is not asked again:
// it keeps its order there.
class StackingWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit StackingWatch(QObject *parent)
        : QObject(parent)
    {
        xcb_connection_t *connection = xConnection();
        if (!connection)
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        m_atom = xAtom(connection, "_NET_CLIENT_LIST_STACKING", false);
        // The root window's property changes, on top of what the toolkit
        // asks of the root window for this connection.
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, m_root), nullptr);
        if (attributes && !(attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
            const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection, m_root, XCB_CW_EVENT_MASK, &mask);
        }
        free(attributes);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (m_atom == XCB_NONE || type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window != m_root || notify->atom != m_atom)
            return false;
        ++m_changes;
        // Looked at once the toolkit has dealt with the events before it.
        if (!m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                keepStandingOver();
            });
        }
        return false;
    }

private:
    QList<xcb_window_t> stacking() const
    {
        QList<xcb_window_t> order;
        xcb_connection_t *connection = xConnection();
        if (!connection)
            return order;
        xcb_get_property_reply_t *property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, m_root, m_atom, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr);
        if (property && property->format == 32) {
            const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(property));
            const int count = xcb_get_property_value_length(property) / int(sizeof(xcb_window_t));
            order.reserve(count);
            for (int i = 0; i < count; ++i)
                order.append(ids[i]);
        }
        free(property);
        return order;
    }

    void keepStandingOver()
    {
        const QList<xcb_window_t> order = stacking();
        const auto place = [&order](const QWidget *window) {
            return order.indexOf(xcb_window_t(window->internalWinId()));
        };
        QList<QPointer<QWidget>> under;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!isWindowOfItsOwn(window) || !window->isVisible() || window->isMinimized())
                continue;
            QWidget *owner = ownerWindow(window);
            if (!owner || !owner->isVisible() || owner->isMinimized() || under.contains(owner))
                continue;
            const qsizetype at = place(window);
            // Only where the window manager was told the window stands on
            // it (a transient of it): it stacks others as it pleases.
            if (at >= 0 && at < place(owner)
                && xWindowNamed(xConnection(), xcb_window_t(window->internalWinId()), "WM_TRANSIENT_FOR")
                    == xcb_window_t(owner->internalWinId()))
                under.append(owner);
        }
        if (under.isEmpty()) {
            m_raisedFrom.clear();
            return;
        }
        // The one change that answered the raise left the order as it was.
        if (order == m_raisedFrom && m_changes <= 1)
            return;
        m_raisedFrom = order;
        m_changes = 0;
        for (const QPointer<QWidget> &owner : std::as_const(under))
            if (owner)
                raiseStanding(owner);
    }

    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_atom = XCB_NONE;
    // The order the windows standing on others were last raised from, and
    // the changes the window manager named since.
    QList<xcb_window_t> m_raisedFrom;
    int m_changes = 0;
    bool m_pending = false;
};

// Gives a window the program asked the focus for while the X server did
// not show it yet the focus once it shows, when that is still the answer to
// the request: no later request of the program came (for another window, or
// this one again), the user clicked nowhere in the program meanwhile, and no
// other application has the focus. A window the window system activated as
// it showed it needs nothing more; one hidden again before it showed gets
// nothing.
//
// A window manager may give the window the focus as it maps it, and the
// user may go elsewhere right after (a task bar's switch to another window
// of the program), both before the program has taken in the events that
// tell it so: the X server sends the window's exposure first. So, exposed,
// the window sends itself a marker through the X server and decides once
// the marker is back, after every event the server sent before it: a focus
// the X server gave the window by then (its FocusIn) means the window
// manager answered already, and a request now would take the focus back
// from wherever the user went since.
class FocusWhenShown : public QObject
{
public:
    FocusWhenShown(QWidget *window)
        : QObject(window)
        , m_window(window)
        , m_handle(window->windowHandle())
        , m_id(xcb_window_t(window->internalWinId()))
        , m_request(++focusRequests)
        , m_clicks(userClicks)
    {
        ++focusWaiting;
        window->installEventFilter(this);
        m_handle->installEventFilter(this);
        xEvents().pending.append(this);
    }
    ~FocusWhenShown() override
    {
        stopWaiting();
        xEvents().pending.removeAll(this);
    }
    FocusWhenShown(const FocusWhenShown &) = delete;
    FocusWhenShown &operator=(const FocusWhenShown &) = delete;

    // The request pending for the window, if any.
    static FocusWhenShown *of(const QWidget *window)
    {
        for (QObject *child : window->children())
            if (auto *pending = dynamic_cast<FocusWhenShown *>(child))
                return pending;
        return nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_window && (type == QEvent::WindowActivate || type == QEvent::Hide)) {
            done();
        } else if (watched == m_handle && type == QEvent::Expose && m_handle->isExposed() && !m_marked) {
            // Given now, it is the program's latest request: one deferred
            // before it (a first activation's hand-back) yields to it. The
            // toolkit asks the focus for a modal window itself as the X
            // server maps it: that request, just made, is this one too (a
            // second would be one more request for the same focus).
            if (!stillAsked()) {
                done();
                return false;
            }
            m_request = ++focusRequests;
            if (m_focused || QGuiApplication::modalWindow() == m_handle)
                done();
            else if (!windowManagerRuns())
                markerBack(); // no one else gives a window the focus as it maps
            else
                sendMarker();
        }
        return false;
    }

private:
    // The X events the pending requests wait on, in the order the X server
    // sent them: a window's FocusIn, and the markers the windows send
    // themselves (kept from the toolkit, which knows them not).
    class XEvents : public QAbstractNativeEventFilter
    {
    public:
        bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
        {
            if (type != "xcb_generic_event_t")
                return false;
            const auto *event = static_cast<const xcb_generic_event_t *>(message);
            const uint8_t kind = event->response_type & 0x7f;
            if (kind == XCB_FOCUS_IN) {
                const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
                if (focus->detail == XCB_NOTIFY_DETAIL_POINTER)
                    return false;
                for (const QPointer<FocusWhenShown> &p : std::as_const(pending))
                    if (p && p->m_id == focus->event)
                        p->m_focused = true;
                return false;
            }
            if (kind != XCB_CLIENT_MESSAGE || marker == XCB_NONE)
                return false;
            const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if (client->type != marker)
                return false;
            for (const QPointer<FocusWhenShown> &p : QList<QPointer<FocusWhenShown>>(pending))
                if (p && p->m_id == client->window && p->m_marked)
                    p->markerBack();
            return true;
        }
        QList<QPointer<FocusWhenShown>> pending;
        xcb_atom_t marker = XCB_NONE;
    };

    static XEvents &xEvents()
    {
        static XEvents *events = nullptr;
        if (!events) {
            events = new XEvents;
            if (xcb_connection_t *connection = xConnection())
                events->marker = xAtom(connection, "_KWA_FOCUS_MARKER", false);
            qApp->installNativeEventFilter(events);
        }
        return *events;
    }

    void sendMarker()
    {
        xcb_connection_t *connection = xConnection();
        m_marked = true;
        if (!connection || !m_id || xEvents().marker == XCB_NONE) {
            markerBack();
            return;
        }
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = m_id;
        message.type = xEvents().marker;
        xcb_send_event(connection, 0, m_id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(connection);
    }

    static bool windowManagerRuns()
    {
        xcb_connection_t *connection = xConnection();
        return connection && windowManagerIds(connection) != 0;
    }

    // No later request of the program, no click of the user, and no other
    // application has the focus.
    bool stillAsked() const
    {
        return m_request == focusRequests && m_clicks == userClicks && m_window->isVisible() && !xFocusElsewhere();
    }

    // Every event the X server sent before the marker is taken in: the
    // window manager gave the window no focus meanwhile.
    void markerBack()
    {
        if (!m_focused && stillAsked())
            m_window->activateWindow();
        done();
    }

    void stopWaiting()
    {
        if (m_waiting)
            --focusWaiting;
        m_waiting = false;
    }

    void done()
    {
        stopWaiting();
        xEvents().pending.removeAll(this);
        m_window->removeEventFilter(this);
        if (m_handle)
            m_handle->removeEventFilter(this);
        deleteLater();
    }

    QWidget *m_window;
    QPointer<QWindow> m_handle;
    xcb_window_t m_id;
    quint64 m_request;
    quint64 m_clicks;
    bool m_waiting = true;
    // The X server gave the window the focus; the marker is on its way.
    bool m_focused = false;
    bool m_marked = false;
};

// Keeps the keyboard focus with the program's windows where the program's
// own acts would lose it (keepFocusHome), and only there.
//
// What it gives the program's windows, each kept by the code below:
// - a box, dialog or window the program closes while it has the focus, and
//   while the program is the active application, gives the focus at the
//   close to the window it stood on, on the control that had it (Qt keeps
//   that), or to the window standing on that one that the user worked in
//   after it (one the closed window kept); with none, to the shown window
//   that had it last, else home;
// - when the program asks the focus for a window after the close (one it
//   opens as the other closes), that request holds and nothing is given;
// - nothing else moves the focus: no window takes it later, none takes it
//   back from a window the user or the window manager activated, and none
//   takes it while another application has it;
// - a window the window system activates on the way to the window the
//   focus was handed to (a window manager's own choice as the closed window
//   went, told before the program's) does not count as one the user worked
//   in, once that window has the focus;
// - a window the window system hides (a window manager minimizing it with
//   the window it stands on) gives no focus anywhere;
// - an activation that arrives after its window hid again, while no other
//   window of the program took the focus, goes on to the window that window
//   stood on;
// - a window an application-modal one blocks never gets it: the window the
//   user works in on the modal one does;
// - the window that gets it is raised, with the windows standing on it over
//   it, as a window manager raises the window it focuses;
// - a window that the program minimized but the window system still shows
//   (without a window manager) counts as shown;
// - the home window takes it when it first shows.
class FocusKeeper : public QObject
{
public:
    using QObject::QObject;

    QPointer<QWidget> home;
    bool homeShown = false;

    // The window to give the focus to once `gone` has gone: the window it
    // stood on (its parent's), else the shown window that had the focus
    // last, else the home window, else any shown window; a window that an application-modal one
    // blocks cannot take keys, so then the window the user works in on the
    // modal one.
    QWidget *heir(const QWidget *stoodOn) const
    {
        QWidget *target = nullptr;
        if (isShown(stoodOn))
            target = const_cast<QWidget *>(stoodOn);
        for (auto it = m_order.crbegin(); !target && it != m_order.crend(); ++it) {
            if (isShown(*it))
                target = *it;
        }
        if (!target && isShown(home))
            target = home;
        // Else any shown window of the program (a box that never had the
        // focus).
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!target && isShown(window) && isWindowOfItsOwn(window))
                target = window;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (isShown(modal) && modal->windowModality() == Qt::ApplicationModal && (!target || !standsOn(target, modal)))
            target = lastOn(modal);
        return target;
    }

    // The shown window standing on `modal` that had the focus last, else
    // `modal`.
    QWidget *lastOn(QWidget *modal) const
    {
        for (auto it = m_order.crbegin(); it != m_order.crend(); ++it) {
            if (isShown(*it) && standsOn(*it, modal))
                return *it;
        }
        return modal;
    }

    // The window on the screen (onScreen) that had the focus last; null
    // when none did.
    QWidget *lastUsed() const
    {
        for (auto it = m_order.crbegin(); it != m_order.crend(); ++it) {
            if (onScreen(*it))
                return *it;
        }
        return nullptr;
    }

    // Where the user was when `gone` went: the window standing on the one
    // it stood on (`stoodOn`), or on `gone` itself (a window it kept, which
    // moves onto `stoodOn`), that the user worked in after `stoodOn`; null
    // when none, and the user was in `stoodOn`. Asked when `gone` goes,
    // before the window system gives the focus to a window of its choice.
    QWidget *userWindowAfter(const QWidget *stoodOn, const QWidget *gone) const
    {
        for (auto it = m_order.crbegin(); stoodOn && it != m_order.crend() && *it != stoodOn; ++it) {
            QWidget *w = *it;
            if (w && w != gone && isShown(w) && !w->parentWidget()
                && (ownerWindow(w) == stoodOn || ownerWindow(w) == gone))
                return w;
        }
        return nullptr;
    }

    int rank(const QWidget *window) const
    {
        for (qsizetype i = m_order.size() - 1; i >= 0; --i)
            if (m_order.at(i) == window)
                return int(i);
        return -1;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // What the user does from now on is the user's: a hand-back not yet
        // answered is no longer waited for.
        if (m_handing && event->spontaneous()
            && (type == QEvent::KeyPress || type == QEvent::MouseButtonPress))
            m_handing.clear();
        if (type == QEvent::MouseButtonPress && event->spontaneous())
            ++userClicks;
        if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowActivate)
            || !watched->isWidgetType())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (!isWindowOfItsOwn(window))
            return false;
        QPointer<QWidget> stoodOn = ownerWindow(window);
        if (type == QEvent::WindowActivate) {
            m_order.removeIf([window](const QPointer<QWidget> &w) { return w.isNull() || w == window; });
            // An activation asked for while the window showed (by the
            // window system or by us) may arrive once it has hidden again,
            // after its hiding was dealt with: it has taken the focus from
            // the window it stood on, which gets it back unless another
            // window of the program has taken it meanwhile.
            if (!window->isVisible()) {
                QTimer::singleShot(0, this, [this, stoodOn, asked = focusRequests] {
                    QWidget *active = QApplication::activeWindow();
                    if ((active && active->isVisible()) || focusRequests != asked)
                        return;
                    if (QWidget *target = heir(stoodOn))
                        bringToFront(target);
                });
                return false;
            }
            // The window the program handed the focus to at a close has it:
            // a window the window system activated on its way there (a
            // window manager's choice as the closed window went, told before
            // the program's own) was not the user's.
            if (m_handing && window == m_handing) {
                m_order = m_beforeHanding;
                m_order.removeIf([window](const QPointer<QWidget> &w) { return w.isNull() || w == window; });
                m_handing.clear();
            }
            m_order.append(window);
            // The window the user types in is not covered, as a window
            // manager raises the window it gives the focus (without
            // one, a click gives it the focus and raises nothing).
            if (!window->isMinimized())
                raiseWithStanding(window);
            return false;
        }
        if (type == QEvent::Show) {
            if (window == home && !homeShown) {
                homeShown = true;
                frontLater(window);
            }
            return false;
        }
        // Hidden by the window system (a window manager minimizing it with
        // the window it stands on), or minimized (by the user, or by the
        // program for a DDE conversation): the focus stays where the window
        // system puts it. Giving it back would show the window again, and a
        // window manager its owner with it.
        if (event->spontaneous() || window->isMinimized())
            return false;
        // Closed or hidden by the program: when it had the focus and the
        // program is the active application, the window it stood on (or the
        // one the user worked in on that one) gets the focus, once its hiding
        // has run its course, whatever window the window system chose
        // meanwhile. Nothing is given later.
        const bool hadFocus = QApplication::activeWindow() == window
            || (!m_order.isEmpty() && m_order.constLast() == window);
        if (!hadFocus || !QGuiApplication::focusWindow() || xFocusElsewhere())
            return false;
        const QPointer<QWidget> to = userWindowAfter(stoodOn, window);
        // A window the program asked the focus for after the close (one it
        // opened as this one closed) keeps it: the later request holds.
        QTimer::singleShot(0, this, [this, to = to ? to : stoodOn, asked = focusRequests] {
            if (focusRequests != asked)
                return;
            QWidget *target = heir(to);
            // None shown: the home window, when the program minimized it
            // itself (a DDE conversation does) while the user worked in the
            // window that went, is shown again.
            if (!target && home && home->isVisible() && home->isMinimized())
                target = home;
            if (target && target != QApplication::activeWindow()) {
                m_beforeHanding = m_order;
                bringToFront(target);
                m_handing = target;
            }
        });
        return false;
    }

private:
    QList<QPointer<QWidget>> m_order;
    // The window the focus was handed to at a close, until it has it (or
    // the user acts), and the order of the focus as it was then.
    QPointer<QWidget> m_handing;
    QList<QPointer<QWidget>> m_beforeHanding;
};

FocusKeeper *focusKeeper()
{
    static QPointer<FocusKeeper> keeper;
    if (!keeper && qApp) {
        keeper = new FocusKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
    return keeper;
}

int focusRank(const QWidget *window)
{
    FocusKeeper *keeper = focusKeeper();
    return keeper ? keeper->rank(window) : -1;
}

QWidget *userWindowOn(QWidget *modal)
{
    FocusKeeper *keeper = focusKeeper();
    return keeper ? keeper->lastOn(modal) : modal;
}

// Widens a window that is narrower than its title needs.
class TitleKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::WindowTitleChange) || !watched->isWidgetType())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (!isWindowOfItsOwn(window) || window->windowTitle().isEmpty())
            return false;
        if (type == QEvent::WindowTitleChange && !window->isVisible())
            return false; // measured when it shows
        const int need = titleWidth(window);
        if (window->minimumWidth() >= need)
            return false;
        if (window->maximumWidth() < need)
            window->setMaximumWidth(need);
        window->setMinimumWidth(need);
        return false;
    }
};

// Where a window's frame stands. A window placed apart is moved frame and
// all (its frame's place given); shown, the window system may report its
// inner place before the frame around it (a window manager frames it a
// moment later), so until its frame is known the place it was given stands.
QPoint framePlace(const QWidget *window)
{
    const QVariant given = window->property(PlacedProperty);
    if (given.isValid() && window->frameGeometry() == window->geometry())
        return given.toPoint();
    return window->frameGeometry().topLeft();
}

// Tells the X server whom the shown window is transient for, as the window
// system's platform tells it only when a window maps: the owner's window, or
// with none the program's group (its client leader), as for a dialog shown
// without one. A window manager keeps the window over the owner from then on.
// Nothing to tell on another window system.
void tellTransientFor(const QWidget &window, const QWindow *owner)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    const auto id = xcb_window_t(window.internalWinId());
    if (!connection || !id)
        return;
    xcb_window_t target = owner ? xcb_window_t(owner->winId()) : XCB_NONE;
    if (!target)
        target = xWindowNamed(connection, id, "WM_CLIENT_LEADER");
    if (target)
        xcb_change_property(
            connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &target);
    else
        xcb_delete_property(connection, id, XCB_ATOM_WM_TRANSIENT_FOR);
    xcb_flush(connection);
}

} // namespace

void placeApart(QWidget *window)
{
    const QRect area = window->screen()->availableGeometry();
    const QPoint place = window->testAttribute(Qt::WA_Moved)
        ? framePlace(window)
        : area.center() - QPoint(window->width() / 2, window->height() / 2);
    // A place is taken where another open window of the class stands within
    // a title bar's height of it: where it was placed, and where its frame
    // stands now (a window manager may have placed the frame a few pixels
    // off, or elsewhere).
    const int step = std::max(16, QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight));
    QList<QPoint> taken;
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        const bool open = other->isVisible() || !other->testAttribute(Qt::WA_WState_ExplicitShowHide);
        if (other != window && open && other->metaObject() == window->metaObject()) {
            taken.append(framePlace(other));
            if (const QVariant given = other->property(PlacedProperty); given.isValid())
                taken.append(given.toPoint());
        }
    }
    const auto moveTo = [window](const QPoint &at) {
        window->setProperty(PlacedProperty, at);
        window->move(at);
    };
    const auto isFree = [&taken, step](const QPoint &at) {
        return std::none_of(taken.cbegin(), taken.cend(), [&at, step](const QPoint &other) {
            return std::abs(other.x() - at.x()) < step && std::abs(other.y() - at.y()) < step;
        });
    };
    if (isFree(place)) {
        moveTo(place);
        return;
    }
    // Down and right of it, a title bar's height at a time, while the title
    // bar stays on the screen; then the first free place of that grid from
    // the top left corner.
    const QRect titles = area.adjusted(0, 0, -step, -step);
    for (QPoint at = place + QPoint(step, step); titles.contains(at); at += QPoint(step, step)) {
        if (isFree(at)) {
            moveTo(at);
            return;
        }
    }
    for (int y = area.top(); y <= titles.bottom(); y += step) {
        for (int x = area.left(); x <= titles.right(); x += step) {
            if (isFree(QPoint(x, y))) {
                moveTo(QPoint(x, y));
                return;
            }
        }
    }
    moveTo(place);
}

int titleWidth(const QWidget *window)
{
    if (!window || window->windowTitle().isEmpty())
        return 0;
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The title bar a window manager drew around the shown window, when it
    // is taller than the style's: its buttons are as wide as it is high.
    const int decoration = window->geometry().top() - window->frameGeometry().top();
    const int bar = std::max({window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window),
        metrics.height() + 8, decoration});
    // The icon and three buttons, a margin on either side of the text.
    return metrics.horizontalAdvance(window->windowTitle()) + 4 * bar + 2 * metrics.averageCharWidth() + 16;
}

void keepTitlesWhole()
{
    static QPointer<TitleKeeper> keeper;
    if (keeper || !qApp)
        return;
    keeper = new TitleKeeper(qApp);
    qApp->installEventFilter(keeper);
}

void keepFocusHome(QWidget *home)
{
    FocusKeeper *keeper = focusKeeper();
    if (!keeper)
        return;
    keeper->home = home;
    keeper->homeShown = home && home->isVisible();
}

QWidget *lastUsedWindow()
{
    FocusKeeper *keeper = focusKeeper();
    return keeper ? keeper->lastUsed() : nullptr;
}

QWidget *boxParent()
{
    // A window an application-modal one blocks takes no box: the box would
    // be blocked with it, under the modal window, never answered. The
    // application's active window can still be such a window for a moment
    // after the modal one took the focus.
    QWidget *modal = QApplication::activeModalWidget();
    const bool blocking = isShown(modal) && modal->windowModality() == Qt::ApplicationModal;
    if (QWidget *active = QApplication::activeWindow(); isShown(active) && (!blocking || standsOn(active, modal)))
        return active;
    if (blocking)
        return userWindowOn(modal);
    if (isShown(modal))
        return modal;
    return nullptr;
}

void bringToFront(QWidget *window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    // The windows standing on it stay over it, as a window manager keeps
    // them; without one, the raised window would cover them.
    raiseWithStanding(window);
    activate(window);
}

void activateLater(QWidget *window)
{
    QTimer::singleShot(0, window, [guard = QPointer<QWidget>(window), asked = focusRequests] {
        if (guard && guard->isVisible() && !guard->isActiveWindow() && focusRequests == asked && focusWaiting == 0)
            activate(guard);
    });
}

void activate(QWidget *window)
{
    if (!window)
        return;
    if (FocusWhenShown *pending = FocusWhenShown::of(window))
        delete pending;
    // A window the program showed by itself that it now asks the focus for
    // takes input again.
    restoreInput(*window);
    // Shown, but the program has not heard from the X server that it is on
    // the screen (a window manager maps it in its turn): the focus once it
    // has, if that still answers this request. The toolkit's own wait would
    // give it then whatever happened meanwhile.
    if (xConnection() && window->isVisible() && window->windowHandle() && !window->windowHandle()->isExposed()) {
        new FocusWhenShown(window);
        return;
    }
    ++focusRequests;
    window->activateWindow();
}

QWidget *ownerWindow(const QWidget *window)
{
    if (!window)
        return nullptr;
    if (QWidget *parent = window->parentWidget())
        return parent->window();
    const QWindow *handle = window->windowHandle();
    const QWindow *owner = handle ? handle->transientParent() : nullptr;
    if (!owner)
        return nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->windowHandle() == owner)
            return top;
    return nullptr;
}

void standOn(QWidget *window, QWidget *owner)
{
    if (!window || !window->isWindow() || window->parentWidget())
        return;
    if (!window->windowHandle())
        (void)window->winId(); // its window, to stand on the owner's
    QWindow *handle = window->windowHandle();
    QWindow *ownerHandle = owner ? owner->window()->windowHandle() : nullptr;
    if (!handle || handle == ownerHandle || handle->transientParent() == ownerHandle)
        return;
    handle->setTransientParent(ownerHandle);
    if (!window->isVisible())
        return;
    // A shown window that moves onto a shown owner while the user is in the
    // program is raised first, while the window manager still takes it for
    // a window of its own: told the new owner first, a window manager may
    // count it over the owner without restacking it there (icewm does, when
    // it raised the owner as the window it stood on went), and raising
    // either of them later changes nothing it counts. While another
    // application has the focus it stays where it stands.
    if (owner && owner->isVisible() && !window->isMinimized() && !xFocusElsewhere())
        window->raise();
    tellTransientFor(*window, ownerHandle);
}

void freeWith(QWidget *window, QObject *keeper)
{
    if (!window || !keeper || window->parent())
        return;
    // A child of the keeper, freed with it, that frees the window; it goes
    // when the window is freed first.
    class Freer : public QObject
    {
    public:
        Freer(QWidget *window, QObject *keeper)
            : QObject(keeper)
            , m_window(window)
        {
            connect(window, &QObject::destroyed, this, &QObject::deleteLater);
        }
        ~Freer() override
        {
            if (m_window) {
                disconnect(m_window, nullptr, this, nullptr);
                delete m_window.data();
            }
        }

    private:
        QPointer<QWidget> m_window;
    };
    new Freer(window, keeper);
}

void keepQuestionsInFront()
{
    static QPointer<QuestionKeeper> keeper;
    focusKeeper();
    if (keeper || !qApp)
        return;
    keeper = new QuestionKeeper(qApp);
    qApp->installEventFilter(keeper);
    if (xConnection())
        qApp->installNativeEventFilter(new StackingWatch(qApp));
    watchActivationRequests(qApp);
    keepFocusOffBlockedWindows();
}

} // namespace kwa::ui
