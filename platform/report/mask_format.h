#pragma once

#include <QString>
#include <QVariant>

// Display masks of the report texts: the numeric format language of the
// class library's FormatFloat.
//
//   0        a digit, always printed (leading and trailing zeros kept)
//   #        a digit, printed only when significant; an integer part of 0 under
//            "#" placeholders alone prints nothing ("$###.00" prints 0.5 as
//            "$.50")
//   .        the decimal point (the first one; printed only when a fraction
//            digit follows)
//   ,        anywhere in the number: thousands grouping ("#,###" prints 1234567
//            as "1,234,567")
//   E+ E-    scientific notation with the exponent's digits as the "0"s that
//            follow; E+ always prints the exponent's sign, E- only a minus
//   'x' "x"  literal text
//   ;        sections: positive;negative;zero. A negative value under a
//            negative section prints without its minus; without one the minus
//            comes first. A value that rounds to zero takes the zero section.
//   other    printed as they stand ("%" and "$" included: a percent mask does
//            not scale the value)
//
// Rounding is decimal, halves away from zero, on 15 significant digits, as
// the original formatter does. An empty mask prints the value in its shortest
// general form.
namespace kwa::report {

QString FormatFloat(const QString &mask, double value);

// A value as a data text shows it: numbers through FormatFloat when a mask is
// given, else in their general form; booleans "True"/"False"; dates and times
// in the program's display form; text as it is; a null value as "".
QString FormatValue(const QVariant &value, const QString &mask);

} // namespace kwa::report
