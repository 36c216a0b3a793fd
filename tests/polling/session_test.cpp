// Polling sessions: the session controller's slots, the session's state
// machine against a stand-in window (logon, cancel, retries, the deferred
// wait), and the whole road against the register simulator on
// pseudo-terminals: report read, program receive and send in one session,
// two ports at once, the watchdog on a silent line, the modem results, the
// communications log and the progress files.
#include "core/global_databases.h"
#include "core/settings_file.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "polling/comm_log.h"
#include "polling/modem_dialler.h"
#include "polling/poll_session.h"
#include "polling/polling_loop.h"
#include "polling_ui/comm_ctrl_form.h"
#include "polling_ui/communicate_form.h"
#include "polling_ui/get_comm_port_form.h"
#include "polling_ui/line_lights.h"
#include "registers/comm_base.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_rpt.h"
#include "registers/ecr_windows.h"
#include "registers/form_factories.h"
#include "registers/transfer_staging.h"
#include "registers_ui/register_windows.h"
#include "reportdata/reportdata_startup.h"
#include "tests/polling/polling_test_support.h"
#include "tests/support/helper_process.h"
#include "tests/support/other_connection.h"
#include "tests/support/shown_and_posted.h"
#include "tests/support/simulator_paths.h"
#include "tests/support/simulator_process.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <map>
#include <optional>
#include <set>

namespace {

// --- a stand-in window -----------------------------------------------------------------

class FakeLink : public TdmCommBase
{
public:
    QStringList performed;
    int loggedOn = 0;
    void PerformAction(const TLinkAction &action) override
    {
        performed.append(action.Item ? action.Item->ClassName() : QString());
    }
    void LoggedOn() override { ++loggedOn; }
};

class StandInWindow : public QObject, public ICommWindow
{
public:
    StandInWindow(TPollSession &session, QObject *ctrl)
        : slot(session.Slot)
        , ctrl(ctrl)
        , link(new FakeLink)
    {
        link->setParent(this);
    }
    void Initiate(const QString &port, const QString &) override
    {
        initiated.append(port);
        if (alreadyOpen)
            throw EAlreadyOpen(QStringLiteral("in use"));
    }
    void Terminate(tMpMessage message) override { terminated = int(message); }
    void AddStatusLine(const QString &text, bool) override { lines.append(text); }
    QStringList ProgressLines() const override { return lines; }
    void SetCancelEnabled(bool) override { }
    void StartBusyTimer(int ms) override { busyMs = ms; }
    void StopBusyTimer() override { busyMs = 0; }
    void StartWatchdog() override { }
    void StopWatchdog() override { }
    void FocusWindow() override { }
    void Cancel() override { PostPollSession(ctrl, slot, MpmUserCancel); }
    TdmCommBase *Link() const override { return link; }
    bool LineDead() const override { return false; }
    QObject *Object() override { return this; }
    ~StandInWindow() override
    {
        if (keepLinesIn)
            *keepLinesIn = lines;
        if (keepPerformedIn)
            *keepPerformedIn = link->performed;
    }

    // Where the lines and the actions go when the window is freed with its
    // session.
    QStringList *keepLinesIn = nullptr;
    QStringList *keepPerformedIn = nullptr;
    uint8_t slot;
    QObject *ctrl;
    FakeLink *link;
    QStringList initiated;
    QStringList lines;
    int terminated = -1;
    int busyMs = 0;
    bool alreadyOpen = false;
};

// --- a stand-in modem --------------------------------------------------------------------

struct ModemScript
{
    TDialResult result = TDialResult::Connected;
    QString pty; // the line the modem connects to
    QStringList dialled;
    int hangUps = 0;
    // The dials of one call and the wait between them, as the session set them.
    int attempts = 0;
    int retryWaitMs = 0;
    QString logFile; // the call log the window attached
};

class StandInDialler : public IModemDialler
{
public:
    StandInDialler(ModemScript &script, kwa::serial::SerialPort &port)
        : m_script(script)
        , m_port(&port)
    { }
    ~StandInDialler() override { *m_alive = false; }
    void Dial(const QString &number, TDialDone done) override
    {
        m_script.dialled.append(number);
        auto alive = m_alive;
        QPointer<kwa::serial::SerialPort> port = m_port;
        ModemScript *script = &m_script;
        QTimer::singleShot(0, [alive, port, script, done] {
            if (!*alive || !port)
                return;
            if (script->result == TDialResult::Connected) {
                port->setPortName(script->pty);
                port->open();
            }
            done(script->result, script->result == TDialResult::Connected ? QStringLiteral("CONNECT 9600") : QString());
        });
    }
    void HangUp() override { ++m_script.hangUps; }
    void SetLineClosedHandler(std::function<void()>) override { }
    void SetAttempts(int attempts, int retryWaitMs) override
    {
        m_script.attempts = attempts;
        m_script.retryWaitMs = retryWaitMs;
    }
    void SetLogFile(const QString &fileName) override { m_script.logFile = fileName; }

private:
    ModemScript &m_script;
    QPointer<kwa::serial::SerialPort> m_port;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// --- the fixture -------------------------------------------------------------------------

class SessionTest : public PollingTest
{
protected:
    void SetUp() override
    {
        PollingTest::SetUp();
        static bool registered = false;
        if (!registered) {
            registered = true;
            RegisterReportDataClasses();
        }
        root->makeCurrent();
        TPollSession::PauseScale = 0.0;
        ctrl = std::make_unique<TfmComCtrl>();
    }

    void TearDown() override
    {
        ctrl.reset();
        SetModemDiallerMaker({});
        TfrmCommunicate::DevicesInUse().clear();
        for (auto &sim : sims)
            EXPECT_TRUE(sim->stop());
        sims.clear();
        TPollSession::PauseScale = 1.0;
        PollingTest::TearDown();
    }

    // Stand-in windows instead of the real one.
    void UseStandInWindows()
    {
        ctrl->SetCommWindowMaker([this](TPollSession &session) -> ICommWindow * {
            auto *window = new StandInWindow(session, ctrl.get());
            windows[session.Slot] = window;
            return window;
        });
    }

    // Starts register simulators, each on a pseudo-terminal of its own, all
    // at once; answers their terminals.
    QStringList StartSimulators(int count, const QStringList &extra = {})
    {
        const QString program = simulatorProgram();
        EXPECT_FALSE(program.isEmpty());
        const size_t first = sims.size();
        for (int i = 0; i < count; ++i) {
            auto sim = std::make_unique<SimulatorProcess>();
            const QString name = QStringLiteral("sim%1").arg(sims.size());
            const QStringList args = QStringList {QStringLiteral("--log"), root->file(name + QStringLiteral(".log")),
                                         QStringLiteral("--state"), root->makeDir(name + QStringLiteral("-state")),
                                         QStringLiteral("--stdin"), QStringLiteral("--data"), simulatorFixtures()}
                + extra;
            sim->process.start(program, args);
            sims.push_back(std::move(sim));
        }
        QStringList ptys;
        for (size_t i = first; i < sims.size(); ++i) {
            EXPECT_TRUE(sims[i]->process.waitForStarted(SimulatorProcess::Wait));
            const QByteArray line = sims[i]->readLine();
            EXPECT_TRUE(line.startsWith("PTY ")) << line.constData();
            ptys.append(QString::fromLocal8Bit(line.mid(4)));
        }
        return ptys;
    }

    QString StartSimulator(const QStringList &extra = {}) { return StartSimulators(1, extra).value(0); }

    // "Direct to COM<n>" standing for the terminal.
    QString MapPort(int number, const QString &pty)
    {
        auto key = kwa::registry::Key::open(
            kwa::registry::Root::LocalMachine, QStringLiteral("Software\\KwaParlan\\Ports"), true);
        key->writeString(QStringLiteral("COM%1").arg(number), pty);
        return QStringLiteral("Direct to COM%1").arg(number);
    }

    std::unique_ptr<tMachine> AddKwaMachine(const QString &id, const QString &port)
    {
        return AddMachine(id, port, tEcrKwa3000V0302::StaticClass());
    }

    QString QueueProgram(const tMachine &machine, const TClassRef &cls, const QString &name,
        const QString &scriptId = QStringLiteral("Script"))
    {
        std::unique_ptr<tActn> action = tActn::CreateFor(cls, &machine, *machine.GetEcr());
        std::unique_ptr<tEcrPrg> prg = machine.GetEcr()->FindPrgByName(name);
        EXPECT_TRUE(prg);
        action->SetItem(*prg);
        std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
            machine.CommPort(), machine.MachineId(), scriptId, QStringLiteral("User"), false);
        HistoryQueue().AddPending(*event);
        return event->HisEvId;
    }

    // Queues a report event as a script does (a prompted poll would offer
    // another report at its end).
    QString QueueReport(const tMachine &machine, const QString &report = QStringLiteral("Financial"),
        TEventCallback callback = TEventCallback())
    {
        std::unique_ptr<tActn> action = ReportAction(machine, report);
        std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, std::move(callback), *action,
            machine.CommPort(), machine.MachineId(), QStringLiteral("Script"), QStringLiteral("User"), false);
        HistoryQueue().AddPending(*event);
        return event->HisEvId;
    }

    std::vector<int> HistoryStatuses()
    {
        std::vector<int> statuses;
        HistoryQueue().WalkHistory([&](const tHistoryEvent &event, int, int) {
            statuses.push_back(event.Status);
            return true;
        });
        return statuses;
    }

    struct LogRow
    {
        QString machineId, commType, result, duration, entry;
        bool started = false; // a start time is stored
    };
    std::vector<LogRow> LogRows()
    {
        std::vector<LogRow> rows;
        auto db = OpenEngineDatabase(GetDataAliasName());
        if (!db->tableExists(commlog::TableName))
            return rows;
        kwa::db::Table table(db, commlog::TableName);
        table.open();
        for (bool more = table.first(); more; more = table.next())
            rows.push_back({table.fieldByName(commlog::MachineID).asString(),
                table.fieldByName(commlog::CommType).asString(), table.fieldByName(commlog::Result).asString(),
                table.fieldByName(commlog::Duration).asString(), table.fieldByName(commlog::LogEntry).asString(),
                !table.fieldByName(commlog::StartTime).isNull()});
        return rows;
    }

    int RowsOf(const QString &tableName)
    {
        auto db = OpenEngineDatabase(GetDataAliasName());
        if (!db->tableExists(tableName))
            return 0;
        kwa::db::Table table(db, tableName);
        table.open();
        return table.recordCount();
    }

    bool Idle() { return ctrl->RunningCount() == 0 && HistoryQueue().GetPendingList().isEmpty(); }

    void Post(int slot, tMpMessage message) { PostPollSession(ctrl.get(), uint8_t(slot), message); }

    std::unique_ptr<TfmComCtrl> ctrl;
    std::map<int, QPointer<StandInWindow>> windows;
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
};

