// The keyboard layout designer opening a full level: 120 caps, each with a
// picture, a colour and a font, made, shown and painted until the grid shows
// them.
//
// Wall-clock time (what a user waits for); run it with
// QT_QPA_PLATFORM=offscreen.
#include "programming_ui/pep_designer.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

void KeyboardOpenLevel(benchmark::State &state)
{
    TPepItemList items;
    for (int i = 0; i < 300; ++i) {
        TPepItem item;
        item.Name = QStringLiteral("PLU - %1").arg(i, 3, 10, QLatin1Char('0'));
        item.PLU.Name = item.Name;
        item.PLU.Code = i;
        items.append(item);
    }
    TButtonList level(120);
    for (int p = 0; p < level.size(); ++p) {
        TButtonProps &key = level[p];
        key.BtnType = btSingle;
        key.ItemIndex = p;
        key.Title = QStringLiteral("Key %1").arg(p + 1);
        key.Color = 0x00C08040 + p;
        key.Font.Name = QStringLiteral("Arial");
        key.Font.Size = 8 + p % 4;
        key.Picture = QImage(64, 48, QImage::Format_RGB32);
        key.Picture.fill(qRgb(p, 255 - p, 128));
        key.HasPicture = true;
        key.Position = p + 1;
    }
    for (auto _ : state) {
        TButtonList buttons = level;
        TKeyboard designer(TPepParams(), buttons, items);
        designer.show();
        QApplication::processEvents();
        const QPixmap shown = designer.Grid(0)->grab();
        benchmark::DoNotOptimize(shown.cacheKey());
        state.PauseTiming();
        designer.close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(KeyboardOpenLevel)->Unit(benchmark::kMillisecond);

} // namespace
