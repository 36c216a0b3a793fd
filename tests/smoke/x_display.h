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
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <QtEndian>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <memory>

namespace xdisplay {

// The DDE service of the program the test runs.
inline QString ddeService;

// A window manager on the test's X server for as long as it lives: openbox,
// when it is installed; `why` says why there is none.
class WindowManager
{
public:
    WindowManager()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (program.isEmpty()) {
            why = QStringLiteral("openbox is not installed (scripts/setup installs it)");
            return;
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(5000)) {
            why = QStringLiteral("openbox did not start: ") + m_process.errorString();
            return;
        }
        // Running once it owns the screen's window manager selection.
        QTest::qWait(1000);
        if (m_process.state() != QProcess::Running)
            why = QStringLiteral("openbox ended at once");
    }
    ~WindowManager()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString why;

private:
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
        auto *xdotool = new QProcess(qApp);
        xdotool->setProcessChannelMode(QProcess::ForwardedChannels);
        QObject::connect(xdotool, &QProcess::finished, xdotool, &QObject::deleteLater);
        QObject::connect(xdotool, &QProcess::errorOccurred, xdotool, &QObject::deleteLater);
        xdotool->start(QStringLiteral("xdotool"),
            QStringList {QStringLiteral("key"), QStringLiteral("--delay"), QString::number(delayMs)} + keys);
        typing().append(xdotool);
    }

    // Types the keys and returns once they are typed (the program's loop
    // runs meanwhile) and what they did has run its course.
    static void Type(const QStringList &keys, int delayMs = 50)
    {
        Start(keys, delayMs);
        (void)QTest::qWaitFor([] { return Done(); }, 20000);
        QTest::qWait(100);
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
        QTest::qWait(300); // what the window manager makes of it
        // The user shows the program again (a window manager hides the
        // windows that stand on the main window with it).
        if (restored && main && main->isMinimized()) {
            main->showNormal();
            QTest::qWait(300);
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
