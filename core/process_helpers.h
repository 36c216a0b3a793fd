#pragma once

#include "platform/base/exception.h"

#include <QDateTime>
#include <QString>

// Small helpers every part of the program leans on: the message-pumping wait,
// the date and time stamps used in file names and logs, text truncation and the
// exception a cancelled user choice raises. All run on the program's one thread.

// Raised when the user cancels a choice (a model choice, a script's class, ...).
// Its message is "User Abort".
class EUserAbort : public Exception
{
public:
    EUserAbort();
};

// An exception whose cause the user has been told of already: it ends what
// was under way, and the program's exception handlers let it pass without a
// message of their own.
KWA_DECLARE_EXCEPTION(EAbort, Exception)

// Waits `ms` milliseconds while dispatching the events that arrive (timers,
// posted session events, user input), re-entrantly: the caller's state may change
// before it returns. Returns at once when the program is asked to quit; the
// request stays pending for the main loop. 0 or less dispatches what is pending
// once and returns.
void WaitPumpingMessages(int ms);

// "yyyymmdd": four-digit year, two-digit month and day.
QString DateStamp(const QDateTime &when);
// "hhnnss": 24-hour hour, minutes and seconds, two digits each.
QString TimeStamp(const QDateTime &when);
// The date stamp followed by the time stamp: 14 digits, no separator.
QString DateTimeStamp(const QDateTime &when);

// The first n characters of the text; all of it when it is shorter, nothing when
// n is 0 or less.
QString TruncateText(const QString &text, int n);
