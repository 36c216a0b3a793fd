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
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/uio.h>
#include <utility>
#include <vector>

// Last: its macros (None, KeyPress, ...) would clash with the names above.
// The source is built on its own, never in a batch with others.
#include <X11/Xlib.h>

namespace kwa::ui {

namespace {

// Set on a window while its input is withheld: whether the toolkit had
// named WM_TAKE_FOCUS among its protocols.
constexpr char WithheldProperty[] = "kwaInputWithheld";
// Set on a window once its withheld input was given back.
constexpr char TurnedToProperty[] = "kwaTurnedTo";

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

// The major opcode of the X input extension on the connection; 0 when the
// server has none.
uint8_t inputExtensionOpcode(xcb_connection_t *connection)
{
    constexpr char name[] = "XInputExtension";
    xcb_query_extension_reply_t *extension = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, uint16_t(sizeof name - 1), name), nullptr);
    const uint8_t opcode = extension && extension->present ? extension->major_opcode : 0;
    free(extension);
    return opcode;
}

// The start of an event of a device of the X input extension (version 2),
// as the X server sends it.
struct InputDeviceEvent
{
    uint8_t responseType;
    uint8_t extension;
    uint16_t sequence;
    uint32_t length;
    uint16_t eventType;
    uint16_t deviceId;
    uint32_t time;
    uint32_t detail;
    uint32_t root;
    uint32_t event;
};

// A press of the left, middle or right button: buttons 4 to 7 are the
// notches of a wheel, which turn nothing to the window under the pointer.
bool isClick(uint32_t button)
{
    return button >= 1 && button <= 3;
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

// The program's windows whose input is withheld: the one whose X window is
// `id`; null when none.
QWidget *withheldWindow(xcb_window_t id)
{
    if (id == XCB_NONE)
        return nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (inputWithheld(window) && xcb_window_t(window->internalWinId()) == id)
            return window;
    return nullptr;
}

// True when the X server shows the window on the screen (it is viewable):
// only such a window can take the focus.
bool viewable(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t *reply
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return shown;
}

// The user turned to the window: it takes input and has the focus.
void turnedTo(QWidget &window, xcb_timestamp_t time)
{
    restoreInput(window);
    xcb_connection_t *connection = holdConnection();
    const auto id = xcb_window_t(window.internalWinId());
    if (!connection || !id || !viewable(connection, id))
        return;
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, time);
    xcb_flush(connection);
}

// Watches what the X server hands the program for a window whose input is
// withheld: a mouse button pressed on it is the user turning to it, and it
// takes input and the focus, at the time of the press, before the toolkit
// hears the press (a window manager gives a window that takes no input no
// focus for a click).
//
// It also keeps the program's own activation requests from counting as the
// focus. The toolkit asks the window manager to activate a window by a
// message to the root window, and takes a message of that kind, handed to
// it, for the focus itself: the window would count as active before the
// window manager gave it the focus, or when it gave it none, and a focus
// the window manager gave another window meanwhile (the one a closed window
// stood on) would seem to come after it. The message is the window
// manager's to answer; the window is active once the X server gives it the
// focus.
class ActivationRequestFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit ActivationRequestFilter(QObject *parent)
        : QObject(parent)
    {
        xcb_connection_t *connection = holdConnection();
        if (!connection)
            return;
        m_atom = atomNamed(connection, "_NET_ACTIVE_WINDOW");
        // The toolkit hears the mouse through the X input extension.
        m_inputExtension = inputExtensionOpcode(connection);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (m_atom == XCB_NONE || type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_BUTTON_PRESS) {
            const auto *press = reinterpret_cast<const xcb_button_press_event_t *>(event);
            if (isClick(press->detail))
                if (QWidget *window = withheldWindow(press->event))
                    turnedTo(*window, press->time);
            return false;
        }
        if (kind == XCB_GE_GENERIC && m_inputExtension != 0) {
            const auto *generic = reinterpret_cast<const InputDeviceEvent *>(event);
            if (generic->extension == m_inputExtension && generic->eventType == InputButtonPress
                && isClick(generic->detail))
                if (QWidget *window = withheldWindow(generic->event))
                    turnedTo(*window, generic->time);
            return false;
        }
        if (kind != XCB_CLIENT_MESSAGE)
            return false;
        return reinterpret_cast<const xcb_client_message_event_t *>(event)->type == m_atom;
    }

