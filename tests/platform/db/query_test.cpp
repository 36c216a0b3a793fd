/*
 * Runs the query layer's SQL against real databases and checks rows, field kinds, bound values and
 * error codes. A parameterized fixture builds the same seven-row Plu table afresh for each test on
 * each engine, so expected numbers can be worked out from that one seeding. Query objects take
 * bound values, then either open as a cursor over a result or execute and report a row count; one
 * test goes beneath them to a reused SqlStatement. The comparison without case stands apart from
 * the fixture: it fills a table of its own on SQLite and on PostgreSQL in one run and holds the
 * second to the answers of the first.
 */
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "tests/platform/db/engines.h"
#include "tests/support/temp_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using namespace kwa::db;

namespace {

class QueryTest : public ::testing::TestWithParam<EngineKind>
{
protected:
    // The engine must be chosen before the database is opened, since the open depends on it. Every
    // expected count and sum below rests on the rows stored here, so a changed row means
    // recalculating them.
    void SetUp() override
    {
        KWA_USE_ENGINE(engine, GetParam(), root.path());
        db = Database::open(root.makeDir("data"));
        TableDef def;
        def.name = "Plu";
        // Only the text column passes a size; the other kinds keep 0. The longest name stored,
        // "O'Brien's; DROP", has 15 characters and so fits the 16 given to Name.
        auto field = [](const char *name, FieldKind kind, int size = 0) {
            FieldDef f;
            f.name = name;
            f.kind = kind;
            f.size = size;
            return f;
        };
        def.fields = {field("Poll Id", FieldKind::Long), field("PluCode", FieldKind::Long),
            field("Name", FieldKind::Alpha, 16), field("Count", FieldKind::Number),
            field("Total", FieldKind::Money), field("Sold", FieldKind::Date)};
        IndexDef primary;
        // The key is the pair, so one PluCode may recur in different polls, while a second row (1,
        // 10) is a key violation, which the error test relies on.
        primary.fields = {"Poll Id", "PluCode"};
        primary.options = ixPrimary;
        def.indexes = {primary};
        db->createTable(def);
        Table t(db, "Plu");
        t.open();
        // Three polls of the same two items, and an item only in poll 3.
        for (int poll = 1; poll <= 3; ++poll) {
            for (int code : {10, 20}) {
                t.append();
                t.fieldByName("Poll Id").setAsInteger(poll);
                t.fieldByName("PluCode").setAsInteger(code);
                t.fieldByName("Name").setAsString(code == 10 ? "Bread" : "Milk");
                t.fieldByName("Count").setAsFloat(poll);
                // Per row, poll 1 stores 1.5, poll 2 stores 3.0 and poll 3 stores 4.5, the same
                // for both items.
                t.fieldByName("Total").setAsFloat(poll * 1.5);
                t.fieldByName("Sold").setAsDate(QDate(2024, 1, poll));
                t.post();
            }
        }
        // Count, Total and Sold are left unset and stay null. This row gives the null sum, the one
        // empty Count and the name with quotes that later tests look for.
        t.append();
        t.fieldByName("Poll Id").setAsInteger(3);
        t.fieldByName("PluCode").setAsInteger(30);
        t.fieldByName("Name").setAsString("O'Brien's; DROP");
        t.post();
    }

    // Members are destroyed in reverse order: the fixture's hold on the database goes first, then
    // the engine scope, then the folder both were set up with. Keep this order when adding
    // members.
    TempRoot root;
    EngineScope engine;
    std::shared_ptr<Database> db;
};

} // namespace

