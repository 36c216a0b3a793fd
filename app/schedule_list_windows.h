#pragma once

#include "app/schedule.h"

#include <QDialog>

#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTimeEdit;

// The "Schedule List" (TfmSchedSelct): mode 0 chooses a schedule and how to
// run it, mode 1 only keeps the schedules (add, edit, delete, duplicate, the
// listing). Every button fetches its schedule afresh from the schedule file;
// one that is gone by then is reported and its id taken off the list.
class TfmSchedSelct : public QDialog
{
    Q_OBJECT

public:
    explicit TfmSchedSelct(int mode, QWidget *parent = nullptr);
    ~TfmSchedSelct() override;

    int Mode() const { return m_mode; }
    // The chosen schedule (mode 0, after "&Select"); the caller takes it.
    std::unique_ptr<tSchedule> TakeResult() { return std::move(m_result); }
    QStringList Ids() const;

    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnDuplicateClick();
    void btnSelectClick();
    void btnCancelClick();
    void btnPrintClick();

    QListWidget *lstSchedules;
    QPushButton *btnAdd;
    QPushButton *btnEdit;
    QPushButton *btnDelete;
    QPushButton *btnDuplicate;
    QPushButton *btnSelect;
    QPushButton *btnCancel;
    QPushButton *btnPrint;
    QPushButton *btnHelp;
    QGroupBox *rgRunAs;
    QRadioButton *rbRunAs[4];
    QLineEdit *edtListIn;
    QLineEdit *edtIntervalsIn;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString SelectedId() const;
    std::unique_ptr<tSchedule> FetchSelected();
    void AddId(const QString &id);
    int RunIndex() const;
    void SetRunIndex(int index);
    void ShowFieldColours();
    void FillBlanks(QLineEdit *edit);

    int m_mode;
    std::unique_ptr<tSchedule> m_result;
};

// "Schedule Maintenance" (TfmScheduleMaint): the identity, options and events
// of one schedule. It works on copies and stores into the schedule only on
// accept.
class TfmScheduleMaint : public QDialog
{
    Q_OBJECT

public:
    TfmScheduleMaint(tSchedule &schedule, const QStringList &idsInUse, QWidget *parent = nullptr);
    ~TfmScheduleMaint() override;

    void btnAddEventClick();
    void btnEditEventClick();
    void btnDeleteEventClick();
    void btnBrowseClick();
    void btnAcceptClick();
    // Leaving the file name field.
    void edtFileNameExit();

    QLineEdit *edtScheduleId;
    QCheckBox *cbAutoExport;
    QCheckBox *cbAutoReport;
    QLineEdit *edtFileName;
    QPushButton *btnBrowse;
    QGroupBox *rgExportFile;
    QRadioButton *rbExportFile[3];
    QListWidget *lbEvents;
    QPushButton *btnAddEvent;
    QPushButton *btnEditEvent;
    QPushButton *btnDeleteEvent;
    QPushButton *btnAccept;
    QPushButton *btnCancel;
    QPushButton *btnHelp;

private:
    void AddEventLine(std::unique_ptr<tSchEvent> event);
    void SortLines(const tSchEvent *select);
    void EnableExport();

    tSchedule &m_schedule;
    QStringList m_ids;
    std::vector<std::unique_ptr<tSchEvent>> m_events; // in line order
};

// "Scheduled Event" (TfmSchedEventMaint): machine, script and time of one
// event.
class TfmSchedEventMaint : public QDialog
{
    Q_OBJECT

public:
    explicit TfmSchedEventMaint(tSchEvent &event, QWidget *parent = nullptr);
    ~TfmSchedEventMaint() override;

    void btnEditMachinesClick();
    void btnEditScriptsClick();
    void btnAcceptClick();

    QListWidget *lstMachines;
    QListWidget *lstScripts;
    QTimeEdit *dtpTime;
    QPushButton *btnEditMachines;
    QPushButton *btnEditScripts;
    QPushButton *btnAccept;
    QPushButton *btnCancel;
    QPushButton *btnHelp;

private:
    void FillMachines();
    void FillScripts(const QString &machineId);
    bool SelectText(QListWidget *list, const QString &text);

    tSchEvent &m_event;
};
