#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"
#include "programming_ui/frm_ecr_prg_mnt_grd_qr.h"

#include <QLabel>
#include <QList>

// The record window of the condiment tables: the table's number, the number
// of choices, the two switches and the thirteen item numbers, each with the
// item's descriptor (looked up in the register's item table) beside it. The
// descriptors are looked up when the window is activated (also after every
// Next and Prev) and when a key is released in an item edit.
class TFrmEcrPrgKwa3000CondTablesFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    static constexpr int Choices = 13;

    TFrmEcrPrgKwa3000CondTablesFm(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    kwa::dataui::DBText *lblTableNumber = nullptr;
    kwa::dataui::DBEdit *edtNumChoices = nullptr;
    kwa::dataui::DBComboBox *cbxZeroEntry = nullptr;
    kwa::dataui::DBComboBox *cbxMultiplication = nullptr;
    // edtPluNum1 .. edtPluNum13 and the descriptor labels lblPluDesc1 ..
    // lblPluDesc13, index 0 for choice 1.
    QList<kwa::dataui::DBEdit *> edtPluNum;
    QList<QLabel *> lblPluDesc;

    void FormActivate() override;
    // A key released in an item edit: an empty edit does nothing; otherwise
    // the choice's label shows the descriptor of the typed item number, or is
    // cleared when the item table has no such item. A text that is no whole
    // number is reported and the label keeps its text.
    void edtPluNum1KeyUp(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The print layout of the condiment tables: one line per table under a
// framed column header.
class TFrmEcrPrgKwa3000CondTablesQr : public TFrmEcrPrgMntGrdQrList
{
    Q_OBJECT

public:
    explicit TFrmEcrPrgKwa3000CondTablesQr(QObject *owner = nullptr);
};
