/*
 * Tests the Table cursor against real databases: moving, searching, ranges, filters, master and
 * detail, editing, locks, signals and block reads. The tests are instantiated for SQLite and
 * PostgreSQL, on a fixture that opens a database in a temporary folder and can fill a small item
 * table. Most expectations are lists of item codes, collected by walking the cursor, so one list
 * shows order, direction and visibility together. Writing follows one path throughout: append or
 * edit, set fields, then post or cancel. Later tests compare the reads that leave the cursor alone
 * with what its own moves find.
 */
#include "platform/db/bulk_insert.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "tests/platform/db/table_defs.h"
#include "tests/platform/db/engines.h"
#include "tests/support/temp_root.h"

#include <QMap>
#include <QSignalSpy>

#include <algorithm>
#include <numeric>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kwa::db;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// An item table: primary on Code, a case-insensitive composite index on
// Name;Code and a descending index on Price.
TableDef itemsDef()
{
    TableDef def;
    def.name = QStringLiteral("Items");
    // Field positions are relied on below: Code is 0, Name is 1 and Price is 2, the number
    // expected in change signals. Code is required, while Name and Price may be null.
    def.fields = {fd("Code", FieldKind::Long, 0, true), fd("Name", FieldKind::Alpha, 10),
        fd("Price", FieldKind::Money)};
    def.indexes = {ix(QString(), {"Code"}, ixPrimary), ix("ByName", {"Name", "Code"}, ixCaseInsensitive),
        ix("ByPrice", {"Price"}, ixDescending)};
    return def;
}

// The poll index and one report table, as master and detail by "Poll Id".
TableDef pollsDef()
{
    TableDef def;
    def.name = QStringLiteral("AllPolls");
    def.fields = {fd("Poll Id", FieldKind::AutoInc), fd("EcrRptClass", FieldKind::Alpha, 32),
        fd("Report Name", FieldKind::Alpha, 24), fd("Poll Date", FieldKind::Timestamp)};
    def.indexes
        = {ix(QString(), {"Poll Id", "EcrRptClass"}, ixPrimary), ix("Report Name", {"Report Name"}, 0)};
    return def;
}

TableDef reportDef()
{
    // Here "Poll Id" is a plain Long, not a counter as in the master table, so a detail row can
    // take the master's number.
    TableDef def;
    def.name = QStringLiteral("Plu");
    def.fields = {fd("Poll Id", FieldKind::Long), fd("Memory Number", FieldKind::Long),
        fd("Name", FieldKind::Alpha, 16), fd("Count", FieldKind::Number), fd("Total", FieldKind::Money)};
    // The key begins with "Poll Id", so one poll's rows lie together and can be picked by the
    // leading field alone.
    def.indexes = {ix(QString(), {"Poll Id", "Memory Number"}, ixPrimary)};
    return def;
}

class TableTest : public ::testing::TestWithParam<EngineKind>
{
protected:
    void SetUp() override
    {
        // Chosen before the open below, which takes no engine argument.
        KWA_USE_ENGINE(engine, GetParam(), root.path());
        db = Database::open(root.makeDir("data"));
    }

    // Appends and posts one row. Passing an empty QVariant for name or price stores a null, which
    // the ordering tests use for their empty keys.
    void addItem(Table &t, qint64 code, const QVariant &name, const QVariant &price)
    {
        t.append();
        t.fieldByName("Code").setAsInt64(code);
        t.fieldByName("Name").setValue(name);
        t.fieldByName("Price").setValue(price);
        t.post();
    }

    // Items with names that differ in case, an empty name and equal prices.
    void fillItems()
    {
        db->createTable(itemsDef());
        Table t(db, "items.db");
        t.open();
        // The posting order matters: codes 5 and 1 share the price 2.5 and are told apart by
        // rowid, so 5 comes before 1 in the price index. Sorting these calls would change the
        // expected lists.
        addItem(t, 5, "beta", 2.5);
        addItem(t, 3, "Alpha", 1.0);
        addItem(t, 9, QVariant(), 7.0);
        addItem(t, 1, "BETA", 2.5);
        addItem(t, 7, "alpha", QVariant());
        addItem(t, 4, "Gamma", 3.0);
    }

    // Walks the whole visible set and returns the codes in order, forwards or backwards. It moves
    // the cursor to the far end, so a caller that needs a position must set it again afterwards.
    // With no rows visible, the first move fails and the list is empty.
    static QList<int> codes(Table &t, bool backwards = false)
    {
        QList<int> out;
        // The field is looked up once; the same handle then reads whatever row the cursor stands
        // on.
        Field code = t.fieldByName("Code");
        if (backwards) {
            for (bool ok = t.last(); ok; ok = t.prior())
                out.append(code.asInteger());
        } else {
            for (bool ok = t.first(); ok; ok = t.next())
                out.append(code.asInteger());
        }
        return out;
    }

    // Destroyed in reverse order: the database pointer, then the engine scope, then the folder.
    TempRoot root;
    EngineScope engine;
    std::shared_ptr<Database> db;
};

int codeOf(Table &t)
{
    return t.fieldByName("Code").asInteger();
}

} // namespace

TEST_P(TableTest, WalksEachIndexBothWaysInItsCollationAndDirection)
{
    fillItems();
    Table t(db, "Items");
    t.open();
    // Primary.
    EXPECT_THAT(codes(t), ElementsAre(1, 3, 4, 5, 7, 9));
    // Walking back must give the exact mirror of the forward list, which also checks how the moves
    // treat equal and null keys.
    EXPECT_THAT(codes(t, true), ElementsAre(9, 7, 5, 4, 3, 1));
    // Case-insensitive name, then code; the empty name first.
    t.setIndexName("byname");
    EXPECT_EQ(t.indexName(), "ByName");
    // Code 9 has no name; 3 and 7 are both "alpha" without case, 1 and 5 both "beta", and 4 is
    // "Gamma". Within equal names the code decides.
    EXPECT_THAT(codes(t), ElementsAre(9, 3, 7, 1, 5, 4));
    EXPECT_THAT(codes(t, true), ElementsAre(4, 5, 1, 7, 3, 9));
    // Descending price: equal prices by rowid, the empty price last.
    t.setIndexName("ByPrice");
    EXPECT_THAT(codes(t), ElementsAre(9, 4, 5, 1, 3, 7));
    // The ties turn round too: 1 now comes before 5, and the row without a price is first.
    EXPECT_THAT(codes(t, true), ElementsAre(7, 3, 1, 5, 4, 9));
    // Field names without a declared index order plainly.
    t.setIndexFieldNames("Name;Price");
    // Upper case sorts before lower case here: empty, "Alpha", "BETA", "Gamma", "alpha", "beta".
    EXPECT_THAT(codes(t), ElementsAre(9, 3, 1, 4, 7, 5));
}

TEST_P(TableTest, MovesAnswerAsTheObjectDriverExpects)
{
    db->createTable(itemsDef());
    Table t(db, "Items");
    t.open();
    // An empty table is at both ends at once, and each move answers false instead of raising an
    // error.
    EXPECT_TRUE(t.isEmpty());
    EXPECT_FALSE(t.first());
    EXPECT_FALSE(t.last());
    EXPECT_FALSE(t.next());
    EXPECT_TRUE(t.eof());
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.recordCount(), 0);

    addItem(t, 1, "a", 1);
    addItem(t, 2, "b", 2);
    EXPECT_TRUE(t.first());
    EXPECT_TRUE(t.bof());
    EXPECT_FALSE(t.eof());
    // A failed prior() on the first row answers false and leaves the cursor there, so the next()
    // after it reaches row 2.
    EXPECT_FALSE(t.prior());
    EXPECT_TRUE(t.next());
    // Stepping past the last row only sets eof; the row stays current and its fields can still be
    // read.
    EXPECT_FALSE(t.next());
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(codeOf(t), 2); // stays on the last row
    EXPECT_EQ(t.recordCount(), 2);
}

