#include "registers/comm_kwa.h"

#include "platform/serial/data_packet.h"
#include "platform/serial/serial_port.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_prg_kwa3000_memalloc.h"
#include "registers/ecr_rpt.h"
#include "registers/ecr_rpt_kwa3000.h"
#include "registers/link_frames.h"
#include "registers/transfer_staging.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace frames = kwa::link;
using kwa::serial::DataPacket;

TdmCommKwa::TdmCommKwa(QObject *owner)
    : TdmCommBase(owner)
    , adpBlk(new DataPacket(nullptr, this))
{
    adpBlk->setStartString(QByteArray("\x10\x02", 2));
    adpBlk->setDleFraming(true, 2);
    adpBlk->setMaximumLength(frames::MaxFrameLength);
    adpBlk->setTimeout(FrameTimeoutMs);
    adpBlk->setEnabled(false);
    ConnectPacket(adpBlk, static_cast<void (TdmCommBase::*)(const QByteArray &)>(&TdmCommKwa::adpBlkPacket));
    connect(adpBlk, &DataPacket::timedOut, this, &TdmCommKwa::adpBlkTimeout);
    connect(adpBlk, &DataPacket::tooLong, this, [this] {
        if (!m_stopped && !m_closed)
            m_blockTooLong = true;
    });
}

TdmCommKwa::~TdmCommKwa() = default;

QString TdmCommKwa::ExchangeName(TExchange exchange)
{
    switch (exchange) {
    case TExchange::SndPrg:
        return QStringLiteral("SndPrg");
    case TExchange::GetPrg:
        return QStringLiteral("GetPrg");
    case TExchange::ReadRpt:
        return QStringLiteral("ReadRpt");
    case TExchange::GetStatus:
        return QStringLiteral("GetStatus");
    case TExchange::ClearRptFlg:
        return QStringLiteral("ClearRptFlg");
    case TExchange::Consldt:
        return QStringLiteral("Consldt");
    case TExchange::None:
        break;
    }
    return QString();
}

// --- Module operations -------------------------------------------------------------

void TdmCommKwa::CreateFor(
    QObject *owner, QObject *ctrlWindow, uint8_t slot, kwa::serial::SerialPort *port, ILinkMachine *machine)
{
    TdmCommBase::CreateFor(owner, ctrlWindow, slot, port, machine);
    adpBlk->setPort(port);
}

void TdmCommKwa::StopComm()
{
    TdmCommBase::StopComm();
    TmrBlock->stop();
    // adpBlk stays enabled: a frame that still arrives is matched and dropped.
    ConnectPacket(adpBlk, &TdmCommBase::DefaultPacket);
}

void TdmCommKwa::GetProgram(tEcrPrg *prg)
{
    Prg = prg;
    StartExchange(TExchange::GetPrg, static_cast<TStepProc>(&TdmCommKwa::GetPrg));
}

void TdmCommKwa::SendProgram(tEcrPrg *prg)
{
    Prg = prg;
    StartExchange(TExchange::SndPrg, static_cast<TStepProc>(&TdmCommKwa::SndPrg));
}

void TdmCommKwa::ReadReport(tEcrRpt *rpt)
{
    Rpt = rpt;
    OrigRpt = nullptr;
    StoredThisRead.clear();
    SavedThisRead = false;
    StartExchange(TExchange::ReadRpt, static_cast<TStepProc>(&TdmCommKwa::ReadRpt));
}

void TdmCommKwa::Logon()
{
    tEcr *ecr = Machine ? Machine->Ecr() : nullptr;
    MemAllocPrg = std::make_unique<tEcrPrgKwa3000MemAlloc>(ecr);
    // The table the logon reads into is the session's own (one per slot), so
    // that sessions logging on side by side never read each other's row
    // through a program ID their machines share.
    MemAllocPrg->LoadTablePrefix(LogonTablePrefix(Slot));
    GetProgram(MemAllocPrg.get());
}

QString TdmCommKwa::LogonTablePrefix(int slot)
{
    return QStringLiteral("Logon%1").arg(slot);
}

void TdmCommKwa::LoggedOn()
{
    // The program is freed whatever the copy does.
    std::unique_ptr<tEcrPrgKwa3000MemAlloc> prg = std::move(MemAllocPrg);
    if (Prg == prg.get())
        Prg = nullptr;
    if (prg)
        prg->CopyToEcr();
}

