#pragma once

#include "registers/comm_base.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>

class tEcrPrgKwa3000MemAlloc;
class TReportBlockDecode;

// The link module of the Kwa registers. Every conversation with a register is
// an exchange: a step method run through `Step` that sends one command frame
// (link_frames.h), answers what the register sends, and ends by posting
// MpmSuccessfull or MpmFailed - exactly once - to the session controller.
//
// Top-level exchanges (started by the session): GetPrg (receive a program
// table; also the logon, for the memory allocation table), SndPrg (send a
// program table) and ReadRpt (read a report). Sub-exchanges, which take over
// `Step` and give it back to their caller without posting: GetStatus,
// ClearRptFlg and Consldt.
//
// The frame of every step (BeginStep / EndStep): stop the block timer, trace
// "<exchange>-<state>-Msg_<event>", act, and when the state is PollDone or
// PollFailed close the exchange (CloseExchange). A closed exchange ignores
// whatever still reaches its step. A step that pauses (before a command, an
// acknowledgement, a repeat, or before storing what it received, to let the
// event loop run first) ends there; the rest of it runs from a timer and ends
// the step the same way (PauseThenEnd).
//
// Every wait of an exchange is bounded by the block timer: a command is sent at
// most five times, a block NAKed at most four times, and an event that a state
// does not expect restarts the block timer, so a silent or confused line ends
// the exchange as failed rather than waiting for the session's watchdog.
//
// Everything runs on the program's one thread; each session has its own module.
// A report that a read stored: which report it is (StoredKey: the data
// folder, the machine, the class and the options), the bytes the register
// sent for it, and its poll.
struct TKwaStoredReport
{
    QString Key;
    QByteArray Digest;
    int32_t PollId = 0;
};

class TdmCommKwa : public TdmCommBase
{
    Q_OBJECT

public:
    explicit TdmCommKwa(QObject *owner = nullptr);
    ~TdmCommKwa() override;

    // The exchanges, for trace lines and the close of an exchange.
    enum class TExchange : uint8_t
    {
        None,
        SndPrg,
        GetPrg,
        ReadRpt,
        GetStatus,
        ClearRptFlg,
        Consldt,
    };
    static QString ExchangeName(TExchange exchange);

    // Block timer intervals (ms) and the long pause (36 ticks of 55 ms). A
    // wait for a data block lengthens its interval where the block needs
    // longer on the line (TLinkWait::Block); pauses and waits for a short
    // answer keep theirs.
    static constexpr int SndPrgCommandInterval = 30000;
    static constexpr int SndPrgBlockInterval = 10000;
    static constexpr int GetPrgCommandInterval = 4000;
    static constexpr int GetPrgBlockInterval = 15000;
    static constexpr int ReportInterval = 10000;
    static constexpr int ConsldtInterval = 1000;
    static constexpr int LongPauseMs = 36 * 55;
    // Time-out of a data frame from its first byte (3000 ticks of 55 ms).
    static constexpr int FrameTimeoutMs = 3000 * 55;
    // Repeats allowed: a command is retried four times (sent five times), a
    // block NAKed or repeated four times.
    static constexpr int MaxRetries = 4;
    static constexpr int MaxNaks = 4;

    // --- Fields added to the base -------------------------------------------

