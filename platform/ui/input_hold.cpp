#include "platform/ui/input_hold.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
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

// Gives a window whose input is withheld its input once the window manager
// has mapped it: the window is exposed only once the window manager has
// taken it in, and a window manager decides whether it focuses a window it
// maps while it maps it, on the hints the window had then. From then on the
// window manager's own ways to it (a click on its title bar or its task bar
// button, Alt+Tab, a pager's switch) give it the focus as the user turns to
// it, and it still takes none by itself.
class ReleaseWhenMapped : public QObject
{
public:
    ReleaseWhenMapped(QWidget &window, QWindow &handle)
        : QObject(&window)
        , m_window(&window)
        , m_handle(&handle)
    {
        handle.installEventFilter(this);
    }

    static bool on(const QWidget &window)
    {
        for (QObject *child : window.children())
            if (dynamic_cast<ReleaseWhenMapped *>(child))
                return true;
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_handle && event->type() == QEvent::Expose && m_handle->isExposed()) {
            m_handle->removeEventFilter(this);
            restoreInput(*m_window);
            deleteLater();
        }
        return false;
    }

private:
    QWidget *m_window;
    QPointer<QWindow> m_handle;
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
    if (!inputWithheld(&window))
        window.setProperty(WithheldProperty, tookFocus);
    if (QWindow *handle = window.windowHandle(); handle && !ReleaseWhenMapped::on(window))
        new ReleaseWhenMapped(window, *handle);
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
}

} // namespace kwa::ui
