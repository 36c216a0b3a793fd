// The installer's archive against plain zlib: 100 MB of files (20 files of
// 5 MB, text-like records that compress about four to one) are archived and
// extracted through the archive component, and the same bytes go through
// zlib's compress2 and uncompress in memory at the same level, in the same run.
// MB/s is over the uncompressed bytes each way.
#include "installer/bmwl_compress.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>

using namespace kwa::installer;

namespace {

// Times the archive component and plain zlib on identical generated text, so that their throughput
// can be compared. One shared data set, built on the first call of data(), holds the bytes in
// memory for zlib and as files on disk for the archive. Both reading benchmarks prepare their
// compressed input before their loops, so they do not depend on the writing benchmarks having run.
// All four report throughput over the same uncompressed total.
constexpr int FileCount = 20;
constexpr qsizetype FileSize = 5 * 1024 * 1024;
// 20 files of 5,242,880 bytes make 104,857,600 bytes for one pass.
constexpr qint64 TotalBytes = qint64(FileCount) * FileSize;

// A report-like text: item names, counts and amounts, with some repetition.
QByteArray recordText(qsizetype size, unsigned seed)
{
    static const char *const words[] = {"COFFEE", "TEA", "BAGEL", "MUFFIN", "SOUP", "SALAD", "SANDWICH", "WATER",
        "JUICE", "COOKIE", "CAKE", "PIZZA", "PASTA", "STEAK", "FRIES", "BURGER"};
    // A fixed seed makes the generator repeat its sequence, so each run works on the same bytes.
    std::mt19937 random(seed);
    QByteArray text;
    // The longest record is 29 bytes, so the loop overshoots the size by at most 28 and the text
    // never has to grow its buffer.
    text.reserve(size + 128);
    while (text.size() < size) {
        text += words[random() % 16];
        text += ';';
        text += QByteArray::number(int(random() % 1000));
        text += ';';
        text += QByteArray::number(double(random() % 100000) / 100.0, 'f', 2);
        text += ";PLU";
        text += QByteArray::number(int(random() % 5000));
        text += "\r\n";
    }
    // Cuts the last record short where needed; the zlib buffers rely on this exact size.
    text.resize(size);
    return text;
}

struct Data
{
    QTemporaryDir dir;
    QStringList sources;
    QList<QByteArray> contents;
    QString archive;

    Data()
    {
        qputenv("KWA_ROOT", dir.path().toLocal8Bit());
        QDir().mkpath(dir.filePath("src"));
        for (int i = 0; i < FileCount; ++i) {
            // Seeds 1 to 20 give every file different text.
            contents << recordText(FileSize, unsigned(i + 1));
            const QString path = dir.filePath(QStringLiteral("src/file%1.txt").arg(i));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(contents.last());
            sources << path;
        }
        archive = dir.filePath("out/files.1");
    }
};

Data &data()
{
    // Built once, on first use, and kept until the program exits, when the temporary folder is
    // removed with it.
    static Data d;
    return d;
}

int levelOf(TCompressionLevel level)
{
    // Levels other than colMax fall back to zlib's default.
    return level == colMax ? 9 : Z_DEFAULT_COMPRESSION;
}

void archiveFiles(TCompressionLevel level)
{
    TBmwlCompress c;
    c.CompressionLevel = level;
    c.SetCompressedFile(data().archive);
    for (int i = 0; i < FileCount; ++i) {
        c.SetFilesToProcess({data().sources[i]});
        // The first file replaces any earlier archive and the other 19 are added to it, so
        // repeated calls do not pile up files.
        c.Compress(i == 0 ? lzcOverwrite : lzcOnlyAdd, i);
    }
}

void BM_ArchiveCompress(benchmark::State &state)
{
    const auto level = TCompressionLevel(state.range(0));
    for (auto _ : state)
        archiveFiles(level);
    state.SetBytesProcessed(state.iterations() * TotalBytes);
    // Counts millions of bytes, while the file size above is in units of 1024 * 1024.
    state.counters["archive_MB"] = double(QFile(data().archive).size()) / 1e6;
}

void BM_ArchiveExtract(benchmark::State &state)
{
    const auto level = TCompressionLevel(state.range(0));
    archiveFiles(level);
    const QString out = data().dir.filePath("out/extracted");
    for (auto _ : state) {
        // Clearing the previous output is kept out of the timing, and each extraction starts
        // without old files.
        state.PauseTiming();
        QDir(out).removeRecursively();
        state.ResumeTiming();
        TBmwlCompress c;
        c.SetCompressedFile(data().archive);
        c.ExtractDirectory = out;
        c.SetFilesToProcess(data().sources);
        c.Extract();
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes);
}

void BM_ZlibCompress(benchmark::State &state)
{
    const int level = levelOf(TCompressionLevel(state.range(0)));
    // Sized for the worst case of one file, so a single buffer serves all of them.
    QByteArray out(qsizetype(compressBound(uLong(FileSize))), Qt::Uninitialized);
    qint64 compressed = 0;
    for (auto _ : state) {
        // Reset on every pass, so the counter shows the size of one pass rather than the sum of
        // all.
        compressed = 0;
        for (const QByteArray &in : data().contents) {
            // compress2 takes the buffer's capacity in this variable and overwrites it with the
            // compressed length, so it is set anew for each file.
            uLongf size = uLongf(out.size());
            compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(in.constData()),
                uLong(in.size()), level);
            compressed += qint64(size);
        }
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes);
    state.counters["compressed_MB"] = double(compressed) / 1e6;
}

void BM_ZlibUncompress(benchmark::State &state)
{
    const int level = levelOf(TCompressionLevel(state.range(0)));
    QList<QByteArray> packed;
    for (const QByteArray &in : data().contents) {
        QByteArray out(qsizetype(compressBound(uLong(in.size()))), Qt::Uninitialized);
        uLongf size = uLongf(out.size());
        compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(in.constData()),
            uLong(in.size()), level);
        // Trimmed to the real length, because uncompress is later given this size as its input
        // length.
        out.resize(qsizetype(size));
        packed << out;
    }
    // Every text is exactly FileSize bytes long, so each one fits when unpacked.
    QByteArray plain(FileSize, Qt::Uninitialized);
    for (auto _ : state) {
        for (const QByteArray &in : packed) {
            uLongf size = uLongf(plain.size());
            uncompress(reinterpret_cast<Bytef *>(plain.data()), &size, reinterpret_cast<const Bytef *>(in.constData()),
                uLong(in.size()));
            benchmark::DoNotOptimize(size);
        }
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes);
}

} // namespace

BENCHMARK(BM_ArchiveCompress)->Arg(colMax)->Arg(colDefault)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress)->Arg(colMax)->Arg(colDefault)->Iterations(2)->Unit(benchmark::kMillisecond);
// Reading is measured on data packed at the highest level only, for the archive and zlib alike.
BENCHMARK(BM_ArchiveExtract)->Arg(colMax)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Arg(colMax)->Iterations(3)->Unit(benchmark::kMillisecond);
