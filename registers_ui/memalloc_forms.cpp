/*
 * Edits one table row in a form built from field names. Each AddEdit, AddFlag or AddLanguage call
 * creates a control and records it in m_bindings with its field and kind; LoadRow and SaveRow walk
 * that list to copy values between the row and the controls. The constructors therefore add their
 * controls first and call LoadRow last. OK closes the window only after SaveRow has posted the
 * row, and Cancel closes it without saving. RegisterMemAllocForms enters both dialogs as
 * maintenance forms under their class names.
 */
#include "registers_ui/memalloc_forms.h"

#include "platform/db/table.h"
#include "platform/ui/message_dialogs.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_prg_kwa3000_memalloc.h"
#include "registers_ui/dialog_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// These are counts of decimal digits, passed to AddEdit and MaxOfDigits: 2 allows values up to 99,
// 4 up to 9999.
constexpr int OneByte = 2;
constexpr int TwoBytes = 4;

// "edt" + "Prod Mix Group" gives "edtProdMixGroup".
QString ControlName(const QString &prefix, const QString &field)
{
    // Hyphens are dropped as well as blanks: "chk" and "Protected Pre-Poll" give
    // "chkProtectedPrePoll".
    QString name = prefix;
    for (const QChar c : field)
        if (c.isLetterOrNumber())
            name.append(c);
    return name;
}

// Multiplies 1 by ten for each digit and takes one off: 2 digits go 1, 10, 100 and give 99. A
// 32-bit int can hold this for up to 9 digits.
int MaxOfDigits(int digits)
{
    int value = 1;
    for (int i = 0; i < digits; ++i)
        value *= 10;
    return value - 1;
}

// The first entry is what LoadRow shows when there is no row or no matching text. SaveRow hands
// these texts to the field's text handler, so they must stay texts that it knows.
QStringList Languages()
{
    return {QStringLiteral("English"), QStringLiteral("Chinese"), QStringLiteral("Korean")};
}

} // namespace

// ---------------------------------------------------------------------------
// TFmEcrPrgKwa3000MemAlloc

TFmEcrPrgKwa3000MemAlloc::TFmEcrPrgKwa3000MemAlloc(
    tEcrPrg &program, kwa::db::Table &table, tEcrPrgMaint &source, QWidget *parent)
    : QDialog(parent)
    , m_program(program)
    , m_table(table)
    , m_source(source)
    , m_form(new QFormLayout)
{
    setObjectName(QStringLiteral("FmEcrPrgKwa3000MemAlloc"));
    setWindowTitle(QStringLiteral("Memory Allocation"));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    auto *buttons = new QDialogButtonBox(this);
    m_btnOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);
    // When saving fails, SaveRow has shown the message and the window stays open with the entries
    // as typed.
    connect(m_btnOk, &QPushButton::clicked, this, [this]() {
        if (SaveRow())
            accept();
    });
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The layout is asked for only once the program is known to be of the memory allocation class.
    // It decides the range of the Coupon field: up to 9999 with a two-byte coupon, else up to 99.
    const bool twoByteCoupon = program.Is<tEcrPrgKwa3000MemAlloc>()
        && (MemAllocLayoutOf(program.ClassType()) == TMemAllocLayout::TwoByteCoupon
            || MemAllocLayoutOf(program.ClassType()) == TMemAllocLayout::TwoByteCouponTail);

    // Zero digits makes this a text field without a number validator, so its length is limited
    // separately.
    auto *rom = AddEdit(QStringLiteral("Rom Version"), QString(), 0);
    rom->setMaxLength(5);
    AddEdit(QStringLiteral("PLU"), QString(), TwoBytes);
    AddEdit(QStringLiteral("Price Schedule"), QString(), TwoBytes);
    AddEdit(QStringLiteral("Condiment Table"), QString(), TwoBytes);
    AddEdit(QStringLiteral("Condiment Chain"), QString(), TwoBytes);
    AddEdit(QStringLiteral("Coupon"), QString(), twoByteCoupon ? TwoBytes : OneByte);
    AddEdit(QStringLiteral("Employee"), QString(), TwoBytes);
    AddEdit(QStringLiteral("Cashier"), QString(), TwoBytes);
    AddEdit(QStringLiteral("Shift in Day"), QString(), OneByte);

    auto *timePeriod = new QComboBox(this);
    timePeriod->setObjectName(ControlName(QStringLiteral("cbx"), QStringLiteral("Time Period")));
    // The four entries are suggestions; the validator lets other numbers from 0 to 99 be typed. As
    // this is a combo box and not a line edit, it is bound directly through addBinding.
    timePeriod->setEditable(true);
    timePeriod->addItems(
        {QStringLiteral("12"), QStringLiteral("24"), QStringLiteral("36"), QStringLiteral("48")});
    timePeriod->setValidator(new QIntValidator(0, MaxOfDigits(OneByte), timePeriod));
    addBinding(QStringLiteral("Time Period"), QString(), ControlKind::Number, timePeriod);

    AddEdit(QStringLiteral("Prod Mix Group"), QString(), OneByte);
    AddFlag(QStringLiteral("Product Projections"));
    AddEdit(QStringLiteral("Item Trans"), QString(), OneByte);
    AddEdit(QStringLiteral("Order Track"), QString(), TwoBytes);
    AddEdit(QStringLiteral("Electronic Journal"), QString(), TwoBytes);
    AddEdit(QStringLiteral("Inventory Recipe"), QString(), TwoBytes);
    AddEdit(QStringLiteral("Inventory Items"), QString(), TwoBytes);
    AddEdit(QStringLiteral("Credit Tracking"), QString(), TwoBytes);
    // The string is the field name looked up in the table as well as the label, so changing its
    // spelling changes which field is bound.
    AddEdit(QStringLiteral("Discount Catagory"), QString(), TwoBytes);
    AddFlag(QStringLiteral("Protected Pre-Poll"));
    AddFlag(QStringLiteral("Logo"));
    AddEdit(QStringLiteral("Spec Itm Stock"), QString(), TwoBytes);

    // Fills only the controls bound so far; a derived class that adds more has to call LoadRow
    // again.
    LoadRow();
}

