#pragma once

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <functional>
#include <unistd.h>

// The frame of a lock holder program, a second process for lock tests: it
// takes a lock, prints "locked" (the line the tests wait for) and holds the
// lock until it is killed.

// Prints a line for the test that runs the holder.
inline void printLine(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Prints "locked" and waits until the process is killed. Call it while the
// objects that hold the lock are alive.
[[noreturn]] inline void holdUntilKilled()
{
    printLine("locked");
    for (;;)
        pause();
}

// Checks that there are at least minArgs arguments after the program name
// (else prints the usage and ends with 2), then runs the holder with them.
// An exception ends the program with 1, its text on the error output.
inline int runLockHolder(int argc, char **argv, int minArgs, const char *usage,
    const std::function<int(const QStringList &arguments)> &holder)
{
    QCoreApplication app(argc, argv);
    if (argc < minArgs + 1) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        return 2;
    }
    try {
        return holder(QCoreApplication::arguments().mid(1));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
