#pragma once

#include "reportdata/kwa3000_report_decoding.h"

// The time keeping reports (tEcrRptKwa3000TimeKeeping and its Z2 and Z3
// variants) and the sales and labour report (tEcrRptKwa3000SalesLabor) of the
// Kwa 3000 register.

// Time keeping: one 49-byte entry per employee, 40 a block, each becoming
// four rows (job sequences 1 to 4) in "tEcrRptKwa3000TimeKeep"
// ("tEcrRptKwa3000TimeKeeping" while "Value" of the settings section "Quelby"
// is true), keyed by "Poll Id", "Employee No", "Job Code" and "Sequence". The
// entry: "Tips" (5 bytes / 100, on the row of sequence 1 only; 0 on the
// others), then for each sequence the job code (1 byte), "Regular Hrs" and
// "Over Time Hrs" (5 bytes / 100 each). "Name" from the employee table
// ("tEcrPrgKwa3000Employee", key "Number"), "Job Name" from the job code
// table ("tEcrPrgKwa3000JobCodes304" on a 3.04 or 3.05 register, else
// "tEcrPrgKwa3000JobCodes"; key "Number", its "Descriptor"), or "Undefined".
class tKwa3000TimeKeepingDecoding : public tKwa3000ReportDecoding
{
public:
    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    // One employee's entry.
    int16_t PrgRecSize() const override;
    // Employees a block.
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    // One row: `recordIndex` counts the rows of the block (four an employee);
    // the row of sequence 1 starts at the employee's tips.
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    // The form TQrEcrRptKwa3000TimeKpng with the pay rate, employee and
    // time-and-attendance file tables (the 304 classes on a 3.04 or 3.05
    // register) as tblDesc, tblEmp and tblAtt.
    void Present(bool print, int32_t pollId) override;

    // The employee program and its table (EmployeePrg, EmployeeTable), and
    // the job code program and its table (JobCodePrg, JobCodeTable).
    TProgramNameTable Employees;
    TProgramNameTable Jobs;

protected:
    // Four rows an employee.
    void DecodeOneBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;
};

// Sales and labour: 20-byte records, 48 a block, one row per time period in
// "tEcrRptKwa3000SalesLab", keyed by "Poll Id" and "Memory Number" (the
// period): "Customers" (3 bytes), "Total" (6 bytes / 100), "Labor Hours" (5
// bytes unsigned, / 1000, less 100 when above 0: the register keeps the hours
// over an offset of 100, so 00 00 10 55 00 stores 5.5) and "Labor Cost" (6
// bytes / 100).
class tKwa3000SalesLaborDecoding : public tKwa3000ReportDecoding
{
public:
    using tKwa3000ReportDecoding::tKwa3000ReportDecoding;

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    // The form TQrEcrRptKwa3000SlsLbr with the time range table as tblDesc.
    void Present(bool print, int32_t pollId) override;
};

void RegisterTimeKeepingDecodings();
