#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;
class tActn;
class tEcr;
class tMachine;
class tScrpt;

// The windows the polling model opens. The model links no widgets: the window
// library (polling_ui) fills these hooks once at start-up
// (RegisterPollingWindows), and a test may set its own. An empty hook shows
// nothing and answers as the user's cancel would.
//
// Everything here runs on the program's one thread.

// A progress window (meter 0 to 100) or a wait window (one line of text),
// shown for the life of the object.
class IPollProgress
{
public:
    virtual ~IPollProgress();
    virtual void SetPercent(int percent) = 0;
};

struct TPollingUi
{
    // "Save Progress" titled with the text; freed by the caller.
    std::function<std::unique_ptr<IPollProgress>(const QString &title)> Progress;
    // The wait window "Database Message" showing the text.
    std::function<std::unique_ptr<IPollProgress>(const QString &text)> Wait;
    // The modal "Machine List" in mode 0 (select) or 1 (maintain): the chosen
    // machine (a copy the caller owns) or none.
    std::function<std::unique_ptr<tMachine>(int mode)> MachineList;
    // The modal "Machine Maintenance" on the machine; true when saved. Raises
    // EUserAbort when the model chooser of a machine without register is
    // cancelled.
    std::function<bool(tMachine &machine, bool isNew, const QStringList &ids)> MachineMaint;
    // The modal "Script List" for the machine's register: the chosen script
    // (owned by the caller) or none.
    std::function<std::unique_ptr<tScrpt>(tMachine *machine, tEcr *ecr, int mode)> ScriptList;
    // The modal "Script Maintenance"; true when accepted.
    std::function<bool(tScrpt &script, tMachine *machine)> ScriptMaint;
    // The modal "Select Action" dialog for the register; true when it ended
    // with OK, the chosen action then in `action`.
    std::function<bool(tEcr &ecr, std::unique_ptr<tActn> &action)> SelectAction;
    // Makes and shows (not modal) the history window of a port name ("History"
    // for the general history). The window tells the queue when it closes
    // (tHistory::PortWindowClosed).
    std::function<QObject *(const QString &port)> HistoryWindow;
    // The port chooser of the machine window: the chosen port text, empty
    // when cancelled.
    std::function<QString()> CommPortChooser;
};

const TPollingUi &PollingUi();
// Replaces the hooks; answers the hooks that were set before.
TPollingUi SetPollingUi(TPollingUi ui);

// A progress or wait window from the hooks, or none.
std::unique_ptr<IPollProgress> ShowPollProgress(const QString &title);
std::unique_ptr<IPollProgress> ShowPollWait(const QString &text);
