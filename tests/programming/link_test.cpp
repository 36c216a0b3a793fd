#include "programming/prg_table_layout.h"
#include "registers/ecr_prg_kwa3000_memalloc.h"
#include "tests/programming/program_link_test_support.h"
#include "tests/support/raised_message.h"

#include <QMap>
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

// Every table whose places the register's memory allocation counts (each
// table class once, with the memory allocation of the first firmware that
// has it): the register's memory allocation, received from the register
// simulator into its table, gives 3 of each kind of record (the driver holds
// no logon copy). Records 1 and 3 sent, the place between them freed: the
// register gets 3 places, the blank at 2, and gives records 1 and 3 back at
// their numbers, the place between as a new table's record or as none; a
// record numbered 4 does not go out.
TEST_F(ProgramLinkTest, AFreedPlaceAndTheLastAllocatedPlaceThroughTheRegister)
{
    QSet<QString> seen;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = Driver(firmware->Name());
        QList<tEcrPrg *> tables;
        tEcrPrg *memory = nullptr;
        for (int i = 1; i <= ecr.PrgCount(); ++i) {
            tEcrPrg *prg = ecr.Prg(i);
            if (prg->Is<tEcrPrgKwa3000MemAlloc>())
                memory = prg;
            const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(prg);
            if (layout && layout->allocation && (prg->PrgCapSet() & EcrPrgSend) && !seen.contains(prg->ClassName())) {
                seen.insert(prg->ClassName());
                tables.append(prg);
            }
        }
        if (tables.isEmpty())
            continue;
        ASSERT_NE(memory, nullptr);
        SCOPED_TRACE(firmware->Name().toStdString());
        // The register's memory allocation record, as its firmware writes it.
        QVariantMap allocation {{QStringLiteral("Rom Version"), QStringLiteral("V0000")}};
        for (const QString &field : tEcrPrgKwa3000MemAlloc::FieldNames())
            if (tEcrPrgKwa3000MemAlloc::FieldNames().indexOf(field) > 0
                && !QStringList {QStringLiteral("Product Projections"), QStringLiteral("Protected Pre-Poll"),
                       QStringLiteral("Logo"), QStringLiteral("KP Language"), QStringLiteral("RCPT Language")}
                        .contains(field))
                allocation.insert(field, 3);
        SetRows(*memory, {allocation});
        TWorkFile file(QDir(simData).filePath(QStringLiteral("prg_0E.blocks")));
        memory->WriteTransferFile(file, true);
        SetRows(*memory, {});

        ASSERT_NO_FATAL_FAILURE(start(ecr));
        link->GetProgram(memory);
        ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
        ASSERT_EQ(Rows(*memory).size(), 1);
        ASSERT_EQ(Rows(*memory)[0].value(QStringLiteral("Employee")).toInt(), 3);
        ASSERT_EQ(static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy, TMemAllocCopy());

        for (tEcrPrg *prg : tables) {
            SCOPED_TRACE(prg->ClassName().toStdString());
            const kwa::prg::TableLayout &layout = *kwa::prg::LayoutOf(prg);
            const QString number = QLatin1String(layout.numberField);
            // Rows told apart by their first text or number, and an item by
            // its own code.
            const kwa::prg::RecordField *mark = nullptr;
            for (const kwa::prg::RecordField &f : layout.record)
                if (!mark && (f.codec == kwa::prg::Codec::Text || f.codec == kwa::prg::Codec::BcdU))
                    mark = &f;
            ASSERT_NE(mark, nullptr);
            QList<QVariantMap> rows;
            for (const int n : {1, 3}) {
                QVariantMap row {{number, n},
                    {QLatin1String(mark->field),
                        mark->codec == kwa::prg::Codec::Text ? QVariant(QStringLiteral("R%1").arg(n)) : QVariant(n)}};
                for (const kwa::db::IndexDef &index : layout.indexes)
                    if (!index.isPrimary() && (index.options & kwa::db::ixUnique))
                        for (const QString &field : index.fields)
                            row.insert(field, 10 + n);
                rows.append(row);
            }
            SetRows(*prg, rows);
            // What the table holds once through the register's records.
            Receive(*prg, AsReceivedBlocks(Send(*prg)));
            QMap<int, QVariantMap> expected;
            for (const QVariantMap &row : Rows(*prg))
                expected.insert(row.value(number).toInt(), row);
            const QString code = QString::number(prg->PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
            const QString arrivedFile = QDir(simState).filePath(QStringLiteral("prg_%1.blocks").arg(code));
            QFile::remove(arrivedFile);

            const QList<QByteArray> written = Send(*prg);
            link->SendProgram(prg);
            ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
            const QList<QByteArray> arrived = BlocksOf(arrivedFile);
            ASSERT_EQ(arrived.size(), written.size());
            for (int i = 0; i < written.size(); ++i)
                EXPECT_EQ(arrived[i].mid(1).toHex(), written[i].mid(1).toHex()) << "block " << i + 1;
            // The table's own block: its three places.
            if (!prg->LinkedPrgClass()) {
                ASSERT_FALSE(written.isEmpty());
                EXPECT_EQ(uint8_t(written[0][1]), 3);
            }
            SetRows(*prg, {});
            link->GetProgram(prg);
            ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
            QMap<int, QVariantMap> back;
            for (const QVariantMap &row : Rows(*prg))
                back.insert(row.value(number).toInt(), row);
            EXPECT_EQ(back.value(1), expected.value(1));
            EXPECT_EQ(back.value(3), expected.value(3));
            EXPECT_EQ(back.value(2), expected.value(2));

            // Beyond the allocation the register gave: nothing goes out.
            rows[1].insert(number, 4);
            SetRows(*prg, rows);
            const QString refused = messageOf<kwa::prg::ETableRowCount>([&] { Send(*prg); });
            EXPECT_TRUE(refused.contains(
                QStringLiteral("record 4 cannot go out: the register's memory allocation gives \"%1\" 3 places")
                    .arg(QLatin1String(layout.allocation))))
                << refused.toStdString();

        }
        stopLink();
    }
    EXPECT_GE(seen.size(), 10);
}

