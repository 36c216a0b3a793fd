#pragma once

// The program's windows as the X server sees them, for the tests that run
// the whole program on a real X server (xvfb-run): a window manager started
// for a while, which window has the X input focus, where the program's
// windows stand in the stacking order, keys sent to the window that has the
// X focus, and DDE requests sent to the running program.
#include "app/main_menu.h"
#include "platform/dde/dde_channel.h"
#include "platform/ui/window_front.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <QtEndian>

#include <xcb/xcb.h>

#include <sys/types.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <memory>

namespace xdisplay {

// The DDE service of the program the test runs.
inline QString ddeService;

inline xcb_connection_t *XConnection();
inline bool XSettled(int waitMs = 10000);

// True when a window manager owns the screen's window manager selection.
inline bool WindowManagerRuns()
{
    xcb_connection_t *connection = XConnection();
    if (!connection)
        return false;
    xcb_intern_atom_reply_t *atom
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 5, "WM_S0"), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool runs = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return runs;
}

// The window manager the tests start: the one KWA_WINDOW_MANAGER names
// (openbox or icewm), openbox when it names none.
inline QString WindowManagerName()
{
    const QString named = qEnvironmentVariable("KWA_WINDOW_MANAGER");
    return named.isEmpty() ? QStringLiteral("openbox") : named;
}

// A window manager on the test's X server for as long as it lives
// (WindowManagerName), when it is installed, with its default settings;
// `why` says why there is none.
class WindowManager
{
public:
    WindowManager()
    {
        const QString name = WindowManagerName();
        const QString program = QStandardPaths::findExecutable(name);
        if (program.isEmpty()) {
            why = name + QStringLiteral(" is not installed (scripts/setup installs it)");
            return;
        }
        QStringList arguments;
        if (name == QLatin1String("openbox")) {
            arguments << QStringLiteral("--sm-disable");
        } else if (name == QLatin1String("icewm")) {
            // Its settings folder an empty one: the user's own are not read.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("ICEWM_PRIVCFG"), m_settings.path());
            m_process.setProcessEnvironment(environment);
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(5000)) {
            why = name + QStringLiteral(" did not start: ") + m_process.errorString();
            return;
        }
        // Running once it owns the screen's window manager selection and
        // answers from its event loop (its start-up done).
        if (!QTest::qWaitFor([this] { return WindowManagerRuns() || m_process.state() != QProcess::Running; }, 20000)
            || m_process.state() != QProcess::Running || !XSettled(20000))
            why = name + QStringLiteral(" did not take the screen");
        if (why.isEmpty()) {
            running = this;
            // No window of the program is shown yet: the window manager
            // gives the focus to none, and parks it on a window of its own
            // (openbox on the window it names on the root, icewm on another).
            (void)QTest::qWaitFor([this] { return (parking = OwnFocus()) != XCB_NONE; }, 5000);
        }
    }
    ~WindowManager()
    {
        if (running == this) {
            Resume();
            running = nullptr;
        }
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString why;
    // The window the window manager parks the focus on while it gives it to
    // no window; none when it parks it nowhere of its own.
    xcb_window_t parking = XCB_NONE;

    // The window manager busy elsewhere, then back: it hears what the X
    // server told it meanwhile only once it is back.
    void Pause() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void Resume() { ::kill(pid_t(m_process.processId()), SIGCONT); }

    // The window manager on the X server of the test that runs; null when
    // none.
    static inline WindowManager *running = nullptr;

private:
    // The window with the X focus when it is one of the window manager's
    // own (the share of ids of the connection that holds the window manager
    // selection); none otherwise.
    static xcb_window_t OwnFocus();

    QTemporaryDir m_settings;
    QProcess m_process;
};

// The window the focus is in, as the window system says.
// The X server's side of the keyboard: which window has the input focus and
// where the program's windows stand in its stacking order. Qt's own view
// (its active window) follows the server's only once the server told it.
inline xcb_connection_t *XConnection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Whether the X server shows the window (mapped, and its parents too).
inline bool XViewable(const QWidget *window)
{
    xcb_connection_t *connection = XConnection();
    if (!connection || !window->internalWinId())
        return false;
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window->internalWinId()), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return viewable;
}

inline xcb_window_t XFocus()
{
    xcb_connection_t *connection = XConnection();
    if (!connection)
        return XCB_NONE;
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    free(reply);
    return focus;
}

// The shown window of the program that has the X input focus; null when
// the focus is on no window of the program (the root window, none).
inline QWidget *XFocusWindow()
{
    const xcb_window_t focus = XFocus();
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->internalWinId() == focus)
            return window;
    return nullptr;
}

inline QString XFocusName(bool);

