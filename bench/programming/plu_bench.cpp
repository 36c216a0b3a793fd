// The item table at 100,000 items: opening its grid window (made, shown,
// activated and painted, the look-up column of linked items included, until
// the first rows show), exporting and importing it through the grid's export
// path (the item export dialog answered with "Overwrite"), and encoding it
// into register blocks of 40 records with the item program's block builder.
//
// A transfer numbers at most 254 blocks (10,160 items); the encoding runs the
// whole table through the builder, starting the block numbers again after
// each 254 blocks as the next transfer would.
//
// Wall-clock time (the window's figures are what a user waits for); run it
// with QT_QPA_PLATFORM=offscreen.
#include "bench/programming/programming_bench_root.h"
#include "core/global_databases.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "platform/ui/test_answers.h"
#include "programming_ui/dlg_export.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_grd.h"
#include "programming/kwa3000_plu.h"
#include "programming_ui/program_windows.h"
#include "programming/programming_startup.h"
#include "registers/ecr.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int Items = 100000;

struct Setup : ProgrammingBenchRoot
{
    Setup()
    {
        RegisterProgramWindows();
        prg = ecr->FindPrgByClassName(QStringLiteral("tEcrPrgKwa3000PLU"));
        prg->OpenTable(table);
        kwa::db::Transaction transaction(*table->database());
        for (int i = 1; i <= Items; ++i) {
            table->append();
            table->fieldByName(QStringLiteral("Memory Number")).setAsInteger(i);
            table->fieldByName(QStringLiteral("PluCode")).setAsInteger(i);
            table->fieldByName(QStringLiteral("Descriptor")).setAsString(QStringLiteral("ITEM%1").arg(i, 6, 10, QLatin1Char('0')));
            table->fieldByName(QStringLiteral("PriceHalo")).setAsFloat((i % 5000) / 100.0);
            table->fieldByName(QStringLiteral("Preset")).setAsBool(true);
            table->fieldByName(QStringLiteral("Receipt")).setAsBool(true);
            table->fieldByName(QStringLiteral("SubGrp")).setAsInteger(i % 50);
            table->fieldByName(QStringLiteral("LinkPlu")).setAsInteger(i % 3 == 0 ? i - 1 : 0);
            table->post();
        }
        transaction.commit();
        table->close();
    }
    tEcrPrg *prg = nullptr;
    kwa::db::Table *table = nullptr;
};

Setup &setup()
{
    static Setup s;
    return s;
}

void Settle(kwa::db::Table &table)
{
    if (table.state() == kwa::db::Table::Edit || table.state() == kwa::db::Table::Insert)
        table.cancel();
}

void ItemGridOpen(benchmark::State &state)
{
    Setup &s = setup();
    s.prg->OpenTable(s.table);
    for (auto _ : state) {
        std::unique_ptr<TFrmEcrPrgMnt> window
            = CreatePrgWindow(QStringLiteral("TfrmEcrPrgKwa3000PluGrd"), nullptr, s.prg, s.table, nullptr);
        auto *grid = static_cast<TfrmEcrPrgKwa3000PluGrd *>(window.get());
        grid->resize(1000, 700);
        grid->show();
        QApplication::processEvents();
        const QPixmap shown = grid->DBGrid1->viewport()->grab();
        if (grid->DBGrid1->model()->rowCount() == 0 || shown.isNull())
            state.SkipWithError("no rows shown");
        state.PauseTiming();
        window.reset();
        Settle(*s.table);
        state.ResumeTiming();
    }
    s.table->close();
}

// The window the export and import run in, with the item dialog answered.
struct ExportWindow
{
    ExportWindow()
    {
        setup().prg->OpenTable(setup().table);
        window = CreatePrgWindow(QStringLiteral("TfrmEcrPrgKwa3000PluGrd"), nullptr, setup().prg, setup().table, nullptr);
        TdlgExport::SetTestHook([](TdlgExport &dialog) {
            dialog.rbOverwrite->setChecked(true);
            return int(QDialog::Accepted);
        });
    }
    ~ExportWindow()
    {
        TdlgExport::SetTestHook({});
        window.reset();
        Settle(*setup().table);
        setup().table->close();
    }
    TFrmEcrPrgMntGrd &grid() { return static_cast<TFrmEcrPrgMntGrd &>(*window); }
    kwa::ui::TestAnswers answers;
    std::unique_ptr<TFrmEcrPrgMnt> window;
};

void ItemExport(benchmark::State &state)
{
    ExportWindow w;
    for (auto _ : state)
        w.grid().btnExportClick();
    if (!w.answers.messages().value(0).startsWith(QStringLiteral("Data exported to ")))
        state.SkipWithError("export failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * Items);
}

void ItemImport(benchmark::State &state)
{
    ExportWindow w;
    w.grid().btnExportClick();
    for (auto _ : state)
        w.grid().btnImportClick();
    if (setup().table->recordCount() != Items)
        state.SkipWithError("import lost rows");
    state.SetItemsProcessed(int64_t(state.iterations()) * Items);
}

void ItemEncode(benchmark::State &state)
{
    Setup &s = setup();
    s.prg->OpenTable(s.table);
    TRecBuffer buffer {};
    for (auto _ : state) {
        int32_t blkNo = s.prg->FirstBlock() - 1;
        int32_t blkLen = 0;
        int64_t records = 0;
        for (;;) {
            s.prg->EncodeBlock(buffer, blkNo, *s.table, blkLen);
            if (blkLen <= 0)
                break;
            records += buffer[1];
            if (blkNo >= 254)
                blkNo = s.prg->FirstBlock();
        }
        if (records != Items)
            state.SkipWithError("records lost");
    }
    s.table->close();
    state.SetItemsProcessed(int64_t(state.iterations()) * Items);
}

BENCHMARK(ItemGridOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ItemExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ItemImport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ItemEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
