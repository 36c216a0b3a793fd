#pragma once

#include "platform/base/exception.h"

#include <QDateTime>
#include <QLocale>

#include <array>
#include <cstdint>

// Binary number formats of the stored records, converted by hand so that
// nothing depends on the width of the compiler's `long double`.

// A value too large for the target format.
class EOverflow : public Exception
{
public:
    EOverflow();
};

// An 80-bit extended float as stored: bytes 0-7 the 64-bit mantissa with an
// explicit integer bit (little-endian), bytes 8-9 the sign (top bit) and the
// 15-bit exponent biased by 16383.
struct TExtended
{
    std::array<uint8_t, 10> Bytes {};

    bool operator==(const TExtended &) const = default;
};

// Exact: every double, its zeroes, subnormals, infinities and NaNs have an
// extended form.
TExtended DoubleToExtended(double value);
// Rounded to nearest, ties to even; overflow gives an infinity, underflow a
// subnormal or zero. Pseudo-denormals and unnormals are read by their value.
double ExtendedToDouble(const TExtended &value);
// Exact: the 64-bit mantissa holds every 64-bit integer.
TExtended Int64ToExtended(int64_t value);
// Rounded to the nearest integer (ties to even); NaN gives 0, and values
// beyond the 64-bit range give the nearest end of the range.
int64_t ExtendedToInt64(const TExtended &value);
// Exact numeric order of two extended values: 1 when a < b, 2 when a > b,
// else 0 (also when either is NaN). Both zeroes are equal.
uint8_t CompareExtended(const TExtended &a, const TExtended &b);

// The 6-byte real of the 48-bit format: byte 0 the exponent biased by 129 (0
// means the value 0), bytes 1-5 the 39-bit fraction (little-endian) with the
// sign in the top bit of byte 5. Every such value is exact in a double.
using TReal48 = std::array<uint8_t, 6>;
double Real48ToDouble(const TReal48 &value);
// Rounded to 40 significant bits, ties to even; values too small for the
// format become 0. Raises EOverflow for values too large, infinities and NaN.
TReal48 DoubleToReal48(double value);

// Date-times are stored as days since 30 December 1899; the fraction is the
// time of day (also for days before the base, as -1.25 is 29 December 1899,
// 06:00). The stored value is a double, kept exactly as read and written back
// bit for bit (sub-millisecond fractions and -0.0 included); it is turned into
// a calendar date and time only for display, as a wall-clock value in no time
// zone, so that neither the machine's zone nor its daylight-saving gaps touch
// it. The value 0 stands for "no date" (never).
class TDateTime
{
public:
    constexpr TDateTime() = default;
    static constexpr TDateTime FromDays(double days)
    {
        TDateTime t;
        t.m_days = days;
        return t;
    }
    // The date and time fields as they stand (no zone conversion), to the
    // millisecond; an invalid QDateTime gives 0.
    TDateTime(const QDateTime &value); // NOLINT: converts implicitly
    double Days() const { return m_days; }
    // For display: the calendar value in UTC form (no zone, no gaps); invalid
    // for 0 and for values outside the years 1 to 9999.
    QDateTime ToDateTime() const;
    operator QDateTime() const { return ToDateTime(); } // NOLINT: converts implicitly
    // Not 0 and within the years 1 to 9999.
    bool isValid() const;

    friend bool operator==(TDateTime a, TDateTime b) { return a.m_days == b.m_days; }
    friend bool operator==(TDateTime a, const QDateTime &b) { return a == TDateTime(b); }

private:
    double m_days = 0.0;
};

// The locale's long time format without its time zone ("h:mm:ss AP" for
// "h:mm:ss AP t"): stored times are wall-clock times that carry no zone.
QString LongTimeFormat(const QLocale &locale = QLocale());

// True for finite day counts within the years 1 to 9999.
bool IsDateTimeInRange(double days);
// The part of a day count past its whole days (rounded down), in [0, 1): the
// time of day that schedules and the calendar keep. A count a hair below a
// whole day, whose fraction rounds to 1, gives midnight (0), as do NaN and
// the infinities.
double DayFraction(double days);
// The wall-clock fields of the value, to the millisecond; 0 for an invalid one.
double DateTimeToDays(const QDateTime &value);
// The calendar value in UTC form, rounded to the millisecond; an invalid
// QDateTime for values outside the years 1 to 9999 and for NaN.
QDateTime DaysToDateTime(double days);
