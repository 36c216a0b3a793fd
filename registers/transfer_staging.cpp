#include "registers/transfer_staging.h"

#include "core/object.h"
#include "platform/base/exception.h"
#include "platform/db/busy_wait.h"
#include "platform/db/database.h"
#include "platform/db/memory_copy.h"
#include "platform/db/table.h"
#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/no_wait.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>
#include <optional>

int TTransferStaging::BusyRetryLimitMs = 10 * 60 * 1000;
int TTransferStaging::BusyRetryPauseMs = 500;

namespace {

// How many emptied staging databases are kept. Stagings rarely overlap (a
// decode lets no message run); more only while commits wait for a busy
// data folder.
constexpr size_t IdleStoreLimit = 4;

// How many tables the model of new staging databases holds: enough for a
// report's decode and a logon's program tables.
constexpr size_t ModelTableLimit = 8;

// The name a staged table is made under, before its number: the table's
// name without the engine's ".DB" extension and without the program ID in
// front of a program table's name ("P1.tEcrPrgKwa3000PLU").
QString StagedBaseName(const QString &name)
{
    QString base = name;
    if (base.size() > 3 && base.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
        base.chop(3);
    const qsizetype dot = base.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.remove(0, dot + 1);
    return base;
}

} // namespace

// A staging database and the tables made in it, with the definitions they
// were made of (under their stored names).
struct TTransferStaging::Store
{
    struct Staged
    {
        QString base;
        kwa::db::TableDef definition;
        bool used = false;
        // The definition as the database holds it, read at the table's
        // first open (empty before): a staged table is never changed, only
        // dropped.
        kwa::db::TableDef stored;
    };

    std::shared_ptr<kwa::db::Database> db;
    std::vector<Staged> tables;
    int numbered = 0;

