/*
 * Keeps the programs and reports a register driver offers, lets the user choose among them, and
 * saves and restores them with the driver. A driver holds one list of each kind, indexed from 1
 * and ordered by name, and callers reach the listed objects directly or get copies through the
 * choosers and the lookups by name. Reading a stored driver builds a fresh one of the same class
 * and carries the stored settings over to its objects, so the class decides what is listed.
 * Choosing a model goes down level by level, from manufacturer to model to ROM version. While
 * objects are written, read or cloned, CurrentEcr points to the driver concerned.
 */
#include "registers/ecr.h"

#include "core/containers.h"
#include "core/object_record.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"
#include "registers/ecr_windows.h"

#include <QHash>

#include <exception>

namespace {

// Puts a driver into CurrentEcr for the time of a record operation and puts
// back what was there before, so that no stale driver is left behind.
class CurrentEcrScope
{
public:
    explicit CurrentEcrScope(TObject *ecr)
        : m_saved(CurrentEcr)
    {
        CurrentEcr = ecr;
    }
    // Each scope puts back the value it found, so nested scopes unwind correctly. A copied scope
    // would restore the pointer a second time, hence the deleted copies.
    ~CurrentEcrScope() { CurrentEcr = m_saved; }
    CurrentEcrScope(const CurrentEcrScope &) = delete;
    CurrentEcrScope &operator=(const CurrentEcrScope &) = delete;

private:
    TObject *m_saved;
};

TEcrOwnerIdentityHook &ownerIdentityHook()
{
    // Built on first use, so a hook can be set during static initialisation of another unit; the
    // module table below works the same way.
    static TEcrOwnerIdentityHook hook;
    return hook;
}

QHash<QString, TCommModuleCreator> &commModules()
{
    static QHash<QString, TCommModuleCreator> creators;
    return creators;
}

std::unique_ptr<TArray> newList(const TClassRef &itemClass, TCompareFunc compare)
{
    return std::make_unique<TArray>(itemClass, compare, 1, 1);
}

void checkList(const TArray *list, const TClassRef &itemClass)
{
    // A null list passes, since a driver may have none. A list without an item class is refused,
    // because the accessors cast its items without checking them.
    if (list && (!list->ItemClass() || !list->ItemClass()->InheritsFrom(itemClass)))
        throw EInvalidObjectType();
}

// Frees the list's items from the last to the first, then the list.
void freeList(std::unique_ptr<TArray> &list) noexcept
{
    if (!list)
        return;
    try {
        // Counting down keeps the remaining indexes valid: of three items, 3 goes first, then 2,
        // then 1.
        for (int i = list->Count(); i >= 1; --i)
            list->Delete(i);
    } catch (...) {
        // The list itself is freed below in any case.
    }
    list.reset();
}

// Orders by Latin-1 byte value, so case counts: "Z" (0x5A) comes before "a" (0x61). Names
// differing only in characters outside Latin-1 may compare as equal.
uint8_t compareBytes(const QString &a, const QString &b)
{
    const QByteArray x = a.toLatin1();
    const QByteArray y = b.toLatin1();
    if (x == y)
        return CompareResult::Equal;
    return x < y ? CompareResult::Less : CompareResult::Greater;
}

// A nested list record that must hold items of the item class (or none).
std::unique_ptr<TArray> readList(TObjectReader &reader, const TClassRef &itemClass)
{
    std::unique_ptr<TArray> list = reader.ReadObjectOf<TArray>();
    // The same test as checkList, but a wrong item class is reported as a bad record value. A null
    // list is returned as null.
    if (list && (!list->ItemClass() || !list->ItemClass()->InheritsFrom(itemClass)))
        TObjectReader::InvalidValue();
    return list;
}

// Carries over only what belongs to the stored object: its prefix, its three time marks and its
// options. Everything else stays as the current class sets it up. The casts are unchecked and rely
// on both lists having been restricted to programs.
void copyPrgState(const tEcrFnct &from, tEcrFnct &to)
{
    const auto &source = static_cast<const tEcrPrg &>(from);
    auto &target = static_cast<tEcrPrg &>(to);
    target.LoadTablePrefix(source.Prefix());
    target.SetLastMod(source.LastMod());
    target.SetLastSvd(source.LastSvd());
    target.SetLastSnt(source.LastSnt());
    target.IntOptions = source.IntOptions;
    target.WideOptions = source.WideOptions;
}

// The report counterpart of copyPrgState, under the same condition: both objects must be reports.
void copyRptState(const tEcrFnct &from, tEcrFnct &to)
{
    const auto &source = static_cast<const tEcrRpt &>(from);
    auto &target = static_cast<tEcrRpt &>(to);
    target.LastRead = source.LastRead;
    target.IntOptions = source.IntOptions;
    target.WideOptions = source.WideOptions;
}

// The fresh list, where every object whose class a stored object carries takes
// over that stored object's state; when several stored objects have that
// class, the last of them wins. The stored list (may be null) is freed by the
// caller.
std::unique_ptr<TArray> reconcile(const TArray *stored, std::unique_ptr<TArray> fresh, TObject *owner,
    void (*copyState)(const tEcrFnct &, tEcrFnct &))
{
    // The stored objects by class name, the last of each name kept. The
    // names belong to the class objects, which outlive both lists.
    QHash<QStringView, const tEcrFnct *> byName;
    if (stored) {
        byName.reserve(stored->Count());
        for (int j = 1; j <= stored->Count(); ++j) {
            const auto *old = static_cast<const tEcrFnct *>(stored->GetItem(j));
            // Inserting under an existing key replaces its value, which is what makes the last
            // stored object of a class win.
            byName.insert(old->ClassType().Name(), old);
        }
    }
    // The fresh list decides the outcome. With stored classes A and B and fresh classes B and C,
    // the result holds B with its stored state and C with its defaults; A is dropped.
    for (int i = 1; i <= fresh->Count(); ++i) {
        auto *item = static_cast<tEcrFnct *>(fresh->GetItem(i));
        // Items added through AddPrg or AddRpt still name the temporary driver as owner, and that
        // driver is gone once the read ends.
        item->SetOwner(owner);
        if (const tEcrFnct *old = byName.value(item->ClassType().Name()))
            copyState(*old, *item);
    }
    return fresh;
}

// Used when the stored lists are kept as they are; their items then need the driver being read as
// their owner.
void adoptItems(TArray *list, TObject *owner)
{
    if (!list)
        return;
    for (int i = 1; i <= list->Count(); ++i)
        static_cast<tEcrFnct *>(list->GetItem(i))->SetOwner(owner);
}

} // namespace

