// The sub group, special item stock and open orders reports decoded from
// blocks laid out byte by byte as the register sends them.
#include "core/code_page.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "reportdata/kwa3000_stock_order_reports.h"
#include "tests/reportdata/on_server_fixture.h"
#include "tests/reportdata/report_test_support.h"

#include <QTime>

namespace {

class StockOrderReports : public ReportDataTest
{
protected:
    // Open orders whose texts hold every byte a register may send: tracking
    // numbers padded with zero bytes, and cashier names that run through
    // the bytes 0 to 255. Each is stored and read back as the decode makes
    // it of the register's bytes.
    void storesEveryByteAsSent()
    {
        tEcr &ecr = driver(tEcrKwa3000V0305::StaticClass());
        tEcrRpt &orders = report(ecr, QStringLiteral("tEcrRptKwa3000OpnOrdTrk1"));
        constexpr int Records = 22; // 264 cashier bytes
        QByteArray block;
        for (int i = 0; i < Records; ++i) {
            QByteArray cashier;
            for (int b = 0; b < 12; ++b)
                cashier.append(char((i * 12 + b) % 256));
            block += QByteArray("T") + QByteArray::number(10 + i) + QByteArray(4, '\0') + QByteArray::fromHex("0042")
                + cashier + QByteArray::fromHex("1345") + QByteArray::fromHex("00000001234C");
        }
        ASSERT_EQ(block.size(), Records * 29);
        ASSERT_EQ(decodeBlocks(orders, {StoredBlock(block, Records)}), QString());
        const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000Lane12"), orders.CurPollId);
        ASSERT_EQ(stored.size(), Records);
        for (const TRow &row : stored) {
            const int i = row.value(QStringLiteral("Memory Number")).toInt() - 1;
            SCOPED_TRACE(i);
            QString cashier;
            for (int b = 0; b < 12; ++b) {
                const uint8_t byte = uint8_t((i * 12 + b) % 256);
                cashier += byte == 0x0E ? QChar(u'<') : byte == 0x0F ? QChar(u'>') : Cp1252ToChar(byte);
            }
            EXPECT_EQ(row.value(QStringLiteral("Cashier")).toString(), cashier);
            EXPECT_EQ(row.value(QStringLiteral("Tracking Number")).toString(),
                QStringLiteral("T%1").arg(10 + i) + QString(4, QChar(0)));
        }
    }

    kwa::ui::TestAnswers answers;
};

using StockOrderReportsOnServer = OnServer<StockOrderReports>;

// Sub groups: 99 a block, names from the sub group table.
TEST_F(StockOrderReports, SubGroups)
{
    tEcr &ecr = driver(tEcrKwa3000V0402::StaticClass());
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000SubGrp"),
        {{QStringLiteral("Number"), kwa::db::FieldKind::Short, 0},
            {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 12}},
        {{100, QStringLiteral("DESSERTS")}});
    tEcrRpt &groups = report(ecr, QStringLiteral("tEcrRptKwa3000SubGroup"));
    // Sub group 100 (the first record of block 3): total -12.34, count 7,
    // weight 1500.
    const QByteArray record = QByteArray::fromHex("00000001234D" "000000007C" "00000001500C");
    ASSERT_EQ(record.size(), 17);
    ASSERT_EQ(decodeBlocks(groups, {StoredBlock(QByteArray(99 * 17, '\0'), 99), StoredBlock(record, 1)}), QString());
    const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000SubGroup"), groups.CurPollId);
    ASSERT_EQ(stored.size(), 100);
    const TRow &last = stored.last();
    EXPECT_EQ(last.value(QStringLiteral("Memory Number")).toInt(), 100);
    EXPECT_EQ(last.value(QStringLiteral("Name")).toString(), QStringLiteral("DESSERTS"));
    EXPECT_DOUBLE_EQ(last.value(QStringLiteral("Total")).toDouble(), -12.34);
    EXPECT_EQ(last.value(QStringLiteral("Count")).toInt(), 7);
    EXPECT_EQ(last.value(QStringLiteral("Weight")).toInt(), 1500);
    EXPECT_EQ(stored[0].value(QStringLiteral("Name")).toString(), QStringLiteral("Undefined"));
    EXPECT_EQ(columns(QStringLiteral("tEcrRptKwa3000SubGroup")),
        (QStringList {QStringLiteral("Poll Id"), QStringLiteral("Memory Number"), QStringLiteral("Name"),
            QStringLiteral("Total"), QStringLiteral("Count"), QStringLiteral("Weight")}));
    const QString error = decodeBlocks(groups, {StoredBlock(QByteArray(100 * 17, '\0'), 100)});
    EXPECT_TRUE(error.startsWith(QStringLiteral("Block Size Mismatch, got: 1700\r  expecting: 1683")))
        << error.toStdString();
}

