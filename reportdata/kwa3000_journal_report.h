#pragma once

#include "reportdata/kwa3000_report_decoding.h"

#include <array>
#include <cstdint>

// The electronic journal of the Kwa 3000 register (tEcrRptKwa3000Ej).
//
// The data areas of the record blocks of a journal poll form one stream of
// entries: a length N (2 bytes, low byte first), N - 2 bytes of text and 2
// bytes not read. N = 255 ends the journal data of its block. An entry that
// does not end in its block continues in the next block's data area: its
// bytes are held over and put in front of that block. Each entry is one row of
// "tEcrRptKwa3000Ej" with a running "Memory Number" from 1; an entry of three
// carriage returns is not stored, and bytes below 0x1F vanish from the text.
//
// A length below 2 or above 257, a block that with its held-over bytes would
// not fit the 6001-byte block buffer, or a block too short to be a frame fails
// the read with ERecMismatch naming the block.
class tKwa3000JournalDecoding : public tKwa3000ReportDecoding
{
public:
    // The longest run held over: a length word and an entry of 257 bytes less
    // the last byte.
    static constexpr int EjCarrySize = 258;

    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;

    // Bytes of an unfinished entry held over from the previous block.
    int EjCarryLen = 0;
    // Entries stored so far for the poll being decoded (the "Memory Number"
    // of the last one).
    int32_t EjEntryCount = 0;
    std::array<uint8_t, EjCarrySize> EjCarry {};

protected:
    void DecodeOneBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;

private:
    void StoreEntry(kwa::db::Table &table, const QByteArray &text);
};

void RegisterJournalDecoding();
