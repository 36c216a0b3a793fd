#pragma once

#include <QString>

// Messages that must not be waited for. A message box runs an event loop of
// its own, inside which everything else would run nested; the steps of a
// polling session and of its link never wait, so what they show the user is
// shown from the event loop once they have returned.

namespace kwa::ui {

// The plain message of showMessage, shown from the event loop once the
// running handler has returned; the caller does not wait for it.
void showMessageLater(const QString &text);

// While one lives (on the stack of a step of a polling session or of its
// link), showMessage shows its messages as showMessageLater does.
class DeferredMessages
{
public:
    DeferredMessages();
    ~DeferredMessages();
    DeferredMessages(const DeferredMessages &) = delete;
    DeferredMessages &operator=(const DeferredMessages &) = delete;
};

} // namespace kwa::ui
