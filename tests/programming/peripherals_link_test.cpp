/*
 * Sends program tables to the simulated register and receives them back, comparing what returns.
 * Each test first stores distinctive values through EditRow or SetRows, then calls roundTrip with
 * the driver, the class to send, the tables that travel with it and the number of blocks expected.
 * Tests that make several transfers stop the link between them and give up after the first fatal
 * failure.
 */
#include "tests/programming/program_link_test_support.h"

// The system options and the peripheral tables sent to the register
// simulator over a pseudo-terminal and received back block for block: the
// block of program 1 over its five tables (and the 2.21 block of four), the
// block of program 29 over the RS-232 record and the printer tables (the
// 116-byte record and the 3.04 one), the card reader, the condiment tables
// over two blocks and the tax tables.

namespace {

using PeripheralLinkTest = ProgramLinkTest;

TEST_F(PeripheralLinkTest, SystemOptionsBlock)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0303"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions")), 0,
        {{QStringLiteral("Reg Num"), 3}, {QStringLiteral("Currency Mark"), QStringLiteral("$")}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000TrnsCtrl")), 0,
        {{QStringLiteral("Csh in Drwr Lmt"), 850.25}});
    EditRow(
        Program(ecr, QStringLiteral("tEcrPrgKwa3000PrntCtrl")), 0, {{QStringLiteral("Prnt MGrp 13"), true}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxCtrl")), 0,
        {{QStringLiteral("Tax Rounding Factor"), 5}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000MiscCtrl")), 0,
        {{QStringLiteral("Tax Sales Halo"), 99.5}, {QStringLiteral("Accept Debit Pymt"), true}});
    // Only the first class is sent, yet all five tables must come back, since they share one
    // block; the final 1 is that block count.
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions"),
        {QStringLiteral("tEcrPrgKwa3000SystemOptions"), QStringLiteral("tEcrPrgKwa3000TrnsCtrl"),
            QStringLiteral("tEcrPrgKwa3000PrntCtrl"), QStringLiteral("tEcrPrgKwa3000TaxCtrl"),
            QStringLiteral("tEcrPrgKwa3000MiscCtrl")},
        1);
}

TEST_F(PeripheralLinkTest, SystemOptionsBlockOf221)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0221"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxCtrl221")), 0,
        {{QStringLiteral("Sum All Taxes"), true}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions221")), 0, {{QStringLiteral("Reg Num"), 2}});
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions221"),
        {QStringLiteral("tEcrPrgKwa3000SystemOptions221"), QStringLiteral("tEcrPrgKwa3000TrnsCtrl221"),
            QStringLiteral("tEcrPrgKwa3000PrntCtrl221"), QStringLiteral("tEcrPrgKwa3000TaxCtrl221")},
        1);
}

TEST_F(PeripheralLinkTest, RS232AndPrinterTables)
{
    // std::tuple deduces const char * from the literals, so both entries have the same type and
    // can stand in one list.
    for (const auto &[firmware, rs232, printers] :
        {std::tuple {"tEcrKwa3000V0403", "tEcrPrgKwa3000RS232Config221", "tEcrPrgKwa3000PrntrTbl221"},
            std::tuple {"tEcrKwa3000V0305", "tEcrPrgKwa3000RS232Config305", "tEcrPrgKwa3000PrntrTbl303"}}) {
        SCOPED_TRACE(firmware);
        tEcr &ecr = Driver(QLatin1String(firmware));
        // (The 116-byte record does not carry the credit-card flags.)
        EditRow(Program(ecr, QLatin1String(rs232)), 0,
            {{QStringLiteral("Message2-1"), QStringLiteral("OPEN")},
                {QStringLiteral("EnableCredit"), QLatin1String(rs232).endsWith(QLatin1String("305"))},
                {QStringLiteral("Rounding"), 2}});
        EditRow(Program(ecr, QLatin1String(printers)), 2, {{QStringLiteral("Prnt 07"), 1202}});
        roundTrip(ecr, QLatin1String(rs232), {QLatin1String(rs232), QLatin1String(printers)}, 1);
        // A fatal assertion inside roundTrip returns from that helper alone, so the loop has to
        // test for it before it goes on to the next driver.
        if (HasFatalFailure())
            return;
        // The next pass runs roundTrip with another driver, so the link of this one is ended
        // first.
        stopLink();
    }
}

TEST_F(PeripheralLinkTest, CardReaderCondimentsAndTaxTables)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0302"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000CrdRdrV224")), 0,
        {{QStringLiteral("MediaFrom07"), QStringLiteral("1234")}, {QStringLiteral("Uc1Macro09"), 9}});
    QList<QVariantMap> condiments;
    // The values differ between tables, so a record that lands in the wrong place shows. Table 45,
    // for instance, has Count 5, Plu 05 set to 1045 and Mult false.
    for (int n = 1; n <= 45; ++n)
        condiments.append({{QStringLiteral("Table"), n}, {QStringLiteral("Count"), n % 10},
            {QStringLiteral("Plu 05"), 1000 + n}, {QStringLiteral("Mult"), n % 2 == 0}});
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000CondTables")), condiments);
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxTable")), 0,
        {{QStringLiteral("Type"), 2}, {QStringLiteral("Break 01"), 10}, {QStringLiteral("Break 02"), 20},
            {QStringLiteral("Break 03"), 30}, {QStringLiteral("Flag"), 2}});
    struct Case
    {
        const char *table;
        int blocks;
    };
    // All rows are already stored when the first transfer starts, so a pass needs no more than the
    // table's class and its block count: the 45 condiment tables need two blocks, the others fit
    // in one.
    for (const Case &c : {Case {"tEcrPrgKwa3000CrdRdrV224", 1}, Case {"tEcrPrgKwa3000CondTables", 2},
             Case {"tEcrPrgKwa3000TaxTable", 1}}) {
        SCOPED_TRACE(c.table);
        roundTrip(ecr, QLatin1String(c.table), {QLatin1String(c.table)}, c.blocks);
        if (HasFatalFailure())
            return;
        stopLink();
    }
}

} // namespace