TEST_P(TableTest, FindKeyAndFindNearestOnLeadingFields)
{
    fillItems();
    Table t(db, "Items");
    t.open();
    t.setIndexName("ByName");
    struct Case
    {
        QVariantList key;
        bool found;
        int code; // the row found; the cursor stays where it was otherwise
    };
    const QList<Case> cases = {
        {{"ALPHA"}, true, 3}, // leading field, case ignored, first of two
        {{"alpha", 7}, true, 7}, // whole key
        {{"beta", 2}, false, 0}, {{"b"}, false, 0}, {{QVariant()}, true, 9}, // the empty name
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.first().toString().toStdString());
        t.first();
        // Noted after first(), so a failed search can be checked to leave the cursor on its row.
        const int before = codeOf(t);
        EXPECT_EQ(t.findKey(c.key), c.found);
        EXPECT_EQ(codeOf(t), c.found ? c.code : before);
    }
    // findNearest with a partial key lands on the first row at or after it.
    EXPECT_TRUE(t.findNearest({"beta", 2}));
    // The key "beta" with 2 lies between codes 1 and 5 of that name, so the next one up, 5, is
    // taken.
    EXPECT_EQ(codeOf(t), 5);
    EXPECT_TRUE(t.findNearest({"b"}));
    EXPECT_EQ(codeOf(t), 1);
    EXPECT_TRUE(t.findNearest({"zzz"}));
    // Nothing lies at or after "zzz", so the search ends on the last row of the index and still
    // answers true.
    EXPECT_EQ(codeOf(t), 4);
    // The index has two fields; a key of three values is refused, not cut short.
    EXPECT_THROW(t.findKey({"a", 1, 2}), EDBEngineError);
}

TEST_P(TableTest, RangesOnLeadingFieldsAndWholeKeys)
{
    fillItems();
    Table t(db, "Items");
    t.open();
    t.setIndexName("ByName");
    t.setRange({"ALPHA"}, {"beta"});
    // Bounds on the name alone take in both ends and ignore case, so both alphas and both betas
    // are inside.
    EXPECT_THAT(codes(t), ElementsAre(3, 7, 1, 5));
    EXPECT_EQ(t.recordCount(), 4);
    t.setRange({"alpha", 5}, {"beta", 1});
    // With whole keys the code counts as well: "alpha" with 3 falls before the start and "beta"
    // with 5 after the end, leaving 7 and 1.
    EXPECT_THAT(codes(t), ElementsAre(7, 1));
    EXPECT_TRUE(t.findKey({"beta"}));
    EXPECT_EQ(codeOf(t), 1);
    // "Gamma" is in the table but outside the range, and searches see only what the range shows.
    EXPECT_FALSE(t.findKey({"gamma"}));
    t.cancelRange();
    EXPECT_EQ(t.recordCount(), 6);

    t.setIndexName("ByPrice"); // descending: the range runs high to low
    // The start is the higher price because bounds follow the index order. Code 4 costs 3.0, and 5
    // and 1 cost 2.5.
    t.setRange({3.0}, {2.5});
    EXPECT_THAT(codes(t), ElementsAre(4, 5, 1));
}

TEST_P(TableTest, DetailFollowsTheMasterRow)
{
    db->createTable(pollsDef());
    db->createTable(reportDef());
    Table polls(db, "AllPolls.DB");
    polls.open();
    Table plu(db, "PLU");
    plu.open();
    // From here on plu shows only rows whose "Poll Id" equals that of the current row in polls.
    plu.setMasterSource(&polls, "Poll Id", "Poll Id");
    EXPECT_TRUE(plu.isEmpty()); // no master row

    for (int poll = 0; poll < 3; ++poll) {
        polls.append();
        polls.fieldByName("EcrRptClass").setAsString("tEcrRptKwa3000PLU");
        polls.post();
        // Poll 1 gets one row, poll 2 two and poll 3 three, so the detail's row count tells which
        // master row it follows.
        for (int m = 1; m <= poll + 1; ++m) {
            plu.append(); // takes the master's poll id
            plu.fieldByName("Memory Number").setAsInteger(m);
            plu.post();
        }
    }
    EXPECT_EQ(polls.fieldByName("Poll Id").asInteger(), 3);
    EXPECT_EQ(plu.recordCount(), 3);
    polls.first();
    // Only the master was moved; the detail follows without a call of its own.
    EXPECT_EQ(plu.recordCount(), 1);
    EXPECT_EQ(plu.fieldByName("Poll Id").asInteger(), 1);
    polls.next();
    EXPECT_EQ(plu.recordCount(), 2);
    // The master link does not shorten the key: both values, poll 2 and memory number 2, are
    // given.
    EXPECT_TRUE(plu.findKey({2, 2}));

    // Deleting a poll deletes its report rows first, through the detail.
    polls.events().beforeDelete = [&](Table &) {
        // The hook runs while polls still stands on the doomed row, so plu shows only that poll's
        // rows and the loop ends once they are gone. Deleting after the master row would find the
        // detail on another poll.
        while (!plu.isEmpty()) {
            plu.first();
            plu.deleteRecord();
        }
    };
    polls.deleteRecord();
    Query q(db, "SELECT \"Poll Id\", count(*) FROM \"Plu\" GROUP BY \"Poll Id\" ORDER BY 1");
    q.open();
    // Poll 2 has gone with its two rows, which leaves a group for poll 1 and one for poll 3.
    EXPECT_EQ(q.recordCount(), 2);
    // The query stands on its first row right after open(), so no first() is needed.
    EXPECT_EQ(q.field(0).asInteger(), 1);
    q.next();
    EXPECT_EQ(q.field(0).asInteger(), 3);
    EXPECT_EQ(polls.fieldByName("Poll Id").asInteger(), 3); // moved to the following poll
    EXPECT_EQ(plu.recordCount(), 3);
}

TEST_P(TableTest, BookmarksSurviveOtherRowsAndFailClearlyOnceDeleted)
{
    fillItems();
    Table t(db, "Items");
    t.open();
    t.findKey({4});
    const Bookmark b = t.bookmark();
    // Code 2 sorts before code 4, so the bookmarked row changes its place in the order. The
    // bookmark must hold on to the row, not to a position.
    addItem(t, 2, "new", 1);
    t.first();
    t.gotoBookmark(b);
    EXPECT_EQ(codeOf(t), 4);
    t.deleteRecord();
    // After a delete the cursor is on the following row in index order, here 5 after 4.
    EXPECT_EQ(codeOf(t), 5);
    // bookmarkValid answers without raising an error, so callers can ask before they jump.
    EXPECT_FALSE(t.bookmarkValid(b));
    try {
        t.gotoBookmark(b);
        FAIL() << "no error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrNoCurrentRecord);
        EXPECT_TRUE(e.message().contains("Items"));
    }
}

