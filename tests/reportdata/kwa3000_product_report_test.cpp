// The product mix and product projection reports decoded from blocks laid
// out byte by byte as the register sends them: the record layout each block's
// length and record count give, periods not sent, weekdays, names, and the
// blocks that fail the read.
#include "platform/ui/test_answers.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "reportdata/kwa3000_product_reports.h"
#include "tests/reportdata/report_test_support.h"

namespace {

// A product mix record of `periods` periods: pieces (3 bytes), then each
// period's total and count (6 bytes each), from the hex given for some
// periods (1-based); the others zero.
QByteArray MixRecord(int periods, const char *pieces, const QMap<int, QPair<const char *, const char *>> &given)
{
    QByteArray record = QByteArray::fromHex(pieces);
    for (int p = 1; p <= periods; ++p) {
        const auto found = given.constFind(p);
        if (found == given.constEnd()) {
            record += QByteArray(12, '\0');
            continue;
        }
        record += QByteArray::fromHex(found->first) + QByteArray::fromHex(found->second);
    }
    EXPECT_EQ(record.size(), 3 + 12 * periods);
    return record;
}

QString PeriodTotal(int p)
{
    return QStringLiteral("Time Period %1 Total").arg(p, 2, 10, QLatin1Char('0'));
}
QString PeriodCount(int p)
{
    return QStringLiteral("Time Period %1 Count").arg(p, 2, 10, QLatin1Char('0'));
}

class ProductReports : public ReportDataTest
{
protected:
    void mixTable(tEcr &ecr)
    {
        makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000ProductMix"),
            {{QStringLiteral("Number"), kwa::db::FieldKind::Short, 0},
                {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 12}},
            {{1, QStringLiteral("BURGERS")}, {7, QStringLiteral("FRIES")}});
    }

    kwa::ui::TestAnswers answers;
};

// Each layout of the product mix: the periods the records hold, the rest 0,
// memory numbers from the block's capacity.
TEST_F(ProductReports, ProductMixLayouts)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    mixTable(ecr);
    tEcrRpt &mix = report(ecr, QStringLiteral("tEcrRptKwa3000ProductMix"));

    struct Case
    {
        int periods;
        int perBlock;
        int lastBlockRecords;
    };
    // 12 periods: two full blocks of 12; 24 periods: a block of 6 and a last
    // one of 5 records; 36 and 48 periods: one block each.
    const Case cases[] {{12, 12, 12}, {24, 6, 5}, {36, 4, 0}, {48, 3, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.periods);
        // Item 1: 12 pieces, period 1 total 12.34 count 5, the last period
        // total -1.00 count 1. Item 7: -3 pieces.
        QList<QByteArray> records;
        const int items = c.perBlock + c.lastBlockRecords;
        for (int n = 1; n <= items; ++n) {
            if (n == 1)
                records.append(MixRecord(c.periods, "00012C",
                    {{1, {"00000001234C", "00000000005C"}}, {c.periods, {"00000000100D", "00000000001C"}}}));
            else if (n == 7)
                records.append(MixRecord(c.periods, "00003D", {}));
            else
                records.append(MixRecord(c.periods, "00000C", {}));
        }
        QList<QByteArray> blocks {StoredBlock(records.mid(0, c.perBlock).join(), c.perBlock)};
        if (c.lastBlockRecords)
            blocks.append(StoredBlock(records.mid(c.perBlock).join(), c.lastBlockRecords));
        ASSERT_EQ(decodeBlocks(mix, blocks), QString());

        const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000ProdMix"), mix.CurPollId);
        ASSERT_EQ(stored.size(), items);
        for (int n = 1; n <= items; ++n)
            EXPECT_EQ(stored[n - 1].value(QStringLiteral("Memory Number")).toInt(), n);
        const TRow &first = stored[0];
        EXPECT_EQ(first.value(QStringLiteral("Name")).toString(), QStringLiteral("BURGERS"));
        EXPECT_DOUBLE_EQ(first.value(QStringLiteral("Pieces")).toDouble(), 12);
        EXPECT_DOUBLE_EQ(first.value(PeriodTotal(1)).toDouble(), 12.34);
        EXPECT_DOUBLE_EQ(first.value(PeriodCount(1)).toDouble(), 5);
        EXPECT_DOUBLE_EQ(first.value(PeriodTotal(c.periods)).toDouble(), -1.0);
        EXPECT_DOUBLE_EQ(first.value(PeriodCount(c.periods)).toDouble(), 1);
        for (int p = c.periods + 1; p <= 48; ++p) {
            EXPECT_FALSE(first.value(PeriodTotal(p)).isNull()) << p;
            EXPECT_DOUBLE_EQ(first.value(PeriodTotal(p)).toDouble(), 0) << p;
            EXPECT_DOUBLE_EQ(first.value(PeriodCount(p)).toDouble(), 0) << p;
        }
        if (items >= 7) {
            EXPECT_EQ(stored[6].value(QStringLiteral("Name")).toString(), QStringLiteral("FRIES"));
            EXPECT_DOUBLE_EQ(stored[6].value(QStringLiteral("Pieces")).toDouble(), -3);
        }
        EXPECT_EQ(stored[1].value(QStringLiteral("Name")).toString(), QStringLiteral("Undefined"));
    }
    const QStringList names = columns(QStringLiteral("tEcrRptKwa3000ProdMix"));
    ASSERT_EQ(names.size(), 100);
    EXPECT_EQ(names[3], QStringLiteral("Pieces"));
    EXPECT_EQ(names[4], QStringLiteral("Time Period 01 Count"));
    EXPECT_EQ(names[5], QStringLiteral("Time Period 01 Total"));
    EXPECT_EQ(names[99], QStringLiteral("Time Period 48 Total"));
}

