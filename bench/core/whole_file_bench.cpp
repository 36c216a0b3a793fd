// A write of 5 MB in place (the file has a second name, so it is written in
// place: its old content kept in a journal, the new one written over it) and
// the same bytes written by rename (a new file beside it, synced and renamed
// over it), side by side in the same run, alternating. The counters give the
// median wall time of each and the ratio of in place to rename. The folder is
// made in the current folder, so that the figures are those of its disk.
#include "platform/paths/whole_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace {

constexpr qsizetype Size = 5 * 1024 * 1024;

QByteArray Content(char who)
{
    QByteArray line = QByteArray("a line of the file, written by ") + who + ",0123456789\r\n";
    QByteArray text;
    text.reserve(Size);
    while (text.size() + line.size() <= Size)
        text += line;
    text += QByteArray(Size - text.size(), who);
    return text;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_InPlaceAgainstRenameWriteOf5MB(benchmark::State &state)
{
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("whole-file-bench-XXXXXX")));
    if (!dir.isValid()) {
        state.SkipWithError("no folder can be made in the current folder");
        return;
    }
    const QString renamed = dir.filePath(QStringLiteral("Renamed.txt"));
    const QString inPlace = dir.filePath(QStringLiteral("InPlace.txt"));
    const QByteArray contents[2] = {Content('a'), Content('b')};
    if (!kwa::wholefile::write(renamed, contents[1]).isEmpty() || !kwa::wholefile::write(inPlace, contents[1]).isEmpty()
        || ::link(QFile::encodeName(inPlace).constData(), QFile::encodeName(inPlace + ".2").constData()) != 0) {
        state.SkipWithError("the files cannot be made");
        return;
    }
    std::vector<double> renameMs;
    std::vector<double> inPlaceMs;
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i, ++round) {
            const QByteArray &bytes = contents[round % 2];
            QElapsedTimer clock;
            clock.start();
            if (!kwa::wholefile::write(renamed, bytes).isEmpty())
                state.SkipWithError("a write by rename failed");
            renameMs.push_back(clock.nsecsElapsed() / 1e6);
            clock.restart();
            if (!kwa::wholefile::write(inPlace, bytes).isEmpty())
                state.SkipWithError("a write in place failed");
            inPlaceMs.push_back(clock.nsecsElapsed() / 1e6);
        }
    }
    const double rename = Median(renameMs);
    const double place = Median(inPlaceMs);
    state.counters["rename_ms"] = rename;
    state.counters["in_place_ms"] = place;
    state.counters["in_place_over_rename"] = rename > 0 ? place / rename : 0;
}

} // namespace

BENCHMARK(BM_InPlaceAgainstRenameWriteOf5MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
