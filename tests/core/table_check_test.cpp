/*
 * Checks the loading of the table scan, the engine's session name and the structure check that
 * creates, upgrades or rejects a table. The structure tests hand a TableDef to CheckTableStructure
 * and then look at the real table through an open database. An empty answer means that the table
 * fits; a text says what does not. TableCheckPassed tells whether a pass is still held for a
 * description on a connection. The data alias has to be saved in the configuration before the
 * first check or open.
 */
#include "core/global_databases.h"
#include "core/table_check.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/registry/registry.h"
#include "tests/support/other_connection.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kwa::db;

TEST(TableScanLoader, PathComesFromTheEngineKeyAndTheCheckIsMarkedLoaded)
{
    TempRoot root;
    const QString given = QStringLiteral("C:\\Given");
    for (const bool withKey : {false, true}) {
        SCOPED_TRACE(withKey);
        // The key stays in the root once written, so the pass without it has to come first. That
        // pass keeps the given folder and only gets the file name added; the second replaces the
        // folder with DLLPATH.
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

namespace {

// The data alias names "C:\Data" of the root.
void PointDataAliasAtDataFolder(const TempRoot &root)
{
    // The root stands for drive C:, so the alias's "C:\Data" and the folder "Data" made below are
    // the same place.
    auto config = kwa::dbconfig::EngineConfig::load(root.file(QStringLiteral("engine/IDAPI32.CFG")));
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Data"));
    config.save();
    root.makeDir(QStringLiteral("Data"));
}

} // namespace

// The check creates a missing table, adds what a newer description adds, and
// answers with a text (changing nothing) when a field changed its kind.
TEST(CheckTableStructure, CreatesUpgradesOrReportsTheTable)
{
    TempRoot root;
    PointDataAliasAtDataFolder(root);

    TableDef def;
    def.name = QStringLiteral("AllPolls.DB");
    def.fields = {{QStringLiteral("Poll Id"), FieldKind::AutoInc, 0},
        {QStringLiteral("Machine"), FieldKind::Alpha, 31}};
    def.indexes = {{QString(), {QStringLiteral("Poll Id")}, ixPrimary}};

    EXPECT_EQ(CheckTableStructure(def, GetDataAliasName()), QString());
    // The description says "AllPolls.DB", but the table is found without the extension.
    auto database = OpenEngineDatabase(GetDataAliasName());
    ASSERT_TRUE(database->tableExists(QStringLiteral("AllPolls")));

    def.fields.append({QStringLiteral("Date"), FieldKind::Timestamp, 0});
    // This time the database is named by its folder instead of its alias, and the check must reach
    // the same table.
    EXPECT_EQ(CheckTableStructure(def, QStringLiteral("C:\\Data")), QString());
    EXPECT_NE(database->tableDef(QStringLiteral("AllPolls")).field(QStringLiteral("Date")), nullptr);

    TableDef changed = def;
    // Only the size differs here, 12 against the table's 31, and that too is answered with a text.
    // The table must still have 31 afterwards.
    changed.fields[1].size = 12;
    EXPECT_FALSE(CheckTableStructure(changed, GetDataAliasName()).isEmpty());
    EXPECT_EQ(database->tableDef(QStringLiteral("AllPolls")).field(QStringLiteral("Machine"))->size, 31);
    EXPECT_EQ(CurrentEngineSession(), QStringLiteral("Default"));

    // An unknown database is an exception, not an answer text, so callers have to handle both.
    try {
        CheckTableStructure(def, QStringLiteral("NoSuchAlias"));
        ADD_FAILURE() << "an unknown database was accepted";
    } catch (const EDBEngineError &error) {
        EXPECT_EQ(error.code(), ErrNoSuchAlias);
    }
}

// A pass is remembered while the database's structure stays as it was. A
// table another connection (another copy of the program, another PC)
// dropped or altered since is checked again: mended when the check can, its
// text answered at every check when it cannot.
TEST(CheckTableStructure, PassHoldsUntilTheTableIsChangedElsewhere)
{
    TempRoot root;
    PointDataAliasAtDataFolder(root);

    TableDef def;
    def.name = QStringLiteral("Log.DB");
    // The table's field is called just "Name", the part before the semicolon: the later field
    // change and the expected text both use that.
    def.fields = {{QStringLiteral("ID"), FieldKind::AutoInc, 0}, {QStringLiteral("Name;The Name"), FieldKind::Alpha, 20},
        {QStringLiteral("Note"), FieldKind::Memo, 0}};
    def.indexes = {{QString(), {QStringLiteral("ID")}, ixPrimary | ixUnique}};
    std::shared_ptr<Database> db = OpenEngineDatabase(GetDataAliasName());
    // Checks once on the open connection and once through the alias, then tells whether db holds a
    // pass. The check through the alias must not cost db its pass.
    const auto remembered = [&] {
        EXPECT_EQ(CheckTableStructure(def, db), QString());
        EXPECT_EQ(CheckTableStructure(def, GetDataAliasName()), QString());
        return TableCheckPassed(def, db);
    };

    // The check that made the table moved the stamp; the next one confirms it.
    EXPECT_EQ(CheckTableStructure(def, db), QString());
    EXPECT_FALSE(TableCheckPassed(def, db));
    // The later expectations of no pass mean something only if one was held before, hence the
    // assertion.
    ASSERT_TRUE(remembered());
    // A pass belongs to the whole description, not to the table's name: one more field and it no
    // longer counts.
    TableDef wider = def;
    wider.fields.append({QStringLiteral("Extra"), FieldKind::Long, 0});
    EXPECT_FALSE(TableCheckPassed(wider, db));

    // Another table made here changes the structure too.
    TableDef other;
    other.name = QStringLiteral("Other");
    other.fields = {{QStringLiteral("A"), FieldKind::Long, 0}};
    // Log itself is untouched, so a lost pass here shows that the stamp covers the whole database.
    db->createTable(other);
    EXPECT_FALSE(TableCheckPassed(def, db));
    ASSERT_TRUE(remembered());

    struct Case
    {
        const char *label;
        std::function<void(OtherConnection &)> change;
    };
    const Case mended[] = {
        {"dropped", [](OtherConnection &c) { c.dropTable(QStringLiteral("Log")); }},
        {"field dropped", [](OtherConnection &c) { c.dropField(QStringLiteral("Log"), QStringLiteral("Note")); }},
    };
    for (const Case &c : mended) {
        SCOPED_TRACE(c.label);
        OtherConnection elsewhere(*db);
        c.change(elsewhere);
        // The change is noticed before any new check has run.
        EXPECT_FALSE(TableCheckPassed(def, db));
        EXPECT_EQ(CheckTableStructure(def, db), QString());
        ASSERT_TRUE(db->tableExists(QStringLiteral("Log")));
        // Holds for both cases: a dropped table is created again with the field, and a dropped
        // field is added to the table that is there.
        EXPECT_NE(db->tableDef(QStringLiteral("Log")).field(QStringLiteral("Note")), nullptr);
        // Also leaves a pass in place for the next case to lose.
        EXPECT_TRUE(remembered());
    }

    OtherConnection(*db).changeField(QStringLiteral("Log"), QStringLiteral("Name"), QStringLiteral("Long"), 0);
    // The second round shows that a failed check is not remembered as a pass and gives the same
    // text again.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(TableCheckPassed(def, db));
        EXPECT_EQ(CheckTableStructure(def, db),
            QStringLiteral("Table Log: field \"Name\" is Long, expected Alpha(20)"));
    }

    // A database opened anew is a connection of its own: checked again.
    OtherConnection(*db).dropTable(QStringLiteral("Log"));
    // With the mismatched table dropped, the check can create a fitting one, so a pass is held
    // again before the connection is replaced.
    ASSERT_TRUE(remembered());
    // The table stays as it is from here on, so the missing pass comes from the new connection
    // alone.
    db.reset();
    db = OpenEngineDatabase(GetDataAliasName());
    EXPECT_FALSE(TableCheckPassed(def, db));
}
