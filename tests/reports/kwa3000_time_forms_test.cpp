// The time period, product, labour, time keeping and open order report forms
// over polls decoded from register blocks: period captions from the time
// range table (and the design captions without it), group bands that follow
// their own group's flag, periods not in use, Zero Skip on and off, employee
// groups with their costs, and titles taken from the report class.
#include "core/settings_file.h"
#include "reports/kwa3000_time_keeping_forms.h"
#include "reports/kwa3000_time_period_forms.h"
#include "tests/reports/kwa3000_form_test_support.h"

using kwa::db::FieldKind;
using kwa::report::LaidOutReport;

namespace {

QString Two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

class TimeForms : public Kwa3000FormTest
{
protected:
    // The time ranges: period n from (n - 1) half hours after 6:00 for 29
    // minutes, but for the periods given, which start and end at midnight.
    void timeRanges(tEcr &ecr, const QList<int> &unused = {})
    {
        QList<kwa::db::FieldDef> fields {{QStringLiteral("Number"), FieldKind::Short, 0}};
        QVariantList row {1};
        for (int n = 1; n <= 48; ++n) {
            fields.append({QStringLiteral("Start Time ") + Two(n), FieldKind::Time, 0});
            fields.append({QStringLiteral("End Time ") + Two(n), FieldKind::Time, 0});
            const QTime start = QTime(6, 0).addSecs(1800 * (n - 1));
            row.append(unused.contains(n) ? QTime(0, 0) : start);
            row.append(unused.contains(n) ? QTime(0, 0) : start.addSecs(29 * 60));
        }
        makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000TimeRange"), fields, {row});
        m_ranges = &ecr;
    }
    // The caption of period n: both times as the range table's fields show
    // themselves.
    QString period(int n)
    {
        tEcrPrg *program = m_ranges->FindPrgByClassName(QStringLiteral("tEcrPrgKwa3000TimeRange"));
        kwa::db::Table table(OpenEngineDatabase(program->DataBaseName()), program->PrgTableName());
        table.open();
        table.first();
        return table.fieldByName(QStringLiteral("Start Time ") + Two(n)).displayText() + QLatin1Char('-')
            + table.fieldByName(QStringLiteral("End Time ") + Two(n)).displayText();
    }
    static QStringList texts(const LaidOutReport &layout, const QString &name)
    {
        QStringList out;
        for (const auto *item : layout.items(name))
            out.append(item->text);
        return out;
    }

private:
    tEcr *m_ranges = nullptr;
};

// 48 time period records of customers (3 bytes) and total (6 bytes).
QByteArray Periods(const QMap<int, QPair<qint64, qint64>> &given)
{
    QByteArray data;
    for (int n = 1; n <= 48; ++n)
        data += Bcd(given.value(n).first, 3) + Bcd(given.value(n).second, 6);
    return data;
}

TEST_F(TimeForms, TimePeriodCaptionsEachLineByItsOwnRange)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    timeRanges(ecr);
    tEcrRpt &periods = report(ecr, QStringLiteral("tEcrRptKwa3000TimePeriod"));
    // Period 7: 4 customers for 10.00; period 8: none for 5.00.
    decode(periods, {StoredBlock(Periods({{7, {4, 1000}}, {8, {0, 500}}}), 48)});

    const LaidOutReport layout = presentAndWritePdf(periods, true);
    EXPECT_EQ(title(layout), periods.RptName());
    EXPECT_EQ(bands(layout, QStringLiteral("ColumnHeaderBand1")).value(0), QStringLiteral("Descriptor|Customer|Amount|Average"));
    EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")),
        QStringList({period(7) + QStringLiteral("|4|$10.00|$2.50"), period(8) + QStringLiteral("|0|$5.00|$.00")}));
    EXPECT_TRUE(period(7).contains(QStringLiteral("9:00"))) << period(7).toStdString();
    EXPECT_EQ(bands(layout, QStringLiteral("SummaryBand1")), QStringList {QStringLiteral("Totals|4|$15.00|$3.75")});
    EXPECT_EQ(bands(present(periods, false), QStringLiteral("DetailBand1")).size(), 48);

    // The eat-in report shares the form under its own name.
    tEcrRpt &eatIn = chainPart(ecr, QStringLiteral("tEcrRptKwa3000TpEatIn"));
    decode(eatIn, {StoredBlock(Periods({{1, {1, 100}}}), 48)});
    EXPECT_EQ(title(present(eatIn, true)), QStringLiteral("Time Period Eat In"));
}

