#pragma once

#include "reportdata/kwa3000_report_decoding.h"

// The PLU report of the Kwa 3000 register (report code 0x26), decoded by two
// classes: tEcrRptKwa3000PLU into the table "tEcrRptKwa3000PLU" and
// tEcrRptKwa3000PLUBySubGroup into "tEcrRptKwa3000PLUBySubGroup", which adds
// each item's sub group ("Group Number") to the row and to the key.
//
// 39-byte records, 50 a block, one row per item keyed by "Poll Id" (and
// "Group Number") and the item's memory number: "Total" (6 bytes / 100),
// "Count", "Promotion", "Waste" (5 bytes each), "Weight", "Promotion Weight",
// "Waste Weight" (6 bytes each, unscaled). "PluCode", "Name" (and "Group
// Number") come from the row of the register's PLU table
// ("tEcrPrgKwa3000PLU", key "Memory Number": its "PluCode", "Descriptor" and
// "SubGrp"), or 0, "Undefined" (and 0) when there is none.
class tKwa3000PluDecoding : public tKwa3000ReportDecoding
{
public:
    tKwa3000PluDecoding(tEcrRptKwa3000 &report, bool bySubGroup);

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    // By sub group: the form TQrEcrRptKwa3000PluBySubGroup with the group
    // table ("tEcrPrgKwa3000Groups") as GroupTbl; a form that cannot be made
    // fails the call. The plain PLU report as the report base.
    void Present(bool print, int32_t pollId) override;

    // The consolidation lists of the report: grouped by the item's memory
    // number, code and name (the group number first by sub group), the seven
    // figures summed; the fields are the grouping fields, then the sums.
    QStringList SQLGroupList() const;
    QStringList SQLSumFieldsList() const;
    QStringList SQLFieldsList() const;
    std::optional<QStringList> ConsolidationGroupList() const override { return SQLGroupList(); }
    std::optional<QStringList> ConsolidationSumFieldsList() const override { return SQLSumFieldsList(); }
    std::optional<QStringList> ConsolidationFieldsList() const override { return SQLFieldsList(); }

    // The PLU program and its table (PluPrg, PluTable).
    TProgramNameTable Plus;

private:
    bool m_bySubGroup;
};

void RegisterPluDecodings();
