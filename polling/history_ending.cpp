#include "polling/history.h"

#include "core/object_record.h"
#include "core/table_check.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/paths/whole_file.h"
#include "platform/ui/message_dialogs.h"
#include "polling/event_list_writes.h"
#include "polling/object_rows.h"
#include "polling/poll_clock.h"
#include "polling/polling_loop.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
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
// each part percent-encoded, separated by tabs), or on a database server in
// a table of the folder's database (NotedTableName), from the first wait
// until the event is in the history: a program that ends or is killed
// meanwhile leaves the outcome there for the next start, on whichever PC
// (tHistory::EndNotedEvents).
const QString NotedFileName = QStringLiteral("EndedEvents.txt");

struct TNotedEnd
{
    tEventIdentity Identity;
    int Status = HsFailed;
};

using TNotedChange = std::function<void(std::vector<TNotedEnd> &)>;

QString NotedPath(const std::shared_ptr<kwa::db::Database> &db)
{
    return db && !db->folder().isEmpty() ? db->folder() + QLatin1Char('/') + NotedFileName : QString();
}

// On a database server the folder is each PC's own, and the tables are
// where the programs of every PC find them: there the notes are the rows of
// a table of the folder's database. A server holds each table, and each row,
// on its own, so that the notes are written while another user holds a
// pending or history row. (A local database file is busy as a whole: there
// the notes stay in the file beside it.)
const QString NotedTableName = QStringLiteral("EndedEvents");

bool OnServer(const std::shared_ptr<kwa::db::Database> &db)
{
    return db && db->engineName() == QLatin1String("PostgreSQL");
}

