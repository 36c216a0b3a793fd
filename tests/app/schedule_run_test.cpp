#include "schedule_test_support.h"

#include "app/schedule_windows.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/eventloop/event_loop.h"
#include "platform/paths/paths.h"

#include "platform/report/report_output.h"
#include "platform/ui/test_answers.h"
#include "registers/transfer_staging.h"
#include "tests/support/other_connection.h"
#include "tests/support/shown_and_posted.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QFile>
#include <QFileInfo>

namespace {

using ScheduleRunTest = ScheduleTest;

TEST_F(ScheduleRunTest, NextRunsFollowTheRunMode)
{
    struct Case
    {
        int mode;
        double offset;
        std::vector<double> times;
        double now;
        std::vector<double> expected;
    };
    const double day = At(2001, 9, 27);
    const double two = At(2001, 9, 27, 14, 0);
    const Case cases[] = {
        // As scheduled: today, or tomorrow when the time of day is reached.
        {RmAsScheduled, 0, {TimeFraction(15, 0), TimeFraction(14, 0), TimeFraction(8, 0)}, two,
            {day + TimeFraction(15, 0), day + 1 + TimeFraction(14, 0), day + 1 + TimeFraction(8, 0)}},
        {RmListNow, 0, {TimeFraction(8, 0), TimeFraction(20, 0)}, two, {two, two}},
        {RmListAfterOffset, TimeFraction(1, 30), {TimeFraction(8, 0)}, two, {two + TimeFraction(1, 30)}},
        // Scheduled intervals from the first later time of day: 08:00 (first
        // in the array) now, 15:00 now, 16:00 an hour later.
        {RmScheduledIntervals, 0, {TimeFraction(8, 0), TimeFraction(15, 0), TimeFraction(16, 0)}, two,
            {two, two, two + TimeFraction(1, 0)}},
        // No time later today: the base is the earliest.
        {RmScheduledIntervals, TimeFraction(0, 10), {TimeFraction(9, 0), TimeFraction(10, 0)},
            At(2001, 9, 27, 23, 0), {At(2001, 9, 27, 23, 10), At(2001, 9, 28, 0, 10)}},
    };
    for (const Case &c : cases) {
        std::vector<std::unique_ptr<tSchEvent>> events;
        for (double t : c.times)
            events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), t));
        std::unique_ptr<tSchedule> schedule = Schedule(QStringLiteral("X"), std::move(events));
        schedule->RunMode = c.mode;
        schedule->RunOffset = c.offset;
        schedule->Event(1)->Status = SsFailed;
        schedule->ComputeNextRuns(c.now);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(schedule->Event(int(i) + 1)->NextRun, c.expected[i], 1e-9) << c.mode << " event " << i;
            EXPECT_EQ(schedule->Event(int(i) + 1)->Status, SsPending);
        }
    }
}

TEST_F(ScheduleRunTest, ExportFileModes)
{
    const QString windowsName = QStringLiteral("C:\\out\\polls.txt");
    const QString native = kwa::paths::toNative(windowsName);
    QDir().mkpath(QFileInfo(native).absolutePath());
    auto touch = [&] {
        QFile file(native);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    };
    tSchedule schedule(nullptr);
    schedule.FileName = windowsName;
    const double now = At(2001, 9, 27, 14, 5, 3);
    uint8_t append = 9;

    touch();
    schedule.AppendFile = AfAppend;
    EXPECT_EQ(schedule.PrepareExportFile(now, append), windowsName);
    EXPECT_EQ(append, 1);
    EXPECT_TRUE(QFileInfo::exists(native));

    schedule.AppendFile = AfNewByDateTime;
    EXPECT_EQ(schedule.PrepareExportFile(now, append), QStringLiteral("C:\\out\\polls 9-27-2001 14.5.3.txt"));
    EXPECT_EQ(append, 0);
    EXPECT_FALSE(QFileInfo::exists(native));

    touch();
    schedule.AppendFile = AfOverwrite;
    EXPECT_EQ(schedule.PrepareExportFile(now, append), windowsName);
    EXPECT_EQ(append, 0);
    EXPECT_FALSE(QFileInfo::exists(native));
}

TEST_F(ScheduleRunTest, ResultsCombineIntoTheEventStatus)
{
    struct Case
    {
        std::vector<int> results;
        int status;
    };
    const Case cases[] = {
        {{2, 2, 2}, SsSuccessful},
        {{2, 4, 2}, SsPartial},
        {{4, 4, 4}, SsFailed},
        {{4, 2, 4}, SsPartial},
        {{2}, SsSuccessful},
    };
    int n = 0;
    for (const Case &c : cases) {
        MachineWithScript(QStringLiteral("C%1").arg(n), QStringLiteral("S%1").arg(n), int(c.results.size()));
        sessions.hold = true;
        tSchEvent event(nullptr);
        event.MachineId = QStringLiteral("C%1").arg(n);
        event.ScriptId = QStringLiteral("S%1").arg(n);
        int calls = 0;
        event.Run(0, 0, [&calls] { ++calls; }, 0, QString(), false, QStringLiteral("X"));
        ASSERT_EQ(event.Status, SsInProcess);
        for (size_t i = 0; i < c.results.size(); ++i) {
            EXPECT_EQ(event.Status, SsInProcess);
            event.ActionDone(c.results[i], int(i) + 1);
        }
        EXPECT_EQ(event.Status, c.status) << n;
        EXPECT_EQ(calls, 1);
        ++n;
    }
}

