/*
 * Lets the register layer open windows it does not link, by looking up creators under class names,
 * and holds the shared poll index module. Higher layers register their creators first; the Create
 * functions then find one by name and call it with the register object, answering null when there
 * is nothing to make. The poll index module, its delete handler and the export hook are
 * program-wide state as well, set at run time and used later.
 */
#include "registers/form_factories.h"

#include "platform/db/table.h"

#include <QCoreApplication>
#include <QHash>

namespace {

// Each creator type gets its own map, so one name can stand for an option window and a report form
// without a clash.
template<class Creator> QHash<QString, Creator> &Registry()
{
    static QHash<QString, Creator> registry;
    return registry;
}

// The pointer leads into the map, so use it before the next registration or removal. An empty
// creator counts as not found, because calling an empty std::function throws.
template<class Creator> const Creator *FindCreator(const QString &className)
{
    const auto &registry = Registry<Creator>();
    const auto it = registry.constFind(className);
    return it == registry.constEnd() || !*it ? nullptr : &*it;
}

// A QPointer turns null when the application object deletes the module, so dmAllPolls never
// answers a dangling pointer.
QPointer<TdmAllPolls> g_dmAllPolls;
TReportFormCreator g_defaultReportForm;
TAllPollsExportHook g_allPollsExport;

} // namespace

QString AllPollsExportFile;
bool ReportZeroSkip = true;

TModalWindow::~TModalWindow() = default;

// ---------------------------------------------------------------------------
// Option windows

TOptionsFormClass TfmEcrRptOptNone()
{
    return TOptionsFormClass(QStringLiteral("TfmEcrRptOptNone"));
}

void RegisterOptionsForm(const QString &className, TOptionsFormCreator creator)
{
    Registry<TOptionsFormCreator>().insert(className, std::move(creator));
}

void UnregisterOptionsForm(const QString &className)
{
    Registry<TOptionsFormCreator>().remove(className);
}

std::unique_ptr<TModalWindow> CreateOptionsForm(const TOptionsFormClass &formClass, tEcrFnct &owner)
{
    if (formClass.IsNone() || formClass == TfmEcrRptOptNone())
        return nullptr;
    const TOptionsFormCreator *creator = FindCreator<TOptionsFormCreator>(formClass.Name());
    return creator ? (*creator)(owner) : nullptr;
}

bool ExecuteOptionsForm(const TOptionsFormClass &formClass, tEcrFnct &owner, const QString &caption)
{
    // Having no options counts as accepted, while a window that cannot be made counts as declined
    // below.
    if (formClass.IsNone() || formClass == TfmEcrRptOptNone())
        return true;
    std::unique_ptr<TModalWindow> form = CreateOptionsForm(formClass, owner);
    if (!form)
        return false;
    form->SetCaption(caption);
    return form->Exec();
}

// ---------------------------------------------------------------------------
// Report forms

TReportForm::~TReportForm() = default;

void RegisterReportForm(const QString &className, TReportFormCreator creator)
{
    Registry<TReportFormCreator>().insert(className, std::move(creator));
}

void UnregisterReportForm(const QString &className)
{
    Registry<TReportFormCreator>().remove(className);
}

std::unique_ptr<TReportForm> CreateReportForm(const TReportFormClass &formClass, tEcrRpt &owner)
{
    if (formClass.IsNone())
        return nullptr;
    const TReportFormCreator *creator = FindCreator<TReportFormCreator>(formClass.Name());
    // The default stands in only for a name without a creator; a creator that answers null is not
    // replaced.
    if (!creator && g_defaultReportForm)
        creator = &g_defaultReportForm;
    return creator ? (*creator)(owner) : nullptr;
}

void SetDefaultReportForm(TReportFormCreator creator)
{
    g_defaultReportForm = std::move(creator);
}

// ---------------------------------------------------------------------------
// Maintenance windows

void RegisterMaintForm(const QString &className, TMaintFormCreator creator)
{
    Registry<TMaintFormCreator>().insert(className, std::move(creator));
}

void UnregisterMaintForm(const QString &className)
{
    Registry<TMaintFormCreator>().remove(className);
}

std::unique_ptr<TModalWindow> CreateMaintForm(
    const TMaintFormClass &formClass, tEcrPrg &program, kwa::db::Table &table, tEcrPrgMaint &source)
{
    if (formClass.IsNone())
        return nullptr;
    const TMaintFormCreator *creator = FindCreator<TMaintFormCreator>(formClass.Name());
    return creator ? (*creator)(program, table, source) : nullptr;
}

// ---------------------------------------------------------------------------
// Poll index and poll browser

TdmAllPolls::TdmAllPolls(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("dmAllPolls"));
}

TdmAllPolls::~TdmAllPolls() = default;

void TdmAllPolls::SetTblAllPolls(std::unique_ptr<kwa::db::Table> table)
{
    m_tblAllPolls = std::move(table);
    if (m_tblAllPolls) {
        m_tblAllPolls->setObjectName(QStringLiteral("tblAllPolls"));
        // Without a module handler, the new table keeps whatever handler it came with.
        if (m_beforeDelete)
            m_tblAllPolls->events().beforeDelete = m_beforeDelete;
    }
}

void TdmAllPolls::SetBeforeDelete(std::function<void(kwa::db::Table &)> handler)
{
    m_beforeDelete = std::move(handler);
    // Unlike SetTblAllPolls, this also passes on an empty handler, which clears the one on the
    // current table.
    if (m_tblAllPolls)
        m_tblAllPolls->events().beforeDelete = m_beforeDelete;
}

TdmAllPolls *dmAllPolls()
{
    return g_dmAllPolls.data();
}

TdmAllPolls &CreateDmAllPolls()
{
    // Without an application object the module has no parent, and only FreeDmAllPolls frees it.
    if (!g_dmAllPolls)
        g_dmAllPolls = new TdmAllPolls(QCoreApplication::instance());
    return *g_dmAllPolls;
}

void FreeDmAllPolls()
{
    // Deleting null does nothing, so repeated calls are harmless; the module's table goes with it,
    // and CreateDmAllPolls can make a new one afterwards.
    delete g_dmAllPolls.data();
}

void SetAllPollsExportHook(TAllPollsExportHook hook)
{
    g_allPollsExport = std::move(hook);
}

bool RunAllPollsExport(TObject *sender)
{
    if (!g_allPollsExport)
        return false;
    g_allPollsExport(sender);
    return true;
}
