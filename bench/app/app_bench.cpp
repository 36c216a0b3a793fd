// The shell's figures: a DDE round trip (request to answer file read) for a
// poll list over a 100,000-row poll index, and start-up to the main window
// shown. Run on Qt's offscreen platform:
//     QT_QPA_PLATFORM=offscreen build/bench/app/bench_app
#include "app/dde_macros.h"
#include "app/main_menu.h"
#include "app/program_start.h"
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/commands/shell_hooks.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/dde/dde_channel.h"
#include "platform/paths/paths.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_rpt.h"
#include "registers/registers_startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <future>

namespace {

constexpr int PollRows = 100000;
// Row i goes to machine i % 100, so each machine gets 1,000 of the 100,000 rows. As 100 is a
// multiple of 4, the class picked by i % 4 is the same for all rows of one machine: M8 holds rows
// 8, 108, 208 and so on, all tEcrRptKwa3000PLU.
constexpr int Machines = 100;

QString prepareRoot(QTemporaryDir &dir)
{
    // The variable is process-wide, so each benchmark calls this with its own temporary folder
    // before it opens a database.
    qputenv("KWA_ROOT", QFile::encodeName(dir.path()));
    QDir().mkpath(dir.path() + QStringLiteral("/Program Files/Borland/Common Files/BDE"));
    const QString data = dir.path() + QStringLiteral("/Data");
    QDir().mkpath(data);
    auto config = kwa::dbconfig::EngineConfig::load();
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"),
        QStringLiteral("PATH:") + kwa::paths::toWindows(data));
    config.save();
    return data;
}

void fillPollIndex()
{
    auto db = OpenEngineDatabase(GetDataAliasName());
    db->createTable(tEcrRpt::AllPollsDefinition());
    kwa::db::Table table(db, QStringLiteral("AllPolls"));
    table.open();
    // One transaction around the whole fill, so that the rows are committed together and not one
    // by one.
    kwa::db::Transaction transaction(*db);
    for (int i = 0; i < PollRows; ++i) {
        table.append();
        table.fieldByName(QStringLiteral("EcrRptClass"))
            .setAsString(i % 4 == 0 ? QStringLiteral("tEcrRptKwa3000PLU") : QStringLiteral("tEcrRptKwa3000Cashier"));
        table.fieldByName(QStringLiteral("Machine Id")).setAsString(QStringLiteral("M%1").arg(i % Machines));
        // Successive rows lie a tenth apart, so row 25 gets 45002.5; the rows of one machine are
        // 10 apart (M8: 45000.8, 45010.8, ...).
        table.fieldByName(QStringLiteral("Poll Date")).setAsFloat(45000.0 + i / 10.0);
        table.fieldByName(QStringLiteral("Poll Type")).setAsString(QStringLiteral("Daily"));
        table.fieldByName(QStringLiteral("Polled Area")).setAsString(QStringLiteral("Area"));
        table.post();
    }
    transaction.commit();
}

void BM_DdePollListRoundTrip(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString data = prepareRoot(dir);
    RegisterRegisterClasses();
    std::shared_ptr<tEcr> ecr = tEcr::New<tEcrKwa3000V0302>();
    // The hook ignores the machine asked for and gives every one the same register object, which
    // the lambda's shared pointer keeps alive.
    kwa::commands::registerHook<kwa::hooks::FindMachineEcr>(
        kwa::hooks::names::FindMachineEcr, [ecr](const QString &) { return ecr; });
    fillPollIndex();

    // Declared before the server, whose handler holds it by reference, so that it is destroyed
    // after the server.
    TDdeMacros macros;
    kwa::dde::Server server(QStringLiteral("KwaBench"), QStringLiteral("ddeQBServer"));
    server.setHandler([&](const QString &macro) { return macros.Execute(macro); });
    if (!server.listen()) {
        state.SkipWithError(qPrintable(server.errorString()));
        return;
    }
    const QString answer = data + QStringLiteral("/DDE/polls.txt");
    qsizetype lines = 0;
    for (auto _ : state) {
        // The request blocks until it is answered, so it runs on a thread of its own and leaves
        // this one free to process the events that serve it.
        auto client = std::async(std::launch::async, [] {
            return kwa::dde::execute(
                QStringLiteral("KwaBench"), QStringLiteral("ddeQBServer"), QStringLiteral("PollList\tM8\tpolls.txt\t0"));
        });
        // A zero wait only tests whether the client is done; sleeping here would hold up the
        // server and add to the time measured.
        while (client.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!client.get().ok) {
            state.SkipWithError("the macro failed");
            break;
        }
        // Reading the answer belongs to the timed round trip. The counter reports the line count
        // of the last iteration.
        QFile file(answer);
        file.open(QIODevice::ReadOnly);
        lines = file.readAll().count('\n');
    }
    state.counters["answer_lines"] = double(lines);
    // The server goes first, so that no macro can arrive while the hook and the databases behind
    // it are taken down. The temporary folder, declared first, is removed last.
    server.close();
    kwa::commands::unregister(kwa::hooks::names::FindMachineEcr);
    CloseObjectDatabase();
    FreeProgDatabase();
}
// Wall time, since part of the work is done on the client's thread.
BENCHMARK(BM_DdePollListRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartUpToMainWindowShown(benchmark::State &state)
{
    QTemporaryDir dir;
    prepareRoot(dir);
    RegisterRegisterClasses();
    for (auto _ : state) {
        TProgramObjects objects = CreateProgramObjects(QStringLiteral("KwaBenchStart"));
        objects.MainMenu->activateWindow();
        // The wait runs the event loop until the window is active or the wait times out; a window
        // with FirstActivation still set does not count as up either.
        if (!QTest::qWaitForWindowActive(objects.MainMenu.get()) || objects.MainMenu->FirstActivation) {
            state.SkipWithError("the main window did not come up");
            break;
        }
        // Teardown is kept out of the figure. The program objects are dropped before the object
        // database is closed, and the next iteration creates them afresh; FreeProgDatabase runs
        // only once, after the loop.
        state.PauseTiming();
        objects = TProgramObjects();
        CloseObjectDatabase();
        state.ResumeTiming();
    }
    FreeProgDatabase();
}
BENCHMARK(BM_StartUpToMainWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
