#include "app/schedule.h"

#include "app/calendar_files.h"
#include "app/clock.h"
#include "core/containers.h"
#include "core/global_object_database.h"
#include "core/object_record.h"
#include "core/process_helpers.h"
#include "core/value_formats.h"
#include "platform/eventloop/busy_flag.h"
#include "platform/paths/paths.h"
#include "platform/paths/whole_file.h"
#include "platform/ui/message_dialogs.h"
#include "polling/history.h"
#include "polling/machine.h"
#include "polling/object_rows.h"
#include "polling/polling_hooks.h"
#include "polling/polling_loop.h"
#include "polling/script.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <cmath>

namespace {

const QString KeyName = QStringLiteral("SchedId");

struct ScheduleUnit
{
    TObjectFileUnit<tSchedFile, tSchedule> rows;
    TScheduleUi ui;
    QString dateFormat;
    QString timeFormat;
};

ScheduleUnit &Unit()
{
    static ScheduleUnit unit;
    return unit;
}

// The schedule file, its classes registered.
TObjectFileUnit<tSchedFile, tSchedule> &Rows()
{
    RegisterScheduleClasses();
    return Unit().rows;
}

std::unique_ptr<TArray> NewEventArray()
{
    return std::make_unique<TArray>(tSchEvent::StaticClass(), &CompareSchEvent, 1, 1);
}

double DayOf(double days)
{
    return std::floor(days);
}

// Removes the file of the name when it exists; answers false, with the
// reason, when it is there still. The export that follows writes the same
// name through the same mapping.
bool DeleteIfExists(const QString &name, QString *why = nullptr)
{
    if (name.isEmpty())
        return true;
    QFile file(kwa::paths::userFile(name));
    const QFileInfo info(file.fileName());
    if (!info.exists() && !info.isSymLink())
        return true;
    if (file.remove())
        return true;
    if (why)
        *why = file.errorString();
    return false;
}

// Starts the export file of a run anew: the file is deleted, or, where it
// cannot be (a folder the user may not change), emptied. Either way the
// export that follows adds to nothing old; when neither can be done it
// raises, naming the file and why.
void StartExportFileAnew(const QString &name)
{
    QString notDeleted;
    if (DeleteIfExists(name, &notDeleted))
        return;
    // Emptied without waiting on a FIFO that nobody reads.
    const QString path = kwa::paths::userFile(name);
    const QString notEmptied = kwa::wholefile::empty(path);
    if (notEmptied.isEmpty())
        return;
    throw Exception(QStringLiteral("The export file %1 can be neither deleted (%2) nor emptied (%3): the "
                                   "export would add to its old content.")
                        .arg(QDir::toNativeSeparators(path), notDeleted, notEmptied));
}

QString SystemTimeFormat()
{
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return format.trimmed().isEmpty() ? QStringLiteral("h:mm:ss AP") : format.trimmed();
}

} // namespace

QString ScheduleStatusText(int status)
{
    switch (status) {
    case SsPending:
        return QStringLiteral("Pending");
    case SsInProcess:
        return QStringLiteral("In Process");
    case SsSuccessful:
        return QStringLiteral("Successfull");
    case SsPartial:
        return QStringLiteral("Partial");
    case SsFailed:
        return QStringLiteral("Failed");
    default:
        return QStringLiteral("UNDEFINED");
    }
}

// --- tSchEvent ------------------------------------------------------------------------------

tSchEvent::tSchEvent()
    : m_alive(std::make_shared<int>(0))
{ }

tSchEvent::tSchEvent(TObject *)
    : tSchEvent()
{ }

tSchEvent::~tSchEvent() = default;

void tSchEvent::SetTime(double value)
{
    m_time = DayFraction(value);
}

QString tSchEvent::ListLine() const
{
    const QString time = DaysToDateTime(1.0 + m_time).time().toString(TimeFormat());
    return MachineId.leftJustified(20) + QLatin1Char(' ') + ScriptId.leftJustified(20) + QLatin1Char(' ') + time;
}

