/*
 * Runs FillBlankItems over an item table, once with the register's defaults and then with
 * callbacks that answer for chosen fields and hand the rest to RegisterItemDefault. SetBlankRows
 * writes rows whose unnamed fields are null, the fill works on the table opened again, and Rows
 * reads the result back once the table is closed. The return value counts the rows changed, so a
 * second pass over a filled table must give 0.
 */
#include "programming/kwa3000_plu_fill.h"
#include "tests/programming/programming_test_support.h"

// Fill Blanks over a real item table: blank fields take the register's or
// the user's defaults, fields with a value are kept, a table without blanks
// is left as it was.

namespace {

using namespace kwa::prg;

class PluFillTest : public ProgrammingTest
{
protected:
    // Rows that hold only the fields named (as a partial import leaves them).
    static void SetBlankRows(tEcrPrg &prg, const QList<QVariantMap> &rows)
    {
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        table->database()->emptyTable(table->tableName());
        // Closed and opened again so that the appends start from the emptied table.
        table->close();
        table->open();
        for (const QVariantMap &row : rows) {
            table->append();
            // Clearing comes before the named values are set; the other way round would wipe them.
            // It also removes anything append() put in a field, which the fill would take for a
            // value and keep.
            for (int i = 0; i < table->fieldCount(); ++i)
                table->field(i).clear();
            for (auto it = row.constBegin(); it != row.constEnd(); ++it)
                table->fieldByName(it.key()).setValue(it.value());
            table->post();
        }
        table->close();
    }

    QVariantMap Row(int memoryNumber, int code, const QVariantMap &more = {})
    {
        QVariantMap row {{QStringLiteral("Memory Number"), memoryNumber}, {QStringLiteral("PluCode"), code}};
        // Entries in more replace the two set above when they share a key.
        row.insert(more);
        return row;
    }
};

TEST_F(PluFillTest, BlankFieldsTakeTheDefaultsAndValuesStand)
{
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000PLU"));
    SetBlankRows(prg, {Row(1, 7), Row(2, 123456, {{QStringLiteral("Descriptor"), QStringLiteral("KEEP")},
                                               {QStringLiteral("NegInvt"), true}, {QStringLiteral("Preset"), false}})});
    kwa::db::Table *table = nullptr;
    prg.OpenTable(table);
    // Both rows count: row 2 has three values of its own, but its other fields are blank.
    EXPECT_EQ(FillBlankItems(*table, RegisterItemDefault), 2);
    table->close();
    QList<QVariantMap> rows = Rows(prg);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("Descriptor")).toString(), QStringLiteral("PLU00007"));
    EXPECT_EQ(rows[1].value(QStringLiteral("Descriptor")).toString(), QStringLiteral("KEEP"));
    // A stored false is a value, not a blank: Preset defaults to true, yet row 2 keeps its false.
    // NegInvt shows the reverse, false by default and true where it was stored.
    const struct
    {
        const char *field;
        QVariant first;
        QVariant second;
    } expected[] = {{"Preset", true, false}, {"Disp", true, true}, {"Receipt", true, true}, {"Tax1", false, false},
        {"NegInvt", false, true}, {"CndmntTyp", false, false}, {"PriceHalo", 0.0, 0.0}, {"SubGrp", 0, 0},
        {"LinkPlu", 0, 0}, {"ShftTyp", 0, 0}};
    for (const auto &e : expected) {
        EXPECT_EQ(rows[0].value(QLatin1String(e.field)), e.first) << e.field;
        EXPECT_EQ(rows[1].value(QLatin1String(e.field)), e.second) << e.field;
    }

    // Nothing blank any more: nothing changes.
    prg.OpenTable(table);
    EXPECT_EQ(FillBlankItems(*table, RegisterItemDefault), 0);
    table->close();
    EXPECT_EQ(Rows(prg), rows);
}

TEST_F(PluFillTest, UserDefaultsAndARefusedText)
{
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000PLU"));
    SetBlankRows(prg, {Row(1, 7), Row(2, 8)});
    kwa::db::Table *table = nullptr;
    prg.OpenTable(table);
    const ItemDefault user = [](const QString &field, qint64 code) {
        if (field == QLatin1String("Descriptor"))
            return (QStringLiteral("PLU") + QString::number(code)).left(12);
        // Defaults are handed over as text, for boolean fields too: Yes and Chain must both be
        // stored as true.
        if (field == QLatin1String("NegInvt") || field == QLatin1String("CndmntTyp"))
            return field == QLatin1String("NegInvt") ? QStringLiteral("Yes") : QStringLiteral("Chain");
        return RegisterItemDefault(field, code);
    };
    EXPECT_EQ(FillBlankItems(*table, user), 2);
    table->close();
    const QList<QVariantMap> rows = Rows(prg);
    EXPECT_EQ(rows[0].value(QStringLiteral("Descriptor")).toString(), QStringLiteral("PLU7"));
    EXPECT_TRUE(rows[0].value(QStringLiteral("NegInvt")).toBool());
    EXPECT_FALSE(rows[0].value(QStringLiteral("Negative")).toBool());
    EXPECT_TRUE(rows[1].value(QStringLiteral("CndmntTyp")).toBool());

    // Letters in a number stop the fill; the rows already filled keep theirs.
    SetBlankRows(prg, {Row(1, 7), Row(2, 8)});
    prg.OpenTable(table);
    int calls = 0;
    const ItemDefault broken = [&calls](const QString &field, qint64 code) {
        // The && counts requests for SubGrp alone, so row 1 gets its normal default and row 2 gets
        // abc.
        if (field == QLatin1String("SubGrp") && ++calls == 2)
            return QStringLiteral("abc");
        return RegisterItemDefault(field, code);
    };
    EXPECT_THROW(FillBlankItems(*table, broken), Exception);
    // The throw leaves row 2 unposted. cancel() drops it, so its Descriptor is still blank below,
    // while row 1, posted before, has PLU00007.
    table->cancel();
    table->close();
    const QList<QVariantMap> after = Rows(prg);
    EXPECT_EQ(after[0].value(QStringLiteral("Descriptor")).toString(), QStringLiteral("PLU00007"));
    EXPECT_TRUE(after[1].value(QStringLiteral("Descriptor")).isNull()
        || after[1].value(QStringLiteral("Descriptor")).toString().isEmpty());
}

} // namespace