// The register sends more employee places than its memory allocation gives
// (3): its blank records past the allocation are not kept, the records there
// that hold a name are, and the receive's log names exactly the places left
// out, run by run, never a kept one between them.
TEST_F(ProgramLinkTest, TheReceiveNamesExactlyThePlacesItDidNotKeep)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    TMemAllocCopy &copy = static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy;
    copy.RomVersion = QStringLiteral("04.03");
    copy.Employee = 3;
    copy.PLU = 3;
    tEcrPrg &employees = Program(ecr, QStringLiteral("tEcrPrgKwa3000Employee"));
    const auto named = [](const char *name) {
        return QByteArray(name).leftJustified(12, ' ') + QByteArray(22, '\0');
    };
    const QByteArray blank(34, '\0');
    // Places 1 to 9: names at 1, 3, 5 and 8.
    const QByteArray records = named("ANNA") + blank + named("CARL") + blank + named("EVA") + blank + blank
        + named("IDA") + blank;
    const QString code = QString::number(employees.PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    {
        TWorkFile served(QDir(simData).filePath(QStringLiteral("prg_%1.blocks").arg(code)));
        served.Create();
        served.WriteCount(1);
        served.WriteBlock(QByteArray(1, '\1') + char(9) + records);
        served.Close();
    }
    ASSERT_NO_FATAL_FAILURE(start(ecr));
    link->GetProgram(&employees);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    QList<int> kept;
    for (const QVariantMap &row : Rows(employees))
        kept.append(row.value(QStringLiteral("Number")).toInt());
    EXPECT_EQ(kept, (QList<int> {1, 2, 3, 5, 8}));
    EXPECT_TRUE(progress.toPlainText().contains(
        QStringLiteral("\"Employee\": 4 blank records the register sent (places 4, 6 to 7 and 9) are not kept: "
                       "the register's memory allocation gives \"Employee\" 3 places, numbered 1 to 3.")))
        << progress.toPlainText().toStdString();
}

