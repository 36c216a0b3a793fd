#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/idle.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace kwa::eventloop;

namespace {

// Pumps until `done` or 5 s have passed.
bool pumpUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        waitPumpingMessages(5);
    return done();
}

// Posts `count` events one after the other: each posts the next when it runs,
// so one is always ready until the last has run.
void postChain(QObject &receiver, int count, QStringList &log)
{
    if (count <= 0)
        return;
    QMetaObject::invokeMethod(
        &receiver,
        [&receiver, count, &log] {
            log << QStringLiteral("e%1").arg(count);
            postChain(receiver, count - 1, log);
        },
        Qt::QueuedConnection);
}

} // namespace

TEST(Idle, WorkRunsOnAQuietLoopAtItsNextTurn)
{
    QObject context;
    bool ran = false;
    runWhenIdle(&context, [&] { ran = true; });
    EXPECT_FALSE(ran); // never inside the call
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(pumpUntil([&] { return ran; }));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(idleWorkQueued(), 0);
}

TEST(Idle, WorkWaitsWhileEventsKeepBeingReadyAndOnePieceRunsPerIdleMoment)
{
    QObject context;
    QStringList log;
    postChain(context, 50, log);
    runWhenIdle(&context, [&] {
        log << QStringLiteral("a");
        // Posted by the first piece: ready before the next idle moment.
        postChain(context, 2, log);
    });
    runWhenIdle(&context, [&] { log << QStringLiteral("b"); });
    runWhenIdle(&context, [&] {
        log << QStringLiteral("c");
        runWhenIdle(&context, [&] { log << QStringLiteral("d"); });
    });
    ASSERT_TRUE(pumpUntil([&] { return log.contains(QStringLiteral("d")); }));
    ASSERT_EQ(log.size(), 50 + 2 + 4);
    EXPECT_EQ(log.indexOf(QStringLiteral("a")), 50); // after the whole chain
    EXPECT_EQ(log.mid(50), (QStringList {"a", "e2", "e1", "b", "c", "d"}));
}

TEST(Idle, WorkIsDroppedWithItsContext)
{
    auto context = std::make_unique<QObject>();
    QObject other;
    auto held = std::make_shared<int>(0);
    QStringList log;
    runWhenIdle(context.get(), [&log, held] { log << QStringLiteral("dropped"); });
    runWhenIdle(&other, [&log] { log << QStringLiteral("kept"); });
    runWhenIdle(nullptr, [&log] { log << QStringLiteral("unguarded"); });
    context.reset();
    ASSERT_TRUE(pumpUntil([&] { return log.size() == 2; }));
    waitPumpingMessages(20);
    EXPECT_EQ(log, (QStringList {"kept", "unguarded"}));
    EXPECT_EQ(held.use_count(), 1); // what the dropped work held is freed
    EXPECT_EQ(idleWorkQueued(), 0);
}

TEST(Idle, AFailingPieceDoesNotStopTheOthers)
{
    QObject context;
    QStringList log;
    runWhenIdle(&context, [] { throw std::runtime_error("broken"); });
    runWhenIdle(&context, [&] { log << QStringLiteral("next"); });
    ASSERT_TRUE(pumpUntil([&] { return !log.isEmpty(); }));
    EXPECT_EQ(log, QStringList {QStringLiteral("next")});
}

// Which dispatcher these tests ran on: the default one, or Qt's own one when
// the suite runs again with QT_NO_GLIB=1.
TEST(Idle, RunsOnTheDispatcherChosenForTheProgram)
{
    const bool glib = QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib");
    EXPECT_EQ(glib, !qEnvironmentVariableIsSet("QT_NO_GLIB"));
}
