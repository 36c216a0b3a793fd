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

// Tab in a grid goes from cell to cell and, at the row's last column, on to
// the window's next control (Shift+Tab at the first column to the one
// before); Ctrl+Tab and Ctrl+Shift+Tab leave the grid from any cell. So every
// control of a window with a grid can be reached by the keyboard. The
// handler lives as long as the view.
void passTabOn(QAbstractItemView *view);

} // namespace kwa::ui
