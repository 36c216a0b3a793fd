#include "core/kdb_backup.h"
#include "programming/secret_fields.h"
#include "tests/programming/programming_test_support.h"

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

} // namespace