constexpr int RoadWait = 90000; // a generous limit for a whole session; never a measure of speed

// --- the controller and the state machine -------------------------------------------------

TEST_F(SessionTest, ANewSessionTakesTheLowestFreeSlot)
{
    UseStandInWindows();
    for (int i = 1; i <= 3; ++i) {
        auto machine = AddMachine(QStringLiteral("M%1").arg(i), QStringLiteral("Direct to COM%1").arg(i));
        QueueReport(*machine);
        HistoryQueue().StartPort(machine->CommPort());
    }
    ASSERT_EQ(ctrl->RunningCount(), 3);
    EXPECT_EQ(ctrl->Count, 3);
    EXPECT_EQ(ctrl->Session(2)->Machine->MachineId(), QStringLiteral("M2"));

    // Slot 2's logon fails: the session ends and the port's restart runs the
    // same event again at once, in the lowest free slot (2), not above slot 3.
    QPointer<TPollSession> first = ctrl->Session(2);
    Post(2, MpmFailed);
    ASSERT_TRUE(PumpUntil([&] { return !first && ctrl->Session(2); }));
    EXPECT_EQ(ctrl->Session(2)->Machine->MachineId(), QStringLiteral("M2"));
    EXPECT_EQ(ctrl->Session(2)->Event->RetryCount, 0);
    EXPECT_EQ(ctrl->Count, 3);
    ASSERT_TRUE(windows[2]);
    EXPECT_TRUE(windows[2]->lines.isEmpty() || !windows[2]->lines.contains(QStringLiteral("Logon Failed")));

    // A message for an empty slot changes nothing.
    Post(7, MpmSuccessfull);
    QCoreApplication::processEvents();
    EXPECT_EQ(ctrl->RunningCount(), 3);
}

TEST_F(SessionTest, ASlotWhoseWorkFileAnotherCopyOfTheProgramHoldsIsPassedOver)
{
    // Another copy of the program, started from the same folder, polls in
    // its slot 1: it holds that slot's work file.
    UseStandInWindows();
    HelperProcess other("/bin/sh", {"-c", "exec 3>>\"$1\"; flock -n 3 || exit 1; echo ready; exec sleep 60", "sh",
                                       TdmCommBase::WorkFileNameOf(1) + ".lck"});
    ASSERT_TRUE(other.waitForLine("ready")) << other.errors();
    auto first = AddMachine(QStringLiteral("M1"), QStringLiteral("Direct to COM1"));
    QueueReport(*first);
    HistoryQueue().StartPort(first->CommPort());
    ASSERT_EQ(ctrl->RunningCount(), 1);
    EXPECT_FALSE(ctrl->Session(1));
    ASSERT_TRUE(ctrl->Session(2));
    EXPECT_FALSE(TWorkFileLock::TryLock(TdmCommBase::WorkFileNameOf(2))); // held while the session runs

    // Once the other copy is done, slot 1 is free again.
    other.kill();
    auto second = AddMachine(QStringLiteral("M2"), QStringLiteral("Direct to COM2"));
    QueueReport(*second);
    HistoryQueue().StartPort(second->CommPort());
    ASSERT_TRUE(ctrl->Session(1));
    EXPECT_EQ(ctrl->Session(1)->Machine->MachineId(), QStringLiteral("M2"));
}

TEST_F(SessionTest, SeveralEventsOfAMachineRunInOneSessionAndCancelEndsOnlyTheCurrentOne)
{
    UseStandInWindows();
    auto machine = AddMachine(QStringLiteral("M1"));
    int callbacks = 0;
    QueueReport(*machine, QStringLiteral("Financial"), [&](int) { ++callbacks; });
    QueueReport(*machine, QStringLiteral("PLU"));
    HistoryQueue().StartPort(machine->CommPort());
    ASSERT_EQ(ctrl->RunningCount(), 1);
    StandInWindow *window = windows[1];
    EXPECT_EQ(window->initiated, QStringList {QStringLiteral("Direct to COM1")});

    Post(1, MpmSuccessfull); // logon
    ASSERT_TRUE(PumpUntil([&] { return window->link->performed.size() == 1; }));
    EXPECT_EQ(window->link->loggedOn, 1);
    EXPECT_EQ(window->link->performed.value(0), QStringLiteral("tPollTestRptFncl"));

    window->Cancel();
    ASSERT_TRUE(PumpUntil([&] { return window->link->performed.size() == 2; }));
    EXPECT_EQ(window->link->performed.value(1), QStringLiteral("tPollTestRptPlu"));
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(window->lines.contains(QStringLiteral("Cancelling Financial")));

    Post(1, MpmSuccessfull);
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    EXPECT_EQ(HistoryStatuses(), (std::vector<int> {HsUserCancel, HsSuccessful}));
}

TEST_F(SessionTest, CancelAllEndsTheSessionAndEveryPendingEventOfTheMachine)
{
    UseStandInWindows();
    auto machine = AddMachine(QStringLiteral("M1"));
    for (int i = 0; i < 3; ++i)
        QueueReport(*machine);
    HistoryQueue().StartPort(machine->CommPort());
    QPointer<StandInWindow> window = windows[1];
    Post(1, MpmSuccessfull);
    ASSERT_TRUE(PumpUntil([&] { return window->link->performed.size() == 1; }));
    Post(1, MpmUserCancelAll);
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    EXPECT_EQ(HistoryStatuses(), (std::vector<int> {HsUserCancel, HsUserCancel, HsUserCancel}));
    // Freed with its session, which goes once the event loop is back.
    EXPECT_TRUE(PumpUntil([&] { return !window; }, 5000));
}

// A box shown while the pending file's busy flag is held runs an event loop of
// its own; a session's message that comes meanwhile would meet that flag,
// freed only once the message's step has returned. The messages wait, in their
// order, as during a pause, and the session goes on once the holder is done:
// each event is read once and ends in the history.
TEST_F(SessionTest, MessagesThatComeWhileAHolderOfABusyFlagRunsABoxWaitForIt)
{
    UseStandInWindows();
    auto machine = AddMachine(QStringLiteral("M1"));
    QueueReport(*machine);
    QueueReport(*machine, QStringLiteral("PLU"));
    HistoryQueue().StartPort(machine->CommPort());
    QPointer<StandInWindow> window = windows[1];
    ASSERT_TRUE(window);
    Post(1, MpmSuccessfull); // logon
    ASSERT_TRUE(PumpUntil([&] { return window->link->performed.size() == 1; }));

    // A step that waited for the flag inside the box would never return.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        std::fprintf(stderr, "A session's step waited for the busy flag inside the box: the program hangs\n");
        std::fflush(stderr);
        std::_Exit(1);
    });
    watchdog.start(30000);
    {
        kwa::polling::FlagHolder box(HistoryQueue().PendingFlag());
        Post(1, MpmSuccessfull); // the first report is read
        PumpUntil([] { return false; }, 500);
        EXPECT_EQ(window->link->performed.size(), 1);
        EXPECT_TRUE(HistoryStatuses().empty());
    }
    ASSERT_TRUE(PumpUntil([&] { return window->link->performed.size() == 2; }));
    watchdog.stop();
    EXPECT_EQ(window->link->performed.value(1), QStringLiteral("tPollTestRptPlu"));
    Post(1, MpmSuccessfull);
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    EXPECT_EQ(HistoryStatuses(), (std::vector<int> {HsSuccessful, HsSuccessful}));
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SessionTest, AFailedLogonIsRetriedThenDeferredForWaitTimeThenFailed)
{
    UseStandInWindows();
    HistoryQueue().SetInitRetry(1);
    HistoryQueue().SetDefRetry(1);
    HistoryQueue().SetWaitTime(30);
    auto machine = AddMachine(QStringLiteral("M1"));
    const QString id = QueueReport(*machine);
    HistoryQueue().StartPort(machine->CommPort());

    // First failure: an immediate retry on a new connection.
    QPointer<TPollSession> session = ctrl->Session(1);
    Post(1, MpmFailed);
    ASSERT_TRUE(PumpUntil([&] { return !session && ctrl->Session(1); }));
    EXPECT_EQ(ctrl->Session(1)->Event->HisEvId, id);

    // Second failure: deferred; the next session waits out "WaitTime" on the
    // busy timer before it connects.
    session = ctrl->Session(1);
    Post(1, MpmFailed);
    ASSERT_TRUE(PumpUntil([&] { return !session && ctrl->Session(1); }));
    StandInWindow *window = windows[1];
    EXPECT_EQ(ctrl->Session(1)->Event->DeferCount, 0);
    EXPECT_TRUE(window->initiated.isEmpty());
    EXPECT_TRUE(window->lines.contains(QStringLiteral("Waiting for Deferred Retry in 30 seconds"))) << window->lines.join(u'\n').toStdString();
    EXPECT_EQ(window->busyMs, 30000);

    clock.AdvanceSeconds(30);
    Post(1, MpmBusyTimeOut);
    ASSERT_TRUE(PumpUntil([&] { return !window->initiated.isEmpty(); }));
    EXPECT_EQ(window->busyMs, 0);

    // Then the retries run out: the event fails into the history.
    for (int round = 0; round < 2; ++round) {
        session = ctrl->Session(1);
        ASSERT_TRUE(session);
        if (session->State == MpsLogon || !windows[1] || windows[1]->initiated.isEmpty()) {
            clock.AdvanceSeconds(30);
            Post(1, MpmBusyTimeOut);
            ASSERT_TRUE(PumpUntil([&] { return windows[1] && !windows[1]->initiated.isEmpty(); }));
        }
        Post(1, MpmFailed);
        ASSERT_TRUE(PumpUntil([&] { return !session; }));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsFailed});
}

// What a session asks of the user never waits inside its step: the offer of
// another report after a prompted poll is made outside the step, the
// session's messages waiting for the answer, which comes back as a step.
class OfferingWindows : public TEcrWindows
{
public:
    std::function<std::optional<QString>()> chooseReport;
    void ChooseModel(tEcr *&chosen, const QString &, std::vector<TModelEntry>) override { chosen = nullptr; }
    std::optional<QStringList> ChoosePrograms(const QStringList &, bool, const QString &, QObject *) override
    {
        return std::nullopt;
    }
    std::optional<QString> ChooseReport(const QStringList &, QObject *) override { return chooseReport(); }
    void EditProgramIds(const QList<tEcrPrg *> &, const QString &, QObject *) override { }
};

