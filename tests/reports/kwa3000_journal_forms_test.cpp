// The coupon, clock punch and electronic journal report forms over polls
// decoded from register blocks: Zero Skip and the total line, punch hours
// across midnight and an employee's total of more than a day, and journal
// lines in a fixed-pitch font.
#include "reports/kwa3000_journal_forms.h"
#include "tests/reports/kwa3000_form_test_support.h"

#include <QtEndian>

using kwa::db::FieldKind;
using kwa::report::LaidOutReport;

namespace {

class JournalForms : public Kwa3000FormTest
{ };

// A coupon record: total (6 bytes, cents), count (5).
QByteArray Coupon(qint64 cents, qint64 count)
{
    return Bcd(cents, 6) + Bcd(count, 5);
}

TEST_F(JournalForms, CouponLinesAverageAndTotalLine)
{
    tEcr &ecr = driver(tEcrKwa3000V0305::StaticClass());
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000Coupon"),
        {{QStringLiteral("CLU"), FieldKind::Long, 0}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12}},
        {{1, QStringLiteral("BOGO")}});
    tEcrRpt &coupons = report(ecr, QStringLiteral("tEcrRptKwa3000Coupon"));
    // Coupon 1: 3 for 4.50; coupon 2 (not in the table): nothing.
    decode(coupons, {StoredBlock(Coupon(450, 3) + Coupon(0, 0), 2)});

    const LaidOutReport layout = presentAndWritePdf(coupons, true);
    EXPECT_EQ(title(layout), QStringLiteral("Coupon"));
    EXPECT_EQ(bands(layout, QStringLiteral("ColumnHeaderBand1")).value(0),
        QStringLiteral("Memory Number|Descriptor|Count|Amount|Average"));
    EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")), QStringList {QStringLiteral("1|BOGO|3|$4.50|$1.50")});
    EXPECT_EQ(bands(layout, QStringLiteral("SummaryBand1")), QStringList {QStringLiteral("Total:|3|$4.50")});
    EXPECT_EQ(bands(present(coupons, false), QStringLiteral("DetailBand1")),
        QStringList({"1|BOGO|3|$4.50|$1.50", "2|Undefined|0|$.00|$.00"}));

    // Every coupon zero: with Zero Skip no line and no total line; without,
    // the zero lines and a total line of zeros.
    decode(coupons, {StoredBlock(Coupon(0, 0) + Coupon(0, 0), 2)});
    const LaidOutReport skipped = present(coupons, true);
    EXPECT_TRUE(skipped.bandsNamed(QStringLiteral("DetailBand1")).isEmpty());
    EXPECT_TRUE(skipped.bandsNamed(QStringLiteral("SummaryBand1")).isEmpty());
    EXPECT_EQ(skipped.bandsNamed(QStringLiteral("ColumnHeaderBand1")).size(), 1);
    const LaidOutReport all = present(coupons, false);
    EXPECT_EQ(all.bandsNamed(QStringLiteral("DetailBand1")).size(), 2);
    EXPECT_EQ(bands(all, QStringLiteral("SummaryBand1")), QStringList {QStringLiteral("Total:|0|$.00")});
}

// A punch record: start and stop (BCD HHMM), the break bit, the job code.
QByteArray Punch(QTime start, QTime stop, int job, bool onBreak = false)
{
    return BcdTime(start.hour(), start.minute()) + BcdTime(stop.hour(), stop.minute()) + QByteArray(1, onBreak ? 1 : 0)
        + Bcd(job, 1, false);
}