// Special stock items: the PLU number from the stock table, the name from
// the PLU table by that number; none without either.
TEST_F(StockOrderReports, SpecialItemStock)
{
    tEcr &ecr = driver(tEcrKwa3000V0304::StaticClass());
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000SpItmStk"),
        {{QStringLiteral("Number"), kwa::db::FieldKind::Short, 0},
            {QStringLiteral("PLU Code"), kwa::db::FieldKind::Long, 0}},
        {{1, 5}, {2, 0}, {4, 77}});
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000PLU"),
        {{QStringLiteral("Memory Number"), kwa::db::FieldKind::Long, 0},
            {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 12}},
        {{5, QStringLiteral("CAKE")}, {0, QStringLiteral("NOT AN ITEM")}});
    tEcrRpt &stock = report(ecr, QStringLiteral("tEcrRptKwa3000SpcItmStk"));
    // Stocks 12, -3, 0, 999.
    const QByteArray data = QByteArray::fromHex("00012C" "00003D" "00000C" "00999C");
    ASSERT_EQ(decodeBlocks(stock, {StoredBlock(data, 4)}), QString());
    const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000SpcItmStk"), stock.CurPollId);
    ASSERT_EQ(stored.size(), 4);
    struct Expected
    {
        int plu;
        const char *name;
        int stock;
    };
    // Item 1: PLU 5 "CAKE"; item 2: PLU code 0; item 3: no stock row; item
    // 4: a PLU the PLU table lacks.
    const Expected expected[] {{5, "CAKE", 12}, {0, "Undefined", -3}, {0, "Undefined", 0}, {77, "Undefined", 999}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(stored[i].value(QStringLiteral("Memory Number")).toInt(), i + 1);
        EXPECT_EQ(stored[i].value(QStringLiteral("PLU Number")).toInt(), expected[i].plu);
        EXPECT_EQ(stored[i].value(QStringLiteral("Descriptor")).toString(), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(stored[i].value(QStringLiteral("Stock")).toInt(), expected[i].stock);
    }
    // 256 records do not fit a block.
    const QString error = decodeBlocks(stock, {StoredBlock(QByteArray(256 * 3, '\0'), 256 % 256)});
    EXPECT_TRUE(error.startsWith(QStringLiteral("Block Size Mismatch, got: 768\r  expecting: 765"))) << error.toStdString();
}