    // Receives data frames (DLE STX ... DLE ETX CRC CRC).
    kwa::serial::DataPacket *adpBlk;
    // ReadRpt: number of blocks of the report.
    int16_t Total = 0;
    // ReadRpt: blocks-still-to-come value of the last stored block.
    int16_t Expected = 0;
    // Blocks-still-to-come value of the block just received.
    int16_t Remaining = 0;
    // GetStatus: status replies that did not settle.
    int16_t PollCount = 0;
    // The memory allocation program read at logon; owned from Logon to
    // LoggedOn (freed with the module when the logon fails).
    std::unique_ptr<tEcrPrgKwa3000MemAlloc> MemAllocPrg;
    // Command byte of the running exchange.
    uint8_t CmdByte = 0;
    // The steps the sub-exchanges return to.
    TStepProc StatusCaller = nullptr;
    TStepProc ClearCaller = nullptr;
    TStepProc ConsldtCaller = nullptr;
    // ReadRpt: the first report of a report chain while a chained report is
    // read (Rpt then points at the chained one); null otherwise.
    tEcrRpt *OrigRpt = nullptr;
    // ReadRpt: the chained report being read, owned by the module until it has
    // been saved and the chain returns (or until the module ends).
    std::unique_ptr<tEcrRpt> ChainRpt;
    // ReadRpt: next bit of the time-period chain.
    uint8_t ChainBit = 0;
    // ReadRpt: the report's blocks, decoded as they are stored in the work
    // file, so that storing the report is left with writing them; null when
    // the report is decoded from the work file when it is stored (a report
    // chain). Dropped when the read ends without storing it.
    std::unique_ptr<TReportBlockDecode> ReportBlocks;
    // ReadRpt: blocks stored but not yet handed to ReportBlocks. Each is
    // decoded in an event of its own, after what the event loop holds by
    // then (a window's close, another session's step), not inside the step
    // that received it.
    QList<QByteArray> PendingReportBlocks;
    bool ReportDecodeQueued = false;
    // ReadRpt: the reports of this read (its chain's included) that are in
    // the data folder, stored by it or by an earlier read of the same bytes
    // whose flag clearing failed; and whether this read stored any itself.
    QList<TKwaStoredReport> StoredThisRead;
    bool SavedThisRead = false;
    // Repeats asked or made for the current block.
    int32_t NakCount = 0;
    // Repeats of the current command.
    int32_t RetryCount = 0;
    // SndPrg: block count of the work file.
    int32_t TotalBlocks = 0;
    // SndPrg: the framed block last sent, kept for repeats.
    QByteArray Frame;
    // Store field of the commands: four ASCII digits.
    QByteArray Store = QByteArrayLiteral("0000");
    // First and last register of the commands, packed BCD.
    uint8_t FirstReg = 0x01;
    uint8_t LastReg = 0x24;

    // --- Overrides ------------------------------------------------------------

    void GetProgram(tEcrPrg *prg) override;
    void SendProgram(tEcrPrg *prg) override;
    void ReadReport(tEcrRpt *rpt) override;
    // GetPrg of a new memory allocation program owned by the register driver,
    // into the slot's own table (program ID LogonTablePrefix(Slot)).
    void Logon() override;
    // "Logon" + slot.
    static QString LogonTablePrefix(int slot);
    // Copies the memory allocation read at logon into the driver and frees the
    // program.
    void LoggedOn() override;
    void CreateFor(QObject *owner, QObject *ctrlWindow, uint8_t slot, kwa::serial::SerialPort *port,
        ILinkMachine *machine) override;
    void StopComm() override;

    // --- Frames ---------------------------------------------------------------

    // Builds the command frame, enables adpBlk and adpNak, writes the frame,
    // sets State := PollSntCmnd (PollFailed when the port refuses it) and
    // starts the block timer with the interval set before.
    void SendCommand(
        uint8_t command, const QByteArray &code, const QByteArray &store, uint8_t first, uint8_t last);
    // Handler of adpBlk: queues the frame. When its turn comes (HandleEvent)
    // it is checked and left in Buf (doubling removed for a block), and the
    // step runs with GotBlock, GotErr or BadCrc.
    void adpBlkPacket(const QByteArray &data);
    // Handler of adpBlk's time-out: a progress line and a trace line only.
    void adpBlkTimeout();
    // Asks the register to repeat its last frame, after the long pause (and
    // `pauseBeforeMs` before that, where the exchange pauses first); after
    // four NAKs for one block State := PollFailed instead. When a frame came
    // during the pause, no NAK goes out: that frame is handled next.
    void SendNak(int pauseBeforeMs = 0);
    // Removes the doubling of DLE bytes from the frame in Buf (Len shrinks).
    void RemoveDoubledDle();
    // The next block of the work file, framed into Frame (Buf holds the
    // block); false at the end of the file or at a block of length 0.
    bool ReadNextBlockFrame();

