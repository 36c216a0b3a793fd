/*
 * Builds the two dialogs that decide what blank item fields are filled with, and turns the second
 * one's controls into field texts. The first is a fixed pair of radio buttons. The second is laid
 * out from the FillControls table: its constructor makes one control per row and files it in
 * m_controls under the field name. Default() later finds the control by that name and reads its
 * state as text, so a field added to the table needs no change there. The descriptor has its own
 * edit and check box outside the hash.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_fill_plu.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The user's defaults: a check box (initial state) or an edit (initial text).
struct FillControl
{
    // Serves twice: as the key in m_controls and, after "chk" or "edt", as the control's
    // objectName.
    const char *field;
    const char *caption;
    bool check;
    // Read for check boxes alone; an edit starts with "0" whatever stands here.
    bool checked = false;
};

// The order here is the order on the form. Field names must differ, since a second insert in
// m_controls would replace the first control; captions may repeat, as "Coupon" does for three
// fields.
const FillControl FillControls[] = {{"PriceHalo", "Price", false}, {"ShftTyp", "Shift Type", false},
    {"Tax1", "Tax 1", true}, {"Tax2", "Tax 2", true}, {"Tax3", "Tax 3", true}, {"Tax4", "Tax 4", true},
    {"Preset", "Preset", true, true}, {"Inactive", "Inactive", true}, {"Negative", "Negative", true},
    {"PrintRed", "Print Red", true}, {"Memo", "Memo", true}, {"Promo", "Promotion", true},
    {"Disc", "Discount", true}, {"Disp", "Display", true, true}, {"Kitchen", "Kitchen Printer", true, true},
    {"Journal", "Print Journal", true, true}, {"Receipt", "Print Receipt", true, true},
    {"NonAdd", "Non Add", true}, {"AutoGrill", "Auto Grill", true}, {"Scale", "Scale", true},
    {"SpItmStk", "Sp. Item", true}, {"ShftTyp1", "Shift Type 1", true}, {"ShftTyp2", "Shift Type 2", true},
    {"ShftTyp3", "Shift Type 3", true}, {"Cndmnt", "Condiment", true}, {"Deposit", "Deposit", true},
    {"NegInvt", "-INV", true}, {"Coupon1", "Coupon", false}, {"Coupon2", "Coupon", false},
    {"Coupon3", "Coupon", false}, {"KpGroup", "Printer Group", false}, {"KvGroup", "Video Group", false},
    {"KvColor", "Video Color", false}, {"CndmntTblChain", "Condiment Table", false},
    {"PieceCnt", "Piece Count", false}, {"RecipeNum", "Recipe", false}, {"PrdMxGrp1", "Product Mix Group", false},
    {"PrdMxGrp2", "Product Mix Group", false}, {"SubGrp", "Sub Group", false},
    {"KggNum", "Kitchen Grill Group", false}, {"LinkPlu", "Linked PLU", false}, {"TareWgtTbl", "Tare Table", false},
    {"MenuLkup", "Menu Lookup #", false}, {"Gift", "Non. Prod. Sales # (Gift)", false},
    {"DisCat", "Discount Catagory", false}};

// Without a Cancel button the dialog can still be rejected with Escape or by closing the window,
// so a caller has to look at the dialog's result.
QDialogButtonBox *OkCancel(QDialog *dialog, bool cancel)
{
    auto *buttons = new QDialogButtonBox(dialog);
    auto *ok = buttons->addButton(cancel ? QStringLiteral("&OK") : QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    if (cancel) {
        auto *no = buttons->addButton(QStringLiteral("C&ancel"), QDialogButtonBox::RejectRole);
        no->setObjectName(QStringLiteral("btnCancel"));
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

TEcrPrgKWA3000PLUFillerOpt::TEcrPrgKWA3000PLUFillerOpt(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("EcrPrgKWA3000PLUFillerOpt"));
    setWindowTitle(QStringLiteral("Fill blanks option"));
    auto *layout = new QVBoxLayout(this);
    rgOpts = new QGroupBox(QStringLiteral(" Fill Options "), this);
    rgOpts->setObjectName(QStringLiteral("rgOpts"));
    auto *options = new QVBoxLayout(rgOpts);
    // Both buttons have rgOpts as parent, which makes them exclude each other, so ItemIndex()
    // needs to look at rbUser alone.
    rbRegister = new QRadioButton(QStringLiteral("Register Defaults"), rgOpts);
    rbRegister->setObjectName(QStringLiteral("rbRegister"));
    rbUser = new QRadioButton(QStringLiteral("User Defined Defaults"), rgOpts);
    rbUser->setObjectName(QStringLiteral("rbUser"));
    rbRegister->setChecked(true);
    options->addWidget(rbRegister);
    options->addWidget(rbUser);
    layout->addWidget(rgOpts);
    layout->addWidget(OkCancel(this, false));
}

TfrmEcrPrgKwa3000FillPLU::TfrmEcrPrgKwa3000FillPLU(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000FillPLU"));
    setWindowTitle(QStringLiteral("User Defined Defaults"));
    auto *layout = new QVBoxLayout(this);
    auto *body = new QWidget(this);
    auto *form = new QFormLayout(body);
    edtDescriptor = new QLineEdit(QStringLiteral("PLU"), body);
    edtDescriptor->setObjectName(QStringLiteral("edtDescriptor"));
    form->addRow(QStringLiteral("Descriptor"), edtDescriptor);
    chkAddNumber = new QCheckBox(QStringLiteral("Add Number to Descriptors"), body);
    chkAddNumber->setObjectName(QStringLiteral("chkAddNumber"));
    chkAddNumber->setChecked(true);
    form->addRow(QString(), chkAddNumber);
    for (const FillControl &c : FillControls) {
        const QString field = QLatin1String(c.field);
        if (c.check) {
            auto *check = new QCheckBox(QLatin1String(c.caption), body);
            check->setObjectName(QStringLiteral("chk") + field);
            check->setChecked(c.checked);
            form->addRow(QString(), check);
            m_controls.insert(field, check);
        } else {
            auto *edit = new QLineEdit(QStringLiteral("0"), body);
            edit->setObjectName(QStringLiteral("edt") + field);
            form->addRow(QLatin1String(c.caption), edit);
            m_controls.insert(field, edit);
        }
    }
    cbxCondimentType = new QComboBox(body);
    cbxCondimentType->setObjectName(QStringLiteral("cbxCondimentType"));
    cbxCondimentType->addItems({QStringLiteral("Chain"), QStringLiteral("Table")});
    cbxCondimentType->setCurrentIndex(0);
    form->addRow(QStringLiteral("Condiment Type"), cbxCondimentType);
    // The combo box is a kind the table does not describe, so it is made by hand and filed here;
    // without this Default() would give an empty text for "CndmntTyp".
    m_controls.insert(QStringLiteral("CndmntTyp"), cbxCondimentType);
    layout->addWidget(body);
    layout->addWidget(OkCancel(this, true));
}

QString TfrmEcrPrgKwa3000FillPLU::Default(const QString &field, qint64 code) const
{
    // The number is added before the cut to 12 characters: "PLU" and code 42 give "PLU42", while a
    // longer text loses characters from its end, the digits first.
    if (field == QLatin1String("Descriptor"))
        return (edtDescriptor->text() + (chkAddNumber->isChecked() ? QString::number(code) : QString())).left(12);
    // An unknown field gives a null pointer; qobject_cast passes null through, so the three casts
    // fail and the empty text at the end is returned.
    QWidget *control = m_controls.value(field);
    if (auto *check = qobject_cast<QCheckBox *>(control))
        return check->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No");
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return edit->text();
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentText();
    return QString();
}
