/*
 * Exercises checkTable, which compares a table description with the stored table, creates or
 * extends that table to match, and returns an empty string or a text naming the differences. The
 * tests are instantiated for SQLite and PostgreSQL, on a fixture that opens a database in a
 * temporary folder. They build a description, create a table that differs from it, and run the
 * check. Schema and rows are read through plain queries before and after, so an unwanted change
 * shows even when the returned text is right. Impossible descriptions and unreadable stored
 * definitions are expected as exceptions, not as returned text.
 */
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "tests/platform/db/engines.h"
#include "tests/platform/db/table_defs.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_root.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kwa::db;

namespace {

// The communications log as described to the table check: second names after ";".
TableDef commLog()
{
    TableDef def;
    // The ".DB" ending belongs to the description only: the first test expects the stored name to
    // be "CommLog".
    def.name = QStringLiteral("CommLog.DB");
    // Long and Memo fields are given a size here too. It must not count as a difference, because
    // the same description is checked twice and the second answer has to be empty.
    def.fields = {fd("ID", FieldKind::AutoInc), fd("StartTime", FieldKind::Timestamp),
        fd("EndTime", FieldKind::Timestamp), fd("Duration", FieldKind::Alpha, 20),
        fd("CommType;Comm Type", FieldKind::Alpha, 30), fd("Result", FieldKind::Alpha, 20),
        fd("StoreNumber;Store Number", FieldKind::Long, 1),
        fd("MachineNumber;Machine Number", FieldKind::Long, 1),
        fd("MachineID;Machine ID", FieldKind::Alpha, 30), fd("LogEntry", FieldKind::Memo, 1)};
    def.indexes = {IndexDef {"", {"ID"}, ixPrimary}};
    return def;
}

// A cut-down poll index.
TableDef polls()
{
    TableDef def;
    def.name = QStringLiteral("AllPolls.DB");
    // The tests below change these fields by position: 2 is "Report Name", 3 is "Poll Date" and 4
    // is "Store Number". Reordering the list would make them alter other fields.
    def.fields = {fd("Poll Id", FieldKind::AutoInc), fd("EcrRptClass", FieldKind::Alpha, 32),
        fd("Report Name", FieldKind::Alpha, 24), fd("Poll Date", FieldKind::Timestamp),
        fd("Store Number", FieldKind::Long)};
    // Positions matter here as well: index 0 is the primary one that the extended table reuses,
    // and index 1 is the one a later case turns unique.
    def.indexes = {IndexDef {"", {"Poll Id", "EcrRptClass"}, ixPrimary | ixUnique},
        IndexDef {"Report Name", {"Report Name"}, ixCaseInsensitive}};
    return def;
}

// Turns a result into one comma-joined text per row. It starts from first(), so the query's
// position beforehand does not matter, and a result without rows gives an empty list. A null
// becomes the word NULL, which keeps it apart from an empty text.
QStringList columnTexts(Query &q)
{
    QStringList rows;
    for (bool more = q.first(); more; more = q.next()) {
        QStringList values;
        for (int i = 0; i < q.fieldCount(); ++i) {
            const QVariant value = q.field(i).value();
            values.append(value.isValid() ? value.toString() : QStringLiteral("NULL"));
        }
        rows.append(values.join(QLatin1Char(',')));
    }
    return rows;
}

// What the engine holds for the tables: their columns and indexes as the
// engine describes them.
QString schemaOf(const std::shared_ptr<Database> &db)
{
    Query q(db);
    // The catalogues differ by engine. SQLite keeps no SQL text for the indexes it makes itself,
    // hence the coalesce; PostgreSQL needs columns and indexes joined from two views. Both are
    // sorted, so two calls on an unchanged schema give equal strings.
    if (db->engineName() == QLatin1String("SQLite"))
        q.setSql(QStringLiteral("SELECT name, coalesce(sql, '') FROM sqlite_schema ORDER BY name"));
    else
        q.setSql(QStringLiteral(
            "SELECT table_name || '.' || column_name, data_type || ' ' || is_nullable FROM information_schema.columns "
            "WHERE table_schema = current_schema() UNION ALL "
            "SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = current_schema() ORDER BY 1"));
    q.open();
    return columnTexts(q).join(QLatin1Char('\n'));
}

// Joins the rows with "|" in rowid order, so that equal contents give equal text. The rowid itself
// is not among the values: the expected texts hold the declared fields only.
QString rowsOf(const std::shared_ptr<Database> &db, const QString &table)
{
    Query q(db, QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(Query::quoteIdentifier(table)));
    q.open();
    return columnTexts(q).join(QLatin1Char('|'));
}

class TableCheckTest : public ::testing::TestWithParam<EngineKind>
{
protected:
    void SetUp() override
    {
        // The engine has to be chosen before the database is opened, as the open below takes no
        // engine argument.
        KWA_USE_ENGINE(scope, GetParam(), root.path());
        db = Database::open(root.makeDir(QStringLiteral("Data")));
    }

