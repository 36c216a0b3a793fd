/*
 * Shows two windows over the stored scripts: one lists them and adds, edits, duplicates, deletes
 * or selects, the other edits the ID and actions of a single script. The list window acts on the
 * row that is both current and selected, and goes to the store through functions such as
 * FindScript and InsertScript. The maintenance window works on its own copies of the actions and
 * puts them into the script only after the checks of Accept have passed. There, row i of the list
 * must stay entry i of m_actions, so a change of order or number ends in Refill.
 */
#include "polling_ui/script_windows.h"

#include "core/object_record.h"
#include "core/process_helpers.h"
#include "platform/help/help_system.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/push_button.h"
#include "polling/action.h"
#include "polling/machine.h"
#include "polling/script.h"
#include "polling/script_listing.h"
#include "polling_ui/listing_forms.h"
#include "registers/ecr.h"
#include "registers_ui/ecr_select_forms.h"

#include <QBrush>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void Warn(const QString &text)
{
    kwa::ui::messageDlg(text, kwa::ui::DialogType::Warning, kwa::ui::DialogButton::Ok);
}

} // namespace

// --- Script List -------------------------------------------------------------------------

TfmScrptSelct::TfmScrptSelct(int mode, tEcr *ecr, tMachine *machine, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_ecr(ecr)
    , m_machine(machine)
{
    setObjectName(QStringLiteral("fmScrptSelct"));
    setWindowTitle(QStringLiteral("Script List"));
    auto *layout = new QHBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstScripts"));
    // With sorting on, an entry's row follows from its text, not from when it was added. Code that
    // needs an entry must go by the current item or the text, not by a remembered row.
    m_list->setSortingEnabled(true);
    layout->addWidget(m_list);
    auto *buttons = new QVBoxLayout();
    layout->addLayout(buttons);
    connect(kwa::ui::addPushButton(this, buttons, "btnAddScript", QStringLiteral("&Add Script")),
        &QPushButton::clicked, this, &TfmScrptSelct::btnAddScriptClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnDeleteScript", QStringLiteral("&Delete Script")),
        &QPushButton::clicked, this, &TfmScrptSelct::btnDeleteScriptClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnEdit", QStringLiteral("&Edit")), &QPushButton::clicked,
        this, &TfmScrptSelct::btnEditClick);
    m_btnSelect = kwa::ui::addPushButton(this, buttons, "btnSelect", QStringLiteral("&Select"));
    connect(m_btnSelect, &QPushButton::clicked, this, &TfmScrptSelct::btnSelectClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnDuplicate", QStringLiteral("D&uplicate")),
        &QPushButton::clicked, this, &TfmScrptSelct::btnDuplicateClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnListing", QStringLiteral("&Listing")),
        &QPushButton::clicked, this, &TfmScrptSelct::btnListingClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnHelp", QStringLiteral("&Help")), &QPushButton::clicked,
        this, [] { kwa::help::showTopic(QStringLiteral("Communicate__Script")); });
    connect(kwa::ui::addPushButton(this, buttons, "btnCancel", QStringLiteral("&Cancel")),
        &QPushButton::clicked, this, &QDialog::reject);
    // Shared by the double click and the Enter key. The state of the Select button is read at the
    // time of the call, so it does not matter that the button is enabled or disabled further down.
    const auto chooseOrEdit = [this] {
        if (m_btnSelect->isEnabled())
            btnSelectClick();
        else
            btnEditClick();
    };
    connect(m_list, &QListWidget::itemDoubleClicked, this, chooseOrEdit);
    kwa::ui::answerEnter(m_list, chooseOrEdit);
    m_btnSelect->setEnabled(mode == 0);

    QStringList ids;
    // Fills both lists. m_unusable must be complete before the first AddEntry, which looks each ID
    // up there to decide whether to grey it.
    ListScripts(ids, ecr, &m_unusable);
    // An unusable script may be missing from ids; it is added so that the user can still delete
    // it. The check keeps an ID found in both lists from being shown twice.
    for (const QString &id : m_unusable)
        if (!ids.contains(id))
            ids.append(id);
    for (const QString &id : ids)
        AddEntry(id);
    // Done after all entries are in, so row 0 is the first in sorted order.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

// Defined here and not in the header, because the header only declares tScrpt and the unique_ptr
// m_chosen needs the complete type to delete it.
TfmScrptSelct::~TfmScrptSelct() = default;

void TfmScrptSelct::AddEntry(const QString &id)
{
    // Giving the list as parent inserts the item and makes the list its owner.
    auto *item = new QListWidgetItem(id, m_list);
    if (m_unusable.contains(id)) {
        item->setForeground(QBrush(Qt::gray));
        item->setToolTip(QStringLiteral("Not usable: its register class is no longer known"));
    }
}

std::unique_ptr<tScrpt> TfmScrptSelct::TakeChosen()
{
    // Hands ownership to the caller, so a second call returns null. It is also null as long as
    // btnSelectClick has stored nothing, for instance after Cancel.
    return std::move(m_chosen);
}

QStringList TfmScrptSelct::Entries() const
{
    QStringList entries;
    for (int i = 0; i < m_list->count(); ++i)
        entries.append(m_list->item(i)->text());
    return entries;
}

QString TfmScrptSelct::Selected() const
{
    // In a QListWidget an item can be current without being selected. Such an item counts as no
    // choice, and the empty string tells the callers to do nothing.
    const QListWidgetItem *item = m_list->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

bool TfmScrptSelct::RefuseUnusable(const QString &id)
{
    // True means refused, with the user already told, so that callers can simply return. They test
    // for an empty ID first.
    if (!m_unusable.contains(id))
        return false;
    Warn(QStringLiteral("Script ") + id
        + QStringLiteral(" is for a register class that is no longer known; it can only be deleted."));
    return true;
}

void TfmScrptSelct::Adding(tScrpt &script)
{
    // Each round opens the maintenance of the same script object, so what was entered is still
    // there after a refused insert. The loop ends when the user gives up, either by a false result
    // or by EUserAbort, or when the insert succeeds.
    for (;;) {
        try {
            if (!script.Maint(m_machine))
                return;
        } catch (const EUserAbort &) {
            return;
        }
        try {
            InsertScript(script);
        } catch (const Exception &) {
            // A failed insert is taken as an ID already in use, and the user gets another try.
            Warn(QStringLiteral("Script ID Already In Use, Please Use A Different ID"));
            continue;
        }
        // The list gets its entry only after the insert, so a script given up on leaves no row
        // behind.
        AddEntry(script.ScrptID);
        return;
    }
}

void TfmScrptSelct::btnAddScriptClick()
{
    std::unique_ptr<tScrpt> script;
    try {
        script = tScrpt::CreateFor(nullptr, m_ecr);
    } catch (const EUserAbort &) {
        return;
    }
    Adding(*script);
}

void TfmScrptSelct::btnDeleteScriptClick()
{
    const QString id = Selected();
    if (id.isEmpty())
        return;
    // The store comes first: if this throws, the entry stays in the list.
    DeleteScript(id);
    // takeItem gives up the list's ownership, so the item must be deleted here.
    delete m_list->takeItem(m_list->currentRow());
    // Otherwise a new script added later under the same ID would be greyed and refused as
    // unusable.
    m_unusable.removeAll(id);
    // Leaves nothing chosen, so a second click on Delete does not remove the neighbouring script.
    m_list->clearSelection();
    m_list->setCurrentRow(-1);
}

void TfmScrptSelct::btnEditClick()
{
    const QString id = Selected();
    if (id.isEmpty() || RefuseUnusable(id))
        return;
    std::unique_ptr<tScrpt> script = FindScript(id);
    if (!script)
        return;
    // The old ID is passed along because the edit may have changed it: with "A" renamed to "B",
    // the stored script is still found under "A".
    if (script->Maint(m_machine))
        RewriteScript(id, *script);
    // The ID may be new, so the entry takes it over and the list is put in order again.
    m_list->currentItem()->setText(script->ScrptID);
    m_list->sortItems();
    m_list->clearSelection();
    m_list->setCurrentRow(-1);
}

void TfmScrptSelct::btnSelectClick()
{
    // This method is public and can be called without the button, so it tests the button's state
    // itself; in maintenance mode it does nothing.
    const QString id = Selected();
    if (id.isEmpty() || !m_btnSelect->isEnabled() || RefuseUnusable(id))
        return;
    m_chosen = FindScript(id);
    accept();
}

void TfmScrptSelct::btnDuplicateClick()
{
    const QString id = Selected();
    if (id.isEmpty() || RefuseUnusable(id))
        return;
    std::unique_ptr<tScrpt> script = FindScript(id);
    if (!script)
        return;
    // The Accept check lets a script keep its own ID without looking in the list of IDs. With the
    // ID cleared, the original's ID counts as taken: a copy of "A" cannot be accepted as "A".
    script->ScrptID.clear();
    Adding(*script);
}

void TfmScrptSelct::btnListingClick()
{
    // The listing gets the IDs in the order shown, the greyed ones included.
    TQrScript form(BuildScriptListing(Entries()));
    form.Preview(this);
}

// --- Script Maintenance ---------------------------------------------------------------------

TfrmScrptMaint::TfrmScrptMaint(tScrpt &script, tMachine *machine, QWidget *parent)
    : QDialog(parent)
    , m_script(script)
    , m_machine(machine)
{
    setObjectName(QStringLiteral("frmScrptMaint"));
    setWindowTitle(QStringLiteral("Script Maintenance"));
    // Read once when the window opens; btnAcceptClick checks a new ID against this list.
    ListScripts(m_ids, nullptr);
    // A script without a register class gets an object of the base class, so m_ecr can be used
    // below and in Ecr() without a class being set.
    m_ecr = tEcr::CreateOfClass(script.GetEcrClass() ? *script.GetEcrClass() : tEcr::StaticClass(), &script);

    auto *layout = new QVBoxLayout(this);
    auto *ecrType = new QLineEdit(this);
    ecrType->setObjectName(QStringLiteral("edtEcrType"));
    ecrType->setReadOnly(true);
    ecrType->setText(m_ecr->MfgName() + QStringLiteral(", ") + m_ecr->ModelName() + QStringLiteral(", ")
        + m_ecr->RomName());
    layout->addWidget(ecrType);
    m_scriptId = new QLineEdit(this);
    m_scriptId->setObjectName(QStringLiteral("edtScriptId"));
    m_scriptId->setMaxLength(31);
    m_scriptId->setText(script.ScrptID);
    layout->addWidget(m_scriptId);
    auto *middle = new QHBoxLayout();
    layout->addLayout(middle);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstActions"));
    middle->addWidget(m_list);
    auto *arrows = new QVBoxLayout();
    middle->addLayout(arrows);
    connect(kwa::ui::addPushButton(this, arrows, "btnUp", QStringLiteral("Up")), &QPushButton::clicked, this,
        &TfrmScrptMaint::btnUpClick);
    connect(kwa::ui::addPushButton(this, arrows, "btnDown", QStringLiteral("Down")), &QPushButton::clicked,
        this, &TfrmScrptMaint::btnDownClick);
    auto *buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    connect(kwa::ui::addPushButton(this, buttons, "btnAccept", QStringLiteral("Accep&t")),
        &QPushButton::clicked, this, &TfrmScrptMaint::btnAcceptClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnCancel", QStringLiteral("&Cancel")),
        &QPushButton::clicked, this, &QDialog::reject);
    connect(kwa::ui::addPushButton(this, buttons, "btnAddAction", QStringLiteral("&Add Action")),
        &QPushButton::clicked, this, &TfrmScrptMaint::btnAddActionClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnDeleteAction", QStringLiteral("&Delete Action")),
        &QPushButton::clicked, this, &TfrmScrptMaint::btnDeleteActionClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnEditAction", QStringLiteral("&Edit Action")),
        &QPushButton::clicked, this, &TfrmScrptMaint::btnEditActionClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnHelp", QStringLiteral("&Help")), &QPushButton::clicked,
        this, [] { kwa::help::showTopic(QStringLiteral("Communicate__Script")); });

    // Actions are numbered from 1 in the script but from 0 in m_actions. The window edits clones,
    // so Cancel only has to drop them.
    for (int i = 1; i <= script.ActionCount(); ++i) {
        std::unique_ptr<tActn> copy = CloneObject<tActn>(script.Action(i));
        copy->CopyOptions(*script.Action(i));
        m_actions.push_back(std::move(copy));
    }
    Refill(-1);
}

TfrmScrptMaint::~TfrmScrptMaint()
{
    // The listed copies before the register object their items may name.
    m_actions.clear();
    // Written out so that the order does not rest on how the members are declared.
    m_ecr.reset();
}

QStringList TfrmScrptMaint::ActionTitles() const
{
    QStringList titles;
    for (int i = 0; i < m_list->count(); ++i)
        titles.append(m_list->item(i)->text());
    return titles;
}

void TfrmScrptMaint::Refill(int select)
{
    // Rebuilds all rows from m_actions. A select of -1 leaves no row chosen; any other value must
    // be a row of the new list.
    m_list->clear();
    for (const auto &action : m_actions)
        m_list->addItem(action->DispTitle());
    m_list->setCurrentRow(select);
    if (select < 0)
        m_list->clearSelection();
}

void TfrmScrptMaint::btnAcceptClick()
{
    // All checks come before the first change to m_script, so a refusal leaves it untouched and
    // the window open.
    const QString id = m_scriptId->text();
    if (m_actions.empty()) {
        Warn(QStringLiteral(
            "This script contains no actions.  You can not save a script with no actions.  If you "
            "wish to delete this script, please click Cancel and delete the script from the script "
            "list window."));
        return;
    }
    if (id.isEmpty()) {
        Warn(QStringLiteral("Script ID required"));
        return;
    }
    // An unchanged ID is in the list as the script's own entry and must not be refused.
    if (id != m_script.ScrptID && m_ids.contains(id)) {
        Warn(QStringLiteral("This Script Id is already in use."));
        return;
    }
    m_script.ScrptID = id;
    // The edited copies replace the old actions as a whole, in list order, which also carries over
    // moves and deletions.
    m_script.ClearActions();
    for (const auto &action : m_actions)
        m_script.AddAction(*action);
    accept();
}

void TfrmScrptMaint::AddAction(std::unique_ptr<tActn> action)
{
    const int selected
        = m_list->currentItem() && m_list->currentItem()->isSelected() ? m_list->currentRow() : -1;
    const int count = int(m_actions.size());
    // After the last action, or in an empty list, the new action is appended and selected, so a
    // run of additions keeps its order. Otherwise it goes behind the selected row, which stays
    // selected: with row 0 of three selected it becomes row 1. With nothing selected (-1) it goes
    // to the front.
    if (count == 0 || selected == count - 1) {
        m_actions.push_back(std::move(action));
        Refill(int(m_actions.size()) - 1);
    } else {
        m_actions.insert(m_actions.begin() + (selected + 1), std::move(action));
        Refill(selected);
    }
}

void TfrmScrptMaint::btnAddActionClick()
{
    std::unique_ptr<tActn> action;
    tActn::SelectActn(m_machine, action, *m_ecr);
    // Adds one action after another until SelectActn leaves the pointer null.
    while (action) {
        // The clone must be made before the move, which gives the action away. It is what the next
        // selection starts from.
        std::unique_ptr<tActn> next = CloneObject<tActn>(action.get());
        AddAction(std::move(action));
        tActn::SelectActn(m_machine, next, *m_ecr);
        action = std::move(next);
    }
}

void TfrmScrptMaint::btnDeleteActionClick()
{
    const int row = m_list->currentItem() && m_list->currentItem()->isSelected() ? m_list->currentRow() : -1;
    if (row < 0)
        return;
    m_actions.erase(m_actions.begin() + row);
    // Selects the action that moved up into the gap, or the new last one: deleting row 2 of three
    // leaves two, and min(2, 1) selects row 1.
    Refill(m_actions.empty() ? -1 : std::min(row, int(m_actions.size()) - 1));
}

void TfrmScrptMaint::btnEditActionClick()
{
    const int row = m_list->currentItem() && m_list->currentItem()->isSelected() ? m_list->currentRow() : -1;
    if (row >= 0)
        m_actions[size_t(row)]->EditItemOptions();
}

void TfrmScrptMaint::btnUpClick()
{
    const int row = m_list->currentItem() && m_list->currentItem()->isSelected() ? m_list->currentRow() : -1;
    // Covers both no selection (-1) and the first row, which has nothing above it.
    if (row <= 0)
        return;
    std::swap(m_actions[size_t(row)], m_actions[size_t(row - 1)]);
    // The selection follows the moved action, so repeated clicks carry it further.
    Refill(row - 1);
}

void TfrmScrptMaint::btnDownClick()
{
    const int row = m_list->currentItem() && m_list->currentItem()->isSelected() ? m_list->currentRow() : -1;
    // The size is cast to int before the subtraction, so an empty list gives -1 instead of
    // wrapping round to a huge unsigned number.
    if (row < 0 || row >= int(m_actions.size()) - 1)
        return;
    std::swap(m_actions[size_t(row)], m_actions[size_t(row + 1)]);
    Refill(row + 1);
}
