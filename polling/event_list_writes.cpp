#include "polling/event_list_writes.h"

#include "core/value_formats.h"
#include "platform/base/exception.h"
#include "platform/db/busy_wait.h"
#include "platform/db/database.h"
#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/idle.h"
#include "platform/eventloop/no_wait.h"
#include "platform/ui/message_dialogs.h"
#include "polling/comm_log.h"
#include "polling/history.h"
#include "polling/machine.h"
#include "polling/poll_clock.h"
#include "polling/poll_session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>

// The short wait of a write of the event lists while another program keeps
// the data folder busy: in all, and in tries (a row held by another program
// is refused at once, without the engine's wait).
namespace {

constexpr int BusyWaitMs = 300;
constexpr int BusyWaitTries = 30;

// The depth of TEventListTryOnce scopes (the program's one thread).
int g_tryOnce = 0;

// The engine's own wait for the write lock, cut to what is left of the short
// wait while it lasts.
class TBusyWaitLimit
{
public:
    explicit TBusyWaitLimit(kwa::db::Database *db)
        : m_db(db)
    { }
    ~TBusyWaitLimit()
    {
        if (m_db)
            kwa::db::setBusyWait(*m_db, -1);
    }
    TBusyWaitLimit(const TBusyWaitLimit &) = delete;
    TBusyWaitLimit &operator=(const TBusyWaitLimit &) = delete;
    void Set(int ms)
    {
        if (m_db)
            kwa::db::setBusyWait(*m_db, std::max(0, ms));
    }

private:
    kwa::db::Database *m_db;
};

// Why the `list` could not be written, in the program's words: only a
// database file the engine found busy is another program storing into the
// data folder; any other lock is a record or the table another user holds
// (a window open on another PC or in another program).
QString EventListHeldText(const QString &list, const kwa::db::EDBEngineError &e)
{
    if (e.busy())
        return QStringLiteral("The %1 list could not be written: another program on the data folder kept it busy. "
                              "Try again in a moment; if it stays busy, close the other programs that use the data "
                              "folder.")
            .arg(list);
    if (e.code() == kwa::db::ErrRecordLocked)
        return QStringLiteral("The %1 list could not be written: another user has one of its records open. Close "
                              "that record's window on the other PC (or in the other program), then try again.")
            .arg(list);
    return QStringLiteral("The %1 list could not be written: another user has the table open for their use alone. "
                          "Close its window on the other PC (or in the other program), then try again.")
        .arg(list);
}

} // namespace

TEventListTryOnce::TEventListTryOnce()
{
    ++g_tryOnce;
}

TEventListTryOnce::~TEventListTryOnce()
{
    --g_tryOnce;
}

void RetryEventListWhileBusy(
    const std::shared_ptr<kwa::db::Database> &db, const QString &list, const std::function<void()> &work)
{
    if (db && db->inTransaction()) {
        work();
        return;
    }
    TBusyWaitLimit limit(db.get());
    QElapsedTimer waited;
    waited.start();
    const bool once = g_tryOnce > 0;
    for (int tries = 1;; ++tries) {
        limit.Set(once ? 0 : BusyWaitMs - int(waited.elapsed()));
        try {
            work();
            return;
        } catch (const kwa::db::EDBEngineError &e) {
            if (e.code() != kwa::db::ErrTableLocked && e.code() != kwa::db::ErrRecordLocked)
                throw;
            if (once || tries >= BusyWaitTries || waited.elapsed() >= BusyWaitMs)
                throw EEventListBusy(EventListHeldText(list, e), e.busy());
        }
        kwa::eventloop::randomBusySleep();
    }
}

void LogFailedRun(const QString &machineId, const QString &why)
{
    try {
        TCommLogStart start;
        start.StartTime = PollNow();
        start.MachineId = machineId;
        start.CommType = SessionKindText(SkScript);
        try {
            if (std::unique_ptr<tMachine> machine = FindMachine(machineId)) {
                start.StoreNumber = machine->StoreNumber();
                start.MachineNumber = machine->MachineNumber();
            }
        } catch (const std::exception &) { }
        // The row whole in one write: never a start without its result.
        try {
            // Tried once, the engine not waiting either: the run that failed
            // goes on at once.
            const kwa::eventloop::NoWaitScope noWait;
            const kwa::db::EngineWaitOff engineWaitOff;
            FinishCommLogRow(0, start, start.StartTime, QStringLiteral("Failed"), why);
        } catch (const std::exception &error) {
            if (!IsCommLogHeld(error))
                throw;
            // Written once the log is free (the folder not busy, no other user
            // holding the log), waiting with the event loop
            // running; told with what it was if it cannot be (at once when
            // the program ends: nothing runs later).
            const auto tell = [start](const std::exception &notWritten) {
                kwa::ui::postMessage(CommLogErrorText(notWritten,
                    QStringLiteral("the row of the failed run of machine %1 at %2 was not written.")
                        .arg(start.MachineId,
                            DaysToDateTime(start.StartTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))));
            };
            QObject *app = QCoreApplication::instance();
            if (!app || kwa::eventloop::quitRequested()) {
                tell(error);
                return;
            }
            kwa::eventloop::runWhenIdle(app, [start, why, tell] {
                try {
                    FinishCommLogRow(0, start, start.StartTime, QStringLiteral("Failed"), why);
                } catch (const std::exception &later) {
                    tell(later);
                }
            });
        }
    } catch (const std::exception &) { }
}
