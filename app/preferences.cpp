/*
 * Shows and stores the program's preferences in two dialogs: a tabbed one for all settings and a
 * small one for communications only. Both build their retry fields with the same helper, which
 * takes its values from the running queue if its hook is registered and otherwise from the
 * settings. Accepting first checks the field being edited, then writes to disk, and then passes
 * the retry values to the queue. The modem device is separate: it goes to the registry as soon as
 * it is chosen, whatever happens to the dialog afterwards.
 */
#include "app/preferences.h"

#include "app/exception_handler.h"
#include "core/global_databases.h"
#include "core/settings_file.h"
#include "platform/commands/shell_hooks.h"
#include "platform/paths/whole_file.h"
#include "platform/registry/registry.h"
#include "platform/ui/alt_keys.h"
#include "platform/ui/message_dialogs.h"
#include "platform/widgets/vantill_edit.h"
#include "polling/history.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace kwa::commands;
namespace hooks = kwa::hooks;
namespace names = kwa::hooks::names;

namespace {

// Makes a titled box of radio buttons and returns the button group through the last argument. The
// box owns the group, so the pointer is valid only as long as the box.
QGroupBox *radioGroup(QWidget *parent, const QString &name, const QString &title, const QStringList &items,
    QButtonGroup *&group)
{
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(name);
    auto *layout = new QVBoxLayout(box);
    group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], box);
        button->setObjectName(name + QString::number(i));
        // The id is the item's position, and this number is what gets stored in the settings.
        // Reordering or inserting items would change the meaning of values already saved, so new
        // items belong at the end.
        group->addButton(button, i);
        layout->addWidget(button);
    }
    return box;
}

// Makes a number field that accepts 0 up to the given upper limit. The limit is passed as text and
// should fit the mask: the callers pair 00 with 99 and 000 with 999.
TVantillEdit *retryEdit(QWidget *parent, const QString &name, const QString &mask, const QString &high)
{
    auto *edit = new TVantillEdit(parent);
    edit->setObjectName(name);
    edit->SetEditMask(mask);
    edit->SetRangeHigh(high);
    edit->SetRangeLow(QStringLiteral("0"));
    edit->SetDataType(TVantillEdit::DTDouble);
    return edit;
}

void checkIndex(QButtonGroup *group, int index)
{
    // An index without a button changes nothing. If the settings hold 9 and there are six export
    // types, no button gets checked, the current index reads -1, and OK then leaves the stored 9
    // alone.
    if (QAbstractButton *button = group->button(index))
        button->setChecked(true);
}

// Does nothing when the hook is not registered. Both dialogs call it before building their retry
// fields, so that CurrentRetries can ask an existing queue.
void createQueue()
{
    if (const auto create = hook<hooks::CreatePendingQueue>(names::CreatePendingQueue))
        create();
}

// Builds the three retry rows, fills them with the current values and returns the fields through
// the reference arguments. The layout has no parent yet, so the caller must add it to one.
QFormLayout *retryForm(QWidget *parent, TVantillEdit *&init, TVantillEdit *&def, TVantillEdit *&wait)
{
    auto *form = new QFormLayout;
    init = retryEdit(parent, QStringLiteral("edInitRetry"), QStringLiteral("00"), QStringLiteral("99"));
    def = retryEdit(parent, QStringLiteral("edDefRetry"), QStringLiteral("00"), QStringLiteral("99"));
    wait = retryEdit(parent, QStringLiteral("edWaitTime"), QStringLiteral("000"), QStringLiteral("999"));
    form->addRow(QStringLiteral("Initial Retries"), init);
    form->addRow(QStringLiteral("Deferred Retries"), def);
    form->addRow(QStringLiteral("Time between Attempts"), wait);
    const QList<int> retries = CurrentRetries();
    // The positions follow the GetRetries hook: initial, deferred, wait time.
    init->SetAsInteger(retries.value(0));
    def->SetAsInteger(retries.value(1));
    wait->SetAsInteger(retries.value(2));
    return form;
}

} // namespace

