// The keyboard layout window writing the designer's work back: the button
// lists of the five levels (every fourth cap with a picture) turned into rows
// and written into the 600 rows of the keyboard table, one transaction per
// level as the window does; and a whole level run of the window (item list
// over 1,000 PLUs, the level read, the designer replaced by a function that
// changes nothing, the level written back).
//
// Wall-clock time; run it with QT_QPA_PLATFORM=offscreen.
#include "bench/programming/program_bench_register.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "programming_ui/frm_ecr_prg_kwa3000_kbd_layout.h"
#include "programming_ui/program_windows.h"
#include "registers/ecr.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int Plus = 1000;

struct Setup : ProgramBenchRegister
{
    Setup()
    {
        RegisterProgramWindows();
        tEcrPrg *items = ecr->FindPrgByClassName(QStringLiteral("tEcrPrgKwa3000PLU"));
        kwa::db::Table *plu = nullptr;
        items->OpenTable(plu);
        {
            kwa::db::Transaction transaction(*plu->database());
            for (int i = 1; i <= Plus; ++i) {
                plu->append();
                plu->fieldByName(QStringLiteral("Memory Number")).setAsInteger(i);
                plu->fieldByName(QStringLiteral("PluCode")).setAsInteger(i);
                plu->fieldByName(QStringLiteral("Descriptor")).setAsString(QStringLiteral("ITEM%1").arg(i));
                plu->post();
            }
            transaction.commit();
        }
        plu->close();
        prg = ecr->FindPrgByClassName(QStringLiteral("tEcrPrgKwa3000Kbrd"));
        prg->OpenTable(table);
    }
    tEcrPrg *prg = nullptr;
    kwa::db::Table *table = nullptr;
};

Setup &setup()
{
    static Setup s;
    return s;
}

void KbdLayoutWriteBack(benchmark::State &state)
{
    Setup &s = setup();
    TKbdLayoutItems items(s.prg);
    QList<TButtonList> levels;
    for (int level = 1; level <= kwa::kbd::Levels; ++level) {
        const QMap<int, kwa::kbd::KeyRow> rows = kwa::kbd::ReadLevel(*s.table, level);
        items.AddStored(rows);
        items.Sort();
        levels.append(items.Buttons(rows));
    }
    QImage picture(60, 50, QImage::Format_RGB32);
    picture.fill(qRgb(30, 90, 150));
    for (TButtonList &buttons : levels) {
        for (int i = 0; i < buttons.size(); ++i) {
            buttons[i].Title = QStringLiteral("KEY %1").arg(i + 1);
            if (i % 4 == 0) {
                buttons[i].Picture = picture;
                buttons[i].HasPicture = true;
            }
        }
    }
    for (auto _ : state) {
        int written = 0;
        for (int level = 1; level <= kwa::kbd::Levels; ++level)
            written += kwa::kbd::WriteLevel(*s.table, level, items.Rows(levels[level - 1]));
        if (written != kwa::kbd::Levels * kwa::kbd::KeysPerLevel)
            state.SkipWithError("rows not written");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kwa::kbd::Levels * kwa::kbd::KeysPerLevel);
}

void KbdLayoutLevelRun(benchmark::State &state)
{
    Setup &s = setup();
    std::unique_ptr<TFrmEcrPrgMnt> window
        = CreatePrgWindow(QStringLiteral("TfrmEcrPrgKwa3000KbdLayout"), nullptr, s.prg, s.table, nullptr);
    auto *w = static_cast<TfrmEcrPrgKwa3000KbdLayout *>(window.get());
    int runs = 0;
    w->RunDesigner = [&runs](TButtonList &, const TPepItemList &) { ++runs; };
    for (auto _ : state)
        w->btnLevel[0]->click();
    if (runs != int(state.iterations()))
        state.SkipWithError("designer not run");
}

BENCHMARK(KbdLayoutWriteBack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KbdLayoutLevelRun)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