// A run in the real running window against stand-in sessions: each event
// queues its script's actions, the sessions end them, and the window
// releases the schedule once all are done.
TEST_F(ScheduleRunTest, ARunStartsItsEventsAndReleasesTheScheduleWhenAllAreDone)
{
    MachineWithScript(QStringLiteral("M1"), QStringLiteral("Two"), 2);
    MachineWithScript(QStringLiteral("M2"), QStringLiteral("One"), 1, QStringLiteral("Direct to COM2"));
    programClock.now = At(2024, 3, 31, 23, 59, 50);
    std::vector<std::unique_ptr<tSchEvent>> events;
    events.push_back(Event(QStringLiteral("M2"), QStringLiteral("One"), TimeFraction(0, 0, 20)));
    events.push_back(Event(QStringLiteral("M1"), QStringLiteral("Two"), TimeFraction(0, 0, 10)));
    events.push_back(Event(QStringLiteral("Gone"), QStringLiteral("Two"), TimeFraction(0, 0, 30)));
    std::unique_ptr<tSchedule> schedule = Schedule(QStringLiteral("Midnight"), std::move(events));
    schedule->AutoReport = true;
    tSchedule::Run(std::move(schedule), true);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runOptions[0].PrintOption, 1);
    EXPECT_TRUE(runs[0]->StartedByCalendar);

    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(runs[0]), runOptions[0]);
    // Sorted by next run: the events run past midnight into 1 April.
    const QStringList lines = window->Lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("2024/04/01  00:00:10   M1  Two  Pending\t0")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2024/04/01  00:00:20   M2  One  Pending\t0")));

    window->PollTimerTimer();
    EXPECT_EQ(window->StartedCount(), 0);
    EXPECT_EQ(window->lbNextPollTime->text(), QStringLiteral("20 seconds."));
    EXPECT_EQ(window->PollTimer->interval(), 1000);

    programClock.now = At(2024, 4, 1, 0, 0, 40);
    for (int i = 0; i < 3; ++i) {
        window->PollTimerTimer();
        EXPECT_EQ(window->StartedCount(), i + 1);
        EXPECT_EQ(window->PollTimer->interval(), 100);
    }
    EXPECT_EQ(answers->prompts().size(), 1); // the missing machine, posted
    ASSERT_TRUE(PumpUntil([&] { return sessions.running == 0 && sessions.starts.size() == 3; }));
    EXPECT_EQ(sessions.starts[0].SchedId, QStringLiteral("Midnight"));
    window->PollTimerTimer();
    EXPECT_FALSE(window->Schedule());
    const QStringList done = window->Lines();
    EXPECT_EQ(done[0], QStringLiteral("2024/04/01  00:00:10   M1  Two  Successfull\t32768"));
    EXPECT_EQ(done[1], QStringLiteral("2024/04/01  00:00:20   M2  One  Successfull\t32768"));
    EXPECT_EQ(done[2], QStringLiteral("2024/04/01  00:00:30   Gone  Two  Failed\t255"));

    // Printing after the release lists the lines with their colours.
    kwa::report::PrintHook printed;
    window->btnPrintClick();
    ASSERT_EQ(printed.printed().size(), 1);
    EXPECT_TRUE(printed.printed()[0].lines().contains(done[2]));
    delete window;
}

// The rows of a table of a data folder, by SQL.
qint64 CountRows(const QString &folder, const QString &table)
{
    kwa::db::Query count(kwa::db::Database::open(folder),
        QStringLiteral("SELECT count(*) FROM %1").arg(kwa::db::Query::quoteIdentifier(table)));
    count.open();
    return count.field(0).asInt64();
}

// "MachineID|Result|LogEntry" of each row of the communications log.
QStringList CommLogRows(const QString &folder)
{
    kwa::db::Query log(kwa::db::Database::open(folder),
        QStringLiteral("SELECT \"MachineID\", \"Result\", \"LogEntry\" FROM \"CommLog\" ORDER BY \"ID\""));
    log.open();
    QStringList rows;
    for (bool more = log.first(); more; more = log.next())
        rows << log.field(0).asString() + QLatin1Char('|') + log.field(1).asString() + QLatin1Char('|')
                + log.field(2).asString();
    return rows;
}

// "MachineID|ScriptId|status" of each history row, in number order.
QStringList HistoryLines()
{
    QStringList lines;
    HistoryQueue().WalkHistory([&](const tHistoryEvent &event, int, int) {
        lines << event.MachineId + QLatin1Char('|') + event.ScriptId + QLatin1Char('|')
                + tHistory::StatusText(event.Status);
        return true;
    });
    return lines;
}

// Copies the files of the data folder (its database with its write-ahead
// log) into a folder of the name.
void CopyDataFolder(const QString &from, const QString &to)
{
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QFileInfo &file : QDir(from).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!file.fileName().endsWith(QLatin1String("-shm"))) {
            ASSERT_TRUE(QFile::copy(file.filePath(), to + QLatin1Char('/') + file.fileName()));
        }
    }
}

