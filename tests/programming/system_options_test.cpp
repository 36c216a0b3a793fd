#include "platform/db/database.h"
#include "programming/prg_table_layout.h"
#include "tests/programming/programming_test_support.h"
#include "tests/support/raised_message.h"

// The system options (program 1): five tables sharing one block. Each
// member's record worked out by hand (firmware variants included), the block
// the chain builds for each driver, and a receive that fails in one member
// leaving all five tables as they were.

namespace {

QVariantMap Row(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QVariantMap row;
    for (const auto &[name, value] : values)
        row.insert(QLatin1String(name), value);
    return row;
}

struct Chain
{
    const char *firmware;
    QStringList members; // head first
};

const QStringList Base = {QStringLiteral("tEcrPrgKwa3000SystemOptions"),
    QStringLiteral("tEcrPrgKwa3000TrnsCtrl"), QStringLiteral("tEcrPrgKwa3000PrntCtrl"),
    QStringLiteral("tEcrPrgKwa3000TaxCtrl"), QStringLiteral("tEcrPrgKwa3000MiscCtrl")};
const QStringList V304 = {QStringLiteral("tEcrPrgKwa3000SystemOptions304"),
    QStringLiteral("tEcrPrgKwa3000TrnsCtrl304"), QStringLiteral("tEcrPrgKwa3000PrntCtrl304"),
    QStringLiteral("tEcrPrgKwa3000TaxCtrl304"), QStringLiteral("tEcrPrgKwa3000MiscCtrl304")};
const QStringList V402 = {QStringLiteral("tEcrPrgKwa3000SystemOptions402"),
    QStringLiteral("tEcrPrgKwa3000TrnsCtrl402"), QStringLiteral("tEcrPrgKwa3000PrntCtrl402"),
    QStringLiteral("tEcrPrgKwa3000TaxCtrl402"), QStringLiteral("tEcrPrgKwa3000MiscCtrl")};
const QStringList V221
    = {QStringLiteral("tEcrPrgKwa3000SystemOptions221"), QStringLiteral("tEcrPrgKwa3000TrnsCtrl221"),
        QStringLiteral("tEcrPrgKwa3000PrntCtrl221"), QStringLiteral("tEcrPrgKwa3000TaxCtrl221")};

struct RecordCase
{
    const char *firmware;
    const char *member;
    int offset; // of the record in the block's data
    QVariantMap row; // as stored, and as read back
    const char *record;
};

const QList<RecordCase> &Cases()
{
    static const QList<RecordCase> cases = {
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000SystemOptions", 0,
            Row({{"Reg Num", 12}, {"Decimal Point", 2}, {"Currency Mark", QStringLiteral("$  ")},
                {"Error Tone On", true}, {"Reset Drwr Assign", true}, {"Screen Saver Num of Sec", 300},
                {"Open Drwr After Z", true}, {"Tracking Method Lane 1", 1}, {"Tracking Method Lane 2", 2},
                {"Back up Reg Num", 5}}),
            "12 00 00 00 00 05 02 242020 81 0300 02 00 01 02"},
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000SystemOptions", 0,
            Row({{"Currency Mark", QStringLiteral("<> ")}, {"Tracking Method Lane 1", 0},
                {"Z1 if Opn Ords", true}, {"Reg Num", 1}}),
            "01 00 00 00 00 00 00 0E0F20 04 0000 00 00 00 00"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000SystemOptions402", 0,
            Row({{"Reg Num", 24}, {"Open Drwr After Z2", true}, {"Open Drwr After X", true},
                {"Currency Mark", QStringLiteral("EUR")}}),
            "24 00 00 00 00 00 00 455552 00 0000 09 00 00 00"},
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000TrnsCtrl", 17,
            Row({{"Cshr Stay Down", true}, {"Kb Lvl Stay Down", true}, {"Csh in Drwr Lmt", 1234.56},
                {"Opn Drwr Tm Lmt", 30}, {"Mgr Zero Sls", true}, {"At BOT", true}, {"Dflt Dest", 2},
                {"Matching Cshr Trck", true}, {"Price Lvl Stay Dwn", true}, {"Rst Ord Num", 1234},
                {"Opn Drwr In Tm", true}, {"Alow Edt aftr Auth", true}}),
            "21 0123456C 30 02 02 02 20 20 1234 20 02 00"},
        {"tEcrKwa3000V0221", "tEcrPrgKwa3000TrnsCtrl221", 17,
            Row({{"Csh in Drwr Lmt", -5.0}, {"Enfrc Invtry", true}, {"Rear Dsply in Tm", true}}),
            "00 0000500D 00 00 00 00 00 00 0000 01 01 00"},
        {"tEcrKwa3000V0304", "tEcrPrgKwa3000TrnsCtrl304", 17,
            Row({{"NRGT Calc Station", true}, {"Auto Quit", true}}),
            "00 0000000C 00 00 00 00 00 08 0000 00 04 00"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000TrnsCtrl402", 17,
            Row({{"Cshr Stay Down", true}, {"Kb Lvl Stay Down", true}, {"Csh in Drwr Lmt", -5.0},
                {"Opn Drwr Tm Lmt", 30}, {"Rst Ord Num", 1234}, {"Opn Drwr In Tm", true},
                {"Rear Dsply in Tm", true}, {"Deci Prnt", true}, {"Ovr Tndr on Charge", true}}),
            "21 0000500D 30 00 00 00 00 00 20 23 1234 00"},
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000PrntCtrl", 33,
            Row({{"X Rpts on Jrnl", true}, {"T1234", true}, {"Prnt MGrp 09", true}, {"Prnt MGrp 20", true},
                {"Prnt MGrp 01", true}, {"Srvc no Prnt to Jrnl", true}, {"Prnt Splt Rcpt", true},
                {"Num of KP Line Feed", 5}, {"TPMH Vs SPMH", true}}),
            "01 00 80 01 01 08 08 00 20 01 00 00 00 00 05"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000PrntCtrl402", 33,
            Row({{"Prnt Splt Rcpt", true}, {"Prnt Opn Prc PLU", true}, {"Bold only on own KP", true},
                {"Prnt Plu No to Jrnl", true}}),
            "00 00 00 00 00 00 00 00 00 25 04 00 00 00 00"},
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000TaxCtrl", 48,
            Row({{"Sum All Taxes", true}, {"Tax Rounding Factor", 5}}),
            "08 00 00 00 00 00 00 00 00 00 00 00 00 00 05"},
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000TaxCtrl402", 48,
            Row({{"GST Taxed By Rate 1", true}, {"GST Taxed By Rate 1and2", true}}),
            "11 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"tEcrKwa3000V0303", "tEcrPrgKwa3000MiscCtrl", 63,
            Row({{"Auto Interrupt Open", 120}, {"Training Cashier", 7}, {"Tax Sales Halo", 250.75},
                {"KDS Line by Line", true}}),
            "0120 0007 0025075C 02"},
        {"tEcrKwa3000V0304", "tEcrPrgKwa3000MiscCtrl304", 63,
            Row({{"Auto Re-Clock", true}, {"Coded Output in EJ", true}, {"Tax Sales Halo", -0.5}}),
            "0000 0000 0000050D 09"},
    };
    return cases;
}

