#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class tMachine;

// "Machine List": the machine identifiers in a list box (`lstMachines`), with
// the buttons `btnAddMachine`, `btnDeleteMachine`, `btnEdit`, `btnSelect`,
// `btnDuplicate`, `btnPrintListing`, `btnHelp` and `btnCancel`. Mode 0 selects
// a machine, mode 1 maintains the list ("&Select" disabled). The chosen
// machine (a copy) is read after the window closed.
class TfmMachSelct : public QDialog
{
    Q_OBJECT

public:
    explicit TfmMachSelct(int mode, QWidget *parent = nullptr);
    ~TfmMachSelct() override;

    std::unique_ptr<tMachine> TakeChosen();
    QStringList Entries() const;

    void btnAddMachineClick();
    void btnDeleteMachineClick();
    void btnEditClick();
    void btnSelectClick();
    void btnDuplicateClick();
    void btnPrintListingClick();

private:
    QString Selected() const;
    void AddEntry(const QString &id);
    void AddNew(tMachine &machine);

    int m_mode;
    bool m_sorted = false;
    QListWidget *m_list;
    QPushButton *m_btnSelect;
    std::unique_ptr<tMachine> m_chosen;
};

// "Machine Maintenance": one machine's fields; OK after "&Save", Cancel
// otherwise. Raises EUserAbort from its constructor when a machine without
// driver gets none from the model chooser.
class TfmMachineMaint : public QDialog
{
    Q_OBJECT

public:
    TfmMachineMaint(tMachine &machine, bool isNew, const QStringList &ids, QWidget *parent = nullptr);
    ~TfmMachineMaint() override;

    void btnSaveClick();
    void btnCancelClick();
    void btnEditEcrClick();
    void btnPrintClick();
    void edtCommPortClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    QLineEdit *AddEdit(const char *name, const QString &label, QWidget *panel);
    void Fill();
    void ProgramIdChanged(const QString &text);
    bool Refuse(const QString &text, bool error, QWidget *focus);

    tMachine &m_machine;
    bool m_isNew;
    QStringList m_ids;
    QStringList m_snapshot;
    bool m_filling = false;
    QLineEdit *m_machineId = nullptr;
    QLineEdit *m_programId = nullptr;
    QLineEdit *m_commPort = nullptr;
    QComboBox *m_baud = nullptr;
    QComboBox *m_switchType = nullptr;
};
