#include "core/kdb_backup.h"

#include "core/code_page.h"
#include "core/global_databases.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/qt_printers.h"
#include "tests/core/backup_any_texts.h"
#include "tests/support/read_file.h"
#include "tests/support/stored_rows.h"
#include "tests/support/temp_root.h"
#include "tests/support/tiny_disk.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringEncoder>

#include <unistd.h>

#include <gtest/gtest.h>

using kwa::db::FieldKind;
using kwa::db::Table;

namespace {

// A table of every column kind a program table uses.
kwa::db::TableDef KindsTable()
{
    kwa::db::TableDef def;
    def.name = QStringLiteral("Kinds");
    def.fields = {{QStringLiteral("Number"), FieldKind::Long}, {QStringLiteral("Name"), FieldKind::Alpha, 20},
        {QStringLiteral("Level"), FieldKind::Short}, {QStringLiteral("Rate"), FieldKind::Number},
        {QStringLiteral("Price"), FieldKind::Money}, {QStringLiteral("Open"), FieldKind::Logical},
        {QStringLiteral("Day"), FieldKind::Date}, {QStringLiteral("At"), FieldKind::Time},
        {QStringLiteral("DtModified"), FieldKind::Timestamp}, {QStringLiteral("Note"), FieldKind::Memo},
        {QStringLiteral("Picture"), FieldKind::Blob}};
    def.indexes = {{QString(), {QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    return def;
}

class KdbBackup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        folder = root.makeDir(QStringLiteral("Data"));
        db = kwa::db::Database::open(folder);
        db->createTable(KindsTable());
        backup.SetDatabaseName(folder);
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    void AddRow(int number, const QString &name, const QVariantList &rest = {})
    {
        Table t(db, QStringLiteral("Kinds"));
        t.open();
        t.append();
        t.fieldByName(QStringLiteral("Number")).setAsInteger(number);
        if (!name.isNull())
            t.fieldByName(QStringLiteral("Name")).setAsString(name);
        for (int i = 0; i < rest.size(); ++i)
            if (!rest[i].isNull())
                t.field(2 + i).setValue(rest[i]);
        t.post();
    }

    QList<QList<QVariant>> Rows(const QString &table = QStringLiteral("Kinds")) { return StoredRows(db, table); }

    QString WriteText(const QString &name, const QByteArray &text)
    {
        QDir().mkpath(backup.WorkDir);
        const QString path = backup.WorkDir + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return path;
    }

    TempRoot root;
    QString folder;
    std::shared_ptr<kwa::db::Database> db;
    TKDBBackup backup;
    kwa::ui::TestAnswers answers;
};

TEST_F(KdbBackup, PlainRowsBackUpAsCommaSeparatedLinesWithTrailingEmptyPieces)
{
    AddRow(12, QStringLiteral("Cola"));
    AddRow(13, QString());
    backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
    EXPECT_EQ(readFile(backup.WorkDir + QStringLiteral("/Kinds.txt")),
        QByteArray("12,Cola,,,,,,,,0,\r\n13,,,,,,,,,0,\r\n"));
    EXPECT_FALSE(QFile::exists(backup.WorkDir + QStringLiteral("/Kinds.mem")));
}

TEST_F(KdbBackup, EveryColumnKindSurvivesBackupAndRestore)
{
    const QDateTime stamp(QDate(2026, 4, 3), QTime(17, 45, 12));
    AddRow(1, QStringLiteral("Cola, large"),
        {7, 2.125, 18.5, true, QDate(2026, 5, 1), QTime(9, 30, 15), stamp, QStringLiteral("line one\r\nline \"two\""),
            QByteArray("\x00\x01,\r\n\xff", 6)});
    AddRow(2, QStringLiteral("Say \"hi\"\nthere"), {-3, -0.5, -2.25, false});
    AddRow(3, QStringLiteral("Caf\u00e9 \u20ac"), {});
    const QList<QList<QVariant>> before = Rows();

    backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
    const QByteArray text = readFile(backup.WorkDir + QStringLiteral("/Kinds.txt"));
    EXPECT_TRUE(text.startsWith("1,\"Cola, large\",7,2.125,18.5,True,")) << text.constData();
    EXPECT_EQ(readFile(backup.WorkDir + QStringLiteral("/Kinds.mem")),
        QByteArray("line one\r\nline \"two\"") + QByteArray("\x00\x01,\r\n\xff", 6));

    db->emptyTable(QStringLiteral("Kinds"));
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Kinds")));
    EXPECT_EQ(Rows(), before);
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(QLatin1Char('|')).toStdString();
}

TEST_F(KdbBackup, AwkwardValuesOfEveryKindComeBackExactlyInEveryLocale)
{
    kwa::db::TableDef def;
    def.name = QStringLiteral("Awkward");
    def.fields = {{QStringLiteral("Id"), FieldKind::Long}, {QStringLiteral("Num"), FieldKind::Number},
        {QStringLiteral("Cash"), FieldKind::Money}, {QStringLiteral("Small"), FieldKind::Short},
        {QStringLiteral("Flag"), FieldKind::Logical}, {QStringLiteral("Day"), FieldKind::Date},
        {QStringLiteral("At"), FieldKind::Time}, {QStringLiteral("Stamp"), FieldKind::Timestamp},
        {QStringLiteral("Text"), FieldKind::Alpha, 30}, {QStringLiteral("Note"), FieldKind::Memo},
        {QStringLiteral("Data"), FieldKind::Blob}, {QStringLiteral("Raw"), FieldKind::Bytes, 12}};
    def.indexes = {{QString(), {QStringLiteral("Id")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    db->createTable(def);
    const QList<QVariantList> values {
        {0.1 + 0.2, 0.30000000000000004, -32768, false, QDate(9999, 12, 31), QTime(23, 59, 59, 999),
            QDateTime(QDate(2026, 4, 3), QTime(17, 45, 12, 345)), QStringLiteral("a, \"quoted\"\r\nvalue"),
            QStringLiteral("memo\r\n"), QByteArray(""), QByteArray("\x80\x9f\x00,\n\x81\x8d\xff", 8)},
        {1e300, 1234567.891, 32767, true, QDate(1899, 12, 30), QTime(0, 0, 0, 1),
            QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0, 1)), QStringLiteral("Caf\u00e9 \u20ac"), QVariant(),
            QByteArray("\x00" "bytes", 6), QVariant()},
        {5e-324, 1.0 / 3.0, 0, QVariant(), QDate(1, 1, 1), QTime(12, 0), QDateTime(QDate(2000, 2, 29), QTime(0, 0)),
            QVariant(), QVariant(), QVariant(), QVariant()},
        {-123456789.123456789, -0.005, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
            QVariant(), QVariant(), QVariant()},
    };
    {
        Table t(db, QStringLiteral("Awkward"));
        t.open();
        for (int r = 0; r < values.size(); ++r) {
            t.append();
            t.field(0).setAsInteger(r + 1);
            for (int i = 0; i < values[r].size(); ++i)
                if (!values[r][i].isNull())
                    t.field(1 + i).setValue(values[r][i]);
            t.post();
        }
    }
    const auto before = Rows(QStringLiteral("Awkward"));
    ASSERT_FALSE(before[0][10].isNull()); // an empty BLOB, not none
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
             QLocale(QLocale::French, QLocale::France), QLocale::c()}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        backup.BackupTable(QStringLiteral("Awkward"), QStringLiteral("Awkward"));
        db->emptyTable(QStringLiteral("Awkward"));
        ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Awkward"), QStringLiteral("Awkward")))
            << answers.messages().join(QLatin1Char('|')).toStdString();
        const auto after = Rows(QStringLiteral("Awkward"));
        ASSERT_EQ(after.size(), before.size());
        for (int r = 0; r < before.size(); ++r)
            for (int i = 0; i < before[r].size(); ++i)
                EXPECT_EQ(after[r][i], before[r][i]) << "row " << r + 1 << " column " << i;
    }
    // The shortest texts that read back the same.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    backup.BackupTable(QStringLiteral("Awkward"), QStringLiteral("Awkward"));
    EXPECT_TRUE(readFile(backup.WorkDir + QStringLiteral("/Awkward.txt"))
                    .startsWith("1,0.30000000000000004,0.30000000000000004,-32768,False,12/31/9999,11:59:59.999 PM,"
                                "4/3/2026 5:45:12.345 PM,"));
}

TEST_F(KdbBackup, EveryLineIsARowAlsoWhenItsOnlyColumnIsEmpty)
{
    db->createTable({QStringLiteral("Names"), {{QStringLiteral("Name"), FieldKind::Alpha, 10}}, {}});
    {
        Table t(db, QStringLiteral("Names"));
        t.open();
        for (const QString &name : {QStringLiteral("first"), QString(), QString(), QStringLiteral("last")}) {
            t.append();
            t.field(0).setAsString(name);
            t.post();
        }
    }
    backup.BackupTable(QStringLiteral("Names"), QStringLiteral("Names"));
    EXPECT_EQ(readFile(backup.WorkDir + QStringLiteral("/Names.txt")), QByteArray("first\r\n\r\n\r\nlast\r\n"));
    db->emptyTable(QStringLiteral("Names"));
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Names"), QStringLiteral("Names")));
    EXPECT_EQ(Rows(QStringLiteral("Names")).size(), 4);

    const QString file = WriteText(QStringLiteral("names.csv"), "\"Name\"\r\nfirst\r\n\r\nlast\r\n");
    backup.ImportTable(QStringLiteral("Names"), file);
    const auto rows = Rows(QStringLiteral("Names"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1][0].isNull());
}

TEST_F(KdbBackup, DatesRoundTripInALocaleWhoseDatesHoldBlanks)
{
    QLocale::setDefault(QLocale::c()); // "d MMM yyyy"
    AddRow(1, QStringLiteral("A"), {QVariant(), QVariant(), QVariant(), QVariant(), QDate(2026, 5, 1), QVariant(),
                                       QDateTime(QDate(2023, 3, 15), QTime(7, 5, 9))});
    const auto before = Rows();
    backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
    db->emptyTable(QStringLiteral("Kinds"));
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Kinds")))
        << answers.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Rows(), before);
}

TEST_F(KdbBackup, AddingToABackupKeepsTheOlderLinesAndTheirBytes)
{
    AddRow(1, QStringLiteral("A"), {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                                       QStringLiteral("first")});
    backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
    db->emptyTable(QStringLiteral("Kinds"));
    AddRow(2, QStringLiteral("B"), {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                                       QStringLiteral("second")});
    backup.EmptyTables = false;
    backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
    EXPECT_EQ(readFile(backup.WorkDir + QStringLiteral("/Kinds.mem")), QByteArray("firstsecond"));

    backup.EmptyTables = true;
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Kinds")));
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][9].toString(), QStringLiteral("first"));
    EXPECT_EQ(rows[1][9].toString(), QStringLiteral("second"));
}

