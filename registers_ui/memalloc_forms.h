#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class tEcrPrg;
class tEcrPrgMaint;

namespace kwa::db {
class Table;
}

// The maintenance window of the memory allocation table ("Memory
// Allocation"), bound to the program's open table: one control per table
// field 1 to 22, each labelled with the field's name and named after it
// ("edt" + the name without blanks and marks for edits, "chk" for the flags,
// "cbx" for lists):
//   edtRomVersion, edtPLU, edtPriceSchedule, edtCondimentTable,
//   edtCondimentChain, edtCoupon, edtEmployee, edtCashier, edtShiftinDay,
//   cbxTimePeriod (offers 12, 24, 36 and 48; any other count may be typed),
//   edtProdMixGroup, chkProductProjections, edtItemTrans, edtOrderTrack,
//   edtElectronicJournal, edtInventoryRecipe, edtInventoryItems,
//   edtCreditTracking, edtDiscountCatagory, chkProtectedPrePoll, chkLogo,
//   edtSpecItmStock;
// and the buttons btnOk ("OK") and btnCancel ("Cancel").
//
// The controls show the table's current row when the window is made. OK
// writes every control into that row (a new row when the table is empty) and
// closes the window with Accepted; a value the table refuses is shown in a
// message and the window stays open with the row unchanged. Cancel closes it
// without writing. Counts accept only the digits their register field holds
// (99 for one-byte fields, 9999 for two-byte ones, the coupon by the
// program's layout).
//
// The table and the program stay the caller's and must outlive the window.
// One thread.
class TFmEcrPrgKwa3000MemAlloc : public QDialog
{
    Q_OBJECT

public:
    TFmEcrPrgKwa3000MemAlloc(
        tEcrPrg &program, kwa::db::Table &table, tEcrPrgMaint &source, QWidget *parent = nullptr);
    ~TFmEcrPrgKwa3000MemAlloc() override;

    tEcrPrg &Program() const { return m_program; }
    kwa::db::Table &Table() const { return m_table; }
    tEcrPrgMaint &Source() const { return m_source; }

    // Puts the current row's values into the controls.
    void LoadRow();
    // Writes the controls into the current row (or a new one) and posts it;
    // false, with the row unchanged and the reason shown, when that fails.
    bool SaveRow();

protected:
    enum class ControlKind
    {
        Text,
        Number,
        Flag,
        Language
    };
    struct Binding
    {
        QString field;
        ControlKind kind;
        QWidget *control;
    };

    // Adds a labelled control for a table field. `digits` limits a number
    // (0: none).
    QLineEdit *AddEdit(const QString &field, const QString &label, int digits);
    QCheckBox *AddFlag(const QString &field);
    QComboBox *AddLanguage(const QString &field);

private:
    void addBinding(const QString &field, const QString &label, ControlKind kind, QWidget *control);

    tEcrPrg &m_program;
    kwa::db::Table &m_table;
    tEcrPrgMaint &m_source;
    QFormLayout *m_form;
    QPushButton *m_btnOk;
    QPushButton *m_btnCancel;
    QList<Binding> m_bindings;
};

// The 4.x window ("Memory Allocation (402)"): the fields of the common window
// and edtKPGDesc ("KPG Descriptors"), edtTwoByteCodes ("Two Byte Codes") and
// the lists cbxKPLanguage and cbxRCPTLanguage ("English", "Chinese",
// "Korean").
class TFmEcrPrgKwa3000MemAllocV402 : public TFmEcrPrgKwa3000MemAlloc
{
    Q_OBJECT

public:
    TFmEcrPrgKwa3000MemAllocV402(
        tEcrPrg &program, kwa::db::Table &table, tEcrPrgMaint &source, QWidget *parent = nullptr);
    ~TFmEcrPrgKwa3000MemAllocV402() override;
};

// Registers both windows in the maintenance-window registry under their class
// names ("TFmEcrPrgKwa3000MemAlloc", "TFmEcrPrgKwa3000MemAllocV402"). Run once
// at start-up; running it again changes nothing.
void RegisterMemAllocForms();
