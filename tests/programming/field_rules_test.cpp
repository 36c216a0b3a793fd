#include "platform/db/table.h"
#include "programming/field_rules.h"
#include "tests/programming/programming_test_support.h"

#include <string>

// The fields whose windows take a narrower range than the register field's
// digits: the rule the windows use is the one the import judges by and the
// send refuses by, for each firmware variant that has the window's range
// (the 3.04 authority levels take any level of their two digits).

namespace {

class FieldRulesTest : public ProgrammingTest
{
protected:
    // The refusal of the field's value in the table's first row.
    QString Refusal(tEcrPrg &prg, const QString &field)
    {
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        table->first();
        const QString refusal = kwa::prg::FieldRuleRefusal(
            kwa::prg::RuleSource {kwa::prg::LayoutOf(&prg)->tableName, kwa::prg::LayoutOf(&prg)},
            table->fieldByName(field));
        table->close();
        return refusal;
    }
};

TEST_F(FieldRulesTest, WindowRangesHoldAtImportAndSend)
{
    struct Case
    {
        const char *firmware;
        const char *program;
        const char *field;
        double beyond; // 0: none (the field takes its digits)
        const char *shown;
        double most;
        const char *takes;
        bool sent; // the program is sent on its own
    };
    const Case cases[] = {
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000SystemOptions", "Reg Num", 25, "25", 24, "it takes 1 to 24", true},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000SystemOptions402", "Reg Num", 25, "25", 1, "it takes 1 to 24", true},
        {"tEcrKwa3000V0221", "tEcrPrgKwa3000XMode", "Keyboard Level", 6, "6", 5, "it takes 0 to 5", true},
        {"tEcrKwa3000V0221", "tEcrPrgKwa3000XMode", "Price Level", 9, "9", 8, "it takes 0 to 8", true},
        {"tEcrKwa3000V0303", "tEcrPrgKwa3000TaFls", "Over Time Start", 100, "100.00", 99.99, "it takes -999.99 to 99.99",
            true},
        {"tEcrKwa3000V0303", "tEcrPrgKwa3000TaFls", "Tip Rptng Prcnt Sales", 100, "100.000", 99.999,
            "it takes -999.999 to 99.999", false},
        {"tEcrKwa3000V0226", "tEcrPrgKwa3000AuthLvls", "DfltKbLvl", 6, "6", 5, "it takes 0 to 5", false},
        {"tEcrKwa3000V0305", "tEcrPrgKwa3000AuthLvls304", "DfltKbLvl", 0, "", 99, "", false},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000TaxTable", "Max Non-Tax Amt", 100, "100.00", 99.99, "it takes -999.99 to 99.99",
            false},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000TaxTable", "First Tax", 100, "100.00", 99.99, "it takes -999.99 to 99.99", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.field);
        tEcrPrg &prg = Program(QLatin1String(c.firmware), QLatin1String(c.program));
        if (Rows(prg).isEmpty())
            SetRows(prg, {{{QStringLiteral("Number"), 1}}});
        const QString field = QLatin1String(c.field);
        if (c.beyond != 0) {
            EditRow(prg, 0, {{field, c.beyond}});
            EXPECT_EQ(Refusal(prg, field),
                QStringLiteral("The field \"%1\" cannot hold %2: %3.")
                    .arg(field, QLatin1String(c.shown), QLatin1String(c.takes)));
            if (c.sent) {
                const qsizetype said = answers.messages().size();
                EXPECT_THROW(Send(prg), EFieldOverflow);
                EXPECT_TRUE(answers.messages().mid(said).join(QLatin1Char('\n')).contains(
                    QStringLiteral("field \"%1\": ").arg(field)))
                    << answers.messages().mid(said).join(QLatin1Char('\n')).toStdString();
            }
        }
        EditRow(prg, 0, {{field, c.most}});
        EXPECT_EQ(Refusal(prg, field), QString());
        if (c.sent) {
            EXPECT_NO_THROW(Send(prg));
        }
    }
}

