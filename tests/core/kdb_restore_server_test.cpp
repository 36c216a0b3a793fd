// Restore and import of a program table whose data folder is on a database
// server, reached through a proxy that loses the answer of the COMMIT that
// ends them: the server is asked on a new connection, has the rows, and the
// restore or import succeeds with nothing said.
#include "core/kdb_backup.h"

#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "tests/core/backup_any_texts.h"
#include "tests/support/stored_rows.h"
#include "tests/support/temp_root.h"
#include "tests/support/through_commit_proxy.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

class KdbRestore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        folder = root.makeDir(QStringLiteral("Data"));
        db = kwa::db::Database::open(folder);
        kwa::db::TableDef def;
        def.name = QStringLiteral("Items");
        def.fields = {{QStringLiteral("Number"), kwa::db::FieldKind::Long},
            {QStringLiteral("Name"), kwa::db::FieldKind::Alpha, 20}};
        def.indexes = {{QString(), {QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
        db->createTable(def);
        backup.SetDatabaseName(folder);
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    int Rows() { return int(StoredRows(db, QStringLiteral("Items")).size()); }

    TempRoot root;
    QString folder;
    std::shared_ptr<kwa::db::Database> db;
    TKDBBackup backup;
    kwa::ui::TestAnswers answers;
};

using KdbRestoreOnServer = ThroughCommitProxy<KdbRestore>;

} // namespace

TEST_F(KdbRestoreOnServer, ARestoreOrImportWhoseCommitAnswerIsLostSucceedsWithoutAnError)
{
    QByteArray text;
    for (int i = 1; i <= 500; ++i)
        text += QByteArray::number(i) + ",row " + QByteArray::number(i) + "\r\n";
    QDir().mkpath(backup.WorkDir);
    QFile file(backup.WorkDir + QStringLiteral("/Items.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QByteArray csv = "\"Number\",\"Name\"\r\n";
    for (int i = 1; i <= 500; ++i)
        csv += QByteArray::number(i) + ",import " + QByteArray::number(i) + "\r\n";
    const QString csvName = backup.WorkDir + QStringLiteral("/items.csv");
    QFile csvFile(csvName);
    ASSERT_TRUE(csvFile.open(QIODevice::WriteOnly));
    csvFile.write(csv);
    csvFile.close();

    int cuts = 0;
    for (const CommitProxy::Cut cut : {CommitProxy::Cut::AnswerLost, CommitProxy::Cut::AnswerSilent}) {
        SCOPED_TRACE(cut == CommitProxy::Cut::AnswerLost ? "closed" : "silent");
        db->emptyTable(QStringLiteral("Items"));
        // The rows go with the restore's transaction: its COMMIT is cut.
        proxy->arm(cut, "row 250");
        EXPECT_TRUE(backup.RestoreTable(QStringLiteral("Items"), QStringLiteral("Items")));
        EXPECT_EQ(proxy->cuts(), ++cuts);
        EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(Rows(), 500);

        proxy->arm(cut, "import 250");
        EXPECT_NO_THROW(backup.ImportTable(QStringLiteral("Items"), csvName));
        EXPECT_EQ(proxy->cuts(), ++cuts);
        EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(QLatin1Char('|')).toStdString();
        const auto rows = StoredRows(db, QStringLiteral("Items"));
        ASSERT_EQ(rows.size(), 500);
        EXPECT_EQ(rows[249][1].toString(), QStringLiteral("import 250"));
    }
}

// Every text comes back from the table's backup byte for byte on the server
// too: characters 0, 1 and 2 first, in the middle and last, every byte of the
// code page, and a first text that starts as the mark of a Unicode text would.
TEST_F(KdbRestoreOnServer, ABackupRestoresWhateverItsTextsHold)
{
    BackUpAndRestoreAnyTexts(db, backup, answers);
}
