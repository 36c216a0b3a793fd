#pragma once

#include "platform/widgets/vantill_edit.h"
#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

// The item record window. The code box (edtPluCode, not bound to the table)
// moves to the item of a typed code when the user leaves it or presses
// Enter, and before any post of the record (OK, Next, Prev, Save, the grid's
// navigator and row moves), or appends a new item with that code under the
// first free Memory Number above the highest; the row being edited is
// posted first (cancelled while its code is 0). Until a code is typed the
// box shows the code of the record, wherever it moves; while a new row is
// being inserted that is the new row's code, and a typed code that no
// stored item has becomes that row's code. New items get the register's
// defaults and the descriptor "PLU" and the code in five digits; every post
// stamps "DtModified".
//
// The discount category is held to the number of discount categories of the
// register (counted, for firmware above 2.24 and below 4.02, from its
// discount category table when the window is activated: the count the
// import, restore and send judge the field by too, and the edit's range; an
// earlier count stands for other firmware, in this window only).
class TFrmEcrPrgKwa3000PLU : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000PLU(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    TVantillEdit *edtPluCode = nullptr;
    kwa::dataui::DBEdit *edtDescriptor = nullptr;
    kwa::dataui::DBEdit *edtDiscountCatagory = nullptr;

    // The number of discount categories, shared by every item window of the
    // run (0 at start).
    static int DiscountCategories;

    void FormActivate() override;
    // Applies a typed code (see above): the leave-field check of the code
    // box, so every post applies it first. False when the code was refused
    // (the box then shows the record's code again) or the move failed.
    bool edtPluCodeExit();
    // False when the category was corrected.
    bool edtDiscountCatagoryExit();
    void tblToUseNewRecord(kwa::db::Table &table) override;
    void tblToUseBeforePost(kwa::db::Table &table);

protected:
    // The items take their Memory Numbers from the item windows' own count.
    bool NumbersNewRecords() const override { return false; }

private:
    void showCode();
    bool m_codeChanged = false;
};

void RegisterItemDetailWindow();
