/*
 * Checks how program tables that share blocks are packed for the register and unpacked again. Each
 * test edits rows through a driver for one firmware, sends the chain through its head program and
 * compares the blocks byte by byte, then usually wraps the same data as received frames and reads
 * the tables back. A sent block starts with its number and its record count, and the data follows
 * from byte 2. Tests that expect a refusal compare snapshots of the tables, or look for blocks in
 * the work file, to show that nothing was changed or written.
 */
#include "core/settings_file.h"
#include "programming/prg_table_layout.h"
#include "registers/ecr_kwa3000.h"
#include "tests/programming/programming_test_support.h"
#include "tests/support/raised_message.h"

// The programs whose blocks several tables share: messages (program 8),
// groups (17) and time and attendance (21). Blocks worked out by hand from
// their layouts; the chain sent and received whole; a receive that fails in
// a later member leaves every table as it was; a member table that does not
// fit its blocks is refused at send time.

namespace {

// The order follows the blocks: the first four share block 1, then come the report descriptors,
// the error messages, the approval messages and the agreement. The failure cases below rely on it
// when they speak of the first, sixth and last member.
const QStringList MessageMembers
    = {QStringLiteral("tEcrPrgKwa3000LogoMsgs"), QStringLiteral("tEcrPrgKwa3000TaxDesc"),
        QStringLiteral("tEcrPrgKwa3000MnthDesc"), QStringLiteral("tEcrPrgKwa3000SysDesc"),
        QStringLiteral("tEcrPrgKwa3000RptDesc"), QStringLiteral("tEcrPrgKwa3000ErrMsg"),
        QStringLiteral("tEcrPrgKwa3000AprvlMsg"), QStringLiteral("tEcrPrgKwa3000AgrmntMsg")};

// Payload lengths and record-count bytes of the blocks sent.
QList<std::pair<int, int>> Shape(const QList<QByteArray> &blocks)
{
    // The count is read through uint8_t because a plain char may be signed: a count above 127
    // would otherwise come out negative.
    QList<std::pair<int, int>> shape;
    for (const QByteArray &block : blocks)
        shape.append({int(block.size()), uint8_t(block[1])});
    return shape;
}

// A stored block of program 8 whose data is the sent block's data.
QList<QByteArray> AsReceived(const QList<QByteArray> &sent)
{
    // The two leading bytes of a sent block are dropped and only the record count is handed on, so
    // Frame builds its own surroundings for the data. The order of the list is kept, as it alone
    // tells which block a frame stands for.
    QList<QByteArray> frames;
    for (const QByteArray &block : sent)
        frames.append(Frame(block.mid(2), uint8_t(block[1])));
    return frames;
}

class ChainsTest : public ProgrammingTest
{
protected:
    // Takes a snapshot with one list of rows per member, in the order of the names given. Two
    // snapshots can be compared whole, so a change in any row or column of any member shows up.
    QList<QList<QVariantMap>> MemberRows(tEcr &ecr, const QStringList &members)
    {
        QList<QList<QVariantMap>> all;
        for (const QString &member : members)
            all.append(Rows(Program(ecr, member)));
        return all;
    }
};

// The lengths are two bytes more than records times record size: 2 + 99 * 12 = 1190 for the report
// descriptors, 2 + 50 * 26 = 1302 for a full block of error messages, 2 + 12 * 35 = 422 for the
// approval messages. The 135 error messages split into 50, 50 and 35; the 99 of firmware 2.21 into
// 50 and 49.
TEST_F(ChainsTest, MessagesAreSevenBlocksAndFiveFor221)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0222"));
    const QList<QByteArray> blocks = Send(Program(ecr, QStringLiteral("tEcrPrgKwa3000Messages")));
    EXPECT_EQ(Shape(blocks),
        (QList<std::pair<int, int>> {
            {742, 1}, {1190, 99}, {1302, 50}, {1302, 50}, {912, 35}, {422, 12}, {642, 3}}));
    // Blocks are numbered from 1 through the whole chain, without starting again at each member.
    for (int i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(uint8_t(blocks[i][0]), i + 1);

    tEcr &v221 = Driver(QStringLiteral("tEcrKwa3000V0221"));
    EXPECT_EQ(Shape(Send(Program(v221, QStringLiteral("tEcrPrgKwa3000Messages221")))),
        (QList<std::pair<int, int>> {{742, 1}, {1190, 99}, {1302, 50}, {1276, 49}, {422, 12}}));

    // Firmware 2.20 has the head alone: nothing to send.
    tEcr &v220 = Driver(QStringLiteral("tEcrKwa3000V0220"));
    EXPECT_TRUE(Send(Program(v220, QStringLiteral("tEcrPrgKwa3000Messages"))).isEmpty());
}

// Edits one or two fields of each kind, preferably at the far end of a table, so that a wrong
// field width or a wrong start of a slice moves the text away from the offset checked. The sent
// blocks are then received again into emptied tables.
TEST_F(ChainsTest, MessageTextsSitAtTheirPlaces)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000LogoMsgs")), 0,
        {{QStringLiteral("Preamble Logo 1"), QStringLiteral("<HELLO>")}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxDesc")), 0,
        {{QStringLiteral("Tax 1"), QStringLiteral("GST")}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000MnthDesc")), 0,
        {{QStringLiteral("Month 12"), QStringLiteral("DEC")}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000SysDesc")), 0,
        {{QStringLiteral("Descriptor60"), QStringLiteral("LAST")}});
    // Row 50 is message number 51. With 50 messages to a block it is the first record of the
    // second error-message block, which is block 4 of the chain.
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000ErrMsg")), 50,
        {{QStringLiteral("Descriptor"), QStringLiteral("ABCD 12")}});
    // The field is 26 bytes wide, so 25 characters is the longest text that leaves room for the
    // end byte.
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000ErrMsg")), 51,
        {{QStringLiteral("Descriptor"), QString(25, QLatin1Char('E'))}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000AgrmntMsg")), 0,
        {{QStringLiteral("Accept Line 1"), QStringLiteral("<12>")},
            {QStringLiteral("Credit Line 1"), QStringLiteral("\u20AC 5 \u201COK\u201D")},
            {QStringLiteral("Bottom Line"), QStringLiteral("SIGN")}});

    const QList<QByteArray> blocks = Send(Program(ecr, QStringLiteral("tEcrPrgKwa3000Messages")));
    // Stops the test here if blocks are missing, since the lines below index up to blocks[6].
    ASSERT_EQ(blocks.size(), 7);
    const QByteArray block1 = blocks[0].mid(2);
    // In a logo line the angle brackets become the control bytes 0E and 0F, and the text is filled
    // with spaces to 24 bytes: 7 + 17.
    EXPECT_EQ(block1.mid(0, 24), Hex("0E48454C4C4F0F") + QByteArray(17, ' '));
    // Block 1 is 740 bytes laid end to end: logo lines up to 192, four tax names of 8 bytes up to
    // 224, twelve months of 3 bytes up to 260, then sixty system descriptors of 8 bytes. Month 12
    // therefore sits at 224 + 11 * 3 = 257 and descriptor 60 at 260 + 59 * 8 = 732.
    EXPECT_EQ(block1.mid(192, 8), QByteArray("GST     "));
    EXPECT_EQ(block1.mid(224 + 33, 3), QByteArray("DEC"));
    EXPECT_EQ(block1.mid(260 + 59 * 8, 8), QByteArray("LAST    "));
    // Error message 51 opens block 4; message 52 fills its field with the end byte last.
    const QByteArray block4 = blocks[3].mid(2);
    // Digits in an error message are sent as their bare values, 01 and 02 for "12", and FF ends
    // the text. The spaces after it only fill the field: 8 + 18 = 26.
    EXPECT_EQ(block4.mid(0, 26), Hex("4142434420 0102 FF") + QByteArray(18, ' '));
    EXPECT_EQ(block4.mid(26, 26), QByteArray(25, 'E') + char(0xFF));
    const QByteArray block7 = blocks[6].mid(2);
    // The agreement lines are sent as plain text: neither the brackets nor the digits are
    // translated here, unlike in the logo lines and the error messages. Each line is filled with
    // spaces to 40 bytes, and the bottom line is the last of the 640, at 600.
    EXPECT_EQ(block7.mid(0, 40), QByteArray("<12>") + QByteArray(36, ' '));
    EXPECT_EQ(block7.mid(600, 40), QByteArray("SIGN") + QByteArray(36, ' '));
    // The register's code page: the euro sign and the typographic quotes.
    EXPECT_EQ(block7.mid(200, 40), Hex("80 2035 20 93 4F4B 94") + QByteArray(32, ' '));

    // Back again: every member reads its own slice.
    for (const QString &member : MessageMembers)
        SetRows(Program(ecr, member), {});
    // The member tables were emptied just before, so the values checked from here on can only come
    // from the frames. Receiving through the head program refills the whole chain.
    Receive(Program(ecr, QStringLiteral("tEcrPrgKwa3000Messages")), AsReceived(blocks));
    EXPECT_EQ(
        Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000LogoMsgs")))[0][QStringLiteral("Preamble Logo 1")]
            .toString(),
        QStringLiteral("<HELLO>") + QString(17, QLatin1Char(' ')));
    // The error messages arrive in three blocks but are numbered straight through from 1 to 135. A
    // text stops at its end byte, so "ABCD 12" comes back without filling, while the logo and
    // agreement lines keep their trailing spaces.
    const QList<QVariantMap> errors = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000ErrMsg")));
    ASSERT_EQ(errors.size(), 135);
    EXPECT_EQ(errors[50][QStringLiteral("Number")].toInt(), 51);
    EXPECT_EQ(errors[50][QStringLiteral("Descriptor")].toString(), QStringLiteral("ABCD 12"));
    EXPECT_EQ(errors[134][QStringLiteral("Number")].toInt(), 135);
    const QList<QVariantMap> agreement = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000AgrmntMsg")));
    ASSERT_EQ(agreement.size(), 1);
    // The same 40 bytes are held twice in the row: as the raw message and as the decoded line.
    EXPECT_EQ(
        agreement[0][QStringLiteral("Message 3")].toByteArray(), QByteArray("SIGN") + QByteArray(36, ' '));
    EXPECT_EQ(agreement[0][QStringLiteral("Bottom Line")].toString(),
        QStringLiteral("SIGN") + QString(36, QLatin1Char(' ')));
    EXPECT_EQ(agreement[0][QStringLiteral("Credit Line 1")].toString(),
        QStringLiteral("\u20AC 5 \u201COK\u201D") + QString(32, QLatin1Char(' ')));
    EXPECT_EQ(Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000RptDesc"))).size(), 99);
}

// Feeds firmware 2.21 with frames made by hand instead of blocks sent earlier, so the reading side
// is checked without leaning on the sending side.
TEST_F(ChainsTest, ReceivedMessagesFillTheirTables)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0221"));
    QByteArray block1(740, ' ');
    block1.replace(224, 3, Hex("010220")); // month 1: "12 "
    // The report descriptors come as 40 records where a send gives 99. The table must end up with
    // as many rows as the frame's count says, not be filled up to the register's maximum.
    QList<QByteArray> frames
        = {Frame(block1), Frame(QByteArray(40 * 12, 'R'), 40), Frame(QByteArray(50 * 26, '\xFF'), 50),
            Frame(QByteArray(49 * 26, '\xFF'), 49), Frame(QByteArray(12 * 35, 'A'), 12)};
    Receive(Program(ecr, QStringLiteral("tEcrPrgKwa3000Messages221")), frames);
    EXPECT_EQ(Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000MnthDesc221")))[0][QStringLiteral("Month 01")]
                  .toString(),
        QStringLiteral("12 "));
    const QList<QVariantMap> descriptors = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000RptDesc221")));
    ASSERT_EQ(descriptors.size(), 40);
    EXPECT_EQ(descriptors.last()[QStringLiteral("Number")].toInt(), 40);
    // The 2.21 error messages keep their own table.
    const QList<QVariantMap> errors = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000ErrMsg221")));
    ASSERT_EQ(errors.size(), 99);
    EXPECT_EQ(errors.last()[QStringLiteral("Number")].toInt(), 99);
    // Programs of two firmwares can stand on one table. The 40 report descriptors received for
    // 2.21 are therefore what the later program finds too, while its error messages, kept in a
    // separate table, still number 135.
    tEcr &later = Driver(QStringLiteral("tEcrKwa3000V0403"));
    EXPECT_EQ(Rows(Program(later, QStringLiteral("tEcrPrgKwa3000ErrMsg"))).size(), 135); // untouched defaults
    EXPECT_EQ(Rows(Program(later, QStringLiteral("tEcrPrgKwa3000RptDesc"))).size(), 40); // one table for both
}

// A receive that fails in a member after others have refilled their tables
// leaves every table of the chain as it was.
TEST_F(ChainsTest, FailingMemberLeavesEveryTableAsItWas)
{
    // One way to spoil a chain that is otherwise complete. The block is an index from 0, so block
    // 3 is the one numbered 4 by the register.
    struct Case
    {
        const char *name;
        int block; // the block made bad
        int cut; // bytes taken off its data
    };
    // Taking 13 bytes off is half of a 26-byte error message, so the data no longer divides into
    // whole records. The other two cases cut a single byte from blocks whose length is fixed.
    const Case cases[] = {{"block 1 short: the first member fails", 0, 1},
        {"an error-message block of 25 records and a half: the sixth member fails", 3, 13},
        {"the agreement block short: the last member fails", 6, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
        tEcrPrg &head = Program(ecr, QStringLiteral("tEcrPrgKwa3000Messages"));
        // The frames are made before the edits below, so their contents differ from the tables. If
        // a member kept what it had read before the failure, the snapshots would no longer match.
        const QList<QByteArray> good = AsReceived(Send(head));
        EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000ErrMsg")), 7,
            {{QStringLiteral("Descriptor"), QStringLiteral("OLD 8")}});
        EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000AgrmntMsg")), 0,
            {{QStringLiteral("Bottom Line"), QStringLiteral("OLD")}});
        EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000LogoMsgs")), 0,
            {{QStringLiteral("Preamble Logo 1"), QStringLiteral("KEEP")}});
        // A single row numbered 5 stands in for the 99 that the frame carries, so a refill that
        // was not undone shows in the number of rows as well as in the texts.
        SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000RptDesc")),
            {{{QStringLiteral("Number"), 5}, {QStringLiteral("Descriptor"), QStringLiteral("OLD")}}});
        const QList<QList<QVariantMap>> before = MemberRows(ecr, MessageMembers);

        QList<QByteArray> bad = good;
        QByteArray &frame = bad[c.block];
        // The last four bytes of a frame come after its data. The cut is made just before them, so
        // the data gets shorter and the frame's ending stays in place.
        frame.remove(frame.size() - 4 - c.cut, c.cut);
        EXPECT_THROW(Receive(head, bad), ERecMismatch);
        EXPECT_EQ(MemberRows(ecr, MessageMembers), before);
    }

    // The same in program 21, whose members share one block: a bad job-code
    // slice cannot be, so a time-and-attendance block one byte long fails in
    // the options and changes nothing.
    tEcr &ta = Driver(QStringLiteral("tEcrKwa3000V0403"));
    const QStringList taMembers
        = {QStringLiteral("tEcrPrgKwa3000TaFls"), QStringLiteral("tEcrPrgKwa3000JobCodes"),
            QStringLiteral("tEcrPrgKwa3000PayRates"), QStringLiteral("tEcrPrgKwa3000AuthLvls")};
    // A rate other than zero is needed here: the frame is all zero bytes, so a pay-rate slice that
    // was wrongly kept would wipe it out.
    EditRow(Program(ta, QStringLiteral("tEcrPrgKwa3000PayRates")), 0, {{QStringLiteral("Rate"), 9.5}});
    const QList<QList<QVariantMap>> taBefore = MemberRows(ta, taMembers);
    EXPECT_THROW(
        Receive(Program(ta, QStringLiteral("tEcrPrgKwa3000TaFls")), {Frame(QByteArray(860, '\0'), 91)}),
        ERecMismatch);
    // The options take the last 11 of the block's 861 data bytes. With 860 the slices for job
    // codes, pay rates and levels are still complete, so these members could have been refilled
    // before the failure.
    EXPECT_EQ(MemberRows(ta, taMembers), taBefore);
}

