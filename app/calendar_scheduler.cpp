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

namespace {

// When an event at time of day `time` runs in the calendar day of date `d`.
double Occurrence(double d, double startTime, double time)
{
    return time > startTime ? d + time : d + 1 + time;
}

// The same time of day, to half a second.
bool SameTimeOfDay(double a, double b)
{
    const double diff = std::fabs(DayFraction(a) - DayFraction(b));
    return diff < 0.5 / 86400 || diff > 1 - 0.5 / 86400;
}

// A copy of an event as stored, with the calendar's time for it.
std::unique_ptr<tSchEvent> EventCopy(const tSchEvent &event, double time, double due)
{
    auto copy = std::make_unique<tSchEvent>(nullptr);
    copy->MachineId = event.MachineId;
    copy->ScriptId = event.ScriptId;
    copy->SetTime(time);
    copy->CalendarDue = due;
    return copy;
}

} // namespace

void TCalendarScheduler::Tick(double now)
{
    if (m_inTick)
        return;
    TickGuard guard(m_inTick);
    const double today = std::floor(now);
    const TCalendarSettings settings = ReadCalendarSettings();
    if (!settings.Active)
        return;
    const QStringList calendarLines = ReadCalendarFile(CalendarFileName);
    const QStringList autoSetLines = ReadCalendarFile(AutoSetsFileName);
    const quint64 scheduleChanges = ScheduleFileChanges();
    double from = 0;
    double to = -1;
    if (NextBuild == 0) {
        // The first build after the start: every day from the one that held
        // the mark up to yesterday's; a fresh calendar looks at yesterday.
        from = today - 1;
        if (settings.LastTimeRan > 0)
            from = std::clamp(std::floor(settings.LastTimeRan - settings.StartTime), today - MaxCatchUpDays, today - 1);
        to = today - 1;
    } else if (now - NextBuild >= 1 && DayFraction(now) >= settings.StartTime) {
        // A new day; days the clock jumped over come with it.
        from = std::max(std::floor(NextBuild) + 1, today - MaxCatchUpDays);
        to = today;
    } else if (calendarLines != m_builtCalendar || autoSetLines != m_builtAutoSets
        || scheduleChanges != m_builtScheduleChanges) {
        // Something of the present day changed since it was built.
        from = to = std::floor(NextBuild);
    }
    if (to >= from) {
        BuildDays(now, from, to, settings.StartTime, settings.LastTimeRan);
        if (NextBuild == 0 || to > std::floor(NextBuild))
            NextBuild = to + settings.StartTime;
        m_builtCalendar = calendarLines;
        m_builtAutoSets = autoSetLines;
        m_builtScheduleChanges = scheduleChanges;
    }
    Dispatch(now);
    AdvanceMark(now);
}

void TCalendarScheduler::Build(double now, double d, double startTime, double lastTimeRan)
{
    BuildDays(now, d, d, startTime, lastTimeRan);
}

void TCalendarScheduler::BuildDays(double now, double from, double to, double startTime, double lastTimeRan)
{
    const QStringList calendarLines = ReadCalendarFile(CalendarFileName);
    const QStringList autoSetLines = ReadCalendarFile(AutoSetsFileName);
    QStringList allIds;
    LoadScheduleList(allIds);
    const QStringList dealtWith = ReadRunsDealtWith();
    for (double d = from; d <= to; ++d) {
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
            // Every event time of the day is a run of its own: one dealt
            // with (started before a restart, say) leaves the others owed.
            TRunTime run {id, 0, {}};
            for (int i = 1; i <= schedule->EventCount(); ++i) {
                const double at = Occurrence(d, startTime, schedule->Event(i)->Time());
                const QString key = CalendarRunKey(id, at);
                if (at < lastTimeRan || dealtWith.contains(key) || m_inHand.contains(key))
                    continue;
                if (std::find(run.Due.begin(), run.Due.end(), at) == run.Due.end())
                    run.Due.push_back(at);
            }
            if (run.Due.empty())
                continue;
            std::sort(run.Due.begin(), run.Due.end());
            run.RunAt = now <= run.Due.front() ? run.Due.front() : -1.0;
            for (const double at : run.Due)
                m_inHand.insert(CalendarRunKey(id, at), at);
            RunTimes.push_back(std::move(run));
        }
    }
}

