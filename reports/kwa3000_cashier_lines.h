#pragma once

#include "reports/form_lines.h"

#include <QList>

// The lines of the cashier report form, in print order: 88 lines of counts,
// amounts and averages over the fields of the cashier table, then the three
// averages per item and per customer. Captions come from the report
// descriptors (label "Desc" and the number), the function keys ("Func" and
// the number) and the major groups ("Grp" and the number); a second label of
// the same source takes "_2". The major group lines print only when the print
// control's "Prnt MGrp nn" of their group is true.
const QList<TFormLine> &CashierLines();

// The lines of the day shift report form: the cashier lines with the day
// shift's differences (line 13 shows the field it is printed by, the foreign
// currency captions have two digits, the major groups have no print-control
// flag, the gift-check change line is its own band with the amount mask, and
// there are no per-item and per-customer averages).
const QList<TFormLine> &DayShiftLines();
