/*
 * Runs a schedule's events at their times in a window, and prompts for a schedule whose time has
 * passed. TfmSchedule sorts the events into list rows and starts them in that order from a
 * single-shot timer that its ticks rearm; once the events have finished it lets the schedule go.
 * TfrmOvedueSched counts down and hands its schedule to tSchedule::Run unless it is closed first.
 * RegisterScheduleWindows supplies the functions that open these windows and the editing dialogs.
 * Closing TfmSchedule early declines the calendar runs not yet started, unless m_programEnding was
 * set beforehand.
 */
#include "app/schedule_windows.h"

#include "app/calendar_files.h"
#include "app/calendar_scheduler.h"
#include "app/clock.h"
#include "app/schedule_list_windows.h"
#include "core/value_formats.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/window_front.h"
#include "polling/polling_loop.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Red is in the lowest byte and blue in the third, the reverse of the usual RGB notation: 0x000080
// gives QColor(128, 0, 0), maroon, and 0xFF0000 gives pure blue.
QColor FromWindowsColor(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The user has declined the calendar's runs of these events. Called as a
// window goes: a record that cannot be written is told, not thrown.
void DeclineCalendarRuns(const QString &scheduleId, const std::vector<tSchEvent *> &events)
{
    // The call comes from a destructor, where an escaping exception would end the program.
    try {
        QStringList keys;
        for (const tSchEvent *event : events) {
            if (event && event->Status == SsPending)
                keys += event->CalendarRunKeys(scheduleId);
        }
        CalendarRunsDealtWith(keys);
    } catch (const std::exception &error) {
        kwa::ui::postMessage(QString::fromUtf8(error.what()));
    }
}

} // namespace

// Seconds show only below one minute, and negative input counts as 0. So 59 gives "59 seconds.",
// 65 gives "One minute.", 3600 gives "One hour and 0 minutes." and 7325 gives "2 hours and 2
// minutes.".
QString CountdownText(qint64 secondsLeft)
{
    if (secondsLeft < 0)
        secondsLeft = 0;
    const qint64 h = secondsLeft / 3600;
    const qint64 m = (secondsLeft % 3600) / 60;
    const qint64 s = secondsLeft % 60;
    QString text;
    if (h == 1)
        text = QStringLiteral("One hour and ");
    else if (h > 1)
        text = QString::number(h) + QStringLiteral(" hours and ");
    if (m == 1)
        text += QStringLiteral("One minute.");
    else if (h != 0 || m != 0)
        text += QString::number(m) + QStringLiteral(" minutes.");
    else
        text += QString::number(s) + QStringLiteral(" seconds.");
    return text;
}

// The values have blue in the high byte, as FromWindowsColor expects. They travel as decimal text
// at the end of a list line and are read back by TScheduleLineDelegate::paint. A status without
// its own case is black.
int StatusColor(int status)
{
    switch (status) {
    case SsInProcess:
        return 0xFF0000; // blue
    case SsSuccessful:
        return 0x008000; // green
    case SsPartial:
        return 0x000080; // maroon
    case SsFailed:
        return 0x0000FF; // red
    default:
        return 0; // black
    }
}

// --- TfmSchedule ----------------------------------------------------------------------------

