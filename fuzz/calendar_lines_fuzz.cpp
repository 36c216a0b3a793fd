// Fuzz target: the calendar files, "calendar.txt" and "autosets.txt": the
// input's lines are both. Expanding them into a day's run list reads or
// reports every line and never fails; an auto-set line that reads is written
// in a form that reads back as the same set.
#include "app/calendar_files.h"
#include "app/schedule.h"
#include "core/code_page.h"
#include "fuzz/fuzz_support.h"

#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameSet(const TAutoSet &a, const TAutoSet &b)
{
    // The weekday flags are written only for the kinds that use them.
    const bool flags = (a.Kind == 1 && a.N == 0) || a.Kind == 2;
    return a.Ids == b.Ids && a.Start == b.Start && a.End == b.End && a.Kind == b.Kind && a.N == b.N
        && (!flags || a.Days == b.Days);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SetShortDateFormat(QStringLiteral("M/d/yyyy"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text = FromCp1252(kwa::fuzz::Bytes(data, size));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QStringList ids {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    // 1 May 2024, the first and the last day of the calendar's years.
    for (const double day : {45413.0, -693593.0, 2958465.0}) {
        QStringList runs;
        QStringList problems;
        try {
            ExpandCalendarDay(lines, ids, runs, day, &problems);
        } catch (const ECalendarLine &) {
        }
        ExpandAutoSets(lines, ids, runs, day, &problems);
    }
    for (const QString &line : lines) {
        TAutoSet set;
        try {
            set = ParseAutoSet(line);
        } catch (const ECalendarLine &) {
            continue;
        }
        const QString written = AutoSetLine(set);
        TAutoSet back;
        try {
            back = ParseAutoSet(written);
        } catch (const ECalendarLine &) {
            std::abort();
        }
        check(sameSet(set, back));
        check(AutoSetLine(back) == written);
        for (const double day : {set.Start, set.End, 45413.0})
            check(AutoSetDays(set, day) == AutoSetDays(back, day));
    }
    return 0;
}