TEST_F(SessionTest, TheOfferOfAnotherReportIsAnsweredOutsideTheSessionsStep)
{
    UseStandInWindows();
    auto windowsOwned = std::make_unique<OfferingWindows>();
    OfferingWindows *choosers = windowsOwned.get();
    SetEcrWindows(std::move(windowsOwned));
    struct Reset
    {
        ~Reset() { SetEcrWindows(nullptr); }
    } reset;
    auto machine = AddMachine(QStringLiteral("M1"));
    Queue(*machine); // a prompted poll of the financial report
    HistoryQueue().StartPort(machine->CommPort());
    QPointer<TPollSession> session = ctrl->Session(1);
    StandInWindow *window = windows[1];
    Post(1, MpmSuccessfull); // logon
    ASSERT_TRUE(PumpUntil([&] { return window->link->performed.size() == 1; }));

    int offers = 0;
    choosers->chooseReport = [&]() -> std::optional<QString> {
        ++offers;
        EXPECT_FALSE(session->Running());
        EXPECT_TRUE(session->Paused());
        // Comes while the user chooses: handled after the answer.
        Post(1, MpmUserCancel);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->link->performed.size(), 1);
        return offers == 1 ? std::optional<QString>(QStringLiteral("PLU")) : std::nullopt;
    };
    Post(1, MpmSuccessfull);
    ASSERT_TRUE(PumpUntil([&] { return window->link->performed.size() == 2; }));
    EXPECT_EQ(window->link->performed.value(1), QStringLiteral("tPollTestRptPlu"));
    // The cancel that waited ends the chosen report; nothing else is offered
    // after a cancel, and the session ends.
    ASSERT_TRUE(PumpUntil([&] { return Idle() && !session; }));
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(HistoryStatuses(), (std::vector<int> {HsSuccessful, HsUserCancel}));
}

// A prompted poll reads the report it was asked for and then, in the same
// session and on the same link, the one the user picks when the session
// offers another: each read is whole whatever was read before it (the
// financial report stores its head and five parts, the inventory one row).
TEST_F(SessionTest, TheReportChosenWhenAnotherIsOfferedIsReadOnTheSameLink)
{
    // The option windows, answered with OK and the options as they stand.
    struct Accepting : TModalWindow
    {
        void SetCaption(const QString &) override { }
        bool Exec() override { return true; }
    };
    const QStringList forms = {QStringLiteral("TfmEcrRptOptKwa3000"), QStringLiteral("TfmEcrRptOptKwa3000NonCnsRpts")};
    for (const QString &form : forms)
        RegisterOptionsForm(form, [](tEcrFnct &) { return std::make_unique<Accepting>(); });
    struct Reset
    {
        QStringList forms;
        ~Reset()
        {
            SetEcrWindows(nullptr);
            for (const QString &form : forms)
                UnregisterOptionsForm(form);
        }
    } reset {forms};

    const QString financial = QStringLiteral("Financial");
    const QString inventory = QStringLiteral("Inventory");
    struct Case
    {
        QString first, second; // second empty: the offer is declined
        int polls;
    };
    const Case cases[] = {{financial, QString(), 6}, {inventory, financial, 7}, {financial, financial, 12},
        {financial, inventory, 7}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE((c.first + QStringLiteral(" then ") + c.second).toStdString());
        auto windowsOwned = std::make_unique<OfferingWindows>();
        auto offers = std::make_shared<int>(0);
        windowsOwned->chooseReport = [offers, second = c.second]() -> std::optional<QString> {
            if (++*offers == 1 && !second.isEmpty())
                return second;
            return std::nullopt;
        };
        SetEcrWindows(std::move(windowsOwned));
        ++n;
        const QString port = MapPort(4 + n, StartSimulator());
        auto machine = AddKwaMachine(QStringLiteral("SHOP%1").arg(n), port);
        const int pollsBefore = RowsOf(QStringLiteral("AllPolls"));
        Queue(*machine, c.first);
        HistoryQueue().StartPort(port);
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }, RoadWait));

        std::vector<int> statuses;
        HistoryQueue().WalkHistory([&](const tHistoryEvent &event, int, int) {
            if (event.MachineId == machine->MachineId())
                statuses.push_back(event.Status);
            return true;
        });
        QString log;
        for (const LogRow &row : LogRows())
            if (row.machineId == machine->MachineId())
                log += row.entry;
        EXPECT_EQ(statuses, std::vector<int>(c.second.isEmpty() ? 1 : 2, HsSuccessful)) << log.toStdString();
        EXPECT_EQ(*offers, c.second.isEmpty() ? 1 : 2);
        EXPECT_EQ(RowsOf(QStringLiteral("AllPolls")) - pollsBefore, c.polls) << log.toStdString();
        // One logon for both reads.
        EXPECT_EQ(log.count(QStringLiteral("Initiating Communications")), 1) << log.toStdString();
    }
}

TEST_F(SessionTest, AModemInUseByAnotherSessionWaitsAsDeviceBusy)
{
    UseStandInWindows();
    auto machine = AddMachine(QStringLiteral("M1"));
    QueueReport(*machine);
    ctrl->SetCommWindowMaker([this](TPollSession &session) -> ICommWindow * {
        auto *window = new StandInWindow(session, ctrl.get());
        window->alreadyOpen = true;
        windows[session.Slot] = window;
        return window;
    });
    HistoryQueue().StartPort(machine->CommPort());
    StandInWindow *window = windows[1];
    EXPECT_TRUE(window->lines.contains(QStringLiteral("Device Busy")));
    EXPECT_EQ(window->busyMs, 20000);
    EXPECT_EQ(ctrl->Session(1)->State, MpsLoggingOn);
}

TEST_F(SessionTest, DurationKeepsWholeDaysAndRoundsHalfASecondUp)
{
    const double second = 1.0 / 86400.0;
    const struct
    {
        double seconds;
        const char *text;
    } cases[] {{187.6, "0:03:08"}, {59.5, "0:01:00"}, {0.4, "0:00:00"}, {26 * 3600 + 61, "26:01:01"},
        {3 * 86400 + 5, "72:00:05"}};
    for (const auto &c : cases)
        EXPECT_EQ(CommLogDuration(45000.25, 45000.25 + c.seconds * second), QString::fromLatin1(c.text)) << c.seconds;
}

TEST_F(SessionTest, PortSwitchStrings)
{
    using L = QList<QByteArray>;
    EXPECT_EQ(TfrmCommunicate::SwitchStrings(QStringLiteral("4 Port"), 3),
        (L {QByteArray("\x1B\x14\x04"), QByteArray("\x1B\x14\x43")}));
    EXPECT_EQ(TfrmCommunicate::SwitchStrings(QStringLiteral("4 Port"), 1),
        (L {QByteArray("\x1B\x14\x04"), QByteArray("\x1B\x14\x41")}));
    EXPECT_TRUE(TfrmCommunicate::SwitchStrings(QStringLiteral("4 Port"), 5).isEmpty());
    EXPECT_EQ(TfrmCommunicate::SwitchStrings(QStringLiteral("Distributed"), 10),
        (L {QByteArray("\x13\x12\x12\x04"), QByteArray("\x13\x30\x41\x01")}));
    EXPECT_TRUE(TfrmCommunicate::SwitchStrings(QStringLiteral("Distributed"), 0).isEmpty());
    EXPECT_TRUE(TfrmCommunicate::SwitchStrings(QStringLiteral("8 Port"), 2).isEmpty());
    EXPECT_TRUE(TfrmCommunicate::SwitchStrings(QStringLiteral("None"), 2).isEmpty());
}

// The lights of a port on a real pseudo-terminal: TXD and RXD for the tick
// after their bytes, ERROR for its ticks after a line error, CTS, DSR and DCD
// as the lines stand (a pseudo-terminal has none), nothing while off.
TEST_F(SessionTest, TheLineLightsFollowThePort)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    kwa::serial::SerialPort port;
    port.setPortName(QString::fromLocal8Bit(::ptsname(master)));
    port.open();
    TLineLights lights(&port);
    const auto lit = [&] {
        QString shown;
        for (int i = 0; i < TLineLights::LightCount; ++i)
            shown += lights.LightOf(TLineLights::Light(i))->Lit() ? u'1' : u'0';
        return shown;
    };
    QStringList labels;
    for (const QLabel *label : lights.findChildren<QLabel *>())
        labels << label->text();
    EXPECT_EQ(labels, QStringList({"TXD", "RXD", "CTS", "DSR", "DCD", "ERROR"}));

    ASSERT_TRUE(port.write("x"));
    EXPECT_EQ(lit(), QStringLiteral("000000")); // off until monitoring starts
    lights.SetMonitoring(true);
    EXPECT_EQ(lit(), QStringLiteral("000000"));
    ASSERT_TRUE(port.write("x"));
    EXPECT_EQ(lit(), QStringLiteral("100000"));
    ASSERT_EQ(::write(master, "y", 1), 1);
    ASSERT_TRUE(PumpUntil([&] { return port.inputCount() > 0; }));
    EXPECT_EQ(lit(), QStringLiteral("110000"));
    lights.Refresh();
    EXPECT_EQ(lit(), QStringLiteral("110000"));
    lights.Refresh();
    EXPECT_EQ(lit(), QStringLiteral("000000"));

    emit port.lineError(kwa::serial::LineError::Framing, false);
    EXPECT_EQ(lit(), QStringLiteral("000001"));
    for (int tick = 0; tick < TLineLights::ErrorTicks; ++tick)
        lights.Refresh();
    EXPECT_EQ(lit(), QStringLiteral("000001"));
    lights.Refresh();
    EXPECT_EQ(lit(), QStringLiteral("000000"));

    // Lit lights are yellow, ERROR red; unlit ones green.
    EXPECT_EQ(lights.LightOf(TLineLights::Txd)->LitColor(), QColor(Qt::yellow));
    EXPECT_EQ(lights.LightOf(TLineLights::Dcd)->LitColor(), QColor(Qt::yellow));
    EXPECT_EQ(lights.LightOf(TLineLights::Error)->LitColor(), QColor(Qt::red));
    EXPECT_EQ(lights.LightOf(TLineLights::Error)->Color(), QColor(Qt::green));

    ASSERT_TRUE(port.write("x"));
    lights.SetMonitoring(false);
    EXPECT_EQ(lit(), QStringLiteral("000000"));
    EXPECT_FALSE(lights.Timer()->isActive());
    port.close();
    ::close(master);
}

// The lights of every window tick on one timer, which runs while any of them
// monitors; lights freed while monitoring leave the others ticking.
TEST_F(SessionTest, AllLineLightsTickOnOneTimerWhileAnyMonitors)
{
    kwa::serial::SerialPort portA;
    kwa::serial::SerialPort portB;
    auto lightsA = std::make_unique<TLineLights>(&portA);
    TLineLights lightsB(&portB);
    const auto rxd = [](TLineLights &lights) { return lights.LightOf(TLineLights::Rxd)->Lit(); };
    lightsA->SetMonitoring(true);
    lightsB.SetMonitoring(true);
    ASSERT_TRUE(TLineLights::Timer());
    EXPECT_TRUE(TLineLights::Timer()->isActive());
    EXPECT_EQ(TLineLights::Timer()->interval(), TLineLights::TickMs);

    emit portA.dataArrived(1);
    emit portB.dataArrived(1);
    EXPECT_TRUE(rxd(*lightsA));
    EXPECT_TRUE(rxd(lightsB));
    // Lit for the tick after the bytes, out at the next one: both by the timer.
    ASSERT_TRUE(PumpUntil([&] { return !rxd(*lightsA) && !rxd(lightsB); }, 5000));

    lightsA.reset(); // freed while monitoring
    emit portB.dataArrived(1);
    EXPECT_TRUE(TLineLights::Timer()->isActive());
    ASSERT_TRUE(PumpUntil([&] { return !rxd(lightsB); }, 5000));
    lightsB.SetMonitoring(false);
    EXPECT_FALSE(TLineLights::Timer()->isActive());
}

