/*
 * Connects the register layer's requests for windows to Qt dialogs. RegisterRegisterWindows
 * installs one TEcrDialogs object with SetEcrWindows; after that a chooser call opens a dialog,
 * waits in its exec and hands the choice back as the return value or, for a register model,
 * through the caller's pointer.
 */
#include "registers_ui/register_windows.h"

#include "registers/ecr.h"
#include "registers/ecr_windows.h"
#include "registers_ui/ecr_prg_opts_form.h"
#include "registers_ui/ecr_select_forms.h"
#include "registers_ui/memalloc_forms.h"
#include "registers_ui/wait_windows.h"

#include <QWidget>

namespace {

// A null owner, or one that is no widget, gives null, so the dialog opens without a parent.
QWidget *OwnerWidget(QObject *owner)
{
    return qobject_cast<QWidget *>(owner);
}

class TEcrDialogs : public TEcrWindows
{
public:
    void ChooseModel(tEcr *&chosen, const QString &caption, std::vector<TModelEntry> models) override
    {
        TfmEcrGet window(chosen, caption);
        for (TModelEntry &entry : models)
            window.AddModel(std::move(entry.Ecr), entry.Name);
        window.exec();
        // Called after exec has returned, because Qt does not support exceptions thrown through
        // its event loop.
        window.RethrowFailure();
    }

    std::optional<QStringList> ChoosePrograms(
        const QStringList &names, bool multiple, const QString &caption, QObject *owner) override
    {
        TfmEcrPrgSlct window(multiple, OwnerWidget(owner));
        if (!caption.isEmpty())
            window.setWindowTitle(caption);
        window.SetNames(names);
        // No value means cancelled, which differs from an accepted but empty list.
        if (window.exec() != QDialog::Accepted)
            return std::nullopt;
        return window.Chosen();
    }

    std::optional<QString> ChooseReport(const QStringList &names, QObject *owner) override
    {
        TfmEcrRptSlct window(OwnerWidget(owner));
        window.SetNames(names);
        if (window.exec() != QDialog::Accepted)
            return std::nullopt;
        return window.Chosen();
    }

    void EditProgramIds(const QList<tEcrPrg *> &programs, const QString &defaultId, QObject *owner) override
    {
        ExecuteProgramIdEditor(programs, defaultId, OwnerWidget(owner));
    }
};

} // namespace

void RegisterRegisterWindows()
{
    static bool done = false;
    if (done)
        return;
    // Set before the steps, so a call made during them returns at once.
    done = true;
    RegisterWaitWindows();
    SetEcrWindows(std::make_unique<TEcrDialogs>());
    RegisterMemAllocForms();
}
