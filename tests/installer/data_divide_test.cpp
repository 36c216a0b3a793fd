/*
 * Tests the division of one old data folder into a folder per brand, with a backup of everything,
 * and the table-level change that needs exclusive access. SetUp lays out an old installation with
 * an alias, tables and loose files; each test alters it, runs a TDataDivider and then compares the
 * old folder, the brand folders and the backup. TestAnswers stands in for the user, recording the
 * questions and answering them. Paths from root are native and used for databases and QFile, while
 * read() and the divider's own properties use Windows paths.
 */
#include "installer/data_divide.h"

#include "installer/engine_routines.h"
#include "installer/table_level.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/ui/test_answers.h"
#include "tests/installer/archive_fixture.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFile>

using namespace kwa::installer;
using kwa::db::Database;
using kwa::db::FieldKind;
using kwa::db::Table;
using kwa::db::TableDef;

namespace {

TableDef tableOf(const QString &name)
{
    TableDef def;
    def.name = name;
    def.fields = {{"Id", FieldKind::Long, 0, true}, {"EcrClass", FieldKind::Alpha, 40, false}};
    def.indexes = {{QString(), {"Id"}, kwa::db::ixPrimary}};
    return def;
}

// Creates the table and adds one row per class, with ids counting from 1. The table must not exist
// yet.
void addRows(const std::shared_ptr<Database> &db, const QString &name, const QStringList &classes)
{
    db->createTable(tableOf(name));
    Table table(db, name);
    table.open();
    int id = 0;
    for (const QString &c : classes) {
        table.append();
        table.fieldByName("Id").setValue(++id);
        table.fieldByName("EcrClass").setAsString(c);
        table.post();
    }
    table.close();
}

QStringList tablesOf(const QString &folder)
{
    // A folder without a database file counts as having no tables, so a brand folder that was not
    // made, or was removed again, gives an empty list instead of an attempt to open it.
    if (!QFile::exists(folder + "/" + Database::FileName))
        return {};
    QStringList names = Database::open(folder)->tableNames();
    names.sort();
    return names;
}

QStringList classesOf(const QString &folder, const QString &table)
{
    // One entry per row with duplicates kept, so the size of the list is also the row count.
    QStringList classes;
    Table t(Database::open(folder), table);
    t.open();
    for (bool row = t.first(); row; row = t.next())
        classes << t.fieldByName("EcrClass").asString();
    return classes;
}

} // namespace

// Fixture with an old installation on drive C: that holds data of several brands in one folder.
// Tests change it before running the divider.
class DataDivide : public InstallerTest
{
protected:
    kwa::ui::TestAnswers answers;
    QString data, vantill;

    void SetUp() override
    {
        // An older installation: one data folder behind "Parlan Data".
        data = root.makeDir("Parlan Data");
        vantill = root.makeDir("Program Files/VANTILL SYSTEMS");
        auto config = kwa::dbconfig::EngineConfig::load();
        // The divider finds the old data through this alias; without it there is nothing to
        // divide.
        config.addAlias("Parlan Data", "PARADOX", "PATH:C:\\Parlan Data");
        config.save();
        const auto db = Database::open(data);
        addRows(db, "KWA0001", {"a"});
        addRows(db, "CONFIG", {"c"});
        addRows(db, "SAMTEC", {"s"});
        addRows(db, "ECRPRGKWA3000", {"p"});
        addRows(db, "QBACCOUNTS", {"q"});
        // One table with rows of three brands: two for KWA, one for Sharp and one for Samsung. It
        // has to be split by row, while the other tables move or are copied whole.
        addRows(db, "AllPolls", {"tEcrKwa3000", "tEcrSharpXE", "tEcrSam4000", "tEcrKwa3000"});
        root.writeFile("Parlan Data/KWA0001.TXT", "kwa text");
        root.writeFile("Parlan Data/notes.txt", "shared notes");
    }
};

