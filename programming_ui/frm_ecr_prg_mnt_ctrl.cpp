/*
 * Builds the common frame of the windows that edit one record at a time: a header strip, a form of
 * data-aware controls and a row of buttons with their shortcut keys. The base class does the
 * posting, cancelling, export and import; the code here decides when these run. The second class
 * adds moving between records, and its move and save commands go through step, which writes what
 * is shown, posts, moves and activates the window again. Controls only name their field when they
 * are added, so they must exist before CreateForPrg calls BindControls.
 */
#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include "core/global_databases.h"
#include "platform/help/help_system.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/push_button.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using kwa::db::Table;

// Lays out header, body and buttons from top to bottom, then wires each button and its shortcut to
// the same method. Every widget has a Qt parent inside the window and is deleted with it.
TFrmEcrPrgMntCtrl::TFrmEcrPrgMntCtrl(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMnt(owner, prg, table, source)
{
    auto *layout = new QVBoxLayout(this);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("PnlHeader"));
    // The layout installs itself on the header, which stays hidden and takes no room until a
    // derived window fills and shows it.
    new QHBoxLayout(m_header);
    m_header->layout()->setContentsMargins(0, 0, 0, 0);
    m_header->hide();
    layout->addWidget(m_header);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("PnlBody"));
    m_form = new QFormLayout(m_body);
    // The stretch of 1 gives spare height to the body, so the button row keeps its own height at
    // the bottom.
    layout->addWidget(m_body, 1);

    PnlCtrl = new QWidget(this);
    PnlCtrl->setObjectName(QStringLiteral("PnlCtrl"));
    auto *buttons = new QHBoxLayout(PnlCtrl);
    auto button = [&](const char *name, const QString &caption) {
        return kwa::ui::addPushButton(PnlCtrl, buttons, name, caption);
    };
    btnOK = button("btnOK", QStringLiteral("&OK"));
    btnCancel = button("btnCancel", QStringLiteral("C&ancel"));
    btnPrint = button("btnPrint", QStringLiteral("P&rint"));
    btnHelp = button("btnHelp", QStringLiteral("&Help"));
    btnExport = button("btnExport", QStringLiteral("&Export"));
    btnImport = button("btnImport", QStringLiteral("&Import"));
    layout->addWidget(PnlCtrl);
    connect(btnOK, &QPushButton::clicked, this, [this]() { btnOKClick(btnOK); });
    connect(btnCancel, &QPushButton::clicked, this, [this]() { btnCancelClick(); });
    connect(btnPrint, &QPushButton::clicked, this, [this]() { btnPrintClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this]() { btnHelpClick(); });
    connect(btnExport, &QPushButton::clicked, this, [this]() { btnExportClick(); });
    connect(btnImport, &QPushButton::clicked, this, [this]() { btnImportClick(); });

    // The shortcut passes btnOK as the sender, as the click does, so btnOKClick reads the same tag
    // by either way.
    AddShortcut(
        QStringLiteral("OK"), QKeySequence(Qt::CTRL | Qt::Key_O), [this]() { btnOKClick(btnOK); }, btnOK);
    AddShortcut(
        QStringLiteral("Cancel"), QKeySequence(Qt::CTRL | Qt::Key_A), [this]() { btnCancelClick(); }, btnCancel);
    AddShortcut(
        QStringLiteral("Export"), QKeySequence(Qt::CTRL | Qt::Key_E),
        [this]() {
            // The action works apart from its button, so without this test Ctrl+E would still
            // export in a window that hides or disables the button.
            if (btnExport->isVisible() && btnExport->isEnabled())
                btnExportClick();
        },
        btnExport);
    AddShortcut(
        QStringLiteral("Import"), QKeySequence(Qt::CTRL | Qt::Key_I),
        [this]() {
            if (btnImport->isVisible() && btnImport->isEnabled())
                btnImportClick();
        },
        btnImport);
    AddShortcut(
        QStringLiteral("Print"), QKeySequence(Qt::CTRL | Qt::Key_R), [this]() { btnPrintClick(); }, btnPrint);
    AddShortcut(
        QStringLiteral("Help"), QKeySequence(Qt::CTRL | Qt::Key_H), [this]() { btnHelpClick(); }, btnHelp);
}

