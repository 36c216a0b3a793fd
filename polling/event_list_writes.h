#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace kwa::db {
class Database;
}

// Runs `work`, one short transaction on `db` that is undone whole when it
// fails, again while the database is busy (its write lock, or a row, held by
// another program for a moment), for up to 30 seconds on the program's clock;
// then throws an Exception that tells it in plain words, naming the `list`.
// Messages are not pumped between the tries (the pending flag may be held).
// Inside a transaction already open the work runs once: the one that opened
// it tries again.
void RetryEventListWhileBusy(
    const std::shared_ptr<kwa::db::Database> &db, const QString &list, const std::function<void()> &work);