TEST_F(KdbBackup, OnlyRowsChangedAfterTheLastSendAreWrittenWhenAsked)
{
    AddRow(1, QStringLiteral("Old"), {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                                         QDateTime(QDate(2003, 5, 31), QTime(23, 0))});
    AddRow(2, QStringLiteral("New"), {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                                         QDateTime(QDate(2003, 6, 1), QTime(0, 0, 1))});
    backup.ExportChanges = true;
    backup.DateLastSent = TDateTime(QDateTime(QDate(2003, 6, 1), QTime(0, 0)));
    backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Changed"));
    EXPECT_TRUE(readFile(backup.WorkDir + QStringLiteral("/Changed.txt")).startsWith("2,New,"));
    EXPECT_EQ(readFile(backup.WorkDir + QStringLiteral("/Changed.txt")).count('\n'), 1);

    backup.DateLastSent = TDateTime::FromDays(-1);
    backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("All"));
    EXPECT_EQ(readFile(backup.WorkDir + QStringLiteral("/All.txt")).count('\n'), 2);
}

TEST_F(KdbBackup, OlderUnquotedBackupsRestoreAsTheyAlwaysDid)
{
    WriteText(QStringLiteral("Old.txt"), "5,Tea,2\r\n6,Cola,3,1.5,2.5,False,,,,0,0,beyond the columns\r\n7,Juice\r\n");
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Old")))
        << answers.messages().join(QLatin1Char('|')).toStdString();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral("Tea"));
    EXPECT_EQ(rows[1][2].toInt(), 3);
    EXPECT_TRUE(rows[2][2].isNull()); // the missing columns stay empty
}

TEST_F(KdbBackup, ABadLineLeavesTheTableAsItWasAndTheMessageNamesIt)
{
    AddRow(1, QStringLiteral("Kept"));
    AddRow(2, QStringLiteral("Kept too"));
    const auto before = Rows();
    struct Case
    {
        const char *text;
        const char *mem;
        QString line;
    };
    const Case cases[] = {
        {"10,Good,1\r\n11,Bad,notanumber\r\n12,Good,2\r\n", "", QStringLiteral("Line 2")},
        {"10,Good,1\r\n11,\"open quote\r\n", "", QStringLiteral("Line 2")},
        {"10,A,,,,,,,,3,0\r\n11,B,,,,,,,,9,0\r\n", "abcdef", QStringLiteral("Line 2")},
        {"10,A,,,,,,,,x,0\r\n", "", QStringLiteral("Line 1")},
    };
    for (const Case &c : cases) {
        WriteText(QStringLiteral("Bad.txt"), c.text);
        QFile::remove(backup.WorkDir + QStringLiteral("/Bad.mem"));
        if (*c.mem)
            WriteText(QStringLiteral("Bad.mem"), c.mem);
        const qsizetype shown = answers.messages().size();
        EXPECT_FALSE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Bad"))) << c.text;
        EXPECT_EQ(Rows(), before) << c.text;
        ASSERT_EQ(answers.messages().size(), shown + 1);
        EXPECT_TRUE(answers.messages().last().startsWith(QStringLiteral("There was an error importing the file.")));
        EXPECT_TRUE(answers.messages().last().contains(c.line)) << answers.messages().last().toStdString();
    }
}

// Blank lines at the end of a file are no rows of a table of several
// columns; a row without its key, or with a value longer than its column,
// is refused naming its line, by restore and import alike, and the table
// stays as it was.
TEST_F(KdbBackup, TrailingBlankLinesAreNoRowsAndRowsWithoutKeyOrTooLongAreRefused)
{
    AddRow(1, QStringLiteral("Kept"));
    const auto before = Rows();
    struct Case
    {
        const char *rows; // the lines after an import file's header
        int stored; // rows stored, or -1: refused
        const char *line; // the line a refusal names, counted in the restore file
    };
    const Case cases[] = {
        {"10,A\r\n11,B\r\n\r\n\r\n", 2, ""},
        {"10,A\r\n11,B\r\n\n\r\n\r", 2, ""},
        {"10,A\r\n,No key\r\n11,B\r\n", -1, "Line 2"},
        {"10,A\r\n\r\n11,B\r\n", -1, "Line 2"},
        {"10,A\r\n \t \r\n11,B\r\n", -1, "Line 2"},
        {"10,A\r\n11,B\r\n  \r\n\t\r\n", 2, ""},
        {"10,ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n", -1, "Line 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        // Restore.
        WriteText(QStringLiteral("Rows.txt"), c.rows);
        const qsizetype shown = answers.messages().size();
        EXPECT_EQ(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Rows")), c.stored >= 0);
        if (c.stored >= 0) {
            EXPECT_EQ(Rows().size(), c.stored);
            EXPECT_EQ(answers.messages().size(), shown);
        } else {
            EXPECT_EQ(Rows(), before);
            ASSERT_EQ(answers.messages().size(), shown + 1);
            EXPECT_TRUE(answers.messages().last().contains(QLatin1String(c.line)))
                << answers.messages().last().toStdString();
        }
        db->emptyTable(QStringLiteral("Kinds"));
        AddRow(1, QStringLiteral("Kept"));

        // Import: its header is line 1.
        const QString file = WriteText(QStringLiteral("rows.csv"), QByteArray("\"Number\",\"Name\"\r\n") + c.rows);
        try {
            backup.ImportTable(QStringLiteral("Kinds"), file);
            EXPECT_EQ(Rows().size(), c.stored);
        } catch (const EKDBBackupError &e) {
            EXPECT_LT(c.stored, 0) << e.message().toStdString();
            const QString line = QStringLiteral("Line %1").arg(QString::fromLatin1(c.line).mid(5).toInt() + 1);
            EXPECT_TRUE(e.message().contains(line)) << e.message().toStdString();
            EXPECT_EQ(Rows(), before);
        }
        db->emptyTable(QStringLiteral("Kinds"));
        AddRow(1, QStringLiteral("Kept"));
    }
}

// A file without rows would empty the table: restore asks first (No keeps
// the rows), an import without even its header line is refused.
TEST_F(KdbBackup, AFileWithoutRowsEmptiesTheTableOnlyWhenTheUserSaysSo)
{
    AddRow(1, QStringLiteral("Kept"));
    const auto before = Rows();
    WriteText(QStringLiteral("Empty.txt"), "");
    answers.answer(kwa::ui::ModalResult::No);
    EXPECT_FALSE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Empty")));
    EXPECT_EQ(Rows(), before);
    ASSERT_EQ(answers.prompts().size(), 1);
    EXPECT_TRUE(answers.prompts().last().text.contains(QStringLiteral("holds no rows")));

    const QString headerOnly = WriteText(QStringLiteral("header.csv"), "\"Number\",\"Name\"\r\n");
    answers.answer(kwa::ui::ModalResult::No);
    backup.ImportTable(QStringLiteral("Kinds"), headerOnly);
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(answers.prompts().size(), 2);

    const QString empty = WriteText(QStringLiteral("empty.csv"), "");
    EXPECT_THROW(backup.ImportTable(QStringLiteral("Kinds"), empty), EKDBBackupError);
    EXPECT_EQ(Rows(), before);

    answers.answer(kwa::ui::ModalResult::Yes);
    EXPECT_TRUE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Empty")));
    EXPECT_TRUE(Rows().isEmpty());
}

// A long value that does not convert is quoted by its start only.
TEST_F(KdbBackup, AMessageQuotesOnlyTheStartOfALongValue)
{
    const QByteArray value(1 << 20, '7');
    WriteText(QStringLiteral("Long.txt"), "1,A," + value + "x\r\n");
    EXPECT_FALSE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Long")));
    ASSERT_FALSE(answers.messages().isEmpty());
    const QString shown = answers.messages().last();
    EXPECT_TRUE(shown.contains(QStringLiteral("Line 1"))) << shown.left(300).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\"Level\""))) << shown.left(300).toStdString();
    EXPECT_LT(shown.size(), 300) << shown.left(300).toStdString();

    const QString file =
        WriteText(QStringLiteral("long.csv"), "\"Number\",\"Name\"\r\n1," + QByteArray(1 << 20, 'n') + "\r\n");
    try {
        backup.ImportTable(QStringLiteral("Kinds"), file);
        ADD_FAILURE() << "a value longer than its column went in";
    } catch (const EKDBBackupError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Line 2"))) << e.message().left(300).toStdString();
        EXPECT_LT(e.message().size(), 300) << e.message().left(300).toStdString();
    }
}

