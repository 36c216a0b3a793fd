#include "platform/eventloop/busy_flag.h"

#include "platform/eventloop/event_loop.h"

#include <QElapsedTimer>

namespace kwa::eventloop {

bool BusyFlag::acquire(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_set) {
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
}

BusyFlagLocker::~BusyFlagLocker()
{
    m_flag.release();
}

} // namespace kwa::eventloop
