#pragma once

#include <QString>

#include <memory>

class tHistoryEvent;
class tMachine;

// What the pending queue asks of the session controller. The controller
// (TfmComCtrl) implements it and sets itself with SetSessionStarter when it
// is made; tests and benchmarks set a stand-in.
//
// Everything here runs on the program's one thread.
class ISessionStarter
{
public:
    virtual ~ISessionStarter();

    // Starts a session for the event on its machine. The queue has marked the
    // event's port busy (tHistory::SetPortBusy) and hands both objects over:
    // the session keeps them as they are, the event's callback, its action's
    // four option values and its last deferred attempt included. When the
    // session ends it marks the port free (SetPortBusy(port, false)) and calls
    // tHistory::StartPort(machine's CommPort). A failure to start is raised;
    // the queue then frees the port.
    virtual void StartNewSessionHistory(std::unique_ptr<tMachine> machine, std::unique_ptr<tHistoryEvent> event) = 0;

    // Cancels the event running for the machine as the communication window's
    // own "Cancel" button does (every open window captioned
    // "Communicating with: " + machineId); the session finishes the event.
    virtual void CancelMachineSession(const QString &machineId) = 0;
};

// The starter in use, or none; not owned.
ISessionStarter *SessionStarter();
void SetSessionStarter(ISessionStarter *starter);