// --- The frame of a step -------------------------------------------------------------

void TdmCommKwa::StartExchange(TExchange exchange, TStepProc step)
{
    // Whatever the line sent for an exchange before this one is not for it.
    ClearEvents();
    CancelPause();
    m_exchange = exchange;
    m_closed = false;
    m_blockTooLong = false;
    State = PollInit;
    Msg = InitMsg;
    Step = step;
    RunStepAsEvent();
}

bool TdmCommKwa::BeginStep(TExchange exchange)
{
    if (m_closed)
        return false;
    StopBlockTimer();
    m_writeRefused = false;
    m_stepExchange = exchange;
    TraceLine(ExchangeName(exchange) + QLatin1Char('-') + PollStateName(State) + QStringLiteral("-Msg_")
        + PollMsgName(Msg));
    return true;
}

void TdmCommKwa::EndStep(TExchange exchange)
{
    if (m_closed)
        return;
    if (m_writeRefused)
        State = PollFailed;
    const bool topLevel
        = exchange == TExchange::SndPrg || exchange == TExchange::GetPrg || exchange == TExchange::ReadRpt;
    if (topLevel && (State == PollDone || State == PollFailed))
        CloseExchange(exchange);
}

void TdmCommKwa::CloseExchange(TExchange exchange)
{
    if (m_closed)
        return;
    m_closed = true;
    if (State != PollDone)
        State = PollFailed;
    if (State == PollFailed)
        AppendToLastLine(QStringLiteral("F"));
    else if (exchange == TExchange::SndPrg)
        AppendToLastLine(QStringLiteral("E"));
    if (State == PollFailed && m_blockTooLong)
        AddLogLine(BlockTooLongMessage(), true);
    StopBlockTimer();
    DisablePackets({adpBlk, adpEot, adpNak});
    if (exchange == TExchange::SndPrg)
        DisablePackets({adpAck});
    // The register holds the memory allocation just sent, not the one the
    // logon read: the tables sent after it in this session are bounded by
    // the new one, its every count the register's own.
    if (exchange == TExchange::SndPrg && State == PollDone && Prg && Prg->Is<tEcrPrgKwa3000MemAlloc>()) {
        auto *sent = static_cast<tEcrPrgKwa3000MemAlloc *>(Prg);
        const int decoded = sent->RecordLength;
        sent->RecordLength = sent->PrgRecSize();
        try {
            sent->CopyToEcr();
        } catch (const std::exception &error) {
            AddLogLine(QStringLiteral("The memory allocation sent could not be taken for the tables sent next; "
                                      "they are bounded by the one the logon read: ")
                    + QString::fromUtf8(error.what()),
                true);
        }
        sent->RecordLength = decoded;
    }
    PostResult(State == PollDone ? MpmSuccessfull : MpmFailed);
    if (exchange == TExchange::SndPrg)
        TraceLine(QStringLiteral("SndPrgComplt-") + PollStateName(State));
    else
        TraceLine(ExchangeName(exchange) + QStringLiteral("Cmplt-") + PollStateName(State));
}

QString TdmCommKwa::BlockTooLongMessage() const
{
    const bool report = m_exchange == TExchange::ReadRpt && Rpt;
    const QString name = report ? Rpt->RptName() : Prg ? Prg->PrgName() : QString();
    return QStringLiteral("\"%1\": the register sent a block too long (more than %2 bytes). %3")
        .arg(name)
        .arg(frames::MaxFrameLength)
        .arg(report ? QStringLiteral("Nothing was stored.") : QStringLiteral("The table was left as it was."));
}

void TdmCommKwa::StepRaised(const QString &message)
{
    TdmCommBase::StepRaised(message);
    if (!m_closed && m_exchange != TExchange::None) {
        State = PollFailed;
        CloseExchange(m_exchange);
    }
}

void TdmCommKwa::MoveOn(PollState state, PollMsg msg)
{
    State = state;
    Msg = msg;
    RunStep();
}

void TdmCommKwa::MoveOn(PollState state)
{
    MoveOn(state, Msg);
}

// --- Common rules --------------------------------------------------------------------

bool TdmCommKwa::SendBytes(const QByteArray &bytes)
{
    if (ComPort && ComPort->write(bytes)) {
        // A wait started now counts from when these have left the line.
        TmrBlock->noteWritten(bytes.size());
        return true;
    }
    m_writeRefused = true;
    State = PollFailed;
    return false;
}

