#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"
#include "programming_ui/frm_ecr_prg_mnt_grd.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

// The inventory item windows and the recipe editor.
//
// TFrmEcrPrgKwa3000InvtItmGrd: the grid window of the inventory items; its
// first Boolean column takes "Manual Entry" and "Scale", the later ones
// "Calculated" and "Entered". TfrmEcrPrgKwa3000InvtItmFm: their record
// window.
//
// TFrmEcrPrgKwa3000RecipesFm: the record window of the recipes. Each of the
// ten lines names an inventory item or another recipe ("Type") by its number,
// shows that one's descriptor and edits its quantity; the type and the number
// are plain controls written into the recipe on OK (and before Next and
// Prev): every one on a new recipe; on a stored recipe each list the user
// chose in and each number box the user typed in or the window set for the
// user ("0" for a number outside "0" to "999"), also back to what it first
// showed. A list or box left alone leaves its field as stored (a null number
// shows as "0", a null type as "Invt. Item"). Looking a recipe up reads a
// cursor of its own, so the recipe being edited keeps its place and its
// pending changes. "Find Ingredients" lists the inventory items by number
// and by descriptor, in step with each other.
//
// Everything runs on the GUI thread.

class TFrmEcrPrgKwa3000InvtItmGrd : public TFrmEcrPrgMntGrd
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000InvtItmGrd(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
    void FormActivate() override;
};

class TfrmEcrPrgKwa3000InvtItmFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000InvtItmFm(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
};

class TFrmEcrPrgKwa3000RecipesFm : public TFrmEcrPrgMntCtrlDtl
{
    Q_OBJECT

public:
    static constexpr int Lines = 10;

    TFrmEcrPrgKwa3000RecipesFm(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
    ~TFrmEcrPrgKwa3000RecipesFm() override;

    QComboBox *cbxType[Lines] = {};
    QLineEdit *edtNum[Lines] = {};
    QLabel *lblDesc[Lines] = {};
    kwa::dataui::DBEdit *edtQty[Lines] = {};
    QGroupBox *grpFindIng = nullptr;
    QComboBox *cbxNumList = nullptr;
    QComboBox *cbxDescList = nullptr;

    // The field of a line (1 to 10): "Linked 01" ... "Linked 10".
    static QString LineField(const char *stem, int line);

    void FormActivate() override;
    void btnOKClick(QObject *sender) override;
    // The type of a line changed (line from 0).
    void cbxTypeChange(int line);
    // A key released in a number box: boxes outside "0" to "999" (compared
    // as text) become "0", and every name is shown again.
    void edtNum1KeyUp();
    void cbxNumListChange(int index);
    void cbxDescListChange(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openIngredients();
    void showName(int line);
    QString recipeName(qint64 number);

    kwa::db::Table *m_ingredients = nullptr;
};

void RegisterRecipeWindows();
