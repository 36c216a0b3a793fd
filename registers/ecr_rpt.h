#pragma once

#include "registers/ecr_fnct.h"
#include "registers/form_factories.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

class TObjectReader;
class TTransferStaging;
class TObjectWriter;
class TReportBlockDecode;
class TWorkFile;

namespace kwa::db {
class Table;
struct TableDef;
} // namespace kwa::db

// What a poll-index row records of the machine that polled a report.
struct TPollMachineIdentity
{
    QString MachineId;
    int32_t StoreNumber = 0;
    int32_t MachineNumber = 0;
};

// Implemented by the register driver (tEcr) that owns the report objects: the
// identity of the machine that owns the driver in turn. AddPollRow reaches it
// through the report's owner; a report whose owner does not implement it, or
// whose driver has no machine, writes an empty machine id and zero numbers.
class IPollDriver
{
public:
    virtual ~IPollDriver();
    // False when the driver belongs to no machine.
    virtual bool PollMachineIdentity(TPollMachineIdentity &identity) const = 0;
};

// The base of every report that can be polled from a register.
//
// Each poll of a report becomes one row of the poll index "AllPolls" (keyed by
// the auto-increment "Poll Id") and any number of rows of the report's own
// table, each carrying that poll id. Both tables live in the database of the
// data alias (DataBaseName), so a poll's rows commit together.
//
// The poll index's table object is `tblAllPolls` of the one data module
// TdmAllPolls (form_factories.h); OpenAllPolls makes it and opens it.
//
// The owner is the register driver (see IPollDriver); it does not own the
// object. Everything here runs on the program's one thread; the long steps
// (decoding a poll, opening tables) dispatch window messages while they run.
class tEcrRpt : public tEcrFnct
{
    KWA_OBJECT(tEcrRpt, tEcrFnct)

public:
    explicit tEcrRpt(TObject *owner = nullptr);
    ~tEcrRpt() override;

    // "Poll Id" of the poll-index row of the poll being (or last) read; 0 when
    // this object holds none (before a read, and after a read that failed or
    // a DeletePollRow).
    int32_t CurPollId = 0;
    // Kept exactly as stored; no operation changes it.
    TDateTime LastRead;
    // The poll action's options, copied in before a read.
    bool PrintAfterRead = false;
    bool ExportAfterRead = false;
    // Carried along a report chain; nothing here reads it.
    bool AppendExport = false;
    // Export file of the poll action; empty: ask at export time.
    QString ExportFileName;

    // The lists the poll browser's consolidation uses: grouping fields,
    // selected fields, summed fields; none (nullopt) in the base. C++ cannot
    // reach a subclass's override from the base constructor, so the three
    // setters below run on first use of any of the lists, in the order
    // SetSQLGroupList, SetSQLSumFieldsList, SetSQLFieldsList.
    const std::optional<QStringList> &SQLGroupList();
    const std::optional<QStringList> &SQLFieldsList();
    const std::optional<QStringList> &SQLSumFieldsList();

    // Appends this poll's row to the poll index: "EcrRptClass" the class name,
    // "Report Name" RptName, "EcrClass" the driver's class name, "Poll Date"
    // now, and the machine's id, store and machine numbers (IPollDriver);
    // posts it and keeps its "Poll Id" in CurPollId.
    virtual void AddPollRow();
    // Report code sent after the read command (0 in the base).
    virtual uint8_t RptCode() const;
    // Display name ("Undefined" in the base).
    virtual QString RptName() const;
    // Option window of MntRptOpts (TfmEcrRptOptNone in the base).
    virtual TOptionsFormClass OptionsFormClass() const;
    // Report form that Present builds (none in the base).
    virtual TReportFormClass ReportFormClass() const;

    // The report table's description for the table check: the name
    // (TableName + ".DB"; the report table has no program ID), fields and
    // indexes. The base gives only the name: a description without fields is
    // not checked (the class has no table of its own).
    virtual kwa::db::TableDef DescribeTable() const;
    // Runs the table check of the report table. The arguments are a Boolean
    // (else Exception "CheckTables invalid parameter") and the database to
    // check in (a folder or database name). Answers the result text; a
    // non-empty text is shown in a message box, not raised. A pass is
    // remembered as CheckTableStructure tells.
    virtual QString CheckTables(const QVariantList &arguments);

    // The poll index that this object's poll rows go to: while a transfer
    // file is decoded, the staged poll index of the decode (ReadTransferFile),
    // otherwise tblAllPolls of the data module, opened (OpenAllPolls).
    // Decoders reach the poll index through it.
    kwa::db::Table &PollIndexTable();

