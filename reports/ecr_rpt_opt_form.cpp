/*
 * Provides the radio group and the bare dialog that the report option windows build on. Derived
 * windows put their controls in pnlMain; Accept leads to the virtual SaveOptions, while Cancel
 * closes the window without calling it.
 */
#include "reports/ecr_rpt_opt_form.h"

#include "platform/ui/alt_keys.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString &caption, const QStringList &items, QWidget *parent)
    : QGroupBox(caption, parent)
{
    auto *layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        button->setObjectName(QStringLiteral("%1Item%2").arg(objectName()).arg(i));
        layout->addWidget(button);
    }
}

int TRadioGroup::ItemIndex() const
{
    // Direct children come in the order they were created, which is the order of the items, so the
    // position found is the item index.
    const QList<QRadioButton *> buttons = findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked())
            return i;
    return -1;
}

void TRadioGroup::SetItemIndex(int index)
{
    const QList<QRadioButton *> buttons = findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < buttons.size(); ++i) {
        // An auto-exclusive button that is checked cannot be unchecked by code. With the flag off
        // for the change, an index such as -1, or 5 in a group of two, clears the whole group.
        buttons[i]->setAutoExclusive(false);
        buttons[i]->setChecked(i == index);
        buttons[i]->setAutoExclusive(true);
    }
}

TfmEcrRptOpt::TfmEcrRptOpt(tEcrFnct &owner, QWidget *parent)
    : QDialog(parent)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("fmEcrRptOpt"));
    setWindowTitle(QStringLiteral("Report Options"));
    pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    // Derived windows fetch this layout through pnlMain->layout() and rely on its being a
    // QVBoxLayout.
    new QVBoxLayout(pnlMain);
    pnlFunctions = new QWidget(this);
    pnlFunctions->setObjectName(QStringLiteral("pnlFunctions"));
    auto *buttons = new QHBoxLayout(pnlFunctions);
    btnAccept = new QPushButton(QStringLiteral("Accept"), pnlFunctions);
    btnAccept->setObjectName(QStringLiteral("btnAccept"));
    btnAccept->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlFunctions);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("Help"), pnlFunctions);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    buttons->addStretch();
    buttons->addWidget(btnAccept);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pnlMain, 1);
    layout->addWidget(pnlFunctions);
    connect(btnAccept, &QPushButton::clicked, this, [this] { btnAcceptClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmEcrRptOpt::~TfmEcrRptOpt() = default;

void TfmEcrRptOpt::showEvent(QShowEvent *event)
{
    kwa::ui::settleDialogKeys(this);
    QDialog::showEvent(event);
}

void TfmEcrRptOpt::btnAcceptClick()
{
    // Set first, so an override of SaveOptions already finds result() at Accepted; accept() closes
    // the window only after saving has returned.
    setResult(QDialog::Accepted);
    SaveOptions();
    accept();
}

void TfmEcrRptOpt::SaveOptions() { }

void TfmEcrRptOpt::LoadOptions() { }
