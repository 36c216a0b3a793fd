#include "platform/eventloop/busy_flag.h"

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