TEST_P(TableTest, EditingRunsTheEventsAndBeforeHooksVeto)
{
    db->createTable(itemsDef());
    Table t(db, "Items");
    t.open();
    QStringList log;
    DatasetEvents &ev = t.events();
    ev.beforeInsert = [&](Table &) { log << "beforeInsert"; };
    // Runs after the record is set up and before the caller writes to it, which makes it the place
    // for default values.
    ev.newRecord = [&](Table &tb) {
        log << "newRecord";
        tb.fieldByName("Price").setAsFloat(9.99);
    };
    ev.beforeEdit = [&](Table &) { log << "beforeEdit"; };
    // A before hook refuses an action by throwing. The error reaches the caller of post(), and the
    // record stays as typed.
    ev.beforePost = [&](Table &tb) {
        log << "beforePost";
        if (tb.fieldByName("Name").asString() == "veto")
            throw EDBEngineError(ErrGeneral, "vetoed");
    };
    ev.afterPost = [&](Table &) { log << "afterPost"; };
    ev.beforeCancel = [&](Table &) { log << "beforeCancel"; };
    ev.afterCancel = [&](Table &) { log << "afterCancel"; };
    ev.beforeDelete = [&](Table &tb) {
        log << "beforeDelete";
        if (tb.fieldByName("Code").asInteger() == 1)
            throw EDBEngineError(ErrGeneral, "keep");
    };
    ev.afterDelete = [&](Table &) { log << "afterDelete"; };

    t.append();
    EXPECT_EQ(t.state(), Table::Insert);
    EXPECT_DOUBLE_EQ(t.fieldByName("Price").asFloat(), 9.99);
    t.fieldByName("Code").setAsInteger(1);
    t.fieldByName("Name").setAsString("veto");
    EXPECT_THROW(t.post(), EDBEngineError);
    EXPECT_EQ(t.state(), Table::Insert); // still editable
    // The same pending record is corrected and posted again, with no second append().
    t.fieldByName("Name").setAsString("one");
    t.post();
    EXPECT_EQ(t.state(), Table::Browse);
    // "beforePost" stands twice, for the refused and the successful post, while "afterPost" stands
    // once, for the row really stored.
    EXPECT_EQ(log, QStringList({"beforeInsert", "newRecord", "beforePost", "beforePost", "afterPost"}));

    log.clear();
    t.edit();
    t.fieldByName("Name").setAsString("changed");
    t.cancel();
    // cancel() brings back the stored value "one" and drops "changed".
    EXPECT_EQ(t.fieldByName("Name").asString(), "one");
    EXPECT_THROW(t.deleteRecord(), EDBEngineError);
    EXPECT_EQ(t.recordCount(), 1);
    // The refused delete logs "beforeDelete" without "afterDelete", and the row is still counted.
    EXPECT_EQ(log, QStringList({"beforeEdit", "beforeCancel", "afterCancel", "beforeDelete"}));

    // A before hook that throws leaves nothing changed.
    ev.beforeInsert = [](Table &) { throw EDBEngineError(ErrGeneral, "no inserts"); };
    EXPECT_THROW(t.append(), EDBEngineError);
    EXPECT_EQ(t.state(), Table::Browse);

    // Not editing.
    try {
        // Writing to a field needs edit() or append() first; in browse state it raises
        // ErrNotEditing and changes nothing.
        t.fieldByName("Name").setAsString("x");
        FAIL();
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrNotEditing);
    }
    EXPECT_THROW(t.post(), EDBEngineError);
}

TEST_P(TableTest, DataChangeAndScrollSignals)
{
    fillItems();
    Table t(db, "Items");
    t.open();
    QList<int> changes;
    int scrolls = 0;
    // Set after open(), so the signals of opening are not in the counts. The number passed is the
    // changed field's position, or -1 when the whole record changed.
    t.events().dataChange = [&](Table &, int field) { changes << field; };
    t.events().afterScroll = [&](Table &) { ++scrolls; };
    t.first();
    t.next();
    t.edit();
    t.fieldByName("Price").setAsFloat(1);
    t.post();
    // Only first() and next() scroll. Editing and posting keep the cursor on its row.
    EXPECT_EQ(scrolls, 2);
    // In order: first, next and edit each report the whole record, Price reports its position 2,
    // and the post reports the whole record again.
    EXPECT_THAT(changes, ElementsAre(-1, -1, -1, 2, -1));
}

TEST_P(TableTest, AutoIncrementKeyViolationAndTransactions)
{
    db->createTable(pollsDef());
    db->createTable(reportDef());
    Table polls(db, "AllPolls");
    polls.open();
    polls.append();
    polls.fieldByName("EcrRptClass").setAsString("A");
    // The counter field cannot be set by the caller; its number comes with the post.
    EXPECT_THROW(polls.fieldByName("Poll Id").setAsInteger(7), EDBEngineError);
    polls.post();
    EXPECT_EQ(polls.fieldByName("Poll Id").asInteger(), 1);

    // A key violation keeps the record in insert state for a retry or cancel.
    Table plu(db, "Plu");
    plu.open();
    // The first round stores key (1, 1). The second tries it again, is refused, and then goes in
    // as (1, 2).
    for (int attempt = 0; attempt < 2; ++attempt) {
        plu.append();
        plu.fieldByName("Poll Id").setAsInteger(1);
        plu.fieldByName("Memory Number").setAsInteger(1);
        if (attempt == 0) {
            plu.post();
            continue;
        }
        try {
            plu.post();
            FAIL() << "duplicate key posted";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrKeyViolation);
        }
        EXPECT_EQ(plu.state(), Table::Insert);
        plu.fieldByName("Memory Number").setAsInteger(2);
        plu.post();
    }
    EXPECT_EQ(plu.recordCount(), 2);

    // A poll row and its report rows commit together or not at all.
    for (bool keep : {false, true}) {
        // The rollback round comes first, so its counts must stay at one poll and two report rows;
        // the commit round then adds one to each.
        db->startTransaction();
        polls.append();
        polls.fieldByName("EcrRptClass").setAsString("B");
        polls.post();
        // Read after the post, as the number is only known then. The report row needs it for its
        // key.
        const int id = polls.fieldByName("Poll Id").asInteger();
        plu.append();
        plu.fieldByName("Poll Id").setAsInteger(id);
        plu.fieldByName("Memory Number").setAsInteger(1);
        plu.post();
        if (keep)
            db->commit();
        else
            db->rollback();
        EXPECT_EQ(polls.recordCount(), keep ? 2 : 1);
        EXPECT_EQ(plu.recordCount(), keep ? 3 : 2);
    }
    polls.last();
    // Only a lower bound is checked, because the number given out in the rolled back round may or
    // may not be used again.
    EXPECT_GE(polls.fieldByName("Poll Id").asInteger(), 2);
}

