#include "app/calendar_scheduler.h"

#include "app/calendar_files.h"
#include "app/schedule.h"
#include "core/value_formats.h"
#include "platform/eventloop/no_wait.h"
#include "platform/ui/message_dialogs.h"
#include "polling/polling_loop.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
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

namespace {

// The calendar files, in the order each day is built from them.
const QString &CalendarFileOf(int file)
{
    return file == 0 ? CalendarFileName : AutoSetsFileName;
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
    // Nothing the tick tells waits for an answer: while a message stands,
    // the runs due are handed and the mark moves on.
    kwa::eventloop::NoWaitScope noWait;
    const double today = std::floor(now);
    const TCalendarSettings settings = ReadCalendarSettings();
    if (!settings.Active)
        return;
    const TCalendarFileRead reads[2] = {
        ReadCalendarFileAsIs(CalendarFileOf(0)), ReadCalendarFileAsIs(CalendarFileOf(1))};
    const auto whole = [&](int file) { return reads[file].Exists && reads[file].Problem.isEmpty(); };
    const auto unreadableText = [&](int file) {
        return QStringLiteral("The calendar file %1 cannot be read: %2.\nThe runs already owed stay owed; its "
                              "runs of the days built meanwhile come once it reads whole.")
            .arg(QDir::toNativeSeparators(CalendarFilePath(CalendarFileOf(file))), reads[file].Problem);
    };
    const quint64 scheduleChanges = ScheduleFileChanges();
    // The calendar day the present moment belongs to.
    const double present = DayFraction(now) >= settings.StartTime ? today : today - 1;
    double from = 0;
    double to = -1;
    // The first day of a stretch too long ago to be built, when there is one.
    std::optional<double> leftOutFrom;
    if (NextBuild == 0) {
        // The first build after the start: every day from the one that held
        // the mark up to the present one, so that the runs missed on all of
        // them come in one offer per schedule; a fresh calendar looks at the
        // day before too.
        from = present - 1;
        if (settings.LastTimeRan > 0) {
            const double markDay = std::floor(settings.LastTimeRan - settings.StartTime);
            from = std::clamp(markDay, present - MaxCatchUpDays, present);
            if (markDay < from)
                leftOutFrom = markDay;
        }
        to = present;
    } else if (now - NextBuild >= 1 && DayFraction(now) >= settings.StartTime) {
        // A new day; days the clock jumped over come with it.
        const double next = std::floor(NextBuild) + 1;
        from = std::max(next, today - MaxCatchUpDays);
        if (next < from)
            leftOutFrom = next;
        to = today;
    }
    std::vector<TListing> listings;
    if (to >= from) {
        // A day's build: each file as it is now. One not there is an empty
        // list; one there that does not read whole holds back its own runs.
        for (int file = 0; file < 2; ++file) {
            TFileState &state = m_files[file];
            if (!reads[file].Exists) {
                state = TFileState();
                state.BuiltSchedules = scheduleChanges;
            } else if (!whole(file)) {
                state.HeldFrom = std::min(state.HeldFrom.value_or(from), from);
                state.BuiltThere = false;
                Tell(file, TTrouble::Unreadable, unreadableText(file));
            } else {
                const double first = std::max(std::min(state.HeldFrom.value_or(from), from), to - MaxCatchUpDays);
                listings.push_back({file, reads[file].Lines, first});
                state.Built = reads[file].Lines;
                state.BuiltThere = true;
                state.BuiltSchedules = scheduleChanges;
                state.HeldFrom.reset();
                state.Told = TTrouble::None;
            }
        }
        BuildDays(now, to, settings.StartTime, settings.LastTimeRan, listings);
        if (leftOutFrom) {
            CountLeftOut(*leftOutFrom, from - 1, settings.StartTime, settings.LastTimeRan,
                whole(0) ? reads[0].Lines : QStringList(), whole(1) ? reads[1].Lines : QStringList());
        }
        if (NextBuild == 0)
            TakeUpAcceptedRuns(settings.StartTime);
        if (NextBuild == 0 || to > std::floor(NextBuild))
            NextBuild = to + settings.StartTime;
    } else {
        // During the day: a file that changed, or whose schedules changed,
        // builds the present day again; a file held back is built from its
        // first day held once it reads whole. A file that went or does not
        // read takes nothing away.
        const double day = std::floor(NextBuild);
        for (int file = 0; file < 2; ++file) {
            TFileState &state = m_files[file];
            if (!reads[file].Exists) {
                if (state.BuiltThere) {
                    Tell(file, TTrouble::Gone,
                        QStringLiteral("The calendar file %1 is missing.\nThe runs it gave for today stay owed; a "
                                       "day built while it is missing has none of its runs.")
                            .arg(QDir::toNativeSeparators(CalendarFilePath(CalendarFileOf(file)))));
                }
            } else if (!whole(file)) {
                Tell(file, TTrouble::Unreadable, unreadableText(file));
            } else {
                state.Told = TTrouble::None;
                if (state.HeldFrom || reads[file].Lines != state.Built || state.BuiltSchedules != scheduleChanges) {
                    const double first = std::max(state.HeldFrom.value_or(day), day - MaxCatchUpDays);
                    listings.push_back({file, reads[file].Lines, first});
                    state.Built = reads[file].Lines;
                    state.BuiltThere = true;
                    state.BuiltSchedules = scheduleChanges;
                    state.HeldFrom.reset();
                }
            }
        }
        BuildDays(now, day, settings.StartTime, settings.LastTimeRan, listings);
    }
    Dispatch(now);
    TellLeftOut();
    AdvanceMark(now);
}

void TCalendarScheduler::Tell(int file, TTrouble trouble, const QString &text)
{
    TFileState &state = m_files[file];
    if (state.Told == trouble)
        return;
    state.Told = trouble;
    kwa::ui::postMessage(text);
}

void TCalendarScheduler::CountLeftOut(double from, double to, double startTime, double lastTimeRan,
    const QStringList &calendarLines, const QStringList &autoSetLines)
{
    m_leftOut.clear();
    if (!(from <= to))
        return;
    // The schedules as the build that came before listed them.
    const QStringList &allIds = m_allIds;
    // The schedules each day of the stretch lists: the calendar's days by
    // their lines, the sets' by their days; lines that do not read were told
    // by the build and count for nothing here.
    std::map<double, QStringList> days;
    if (!calendarLines.isEmpty()) {
        try {
            const double base = std::floor(ParseShortDate(calendarLines.first()));
            QSet<double> seen;
            for (int i = 1; i < calendarLines.size(); ++i) {
                const QString &line = calendarLines[i];
                const int eq = line.indexOf(QLatin1Char('='));
                bool ok = false;
                const int number = (eq < 0 ? line : line.left(eq)).trimmed().toInt(&ok);
                const double day = base + number;
                // The first line of a day is the day's, as the build reads it.
                if (!ok || day < from || day > to || seen.contains(day))
                    continue;
                seen.insert(day);
                days[day] += line.mid(eq + 1).split(QLatin1Char('\t'));
            }
        } catch (const ECalendarLine &) { }
    }
    for (const QString &line : autoSetLines) {
        TAutoSet set;
        try {
            set = ParseAutoSet(line);
        } catch (const ECalendarLine &) {
            continue;
        }
        const QStringList ids = IdsOfSet(AutoSetSchedules(set.Ids, allIds), allIds);
        const double lo = std::max(from, std::floor(set.Start));
        const double hi = std::min(to, std::floor(set.End));
        for (double d = lo; d <= hi; d += 61) {
            const TDaySet on = AutoSetDays(set, d);
            for (int i = 0; i <= 60 && d + i <= hi; ++i) {
                if (!on[size_t(i)])
                    continue;
                QStringList &listed = days[d + i];
                for (const QString &id : ids) {
                    if (!listed.contains(id))
                        listed << id;
                }
            }
        }
    }
    QStringList recorded = ReadRunsDealtWith();
    const QSet<QString> dealtWith(recorded.begin(), recorded.end());
    QHash<QString, std::optional<std::vector<double>>> eventTimes;
    for (const auto &[day, ids] : days) {
        QSet<QString> counted;
        for (const QString &id : ids) {
            if (counted.contains(id))
                continue;
            counted.insert(id);
            auto times = eventTimes.find(id);
            if (times == eventTimes.end()) {
                std::optional<std::vector<double>> found;
                if (std::unique_ptr<tSchedule> schedule = FindSchedule(id)) {
                    found.emplace();
                    for (int i = 1; i <= schedule->EventCount(); ++i) {
                        const double time = schedule->Event(i)->Time();
                        if (std::none_of(found->begin(), found->end(),
                                [time](double t) { return SameTimeOfDay(t, time); }))
                            found->push_back(time);
                    }
                }
                times = eventTimes.insert(id, found);
            }
            if (!*times)
                continue;
            for (const double time : **times) {
                const double at = Occurrence(day, startTime, time);
                if (at < lastTimeRan || dealtWith.contains(CalendarRunKey(id, at)))
                    continue;
                TLeftOut &left = m_leftOut[id];
                if (left.Count == 0 || at < left.First)
                    left.First = at;
                ++left.Count;
            }
        }
    }
}

void TCalendarScheduler::TellLeftOut()
{
    // The schedules whose runs were all too long ago to be offered.
    if (m_leftOut.isEmpty())
        return;
    QStringList lines;
    QStringList ids = m_leftOut.keys();
    ids.sort();
    for (const QString &id : ids) {
        const TLeftOut &left = m_leftOut[id];
        lines << QStringLiteral("Schedule %1: ").arg(id)
                + LeftOutRunsText(left.Count, left.First, MaxCatchUpDays);
    }
    m_leftOut.clear();
    kwa::ui::postMessage(lines.join(QLatin1Char('\n')));
}

void TCalendarScheduler::TakeUpAcceptedRuns(double startTime)
{
    // Runs the user accepted from an offer and the program closed before they
    // started: owed, offered again.
    for (const QString &key : ReadRunsAccepted()) {
        if (m_inHand.contains(key))
            continue;
        const double at = CalendarRunDue(key);
        const QString id = CalendarRunId(key);
        m_inHand.insert(key, at);
        RunTimes.push_back({id, -1.0, {at}, std::floor(at - startTime), 0});
        // The offer stands for them from now on.
        m_unrecorded << key;
    }
}

void TCalendarScheduler::Build(double now, double d, double startTime, double lastTimeRan)
{
    std::vector<TListing> listings;
    for (int file = 0; file < 2; ++file) {
        const TCalendarFileRead read = ReadCalendarFileAsIs(CalendarFileOf(file));
        if (read.Exists && read.Problem.isEmpty())
            listings.push_back({file, read.Lines, d});
    }
    BuildDays(now, d, startTime, lastTimeRan, listings);
}

void TCalendarScheduler::BuildDays(
    double now, double to, double startTime, double lastTimeRan, const std::vector<TListing> &listings)
{
    if (listings.empty())
        return;
    double from = to + 1;
    for (const TListing &listing : listings)
        from = std::min(from, listing.From);
    QStringList &allIds = m_allIds;
    QStringList listProblems;
    LoadScheduleList(allIds, &listProblems);
    Report(listProblems);
    QStringList recorded = ReadRunsDealtWith();
    recorded += m_unrecorded;
    const QSet<QString> dealtWith(recorded.begin(), recorded.end());
    // The event times of each schedule, read once for all the days.
    QHash<QString, std::optional<std::vector<double>>> eventTimes;
    // The lines that do not read, told together at the end.
    QStringList told;
    for (double d = from; d <= to; ++d) {
        for (const TListing &listing : listings) {
            if (d < listing.From)
                continue;
            const unsigned source = 1u << listing.File;
            QStringList runList;
            QStringList problems;
            if (listing.File == 0) {
                try {
                    ExpandCalendarDay(listing.Lines, allIds, runList, d, &problems);
                } catch (const ECalendarLine &error) {
                    problems << error.message();
                }
            } else {
                ExpandAutoSets(listing.Lines, allIds, runList, d, &problems);
            }
            for (const QString &problem : problems) {
                if (!told.contains(problem))
                    told << problem;
            }
            // The runs of the day still waiting: listed by this file, or
            // taken off it (off the calendar, out of its set) and then owed
            // no more unless the other file lists them. A file whose lines
            // did not all read takes nothing away.
            std::vector<TRunTime> kept;
            kept.reserve(RunTimes.size());
            for (TRunTime &run : RunTimes) {
                if (run.Day == d) {
                    if (runList.contains(run.ScheduleId)) {
                        run.Sources |= source;
                    } else if (problems.isEmpty() && (run.Sources & source)) {
                        run.Sources &= ~source;
                        if (run.Sources == 0) {
                            Forget(run);
                            continue;
                        }
                    }
                }
                kept.push_back(std::move(run));
            }
            RunTimes = std::move(kept);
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
                TRunTime run {id, 0, {}, d, source};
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
    Report(told);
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
            std::vector<double>(ahead, run.Due.end()), run.Day, run.Sources};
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
                std::vector<double> missed;
                for (const double at : run.Due) {
                    if (!SameTimeOfDay(at, event.Time()))
                        continue;
                    kept.push_back(at);
                    if (overdue && at < now) {
                        offered.push_back(at);
                        missed.push_back(at);
                    } else {
                        events.push_back(EventCopy(event, event.Time(), at));
                    }
                }
                if (!missed.empty()) {
                    // Accepted, the event stands for the runs it makes up
                    // for until it starts.
                    events.push_back(EventCopy(event, now + 1.0 / 360, 0));
                    events.back()->CalendarMissed = std::move(missed);
                }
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
                if (const auto left = m_leftOut.constFind(run.ScheduleId); left != m_leftOut.constEnd()) {
                    schedule->LeftOutRuns = left->Count;
                    schedule->LeftOutFrom = left->First;
                    m_leftOut.erase(left);
                }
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
        const TCalendarSettings settings = ReadCalendarSettings();
        const double mark = settings.LastTimeRan;
        QStringList recorded = ReadRunsDealtWith();
        recorded += m_unrecorded;
        const QSet<QString> dealtWith(recorded.begin(), recorded.end());
        // Never past the days built.
        double upTo = NextBuild == 0 ? mark : std::min(now, NextBuild + 1);
        // Nor past the runs of a file held back, built once it reads whole.
        for (const TFileState &file : m_files) {
            if (file.HeldFrom)
                upTo = std::min(upTo, *file.HeldFrom + settings.StartTime);
        }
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
        kwa::ui::postMessage(fresh.join(QLatin1Char('\n')));
}

TCalendarScheduler &CalendarScheduler()
{
    static TCalendarScheduler scheduler;
    return scheduler;
}