// Open orders of tracks 1 and 2: the V4 classes read a tracking number one
// byte longer and everything after it one byte further on.
TEST_F(StockOrderReports, OpenOrdersOfTracksOneAndTwo)
{
    // Tracking "T000001" / "T0000012", order 42 / FF FF, cashier, 13:45,
    // balance 12.34 / -0.50.
    const QByteArray record = QByteArray("T000001") + QByteArray::fromHex("0042") + QByteArray("ANNE        ")
        + QByteArray::fromHex("1345") + QByteArray::fromHex("00000001234C");
    const QByteArray recordV4 = QByteArray("T0000012") + QByteArray::fromHex("FFFF") + QByteArray("BOB\x0E" "1\x0F" "      ")
        + QByteArray::fromHex("0005") + QByteArray::fromHex("00000000050D");
    ASSERT_EQ(record.size(), 29);
    ASSERT_EQ(recordV4.size(), 30);

    struct Case
    {
        const TClassRef *firmware;
        const char *className;
        int track;
        QByteArray record;
        const char *tracking;
        int order;
        const char *cashier;
        QTime time;
        double balance;
    };
    const Case cases[] {
        {&tEcrKwa3000V0305::StaticClass(), "tEcrRptKwa3000OpnOrdTrk1", 1, record, "T000001", 42, "ANNE        ",
            QTime(13, 45), 12.34},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000OpnOrdTrk2", 2, record, "T000001", 42, "ANNE        ",
            QTime(13, 45), 12.34},
        {&tEcrKwa3000V0402::StaticClass(), "tEcrRptKwa3000OpnOrdTrk1V4", 1, recordV4, "T0000012", 65535,
            "BOB<1>      ", QTime(0, 5), -0.5},
        {&tEcrKwa3000V0403::StaticClass(), "tEcrRptKwa3000OpnOrdTrk2V4", 2, recordV4, "T0000012", 65535,
            "BOB<1>      ", QTime(0, 5), -0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        tEcr &ecr = driver(*c.firmware);
        tEcrRpt &orders = report(ecr, QString::fromLatin1(c.className));
        EXPECT_EQ(orders.RptCode(), c.track == 1 ? 0x40 : 0x41);
        EXPECT_EQ(orders.TableName(), QStringLiteral("tEcrRptKwa3000Lane12"));
        ASSERT_EQ(decodeBlocks(orders, {StoredBlock(c.record, 1)}), QString());
        const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000Lane12"), orders.CurPollId);
        ASSERT_EQ(stored.size(), 1);
        const TRow &row = stored[0];
        EXPECT_EQ(row.value(QStringLiteral("Tracking Number")).toString(), QString::fromLatin1(c.tracking));
        EXPECT_EQ(row.value(QStringLiteral("Track")).toInt(), c.track);
        EXPECT_EQ(row.value(QStringLiteral("Memory Number")).toInt(), 1);
        EXPECT_EQ(row.value(QStringLiteral("Order")).toInt(), c.order);
        EXPECT_EQ(row.value(QStringLiteral("Cashier")).toString(), QString::fromLatin1(c.cashier));
        EXPECT_EQ(row.value(QStringLiteral("Time")).toTime(), c.time);
        EXPECT_DOUBLE_EQ(row.value(QStringLiteral("Balance")).toDouble(), c.balance);
        // A record of the other layout's length fails the read.
        const QByteArray other = c.record.size() == 29 ? recordV4 : record;
        const QString error = decodeBlocks(orders, {StoredBlock(other, 1)});
        EXPECT_TRUE(error.startsWith(QStringLiteral("Block Size Mismatch"))) << error.toStdString();
    }
    EXPECT_EQ(columns(QStringLiteral("tEcrRptKwa3000Lane12")),
        (QStringList {QStringLiteral("Poll Id"), QStringLiteral("Tracking Number"), QStringLiteral("Track"),
            QStringLiteral("Memory Number"), QStringLiteral("Order"), QStringLiteral("Cashier"),
            QStringLiteral("Time"), QStringLiteral("Balance")}));

    // Two orders of one poll with the same tracking number, or a time that is
    // no time of day, fail the read; nothing of the poll stays.
    tEcr &ecr = driver(tEcrKwa3000V0305::StaticClass());
    tEcrRpt &orders = report(ecr, QStringLiteral("tEcrRptKwa3000OpnOrdTrk1"));
    const qsizetype before = polls().size();
    const QString twice = decodeBlocks(orders, {StoredBlock(record, 1), StoredBlock(record, 1)});
    EXPECT_EQ(twice, QStringLiteral("Block 3: the tracking number 'T000001' appears twice in the poll"));
    // The next poll may carry the same numbers again.
    ASSERT_EQ(decodeBlocks(orders, {StoredBlock(record, 1)}), QString());
    orders.DeletePollRow();
    QByteArray badTime = record;
    badTime.replace(21, 2, QByteArray::fromHex("2460"));
    const QString error = decodeBlocks(orders, {StoredBlock(badTime, 1)});
    EXPECT_TRUE(error.contains(QStringLiteral("Time"))) << error.toStdString();
    EXPECT_EQ(polls().size(), before);
}

TEST_F(StockOrderReports, OpenOrdersKeepEveryByteTheRegisterSent)
{
    storesEveryByteAsSent();
}

TEST_F(StockOrderReportsOnServer, OpenOrdersKeepEveryByteTheRegisterSent)
{
    ASSERT_EQ(data->engineName(), QStringLiteral("PostgreSQL"));
    storesEveryByteAsSent();
}