// Scheduled runs whose machine or script is missing: each fails at once,
// its reason and what to do posted without waiting for anybody, and kept in
// the history and the communications log; the next run comes on time.
TEST_F(ScheduleRunTest, ARunWhoseMachineOrScriptIsMissingFailsAtOnceWithoutABox)
{
    MachineWithScript(QStringLiteral("M"), QStringLiteral("S"));
    programClock.now = At(2024, 5, 6, 9, 59);
    std::vector<std::unique_ptr<tSchEvent>> events;
    events.push_back(Event(QStringLiteral("SHOP"), QStringLiteral("S"), TimeFraction(10, 0)));
    events.push_back(Event(QStringLiteral("M"), QStringLiteral("GONE"), TimeFraction(10, 5)));
    events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), TimeFraction(10, 10)));
    tSchedule::Run(Schedule(QStringLiteral("Day"), std::move(events)), true);
    ASSERT_EQ(runs.size(), 1u);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(runs[0]), runOptions[0]);
    TShownAndPosted messages(answers);

    struct Step
    {
        int minute;
        QString told;
    };
    const Step steps[] = {
        {0, QStringLiteral("Machine SHOP does not exist: its scheduled run of script S (schedule Day) has failed.\n"
                           "Add the machine again, or take its runs out of the schedule; the schedule's other runs go "
                           "on.")},
        {5, QStringLiteral("Script GONE of machine M does not exist: its scheduled run (schedule Day) has failed.\n"
                           "Make the script again, or take its runs out of the schedule; the schedule's other runs go "
                           "on.")},
    };
    for (const Step &step : steps) {
        programClock.now = At(2024, 5, 6, 10, step.minute);
        window->PollTimerTimer();
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
        ASSERT_FALSE(messages.posted.isEmpty());
        EXPECT_EQ(messages.posted.back(), step.told);
    }
    programClock.now = At(2024, 5, 6, 10, 10);
    window->PollTimerTimer();
    ASSERT_TRUE(PumpUntil([&] { return sessions.starts.size() == 1 && sessions.running == 0; }));
    window->PollTimerTimer();
    EXPECT_FALSE(window->Schedule());
    const QStringList lines = window->Lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("SHOP  S  Failed"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("M  GONE  Failed"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("M  S  Successfull"))) << lines[2].toStdString();
    EXPECT_EQ(messages.posted.size(), 2);
    EXPECT_EQ(HistoryLines(),
        (QStringList {QStringLiteral("SHOP|S|Failed"), QStringLiteral("M|GONE|Failed"), QStringLiteral("M|S|Successful")}));
    EXPECT_EQ(CommLogRows(dataFolder),
        (QStringList {QStringLiteral("SHOP|Failed|") + steps[0].told, QStringLiteral("M|Failed|") + steps[1].told}));
    delete window;
}

// With no folder at the data path (renamed away while the program runs),
// the scheduled runs fail, told to put the folder back, and nothing makes a
// folder there; the folder put back is used as it is.
TEST_F(ScheduleRunTest, RunsWithNoDataFolderFailAndTheFolderPutBackIsUsedAsItIs)
{
    MachineWithScript(QStringLiteral("M"), QStringLiteral("S"));
    programClock.now = At(2024, 5, 6, 9, 59);
    std::vector<std::unique_ptr<tSchEvent>> events;
    for (const int minute : {0, 5})
        events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), TimeFraction(10, minute)));
    tSchedule::Run(Schedule(QStringLiteral("Day"), std::move(events)), true);
    ASSERT_EQ(runs.size(), 1u);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(runs[0]), runOptions[0]);
    HistoryQueue();

    const QString away = dataFolder + QStringLiteral(".away");
    ASSERT_TRUE(QDir().rename(dataFolder, away));
    programClock.now = At(2024, 5, 6, 10, 0);
    window->PollTimerTimer();
    EXPECT_TRUE(window->Lines()[0].contains(QStringLiteral("M  S  Failed"))) << window->Lines()[0].toStdString();
    EXPECT_TRUE(sessions.starts.empty());
    ASSERT_FALSE(answers->messages().isEmpty());
    for (const QString &message : answers->messages())
        EXPECT_TRUE(message.contains(QStringLiteral("Put the data folder back"))) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dataFolder));

    ASSERT_TRUE(QDir().rename(away, dataFolder));
    programClock.now = At(2024, 5, 6, 10, 5);
    window->PollTimerTimer();
    ASSERT_TRUE(PumpUntil([&] { return sessions.starts.size() == 1 && sessions.running == 0; }));
    window->PollTimerTimer();
    EXPECT_FALSE(window->Schedule());
    EXPECT_TRUE(window->Lines()[1].contains(QStringLiteral("M  S  Successfull"))) << window->Lines()[1].toStdString();
    EXPECT_EQ(HistoryLines(), QStringList {QStringLiteral("M|S|Successful")});
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 0);
    delete window;
}

