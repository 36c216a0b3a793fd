/*
 * Checks what SetKindDefaults writes into a newly appended row in each KindDefaults mode, using a
 * table in an in-memory database. The fixture builds the table and fixes the clock before the
 * test; Defaulted then appends a row, applies the defaults, reads the fields back as text and
 * drops the row. The test compares that map with one expected map, first for Zeroed, then for
 * Dated with four entries changed.
 */
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "programming/field_defaults.h"
#include "programming/prg_table_layout.h"

#include <QDateTime>
#include <QMap>

#include <gtest/gtest.h>

// The new-record defaults by field kind, on a row of a real table with one
// field of every kind: the zeroed record leaves the dated kinds blank, the
// windows' record fills them too.

namespace {

using namespace kwa::prg;
using kwa::db::Table;

class FieldDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = kwa::db::Database::openInMemory();
        kwa::db::TableDef def;
        def.name = QStringLiteral("Kinds");
        def.fields = {Alpha(QStringLiteral("Text"), 8), Short(QStringLiteral("Small")),
            Long(QStringLiteral("Whole")), Number(QStringLiteral("Float")), Money(QStringLiteral("Amount")),
            Logical(QStringLiteral("Flag")), DateField(QStringLiteral("Day")),
            TimeField(QStringLiteral("Hour")), Timestamp(QStringLiteral("Stamp")),
            Bytes(QStringLiteral("Raw"), 3), Blob(QStringLiteral("Picture"))};
        db->createTable(def);
        table = std::make_unique<Table>(db, def.name);
        table->open();
        // The Dated default of Stamp follows this clock, so a fixed time keeps the expected text
        // the same on every run.
        SetClock([] { return QDateTime(QDate(2026, 12, 13), QTime(16, 30)); });
    }

    void TearDown() override
    {
        // The clock is set outside the fixture object, so it would otherwise stay fixed for later
        // tests in the process.
        SetClock({});
        table->close();
    }

    // The row as defaulted, by field name; a field that stayed blank as "-".
    QMap<QString, QString> Defaulted(KindDefaults defaults)
    {
        table->append();
        SetKindDefaults(*table, defaults);
        QMap<QString, QString> values;
        for (int i = 0; i < table->fieldCount(); ++i) {
            const kwa::db::Field f = table->field(i);
            // Null is tested first, so a blank Raw gives "-" while three stored zero bytes give
            // "000000".
            values.insert(f.name(),
                f.isNull()                                      ? QStringLiteral("-")
                    : f.kind() == kwa::db::FieldKind::Bytes     ? QString::fromLatin1(f.asBytes().toHex())
                    : f.kind() == kwa::db::FieldKind::Timestamp ? f.asDateTime().toString(Qt::ISODate)
                                                                : f.value().toString());
        }
        // The row is never posted, so the second call starts from a fresh one.
        table->cancel();
        return values;
    }

    // Declared before the table, so the table is destroyed first.
    std::shared_ptr<kwa::db::Database> db;
    std::unique_ptr<Table> table;
};

TEST_F(FieldDefaultsTest, ZeroedAndDatedRecords)
{
    const QString blank = QStringLiteral("-");
    // An empty text reads as blank, as the engine keeps it.
    QMap<QString, QString> expected {{QStringLiteral("Text"), blank},
        {QStringLiteral("Small"), QStringLiteral("0")}, {QStringLiteral("Whole"), QStringLiteral("0")},
        {QStringLiteral("Float"), QStringLiteral("0")}, {QStringLiteral("Amount"), QStringLiteral("0")},
        {QStringLiteral("Flag"), QStringLiteral("false")}, {QStringLiteral("Day"), blank},
        {QStringLiteral("Hour"), blank}, {QStringLiteral("Stamp"), blank}, {QStringLiteral("Raw"), blank},
        {QStringLiteral("Picture"), blank}};
    EXPECT_EQ(Defaulted(KindDefaults::Zeroed), expected);

    // Day and Hour take constants, not the clock's 2026-12-13 16:30; Text and Picture stay blank
    // in this mode too.
    expected[QStringLiteral("Day")] = QStringLiteral("1999-01-01");
    expected[QStringLiteral("Hour")] = QStringLiteral("01:00:00.000");
    expected[QStringLiteral("Stamp")] = QStringLiteral("2026-12-13T16:30:00");
    expected[QStringLiteral("Raw")] = QStringLiteral("000000");
    EXPECT_EQ(Defaulted(KindDefaults::Dated), expected);
}

} // namespace