TEST_F(TimeForms, TimePeriodGroupBandsFollowTheirOwnGroup)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    timeRanges(ecr);
    // Group 2 does not print by its flag, group 3 has no descriptor, group 4
    // is missing from the table (after group 3, which prints).
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000MajGrp"),
        {{QStringLiteral("Number"), FieldKind::Short, 0}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12},
            {QStringLiteral("Time Period Print"), FieldKind::Logical, 0}},
        {{1, QStringLiteral("DRINKS"), true}, {2, QStringLiteral("FOOD"), false}, {3, QString(), true},
            {5, QStringLiteral("WINE"), true}});
    // Period 1: groups 1 to 4 sold (2 for 3.00, 1 for 1.00, 1 for 2.00, 5
    // for 5.00), all groups 9 for 11.00; the other five periods nothing.
    QByteArray first;
    const QMap<int, QPair<qint64, qint64>> sold {{1, {300, 2}}, {2, {100, 1}}, {3, {200, 1}}, {4, {500, 5}}, {21, {1100, 9}}};
    for (int g = 1; g <= 21; ++g)
        first += Bcd(sold.value(g).first, 6) + Bcd(sold.value(g).second, 5);
    tEcrRpt &groups = chainPart(ecr, QStringLiteral("tEcrRptKwa3000TpGrp"));
    decode(groups, {StoredBlock(first + QByteArray(5 * 21 * 11, '\0'), 6)});

    const LaidOutReport layout = presentAndWritePdf(groups, true);
    EXPECT_EQ(title(layout), QStringLiteral("Time Period Group"));
    EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")).value(0), QStringLiteral("1|") + period(1) + QStringLiteral("|Count|Amount"));
    EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")).size(), 6);
    EXPECT_EQ(bands(layout, QStringLiteral("ChildBand1")), QStringList {QStringLiteral("DRINKS|2|$3.00")});
    EXPECT_EQ(bands(layout, QStringLiteral("ChildBand3")), QStringList {QStringLiteral("Group 3|1|$2.00")});
    for (const char *never : {"ChildBand2", "ChildBand4"})
        EXPECT_TRUE(bands(layout, QLatin1String(never)).isEmpty()) << never;
    EXPECT_EQ(bands(layout, QStringLiteral("ChildBand21")), QStringList {QStringLiteral("All Groups|9|$11.00")});
    EXPECT_EQ(bands(layout, QStringLiteral("SummaryBand1")),
        QStringList {QStringLiteral("Total Line|TotalCount:|9|Total Amount:|$11.00")});

    // Zero Skip off: every period prints the groups that print; never 2 or 4.
    const LaidOutReport all = present(groups, false);
    EXPECT_EQ(bands(all, QStringLiteral("ChildBand5")).size(), 6);
    EXPECT_EQ(bands(all, QStringLiteral("ChildBand5")).value(1), QStringLiteral("WINE|0|$.00"));
    EXPECT_EQ(bands(all, QStringLiteral("ChildBand21")).size(), 6);
    for (const char *never : {"ChildBand2", "ChildBand4", "ChildBand6", "ChildBand20"})
        EXPECT_TRUE(bands(all, QLatin1String(never)).isEmpty()) << never;
}

