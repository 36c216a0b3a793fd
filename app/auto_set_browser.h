#pragma once

#include "app/calendar_files.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TAHListBox;
class TfrmAutoSchedule;

// The "Auto scheduled sets browser" (TAutoBrowser).
class TAutoBrowser : public QDialog
{
    Q_OBJECT

public:
    TAutoBrowser(QStringList &autoSets, TfrmAutoSchedule &editor, QWidget *parent = nullptr);

    void SetSchedules(const QStringList &allIds);
    // Shows set k (from 1; 0 when there are none).
    void ShowAutoSet(int k);
    int Current() const { return m_k; }
    void btnNewClick();
    void btnEditClick();
    void btnDeleteClick();

    QLineEdit *edtSet;
    TAHListBox *lstSet;
    QPlainTextEdit *memDescription;
    QPushButton *btnNew;
    QPushButton *btnEdit;
    QPushButton *btnDelete;
    QPushButton *btnNext;
    QPushButton *btnPrevious;
    QPushButton *btnClose;

private:
    QStringList &m_autoSets;
    TfrmAutoSchedule &m_editor;
    QStringList m_ids;
    int m_k = 0;
};

// The description lines of an auto set, as the set browser shows them.
QStringList DescribeAutoSet(const TAutoSet &set);
