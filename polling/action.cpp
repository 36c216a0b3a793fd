/*
 * Creates, edits and streams polling actions. CreateFor gives an action its machine copy and
 * register identity; SelectItem then asks the register object for a program or report, stores it
 * with TakeItem and answers with the option window's result. Reading a record rebuilds the item
 * and, if the action has no machine yet, finds one through the shared current machine id, so that
 * id must be set before an action is read or cloned. ToLinkAction lends the result to the register
 * link.
 */
#include "polling/action.h"

#include "core/object_record.h"
#include "platform/eventloop/busy_flag.h"
#include "platform/ui/message_dialogs.h"
#include "polling/machine.h"
#include "polling/polling_hooks.h"
#include "polling/polling_loop.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"

namespace {

QString g_currentMachineId;
kwa::eventloop::BusyFlag g_currentMachineFlag;

} // namespace

QString &CurrentMachineId()
{
    return g_currentMachineId;
}

kwa::eventloop::BusyFlag &CurrentMachineFlag()
{
    return g_currentMachineFlag;
}

void SetCurrentMachineId(const QString &id)
{
    kwa::polling::FlagHolder hold(g_currentMachineFlag);
    g_currentMachineId = id;
}

uint8_t CompareActns(const TObject *, const TObject *)
{
    return CompareResult::Equal;
}

// --- tActn -------------------------------------------------------------------

tActn::tActn() = default;

// Implicit destruction would run in reverse order of declaration, item first; the explicit resets
// keep that order even if the fields are rearranged.
tActn::~tActn()
{
    // The item before the machine whose driver it is attached to.
    m_item.reset();
    m_machine.reset();
}

std::unique_ptr<tActn> tActn::CreateFor(const TClassRef &cls, const tMachine *machine, const tEcr &ecr)
{
    // The cast further down is unchecked, so a class outside the tActn family has to be turned
    // away here.
    if (!cls.InheritsFrom(tActn::StaticClass()))
        throw EInvalidObjectType();
    std::unique_ptr<TObject> blank = cls.CreateBlank();
    if (!blank)
        throw EInvalidObjectType();
    std::unique_ptr<tActn> action(static_cast<tActn *>(blank.release()));
    if (machine)
        action->m_machine = CloneObject<tMachine>(machine);
    {
        // The inner block ends the hold before the rest of the action is filled in. Without a
        // machine the id keeps its earlier value.
        kwa::polling::FlagHolder hold(g_currentMachineFlag);
        if (machine)
            g_currentMachineId = machine->MachineId();
    }
    action->EcrClass = &ecr.ClassType();
    action->EcrModel = ecr.ModelName();
    return action;
}

void tActn::SelectActn(const tMachine *machine, std::unique_ptr<tActn> &action, tEcr &ecr)
{
    // Made for its side effect: CurrentMachineId names the machine.
    const std::unique_ptr<tActn> temporary = CreateFor(tActn::StaticClass(), machine, ecr);
    if (!action) {
        const TPollingUi &ui = PollingUi();
        std::unique_ptr<tActn> chosen;
        // A missing dialog hook counts as a cancel. The choice goes into a local first, so
        // whatever a cancelled dialog left in it is dropped.
        if (!ui.SelectAction || !ui.SelectAction(ecr, chosen)) {
            action.reset();
            return;
        }
        action = std::move(chosen);
        return;
    }
    // A false answer discards the whole action, also when an item was chosen but its option window
    // answered false.
    if (!action->SelectItem(ecr))
        action.reset();
}

QString tActn::ItemName() const
{
    return QString();
}

QString tActn::Title() const
{
    return QStringLiteral("UNDEFINED");
}

bool tActn::SelectItem(tEcr &)
{
    return false;
}

bool tActn::IsAttached() const
{
    return m_item && m_item->Owner() != nullptr;
}

QString tActn::DispTitle() const
{
    // Title REPORT POLL with an item named Daily gives "REPORT POLL - Daily"; an empty name gives
    // "REPORT POLL" alone.
    const QString name = ItemName();
    return name.isEmpty() ? Title() : Title() + QStringLiteral(" - ") + name;
}

bool tActn::EditItemOptions()
{
    return false;
}

tEcrPrg *tActn::PrgItem() const
{
    return m_item && m_item->Is<tEcrPrg>() ? static_cast<tEcrPrg *>(m_item.get()) : nullptr;
}

tEcrRpt *tActn::RptItem() const
{
    return m_item && m_item->Is<tEcrRpt>() ? static_cast<tEcrRpt *>(m_item.get()) : nullptr;
}

void tActn::TakeItem(std::unique_ptr<tEcrFnct> item)
{
    // Destroys the previous item. The owner pointer stays as it came, so an item chosen from a
    // register object is not moved to this action's machine.
    m_item = std::move(item);
}

void tActn::AttachItem()
{
    if (m_item && m_machine && m_machine->GetEcr())
        m_item->SetOwner(m_machine->GetEcr());
}

void tActn::SetItem(const tEcrFnct &object)
{
    // The copy is made and attached before the old item goes, so the argument may be the action's
    // own current item.
    std::unique_ptr<tEcrFnct> copy = CloneObject<tEcrFnct>(&object);
    if (copy)
        copy->SetOwner(m_machine ? m_machine->GetEcr() : nullptr);
    m_item = std::move(copy);
}

void tActn::CopyOptions(const tActn &from)
{
    PrintAfterRead = from.PrintAfterRead;
    ExportAfterRead = from.ExportAfterRead;
    AppendExport = from.AppendExport;
    ExportFileName = from.ExportFileName;
}