TEST_F(TimeForms, ProductMixLeavesOutLatePeriodsThatAreNotInUse)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    // Periods 5 and 20 start and end at midnight.
    timeRanges(ecr, {5, 20});
    // Three products of 48 periods: pieces, then per period total and count
    // (6 bytes each). Product 1: 12 pieces, period 1 12.34 for 5.
    auto product = [](qint64 pieces, qint64 cents, qint64 count) {
        QByteArray record = Bcd(pieces, 3) + Bcd(cents, 6) + Bcd(count, 6);
        return record + QByteArray(47 * 12, '\0');
    };
    tEcrRpt &mix = report(ecr, QStringLiteral("tEcrRptKwa3000ProductMix"));
    decode(mix, {StoredBlock(product(12, 1234, 5) + product(0, 0, 0) + product(0, 0, 0), 3)});

    const LaidOutReport layout = presentAndWritePdf(mix, true);
    EXPECT_EQ(title(layout), QStringLiteral("Product Mix"));
    EXPECT_EQ(bands(layout, QStringLiteral("ChildBand1")), QStringList {QStringLiteral("Pieces|12")});
    EXPECT_EQ(bands(layout, QStringLiteral("ChildBand2")), QStringList {period(1) + QStringLiteral("|5|$12.34|2.47")});
    EXPECT_EQ(layout.bandsNamed(QStringLiteral("DetailBand1")).size(), 3);
    EXPECT_EQ(layout.bandsNamed(QStringLiteral("ChildBand6")).size(), 0);

    // Zero Skip off: period 5 prints though it is at midnight, period 20
    // never does; every other period prints for every product.
    const LaidOutReport all = present(mix, false);
    EXPECT_EQ(bands(all, QStringLiteral("ChildBand6")).value(0), period(5) + QStringLiteral("|0|$.00|.00"));
    EXPECT_EQ(all.bandsNamed(QStringLiteral("ChildBand6")).size(), 3);
    EXPECT_TRUE(all.bandsNamed(QStringLiteral("ChildBand21")).isEmpty());
    int placed = 0;
    for (const kwa::report::LaidOutPage &page : all.pages)
        for (const kwa::report::PlacedBand &band : page.bands)
            placed += band.name.startsWith(QStringLiteral("ChildBand"));
    EXPECT_EQ(placed, 3 * (1 + 47));
    ASSERT_GT(all.pageCount(), 1);
}

TEST_F(TimeForms, ProductProjectionWithoutRangesKeepsTheDesignCaptions)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    // No time range table: the periods keep "Period nn".
    tEcrRpt &projection = chainPart(ecr, QStringLiteral("tEcrRptKwa3000PrdPrjMon"));
    // Product 1: period 1 weeks 1 to 4, period 3 nothing; 8 bytes after
    // the periods.
    QByteArray record = Bcd(1, 2) + Bcd(2, 2) + Bcd(3, 2) + Bcd(4, 2);
    record += QByteArray(47 * 8 + 8, '\0');
    decode(projection, {StoredBlock(record + QByteArray(4 * 392, '\0'), 5)});

    const LaidOutReport layout = presentAndWritePdf(projection, true);
    EXPECT_EQ(title(layout), projection.RptName());
    EXPECT_EQ(bands(layout, QStringLiteral("ChildBand1")), QStringList {QStringLiteral("Period 01|1|2|3|4|2.5")});
    EXPECT_TRUE(layout.bandsNamed(QStringLiteral("ChildBand3")).isEmpty());
    EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")).value(0),
        QStringLiteral("Memory|Week 1|Week 2|Week 3|Week 4|Number|Count|Count|Count|Count|Avg|1"));
    EXPECT_EQ(bands(present(projection, false), QStringLiteral("ChildBand3")).value(0), QStringLiteral("Period 03|0|0|0|0|0"));
}

TEST_F(TimeForms, SalesAndLaborLinesAndTheirSums)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    timeRanges(ecr);
    // Customers (3), total (6), labour hours + 100 in thousandths (5,
    // unsigned), labour cost (6). Period 1: 10 customers, 100.00, 2.5 hours
    // costing 25.00; period 2: no sales, 1 hour costing 10.00.
    auto record = [](qint64 customers, qint64 cents, qint64 hours, qint64 cost) {
        return Bcd(customers, 3) + Bcd(cents, 6) + Bcd(hours ? hours + 100000 : 0, 5, false) + Bcd(cost, 6);
    };
    QByteArray data = record(10, 10000, 2500, 2500) + record(0, 0, 1000, 1000);
    for (int n = 3; n <= 48; ++n)
        data += record(0, 0, 0, 0);
    tEcrRpt &labor = report(ecr, QStringLiteral("tEcrRptKwa3000SalesLabor"));
    decode(labor, {StoredBlock(data, 48)});

    const LaidOutReport layout = presentAndWritePdf(labor, true);
    EXPECT_EQ(title(layout), QStringLiteral("Sales And Labor"));
    EXPECT_EQ(bands(layout, QStringLiteral("ColumnHeaderBand1")).value(0),
        QStringLiteral("Time Period|Customers|Count|Total|Average"));
    EXPECT_EQ(texts(layout, QStringLiteral("lblName")), QStringList({period(1), period(2)}));
    const struct
    {
        const char *name;
        QStringList lines; // periods 1 and 2, then the sums
    } expected[] = {{"Customers", {"10", "0", "10"}}, {"Total", {"$100.00", "$.00", "$100.00"}},
        {"PerCustomer", {"$10.00", "$.00", "$10.00"}}, {"LaborHours", {"2.500", "1.000", "3.50"}},
        {"LaborCost", {"$25.00", "$10.00", "$35.00"}}, {"LaborShare", {"25.0%", ".0%", "35.0%"}},
        {"LaborPerCustomer", {"2.50", ".00", "3.50"}}, {"SalesPerHour", {"$40.00", "$.00", "$28.57"}}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.name);
        const QStringList shown = texts(layout, QStringLiteral("ex") + QLatin1String(e.name))
            + texts(layout, QStringLiteral("exSum") + QLatin1String(e.name));
        EXPECT_EQ(shown, e.lines);
    }
    EXPECT_EQ(bands(present(labor, false), QStringLiteral("DetailBand1")).size(), 48);
}

