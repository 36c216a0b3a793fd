/*
 * Carries out the main window's polling, program and maintenance commands, mostly by handing a
 * registered command name to runCommandOrTell together with the wording for the user. Windows are
 * opened either modally, holding the caller until they close, or without waiting, in which case
 * they delete themselves on closing. Machine is the state shared between commands: GetAction needs
 * it set, and TestFm, PollAScript and ScriptMaint clear it when they finish. One effector at a
 * time is reachable through dmEffector, after SetDmEffector has registered it.
 */
#include "app/effector.h"

#include "app/menu_windows.h"
#include "app/preferences.h"
#include "platform/commands/shell_hooks.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/window_front.h"
#include "core/object.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

using namespace kwa::commands;
namespace names = kwa::hooks::names;

namespace {

// Returns a reference to the pointer itself, so SetDmEffector and the destructor can assign
// through it. The pointer owns nothing and is null until an effector is registered.
TdmEffector *&theEffector()
{
    static TdmEffector *effector = nullptr;
    return effector;
}

// A window shown without waiting from a modal menu would be blocked by it:
// it is made without a parent and kept by the menu (TMenuWindow::Keep),
// which it outlives; else it is made on the dispatcher's window.
TMenuWindow *openMenu()
{
    // The cast gives null both when no modal widget is active and when the active one is some
    // other dialog, so only a TMenuWindow changes how windows are owned.
    return qobject_cast<TMenuWindow *>(QApplication::activeModalWidget());
}

QWidget *modelessOwner(QWidget *parent)
{
    return openMenu() ? nullptr : parent;
}

void keptByTheMenu(QWidget *window)
{
    if (TMenuWindow *menu = openMenu())
        menu->Keep(window);
}

// Shows a window made by class name: modally (and freed) or without waiting
// (freed when closed).
void showRegisteredWindow(const QString &className, const QString &what, QWidget *parent, bool modal)
{
    // The owner must suit the mode: a modal window takes the caller's parent, while a modeless one
    // gets no parent if a menu is open.
    QWidget *window = createWindow(className, modal ? parent : modelessOwner(parent));
    if (!window) {
        kwa::ui::showMessage(notAvailableText(what));
        return;
    }
    if (!modal)
        keptByTheMenu(window);
    if (modal) {
        std::unique_ptr<QWidget> owned(window);
        if (auto *dialog = qobject_cast<QDialog *>(window)) {
            dialog->exec();
        } else {
            window->setWindowModality(Qt::ApplicationModal);
            window->show();
        }
        try {
            owned.reset();
        } catch (...) {
            // Errors while freeing the browser are ignored.
        }
        return;
    }
    // Nothing here keeps the pointer after this function returns, so closing the window has to
    // free it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Opened again while it is open, each stands apart, to be seen.
    kwa::ui::placeApart(window);
    window->show();
    kwa::ui::bringToFront(window);
}

} // namespace

TdmEffector::TdmEffector(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("dmEffector"));
}

TdmEffector::~TdmEffector()
{
    // Only the registered effector clears the pointer; destroying another one leaves the
    // registration intact.
    if (theEffector() == this)
        theEffector() = nullptr;
}

TdmEffector *dmEffector()
{
    return theEffector();
}

// Takes no ownership: a replaced effector is not deleted, and null unregisters the current one.
void SetDmEffector(TdmEffector *effector)
{
    theEffector() = effector;
}

bool TdmEffector::GetAction(std::unique_ptr<TObject> &action)
{
    // Emptied first, so each path that returns false leaves the caller with a null action, never
    // one from an earlier call.
    action.reset();
    if (!Machine)
        return false;
    const auto select = hook<kwa::hooks::SelectActionFor>(names::SelectActionFor);
    if (!select) {
        kwa::ui::showMessage(notAvailableText(QStringLiteral("Selecting an action")));
        return false;
    }
    action = select(*Machine);
    return action != nullptr;
}

