#include "platform/eventloop/no_wait.h"

namespace kwa::eventloop {

namespace {
int s_noWaitScopes = 0; // everything runs on the one thread
} // namespace

NoWaitScope::NoWaitScope()
{
    ++s_noWaitScopes;
}

NoWaitScope::~NoWaitScope()
{
    --s_noWaitScopes;
}

bool waitsAllowed()
{
    return s_noWaitScopes == 0;
}

} // namespace kwa::eventloop