// Another program storing on the data folder when a run is due (its own
// poll, for longer than the event lists' short wait): the run is queued once
// the folder is free and runs once; nothing fails and nobody is told.
TEST_F(ScheduleRunTest, ARunDueWhileAnotherProgramStoresIsQueuedOnceTheFolderIsFree)
{
    MachineWithScript(QStringLiteral("M"), QStringLiteral("S"), 2);
    programClock.now = At(2024, 5, 6, 9, 59);
    std::vector<std::unique_ptr<tSchEvent>> events;
    events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), TimeFraction(10, 0)));
    tSchedule::Run(Schedule(QStringLiteral("Day"), std::move(events)), true);
    ASSERT_EQ(runs.size(), 1u);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(runs[0]), runOptions[0]);
    HistoryQueue();
    CountRows(dataFolder, QStringLiteral("Pending"));
    TShownAndPosted messages(answers);

    // The other program's store lasts a second and a half; it ends only
    // while this program dispatches messages.
    OtherConnection other(*kwa::db::Database::open(dataFolder));
    other.holdWriteLock();
    bool held = true;
    QTimer::singleShot(1500, [&] {
        other.release();
        held = false;
    });
    programClock.now = At(2024, 5, 6, 10, 0);
    window->PollTimerTimer();
    ASSERT_TRUE(PumpUntil([&] { return !held; }));
    ASSERT_TRUE(PumpUntil([&] { return sessions.starts.size() == 2 && sessions.running == 0; }));
    window->PollTimerTimer();
    EXPECT_FALSE(window->Schedule());
    EXPECT_TRUE(window->Lines()[0].contains(QStringLiteral("M  S  Successfull"))) << window->Lines()[0].toStdString();
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages.posted.isEmpty()) << messages.posted.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(HistoryLines(), (QStringList {QStringLiteral("M|S|Successful"), QStringLiteral("M|S|Successful")}));
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 0);
    delete window;
}

// A scheduled run of a machine that is not there, after an empty folder was
// put in place of the data folder: the run's failure lands in the history
// made there, as in the log, and is told.
TEST_F(ScheduleRunTest, ARunFailedAfterAnEmptyDataFolderWasPutInPlaceIsInTheHistoryMadeThere)
{
    MachineWithScript(QStringLiteral("M"), QStringLiteral("S"));
    programClock.now = At(2024, 5, 6, 9, 59);
    std::vector<std::unique_ptr<tSchEvent>> events;
    events.push_back(Event(QStringLiteral("SHOP"), QStringLiteral("S"), TimeFraction(10, 0)));
    tSchedule::Run(Schedule(QStringLiteral("Day"), std::move(events)), true);
    ASSERT_EQ(runs.size(), 1u);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(runs[0]), runOptions[0]);
    // The history open on the folder before.
    EXPECT_EQ(HistoryLines(), QStringList());
    TShownAndPosted messages(answers);

    ASSERT_TRUE(QDir().rename(dataFolder, dataFolder + QStringLiteral(".away")));
    ASSERT_TRUE(QDir().mkdir(dataFolder));
    programClock.now = At(2024, 5, 6, 10, 0);
    window->PollTimerTimer();
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(messages.posted.size(), 1) << messages.posted.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(HistoryLines(), QStringList {QStringLiteral("SHOP|S|Failed")});
    EXPECT_EQ(CommLogRows(dataFolder), QStringList {QStringLiteral("SHOP|Failed|") + messages.posted[0]});
    delete window;
}

// A scheduled run of three actions whose queueing waits on another
// program's store, as the calendar hands it over; the window is the test's.
class BusyFolderRunTest : public ScheduleTest
{
protected:
    void SetUp() override
    {
        ScheduleTest::SetUp();
        MachineWithScript(QStringLiteral("M"), QStringLiteral("S"), 3);
    }

    // The other program takes the folder at once, or (`afterFirst`) once the
    // run's first event is queued.
    void StartBusyRun(bool afterFirst = false)
    {
        programClock.now = At(2024, 5, 6, 9, 59);
        std::vector<std::unique_ptr<tSchEvent>> events;
        events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), TimeFraction(10, 0)));
        events.back()->CalendarDue = due;
        tSchedule::Run(Schedule(QStringLiteral("Day"), std::move(events)), true);
        window = new TfmSchedule;
        window->SetSchedule(std::move(runs.back()), runOptions.back());
        HistoryQueue();
        CountRows(dataFolder, QStringLiteral("Pending"));
        other = std::make_unique<OtherConnection>(*kwa::db::Database::open(dataFolder));
        if (afterFirst) {
            // The run dispatches messages before it queues each event.
            firstQueued.disconnect();
            QObject::connect(&firstQueued, &QTimer::timeout, [this] {
                if (CountRows(dataFolder, QStringLiteral("Pending")) >= 1) {
                    firstQueued.stop();
                    other->holdWriteLock();
                }
            });
            firstQueued.start(0);
        } else {
            other->holdWriteLock();
        }
        programClock.now = due;
    }

    const double due = At(2024, 5, 6, 10, 0);
    QTimer firstQueued;
    std::unique_ptr<OtherConnection> other;
    QPointer<TfmSchedule> window;
};

// The run's window closed while the run waits for the folder: the run stops
// there, the window's schedule goes only once the run has returned, and the
// events not queued are failed in the history and the log with the reason;
// nothing of the run is queued or runs afterwards.
TEST_F(BusyFolderRunTest, ARunWindowClosedWhileItsRunWaitsForTheFolderStopsTheRun)
{
    TShownAndPosted messages(answers);
    StartBusyRun();
    bool held = true;
    QTimer::singleShot(200, [&] { window->close(); });
    QTimer::singleShot(1000, [&] {
        other->release();
        held = false;
    });
    window->PollTimerTimer();
    ASSERT_TRUE(PumpUntil([&] { return !held && sessions.running == 0; }));
    PumpUntil([] { return false; }, 300);

    EXPECT_TRUE(sessions.starts.empty());
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 0);
    EXPECT_EQ(HistoryLines(), QStringList(3, QStringLiteral("M|S|Failed")));
    const QString why = QStringLiteral("Machine M, script S: its schedule window was closed before all the run's "
                                       "events were queued: 3 of its 3 events were not queued and have not run. Run "
                                       "the script again if their polls are needed.");
    EXPECT_EQ(CommLogRows(dataFolder), QStringList {QStringLiteral("M|Failed|") + why});
    EXPECT_EQ(messages.posted, QStringList {why});
    EXPECT_TRUE(messages.shown.isEmpty());
}