// The running queue takes precedence over the settings, because its values are the ones in effect.
// The result has at least three entries whichever source is used.
QList<int> CurrentRetries()
{
    if (const auto get = hook<hooks::GetRetries>(names::GetRetries)) {
        const QList<int> values = get();
        if (values.size() >= 3)
            return values;
    }
    // Reached without a hook or when it returns fewer than three values. With nothing stored, the
    // result is 1, 1 and 30.
    const auto history = OpenSettingsFile(QStringLiteral("History"));
    return {history->readInteger(QStringLiteral("InitRetry"), 1), history->readInteger(QStringLiteral("DefRetry"), 1),
        history->readInteger(QStringLiteral("WaitTime"), 30)};
}

// Changes only the running queue; writing the values to disk is left to the caller. Without the
// hook it does nothing.
void GiveQueueRetries(int initRetry, int defRetry, int waitTime)
{
    if (const auto set = hook<hooks::SetRetries>(names::SetRetries))
        set(initRetry, defRetry, waitTime);
}

// Lets the user pick the modem's port and stores it for the current user. The list holds the
// serial ports present now, so a stored device that is unplugged is missing from it.
void ModemProperties(QWidget *parent)
{
    QStringList devices;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        devices << port.portName();
    auto key = kwa::registry::Key::open(
        kwa::registry::Root::CurrentUser, QStringLiteral("Software\\KwaParlan\\Modem"), true);
    // If the key cannot be opened, the list still appears with nothing known as current, but the
    // choice is not stored.
    const QString current = key ? key->readString(QStringLiteral("Device")) : QString();
    bool ok = false;
    // A device that is not listed gives index -1, which qMax raises to 0. With COM1 and COM3
    // present and COM7 stored, COM1 is preselected. The list is editable, so a port that is not
    // present can be typed in.
    const QString chosen = QInputDialog::getItem(parent, QStringLiteral("Select Device"), QStringLiteral("Device"),
        devices, qMax(0, int(devices.indexOf(current))), true, &ok);
    // Cancel, a blank entry or a missing key leaves the stored device as it was.
    if (!ok || chosen.trimmed().isEmpty() || !key)
        return;
    key->writeString(QStringLiteral("Device"), chosen.trimmed());
}

// --- TfrmFiles ----------------------------------------------------------------------

