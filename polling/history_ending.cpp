#include "polling/history.h"

#include "core/object_record.h"
#include "platform/ui/message_dialogs.h"
#include "polling/event_list_writes.h"
#include "polling/poll_clock.h"
#include "polling/polling_loop.h"

#include <QTimer>

#include <vector>

// The events that ended while another program kept the data folder busy:
// each waits in the queue, ended, until a timer step moves it into the
// history (tHistory::EndWaitingEvents).

int tHistory::EndingStepMs = 1000;

void tHistory::KeepEnding(const tHistoryEvent &event, const tEventIdentity &identity)
{
    // The queue closing: the event stays pending as last stored.
    if (m_closing)
        return;
    const double now = PollNow();
    bool tell = false;
    {
        kwa::polling::FlagHolder hold(*m_flag);
        int i = EntryIndexOf(identity);
        if (i < 0) {
            m_queue.push_back(EntryOf(event));
            i = int(m_queue.size()) - 1;
        }
        Entry &entry = m_queue[size_t(i)];
        if (!entry.Ending)
            entry.EndingSince = now;
        else if (!entry.BusyTold && (now - entry.EndingSince) * 86400.0 >= EventListBusySeconds)
            tell = entry.BusyTold = true;
        entry.Ending = std::shared_ptr<tHistoryEvent>(CloneObject<tHistoryEvent>(&event).release());
        entry.Unwritten.reset();
        // Out of its port's list: no session takes it up again.
        entry.Location = event.Location;
        entry.Status = event.Status;
    }
    ArmEndingStep();
    if (tell)
        kwa::ui::postMessage(
            QStringLiteral("Event %1 of machine %2 (script %3) ended as %4, but another program on the data folder "
                           "has kept it busy for %5 seconds: the event is not in the history yet. It goes into the "
                           "history as soon as the folder is free; if it stays busy, close the other programs that "
                           "use the data folder.")
                .arg(identity.Id, identity.MachineId, identity.ScriptId, StatusText(event.Status))
                .arg(int(EventListBusySeconds)));
}

void tHistory::KeepUnwritten(const tHistoryEvent &event)
{
    NoteEntry(event);
    const int i = EntryIndexOf(event);
    if (i < 0 || m_closing)
        return;
    m_queue[size_t(i)].Unwritten = std::shared_ptr<tHistoryEvent>(CloneObject<tHistoryEvent>(&event).release());
    ArmEndingStep();
}

void tHistory::ArmEndingStep()
{
    if (m_endingArmed)
        return;
    m_endingArmed = true;
    const std::weak_ptr<int> alive = m_alive;
    QTimer::singleShot(EndingStepMs, [this, alive] {
        if (alive.expired())
            return;
        m_endingArmed = false;
        EndWaitingEvents();
    });
}

void tHistory::EndWaitingEvents(bool last)
{
    m_closing = last;
    std::vector<std::shared_ptr<tHistoryEvent>> waiting;
    for (const Entry &entry : m_queue) {
        if (entry.Ending)
            waiting.push_back(entry.Ending);
        else if (entry.Unwritten)
            waiting.push_back(entry.Unwritten);
    }
    if (waiting.empty())
        return;
    // Inside an event loop under a holder of the pending flag, the step
    // would meet that flag: it comes again.
    if (!last && kwa::polling::FlagHeldBelow()) {
        ArmEndingStep();
        return;
    }
    // One at a time while the folder stays busy: the step's short wait is
    // taken once.
    for (const std::shared_ptr<tHistoryEvent> &event : waiting) {
        const tEventIdentity identity = tEventIdentity::Of(*event);
        UpdateEvent(*event);
        const int i = EntryIndexOf(identity);
        if (i >= 0 && (m_queue[size_t(i)].Ending || m_queue[size_t(i)].Unwritten))
            break;
    }
}
