/*
 * Forwards the polling layer's flag and message calls to the event-loop helpers.
 */
#include "polling/polling_loop.h"

#include "platform/eventloop/busy_flag.h"
#include "platform/eventloop/event_loop.h"

namespace kwa::polling {

void AcquireFlag(BusyFlag &flag)
{
    flag.acquire();
}

void ReleaseFlag(BusyFlag &flag)
{
    flag.release();
}

bool FlagIsSet(const BusyFlag &flag)
{
    return flag.isSet();
}

FlagHolder::FlagHolder(BusyFlag &flag)
    : m_lock(flag)
{ }

bool FlagHeldBelow()
{
    return kwa::eventloop::flagsHeldInScope() > 0;
}

void PumpMessages()
{
    kwa::eventloop::processMessages();
}

void RandomPause()
{
    kwa::eventloop::randomBusySleep();
    // Handlers run inside this call, so state the caller read before it may have changed on
    // return.
    kwa::eventloop::processMessages();
}

} // namespace kwa::polling
