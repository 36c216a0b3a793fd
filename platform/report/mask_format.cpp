/*
 * Writes numbers, amounts of money and other values as text under a mask. FormatFloat splits the
 * mask into sections for positive, negative and zero values, scans them for placeholders, turns
 * the value into a string of decimal digits and walks the chosen section to fill them in. Rounding
 * is done on that string, not on the double. The currency functions format the magnitude with a
 * mask of their own, then swap in separators, sign pattern and symbol from a CurrencyFormat, by
 * default one held for the whole process.
 */
#include "platform/report/mask_format.h"

#include <QDateTime>
#include <QList>

#include <algorithm>
#include <cmath>

namespace kwa::report {

namespace {

// One section of a mask, scanned.
struct Section
{
    QString text;
    int intPlaces = 0; // digit placeholders before the decimal point
    int intForced = 0; // of which always printed (from the first "0" on)
    int decimals = 0; // placeholders after the point
    int decForced = 0; // up to the last "0" after the point
    bool grouping = false;
    bool scientific = false;
    bool expAlwaysSign = false;
    int expDigits = 0;
};

// A semicolon inside quotes is text. The quotes stay in the sections because Scan and
// FormatSection read them again. An empty section is kept, so in "0;;'none'" the last is still the
// third.
QList<QString> SplitSections(const QString &mask)
{
    QList<QString> sections;
    QString current;
    QChar quote;
    for (QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    sections.append(current);
    return sections;
}

// Finds the widths that FormatSection needs before it prints. "#,##0.0#" gives four integer places
// with one forced, grouping, and two decimals with one forced.
Section Scan(const QString &text)
{
    Section s;
    s.text = text;
    bool afterPoint = false;
    int firstIntZero = -1;
    QChar quote;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (s.scientific) {
            // The zeros of "E+00" are already counted in expDigits and would otherwise be taken
            // for decimals.
            continue;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (afterPoint) {
                ++s.decimals;
                if (c == QLatin1Char('0'))
                    s.decForced = s.decimals;
            } else {
                if (c == QLatin1Char('0') && firstIntZero < 0)
                    firstIntZero = s.intPlaces;
                ++s.intPlaces;
            }
        } else if (c == QLatin1Char('.')) {
            afterPoint = true;
        } else if (c == QLatin1Char(',')) {
            s.grouping = true;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < text.size()
            && (text[i + 1] == QLatin1Char('+') || text[i + 1] == QLatin1Char('-'))) {
            s.scientific = true;
            s.expAlwaysSign = text[i + 1] == QLatin1Char('+');
            int j = i + 2;
            while (j < text.size() && text[j] == QLatin1Char('0')) {
                ++s.expDigits;
                ++j;
            }
        }
    }
    // A "#" to the right of the first "0" is forced as well: "0##" prints 5 as 005.
    if (firstIntZero >= 0)
        s.intForced = s.intPlaces - firstIntZero;
    return s;
}

// The decimal digits of |value| on 15 significant digits: digits without
// leading zeros and the position of the decimal point within them
// (value = 0.digits x 10^exponent). Empty digits for zero.
void Decimal(double value, QString &digits, int &exponent)
{
    digits.clear();
    exponent = 0;
    if (value == 0)
        return;
    // Fifteen digits drop the binary noise that would spoil rounding. 1234.5 gives "12345" with
    // exponent 4, and 0.05 gives "5" with exponent -1.
    const QString e = QString::number(std::fabs(value), 'e', 14); // d.dddddddddddddde+xx
    const int ePos = e.indexOf(QLatin1Char('e'));
    digits = e.left(ePos);
    digits.remove(QLatin1Char('.'));
    exponent = e.mid(ePos + 1).toInt() + 1;
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
}

// Rounds the digit string so that `decimals` digits stay after the point,
// halves away from zero. May make the value zero (digits empty).
void RoundDigits(QString &digits, int &exponent, int decimals)
{
    // The number of leading digits that survive. For 1.005 to two decimals, "1005" with exponent 1
    // keeps three; the next digit is 5, so "100" becomes "101", that is 1.01.
    const int keep = exponent + decimals;
    if (keep >= digits.size())
        return;
    // The first digit lies beyond the one that decides, so nothing can round up: 0.05 to no
    // decimals is zero. With keep at 0 the first digit still decides, and 0.6 becomes 1.
    if (keep < 0) {
        digits.clear();
        exponent = 0;
        return;
    }
    const bool up = digits[keep] >= QLatin1Char('5');
    digits.truncate(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && digits[i] == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
            --i;
        }
        // The carry ran past the first digit: 9.99 to one decimal turns "99" into "00", then "100"
        // with exponent 2, which is 10.
        if (i < 0) {
            digits.prepend(QLatin1Char('1'));
            ++exponent;
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
        }
    }
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    if (digits.isEmpty())
        exponent = 0;
}

QString FormatSection(const Section &s, QString digits, int exponent, bool minus)
{
    int exp10 = 0;
    if (s.scientific && !digits.isEmpty()) {
        // The integer placeholders take that many leading digits (one at least).
        const int lead = std::max(1, s.intPlaces);
        // Moves the point behind the lead digits and puts the shift into the printed exponent.
        // 12345 under "0.00E+00" has exponent 5, so exp10 is 4 and the result 1.23E+04.
        exp10 = exponent - lead;
        exponent = lead;
        RoundDigits(digits, exponent, s.decimals);
        // 99999 under "0.00E+00" rounds to 10; taking the extra digit into the exponent gives
        // 1.00E+05.
        if (exponent > lead) { // rounding carried into a new digit
            exp10 += exponent - lead;
            exponent = lead;
        }
    } else {
        RoundDigits(digits, exponent, s.decimals);
    }

    // Integer and fraction digit strings.
    QString intDigits;
    QString frac;
    if (!digits.isEmpty()) {
        if (exponent > 0) {
            intDigits = digits.left(exponent);
            // Decimal cuts trailing zeros, so 1200 arrives as "12" with exponent 4 and gets its
            // two zeros back.
            if (intDigits.size() < exponent)
                intDigits.append(QString(exponent - intDigits.size(), QLatin1Char('0')));
            frac = digits.mid(exponent);
        } else {
            frac = QString(-exponent, QLatin1Char('0')) + digits;
        }
    }
    // Without a forced place nothing stands before the point: 0.5 prints as .5 under "#.##" and as
    // 0.5 under "0.##".
    if (intDigits.size() < s.intForced)
        intDigits.prepend(QString(s.intForced - intDigits.size(), QLatin1Char('0')));
    if (frac.size() < s.decForced)
        frac.append(QString(s.decForced - frac.size(), QLatin1Char('0')));
    frac.truncate(s.decimals);

    QString out;
    // Empty digits mean zero, which takes no minus. The sign goes ahead of the section's leading
    // text, so -5 under "$0" is -$5.
    if (minus && (!digits.isEmpty()))
        out.append(QLatin1Char('-'));

    const int len = intDigits.size();
    auto emitIntDigit = [&](int position) { // position from the right, 0 = units
        out.append(intDigits[len - 1 - position]);
        // Commas go by the digit's place, wherever the mask had its own.
        if (s.grouping && position > 0 && position % 3 == 0)
            out.append(QLatin1Char(','));
    };

    int intSeen = 0;
    int fracSeen = 0;
    bool afterPoint = false;
    bool pointDone = false;
    QChar quote;
    const QString &t = s.text;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out.append(c);
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (afterPoint) {
                if (fracSeen < frac.size())
                    out.append(frac[fracSeen]);
                ++fracSeen;
            } else {
                const int position = s.intPlaces - 1 - intSeen;
                // The first placeholder also prints the digits the mask has no room for, so "0"
                // shows 1234 whole. Later ones print their own place, and those beyond the
                // number's length print nothing.
                if (intSeen == 0) {
                    for (int p = len - 1; p >= position && p >= 0; --p)
                        emitIntDigit(p);
                } else if (position < len) {
                    emitIntDigit(position);
                }
                ++intSeen;
            }
        } else if (c == QLatin1Char('.')) {
            if (!afterPoint) {
                if (s.intPlaces == 0) { // a mask like ".00": the integer digits come here
                    for (int p = len - 1; p >= 0; --p)
                        emitIntDigit(p);
                }
                afterPoint = true;
                // The point appears only when decimals follow: 3 under "0.##" is just 3.
                if (!frac.isEmpty() && !pointDone) {
                    out.append(QLatin1Char('.'));
                    pointDone = true;
                }
            } else {
                out.append(c);
            }
        } else if (c == QLatin1Char(',')) {
            // grouping marker
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && s.scientific && i + 1 < t.size()
            && (t[i + 1] == QLatin1Char('+') || t[i + 1] == QLatin1Char('-'))) {
            out.append(c);
            if (exp10 < 0)
                out.append(QLatin1Char('-'));
            else if (s.expAlwaysSign)
                out.append(QLatin1Char('+'));
            QString e = QString::number(std::abs(exp10));
            if (e.size() < s.expDigits)
                e.prepend(QString(s.expDigits - e.size(), QLatin1Char('0')));
            out.append(e);
            // Steps over the sign and zeros of the mask's exponent, which the printed exponent
            // replaces.
            i += 1 + s.expDigits;
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace

QString FormatFloat(const QString &mask, double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (mask.isEmpty())
        return QString::number(value, 'g', 15);

    const QList<QString> texts = SplitSections(mask);
    QList<Section> sections;
    for (const QString &t : texts)
        sections.append(Scan(t));

    int index = 0;
    // An empty section falls back to the first, and sections after the third are not used.
    if (value < 0 && sections.size() > 1 && !texts[1].isEmpty())
        index = 1;
    else if (value == 0 && sections.size() > 2 && !texts[2].isEmpty())
        index = 2;

    QString digits;
    int exponent = 0;
    Decimal(value, digits, exponent);

    // A value that rounds to nothing under its section is zero.
    if (!digits.isEmpty() && !sections[index].scientific) {
        // Tried on copies because FormatSection rounds the digits itself. -0.001 under
        // "0.00;(0.00);'none'" first picks the second section, then prints none. A scientific
        // section is left out, since its exponent keeps the leading digits.
        QString d = digits;
        int e = exponent;
        RoundDigits(d, e, sections[index].decimals);
        if (d.isEmpty()) {
            digits.clear();
            exponent = 0;
            if (sections.size() > 2 && !texts[2].isEmpty())
                index = 2;
        }
    }
    // A negative section has to show the sign itself: -5 under "0;(0)" is (5).
    const bool minus = value < 0 && index == 0;
    return FormatSection(sections[index], digits, exponent, minus);
}

CurrencyFormat CurrencyFormat::FromLocale(const QLocale &locale)
{
    CurrencyFormat format;
    if (locale.language() == QLocale::C)
        return format;
    // The number of decimals is not taken from the locale and keeps the default of CurrencyFormat.
    format.symbol = locale.currencySymbol(QLocale::CurrencySymbol);
    format.thousands = locale.groupSeparator();
    format.decimalPoint = locale.decimalPoint();
    // Where the symbol and the sign go: one unit formatted with a stand-in
    // symbol, its digit replaced by the digits' mark.
    const QString sign = QStringLiteral("\u00a4");
    const QString one = locale.toString(1);
    format.positive = locale.toCurrencyString(1.0, sign, 0).replace(one, QStringLiteral("#"));
    format.negative = locale.toCurrencyString(-1.0, sign, 0).replace(one, QStringLiteral("#"));
    // Without the mark FormatCurrency would have no place for the digits, so the defaults are used
    // as a whole.
    if (!format.positive.contains(QLatin1Char('#')) || !format.negative.contains(QLatin1Char('#')))
        return CurrencyFormat();
    return format;
}

namespace {

CurrencyFormat &CurrentCurrencyFormat()
{
    // Built from the system locale on the first call. SetCurrencyFormat writes into this same
    // object, so a reference got from SystemCurrencyFormat shows later changes.
    static CurrencyFormat format = CurrencyFormat::FromLocale(QLocale::system());
    return format;
}

} // namespace

const CurrencyFormat &SystemCurrencyFormat()
{
    return CurrentCurrencyFormat();
}

void SetCurrencyFormat(const CurrencyFormat &format)
{
    CurrentCurrencyFormat() = format;
}

QString FormatCurrency(double value)
{
    return FormatCurrency(value, SystemCurrencyFormat());
}

QString FormatCurrency(double value, const CurrencyFormat &format)
{
    if (!std::isfinite(value))
        return FormatFloat(QString(), value);
    const int decimals = std::max(0, format.decimals);
    const QString mask = decimals > 0 ? QStringLiteral("#,##0.") + QString(decimals, QLatin1Char('0'))
                                      : QStringLiteral("#,##0");
    // The pattern supplies the sign, so the mask sees the magnitude only. The mask has no literal
    // text, so a comma or point in the result is a separator.
    const QString plain = FormatFloat(mask, std::fabs(value));
    QString digits;
    bool nonZero = false;
    for (QChar c : plain) {
        if (c == QLatin1Char(','))
            digits += format.thousands;
        else if (c == QLatin1Char('.'))
            digits += format.decimalPoint;
        else
            digits += c;
        nonZero = nonZero || (c.isDigit() && c != QLatin1Char('0'));
    }
    // A value that rounds to zero carries no minus.
    QString text = value < 0 && nonZero ? format.negative : format.positive;
    const qsizetype at = text.indexOf(QLatin1Char('#'));
    if (at >= 0)
        text.replace(at, 1, digits);
    // The symbol goes in last, so a "#" in it can't be taken for the digits' mark.
    return text.replace(QStringLiteral("\u00a4"), format.symbol);
}

QString FormatCurrency(double value, const CurrencyFormat &format, int precision)
{
    const double magnitude = std::fabs(value);
    // A precision of 0 or less sets no limit, and zero has no leading digit to count from.
    if (!std::isfinite(value) || precision <= 0 || magnitude == 0)
        return FormatCurrency(value, format);
    // The decimal exponent as the formatter's 15 significant digits see it.
    const QString scientific = QString::number(magnitude, 'e', 14);
    const int integerDigits = scientific.mid(scientific.indexOf(QLatin1Char('e')) + 1).toInt() + 1;
    const int kept = precision - integerDigits; // decimals kept; negative: tens, hundreds ...
    // The format's own decimals are then at least as tight a limit, so no rounding is needed
    // beforehand.
    if (kept >= std::max(0, format.decimals))
        return FormatCurrency(value, format);
    // 12345.67 at precision 3 has five integer digits, so kept is -2 and the scale 0.01: 123.4567
    // rounds to 123 and comes back as 12300. copysign restores the sign that picks the pattern.
    const double scale = std::pow(10.0, kept);
    return FormatCurrency(std::copysign(std::round(magnitude * scale) / scale, value), format);
}

QString FormatValue(const QVariant &value, const QString &mask)
{
    // A null prints as nothing, even when the mask has a section for zero.
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Whole numbers without a mask bypass the double, whose fifteen printed digits would cut a
        // long 64-bit value.
        if (mask.isEmpty() && value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float)
            return value.toString();
        return FormatFloat(mask, value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime:
        // Dates and times hand the mask to Qt, so it follows Qt's format letters and not the
        // placeholders used for numbers.
        return mask.isEmpty() ? value.toDateTime().toString(QStringLiteral("M/d/yyyy h:mm:ss AP"))
                              : value.toDateTime().toString(mask);
    case QMetaType::QDate:
        return mask.isEmpty() ? value.toDate().toString(QStringLiteral("M/d/yyyy")) : value.toDate().toString(mask);
    case QMetaType::QTime:
        return mask.isEmpty() ? value.toTime().toString(QStringLiteral("h:mm:ss AP")) : value.toTime().toString(mask);
    default:
        // The mask has no effect here, nor on a Boolean.
        return value.toString();
    }
}

} // namespace kwa::report