// ---------------------------------------------------------------------------
// tEcr

tEcr::~tEcr()
{
    freeList(m_prgs);
    freeList(m_rpts);
}

std::unique_ptr<tEcr> tEcr::CreateOfClass(const TClassRef &cls, TObject *owner)
{
    // Checked before anything is created, because the cast below does not test the type.
    // CreateBlank alone is not enough: Create sets the owner and the lists.
    if (!cls.InheritsFrom(tEcr::StaticClass()) || !cls.CanCreate())
        throw EInvalidObjectType();
    std::unique_ptr<TObject> blank = cls.CreateBlank();
    std::unique_ptr<tEcr> ecr(static_cast<tEcr *>(blank.release()));
    ecr->Create(owner);
    return ecr;
}

void tEcr::SetPrgs(std::unique_ptr<TArray> prgs)
{
    // The check comes before the old list is freed, so a refused list leaves the driver unchanged.
    // A null list is accepted and removes the current one. The items' owner is not touched here,
    // unlike in AddPrg.
    checkList(prgs.get(), tEcrPrg::StaticClass());
    freeList(m_prgs);
    m_prgs = std::move(prgs);
}

void tEcr::SetRpts(std::unique_ptr<TArray> rpts)
{
    checkList(rpts.get(), tEcrRpt::StaticClass());
    freeList(m_rpts);
    m_rpts = std::move(rpts);
}

int tEcr::PrgCount() const
{
    return m_prgs ? m_prgs->Count() : 0;
}

int tEcr::RptCount() const
{
    return m_rpts ? m_rpts->Count() : 0;
}

// The index starts at 1. The pointer still belongs to the list, so callers must not delete it.
tEcrPrg *tEcr::Prg(int i) const
{
    if (!m_prgs)
        throw EInvalidIndex();
    return static_cast<tEcrPrg *>(m_prgs->GetItem(i));
}

tEcrRpt *tEcr::Rpt(int i) const
{
    if (!m_rpts)
        throw EInvalidIndex();
    return static_cast<tEcrRpt *>(m_rpts->GetItem(i));
}