// The run's window closed while the folder stays held: the run ends at
// once and is told; its failures are written once the folder is free. The
// other program lets go only once the message is out, which a run waiting
// for the folder to write its failures first would reach only at the busy
// limit, here shorter than the engine's own wait.
TEST_F(BusyFolderRunTest, ARunStoppedWhileTheFolderStaysHeldEndsAtOnceAndItsFailuresLandOnceItIsFree)
{
    TShownAndPosted messages(answers);
    const int oldLimit = TTransferStaging::BusyRetryLimitMs;
    TTransferStaging::BusyRetryLimitMs = 4000;
    StartBusyRun();
    QTimer::singleShot(200, [&] { window->close(); });
    window->PollTimerTimer();
    const bool told = PumpUntil([&] { return !messages.posted.isEmpty(); });
    const auto rows = [&](const QString &table) {
        return kwa::db::Database::open(dataFolder)->tableExists(table) ? CountRows(dataFolder, table) : -1;
    };
    const qint64 logRowsWhileHeld = rows(QStringLiteral("CommLog"));
    const qint64 historyRowsWhileHeld = rows(QStringLiteral("History"));
    other->release();
    EXPECT_TRUE(told);
    EXPECT_LE(logRowsWhileHeld, 0);
    EXPECT_LE(historyRowsWhileHeld, 0);

    const QString why = QStringLiteral("Machine M, script S: its schedule window was closed before all the run's "
                                       "events were queued: 3 of its 3 events were not queued and have not run. Run "
                                       "the script again if their polls are needed.");
    EXPECT_TRUE(PumpUntil([&] { return rows(QStringLiteral("CommLog")) == 1 && rows(QStringLiteral("History")) == 3; }));
    PumpUntil([&] { return sessions.running != 0; }, 300);
    TTransferStaging::BusyRetryLimitMs = oldLimit;
    EXPECT_TRUE(sessions.starts.empty());
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 0);
    EXPECT_EQ(HistoryLines(), QStringList(3, QStringLiteral("M|S|Failed")));
    EXPECT_EQ(CommLogRows(dataFolder), QStringList {QStringLiteral("M|Failed|") + why});
    EXPECT_EQ(messages.posted, QStringList {why});
    EXPECT_TRUE(messages.shown.isEmpty());
}

// The program asked to end while a calendar's run waits for the folder (a
// quit, or its main window closed), before its first event was queued or
// after it: the wait ends at once, nothing more of the run is queued, and the
// whole run stays owed to the next start. There the start's clean-up fails
// the event queued already into the history, not run, and the run taken up
// again runs each of its events once.
TEST_F(BusyFolderRunTest, AQuitWhileARunWaitsForTheFolderLeavesTheRunOwed)
{
    WriteCalendarSettings(true, 0, At(2024, 5, 6));
    const QString key = CalendarRunKey(QStringLiteral("Day"), due);
    for (const bool afterFirst : {false, true}) {
        for (const bool byClosing : {false, true}) {
            SCOPED_TRACE(std::string(byClosing ? "windows closed at the end" : "quit")
                + (afterFirst ? ", after the first event was queued" : ""));
            StartBusyRun(afterFirst);
            window->show();
            QTimer::singleShot(0, [&] {
                QTimer::singleShot(200, [&] {
                    if (byClosing)
                        CloseScheduleWindowsAtProgramEnd();
                    kwa::eventloop::requestQuit(0);
                });
                window->PollTimerTimer();
            });
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
            guard.start(20000);
            EXPECT_EQ(QCoreApplication::exec(), 0);
            firstQueued.stop();
            other->release();
            PumpUntil([] { return false; }, 300);

            EXPECT_TRUE(sessions.starts.empty());
            EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), afterFirst ? 1 : 0);
            EXPECT_TRUE(ReadRunsAccepted().contains(key));
            delete window.data();

            // The next start, and the run taken up again.
            const QStringList before = HistoryLines();
            CloseHistoryQueue();
            HistoryQueue().FailPendingEvents();
            programClock.now = due - 1.0 / 1440;
            std::vector<std::unique_ptr<tSchEvent>> again;
            again.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), TimeFraction(10, 0)));
            again.back()->CalendarDue = due;
            tSchedule::Run(Schedule(QStringLiteral("Day"), std::move(again)), true);
            auto *rerun = new TfmSchedule;
            rerun->SetSchedule(std::move(runs.back()), runOptions.back());
            programClock.now = due;
            rerun->PollTimerTimer();
            ASSERT_TRUE(PumpUntil([&] { return sessions.starts.size() == 3 && sessions.running == 0; }));
            rerun->PollTimerTimer();
            QStringList expected = before;
            if (afterFirst)
                expected << QStringLiteral("M|S|Failed");
            expected += QStringList(3, QStringLiteral("M|S|Successful"));
            EXPECT_EQ(HistoryLines(), expected);
            EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 0);
            EXPECT_FALSE(ReadRunsAccepted().contains(key));
            delete rerun;

            sessions.starts.clear();
        }
    }
}