// The look-up's codes go by its type; a menu's only first code is sent.
TEST_F(FieldRulesTest, LookupCodesFollowTheirType)
{
    EXPECT_EQ(kwa::prg::LookupCodeRule(0, 3).high, 9999);
    EXPECT_EQ(kwa::prg::LookupCodeRule(1, 3).high, 999999);
    EXPECT_EQ(kwa::prg::LookupCodeRule(2, 1).high, 9999);
    EXPECT_FALSE(kwa::prg::LookupCodeRule(2, 2).isValid());
    tEcrPrg &lookups = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000Lkup"));
    SetRows(lookups, {{{QStringLiteral("PluCode"), 1}, {QStringLiteral("Lookup Type"), 1},
                         {QStringLiteral("Function/Menu Code2"), 123456}}});
    EXPECT_EQ(Refusal(lookups, QStringLiteral("Function/Menu Code2")), QString());
    EditRow(lookups, 0, {{QStringLiteral("Lookup Type"), 0}});
    EXPECT_EQ(Refusal(lookups, QStringLiteral("Function/Menu Code2")),
        QStringLiteral("The field \"Function/Menu Code2\" cannot hold 123456: it takes 0 to 9999."));
    EditRow(lookups, 0, {{QStringLiteral("Lookup Type"), 2}});
    EXPECT_EQ(Refusal(lookups, QStringLiteral("Function/Menu Code2")), QString());
}

} // namespace

namespace {

// A function key's parameters are judged by its key type's numbers: the
// percent of types 6 and 9 to 999.99 and the rate of type 7 to 9999.9999
// (negative ones to their digits), named with the key; the other types'
// numbers take what their bytes hold, and a key of another type is not
// judged by them.
TEST_F(FieldRulesTest, FunctionKeyParametersAreJudgedByTheirKeyType)
{
    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000FnctKys"));
    const QString percent = QStringLiteral("The field \"Fixed Percent\" of key 104 \"Subtotal +% 1\" cannot hold %1: "
                                           "it takes -9999999.99 to 999.99.");
    struct Case
    {
        int type;
        const char *params;
        QString refusal;
    };
    const Case cases[] = {
        {6, "000099999C", {}},
        {6, "000100000C", percent.arg(QStringLiteral("1000.00"))},
        {9, "000100001C", QStringLiteral("The field \"Fixed Percent\" of key 104 \"Subtotal +% 1\" cannot hold 1000.01: "
                                         "it takes -9999999.99 to 999.99.")},
        {9, "999999999D", {}},
        {7, "099999999C", {}},
        {7, "100000000C", QStringLiteral("The field \"Rate\" of key 104 \"Subtotal +% 1\" cannot hold 10000.0000: "
                                         "it takes -99999.9999 to 9999.9999.")},
        {3, "999999999C", {}},
        {8, "999999999C 99 9999999C 99 99", {}},
        {0, "999999999C", {}},
        {2, "999999999C", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.params) + " type " + std::to_string(c.type));
        EditRow(prg, 104,
            {{QStringLiteral("KeyType"), c.type},
                {QStringLiteral("Params"), Hex(c.params).leftJustified(kwa::prg::FunctionKeyParamBytes, '\0')}});
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        ASSERT_TRUE(table->locate(QStringLiteral("KeyNumber"), 104));
        const kwa::prg::RuleSource source = kwa::prg::ProgramRuleSource(prg);
        EXPECT_EQ(kwa::prg::FieldRuleRefusal(source, table->fieldByName(QStringLiteral("Params"))), c.refusal);
        // The send refuses the same number, named alone.
        table->edit();
        try {
            kwa::prg::CheckRecordRules(source, *table);
            EXPECT_TRUE(c.refusal.isEmpty());
        } catch (const EFieldOverflow &e) {
            EXPECT_TRUE(c.refusal.startsWith(QStringLiteral("The field \"%1\"").arg(e.Field))) << e.Describe().toStdString();
        }
        table->cancel();
        table->close();
    }
}

} // namespace