TEST_F(SessionTest, ThePortChooserListsTheDiallersModemsAndAnswersTheChosenEntryOrNothing)
{
    auto modems = kwa::registry::Key::open(
        kwa::registry::Root::LocalMachine, QStringLiteral("Software\\KwaParlan\\Modems"), true);
    modems->writeString(QStringLiteral("Shop Modem"), QStringLiteral("/dev/ttyS9"));
    TfmGetCommPort form;
    QStringList entries;
    for (int i = 0; i < form.cbxDevice()->count(); ++i)
        entries << form.cbxDevice()->itemText(i);
    EXPECT_EQ(entries.size(), 9);
    EXPECT_EQ(entries.first(), QStringLiteral("Direct to COM1"));
    EXPECT_EQ(entries.last(), QStringLiteral("Shop Modem"));

    // It opens on its own port, COM3, whatever the caller holds.
    QString text = QStringLiteral("Direct to COM7");
    QString offered;
    QTimer::singleShot(0, &form, [&] {
        offered = form.cbxDevice()->currentText();
        form.cbxDevice()->setCurrentText(QStringLiteral("Shop Modem"));
        form.accept();
    });
    ASSERT_TRUE(form.GetPort(text));
    EXPECT_EQ(offered, QStringLiteral("Direct to COM3"));
    EXPECT_EQ(text, QStringLiteral("Shop Modem"));
    QTimer::singleShot(0, &form, [&] { form.reject(); });
    QString kept = QStringLiteral("kept");
    EXPECT_FALSE(form.GetPort(kept));
    EXPECT_EQ(kept, QStringLiteral("kept"));

    // FormActivate keeps the choice in the form; Button1Click tells it.
    form.Button1Click();
    QTimer::singleShot(0, &form, [&] {
        form.cbxDevice()->setCurrentText(QStringLiteral("Direct to COM2"));
        form.accept();
    });
    form.FormActivate();
    EXPECT_EQ(form.Choice(), QStringLiteral("Direct to COM2"));
    form.Button1Click();
    EXPECT_EQ(answers->messages().mid(answers->messages().size() - 2),
        QStringList({"Shop Modem", "Direct to Com2"}));
}

// --- the whole road against the simulator ---------------------------------------------------

TEST_F(SessionTest, AReportReadAProgramReceiveAndSendRunInOneSessionWithOneLogRow)
{
    const QString port = MapPort(5, StartSimulator());
    auto machine = AddKwaMachine(QStringLiteral("SHOP1"), port);
    QueueReport(*machine, QStringLiteral("Inventory"));
    QueueProgram(*machine, tActnPrgRec::StaticClass(), QStringLiteral("Memory Allocation"));
    QueueProgram(*machine, tActnPrgSnd::StaticClass(), QStringLiteral("Memory Allocation"));
    HistoryQueue().StartPort(port);
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, RoadWait));

    EXPECT_EQ(HistoryStatuses(), (std::vector<int> {HsSuccessful, HsSuccessful, HsSuccessful}));
    EXPECT_EQ(RowsOf(QStringLiteral("tEcrRptKwa3000Invt")), 107);
    EXPECT_EQ(RowsOf(QStringLiteral("AllPolls")), 1);
    const std::vector<LogRow> rows = LogRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].machineId, QStringLiteral("SHOP1"));
    EXPECT_EQ(rows[0].commType, QStringLiteral("Get Single Report"));
    EXPECT_EQ(rows[0].result, QStringLiteral("Successful"));
    EXPECT_FALSE(rows[0].duration.isEmpty());
    EXPECT_TRUE(rows[0].entry.contains(QStringLiteral("Initiating Communications")));
    // The port line, then a line of the input lines' states (a
    // pseudo-terminal has none of them on).
    EXPECT_TRUE(rows[0].entry.contains(QStringLiteral("Using Direct to COM5\nCTS: OFF  DSR: OFF  DCD: OFF")))
        << rows[0].entry.toStdString();
    EXPECT_TRUE(rows[0].entry.contains(QStringLiteral("Terminating Communications")));
    QFile progress(TPollSession::ProgressFileName(1));
    ASSERT_TRUE(progress.open(QIODevice::ReadOnly));
    EXPECT_TRUE(progress.readAll().contains("Terminating Communications"));
    // The logon's memory allocation went into the slot's own table.
    auto prog = kwa::db::Database::open(DatabaseFolder(GetDataAliasName()) + QStringLiteral("/Program Data"));
    EXPECT_TRUE(prog->tableExists(QStringLiteral("Logon1.tEcrPrgKwa3000MemAlloc")));
}

TEST_F(SessionTest, TwoMachinesOnTwoPortsRunAtOnceEachInItsOwnSlotWindowAndProgressFile)
{
    // Paced simulators, so that the two reads overlap.
    const QString portA = MapPort(5, StartSimulator({QStringLiteral("--baud"), QStringLiteral("19200")}));
    const QString portB = MapPort(6, StartSimulator({QStringLiteral("--baud"), QStringLiteral("19200")}));
    auto a = AddKwaMachine(QStringLiteral("SHOPA"), portA);
    auto b = AddKwaMachine(QStringLiteral("SHOPB"), portB);
    QueueReport(*a, QStringLiteral("Inventory"));
    QueueReport(*b, QStringLiteral("Inventory"));
    HistoryQueue().StartPort(portA);
    HistoryQueue().StartPort(portB);
    int most = 0;
    QStringList titles;
    ASSERT_TRUE(PumpUntil(
        [&] {
            most = std::max(most, ctrl->RunningCount());
            if (ctrl->RunningCount() == 2)
                for (int slot : {1, 2})
                    if (auto *window = dynamic_cast<TfrmCommunicate *>(ctrl->Session(slot)->Window()))
                        if (!titles.contains(window->windowTitle()))
                            titles.append(window->windowTitle());
            return Idle();
        },
        RoadWait));
    EXPECT_EQ(most, 2);
    titles.sort();
    EXPECT_EQ(titles,
        (QStringList {QStringLiteral("Communicating with: SHOPA"), QStringLiteral("Communicating with: SHOPB")}));
    EXPECT_EQ(HistoryStatuses(), (std::vector<int> {HsSuccessful, HsSuccessful}));
    EXPECT_EQ(RowsOf(QStringLiteral("tEcrRptKwa3000Invt")), 214);
    EXPECT_EQ(LogRows().size(), 2u);
    QStringList machinesInFiles;
    for (int slot : {1, 2}) {
        QFile file(TPollSession::ProgressFileName(slot));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        machinesInFiles.append(text.contains("COM5") ? QStringLiteral("A") : QStringLiteral("B"));
        EXPECT_NE(text.contains("COM5"), text.contains("COM6"));
    }
    machinesInFiles.sort();
    EXPECT_EQ(machinesInFiles, (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
}

// As many sessions as there are slots, each against its own register, all at
// once: every poll is stored whole, and no step of any session runs inside a
// wait of another (a wait nested in another can only end after it, and deep
// enough the stack overflows).
TEST_F(SessionTest, EverySlotPollsItsOwnRegisterAtOnceAndNoStepRunsInsideAWait)
{
    constexpr int Sessions = TfmComCtrl::MaxSlots;
    const QStringList ptys = StartSimulators(Sessions);
    ASSERT_EQ(ptys.size(), Sessions);
    std::vector<std::unique_ptr<tMachine>> machines;
    for (int i = 0; i < Sessions; ++i) {
        const QString port = MapPort(5 + i, ptys[i]);
        auto machine = AddKwaMachine(QStringLiteral("SHOP%1").arg(i), port);
        QueueReport(*machine, QStringLiteral("Inventory"));
        machines.push_back(std::move(machine));
    }
    for (const auto &machine : machines)
        HistoryQueue().StartPort(machine->CommPort());

    // The depth of the waits and event loops that each link's steps run in,
    // seen from its progress marks; the test's own loop below runs in none.
    const int outside = kwa::eventloop::pumpDepth();
    int deepest = outside;
    int most = 0;
    std::set<const TdmCommBase *> watched;
    // The session windows shown at once all stand at places of their own.
    int mostShown = 0;
    bool sharedAPlace = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            most = std::max(most, ctrl->RunningCount());
            std::set<std::pair<int, int>> places;
            int shown = 0;
            for (int slot = 1; slot <= TfmComCtrl::MaxSlots; ++slot) {
                TPollSession *session = ctrl->Session(slot);
                TdmCommBase *link = session && session->Window() ? session->Window()->Link() : nullptr;
                if (link && watched.insert(link).second)
                    QObject::connect(link, &TdmCommBase::ProgressAppended, link,
                        [&deepest] { deepest = std::max(deepest, kwa::eventloop::pumpDepth()); });
                if (auto *window = session ? dynamic_cast<TfrmCommunicate *>(session->Window()) : nullptr;
                    window && window->isVisible()) {
                    ++shown;
                    places.emplace(window->x(), window->y());
                }
            }
            mostShown = std::max(mostShown, shown);
            if (int(places.size()) < shown)
                sharedAPlace = true;
            return Idle();
        },
        RoadWait * 4, 50));
    EXPECT_EQ(most, Sessions);
    EXPECT_GT(mostShown, 3);
    EXPECT_FALSE(sharedAPlace);
    EXPECT_EQ(deepest, outside);
    EXPECT_EQ(HistoryStatuses(), std::vector<int>(Sessions, HsSuccessful));
    EXPECT_EQ(RowsOf(QStringLiteral("AllPolls")), Sessions);
    EXPECT_EQ(RowsOf(QStringLiteral("tEcrRptKwa3000Invt")), Sessions * 107);
}

TEST_F(SessionTest, AFailedLogonAgainstTheRegisterEndsAsFailedWithItsLogRows)
{
    HistoryQueue().SetInitRetry(1);
    HistoryQueue().SetDefRetry(0);
    const QString port = MapPort(5, StartSimulator({QStringLiteral("--error-reply"), QStringLiteral("E0:01")}));
    auto machine = AddKwaMachine(QStringLiteral("SHOP1"), port);
    QueueReport(*machine, QStringLiteral("Inventory"));
    HistoryQueue().StartPort(port);
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, RoadWait));
    EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsFailed});
    const std::vector<LogRow> rows = LogRows();
    ASSERT_EQ(rows.size(), 2u); // the first logon and its immediate retry
    EXPECT_TRUE(rows[0].entry.contains(QStringLiteral("Logon Failed")));
    EXPECT_TRUE(rows[0].entry.contains(QStringLiteral("Retry Number 1")));
    EXPECT_EQ(rows[1].result, QStringLiteral("Failed"));
    EXPECT_EQ(RowsOf(QStringLiteral("AllPolls")), 0);
}