bool TdmCommKwa::SendAck()
{
    return SendBytes(frames::AckSequence());
}

bool TdmCommKwa::SendEot()
{
    return SendBytes(frames::EotSequence());
}

void TdmCommKwa::PauseThenEnd(int ms, std::function<bool()> then)
{
    const TExchange exchange = m_stepExchange;
    PauseThen(ms, [this, exchange, then = std::move(then)] {
        m_writeRefused = false;
        m_stepExchange = exchange;
        if (!then())
            EndOf(exchange);
    });
}

void TdmCommKwa::EndOf(TExchange exchange)
{
    switch (exchange) {
    case TExchange::GetStatus:
        EndSubStep(StatusCaller, PollGetStatus);
        break;
    case TExchange::ClearRptFlg:
        EndSubStep(ClearCaller, PollClearing);
        break;
    case TExchange::Consldt:
        EndSubStep(ConsldtCaller, PollCnsldt);
        break;
    default:
        EndStep(exchange);
        break;
    }
}

bool TdmCommKwa::RetryCommand()
{
    if (RetryCount < MaxRetries) {
        ++RetryCount;
        MoveOn(PollInit);
        return true;
    }
    State = PollFailed;
    return false;
}

void TdmCommKwa::Unexpected()
{
    AddLogLine(QStringLiteral("Unexpected Message: ") + PollMsgName(Msg) + QStringLiteral(" State: ")
        + PollStateName(State));
    // The wait that follows stays bounded: the block timer's TimeOut leads to
    // a counted repeat, and in the end to the failure of the exchange.
    StartBlockTimer();
}

void TdmCommKwa::EnablePackets(std::initializer_list<DataPacket *> packets)
{
    for (DataPacket *packet : packets) {
        if (packet)
            packet->setEnabled(true);
    }
}

void TdmCommKwa::DisablePackets(std::initializer_list<DataPacket *> packets)
{
    for (DataPacket *packet : packets) {
        if (packet)
            packet->setEnabled(false);
    }
}

void TdmCommKwa::StartBlockTimer()
{
    if (!m_stopped)
        TmrBlock->start();
}

void TdmCommKwa::StartBlockTimer(int intervalMs, TLinkWait kind, int blockDataBytes)
{
    SetBlockWait(intervalMs, kind, blockDataBytes);
    StartBlockTimer();
}

void TdmCommKwa::SetBlockWait(int intervalMs, TLinkWait kind, int blockDataBytes)
{
    TmrBlock->setWait(kind, blockDataBytes);
    TmrBlock->setInterval(intervalMs);
}

int TdmCommKwa::ExpectedBlockData(int blockNo) const
{
    // The Kwa 3000 reports bound every block; of the program tables, the
    // memory allocation bounds its one block; other tables' blocks are
    // bounded by the largest frame only.
    if (m_exchange == TExchange::ReadRpt) {
        const auto *report = dynamic_cast<const tEcrRptKwa3000 *>(Rpt);
        return report ? report->BlockDataBytes(blockNo) : 0;
    }
    return dynamic_cast<const tEcrPrgKwa3000MemAlloc *>(Prg) ? tEcrPrgKwa3000MemAlloc::BlockDataBytes() : 0;
}

void TdmCommKwa::StopBlockTimer()
{
    TmrBlock->stop();
}

// --- Steps shared by the exchanges ----------------------------------------------------

void TdmCommKwa::PrepareProgramCommand(uint8_t command, const QString &missing)
{
    if (!Prg || !Machine)
        throw Exception(missing);
    Store = frames::StoreField(Machine->StoreNumber());
    FirstReg = 0x01;
    LastReg = 0x24;
    CmdByte = command;
}

void TdmCommKwa::BeginCommand(uint8_t command, const QString &logLine, const QString &trace, bool blankBefore)
{
    CmdByte = command;
    NakCount = 0;
    RetryCount = 0;
    AddLogLine(logLine, blankBefore);
    TraceLine(trace);
}