TfmSchedule::TfmSchedule(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmSchedule"));
    setWindowTitle(QStringLiteral("Schedule"));
    // Closing destroys the window, so it must be created with new, and the destructor is where an
    // early close is dealt with.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("Next Poll in: "), this);
    caption->setObjectName(QStringLiteral("lblNextPoll"));
    lbNextPollTime = new QLabel(this);
    lbNextPollTime->setObjectName(QStringLiteral("lbNextPollTime"));
    top->addWidget(caption);
    top->addWidget(lbNextPollTime, 1);
    layout->addLayout(top);

    lbSchedule = new QListWidget(this);
    lbSchedule->setObjectName(QStringLiteral("lbSchedule"));
    lbSchedule->setUniformItemSizes(true);
    lbSchedule->setItemDelegate(new TScheduleLineDelegate(lbSchedule));
    lbSchedule->setMinimumWidth(520);
    layout->addWidget(lbSchedule, 1);

    auto *buttons = new QHBoxLayout;
    btnPrint = new QPushButton(QStringLiteral("&Print"), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch(1);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    layout->addWidget(StatusBar);

    PollTimer = new QTimer(this);
    PollTimer->setObjectName(QStringLiteral("PollTimer"));
    // One tick per start: PollTimerTimer picks the next interval itself, and leaving it without a
    // start ends the polling.
    PollTimer->setSingleShot(true);
    PollTimer->setInterval(100);
    connect(PollTimer, &QTimer::timeout, this, &TfmSchedule::PollTimerTimer);
    connect(btnPrint, &QPushButton::clicked, this, &TfmSchedule::btnPrintClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::close);
}

TfmSchedule::~TfmSchedule()
{
    // The order matters here: the runs are declined while m_schedule and m_lineEvents are still
    // filled, since ReleaseSchedule empties both. After a finished schedule m_schedule is already
    // null and nothing is declined.
    PollTimer->stop();
    // Closed before its end (Cancel, Escape, the window's close): the user
    // has declined the calendar's runs not started yet; closed as the
    // program ends, they stay owed.
    if (m_schedule && !m_programEnding) {
        // Rows before m_started have been started. The row at m_started may be inside Run at this
        // moment; DeclineCalendarRuns passes over it unless its status is still pending.
        std::vector<tSchEvent *> notStarted;
        for (size_t i = size_t(std::max(m_started, 0)); i < m_lineEvents.size(); ++i)
            notStarted.push_back(m_lineEvents[i]);
        DeclineCalendarRuns(m_schedule->ScheduleId, notStarted);
    }
    ReleaseSchedule();
}

void TfmSchedule::ReleaseSchedule()
{
    if (!m_schedule)
        return;
    // A run that waits on the stack (its queueing, messages dispatched) is
    // stopped; the schedule goes when it has returned.
    if (m_running) {
        // Stop comes before the schedule is dropped. PollTimerTimer holds its own shared pointer
        // during Run, so the event outlives the reset below until that call has returned.
        m_running->Stop(QStringLiteral("its schedule window was closed"), m_programEnding);
        m_running = nullptr;
    }
    // The events' completions that are still queued must reach nothing.
    for (int i = 1; i <= m_schedule->EventCount(); ++i)
        m_schedule->Event(i)->Detach();
    // The size is kept and only the pointers are cleared, so the rows stay on show while
    // EventOfLine returns null for them instead of a dangling pointer.
    m_lineEvents.assign(m_lineEvents.size(), nullptr);
    m_schedule.reset();
}

// Prepares the rows but starts nothing; EnablePollTimer must follow. The window takes the schedule
// over, and a null one leaves an empty list.
void TfmSchedule::SetSchedule(std::unique_ptr<tSchedule> schedule, const TScheduleRunOptions &options)
{
    m_schedule = std::move(schedule);
    m_options = options;
    m_started = 0;
    lbSchedule->clear();
    m_lineEvents.clear();
    if (!m_schedule)
        return;
    setWindowTitle(QStringLiteral("Schedule"));
    // Text and event are sorted as pairs so that row i of the list and m_lineEvents[i] stay the
    // same event. This order is also the order of running, because PollTimerTimer walks the rows
    // from the top; equal lines keep their order in the schedule.
    std::vector<std::pair<QString, tSchEvent *>> lines;
    for (int i = 1; i <= m_schedule->EventCount(); ++i)
        lines.emplace_back(m_schedule->Event(i)->DisplayLine(), m_schedule->Event(i));
    // The list is sorted, and each line begins with its next run.
    std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &line : lines) {
        lbSchedule->addItem(line.first);
        m_lineEvents.push_back(line.second);
    }
    // Adds the colour numbers, which were kept out of the sorting above.
    RefreshLines();
}

