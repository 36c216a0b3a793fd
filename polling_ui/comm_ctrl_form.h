#pragma once

#include "polling/poll_session.h"
#include "polling/session_starter.h"
#include "registers/work_file.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class QEvent;

// The session controller: a window that is never shown. It holds every
// running polling session in a numbered slot (1 to 128), starts sessions for
// the pending queue (it is the queue's session starter from its creation to
// its end) and hands each poll-session message to the session of its slot.
//
// A new session takes the lowest free slot, so no two live sessions ever
// share a slot (nor the slot's work file and progress file). A slot whose work
// file another copy of the program, started from the same folder, holds is
// passed over: the slot holds its work file (TWorkFileLock) while its session
// runs.
//
// Everything runs on the program's one thread.
class TfmComCtrl : public QWidget, public ISessionStarter, public ISessionHost
{
    Q_OBJECT

public:
    static constexpr int MaxSlots = 128;

    explicit TfmComCtrl(QWidget *parent = nullptr);
    ~TfmComCtrl() override;

    // The highest slot in use (0 when none).
    int Count = 0;

    // --- ISessionStarter ------------------------------------------------------
    // Raises Exception when every slot is in use (or its work file held by
    // another copy of the program).
    void StartNewSessionHistory(std::unique_ptr<tMachine> machine, std::unique_ptr<tHistoryEvent> event) override;
    void CancelMachineSession(const QString &machineId) override;

    // --- ISessionHost ---------------------------------------------------------
    QObject *CtrlWindow() override { return this; }
    void ReleaseSession(uint8_t slot) override;

    // The session of a slot, or none.
    TPollSession *Session(int slot) const;
    // Sessions running now.
    int RunningCount() const;

    // Makes the communication windows (the real window unless a test sets
    // another).
    void SetCommWindowMaker(TCommWindowMaker maker) { m_windowMaker = std::move(maker); }

protected:
    bool event(QEvent *event) override;

private:
    std::array<QPointer<TPollSession>, MaxSlots + 1> m_sessions {};
    std::array<std::unique_ptr<TWorkFileLock>, MaxSlots + 1> m_workFiles {};
    TCommWindowMaker m_windowMaker;
};