TEST_F(DataDivide, AnOlderDataFolderIsDividedByBrand)
{
    TDataDivider divider;
    EXPECT_TRUE(divider.Run());
    EXPECT_EQ(divider.Failures, QStringList());
    EXPECT_EQ(divider.BaseFolder, "C:\\Program Files\\VANTILL SYSTEMS");
    // The backup is made without asking.
    EXPECT_EQ(answers.messages(), QStringList());
    EXPECT_TRUE(divider.ProgressCaptions.contains("Creating Backup"));

    const QString kwa = vantill + "/Qd4_KWA_DATA";
    EXPECT_EQ(tablesOf(kwa), QStringList({"AllPolls", "CONFIG", "KWA0001"}));
    // The programming table goes to a subfolder of its brand, apart from the brand's other tables.
    EXPECT_EQ(tablesOf(kwa + "/Program Data"), QStringList({"ECRPRGKWA3000"}));
    EXPECT_EQ(read("C:\\Program Files\\VANTILL SYSTEMS\\Qd4_KWA_DATA\\KWA0001.TXT"), "kwa text");
    EXPECT_EQ(read("C:\\Program Files\\VANTILL SYSTEMS\\Qd4_KWA_DATA\\notes.txt"), "shared notes");
    // Each brand's copy of AllPolls keeps only the rows of its own classes, here two of the four.
    EXPECT_EQ(classesOf(kwa, "AllPolls"), QStringList({"tEcrKwa3000", "tEcrKwa3000"}));
    const QString samsung = vantill + "/Qd4_SAMSUNG_DATA";
    EXPECT_EQ(tablesOf(samsung), QStringList({"AllPolls", "CONFIG", "SAMTEC"}));
    EXPECT_EQ(classesOf(samsung, "AllPolls"), QStringList({"tEcrSam4000"}));
    // The QuickBooks folder gets its own table only, without the shared CONFIG and AllPolls.
    EXPECT_EQ(tablesOf(vantill + "/Qd4_QB_DATA"), QStringList({"QBACCOUNTS"}));
    // Brands without data of their own are not kept.
    EXPECT_FALSE(QDir(vantill + "/Qd4_SHARP_DATA").exists());
    // Sharp has a row in AllPolls, but no table or file of its own, and a row in a shared table is
    // not enough to keep a brand folder.
    EXPECT_FALSE(QDir(vantill + "/Qd4_TEC_DATA").exists());

    // The old folder gave up what was placed; the backup holds all of it.
    EXPECT_EQ(tablesOf(data), QStringList());
    EXPECT_FALSE(QFile::exists(data + "/notes.txt"));
    const QString backup = vantill + "/Qd4_BACKUP/Qd4_DATA_BACKUP";
    // All six tables and all four AllPolls rows: the backup is taken from the undivided data.
    EXPECT_EQ(tablesOf(backup).size(), 6);
    EXPECT_EQ(classesOf(backup, "AllPolls").size(), 4);
    EXPECT_TRUE(QFile::exists(backup + "/notes.txt"));
}

TEST_F(DataDivide, AFailureHalfWayLeavesTheOldDataAsItWas)
{
    // The TEC copy of the shared notes cannot be made: a folder is in its way.
    root.makeDir("Program Files/VANTILL SYSTEMS/Qd4_TEC_DATA/notes.txt.divide");
    TDataDivider divider;
    EXPECT_FALSE(divider.Run());
    // A false result alone does not mean an error, since a first install returns it too; the entry
    // in Failures makes the difference.
    ASSERT_EQ(divider.Failures.size(), 1);
    EXPECT_TRUE(divider.Failures.first().startsWith("The divide routine encountered an error copying the files."))
        << divider.Failures.first().toStdString();
    EXPECT_TRUE(divider.Failures.first().contains("Cannot move file notes.txt"));
    EXPECT_TRUE(divider.Failures.first().contains("With ERROR CODE: 12 on drive C:\\"));
    // Every table and file is still in the old folder, and the copies made
    // before the failure are gone again.
    EXPECT_EQ(tablesOf(data), QStringList({"AllPolls", "CONFIG", "ECRPRGKWA3000", "KWA0001", "QBACCOUNTS", "SAMTEC"}));
    // AllPolls still has its four rows, so the old data may be reduced only once all copies have
    // succeeded. Deleting earlier would lose data when a later brand fails, as TEC does here.
    EXPECT_EQ(classesOf(data, "AllPolls").size(), 4);
    EXPECT_EQ(read("C:\\Parlan Data\\notes.txt"), "shared notes");
    EXPECT_EQ(read("C:\\Parlan Data\\KWA0001.TXT"), "kwa text");
    EXPECT_EQ(tablesOf(vantill + "/Qd4_KWA_DATA"), QStringList());
    EXPECT_FALSE(QFile::exists(vantill + "/Qd4_KWA_DATA/KWA0001.TXT"));
}

TEST_F(DataDivide, NothingToDivideOnAFirstInstallOrAnotherDrive)
{
    // No old alias: the first install.
    auto config = kwa::dbconfig::EngineConfig::load();
    config.deleteAlias("Parlan Data");
    config.save();
    {
        TDataDivider divider;
        // Nothing to divide gives false with an empty Failures list, which a caller must not treat
        // as a failed division.
        EXPECT_FALSE(divider.Run());
        EXPECT_TRUE(divider.Failures.isEmpty());
    }
    // Data on drive D: the brand folders are made inside the data folder.
    const QString onD = root.makeDir("drives/d/Data");
    root.writeFile("drives/d/Data/KWA0002.TXT", "d");
    config.addAlias("Parlan Data", "PARADOX", "PATH:D:\\Data");
    config.save();
    TDataDivider divider;
    EXPECT_TRUE(divider.Run());
    EXPECT_EQ(divider.Drive, "D");
    // The base folder is the data folder itself, so the brand folders lie inside the folder being
    // divided, and the run must still empty it of KWA0002.TXT.
    EXPECT_EQ(divider.BaseFolder, "D:\\Data");
    EXPECT_EQ(read("D:\\Data\\Qd4_KWA_DATA\\KWA0002.TXT"), "d");
    EXPECT_FALSE(QFile::exists(onD + "/KWA0002.TXT"));
}