void TfmSchedule::EnablePollTimer()
{
    PollTimer->setInterval(100);
    PollTimer->start();
}

// Returns null for a row out of range and also for a valid row once the schedule has been
// released, so callers must check.
tSchEvent *TfmSchedule::EventOfLine(int row) const
{
    if (!m_schedule || row < 0 || row >= int(m_lineEvents.size()))
        return nullptr;
    return m_lineEvents[size_t(row)];
}

QStringList TfmSchedule::Lines() const
{
    QStringList lines;
    for (int i = 0; i < lbSchedule->count(); ++i)
        lines << lbSchedule->item(i)->text();
    return lines;
}

// Rewrites the texts in place and never sorts again, so a changed display line cannot move a row
// away from its entry in m_lineEvents.
void TfmSchedule::RefreshLines()
{
    if (!m_schedule)
        return;
    for (int i = 0; i < lbSchedule->count(); ++i) {
        const tSchEvent *event = EventOfLine(i);
        if (!event)
            continue;
        lbSchedule->item(i)->setText(
            event->DisplayLine() + QLatin1Char('\t') + QString::number(StatusColor(event->Status)));
    }
}

// One step of the run: start the event at m_started if it is due, otherwise show the countdown to
// it. When no row is left to start, wait for the running events and then release the schedule.
void TfmSchedule::PollTimerTimer()
{
    PollTimer->stop();
    const int lines = lbSchedule->count();
    if (m_started >= lines) {
        if (!m_schedule)
            return;
        RefreshLines();
        for (int i = 0; i < lines; ++i) {
            const tSchEvent *event = EventOfLine(i);
            // This relies on the order of the status values: those of unfinished events must lie
            // below SsSuccessful. One such event is enough to look again in 10 seconds.
            if (event && event->Status < SsSuccessful) {
                PollTimer->setInterval(10000);
                PollTimer->start();
                return;
            }
        }
        // The timer is not started again, so this ends the polling. The rows keep their last texts
        // and colours, and closing the window from now on declines nothing.
        ReleaseSchedule();
        lbSchedule->viewport()->update();
        return;
    }
    tSchEvent *event = EventOfLine(m_started);
    const double now = ProgramClock().Now();
    if (!event)
        return;
    // An event whose time has passed is started too. Several due events start one per tick, with
    // 100 ms between the end of one Run call and the next tick.
    if (now >= event->NextRun) {
        // A tick inside an event loop that a holder of a busy flag runs (a
        // box shown while it looks a machine up): the event's run would meet
        // that flag, which is only freed once this tick has returned. The
        // run waits for a later tick; nothing else changes.
        if (kwa::polling::FlagHeldBelow()) {
            PollTimer->setInterval(100);
            PollTimer->start();
            return;
        }
        const int row = m_started;
        // Run can dispatch messages, and the user may close the window meanwhile. The QPointer
        // tells whether this object still exists, keep holds the event's schedule alive, and
        // m_running lets ReleaseSchedule stop the run.
        QPointer<TfmSchedule> self(this);
        const std::shared_ptr<tSchedule> keep = m_schedule;
        m_running = event;
        event->Run(m_options.PrintOption, m_options.ExportOption,
            [self] {
                // The completion can arrive after Run has returned, when the window may be gone.
                if (self)
                    self->SchEventCallBack();
            },
            m_options.AppendFlag, m_options.ExportFileName, m_schedule->StartedByCalendar, m_schedule->ScheduleId);
        // No member may be touched before this check. The second check, on m_schedule, covers a
        // schedule released during Run while the window still exists.
        if (!self)
            return;
        m_running = nullptr;
        if (!m_schedule)
            return;
        // Counted only after Run has returned, so until then the event is still the current row.
        ++m_started;
        if (QListWidgetItem *item = lbSchedule->item(row))
            item->setText(event->DisplayLine() + QLatin1Char('\t') + QString::number(StatusColor(event->Status)));
        PollTimer->setInterval(100);
        PollTimer->start();
        return;
    }
    // The times are in days, so 86400 turns the difference into seconds: 0.001 day is 86.4 and
    // rounds to 86, shown as "One minute.".
    const qint64 left = qint64(std::llround((event->NextRun - now) * 86400.0));
    lbNextPollTime->setText(CountdownText(left));
    lbSchedule->setCurrentRow(m_started);
    if (left < 60) {
        PollTimer->setInterval(1000);
    } else {
        // The tick aims at the next full minute but waits 20 seconds at most: at second 50 it
        // waits 10000 ms, at second 15 the 45000 ms are cut to 20000. With at least 60 seconds
        // left, this wait cannot pass the event's time.
        const int second = DaysToDateTime(now).time().second();
        PollTimer->setInterval(std::min((60 - second) * 1000, 20000));
    }
    PollTimer->start();
}