    // Members are destroyed in reverse order, so the database pointer goes first, then the engine
    // scope, and the temporary folder last. Moving root below db would remove the folder while the
    // database may still be open.
    TempRoot root;
    EngineScope scope;
    std::shared_ptr<Database> db;

    // Adds three rows by plain SQL, naming only columns that each variant of the table has. "Memo"
    // and "memo" differ in case only, so they are duplicates for an index that ignores case, which
    // the unique index case depends on.
    void addPollRows()
    {
        db->execute(
            QStringLiteral("INSERT INTO \"AllPolls\" (\"Poll Id\", \"EcrRptClass\", \"Report Name\") VALUES "
                           "(1, 'tEcrRptKwa3000PLU', 'PLU'), (2, 'tEcrRptKwa3000Memo', 'Memo'), "
                           "(3, 'tEcrRptKwa3000Sales', 'memo')"));
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, TableCheckTest, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL),
    engineLabel);

TEST_P(TableCheckTest, MissingTableIsCreatedAndAMatchingOneIsLeftAlone)
{
    EXPECT_EQ(db->checkTable(commLog()), QString());
    ASSERT_TRUE(db->tableExists(QStringLiteral("CommLog")));
    // The lookup uses another case and the ".DB" ending on purpose; both must lead to the stored
    // "CommLog".
    const TableDef stored = db->tableDef(QStringLiteral("commlog.db"));
    EXPECT_EQ(stored.name, QStringLiteral("CommLog"));
    QStringList names;
    for (const FieldDef &field : stored.fields)
        names.append(field.name);
    EXPECT_EQ(names,
        (QStringList {"ID", "StartTime", "EndTime", "Duration", "CommType", "Result", "StoreNumber",
            "MachineNumber", "MachineID", "LogEntry"}));

    // A row is put in before the second check, so that a table dropped and made again would show
    // up as lost data.
    db->execute(QStringLiteral("INSERT INTO \"CommLog\" (\"ID\", \"CommType\") VALUES (1, 'Poll')"));
    const QString schema = schemaOf(db);
    EXPECT_EQ(db->checkTable(commLog()), QString());
    EXPECT_EQ(schemaOf(db), schema);
    EXPECT_EQ(db->tableDef(QStringLiteral("CommLog")), stored);
    EXPECT_EQ(rowsOf(db, QStringLiteral("CommLog")),
        QStringLiteral("1,NULL,NULL,NULL,Poll,NULL,NULL,NULL,NULL,NULL"));
}

TEST_P(TableCheckTest, MissingFieldsAndIndexesAreAddedKeepingRowsAndExtras)
{
    TableDef older = polls();
    older.fields.removeAt(3); // no "Poll Date" yet
    // "Old Note" and its index are unknown to the description. The check has to keep them, since
    // extras are no difference.
    older.fields.append(fd("Old Note", FieldKind::Memo));
    older.indexes = {older.indexes[0], IndexDef {"Old", {"Old Note"}, 0},
        IndexDef {"Report Name", {"Report Name"}, 0}}; // keeps case
    db->createTable(older);
    addPollRows();

    EXPECT_EQ(db->checkTable(polls()), QString());

    const TableDef stored = db->tableDef(QStringLiteral("AllPolls"));
    // Asserted rather than expected, because the next line dereferences the pointer.
    ASSERT_NE(stored.field(QStringLiteral("Poll Date")), nullptr);
    EXPECT_EQ(stored.field(QStringLiteral("Poll Date"))->kind, FieldKind::Timestamp);
    ASSERT_NE(stored.field(QStringLiteral("Old Note")), nullptr);
    ASSERT_NE(stored.index(QStringLiteral("Old")), nullptr);
    EXPECT_EQ(stored.index(QStringLiteral("Report Name"))->options, int(ixCaseInsensitive));
    // Six values per row: four older fields, "Old Note", and the added "Poll Date", which is null
    // in rows that were there before it.
    EXPECT_EQ(rowsOf(db, QStringLiteral("AllPolls")),
        QStringLiteral("1,tEcrRptKwa3000PLU,PLU,NULL,NULL,NULL|2,tEcrRptKwa3000Memo,Memo,NULL,NULL,NULL|"
                       "3,tEcrRptKwa3000Sales,memo,NULL,NULL,NULL"));
    // The index compares without case.
    EXPECT_TRUE(schemaOf(db).contains(GetParam() == EngineKind::SQLite
            ? QStringLiteral("\"Report Name\" COLLATE NOCASE")
            : QStringLiteral("lower(\"Report Name\")")))
        << schemaOf(db).toStdString();

    // Checked again, nothing is left to mend.
    const QString schema = schemaOf(db);
    EXPECT_EQ(db->checkTable(polls()), QString());
    EXPECT_EQ(schemaOf(db), schema);
}

TEST_P(TableCheckTest, DifferencesThatCannotBeMendedAreReportedAndChangeNothing)
{
    struct Case
    {
        const char *name;
        // Both functions start from a copy of polls(): one alters what is created, the other what
        // is asked for.
        std::function<void(TableDef &)> stored; // how the stored table differs
        std::function<void(TableDef &)> description; // how the description differs
        QString expected;
    };
    const auto none = [](TableDef &) {};
    // Adds a field the check could create without trouble. Paired with a difference it cannot
    // mend, it shows that nothing is applied in part.
    const auto withNewField = [](TableDef &d) { d.fields.append(fd("Ecr Date", FieldKind::Timestamp)); };
    const Case cases[] = {
        {"smaller alpha", [](TableDef &d) { d.fields[2].size = 16; }, withNewField,
            "Table AllPolls: field \"Report Name\" is Alpha(16), expected Alpha(24)"},
        {"bigger alpha", [](TableDef &d) { d.fields[2].size = 40; }, none,
            "Table AllPolls: field \"Report Name\" is Alpha(40), expected Alpha(24)"},
        {"other kinds",
            [](TableDef &d) {
                // Two differences in one table come back in a single text, in field order and
                // separated by "; ", not just the first one found.
                d.fields[4].kind = FieldKind::Number;
                d.fields[3].kind = FieldKind::Date;
            },
            withNewField,
            "Table AllPolls: field \"Poll Date\" is Date, expected Timestamp; field \"Store Number\" is "
            "Number, "
            "expected Long"},
        {"rows break a new unique index", none,
            [](TableDef &d) {
                d.fields.append(fd("Ecr Date", FieldKind::Timestamp));
                // Index 1 ignores case, so the rows "Memo" and "memo" share a key and uniqueness
                // fails. The new field above must not remain either.
                d.indexes[1].options |= ixUnique;
            },
            "Table AllPolls: index \"Report Name\" cannot be made unique, the stored rows hold duplicate "
            "keys"},
        {"required field on rows", none,
            [](TableDef &d) {
                // This index could be built on its own. It must still be absent afterwards,
                // because the required field has no value for the three stored rows.
                d.indexes.append(IndexDef {"Store", {"Store Number"}, 0});
                d.fields.append(FieldDef {"Must", FieldKind::Long, 0, true});
            },
            "Table AllPolls: the required field \"Must\" cannot be added to a table that holds rows"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own stored variant, so the table left by the case before is dropped
        // first.
        if (db->tableExists(QStringLiteral("AllPolls")))
            db->dropTable(QStringLiteral("AllPolls"));
        TableDef stored = polls();
        c.stored(stored);
        db->createTable(stored);
        addPollRows();
        const TableDef before = db->tableDef(QStringLiteral("AllPolls"));
        const QString schema = schemaOf(db);
        const QString rows = rowsOf(db, QStringLiteral("AllPolls"));

        TableDef description = polls();
        c.description(description);
        EXPECT_EQ(db->checkTable(description), c.expected);
        EXPECT_EQ(db->tableDef(QStringLiteral("AllPolls")), before);
        EXPECT_EQ(schemaOf(db), schema);
        EXPECT_EQ(rowsOf(db, QStringLiteral("AllPolls")), rows);
        // A check that gives up must not leave a transaction open, or the next case would work
        // inside it.
        EXPECT_FALSE(db->inTransaction());
    }
}

TEST_P(TableCheckTest, InvalidDescriptionIsAnEngineErrorNotAResult)
{
    TableDef description = polls();
    // An index over a field the description does not have can be judged without any stored table,
    // so it raises an error and no table is made.
    description.indexes.append(IndexDef {"Missing", {"No Such Field"}, 0});
    try {
        db->checkTable(description);
        ADD_FAILURE() << "no error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrInvalidDefinition);
    }
    EXPECT_FALSE(db->tableExists(QStringLiteral("AllPolls")));
}

// A stored definition that no longer reads is a damaged table, not a table
// to make again: the check raises and its rows stay.
TEST_P(TableCheckTest, ADamagedStoredDefinitionIsRefusedAndItsRowsStay)
{
    db->createTable(polls());
    addPollRows();
    // The text is still valid JSON, but "fields" is a number where a list of fields belongs.
    db->execute(QStringLiteral("UPDATE _kwa_tables SET definition = '{\"fields\": 7}' WHERE name = 'AllPolls'"));
    const QString rows = rowsOf(db, QStringLiteral("AllPolls"));
    // The fixture lets go of its pointer before opening the folder again, so the check does not go
    // through the handle that created the table.
    db.reset();
    db = Database::open(root.file(QStringLiteral("Data")));
    try {
        db->checkTable(polls());
        ADD_FAILURE() << "no error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrCorrupt);
        EXPECT_EQ(e.message(), QStringLiteral("Table AllPolls: the stored definition is damaged"));
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(rowsOf(db, QStringLiteral("AllPolls")), rows);
}

} // namespace