kwa::db::TableDef NotedDefinition()
{
    using kwa::db::FieldKind;
    kwa::db::TableDef def;
    def.name = NotedTableName;
    def.fields = {
        {QStringLiteral("ID"), FieldKind::AutoInc, 0},
        {QStringLiteral("HisEvId"), FieldKind::Memo, 0},
        {QStringLiteral("MachineID"), FieldKind::Memo, 0},
        {QStringLiteral("ScriptID"), FieldKind::Memo, 0},
        {QStringLiteral("QueueTime"), FieldKind::Number, 0},
        {QStringLiteral("Status"), FieldKind::Long, 0},
    };
    def.indexes = {{QString(), {QStringLiteral("ID")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    return def;
}

// The notes of the server's table as they are committed, read without
// taking the table (another program may hold it); none when it is not
// there or cannot be read.
void ReadNotedOnServer(const std::shared_ptr<kwa::db::Database> &db, std::vector<TNotedEnd> &noted)
{
    noted.clear();
    if (!db->tableExists(NotedTableName))
        return;
    kwa::db::Query rows(db,
        QStringLiteral("SELECT \"HisEvId\", \"MachineID\", \"ScriptID\", \"QueueTime\", \"Status\" FROM %1")
            .arg(kwa::db::Query::quoteIdentifier(NotedTableName)));
    for (rows.open(); !rows.eof(); rows.next())
        noted.push_back({{rows.field(0).asString(), rows.field(1).asString(), rows.field(2).asString(),
                             rows.field(3).asFloat()},
            rows.field(4).asInteger()});
}

// Changes the notes of the server's table as ChangeNoted does the file's:
// the table taken for the change alone (tried once, never waited for), its
// rows written anew in one transaction; false while another program holds
// it, or when it cannot be made, read or written. Inside a transaction
// already open it is not tried (the change would go with that transaction,
// were it undone): a later timer step writes it.
bool ChangeNotedOnServer(const std::shared_ptr<kwa::db::Database> &db, const TNotedChange &change)
{
    if (db->inTransaction())
        return false;
    try {
        if (!CheckTableStructure(NotedDefinition(), db).isEmpty())
            return false;
        kwa::db::Table table(db, NotedTableName);
        table.open(true);
        std::vector<TNotedEnd> noted;
        for (table.first(); !table.eof(); table.next())
            noted.push_back({{table.fieldByName(QStringLiteral("HisEvId")).asString(),
                                 table.fieldByName(QStringLiteral("MachineID")).asString(),
                                 table.fieldByName(QStringLiteral("ScriptID")).asString(),
                                 table.fieldByName(QStringLiteral("QueueTime")).asFloat()},
                table.fieldByName(QStringLiteral("Status")).asInteger()});
        change(noted);
        kwa::db::Transaction whole(*db);
        while (table.first())
            table.deleteRecord();
        for (const TNotedEnd &end : noted) {
            table.append();
            table.fieldByName(QStringLiteral("HisEvId")).setAsString(end.Identity.Id);
            table.fieldByName(QStringLiteral("MachineID")).setAsString(end.Identity.MachineId);
            table.fieldByName(QStringLiteral("ScriptID")).setAsString(end.Identity.ScriptId);
            table.fieldByName(QStringLiteral("QueueTime")).setAsFloat(end.Identity.QueueTime);
            table.fieldByName(QStringLiteral("Status")).setAsInteger(end.Status);
            table.post();
        }
        whole.commit();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QString Encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString Decoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toLatin1());
}

// The notes of the file as its last whole write left it; false when it is
// there but cannot be read (its notes are then never written over).
bool ReadNoted(const QString &path, std::vector<TNotedEnd> &noted)
{
    noted.clear();
    QByteArray bytes;
    bool missing = false;
    if (!kwa::wholefile::read(path, bytes, &missing).isEmpty())
        return missing;
    for (const QByteArray &line : bytes.split('\n')) {
        const QStringList parts = QString::fromLatin1(line).trimmed().split(QLatin1Char('\t'));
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
    return true;
}

// Changes the notes of the file under its lock (the programs on the folder
// take turns), written whole as every file of the program; an empty list
// removes the file. The lock is tried once, never waited for on the event
// loop's thread: false while another program holds it, as when the file
// could not be read or written.
bool ChangeNoted(const QString &path, const std::function<void(std::vector<TNotedEnd> &)> &change)
{
    if (path.isEmpty())
        return false;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(0))
        return false;
    std::vector<TNotedEnd> noted;
    if (!ReadNoted(path, noted))
        return false;
    const size_t before = noted.size();
    change(noted);
    if (noted.empty())
        return before == 0 || QFile::remove(path);
    QByteArray bytes;
    for (const TNotedEnd &end : noted)
        bytes += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                     .arg(Encoded(end.Identity.Id), Encoded(end.Identity.MachineId),
                         Encoded(end.Identity.ScriptId), QString::number(end.Identity.QueueTime, 'g', 17))
                     .arg(end.Status)
                     .toLatin1();
    return kwa::wholefile::write(path, bytes).isEmpty();
}

// Changes the notes where the folder's database keeps them: on its server,
// else in the file beside its tables. While the server's table cannot be
// written (another PC holds it, a transaction is open, it cannot be made),
// the change goes to the file beside the folder as well, so that a program
// ending meanwhile leaves the note for the next start on this PC; the server
// is written at a later step (false). A file kept that way follows every
// later change.
bool ChangeNotes(const std::shared_ptr<kwa::db::Database> &db, const TNotedChange &change)
{
    const QString path = NotedPath(db);
    if (!OnServer(db))
        return ChangeNoted(path, change);
    const bool onServer = ChangeNotedOnServer(db, change);
    if (!path.isEmpty() && (!onServer || QFile::exists(path)))
        ChangeNoted(path, change);
    return onServer;
}

// Whether a noted status is one an event ends with (what KeepEnding notes).
bool IsEndedStatus(int status)
{
    return status != HsPending && status != HsActive && status != HsRetry && status != HsUnreadable
        && tHistory::StatusText(status) != QLatin1String("Undefined");
}

} // namespace

void tHistory::NoteWaitingEnds()
{
    std::vector<std::pair<tEventIdentity, int>> unnoted;
    for (const Entry &entry : m_queue)
        if (entry.Ending && !entry.Noted)
            unnoted.emplace_back(entry.Identity(), entry.Ending->Status);
    if (unnoted.empty())
        return;
    bool noted = false;
    try {
        noted = ChangeNotes(EngineDatabaseOf(PendingFile()), [&](std::vector<TNotedEnd> &notes) {
            for (const auto &[identity, status] : unnoted) {
                const auto it = std::find_if(
                    notes.begin(), notes.end(), [&](const TNotedEnd &end) { return end.Identity == identity; });
                if (it != notes.end())
                    it->Status = status;
                else
                    notes.push_back({identity, status});
            }
        });
    } catch (const std::exception &) { }
    // Not written now (the file's lock taken by another program, the file
    // not writable): the next timer step tries again.
    if (!noted)
        return;
    for (const auto &[identity, status] : unnoted) {
        const int i = EntryIndexOf(identity);
        if (i >= 0 && m_queue[size_t(i)].Ending && m_queue[size_t(i)].Ending->Status == status)
            m_queue[size_t(i)].Noted = true;
    }
}

void tHistory::ForgetEnd(const tEventIdentity &identity)
{
    try {
        ChangeNotes(EngineDatabaseOf(PendingFile()), [&](std::vector<TNotedEnd> &noted) {
            noted.erase(std::remove_if(noted.begin(), noted.end(),
                            [&](const TNotedEnd &end) { return end.Identity == identity; }),
                noted.end());
        });
    } catch (const std::exception &) { }
}

void tHistory::EndNotedEvents(const std::vector<tEventIdentity> &seen)
{
    const std::shared_ptr<kwa::db::Database> db = EngineDatabaseOf(PendingFile());
    const QString path = NotedPath(db);
    const bool inFile = !path.isEmpty() && QFile::exists(path);
    bool onServer = false;
    try {
        onServer = OnServer(db) && db->tableExists(NotedTableName);
    } catch (const std::exception &) {
        // The server not reached: its notes stay for a later start.
    }
    if (!inFile && !onServer)
        return;
    // The notes of events this queue now holds are ended as noted; those of
    // rows that are gone are done with; those of rows another running
    // program holds, and those of this program's own events that wait to go
    // into the history, stay.
    std::vector<TNotedEnd> toEnd;
    QStringList notEnded;
    const auto pick = [&](std::vector<TNotedEnd> &noted) {
        toEnd.clear();
        notEnded.clear();
        std::vector<TNotedEnd> kept;
        for (const TNotedEnd &end : noted) {
            const int i = EntryIndexOf(end.Identity);
            // Only an ending is ever noted: a note of a live or unknown
            // status (the notes changed by hand) ends nothing, and its event
            // goes on as it is stored.
            if (!IsEndedStatus(end.Status)) {
                notEnded.append(end.Identity.Id);
                continue;
            }
            if (i >= 0 && !m_queue[size_t(i)].Ending)
                toEnd.push_back(end);
            else if (i >= 0 || std::find(seen.begin(), seen.end(), end.Identity) != seen.end())
                kept.push_back(end);
        }
        noted = std::move(kept);
    };
    // While another program holds the notes, they are read as its last
    // whole write left them and stay for a later clean-up: a noted event is
    // never run.
    std::vector<TNotedEnd> ending;
    const auto settle = [&](bool changed, const std::function<void(std::vector<TNotedEnd> &)> &read,
                            const QString &where) {
        if (!changed) {
            std::vector<TNotedEnd> noted;
            read(noted);
            pick(noted);
        }
        if (!notEnded.isEmpty())
            kwa::ui::postMessage(QStringLiteral("%1 noted events %2 with a status that is no ending: the notes were "
                                                "left out, and the events stay in the pending list as they are "
                                                "stored.")
                                     .arg(where, notEnded.join(QStringLiteral(", "))));
        // A note kept in both places ends its event once.
        for (const TNotedEnd &end : toEnd)
            if (std::none_of(ending.begin(), ending.end(),
                    [&](const TNotedEnd &other) { return other.Identity == end.Identity; }))
                ending.push_back(end);
    };
    // On a server, its table's notes; and the file an earlier version of the
    // program left in the folder, wherever the tables are.
    if (onServer)
        settle(
            ChangeNotedOnServer(db, pick),
            [&](std::vector<TNotedEnd> &noted) {
                try {
                    ReadNotedOnServer(db, noted);
                } catch (const std::exception &) {
                    noted.clear();
                }
            },
            QStringLiteral("The table %1 of the data folder %2")
                .arg(NotedTableName, QDir::toNativeSeparators(db->folder())));
    if (inFile)
        settle(
            ChangeNoted(path, pick), [&](std::vector<TNotedEnd> &noted) { ReadNoted(path, noted); },
            QStringLiteral("The file %1").arg(QDir::toNativeSeparators(path)));
    for (const TNotedEnd &end : ending) {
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
    {
        kwa::polling::FlagHolder hold(*m_flag);
        int i = EntryIndexOf(identity);
        if (i < 0) {
            m_queue.push_back(EntryOf(event));
            i = int(m_queue.size()) - 1;
        }
        Entry &entry = m_queue[size_t(i)];
        if (!entry.Ending || entry.Ending->Status != event.Status)
            entry.Noted = false;
        if (!entry.Ending)
            entry.EndingSince = now;
        entry.Ending = std::shared_ptr<tHistoryEvent>(CloneObject<tHistoryEvent>(&event).release());
        entry.Unwritten.reset();
        // Out of its port's list: no session takes it up again.
        entry.Location = event.Location;
        entry.Status = event.Status;
    }
    // Noted for the next start should the program end before the event is
    // written (a cancel is never run again).
    NoteWaitingEnds();
    ArmEndingStep();
    TellLongWaits();
}

void tHistory::TellLongWaits()
{
    // Each waiting event on its own: a timer step writes one at a time, and
    // those behind the first are told as it is.
    const double now = PollNow();
    std::vector<std::pair<tEventIdentity, int>> tell;
    for (Entry &entry : m_queue) {
        if (entry.Ending && !entry.BusyTold && (now - entry.EndingSince) * 86400.0 >= EventListBusySeconds) {
            entry.BusyTold = true;
            tell.emplace_back(entry.Identity(), entry.Ending->Status);
        }
    }
    for (const auto &[identity, status] : tell)
        kwa::ui::postMessage(
            QStringLiteral("Event %1 of machine %2 (script %3) ended as %4, but another program on the data folder "
                           "has kept it busy for %5 seconds: the event is not in the history yet. It goes into the "
                           "history as soon as the folder is free; if it stays busy, close the other programs that "
                           "use the data folder.")
                .arg(identity.Id, identity.MachineId, identity.ScriptId, StatusText(status))
                .arg(int(EventListBusySeconds)));
}

tHistoryFile &tHistory::HistoryFileAsItsWrites()
{
    // The folder's database is the pending file's.
    RetryEventListWhileBusy(EngineDatabaseOf(PendingFile()), QStringLiteral("History"), [this] { HistoryFile(); });
    return HistoryFile();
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
    // The notes not written before are tried again first.
    NoteWaitingEnds();
    // One at a time while the folder stays busy: the step's short wait is
    // taken once.
    for (const std::shared_ptr<tHistoryEvent> &event : waiting) {
        const tEventIdentity identity = tEventIdentity::Of(*event);
        UpdateEvent(*event);
        const int i = EntryIndexOf(identity);
        if (i >= 0 && (m_queue[size_t(i)].Ending || m_queue[size_t(i)].Unwritten))
            break;
    }
    if (!last)
        TellLongWaits();
}
