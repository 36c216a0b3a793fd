/*
 * Drives the windows for running, prompting, editing, listing and printing schedules, mostly by
 * calling their slots directly, so that a timer tick or a button press happens exactly when a test
 * wants it. The fixture supplies a clock the test sets, stored machines and scripts, recorded
 * dialog answers, and hooks that catch the schedules handed on to a run. A test that swaps in its
 * own hooks does so before the window under test calls them. Tests that need the real run windows
 * call RegisterScheduleWindows first, which puts them in place of the catching hook. Checks then
 * read the window's widgets, the schedule or event object, and the stored records.
 */
#include "app/schedule_list_windows.h"
#include "app/schedule_listing.h"
#include "app/schedule_windows.h"
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "core/process_helpers.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_preview.h"
#include "platform/ui/alt_keys.h"
#include "polling/polling_startup.h"
#include "schedule_test_support.h"
#include "tests/support/keyboard_typing.h"
#include "tests/support/window_keys.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

using ScheduleWindowsTest = ScheduleTest;

// The unit follows the size: below 60 seconds the text counts seconds, from 60 whole minutes, from
// 3600 hours and minutes. A count of one is spelled "One" with a singular noun, while zero takes
// the plural.
TEST(CountdownText, ReadsAsTheRunningWindowShowsIt)
{
    struct Case
    {
        qint64 seconds;
        const char *text;
    };
    // Leftover seconds are dropped, not rounded: 119 is one whole minute with 59 over and still
    // reads "One minute." For 3660, one hour leaves 60 seconds, so both parts are spelled "One". A
    // full hour keeps its minutes part, as "0 minutes".
    const Case cases[] = {
        {3900, "One hour and 5 minutes."},
        {3600, "One hour and 0 minutes."},
        {3660, "One hour and One minute."},
        {7200 + 120, "2 hours and 2 minutes."},
        {60, "One minute."},
        {119, "One minute."},
        {600, "10 minutes."},
        {45, "45 seconds."},
        {0, "0 seconds."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CountdownText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

// Checks one tick of a run window whose event is still ahead: the text shows the time left, and
// the timer takes an interval that suits it.
TEST_F(ScheduleWindowsTest, TheRunningWindowCountsDownAndWaitsAtMostTwentySeconds)
{
    struct Case
    {
        double now;
        double eventTime;
        const char *text;
        int interval;
    };
    // At 10:00:00 the event is 65 minutes off and the interval is the 20 second cap. At 10:00:50
    // the wait is 2 hours 1 minute, but the clock's next full minute is 10 seconds away, so the
    // interval is 10000. With 45 seconds left the window ticks once a second.
    const Case cases[] = {
        {At(2024, 1, 31, 10, 0, 0), TimeFraction(11, 5), "One hour and 5 minutes.", 20000},
        {At(2024, 1, 31, 10, 0, 50), TimeFraction(12, 1, 50), "2 hours and One minute.", 10000},
        {At(2024, 1, 31, 10, 0, 15), TimeFraction(10, 1, 0), "45 seconds.", 1000},
    };
    for (const Case &c : cases) {
        // The tick reads this clock, and ComputeNextRuns below gets the same moment, so the
        // countdown is exactly the event time less c.now.
        programClock.now = c.now;
        std::vector<std::unique_ptr<tSchEvent>> events;
        events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), c.eventTime));
        std::unique_ptr<tSchedule> schedule = Schedule(QStringLiteral("X"), std::move(events));
        schedule->ComputeNextRuns(c.now);
        TfmSchedule window;
        // The window lives on the stack; deleting itself on close would free memory it does not
        // own on the heap.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.SetSchedule(std::move(schedule), {});
        window.PollTimerTimer();
        EXPECT_EQ(window.lbNextPollTime->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(window.PollTimer->interval(), c.interval) << c.text;
        // The waiting event is the highlighted row, and nothing has started because its time has
        // not come.
        EXPECT_EQ(window.lbSchedule->currentRow(), 0);
        EXPECT_EQ(window.StartedCount(), 0);
    }
}

// With no event to wait for, the first tick must let the schedule go and stop the timer, or the
// window would tick on with nothing to do.
TEST_F(ScheduleWindowsTest, AScheduleWithoutEventsIsReleasedOnTheFirstTick)
{
    TfmSchedule window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.SetSchedule(Schedule(QStringLiteral("Empty")), {});
    ASSERT_TRUE(window.Schedule());
    window.PollTimerTimer();
    EXPECT_FALSE(window.Schedule());
    EXPECT_FALSE(window.PollTimer->isActive());
}

// Covers both ways out of the prompt: left alone, it hands its schedule to the RunWindow hook when
// the count runs out; declined, it hands on nothing.
TEST_F(ScheduleWindowsTest, TheOverduePromptRunsAfterOneHundredSecondsOrIsDeclined)
{
    // Allocated with new because the prompt deletes itself when done. The QPointer turns null at
    // that moment, which is how the test sees it.
    auto prompt = new TfrmOvedueSched(Schedule(QStringLiteral("Late")));
    QPointer<TfrmOvedueSched> alive(prompt);
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Schedule Overdue"));
    EXPECT_EQ(prompt->lblScheduleId->text(), QStringLiteral("Late"));
    EXPECT_EQ(prompt->lblTimeLeft->text(), QStringLiteral("000"));
    prompt->show();
    // The count begins at 100, so 99 ticks leave "1" and the hundredth starts the run. Stopping
    // one short proves the run does not start early.
    for (int i = 0; i < 99; ++i)
        prompt->TheTimerTimer();
    EXPECT_EQ(prompt->lblTimeLeft->text(), QStringLiteral("1"));
    EXPECT_TRUE(runs.empty());
    prompt->TheTimerTimer();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->ScheduleId, QStringLiteral("Late"));
    // The flag tells a run the calendar brought about from one a user started.
    EXPECT_TRUE(runs[0]->StartedByCalendar);
    // A deferred delete normally waits for an event loop, and none runs here, so the pending
    // deletions are carried out by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);

    auto declined = new TfrmOvedueSched(Schedule(QStringLiteral("Skip")));
    declined->show();
    QTest::mouseClick(declined->btnDoNotRun, Qt::LeftButton);
    // Still the one run of the first prompt; the declined schedule added none.
    EXPECT_EQ(runs.size(), 1u);
}

