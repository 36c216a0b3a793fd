/*
 * Asks for the inventory file's name and lets the user write polls into that file, one at a time
 * or all together. The name travels through the settings file, not from dialog to dialog: the name
 * dialog writes it, and the main window reads it again afterwards and hands it to the poll picker.
 * The picker owns a TdmInvtUpdate, whose tables it opens in its constructor and closes in its
 * destructor, and both of its update buttons go through ExportOne. An error thrown while the
 * picker is being built ends as a message from the main window, one thrown by an export as a
 * message from the picker.
 */
#include "reports/inventory_windows.h"

#include "core/settings_file.h"
#include "platform/dataui/db_grid.h"
#include "platform/db/table.h"
#include "platform/db/table_model.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/alt_keys.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/push_button.h"
#include "platform/ui/window_front.h"
#include "reports/inventory_file.h"
#include "reports/inventory_update.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString Section = QStringLiteral("Qd4InvtUpdate");
const QString FileNameKey = QStringLiteral("File Name");

// Reads the settings afresh on each call, with no cached copy, so a name the dialog has just
// written is seen by the next call. NoInventoryFile is the default, so a missing entry and a
// recorded "NO FILE ON RECORD" look the same to callers.
QString StoredFileName()
{
    return OpenSettingsFile(Section)->readString(FileNameKey, NoInventoryFile);
}

QString ErrorText(const std::exception &e)
{
    // The program's own Exception is tried first because it carries its text as message(); what()
    // is the way out for the standard exceptions and is read as UTF-8.
    if (const auto *ex = dynamic_cast<const Exception *>(&e))
        return ex->message();
    return QString::fromUtf8(e.what());
}

} // namespace

QString GetInventoryFileName(QWidget *parent)
{
    // The dialog's answer is not looked at: the second read tells the outcome. After a cancel it
    // still gives NoInventoryFile, so callers must compare with that value before they use the
    // result as a file name.
    if (StoredFileName() == NoInventoryFile)
        ChangeInventoryFileName(parent);
    return StoredFileName();
}