// A schedule started by hand, whose run the program's quit stops before all
// its events are queued (nothing keeps such a run owed): the events not
// queued fail into the history and the log at once, told, where the folder
// takes them; where another program keeps it busy, that is told with what
// was not written. The events queued stay pending for the next start.
TEST_F(BusyFolderRunTest, AQuitStoppingARunStartedByHandFailsOrTellsTheEventsNotQueued)
{
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "the folder held at the quit" : "the folder free at the quit");
        TShownAndPosted messages(answers);
        programClock.now = At(2024, 5, 6, 9, 59);
        std::vector<std::unique_ptr<tSchEvent>> events;
        events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), TimeFraction(10, 0)));
        tSchedule::Run(Schedule(QStringLiteral("Day"), std::move(events)), false);
        window = new TfmSchedule;
        window->SetSchedule(std::move(runs.back()), runOptions.back());
        HistoryQueue();
        const qsizetype historyBefore = HistoryLines().size();
        other = std::make_unique<OtherConnection>(*kwa::db::Database::open(dataFolder));
        if (held)
            other->holdWriteLock();
        programClock.now = due;
        QTimer::singleShot(0, [&] {
            if (held) {
                QTimer::singleShot(200, [] { kwa::eventloop::requestQuit(0); });
            } else {
                // The run dispatches messages before it queues each event.
                firstQueued.disconnect();
                QObject::connect(&firstQueued, &QTimer::timeout, [this] {
                    if (CountRows(dataFolder, QStringLiteral("Pending")) >= 1) {
                        firstQueued.stop();
                        kwa::eventloop::requestQuit(0);
                    }
                });
                firstQueued.start(0);
            }
            window->PollTimerTimer();
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
        guard.start(20000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        firstQueued.stop();
        if (held)
            other->release();
        PumpUntil([] { return false; }, 300);

        const int left = held ? 3 : 2;
        const QString why = QStringLiteral("Machine M, script S: the program was asked to end before all the run's "
                                           "events were queued: %1 of its 3 events were not queued and have not "
                                           "run. Run the script again if their polls are needed.")
                                .arg(left);
        EXPECT_TRUE(sessions.starts.empty());
        EXPECT_TRUE(messages.shown.isEmpty());
        EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 3 - left);
        if (held) {
            const QString notInHistory = QStringLiteral("Machine M, script S: one of its run's events failed and "
                                                        "could not be written to the history: another program on "
                                                        "the data folder kept the folder busy. If the folder stays "
                                                        "busy, close the other programs that use the data folder.");
            ASSERT_EQ(messages.posted.size(), 5) << messages.posted.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(messages.posted[0].startsWith(QStringLiteral("Communications log: another program on the "
                                                                     "data folder kept the log busy; the row of the "
                                                                     "failed run of machine M at ")))
                << messages.posted[0].toStdString();
            EXPECT_EQ(messages.posted.mid(1), (QStringList {why, notInHistory, notInHistory, notInHistory}));
            EXPECT_EQ(HistoryLines().size(), historyBefore);
        } else {
            EXPECT_EQ(messages.posted, QStringList {why});
            EXPECT_EQ(HistoryLines().mid(historyBefore), QStringList(2, QStringLiteral("M|S|Failed")));
            EXPECT_EQ(CommLogRows(dataFolder).mid(CommLogRows(dataFolder).size() - 1),
                QStringList {QStringLiteral("M|Failed|") + why});
        }
        delete window.data();
        // The next case's program starts with an empty pending list.
        CloseHistoryQueue();
        HistoryQueue().FailPendingEvents();
        sessions.starts.clear();
    }
}

// The data folder replaced under the running program by a copy of it (a
// restore by hand): the next scheduled run is queued, run and kept in the
// history of the folder the alias names now, without a box and on time; the
// old folder takes nothing more.
TEST_F(ScheduleRunTest, ADataFolderReplacedWhileTheProgramRunsTakesTheNextRunsThere)
{
    MachineWithScript(QStringLiteral("M"), QStringLiteral("S"));
    programClock.now = At(2024, 5, 6, 9, 59);
    std::vector<std::unique_ptr<tSchEvent>> events;
    events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), TimeFraction(10, 0)));
    events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), TimeFraction(10, 10)));
    tSchedule::Run(Schedule(QStringLiteral("Day"), std::move(events)), true);
    ASSERT_EQ(runs.size(), 1u);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(runs[0]), runOptions[0]);

    programClock.now = At(2024, 5, 6, 10, 0);
    window->PollTimerTimer();
    ASSERT_EQ(window->StartedCount(), 1);
    ASSERT_TRUE(PumpUntil([&] { return sessions.starts.size() == 1 && sessions.running == 0; }));
    ASSERT_EQ(HistoryRows().size(), 1u);

    // An event of the machine queued while its port is busy: in the copy
    // made now it is pending; the program then cancels it, in the folder it
    // works in.
    HistoryQueue().SetPortBusy(QStringLiteral("Direct to COM1"), true);
    Queue(*FindMachine(QStringLiteral("M")));

    // A copy of the folder, its database with its write-ahead log, put in
    // the folder's place while the program runs.
    const QString copy = dataFolder + QStringLiteral(".copy");
    const QString old = dataFolder + QStringLiteral(".old");
    ASSERT_TRUE(QDir().mkpath(copy));
    for (const QFileInfo &file : QDir(dataFolder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!file.fileName().endsWith(QLatin1String("-shm"))) {
            ASSERT_TRUE(QFile::copy(file.filePath(), copy + QLatin1Char('/') + file.fileName()));
        }
    }
    HistoryQueue().CancelMachine(QStringLiteral("M"));
    HistoryQueue().SetPortBusy(QStringLiteral("Direct to COM1"), false);
    ASSERT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    ASSERT_TRUE(QDir().rename(dataFolder, old));
    ASSERT_TRUE(QDir().rename(copy, dataFolder));

    // The next run: the queue is the pending file there now, the event
    // pending there runs first, then the run's own.
    programClock.now = At(2024, 5, 6, 10, 10);
    window->PollTimerTimer();
    EXPECT_EQ(window->StartedCount(), 2);
    ASSERT_TRUE(PumpUntil([&] { return sessions.starts.size() == 3 && sessions.running == 0; }));
    EXPECT_EQ(sessions.starts[1].ScriptId, QStringLiteral("Prompted"));
    EXPECT_EQ(sessions.starts[2].SchedId, QStringLiteral("Day"));
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
    const std::vector<std::pair<QString, int>> history = HistoryRows();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[1].second, HsSuccessful);
    EXPECT_EQ(history[2].second, HsSuccessful);
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("History")), 3);
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 0);
    // The old folder: the first run and the event cancelled, nothing more.
    EXPECT_EQ(CountRows(old, QStringLiteral("History")), 2);
    EXPECT_EQ(CountRows(old, QStringLiteral("Pending")), 0);

    window->PollTimerTimer();
    EXPECT_FALSE(window->Schedule());
    const QStringList lines = window->Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2024/05/06  10:10:00   M  S  Successfull"))) << lines[1].toStdString();
    delete window;
}