    // --- Exchanges (run through Step) -----------------------------------------

    void SndPrg();
    void GetPrg();
    void ReadRpt();
    void GetStatus();
    void ClearRptFlg();
    void Consldt();

    // True once the running top-level exchange has posted its result.
    bool ExchangeClosed() const { return m_closed; }
    // The running (or last) top-level exchange.
    TExchange Exchange() const { return m_exchange; }

protected:
    void HandleEvent(const TLinkEvent &event) override;

    // --- The frame of a step --------------------------------------------------

    // Starts a top-level exchange: object set by the caller; State :=
    // PollInit, Msg := InitMsg, Step := the exchange; runs it once.
    void StartExchange(TExchange exchange, TStepProc step);
    // The beginning of every step: stop the block timer, trace the step. False when the exchange is closed (the step then
    // ignores the event).
    bool BeginStep(TExchange exchange);
    // Step 5: closes the top-level exchange when State is PollDone or
    // PollFailed (a refused write forces PollFailed). Sub-exchanges do not
    // close; they return to their caller themselves.
    void EndStep(TExchange exchange);
    // The close: "F" on failure ("E" on success for SndPrg), block timer
    // stopped, packets disabled, the result posted once, the closing trace.
    void CloseExchange(TExchange exchange);
    // An error escaped a step: the message becomes a progress line and the
    // running exchange ends as failed (once).
    void StepRaised(const QString &message) override;
    // State and Msg as given, then the step again ("move on at once").
    void MoveOn(PollState state, PollMsg msg);
    void MoveOn(PollState state);

    // --- Common rules ---------------------------------------------------------

    // Writes a control sequence or frame; false, and State := PollFailed,
    // when the port refuses it.
    bool SendBytes(const QByteArray &bytes);
    bool SendAck();
    bool SendEot();
    // Ends the running step with a pause; `then` runs once it is over, as the
    // rest of the step, and ends that step as it would have ended (EndOf). A
    // part that moves on at once to another step leaves the end to it and
    // answers true.
    void PauseThenEnd(int ms, std::function<bool()> then);
    // Step 5 of the step of an exchange: EndStep for a top-level exchange,
    // EndSubStep with its caller for a sub-exchange.
    void EndOf(TExchange exchange);
    // RetryCount < 4: add 1 and move on at once to PollInit with Msg unchanged
    // (true); otherwise State := PollFailed (false).
    bool RetryCommand();
    // The "Unexpected Message" progress line; restarts the block timer so
    // that the wait stays bounded.
    void Unexpected();
    // Enables packets (null entries skipped).
    static void EnablePackets(std::initializer_list<kwa::serial::DataPacket *> packets);
    void DisablePackets(std::initializer_list<kwa::serial::DataPacket *> packets);
    // Starts the current wait again (a repeat asked for, a line error, an
    // event the state does not expect): the same kind, interval and block.
    void StartBlockTimer();
    // Starts a new wait of this kind and interval; for a block, the most data
    // bytes it carries (0: not known, the largest frame).
    void StartBlockTimer(int intervalMs, TLinkWait kind, int blockDataBytes = 0);
    // Sets the wait that the next start (SendCommand) runs.
    void SetBlockWait(int intervalMs, TLinkWait kind, int blockDataBytes = 0);
    void StopBlockTimer();
    // The most data bytes of block `blockNo` (1-based) of the running
    // receive, as the program or report object's layout gives them; 0 when it
    // does not.
    int ExpectedBlockData(int blockNo) const;

    // --- Steps shared by the exchanges ----------------------------------------

