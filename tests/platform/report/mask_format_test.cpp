// Display masks: each case is a value, a mask and the text it must print.
#include "platform/report/mask_format.h"
#include "tests/support/qt_printers.h"

#include <QDate>

#include <cctype>
#include <string>
#include <utility>

#include <gtest/gtest.h>

using kwa::report::CurrencyFormat;
using kwa::report::FormatCurrency;
using kwa::report::FormatFloat;
using kwa::report::FormatValue;

namespace {

// One row of the tables below. The value and mask also make up the test's name, so a pair may
// occur only once within a suite.
struct MaskCase
{
    double value;
    const char *mask;
    const char *text;
};

class MaskFormat : public ::testing::TestWithParam<MaskCase>
{ };

// A text as a test name: letters and digits as they are, every other sign as
// a word, a run of one sign counted ("##,#" gives "Hash2_Comma_Hash").
std::string Spelt(const std::string &text)
{
    // Googletest takes only letters, digits and underscores in a parameter name, so signs need
    // words.
    static const std::pair<char, const char *> words[] = {{'-', "Minus"}, {'+', "Plus"}, {'.', "Dot"},
        {',', "Comma"}, {'$', "Dollar"}, {'#', "Hash"}, {'%', "Percent"}, {';', "Semicolon"}, {'(', "Open"},
        {')', "Close"}, {'\'', "Quote"}, {'"', "DoubleQuote"}, {' ', "Space"}, {':', "Colon"}};
    std::string name;
    // Each pass takes one run, from i up to end. "0.00E+00" splits into "0", ".", "00E", "+" and
    // "00" and becomes "0_Dot_00E_Plus_00".
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        std::size_t end = i + 1;
        // The cast is needed because isalnum is undefined for a negative char.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
                ++end;
            name += (name.empty() ? "" : "_") + text.substr(i, end - i);
        } else {
            while (end < text.size() && text[end] == c)
                ++end;
            // A sign missing from the table keeps this fallback, its character code, so it still
            // yields a valid name.
            std::string word = "Sign" + std::to_string(static_cast<unsigned char>(c));
            for (const auto &[sign, spelt] : words)
                if (sign == c)
                    word = spelt;
            name += (name.empty() ? "" : "_") + word + (end - i > 1 ? std::to_string(end - i) : "");
        }
        // end is at least i + 1, so the loop moves on with every pass.
        i = end;
    }
    return name;
}

// "0_Dot_5_in_Dollar_Hash3_Comma_Hash3_Comma_Hash3_Dot_00": the value and the mask.
std::string CaseName(const ::testing::TestParamInfo<MaskCase> &info)
{
    // Fifteen digits keep 1234567890123 out of exponent form and near values apart; the default of
    // six would shorten both.
    return Spelt(QString::number(info.param.value, 'g', 15).toStdString()) + "_in_" + Spelt(info.param.mask);
}

TEST_P(MaskFormat, PrintsTheExpectedText)
{
    const MaskCase &c = GetParam();
    EXPECT_EQ(FormatFloat(QString::fromLatin1(c.mask), c.value), QString::fromLatin1(c.text))
        << c.value << " with " << c.mask;
}

// A # prints no leading zero, so 0.5 gives "$.50", while the 0 places after the point are filled.
// Digits beyond the mask's places are kept with their commas, and a minus goes before the dollar
// sign. -0.004 rounds to zero and loses its sign.
INSTANTIATE_TEST_SUITE_P(Amounts, MaskFormat,
    ::testing::Values(MaskCase {0.5, "$###,###,###.00", "$.50"}, MaskCase {0, "$###,###,###.00", "$.00"},
        MaskCase {1234567.891, "$###,###,###.00", "$1,234,567.89"}, MaskCase {12, "$###,###,###.00", "$12.00"},
        MaskCase {-5.5, "$###,###,###.00", "-$5.50"}, MaskCase {999.995, "$###,###,###.00", "$1,000.00"},
        MaskCase {1234567890123.0, "$###,###,###.00", "$1,234,567,890,123.00"},
        MaskCase {0.004, "$###,###,###.00", "$.00"}, MaskCase {-0.004, "$###,###,###.00", "$.00"}),
    CaseName);

