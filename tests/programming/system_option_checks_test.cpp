/*
 * Calls the functions behind the option windows directly, with no table or driver. The Check
 * functions take an entered value and return the value to keep with a message, which is empty when
 * the entry stands. The Index and FromList functions turn a stored number into a list position and
 * back, with -1 for no selection.
 */
#include "programming/system_option_checks.h"

#include <gtest/gtest.h>

// The checks of the system option windows, without the windows.

namespace {

using namespace kwa::prg;

TEST(SystemOptionChecks, RegisterNumberIsOneTo24)
{
    // A missing number is refused like 0, 25 or -3, and each refusal puts 1 in its place.
    for (const QVariant &bad : {QVariant(0), QVariant(25), QVariant(), QVariant(QString()), QVariant(-3)}) {
        SCOPED_TRACE(bad.toString().toStdString());
        const OptionCheck check = CheckRegNum(bad);
        EXPECT_EQ(check.value.toInt(), 1);
        EXPECT_EQ(check.message, QStringLiteral("Valid range is 1-24"));
    }
    for (int good : {1, 24}) {
        const OptionCheck check = CheckRegNum(good);
        EXPECT_EQ(check.value.toInt(), good);
        EXPECT_TRUE(check.message.isEmpty());
    }
}

TEST(SystemOptionChecks, AmountsAreAtMost99999_99)
{
    // 99999.995 is refused although it is only half a cent over the limit.
    for (double bad : {100000.0, 99999.995}) {
        const OptionCheck check = CheckOptionAmount(bad);
        EXPECT_EQ(check.value.toDouble(), 99999.99);
        EXPECT_EQ(check.message, QStringLiteral("Max Value is 99999.99"));
    }
    // The limit itself passes, and a large negative amount comes back unchanged.
    for (double good : {99999.99, -250000.0, 0.0}) {
        const OptionCheck check = CheckOptionAmount(good);
        EXPECT_EQ(check.value.toDouble(), good);
        EXPECT_TRUE(check.message.isEmpty());
    }
    EXPECT_TRUE(CheckOptionAmount(QVariant()).message.isEmpty());
}

TEST(SystemOptionChecks, ListsStandForTheirNumbers)
{
    // Decimal point: any value but 0 shows "2"; OK stores 0 or 2.
    EXPECT_EQ(DecimalPointItems()[DecimalPointIndex(3)], QStringLiteral("2"));
    EXPECT_EQ(DecimalPointIndex(0), 0);
    EXPECT_EQ(DecimalPointFromList(1), 2);
    EXPECT_EQ(DecimalPointFromList(-1), 2); // typed text
    EXPECT_EQ(DecimalPointFromList(0), 0);

    // Lanes: value 2 shows the manual entry; 0 shows nothing and stays 0.
    EXPECT_EQ(TrackingMethodItems()[TrackingMethodIndex(2)], QStringLiteral("2 = Manual Seven Digit Entry"));
    EXPECT_EQ(TrackingMethodIndex(0), -1);
    EXPECT_EQ(TrackingMethodIndex(3), -1);
    // The number is the position plus one: -1 gives 0 and 0 gives 1.
    EXPECT_EQ(TrackingMethodFromList(-1), 0);
    EXPECT_EQ(TrackingMethodFromList(0), 1);

    // Default destination: with nothing selected the stored value stands.
    EXPECT_EQ(DefaultDestinationItems()[DefaultDestinationIndex(4)], QStringLiteral("4 = Track 2"));
    EXPECT_EQ(DefaultDestinationIndex(7), -1);
    // Here the position is the number itself. The second argument is the stored value to fall back
    // on, so 7 survives although the list has no entry for it.
    EXPECT_EQ(DefaultDestinationFromList(2, 7).toInt(), 2);
    EXPECT_EQ(DefaultDestinationFromList(-1, 7).toInt(), 7);
    EXPECT_TRUE(DefaultDestinationFromList(-1, QVariant()).isNull());
}

} // namespace
