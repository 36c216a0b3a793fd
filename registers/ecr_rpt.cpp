#include "registers/ecr_rpt.h"

#include "core/global_databases.h"
#include "core/object_record.h"
#include "core/settings_file.h"
#include "core/table_check.h"
#include "core/value_formats.h"
#include "platform/db/bulk_insert.h"
#include "platform/db/table.h"
#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/no_wait.h"
#include "platform/ui/message_dialogs.h"
#include "registers/report_backup.h"
#include "registers/stored_polls.h"
#include "registers/wait_feedback.h"
#include "registers/transfer_staging.h"
#include "registers/work_file.h"


#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <vector>

using kwa::db::FieldKind;
using kwa::db::Table;
using kwa::db::TableDef;

namespace {

const QString OpeningTableText = QStringLiteral("Opening New Table... Please Wait");
const QString AllPollsName = QStringLiteral("AllPolls");
const QString PollIdField = QStringLiteral("Poll Id");
const QString EcrRptClassField = QStringLiteral("EcrRptClass");

bool ContainsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts) {
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

kwa::db::FieldDef MakeField(const char *name, FieldKind kind, int size = 0)
{
    return {QString::fromLatin1(name), kind, size};
}

QList<kwa::db::FieldDef> AllPollsFields()
{
    QList<kwa::db::FieldDef> fields = {
        MakeField("Poll Id", FieldKind::AutoInc),
        MakeField("EcrRptClass", FieldKind::Alpha, 32),
        MakeField("Report Name", FieldKind::Alpha, 24),
        MakeField("EcrClass", FieldKind::Alpha, 24),
        MakeField("Poll Date", FieldKind::Timestamp),
        MakeField("Ecr Date", FieldKind::Timestamp),
        MakeField("From Date", FieldKind::Timestamp),
        MakeField("To Date", FieldKind::Timestamp),
        MakeField("Poll Type", FieldKind::Alpha, 16),
        MakeField("Polled Area", FieldKind::Alpha, 16),
        MakeField("Machine Id", FieldKind::Alpha, 24),
        MakeField("Store Number", FieldKind::Long),
        MakeField("Machine Number", FieldKind::Long),
        MakeField("Z Counter", FieldKind::Long),
        MakeField("Data Type", FieldKind::Alpha, 24),
        MakeField("ROM", FieldKind::Long),
    };
    for (int i = 1; i <= 5; ++i)
        fields.append({QStringLiteral("Misc Info %1").arg(i), FieldKind::Long, 0});
    for (int i = 1; i <= 3; ++i)
        fields.append({QStringLiteral("Misc Data %1").arg(i), FieldKind::Alpha, 32});
    return fields;
}

kwa::db::IndexDef PrimaryIndex()
{
    return {QString(), {PollIdField, EcrRptClassField}, kwa::db::ixPrimary | kwa::db::ixUnique};
}
kwa::db::IndexDef MachineIdIndex()
{
    return {QStringLiteral("Machine Id"), {QStringLiteral("Machine Id"), QStringLiteral("Poll Date")},
        kwa::db::ixCaseInsensitive};
}
kwa::db::IndexDef EcrDateIndex()
{
    return {QStringLiteral("Ecr Date"), {QStringLiteral("Ecr Date")}, 0};
}
kwa::db::IndexDef PollDateIndex()
{
    return {QStringLiteral("Poll Date"), {QStringLiteral("Poll Date")}, 0};
}
kwa::db::IndexDef ReportNameIndex()
{
    return {QStringLiteral("Report Name"), {QStringLiteral("Report Name")}, kwa::db::ixCaseInsensitive};
}

} // namespace

// Transactions over several databases: all roll back unless committed.
class tEcrRpt::PollTransaction
{
public:
    explicit PollTransaction(const std::vector<std::shared_ptr<kwa::db::Database>> &databases)
    {
        for (const auto &db : databases)
            m_transactions.push_back(std::make_unique<kwa::db::Transaction>(*db));
    }
    void commit()
    {
        for (auto &transaction : m_transactions)
            transaction->commit();
    }

private:
    std::vector<std::unique_ptr<kwa::db::Transaction>> m_transactions;
};

IPollDriver::~IPollDriver() = default;

QString ReportSupportContact()
{
    return QStringLiteral("your KwaParlan support provider.");
}

// ---------------------------------------------------------------------------
// tEcrRpt