// A member with more rows than its blocks take (or, in a shared block, not
// exactly its rows) is refused before anything is written.
TEST_F(ChainsTest, MemberThatDoesNotFitItsBlocksIsRefused)
{
    // One table brought to a number of rows that its blocks cannot take, and the message the send
    // must then raise. The send starts at the head, while the rows are changed in the member; the
    // two are the same program where a table leads its own chain.
    struct Case
    {
        const char *firmware;
        const char *head;
        const char *member;
        // The exact number of rows the member is given, whether that means removing rows or adding
        // them.
        int rows;
        // Matched as a part of the message, so a case may leave out the table's title.
        const char *text;
    };
    const Case cases[] = {
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000Messages", "tEcrPrgKwa3000RptDesc", 100,
            "\"Report Descriptors\" holds 100 rows; the register takes at most 99"},
        {"tEcrKwa3000V0221", "tEcrPrgKwa3000Messages221", "tEcrPrgKwa3000ErrMsg221", 100,
            "\"Error Messages\" holds 100 rows; the register takes at most 99"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000Messages", "tEcrPrgKwa3000LogoMsgs", 2,
            "\"Logo Messages\" holds 2 rows; the register takes exactly 1"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000Messages", "tEcrPrgKwa3000AgrmntMsg", 2,
            "\"Agreement Message\" holds 2 rows; the register takes at most 1"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000TaFls", "tEcrPrgKwa3000JobCodes", 21,
            "\"Job Codes\" holds 21 rows; the register takes exactly 20"},
        {"tEcrKwa3000V0304", "tEcrPrgKwa3000TaFls304", "tEcrPrgKwa3000PayRates304", 49,
            "\"Pay Rates\" holds no record 50; the register takes records 1 to 50"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000TaFls", "tEcrPrgKwa3000TaFls", 0,
            "\"Time and Attendance Files\" holds 0 rows; the register takes exactly 1"},
        // The five tables of the one block of system options.
        {"tEcrKwa3000V0303", "tEcrPrgKwa3000SystemOptions", "tEcrPrgKwa3000SystemOptions", 2,
            "\"System Options\" holds 2 rows; the register takes exactly 1"},
        {"tEcrKwa3000V0303", "tEcrPrgKwa3000SystemOptions", "tEcrPrgKwa3000TrnsCtrl", 2,
            "holds 2 rows; the register takes exactly 1"},
        {"tEcrKwa3000V0303", "tEcrPrgKwa3000SystemOptions", "tEcrPrgKwa3000MiscCtrl", 0,
            "holds 0 rows; the register takes exactly 1"},
        {"tEcrKwa3000V0221", "tEcrPrgKwa3000SystemOptions221", "tEcrPrgKwa3000TaxCtrl221", 2,
            "holds 2 rows; the register takes exactly 1"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000Groups", "tEcrPrgKwa3000Groups", 100,
            "\"Groups\" holds 100 rows; the register takes at most 99"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000PriceSchedule", "tEcrPrgKwa3000PriceSchedule", 9,
            "\"Price Schedule\" holds 9 rows; the register takes at most 8"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000RS232Config221", "tEcrPrgKwa3000RS232Config221", 2,
            "\"RS232 Config\" holds 2 rows; the register takes exactly 1"},
        {"tEcrKwa3000V0305", "tEcrPrgKwa3000RS232Config305", "tEcrPrgKwa3000RS232Config305", 0,
            "\"RS232 Config\" holds 0 rows; the register takes exactly 1"},
        // Tables numbered by their place in one block: a second block would
        // come back with the first block's numbers.
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000Groups", "tEcrPrgKwa3000MajGrp", 21,
            "\"Major Group\" holds 21 rows; the register takes at most 20"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000TareTable", "tEcrPrgKwa3000TareTable", 51,
            "\"Tare Table\" holds 51 rows; the register takes at most 50"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000TimeActivate", "tEcrPrgKwa3000TimeActivate", 16,
            "\"Time Activate\" holds 16 rows; the register takes at most 15"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000Polling", "tEcrPrgKwa3000Polling", 7,
            "\"Polling\" holds 7 rows; the register takes at most 6"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000Macro", "tEcrPrgKwa3000Macro", 51,
            "\"Macro\" holds 51 rows; the register takes at most 50"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000ProductMix", "tEcrPrgKwa3000ProductMix", 100,
            "\"Product Mix\" holds 100 rows; the register takes at most 99"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000XMode", "tEcrPrgKwa3000XMode", 2,
            "\"X Mode\" holds 2 rows; the register takes at most 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        tEcr &ecr = Driver(QLatin1String(c.firmware));
        // (The price schedules are sent only to a register that has them.)
        static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.PriceSchedule = 8;
        // A shop's System Options hold their register's number (a new
        // table's Reg Num 0 is taken by no send).
        tEcrPrg &head = Program(ecr, QLatin1String(c.head));
        // This is done before the member's rows are read, so when the head is also the member
        // under test, the register number is part of the original rows and is copied into the
        // added ones.
        if (head.PrgName() == QLatin1String("System Options"))
            EditRow(head, 0, {{QStringLiteral("Reg Num"), 1}});
        tEcrPrg &member = Program(ecr, QLatin1String(c.member));
        const QList<QVariantMap> original = Rows(member);
        QList<QVariantMap> rows = original;
        // Rows are taken from the end, so the remaining numbers still run from 1. The pay rates of
        // 3.04 cut to 49 rows lose record 50, which is the record the message names.
        while (rows.size() > c.rows)
            rows.removeLast();
        // Added rows copy the last one and get the next number, so that only the number of rows is
        // wrong and not a repeated key. For 100 report descriptors the loop runs once, with n =
        // 100. An empty table has no row to copy and starts from a bare number.
        for (int n = rows.size() + 1; rows.size() < c.rows; ++n) {
            QVariantMap row = rows.isEmpty() ? QVariantMap {{QStringLiteral("Number"), n}} : rows.last();
            for (const char *key : {"Number", "Macro"})
                if (row.contains(QLatin1String(key)))
                    row[QLatin1String(key)] = n;
            rows.append(row);
        }
        SetRows(member, rows);
        // Removes what an earlier case or send may have left, so that blocks found afterwards
        // could only come from this send.
        QFile::remove(WorkFile());
        const QString message
            = messageOf<kwa::prg::ETableRowCount>([&] { Send(Program(ecr, QLatin1String(c.head))); });
        EXPECT_TRUE(message.contains(QLatin1String(c.text))) << message.toStdString();
        // The refused send may leave no work file or one without blocks; either counts as nothing
        // written.
        EXPECT_FALSE(QFile::exists(WorkFile()) && !BlocksOf(WorkFile()).isEmpty());
        SetRows(member, original); // the 2.21 classes share some tables
    }
}