// --- editors --------------------------------------------------------------------------------

TEST_F(ScheduleWindowsTest, TheScheduleEditorChecksBeforeItStores)
{
    // Walks one editor through its refusals in turn, then through an accept. The schedule passed
    // in must stay as it was until that accept.
    tSchedule schedule(nullptr);
    schedule.ScheduleId = QStringLiteral("Mine");
    // The list of used ids holds the schedule's own id too, so the editor has to let "Mine"
    // through at the end while refusing "Other".
    TfmScheduleMaint editor(schedule, {QStringLiteral("Mine"), QStringLiteral("Other")});
    EXPECT_EQ(editor.edtScheduleId->maxLength(), 31);
    EXPECT_FALSE(editor.edtFileName->isEnabled());

    editor.btnAcceptClick();
    ASSERT_EQ(answers->prompts().size(), 1);
    EXPECT_TRUE(answers->prompts().last().text.startsWith(QStringLiteral("This schedule contains no events.")));

    // Events are added in a series that ends with a cancel.
    int maints = 0;
    // Works on a copy of the current hooks, so that just EventMaint changes. The former set comes
    // back from SetScheduleUi and is restored below.
    TScheduleUi ui = ScheduleUi();
    ui.EventMaint = [&maints](tSchEvent &event) {
        // The third call answers as a cancel, which ends the series; without it the add button
        // would keep asking for events.
        if (++maints > 2)
            return false;
        // Gives M2 on the first call and M1 on the second, so the order of adding is the reverse
        // of the order by name.
        event.MachineId = QStringLiteral("M%1").arg(3 - maints);
        event.ScriptId = QStringLiteral("S");
        event.SetTime(TimeFraction(8, 0));
        return true;
    };
    TScheduleUi old = SetScheduleUi(ui);
    editor.btnAddEventClick();
    EXPECT_EQ(maints, 3);
    ASSERT_EQ(editor.lbEvents->count(), 2);
    // Both events are at 08:00, and M1, although added second, is shown first: the list is sorted,
    // not kept in order of adding.
    EXPECT_TRUE(editor.lbEvents->item(0)->text().startsWith(QStringLiteral("M1 ")));

    editor.cbAutoExport->click();
    EXPECT_TRUE(editor.edtFileName->isEnabled());
    editor.btnAcceptClick();
    EXPECT_EQ(answers->prompts().last().text,
        QStringLiteral("You must have a filename selected if you plan on using Auto Export."));
    // An empty name is refused, not turned into ".txt".
    editor.edtFileNameExit();
    EXPECT_EQ(editor.edtFileName->text(), QString());
    editor.edtFileName->setText(QStringLiteral("polls"));
    editor.edtFileNameExit();
    EXPECT_EQ(editor.edtFileName->text(), QStringLiteral("polls.txt"));
    // A name that already has an extension is left alone, upper case included; just a bare name
    // such as "polls" gains ".txt".
    editor.edtFileName->setText(QStringLiteral("polls.CSV"));
    editor.edtFileNameExit();
    EXPECT_EQ(editor.edtFileName->text(), QStringLiteral("polls.CSV"));

    editor.edtScheduleId->clear();
    editor.btnAcceptClick();
    EXPECT_EQ(answers->prompts().last().text, QStringLiteral("Schedule ID required"));
    EXPECT_EQ(answers->prompts().last().type, kwa::ui::DialogType::Warning);
    // Differs from the used id "Other" in case alone, so the comparison must ignore case.
    editor.edtScheduleId->setText(QStringLiteral("OTHER"));
    editor.btnAcceptClick();
    EXPECT_EQ(answers->prompts().last().text, QStringLiteral("This Schedule Id is already in use."));
    // An id the calendar files cannot keep is refused.
    for (const auto &[id, shown] : {std::pair {QStringLiteral("Łódź"), QStringLiteral("Ł")},
             std::pair {QStringLiteral("Shop\t1"), QStringLiteral("TAB")}}) {
        // The message names the offending character. A tab could not be seen between the quotes,
        // so it is named by the word TAB.
        editor.edtScheduleId->setText(id);
        editor.btnAcceptClick();
        EXPECT_EQ(answers->prompts().last().text,
            QStringLiteral(
                "The Schedule ID cannot hold the character \"%1\" (the calendar files cannot keep it).")
                .arg(shown));
    }
    // The two events sit in the editor's list, but after all these refusals none has reached the
    // schedule.
    EXPECT_EQ(schedule.EventCount(), 0);

    editor.edtScheduleId->setText(QStringLiteral("Mine"));
    // The third export choice is the one stored as AfNewByDateTime.
    editor.rbExportFile[2]->setChecked(true);
    editor.btnAcceptClick();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(schedule.ScheduleId, QStringLiteral("Mine"));
    EXPECT_TRUE(schedule.AutoExport);
    EXPECT_EQ(schedule.FileName, QStringLiteral("polls.CSV"));
    EXPECT_EQ(schedule.AppendFile, AfNewByDateTime);
    ASSERT_EQ(schedule.EventCount(), 2);
    // The schedule keeps the events in the order they were added, M2 then M1, unlike the sorted
    // list on screen.
    EXPECT_EQ(schedule.Event(1)->MachineId, QStringLiteral("M1"));
    SetScheduleUi(old);

    // Thirty-two characters keep thirty-one.
    TfmScheduleMaint second(schedule, {});
    second.edtScheduleId->clear();
    // The field's maximum length of 31 also cuts text set by code, so the last character is lost
    // without a prompt.
    second.edtScheduleId->setText(QString(32, QLatin1Char('x')));
    EXPECT_EQ(second.edtScheduleId->text().size(), 31);
}

