/*
 * Writes a table to a text file and reads it back through the backup object, whose public settings
 * decide what is exported and how incoming rows meet those already stored. The tests add rows
 * through short-lived tables, run a backup, restore or import, and compare the rows or the file
 * text. Failures are part of what is checked: a restore that stops on a bad line or a duplicate
 * key must leave the rows as they were.
 */
#include "platform/dataui/table_backup.h"
#include "platform/db/table.h"
#include "tests/support/temp_root.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kwa::db;

namespace {

class TableBackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = Database::open(root.makeDir(QStringLiteral("data")));
        TableDef def;
        def.name = QStringLiteral("Items");
        def.fields = {{QStringLiteral("Number"), FieldKind::Long}, {QStringLiteral("Name"), FieldKind::Alpha, 20},
            {QStringLiteral("Flag"), FieldKind::Logical}, {QStringLiteral("Price"), FieldKind::Money},
            {QStringLiteral("When"), FieldKind::Timestamp}, {QStringLiteral("Pic"), FieldKind::Blob},
            {QStringLiteral("DtModified"), FieldKind::Timestamp}};
        def.indexes = {{QString(), {QStringLiteral("Number")}, ixPrimary | ixUnique}};
        db->createTable(def);
        backup.Database = db;
        backup.WorkDir = root.file(QStringLiteral("exports"));
    }

    // Each row gets the same When. Pic and DtModified stay null unless given, which is how empty
    // values get into the file.
    void add(int number, const QString &name, bool flag, double price, const QByteArray &pic = {},
        const QDateTime &modified = {})
    {
        Table t(db, QStringLiteral("Items"));
        t.open();
        t.append();
        t.fieldByName(QStringLiteral("Number")).setAsInteger(number);
        t.fieldByName(QStringLiteral("Name")).setAsString(name);
        t.fieldByName(QStringLiteral("Flag")).setAsBool(flag);
        t.fieldByName(QStringLiteral("Price")).setAsFloat(price);
        t.fieldByName(QStringLiteral("When")).setAsDateTime(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10)));
        if (!pic.isEmpty())
            t.fieldByName(QStringLiteral("Pic")).setAsBytes(pic);
        if (modified.isValid())
            t.fieldByName(QStringLiteral("DtModified")).setAsDateTime(modified);
        t.post();
    }

    // Takes a snapshot of all rows as text, with null spelled out so that it differs from an empty
    // value.
    QList<QStringList> rows()
    {
        Table t(db, QStringLiteral("Items"));
        t.open();
        QList<QStringList> out;
        for (bool more = t.first(); more; more = t.next()) {
            QStringList row;
            for (int i = 0; i < t.fieldCount(); ++i)
                row.append(t.field(i).isNull() ? QStringLiteral("<null>") : t.field(i).asString());
            out.append(row);
        }
        return out;
    }

    TempRoot root;
    std::shared_ptr<Database> db;
    TKDBBackup backup;
};