QList<tEcrPrg *> tEcr::PrgList() const
{
    // A snapshot of pointers, counted from 0 unlike the list itself. The objects stay owned by the
    // driver, and removing one from its list leaves a dangling pointer here.
    QList<tEcrPrg *> list;
    for (int i = 1; i <= PrgCount(); ++i)
        list.append(Prg(i));
    return list;
}

QList<tEcrRpt *> tEcr::RptList() const
{
    QList<tEcrRpt *> list;
    for (int i = 1; i <= RptCount(); ++i)
        list.append(Rpt(i));
    return list;
}

void tEcr::Create(TObject *owner)
{
    m_owner = owner;
    // Lists that already exist are kept, so calling this on a filled driver changes only its
    // owner.
    if (!m_prgs)
        m_prgs = newList(tEcrPrg::StaticClass(), ComparePrgs);
    if (!m_rpts)
        m_rpts = newList(tEcrRpt::StaticClass(), CompareRpts);
}

QString tEcr::MfgName() const
{
    return QStringLiteral("Manufacturer Undefined");
}

QString tEcr::ModelName() const
{
    return QStringLiteral("Model Undefined");
}

QString tEcr::RomName() const
{
    return QStringLiteral("ROM UNDEFINED");
}

// The classes offered at the next level down: the base offers manufacturers, and tEcrKwa overrides
// this with its models.
QList<const TClassRef *> tEcr::GetModelClasses() const
{
    return {&tEcrKwa::StaticClass()};
}

QObject *tEcr::MakeCommModule(QObject *)
{
    return nullptr;
}

QString tEcr::GetClassSuffix() const
{
    return QString();
}

// Leaves both lists null. The counts then give 0, and AddPrg and AddRpt create the list they need.
void tEcr::CreateWithoutLists(TObject *owner)
{
    m_owner = owner;
}

void tEcr::GetModel(tEcr *&chosen)
{
    SelectModel(chosen, 0);
}

std::unique_ptr<tEcr> tEcr::CreateBySelection(TObject *owner)
{
    std::unique_ptr<tEcr> root = New<tEcr>(owner);
    tEcr *chosen = nullptr;
    root->SelectModel(chosen, 0);
    // If the choice is the root itself, the pointer that already owns it is returned; a second
    // owner would free it twice. Otherwise the root is freed here, and a null choice comes back as
    // null.
    if (chosen == root.get())
        return root;
    return std::unique_ptr<tEcr>(chosen);
}

// Appends to what the caller passes in, as PrgsToSendAll and PrgsToSave do; PrgsToMaint empties
// the list first.
void tEcr::PrgsToSend(QStringList &strings) const
{
    for (const tEcrPrg *prg : PrgList())
        if (prg->PrgCapSet().testFlag(EcrPrgSend))
            strings.append(prg->PrgName());
}

void tEcr::PrgsToSendAll(QStringList &strings) const
{
    for (const tEcrPrg *prg : PrgList()) {
        const tEcrPrgCapSet caps = prg->PrgCapSet();
        // A program can be sendable on its own and still be left out of a send of everything.
        if (caps.testFlag(EcrPrgSend) && !caps.testFlag(EcrPrgNotSendAll))
            strings.append(prg->PrgName());
    }
}

void tEcr::PrgsToSave(QStringList &strings) const
{
    // What can be saved is what can be received from the register, hence the receive capability.
    for (const tEcrPrg *prg : PrgList())
        if (prg->PrgCapSet().testFlag(EcrPrgReceive))
            strings.append(prg->PrgName());
}

void tEcr::PrgsToMaint(QStringList &strings) const
{
    strings.clear();
    for (const tEcrPrg *prg : PrgList())
        if (prg->PrgCapSet().testFlag(EcrPrgMaint))
            strings.append(prg->PrgName());
}