private:
    // A device's ButtonPress is the extension's event of kind 4.
    static constexpr uint16_t InputButtonPress = 4;

    xcb_atom_t m_atom = XCB_NONE;
    uint8_t m_inputExtension = 0;
};

// Hears the requests to activate a window that other clients (a pager, a
// task bar, `wmctrl -a`) send to the root window, on a connection of its
// own that hears the changes of the root window's children as a window
// manager does (the toolkit's connection hears only the root window's own,
// and is left as it is). A request that names a window whose input is
// withheld is the user turning to it: the window manager refuses it (the
// window takes no input), so the window takes input and the program gives
// it the focus itself, at the time the request names. The program never
// asks for a window whose input it withholds (activate() gives the input
// back first), so a request that names one is another client's. One made
// while the program was busy is answered once it is back. A window
// manager's own ways (a click on its title bar, Alt+Tab) give a window that
// takes no input nothing, and tell the program nothing.
//
// A window manager's own task bar sends no request (icewm's: its buttons
// are its own windows). A click on one of its buttons that raises a window
// whose input is withheld is the user turning to it too: a press of the
// user's while the pointer is in the pane of the window manager's task
// buttons (its own window, named "TaskPane"; the watch hears the pointer
// enter and leave it), then the window manager restacking the frame of
// that window, which was on the screen before the press (its frame neither
// made nor mapped since), and giving no window the focus meanwhile (it
// names no active window). The program decides once the window manager
// has answered a request of its own sent after the click's release (a task
// bar acts on the release), so that all it did for the click is heard and
// nothing after it counts. A window mapped since the press, a restack once
// another window was activated, or one after that answer, counts for
// nothing.
//
// The connection is to the display the toolkit opened (the program's
// `-display`, or the platform's `display=`), which need not be the one
// $DISPLAY names; it hears the root window of each of its screens.
class SwitchWatch : public QObject
{
public:
    SwitchWatch(QObject *parent, const char *displayName)
        : QObject(parent)
        , m_connection(xcb_connect(displayName, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_atom = atomNamed(m_connection, "_NET_ACTIVE_WINDOW");
        m_extents = atomNamed(m_connection, "_NET_FRAME_EXTENTS");
        m_requestExtents = atomNamed(m_connection, "_NET_REQUEST_FRAME_EXTENTS");
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        const bool presses = announceInputVersion();
        for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); screen.rem;
             xcb_screen_next(&screen)) {
            xcb_change_window_attributes(m_connection, screen.data->root, XCB_CW_EVENT_MASK, &mask);
            m_roots.push_back(screen.data->root);
            if (presses)
                hearPresses(screen.data->root);
        }
        if (presses)
            findTaskPane();
        xcb_flush(m_connection);
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SwitchWatch::take);
    }
    ~SwitchWatch() override
    {
        delete m_notifier;
        xcb_disconnect(m_connection);
    }
    SwitchWatch(const SwitchWatch &) = delete;
    SwitchWatch &operator=(const SwitchWatch &) = delete;