TEST_P(TableTest, TypedFieldsRoundTrip)
{
    TableDef def;
    def.name = "Kinds";
    def.fields = {fd("Id", FieldKind::AutoInc), fd("Code", FieldKind::Alpha, 4, true),
        fd("Memo", FieldKind::Memo), fd("Obj", FieldKind::Blob), fd("Flag", FieldKind::Logical),
        fd("Day", FieldKind::Date), fd("At", FieldKind::Time), fd("Stamp", FieldKind::Timestamp),
        fd("Small", FieldKind::Short), fd("Amount", FieldKind::Money)};
    def.indexes = {ix(QString(), {"Id"}, ixPrimary)};
    db->createTable(def);
    Table t(db, "Kinds");
    t.open();
    t.append();
    try {
        // Code is required and still empty, so the post fails and names the field. The record
        // remains in insert state, and the lines below go on filling it without another append().
        t.post();
        FAIL();
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrRequiredField);
        EXPECT_TRUE(e.message().contains("Code"));
    }
    // The length is passed because the bytes include a zero, where a plain C string would end.
    const QByteArray object("TPF0\0\x01\xff rest", 11);
    t.fieldByName("code").setAsString("ABCDEFG"); // cut to 4
    t.fieldByName("Memo").setAsString(QString(5000, QChar('m')));
    t.fieldByName("Obj").setAsBytes(object);
    t.fieldByName("Flag").setAsBool(true);
    t.fieldByName("Day").setAsDate(QDate(2024, 1, 31));
    t.fieldByName("At").setAsTime(QTime(9, 5, 7));
    t.fieldByName("Stamp").setAsDateTime(QDateTime(QDate(2024, 1, 31), QTime(18, 0)));
    t.fieldByName("Amount").setAsString("12.5");
    // 40000 is above 32767, the most a 16-bit number holds. The refused value must not stay
    // behind: Small is null when read back.
    EXPECT_THROW(t.fieldByName("Small").setAsInteger(40000), EDBEngineError);
    // A text that is no number is refused, and the 12.5 set before it remains.
    EXPECT_THROW(t.fieldByName("Amount").setAsString("twelve"), EDBEngineError);
    t.post();

    // A second cursor reads the row back, so the values come from storage and not from the edit
    // buffer.
    Table u(db, "Kinds");
    u.open();
    EXPECT_EQ(u.fieldByName("Code").asString(), "ABCD");
    EXPECT_EQ(u.fieldByName("Memo").asString().size(), 5000);
    EXPECT_EQ(u.fieldByName("Obj").asBytes(), object);
    EXPECT_TRUE(u.fieldByName("Flag").asBool());
    EXPECT_EQ(u.fieldByName("Flag").asString(), "True");
    EXPECT_EQ(u.fieldByName("Day").asDate(), QDate(2024, 1, 31));
    // Dates read as numbers count days from 30 December 1899, which makes 31 January 2024 day
    // 45322.
    EXPECT_DOUBLE_EQ(u.fieldByName("Day").asFloat(), 45322.0);
    EXPECT_EQ(u.fieldByName("At").asTime(), QTime(9, 5, 7));
    // The time is the fraction of the day: 18:00 is 18/24, or 0.75.
    EXPECT_DOUBLE_EQ(u.fieldByName("Stamp").asFloat(), 45322.75);
    EXPECT_EQ(u.fieldByName("Stamp").asDateTime(), QDateTime(QDate(2024, 1, 31), QTime(18, 0)));
    EXPECT_DOUBLE_EQ(u.fieldByName("Amount").asFloat(), 12.5);
    EXPECT_TRUE(u.fieldByName("Small").isNull());
    // A null reads as 0 through the typed getter, so only isNull() tells it from a stored zero.
    EXPECT_EQ(u.fieldByName("Small").asInteger(), 0);
    EXPECT_THROW(u.fieldByName("Nope"), EDBEngineError);
    // The two lookups differ on an unknown name: fieldByName raises an error, while findField
    // gives back an invalid field to test.
    EXPECT_FALSE(u.findField("Nope").isValid());

    // Stored forms as the storage contract has them (in SQLite's own words).
    if (GetParam() != EngineKind::SQLite)
        return;
    Query q(db, "SELECT typeof(\"Day\"), typeof(\"At\"), \"At\", typeof(\"Obj\"), \"Flag\" FROM \"Kinds\"");
    q.open();
    EXPECT_EQ(q.field(0).asString(), "real");
    EXPECT_EQ(q.field(1).asString(), "integer");
    // Times are stored as milliseconds since midnight: 9:05:07 is 32707 seconds, or 32707000.
    EXPECT_EQ(q.field(2).asInt64(), (9 * 3600 + 5 * 60 + 7) * 1000);
    EXPECT_EQ(q.field(3).asString(), "blob");
    EXPECT_EQ(q.field(4).asInteger(), 1);
}

TEST_P(TableTest, TextHooksShapeDisplayAndInput)
{
    fillItems();
    Table t(db, "Items");
    t.open();
    Field price = t.fieldByName("Price");
    // The flag tells the two uses apart: displayText() asks for the text to show, text() for the
    // one to edit. For 2.5 they give "$2.50" and "2.5".
    price.setOnGetText([](const Field &f, bool display) {
        return display ? QStringLiteral("$%1").arg(f.asFloat(), 0, 'f', 2) : QString::number(f.asFloat());
    });
    // The counterpart for input: it takes off the "$" before converting, so a text in the
    // displayed form can be typed back in.
    price.setOnSetText(
        [](Field &f, const QString &text) { f.setAsFloat(QString(text).remove('$').toDouble()); });
    t.findKey({5});
    EXPECT_EQ(price.displayText(), "$2.50");
    EXPECT_EQ(price.text(), "2.5");
    t.edit();
    price.setText("$4.25");
    t.post();
    EXPECT_DOUBLE_EQ(price.asFloat(), 4.25);
    t.edit();
    t.fieldByName("Name").setText("");
    // An empty text typed into a field is stored as null, not as an empty string.
    EXPECT_TRUE(t.fieldByName("Name").isNull());
    t.cancel();
}

TEST_P(TableTest, LocateAndFilters)
{
    fillItems();
    Table t(db, "Items");
    t.open();
    // The names are "Alpha" and "alpha", so without the option no case matches "ALPHA".
    EXPECT_FALSE(t.locate("Name", "ALPHA"));
    EXPECT_TRUE(t.locate("Name", "ALPHA", loCaseInsensitive));
    // Codes 3 and 7 both match without case; the first in the current order is taken, here the
    // primary one.
    EXPECT_EQ(codeOf(t), 3);
    EXPECT_FALSE(t.locate("Name", "gam", loPartialKey));
    EXPECT_TRUE(t.locate("Name", "Gam", loPartialKey));
    EXPECT_EQ(codeOf(t), 4);
    EXPECT_TRUE(t.locate(QStringList {"Name", "Price"}, {"beta", 2.5}, loCaseInsensitive));
    // Codes 1 and 5 both carry "beta" without case and the price 2.5, and 1 comes first by primary
    // key.
    EXPECT_EQ(codeOf(t), 1);

    t.setFilter("Price = 2.5");
    t.setFiltered(true);
    EXPECT_THAT(codes(t), ElementsAre(1, 5));
    t.setFilter("[Name] = 'Gamma'");
    EXPECT_THAT(codes(t), ElementsAre(4));
    t.setFilter("Price <> null");
    // Comparing with null leaves out code 7, the only one without a price.
    EXPECT_EQ(t.recordCount(), 5);
    // The expression is checked when it is set, so an unknown field fails here and not at the next
    // move.
    EXPECT_THROW(t.setFilter("Nope = 1"), EDBEngineError);
    // Only the expression is cleared. Filtering itself stays switched on and applies to the
    // predicate set next.
    t.setFilter(QString());

    // A predicate over the record, also for counts, searches and deletes.
    t.setFilterPredicate([](Table &tb) { return tb.fieldByName("Code").asInteger() % 2 == 1; });
    EXPECT_THAT(codes(t), ElementsAre(1, 3, 5, 7, 9));
    EXPECT_THAT(codes(t, true), ElementsAre(9, 7, 5, 3, 1));
    EXPECT_EQ(t.recordCount(), 5);
    EXPECT_FALSE(t.findKey({4}));
    // Code 4 exists but the predicate hides it. An exact search therefore fails, while the nearest
    // one goes on to the next visible row, 5.
    EXPECT_TRUE(t.findNearest({4}));
    EXPECT_EQ(codeOf(t), 5);
    t.deleteRecord();
    // The row after a delete is also looked for among the visible ones, so 7 follows 5.
    EXPECT_EQ(codeOf(t), 7);
    t.setFiltered(false);
    // With filtering off, code 4 is back; 5 is gone because it was really deleted.
    EXPECT_THAT(codes(t), ElementsAre(1, 3, 4, 7, 9));
}

