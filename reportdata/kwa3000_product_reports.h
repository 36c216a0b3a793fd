#pragma once

#include "reportdata/kwa3000_report_decoding.h"

// The product mix report (tEcrRptKwa3000ProductMix) and the product
// projection reports (tEcrRptKwa3000ProductProjection and its seven weekday
// classes tEcrRptKwa3000PrdPrjSun to tEcrRptKwa3000PrdPrjSat) of the Kwa 3000
// register. Both name their items from the register's product mix table
// ("tEcrPrgKwa3000ProductMix", key "Number", its "Descriptor"), or
// "Undefined".

// Product mix: one row per item in "tEcrRptKwa3000ProdMix", keyed by "Poll
// Id" and "Memory Number": "Pieces" (3 bytes), then the total (6 bytes / 100)
// and count (6 bytes) of each of the register's time periods. The register
// sends 12, 24, 36 or 48 periods; the number follows from the record size,
// which each block gives by its length and its record count (block byte 3):
// 147, 291, 435 or 579 bytes, 12, 6, 4 or 3 records a block. The periods it
// does not send are stored as 0. A block whose record size fits none of them,
// or whose record count is 0, fails the read with ERecMismatch.
class tKwa3000ProductMixDecoding : public tKwa3000ReportDecoding
{
public:
    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    // From the current block: 0 when it fits no layout.
    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    // The form TQrEcrRptKwa3000PMix with the time range table as tblDesc.
    void Present(bool print, int32_t pollId) override;

    // The record count byte of the block being decoded, and the number of
    // time periods of its records (0: no layout).
    int16_t BlockRecCount = 0;
    int16_t Periods() const;

    // The product mix program and its table (MixPrg, MixTable).
    TProgramNameTable Names;

protected:
    void DecodeOneBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;
};

// Product projection: one row per item and weekday in
// "tEcrRptKwa3000ProdPrj", keyed by "Poll Id", "Day" (the weekday of the
// class, 1 Sunday to 7 Saturday; 0 for the base class) and "Memory Number":
// for each of 48 periods four weekly figures (2 bytes each, "Period 01 Week
// 1" to "Period 48 Week 4"); 392-byte records whose last 8 bytes are not
// read, 5 a block.
class tKwa3000ProductProjectionDecoding : public tKwa3000ReportDecoding
{
public:
    tKwa3000ProductProjectionDecoding(tEcrRptKwa3000 &report, int projectionDay);

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    // The form TQrEcrRptKwa3000PProj titled with the report's name, with the
    // time range table as tblDesc.
    void Present(bool print, int32_t pollId) override;

    int ProjectionDay() const { return m_projectionDay; }

    // The product mix program and its table (MixPrg, MixTable).
    TProgramNameTable Names;

private:
    int m_projectionDay;
};

void RegisterProductDecodings();