    // Readies a program exchange: Store from the machine, registers 01 to 24,
    // the command byte. Throws `missing` without a program or a machine.
    void PrepareProgramCommand(uint8_t command, const QString &missing);
    // The first sending of a command: CmdByte, the counts reset, the progress
    // line (`blankBefore` as for AddLogLine) and the trace line.
    void BeginCommand(uint8_t command, const QString &logLine, const QString &trace, bool blankBefore);
    // Sends CmdByte with this code field: the wait for its answer (interval,
    // kind, block size: SetBlockWait), the packets enabled, a pause (none
    // when 0; nothing is sent when the exchange closed during it), then
    // SendCommand.
    void IssueCommand(const QByteArray &code, int intervalMs, TLinkWait kind, int blockDataBytes,
        std::initializer_list<kwa::serial::DataPacket *> packets, int pauseMs = 0);
    // GotNak or TimeOut to a command: "N" or "T", then RetryCommand. True when
    // the step moved on (the caller returns at once).
    bool RetryAfterNakOrTimeout();
    // A block received while the blocks come in (Remaining from it, Expected
    // the blocks-still-to-come value of the last one stored): the next one is
    // stored, the one stored sent again is only marked "D"; any other means a
    // lost block ("M", State := PollFailed, false).
    bool StoreNextBlock();
    // Acknowledges a block after a pause and starts the wait for the next
    // block with this interval; nothing is sent when the exchange closed or
    // the link stopped during the pause.
    void AckBlock(int pauseMs, int intervalMs);
    // The register asks for the ACK again (or the block does not come): the
    // ACK is sent again and counted; more than four for one block fail.
    void RepeatAck();

    // How an exchange that receives blocks (GetPrg, ReadRpt) differs from the
    // other. Only what their exchange tables make different is here: the
    // progress marks, the pauses and intervals, and what a time-out or a NAK
    // means once the blocks come.
    struct TReceiveRules
    {
        // The state a retried command is sent again from.
        PollState CommandState = PollInit;
        // Mark of the first block ("P" GetPrg, "I" ReadRpt) and whether its
        // count is shown after it (GetPrg).
        QString FirstBlockMark;
        bool ShowFirstCount = false;
        // Added to the blocks-still-to-come value shown in "[n] " (GetPrg 1,
        // ReadRpt 0).
        int ShownCountOffset = 0;
        // Appended when the command is answered by EOT.
        QString NothingMark;
        // Pause before each ACK; the interval of the wait for each block after
        // the first.
        int AckPauseMs = 0;
        int BlockIntervalMs = 0;
        // GetPrg: a time-out while bytes wait in the port's input asks for a
        // repeat ("G") instead of sending the command again.
        bool NakWhenInputWaits = false;
        // Once the blocks come, a time-out asks for the block again (ReadRpt)
        // or repeats the ACK (GetPrg); a NAK repeats the ACK (ReadRpt) or is
        // only noted (GetPrg).
        bool TimeOutAsksRepeat = false;
        bool NakRepeatsAck = false;
        // GetPrg notes an event its table does not name ("Unexpected
        // Message"); ReadRpt only waits on.
        bool NoteUnexpected = false;
    };
    // The receiving states shared by GetPrg and ReadRpt: PollSntCmnd (the
    // answer to the command: the first block, EOT, an error, a repeat) and
    // PollNextBlk (the further blocks up to EOT, then PollGood). True when the
    // step moved on (the caller returns at once).
    bool ReceiveStep(const TReceiveRules &rules);
    static const TReceiveRules &GetPrgRules();
    static const TReceiveRules &ReadRptRules();

    // --- Report exchange helpers (defined with the report exchanges) ---------

