#include "core/value_formats.h"

#include <QDateTime>

#include <cfloat>
#include <ctime>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

TExtended ext(std::initializer_list<uint8_t> bytes)
{
    TExtended e;
    std::copy(bytes.begin(), bytes.end(), e.Bytes.begin());
    return e;
}

struct FloatCase
{
    double value;
    TExtended extended;
    bool real48Fits;
    TReal48 real48;
};

TEST(ValueFormats, KnownValuesInBothFormats)
{
    const FloatCase cases[] = {
        {0.0, ext({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true, {0, 0, 0, 0, 0, 0}},
        {1.0, ext({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}), true, {0x81, 0, 0, 0, 0, 0}},
        {-2.5, ext({0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}), true, {0x82, 0, 0, 0, 0, 0xA0}},
        {1e-300, ext({0x00, 0xC8, 0x9A, 0xC7, 0x17, 0xFE, 0x70, 0xAB, 0x1A, 0x3C}), true, {0, 0, 0, 0, 0, 0}},
        {1e300, ext({0x00, 0xE0, 0xAC, 0x03, 0x40, 0xE4, 0x21, 0xBF, 0xE3, 0x43}), false, {}},
        // 15 March 2024, 12:00 as a stored date-time.
        {45366.5, ext({0, 0, 0, 0, 0, 0x80, 0x36, 0xB1, 0x0E, 0x40}), true, {0x90, 0, 0, 0x80, 0x36, 0x31}},
    };
    for (const FloatCase &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DoubleToExtended(c.value), c.extended);
        EXPECT_EQ(ExtendedToDouble(c.extended), c.value);
        if (c.real48Fits) {
            EXPECT_EQ(DoubleToReal48(c.value), c.real48);
            if (c.value == 0.0 || std::fabs(c.value) > 1e-30) {
                EXPECT_EQ(Real48ToDouble(c.real48), c.value);
            }
        } else {
            EXPECT_THROW(DoubleToReal48(c.value), EOverflow);
        }
    }
}

TEST(ValueFormats, ExtendedSpecialValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ExtendedToDouble(DoubleToExtended(inf)), inf);
    EXPECT_EQ(ExtendedToDouble(DoubleToExtended(-inf)), -inf);
    EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::nan("")))));
    EXPECT_TRUE(std::signbit(ExtendedToDouble(DoubleToExtended(-0.0))));
    // Double subnormals become normal extended values and come back exactly.
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(ExtendedToDouble(DoubleToExtended(tiny)), tiny);
    EXPECT_EQ(ExtendedToDouble(DoubleToExtended(3 * tiny)), 3 * tiny);
    // Beyond the double range: infinity; far below it: zero.
    EXPECT_EQ(ExtendedToDouble(ext({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F - 1})), inf);
    EXPECT_EQ(ExtendedToDouble(ext({0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x00})), 0.0);
    // 1 + 2^-53 lies halfway between two doubles: ties go to the even one (1);
    // 1 + 3*2^-53 goes up to 1 + 2^-51.
    EXPECT_EQ(ExtendedToDouble(ext({0, 0x04, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})), 1.0);
    EXPECT_EQ(ExtendedToDouble(ext({0, 0x0C, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})), 1.0 + std::ldexp(1.0, -51));
}

// Where the compiler's long double is the 80-bit format, it serves as an
// independent oracle for random bit patterns of both widths.
TEST(ValueFormats, ExtendedAgreesWithHardwareFormat)
{
    if (LDBL_MANT_DIG != 64 || sizeof(long double) < 10)
        GTEST_SKIP() << "long double is not the 80-bit format here";
    std::mt19937_64 random(12345);
    for (int i = 0; i < 200000; ++i) {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, 8);
        if (std::isnan(d))
            continue;
        long double ld = d;
        TExtended expected;
        std::memcpy(expected.Bytes.data(), &ld, 10);
        ASSERT_EQ(DoubleToExtended(d), expected) << d;

        // Random extended values around the double range, subnormals included.
        TExtended e;
        uint64_t mantissa = random() | (uint64_t(1) << 63);
        const int exponent = 16383 - 1100 + int(random() % 2200);
        std::memcpy(e.Bytes.data(), &mantissa, 8);
        const unsigned se = unsigned(exponent) | (random() & 1 ? 0x8000u : 0u);
        e.Bytes[8] = uint8_t(se);
        e.Bytes[9] = uint8_t(se >> 8);
        long double source = 0;
        std::memcpy(&source, e.Bytes.data(), 10);
        ASSERT_EQ(ExtendedToDouble(e), double(source)) << double(source);
    }
}

