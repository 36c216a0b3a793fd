// Polling sessions against the register simulator pacing its bytes at 57600
// baud on pseudo-terminals: two 200-block inventory reads on two ports at once
// against the slower of the two alone (aim: at most 1.05), and one session's
// time, from its start to its event's end, against the time its bytes (logon
// included) need on the wire plus the pauses the exchanges require (aim: at
// most 1.05).
#include "tests/polling/polling_test_support.h"

#include "platform/eventloop/event_loop.h"
#include "platform/registry/registry.h"
#include "polling/poll_session.h"
#include "polling_ui/comm_ctrl_form.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/work_file.h"
#include "tests/support/program_rows.h"
#include "reportdata/reportdata_startup.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdlib>

#include <benchmark/benchmark.h>

namespace {

constexpr int Baud = 57600;
constexpr int Blocks = 200;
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

// The seconds of the pauses the exchanges of a session require, from what
// the simulator logged of it: 200 ms before each acknowledgement of a report
// block, before the report and clear-flag commands and before the status
// check that follows a clearing or consolidation, 50 ms before each
// acknowledgement of a program block and each status command, the growing
// wait (500 ms, 1 s, ...) before a status command that asks again, the mean
// 4.5 ms sleep of each ACK, NAK or EOT the link takes from the line, and the
// mean 4.5 ms pause after each block decoded.
double RequiredPauses(const QList<QByteArray> &lines)
{
    double ms = 0;
    uint8_t lastCommand = 0;
    int statusPolls = 0;
    for (const QByteArray &line : lines) {
        if (line.startsWith("OUT ")) {
            // A control sequence (ACK, NAK, EOT) goes the event path with its
            // sleep; a frame runs the exchange's step at once.
            if (!line.startsWith("OUT 10 02"))
                ms += 4.5;
            continue;
        }
        if (!line.startsWith("IN "))
            continue;
        const QByteArray bytes = QByteArray::fromHex(line.mid(3));
        if (bytes == QByteArray("\x10\x06", 2)) {
            if (lastCommand == 0xD0) {
                ms += 200 + 4.5;
            } else if (lastCommand == 0xE0) {
                ms += 50;
            }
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

struct Simulator
{
    QProcess process;
    QString log;
};

// Runs the event loop until `done`, looking every 5 ms; unlike a loop of
// processEvents calls it sleeps while nothing happens, so that the program's
// own work is not slowed by a spinning harness.
bool Await(const std::function<bool()> &done, int limitMs = 20000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        kwa::eventloop::waitPumpingMessages(5);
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

void TwoPorts(benchmark::State &state)
{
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
        Simulator sims[2];
        std::vector<std::unique_ptr<tMachine>> machines;
        for (int i = 0; i < 2; ++i) {
            sims[i].log = fixture.root->file(QStringLiteral("sim%1.log").arg(i));
            sims[i].process.start(QStringLiteral(KWA_SIMULATOR),
                {QStringLiteral("--baud"), QString::number(Baud), QStringLiteral("--data"), data, QStringLiteral("--log"),
                    sims[i].log, QStringLiteral("--stdin"), QStringLiteral("--com"), QString::number(5 + i)});
            sims[i].process.waitForStarted();
            PumpUntil([&] { return sims[i].process.canReadLine(); });
            sims[i].process.readLine();
            PumpUntil([&] { return sims[i].process.canReadLine(); });
            sims[i].process.readLine();
            auto machine = fixture.AddMachine(QStringLiteral("SHOP%1").arg(i), QStringLiteral("Direct to COM%1").arg(5 + i),
                tEcrKwa3000V0302::StaticClass());
            machine->SetBaudRate(Baud);
            machine->Update();
            machines.push_back(std::move(machine));
        }
        auto ctrl = std::make_unique<TfmComCtrl>();

        std::vector<double> alone;
        std::vector<double> wireAlone;
        std::vector<double> pausesAlone;
        for (int i = 0; i < 2; ++i) {
            // The simulator appends to its log: the session's bytes are what
            // the log gained during it.
            const qint64 before = LogSize(sims[i].log);
            std::vector<std::unique_ptr<tMachine>> one;
            one.push_back(FindMachine(machines[size_t(i)]->MachineId()));
            const std::vector<double> s = PollAtOnce(fixture, one);
            if (s.empty()) {
                state.SkipWithError("a session alone failed");
                break;
            }
            alone.push_back(s[0]);
            const QList<QByteArray> lines = LogLines(sims[i].log, before);
            wireAlone.push_back(double(LineBytes(lines)) * 10.0 / Baud);
            pausesAlone.push_back(RequiredPauses(lines));
        }
        std::vector<double> both;
        if (alone.size() == 2) {
            both = PollAtOnce(fixture, machines);
            if (both.empty())
                state.SkipWithError("a session of two failed");
        }
        ctrl.reset();
        for (auto &sim : sims) {
            sim.process.closeWriteChannel();
            sim.process.waitForFinished();
        }
        fixture.Down();
        if (both.empty())
            return;
        const size_t slowerAt = alone[0] >= alone[1] ? 0 : 1;
        const double slower = alone[slowerAt];
        const double together = std::max(both[0], both[1]);
        const double wire = wireAlone[slowerAt];
        const double pauses = pausesAlone[slowerAt];
        state.SetIterationTime(together);
        state.counters["alone_s"] = slower;
        state.counters["both_s"] = together;
        state.counters["both_over_alone"] = together / slower;
        state.counters["wire_s"] = wire;
        state.counters["pauses_s"] = pauses;
        // The session's own time runs from its start to its event's end (the
        // logon included, the closing pause not).
        state.counters["session_over_wire_and_pauses"] = slower / (wire + pauses);
        double load[3] = {0, 0, 0};
        if (getloadavg(load, 3) > 0)
            state.counters["load_avg"] = load[0];
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("Sessions/TwoPortsAt57600", TwoPorts)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
