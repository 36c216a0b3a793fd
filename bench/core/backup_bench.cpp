// Text backup and restore of a 100,000-row table (TKDBBackup), and the same
// work done in the same run by the sqlite3 shell (".mode csv" export of the
// table, ".import" of that file into an empty copy), and by a bare loop over
// SQLite's C API (a prepared select written out as CSV lines; the lines read
// back through one prepared insert in one transaction). The counters give the
// seconds of each and the ratios of backup and restore to the shell's export
// and import (and to the C loop's), on processor time (the shell's is its
// process's), with the wall times beside. Without the sqlite3 program the
// shell's figures are left out. Then the restore over a full table of
// 1,000,000 rows against the shell's import of the same rows.
#include "core/kdb_backup.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <string>

namespace {

constexpr int Rows = 100000;

// An item-like program table: key, texts, numbers, a flag and a date.
kwa::db::TableDef ItemTable(const QString &name)
{
    using kwa::db::FieldKind;
    kwa::db::TableDef def;
    def.name = name;
    def.fields = {{QStringLiteral("Number"), FieldKind::Long}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12},
        {QStringLiteral("Price"), FieldKind::Money}, {QStringLiteral("Group"), FieldKind::Short},
        {QStringLiteral("Taxable"), FieldKind::Logical}, {QStringLiteral("DtModified"), FieldKind::Timestamp},
        {QStringLiteral("Stock"), FieldKind::Number}, {QStringLiteral("Note"), FieldKind::Alpha, 20}};
    def.indexes = {{QString(), {QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    return def;
}

// Processor seconds of this thread, and of the finished child processes (the
// shell): the machine may be busy, so the ratios are taken on them; the wall
// times are given beside.
double ThreadSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ChildSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Measure
{
    double wall = 0;
    double cpu = 0;
};

// Runs fn and adds its wall and processor seconds (this thread's, or the
// children's) to m.
template<typename Fn>
void Time(Measure &m, bool children, Fn fn)
{
    QElapsedTimer timer;
    timer.start();
    const double before = children ? ChildSeconds() : ThreadSeconds();
    fn();
    m.cpu += (children ? ChildSeconds() : ThreadSeconds()) - before;
    m.wall += double(timer.nsecsElapsed()) / 1e9;
}

// The C loop: the table as CSV lines (numbers exact, texts quoted when they
// must be).
void CExport(sqlite3 *db, const char *file)
{
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Items ORDER BY Number", -1, &select, nullptr);
    std::string out;
    char number[40];
    const int columns = sqlite3_column_count(select);
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                out += ',';
            switch (sqlite3_column_type(select, i)) {
            case SQLITE_INTEGER:
                out.append(number, size_t(std::snprintf(number, sizeof number, "%lld",
                                       static_cast<long long>(sqlite3_column_int64(select, i)))));
                break;
            case SQLITE_FLOAT:
                out.append(number, size_t(std::snprintf(number, sizeof number, "%.17g", sqlite3_column_double(select, i))));
                break;
            case SQLITE_TEXT: {
                const std::string text(reinterpret_cast<const char *>(sqlite3_column_text(select, i)),
                    size_t(sqlite3_column_bytes(select, i)));
                if (text.find_first_of(",\"\r\n") == std::string::npos) {
                    out += text;
                } else {
                    out += '"';
                    for (char c : text) {
                        if (c == '"')
                            out += '"';
                        out += c;
                    }
                    out += '"';
                }
                break;
            }
            default:
                break;
            }
        }
        out += "\r\n";
    }
    sqlite3_finalize(select);
    FILE *f = std::fopen(file, "wb");
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

// The C loop: the CSV lines into the empty copy, one prepared insert.
void CImport(sqlite3 *db, const char *file)
{
    FILE *f = std::fopen(file, "rb");
    std::string in;
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        in.append(buffer, n);
    std::fclose(f);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ItemsCopy VALUES (?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    std::string piece;
    size_t pos = 0;
    while (pos < in.size()) {
        int column = 1;
        for (;;) {
            piece.clear();
            if (in[pos] == '"') {
                for (++pos; pos < in.size(); ++pos) {
                    if (in[pos] == '"') {
                        if (pos + 1 < in.size() && in[pos + 1] == '"') {
                            piece += '"';
                            ++pos;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    piece += in[pos];
                }
            }
            while (pos < in.size() && in[pos] != ',' && in[pos] != '\r' && in[pos] != '\n')
                piece += in[pos++];
            sqlite3_bind_text(insert, column++, piece.data(), int(piece.size()), SQLITE_TRANSIENT);
            if (pos < in.size() && in[pos] == ',') {
                ++pos;
                continue;
            }
            break;
        }
        while (pos < in.size() && (in[pos] == '\r' || in[pos] == '\n'))
            ++pos;
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

bool RunShell(const QString &shell, const QString &database, const QStringList &commands)
{
    QProcess process;
    process.start(shell, QStringList {database} + commands);
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// Fills the table "Items" with `rows` rows through a cursor.
void FillItems(const std::shared_ptr<kwa::db::Database> &db, int rows)
{
    kwa::db::Table table(db, QStringLiteral("Items"));
    table.open();
    kwa::db::Transaction transaction(*db);
    for (int i = 0; i < rows; ++i) {
        table.append();
        table.field(0).setAsInteger(i + 1);
        table.field(1).setAsString(QStringLiteral("Item %1").arg(i));
        table.field(2).setAsFloat(i * 0.25);
        table.field(3).setAsInteger(i % 40);
        table.field(4).setAsBool(i % 2);
        table.field(5).setAsFloat(45000.0 + i / 1000.0);
        table.field(6).setAsFloat(i / 3.0);
        table.field(7).setAsString(i % 10 ? QStringLiteral("plain") : QStringLiteral("with, comma"));
        table.post();
    }
    transaction.commit();
}

// The data folder under `dir` with the tables "Items" (`rows` rows) and
// "ItemsCopy" (empty).
std::shared_ptr<kwa::db::Database> ItemsDatabase(const QTemporaryDir &dir, int rows)
{
    qputenv("KWA_ROOT", QFile::encodeName(dir.path()));
    QDir().mkpath(dir.path() + QStringLiteral("/Data"));
    auto db = kwa::db::Database::open(dir.path() + QStringLiteral("/Data"));
    db->createTable(ItemTable(QStringLiteral("Items")));
    db->createTable(ItemTable(QStringLiteral("ItemsCopy")));
    FillItems(db, rows);
    return db;
}

void BM_BackupAndRestoreAgainstTheSqliteShell(benchmark::State &state)
{
    QTemporaryDir dir;
    auto db = ItemsDatabase(dir, Rows);
    const QString data = db->folder();
    TKDBBackup backup;
    backup.SetDatabaseName(data);
    kwa::ui::TestAnswers answers;
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    const QString file = db->filePath();
    const QByteArray csv = QFile::encodeName(dir.path() + QStringLiteral("/items.csv"));
    sqlite3 *bare = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &bare);
    sqlite3_busy_timeout(bare, 5000);

    Measure backupTime, restoreTime, shellExport, shellImport, cExport, cImport;
    for (auto _ : state) {
        Time(backupTime, false, [&] { backup.BackupTable(QStringLiteral("Items"), QStringLiteral("Items")); });
        Time(restoreTime, false, [&] {
            if (!backup.RestoreTable(QStringLiteral("Items"), QStringLiteral("Items")))
                state.SkipWithError(answers.messages().join(QLatin1Char('|')).toStdString().c_str());
        });
        if (!shell.isEmpty()) {
            Time(shellExport, true, [&] {
                RunShell(shell, file,
                    {QStringLiteral(".mode csv"), QStringLiteral(".once ") + QString::fromLocal8Bit(csv),
                        QStringLiteral("SELECT * FROM Items ORDER BY Number")});
            });
            db->emptyTable(QStringLiteral("ItemsCopy"));
            Time(shellImport, true, [&] {
                RunShell(shell, file,
                    {QStringLiteral(".import --csv ") + QString::fromLocal8Bit(csv) + QStringLiteral(" ItemsCopy")});
            });
        }
        Time(cExport, false, [&] { CExport(bare, csv.constData()); });
        db->emptyTable(QStringLiteral("ItemsCopy"));
        Time(cImport, false, [&] { CImport(bare, csv.constData()); });
    }
    sqlite3_close(bare);
    const double n = double(state.iterations());
    state.counters["backup s"] = backupTime.wall / n;
    state.counters["restore s"] = restoreTime.wall / n;
    state.counters["C export s"] = cExport.wall / n;
    state.counters["C import s"] = cImport.wall / n;
    state.counters["backup/C export cpu"] = backupTime.cpu / cExport.cpu;
    state.counters["restore/C import cpu"] = restoreTime.cpu / cImport.cpu;
    if (!shell.isEmpty()) {
        state.counters["shell export s"] = shellExport.wall / n;
        state.counters["shell import s"] = shellImport.wall / n;
        state.counters["backup/shell export cpu"] = backupTime.cpu / shellExport.cpu;
        state.counters["restore/shell import cpu"] = restoreTime.cpu / shellImport.cpu;
        state.counters["backup/shell export wall"] = backupTime.wall / shellExport.wall;
        state.counters["restore/shell import wall"] = restoreTime.wall / shellImport.wall;
    }
}
BENCHMARK(BM_BackupAndRestoreAgainstTheSqliteShell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The restore (Overwrite) of a 1,000,000-row table's own backup over the
// table as it stands, full: its rows emptied and read back in one
// transaction. Against it, in the same run, the sqlite3 shell empties a copy
// of the same 1,000,000 rows and imports their CSV export (".import --csv"),
// in one transaction too. Seconds of each, and the ratios on processor time
// and wall time.
void BM_RestoreOverAFullTableAgainstTheSqliteShell(benchmark::State &state)
{
    constexpr int FullRows = 1000000;
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        state.SkipWithError("no sqlite3 program");
        return;
    }
    QTemporaryDir dir;
    auto db = ItemsDatabase(dir, FullRows);
    const QString data = db->folder();
    db->execute(QStringLiteral("INSERT INTO \"ItemsCopy\" SELECT * FROM \"Items\""));
    TKDBBackup backup;
    backup.SetDatabaseName(data);
    kwa::ui::TestAnswers answers;
    backup.BackupTable(QStringLiteral("Items"), QStringLiteral("Items"));
    const QString file = db->filePath();
    const QString csv = dir.path() + QStringLiteral("/items.csv");
    RunShell(shell, file,
        {QStringLiteral(".mode csv"), QStringLiteral(".once ") + csv, QStringLiteral("SELECT * FROM Items ORDER BY Number")});

    Measure restoreTime, shellImport;
    for (auto _ : state) {
        Time(restoreTime, false, [&] {
            if (!backup.RestoreTable(QStringLiteral("Items"), QStringLiteral("Items")))
                state.SkipWithError(answers.messages().join(QLatin1Char('|')).toStdString().c_str());
        });
        Time(shellImport, true, [&] {
            if (!RunShell(shell, file,
                    {QStringLiteral("BEGIN"), QStringLiteral("DELETE FROM ItemsCopy"),
                        QStringLiteral(".import --csv ") + csv + QStringLiteral(" ItemsCopy"), QStringLiteral("COMMIT")}))
                state.SkipWithError("the shell's import failed");
        });
    }
    kwa::db::Table items(db, QStringLiteral("Items"));
    items.open();
    kwa::db::Table copy(db, QStringLiteral("ItemsCopy"));
    copy.open();
    if (items.recordCount() != FullRows || copy.recordCount() != FullRows)
        state.SkipWithError("a table does not hold its 1,000,000 rows");
    const double n = double(state.iterations());
    state.counters["restore s"] = restoreTime.wall / n;
    state.counters["shell import s"] = shellImport.wall / n;
    state.counters["restore/shell import cpu"] = restoreTime.cpu / shellImport.cpu;
    state.counters["restore/shell import wall"] = restoreTime.wall / shellImport.wall;
}
BENCHMARK(BM_RestoreOverAFullTableAgainstTheSqliteShell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