TFmEcrPrgKwa3000MemAlloc::~TFmEcrPrgKwa3000MemAlloc() = default;

void TFmEcrPrgKwa3000MemAlloc::addBinding(
    const QString &field, const QString &label, ControlKind kind, QWidget *control)
{
    // A check box carries its own caption, so its row gets an empty label.
    if (kind == ControlKind::Flag)
        m_form->addRow(QString(), control);
    else
        m_form->addRow(label.isEmpty() ? field : label, control);
    m_bindings.append(Binding {field, kind, control});
}

// A positive digit count gives a number field limited to 0 up to MaxOfDigits(digits); zero gives
// free text. An empty label means that the field name is shown. The edit is returned so that the
// caller can adjust it, as is done for "Rom Version".
QLineEdit *TFmEcrPrgKwa3000MemAlloc::AddEdit(const QString &field, const QString &label, int digits)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(ControlName(QStringLiteral("edt"), field));
    if (digits > 0)
        edit->setValidator(new QIntValidator(0, MaxOfDigits(digits), edit));
    addBinding(field, label, digits > 0 ? ControlKind::Number : ControlKind::Text, edit);
    return edit;
}

QCheckBox *TFmEcrPrgKwa3000MemAlloc::AddFlag(const QString &field)
{
    auto *check = new QCheckBox(field, this);
    check->setObjectName(ControlName(QStringLiteral("chk"), field));
    addBinding(field, QString(), ControlKind::Flag, check);
    return check;
}

QComboBox *TFmEcrPrgKwa3000MemAlloc::AddLanguage(const QString &field)
{
    auto *list = new QComboBox(this);
    list->setObjectName(ControlName(QStringLiteral("cbx"), field));
    list->addItems(Languages());
    addBinding(field, QString(), ControlKind::Language, list);
    return list;
}