// A logon delivers a memory allocation whose count for a table is 0. Where
// the register's record holds that count in every layout it may be read in
// (the 40-byte and the 37-byte record, the counts before the coupon of a
// 36-byte record), 0 is the register's own "no places": a send of the table's
// record 1 is refused, naming it. Where it may be a count the layout lacks or
// one read in the other layout of its length (the coupon of a 36-byte
// record), the 0 bounds nothing and the record goes out as before. A memory
// allocation sent in the same session bounds the tables sent after it.
TEST_F(ProgramLinkTest, AnAllocationOfZeroTheRegistersRecordHoldsRefusesTheSend)
{
    const struct
    {
        const char *firmware;
        const char *allocation;
        int recordLength;
        bool refused;
    } cases[] = {
        {"tEcrKwa3000V0302", "Coupon", 40, true},
        {"tEcrKwa3000V0302", "Discount Catagory", 40, true},
        {"tEcrKwa3000V0403", "Employee", 37, true},
        {"tEcrKwa3000V0226", "Condiment Table", 36, true},
        {"tEcrKwa3000V0226", "Coupon", 36, false},
        {"tEcrKwa3000V0226", "Employee", 36, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.firmware) + " " + c.allocation);
        tEcr &ecr = Driver(QLatin1String(c.firmware));
        tEcrPrg *memory = nullptr;
        tEcrPrg *prg = nullptr;
        for (int i = 1; i <= ecr.PrgCount(); ++i) {
            if (ecr.Prg(i)->Is<tEcrPrgKwa3000MemAlloc>())
                memory = ecr.Prg(i);
            const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(ecr.Prg(i));
            if (!prg && layout && layout->numberField && (ecr.Prg(i)->PrgCapSet() & EcrPrgSend)
                && qstrcmp(layout->allocation, c.allocation) == 0)
                prg = ecr.Prg(i);
        }
        ASSERT_NE(memory, nullptr);
        ASSERT_NE(prg, nullptr);
        // The register's record: 3 of everything, none of this table's.
        QVariantMap allocation {{QStringLiteral("Rom Version"), QStringLiteral("V0000")}};
        for (const QString &field : tEcrPrgKwa3000MemAlloc::FieldNames().mid(1))
            if (!QStringList {QStringLiteral("Product Projections"), QStringLiteral("Protected Pre-Poll"),
                    QStringLiteral("Logo"), QStringLiteral("KP Language"), QStringLiteral("RCPT Language")}
                     .contains(field))
                allocation.insert(field, field == QLatin1String(c.allocation) ? 0 : 3);
        SetRows(*memory, {allocation});
        {
            TWorkFile file(QDir(simData).filePath(QStringLiteral("prg_0E.blocks")));
            memory->WriteTransferFile(file, true);
        }
        const QList<QByteArray> served = BlocksOf(QDir(simData).filePath(QStringLiteral("prg_0E.blocks")));
        ASSERT_EQ(served.size(), 1);
        ASSERT_EQ(served[0].size() - 2, c.recordLength);

        const kwa::prg::TableLayout &layout = *kwa::prg::LayoutOf(prg);
        QVariantMap row {{QLatin1String(layout.numberField), 1}};
        for (const kwa::db::IndexDef &index : layout.indexes)
            if (!index.isPrimary() && (index.options & kwa::db::ixUnique))
                for (const QString &field : index.fields)
                    row.insert(field, 11);
        SetRows(*prg, {row});
        const QString code = QString::number(prg->PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        const QString arrived = QDir(simState).filePath(QStringLiteral("prg_%1.blocks").arg(code));
        QFile::remove(arrived);

        ASSERT_NO_FATAL_FAILURE(start(ecr));
        link->Logon();
        ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
        link->LoggedOn();
        ASSERT_EQ(static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.RecordLength, c.recordLength);
        progress.clear();
        link->SendProgram(prg);
        const tMpMessage sent = result();
        const QString told = QStringLiteral("Table \"%1\": record 1 cannot go out: the register's memory "
                                            "allocation gives \"%2\" no places. Nothing was sent.")
                                 .arg(prg->PrgName(), QLatin1String(c.allocation));
        simulator.control("clear-faults");
        if (c.refused) {
            EXPECT_EQ(sent, MpmFailed);
            EXPECT_TRUE(progress.toPlainText().contains(told)) << progress.toPlainText().toStdString();
            EXPECT_FALSE(QFile::exists(arrived));
            // The same session sends the register an allocation that gives
            // the table places: the table goes out after it.
            allocation.insert(QLatin1String(c.allocation), 3);
            SetRows(*memory, {allocation});
            progress.clear();
            link->SendProgram(memory);
            ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
            link->SendProgram(prg);
            EXPECT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
            EXPECT_TRUE(QFile::exists(arrived));
            // The register keeps what it was sent; the next case's logon
            // reads the record it is served.
            QFile::remove(QDir(simState).filePath(QStringLiteral("prg_0E.blocks")));
        } else {
            EXPECT_EQ(sent, MpmSuccessfull) << progress.toPlainText().toStdString();
            EXPECT_TRUE(QFile::exists(arrived));
        }
        stopLink();
        progress.clear();
    }
}