QString tSchEvent::DisplayLine() const
{
    const QDateTime at = DaysToDateTime(NextRun);
    return at.toString(QStringLiteral("yyyy/MM/dd  hh:mm:ss")) + QStringLiteral("   ") + MachineId
        + QStringLiteral("  ") + ScriptId + QStringLiteral("  ") + ScheduleStatusText(Status);
}

QStringList tSchEvent::CalendarRunKeys(const QString &scheduleId) const
{
    QStringList keys;
    if (CalendarDue > 0)
        keys << CalendarRunKey(scheduleId, CalendarDue);
    for (const double at : CalendarMissed)
        keys << CalendarRunKey(scheduleId, at);
    return keys;
}

bool tSchEvent::Maint()
{
    const TScheduleUi &ui = ScheduleUi();
    return ui.EventMaint && ui.EventMaint(*this);
}

void tSchEvent::Detach()
{
    m_callback = nullptr;
    m_alive = std::make_shared<int>(0);
}

void tSchEvent::Stop(const QString &why, bool programEnding)
{
    if (m_script)
        m_script->Stop(why, programEnding);
}

void tSchEvent::Run(uint8_t printOption, uint8_t exportOption, TCallback callback, uint8_t appendFlag,
    const QString &exportFileName, bool byCalendar, const QString &schedId)
{
    m_callback = std::move(callback);
    // The calendar's run has started, whatever comes of it. A record that
    // cannot be written is told and written at a later tick of the calendar;
    // the event runs all the same.
    try {
        CalendarRunsDealtWith(CalendarRunKeys(schedId));
    } catch (const std::exception &error) {
        kwa::ui::postMessage(QString::fromUtf8(error.what()));
    }
    CommPort.clear();
    // A run that cannot start fails, told with its reason: the running
    // window goes on with the next event. An abort of the program goes on.
    try {
        StartRun(printOption, exportOption, appendFlag, exportFileName, byCalendar, schedId);
        // The program ended before every event of the run was queued: the
        // calendar owes the run again, as it owes a run accepted from an
        // offer and not started yet. The record holds whole runs only: the
        // events queued already stay pending, and the next start's clean-up
        // of the pending events fails them into the history, not run, so
        // that the run offered again runs each of its events once.
        // A run started by hand has no record to keep it owed: the events
        // not queued fail, as when its window is closed.
        if (m_script && m_script->StoppedForQuit()) {
            const QStringList keys = CalendarRunKeys(schedId);
            if (keys.isEmpty())
                m_script->FailEventsLeftByQuit();
            Status = SsPending;
            try {
                CalendarRunsAccepted(keys);
            } catch (const std::exception &error) {
                kwa::ui::postMessage(QString::fromUtf8(error.what()));
            }
        }
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &error) {
        Status = SsFailed;
        FailScheduledRun(MachineId, ScriptId, schedId, byCalendar,
            QStringLiteral("Machine %1, script %2: the scheduled run could not start and has failed: %3\nOnce that "
                           "is mended, run the script by hand if its polls are needed; the schedule's next runs go "
                           "on as planned.")
                .arg(MachineId, ScriptId, error.message()));
    }
}