void TdmCommKwa::IssueCommand(const QByteArray &code, int intervalMs, TLinkWait kind, int blockDataBytes,
    std::initializer_list<DataPacket *> packets, int pauseMs)
{
    SetBlockWait(intervalMs, kind, blockDataBytes);
    EnablePackets(packets);
    if (pauseMs > 0) {
        PauseThenEnd(pauseMs, [this, code] {
            if (!m_closed)
                SendCommand(CmdByte, code, Store, FirstReg, LastReg);
            return false;
        });
        return;
    }
    SendCommand(CmdByte, code, Store, FirstReg, LastReg);
}

bool TdmCommKwa::RetryAfterNakOrTimeout()
{
    AppendToLastLine(Msg == GotNak ? QStringLiteral("N") : QStringLiteral("T"));
    return RetryCommand();
}

bool TdmCommKwa::StoreNextBlock()
{
    if (Remaining == Expected) {
        // The block already stored, sent again after a lost ACK: acknowledged,
        // not stored twice.
        AppendToLastLine(QStringLiteral("D"));
    } else if (Remaining + 1 == Expected) {
        AppendWorkBlock();
        Expected = Remaining;
    } else {
        // A block went missing: the table or report would be stored incomplete.
        AppendToLastLine(QStringLiteral("M"));
        State = PollFailed;
        return false;
    }
    return true;
}

void TdmCommKwa::AckBlock(int pauseMs, int intervalMs)
{
    // The blocks stored so far, the next one's number after them.
    const int next = int(BlockCount) + 1;
    PauseThenEnd(pauseMs, [this, intervalMs, next] {
        if (!m_closed && SendAck()) {
            // Block wait: the next block, as its layout gives it, counted
            // from when the ACK has left the line.
            StartBlockTimer(intervalMs, TLinkWait::Block, ExpectedBlockData(next));
        }
        return false;
    });
}

void TdmCommKwa::RepeatAck()
{
    ++NakCount;
    if (NakCount > MaxNaks) {
        State = PollFailed;
        return;
    }
    Msg = SentNak;
    // The ACK goes out again and the wait for the next block is bounded like
    // any other.
    if (SendAck())
        StartBlockTimer();
}

const TdmCommKwa::TReceiveRules &TdmCommKwa::GetPrgRules()
{
    static const TReceiveRules rules = [] {
        TReceiveRules r;
        r.CommandState = PollInit;
        r.FirstBlockMark = QStringLiteral("P");
        r.ShowFirstCount = true;
        r.ShownCountOffset = 1;
        r.NothingMark = QStringLiteral(" Nothing allocated");
        r.AckPauseMs = 50;
        r.BlockIntervalMs = GetPrgBlockInterval;
        r.NakWhenInputWaits = true;
        r.TimeOutAsksRepeat = false;
        r.NakRepeatsAck = false;
        r.NoteUnexpected = true;
        return r;
    }();
    return rules;
}

const TdmCommKwa::TReceiveRules &TdmCommKwa::ReadRptRules()
{
    static const TReceiveRules rules = [] {
        TReceiveRules r;
        r.CommandState = PollSendCmnd;
        r.FirstBlockMark = QStringLiteral("I");
        r.ShowFirstCount = false;
        r.ShownCountOffset = 0;
        r.NothingMark = QStringLiteral(" No Data");
        r.AckPauseMs = 200;
        r.BlockIntervalMs = ReportInterval;
        r.NakWhenInputWaits = false;
        r.TimeOutAsksRepeat = true;
        r.NakRepeatsAck = true;
        r.NoteUnexpected = false;
        return r;
    }();
    return rules;
}