    // An idle table of the very same fields and indexes; null when none.
    Staged *FindIdle(const kwa::db::TableDef &def);
    // Makes an idle table of the definition under the next number of its
    // base name, dropping idle ones of that base and another definition.
    Staged &Make(const QString &base, kwa::db::TableDef def);
};

TTransferStaging::TTransferStaging() = default;

TTransferStaging::~TTransferStaging()
{
    m_kept.clear();
    m_tablesKept.clear();
    ReleaseStore();
}

std::vector<std::unique_ptr<TTransferStaging::Store>> &TTransferStaging::IdleStores()
{
    static std::vector<std::unique_ptr<Store>> stores;
    return stores;
}

std::unique_ptr<TTransferStaging::Store> &TTransferStaging::Model()
{
    static std::unique_ptr<Store> model;
    return model;
}

TTransferStaging::Store::Staged &TTransferStaging::Store::Make(const QString &base, kwa::db::TableDef def)
{
    // Tables of that name left with another definition (a table check has
    // added a field since) go.
    for (auto it = tables.begin(); it != tables.end();) {
        if (!it->used && it->base.compare(base, Qt::CaseInsensitive) == 0) {
            db->dropTable(it->definition.name);
            it = tables.erase(it);
        } else {
            ++it;
        }
    }
    def.name = base + QStringLiteral("_%1").arg(++numbered);
    db->createTable(def);
    tables.push_back({base, std::move(def), false, {}});
    return tables.back();
}

TTransferStaging::Store::Staged *TTransferStaging::Store::FindIdle(const kwa::db::TableDef &def)
{
    for (Staged &table : tables) {
        if (!table.used && def.fields == table.definition.fields && def.indexes == table.definition.indexes)
            return &table;
    }
    return nullptr;
}

void TTransferStaging::Learn(const QString &base, const kwa::db::TableDef &definition)
{
    std::unique_ptr<Store> &model = Model();
    try {
        if (!model) {
            auto made = std::make_unique<Store>();
            made->db = kwa::db::Database::openInMemory();
            made->db->leaveOutPlainIndexes();
            model = std::move(made);
        }
        if (!model->FindIdle(definition))
            model->Make(base, definition);
        // Every copy parses the schema of all it holds: the oldest go.
        while (model->tables.size() > ModelTableLimit) {
            model->db->dropTable(model->tables.front().definition.name);
            model->tables.erase(model->tables.begin());
        }
    } catch (...) {
        // Stagings make their tables themselves until a model can be had.
        model.reset();
    }
}

TTransferStaging::Store &TTransferStaging::TakeStore()
{
    if (!m_store) {
        std::vector<std::unique_ptr<Store>> &idle = IdleStores();
        if (!idle.empty()) {
            m_store = std::move(idle.back());
            idle.pop_back();
        } else {
            // Nothing here must survive a crash: the work file still holds
            // it all. The staging stays in memory, private to this process.
            // A copy of the model comes with a table of every definition
            // staged before, none of them to be made again.
            auto store = std::make_unique<Store>();
            if (std::unique_ptr<Store> &model = Model()) {
                try {
                    store->db = kwa::db::copyInMemory(*model->db);
                    store->tables = model->tables;
                    store->numbered = model->numbered;
                } catch (const kwa::db::EDBEngineError &) {
                    // A model that cannot be copied goes; this staging
                    // makes its tables itself.
                    model.reset();
                }
            }
            if (!store->db)
                store->db = kwa::db::Database::openInMemory();
            // Nothing but this process reaches a staged table, and its ids
            // need only tell its rows apart (the commit gives the rows ids of
            // the real table): its counters step in the process. The
            // emptying that ends a staging sets them back to nothing taken
            // with the rows, and a staging database whose emptying failed is
            // not used again.
            store->db->keepCountersInProcess();
            // Staged rows are written once and read once, in one walk.
            store->db->leaveOutPlainIndexes();
            m_store = std::move(store);
        }
    }
    return *m_store;
}

void TTransferStaging::ReleaseStore() noexcept
{
    std::unique_ptr<Store> store = std::move(m_store);
    if (!store)
        return;
    // A cursor that outlives the staging keeps the database to itself, and
    // so does a transaction left open: it goes when they do.
    if (store->db.use_count() != 1 || store->db->inTransaction())
        return;
    // Kept only while few are kept: one more goes without being emptied.
    std::vector<std::unique_ptr<Store>> &idle = IdleStores();
    if (idle.size() >= IdleStoreLimit)
        return;
    try {
        kwa::db::Transaction transaction(*store->db);
        for (Store::Staged &table : store->tables) {
            if (table.used)
                store->db->emptyPrivateTable(table.definition.name);
        }
        transaction.commit();
    } catch (...) {
        // Not emptied: the next staging takes a new database.
        return;
    }
    for (Store::Staged &table : store->tables)
        table.used = false;
    idle.push_back(std::move(store));
}

std::shared_ptr<kwa::db::Database> TTransferStaging::Database()
{
    return TakeStore().db;
}

std::unique_ptr<kwa::db::Table> TTransferStaging::StageTable(const kwa::db::TableDef &definition)
{
    Store &store = TakeStore();
    // Any idle table of the very same fields and indexes serves, whatever
    // table it was made for: the program tables of every program ID (each
    // polling session's logon reads into a table of its own) share one.
    Store::Staged *staged = store.FindIdle(definition);
    if (!staged) {
        const QString base = StagedBaseName(definition.name);
        staged = &store.Make(base, definition);
        // Stagings made from now on start with it.
        Learn(base, definition);
    }
    staged->used = true;
    auto table = std::make_unique<kwa::db::Table>(store.db, staged->definition.name);
    // A staged table holds no row: it was just made (here or in the model
    // copied), or emptied when its staging ended, and a staging that failed
    // to empty one is not used again. Nothing but this process reaches it,
    // and nothing changes its definition: the one read at its first open
    // serves every later one.
    if (staged->stored.name.isEmpty())
        staged->stored = store.db->tableDef(staged->definition.name);
    table->openEmpty(staged->stored);
    return table;
}

void TTransferStaging::AddWrite(const std::shared_ptr<kwa::db::Database> &target, std::function<void()> write)
{
    m_writes.push_back({target, std::move(write)});
}

void TTransferStaging::ReserveIds(
    const std::shared_ptr<kwa::db::Database> &target, const QString &table, const QString &field, int count)
{
    if (!target || count <= 0)
        return;
    for (Reservation &r : m_reservations) {
        if (r.target == target && r.table.compare(table, Qt::CaseInsensitive) == 0
            && r.field.compare(field, Qt::CaseInsensitive) == 0) {
            r.count += count;
            return;
        }
    }
    m_reservations.push_back({target, table, field, count});
}

void TTransferStaging::AddFinish(std::function<void(bool committed)> finish)
{
    m_finishes.push_back(std::move(finish));
}

void TTransferStaging::Keep(std::unique_ptr<TObject> object)
{
    m_kept.push_back(std::move(object));
}

void TTransferStaging::Keep(std::unique_ptr<kwa::db::Table> table)
{
    if (table)
        m_tablesKept.push_back(std::move(table));
}

void TTransferStaging::Commit()
{
    std::vector<std::shared_ptr<kwa::db::Database>> targets;
    for (const Write &w : m_writes) {
        if (w.target && std::find(targets.begin(), targets.end(), w.target) == targets.end())
            targets.push_back(w.target);
    }
    for (const Reservation &r : m_reservations) {
        if (std::find(targets.begin(), targets.end(), r.target) == targets.end())
            targets.push_back(r.target);
    }
    RetryWhileBusy([&] {
        // The transactions roll back when an error leaves this scope.
        std::vector<std::unique_ptr<kwa::db::Transaction>> transactions;
        for (const auto &db : targets)
            transactions.push_back(std::make_unique<kwa::db::Transaction>(*db));
        for (const Reservation &r : m_reservations)
            r.target->reserveAutoIncrement(r.table, r.field, r.count);
        for (const Write &w : m_writes)
            w.write();
        for (auto &transaction : transactions)
            transaction->commit();
    });
    m_writes.clear();
    m_reservations.clear();
}

void RetryWhileBusy(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        try {
            // A try that a wait running the event loop follows: the engine
            // does not wait for the folder as well, holding the loop.
            std::optional<kwa::db::EngineWaitOff> engineWaitOff;
            if (kwa::eventloop::waitsAllowed() && !kwa::eventloop::quitRequested())
                engineWaitOff.emplace();
            work();
            return;
        } catch (const kwa::db::EDBEngineError &error) {
            // A step that must not wait (a session's store) fails instead;
            // what it read is still in the register, to be read again.
            if (error.code() != kwa::db::ErrTableLocked || clock.elapsed() >= TTransferStaging::BusyRetryLimitMs
                || !kwa::eventloop::waitsAllowed() || kwa::eventloop::quitRequested())
                throw;
        }
        kwa::eventloop::waitPumpingMessages(TTransferStaging::BusyRetryPauseMs);
    }
}