TEST_P(QueryTest, SumsGroupedByKeyOverChosenPolls)
{
    Query q(db,
        "SELECT \"PluCode\", \"Name\", SUM(\"Count\") AS \"SUM OF Count\", SUM(\"Total\") AS \"SUM OF "
        "Total\" "
        "FROM \"Plu\" WHERE \"Poll Id\" IN (?, ?) GROUP BY \"PluCode\", \"Name\" ORDER BY \"PluCode\"");
    // Values added without a name fill the question marks from left to right, here polls 1 and 3;
    // poll 2 must stay out of the sums.
    q.addBindValue(1);
    q.addBindValue(3);
    q.open();
    EXPECT_EQ(q.fieldNames(), QStringList({"PluCode", "Name", "SUM OF Count", "SUM OF Total"}));
    // Fields are found by name whatever the case of the letters.
    EXPECT_EQ(q.fieldByName("pLuCoDe").kind(), FieldKind::Long);
    EXPECT_EQ(q.fieldByName("Name").kind(), FieldKind::Alpha);
    ASSERT_EQ(q.recordCount(), 3);
    ASSERT_TRUE(q.first());
    EXPECT_EQ(q.fieldByName("PluCode").asInteger(), 10);
    // Item 10 has Count 1 in poll 1 and 3 in poll 3, so 4; its Total is 1.5 + 4.5 = 6.
    EXPECT_DOUBLE_EQ(q.fieldByName("SUM OF Count").asFloat(), 4.0);
    EXPECT_DOUBLE_EQ(q.fieldByName("SUM OF Total").asFloat(), 6.0);
    EXPECT_TRUE(q.next());
    EXPECT_TRUE(q.next());
    // The third group is item 30, whose only row has no Count. SUM over nothing but nulls is null,
    // not 0.
    EXPECT_TRUE(q.fieldByName("SUM OF Count").isNull());
    // Running past the end sets eof but leaves the cursor so that one step back lands on the
    // second of the three rows, item 20, not on item 30 again.
    EXPECT_FALSE(q.next());
    EXPECT_TRUE(q.eof());
    EXPECT_TRUE(q.prior());
    EXPECT_EQ(q.fieldByName("PluCode").asInteger(), 20);
    // A query's result is read-only: setting a field raises.
    EXPECT_THROW(q.fieldByName("PluCode").setAsInteger(1), EDBEngineError);
}

TEST_P(QueryTest, ValuesAreBoundNeverSpliced)
{
    // A hostile text matches only itself and changes nothing.
    Query q(db, "SELECT count(*) FROM \"Plu\" WHERE \"Name\" = :name");
    for (const QString &hostile : {QStringLiteral("x' OR '1'='1"), QStringLiteral("O'Brien's; DROP")}) {
        // The same query is bound again and reopened, so the second round also shows that the new
        // value replaces the old one and the result is fetched anew.
        q.bindValue(":name", hostile);
        q.open();
        EXPECT_EQ(q.field(0).asInteger(), hostile.startsWith("O'") ? 1 : 0) << hostile.toStdString();
    }
    Query del(db, "DELETE FROM \"Plu\" WHERE \"Name\" = :n");
    // The name is given here without its colon and above with it; both forms reach the parameter.
    del.bindValue("n", "'; DROP TABLE \"Plu\"; --");
    EXPECT_EQ(del.exec(), 0);
    EXPECT_TRUE(db->tableExists("Plu"));

    // Dates bind in their stored form; a parameter without a value raises.
    Query byDate(db, "SELECT \"Poll Id\" FROM \"Plu\" WHERE \"Sold\" = ?1 AND \"PluCode\" = :code");
    // Positions in bindValue count from 0, so 0 fills ?1. The statement mixes a numbered and a
    // named parameter, and the date and code together pick the single row of poll 2, item 20.
    byDate.bindValue(0, QDate(2024, 1, 2));
    byDate.bindValue("code", 20);
    byDate.open();
    EXPECT_EQ(byDate.recordCount(), 1);
    EXPECT_EQ(byDate.fieldByName("Poll Id").asInteger(), 2);
    // The error must come when the query opens and must name the parameter left without a value,
    // rather than the query running with a null and finding no rows.
    Query missing(db, "SELECT * FROM \"Plu\" WHERE \"Poll Id\" = :id");
    try {
        missing.open();
        FAIL();
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrSql);
        EXPECT_TRUE(e.message().contains(":id"));
    }
}

TEST_P(QueryTest, WholeNumbersBoundInTurnToOneParameterComeBackAsBound)
{
    // Longer and shorter texts one after another in the same parameter: no
    // digit of the one before shows through.
    SqlStatement echo(*db, QStringLiteral("SELECT CAST(?1 AS BIGINT)"));
    // The order matters: lengths go from 14 digits to the 20 characters of the smallest 64-bit
    // number, down to one digit, up to 19 and down again. The first value is bound as text and 42
    // as a plain int, so changes of type are covered too.
    const QVariant given[] = {QVariant(QStringLiteral("12345678901234")), QVariant(std::numeric_limits<qint64>::min()),
        QVariant(qint64(7)), QVariant(std::numeric_limits<qint64>::max()), QVariant(qint64(-1)), QVariant(int(42)),
        QVariant(qint64(0))};
    for (const QVariant &value : given) {
        // SqlStatement counts its parameters from 1, unlike Query's bindValue, while its columns
        // count from 0.
        echo.bind(1, value);
        ASSERT_TRUE(echo.step());
        EXPECT_EQ(echo.column(0).toLongLong(), value.toLongLong()) << value.toString().toStdString();
        // The statement is reused, so it is reset after each row before the next value is bound.
        echo.reset();
    }
}