bool TdmCommKwa::ReceiveStep(const TReceiveRules &rules)
{
    const auto unexpected = [&] {
        if (rules.NoteUnexpected)
            Unexpected();
        else
            StartBlockTimer(); // the wait goes on, bounded by the timer
    };
    const auto shownCount = [&] {
        return QLatin1Char('[') + QString::number(Remaining + rules.ShownCountOffset) + QStringLiteral("] ");
    };

    if (State == PollSntCmnd) {
        switch (Msg) {
        case GotBlock:
            AppendToLastLine(rules.FirstBlockMark);
            EnablePackets({adpEot, adpBlk});
            Remaining = int16_t(Buf[2]);
            if (rules.ShowFirstCount)
                AppendToLastLine(shownCount());
            State = PollNextBlk;
            NakCount = 0;
            Total = int16_t(Remaining + 1);
            Expected = Remaining;
            // Stored before the pause: nothing that arrives meanwhile may
            // take the buffer's place.
            CreateWorkFile();
            AckBlock(rules.AckPauseMs, rules.BlockIntervalMs);
            break;
        case GotEot:
            AppendToLastLine(rules.NothingMark);
            State = PollDone;
            break;
        case GotErr:
            State = PollFailed;
            break;
        case BadCrc:
            SendNak(LongPauseMs);
            break;
        case CommErr:
            StartBlockTimer();
            EnablePackets({adpEot, adpBlk, adpNak});
            break;
        case TimeOut:
            if (rules.NakWhenInputWaits && ComPort && ComPort->inputCount() > 0) {
                AppendToLastLine(QStringLiteral("G"));
                SendNak();
                break;
            }
            [[fallthrough]];
        case GotNak:
            // The command goes out again, without its progress lines; the
            // repeat is counted, so a register that keeps answering NAK or
            // nothing ends the exchange.
            AppendToLastLine(Msg == GotNak ? QStringLiteral("N") : QStringLiteral("T"));
            if (RetryCount < MaxRetries) {
                ++RetryCount;
                MoveOn(rules.CommandState);
                return true;
            }
            State = PollFailed;
            break;
        default:
            unexpected();
            break;
        }
        return false;
    }

    // PollNextBlk
    switch (Msg) {
    case GotBlock:
        AppendToLastLine(QStringLiteral("P"));
        NakCount = 0;
        EnablePackets({adpEot, adpBlk, adpNak});
        Remaining = int16_t(Buf[2]);
        AppendToLastLine(shownCount());
        if (StoreNextBlock())
            AckBlock(rules.AckPauseMs, rules.BlockIntervalMs);
        break;
    case GotEot:
        if (Expected != 0) {
            // The register ended before the block that says none follow:
            // the last blocks are missing.
            AppendToLastLine(QStringLiteral("M"));
            State = PollFailed;
            break;
        }
        MoveOn(PollGood);
        return true;
    case BadCrc:
        SendNak();
        break;
    case CommErr:
        StartBlockTimer();
        EnablePackets({adpEot, adpBlk, adpNak});
        break;
    case TimeOut:
        AppendToLastLine(QStringLiteral("T"));
        if (rules.TimeOutAsksRepeat)
            SendNak();
        else
            RepeatAck();
        break;
    case GotNak:
        if (rules.NakRepeatsAck) {
            RepeatAck();
        } else {
            AppendToLastLine(QStringLiteral("N"));
            AddLogLine(QStringLiteral("Unexpeced NAK"));
            StartBlockTimer();
        }
        break;
    default:
        unexpected();
        break;
    }
    return false;
}

// --- Frames ----------------------------------------------------------------------------

void TdmCommKwa::SendCommand(
    uint8_t command, const QByteArray &code, const QByteArray &store, uint8_t first, uint8_t last)
{
    const QByteArray frame = frames::CommandFrame(command, code, store, first, last);
    EnablePackets({adpBlk, adpNak});
    if (SendBytes(frame))
        State = PollSntCmnd;
    StartBlockTimer();
}

void TdmCommKwa::adpBlkPacket(const QByteArray &data)
{
    if (m_stopped || data.size() > frames::MaxFrameLength)
        return; // never taken in; the exchange waits for its block timer
    QueueEvent({GotBlock, data, true});
}

void TdmCommKwa::HandleEvent(const TLinkEvent &event)
{
    if (!event.IsFrame) {
        TdmCommBase::HandleEvent(event);
        return;
    }
    const QByteArray &data = event.Frame;
    const frames::FrameCheck check = frames::CheckFrame(data);
    std::memcpy(Buf.data(), data.constData(), size_t(data.size()));
    Len = int32_t(data.size());
    switch (check) {
    case frames::FrameCheck::Block:
        RemoveDoubledDle();
        Msg = GotBlock;
        break;
    case frames::FrameCheck::ErrorReply:
        AppendToLastLine(
            QLatin1Char('[') + QString::number(frames::ErrorReplyCode(data)) + QStringLiteral("] "));
        Msg = GotErr;
        break;
    case frames::FrameCheck::BadCrc:
        AppendToLastLine(QStringLiteral("C"));
        Msg = BadCrc;
        break;
    case frames::FrameCheck::TooLong:
        return;
    }
    RunStepGuarded();
}