// Another copy of the program started from this folder holds every slot's
// work file: no session can start. Each event fails into the history at once
// with the reason, posted (nothing waits on a box), with its log row; the
// port is free, and once a slot is, the next event runs on the register.
TEST_F(SessionTest, EventsWhoseSessionCannotStartFailAtOnceWithoutABoxAndThePortGoesOn)
{
    QStringList held {QStringLiteral("-c"),
        QStringLiteral("for f in \"$@\"; do exec {fd}>>\"$f\"; flock -n $fd || exit 1; done; echo ready; read -r _"),
        QStringLiteral("bash")};
    for (int slot = 1; slot <= TfmComCtrl::MaxSlots; ++slot)
        held << TdmCommBase::WorkFileNameOf(slot) + QStringLiteral(".lck");
    HelperProcess other(QStringLiteral("/bin/bash"), held);
    ASSERT_TRUE(other.waitForLine("ready")) << other.errors();
    const QString port = MapPort(5, StartSimulator());
    auto machine = AddKwaMachine(QStringLiteral("SHOP1"), port);
    std::vector<int> results(2, 0);
    QueueReport(*machine, QStringLiteral("Inventory"), [&](int r) { results[0] = r; });
    QueueReport(*machine, QStringLiteral("Inventory"), [&](int r) { results[1] = r; });
    {
        TShownAndPosted messages(answers);
        HistoryQueue().StartPort(port);
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(messages.posted.size(), 2);
        for (const QString &text : std::as_const(messages.posted))
            EXPECT_TRUE(text.startsWith(QStringLiteral("No free session slot: the work files of 128 slots are in use "
                                                       "by another copy of the program")))
                << text.toStdString();
    }
    EXPECT_EQ(ctrl->RunningCount(), 0);
    EXPECT_EQ(results, std::vector<int>({4, 4}));
    EXPECT_EQ(HistoryStatuses(), (std::vector<int> {HsFailed, HsFailed}));
    EXPECT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    EXPECT_FALSE(HistoryQueue().IsPortBusy(port));
    std::vector<LogRow> rows = LogRows();
    ASSERT_EQ(rows.size(), 2u);
    for (const LogRow &row : rows) {
        EXPECT_EQ(row.machineId, QStringLiteral("SHOP1"));
        EXPECT_EQ(row.result, QStringLiteral("Failed"));
    }

    other.kill();
    QueueReport(*machine, QStringLiteral("Inventory"));
    HistoryQueue().StartPort(port);
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, RoadWait));
    EXPECT_EQ(HistoryStatuses(), (std::vector<int> {HsFailed, HsFailed, HsSuccessful}));
    rows = LogRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].result, QStringLiteral("Successful"));
}

// The folder's busy retry made short for a test, put back as it goes.
struct ShortBusyRetry
{
    explicit ShortBusyRetry(int limitMs)
    {
        TTransferStaging::BusyRetryLimitMs = limitMs;
        TTransferStaging::BusyRetryPauseMs = 20;
    }
    ~ShortBusyRetry()
    {
        TTransferStaging::BusyRetryLimitMs = limit;
        TTransferStaging::BusyRetryPauseMs = pause;
    }
    const int limit = TTransferStaging::BusyRetryLimitMs;
    const int pause = TTransferStaging::BusyRetryPauseMs;
};

bool PlainBusyWords(const QString &text)
{
    return text.contains(QStringLiteral("another program on the data folder kept"))
        && !text.contains(QStringLiteral("locked"), Qt::CaseInsensitive);
}

// Another program (a connection of its own) holds the data folder's write
// lock as a session starts to poll. The session waits for it without
// holding up the event loop, and polls once the folder is free; held past
// the folder's busy retry, the run fails at once with the reason in the
// program's words, posted and in its progress lines, and nothing of the
// register is read. Either way no engine text reaches the user.
TEST_F(SessionTest, ASessionStartingOnAFolderAnotherProgramKeepsBusyWaitsWithoutBlockingThenPollsOrFailsInPlainWords)
{
    UseStandInWindows();
    const struct
    {
        const char *label;
        bool letsGo;
    } cases[] {{"the other program lets go", true}, {"it keeps the folder past the wait", false}};
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<ShortBusyRetry> retry;
        if (!c.letsGo)
            retry.emplace(300);
        auto machine = AddMachine(QStringLiteral("M%1").arg(++round));
        QueueReport(*machine);
        HistoryQueue().StartPort(machine->CommPort());
        QPointer<StandInWindow> window = windows[1];
        ASSERT_TRUE(window);
        QStringList linesAtEnd, performedAtEnd;
        window->keepLinesIn = &linesAtEnd;
        window->keepPerformedIn = &performedAtEnd;
        // A window that outlives the case keeps nothing of it.
        const std::unique_ptr<void, std::function<void(void *)>> unhook(&linesAtEnd, [&window](void *) {
            if (window) {
                window->keepLinesIn = nullptr;
                window->keepPerformedIn = nullptr;
            }
        });
        TShownAndPosted messages(answers);
        OtherConnection other(*kwa::db::Database::open(dataFolder));
        other.holdWriteLock();
        Post(1, MpmSuccessfull); // logon
        if (c.letsGo) {
            // The loop turns meanwhile: the session tells that it waits.
            ASSERT_TRUE(PumpUntil([&] {
                return window && window->lines.contains(QStringLiteral("Waiting for the data folder: another program "
                                                                       "is storing in it"));
            }));
            EXPECT_TRUE(window->link->performed.isEmpty());
            other.release();
            ASSERT_TRUE(PumpUntil([&] { return window && window->link->performed.size() == 1; }));
            Post(1, MpmSuccessfull);
            ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
            EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsSuccessful});
            EXPECT_TRUE(messages.posted.isEmpty()) << messages.posted.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_TRUE(PumpUntil([&] { return ctrl->RunningCount() == 0; }));
            other.release();
            ASSERT_TRUE(PumpUntil([&] { return Idle() && !window; }));
            EXPECT_EQ(HistoryStatuses(), (std::vector<int> {HsSuccessful, HsFailed}));
            ASSERT_EQ(messages.posted.size(), 1);
            EXPECT_TRUE(PlainBusyWords(messages.posted[0])) << messages.posted[0].toStdString();
            EXPECT_TRUE(messages.posted[0].startsWith(QStringLiteral("Machine M2: its record could not be stored")));
            EXPECT_TRUE(linesAtEnd.contains(messages.posted[0])) << linesAtEnd.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(performedAtEnd.isEmpty());
        }
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    }
}

// The same on the real road, where the folder is held from the session's
// start or taken during the read of a report: the machine's record or the
// report is not stored, told in the program's words in the progress lines,
// the run fails, and its row of the communications log, whose start and end could
// not be written meanwhile, lands whole (machine, start, result, lines) once
// the folder is free. No engine text reaches the user.
TEST_F(SessionTest, AStoreOnAFolderAnotherProgramKeepsBusyFailsInPlainWordsAndTheLogRowLandsWhole)
{
    HistoryQueue().SetInitRetry(0);
    HistoryQueue().SetDefRetry(0);
    ShortBusyRetry retry(300);
    const struct
    {
        const char *label;
        bool fromTheStart;
        const char *notStored;
    } cases[] {{"taken during the read", false, "The report was not stored"},
        {"held from the start", true, "its record could not be stored"}};
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QString port = MapPort(5 + round, StartSimulator());
        auto machine = AddKwaMachine(QStringLiteral("SHOP%1").arg(++round), port);
        QueueReport(*machine, QStringLiteral("Inventory"));
        const size_t rowsBefore = LogRows().size();
        TShownAndPosted messages(answers);
        OtherConnection other(*kwa::db::Database::open(dataFolder));
        if (c.fromTheStart)
            other.holdWriteLock();
        HistoryQueue().StartPort(port);
        if (!c.fromTheStart) {
            ASSERT_TRUE(PumpUntil([&] { return ctrl->Session(1) && ctrl->Session(1)->State == MpsPolling; }, RoadWait));
            other.holdWriteLock();
        }
        ASSERT_TRUE(PumpUntil([&] { return ctrl->RunningCount() == 0; }, RoadWait));
        other.release();
        ASSERT_TRUE(PumpUntil([&] { return Idle() && LogRows().size() > rowsBefore; }, RoadWait));
        const std::vector<int> statuses = HistoryStatuses();
        ASSERT_EQ(statuses.size(), size_t(round));
        EXPECT_EQ(statuses.back(), HsFailed);
        const std::vector<LogRow> rows = LogRows();
        ASSERT_EQ(rows.size(), rowsBefore + 1);
        const LogRow &row = rows.back();
        EXPECT_EQ(row.machineId, machine->MachineId());
        EXPECT_EQ(row.result, QStringLiteral("Failed"));
        EXPECT_TRUE(row.started);
        EXPECT_TRUE(row.entry.contains(QLatin1String(c.notStored))) << row.entry.toStdString();
        EXPECT_FALSE(row.entry.contains(QStringLiteral("locked"), Qt::CaseInsensitive)) << row.entry.toStdString();
        for (const QString &text : messages.shown + messages.posted)
            EXPECT_FALSE(text.contains(QStringLiteral("locked"), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_EQ(RowsOf(QStringLiteral("AllPolls")), 0);
    }
}

// The sessions on a server alias, with another PC of the shop: a program of
// its own on the same server database, through a root of its own.
class SessionOnServerTest : public SessionTest
{
protected:
    EngineKind Engine() const override { return EngineKind::PostgreSQL; }

    void TearDown() override
    {
        otherPc.reset();
        if (otherRoot)
            kwa::db::Database::unmapServerRoot(otherRoot->path());
        otherRoot.reset();
        SessionTest::TearDown();
    }

    std::shared_ptr<kwa::db::Database> OtherPc()
    {
        if (!otherPc) {
            otherRoot = std::make_unique<QTemporaryDir>();
            kwa::db::Database::mapServerRoot(otherRoot->path(), scope.login);
            EXPECT_TRUE(QDir(otherRoot->path()).mkdir(QStringLiteral("Data")));
            otherPc = kwa::db::Database::open(otherRoot->path() + QStringLiteral("/Data"));
        }
        return otherPc;
    }

    std::unique_ptr<QTemporaryDir> otherRoot;
    std::shared_ptr<kwa::db::Database> otherPc;
};

// Whether a text tells of a hold as another user's: nothing of a busy data
// folder, nor the engine's words.
bool ToldAsAnotherUsersHold(const QString &text)
{
    return text.contains(QStringLiteral("another user")) && !text.contains(QStringLiteral("data folder"))
        && !text.contains(QStringLiteral("busy")) && !text.contains(QStringLiteral("locked"), Qt::CaseInsensitive);
}

// Another PC has the machine's record open (its window on the machine) as a
// poll of the machine starts. The session waits for it as for a busy folder,
// the event loop free, and says what it waits for; closed meanwhile, the
// poll runs. Kept open past the wait, the run fails told as what it is:
// the machine's record, another user, the window to close.
TEST_F(SessionOnServerTest, AMachineRecordAnotherPcHasOpenIsWaitedForAndToldAsAnotherUsersHold)
{
    UseStandInWindows();
    const struct
    {
        const char *label;
        bool closes;
    } cases[] {{"the other PC closes the record", true}, {"it keeps it open past the wait", false}};
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<ShortBusyRetry> retry;
        if (!c.closes)
            retry.emplace(300);
        const QString id = QStringLiteral("SHOP%1").arg(++round);
        auto machine = AddMachine(id);
        QueueReport(*machine);
        kwa::db::Table other(OtherPc(), QStringLiteral("Machine"));
        other.open();
        ASSERT_TRUE(other.locate(QStringLiteral("MachineId"), id));
        other.edit();
        HistoryQueue().StartPort(machine->CommPort());
        QPointer<StandInWindow> window = windows[1];
        ASSERT_TRUE(window);
        QStringList linesAtEnd, performedAtEnd;
        window->keepLinesIn = &linesAtEnd;
        window->keepPerformedIn = &performedAtEnd;
        const std::unique_ptr<void, std::function<void(void *)>> unhook(&linesAtEnd, [&window](void *) {
            if (window) {
                window->keepLinesIn = nullptr;
                window->keepPerformedIn = nullptr;
            }
        });
        TShownAndPosted messages(answers);
        Post(1, MpmSuccessfull); // logon
        const QString waiting = QStringLiteral("Waiting for machine %1's record: another user has it open").arg(id);
        if (c.closes) {
            ASSERT_TRUE(PumpUntil([&] { return window && window->lines.contains(waiting); }))
                << (window ? window->lines.join(u'\n').toStdString() : std::string());
            EXPECT_TRUE(window->link->performed.isEmpty());
            other.cancel();
            ASSERT_TRUE(PumpUntil([&] { return window && window->link->performed.size() == 1; }));
            Post(1, MpmSuccessfull);
            ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
            EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsSuccessful});
            EXPECT_TRUE(messages.posted.isEmpty()) << messages.posted.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_TRUE(PumpUntil([&] { return ctrl->RunningCount() == 0; }));
            other.cancel();
            ASSERT_TRUE(PumpUntil([&] { return Idle() && !window; }));
            EXPECT_EQ(HistoryStatuses(), (std::vector<int> {HsSuccessful, HsFailed}));
            ASSERT_EQ(messages.posted.size(), 1);
            const QString &told = messages.posted[0];
            EXPECT_TRUE(told.startsWith(QStringLiteral("Machine %1: its record could not be stored").arg(id)))
                << told.toStdString();
            EXPECT_TRUE(ToldAsAnotherUsersHold(told)) << told.toStdString();
            EXPECT_TRUE(told.contains(QStringLiteral("close machine %1's window on the other PC").arg(id)))
                << told.toStdString();
            EXPECT_TRUE(linesAtEnd.contains(waiting)) << linesAtEnd.join(u'\n').toStdString();
            EXPECT_TRUE(linesAtEnd.contains(told)) << linesAtEnd.join(u'\n').toStdString();
            EXPECT_TRUE(performedAtEnd.isEmpty());
        }
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    }
}

