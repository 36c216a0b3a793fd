#pragma once

#include "reportdata/kwa3000_report_decoding.h"

// The time period report of the Kwa 3000 register (tEcrRptKwa3000TimePeriod)
// and the reports the link reads behind it by the bits of its option 6: eat
// in, take out, track 1 and track 2 (tEcrRptKwa3000TpEatIn,
// tEcrRptKwa3000TpTakeOut, tEcrRptKwa3000TpTrack1, tEcrRptKwa3000TpTrack2),
// which decode like it into its table, and the period totals of the groups
// (tEcrRptKwa3000TpGrp).

// Time period: 9-byte records, 48 a block, one row per period in
// "tEcrRptKwa3000TimePer" ("tEcrRptKwa3000TimePeriod" while "Value" of the
// settings section "Quelby" is true), keyed by "Poll Id", "Memory Number"
// (the period, 1 to 48) and "Customer": "Customer" (3 bytes) and "Total" (6
// bytes / 100).
class tKwa3000TimePeriodDecoding : public tKwa3000ReportDecoding
{
public:
    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    // The form TQrEcrRptKwa3000TimePrd titled with the report's name (so an
    // eat-in poll prints as "Time Period Eat In"), with the time range table
    // as tblDesc.
    void Present(bool print, int32_t pollId) override;

    // The consolidation lists: grouped by "Memory Number", "Customer" and
    // "Total" summed.
    QStringList SQLGroupList() const;
    QStringList SQLSumFieldsList() const;
    QStringList SQLFieldsList() const;
    std::optional<QStringList> ConsolidationGroupList() const override { return SQLGroupList(); }
    std::optional<QStringList> ConsolidationSumFieldsList() const override { return SQLSumFieldsList(); }
    std::optional<QStringList> ConsolidationFieldsList() const override { return SQLFieldsList(); }
};

// Group totals by period: 231-byte records, 6 a block, one row per period in
// "tEcrRptKwa3000TpGrp", keyed by "Poll Id" and "Memory Number": for the
// groups 01 to 20 and then "All Groups" a total (6 bytes / 100) and a count
// (5 bytes), "Group 01 Count", "Group 01 Total" and so on.
class tKwa3000TimePeriodGroupDecoding : public tKwa3000ReportDecoding
{
public:
    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    // The form TQrEcrRptKwa3000TimePrdGrp with the time range table as tblDesc
    // and the major group table as tblGroup.
    void Present(bool print, int32_t pollId) override;
};

// The items of the group record in record order (231 bytes).
const TCountTotalLayout &TimePeriodGroupLayout();

void RegisterTimePeriodDecodings();
