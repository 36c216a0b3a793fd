#pragma once

#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

struct TMemAllocCopy;

// The tables sized by the register's memory allocation (read by the link at
// the logon of every session): the price schedules with the price tables that
// follow them in program 31, and the time ranges of program 6.
namespace kwa::prg {

// The memory allocation of the driver that owns the program, or null when the
// owner is no Kwa 3000 driver.
const TMemAllocCopy *MemAllocOf(const tEcrFnct &program);

// Block 1: eight schedules. A disabled schedule travels as the start date
// 999999 and the stop date 0. Nothing is sent while the allocation has no
// room for price schedules.
KWA_PRG_LAYOUT_CLASS(
    tEcrPrgKwa3000PriceSchedule, TLayoutPrg<::tEcrPrgKwa3000PriceSchedule>,
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
        override;
    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int recordIndex, int &position) override;
    void EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen) override;)

// Blocks 2 on: price levels 1 to 8 of each price table.
KWA_PRG_LAYOUT_CLASS(
    tEcrPrgKwa3000PriceTable, TLayoutPrg<::tEcrPrgKwa3000PriceTable>,
    void EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen) override;)

// One row of 48 periods; the record holds the allocation's "Time Period"
// count n of them (4 x n bytes) in one block whose record-count byte is n. A
// new table always has its row, all times 00:00, whatever the allocation.
class tEcrPrgKwa3000TimeRange : public TLayoutPrg<::tEcrPrgKwa3000TimeRange>
{
    KWA_OBJECT(tEcrPrgKwa3000TimeRange, TLayoutPrg<::tEcrPrgKwa3000TimeRange>)

public:
    static constexpr int Periods = 48;

    explicit tEcrPrgKwa3000TimeRange(TObject *owner = nullptr)
        : TLayoutPrg(owner)
    { }
    // The periods of the last block decoded.
    int16_t RangeCount = 0;

    const TableLayout &Layout() const override;
    // 4 x the allocation's "Time Period" count.
    int16_t PrgRecSize() const override;
    void DecodeRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int recordIndex, int &position) override;
    void EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen) override;
    // Every block of the transfer, sized by the allocation.
    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;
    void FillDefaultRecords(kwa::db::Table &table) override;
};

void RegisterKwa3000Prices();

} // namespace kwa::prg
