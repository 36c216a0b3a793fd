#pragma once

#include <QLocale>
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

// The system's currency format: symbol, separators, the decimals and where
// the symbol and the minus go. Money shown without a mask prints through it.
// The two patterns hold the currency sign U+00A4 for the symbol and "#" for
// the digits: "\u00a4#" prints $12.50, "-\u00a4#" -$12.50, "(\u00a4#)" ($12.50),
// "# \u00a4" and "-# \u00a4" a symbol behind the digits.
struct CurrencyFormat
{
    QString symbol = QStringLiteral("$");
    QString thousands = QStringLiteral(",");
    QString decimalPoint = QStringLiteral(".");
    int decimals = 2;
    QString positive = QStringLiteral("\u00a4#");
    QString negative = QStringLiteral("-\u00a4#");

    // The format of the system's locale; the US dollar form for the C locale.
    static CurrencyFormat FromLocale(const QLocale &locale);
};

// The format FormatCurrency uses: the system locale's, read on first use,
// until SetCurrencyFormat replaces it (tests).
const CurrencyFormat &SystemCurrencyFormat();
void SetCurrencyFormat(const CurrencyFormat &format);
// Rounded to the format's decimals (halves away from zero).
QString FormatCurrency(double value);
QString FormatCurrency(double value, const CurrencyFormat &format);
// The same with at most `precision` significant digits: a value with more
// digits before the point than `precision` leaves room for is rounded once,
// to those digits (halves away from zero), and the decimals the format shows
// beyond them print as zeros ("$141,093,474.40" for 141093474.43 at 10).
QString FormatCurrency(double value, const CurrencyFormat &format, int precision);

// A value as a data text shows it: numbers through FormatFloat when a mask is
// given, else in their general form (money: FormatCurrency, by the caller); booleans "True"/"False"; dates and times
// in the program's display form; text as it is; a null value as "".
QString FormatValue(const QVariant &value, const QString &mask);

} // namespace kwa::report