// The hex bytes, filled with zeros to 16.
QByteArray Bytes16(const char *hex)
{
    QByteArray bytes = Hex(hex);
    return bytes + QByteArray(16 - bytes.size(), '\0');
}

class SystemOptionsTest : public ProgrammingTest
{
protected:
    // The driver's System Options, whichever class its firmware uses.
    static tEcrPrg &Head(tEcr &ecr)
    {
        for (tEcrPrg *prg : ecr.PrgList())
            if (prg->PrgName() == QLatin1String("System Options"))
                return *prg;
        throw Exception(QStringLiteral("no System Options"));
    }

    QList<QList<QVariantMap>> AllRows(tEcr &ecr, const QStringList &members)
    {
        QList<QList<QVariantMap>> all;
        for (const QString &member : members)
            all.append(Rows(Program(ecr, member)));
        return all;
    }

    // Sends the chain of the head with a register number its rule takes: a
    // new table, or a block of zeros received, holds Reg Num 0, which no
    // window and no send takes.
    QList<QByteArray> SendChain(tEcrPrg &head)
    {
        const int regNum = Rows(head).value(0).value(QStringLiteral("Reg Num")).toInt();
        if (regNum < 1 || regNum > 24)
            EditRow(head, 0, {{QStringLiteral("Reg Num"), 1}});
        return Send(head);
    }

    // The block data that a register with these settings sends.
    static QByteArray BlockWith(int bytes, int offset, const QByteArray &record)
    {
        QByteArray data(bytes, '\0');
        data.replace(offset, record.size(), record);
        return data;
    }
};

