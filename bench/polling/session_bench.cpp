// Polling sessions against the register simulator pacing its bytes at 57600
// baud on pseudo-terminals: N sessions at once (N = 2, 8, 32, 128), each
// reading the same 50-block inventory from its own simulator, against one
// session alone in the same run (aim: the slowest at most 1.05 times the one
// alone), every poll stored whole, with the processor time per session and
// the peak memory of the N at once; and the session alone against the time
// its bytes (logon included) need on the wire plus the pauses the protocol
// requires.
#include "tests/polling/polling_test_support.h"

#include "platform/db/table.h"
#include "platform/eventloop/event_loop.h"
#include "platform/registry/registry.h"
#include "polling/poll_session.h"
#include "polling_ui/comm_ctrl_form.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/work_file.h"
#include "tests/support/program_rows.h"
#include "reportdata/reportdata_startup.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int Baud = 57600;
constexpr int Blocks = 50;
constexpr int RecordsPerBlock = 28; // 980 data bytes a block

class Fixture : public PollingTest
{
public:
    void TestBody() override { }
    void Up() { SetUp(); }
    void Down() { TearDown(); }
    using PollingTest::AddMachine;
    using PollingTest::ReportAction;
    using PollingTest::root;
};

// The inventory fixture's records repeated into a report of `Blocks` blocks.
bool WriteReport(const QString &fixtures, const QString &path)
{
    const QList<QByteArray> source = WorkFileBlocks(fixtures + QStringLiteral("/rpt_2F.blocks"));
    if (source.size() < 2)
        return false;
    const QByteArray records = source[1].mid(2);
    TWorkFile file(path);
    file.Create();
    file.WriteCount(Blocks);
    file.WriteBlock(source[0]);
    for (int n = 2; n <= Blocks; ++n) {
        QByteArray block(2, '\0');
        block[0] = char(n);
        block[1] = char(RecordsPerBlock);
        block += records.left(RecordsPerBlock * 35);
        file.WriteBlock(block);
    }
    file.Close();
    return true;
}

// The simulator's log from byte `from` on.
QList<QByteArray> LogLines(const QString &logPath, qint64 from = 0)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return {};
    return file.readAll().split('\n');
}

qint64 LogSize(const QString &logPath)
{
    return QFile(logPath).size();
}

qint64 LineBytes(const QList<QByteArray> &lines)
{
    qint64 total = 0;
    for (const QByteArray &line : lines)
        if (line.startsWith("IN ") || line.startsWith("OUT "))
            total += QByteArray::fromHex(line.mid(line.indexOf(' ') + 1)).size();
    return total;
}

// The seconds of the pauses the protocol requires of a session, from what
// the simulator logged of it: 200 ms before each acknowledgement of a report
// block, before the report and clear-flag commands and before the status
// check that follows a clearing or consolidation, 50 ms before each
// acknowledgement of a program block and each status command, and the
// growing wait (500 ms, 1 s, ...) before a status command that asks again.
// The program's own pauses are not among them.
double RequiredPauses(const QList<QByteArray> &lines)
{
    double ms = 0;
    uint8_t lastCommand = 0;
    int statusPolls = 0;
    for (const QByteArray &line : lines) {
        if (!line.startsWith("IN "))
            continue;
        const QByteArray bytes = QByteArray::fromHex(line.mid(3));
        if (bytes == QByteArray("\x10\x06", 2)) {
            if (lastCommand == 0xD0)
                ms += 200;
            else if (lastCommand == 0xE0)
                ms += 50;
            continue;
        }
        if (bytes.size() < 3 || bytes[0] != '\x10' || bytes[1] != '\x02')
            continue;
        const uint8_t command = uint8_t(bytes[2]);
        switch (command) {
        case 0xA0:
            statusPolls = lastCommand == 0xA0 ? statusPolls + 1 : 0;
            ms += 50 + statusPolls * 500;
            // The status check that follows a clearing or a consolidation.
            if (lastCommand == 0xB0 || lastCommand == 0xC0 || lastCommand == 0xC1)
                ms += 200;
            break;
        case 0xB0:
        case 0xD0:
            ms += 200;
            break;
        default:
            break;
        }
        lastCommand = command;
    }
    return ms / 1000.0;
}

