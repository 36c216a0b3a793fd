/*
 * Builds one window that edits three printer tables, one at a time, through a single set of edits.
 * Each edit names a field and not a row, so the same controls serve whichever row tblToUse stands
 * on. A click on a radio button, or SetItemIndex, leads to RadioGroup1Click, which posts pending
 * edits, finds the row of the choice and takes edit mode again. When that fails, the radio group
 * goes back to the row still shown, so the choice and the edits agree.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_prntr_tbl_fm.h"

#include "platform/ui/alt_keys.h"
#include "platform/ui/message_dialogs.h"

#include <QGridLayout>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using kwa::dataui::DBEdit;

TFmEcrPrgKwa3000PrntrTbl::TFmEcrPrgKwa3000PrntrTbl(
    QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FmEcrPrgKwa3000PrntrTbl"));
    setWindowTitle(QStringLiteral("Printer Tables"));

    RadioGroup1 = new QGroupBox(BodyWidget());
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto *radios = new QHBoxLayout(RadioGroup1);
    RadioGroup1Buttons = new QButtonGroup(RadioGroup1);
    // Ids run 0, 1, 2 in the order of the captions, and the row key is the id plus 1: Receipt has
    // id 1 and is looked up as 2. Reordering the captions would pair them with other rows.
    int id = 0;
    for (const QString &item :
        {QStringLiteral("Kitchen"), QStringLiteral("Receipt"), QStringLiteral("Journal")}) {
        auto *button = new QRadioButton(item, RadioGroup1);
        button->setObjectName(QStringLiteral("rb") + item);
        radios->addWidget(button);
        RadioGroup1Buttons->addButton(button, id++);
    }
    // The signal idClicked comes from a user's click and not from setChecked, so code that checks
    // a button has to call RadioGroup1Click itself when it wants the move.
    connect(RadioGroup1Buttons, &QButtonGroup::idClicked, this, [this]() { RadioGroup1Click(); });
    Body()->addRow(RadioGroup1);

    auto *lines = new QWidget(BodyWidget());
    lines->setObjectName(QStringLiteral("PnlLines"));
    auto *grid = new QGridLayout(lines);
    const auto heading = [&](const char *name, const QString &caption, int column) {
        auto *label = new QLabel(caption, lines);
        label->setObjectName(QLatin1String(name));
        grid->addWidget(label, 0, column);
        return label;
    };
    lblGroup = heading("lblGroup", QStringLiteral("Group"), 1);
    lblPrimary = heading("lblPrimary", QStringLiteral("Primary"), 2);
    lblBackup = heading("lblBackup", QStringLiteral("Backup"), 3);
    const auto edit = [&](const QString &name, const QString &field, int length, int row, int column) {
        auto *e = new DBEdit(field, lines);
        e->setObjectName(name);
        e->setMaxLength(length);
        grid->addWidget(e, row, column);
        return e;
    };
    for (int n = 1; n <= 15; ++n) {
        const QString two = QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
        auto *number = new QLabel(QString::number(n), lines);
        number->setObjectName(QStringLiteral("lblLine") + two);
        grid->addWidget(number, n, 0);
        // The three appends for each line keep m_lines flat in the order Reg, Prnt, Bkup; LineEdit
        // depends on that order.
        m_lines.append(edit(QStringLiteral("edtReg") + two, QStringLiteral("Reg ") + two, 2, n, 1));
        m_lines.append(edit(QStringLiteral("edtPrnt") + two, QStringLiteral("Prnt ") + two, 4, n, 2));
        m_lines.append(edit(QStringLiteral("edtBkup") + two, QStringLiteral("Bkup ") + two, 4, n, 3));
    }
    lblGroup->setBuddy(m_lines[0]);
    lblPrimary->setBuddy(m_lines[1]);
    lblBackup->setBuddy(m_lines[2]);
    Body()->addRow(lines);
    edtDflt
        = AddEdit(QStringLiteral("edtDflt"), QStringLiteral("Default Primary"), QStringLiteral("Dflt"), 4);
    edtDfltBkup = AddEdit(
        QStringLiteral("edtDfltBkup"), QStringLiteral("Default Backup"), QStringLiteral("DfltBkup"), 4);
    lblNote
        = new QLabel(QStringLiteral("**Note:  When setting primary and backup printers, type in the register "
                                    "number then a 0 and then the port number that the printer is on."),
            BodyWidget());
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setWordWrap(true);
    Body()->addRow(lblNote);
}

DBEdit *TFmEcrPrgKwa3000PrntrTbl::LineEdit(int line, int column) const
{
    return m_lines.value(3 * (line - 1) + column);
}

int TFmEcrPrgKwa3000PrntrTbl::ItemIndex() const
{
    return RadioGroup1Buttons->checkedId();
}

void TFmEcrPrgKwa3000PrntrTbl::SetItemIndex(int index)
{
    // Before the first choice checkedId is -1, so index 0 passes this test and the move runs.
    if (index == ItemIndex())
        return;
    if (QAbstractButton *button = RadioGroup1Buttons->button(index))
        button->setChecked(true);
    RadioGroup1Click();
}

void TFmEcrPrgKwa3000PrntrTbl::FormActivate()
{
    TFrmEcrPrgMntCtrl::FormActivate();
    SetItemIndex(0);
}

void TFmEcrPrgKwa3000PrntrTbl::RadioGroup1Click()
{
    const int index = ItemIndex();
    if (index < 0 || !tblToUse || !tblToUse->isOpen())
        return;
    try {
        // The edits of the table left are kept before the move.
        PostIfEditing();
        tblToUse->findKey({index + 1});
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        // The row left could not be stored: the choice goes back to it.
        const kwa::db::Field shown = tblToUse->findField(QStringLiteral("Table"));
        // A stored "Table" of 2 gives button 1. Checking it here sends no idClicked, so the failed
        // move is not tried a second time.
        if (shown.isValid() && tblToUse->hasCurrentRow())
            if (QAbstractButton *button = RadioGroup1Buttons->button(shown.asInteger() - 1))
                button->setChecked(true);
        // Leaving here keeps the first heading as it was, matching the row that is still shown.
        return;
    }
    EnterEditMode();
    lblGroup->setText(index == 0 ? QStringLiteral("Group") : QStringLiteral("Register"));
    // The new caption gets its Alt key.
    kwa::ui::giveAltKeys(this);
}
