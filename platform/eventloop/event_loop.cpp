#include "platform/eventloop/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <vector>

// How quitting works with Qt here: QCoreApplication::exit() (and quit()) only acts
// while exec() runs; then it marks every running QEventLoop of the thread, the main
// loop's included, to end, and makes every QEventLoop started afterwards return at
// once until exec() has returned. A wait therefore runs its own QEventLoop: a quit
// ends it, leaves the main loop marked to end, and later waits return at once. The
// flag below also covers the time before exec() and ends our waits directly.

namespace kwa::eventloop {

namespace {

bool s_quitPending = false;
int s_exitCode = 0;
std::vector<QEventLoop *> s_waits; // the running waits, innermost last
QPointer<QCoreApplication> s_watched;

// Forgets the request once the main loop has ended.
void watchMainLoop()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || s_watched == app)
        return;
    s_watched = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { s_quitPending = false; });
}

int s_pumpDepth = 0; // processMessages and waits running, nested

class PumpScope
{
public:
    PumpScope() { ++s_pumpDepth; }
    ~PumpScope() { --s_pumpDepth; }
    PumpScope(const PumpScope &) = delete;
    PumpScope &operator=(const PumpScope &) = delete;
};

} // namespace

int pumpDepth()
{
    QThread *thread = QThread::currentThread();
    return s_pumpDepth + (thread ? thread->loopLevel() : 0);
}

bool processMessages(const QObject *guard)
{
    const QPointer<const QObject> watched(guard);
    {
        PumpScope scope;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return !guard || watched;
}

bool waitPumpingMessages(int ms, const QObject *guard)
{
    const QPointer<const QObject> watched(guard);
    const auto alive = [&] { return !guard || !watched.isNull(); };
    watchMainLoop();
    if (s_quitPending)
        return alive();
    if (ms <= 0)
        return processMessages(guard);
    PumpScope scope;

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.exit(0);
    });

    // The guard's end ends the wait: the caller must learn of it at once.
    QMetaObject::Connection guardGone;
    if (guard)
        guardGone = QObject::connect(guard, &QObject::destroyed, &loop, [&] {
            timedOut = true;
            loop.exit(0);
        });

    s_waits.push_back(&loop);
    for (;;) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0 || s_quitPending || !alive())
            break;
        timedOut = false;
        deadline.start(int(left));
        loop.exec();
        deadline.stop();
        if (!timedOut) {
            // Ended by a quit: ours, or QCoreApplication::exit from anywhere.
            s_quitPending = true;
            break;
        }
    }
    s_waits.pop_back();
    if (guardGone)
        QObject::disconnect(guardGone);
    return alive();
}

void requestQuit(int exitCode)
{
    watchMainLoop();
    s_quitPending = true;
    s_exitCode = exitCode;
    for (QEventLoop *loop : s_waits)
        loop->exit(exitCode);
    QCoreApplication::exit(exitCode);
}

bool quitRequested()
{
    return s_quitPending;
}

int requestedExitCode()
{
    return s_exitCode;
}

void randomBusySleep()
{
    QThread::msleep(QRandomGenerator::global()->bounded(10));
}

} // namespace kwa::eventloop
