#pragma once

#include "platform/dataui/db_grid.h"
#include "platform/dataui/db_navigator.h"
#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QGroupBox>
#include <QPushButton>

// Windows of the smaller register tables: date and time, discount categories,
// sub groups and major groups.

// The date and time to set in the register: "Current Time", "Current Date",
// the weekday boxes and the date order boxes, with its own OK, Print, Cancel
// and Help.
class TFrmEcrPrgKwa3000DateTime : public TFrmEcrPrgMnt
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000DateTime(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBEdit *edtTime = nullptr;
    kwa::dataui::DBEdit *edtDate = nullptr;
    QGroupBox *grpDayOfWeek = nullptr;
    QGroupBox *grpOrder = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnHelp = nullptr;
};

// The discount categories: a navigator over a grid of every field.
class TFrmEcrPrgKwa3000DiscoCatFm : public TFrmEcrPrgMnt
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000DiscoCatFm(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBNavigator *DBNavigator1 = nullptr;
    kwa::dataui::DBGrid *DBGrid1 = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
};

// A sub group: number, descriptor and its three major groups.
class TFrmEcrPrgKwa3000SubGrpFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000SubGrpFm(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// A major group: number, descriptor and "Time Period Print".
class TFrmEcrPrgKwa3000MajorGrpFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000MajorGrpFm(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// The major group window of the back office that keeps a "Percent" per group,
// with the tax rate of those percentages: the setting "Tax" of the section
// "Quorvel", shown in "Tax %" once "Update Tax" is pressed and written back by
// OK. A rate that is no number refuses OK (and Next and Prev).
class TFrmEcrPrgKwa3000MajorGrp2Fm : public TFrmEcrPrgKwa3000MajorGrpFm
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000MajorGrp2Fm(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QWidget *pnlTax = nullptr;
    QLineEdit *edtTax = nullptr;
    QPushButton *btnUpdateTax = nullptr;

    void FormActivate() override;
    void btnUpdateTaxClick();
    void btnOKClick(QObject *sender) override;
};

void RegisterRegisterTableWindows();
