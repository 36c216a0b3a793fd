#include "registers/ecr_prg.h"

#include "core/global_databases.h"
#include "core/object_record.h"
#include "core/table_check.h"
#include "core/value_formats.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/message_dialogs.h"
#include "registers/wait_feedback.h"
#include "registers/transfer_staging.h"
#include "registers/work_file.h"

#include <algorithm>
#include <utility>

TObject *CurrentEcr = nullptr;

namespace {

const QString DefaultPrefix = QStringLiteral("Default");

// Closes a table on every way out of a scope; a row being edited is
// cancelled first. Failures there are ignored: the scope is already ending.
class TableCloser
{
public:
    explicit TableCloser(kwa::db::Table *table)
        : m_table(table)
    { }
    ~TableCloser()
    {
        if (!m_table)
            return;
        try {
            if (m_table->state() == kwa::db::Table::Edit || m_table->state() == kwa::db::Table::Insert)
                m_table->cancel();
        } catch (...) { }
        try {
            m_table->close();
        } catch (...) { }
    }
    TableCloser(const TableCloser &) = delete;
    TableCloser &operator=(const TableCloser &) = delete;

private:
    kwa::db::Table *m_table;
};

} // namespace

// --- tEcrPrgMaint ------------------------------------------------------------

tEcrPrgMaint::tEcrPrgMaint(tEcrPrg &program, kwa::db::Table *dataSet, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_dataSet(dataSet)
{ }

tEcrPrgMaint::~tEcrPrgMaint() = default;

// --- tEcrPrg -----------------------------------------------------------------

tEcrPrg::tEcrPrg(TObject *owner)
    : tEcrFnct(owner)
{ }

tEcrPrg::~tEcrPrg()
{
    m_maintSource.reset();
    freeTable();
}

void tEcrPrg::freeTable() noexcept
{
    if (m_prgTable) {
        try {
            m_prgTable->close();
        } catch (...) { }
    }
    m_prgTable = nullptr;
    m_tableReady = false;
    try {
        m_ownTable.reset();
    } catch (...) { }
}

QString tEcrPrg::DataBaseName() const
{
    OpenProgDatabase();
    return ProgDatabaseName();
}

bool tEcrPrg::IsSafeProgramId(const QString &id)
{
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || u == u' ' || u == u'-' || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

void tEcrPrg::SetTablePrefix(const QString &prefix)
{
    if (prefix == m_prefix)
        return;
    if (!IsSafeProgramId(prefix))
        throw EInvalidProgramId(QStringLiteral("Invalid Program ID \"%1\": use only letters, digits, "
                                               "blanks, \"-\" and \"_\".")
                                    .arg(prefix));
    LoadTablePrefix(prefix);
}

void tEcrPrg::LoadTablePrefix(const QString &prefix)
{
    if (prefix == m_prefix)
        return;
    const QString oldTablePrefix = TablePrefix();
    m_prefix = prefix;
    // The table object stands on the table of the old ID: let the next
    // OpenTable check and open the table of the new one.
    if (m_prgTable && TablePrefix() != oldTablePrefix) {
        if (m_ownTable) {
            freeTable();
        } else {
            try {
                m_prgTable->close();
            } catch (...) { }
            m_tableReady = false;
        }
    }
}

QString tEcrPrg::PrgTableName() const
{
    return TablePrefix() + QLatin1Char('.') + TableName();
}

int tEcrPrg::BlockExtraBytes() const
{
    return 0;
}

int tEcrPrg::LastBlock() const
{
    return 32767;
}

int tEcrPrg::FirstBlock() const
{
    return 1;
}

int tEcrPrg::RecordOffset() const
{
    return 0;
}

int tEcrPrg::DefaultRecCount() const
{
    return 1;
}

TPrintFormClass tEcrPrg::PrintFormClass() const
{
    return {};
}

TDetailFormClass tEcrPrg::DetailFormClass() const
{
    return {};
}

TMaintFormClass tEcrPrg::MaintFormClass() const
{
    return {};
}

int16_t tEcrPrg::MaxRecsInBlk() const
{
    return 1;
}

TOptionsFormClass tEcrPrg::OptionsFormClass() const
{
    return TfmEcrRptOptNone();
}

QString tEcrPrg::TablePrefix() const
{
    return m_prefix.isEmpty() ? DefaultPrefix : m_prefix;
}

tEcrPrgCapSet tEcrPrg::PrgCapSet() const
{
    return tEcrPrgCapSet(EcrPrgSend) | EcrPrgReceive | EcrPrgMaint;
}

uint8_t tEcrPrg::PrgCode() const
{
    return 0;
}

QString tEcrPrg::PrgName() const
{
    return QStringLiteral("Undefined");
}

void tEcrPrg::CreateTableObject()
{
    freeTable();
    m_ownTable = std::make_unique<kwa::db::Table>(PrgDatabase(), PrgTableName());
    m_prgTable = m_ownTable.get();
}

std::shared_ptr<kwa::db::Database> tEcrPrg::PrgDatabase() const
{
    return m_setUpDatabase ? m_setUpDatabase : OpenEngineDatabase(DataBaseName());
}

void tEcrPrg::SetPrgTable(kwa::db::Table *table)
{
    if (table == m_prgTable)
        return;
    freeTable();
    m_prgTable = table;
}

const TClassRef *tEcrPrg::LinkedPrgClass() const
{
    return nullptr;
}

void tEcrPrg::EncodeRecord(TRecBuffer &, kwa::db::Table &, int, int &)
{
    throw EAbstractError(QStringLiteral("Abstract Error"));
}

void tEcrPrg::CheckRecord(kwa::db::Table &) { }

void tEcrPrg::EncodeBlock(TRecBuffer &, int32_t &, kwa::db::Table &, int32_t &) { }

void tEcrPrg::DecodeBlock(kwa::db::Table &, const TRecBuffer &) { }

void tEcrPrg::FillDefaultRecords(kwa::db::Table &) { }

void tEcrPrg::DefineTable(kwa::db::TableDef &) { }

kwa::db::TableDef tEcrPrg::DescribeTable()
{
    kwa::db::TableDef description;
    description.name = PrgTableName();
    return description;
}

void tEcrPrg::CheckTables(const QVariantList &arguments)
{
    const bool valid = !arguments.isEmpty() && arguments.first().typeId() == QMetaType::Bool;
    const kwa::db::TableDef description = DescribeTable();
    const bool described = !description.fields.isEmpty(); // nothing described, nothing to compare
    std::shared_ptr<kwa::db::Database> db;
    if (valid && described) {
        // OpenTable's check names the database it has just opened.
        const bool setUp = m_setUpDatabase && arguments.size() > 1
            && arguments.at(1).typeId() == QMetaType::QString
            && arguments.at(1).toString() == m_setUpDatabase->folder();
        db = setUp ? m_setUpDatabase : OpenEngineDatabase(DataBaseName());
        // A table that passed before, in a database whose tables nobody has
        // changed since, needs neither the loading nor the check.
        if (TableCheckPassed(description, db))
            return;
    }

    // Loaded once for the run; a second load would only repeat the first.
    if (!TableScanLoaded()) {
        try {
            QString path;
            TableScanHandle handle = 0;
            QString session;
            LoadTableScanDll(path, handle, session);
        } catch (const Exception &e) {
            kwa::ui::showMessage(QStringLiteral("Unable to Load ") + e.message());
            return;
        }
    }
    if (!valid)
        throw Exception(QStringLiteral("CheckTables invalid parameter"));
    if (!described)
        return;
    const QString result = RunTableCheck(description, db);
    if (!result.isEmpty())
        throw Exception(result);
}

void tEcrPrg::checkProgramId() const
{
    if (!IsSafeProgramId(m_prefix))
        throw EInvalidProgramId(QStringLiteral("The Program ID \"%1\" of %2 cannot name a table: change it "
                                               "to letters, digits, blanks, \"-\" and \"_\".")
                                    .arg(m_prefix, PrgName()));
}

bool tEcrPrg::setUpTable(std::shared_ptr<kwa::db::Database> &db)
{
    // Made when missing.
    db = OpenEngineDatabase(DataBaseName());
    const bool existed = db->tableExists(PrgTableName());

    // The check and the table object stand on the database just opened
    // rather than finding it again by its name (PrgDatabase).
    struct SetUpScope
    {
        std::shared_ptr<kwa::db::Database> &held;
        ~SetUpScope() { held.reset(); }
    } scope {m_setUpDatabase};
    m_setUpDatabase = db;
    {
        TempSessionScope session;
        CheckTables({QVariant(false), QVariant(db->folder())});
    }

    if (!m_prgTable)
        CreateTableObject();
    if (m_prgTable->isOpen())
        m_prgTable->close();
    m_prgTable->setTableName(PrgTableName());
    return existed;
}

void tEcrPrg::createDefinedTable(kwa::db::Database &db)
{
    kwa::db::TableDef def;
    def.name = PrgTableName();
    DefineTable(def);
    db.createTable(def);
}

namespace {

// Writes the default rows into the program's open table when it holds no
// row. The count and the rows go in one transaction, which the writers of
// the folder (the PCs of a server, by the name) take in turns: of two
// programs that found the table missing at once, the second finds the first
// one's rows.
void FillDefaultsOnce(tEcrPrg &prg, kwa::db::Table &table)
{
    kwa::db::Database &db = *table.database();
    kwa::db::Transaction transaction(db);
    db.serializeOn(QStringLiteral("Default rows of ") + prg.PrgTableName());
    kwa::db::Query count(table.database(),
        QStringLiteral("SELECT count(*) FROM %1")
            .arg(kwa::db::Query::quoteIdentifier(db.storedName(prg.PrgTableName()))));
    count.open();
    const qint64 rows = count.field(0).asInt64();
    count.close();
    if (rows == 0)
        prg.FillDefaultRecords(table);
    transaction.commit();
}

} // namespace

void tEcrPrg::OpenTable(kwa::db::Table *&table)
{
    checkProgramId();

    if (m_prgTable && m_tableReady) {
        m_prgTable->events().afterPost = nullptr;
        m_prgTable->events().afterDelete = nullptr;
        // Opening moves to the first row.
        if (!m_prgTable->isOpen())
            m_prgTable->open();
        else
            m_prgTable->first();
        table = m_prgTable;
        return;
    }

    std::shared_ptr<kwa::db::Database> db;
    const bool existed = setUpTable(db);

    bool opened = false;
    try {
        m_prgTable->open();
        opened = true;
    } catch (const kwa::db::EDBEngineError &) {
        // A table that is there but cannot be opened (locked by another
        // program, damaged) is never replaced: its rows would be lost. Its
        // engine error reaches the caller.
        if (db->tableExists(PrgTableName()))
            throw;
    }
    bool filled = false;
    if (opened) {
        if (!existed) {
            FillDefaultsOnce(*this, *m_prgTable);
            filled = true;
        }
    } else {
        createDefinedTable(*db);
        m_prgTable->open();
        FillDefaultsOnce(*this, *m_prgTable);
        filled = true;
    }
    // Opening moved to the first row; the default rows moved on.
    if (filled)
        m_prgTable->first();
    m_tableReady = true;
    table = m_prgTable;
}

bool tEcrPrg::setUpTableForReceive()
{
    checkProgramId();

    if (m_prgTable && m_tableReady) {
        // As OpenTable does: rows written into it run no handlers of a window
        // that has closed.
        m_prgTable->events().afterPost = nullptr;
        m_prgTable->events().afterDelete = nullptr;
        if (m_prgTable->isOpen())
            m_prgTable->close();
        return false;
    }

    std::shared_ptr<kwa::db::Database> db;
    bool owed = !setUpTable(db);
    // Not made by the check (nothing described to check): made from its
    // definition, as OpenTable does when the table cannot be opened.
    if (!db->tableExists(PrgTableName())) {
        createDefinedTable(*db);
        owed = true;
    }
    m_tableReady = true;
    return owed;
}

void tEcrPrg::fillOwedDefaults() noexcept
{
    // Best effort: the receive that failed reaches the caller in any case.
    try {
        TableCloser closer(m_prgTable);
        if (!m_prgTable->isOpen())
            m_prgTable->open();
        // Rows written meanwhile (another program, another PC) are kept.
        FillDefaultsOnce(*this, *m_prgTable);
    } catch (...) { }
}


void tEcrPrg::WriteTransferFile(TWorkFile &file, bool newFile)
{
    // Everything goes to a staged copy of the file; only a complete write
    // (this program and the programs linked after it) replaces the file.
    TWorkFileStage stage(file, !newFile);

    TRecBuffer buffer {};
    int32_t oldCount = 0;
    if (newFile) {
        file.Create();
        BlkNo = 0;
        file.WriteCount(BlkNo);
        BlkLen = 0;
    } else {
        file.OpenReadWrite();
        oldCount = file.ReadCount();
        if (oldCount < 0)
            throw EInOutError(
                QStringLiteral("Work file %1: damaged block count %2").arg(file.FileName()).arg(oldCount));
        BlkLen = 0;
        if (oldCount > 0) {
            qint64 lastStart = file.Position();
            QByteArray block;
            for (int32_t i = 0; i < oldCount; ++i) {
                lastStart = file.Position();
                file.ReadBlock(block);
            }
            buffer.fill(0);
            std::copy(block.cbegin(), block.cend(), buffer.begin());
            BlkLen = int32_t(block.size());
            file.Seek(lastStart);
            BlkNo = oldCount - 1;
        } else {
            BlkNo = 0;
        }
    }

    kwa::db::Table *table = nullptr;
    OpenTable(table);
    {
        TableCloser closer(table);
        bool wrote = false;
        do {
            EncodeBlock(buffer, BlkNo, *table, BlkLen);
            if (BlkLen > 0) {
                file.WriteBlock(reinterpret_cast<const char *>(buffer.data()), BlkLen);
                buffer.fill(0);
                wrote = true;
            }
        } while (BlkLen != 0);
        // A rewritten last block that came out shorter than the one it
        // replaced must not leave the old block's tail behind the new end.
        if (wrote && file.Position() < file.Size())
            file.Truncate();
        file.WriteCount(std::max(BlkNo, oldCount));
        file.Close();
    }
    AfterWriteTransfer(file);
    stage.Commit();
    SetLastSnt(QDateTime::currentDateTime());
}

void tEcrPrg::AfterWriteTransfer(TWorkFile &) { }

void tEcrPrg::ReadTransferFile(TWorkFile &file)
{
    try {
        readTransferFile(file);
    } catch (...) {
        // The rollback may also have undone the creation of the table: check
        // it again at the next open.
        m_tableReady = false;
        file.Close();
        throw;
    }
    SetLastSvd(QDateTime::currentDateTime());
}

void tEcrPrg::NoteNotSentBack(const QString &field, const QString &place, const QString &shown, const QByteArray &got,
    const QString &sent, bool emptyPlace)
{
    if (!NotesNotSentBack())
        return;
    const QString program = PrgName();
    for (TWorkFile::TNotSentBack &entry : m_receiving->NotSentBack) {
        if (!entry.noField && entry.program == program && entry.field == field && entry.emptyPlace == emptyPlace) {
            ++entry.records;
            return;
        }
    }
    m_receiving->NotSentBack.append(
        TWorkFile::TNotSentBack {program, field, place, shown, got, sent, 1, emptyPlace, false, {}, false});
}

void tEcrPrg::NoteNoFieldBytes(const QString &offsets, const QString &place, const QByteArray &got,
    const QString &sent, const QByteArray &bits, bool unread)
{
    if (!NotesNotSentBack())
        return;
    const QString program = PrgName();
    for (TWorkFile::TNotSentBack &entry : m_receiving->NotSentBack) {
        if (entry.noField && entry.program == program && entry.field == offsets
            && entry.bits.isEmpty() == bits.isEmpty() && entry.unread == unread) {
            ++entry.records;
            return;
        }
    }
    m_receiving->NotSentBack.append(TWorkFile::TNotSentBack {
        program, offsets, place, QString(), got, sent, 1, false, true, bits, unread});
}

void tEcrPrg::NoteLeftOut(qint64 place, const QString &why)
{
    if (!NotesNotSentBack())
        return;
    const QString program = PrgName();
    for (TWorkFile::TLeftOut &entry : m_receiving->LeftOut) {
        if (entry.program == program) {
            // The places stay apart: a kept record between two left out
            // is no place left out.
            const auto at = std::lower_bound(entry.places.begin(), entry.places.end(), place);
            if (at == entry.places.end() || *at != place)
                entry.places.insert(at, place);
            return;
        }
    }
    m_receiving->LeftOut.append(TWorkFile::TLeftOut {program, {place}, why});
}

void tEcrPrg::readTransferFile(TWorkFile &file)
{
    struct Receiving
    {
        TWorkFile *&at;
        TWorkFile *was;
        ~Receiving() { at = was; }
    } receiving {m_receiving, std::exchange(m_receiving, &file)};
    // The outermost receive of a chain stages it; the linked programs
    // (AfterReadTransfer) stage into the same and are written with it.
    std::unique_ptr<TTransferStaging> ownStaging;
    if (!file.Staging) {
        ownStaging = std::make_unique<TTransferStaging>();
        file.Staging = ownStaging.get();
    }
    // Leaving without the commit, the chain's finishing steps learn that
    // nothing was written.
    struct DetachStaging
    {
        TWorkFile &file;
        TTransferStaging *own;
        bool finished = false;
        ~DetachStaging()
        {
            if (!own)
                return;
            file.Staging = nullptr;
            if (!finished) {
                try {
                    own->Finish(false);
                } catch (...) { }
            }
        }
    } detach {file, ownStaging.get()};
    TTransferStaging &staging = *file.Staging;

    file.OpenRead();
    const int32_t count = file.ReadCount();

    // The table is checked (made when missing) but not opened: the commit
    // opens it to write. A table made now would be given its default rows,
    // only to have them replaced by the received ones in the commit: they
    // are written only when the receive fails (see fillOwedDefaults).
    bool defaultsOwed = false;
    RetryWhileBusy([&] { defaultsOwed = setUpTableForReceive(); });
    if (defaultsOwed) {
        staging.AddFinish([this](bool committed) {
            if (!committed)
                fillOwedDefaults();
        });
    }
    kwa::db::Table *table = m_prgTable;
    BlkNo = 0;
    const std::shared_ptr<kwa::db::Database> db = table->database();

    // Decoded into a staged table of the same definition;
    // the real table is emptied and filled in one short transaction once the
    // whole chain has decoded, so a failed receive leaves the old rows.
    std::unique_ptr<kwa::db::Table> staged = staging.StageTable(db->tableDef(PrgTableName()));
    {
        // The staged table stays open for the commit's copy (it reads from
        // the first row whatever the cursor's position); it closes there or
        // when the staging ends.
        kwa::db::Transaction stagingTransaction(*staging.Database());
        std::unique_ptr<TSaveProgressScope> progress;
        if (count > 1) {
            progress = std::make_unique<TSaveProgressScope>();
        }

        TRecBuffer buffer {};
        QByteArray block;
        // Decoded without letting messages run: a decode nested in the
        // dispatch of another's could only end after that one.
        for (;;) {
            if (file.AtEnd()) {
                BlkLen = 0;
            } else {
                BlkLen = file.ReadBlock(block);
                buffer.fill(0);
                std::copy(block.cbegin(), block.cend(), buffer.begin());
                ++BlkNo;
                if (progress)
                    progress->SetPercent(std::min(100, int(qint64(BlkNo) * 100 / count)));
            }
            if (BlkLen > 0) {
                try {
                    DecodeBlock(*staged, buffer);
                } catch (const kwa::db::EDBEngineError &e) {
                    throw ReceiveStoreError(e, staged->tableName());
                }
            }
            if (BlkLen == 0 && file.AtEnd())
                break;
        }
        progress.reset();
        file.Close();
        stagingTransaction.commit();
    }
    kwa::db::Table *rows = staged.get();
    const QString tableName = PrgTableName();
    staging.AddWrite(db, [db, table, rows, tableName] {
        TableCloser closer(table);
        table->close();
        db->emptyTable(tableName);
        table->open();
        rows->open();
        TableCloser stagedCloser(rows);
        CopyStagedRows(*rows, *table);
    });
    staging.Keep(std::move(staged));
    AfterReadTransfer(file);
    if (ownStaging) {
        ownStaging->Commit();
        detach.finished = true;
    }
    file.Close();
    if (ownStaging)
        ownStaging->Finish(true);
}

void tEcrPrg::AfterReadTransfer(TWorkFile &) { }

ERecMismatch tEcrPrg::ReceiveStoreError(const kwa::db::EDBEngineError &error, const QString &stagedName) const
{
    // The staged table is this program's own business: the user learns of
    // the program and of what the register sent.
    const QString where = QStringLiteral("\"%1\", block %2: ").arg(PrgName()).arg(BlkNo);
    const QString kept = QStringLiteral(" The table was left as it was.");
    if (error.code() == kwa::db::ErrKeyViolation)
        return ERecMismatch(where
            + QStringLiteral("a record has the number of a record received before; the register sent more "
                             "records than the table takes.")
            + kept);
    QString cause = error.message();
    cause.replace(stagedName, PrgTableName(), Qt::CaseInsensitive);
    return ERecMismatch(where + cause + kept);
}

void tEcrPrg::Maintain()
{
    kwa::db::Table *table = nullptr;
    OpenTable(table);
    TableCloser closer(table);

    m_maintSource.reset();
    m_maintSource = std::make_unique<tEcrPrgMaint>(*this, table);
    m_maintSource->SetEnabled(true);
    m_maintSource->SetAutoEdit(true);

    // No window: a class without one, or a program without its window layer.
    std::unique_ptr<TModalWindow> window = CreateMaintForm(MaintFormClass(), *this, *table, *m_maintSource);
    if (!window) {
        kwa::ui::showMessage(QStringLiteral("Not Implemented"));
        return;
    }
    window->SetCaption(PrgName());
    m_maintSource->SetWindow(window.get());
    // The source may be replaced while the window is up (another Maintain).
    struct WindowReset
    {
        QPointer<tEcrPrgMaint> source;
        ~WindowReset()
        {
            if (source)
                source->SetWindow(nullptr);
        }
    } reset {m_maintSource.get()};
    window->Exec();
}

bool tEcrPrg::MntPrgOpts()
{
    return ExecuteOptionsForm(OptionsFormClass(), *this, PrgName());
}

// --- Stored body ---------------------------------------------------------------

void WritePrgObject(const TObject *object, TObjectWriter &writer)
{
    const auto *prg = static_cast<const tEcrPrg *>(object);
    writer.WriteString(prg->TablePrefix());
    writer.WriteDateTime(prg->LastMod());
    writer.WriteDateTime(prg->LastSvd());
    writer.WriteDateTime(prg->LastSnt());
    for (int i = 0; i < 10; ++i)
        writer.WriteExtended(Int64ToExtended(prg->GetWideOption(i)));
    for (int i = 0; i < 10; ++i)
        writer.WriteInteger(prg->GetOption(i));
}

void ReadPrgObject(TObject *object, TObjectReader &reader)
{
    auto *prg = static_cast<tEcrPrg *>(object);
    prg->SetOwner(CurrentEcr);
    // The ID as stored: it is checked where it names a table (OpenTable).
    prg->LoadTablePrefix(reader.ReadString());
    prg->SetLastMod(reader.ReadDateTime());
    prg->SetLastSvd(reader.ReadDateTime());
    prg->SetLastSnt(reader.ReadDateTime());
    for (int i = 0; i < 10; ++i) {
        if (reader.NextValue() == vtExtended)
            prg->SetWideOption(i, ExtendedToInt64(reader.ReadExtended()));
        else
            prg->SetWideOption(i, 0);
    }
    for (int i = 0; i < 10; ++i)
        prg->SetOption(i, reader.ReadInteger());
}

void RegisterPrgStreamable(const TClassRef &cls)
{
    RegisterStreamable(cls, {ReadPrgObject}, {WritePrgObject});
}

void RegisterEcrPrgClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterPrgStreamable(tEcrPrg::StaticClass());
}