// Every character a register's text may hold (the 256 of its code page
// as read, the zero character first, and the code page's own above them) is
// stored and read back as it came, through a cursor's posts, a bulk append
// and copies to and from another engine's database, and is found, ordered
// and ranged by as the characters' numbers order it.
TEST_P(TableTest, EveryCharacterOfARegisterTextIsStoredFoundAndOrderedAsItCame)
{
    TableDef def;
    def.name = QStringLiteral("Texts");
    def.fields = {fd("Code", FieldKind::Long, 0, true), fd("Name", FieldKind::Alpha, 24)};
    def.indexes = {ix(QString(), {"Code"}, ixPrimary), ix("ByName", {"Name", "Code"}, 0)};
    db->createTable(def);

    QList<QString> texts;
    // Each text's position in the list is also its Code. For these first 256 that is the
    // character's number, so code 1 is "A", character 1, "z".
    for (int c = 0; c < 256; ++c)
        texts.append(QStringLiteral("A") + QChar(c) + QStringLiteral("z"));
    for (const char16_t c : std::u16string_view(u"\u20ac\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160"
                                                 u"\u2039\u0152\u017d\u2018\u2019\u201c\u201d\u2022\u2013\u2014"
                                                 u"\u02dc\u2122\u0161\u203a\u0153\u017e\u0178"))
        texts.append(QStringLiteral("A") + QChar(c) + QStringLiteral("z"));
    // A name padded with zero bytes, as a register sends it; zeros and ones
    // side by side; the zero character alone; a text and its prefixes.
    texts.append(QString::fromUtf8("PAD\0\0\0\0", 7));
    // Lengths are given explicitly, as each of these would otherwise end at its first zero
    // character.
    texts.append(QString::fromUtf8("\1\1\0\1\2", 5));
    texts.append(QString::fromUtf8("\0", 1));
    texts.append(QString::fromUtf8("\0\0", 2));
    texts.append(QStringLiteral("A"));
    texts.append(QString::fromUtf8("A\0", 2));

    // The first half through a cursor's posts, the rest in one bulk append.
    const qsizetype half = texts.size() / 2;
    {
        Table t(db, "Texts");
        t.open();
        for (qsizetype i = 0; i < half; ++i) {
            t.append();
            t.fieldByName("Code").setAsInt64(i);
            t.fieldByName("Name").setAsString(texts[i]);
            t.post();
        }
    }
    // One flat list: the values of a row follow each other in field order, so every row takes two
    // entries.
    std::vector<QVariant> rows;
    for (qsizetype i = half; i < texts.size(); ++i) {
        rows.emplace_back(qint64(i));
        rows.emplace_back(texts[i]);
    }
    // There are 289 texts: 256, then 27 from above the code page's first 256 numbers, then 6
    // special ones. The cursor posts 144, and the bulk append must report the other 145.
    ASSERT_EQ(appendStoredRows(*db, "Texts", def.fields, rows), qint64(texts.size() - half));

    const auto namesIn = [&](const std::shared_ptr<Database> &from) {
        Table t(from, "Texts");
        t.open();
        // Names are put back by Code, so the result does not depend on the walking order, and a
        // row that was not stored leaves an empty entry that fails the comparison.
        QList<QString> names(texts.size());
        for (bool ok = t.first(); ok; ok = t.next())
            names[t.fieldByName("Code").asInteger()] = t.fieldByName("Name").asString();
        return names;
    };
    EXPECT_EQ(namesIn(db), texts);

    // Found by a cursor, by SQL and by a key; walked and ranged in the order
    // of the characters' numbers (SQLite's order).
    Table t(db, "Texts");
    t.open();
    Query select(db, QStringLiteral("SELECT \"Code\", \"Name\" FROM \"Texts\" WHERE \"Name\" = ?"));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(t.locate("Name", texts[i]) && codeOf(t) == i) << i;
        // One query is used for all texts: bind, open, read, close. It is closed before the next
        // value is bound.
        select.bindValue(0, texts[i]);
        select.open();
        EXPECT_EQ(select.field(0).asInteger(), i) << i;
        EXPECT_EQ(select.field(1).asString(), texts[i]) << i;
        select.close();
    }
    EXPECT_TRUE(t.locate("Name", QString::fromUtf8("pad\0\0\0\0", 7), loCaseInsensitive));
    // The six special texts close the list, so counting from its end finds them: size minus 6 is
    // the padded name, size minus 5 the zeros and ones.
    EXPECT_EQ(t.fieldByName("Name").asString(), texts[texts.size() - 6]);
    // The leading characters of a text: the first row in the key's order.
    // (SQLite's own text functions end a text at a zero character, so there
    // leading characters are looked for up to the first one only.)
    EXPECT_TRUE(t.locate("Name", QString::fromUtf8("\1\1", 2), loPartialKey));
    EXPECT_EQ(t.fieldByName("Name").asString(), texts[texts.size() - 5]);
    EXPECT_TRUE(t.locate("Name", QString::fromUtf8("a\1", 2), loPartialKey | loCaseInsensitive));
    // Without case "a" also stands for "A", so the prefix finds "A", character 1, "z" at code 1.
    EXPECT_EQ(codeOf(t), 1);
    if (GetParam() == EngineKind::PostgreSQL) {
        EXPECT_TRUE(t.locate("Name", QString::fromUtf8("\1\1\0", 3), loPartialKey));
        EXPECT_EQ(t.fieldByName("Name").asString(), texts[texts.size() - 5]);
        EXPECT_TRUE(t.locate("Name", QString::fromUtf8("A\0", 2), loPartialKey));
        // Both code 0 and the last text begin with "A" and a zero; the lower code comes first in
        // the primary order.
        EXPECT_EQ(codeOf(t), 0);
    }

    QList<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    // QString compares by the characters' numbers, without a language's rules, which is the order
    // expected of the index. The texts all differ, so there is no tie to settle.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return texts[a] < texts[b]; });
    t.setIndexName("ByName");
    EXPECT_EQ(codes(t), order);
    EXPECT_TRUE(t.findKey({QString::fromUtf8("A\0", 2)}));
    // A whole key must match to its end: neither "A" alone nor the longer text with "z" may answer
    // for "A" and a zero.
    EXPECT_EQ(t.fieldByName("Name").asString(), QString::fromUtf8("A\0", 2));
    const QString from = QString::fromUtf8("A\0z", 3);
    const QString to = QString::fromUtf8("A\2", 2);
    QList<int> ranged;
    // Works out the expected range with the same comparison as the sort. "A", zero, "z" and "A",
    // 1, "z" are inside; "A", zero lies before the start, and "A", 2, "z" after the end because it
    // is longer than the bound.
    for (int code : std::as_const(order))
        if (!(texts[code] < from) && !(to < texts[code]))
            ranged.append(code);
    // Makes sure the comparison below is not made between empty lists.
    ASSERT_EQ(ranged.size(), 2);
    t.setRange({from}, {to});
    EXPECT_EQ(codes(t), ranged);
    t.cancelRange();

    // Copied into a database of SQLite in memory and from it into another
    // folder of this engine, as a backup and its restore go.
    const std::shared_ptr<Database> memory = Database::openInMemory();
    db->copyTable("Texts", *memory);
    EXPECT_EQ(namesIn(memory), texts);
    const std::shared_ptr<Database> restored = Database::open(root.makeDir("restored"));
    memory->copyTable("Texts", *restored);
    EXPECT_EQ(namesIn(restored), texts);
}

