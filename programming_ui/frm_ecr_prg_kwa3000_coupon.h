#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>

#include <optional>

// A coupon date as the user types it, "MM/DD/YYYY". It shows the three
// stored fields as they are, also when they form no date (the register may
// hold one such as 02/30/26), so that a date the user leaves alone is kept
// exactly; a text that is no date is refused when it is stored.
class TCouponDateEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TCouponDateEdit(QWidget *parent = nullptr);

    // The typed date; invalid when the text is none.
    QDate date() const;
    void setDate(const QDate &date);
    // Shows month, day and two-digit year as stored (90 to 99 are 1990 to
    // 1999, the rest 2000 and up).
    void ShowStored(int month, int day, int year);
    // True while the text is still the one ShowStored put there.
    bool Unchanged() const;

private:
    QString m_shown;
    bool m_held = false;
};

// The record window of the coupons ("Coupons"). Besides its bound boxes and
// edits it shows the start and end dates in date edits (three number fields
// each, the year in two digits: 90 to 99 are 1990 to 1999, the rest 2000 to
// 2089; all three 0 is no date, shown by a checked "Disable" box), the
// "All"/"Any" choice (AllAny 1 or 2) and, for each of the five links, whether
// it names an item or a discount category (PluDc 1 or 2) with the item's
// descriptor beside its number.
//
// Activation fills empty fields with the coupon defaults (descriptor
// "coupon", zeros, boxes off). OK (and so every other post of the window)
// stores the dates and the choices as the window shows them, then posts: on
// a new coupon all of them (no date shows a checked Disable box, stored with
// zeros), on a stored coupon those the user acted on; a date, a Disable box
// or a list left alone keeps its fields (an All/Any or link type beyond the
// two items, a date of zeros or nulls, whose box shows checked while its
// field stays as stored). A typed text that is no date from 1990 to 2089 is
// refused with a message and the window stays. Closing the window with its
// close button stores the same and posts (a value the post refuses keeps the
// window open on its field); Cancel discards the edit and stores nothing.
class TFrmEcrPrgKwa3000Coupon : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    static constexpr int Links = 5;

    TFrmEcrPrgKwa3000Coupon(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
    ~TFrmEcrPrgKwa3000Coupon() override;

    TCouponDateEdit *dtpStartDate = nullptr;
    TCouponDateEdit *dtpEndDate = nullptr;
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

    // The two-digit year stored for a year from 1990 to 2089.
    static int StoredYear(int year);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillDefaults();
    void showDate(const char *prefix, kwa::dataui::DBCheckBox *disable, TCouponDateEdit *picker);
    // The date to store: nullopt keeps the three fields as they are; raises
    // Exception for a text that is no date the fields can hold.
    std::optional<QDate> TypedDate(const kwa::dataui::DBCheckBox *disable, const TCouponDateEdit *picker) const;
    // The box's field as shown (when it writes), then the date fields.
    void storeDate(const char *prefix, const kwa::dataui::DBCheckBox *disable, const std::optional<QDate> &date);
    // The dates and choices into the record, edit mode taken; false when a
    // date was refused (told to the user).
    bool storeShown();
    void showChoices();
    void storeChoices();

    // The register's item table, a cursor of the window's own (see
    // item_lookup.h).
    std::unique_ptr<kwa::db::Table> tblPLU;
};

// The record window of the coupons of the older firmware: descriptor,
// "Price/Halo" (at most 9999.99, corrected with "Max Value is 9999.99" when
// the user leaves it or posts) and the seven boxes. Activation fills empty
// fields with the defaults; the close button posts (a refused value keeps the
// window open on its field), Cancel discards the edit.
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
