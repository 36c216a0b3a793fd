/*
 * Edits one look-up record whose code fields hold function numbers, item codes or a single menu
 * number, depending on its type. Activation opens the item cursor, selects the record's type and
 * fills the boxes; choosing another type switches the visible controls and may load the boxes
 * again. Key releases refresh the labels beside the boxes, and leaving a box checks item codes
 * against the PLU file. The type buttons and code boxes are not bound to the table, so OK copies
 * them into the record, limited to those WritesShown accepts, before the base class does the rest.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_lkup_fm.h"

#include "platform/dataui/user_touch.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "programming/field_rules.h"
#include "programming/kwa3000_fnct_kys.h"
#include "programming_ui/item_lookup.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

using kwa::db::Table;

namespace {

// Slots count from 0, the fields from 1: slot 0 is "Function/Menu Code1".
QString CodeField(int slot)
{
    return QStringLiteral("Function/Menu Code%1").arg(slot + 1);
}

// The key definitions by title (as the pick list sorts them).
QList<kwa::prg::FunctionKeyDef> DefinitionsByTitle()
{
    QList<kwa::prg::FunctionKeyDef> all = kwa::prg::FunctionKeyDefinitions();
    // Titles that differ only in case compare as equal, and the stable sort keeps those in their
    // defined order.
    std::stable_sort(all.begin(), all.end(), [](const auto &a, const auto &b) {
        return a.title.compare(b.title, Qt::CaseInsensitive) < 0;
    });
    return all;
}

} // namespace

TFrmEcrPrgKwa3000LkupFm::TFrmEcrPrgKwa3000LkupFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000LkupFm"));
    if (!prg)
        setWindowTitle(QStringLiteral("Look-Ups"));
    // The look-up's number takes its field's rule (0 to 999) when the
    // controls are bound; the menu number below, the rule of a menu's code.
    AddEdit(QStringLiteral("edtCode"), QStringLiteral("Code"), QStringLiteral("PluCode"), 6);
    AddEdit(QStringLiteral("edtDescriptor"), QStringLiteral("Descriptor"), QStringLiteral("Descriptor"), 12);
    auto *enable = new QGroupBox(QStringLiteral("Enable"), BodyWidget());
    enable->setObjectName(QStringLiteral("grpEnable"));
    auto *enableLayout = new QVBoxLayout(enable);
    auto *manager = new kwa::dataui::DBCheckBox(
        QStringLiteral("Manager Control"), QStringLiteral("Manager Control"), enable);
    manager->setObjectName(QStringLiteral("chkManagerControl"));
    enableLayout->addWidget(manager);
    Body()->addRow(enable);

    RGLookup = new QGroupBox(QStringLiteral("Lookup Type"), BodyWidget());
    RGLookup->setObjectName(QStringLiteral("RGLookup"));
    auto *typeLayout = new QHBoxLayout(RGLookup);
    m_types = new QButtonGroup(this);
    const char *const types[] = {"Function", "PLU", "MLU"};
    for (int i = 0; i < 3; ++i) {
        rbType[i] = new QRadioButton(QLatin1String(types[i]), RGLookup);
        // The button's id is the number stored in "Lookup Type": 0 for Function, 1 for PLU, 2 for
        // MLU.
        m_types->addButton(rbType[i], i);
        kwa::dataui::trackTouch(rbType[i]);
        typeLayout->addWidget(rbType[i]);
    }
    Body()->addRow(RGLookup);
    connect(m_types, &QButtonGroup::idClicked, this, [this]() { DbRgLookupTypeChange(); });

    grpFunctionMenu = new QGroupBox(QStringLiteral("Function/Menu"), BodyWidget());
    grpFunctionMenu->setObjectName(QStringLiteral("grpFunctionMenu"));
    auto *codes = new QGridLayout(grpFunctionMenu);
    for (int i = 0; i < Slots; ++i) {
        auto *caption = new QLabel(QStringLiteral("Code %1").arg(i + 1), grpFunctionMenu);
        codes->addWidget(caption, i, 0);
        edtFuncMenuCode[i] = new QLineEdit(grpFunctionMenu);
        caption->setBuddy(edtFuncMenuCode[i]);
        edtFuncMenuCode[i]->setObjectName(QStringLiteral("edtFuncMenuCode%1").arg(i + 1));
        // The filter reports key releases in the box, which keep the labels in step with the typed
        // text.
        edtFuncMenuCode[i]->installEventFilter(this);
        kwa::dataui::trackTouch(edtFuncMenuCode[i]);
        lblPLU[i] = new QLabel(grpFunctionMenu);
        lblPLU[i]->setObjectName(QStringLiteral("lblPLU%1").arg(i + 1));
        codes->addWidget(edtFuncMenuCode[i], i, 1);
        codes->addWidget(lblPLU[i], i, 2);
        kwa::dataui::AddExitCheck(edtFuncMenuCode[i], [this]() { return PLUExit(); });
    }
    Body()->addRow(grpFunctionMenu);

    gbMlu = new QGroupBox(QStringLiteral("MLU"), BodyWidget());
    gbMlu->setObjectName(QStringLiteral("gbMlu"));
    auto *mluLayout = new QVBoxLayout(gbMlu);
    // Bound to the same field as the first code box. showType shows one or the other, and OK
    // leaves the field to this control when the type is MLU.
    edtMlu = new kwa::dataui::DBEdit(CodeField(0), gbMlu);
    edtMlu->setObjectName(QStringLiteral("edtMlu"));
    edtMlu->setMaxLength(6);
    const kwa::prg::NumberRule menu = kwa::prg::LookupCodeRule(2, 1);
    edtMlu->setNumberFormat(kwa::dataui::NumberFormat::ofDigits(menu.digits, menu.decimals, menu.low < 0));
    mluLayout->addWidget(edtMlu);
    Body()->addRow(gbMlu);

    lblFuncFind = new QLabel(QStringLiteral("Function Finder"), BodyWidget());
    lblFuncFind->setObjectName(QStringLiteral("lblFuncFind"));
    grdFunctions = new QTableWidget(0, 2, BodyWidget());
    grdFunctions->setObjectName(QStringLiteral("grdFunctions"));
    lblFuncFind->setBuddy(grdFunctions);
    grdFunctions->horizontalHeader()->hide();
    grdFunctions->verticalHeader()->hide();
    grdFunctions->setColumnWidth(0, 105);
    grdFunctions->setColumnWidth(1, 28);
    // The finder is for looking up numbers; its cells are not read back into the record.
    grdFunctions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    kwa::ui::passTabOn(grdFunctions);
    Body()->addRow(lblFuncFind);
    Body()->addRow(grdFunctions);
}

TFrmEcrPrgKwa3000LkupFm::~TFrmEcrPrgKwa3000LkupFm() = default;

int TFrmEcrPrgKwa3000LkupFm::LookupType() const
{
    // checkedId is -1 while no button is checked, which counts as type 0, Function.
    return std::max(0, m_types->checkedId());
}

// One accepted button is enough, because the three stand for a single field.
bool TFrmEcrPrgKwa3000LkupFm::WritesType() const
{
    return std::any_of(
        std::begin(rbType), std::end(rbType), [this](const QRadioButton *button) { return WritesShown(button); });
}

void TFrmEcrPrgKwa3000LkupFm::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    try {
        // Opened at the first activation and kept for the later ones.
        if (!tblPLU)
            tblPLU = OpenItemCursor(Prg);
        int type = 0;
        if (tblToUse && tblToUse->hasCurrentRow())
            type = tblToUse->fieldByName(QStringLiteral("Lookup Type")).asInteger();
        // A stored type outside 0 to 2, such as 7, is shown as Function. The record itself is not
        // changed by this.
        rbType[type >= 0 && type <= 2 ? type : 0]->setChecked(true);
        const QList<kwa::prg::FunctionKeyDef> functions = DefinitionsByTitle();
        grdFunctions->setRowCount(int(functions.size()));
        for (int row = 0; row < functions.size(); ++row) {
            grdFunctions->setItem(row, 0, new QTableWidgetItem(functions[row].title));
            grdFunctions->setItem(row, 1, new QTableWidgetItem(QString::number(functions[row].keyNumber)));
        }
        // Checking a button in code does not emit idClicked, so the boxes have to be filled here.
        showType(true);
    } catch (const Exception &e) {
        ShowActivationMessage(e.message());
    }
    // Left alone since they showed this record, also when it could not be
    // shown whole: no choice made over an earlier record is written into it.
    for (QRadioButton *button : rbType)
        kwa::dataui::showUntouched(button);
    for (QLineEdit *box : edtFuncMenuCode)
        kwa::dataui::showUntouched(box);
}

// Choosing Function or PLU fills the boxes from the record again, which replaces numbers typed
// since. Choosing MLU only switches the controls.
void TFrmEcrPrgKwa3000LkupFm::DbRgLookupTypeChange()
{
    try {
        showType(true);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

void TFrmEcrPrgKwa3000LkupFm::showType(bool loadCodes)
{
    const int type = LookupType();
    grpFunctionMenu->setVisible(type != 2);
    gbMlu->setVisible(type == 2);
    lblFuncFind->setVisible(type == 0);
    grdFunctions->setVisible(type == 0);
    // The menu number needs no loading, as its control is bound to the field. The hidden code
    // boxes keep their text.
    if (type == 2 || !loadCodes)
        return;
    for (int i = 0; i < Slots; ++i) {
        // Without a current row a default Field stands in; this and a null code both show as 0.
        const kwa::db::Field code = tblToUse && tblToUse->hasCurrentRow() ? tblToUse->fieldByName(CodeField(i))
                                                                          : kwa::db::Field();
        edtFuncMenuCode[i]->setText(QString::number(code.isValid() && !code.isNull() ? code.asInt64() : 0));
        // Has to follow setText, so that a number loaded from the record does not count as the
        // user's entry.
        kwa::dataui::showUntouched(edtFuncMenuCode[i]);
    }
    showLabels();
}

std::optional<QString> TFrmEcrPrgKwa3000LkupFm::itemDescriptor(const QString &code)
{
    return FindItemDescriptor(tblPLU.get(), code);
}

void TFrmEcrPrgKwa3000LkupFm::showLabels()
{
    const int type = LookupType();
    for (int i = 0; i < Slots; ++i) {
        const QString text = edtFuncMenuCode[i]->text();
        // Stays empty for type 2, where the labels are hidden along with their group.
        QString label;
        if (type == 0) {
            bool ok = false;
            // Text that is no number converts to 0, so ok is tested as well: "abc" reads "Invalid
            // Function" whether or not a key 0 is defined.
            const kwa::prg::FunctionKeyDef *key = kwa::prg::FunctionKeyDefinition(text.trimmed().toInt(&ok));
            label = ok && key ? key->title : QStringLiteral("Invalid Function");
        } else if (type == 1) {
            label = TypedItemDescriptor(tblPLU.get(), text);
        }
        lblPLU[i]->setText(label);
    }
}

void TFrmEcrPrgKwa3000LkupFm::PLUKeyUp()
{
    const int type = LookupType();
    if (type == 2)
        return;
    try {
        if (type == 1) {
            // This compares text, not numbers: an empty box, "-5" or " 12" sorts before "0" and is
            // replaced by it, while "12" stays. A box that has been cleared therefore shows 0 as
            // soon as the key is released.
            for (QLineEdit *box : edtFuncMenuCode)
                if (box->text() < QLatin1String("0"))
                    box->setText(QStringLiteral("0"));
        }
        showLabels();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

// Checks item codes only, and goes through all slots whichever box is being left. The first
// unknown code is reset to 0 and ends the check with false; an Exception while searching also
// gives false.
bool TFrmEcrPrgKwa3000LkupFm::PLUExit()
{
    if (LookupType() != 1)
        return true;
    try {
        for (int i = 0; i < Slots; ++i) {
            const QString text = edtFuncMenuCode[i]->text();
            // Only the exact text "0" passes as an unused slot; "00" is looked up like any other
            // code.
            if (text == QLatin1String("0") || itemDescriptor(text))
                continue;
            kwa::ui::showMessage(QStringLiteral("Not in PLU File"));
            edtFuncMenuCode[i]->setText(QStringLiteral("0"));
            lblPLU[i]->clear();
            return false;
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return false;
    }
    return true;
}

bool TFrmEcrPrgKwa3000LkupFm::eventFilter(QObject *watched, QEvent *event)
{
    // The release is used because the box has taken in the character by then; at the key press its
    // text would still be the old one. The event is not consumed and goes on to the base class.
    if (event->type() == QEvent::KeyRelease) {
        for (QLineEdit *box : edtFuncMenuCode)
            if (watched == box)
                PLUKeyUp();
    }
    return TFrmEcrPrgMntCtrlDtl::eventFilter(watched, event);
}

void TFrmEcrPrgKwa3000LkupFm::btnOKClick(QObject *sender)
{
    try {
        const int type = LookupType();
        // Comes before the first field is set, since fields can be changed only while the record
        // is being edited.
        EnterEditMode();
        // For MLU the first code belongs to edtMlu; copying the hidden boxes would overwrite the
        // menu number.
        if (type != 2) {
            for (int i = 0; i < Slots; ++i) {
                // A skipped box leaves its field as it is, so a null code that was shown as 0
                // stays null.
                if (!WritesShown(edtFuncMenuCode[i]))
                    continue;
                const QString text = edtFuncMenuCode[i]->text();
                bool ok = false;
                // Spaces around the number are accepted. An empty box or other text fails the
                // conversion, and the throw ends the saving before the type is set.
                const qint64 value = text.trimmed().toLongLong(&ok);
                if (!ok)
                    throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(text));
                tblToUse->fieldByName(CodeField(i)).setAsInt64(value);
            }
        }
        if (WritesType())
            tblToUse->fieldByName(QStringLiteral("Lookup Type")).setAsInteger(type);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        // The result is reset and the base class's handler is not reached, so the window stays
        // open with the entries as typed.
        setResult(0);
        return;
    }
    TFrmEcrPrgMntCtrlDtl::btnOKClick(sender);
}

void RegisterLookupWindows()
{
    RegisterPrgWindow<TFrmEcrPrgKwa3000LkupFm>(QStringLiteral("TFrmEcrPrgKwa3000LkupFm"));
}
