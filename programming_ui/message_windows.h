#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QGroupBox>
#include <QListWidget>

// The windows of the register's texts: logo lines, the agreement message, tax
// names, month names and the 60 system descriptors. Each is a single-record
// window of edits on the one row of its table; only the system descriptor
// window adds behaviour (one edit, rebound to the descriptor chosen in the
// list).

// "Preamble Logo 1" to "Preamble Logo 4", "Postamble Logo 1" to "Postamble
// Logo 4" in the group "Logos", 24 characters each.
class TfrmEcrPrgKwa3000LogoMsgs : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000LogoMsgs(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// Five acceptance lines, ten credit lines and the bottom line, 40 each.
class TfrmEcrPrgKwa3000AgrmntMsg : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000AgrmntMsg(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// "Tax Descriptor 1" to "Tax Descriptor 4", 8 each.
class TfrmEcrPrgKwa3000TaxDesc : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000TaxDesc(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// "Month Descriptor 1" to "Month Descriptor 12", 3 each.
class TfrmEcrPrgKwa3000MnthDesc : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000MnthDesc(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// A list of the 60 descriptors and one edit of 8 characters ("Edit Current
// Descriptor") on the field of the chosen entry ("Descriptor01" ...); the
// first entry is chosen when the window is made.
class TfrmEcrPrgKwa3000SysDesc : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    static constexpr int Descriptors = 60;

    TfrmEcrPrgKwa3000SysDesc(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QListWidget *lstDescriptors = nullptr;
    QGroupBox *grpEdit = nullptr;
    kwa::dataui::DBEdit *edtDescriptor = nullptr;

    // Entry `row` (from 0) was chosen.
    void lstDescriptorsClick(int row);
};

void RegisterMessageWindows();