bool ChangeInventoryFileName(QWidget *parent)
{
    TfrmChangeFile dialog(parent);
    // Asked while the window that asks is made, before it shows: the dialog
    // is placed over the window the user works in (else in the middle of
    // the screen), not where the window not shown yet stands.
    if (parent && !parent->isVisible()) {
        const QWidget *over = kwa::ui::boxParent();
        // The layout has not been applied to a dialog that was never shown, so it must take its
        // size here before width() and height() are used below.
        dialog.adjustSize();
        const QRect around = over ? over->frameGeometry() : dialog.screen()->availableGeometry();
        // Half the dialog's size is taken off the centre to get its top left corner: a dialog of
        // 480 by 100 over a centre at (800, 450) goes to (560, 400). An explicit move also keeps
        // QDialog from choosing its own place when it is shown.
        dialog.move(around.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    }
    return dialog.exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------------------

TfrmChangeFile::TfrmChangeFile(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmChangeFile"));
    setWindowTitle(QStringLiteral("Change File Name"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    edtFileName = new QLineEdit(this);
    edtFileName->setObjectName(QStringLiteral("edtFileName"));
    // The text that stands for no file is kept out of the edit field. The field then starts empty,
    // and OK without typing a name ends in the warning.
    const QString stored = StoredFileName();
    if (stored != NoInventoryFile)
        edtFileName->setText(stored);
    row->addWidget(edtFileName, 1);
    btnBrowse = kwa::ui::addPushButton(this, row, "btnBrowse", QStringLiteral("Browse"));
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = kwa::ui::addPushButton(this, buttons, "btnOK", QStringLiteral("OK"));
    btnCancel = kwa::ui::addPushButton(this, buttons, "btnCancel", QStringLiteral("Cancel"));
    layout->addLayout(buttons);
    resize(480, 100);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmChangeFile::btnBrowseClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmChangeFile::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Return is OK, Escape Cancel; every button has its Alt key.
    btnOK->setDefault(true);
    kwa::ui::settleDialogKeys(this);
}

void TfrmChangeFile::btnBrowseClick()
{
    kwa::ui::FileDialogOptions options;
    // What is typed so far is the starting point. The choice only fills the edit field; nothing is
    // stored until OK, and an empty answer leaves the typed text alone.
    options.fileName = edtFileName->text();
    options.filter = QStringLiteral("Qd3 Inventory Files|*.DTA|All Files|*.*");
    options.defaultExt = QStringLiteral("DTA");
    const QString chosen = kwa::ui::getSaveFileName(options);
    if (!chosen.isEmpty())
        edtFileName->setText(chosen);
}

void TfrmChangeFile::btnOKClick()
{
    // Trimmed before both tests, so a name of blanks counts as empty and outer blanks don't count
    // towards the length. Each refusal returns before accept(), which leaves the dialog open with
    // the focus back in the field.
    const QString name = edtFileName->text().trimmed();
    if (name.isEmpty()) {
        edtFileName->setFocus();
        kwa::ui::messageDlg(QStringLiteral("Please enter a File Name"), kwa::ui::DialogType::Warning,
            kwa::ui::DialogButton::Ok);
        return;
    }
    // The limit itself is allowed: with 79 as the maximum, 79 characters pass and 80 are refused.
    if (name.size() > TInventoryFile::MaxFileNameLength) {
        edtFileName->setFocus();
        kwa::ui::messageDlg(QStringLiteral("The file name is longer than %1 characters.")
                                .arg(TInventoryFile::MaxFileNameLength),
            kwa::ui::DialogType::Warning, kwa::ui::DialogButton::Ok);
        return;
    }
    // Stored before the dialog closes, because the callers read the setting again as soon as
    // exec() returns.
    OpenSettingsFile(Section)->writeString(FileNameKey, name);
    accept();
}

// ---------------------------------------------------------------------------

TfrmOpenTable::TfrmOpenTable(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmOpenTable"));
    setWindowTitle(QStringLiteral("Opening Tables"));
    auto *layout = new QVBoxLayout(this);
    // Has no button and no handler: the code that shows the window also ends it, by letting it go
    // out of scope.
    auto *text = new QLabel(QStringLiteral("Opening Tables.\nPlease Wait..."), this);
    text->setObjectName(QStringLiteral("lblMessage"));
    layout->addWidget(text);
}

// ---------------------------------------------------------------------------

TfrmSelectPoll::TfrmSelectPoll(const QString &fileName, QWidget *parent)
    : QDialog(parent)
    , m_fileName(fileName)
    , m_module(new TdmInvtUpdate(this))
{
    setObjectName(QStringLiteral("frmSelectPoll"));
    setWindowTitle(QStringLiteral("Select Poll"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    lblToFile = new QLabel(QStringLiteral("To File:"), this);
    lblToFile->setObjectName(QStringLiteral("lblToFile"));
    lblFileName = new QLabel(fileName, this);
    lblFileName->setObjectName(QStringLiteral("lblFileName"));
    top->addWidget(lblToFile);
    top->addWidget(lblFileName, 1);
    layout->addLayout(top);
    grdPolls = new QTableView(this);
    grdPolls->setObjectName(QStringLiteral("grdPolls"));
    grdPolls->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdPolls->setSelectionMode(QAbstractItemView::SingleSelection);
    grdPolls->setEditTriggers(QAbstractItemView::NoEditTriggers);
    kwa::ui::passTabOn(grdPolls);
    layout->addWidget(grdPolls, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = kwa::ui::addPushButton(this, buttons, "btnOK", QStringLiteral("OK"));
    btnUpdateAll = kwa::ui::addPushButton(this, buttons, "btnUpdateAll", QStringLiteral("Update All"));
    btnCancel = kwa::ui::addPushButton(this, buttons, "btnCancel", QStringLiteral("Cancel"));
    layout->addLayout(buttons);
    resize(600, 400);

    // The tables open behind the wait window.
    {
        // A local in a block of its own, so the wait window goes away when the tables are open and
        // also when opening throws. In that case the exception leaves the constructor and
        // ~TfrmSelectPoll does not run, but the QDialog base still deletes the child objects,
        // m_module among them.
        TfrmOpenTable wait(this);
        wait.show();
        // Opening keeps this thread busy, so the wait window gets its chance to be painted before
        // it starts.
        kwa::eventloop::processMessages(&wait);
        m_module->OpenInventoryTables();
    }
    // Made only after the tables are open, since the model is given the plain pointer that
    // Updatable() answers at this moment.
    m_model = new kwa::db::TableModel(m_module->Updatable(), this);
    m_model->setColumns({QStringLiteral("Machine Id"), QStringLiteral("Poll Date"),
        QStringLiteral("Store Number"), QStringLiteral("Machine Number")});
    grdPolls->setModel(m_model);
    kwa::dataui::countRowsWhenFar(grdPolls, [this]() { return m_model; });
    // OK works on the current row of the table and not on the grid's selection, so a click has to
    // be carried over to the model.
    connect(grdPolls, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            m_model->setCurrentRow(index.row());
    });
    connect(btnOK, &QPushButton::clicked, this, &TfrmSelectPoll::btnOKClick);
    connect(btnUpdateAll, &QPushButton::clicked, this, &TfrmSelectPoll::btnUpdateAllClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSelectPoll::~TfrmSelectPoll()
{
    // m_module is a child of the dialog and is deleted only after this body, by the base class, so
    // it can still be used here.
    m_module->CloseInventoryTables();
}

int TfrmSelectPoll::CurrentPollId() const
{
    kwa::db::Table *updatable = m_module->Updatable();
    // 0 stands for "no current poll", as with an empty list; btnOKClick then does nothing.
    if (!updatable || !updatable->hasCurrentRow())
        return 0;
    return updatable->fieldByName(QStringLiteral("Poll Id")).asInteger();
}

bool TfrmSelectPoll::ExportOne(int pollId)
{
    QString message;
    try {
        message = m_module->ExportPollToInventory(pollId, m_fileName);
    } catch (const std::exception &e) {
        // A thrown error is turned into the same kind of text as a refused export, so both take
        // the one path below and the callers only see false.
        message = ErrorText(e);
    }
    // Reloaded after success and failure alike, and before the message, so the grid behind the box
    // already shows the table as the export left it.
    m_model->reload();
    if (!message.isEmpty()) {
        kwa::ui::showMessage(message);
        return false;
    }
    return true;
}

void TfrmSelectPoll::btnOKClick()
{
    const int pollId = CurrentPollId();
    if (pollId != 0)
        ExportOne(pollId);
}

void TfrmSelectPoll::btnUpdateAllClick()
{
    // Every poll listed now, once; the first that fails ends the update.
    QList<int> pollIds;
    // The ids are collected before the first export, because exporting and reloading work on the
    // very table this loop walks through. With polls 4, 7 and 9 listed and 7 failing, 4 stays
    // written and 9 is not tried.
    kwa::db::Table *updatable = m_module->Updatable();
    for (bool more = updatable->first(); more; more = updatable->next())
        pollIds.append(updatable->fieldByName(QStringLiteral("Poll Id")).asInteger());
    if (pollIds.isEmpty()) {
        kwa::ui::showMessage(QStringLiteral("No more non-updated polls."));
        return;
    }
    for (int pollId : pollIds)
        if (!ExportOne(pollId))
            break;
}

// ---------------------------------------------------------------------------

TfrmInvtUpdt::TfrmInvtUpdt(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmInvtUpdt"));
    setWindowTitle(QStringLiteral("Parlan Interface To Ostrum Inventory"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    edtOutputFile = new QLineEdit(this);
    edtOutputFile->setObjectName(QStringLiteral("edtOutputFile"));
    edtOutputFile->setReadOnly(true);
    form->addRow(QStringLiteral("Output File"), edtOutputFile);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    btnChangeFile = kwa::ui::addPushButton(this, buttons, "btnChangeFile", QStringLiteral("Change File"));
    btnSelectPoll = kwa::ui::addPushButton(this, buttons, "btnSelectPoll", QStringLiteral("Select Poll"));
    buttons->addStretch();
    btnClose = kwa::ui::addPushButton(this, buttons, "btnClose", QStringLiteral("Close"));
    layout->addLayout(buttons);
    resize(480, 120);
    connect(btnChangeFile, &QPushButton::clicked, this, &TfrmInvtUpdt::btnChangeFileClick);
    connect(btnSelectPoll, &QPushButton::clicked, this, &TfrmInvtUpdt::btnSelectPollClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    kwa::ui::settleDialogKeys(this);

    // Runs while this window is still hidden, which is the case ChangeInventoryFileName places its
    // dialog for. A window that isn't shown yet can't usefully be closed, so a missing name is
    // only noted here and acted on in showEvent.
    const QString name = GetInventoryFileName(this);
    if (name == NoInventoryFile)
        m_closeAtOnce = true;
    else
        edtOutputFile->setText(name);
}

void TfrmInvtUpdt::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The zero timer puts the close off until control is back in the event loop, instead of
    // closing the window in the middle of its own show event.
    if (m_closeAtOnce)
        QTimer::singleShot(0, this, &QWidget::close);
}

void TfrmInvtUpdt::btnChangeFileClick()
{
    ChangeInventoryFileName(this);
    // Read again whether or not the dialog was accepted: after a cancel this gives the old name.
    // No file becomes an empty text, which is what btnSelectPollClick tests for.
    const QString name = StoredFileName();
    edtOutputFile->setText(name == NoInventoryFile ? QString() : name);
}

void TfrmInvtUpdt::btnSelectPollClick()
{
    if (edtOutputFile->text().isEmpty()) {
        kwa::ui::showMessage(QStringLiteral("Specify a file to write to."));
        return;
    }
    try {
        // The constructor opens the tables and may throw, so it has to stand inside the try
        // together with exec().
        TfrmSelectPoll picker(edtOutputFile->text(), this);
        picker.exec();
    } catch (const std::exception &e) {
        kwa::ui::showMessage(ErrorText(e));
    }
}
