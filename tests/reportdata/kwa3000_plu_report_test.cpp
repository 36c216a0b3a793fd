// The PLU report decoded by both of its classes from blocks laid out byte by
// byte as the register sends them: memory numbers across blocks, names, codes
// and sub groups from the PLU table, signs and scales, two tables for one
// poll's bytes, and blocks that fail the read without storing anything.
#include "platform/ui/test_answers.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "reportdata/kwa3000_plu_reports.h"
#include "tests/reportdata/report_test_support.h"

#include <algorithm>

namespace {

// One 39-byte PLU record from the hex of its seven fields in record order:
// total (6 bytes), count, promotion, waste (5 bytes each), weight,
// promotion weight, waste weight (6 bytes each).
QByteArray PluRecord(const char *total, const char *count, const char *promotion, const char *waste,
    const char *weight, const char *promotionWeight, const char *wasteWeight)
{
    QByteArray record;
    for (const char *hex : {total, count, promotion, waste, weight, promotionWeight, wasteWeight})
        record += QByteArray::fromHex(hex);
    EXPECT_EQ(record.size(), 39);
    return record;
}

QByteArray ZeroRecords(int count)
{
    return QByteArray(39 * count, '\0');
}

class PluReport : public ReportDataTest
{
protected:
    // The PLU table of the driver: items 1 and 51 programmed.
    void pluTable(tEcr &ecr)
    {
        makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000PLU"),
            {{QStringLiteral("Memory Number"), kwa::db::FieldKind::Long, 0},
                {QStringLiteral("PluCode"), kwa::db::FieldKind::Long, 0},
                {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 12},
                {QStringLiteral("SubGrp"), kwa::db::FieldKind::Short, 0}},
            {{1, 4711, QStringLiteral("APPLE"), 3}, {51, 99, QStringLiteral("PEAR"), 7}});
    }

    kwa::ui::TestAnswers answers;
};