void tSchEvent::StartRun(uint8_t printOption, uint8_t exportOption, uint8_t appendFlag,
    const QString &exportFileName, bool byCalendar, const QString &schedId)
{
    // A run that cannot be made fails at once, told without waiting for
    // anybody: nobody may be there, and the schedule's next runs come on
    // time.
    std::unique_ptr<tMachine> machine = FindMachine(MachineId);
    if (!machine) {
        Status = SsFailed;
        FailScheduledRun(MachineId, ScriptId, schedId, byCalendar,
            QStringLiteral("Machine %1 does not exist: its scheduled run of script %2 (schedule %3) has failed.\n"
                           "Add the machine again, or take its runs out of the schedule; the schedule's other runs "
                           "go on.")
                .arg(MachineId, ScriptId, schedId));
        return;
    }
    CommPort = machine->CommPort();
    ScriptMachineId() = MachineId;
    if (!m_script)
        m_script = FindScript(ScriptId);
    if (!m_script) {
        // The script went after the schedule list was loaded: the event
        // cannot run.
        Status = SsFailed;
        FailScheduledRun(MachineId, ScriptId, schedId, byCalendar,
            QStringLiteral("Script %2 of machine %1 does not exist: its scheduled run (schedule %3) has failed.\n"
                           "Make the script again, or take its runs out of the schedule; the schedule's other runs "
                           "go on.")
                .arg(MachineId, ScriptId, schedId));
        return;
    }
    if (m_script->ActionCount() == 0) {
        // Nothing would ever report back.
        Status = SsFailed;
        return;
    }
    if (Status == SsPending)
        Status = SsInProcess;
    RunResult = 1;
    std::weak_ptr<int> alive = m_alive;
    m_script->Run(*machine, printOption, exportOption, appendFlag, exportFileName, schedId, byCalendar,
        [this, alive](int result, int count) {
            if (!alive.expired())
                ActionDone(result, count);
        });
}

void tSchEvent::ActionDone(int result, int count)
{
    switch (RunResult) {
    case SsSuccessful:
        RunResult = result == SsSuccessful ? SsSuccessful : SsPartial;
        break;
    case SsFailed:
        RunResult = result == SsFailed ? SsFailed : SsPartial;
        break;
    case SsPartial:
        break;
    default:
        RunResult = uint8_t(result);
        break;
    }
    if (m_script && count == m_script->ActionCount()) {
        Status = RunResult;
        if (m_callback) {
            // The callback may free the window and with it this event.
            TCallback callback = m_callback;
            callback();
        }
    }
}

// --- tSchedule ------------------------------------------------------------------------------

tSchedule::tSchedule()
    : m_events(NewEventArray())
{ }

tSchedule::tSchedule(TObject *)
    : tSchedule()
{ }

tSchedule::~tSchedule()
{
    try {
        m_events.reset();
    } catch (...) { }
}

int tSchedule::EventCount() const
{
    return m_events ? m_events->Count() : 0;
}

tSchEvent *tSchedule::Event(int i) const
{
    return static_cast<tSchEvent *>(m_events->GetItem(i));
}

void tSchedule::AddEvent(std::unique_ptr<tSchEvent> event)
{
    m_events->Add(event.release());
}

void tSchedule::ClearEvents()
{
    m_events->Clear();
}

bool tSchedule::Maint(const QStringList &idsInUse)
{
    const TScheduleUi &ui = ScheduleUi();
    return ui.ScheduleMaint && ui.ScheduleMaint(*this, idsInUse);
}

void tSchedule::ComputeNextRuns(double now)
{
    const double today = DayOf(now);
    const double timeNow = DayFraction(now);
    const int n = EventCount();
    double base = 1000;
    if (RunMode == RmScheduledIntervals) {
        for (int i = 1; i <= n; ++i) {
            const double t = Event(i)->Time();
            if (t > timeNow && t < base)
                base = t;
        }
        if (base == 1000) {
            for (int i = 1; i <= n; ++i)
                base = std::min(base, Event(i)->Time());
        }
    }
    for (int i = 1; i <= n; ++i) {
        tSchEvent *event = Event(i);
        event->Status = SsPending;
        switch (RunMode) {
        case RmListNow:
            event->NextRun = now;
            break;
        case RmListAfterOffset:
            event->NextRun = now + RunOffset;
            break;
        case RmScheduledIntervals:
            event->NextRun = i == 1 ? now + RunOffset : now + RunOffset + (event->Time() - base);
            break;
        default:
            // A run of the calendar runs at the time owed, at once when
            // that has passed.
            if (event->CalendarDue > 0)
                event->NextRun = std::max(event->CalendarDue, now);
            else
                event->NextRun = today + event->Time() + (timeNow >= event->Time() ? 1 : 0);
            break;
        }
    }
}