// Blocks whose record size fits no layout, whose record count is 0 or whose
// records do not fill them fail the read; nothing of the poll stays.
TEST_F(ProductReports, ProductMixBlocksThatFitNoLayout)
{
    tEcr &ecr = driver(tEcrKwa3000V0403::StaticClass());
    tEcrRpt &mix = report(ecr, QStringLiteral("tEcrRptKwa3000ProductMix"));
    const QByteArray good = StoredBlock(QByteArray(12 * 147, '\0'), 12);
    struct Fault
    {
        const char *name;
        QList<QByteArray> blocks;
        const char *message;
    };
    const QList<Fault> faults {
        {"3 records of 600 bytes", {StoredBlock(QByteArray(1800, '\0'), 3)}, "Block Size Mismatch, got: 1800"},
        {"record count 0", {good, StoredBlock(QByteArray(147, '\0'), 0)},
            "Block 3: a product mix block with a record count of 0"},
        {"record count 0 and no records", {StoredBlock(QByteArray(), 0)},
            "Block 2: a product mix block with a record count of 0"},
        {"one byte over 12 records of 147", {StoredBlock(QByteArray(12 * 147 + 1, '\0'), 12)},
            "Block Size Mismatch, got: 1765\r  expecting: 1764"},
        {"13 records of 147", {StoredBlock(QByteArray(13 * 147, '\0'), 13)}, "Block Size Mismatch, got: 1911"},
        {"a good record of 12 periods", {StoredBlock(QByteArray::fromHex("00012C") + QByteArray(144, '\0'), 1)}, nullptr},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        const QString error = decodeBlocks(mix, f.blocks);
        if (!f.message) {
            // The control case: the same layout with good values reads.
            EXPECT_EQ(error, QString());
            mix.DeletePollRow();
            continue;
        }
        EXPECT_TRUE(error.startsWith(QLatin1String(f.message))) << error.toStdString();
        EXPECT_TRUE(polls().isEmpty());
        EXPECT_TRUE(allRows(QStringLiteral("tEcrRptKwa3000ProdMix")).isEmpty());
    }
}

