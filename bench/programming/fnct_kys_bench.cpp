// The function key table of 300 keys: received from the five blocks the
// register sends (decoded into a fresh table) and sent (encoded into the
// work file), in records per second of processor time. The receive waits
// between records as every program receive does (a random pause of up to
// 9 ms that lets other sessions at shared files); processor time leaves
// those pauses out. Also the pick list window opened over the 252 key
// definitions, until it is painted (wall-clock time, as a user waits).
#include "bench/programming/program_bench_register.h"
#include "programming/kwa3000_fnct_kys.h"
#include "programming_ui/frm_ecr_prg_kwa3000_func_keys.h"
#include "programming_ui/frm_ecr_prg_mnt.h"
#include "programming_ui/program_windows.h"
#include "registers/work_file.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>

#include <benchmark/benchmark.h>

namespace {

constexpr int Keys = 300;

struct Setup : ProgramBenchRegister
{
    Setup()
    {
        prg = ecr->FindPrgByClassName(QStringLiteral("tEcrPrgKwa3000FnctKys"));
        // Every key a descriptor key with parameters, as a programmed
        // register sends them.
        QByteArray data;
        for (int key = 0; key < Keys; ++key) {
            QByteArray record(27, '\0');
            record[0] = char(key % 2 ? 2 : 8);
            record[2] = char(key & 0xFF);
            record.replace(3, 12, QStringLiteral("KEY %1").arg(key).leftJustified(12).toLatin1());
            record[15] = char(0x12);
            record[19] = char(0x5C);
            data += record;
        }
        received = dir.filePath(QStringLiteral("received.ecr"));
        TWorkFile file(received);
        file.Create();
        file.WriteCount(5);
        for (int block = 0; block < 5; ++block) {
            const int records = block < 4 ? 70 : 20;
            file.WriteBlock(QByteArray("\x10\x02", 2) + char(4 - block) + char(records)
                + data.mid(block * 70 * 27, records * 27) + QByteArray("\x10\x03\x00\x00", 4));
        }
        file.Close();
    }
    tEcrPrg *prg = nullptr;
    QString received;
};

Setup &setup()
{
    static Setup s;
    return s;
}

int RowCount(tEcrPrg &prg)
{
    kwa::db::Table *table = nullptr;
    prg.OpenTable(table);
    const int rows = table->recordCount();
    table->close();
    return rows;
}

void FunctionKeysReceive(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        TWorkFile file(s.received);
        s.prg->ReadTransferFile(file);
    }
    if (RowCount(*s.prg) != Keys)
        state.SkipWithError("keys lost");
    state.SetItemsProcessed(int64_t(state.iterations()) * Keys);
}

void FunctionKeysSend(benchmark::State &state)
{
    Setup &s = setup();
    const QString sent = s.dir.filePath(QStringLiteral("sent.ecr"));
    for (auto _ : state) {
        TWorkFile file(sent);
        s.prg->WriteTransferFile(file, true);
    }
    TWorkFile file(sent);
    file.OpenRead();
    if (file.ReadCount() != 5)
        state.SkipWithError("not five blocks");
    file.Close();
    state.SetItemsProcessed(int64_t(state.iterations()) * Keys);
}

void FunctionKeysPickListOpens(benchmark::State &state)
{
    Setup &s = setup();
    RegisterProgramWindows();
    int titles = 0;
    for (auto _ : state) {
        kwa::db::Table *table = nullptr;
        QElapsedTimer clock;
        clock.start();
        s.prg->OpenTable(table);
        std::unique_ptr<TFrmEcrPrgMnt> window
            = CreatePrgWindow(s.prg->MaintFormClass().Name(), nullptr, s.prg, table, nullptr);
        auto *list = dynamic_cast<TfrmEcrPrgKwa3000FuncKeysPickList *>(window.get());
        if (!list) {
            state.SkipWithError("no pick list");
            break;
        }
        list->show();
        list->repaint();
        QApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        titles = list->lbxKeys->count();
        window.reset();
        table->close();
    }
    if (titles != 252)
        state.SkipWithError("definitions missing");
    state.counters["definitions"] = titles;
}

} // namespace

BENCHMARK(FunctionKeysPickListOpens)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(FunctionKeysReceive)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(FunctionKeysSend)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