TEST_F(DataDivide, WhatLeavesTheOldFolderIsInTheBackupWhatEverTheAnswers)
{
    // Every question answered No.
    answers.setResponder([](const kwa::ui::Prompt &) { return kwa::ui::Reply(kwa::ui::ModalResult::No); });
    TDataDivider divider;
    EXPECT_TRUE(divider.Run());
    EXPECT_FALSE(QFile::exists(data + "/KWA0001.TXT"));
    EXPECT_FALSE(tablesOf(data).contains("KWA0001"));
    const QString backup = vantill + "/Qd4_BACKUP/Qd4_DATA_BACKUP";
    EXPECT_EQ(tablesOf(backup), QStringList({"AllPolls", "CONFIG", "ECRPRGKWA3000", "KWA0001", "QBACCOUNTS", "SAMTEC"}));
    EXPECT_EQ(read("C:\\Program Files\\VANTILL SYSTEMS\\Qd4_BACKUP\\Qd4_DATA_BACKUP\\KWA0001.TXT"), "kwa text");
    EXPECT_EQ(read("C:\\Program Files\\VANTILL SYSTEMS\\Qd4_BACKUP\\Qd4_DATA_BACKUP\\notes.txt"), "shared notes");
}

TEST_F(DataDivide, AFolderOfOnlySharedFilesKeepsThem)
{
    // No file names a brand: every brand folder gets the shared files, and
    // none of them may go, or the data would be left only in the backup.
    const auto db = Database::open(data);
    // Leaves only CONFIG, AllPolls and notes.txt, none of which belongs to a single brand.
    for (const QString &table : {QString("KWA0001"), QString("SAMTEC"), QString("ECRPRGKWA3000"), QString("QBACCOUNTS")})
        db->dropTable(table);
    QFile::remove(data + "/KWA0001.TXT");
    TDataDivider divider;
    EXPECT_TRUE(divider.Run());
    EXPECT_EQ(divider.Failures, QStringList());
    EXPECT_EQ(tablesOf(data), QStringList());
    const QString kwa = vantill + "/Qd4_KWA_DATA";
    EXPECT_EQ(tablesOf(kwa), QStringList({"AllPolls", "CONFIG"}));
    EXPECT_EQ(classesOf(kwa, "AllPolls"), QStringList({"tEcrKwa3000", "tEcrKwa3000"}));
    EXPECT_EQ(read("C:\\Program Files\\VANTILL SYSTEMS\\Qd4_KWA_DATA\\notes.txt"), "shared notes");
    // The Sharp folder is kept here, unlike in the first test: when no brand has data of its own,
    // the rule that drops such folders would drop all of them.
    EXPECT_EQ(classesOf(vantill + "/Qd4_SHARP_DATA", "AllPolls"), QStringList({"tEcrSharpXE"}));
}

TEST_F(DataDivide, ARefusedReplacementKeepsTheFileInTheOldFolder)
{
    // A file of the same name already in one brand folder makes the divider ask before replacing
    // it.
    root.writeFile("Program Files/VANTILL SYSTEMS/Qd4_SHARP_DATA/notes.txt", "sharp's own");
    answers.setResponder([](const kwa::ui::Prompt &p) {
        return p.text.contains("already contains a file named: notes.txt") ? kwa::ui::Reply(kwa::ui::ModalResult::No)
                                                                            : kwa::ui::Reply(kwa::ui::ModalResult::No);
    });
    TDataDivider divider;
    EXPECT_TRUE(divider.Run());
    EXPECT_EQ(read("C:\\Program Files\\VANTILL SYSTEMS\\Qd4_SHARP_DATA\\notes.txt"), "sharp's own");
    // One refused copy is enough to keep the source in the old folder, even though the KWA folder
    // did receive its copy. The refusal is not a failure, and Run still returns true.
    EXPECT_EQ(read("C:\\Parlan Data\\notes.txt"), "shared notes");
    EXPECT_EQ(read("C:\\Program Files\\VANTILL SYSTEMS\\Qd4_KWA_DATA\\notes.txt"), "shared notes");
}

TEST(TableLevel, NeedsAnExclusiveOpenTable)
{
    TempRoot root;
    const auto db = Database::open(root.makeDir("data"));
    addRows(db, "Polls", {"x"});
    Table table(db, "Polls");
    try {
        SetTableLevel(table, 7);
        // Reached only when the call above did not throw, so a missing error fails the test.
        FAIL();
    } catch (const kwa::db::EDBEngineError &e) {
        EXPECT_EQ(e.message(), "Table must be open to complete restructure operation");
    }
    table.open();
    try {
        SetTableLevel(table, 7);
        FAIL();
    } catch (const kwa::db::EDBEngineError &e) {
        EXPECT_EQ(e.message(), "Table must be opened exclusively to complete restructure operation");
    }
    table.close();
    // The argument true opens the table exclusively, which the second message above asks for.
    table.open(true);
    SetTableLevel(table, 7);
    // Setting the same level again must do no harm: the table stays open and exclusive and keeps
    // its row.
    SetTableLevel(table, 7);
    EXPECT_TRUE(table.isOpen());
    EXPECT_TRUE(table.isExclusive());
    EXPECT_EQ(table.recordCount(), 1);
}