TEST(ValueFormats, Int64ThroughExtendedIsExact)
{
    const int64_t values[] = {0, 1, -1, 255, -40000, (int64_t(1) << 53) + 1,
        std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
    for (int64_t v : values)
        EXPECT_EQ(ExtendedToInt64(Int64ToExtended(v)), v) << v;
    EXPECT_EQ(ExtendedToInt64(DoubleToExtended(2.5)), 2);
    EXPECT_EQ(ExtendedToInt64(DoubleToExtended(3.5)), 4);
    EXPECT_EQ(ExtendedToInt64(DoubleToExtended(-0.7)), -1);
    EXPECT_EQ(ExtendedToInt64(DoubleToExtended(1e30)), std::numeric_limits<int64_t>::max());
}

TEST(ValueFormats, CompareExtendedSeesBitsADoubleLoses)
{
    const TExtended big = Int64ToExtended((int64_t(1) << 60) + 1);
    const TExtended bigger = Int64ToExtended((int64_t(1) << 60) + 2);
    EXPECT_EQ(CompareExtended(big, bigger), 1);
    EXPECT_EQ(CompareExtended(bigger, big), 2);
    EXPECT_EQ(CompareExtended(DoubleToExtended(-3), DoubleToExtended(-2)), 1);
    EXPECT_EQ(CompareExtended(DoubleToExtended(-1), DoubleToExtended(0)), 1);
    EXPECT_EQ(CompareExtended(DoubleToExtended(0.0), DoubleToExtended(-0.0)), 0);
    EXPECT_EQ(CompareExtended(DoubleToExtended(std::nan("")), DoubleToExtended(1)), 0);
}

TEST(ValueFormats, Real48RoundingAndRange)
{
    // 0.1 rounded to 40 significant bits.
    const TReal48 tenth = {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C};
    EXPECT_EQ(DoubleToReal48(0.1), tenth);
    EXPECT_NEAR(Real48ToDouble(tenth), 0.1, 1e-12);
    EXPECT_EQ(Real48ToDouble(DoubleToReal48(1.7e38)), Real48ToDouble(DoubleToReal48(1.7e38)));
    EXPECT_NEAR(Real48ToDouble(DoubleToReal48(1.7e38)) / 1.7e38, 1.0, 1e-11);
    EXPECT_THROW(DoubleToReal48(std::numeric_limits<double>::infinity()), EOverflow);
    EXPECT_THROW(DoubleToReal48(1e39), EOverflow);
    // Exponent byte 0 is zero whatever follows.
    EXPECT_EQ(Real48ToDouble({0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0.0);
}

TEST(ValueFormats, DateTimeDays)
{
    const QDate base(1899, 12, 30);
    // Calendar values are wall-clock values in UTC form: no zone, no gaps.
    auto at = [](QDate date, QTime time) { return QDateTime(date, time, Qt::UTC); };
    struct Case
    {
        QDateTime when;
        double days;
    } cases[] = {
        {at(base, QTime(0, 0)), 0.0},
        {at(QDate(2024, 3, 15), QTime(12, 0)), 45366.5},
        {at(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
        {at(QDate(1900, 1, 1), QTime(18, 0)), 2.75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_DOUBLE_EQ(DateTimeToDays(c.when), c.days);
        EXPECT_EQ(DaysToDateTime(c.days), c.when);
    }
    // A time a hair before midnight rounds to the next day, also before the base.
    EXPECT_EQ(DaysToDateTime(1.9999999999), at(QDate(1900, 1, 1), QTime(0, 0)));
    EXPECT_EQ(DaysToDateTime(-1.9999999999), at(base, QTime(0, 0)));

    // The years 1 to 9999 and nothing beyond: no conversion of a huge value
    // to an integer day count.
    EXPECT_EQ(DaysToDateTime(-693593.5).date(), QDate(1, 1, 1));
    EXPECT_EQ(DaysToDateTime(2958465.5).date(), QDate(9999, 12, 31));
    for (double days : {-693594.0, 2958466.0, 1e300, -1e300, std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(days);
        EXPECT_FALSE(IsDateTimeInRange(days));
        EXPECT_FALSE(DaysToDateTime(days).isValid());
        EXPECT_FALSE(TDateTime::FromDays(days).isValid());
    }
}

TEST(ValueFormats, DayFractionIsATimeOfDayBelowOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double days;
        double fraction;
    } cases[] = {
        {45366.75, 0.75},
        {-0.25, 0.75},
        // The fraction of a tiny negative count rounds to 1: that is midnight.
        {-1e-17, 0.0},
        {-0.0, 0.0},
        {nan, 0.0},
        {inf, 0.0},
        {-inf, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days);
        const double fraction = DayFraction(c.days);
        EXPECT_EQ(fraction, c.fraction);
        // Taking the fraction again changes nothing.
        EXPECT_EQ(DayFraction(fraction), fraction);
    }
}

TEST(ValueFormats, DateTimeKeepsItsDaysExactly)
{
    // Finer than a millisecond, and both zeroes, stay as they are.
    const double fine = 45366.5 + 1e-9;
    EXPECT_EQ(TDateTime::FromDays(fine).Days(), fine);
    EXPECT_TRUE(std::signbit(TDateTime::FromDays(-0.0).Days()));
    // 0 is "never": no calendar value.
    EXPECT_FALSE(TDateTime().isValid());
    EXPECT_FALSE(TDateTime().ToDateTime().isValid());
    // A value that is a local time in a daylight-saving gap keeps its fields
    // for display: no zone enters the conversion.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const QDateTime gap(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC);
    const TDateTime kept = TDateTime::FromDays(45382.0 + 2.5 / 24.0);
    const QDateTime shown = kept.ToDateTime();
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    EXPECT_EQ(shown, gap);
    EXPECT_EQ(TDateTime(shown).Days(), kept.Days());
}

} // namespace