// The level selects both the word in the caption and the name shown for each class. An unknown
// level throws before chosen is changed. On return the caller owns whatever chosen points to.
void tEcr::SelectModel(tEcr *&chosen, int level)
{
    QString what;
    switch (level) {
    case 0:
        what = QStringLiteral("Manufacturer");
        break;
    case 1:
        what = QStringLiteral("Model");
        break;
    case 2:
        what = QStringLiteral("ROM Version");
        break;
    default:
        throw EAssertionFailed(QStringLiteral("Unknown Mode in SelectModel"));
    }

    chosen = nullptr;
    TEcrWindows &windows = EcrWindows(QStringLiteral("model chooser"));
    std::vector<TModelEntry> models;
    for (const TClassRef *cls : GetModelClasses()) {
        // An object of each class is created just to ask for its name. It has no owner, and it
        // passes to the chooser with its entry.
        std::unique_ptr<tEcr> model = CreateOfClass(*cls, nullptr);
        QString name;
        if (level == 0)
            name = model->MfgName();
        else if (level == 1)
            name = model->ModelName();
        else
            name = model->RomName();
        models.push_back(TModelEntry {std::move(model), name});
    }
    try {
        windows.ChooseModel(chosen, QStringLiteral("Select ") + what, std::move(models));
    } catch (...) {
        // The chooser freed every listed object but the chosen one, which is
        // ours now and goes with the failure.
        delete chosen;
        chosen = nullptr;
        throw;
    }
}

void tEcr::AddPrg(std::unique_ptr<tEcrPrg> prg)
{
    if (!m_prgs)
        m_prgs = newList(tEcrPrg::StaticClass(), ComparePrgs);
    prg->SetOwner(this);
    // Released only after Add has returned: if Add throws, the unique_ptr still frees the program.
    // The program must not be null.
    m_prgs->Add(prg.get());
    prg.release();
}

void tEcr::AddRpt(std::unique_ptr<tEcrRpt> rpt)
{
    if (!m_rpts)
        m_rpts = newList(tEcrRpt::StaticClass(), CompareRpts);
    rpt->SetOwner(this);
    m_rpts->Add(rpt.get());
    rpt.release();
}

std::unique_ptr<tEcrPrg> tEcr::SelectAPrg(int mode, QObject *parent) const
{
    TEcrWindows &windows = EcrWindows(QStringLiteral("program chooser"));
    QStringList names;
    if (mode == 0)
        PrgsToSend(names);
    else if (mode == 1)
        PrgsToSave(names);
    else if (mode == 2)
        PrgsToMaint(names);

    // A mode other than 0, 1 or 2 opens the chooser with no names. Only the first name chosen is
    // used, and the caller receives a copy rather than the listed program.
    const std::optional<QStringList> chosen = windows.ChoosePrograms(names, false, QString(), parent);
    if (!chosen || chosen->isEmpty())
        return nullptr;
    return FindPrgByName(chosen->constFirst());
}

std::optional<std::vector<TPrgChoice>> tEcr::SelectPrgs(int mode, QObject *parent) const
{
    TEcrWindows &windows = EcrWindows(QStringLiteral("program chooser"));
    QStringList names;
    QString caption;
    if (mode == 0) {
        PrgsToSend(names);
        caption = QStringLiteral("Programs To Send");
    } else if (mode == 1) {
        PrgsToSave(names);
        caption = QStringLiteral("Programs To Save");
    } else if (mode == 2) {
        PrgsToMaint(names);
        caption = QStringLiteral("Programs To Maintain");
    }

    const std::optional<QStringList> chosen = windows.ChoosePrograms(names, true, caption, parent);
    // No value means the chooser gave no answer, while an empty vector means nothing was picked. A
    // name that matches no program stays in the result with a null program.
    if (!chosen)
        return std::nullopt;
    std::vector<TPrgChoice> choices;
    for (const QString &name : *chosen)
        choices.push_back(TPrgChoice {name, FindPrgByName(name)});
    return choices;
}

std::unique_ptr<tEcrRpt> tEcr::SelectARpt(QObject *parent) const
{
    TEcrWindows &windows = EcrWindows(QStringLiteral("report chooser"));
    QStringList names;
    MakeRptLstBx(names);
    const std::optional<QString> chosen = windows.ChooseReport(names, parent);
    if (!chosen || chosen->isEmpty())
        return nullptr;
    return FindRptByName(*chosen);
}

void tEcr::MakeRptLstBx(QStringList &strings) const
{
    strings.clear();
    for (const tEcrRpt *rpt : RptList()) {
        const QString name = rpt->RptName();
        // Of names that differ only in case, the first is kept: "Daily" and "DAILY" show as
        // "Daily". FindRptByName also ignores case and takes the first match, so the entry leads
        // to that same report.
        if (!strings.contains(name, Qt::CaseInsensitive))
            strings.append(name);
    }
}

