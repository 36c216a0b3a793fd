#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class tActn;
class tEcr;
class tMachine;
class tScrpt;

// "Script List": the identifiers of the stored scripts for a register class in
// the sorted list box `lstScripts`, with the buttons `btnAddScript`,
// `btnDeleteScript`, `btnEdit`, `btnSelect`, `btnDuplicate`, `btnListing`,
// `btnHelp` and `btnCancel`. Mode 0 selects a script, mode 1 maintains the
// list ("&Select" disabled; a double click edits). Scripts bound to a register
// class that is no longer known are listed greyed: they can only be deleted.
class TfmScrptSelct : public QDialog
{
    Q_OBJECT

public:
    TfmScrptSelct(int mode, tEcr *ecr, tMachine *machine, QWidget *parent = nullptr);
    ~TfmScrptSelct() override;

    std::unique_ptr<tScrpt> TakeChosen();
    QStringList Entries() const;

    void btnAddScriptClick();
    void btnDeleteScriptClick();
    void btnEditClick();
    void btnSelectClick();
    void btnDuplicateClick();
    void btnListingClick();

private:
    QString Selected() const;
    bool RefuseUnusable(const QString &id);
    void Adding(tScrpt &script);
    void AddEntry(const QString &id);

    int m_mode;
    tEcr *m_ecr;
    tMachine *m_machine;
    QStringList m_unusable;
    QListWidget *m_list;
    QPushButton *m_btnSelect;
    std::unique_ptr<tScrpt> m_chosen;
};

// "Script Maintenance": one script's identifier (`edtScriptId`), register
// (`edtEcrType`, read-only) and actions (`lstActions`), with the buttons
// `btnAccept`, `btnCancel`, `btnAddAction`, `btnDeleteAction`,
// `btnEditAction`, `btnUp`, `btnDown` and `btnHelp`.
class TfrmScrptMaint : public QDialog
{
    Q_OBJECT

public:
    TfrmScrptMaint(tScrpt &script, tMachine *machine, QWidget *parent = nullptr);
    ~TfrmScrptMaint() override;

    tEcr &Ecr() const { return *m_ecr; }
    QStringList ActionTitles() const;

    void btnAcceptClick();
    void btnAddActionClick();
    void btnDeleteActionClick();
    void btnEditActionClick();
    void btnUpClick();
    void btnDownClick();

private:
    void Refill(int select);
    void AddAction(std::unique_ptr<tActn> action);

    tScrpt &m_script;
    tMachine *m_machine;
    std::unique_ptr<tEcr> m_ecr;
    QStringList m_ids;
    std::vector<std::unique_ptr<tActn>> m_actions;
    QLineEdit *m_scriptId;
    QListWidget *m_list;
};
