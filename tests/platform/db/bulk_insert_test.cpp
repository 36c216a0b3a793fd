#include "platform/db/bulk_insert.h"
#include "platform/db/table.h"
#include "tests/platform/db/engines.h"
#include "tests/platform/db/table_defs.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_root.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <functional>
#include <gtest/gtest.h>

using namespace kwa::db;

namespace {

// A table with a field of every kind (the counter first, as report tables
// and the poll index have it).
TableDef everyKind(const QString &name)
{
    TableDef def;
    def.name = name;
    def.fields = {fd("Id", FieldKind::AutoInc), fd("Poll Id", FieldKind::Long), fd("Name", FieldKind::Alpha, 12),
        fd("Count", FieldKind::Number), fd("Total", FieldKind::Money), fd("Day", FieldKind::Date),
        fd("Small", FieldKind::Short), fd("Note", FieldKind::Memo), fd("Picture", FieldKind::Blob),
        fd("At", FieldKind::Time), fd("Stamp", FieldKind::Timestamp), fd("Flag", FieldKind::Logical),
        fd("Raw", FieldKind::Bytes, 4)};
    def.indexes = {ix(QString(), {"Poll Id", "Name"}, ixPrimary)};
    return def;
}

// Sets the fields of a new row: a full row, or one with every field left
// empty but the key.
void fillRow(Table &t, qint64 poll, const QString &name, bool full)
{
    t.append();
    t.fieldByName("Poll Id").setAsInt64(poll);
    t.fieldByName("Name").setAsString(name);
    if (!full)
        return;
    t.fieldByName("Count").setAsFloat(2.5);
    t.fieldByName("Total").setAsFloat(-1234.56);
    t.fieldByName("Day").setValue(QDate(2026, 2, 28));
    t.fieldByName("Small").setAsInt64(-7);
    t.fieldByName("Note").setAsString(QStringLiteral("Zürich ~ \u20ac"));
    t.fieldByName("Picture").setValue(QByteArray("\x00\xff\x10", 3));
    t.fieldByName("At").setValue(QTime(23, 59, 1));
    t.fieldByName("Stamp").setValue(QDateTime(QDate(2026, 12, 13), QTime(16, 45)));
    t.fieldByName("Flag").setAsBool(true);
    t.fieldByName("Raw").setValue(QByteArray("\x01\x02", 2));
}

class BulkInsertTest : public ::testing::TestWithParam<EngineKind>
{
protected:
    void SetUp() override
    {
        KWA_USE_ENGINE(engine, GetParam(), root.path());
        db = Database::open(root.makeDir("data"));
        staged = Database::openInMemory();
        staged->createTable(everyKind(QStringLiteral("Staged")));
        db->createTable(everyKind(QStringLiteral("Bulk")));
        db->createTable(everyKind(QStringLiteral("Posted")));
    }

    // The rows of a table in rowid order, each field's value as read.
    std::vector<QList<QVariant>> rowsOf(const QString &name)
    {
        Table t(db, name);
        t.open();
        std::vector<QList<QVariant>> rows;
        for (const Record &record : t.readRows(nullptr, 1000)) {
            QList<QVariant> values;
            t.withRecord(record, [&] {
                for (int i = 0; i < t.fieldCount(); ++i)
                    values.append(t.field(i).value());
            });
            rows.push_back(values);
        }
        return rows;
    }

    TempRoot root;
    EngineScope engine;
    std::shared_ptr<Database> db;
    std::shared_ptr<Database> staged;
};

} // namespace

TEST_P(BulkInsertTest, HeldRowsWriteAsTheCursorPostsThem)
{
    // The same rows posted through a cursor and held, then written in bulk.
    Table posted(db, QStringLiteral("Posted"));
    posted.open();
    Table holding(staged, QStringLiteral("Staged"));
    holding.open();
    std::vector<QVariant> held;
    holding.holdAppends(&held);
    const struct
    {
        qint64 poll;
        const char *name;
        bool full;
    } rows[] = {{7, "full", true}, {7, "empty", false}, {9, "other poll", true}, {8, "unmapped", false}};
    // The staged rows carry staging poll ids (107, 109), mapped when written;
    // 8 is not in the map and stays.
    for (const auto &row : rows) {
        fillRow(posted, row.poll, QString::fromLatin1(row.name), row.full);
        posted.post();
        fillRow(holding, row.poll == 8 ? 8 : row.poll + 100, QString::fromLatin1(row.name), row.full);
        holding.post();
    }
    // A held row is not in the table; the cursor stands on it as posted.
    EXPECT_EQ(held.size(), size_t(4 * holding.fieldCount()));
    EXPECT_EQ(holding.recordCount(), 0);
    EXPECT_EQ(holding.fieldByName("Name").asString(), QStringLiteral("unmapped"));

    EXPECT_EQ(appendStoredRows(*db, QStringLiteral("bulk.db"), holding.tableDef().fields, held,
                  QStringLiteral("poll id"), {{107, 7}, {109, 9}}),
        4);
    const auto bulk = rowsOf(QStringLiteral("Bulk"));
    const auto expected = rowsOf(QStringLiteral("Posted"));
    ASSERT_EQ(bulk.size(), expected.size());
    for (size_t r = 0; r < bulk.size(); ++r)
        EXPECT_EQ(bulk[r], expected[r]) << "row " << r;
    // The counter counted on in the target, as a post does.
    EXPECT_EQ(db->nextAutoIncrement(QStringLiteral("Bulk"), QStringLiteral("Id")), 5);
}

