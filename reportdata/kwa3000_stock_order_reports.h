#pragma once

#include "reportdata/kwa3000_report_decoding.h"

#include <QSet>

// The sub group (tEcrRptKwa3000SubGroup), special item stock
// (tEcrRptKwa3000SpcItmStk) and open orders reports of the Kwa 3000
// register: tracks 1 and 2 (tEcrRptKwa3000OpnOrdTrk1, tEcrRptKwa3000OpnOrdTrk2,
// their V4 variants of firmware 4.02 on, and their base
// tEcrRptKwa3000Lane12) and track 3 (tEcrRptKwa3000OpnOrdTrk3). Every row is
// keyed by "Poll Id" and the record's memory number but the open orders of
// tracks 1 and 2, which are keyed by their tracking number.

// Sub group: 17-byte records, 99 a block: "Total" (6 bytes / 100), "Count"
// (5 bytes), "Weight" (6 bytes); "Name" from the sub group table
// ("tEcrPrgKwa3000SubGrp", key "Number", its "Descriptor"), or "Undefined".
class tKwa3000SubGroupDecoding : public tKwa3000ReportDecoding
{
public:
    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;

    // The sub group program and its table (SubGrpPrg, SubGrpTable).
    TProgramNameTable Names;
};

// Special item stock: 3-byte records, 255 a block: "Stock" (3 bytes).
// "PLU Number" is the "PLU Code" of the item's row of the special item stock
// table ("tEcrPrgKwa3000SpItmStk", key "Number"), 0 without one;
// "Descriptor" the "Descriptor" of the PLU table's row ("tEcrPrgKwa3000PLU",
// key "Memory Number") of that number, "Undefined" without one.
class tKwa3000SpecialStockDecoding : public tKwa3000ReportDecoding
{
public:
    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;

    // The special item stock program and its table (StockPrg, StockTable),
    // and the PLU program and its table (PluPrg, PluTable).
    TProgramNameTable Stock;
    TProgramNameTable Plus;
};

// Open orders of track 1 or 2: 29-byte records (30 for the V4 classes, whose
// tracking number is 8 bytes long), 60 a block, into "tEcrRptKwa3000Lane12"
// keyed by "Poll Id" and "Tracking Number": the tracking number (text),
// "Order" (2 bytes unsigned), "Cashier" (12 bytes of text), "Time" (HHMM),
// "Balance" (6 bytes / 100); "Track" is the class's track (0 for the base).
// Two orders of one poll with the same tracking number fail the read with
// ERecMismatch.
class tKwa3000OpenOrdersDecoding : public tKwa3000ReportDecoding
{
public:
    tKwa3000OpenOrdersDecoding(tEcrRptKwa3000 &report, int trackNumber, bool longTrackingNumber);

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;

    int TrackNumber() const { return m_trackNumber; }

private:
    int m_trackNumber;
    bool m_longTrackingNumber;
};

// Open checks of track 3: 31-byte records, 60 a block, into
// "tEcrRptKwa3000OpnOrd3": "Check" (7 bytes) and "Table" (4 bytes) of text
// holding whole numbers, "Cashier" (12 bytes of text), "Time" (HHMM),
// "Balance" (6 bytes / 100). A check or table text that is no whole number
// fails the read.
class tKwa3000OpenChecksDecoding : public tKwa3000ReportDecoding
{
public:
    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
};

void RegisterStockOrderDecodings();
