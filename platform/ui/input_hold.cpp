#include "platform/ui/input_hold.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QVariant>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kwa::ui {

namespace {

// Set on a window while its input is withheld: whether the toolkit had
// named WM_TAKE_FOCUS among its protocols.
constexpr char WithheldProperty[] = "kwaInputWithheld";

// WM_HINTS (ICCCM 4.1.2.4): nine 32-bit fields, the flags first; the input
// field, second, counts where the flags have InputHint.
constexpr std::size_t HintFields = 9;
constexpr uint32_t InputHint = 1;

xcb_connection_t *holdConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
}

// The values of a property of 32-bit items on the window; empty when it has
// none.
std::vector<uint32_t> property32(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    std::vector<uint32_t> values;
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 64), nullptr);
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / int(sizeof(uint32_t)));
    }
    free(reply);
    return values;
}

// Writes the input field of the window's WM_HINTS, the other fields kept.
void writeInputHint(xcb_connection_t *connection, xcb_window_t window, bool input)
{
    std::vector<uint32_t> hints = property32(connection, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
    hints.resize(std::max(hints.size(), HintFields), 0);
    hints[0] |= InputHint;
    hints[1] = input ? 1 : 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
        uint32_t(hints.size()), hints.data());
}

// Names WM_TAKE_FOCUS among the window's WM_PROTOCOLS, or not; answers
// whether it was named.
bool writeTakeFocus(xcb_connection_t *connection, xcb_window_t window, bool named)
{
    const xcb_atom_t protocols = atomNamed(connection, "WM_PROTOCOLS");
    const xcb_atom_t takeFocus = atomNamed(connection, "WM_TAKE_FOCUS");
    if (protocols == XCB_NONE || takeFocus == XCB_NONE)
        return false;
    std::vector<uint32_t> atoms = property32(connection, window, protocols, XCB_ATOM_ATOM);
    const bool was = std::find(atoms.cbegin(), atoms.cend(), takeFocus) != atoms.cend();
    if (was == named)
        return was;
    if (named)
        atoms.push_back(takeFocus);
    else
        atoms.erase(std::remove(atoms.begin(), atoms.end(), takeFocus), atoms.end());
    xcb_change_property(
        connection, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
    return was;
}

// The window of the program whose X window is `id` and whose input is
// withheld; null when none.
QWidget *withheldWindow(xcb_window_t id)
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (xcb_window_t(window->internalWinId()) == id && inputWithheld(window))
            return window;
    return nullptr;
}

// Keeps the program's own activation requests from counting as the focus.
// The toolkit asks the window manager to activate a window by a message to
// the root window, which the X server also hands back to the program (the
// toolkit listens to the root window's structure), and the toolkit takes a
// message of that kind for the focus itself: the window would count as
// active before the window manager gave it the focus, or when it gave it
// none, and a focus the window manager gave another window meanwhile (the
// one a closed window stood on) would seem to come after it. The message
// is the window manager's to answer; the window is active once the X
// server gives it the focus.
class ActivationRequestFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit ActivationRequestFilter(QObject *parent)
        : QObject(parent)
    {
        if (xcb_connection_t *connection = holdConnection())
            m_atom = atomNamed(connection, "_NET_ACTIVE_WINDOW");
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (m_atom == XCB_NONE || type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        return reinterpret_cast<const xcb_client_message_event_t *>(event)->type == m_atom;
    }

private:
    xcb_atom_t m_atom = XCB_NONE;
};

// Hears every request to activate a window that reaches the root window,
// as a window manager hears them, on a connection of its own (the
// toolkit's hears only those sent to the root window's listeners of its
// structure, not a pager's, and takes other notes of the root window's
// substructure for its own). A request for a window whose input is withheld
// comes from the user: a pager's or wmctrl's switch, or the toolkit's own
// as the user clicks the window (the program asks for none of these windows
// while it withholds their input). The window manager, told before the
// program, could not give that window the focus: the window takes input
// again and the request is sent again as it came, on the toolkit's
// connection after the window's new hints, for the window manager to
// answer now.
class ActivationWatch : public QObject
{
public:
    explicit ActivationWatch(QObject *parent)
        : QObject(parent)
    {
        int screen = 0;
        m_connection = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screen && roots.rem > 1; ++i)
            xcb_screen_next(&roots);
        m_root = roots.data->root;
        m_atom = atomNamed(m_connection, "_NET_ACTIVE_WINDOW");
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ActivationWatch::read);
    }
    ~ActivationWatch() override { xcb_disconnect(m_connection); }
    ActivationWatch(const ActivationWatch &) = delete;
    ActivationWatch &operator=(const ActivationWatch &) = delete;

private:
    void read()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const auto *request = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && request->type == m_atom)
                turnedTo(*request);
            free(event);
        }
        if (xcb_connection_has_error(m_connection))
            m_notifier->setEnabled(false);
    }

    void turnedTo(const xcb_client_message_event_t &request)
    {
        QWidget *window = withheldWindow(request.window);
        xcb_connection_t *connection = holdConnection();
        if (!window || !connection)
            return;
        restoreInput(*window);
        xcb_client_message_event_t again = request;
        again.response_type = XCB_CLIENT_MESSAGE;
        xcb_send_event(connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
            reinterpret_cast<const char *>(&again));
        xcb_flush(connection);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_atom = XCB_NONE;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace

void withholdInput(QWidget &window)
{
    xcb_connection_t *connection = holdConnection();
    const auto id = xcb_window_t(window.internalWinId());
    if (!connection || !id)
        return;
    writeInputHint(connection, id, false);
    const bool tookFocus = writeTakeFocus(connection, id, false);
    xcb_flush(connection);
    window.setProperty(WithheldProperty, tookFocus);
}

bool inputWithheld(const QWidget *window)
{
    return window && window->property(WithheldProperty).isValid();
}

void restoreInput(QWidget &window)
{
    const QVariant tookFocus = window.property(WithheldProperty);
    if (!tookFocus.isValid())
        return;
    window.setProperty(WithheldProperty, QVariant());
    xcb_connection_t *connection = holdConnection();
    const auto id = xcb_window_t(window.internalWinId());
    if (!connection || !id)
        return;
    writeInputHint(connection, id, true);
    if (tookFocus.toBool())
        (void)writeTakeFocus(connection, id, true);
    xcb_flush(connection);
}

void watchActivationRequests(QObject *parent)
{
    if (!holdConnection())
        return;
    qApp->installNativeEventFilter(new ActivationRequestFilter(parent));
    new ActivationWatch(parent);
}

} // namespace kwa::ui
