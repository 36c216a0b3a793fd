// The report exchanges of the Kwa link: ReadRpt (consolidation, the report's
// blocks, storing, the report chains, clearing the report flag) and the three
// sub-exchanges GetStatus, ClearRptFlg and Consldt.
//
// Order of a read: Consldt when the report code asks for it, the blocks into
// the work file, the report stored (ReadTransferFile, one transaction), the
// chained reports, and only then ClearRptFlg: the register forgets a report
// only once it is safely in the data folder. A failed store, a lost block or a
// flag that could not be cleared fail the read (MpmFailed). The retry of a
// read whose flag was not cleared gets the same report again: it finds it
// stored and only tries the flag again.
#include "core/global_databases.h"
#include "core/object_record.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/serial/data_packet.h"
#include "registers/comm_kwa.h"
#include "registers/ecr_rpt.h"
#include "registers/link_frames.h"
#include "registers/transfer_staging.h"
#include "registers/work_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace frames = kwa::link;

namespace {

// Reports read without a consolidation first.
bool ReadWithoutConsolidation(uint8_t code)
{
    return code == 0x24 || code == 0x2F || (code >= 0x31 && code <= 0x3B) || code == 0x3D
        || (code >= 0x40 && code <= 0x42) || (code >= 0x50 && code <= 0x53) || code == 0x60;
}

// Parts of a report chain: read after their head, then back to it.
bool ChainPartCode(uint8_t code)
{
    return code == 0x24 || (code >= 0x38 && code <= 0x3B) || code == 0x50;
}

// Reports whose flag is cleared only in reset mode.
bool ClearedOnlyInResetMode(uint8_t code)
{
    return code == 0x2F || (code >= 0x31 && code <= 0x37) || code == 0x3D || (code >= 0x40 && code <= 0x42)
        || code == 0x52 || code == 0x53 || code == 0x60;
}

constexpr uint8_t TimePeriodCode = 0x23;
constexpr uint8_t TimeKeepingCode = 0x51;
constexpr int LastTimePeriodBit = 16;

// The time-period parts by bit of option 6 of the time-period report; the
// clock punches for bit 0.
QString ChainPartClass(uint8_t bit)
{
    switch (bit) {
    case 0:
        return QStringLiteral("tEcrRptKwa3000ClkPnchs");
    case 1:
        return QStringLiteral("tEcrRptKwa3000TpGrp");
    case 2:
        return QStringLiteral("tEcrRptKwa3000TpEatIn");
    case 4:
        return QStringLiteral("tEcrRptKwa3000TpTakeOut");
    case 8:
        return QStringLiteral("tEcrRptKwa3000TpTrack1");
    case 16:
        return QStringLiteral("tEcrRptKwa3000TpTrack2");
    default:
        return QString();
    }
}

QString HexByte(uint8_t value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// Reports stored while the register kept their flag: the reads that stored
// them failed at the flag clearing, and their events are read again. Kept
// for the run (the pending queue does not outlive it); one entry a report.
QList<TKwaStoredReport> &UnclearedReports()
{
    static QList<TKwaStoredReport> reports;
    return reports;
}

// True while the poll index holds the poll as a poll of this report's class
// (the user may have deleted it since).
bool PollStillStored(const tEcrRpt &report, int32_t pollId)
{
    if (pollId <= 0)
        return false;
    try {
        const std::shared_ptr<kwa::db::Database> db = OpenEngineDatabase(report.DataBaseName());
        if (!db->tableExists(QStringLiteral("AllPolls")))
            return false;
        kwa::db::Table polls(db, QStringLiteral("AllPolls"));
        polls.open();
        return polls.locate(
            QStringList {QStringLiteral("Poll Id"), QStringLiteral("EcrRptClass")}, {pollId, report.ClassName()});
    } catch (const std::exception &) {
        return false;
    }
}

QString ErrorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

// --- Sub-exchange plumbing ------------------------------------------------------------

void TdmCommKwa::EnterSubExchange(PollState callerState, TStepProc &caller, TStepProc self)
{
    if (State != callerState)
        return;
    caller = Step;
    Step = self;
    State = PollInit;
    Msg = InitMsg;
}

bool TdmCommKwa::SubCommandReply()
{
    switch (Msg) {
    case GotErr:
        State = PollFailed;
        break;
    case BadCrc:
        SendNak(LongPauseMs);
        break;
    case GotNak:
    case TimeOut:
        return RetryAfterNakOrTimeout();
    default:
        // CommErr, or not for this state: the wait goes on, bounded by the
        // block timer.
        StartBlockTimer();
        break;
    }
    return false;
}

void TdmCommKwa::CheckStatusAfterCommand()
{
    EnablePackets({adpEot, adpBlk});
    NakCount = 0;
    State = PollGetStatus;
    // GetStatus ends the step itself.
    PauseThenEnd(200, [this] {
        if (!m_closed)
            GetStatus();
        return true;
    });
}

void TdmCommKwa::EndSubStep(TStepProc caller, PollState entryState)
{
    if (m_writeRefused)
        State = PollFailed;
    // The caller learns the outcome: GotStat on success, GotErr otherwise.
    if (State == PollDone || State == PollFailed)
        ReturnToCaller(caller, entryState, State == PollDone ? GotStat : GotErr);
}

void TdmCommKwa::ReturnToCaller(TStepProc caller, PollState entryState, PollMsg result)
{
    StopBlockTimer();
    DisablePackets({adpBlk, adpEot, adpNak});
    if (!caller) {
        // Called without a caller to return to: nothing is waiting for it.
        Step = static_cast<TStepProc>(&TdmCommBase::DefaultStep);
        State = entryState;
        Msg = result;
        return;
    }
    Step = caller;
    State = entryState;
    Msg = result;
    RunStep();
}

// --- ReadRpt ----------------------------------------------------------------------------

void TdmCommKwa::ReadRpt()
{
    // A read that ends, whichever way, drops what it decoded and did not
    // store. A step that raises ends the read too.
    const QPointer<TdmCommBase> self(this);
    try {
        ReadRptStep();
    } catch (const TModuleGone &) {
        throw;
    } catch (...) {
        if (self)
            DropReportDecode();
        throw;
    }
    if (self && m_closed)
        DropReportDecode();
}

void TdmCommKwa::DropReportDecode()
{
    ReportBlocks.reset();
    PendingReportBlocks.clear();
}

void TdmCommKwa::QueueReportDecode()
{
    if (ReportDecodeQueued || PendingReportBlocks.isEmpty())
        return;
    ReportDecodeQueued = true;
    QTimer::singleShot(0, this, [this] { DecodePendingBlock(); });
}

void TdmCommKwa::DecodePendingBlock()
{
    ReportDecodeQueued = false;
    if (PendingReportBlocks.isEmpty())
        return;
    const QByteArray block = PendingReportBlocks.takeFirst();
    if (ReportBlocks)
        ReportBlocks->AddBlock(block);
    QueueReportDecode();
}

void TdmCommKwa::DecodeStoredBlock(bool first, int32_t storedBefore)
{
    if (State != PollNextBlk)
        return;
    if (first) {
        // A new work file: the decode of the last one goes.
        DropReportDecode();
        ReportBlocks = Rpt->BeginBlockDecode();
    } else if (BlockCount != storedBefore + 1) {
        // Not stored (a repeat of the block before).
        return;
    }
    if (!ReportBlocks)
        return;
    PendingReportBlocks.append(QByteArray(reinterpret_cast<const char *>(Buf.data()), Len));
    QueueReportDecode();
}

void TdmCommKwa::ReadRptStep()
{
    if (!BeginStep(TExchange::ReadRpt))
        return;
    if (!Rpt)
        throw Exception(QStringLiteral("No report to read"));
    const uint8_t code = Rpt->RptCode();

    switch (State) {
    case PollInit:
        DropReportDecode();
        FirstReg = frames::PackedRegister(Rpt->GetOption(3));
        LastReg = frames::PackedRegister(Rpt->GetOption(4));
        State = PollCnsldt;
        if (ReadWithoutConsolidation(code)) {
            MoveOn(PollSendCmnd, InitMsg);
            return;
        }
        Consldt();
        return;

    case PollCnsldt:
        if (Msg == GotStat) {
            MoveOn(PollSendCmnd, InitMsg);
            return;
        }
        State = PollFailed;
        break;

    case PollSendCmnd:
        if (Msg == InitMsg) {
            BeginCommand(frames::CmdReadReport, QStringLiteral("Reading Report ") + Rpt->RptName(),
                QStringLiteral("Reading_Report_") + Rpt->RptName(), true);
        }
        // Block wait: the command is answered by the report's first block,
        // the poll header (or EOT).
        IssueCommand(
            QByteArray(1, char(code)), ReportInterval, TLinkWait::Block, ExpectedBlockData(1), {adpEot}, 200);
        break;

    case PollSntCmnd:
    case PollNextBlk: {
        // A block is decoded as soon as it is stored, while the link waits
        // to acknowledge it: storing the report is then left with writing
        // the rows.
        const bool first = State == PollSntCmnd && Msg == GotBlock;
        const int32_t storedBefore = BlockCount;
        if (ReceiveStep(ReadRptRules()))
            return;
        DecodeStoredBlock(first, storedBefore);
        break;
    }

    case PollGood:
        // The store runs on the event loop's next turn: what waits for the
        // loop (other sessions, the windows) runs first.
        PauseThenEnd(0, [this] {
            AppendToLastLine(QStringLiteral("E"));
            // Stored first; the chain and the flag follow the stored report.
            MoveOn(PollClearing, InitMsg);
            return true;
        });
        break;

    case PollClearing:
        switch (Msg) {
        case InitMsg:
            if (!SaveReport())
                break;
            if (code == TimePeriodCode) {
                ChainBit = 1;
                Msg = DoneMsg;
                ContinueTimePeriodChain();
                break;
            }
            if (code == TimeKeepingCode) {
                ChainBit = 1;
                Msg = DoneMsg;
                StartTimeKeepingChain();
                break;
            }
            if (ChainPartCode(code) && OrigRpt) {
                // The part is stored: back to the report it belongs to.
                Rpt = OrigRpt;
                OrigRpt = nullptr;
                ChainRpt.reset();
                MoveOn(PollClearing, DoneMsg);
                return;
            }
            if (ChainPartCode(code) || (ClearedOnlyInResetMode(code) && Rpt->GetOption(5) != 1)) {
                State = PollDone;
                break;
            }
            ClearRptFlg();
            return;

        case DoneMsg:
            // A chained part returned (or the chain had none to read).
            if (code == TimePeriodCode) {
                if (ChainBit <= LastTimePeriodBit) {
                    ContinueTimePeriodChain();
                    break;
                }
                ClearRptFlg();
                return;
            }
            if (code == TimeKeepingCode && Rpt->GetOption(5) == 1) {
                ClearRptFlg();
                return;
            }
            State = PollDone;
            break;

        case GotStat:
            // ClearRptFlg returned: the flag is cleared.
            NoteFlagClearing(true);
            State = PollDone;
            break;

        default:
            // ClearRptFlg failed: the report is stored, but the register still
            // holds it as unread; the read is not a success. A retry that
            // found the report stored has told nothing new.
            NoteFlagClearing(false);
            if (SavedThisRead)
                AddLogLine(QStringLiteral("Report saved, but its flag could not be cleared"), true);
            State = PollFailed;
            break;
        }
        break;

    default:
        break;
    }
    EndStep(TExchange::ReadRpt);
}

bool TdmCommKwa::SaveReport()
{
    AddLogLine(QStringLiteral("Saving Report to Database "));
    // A poll id left from an earlier read of this object must not be taken
    // for this read's when the store fails before it makes its row.
    Rpt->CurPollId = 0;
    // A message box of the store runs its own event loop: the module may be
    // freed meanwhile, so the store reads a work file of its own rather than
    // the module's.
    const QPointer<TdmCommBase> self(this);
    TWorkFile file;
    bool saved = false;
    QString error;
    TKwaStoredReport stored;
    try {
        WriteBlockCount();
        WorkFile.Close();
        stored.Key = StoredReportKey();
        {
            QFile bytes(WorkFileName());
            if (bytes.open(QIODevice::ReadOnly))
                stored.Digest = QCryptographicHash::hash(bytes.readAll(), QCryptographicHash::Sha256);
        }
        for (const TKwaStoredReport &earlier : std::as_const(UnclearedReports())) {
            if (earlier.Key != stored.Key || earlier.Digest != stored.Digest || stored.Digest.isEmpty()
                || !PollStillStored(*Rpt, earlier.PollId))
                continue;
            // The same report as a read before, whose flag is still set:
            // it is in the data folder already.
            DropReportDecode();
            Rpt->CurPollId = earlier.PollId;
            StoredThisRead.append(earlier);
            AddLogLine(QStringLiteral("Report already saved"));
            return true;
        }
        file.SetFileName(WorkFileName());
        // Blocks still waiting for their turn are decoded now.
        while (ReportBlocks && !PendingReportBlocks.isEmpty())
            ReportBlocks->AddBlock(PendingReportBlocks.takeFirst());
        PendingReportBlocks.clear();
        Rpt->ReadDecodedTransferFile(file, std::move(ReportBlocks));
        saved = true;
    } catch (const std::exception &e) {
        error = StoreErrorText(e, QStringLiteral("The report"));
    }
    file.Close();
    if (!self)
        throw TModuleGone();
    if (saved) {
        stored.PollId = Rpt->CurPollId;
        StoredThisRead.append(stored);
        SavedThisRead = true;
        AddLogLine(QStringLiteral("Save Completed"));
        return true;
    }
    AddLogLine(error, true);
    // The report base removes the rows of a store that failed; a failure
    // after it committed (printing) removes the stored poll here, so that a
    // failed read leaves nothing of it.
    try {
        if (Rpt->CurPollId != 0)
            Rpt->DeletePollRow();
    } catch (const std::exception &error) {
        AddLogLine(ErrorText(error), true);
    }
    State = PollFailed;
    return false;
}

QString TdmCommKwa::StoredReportKey() const
{
    QStringList parts {DatabaseFolder(Rpt->DataBaseName()), Machine ? Machine->MachineId() : QString(),
        Machine ? QString::number(Machine->StoreNumber()) : QString(), Rpt->ClassName()};
    for (int i = 0; i < 10; ++i)
        parts.append(QString::number(Rpt->GetOption(i)));
    return parts.join(QChar(0x1F));
}

void TdmCommKwa::NoteFlagClearing(bool cleared)
{
    QList<TKwaStoredReport> &uncleared = UnclearedReports();
    for (const TKwaStoredReport &report : std::as_const(StoredThisRead)) {
        uncleared.removeIf([&](const TKwaStoredReport &earlier) { return earlier.Key == report.Key; });
        if (!cleared && report.PollId > 0)
            uncleared.append(report);
    }
}

QString TdmCommKwa::ChainedReportClass(uint8_t bit) const
{
    return ChainPartClass(bit);
}

void TdmCommKwa::ContinueTimePeriodChain()
{
    while (ChainBit != 0 && ChainBit <= LastTimePeriodBit) {
        const uint8_t bit = ChainBit;
        ChainBit = uint8_t(ChainBit * 2);
        if ((Rpt->GetOption(6) & bit & 0xFF) == 0)
            continue;
        ReadChainedReport(ChainedReportClass(bit));
        return;
    }
    MoveOn(PollClearing, DoneMsg);
}

void TdmCommKwa::StartTimeKeepingChain()
{
    if ((Rpt->GetOption(6) & 0xFF) != 0) {
        ReadChainedReport(ChainedReportClass(0));
        return;
    }
    MoveOn(PollClearing, DoneMsg);
}

void TdmCommKwa::ReadChainedReport(const QString &className)
{
    try {
        std::unique_ptr<TObject> object = StreamableClassByName(className).CreateBlank();
        auto *part = dynamic_cast<tEcrRpt *>(object.get());
        if (!part)
            throw Exception(className + QStringLiteral(" is not a report class"));
        object.release();
        std::unique_ptr<tEcrRpt> owned(part);
        owned->SetOwner(Rpt->Owner());
        owned->PrintAfterRead = Rpt->PrintAfterRead;
        owned->ExportAfterRead = Rpt->ExportAfterRead;
        OrigRpt = Rpt;
        ChainRpt = std::move(owned);
        Rpt = ChainRpt.get();
    } catch (const std::exception &error) {
        AddLogLine(ErrorText(error), true);
        State = PollFailed;
        return;
    }
    MoveOn(PollInit);
}

// --- GetStatus ----------------------------------------------------------------------------

void TdmCommKwa::GetStatus()
{
    EnterSubExchange(PollGetStatus, StatusCaller, static_cast<TStepProc>(&TdmCommKwa::GetStatus));
    if (!BeginStep(TExchange::GetStatus))
        return;

    switch (State) {
    case PollInit:
        if (Msg == InitMsg) {
            PollCount = 0;
            BeginCommand(
                frames::CmdStatus, QStringLiteral("Status Check"), QStringLiteral("Status_Check"), true);
        }
        // Answer wait: the status comes in a short frame of one record.
        IssueCommand(QByteArray(1, '\0'), ReportInterval, TLinkWait::Answer, 0, {adpEot}, 50);
        break;

    case PollSntCmnd:
        switch (Msg) {
        case GotBlock: {
            NakCount = 0;
            State = PollInit;
            const uint8_t status = Buf[4];
            const bool forSndPrg = StatusCaller == static_cast<TStepProc>(&TdmCommKwa::SndPrg);
            const bool forConsldt = StatusCaller == static_cast<TStepProc>(&TdmCommKwa::Consldt);
            auto mark = [this](const QString &trace, const QString &letters) {
                TraceLine(trace);
                AppendToLastLine(letters);
            };
            switch (status & 0xF0) {
            case 0x00:
                if (forSndPrg) {
                    State = PollDone;
                    break;
                }
                mark(QStringLiteral("Previous_Cns_Status"), QStringLiteral("pp"));
                if (PollCount > 6)
                    State = PollDone;
                break;
            case 0x10:
                mark(QStringLiteral("PRE_POLL_PROCESSING"), QStringLiteral("pb"));
                break;
            case 0x20:
                mark(QStringLiteral("PRE_POLL_DONE"), QStringLiteral("ps"));
                if (forConsldt)
                    State = PollDone;
                break;
            case 0x30:
                mark(QStringLiteral("PRE_POLL_ERROR"), QStringLiteral("pe"));
                State = PollFailed;
                break;
            case 0x50:
                mark(QStringLiteral("CLEAR_PROCESSING"), QStringLiteral("cb"));
                break;
            case 0x60:
                mark(QStringLiteral("CLEAR_DONE"), QStringLiteral("cs"));
                State = PollDone;
                break;
            case 0x70:
                mark(QStringLiteral("CLEAR_ERROR"), QStringLiteral("ce"));
                State = PollFailed;
                break;
            case 0x80:
                mark(
                    QStringLiteral("Wait_Status(") + HexByte(status) + QLatin1Char(')'), QStringLiteral("W"));
                break;
            default:
                mark(QStringLiteral("Wait_Status(") + HexByte(status) + QLatin1Char(')'),
                    QStringLiteral("W(") + HexByte(status) + QLatin1Char(')'));
                break;
            }
            if (State == PollInit) {
                // Not settled: ask again after a wait that grows by 500 ms.
                if (PollCount > 64) {
                    State = PollFailed;
                } else {
                    ++PollCount;
                    // A pause: nothing is awaited until the command goes
                    // out again.
                    StartBlockTimer(PollCount * 500, TLinkWait::Pause);
                }
            }
            break;
        }
        case GotEot:
            State = PollFailed;
            break;
        default:
            if (SubCommandReply())
                return;
            break;
        }
        break;

    default:
        break;
    }
    EndSubStep(StatusCaller, PollGetStatus);
}

// --- ClearRptFlg and Consldt ---------------------------------------------------------------

void TdmCommKwa::ReportCommandStep(const TReportCommand &command, TStepProc &caller)
{
    EnterSubExchange(command.EntryState, caller, command.Self);
    if (!BeginStep(command.Exchange))
        return;

    switch (State) {
    case PollInit:
        if (!Rpt)
            throw Exception(command.Missing);
        if (Msg == InitMsg)
            BeginCommand(command.Command, command.LogLine, command.TraceText, false);
        // Answer wait: both commands are answered by ACK or EOT (or NAK).
        IssueCommand(
            command.Code, command.IntervalMs, TLinkWait::Answer, 0, {adpEot, adpAck}, command.PauseMs);
        break;

    case PollSntCmnd:
        switch (Msg) {
        case GotAck:
            if (!command.AckEndsCommand) {
                // The command is taken; the EOT that ends it has a wait of
                // its own, after which the command is sent again.
                StartBlockTimer(ReportInterval, TLinkWait::Answer);
                break;
            }
            [[fallthrough]];
        case GotEot:
            CheckStatusAfterCommand();
            return;
        default:
            if (SubCommandReply())
                return;
            break;
        }
        break;

    case PollGetStatus:
        State = Msg == GotStat ? PollDone : PollFailed;
        break;

    default:
        break;
    }

    EndSubStep(caller, command.EntryState);
}

void TdmCommKwa::ClearRptFlg()
{
    TReportCommand command;
    command.Exchange = TExchange::ClearRptFlg;
    command.EntryState = PollClearing;
    command.Self = static_cast<TStepProc>(&TdmCommKwa::ClearRptFlg);
    command.Missing = QStringLiteral("No report to clear");
    command.Command = frames::CmdClearFlag;
    command.Code = QByteArray(1, char(Rpt ? Rpt->RptCode() : 0));
    command.LogLine = QStringLiteral("Clear Flag ");
    command.TraceText = QStringLiteral("Clear_Flag");
    command.IntervalMs = ReportInterval;
    command.PauseMs = 200;
    command.AckEndsCommand = true;
    ReportCommandStep(command, ClearCaller);
}

void TdmCommKwa::Consldt()
{
    TReportCommand command;
    command.Exchange = TExchange::Consldt;
    command.EntryState = PollCnsldt;
    command.Self = static_cast<TStepProc>(&TdmCommKwa::Consldt);
    command.Missing = QStringLiteral("No report to consolidate");
    if (Rpt) {
        command.Command = Rpt->GetOption(5) == 1 ? frames::CmdConsolidateReset : frames::CmdConsolidateRead;
        command.Code = frames::ConsolidationField(Rpt->RptCode(), Rpt->GetOption(1), Rpt->GetOption(2));
        command.LogLine = QStringLiteral("Consolidating ") + Rpt->RptName();
        command.TraceText = QStringLiteral("Consolidating_") + Rpt->RptName();
    }
    command.IntervalMs = ConsldtInterval;
    command.PauseMs = 0;
    command.AckEndsCommand = false;
    ReportCommandStep(command, ConsldtCaller);
}
