#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

// The record window of the condiment chains: the chain's number and its
// sixteen condiment tables. It has no behaviour of its own: the family binds
// the controls to the fields they name.
class TFrmEcrPrgKwa3000CondChainsFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000CondChainsFm(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};
