/*
 * Converts doubles to and from a 10-byte extended and a 6-byte real format, 64-bit integers to and
 * from the extended one, and day counts to and from QDateTime. split brings an extended value into
 * one normalised form for the conversions and the comparison, shiftRoundEven rounds away surplus
 * bits, and make assembles the bytes. DoubleToReal48 goes through the extended form to share that
 * rounding. Day counts start at BaseDate, and TDateTime treats 0 as no value.
 */
#include "core/value_formats.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

EOverflow::EOverflow()
    : Exception(QStringLiteral("Floating point overflow"))
{ }

namespace {

// A stored exponent of 16383 means 2^0, so 1.0 has this exponent and a mantissa of just TopBit.
constexpr int ExtBias = 16383;
constexpr uint64_t TopBit = uint64_t(1) << 63;

// An extended value taken apart: value = mantissa * 2^(exponent - 63).
struct Parts
{
    bool negative = false;
    int exponent = 0;
    uint64_t mantissa = 0;
    bool inf = false;
    bool nan = false;
};

uint64_t mantissaOf(const TExtended &v)
{
    uint64_t m = 0;
    for (int i = 7; i >= 0; --i)
        m = (m << 8) | v.Bytes[i];
    return m;
}

// Test inf, nan and a zero mantissa before using the exponent: it stays 0 for infinities and NaNs
// and says nothing about a zero. For other values the top mantissa bit is set.
Parts split(const TExtended &v)
{
    Parts p;
    const unsigned se = unsigned(v.Bytes[8]) | (unsigned(v.Bytes[9]) << 8);
    p.negative = se & 0x8000;
    const int e = int(se & 0x7FFF);
    p.mantissa = mantissaOf(v);
    if (e == 0x7FFF) {
        // The integer bit is ignored here; any other mantissa bit makes the value a NaN.
        if ((p.mantissa & ~TopBit) == 0)
            p.inf = true;
        else
            p.nan = true;
        return p;
    }
    // A zero exponent denotes the smallest exponent (denormals).
    p.exponent = (e == 0 ? 1 : e) - ExtBias;
    // Normalise (denormals, pseudo-denormals, unnormals) so the top bit is set.
    if (p.mantissa != 0) {
        const int shift = std::countl_zero(p.mantissa);
        p.mantissa <<= shift;
        p.exponent -= shift;
    }
    return p;
}

TExtended make(bool negative, int biasedExponent, uint64_t mantissa)
{
    TExtended r;
    for (int i = 0; i < 8; ++i)
        r.Bytes[i] = uint8_t(mantissa >> (8 * i));
    const unsigned se = (negative ? 0x8000u : 0u) | unsigned(biasedExponent & 0x7FFF);
    r.Bytes[8] = uint8_t(se);
    r.Bytes[9] = uint8_t(se >> 8);
    return r;
}

// m >> shift, rounded to nearest with ties to even; shift may exceed 63.
uint64_t shiftRoundEven(uint64_t m, int shift)
{
    if (shift <= 0)
        return m;
    // Beyond 64 even the largest m is below half a unit. A shift of exactly 64 can still round up
    // to 1, which the wide type below allows for.
    if (shift > 64)
        return 0;
    const unsigned __int128 wide = m;
    const unsigned __int128 kept = wide >> shift;
    const unsigned __int128 rest = wide - (kept << shift);
    const unsigned __int128 half = (unsigned __int128)1 << (shift - 1);
    uint64_t r = uint64_t(kept);
    // On a tie the odd result moves up: 5 >> 1 stays 2, while 7 >> 1 becomes 4.
    if (rest > half || (rest == half && (r & 1)))
        ++r;
    return r;
}

} // namespace

// Exact for every finite double, as 53 significant bits fit into 64 and the exponent range is
// wider.
TExtended DoubleToExtended(double value)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const bool negative = bits >> 63;
    const int e = int((bits >> 52) & 0x7FF);
    uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
    if (e == 0x7FF) {
        // Infinity keeps only the integer bit; a NaN keeps its payload and is quiet.
        if (frac == 0)
            return make(negative, 0x7FFF, TopBit);
        return make(negative, 0x7FFF, TopBit | (uint64_t(1) << 62) | (frac << 11));
    }
    if (e == 0 && frac == 0)
        return make(negative, 0, 0);
    int exponent;
    uint64_t m;
    if (e == 0) {
        exponent = -1022;
        m = frac;
        // Moves the highest set bit to bit 52, where a normal number has its implied bit. The
        // smallest subnormal, with frac 1, is shifted by 52 and gets the exponent -1074.
        const int shift = std::countl_zero(m) - 11;
        m <<= shift;
        exponent -= shift;
    } else {
        exponent = e - 1023;
        m = frac | (uint64_t(1) << 52);
    }
    return make(negative, exponent + ExtBias, m << 11);
}

