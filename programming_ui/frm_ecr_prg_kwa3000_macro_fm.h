#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

// The record window of the macros ("Macros"): the macro's keystrokes
// ("Macro01" to "Macro27", key numbers; the first 0 ends the macro) as a
// list, built by clicking the 120 key buttons in the order wanted; "Remove
// Last" and "Clear List" zero the steps they take from it at once. OK (and so
// Next and Prev) writes the list back, zeros after its end, on a new record
// and once the user changed the list by its buttons; a stored macro whose
// list was left alone keeps every step as stored (also the steps after its
// first 0, which the list does not show).
class TfrmEcrPrgKwa3000MacroFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    static constexpr int Keystrokes = 27;
    static constexpr int Keys = 120;

    TfrmEcrPrgKwa3000MacroFm(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QListWidget *lstKeystrokes = nullptr;
    QGroupBox *grpKeyboard = nullptr;
    QPushButton *btnKey[Keys] = {};
    QPushButton *btnRemoveLast = nullptr;
    QPushButton *btnClearList = nullptr;

    void FormActivate() override;
    // A key button: its caption goes to the end of the list.
    void KeyClick(int key);
    void btnRemoveLastClick();
    void btnClearListClick();
    void btnOKClick(QObject *sender) override;

    // "Macro01" .. "Macro27".
    static QString KeystrokeField(int position);
};

void RegisterMacroWindows();
