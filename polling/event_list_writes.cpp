#include "polling/event_list_writes.h"

#include "platform/base/exception.h"
#include "platform/db/database.h"
#include "platform/eventloop/event_loop.h"
#include "polling/comm_log.h"
#include "polling/history.h"
#include "polling/machine.h"
#include "polling/poll_clock.h"
#include "polling/poll_session.h"

// How long, on the program's clock, and how many times a short write of the
// event lists is tried again while another program keeps the data folder
// busy. The engine waits a few seconds of its own in each try.
namespace {

constexpr double BusyRetrySeconds = 30.0;
constexpr int BusyRetryTries = 200;

} // namespace

void RetryEventListWhileBusy(
    const std::shared_ptr<kwa::db::Database> &db, const QString &list, const std::function<void()> &work)
{
    if (db && db->inTransaction()) {
        work();
        return;
    }
    const double started = PollNow();
    for (int tries = 1;; ++tries) {
        try {
            work();
            return;
        } catch (const kwa::db::EDBEngineError &e) {
            if (e.code() != kwa::db::ErrTableLocked && e.code() != kwa::db::ErrRecordLocked)
                throw;
            if (tries >= BusyRetryTries || (PollNow() - started) * 86400.0 >= BusyRetrySeconds)
                throw Exception(QStringLiteral("The %1 list could not be written: another program on the data "
                                               "folder kept it busy for %2 seconds. Try again in a moment; if it "
                                               "stays busy, close the other programs that use the data folder.")
                                    .arg(list)
                                    .arg(int(BusyRetrySeconds)));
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
        const int id = AppendCommLogRow(start);
        FinishCommLogRow(id, start.StartTime, QStringLiteral("Failed"), why);
    } catch (const std::exception &) { }
}