// The edit is bound to the data source later, by BindControls, so a window adds its controls in
// its constructor. A maxLength of 0 or less leaves the edit's own limit in place.
kwa::dataui::DBEdit *TFrmEcrPrgMntCtrl::AddEdit(
    const QString &name, const QString &caption, const QString &field, int maxLength)
{
    auto *edit = new kwa::dataui::DBEdit(field, m_body);
    edit->setObjectName(name);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    m_form->addRow(caption, edit);
    return edit;
}

kwa::dataui::DBCheckBox *TFrmEcrPrgMntCtrl::AddCheck(
    const QString &name, const QString &caption, const QString &field)
{
    auto *check = new kwa::dataui::DBCheckBox(caption, field, m_body);
    check->setObjectName(name);
    // The caption is on the box itself, so the form's label column gets none.
    m_form->addRow(QString(), check);
    return check;
}

kwa::dataui::DBText *TFrmEcrPrgMntCtrl::AddText(
    const QString &name, const QString &caption, const QString &field)
{
    auto *text = new kwa::dataui::DBText(field, m_body);
    text->setObjectName(name);
    m_form->addRow(caption, text);
    return text;
}

kwa::dataui::DBComboBox *TFrmEcrPrgMntCtrl::AddCombo(
    const QString &name, const QString &caption, const QString &field, const QStringList &items)
{
    auto *combo = new kwa::dataui::DBComboBox(field, m_body);
    combo->setObjectName(name);
    combo->addItems(items);
    m_form->addRow(caption, combo);
    return combo;
}

// When WriteShown answers false nothing is exported and the window stays as it is.
void TFrmEcrPrgMntCtrl::btnExportClick()
{
    // The record is exported as the window shows it.
    if (WriteShown())
        ExportTable();
}

void TFrmEcrPrgMntCtrl::btnImportClick()
{
    ImportTable(QStringLiteral("Error opening import file."));
}

void TFrmEcrPrgMntCtrl::btnHelpClick()
{
    // The help file itself, at no particular topic; without installed help
    // the user is told so.
    kwa::help::showTopic(QString());
}

// --- TFrmEcrPrgMntCtrlDtl -----------------------------------------------------

TFrmEcrPrgMntCtrlDtl::TFrmEcrPrgMntCtrlDtl(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    // Never shown here: their letters are left to the record's controls.
    btnExport->hide();
    btnExport->setText(QStringLiteral("Export"));
    btnImport->hide();
    btnImport->setText(QStringLiteral("Import"));
    QWidget *header = HeaderWidget();
    header->show();
    // The cast relies on the base constructor having given the header a QHBoxLayout; the stretch
    // comes first so that the two arrows sit at the far end.
    static_cast<QHBoxLayout *>(header->layout())->addStretch(1);
    imgPrev = new QToolButton(header);
    imgPrev->setObjectName(QStringLiteral("imgPrev"));
    imgPrev->setText(QStringLiteral("\u00ab"));
    imgPrev->setToolTip(QStringLiteral("Prev"));
    imgNext = new QToolButton(header);
    imgNext->setObjectName(QStringLiteral("imgNext"));
    imgNext->setText(QStringLiteral("\u00bb"));
    imgNext->setToolTip(QStringLiteral("Next"));
    header->layout()->addWidget(imgPrev);
    header->layout()->addWidget(imgNext);
    connect(imgPrev, &QToolButton::clicked, this, [this]() { PrevButtonClick(); });
    connect(imgNext, &QToolButton::clicked, this, [this]() { NextButtonClick(); });

    // The record window's own keys replace the single-record window's.
    for (QAction *action : mnuShortCuts->actions()) {
        // Actions are found by the text given to AddShortcut in the base constructor; a text
        // changed there must be changed here too, or the action keeps its Ctrl key. The loop runs
        // before this window adds its own actions, so it meets only the inherited ones.
        const QString text = action->text();
        if (text == QLatin1String("Export") || text == QLatin1String("Import"))
            action->setEnabled(false);
        else if (text == QLatin1String("OK"))
            action->setShortcut(QKeySequence(Qt::ALT | Qt::Key_O));
        else if (text == QLatin1String("Cancel"))
            action->setShortcut(QKeySequence(Qt::ALT | Qt::Key_A));
        else if (text == QLatin1String("Print"))
            action->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
        else if (text == QLatin1String("Help"))
            action->setShortcut(QKeySequence(Qt::ALT | Qt::Key_H));
    }
    AddShortcut(QStringLiteral("Next"), QKeySequence(Qt::CTRL | Qt::Key_N), [this]() { NextButtonClick(); });
    AddShortcut(QStringLiteral("Prev"), QKeySequence(Qt::CTRL | Qt::Key_P), [this]() { PrevButtonClick(); });
    AddShortcut(QStringLiteral("First"), QKeySequence(Qt::CTRL | Qt::Key_F), [this]() { FirstClick(); });
    AddShortcut(QStringLiteral("Last"), QKeySequence(Qt::CTRL | Qt::Key_L), [this]() { LastClick(); });
    AddShortcut(QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), [this]() { SaveClick(); });
    AddShortcut(
        QStringLiteral("Cancel record"), QKeySequence(Qt::CTRL | Qt::Key_C), [this]() { CancelClick(); });
    AddShortcut(QStringLiteral("Delete"), QKeySequence(Qt::CTRL | Qt::Key_D), [this]() { DeleteClick(); });
}

