#pragma once

// Shared set-up of the polling tests: a temporary root with the data alias, the
// polling classes registered, a clock the test moves, a stand-in session
// controller that ends every session at once, and a small register driver.

#include "core/global_databases.h"
#include "core/object_record.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/test_answers.h"
#include "polling/action.h"
#include "polling/history.h"
#include "polling/machine.h"
#include "polling/poll_clock.h"
#include "polling/polling_hooks.h"
#include "polling/polling_startup.h"
#include "polling/script.h"
#include "polling/session_starter.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"
#include "tests/platform/db/engines.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// --- a small register driver -------------------------------------------------

#define POLL_FAKE_PRG(Class, Name)                                                                           \
    class Class : public tEcrPrg                                                                             \
    {                                                                                                        \
        KWA_OBJECT(Class, tEcrPrg)                                                                           \
    public:                                                                                                  \
        QString PrgName() const override { return QStringLiteral(Name); }                                    \
    };
POLL_FAKE_PRG(tPollTestPrgItems, "Items")
POLL_FAKE_PRG(tPollTestPrgKeys, "Function Keys")
POLL_FAKE_PRG(tPollTestPrgTax, "Tax Table")
#undef POLL_FAKE_PRG

#define POLL_FAKE_RPT(Class, Name)                                                                           \
    class Class : public tEcrRpt                                                                             \
    {                                                                                                        \
        KWA_OBJECT(Class, tEcrRpt)                                                                           \
    public:                                                                                                  \
        QString RptName() const override { return QStringLiteral(Name); }                                    \
    };
POLL_FAKE_RPT(tPollTestRptFncl, "Financial")
POLL_FAKE_RPT(tPollTestRptPlu, "PLU")
#undef POLL_FAKE_RPT

// A firmware-like leaf with three programs and two reports.
class tPollTestEcr : public tEcrKwa
{
    KWA_OBJECT(tPollTestEcr, tEcrKwa)
public:
    void Create(TObject *owner) override
    {
        tEcrKwa::Create(owner);
        AddPrg(std::unique_ptr<tEcrPrg>(new tPollTestPrgItems()));
        AddPrg(std::unique_ptr<tEcrPrg>(new tPollTestPrgKeys()));
        AddPrg(std::unique_ptr<tEcrPrg>(new tPollTestPrgTax()));
        AddRpt(std::unique_ptr<tEcrRpt>(new tPollTestRptFncl()));
        AddRpt(std::unique_ptr<tEcrRpt>(new tPollTestRptPlu()));
    }
    QString ModelName() const override { return QStringLiteral("3000"); }
    QString RomName() const override { return QStringLiteral("9.99"); }
    void GetModel(tEcr *&chosen) override { chosen = this; }

protected:
    tPollTestEcr() = default;
};

// Another firmware-like leaf of the same model.
class tPollTestEcr2 : public tPollTestEcr
{
    KWA_OBJECT(tPollTestEcr2, tPollTestEcr)
public:
    QString RomName() const override { return QStringLiteral("9.98"); }

protected:
    tPollTestEcr2() = default;
};

inline void RegisterPollTestClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterPollingClasses();
    for (const TClassRef *cls : {&tPollTestPrgItems::StaticClass(), &tPollTestPrgKeys::StaticClass(),
             &tPollTestPrgTax::StaticClass()})
        RegisterPrgStreamable(*cls);
    for (const TClassRef *cls : {&tPollTestRptFncl::StaticClass(), &tPollTestRptPlu::StaticClass()})
        RegisterRptStreamable(*cls);
    RegisterEcrStreamable(tPollTestEcr::StaticClass());
    RegisterEcrStreamable(tPollTestEcr2::StaticClass());
}

// --- a stand-in session controller -----------------------------------------------

// Records every start; unless held, ends each session from the event loop
// (as a real session does) with the given status, then frees the port and
// starts its next event.
class TStandInSessions : public ISessionStarter
{
public:
    struct Start
    {
        QString MachineId;
        QString EventId;
        QString Port;
        QString ScriptId;
        QString SchedId;
        QString ItemName;
    };

    std::vector<Start> starts;
    QStringList cancelled;
    bool hold = false;
    int endStatus = HsSuccessful;
    int running = 0;

    void StartNewSessionHistory(std::unique_ptr<tMachine> machine, std::unique_ptr<tHistoryEvent> event) override
    {
        std::shared_ptr<tHistoryEvent> held(std::move(event));
        starts.push_back({machine->MachineId(), held->HisEvId, held->ComPort, held->ScriptId, held->SchedId,
            held->Action() ? held->Action()->ItemName() : QString()});
        ++running;
        if (hold)
            return;
        const QString machinePort = machine->CommPort();
        QTimer::singleShot(0, [this, held, machinePort] { End(held, machinePort); });
    }

    void CancelMachineSession(const QString &machineId) override { cancelled.append(machineId); }

