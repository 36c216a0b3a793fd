#pragma once

#include "registers/ecr_fnct.h"
#include "registers/form_factories.h"

#include <QDateTime>
#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>

class TObjectReader;
class TObjectWriter;
class TWorkFile;
class tEcrPrg;

namespace kwa::db {
class Database;
class EDBEngineError;
class Table;
struct TableDef;
} // namespace kwa::db

// Capabilities of a program table.
enum tEcrPrgCaps : uint8_t
{
    EcrPrgSend = 1,
    EcrPrgReceive = 2,
    EcrPrgMaint = 4,
    EcrPrgNotSendAll = 8,
};
Q_DECLARE_FLAGS(tEcrPrgCapSet, tEcrPrgCaps)
Q_DECLARE_OPERATORS_FOR_FLAGS(tEcrPrgCapSet)

// The run-time error of calling an operation that the class has not
// implemented: "Abstract Error".
KWA_DECLARE_EXCEPTION(EAbstractError, Exception)

// A program ID that may not become part of a table name. The message names the
// ID and the characters allowed.
KWA_DECLARE_EXCEPTION(EInvalidProgramId, Exception)

// The data source of a program's maintenance window: the table it shows, with
// the window it showed and the program that made it. Made by tEcrPrg::Maintain
// and kept as the program's MaintSource until the next Maintain or the end of
// the program object.
class tEcrPrgMaint : public QObject
{
    Q_OBJECT

public:
    tEcrPrgMaint(tEcrPrg &program, kwa::db::Table *dataSet, QObject *parent = nullptr);
    ~tEcrPrgMaint() override;

    tEcrPrg &Program() const { return m_program; }
    kwa::db::Table *DataSet() const { return m_dataSet; }
    void SetDataSet(kwa::db::Table *dataSet) { m_dataSet = dataSet; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    // A data-aware control puts the table into edit mode when the user types.
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }
    // The maintenance window shown through this source while it is up; null
    // before and after.
    TModalWindow *Window() const { return m_window; }
    void SetWindow(TModalWindow *window) { m_window = window; }

private:
    tEcrPrg &m_program;
    kwa::db::Table *m_dataSet;
    TModalWindow *m_window = nullptr;
    bool m_enabled = true;
    bool m_autoEdit = true;
};

// A program object: one programming table of the register (items, function
// keys, tax tables, ...). It owns the table in which the table's rows are kept
// on the PC, opens it on demand (checking its structure first and creating it
// when missing), writes it into a work file as register blocks for sending,
// reads received blocks back into it, and shows its maintenance window.
// Concrete tables are subclasses; they fill in the virtual slots below.
//
// Table naming: the table is "<TablePrefix>.<TableName>" in the programming
// database ("ProgDatabase", a folder under the data alias). All machines whose
// programs carry the same program ID therefore share their tables.
//
// Program IDs become part of table names, so SetTablePrefix accepts only IDs of
// letters, digits, blanks, "-" and "_" (IsSafeProgramId); anything else raises
// EInvalidProgramId and keeps the old ID.
//
// Block transfer contract with the subclasses (see WriteTransferFile and
// ReadTransferFile): EncodeBlock, EncodeRecord and DecodeBlock signal a failure
// by raising. A failure is never to be turned into an early end of the table:
// the transfer as a whole then fails and nothing of it is kept.
//
// The owner (a register driver) lists the object; copies are made for actions
// and dialogs through the object record (registered by RegisterEcrPrgClasses /
// RegisterPrgStreamable). Everything runs on the program's one thread.
class tEcrPrg : public tEcrFnct
{
    KWA_OBJECT(tEcrPrg, tEcrFnct)

public:
    explicit tEcrPrg(TObject *owner = nullptr);
    // Closes and frees the table object, ignoring failures there.
    ~tEcrPrg() override;

    // Opens the programming database when needed and answers its name
    // ("ProgDatabase").
    QString DataBaseName() const override;

