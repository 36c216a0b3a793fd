/*
 * Edits one macro as a list of key numbers built by button clicks. Activation loads the list from
 * the record's step fields, the key buttons then add to the list alone, and OK copies it back
 * before the inherited OK runs. Removing and clearing go further, for they also write zeros to the
 * record at once. The touched mark on the list links these paths: the buttons set it, activation
 * takes it off, and OK consults it before writing.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_macro_fm.h"

#include "platform/dataui/user_touch.h"
#include "platform/ui/message_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

using kwa::db::Table;

namespace {

constexpr int KeyColumns = 12;

} // namespace

TfrmEcrPrgKwa3000MacroFm::TfrmEcrPrgKwa3000MacroFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000MacroFm"));
    if (!prg)
        setWindowTitle(QStringLiteral("Macros"));
    AddEdit(QStringLiteral("edtMacro"), QStringLiteral("Macro Number"), QStringLiteral("Macro"));
    lstKeystrokes = new QListWidget(BodyWidget());
    lstKeystrokes->setObjectName(QStringLiteral("lstKeystrokes"));
    Body()->addRow(QStringLiteral("Keystrokes"), lstKeystrokes);
    auto *listButtons = new QHBoxLayout;
    btnRemoveLast = new QPushButton(QStringLiteral("Remove Last"), BodyWidget());
    btnRemoveLast->setObjectName(QStringLiteral("btnRemoveLast"));
    btnClearList = new QPushButton(QStringLiteral("Clear List"), BodyWidget());
    btnClearList->setObjectName(QStringLiteral("btnClearList"));
    listButtons->addWidget(btnRemoveLast);
    listButtons->addWidget(btnClearList);
    Body()->addRow(listButtons);
    connect(btnRemoveLast, &QPushButton::clicked, this, [this]() { btnRemoveLastClick(); });
    connect(btnClearList, &QPushButton::clicked, this, [this]() { btnClearListClick(); });

    grpKeyboard = new QGroupBox(QStringLiteral("Keyboard"), BodyWidget());
    grpKeyboard->setObjectName(QStringLiteral("grpKeyboard"));
    auto *keys = new QGridLayout(grpKeyboard);
    keys->setSpacing(1);
    for (int k = 0; k < Keys; ++k) {
        btnKey[k] = new QPushButton(QString::number(k + 1), grpKeyboard);
        btnKey[k]->setObjectName(QStringLiteral("btnKey%1").arg(k + 1));
        btnKey[k]->setFixedWidth(32);
        // k counts from 0 and the captions from 1: k = 13 is the button captioned 14, in row 1,
        // column 1.
        keys->addWidget(btnKey[k], k / KeyColumns, k % KeyColumns);
        connect(btnKey[k], &QPushButton::clicked, this, [this, k]() { KeyClick(k + 1); });
    }
    auto *hint = new QLabel(
        QStringLiteral("Click on the button of the key you want to use in the order you want "), grpKeyboard);
    hint->setObjectName(QStringLiteral("lblHint"));
    // 120 / 12 gives row 10, the first one below the keys, which fill rows 0 to 9.
    keys->addWidget(hint, Keys / KeyColumns, 0, 1, KeyColumns);
    Body()->addRow(grpKeyboard);
}

// Pads to two digits, so position 3 gives "Macro03". Positions count from 1, the rows of the list
// from 0.
QString TfrmEcrPrgKwa3000MacroFm::KeystrokeField(int position)
{
    return QStringLiteral("Macro%1").arg(position, 2, 10, QLatin1Char('0'));
}

void TfrmEcrPrgKwa3000MacroFm::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    lstKeystrokes->clear();
    // Left alone since it showed this record: no key clicked over an earlier
    // record is written into it.
    kwa::dataui::showUntouched(lstKeystrokes);
    if (!tblToUse || !tblToUse->isOpen() || !tblToUse->hasCurrentRow())
        return;
    // Steps stored as 14, 7, 0, 9 show as 14 and 7; the 9 stays in the record unseen.
    for (int position = 1; position <= Keystrokes; ++position) {
        const int key = tblToUse->fieldByName(KeystrokeField(position)).asInteger();
        if (key == 0)
            break;
        lstKeystrokes->addItem(QString::number(key));
    }
}

void TfrmEcrPrgKwa3000MacroFm::KeyClick(int key)
{
    // The record has 27 step fields, and the loop in btnOKClick stops there, so a 28th entry would
    // never be stored.
    if (lstKeystrokes->count() >= Keystrokes) {
        kwa::ui::showMessage(QStringLiteral("Max is 27 keystrokes"));
        return;
    }
    // btnOKClick turns the caption back into the key number, so the captions must stay plain
    // digits.
    lstKeystrokes->addItem(btnKey[key - 1]->text());
    kwa::dataui::markTouched(lstKeystrokes);
}

void TfrmEcrPrgKwa3000MacroFm::btnRemoveLastClick()
{
    const int count = lstKeystrokes->count();
    if (count == 0)
        return;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete lstKeystrokes->takeItem(count - 1);
    kwa::dataui::markTouched(lstKeystrokes);
    try {
        EnterEditMode();
        // The count from before the removal is also the number of the last step's field, as the
        // list runs from Macro01 without gaps: with five entries, Macro05 is zeroed.
        tblToUse->fieldByName(KeystrokeField(count)).setAsInteger(0);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

void TfrmEcrPrgKwa3000MacroFm::btnClearListClick()
{
    lstKeystrokes->clear();
    kwa::dataui::markTouched(lstKeystrokes);
    try {
        EnterEditMode();
        // Goes through all 27 fields, not only those listed, so steps stored after a first 0 are
        // cleared too.
        for (int position = 1; position <= Keystrokes; ++position)
            tblToUse->fieldByName(KeystrokeField(position)).setAsInteger(0);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

void TfrmEcrPrgKwa3000MacroFm::btnOKClick(QObject *sender)
{
    try {
        EnterEditMode();
        // A stored macro whose list was left alone keeps every step as
        // stored, also those after its first 0 that the list does not show.
        if (WritesShown(lstKeystrokes)) {
            // A list of three keys fills Macro01 to Macro03 and puts 0 in Macro04 to Macro27.
            for (int position = 1; position <= Keystrokes; ++position) {
                const int key
                    = position <= lstKeystrokes->count() ? lstKeystrokes->item(position - 1)->text().toInt() : 0;
                tblToUse->fieldByName(KeystrokeField(position)).setAsInteger(key);
            }
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        // The inherited OK is skipped after a failure, and the result is set to 0.
        setResult(0);
        return;
    }
    TFrmEcrPrgMntCtrlDtl::btnOKClick(sender);
}

void RegisterMacroWindows()
{
    RegisterPrgWindow<TfrmEcrPrgKwa3000MacroFm>(QStringLiteral("TfrmEcrPrgKwa3000MacroFm"));
}
