#pragma once

#include "platform/dataui/data_controls.h"
#include "platform/widgets/vantill_edit.h"
#include "programming_ui/frm_ecr_prg_mnt_grd.h"

// The item grid: the grid window with the item numbering of new rows (the
// next Memory Number, shared by every item grid of the run, and the item code
// and descriptor that go with it), the current item's code and descriptor
// below the grid, and the tools Verify, Renumber by PLU and Listing Export.
//
// Renumbering gives the items Memory Numbers 1, 2, 3, ... in item code
// order, in one transaction: a failure leaves every row as it was. It sets
// "PLUReplace"/"MustSendReplace", since the register's item memory must then
// be replaced before items are sent again.
//
// The listing export writes one line per item in the grid's order: settings
// "KwaExport"/"ListingIndex" (0: running number, code, descriptor, price; 1:
// code, descriptor, price; 2: code, descriptor, price, sub group) and
// "Headers" (default true: a first line naming the columns). Descriptors are
// quoted (a quote inside doubled); prices have a point as decimal separator
// and no trailing zeros.
class TfrmEcrPrgKwa3000PluGrd : public TFrmEcrPrgMntGrd
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000PluGrd(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QPushButton *btnInvtExp = nullptr;
    TVantillEdit *edtPLU = nullptr;
    kwa::dataui::DBEdit *edtDescriptor = nullptr;
    QPushButton *btnVerify = nullptr;
    QPushButton *btnFillBlanks = nullptr;
    QPushButton *btnRenmbPlu = nullptr;

    // The next Memory Number of the program run.
    static int NextMemoryNumber;

    void FormActivate() override;
    void tblToUseNewRecord(kwa::db::Table &table) override;
    void tblToUseAfterInsert() override;

protected:
    // The items take their Memory Numbers from the item windows' own count.
    bool NumbersNewRecords() const override { return false; }

public:
    void btnVerifyClick();
    // Fill Blanks: the register's or the user's defaults into every blank
    // item field (kwa3000_plu_fill.h).
    void btnFillBlanksClick();
    void btnRenmbPluClick();
    void btnInvtExpClick();

    // The line of one item in a listing (without the line end).
    static QString ListingLine(int listing, int runningNumber, qint64 code, const QString &descriptor, double price,
        qint64 subGroup);
    static QString ListingHeader(int listing);
    // A price with a decimal point and no trailing zeros ("1.5", "-2").
    static QString PlainNumber(double value);

private:
    void bindItemEvents();
    void computeNextNumber();
    void showCode();
};