tEcrRpt::tEcrRpt(TObject *owner)
    : tEcrFnct(owner)
{ }

tEcrRpt::~tEcrRpt() = default;

void tEcrRpt::EnsureSQLLists()
{
    if (m_sqlListsSet)
        return;
    m_sqlListsSet = true;
    SetSQLGroupList();
    SetSQLSumFieldsList();
    SetSQLFieldsList();
}

const std::optional<QStringList> &tEcrRpt::SQLGroupList()
{
    EnsureSQLLists();
    return m_SQLGroupList;
}

const std::optional<QStringList> &tEcrRpt::SQLFieldsList()
{
    EnsureSQLLists();
    return m_SQLFieldsList;
}

const std::optional<QStringList> &tEcrRpt::SQLSumFieldsList()
{
    EnsureSQLLists();
    return m_SQLSumFieldsList;
}

void tEcrRpt::SetSQLGroupList()
{
    m_SQLGroupList.reset();
}

void tEcrRpt::SetSQLFieldsList()
{
    m_SQLFieldsList.reset();
}

void tEcrRpt::SetSQLSumFieldsList()
{
    m_SQLSumFieldsList.reset();
}

uint8_t tEcrRpt::RptCode() const
{
    return 0;
}

QString tEcrRpt::RptName() const
{
    return QStringLiteral("Undefined");
}

TOptionsFormClass tEcrRpt::OptionsFormClass() const
{
    return TfmEcrRptOptNone();
}

TReportFormClass tEcrRpt::ReportFormClass() const
{
    return {};
}

TableDef tEcrRpt::DescribeTable() const
{
    TableDef description;
    description.name = TableName() + QStringLiteral(".DB");
    return description;
}

QString tEcrRpt::CheckTables(const QVariantList &arguments)
{
    if (arguments.isEmpty() || arguments.first().typeId() != QMetaType::Bool)
        throw Exception(QStringLiteral("CheckTables invalid parameter"));
    const QString databaseName = arguments.value(1).toString();
    const TableDef description = DescribeTable();
    if (description.fields.isEmpty())
        return {};
    const QString text = CheckTableStructure(description, databaseName);
    if (!text.isEmpty())
        kwa::ui::showMessage(text);
    return text;
}

void tEcrRpt::DecodeBlock(Table &, const TRecBuffer &) { }

void tEcrRpt::AfterReadTransfer(TWorkFile &) { }

bool tEcrRpt::MntRptOpts()
{
    return ExecuteOptionsForm(OptionsFormClass(), *this, RptName());
}

// ---------------------------------------------------------------------------
// The poll index

TableDef tEcrRpt::AllPollsDefinition()
{
    // Made once: every poll stages a table of it.
    static const TableDef def = [] {
        TableDef made;
        made.name = AllPollsName;
        made.fields = AllPollsFields();
        made.indexes = {PrimaryIndex(), ReportNameIndex(), PollDateIndex(), EcrDateIndex(), MachineIdIndex()};
        return made;
    }();
    return def;
}

TableDef tEcrRpt::AllPollsDescription()
{
    TableDef def;
    def.name = AllPollsName + QStringLiteral(".DB");
    def.fields = AllPollsFields();
    def.indexes = {PrimaryIndex(), MachineIdIndex(), EcrDateIndex(), PollDateIndex(), ReportNameIndex()};
    return def;
}

QString tEcrRpt::CheckAllPolls(const QString &databaseName)
{
    return CheckTableStructure(AllPollsDescription(), databaseName);
}

void tEcrRpt::OpenAllPolls()
{
    OpenAllPolls(DatabaseFolder(DataBaseName()));
}

void tEcrRpt::OpenAllPolls(const QString &folder)
{
    TdmAllPolls &module = CreateDmAllPolls();
    // The open table serves while it stands on the data folder the name
    // finds now; the folder may have moved since it was opened (the alias
    // set to another folder), and then the index is opened there.
    if (module.tblAllPolls() && module.tblAllPolls()->isOpen()
        && module.tblAllPolls()->database()->isOnFolder(folder))
        return;

    TWaitMessageScope wait(OpeningTableText);
    {
        TempSessionScope session;
        const QString text = CheckAllPolls(folder);
        if (!text.isEmpty())
            throw Exception(text);
    }

    std::shared_ptr<kwa::db::Database> db = kwa::db::Database::open(folder);
    // Keep the table object the browser may have linked to when it still
    // stands on the same database.
    if (!module.tblAllPolls() || module.tblAllPolls()->database() != db)
        module.SetTblAllPolls(std::make_unique<Table>(db, AllPollsName));
    Table &table = *module.tblAllPolls();
    try {
        table.open();
    } catch (const kwa::db::EDBEngineError &) {
        db->createTableIfMissing(AllPollsDefinition());
        table.open();
    }
}

