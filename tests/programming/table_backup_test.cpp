#include "core/kdb_backup.h"
#include "programming/secret_fields.h"
#include "tests/programming/programming_test_support.h"

#include <QFile>
#include <QSaveFile>

// Every program table of every firmware, as a new table holds it, goes out
// to its text backup and comes back unchanged, as the program windows'
// Export and Import do it.

namespace {

class TableBackupTest : public ProgrammingTest
{
};

TEST_F(TableBackupTest, EveryProgramTableOfEveryFirmwareRestoresFromItsOwnBackup)
{
    int tables = 0;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = Driver(firmware->Name());
        for (int i = 1; i <= ecr.Prgs()->Count(); ++i) {
            auto *prg = static_cast<tEcrPrg *>(ecr.Prgs()->GetItem(i));
            // Each firmware's tables of their own, as machines of another
            // program ID have them.
            prg->SetTablePrefix(firmware->Name());
            SCOPED_TRACE((firmware->Name() + QLatin1Char(' ') + prg->ClassName()).toStdString());
            const QList<QVariantMap> before = Rows(*prg);

            kwa::db::Table *table = nullptr;
            prg->OpenTable(table);
            const QString name = table->tableName();
            TKDBBackup backup;
            backup.SetDatabaseName(table->database()->folder());
            table->close();
            backup.WorkDir = root.makeDir(QStringLiteral("Program Exports"));
            backup.SecretColumns = kwa::prg::SecretFields(name);
            backup.BackupTable(name, name);
            const qsizetype shown = answers.messages().size();
            EXPECT_TRUE(backup.RestoreTable(name, name));
            EXPECT_EQ(answers.messages().mid(shown), QStringList());
            EXPECT_EQ(Rows(*prg), before);
            ++tables;
        }
    }
    EXPECT_GT(tables, 0);
}

// A backup copied to a stick that ran out of room ends inside its last row.
// Each program table's own backup, cut at every byte of its last row, is
// refused naming the row's line, and the table keeps its rows: no row goes
// and no cut value ("10" as "1", a date without its time) is stored.
TEST_F(TableBackupTest, EveryProgramTablesBackupCutInsideItsLastRowIsRefused)
{
    const TClassRef *firmware = Kwa3000FirmwareClasses().first();
    tEcr &ecr = Driver(firmware->Name());
    int tables = 0;
    for (int i = 1; i <= ecr.Prgs()->Count(); ++i) {
        auto *prg = static_cast<tEcrPrg *>(ecr.Prgs()->GetItem(i));
        prg->SetTablePrefix(firmware->Name());
        SCOPED_TRACE(prg->ClassName().toStdString());
        const QList<QVariantMap> before = Rows(*prg);
        if (before.isEmpty())
            continue;

        kwa::db::Table *table = nullptr;
        prg->OpenTable(table);
        const QString name = table->tableName();
        TKDBBackup backup;
        backup.SetDatabaseName(table->database()->folder());
        table->close();
        backup.WorkDir = root.makeDir(QStringLiteral("Program Exports"));
        backup.SecretColumns = kwa::prg::SecretFields(name);
        backup.BackupTable(name, name);
        QFile file(backup.TextFileName(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        file.close();
        ASSERT_TRUE(whole.endsWith("\r\n"));
        // The program's tables hold no line breaks in their values: the last
        // row is the last line, numbered by the rows.
        const qsizetype lastRow = whole.lastIndexOf("\r\n", whole.size() - 3) + 2;
        const QString lastLine = QStringLiteral("Line %1 of %2: ").arg(before.size()).arg(backup.TextFileName(name));
        for (qsizetype end = lastRow + 1; end < whole.size() - 1; ++end) {
            QSaveFile cut(backup.TextFileName(name));
            ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
            cut.write(whole.left(end));
            ASSERT_TRUE(cut.commit());
            const qsizetype shown = answers.messages().size();
            EXPECT_FALSE(backup.RestoreTable(name, name)) << whole.mid(lastRow, end - lastRow).constData();
            ASSERT_EQ(answers.messages().size(), shown + 1);
            EXPECT_TRUE(answers.messages().last().contains(lastLine)) << answers.messages().last().toStdString();
        }
        EXPECT_EQ(Rows(*prg), before);
        ++tables;
    }
    EXPECT_GT(tables, 0);
}

} // namespace