    // Stored date-times, kept exactly as stored; 0 is "never" (an invalid
    // QDateTime converts to it).
    TDateTime LastMod() const { return m_lastMod; }
    void SetLastMod(TDateTime value) { m_lastMod = value; }
    // When the table was last received from the register and saved.
    TDateTime LastSvd() const { return m_lastSvd; }
    void SetLastSvd(TDateTime value) { m_lastSvd = value; }
    // When the table was last written for sending to the register.
    TDateTime LastSnt() const { return m_lastSnt; }
    void SetLastSnt(TDateTime value) { m_lastSnt = value; }

    // The program ID as set; empty reads as "Default" (TablePrefix).
    QString Prefix() const { return m_prefix; }
    // Stores a changed ID. Raises EInvalidProgramId, keeping the old ID, for an
    // ID with other characters than letters, digits, blanks, "-" and "_".
    // Closes the table object when the ID changes, so that the next OpenTable
    // finds the table of the new ID.
    void SetTablePrefix(const QString &prefix);
    // Takes an ID as stored, whatever its characters: a stored ID is never
    // lost. OpenTable refuses one that cannot name a table.
    void LoadTablePrefix(const QString &prefix);
    // True for the empty ID and for IDs made only of ASCII letters, digits,
    // blanks, "-" and "_".
    static bool IsSafeProgramId(const QString &id);

    // The data source made by the last Maintain, or null.
    tEcrPrgMaint *MaintSource() const { return m_maintSource.get(); }
    // The table object, made by the first OpenTable (CreateTableObject), or null.
    kwa::db::Table *PrgTable() const { return m_prgTable; }

    // The table's name in the programming database: TablePrefix + "." + TableName.
    QString PrgTableName() const;
    // The programming database, for the table object CreateTableObject makes:
    // the one OpenTable has just opened while it runs, else opened by its
    // name (DataBaseName).
    std::shared_ptr<kwa::db::Database> PrgDatabase() const;

    // --- Virtual slots (base values in brackets) --------------------------