private:
    // Everything heard since the last time is taken first, in the order the
    // X server made it: a request for a withheld window counts only when
    // nothing came after it that overtook it, another request (the user
    // switched on, or back), a change of the window the window manager
    // counts as active (the user clicked another window), or a click of the
    // user's anywhere (a click into the window that was active already, or
    // without a window manager, changes no property; a click on the window
    // asked for turns to it by itself). So a switch made while the program
    // was busy, that the user has turned away from since, is not answered
    // once the program is back.
    void take()
    {
        xcb_window_t wanted = XCB_NONE;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        bool answered = false;
        xcb_window_t lookForPaneIn = XCB_NONE;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const uint8_t kind = event->response_type & 0x7f;
            if (kind == XCB_CLIENT_MESSAGE) {
                const auto *request = reinterpret_cast<const xcb_client_message_event_t *>(event);
                if (request->type == m_atom && request->format == 32) {
                    wanted = request->window;
                    time = request->data.data32[1];
                    m_paneClicked = false;
                }
            } else if (kind == XCB_PROPERTY_NOTIFY) {
                const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                if (change->atom == m_atom) {
                    wanted = XCB_NONE;
                    m_paneClicked = false;
                } else if (change->window == m_probe && change->atom == m_extents && m_probesOut > 0
                    && --m_probesOut == 0) {
                    answered = m_paneClickAsked;
                }
            } else if (kind == XCB_GE_GENERIC && m_inputExtension != 0) {
                // A raw event starts as one of a device, to its detail.
                const auto *press = reinterpret_cast<const InputDeviceEvent *>(event);
                if (press->extension == m_inputExtension && press->eventType == RawButtonPress
                    && isClick(press->detail)) {
                    wanted = XCB_NONE;
                    m_paneClicked = m_inPane;
                    m_paneClickAsked = false;
                    m_paneClickTime = press->time;
                    m_raised = XCB_NONE;
                    m_mappedSinceClick.clear();
                } else if (press->extension == m_inputExtension && press->eventType == RawButtonRelease
                    && isClick(press->detail) && m_paneClicked && !m_paneClickAsked) {
                    // A task bar acts as the button goes up: the window
                    // manager hears the release before the request.
                    askWindowManager();
                    m_paneClickAsked = true;
                }
            } else if (kind == XCB_ENTER_NOTIFY || kind == XCB_LEAVE_NOTIFY) {
                // Into one of its buttons is still in the pane; a grab's
                // crossing moves no pointer.
                const auto *crossing = reinterpret_cast<const xcb_enter_notify_event_t *>(event);
                if (crossing->event == m_pane && crossing->mode == XCB_NOTIFY_MODE_NORMAL)
                    m_inPane = kind == XCB_ENTER_NOTIFY || crossing->detail == XCB_NOTIFY_DETAIL_INFERIOR;
            } else if (kind == XCB_DESTROY_NOTIFY) {
                if (reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == m_pane) {
                    m_pane = XCB_NONE;
                    m_inPane = false;
                }
            } else if (kind == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
                if (isRoot(map->event)) {
                    if (m_paneClicked)
                        m_mappedSinceClick.push_back(map->window);
                    if (m_pane == XCB_NONE)
                        lookForPaneIn = map->window;
                }
            } else if (kind == XCB_CREATE_NOTIFY) {
                const auto *create = reinterpret_cast<const xcb_create_notify_event_t *>(event);
                if (m_paneClicked && isRoot(create->parent))
                    m_mappedSinceClick.push_back(create->window);
            } else if (kind == XCB_CONFIGURE_NOTIFY) {
                const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
                if (m_paneClicked && isRoot(configure->event))
                    if (const xcb_window_t raised = withheldIn(configure->window); raised != XCB_NONE) {
                        // The first such window the window manager raised
                        // for the click (those standing on it follow it).
                        if (m_raised == XCB_NONE) {
                            m_raised = raised;
                            m_raisedFrame = configure->window;
                        }
                    }
            }
            free(event);
        }
        if (wanted != XCB_NONE)
            if (QWidget *window = withheldWindow(wanted))
                turnedTo(*window, time);
        // The window manager answered the request sent after the click's
        // release: all it did for the click is heard, and nothing after it
        // counts. A frame it restacks as it maps it (before the map) was not
        // on the screen at the press.
        if (answered && m_paneClicked) {
            m_paneClicked = false;
            m_paneClickAsked = false;
            QWidget *window = withheldWindow(std::exchange(m_raised, XCB_NONE));
            if (window
                && std::find(m_mappedSinceClick.cbegin(), m_mappedSinceClick.cend(), m_raisedFrame)
                    == m_mappedSinceClick.cend())
                turnedTo(*window, m_paneClickTime);
            m_mappedSinceClick.clear();
        }
        if (!m_paneClicked) {
            m_raised = XCB_NONE;
            m_mappedSinceClick.clear();
        }
        if (lookForPaneIn != XCB_NONE)
            findTaskPane(lookForPaneIn);
        if (xcb_connection_has_error(m_connection))
            m_notifier->setEnabled(false);
    }

    bool isRoot(xcb_window_t window) const
    {
        return std::find(m_roots.cbegin(), m_roots.cend(), window) != m_roots.cend();
    }

    // The window of the program whose input is withheld that stands in the
    // window (the root window's child, a window manager's frame); none when
    // none does.
    xcb_window_t withheldIn(xcb_window_t topLevel)
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!inputWithheld(window))
                continue;
            auto id = xcb_window_t(window->internalWinId());
            for (xcb_window_t at = id; at != XCB_NONE;) {
                if (at == topLevel)
                    return id;
                xcb_query_tree_reply_t *tree
                    = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, at), nullptr);
                const xcb_window_t parent = tree && !isRoot(tree->parent) ? tree->parent : XCB_NONE;
                free(tree);
                at = parent;
            }
        }
        return XCB_NONE;
    }

    // Asks the window manager for the frame a window of the watch's own
    // would have: it answers in its turn, after all it did before.
    void askWindowManager()
    {
        if (m_requestExtents == XCB_NONE || m_extents == XCB_NONE || m_roots.empty())
            return;
        if (m_probe == XCB_NONE) {
            m_probe = xcb_generate_id(m_connection);
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_probe, m_roots.front(), 0, 0, 1, 1, 0,
                XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        }
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = m_probe;
        message.type = m_requestExtents;
        xcb_send_event(m_connection, 0, m_roots.front(),
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
        ++m_probesOut;
    }

    // The pane of the window manager's task buttons: a window the window
    // manager's connection made (its ids are those of the owner of the
    // screen's window manager selection), named "TaskPane", among the
    // windows it put on the root window (or in `mapped`, one it just
    // mapped there, when that is the window manager's). The watch hears the
    // pointer enter and leave it, and its end.
    void findTaskPane(xcb_window_t mapped = XCB_NONE)
    {
        const xcb_window_t manager = windowManagerIds(m_connection);
        if (manager == XCB_NONE)
            return;
        const uint32_t mask = xcb_get_setup(m_connection)->resource_id_mask;
        std::vector<std::pair<xcb_window_t, int>> open;
        if (mapped != XCB_NONE) {
            if ((mapped & ~mask) != manager)
                return;
            open.emplace_back(mapped, 1);
        }
        if (mapped == XCB_NONE)
            for (xcb_window_t root : m_roots)
                open.emplace_back(root, 0);
        while (!open.empty() && m_pane == XCB_NONE) {
            const auto [window, depth] = open.back();
            open.pop_back();
            if (depth > 0 && isNamed(window, "TaskPane")) {
                m_pane = window;
                break;
            }
            if (depth >= 6)
                continue;
            xcb_query_tree_reply_t *tree
                = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
            if (!tree)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                if ((children[i] & ~mask) == manager)
                    open.emplace_back(children[i], depth + 1);
            free(tree);
        }
        if (m_pane == XCB_NONE)
            return;
        const uint32_t events
            = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_pane, XCB_CW_EVENT_MASK, &events);
        xcb_flush(m_connection);
    }

    bool isNamed(xcb_window_t window, const char *name)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 16), nullptr);
        const bool named = reply && reply->format == 8
            && QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply))
                == QByteArray(name);
        free(reply);
        return named;
    }

    // The X input extension (version 2) tells a client that asks for them on
    // the root window every press of a button, wherever it goes ("raw"
    // events, since its version 2.1 also under a grab). Its requests are
    // made by hand: the library of the extension's requests is not linked.
    static constexpr uint16_t RawButtonPress = 15;
    static constexpr uint16_t RawButtonRelease = 16;
    static constexpr uint8_t QueryVersionOpcode = 47;
    static constexpr uint8_t SelectEventsOpcode = 46;
    static constexpr uint16_t AllMasterDevices = 1;

    // Asks for version 2.2 of the extension; true when the server has 2.1 or
    // later, which sends raw presses to every client that asks for them.
    bool announceInputVersion()
    {
        m_inputExtension = inputExtensionOpcode(m_connection);
        if (m_inputExtension == 0)
            return false;
        static xcb_extension_t input = {"XInputExtension", 0};
        // The request's four bytes of head are filled by xcb.
        uint16_t request[4] = {0, 0, 2, 2};
        iovec parts[4] = {};
        parts[2].iov_base = request;
        parts[2].iov_len = sizeof request;
        const xcb_protocol_request_t ask = {2, &input, QueryVersionOpcode, 0};
        const unsigned sequence = xcb_send_request(m_connection, 0, parts + 2, &ask);
        xcb_generic_error_t *error = nullptr;
        auto *reply = static_cast<uint8_t *>(xcb_wait_for_reply(m_connection, sequence, &error));
        uint16_t version[2] = {0, 0};
        if (reply)
            std::memcpy(version, reply + 8, sizeof version);
        free(reply);
        free(error);
        if (version[0] > 2 || (version[0] == 2 && version[1] >= 1))
            return true;
        m_inputExtension = 0;
        return false;
    }

    void hearPresses(xcb_window_t root)
    {
        static xcb_extension_t input = {"XInputExtension", 0};
        // Head (filled by xcb), the window, one mask: every master device,
        // one word of mask with the raw button press and release.
        uint32_t request[5] = {0, root, 1, 0, (uint32_t(1) << RawButtonPress) | (uint32_t(1) << RawButtonRelease)};
        const uint16_t mask[2] = {AllMasterDevices, 1};
        std::memcpy(&request[3], mask, sizeof mask);
        iovec parts[4] = {};
        parts[2].iov_base = request;
        parts[2].iov_len = sizeof request;
        const xcb_protocol_request_t ask = {2, &input, SelectEventsOpcode, 1};
        (void)xcb_send_request(m_connection, 0, parts + 2, &ask);
    }

    xcb_connection_t *m_connection;
    xcb_atom_t m_atom = XCB_NONE;
    uint8_t m_inputExtension = 0;
    QSocketNotifier *m_notifier = nullptr;
    std::vector<xcb_window_t> m_roots;
    // The window manager's pane of task buttons, and whether the pointer is
    // in it.
    xcb_window_t m_pane = XCB_NONE;
    bool m_inPane = false;
    // The user's last press was in that pane, and nothing overtook it since
    // (an active window named, a request to activate one); its time, and
    // the windows mapped since.
    bool m_paneClicked = false;
    xcb_timestamp_t m_paneClickTime = XCB_CURRENT_TIME;
    std::vector<xcb_window_t> m_mappedSinceClick;
    // The window manager was asked something after the press's release.
    bool m_paneClickAsked = false;
    // The withheld window the window manager raised first for that press,
    // and its frame.
    xcb_window_t m_raised = XCB_NONE;
    xcb_window_t m_raisedFrame = XCB_NONE;
    // The window the watch asks the window manager about, the requests not
    // answered yet, and the atoms of the request and its answer.
    xcb_window_t m_probe = XCB_NONE;
    int m_probesOut = 0;
    xcb_atom_t m_extents = XCB_NONE;
    xcb_atom_t m_requestExtents = XCB_NONE;
};

} // namespace

uint32_t windowManagerIds(xcb_connection_t *connection)
{
    const xcb_atom_t selection = atomNamed(connection, "WM_S0");
    xcb_get_selection_owner_reply_t *owner = selection != XCB_NONE
        ? xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr)
        : nullptr;
    const xcb_window_t ids
        = owner && owner->owner != XCB_NONE ? owner->owner & ~xcb_get_setup(connection)->resource_id_mask : 0;
    free(owner);
    return ids;
}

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
}

bool inputWithheld(const QWidget *window)
{
    return window && window->property(WithheldProperty).isValid();
}

bool turnedToOnce(const QWidget *window)
{
    return window && window->property(TurnedToProperty).toBool();
}

void restoreInput(QWidget &window)
{
    const QVariant tookFocus = window.property(WithheldProperty);
    if (!tookFocus.isValid())
        return;
    window.setProperty(WithheldProperty, QVariant());
    window.setProperty(TurnedToProperty, true);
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
    // The name the toolkit opened its display by, as Xlib keeps it; without
    // it the watch would have to guess the display, and hears nothing.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    if (const char *name = display ? XDisplayString(display) : nullptr; name && *name)
        new SwitchWatch(parent, name);
}

} // namespace kwa::ui