void TdmCommKwa::adpBlkTimeout()
{
    if (m_stopped)
        return;
    AddLogLine(QStringLiteral("Timed out waiting for block to finish."));
    TraceLine(QStringLiteral("Block_Time_Out"));
}

void TdmCommKwa::SendNak(int pauseBeforeMs)
{
    if (pauseBeforeMs > 0) {
        PauseThenEnd(pauseBeforeMs, [this] {
            SendNak();
            return false;
        });
        return;
    }
    ++NakCount;
    if (NakCount > MaxNaks) {
        State = PollFailed;
        return;
    }
    PauseThenEnd(LongPauseMs, [this] {
        EnablePackets({adpEot, adpBlk, adpNak});
        if (EventsQueued())
            return false; // what the NAK would ask for came during the pause: it is next
        if (SendBytes(frames::NakSequence()))
            StartBlockTimer();
        Msg = SentNak;
        return false;
    });
}

void TdmCommKwa::RemoveDoubledDle()
{
    Len = frames::RemoveDoubledDle(reinterpret_cast<char *>(Buf.data()), Len);
}

bool TdmCommKwa::ReadNextBlockFrame()
{
    if (!WorkFile.IsOpen() || WorkFile.AtEnd())
        return false;
    QByteArray block;
    const int32_t length = WorkFile.ReadBlock(block);
    if (length == 0)
        return false;
    std::memcpy(Buf.data(), block.constData(), size_t(length));
    Len = length;
    Frame = frames::BlockFrame(block, TotalBlocks);
    return true;
}

// --- SndPrg: send one program table ------------------------------------------------------

void TdmCommKwa::SndPrg()
{
    if (!BeginStep(TExchange::SndPrg))
        return;
    switch (State) {
    case PollInit:
        if (Msg == InitMsg) {
            PrepareProgramCommand(frames::CmdSendProgram, QStringLiteral("No program or machine to send"));
            WorkFile.SetFileName(WorkFileName());
            try {
                // Staged: when the encoding fails nothing of the table is
                // sent, not even its command.
                Prg->WriteTransferFile(WorkFile, true);
            } catch (const Exception &e) {
                AddLogLine(e.message(), true);
                State = PollFailed;
                break;
            }
            for (const QString &line : WorkFile.SentAsEmptyLines())
                AddLogLine(line);
            WorkFile.OpenRead();
            TotalBlocks = WorkFile.ReadCount();
            TraceLine(QStringLiteral("Sending_") + QString::number(TotalBlocks) + QStringLiteral("_blocks."));
            if (TotalBlocks == 0) {
                AddLogLine(QStringLiteral("No Data for: ") + Prg->PrgName(), true);
                MoveOn(PollDone);
                return;
            }
            BeginCommand(CmdByte, QStringLiteral("Sending Program ") + Prg->PrgName(),
                QStringLiteral("Sending_Program_") + Prg->PrgName(), true);
        }
        // Answer wait: the command is answered by ACK (or NAK).
        IssueCommand(
            QByteArray(1, char(Prg->PrgCode())), SndPrgCommandInterval, TLinkWait::Answer, 0, {adpAck});
        break;

    case PollSntCmnd:
        switch (Msg) {
        case GotErr:
            State = PollFailed;
            break;
        case GotAck:
            AppendToLastLine(QStringLiteral("A"));
            MoveOn(PollSndFrstBlk);
            return;
        case GotNak:
        case TimeOut:
            if (RetryAfterNakOrTimeout())
                return;
            break;
        default:
            Unexpected();
            break;
        }
        break;

    case PollSndFrstBlk:
        // Answer wait: each block sent is answered by ACK or NAK, counted
        // from when the block has left the line.
        SetBlockWait(SndPrgBlockInterval, TLinkWait::Answer);
        PauseThenEnd(50, [this] {
            if (ReadNextBlockFrame()) {
                EnablePackets({adpNak, adpAck, adpBlk});
                State = PollSndNxtBlk;
                if (SendBytes(Frame))
                    StartBlockTimer();
                return false;
            }
            AppendToLastLine(QStringLiteral("Unexpected EOF"));
            TraceLine(QStringLiteral("Unexpected_EOF"));
            MoveOn(PollCanceled);
            return true;
        });
        break;

    case PollSndNxtBlk:
        switch (Msg) {
        case GotAck:
            NakCount = 0;
            AppendToLastLine(QStringLiteral("A"));
            PauseThenEnd(50, [this] {
                if (ReadNextBlockFrame()) {
                    EnablePackets({adpNak, adpAck});
                    if (SendBytes(Frame))
                        StartBlockTimer();
                    return false;
                }
                // The last block is acknowledged: EOT, then the status check.
                WorkFile.Close();
                PauseThenEnd(100, [this] {
                    if (!SendEot())
                        return false;
                    State = PollGetStatus;
                    Msg = InitMsg;
                    PauseThenEnd(200, [this] {
                        GetStatus();
                        return false;
                    });
                    return false;
                });
                return false;
            });
            break;
        case GotNak:
        case TimeOut:
            AppendToLastLine(Msg == GotNak ? QStringLiteral("N") : QStringLiteral("T"));
            if (NakCount < MaxNaks) {
                ++NakCount;
                EnablePackets({adpNak, adpAck});
                if (SendBytes(Frame))
                    StartBlockTimer();
            } else {
                State = PollFailed;
            }
            break;
        case GotBlock:
            State = PollFailed;
            AppendToLastLine(QStringLiteral("F"));
            break;
        default:
            Unexpected();
            break;
        }
        break;

    case PollGetStatus:
        State = Msg == GotStat ? PollDone : PollFailed;
        break;

    case PollCanceled:
        State = PollFailed;
        break;

    default:
        break;
    }
    EndStep(TExchange::SndPrg);
}