QString tSchedule::PrepareExportFile(double now, uint8_t &appendFlag) const
{
    appendFlag = 0;
    switch (AppendFile) {
    case AfAppend:
        appendFlag = 1;
        return FileName;
    case AfNewByDateTime: {
        const QDateTime at = DaysToDateTime(now);
        // The extension is what follows the last "." of the last component.
        const int separator = std::max(FileName.lastIndexOf(QLatin1Char('\\')), FileName.lastIndexOf(QLatin1Char('/')));
        const int dot = FileName.lastIndexOf(QLatin1Char('.'));
        const bool hasExt = dot > separator;
        const QString stem = hasExt ? FileName.left(dot) : FileName;
        const QString ext = hasExt ? FileName.mid(dot) : QString();
        const QDate d = at.date();
        const QTime t = at.time();
        const QString name = stem + QStringLiteral(" %1-%2-%3 %4.%5.%6")
                                        .arg(d.month())
                                        .arg(d.day())
                                        .arg(d.year())
                                        .arg(t.hour())
                                        .arg(t.minute())
                                        .arg(t.second())
            + ext;
        DeleteIfExists(FileName);
        return name;
    }
    default:
        StartExportFileAnew(FileName);
        return FileName;
    }
}

void tSchedule::Run(std::unique_ptr<tSchedule> schedule, bool byCalendar)
{
    if (!schedule)
        return;
    const double now = ProgramClock().Now();
    schedule->StartedByCalendar = byCalendar;
    schedule->ComputeNextRuns(now);
    TScheduleRunOptions options;
    options.PrintOption = schedule->AutoReport ? 1 : 0;
    options.ExportOption = schedule->AutoExport ? 1 : 0;
    try {
        options.ExportFileName = schedule->PrepareExportFile(now, options.AppendFlag);
    } catch (const Exception &e) {
        // The polls of the run go ahead; only the export, which would add
        // to the old content, is left out. Nobody may be there to press OK.
        if (options.ExportOption) {
            kwa::ui::postMessage(e.message() + QStringLiteral("\nThe schedule %1 runs without its export.")
                                                   .arg(schedule->ScheduleId));
        }
        options.ExportOption = 0;
        options.ExportFileName.clear();
    }
    const TScheduleUi &ui = ScheduleUi();
    if (ui.RunWindow)
        ui.RunWindow(std::move(schedule), options);
}

uint8_t CompareSchEvent(const TObject *, const TObject *)
{
    return CompareResult::Equal;
}

// --- streaming ------------------------------------------------------------------------------

void WriteSchEventObject(const TObject *object, TObjectWriter &writer)
{
    const auto *e = static_cast<const tSchEvent *>(object);
    writer.WriteString(e->MachineId);
    writer.WriteString(e->ScriptId);
    writer.WriteFloat(e->Time());
}

void ReadSchEventObject(TObject *object, TObjectReader &reader)
{
    auto *e = static_cast<tSchEvent *>(object);
    e->MachineId = reader.ReadString();
    e->ScriptId = reader.ReadString();
    e->SetTime(reader.ReadFloat());
}

void WriteScheduleObject(const TObject *object, TObjectWriter &writer)
{
    const auto *s = static_cast<const tSchedule *>(object);
    writer.WriteString(ScheduleLayoutMarker);
    writer.WriteString(s->ScheduleId);
    writer.WriteString(s->FileName);
    writer.WriteInteger(s->AppendFile);
    writer.WriteBoolean(s->AutoExport);
    writer.WriteBoolean(s->AutoReport);
    writer.WriteObject(&s->Events());
    writer.WriteString(s->ExportProcId);
}