tEcrPrg *tEcr::FindPrgByClassName(const QString &className) const
{
    // Returns the listed object itself, not a copy. The match is case-sensitive here, while
    // FindRptByClassName ignores case.
    for (tEcrPrg *prg : PrgList())
        if (prg->ClassName() == className)
            return prg;
    return nullptr;
}

tEcrPrg *tEcr::FindPrgByClassName(const TObject *ecr, const QString &className)
{
    // Lets callers pass a plain object pointer: null, or an object that is no driver, gives null.
    if (!ecr || !ecr->Is<tEcr>())
        return nullptr;
    return static_cast<const tEcr *>(ecr)->FindPrgByClassName(className);
}

tEcrRpt *tEcr::FindRptByClassName(const QString &className) const
{
    for (tEcrRpt *rpt : RptList())
        if (rpt->ClassName().compare(className, Qt::CaseInsensitive) == 0)
            return rpt;
    return nullptr;
}

// The first match, ignoring case, as a copy the caller owns; changes to it do not reach the listed
// program.
std::unique_ptr<tEcrPrg> tEcr::FindPrgByName(const QString &name) const
{
    for (const tEcrPrg *prg : PrgList()) {
        if (prg->PrgName().compare(name, Qt::CaseInsensitive) == 0) {
            std::unique_ptr<TObject> copy = CopyListed(prg);
            return std::unique_ptr<tEcrPrg>(static_cast<tEcrPrg *>(copy.release()));
        }
    }
    return nullptr;
}

std::unique_ptr<tEcrRpt> tEcr::FindRptByName(const QString &name) const
{
    for (const tEcrRpt *rpt : RptList()) {
        if (rpt->RptName().compare(name, Qt::CaseInsensitive) == 0) {
            std::unique_ptr<TObject> copy = CopyListed(rpt);
            return std::unique_ptr<tEcrRpt>(static_cast<tEcrRpt *>(copy.release()));
        }
    }
    return nullptr;
}

std::unique_ptr<TObject> tEcr::CopyListed(const TObject *object) const
{
    // CurrentEcr and the owner link take non-const pointers, hence the cast. The copy names this
    // driver as its owner, although the caller is the one who frees it.
    auto *self = const_cast<tEcr *>(this);
    CurrentEcrScope scope(self);
    std::unique_ptr<TObject> copy = CloneObject(object);
    if (copy && copy->Is<tEcrFnct>())
        static_cast<tEcrFnct *>(copy.get())->SetOwner(self);
    return copy;
}

void tEcr::EditProgramIds(const QString &defaultProgramId, QObject *parent)
{
    // The editor gets the listed programs themselves, so its changes apply to this driver
    // directly.
    EcrWindows(QStringLiteral("program ID editor")).EditProgramIds(PrgList(), defaultProgramId, parent);
}

bool tEcr::PollMachineIdentity(TPollMachineIdentity &identity) const
{
    const TEcrOwnerIdentityHook &hook = ownerIdentityHook();
    // Without an owner or a hook the identity is left as the caller passed it.
    if (!m_owner || !hook)
        return false;
    return hook(*m_owner, identity);
}

// ---------------------------------------------------------------------------
// tEcrKwa, tEcrKwa2000

QString tEcrKwa::MfgName() const
{
    return QStringLiteral("Kwa");
}

QList<const TClassRef *> tEcrKwa::GetModelClasses() const
{
    QList<const TClassRef *> classes {&tEcrKwa2000::StaticClass()};
    // The 3000 lives in its own unit; it is offered once it is registered.
    try {
        classes.append(&StreamableClassByName(QStringLiteral("tEcrKwa3000")));
    } catch (const EClassNotRegistered &) { }
    return classes;
}

void tEcrKwa::GetModel(tEcr *&chosen)
{
    SelectModel(chosen, 1);
}

QString tEcrKwa2000::ModelName() const
{
    return QStringLiteral("2000 Not Supported");
}

void tEcrKwa2000::GetModel(tEcr *&chosen)
{
    // Ends the descent: tEcr asks at level 0, tEcrKwa at level 1, and this model answers with
    // itself.
    chosen = this;
}

// ---------------------------------------------------------------------------
// Stored form

