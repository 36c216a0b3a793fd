#pragma once

#include "reportdata/kwa3000_report_decoding.h"

// The inventory report (tEcrRptKwa3000Invt) and the major group report
// (tEcrRptKwa3000MajorGroup) of the Kwa 3000 register: fixed records, one row
// each, keyed by "Poll Id" and the record's memory number, with the item's or
// group's descriptor copied from the register's stored program table.

// Inventory: 35-byte records, 50 a block: seven 5-byte signed quantities
// ("Begin", "Actual", "Receipt", "Trans In", "Trans Out", "Waste", "Total");
// "Descriptor", "FCTR", "Unit Desc", "Cost" and "Recipe Unit" from the
// inventory item table ("tEcrPrgKwa3000InvtItm", key "Number"), or
// "Undefined", 1, "UNDF", 0, "UNDF" when it has no such item.
class tKwa3000InventoryDecoding : public tKwa3000ReportDecoding
{
public:
    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;

    // The inventory item program and its table (NamePrg, NameTable).
    TProgramNameTable Names;
};

// Major group: 17-byte records, 20 a block: "Total" (6 bytes / 100),
// "Count" (5 bytes), "Weight" (6 bytes); "Name" from the major group table
// ("tEcrPrgKwa3000MajGrp", key "Number", its "Descriptor"), and, when "Value"
// of the settings section "Quorvel" is true, "Percent" from the same row.
class tKwa3000MajorGroupDecoding : public tKwa3000ReportDecoding
{
public:
    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    // Six fields, or seven with "Percent" while "Quorvel" is true. The table
    // is described under its current name alone: the table check knows no
    // second table names.
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;

    // The major group program and its table (NamePrg, NameTable).
    TProgramNameTable Names;
};

void RegisterGroupDecodings();