TEST_P(BulkInsertTest, MatchesFieldsByNameAndWritesNothingWhenARowFails)
{
    // Values in another order, one field the table lacks, others missing.
    const QList<FieldDef> fields
        = {fd("name", FieldKind::Alpha, 12), fd("Extra", FieldKind::Long), fd("Poll Id", FieldKind::Long)};
    EXPECT_EQ(appendStoredRows(*db, QStringLiteral("Bulk"), fields,
                  {QVariant(QStringLiteral("a")), QVariant(qint64(5)), QVariant(qint64(1)),
                      QVariant(QStringLiteral("b")), QVariant(), QVariant(qint64(1))}),
        2);
    auto rows = rowsOf(QStringLiteral("Bulk"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], QVariant(2));
    EXPECT_EQ(rows[1][1], QVariant(1));
    EXPECT_EQ(rows[1][2], QVariant(QStringLiteral("b")));
    EXPECT_FALSE(rows[1][3].isValid());

    // A duplicate key part-way: nothing of the call stays.
    auto code = [](const std::function<void()> &action) {
        try {
            action();
        } catch (const EDBEngineError &e) {
            return e.code();
        }
        return 0;
    };
    EXPECT_EQ(code([&] {
        appendStoredRows(*db, QStringLiteral("Bulk"), fields,
            {QVariant(QStringLiteral("c")), QVariant(), QVariant(qint64(1)), QVariant(QStringLiteral("a")),
                QVariant(), QVariant(qint64(1))});
    }),
        ErrKeyViolation);
    EXPECT_EQ(rowsOf(QStringLiteral("Bulk")).size(), 2u);
    EXPECT_EQ(code([&] { appendStoredRows(*db, QStringLiteral("Missing"), fields, {}); }), ErrNoSuchTable);
}

TEST_P(BulkInsertTest, ManyRowsKeepTheirOrderCountersAndValues)
{
    // Enough rows to be written several to a statement, and some left over;
    // texts and bytes of changing lengths, so that a value of one row cannot
    // show through in the next.
    const QList<FieldDef> fields = {fd("Poll Id", FieldKind::Long), fd("Name", FieldKind::Alpha, 12),
        fd("Note", FieldKind::Memo), fd("Picture", FieldKind::Blob)};
    const auto valuesOf = [](int rows, int duplicateAt) {
        std::vector<QVariant> values;
        for (int r = 0; r < rows; ++r) {
            const int key = r == duplicateAt ? 3 : r;
            values.push_back(QVariant(qint64(1)));
            values.push_back(QVariant(QStringLiteral("row %1").arg(key)));
            values.push_back(r % 3 == 2 ? QVariant() : QVariant(QString(r % 40, QChar(u'\u00e9'))));
            values.push_back(QVariant(QByteArray(r % 7, char(r))));
        }
        return values;
    };
    constexpr int Rows = 300;
    EXPECT_EQ(appendStoredRows(*db, QStringLiteral("Bulk"), fields, valuesOf(Rows, -1)), Rows);
    // Read in key order (by name): each row found by its name carries the
    // counter of its place in the call.
    const auto rows = rowsOf(QStringLiteral("Bulk"));
    ASSERT_EQ(rows.size(), size_t(Rows));
    std::vector<bool> seen(Rows, false);
    for (const QList<QVariant> &row : rows) {
        const int r = int(row[0].toLongLong()) - 1;
        ASSERT_TRUE(r >= 0 && r < Rows && !seen[size_t(r)]) << r;
        seen[size_t(r)] = true;
        EXPECT_EQ(row[2].toString(), QStringLiteral("row %1").arg(r)) << r;
        if (r % 3 == 2)
            EXPECT_FALSE(row[7].isValid()) << r;
        else
            EXPECT_EQ(row[7].toString(), QString(r % 40, QChar(u'\u00e9'))) << r;
        EXPECT_EQ(row[8].toByteArray(), QByteArray(r % 7, char(r))) << r;
    }

    // A duplicate key in the middle of a batch: nothing of the call stays.
    db->emptyTable(QStringLiteral("Bulk"));
    try {
        appendStoredRows(*db, QStringLiteral("Bulk"), fields, valuesOf(Rows, 200));
        ADD_FAILURE() << "no key violation";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrKeyViolation);
        EXPECT_TRUE(e.message().contains(QStringLiteral("Bulk"))) << e.what();
    }
    EXPECT_TRUE(rowsOf(QStringLiteral("Bulk")).empty());
    EXPECT_EQ(db->nextAutoIncrement(QStringLiteral("Bulk"), QStringLiteral("Id")), 1);
}