void tEcrRpt::AddPollRow()
{
    Table &table = PollIndexTable();

    TPollMachineIdentity machine;
    if (const auto *driver = dynamic_cast<const IPollDriver *>(Owner()))
        driver->PollMachineIdentity(machine);

    table.append();
    try {
        table.fieldByName(EcrRptClassField).setAsString(ClassName());
        table.fieldByName(QStringLiteral("Report Name")).setAsString(RptName());
        table.fieldByName(QStringLiteral("EcrClass")).setAsString(Owner() ? Owner()->ClassName() : QString());
        table.fieldByName(QStringLiteral("Poll Date")).setAsDateTime(QDateTime::currentDateTime());
        table.fieldByName(QStringLiteral("Machine Id")).setAsString(machine.MachineId);
        table.fieldByName(QStringLiteral("Store Number")).setAsInteger(machine.StoreNumber);
        table.fieldByName(QStringLiteral("Machine Number")).setAsInteger(machine.MachineNumber);
        table.post();
    } catch (...) {
        if (table.state() == Table::Insert)
            table.cancel();
        throw;
    }
    CurPollId = table.fieldByName(PollIdField).asInteger();
}

void tEcrRpt::RemovePoll(int32_t pollId)
{
    OpenAllPolls();
    Table &polls = *dmAllPolls()->tblAllPolls();
    if (pollId <= 0 || !polls.locate({PollIdField, EcrRptClassField}, {pollId, ClassName()}))
        return;

    std::shared_ptr<kwa::db::Database> db = OpenEngineDatabase(DataBaseName());
    std::vector<std::shared_ptr<kwa::db::Database>> databases {polls.database()};
    if (db != polls.database())
        databases.push_back(db);
    PollTransaction transaction(databases);

    // The poll's report rows first; a browser's before-delete handler on the
    // poll index then finds none left.
    const QString tableName = TableName();
    if (db->tableExists(tableName))
        DeletePollRows(db, tableName, pollId);
    polls.deleteRecord();
    transaction.commit();
}

void tEcrRpt::DeletePollRow()
{
    const int32_t pollId = CurPollId;
    CurPollId = 0;
    RemovePoll(pollId);
    dmAllPolls()->tblAllPolls()->close();
}

// ---------------------------------------------------------------------------
// The report table

std::unique_ptr<Table> tEcrRpt::OpenRptTable()
{
    TWaitMessageScope wait(OpeningTableText);

    const QString databaseName = DataBaseName();
    const QString folder = DatabaseFolder(databaseName);
    {
        TempSessionScope session;
        CheckTables({false, folder});
    }

    std::shared_ptr<kwa::db::Database> db = kwa::db::Database::open(folder);
    const QString tableName = TableName();
    auto table = std::make_unique<Table>(db, tableName);
    try {
        table->open();
        table->close();
        try {
            BackUpReportTable(*db, tableName, folder);
        } catch (const kwa::db::EDBEngineError &e) {
            // A backup that cannot be made does not stop the opening; one
            // the disk has no room for is told (the copy of the day before
            // stays whole), since the stores to come will meet it too.
            if (e.code() == kwa::db::ErrIo)
                kwa::ui::showMessage(
                    QStringLiteral("Table %1: the day's backup was not made: %2").arg(tableName, e.message()));
        } catch (...) {
        }
        table->open();
    } catch (const Exception &error) {
        if (table->isOpen())
            table->close();
        // A database server that cannot be reached, or a connection lost
        // on the way, is no damage of the table: its error, which names the
        // alias and the server, goes on to the caller, and nothing goes on
        // to use a table that is not open.
        const auto *engine = dynamic_cast<const kwa::db::EDBEngineError *>(&error);
        if (engine && engine->code() == kwa::db::ErrIo)
            throw;
        // Nor is a table another user holds (open exclusively, or taken
        // while this PC's connection was lost): the user is told so, by the
        // engine's words that name the table.
        if (engine && engine->code() == kwa::db::ErrTableLocked) {
            kwa::ui::showMessage(engine->message());
            return table;
        }
        kwa::ui::showMessage(QStringLiteral("The table ") + tableName
            + QStringLiteral(" has been corrupted.  Please report this error to ") + ReportSupportContact());
    }
    return table;
}

