#pragma once

#include <functional>

class QAbstractItemView;

namespace kwa::ui {

// Makes Enter (Return, or Enter of the keypad) answer the list or grid as a
// click or double click on its current entry answers it: `answer` runs when
// the view has the focus and a current entry, and the key goes no further
// (a default button of the window does not see it). Without a current entry
// the key goes on as usual. The handler lives as long as the view.
void answerEnter(QAbstractItemView *view, std::function<void()> answer);

} // namespace kwa::ui
