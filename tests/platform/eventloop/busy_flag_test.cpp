#include "platform/eventloop/busy_flag.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>
#include <stdexcept>

using namespace kwa::eventloop;

// A holder that keeps the flag across returns to the event loop releases it from a
// timer; the waiter dispatches that timer while it polls, then takes the flag.
TEST(BusyFlag, WaiterDispatchesEventsUntilTheHolderReleases)
{
    BusyFlag flag;
    ASSERT_TRUE(flag.acquire());
    bool released = false;
    QTimer::singleShot(30, [&] {
        flag.release();
        released = true;
    });

    EXPECT_TRUE(flag.acquire());
    EXPECT_TRUE(released);
    EXPECT_TRUE(flag.isSet());
}

TEST(BusyFlag, TimeLimitGivesUpAndLeavesTheHoldersFlag)
{
    BusyFlag flag;
    flag.acquire();
    EXPECT_FALSE(flag.acquire(30));
    EXPECT_TRUE(flag.isSet());
    flag.release();
    EXPECT_TRUE(flag.acquire(0));
}

TEST(BusyFlag, LockerReleasesOnException)
{
    BusyFlag flag;
    try {
        BusyFlagLocker locker(flag);
        EXPECT_TRUE(flag.isSet());
        throw std::runtime_error("file error");
    } catch (const std::runtime_error &) { }
    EXPECT_FALSE(flag.isSet());
}

// A flag a locker holds is held by a caller further down the one stack: a
// caller that meets it (a timer run by a box under the holder) does not wait
// for it, which would last for ever, and is told so; the holder keeps its
// flag and frees it as before.
TEST(BusyFlag, AFlagALockerHoldsIsNotWaitedFor)
{
    BusyFlag flag;
    EXPECT_EQ(flagsHeldInScope(), 0);
    bool timedOut = false;
    bool raised = false;
    {
        BusyFlagLocker locker(flag);
        EXPECT_EQ(flagsHeldInScope(), 1);
        EXPECT_TRUE(flag.isHeldInScope());
        // Inside an event loop the holder runs.
        QTimer::singleShot(0, [&] {
            timedOut = !flag.acquire(5000);
            try {
                flag.acquire();
            } catch (const EBusyFlagHeld &) {
                raised = true;
            }
        });
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(flag.isSet());
    }
    EXPECT_TRUE(timedOut);
    EXPECT_TRUE(raised);
    EXPECT_FALSE(flag.isSet());
    EXPECT_EQ(flagsHeldInScope(), 0);
    EXPECT_TRUE(flag.acquire(0));
    EXPECT_FALSE(flag.isHeldInScope());
}