std::shared_ptr<Table> tEcrRpt::PollRptTable(const QString &folder)
{
    // The table of the last poll serves while it is open on the table and
    // the data folder the names find now (a setting may name another table)
    // and its backup of the day is made: the next poll of a session neither
    // checks nor opens it again.
    if (m_pollTable && m_pollTable->isOpen()
        && m_pollTable->tableName().compare(TableName(), Qt::CaseInsensitive) == 0) {
        if (m_pollTable->database()->isOnFolder(folder)
            && ReportTableBackedUpToday(m_pollTable->tableDef().name, folder))
            return m_pollTable;
    }
    m_pollTable.reset();
    std::shared_ptr<Table> table = OpenRptTable();
    if (table->isOpen())
        m_pollTable = table;
    return table;
}

// ---------------------------------------------------------------------------
// Decoding a poll

namespace {

// The memory of a finished poll's held rows, kept for the next poll: taking
// fresh memory for thousands of rows at every poll costs more than writing
// them. At most this many values are kept.
constexpr size_t SpareRowValues = size_t(1) << 20;

std::vector<QVariant> &SpareRowMemory()
{
    static std::vector<QVariant> spare;
    return spare;
}

// An empty buffer for a decode's rows, with the spare memory when no other
// decode holds it; it goes back to the spare when released.
std::shared_ptr<std::vector<QVariant>> HeldRowBuffer()
{
    auto rows = std::make_unique<std::vector<QVariant>>();
    rows->swap(SpareRowMemory());
    return std::shared_ptr<std::vector<QVariant>>(rows.release(), [](std::vector<QVariant> *used) {
        used->clear();
        if (used->capacity() <= SpareRowValues && used->capacity() > SpareRowMemory().capacity())
            used->swap(SpareRowMemory());
        delete used;
    });
}

// Hangs a staging on the work file for the life of the scope, as the
// outermost decode of a chain does; nothing when `own` is null (a member of a
// chain decodes into the staging already there).
class StagingOnFile
{
public:
    StagingOnFile(TWorkFile &file, TTransferStaging *own)
        : m_file(file)
        , m_own(own)
    {
        if (m_own)
            m_file.Staging = m_own;
    }
    ~StagingOnFile()
    {
        if (m_own)
            m_file.Staging = nullptr;
    }
    StagingOnFile(const StagingOnFile &) = delete;
    StagingOnFile &operator=(const StagingOnFile &) = delete;

private:
    TWorkFile &m_file;
    TTransferStaging *m_own;
};

int LiveBlockDecodes = 0;

} // namespace

// What one decode of a work file holds from its first block to its end.
struct tEcrRpt::Decode
{
    TTransferStaging *staging = nullptr;
    // The report table, open; the staged report rows and poll index.
    std::shared_ptr<Table> table;
    std::unique_ptr<Table> stagedRows;
    std::unique_ptr<Table> stagedPolls;
    const std::shared_ptr<std::vector<QVariant>> heldRows = HeldRowBuffer();
    std::unique_ptr<TSaveProgressScope> progress;
    std::exception_ptr failure;
    // Every block decoded.
    bool decoded = false;

    // Decoding block by block: the tables made ready, the blocks handed and
    // their bytes, the decode still usable for the store (not when making
    // the tables ready failed or a block could not be kept), and the
    // report's BlkNo, BlkLen and CurPollId as the last block left them.
    bool begun = false;
    bool usable = true;
    int32_t blocks = 0;
    qint64 bytes = 0;
    int32_t blkNo = 0;
    int32_t blkLen = 0;
    int32_t pollId = 0;
};