// A special item stock decoding that meets every record of a block twice:
// the poll names each memory number twice.
class RepeatingStockDecoding : public tKwa3000SpecialStockDecoding
{
public:
    using tKwa3000SpecialStockDecoding::tKwa3000SpecialStockDecoding;

protected:
    void DecodeOneBlock(kwa::db::Table &table, const TRecBuffer &buffer) override
    {
        tKwa3000SpecialStockDecoding::DecodeOneBlock(table, buffer);
        if (Report().BlkNo > 1)
            tKwa3000SpecialStockDecoding::DecodeOneBlock(table, buffer);
    }
};

// A report whose records repeat their key fails as any malformed report
// does, in the decoder's words and before anything is stored; the next poll
// of the same records is taken.
TEST_F(StockOrderReports, RecordsThatRepeatTheirKeyFailTheRead)
{
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000SpcItmStk"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<RepeatingStockDecoding>(report); });
    const struct Restore
    {
        ~Restore() { RegisterStockOrderDecodings(); }
    } restore;
    tEcr &ecr = driver(tEcrKwa3000V0304::StaticClass());
    tEcrRpt &repeating = report(ecr, QStringLiteral("tEcrRptKwa3000SpcItmStk"));
    const qsizetype before = polls().size();
    const QString error = decodeBlocks(repeating, {StoredBlock(QByteArray::fromHex("00012C" "00003D"), 2)});
    EXPECT_EQ(error, QStringLiteral("Block 2: the memory number '1' appears twice in the poll"));
    EXPECT_EQ(polls().size(), before);

    RegisterStockOrderDecodings();
    tEcrRpt &stock = report(driver(tEcrKwa3000V0305::StaticClass()), QStringLiteral("tEcrRptKwa3000SpcItmStk"));
    ASSERT_EQ(decodeBlocks(stock, {StoredBlock(QByteArray::fromHex("00012C" "00003D"), 2)}), QString());
    EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000SpcItmStk"), stock.CurPollId).size(), 2);
}

// Open checks of track 3: check and table numbers from their text.
TEST_F(StockOrderReports, OpenChecksOfTrackThree)
{
    tEcr &ecr = driver(tEcrKwa3000V0221::StaticClass());
    tEcrRpt &checks = report(ecr, QStringLiteral("tEcrRptKwa3000OpnOrdTrk3"));
    auto check = [](const QByteArray &number, const QByteArray &table) {
        return number + table + QByteArray("CARL        ") + QByteArray::fromHex("2359")
            + QByteArray::fromHex("00000098765C");
    };
    const QByteArray data = check("0001234", "  12") + check("  31000", QByteArray("7\0\0\0", 4));
    ASSERT_EQ(data.size(), 62);
    ASSERT_EQ(decodeBlocks(checks, {StoredBlock(data, 2)}), QString());
    const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000OpnOrd3"), checks.CurPollId);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].value(QStringLiteral("Check")).toInt(), 1234);
    EXPECT_EQ(stored[0].value(QStringLiteral("Table")).toInt(), 12);
    EXPECT_EQ(stored[1].value(QStringLiteral("Memory Number")).toInt(), 2);
    EXPECT_EQ(stored[1].value(QStringLiteral("Check")).toInt(), 31000);
    EXPECT_EQ(stored[1].value(QStringLiteral("Table")).toInt(), 7);
    EXPECT_EQ(stored[1].value(QStringLiteral("Cashier")).toString(), QStringLiteral("CARL        "));
    EXPECT_EQ(stored[1].value(QStringLiteral("Time")).toTime(), QTime(23, 59));
    EXPECT_DOUBLE_EQ(stored[1].value(QStringLiteral("Balance")).toDouble(), 987.65);

    // Texts that spell no number, or one the field cannot hold.
    const qsizetype before = polls().size();
    struct Fault
    {
        QByteArray record;
        const char *field;
    };
    const Fault faults[] {{check("12A4567", "  12"), "Check"}, {check("       ", "  12"), "Check"},
        {check("0001234", "1 2 "), "Table"}, {check("0040000", "  12"), "Check"}};
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.record.left(11).toStdString());
        const QString error = decodeBlocks(checks, {StoredBlock(f.record, 1)});
        EXPECT_TRUE(error.contains(QLatin1String(f.field))) << error.toStdString();
    }
    EXPECT_EQ(polls().size(), before);
}

} // namespace