// --- GetPrg: receive one program table ------------------------------------------------------

void TdmCommKwa::GetPrg()
{
    if (!BeginStep(TExchange::GetPrg))
        return;
    switch (State) {
    case PollInit:
        if (Msg == InitMsg) {
            PrepareProgramCommand(frames::CmdGetProgram, QStringLiteral("No program or machine to receive"));
            BeginCommand(CmdByte, QStringLiteral("Saving Program ") + Prg->PrgName(),
                QStringLiteral("Saving_Program_") + Prg->PrgName(), true);
        }
        // Block wait: the command is answered by the table's first block (or
        // EOT); the memory allocation of the logon is a short one.
        IssueCommand(QByteArray(1, char(Prg->PrgCode())), GetPrgCommandInterval, TLinkWait::Block,
            ExpectedBlockData(1), {adpEot});
        break;

    case PollSntCmnd:
    case PollNextBlk:
        if (ReceiveStep(GetPrgRules()))
            return;
        break;

    case PollGood:
        // The store runs on the event loop's next turn: what waits for the
        // loop (other sessions, the windows) runs first.
        PauseThenEnd(0, [this] {
            SaveProgram();
            return false;
        });
        break;

    default:
        break;
    }
    EndStep(TExchange::GetPrg);
}

void TdmCommKwa::SaveProgram()
{
    AppendToLastLine(QStringLiteral("E"));
    AddLogLine(QStringLiteral("Saving Program to Database "));
    // A message box of the store runs its own event loop: the module may be
    // freed meanwhile, so the store reads a work file of its own rather than
    // the module's.
    const QPointer<TdmCommBase> self(this);
    TWorkFile file;
    QString error;
    bool saved = false;
    const QString what = QStringLiteral("The program ") + (Prg ? Prg->PrgName() : QString());
    try {
        WriteBlockCount();
        WorkFile.Close();
        // The name WriteBlockCount has just given the module's work file.
        file.SetFileName(WorkFile.FileName());
        Prg->ReadTransferFile(file);
        saved = true;
    } catch (const std::exception &e) {
        error = StoreErrorText(e, what);
    }
    file.Close();
    if (!self)
        throw TModuleGone();
    if (saved) {
        AppendToLastLine(QStringLiteral("Completed."));
        // Bytes the register sent that go back otherwise are told, so that no
        // later send changes them unseen.
        for (const QString &line : file.NotSentBackLines())
            AddLogLine(line);
        State = PollDone;
    } else {
        AddLogLine(error, true);
        State = PollFailed;
    }
}

// --- Factory ------------------------------------------------------------------------------------

TdmCommBase *MakeKwaCommModule(QObject *owner)
{
    return new TdmCommKwa(owner);
}

void RegisterKwaCommModule()
{
    static const bool registered = [] {
        RegisterCommModule(QStringLiteral("TdmCommKwa"),
            [](QObject *owner) -> QObject * { return MakeKwaCommModule(owner); });
        return true;
    }();
    (void)registered;
}
