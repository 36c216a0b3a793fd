#include "platform/ui/window_front.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace kwa::ui {

namespace {

xcb_connection_t *toolkitConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The program's window of the X window; null for none of its own.
QWidget *programWindowOf(xcb_window_t id)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isWindow() && top->internalWinId() && xcb_window_t(top->internalWinId()) == id)
            return top;
    return nullptr;
}

// True when an application-modal window blocks the shown window: it is
// neither the modal window nor one standing on it.
bool blockedByModal(const QWidget *window)
{
    const QWidget *modal = QApplication::activeModalWidget();
    if (!window || !window->isVisible() || !modal || !modal->isVisible()
        || modal->windowModality() != Qt::ApplicationModal)
        return false;
    for (const QWidget *w = window; w; w = ownerWindow(w))
        if (w == modal)
            return false;
    return true;
}

// The window the X server has the keyboard focus on.
xcb_window_t focusNow(xcb_connection_t *connection)
{
    xcb_get_input_focus_reply_t *reply
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    free(reply);
    return focus;
}

// A window that an application-modal window blocks takes no keys; the
// toolkit passes the focus the X server gives it (the window manager's, as
// the user clicks it) on to the modal window. While a window standing on
// the modal one has the toolkit's focus, it does so by setting the X focus
// itself, at the time of the toolkit's last event, rather than asking the
// window manager. A window manager that gives the blocked window the focus
// once more after that, at a later time (icewm, for the click), keeps it
// there: the X server refuses the toolkit's older focus, the window manager
// counts the blocked window active, and no key reaches any window until the
// user clicks another.
//
// So each time the X server gives a blocked window the focus, the window
// sends itself a marker through the X server; once the latest marker is
// back (every event the server sent before it taken in, the toolkit's hand-on
// asked and answered), a focus the X server still has on the blocked window
// is asked of the window manager for the window the user works in on the
// modal one (boxParent()), as the program asks for its windows. Where the
// hand-on holds, or the focus went elsewhere since (another application),
// nothing is asked.
class BlockedFocusWatch : public QAbstractNativeEventFilter
{
public:
    explicit BlockedFocusWatch(xcb_atom_t marker)
        : m_marker(marker)
    {
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_FOCUS_IN) {
            const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
            if (focus->detail == XCB_NOTIFY_DETAIL_POINTER || focus->detail == XCB_NOTIFY_DETAIL_POINTER_ROOT
                || focus->detail == XCB_NOTIFY_DETAIL_NONE)
                return false;
            if (blockedByModal(programWindowOf(focus->event)))
                sendMarker(focus->event);
            return false;
        }
        if (kind != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (client->type != m_marker || client->format != 32)
            return false;
        if (client->data.data32[0] == m_sent) {
            const xcb_window_t window = client->window;
            QTimer::singleShot(0, qApp, [window] { passOn(window); });
        }
        return true;
    }

private:
    void sendMarker(xcb_window_t window)
    {
        xcb_connection_t *connection = toolkitConnection();
        if (!connection)
            return;
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_marker;
        message.data.data32[0] = ++m_sent;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(connection);
    }

    static void passOn(xcb_window_t window)
    {
        xcb_connection_t *connection = toolkitConnection();
        QWidget *blocked = programWindowOf(window);
        if (!connection || !blockedByModal(blocked) || focusNow(connection) != window)
            return;
        QWidget *target = boxParent();
        if (target && target != blocked && !blockedByModal(target))
            activate(target);
    }

    xcb_atom_t m_marker;
    quint32 m_sent = 0;
};

} // namespace

void keepFocusOffBlockedWindows()
{
    static BlockedFocusWatch *watch = nullptr;
    xcb_connection_t *connection = toolkitConnection();
    if (watch || !connection)
        return;
    static const char name[] = "_KWA_BLOCKED_FOCUS_MARKER";
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t marker = reply ? reply->atom : XCB_NONE;
    free(reply);
    if (marker == XCB_NONE)
        return;
    watch = new BlockedFocusWatch(marker);
    qApp->installNativeEventFilter(watch);
}

} // namespace kwa::ui
