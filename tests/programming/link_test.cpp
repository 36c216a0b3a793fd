#include "programming/prg_table_layout.h"
#include "tests/programming/program_link_test_support.h"

#include <QSet>

// One table of each layout family sent to the register simulator over a
// pseudo-terminal and received back: a plain list over several blocks
// (coupons), a chain over several blocks (messages), a block shared by a
// chain (time and attendance) and the keyboard's one block of 600 keys.

namespace {

// The blocks written for sending as the link stores them when the register
// sends them back.
QList<QByteArray> AsReceivedBlocks(const QList<QByteArray> &sent)
{
    QList<QByteArray> frames;
    for (const QByteArray &block : sent)
        frames.append(Frame(block.mid(2), uint8_t(block[1])));
    return frames;
}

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

// Every chained program with each of its members empty in turn (each chain
// once, in the first firmware that has it): sent to the register as the
// blocks written, with the blocks of the empty member at the register's own
// length, and received back as the same send and receive gives without a
// register: the other members as they were, the empty member with its default
// rows (none when it ends the chain). A member that must hold exactly its
// rows is refused before anything is sent (see chains_test.cpp).
TEST_F(ProgramLinkTest, ChainsWithEachMemberEmptyInTurn)
{
    QSet<QString> done;
    QSet<QString> exchanged;
    for (const ProgramChain &chain : ChainsOfEveryFirmware()) {
        for (int m = 0; m < chain.members.size(); ++m) {
            const QString key = chain.members.join(QLatin1Char(',')) + QLatin1Char('/') + chain.members[m];
            if (done.contains(key))
                continue;
            done.insert(key);
            SCOPED_TRACE((chain.firmware + QLatin1Char(' ') + chain.members[m]).toStdString());
            tEcr &ecr = Driver(chain.firmware);
            // (The price schedules are sent only to a register that has them.)
            static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.PriceSchedule = 8;
            tEcrPrg &head = Program(ecr, chain.members.first());
            tEcrPrg &member = Program(ecr, chain.members[m]);
            // The tables as the register gives them back.
            Receive(head, AsReceivedBlocks(Send(head)));
            const QList<QVariantMap> original = Rows(member);
            if (original.isEmpty())
                continue;
            SetRows(member, {});
            QList<QByteArray> written;
            try {
                written = Send(head);
            } catch (const kwa::prg::ETableRowCount &) {
                SetRows(member, original);
                continue;
            }
            // What every table holds after the same send and receive without
            // a register.
            Receive(head, AsReceivedBlocks(written));
            QList<QList<QVariantMap>> expected;
            for (const QString &table : chain.members)
                expected.append(Rows(Program(ecr, table)));
            SetRows(member, {});

            start(ecr);
            link->SendProgram(&head);
            ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
            const QString code
                = QString::number(head.PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
            const QList<QByteArray> arrived
                = BlocksOf(QDir(simState).filePath(QStringLiteral("prg_%1.blocks").arg(code)));
            ASSERT_EQ(arrived.size(), written.size());
            for (int i = 0; i < written.size(); ++i)
                EXPECT_EQ(arrived[i].mid(1).toHex(), written[i].mid(1).toHex()) << "block " << i + 1;

            for (const QString &table : chain.members)
                SetRows(Program(ecr, table), {});
            link->GetProgram(&head);
            ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
            for (int i = 0; i < chain.members.size(); ++i)
                EXPECT_EQ(Rows(Program(ecr, chain.members[i])), expected[i]) << chain.members[i].toStdString();
            exchanged.insert(member.ClassName());
            stopLink();
            SetRows(member, original);
        }
    }
    // Among them the members whose blocks a later member passes over.
    for (const char *member : {"tEcrPrgKwa3000Groups", "tEcrPrgKwa3000RptDesc", "tEcrPrgKwa3000ErrMsg",
             "tEcrPrgKwa3000AprvlMsg", "tEcrPrgKwa3000ErrMsg221", "tEcrPrgKwa3000PriceSchedule"})
        EXPECT_TRUE(exchanged.contains(QLatin1String(member))) << member;
}

TEST_F(ProgramLinkTest, Keyboard)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0221"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000Kbrd")), 599, {{QStringLiteral("Value"), 999}});
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000Kbrd"), {QStringLiteral("tEcrPrgKwa3000Kbrd")}, 1);
}

} // namespace
