// The time period reports (with the group and the eat-in, take-out and track
// reports read behind them), the time keeping reports and the sales and
// labour report decoded from blocks laid out byte by byte as the register
// sends them.
#include "core/settings_file.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "reportdata/kwa3000_time_period_reports.h"
#include "tests/reportdata/report_test_support.h"

namespace {

// Feeds hand-built register blocks to report objects and compares the table rows they store with
// figures worked out by hand. A test builds a driver for one firmware class, takes a report object
// from it, passes record blocks through decodeBlocks, and reads back the rows carrying the
// report's CurPollId. Values are packed decimal digits, mostly closed by a sign nibble, C for plus
// and D for minus. Polls pile up in one data folder during a test, so row totals and poll counts
// depend on the order of the decodes. The "Quelby" setting changes the target table and is
// therefore written after the checks on the short-named tables.
class TimeReports : public ReportDataTest
{
protected:
    kwa::ui::TestAnswers answers;
};

// A 9-byte period record: customers (3 bytes), total (6 bytes).
QByteArray PeriodRecord(const char *customers, const char *total)
{
    // The arguments must be exactly 6 and 12 hex digits, as nothing here pads or checks them; a
    // shorter one would shift every record that follows. "00003C" reads as 00003 with a plus sign,
    // "00000012345D" as -12345 cents.
    return QByteArray::fromHex(customers) + QByteArray::fromHex(total);
}

// All 48 periods in one block; the four reports read behind the time period
// report store into its table, each poll with its own name; the table name
// follows "Quelby".
TEST_F(TimeReports, TimePeriodAndItsLookAlikes)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    // Period 1: 3 customers, -123.45; period 48: 120 customers, 9876.50.
    QByteArray data = PeriodRecord("00003C", "00000012345D");
    // The 46 silent periods are plain zero bytes without a sign nibble, and they still have to be
    // stored as rows, because the table is expected to hold all 48 periods.
    for (int p = 2; p <= 47; ++p)
        data += QByteArray(9, '\0');
    data += PeriodRecord("00120C", "00000987650C");
    // 48 records of 9 bytes. This guards the test data itself, so that a mistyped hex string is
    // not mistaken for a decoding error.
    ASSERT_EQ(data.size(), 432);
    const QList<QByteArray> blocks {StoredBlock(data, 48)};

    struct Case
    {
        const char *className;
        const char *name;
        int code;
    };
    // The classes differ in poll name and report code but share the block layout and the table, so
    // one block serves all five.
    const Case cases[] {{"tEcrRptKwa3000TimePeriod", "Time Period", 0x23},
        {"tEcrRptKwa3000TpEatIn", "Time Period Eat In", 0x38}, {"tEcrRptKwa3000TpTakeOut", "Time Period Take Out", 0x39},
        {"tEcrRptKwa3000TpTrack1", "Time Period Track 1", 0x3A}, {"tEcrRptKwa3000TpTrack2", "Time Period Track 2", 0x3B}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        // These objects are made on their own and not looked up in the driver's list; the fixture
        // holds them until teardown, where they are released before the drivers that own them.
        tEcrRpt &rpt = chainPart(ecr, QString::fromLatin1(c.className));
        EXPECT_EQ(rpt.RptCode(), c.code);
        ASSERT_EQ(decodeBlocks(rpt, blocks), QString());
        // Polls are listed by poll id, so the last one belongs to the decode just done.
        EXPECT_EQ(polls().last().value(QStringLiteral("Report Name")).toString(), QString::fromLatin1(c.name));
        const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000TimePer"), rpt.CurPollId);
        // Has to stop the test on a mismatch, since the checks below index up to stored[47].
        ASSERT_EQ(stored.size(), 48);
        EXPECT_EQ(stored[0].value(QStringLiteral("Memory Number")).toInt(), 1);
        EXPECT_EQ(stored[0].value(QStringLiteral("Customer")).toInt(), 3);
        EXPECT_DOUBLE_EQ(stored[0].value(QStringLiteral("Total")).toDouble(), -123.45);
        EXPECT_EQ(stored[47].value(QStringLiteral("Memory Number")).toInt(), 48);
        EXPECT_EQ(stored[47].value(QStringLiteral("Customer")).toInt(), 120);
        EXPECT_DOUBLE_EQ(stored[47].value(QStringLiteral("Total")).toDouble(), 9876.5);
    }
    // 5 polls of 48 periods give 240 rows: each decode added its own rows and left those of the
    // earlier polls in place.
    EXPECT_EQ(allRows(QStringLiteral("tEcrRptKwa3000TimePer")).size(), 5 * 48);
    EXPECT_EQ(columns(QStringLiteral("tEcrRptKwa3000TimePer")),
        (QStringList {QStringLiteral("Poll Id"), QStringLiteral("Memory Number"), QStringLiteral("Customer"),
            QStringLiteral("Total")}));

