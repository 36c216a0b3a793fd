#include "programming_ui/frm_ecr_prg_kwa3000_cond_tables_fm.h"

#include "platform/ui/message_dialogs.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

#include <QEvent>
#include <QHBoxLayout>

using kwa::db::Table;

namespace {

const QString ItemProgram = QStringLiteral("tEcrPrgKwa3000PLU");

// A cursor of its own on the register's item table, ordered by item number,
// so that the look-ups leave an item window's cursor where it is. Null when
// the register has no item table.
std::unique_ptr<Table> OpenItems(tEcrPrg *prg)
{
    tEcrPrg *items = prg ? tEcr::FindPrgByClassName(prg->Owner(), ItemProgram) : nullptr;
    if (!items)
        return nullptr;
    Table *shared = items->PrgTable();
    const bool wasOpen = shared && shared->isOpen();
    if (!wasOpen)
        items->OpenTable(shared); // makes the table when it is new
    auto cursor = std::make_unique<Table>(shared->database(), shared->tableName());
    if (!wasOpen)
        shared->close();
    cursor->open();
    cursor->setIndexName(QStringLiteral("PluCode"));
    return cursor;
}

QString Descriptor(Table *items, qint64 code)
{
    if (!items || !items->findKey({code}))
        return QString();
    return items->fieldByName(QStringLiteral("Descriptor")).asString();
}

} // namespace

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
        edit->installEventFilter(this);
        auto *label = new QLabel(row);
        label->setObjectName(QStringLiteral("lblPluDesc%1").arg(n));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        layout->addWidget(edit);
        layout->addWidget(label, 1);
        Body()->addRow(QStringLiteral("PLU"), row);
        edtPluNum.append(edit);
        lblPluDesc.append(label);
    }
}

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
        std::unique_ptr<Table> items = onRow ? OpenItems(Prg) : nullptr;
        for (int n = 1; n <= Choices; ++n) {
            const kwa::db::Field f = tblToUse->findField(QStringLiteral("Plu %1").arg(n, 2, 10, QLatin1Char('0')));
            const bool known = onRow && f.isValid() && !f.isNull();
            lblPluDesc[n - 1]->setText(known ? Descriptor(items.get(), qRound64(f.asFloat())) : QString());
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

void TFrmEcrPrgKwa3000CondTablesFm::edtPluNum1KeyUp(QObject *sender)
{
    auto *edit = qobject_cast<kwa::dataui::DBEdit *>(sender);
    const int n = edtPluNum.indexOf(edit) + 1;
    if (n < 1 || edit->text().isEmpty())
        return;
    bool ok = false;
    const qint64 code = edit->text().trimmed().toLongLong(&ok);
    if (!ok) {
        kwa::ui::showMessage(QStringLiteral("'%1' is not a valid integer value").arg(edit->text()));
        return;
    }
    try {
        std::unique_ptr<Table> items = OpenItems(Prg);
        lblPluDesc[n - 1]->setText(Descriptor(items.get(), code));
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

// --- Print layout -------------------------------------------------------------

namespace {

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