TEST_F(PluReport, ItemsAcrossBlocksWithNamesAndScales)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    pluTable(ecr);
    // Item 1: total -123.45, count 12, promotion 3, waste -1, weight 150,
    // promotion weight 5, waste weight 0. Items 2 to 50 all zero. Item 51
    // (the first record of the third block): total 1.00, count 7.
    const QByteArray first = PluRecord("00000012345D", "000000012C", "000000003C", "000000001D", "00000000150C",
        "00000000005C", "00000000000C");
    const QByteArray last = PluRecord("00000000100C", "000000007C", "0000000000", "0000000000", "000000000000",
        "000000000000", "000000000000");
    const QList<QByteArray> blocks {StoredBlock(first + ZeroRecords(49), 50), StoredBlock(last, 1)};

    tEcrRpt &plu = report(ecr, QStringLiteral("tEcrRptKwa3000PLU"));
    ASSERT_EQ(decodeBlocks(plu, blocks), QString());
    tEcrRpt &bySubGroup = report(ecr, QStringLiteral("tEcrRptKwa3000PLUBySubGroup"));
    ASSERT_EQ(decodeBlocks(bySubGroup, blocks), QString());

    EXPECT_EQ(columns(QStringLiteral("tEcrRptKwa3000PLU")),
        (QStringList {QStringLiteral("Poll Id"), QStringLiteral("Memory Number"), QStringLiteral("PluCode"),
            QStringLiteral("Name"), QStringLiteral("Total"), QStringLiteral("Count"), QStringLiteral("Promotion"),
            QStringLiteral("Waste"), QStringLiteral("Weight"), QStringLiteral("Promotion Weight"),
            QStringLiteral("Waste Weight")}));
    const QStringList grouped = columns(QStringLiteral("tEcrRptKwa3000PLUBySubGroup"));
    ASSERT_EQ(grouped.size(), 12);
    EXPECT_EQ(grouped[1], QStringLiteral("Group Number"));
    EXPECT_EQ(grouped[2], QStringLiteral("Memory Number"));

    struct Expected
    {
        int memory;
        int code;
        const char *name;
        int group;
        double total;
        int count, promotion, waste, weight, promotionWeight;
    };
    const Expected expected[] {{1, 4711, "APPLE", 3, -123.45, 12, 3, -1, 150, 5},
        {2, 0, "Undefined", 0, 0, 0, 0, 0, 0, 0}, {51, 99, "PEAR", 7, 1.0, 7, 0, 0, 0, 0}};

    // Two polls, one row set in each table.
    const QList<TRow> all = polls();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].value(QStringLiteral("Report Name")).toString(), QStringLiteral("PLU"));
    EXPECT_EQ(all[1].value(QStringLiteral("Report Name")).toString(), QStringLiteral("PLU By Subgroup"));
    EXPECT_EQ(all[1].value(QStringLiteral("EcrRptClass")).toString(), QStringLiteral("tEcrRptKwa3000PLUBySubGroup"));
    const QList<TRow> items = rows(QStringLiteral("tEcrRptKwa3000PLU"), plu.CurPollId);
    const QList<TRow> groupedItems = rows(QStringLiteral("tEcrRptKwa3000PLUBySubGroup"), bySubGroup.CurPollId);
    ASSERT_EQ(items.size(), 51);
    ASSERT_EQ(groupedItems.size(), 51);
    EXPECT_TRUE(rows(QStringLiteral("tEcrRptKwa3000PLU"), bySubGroup.CurPollId).isEmpty());
    // By sub group the rows sort by group: the unprogrammed items (group 0)
    // first, then item 1 (group 3), then item 51 (group 7).
    EXPECT_EQ(groupedItems[48].value(QStringLiteral("Memory Number")).toInt(), 50);
    EXPECT_EQ(groupedItems[49].value(QStringLiteral("Memory Number")).toInt(), 1);
    EXPECT_EQ(groupedItems[50].value(QStringLiteral("Memory Number")).toInt(), 51);

    for (const Expected &e : expected) {
        SCOPED_TRACE(e.memory);
        const TRow &row = items[e.memory - 1];
        const auto found = std::find_if(groupedItems.begin(), groupedItems.end(), [&e](const TRow &r) {
            return r.value(QStringLiteral("Memory Number")).toInt() == e.memory;
        });
        ASSERT_NE(found, groupedItems.end());
        EXPECT_EQ(found->value(QStringLiteral("Group Number")).toInt(), e.group);
        for (const TRow *stored : {&row, &*found}) {
            EXPECT_EQ(stored->value(QStringLiteral("Memory Number")).toInt(), e.memory);
            EXPECT_EQ(stored->value(QStringLiteral("PluCode")).toInt(), e.code);
            EXPECT_EQ(stored->value(QStringLiteral("Name")).toString(), QString::fromLatin1(e.name));
            EXPECT_DOUBLE_EQ(stored->value(QStringLiteral("Total")).toDouble(), e.total);
            EXPECT_EQ(stored->value(QStringLiteral("Count")).toInt(), e.count);
            EXPECT_EQ(stored->value(QStringLiteral("Promotion")).toInt(), e.promotion);
            EXPECT_EQ(stored->value(QStringLiteral("Waste")).toInt(), e.waste);
            EXPECT_EQ(stored->value(QStringLiteral("Weight")).toInt(), e.weight);
            EXPECT_EQ(stored->value(QStringLiteral("Promotion Weight")).toInt(), e.promotionWeight);
            EXPECT_EQ(stored->value(QStringLiteral("Waste Weight")).toInt(), 0);
        }
    }
}

// Every firmware has both PLU reports, with the same record.
TEST_F(PluReport, EveryFirmwareReadsTheSameRecord)
{
    const QByteArray record = PluRecord("00000000250C", "000000002C", "0000000000", "0000000000", "00000001000C",
        "000000000000", "000000000000");
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        SCOPED_TRACE(firmware->Name().toStdString());
        tEcr &ecr = driver(*firmware);
        for (const char *className : {"tEcrRptKwa3000PLU", "tEcrRptKwa3000PLUBySubGroup"}) {
            tEcrRpt &rpt = report(ecr, QString::fromLatin1(className));
            EXPECT_EQ(rpt.RptCode(), 0x26);
            ASSERT_EQ(decodeBlocks(rpt, {StoredBlock(record)}), QString());
            const QList<TRow> stored = rows(rpt.TableName(), rpt.CurPollId);
            ASSERT_EQ(stored.size(), 1);
            EXPECT_DOUBLE_EQ(stored[0].value(QStringLiteral("Total")).toDouble(), 2.5);
            EXPECT_EQ(stored[0].value(QStringLiteral("Weight")).toInt(), 1000);
        }
    }
}