TEST_F(KdbBackup, DuplicateKeysAreSkippedWithOneMessageOrUpdated)
{
    AddRow(1, QStringLiteral("One"));
    AddRow(2, QStringLiteral("Two"));
    WriteText(QStringLiteral("Dup.txt"), "1,New one,5\r\n2,New two,6\r\n3,Three,7\r\n");
    backup.EmptyTables = false;
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Dup")));
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral("One"));
    EXPECT_EQ(rows[2][1].toString(), QStringLiteral("Three"));
    EXPECT_EQ(answers.messages(),
        QStringList {QStringLiteral(
            "Duplicate Key Violation\n\rThis file contains PLUs that already\n\rexist in the PLU program.")});

    backup.Update = true;
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Dup")));
    rows = Rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral("New one"));
    EXPECT_EQ(rows[1][2].toInt(), 6);
    EXPECT_EQ(answers.messages().size(), 1);
}

// Secret columns leave the table masked; a masked piece keeps the value the
// table holds when the file comes back (by key, or by place without one), a
// row that held none is refused naming the field while the other rows are
// stored, and a value in the clear is taken as it stands.
TEST_F(KdbBackup, SecretColumnsAreWrittenMaskedAndKeptOnRestore)
{
    AddRow(1, QStringLiteral("One"), {2, 123456789.0});
    AddRow(2, QStringLiteral("Two"), {3});
    backup.SecretColumns = {QStringLiteral("RATE")};
    backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
    const QString file = backup.WorkDir + QStringLiteral("/Kinds.txt");
    EXPECT_EQ(readFile(file), QByteArray("1,One,2,****,,,,,,0,\r\n2,Two,3,,,,,,,0,\r\n"));

    {
        Table t(db, QStringLiteral("Kinds"));
        t.open();
        t.first();
        t.edit();
        t.fieldByName(QStringLiteral("Rate")).setAsFloat(5.0);
        t.post();
    }
    WriteText(QStringLiteral("Kinds.txt"),
        "1,Uno,2,****,,,,,,0,\r\n2,Two,3,,,,,,,0,\r\n3,Three,4,****\r\n4,Four,1,77\r\n");
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Kinds")));
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral("Uno"));
    EXPECT_EQ(rows[0][3].toDouble(), 5.0);
    EXPECT_TRUE(rows[1][3].isNull());
    EXPECT_EQ(rows[2][0].toInt(), 4);
    EXPECT_EQ(rows[2][3].toDouble(), 77.0);
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_TRUE(answers.messages().last().startsWith(QStringLiteral("Line 3: \"Rate\" is masked")))
        << answers.messages().last().toStdString();

    kwa::db::TableDef plain;
    plain.name = QStringLiteral("Plain");
    plain.fields = {{QStringLiteral("Password"), FieldKind::Long}, {QStringLiteral("Level"), FieldKind::Short}};
    db->createTable(plain);
    {
        Table t(db, QStringLiteral("Plain"));
        t.open();
        t.append();
        t.fieldByName(QStringLiteral("Password")).setAsInteger(1234);
        t.post();
    }
    backup.SecretColumns = {QStringLiteral("Password")};
    backup.BackupTable(QStringLiteral("Plain"), QStringLiteral("Plain"));
    EXPECT_EQ(readFile(backup.WorkDir + QStringLiteral("/Plain.txt")), QByteArray("****,\r\n"));
    WriteText(QStringLiteral("Plain.txt"), "****,3\r\n");
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Plain"), QStringLiteral("Plain")));
    const auto kept = Rows(QStringLiteral("Plain"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0][0].toInt(), 1234);
    EXPECT_EQ(kept[0][1].toInt(), 3);
}

// A masked secret whose row held no value before (an emptied table, a new
// key) is not written as nothing: the row is refused naming the field, by
// restore and import alike, and the other rows go in.
TEST_F(KdbBackup, AMaskedSecretWithoutAnEarlierValueRefusesItsRow)
{
    kwa::db::TableDef plain;
    plain.name = QStringLiteral("Plain");
    plain.fields = {{QStringLiteral("Password"), FieldKind::Long}, {QStringLiteral("Level"), FieldKind::Short}};
    db->createTable(plain);
    backup.SecretColumns = {QStringLiteral("Password")};
    const QString csv = WriteText(QStringLiteral("plain.csv"), "\"Password\",\"Level\"\r\n****,3\r\n");
    WriteText(QStringLiteral("Plain.txt"), "****,3\r\n");
    struct Read
    {
        std::function<void()> run;
        int line;
    };
    const Read reads[] = {
        {[&] { EXPECT_TRUE(backup.RestoreTable(QStringLiteral("Plain"), QStringLiteral("Plain"))); }, 1},
        {[&] { backup.ImportTable(QStringLiteral("Plain"), csv); }, 2}};
    for (const Read &read : reads) {
        // The import keeps the value the table held.
        {
            Table t(db, QStringLiteral("Plain"));
            t.open();
            t.append();
            t.field(0).setAsInteger(1234);
            t.post();
        }
        const qsizetype shown = answers.messages().size();
        read.run();
        auto rows = Rows(QStringLiteral("Plain"));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][0].toInt(), 1234);
        EXPECT_EQ(rows[0][1].toInt(), 3);
        EXPECT_EQ(answers.messages().size(), shown);

        // An emptied table has none to keep.
        db->emptyTable(QStringLiteral("Plain"));
        read.run();
        EXPECT_TRUE(Rows(QStringLiteral("Plain")).isEmpty());
        ASSERT_EQ(answers.messages().size(), shown + 1);
        EXPECT_EQ(answers.messages().last(),
            QStringLiteral("Line %1: \"Password\" is masked (\"****\") and no earlier value of it is stored; the "
                           "row was not imported.")
                .arg(read.line));
    }

    // A new key has no earlier value either; the rest of the file goes in.
    AddRow(1, QStringLiteral("One"), {1, 5.0});
    backup.SecretColumns = {QStringLiteral("Rate")};
    backup.EmptyTables = false;
    const QString items =
        WriteText(QStringLiteral("rates.csv"), "\"Number\",\"Name\",\"Rate\"\r\n2,Two,****\r\n3,Three,7\r\n");
    const qsizetype shown = answers.messages().size();
    backup.ImportTable(QStringLiteral("Kinds"), items);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1][0].toInt(), 3);
    ASSERT_EQ(answers.messages().size(), shown + 1);
    EXPECT_TRUE(answers.messages().last().startsWith(QStringLiteral("Line 2: \"Rate\" is masked")));
}

TEST_F(KdbBackup, RestoreWithoutItsFileSaysSoAndTouchesNothing)
{
    AddRow(1, QStringLiteral("Kept"));
    EXPECT_FALSE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Missing")));
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("File not found")});
    EXPECT_EQ(Rows().size(), 1);
}

