/*
 * Shows one condiment table with a line for each choice: an edit for the item's number and, beside
 * it, a bold label with the item's description. The labels are bound to no field, so the window
 * fills them itself, in two ways. FormActivate takes the numbers from the record and refreshes all
 * labels; a key release takes the text of one edit and refreshes that line's label. The print
 * layout at the end lists the same fields as columns.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_cond_tables_fm.h"

#include "platform/ui/message_dialogs.h"
#include "programming_ui/item_lookup.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

#include <QEvent>
#include <QHBoxLayout>

using kwa::db::Table;

TFrmEcrPrgKwa3000CondTablesFm::TFrmEcrPrgKwa3000CondTablesFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000CondTablesFm"));
    if (!prg)
        setWindowTitle(QStringLiteral("Condiment Tables"));
    lblTableNumber = AddText(
        QStringLiteral("lblTableNumber"), QStringLiteral("Condiment Table Number"), QStringLiteral("Table"));
    edtNumChoices = AddEdit(
        QStringLiteral("edtNumChoices"), QStringLiteral("Number of Choices"), QStringLiteral("Count"), 2);
    cbxZeroEntry = AddCombo(QStringLiteral("cbxZeroEntry"), QStringLiteral("Zero Entry ="), QStringLiteral("Done"),
        {QStringLiteral("Done "), QStringLiteral("Not Done")});
    cbxMultiplication = AddCombo(QStringLiteral("cbxMultiplication"), QStringLiteral("Mulitiplication"),
        QStringLiteral("Mult"), {QStringLiteral("No"), QStringLiteral("Yes")});
    for (int n = 1; n <= Choices; ++n) {
        auto *row = new QWidget(BodyWidget());
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *edit = new kwa::dataui::DBEdit(QStringLiteral("PLU %1").arg(n, 2, 10, QLatin1Char('0')), row);
        edit->setObjectName(QStringLiteral("edtPluNum%1").arg(n));
        edit->setMaxLength(6);
        // Lets eventFilter see the keys typed in this edit.
        edit->installEventFilter(this);
        auto *label = new QLabel(row);
        label->setObjectName(QStringLiteral("lblPluDesc%1").arg(n));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        layout->addWidget(edit);
        layout->addWidget(label, 1);
        Body()->addRow(QStringLiteral("PLU"), row);
        if (auto *caption = qobject_cast<QLabel *>(Body()->labelForField(row)))
            caption->setBuddy(edit);
        // Both lists grow together, so the edit and the label of line n are found at index n - 1;
        // the lookups below depend on that.
        edtPluNum.append(edit);
        lblPluDesc.append(label);
    }
}

// Looks at the release of a key, when the edit has already taken the character in. The event is
// passed on to the base class in any case, so the edit loses nothing.
bool TFrmEcrPrgKwa3000CondTablesFm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease && edtPluNum.contains(watched))
        edtPluNum1KeyUp(watched);
    return TFrmEcrPrgMntCtrlDtl::eventFilter(watched, event);
}

void TFrmEcrPrgKwa3000CondTablesFm::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    if (!tblToUse || !tblToUse->isOpen())
        return;
    try {
        const bool onRow = tblToUse->hasCurrentRow() || tblToUse->state() == Table::Insert;
        // One cursor serves all lines of this pass. It stays null when there is no record, and
        // then no line counts as known, so ItemDescriptor is not called with it.
        std::unique_ptr<Table> items = onRow ? OpenItemCursor(Prg) : nullptr;
        for (int n = 1; n <= Choices; ++n) {
            const kwa::db::Field f = tblToUse->findField(QStringLiteral("Plu %1").arg(n, 2, 10, QLatin1Char('0')));
            const bool known = onRow && f.isValid() && !f.isNull();
            // The number is read as a floating-point value and rounded, so 1233.9999999 looks up
            // item 1234, where cutting off the fraction would give 1233. An empty field clears the
            // label left from another record.
            lblPluDesc[n - 1]->setText(known ? ItemDescriptor(items.get(), qRound64(f.asFloat())) : QString());
        }
    } catch (const Exception &e) {
        ShowActivationMessage(e.message());
    }
}

void TFrmEcrPrgKwa3000CondTablesFm::edtPluNum1KeyUp(QObject *sender)
{
    auto *edit = qobject_cast<kwa::dataui::DBEdit *>(sender);
    // indexOf gives -1 for an object that is not one of the edits, so n is then 0 and nothing is
    // looked up.
    const int n = edtPluNum.indexOf(edit) + 1;
    if (n < 1)
        return;
    // A text that is no item code yet ("1." before "1.5") shows no item; the
    // field judges it when the user leaves it or the record is posted.
    try {
        // Works on the text being typed, which need not be in the record yet, with a cursor opened
        // for this one lookup.
        std::unique_ptr<Table> items = OpenItemCursor(Prg);
        lblPluDesc[n - 1]->setText(TypedItemDescriptor(items.get(), edit->text()));
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

// --- Print layout -------------------------------------------------------------

namespace {

// Describes the printed list: the four head fields come first, then a column for each choice, "Plu
// 01" onwards, with the field's name as its heading.
TableLayoutSpec CondTablesSpec()
{
    TableLayoutSpec spec;
    spec.title = QStringLiteral("Condiment Tables");
    spec.landscape = true;
    for (const char *name : {"Table", "Count", "Done", "Mult"})
        spec.fields.append({QLatin1String(name), QLatin1String(name)});
    for (int n = 1; n <= TFrmEcrPrgKwa3000CondTablesFm::Choices; ++n) {
        const QString field = QStringLiteral("Plu %1").arg(n, 2, 10, QLatin1Char('0'));
        spec.fields.append({field, field});
    }
    return spec;
}

} // namespace

TFrmEcrPrgKwa3000CondTablesQr::TFrmEcrPrgKwa3000CondTablesQr(QObject *owner)
    : TFrmEcrPrgMntGrdQrList(CondTablesSpec(), owner)
{
    if (kwa::report::Band *columns = QuickRep.band(kwa::report::BandType::ColumnHeader))
        columns->frame.setAll(true);
}
