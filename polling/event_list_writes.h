#pragma once

#include "platform/base/exception.h"

#include <QString>

#include <functional>
#include <memory>

namespace kwa::db {
class Database;
}

// An event list could not be written through the short wait of
// RetryEventListWhileBusy: another program on the data folder kept it busy,
// or another user holds one of its records or the whole table. The message
// says which in plain words.
class EEventListBusy : public Exception
{
public:
    using Exception::Exception;
    EEventListBusy(const QString &message, bool folderBusy)
        : Exception(message), m_folderBusy(folderBusy)
    { }
    // True: the local database file was busy (another program storing into
    // the data folder); false: another user holds a record or the table.
    bool folderBusy() const { return m_folderBusy; }

private:
    bool m_folderBusy = true;
};

// Runs `work`, one short transaction on `db` that is undone whole when it
// fails, again while the database is busy (its write lock, or a row, held by
// another program for a moment), for a short wait in all (a few hundred
// milliseconds, the engine's own wait included: the windows never freeze
// longer); then throws EEventListBusy naming the `list`. Messages are not
// pumped between the tries (the pending flag may be held). Inside a
// transaction already open the work runs once: the one that opened it tries
// again. Inside a TEventListTryOnce the work is tried once, without waiting.
void RetryEventListWhileBusy(
    const std::shared_ptr<kwa::db::Database> &db, const QString &list, const std::function<void()> &work);

// While one lives, the writes of the event lists on this thread are tried
// once each, the engine's wait for a busy folder left out: a write that has a
// timer step of its own to try again (an event's update, its move into the
// history) never waits on the event-loop thread.
class TEventListTryOnce
{
public:
    TEventListTryOnce();
    ~TEventListTryOnce();
    TEventListTryOnce(const TEventListTryOnce &) = delete;
    TEventListTryOnce &operator=(const TEventListTryOnce &) = delete;
};

// How long, on the program's clock, an event that has ended waits for a busy
// data folder to go into the history before the user is told that it waits.
constexpr double EventListBusySeconds = 30.0;