// An event can outlive the machine or script it names. The editor says so as it is constructed,
// then insists on both choices before it accepts.
TEST_F(ScheduleWindowsTest, TheEventEditorReportsADeletedMachineAndAsksForOne)
{
    // The returned machine object is dropped at once; what the editor needs are the stored
    // records.
    MachineWithScript(QStringLiteral("M1"), QStringLiteral("S1"));
    tSchEvent event(nullptr);
    event.MachineId = QStringLiteral("Gone");
    event.ScriptId = QStringLiteral("S1");
    TfmSchedEventMaint editor(event);
    ASSERT_EQ(answers->prompts().size(), 1);
    EXPECT_EQ(answers->prompts()[0].text, QStringLiteral("Gone was deleted, select a new machine."));
    // The lost machine id is cleared in the event itself, before any accept, and no other machine
    // is chosen in its place.
    EXPECT_TRUE(event.MachineId.isEmpty());
    EXPECT_EQ(editor.lstMachines->count(), 1);
    EXPECT_TRUE(editor.lstMachines->selectedItems().isEmpty());
    editor.btnAcceptClick();
    EXPECT_EQ(answers->prompts().last().text, QStringLiteral("Machine must be specified"));

    // Choosing a machine fills the script list with that machine's scripts, but selects none, so
    // the next accept still fails.
    editor.lstMachines->setCurrentRow(0);
    ASSERT_EQ(editor.lstScripts->count(), 1);
    editor.btnAcceptClick();
    EXPECT_EQ(answers->prompts().last().text, QStringLiteral("Script must be specified"));
    editor.lstScripts->setCurrentRow(0);
    editor.dtpTime->setTime(QTime(6, 45));
    editor.btnAcceptClick();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(event.MachineId, QStringLiteral("M1"));
    EXPECT_EQ(event.ScriptId, QStringLiteral("S1"));
    EXPECT_NEAR(event.Time(), TimeFraction(6, 45), 1e-9);

    tSchEvent missingScript(nullptr);
    missingScript.MachineId = QStringLiteral("M1");
    missingScript.ScriptId = QStringLiteral("Old");
    TfmSchedEventMaint second(missingScript);
    EXPECT_EQ(answers->prompts().last().text, QStringLiteral("Old was deleted, select a new Script."));
    // A lost script is treated differently from a lost machine: its id stays in the event, and the
    // machine remains selected.
    EXPECT_EQ(missingScript.ScriptId, QStringLiteral("Old"));
    EXPECT_EQ(second.lstMachines->currentItem()->text(), QStringLiteral("M1"));
}

