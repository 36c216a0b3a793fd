#pragma once

#include "core/object.h"
#include "core/object_database.h"
#include "polling/object_rows.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TArray;
class tScrpt;
class TObjectReader;
class TObjectWriter;

// Schedules: named lists of timed events, each running one script against one
// machine. They are kept as streamed objects in the object file "Sched" (key
// "SchedId"); every user takes a copy out of the file (FindSchedule) and owns
// it. A run hands the schedule to a running-schedule window, which starts the
// events one by one and owns the schedule until all are done or it closes.
//
// This unit holds no widgets: the windows it opens are reached through the
// hooks of TScheduleUi, which the window library fills at start-up.
//
// Everything here runs on the program's one thread; the schedule file is
// guarded by its busy flag.

// Status of a schedule event.
enum : uint8_t
{
    SsPending = 0,
    SsInProcess = 1,
    SsSuccessful = 2,
    SsPartial = 3,
    SsFailed = 4,
};

// "Pending", "In Process", "Successfull", "Partial", "Failed"; "UNDEFINED"
// for any other value.
QString ScheduleStatusText(int status);

class tSchedule;

// One event of a schedule: a script run against a machine at a time of day.
class tSchEvent : public TObject
{
    KWA_OBJECT(tSchEvent, TObject)

public:
    // Called when every action of the event's script has ended.
    using TCallback = std::function<void()>;

    explicit tSchEvent(TObject *owner);
    ~tSchEvent() override;

    QString MachineId;
    QString ScriptId;
    double Time() const { return m_time; }
    // Keeps only the time-of-day part.
    void SetTime(double value);
    // When the running schedule starts the event (days since 30 December 1899).
    double NextRun = 0;
    uint8_t Status = SsPending;
    uint8_t RunResult = 0;
    QString CommPort;
    // The run of the calendar this event is, when the calendar started it:
    // the date and time the calendar owes it (0 otherwise). Such an event
    // runs at that time, and counts as dealt with once it starts.
    double CalendarDue = 0;
    // The calendar's missed runs this event makes up for, when it stands for
    // an overdue offer: counted as dealt with once it starts (or the user
    // declines it), owed until then.
    std::vector<double> CalendarMissed;
    // The calendar's runs this event stands for (CalendarDue and
    // CalendarMissed), as run keys.
    QStringList CalendarRunKeys(const QString &scheduleId) const;

    // The event's line in the schedule editor: machine id padded to 20, a
    // blank, script id padded to 20, a blank, the time in the time format.
    QString ListLine() const;
    // The event's line in the running window: next run as "yyyy/MM/dd
    // hh:mm:ss", three blanks, machine, two blanks, script, two blanks, status.
    QString DisplayLine() const;

    // The modal "Scheduled Event" editor; true when accepted.
    bool Maint();
    // Starts the event: queues its script for its machine with the options.
    void Run(uint8_t printOption, uint8_t exportOption, TCallback callback, uint8_t appendFlag,
        const QString &exportFileName, bool byCalendar, const QString &schedId);
    // An action of the script has ended (result 2 success, 4 failure) and
    // `count` actions have ended so far.
    void ActionDone(int result, int count);

    // The loaded script (none until the event ran).
    tScrpt *Script() const { return m_script.get(); }
    // Forgets the callback: a completion that arrives later reaches nothing.
    void Detach();
    // Stops the event's run while it is queueing its script's events (see
    // tScrpt::Stop); the event must live on until Run has returned. A
    // calendar's run the program's end stops before any of its events was
    // queued stays owed, offered again at the next start.
    void Stop(const QString &why, bool programEnding);

protected:
    tSchEvent();

private:
    friend void ReadSchEventObject(TObject *object, TObjectReader &reader);
    // Run's steps from the machine's look-up on; raises when the run cannot
    // start (Run fails the event then).
    void StartRun(uint8_t printOption, uint8_t exportOption, uint8_t appendFlag, const QString &exportFileName,
        bool byCalendar, const QString &schedId);
    double m_time = 0;
    std::unique_ptr<tScrpt> m_script;
    TCallback m_callback;
    std::shared_ptr<int> m_alive;
};

// How a run times its events (RunMode).
enum : int
{
    RmAsScheduled = 0,
    RmListNow = 1,
    RmListAfterOffset = 2,
    RmScheduledIntervals = 3,
};

// Export file handling (AppendFile).
enum : int
{
    AfOverwrite = 0,
    AfAppend = 1,
    AfNewByDateTime = 2,
};

// What a run hands its window.
struct TScheduleRunOptions
{
    uint8_t PrintOption = 0;
    uint8_t ExportOption = 0;
    uint8_t AppendFlag = 0;
    QString ExportFileName;
};

class tSchedule : public TObject
{
    KWA_OBJECT(tSchedule, TObject)

public:
    explicit tSchedule(TObject *owner);
    ~tSchedule() override;

    QString ScheduleId;
    bool AutoReport = false;
    bool AutoExport = false;
    int AppendFile = AfOverwrite;
    QString FileName;
    QString ExportProcId;
    // Not stored.
    int RunMode = RmAsScheduled;
    double RunOffset = 0;
    bool StartedByCalendar = false;
    // Not stored: the calendar's runs an overdue offer of the schedule
    // stands for (their times, oldest first).
    std::vector<double> MissedRuns;
    // Not stored: how many runs of the schedule were missed too long ago to
    // be in the offer, and when the first of them was due.
    int LeftOutRuns = 0;
    double LeftOutFrom = 0;

