#include "platform/db/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

using kwa::db::shortestNumberText;

namespace {

// The text std::to_chars writes for a number, and the one written here.
std::string expected(double value)
{
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string written(double value)
{
    char text[64];
    return std::string(text, shortestNumberText(text, text + sizeof text, value));
}

} // namespace

TEST(NumberTextTest, WritesWhatTheStandardLibraryWrites)
{
    // Where the fixed and the scientific forms change places or tie, the
    // smallest and largest counts taken, zero, and numbers the quick way
    // leaves to the library.
    for (const double value : {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -1234.56, 12.3, 0.01, 0.05, 0.1, 0.001, 0.0001,
             0.00012, 0.00001, 1e-5, 1.5e-5, 100.0, 1000.0, 10000.0, 100000.0, 120000.0, 1e6, 1.2e7, 1e14,
             123456789012345.0, 999999999999999.0, 1e15, 1e15 + 2, 12345678901234.5, 1234567890123.45,
             99999999999.9999, 0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 9007199254740993.0,
             -0.0001, -100000.0, 4.35, 0.07, 1.005, 8.1e-3})
        EXPECT_EQ(written(value), expected(value)) << expected(value);
}

TEST(NumberTextTest, CountsOfDecimalsAndAnyBitsWriteAsTheLibraryDoes)
{
    // Every count of up to 0.1 million in units to millionths, then counts
    // of any size in either sign, numbers of any bits and powers of ten of
    // every size.
    static constexpr double Scales[] = {1, 10, 100, 1000, 10000, 100000, 1e6};
    int mismatches = 0;
    const auto check = [&mismatches](double value) {
        if (!std::isfinite(value) || written(value) == expected(value))
            return;
        if (++mismatches <= 10)
            ADD_FAILURE() << "written " << written(value) << ", expected " << expected(value);
    };
    for (std::int64_t count = -100000; count <= 100000; ++count) {
        for (const double scale : Scales)
            check(double(count) / scale);
    }
    std::mt19937_64 random(20261216);
    for (int i = 0; i < 300000; ++i) {
        const std::uint64_t count = random() % (std::uint64_t(1) << (random() % 56));
        const double value = double(count) / Scales[random() % std::size(Scales)];
        check(random() % 2 ? value : -value);
        const std::uint64_t bits = random();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);
        check(any);
        check(double(count) * std::pow(10.0, int(random() % 40) - 20));
    }
    EXPECT_EQ(mismatches, 0);
}
