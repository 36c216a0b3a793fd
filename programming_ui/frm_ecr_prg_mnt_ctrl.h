#pragma once

#include "platform/dataui/data_controls.h"
#include "programming_ui/frm_ecr_prg_mnt.h"

#include <QAction>
#include <QFormLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

// The single-record window: the table's controls above a button panel (OK,
// Cancel, Print, Help, Export, Import) and a hidden shortcut menu
// ("ShortCuts": OK Ctrl+O, Cancel Ctrl+A, Export Ctrl+E, Import Ctrl+I,
// Print Ctrl+R, Help Ctrl+H; Export and Import act only while their button
// is visible and enabled).
//
// A table's window adds its controls to Body() (a form layout of captioned
// rows) with the helpers below, naming the fields; the family binds them.
//
// Export writes the table to "<data folder>/Program Exports/<table>.txt"
// (TKDBBackup); Import fills the table from that file, all or nothing.
class TFrmEcrPrgMntCtrl : public TFrmEcrPrgMnt
{
    Q_OBJECT

public:
    TFrmEcrPrgMntCtrl(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QWidget *PnlCtrl = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnHelp = nullptr;
    QPushButton *btnExport = nullptr;
    QPushButton *btnImport = nullptr;

    virtual void btnExportClick();
    virtual void btnImportClick();
    virtual void btnHelpClick();

    // The window's own OK handling on behalf of another post (tag 1): what
    // the window shows is written into the record; false when a value was
    // refused (told to the user). Export runs it before it posts.
    bool WriteShown();

    // The panel of the table's controls.
    QWidget *BodyWidget() const { return m_body; }
    QFormLayout *Body() const { return m_form; }
    // Captioned controls on a field, added to Body(); the name is the
    // control's objectName.
    kwa::dataui::DBEdit *AddEdit(const QString &name, const QString &caption, const QString &field, int maxLength = 0);
    kwa::dataui::DBCheckBox *AddCheck(const QString &name, const QString &caption, const QString &field);
    kwa::dataui::DBText *AddText(const QString &name, const QString &caption, const QString &field);
    kwa::dataui::DBComboBox *AddCombo(
        const QString &name, const QString &caption, const QString &field, const QStringList &items);

protected:
    // The row above the body (the record windows put Prev and Next there).
    QWidget *HeaderWidget() const { return m_header; }

private:
    QWidget *m_header;
    QWidget *m_body;
    QFormLayout *m_form;
};

// The record-at-a-time window, base of every detail window: Prev and Next
// buttons (imgPrev, imgNext, in the window's top row) and shortcuts move from
// record to record after the window's own OK handling accepted the record
// (OK pressed with tag 1: the window writes what it shows into the record; a
// handler that leaves the result at 0 refuses the move). First, Last and
// Save (Ctrl+F, Ctrl+L, Ctrl+S) post the same way, and so does the grid
// window behind a record window before it moves (WriteShown). Export and
// Import are hidden. Closing the window is Cancel and only hides it.
class TFrmEcrPrgMntCtrlDtl : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TFrmEcrPrgMntCtrlDtl(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QToolButton *imgPrev = nullptr;
    QToolButton *imgNext = nullptr;

    virtual void NextButtonClick();
    virtual void PrevButtonClick();
    void FirstClick();
    void LastClick();
    void SaveClick();
    void CancelClick();
    void DeleteClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void step(const std::function<bool()> &move);
};
