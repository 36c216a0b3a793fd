#pragma once

#include "app/auto_schedule_window.h"
#include "app/auto_set_browser.h"
#include "app/calendar_files.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimeEdit;
class TAHListBox;

// The "Schedule Calendar" window (TfrmCalendar): 61 days as a month calendar
// on which the user puts schedules, coloured by the combination each day
// holds, with the auto-schedule sets laid over them. It edits the calendar,
// colour and auto-set lines in place.
class TfrmCalendar : public QDialog
{
    Q_OBJECT

public:
    static constexpr int Days = 61;
    static constexpr int BarColor = 14084567;
    static constexpr int White = 16777215;

    TfrmCalendar(QStringList &autoSets, QStringList &colors, const QStringList &ids, QStringList &calendar,
        double today, QWidget *parent = nullptr);
    ~TfrmCalendar() override;

    // Runs the window modally; the lists hold the edited lines afterwards.
    static void Execute(QStringList &autoSets, QStringList &colors, const QStringList &ids, QStringList &calendar,
        QWidget *parent = nullptr);

    double WindowStart() const { return m_windowStart; }
    TSchedSet Manual(int slot) const { return m_manual[size_t(slot)]; }
    TSchedSet Shown(int slot) const { return m_shown[size_t(slot)]; }
    QStringList ShownIds(int slot) const;
    // The colour a day cell shows now (Windows value).
    int DayColor(int slot) const;
    int SelectedDay() const { return m_selectedDay; }
    // The grid cell of a day slot (row, column), or (-1, -1).
    std::pair<int, int> CellOfDay(int slot) const;
    int GridHeight() const;

    // The user's operations (drag and drop, clicks and menus end here).
    void DropScheduleOnDay(const QString &id, int slot);
    void ClickDay(int slot);
    void CloseDayList();
    void MoveSelectedSchedule(const QString &id, int toSlot);
    void DayListCopy();
    void DayListCut();
    void DayListDelete();
    void DayListPaste();
    void DayListAutoSchedule();
    void GridCopy(int slot);
    void GridCut(int slot);
    void GridPaste(int slot);
    void GridSetColorScheme(int slot);
    void btnClearClick();
    void btnNextClick();
    void btnPrevClick();
    void btnAutoSetsClick();
    void ShowColorBrowser(bool show);
    void ShowColorLine(int k);
    void btnChangeColorClick();
    void btnDeleteSetClick();
    int ColorLineShown() const { return m_colorLine; }
    // Back to the 61 days from today (the window became active).
    void Reactivate();
    // Line 1 to today, an only line removed, "Start Time" written.
    void Finish();

    // Asks for a colour (Windows value); none when cancelled. Tests replace it.
    std::function<std::optional<int>(int current)> ChooseColor;

    TAHListBox *lstSchedules;
    TAHListBox *lstSchedulesOnDay;
    QTableWidget *grdCalendar;
    QPushButton *btnPrev;
    QPushButton *btnNext;
    QPushButton *btnClear;
    QPushButton *btnAutoSets;
    QPushButton *btnShowBrowser;
    QPushButton *btnExit;
    QTimeEdit *tmStartTime;
    QGroupBox *gbColorBrowser;
    QLineEdit *edtColorSet;
    TAHListBox *lstColorSet;
    QLabel *pnlColorSample;
    QPushButton *btnPrevSet;
    QPushButton *btnNextSet;
    QPushButton *btnChangeColor;
    QPushButton *btnDeleteSet;
    TfrmAutoSchedule *AutoSchedule;
    TAutoBrowser *AutoBrowser;
    QString HeldSchedule;
    std::optional<TSchedSet> HeldDay;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    void RebuildDays();
    void StoreCalendarDays();
    void LayOutDays();
    void PaintDays();
    int ColorForDay(int slot);
    void PruneColors();
    void DayChanged(int slot);
    void FillDayList();
    std::optional<int> CheckedColor(int current);
    TSchedSet SetOfText(const QString &ids) const;
    int ColorLineIndex(const TSchedSet &set) const;
    int SlotAt(const QPoint &viewportPos) const;

    QStringList &m_autoSets;
    QStringList &m_colors;
    QStringList m_ids;
    QStringList &m_calendar;
    double m_today;
    double m_windowStart;
    std::array<TSchedSet, Days> m_manual;
    std::array<TSchedSet, Days> m_shown;
    std::array<std::pair<int, int>, Days> m_cells;
    int m_rows = 0;
    int m_selectedDay = -1;
    int m_colorLine = 0;
    QMenu *m_dayMenu;
    QMenu *m_gridMenu;
    int m_menuSlot = -1;
};

// The Setup Menu's "&Calendar": reads the three calendar files of the data
// folder, drops the auto-set lines that name no stored schedule, shows the
// calendar window and writes the files back.
void EditCalendarFiles(QWidget *parent);