    // A record area of 433 bytes, or of 49 records, fails the read.
    tEcrRpt &timePeriod = report(ecr, QStringLiteral("tEcrRptKwa3000TimePeriod"));
    // The first block claims 48 records but carries one byte too many; the second is consistent in
    // itself, 49 records in 441 bytes, and fails because it exceeds the 48 periods.
    for (const QByteArray &bad : {StoredBlock(data + '\0', 48), StoredBlock(data + QByteArray(9, '\0'), 49)}) {
        const QString error = decodeBlocks(timePeriod, {bad});
        EXPECT_TRUE(error.startsWith(QStringLiteral("Block Size Mismatch"))) << error.toStdString();
    }
    // The two failed reads leave no poll behind, as decodeBlocks removes the poll row of a read
    // that threw.
    EXPECT_EQ(polls().size(), 5);

    // With "Quelby" the rows go to the long-named table; the polls stored
    // under the short name are no longer the report's.
    OpenSettingsFile(QStringLiteral("Quelby"))->writeBool(QStringLiteral("Value"), true);
    // The same report object is used again, so the table name has to follow the setting at
    // decoding time and not be fixed when the object is created.
    ASSERT_EQ(decodeBlocks(timePeriod, blocks), QString());
    EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000TimePeriod"), timePeriod.CurPollId).size(), 48);
    // Exactly the 48 new rows: the 240 rows under the short name are neither copied nor moved.
    EXPECT_EQ(allRows(QStringLiteral("tEcrRptKwa3000TimePeriod")).size(), 48);
    EXPECT_EQ(allRows(QStringLiteral("tEcrRptKwa3000TimePer")).size(), 5 * 48);

    // Casting to a reference makes a decoding of another type throw, which fails the test here
    // instead of reading through a wrong type.
    const auto &decoding = dynamic_cast<const tKwa3000TimePeriodDecoding &>(
        static_cast<tEcrRptKwa3000TimePeriod &>(timePeriod).Decoding());
    // Memory Number is the key that rows are grouped by, and the other two columns are summed.
    // Poll Id is in none of the three lists although the table has it.
    EXPECT_EQ(decoding.SQLGroupList(), QStringList {QStringLiteral("Memory Number")});
    EXPECT_EQ(decoding.SQLSumFieldsList(), (QStringList {QStringLiteral("Customer"), QStringLiteral("Total")}));
    EXPECT_EQ(decoding.SQLFieldsList(),
        (QStringList {QStringLiteral("Memory Number"), QStringLiteral("Customer"), QStringLiteral("Total")}));
}