void WriteEcrObject(const TObject *object, TObjectWriter &writer)
{
    const auto *ecr = static_cast<const tEcr *>(object);
    CurrentEcrScope scope(const_cast<tEcr *>(ecr));
    // Programs first, then reports: ReadEcrObject reads the two lists in this order, so both must
    // change together.
    writer.WriteObject(ecr->Prgs());
    writer.WriteObject(ecr->Rpts());
}

void ReadEcrObject(TObject *object, TObjectReader &reader)
{
    auto *ecr = static_cast<tEcr *>(object);
    CurrentEcrScope scope(ecr);

    // A list that cannot be read is taken as none: the class's current list
    // stands in for it below.
    std::unique_ptr<TArray> prgs;
    std::unique_ptr<TArray> rpts;
    try {
        prgs = readList(reader, tEcrPrg::StaticClass());
    } catch (const std::exception &) {
        prgs.reset();
    }
    try {
        rpts = readList(reader, tEcrRpt::StaticClass());
    } catch (const std::exception &) {
        rpts.reset();
    }

    std::unique_ptr<tEcr> fresh;
    try {
        // Created without an owner, since it only supplies the class's current lists and is
        // discarded at the end.
        fresh = tEcr::CreateOfClass(ecr->ClassType(), nullptr);
    } catch (const std::exception &) {
        // Without today's lists the stored ones are all there is.
        fresh.reset();
    }

    // The program list decides for both: a class that sets up no programs of its own keeps the
    // stored reports as well.
    if (!fresh || fresh->PrgCount() == 0) {
        adoptItems(prgs.get(), ecr);
        adoptItems(rpts.get(), ecr);
        ecr->m_prgs = std::move(prgs);
        ecr->m_rpts = std::move(rpts);
        return;
    }

    // Moving the list out leaves the temporary driver with none, so its destructor does not free
    // the items now held here. The stored list is freed only afterwards, as its objects are read
    // during the copying.
    ecr->m_prgs = reconcile(prgs.get(), std::move(fresh->m_prgs), ecr, copyPrgState);
    freeList(prgs);
    // reconcile reads the fresh list without a null test, so an empty one stands in.
    if (!fresh->m_rpts)
        fresh->m_rpts = newList(tEcrRpt::StaticClass(), CompareRpts);
    ecr->m_rpts = reconcile(rpts.get(), std::move(fresh->m_rpts), ecr, copyRptState);
    freeList(rpts);
}

void RegisterEcrStreamable(const TClassRef &cls)
{
    RegisterStreamable(cls, {ReadEcrObject}, {WriteEcrObject});
}

void RegisterEcrClasses()
{
    static bool done = false;
    if (done)
        return;
    // Set before the registrations, so a call made from within them returns at once.
    done = true;
    RegisterEcrPrgClasses();
    RegisterEcrRptClasses();
    RegisterCompareFunc(QStringLiteral("ComparePrgs"), ComparePrgs);
    RegisterCompareFunc(QStringLiteral("CompareRpts"), CompareRpts);
    RegisterEcrStreamable(tEcr::StaticClass());
    RegisterEcrStreamable(tEcrKwa::StaticClass());
    RegisterEcrStreamable(tEcrKwa2000::StaticClass());
}

uint8_t ComparePrgs(const TObject *a, const TObject *b)
{
    return compareBytes(
        static_cast<const tEcrPrg *>(a)->PrgName(), static_cast<const tEcrPrg *>(b)->PrgName());
}

uint8_t CompareRpts(const TObject *a, const TObject *b)
{
    return compareBytes(
        static_cast<const tEcrRpt *>(a)->RptName(), static_cast<const tEcrRpt *>(b)->RptName());
}

void SetEcrOwnerIdentityHook(TEcrOwnerIdentityHook hook)
{
    ownerIdentityHook() = std::move(hook);
}

void RegisterCommModule(const QString &className, TCommModuleCreator creator)
{
    // A second registration under the same name replaces the first. Names are matched exactly,
    // including case.
    commModules().insert(className, std::move(creator));
}

void UnregisterCommModule(const QString &className)
{
    commModules().remove(className);
}

QObject *CreateCommModule(const QString &className, QObject *owner)
{
    const auto it = commModules().constFind(className);
    // An unregistered name and an empty creator both give null, so callers must test the result.
    if (it == commModules().constEnd() || !*it)
        return nullptr;
    return (*it)(owner);
}
