#include "core/kdb_backup.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/ui/test_answers.h"
#include "tests/support/temp_root.h"
#include "tests/support/tiny_disk.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using kwa::db::FieldKind;

namespace {

// An item table with an index beside its key.
kwa::db::TableDef ItemsTable()
{
    kwa::db::TableDef def;
    def.name = QStringLiteral("Items");
    def.fields = {{QStringLiteral("Number"), FieldKind::Long}, {QStringLiteral("Name"), FieldKind::Alpha, 40},
        {QStringLiteral("Note"), FieldKind::Alpha, 250}};
    def.indexes = {{QString(), {QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique},
        {QStringLiteral("Name"), {QStringLiteral("Name")}, kwa::db::ixCaseInsensitive}};
    return def;
}

// Adds rows numbered first..last in one statement; `note` characters of
// note each.
void FillItems(kwa::db::Database &db, int first, int last, int note = 0)
{
    db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                              "INSERT INTO \"Items\" (\"Number\", \"Name\", \"Note\") "
                              "SELECT i, printf('item %08d', i), printf('%.*c', %3, 'n') FROM n")
                   .arg(first)
                   .arg(last)
                   .arg(note));
}

qint64 Count(kwa::db::Database &db, const QString &where = QString())
{
    kwa::db::Query q(db.shared_from_this(), QStringLiteral("SELECT COUNT(*) FROM \"Items\" ") + where);
    q.open();
    return q.field(0).asInt64();
}

// Text lines of rows first..last as a backup writes them ("import" adds the
// header line an import file starts with).
QByteArray ItemLines(int first, int last, const QByteArray &name = "new", int note = 0, bool header = false)
{
    QByteArray text = header ? QByteArray("\"Number\",\"Name\",\"Note\"\r\n") : QByteArray();
    const QByteArray notes(note, 'm');
    for (int i = first; i <= last; ++i)
        text += QByteArray::number(i) + ',' + name + ' ' + QByteArray::number(i) + ',' + notes + "\r\n";
    return text;
}

class KdbLarge : public ::testing::Test
{
protected:
    void Open(const QString &dataFolder)
    {
        folder = dataFolder;
        db = kwa::db::Database::open(folder);
        db->createTable(ItemsTable());
        backup.SetDatabaseName(folder);
        // The text files stay on the ordinary disk.
        backup.WorkDir = root.makeDir(QStringLiteral("TextBkup"));
    }

    QString WriteText(const QString &name, const QByteArray &text)
    {
        QFile file(backup.WorkDir + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return file.fileName();
    }

    QString LastMessage() const { return answers.messages().isEmpty() ? QString() : answers.messages().last(); }

    TempRoot root;
    QString folder;
    std::shared_ptr<kwa::db::Database> db;
    TKDBBackup backup;
    kwa::ui::TestAnswers answers;
};

// 100,000 rows of 240 characters of note: some 26 MiB of pages, past the
// size up to which a savepoint's journal stays in memory.
constexpr int LargeRows = 100000;
constexpr int LargeNote = 240;

// Restore (Overwrite and Update) and import over a large table: the old rows
// go (or stay) in the restore's one transaction.
TEST_F(KdbLarge, RestoreAndImportOverALargeTable)
{
    Open(root.makeDir(QStringLiteral("Data")));
    FillItems(*db, 1, LargeRows, LargeNote);

    WriteText(QStringLiteral("Items.txt"), ItemLines(1, 5));
    backup.Update = true;
    backup.EmptyTables = false;
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Items"), QStringLiteral("Items"))) << LastMessage().toStdString();
    EXPECT_EQ(Count(*db), LargeRows);
    EXPECT_EQ(Count(*db, QStringLiteral("WHERE \"Name\" LIKE 'new %'")), 5);

    backup.Update = false;
    backup.EmptyTables = true;
    WriteText(QStringLiteral("Items.txt"), ItemLines(1, 20000));
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Items"), QStringLiteral("Items"))) << LastMessage().toStdString();
    EXPECT_EQ(Count(*db), 20000);

    FillItems(*db, 20001, LargeRows, LargeNote);
    const QString file = WriteText(QStringLiteral("Items.csv"), ItemLines(1, 3, "imported", 0, true));
    ASSERT_NO_THROW(backup.ImportTable(QStringLiteral("Items"), file));
    EXPECT_EQ(Count(*db), 3);
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(QLatin1Char('|')).toStdString();
}

// A restore and an import onto a disk that fills up: one message naming
// the table and saying the disk is full, the table as it was, and once there
// is room the same restore goes through.
TEST_F(KdbLarge, RestoreAndImportOntoAFullDiskLeaveTheTableAsItWas)
{
    TinyDisk disk("4m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    Open(disk.makeDir(QStringLiteral("Data")));
    FillItems(*db, 1, 50, 200);
    disk.fill(128 * 1024);

    WriteText(QStringLiteral("Items.txt"), ItemLines(1, 8000, "restored", 240));
    EXPECT_FALSE(backup.RestoreTable(QStringLiteral("Items"), QStringLiteral("Items")));
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_TRUE(LastMessage().contains(QStringLiteral("Table Items")) && LastMessage().contains(QStringLiteral("the disk is full")))
        << LastMessage().toStdString();
    EXPECT_EQ(Count(*db), 50);
    EXPECT_EQ(Count(*db, QStringLiteral("WHERE \"Name\" LIKE 'item %'")), 50);

    const QString file = WriteText(QStringLiteral("Items.csv"), ItemLines(1, 8000, "imported", 240, true));
    QString failure;
    try {
        backup.ImportTable(QStringLiteral("Items"), file);
    } catch (const Exception &e) {
        failure = e.message();
    }
    EXPECT_TRUE(failure.contains(QStringLiteral("Table Items")) && failure.contains(QStringLiteral("the disk is full")))
        << failure.toStdString();
    EXPECT_EQ(Count(*db, QStringLiteral("WHERE \"Name\" LIKE 'item %'")), 50);

    disk.makeRoom();
    WriteText(QStringLiteral("Items.txt"), ItemLines(1, 2000, "restored", 240));
    EXPECT_TRUE(backup.RestoreTable(QStringLiteral("Items"), QStringLiteral("Items"))) << LastMessage().toStdString();
    EXPECT_EQ(Count(*db, QStringLiteral("WHERE \"Name\" LIKE 'restored %'")), 2000);
}

} // namespace
