/*
 * Runs polling sessions in numbered slots. Starting one finds a free slot, locks its work file,
 * creates the session and gives it its first message; later messages arrive as Qt events and are
 * routed by slot number, until ReleaseSession empties the slot. The session and lock arrays share
 * the slot number as index, so entry 0 stays unused. Sessions are held through QPointer, which
 * turns null when one is deleted elsewhere.
 */
#include "polling_ui/comm_ctrl_form.h"

#include "platform/base/exception.h"
#include "polling/history.h"
#include "polling/machine.h"
#include "polling_ui/communicate_form.h"
#include "registers/comm_base.h"

#include <QEvent>

TfmComCtrl::TfmComCtrl(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("fmComCtrl"));
    m_windowMaker = [this](TPollSession &session) -> ICommWindow * {
        // Shown when the event loop is idle: the first paint of each window
        // waits while other sessions have events ready.
        auto *window = new TfrmCommunicate(session, this);
        window->ShowWhenIdle();
        return window;
    };
    SetSessionStarter(this);
}

TfmComCtrl::~TfmComCtrl()
{
    // Withdraws only its own registration; a starter set later by someone else stays.
    if (SessionStarter() == this)
        SetSessionStarter(nullptr);
    for (auto &session : m_sessions) {
        if (session) {
            TPollSession *s = session;
            // Emptied before the delete, so a lookup by slot during the session's destruction
            // finds none.
            session = nullptr;
            delete s;
        }
    }
}

void TfmComCtrl::StartNewSessionHistory(std::unique_ptr<tMachine> machine, std::unique_ptr<tHistoryEvent> event)
{
    int slot = 0;
    int heldElsewhere = 0;
    std::unique_ptr<TWorkFileLock> workFile;
    for (int i = 1; i <= MaxSlots; ++i) {
        if (m_sessions[size_t(i)])
            continue;
        m_workFiles[size_t(i)].reset(); // a session gone without its release
        workFile = TWorkFileLock::TryLock(TdmCommBase::WorkFileNameOf(i));
        if (workFile) {
            slot = i;
            break;
        }
        ++heldElsewhere;
    }
    if (slot == 0)
        throw Exception(
            heldElsewhere > 0 ? QStringLiteral("No free session slot: the work files of %1 slots are in use by another "
                                               "copy of the program started from this folder")
                                    .arg(heldElsewhere)
                              : QStringLiteral("No free session slot: %1 sessions are running").arg(MaxSlots));
    auto *session = new TPollSession(*this, uint8_t(slot), std::move(machine), std::move(event), m_windowMaker);
    m_sessions[size_t(slot)] = session;
    m_workFiles[size_t(slot)] = std::move(workFile);
    Count = std::max(Count, slot);
    // Comes last because handling this message may already look the session up or release it,
    // which needs slot, lock and Count in place.
    session->Receive(MpmInitial);
}

void TfmComCtrl::CancelMachineSession(const QString &machineId)
{
    // Count is the highest slot, not the number of sessions: with slots 1 and 3 in use the loop
    // runs to 3 and skips the empty 2.
    for (int i = 1; i <= Count; ++i) {
        TPollSession *session = m_sessions[size_t(i)];
        if (session && session->Machine && session->Machine->MachineId() == machineId)
            if (ICommWindow *window = session->Window())
                window->Cancel();
    }
}

void TfmComCtrl::ReleaseSession(uint8_t slot)
{
    if (slot < 1 || slot > MaxSlots)
        return;
    TPollSession *session = m_sessions[slot];
    m_sessions[slot] = nullptr;
    m_workFiles[slot].reset();
    // With slots 1 and 4 in use, releasing 4 lowers Count to 1, while releasing 1 leaves it at 4.
    while (Count > 0 && !m_sessions[size_t(Count)])
        --Count;
    if (!session)
        return;
    // A session still inside its own handler must not be deleted under it, so it is told to go
    // once idle; its slot and work file are free already.
    if (session->Running())
        session->ReleaseWhenIdle();
    else
        delete session;
}

TPollSession *TfmComCtrl::Session(int slot) const
{
    if (slot < 1 || slot > MaxSlots)
        return nullptr;
    return m_sessions[size_t(slot)];
}

int TfmComCtrl::RunningCount() const
{
    int count = 0;
    for (const auto &session : m_sessions)
        if (session)
            ++count;
    return count;
}

bool TfmComCtrl::event(QEvent *e)
{
    if (e->type() != WM_POLLSESSION)
        return QWidget::event(e);
    const auto *message = static_cast<TPollSessionEvent *>(e);
    TPollSession *session = Session(message->Slot());
    // A message can arrive after its session has gone or closed; it is then dropped but still
    // counts as handled.
    if (session && session->State != MpsClosed)
        session->Receive(tMpMessage(message->Message() & 0xFF));
    return true;
}