    void End(const std::shared_ptr<tHistoryEvent> &event, const QString &machinePort)
    {
        tHistory &queue = HistoryQueue();
        event->Status = endStatus;
        event->Step = HsPolling;
        event->Location = QStringLiteral("History");
        queue.UpdateEvent(*event);
        event->CallBack(endStatus == HsSuccessful ? 2 : 4);
        --running;
        queue.SetPortBusy(event->ComPort, false);
        queue.StartPort(machinePort);
    }
};

// Dispatches events until the condition holds (true) or a generous limit
// passes (false); never a measure of speed. Sleeps between events instead of
// spinning, and looks at the condition every `lookMs`, so that neither the
// look nor the waiting takes the processor from the sessions and their
// registers. Runs no event loop of its own (the depth of the steps' waits is
// unchanged).
inline bool PumpUntil(const std::function<bool()> &done, int limitMs = 20000, int lookMs = 5)
{
    QDeadlineTimer deadline(limitMs);
    bool due = true;
    QTimer look;
    look.setInterval(lookMs);
    QObject::connect(&look, &QTimer::timeout, [&due] { due = true; });
    look.start();
    for (;;) {
        if (due) {
            due = false;
            if (done())
                return true;
            if (deadline.hasExpired())
                return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// --- the fixture -----------------------------------------------------------------------

class PollingTest : public ::testing::Test
{
protected:
    // The engine of the data folders: SQLite unless a suite runs on each.
    virtual EngineKind Engine() const { return EngineKind::SQLite; }

    void SetUp() override
    {
        RegisterPollTestClasses();
        root = std::make_unique<TempRoot>();
        KWA_USE_ENGINE(scope, Engine(), root->path());
        root->makeDir(QStringLiteral("Program Files/Borland/Common Files/BDE"));
        dataFolder = root->makeDir(QStringLiteral("Data"));
        auto config = kwa::dbconfig::EngineConfig::load();
        config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"),
            QStringLiteral("PATH:") + kwa::paths::toWindows(dataFolder));
        config.save();
        SetPollClock(&clock);
        SetSessionStarter(&sessions);
        answers = std::make_unique<kwa::ui::TestAnswers>();
        OpenMachineFile();
    }

    void TearDown() override
    {
        ClosePollingFiles();
        SetSessionStarter(nullptr);
        SetPollClock(nullptr);
        SetPollingUi(TPollingUi());
        answers.reset();
        root.reset();
    }

    // A machine on the port with a test driver, stored in the machine file.
    std::unique_ptr<tMachine> AddMachine(const QString &id, const QString &port = QStringLiteral("Direct to COM1"),
        const TClassRef &ecrClass = tPollTestEcr::StaticClass())
    {
        auto machine = std::make_unique<tMachine>(nullptr);
        machine->SetMachineId(id);
        machine->SetCommPort(port);
        machine->SetBaudRate(9600);
        machine->SetProgramID(QStringLiteral("P1"));
        machine->SetStoreNumber(12);
        machine->SetMachineNumber(3);
        machine->SetEcr(tEcr::CreateOfClass(ecrClass));
        InsertMachine(*machine);
        return machine;
    }

    // A report action for the machine on its report `name`.
    std::unique_ptr<tActn> ReportAction(const tMachine &machine, const QString &name = QStringLiteral("Financial"))
    {
        std::unique_ptr<tActn> action = tActn::CreateFor(tActnRpt::StaticClass(), &machine, *machine.GetEcr());
        std::unique_ptr<tEcrRpt> rpt = machine.GetEcr()->FindRptByName(name);
        action->SetItem(*rpt);
        return action;
    }

    // Queues one event of a report action for the machine.
    QString Queue(const tMachine &machine, const QString &report = QStringLiteral("Financial"),
        TEventCallback callback = TEventCallback())
    {
        std::unique_ptr<tActn> action = ReportAction(machine, report);
        std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, std::move(callback), *action,
            machine.CommPort(), machine.MachineId(), QStringLiteral("Prompted"), QStringLiteral("User"), false);
        HistoryQueue().AddPending(*event);
        return event->HisEvId;
    }

    // The identifiers and statuses of the history file in key order.
    std::vector<std::pair<QString, int>> HistoryRows()
    {
        std::vector<std::pair<QString, int>> rows;
        tHistoryFile &file = HistoryQueue().HistoryFile();
        file.SetIndexName(QStringLiteral("HisEvId"));
        for (bool more = file.First(); more; more = file.Next()) {
            const auto *event = static_cast<const tHistoryEvent *>(file.GetCurrentObject());
            rows.emplace_back(event->HisEvId, event->Status);
        }
        file.SetCurrentObject(nullptr);
        return rows;
    }

    std::unique_ptr<TempRoot> root;
    EngineScope scope;
    QString dataFolder;
    TManualPollClock clock;
    TStandInSessions sessions;
    std::unique_ptr<kwa::ui::TestAnswers> answers;
};
