#pragma once

#include <QObject>

#include <memory>

class QWidget;
class TObject;
class tEcr;

// The command dispatcher: every command of the main window, the setup menu and
// the communications menu ends in one of its methods. A command either hands
// a request to the pending queue, runs a script or a schedule, or opens a
// window. The polling data model, the schedules and the windows of the other
// layers are reached through the name-keyed registry (platform/commands/
// shell_hooks.h); a command whose provider is not registered tells the user
// that it is not available in this version.
//
// Exceptions of a command reach the caller (the window's guarded command
// runner shows them), apart from errors while freeing the poll browser.
class TdmEffector : public QObject
{
    Q_OBJECT

public:
    explicit TdmEffector(QObject *parent = nullptr);
    ~TdmEffector() override;

    // The window that owns the modal windows of the commands.
    void SetParentWindow(QWidget *window) { m_parentWindow = window; }

    // The driver of the machine chosen by the last command that asked for one.
    std::shared_ptr<tEcr> Machine;

    // Lets the user build one action for Machine and its register; whether
    // one was built (then it is in `action`). No menu uses it.
    bool GetAction(std::unique_ptr<TObject> &action);

public slots:
    void PromptedPoll();
    void PollAScript();
    void PollASchedule();
    void SaveAPrg();
    void SaveSelectedPrgs();
    void SaveAllPrg();
    void SendAPrg();
    void SendSelectedPrgs();
    void SendAllPrg();
    // The machine list; then the program selector of its register in
    // maintain mode, each chosen program's maintenance window, again and
    // again until the selector is cancelled.
    void TestFm();
    void DoMachineMaint();
    void ScriptMaint();
    void DoSchedMaint();
    // The poll browser, modal, freed afterwards.
    void DoReports();
    // The Preferences window, modal.
    void DoFileNames();
    // The inventory interface window, not waited for.
    void DoExports();
    // The Communications Setup window, not waited for; frees itself.
    void SetupCommPort();
    // The communication log viewer, not waited for.
    void ShowLog();

private:
    QWidget *m_parentWindow = nullptr;
};

// The program's one dispatcher (made by the program block), or null.
TdmEffector *dmEffector();
void SetDmEffector(TdmEffector *effector);
