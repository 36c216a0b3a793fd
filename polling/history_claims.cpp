#include "polling/history.h"

#include "platform/db/database.h"
#include "platform/db/lock_claims.h"
#include "platform/db/row_locks.h"
#include "platform/db/table.h"
#include "platform/ui/message_dialogs.h"
#include "polling/object_rows.h"
#include "polling/polling_loop.h"

#include <QDebug>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

// The claims of the pending queue on the numbers of its rows (tHistory::Claim).

namespace {

// The byte of the claim on an event number of the pending file; an
// identifier that is no number (the key of a damaged row) by a digest of it,
// above every number.
qint64 ClaimByte(const QString &id)
{
    qint64 number = EventNumber(id);
    if (number < 0) {
        quint32 hash = 2166136261U;
        for (const QChar c : id) {
            hash ^= c.unicode();
            hash *= 16777619U;
        }
        number = (qint64(1) << 31) | qint64(hash & 0x7fffffffU);
    }
    return kwa::db::claimByte(QStringLiteral("Pending"), number);
}

} // namespace

kwa::db::RowLocks *tHistory::ClaimsNow()
{
    const std::shared_ptr<kwa::db::Database> db = EngineDatabaseOf(PendingFile());
    if (!db)
        return nullptr;
    const bool queued = std::any_of(m_queue.begin(), m_queue.end(), [](const Entry &e) { return !e.Id.isEmpty(); });
    if (!m_claims || m_claimsOn != db) {
        std::unique_ptr<kwa::db::RowLocks> claims = db->newLocks();
        const QString place = claims ? claims->place() : QString();
        const bool samePlace = m_claims && !place.isEmpty() && m_claims->place() == place;
        if (samePlace) {
            // Another path to the same folder: the claims held stay.
            claims = std::move(m_claims);
        } else if (m_claims && queued && !m_claims->place().isEmpty()) {
            // The folder left (a copy put in place of it) still holds rows
            // of this queue: they stay claimed, so that a program starting
            // on it meanwhile (the folder put back) leaves them alone.
            m_keptClaims.push_back(std::move(m_claims));
        }
        // The claims in another database are let go of: its rows are not
        // this program's to run any more.
        m_claims.reset();
        if (!place.isEmpty()) {
            // Back in a folder left before: the claims held there are this
            // queue's again (a second holder of the same lock file would
            // conflict with them).
            const auto kept = std::find_if(m_keptClaims.begin(), m_keptClaims.end(),
                [&](const std::unique_ptr<kwa::db::RowLocks> &held) { return held->place() == place; });
            if (kept != m_keptClaims.end()) {
                claims = std::move(*kept);
                m_keptClaims.erase(kept);
            }
        }
        if (!samePlace)
            m_claimed.clear();
        m_claims = std::move(claims);
        m_claimsOn = db;
    }
    return m_claims.get();
}

bool tHistory::Claim(const QString &id)
{
    kwa::db::RowLocks *claims = ClaimsNow();
    if (!claims)
        return true;
    if (!claims->tryLock(ClaimByte(id), true))
        return false;
    m_claimed.insert(id);
    return true;
}

void tHistory::Unclaim(const QString &id)
{
    try {
        if (kwa::db::RowLocks *claims = ClaimsNow()) {
            m_claimed.remove(id);
            claims->unlock(ClaimByte(id));
        }
    } catch (const std::exception &) {
        // A claim that could not be let go of keeps other programs off the
        // number until this one ends: nothing is lost.
    }
}

bool tHistory::LeftToAnother(const tEventIdentity &identity) const
{
    return std::find(m_leftToOthers.begin(), m_leftToOthers.end(), identity) != m_leftToOthers.end();
}