inline QString XFocusName()
{
    // And what the program believes, when it believes otherwise.
    QWidget *active = QApplication::activeWindow();
    if (active != XFocusWindow())
        return XFocusName(true) + QStringLiteral(" (the program believes: %1)")
                                      .arg(active ? QStringLiteral("\"%1\"").arg(active->windowTitle()) : QStringLiteral("none"));
    return XFocusName(true);
}

inline QString XFocusName(bool)
{
    if (QWidget *window = XFocusWindow())
        return QStringLiteral("\"%1\" (%2)").arg(window->windowTitle(), window->metaObject()->className());
    const xcb_window_t focus = XFocus();
    if (focus == XCB_NONE)
        return QStringLiteral("no window");
    if (focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return QStringLiteral("the pointer's root");
    return QStringLiteral("X window 0x%1, no window of the program").arg(focus, 0, 16);
}

// Waits until what the program asked of the X server is done, what a window
// manager made of it is done too, and the program has taken in what the
// server told it: a round trip to the server, then one to the window manager
// (it answers a request for a window's frame extents, in its turn after
// everything it was told before), then one to the server again. False when
// the window manager did not answer within the bound (none runs: true).
// Counts the markers XSettled sends to the program's windows as the
// program's event loop takes them in (after every event the X server sent
// it before them).
class XMarkerSeen : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || !atom)
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE
            || reinterpret_cast<xcb_client_message_event_t *>(event)->type != atom)
            return false;
        ++seen;
        return true;
    }
    xcb_atom_t atom = XCB_NONE;
    int seen = 0;
};

inline xcb_atom_t XAtomOf(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
    free(reply);
    return found;
}

inline xcb_window_t WindowManager::OwnFocus()
{
    xcb_connection_t *connection = XConnection();
    const xcb_window_t focus = XFocus();
    if (!connection || focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return XCB_NONE;
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, XAtomOf(connection, "WM_S0")), nullptr);
    const uint32_t mask = xcb_get_setup(connection)->resource_id_mask;
    const bool own = owner && owner->owner != XCB_NONE && (owner->owner & ~mask) == (focus & ~mask);
    free(owner);
    return own ? focus : XCB_NONE;
}

// The program has taken in every event the X server sent it up to now, what
// it had posted to itself done first, and what it asked of the server then
// has reached the server (the server's answers to it among those events).
// A marker sent to a window of the program comes after every event the
// server sent the program before it: once the program's loop has taken it
// in, it has taken in the rest.
inline bool XTakenIn(int waitMs = 10000)
{
    xcb_connection_t *connection = XConnection();
    if (!connection)
        return false;
    QCoreApplication::sendPostedEvents();
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    static XMarkerSeen *marker = nullptr;
    if (!marker) {
        marker = new XMarkerSeen;
        marker->atom = XAtomOf(connection, "_KWA_SETTLED");
        qApp->installNativeEventFilter(marker);
    }
    xcb_window_t to = XCB_NONE;
    for (const QWidget *window : QApplication::topLevelWidgets())
        if (!to && window->internalWinId() && window->testAttribute(Qt::WA_WState_Created))
            to = xcb_window_t(window->internalWinId());
    bool answered = true;
    xcb_connection_t *own = xcb_connect(nullptr, nullptr);
    if (to && !xcb_connection_has_error(own)) {
        const int expected = marker->seen + 1;
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = to;
        message.type = marker->atom;
        xcb_send_event(own, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(own);
        answered = QTest::qWaitFor([expected] { return marker->seen >= expected; }, waitMs);
    }
    xcb_disconnect(own);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return answered;
}

inline bool XSettled(int waitMs)
{
    xcb_connection_t *connection = XConnection();
    if (!connection)
        return false;
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    bool answered = true;
    xcb_connection_t *own = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(own) && WindowManagerRuns()) {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(own)).data;
        const xcb_atom_t extents = XAtomOf(own, "_NET_FRAME_EXTENTS");
        const xcb_window_t probe = xcb_generate_id(own);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(own, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = probe;
        message.type = XAtomOf(own, "_NET_REQUEST_FRAME_EXTENTS");
        // Asked again now and then: a window manager that is starting
        // may own the selection before it listens on the root window.
        QElapsedTimer asked;
        const auto ask = [&] {
            xcb_send_event(own, 0, screen->root,
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char *>(&message));
            xcb_flush(own);
            asked.start();
        };
        ask();
        bool seen = false;
        answered = QTest::qWaitFor(
            [&] {
                if (asked.elapsed() > 500)
                    ask();
                while (xcb_generic_event_t *event = xcb_poll_for_event(own)) {
                    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                        && reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == extents)
                        seen = true;
                    free(event);
                }
                return seen;
            },
            waitMs);
    }
    xcb_disconnect(own);
    return XTakenIn(waitMs) && answered;
}

