#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>

// The record window of the coupons ("Coupons"). Besides its bound boxes and
// edits it shows the start and end dates in pickers (three number fields
// each, the year in two digits: 90 to 99 are 1990 to 1999, the rest 2000 to
// 2089; all three 0 is no date, shown by a checked "Disable" box), the
// "All"/"Any" choice (AllAny 1 or 2) and, for each of the five links, whether
// it names an item or a discount category (PluDc 1 or 2) with the item's
// descriptor beside its number.
//
// Activation fills empty fields with the coupon defaults (descriptor
// "coupon", zeros, boxes off). OK (and so Next and Prev) stores the dates and
// the choices, then posts. Closing the window with its close button stores
// the choices and posts; Cancel discards the edit and stores nothing.
class TFrmEcrPrgKwa3000Coupon : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    static constexpr int Links = 5;

    TFrmEcrPrgKwa3000Coupon(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
    ~TFrmEcrPrgKwa3000Coupon() override;

    QDateEdit *dtpStartDate = nullptr;
    QDateEdit *dtpEndDate = nullptr;
    kwa::dataui::DBCheckBox *chkStartDisable = nullptr;
    kwa::dataui::DBCheckBox *chkEndDisable = nullptr;
    QComboBox *cbxAllAny = nullptr;
    kwa::dataui::DBEdit *edtDC[Links] = {};
    QComboBox *cbxLink[Links] = {};
    QLabel *lblDesc[Links] = {};

    void FormActivate() override;
    // The descriptions of the links.
    void cbxLink1Change();
    void btnOKClick(QObject *sender) override;
    void btnCancelClick() override;

    // The date of the three fields (invalid for 0, 0, 0) and back.
    static QDate DateOf(int month, int day, int year);
    static int StoredYear(int year);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillDefaults();
    void showDate(const char *prefix, kwa::dataui::DBCheckBox *disable, QDateEdit *picker);
    void storeDate(const char *prefix, const kwa::dataui::DBCheckBox *disable, const QDateEdit *picker);
    void showChoices();
    void storeChoices();

    // The register's item table, a cursor of the window's own (see
    // item_lookup.h).
    std::unique_ptr<kwa::db::Table> tblPLU;
};

// The record window of the coupons of the older firmware: descriptor,
// "Price/Halo" (at most 9999.99, corrected with "Max Value is 9999.99" when
// the user leaves it) and the seven boxes. Activation fills empty fields with
// the defaults; the close button posts, Cancel discards the edit.
class TFrmEcrPrgKwa3000Coupon224 : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000Coupon224(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBEdit *edtPriceHalo = nullptr;

    void FormActivate() override;
    // Leaving "Price/Halo": false when the value was corrected.
    bool edtPriceHaloExit();

protected:
    void closeEvent(QCloseEvent *event) override;
};

void RegisterCouponWindows();
