#pragma once

class QDateTimeEdit;

namespace kwa::ui {

// Makes a date or time field keep what the user types, separators and all.
//
// A click into the field selects the part of the date or time it falls on, so
// that the digits typed replace that part instead of being put in front of
// the digits that are there. When a digit fills a part, the field moves on to
// the next part by itself; a separator typed right after it (the ":" of
// "19:33:00", the "/" of a date) is then taken as already done instead of
// moving on once more. "19:33:00" typed from the hours is 19:33:00, "33:00"
// typed from the minutes keeps the hours and gives 33 minutes.
//
// What the field cannot hold is told where it is typed: a digit the field
// drops (its part is full, or no value of the part begins so; once for a run
// of such digits), and a text the field would not keep when the user leaves
// it (Tab, Enter, the focus going elsewhere), such as a year beyond its range
// that the field would silently put back. The message names what the user
// typed since entering the field, the field (its "dataField" property, when
// set) and the values it takes. The handler lives as long as the field.
void typeDateTimeAsWritten(QDateTimeEdit *edit);

} // namespace kwa::ui
