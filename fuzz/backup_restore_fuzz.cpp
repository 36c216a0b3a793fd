// Fuzz target: a text backup restored into a table of every column kind, and
// the same text imported as a comma-separated file with a header line. The
// input is the text up to its first NUL byte and the companion file (the
// bytes of the binary columns) after it. A restore or import either stores
// the file's rows or fails, and a failure leaves the table as it was.
#include "core/kdb_backup.h"
#include "fuzz/fuzz_support.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "tests/support/stored_rows.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

using kwa::db::FieldKind;
using kwa::db::Table;

namespace {

std::shared_ptr<kwa::db::Database> db;
QString folder;

const QString Kinds = QStringLiteral("Kinds");

kwa::db::TableDef KindsTable()
{
    kwa::db::TableDef def;
    def.name = Kinds;
    def.fields = {{QStringLiteral("Number"), FieldKind::Long}, {QStringLiteral("Name"), FieldKind::Alpha, 20},
        {QStringLiteral("Level"), FieldKind::Short}, {QStringLiteral("Rate"), FieldKind::Number},
        {QStringLiteral("Price"), FieldKind::Money}, {QStringLiteral("Open"), FieldKind::Logical},
        {QStringLiteral("Day"), FieldKind::Date}, {QStringLiteral("At"), FieldKind::Time},
        {QStringLiteral("DtModified"), FieldKind::Timestamp}, {QStringLiteral("Note"), FieldKind::Memo},
        {QStringLiteral("Picture"), FieldKind::Blob}};
    def.indexes = {{QString(), {QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    return def;
}

QList<QList<QVariant>> Rows()
{
    return StoredRows(db, Kinds);
}

// The table holds one known row.
void Reset()
{
    db->emptyTable(Kinds);
    Table t(db, Kinds);
    t.open();
    t.append();
    t.fieldByName(QStringLiteral("Number")).setAsInteger(7);
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("kept"));
    t.post();
}

void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder = kwa::fuzz::MakeRoot() + QStringLiteral("/Data");
    QDir().mkpath(folder);
    db = kwa::db::Database::open(folder);
    db->createTable(KindsTable());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = kwa::fuzz::Bytes(data, size);
    const qsizetype split = bytes.indexOf('\0');
    const QByteArray text = split < 0 ? bytes : bytes.left(split);
    const QByteArray companion = split < 0 ? QByteArray() : bytes.mid(split + 1);

    kwa::ui::TestAnswers answers;
    TKDBBackup backup;
    backup.SetDatabaseName(folder);
    QDir().mkpath(backup.WorkDir);
    Write(backup.TextFileName(QStringLiteral("In")), text);
    Write(backup.CompanionFileName(QStringLiteral("In")), companion);

    for (const bool update : {false, true}) {
        Reset();
        const QList<QList<QVariant>> before = Rows();
        backup.Update = update;
        backup.EmptyTables = !update;
        if (!backup.RestoreTable(Kinds, QStringLiteral("In")) && Rows() != before)
            std::abort();
    }

    Reset();
    const QList<QList<QVariant>> before = Rows();
    const QString csv = backup.WorkDir + QStringLiteral("/in.csv");
    Write(csv, "\"Number\",\"Name\",\"Rate\",\"Day\",\"Note\",\"Picture\"\r\n" + text);
    Write(csv + QStringLiteral(".mem"), companion);
    try {
        backup.ImportTable(Kinds, csv);
    } catch (const Exception &) {
        if (Rows() != before)
            std::abort();
    }
    return 0;
}
