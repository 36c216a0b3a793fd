#include "polling/history.h"

#include "core/object_record.h"
#include "platform/db/database.h"
#include "platform/ui/message_dialogs.h"
#include "polling/event_list_writes.h"
#include "polling/object_rows.h"
#include "polling/poll_clock.h"
#include "polling/polling_loop.h"

#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <vector>

// The events that ended while another program kept the data folder busy:
// each waits in the queue, ended, until a timer step moves it into the
// history (tHistory::EndWaitingEvents).

int tHistory::EndingStepMs = 1000;

namespace {

// The ended events that wait for a busy data folder are noted in a file
// beside its tables, one line each (the event's identity and how it ended,
// each part percent-encoded, separated by tabs), from the first wait until
// the event is in the history: a program that ends or is killed meanwhile
// leaves the outcome there for the next start (tHistory::EndNotedEvents).
const QString NotedFileName = QStringLiteral("EndedEvents.txt");

struct TNotedEnd
{
    tEventIdentity Identity;
    int Status = HsFailed;
};

QString NotedPath(const std::shared_ptr<kwa::db::Database> &db)
{
    return db && !db->folder().isEmpty() ? db->folder() + QLatin1Char('/') + NotedFileName : QString();
}

QString Encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString Decoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toLatin1());
}

std::vector<TNotedEnd> ReadNoted(const QString &path)
{
    std::vector<TNotedEnd> noted;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return noted;
    while (!file.atEnd()) {
        const QStringList parts = QString::fromLatin1(file.readLine()).trimmed().split(QLatin1Char('\t'));
        bool timeRead = false;
        bool statusRead = false;
        TNotedEnd end;
        if (parts.size() != 5)
            continue;
        end.Identity = {Decoded(parts[0]), Decoded(parts[1]), Decoded(parts[2]), parts[3].toDouble(&timeRead)};
        end.Status = parts[4].toInt(&statusRead);
        if (timeRead && statusRead)
            noted.push_back(end);
    }
    return noted;
}

// Changes the notes of the file under its lock (the programs on the folder
// take turns); an empty list removes the file. False when it could not be
// written.
bool ChangeNoted(const QString &path, const std::function<void(std::vector<TNotedEnd> &)> &change)
{
    if (path.isEmpty())
        return false;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(500))
        return false;
    std::vector<TNotedEnd> noted = ReadNoted(path);
    const size_t before = noted.size();
    change(noted);
    if (noted.empty())
        return before == 0 || QFile::remove(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const TNotedEnd &end : noted)
        file.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                       .arg(Encoded(end.Identity.Id), Encoded(end.Identity.MachineId),
                           Encoded(end.Identity.ScriptId), QString::number(end.Identity.QueueTime, 'g', 17))
                       .arg(end.Status)
                       .toLatin1());
    return file.commit();
}

} // namespace

void tHistory::NoteEnd(const tEventIdentity &identity, int status)
{
    try {
        ChangeNoted(NotedPath(EngineDatabaseOf(PendingFile())), [&](std::vector<TNotedEnd> &noted) {
            const auto it = std::find_if(
                noted.begin(), noted.end(), [&](const TNotedEnd &end) { return end.Identity == identity; });
            if (it != noted.end())
                it->Status = status;
            else
                noted.push_back({identity, status});
        });
    } catch (const std::exception &) { }
}

void tHistory::ForgetEnd(const tEventIdentity &identity)
{
    try {
        ChangeNoted(NotedPath(EngineDatabaseOf(PendingFile())), [&](std::vector<TNotedEnd> &noted) {
            noted.erase(std::remove_if(noted.begin(), noted.end(),
                            [&](const TNotedEnd &end) { return end.Identity == identity; }),
                noted.end());
        });
    } catch (const std::exception &) { }
}

void tHistory::EndNotedEvents(const std::vector<tEventIdentity> &seen)
{
    const QString path = NotedPath(EngineDatabaseOf(PendingFile()));
    if (path.isEmpty() || !QFile::exists(path))
        return;
    // The notes of events this queue now holds are ended as noted; those of
    // rows that are gone are done with; those of rows another running
    // program holds stay for it.
    std::vector<TNotedEnd> toEnd;
    ChangeNoted(path, [&](std::vector<TNotedEnd> &noted) {
        std::vector<TNotedEnd> kept;
        for (const TNotedEnd &end : noted) {
            if (EntryIndexOf(end.Identity) >= 0)
                toEnd.push_back(end);
            else if (std::find(seen.begin(), seen.end(), end.Identity) != seen.end())
                kept.push_back(end);
        }
        noted = std::move(kept);
    });
    for (const TNotedEnd &end : toEnd) {
        std::unique_ptr<tHistoryEvent> event;
        {
            kwa::polling::FlagHolder hold(*m_flag);
            event = ReloadEvent(end.Identity);
        }
        if (!event || !event->IsLive())
            continue;
        event->Status = end.Status;
        event->Location = QStringLiteral("History");
        UpdateEvent(*event);
    }
}

void tHistory::KeepEnding(const tHistoryEvent &event, const tEventIdentity &identity)
{
    // The queue closing: the event stays pending as last stored.
    if (m_closing)
        return;
    const double now = PollNow();
    bool tell = false;
    bool noteIt = false;
    {
        kwa::polling::FlagHolder hold(*m_flag);
        int i = EntryIndexOf(identity);
        if (i < 0) {
            m_queue.push_back(EntryOf(event));
            i = int(m_queue.size()) - 1;
        }
        Entry &entry = m_queue[size_t(i)];
        if (!entry.Ending || entry.Ending->Status != event.Status)
            noteIt = true;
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
    // Noted for the next start should the program end before the event is
    // written (a cancel is never run again).
    if (noteIt)
        NoteEnd(identity, event.Status);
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