void TdmEffector::PromptedPoll()
{
    // A missing hook is passed over without a message here; the poll command is still run
    // afterwards.
    if (const auto create = hook<kwa::hooks::CreatePendingQueue>(names::CreatePendingQueue))
        create();
    runCommandOrTell(names::QueuePromptedPoll, QStringLiteral("Prompted polling"));
}

void TdmEffector::PollAScript()
{
    runCommandOrTell(names::PollAScript, QStringLiteral("Scripted polling"));
    // Dropping the machine makes a later GetAction return false until one is set again.
    Machine.reset();
}

void TdmEffector::PollASchedule()
{
    runCommandOrTell(names::PollASchedule, QStringLiteral("Scheduled polling"));
}

void TdmEffector::SaveAPrg()
{
    runCommandOrTell(names::QueueSaveAPrg, QStringLiteral("Saving a program"));
}

void TdmEffector::SaveSelectedPrgs()
{
    runCommandOrTell(names::QueueSaveSelectedPrgs, QStringLiteral("Saving programs"));
}

void TdmEffector::SaveAllPrg()
{
    runCommandOrTell(names::QueueSaveAllPrg, QStringLiteral("Saving all programs"));
}

void TdmEffector::SendAPrg()
{
    runCommandOrTell(names::QueueSendAPrg, QStringLiteral("Sending a program"));
}

void TdmEffector::SendSelectedPrgs()
{
    runCommandOrTell(names::QueueSendSelectedPrgs, QStringLiteral("Sending programs"));
}

void TdmEffector::SendAllPrg()
{
    runCommandOrTell(names::QueueSendAllPrg, QStringLiteral("Sending all programs"));
}

void TdmEffector::TestFm()
{
    const auto select = hook<kwa::hooks::SelectMachineEcr>(names::SelectMachineEcr);
    if (!select) {
        kwa::ui::showMessage(notAvailableText(QStringLiteral("Program maintenance")));
        return;
    }
    Machine = select(0, m_parentWindow);
    if (Machine) {
        // Runs until the selection returns null. Each program is freed at the end of its round,
        // before the next selection, so maintaining two programs and then cancelling makes three
        // calls to SelectAPrg.
        for (;;) {
            std::unique_ptr<tEcrPrg> program = Machine->SelectAPrg(2, m_parentWindow);
            if (!program)
                break;
            program->Maintain();
        }
    }
    Machine.reset();
}

void TdmEffector::DoMachineMaint()
{
    runCommandOrTell(names::DoMachineMaint, QStringLiteral("The machine list"));
}

void TdmEffector::ScriptMaint()
{
    runCommandOrTell(names::ScriptMaint, QStringLiteral("The script list"));
    Machine.reset();
}

void TdmEffector::DoSchedMaint()
{
    runCommandOrTell(names::DoSchedMaint, QStringLiteral("The schedule list"));
}

void TdmEffector::DoReports()
{
    showRegisteredWindow(names::TfrmAllPolls, QStringLiteral("The poll browser"), m_parentWindow, true);
}

void TdmEffector::DoFileNames()
{
    TfrmFiles window(m_parentWindow);
    window.exec();
}

void TdmEffector::DoExports()
{
    showRegisteredWindow(names::TfrmInvtUpdt, QStringLiteral("The inventory interface"), m_parentWindow, false);
}

void TdmEffector::SetupCommPort()
{
    // Follows the same steps as the modeless branch of showRegisteredWindow, but the class is
    // constructed directly, so no lookup can come back empty.
    auto *window = new TfmCommSetup(modelessOwner(m_parentWindow));
    keptByTheMenu(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    kwa::ui::placeApart(window);
    window->show();
    kwa::ui::bringToFront(window);
}

void TdmEffector::ShowLog()
{
    // The viewer is found by its registered class name; if RegisterCommLogViewer has not run, the
    // window may not be found and the user is told so.
    showRegisteredWindow(names::TfrmViewComLog, QStringLiteral("The communication log"), m_parentWindow, false);
}
