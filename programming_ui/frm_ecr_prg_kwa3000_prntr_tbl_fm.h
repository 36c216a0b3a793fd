#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>

// The window of the three printer tables (Kitchen, Receipt, Journal): a
// radio group chooses the table (the row whose "Table" is the item's place
// + 1); fifteen lines of group or register, primary and backup printer, and
// the default pair. Each activation comes back to the Kitchen table.
class TFmEcrPrgKwa3000PrntrTbl : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TFmEcrPrgKwa3000PrntrTbl(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QGroupBox *RadioGroup1 = nullptr;
    QButtonGroup *RadioGroup1Buttons = nullptr;
    QLabel *lblGroup = nullptr;
    QLabel *lblPrimary = nullptr;
    QLabel *lblBackup = nullptr;
    QLabel *lblNote = nullptr;
    kwa::dataui::DBEdit *edtDflt = nullptr;
    kwa::dataui::DBEdit *edtDfltBkup = nullptr;

    // The base activation, then the Kitchen table.
    void FormActivate() override;
    // Moves to the chosen table and edits it; the first heading reads
    // "Group" for the Kitchen table and "Register" for the others.
    void RadioGroup1Click();
    // The chosen item (0 Kitchen, 1 Receipt, 2 Journal), -1 before the first
    // activation; setting another item runs RadioGroup1Click.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The edits of line n (1 to 15): Reg, Prnt, Bkup.
    kwa::dataui::DBEdit *LineEdit(int line, int column) const;

private:
    QList<kwa::dataui::DBEdit *> m_lines;
};
