#include "core/global_databases.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

using kwa::db::EDBEngineError;

namespace {

// Writes the engine configuration under the root with the given aliases
// (name, Windows path), registered as the engine's configuration file.
void writeAliases(const TempRoot &root, const QList<std::pair<QString, QString>> &aliases)
{
    auto config = kwa::dbconfig::EngineConfig::load(root.file(QStringLiteral("engine/IDAPI32.CFG")));
    for (const auto &[name, path] : aliases)
        config.addAlias(name, QStringLiteral("PARADOX"), QStringLiteral("PATH:") + path);
    config.save();
}

// The engine error code a call raises; 0 when it raises nothing.
template<typename Call> int engineErrorOf(Call call, QString *message = nullptr)
{
    try {
        call();
    } catch (const EDBEngineError &error) {
        if (message)
            *message = error.message();
        return error.code();
    }
    return 0;
}

QString canonical(const QString &folder)
{
    return QFileInfo(folder).canonicalFilePath();
}

class GlobalDatabases : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dataFolder = root.makeDir(QStringLiteral("KwaParlan/Data"));
        writeAliases(root, {{GetDataAliasName(), QStringLiteral("C:\\KwaParlan\\Data")}});
    }
    void TearDown() override
    {
        FreeProgDatabase();
        UnregisterNamedDatabase(QStringLiteral("Shadow"));
    }

    TempRoot root;
    QString dataFolder;
};

} // namespace

TEST_F(GlobalDatabases, AliasPathIsTheAliasFolderWithoutTrailingSeparator)
{
    EXPECT_EQ(GetDataAliasName(), QStringLiteral("Qd4_KWA_DATA"));
    writeAliases(root, {{QStringLiteral("Trailing"), QStringLiteral("C:\\KwaParlan\\Data\\")}});
    EXPECT_EQ(AliasPath(GetDataAliasName()), dataFolder);
    EXPECT_EQ(AliasPath(QStringLiteral("qd4_kwa_data")), dataFolder);
    EXPECT_EQ(AliasPath(QStringLiteral("Trailing")), dataFolder);
}

TEST_F(GlobalDatabases, AliasPathRaisesTheEngineErrorForUnknownOrOverlongAliases)
{
    QString message;
    EXPECT_EQ(
        engineErrorOf([] { AliasPath(QStringLiteral("NoSuchAlias")); }, &message), kwa::db::ErrNoSuchAlias);
    EXPECT_TRUE(message.contains(QStringLiteral("NoSuchAlias"))) << message.toStdString();

    writeAliases(root, {{QStringLiteral("Long"), QStringLiteral("C:\\") + QString(258, u'x')}});
    EXPECT_EQ(engineErrorOf([] { AliasPath(QStringLiteral("Long")); }), kwa::db::ErrGeneral);
}

TEST_F(GlobalDatabases, ProgDatabaseLivesInProgramDataOfTheDataFolder)
{
    const QString folder = dataFolder + QStringLiteral("/Program Data");
    ASSERT_FALSE(QFileInfo::exists(folder));

    OpenProgDatabase();
    EXPECT_TRUE(ProgDatabaseIsOpen());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    const NamedDatabase *named = FindNamedDatabase(ProgDatabaseName());
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->databaseName, QStringLiteral("ProgDatabase"));
    EXPECT_EQ(named->driverName, QStringLiteral("STANDARD"));
    EXPECT_EQ(named->params,
        (QStringList {QStringLiteral("PATH=C:\\KwaParlan\\Data\\Program Data"),
            QStringLiteral("DEFAULT DRIVER=PARADOX"), QStringLiteral("ENABLE BCD=FALSE")}));
    EXPECT_EQ(DatabaseFolder(QStringLiteral("progdatabase")), folder);
    EXPECT_EQ(OpenEngineDatabase(ProgDatabaseName())->folder(), canonical(folder));

    // Once open it stays as it is, even when the alias moves.
    auto config = kwa::dbconfig::EngineConfig::load();
    config.setAliasParams(GetDataAliasName(), {{QStringLiteral("PATH"), QStringLiteral("C:\\Elsewhere")}});
    config.save();
    OpenProgDatabase();
    EXPECT_EQ(DatabaseFolder(ProgDatabaseName()), folder);

    FreeProgDatabase();
    EXPECT_FALSE(ProgDatabaseIsOpen());
    EXPECT_EQ(FindNamedDatabase(ProgDatabaseName()), nullptr);
}

// With no data folder at the alias's path, the program tables' folder is not
// made, nor the data folder with it: the user is asked to put it back.
TEST_F(GlobalDatabases, ProgDatabaseOfAMissingDataFolderMakesNoFolder)
{
    ASSERT_TRUE(QDir(dataFolder).removeRecursively());
    try {
        OpenProgDatabase();
        ADD_FAILURE() << "the program tables' database was opened without a data folder";
    } catch (const kwa::db::EDBEngineError &error) {
        EXPECT_EQ(error.message(),
            QStringLiteral("The data folder %1 is not there: nothing was written. Put the data folder back to go on.")
                .arg(QDir::toNativeSeparators(dataFolder)));
    }
    EXPECT_FALSE(ProgDatabaseIsOpen());
    EXPECT_FALSE(QFileInfo::exists(dataFolder));
}