void tEcrRpt::BeginDecode(Decode &decode, TTransferStaging &staging)
{
    decode.staging = &staging;
    // Made ready before decoding (the poll index's check may create it),
    // waiting while another program holds the data folder.
    RetryWhileBusy([&] {
        const QString folder = DatabaseFolder(DataBaseName());
        const std::shared_ptr<Table> kept = m_pollTable;
        decode.table = PollRptTable(folder);
        // The report table kept from the last poll was just found on the
        // folder; an open poll index on the same database is on it too.
        const Table *polls = dmAllPolls() ? dmAllPolls()->tblAllPolls() : nullptr;
        if (kept && decode.table == kept && polls && polls->isOpen() && polls->database() == kept->database())
            return;
        OpenAllPolls(folder);
    });
    CurPollId = 0;

    decode.stagedPolls = staging.StageTable(AllPollsDefinition());
    if (decode.table->isOpen()) {
        decode.stagedRows = staging.StageTable(decode.table->database()->tableDef(decode.table->tableDef().name));
        // The report's rows, often thousands, stay in memory as decoded
        // and are written in bulk at the commit.
        decode.stagedRows->holdAppends(decode.heldRows.get());
    }
    BlkNo = 0;
    BlkLen = 0;
}

void tEcrRpt::DecodeNextBlock(Decode &decode, const char *data, int32_t length)
{
    TRecBuffer buffer {};
    BlkLen = length;
    if (BlkLen > 0)
        std::memcpy(buffer.data(), data, size_t(BlkLen));
    ++BlkNo;
    if (BlkLen <= 0) {
        // Skipping an empty header would leave the records without their
        // poll-index row.
        if (BlkNo == 1 && FirstBlockMakesPollRow())
            throw ERecMismatch(QStringLiteral("No poll header: block 1 of the report is empty"));
        return;
    }
    Table &target = decode.stagedRows ? *decode.stagedRows : *decode.table;
    // The decoders reach the staged poll index through PollIndexTable.
    m_stagedPolls = decode.stagedPolls.get();
    struct Unstage
    {
        Table *&polls;
        ~Unstage() { polls = nullptr; }
    } unstage {m_stagedPolls};
    DecodeBlock(target, buffer);
}

void tEcrRpt::ReadTransferFile(TWorkFile &file)
{
    // The outermost decode of a chain stages it; the chain's other members
    // (AfterReadTransfer) stage into the same and are written with it.
    std::unique_ptr<TTransferStaging> ownStaging;
    if (!file.Staging)
        ownStaging = std::make_unique<TTransferStaging>();
    const StagingOnFile attach(file, ownStaging.get());
    Decode decode;
    decode.staging = file.Staging;

    try {
        file.OpenRead();
        const int32_t count = file.ReadCount();
        BeginDecode(decode, *file.Staging);

        // The staging database is this decode's own: nothing else writes to
        // it. The blocks are decoded without letting messages run: a decode
        // nested in the dispatch of another's could only end after that one.
        kwa::db::Transaction stagingTransaction(*file.Staging->Database());
        if (count > 1)
            decode.progress = std::make_unique<TSaveProgressScope>();

        QByteArray block;
        while (!file.AtEnd()) {
            const int32_t length = file.ReadBlock(block);
            if (decode.progress)
                decode.progress->SetPercent(std::clamp((BlkNo + 1) * 100 / count, 0, 100));
            DecodeNextBlock(decode, block.constData(), length);
        }
        if (BlkNo == 0 && FirstBlockMakesPollRow())
            throw ERecMismatch(QStringLiteral("No poll header: the report has no blocks"));
        BlkLen = 0;
        stagingTransaction.commit();
        decode.progress.reset();
        decode.decoded = true;
    } catch (...) {
        decode.failure = std::current_exception();
    }
    EndRead(file, decode, std::move(ownStaging));
}

std::unique_ptr<TReportBlockDecode> tEcrRpt::BeginBlockDecode()
{
    if (ChainsTransferFile())
        return nullptr;
    return std::unique_ptr<TReportBlockDecode>(new TReportBlockDecode(*this));
}

bool tEcrRpt::ChainsTransferFile() const
{
    return false;
}

bool tEcrRpt::FirstBlockMakesPollRow() const
{
    return false;
}

void tEcrRpt::StampPollRow(Table &polls, const QDateTime &now)
{
    polls.fieldByName(QStringLiteral("Poll Date")).setAsDateTime(now);
}

void tEcrRpt::ReadDecodedTransferFile(TWorkFile &file, std::unique_ptr<TReportBlockDecode> blocks)
{
    // The decode serves when it is this report's, covers the file as it
    // stands, and this is the outermost decode of the file.
    bool covers = blocks && &blocks->m_report == this && !file.Staging && blocks->m_decode->usable
        && blocks->m_decode->begun;
    int32_t count = 0;
    if (covers) {
        const Decode &decode = *blocks->m_decode;
        try {
            file.OpenRead();
            count = file.ReadCount();
            covers = count == decode.blocks
                && file.Size() == qint64(sizeof(int32_t)) * (1 + qint64(count)) + decode.bytes;
        } catch (const std::exception &) {
            // Decoding the file tells what is wrong with it.
            covers = false;
        }
        file.Close();
    }
    if (!covers) {
        blocks.reset();
        ReadTransferFile(file);
        return;
    }

    std::unique_ptr<TTransferStaging> ownStaging = std::move(blocks->m_staging);
    const StagingOnFile attach(file, ownStaging.get());
    Decode &decode = *blocks->m_decode;
    BlkNo = decode.blkNo;
    BlkLen = decode.blkLen;
    CurPollId = decode.pollId;
    if (!decode.failure) {
        try {
            // The poll index may have been closed since the first block
            // (removing a failed poll closes it).
            RetryWhileBusy([this] { OpenAllPolls(); });
            // Stamped as stored, not as begun.
            Table &polls = *decode.stagedPolls;
            if (decode.pollId != 0 && !polls.isEmpty()
                && (polls.fieldByName(PollIdField).asInteger() == decode.pollId
                    || polls.locate(PollIdField, decode.pollId))) {
                polls.edit();
                try {
                    StampPollRow(polls, QDateTime::currentDateTime());
                    polls.post();
                } catch (...) {
                    polls.cancel();
                    throw;
                }
            }
            if (count > 1) {
                decode.progress = std::make_unique<TSaveProgressScope>();
                for (int32_t block = 1; block <= count; ++block)
                    decode.progress->SetPercent(std::clamp(block * 100 / count, 0, 100));
            }
            BlkLen = 0;
            decode.progress.reset();
            decode.decoded = true;
        } catch (...) {
            decode.failure = std::current_exception();
        }
    }
    EndRead(file, decode, std::move(ownStaging));
}

void tEcrRpt::EndRead(TWorkFile &file, Decode &decode, std::unique_ptr<TTransferStaging> ownStaging)
{
    TTransferStaging &staging = *decode.staging;
    std::exception_ptr failure = decode.failure;
    const bool decoded = decode.decoded;
    m_stagedPolls = nullptr;
    auto cancelEdits = [](Table *cursor) {
        try {
            if (cursor && cursor->isOpen() && cursor->state() != Table::Browse)
                cursor->cancel();
        } catch (...) { }
    };
    cancelEdits(decode.stagedRows.get());
    cancelEdits(decode.stagedPolls.get());
    const int32_t stagedPollId = CurPollId;
    CurPollId = 0;

    // What the write and the finishing steps need outlives this call: a part
    // of a chain returns before the outermost member commits.
    Table *rows = decode.stagedRows.get();
    Table *polls = decode.stagedPolls.get();
    Table *real = decode.table.get();
    const std::shared_ptr<std::vector<QVariant>> heldRows = decode.heldRows;
    const std::weak_ptr<int> alive = m_lifetime;
    if (decoded) {
        // The member's rows: its poll-index rows get new ids, in order, and
        // its report rows carry them. The ids of all the members of a chain
        // are taken together, so that its parts follow its head by one id
        // each whatever other PCs store at the same time.
        Table &allPolls = *dmAllPolls()->tblAllPolls();
        staging.ReserveIds(allPolls.database(), allPolls.tableDef().name, PollIdField, polls->recordCount());
        if (dmAllPolls()->tblAllPolls()->database() != real->database())
            staging.AddWrite(dmAllPolls()->tblAllPolls()->database(), [] { });
        staging.AddWrite(real->database(), [this, alive, rows, heldRows, polls, real, stagedPollId] {
            std::map<qint64, qint64> ids;
            CopyStagedRows(*polls, *dmAllPolls()->tblAllPolls(), [&ids](Table &from, Table &to) {
                ids[from.fieldByName(PollIdField).asInteger()] = to.fieldByName(PollIdField).asInteger();
            });
            // The report's rows go through one prepared statement with their
            // poll ids mapped, not through the cursor row by row.
            if (rows) {
                kwa::db::appendStoredRows(
                    *real->database(), real->tableDef().name, rows->tableDef().fields, *heldRows, PollIdField, ids);
            }
            if (!alive.expired()) {
                const auto found = ids.find(stagedPollId);
                CurPollId = found != ids.end() ? int32_t(found->second) : 0;
            }
        });
    }
    // The member's finishing step runs after the commit, in chain order: the
    // export of what was stored.
    staging.AddFinish([this, alive, decoded](bool committed) {
        if (alive.expired())
            return;
        if (!decoded || !committed) {
            CurPollId = 0;
            return;
        }
        // The poll is stored by now: a failed export is told to the user and
        // must not make the caller undo a poll that was read whole.
        try {
            AutoExport();
        } catch (const std::exception &e) {
            kwa::ui::showMessage(QStringLiteral("The export of ") + RptName() + QStringLiteral(" failed: ")
                + QString::fromUtf8(e.what()));
        }
    });

    // Finishing steps: each runs even when a step before it raised; the first
    // error passes on afterwards.
    auto step = [&failure](const std::function<void()> &fn) {
        try {
            fn();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    step([&] { decode.progress.reset(); });
    step([&] { AfterReadTransfer(file); });

    // The staged tables stay until the staging ends.
    staging.Keep(std::move(decode.stagedRows));
    staging.Keep(std::move(decode.stagedPolls));
    // The report table stays with the staging's writes (a part of a chain
    // returns before the outermost member commits).
    staging.AddFinish([table = std::move(decode.table)](bool) { });
    if (ownStaging) {
        bool committed = false;
        step([&] {
            try {
                ownStaging->Commit();
            } catch (const kwa::db::EDBEngineError &e) {
                // A full disk met at the commit names no table of its own.
                if (e.code() != kwa::db::ErrIo || e.message().contains(TableName(), Qt::CaseInsensitive))
                    throw;
                throw kwa::db::EDBEngineError(e.code(), QStringLiteral("Table %1: %2").arg(TableName(), e.message()));
            }
            committed = true;
        });
        ownStaging->Finish(committed);
    }

    if (failure)
        std::rethrow_exception(failure);

    if (PrintAfterRead && PrintsAfterRead()) {
        ReportZeroSkip
            = OpenSettingsFile(QStringLiteral("Reports"))->readBool(QStringLiteral("Zero Skip"), true);
        Present(true, CurPollId);
    }
}

Table &tEcrRpt::PollIndexTable()
{
    if (m_stagedPolls)
        return *m_stagedPolls;
    OpenAllPolls();
    return *dmAllPolls()->tblAllPolls();
}

void tEcrRpt::AutoExport()
{
    const QString name = ClassName();
    if (!ExportAfterRead || ContainsAny(name, {"tEcrRptKwa3000Financial", "tEcrRptKwa3000Fncl"}))
        return;
    if (!ContainsAny(name,
            {"tEcrRptKwa3000ClkPnchs", "tEcrRptKwa3000TpGrp", "tEcrRptKwa3000TpEatIn",
                "tEcrRptKwa3000TpTakeOut", "tEcrRptKwa3000TpTrack1", "tEcrRptKwa3000TpTrack2"}))
        AllPollsExportFile = ExportFileName;
    // The browser exports the row tblAllPolls stands on: the new poll.
    if (Table *polls = dmAllPolls() ? dmAllPolls()->tblAllPolls() : nullptr; polls && polls->isOpen())
        polls->locate({PollIdField, EcrRptClassField}, {CurPollId, name});
    RunAllPollsExport(this);
}

bool tEcrRpt::PrintsAfterRead() const
{
    // The parts of the financial chain are printed by the financial report's
    // own form. The sales-and-labour report is no part of it.
    QString name = ClassName();
    name.remove(QStringLiteral("tEcrRptKwa3000SalesLabor"), Qt::CaseInsensitive);
    return !ContainsAny(name,
        {"tEcrRptKwa3000Memo", "tEcrRptKwa3000Receipts", "tEcrRptKwa3000Rcpts", "tEcrRptKwa3000Sales",
            "tEcrRptKwa3000SysBal", "tEcrRptKwa3000TblSrvc"});
}

// ---------------------------------------------------------------------------
// Decoding a poll as its blocks come in

TReportBlockDecode::TReportBlockDecode(tEcrRpt &report)
    : m_report(report)
    , m_alive(report.m_lifetime)
    , m_staging(std::make_unique<TTransferStaging>())
    , m_decode(std::make_unique<tEcrRpt::Decode>())
{
    m_decode->staging = m_staging.get();
    ++LiveBlockDecodes;
}

TReportBlockDecode::~TReportBlockDecode()
{
    // The staged tables go before their staging, so that it can be emptied
    // and used again.
    m_decode.reset();
    m_staging.reset();
    --LiveBlockDecodes;
}

void TReportBlockDecode::AddBlock(const QByteArray &block)
{
    tEcrRpt::Decode &decode = *m_decode;
    ++decode.blocks;
    decode.bytes += block.size();
    if (decode.failure || !decode.usable)
        return;
    if (block.size() > TWorkFile::MaxBlockLength || m_alive.expired() || !m_staging) {
        // Not decoded here: the store decodes the file.
        decode.usable = false;
        return;
    }

    // The report's decoding state is this decode's between its blocks; the
    // poll id the report holds outside them stays as it was.
    tEcrRpt &report = m_report;
    const int32_t outerPollId = report.CurPollId;
    report.BlkNo = decode.blkNo;
    report.BlkLen = decode.blkLen;
    report.CurPollId = decode.pollId;
    if (!decode.begun) {
        decode.begun = true;
        // The blocks come from the link's events: a wait here for a busy
        // data folder would let the next blocks be handed in while the
        // tables are still being made ready, and a store or the read's end
        // run inside it. The tables are made ready at once or not at all.
        const kwa::eventloop::NoWaitScope noWait;
        try {
            report.BeginDecode(decode, *m_staging);
        } catch (...) {
            // The tables could not be made ready now (a data folder another
            // program holds): the store makes them ready and decodes the file.
            decode.usable = false;
        }
    }
    if (decode.usable) {
        try {
            // Each block in a transaction of its own: none stays open while
            // messages run between the blocks.
            kwa::db::Transaction transaction(*m_staging->Database());
            report.DecodeNextBlock(decode, block.constData(), int32_t(block.size()));
            transaction.commit();
        } catch (...) {
            decode.failure = std::current_exception();
        }
    }
    decode.blkNo = report.BlkNo;
    decode.blkLen = report.BlkLen;
    decode.pollId = report.CurPollId;
    report.CurPollId = outerPollId;
}

int32_t TReportBlockDecode::Blocks() const
{
    return m_decode->blocks;
}

bool TReportBlockDecode::Failed() const
{
    return bool(m_decode->failure);
}

int TReportBlockDecode::Live()
{
    return LiveBlockDecodes;
}

// ---------------------------------------------------------------------------
// Showing and printing a poll

void tEcrRpt::Present(bool print, int32_t pollId)
{
    const TReportFormClass formClass = ReportFormClass();
    if (formClass.IsNone()) {
        kwa::ui::showMessage(QStringLiteral("ReportFormClass is NIL."));
        return;
    }
    // The table outlives the form that reads it.
    std::unique_ptr<Table> table;
    std::unique_ptr<TReportForm> form = CreateReportForm(formClass, *this);
    if (!form) {
        kwa::ui::showMessage(QStringLiteral("ReportFormClass is NIL."));
        return;
    }

    OpenAllPolls();
    Table &polls = *dmAllPolls()->tblAllPolls();
    table = OpenRptTable();
    if (table->isOpen() && table->findField(PollIdField).isValid())
        table->setMasterSource(&polls, PollIdField, PollIdField);
    form->SetTable(QStringLiteral("TheTable"), table.get());
    ShowPollForm(*form, polls, *table, pollId, print);
}

// ---------------------------------------------------------------------------
// Stored body

void WriteRptObject(const TObject *object, TObjectWriter &writer)
{
    const auto *report = static_cast<const tEcrRpt *>(object);
    writer.WriteDateTime(report->LastRead);
    for (int64_t value : report->WideOptions)
        writer.WriteExtended(Int64ToExtended(value));
    for (int32_t value : report->IntOptions)
        writer.WriteInteger(value);
}

void ReadRptObject(TObject *object, TObjectReader &reader)
{
    auto *report = static_cast<tEcrRpt *>(object);
    report->LastRead = reader.ReadDateTime();
    for (int64_t &value : report->WideOptions)
        value = reader.NextValue() == vtExtended ? ExtendedToInt64(reader.ReadExtended()) : 0;
    for (int32_t &value : report->IntOptions)
        value = reader.ReadInteger();
}

void RegisterRptStreamable(const TClassRef &cls)
{
    RegisterStreamable(cls, {ReadRptObject}, {WriteRptObject});
}

void RegisterEcrRptClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterRptStreamable(tEcrRpt::StaticClass());
}
