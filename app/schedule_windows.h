#pragma once

#include "app/schedule.h"

#include <QDialog>
#include <QStyledItemDelegate>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTimer;

// The time left to the next event as the running window shows it: "One hour
// and ", or h " hours and ", then "One minute.", or m " minutes.", or, under
// a minute, s " seconds.".
QString CountdownText(qint64 secondsLeft);

// The Windows colour value of an event status: 0 black, 1 blue, 2 green,
// 3 maroon, 4 red (black for any other).
int StatusColor(int status);

// The running-schedule window ("Schedule"): lists the run's events in order of
// their next run, starts each when its time has come (at least 100 ms after
// the one before), counts down to the next start, colours each line by its
// event's status and releases the schedule once every event has finished. It
// owns the schedule; closing the window frees it, and detaches every event
// first, so that a completion still pending in the queue reaches nothing.
//
// Each line of lbSchedule holds its text, a TAB and its colour number; the
// line of an event is kept up to date while the schedule is held and stays as
// it was last shown after the release.
class TfmSchedule : public QDialog
{
    Q_OBJECT

public:
    explicit TfmSchedule(QWidget *parent = nullptr);
    ~TfmSchedule() override;

    // Takes the schedule over, fills the list and keeps the run's options;
    // the timer is left to the caller (EnablePollTimer).
    void SetSchedule(std::unique_ptr<tSchedule> schedule, const TScheduleRunOptions &options);
    void EnablePollTimer();

    tSchedule *Schedule() const { return m_schedule.get(); }
    int StartedCount() const { return m_started; }
    // The event of a line while the schedule is held, else null.
    tSchEvent *EventOfLine(int row) const;
    // The lines as they stand (text, TAB, colour).
    QStringList Lines() const;

    // One tick of PollTimer.
    void PollTimerTimer();
    // Closes the window as the program ends: the calendar's runs it has not
    // started stay owed, to be offered at the next start. Closed otherwise
    // (Cancel, the window's own close), the user has declined them.
    void CloseAtProgramEnd();
    // An event's script has finished.
    void SchEventCallBack();
    void btnPrintClick();

    QListWidget *lbSchedule;
    QLabel *lbNextPollTime;
    QPushButton *btnPrint;
    QPushButton *btnCancel;
    QStatusBar *StatusBar;
    QTimer *PollTimer;

private:
    void RefreshLines();
    void ReleaseSchedule();
    bool m_programEnding = false;

    // Shared with the run of an event on the stack (PollTimerTimer), which
    // frees it when it returns should the window go meanwhile.
    std::shared_ptr<tSchedule> m_schedule;
    // The event whose run is on the stack, or none.
    tSchEvent *m_running = nullptr;
    std::vector<tSchEvent *> m_lineEvents;
    int m_started = 0;
    TScheduleRunOptions m_options;
};

// Draws a line of the running window: the text before the TAB in the colour
// after it, on yellow when selected.
class TScheduleLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The "Schedule Overdue" prompt: runs the schedule after 100 seconds unless
// the user declines. It owns the schedule until it runs it.
class TfrmOvedueSched : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmOvedueSched(std::unique_ptr<tSchedule> schedule, QWidget *parent = nullptr);
    ~TfrmOvedueSched() override;

    int Count() const { return m_count; }
    tSchedule *Schedule() const { return m_schedule.get(); }

    // One tick of TheTimer.
    void TheTimerTimer();
    void btnRunClick();
    void btnDoNotRunClick();
    // Closes the prompt as the program ends: the runs it offers for later
    // stay owed. Closed otherwise, the prompt is "Do Not Run".
    void CloseAtProgramEnd();

    QLabel *lblScheduleId;
    // The calendar's runs the offer stands for, one date and time a line.
    QLabel *lblMissed;
    QLabel *lblTimeLeft;
    QPushButton *btnRun;
    QPushButton *btnDoNotRun;
    QTimer *TheTimer;

private:
    std::unique_ptr<tSchedule> m_schedule;
    int m_count = 100;
    bool m_programEnding = false;
};

// Closes every running-schedule window and overdue prompt as the program
// ends (the calendar's runs they have not started are offered at the next
// start).
void CloseScheduleWindowsAtProgramEnd();

// Fills the window hooks of the schedules (running window, overdue prompt,
// schedule list and editors).
void RegisterScheduleWindows();
