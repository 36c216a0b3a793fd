#include "tests/programming/program_link_test_support.h"

// One table of each layout family sent to the register simulator over a
// pseudo-terminal and received back: a plain list over several blocks
// (coupons), a chain over several blocks (messages), a block shared by a
// chain (time and attendance) and the keyboard's one block of 600 keys.

namespace {

TEST_F(ProgramLinkTest, CouponsOverSeveralBlocks)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0302"));
    QList<QVariantMap> rows;
    for (int n = 1; n <= 35; ++n)
        rows.append({{QStringLiteral("Number"), n},
            {QStringLiteral("Descriptor"), QStringLiteral("COUPON %1   ").arg(n, 2)},
            {QStringLiteral("Price/Halo"), n * 1.25}, {QStringLiteral("CLU"), 1000 + n},
            {QStringLiteral("Net"), n % 2 == 0}, {QStringLiteral("DC3"), n}, {QStringLiteral("ReqQty3"), -n},
            {QStringLiteral("Discount"), 2.5}});
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000Coupon")), rows);
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000Coupon"), {QStringLiteral("tEcrPrgKwa3000Coupon")}, 2);
}

// A coupon whose CLU has more digits than its field is not sent at all: the
// session fails with the message naming the table, the record and the field,
// and the register gets no block.
TEST_F(ProgramLinkTest, ValueBeyondItsFieldIsNotSent)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0302"));
    tEcrPrg &coupons = Program(ecr, QStringLiteral("tEcrPrgKwa3000Coupon"));
    SetRows(coupons,
        {{{QStringLiteral("Number"), 1}, {QStringLiteral("CLU"), 999999}},
            {{QStringLiteral("Number"), 2}, {QStringLiteral("CLU"), 1234567}}});
    start(ecr);
    link->SendProgram(&coupons);
    ASSERT_EQ(result(), MpmFailed);
    EXPECT_TRUE(progress.toPlainText().contains(
        QStringLiteral("\"Coupon\" record 2, field \"CLU\": 1234567 does not fit the register's field (0 to "
                       "999999). Nothing was sent.")))
        << progress.toPlainText().toStdString();
    // Whatever reached the simulator has been handled once it answers this.
    simulator.control("clear-faults");
    EXPECT_FALSE(QFile::exists(QDir(simState).filePath(QStringLiteral("prg_13.blocks"))));
}

TEST_F(ProgramLinkTest, MessagesChain)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000LogoMsgs")), 0,
        {{QStringLiteral("Postamble Logo 4"), QStringLiteral("THANK YOU")}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000ErrMsg")), 120,
        {{QStringLiteral("Descriptor"), QStringLiteral("PAPER OUT")}});
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000Messages"),
        {QStringLiteral("tEcrPrgKwa3000LogoMsgs"), QStringLiteral("tEcrPrgKwa3000TaxDesc"),
            QStringLiteral("tEcrPrgKwa3000MnthDesc"), QStringLiteral("tEcrPrgKwa3000SysDesc"),
            QStringLiteral("tEcrPrgKwa3000RptDesc"), QStringLiteral("tEcrPrgKwa3000ErrMsg"),
            QStringLiteral("tEcrPrgKwa3000AprvlMsg"), QStringLiteral("tEcrPrgKwa3000AgrmntMsg")},
        7);
}

TEST_F(ProgramLinkTest, TimeAndAttendanceSharedBlock)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0304"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000PayRates304")), 9, {{QStringLiteral("Rate"), 12.75}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000AuthLvls304")), 19,
        {{QStringLiteral("MessageEdit"), true}});
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000TaFls304"),
        {QStringLiteral("tEcrPrgKwa3000TaFls304"), QStringLiteral("tEcrPrgKwa3000JobCodes304"),
            QStringLiteral("tEcrPrgKwa3000PayRates304"), QStringLiteral("tEcrPrgKwa3000AuthLvls304")},
        1);
}

TEST_F(ProgramLinkTest, Keyboard)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0221"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000Kbrd")), 599, {{QStringLiteral("Value"), 999}});
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000Kbrd"), {QStringLiteral("tEcrPrgKwa3000Kbrd")}, 1);
}

} // namespace