TfrmFiles::TfrmFiles(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFiles"));
    setWindowTitle(QStringLiteral("Preferences"));
    kwa::ui::drawFocusFromTheStart(this);
    // Must come before retryForm below, which reads the queue's values while it builds the fields.
    createQueue();

    auto *layout = new QVBoxLayout(this);
    Notebook = new QTabWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    layout->addWidget(Notebook);

    // "General": export type, calendar, communications set-up.
    auto *general = new QWidget(Notebook);
    auto *generalLayout = new QVBoxLayout(general);
    rgExportType = radioGroup(general, QStringLiteral("rgExportType"), QStringLiteral("Report File Export Type"),
        {QStringLiteral("Poll ID"), QStringLiteral("Location - (Store #, Machine #, Date and Z Counter)"),
            QStringLiteral("Report Type - (Report Type, Location)"), QStringLiteral("Area - (Location, Report Area)"),
            QStringLiteral("Food-Trak"), QStringLiteral("DenView500 (PLU Only)")},
        m_exportType);
    generalLayout->addWidget(rgExportType);
    cbCalendarActive = new QCheckBox(QStringLiteral("Calendar Is Active"), general);
    cbCalendarActive->setObjectName(QStringLiteral("cbCalendarActive"));
    generalLayout->addWidget(cbCalendarActive);
    auto *comm = new QGroupBox(QStringLiteral("Communications"), general);
    comm->setObjectName(QStringLiteral("gbCommunications"));
    auto *commLayout = new QVBoxLayout(comm);
    commLayout->addLayout(retryForm(comm, edInitRetry, edDefRetry, edWaitTime));
    cbAppendCommErr = new QCheckBox(QStringLiteral("Append to CommErr log"), comm);
    cbAppendCommErr->setObjectName(QStringLiteral("cbAppendCommErr"));
    commLayout->addWidget(cbAppendCommErr);
    btnProperties = new QPushButton(QStringLiteral("&Properties"), comm);
    btnProperties->setObjectName(QStringLiteral("btnProperties"));
    commLayout->addWidget(btnProperties);
    generalLayout->addWidget(comm);
    Notebook->addTab(general, QStringLiteral("General"));

    // "Kwa Options": reporting, listing file, listing options, new items,
    // clearing.
    auto *kwa = new QWidget(Notebook);
    auto *kwaLayout = new QVBoxLayout(kwa);
    cbKwa3000Fncl = new QCheckBox(QStringLiteral("Show only 1 record per Kwa 3000 Financial report"), kwa);
    cbKwa3000Fncl->setObjectName(QStringLiteral("cbKwa3000Fncl"));
    kwaLayout->addWidget(cbKwa3000Fncl);
    cbHeaders = new QCheckBox(QStringLiteral("File has Column Headers"), kwa);
    cbHeaders->setObjectName(QStringLiteral("cbHeaders"));
    kwaLayout->addWidget(cbHeaders);
    rgListingOptions = radioGroup(kwa, QStringLiteral("rgListingOptions"), QStringLiteral("Listing Options"),
        {QStringLiteral("Item Listing 1: AutoNum, PLU Num, PLU Name, Price 1"),
            QStringLiteral("Item Listing 2: PLU Num, PLU Name, Price 1"),
            QStringLiteral("Item Listing 3: PLU Num, PLU Name, Price 1, Sub Group Num")},
        m_listing);
    kwaLayout->addWidget(rgListingOptions);
    cbDefault = new QCheckBox(QStringLiteral("Use Register Default for New PLUs"), kwa);
    cbDefault->setObjectName(QStringLiteral("cbDefault"));
    kwaLayout->addWidget(cbDefault);
    // The doubled ampersand shows as a single one; the one before the H marks the Alt key.
    btnClearHistory = new QPushButton(QStringLiteral("Clear &History && Pending"), kwa);
    btnClearHistory->setObjectName(QStringLiteral("btnClearHistory"));
    kwaLayout->addWidget(btnClearHistory);
    Notebook->addTab(kwa, QStringLiteral("Kwa Options"));

    auto *buttons = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // The controls from the settings.
    SetExportTypeIndex(OpenSettingsFile(QStringLiteral("ExportFormat"))->readInteger(QStringLiteral("Format"), 0));
    cbAppendCommErr->setChecked(
        OpenSettingsFile(QStringLiteral("History"))->readBool(QStringLiteral("AppendCommErr"), false));
    cbCalendarActive->setChecked(
        OpenSettingsFile(QStringLiteral("CalendarFiles"))->readBool(QStringLiteral("Active"), false));
    cbKwa3000Fncl->setChecked(
        OpenSettingsFile(QStringLiteral("Reporting"))->readBool(QStringLiteral("Kwa3000Fncl"), false));
    const auto kwaExport = OpenSettingsFile(QStringLiteral("KwaExport"));
    cbHeaders->setChecked(kwaExport->readBool(QStringLiteral("Headers"), KwaExportHeadersDefault));
    cbDefault->setChecked(kwaExport->readBool(QStringLiteral("Default"), true));
    SetListingIndex(kwaExport->readInteger(QStringLiteral("ListingIndex"), 0));
    Notebook->setCurrentIndex(0);

    // The handlers run inside RunGuarded because Qt does not support exceptions that leave a slot.
    // Cancel only closes the dialog and needs no guard.
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnProperties, &QPushButton::clicked, this, [this] { RunGuarded([this] { ModemProperties(this); }); });
    connect(btnClearHistory, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnClearHistoryClick(); }); });
    // Every button, check box, radio button and labelled field an Alt key.
    kwa::ui::giveAltKeys(this);
}

