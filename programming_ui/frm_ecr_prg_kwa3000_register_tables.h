#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QList>
#include <QTableWidget>
#include <QTimeEdit>

#include <memory>

namespace kwa::db {
class Table;
}

// The windows of the register's smaller program tables: the record windows
// of the polling schedule, the price tables and schedules, product mix,
// special item stock, the tare table and time activation, and the X mode
// window. Most are their controls on the table's fields and nothing more;
// what a window adds is told at its class.
//
// Pickers of dates and times are plain controls: activation shows the
// record's value, OK (also on behalf of every other post of the record)
// writes what the picker shows on a new record and once the user acted on
// the picker (for the Price Schedule's dates also on its Disable box); a
// value the picker cannot show (null, the empty date, a date beyond its
// range) stays as stored while the picker is left alone.
//
// Everything runs on the GUI thread.

// Polling: the ten report levels are lists of "0=No Polling", "1=Daily",
// "2=PD to Date" on the level's number; the time picker is disabled while
// "No Pre-Poll" is set. A list whose field held no valid level shows no
// choice. OK writes the level a list shows on a new record and once the user
// chose in it (also the level it first showed); a list left alone, or one
// without a choice, leaves its field as it is.
class TFrmEcrKwa3000Polling : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    // The fields of the ten lists, in their tab order.
    static const QStringList LevelFields;

    TFrmEcrKwa3000Polling(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBEdit *edtNumber = nullptr;
    kwa::dataui::DBEdit *edtDescriptor = nullptr;
    QTimeEdit *dtpTime = nullptr;
    kwa::dataui::DBCheckBox *chkPrint = nullptr;
    kwa::dataui::DBCheckBox *chkNoPrePoll = nullptr;
    QList<QComboBox *> cbxLevels;

    void FormActivate() override;
    void btnOKClick(QObject *sender) override;
};

// Price table: leaving a level checks the levels against 99,999.99; levels 1
// and 2 first (the first one too large is corrected and the check ends),
// then each of levels 3 to 8.
class TFrmEcrPrgKwa3000PriceTableFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    static constexpr double MaxLevel = 99999.99;

    TFrmEcrPrgKwa3000PriceTableFm(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBEdit *edtNumber = nullptr;
    QList<kwa::dataui::DBEdit *> edtLevels;

    // False when a level was corrected.
    bool CheckLevels();
};

// Price schedule: the dates of the schedule are shown and edited only while
// "Disable Schedule" is clear; a disabled schedule keeps the dates it holds.
class TFrmEcrPrgKwa3000PriceScheduleFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000PriceScheduleFm(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBEdit *edtNumber = nullptr;
    QDateEdit *dtpStart = nullptr;
    QDateEdit *dtpStop = nullptr;
    QTimeEdit *dtpStartTime = nullptr;
    QTimeEdit *dtpStopTime = nullptr;
    kwa::dataui::DBCheckBox *chkDisabled = nullptr;

    void FormActivate() override;
    void btnOKClick(QObject *sender) override;
};

class TFrmEcrPrgKwa3000ProductMixFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000ProductMixFm(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// Special item stock: the item's descriptor beside its code, looked up on
// activation and whenever a key is released in the code.
class TFrmEcrPrgKwa3000SplItmStkFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000SplItmStkFm(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBEdit *edtPluCode = nullptr;
    QLabel *lblPluDesc = nullptr;

    void FormActivate() override;
    // Shows the descriptor of the typed code (nothing for an empty code); a
    // text that is no number is reported and the label keeps its text.
    void edtPluCodeKeyUp();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class TFrmEcrPrgKwa3000TareTbl : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000TareTbl(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

// Time activation: each time picker is disabled while its "Disable" box is
// set; the "Function Finder" lists every key definition by title with its
// key number.
class TFrmEcrPrgKwa3000TimeActivateFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000TimeActivateFm(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBEdit *edtFunctionCode = nullptr;
    QTimeEdit *dtpStartTime = nullptr;
    kwa::dataui::DBCheckBox *chkDisableStart = nullptr;
    QTimeEdit *dtpStopTime = nullptr;
    kwa::dataui::DBCheckBox *chkDisableStop = nullptr;
    kwa::dataui::DBEdit *edtEvery = nullptr;
    QTableWidget *grdFunctionFinder = nullptr;

    void FormActivate() override;
    void btnOKClick(QObject *sender) override;
};

// X mode: leaving "Keyboard Level" or "Price Level" corrects a keyboard level
// above 5 ("Max Value is 5"), or else a price level above 8 ("Max Value is
// 8"). "Date Order" lists "1 = MDY", "2 = DMY", "3 = YMD" for the stored 1
// to 3; another stored value shows no choice. OK writes the order the list
// shows once the user chose in it (also the one it first showed); a list
// left alone, or one without a choice, keeps the stored value.
class TFmEcrPrgKwa3000XMode : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TFmEcrPrgKwa3000XMode(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBEdit *edtKeyboardLevel = nullptr;
    QComboBox *cbxDateOrder = nullptr;
    kwa::dataui::DBEdit *edtSystemPassword = nullptr;
    kwa::dataui::DBEdit *edtPriceLevel = nullptr;
    kwa::dataui::DBEdit *edtDayShift = nullptr;

    void FormActivate() override;
    void btnOKClick(QObject *sender) override;
    // False when a level was corrected.
    bool CheckLevels();
};

void RegisterTableRecordWindows();