TEST_F(KdbBackup, ImportFillsTheColumnsItsHeaderNames)
{
    const QString file = WriteText(QStringLiteral("items.csv"),
        "\"Number\",\"Name\",\"Shelf\",\"Price\"\r\n12,Cola,A1,1.50\r\n13,\"Tea, green\",B2,2.25\r\n");
    backup.ImportTable(QStringLiteral("Kinds"), file);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toInt(), 12);
    EXPECT_EQ(rows[1][1].toString(), QStringLiteral("Tea, green"));
    EXPECT_DOUBLE_EQ(rows[1][4].toDouble(), 2.25);

    // A header piece without quotes names no column; its data is skipped.
    const QString unquoted = WriteText(QStringLiteral("half.csv"), "\"Number\",Name,\"Level\"\r\n20,Skipped,4\r\n");
    backup.ImportTable(QStringLiteral("Kinds"), unquoted);
    rows = Rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0][1].isNull());
    EXPECT_EQ(rows[0][2].toInt(), 4);
}

TEST_F(KdbBackup, AMalformedImportRaisesNamingTheLineAndKeepsTheTable)
{
    AddRow(1, QStringLiteral("Kept"));
    const auto before = Rows();
    const QByteArray files[] = {
        "\"Number\",\"Name\"\r\n10,A\r\n10,Same key\r\n",
        "\"Number\",\"Level\"\r\n10,1\r\n11,99999999\r\n",
        "Number,Name\r\n10,A\r\n",
    };
    const char *expected[] = {"Line 3", "Line 3", "names no column"};
    for (int i = 0; i < 3; ++i) {
        const QString file = WriteText(QStringLiteral("bad.csv"), files[i]);
        try {
            backup.ImportTable(QStringLiteral("Kinds"), file);
            ADD_FAILURE() << "no error for " << files[i].constData();
        } catch (const EKDBBackupError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(expected[i]))) << e.message().toStdString();
        }
        EXPECT_EQ(Rows(), before);
    }
}

// A table of one row of settings keeps its key empty: its own backup comes
// back, and the empty key is taken once: a second row of it in the file, or
// a row of it added to the table, is a duplicate key. Tables whose rows
// fill their key still refuse a row without it.
TEST_F(KdbBackup, AKeyTheTableItselfLeavesEmptyIsNoMissingKey)
{
    kwa::db::TableDef def;
    def.name = QStringLiteral("Settings");
    def.fields = {{QStringLiteral("ID"), FieldKind::Long}, {QStringLiteral("Day"), FieldKind::Date},
        {QStringLiteral("Open"), FieldKind::Logical}};
    def.indexes = {{QString(), {QStringLiteral("ID")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    db->createTable(def);
    {
        Table t(db, QStringLiteral("Settings"));
        t.open();
        t.append();
        t.field(2).setAsBool(false);
        t.post();
    }
    const auto before = Rows(QStringLiteral("Settings"));
    backup.BackupTable(QStringLiteral("Settings"), QStringLiteral("Settings"));
    EXPECT_EQ(readFile(backup.WorkDir + QStringLiteral("/Settings.txt")), QByteArray(",,False\r\n"));
    EXPECT_TRUE(backup.RestoreTable(QStringLiteral("Settings"), QStringLiteral("Settings")));
    EXPECT_EQ(Rows(QStringLiteral("Settings")), before);
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(QLatin1Char('|')).toStdString();

    // Twice in one file.
    WriteText(QStringLiteral("Twice.txt"), ",,False\r\n,,True\r\n");
    EXPECT_TRUE(backup.RestoreTable(QStringLiteral("Settings"), QStringLiteral("Twice")));
    EXPECT_EQ(Rows(QStringLiteral("Settings")), before);
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_TRUE(answers.messages().last().startsWith(QStringLiteral("Duplicate Key Violation")));
    const QString csv = WriteText(QStringLiteral("twice.csv"), "\"ID\",\"Open\"\r\n,False\r\n,True\r\n");
    try {
        backup.ImportTable(QStringLiteral("Settings"), csv);
        ADD_FAILURE() << "two rows of the empty key went in";
    } catch (const EKDBBackupError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Line 3 of "))) << e.message().toStdString();
    }
    EXPECT_EQ(Rows(QStringLiteral("Settings")), before);

    // Added to the table: the row is there already.
    backup.EmptyTables = false;
    WriteText(QStringLiteral("Other.txt"), ",,True\r\n");
    EXPECT_TRUE(backup.RestoreTable(QStringLiteral("Settings"), QStringLiteral("Other")));
    EXPECT_EQ(Rows(QStringLiteral("Settings")), before);
    EXPECT_TRUE(answers.messages().last().startsWith(QStringLiteral("Duplicate Key Violation")));
    backup.Update = true;
    EXPECT_TRUE(backup.RestoreTable(QStringLiteral("Settings"), QStringLiteral("Other")));
    const auto updated = Rows(QStringLiteral("Settings"));
    ASSERT_EQ(updated.size(), 1);
    EXPECT_TRUE(updated[0][0].isNull());
    EXPECT_TRUE(updated[0][2].toBool());
}

// A blank line inside a file is no row: with masked secrets matched by
// place, an empty row would move every later row's secret onto the row
// before it. The file is refused naming the line, by restore and import,
// for a file written on Windows (CR LF) as for one with bare line feeds.
TEST_F(KdbBackup, ABlankLineInsideAFileIsRefusedAndNoSecretShifts)
{
    kwa::db::TableDef def;
    def.name = QStringLiteral("Users");
    def.fields = {{QStringLiteral("Number"), FieldKind::Long}, {QStringLiteral("Name"), FieldKind::Alpha, 10},
        {QStringLiteral("Password"), FieldKind::Long}};
    db->createTable(def);
    {
        Table t(db, QStringLiteral("Users"));
        t.open();
        for (int i = 1; i <= 3; ++i) {
            t.append();
            t.field(0).setAsInteger(i);
            t.field(1).setAsString(QString(QChar(u'A' + i - 1)));
            t.field(2).setAsInteger(111 * i);
            t.post();
        }
    }
    const auto before = Rows(QStringLiteral("Users"));
    backup.SecretColumns = {QStringLiteral("Password")};
    for (const char *blank : {"", "   ", "\t", "\xA0"}) {
        for (const char *end : {"\r\n", "\n"}) {
            const QByteArray rows = QByteArray("1,A,****") + end + blank + end + "2,B,****" + end + "3,C,****" + end;
            SCOPED_TRACE(rows.constData());
            WriteText(QStringLiteral("Users.txt"), rows);
            const qsizetype shown = answers.messages().size();
            EXPECT_FALSE(backup.RestoreTable(QStringLiteral("Users"), QStringLiteral("Users")));
            EXPECT_EQ(Rows(QStringLiteral("Users")), before);
            ASSERT_EQ(answers.messages().size(), shown + 1);
            EXPECT_TRUE(answers.messages().last().contains(QStringLiteral("Line 2 of ")))
                << answers.messages().last().toStdString();

            const QString csv = WriteText(
                QStringLiteral("users.csv"), QByteArray("\"Number\",\"Name\",\"Password\"") + end + rows);
            try {
                backup.ImportTable(QStringLiteral("Users"), csv);
                ADD_FAILURE() << "a blank line went in";
            } catch (const EKDBBackupError &e) {
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("Line 3 of "))) << e.message().toStdString();
            }
            EXPECT_EQ(Rows(QStringLiteral("Users")), before);
        }
    }
    // Without the blank line every row keeps its own secret.
    WriteText(QStringLiteral("Users.txt"), "1,A,****\r\n2,B,****\r\n3,C,****\r\n");
    EXPECT_TRUE(backup.RestoreTable(QStringLiteral("Users"), QStringLiteral("Users")));
    EXPECT_EQ(Rows(QStringLiteral("Users")), before);
}

// Rows that reach none of the columns the header names set nothing: they are
// refused by their lines, and a file of only such rows empties the table only
// after the question a file without rows gets.
TEST_F(KdbBackup, ImportRowsThatSetNoColumnAreRefusedAndEmptyNothingUnasked)
{
    AddRow(1, QStringLiteral("Kept"));
    AddRow(2, QStringLiteral("Kept too"));
    const auto before = Rows();
    const QString file = WriteText(
        QStringLiteral("store.csv"), "\"Store\",\"Till\",\"Number\",\"Name\"\r\n5\r\n6\r\n7\r\n");
    answers.answer(kwa::ui::ModalResult::No);
    backup.ImportTable(QStringLiteral("Kinds"), file);
    EXPECT_EQ(Rows(), before);
    ASSERT_EQ(answers.prompts().size(), 1);
    EXPECT_TRUE(answers.prompts().last().text.contains(QStringLiteral("Empty the table?")));

    // Rows that reach a named column go in; the others are named.
    const QString mixed = WriteText(QStringLiteral("mixed.csv"),
        "\"Store\",\"Till\",\"Number\",\"Name\"\r\n5\r\n1,1,30,Thirty\r\n6,2\r\n1,1,31\r\n");
    backup.ImportTable(QStringLiteral("Kinds"), mixed);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toInt(), 30);
    EXPECT_EQ(rows[1][0].toInt(), 31);
    ASSERT_EQ(answers.prompts().size(), 2); // no question, the message
    EXPECT_FALSE(answers.prompts().last().text.contains(QStringLiteral("Empty the table?")));
    const QString shown = answers.messages().last();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Line 2: ")) && shown.contains(QStringLiteral("\nLine 4: ")))
        << shown.toStdString();

    answers.answer(kwa::ui::ModalResult::Yes);
    backup.ImportTable(QStringLiteral("Kinds"), file);
    EXPECT_TRUE(Rows().isEmpty());
}