TEST_P(TableTest, TwoCursorsSeeEachOtherAndConflictOnRowLocks)
{
    fillItems();
    Table a(db, "Items");
    Table b(db, "Items");
    a.open();
    b.open();
    addItem(a, 20, "late", 1);
    // The row posted through a is counted by b at once, six plus one, without a refresh.
    EXPECT_EQ(b.recordCount(), 7);
    EXPECT_TRUE(b.findKey({20}));

    a.findKey({20});
    // edit() locks the row until post; a second cursor on the same row counts as another user.
    a.edit();
    a.fieldByName("Name").setAsString("edited");
    EXPECT_FALSE(b.lockRow());
    try {
        b.edit();
        FAIL();
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrRecordLocked);
        EXPECT_TRUE(e.message().contains("Record locked by another user"));
    }
    EXPECT_THROW(b.deleteRecord(), EDBEngineError);
    a.post(); // releases the lock
    // A row b already holds is not updated by a's post, so it is read again before the comparison.
    b.refresh();
    EXPECT_EQ(b.fieldByName("Name").asString(), "edited");
    EXPECT_TRUE(b.lockRow());
    EXPECT_TRUE(b.lockRow()); // held by this cursor: still true
    EXPECT_FALSE(a.lockRow());
    b.edit();
    b.post(); // a lock taken by lockRow stays after the post
    // The lock came from lockRow() and not from edit(), so the post does not end it; unlockRow()
    // has to.
    EXPECT_FALSE(a.lockRow());
    b.unlockRow();
    EXPECT_TRUE(a.lockRow());
    a.close(); // closing drops its locks
    EXPECT_TRUE(b.lockRow());
}

TEST_P(TableTest, ExclusiveOpenWithinOneProcess)
{
    fillItems();
    Table a(db, "Items");
    Table b(db, "Items");
    a.open();
    try {
        // The argument asks for exclusive use, which fails as long as any other cursor has the
        // table open, even in the same process.
        b.open(true);
        FAIL();
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrTableLocked);
    }
    a.close();
    b.open(true);
    // It works the other way as well: an exclusive open keeps out ordinary ones until it is
    // closed.
    EXPECT_THROW(a.open(), EDBEngineError);
    b.close();
    a.open();
}

TEST_P(TableTest, IndexesByNameAndErrors)
{
    fillItems();
    Table t(db, "Items");
    // The primary index is declared without a name. Naming it here lets it be selected and
    // reported like the others.
    t.setPrimaryIndexName("ByCode");
    t.open();
    EXPECT_EQ(t.indexName(), "ByCode");
    t.findKey({3});
    t.setIndexName("ByName"); // the cursor keeps its row
    EXPECT_EQ(codeOf(t), 3);
    EXPECT_TRUE(t.next());
    // The index decides what follows: after 3 comes 7, the other "alpha", where the primary order
    // would give 4.
    EXPECT_EQ(codeOf(t), 7);
    EXPECT_EQ(t.indexFieldNames(), "Name;Code");
    t.setIndexName("bycode");
    EXPECT_EQ(t.indexName(), "ByCode");
    EXPECT_THAT(codes(t), ElementsAre(1, 3, 4, 5, 7, 9));
    try {
        t.setIndexName("Missing");
        FAIL();
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrNoSuchIndex);
    }
    // A failed switch leaves the index that was in use.
    EXPECT_EQ(t.indexName(), "ByCode");

    Table missing(db, "NoSuchTable.DB");
    try {
        missing.open();
        FAIL();
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrNoSuchTable);
        EXPECT_TRUE(e.message().contains("NoSuchTable"));
    }
    try {
        // This cursor's open failed, so a move must report that the table is not open instead of
        // answering false.
        missing.first();
        FAIL();
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrNotOpen);
    }
}

TEST_P(TableTest, DeletingEveryRowFromTheFirst)
{
    fillItems();
    Table t(db, "Items");
    t.open();
    t.setIndexName("ByName");
    int deleted = 0;
    t.first();
    // There is no next() in the loop, because a delete already puts the cursor on the following
    // row; a step more would skip rows. After the last delete no row is left and eof() ends it.
    while (!t.eof()) {
        t.deleteRecord();
        ++deleted;
    }
    EXPECT_EQ(deleted, 6);
    EXPECT_TRUE(t.isEmpty());
    EXPECT_FALSE(t.hasCurrentRow());
}

namespace {

// The cursor emits its signals only once something listens; every listener
// that connects, also after rows were posted, sees every change.
// An open of a table known to be empty leaves the cursor as an open that
// reads it: on no row, at both ends, with the same signals; the table then
// takes rows as any other.
TEST_P(TableTest, AnOpenOfAnEmptyTableWithoutAReadEndsAsAnOpen)
{
    db->createTable(pollsDef());
    // What an outside observer can tell about an open. The defaulted comparison covers each
    // member, so a field added here is compared too.
    struct Seen
    {
        bool bof = false;
        bool eof = false;
        Table::State state = Table::Inactive;
        int opened = 0;
        int states = 0;
        int scrolls = 0;
        QList<int> fields;
        bool operator==(const Seen &) const = default;
    };
    const auto openAndWatch = [&](bool read) {
        Table t(db, "AllPolls");
        // The spies are attached before the open, as its signals are what is being recorded.
        QSignalSpy openSpy(&t, &Table::opened);
        QSignalSpy stateSpy(&t, &Table::stateChanged);
        QSignalSpy scrollSpy(&t, &Table::scrolled);
        QSignalSpy fieldSpy(&t, &Table::fieldChanged);
        if (read)
            t.open();
        else
            t.openEmpty();
        // Taken before any row goes in, so the counts belong to the open alone. Values follow the
        // declaration order of the struct, and the field list is filled in just below.
        Seen seen {t.bof(), t.eof(), t.state(), int(openSpy.count()), int(stateSpy.count()),
            int(scrollSpy.count()), {}};
        for (const QList<QVariant> &args : std::as_const(fieldSpy))
            seen.fields.append(args.at(0).toInt());
        EXPECT_TRUE(t.fieldByName("Report Name").isNull());
        // Rows go in and are found; the counter starts at 1.
        t.append();
        t.fieldByName("EcrRptClass").setAsString("Plu");
        t.post();
        EXPECT_EQ(t.fieldByName("Poll Id").asInteger(), 1);
        EXPECT_TRUE(t.first());
        EXPECT_EQ(t.fieldByName("EcrRptClass").asString(), QStringLiteral("Plu"));
        t.close();
        // Leaves the table empty for the second run, which again expects the counter to give 1.
        db->emptyTable("AllPolls");
        return seen;
    };
    const Seen read = openAndWatch(true);
    const Seen unread = openAndWatch(false);
    EXPECT_TRUE(read.bof && read.eof);
    EXPECT_EQ(read.state, Table::Browse);
    EXPECT_EQ(read.scrolls, 1);
    // Compares openEmpty() with open() as a whole; the counts are printed because the struct has
    // no text form of its own.
    EXPECT_TRUE(unread == read) << unread.scrolls << " " << unread.states << " " << unread.fields.size();
}

TEST_P(TableTest, SignalsReachListenersConnectedAtAnyTime)
{
    db->createTable(itemsDef());
    Table t(db, "Items");
    t.open();
    addItem(t, 1, "before", 1.0); // nobody listens yet

    QSignalSpy fieldSpy(&t, &Table::fieldChanged);
    QSignalSpy stateSpy(&t, &Table::stateChanged);
    QSignalSpy postSpy(&t, &Table::posted);
    int lambdaPosts = 0;
    // A plain connection is counted next to the spy, so both ways of listening are covered.
    QObject::connect(&t, &Table::posted, [&lambdaPosts] { ++lambdaPosts; });

    t.append();
    t.fieldByName("Code").setAsInt64(2);
    t.fieldByName("Name").setAsString("after");
    t.fieldByName("Price").setAsFloat(2.0);
    t.post();

    QList<int> fields;
    for (const QList<QVariant> &args : std::as_const(fieldSpy))
        fields.append(args.at(0).toInt());
    EXPECT_THAT(fields, ElementsAre(-1, 0, 1, 2, -1)); // new record, three fields, posted record
    // Setting three fields causes no change of state; only append() and post() do.
    EXPECT_EQ(stateSpy.count(), 2); // into insert, back to browse
    EXPECT_EQ(postSpy.count(), 1);
    EXPECT_EQ(lambdaPosts, 1);
}

} // namespace