// A group record is 12 bytes of descriptor and three major-group numbers of one byte each; a
// major-group record is 12 bytes of descriptor and one byte of flags. Hence 99 * 15 and 20 * 13
// bytes of data.
TEST_F(ChainsTest, GroupsAreTwoBlocks)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    tEcrPrg &groups = Program(ecr, QStringLiteral("tEcrPrgKwa3000Groups"));
    EditRow(groups, 0,
        {{QStringLiteral("Major Group 1"), 3}, {QStringLiteral("Major Group 2"), 0},
            {QStringLiteral("Major Group 3"), 17}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000MajGrp")), 1,
        {{QStringLiteral("Time Period Print"), true}});
    const QList<QByteArray> blocks = Send(groups);
    EXPECT_EQ(Shape(blocks), (QList<std::pair<int, int>> {{2 + 99 * 15, 99}, {2 + 20 * 13, 20}}));
    // The numbers are packed decimal: 17 is sent as the byte 17 hex, not 11 hex, and an unset
    // group as 00.
    EXPECT_EQ(blocks[0].mid(2 + 12, 3).toHex(), QByteArray("030017"));
    // The second major group's flag byte: 2 bytes of block head, 13 of the first record and 12 of
    // its own descriptor come before it.
    EXPECT_EQ(uint8_t(blocks[1][2 + 13 + 12]), 0x01);

    // Firmware 2.20 exchanges the sub groups alone.
    tEcr &v220 = Driver(QStringLiteral("tEcrKwa3000V0220"));
    tEcrPrg &old = Program(v220, QStringLiteral("tEcrPrgKwa3000Groups"));
    EXPECT_EQ(Send(old).size(), 1);
    // The frames come from the newer firmware and hold both blocks. The sub groups are the first
    // of them, which is the one 2.20 reads.
    Receive(old, AsReceived(blocks));
    EXPECT_EQ(Rows(old)[0][QStringLiteral("Major Group 3")].toInt(), 17);
}

