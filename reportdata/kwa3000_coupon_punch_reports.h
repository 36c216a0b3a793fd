#pragma once

#include "reportdata/kwa3000_report_decoding.h"

// The coupon report (tEcrRptKwa3000Coupon) and the clock punch report
// (tEcrRptKwa3000ClkPnchs) of the Kwa 3000 register.

// Coupon: 11-byte records, 180 a block: "Total" (6 bytes / 100) and "Count"
// (5 bytes), keyed by "Poll Id" and "Memory Number"; "Name" is the
// "Descriptor" of the coupon whose "CLU" is the memory number, from
// "tEcrPrgKwa3000Coupon224" on firmware 2.21 to 2.24, else from
// "tEcrPrgKwa3000Coupon", or "Undefined".
class tKwa3000CouponDecoding : public tKwa3000ReportDecoding
{
public:
    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;

    // The coupon program and its table (NamePrg, NameTable).
    TProgramNameTable Names;
};

// Clock punches: 6-byte records, 320 a block, four punch slots per employee:
// start and stop time (BCD HHMM), the break bit and the job code. Keyed by
// "Poll Id", "Employee No", "Job Code" and "Sequence" (the slot, 1 to 4);
// "Name" from the employee table, "Job Name" from the job code table
// ("tEcrPrgKwa3000JobCodes304" for firmware 3.04 and 3.05), or "Undefined". A
// time that is no time of day fails the read with ERecMismatch.
class tKwa3000ClockPunchDecoding : public tKwa3000ReportDecoding
{
public:
    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;

    // The employee program and its table (NamePrg, NameTable), and the job
    // code program and its table (JobPrg, JobTable).
    TProgramNameTable Names;
    TProgramNameTable Jobs;
};

void RegisterCouponPunchDecodings();