// "Time to Poll" as the user fills it: a click into a part of the time, the
// rest typed on a real keyboard (each ":" as Shift+";", a bare Shift press
// and release around it; the digits from the main keys or the keypad), the
// field left, the event accepted. What is typed is what is kept.
TEST_F(ScheduleWindowsTest, TheTimeTypedIsTheTimeKept)
{
    MachineWithScript(QStringLiteral("M1"), QStringLiteral("S1"));
    // The clicked part decides where typing begins, and earlier parts keep their value: "33:00"
    // from character 3 leaves the hour at 7, and "59" from character 6 changes the seconds alone.
    // A colon closes a part early, so "1:2:3" becomes 01:02:03.
    const struct
    {
        int clickedChar; // the character of "07:00:00" clicked on
        const char *typed;
        QTime kept;
    } cases[] = {
        {0, "19:33:00", QTime(19, 33, 0)},
        {1, "19:33:00", QTime(19, 33, 0)},
        {0, "7:05:09", QTime(7, 5, 9)},
        {0, "1:2:3", QTime(1, 2, 3)},
        {3, "33:00", QTime(7, 33, 0)},
        {4, "45:10", QTime(7, 45, 10)},
        {6, "59", QTime(7, 0, 59)},
        {0, "23:59:59", QTime(23, 59, 59)},
    };
    for (const auto &c : cases) {
        for (const auto keys : {kwa::test::TKeys::MainKeys, kwa::test::TKeys::Keypad}) {
            SCOPED_TRACE(std::string(c.typed) + " from character " + std::to_string(c.clickedChar)
                + (keys == kwa::test::TKeys::Keypad ? " on the keypad" : ""));
            // A fresh event and editor for each round, so that every case starts from 07:00:00
            // with no typing left over.
            tSchEvent event(nullptr);
            event.MachineId = QStringLiteral("M1");
            event.ScriptId = QStringLiteral("S1");
            event.SetTime(TimeFraction(7, 0));
            TfmSchedEventMaint editor(event);
            editor.show();
            editor.activateWindow();
            // Keyboard focus goes to the active window, so the keys must wait until the editor is
            // active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
            auto *text = editor.dtpTime->findChild<QLineEdit *>();
            ASSERT_NE(text, nullptr);
            ASSERT_EQ(text->text(), QStringLiteral("07:00:00"));
            // Just left of the middle of the character clicked on.
            int x = 0;
            // Scans pixel by pixel until the cursor position moves past the clicked character. The
            // pixel before that, x - 1, is the last one that still puts the cursor in front of it;
            // the width bound ends the scan if none is found.
            while (x < text->width() && text->cursorPositionAt(QPoint(x, text->height() / 2)) <= c.clickedChar)
                ++x;
            QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x - 1, text->height() / 2));
            // Focus is reported on the time field, not on the line edit inside it, which passes
            // its focus on.
            ASSERT_EQ(QApplication::focusWidget(), editor.dtpTime);
            kwa::test::TypeAsKeyboard(QLatin1String(c.typed), keys);
            // Tab leaves the field, so the check also covers whatever the field does to its text
            // on losing focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(editor.dtpTime->time().toString(QStringLiteral("HH:mm:ss")).toStdString(),
                c.kept.toString(QStringLiteral("HH:mm:ss")).toStdString());
            editor.btnAcceptClick();
            // The time is kept as a fraction of a day; 1e-9 of a day is under a tenth of a
            // millisecond, so a wrong second cannot slip through.
            EXPECT_NEAR(event.Time(), TimeFraction(c.kept.hour(), c.kept.minute(), c.kept.second()), 1e-9);
        }
    }
}