// The window has the focus, as the X server and the program both see it.
inline bool XFocusOn(const QWidget *window, int waitMs = 5000)
{
    return window
        && QTest::qWaitFor(
            [window] { return XFocusWindow() == window && QApplication::activeWindow() == window; }, waitMs);
}

// The user brings the window forward (clicks it): asked again until it has
// the focus, as a window manager may let an earlier request of the program
// through after it.
inline bool XComeBackTo(QWidget *window)
{
    QElapsedTimer asked;
    return QTest::qWaitFor(
        [window, &asked] {
            if (!asked.isValid() || asked.elapsed() > 500) {
                kwa::ui::bringToFront(window);
                asked.start();
            }
            return XFocusWindow() == window && QApplication::activeWindow() == window;
        },
        5000);
}

// A key pressed and released, with its modifiers, on the window that has the
// X focus, as the server routes the keyboard; false when no window of the
// program has it (the key reaches nothing).
inline bool XPress(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *window = XFocusWindow();
    if (!window)
        return false;
    QTest::keyClick(window->windowHandle(), key, modifiers);
    return true;
}

inline bool XType(const char *text)
{
    for (const char *c = text; *c; ++c) {
        QWidget *window = XFocusWindow();
        if (!window)
            return false;
        QTest::keyClick(window->windowHandle(), *c);
    }
    return true;
}

// Keys the user types, as X key events through the X server (xdotool, by
// the XTEST extension): each modifier of a key ("ctrl+m", "alt+e") pressed
// before it and released after it, the keys one after the other `delayMs`
// apart, each to the window that has the X input focus when it comes (a key
// typed while no window of the program has it reaches none). Started
// without waiting: the program's loop takes the keys as they come (a key
// that opens a modal window runs its loop).
class XKeyboard
{
public:
    // Why no key can be typed; empty when they can.
    static QString Why()
    {
        return QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
            ? QStringLiteral("xdotool is not installed (scripts/setup installs it)")
            : QString();
    }

    // Starts typing the keys once the keys started before are typed (a
    // modifier is released half a delay after its key).
    static void Start(const QStringList &keys, int delayMs = 50)
    {
        (void)QTest::qWaitFor([] { return Done(); }, 20000);
        Run(QStringList {QStringLiteral("key"), QStringLiteral("--delay"), QString::number(delayMs)} + keys);
    }

    // Starts xdotool with the commands (chained as xdotool chains them: the
    // user going to a window and typing there at once), without waiting.
    static void Run(const QStringList &arguments)
    {
        auto *xdotool = new QProcess(qApp);
        xdotool->setProcessChannelMode(QProcess::ForwardedChannels);
        QObject::connect(xdotool, &QProcess::finished, xdotool, &QObject::deleteLater);
        QObject::connect(xdotool, &QProcess::errorOccurred, xdotool, &QObject::deleteLater);
        xdotool->start(QStringLiteral("xdotool"), arguments);
        typing().append(xdotool);
    }

    // The user goes to the X window: with a window manager, as a task bar or
    // Alt+Tab asks it (_NET_ACTIVE_WINDOW from a pager); without one, the
    // focus set on it (as a click lets the program under the pointer set
    // it). As the start of an xdotool command line, typing may follow.
    // With `sync`, xdotool goes on (types what follows) once the window
    // has the focus.
    static QStringList GoTo(xcb_window_t window, bool withWindowManager, bool sync = false)
    {
        QStringList command {withWindowManager ? QStringLiteral("windowactivate") : QStringLiteral("windowfocus")};
        if (sync)
            command << QStringLiteral("--sync");
        return command << QString::number(window);
    }

    // Ends what is still being typed.
    static void Stop()
    {
        for (const QPointer<QProcess> &process : typing())
            if (process) {
                process->kill();
                process->waitForFinished(5000);
            }
        typing().clear();
    }

    // Types the keys and returns once they are typed (the program's loop
    // runs meanwhile) and what they did has run its course.
    static void Type(const QStringList &keys, int delayMs = 50)
    {
        Start(keys, delayMs);
        (void)QTest::qWaitFor([] { return Done(); }, 20000);
        (void)XSettled();
    }

    // Every key started is typed.
    static bool Done()
    {
        typing().removeIf([](const QPointer<QProcess> &p) { return p.isNull() || p->state() == QProcess::NotRunning; });
        return typing().isEmpty();
    }

private:
    static QList<QPointer<QProcess>> &typing()
    {
        static QList<QPointer<QProcess>> started;
        return started;
    }
};

