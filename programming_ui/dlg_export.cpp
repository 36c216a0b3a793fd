/*
 * Builds one options dialog that serves both an export and an import. The constructor sets it up
 * for an export, with Append/Update hidden; SetForImport changes the captions and shows that
 * button, and has to run before Execute. The check box's caption then tells the click handler
 * which of the two uses it is in. The caller reads the choice from the public buttons after
 * Execute returns.
 */
#include "programming_ui/dlg_export.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

TdlgExport::TestHook &Hook()
{
    // Made on first use and returned by reference, so that SetTestHook can assign to it. An empty
    // function counts as no hook, so passing one brings the modal dialog back.
    static TdlgExport::TestHook hook;
    return hook;
}

const QString PartialCaption = QStringLiteral("Import partial PLU file");

} // namespace

TdlgExport::TdlgExport(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgExport"));
    setWindowTitle(QStringLiteral("Export"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(this);
    auto radio = [&](const char *name, const QString &caption) {
        auto *b = new QRadioButton(caption, this);
        b->setObjectName(QLatin1String(name));
        layout->addWidget(b);
        return b;
    };
    rbOverwrite = radio("rbOverwrite", QStringLiteral("Overwrite existing file"));
    rbAppend = radio("rbAppend", QStringLiteral("Append to existing file"));
    rbAppendUpdate = radio("rbAppendUpdate", QStringLiteral("Append/Update"));
    rbAppendUpdate->hide();
    cbExportChanges = new QCheckBox(QStringLiteral("Export changes only"), this);
    cbExportChanges->setObjectName(QStringLiteral("cbExportChanges"));
    layout->addWidget(cbExportChanges);
    auto *buttons = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Qt emits clicked for a user's click or click(), not for setChecked; code that sets the box
    // by setChecked must call the handler itself.
    connect(cbExportChanges, &QCheckBox::clicked, this, &TdlgExport::cbExportChangesClick);
}

void TdlgExport::SetForImport()
{
    setWindowTitle(QStringLiteral("Import PLU File"));
    rbOverwrite->setText(QStringLiteral("Overwrite existing PLU file"));
    rbAppend->setText(QStringLiteral("Append to existing PLU file"));
    cbExportChanges->setText(PartialCaption);
    rbAppendUpdate->setVisible(true);
}

void TdlgExport::cbExportChangesClick()
{
    // The caption may carry an Alt key's '&'.
    if (QString(cbExportChanges->text()).remove(QLatin1Char('&')) != PartialCaption)
        return;
    if (cbExportChanges->isChecked()) {
        // The checked button of an exclusive set ignores setChecked(false), so Append has to take
        // the mark first.
        if (rbAppendUpdate->isChecked())
            rbAppend->setChecked(true);
        rbAppendUpdate->setChecked(false);
        rbAppendUpdate->setEnabled(false);
    } else {
        rbAppendUpdate->setEnabled(true);
    }
}

int TdlgExport::Execute()
{
    if (Hook())
        return Hook()(*this);
    return exec();
}

void TdlgExport::SetTestHook(TestHook hook)
{
    Hook() = std::move(hook);
}