TEST_F(TableBackupTest, RoundTripKeepsEveryValue)
{
    // The length is given because the first byte is zero; without it the array would end there and
    // be empty.
    add(1, QStringLiteral("Plain"), true, 1.5, QByteArray("\x00\x01\xff", 3));
    add(2, QStringLiteral("a, \"quoted\" one"), false, -0.01);
    add(3, QStringLiteral(" blanks "), false, 1234567.89, QByteArray("xyz"));
    const QList<QStringList> before = rows();
    const QString path = backup.BackupTable(QStringLiteral("Items"), QStringLiteral("Default.Items"));
    EXPECT_TRUE(path.endsWith(QStringLiteral("exports/Default.Items.txt")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // A value with a comma or quote goes in quotes, with inner quotes doubled; the two commas at
    // the end stand for the null Pic and DtModified.
    EXPECT_TRUE(text.contains("2,\"a, \"\"quoted\"\" one\",False,-0.01,2024-02-29T13:45:10.000,,\r\n")) << text.constData();

    // Without this the comparison below could pass on the old rows.
    db->emptyTable(QStringLiteral("Items"));
    backup.RestoreTable(QStringLiteral("Items"), QStringLiteral("Default.Items"));
    EXPECT_EQ(rows(), before);
}

TEST_F(TableBackupTest, BadLineOrDuplicateLeavesTheTableAsItWas)
{
    add(1, QStringLiteral("Kept"), true, 2);
    const QList<QStringList> before = rows();
    struct Case
    {
        const char *text;
        EBackupError::Kind kind;
        int line;
        bool empty;
    };
    // A full line has seven values. In turn: a word that is no truth value, too few values, a
    // quote never closed, a key used twice in the file, and a key already stored. In the four rows
    // that empty the table first, both the emptying and any good line before the bad one must be
    // undone.
    const Case cases[] = {
        {"5,Five,True,1,,,\r\n6,Six,Maybe,1,,,\r\n", EBackupError::BadLine, 2, true},
        {"5,Five,True,1,,,\r\n6,Six\r\n", EBackupError::BadLine, 2, true},
        {"5,\"Five,True,1,,,\r\n", EBackupError::BadLine, 1, true},
        {"5,Five,True,1,,,\r\n5,Again,True,1,,,\r\n", EBackupError::DuplicateKey, 2, true},
        {"1,Dup,True,1,,,\r\n", EBackupError::DuplicateKey, 1, false},
    };
    for (const Case &c : cases) {
        root.writeFile(QStringLiteral("exports/Items.txt"), QByteArray(c.text));
        backup.EmptyTables = c.empty;
        try {
            backup.RestoreTable(QStringLiteral("Items"), QStringLiteral("Items"));
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EBackupError &e) {
            EXPECT_EQ(e.kind(), c.kind) << c.text;
            EXPECT_EQ(e.line(), c.line) << c.text;
            EXPECT_TRUE(e.message().contains(QStringLiteral("Line %1").arg(c.line))) << e.message().toStdString();
        }
        EXPECT_EQ(rows(), before) << c.text;
    }
    // With Update the duplicate replaces the stored row.
    backup.EmptyTables = false;
    backup.Update = true;
    // Number 1 is stored already and is overwritten, number 2 is new, so two rows remain.
    root.writeFile(QStringLiteral("exports/Items.txt"), "1,Replaced,False,3,,,\r\n2,New,True,4,,,\r\n");
    backup.RestoreTable(QStringLiteral("Items"), QStringLiteral("Items"));
    const QList<QStringList> after = rows();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0][1], QStringLiteral("Replaced"));
}

TEST_F(TableBackupTest, MissingFilesAndChangesOnlyAndPartialImport)
{
    EXPECT_THROW(backup.RestoreTable(QStringLiteral("Items"), QStringLiteral("None")), EBackupError);
    // The table has no rows yet. With EmptyTables off, exporting nothing is an error and must not
    // leave a file behind, so this has to run before rows are added.
    backup.EmptyTables = false;
    EXPECT_THROW(backup.BackupTable(QStringLiteral("Items"), QStringLiteral("None")), EBackupError);
    EXPECT_FALSE(QFile::exists(backup.FilePath(QStringLiteral("None"))));

    add(1, QStringLiteral("Old"), true, 1, {}, QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    add(2, QStringLiteral("New"), true, 1, {}, QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    backup.EmptyTables = true;
    backup.ExportChanges = true;
    // The date lies between the two DtModified values, so just the 2025 row is exported.
    backup.DateLastSent = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    const QString path = backup.BackupTable(QStringLiteral("Items"), QStringLiteral("Changes"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("Old"));
    EXPECT_TRUE(text.contains("New"));

    // The header names two of the seven columns, and not in table order, so values have to be
    // matched by name. With EmptyTables off the row joins the two already there.
    const QString partial = root.writeFile(QStringLiteral("partial.csv"), "Name,Number\r\nThird,3\r\n");
    backup.EmptyTables = false;
    backup.ImportTable(QStringLiteral("Items"), partial);
    ASSERT_EQ(rows().size(), 3);
    EXPECT_EQ(rows()[2][1], QStringLiteral("Third"));
}

} // namespace