// Two schedules started at the same minute: their windows open apart, the
// second down and right of the first, so that both are seen.
TEST_F(ScheduleWindowsTest, WindowsOfRunsStartedTogetherOpenApart)
{
    programClock.now = At(2024, 1, 31, 10, 0, 0);
    // Replaces the fixture's RunWindow hook, which would just collect the schedules, with the one
    // that opens real windows.
    RegisterScheduleWindows();
    for (const char *id : {"A", "B", "C"}) {
        std::vector<std::unique_ptr<tSchEvent>> events;
        events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), TimeFraction(12, 0)));
        std::unique_ptr<tSchedule> schedule = Schedule(QString::fromLatin1(id), std::move(events));
        schedule->ComputeNextRuns(programClock.now);
        ScheduleUi().RunWindow(std::move(schedule), {});
    }
    // Closing a window may destroy it, and these pointers then turn null instead of dangling.
    std::vector<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<TfmSchedule *>(widget) && widget->isVisible())
            windows.emplace_back(widget);
    }
    ASSERT_EQ(windows.size(), 3u);
    // Top-level widgets come in no promised order, so the test compares each pair and does not say
    // which window was first.
    EXPECT_NE(windows[0]->pos(), windows[1]->pos());
    EXPECT_NE(windows[0]->pos(), windows[2]->pos());
    EXPECT_NE(windows[1]->pos(), windows[2]->pos());
    for (const QPointer<QWidget> &window : windows) {
        if (window)
            window->close();
    }
}

// A run's machine lookup that cannot open the object database shows its box
// while it holds the machine file's busy flag; the box's own event loop runs
// the tick of a second run window. That tick leaves its run waiting instead of
// waiting for the flag inside the box: the box closes, and the second run
// starts once, after the first has let the file go.
TEST_F(ScheduleWindowsTest, ARunWaitsWhileABoxShownUnderTheMachineFileIsUp)
{
    programClock.now = At(2024, 1, 31, 10, 0, 0);
    MachineWithScript(QStringLiteral("M"), QStringLiteral("S"));
    RegisterScheduleWindows();
    for (const char *id : {"A", "B"}) {
        std::vector<std::unique_ptr<tSchEvent>> events;
        // Both events fall exactly on the clock's 10:00, so each run is due as soon as its window
        // ticks.
        events.push_back(Event(QStringLiteral("M"), QStringLiteral("S"), TimeFraction(10, 0)));
        std::unique_ptr<tSchedule> schedule = Schedule(QString::fromLatin1(id), std::move(events));
        schedule->RunMode = RmListNow;
        tSchedule::Run(std::move(schedule), false);
    }
    QPointer<TfmSchedule> a;
    QPointer<TfmSchedule> b;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<TfmSchedule *>(widget);
        // Passes over other top-level widgets, and run windows that have already released their
        // schedule.
        if (!window || !window->Schedule())
            continue;
        (window->Schedule()->ScheduleId == QLatin1String("A") ? a : b) = window;
    }
    ASSERT_TRUE(a && b);
    // The first run's tick is the test's own call, which sees the lookup's
    // abort; the second window ticks on its timer.
    a->PollTimer->stop();
    // Counts the timer's timeouts in the second window, as proof that it really ticked while the
    // box was up.
    int ticksOfB = 0;
    QObject::connect(b->PollTimer, &QTimer::timeout, [&ticksOfB] { ++ticksOfB; });

    // The object database is closed and its alias gone: the next lookup
    // opens it again and fails.
    CloseSchedFile();
    ClosePollingFiles();
    ASSERT_EQ(ObjectDatabase(), nullptr);
    auto config = kwa::dbconfig::EngineConfig::load();
    // The change reaches the stored configuration at save; deleting the alias from the loaded copy
    // alone would not make the lookup fail.
    ASSERT_TRUE(config.deleteAlias(GetDataAliasName()));
    config.save();

    // Stays at -1 if the box never appears, so the check for more than zero ticks fails then too.
    int ticksInsideTheBox = -1;
    answers->setResponder([&](const kwa::ui::Prompt &) {
        // The user reads the box for a while; the program's timers run.
        const int before = ticksOfB;
        // qWait runs an event loop inside the responder, which lets the second window's timer fire
        // while the first tick is still on the stack.
        QTest::qWait(700);
        ticksInsideTheBox = ticksOfB - before;
        // The data folder is back by the time the box is answered.
        auto restored = kwa::dbconfig::EngineConfig::load();
        restored.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"),
            QStringLiteral("PATH:") + kwa::paths::toWindows(dataFolder));
        restored.save();
        return kwa::ui::Reply(kwa::ui::ModalResult::Ok);
    });
    // A tick that waits inside the box never returns: the test ends there.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        std::fprintf(
            stderr, "A run window's tick waited for the busy flag inside the box: the program hangs\n");
        std::fflush(stderr);
        // Ends the process without unwinding, because the blocked calls further down the stack
        // would never return.
        std::_Exit(1);
    });
    watchdog.start(15000);
    bool aborted = false;
    try {
        // Called directly, so the abort travels straight up to the catch below and does not pass
        // through Qt's event dispatch.
        a->PollTimerTimer();
    } catch (const EAbort &) {
        aborted = true;
    }
    watchdog.stop();
    EXPECT_TRUE(aborted);
    EXPECT_GT(ticksInsideTheBox, 0);
    ASSERT_EQ(answers->messages().size(), 1);
    EXPECT_TRUE(
        answers->messages().front().endsWith(QStringLiteral("Can not find DB.  Program will terminate.")));
    // The second run did not start inside the box, and starts after it.
    ASSERT_TRUE(b);
    EXPECT_TRUE(sessions.starts.empty());
    // The box asked the program to end, and no run queues anything after
    // that; here the program goes on, its quit ended as the end of its main
    // loop ends it.
    b->PollTimer->stop();
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    end.start(0);
    QCoreApplication::exec();
    b->EnablePollTimer();
    EXPECT_TRUE(PumpUntil([&] { return !sessions.starts.empty(); }, 10000));
    // The condition is never true, so this just runs the event loop for 300 ms, long enough for a
    // wrongly repeated start to show up.
    PumpUntil([] { return false; }, 300);
    ASSERT_EQ(sessions.starts.size(), 1u);
    // The one start belongs to B; the aborted run A started no session.
    EXPECT_EQ(sessions.starts[0].SchedId, QStringLiteral("B"));
    EXPECT_EQ(b->StartedCount(), 1);
    EXPECT_EQ(answers->messages().size(), 1);
}

