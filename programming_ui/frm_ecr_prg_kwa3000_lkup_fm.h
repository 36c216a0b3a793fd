#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>

#include <optional>

// The record window of the look-up keys. A function look-up lists up to seven
// function numbers, each shown with the title of its key definition
// ("Invalid Function" for a number without one), beside the function finder
// (every definition by title, with its number); an item look-up lists up to
// seven item codes with their descriptors ("Not in PLU File" for a code the
// item table lacks, which becomes 0 when the user leaves the box); a menu
// look-up has one menu number, edited in the MLU box.
//
// The type shows a stored value other than 0 to 2 as "Function", a code box
// a null code as "0". OK writes what the window shows on a new record; on a
// stored record it writes the type once the user chose one (also the type
// first shown) and, for function and item look-ups, each code box the user
// typed in (also back to what it first showed) or the window set for the
// user ("0" for a code that is no item); a type or box left alone leaves
// its field as stored. The seven code fields of a menu look-up are left as
// they are, so its menu number is never overwritten. Changing the type shows
// the record's codes again, left alone.
class TFrmEcrPrgKwa3000LkupFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    static constexpr int Slots = 7;

    TFrmEcrPrgKwa3000LkupFm(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
    ~TFrmEcrPrgKwa3000LkupFm() override;

    QGroupBox *RGLookup = nullptr;
    QRadioButton *rbType[3] = {};
    QGroupBox *grpFunctionMenu = nullptr;
    QLineEdit *edtFuncMenuCode[Slots] = {};
    QLabel *lblPLU[Slots] = {};
    QGroupBox *gbMlu = nullptr;
    kwa::dataui::DBEdit *edtMlu = nullptr;
    QLabel *lblFuncFind = nullptr;
    QTableWidget *grdFunctions = nullptr;

    // The chosen type: 0 function, 1 item, 2 menu.
    int LookupType() const;

    void FormActivate() override;
    void DbRgLookupTypeChange();
    void PLUKeyUp();
    // Leaving a code box of an item look-up: the first code that is no item
    // (and not "0") is reported and set to "0"; false then.
    bool PLUExit();
    void btnOKClick(QObject *sender) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showType(bool loadCodes);
    void showLabels();
    std::optional<QString> itemDescriptor(const QString &code);
    // Whether OK writes the chosen type (TFrmEcrPrgMnt::WritesShown of its
    // buttons).
    bool WritesType() const;

    QButtonGroup *m_types = nullptr;
    // The register's item table, a cursor of the window's own (see
    // item_lookup.h).
    std::unique_ptr<kwa::db::Table> tblPLU;
};

void RegisterLookupWindows();