// A run that cannot start (the pending file held by another user) fails at
// once with its reason, told once (a box that waits for nobody) and kept in
// the history and the communications log. A row another program wrote under
// the number the next event would have taken fails nothing: the event takes
// the pending file's next number. The schedule's runs come on time.
TEST_F(ScheduleRunTest, ARunThatCannotStartFailsWithItsReasonAndAnotherProgramsRowFailsNone)
{
    MachineWithScript(QStringLiteral("M"), QStringLiteral("S"));
    // The pending file made, and let go of by the queue.
    HistoryQueue();
    CloseHistoryQueue();
    programClock.now = At(2024, 5, 6, 9, 59);
    std::vector<std::unique_ptr<tSchEvent>> events;
    for (const int minute : {0, 5})
        events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), TimeFraction(10, minute)));
    tSchedule::Run(Schedule(QStringLiteral("Day"), std::move(events)), true);
    ASSERT_EQ(runs.size(), 1u);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(runs[0]), runOptions[0]);
    const std::shared_ptr<kwa::db::Database> db = kwa::db::Database::open(dataFolder);

    auto held = std::make_unique<kwa::db::Table>(db, QStringLiteral("Pending"));
    held->open(true);
    programClock.now = At(2024, 5, 6, 10, 0);
    window->PollTimerTimer();
    EXPECT_EQ(window->StartedCount(), 1);
    EXPECT_EQ(window->PollTimer->interval(), 100);
    EXPECT_TRUE(window->Lines()[0].startsWith(QStringLiteral("2024/05/06  10:00:00   M  S  Failed")))
        << window->Lines()[0].toStdString();
    EXPECT_TRUE(sessions.starts.empty());
    ASSERT_EQ(answers->messages().size(), 1);
    const QString notStarted = answers->messages().back();
    EXPECT_EQ(notStarted,
        QStringLiteral("Machine M, script S: the scheduled run could not start and has failed: Table Pending is open "
                       "exclusively by another user\nOnce that is mended, run the script by hand if its polls are "
                       "needed; the schedule's next runs go on as planned."));
    EXPECT_EQ(CommLogRows(dataFolder), QStringList {QStringLiteral("M|Failed|") + notStarted});
    held.reset();
    EXPECT_EQ(HistoryLines(), QStringList {QStringLiteral("M|S|Failed")});

    // Another program's row under the number this program's queue, empty
    // now, would have given.
    ASSERT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    db->execute(QStringLiteral("INSERT INTO \"Pending\" (\"HisEvId\") VALUES ('000001')"));
    programClock.now = At(2024, 5, 6, 10, 5);
    window->PollTimerTimer();
    EXPECT_EQ(window->StartedCount(), 2);
    ASSERT_TRUE(PumpUntil([&] { return sessions.starts.size() == 1 && sessions.running == 0; }));
    EXPECT_EQ(sessions.starts[0].EventId, QStringLiteral("000002"));
    window->PollTimerTimer();
    EXPECT_FALSE(window->Schedule());
    EXPECT_TRUE(window->Lines()[1].startsWith(QStringLiteral("2024/05/06  10:05:00   M  S  Successfull")))
        << window->Lines()[1].toStdString();
    EXPECT_EQ(HistoryLines(), (QStringList {QStringLiteral("M|S|Failed"), QStringLiteral("M|S|Successful")}));
    EXPECT_EQ(answers->messages().size(), 1);
    // The other program's row is its own still.
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 1);
    delete window;
}

// Keeps each started session's event, so that the test ends it later.
class TKeptSessions : public TStandInSessions
{
public:
    std::vector<std::pair<std::shared_ptr<tHistoryEvent>, QString>> kept;
    void StartNewSessionHistory(std::unique_ptr<tMachine> machine, std::unique_ptr<tHistoryEvent> event) override
    {
        std::shared_ptr<tHistoryEvent> copy(CloneObject<tHistoryEvent>(event.get()).release());
        copy->Callback = event->Callback;
        kept.emplace_back(copy, machine->CommPort());
        TStandInSessions::StartNewSessionHistory(std::move(machine), std::move(event));
    }
};