TLinkAction tActn::ToLinkAction() const
{
    TLinkAction link;
    // Classes are compared by identity, not by inheritance: a plain tActn or a further subclass
    // leaves Kind at its default.
    const TClassRef &cls = ClassType();
    if (&cls == &tActnPrgSnd::StaticClass())
        link.Kind = TLinkActionKind::PrgSnd;
    else if (&cls == &tActnPrgRec::StaticClass())
        link.Kind = TLinkActionKind::PrgRec;
    else if (&cls == &tActnRpt::StaticClass())
        link.Kind = TLinkActionKind::Rpt;
    link.ActionClassName = ClassName();
    // A borrowed pointer: the action must keep this item for as long as the link action is used.
    link.Item = m_item.get();
    link.PrintAfterRead = PrintAfterRead;
    link.ExportAfterRead = ExportAfterRead;
    link.AppendExport = AppendExport;
    link.ExportFileName = ExportFileName;
    return link;
}

// --- subclasses ------------------------------------------------------------------

namespace {

bool ChooseProgram(tActn &, tEcr &ecr, int mode, std::unique_ptr<tEcrFnct> &slot)
{
    std::unique_ptr<tEcrPrg> prg = ecr.SelectAPrg(mode);
    if (!prg)
        return false;
    slot = std::move(prg);
    return true;
}

} // namespace

QString tActnPrgSnd::ItemName() const
{
    return PrgItem() ? PrgItem()->PrgName() : QString();
}

QString tActnPrgSnd::Title() const
{
    return QStringLiteral("PROGRAM SEND");
}

bool tActnPrgSnd::SelectItem(tEcr &ecr)
{
    // The choice lands in a local, so a cancelled selection leaves the present item in place.
    // After TakeItem the new item stays even if the option window answers false.
    std::unique_ptr<tEcrFnct> item;
    if (!ChooseProgram(*this, ecr, 0, item))
        return false;
    TakeItem(std::move(item));
    return EditItemOptions();
}

bool tActnPrgSnd::EditItemOptions()
{
    return PrgItem() && PrgItem()->MntPrgOpts();
}

QString tActnPrgRec::ItemName() const
{
    return PrgItem() ? PrgItem()->PrgName() : QString();
}

QString tActnPrgRec::Title() const
{
    return QStringLiteral("PROGRAM RECEIVE");
}

bool tActnPrgRec::SelectItem(tEcr &ecr)
{
    std::unique_ptr<tEcrFnct> item;
    if (!ChooseProgram(*this, ecr, 1, item))
        return false;
    TakeItem(std::move(item));
    return EditItemOptions();
}

bool tActnPrgRec::EditItemOptions()
{
    return PrgItem() && PrgItem()->MntPrgOpts();
}

QString tActnRpt::ItemName() const
{
    return RptItem() ? RptItem()->RptName() : QString();
}

QString tActnRpt::Title() const
{
    return QStringLiteral("REPORT POLL");
}

bool tActnRpt::SelectItem(tEcr &ecr)
{
    std::unique_ptr<tEcrRpt> rpt = ecr.SelectARpt();
    if (!rpt)
        return false;
    TakeItem(std::move(rpt));
    return EditItemOptions();
}

bool tActnRpt::EditItemOptions()
{
    return RptItem() && RptItem()->MntRptOpts();
}

// --- record ----------------------------------------------------------------------

void WriteActnObject(const TObject *object, TObjectWriter &writer)
{
    const auto *a = static_cast<const tActn *>(object);
    writer.WriteString(a->EcrModel);
    // The reader looks the class up by this string, so an action without one writes the name of
    // the base tEcr.
    writer.WriteString(a->EcrClass ? a->EcrClass->Name() : tEcr::StaticClass().Name());
    if (!a->HasItem())
        return;
    // A report's write error goes on to the caller. For the two program actions it is shown as a
    // message and the record ends there.
    const TClassRef &cls = a->ClassType();
    if (&cls == &tActnRpt::StaticClass()) {
        writer.WriteObject(a->m_item.get());
        return;
    }
    try {
        writer.WriteObject(a->m_item.get());
    } catch (const Exception &) {
        kwa::ui::showMessage(&cls == &tActnPrgSnd::StaticClass()
                ? QStringLiteral("Could not write prog (send action)")
                : QStringLiteral("Could not write prog (save)"));
    }
}

void ReadActnObject(TObject *object, TObjectReader &reader)
{
    auto *a = static_cast<tActn *>(object);
    a->EcrModel = reader.ReadString();
    a->EcrClass = &StreamableClassByName(reader.ReadString());
    if (!a->HasItem())
        return;
    // A machine the action already has is kept. With neither a machine nor a current id,
    // AttachItem below leaves the item's owner alone.
    if (!a->m_machine && !g_currentMachineId.isEmpty())
        a->m_machine = FindMachine(g_currentMachineId);
    // A record whose item could not be written ends after the class name.
    if (reader.NextValue() != uint8_t('T')) {
        a->m_item.reset();
        return;
    }
    std::unique_ptr<TObject> item = reader.ReadObject();
    // Tested before the unchecked cast; a null item passes and leaves the action without one.
    if (item && !item->Is<tEcrFnct>())
        TObjectReader::InvalidValue();
    a->m_item.reset(static_cast<tEcrFnct *>(item.release()));
    a->AttachItem();
}
