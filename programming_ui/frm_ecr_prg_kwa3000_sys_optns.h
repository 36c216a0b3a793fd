#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QComboBox>
#include <QGroupBox>

// The windows of the five system option tables (program 1): System Options,
// Transaction Control, Print Control, Tax Control and Misc. Control, with the
// variants of the later firmware. Each shows the one row of its table, bound
// field by field; the window's caption is the program's name.
//
// A few values are edited through lists that stand for a number and are not
// bound to the table: the list shows the field when the window is activated,
// and OK stores the item the user chose (a list left as shown keeps the stored
// value, also one it has no item for). Range checks are the checked edits'
// leave-field checks: they run when the user leaves the edit and before
// every post (OK, Export, Import); a wrong value is replaced at once, with a
// message, and the post waits for the user's next one.
//
// Everything runs on the GUI thread.

// System Options: register numbers, decimal point, currency mark, switches,
// drawer opening after X/Z and the tracking method of the two lanes.
// "Reg Num" accepts 1 to 24.
class TfrmEcrPrgKwa3000SysOptns : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000SysOptns(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBEdit *edtRegNum = nullptr;
    // "0" and "2"; typed text is allowed (and stored as 2).
    QComboBox *cmbDecimalPoint = nullptr;
    QGroupBox *grpOpenDrawer = nullptr;
    QGroupBox *grpTrackingMethod = nullptr;
    QComboBox *cmbLane1 = nullptr;
    QComboBox *cmbLane2 = nullptr;

    void FormActivate() override;
    void btnOKClick(QObject *sender) override;
    // The leave-field check of "Reg Num" (AddExitCheck: also run before
    // every post); false when the value was replaced.
    bool Validate();
};

// The 4.02 table: the same window; the two later drawer switches have no
// control.
class TfrmEcrPrgKwa3000SysOptns402 : public TfrmEcrPrgKwa3000SysOptns
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000SysOptns402(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// Transaction Control: the 32 switches, the cash-in-drawer limit (at most
// 99999.99), the open-drawer time limit, the order number reset and the
// default destination as a list of the five destinations.
class TfrmEcrPrgKwa3000TrnsCtrl : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000TrnsCtrl(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBEdit *edtCshInDrwrLmt = nullptr;
    kwa::dataui::DBEdit *edtOpnDrwrTmLmt = nullptr;
    // Editable: a typed text or a stored value without an item selects
    // nothing, and OK then keeps the stored value.
    QComboBox *cmbDfltDest = nullptr;

    void FormActivate() override;
    void btnOKClick(QObject *sender) override;
    // The leave-field check of "Cash In Drawer Limit" (AddExitCheck: also run before
    // every post); false when the value was replaced.
    bool Validate();
};

// The 4.02 table: the open-drawer limit is the training-mode limit, the
// edit-after-authorization switch (not in its record) is hidden, and five
// switches more.
class TfrmEcrPrgKwa3000TrnsCtrl402 : public TfrmEcrPrgKwa3000TrnsCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000TrnsCtrl402(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// The 3.04 Transaction Control: the base switches and "NRGT Calc By
// Station"; the default destination is a plain edit on its number; no
// length limits and no range check.
class TfrmEcrPrgKwa3000TrnsCtrl304 : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000TrnsCtrl304(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// Print Control: the printing switches, the 20 printed major groups and the
// kitchen-printer line feeds.
class TfrmEcrPrgKwa3000PrntCtrl : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000PrntCtrl(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QGroupBox *grpPrintMajorGroups = nullptr;
};

// The 4.02 Print Control: the same and the eight 4.02 switches.
class TfrmEcrPrgKwa3000PrntCtrl402 : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000PrntCtrl402(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QGroupBox *grpPrintMajorGroups = nullptr;
};

// Tax Control: the GST/VAT switches and the tax rounding factor.
class TfrmEcrPrgKwa3000TaxCtrl : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000TaxCtrl(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// The 4.02 Tax Control: the same window ("GST Taxed By Rate 1and2" has no
// control).
class TfrmEcrPrgKwa3000TaxCtrl402 : public TfrmEcrPrgKwa3000TaxCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000TaxCtrl402(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// Misc. Control: auto interrupt, training cashier, the total sales halo (at
// most 99999.99) and three switches.
class TfrmEcrPrgKwa3000MiscCtrl : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000MiscCtrl(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBEdit *edtTaxSalesHalo = nullptr;

    // The leave-field check of "Total Sales Halo" (AddExitCheck: also run before
    // every post); false when the value was replaced.
    bool Validate();
};

// The 3.04 Misc. Control: the same controls without length limits and
// without the range check, and "Coded Output in EJ".
class TfrmEcrPrgKwa3000MiscCtrl304 : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000MiscCtrl304(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// Registers the eleven windows under their class names.
void RegisterSystemOptionWindows();