// The group totals of the periods: 21 entries of total and count, periods
// numbered across blocks of 6.
TEST_F(TimeReports, TimePeriodGroups)
{
    tEcr &ecr = driver(tEcrKwa3000V0403::StaticClass());
    tEcrRpt &groups = chainPart(ecr, QStringLiteral("tEcrRptKwa3000TpGrp"));
    // Group 01: 1.00 and 2; group 20 (bytes 209 to 219): -0.05 and 20; all
    // groups (bytes 220 to 230): -123.45 and 99.
    QByteArray record(231, '\0');
    // Entries are 11 bytes, a 6-byte total and a 5-byte count, so group n starts at (n - 1) * 11:
    // group 20 at 209, and the all-groups entry, the 21st, at 220. Each replacement is as long as
    // what it replaces, which keeps the later offsets valid.
    record.replace(0, 11, QByteArray::fromHex("00000000100C" "000000002C"));
    record.replace(209, 11, QByteArray::fromHex("00000000005D" "000000020C"));
    record.replace(220, 11, QByteArray::fromHex("00000012345D" "000000099C"));
    const QByteArray zero(231, '\0');
    // A full block of 6 followed by a block of 1. Numbering has to carry on from the first block,
    // or the last record would come out as period 1 instead of 7.
    ASSERT_EQ(decodeBlocks(groups, {StoredBlock(zero.repeated(6), 6), StoredBlock(record, 1)}), QString());
    const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000TpGrp"), groups.CurPollId);
    ASSERT_EQ(stored.size(), 7);
    // Period 7 is the first record of the third block.
    const TRow &period7 = stored[6];
    EXPECT_EQ(period7.value(QStringLiteral("Memory Number")).toInt(), 7);
    EXPECT_DOUBLE_EQ(period7.value(QStringLiteral("Group 01 Total")).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(period7.value(QStringLiteral("Group 01 Count")).toDouble(), 2);
    EXPECT_DOUBLE_EQ(period7.value(QStringLiteral("Group 20 Total")).toDouble(), -0.05);
    EXPECT_DOUBLE_EQ(period7.value(QStringLiteral("Group 20 Count")).toDouble(), 20);
    EXPECT_DOUBLE_EQ(period7.value(QStringLiteral("All Groups Total")).toDouble(), -123.45);
    EXPECT_DOUBLE_EQ(period7.value(QStringLiteral("All Groups Count")).toDouble(), 99);
    // Group 02 lies right after the filled group 01, so a wrong entry width would show up here as
    // a value other than zero.
    EXPECT_DOUBLE_EQ(period7.value(QStringLiteral("Group 02 Total")).toDouble(), 0);

    const QStringList names = columns(QStringLiteral("tEcrRptKwa3000TpGrp"));
    // Poll Id and Memory Number, then two columns for each of the 21 entries: 2 + 42 = 44.
    ASSERT_EQ(names.size(), 44);
    // The table puts the count before the total, the reverse of the record. The count of group n
    // is at index 2n, so group 10 is at 20 and all groups, as the 21st, at 42.
    EXPECT_EQ(names[2], QStringLiteral("Group 01 Count"));
    EXPECT_EQ(names[3], QStringLiteral("Group 01 Total"));
    EXPECT_EQ(names[20], QStringLiteral("Group 10 Count"));
    EXPECT_EQ(names[42], QStringLiteral("All Groups Count"));
    EXPECT_EQ(names[43], QStringLiteral("All Groups Total"));
    EXPECT_EQ(fields(QStringLiteral("tEcrRptKwa3000TpGrp"))[1].kind, kwa::db::FieldKind::Short);

    // Seven records do not fit a block.
    const qsizetype before = polls().size();
    // 7 * 231 = 1617 bytes against the limit of 6 * 231 = 1386.
    const QString error = decodeBlocks(groups, {StoredBlock(zero.repeated(7), 7)});
    EXPECT_TRUE(error.startsWith(QStringLiteral("Block Size Mismatch, got: 1617\r  expecting: 1386")))
        << error.toStdString();
    EXPECT_EQ(polls().size(), before);
}

// A time keeping entry per employee, four rows each; tips only on the first
// row; names of employees and jobs by firmware.
TEST_F(TimeReports, TimeKeepingEmployeesAndJobs)
{
    const QList<kwa::db::FieldDef> jobFields {{QStringLiteral("Number"), kwa::db::FieldKind::Short, 0},
        {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 10}};
    tEcr &v305 = driver(tEcrKwa3000V0305::StaticClass());
    // Employee 2 is left out on purpose of the lookup, and 41 is there for the two-block read
    // further down. The first field becomes the table's unique primary key.
    makeProgramTable(v305, QStringLiteral("tEcrPrgKwa3000Employee"),
        {{QStringLiteral("Number"), kwa::db::FieldKind::Long, 0}, {QStringLiteral("Name"), kwa::db::FieldKind::Alpha, 12}},
        {{1, QStringLiteral("ANNE")}, {41, QStringLiteral("OLGA")}});
    makeProgramTable(v305, QStringLiteral("tEcrPrgKwa3000JobCodes304"), jobFields, {{12, QStringLiteral("GRILL")}});
    tEcr &v303 = driver(tEcrKwa3000V0303::StaticClass());
    // Job 12 has a different name in each firmware's job table, so the stored name tells which
    // table the report looked in.
    makeProgramTable(v303, QStringLiteral("tEcrPrgKwa3000JobCodes"), jobFields, {{12, QStringLiteral("KITCHEN")}});

    // Employee 1: tips 12.34; jobs 12 (8.00 h, 1.50 h), 3 (0.25 h, 0), none,
    // none. Employee 2: tips -1.00; job 7 (40.00 h, 0.75 h).
    const QByteArray employee1 = QByteArray::fromHex("000001234C"
                                                     "12" "000000800C" "000000150C"
                                                     "03" "000000025C" "000000000C"
                                                     "00" "000000000C" "000000000C"
                                                     "00" "000000000C" "000000000C");
    // One used slot and three empty ones: 5 + 11 + 33 = 49 bytes.
    const QByteArray employee2 = QByteArray::fromHex("000000100D"
                                                     "07" "000004000C" "000000075C")
        + QByteArray(33, '\0');
    ASSERT_EQ(employee1.size(), 49);
    ASSERT_EQ(employee2.size(), 49);

    struct Case
    {
        tEcr *ecr;
        const char *className;
        const char *job12;
    };
    const Case cases[] {{&v305, "tEcrRptKwa3000TimeKeeping", "GRILL"}, {&v305, "tEcrRptKwa3000TimeKeepingZ2", "GRILL"},
        {&v303, "tEcrRptKwa3000TimeKeepingZ3", "KITCHEN"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        tEcrRpt &rpt = report(*c.ecr, QString::fromLatin1(c.className));
        ASSERT_EQ(decodeBlocks(rpt, {StoredBlock(employee1 + employee2, 2)}), QString());
        const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000TimeKeep"), rpt.CurPollId);
        // Unused job slots are stored as well, so two employees give 2 * 4 rows.
        ASSERT_EQ(stored.size(), 8);
        QList<int> employees;
        QList<int> sequences;
        for (const TRow &row : stored) {
            employees.append(row.value(QStringLiteral("Employee No")).toInt());
            sequences.append(row.value(QStringLiteral("Sequence")).toInt());
        }
        // In key order: by employee, job code, sequence.
        EXPECT_EQ(employees, (QList<int> {1, 1, 1, 1, 2, 2, 2, 2}));
        // Rows are looked up by sequence because key order puts the job code first: employee 1 has
        // jobs 12, 3, 0, 0, which come back as sequences 3, 4, 2, 1. A missing row records a
        // failure and yields an empty row, so the caller's checks go on with zeros and empty
        // strings.
        auto row = [&stored](int employee, int sequence) {
            for (const TRow &r : stored)
                if (r.value(QStringLiteral("Employee No")).toInt() == employee
                    && r.value(QStringLiteral("Sequence")).toInt() == sequence)
                    return r;
            ADD_FAILURE() << "no row " << employee << "/" << sequence;
            return TRow();
        };
        struct Expected
        {
            int employee, sequence, job;
            double tips, regular, overtime;
            const char *name;
            const char *jobName;
        };
        // Codes without a row in the name tables get "Undefined": jobs 3, 7 and 0, and employee 2.
        // Tips belong to the whole entry and are stored at sequence 1, so that summing the rows
        // does not count them four times.
        const Expected expected[] {{1, 1, 12, 12.34, 8.0, 1.5, "ANNE", c.job12},
            {1, 2, 3, 0, 0.25, 0, "ANNE", "Undefined"}, {1, 3, 0, 0, 0, 0, "ANNE", "Undefined"},
            {1, 4, 0, 0, 0, 0, "ANNE", "Undefined"}, {2, 1, 7, -1.0, 40.0, 0.75, "Undefined", "Undefined"},
            {2, 2, 0, 0, 0, 0, "Undefined", "Undefined"}};
        for (const Expected &e : expected) {
            SCOPED_TRACE(e.employee * 10 + e.sequence);
            const TRow r = row(e.employee, e.sequence);
            EXPECT_EQ(r.value(QStringLiteral("Job Code")).toInt(), e.job);
            EXPECT_DOUBLE_EQ(r.value(QStringLiteral("Tips")).toDouble(), e.tips);
            EXPECT_DOUBLE_EQ(r.value(QStringLiteral("Regular Hrs")).toDouble(), e.regular);
            EXPECT_DOUBLE_EQ(r.value(QStringLiteral("Over Time Hrs")).toDouble(), e.overtime);
            EXPECT_EQ(r.value(QStringLiteral("Name")).toString(), QString::fromLatin1(e.name));
            EXPECT_EQ(r.value(QStringLiteral("Job Name")).toString(), QString::fromLatin1(e.jobName));
        }
    }
    EXPECT_EQ(polls().last().value(QStringLiteral("Report Name")).toString(), QStringLiteral("Time Keeping Z3"));

    // The first employee of the third block is number 41.
    tEcrRpt &timeKeeping = report(v305, QStringLiteral("tEcrRptKwa3000TimeKeeping"));
    // 40 entries fill the first record block, so the single entry in the next one must become
    // employee 41.
    ASSERT_EQ(decodeBlocks(timeKeeping, {StoredBlock(QByteArray(40 * 49, '\0'), 40), StoredBlock(employee1, 1)}),
        QString());
    const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000TimeKeep"), timeKeeping.CurPollId);
    ASSERT_EQ(stored.size(), 41 * 4);
    // The employee number leads the key, so the last row belongs to the highest employee.
    const TRow &last = stored.last();
    EXPECT_EQ(last.value(QStringLiteral("Employee No")).toInt(), 41);
    EXPECT_EQ(last.value(QStringLiteral("Name")).toString(), QStringLiteral("OLGA"));

    // Blocks that are not whole entries, or more than 40, fail the read.
    const qsizetype before = polls().size();
    // The first block is 50 bytes, not a multiple of 49; the second holds whole entries, but 41 of
    // them.
    for (const QByteArray &bad :
        {StoredBlock(employee1 + QByteArray(1, '\0'), 1), StoredBlock(QByteArray(41 * 49, '\0'), 41)}) {
        const QString error = decodeBlocks(timeKeeping, {bad});
        EXPECT_TRUE(error.startsWith(QStringLiteral("Block Size Mismatch"))) << error.toStdString();
    }
    EXPECT_EQ(polls().size(), before);

    // With "Quelby" the long-named table.
    OpenSettingsFile(QStringLiteral("Quelby"))->writeBool(QStringLiteral("Value"), true);
    ASSERT_EQ(decodeBlocks(timeKeeping, {StoredBlock(employee1, 1)}), QString());
    EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000TimeKeeping"), timeKeeping.CurPollId).size(), 4);
}

// Sales and labour: the labour hours keep the register's offset of 100.
TEST_F(TimeReports, SalesAndLabourHours)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &labour = report(ecr, QStringLiteral("tEcrRptKwa3000SalesLabor"));
    struct Case
    {
        const char *hours;
        double stored;
    };
    // 0 stays 0; 105.5 is stored as 5.5; 100.0 as 0; 50.0 (below the
    // offset) as -50.
    const Case cases[] {{"0000000000", 0}, {"0000105500", 5.5}, {"0000100000", 0}, {"0000050000", -50},
        {"0000123456", 23.456}};
    QByteArray data;
    // Records are 3 + 6 + 5 + 6 = 20 bytes and differ in the hours alone; the customers, total and
    // cost around them would change if the hours were read with a wrong width.
    for (const Case &c : cases)
        data += QByteArray::fromHex("00042C" "00000012345C") + QByteArray::fromHex(c.hours)
            + QByteArray::fromHex("00000000999D");
    ASSERT_EQ(data.size(), 5 * 20);
    ASSERT_EQ(decodeBlocks(labour, {StoredBlock(data, 5)}), QString());
    const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000SalesLab"), labour.CurPollId);
    ASSERT_EQ(stored.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(cases[i].hours);
        EXPECT_EQ(stored[i].value(QStringLiteral("Memory Number")).toInt(), i + 1);
        EXPECT_EQ(stored[i].value(QStringLiteral("Customers")).toInt(), 42);
        EXPECT_DOUBLE_EQ(stored[i].value(QStringLiteral("Total")).toDouble(), 123.45);
        // Taking 100 off a fraction such as 123.456 can leave a rounding error, hence a tolerance
        // instead of the comparison used for the other amounts.
        EXPECT_NEAR(stored[i].value(QStringLiteral("Labor Hours")).toDouble(), cases[i].stored, 1e-9);
        EXPECT_DOUBLE_EQ(stored[i].value(QStringLiteral("Labor Cost")).toDouble(), -9.99);
    }
    EXPECT_EQ(columns(QStringLiteral("tEcrRptKwa3000SalesLab")),
        (QStringList {QStringLiteral("Poll Id"), QStringLiteral("Memory Number"), QStringLiteral("Customers"),
            QStringLiteral("Total"), QStringLiteral("Labor Hours"), QStringLiteral("Labor Cost")}));
    // 49 records of 20 bytes make 980, over the limit of 48 * 20 = 960.
    const QString error = decodeBlocks(labour, {StoredBlock(QByteArray(49 * 20, '\0'), 49)});
    EXPECT_TRUE(error.startsWith(QStringLiteral("Block Size Mismatch, got: 980\r  expecting: 960"))) << error.toStdString();
}

} // namespace