double ExtendedToDouble(const TExtended &value)
{
    const Parts p = split(value);
    const uint64_t sign = p.negative ? TopBit : 0;
    if (p.nan) {
        // Drops the 11 bits that DoubleToExtended added below the payload; the quiet bit is set in
        // any case.
        const uint64_t payload = (p.mantissa >> 11) & ((uint64_t(1) << 52) - 1);
        return std::bit_cast<double>(sign | (uint64_t(0x7FF) << 52) | (uint64_t(1) << 51) | payload);
    }
    if (p.inf || (p.mantissa != 0 && p.exponent > 1023))
        return std::bit_cast<double>(sign | (uint64_t(0x7FF) << 52));
    if (p.mantissa == 0)
        return std::bit_cast<double>(sign);
    uint64_t bits;
    if (p.exponent >= -1022) {
        // 53 significant bits; a carry out of the mantissa lands in the
        // exponent field, which is exactly the right result (up to infinity).
        const uint64_t m53 = shiftRoundEven(p.mantissa, 11);
        // m53 has bit 52 set, which adds 1 to the exponent field, hence 1022 and not 1023. For 1.0
        // the field is 1022 + 1 = 1023.
        bits = (uint64_t(p.exponent + 1022) << 52) + m53;
    } else {
        // Subnormal: the units are 2^-1074.
        bits = shiftRoundEven(p.mantissa, 11 + (-1022 - p.exponent));
    }
    return std::bit_cast<double>(sign | bits);
}

TExtended Int64ToExtended(int64_t value)
{
    if (value == 0)
        return make(false, 0, 0);
    const bool negative = value < 0;
    // Negating as unsigned also works for -2^63, whose magnitude does not fit into int64_t.
    uint64_t m = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    const int shift = std::countl_zero(m);
    m <<= shift;
    return make(negative, 63 - shift + ExtBias, m);
}