    TArray &Events() const { return *m_events; }
    int EventCount() const;
    // The i-th event, 1-based.
    tSchEvent *Event(int i) const;
    // Takes the event over and appends it.
    void AddEvent(std::unique_ptr<tSchEvent> event);
    void ClearEvents();

    // The modal "Schedule Maintenance" editor with the ids in use; true when
    // accepted.
    bool Maint(const QStringList &idsInUse);

    // Starts a run of the schedule: computes every event's next run, prepares
    // the export file and hands the schedule to a running-schedule window,
    // which owns it from then on. An export file that cannot be started anew
    // is told in a message that waits for nobody, and the run goes on
    // without its export.
    static void Run(std::unique_ptr<tSchedule> schedule, bool byCalendar);

    // The steps of Run, apart from the window. Sets each event's status to
    // pending and its next run by the run mode, for the time `now`.
    void ComputeNextRuns(double now);
    // The export file of a run started at `now`, by AppendFile; deletes the
    // files the mode replaces. Sets `appendFlag`. Overwrite empties a file it
    // cannot delete, and raises (naming the file and why) when it can do
    // neither, so that the export never adds to the old content.
    QString PrepareExportFile(double now, uint8_t &appendFlag) const;

protected:
    tSchedule();

private:
    friend void ReadScheduleObject(TObject *object, TObjectReader &reader);
    std::unique_ptr<TArray> m_events;
};

// Compares every pair of events as equal (registered as "CompareSchEvent").
uint8_t CompareSchEvent(const TObject *a, const TObject *b);

void WriteSchEventObject(const TObject *object, TObjectWriter &writer);
void ReadSchEventObject(TObject *object, TObjectReader &reader);
void WriteScheduleObject(const TObject *object, TObjectWriter &writer);
void ReadScheduleObject(TObject *object, TObjectReader &reader);

// The marker that opens the present record layout of a schedule.
inline const QString ScheduleLayoutMarker = QStringLiteral("VERSION2(9-27-2001)");

// The longest schedule id the key holds.
constexpr int MaxScheduleIdLength = 31;

// The object file "Sched": key "SchedId" (string, size 32), index "SchedId"
// (primary, unique).
class tSchedFile : public TIdObjectFile
{
public:
    explicit tSchedFile(TObjectDatabase &database);
    QString ObjectId(const TObject &object) const override;
    void SetObjectId(TObject &object, const QString &id) const override;

protected:
    // A row whose object cannot be read comes back as a row without object
    // (so that one damaged row neither stops the file from opening nor ends
    // a walk); the row itself is left as it is.
    void DoReadStream(TObjectStream &stream) override;
};

// Registers the schedule classes as streamable and the compare function.
// Runs once.
void RegisterScheduleClasses();

// Opens the schedule file unless it is open (creating its table when missing).
void OpenSchedFile();
// Closes the schedule file (end of the run, and tests).
void CloseSchedFile();

// How many times this program has changed the schedule file (insert,
// rewrite, delete): who built something from the schedules knows when to
// build again.
quint64 ScheduleFileChanges();

// A copy of the stored schedule with that id (owned by the caller), or none.
std::unique_ptr<tSchedule> FindSchedule(const QString &id);
// Fills the list with the ids of all stored schedules (cleared first), in key
// order, cleaning the file on the way: events whose machine or script no
// longer exists are dropped, and a schedule left without events is deleted.
// A schedule that cannot be read, or whose look-ups fail, is reported and kept
// as it is stored: in a message, or into `problems` when given.
void LoadScheduleList(QStringList &list, QStringList *problems = nullptr);
// The modal "Schedule List" (mode 0 select and run, 1 maintain): the chosen
// schedule (with its run mode and offset) or none.
std::unique_ptr<tSchedule> SelectSchedule(int mode);

// What the schedule windows do with the file, under the busy flag: insert a
// new schedule (raises on a taken id), rewrite the row of `oldId`, delete a row.
void InsertSchedule(const tSchedule &schedule);
void RewriteSchedule(const QString &oldId, const tSchedule &schedule);
void DeleteSchedule(const QString &id);

// The windows the schedules open. The window library fills them at start-up;
// a test may set its own. An empty hook shows nothing and answers as a cancel.
struct TScheduleUi
{
    // Shows a running-schedule window that takes the schedule over.
    std::function<void(std::unique_ptr<tSchedule> schedule, const TScheduleRunOptions &options)> RunWindow;
    // Shows the "Schedule Overdue" prompt for the schedule (without waiting).
    std::function<void(std::unique_ptr<tSchedule> schedule)> OverduePrompt;
    // The modal "Schedule List".
    std::function<std::unique_ptr<tSchedule>(int mode)> ScheduleList;
    // The modal "Schedule Maintenance".
    std::function<bool(tSchedule &schedule, const QStringList &idsInUse)> ScheduleMaint;
    // The modal "Scheduled Event".
    std::function<bool(tSchEvent &event)> EventMaint;
};

const TScheduleUi &ScheduleUi();
// Replaces the hooks; answers the hooks that were set before.
TScheduleUi SetScheduleUi(TScheduleUi ui);

// Text formats of the schedules and the calendar: the PC's short date format
// and time format (Qt format strings). They start from the system locale; a
// change applies to everything formatted or parsed afterwards.
QString ShortDateFormat();
void SetShortDateFormat(const QString &format);
QString TimeFormat();
void SetTimeFormat(const QString &format);
