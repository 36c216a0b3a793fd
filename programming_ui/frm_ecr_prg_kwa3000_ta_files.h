#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

// The window of the time-and-attendance options (one row): the manager
// approvals (pnlTaFlsOpn2), the break and overtime flags, and the edits
// edtOvertimeFactor, edtOvertimeStart, edtDigits and edtTipRpting. Leaving
// "Overtime Factor", "Overtime Start" or "Tip Reporting %" runs one check of
// the three values (kwa::prg::CheckTaOptions), which corrects the first that
// is too large and says so. It is the three edits' leave-field check
// (AddExitCheck), so every post (OK, Export, Import) runs it first: a value
// the register's record cannot hold is corrected and the window stays open.
class TFrmEcrPrgKwa3000TaFiles : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000TaFiles(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QWidget *pnlTaFlsOpn2 = nullptr;
    kwa::dataui::DBCheckBox *chkMgrClkIn = nullptr;
    kwa::dataui::DBCheckBox *chkMrgJobCdChng = nullptr;
    kwa::dataui::DBCheckBox *chkMgfTrng = nullptr;
    kwa::dataui::DBCheckBox *chkOutForBrk = nullptr;
    kwa::dataui::DBCheckBox *chkPaidBrks = nullptr;
    kwa::dataui::DBCheckBox *chkOvrTimeDay = nullptr;
    kwa::dataui::DBEdit *edtOvertimeFactor = nullptr;
    kwa::dataui::DBEdit *edtOvertimeStart = nullptr;
    kwa::dataui::DBEdit *edtDigits = nullptr;
    kwa::dataui::DBEdit *edtTipRpting = nullptr;

    // The check run on leaving one of the three amounts: true when the
    // values stood, false when one was corrected (with its message).
    bool OptionFieldExit();
};
