// The store of the logon's program as one polling session does it once the
// memory allocation has been received: a new memory allocation program of the
// session's slot reads the work file's one block into its table
// (ReadTransferFile), then the driver takes the stored row (CopyToEcr).
// - New: every iteration a slot whose table does not exist yet (the first
//   logon of a slot, as every session of a fresh data folder does it);
// - Again: slots whose tables exist (every later logon).
// Counted in processor time of this thread per store (store_us), the copy
// into the driver apart (copy_us).
#include "core/global_databases.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "registers/comm_kwa.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg_kwa3000_memalloc.h"
#include "registers/work_file.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>

namespace {

double threadMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// A register of firmware 3.02 whose data alias points into a private
// temporary folder.
struct Register
{
    Register()
    {
        qputenv("KWA_ROOT", dir.path().toLocal8Bit());
        QDir(dir.path()).mkpath(QStringLiteral("Data"));
        QDir(dir.path()).mkpath(QStringLiteral("Program Files/Borland/Common Files/BDE"));
        auto config = kwa::dbconfig::EngineConfig::load();
        config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"),
            QStringLiteral("PATH:") + kwa::paths::toWindows(dir.path() + QStringLiteral("/Data")));
        config.save();
        QDir::setCurrent(dir.path());
        RegisterEcrKwa3000Classes();
        ecr = tEcr::CreateOfClass(tEcrKwa3000V0302::StaticClass());
        workFile = dir.path() + QStringLiteral("/LOGON.ECR");
    }
    ~Register() { FreeProgDatabase(); }

    // The work file as the link leaves it after the memory allocation's one
    // block: the frame with a 40-byte record.
    void writeWorkFile() const
    {
        QByteArray record(40, '\0');
        record.replace(0, 5, "V0302");
        TWorkFile file(workFile);
        file.Create();
        file.WriteCount(1);
        file.WriteBlock(QByteArray("\x10\x02\x00\x01", 4) + record + QByteArray("\x10\x03\x00\x00", 4));
        file.Close();
    }

    QTemporaryDir dir;
    std::unique_ptr<tEcr> ecr;
    QString workFile;
};

void Store(benchmark::State &state, bool newSlots)
{
    Register reg;
    constexpr int Slots = 16;
    if (!newSlots) {
        for (int slot = 0; slot < Slots; ++slot) {
            reg.writeWorkFile();
            tEcrPrgKwa3000MemAlloc prg(reg.ecr.get());
            prg.LoadTablePrefix(TdmCommKwa::LogonTablePrefix(slot));
            TWorkFile file(reg.workFile);
            prg.ReadTransferFile(file);
        }
    }
    double store = 0;
    double copy = 0;
    int slot = 0;
    for (auto _ : state) {
        reg.writeWorkFile();
        const double start = threadMicroseconds();
        {
            tEcrPrgKwa3000MemAlloc prg(reg.ecr.get());
            prg.LoadTablePrefix(TdmCommKwa::LogonTablePrefix(newSlots ? slot : slot % Slots));
            TWorkFile file(reg.workFile);
            prg.ReadTransferFile(file);
            const double stored = threadMicroseconds();
            store += stored - start;
            prg.CopyToEcr();
            copy += threadMicroseconds() - stored;
        }
        ++slot;
    }
    state.counters["store_us"] = benchmark::Counter(store, benchmark::Counter::kAvgIterations);
    state.counters["copy_us"] = benchmark::Counter(copy, benchmark::Counter::kAvgIterations);
}

void BM_LogonStoreNew(benchmark::State &state)
{
    Store(state, true);
}
BENCHMARK(BM_LogonStoreNew)->Iterations(256)->Unit(benchmark::kMicrosecond);

void BM_LogonStoreAgain(benchmark::State &state)
{
    Store(state, false);
}
BENCHMARK(BM_LogonStoreAgain)->Iterations(512)->Unit(benchmark::kMicrosecond);

} // namespace