// Another PC takes the communications log for its use alone while a session
// reads a report. The session's row is not lost: let go after the session
// has ended, the row lands whole (machine, start, result, lines); kept past
// the wait, the user is told which row was not written (the machine and the
// start), in the program's words.
TEST_F(SessionOnServerTest, ALogAnotherPcHoldsAtTheSessionsEndGetsItsRowOnceFreeOrTellsWhichRow)
{
    HistoryQueue().SetInitRetry(0);
    HistoryQueue().SetDefRetry(0);
    ASSERT_EQ(CheckCommLogTable(), QString());
    const struct
    {
        const char *label;
        bool letsGo;
    } cases[] {{"let go once the session has ended", true}, {"kept past the wait", false}};
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ShortBusyRetry retry(c.letsGo ? 60000 : 300);
        const QString port = MapPort(5 + round, StartSimulator());
        auto machine = AddKwaMachine(QStringLiteral("SHOP%1").arg(++round), port);
        QueueReport(*machine, QStringLiteral("Inventory"));
        const size_t rowsBefore = LogRows().size();
        TShownAndPosted messages(answers);
        kwa::db::Table other(OtherPc(), commlog::TableName);
        HistoryQueue().StartPort(port);
        ASSERT_TRUE(PumpUntil([&] { return ctrl->Session(1) && ctrl->Session(1)->State == MpsPolling; }, RoadWait));
        ASSERT_NO_THROW(other.open(true));
        // Let go from a timer once the session has ended: the row's later
        // write waits with the event loop running.
        QTimer letGo;
        if (c.letsGo) {
            QObject::connect(&letGo, &QTimer::timeout, [&] {
                if (ctrl->RunningCount() == 0 && other.isOpen())
                    other.close();
            });
            letGo.start(5);
        }
        ASSERT_TRUE(PumpUntil([&] { return ctrl->RunningCount() == 0; }, RoadWait));
        if (c.letsGo) {
            // The row's start may be written already: the row is done once
            // it has its result.
            ASSERT_TRUE(PumpUntil(
                [&] {
                    if (other.isOpen() || !Idle())
                        return false;
                    const std::vector<LogRow> rows = LogRows();
                    return rows.size() > rowsBefore && !rows.back().result.isEmpty();
                },
                RoadWait));
            const std::vector<LogRow> rows = LogRows();
            ASSERT_EQ(rows.size(), rowsBefore + 1);
            EXPECT_EQ(rows.back().machineId, machine->MachineId());
            EXPECT_EQ(rows.back().result, QStringLiteral("Successful"));
            EXPECT_TRUE(rows.back().started);
            EXPECT_FALSE(rows.back().entry.isEmpty());
            EXPECT_TRUE(messages.posted.isEmpty()) << messages.posted.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_TRUE(PumpUntil([&] { return Idle() && !messages.posted.isEmpty(); }, RoadWait));
            other.close();
            ASSERT_EQ(messages.posted.size(), 1) << messages.posted.join(QLatin1Char('\n')).toStdString();
            const QString &told = messages.posted[0];
            EXPECT_TRUE(told.contains(QStringLiteral("the session of machine %1 that started").arg(machine->MachineId())))
                << told.toStdString();
            EXPECT_TRUE(ToldAsAnotherUsersHold(told)) << told.toStdString();
        }
        EXPECT_EQ(HistoryStatuses().back(), HsSuccessful);
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    }
}

// Another program takes the folder just as the report's first block comes,
// with a long busy retry: the blocks go on coming while the folder is held.
// None is decoded in a wait for the folder; let go before the store, the
// report is stored whole; kept to the end, the run fails in plain words and
// nothing of the report is stored.
TEST_F(SessionTest, BlocksThatComeWhileAnotherProgramHoldsTheFolderAreStoredWholeOrNotAtAll)
{
    HistoryQueue().SetInitRetry(0);
    HistoryQueue().SetDefRetry(0);
    ShortBusyRetry retry(20000);
    const struct
    {
        const char *label;
        bool letsGoBeforeTheStore;
    } cases[] {{"let go before the store", true}, {"kept to the end of the read", false}};
    int round = 0;
    int stored = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The third block comes late: the folder is let go before it.
        const QString port
            = MapPort(5 + round, StartSimulator({QStringLiteral("--late-block"), QStringLiteral("3:2000")}));
        auto machine = AddKwaMachine(QStringLiteral("SHOP%1").arg(++round), port);
        QueueReport(*machine, QStringLiteral("Inventory"));
        TShownAndPosted messages(answers);
        OtherConnection other(*kwa::db::Database::open(dataFolder));
        HistoryQueue().StartPort(port);
        QPointer<TfrmCommunicate> window = dynamic_cast<TfrmCommunicate *>(ctrl->Session(1)->Window());
        ASSERT_TRUE(window);
        auto told = [&] { return window ? window->ProgressLines().join(QLatin1Char('\n')) : QString(); };
        ASSERT_TRUE(PumpUntil([&] { return told().contains(QStringLiteral("Reading Report Inventory")); }, RoadWait));
        other.holdWriteLock();
        if (c.letsGoBeforeTheStore) {
            ASSERT_TRUE(PumpUntil([&] { return told().contains(QStringLiteral("P[2] ")); }, RoadWait));
            other.release();
        }
        ASSERT_TRUE(PumpUntil([&] { return ctrl->RunningCount() == 0; }, RoadWait));
        if (!c.letsGoBeforeTheStore)
            other.release();
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }, RoadWait));
        const std::vector<int> statuses = HistoryStatuses();
        ASSERT_EQ(statuses.size(), size_t(round));
        EXPECT_EQ(statuses.back(), c.letsGoBeforeTheStore ? HsSuccessful : HsFailed);
        EXPECT_EQ(TReportBlockDecode::Live(), 0);
        const std::vector<LogRow> rows = LogRows();
        ASSERT_FALSE(rows.empty());
        if (!c.letsGoBeforeTheStore) {
            EXPECT_TRUE(rows.back().entry.contains(QLatin1String("The report was not stored")))
                << rows.back().entry.toStdString();
        }
        for (const QString &text : messages.shown + messages.posted)
            EXPECT_FALSE(text.contains(QStringLiteral("locked"), Qt::CaseInsensitive)) << text.toStdString();
        // The report whole, or nothing of it.
        stored += c.letsGoBeforeTheStore ? 1 : 0;
        EXPECT_EQ(RowsOf(QStringLiteral("AllPolls")), stored);
        EXPECT_EQ(RowsOf(QStringLiteral("tEcrRptKwa3000Invt")), 107 * stored);
    }
}