// A number column takes finite numbers only, from a restore or an import.
TEST_F(KdbBackup, NotANumberAndInfinitiesAreRefusedNamingTheLine)
{
    AddRow(1, QStringLiteral("Kept"), {2, 1.5, 2.5});
    const auto before = Rows();
    for (const char *value : {"nan", "NaN", "inf", "-infinity", "+Inf", "1e999"}) {
        for (int column : {3, 4}) { // "Rate" (number) and "Price" (money)
            SCOPED_TRACE(std::string(value) + " column " + std::to_string(column));
            QByteArray line = "11,B,1,,";
            line.insert(column == 3 ? 7 : 8, value);
            WriteText(QStringLiteral("Nan.txt"), "10,A,1,1,1\r\n" + line + "\r\n");
            EXPECT_FALSE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Nan")));
            EXPECT_EQ(Rows(), before);
            ASSERT_FALSE(answers.messages().isEmpty());
            EXPECT_TRUE(answers.messages().last().contains(QStringLiteral("Line 2: the value \"%1\"")
                                                               .arg(QLatin1String(value))))
                << answers.messages().last().toStdString();

            const QString csv = WriteText(QStringLiteral("nan.csv"),
                "\"Number\",\"Name\",\"Level\",\"Rate\",\"Price\"\r\n10,A,1,1,1\r\n" + line + "\r\n");
            try {
                backup.ImportTable(QStringLiteral("Kinds"), csv);
                ADD_FAILURE() << "taken as a number";
            } catch (const EKDBBackupError &e) {
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("Line 3: "))) << e.message().toStdString();
            }
            EXPECT_EQ(Rows(), before);
        }
    }
}

// A file saved by a Windows editor as UTF-8 starts with the mark of it: the
// mark is no part of the first column's name or value, and the text is read
// as UTF-8.
TEST_F(KdbBackup, AUtf8MarkAtTheStartOfAFileIsSkipped)
{
    const QByteArray mark("\xEF\xBB\xBF");
    const QString csv = WriteText(
        QStringLiteral("bom.csv"), mark + "\"Number\",\"Name\"\r\n12,Caf\xC3\xA9\r\n13,Tea\r\n");
    backup.ImportTable(QStringLiteral("Kinds"), csv);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toInt(), 12);
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(rows[1][0].toInt(), 13);

    WriteText(QStringLiteral("Bom.txt"), mark + "7,Tea\r\n8,Caf\xC3\xA9\r\n");
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Bom")))
        << answers.messages().join(QLatin1Char('|')).toStdString();
    rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toInt(), 7);
    EXPECT_EQ(rows[1][1].toString(), QStringLiteral("Caf\u00e9"));

    // A mark before text that is no UTF-8 changes nothing.
    const auto before = Rows();
    WriteText(QStringLiteral("Bad.txt"), mark + "9,Caf\xE9\r\n");
    EXPECT_FALSE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Bad")));
    EXPECT_EQ(Rows(), before);
    EXPECT_TRUE(answers.messages().last().contains(QStringLiteral("no UTF-8 text")));
}

// Thousands of refused rows make a message of the first few lines and the
// count of the rest.
TEST_F(KdbBackup, TheRefusedRowsMessageNamesTheFirstRowsAndCountsTheRest)
{
    backup.SecretColumns = {QStringLiteral("Rate")};
    QByteArray text;
    for (int i = 1; i <= 3000; ++i)
        text += QByteArray::number(i) + ",Row,1,****\r\n";
    WriteText(QStringLiteral("Masked.txt"), text);
    ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Masked")));
    ASSERT_EQ(answers.messages().size(), 1);
    const QString shown = answers.messages().last();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Line 1: \"Rate\" is masked"))) << shown.left(300).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\nLine 10: "))) << shown.left(2000).toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("\nLine 11: "))) << shown.left(2000).toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\n... and 2990 more rows were not imported.")))
        << shown.right(300).toStdString();
    EXPECT_LT(shown.size(), 2000);
}

// A key that an import gives twice, or that the table holds already, is named
// with its line, for the primary key as for another unique index.
TEST_F(KdbBackup, ADuplicateKeyInAnImportNamesTheLineAndTheKey)
{
    AddRow(1, QStringLiteral("Kept"));
    const auto before = Rows();
    const QString file =
        WriteText(QStringLiteral("dup.csv"), "\"Number\",\"Name\"\r\n10,A\r\n11,B\r\n10,Same key\r\n");
    try {
        backup.ImportTable(QStringLiteral("Kinds"), file);
        ADD_FAILURE() << "no error";
    } catch (const EKDBBackupError &e) {
        EXPECT_EQ(e.message(),
            QStringLiteral("Line 4 of %1: the key \"Number\" = \"10\" is already taken by another row of the table "
                           "Kinds.")
                .arg(file));
    }
    EXPECT_EQ(Rows(), before);

    kwa::db::TableDef items;
    items.name = QStringLiteral("Items");
    items.fields = {{QStringLiteral("Number"), FieldKind::Long}, {QStringLiteral("Code"), FieldKind::Alpha, 10}};
    items.indexes = {{QString(), {QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique},
        {QStringLiteral("ByCode"), {QStringLiteral("Code")}, kwa::db::ixUnique}};
    db->createTable(items);
    const QString codes =
        WriteText(QStringLiteral("codes.csv"), "\"Number\",\"Code\"\r\n1,X1\r\n2,X2\r\n3,X1\r\n");
    try {
        backup.ImportTable(QStringLiteral("Items"), codes);
        ADD_FAILURE() << "no error";
    } catch (const EKDBBackupError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Line 4 of ")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("the key \"Code\" = \"X1\" is already taken")))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("UNIQUE"))) << e.message().toStdString();
    }
    EXPECT_TRUE(Rows(QStringLiteral("Items")).isEmpty());
}

// A copy cut in the middle of its last row leaves a line without its line
// end. The program ends every line of its backups, so a restore refuses any
// last line without its end by its line and stores nothing. An import of a
// user's file takes a whole last line that only lacks its line end (as
// editors save a file) and refuses one with fewer pieces than its header.
TEST_F(KdbBackup, ACutLastRowIsRefusedAndAWholeOneWithoutItsLineEndIsARowOnlyOfAnImport)
{
    AddRow(1, QStringLiteral("Kept"));
    const auto before = Rows();
    const QByteArray header = "\"Number\",\"Name\",\"Level\"\r\n";
    const QString cut = QStringLiteral(": the line has no line end; the file is cut.");
    const QString shortRow = QStringLiteral(": the row ends before its last column; the file may be cut.");
    const QString quoteOpen = QStringLiteral(": a quoted value is not closed.");
    struct Case
    {
        QByteArray restore; // a backup's text
        int restoreLine; // 0: the file is taken
        QString restoreReason;
        QByteArray import; // an import file's text
        int importLine;
        QString importReason;
    };
    // The files taken come last: they replace the table's rows.
    const Case cases[] = {
        {"10,Cola,,,,,,,,0,\r\n11,Pe", 2, cut, header + "10,Cola,1\r\n11,Pe", 3, shortRow},
        {"10,Cola,,,,,,,,0,\n11,Peter,,,,,,,", 2, cut, header + "10,Cola,1\n11,Peter", 3, shortRow},
        {"10,Cola,,,,,,,,0,\r\n11,Peter,,,,,,,,0,\r\n1", 3, cut, header + "10,Cola,1\r\n11,Peter,2\r\n1", 4, shortRow},
        {"10,Cola,,,,,,,,0,\r\n11,\"Peter, ", 2, quoteOpen, header + "10,Cola,1\r\n11,\"Peter, ", 3, quoteOpen},
        // A quoted value with line breaks: the row is named by its first line.
        {"10,Cola,,,,,,,,0,\r\n11,\"Pe\r\nter\",,,,,,,,0,", 2, cut, header + "10,Cola,1\r\n11,\"Pe\r\nter\"", 3,
            shortRow},
        // Blanks after the last line end: the start of a row cut.
        {"10,Cola,,,,,,,,0,\r\n11,Peter,,,,,,,,0,\r\n  ", 3, cut, {}, 0, {}},
        {"10,Cola,,,,,,,,0,\r\n11,Peter,,,,,,,,0,", 2, cut, header + "10,Cola,1\r\n11,Peter,2", 0, {}},
        {"10,Cola,,,,,,,,0,\r\n11,Peter,,,,,,,,0,\r\n\r\n", 0, {}, header + "10,Cola,1\r\n11,Peter,2\r\n  \r\n", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.restore.constData());
        if (!c.import.isEmpty()) {
            const QString csv = WriteText(QStringLiteral("kinds.csv"), c.import);
            QString imported;
            try {
                backup.ImportTable(QStringLiteral("Kinds"), csv);
            } catch (const EKDBBackupError &e) {
                imported = e.message();
            }
            if (c.importLine == 0) {
                EXPECT_EQ(imported, QString());
                const auto rows = Rows();
                ASSERT_EQ(rows.size(), 2);
                EXPECT_EQ(rows[1][1].toString(), QStringLiteral("Peter"));
                EXPECT_EQ(rows[1][2].toInt(), 2);
                // Back to the rows before, for the restore.
                db->emptyTable(QStringLiteral("Kinds"));
                AddRow(1, QStringLiteral("Kept"));
            } else {
                EXPECT_EQ(imported, QStringLiteral("Line %1 of %2").arg(c.importLine).arg(csv) + c.importReason);
                EXPECT_EQ(Rows(), before);
            }
        }

        WriteText(QStringLiteral("Kinds.txt"), c.restore);
        const qsizetype shown = answers.messages().size();
        const bool restored = backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
        if (c.restoreLine == 0) {
            EXPECT_TRUE(restored);
            const auto rows = Rows();
            ASSERT_EQ(rows.size(), 2);
            EXPECT_EQ(rows[1][1].toString(), QStringLiteral("Peter"));
            continue;
        }
        EXPECT_FALSE(restored);
        EXPECT_EQ(Rows(), before);
        ASSERT_EQ(answers.messages().size(), shown + 1);
        EXPECT_EQ(answers.messages().last(),
            QStringLiteral("There was an error importing the file.\r\nLine %1 of %2")
                    .arg(c.restoreLine)
                    .arg(backup.TextFileName(QStringLiteral("Kinds")))
                + c.restoreReason);
    }
}