// The projection of each weekday: its day number, its four weekly figures of
// each period, the eight bytes at the end not read.
TEST_F(ProductReports, ProductProjectionWeekdays)
{
    tEcr &ecr = driver(tEcrKwa3000V0305::StaticClass());
    mixTable(ecr);
    // Period 1 week 1: 12; period 2 week 3 (bytes 12, 13): -5; period 48
    // week 4 (bytes 382, 383): FF FF, 65535; the last 8 bytes no digits.
    QByteArray record(392, '\0');
    record.replace(0, 2, QByteArray::fromHex("012C"));
    record.replace(12, 2, QByteArray::fromHex("005D"));
    record.replace(382, 2, QByteArray::fromHex("FFFF"));
    record.replace(384, 8, QByteArray(8, char(0xFA)));
    const QByteArray zero(392, '\0');
    // Items 1 to 5, then 6 and 7.
    const QList<QByteArray> blocks {StoredBlock(record + zero + zero + zero + zero, 5), StoredBlock(zero + record, 2)};

    const char *const classes[] {"tEcrRptKwa3000PrdPrjSun", "tEcrRptKwa3000PrdPrjMon", "tEcrRptKwa3000PrdPrjTue",
        "tEcrRptKwa3000PrdPrjWed", "tEcrRptKwa3000PrdPrjThu", "tEcrRptKwa3000PrdPrjFri", "tEcrRptKwa3000PrdPrjSat"};
    const char *const names[] {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int day = 1; day <= 7; ++day) {
        SCOPED_TRACE(day);
        tEcrRpt &projection = report(ecr, QString::fromLatin1(classes[day - 1]));
        EXPECT_EQ(projection.RptCode(), 0x30 + day);
        EXPECT_EQ(projection.RptName(), QStringLiteral("Prod. Prjctn ") + QLatin1String(names[day - 1]));
        ASSERT_EQ(decodeBlocks(projection, blocks), QString());
        const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000ProdPrj"), projection.CurPollId);
        ASSERT_EQ(stored.size(), 7);
        for (int n : {1, 7}) {
            const TRow &row = stored[n - 1];
            EXPECT_EQ(row.value(QStringLiteral("Day")).toInt(), day);
            EXPECT_EQ(row.value(QStringLiteral("Memory Number")).toInt(), n);
            EXPECT_EQ(row.value(QStringLiteral("Period 01 Week 1")).toInt(), 12);
            EXPECT_EQ(row.value(QStringLiteral("Period 01 Week 2")).toInt(), 0);
            EXPECT_EQ(row.value(QStringLiteral("Period 02 Week 3")).toInt(), -5);
            EXPECT_EQ(row.value(QStringLiteral("Period 48 Week 4")).toInt(), 65535);
            EXPECT_EQ(row.value(QStringLiteral("Period 48 Week 3")).toInt(), 0);
        }
        EXPECT_EQ(stored[0].value(QStringLiteral("Name")).toString(), QStringLiteral("BURGERS"));
        EXPECT_EQ(stored[6].value(QStringLiteral("Name")).toString(), QStringLiteral("FRIES"));
    }
    // Seven polls in one table, told apart by poll and day.
    EXPECT_EQ(allRows(QStringLiteral("tEcrRptKwa3000ProdPrj")).size(), 49);
    const QStringList columnNames = columns(QStringLiteral("tEcrRptKwa3000ProdPrj"));
    ASSERT_EQ(columnNames.size(), 196);
    EXPECT_EQ(columnNames[1], QStringLiteral("Day"));
    EXPECT_EQ(columnNames[4], QStringLiteral("Period 01 Week 1"));
    EXPECT_EQ(columnNames[195], QStringLiteral("Period 48 Week 4"));

    // Six records do not fit a block.
    tEcrRpt &sunday = report(ecr, QStringLiteral("tEcrRptKwa3000PrdPrjSun"));
    const QString error = decodeBlocks(sunday, {StoredBlock(zero.repeated(6), 6)});
    EXPECT_TRUE(error.startsWith(QStringLiteral("Block Size Mismatch, got: 2352\r  expecting: 1960")))
        << error.toStdString();
    EXPECT_EQ(polls().size(), 7);
}

} // namespace