    // [0] bytes of a block's data that are not this program's records.
    virtual int BlockExtraBytes() const;
    // [32767] last block number this program decodes.
    virtual int LastBlock() const;
    // [1] first block number of this program.
    virtual int FirstBlock() const;
    // [0] offset of this program's first record within a block's data.
    virtual int RecordOffset() const;
    // [1] rows written into a new table by FillDefaultRecords.
    virtual int DefaultRecCount() const;
    // [none] print layout and detail window of the table.
    virtual TPrintFormClass PrintFormClass() const;
    virtual TDetailFormClass DetailFormClass() const;
    // [none] maintenance window shown by Maintain.
    virtual TMaintFormClass MaintFormClass() const;
    // [1] records per block.
    virtual int16_t MaxRecsInBlk() const;
    // [TfmEcrRptOptNone] option window of MntPrgOpts.
    virtual TOptionsFormClass OptionsFormClass() const;
    // The program ID: Prefix, or "Default" when it is empty.
    virtual QString TablePrefix() const;
    // [send, receive, maintain]
    virtual tEcrPrgCapSet PrgCapSet() const;
    // [0] program code the link sends after its program command.
    virtual uint8_t PrgCode() const;
    // ["Undefined"] display name.
    virtual QString PrgName() const;
    // Makes the table object owned by the program (on the programming
    // database, named PrgTableName). Classes with a data module put the
    // module's table there instead (SetPrgTable).
    virtual void CreateTableObject();
    // [none] class of a program written after this one into the same work file.
    virtual const TClassRef *LinkedPrgClass() const;
    // Writes one record (the table's current row) at `position` and moves
    // `position` past it. Raises EAbstractError in the base.
    virtual void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int recordIndex, int &position);
    // [nothing] judges the table's current row before it is encoded: raises
    // EFieldOverflow naming the field of a value its field's rule refuses.
    virtual void CheckRecord(kwa::db::Table &table);
    // [nothing] builds the next outgoing block in `buffer`; sets `blkLen` to 0
    // when the table is exhausted. Raises on any failure (see above).
    virtual void EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen);
    // [nothing] decodes one received block (BlkNo, BlkLen are set) into rows.
    virtual void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer);
    // [nothing] fills a new table with its default rows.
    virtual void FillDefaultRecords(kwa::db::Table &table);
    // [nothing] the table's field and index definitions (used to create the
    // table when it cannot be opened). `table.name` is set on entry.
    virtual void DefineTable(kwa::db::TableDef &table);
    // [only the name] the description handed to the table check: name
    // (PrgTableName), fields and indexes. A description without fields is not
    // checked.
    virtual kwa::db::TableDef DescribeTable();
    // Runs the table check. The first argument must be a Boolean, else
    // Exception "CheckTables invalid parameter"; the second is the database's
    // folder (OpenTable's: the database it has just opened). A non-empty result of the
    // check is raised as an Exception with that text. When the check cannot be
    // prepared, the message "Unable to Load " + the reason is shown and nothing
    // is raised. A table that passed before, in a database whose structure
    // nobody has changed since, is neither prepared for nor checked again
    // (TableCheckPassed).
    virtual void CheckTables(const QVariantList &arguments);
    // Writes the table as blocks into the work file (bound to its name by
    // the caller): a new file, or appended after the blocks that another
    // program wrote (the last block is written again with this program's
    // records added). The writing is staged (TWorkFileStage): when anything
    // raises, the exception reaches the caller and the file is left exactly
    // as it was before the call, never as a shorter file that looks whole.
    // The file is closed on return.
    virtual void WriteTransferFile(TWorkFile &file, bool newFile);
    // [nothing] hook run after the table was written (the chain of linked
    // programs appends itself here). Runs inside the stage of the write.
    virtual void AfterWriteTransfer(TWorkFile &file);
    // Replaces the table's rows with the rows decoded from the work file's
    // blocks. Emptying and decoding run in one transaction that is committed
    // only when everything (the linked programs included) succeeded; on any
    // failure it is rolled back, so the table keeps its old rows, and the
    // exception reaches the caller. Shows the "Save Progress" window when the
    // file holds more than one block. The file is closed on return.
    virtual void ReadTransferFile(TWorkFile &file);
    // [nothing] hook run after the blocks were decoded, inside the transaction.
    virtual void AfterReadTransfer(TWorkFile &file);
    // True while ReadTransferFile decodes: the decoders may then tell what a
    // send would write back as other bytes (NoteNotSentBack).
    bool NotesNotSentBack() const { return m_receiving != nullptr && m_notesQuiet == 0; }
    // During a receive: the field `field` of the record at `place` came as
    // the bytes `got`, is shown as `shown`, and a send would write `sent`
    // (other bytes, or a refusal). The work file keeps it for the receive's
    // log (TWorkFile::NotSentBack), one entry a field and kind of what is
    // sent: `emptyPlace` when the whole record goes out as the register's
    // empty place, so that records whose field goes out otherwise are never
    // told by its entry (nor it by theirs). Nothing otherwise.
    void NoteNotSentBack(const QString &field, const QString &place, const QString &shown, const QByteArray &got,
        const QString &sent, bool emptyPlace = false);
    // During a receive: the record at `place` came with the bytes `got` at
    // the `offsets` of the record that no field holds ("offset 31"), which
    // a send writes as `sent`; `bits`, where given, are the bits of them
    // that no field holds and came otherwise (the others are flags'), and
    // `unread` tells bytes of a record that the table's own decoder reads
    // and a send writes otherwise (TWorkFile::TNotSentBack). Kept as
    // NoteNotSentBack keeps its entries, one a program, offsets and kind.
    // Nothing otherwise.
    void NoteNoFieldBytes(const QString &offsets, const QString &place, const QByteArray &got,
        const QString &sent, const QByteArray &bits = {}, bool unread = false);
    // During a receive: the blank record the register sent at `place` was
    // not stored, for the reason `why`; the work file keeps it for the
    // receive's log (TWorkFile::LeftOut), one entry a program. Nothing
    // otherwise.
    void NoteLeftOut(qint64 place, const QString &why);
    // Shows the table's maintenance window (modal) through the
    // maintenance-window registry; without one, the message "Not Implemented".
    // The table is closed afterwards in any case.
    virtual void Maintain();

    // --- Non-virtual ------------------------------------------------------

    // Gives the caller the open table, on its first row. The first call checks
    // the table (creating it when missing) and fills a new table with its
    // default rows; later calls only reopen it and move to the first row. The
    // caller closes it when done; the table stays the program's.
    void OpenTable(kwa::db::Table *&table);
    // True when the option window closed with OK, or when the class has none.
    bool MntPrgOpts();