// With the switch of the settings on, a receive keeps each major group's
// back-office "Percent" and the rows the register did not send.
TEST_F(ChainsTest, MajorGroupsKeepTheirPercentWhenTheSwitchIsOn)
{
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeBool(QStringLiteral("Value"), true);
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    tEcrPrg &majors = Program(ecr, QStringLiteral("tEcrPrgKwa3000MajGrp"));
    // Row 4 is group 5, which the frame contains, and row 19 is group 20, which it does not.
    // Together they cover both things the switch protects: a column the register does not know and
    // a row it did not send.
    EditRow(majors, 4, {{QStringLiteral("Percent"), 12.5}});
    EditRow(majors, 19, {{QStringLiteral("Percent"), 3.0}});
    QByteArray majorData;
    // Builds 19 records of 13 bytes. Only group 5 has its flag byte set, so the test can tell that
    // the received data did arrive in the row whose percent was kept.
    for (int i = 1; i <= 19; ++i)
        majorData += QByteArray("MAJOR GROUP ") + char(i == 5 ? 1 : 0);
    Receive(Program(ecr, QStringLiteral("tEcrPrgKwa3000Groups")),
        {Frame(QByteArray(99 * 15, '\0'), 99), Frame(majorData, 19)});
    QList<QVariantMap> rows = Rows(majors);
    ASSERT_EQ(rows.size(), 20);
    EXPECT_EQ(rows[4][QStringLiteral("Descriptor")].toString(), QStringLiteral("MAJOR GROUP "));
    EXPECT_TRUE(rows[4][QStringLiteral("Time Period Print")].toBool());
    EXPECT_EQ(rows[4][QStringLiteral("Percent")].toDouble(), 12.5);
    EXPECT_EQ(rows[19][QStringLiteral("Percent")].toDouble(), 3.0); // not sent: kept

    // The setting is changed while the driver and its programs stay open, and the next receive
    // already follows it: the table is replaced, leaving the 19 rows sent and no percent.
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeBool(QStringLiteral("Value"), false);
    Receive(Program(ecr, QStringLiteral("tEcrPrgKwa3000Groups")),
        {Frame(QByteArray(99 * 15, '\0'), 99), Frame(majorData, 19)});
    rows = Rows(majors);
    ASSERT_EQ(rows.size(), 19);
    EXPECT_TRUE(rows[4][QStringLiteral("Percent")].isNull());
}

// The four tables lie in one block, one after the other: 20 job codes of 10 bytes, 50 pay rates of
// 3 from offset 200, 20 levels of 25 from 350 and 11 bytes of options from 850. That makes 861
// bytes of data, and the record count is the sum 20 + 50 + 20 + 1 = 91, or 5B hex.
TEST_F(ChainsTest, TimeAndAttendanceIsOneSharedBlock)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000TaFls")), 0,
        {{QStringLiteral("Over Time Factor"), 1.5}, {QStringLiteral("Over Time Start"), 40.0},
            {QStringLiteral("Tip Rptng Prcnt Sales"), 8.0}, {QStringLiteral("PaidBrks"), true},
            {QStringLiteral("Num Last Digs Key Clk"), 4}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000JobCodes")), 0,
        {{QStringLiteral("Descriptor"), QStringLiteral("COOK")}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000PayRates")), 1, {{QStringLiteral("Rate"), 7.25}});
    tEcrPrg &levels = Program(ecr, QStringLiteral("tEcrPrgKwa3000AuthLvls"));
    EditRow(levels, 0, {{QStringLiteral("DfltKbLvl"), 4}});
    EditRow(levels, 2, {{QStringLiteral("X1"), true}, {QStringLiteral("Z1"), true}});

    const QList<QByteArray> blocks = Send(Program(ecr, QStringLiteral("tEcrPrgKwa3000TaFls")));
    ASSERT_EQ(blocks.size(), 1);
    const QByteArray &block = blocks[0];
    ASSERT_EQ(block.size(), 863);
    EXPECT_EQ(uint8_t(block[0]), 1);
    EXPECT_EQ(uint8_t(block[1]), 0x5B);
    const QByteArray data = block.mid(2);
    EXPECT_EQ(data.mid(0, 10), QByteArray("COOK      "));
    // Amounts are packed decimal with a closing sign digit C: 7.25 is held as 725 with two
    // decimals, giving 00 72 5C. The second rate starts 3 bytes into its slice.
    EXPECT_EQ(data.mid(200 + 3, 3).toHex(), QByteArray("00725c"));
    EXPECT_EQ(uint8_t(data[350 + 13]), 0x04);
    // The third level starts at 350 + 2 * 25 = 400, so these are its bytes 17 and 19, where the
    // two rights set above appear as single bits.
    EXPECT_EQ(uint8_t(data[417]), 0x02);
    EXPECT_EQ(uint8_t(data[419]), 0x01);
    // The number of decimals differs by field: the factor 1.5 is 150C and the start 40.0 is
    // 04000C, both with two decimals, while the tip percentage 8.0 is 0080000C with four.
    EXPECT_EQ(data.mid(850, 11).toHex(' '), Hex("04 150C 04000C 04 0080000C").toHex(' '));

    // Received: each member takes its slice.
    for (const QString &member :
        {QStringLiteral("tEcrPrgKwa3000JobCodes"), QStringLiteral("tEcrPrgKwa3000PayRates")})
        EditRow(Program(ecr, member), 0,
            {{member.endsWith(QLatin1String("Codes")) ? QStringLiteral("Descriptor") : QStringLiteral("Rate"),
                QVariant()}});
    Receive(Program(ecr, QStringLiteral("tEcrPrgKwa3000TaFls")), {Frame(data, 0x5B)});
    const QList<QVariantMap> options = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000TaFls")));
    ASSERT_EQ(options.size(), 1);
    EXPECT_EQ(options[0][QStringLiteral("Over Time Factor")].toDouble(), 1.5);
    EXPECT_EQ(options[0][QStringLiteral("Tip Rptng Prcnt Sales")].toDouble(), 8.0);
    EXPECT_TRUE(options[0][QStringLiteral("PaidBrks")].toBool());
    const QList<QVariantMap> jobs = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000JobCodes")));
    ASSERT_EQ(jobs.size(), 20);
    EXPECT_EQ(jobs[0][QStringLiteral("Descriptor")].toString(), QStringLiteral("COOK      "));
    const QList<QVariantMap> rates = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PayRates")));
    ASSERT_EQ(rates.size(), 50);
    EXPECT_EQ(rates[1][QStringLiteral("Rate")].toDouble(), 7.25);
    EXPECT_EQ(rates[49][QStringLiteral("Number")].toInt(), 50);
    const QList<QVariantMap> levelRows = Rows(levels);
    ASSERT_EQ(levelRows.size(), 20);
    EXPECT_TRUE(levelRows[2][QStringLiteral("Z1")].toBool());

    // The 3.04 levels read one more bit; the base class leaves it unread.
    QByteArray data304 = data;
    // Byte 23 of the fifth level, as four records of 25 bytes come before it. Its neighbour, level
    // 4, is checked as well, so a bit read from the wrong record would be noticed.
    data304[350 + 25 * 4 + 23] = char(0x10);
    tEcr &v304 = Driver(QStringLiteral("tEcrKwa3000V0304"));
    Receive(Program(v304, QStringLiteral("tEcrPrgKwa3000TaFls304")), {Frame(data304, 0x5B)});
    const QList<QVariantMap> rows304 = Rows(Program(v304, QStringLiteral("tEcrPrgKwa3000AuthLvls304")));
    EXPECT_TRUE(rows304[4][QStringLiteral("MessageEdit")].toBool());
    EXPECT_FALSE(rows304[3][QStringLiteral("MessageEdit")].toBool());
}

// Every chain of every firmware with each member emptied in turn: a member
// that must hold exactly its rows is refused; any other is sent with the
// blocks of its place still there, each as long and with as many records as
// the register's own block (the block the member's default rows fill), and
// received back the other members are as they were and the emptied member
// holds its default rows again (none when no block of it was sent: it ends
// the chain).
TEST_F(ChainsTest, EveryChainComesBackWithEachMemberEmptyInTurn)
{
    // Collects the members that really were sent empty. A refused member takes the short way
    // through the loop, so without this set the test could pass with hardly any chain exercised.
    QSet<QString> sent;
    for (const ProgramChain &chain : ChainsOfEveryFirmware()) {
        tEcr &ecr = Driver(chain.firmware);
        static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.PriceSchedule = 8;
        tEcrPrg &head = Program(ecr, chain.members.first());
        // The tables as they come back from the register: their default rows.
        const QList<QByteArray> full = Send(head);
        // One round trip before the snapshot brings the tables to the form a receive leaves them
        // in, for instance with texts filled up by spaces. Later receives can then be compared
        // with it exactly.
        Receive(head, AsReceived(full));
        const QList<QList<QVariantMap>> normal = MemberRows(ecr, chain.members);
        for (int m = 0; m < chain.members.size(); ++m) {
            tEcrPrg &member = Program(ecr, chain.members[m]);
            SCOPED_TRACE((chain.firmware + QLatin1Char(' ') + member.ClassName()).toStdString());
            if (normal[m].isEmpty())
                continue;
            SetRows(member, {});
            QList<QByteArray> blocks;
            try {
                // A refusal is a valid outcome here, meaning that the member must hold exactly its
                // rows. Its rows are put back before going on, so the next member is tried in a
                // complete chain.
                blocks = Send(head);
            } catch (const kwa::prg::ETableRowCount &) {
                SetRows(member, normal[m]);
                continue;
            }
            sent.insert(member.ClassName());
            // An emptied member at the end of the chain may shorten it but never lengthen it. The
            // comparison below then takes only as many of the full blocks as were sent.
            ASSERT_LE(blocks.size(), full.size());
            EXPECT_EQ(Shape(blocks), Shape(full.mid(0, blocks.size())));
            EXPECT_NO_THROW(Receive(head, AsReceived(blocks)));
            // The first block is counted from 1, so the member was sent when the chain reaches
            // that far. With the agreement message emptied, the seven blocks of the messages would
            // end at six, and nothing would arrive to refill its table.
            const bool blockSent = blocks.size() >= member.FirstBlock();
            const QList<QList<QVariantMap>> after = MemberRows(ecr, chain.members);
            for (int o = 0; o < chain.members.size(); ++o) {
                if (o != m || blockSent) {
                    EXPECT_EQ(after[o], normal[o]) << chain.members[o].toStdString();
                } else {
                    EXPECT_TRUE(after[o].isEmpty()) << chain.members[o].toStdString();
                }
            }
            // Puts the rows back so that the next round starts with only its own member empty.
            SetRows(member, normal[m]);
        }
    }
    // Among them the members whose blocks a later member passes over.
    for (const char *member : {"tEcrPrgKwa3000Groups", "tEcrPrgKwa3000RptDesc", "tEcrPrgKwa3000ErrMsg",
             "tEcrPrgKwa3000AprvlMsg", "tEcrPrgKwa3000ErrMsg221", "tEcrPrgKwa3000PriceSchedule"})
        EXPECT_TRUE(sent.contains(QLatin1String(member))) << member;
}

} // namespace
