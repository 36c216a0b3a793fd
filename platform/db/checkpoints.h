#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// When this process writes the log of a database file back into the file.
//
// A database file in WAL mode takes each commit into its log; a checkpoint
// copies the log's pages into the file and syncs both. The engine's own rule
// runs a checkpoint inside whichever commit grows the log past a thousand
// pages, so that one commit of many pays for the others. A database file this
// process opens on a thread with an event loop checkpoints instead once its
// commits have paused for a while (a timer, restarted while commits come),
// and at once, inside the commit, when its log grows past a large size (so
// that it never grows without bound while commits never pause). Other
// programs' connections keep their own rule. The log stays the engine's: a
// commit is as durable and a crash as safe as before; closing the last
// connection checkpoints what is left. Without an event loop (a command-line
// helper) the engine's own rule stands.
//
// Everything runs on the database's one thread.
namespace kwa::db {

struct CheckpointSettings
{
    // How long commits must pause before the log is checkpointed.
    int quietMs = 1000;
    // The size of log past which a commit checkpoints at once.
    qint64 capBytes = qint64(64) * 1024 * 1024;
};

// The settings of database files opened from now on (tests make them small).
CheckpointSettings checkpointSettings();
void setCheckpointSettings(const CheckpointSettings &settings);

// The single-shot timer a database's deferred checkpoint runs on.
class CheckpointTimer
{
public:
    virtual ~CheckpointTimer();
    // Runs the timer's action once, `ms` milliseconds from now (a timer that
    // runs already starts again).
    virtual void start(int ms) = 0;
    virtual bool isActive() const = 0;
};

// Makes a timer that runs `due` when it expires; it must not run it once the
// timer is destroyed.
using CheckpointTimerFactory = std::function<std::unique_ptr<CheckpointTimer>(std::function<void()> due)>;

// The timers of database files opened from now on: the event loop's unless a
// test sets its own (an empty factory puts the event loop's back). With a
// factory set, deferred checkpoints run also where no event loop is.
void setCheckpointTimerFactory(CheckpointTimerFactory factory);

} // namespace kwa::db
