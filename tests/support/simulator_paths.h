#pragma once

#include <QString>

// The paths the build writes for a test program that runs the simulator
// (kwa_test_paths in cmake/KwaTargets.cmake); a program without them has none.
#if __has_include("kwa_test_paths.h")
#include "kwa_test_paths.h"
#endif

// Where the test programs find the register simulator and its fixtures: the
// paths the build gives (KWA_SIMULATOR, KWA_FIXTURES), or the KWA_SIMULATOR
// environment variable for a simulator built elsewhere.
inline QString simulatorProgram()
{
    const QString fromEnv = qEnvironmentVariable("KWA_SIMULATOR");
    if (!fromEnv.isEmpty())
        return fromEnv;
#ifdef KWA_SIMULATOR
    return QStringLiteral(KWA_SIMULATOR);
#else
    return QString();
#endif
}

inline QString simulatorFixtures()
{
#ifdef KWA_FIXTURES
    return QStringLiteral(KWA_FIXTURES);
#else
    return QString();
#endif
}
