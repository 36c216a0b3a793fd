// Text backup and restore of a 100,000-row table (TKDBBackup), and the same
// work done in the same run by the sqlite3 shell (".mode csv" export of the
// table, ".import" of that file into an empty copy), and by a bare loop over
// SQLite's C API (a prepared select written out as CSV lines; the lines read
// back through one prepared insert in one transaction). The counters give the
// seconds of each and the ratios of backup and restore to the shell's export
// and import (and to the C loop's), on processor time (the shell's is its
// process's), with the wall times beside. Without the sqlite3 program the
// shell's figures are left out. Then the restore over a full table of
// 1,000,000 rows against the shell's import of the same rows. Then, at a
// shop's size, the text export of a poll of 1,000,000 rows and the day's
// backup copy of that table, against the shell doing the same in the same
// run.
#include "core/kdb_backup.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "registers/report_backup.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

// A report table of one poll of `rows` rows: the poll id, then the columns
// of the item table.
std::shared_ptr<kwa::db::Database> PollDatabase(const QTemporaryDir &dir, int rows)
{
    qputenv("KWA_ROOT", QFile::encodeName(dir.path()));
    QDir().mkpath(dir.path() + QStringLiteral("/Data"));
    auto db = kwa::db::Database::open(dir.path() + QStringLiteral("/Data"));
    kwa::db::TableDef def = ItemTable(QStringLiteral("Polls"));
    def.fields.prepend({QStringLiteral("Poll Id"), kwa::db::FieldKind::Long});
    def.indexes = {{QString(), {QStringLiteral("Poll Id"), QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    db->createTable(def);
    db->execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO \"Polls\" SELECT 7, i + 1, 'Item ' || i, i * 0.25, i % 40, i % 2, 45000.0 + i / 1000.0, "
        "i / 3.0, CASE WHEN i % 10 THEN 'plain' ELSE 'with, comma' END FROM n")
                    .arg(rows - 1));
    return db;
}

// The statements that make the table and its indexes again as `copy` in the
// attached database "b".
QStringList CopySchema(sqlite3 *db, const QString &table, const QString &copy)
{
    QStringList sql;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE tbl_name = ?1 AND sql IS NOT NULL ORDER BY type DESC",
        -1, &stmt, nullptr);
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(stmt, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        text.replace(QLatin1Char('"') + table, QLatin1Char('"') + copy);
        text.replace(QStringLiteral("CREATE TABLE "), QStringLiteral("CREATE TABLE b."));
        text.replace(QStringLiteral("CREATE UNIQUE INDEX "), QStringLiteral("CREATE UNIQUE INDEX b."));
        text.replace(QStringLiteral("CREATE INDEX "), QStringLiteral("CREATE INDEX b."));
        sql.append(text);
    }
    sqlite3_finalize(stmt);
    return sql;
}