QString StoreErrorText(const std::exception &error, const QString &what)
{
    const auto *engine = dynamic_cast<const kwa::db::EDBEngineError *>(&error);
    if (engine && engine->busy())
        return QStringLiteral("%1 was not stored: another program on the data folder kept the folder busy. What "
                              "the register sent stays in it and is read again at the next try; if the folder "
                              "stays busy, close the other programs that use the data folder.")
            .arg(what);
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

void TTransferStaging::Finish(bool committed)
{
    std::vector<std::function<void(bool)>> finishes = std::move(m_finishes);
    m_finishes.clear();
    for (const auto &finish : finishes)
        finish(committed);
}

void CopyStagedRows(kwa::db::Table &from, kwa::db::Table &to,
    const std::function<void(kwa::db::Table &from, kwa::db::Table &to)> &posted)
{
    const int n = from.fieldCount();
    std::vector<int> target(size_t(n), -1);
    const int toCount = to.fieldCount();
    for (int i = 0; i < n; ++i) {
        const QString &name = from.fieldDef(i).name;
        // The staged table is most often made of the target's definition:
        // a field of the same name at the same place needs no lookup (the
        // names of a table's fields differ even without case).
        if (i < toCount && to.fieldDef(i).name == name) {
            if (to.fieldDef(i).kind != kwa::db::FieldKind::AutoInc)
                target[size_t(i)] = i;
            continue;
        }
        const kwa::db::Field field = to.findField(name);
        if (field.isValid() && field.kind() != kwa::db::FieldKind::AutoInc)
            target[size_t(i)] = field.index();
    }
    // The rows are read in one walk: a move per row would run statements of
    // its own for each.
    const std::vector<kwa::db::Record> rows = from.readRows(nullptr, std::numeric_limits<int>::max());
    for (const kwa::db::Record &row : rows) {
        to.append();
        try {
            for (int i = 0; i < n; ++i) {
                if (target[size_t(i)] >= 0)
                    to.setStoredValue(target[size_t(i)], row.values.value(i));
            }
            to.post();
        } catch (...) {
            if (to.state() != kwa::db::Table::Browse)
                to.cancel();
            throw;
        }
        if (posted)
            from.withRecord(row, [&] { posted(from, to); });
    }
}
