#include "app/calendar_scheduler.h"

#include "app/calendar_files.h"
#include "app/schedule.h"
#include "core/value_formats.h"
#include "platform/ui/message_dialogs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Clears a flag when the scope ends, exceptions included.
class TickGuard
{
public:
    explicit TickGuard(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~TickGuard() { m_flag = false; }
    TickGuard(const TickGuard &) = delete;
    TickGuard &operator=(const TickGuard &) = delete;

private:
    bool &m_flag;
};

} // namespace

void TCalendarScheduler::Tick(double now)
{
    if (m_inTick)
        return;
    TickGuard guard(m_inTick);
    const double today = std::floor(now);
    const double d = NextBuild == 0 ? today - 1 : today;
    const TCalendarSettings settings = ReadCalendarSettings();
    if (!settings.Active)
        return;
    if (NextBuild == 0 || (now - NextBuild >= 1 && DayFraction(now) >= settings.StartTime))
        Build(now, d, settings.StartTime, settings.LastTimeRan);
    Dispatch(now);
}

void TCalendarScheduler::Build(double now, double d, double startTime, double lastTimeRan)
{
    const QStringList calendarLines = ReadCalendarFile(CalendarFileName);
    const QStringList autoSetLines = ReadCalendarFile(AutoSetsFileName);
    QStringList allIds;
    LoadScheduleList(allIds);
    QStringList runList;
    QStringList problems;
    try {
        ExpandCalendarDay(calendarLines, allIds, runList, d, &problems);
    } catch (const ECalendarLine &error) {
        problems << error.message();
    }
    ExpandAutoSets(autoSetLines, allIds, runList, d, &problems);
    Report(problems);
    for (const QString &id : runList) {
        std::unique_ptr<tSchedule> schedule = FindSchedule(id);
        if (!schedule)
            continue;
        double first = std::numeric_limits<double>::infinity();
        for (int i = 1; i <= schedule->EventCount(); ++i) {
            const double t = schedule->Event(i)->Time();
            const double at = t > startTime ? d + t : d + 1 + t;
            first = std::min(first, at);
        }
        if (std::isinf(first))
            continue;
        if (first > lastTimeRan && first >= d + startTime)
            RunTimes.push_back({id, now <= first ? first : -1.0});
    }
    // "Last Time Ran" marks how far the runs have been dealt with: this build
    // offered what it found missed, up to now, but only within the day it
    // built. The first build after a start builds yesterday's day; the runs
    // missed today before the start stay later than the mark, so today's
    // build offers them too. The mark never goes back: a run handed out
    // before a restart is not handed out again.
    const double handled = std::min(now, d + 1 + startTime);
    if (handled > lastTimeRan)
        WriteLastTimeRan(handled);
    NextBuild = d + startTime;
}

void TCalendarScheduler::Dispatch(double now)
{
    std::vector<TRunTime> due;
    double handedOut = 0;
    for (auto it = RunTimes.begin(); it != RunTimes.end();) {
        // Half a millisecond of slack against the rounding of day fractions.
        if (it->RunAt - (now + 1.0 / 144) > 5e-9) {
            ++it;
            continue;
        }
        handedOut = std::max(handedOut, it->RunAt);
        due.push_back(*it);
        it = RunTimes.erase(it);
    }
    // A run started ahead of its time is dealt with: a restart before that
    // time does not start it again.
    if (handedOut > ReadCalendarSettings().LastTimeRan)
        WriteLastTimeRan(handedOut);
    for (const TRunTime &run : due) {
        try {
            std::unique_ptr<tSchedule> schedule = FindSchedule(run.ScheduleId);
            if (!schedule)
                continue;
            if (run.RunAt == -1.0) {
                const double timeNow = DayFraction(now);
                for (int i = 1; i <= schedule->EventCount(); ++i) {
                    tSchEvent *event = schedule->Event(i);
                    if (event->Time() < timeNow)
                        event->SetTime(now + 1.0 / 360);
                }
                const TScheduleUi &ui = ScheduleUi();
                if (ui.OverduePrompt)
                    ui.OverduePrompt(std::move(schedule));
            } else {
                schedule->RunMode = RmAsScheduled;
                tSchedule::Run(std::move(schedule), true);
            }
        } catch (...) {
            // A run that fails to start leaves the others alone.
        }
    }
}

void TCalendarScheduler::Report(const QStringList &problems)
{
    QStringList fresh;
    for (const QString &problem : problems) {
        if (!m_reported.contains(problem)) {
            m_reported.insert(problem);
            fresh << problem;
        }
    }
    if (!fresh.isEmpty())
        kwa::ui::showMessage(fresh.join(QLatin1Char('\n')));
}

TCalendarScheduler &CalendarScheduler()
{
    static TCalendarScheduler scheduler;
    return scheduler;
}