// Rounds to nearest with ties to even, so 2.5 gives 2 and 3.5 gives 4. Values out of range stop at
// the nearest limit, and a NaN gives 0.
int64_t ExtendedToInt64(const TExtended &value)
{
    const Parts p = split(value);
    if (p.nan || p.mantissa == 0)
        return 0;
    if (p.inf || p.exponent >= 63) {
        // Only -2^63 itself fits among values of this size.
        return p.negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    // Below 2^-1 everything rounds to 0. At exponent -1 the shift is 64: 0.5 is a tie and gives 0,
    // 0.75 gives 1.
    const uint64_t magnitude = p.exponent < -1 ? 0 : shiftRoundEven(p.mantissa, 63 - p.exponent);
    if (p.negative)
        return magnitude >= TopBit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    // Rounding can carry a value just under 2^63 up to 2^63, so the limit is tested again.
    return magnitude >= TopBit ? std::numeric_limits<int64_t>::max() : int64_t(magnitude);
}

// Returns 1 when a is less, 2 when a is greater and 0 when they are equal. A NaN on either side
// also gives 0, so 0 alone does not prove equality.
uint8_t CompareExtended(const TExtended &a, const TExtended &b)
{
    const Parts x = split(a);
    const Parts y = split(b);
    if (x.nan || y.nan)
        return 0;
    // Order key of a magnitude: zero < finite (by exponent, mantissa) < infinity.
    auto magnitudeLess = [](const Parts &l, const Parts &r) {
        if (l.inf || r.inf)
            return !l.inf && r.inf;
        if (l.mantissa == 0 || r.mantissa == 0)
            return l.mantissa == 0 && r.mantissa != 0;
        if (l.exponent != r.exponent)
            return l.exponent < r.exponent;
        return l.mantissa < r.mantissa;
    };
    const bool xZero = !x.inf && x.mantissa == 0;
    const bool yZero = !y.inf && y.mantissa == 0;
    // Both zeros get sign 0, so -0 equals +0 and either lies between the negative and positive
    // values.
    const int xs = xZero ? 0 : (x.negative ? -1 : 1);
    const int ys = yZero ? 0 : (y.negative ? -1 : 1);
    if (xs != ys)
        return xs < ys ? 1 : 2;
    if (xs == 0)
        return 0;
    bool less = magnitudeLess(x, y);
    bool greater = magnitudeLess(y, x);
    // Of two negative values the one with the larger magnitude is the smaller.
    if (xs < 0)
        std::swap(less, greater);
    return less ? 1 : (greater ? 2 : 0);
}

// Byte 0 is the exponent, biased by 129, and 0 there means zero whatever the rest holds. The other
// bytes hold the fraction, lowest first, with the sign in the top bit. A first byte of 129 and
// zeros after it give 1.0.
double Real48ToDouble(const TReal48 &value)
{
    if (value[0] == 0)
        return 0.0;
    uint64_t frac = 0;
    for (int i = 5; i >= 1; --i)
        frac = (frac << 8) | value[i];
    const bool negative = frac & (uint64_t(1) << 39);
    frac &= (uint64_t(1) << 39) - 1;
    const double m = double((uint64_t(1) << 39) | frac); // exact: 40 bits
    const double r = std::ldexp(m, int(value[0]) - 129 - 39);
    return negative ? -r : r;
}

// Raises EOverflow for NaN, infinity and magnitudes that round to 2^127 or more; those too small
// become 0. For -1.5 byte 0 is 129 and byte 5 is 0xC0, the sign and the first fraction bit.
TReal48 DoubleToReal48(double value)
{
    if (std::isnan(value) || std::isinf(value))
        throw EOverflow();
    TReal48 r {};
    if (value == 0.0)
        return r;
    const TExtended ext = DoubleToExtended(value);
    Parts p = split(ext);
    // 40 significant bits (integer bit included).
    uint64_t m40 = shiftRoundEven(p.mantissa, 24);
    int exponent = p.exponent;
    // Rounding up from all ones gives 2^40, one bit too many. This is settled before the range
    // checks, since it raises the exponent.
    if (m40 == (uint64_t(1) << 40)) {
        m40 >>= 1;
        ++exponent;
    }
    const int biased = exponent + 129;
    if (biased > 255)
        throw EOverflow();
    if (biased < 1)
        return r; // too small for the format: 0
    r[0] = uint8_t(biased);
    uint64_t frac = m40 & ((uint64_t(1) << 39) - 1);
    if (p.negative)
        frac |= uint64_t(1) << 39;
    for (int i = 1; i <= 5; ++i) {
        r[i] = uint8_t(frac);
        frac >>= 8;
    }
    return r;
}

namespace {
const QDate BaseDate(1899, 12, 30);
constexpr qint64 MsPerDay = 86400000;
// 1 January 0001 and the day after 31 December 9999.
constexpr double FirstDay = -693593.0;
constexpr double PastLastDay = 2958466.0;
} // namespace

// The lower bound lies a whole day before FirstDay because negative fractions count forward:
// -693593.75 is still 1 January 0001, at 18:00.
bool IsDateTimeInRange(double days)
{
    // Both bounds are exclusive of NaN by the comparisons themselves.
    return days > FirstDay - 1.0 && days < PastLastDay;
}

double DayFraction(double days)
{
    if (!std::isfinite(days))
        return 0.0;
    const double fraction = days - std::floor(days);
    // For a tiny negative value such as -1e-20 the subtraction rounds to 1.0, which would break
    // the range from 0 up to but not including 1.
    return fraction < 1.0 ? fraction : 0.0;
}

double DateTimeToDays(const QDateTime &value)
{
    if (!value.isValid())
        return 0.0;
    const qint64 days = BaseDate.daysTo(value.date());
    const double fraction = double(value.time().msecsSinceStartOfDay()) / double(MsPerDay);
    // Before the base date the fraction still counts forward in the day:
    // -1.25 is the day -1 at 06:00.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

// The range check comes first, so NaN and huge values never reach the conversion to qint64. The
// date and time are labelled UTC without any shift.
QDateTime DaysToDateTime(double days)
{
    if (!IsDateTimeInRange(days))
        return QDateTime();
    const double whole = std::trunc(days);
    qint64 ms = std::llround(std::fabs(days - whole) * double(MsPerDay));
    QDate date = BaseDate.addDays(qint64(whole));
    if (ms >= MsPerDay) {
        // The time of day rounded up to midnight: the next day, whatever the sign.
        ms -= MsPerDay;
        date = date.addDays(1);
    }
    if (!date.isValid())
        return QDateTime();
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

TDateTime::TDateTime(const QDateTime &value)
    : m_days(DateTimeToDays(value))
{ }

QDateTime TDateTime::ToDateTime() const
{
    // An invalid QDateTime is stored as 0 and comes back invalid; midnight of the base date has
    // the same number and also reads as no value.
    return m_days == 0.0 ? QDateTime() : DaysToDateTime(m_days);
}

bool TDateTime::isValid() const
{
    return m_days != 0.0 && IsDateTimeInRange(m_days);
}

QString LongTimeFormat(const QLocale &locale)
{
    // Drops the zone's letters ("t" to "tttt") and the blanks before them;
    // quoted text stays as it is.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        // A doubled quote switches the state twice and so leaves it unchanged.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) {
            while (out.endsWith(QLatin1Char(' ')))
                out.chop(1);
            continue;
        }
        out += c;
    }
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("HH:mm:ss") : out;
}