// A register that refuses every flag clearing: the event is retried and the
// register sends the same report each time, but it is stored once and the
// user is told once that its flag could not be cleared.
TEST_F(SessionTest, AReportWhoseFlagIsNeverClearedIsStoredOnceThroughTheRetries)
{
    HistoryQueue().SetInitRetry(3);
    HistoryQueue().SetDefRetry(0);
    const QString port = MapPort(5, StartSimulator({QStringLiteral("--error-reply"), QStringLiteral("B0:01")}));
    auto machine = AddKwaMachine(QStringLiteral("SHOP1"), port);
    std::unique_ptr<tActn> action = tActn::CreateFor(tActnRpt::StaticClass(), machine.get(), *machine->GetEcr());
    std::unique_ptr<tEcrRpt> inventory = machine->GetEcr()->FindRptByName(QStringLiteral("Inventory"));
    inventory->SetOption(5, 1); // reset mode: the flag is cleared after the store
    action->SetItem(*inventory);
    std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
        machine->CommPort(), machine->MachineId(), QStringLiteral("Script"), QStringLiteral("User"), false);
    HistoryQueue().AddPending(*event);
    HistoryQueue().StartPort(port);
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, RoadWait));

    EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsFailed});
    int reads = 0;
    int told = 0;
    QString log;
    for (const LogRow &row : LogRows()) {
        reads += int(row.entry.count(QStringLiteral("Reading Report Inventory")));
        told += int(row.entry.count(QStringLiteral("Report saved, but its flag could not be cleared")));
        log += row.entry;
    }
    EXPECT_EQ(reads, 4) << log.toStdString(); // the read and its three retries
    EXPECT_EQ(told, 1) << log.toStdString();
    EXPECT_EQ(RowsOf(QStringLiteral("AllPolls")), 1);
    EXPECT_EQ(RowsOf(QStringLiteral("tEcrRptKwa3000Invt")), 107);
}

TEST_F(SessionTest, TheWatchdogFailsItsOwnSessionAndClosesNoOtherWindow)
{
    HistoryQueue().SetInitRetry(0);
    HistoryQueue().SetDefRetry(0);
    const QString port = MapPort(5, StartSimulator({QStringLiteral("--silent-after"), QStringLiteral("0")}));
    auto machine = AddKwaMachine(QStringLiteral("SHOP1"), port);
    QueueReport(*machine, QStringLiteral("Inventory"));
    // A dialog of the user's, open before the session: not the session's
    // to close, and no activity of the session.
    QDialog front;
    front.setWindowTitle(QStringLiteral("Another window"));
    front.setWindowModality(Qt::ApplicationModal);
    front.show();
    HistoryQueue().StartPort(port);
    QPointer<TPollSession> session = ctrl->Session(1);
    ASSERT_TRUE(session);
    QPointer<TfrmCommunicate> window = dynamic_cast<TfrmCommunicate *>(session->Window());
    ASSERT_TRUE(window);
    front.activateWindow();
    // The lights are on once the line stands.
    ASSERT_TRUE(PumpUntil([&] { return window && window->Lights()->Monitoring(); }, RoadWait));

    // A line error is shown and traced.
    window->ApdComPort1TriggerLineError(kwa::serial::LineError::Framing, false);
    EXPECT_TRUE(window->ProgressLines().last().endsWith(QStringLiteral(" <Comm. Error 4 framing> ")));

    // Two ticks with nothing written between them: the second gives up.
    window->NoActivityTimerTimer();
    window->NoActivityTimerTimer();
    EXPECT_TRUE(window->ProgressLines().join(u'\n').contains(QStringLiteral("No Activity. Closing")));
    EXPECT_TRUE(window->LineDead());
    ASSERT_TRUE(window); // nothing is freed by the tick itself
    ASSERT_TRUE(PumpUntil([&] { return Idle() && !session; }, RoadWait));
    EXPECT_FALSE(window); // freed with its session, by the session
    EXPECT_TRUE(front.isVisible());
    EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsFailed});
    ASSERT_EQ(LogRows().size(), 1u);
    EXPECT_EQ(LogRows()[0].result, QStringLiteral("Failed"));
}

// A single request offers the next item of its kind on the open line when it
// succeeds. Nobody answers: the watchdog cancels the chooser and the session
// ends with its success, letting go of the port.
TEST_F(SessionTest, TheWatchdogCancelsAChooserNobodyAnswersAndTheSessionGoesOn)
{
    RegisterRegisterWindows();
    const struct
    {
        const char *script;
        bool report;
        const char *chooser;
    } cases[] {{"Prompted", true, "TfmEcrRptSlct"}, {"Save a Prog", false, "TfmEcrPrgSlct"}};
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        const QString port = MapPort(5 + round, StartSimulator());
        auto machine = AddKwaMachine(QStringLiteral("SHOP%1").arg(++round), port);
        if (c.report) {
            std::unique_ptr<tActn> action = ReportAction(*machine, QStringLiteral("Inventory"));
            std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
                machine->CommPort(), machine->MachineId(), QString::fromLatin1(c.script), QStringLiteral("User"),
                false);
            HistoryQueue().AddPending(*event);
        } else {
            QueueProgram(*machine, tActnPrgRec::StaticClass(), QStringLiteral("Memory Allocation"),
                QString::fromLatin1(c.script));
        }
        HistoryQueue().StartPort(port);
        QPointer<TPollSession> session = ctrl->Session(1);
        ASSERT_TRUE(session);
        QPointer<TfrmCommunicate> window = dynamic_cast<TfrmCommunicate *>(session->Window());
        ASSERT_TRUE(window);

        // While a chooser stands, the watchdog's period passes at every
        // tick. A chooser still up after many ticks was not closed by it.
        QStringList choosers;
        int ticks = 0;
        bool heldOpen = false;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || !window)
                return;
            if (!choosers.contains(dialog->objectName()))
                choosers << dialog->objectName();
            if (++ticks > 50) {
                heldOpen = true;
                dialog->reject();
                return;
            }
            window->NoActivityTimerTimer();
        });
        ticker.start(5);
        ASSERT_TRUE(PumpUntil([&] { return Idle() && !session; }, RoadWait));
        ticker.stop();

        EXPECT_EQ(choosers, QStringList {QString::fromLatin1(c.chooser)});
        EXPECT_FALSE(heldOpen);
        const std::vector<int> statuses = HistoryStatuses();
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back(), HsSuccessful);
        const std::vector<LogRow> rows = LogRows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().result, QStringLiteral("Successful"));
        EXPECT_TRUE(rows.back().entry.contains(QStringLiteral("No Activity. Closing")));
    }
}

// The offer of another report is a question the session waits on: it stays
// in front, with the focus, while the session's window shows and focuses
// itself behind it.
TEST_F(SessionTest, TheOfferOfAnotherReportStaysInFrontOfTheSessionsWindow)
{
    RegisterRegisterWindows();
    const QString port = MapPort(5, StartSimulator());
    auto machine = AddKwaMachine(QStringLiteral("SHOP1"), port);
    std::unique_ptr<tActn> action = ReportAction(*machine, QStringLiteral("Inventory"));
    std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
        machine->CommPort(), machine->MachineId(), QStringLiteral("Prompted"), QStringLiteral("User"), false);
    HistoryQueue().AddPending(*event);
    HistoryQueue().StartPort(port);
    QPointer<TPollSession> session = ctrl->Session(1);
    ASSERT_TRUE(session);
    QPointer<TfrmCommunicate> window = dynamic_cast<TfrmCommunicate *>(session->Window());
    ASSERT_TRUE(window);

    // The window on top: the one shown or raised last, as a window system
    // stacks them (the offscreen platform keeps no stacking of its own).
    struct TopWindow : QObject
    {
        QWidget *top = nullptr;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if ((event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange) && watched->isWidgetType()
                && static_cast<QWidget *>(watched)->isWindow())
                top = static_cast<QWidget *>(watched);
            return false;
        }
    } stack;
    qApp->installEventFilter(&stack);

    // When the offer is up: it is in front, and after the session's window
    // has focused itself it is in front again.
    bool offered = false;
    bool shownInFront = false;
    bool inFrontAgain = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        auto *offer = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!offer || !window || offered)
            return;
        offered = true;
        ticker.stop();
        const auto inFront = [&] { return stack.top == offer && QApplication::activeWindow() == offer; };
        shownInFront = QTest::qWaitFor(inFront, 2000);
        window->FocusWindow(); // as the session does when it moves on
        inFrontAgain = QTest::qWaitFor(inFront, 2000);
        offer->reject();
    });
    ticker.start(10);
    ASSERT_TRUE(PumpUntil([&] { return Idle() && !session; }, RoadWait));
    ticker.stop();
    qApp->removeEventFilter(&stack);
    EXPECT_TRUE(offered);
    EXPECT_TRUE(shownInFront);
    EXPECT_TRUE(inFrontAgain);
    EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsSuccessful});
}

// The window is made when the session starts and shown once the event loop
// has nothing ready; what the session and its link told it meanwhile is there
// when it shows, and the link's lines and marks reach it as the link made them.
TEST_F(SessionTest, TheWindowShowsAtTheLoopsFirstIdleMomentWithWhatItWasToldMeanwhile)
{
    const QString port = MapPort(5, StartSimulator());
    auto machine = AddKwaMachine(QStringLiteral("SHOP1"), port);
    QueueReport(*machine, QStringLiteral("Inventory"));
    HistoryQueue().StartPort(port);
    QPointer<TfrmCommunicate> window = dynamic_cast<TfrmCommunicate *>(ctrl->Session(1)->Window());
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->ShowPending());
    const QString told = window->ProgressLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(told.contains(QStringLiteral("Initiating Communications")));
    EXPECT_TRUE(told.contains(QStringLiteral("Using ") + port));

    TdmCommBase *link = window->Link();
    ASSERT_TRUE(link);
    QStringList linkLines;
    QObject::connect(link, &TdmCommBase::ProgressAppended, link, [&] { linkLines = link->ProgressLines(); });

    ASSERT_TRUE(PumpUntil([&] { return window && window->isVisible(); }, RoadWait));
    EXPECT_FALSE(window->ShowPending());
    auto *memo = window->findChild<QPlainTextEdit *>(QStringLiteral("mmoProgress"));
    ASSERT_TRUE(memo);
    EXPECT_TRUE(memo->toPlainText().startsWith(told));

    ASSERT_TRUE(PumpUntil([&] { return Idle() && !window; }, RoadWait));
    EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsSuccessful});
    ASSERT_EQ(LogRows().size(), 1u);
    const QString entry = LogRows()[0].entry;
    ASSERT_TRUE(linkLines.join(QLatin1Char('\n')).contains(QStringLiteral("P[")));
    for (const QString &line : linkLines)
        EXPECT_TRUE(entry.contains(line)) << line.toStdString();
}

// A session cancelled, or freed with its controller, before its window has
// shown: nothing shows afterwards and nothing freed is touched.
TEST_F(SessionTest, ASessionCancelledOrFreedBeforeItsWindowShows)
{
    for (const bool freed : {false, true}) {
        SCOPED_TRACE(freed ? "freed" : "cancelled");
        if (!ctrl)
            ctrl = std::make_unique<TfmComCtrl>();
        const QString port = MapPort(freed ? 6 : 5, StartSimulator());
        auto machine = AddKwaMachine(QStringLiteral("SHOP%1").arg(freed ? 2 : 1), port);
        QueueReport(*machine, QStringLiteral("Inventory"));
        HistoryQueue().StartPort(port);
        QPointer<TfrmCommunicate> window = dynamic_cast<TfrmCommunicate *>(ctrl->Session(1)->Window());
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->ShowPending());
        if (freed) {
            ctrl.reset();
            EXPECT_FALSE(window);
            // Its row of the communications log is written all the same.
            EXPECT_EQ(LogRows().size(), 2u);
            kwa::eventloop::waitPumpingMessages(100);
            continue;
        }
        window->Cancel();
        ASSERT_TRUE(PumpUntil([&] { return Idle() && !window; }, RoadWait));
        EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsUserCancel});
        kwa::eventloop::waitPumpingMessages(50);
    }
}

