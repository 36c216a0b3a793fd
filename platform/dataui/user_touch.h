#pragma once

class QWidget;

// Whether the user acted on a control since it last showed a record's value.
//
// A window that fills a control by hand (a date picker, a list that stands
// for a number, a grid of cells) writes the control's value back only when
// the user acted on it: a value the control cannot show as it is stored (a
// null or empty date, a number the list has no item for) then stays as
// stored while the control is left alone, and what the user chose is stored
// as shown, also when it equals what the control first showed.
//
// The action is tracked, not the value: a typed or pasted text, a step by
// the arrow or page keys, the wheel or the spin buttons, a click on a box,
// an item chosen from a list (by mouse, keys or wheel, also the item shown),
// a calendar opened; and every change of the control's value after it
// showed the record (a handler of the window acting for the user). Moving
// the focus or the text cursor through the control does not count. The
// window calls showUntouched once the control shows the record.
//
// Everything runs on the GUI thread.
namespace kwa::dataui {

// Starts following the user's actions on the control (again: no effect).
void trackTouch(QWidget *control);
// The control shows a record anew: untouched until the user acts on it.
void showUntouched(QWidget *control);
// A user's action the window carries out itself (a button that changes the
// control's list) counts as one on the control.
void markTouched(QWidget *control);
// True once the user acted on the control since showUntouched.
bool isTouched(const QWidget *control);

} // namespace kwa::dataui
