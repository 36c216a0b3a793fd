#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QGroupBox>

// The record windows of the authority levels, one level at a time with Prev
// and Next: the top panel pnlAuthLvl (edtNumber, edtDescriptor,
// edtDfltKbLvl) and the permissions as check boxes named "chk" + the field,
// in the group boxes grpAllow, grpEnable and grpEnforce.
//
// TFrmEcrPrgKwa3000AuthLvls takes one digit as the default keyboard level
// and corrects a level above 5 when the user leaves the edit or posts the
// level ("Max Value is 5"). TFrmEcrPrgKwa3000AuthLvls304 adds
// chkMessageEdit and takes any level of the record's two digits, without
// the check.
class TFrmEcrPrgKwa3000AuthLvls : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000AuthLvls(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QWidget *pnlAuthLvl = nullptr;
    kwa::dataui::DBEdit *edtNumber = nullptr;
    kwa::dataui::DBEdit *edtDescriptor = nullptr;
    kwa::dataui::DBEdit *edtDfltKbLvl = nullptr;
    QGroupBox *grpAllow = nullptr;
    QGroupBox *grpEnable = nullptr;
    QGroupBox *grpEnforce = nullptr;

    // The leave-field check of edtDfltKbLvl (AddExitCheck: also run before
    // every post); false when the level was corrected.
    virtual bool edtDfltKbLvlExit();
};

class TFrmEcrPrgKwa3000AuthLvls304 : public TFrmEcrPrgKwa3000AuthLvls
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000AuthLvls304(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBCheckBox *chkMessageEdit = nullptr;

    bool edtDfltKbLvlExit() override { return true; }
};