    // Removes the poll this object holds (CurPollId): its rows in the report
    // table and then its poll-index row, in one transaction. Nothing is
    // deleted when CurPollId is 0 or names no row of this class. Closes the
    // poll index afterwards (the next OpenAllPolls checks and opens it again)
    // and clears CurPollId.
    virtual void DeletePollRow();
    // Decodes one received block (BlkNo and BlkLen set) into the report
    // table; nothing in the base. The first block makes the poll row through
    // AddPollRow.
    virtual void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer);

    // Decodes a received work file into the poll index and the report table,
    // all or nothing. The decoding lets window messages run, so it holds no
    // transaction of the data folder: DecodeBlock writes into a staged table
    // of the same definition and AddPollRow into a staged poll index (see
    // transfer_staging.h). When every block has decoded, the staged rows are
    // written into the real tables in one short transaction that lets no
    // message run; the poll-index rows get their ids then, consecutive for a
    // whole chain (AfterReadTransfer's members decode into the same staging
    // and are written in the same transaction), and the report rows' "Poll
    // Id" follow them. A member whose blocks fail writes nothing; CurPollId
    // is then 0. Afterwards it runs the automatic export and print the poll
    // action asked for:
    //  - export (ExportAfterRead, after a successful decode only), unless the
    //    class name contains "tEcrRptKwa3000Financial" or "tEcrRptKwa3000Fncl"
    //    (ignoring case); AllPollsExportFile becomes ExportFileName except for
    //    the sub-reports of the clock punch and time period chains, which write
    //    into the file their head named;
    //  - AfterReadTransfer, also after a failure;
    //  - print (PrintAfterRead, only when nothing raised), unless the class is
    //    a part of the financial chain (class name containing
    //    "tEcrRptKwa3000Memo", "...Receipts", "...Rcpts", "...Sales" but not
    //    "...SalesLabor", "...SysBal" or "...TblSrvc"): ReportZeroSkip from
    //    "Reports"/"Zero Skip" (default true), then Present(true, CurPollId).
    // The first error raised passes on after the finishing steps.
    virtual void ReadTransferFile(TWorkFile &file);
    // Stores a received work file whose blocks `blocks` has decoded as they
    // came in (BeginBlockDecode): the same as ReadTransferFile, except that
    // the blocks are not decoded again: what is left is the write of the
    // decoded rows, the export, the chain hook and the print. A decode that
    // does not cover the file as it stands (another count or size), or none,
    // makes it decode the file as ReadTransferFile does. A block that failed
    // to decode fails the store with its error, as decoding the file would.
    void ReadDecodedTransferFile(TWorkFile &file, std::unique_ptr<TReportBlockDecode> blocks);
    // Starts decoding a report that is being received: the blocks are
    // handed to the answer one by one, in the order they are stored in the
    // work file, the first one (the poll header) included; the decode's rows
    // grow as its blocks come. Null when the report cannot be decoded that way
    // (ChainsTransferFile).
    std::unique_ptr<TReportBlockDecode> BeginBlockDecode();
    // Run after the file was decoded (also after a failure); nothing in the
    // base. The Kwa 3000 reports let the next report of a chain read it.
    virtual void AfterReadTransfer(TWorkFile &file);
    // Shows (print false) or prints a stored poll through the report form:
    // "ReportFormClass is NIL." without a form; "No Data Available" with the
    // poll id when the poll is not in the poll index; "No Data Available"
    // when the report table has no row of it. Errors while making the form pass to the caller.
    virtual void Present(bool print, int32_t pollId);

    // Shows the option window modally with RptName as caption; true when it
    // closed with OK, and at once when the class has none.
    bool MntRptOpts();

    // Makes the poll index ready: the data module and its tblAllPolls, the
    // table checked (a non-empty result text is raised), created when it
    // cannot be opened, and opened. Nothing when it is open already.
    void OpenAllPolls();
    // A table object on this report's table, opened: checked first
    // (CheckTables), then opened and closed, backed up into the "Backup"
    // folder of the data folder at its first opening of a day
    // (report_backup.h; failures ignored) and opened again. When it
    // cannot be opened, shows "The table <name> has been corrupted.  Please
    // report this error to ..." and answers it closed; a database server
    // that cannot be reached (ErrIo) raises its error instead.
    std::unique_ptr<kwa::db::Table> OpenRptTable();

    // The poll index: the definition it is created with (indexes primary,
    // "Report Name", "Poll Date", "Ecr Date", "Machine Id") and the
    // description it is checked against (named "AllPolls.DB"; indexes
    // primary, "Machine Id", "Ecr Date", "Poll Date", "Report Name").
    static kwa::db::TableDef AllPollsDefinition();
    static kwa::db::TableDef AllPollsDescription();
    // Checks the poll index in a database (folder or name); the result text.
    static QString CheckAllPolls(const QString &databaseName);