void TfmSchedule::CloseAtProgramEnd()
{
    // Must be set before close, because the destructor reads it to leave the runs not yet started
    // owed.
    m_programEnding = true;
    close();
}

void TfmSchedule::SchEventCallBack()
{
    RefreshLines();
    lbSchedule->viewport()->update();
    lbSchedule->setFocus();
}

void TfmSchedule::btnPrintClick()
{
    const QStringList lines = Lines();
    // The report is local and the callback captures pointers into it, so layout and printing have
    // to be done before this method returns.
    kwa::report::Report report;
    report.title = windowTitle();
    report.font = lbSchedule->font();
    report.setRowCount(int(lines.size()));
    kwa::report::Band &detail = report.AddBand(kwa::report::BandType::Detail, QStringLiteral("Lines"), 5);
    kwa::report::Label &text = detail.AddLabel(QStringLiteral("Line"), QString(), QRectF(0, 0, 190, 5));
    kwa::report::Report *r = &report;
    detail.beforePrint = [r, &text, lines](kwa::report::Band &, bool &) {
        text.caption = lines.value(r->recordNumber() - 1);
    };
    kwa::report::PrintDirect(report.Layout());
}

void TScheduleLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString line = index.data(Qt::DisplayRole).toString();
    // The last tab is taken, so tabs within the line itself stay in the text. A line ending in a
    // tab and "255" is drawn without that ending, in 0x0000FF, red; a missing or unreadable number
    // gives black.
    const int tab = line.lastIndexOf(QLatin1Char('\t'));
    QString text = line;
    int color = 0;
    if (tab >= 0) {
        text = line.left(tab);
        bool ok = false;
        color = line.mid(tab + 1).toInt(&ok);
        if (!ok)
            color = 0;
    }
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    // Yellow marks the current row, which PollTimerTimer sets to the event it is waiting for.
    painter->fillRect(option.rect, selected ? QColor(Qt::yellow) : option.palette.color(QPalette::Base));
    painter->setPen(FromWindowsColor(color));
    painter->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

// --- TfrmOvedueSched ------------------------------------------------------------------------