TEST_P(TableTest, ReadRowsWalksTheRowsTheCursorWalks)
{
    fillItems();
    Table t(db, "Items");
    t.open();
    const int code = t.fieldByName("Code").index();
    // A null starting record means from the beginning of the current view, and the count is an
    // upper limit.
    auto read = [&](int count) {
        QList<int> out;
        for (const Record &r : t.readRows(nullptr, count))
            out.append(r.values.at(code).toInt());
        return out;
    };
    auto afterFirstTwo = [&] {
        QList<int> out;
        const std::vector<Record> head = t.readRows(nullptr, 2);
        // The last record of one block is the starting point for the next, which begins with the
        // row after it. If the first block is empty, reading starts at the beginning.
        for (const Record &r : t.readRows(head.empty() ? nullptr : &head.back(), 100))
            out.append(r.values.at(code).toInt());
        return out;
    };
    // Each order with its collation, direction and empty fields, a range,
    // a filter expression and a predicate: the rows come as the cursor's
    // moves find them, and the cursor stays where it was.
    const std::vector<std::pair<const char *, std::function<void()>>> views {
        {"primary", [] { }},
        {"case-insensitive composite", [&] { t.setIndexName("ByName"); }},
        {"descending with equal and empty keys", [&] { t.setIndexName("ByPrice"); }},
        {"range", [&] {
             t.setIndexName("ByName");
             t.setRange({"ALPHA"}, {"beta"});
         }},
        {"filter expression", [&] {
             t.setFilter("Price = 2.5");
             t.setFiltered(true);
         }},
        {"predicate", [&] {
             t.setFilterPredicate([](Table &tb) { return tb.fieldByName("Code").asInteger() % 2 == 1; });
             t.setFiltered(true);
         }},
    };
    // Every row's bookmark, by code.
    QMap<int, Bookmark> marks;
    for (const Record &r : t.readRows(nullptr, 100))
        marks.insert(r.values.at(code).toInt(), Table::bookmarkOf(r));
    auto codesOf = [&](const std::vector<Record> &rows) {
        QList<int> out;
        for (const Record &r : rows)
            out.append(r.values.at(code).toInt());
        return out;
    };
    for (const auto &[name, apply] : views) {
        SCOPED_TRACE(name);
        // Each view starts from the plain primary order. Without these resets a range or filter of
        // the view before would still apply.
        t.cancelRange();
        t.setFiltered(false);
        t.setFilter(QString());
        t.setFilterPredicate({});
        t.setIndexName(QString());
        apply();
        // The cursor's own walk is the reference for every comparison below. It ends on the last
        // row, hence the first() that follows.
        const QList<int> walked = codes(t);
        t.first();
        const int before = codeOf(t);
        EXPECT_EQ(read(100), walked);
        EXPECT_EQ(read(2), walked.mid(0, 2));
        EXPECT_EQ(afterFirstTwo(), walked.mid(2));

        // The forward-only walk: the same rows, each field's type and value
        // read without a record.
        const std::vector<Record> rows = t.readRows(nullptr, 100);
        // Counts the rows handed over. The check after the walk needs it, since a walk that stops
        // early would otherwise pass unnoticed.
        size_t at = 0;
        t.forEachRow([&](const RowView &row) {
            // Guards the access on the next line. In a lambda it leaves only this call, so the
            // walk itself goes on.
            ASSERT_LT(at, rows.size());
            const Record &r = rows[at++];
            EXPECT_EQ(row.rowid(), r.rowid);
            for (int f = 0; f < int(r.values.size()); ++f) {
                const QVariant &v = r.values[f];
                EXPECT_EQ(row.value(f), v) << f;
                EXPECT_EQ(row.typeId(f), v.typeId()) << f;
                // The typed getters are compared only for the type the value really has; nulls and
                // other types are covered by value() and typeId() above.
                if (v.typeId() == QMetaType::LongLong) {
                    EXPECT_EQ(row.toInt64(f), v.toLongLong()) << f;
                } else if (v.typeId() == QMetaType::Double) {
                    EXPECT_EQ(row.toDouble(f), v.toDouble()) << f;
                } else if (v.typeId() == QMetaType::QString) {
                    EXPECT_EQ(row.toString(f), v.toString()) << f;
                }
            }
        });
        EXPECT_EQ(at, rows.size());

        // Backwards from the last row, and from a row.
        const std::vector<Record> tail = t.readRowsBefore(nullptr, 2);
        // Rows read backwards still come in walking order: of six, the fifth and then the sixth.
        EXPECT_EQ(codesOf(tail), walked.mid(std::max(0, int(walked.size()) - 2)));
        if (!tail.empty()) {
            // Reading back from the first of those two gives the rows before it, so both blocks
            // together make up the whole walk.
            EXPECT_EQ(codesOf(t.readRowsBefore(&tail.front(), 100)),
                walked.mid(0, walked.size() - qsizetype(tail.size())));
        }

        // By position from either end, and each row's position (-1 for the
        // rows not shown); a predicate allows neither.
        const int n = int(walked.size());
        if (t.canReadByPosition()) {
            // Goes one past the end on purpose: positions n and n + 1 must give no rows instead of
            // an error.
            for (int from = 0; from <= n + 1; ++from) {
                SCOPED_TRACE(from);
                EXPECT_EQ(codesOf(t.readRowsAt(from, 3)), walked.mid(from, 3));
                // Counted from the end. With six rows, from = 2 skips the last two and takes
                // positions 1 to 3; from = 5 leaves only position 0, so the block is shorter.
                const int start = std::max(0, n - from - 3);
                EXPECT_EQ(codesOf(t.readRowsAt(from, 3, true)), walked.mid(start, std::max(0, n - from - start)));
            }
            // The bookmarks cover all six rows, while a range or filter shows fewer; indexOf gives
            // -1 for the hidden ones, as positionOf must.
            for (auto it = marks.constBegin(); it != marks.constEnd(); ++it)
                EXPECT_EQ(t.positionOf(it.value()), walked.indexOf(it.key())) << "code " << it.key();
        } else {
            // A predicate can only be judged row by row, so a block by position is refused with an
            // error, while the question for a row's place is answered with -1.
            EXPECT_THROW(t.readRowsAt(0, 3), EDBEngineError);
            EXPECT_EQ(t.positionOf(marks.first()), -1);
        }
        // None of the reads above may move the cursor, whichever way they went.
        EXPECT_EQ(codeOf(t), before);
    }

    // Fields answer to their declared name and to any case of it.
    EXPECT_EQ(t.fieldByName("Price").index(), t.fieldByName(" price ").index());
    EXPECT_EQ(t.findField("NAME").index(), t.findField("Name").index());
    EXPECT_FALSE(t.findField("Nam").isValid());
}

