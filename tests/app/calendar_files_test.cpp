/*
 * Checks how calendar text becomes lists of schedules to run on a given day. Automatic-set lines
 * are parsed, expanded into day offsets and written back, and dates are read and written in the
 * configured short format. The last test resolves calendar lines and sets against the known ids
 * into one run list. Lines that cannot be parsed throw ECalendarLine on their own, while the
 * expanding calls collect them as problems and carry on.
 */
#include "schedule_test_support.h"

namespace {

double Day(int y, int m, int d)
{
    return At(y, m, d);
}

// Turns the 61 day flags into ascending offsets from the queried day, so offset 0 is that day
// itself.
std::vector<int> Offsets(const TDaySet &days)
{
    std::vector<int> out;
    for (int i = 0; i < 61; ++i) {
        if (days[size_t(i)])
            out.push_back(i);
    }
    return out;
}

class CalendarFilesTest : public ::testing::Test
{
protected:
    // One test changes the format, so it is set again before each test; the dates in the lines are
    // read by it.
    void SetUp() override { SetShortDateFormat(QStringLiteral("M/d/yyyy")); }
};

TEST_F(CalendarFilesTest, AutoSetDaysByKind)
{
    struct Case
    {
        const char *name;
        // After the dates come a kind and a number: 1 is every n days, or flagged weekdays when n
        // is 0; 2 is every n weeks on flagged weekdays; 3 is a day of the month. Flags start at
        // Sunday.
        QString line;
        double d;
        // Only a prefix is compared, so count guards the rest of the window.
        std::vector<int> first; // the first offsets of the set
        int count;
    };
    // 1 May 2024 is a Wednesday.
    const Case cases[] = {
        {"every 3 days from the 1st", "A=5/1/2024,12/31/2024,1,3", Day(2024, 5, 1), {0, 3, 6, 9}, 21},
        {"every day, window cut by the end", "A=5/1/2024,5/10/2024,1,1", Day(2024, 5, 1), {0, 1, 2}, 10},
        {"window cut by the start", "A=5/10/2024,6/10/2024,1,1", Day(2024, 5, 1), {9, 10}, 32},
        {"weekdays Mon and Fri", "A=5/1/2024,5/31/2024,1,0,0100010", Day(2024, 5, 1), {2, 5, 9, 12}, 9},
        // Every 2 weeks on Monday from a Wednesday: the first Monday is 12
        // days later, then every 14 days.
        {"every 2 weeks on Monday", "A=5/1/2024,12/31/2024,2,2,0100000", Day(2024, 5, 1), {12, 26, 40, 54}, 4},
        {"weekly seen from later", "A=5/1/2024,12/31/2024,2,2,0100000", Day(2024, 5, 14), {13, 27, 41, 55}, 4},
        // A day that months without it lack: nothing in the 30 days of June.
        {"monthly on the 31st", "A=6/1/2024,6/30/2024,3,31", Day(2024, 6, 1), {}, 0},
        {"monthly on the 31st, two months", "A=1/1/2024,12/31/2024,3,31", Day(2024, 3, 1), {30}, 1},
        {"leap day", "A=1/1/2024,12/31/2024,3,29", Day(2024, 2, 1), {28, 57}, 2},
        // The far ends of the date range.
        {"weekly from the year 1", "A=1/1/0001,12/31/9999,2,3,1000000", Day(2024, 5, 1), {4, 25, 46}, 3},
        {"every 7 days from the year 1", "A=1/1/0001,12/31/9999,1,7", Day(2024, 5, 1), {5, 12}, 8},
        {"starts in the year 9999", "A=12/1/9999,12/31/9999,1,1", Day(2024, 5, 1), {}, 0},
        {"ends at the last day", "A=1/1/2024,12/31/9999,1,1", Day(9999, 12, 1), {0, 1}, 31},
        {"ended before d", "A=1/1/2024,1/31/2024,1,1", Day(2024, 3, 1), {}, 0},
    };
    for (const Case &c : cases) {
        const TAutoSet set = ParseAutoSet(c.line);
        // Offsets count from c.d, not from the set's start: a set from May 10 to June 10 seen from
        // May 1 gives 9 to 40, which is 32 days.
        const std::vector<int> offsets = Offsets(AutoSetDays(set, c.d));
        EXPECT_EQ(int(offsets.size()), c.count) << c.name;
        // Both sizes bound the loop because a failed count check does not stop the test.
        for (size_t i = 0; i < c.first.size() && i < offsets.size(); ++i)
            EXPECT_EQ(offsets[i], c.first[i]) << c.name;
    }
}

TEST_F(CalendarFilesTest, AutoSetLinesReadAndWriteBack)
{
    const QStringList lines {"A\tB=5/1/2024,12/31/2024,1,1", "A=5/1/2024,12/31/2024,1,0,0100010",
        "A=5/1/2024,12/31/2024,1,7", "B=5/1/2024,12/31/2024,2,3,1000001", "B=5/1/2024,12/31/2024,3,22"};
    for (const QString &line : lines)
        EXPECT_EQ(AutoSetLine(ParseAutoSet(line)), line);
    // Any flag but "0" is on.
    EXPECT_TRUE(ParseAutoSet("A=5/1/2024,5/2/2024,1,0,0x00000").Days[1]);

    // Zero is refused as a week interval, though kind 1 accepts it to select weekdays, and flags
    // must not be cut short.
    const QStringList bad {"no equals", "A=5/1/2024", "A=13/45/2024,5/2/2024,1,1", "A=5/1/2024,5/2/2024,x,1",
        "A=5/1/2024,5/2/2024,4,1", "A=5/1/2024,5/2/2024,1,0,01", "A=5/1/2024,5/2/2024,2,0,0100000"};
    for (const QString &line : bad)
        EXPECT_THROW(ParseAutoSet(line), ECalendarLine) << line.toStdString();
}

TEST_F(CalendarFilesTest, DatesFollowTheShortDateFormat)
{
    EXPECT_EQ(ParseShortDate("9/27/2001"), Day(2001, 9, 27));
    EXPECT_EQ(FormatShortDate(Day(2001, 9, 27)), QStringLiteral("9/27/2001"));
    // A two-digit year reads 19yy from 90 on, else 20yy.
    EXPECT_EQ(ParseShortDate("9/27/01"), Day(2001, 9, 27));
    EXPECT_EQ(ParseShortDate("9/27/95"), Day(1995, 9, 27));
    SetShortDateFormat(QStringLiteral("dd.MM.yy"));
    EXPECT_EQ(ParseShortDate("27.09.2001"), Day(2001, 9, 27));
    // Even with yy in the format the year is written with four digits.
    EXPECT_EQ(FormatShortDate(Day(2001, 9, 27)), QStringLiteral("27.09.2001"));
    // A file written in the old format no longer reads.
    EXPECT_THROW(ParseShortDate("9/27/2001"), ECalendarLine);
    // Years past 9999 are refused: they would be written with five digits.
    SetShortDateFormat(QStringLiteral("M/d/yyyy"));
    EXPECT_EQ(FormatShortDate(ParseShortDate("12/31/9999")), QStringLiteral("12/31/9999"));
    for (const char *far : {"1/1/10000", "1/1/2147483647", "1/1/0000"})
        EXPECT_THROW(ParseShortDate(far), ECalendarLine) << far;
    EXPECT_THROW(ParseAutoSet("A=5/1/2024,1/1/10000,1,1"), ECalendarLine);
    // Weekdays count from Sunday as 0, the same order as the flags, so Saturday is 6.
    EXPECT_EQ(WeekdayOf(Day(2024, 5, 1)), 3);
    EXPECT_EQ(WeekdayOf(Day(1899, 12, 30)), 6);
}

TEST_F(CalendarFilesTest, CalendarDaysAndSetsExpandIntoTheRunList)
{
    const QStringList all {"Alpha", "Beta", "Gamma"};
    const QStringList calendar {"5/1/2024", "0=Alpha", "x=Beta", "2=Beta\tAlpha\tBeta", "2=Gamma"};
    QStringList runs;
    QStringList problems;
    // May 3 is two days after the date line, so the lines starting with 2 apply.
    ExpandCalendarDay(calendar, all, runs, Day(2024, 5, 3), &problems);
    // The first matching line counts, repeats included.
    EXPECT_EQ(runs, QStringList({"Beta", "Alpha", "Beta"}));
    EXPECT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("x=Beta")));
    runs.clear();
    ExpandCalendarDay(calendar, all, runs, Day(2024, 5, 2));
    EXPECT_TRUE(runs.isEmpty());
    // A bad date line throws, unlike a bad day line, because no offset can be counted without it.
    EXPECT_THROW(ExpandCalendarDay({"not a date", "0=Alpha"}, all, runs, Day(2024, 5, 2)), ECalendarLine);

    runs = QStringList {"Beta"};
    problems.clear();
    const QStringList sets {"gamma\tbeta\tNone=5/1/2024,5/31/2024,1,1", "Alpha=5/1/2024,5/31/2024,1,2",
        "broken", "Alpha=6/1/2024,6/30/2024,1,1"};
    // Beta is already listed, so the first set adds only Gamma; Alpha follows from the second,
    // whose two-day step from May 1 lands on May 3.
    ExpandAutoSets(sets, all, runs, Day(2024, 5, 3), &problems);
    // Each once, in the order of all ids.
    EXPECT_EQ(runs, QStringList({"Beta", "Gamma", "Alpha"}));
    EXPECT_EQ(problems.size(), 1);
    // Ids match regardless of case, come back spelled and ordered as in all, and unknown ones are
    // dropped.
    EXPECT_EQ(IdsOfSet(AutoSetSchedules("gamma\tALPHA\tnone", all), all), QStringList({"Alpha", "Gamma"}));
}

} // namespace