// At a shop's size: the poll export of a poll of 1,000,000 rows
// (ExportPoll) against the sqlite3 shell's CSV export of the same rows
// (".mode csv" of the select of the poll), and the day's backup copy of that
// table (BackUpReportTable, an earlier day's copy replaced) against the
// shell making the same table with its indexes in the backup database and
// copying the rows into it (INSERT ... SELECT), in one transaction, the
// earlier copy dropped. Seconds of each, and the ratios on wall and
// processor time.
void BM_PollExportAndDailyCopyOfAMillionRowsAgainstTheSqliteShell(benchmark::State &state)
{
    constexpr int FullRows = 1000000;
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        state.SkipWithError("no sqlite3 program");
        return;
    }
    QTemporaryDir dir;
    auto db = PollDatabase(dir, FullRows);
    const QString data = db->folder();
    TKDBBackup backup;
    backup.SetDatabaseName(data);
    kwa::ui::TestAnswers answers;
    const QString file = db->filePath();
    const QString exported = dir.path() + QStringLiteral("/export.txt");
    const QString shellCsv = dir.path() + QStringLiteral("/shell.csv");
    QDir().mkpath(data + QStringLiteral("/Backup"));
    const QString backupFile = data + QStringLiteral("/Backup/") + QFileInfo(file).fileName();
    QStringList copySql;
    {
        sqlite3 *bare = nullptr;
        sqlite3_open(QFile::encodeName(file).constData(), &bare);
        copySql = CopySchema(bare, QStringLiteral("Polls"), QStringLiteral("ShellCopy"));
        sqlite3_close(bare);
    }
    QDate day(2026, 1, 5);
    SetReportBackupDay([&day] { return day; });
    // The first copy: each measured one replaces the day before's.
    BackUpReportTable(*db, QStringLiteral("Polls"), data);

    Measure exportTime, shellExport, copyTime, shellCopy;
    for (auto _ : state) {
        QFile::remove(exported);
        Time(exportTime, false, [&] { backup.ExportPoll(QStringLiteral("Polls"), 7, exported); });
        Time(shellExport, true, [&] {
            if (!RunShell(shell, file,
                    {QStringLiteral(".mode csv"), QStringLiteral(".once ") + shellCsv,
                        QStringLiteral("SELECT * FROM Polls WHERE \"Poll Id\" = 7")}))
                state.SkipWithError("the shell's export failed");
        });
        day = day.addDays(1);
        Time(copyTime, false, [&] {
            if (!BackUpReportTable(*db, QStringLiteral("Polls"), data))
                state.SkipWithError("no copy was made");
        });
        QStringList commands {QStringLiteral("ATTACH '%1' AS b").arg(backupFile), QStringLiteral("BEGIN"),
            QStringLiteral("DROP TABLE IF EXISTS b.\"ShellCopy\"")};
        commands += copySql;
        commands += {QStringLiteral("INSERT INTO b.\"ShellCopy\" SELECT * FROM main.\"Polls\""), QStringLiteral("COMMIT")};
        Time(shellCopy, true, [&] {
            if (!RunShell(shell, file, commands))
                state.SkipWithError("the shell's copy failed");
        });
    }
    SetReportBackupDay({});
    if (QFileInfo(exported).size() == 0)
        state.SkipWithError("nothing was exported");
    // What the export wrote and the copy holds, to tell that a change of
    // the code leaves both byte for byte as they were.
    {
        QFile out(exported);
        out.open(QIODevice::ReadOnly);
        const QByteArray exportSum = QCryptographicHash::hash(out.readAll(), QCryptographicHash::Md5).toHex();
        sqlite3 *copy = nullptr;
        sqlite3_open(QFile::encodeName(backupFile).constData(), &copy);
        sqlite3_stmt *rows = nullptr;
        sqlite3_prepare_v2(copy, "SELECT rowid, * FROM \"Polls\" ORDER BY rowid", -1, &rows, nullptr);
        QByteArray dump;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(rows); ++i) {
                dump += char('0' + sqlite3_column_type(rows, i));
                dump += QByteArray(reinterpret_cast<const char *>(sqlite3_column_blob(rows, i)), sqlite3_column_bytes(rows, i));
                dump += QByteArray::number(sqlite3_column_double(rows, i), 'g', 17);
            }
        }
        sqlite3_finalize(rows);
        sqlite3_stmt *schema = nullptr;
        sqlite3_prepare_v2(copy, "SELECT sql FROM sqlite_schema WHERE tbl_name = 'Polls' ORDER BY name", -1, &schema, nullptr);
        while (sqlite3_step(schema) == SQLITE_ROW)
            dump += reinterpret_cast<const char *>(sqlite3_column_text(schema, 0));
        sqlite3_finalize(schema);
        sqlite3_close(copy);
        state.SetLabel("export md5 " + exportSum.toStdString() + ", copy md5 "
            + QCryptographicHash::hash(dump, QCryptographicHash::Md5).toHex().toStdString());
    }
    const double n = double(state.iterations());
    state.counters["export s"] = exportTime.wall / n;
    state.counters["shell export s"] = shellExport.wall / n;
    state.counters["export/shell export cpu"] = exportTime.cpu / shellExport.cpu;
    state.counters["export/shell export wall"] = exportTime.wall / shellExport.wall;
    state.counters["daily copy s"] = copyTime.wall / n;
    state.counters["shell copy s"] = shellCopy.wall / n;
    state.counters["daily copy/shell copy cpu"] = copyTime.cpu / shellCopy.cpu;
    state.counters["daily copy/shell copy wall"] = copyTime.wall / shellCopy.wall;
}
BENCHMARK(BM_PollExportAndDailyCopyOfAMillionRowsAgainstTheSqliteShell)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace
