/*
 * Adapts the Qt windows to the polling model's hooks, so that the model opens them through
 * std::function-like members and needs no window types. Progress and wait hooks hand back an
 * IPollProgress object that owns its window. The list and maintenance hooks run a dialog modally
 * on the stack and return its outcome. The history hook alone leaves a heap-allocated window open
 * after it returns.
 */
#include "polling_ui/polling_windows.h"

#include "platform/ui/window_front.h"
#include "polling/action.h"
#include "polling/machine.h"
#include "polling/polling_hooks.h"
#include "polling/script.h"
#include "polling_ui/actn_select_form.h"
#include "polling_ui/get_comm_port_form.h"
#include "polling_ui/history_windows.h"
#include "polling_ui/machine_windows.h"
#include "polling_ui/script_windows.h"
#include "registers_ui/register_windows.h"
#include "registers_ui/wait_windows.h"

#include <QProgressBar>
#include <QLabel>

#include "polling/polling_loop.h"

namespace {

class TProgressWindow : public IPollProgress
{
public:
    explicit TProgressWindow(const QString &title)
    {
        m_window.setWindowTitle(title);
        m_window.show();
    }
    void SetPercent(int percent) override { m_window.OvcMSaveProgress()->setValue(percent); }

private:
    TfmSaveProgress m_window;
};

// Shows a fixed text for as long as the object lives; destroying it takes the window down.
class TWaitWindow : public IPollProgress
{
public:
    explicit TWaitWindow(const QString &text)
    {
        m_window.OpenMessage()->setText(text);
        m_window.show();
        // No event loop runs while the caller works on, so pending events are handled here to let
        // the text appear.
        kwa::polling::PumpMessages();
    }
    // There is no bar to move, so percentages are dropped.
    void SetPercent(int) override { }

private:
    TfrmWaitMessage m_window;
};

} // namespace

void RegisterPollingWindows()
{
    // The machine and action windows open the drivers' choosers.
    RegisterRegisterWindows();
    TPollingUi ui;
    ui.Progress = [](const QString &title) { return std::make_unique<TProgressWindow>(title); };
    ui.Wait = [](const QString &text) { return std::make_unique<TWaitWindow>(text); };
    // The result of exec() is ignored: the choice is moved out by TakeChosen before the local
    // window is destroyed.
    ui.MachineList = [](int mode) {
        TfmMachSelct window(mode);
        window.exec();
        return window.TakeChosen();
    };
    // Works on the caller's machine by reference. EUserAbort from the window's constructor passes
    // through to the caller, so false means only a dialog that was not accepted.
    ui.MachineMaint = [](tMachine &machine, bool isNew, const QStringList &ids) {
        TfmMachineMaint window(machine, isNew, ids);
        return window.exec() == QDialog::Accepted;
    };
    ui.ScriptList = [](tMachine *machine, tEcr *ecr, int mode) {
        TfmScrptSelct window(mode, ecr, machine);
        window.exec();
        return window.TakeChosen();
    };
    ui.ScriptMaint = [](tScrpt &script, tMachine *machine) {
        TfrmScrptMaint window(script, machine);
        return window.exec() == QDialog::Accepted;
    };
    ui.SelectAction = [](tEcr &ecr, std::unique_ptr<tActn> &action) {
        TfmActnSelect window(ecr, {&tActnPrgSnd::StaticClass(), &tActnPrgRec::StaticClass(), &tActnRpt::StaticClass()},
            action);
        return window.exec() == QDialog::Accepted;
    };
    // show() does not block, so the window must outlive this call; it has no parent here, and the
    // caller gets the pointer.
    ui.HistoryWindow = [](const QString &port) -> QObject * {
        auto *window = new TfmHistoryMaint(port);
        window->show();
        kwa::ui::bringToFront(window);
        return window;
    };
    // An empty string tells the caller that GetPort returned false.
    ui.CommPortChooser = []() -> QString {
        TfmGetCommPort window;
        QString port;
        return window.GetPort(port) ? port : QString();
    };
    SetPollingUi(std::move(ui));
}