// Blocks that do not hold whole records or too many records fail the read;
// nothing of the poll stays, also when an earlier block of it was good. A
// weight beyond its field is stored as all nines.
TEST_F(PluReport, FaultyBlocksStoreNothing)
{
    tEcr &ecr = driver(tEcrKwa3000V0403::StaticClass());
    const QByteArray good = StoredBlock(ZeroRecords(50), 50);
    // A weight of eleven digits, beyond a long integer field.
    const QByteArray bigWeight = PluRecord("000000000000", "0000000000", "0000000000", "0000000000", "99999999999C",
        "000000000000", "000000000000");
    struct Fault
    {
        const char *name;
        QList<QByteArray> blocks;
        const char *message;
    };
    const QList<Fault> faults {
        {"a record short", {StoredBlock(QByteArray(38, '\0'))}, "Block Size Mismatch, got: 38\r  expecting: 1950"},
        {"51 records", {StoredBlock(ZeroRecords(51), 51)}, "Block Size Mismatch, got: 1989\r  expecting: 1950"},
        {"a block shorter than its frame", {good, QByteArray("\x10\x02\x00", 3)}, "Block Size Mismatch"},
    };
    for (const char *className : {"tEcrRptKwa3000PLU", "tEcrRptKwa3000PLUBySubGroup"}) {
        tEcrRpt &rpt = report(ecr, QString::fromLatin1(className));
        for (const Fault &f : faults) {
            SCOPED_TRACE(std::string(className) + ": " + f.name);
            const QString error = decodeBlocks(rpt, f.blocks);
            EXPECT_TRUE(error.startsWith(QLatin1String(f.message))) << error.toStdString();
            EXPECT_TRUE(polls().isEmpty());
            EXPECT_TRUE(allRows(rpt.TableName()).isEmpty());
        }
    }

    // A weight beyond its long integer field is no fault: it is stored as
    // all nines and the poll is kept.
    tEcrRpt &rpt = report(ecr, QStringLiteral("tEcrRptKwa3000PLU"));
    ASSERT_EQ(decodeBlocks(rpt, {good, StoredBlock(bigWeight)}), QString());
    const QList<TRow> items = rows(rpt.TableName(), rpt.CurPollId);
    ASSERT_EQ(items.size(), 51);
    EXPECT_EQ(items[50].value(QStringLiteral("Weight")).toLongLong(), 999999999);
}

// The consolidation lists the report offers.
TEST_F(PluReport, ConsolidationLists)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    const QStringList sums {QStringLiteral("Total"), QStringLiteral("Count"), QStringLiteral("Promotion"),
        QStringLiteral("Waste"), QStringLiteral("Weight"), QStringLiteral("Promotion Weight"),
        QStringLiteral("Waste Weight")};
    auto &plu = report<tEcrRptKwa3000PLU>(ecr, QStringLiteral("tEcrRptKwa3000PLU"));
    const auto &decoding = dynamic_cast<const tKwa3000PluDecoding &>(plu.Decoding());
    const QStringList group {QStringLiteral("Memory Number"), QStringLiteral("PluCode"), QStringLiteral("Name")};
    EXPECT_EQ(decoding.SQLGroupList(), group);
    EXPECT_EQ(decoding.SQLSumFieldsList(), sums);
    EXPECT_EQ(decoding.SQLFieldsList(), group + sums);
    // The report object hands them to the consolidation.
    EXPECT_EQ(plu.SQLGroupList(), group);
    EXPECT_EQ(plu.SQLSumFieldsList(), sums);
    EXPECT_EQ(plu.SQLFieldsList(), group + sums);
    auto &bySubGroup = report<tEcrRptKwa3000PLUBySubGroup>(ecr, QStringLiteral("tEcrRptKwa3000PLUBySubGroup"));
    const auto &grouped = dynamic_cast<const tKwa3000PluDecoding &>(bySubGroup.Decoding());
    EXPECT_EQ(grouped.SQLGroupList(), QStringList {QStringLiteral("Group Number")} + group);
    EXPECT_EQ(grouped.SQLFieldsList(), QStringList {QStringLiteral("Group Number")} + group + sums);
}

} // namespace