// The program's own backup cut at every byte of its last row (as a copy to
// a full stick leaves it): every cut is refused naming the last row's line,
// the table keeps its rows, and no cut value is stored. The last row holds a
// value of every kind, a quoted text with a line break among them.
TEST_F(KdbBackup, ABackupCutAtEveryByteOfItsLastRowIsRefused)
{
    const QDateTime stamp(QDate(2024, 3, 1), QTime(12, 0, 1, 1));
    for (int i = 1; i <= 12; ++i)
        AddRow(i, QStringLiteral("Row %1").arg(i), {i, 1.5 * i, 45353.50001157408, i % 2 == 0});
    AddRow(99, QStringLiteral("V10C1 \u00e9, \"cut\"\r\nhere"),
        {10, 0.125, 45353.50001157408, true, QDate(2026, 5, 1), QTime(9, 30, 15), stamp, QStringLiteral("memo"),
            QByteArray("\x00\x01", 2)});
    backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
    const QByteArray whole = readFile(backup.TextFileName(QStringLiteral("Kinds")));
    const QByteArray companion = readFile(backup.CompanionFileName(QStringLiteral("Kinds")));
    const qsizetype lastRow = whole.lastIndexOf("\r\n99,") + 2;
    ASSERT_GT(lastRow, 2);
    ASSERT_TRUE(whole.endsWith("\r\n"));
    // Rows other than those of the backup, so that a restore taken shows.
    db->emptyTable(QStringLiteral("Kinds"));
    AddRow(1, QStringLiteral("Before"));
    AddRow(2, QStringLiteral("Before too"));
    const auto before = Rows();

    // Every cut that ends inside the row, and one that ends after its CR
    // (the row is whole then).
    for (qsizetype end = lastRow + 1; end < whole.size() - 1; ++end) {
        SCOPED_TRACE(whole.mid(lastRow, end - lastRow).constData());
        WriteText(QStringLiteral("Kinds.txt"), whole.left(end));
        const qsizetype shown = answers.messages().size();
        EXPECT_FALSE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Kinds")));
        ASSERT_EQ(answers.messages().size(), shown + 1);
        const QString message = answers.messages().last();
        // 12 whole rows before it; the cut row starts on line 13, and a
        // quote left open names the same line.
        EXPECT_TRUE(message.contains(
            QStringLiteral("Line 13 of %1: ").arg(backup.TextFileName(QStringLiteral("Kinds")))))
            << message.toStdString();
        EXPECT_EQ(Rows(), before);
    }
    WriteText(QStringLiteral("Kinds.txt"), whole.left(whole.size() - 1));
    EXPECT_TRUE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Kinds")));
    EXPECT_EQ(Rows().size(), 13);
    EXPECT_EQ(Rows().last()[1].toString(), QStringLiteral("V10C1 \u00e9, \"cut\"\r\nhere"));
    EXPECT_EQ(readFile(backup.CompanionFileName(QStringLiteral("Kinds"))), companion);
}

// A header that names a column twice would let the later value win without
// a word: the import is refused naming the column and the first line.
TEST_F(KdbBackup, AnImportHeaderNamingAColumnTwiceIsRefused)
{
    AddRow(1, QStringLiteral("Kept"));
    const auto before = Rows();
    const struct
    {
        const char *text;
        const char *column;
    } cases[] = {
        {"\"Number\",\"Name\",\"Number\"\r\n10,Cola,11\r\n", "Number"},
        {"\"Number\",\"Name\",\"Level\",\"NAME\"\r\n10,Cola,1,Tea\r\n", "NAME"},
    };
    for (const auto &c : cases) {
        const QString csv = WriteText(QStringLiteral("twice.csv"), c.text);
        try {
            backup.ImportTable(QStringLiteral("Kinds"), csv);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EKDBBackupError &e) {
            EXPECT_EQ(e.message(),
                QStringLiteral("Line 1 of %1: the column \"%2\" is named twice.").arg(csv, QLatin1String(c.column)));
        }
        EXPECT_EQ(Rows(), before);
    }
}

// ---------------------------------------------------------------------------
// Poll exports

class PollExports : public KdbBackup
{
protected:
    void SetUp() override
    {
        KdbBackup::SetUp();
        kwa::db::TableDef items;
        items.name = QStringLiteral("Items");
        items.fields = {{QStringLiteral("Poll Id"), FieldKind::Long}, {QStringLiteral("PLU Num"), FieldKind::Long},
            {QStringLiteral("Name"), FieldKind::Alpha, 24}, {QStringLiteral("Quantity"), FieldKind::Number},
            {QStringLiteral("Amount"), FieldKind::Money}};
        items.indexes = {{QString(), {QStringLiteral("Poll Id"), QStringLiteral("PLU Num")}, kwa::db::ixPrimary}};
        db->createTable(items);
        Item(41, 7, QStringLiteral("Cola"), 12, 18.5);
        Item(41, 12345, QStringLiteral("Tea"), -2, -3.25);
        Item(41, 8, QStringLiteral("X"), 1.5, 0);
        Item(42, 9, QStringLiteral("Other poll"), 1, 1);
        out = root.file(QStringLiteral("out/export.txt"));
        date = TDateTime(QDateTime(QDate(2026, 5, 1), QTime(14, 5)));
        day = QStringLiteral("5/1/26"); // the system's short date as it stands
    }

    void Item(int poll, int plu, const QString &name, double quantity, double amount)
    {
        Table t(db, QStringLiteral("Items"));
        t.open();
        t.append();
        t.fieldByName(QStringLiteral("Poll Id")).setAsInteger(poll);
        t.fieldByName(QStringLiteral("PLU Num")).setAsInteger(plu);
        t.fieldByName(QStringLiteral("Name")).setAsString(name);
        t.fieldByName(QStringLiteral("Quantity")).setAsFloat(quantity);
        t.fieldByName(QStringLiteral("Amount")).setAsFloat(amount);
        t.post();
    }

    QString Out() { return QString::fromLatin1(readFile(out)); }

    QString out;
    TDateTime date;
    QString day;
};