// Runs the OK command without closing the window and tells whether it was accepted. With tag 1 on
// the button, btnOKClick only sets the dialog result; with tag 0, as on a plain click, it posts
// and closes.
bool TFrmEcrPrgMntCtrl::WriteShown()
{
    SetTag(btnOK, 1);
    // Cleared first, since a result left by an earlier call would otherwise pass for success when
    // btnOKClick is refused and sets none.
    setResult(0);
    btnOKClick(btnOK);
    // The tag goes back to 0 so that the next real press of OK closes the window again.
    SetTag(btnOK, 0);
    return result() != 0;
}

// The shared path of Next, Prev, First, Last and Save. A refusal by WriteShown or PostIfEditing
// returns early, leaving the record and the user's input in place.
void TFrmEcrPrgMntCtrlDtl::step(const std::function<bool()> &move)
{
    if (!WriteShown())
        return;
    try {
        if (!PostIfEditing())
            return;
        // SaveClick passes an empty function, and calling one would throw. The bool a move returns
        // is not looked at: the window is activated either way.
        if (move)
            move();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    // Also reached after an error was shown, so that the current record is back in edit mode.
    FormActivate();
}

void TFrmEcrPrgMntCtrlDtl::NextButtonClick()
{
    step([this]() { return tblToUse->next(); });
}

void TFrmEcrPrgMntCtrlDtl::PrevButtonClick()
{
    step([this]() { return tblToUse->prior(); });
}

void TFrmEcrPrgMntCtrlDtl::FirstClick()
{
    step([this]() { return tblToUse->first(); });
}

void TFrmEcrPrgMntCtrlDtl::LastClick()
{
    step([this]() { return tblToUse->last(); });
}

void TFrmEcrPrgMntCtrlDtl::SaveClick()
{
    // Stored as shown, and shown again from the stored record.
    step({});
}

// Drops the changes to the current record and keeps the window open, unlike btnCancelClick, which
// closes it.
void TFrmEcrPrgMntCtrlDtl::CancelClick()
{
    try {
        CancelIfEditing();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    FormActivate();
}

void TFrmEcrPrgMntCtrlDtl::DeleteClick()
{
    try {
        // A record still being inserted is not stored yet, so cancelling it is all the deletion it
        // needs.
        if (tblToUse->state() == Table::Insert) {
            tblToUse->cancel();
        } else {
            // A stored record is posted before it is deleted, so a failed field check stops the
            // deletion as well.
            if (!PostIfEditing())
                return;
            // An empty table has no row to delete; FormActivate then starts a new record.
            if (tblToUse->hasCurrentRow())
                tblToUse->deleteRecord();
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    FormActivate();
}

void TFrmEcrPrgMntCtrlDtl::closeEvent(QCloseEvent *event)
{
    // Closing is Cancel; the window is only hidden (reject).
    event->ignore();
    // A close request that reaches a window already hidden must not run Cancel a second time.
    if (isVisible())
        reject();
}