void ReadScheduleObject(TObject *object, TObjectReader &reader)
{
    auto *s = static_cast<tSchedule *>(object);
    const QString first = reader.ReadString();
    if (first == ScheduleLayoutMarker) {
        s->ScheduleId = reader.ReadString();
        s->FileName = reader.ReadString();
        s->AppendFile = reader.ReadInteger();
    } else {
        s->ScheduleId = first;
        s->FileName.clear();
        s->AppendFile = AfOverwrite;
    }
    s->AutoExport = reader.ReadBoolean();
    s->AutoReport = reader.ReadBoolean();
    std::unique_ptr<TArray> events = reader.ReadObjectOf<TArray>();
    // The events are used as events: an array of anything else is no schedule.
    if (events && !(events->ItemClass() && events->ItemClass()->InheritsFrom(tSchEvent::StaticClass())))
        throw EReadError(QStringLiteral("Invalid property value"));
    s->m_events = events ? std::move(events) : NewEventArray();
    s->ExportProcId = reader.ReadString();
}

// --- schedule file --------------------------------------------------------------------------

tSchedFile::tSchedFile(TObjectDatabase &database)
    : TIdObjectFile(
        database, tSchedule::StaticClass(), QStringLiteral("Sched"), KeyName, MaxScheduleIdLength + 1)
{ }

QString tSchedFile::ObjectId(const TObject &object) const
{
    return static_cast<const tSchedule &>(object).ScheduleId;
}

void tSchedFile::SetObjectId(TObject &object, const QString &id) const
{
    static_cast<tSchedule &>(object).ScheduleId = id;
}

void tSchedFile::DoReadStream(TObjectStream &stream)
{
    TObjectFile::DoReadStream(stream);
    try {
        TObjectStream probe(stream.Bytes());
        ReadObjectRecord(probe);
    } catch (const std::exception &) {
        TObjectStream nil;
        WriteObjectRecord(nil, nullptr);
        if (auto *buffer = qobject_cast<QBuffer *>(&stream.Device())) {
            buffer->close();
            buffer->setData(nil.Bytes());
            buffer->open(QIODevice::ReadWrite);
        }
    }
}

// --- module ---------------------------------------------------------------------------------

void RegisterScheduleClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterCompareFunc(QStringLiteral("CompareSchEvent"), &CompareSchEvent);
    RegisterStreamable(tSchEvent::StaticClass(), {&ReadSchEventObject}, {&WriteSchEventObject});
    RegisterStreamable(tSchedule::StaticClass(), {&ReadScheduleObject}, {&WriteScheduleObject});
}

void OpenSchedFile()
{
    Rows().Open();
}

void CloseSchedFile()
{
    Unit().rows.Close();
}

std::unique_ptr<tSchedule> FindSchedule(const QString &id)
{
    // A row that cannot be read gives none.
    return Rows().Find(id);
}

namespace {

// What the walk over the file decided for one stored schedule.
struct TListDecision
{
    QString Id;
    std::unique_ptr<tSchedule> Cleaned; // to store back, when changed
    bool Delete = false;
};

// Moves to the first or next row; a row whose object cannot be read is
// reported in `problems` and passed over. False at the end.
bool MoveOn(tSchedFile &file, bool first, QStringList &problems)
{
    for (;;) {
        try {
            return first ? file.First() : file.Next();
        } catch (const std::exception &error) {
            problems << QStringLiteral("A stored schedule could not be read and was kept as it is: %1")
                            .arg(QString::fromUtf8(error.what()));
            first = false;
        }
    }
}

} // namespace