TEST_F(PollExports, EachWriterGivesItsLayout)
{
    struct Case
    {
        const char *name;
        std::function<void()> write;
        QString expected;
    };
    // In the table's (primary key) order.
    const QString rows = QStringLiteral("7,Cola,12,18.5|8,X,1.5,0|12345,Tea,-2,-3.25");
    auto prefixed = [&](const QString &front) {
        QStringList lines;
        for (const QString &row : rows.split(QLatin1Char('|')))
            lines.append(front + row);
        return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    };
    const Case cases[] = {
        {"ExportPoll", [&] { backup.ExportPoll(QStringLiteral("Items"), 41, out); }, prefixed(QStringLiteral("41,"))},
        {"ExportPollByLocation",
            [&] { backup.ExportPollByLocation(QStringLiteral("Items"), 41, out, date, 12, 3, 41); },
            prefixed(QStringLiteral("12,3,%1,41,").arg(day))},
        {"ExportPollByReportType",
            [&] { backup.ExportPollByReportType(QStringLiteral("Items"), 41, out, QStringLiteral("PLU"), date, 12, 3, 41); },
            prefixed(QStringLiteral("PLU,12,3,%1,41,").arg(day))},
        {"ExportPollByArea",
            [&] {
                backup.ExportPollByArea(QStringLiteral("Items"), 41, out, date, 12, 3, 41, QStringLiteral("Z"),
                    QStringLiteral("AREA 1"));
            },
            prefixed(QStringLiteral("12,3,%1,41,Z,AREA 1,").arg(day))},
        {"ExportFoodTrak", [&] { backup.ExportFoodTrak(QStringLiteral("Items"), 41, out, date, 12, 3); },
            prefixed(QStringLiteral("12,3,%1,41,").arg(day))},
        {"ExportPluFixedWidth", [&] { backup.ExportPluFixedWidth(QStringLiteral("Items"), 41, out, date, 12, 3); },
            QStringLiteral("0007,Cola            ,+00000012,+000000000018.50\r\n"
                           "0008,                ,+000001.5,+000000000000.00\r\n"
                           "1234,Tea             ,-00000002,-000000000003.25\r\n")},
        {"ExportDenViewPlu (550)",
            [&] {
                backup.ExportDenViewPlu(QStringLiteral("Items"), 41, QStringLiteral("550"), out, date, 12, 3);
            },
            QStringLiteral("7,12\r\n8,1.5\r\n12345,-2\r\n")},
    };
    for (const Case &c : cases) {
        QFile::remove(out);
        c.write();
        EXPECT_EQ(Out().toStdString(), c.expected.toStdString()) << c.name;
    }
}

// The pieces in the code page's bytes: quoted when they hold a comma, a
// quote or a line break, a character outside the page as '?', short and
// long pieces alike.
TEST_F(PollExports, PiecesAreQuotedAndWrittenInTheCodePage)
{
    Item(44, 1, QStringLiteral("Caf\u00e9, \"\u20ac\""), 1, 2);
    Item(44, 2, QStringLiteral("\U0001F600 plain \u00e9"), 3, 4);
    const QString longPlain = QString(130, QLatin1Char('a')) + QStringLiteral("\u00e9");
    const QString longQuoted = QString(140, QLatin1Char('b')) + QStringLiteral(",\u20ac");
    backup.ExportPollByArea(QStringLiteral("Items"), 44, out, date, 12, 3, 44, longQuoted, longPlain);
    const QByteArray front = "12,3," + day.toLatin1() + ",44,\"" + QByteArray(140, 'b') + ",\x80\"," + QByteArray(130, 'a')
        + "\xe9,";
    EXPECT_EQ(readFile(out), front + "1,\"Caf\xe9, \"\"\x80\"\"\",1,2\r\n" + front + "2,? plain \xe9,3,4\r\n");
}

TEST_F(PollExports, TheFixedWidthLineOfTheExample)
{
    const QString line = TKDBBackup::FixedWidthLine(QStringLiteral("7"), QStringLiteral("Cola"), 12, 18.5);
    EXPECT_EQ(line, QStringLiteral("0007,Cola            ,+00000012,+000000000018.50"));
    EXPECT_EQ(line.size(), 48);
    EXPECT_EQ(TKDBBackup::FixedWidthLine(QStringLiteral("3"), QStringLiteral("A name longer than sixteen"), 0, 0),
        QStringLiteral("0003,A name longer th,+00000000,+000000000000.00"));
}

TEST_F(PollExports, ExportsAddToTheFileAndNamedColumnWritersNeedTheirColumns)
{
    backup.ExportPoll(QStringLiteral("Items"), 42, out);
    backup.ExportPoll(QStringLiteral("Items"), 42, out);
    EXPECT_EQ(Out(), QStringLiteral("42,9,Other poll,1,1\r\n42,9,Other poll,1,1\r\n"));

    // A poll without rows creates an empty file.
    const QString empty = root.file(QStringLiteral("out/empty.txt"));
    backup.ExportPoll(QStringLiteral("Items"), 99, empty);
    EXPECT_TRUE(QFile::exists(empty));
    EXPECT_TRUE(readFile(empty).isEmpty());

    // An unknown model names no column: the first row fails before the file
    // is touched; the Food-Trak writers need their own columns.
    const QByteArray kept = readFile(out);
    EXPECT_THROW(
        backup.ExportDenViewPlu(QStringLiteral("Items"), 42, QStringLiteral("9999"), out, date, 1, 1), kwa::db::EDBEngineError);
    EXPECT_THROW(backup.ExportFoodTrakPluCode(QStringLiteral("Items"), 42, out, date, 1, 1), kwa::db::EDBEngineError);
    EXPECT_EQ(readFile(out), kept);
}

