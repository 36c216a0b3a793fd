#pragma once

#include "registers/ecr_rpt.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

class TWorkFile;

namespace kwa::db {
class Table;
}

// The brand level of the Kwa reports; adds nothing to tEcrRpt.
class tEcrKwaReport : public tEcrRpt
{
    KWA_OBJECT(tEcrKwaReport, tEcrRpt)

public:
    explicit tEcrKwaReport(TObject *owner = nullptr);
    ~tEcrKwaReport() override;
};

// What tEcrRptKwa3000::ReadCountTotal stores for a total or a count whose
// value its field cannot hold.
constexpr int64_t TotalStandIn = 999999999;
constexpr int64_t CountStandIn = 999999;

// Flags of tEcrRptKwa3000::ReadCountTotal (may be combined).
enum tCountTotalFlags : uint8_t
{
    ctSkipCount = 1, // the count's bytes are read past, not stored
    ctSkipTotal = 2, // the total's bytes are read past, not stored
    ctNoCount = 4, // the record has no count bytes
    ctNoTotal = 8, // the record has no total bytes
    ctBareName = 16, // the fields are named without " Total" / " Count"
};

// The common base of every report of the Kwa 3000 line.
//
// A received report is a work file of link frames: DLE STX, blocks still to
// come, record count, the data area from byte 4, then DLE ETX and two CRC
// bytes (a block of L bytes carries L - 8 data bytes). Block 1 is the poll
// header, which completes this read's row of the poll index; every later block
// holds records: this report's start at HeaderBytes within the data area,
// PrgRecSize bytes each, (L - 8 - TrailerBytes) / PrgRecSize of them.
//
// Chains: one register report may be shared out among several report
// objects. After reading, a report whose NextRptClass is set lets a new object
// of that class (owned by the same driver) read the same file, which makes its
// own poll-index row and takes its own slice of the record blocks.
//
// A new object polls registers 1 to 24 (options 3 and 4).
class tEcrRptKwa3000 : public tEcrKwaReport
{
    KWA_OBJECT(tEcrRptKwa3000, tEcrKwaReport)

public:
    explicit tEcrRptKwa3000(TObject *owner = nullptr);
    ~tEcrRptKwa3000() override;

    // tEcrFnct's check applied to length - 8.
    int CheckBlockSize(int length, int recordSize, int mostRecords) override;
    // The most data bytes block `blockNo` (1-based) of a read carries: block
    // 1 the poll header; a later block this report's records and the bytes
    // around them (TrailerBytes), as DecodeBlock takes them at most. The link
    // waits for a block that long at a slow line speed.
    int BlockDataBytes(int blockNo) const;
    // Report-record text: all `length` bytes, no stop at any byte; 0x0E reads
    // as "<", 0x0F as ">", every other byte as it is.
    QString DecodeText(const TRecBuffer &buffer, int position, int length) override;
    // "TfmEcrRptOptKwa3000".
    TOptionsFormClass OptionsFormClass() const override;
    // Block 1 goes to DecodePollHeader; other blocks are cut into records
    // (a row each, DecodeRecord, post). ERecMismatch "Block Size Mismatch,
    // got: ..." for a length that does not fit, and "Decoded Record Size
    // Mismatch, decoded: ..." when DecodeRecord did not consume PrgRecSize
    // bytes per record (rows already posted stay).
    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;
    // Lets the next report of the chain read the same file.
    void AfterReadTransfer(TWorkFile &file) override;

    // Adds this read's poll-index row (AddPollRow) and fills it from the header
    // block: "Poll Date", "Ecr Date", "Poll Type", "Polled Area", "Z Counter",
    // "Misc Info 1".."3", "Misc Data 1". The table argument is not used.
    virtual void DecodePollHeader(kwa::db::Table &table, const TRecBuffer &buffer);
    // [0] bytes of a record block's data area that are not this report's.
    virtual int16_t TrailerBytes() const;
    // [0] offset of this report's first record in a record block's data area.
    virtual int16_t HeaderBytes() const;
    // [1] most records of this report in one block.
    virtual int16_t RecsPerBlock() const;
    // [none] the report class that reads the same transfer file after this one.
    virtual const TClassRef *NextRptClass() const;

protected:
    // True when NextRptClass names a class.
    bool ChainsTransferFile() const override;
    // True: block 1 is the poll header.
    bool FirstBlockMakesPollRow() const override;
    // "Poll Date", and "Ecr Date" of the electronic journal.
    void StampPollRow(kwa::db::Table &polls, const QDateTime &now) override;

public:

    // Decodes an amount/count pair at `offset` (the total first, then the
    // count, both signed packed BCD) into the table's current row: the total
    // divided by `totalDivisor` into name + " Total", the count divided by
    // `countDivisor` into name + " Count" (the bare name with ctBareName), and
    // advances `offset` past the bytes the record has (tCountTotalFlags). A
    // total that cannot be stored is stored as TotalStandIn, a count as
    // CountStandIn, and decoding goes on; only a field that cannot take the
    // stand-in either (a field the table lacks) raises ERecMismatch naming it.
    void ReadCountTotal(kwa::db::Table &table, const TRecBuffer &buffer, int &offset, const QString &name,
        uint8_t flags, int countWidth, int totalWidth, int countDivisor, int totalDivisor);
};

// Registers tEcrKwaReport and tEcrRptKwa3000 with the report body procedures;
// later calls do nothing.
void RegisterEcrRptKwa3000Classes();