// Takes the list window through editing, duplicating, deleting and choosing, and checks the stored
// schedules next to the rows, since the two must change together.
TEST_F(ScheduleWindowsTest, TheScheduleListKeepsAndChoosesSchedules)
{
    MachineWithScript(QStringLiteral("M1"), QStringLiteral("S1"));
    // Stored out of order, Beta before Alpha, so that the expected rows prove the list sorts by
    // id.
    StoreSchedule(QStringLiteral("Beta"), QStringLiteral("M1"), QStringLiteral("S1"), 0.25);
    StoreSchedule(QStringLiteral("Alpha"), QStringLiteral("M1"), QStringLiteral("S1"), 0.5);
    QStringList edited;
    TScheduleUi ui = ScheduleUi();
    ui.ScheduleMaint = [&edited](tSchedule &schedule, const QStringList &) {
        edited << schedule.ScheduleId;
        // An edited schedule gets "2" added to its id. A duplicate arrives with an empty id, which
        // is how the hook tells it apart and names it "Copy".
        schedule.ScheduleId = schedule.ScheduleId.isEmpty() ? QStringLiteral("Copy") : schedule.ScheduleId + "2";
        return true;
    };
    TScheduleUi old = SetScheduleUi(ui);

    {
        // Maintain: no run choices; a double click edits.
        TfmSchedSelct list(1);
        EXPECT_EQ(list.windowTitle(), QStringLiteral("Schedule List"));
        EXPECT_FALSE(list.btnSelect->isEnabled());
        EXPECT_TRUE(list.rgRunAs->isHidden());
        EXPECT_EQ(list.Ids(), QStringList({"Alpha", "Beta"}));
        EXPECT_EQ(list.lstSchedules->currentRow(), 0);
        list.show();
        QListWidgetItem *item = list.lstSchedules->item(0);
        emit list.lstSchedules->itemDoubleClicked(item);
        EXPECT_EQ(edited, QStringList({"Alpha"}));
        EXPECT_EQ(list.Ids(), QStringList({"Alpha2", "Beta"}));
        // Renaming must move the record: the new id is found and the old one is gone, not left
        // behind as a second schedule.
        EXPECT_TRUE(FindSchedule(QStringLiteral("Alpha2")));
        EXPECT_FALSE(FindSchedule(QStringLiteral("Alpha")));
        EXPECT_TRUE(list.lstSchedules->selectedItems().isEmpty());
        list.btnDeleteClick(); // nothing selected: nothing happens
        EXPECT_EQ(list.Ids().size(), 2);

        list.lstSchedules->setCurrentRow(1);
        list.btnDuplicateClick();
        EXPECT_EQ(edited.last(), QString());
        EXPECT_EQ(list.Ids(), QStringList({"Alpha2", "Beta", "Copy"}));
        ASSERT_TRUE(FindSchedule(QStringLiteral("Copy")));
        // A duplicate loses its id but keeps its events.
        EXPECT_EQ(FindSchedule(QStringLiteral("Copy"))->EventCount(), 1);

        list.lstSchedules->setCurrentRow(0);
        list.btnDeleteClick();
        EXPECT_EQ(list.Ids(), QStringList({"Beta", "Copy"}));
        EXPECT_FALSE(FindSchedule(QStringLiteral("Alpha2")));

        // A schedule gone from the file since the list loaded.
        DeleteSchedule(QStringLiteral("Copy"));
        list.lstSchedules->setCurrentRow(1);
        // The row is still shown, but the record is looked up again on edit. The miss brings a
        // prompt and a reload that drops the stale row.
        list.btnEditClick();
        EXPECT_EQ(answers->prompts().last().text, QStringLiteral("Schedule Copy no longer exists."));
        EXPECT_EQ(list.Ids(), QStringList({"Beta"}));
    }
    {
        // Select: the run mode and offset go with the chosen schedule.
        TfmSchedSelct list(0);
        list.show();
        EXPECT_FALSE(list.rgRunAs->isHidden());
        list.rbRunAs[3]->setChecked(true);
        list.edtIntervalsIn->setText(QStringLiteral("01:30"));
        list.btnSelectClick();
        // Hands the chosen schedule over to the caller, who owns it from here on.
        std::unique_ptr<tSchedule> chosen = list.TakeResult();
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->ScheduleId, QStringLiteral("Beta"));
        EXPECT_EQ(chosen->RunMode, RmScheduledIntervals);
        // The offset is a fraction of a day: 01:30 is 1.5 hours, so 1.5 / 24 = 0.0625.
        EXPECT_NEAR(chosen->RunOffset, 1.5 / 24, 1e-12);
    }
    {
        // A typed digit leaves no blank in the field.
        TfmSchedSelct list(0);
        list.show();
        list.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
        list.edtListIn->clear();
        list.edtListIn->setFocus();
        list.edtListIn->setCursorPosition(0);
        QTest::keyClick(list.edtListIn, Qt::Key_1);
        EXPECT_FALSE(list.edtListIn->displayText().contains(QLatin1Char('_')));
        EXPECT_FALSE(list.edtListIn->displayText().contains(QLatin1Char(' ')));
        // The positions not typed read as zeros, so a single 1 in the first place means ten hours.
        // Typing also selects the run mode the field belongs to.
        EXPECT_EQ(list.edtListIn->displayText(), QStringLiteral("10:00"));
        EXPECT_TRUE(list.rbRunAs[2]->isChecked());
    }
    SetScheduleUi(old);
}