TEST_P(QueryTest, ExecRunsStatementsAndReportsErrors)
{
    Query q(db, "UPDATE \"Plu\" SET \"Total\" = \"Total\" * 2 WHERE \"Poll Id\" = :p");
    q.bindValue("p", 1);
    // exec returns the number of rows changed: poll 1 has two items.
    EXPECT_EQ(q.exec(), 2);
    Query sum(db,
        QStringLiteral("SELECT SUM(%1) FROM %2")
            .arg(Query::quoteIdentifier("Total"), Query::quoteIdentifier("Plu")));
    sum.open();
    // Poll 1's two totals doubled from 1.5 to 3.0, the others are as stored, and the null total of
    // item 30 is passed over: 21 in all.
    EXPECT_DOUBLE_EQ(sum.field(0).asFloat(), 3.0 + 3.0 + 3.0 + 3.0 + 4.5 + 4.5);

    EXPECT_EQ(Query::quoteIdentifier("a\"b"), "\"a\"\"b\"");
    Query bad(db, "SELECT nope FROM \"Plu\"");
    EXPECT_THROW(bad.open(), EDBEngineError);
    // The pair (1, 10) is already stored, and both engines must report it under the same code.
    Query dup(db, "INSERT INTO \"Plu\" (\"Poll Id\", \"PluCode\") VALUES (1, 10)");
    try {
        dup.exec();
        FAIL();
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrKeyViolation);
    }
    Query empty(db, "SELECT * FROM \"Plu\" WHERE 1 = 0");
    empty.open();
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.first());
    // The columns are known even when no row comes back.
    EXPECT_EQ(empty.fieldCount(), 6);
}