// Processor seconds of this process so far (all threads, user and system).
double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds of the children this process has waited for.
double ChildCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The peak resident memory in MB since the last ResetPeakMemory.
double PeakMemoryMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void ResetPeakMemory()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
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

// A register simulator run as a process of its own, outside the event loop:
// a QProcess would add its output pipes and its process descriptor to the
// descriptors the loop polls at every wake-up, a cost a shop's program does
// not have. It is started with "--stdin", its first lines read at once, and
// it ends when its input is closed.
class Simulator
{
public:
    Simulator() = default;
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;
    ~Simulator() { stop(); }

    // Starts the program; false when it cannot be started or does not write
    // `lines` lines within ten seconds.
    bool start(const QString &program, const QStringList &arguments, int lines)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        std::vector<QByteArray> args {QFile::encodeName(program)};
        for (const QString &argument : arguments)
            args.push_back(argument.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int failed = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        if (failed != 0) {
            m_pid = -1;
            ::close(out[0]);
            return false;
        }
        // Its first lines; the rest of its output is not read.
        QByteArray text;
        QDeadlineTimer deadline(10000);
        while (text.count('\n') < lines && !deadline.hasExpired()) {
            pollfd p {out[0], POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                continue;
            char buffer[256];
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, got);
        }
        m_output = out[0];
        return text.count('\n') >= lines;
    }

    // Closes its input and waits for it to end.
    void stop()
    {
        if (m_input >= 0)
            ::close(std::exchange(m_input, -1));
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(std::exchange(m_pid, -1), &status, 0);
        }
        if (m_output >= 0)
            ::close(std::exchange(m_output, -1));
    }

    QString log;

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

// Runs the event loop until `done`, looking every 100 ms; unlike a loop of
// processEvents calls it sleeps while nothing happens, so that the program's
// own work is not slowed by a spinning harness. The look is the harness's own
// wake-up (a program's loop wakes only for its events), so it is rare: the
// sessions' times are taken by their events' ends, not by these looks.
bool Await(const std::function<bool()> &done, int limitMs = 20000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        kwa::eventloop::waitPumpingMessages(100);
    }
    return true;
}

// Polls the machines' inventories at once; each session's seconds from the
// start to its event's end, or empty on failure.
std::vector<double> PollAtOnce(Fixture &fixture, const std::vector<std::unique_ptr<tMachine>> &machines)
{
    std::vector<double> seconds(machines.size(), -1.0);
    QElapsedTimer clock;
    clock.start();
    for (size_t i = 0; i < machines.size(); ++i) {
        std::unique_ptr<tActn> action = fixture.ReportAction(*machines[i], QStringLiteral("Inventory"));
        std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr,
            [&seconds, &clock, i](int result) { seconds[i] = result == 2 ? clock.nsecsElapsed() / 1e9 : -2.0; },
            *action, machines[i]->CommPort(), machines[i]->MachineId(), QStringLiteral("Script"),
            QStringLiteral("User"), false);
        HistoryQueue().AddPending(*event);
    }
    for (const auto &machine : machines)
        HistoryQueue().StartPort(machine->CommPort());
    Await(
        [&] {
            return HistoryQueue().GetPendingList().isEmpty()
                && std::all_of(seconds.begin(), seconds.end(), [](double s) { return s != -1.0; });
        },
        3600 * 1000);
    // Every session over, its port free.
    Await([&] {
        for (const auto &machine : machines)
            if (HistoryQueue().IsPortBusy(machine->CommPort()))
                return false;
        return true;
    });
    for (double s : seconds)
        if (s < 0)
            return {};
    return seconds;
}

const QString InventoryTable = QStringLiteral("tEcrRptKwa3000Invt");

