#include "platform/eventloop/idle.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QtDebug>

#include <deque>
#include <exception>

#include <dlfcn.h>

// The default dispatcher of Qt on Linux runs the loop of glib's main context:
// each turn it polls its sources (Qt's posted events, sockets, timers and the
// window system are sources of default priority) and dispatches the ready ones
// of the highest priority only. A source of idle priority is therefore
// dispatched only in a turn where none of Qt's is ready; that is the idle
// moment. Qt links glib but its headers are not among ours: the two functions
// needed are looked up in the loaded library.
//
// Qt's own dispatcher (QT_NO_GLIB=1) says "about to block" only when no posted
// event is pending and the turn may wait; the work is posted from there, so it
// runs after the sockets and timers that turn finds ready.

namespace kwa::eventloop {

namespace {

struct TIdleWork
{
    bool guarded = false;
    QPointer<const QObject> context;
    std::function<void()> work;
};

std::deque<TIdleWork> s_queue; // the main thread only

// --- glib -------------------------------------------------------------------------------

using TGlibSourceFunc = int (*)(void *);
using TGlibIdleAddFull = unsigned (*)(int priority, TGlibSourceFunc function, void *data, void (*notify)(void *));
constexpr int GlibPriorityDefaultIdle = 200;

TGlibIdleAddFull GlibIdleAddFull()
{
    static const auto function = reinterpret_cast<TGlibIdleAddFull>(dlsym(RTLD_DEFAULT, "g_idle_add_full"));
    return function;
}

bool s_glibSource = false; // an idle source of ours is attached to the main context

// --- Qt's own dispatcher ----------------------------------------------------------------

QPointer<QAbstractEventDispatcher> s_watchedDispatcher;
bool s_posted = false; // a turn's work is posted and has not run yet

// Runs the first piece whose context still lives, dropping the dead ones before
// it. True when pieces remain.
bool RunNext()
{
    while (!s_queue.empty()) {
        TIdleWork item = std::move(s_queue.front());
        s_queue.pop_front();
        if (item.guarded && item.context.isNull())
            continue;
        try {
            item.work();
        } catch (const std::exception &error) {
            qWarning("Idle work failed: %s", error.what());
        } catch (...) {
            qWarning("Idle work failed");
        }
        break;
    }
    return !s_queue.empty();
}

int GlibIdleDispatch(void *)
{
    const bool more = RunNext();
    if (!more)
        s_glibSource = false;
    return more ? 1 : 0; // 0 removes the source
}

void AboutToBlock()
{
    if (s_queue.empty() || s_posted || !s_watchedDispatcher)
        return;
    s_posted = true;
    QTimer::singleShot(0, s_watchedDispatcher.data(), [] {
        s_posted = false;
        RunNext();
    });
}

void Schedule()
{
    QCoreApplication *app = QCoreApplication::instance();
    QAbstractEventDispatcher *dispatcher = app ? QAbstractEventDispatcher::instance(app->thread()) : nullptr;
    if (!dispatcher)
        return; // scheduled by the next call made with a loop to run it
    if (dispatcher->inherits("QEventDispatcherGlib") && GlibIdleAddFull()) {
        if (!s_glibSource) {
            s_glibSource = true;
            GlibIdleAddFull()(GlibPriorityDefaultIdle, GlibIdleDispatch, nullptr, nullptr);
        }
        return;
    }
    if (s_watchedDispatcher != dispatcher) {
        s_watchedDispatcher = dispatcher;
        s_posted = false;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, AboutToBlock);
    }
}

} // namespace

void runWhenIdle(const QObject *context, std::function<void()> work)
{
    s_queue.push_back({context != nullptr, context, std::move(work)});
    Schedule();
}

int idleWorkQueued()
{
    return int(s_queue.size());
}

} // namespace kwa::eventloop
