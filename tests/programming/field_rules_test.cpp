#include "platform/db/table.h"
#include "programming/field_rules.h"
#include "tests/programming/programming_test_support.h"

#include <string>

// The fields whose windows take a narrower range than the register field's
// digits, for each firmware variant that has the window's range (the 3.04
// authority levels take any level of their two digits). A range no value
// the register sends goes beyond (a shop's 24 register numbers) is the one
// the import judges by and the send refuses by; a range the register's own
// values go beyond (an editor's maximum, its decimals) is the window's rule
// for what is typed, and a stored value beyond it is taken and sent.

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

TEST_F(FieldRulesTest, WindowRangesHoldWhereTypedOrWhereTheRegisterKeepsThem)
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
        bool kept = false; // judged in a stored value too
    };
    const Case cases[] = {
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000SystemOptions", "Reg Num", 25, "25", 24, "it takes 1 to 24", true, true},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000SystemOptions402", "Reg Num", 25, "25", 1, "it takes 1 to 24", true, true},
        {"tEcrKwa3000V0221", "tEcrPrgKwa3000XMode", "Keyboard Level", 6, "6", 5, "it takes 0 to 5", true},
        {"tEcrKwa3000V0221", "tEcrPrgKwa3000XMode", "Price Level", 9, "9", 8, "it takes 0 to 8", true},
        {"tEcrKwa3000V0303", "tEcrPrgKwa3000TaFls", "Over Time Start", 100, "100.00", 99.99, "it takes -999.99 to 99.99",
            true},
        {"tEcrKwa3000V0303", "tEcrPrgKwa3000TaFls", "Tip Rptng Prcnt Sales", 100, "100.000", 99.999,
            "it takes -999.999 to 99.999", false},
        {"tEcrKwa3000V0303", "tEcrPrgKwa3000TaFls", "Tip Rptng Prcnt Sales", 12.3456, "12.3456", 12.345,
            "it takes at most 3 decimals", false},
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
        const kwa::prg::RuleSource source {kwa::prg::LayoutOf(&prg)->tableName, kwa::prg::LayoutOf(&prg)};
        if (c.beyond != 0) {
            EditRow(prg, 0, {{field, c.beyond}});
            // Typed, the window refuses it.
            EXPECT_EQ(kwa::prg::FieldNumberRule(source, field).refusal(c.beyond), QLatin1String(c.takes));
            if (!c.kept) {
                // Stored (the register's own), it is taken and sent.
                EXPECT_EQ(Refusal(prg, field), QString());
                if (c.sent) {
                    EXPECT_NO_THROW(Send(prg));
                }
                continue;
            }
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

// A function key's parameters go as their bytes are: the editors' maxima
// (the percent of types 6 and 9 to 999.99, the rate of type 7 to 9999.9999)
// are the rules of what is typed, not of what is stored; the bytes the
// register sent past them (or holding no number) are taken by a post, the
// import and the send.
TEST_F(FieldRulesTest, FunctionKeyParametersAreTheEditorsLimitsAlone)
{
    const kwa::prg::FunctionKeyParam *percent = nullptr;
    const kwa::prg::FunctionKeyParam *rate = nullptr;
    for (const kwa::prg::FunctionKeyParam &param : kwa::prg::FunctionKeyParams(6))
        if (param.FieldName() == QLatin1String("Fixed Percent"))
            percent = &param;
    for (const kwa::prg::FunctionKeyParam &param : kwa::prg::FunctionKeyParams(7))
        if (param.FieldName() == QLatin1String("Rate"))
            rate = &param;
    ASSERT_NE(percent, nullptr);
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(kwa::prg::FunctionKeyParamRule(*percent).refusal(1000), QStringLiteral("it takes -9999999.99 to 999.99"));
    EXPECT_EQ(kwa::prg::FunctionKeyParamRule(*percent).refusal(999.99), QString());
    EXPECT_EQ(kwa::prg::FunctionKeyParamRule(*rate).refusal(10000), QStringLiteral("it takes -99999.9999 to 9999.9999"));

    tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000FnctKys"));
    const struct
    {
        int key;
        int type;
        const char *params;
    } cases[] = {
        {104, 6, "0001000000"},
        {104, 6, "ffffffffff"},
        {104, 6, "00009999a0"},
        {104, 9, "000100001C"},
        {138, 7, "1000000000"},
        {138, 7, "ffffffffff"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.params) + " type " + std::to_string(c.type));
        const QByteArray params = Hex(c.params).leftJustified(kwa::prg::FunctionKeyParamBytes, '\0');
        EditRow(prg, c.key, {{QStringLiteral("KeyType"), c.type}, {QStringLiteral("Params"), params}});
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        ASSERT_TRUE(table->locate(QStringLiteral("KeyNumber"), c.key));
        const kwa::prg::RuleSource source = kwa::prg::ProgramRuleSource(prg);
        EXPECT_EQ(kwa::prg::FieldRuleRefusal(source, table->fieldByName(QStringLiteral("Params"))), QString());
        EXPECT_FALSE(kwa::prg::FirstRuleBreak(source, *table).has_value());
        table->edit();
        EXPECT_NO_THROW(kwa::prg::CheckRecordRules(source, *table));
        TRecBuffer buffer {};
        int position = 0;
        prg.EncodeRecord(buffer, *table, 0, position);
        // These types send their descriptor, then their first 12 bytes.
        ASSERT_TRUE(kwa::prg::IsDescriptorKeyType(c.type));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buffer.data()) + 15, kwa::prg::FunctionKeyDescriptorParamBytes)
                      .toHex(),
            params.left(kwa::prg::FunctionKeyDescriptorParamBytes).toHex());
        table->cancel();
        table->close();
    }
}

} // namespace