void LoadScheduleList(QStringList &list, QStringList *problemsOut)
{
    list.clear();
    std::unique_ptr<IPollProgress> wait = ShowPollWait(QStringLiteral("Loading Schedules..."));
    kwa::polling::PumpMessages();
    QStringList problems;
    {
        auto &rows = Rows();
        kwa::eventloop::BusyFlagLocker hold(rows.Flag());
        tSchedFile &file = rows.Opened();
        std::vector<TListDecision> decisions;
        file.SetIndexName(KeyName);
        for (bool more = MoveOn(file, true, problems); more; more = MoveOn(file, false, problems)) {
            if (!file.HasCurrentObject()) {
                problems << QStringLiteral("A stored schedule could not be read and was kept as it is.");
                continue;
            }
            std::unique_ptr<tSchedule> schedule
                = CloneObject<tSchedule>(static_cast<tSchedule *>(file.GetCurrentObject()));
            if (list.contains(schedule->ScheduleId))
                continue;
            bool changed = false;
            bool lookupFailed = false;
            for (int i = 1; i <= schedule->EventCount(); ++i) {
                tSchEvent *event = schedule->Event(i);
                try {
                    std::unique_ptr<tMachine> machine = FindMachine(event->MachineId);
                    if (machine && !event->MachineId.isEmpty()) {
                        ScriptMachineId() = event->MachineId;
                        if (!FindScript(event->ScriptId))
                            event->MachineId.clear();
                    } else {
                        event->MachineId.clear();
                    }
                } catch (const std::exception &error) {
                    lookupFailed = true;
                    problems << QStringLiteral("The events of schedule %1 could not be checked: %2")
                                    .arg(schedule->ScheduleId, QString::fromUtf8(error.what()));
                    break;
                }
                if (event->MachineId.isEmpty())
                    changed = true;
            }
            TListDecision decision;
            decision.Id = schedule->ScheduleId;
            if (!lookupFailed) {
                if (changed) {
                    std::unique_ptr<tSchedule> cleaned = CloneObject<tSchedule>(schedule.get());
                    cleaned->ClearEvents();
                    for (int i = 1; i <= schedule->EventCount(); ++i) {
                        if (!schedule->Event(i)->MachineId.isEmpty())
                            cleaned->AddEvent(CloneObject<tSchEvent>(schedule->Event(i)));
                    }
                    schedule = std::move(cleaned);
                }
                if (schedule->EventCount() == 0)
                    decision.Delete = true;
                else if (changed)
                    decision.Cleaned = std::move(schedule);
            }
            if (!decision.Delete)
                list.append(decision.Id);
            decisions.push_back(std::move(decision));
        }
        file.SetCurrentObject(nullptr);
        // The file is changed once the walk is over, row by row under its key.
        for (TListDecision &decision : decisions) {
            try {
                if (decision.Delete)
                    rows.DeleteHeld(decision.Id);
                else if (decision.Cleaned)
                    rows.RewriteHeld(decision.Id, *decision.Cleaned);
            } catch (const std::exception &error) {
                problems << QStringLiteral("Schedule %1 could not be updated: %2")
                                .arg(decision.Id, QString::fromUtf8(error.what()));
            }
        }
    }
    wait.reset();
    if (problemsOut)
        *problemsOut += problems;
    else if (!problems.isEmpty())
        kwa::ui::showMessage(problems.join(QLatin1Char('\n')));
}

std::unique_ptr<tSchedule> SelectSchedule(int mode)
{
    OpenSchedFile();
    const TScheduleUi &ui = ScheduleUi();
    if (!ui.ScheduleList)
        return nullptr;
    return ui.ScheduleList(mode);
}

namespace {

quint64 &Changes()
{
    static quint64 changes = 0;
    return changes;
}

} // namespace

quint64 ScheduleFileChanges()
{
    return Changes();
}

void InsertSchedule(const tSchedule &schedule)
{
    Rows().Insert(schedule);
    ++Changes();
}

void RewriteSchedule(const QString &oldId, const tSchedule &schedule)
{
    Rows().Rewrite(oldId, schedule);
    ++Changes();
}

void DeleteSchedule(const QString &id)
{
    Rows().Delete(id);
    ++Changes();
}

const TScheduleUi &ScheduleUi()
{
    return Unit().ui;
}

TScheduleUi SetScheduleUi(TScheduleUi ui)
{
    std::swap(Unit().ui, ui);
    return ui;
}

QString ShortDateFormat()
{
    QString &format = Unit().dateFormat;
    if (format.isEmpty())
        format = QLocale::system().dateFormat(QLocale::ShortFormat);
    return format;
}

void SetShortDateFormat(const QString &format)
{
    Unit().dateFormat = format;
}

QString TimeFormat()
{
    QString &format = Unit().timeFormat;
    if (format.isEmpty())
        format = SystemTimeFormat();
    return format;
}

void SetTimeFormat(const QString &format)
{
    Unit().timeFormat = format;
}
