#include "platform/eventloop/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kwa::eventloop;

namespace {

// Runs `body` inside the application's main loop and returns the loop's exit code
// (-99 when nothing ended the loop within 20 s).
int runInMainLoop(std::function<void()> body)
{
    QTimer::singleShot(0, body);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    guard.start(20000);
    return QCoreApplication::exec();
}

constexpr int kLongWait = 10000;
constexpr qint64 kEarly = 5000; // far below kLongWait: the wait ended early

} // namespace

TEST(EventLoop, WaitDispatchesEventsForItsWholeTime)
{
    QObject receiver;
    bool posted = false;
    bool timer = false;
    QMetaObject::invokeMethod(
        &receiver, [&] { posted = true; }, Qt::QueuedConnection);
    QTimer::singleShot(10, &receiver, [&] { timer = true; });

    QElapsedTimer clock;
    clock.start();
    waitPumpingMessages(60);

    EXPECT_GE(clock.elapsed(), 60);
    EXPECT_TRUE(posted);
    EXPECT_TRUE(timer);
}

TEST(EventLoop, ZeroWaitAndProcessMessagesDispatchWhatIsPendingAndReturn)
{
    QObject receiver;
    int calls = 0;
    QMetaObject::invokeMethod(
        &receiver, [&] { ++calls; }, Qt::QueuedConnection);
    waitPumpingMessages(0);
    EXPECT_EQ(calls, 1);

    QMetaObject::invokeMethod(
        &receiver, [&] { ++calls; }, Qt::QueuedConnection);
    processMessages();
    EXPECT_EQ(calls, 2);
}

// A quit during a wait ends the wait at once; the request stays pending, so later
// waits return at once too, and the main loop still ends with its exit code.
TEST(EventLoop, QuitEndsTheWaitAndStaysPendingForTheMainLoop)
{
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "requestQuit" : "QCoreApplication::quit");
        qint64 first = -1;
        qint64 second = -1;
        bool pendingInside = false;
        const int code = runInMainLoop([&] {
            QTimer::singleShot(20, [ours] {
                if (ours)
                    requestQuit(3);
                else
                    QCoreApplication::quit();
            });
            QElapsedTimer clock;
            clock.start();
            waitPumpingMessages(kLongWait);
            first = clock.restart();
            waitPumpingMessages(kLongWait);
            second = clock.elapsed();
            pendingInside = quitRequested();
        });
        EXPECT_EQ(code, ours ? 3 : 0);
        EXPECT_GE(first, 0);
        EXPECT_LT(first, kEarly);
        EXPECT_LT(second, kEarly);
        EXPECT_TRUE(pendingInside);
        EXPECT_FALSE(quitRequested()); // the main loop has ended
    }
}

TEST(EventLoop, QuitInsideNestedWaitsUnwindsThemAll)
{
    qint64 inner = -1;
    qint64 outer = -1;
    const int code = runInMainLoop([&] {
        QTimer::singleShot(10, [&] {
            QTimer::singleShot(10, [] { requestQuit(4); });
            QElapsedTimer clock;
            clock.start();
            waitPumpingMessages(kLongWait);
            inner = clock.elapsed();
        });
        QElapsedTimer clock;
        clock.start();
        waitPumpingMessages(kLongWait);
        outer = clock.elapsed();
    });
    EXPECT_EQ(code, 4);
    EXPECT_GE(inner, 0);
    EXPECT_LT(inner, kEarly);
    EXPECT_GE(outer, 0);
    EXPECT_LT(outer, kEarly);
}

// Before the main loop runs Qt ignores a quit; ours still ends the waits and is kept
// until a main loop has ended.
TEST(EventLoop, RequestQuitOutsideTheMainLoopEndsWaits)
{
    QTimer::singleShot(20, [] { requestQuit(5); });
    QElapsedTimer clock;
    clock.start();
    waitPumpingMessages(kLongWait);
    EXPECT_LT(clock.elapsed(), kEarly);
    EXPECT_TRUE(quitRequested());
    EXPECT_EQ(requestedExitCode(), 5);

    clock.restart();
    waitPumpingMessages(kLongWait);
    EXPECT_LT(clock.elapsed(), kEarly);

    EXPECT_EQ(runInMainLoop([] { QCoreApplication::exit(0); }), 0);
    EXPECT_FALSE(quitRequested());
}

// A handler run by a wait may free the object that waits (deleteLater, or a
// window closing with its children): the wait tells its caller, which must then
// stop. Every kind of wait, and a wait whose caller lives on.
TEST(EventLoop, AWaitTellsWhetherItsGuardStillLives)
{
    struct Case
    {
        const char *name;
        std::function<bool(const QObject *)> wait;
    };
    const Case cases[] = {
        {"timed wait", [](const QObject *guard) { return waitPumpingMessages(kLongWait, guard); }},
        {"zero wait", [](const QObject *guard) { return waitPumpingMessages(0, guard); }},
        {"processMessages", [](const QObject *guard) { return processMessages(guard); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *caller = new QObject;
        QPointer<QObject> watched(caller);
        QMetaObject::invokeMethod(
            caller, [caller] { caller->deleteLater(); }, Qt::QueuedConnection);
        QElapsedTimer clock;
        clock.start();
        bool alive = c.wait(caller);
        // A deferred delete may need one more round of the loop; it must not
        // be left for the caller to run into.
        if (alive && watched)
            alive = processMessages(caller);
        EXPECT_FALSE(alive);
        EXPECT_TRUE(watched.isNull());
        // The timed wait ends as soon as its guard is gone.
        EXPECT_LT(clock.elapsed(), kEarly);
        delete watched.data();
    }

    QObject survivor;
    EXPECT_TRUE(waitPumpingMessages(5, &survivor));
    EXPECT_TRUE(processMessages(&survivor));
    EXPECT_TRUE(waitPumpingMessages(5));
}

// Code that runs inside a wait sees a deeper nesting than the code that waits.
TEST(EventLoop, PumpDepthGrowsInsideAWait)
{
    const int outside = pumpDepth();
    int inside = -1;
    QObject receiver;
    QMetaObject::invokeMethod(
        &receiver, [&] { inside = pumpDepth(); }, Qt::QueuedConnection);
    processMessages();
    EXPECT_GT(inside, outside);
    EXPECT_EQ(pumpDepth(), outside);
}