TEST_F(SystemOptionsTest, RecordsAreSentAndReceivedAsLaidOut)
{
    for (const RecordCase &c : Cases()) {
        SCOPED_TRACE(std::string(c.member) + " " + c.firmware);
        tEcr &ecr = Driver(QLatin1String(c.firmware));
        tEcrPrg &head = Head(ecr);
        tEcrPrg &member = Program(ecr, QLatin1String(c.member));
        QByteArray record = Hex(c.record);
        record.append(QByteArray(member.PrgRecSize() - record.size(), '\0'));

        // The fields the case leaves out are empty: sent as zeros.
        SetRows(member, {c.row});
        const QList<QByteArray> blocks = SendChain(head);
        ASSERT_EQ(blocks.size(), 1);
        const QByteArray data = blocks[0].mid(2);
        EXPECT_EQ(data.mid(c.offset, member.PrgRecSize()).toHex(' ').toStdString(),
            record.toHex(' ').toStdString());

        SetRows(member, {});
        const int blockBytes = member.PrgRecSize() + member.BlockExtraBytes();
        Receive(head, {Frame(BlockWith(blockBytes, c.offset, record), 5)});
        const QList<QVariantMap> rows = Rows(member);
        ASSERT_EQ(rows.size(), 1);
        for (auto it = c.row.constBegin(); it != c.row.constEnd(); ++it)
            EXPECT_EQ(rows[0][it.key()].toString(), it.value().toString()) << it.key().toStdString();
    }
}

// The currency mark's digits travel as the bytes 0 to 9, both ways; other
// characters as themselves, the field filled with blanks.
TEST_F(SystemOptionsTest, CurrencyMarkDigitsAndBlanks)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0220"));
    tEcrPrg &head = Program(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions"));
    Receive(head, {Frame(BlockWith(213, 7, Hex("010203")), 5)});
    EXPECT_EQ(Rows(head)[0][QStringLiteral("Currency Mark")].toString(), QStringLiteral("123"));
    EXPECT_EQ(SendChain(head)[0].mid(2 + 7, 3).toHex(' '), QByteArray("01 02 03"));
    // Digits the register sent as characters read the same.
    Receive(head, {Frame(BlockWith(213, 7, QByteArray("R90")), 5)});
    EXPECT_EQ(Rows(head)[0][QStringLiteral("Currency Mark")].toString(), QStringLiteral("R90"));
    EXPECT_EQ(SendChain(head)[0].mid(2 + 7, 3).toHex(' '), QByteArray("52 09 00"));
    EditRow(head, 0, {{QStringLiteral("Currency Mark"), QStringLiteral("$")}});
    EXPECT_EQ(SendChain(head)[0].mid(2 + 7, 3), QByteArray("$  "));
}

// Each driver builds the block from the members it has: the whole chain, the
// 2.21 block of four, or System Options alone.
TEST_F(SystemOptionsTest, BlockShapeByDriver)
{
    struct Case
    {
        const char *firmware;
        int payload;
        int count;
        int expectedFrame; // the received frame its head takes
    };
    const Case cases[] = {
        {"tEcrKwa3000V0302", 215, 5, 221},
        {"tEcrKwa3000V0305", 215, 5, 221},
        {"tEcrKwa3000V0403", 215, 5, 221},
        {"tEcrKwa3000V0221", 65, 1, 71},
        // The 2.22 driver's System Options is the 2.21 one, whose next member
        // that driver lacks: it travels alone.
        {"tEcrKwa3000V0222", 19, 1, 71},
        // Before 2.21 only System Options exists; the register still sends
        // the whole block.
        {"tEcrKwa3000V0220", 19, 1, 221},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firmware);
        tEcr &ecr = Driver(QLatin1String(c.firmware));
        tEcrPrg &head = Head(ecr);
        EXPECT_EQ(head.PrgCapSet(), EcrPrgSend | EcrPrgReceive | EcrPrgMaint);
        const QList<QByteArray> blocks = SendChain(head);
        ASSERT_EQ(blocks.size(), 1);
        EXPECT_EQ(blocks[0].size(), c.payload);
        EXPECT_EQ(uint8_t(blocks[0][0]), 1);
        EXPECT_EQ(uint8_t(blocks[0][1]), c.count);
        // The default Currency Mark, "000", at data bytes 7 to 9: the bytes
        // it was read from.
        EXPECT_EQ(blocks[0].mid(2 + 7, 3), QByteArray(3, '\0'));

        Receive(head, {Frame(QByteArray(c.expectedFrame - 8, '\0'), 5)});
        EXPECT_THROW(Receive(head, {Frame(QByteArray(c.expectedFrame - 9, '\0'), 5)}), ERecMismatch);
    }
}

