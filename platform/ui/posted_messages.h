#pragma once

// Messages that must not be waited for. A message box runs an event loop of
// its own, inside which everything else would run nested; the steps of a
// polling session and of its link never wait, so what they show the user
// stands on its own (postMessage) and the step goes on.

namespace kwa::ui {

// While one lives (on the stack of a step of a polling session or of its
// link), showMessage shows its messages as postMessage does.
class PostedMessages
{
public:
    PostedMessages();
    ~PostedMessages();
    PostedMessages(const PostedMessages &) = delete;
    PostedMessages &operator=(const PostedMessages &) = delete;
};

} // namespace kwa::ui