// Cursors on definitions that differ by a field, and a cursor opened again
// after a field was added, each know the fields of their own definition:
// where each field's value goes, what the look-up finds, what is written.
TEST_P(TableTest, EachCursorKnowsTheFieldsOfItsOwnDefinition)
{
    fillItems();
    TableDef wider = itemsDef();
    wider.name = QStringLiteral("Wider");
    // Put in the middle, so that Name moves from position 1 to 2 while the Items table keeps it at
    // 1.
    wider.fields.insert(1, fd("Shelf", FieldKind::Short));
    db->createTable(wider);
    Table items(db, "Items");
    items.open();
    Table shelves(db, "Wider");
    shelves.open();
    shelves.append();
    shelves.fieldByName("Code").setAsInteger(1);
    shelves.fieldByName("Shelf").setAsInteger(12);
    shelves.fieldByName("Name").setAsString("Oats");
    shelves.post();
    EXPECT_FALSE(items.findField("Shelf").isValid());
    EXPECT_EQ(items.fieldByName("Name").index(), 1);
    EXPECT_EQ(shelves.fieldByName("Name").index(), 2);
    ASSERT_TRUE(shelves.first());
    EXPECT_EQ(shelves.fieldByName("shelf").asInteger(), 12);
    EXPECT_EQ(shelves.fieldByName("Name").asString(), QStringLiteral("Oats"));

    // Closed before the field is added; the open afterwards has to take up the new definition.
    items.close();
    db->addField(QStringLiteral("Items"), fd("Shelf", FieldKind::Short));
    items.open();
    ASSERT_TRUE(items.findKey({3}));
    items.edit();
    items.fieldByName("Shelf").setAsInteger(7);
    items.post();
    Table again(db, "Items");
    again.open();
    // A separate cursor shows that the value went into the new column and that Name was not
    // overwritten.
    ASSERT_TRUE(again.findKey({3}));
    EXPECT_EQ(again.fieldByName("Shelf").asInteger(), 7);
    EXPECT_EQ(again.fieldByName("Name").asString(), QStringLiteral("Alpha"));
    // An added field goes to the end, after Code, Name and Price.
    EXPECT_EQ(again.fieldByName("Shelf").index(), 3);
}

TEST_P(TableTest, FieldsAreFoundByNameWithoutCase)
{
    // Names alike in length and in their first, middle and last letters, as
    // the totals and counts of a report are, and names beyond ASCII.
    TableDef def;
    def.name = QStringLiteral("Lookups");
    def.fields = {fd("Poll Id", FieldKind::Long), fd("\u00c4rger", FieldKind::Long),
        fd("\u00d6lpreis", FieldKind::Money)};
    // After the three fields above, the total of department i is at 2i + 1 and its count at 2i +
    // 2. That gives 16 for "Dept 07 Count" and 49 for "Dept 24 Total" in the list below.
    for (int i = 1; i <= 24; ++i) {
        def.fields.append(fd(QStringLiteral("Dept %1 Total").arg(i, 2, 10, QLatin1Char('0')), FieldKind::Money));
        def.fields.append(fd(QStringLiteral("Dept %1 Count").arg(i, 2, 10, QLatin1Char('0')), FieldKind::Number));
    }
    db->createTable(def);
    Table t(db, "Lookups");
    t.open();
    for (int i = 0; i < def.fields.size(); ++i) {
        const QString name = def.fields[i].name;
        // Five spellings of one field: as declared, upper case, lower case, with blanks around it,
        // and with a second name after ";", which plays no part in the search.
        for (const QString &asked : {name, name.toUpper(), name.toLower(), QStringLiteral("  %1 ").arg(name),
                 name + QStringLiteral(";Second Name")}) {
            EXPECT_EQ(t.fieldByName(asked).index(), i) << asked.toStdString();
            EXPECT_EQ(t.findField(asked).index(), i) << asked.toStdString();
        }
    }
    const struct
    {
        // The name asked for and the position expected, with -1 for none. The misses are near
        // ones: a shortened name, one letter more, another separator, a department too many, a
        // letter without its accent.
        QString name;
        int field;
    } cases[] = {{QStringLiteral("pOLL iD"), 0}, {QStringLiteral("\u00e4RGER"), 1}, {QStringLiteral("DEPT 07 count"), 16},
        {QStringLiteral("dept 24 TOTAL"), 49}, {QStringLiteral("Poll"), -1}, {QStringLiteral("Poll Id2"), -1},
        {QStringLiteral("Poll_Id"), -1}, {QStringLiteral("Dept 25 Total"), -1}, {QStringLiteral("Dept 07 Totals"), -1},
        {QStringLiteral("Arger"), -1}, {QString(), -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(t.findField(c.name).index(), c.field) << c.name.toStdString();
        if (c.field >= 0) {
            EXPECT_EQ(t.fieldByName(c.name).index(), c.field) << c.name.toStdString();
            continue;
        }
        try {
            t.fieldByName(c.name);
            ADD_FAILURE() << "no error for " << c.name.toStdString();
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrNoSuchField);
            // The message repeats the name as it was asked for, not in a normalised form.
            EXPECT_EQ(e.message(), QStringLiteral("Field '%1' not found in table Lookups").arg(c.name));
        }
    }
    // A value set through one spelling is read through another.
    t.append();
    t.fieldByName("DEPT 12 TOTAL").setAsFloat(12.5);
    t.fieldByName("dept 12 count").setAsFloat(3);
    t.post();
    EXPECT_EQ(t.fieldByName("Dept 12 Total").asFloat(), 12.5);
    EXPECT_EQ(t.fieldByName("Dept 12 Count").asFloat(), 3.0);
    EXPECT_TRUE(t.fieldByName("Dept 11 Total").isNull());
}

TEST_P(TableTest, ANameIsAnsweredForItsTextWhereverItLies)
{
    // Two tables with the same names in another order; one cursor goes from
    // the one to the other, asked with the same literals before and after.
    TableDef first;
    first.name = QStringLiteral("First");
    first.fields = {fd("Alpha", FieldKind::Long), fd("Bravo", FieldKind::Long), fd("Delta", FieldKind::Long)};
    TableDef second = first;
    second.name = QStringLiteral("Second");
    // "Alpha" and "Delta" change places and "Bravo" is gone, so an answer kept from the first
    // table would be wrong for each of them.
    second.fields = {fd("Delta", FieldKind::Long), fd("Alpha", FieldKind::Long)};
    db->createTable(first);
    db->createTable(second);
    Table t(db, "First");
    // The literals lie at the same addresses on every call, so the text asked for is identical
    // before and after the change of table.
    const auto lookUps = [&t] {
        return std::vector<int>{t.fieldByName(QStringLiteral("Alpha")).index(),
            t.findField(QStringLiteral("bravo")).index(), t.findField(QStringLiteral("Bravo")).index(),
            t.findField(QStringLiteral("DELTA")).index(), t.findField(QStringLiteral("Echo")).index()};
    };
    t.open();
    // Asked three times, because a repeated question must get the same answer as the first.
    for (int round = 0; round < 3; ++round)
        EXPECT_THAT(lookUps(), ElementsAre(0, 1, 1, 2, -1));
    t.close();
    // The table name is changed only while the cursor is closed.
    t.setTableName(QStringLiteral("Second"));
    t.open();
    for (int round = 0; round < 3; ++round)
        EXPECT_THAT(lookUps(), ElementsAre(1, -1, -1, 0, -1));
    try {
        t.fieldByName(QStringLiteral("bravo"));
        ADD_FAILURE() << "no error for a field of the other table";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrNoSuchField);
        EXPECT_EQ(e.message(), QStringLiteral("Field 'bravo' not found in table Second"));
    }

    // A name over characters it does not own: other text at the same place
    // is another name.
    t.close();
    t.setTableName(QStringLiteral("First"));
    t.open();
    char16_t text[] = u"Alpha";
    const auto askedAs = [&t, &text](const char16_t *name) {
        // Overwrites the one buffer in place. Each name passed has exactly five letters, so the
        // length stays the same as well as the address.
        std::copy(name, name + 5, text);
        // fromRawData does not copy, so the name searched for points straight into the buffer.
        // Only the characters tell one question from the next.
        return t.findField(QString::fromRawData(reinterpret_cast<const QChar *>(text), 5)).index();
    };
    // The second round asks "Alpha" again after "Alpho", which had no match; that miss must not be
    // given for the good name.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(askedAs(u"Alpha"), 0);
        EXPECT_EQ(askedAs(u"Delta"), 2);
        EXPECT_EQ(askedAs(u"BRAVO"), 1);
        EXPECT_EQ(askedAs(u"Alpho"), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, TableTest, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL), engineLabel);