void TFmEcrPrgKwa3000MemAlloc::LoadRow()
{
    // Without an open table or a current row, the fields stay default-constructed and the controls
    // get their empty values: blank text, an unchecked box, the first language.
    const bool hasRow = m_table.isOpen() && m_table.hasCurrentRow();
    for (const Binding &binding : std::as_const(m_bindings)) {
        kwa::db::Field field;
        if (hasRow)
            field = m_table.findField(binding.field);
        const bool valid = field.isValid();
        switch (binding.kind) {
        case ControlKind::Text:
        case ControlKind::Number: {
            const QString text = valid ? field.text() : QString();
            // Number bindings are line edits except for "Time Period", which is a combo box, so
            // the control's type decides how the text is set.
            if (auto *edit = qobject_cast<QLineEdit *>(binding.control))
                edit->setText(text);
            else if (auto *combo = qobject_cast<QComboBox *>(binding.control))
                combo->setEditText(text);
            break;
        }
        case ControlKind::Flag:
            // The cast is unchecked: a Flag binding must hold a QCheckBox, as AddFlag ensures, and
            // a Language binding a QComboBox, as AddLanguage does.
            static_cast<QCheckBox *>(binding.control)->setChecked(valid && field.asBool());
            break;
        case ControlKind::Language: {
            auto *combo = static_cast<QComboBox *>(binding.control);
            // The field's display text is one of the list's entries.
            const int index = valid ? combo->findText(field.displayText()) : 0;
            // findText gives -1 for a text not in the list; the first entry is then shown, and OK
            // would save that one.
            combo->setCurrentIndex(index < 0 ? 0 : index);
            break;
        }
        }
    }
}

// Writes all bound controls into the current row, or into a new one when there is none, and posts
// them together. Answers false after showing the message of an Exception; an exception of another
// type passes on to the caller.
bool TFmEcrPrgKwa3000MemAlloc::SaveRow()
{
    try {
        if (!m_table.isOpen())
            m_table.open();
        if (m_table.hasCurrentRow())
            m_table.edit();
        else
            m_table.append();
        // Starts after edit() or append(), so cancel() runs only for a change that was begun. It
        // takes back the half-filled row before the failure goes on to the outer handler.
        try {
            for (const Binding &binding : std::as_const(m_bindings)) {
                kwa::db::Field field = m_table.fieldByName(binding.field);
                switch (binding.kind) {
                case ControlKind::Text:
                case ControlKind::Number:
                    if (auto *edit = qobject_cast<QLineEdit *>(binding.control))
                        field.setText(edit->text());
                    else if (auto *combo = qobject_cast<QComboBox *>(binding.control))
                        field.setText(combo->currentText());
                    break;
                case ControlKind::Flag:
                    field.setAsBool(static_cast<QCheckBox *>(binding.control)->isChecked());
                    break;
                case ControlKind::Language:
                    // Through the field's text handler, which stores the code.
                    field.setText(static_cast<QComboBox *>(binding.control)->currentText());
                    break;
                }
            }
            m_table.post();
        } catch (...) {
            m_table.cancel();
            throw;
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// TFmEcrPrgKwa3000MemAllocV402

TFmEcrPrgKwa3000MemAllocV402::TFmEcrPrgKwa3000MemAllocV402(
    tEcrPrg &program, kwa::db::Table &table, tEcrPrgMaint &source, QWidget *parent)
    : TFmEcrPrgKwa3000MemAlloc(program, table, source, parent)
{
    setObjectName(QStringLiteral("FmEcrPrgKwa3000MemAllocV402"));
    setWindowTitle(QStringLiteral("Memory Allocation (402)"));
    // The field is looked up as "KPG Desc" but shown as "KPG Descriptors".
    AddEdit(QStringLiteral("KPG Desc"), QStringLiteral("KPG Descriptors"), OneByte);
    AddEdit(QStringLiteral("Two Byte Codes"), QStringLiteral("Two Byte Codes"), TwoBytes);
    AddLanguage(QStringLiteral("KP Language"));
    AddLanguage(QStringLiteral("RCPT Language"));
    // Runs over all bindings again, this time with the four new ones.
    LoadRow();
}

TFmEcrPrgKwa3000MemAllocV402::~TFmEcrPrgKwa3000MemAllocV402() = default;

void RegisterMemAllocForms()
{
    // The names are the keys under which the forms are found, so they must match what is asked
    // for. The dialogs get no parent; the handle made by WrapDialog owns them.
    RegisterMaintDialog(QStringLiteral("TFmEcrPrgKwa3000MemAlloc"),
        [](tEcrPrg &program, kwa::db::Table &table, tEcrPrgMaint &source) -> std::unique_ptr<QDialog> {
            return std::make_unique<TFmEcrPrgKwa3000MemAlloc>(program, table, source);
        });
    RegisterMaintDialog(QStringLiteral("TFmEcrPrgKwa3000MemAllocV402"),
        [](tEcrPrg &program, kwa::db::Table &table, tEcrPrgMaint &source) -> std::unique_ptr<QDialog> {
            return std::make_unique<TFmEcrPrgKwa3000MemAllocV402>(program, table, source);
        });
}