TEST_P(QueryTest, IsComparesEmptyValuesAsEqual)
{
    struct Case
    {
        const char *sql;
        QVariant value;
        int count;
    };
    // One row has no Count and six have one. In the last case PluCode is part of the key and never
    // null, so nothing matches; its lower-case "is not" checks that the operator is recognised in
    // either case.
    const Case cases[] = {
        {"SELECT count(*) FROM \"Plu\" WHERE \"Count\" IS ?", QVariant(), 1},
        {"SELECT count(*) FROM \"Plu\" WHERE \"Count\" IS NOT ?", QVariant(), 6},
        {"SELECT count(*) FROM \"Plu\" WHERE \"Name\" IS ?", QStringLiteral("Bread"), 3},
        {"SELECT count(*) FROM \"Plu\" WHERE (\"Name\" is not ?) AND \"PluCode\" IS ?", QStringLiteral("Milk"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        Query q(db, QString::fromUtf8(c.sql));
        q.addBindValue(c.value);
        // Only the last statement has a second parameter, which must be given a value too, here a
        // null.
        if (QString::fromUtf8(c.sql).contains("PluCode"))
            q.addBindValue(QVariant());
        q.open();
        EXPECT_EQ(q.field(0).asInteger(), c.count);
    }
}

namespace {

// What a table of texts answers without case on one engine: the texts in
// the order of a sort without case (ties by row), and for each text the
// rows equal to it without case.
struct NoCaseAnswers
{
    QStringList order;
    // Indexed like the texts given: equal[i] holds the row numbers matching text i, itself
    // included.
    std::vector<QList<int>> equal;
};

NoCaseAnswers noCaseAnswers(EngineKind kind, const QStringList &texts)
{
    TempRoot root;
    EngineScope engine;
    // The server is asked for only when the kind is PostgreSQL, so the SQLite run does not need
    // one.
    engine.use(kind, root.path(), kind == EngineKind::PostgreSQL ? PgServer::instance() : nullptr);
    auto db = Database::open(root.makeDir("data"));
    TableDef def;
    def.name = "Words";
    FieldDef name;
    name.name = "Name";
    name.kind = FieldKind::Alpha;
    name.size = 20;
    FieldDef id;
    id.name = "Id";
    id.kind = FieldKind::Long;
    def.fields = {id, name};
    IndexDef primary;
    primary.fields = {"Id"};
    primary.options = ixPrimary;
    def.indexes = {primary};
    db->createTable(def);
    Table t(db, "Words");
    t.open();
    for (int i = 0; i < texts.size(); ++i) {
        t.append();
        // The Id is the text's index in the list, so a sorted Id leads straight back to its text
        // and ties have a fixed order.
        t.fieldByName("Id").setAsInteger(i);
        t.fieldByName("Name").setAsString(texts[i]);
        t.post();
    }
    NoCaseAnswers answers;
    const QString column = Query::noCase(*db, Query::quoteIdentifier("Name"));
    Query sorted(db, QStringLiteral("SELECT \"Id\" FROM \"Words\" ORDER BY %1, \"Id\"").arg(column));
    sorted.open();
    for (bool more = sorted.first(); more; more = sorted.next())
        answers.order.append(texts[sorted.field(0).asInteger()]);
    for (const QString &text : texts) {
        // Both sides go through noCase, the column and the parameter alike; wrapping one side only
        // would compare a folded form with a raw one.
        Query same(db, QStringLiteral("SELECT \"Id\" FROM \"Words\" WHERE %1 = %2 ORDER BY \"Id\"")
                           .arg(column, Query::noCase(*db, QStringLiteral("?"))));
        same.addBindValue(text);
        same.open();
        QList<int> rows;
        for (bool more = same.first(); more; more = same.next())
            rows.append(same.field(0).asInteger());
        answers.equal.push_back(rows);
    }
    return answers;
}

QString visible(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out += c.unicode() < 32 || c.unicode() > 126 ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                                                      : QString(c);
    return out;
}

} // namespace

// Texts compared and sorted without case (the machine list's order, the
// inventory update's criteria) answer on the server as on SQLite, whose
// NOCASE folds the ASCII letters alone and compares every other character by
// its number: characters 0, 1 and 2 (stored on the server in another form),
// accented letters of Latin-1, trailing blanks, punctuation between the
// capitals and the small letters.
TEST(NoCaseTest, TheServerComparesAndSortsTextsWithoutCaseAsSQLiteDoes)
{
    // A server that is missing skips the test; one that is there but could not be used fails it,
    // so a broken setup does not pass unnoticed.
    if (!PgServer::instance()) {
        if (PgServer::missing())
            GTEST_SKIP() << PgServer::problem().toStdString();
        FAIL() << PgServer::problem().toStdString();
    }
    const QChar zero(0), one(1), two(2);
    // The checks at the end name texts by index (0, 2, 9 and 11), so new texts belong at the end
    // of the list.
    const QStringList texts = {QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("A") + zero,
        zero + QStringLiteral("A"), QStringLiteral("a") + one, QStringLiteral("A") + two, QString(one),
        QString(two), QString(zero), QStringLiteral("\u00C0"), QStringLiteral("\u00E0"), QStringLiteral("\u00C9t\u00E9"),
        QStringLiteral("\u00E9T\u00C9"), QStringLiteral("Z"), QStringLiteral("z"), QStringLiteral("_"),
        QStringLiteral("["), QStringLiteral("a "), QStringLiteral("A  "), QStringLiteral("\u00DF"),
        QStringLiteral("SS"), QStringLiteral("ss"), QStringLiteral("Bread"), QStringLiteral("bREAD"),
        QStringLiteral("Bread") + zero + QStringLiteral("x"), QStringLiteral("Bread") + one};
    const NoCaseAnswers lite = noCaseAnswers(EngineKind::SQLite, texts);
    const NoCaseAnswers server = noCaseAnswers(EngineKind::PostgreSQL, texts);
    const auto shown = [](const QStringList &list) {
        QStringList out;
        for (const QString &text : list)
            out.append(visible(text));
        return out.join(QLatin1Char('|')).toStdString();
    };
    EXPECT_EQ(shown(server.order), shown(lite.order));
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(server.equal[size_t(i)], lite.equal[size_t(i)]) << visible(texts[i]).toStdString();
    // SQLite's own answers, as the comparison above takes them.
    EXPECT_EQ(lite.equal[0], QList<int>({0, 1}));
    // "A" followed by character 0 equals only itself, so the text is not cut off at that character
    // and taken for "A".
    EXPECT_EQ(lite.equal[2], QList<int>({2}));
    EXPECT_EQ(lite.equal[9], QList<int>({9}));
    // Only the ASCII t would fold; the accented letters differ in case, so text 12 is no match.
    EXPECT_EQ(lite.equal[11], QList<int>({11}));
}

// Runs each QueryTest case once per engine; NoCaseTest is outside this because it needs both
// engines' answers in one test.
INSTANTIATE_TEST_SUITE_P(Engines, QueryTest, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL), engineLabel);