// Every switch on: the bits and bytes no field names stay zero, also after
// the later members have re-read and extended the block.
TEST_F(SystemOptionsTest, ReservedBitsAndBytesStayZero)
{
    for (const auto &[firmware, members] : {std::pair {"tEcrKwa3000V0302", Base},
             std::pair {"tEcrKwa3000V0304", V304}, std::pair {"tEcrKwa3000V0403", V402}}) {
        SCOPED_TRACE(firmware);
        tEcr &ecr = Driver(QLatin1String(firmware));
        for (const QString &member : members) {
            QVariantMap all;
            const QVariantMap row = Rows(Program(ecr, member))[0];
            for (auto [name, value] : row.asKeyValueRange())
                // (a switch the 3.04 class added to a table is still empty)
                if (value.typeId() == QMetaType::Bool || value.isNull())
                    all.insert(name, true);
            EditRow(Program(ecr, member), 0, all);
        }
        const QByteArray data = SendChain(Program(ecr, members[0]))[0].mid(2);
        ASSERT_EQ(data.size(), 213);
        const bool v402 = members == V402;
        EXPECT_EQ(uint8_t(data[10]), 0xFF);
        EXPECT_EQ(uint8_t(data[13]), v402 ? 0x0F : 0x03);
        EXPECT_EQ(uint8_t(data[14]), 0);
        EXPECT_EQ(uint8_t(data[17 + 0]), 0x3F);
        EXPECT_EQ(uint8_t(data[17 + 15]), 0);
        EXPECT_EQ(uint8_t(data[33 + 5]), 0x0F); // groups 17 to 20
        EXPECT_EQ(data.mid(33 + 11, 3), QByteArray(3, '\0'));
        EXPECT_EQ(uint8_t(data[33 + 10]), v402 ? 0x07 : 0);
        EXPECT_EQ(uint8_t(data[48]), v402 ? 0x1F : 0x0F);
        EXPECT_EQ(data.mid(48 + 1, 13), QByteArray(13, '\0'));
        // The 3.02 driver sends the three switches, the 3.04 class four, 4.02 none.
        EXPECT_EQ(uint8_t(data[63 + 8]), members == V304 ? 0x0F : v402 ? 0 : 0x07);
        EXPECT_EQ(data.mid(63 + 9, 141), QByteArray(141, '\0'));
    }
}

// The Misc. Control switches travel only with the 3.02 and 3.03 drivers (and
// the 3.04 class); the other drivers send them as zero and read them as False.
TEST_F(SystemOptionsTest, MiscControlSwitchesDependOnTheDriver)
{
    const QVariantMap on
        = Row({{"Auto Re-Clock", true}, {"KDS Line by Line", true}, {"Accept Debit Pymt", true}});
    for (const auto &[firmware, carried] :
        {std::pair {"tEcrKwa3000V0302", true}, std::pair {"tEcrKwa3000V0303", true},
            std::pair {"tEcrKwa3000V0224", false}, std::pair {"tEcrKwa3000V0402", false}}) {
        SCOPED_TRACE(firmware);
        tEcr &ecr = Driver(QLatin1String(firmware));
        tEcrPrg &misc = Program(ecr, QStringLiteral("tEcrPrgKwa3000MiscCtrl"));
        tEcrPrg &head = Head(ecr);
        EditRow(misc, 0, on);
        const QByteArray data = SendChain(head)[0].mid(2);
        EXPECT_EQ(uint8_t(data[63 + 8]), carried ? 0x07 : 0x00);
        Receive(head, {Frame(BlockWith(213, 63 + 8, Hex("07")), 5)});
        const QVariantMap row = Rows(misc)[0];
        for (auto it = on.constBegin(); it != on.constEnd(); ++it)
            EXPECT_EQ(row[it.key()].toBool(), carried) << it.key().toStdString();
    }
}