TfrmOvedueSched::TfrmOvedueSched(std::unique_ptr<tSchedule> schedule, QWidget *parent)
    : QDialog(parent)
    , m_schedule(std::move(schedule))
{
    setObjectName(QStringLiteral("frmOvedueSched"));
    setWindowTitle(QStringLiteral("Schedule Overdue"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    auto *text1 = new QLabel(
        QStringLiteral("This schedule (or part of this schedule) was not run at it's scheduled time."), this);
    text1->setObjectName(QStringLiteral("lblNotRun"));
    auto *text2 = new QLabel(QStringLiteral("This schedule will automatically run unless 'Do Not Run' is pressed."), this);
    text2->setObjectName(QStringLiteral("lblAutoRun"));
    lblScheduleId = new QLabel(m_schedule ? m_schedule->ScheduleId : QString(), this);
    lblScheduleId->setObjectName(QStringLiteral("lblScheduleId"));
    // Without a schedule, or with no text to show, the label stays hidden. Runs that were left out
    // are told on a line of their own below the missed ones.
    QString missed = m_schedule ? MissedRunsText(m_schedule->MissedRuns) : QString();
    if (m_schedule && m_schedule->LeftOutRuns > 0) {
        missed += QLatin1Char('\n')
            + LeftOutRunsText(m_schedule->LeftOutRuns, m_schedule->LeftOutFrom, TCalendarScheduler::MaxCatchUpDays);
    }
    lblMissed = new QLabel(missed, this);
    lblMissed->setObjectName(QStringLiteral("lblMissed"));
    lblMissed->setVisible(!missed.isEmpty());
    auto *remaining = new QLabel(QStringLiteral("Time Remaining:"), this);
    remaining->setObjectName(QStringLiteral("lblTimeRemaining"));
    // A placeholder until the first tick, one second after the start, writes the real count.
    lblTimeLeft = new QLabel(QStringLiteral("000"), this);
    lblTimeLeft->setObjectName(QStringLiteral("lblTimeLeft"));
    layout->addWidget(text1);
    layout->addWidget(text2);
    layout->addWidget(lblScheduleId);
    layout->addWidget(lblMissed);
    auto *timeRow = new QHBoxLayout;
    timeRow->addWidget(remaining);
    timeRow->addWidget(lblTimeLeft, 1);
    layout->addLayout(timeRow);
    auto *buttons = new QHBoxLayout;
    btnRun = new QPushButton(QStringLiteral("Run"), this);
    btnRun->setObjectName(QStringLiteral("btnRun"));
    btnDoNotRun = new QPushButton(QStringLiteral("Do Not Run"), this);
    btnDoNotRun->setObjectName(QStringLiteral("btnDoNotRun"));
    buttons->addStretch(1);
    buttons->addWidget(btnRun);
    buttons->addWidget(btnDoNotRun);
    layout->addLayout(buttons);

    TheTimer = new QTimer(this);
    TheTimer->setObjectName(QStringLiteral("TheTimer"));
    TheTimer->setInterval(1000);
    connect(TheTimer, &QTimer::timeout, this, &TfrmOvedueSched::TheTimerTimer);
    connect(btnRun, &QPushButton::clicked, this, &TfrmOvedueSched::btnRunClick);
    connect(btnDoNotRun, &QPushButton::clicked, this, &TfrmOvedueSched::btnDoNotRunClick);
    TheTimer->start();
    if (QScreen *screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

TfrmOvedueSched::~TfrmOvedueSched()
{
    // Closed without running ("Do Not Run", Escape, the window's close), the
    // prompt declines the runs it lists and nothing else: those were counted
    // as dealt with when they were offered, so there is nothing more to
    // record; the calendar's runs still ahead are not in the prompt.
}

void TfrmOvedueSched::TheTimerTimer()
{
    // Keeps the count from going below zero and the run from being started a second time.
    if (m_count <= 0)
        return;
    --m_count;
    lblTimeLeft->setText(QString::number(m_count));
    if (m_count == 0) {
        TheTimer->stop();
        // Reaching zero takes the same path as pressing "Run", including the record of the
        // accepted runs.
        btnRunClick();
    }
}

void TfrmOvedueSched::btnRunClick()
{
    // Stopped first, so that no later tick can start the run again while this method is working.
    TheTimer->stop();
    if (m_schedule) {
        // Accepted, the runs it lists are owed again until they start: a
        // program closed before then offers them at its next start. A record
        // that cannot be written is told; the run goes ahead.
        QStringList keys;
        // The keys are built while m_schedule still holds the schedule; the move into Run below
        // leaves it null, and a second call would then only close the prompt.
        for (const double at : m_schedule->MissedRuns)
            keys << CalendarRunKey(m_schedule->ScheduleId, at);
        try {
            CalendarRunsAccepted(keys);
        } catch (const std::exception &error) {
            kwa::ui::postMessage(QString::fromUtf8(error.what()));
        }
        tSchedule::Run(std::move(m_schedule), true);
    }
    close();
}

void TfrmOvedueSched::btnDoNotRunClick()
{
    // The schedule was not handed on, so it is destroyed together with the prompt.
    TheTimer->stop();
    close();
}

void TfrmOvedueSched::CloseAtProgramEnd()
{
    m_programEnding = true;
    // Stops the countdown so that it cannot start the schedule while the program is ending.
    TheTimer->stop();
    close();
}

void CloseScheduleWindowsAtProgramEnd()
{
    // Only visible windows are told. One the user has closed but that is not deleted yet keeps its
    // flag unset, so that close still counts as declining.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<TfmSchedule *>(widget); window && window->isVisible())
            window->CloseAtProgramEnd();
        else if (auto *prompt = qobject_cast<TfrmOvedueSched *>(widget); prompt && prompt->isVisible())
            prompt->CloseAtProgramEnd();
    }
}

// --- hooks ----------------------------------------------------------------------------------

void RegisterScheduleWindows()
{
    TScheduleUi ui;
    ui.RunWindow = [](std::unique_ptr<tSchedule> schedule, const TScheduleRunOptions &options) {
        // A run the user started is the window they work in next, also
        // without a window manager; a run of the calendar leaves the
        // keyboard where the user is: shown without activating, no window
        // manager gives it the keyboard as it maps it. The user reaches it
        // by Return in the main window, as a box posted over it.
        const bool byUser = !schedule->StartedByCalendar;
        // No parent and no owner here: the window frees itself on close. StartedByCalendar was
        // read above because the next line moves the schedule away.
        auto *window = new TfmSchedule(nullptr);
        window->SetSchedule(std::move(schedule), options);
        window->EnablePollTimer();
        kwa::ui::placeApart(window);
        if (!byUser) {
            // This has to be set before show to have an effect.
            window->setAttribute(Qt::WA_ShowWithoutActivating);
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMainWindow *>(widget) && !widget->isHidden()) {
                    kwa::ui::reachByReturnFrom(window, widget);
                    break;
                }
            }
        }
        window->show();
        if (byUser)
            kwa::ui::bringToFront(window);
    };
    ui.OverduePrompt = [](std::unique_ptr<tSchedule> schedule) {
        auto *prompt = new TfrmOvedueSched(std::move(schedule), nullptr);
        // It stands on the main window, so that the main window, shown or
        // activated after it (at the start), never covers it.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow *>(widget) && !widget->isHidden()) {
                kwa::ui::standOn(prompt, widget);
                break;
            }
        }
        prompt->show();
        // It runs the schedule unless someone says no: it must be seen.
        kwa::ui::bringToFront(prompt);
    };
    ui.ScheduleList = [](int mode) -> std::unique_ptr<tSchedule> {
        // The dialog lives on the stack, so the chosen schedule is moved out before the dialog is
        // destroyed; the result is null if none was chosen.
        TfmSchedSelct window(mode, QApplication::activeWindow());
        window.exec();
        return window.TakeResult();
    };
    ui.ScheduleMaint = [](tSchedule &schedule, const QStringList &ids) {
        // The dialog works on the caller's schedule by reference; true means its changes were
        // accepted.
        TfmScheduleMaint window(schedule, ids, QApplication::activeWindow());
        return window.exec() == QDialog::Accepted;
    };
    ui.EventMaint = [](tSchEvent &event) {
        TfmSchedEventMaint window(event, QApplication::activeWindow());
        return window.exec() == QDialog::Accepted;
    };
    SetScheduleUi(std::move(ui));
}