    // Saves Rpt from the work file; false after a failure (State := PollFailed).
    // A report whose flag an earlier read could not clear, and that comes
    // again with the same bytes while its poll is stored, is not stored
    // again: Rpt takes that poll.
    bool SaveReport();
    // Which report Rpt is, for TKwaStoredReport.
    QString StoredReportKey() const;
    // After ClearRptFlg: the reports of this read are remembered as stored
    // with their flag still set (cleared false) or forgotten (true).
    void NoteFlagClearing(bool cleared);
    // The step of ReadRpt; ReadRpt drops ReportBlocks when it ends the read.
    void ReadRptStep();
    // After a receiving step of ReadRpt: a block it stored in the work file
    // (the first one, `first`, begins a new decode; a later one follows
    // `storedBefore` blocks) is decoded into ReportBlocks.
    void DecodeStoredBlock(bool first, int32_t storedBefore);
    // Queues the decode of the next pending block, unless it is queued.
    void QueueReportDecode();
    // Hands the next pending block to ReportBlocks, and queues the one after.
    void DecodePendingBlock();
    // Drops the decode and the blocks waiting for it.
    void DropReportDecode();
    void ContinueTimePeriodChain();
    void StartTimeKeepingChain();
    // Reads the chained report of this class, a part of Rpt's chain (Rpt then
    // points at it; OrigRpt at the head); State := PollFailed when it cannot
    // be made.
    void ReadChainedReport(const QString &className);
    // The class of a chained report: the part of the time-period chain for a
    // bit of option 6 (1, 2, 4, 8, 16), or, for bit 0, the clock punches that
    // follow a time-keeping report; empty for another bit.
    virtual QString ChainedReportClass(uint8_t bit) const;
    // A sub-exchange called from its caller's step in `callerState` takes over
    // Step (the caller's kept in `caller`) and starts at PollInit.
    void EnterSubExchange(PollState callerState, TStepProc &caller, TStepProc self);
    // The replies to a sub-exchange's command that the sub-exchanges answer
    // alike (GotErr, BadCrc, CommErr, GotNak, TimeOut, anything else). True
    // when the step moved on (the caller returns at once).
    bool SubCommandReply();
    // The status check that ends a command: GetStatus after a pause (not when
    // the exchange closed during it).
    void CheckStatusAfterCommand();
    // Step 5 of a sub-exchange: a refused write fails it; once done or failed
    // it returns to its caller with GotStat or GotErr.
    void EndSubStep(TStepProc caller, PollState entryState);
    // Ends a sub-exchange: timer stopped, adpBlk, adpEot and adpNak disabled,
    // the caller's step back, State := entryState, Msg := result, caller run.
    void ReturnToCaller(TStepProc caller, PollState entryState, PollMsg result);

    // A sub-exchange that sends one command about the report and then polls
    // the status until it settles: ClearRptFlg (B0) and Consldt (C0/C1).
    struct TReportCommand
    {
        TExchange Exchange = TExchange::None;
        // The state its caller calls it in, and returns to.
        PollState EntryState = PollInit;
        TStepProc Self = nullptr;
        // Raised when there is no report.
        QString Missing;
        uint8_t Command = 0;
        QByteArray Code;
        QString LogLine;
        QString TraceText;
        int IntervalMs = 0;
        // Pause before the command is sent (none: 0).
        int PauseMs = 0;
        // An ACK ends the command as EOT does (B0); else the register's ACK
        // only says it took the command, and its EOT follows (C0/C1).
        bool AckEndsCommand = false;
    };
    // The one step of both: the command, then GetStatus; returns to the
    // caller (kept in `caller`) with GotStat or GotErr.
    void ReportCommandStep(const TReportCommand &command, TStepProc &caller);

    // The exchange whose step runs (for the end of a paused step).
    TExchange m_stepExchange = TExchange::None;
    // SndPrg: after an ACK, the next block or, after the last, EOT and the
    // status check.
    // GetPrg: stores the received program (PollGood).
    void SaveProgram();

    // True once the running top-level exchange has closed.
    bool m_closed = true;
    TExchange m_exchange = TExchange::None;
    // A write was refused during the running step.
    bool m_writeRefused = false;
    // The register sent a frame longer than any block during the exchange:
    // when it fails, it says so by the program's (report's) name.
    bool m_blockTooLong = false;
    QString BlockTooLongMessage() const;
};

// Makes the Kwa link module for a register driver (the factory registered
// with the register layer at start-up; see RegisterKwaCommModule).
TdmCommBase *MakeKwaCommModule(QObject *owner);
// Registers MakeKwaCommModule as the link module factory of the Kwa 3000
// drivers; later calls do nothing.
void RegisterKwaCommModule();