TEST_P(BulkInsertTest, TextsAndBytesWithEscapesAndEdgeNumbersComeBackWhole)
{
    // What a server's bulk form could take for its own marks: tabs, line
    // ends, backslashes, its empty-value mark, bytes of every value.
    const QList<FieldDef> fields = {fd("Poll Id", FieldKind::Long), fd("Name", FieldKind::Alpha, 12),
        fd("Note", FieldKind::Memo), fd("Picture", FieldKind::Blob), fd("Total", FieldKind::Money),
        fd("Small", FieldKind::Short)};
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    const struct
    {
        QString note;
        QByteArray picture;
        double total;
        qint64 small;
        // The null note given as a null string rather than as no value.
        bool typedNull = false;
    } cases[] = {
        {QStringLiteral("tab\there"), QByteArray("\t\n\\", 3), 0.1, -32768},
        {QStringLiteral("line\nnext\r\nend"), everyByte, -1234567890.125, 32767},
        {QStringLiteral("back\\slash \\N \\x41"), QByteArray("\\N", 2), 1e300, 0},
        {QStringLiteral("\\N"), QByteArray(), -0.5, 1},
        {QStringLiteral("\u20ac \u201cquoted\u201d \u00e9"), QByteArray(1, '\0'), 5e-324, -1},
        {QString(), QByteArray("\\x00", 4), 0, 0},
        {QString(), QByteArray("null", 4), 2, 2, true},
    };
    std::vector<QVariant> values;
    qint64 name = 0;
    for (const auto &c : cases) {
        values.push_back(QVariant(qint64(1)));
        values.push_back(QVariant(QString::number(++name)));
        values.push_back(c.note.isNull() && !c.typedNull ? QVariant() : QVariant(c.note));
        values.push_back(QVariant(c.picture));
        values.push_back(QVariant(c.total));
        values.push_back(QVariant(c.small));
    }
    ASSERT_EQ(appendStoredRows(*db, QStringLiteral("Bulk"), fields, values), qint64(std::size(cases)));
    const auto rows = rowsOf(QStringLiteral("Bulk"));
    ASSERT_EQ(rows.size(), std::size(cases));
    for (const QList<QVariant> &row : rows) {
        const auto &c = cases[size_t(row[2].toString().toInt() - 1)];
        SCOPED_TRACE(row[2].toString().toStdString());
        if (c.note.isNull())
            EXPECT_FALSE(row[7].isValid());
        else
            EXPECT_EQ(row[7].toString(), c.note);
        EXPECT_EQ(row[8].toByteArray(), c.picture);
        EXPECT_EQ(row[4].toDouble(), c.total);
        EXPECT_EQ(row[6].toLongLong(), c.small);
    }
}

TEST_P(BulkInsertTest, ATableMadeAgainUnderItsNameTakesItsNewFields)
{
    // The same rows given twice to a table of that name: first as it was
    // made, then made again with a counter, a note and no poll id.
    const QList<FieldDef> fields
        = {fd("Poll Id", FieldKind::Long), fd("Name", FieldKind::Alpha, 12), fd("Note", FieldKind::Memo)};
    const std::vector<QVariant> values = {QVariant(qint64(4)), QVariant(QStringLiteral("a")),
        QVariant(QStringLiteral("first")), QVariant(qint64(5)), QVariant(QStringLiteral("b")), QVariant()};
    TableDef before;
    before.name = QStringLiteral("Again");
    before.fields = {fd("Poll Id", FieldKind::Long), fd("Name", FieldKind::Alpha, 12)};
    db->createTable(before);
    ASSERT_EQ(appendStoredRows(*db, QStringLiteral("Again"), fields, values), 2);
    auto rows = rowsOf(QStringLiteral("Again"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (QList<QVariant> {QVariant(5), QVariant(QStringLiteral("b"))}));

    db->dropTable(QStringLiteral("Again"));
    TableDef after;
    after.name = QStringLiteral("Again");
    after.fields = {fd("Id", FieldKind::AutoInc), fd("Name", FieldKind::Alpha, 12), fd("Note", FieldKind::Memo)};
    db->createTable(after);
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(appendStoredRows(*db, QStringLiteral("Again"), fields, values), 2);
    rows = rowsOf(QStringLiteral("Again"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (QList<QVariant> {QVariant(1), QVariant(QStringLiteral("a")), QVariant(QStringLiteral("first"))}));
    EXPECT_EQ(rows[3][0], QVariant(4));
    EXPECT_FALSE(rows[3][2].isValid());
}

INSTANTIATE_TEST_SUITE_P(Engines, BulkInsertTest, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL),
    engineLabel);