void TCalendarScheduler::Dispatch(double now)
{
    std::vector<TRunTime> due;
    for (auto it = RunTimes.begin(); it != RunTimes.end();) {
        // Half a millisecond of slack against the rounding of day fractions.
        if (it->RunAt - (now + 1.0 / 144) > 5e-9) {
            ++it;
            continue;
        }
        // The overdue runs of one schedule (missed on several days, say)
        // make one offer.
        auto same = std::find_if(due.begin(), due.end(), [&](const TRunTime &run) {
            return run.RunAt == -1.0 && it->RunAt == -1.0 && run.ScheduleId == it->ScheduleId;
        });
        if (same != due.end())
            same->Due.insert(same->Due.end(), it->Due.begin(), it->Due.end());
        else
            due.push_back(*it);
        it = RunTimes.erase(it);
    }
    for (const TRunTime &run : due) {
        try {
            std::unique_ptr<tSchedule> schedule = FindSchedule(run.ScheduleId);
            if (!schedule) {
                Forget(run);
                continue;
            }
            const bool overdue = run.RunAt == -1.0;
            // The run's events: one per time owed. A time missed runs four
            // minutes from now (once, however many days it was missed); a
            // time still ahead runs at its time.
            std::vector<std::unique_ptr<tSchEvent>> events;
            std::vector<double> offered;
            for (int i = 1; i <= schedule->EventCount(); ++i) {
                const tSchEvent &event = *schedule->Event(i);
                bool missed = false;
                for (const double at : run.Due) {
                    if (!SameTimeOfDay(at, event.Time()))
                        continue;
                    if (overdue && at < now) {
                        offered.push_back(at);
                        missed = true;
                    } else {
                        events.push_back(EventCopy(event, event.Time(), at));
                    }
                }
                if (missed)
                    events.push_back(EventCopy(event, now + 1.0 / 360, 0));
            }
            // A time the schedule no longer has is not owed any more.
            for (const double at : run.Due) {
                const bool kept = std::find(offered.begin(), offered.end(), at) != offered.end()
                    || std::any_of(events.begin(), events.end(),
                        [&](const std::unique_ptr<tSchEvent> &e) { return e->CalendarDue == at; });
                if (!kept)
                    m_inHand.remove(CalendarRunKey(run.ScheduleId, at));
            }
            if (events.empty())
                continue;
            schedule->ClearEvents();
            for (auto &event : events)
                schedule->AddEvent(std::move(event));
            if (overdue) {
                std::sort(offered.begin(), offered.end());
                offered.erase(std::unique(offered.begin(), offered.end()), offered.end());
                schedule->MissedRuns = offered;
                for (const double at : offered)
                    CalendarRunDealtWith(run.ScheduleId, at);
                const TScheduleUi &ui = ScheduleUi();
                if (ui.OverduePrompt)
                    ui.OverduePrompt(std::move(schedule));
            } else {
                schedule->RunMode = RmAsScheduled;
                tSchedule::Run(std::move(schedule), true);
            }
        } catch (...) {
            // A run that fails to start leaves the others alone.
            Forget(run);
        }
    }
}

void TCalendarScheduler::Forget(const TRunTime &run)
{
    for (const double at : run.Due)
        m_inHand.remove(CalendarRunKey(run.ScheduleId, at));
}

void TCalendarScheduler::AdvanceMark(double now)
{
    const double mark = ReadCalendarSettings().LastTimeRan;
    const QStringList dealtWith = ReadRunsDealtWith();
    // Never past the days built: the runs of a day not built yet (the
    // present one, at the first tick after a start) are still to be seen.
    double upTo = NextBuild == 0 ? mark : std::min(now, NextBuild + 1);
    for (auto it = m_inHand.begin(); it != m_inHand.end();) {
        if (it.value() < mark) {
            it = m_inHand.erase(it);
            continue;
        }
        if (!dealtWith.contains(it.key()))
            upTo = std::min(upTo, it.value());
        ++it;
    }
    AdvanceCalendarMark(upTo);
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