TEST(GlobalDatabasesWithoutAlias, ProgDatabaseFailsWithTheEngineErrorAndLeavesNothing)
{
    TempRoot root;
    EXPECT_EQ(engineErrorOf([] { OpenProgDatabase(); }), kwa::db::ErrNoSuchAlias);
    EXPECT_FALSE(ProgDatabaseIsOpen());
    EXPECT_EQ(FindNamedDatabase(ProgDatabaseName()), nullptr);
    EXPECT_EQ(engineErrorOf([] { OpenEngineDatabase(ProgDatabaseName()); }), kwa::db::ErrNoSuchAlias);
}

// A database name is a named object, else an alias, else an existing folder.
TEST_F(GlobalDatabases, DatabaseNamesResolveToTheirFolders)
{
    const QString other = root.makeDir(QStringLiteral("Other"));
    RegisterNamedDatabase({QStringLiteral("Shadow"), QStringLiteral("STANDARD"),
        {QStringLiteral("PATH=C:\\Other"), QStringLiteral("DEFAULT DRIVER=PARADOX")}});
    writeAliases(root, {{QStringLiteral("Shadow"), QStringLiteral("C:\\KwaParlan\\Data")}});

    const struct
    {
        QString name;
        QString folder;
    } cases[] = {
        {QStringLiteral("Qd4_KWA_DATA"), dataFolder},
        {QStringLiteral("QD4_kwa_data"), dataFolder},
        {QStringLiteral("shadow"), other},
        {QStringLiteral("C:\\KwaParlan\\Data"), dataFolder},
        {QStringLiteral("c:\\kwaparlan\\data"), dataFolder},
        {dataFolder, dataFolder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(DatabaseFolder(c.name), c.folder);
        EXPECT_EQ(OpenEngineDatabase(c.name)->folder(), canonical(c.folder));
    }

    for (const QString &unknown : {QStringLiteral("NoSuchAlias"), QStringLiteral("C:\\Missing"),
             root.file(QStringLiteral("Missing")), QString()}) {
        SCOPED_TRACE(unknown.toStdString());
        EXPECT_EQ(engineErrorOf([&] { OpenEngineDatabase(unknown); }), kwa::db::ErrNoSuchAlias);
        EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("Missing"))));
    }
}

TEST_F(GlobalDatabases, NamedObjectWithoutPathIsAnEngineError)
{
    RegisterNamedDatabase({QStringLiteral("Shadow"), QStringLiteral("STANDARD"), {}});
    EXPECT_EQ(engineErrorOf([] { DatabaseFolder(QStringLiteral("Shadow")); }), kwa::db::ErrGeneral);
}

// A poll asks for its data folder every time, and the answer is kept while
// the configuration stays as it was: a configuration another program writes
// between two polls, in place or as a new file the registry names, gives the
// new folder at the next ask.
TEST_F(GlobalDatabases, AnAliasFolderFollowsTheConfigurationChangedBetweenTwoAsks)
{
    const QString moved = root.makeDir(QStringLiteral("Moved"));
    const QString config = root.file(QStringLiteral("engine/IDAPI32.CFG"));
    // Old enough to be kept: a file written this instant is read again.
    QThread::msleep(60);
    ASSERT_EQ(DatabaseFolder(GetDataAliasName()), dataFolder);
    ASSERT_EQ(DatabaseFolder(GetDataAliasName()), dataFolder);

    // Another program rewrites the file in place, the alias now elsewhere.
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    ASSERT_TRUE(text.contains("C:\\KwaParlan\\Data"));
    text.replace("C:\\KwaParlan\\Data", "C:\\Moved");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
    file.close();
    EXPECT_EQ(DatabaseFolder(GetDataAliasName()), moved);
    QThread::msleep(60);
    EXPECT_EQ(DatabaseFolder(GetDataAliasName()), moved);

    // The registry names another configuration file.
    const QString other = root.file(QStringLiteral("engine2/IDAPI32.CFG"));
    auto second = kwa::dbconfig::EngineConfig::load(other);
    second.addAlias(
        GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\KwaParlan\\Data"));
    second.save();
    kwa::registry::Key::open(kwa::registry::Root::LocalMachine, kwa::dbconfig::EngineKey, true)
        ->writeString(kwa::dbconfig::ConfigFileValue, kwa::paths::toWindows(other));
    EXPECT_EQ(DatabaseFolder(GetDataAliasName()), dataFolder);

    // The folder the alias names is gone and made again under another case:
    // the name maps to the folder that is there.
    QThread::msleep(60);
    ASSERT_EQ(DatabaseFolder(GetDataAliasName()), dataFolder);
    ASSERT_TRUE(QDir(dataFolder).removeRecursively());
    const QString recased = root.makeDir(QStringLiteral("KwaParlan/DATA"));
    EXPECT_EQ(DatabaseFolder(GetDataAliasName()), recased);
}