TEST_F(SessionTest, ClosingTheWindowDuringTheLinksWaitCancelsAndFreesNothingInUse)
{
    const QString port = MapPort(5, StartSimulator({QStringLiteral("--late-block"), QStringLiteral("2:3000")}));
    auto machine = AddKwaMachine(QStringLiteral("SHOP1"), port);
    QueueReport(*machine, QStringLiteral("Inventory"));
    HistoryQueue().StartPort(port);
    QPointer<TfrmCommunicate> window = dynamic_cast<TfrmCommunicate *>(ctrl->Session(1)->Window());
    ASSERT_TRUE(window);
    // Wait for the read to be under way (the logon done), then close.
    ASSERT_TRUE(PumpUntil([&] { return window && ctrl->Session(1) && ctrl->Session(1)->State == MpsPolling; }, RoadWait));
    window->close();
    EXPECT_TRUE(window); // the close is refused while the session runs
    ASSERT_TRUE(PumpUntil([&] { return Idle() && !window; }, RoadWait));
    EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsUserCancel});
    EXPECT_EQ(RowsOf(QStringLiteral("AllPolls")), 0);
}

// The user cancels a report read whose first blocks have been decoded as
// they came: nothing is stored, and the decode goes with the session.
TEST_F(SessionTest, CancellingAReadWhoseBlocksWereDecodedKeepsNothingOfThem)
{
    const QString port = MapPort(5, StartSimulator({QStringLiteral("--late-block"), QStringLiteral("3:8000")}));
    auto machine = AddKwaMachine(QStringLiteral("SHOP1"), port);
    QueueReport(*machine, QStringLiteral("Inventory"));
    HistoryQueue().StartPort(port);
    QPointer<TfrmCommunicate> window = dynamic_cast<TfrmCommunicate *>(ctrl->Session(1)->Window());
    ASSERT_TRUE(window);
    ASSERT_TRUE(PumpUntil(
        [&] { return window && window->ProgressLines().join(QLatin1Char('\n')).contains(QStringLiteral("P[2] ")); },
        RoadWait));
    EXPECT_EQ(TReportBlockDecode::Live(), 1);
    window->Cancel();
    ASSERT_TRUE(PumpUntil([&] { return Idle() && !window; }, RoadWait));
    EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsUserCancel});
    EXPECT_EQ(TReportBlockDecode::Live(), 0);
    EXPECT_EQ(RowsOf(QStringLiteral("AllPolls")), 0);
    EXPECT_EQ(RowsOf(QStringLiteral("tEcrRptKwa3000Invt")), 0);
}

// The window's end waits for the loop's idle moment after the event has ended.
// A session freed before then (the program closing) still ends its window: the
// log row is finished and the progress file written.
TEST_F(SessionTest, ASessionFreedBeforeItsWindowsEndCameRoundStillEndsTheWindow)
{
    const QString port = MapPort(5, StartSimulator());
    auto machine = AddKwaMachine(QStringLiteral("SHOP1"), port);
    bool freed = false;
    QPointer<TfrmCommunicate> window;
    QueueReport(*machine, QStringLiteral("Inventory"), [&](int result) {
        if (result != 2)
            return;
        // Runs before any idle work: the session is freed first.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(window);
            EXPECT_FALSE(window->ProgressLines().join(QLatin1Char('\n')).contains(
                QStringLiteral("Terminating Communications")));
            ctrl.reset();
            EXPECT_FALSE(window);
            freed = true;
        });
    });
    HistoryQueue().StartPort(port);
    window = dynamic_cast<TfrmCommunicate *>(ctrl->Session(1)->Window());
    ASSERT_TRUE(PumpUntil([&] { return freed; }, RoadWait));
    EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsSuccessful});
    const std::vector<LogRow> rows = LogRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].result, QStringLiteral("Successful"));
    EXPECT_FALSE(rows[0].duration.isEmpty());
    EXPECT_TRUE(rows[0].entry.contains(QStringLiteral("Terminating Communications"))) << rows[0].entry.toStdString();
    QFile progress(TPollSession::ProgressFileName(1));
    ASSERT_TRUE(progress.open(QIODevice::ReadOnly));
    EXPECT_TRUE(progress.readAll().contains("Terminating Communications"));
}

TEST_F(SessionTest, AMachineReachedByModemIsDialledFirstAndEachResultIsHandled)
{
    HistoryQueue().SetInitRetry(0);
    HistoryQueue().SetDefRetry(0);
    HistoryQueue().SetWaitTime(45);
    ModemScript script;
    script.pty = StartSimulator();
    SetModemDiallerMaker([&](const QString &, kwa::serial::SerialPort &port) {
        return std::make_unique<StandInDialler>(script, port);
    });
    const struct
    {
        TDialResult result;
        int status;
        int step;
        const char *line;
    } cases[] {{TDialResult::Busy, HsFailed, HsDeviceBusy, "TAPIFAIL"},
        {TDialResult::NoCarrier, HsFailed, HsLogon, "Modem Connection Failed"},
        {TDialResult::NoAnswer, HsFailed, HsLogon, "Modem Connection Failed"},
        {TDialResult::Connected, HsSuccessful, HsPolling, "CONNECT 9600"}};
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(DialResultText(c.result).toStdString());
        script.result = c.result;
        auto machine = AddKwaMachine(QStringLiteral("MODEM%1").arg(round++), QStringLiteral("Hayes Modem"));
        machine->SetDialStr(QStringLiteral("5551234"));
        machine->Update();
        QueueReport(*machine, QStringLiteral("Inventory"));
        const int hangUps = script.hangUps;
        HistoryQueue().StartPort(QStringLiteral("Hayes Modem"));
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }, RoadWait));
        EXPECT_EQ(script.dialled.value(round - 1), QStringLiteral("5551234"));
        // The queue's retry rule: one dial more than its immediate retries,
        // its deferral wait between them.
        EXPECT_EQ(script.attempts, 1);
        EXPECT_EQ(script.retryWaitMs, 45000);
        EXPECT_GT(script.hangUps, hangUps);
        EXPECT_TRUE(TfrmCommunicate::DevicesInUse().isEmpty());
        std::vector<std::pair<int, int>> ends;
        HistoryQueue().WalkHistory([&](const tHistoryEvent &event, int, int) {
            ends.emplace_back(event.Status, event.Step);
            return true;
        });
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends.back(), std::make_pair(c.status, c.step));
        EXPECT_TRUE(LogRows().back().entry.contains(QString::fromLatin1(c.line)));
        // No call log unless the settings ask for one.
        EXPECT_TRUE(script.logFile.isEmpty());
    }

    // "COMM_MONITOR" "TAPI" attaches the dialler's call log.
    OpenSettingsFile(QStringLiteral("COMM_MONITOR"))->writeBool(QStringLiteral("TAPI"), true);
    auto machine = AddKwaMachine(QStringLiteral("LOGGED"), QStringLiteral("Hayes Modem"));
    QueueReport(*machine, QStringLiteral("Inventory"));
    HistoryQueue().StartPort(QStringLiteral("Hayes Modem"));
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, RoadWait));
    EXPECT_EQ(script.logFile, QDir(kwa::paths::programFolder()).filePath(QStringLiteral("APROTAPI.HIS")));
}

// --- a kill in the middle of a report read ---------------------------------------------------

// The child: polls the queued event of the data folder that KWA_ROOT names
// and says "polling" once the read has started; it never ends by itself.
TEST(SessionKillChild, Run)
{
    if (qEnvironmentVariableIsEmpty("KWA_SESSION_KILL_CHILD"))
        GTEST_SKIP() << "run by SessionTest.AKillDuringAReportReadStoresNothingAndTheRestartFailsTheEvent";
    RegisterPollTestClasses();
    RegisterReportDataClasses();
    kwa::ui::TestAnswers answers;
    OpenMachineFile();
    TfmComCtrl ctrl;
    const QString port = qEnvironmentVariable("KWA_SESSION_KILL_CHILD");
    HistoryQueue().StartPort(port);
    bool said = false;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!said && ctrl.Session(1) && ctrl.Session(1)->State == MpsPolling) {
            said = true;
            std::printf("polling\n");
            std::fflush(stdout);
        }
    }
}

// The killed program leaves the line in the mode it had set (its port's 7
// data bits with odd parity, then the link's 8 without, RTS/CTS); the next
// poll on that line opens it and reads as after a clean close.
TEST_F(SessionTest, AKillDuringAReportReadStoresNothingTheRestartFailsTheEventAndTheLinePollsAgain)
{
    // The third block comes late: the read is surely under way, with blocks
    // received and nothing stored, when the program is killed.
    const QString port = MapPort(5, StartSimulator({QStringLiteral("--late-block"), QStringLiteral("3:8000")}));
    auto machine = AddKwaMachine(QStringLiteral("SHOP1"), port);
    QueueReport(*machine, QStringLiteral("Inventory"));
    ctrl.reset();
    ClosePollingFiles();

    qputenv("KWA_SESSION_KILL_CHILD", port.toLocal8Bit());
    {
        HelperProcess child(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SessionKillChild.Run")});
        qunsetenv("KWA_SESSION_KILL_CHILD");
        ASSERT_TRUE(child.waitForLine("polling", RoadWait)) << child.errors();
        QTest::qWait(1000);
        child.kill(); // SIGKILL
    }

    // The killed run's log row keeps its machine and start, and no result.
    std::vector<LogRow> rows = LogRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].machineId, QStringLiteral("SHOP1"));
    EXPECT_TRUE(rows[0].started);
    EXPECT_EQ(rows[0].result, QString());

    // The restart: the queue finds the event that was running and fails it.
    OpenMachineFile();
    EXPECT_EQ(HistoryStatuses(), std::vector<int> {HsFailed});
    EXPECT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    EXPECT_EQ(RowsOf(QStringLiteral("AllPolls")), 0);
    EXPECT_EQ(RowsOf(QStringLiteral("tEcrRptKwa3000Invt")), 0);

    // A failed open ends the event at once instead of waiting to retry.
    HistoryQueue().SetInitRetry(0);
    HistoryQueue().SetDefRetry(0);
    ctrl = std::make_unique<TfmComCtrl>();
    QueueReport(*machine, QStringLiteral("Financial"));
    HistoryQueue().StartPort(port);
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, RoadWait));
    EXPECT_EQ(HistoryStatuses(), (std::vector<int> {HsFailed, HsSuccessful}));
    rows = LogRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().result, QStringLiteral("Successful")) << rows.back().entry.toStdString();
}

} // namespace