// Another application on the X server (as an xterm beside the program): a
// window of its own on a connection of its own, which counts the keys that
// reach it. Managed by the window manager as any client, in a group of its
// own.
class OtherApplication
{
public:
    OtherApplication()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection)) {
            why = QStringLiteral("no second connection to the X server");
            return;
        }
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        id = xcb_generate_id(m_connection);
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, id, screen->root, 900, 600, 300, 200, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const char title[] = "Other application";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
            sizeof title - 1, title);
        // WM_HINTS: takes the input focus (InputHint, input true).
        const uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        xcb_map_window(m_connection, id);
        xcb_flush(m_connection);
        const bool mapped = QTest::qWaitFor(
            [this] {
                xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
                    m_connection, xcb_get_window_attributes(m_connection, id), nullptr);
                const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
                free(reply);
                return viewable;
            },
            10000);
        if (!mapped)
            why = QStringLiteral("the other application's window is not mapped");
    }
    ~OtherApplication()
    {
        xcb_disconnect(m_connection);
    }
    OtherApplication(const OtherApplication &) = delete;
    OtherApplication &operator=(const OtherApplication &) = delete;

    // The keys that reached it since the last call.
    int Keys()
    {
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        int keys = 0;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
                ++keys;
            free(event);
        }
        return keys;
    }

    xcb_window_t id = XCB_NONE;
    QString why;

private:
    xcb_connection_t *m_connection;
};

// Runs `work` on the first window of the class that shows, from the event
// loop that runs then (a modal window's own), polling every 20 ms while
// the object lives.
class WhenShown : public QObject
{
public:
    WhenShown(const char *className, std::function<void(QWidget &)> work)
        : m_className(className)
        , m_work(std::move(work))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (window->isVisible() && window->inherits(m_className)) {
                    m_timer.stop();
                    ran = true;
                    m_work(*window);
                    return;
                }
        });
        m_timer.start();
    }
    bool ran = false;

private:
    const char *m_className;
    std::function<void(QWidget &)> m_work;
    QTimer m_timer;
};

// A DDE request as another program sends it to the running program, on a
// connection of its own that stays open while the program answers it. The
// program minimizes itself when the conversation opens; once it has, the
// user shows it again (unless `restored` is false) and `opened` runs (the
// user going back to the window they work in), before the request is sent.
inline std::unique_ptr<QLocalSocket> SendDdeRequest(
    const QString &macro, const std::function<void()> &opened = {}, bool restored = true)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(kwa::dde::socketPath(ddeService, QStringLiteral("ddeQBServer")));
    if (!socket->waitForConnected(5000))
        return nullptr;
    if (opened) {
        TfrmMainMenu *main = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<TfrmMainMenu *>(window))
                main = found;
        (void)QTest::qWaitFor([main] { return !main || main->isMinimized(); }, 2000);
        (void)XSettled(); // what the window manager makes of it
        // The user shows the program again (a window manager hides the
        // windows that stand on the main window with it).
        if (restored && main && main->isMinimized()) {
            main->showNormal();
            (void)XSettled();
        }
        opened();
    }
    const QByteArray payload = macro.toUtf8();
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    socket->write(bytes + payload);
    socket->flush();
    return socket;
}

// The shown posted box of the text, once it shows; null when none does.
inline QWidget *ShownBox(const QString &text, int waitMs = 5000)
{
    QWidget *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible() && box->text() == text)
                    found = box;
            return found != nullptr;
        },
        waitMs);
    return found;
}

// Where the window stands among the screen's windows, counted from the
// bottom (its frame's place where a window manager framed it); -1 when
// unknown.
inline int StackPlace(const QWidget *window)
{
    xcb_connection_t *connection = XConnection();
    if (!connection || !window->internalWinId())
        return -1;
    xcb_window_t top = window->internalWinId();
    xcb_window_t root = XCB_NONE;
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, top), nullptr);
        if (!tree)
            return -1;
        root = tree->root;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root || parent == XCB_NONE)
            break;
        top = parent;
    }
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return -1;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    int place = -1;
    for (int i = 0; i < count; ++i)
        if (children[i] == top)
            place = i;
    free(tree);
    return place;
}

// The first field of the window that the Tab key reaches (a control that
// is no button).
inline QWidget *FirstField(QWidget &window)
{
    for (QWidget *w = window.nextInFocusChain(); w && w != &window; w = w->nextInFocusChain()) {
        if (w->window() == &window && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()
            && !qobject_cast<QAbstractButton *>(w))
            return w;
    }
    return nullptr;
}

inline QWidget *ShownOf(const char *className)
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->inherits(className))
            return window;
    return nullptr;
}

// A window of the program has the focus, as the X server and the program
// both see it.
inline bool XFocusOnTheProgram(int waitMs = 5000)
{
    return QTest::qWaitFor(
        [] { return XFocusWindow() != nullptr && QApplication::activeWindow() == XFocusWindow(); }, waitMs);
}

} // namespace xdisplay
