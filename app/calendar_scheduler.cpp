#include "app/calendar_scheduler.h"

#include "app/calendar_files.h"
#include "app/schedule.h"
#include "core/value_formats.h"
#include "platform/ui/message_dialogs.h"
#include "polling/polling_loop.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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
    // A tick inside an event loop under a holder of a busy flag (a box shown
    // while it works on a file) would meet the flag, freed only once the
    // tick has returned: the next tick does the work, as after a tick that
    // came while one ran.
    if (m_inTick || kwa::polling::FlagHeldBelow())
        return;
    TickGuard guard(m_inTick);
    const double today = std::floor(now);
    const TCalendarSettings settings = ReadCalendarSettings();
    if (!settings.Active)
        return;
    const QStringList calendarLines = ReadCalendarFile(CalendarFileName);
    const QStringList autoSetLines = ReadCalendarFile(AutoSetsFileName);
    const quint64 scheduleChanges = ScheduleFileChanges();
    // The calendar day the present moment belongs to.
    const double present = DayFraction(now) >= settings.StartTime ? today : today - 1;
    double from = 0;
    double to = -1;
    if (NextBuild == 0) {
        // The first build after the start: every day from the one that held
        // the mark up to the present one, so that the runs missed on all of
        // them come in one offer per schedule; a fresh calendar looks at the
        // day before too.
        from = present - 1;
        if (settings.LastTimeRan > 0)
            from = std::clamp(
                std::floor(settings.LastTimeRan - settings.StartTime), present - MaxCatchUpDays, present);
        to = present;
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
    QStringList recorded = ReadRunsDealtWith();
    recorded += m_unrecorded;
    const QSet<QString> dealtWith(recorded.begin(), recorded.end());
    // The event times of each schedule, read once for all the days.
    QHash<QString, std::optional<std::vector<double>>> eventTimes;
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
        // A run still waiting whose schedule the day no longer lists (taken
        // off the calendar or out of its set) is not owed any more. Files that
        // did not read whole take nothing away.
        if (problems.isEmpty()) {
            const auto gone = std::remove_if(RunTimes.begin(), RunTimes.end(), [&](const TRunTime &run) {
                if (run.Day != d || runList.contains(run.ScheduleId))
                    return false;
                Forget(run);
                return true;
            });
            RunTimes.erase(gone, RunTimes.end());
        }
        for (const QString &id : runList) {
            auto times = eventTimes.find(id);
            if (times == eventTimes.end()) {
                std::optional<std::vector<double>> found;
                if (std::unique_ptr<tSchedule> schedule = FindSchedule(id)) {
                    found.emplace();
                    for (int i = 1; i <= schedule->EventCount(); ++i)
                        found->push_back(schedule->Event(i)->Time());
                }
                times = eventTimes.insert(id, found);
            }
            if (!*times)
                continue;
            // Every event time of the day is a run of its own: one dealt
            // with (started before a restart, say) leaves the others owed.
            TRunTime run {id, 0, {}, d};
            for (const double time : **times) {
                const double at = Occurrence(d, startTime, time);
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
    // The times of an overdue run still ahead are not part of the offer: they
    // wait for their time in a run of their own, so that declining the offer
    // leaves them owed.
    const size_t built = RunTimes.size();
    for (size_t i = 0; i < built; ++i) {
        TRunTime &run = RunTimes[i];
        if (run.RunAt != -1.0)
            continue;
        const auto ahead
            = std::stable_partition(run.Due.begin(), run.Due.end(), [now](double at) { return at < now; });
        if (ahead == run.Due.end())
            continue;
        TRunTime later {run.ScheduleId, *std::min_element(ahead, run.Due.end()),
            std::vector<double>(ahead, run.Due.end()), run.Day};
        run.Due.erase(ahead, run.Due.end());
        RunTimes.push_back(std::move(later));
    }
    RunTimes.erase(std::remove_if(RunTimes.begin(), RunTimes.end(),
                       [](const TRunTime &run) { return run.RunAt == -1.0 && run.Due.empty(); }),
        RunTimes.end());

    std::vector<TRunTime> due;
    QHash<QString, size_t> overdueOf;
    std::vector<TRunTime> waiting;
    waiting.reserve(RunTimes.size());
    for (TRunTime &run : RunTimes) {
        // Half a millisecond of slack against the rounding of day fractions.
        if (run.RunAt - (now + 1.0 / 144) > 5e-9) {
            waiting.push_back(std::move(run));
            continue;
        }
        // The overdue runs of one schedule (missed on several days, say)
        // make one offer.
        if (run.RunAt == -1.0) {
            const auto same = overdueOf.constFind(run.ScheduleId);
            if (same != overdueOf.constEnd()) {
                std::vector<double> &into = due[*same].Due;
                into.insert(into.end(), run.Due.begin(), run.Due.end());
                continue;
            }
            overdueOf.insert(run.ScheduleId, due.size());
        }
        due.push_back(std::move(run));
    }
    RunTimes = std::move(waiting);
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
            std::vector<double> kept;
            for (int i = 1; i <= schedule->EventCount(); ++i) {
                const tSchEvent &event = *schedule->Event(i);
                bool missed = false;
                for (const double at : run.Due) {
                    if (!SameTimeOfDay(at, event.Time()))
                        continue;
                    kept.push_back(at);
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
            std::sort(kept.begin(), kept.end());
            for (const double at : run.Due) {
                if (!std::binary_search(kept.begin(), kept.end(), at))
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
                // Offered is dealt with: recorded at the end of the tick.
                for (const double at : offered)
                    m_unrecorded << CalendarRunKey(run.ScheduleId, at);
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
    // One read and at most one write of each key of the settings file per
    // tick, however many runs the tick dealt with.
    try {
        const double mark = ReadCalendarSettings().LastTimeRan;
        QStringList recorded = ReadRunsDealtWith();
        recorded += m_unrecorded;
        const QSet<QString> dealtWith(recorded.begin(), recorded.end());
        // Never past the days built.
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
        UpdateCalendarRecord(m_unrecorded, upTo);
        m_unrecorded.clear();
    } catch (const std::exception &error) {
        // Told once, without waiting for anyone (the calendar goes on); the
        // runs not recorded stay in hand, so that none runs twice while the
        // program runs, and are recorded at a later tick.
        const QString message = QString::fromUtf8(error.what());
        if (!m_reported.contains(message)) {
            m_reported.insert(message);
            kwa::ui::postMessage(message);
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