// The percent sign is plain text and does not multiply by 100. 2.675 gives 2.68 although its
// binary value lies just below the half, so rounding goes by the decimal digits. Places fill from
// the right: 123456 in "##-##" puts 56 after the dash and the surplus digits before it.
INSTANTIATE_TEST_SUITE_P(PercentsAndQuantities, MaskFormat,
    ::testing::Values(MaskCase {12.345, "####.0%", "12.3%"}, MaskCase {0.04, "####.0%", ".0%"},
        MaskCase {5, "0.00%", "5.00%"}, MaskCase {0, "0.00%", "0.00%"}, MaskCase {12.5, "###.00", "12.50"},
        MaskCase {1234.5, "#,###,###.000", "1,234.500"}, MaskCase {0.25, "#,###,###.000", ".250"},
        MaskCase {1234.5, "#,###,###.00", "1,234.50"}, MaskCase {2.675, "0.00", "2.68"},
        MaskCase {0.125, "0.00", "0.13"}, MaskCase {7, "#.##", "7"}, MaskCase {7.1, "#.##", "7.1"},
        MaskCase {0, "#", ""}, MaskCase {0, "0", "0"}, MaskCase {42, "000", "042"},
        MaskCase {1234, "##-##", "12-34"}, MaskCase {123456, "##-##", "1234-56"}),
    CaseName);

// Sections serve positive, negative and zero values in that order. 0.001 rounds to zero in the
// first section and so takes the third. A negative section prints no minus of its own, but an
// empty one falls back to the first section with a minus. Quoted signs are text, and E- shows a
// sign only for negative exponents.
INSTANTIATE_TEST_SUITE_P(SectionsLiteralsAndExponents, MaskFormat,
    ::testing::Values(MaskCase {5, "#,##0.00;(#,##0.00);Zero", "5.00"},
        MaskCase {-1234.5, "#,##0.00;(#,##0.00);Zero", "(1,234.50)"},
        MaskCase {0, "#,##0.00;(#,##0.00);Zero", "Zero"}, MaskCase {0.001, "#,##0.00;(#,##0.00);Zero", "Zero"},
        MaskCase {-3, "0;;Nothing", "-3"}, MaskCase {3, "'Total: '0.0", "Total: 3.0"},
        MaskCase {3, "\"#\"0", "#3"}, MaskCase {1234.5, "0.00E+00", "1.23E+03"},
        MaskCase {0.00012, "0.0E-00", "1.2E-04"}, MaskCase {12345, "0.0E-0", "1.2E4"}),
    CaseName);

// At a precision the value is rounded once, to its significant digits or to
// the format's decimals, whichever comes first.
TEST(FormatCurrency, PrecisionLimitsTheSignificantDigits)
{
    const CurrencyFormat dollars;
    const struct
    {
        // Ten digits leave two decimals for 12345678.125 but only one for 141093474.43, which
        // becomes 474.4 and prints as 474.40. With eleven digits before the point, 12345678901
        // loses its last one.
        double value;
        const char *text;
    } cases[] {{3.3333333, "$3.33"}, {12345678.125, "$12,345,678.13"}, {141093474.43, "$141,093,474.40"},
        {-141093474.46, "-$141,093,474.50"}, {999999999.99, "$1,000,000,000.00"},
        {12345678901.0, "$12,345,678,900.00"}, {0.004, "$0.00"}, {0, "$0.00"}};
    for (const auto &c : cases)
        EXPECT_EQ(FormatCurrency(c.value, dollars, 10), QLatin1String(c.text)) << c.value;
    // Without a precision every digit stays.
    EXPECT_EQ(FormatCurrency(141093474.43, dollars), QStringLiteral("$141,093,474.43"));
}

TEST(FormatValue, NumbersTakeTheMaskOtherValuesTheirText)
{
    EXPECT_EQ(FormatValue(QVariant(0.5), QStringLiteral("$###,###,###.00")), QStringLiteral("$.50"));
    // Integers take the mask just as doubles do.
    EXPECT_EQ(FormatValue(QVariant(qint64(1234)), QStringLiteral("#,###")), QStringLiteral("1,234"));
    // With an empty mask a number prints its plain digits, without commas.
    EXPECT_EQ(FormatValue(QVariant(qint64(1234)), QString()), QStringLiteral("1234"));
    EXPECT_EQ(FormatValue(QVariant(QStringLiteral("abc")), QStringLiteral("0.00")), QStringLiteral("abc"));
    // An invalid variant prints as nothing, not as a masked zero.
    EXPECT_EQ(FormatValue(QVariant(), QStringLiteral("0.00")), QString());
    EXPECT_EQ(FormatValue(QVariant(QDate(2026, 3, 4)), QString()), QStringLiteral("3/4/2026"));
}

} // namespace
