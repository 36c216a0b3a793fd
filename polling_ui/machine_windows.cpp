/*
 * Lets the user keep the list of machines and edit one machine. The list window holds only
 * identifiers; each action looks the machine up by the selected one, works on that object, stores
 * the result and only then changes the list, so a failed store leaves the entries as they were.
 * The maintenance window edits a machine it does not own: most fields are copied into it when a
 * save has passed every check, but the prefixes of the register's programs follow the Program ID
 * as it is typed and are put back on cancel. Without a register the window cannot be built, and
 * EUserAbort tells the caller that the user chose none.
 */
#include "polling_ui/machine_windows.h"

#include "core/process_helpers.h"
#include "platform/help/help_system.h"
#include "platform/ui/alt_keys.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/push_button.h"
#include "polling/machine.h"
#include "polling/machine_listing.h"
#include "polling/polling_hooks.h"
#include "polling_ui/listing_forms.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"
#include "registers_ui/ecr_select_forms.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>

namespace {

void ShowError(const Exception &e)
{
    kwa::ui::messageDlg(e.message(), kwa::ui::DialogType::Error, kwa::ui::DialogButton::Ok);
}

} // namespace

// --- Machine List -------------------------------------------------------------------

TfmMachSelct::TfmMachSelct(int mode, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
{
    setObjectName(QStringLiteral("fmMachSelct"));
    setWindowTitle(QStringLiteral("Machine List"));
    auto *layout = new QHBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstMachines"));
    layout->addWidget(m_list);
    auto *buttons = new QVBoxLayout();
    layout->addLayout(buttons);
    connect(kwa::ui::addPushButton(this, buttons, "btnAddMachine", QStringLiteral("&Add Machine")),
        &QPushButton::clicked, this, &TfmMachSelct::btnAddMachineClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnDeleteMachine", QStringLiteral("&Delete Machine")),
        &QPushButton::clicked, this, &TfmMachSelct::btnDeleteMachineClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnEdit", QStringLiteral("&Edit")), &QPushButton::clicked,
        this, &TfmMachSelct::btnEditClick);
    m_btnSelect = kwa::ui::addPushButton(this, buttons, "btnSelect", QStringLiteral("&Select"));
    connect(m_btnSelect, &QPushButton::clicked, this, &TfmMachSelct::btnSelectClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnDuplicate", QStringLiteral("D&uplicate")),
        &QPushButton::clicked, this, &TfmMachSelct::btnDuplicateClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnPrintListing", QStringLiteral("&Print Listing")),
        &QPushButton::clicked, this, &TfmMachSelct::btnPrintListingClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnHelp", QStringLiteral("&Help")), &QPushButton::clicked,
        this, [] { kwa::help::showTopic(QStringLiteral("Setup__Machines")); });
    connect(kwa::ui::addPushButton(this, buttons, "btnCancel", QStringLiteral("&Cancel")),
        &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { btnSelectClick(); });
    kwa::ui::answerEnter(m_list, [this] { btnSelectClick(); });
    m_btnSelect->setEnabled(mode == 0);

    QStringList ids;
    ListMachineIds(ids);
    m_list->addItems(ids);
    // Starts with a selection where there is one, so that the buttons have a machine to act on at
    // once.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

TfmMachSelct::~TfmMachSelct() = default;

std::unique_ptr<tMachine> TfmMachSelct::TakeChosen()
{
    // Ownership passes to the caller, so a second call gives null.
    return std::move(m_chosen);
}

QStringList TfmMachSelct::Entries() const
{
    QStringList entries;
    for (int i = 0; i < m_list->count(); ++i)
        entries.append(m_list->item(i)->text());
    return entries;
}

QString TfmMachSelct::Selected() const
{
    const QListWidgetItem *item = m_list->currentItem();
    // The current item need not be selected. The empty string stands for no selection, and the
    // button handlers return on it.
    return item && item->isSelected() ? item->text() : QString();
}

void TfmMachSelct::AddEntry(const QString &id)
{
    // The list starts in the order ListMachineIds delivered. It is sorted once, before the first
    // insertion, so that the new entry gets its place among sorted ones.
    if (!m_sorted) {
        m_sorted = true;
        m_list->sortItems();
    }
    const int row = AddSortedItem(m_list, id);
    m_list->setCurrentRow(row);
}

void TfmMachSelct::AddNew(tMachine &machine)
{
    // Shared by Add and Duplicate. The machine is stored before its entry is added: if
    // InsertMachine throws, the message appears and the list stays unchanged.
    try {
        if (!machine.DoMaint(true, Entries()))
            return;
        InsertMachine(machine);
        AddEntry(machine.MachineId());
    } catch (const EUserAbort &) {
        // The model chooser was cancelled: nothing to add.
    } catch (const Exception &e) {
        ShowError(e);
    }
}

void TfmMachSelct::btnAddMachineClick()
{
    tMachine machine(nullptr);
    AddNew(machine);
}

void TfmMachSelct::btnDeleteMachineClick()
{
    const QString id = Selected();
    if (id.isEmpty())
        return;
    if (kwa::ui::messageDlg(
            QStringLiteral("Deleting this machine will also delete schedules associated with it"),
            kwa::ui::DialogType::Warning, kwa::ui::DialogButton::Ok | kwa::ui::DialogButton::Cancel)
        != kwa::ui::ModalResult::Ok)
        return;
    try {
        // The stored machine goes first. If that fails, the handler returns and the entry stays,
        // as the machine may still be there.
        DeleteMachine(id);
    } catch (const Exception &e) {
        ShowError(e);
        return;
    }
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete m_list->takeItem(m_list->currentRow());
}

void TfmMachSelct::btnEditClick()
{
    const QString id = Selected();
    if (id.isEmpty())
        return;
    std::unique_ptr<tMachine> machine = FindMachine(id);
    if (!machine)
        return;
    try {
        if (!machine->DoMaint(false, Entries()))
            return;
        // The old identifier goes along because the edit may have changed it: for a machine
        // renamed from `A1` to `B2` the call passes `A1` and an object that already says `B2`.
        RewriteMachine(id, *machine);
    } catch (const EUserAbort &) {
        return;
    } catch (const Exception &e) {
        ShowError(e);
        return;
    }
    // Takes the identifier from the machine, not from `id`, so that a renamed machine is found
    // under its new name by the next action.
    m_list->currentItem()->setText(machine->MachineId());
}

void TfmMachSelct::btnSelectClick()
{
    const QString id = Selected();
    if (id.isEmpty())
        return;
    m_chosen = FindMachine(id);
    accept();
}

void TfmMachSelct::btnDuplicateClick()
{
    const QString id = Selected();
    if (id.isEmpty())
        return;
    std::unique_ptr<tMachine> machine = FindMachine(id);
    if (!machine)
        return;
    std::unique_ptr<tMachine> copy = CloneObject<tMachine>(machine.get());
    // The copy starts without an identifier. btnSaveClick refuses an empty one and one already in
    // the list, so the user has to give the copy its own.
    copy->SetMachineId(QString());
    AddNew(*copy);
}

void TfmMachSelct::btnPrintListingClick()
{
    // The listing is built from the entries of the window, in the order shown. TQrMachine shows no
    // preview when it has nothing to print.
    TQrMachine form(BuildMachineListing(Entries()));
    form.Preview(this);
}

// --- Machine Maintenance -------------------------------------------------------------------

TfmMachineMaint::TfmMachineMaint(tMachine &machine, bool isNew, const QStringList &ids, QWidget *parent)
    : QDialog(parent)
    , m_machine(machine)
    , m_isNew(isNew)
    , m_ids(ids)
{
    // Comes before any control is made, since Fill, ProgramIdChanged and reject all use the
    // register without a null check. A cancelled choice throws out of the constructor; the list
    // window catches EUserAbort and drops the action without a message.
    if (!m_machine.GetEcr()) {
        std::unique_ptr<tEcr> chosen = tEcr::CreateBySelection();
        if (!chosen)
            throw EUserAbort();
        m_machine.SetEcr(std::move(chosen));
    }
    setObjectName(QStringLiteral("fmMachineMaint"));
    setWindowTitle(QStringLiteral("Machine Maintenance"));
    auto *layout = new QVBoxLayout(this);
    auto *panels = new QHBoxLayout();
    layout->addLayout(panels);

    auto *general = new QGroupBox(QStringLiteral("General Info"), this);
    general->setLayout(new QFormLayout());
    panels->addWidget(general);
    m_machineId = AddEdit("edtMachineId", QStringLiteral("Machine ID"), general);
    m_machineId->setMaxLength(24);
    AddEdit("edtAddress", QStringLiteral("Address"), general);
    AddEdit("edtContact1", QStringLiteral("Contact 1"), general);
    AddEdit("edtContact2", QStringLiteral("Contact 2"), general);
    AddEdit("edtCity", QStringLiteral("City"), general);
    AddEdit("edtState", QStringLiteral("State"), general);
    AddEdit("edtZip", QStringLiteral("Zip"), general)->setInputMask(QStringLiteral("99999;_"));
    AddEdit("edtPhone", QStringLiteral("Phone"), general)
        ->setInputMask(QStringLiteral("\\(999\\)000-0000;_"));
    AddEdit("edtFax", QStringLiteral("Fax"), general)->setInputMask(QStringLiteral("\\(999\\)000-0000;_"));

    auto *ecr = new QGroupBox(QStringLiteral("ECR Information"), this);
    ecr->setLayout(new QFormLayout());
    panels->addWidget(ecr);
    AddEdit("edtManufacturer", QStringLiteral("Manufacturer"), ecr)->setReadOnly(true);
    AddEdit("edtModel", QStringLiteral("Model"), ecr)->setReadOnly(true);
    AddEdit("edtRomVersion", QStringLiteral("ROM Version"), ecr)->setReadOnly(true);
    m_programId = AddEdit("edtProgramId", QStringLiteral("Program ID"), ecr);
    AddEdit("edtStoreNumber", QStringLiteral("Store Number"), ecr);
    AddEdit("edtMachineNumber", QStringLiteral("Machine Number"), ecr);

    auto *comms = new QGroupBox(QStringLiteral("Communications"), this);
    auto *commsLayout = new QFormLayout();
    comms->setLayout(commsLayout);
    panels->addWidget(comms);
    m_commPort = AddEdit("edtCommPort", QStringLiteral("Comm Port"), comms);
    m_commPort->setReadOnly(true);
    // A line edit has no click signal, so eventFilter watches the field and opens the port
    // chooser. As the field is read-only, the chooser is how the user changes the port.
    m_commPort->installEventFilter(this);
    m_baud = new QComboBox(comms);
    m_baud->setObjectName(QStringLiteral("cbBaudRate"));
    m_baud->addItems({"1200", "2400", "4800", "9600", "19200", "38400", "57600"});
    commsLayout->addRow(QStringLiteral("Baud Rate"), m_baud);
    m_switchType = new QComboBox(comms);
    m_switchType->setObjectName(QStringLiteral("cbSwitchType"));
    m_switchType->addItems({"None", "4 Port", "8 Port", "Distributed", "CAS-81"});
    commsLayout->addRow(QStringLiteral("Switch Type"), m_switchType);
    AddEdit("edtSwitchNumber", QStringLiteral("Switch Number"), comms);
    AddEdit("edtDialStr", QStringLiteral("Phone #"), comms);
    auto *currencyForm = new QFormLayout();
    layout->addLayout(currencyForm);
    auto *currency = new QLineEdit(this);
    currency->setObjectName(QStringLiteral("edtCurrency"));
    currencyForm->addRow(QStringLiteral("Currency Decimal Places"), currency);

    auto *buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    QPushButton *save = kwa::ui::addPushButton(this, buttons, "btnSave", QStringLiteral("&Save"));
    connect(save, &QPushButton::clicked, this, &TfmMachineMaint::btnSaveClick);
    // Return saves, Escape cancels; every field has its Alt key.
    save->setDefault(true);
    connect(kwa::ui::addPushButton(this, buttons, "btnCancel", QStringLiteral("&Cancel")),
        &QPushButton::clicked, this, &TfmMachineMaint::btnCancelClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnEditEcr", QStringLiteral("&Edit ECR")),
        &QPushButton::clicked, this, &TfmMachineMaint::btnEditEcrClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnPrint", QStringLiteral("&Print")),
        &QPushButton::clicked, this, &TfmMachineMaint::btnPrintClick);
    // Help context 48 of the help file.
    connect(kwa::ui::addPushButton(this, buttons, "btnHelp", QStringLiteral("&Help")), &QPushButton::clicked,
        this, [] { kwa::help::showTopic(QStringLiteral("48")); });
    // Connected before Fill runs, so filling the field also reaches ProgramIdChanged; m_filling
    // keeps that call from doing anything.
    connect(m_programId, &QLineEdit::textChanged, this, &TfmMachineMaint::ProgramIdChanged);
    kwa::ui::settleDialogKeys(this);
    Fill();
}

TfmMachineMaint::~TfmMachineMaint() = default;

QLineEdit *TfmMachineMaint::AddEdit(const char *name, const QString &label, QWidget *panel)
{
    auto *edit = new QLineEdit(panel);
    // The object name is the key by which Fill and btnSaveClick find the field again. Rename it in
    // all places, because neither checks for a field that is not found.
    edit->setObjectName(QLatin1String(name));
    // The cast is unchecked: the panel must have been given its QFormLayout before its first field
    // is added.
    static_cast<QFormLayout *>(panel->layout())->addRow(label, edit);
    return edit;
}

void TfmMachineMaint::Fill()
{
    m_filling = true;
    auto set = [this](const char *name, const QString &text) {
        findChild<QLineEdit *>(QLatin1String(name))->setText(text);
    };
    set("edtMachineId", m_machine.MachineId());
    set("edtAddress", m_machine.Address());
    set("edtContact1", m_machine.Contact1());
    set("edtContact2", m_machine.Contact2());
    set("edtCity", m_machine.City());
    set("edtState", m_machine.State());
    set("edtZip", QString::number(m_machine.Zip()));
    set("edtPhone", m_machine.Phone());
    set("edtFax", m_machine.Fax());
    set("edtProgramId", m_machine.ProgramID());
    set("edtStoreNumber", QString::number(m_machine.StoreNumber()));
    set("edtMachineNumber", QString::number(m_machine.MachineNumber()));
    set("edtCommPort", m_machine.CommPort());
    set("edtSwitchNumber", QString::number(m_machine.SwitchNumber()));
    set("edtDialStr", m_machine.DialStr());
    set("edtCurrency", QString::number(m_machine.Currency()));
    // A rate that is not among the choices gives index -1 and leaves the box empty; btnSaveClick
    // then asks for a rate.
    m_baud->setCurrentIndex(m_baud->findText(QString::number(m_machine.BaudRate())));
    const int type = m_switchType->findText(m_machine.SwitchType());
    // A switch type that is not among the choices is shown as the first one, "None".
    m_switchType->setCurrentIndex(type >= 0 ? type : 0);
    tEcr *ecr = m_machine.GetEcr();
    set("edtManufacturer", ecr->MfgName());
    set("edtModel", ecr->ModelName());
    set("edtRomVersion", ecr->RomName());
    // What reject needs to undo the typing: the Program ID at index 0, then the prefix of program
    // i at index i + 1. With two programs the list has three entries.
    m_snapshot = {m_machine.ProgramID()};
    for (const tEcrPrg *prg : ecr->PrgList())
        m_snapshot.append(prg->Prefix());
    m_filling = false;
}

void TfmMachineMaint::ProgramIdChanged(const QString &text)
{
    if (m_filling)
        return;
    // Runs at each change of the text, so the programs already carry the new prefix when "Edit
    // ECR" is pressed before saving. A half-typed text may be refused; that program then keeps its
    // last accepted prefix.
    for (tEcrPrg *prg : m_machine.GetEcr()->PrgList()) {
        try {
            prg->SetTablePrefix(text);
        } catch (const Exception &) {
            // Checked on save.
        }
    }
}

bool TfmMachineMaint::Refuse(const QString &text, bool error, QWidget *focus)
{
    kwa::ui::messageDlg(
        text, error ? kwa::ui::DialogType::Error : kwa::ui::DialogType::Warning, kwa::ui::DialogButton::Ok);
    // Puts the cursor where the user has to correct something; null leaves the focus alone.
    if (focus)
        focus->setFocus();
    return false;
}

void TfmMachineMaint::btnSaveClick()
{
    // Every check comes before the first setter below, and each refusal returns with the window
    // open and these fields of the machine untouched.
    const QString id = m_machineId->text();
    if (m_isNew && m_ids.contains(id)) {
        Refuse(QStringLiteral("This Machine ID is already being used"), true, m_machineId);
        return;
    }
    // An existing machine finds its own identifier in the list, so only a changed one is compared.
    if (!m_isNew && id != m_machine.MachineId() && m_ids.contains(id)) {
        Refuse(QStringLiteral("This Machine ID is already being used"), true, m_machineId);
        return;
    }
    if (id.isEmpty()) {
        Refuse(QStringLiteral("Please enter a Machine ID"), false, m_machineId);
        return;
    }
    if (m_programId->text().isEmpty()) {
        Refuse(QStringLiteral("Please enter a Program ID"), false, m_programId);
        return;
    }
    if (!tEcrPrg::IsSafeProgramId(m_programId->text())) {
        Refuse(QStringLiteral("A Program ID may hold only letters, digits, blanks, \"-\" and \"_\""), false,
            m_programId);
        return;
    }
    if (m_commPort->text().isEmpty()) {
        Refuse(QStringLiteral("Please enter a Comm Port"), false, m_commPort);
        return;
    }
    if (m_baud->currentIndex() < 0) {
        Refuse(QStringLiteral("Please enter a Baud Rate"), false, m_baud);
        return;
    }
    // Numbers first, so that a bad one changes nothing.
    int numbers[6] = {};
    // The order ties three places together: names[i] fills numbers[i], and the setters below read
    // by index. The last slot has no edit field; it takes the baud rate after the loop.
    const char *names[6]
        = {"edtMachineNumber", "edtStoreNumber", "edtSwitchNumber", "edtCurrency", "edtZip", nullptr};
    for (int i = 0; i < 5; ++i) {
        auto *edit = findChild<QLineEdit *>(QLatin1String(names[i]));
        const QString text = edit->text().trimmed();
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok);
        // Read as 64 bits first, so that a number too large for int is refused and not cut off:
        // 3000000000 parses but exceeds INT_MAX. An empty field fails the parse and is refused as
        // well.
        if (!ok || value < INT_MIN || value > INT_MAX) {
            Refuse(QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value"), true, edit);
            return;
        }
        // Index 3 is the currency field, stored below as a uint8_t: 256 would become 0 there.
        if (i == 3 && (value < 0 || value > 255)) {
            Refuse(QStringLiteral("Range check error"), true, edit);
            return;
        }
        numbers[i] = int(value);
    }
    numbers[5] = m_baud->currentText().toInt();
    auto text = [this](const char *name) { return findChild<QLineEdit *>(QLatin1String(name))->text(); };
    m_machine.SetMachineId(id);
    m_machine.SetAddress(text("edtAddress"));
    m_machine.SetContact1(text("edtContact1"));
    m_machine.SetContact2(text("edtContact2"));
    m_machine.SetCity(text("edtCity"));
    m_machine.SetState(text("edtState"));
    m_machine.SetPhone(text("edtPhone"));
    m_machine.SetFax(text("edtFax"));
    // Only the machine's own Program ID is set here; the programs' prefixes have followed the
    // field through ProgramIdChanged.
    m_machine.SetProgramID(m_programId->text());
    m_machine.SetCommPort(m_commPort->text());
    m_machine.SetDialStr(text("edtDialStr"));
    m_machine.SetMachineNumber(numbers[0]);
    m_machine.SetStoreNumber(numbers[1]);
    m_machine.SetSwitchNumber(numbers[2]);
    m_machine.SetCurrency(uint8_t(numbers[3]));
    m_machine.SetZip(numbers[4]);
    m_machine.SetBaudRate(numbers[5]);
    m_machine.SetSwitchType(m_switchType->currentText());
    QDialog::accept();
}

void TfmMachineMaint::btnCancelClick()
{
    reject();
}

void TfmMachineMaint::reject()
{
    // The undoing sits here and not in btnCancelClick because Escape and the window's close box
    // also end in reject.
    const QList<tEcrPrg *> prgs = m_machine.GetEcr()->PrgList();
    // The second condition stops at the end of the snapshot, so a program without a remembered
    // prefix is left alone. With three entries, programs 0 and 1 are restored.
    for (int i = 0; i < prgs.size() && i + 1 < m_snapshot.size(); ++i) {
        try {
            prgs[i]->SetTablePrefix(m_snapshot[i + 1]);
        } catch (const Exception &) { }
    }
    QDialog::reject();
}

void TfmMachineMaint::btnEditEcrClick()
{
    // Passes the text in the field, since the machine keeps its old Program ID until the save.
    m_machine.GetEcr()->EditProgramIds(m_programId->text(), this);
}

void TfmMachineMaint::btnPrintClick()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!printer.isValid())
        return;
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The smaller ratio fits the whole window on the page without distorting it: a window of 800
    // by 600 on a page of 4800 by 6400 pixels gives 6 and about 10.7, so 6 is used.
    const double scale = std::min(double(page.width()) / width(), double(page.height()) / height());
    painter.scale(scale, scale);
    // Draws the window as it stands, with whatever has been typed but not yet saved.
    render(&painter);
    painter.end();
}

void TfmMachineMaint::edtCommPortClick()
{
    // The chooser is a hook that other code may install; without one a click does nothing. An
    // empty answer keeps the port already shown.
    const TPollingUi &ui = PollingUi();
    if (!ui.CommPortChooser)
        return;
    const QString port = ui.CommPortChooser();
    if (!port.isEmpty())
        m_commPort->setText(port);
}

bool TfmMachineMaint::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_commPort && event->type() == QEvent::MouseButtonRelease)
        edtCommPortClick();
    // The keyboard opens the port chooser as the click does.
    if (watched == m_commPort && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool opens = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        // Enter on the keypad carries the keypad modifier, so that one is masked out; with Ctrl,
        // Alt or Shift held the key is not taken.
        if (opens && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            edtCommPortClick();
            // The key must end here: passed on, Return would also press the default button and
            // save.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
