/*
 * Keeps one process-wide starter pointer, null until set; replacing it deletes nothing.
 */
#include "polling/session_starter.h"

ISessionStarter::~ISessionStarter() = default;

namespace {
ISessionStarter *g_starter = nullptr;
}

ISessionStarter *SessionStarter()
{
    return g_starter;
}

void SetSessionStarter(ISessionStarter *starter)
{
    g_starter = starter;
}
