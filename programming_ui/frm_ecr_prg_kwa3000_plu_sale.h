#pragma once

#include "platform/dataui/db_grid.h"
#include "programming/kwa3000_plu.h"
#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QList>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimeEdit>

#include <memory>

// The record window of the sale price lists: one list put together from the
// register's items. The list's number and name are edits on the record; its
// begin and end are date and time pickers; its items are the rows of
// grdItems (code, descriptor, regular and sale price), picked from grdPLU, a
// read-only grid over a cursor of the window's own on the register's item
// table (the item windows keep their place). OK, and Next and Prev through
// the OK they press, write the pickers and the rows the user changed into the
// record ("List Items", kwa::prg::SaleListItemsText: prices in the fixed form
// "1.50"); what was left as shown stays as stored (a null date shows as now).
//
// "Search By" offers "Memory Number", "Descriptor" and "PluCode"; Find First
// finds the first item whose field begins with the value, Find Next the next
// one whose field holds it, both without regard to case.
//
// The window has more than a screen of code: it keeps a list of its own
// beside the record and searches the item table. GUI thread.
class TfrmEcrPrgKwa3000PLUSale : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000PLUSale(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
    ~TfrmEcrPrgKwa3000PLUSale() override;

    kwa::dataui::DBEdit *edtListNum = nullptr;
    kwa::dataui::DBEdit *edtListName = nullptr;
    QDateEdit *dtpBegin = nullptr;
    QTimeEdit *dtpBeginTime = nullptr;
    QDateEdit *dtpEnd = nullptr;
    QTimeEdit *dtpEndTime = nullptr;
    QTableWidget *grdItems = nullptr;
    kwa::dataui::DBGrid *grdPLU = nullptr;
    kwa::dataui::DataSource *dtsPLU = nullptr;
    QLineEdit *edtSalePrice = nullptr;
    QLineEdit *edtRegPrice = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnRemove = nullptr;
    QPushButton *btnPriceChange = nullptr;
    QGroupBox *rgpSearchBy = nullptr;
    QList<QRadioButton *> rbSearchBy;
    QLineEdit *edtSearchValue = nullptr;
    QPushButton *btnSearch = nullptr;
    QPushButton *btnSearchNext = nullptr;

    // The item table of the window's register (null without one).
    kwa::db::Table *tblPLUActual() const { return m_items.get(); }
    // The list as the rows show it (none while the first row is empty).
    QList<kwa::prg::SaleListItem> ListItems() const;

    void FormActivate() override;
    void btnOKClick(QObject *sender) override;
    void btnAddClick();
    void btnDeleteClick();
    void btnPriceChangeClick();
    // The current item's price in "Regular Price".
    void grdPLUCellClick();
    // Orders the items by the first index whose whole key is the column's
    // field (no such index: the order stays).
    void grdPLUTitleClick(const QString &field);
    void btnSearchClick();
    void btnSearchNextClick();

protected:
    // A key released in grdPLU shows the price of the item it moved to.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showItems(const QList<kwa::prg::SaleListItem> &items);
    // Reads the sale price box and writes it back with two decimals; empty
    // (with the message shown) when it is no number.
    std::optional<double> readSalePrice();
    QString searchField() const;

    std::unique_ptr<kwa::db::Table> m_items;
};

void RegisterPluSaleWindow();
