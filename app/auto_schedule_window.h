#pragma once

#include "app/calendar_files.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>

class QCheckBox;
class QDateEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TAHListBox;

// The "Auto Schedule options" dialog (TfrmAutoSchedule): one recurring set
// of schedules. On OK its line is appended to the auto-set lines.
class TfrmAutoSchedule : public QDialog
{
    Q_OBJECT

public:
    TfrmAutoSchedule(QStringList &autoSets, QWidget *parent = nullptr);

    // Presets: all schedules, the set's names, the kind (1 daily, 2 weekly,
    // 3 monthly) with its n and days, the dates.
    void Preset(const QStringList &allIds, const QStringList &set, const TAutoSet &options);
    // Adds a name to the set in alphabetical order, once (without case).
    void AddToSet(const QString &id);
    void RemoveSelected();
    void ClearSet();
    QStringList CurrentSet() const;
    void SetKind(int kind);
    // The line OK would append, or the error it would show.
    void btnOkClick();

    TAHListBox *lstAvailable;
    TAHListBox *lstCurrentSet;
    QPushButton *btnAdd;
    QPushButton *btnRemove;
    QRadioButton *rbDaily;
    QRadioButton *rbWeekly;
    QRadioButton *rbMonthly;
    QRadioButton *rbEveryday;
    QRadioButton *rbWeekday;
    QRadioButton *rbEvery;
    QSpinBox *spnEveryDays;
    QSpinBox *spnEveryWeeks;
    QSpinBox *spnDate;
    std::array<QCheckBox *, 7> cbDays;
    QDateEdit *dtStart;
    QDateEdit *dtEnd;
    QPushButton *btnOk;
    QPushButton *btnCancel;

private:
    void UpdateOptions();
    QStringList &m_autoSets;
};