// The 4.02 Transaction Control has no place for "Alow Edt aftr Auth": never
// sent, read as False.
TEST_F(SystemOptionsTest, TransactionControl402DropsEditAfterAuthorization)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    tEcrPrg &trns = Program(ecr, QStringLiteral("tEcrPrgKwa3000TrnsCtrl402"));
    EditRow(trns, 0, {{QStringLiteral("Alow Edt aftr Auth"), true}});
    tEcrPrg &head = Program(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions402"));
    EXPECT_EQ(SendChain(head)[0].mid(2 + 17, 16), Bytes16("00 0000000C"));
    // Every switch byte of the record set.
    QByteArray slice(16, '\x3F');
    slice[13] = slice[14] = 0;
    Receive(head, {Frame(BlockWith(213, 17, slice), 5)});
    EXPECT_FALSE(Rows(trns)[0][QStringLiteral("Alow Edt aftr Auth")].toBool());
    EXPECT_TRUE(Rows(trns)[0][QStringLiteral("Deci Prnt")].toBool());
}

TEST_F(SystemOptionsTest, NewTablesHoldOneDefaultRow)
{
    struct Case
    {
        const char *firmware;
        QStringList members;
        QList<int> fields;
    };
    // The 2.21 and 3.04 classes share the base tables; the 3.04 ones add a
    // field to two of them, so they come last.
    const Case cases[]
        = {{"tEcrKwa3000V0302", Base, {21, 36, 60, 5, 6}}, {"tEcrKwa3000V0221", V221, {21, 36, 60, 5}},
            {"tEcrKwa3000V0403", V402, {23, 41, 68, 6, 6}}, {"tEcrKwa3000V0304", V304, {21, 37, 60, 5, 7}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firmware);
        tEcr &ecr = Driver(QLatin1String(c.firmware));
        for (int i = 0; i < c.members.size(); ++i) {
            SCOPED_TRACE(c.members[i].toStdString());
            tEcrPrg &member = Program(ecr, c.members[i]);
            EXPECT_EQ(member.PrgCode(), 1);
            const QList<QVariantMap> rows = Rows(member);
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows[0].size(), c.fields[i]);
            for (auto [name, value] : rows[0].asKeyValueRange()) {
                if (name == QLatin1String("Currency Mark"))
                    EXPECT_EQ(value.toString(), QStringLiteral("000"));
                else
                    EXPECT_EQ(value.toDouble(), 0.0) << name.toStdString();
            }
        }
    }
}

// A receive that fails in any member leaves every table of the chain as it
// was: a frame one byte short fails in System Options; a Tax Control table
// that fails its check fails the fourth member after three have decoded.
TEST_F(SystemOptionsTest, FailingReceiveLeavesAllFiveTablesAsTheyWere)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0302"));
    tEcrPrg &head = Program(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions"));
    EditRow(head, 0, {{QStringLiteral("Reg Num"), 7}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000TrnsCtrl")), 0, {{QStringLiteral("Dflt Dest"), 3}});
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000PrntCtrl")), 0, {{QStringLiteral("T1234"), true}});
    EditRow(
        Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxCtrl")), 0, {{QStringLiteral("Sum All Taxes"), true}});
    EditRow(
        Program(ecr, QStringLiteral("tEcrPrgKwa3000MiscCtrl")), 0, {{QStringLiteral("Training Cashier"), 9}});
    const QList<QList<QVariantMap>> before = AllRows(ecr, Base);
    const QByteArray changed = QByteArray(213, '\x01');

    const QString message
        = messageOf<ERecMismatch>([&] { Receive(head, {Frame(QByteArray(212, '\x01'), 5)}); });
    EXPECT_EQ(message, QStringLiteral("Block Size Mismatch, got: 16\r  expecting: 17"));
    EXPECT_EQ(AllRows(ecr, Base), before);

    // Tax Control's table, replaced by another program with a field of
    // another kind, fails its check when a driver that has not opened it yet
    // receives.
    {
        kwa::db::Table *table = nullptr;
        tEcrPrg &tax = Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxCtrl"));
        tax.OpenTable(table);
        const std::shared_ptr<kwa::db::Database> db = table->database();
        const QString name = table->tableName();
        kwa::db::TableDef def = db->tableDef(name);
        table->close();
        def.fields[def.fieldIndex(QStringLiteral("Tax Rounding Factor"))]
            = kwa::prg::Alpha(QStringLiteral("Tax Rounding Factor"), 4);
        db->dropTable(name);
        db->createTable(def);
    }
    tEcr &fresh = Driver(QStringLiteral("tEcrKwa3000V0302"));
    EXPECT_THROW(Receive(Program(fresh, QStringLiteral("tEcrPrgKwa3000SystemOptions")), {Frame(changed, 5)}),
        Exception);
    for (int i : {0, 1, 2, 4})
        EXPECT_EQ(Rows(Program(fresh, Base[i])), before[i]) << Base[i].toStdString();
}

} // namespace
