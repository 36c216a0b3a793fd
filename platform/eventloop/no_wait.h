#pragma once

// Steps that must not wait. The steps of a polling session and of its link
// run to their end at once: a wait inside one (a message box's own loop, a
// retry that dispatches events) would run other steps nested inside it, and
// could only end after every wait begun inside it had ended. While a
// NoWaitScope lives, code that would wait asks waitsAllowed() and does
// without: a message is posted instead of shown modally, a table another
// program holds is not waited for.

namespace kwa::eventloop {

class NoWaitScope
{
public:
    NoWaitScope();
    ~NoWaitScope();
    NoWaitScope(const NoWaitScope &) = delete;
    NoWaitScope &operator=(const NoWaitScope &) = delete;
};

// False while a NoWaitScope lives.
bool waitsAllowed();

} // namespace kwa::eventloop