TfrmFiles::~TfrmFiles() = default;

// Gives -1 while no button is checked, which btnOKClick takes as nothing to store.
int TfrmFiles::ExportTypeIndex() const
{
    return m_exportType->checkedId();
}

void TfrmFiles::SetExportTypeIndex(int index)
{
    checkIndex(m_exportType, index);
}

int TfrmFiles::ListingIndex() const
{
    return m_listing->checkedId();
}

void TfrmFiles::SetListingIndex(int index)
{
    checkIndex(m_listing, index);
}

// Stores the settings of both pages and closes the dialog. The order matters: check the field in
// use, write the files, update the queue, and accept last.
void TfrmFiles::btnOKClick()
{
    // A value that its edit refuses is not stored.
    for (TVantillEdit *edit : {edInitRetry, edDefRetry, edWaitTime}) {
        // OK can be triggered by its Alt key without the focus leaving the field, so the field's
        // leaving check is run here. If it refuses, the dialog stays open and nothing has been
        // written.
        if (edit->hasFocus() && !edit->LeaveField())
            return;
    }
    const int initRetry = edInitRetry->GetAsInteger();
    const int defRetry = edDefRetry->GetAsInteger();
    const int waitTime = edWaitTime->GetAsInteger();
    {
        // The inner block limits the life of this settings object, so it is gone before the queue
        // is given the new values.
        const auto history = OpenSettingsFile(QStringLiteral("History"));
        history->writeInteger(QStringLiteral("InitRetry"), initRetry);
        history->writeInteger(QStringLiteral("DefRetry"), defRetry);
        history->writeInteger(QStringLiteral("WaitTime"), waitTime);
        history->writeBool(QStringLiteral("AppendCommErr"), cbAppendCommErr->isChecked());
    }
    // CurrentRetries asks the queue before the settings. Without this call the dialog would show
    // the old numbers when next opened, although the new ones are on disk.
    GiveQueueRetries(initRetry, defRetry, waitTime);
    // With no button checked the index is -1, and the stored format is kept instead of being
    // overwritten.
    if (ExportTypeIndex() >= 0)
        OpenSettingsFile(QStringLiteral("ExportFormat"))->writeInteger(QStringLiteral("Format"), ExportTypeIndex());
    OpenSettingsFile(QStringLiteral("CalendarFiles"))->writeBool(QStringLiteral("Active"), cbCalendarActive->isChecked());
    // Both pages are stored, whichever page shows.
    {
        const auto kwaExport = OpenSettingsFile(QStringLiteral("KwaExport"));
        if (ListingIndex() >= 0)
            kwaExport->writeInteger(QStringLiteral("ListingIndex"), ListingIndex());
        kwaExport->writeBool(QStringLiteral("Headers"), cbHeaders->isChecked());
        kwaExport->writeBool(QStringLiteral("Default"), cbDefault->isChecked());
    }
    OpenSettingsFile(QStringLiteral("Reporting"))->writeBool(QStringLiteral("Kwa3000Fncl"), cbKwa3000Fncl->isChecked());
    // Reached only when no write threw. After an exception the dialog stays open, and the settings
    // written before it remain stored.
    accept();
}

