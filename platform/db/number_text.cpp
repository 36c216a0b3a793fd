#include "platform/db/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace kwa::db {

char *shortestNumberText(char *first, char *last, double value)
{
    static constexpr double Scales[] = {1, 10, 100, 1000, 10000};
    // Below 10^15 a count has at most 15 digits, and every text of at most
    // 15 significant digits reads back as a number of its own.
    constexpr double Limit = 1e15;
    const double magnitude = std::fabs(value);
    if (!(magnitude > 0 && magnitude < Limit))
        return std::to_chars(first, last, value).ptr;
    int decimals = 0;
    std::uint64_t count = 0;
    for (;; ++decimals) {
        if (decimals == int(std::size(Scales)))
            return std::to_chars(first, last, value).ptr;
        const double product = magnitude * Scales[decimals];
        if (product >= Limit)
            return std::to_chars(first, last, value).ptr;
        // The nearest count, or one beside it: the test below takes only
        // the count that is the number.
        const double scaled = double(std::int64_t(product + 0.5));
        // The division rounds as reading the text "count / 10^decimals"
        // back does.
        if (scaled / Scales[decimals] == magnitude) {
            count = std::uint64_t(scaled);
            break;
        }
    }

    // The digits without their trailing zeros: value = digits * 10^exponent.
    int exponent = -decimals;
    while (count % 10 == 0) {
        count /= 10;
        ++exponent;
    }
    char digits[24];
    const int length = int(std::to_chars(digits, digits + sizeof digits, count).ptr - digits);
    const int scientificExponent = exponent + length - 1;

    // "d.ddde+XX" against the digits with the point or zeros they need.
    const int scientificLength = length + (length > 1 ? 1 : 0) + 2
        + (scientificExponent >= 100 || scientificExponent <= -100 ? 3 : 2);
    int fixedLength = 2 - exponent; // "0.", zeros, the digits
    if (exponent >= 0)
        fixedLength = length + exponent; // the digits, zeros
    else if (length + exponent > 0)
        fixedLength = length + 1; // the digits with the point among them

    char *out = first;
    if (value < 0)
        *out++ = '-';
    if (fixedLength <= scientificLength) {
        if (exponent >= 0) {
            for (int i = 0; i < length; ++i)
                *out++ = digits[i];
            for (int i = 0; i < exponent; ++i)
                *out++ = '0';
        } else if (length + exponent > 0) {
            const int whole = length + exponent;
            for (int i = 0; i < whole; ++i)
                *out++ = digits[i];
            *out++ = '.';
            for (int i = whole; i < length; ++i)
                *out++ = digits[i];
        } else {
            *out++ = '0';
            *out++ = '.';
            for (int i = 0; i < -exponent - length; ++i)
                *out++ = '0';
            for (int i = 0; i < length; ++i)
                *out++ = digits[i];
        }
        return out;
    }
    *out++ = digits[0];
    if (length > 1) {
        *out++ = '.';
        for (int i = 1; i < length; ++i)
            *out++ = digits[i];
    }
    *out++ = 'e';
    *out++ = scientificExponent < 0 ? '-' : '+';
    const int power = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    if (power >= 100)
        *out++ = char('0' + power / 100);
    *out++ = char('0' + power / 10 % 10);
    *out++ = char('0' + power % 10);
    return out;
}

} // namespace kwa::db