TEST(ScheduleListingBand, GrowsPerEventAndStopsWithTheMoreLineWhenThePageIsFull)
{
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten.append(QStringLiteral("E%1").arg(i));
    struct Case
    {
        int events;
        int pageHeight;
        int listed;
        bool truncated;
        int height;
    };
    // The first event fits in the base height of 31 and each further one adds 17, so ten need 184.
    // At page height 200 the limit is 150: the sixth event passes, as 116 + 34 is not above it,
    // and the seventh stops at 133 + 34 = 167. The band is then 133 + 17 = 150 high.
    const Case cases[] = {
        {0, 1000, 0, false, 31},
        {1, 1000, 1, false, 31},
        {10, 1000, 10, false, 31 + 9 * 17},
        // 31 + 5 * 17 = 116; 116 + 34 > 199 - 50 stops at the sixth event.
        {10, 199, 5, true, 31 + 5 * 17 + 17},
        {10, 200, 6, true, 31 + 6 * 17 + 17},
    };
    for (const Case &c : cases) {
        const TScheduleListingBand band = LayOutScheduleBand(QStringLiteral("S"), true, false, ten.mid(0, c.events), c.pageHeight);
        // The closing "More Events" line is one of the band's lines but no event, so it is taken
        // off the count when the band is truncated.
        EXPECT_EQ(int(band.Lines.size()) - (band.Truncated ? 1 : 0), c.listed) << c.events << " " << c.pageHeight;
        EXPECT_EQ(band.Truncated, c.truncated) << c.events << " " << c.pageHeight;
        EXPECT_EQ(band.Height, c.height) << c.events << " " << c.pageHeight;
        EXPECT_EQ(band.MemoHeight, band.Height - 14);
        EXPECT_EQ(band.AutoExport, QStringLiteral("True"));
        EXPECT_EQ(band.AutoReport, QStringLiteral("False"));
        if (c.truncated) {
            EXPECT_EQ(band.Lines.last(), QStringLiteral("More Events Not Listed."));
        }
    }
}