void AtOnce(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        Fixture fixture;
        fixture.Up();
        TPollSession::PauseScale = 1.0;
        static bool registered = false;
        if (!registered) {
            registered = true;
            RegisterReportDataClasses();
        }
        fixture.root->makeCurrent();
        const QString data = fixture.root->makeDir(QStringLiteral("sim"));
        if (!WriteReport(QStringLiteral(KWA_FIXTURES), data + QStringLiteral("/rpt_2F.blocks"))) {
            state.SkipWithError("no inventory fixture");
            fixture.Down();
            return;
        }
        const double simCpuBefore = ChildCpuSeconds();
        std::vector<std::unique_ptr<Simulator>> sims;
        std::vector<std::unique_ptr<tMachine>> machines;
        for (int i = 0; i < n; ++i) {
            auto sim = std::make_unique<Simulator>();
            sim->log = fixture.root->file(QStringLiteral("sim%1.log").arg(i));
            // "PTY <device>" and "COM<n> <device>" once the port is mapped.
            if (!sim->start(QStringLiteral(KWA_SIMULATOR),
                    {QStringLiteral("--baud"), QString::number(Baud), QStringLiteral("--data"), data,
                        QStringLiteral("--log"), sim->log, QStringLiteral("--stdin"), QStringLiteral("--com"),
                        QString::number(5 + i)},
                    2)) {
                state.SkipWithError("a simulator did not start");
                sims.clear();
                fixture.Down();
                return;
            }
            auto machine = fixture.AddMachine(QStringLiteral("SHOP%1").arg(i),
                QStringLiteral("Direct to COM%1").arg(5 + i), tEcrKwa3000V0302::StaticClass());
            machine->SetBaudRate(Baud);
            machine->Update();
            machines.push_back(std::move(machine));
            sims.push_back(std::move(sim));
        }
        auto ctrl = std::make_unique<TfmComCtrl>();

        // One alone; the simulator appends to its log: the session's bytes
        // are what the log gained during it.
        const qint64 before = LogSize(sims[0]->log);
        std::vector<std::unique_ptr<tMachine>> one;
        one.push_back(FindMachine(machines[0]->MachineId()));
        const std::vector<double> alone = PollAtOnce(fixture, one);
        const QList<QByteArray> lines = LogLines(sims[0]->log, before);
        const int rowsPerPoll = RowsOf(InventoryTable);

        // Then all at once.
        std::vector<double> together;
        double cpu = 0;
        double wall = 0;
        if (alone.empty()) {
            state.SkipWithError("a session alone failed");
        } else {
            ResetPeakMemory();
            const double cpuBefore = CpuSeconds();
            QElapsedTimer clock;
            clock.start();
            together = PollAtOnce(fixture, machines);
            wall = clock.nsecsElapsed() / 1e9;
            cpu = CpuSeconds() - cpuBefore;
            if (together.empty())
                state.SkipWithError("a session of the N at once failed");
        }
        const double peakMb = PeakMemoryMb();
        const bool whole = RowsOf(QStringLiteral("AllPolls")) == n + 1 && RowsOf(InventoryTable) == (n + 1) * rowsPerPoll;
        ctrl.reset();
        for (auto &sim : sims)
            sim->stop();
        // The simulators share the machine with the program: their own
        // processor time, over both runs (the first simulator serves two).
        const double simCpu = ChildCpuSeconds() - simCpuBefore;
        fixture.Down();
        if (together.empty())
            return;
        const double slowest = *std::max_element(together.begin(), together.end());
        const double wire = double(LineBytes(lines)) * 10.0 / Baud;
        const double pauses = RequiredPauses(lines);
        state.SetIterationTime(slowest);
        state.counters["alone_s"] = alone[0];
        state.counters["slowest_s"] = slowest;
        state.counters["slowest_over_alone"] = slowest / alone[0];
        state.counters["stored_whole"] = whole ? 1 : 0;
        state.counters["rows_per_poll"] = rowsPerPoll;
        state.counters["cpu_per_session_s"] = cpu / n;
        state.counters["cpu_busy"] = wall > 0 ? cpu / wall : 0;
        state.counters["peak_rss_mb"] = peakMb;
        state.counters["sim_cpu_per_session_s"] = simCpu / (n + 1);
        state.counters["wire_s"] = wire;
        state.counters["pauses_s"] = pauses;
        // The session's own time runs from its start to its event's end (the
        // logon included, the closing pause not).
        state.counters["alone_over_wire_and_pauses"] = alone[0] / (wire + pauses);
        double load[3] = {0, 0, 0};
        if (getloadavg(load, 3) > 0)
            state.counters["load_avg"] = load[0];
    }
}

} // namespace

BENCHMARK(AtOnce)
    ->Name("Sessions/AtOnceAt57600")
    ->Arg(2)
    ->Arg(8)
    ->Arg(32)
    ->Arg(128)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