bool tHistory::HoldsClaim(const tEventIdentity &identity)
{
    if (LeftToAnother(identity))
        return false;
    kwa::db::RowLocks *claims = ClaimsNow();
    // No claim of this queue in the file's database to confirm (an event
    // whose row went with a folder left, or an engine without locks).
    if (!claims || !m_claimed.contains(identity.Id))
        return true;
    const qint64 byte = ClaimByte(identity.Id);
    const int i = EntryIndexOf(identity);
    switch (claims->confirm(byte)) {
    case kwa::db::RowLocks::Hold::Kept:
        return true;
    case kwa::db::RowLocks::Hold::TakenAgain: {
        // Free when it was taken again, but another program may have held
        // it meanwhile: the row says whether it did anything with it.
        const std::unique_ptr<tHistoryEvent> row = FindPendingLocked(identity.Id, false);
        const bool unchanged = row && identity.Is(*row) && i >= 0
            && (row->Status == m_queue[size_t(i)].Status || m_queue[size_t(i)].Ending || m_queue[size_t(i)].Unwritten);
        if (unchanged) {
            claims->settle(byte);
            return true;
        }
        break;
    }
    case kwa::db::RowLocks::Hold::Lost:
        break;
    }
    // Let go of here only: the other program holds it, or nobody should
    // (its row ended elsewhere).
    m_claimed.remove(identity.Id);
    try {
        claims->unlock(byte);
    } catch (const std::exception &) {
        // The claim goes with this program's session anyway.
    }
    if (i >= 0)
        m_queue.erase(m_queue.begin() + i);
    m_leftToOthers.push_back(identity);
    m_leftUntold.push_back(identity);
    return false;
}

bool tHistory::StillHolds(const tEventIdentity &identity)
{
    bool holds = false;
    {
        kwa::polling::FlagHolder hold(*m_flag);
        holds = HoldsClaim(identity);
    }
    TellLeftToOthers();
    return holds;
}

bool tHistory::StillHoldsToRun(const tEventIdentity &identity)
{
    TEventCallback callback;
    if (const int i = EntryIndexOf(identity); i >= 0 && m_queue[size_t(i)].Options)
        callback = m_queue[size_t(i)].Options->Callback;
    if (StillHolds(identity))
        return true;
    if (callback)
        callback(4);
    return false;
}

void tHistory::TellLeftToOthers()
{
    const std::vector<tEventIdentity> untold = std::exchange(m_leftUntold, {});
    for (const tEventIdentity &identity : untold) {
        const QString text =
            QStringLiteral("Event %1 of machine %2 (script %3) was taken over by another program on the data folder "
                           "while this program's connection to the database server was cut: this program leaves it "
                           "to that one and does not run it, and the history shows it as that program wrote it. If "
                           "its poll is still needed, run the script again.")
                .arg(identity.Id, identity.MachineId, identity.ScriptId);
        qWarning().noquote() << text;
        kwa::ui::postMessage(text);
    }
}

int ClearHistoryAndPending(const std::shared_ptr<kwa::db::Database> &db)
{
    // This program's claims go with its queue: its rows are cleared as those
    // of a program that ended.
    CloseHistoryQueue();
    const QString history = QStringLiteral("History");
    const QString pending = QStringLiteral("Pending");
    // The claims taken here are let go of once the rows they cover are gone
    // for good (after the commit).
    std::unique_ptr<kwa::db::RowLocks> claims = db->newLocks();
    int left = 0;
    kwa::db::Transaction transaction(*db);
    if (db->tableExists(history))
        db->emptyTable(history);
    if (db->tableExists(pending)) {
        // Row by row, each only when its claim can be taken: a row that
        // another program inserts meanwhile (claimed before it is committed)
        // is left as well.
        kwa::db::Table rows(db, pending);
        rows.open();
        bool more = rows.first();
        while (more) {
            if (claims->tryLock(ClaimByte(rows.fieldByName(EventKeyName()).asString()), true)) {
                rows.deleteRecord();
                more = !rows.eof();
            } else {
                ++left;
                more = rows.next();
            }
        }
    }
    transaction.commit();
    return left;
}
