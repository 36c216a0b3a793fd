#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"
#include "programming_ui/frm_ecr_prg_mnt_grd_qr.h"

#include <QComboBox>
#include <QStringList>
#include <QTableWidget>

// The record window of the tax tables, one tax table at a time. The tax type
// list offers the types of the table's number; a percentage type shows its
// two amounts (pnlTax1), "Tax By Table" (tables 1 and 2) the break-point
// fields (pnltax) and the break list as two columns (pnlBreaks): the
// non-repeating breaks (strgrdNonRepeat) and the repeating ones
// (strgrdRepeat), 70 rows each, a list ending at its first empty or "0"
// cell.
//
// Every post checks the amounts and the break cells (as leaving them does);
// OK also checks the number of breaks (70 at most, what a row keeps), then,
// when the user changed the type or a grid, stores the type and the break
// list into the row, and posts it: the same OK runs before every Next and
// Prev, so the lists of a record are stored when the user moves on. A type
// other than "Tax By Table" clears the break-point fields; "Tax By Table"
// clears the percentage amounts. Lists left as shown store nothing: a record
// left untouched (a type outside 1 to 4, which shows none, included) is
// stored and sent as it was.
class TFrmEcrPrgKwa3000TaxTableFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    static constexpr int BreakRows = 70;

    TFrmEcrPrgKwa3000TaxTableFm(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
    ~TFrmEcrPrgKwa3000TaxTableFm() override;

    QWidget *pnlTaxTable1 = nullptr;
    kwa::dataui::DBEdit *edtNumber = nullptr;
    QComboBox *cbxTaxType = nullptr;
    QWidget *pnlTax1 = nullptr;
    kwa::dataui::DBEdit *edtNonTaxableAmount = nullptr;
    kwa::dataui::DBEdit *edtTaxPercent = nullptr;
    QWidget *pnltax = nullptr;
    kwa::dataui::DBEdit *edtTaxCalc1stNo = nullptr;
    kwa::dataui::DBEdit *edtTaxCalc2ndNo = nullptr;
    kwa::dataui::DBEdit *edtNonTax = nullptr;
    kwa::dataui::DBEdit *edtFirstData = nullptr;
    QWidget *pnlBreaks = nullptr;
    QTableWidget *strgrdNonRepeat = nullptr;
    QTableWidget *strgrdRepeat = nullptr;

    // "Ok" after OK, "Cancel" after Cancel, empty before either.
    QString Mark() const { return m_mark; }

    void FormActivate() override;
    // The table number was typed: the type list offers that table's types.
    void SetTaxType();
    // A type was chosen in the list.
    void SetTypeFieldsOnChange();
    // The leave-field check of the amount fields (AddExitCheck: also run
    // before every post): the first amount above its limit is set to the
    // limit, with a message. False when one was corrected.
    bool Validate();
    // Entering a grid makes its first row current.
    void ColorOnEnter();
    void Color2OnEnter();
    // Leaving a grid checks each of its cells (while the break lists are
    // shown, also before every post). False when one was corrected.
    bool strgrdNonRepeatExit();
    bool strgrdRepeatExit();
    void btnOKClick(QObject *sender) override;
    void btnCancelClick() override;
    // The field checks, then (while the record is edited and its type or
    // break lists were changed) the break total check and the type and break
    // lists written into the row: every post of the record stores what the
    // window shows, not OK's alone.
    bool CheckFields() override;

    // The texts of a grid's rows, from row 1.
    static QStringList Cells(const QTableWidget *grid);

protected:
    void closeEvent(QCloseEvent *event) override;
    // A number outside 1 to 4: the window's "Table Number must be between 1
    // and 4".
    QString PlaceNumberMessage(qint64 number, const QString &refusal) const override;

private:
    // The checks of OK, then the type and the break list into the row; false
    // (with the messages shown) when the row is refused.
    bool acceptRow();
    // The break total check, then the type and the break lists into the row
    // being edited; false (with the message shown) when refused.
    bool storeLists();
    QWidget *addPanel(const QString &name);
    // True while the type is "Tax By Table": the break lists are shown.
    bool BreaksShown() const;
    QTableWidget *addGrid(QWidget *panel, const QString &name, const QString &heading);
    bool checkGrid(QTableWidget *grid);
    void fillTypeList(const QString &numberText);
    void showTypePanels(bool percentage, bool breakTable);
    void showTypeOfRow();
    void setAllCells(const QString &text);
    // Writes the type and the fields of the chosen type into the row.
    void storeRow();
    // Entering a grid (its leaving is the grid's ExitWatch).
    void focusChanged(QWidget *old, QWidget *now);

    QString m_mark;
    // The type or a break cell changed since the record was shown or stored.
    bool m_listsEdited = false;
    // Whether the post stores the type and the break lists.
    bool listsWritten() const;
    // The watch of the application's focus; cut when the window goes, since
    // hiding the dialog in its base destructor moves the focus once more.
    QMetaObject::Connection m_focusWatch;
};

// The print layout of the tax tables: per table its values as captioned
// pairs at the left and its 72 breaks in eight columns of nine at the right.
class TFrmEcrPrgKwa3000TaxTableQr : public TFrmEcrPrgMntGrdQr
{
    Q_OBJECT

public:
    explicit TFrmEcrPrgKwa3000TaxTableQr(QObject *owner = nullptr);
};