// An employee record: tips (5 bytes, cents), then four jobs of code (1 byte),
// regular and overtime hours (5 bytes each, hundredths).
QByteArray Employee(qint64 tips, const QList<std::tuple<int, qint64, qint64>> &jobs)
{
    QByteArray record = Bcd(tips, 5);
    for (int j = 0; j < 4; ++j) {
        const auto [code, regular, overtime] = jobs.value(j);
        record += Bcd(code, 1, false) + Bcd(regular, 5) + Bcd(overtime, 5);
    }
    return record;
}

TEST_F(TimeForms, TimeKeepingCostsEachLineAtItsOwnJobsRate)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000Employee"),
        {{QStringLiteral("Number"), FieldKind::Long, 0}, {QStringLiteral("Name"), FieldKind::Alpha, 12},
            {QStringLiteral("Job Code1"), FieldKind::Long, 0}, {QStringLiteral("Pay Rate1"), FieldKind::Long, 0},
            {QStringLiteral("Job Code2"), FieldKind::Long, 0}, {QStringLiteral("Pay Rate2"), FieldKind::Long, 0},
            {QStringLiteral("Job Code3"), FieldKind::Long, 0}, {QStringLiteral("Pay Rate3"), FieldKind::Long, 0},
            {QStringLiteral("Job Code4"), FieldKind::Long, 0}, {QStringLiteral("Pay Rate4"), FieldKind::Long, 0}},
        {{1, QStringLiteral("ANNE"), 2, 1, 0, 0, 7, 3, 0, 0}, {2, QStringLiteral("BOB"), 7, 1, 0, 0, 0, 0, 0, 0}});
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000PayRates"),
        {{QStringLiteral("Number"), FieldKind::Short, 0}, {QStringLiteral("Rate"), FieldKind::Money, 0}},
        {{1, 8.0}, {3, 12.0}});
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000TaFls"),
        {{QStringLiteral("Number"), FieldKind::Short, 0}, {QStringLiteral("Over Time Factor"), FieldKind::Number, 0}},
        {{1, 1.5}});
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000JobCodes"),
        {{QStringLiteral("Number"), FieldKind::Short, 0}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12}},
        {{7, QStringLiteral("COOK")}, {9, QStringLiteral("WAITER")}});
    // Anne: job 7 (her third job, rate 3: 12.00) 8 hours and 2 overtime with
    // 5.00 tips, then job 9, none of hers, 1 hour. Bob: nothing.
    const QList<QByteArray> blocks {
        StoredBlock(Employee(500, {{7, 800, 200}, {9, 100, 0}}) + Employee(0, {}), 2)};
    tEcrRpt &keeping = chainPart(ecr, QStringLiteral("tEcrRptKwa3000TimeKeepingZ2"));
    decode(keeping, blocks);

    const LaidOutReport layout = presentAndWritePdf(keeping, true);
    EXPECT_EQ(title(layout), QStringLiteral("Time Keeping Z2"));
    EXPECT_EQ(bands(layout, QStringLiteral("ColumnHeaderBand1")).value(0),
        QStringLiteral("Employee|Job Code|Tips|Regular|Over Time"));
    EXPECT_EQ(bands(layout, QStringLiteral("QRGroup1")), QStringList {QStringLiteral("1|ANNE")});
    EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")),
        QStringList({"7|COOK|$5.00|8.00|2.00", "9|WAITER|$0.00|1.00|.00"}));
    // 8 h at 12.00 = 96.00; 2 h at 12.00 x 1.5 = 36.00; the hour of job 9
    // has no rate.
    EXPECT_EQ(bands(layout, QStringLiteral("QRBand1")), QStringList {QStringLiteral("5.00|9.00|2.00|Cost|96.00|36.00")});

    // Zero Skip off: Bob's empty lines and footer print too.
    const LaidOutReport all = present(keeping, false);
    EXPECT_EQ(bands(all, QStringLiteral("QRGroup1")), QStringList({"1|ANNE", "2|BOB"}));
    EXPECT_EQ(bands(all, QStringLiteral("DetailBand1")).size(), 8);
    EXPECT_EQ(bands(all, QStringLiteral("QRBand1")),
        QStringList({"5.00|9.00|2.00|Cost|96.00|36.00", "0.00|0.00|0.00|Cost|0.00|0.00"}));

    // Without the employee table no line has a rate.
    TQrEcrRptKwa3000TimeKpng form(keeping);
    EXPECT_FALSE(form.PayRate(1, 7).has_value());
}