// Clears the history and the pending events after two confirmations. It acts at once and does not
// depend on the dialog's OK, so Cancel does not bring the data back.
void TfrmFiles::btnClearHistoryClick()
{
    using kwa::ui::DialogButton;
    using kwa::ui::DialogType;
    using kwa::ui::ModalResult;
    // The closing comes before the questions, so the hook has run even when the user then answers
    // No.
    try {
        if (const auto close = hook<hooks::CloseHistoryTables>(names::CloseHistoryTables))
            close();
    } catch (const std::exception &) {
        // Errors while closing are ignored.
    }
    // Both questions need an explicit Yes; any other result ends the method before anything is
    // cleared.
    if (kwa::ui::messageDlg(
            QStringLiteral("This will clear your History and Pending files. Are you sure you want to do this?"),
            DialogType::Warning, DialogButton::Yes | DialogButton::No)
        != ModalResult::Yes)
        return;
    if (kwa::ui::messageDlg(
            QStringLiteral("This process is IRREVERSIBLE. Are you sure you want to do delete these files?"),
            DialogType::Warning, DialogButton::Yes | DialogButton::No)
        != ModalResult::Yes)
        return;
    // The pending events another copy of the program running on the data
    // folder holds are its own to run: they stay.
    const int left = ClearHistoryAndPending(OpenEngineDatabase(GetDataAliasName()));
    // The count is that of the events left in place, and the wording follows it: 1 gives "1
    // pending event" and "runs it", 3 gives "3 pending events" and "runs them". The last
    // placeholder occurs twice, and both places are filled by the same argument.
    if (left == 0)
        kwa::ui::showMessage(QStringLiteral("Your History && Pending files have been cleared"));
    else
        kwa::ui::showMessage(
            QStringLiteral("Your History file has been cleared, and your Pending file apart from %1 pending %2 "
                           "that another copy of KwaParlan running on this data folder has queued: that program "
                           "runs %3. To clear %3 as well, close that program and clear again.")
                .arg(left)
                .arg(left == 1 ? QStringLiteral("event") : QStringLiteral("events"),
                    left == 1 ? QStringLiteral("it") : QStringLiteral("them")));
}

// --- TfmCommSetup ---------------------------------------------------------------------

TfmCommSetup::TfmCommSetup(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmCommSetup"));
    setWindowTitle(QStringLiteral("Communications Setup"));
    // As in the larger dialog, the queue has to be there before retryForm reads its values.
    createQueue();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(retryForm(this, edInitRetry, edDefRetry, edWaitTime));
    btnProperties = new QPushButton(QStringLiteral("Properties"), this);
    btnProperties->setObjectName(QStringLiteral("btnProperties"));
    layout->addWidget(btnProperties);
    auto *buttons = new QHBoxLayout;
    btnAccept = new QPushButton(QStringLiteral("OK"), this);
    btnAccept->setObjectName(QStringLiteral("btnAccept"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(btnAccept);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // The size must be settled before the centring below, which uses half of it. On a free area of
    // 1920 by 1040 at the origin, the centre is 959, 519. A window of 300 by 200 has its own
    // centre at 149, 99, so it is moved to 810, 420.
    adjustSize();
    if (const QScreen *screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(btnAccept, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnAcceptClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::close);
    connect(btnProperties, &QPushButton::clicked, this, [this] { RunGuarded([this] { ModemProperties(this); }); });
}

// Writes the three values to a text file in the data folder, then gives them to the queue and
// closes the window.
void TfmCommSetup::btnAcceptClick()
{
    // The same check as in the larger dialog: a refused value keeps the window open and the file
    // untouched.
    for (TVantillEdit *edit : {edInitRetry, edDefRetry, edWaitTime}) {
        if (edit->hasFocus() && !edit->LeaveField())
            return;
    }
    const QString path = AliasPath(GetDataAliasName()) + QStringLiteral("/History.txt");
    const QByteArray text = (QStringList {edInitRetry->text(), edDefRetry->text(), edWaitTime->text(),
                                 QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("2")}
                                    .join(QStringLiteral("\r\n"))
        + QStringLiteral("\r\n"))
                                .toLatin1();
    // The result is the reason for a failure and is empty on success. The exception goes to
    // RunGuarded around the click, so the window stays open and the queue keeps its former values.
    const QString why = kwa::wholefile::write(path, text);
    if (!why.isEmpty())
        throw Exception(QStringLiteral("Cannot write %1: %2").arg(path, why));
    // Runs only after the file was written, so the queue does not take on values that could not be
    // saved.
    GiveQueueRetries(edInitRetry->GetAsInteger(), edDefRetry->GetAsInteger(), edWaitTime->GetAsInteger());
    // QDialog treats close() as a rejection, so the dialog's result does not tell OK from Cancel.
    close();
}
