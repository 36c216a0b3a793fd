#include "core/global_databases.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFileInfo>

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
