#pragma once

#include <QDialog>

#include <memory>
#include <vector>

class QListWidget;
class QListWidgetItem;
class TClassRef;
class tActn;
class tEcr;

// "Select Action": one action of each given class listed by its title in
// `lbActions` ("PROGRAM SEND", "PROGRAM RECEIVE", "REPORT POLL"). A click on
// an entry lets that action choose its item; when it does, the caller's
// variable receives a copy of the action (through the record, so that it
// attaches its item to the machine named by CurrentMachineId) and the dialog
// closes with OK, otherwise with Cancel.
class TfmActnSelect : public QDialog
{
    Q_OBJECT

public:
    TfmActnSelect(tEcr &ecr, const std::vector<const TClassRef *> &classes, std::unique_ptr<tActn> &result,
        QWidget *parent = nullptr);
    ~TfmActnSelect() override;

    QListWidget *List() const { return m_list; }

private:
    void itemClicked(QListWidgetItem *item);

    tEcr &m_ecr;
    std::unique_ptr<tActn> &m_result;
    std::vector<std::unique_ptr<tActn>> m_actions;
    QListWidget *m_list;
};