// An export (a schedule's run adds every poll to one file) and a backup that
// meet a full disk: the message names the file and the system's reason, and
// the file holds what it held before, never a part of the new rows.
TEST_F(PollExports, AnExportOrBackupOnAFullDiskLeavesTheFileAsItWas)
{
    TinyDisk disk("256k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    {
        kwa::db::Transaction transaction(*db);
        for (int plu = 1; plu <= 400; ++plu)
            Item(43, plu, QStringLiteral("long item name %1").arg(plu), plu, plu);
        transaction.commit();
    }
    out = disk.makeDir(QStringLiteral("out")) + QStringLiteral("/export.txt");
    backup.ExportPoll(QStringLiteral("Items"), 42, out);
    backup.WorkDir = disk.makeDir(QStringLiteral("TextBkup"));
    backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
    const QString backupFile = backup.TextFileName(QStringLiteral("Kinds"));
    {
        kwa::db::Transaction transaction(*db);
        for (int number = 100; number < 500; ++number)
            AddRow(number, QStringLiteral("kind %1").arg(number));
        transaction.commit();
    }

    struct Case
    {
        const char *name;
        QString file;
        std::function<void()> write;
    };
    const QList<Case> cases {
        {"export", out, [&] { backup.ExportPoll(QStringLiteral("Items"), 43, out); }},
        {"backup", backupFile, [&] { backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds")); }},
    };
    for (const Case &c : cases) {
        const QByteArray old = readFile(c.file);
        disk.fill();
        try {
            c.write();
            ADD_FAILURE() << c.name << ": no error on a full disk";
        } catch (const EKDBBackupError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Cannot write file %1: No space left on device").arg(c.file)) << c.name;
        }
        EXPECT_TRUE(readFile(c.file) == old) << c.name << ": " << readFile(c.file).size() << " bytes";
        disk.makeRoom();
    }
    backup.ExportPoll(QStringLiteral("Items"), 43, out);
    EXPECT_EQ(Out().count(QStringLiteral("\r\n")), 401);
}

// A backup file with a second name is written in place, so both names keep
// one file; on a full disk it is refused before a byte of it changes (also
// on ext4, whose allocation of room takes part of it before it fails), and
// the file still restores.
TEST_F(KdbBackup, ABackupWithASecondNameStaysOneFileAndWholeOnAFullDisk)
{
    for (const TinyDisk::Kind kind : {TinyDisk::Kind::Tmpfs, TinyDisk::Kind::Ext4}) {
        SCOPED_TRACE(kind == TinyDisk::Kind::Ext4 ? "ext4" : "tmpfs");
        TinyDisk disk("256k", QString(), kind);
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason().toStdString();
        db->emptyTable(QStringLiteral("Kinds"));
        backup.WorkDir = disk.makeDir(QStringLiteral("TextBkup"));
        AddRow(1, QStringLiteral("first"));
        backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
        const QString file = backup.TextFileName(QStringLiteral("Kinds"));
        const QString other = disk.path() + QStringLiteral("/Kinds copy.txt");
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
        {
            kwa::db::Transaction transaction(*db);
            for (int number = 100; number < 900; ++number)
                AddRow(number, QStringLiteral("kind %1").arg(number));
            transaction.commit();
        }
        const QByteArray old = readFile(file);
        disk.fill();
        try {
            backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
            ADD_FAILURE() << "no error on a full disk";
        } catch (const EKDBBackupError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Cannot write file %1: No space left on device").arg(file));
        }
        EXPECT_TRUE(readFile(file) == old) << readFile(file).size() << " bytes";
        EXPECT_TRUE(readFile(other) == old) << readFile(other).size() << " bytes";
        const auto rows = Rows();
        EXPECT_TRUE(backup.RestoreTable(QStringLiteral("Kinds"), QStringLiteral("Kinds")));
        EXPECT_EQ(Rows().size(), 1);
        db->emptyTable(QStringLiteral("Kinds"));
        {
            kwa::db::Transaction transaction(*db);
            for (const auto &row : rows)
                AddRow(row[0].toInt(), row[1].toString());
            transaction.commit();
        }
        disk.makeRoom();
        backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
        EXPECT_EQ(readFile(file).count("\r\n"), 801);
        EXPECT_EQ(readFile(other), readFile(file));
    }
}

// Every text comes back from the table's backup byte for byte: characters
// 0, 1 and 2 first, in the middle and last, every byte of the code page, and
// a first text that starts as the mark of a Unicode text would.
TEST_F(KdbBackup, ABackupRestoresWhateverItsTextsHold)
{
    BackUpAndRestoreAnyTexts(db, backup, answers);
}

// A user's file is judged by its content alone: one that starts with a NUL
// byte is read as it stands; one that starts with the mark of a UTF-16 or
// UTF-32 text is read in that form when its header then names the table's
// columns, in the code page when that way it does (its first piece, which
// names no column, starts with the mark's bytes), and refused when neither
// names one; the table stays as it was then.
TEST_F(KdbBackup, AUsersFileIsReadByItsContent)
{
    AddRow(7, QStringLiteral("Before"));
    const auto before = Rows();
    const QString plain = WriteText(QStringLiteral("zero.csv"),
        QByteArray(1, '\0') + ",\"Number\",\"Name\"\r\nskipped,8," + QByteArray(1, '\0') + "x\r\n");
    EXPECT_NO_THROW(backup.ImportTable(QStringLiteral("Kinds"), plain));
    const auto imported = Rows();
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(imported[0][0].toInt(), 8);
    EXPECT_EQ(imported[0][1].toString(), QString(QChar(0)) + QStringLiteral("x"));
    const QString header = QStringLiteral("\"Name\",\"Number\"\r\n\u00e9x,8\r\n");
    const struct
    {
        const char *kind;
        QByteArray bytes;
        QString name; // of the row imported; none when refused
    } files[] = {
        {"UTF-16 (big-endian)", QByteArray("\xFE\xFF") + QStringEncoder(QStringEncoder::Utf16BE)(header), QStringLiteral("\u00e9x")},
        {"UTF-16 (little-endian)", QByteArray("\xFF\xFE") + QStringEncoder(QStringEncoder::Utf16LE)(header), QStringLiteral("\u00e9x")},
        {"UTF-32 (big-endian)", QByteArray("\0\0\xFE\xFF", 4) + QStringEncoder(QStringEncoder::Utf32BE)(header), QStringLiteral("\u00e9x")},
        {"UTF-32 (little-endian)", QByteArray("\xFF\xFE\0\0", 4) + QStringEncoder(QStringEncoder::Utf32LE)(header), QStringLiteral("\u00e9x")},
        {"code page after FF FE", QByteArray("\xFF\xFE,\"Number\",\"Name\"\r\nskipped,8,\xE9x\r\n"), QStringLiteral("\u00e9x")},
        {"code page after FE FF", QByteArray("\xFE\xFF,\"Number\",\"Name\"\r\nskipped,8,\xFF\xFE\r\n"), QStringLiteral("\u00ff\u00fe")},
        {"UTF-16 naming no column", QByteArray("\xFF\xFE") + QStringEncoder(QStringEncoder::Utf16LE)(u"\"None\"\r\nx\r\n"), QString()},
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file.kind);
        db->emptyTable(QStringLiteral("Kinds"));
        AddRow(7, QStringLiteral("Before"));
        const QString name = WriteText(QStringLiteral("unicode.csv"), file.bytes);
        if (file.name.isNull()) {
            EXPECT_THROW(backup.ImportTable(QStringLiteral("Kinds"), name), EKDBBackupError);
            EXPECT_EQ(Rows(), before);
            continue;
        }
        EXPECT_NO_THROW(backup.ImportTable(QStringLiteral("Kinds"), name));
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][0].toInt(), 8);
        EXPECT_EQ(rows[0][1].toString(), file.name);
    }
}

// Backups of the previous version, which wrote a first value as it stood,
// restore byte for byte whatever bytes that value starts with, those of
// the marks of UTF-16 and UTF-32 texts too.
TEST_F(KdbBackup, ThePreviousVersionsBackupsRestoreWhateverTheirFirstValueStartsWith)
{
    kwa::db::TableDef def;
    def.name = QStringLiteral("Names");
    def.fields = {{QStringLiteral("Name"), FieldKind::Alpha, 40}, {QStringLiteral("Number"), FieldKind::Long}};
    db->createTable(def);
    for (const QByteArray &start : {QByteArray("\xFF\xFE"), QByteArray("\xFE\xFF"), QByteArray("\xFF\xFE\0\0", 4),
             QByteArray("\xFF\xFE\0", 3), QByteArray("\0\0\xFE\xFF", 4)}) {
        SCOPED_TRACE(start.toHex().toStdString());
        db->emptyTable(QStringLiteral("Names"));
        WriteText(QStringLiteral("Old.txt"), start + "Tea,2\r\nCola\xFF\xFE,3\r\n");
        ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Names"), QStringLiteral("Old")))
            << answers.messages().join(QLatin1Char('|')).toStdString();
        const auto rows = Rows(QStringLiteral("Names"));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0][0].toString(), FromCp1252(start + "Tea"));
        EXPECT_EQ(rows[0][1].toInt(), 2);
        EXPECT_EQ(rows[1][0].toString(), FromCp1252("Cola\xFF\xFE"));
        EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(QLatin1Char('|')).toStdString();
    }
}

class KdbBackupOfAnOrdinaryUser : public KdbBackup
{
protected:
    static void SetUpTestSuite() { ordinary_user::become(); }
};

// A backup over a file the user may not write is refused naming the file
// and the system's reason, and the file keeps its bytes and its rights.
TEST_F(KdbBackupOfAnOrdinaryUser, ABackupOverAReadOnlyFileIsRefused)
{
    if (ordinary_user::runElsewhere())
        GTEST_SKIP() << "run by KdbBackup.AsAnOrdinaryUser";
    AddRow(12, QStringLiteral("Cola"));
    const QByteArray old = "1,old row\r\n";
    const QString file = WriteText(QStringLiteral("Kinds.txt"), old);
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    try {
        backup.BackupTable(QStringLiteral("Kinds"), QStringLiteral("Kinds"));
        ADD_FAILURE() << "a read-only backup file was written";
    } catch (const EKDBBackupError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot write file %1: Permission denied").arg(file));
    }
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(QFile::permissions(file), QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(QDir(backup.WorkDir).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("Kinds.txt")});
}

TEST_F(KdbBackup, AsAnOrdinaryUser)
{
    ordinary_user::runAs("KdbBackupOfAnOrdinaryUser.*");
}

// Export lines give their dates in the system's short date format as it
// stands, for the programs that read them; a backup of the same row keeps
// four-digit years so that it reads back.
TEST_F(PollExports, DateColumnsInTheSystemsShortDateFormatUnlikeABackup)
{
    kwa::db::TableDef dated;
    dated.name = QStringLiteral("Dated");
    dated.fields = {{QStringLiteral("Poll Id"), FieldKind::Long}, {QStringLiteral("Day"), FieldKind::Date},
        {QStringLiteral("Stamp"), FieldKind::Timestamp}};
    db->createTable(dated);
    Table t(db, QStringLiteral("Dated"));
    t.open();
    t.append();
    t.fieldByName(QStringLiteral("Poll Id")).setAsInteger(44);
    t.fieldByName(QStringLiteral("Day")).setAsDateTime(QDateTime(QDate(2026, 5, 1), QTime(0, 0)));
    t.fieldByName(QStringLiteral("Stamp")).setAsDateTime(QDateTime(QDate(2023, 3, 15), QTime(14, 5, 9)));
    t.post();
    t.close();

    backup.ExportPollByLocation(QStringLiteral("Dated"), 44, out, date, 12, 3, 41);
    EXPECT_EQ(Out(), QStringLiteral("12,3,5/1/26,41,5/1/26,3/15/23 2:05:09 PM\r\n"));
    backup.BackupTable(QStringLiteral("Dated"), QStringLiteral("Dated"));
    EXPECT_TRUE(QString::fromLatin1(readFile(backup.WorkDir + QStringLiteral("/Dated.txt")))
                    .startsWith(QStringLiteral("44,5/1/2026,3/15/2023 2:05:09")));
}

TEST_F(PollExports, AValueWithACommaIsQuoted)
{
    Item(43, 1, QStringLiteral("Cola, large"), 1, 2);
    backup.ExportPoll(QStringLiteral("Items"), 43, out);
    EXPECT_EQ(Out(), QStringLiteral("43,1,\"Cola, large\",1,2\r\n"));
}

} // namespace