TEST_F(JournalForms, ClockPunchHoursAndEmployeeTotals)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000Employee"),
        {{QStringLiteral("Number"), FieldKind::Long, 0}, {QStringLiteral("Name"), FieldKind::Alpha, 12}},
        {{1, QStringLiteral("ANNE")}, {2, QStringLiteral("BOB")}});
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000JobCodes"),
        {{QStringLiteral("Number"), FieldKind::Short, 0}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12}},
        {{1, QStringLiteral("COOK")}});
    const QTime midnight(0, 0);
    // Anne: 22:00 to 2:00, 3 h 20 min, 4 h 10 min (a break), and a punch at
    // midnight both ends. Bob: 12 h, 10 h across midnight, 4 h and 20 min:
    // 26 h 20 min in all.
    const QByteArray anne = Punch(QTime(22, 0), QTime(2, 0), 1) + Punch(QTime(8, 0), QTime(11, 20), 1)
        + Punch(QTime(12, 0), QTime(16, 10), 1, true) + Punch(midnight, midnight, 0);
    const QByteArray bob = Punch(QTime(8, 0), QTime(20, 0), 1) + Punch(QTime(20, 0), QTime(6, 0), 1)
        + Punch(QTime(6, 0), QTime(10, 0), 1) + Punch(QTime(10, 0), QTime(10, 20), 1);
    tEcrRpt &punches = chainPart(ecr, QStringLiteral("tEcrRptKwa3000ClkPnchs"));
    decode(punches, {StoredBlock(anne + bob, 8)});

    const LaidOutReport layout = presentAndWritePdf(punches, true);
    EXPECT_EQ(title(layout), QStringLiteral("Clock Punches"));
    EXPECT_EQ(bands(layout, QStringLiteral("ColumnHeaderBand1")).value(0),
        QStringLiteral("Employee|Job Code|Break|Start|Stop|Total Time"));
    EXPECT_EQ(bands(layout, QStringLiteral("QRGroup1")), QStringList({"1|ANNE", "2|BOB"}));
    QStringList hours;
    for (const auto *item : layout.items(QStringLiteral("lblTime")))
        hours.append(item->text);
    EXPECT_EQ(hours, QStringList({"4.00", "3.33", "4.17", "12.00", "10.00", "4.00", "0.33"}));
    // A day and more shows all its hours.
    EXPECT_EQ(bands(layout, QStringLiteral("QRBand1")), QStringList({"11.50", "26.33"}));
    const QStringList breakLine = bands(layout, QStringLiteral("DetailBand1")).value(2).split(QLatin1Char('|'));
    ASSERT_EQ(breakLine.size(), 6);
    EXPECT_EQ(breakLine.mid(0, 3), QStringList({"1", "COOK", "True"}));

    // Zero Skip off: the midnight punch (job 0, so first in the key's order)
    // prints 0.00 with an empty job code and adds nothing.
    const LaidOutReport all = present(punches, false);
    EXPECT_EQ(bands(all, QStringLiteral("DetailBand1")).size(), 8);
    const QStringList midnightLine = bands(all, QStringLiteral("DetailBand1")).value(0).split(QLatin1Char('|'));
    EXPECT_EQ(midnightLine.value(0), QString());
    EXPECT_EQ(midnightLine.last(), QStringLiteral("0.00"));
    EXPECT_EQ(bands(all, QStringLiteral("QRBand1")), QStringList({"11.50", "26.33"}));

    // Seconds are dropped; a punch across midnight takes the day's rest.
    using Form = TQrEcrRptKwa3000ClrkPnchs;
    const double day = 86400.0;
    EXPECT_EQ(Form::Hours(Form::Elapsed(8 * 3600 / day, (16 * 3600 + 45 * 60 + 59) / day)), QStringLiteral("8.75"));
    EXPECT_EQ(Form::Hours(Form::Elapsed(22 * 3600 / day, 2 * 3600 / day)), QStringLiteral("4.00"));
    EXPECT_EQ(Form::Hours(26.0 / 24), QStringLiteral("26.00"));
}

// A journal entry: the length word, the text, two bytes not read.
QByteArray Entry(const QByteArray &text)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian<quint16>(quint16(text.size() + 2), bytes.data());
    return bytes + text + QByteArray(2, '\0');
}

TEST_F(JournalForms, JournalLinesInTheirOrderInFixedPitch)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &journal = report(ecr, QStringLiteral("tEcrRptKwa3000Ej"));
    // 40 characters, the register's columns lined up by blanks.
    const QByteArray forty = QByteArray("1 COLA      2.50  TOTAL    12.50").leftJustified(39, ' ') + "X";
    decode(journal, {QByteArray("\x10\x02\x00\x01", 4) + Entry("RECEIPT 0042") + Entry(QByteArray()) + Entry(forty)
        + QByteArray("\x10\x03\x00\x00", 4)});

    const LaidOutReport layout = presentAndWritePdf(journal, true);
    EXPECT_EQ(title(layout), QStringLiteral("Electronic Journal"));
    EXPECT_EQ(bands(layout, QStringLiteral("ColumnHeaderBand1")).value(0), QStringLiteral("Line Number|Journal Entry"));
    EXPECT_EQ(bands(layout, QStringLiteral("DetailBand1")),
        QStringList({"1|RECEIPT 0042", "2|", QStringLiteral("3|") + QString::fromLatin1(forty)}));
    const QList<const kwa::report::PlacedItem *> entries = layout.items(QStringLiteral("QRDBText11"));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[2]->font.family(), QStringLiteral("Courier New"));
    EXPECT_TRUE(entries[2]->font.fixedPitch());
    EXPECT_EQ(layout.item(0, QStringLiteral("QRDBText10"))->font.family(), QStringLiteral("Arial"));
}

} // namespace
