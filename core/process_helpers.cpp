/*
 * Wraps the event loop's wait and builds fixed-width stamps, which sort as text in time order, and
 * shortened text.
 */
#include "core/process_helpers.h"

#include "platform/eventloop/event_loop.h"

EUserAbort::EUserAbort()
    : Exception(QStringLiteral("User Abort"))
{ }

void WaitPumpingMessages(int ms)
{
    kwa::eventloop::waitPumpingMessages(ms);
}

QString DateStamp(const QDateTime &when)
{
    return when.date().toString(QStringLiteral("yyyyMMdd"));
}

QString TimeStamp(const QDateTime &when)
{
    return when.time().toString(QStringLiteral("HHmmss"));
}

QString DateTimeStamp(const QDateTime &when)
{
    return DateStamp(when) + TimeStamp(when);
}

QString TruncateText(const QString &text, int n)
{
    // QString::left would return the whole text for a negative count.
    if (n <= 0)
        return {};
    return text.left(n);
}
