#include "platform/eventloop/busy_flag.h"

#include "platform/eventloop/event_loop.h"

#include <QElapsedTimer>

namespace kwa::eventloop {

namespace {
int s_scopedHolds = 0; // everything runs on the one thread
} // namespace

bool BusyFlag::acquire(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_set) {
        // Its holder is below this call on the stack: no dispatching lets
        // it finish.
        if (m_scoped) {
            if (timeoutMs >= 0)
                return false;
            throw EBusyFlagHeld(
                QStringLiteral("The task that was interrupted to run this one is using what it needs; "
                               "it can run once that task is over."));
        }
        if (timeoutMs >= 0 && clock.elapsed() >= timeoutMs)
            return false;
        randomBusySleep();
        processMessages();
    }
    m_set = true;
    return true;
}

BusyFlagLocker::BusyFlagLocker(BusyFlag &flag)
    : m_flag(flag)
{
    m_flag.acquire();
    m_flag.m_scoped = true;
    ++s_scopedHolds;
}

BusyFlagLocker::~BusyFlagLocker()
{
    --s_scopedHolds;
    m_flag.release();
}

int flagsHeldInScope()
{
    return s_scopedHolds;
}

} // namespace kwa::eventloop
