#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QComboBox>
#include <QStringList>

// The record window of the employees, one at a time with Prev and Next: the
// employee's edits (DBEdit1 name, DBEdit2 number, edtKey, DBEdit11 social
// security number, DBEdit12 cashier code, DBEdit13 authority level), the
// compulsory entries (cbxEntry, cbxTips), and four jobs, each a job code
// (cbxJob<i> by number, cbxDesc<i> by name) with a pay rate (cbxRCode<i> by
// number, cbxRate<i> by rate).
//
// Each activation reads the lists from the machine's job-code and pay-rate
// tables (through the programs of the register driver that owns the
// employee program; the 3.04 classes on firmware 3.04 and 3.05): position 0
// is "none" ("0", "Not Assigned"), position k job code or pay rate k. The two
// boxes of a pair follow each other. OK stores the positions the pairs show
// in "Job Code<i>" and "Pay Rate<i>" on a new record, and on a stored record
// those of the pairs the user chose in (also the position a pair first
// showed: a null shows as position 0); a pair left alone, or without a
// choice (a stored number the lists do not hold, or no lists), keeps the
// stored value.
//
// The social security number shows masked until the edit has the focus.
class TfrmEcrPrgKwa3000Employee : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000Employee(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBEdit *DBEdit1 = nullptr;
    kwa::dataui::DBEdit *DBEdit2 = nullptr;
    kwa::dataui::DBEdit *edtKey = nullptr;
    kwa::dataui::DBEdit *DBEdit11 = nullptr;
    kwa::dataui::DBEdit *DBEdit12 = nullptr;
    kwa::dataui::DBEdit *DBEdit13 = nullptr;
    kwa::dataui::DBComboBox *cbxEntry = nullptr;
    kwa::dataui::DBComboBox *cbxTips = nullptr;
    QComboBox *cbxJob[4] = {};
    QComboBox *cbxDesc[4] = {};
    QComboBox *cbxRCode[4] = {};
    QComboBox *cbxRate[4] = {};

    // The texts of the four lists, as the last activation read them.
    QStringList JobNumbers;
    QStringList JobNames;
    QStringList RateNumbers;
    QStringList Rates;

    void FormActivate() override;
    void btnOKClick(QObject *sender) override;

private:
    // Reads the four lists; false (with the message shown) when the tables
    // could not be opened.
    bool LoadLists();
    void FillBoxes();
    // Gives each box of one kind the choice of its partner.
    static void Follow(QComboBox *const *from, QComboBox *const *to);
};
