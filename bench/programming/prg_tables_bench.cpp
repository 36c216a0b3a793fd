// Receiving and sending the largest programming tables of the Kwa 3000: the
// keyboard (600 keys), the employee file (2,500 employees, 50 blocks) and the
// price tables at the most blocks a transfer can number (254 blocks of 60,
// 15,240 rows). Counted in records per second of processor time.
//
// Receiving is measured without the pause of 0 to 9 ms that the framework
// takes after each record for the link's sake: the records are decoded into
// new rows in one transaction, as the block decoder does. Sending runs the
// whole write of the transfer file (table walk, record codec, block writes).
#include "bench/programming/programming_bench_root.h"
#include "core/global_databases.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "programming/kwa3000_keyboard.h"
#include "programming/kwa3000_prices.h"
#include "programming/kwa3000_time_attendance.h"
#include "programming/programming_startup.h"
#include "registers/ecr_kwa3000.h"
#include "registers/work_file.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Gives the benchmark the framework's append-and-decode of one record.
template<class Base> class Bench : public Base
{
public:
    using Base::Base;
    void DecodeOne(kwa::db::Table &table, const TRecBuffer &buffer, int index, int position)
    {
        this->DecodeRecordAsNewRow(table, buffer, index, position);
    }
};

struct Setup : ProgrammingBenchRoot
{
    Setup()
    {
        static_cast<tEcrKwa3000 &>(*ecr).MemAllocCopy.PriceSchedule = 8;
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

// Receives `records` records of `program` (zero records but for the keys
// the filler writes) block by block, as the decoder does, without pauses.
template<class Program>
void Receive(benchmark::State &state, int records, int firstBlock,
    const std::function<void(TRecBuffer &, int, int)> &fill)
{
    setup();
    Bench<Program> prg;
    prg.SetOwner(setup().ecr.get());
    kwa::db::Table *table = nullptr;
    prg.OpenTable(table);
    const int size = prg.PrgRecSize();
    const int most = prg.MaxRecsInBlk();
    std::vector<TRecBuffer> blocks((records + most - 1) / most);
    for (int i = 0; i < records; ++i) {
        TRecBuffer &buffer = blocks[size_t(i / most)];
        fill(buffer, 4 + (i % most) * size, i);
    }
    for (auto _ : state) {
        kwa::db::Transaction transaction(*table->database());
        table->close();
        table->database()->emptyTable(prg.PrgTableName());
        table->open();
        for (int i = 0; i < records; ++i) {
            prg.BlkNo = firstBlock + i / most;
            prg.DecodeOne(*table, blocks[size_t(i / most)], i % most, 4 + (i % most) * size);
        }
        transaction.commit();
    }
    table->close();
    state.SetItemsProcessed(int64_t(state.iterations()) * records);
}

// Sends the program (with the programs of its chain); `records` is the
// number of rows the table of `Counted` must hold, counted per send.
template<class Program, class Counted = Program> void Send(benchmark::State &state, int records)
{
    setup();
    Program prg;
    prg.SetOwner(setup().ecr.get());
    Counted counted;
    counted.SetOwner(setup().ecr.get());
    kwa::db::Table *table = nullptr;
    counted.OpenTable(table);
    const int rows = table->recordCount();
    table->close();
    if (rows != records)
        state.SkipWithError("table not filled");
    const QString path = QDir(setup().dir.path()).filePath(QStringLiteral("bench.blocks"));
    for (auto _ : state) {
        TWorkFile file(path);
        prg.WriteTransferFile(file, true);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * records);
}

constexpr int KeyRecords = 600;
constexpr int EmployeeRecords = 2500;
constexpr int PriceRecords = 254 * 60;

void KeyboardReceive(benchmark::State &state)
{
    Receive<kwa::prg::tEcrPrgKwa3000Kbrd>(state, KeyRecords, 1, [](TRecBuffer &b, int at, int i) {
        if (i % 3 == 0) {
            b[size_t(at)] = 0xFF;
            b[size_t(at + 2)] = 0x25;
        } else {
            b[size_t(at + 2)] = uint8_t(i % 100);
        }
    });
}
void KeyboardSend(benchmark::State &state)
{
    Send<kwa::prg::tEcrPrgKwa3000Kbrd>(state, KeyRecords);
}
void EmployeeReceive(benchmark::State &state)
{
    Receive<kwa::prg::tEcrPrgKwa3000Employee>(state, EmployeeRecords, 1, [](TRecBuffer &b, int at, int i) {
        for (int k = 0; k < 12; ++k)
            b[size_t(at + k)] = 'A' + uint8_t((i + k) % 26);
        b[size_t(at + 16)] = 0x47;
        b[size_t(at + 17)] = 0x03;
        b[size_t(at + 30)] = 0x89;
        b[size_t(at + 33)] = 0x02;
    });
}
void EmployeeSend(benchmark::State &state)
{
    Send<kwa::prg::tEcrPrgKwa3000Employee>(state, EmployeeRecords);
}
void PriceTableReceive(benchmark::State &state)
{
    Receive<kwa::prg::tEcrPrgKwa3000PriceTable>(state, PriceRecords, 2, [](TRecBuffer &b, int at, int) {
        for (int k = 0; k < 8; ++k) {
            b[size_t(at + 4 * k + 2)] = uint8_t(0x12 + k);
            b[size_t(at + 4 * k + 3)] = 0x3C;
        }
    });
}
// The price tables follow the schedules' block 1 in the same transfer.
void PriceTableSend(benchmark::State &state)
{
    Send<kwa::prg::tEcrPrgKwa3000PriceSchedule, kwa::prg::tEcrPrgKwa3000PriceTable>(state, PriceRecords);
}

// Receive first: the sends use the rows it leaves.
BENCHMARK(KeyboardReceive)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(KeyboardSend)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(EmployeeReceive)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(EmployeeSend)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(PriceTableReceive)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(PriceTableSend)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