// Closing the window while its events are pending: the completions that come
// later reach nothing freed.
TEST_F(ScheduleRunTest, ClosingTheWindowWhileEventsArePendingDetachesThem)
{
    TKeptSessions kept;
    kept.hold = true;
    SetSessionStarter(&kept);
    MachineWithScript(QStringLiteral("M1"), QStringLiteral("Two"), 2);
    programClock.now = At(2024, 2, 29, 12, 0);
    std::vector<std::unique_ptr<tSchEvent>> events;
    events.push_back(Event(QStringLiteral("M1"), QStringLiteral("Two"), TimeFraction(11, 0)));
    std::unique_ptr<tSchedule> schedule = Schedule(QStringLiteral("Leap"), std::move(events));
    schedule->RunMode = RmListNow;
    tSchedule::Run(std::move(schedule), false);
    ASSERT_EQ(runs.size(), 1u);

    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(runs[0]), runOptions[0]);
    window->PollTimerTimer();
    ASSERT_EQ(window->StartedCount(), 1);
    ASSERT_EQ(kept.kept.size(), 1u);
    QPointer<TfmSchedule> alive(window);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive);

    // The sessions end after the window is gone: the schedule, its event and
    // its script were freed, and the completions must not reach them.
    kept.hold = false;
    kept.End(kept.kept[0].first, kept.kept[0].second);
    ASSERT_TRUE(PumpUntil([&] { return kept.kept.size() == 2 && kept.running == 0; }));
    EXPECT_TRUE(HistoryQueue().GetPendingList().isEmpty());
    SetSessionStarter(&sessions);
}

// An older copy of the data folder put in place while a run's first poll
// runs, the copy holding another machine's poll pending under the number of
// the run's own: every pending row of the copy runs once, every event of the
// run runs, and the schedule's event ends with nothing left pending.
TEST_F(ScheduleRunTest, AnOlderCopyPutInPlaceDuringARunKeepsEveryRowAndEveryEvent)
{
    TKeptSessions kept;
    SetSessionStarter(&kept);
    const QString port = QStringLiteral("Direct to COM1");
    MachineWithScript(QStringLiteral("M"), QStringLiteral("S"), 4);
    AddMachine(QStringLiteral("OTHER"), port);
    // The copy: another PC's poll of OTHER pending under 000001. Here it is
    // cancelled afterwards.
    HistoryQueue().SetPortBusy(port, true);
    ASSERT_EQ(Queue(*FindMachine(QStringLiteral("OTHER"))), QStringLiteral("000001"));
    const QString copy = dataFolder + QStringLiteral(".copy");
    CopyDataFolder(dataFolder, copy);
    HistoryQueue().CancelMachine(QStringLiteral("OTHER"));
    HistoryQueue().SetPortBusy(port, false);

    programClock.now = At(2024, 5, 6, 10, 4);
    std::vector<std::unique_ptr<tSchEvent>> events;
    events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), TimeFraction(10, 5)));
    tSchedule::Run(Schedule(QStringLiteral("Day"), std::move(events)), true);
    ASSERT_EQ(runs.size(), 1u);
    auto *window = new TfmSchedule;
    window->SetSchedule(std::move(runs[0]), runOptions[0]);
    kept.hold = true;
    programClock.now = At(2024, 5, 6, 10, 5);
    window->PollTimerTimer();
    ASSERT_EQ(kept.kept.size(), 1u);
    ASSERT_EQ(kept.kept[0].first->HisEvId, QStringLiteral("000001"));
    ASSERT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 4);

    const QString old = dataFolder + QStringLiteral(".old");
    ASSERT_TRUE(QDir().rename(dataFolder, old));
    ASSERT_TRUE(QDir().rename(copy, dataFolder));
    kept.hold = false;
    kept.End(kept.kept[0].first, kept.kept[0].second);
    ASSERT_TRUE(PumpUntil([&] { return kept.running == 0 && HistoryQueue().GetPendingList().isEmpty(); }));
    window->PollTimerTimer();
    EXPECT_FALSE(window->Schedule());
    EXPECT_TRUE(window->Lines()[0].contains(QStringLiteral("M  S  Successfull"))) << window->Lines()[0].toStdString();

    QStringList started;
    for (const TStandInSessions::Start &start : kept.starts)
        started << start.MachineId + QLatin1Char(' ') + start.ItemName;
    EXPECT_EQ(started,
        (QStringList {QStringLiteral("M Financial"), QStringLiteral("OTHER Financial"), QStringLiteral("M PLU"),
            QStringLiteral("M Financial"), QStringLiteral("M PLU")}));
    EXPECT_EQ(CountRows(dataFolder, QStringLiteral("Pending")), 0);
    QStringList history = HistoryLines();
    history.sort();
    EXPECT_EQ(history,
        (QStringList {QStringLiteral("M|S|Successful"), QStringLiteral("M|S|Successful"),
            QStringLiteral("M|S|Successful"), QStringLiteral("M|S|Successful"),
            QStringLiteral("OTHER|Prompted|Successful")}));
    EXPECT_TRUE(answers->messages().isEmpty()) << answers->messages().join(QLatin1Char('\n')).toStdString();
    SetSessionStarter(&sessions);
    delete window;
}

} // namespace