TEST_F(TimeForms, OpenOrderTitlesFollowTheTrack)
{
    const QByteArray order = QByteArray("T000001") + Bcd(42, 2, false) + Text("ANNE", 12) + BcdTime(13, 45) + Bcd(1234, 6);
    struct Case
    {
        const TClassRef *firmware;
        const char *className;
        const char *title;
    };
    const Case cases[] {{&tEcrKwa3000V0305::StaticClass(), "tEcrRptKwa3000OpnOrdTrk1", "Track Report 1"},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000OpnOrdTrk2", "Track Report 2"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        tEcr &ecr = driver(*c.firmware);
        tEcrRpt &orders = report(ecr, QLatin1String(c.className));
        decode(orders, {StoredBlock(order, 1)});
        const LaidOutReport layout = presentAndWritePdf(orders, false);
        EXPECT_EQ(title(layout), QLatin1String(c.title));
        EXPECT_EQ(bands(layout, QStringLiteral("ColumnHeaderBand1")).value(0),
            QStringLiteral("Track Number|Order Number|Cashier Name|Time|Balance"));
        const QStringList line = bands(layout, QStringLiteral("DetailBand1")).value(0).split(QLatin1Char('|'));
        ASSERT_EQ(line.size(), 5);
        EXPECT_EQ(line[0], QStringLiteral("T000001"));
        EXPECT_EQ(line[1], QStringLiteral("42"));
        EXPECT_EQ(line[4], QStringLiteral("$12.34"));
        EXPECT_TRUE(line[3].contains(QStringLiteral(":45"))) << line[3].toStdString();
    }
    // Track 1 of the 4.0x firmware: an open orders record with the longer
    // tracking number.
    tEcr &v4 = driver(tEcrKwa3000V0402::StaticClass());
    tEcrRpt &track1 = report(v4, QStringLiteral("tEcrRptKwa3000OpnOrdTrk1V4"));
    decode(track1, {StoredBlock(QByteArray("T0000012") + order.mid(7), 1)});
    EXPECT_EQ(title(present(track1, true)), QStringLiteral("Track Report 1"));

    tEcr &ecr = driver(tEcrKwa3000V0221::StaticClass());
    tEcrRpt &checks = report(ecr, QStringLiteral("tEcrRptKwa3000OpnOrdTrk3"));
    decode(checks, {StoredBlock(QByteArray("0001234") + QByteArray("  12") + Text("CARL", 12) + BcdTime(23, 59)
                                  + Bcd(98765, 6),
        1)});
    const LaidOutReport layout = presentAndWritePdf(checks, true);
    EXPECT_EQ(title(layout), QStringLiteral("Track Report 3"));
    const QStringList line = bands(layout, QStringLiteral("DetailBand1")).value(0).split(QLatin1Char('|'));
    ASSERT_EQ(line.size(), 6);
    EXPECT_EQ(line.mid(0, 3), QStringList({"1", "12", "1234"}));
    EXPECT_EQ(line[3].trimmed(), QStringLiteral("CARL"));
    EXPECT_EQ(line[5], QStringLiteral("$987.65"));
}

} // namespace