TEST_F(ScheduleWindowsTest, TheListingPrintsThroughTheReportLayer)
{
    MachineWithScript(QStringLiteral("M1"), QStringLiteral("S1"));
    std::vector<std::unique_ptr<tSchEvent>> events;
    // Minutes run up to 79, which is fine here because TimeFraction only does arithmetic: minute
    // 79 gives 01:19. Eighty events are more than one page holds.
    for (int i = 0; i < 80; ++i)
        events.push_back(Event(QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(0, i)));
    std::unique_ptr<tSchedule> big = Schedule(QStringLiteral("Big"), std::move(events));
    big->AutoExport = true;
    InsertSchedule(*big);
    StoreSchedule(QStringLiteral("Small"), QStringLiteral("M1"), QStringLiteral("S1"), TimeFraction(6, 0));

    // "Gone" was never stored. It is left out without an empty band, so three ids yield two bands.
    const TScheduleListing listing
        = BuildScheduleListing({QStringLiteral("Big"), QStringLiteral("Gone"), QStringLiteral("Small")});
    ASSERT_EQ(listing.Bands.size(), 2u);
    EXPECT_TRUE(listing.Bands[0].Truncated);
    TQrSchedule form(listing);
    const kwa::report::LaidOutReport laid = form.report().Layout();
    const QStringList lines = laid.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Schedule Listing")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Schedule Id\tAuto Export\tAuto Report\tEvents")));
    const QString text = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Big\tTrue\tFalse")));
    EXPECT_TRUE(text.contains(QStringLiteral("More Events Not Listed.")));
    // Cells are joined by tabs, while an event is one cell whose machine and script are padded to
    // 20 characters each so that the times line up.
    EXPECT_TRUE(text.contains(QStringLiteral("Small\tFalse\tFalse\t") + QStringLiteral("M1").leftJustified(20)
        + QLatin1Char(' ') + QStringLiteral("S1").leftJustified(20) + QStringLiteral(" 06:00:00")));

    // The list window previews it.
    int previews = 0;
    // Closes the preview as soon as it opens, so that printing returns without a user, and counts
    // it on the way.
    kwa::report::PreviewHook hook([&previews](kwa::report::ReportPreview &preview) {
        ++previews;
        preview.close();
    });
    TfmSchedSelct list(1);
    list.btnPrintClick();
    EXPECT_EQ(previews, 1);
}

} // namespace

// Every label that captions a field of the schedule editors is the field's
// buddy ("Schedule Id", "Scheduled Events", "Machine to Poll", "Script to
// Use", "Time to Poll"): its Alt key, pressed as the user presses it, puts
// the focus on the field.
TEST_F(ScheduleWindowsTest, TheEditorsCaptionsAreTheirFieldsBuddies)
{
    MachineWithScript(QStringLiteral("M1"), QStringLiteral("S1"));
    tSchedule schedule(nullptr);
    TfmScheduleMaint scheduleEditor(schedule, {});
    tSchEvent event(nullptr);
    event.MachineId = QStringLiteral("M1");
    event.ScriptId = QStringLiteral("S1");
    TfmSchedEventMaint eventEditor(event);
    // Faults of both windows are gathered before the check, so one failure lists every caption
    // concerned.
    QStringList faults;
    // The casts give both list entries the same type; without them the loop's initializer list
    // could not be deduced.
    for (QWidget *window : {static_cast<QWidget *>(&scheduleEditor), static_cast<QWidget *>(&eventEditor)}) {
        window->show();
        // Its Alt keys, as the program gives them when a window shows.
        kwa::ui::giveAltKeys(window);
        // The first helper looks for captions without a buddy, the second for Alt keys that put
        // the focus elsewhere. It needs the window shown and its keys already given, so the order
        // here matters.
        faults << kwa::test::CaptionsWithoutBuddy(*window) << kwa::test::CaptionKeysMissTheirField(*window);
        window->hide();
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}
