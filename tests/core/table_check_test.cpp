#include "core/global_databases.h"
#include "core/table_check.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

using namespace kwa::db;

TEST(TableScanLoader, PathComesFromTheEngineKeyAndTheCheckIsMarkedLoaded)
{
    TempRoot root;
    const QString given = QStringLiteral("C:\\Given");
    for (const bool withKey : {false, true}) {
        SCOPED_TRACE(withKey);
        if (withKey)
            kwa::registry::Key::open(
                kwa::registry::Root::LocalMachine, QStringLiteral("Software\\Borland\\Database Engine"), true)
                ->writeString(QStringLiteral("DLLPATH"),
                    QStringLiteral("C:\\Program Files\\Borland\\Common Files\\BDE"));

        QString path = given;
        TableScanHandle handle = 0;
        QString session;
        LoadTableScanDll(path, handle, session);
        EXPECT_EQ(path,
            withKey ? QStringLiteral("C:\\Program Files\\Borland\\Common Files\\BDE\\TBLSCN.DLL")
                    : QStringLiteral("C:\\Given\\TBLSCN.DLL"));
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(session, QStringLiteral("Default"));
        EXPECT_TRUE(TableScanLoaded());
    }
}

TEST(TableScanLoader, SessionIsTempSessionInsideItsScope)
{
    {
        TempSessionScope scope;
        EXPECT_EQ(CurrentEngineSession(), QStringLiteral("TempSession"));
    }
    EXPECT_EQ(CurrentEngineSession(), QStringLiteral("Default"));
}

// The check creates a missing table, adds what a newer description adds, and
// answers with a text (changing nothing) when a field changed its kind.
TEST(CheckTableStructure, CreatesUpgradesOrReportsTheTable)
{
    TempRoot root;
    auto config = kwa::dbconfig::EngineConfig::load(root.file(QStringLiteral("engine/IDAPI32.CFG")));
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Data"));
    config.save();

    TableDef def;
    def.name = QStringLiteral("AllPolls.DB");
    def.fields = {{QStringLiteral("Poll Id"), FieldKind::AutoInc, 0},
        {QStringLiteral("Machine"), FieldKind::Alpha, 31}};
    def.indexes = {{QString(), {QStringLiteral("Poll Id")}, ixPrimary}};

    EXPECT_EQ(CheckTableStructure(def, GetDataAliasName()), QString());
    auto database = OpenEngineDatabase(GetDataAliasName());
    ASSERT_TRUE(database->tableExists(QStringLiteral("AllPolls")));

    def.fields.append({QStringLiteral("Date"), FieldKind::Timestamp, 0});
    EXPECT_EQ(CheckTableStructure(def, QStringLiteral("C:\\Data")), QString());
    EXPECT_NE(database->tableDef(QStringLiteral("AllPolls")).field(QStringLiteral("Date")), nullptr);

    TableDef changed = def;
    changed.fields[1].size = 12;
    EXPECT_FALSE(CheckTableStructure(changed, GetDataAliasName()).isEmpty());
    EXPECT_EQ(database->tableDef(QStringLiteral("AllPolls")).field(QStringLiteral("Machine"))->size, 31);
    EXPECT_EQ(CurrentEngineSession(), QStringLiteral("Default"));

    try {
        CheckTableStructure(def, QStringLiteral("NoSuchAlias"));
        ADD_FAILURE() << "an unknown database was accepted";
    } catch (const EDBEngineError &error) {
        EXPECT_EQ(error.code(), ErrNoSuchAlias);
    }
}
