/*
 * Checks the stamps, text truncation, the abort exception and the message-pumping wait against
 * fixed expectations. The first three are plain calls, while the wait is tried inside the
 * application's own event loop, so a QCoreApplication must exist before that test starts.
 */
#include "core/process_helpers.h"
#include "platform/eventloop/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

TEST(Stamps, DateTimeStampIsTheDateThenTheTimeWithLeadingZeros)
{
    const QDateTime when(QDate(2024, 1, 31), QTime(9, 5, 7));
    EXPECT_EQ(DateStamp(when), QStringLiteral("20240131"));
    EXPECT_EQ(TimeStamp(when), QStringLiteral("090507"));
    EXPECT_EQ(DateTimeStamp(when), QStringLiteral("20240131090507"));
    // The hour is on the 24-hour clock.
    EXPECT_EQ(TimeStamp(QDateTime(QDate(2024, 12, 1), QTime(23, 59, 0))), QStringLiteral("235900"));
}

// A count past the end gives the whole text. A count of -1 gives an empty one, unlike
// QString::left, which returns the whole string for it.
TEST(TruncateText, KeepsTheFirstCharacters)
{
    const struct
    {
        QString text;
        int n;
        QString expected;
    } cases[] = {
        {QStringLiteral("ABCDEF"), 3, QStringLiteral("ABC")},
        {QStringLiteral("AB"), 3, QStringLiteral("AB")},
        {QStringLiteral("ABC"), 3, QStringLiteral("ABC")},
        {QStringLiteral("ABC"), 0, QString()},
        {QStringLiteral("ABC"), -1, QString()},
        {QString(), 5, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + std::to_string(c.n));
        EXPECT_EQ(TruncateText(c.text, c.n), c.expected);
    }
}

TEST(UserAbort, CarriesItsMessageAndIsAnException)
{
    try {
        throw EUserAbort();
    } catch (const Exception &error) {
        EXPECT_EQ(error.message(), QStringLiteral("User Abort"));
    }
}

// A quit asked for during a wait ends it early and stays pending for the main
// loop, which then ends with the quit's exit code.
TEST(WaitPumpingMessages, ZeroReturnsAndAQuitEndsAWait)
{
    bool zeroReturned = false;
    qint64 waited = -1;
    bool pendingAfterWait = false;
    // Should the quit get lost, the guard ends the loop after 30 seconds with -99, so the test
    // fails on the code instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    guard.start(30000);
    QTimer::singleShot(0, [&] {
        WaitPumpingMessages(0);
        zeroReturned = true;
        // The quit falls due 20 ms into a wait of 20000 ms. An elapsed time below 10000 therefore
        // shows an early end, with room for a slow machine.
        QTimer::singleShot(20, [] { kwa::eventloop::requestQuit(7); });
        QElapsedTimer clock;
        clock.start();
        WaitPumpingMessages(20000);
        waited = clock.elapsed();
        pendingAfterWait = kwa::eventloop::quitRequested();
    });
    const int code = QCoreApplication::exec();

    EXPECT_TRUE(zeroReturned);
    EXPECT_EQ(code, 7);
    EXPECT_GE(waited, 0);
    EXPECT_LT(waited, 10000);
    EXPECT_TRUE(pendingAfterWait);
}