protected:
    // True when AfterReadTransfer lets further reports read the same file
    // (a report chain); such a report is decoded from the whole file when it
    // is stored, never block by block. False in the base.
    virtual bool ChainsTransferFile() const;
    // True when the first block of the work file is the poll header, which
    // makes the poll-index row: a work file whose first block is empty, or
    // that has no block, then fails its read with ERecMismatch and stores
    // nothing. False in the base.
    virtual bool FirstBlockMakesPollRow() const;
    // Sets the fields of the poll-index row (the current row of `polls`, in
    // edit mode) that its decode stamps with the time: "Poll Date". A poll
    // decoded block by block is stamped again when it is stored, as if its
    // header had been decoded then.
    virtual void StampPollRow(kwa::db::Table &polls, const QDateTime &now);

    virtual void SetSQLGroupList();
    virtual void SetSQLFieldsList();
    virtual void SetSQLSumFieldsList();

    std::optional<QStringList> m_SQLGroupList;
    std::optional<QStringList> m_SQLFieldsList;
    std::optional<QStringList> m_SQLSumFieldsList;

private:
    friend class TReportBlockDecode;
    class PollTransaction;
    struct Decode;
    void EnsureSQLLists();
    // The steps of ReadTransferFile: the tables made ready and staged, one
    // block decoded into them, and what follows the last block (the write,
    // the export, the chain hook, the print).
    void BeginDecode(Decode &decode, TTransferStaging &staging);
    void DecodeNextBlock(Decode &decode, const char *data, int32_t length);
    void EndRead(TWorkFile &file, Decode &decode, std::unique_ptr<TTransferStaging> ownStaging);
    // Deletes the report rows and then the poll-index row of a poll of this
    // class, together.
    void RemovePoll(int32_t pollId);
    void AutoExport();
    bool PrintsAfterRead() const;

    bool m_sqlListsSet = false;
    // The report table of the polls decoded so far, kept open (its
    // statements prepared) for the next poll while it stands on the data
    // folder and its backup of the day is made; see PollRptTable.
    std::shared_ptr<kwa::db::Table> m_pollTable;
    // The data folder given is the one DataBaseName finds now, looked up
    // once for both tables of a poll.
    std::shared_ptr<kwa::db::Table> PollRptTable(const QString &folder);
    void OpenAllPolls(const QString &folder);
    // The staged poll index while ReadTransferFile decodes; null otherwise.
    kwa::db::Table *m_stagedPolls = nullptr;
    // Tells the steps left for after a chain's commit whether this object
    // still lives.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

// A received report decoded block by block while its blocks come in, so
// that storing it (tEcrRpt::ReadDecodedTransferFile) has only the
// write left. Made by tEcrRpt::BeginBlockDecode; the blocks are handed to
// AddBlock in the order they are stored in the work file. The rows go into a
// staging of the decode's own (transfer_staging.h), each block in a short
// transaction of its own: nothing stays open between blocks. The first
// block that fails to decode is kept as the failure the store raises; the
// blocks after it are not decoded. Freeing the object drops all it decoded.
// The report must outlive the object; nothing is decoded once it is gone.
// AddBlock never waits: tables a busy data folder keeps from being made
// ready leave the decoding to the store.
//
// Everything runs on the program's one thread.
class TReportBlockDecode
{
public:
    ~TReportBlockDecode();
    TReportBlockDecode(const TReportBlockDecode &) = delete;
    TReportBlockDecode &operator=(const TReportBlockDecode &) = delete;

    // Decodes the next block of the work file (its bytes as stored).
    void AddBlock(const QByteArray &block);
    // Blocks handed so far.
    int32_t Blocks() const;
    // True once a block has failed.
    bool Failed() const;

    // How many decodes exist in the program.
    static int Live();

private:
    friend class tEcrRpt;
    explicit TReportBlockDecode(tEcrRpt &report);

    tEcrRpt &m_report;
    std::weak_ptr<int> m_alive;
    std::unique_ptr<TTransferStaging> m_staging;
    std::unique_ptr<tEcrRpt::Decode> m_decode;
};

// The stored body of a report object: LastRead, the ten wide options (tagged
// floats) and the ten integer options. The reader leaves a wide option 0 when
// its value is not a tagged float (records written before they existed).
void WriteRptObject(const TObject *object, TObjectWriter &writer);
void ReadRptObject(TObject *object, TObjectReader &reader);

// Registers a report class with the report body procedures (every report
// class does this once at start-up).
void RegisterRptStreamable(const TClassRef &cls);
// Registers tEcrRpt; further calls do nothing.
void RegisterEcrRptClasses();

// The text after "Please report this error to " in the corrupted-table
// message.
QString ReportSupportContact();