protected:
    // While one lives, the program's decoders tell the receive nothing
    // (NotesNotSentBack false): a record decoded only to read its values
    // (a blank record, a record judged before it is stored) is no record
    // the register sent.
    class QuietNotes
    {
    public:
        explicit QuietNotes(tEcrPrg &prg)
            : m_prg(prg)
        {
            ++m_prg.m_notesQuiet;
        }
        ~QuietNotes() { --m_prg.m_notesQuiet; }
        QuietNotes(const QuietNotes &) = delete;
        QuietNotes &operator=(const QuietNotes &) = delete;

    private:
        tEcrPrg &m_prg;
    };

    // For CreateTableObject of classes with a data module: a table object the
    // program uses but does not own. It must stand on the programming
    // database; OpenTable points it at PrgTableName.
    void SetPrgTable(kwa::db::Table *table);

private:
    // The work file being decoded by ReadTransferFile, or null.
    TWorkFile *m_receiving = nullptr;
    // QuietNotes alive.
    int m_notesQuiet = 0;
    void freeTable() noexcept;
    void readTransferFile(TWorkFile &file);
    // What the user learns of an engine error met while the received block
    // BlkNo was stored in the staged table `stagedName`: the program, the
    // block and the cause (a repeated record number: more records than the
    // table takes), never the staged table.
    ERecMismatch ReceiveStoreError(const kwa::db::EDBEngineError &error, const QString &stagedName) const;
    // Raises EInvalidProgramId for an ID that cannot name a table.
    void checkProgramId() const;
    // The first steps of a first open: checks the table (the check makes a
    // missing one) and points the table object, closed, at it. `db` receives
    // the programming database. Answers whether the table existed before.
    bool setUpTable(std::shared_ptr<kwa::db::Database> &db);
    // Makes the table from DefineTable.
    void createDefinedTable(kwa::db::Database &db);
    // OpenTable for a receive, which writes the table in its commit: the
    // table is checked and made when missing, but neither opened nor given
    // its default rows. Answers whether they are owed (the table was made
    // now), to be written only when the receive fails.
    bool setUpTableForReceive();
    // Writes the default rows owed to a table made by a receive that failed,
    // when it is still empty; failures are ignored.
    void fillOwedDefaults() noexcept;

    TDateTime m_lastMod;
    TDateTime m_lastSvd;
    TDateTime m_lastSnt;
    QString m_prefix;
    std::unique_ptr<tEcrPrgMaint> m_maintSource;
    std::unique_ptr<kwa::db::Table> m_ownTable;
    kwa::db::Table *m_prgTable = nullptr;
    // The table object has been checked and pointed at the table of the
    // current ID.
    bool m_tableReady = false;
    // The programming database while the first open sets the table up.
    std::shared_ptr<kwa::db::Database> m_setUpDatabase;
};

// The driver whose record is being read or written (set by the driver's
// reader and writer procedures); the owner of the program objects that
// ReadPrgObject re-creates. Null outside a driver's record.
extern TObject *CurrentEcr;

// The stored body of a program object: TablePrefix (tagged string), LastMod,
// LastSvd, LastSnt (tagged floats), the ten 64-bit options (tagged floats),
// the ten integer options (tagged integers). A 64-bit option that is not a
// tagged float in the record is read as 0 without consuming anything.
void WritePrgObject(const TObject *object, TObjectWriter &writer);
void ReadPrgObject(TObject *object, TObjectReader &reader);

// Registers a program class with the program body procedures.
void RegisterPrgStreamable(const TClassRef &cls);
// Registers tEcrPrg itself; runs once per process, later calls do nothing.
void RegisterEcrPrgClasses();
