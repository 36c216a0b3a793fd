/*
 * Checks that a thrown exception, caught as its base type, gives back its text both as Unicode and
 * as UTF-8.
 */
#include "platform/base/exception.h"

#include <gtest/gtest.h>

namespace {
KWA_DECLARE_EXCEPTION(ETestFailure, Exception)
}

TEST(Exception, CarriesMessageAsTextAndUtf8)
{
    try {
        throw ETestFailure(QStringLiteral("Caf\u00e9 closed"));
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Caf\u00e9 closed"));
        EXPECT_STREQ(e.what(), "Caf\xc3\xa9 closed");
    }
}