// A memory allocation record shorter than the layout it is read in ends
// before fields that layout reads: the logon that reads it fails, saying
// so, and the driver takes no count from bytes past its end; a receive of
// the table refuses it and keeps the stored row.
TEST_F(ProgramLinkTest, AShortAllocationRecordIsRefusedAndNothingIsReadPastItsEnd)
{
    for (const int length : {12, 20, 34}) {
        SCOPED_TRACE(length);
        tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
        tEcrPrg *memory = nullptr;
        for (tEcrPrg *prg : ecr.PrgList())
            if (prg->Is<tEcrPrgKwa3000MemAlloc>())
                memory = prg;
        ASSERT_NE(memory, nullptr);
        // The first bytes of a 37-byte record: 25 of everything it holds.
        QByteArray record = QByteArray("V0403") + Hex("0025 0025 0025 0025 25 0025 0025 25 25 25 00 25 0025 0025 "
                                                      "0025 0025 00 00 0000 00 00");
        ASSERT_EQ(record.size(), 37);
        {
            TWorkFile served(QDir(simData).filePath(QStringLiteral("prg_0E.blocks")));
            served.Create();
            served.WriteCount(1);
            served.WriteBlock(QByteArray(1, '\1') + char(1) + record.left(length));
            served.Close();
        }
        const QVariantMap stored {{QStringLiteral("Rom Version"), QStringLiteral("V0403")},
            {QStringLiteral("Employee"), 7}};
        SetRows(*memory, {stored});
        const QList<QVariantMap> before = Rows(*memory);

        ASSERT_NO_FATAL_FAILURE(start(ecr));
        link->Logon();
        EXPECT_EQ(result(), MpmFailed);
        EXPECT_TRUE(progress.toPlainText().contains(
            QStringLiteral("the register sent a record of %1 bytes, shorter than the 35 bytes its layout reads")
                .arg(length)))
            << progress.toPlainText().toStdString();
        EXPECT_EQ(static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy, TMemAllocCopy());
        progress.clear();
        link->GetProgram(memory);
        EXPECT_EQ(result(), MpmFailed);
        EXPECT_TRUE(progress.toPlainText().contains(
            QStringLiteral("\"Memory Allocation\": the register sent a record of %1 bytes, shorter than the 37 "
                           "bytes its layout reads; it is not read, and the table was left as it was.")
                .arg(length)))
            << progress.toPlainText().toStdString();
        EXPECT_EQ(Rows(*memory), before);
        stopLink();
        progress.clear();
    }
}

TEST_F(ProgramLinkTest, Keyboard)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0221"));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000Kbrd")), 599, {{QStringLiteral("Value"), 999}});
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000Kbrd"), {QStringLiteral("tEcrPrgKwa3000Kbrd")}, 1);
}

} // namespace
